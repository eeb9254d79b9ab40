// The form-registration, fax and watermark output jobs of a document's end.
#include "gfx/seq/SEQ_Jobs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "gfx/cmd/CMD_Context.h"
#include "gfx/drw/DRW_State.h"
#include "gfx/jhd/JHD_Job.h"
#include "gfx/out/OUT_Output.h"
#include "gfx/pg/PG_Page.h"
#include "gfx/pg/PG_Records.h"
#include "gfx/doc/DOC_Document.h"
#include "gfx/imp/IMP_Pdev.h"
#include "gfx/seq/SEQ_Sequence.h"
#include "gfx/wm/WM_Session.h"
#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/spooler/SpoolerDoc.h"
#include "platform/sysinfo/SysInfo.h"

namespace {

constexpr DDMID kSeqFaxListItem = 375;
constexpr char kSeqFaxListPrefix[] = "QZF";

bool SeqUsable(const GFXPDEV* pdev) { return pdev_IsValid(pdev) && pdev->command != nullptr; }

// -1 once any result was not 0.
void SeqCombine(int* all, int r) {
  if (r != 0) *all = -1;
}

PGPAPERSIZE SeqPaperSize(const PAPERREC& paper) {
  return PGPAPERSIZE{paper.width / 10.0f, paper.length / 10.0f};
}

// Paper codes beyond a byte are the user-defined sizes, set up by size.
uint8_t SeqPaperCode(uint16_t code) {
  return code >= kPgUserPaperCode ? kPgUserPaperCode : static_cast<uint8_t>(code);
}

// The layout's leading fields are a paper record: the job's paper.
void SeqSetLayoutPaper(PAGELAYOUT* layout, const PAPERREC& paper) {
  std::memcpy(layout, &paper, sizeof paper);
  layout->paper = paper;
}

// A separate spooler job whose output is not complete is discarded: what
// was buffered for it is dropped and the job aborted, so that closing it
// commits nothing.  The document's own output is the engine's to end.
void SeqDiscardSeparateOutput(GFXPDEV* pdev) {
  CMDCTX* ctx = pdev->command;
  if (ctx->output == 0 || ctx->output == pdev->printer) return;
  ctx->bufferFill = 0;
  AbortPrinter(ctx->output);
}

// The cover page's paper: the cover record's for a send-only job or a
// named-form cover, the paper kept at the first page for a job of
// separate destinations, else the device mode's.
int SeqCoverPaper(GFXPDEV* pdev, const SEQ_COVERRECORD* record, PAPERREC* paper, PGPAPERSIZE* size) {
  const PDEV_FAX& fax = pdev->fax;
  if (fax.faxSendOnly != 0 || fax.faxCoverKind == kSeqCoverKindForm) {
    *paper = record->paper;
    *size = SeqPaperSize(*paper);
    return 0;
  }
  if (fax.faxSeparateJobs != 0) {
    if (fax.coverPaperKept == 0) return -1;
    *paper = fax.coverPaper;
    *size = PGPAPERSIZE{fax.coverPaperWidth, fax.coverPaperLength};
    return 0;
  }
  if (imp_FillPaper(pdev, &pdev->devmode, paper) != 0) return -1;
  *size = SeqPaperSize(*paper);
  return 0;
}

// The cover page between its set-up and its end; the page is ended only
// when it was set up.
int SeqCoverPage(GFXPDEV* pdev, const SEQ_COVERRECORD* record) {
  PAPERREC paper{};
  PGPAPERSIZE size{};
  if (SeqCoverPaper(pdev, record, &paper, &size) != 0) return -1;
  SeqSetLayoutPaper(&pdev->layout, paper);
  pdev->layout.resolutionX = pdev->layout.resolutionY = kSeqCoverResolution;
  if (pg_SetUp(pdev, kSeqCoverColourByte, kSeqCoverTrayByte, SeqPaperCode(paper.paperCode), &size) != 0) return -1;
  int r = 0;
  SeqCombine(&r, drw_SetGraphicsMode(pdev->drawState, pdev->job.fillGraphicsMode, pdev->job.lineGraphicsMode));
  if (r == 0 && pdev->fax.faxCoverKind == kSeqCoverKindForm) r = seq_WriteCoverData(pdev, pdev->command);
  if (r == 0 && pdev->fax.faxCoverKind == kSeqCoverKindFile) r = seq_WriteCoverFile(pdev, pdev->command);
  if (r == 0) r = seq_WriteCoverTexts(pdev, pdev->command, record);
  IMPMATRIX transform = imp_Identity();
  if (r == 0) r = imp_PageTransform(pdev, &transform);
  if (r == 0) r = pg_SetTransform(pdev, &transform);
  if (r == 0) r = pg_Show(pdev);
  SeqCombine(&r, pg_End(pdev));
  return r;
}

// One destination's output job: its cover record, its output, its header,
// cover page and pages, then the output closed, committed only when
// committing is still allowed and every step of this destination worked.
int SeqPlayDestination(GFXPDEV* pdev, uint32_t i, SEQ_COVERRECORD* record, bool commit) {
  const PDEV_FAX& fax = pdev->fax;
  int r = 0;
  if (fax.faxCoverSheet != 0) r = seq_FillCoverRecord(pdev, i, record);
  bool separate = false;
  HANDLE job = 0;
  if (r == 0 && i > 0) {
    r = doc_OpenSeparateOutput(pdev, pdev->printer, pdev->documentName);
    separate = r == 0;
    job = pdev->command->output;
  }
  if (r == 0) {
    r = job_BeginOutputJob(pdev, i) == 0 ? 0 : -1;
    if (r == 0) {
      if (fax.faxCoverSheet != 0) r = seq_EmitFaxCover(pdev, record);
      if (r == 0) r = seq_PlayCopies(pdev);
      // The job opened on the raster library is closed whatever its pages did.
      SeqCombine(&r, job_EndOutputJob(pdev));
    }
  }
  if (separate && pdev->command->output != job) {
    // An aborted document has let go of its output without closing it: the
    // job is discarded and closed here, so that it never stays open.
    AbortPrinter(job);
    out_ClosePrinterJob(job);
    r = -1;
  } else if (separate || (i == 0 && pdev->command->output != 0)) {
    // The bytes still buffered belong to this job: a failed flush fails it.
    if (r == 0 && pdev->command->mode != 0) r = pst_FlushOutput(pdev->command);
    const bool complete = commit && r == 0;
    if (!complete) SeqDiscardSeparateOutput(pdev);
    SeqCombine(&r, doc_CloseSeparateOutput(pdev, complete ? 1 : 0));
  } else if (i == 0) {
    r = -1;
  }
  SeqCombine(&r, job_ReleaseJobIdentity(pdev));
  return r;
}

}  // namespace

// ---- form registration -------------------------------------------------------

int seq_PlayFormJob(GFXPDEV* pdev) {
  if (!SeqUsable(pdev)) return -1;
  if (job_BeginOutputJob(pdev, 0) != 0) return -1;
  const IMPMATRIX identity = imp_Identity();
  int r = seq_PlayPage(pdev, pdev->command->firstPage, kPgPlaySetUp, &identity, -1, 0, kSeqOwnTray);
  SeqCombine(&r, job_EndOutputJob(pdev));
  return r;
}

int seq_FinishFormRegistration(GFXPDEV* pdev) {
  if (!SeqUsable(pdev)) return -1;
  int r = 0;
  if ((pdev->doc.storedPage & kDocStoredPageOn) == kDocStoredPageOn)
    r = doc_EndStoredPage(pdev, static_cast<uint16_t>(pdev->command->firstPage + pdev->command->pageCount));
  const bool formFile = pdev->job.suppressFormFile == 0;
  if (formFile) SeqCombine(&r, doc_OpenFormFile(pdev));
  SeqCombine(&r, seq_PlayFormJob(pdev));
  // The form file is ended even after a failure, so that it is closed.
  if (formFile) SeqCombine(&r, doc_EndCopyFile(pdev));
  return r;
}

// ---- fax ----------------------------------------------------------------------

int seq_FillCoverRecord(GFXPDEV* pdev, uint32_t destination, SEQ_COVERRECORD* record) {
  if (record == nullptr) return -1;
  std::memset(record, 0, sizeof *record);
  if (!SeqUsable(pdev)) return -1;
  int r = doc_GetDestination(pdev, destination, record->destination);
  SeqCombine(&r, doc_ReadSendOptions(pdev, &record->send));
  SeqCombine(&r, doc_ReadCoverOptions(pdev, &record->cover));
  SeqCombine(&r, doc_ReadBasePaper(pdev, &record->paper, nullptr, nullptr));
  return r;
}

int seq_SaveCoverPaper(GFXPDEV* pdev) {
  if (!pdev_IsValid(pdev)) return -1;
  PAPERREC paper;
  std::memcpy(&paper, &pdev->layout, sizeof paper);
  PDEV_FAX& fax = pdev->fax;
  fax.coverPaper = paper;
  const PGPAPERSIZE size = SeqPaperSize(paper);
  fax.coverPaperWidth = size.width;
  fax.coverPaperLength = size.length;
  fax.coverPaperKept = 1;
  return 0;
}

int seq_EmitFaxCover(GFXPDEV* pdev, const SEQ_COVERRECORD* record) {
  if (!SeqUsable(pdev)) return -1;
  if ((pdev->doc.state & kDocAborted) != 0) return -1;
  int r = -1;
  if (record != nullptr) {
    const PAGELAYOUT saved = pdev->layout;
    const uint32_t wasOpen = pdev->doc.state & kDocContentOpen;
    pdev->doc.state |= kDocContentOpen;
    r = SeqCoverPage(pdev, record);
    pdev->xResolution = pdev->yResolution = kSeqCoverResolution;
    pdev->layout = saved;
    pdev->doc.state = (pdev->doc.state & ~kDocContentOpen) | wasOpen;
  }
  if (r != 0 && (pdev->doc.state & kDocStarted) != 0) doc_AbortDocument(pdev);
  return r;
}

int seq_PlayFaxJobs(GFXPDEV* pdev) {
  if (!SeqUsable(pdev) || pdev->fax.faxDestinationCount <= 0) return -1;
  auto* record = static_cast<SEQ_COVERRECORD*>(GlobalAlloc(GPTR, sizeof(SEQ_COVERRECORD)));
  if (record == nullptr) return -1;
  const int cache = drw_EnableStateCache(pdev->drawState, 0);
  int all = 0;
  const auto count = static_cast<uint32_t>(pdev->fax.faxDestinationCount);
  // Once a destination fails, no later one is committed: the destinations
  // after a failed one would otherwise be faxed while it is not.
  for (uint32_t i = 0; i < count; ++i) SeqCombine(&all, SeqPlayDestination(pdev, i, record, all == 0));
  drw_EnableStateCache(pdev->drawState, cache);
  GlobalFree(record);
  return all;
}

// ---- the fax list file ------------------------------------------------------

bool seq_IsFaxListName(const std::string& name) { return SYSI_IsTempFileName(name, kSeqFaxListPrefix); }

int seq_DeleteFaxListFile(GFXPDEV* pdev) {
  if (!pdev_IsValid(pdev)) return -1;
  std::string path;
  const std::u16string named = pdev_GetSettingText(pdev, kSeqFaxListItem);
  if (named.empty() || !CP_Utf16ToUtf8(named, &path)) return 0;
  return SYSI_DeleteDriverTempFile(path, kSeqFaxListPrefix) == 1 ? 1 : 0;
}

// ---- watermark ------------------------------------------------------------------

int seq_PlayWatermarkJobs(GFXPDEV* pdev) {
  if (!SeqUsable(pdev)) return -1;
  const int32_t count = static_cast<int32_t>(pdev->escapePair[1]);
  if (pdev->outputFileName[0] == 0 || count <= 0) return 0;
  QLW_HANDLE_BLOCK* handle = wm_OpenSession(pdev);
  if (handle == nullptr) return -1;
  int r = wm_Prepare(pdev, handle);
  if (r == 0) r = wm_CopyJobs(handle, count, pdev->outputFileName, pdev);
  if (qlw_ReleaseHandle(handle) != kQlwOk) r = -1;
  return r;
}
