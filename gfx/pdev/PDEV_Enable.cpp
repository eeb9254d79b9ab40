// Making, resetting and destroying a device context and its drawing
// surface.
#include <cstring>

#include "gfx/ddi/DDI_Entry.h"
#include "gfx/ddi/DDI_Trace.h"
#include "gfx/ddi/DMA_Binding.h"
#include "gfx/esc/ESC_Document.h"
#include "gfx/fnt/FNT_Setup.h"
#include "gfx/job/JOB_Settings.h"
#include "gfx/lib/GFX_Lib.h"
#include "gfx/pdev/PDEV_Info.h"
#include "gfx/pdev/PDEV_Later.h"
#include "gfx/pdev/PDEV_Paper.h"
#include "gfx/pdev/PDEV_Units.h"
#include "gfx/pdev/PDEV_Init.h"
#include "gfx/rlb/RLB_Binding.h"
#include "gfx/tmp/TMP_Store.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/PDB_Blob.h"
#include "settings/sys/SYS_Misc.h"
#include "settings/trace/TRC_Trace.h"
#include "settings/value/DMA_Wrap.h"

namespace {

constexpr size_t kPdevHeapBytes = 8192;
constexpr int kLockModel = 0;
constexpr DDMID kEnableIdDriverExtra = 5, kEnableIdCopies = 12, kEnableIdScale = 11, kEnableIdResolution = 20, kEnableIdKeepDuplex = 1350;
constexpr uint16_t kShortDriverExtra = kDevmodeShortSize - kDevmodePublicSize;
constexpr uint16_t kTempKeySection = 30;
constexpr uint32_t kTraceEnable = 0x10000, kTraceReset = 0x20000;
constexpr int kFaxDeviceClass = 2;
// The text field at byte 693 of the device mode and its size.
constexpr size_t kResetTextAt = 693, kResetTextBytes = 49;
// What a mid-sheet reset takes from the new device mode.
constexpr DDMID kSheetItems[] = {7, 8, 9, 10, 19, 13};
constexpr DDMID kEnableIdDuplex = 16;

void ReleaseReferences() {
  sys_ReleaseResourceModule();
  dma_FreeLibrary();
}

// Copies one setting of the block from one device mode into another.
bool CopyItem(DDMID id, DRV_DEVMODE* to, DRV_DEVMODE* from, DRV_PRINTER_SETTINGS* settings) {
  uint16_t type = 0;
  uint32_t size = 0;
  uint64_t value = 0;
  if (dma_GetValueExBound(id, from, settings, &type, &size, &value) != DMA_OK) return false;
  return dma_SetValueExBound(id, to, settings, type, size, &value) == DMA_OK;
}

}  // namespace

int pdev_Init(GFXPDEV* pdev, const DRV_DEVMODE* devmode) {
  if (pdev == nullptr || devmode == nullptr) return -1;
  pdev_Sign(pdev);
  pdev->stateFlags = 0;
  pdev->settings = static_cast<DRV_PRINTER_SETTINGS*>(pdh_Alloc(pdev->heap, sizeof(DRV_PRINTER_SETTINGS)));
  if (pdev->settings == nullptr || dmd_GetPrinterSettings(pdev->printer, pdev->settings, pdev->model) != 1) return -1;
  std::memcpy(pdev->devmode.bytes, devmode->bytes, kDevmodeShortSize);
  if (pdev_ResolvePapers(pdev) != 0) return -1;
  pdev->copyCount = job_Setting(&pdev->devmode, pdev->settings, kEnableIdCopies);
  pdev->fontSubTable = usr_GetFontSubTable(pdev->printer);
  if (pdev->fontSubTable == nullptr) pdev->fontSubTable = ddd_BuildFontSubTable(pdev->model);
  if (pdev->fontSubTable == nullptr) return -1;
  pdev->logicalResolution = static_cast<int16_t>(job_Setting(&pdev->devmode, pdev->settings, kEnableIdResolution)) *
                            job_Setting(&pdev->devmode, pdev->settings, kEnableIdScale) / 100;
  pdev->cancelled = 0;
  pdev->fax.faxJob = ddd_GetDeviceClass(pdev->model) == kFaxDeviceClass ? 1 : 0;
  return 0;
}

void pdev_Free(GFXPDEV* pdev) {
  if (pdev == nullptr) return;
  PDEV_HEAP* heap = pdev->heap;
  if (pdev->fontSubTable != nullptr) GlobalFree(pdev->fontSubTable);
  pdev->fontSubTable = nullptr;
  if (pdev->settings != nullptr) pdh_Free(heap, pdev->settings);
  pdev->settings = nullptr;
  pdev_FreePaper(&pdev->requested);
  pdev_FreePaper(&pdev->output);
  if (pdev->model != nullptr) {
    sys_EnterLock(kLockModel);
    ddd_ClosePrinterModel(pdev->model);
    sys_LeaveLock(kLockModel);
  }
  pdev->model = nullptr;
  pdev->mainDataFile = nullptr;
  pdev->linkedDataFile = nullptr;
  esc_FreeRecords(pdev);
  pdh_Destroy(heap);
}

bool pdev_CheckDevmodeExt(const DEVMODEW* devmode) {
  return esc_HasDevmodeTrailer(reinterpret_cast<const uint8_t*>(devmode));
}

DHPDEV ddi_EnablePDEV(DEVMODEW* devmode, char16_t*, ULONG patterns, HSURF* patternHandles, ULONG capsSize,
                      ULONG* caps, ULONG devInfoSize, DEVINFO* devInfo, HDEV device, char16_t*, HANDLE printer) {
  if (caps == nullptr || devInfo == nullptr || device == nullptr || printer == 0) return nullptr;
  PDEV_HEAP* heap = pdh_Create(kPdevHeapBytes);
  auto* pdev = static_cast<GFXPDEV*>(pdh_Alloc(heap, sizeof(GFXPDEV)));
  if (pdev == nullptr) {
    pdh_Destroy(heap);
    return nullptr;
  }
  pdev->printer = printer;
  pdev->heap = heap;
  pdev->engineDevice = device;
  if (!dma_LoadLibrary(sys_GetModuleHandle())) {
    dma_FreeLibrary();
    pdh_Destroy(heap);
    return nullptr;
  }
  sys_LoadResourceModule();
  if (!pdev_CheckDevmodeExt(devmode)) {
    // Only the interface's document events make the driver's mode of an
    // application's one; an application's own mode never has the trailer.
    ddi_TracePrint("device context: the device mode has no trailer of the interface (dmSize plus dmDriverExtra "
                   "5576, marker 24); the interface's DOCUMENTEVENT_CREATEDCPRE makes it");
    SetLastError(ERROR_INVALID_PARAMETER);
    ReleaseReferences();
    pdh_Destroy(heap);
    return nullptr;
  }
  auto* local = static_cast<DRV_DEVMODE*>(pdh_Alloc(heap, sizeof(DRV_DEVMODE)));
  if (local == nullptr) {
    ReleaseReferences();
    pdh_Destroy(heap);
    return nullptr;
  }
  std::memcpy(local->bytes, devmode, kDevmodeFullSize);
  esc_ReadDevmodeTrailer(reinterpret_cast<const uint8_t*>(devmode), kEscDevmodeExtBytes, &pdev->trailer);
  job_WriteSetting(local, nullptr, kEnableIdDriverExtra, kShortDriverExtra);

  sys_EnterLock(kLockModel);
  pdev->model = ddd_OpenPrinterModel(printer);
  sys_LeaveLock(kLockModel);
  bool ok = pdev->model != nullptr;
  if (ok) {
    pdev->mainDataFile = pdev->model->mainDataFile;
    pdev->linkedDataFile = pdev->model->linkedDataFile;
  }
  // A model without usable font records still prints: its device
  // context offers no device fonts.
  if (ok) fnt_SetupPdevFonts(pdev);
  ok = ok && pdev_Init(pdev, local) == 0;
  ok = ok && pdev_FillGdiInfo(pdev, &pdev->output, capsSize, caps) == 0 &&
       pdev_FillDevInfo(pdev, devInfoSize, devInfo) == 0;
  if (!ok) {
    if (pdev->palette != nullptr) EngDeletePalette(pdev->palette);
    pdh_Free(heap, local);
    pdev_Free(pdev);
    ReleaseReferences();
    return nullptr;
  }
  if (patternHandles != nullptr)
    for (ULONG i = 0; i < patterns; ++i) patternHandles[i] = nullptr;
  char16_t* keyPath = nullptr;
  if (ddd_GetSectionString(pdev->mainDataFile, kTempKeySection, 0, &keyPath) == DDD_OK) tmp_SetRegistryKey(keyPath);
  if (keyPath != nullptr) GlobalFree(keyPath);
  trc_DumpDevmode(kTraceEnable, u"<INPUT  DEVMODE>", local, pdev->settings);
  trc_DumpDevmode(kTraceEnable, u"<OUTPUT DEVMODE>", &pdev->devmode, pdev->settings);
  pdh_Free(heap, local);
  // From the first device context on, the exports write to the trace log
  // (which writes only when its switch file turns it on), unless a sink of
  // the caller's own is installed.
  const DDI_TraceSink* installed = ddi_SetTraceSink(ddi_TraceLogSink());
  if (installed != nullptr) ddi_SetTraceSink(installed);
  return pdev;
}

namespace {

// The raster library a document still holds is released and the document
// state reset, whether the surface or the whole device context goes.
void EndBoundDocument(GFXPDEV* p) {
  if (p->command != nullptr) rlb_Unload(p->command);
  doc_ResetState(p);
}

}  // namespace

void ddi_CompletePDEV(DHPDEV pdev, HDEV device) {
  auto* p = static_cast<GFXPDEV*>(pdev);
  if (!pdev_IsValid(p)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return;
  }
  p->engineDevice = device;
}

void ddi_DisablePDEV(DHPDEV pdev) {
  auto* p = static_cast<GFXPDEV*>(pdev);
  if (!pdev_IsValid(p)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return;
  }
  EndBoundDocument(p);
  if (p->palette != nullptr) EngDeletePalette(p->palette);
  p->palette = nullptr;
  pdev_Free(p);
  ReleaseReferences();
}

HSURF ddi_EnableSurface(DHPDEV pdev) {
  auto* p = static_cast<GFXPDEV*>(pdev);
  if (!pdev_IsValid(p)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const int32_t res = pdev_DeviceResolution(p);
  const SIZEL size{len_ToPixels(static_cast<uint32_t>(p->requested.right - p->requested.left), res),
                   len_ToPixels(static_cast<uint32_t>(p->requested.bottom - p->requested.top), res)};
  HSURF surface = EngCreateDeviceSurface(static_cast<DHSURF>(p), size, BMF_24BPP);
  if (surface == nullptr) return nullptr;
  if (!EngAssociateSurface(surface, p->engineDevice, kSurfaceHooks)) {
    EngDeleteSurface(surface);
    return nullptr;
  }
  p->surface = surface;
  return surface;
}

void ddi_DisableSurface(DHPDEV pdev) {
  auto* p = static_cast<GFXPDEV*>(pdev);
  if (!pdev_IsValid(p)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return;
  }
  EndBoundDocument(p);
  if (p->surface != nullptr) EngDeleteSurface(p->surface);
  p->surface = nullptr;
}

namespace {

template <typename T>
void MovePointer(T*& to, T*& from) {
  to = from;
  from = nullptr;
}

// The document and its per-document objects go to the new PDEV; the old
// one keeps none of them, so that its destruction frees nothing of theirs.
void MoveDocument(GFXPDEV* from, GFXPDEV* to) {
  // The new PDEV's own escape records give way to the document's.
  esc_FreeRecords(to);
  to->job = from->job;
  std::memcpy(to->documentName, from->documentName, sizeof to->documentName);
  std::memcpy(to->outputFileName, from->outputFileName, sizeof to->outputFileName);
  MovePointer(to->jobInfo, from->jobInfo);
  to->doc = from->doc;
  // The sheet a continued document is on, and the layout its pages are
  // placed by, go on with it.
  to->seq = from->seq;
  to->layout = from->layout;
  to->life = from->life;
  MovePointer(to->command, from->command);
  to->fax = from->fax;
  from->fax.destinations = nullptr;
  to->trailer = from->trailer;
  MovePointer(to->privateEscapes, from->privateEscapes);
  to->blobASize = from->blobASize;
  to->blobBSize = from->blobBSize;
  to->blobCSize = from->blobCSize;
  MovePointer(to->blobA, from->blobA);
  MovePointer(to->blobB, from->blobB);
  MovePointer(to->blobC, from->blobC);
  from->blobASize = from->blobBSize = from->blobCSize = 0;
  MovePointer(to->pageStore, from->pageStore);
  MovePointer(to->tempFiles, from->tempFiles);
  MovePointer(to->imageLists, from->imageLists);
  MovePointer(to->colorState, from->colorState);
  MovePointer(to->greyCell, from->greyCell);
  MovePointer(to->markTable, from->markTable);
  MovePointer(to->overlay, from->overlay);
  MovePointer(to->drawState, from->drawState);
  MovePointer(to->watermarkJob, from->watermarkJob);
  MovePointer(to->jobIdentity, from->jobIdentity);
  to->spoolJobId = from->spoolJobId;
}

}  // namespace

BOOL ddi_ResetPDEV(DHPDEV oldPdev, DHPDEV newPdev) {
  auto* from = static_cast<GFXPDEV*>(oldPdev);
  auto* to = static_cast<GFXPDEV*>(newPdev);
  if (!pdev_IsValid(from) || !pdev_IsValid(to) ||
      ((from->stateFlags & kPdevDocumentOpen) != 0 && from->drawState == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  BOOL result = 1;
  if ((from->stateFlags & kPdevDocumentOpen) != 0 || from->cancelled != 0) {
    MoveDocument(from, to);
    if ((to->doc.state & kDocSheetOpen) == kDocSheetOpen) {
      // The sheet keeps its settings; only what may change between pages
      // of one sheet comes from the new device mode.
      DRV_DEVMODE merged = from->devmode;
      for (DDMID id : kSheetItems) CopyItem(id, &merged, &to->devmode, to->settings);
      if (job_Setting(&from->devmode, from->settings, kEnableIdKeepDuplex) != 0)
        CopyItem(kEnableIdDuplex, &merged, &to->devmode, to->settings);
      to->devmode = merged;
      if (to->job.customPaper == 0) {
        pdev_FreePaper(&to->output);
        to->output = from->output;
        from->output.record = nullptr;
      }
    } else {
      if (dmd_CopyPrivatePartB(&to->devmode, &from->devmode) != 0) result = 0;
      if (ddd_GetDeviceClass(to->model) == kFaxDeviceClass && job_CopyFaxSettings(&to->devmode, &from->devmode) != 0)
        result = 0;
    }
    to->stateFlags |= kPdevContinued | (from->stateFlags & (kPdevDocumentOpen | kPdevCarriedFlag));
    if (doc_NoteReset(from, to) != 0) result = 0;
    to->cancelled = from->cancelled;
  }
  to->savedPageDevmode = from->savedPageDevmode;
  // The text is copied within its field, terminated there whatever the old one held.
  const BYTE* text = from->devmode.bytes + kResetTextAt;
  size_t n = 0;
  while (n + 1 < kResetTextBytes && text[n] != 0) ++n;
  std::memset(to->devmode.bytes + kResetTextAt, 0, kResetTextBytes);
  std::memcpy(to->devmode.bytes + kResetTextAt, text, n);
  trc_DumpDevmode(kTraceReset, u"<OLD DEVMODE>", &from->devmode, from->settings);
  trc_DumpDevmode(kTraceReset, u"<NEW DEVMODE>", &to->devmode, to->settings);
  return result;
}
