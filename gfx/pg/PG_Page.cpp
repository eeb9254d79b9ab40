// The four events of a page (set-up, transform, show, end): sent to the
// raster library through the drawing state, or, while the page is being
// recorded, written as segments of the page store where the store kind
// keeps them apart from the page's commands.
#include "gfx/cmd/CMD_Context.h"
#include "gfx/drw/DRW_State.h"
#include "gfx/jib/JIB_JobInfo.h"
#include "gfx/out/OUT_Output.h"
#include "gfx/doc/DOC_Document.h"
#include "gfx/seq/SEQ_Sequence.h"
#include "gfx/pg/PG_Play.h"
#include "gfx/pg/PG_Records.h"

namespace {

bool Has(const GFXPDEV* pdev, uint32_t bits) { return (pdev->doc.state & bits) == bits; }

bool Usable(const GFXPDEV* pdev) {
  return pdev_IsValid(pdev) && pdev->command != nullptr && (pdev->doc.state & kDocAborted) == 0;
}

bool Recording(const GFXPDEV* pdev) { return (pdev->doc.storedPage & kDocStoredPageOn) == kDocStoredPageOn; }

uint32_t StoreKind(const GFXPDEV* pdev) { return pdev->doc.storedPage & kDocStoredKinds; }

// Posters and booklets place their pages when they are played, so their
// recorded transform must stay apart from the commands.
bool TransformIsSegment(const GFXPDEV* pdev) {
  return Recording(pdev) && (StoreKind(pdev) == kSeqPagePoster || StoreKind(pdev) == kSeqPageBooklet);
}

// A booklet page is shown and ended only once its side is complete.
bool ShowIsSegment(const GFXPDEV* pdev) { return Recording(pdev) && StoreKind(pdev) == kSeqPageBooklet; }

}  // namespace

void pg_KeepScanColours(GFXPDEV* pdev) {
  // A scan that met more colours than its level stopped counting: its count
  // is the level, not the page's colours, so it gives none (as the census's
  // mode carries a count only while the census is active).
  const uint32_t colours = pdev->life.census.active != 0 ? pdev->life.census.count : 0;
  for (int i = 0; i < 4; ++i) pdev->doc.pageData[i] = static_cast<uint8_t>(colours >> (8 * i));
}

uint32_t pg_ScanColours(const DOCPAGEDESC& d) {
  uint32_t colours = 0;
  for (int i = 0; i < 4; ++i) colours |= uint32_t{d.pageData[i]} << (8 * i);
  return colours;
}

int pg_SendTransform(GFXPDEV* pdev, const IMPMATRIX& m) {
  return drw_SetAxis(pdev->drawState, m.a, m.b, m.c, m.d, m.tx, m.ty) == 0 ? 0 : -1;
}

int pg_Start(const PGPAPERSIZE* paperSize, GFXPDEV* pdev, uint8_t, uint8_t, uint8_t paperCode) {
  if (paperSize == nullptr || !Usable(pdev)) return -1;
  if (drw_StartPage(pdev->drawState) != 0) return -1;
  pdev->doc.state |= kDocPageStarted;
  return jib_AddPageInfo(pdev, paperCode == kPgUserPaperCode ? 1 : 0) == 0 ? 0 : -1;
}

int pg_SetUp(GFXPDEV* pdev, uint8_t colourByte, uint8_t trayByte, uint8_t paperCode, const PGPAPERSIZE* paperSize) {
  if (paperSize == nullptr || !Usable(pdev) || !Has(pdev, kDocStarted | kDocSheet)) return -1;
  if (!Recording(pdev)) {
    if (pg_FillRecords(paperSize, pdev, colourByte, trayByte, paperCode, pdev->doc.colorAnalysis) != 0) return -1;
    return pg_Start(paperSize, pdev, colourByte, trayByte, paperCode);
  }
  PGSETUP s{};
  s.colourByte = colourByte;
  s.trayByte = trayByte;
  s.paperCode = paperCode;
  s.size = *paperSize;
  s.paper = pg_PagePaper(pdev);
  s.pageTray = static_cast<uint16_t>(pdev->seq.pageTray);
  s.colourAnalysis = pdev->doc.colorAnalysis;
  s.sideIndex = pdev->seq.sideIndex;
  uint8_t bytes[kPgSetUpBytes];
  pg_EncodeSetUp(s, bytes);
  if (pst_WriteSegment(pdev->command, kPgSegSetUp, kPgSetUpBytes, bytes) != 0) return -1;
  if (pg_FillRecords(paperSize, pdev, colourByte, trayByte, paperCode, pdev->doc.colorAnalysis) != 0) return -1;
  pdev->doc.state |= kDocPageStarted;
  return 0;
}

// Outside a page there is no axis to set, which is not a failure of the
// drawing that asked; a failed send or store write is.
int pg_SetTransform(GFXPDEV* pdev, const IMPMATRIX* transform) {
  if (transform == nullptr || !Usable(pdev) || !Has(pdev, kDocStarted | kDocPageStarted)) return 0;
  if (!TransformIsSegment(pdev)) return pg_SendTransform(pdev, *transform);
  uint8_t bytes[kPgTransformBytes];
  pg_EncodeTransform(*transform, bytes);
  if (pst_WriteSegment(pdev->command, kPgSegTransform, kPgTransformBytes, bytes) != 0) return -1;
  const IMPMATRIX& m = *transform;
  return drw_NoteAxis(pdev->drawState, m.a, m.b, m.c, m.d, m.tx, m.ty) == 0 ? 0 : -1;
}

int pg_Show(GFXPDEV* pdev) {
  if (!Usable(pdev) || !Has(pdev, kDocStarted | kDocPageStarted)) return -1;
  if (ShowIsSegment(pdev)) return pst_WriteSegment(pdev->command, kPgSegShow, 0, nullptr) == 0 ? 0 : -1;
  return drw_ShowPage(pdev->drawState) == 0 ? 0 : -1;
}

int pg_End(GFXPDEV* pdev) {
  if (!Usable(pdev) || !Has(pdev, kDocStarted | kDocPageStarted)) return -1;
  const int r = ShowIsSegment(pdev) ? pst_WriteSegment(pdev->command, kPgSegEnd, 0, nullptr)
                                    : drw_EndPage(pdev->drawState);
  if (r != 0) return -1;
  pdev->doc.state &= ~kDocPageStarted;
  return 0;
}
