// Output sequencing of directly printed documents, one page per sheet
// side.  Each routine is weak: the full sequencing replaces them all.
#include "gfx/seq/SEQ_Direct.h"

#include <algorithm>

#include "gfx/cmx/CMX_Analysis.h"
#include "gfx/cmx/CMX_Setup.h"
#include "gfx/doc/DOC_Document.h"
#include "gfx/drw/DRW_State.h"
#include "gfx/esc/ESC_Document.h"
#include "gfx/esc/ESC_Private.h"
#include "gfx/img/PST_ImageStore.h"
#include "gfx/jhd/JHD_Job.h"
#include "gfx/jib/JIB_JobInfo.h"
#include "gfx/job/JOB_Settings.h"
#include "gfx/pdev/PDEV_Units.h"
#include "gfx/pg/PG_Page.h"
#include "settings/qlw/QLW_Adapter.h"

namespace {

constexpr uint16_t kPaperUserDefined = 255;
constexpr uint16_t kPaperA4 = 2;
// In tenths of a millimetre: 210.0 by 297.0 mm.
constexpr uint16_t kA4Width = 2100, kA4Length = 2970;

// The paper of the page as the set-up sends it: the model's paper code
// with no size when the page has one, else the size in millimetres under
// the user-defined code; A4 by size goes as its code.
void PagePaper(GFXPDEV* pdev, uint8_t* code, PGPAPERSIZE* size) {
  const PAGELAYOUT& l = pdev->layout;
  uint32_t width = l.paperWidth, length = l.paperLength;
  // One missing dimension discards both, so a width from the layout is never paired with a length
  // from the output.
  if (width == 0 || length == 0) {
    width = static_cast<uint32_t>(len_ToTenths(pdev->output.width));
    length = static_cast<uint32_t>(len_ToTenths(pdev->output.height));
  }
  *size = PGPAPERSIZE{0.0f, 0.0f};
  // Codes 0 and 255 count as having no code of the model's own. The A4 match is exact: 2100 by
  // 2970 goes as code 2 with a zero size, while 2101 by 2970 goes as 255 with 210.1 by 297.0 mm.
  if (l.paperCode != 0 && l.paperCode != kPaperUserDefined) {
    *code = static_cast<uint8_t>(l.paperCode);
  } else if (width == kA4Width && length == kA4Length) {
    *code = kPaperA4;
  } else {
    *code = static_cast<uint8_t>(kPaperUserDefined);
    *size = PGPAPERSIZE{static_cast<float>(width) * 0.1f, static_cast<float>(length) * 0.1f};
  }
}

// Only the duplex value 2 prints on both sides; every other value counts as one side.
uint32_t SidesPerSheet(const GFXPDEV* pdev) { return pdev->job.duplex == 2 ? 2 : 1; }

// A page whose set-up or end fails leaves no page open behind it.
constexpr uint32_t kPageBits = kDocPageStarted | kDocContentOpen;

}  // namespace

[[gnu::weak]] int seq_BeginPage(GFXPDEV* pdev) {
  if (pdev == nullptr || (pdev->doc.state & kDocPageStarted) != 0) return -1;
  uint16_t variant = 0;
  // The variant counts only when the override answers 1; otherwise the job's colour mode applies.
  const int32_t colour = esc_ColourOverride(pdev, &variant) == 1 ? variant : pdev->job.colorMode;
  if (doc_SetPageColourState(pdev, colour) != 0) return -1;
  if (job_SetStoreFlag(pdev, 0) != 0) return -1;
  // An index of 1 left from two-sided output is out of range once the job is one-sided, so it
  // starts again at 0.
  if (pdev->life.sideIndex >= SidesPerSheet(pdev)) pdev->life.sideIndex = 0;
  uint8_t colourByte = 0;
  if (job_GetPageColorMode(pdev, &colourByte) != 0) return -1;
  // Kept for seq_FinishSheet, which takes the blank back from the same tray.
  pdev->life.pageTray = pdev->layout.tray;
  uint8_t code = 0;
  PGPAPERSIZE size{};
  PagePaper(pdev, &code, &size);
  // Set before the set-up call and taken back if that fails, so a later seq_BeginPage is not
  // refused.
  pdev->doc.state |= kDocPageStarted;
  if (pg_SetUp(pdev, colourByte, static_cast<uint8_t>(pdev->layout.tray), code, &size) != 0) {
    pdev->doc.state &= ~kPageBits;
    return -1;
  }
  return 0;
}

[[gnu::weak]] int seq_EndPage(GFXPDEV* pdev) {
  if (pdev == nullptr || (pdev->doc.state & kDocPageStarted) == 0) return -1;
  // A failed show does not skip the end. The page is closed and counted either way, and the
  // failure is only reported in the result.
  int r = 0;
  if (pg_Show(pdev) != 0) r = -1;
  if (pg_End(pdev) != 0) r = -1;
  pdev->doc.state &= ~kPageBits;
  ++pdev->life.logicalPageCount;
  const uint32_t perSheet = std::max<uint32_t>(1, pdev->job.pagesPerSheet);
  // With 4 pages per sheet and duplex 2, the fourth page completes a side and moves sideIndex from
  // 0 to 1; the eighth completes the second and brings it back to 0. A pagesPerSheet of 0 is taken
  // as 1.
  if (++pdev->life.cellSlot >= perSheet) {
    pdev->life.cellSlot = 0;
    ++pdev->life.sideCount;
    if (++pdev->life.sideIndex >= SidesPerSheet(pdev)) pdev->life.sideIndex = 0;
  }
  return r;
}

[[gnu::weak]] int seq_EndPageChecked(GFXPDEV* pdev) {
  if (pdev == nullptr) return -1;
  if ((pdev->doc.state & kDocContentOpen) == 0) {
    // A page without content is passed over here without reaching seq_EndPage, so no counter
    // moves.
    if (pdev->job.skipBlankPages != 0) return 0;
    if (doc_OpenPage(pdev) != 0) return -1;
  }
  return seq_EndPage(pdev);
}

[[gnu::weak]] int seq_InsertSheet(GFXPDEV* pdev, uint16_t tray) {
  // Allowed only between pages, since the sheet borrows the page bits for itself.
  if (pdev == nullptr || (pdev->doc.state & kDocPageStarted) != 0) return -1;
  uint8_t colourByte = 0;
  if (job_GetInsertColorMode(pdev, &colourByte) != 0) return -1;
  uint8_t code = 0;
  PGPAPERSIZE size{};
  PagePaper(pdev, &code, &size);
  pdev->doc.state |= kPageBits;
  const IMPMATRIX identity{1, 0, 0, 1, 0, 0};
  int r = pg_SetUp(pdev, colourByte, static_cast<uint8_t>(tray), code, &size);
  // Each step runs only while the earlier ones succeeded, but the page bits are cleared below in
  // every case. The side counters are left to the caller.
  if (r == 0 && pg_SetTransform(pdev, &identity) != 0) r = -1;
  if (r == 0 && pdev->job.manualDuplex != 0 && pg_Show(pdev) != 0) r = -1;
  if (r == 0 && pg_End(pdev) != 0) r = -1;
  pdev->doc.state &= ~kPageBits;
  pdev->life.insertsDone = 1;
  return r;
}

[[gnu::weak]] int seq_NeedsBlankBack(GFXPDEV* pdev, int question) {
  if (pdev == nullptr || pdev->job.duplex != 2 || question == 2) return 0;
  const JOBSETTINGS& j = pdev->job;
  // A sideIndex of 1 means a front is done and its back is still due, as after the third page of a
  // two-sided job with one page per side.
  return pdev->life.sideIndex == 1 && j.booklet == 0 && (j.reverseOrder != 0 || j.manualDuplex != 0) ? 1 : 0;
}

[[gnu::weak]] int seq_FinishSheet(GFXPDEV* pdev, int force) {
  if (pdev == nullptr) return -1;
  // No sheet is waiting for its back, so there is nothing to insert or count.
  if (pdev->life.sideIndex != 1) return 0;
  int r = 0;
  if (force != 0 || pdev->job.reverseOrder != 0 || pdev->job.manualDuplex != 0)
    r = seq_InsertSheet(pdev, static_cast<uint16_t>(pdev->life.pageTray));
  // The side is counted and the sheet closed even when no blank was inserted or the insertion
  // failed.
  pdev->life.sideIndex = 0;
  ++pdev->life.sideCount;
  return r;
}

[[gnu::weak]] int seq_ReleaseDocument(GFXPDEV* pdev) {
  if (pdev == nullptr) return -1;
  // Every release below is tried even after one fails; r only remembers that a failure occurred.
  int r = 0;
  if (cmx_Release(&pdev->colorState) != 0) r = -1;
  // The field is untyped and the release takes the address of a typed pointer, hence the local
  // copy. The field is cleared afterwards whatever the result, so it never keeps a released cell.
  auto* cell = static_cast<uint32_t*>(pdev->greyCell);
  if (cell != nullptr && cmx_FreeGreyCell(&cell) != 0) r = -1;
  pdev->greyCell = nullptr;
  auto* store = static_cast<PSTIMAGESTORE*>(pdev->pageStore);
  if (store != nullptr && pst_Destroy(&store) != 0) r = -1;
  pdev->pageStore = nullptr;
  if (job_ReleaseJobIdentity(pdev) != 0) r = -1;
  esc_FreeHeaderTable(pdev);
  esc_FreeOverlay(pdev);
  drw_FreeDrawState(pdev->drawState);
  pdev->drawState = nullptr;
  // A fax job answers for its destination list alone.
  const int faxResult = doc_FreeDestinationList(pdev);
  // Replaces r outright, so for a fax job failures collected above do not show in the result.
  if (pdev->fax.faxJob != 0) r = faxResult;
  jib_Destroy(pdev);
  if (pdev->watermarkJob != nullptr) qlw_ReleaseHandle(static_cast<QLW_HANDLE_BLOCK*>(pdev->watermarkJob));
  pdev->watermarkJob = nullptr;
  pdev->escapePair[0] = pdev->escapePair[1] = 0;
  return r;
}

[[gnu::weak]] int seq_SaveCoverPaper(GFXPDEV* pdev) {
  if (pdev == nullptr) return -1;
  pdev->life.coverPaper = pdev->layout.paper;
  return 0;
}

// Fails for any argument, so callers get -1 unless the full sequencing replaces it.
[[gnu::weak]] int seq_PlayCopies(GFXPDEV*) { return -1; }
