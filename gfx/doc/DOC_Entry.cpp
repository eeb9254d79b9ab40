// The engine's document calls: StartDoc binds the raster library without
// opening a job, StartPage only marks the page (drawing or SendPage opens
// it), SendPage completes it, EndDoc ends the document and always unbinds
// the library.
#include "gfx/doc/DOC_Document.h"
#include "gfx/drw/DRW_Clip.h"
#include "gfx/cmx/CMX_Later.h"
#include "gfx/rlb/RLB_Binding.h"
#include "platform/lasterror/LastError.h"
#include "settings/trace/TRC_Trace.h"

namespace {

constexpr uint32_t kTraceStartDoc = 0x80000;
constexpr uint32_t kTraceStartPage = 0x100000;

GFXPDEV* PdevOf(SURFOBJ* surface) {
  auto* pdev = surface != nullptr ? static_cast<GFXPDEV*>(surface->dhpdev) : nullptr;
  return pdev_IsValid(pdev) ? pdev : nullptr;
}


}  // namespace

BOOL ddi_StartDoc(SURFOBJ* surface, char16_t* documentName, DWORD jobId) {
  GFXPDEV* pdev = PdevOf(surface);
  if (pdev != nullptr) trc_DumpDevmode(kTraceStartDoc, u"<INPUT  DEVMODE>", &pdev->devmode, pdev->settings);
  if (pdev == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  pdev->stateFlags |= kPdevDocumentOpen;
  if ((pdev->stateFlags & kPdevContinued) != 0) return 1;
  doc_DropUnendedDocument(pdev);
  // The steps all run; the application is told the reason of the first
  // that failed, which the later ones' calls must not overwrite.
  int r = 0;
  uint32_t reason = ERROR_SUCCESS;
  SetLastError(ERROR_SUCCESS);
  const auto step = [&](int result) {
    if (result == 0) return;
    if (r == 0) reason = GetLastError();
    r = -1;
  };
  step(doc_StartDocCore(pdev, pdev->printer));
  step(doc_StartDocument(pdev, documentName, nullptr));
  step(doc_SetJobId(pdev, jobId));
  pdev->stateFlags &= ~(kPdevCarriedFlag | kPdevPageOpen);
  step(rlb_Setup(pdev));
  if (r != 0) {
    pdev->stateFlags |= kPdevDocumentError;
    pdev->life.failed = 1;
    if (reason != ERROR_SUCCESS) SetLastError(reason);
    return 0;
  }
  return 1;
}

BOOL ddi_StartPage(SURFOBJ* surface) {
  GFXPDEV* pdev = PdevOf(surface);
  if (pdev != nullptr) trc_DumpDevmode(kTraceStartPage, u"<INPUT  DEVMODE>", &pdev->devmode, pdev->settings);
  if (pdev == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if ((pdev->stateFlags & kPdevDocumentError) != 0) return 0;
  if ((pdev->stateFlags & kPdevPageOpen) != 0) return 1;
  if ((pdev->doc.state & kDocSheetOpen) != kDocSheetOpen) pdev->stateFlags |= kPdevCarriedFlag;
  drw_ResetPageState(pdev);
  pdev->stateFlags |= kPdevPageOpen;
  pdev->stateFlags &= ~kPdevContinued;
  return 1;
}

BOOL ddi_SendPage(SURFOBJ* surface) {
  GFXPDEV* pdev = PdevOf(surface);
  if (pdev == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const bool aborted = (pdev->doc.state & kDocAborted) != 0;
  const bool flushed = aborted || drw_FlushPending(pdev, 1) == 0;
  const int sent = doc_SendPage(pdev);
  pdev->stateFlags &= ~kPdevPageOpen;
  return flushed && sent == 0 ? 1 : 0;
}

BOOL ddi_EndDoc(SURFOBJ* surface, FLONG flags) {
  GFXPDEV* pdev = PdevOf(surface);
  if (pdev == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (flags == kEdAbortDoc) {
    // The library stays bound until the surface or the PDEV goes.
    doc_AbortDocument(pdev);
    pdev->stateFlags &= ~(kPdevDocumentOpen | kPdevCarriedFlag | kPdevContinued);
    return 1;
  }
  bool failed = pdev->life.failed != 0;
  if ((pdev->stateFlags & kPdevCarriedFlag) != 0 && doc_EndDocument(pdev) != 0) failed = true;
  const bool aborted = (pdev->doc.state & kDocAborted) != 0;
  // The library is let go at the end of every document, also one that
  // never started a page, so that no document leaves it bound.
  if (pdev->command != nullptr) rlb_Unload(pdev->command);
  doc_ResetState(pdev);
  pdev->stateFlags &= ~(kPdevDocumentOpen | kPdevCarriedFlag | kPdevContinued);
  // A document that failed without being aborted tells the application so;
  // an aborted one was already told at the page that failed.
  if (failed && !aborted) {
    SetLastError(ERROR_WRITE_FAULT);
    return 0;
  }
  return 1;
}
