/*
 * Answers two model queries from one shared set of values and builds the PDEV that page set-up
 * tests run on. SetUp clears those values, so a test assigns its capability and tray entries after
 * SetUp has run. The drawing state must exist before the job-information reset, and TearDown
 * releases both ahead of the base fixture.
 */
#include "gfx/pg/tests/PG_TestDoubles.h"

#include "gfx/doc/DOC_Document.h"
#include "gfx/seq/SEQ_Sequence.h"
#include "gfx/pg/PG_Model.h"

PgDoubles& pgDoubles() {
  static PgDoubles d;
  return d;
}

int pg_ModelCapability(GFXPDEV*, uint32_t capability) {
  return capability == 0xFFFF0000u + 61 ? pgDoubles().capability61 : 0;
}

int32_t pg_TrayPaperEntry(GFXPDEV*, uint16_t tray, uint16_t paperCode) {
  const auto& m = pgDoubles().trayEntries;
  const auto it = m.find({tray, paperCode});
  // A pair the test did not list gives -1, which keeps it apart from a listed value of 0.
  return it != m.end() ? it->second : -1;
}

void PgFixture::SetUp() {
  CmdFixture::SetUp();
  ASSERT_EQ(0, rlb_Setup(&pdev_));
  ctx()->output = 0;
  ctx()->mode = 1;
  pgDoubles() = PgDoubles{};
  pdev_.drawState = drw_CreateDrawState(&pdev_);
  ASSERT_NE(nullptr, pdev_.drawState);
  ASSERT_EQ(0, jib_Reset(&pdev_));
  pdev_.xResolution = pdev_.yResolution = 600;
  pdev_.job.pagesPerSheet = 1;
  pdev_.layout.paper = A4();
  pdev_.layout.tray = 1;
  pdev_.doc.state = kDocStarted | kDocSheet;
  pdev_.doc.colorAnalysis = 2;
  qrd_.reset();
}

void PgFixture::TearDown() {
  jib_Destroy(&pdev_);
  drw_FreeDrawState(pdev_.drawState);
  pdev_.drawState = nullptr;
  ctx()->bufferFill = 0;
  ctx()->mode = 1;
  CmdFixture::TearDown();
}

PAPERREC PgFixture::A4() {
  PAPERREC p{};
  p.paperCode = 9;
  p.width = 2100;
  p.length = 2970;
  p.printLeft = p.printTop = 40;
  p.printWidth = 2020;
  p.printLength = 2890;
  p.marginLeft = p.marginRight = p.marginTop = p.marginBottom = 40;
  p.fits = 1;
  return p;
}

std::vector<std::string> PgFixture::Names() const {
  std::vector<std::string> out;
  // With no space in the line, find gives npos and substr keeps the whole line.
  for (const std::string& l : qrd_.Log()) out.push_back(l.substr(0, l.find(' ')));
  return out;
}
