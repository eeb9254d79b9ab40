// Doubles of the routines the special output jobs call.
#include "gfx/seq/tests/SEQ_JobsDoubles.h"

#include <cstring>

#include "gfx/fxc/SYS_CoverText.h"
#include "gfx/imp/IMP_Impose.h"
#include "gfx/jhd/JHD_Job.h"
#include "gfx/lib/GFX_Fax.h"
#include "gfx/out/OUT_Output.h"
#include "gfx/pg/PG_Page.h"
#include "gfx/doc/DOC_Document.h"
#include "gfx/imp/IMP_Pdev.h"
#include "gfx/seq/SEQ_Sequence.h"

namespace {

// Byte offset of the UTF-16 recipient name in the destination record; the test reads the same
// offset to see that a failed read left it zero.
constexpr size_t kRecipientAt = 262;

// A short write counts as a failure too, so a double that returns this result reports any line
// that did not go out whole.
int Line(GFXPDEV* pdev, const std::string& text) {
  const std::string line = "[" + text + "]\n";
  return pst_Write(pdev->command, static_cast<uint32_t>(line.size()), line.data()) ==
                 static_cast<int64_t>(line.size())
             ? 0
             : -1;
}

}  // namespace

SEQDOUBLES& seq_Doubles() {
  static SEQDOUBLES d;
  return d;
}

// The letter is 'A' plus n, so 0 gives "Recipient A" and 2 gives "Recipient C".
std::u16string seq_DoubleRecipient(uint32_t n) { return u"Recipient " + std::u16string(1, u'A' + n); }

int job_BeginOutputJob(GFXPDEV* pdev, uint32_t index) {
  SEQDOUBLES& d = seq_Doubles();
  // Set before the failure check, so later page and set-up failures are matched against this index
  // even when the job's header fails.
  d.currentJob = static_cast<int32_t>(index);
  if (d.failBeginAt == static_cast<int32_t>(index)) return 3;
  const std::string i = std::to_string(index);
  return Line(pdev, "JOB " + i + "," + i);
}

int job_EndOutputJob(GFXPDEV* pdev) { return Line(pdev, "END"); }

int job_ReleaseJobIdentity(GFXPDEV*) {
  ++seq_Doubles().identityReleases;
  return 0;
}

int seq_PlayCopies(GFXPDEV* pdev) {
  // Both fields start at -1, so with the default script this fails until a job has begun.
  if (seq_Doubles().failPagesAt == seq_Doubles().currentJob) return -1;
  return Line(pdev, "PAGES");
}

// The matrix is left out of the line: page 0, kind 1, second -1, colour 0 and tray 0xFFFF give
// "[PLAY 0 1 -1 0 65535]".
int seq_PlayPage(GFXPDEV* pdev, uint16_t page, uint32_t kind, const IMPMATRIX*, int32_t second, int colour,
                 uint16_t tray) {
  return Line(pdev, "PLAY " + std::to_string(page) + " " + std::to_string(kind) + " " + std::to_string(second) + " " +
                        std::to_string(colour) + " " + std::to_string(tray));
}

int pg_SetUp(GFXPDEV* pdev, uint8_t colour, uint8_t tray, uint8_t code, const PGPAPERSIZE* size) {
  SEQDOUBLES& d = seq_Doubles();
  // Recorded before the failure check, and with the layout and state copied now, because the
  // caller puts both back after the page.
  d.setUps.push_back({colour, tray, code, size->width, size->length, pdev->layout.paper.paperCode, pdev->doc.state});
  if (d.failSetUpAt == d.currentJob) return -1;
  return Line(pdev, "SETUP " + std::to_string(colour) + " " + std::to_string(tray) + " " + std::to_string(code));
}

int pg_SetTransform(GFXPDEV* pdev, const IMPMATRIX*) { return Line(pdev, "AXIS"); }
int pg_Show(GFXPDEV* pdev) { return Line(pdev, "SHOW"); }
int pg_End(GFXPDEV* pdev) { return Line(pdev, "ENDPAGE"); }

int imp_PageTransform(GFXPDEV*, IMPMATRIX* out) {
  *out = imp_Identity();
  return 0;
}

int imp_FillPaper(GFXPDEV*, DRV_DEVMODE*, PAPERREC* record) {
  *record = seq_Doubles().devmodePaper;
  return 0;
}

// As the lifecycle's: the document's output is detached, not closed.
int doc_AbortDocument(GFXPDEV* pdev) {
  ++seq_Doubles().aborts;
  pdev->doc.state |= 0x8000;
  doc_FinishOutput(pdev, 0);
  return 0;
}

int doc_GetDestination(GFXPDEV*, uint32_t n, uint8_t* record) {
  // Cleared before the failure check, so a failed read leaves zeros; on success the zeros also end
  // the name, which the loop does not terminate.
  std::memset(record, 0, kGfxFaxDestinationSize);
  if (seq_Doubles().failDestinationAt == static_cast<int32_t>(n)) return -1;
  const std::u16string name = seq_DoubleRecipient(n);
  for (size_t i = 0; i < name.size(); ++i) {
    // Low byte first: 'R' is stored as 0x52, 0x00.
    record[kRecipientAt + 2 * i] = static_cast<uint8_t>(name[i]);
    record[kRecipientAt + 2 * i + 1] = static_cast<uint8_t>(name[i] >> 8);
  }
  return 0;
}

int doc_ReadSendOptions(GFXPDEV*, SYS_SEND_OPTIONS* record) {
  *record = SYS_SEND_OPTIONS{};
  return 0;
}

int doc_ReadCoverOptions(GFXPDEV*, SYS_COVER_OPTIONS* record) {
  *record = SYS_COVER_OPTIONS{};
  return 0;
}

int doc_ReadBasePaper(GFXPDEV*, PAPERREC* record, uint8_t*, uint16_t*) {
  *record = seq_Doubles().basePaper;
  return 0;
}

int doc_EndStoredPage(GFXPDEV* pdev, uint16_t page) {
  seq_Doubles().endedStoredPages.push_back(page);
  // Drops the page's low six bits and keeps the high one: 0x8007 becomes 0x8000.
  pdev->doc.storedPage &= ~0x3Fu;
  return 0;
}
