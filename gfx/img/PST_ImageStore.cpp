// The image store of a document and the compression of its images.
#include "gfx/img/PST_ImageStore.h"

#include "gfx/imc/IMC_Compress.h"
#include "gfx/img/DRW_BandList.h"
#include "gfx/pdev/PDEV_Record.h"
#include "platform/globalmem/GlobalMem.h"

int pst_Create(PSTIMAGESTORE** store, const RSM_Module* resources) {
  if (store == nullptr) return -1;
  *store = nullptr;
  auto* s = static_cast<PSTIMAGESTORE*>(GlobalAlloc(GPTR, sizeof(PSTIMAGESTORE)));
  if (s == nullptr) return -2;
  if (tmp_InitStore(&s->scratch, 0, resources) != 0) {
    GlobalFree(s);
    return -1;
  }
  // Images go out uncoded unless something asks the store for a coder.
  s->mode = kImcMethodNone;
  if (drw_NewBandList(&s->bands) != 0) {
    GlobalFree(s);
    return -2;
  }
  *store = s;
  return 0;
}

int pst_Destroy(PSTIMAGESTORE** store) {
  if (store == nullptr) return -1;
  PSTIMAGESTORE* s = *store;
  if (s == nullptr) return 0;
  // A store whose write was cancelled still holds its file.
  if (s->scratch.file != kCmdNoFile) tmp_DeleteStore(&s->scratch);
  drw_FreeBandList(&s->bands);
  GlobalFree(s);
  *store = nullptr;
  return 0;
}

PSTIMAGESTORE* pst_ImageStore(GFXPDEV* pdev) {
  return pdev_IsValid(pdev) ? static_cast<PSTIMAGESTORE*>(pdev->pageStore) : nullptr;
}

IMGBANDLIST* pst_BandList(GFXPDEV* pdev) {
  PSTIMAGESTORE* s = pst_ImageStore(pdev);
  return s != nullptr ? s->bands : nullptr;
}

uint16_t pst_CompressImage(PSTIMAGESTORE* store, CMDIMAGE* image, uint8_t* data, int16_t ropKind, int32_t ropCode) {
  if (store == nullptr || image == nullptr || data == nullptr || image->sourceFlag != 2) return kImcResultUncoded;
  uint8_t method = kImcMethodNone;
  uint8_t format = static_cast<uint8_t>(image->colorSpace);
  uint32_t size = image->imageSize;
  IMCREQUEST r{};
  // Images that carry a mask before their data are never coded.
  r.kind = image->maskFlag;
  r.depth = static_cast<uint8_t>(image->colorSpace == kImcFormatRgb ? 24 : image->imageDataDepth);
  r.width = image->width;
  r.rows = image->height;
  r.method = &method;
  r.mode = store->mode;
  r.format = &format;
  r.size = &size;
  r.store = &store->scratch;
  r.ropKind = static_cast<uint8_t>(ropKind);
  r.ropCode = static_cast<uint32_t>(ropCode);
  r.palette = image->palette;
  r.paletteDepth = static_cast<int16_t>(image->colorDepth);
  r.paletteEntries = static_cast<int16_t>(image->paletteEntries);
  r.paletteBytes = static_cast<uint16_t>(image->paletteByteSize);
  r.writer = nullptr;  // this driver carries no image writer
  const uint16_t result = imc_CompressImage(&r, data);
  if (result == kImcResultFailed) return result;
  // An uncoded band may still have changed form (a grey palette mapped
  // into its data for JPEG stays mapped).
  image->compressionMethod = method;
  image->colorSpace = format;
  image->imageSize = size;
  return result;
}
