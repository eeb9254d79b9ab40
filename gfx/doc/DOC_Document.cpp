// The document's steps between StartDoc and EndDoc: its start without a
// raster-library job, the sheet that opens the job at the first page, the
// page that drawing or SendPage opens, and the three ways a document ends
// (completed, aborted, or reset with the PDEV).
#include <algorithm>
#include <cstring>

#include "gfx/cmx/CMX_Analysis.h"
#include "gfx/cmx/CMX_Setup.h"
#include "gfx/doc/DOC_Census.h"
#include "gfx/doc/DOC_Document.h"
#include "gfx/drw/DRW_State.h"
#include "gfx/esc/ESC_Private.h"
#include "gfx/imp/IMP_Impose.h"
#include "gfx/img/PST_ImageStore.h"
#include "gfx/jhd/JHD_Job.h"
#include "gfx/jib/JIB_JobInfo.h"
#include "gfx/lib/GFX_Fax.h"
#include "gfx/job/JOB_Settings.h"
#include "gfx/out/OUT_Output.h"
#include "gfx/rlb/RLB_Binding.h"
#include "gfx/seq/SEQ_Jobs.h"
#include "gfx/seq/SEQ_Sequence.h"
#include "settings/ddd/DDD_File.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/value/DMA_Wrap.h"

namespace {

constexpr DDMID kDocIdFormRegistration = 336;
constexpr uint32_t kOsClassSection = 6;

// The abort bit outlives the page it was set on: it stays until a new start or doc_ResetState
// rewrites the state word, so each step tests it first.
bool Aborted(const GFXPDEV* pdev) { return (pdev->doc.state & kDocAborted) != 0; }
bool Started(const GFXPDEV* pdev) { return (pdev->doc.state & kDocStarted) != 0; }
bool FaxSendOnly(const GFXPDEV* pdev) { return pdev->fax.faxJob != 0 && pdev->fax.faxSendOnly != 0; }

// A device context that took the document over has its own paper, perhaps
// turned or changed by the reset, so the page's geometry comes from it.
int RebuildGeometry(GFXPDEV* pdev) {
  // The turn goes through a local and reaches the layout only when the geometry was filled; on
  // failure layout.landscape keeps its old value.
  int32_t turned = 0;
  if (imp_FillGeometry(&pdev->output, &pdev->job, &pdev->layout, &turned) != 0) return -1;
  pdev->layout.landscape = turned;
  return 0;
}

}  // namespace

// ---- start -----------------------------------------------------------------

int doc_StartDocCore(GFXPDEV* pdev, HANDLE printer) {
  // A failed step is remembered in r while the rest still run. The layout, doc and life records
  // are cleared before the printer handle is stored, because doc_AttachSpoolHandle later reads it
  // from life.
  if (pdev == nullptr) return -1;
  int r = job_BeginDocument(pdev) != 0 ? -1 : 0;
  pdev->layout = PAGELAYOUT{};
  pdev->doc = DOCSTATE{};
  pdev->life = DOCLIFE{};
  pdev->life.printer = printer;
  if (ddd_GetDeviceClass(pdev->model) == kDocFaxClass) doc_FreeDestinations(pdev);
  if (cmd_CreateContext(pdev) != 0) r = -1;
  return r;
}

// Needs doc_StartDocCore first, since the last step uses the command context and life.printer set
// there. Each object is attempted even after an earlier failure, and whatever was made stays in
// the PDEV for a later release.
int doc_StartDocument(GFXPDEV* pdev, const char16_t* documentName, const char16_t* outputName) {
  if (pdev == nullptr) return -1;
  pdev->doc.state &= ~kDocAborted;
  int r = 0;
  // A setting of exactly 1 forces class 0; otherwise the value comes from the model's data file.
  const int32_t osClass = pdev_GetSettingShort(pdev, kDocIdFormRegistration) == 1
                              ? 0
                              : static_cast<int32_t>(ddd_GetSectionValue(pdev->mainDataFile, kOsClassSection, 4, 0));
  pdev->drawState = drw_CreateDrawState(pdev, osClass);
  if (pdev->drawState == nullptr) r = -1;
  if (cmx_SetupDocument(&pdev->colorState, &pdev->devmode, sys_GetResourceModule(), pdev->printer) != 0) r = -1;
  uint32_t* cell = nullptr;
  if (cmx_CreateGreyCell(&cell) != 0) r = -1;
  pdev->greyCell = cell;
  PSTIMAGESTORE* store = nullptr;
  if (pst_Create(&store, sys_GetResourceModule()) != 0) r = -1;
  pdev->pageStore = store;
  job_StartLogClock(pdev);
  pdev->doc.storedPage = 0;
  // A plain assignment, not an OR: sheet, page and continuation bits left in the word are dropped
  // along with the abort bit.
  pdev->doc.state = kDocStarted;
  std::fill(std::begin(pdev->documentName), std::end(pdev->documentName), u'\0');
  std::fill(std::begin(pdev->outputFileName), std::end(pdev->outputFileName), u'\0');
  // Both fields were zeroed above and the copy stops one unit short of the end, so an overlong
  // name is cut but still terminated. A null name leaves the field empty.
  for (size_t i = 0; documentName != nullptr && documentName[i] != 0 && i + 1 < kDocumentNameChars; ++i)
    pdev->documentName[i] = documentName[i];
  for (size_t i = 0; outputName != nullptr && outputName[i] != 0 && i + 1 < kOutputNameChars; ++i)
    pdev->outputFileName[i] = outputName[i];
  if (jib_Reset(pdev) != 0) r = -1;
  if (r == 0) r = doc_AttachSpoolHandle(pdev);
  return r;
}

int doc_AttachSpoolHandle(GFXPDEV* pdev) {
  if (pdev == nullptr) return -1;
  // pgc_Reset turns the census on, so it is switched off again afterwards; until another reset
  // pgc_Add accepts colours without recording them.
  pgc_Reset(&pdev->life.census, 0, 0);
  pdev->life.census.active = 0;
  return cmd_AttachOutputHandle(pdev->command, pdev->life.printer);
}

int doc_SetJobId(GFXPDEV* pdev, uint32_t jobId) {
  // Must follow doc_StartDocCore, which clears the life record that holds the second copy of the
  // id.
  if (pdev == nullptr) return -1;
  pdev->spoolJobId = jobId;
  return job_StoreJobId(pdev->life.jobId, jobId);
}

// ---- pages -------------------------------------------------------------------

int doc_DrawingSuppressed(GFXPDEV* pdev) {
  // Without a PDEV the answer is 1, so a caller draws nothing.
  if (pdev == nullptr) return 1;
  if ((pdev->stateFlags & kPdevDocumentError) != 0 || Aborted(pdev)) return 1;
  return FaxSendOnly(pdev) ? 1 : 0;
}

// Called before drawing; opens the page on first use and returns 0 at once in page mode. An abort
// returns -1 without raising the document error flag, while a missing start or a failed opening
// raises it, after which ddi_StartPage refuses further pages.
int doc_EnsurePage(GFXPDEV* pdev) {
  if (pdev == nullptr || Aborted(pdev)) return -1;
  if (!Started(pdev)) {
    pdev->stateFlags |= kPdevDocumentError;
    return -1;
  }
  if (doc_InPageMode(pdev) != 0) return 0;
  if ((pdev->doc.state & kDocContentOpen) == 0) {
    if (doc_OpenPage(pdev) != 0) {
      pdev->stateFlags |= kPdevDocumentError;
      return -1;
    }
    // doc_OpenPage also returns 0 for a fax job that only sends, with no content opened. Such a
    // page cannot be drawn on, but this is no document error, so the flag stays clear.
    if ((pdev->doc.state & kDocContentOpen) == 0) return -1;
  }
  // Drawing needs the whole page: started document, sheet, output page and
  // open content.
  if (!doc_HasBits(pdev->doc.state, kDocPageFull)) {
    pdev->stateFlags |= kPdevDocumentError;
    return -1;
  }
  return 0;
}

int doc_OpenPage(GFXPDEV* pdev) {
  if (pdev == nullptr || Aborted(pdev) || !Started(pdev) || (pdev->doc.state & kDocContentOpen) != 0) return -1;
  if ((pdev->doc.state & kDocSheet) == 0) {
    // The result is not used: a failed sheet has already aborted the document, which the next line
    // detects. A refusal because a stored page is on does not abort, and the page goes on opening.
    doc_BeginSheet(pdev);
    if (Aborted(pdev)) return -1;
  }
  if (FaxSendOnly(pdev)) return 0;
  static_assert(sizeof pdev->doc.pageRecord == sizeof(PAPERREC), "the page's paper record");
  // Taken before RebuildGeometry, which may refill the layout, so the record holds the paper as it
  // stood when the page was opened.
  std::memcpy(pdev->doc.pageRecord, &pdev->layout.paper, sizeof(PAPERREC));
  int r = 0;
  if ((pdev->doc.state & kDocContinues) != 0 && RebuildGeometry(pdev) != 0) r = -1;
  // A later page of a side finds its side's output page started.
  if (r == 0 && ((pdev->doc.state & kDocPageStarted) == 0 ? seq_BeginPage(pdev) : seq_BeginCell(pdev)) != 0) r = -1;
  if (r == 0) pdev->doc.state |= kDocContentOpen;
  if (r != 0) doc_AbortDocument(pdev);
  return r;
}

int doc_BeginSheet(GFXPDEV* pdev) {
  // Both bits of 0x8001 must be set to refuse: a word of 0x8000, a store open with no page on,
  // passes.
  if (pdev == nullptr || Aborted(pdev) || !Started(pdev) || (pdev->doc.storedPage & kDocStoredPageOn) == kDocStoredPageOn)
    return -1;
  // Set before the job is prepared, so doc_OpenPage does not begin the sheet again for later
  // pages.
  pdev->doc.state |= kDocSheet;
  int r = job_PrepareJob(pdev, &pdev->devmode, pdev->settings);
  pdev->savedPageDevmode = pdev->devmode;
  if (r == 0) {
    job_SetStoreFlag(pdev, 1);
    const JOBSETTINGS& j = pdev->job;
    if (j.formRegistration != 0) {
      // The form's output is made by the play at the end of the document.
    } else if (pdev->fax.faxJob != 0 && pdev->fax.faxSeparateJobs != 0) {
      r = seq_SaveCoverPaper(pdev);
    } else {
      // With manual duplex no output job is opened here; doc_EndDocument opens it before playing
      // the stored copies.
      if (j.manualDuplex == 0 && job_BeginOutputJob(pdev, 0) != 0) r = -1;
      if (r == 0 && pdev->fax.faxJob != 0 && pdev->fax.faxCoverSheet != 0) {
        SEQ_COVERRECORD cover{};
        if (seq_FillCoverRecord(pdev, 0, &cover) != 0 || seq_EmitFaxCover(pdev, &cover) != 0) r = -1;
        // A job that only sends opens no page in doc_OpenPage, so its cover is counted as a
        // logical page here.
        if (r == 0 && pdev->fax.faxSendOnly != 0) ++pdev->seq.logicalPageCount;
      }
      if (r == 0 && j.insertMode == 2) {
        // A second sheet from the same tray follows only when seq_NeedsBlankBack answers exactly
        // 1.
        if (seq_InsertSheet(pdev, j.insertTray) != 0) r = -1;
        else if (seq_NeedsBlankBack(pdev, 2) == 1 && seq_InsertSheet(pdev, j.insertTray) != 0) r = -1;
      }
    }
  }
  if (r != 0) doc_AbortDocument(pdev);
  return r;
}

int doc_SendPage(GFXPDEV* pdev) {
  if (pdev == nullptr || Aborted(pdev)) return -1;
  if (FaxSendOnly(pdev)) {
    // The sheet is begun only while no logical page is counted, as no drawing opens one for this
    // kind of job.
    if (seq_LogicalPageCount(pdev) == 0) doc_BeginSheet(pdev);
    return 0;
  }
  if (seq_EndPageChecked(pdev) != 0) {
    doc_AbortDocument(pdev);
    return -1;
  }
  return 0;
}

// ---- end -----------------------------------------------------------------------

int doc_EndDocument(GFXPDEV* pdev) {
  // Errors collect in r so that later cleanup still runs. The order matters: open page, open side,
  // blank back, playing of stored pages, closing of the store, then release of the output and the
  // document.
  if (pdev == nullptr || Aborted(pdev) || !Started(pdev)) return -1;
  int r = 0;
  // A page the application left open is completed first, then a side the
  // document's pages did not fill.
  if ((pdev->doc.state & kDocContentOpen) != 0 && seq_EndPage(pdev) != 0) r = -1;
  if ((pdev->doc.state & kDocPageStarted) != 0 && seq_EndSide(pdev) != 0) r = -1;
  if ((pdev->doc.state & (kDocContentOpen | kDocPageStarted)) != 0) return -1;
  if (seq_NeedsBlankBack(pdev, 1) == 1 && seq_FinishSheet(pdev, 1) != 0) r = -1;
  ++pdev->doc.sheetCount;
  const bool pages = seq_LogicalPageCount(pdev) != 0;
  if (pages) {
    const JOBSETTINGS& j = pdev->job;
    const bool storeOpen = (pdev->doc.storedPage & kDocStoreOpen) != 0;
    // True only with an open store, for form registration or separate fax jobs. These play through
    // their own routines and skip the watermark jobs below.
    const bool special = storeOpen && (j.formRegistration != 0 ||
                                       (pdev->fax.faxJob != 0 && pdev->fax.faxSeparateJobs != 0));
    if (storeOpen && j.formRegistration != 0) {
      if (seq_FinishFormRegistration(pdev) != 0) r = -1;
    } else if (special) {
      if (seq_PlayFaxJobs(pdev) != 0) r = -1;
    } else if (storeOpen) {
      // The output job is opened now if doc_BeginSheet left it out for manual duplex, or if the
      // low bit of paperChanged is set. A failed opening skips the copies, yet job_EndOutputJob
      // still runs.
      if ((j.manualDuplex != 0 || (pdev->seq.paperChanged & 1) != 0) && job_BeginOutputJob(pdev, 0) != 0) r = -1;
      if (r == 0 && seq_PlayCopies(pdev) != 0) r = -1;
      if (job_EndOutputJob(pdev) != 0) r = -1;
    } else {
      if (j.insertMode == 2 && pdev->seq.insertsDone == 0 && seq_InsertSheet(pdev, j.insertTray) != 0) r = -1;
      if (job_EndOutputJob(pdev) != 0) r = -1;
    }
    if (storeOpen && doc_EndStore(pdev) != 0) r = -1;
    // The watermark jobs follow the document's own output, into which a
    // single watermark job goes.
    if (!special && seq_PlayWatermarkJobs(pdev) != 0) r = -1;
    // Deleting the destinations' file is tidying up: a file left behind does
    // not fail the job.
    if (ddd_GetDeviceClass(pdev->model) == kDocFaxClass) seq_DeleteFaxListFile(pdev);
  }
  if (doc_FinishOutput(pdev, r == 0 ? 1 : 0) != 0) r = -1;
  // The job identity is given up only after a wholly successful end; the two releases below run
  // either way.
  if (r == 0 && job_ReleaseJobIdentity(pdev) != 0) r = -1;
  if (seq_ReleaseDocument(pdev) != 0) r = -1;
  if (esc_RestoreJobOverrides(pdev, &pdev->devmode) != 0) r = -1;
  pdev->doc.state &= ~kDocSheetOpen;
  return r;
}

int doc_AbortDocument(GFXPDEV* pdev) {
  if (pdev == nullptr || Aborted(pdev) || !Started(pdev)) return -1;
  // Set before the output is finished, so a step that fails during the cleanup and calls back here
  // returns at the guard instead of recursing.
  pdev->doc.state |= kDocAborted;
  int r = doc_FinishOutput(pdev, 0);
  if (seq_ReleaseDocument(pdev) != 0) r = -1;
  pdev->doc.state &= ~kDocSheetOpen;
  return r != 0 ? -1 : 0;
}

// Clears the abort bit too, so ddi_EndDoc reads it beforehand. The library must also be unloaded
// first, because that goes through the command context destroyed here.
void doc_ResetState(GFXPDEV* pdev) {
  if (pdev == nullptr) return;
  pdev->life.printer = 0;
  pdev->doc.state = 0;
  pdev->doc.storedPage = 0;
  std::memset(pdev->doc.pageRecord, 0, sizeof pdev->doc.pageRecord);
  cmd_DestroyContext(pdev);
  seq_ReleaseDocument(pdev);
}

void doc_DropUnendedDocument(GFXPDEV* pdev) {
  if (pdev == nullptr) return;
  // The library is unloaded before the context it is reached through is destroyed. Pointers are
  // set to null after release so that a second call does not free them twice.
  if (pdev->command != nullptr) rlb_Unload(pdev->command);
  cmd_DestroyContext(pdev);
  drw_FreeDrawState(pdev->drawState);
  pdev->drawState = nullptr;
  cmx_Release(&pdev->colorState);
  auto* cell = static_cast<uint32_t*>(pdev->greyCell);
  cmx_FreeGreyCell(&cell);
  pdev->greyCell = nullptr;
  auto* store = static_cast<PSTIMAGESTORE*>(pdev->pageStore);
  if (store != nullptr) pst_Destroy(&store);
  pdev->pageStore = nullptr;
  jib_Destroy(pdev);
}

int doc_NoteReset(GFXPDEV* oldPdev, GFXPDEV* newPdev) {
  if (oldPdev == nullptr || newPdev == nullptr || Aborted(oldPdev) || Aborted(newPdev) ||
      (newPdev->doc.state & kDocContentOpen) != 0)
    return -1;
  // Only the new PDEV is marked; doc_OpenPage then rebuilds the geometry from that PDEV's own
  // output and job. The mark is refused once its page content is open.
  newPdev->doc.state |= kDocContinues;
  return 0;
}
