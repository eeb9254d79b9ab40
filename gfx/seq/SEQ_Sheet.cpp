// Sheets: stored pages opened and closed around what a sheet needs, the
// paper and tray of a page set-up, blank sheets from a tray, and the blank
// back that completes a two-sided sheet.
#include <algorithm>

#include "gfx/drw/DRW_Later.h"
#include "gfx/lib/GFX_Records.h"
#include "gfx/doc/DOC_Document.h"
#include "gfx/pg/PG_Page.h"
#include "gfx/imp/IMP_Pdev.h"
#include "gfx/job/JOB_Settings.h"
#include "gfx/seq/SEQ_Internal.h"
#include "gfx/seq/SEQ_Sequence.h"
#include "settings/model/DDD_Model.h"

namespace {

// The paper the printer knows as A4 without a size of its own.
constexpr uint16_t kSeqA4Width = 2100, kSeqA4Length = 2970;
constexpr uint8_t kSeqPaperCodeA4 = 2;
constexpr uint8_t kSeqPaperCodeUser = 255;
constexpr uint16_t kSeqNoPaperWord = 0xFFFF;
constexpr uint16_t kSheetTrayListKind = 5;
constexpr uint16_t kSheetPaperKind = 10;

}  // namespace

int seq_OpenStoredPage(GFXPDEV* pdev, uint32_t kind) {
  const JOBSETTINGS& j = pdev->job;
  const int32_t censusMode = j.colorScan != 0 ? j.colorScanMode : 0;
  const int32_t layoutFlag = pdev->layout.pagesPerSheet > 1 ? 1 : 0;
  if (doc_BeginStoredPage(pdev, kind, pdev->doc.pageColor, censusMode, j.colorScanLevel, layoutFlag) != 0) return -1;
  pdev->seq.pageKind = kind;
  return 0;
}

int seq_CloseStoredPage(GFXPDEV* pdev) {
  const uint32_t number = pdev->doc.firstStoredPage + pdev->doc.storedPageCount;
  pdev->seq.pageKind = 0;
  pg_KeepScanColours(pdev);
  return doc_EndStoredPage(pdev, static_cast<uint16_t>(std::min<uint32_t>(number, 0xFFFF))) != 0 ? -1 : 0;
}

void seq_SetUpPaper(GFXPDEV* pdev, uint8_t* code, PGPAPERSIZE* size) {
  const PAPERREC& p = seq_PagePaper(pdev);
  uint16_t word = kSeqNoPaperWord;
  if (DDD_RECORD* record = imp_ModelRecord(pdev, kImpPaperRecordId, p.paperCode, kSheetPaperKind)) {
    if (ddd_GetPaperWord(record, &word) != 0) word = kSeqNoPaperWord;
    ddd_ReleaseRecord(record);
  }
  *size = PGPAPERSIZE{0, 0};
  if (word != kSeqNoPaperWord && word < kSeqPaperCodeUser) {
    *code = static_cast<uint8_t>(word);
  } else if (p.width == kSeqA4Width && p.length == kSeqA4Length) {
    *code = kSeqPaperCodeA4;
  } else {
    *code = kSeqPaperCodeUser;
    *size = PGPAPERSIZE{static_cast<float>(p.width) * 0.1f, static_cast<float>(p.length) * 0.1f};
  }
}

uint8_t seq_TrayByte(GFXPDEV* pdev, uint16_t tray) {
  uint16_t value = tray;
  if (DDD_RECORD* list = imp_ModelRecord(pdev, kImpPaperSourceList, tray, kSheetTrayListKind)) {
    uint16_t option = 0;
    if (ddd_GetKind5Word(list, &option) == 0) value = option;
    ddd_ReleaseRecord(list);
  }
  return static_cast<uint8_t>(value);
}

int seq_InsertSheet(GFXPDEV* pdev, uint16_t tray) {
  if (pdev == nullptr) return -1;
  uint8_t colour = 0;
  if (job_GetInsertColorMode(pdev, &colour) != 0) return -1;
  uint8_t code = 0;
  PGPAPERSIZE size{};
  seq_SetUpPaper(pdev, &code, &size);
  const uint32_t saved = pdev->doc.state & (kDocPageStarted | kDocContentOpen);
  pdev->doc.state |= kDocPageStarted | kDocContentOpen;
  int r = pg_SetUp(pdev, colour, seq_TrayByte(pdev, tray), code, &size);
  if (r == 0) {
    const IMPMATRIX identity = imp_Identity();
    r = pg_SetTransform(pdev, &identity);
    // In manual two-sided printing every sheet is shown, so that the pass
    // keeps its count of sheets.
    if (r == 0 && pdev->job.manualDuplex != 0) r = pg_Show(pdev);
    if (pg_End(pdev) != 0) r = -1;
  }
  pdev->doc.state = (pdev->doc.state & ~(kDocPageStarted | kDocContentOpen)) | saved;
  pdev->seq.insertsDone = 1;
  return r != 0 ? -1 : 0;
}

int seq_NeedsBlankBack(GFXPDEV* pdev, int question) {
  if (pdev == nullptr || pdev->job.duplex != 2) return 0;
  const PAPERREC& paper = seq_PagePaper(pdev);
  if (question == 2 && seq_TrayCanFeed(pdev, &paper, pdev->job.insertTray) == 0) return 1;
  const JOBSETTINGS& j = pdev->job;
  if (pdev->seq.sideIndex == 1 && seq_TrayCanFeed(pdev, &paper, pdev->layout.tray) != 0 && j.booklet == 0 &&
      (j.reverseOrder != 0 || j.manualDuplex != 0))
    return 1;
  return 0;
}

int seq_FinishSheet(GFXPDEV* pdev, int force) {
  if (pdev == nullptr) return -1;
  SEQSTATE& q = pdev->seq;
  if (q.sideIndex != 1) return 0;
  const JOBSETTINGS& j = pdev->job;
  q.finishing = 1;
  int r = 0;
  // The back is left to the printer unless the sheet must come out as a
  // sheet of its own: replayed out of order, or counted by the passes.
  if (force != 0 || j.reverseOrder != 0 || j.manualDuplex != 0) {
    const bool stored = j.storePages != 0;
    if (stored && seq_OpenStoredPage(pdev, kSeqPageStored) != 0) r = -1;
    if (r == 0 && seq_InsertSheet(pdev, pdev->layout.tray) != 0) r = -1;
    if (stored && pdev->seq.pageKind != 0 && seq_CloseStoredPage(pdev) != 0) r = -1;
    if (r == 0) ++q.sideCount;
  }
  q.cellSlot = 0;
  q.sideIndex = 2;
  q.finishing = 0;
  return r;
}
