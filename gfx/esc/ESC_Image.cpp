// Private page images: the feature table, the checks of a placement record,
// the image record sent to the drawing translation, and escape 4210's
// transfer of an image in chunks.
#include "gfx/esc/ESC_Image.h"

#include <cstring>

#include "gfx/cmd/CMD_Context.h"
#include "gfx/ddi/DMA_Binding.h"
#include "gfx/drw/DRW_Clip.h"
#include "gfx/drw/DRW_State.h"
#include "gfx/esc/ESC_Document.h"
#include "gfx/esc/ESC_Later.h"
#include "gfx/esc/ESC_Private.h"
#include "gfx/imp/IMP_Impose.h"
#include "gfx/job/JOB_Settings.h"
#include "gfx/rec/REC_Emitters.h"
#include "platform/globalmem/GlobalMem.h"

const ESC_FEATURE kEscFeatures[kEscFeatureCount] = {
    {kEscFeatureGateway, VESC_PRIVINFO, kDevmodeVersionLow, 15, 65280, 65280},
    {kEscFeatureBitmap, VESC_PRIVBITMAP, kDevmodeVersionLow, 0, 0, 0},
    {kEscFeaturePageMode, VESC_PRIVPAGEMODE, kDevmodeVersionHigh, 31, 0, 0},
    {kEscFeatureLayout, VESC_PRIVLAYOUT, kDevmodeVersionLow, 799, 139, 0},
    {4357, 4213, kDevmodeVersionLow, 0, 0, 0},
    {4358, 4215, kDevmodeVersionLow, 0, 0, 0},
    {4359, 4215, kDevmodeVersionLow, 0, 0, 0},
};

namespace {

constexpr DDMID kImgIdNoIcm = 1333;
constexpr DDMID kImgIdPageModeOff = 5202;
constexpr uint32_t kImgLayoutFlagsWithout4103 = 0xC;
// Image record values.
constexpr uint8_t kImgNoMask = 1, kImgWithData = 2;
constexpr int32_t kImgSpaceJpeg = 5, kImgSpaceColour = 4, kImgSpaceIndexed = 11;
constexpr int32_t kImgMethodJpeg = 4, kImgMethodPng = 8;
constexpr int32_t kImgOrder = 1, kImgComponentBits = 8, kImgEntryBits = 8;
constexpr uint32_t kImgMaxPalette = 256;

// Whether the item of bytes at offset at lies wholly inside limit bytes.
bool Inside(uint64_t at, uint64_t bytes, uint64_t limit) { return at <= limit && bytes <= limit - at; }

bool QuarterTurn(uint16_t degrees) { return degrees == 0 || degrees == 90 || degrees == 180 || degrees == 270; }

// The matrix that takes the image into place: scale to the target size,
// then the turn, translated so that the image stays in its own quadrant.
void PlacementMatrix(const ESC_BITMAPITEM& item, uint16_t rotation, CMDIMAGE* image) {
  const bool scaled = item.targetWidth != 0 && item.targetHeight != 0;
  const float sx = scaled ? static_cast<float>(item.width) / item.targetWidth : 1.0f;
  const float sy = scaled ? static_cast<float>(item.height) / item.targetHeight : 1.0f;
  const auto w = static_cast<float>(item.width);
  const auto h = static_cast<float>(item.height);
  struct M {
    float a, b, c, d, tx, ty;
  } m{sx, 0, 0, sy, 0, 0};
  if (rotation == 90) m = {0, -sy, sx, 0, 0, h};
  if (rotation == 180) m = {-sx, 0, 0, -sy, w, h};
  if (rotation == 270) m = {0, sy, -sx, 0, w, 0};
  image->a = m.a;
  image->b = m.b;
  image->c = m.c;
  image->d = m.d;
  image->tx = m.tx;
  image->ty = m.ty;
}

// The clip: the target rectangle, else the sheet's printable area, in
// place of whatever clip the last drawing call left.  The library narrows
// the clip in force by a rectangle, so InitClip goes first: else an image
// would come out cut by an earlier path's clip.  The clip is set straight on
// the library, so the clip tracker no longer knows what is in force, even
// when a command fails.
int SetClip(GFXPDEV* pdev, const ESCPLACEMENT& p) {
  DRAWSTATE* ds = pdev->drawState;
  drw_ClipUndetermined(pdev);
  RECTL r{};
  if (p.hasRect) {
    r = RECTL{p.rect.x, p.rect.y, int32_t{p.rect.x} + p.rect.width, int32_t{p.rect.y} + p.rect.height};
  } else {
    IMPOSEPARAMS params{};
    if (imp_BuildParams(&pdev->layout, &params) != 0) return -1;
    // The box is y-up with its top as the fourth value: the height is
    // top - bottom + 1, whatever order a reader would expect.
    const float* box = params.sheetBox;
    r = RECTL{0, 0, rec_CutReal(box[2] - box[0] + 1.0f), rec_CutReal(box[3] - box[1] + 1.0f)};
  }
  if (drw_InitClip(ds) != 0) return -1;
  return drw_SetRectangleClip(ds, &r);
}

}  // namespace

int esc_FeatureAvailable(GFXPDEV* pdev, uint16_t feature, ESC_FEATURE* out) {
  const PRIVESC* p = pdev != nullptr ? pdev->privateEscapes : nullptr;
  if (p == nullptr) return -1;
  if (feature == kEscFeatureBitmap && pdev_GetSettingLong(pdev, kImgIdNoIcm) != 0) return -1;
  const ESC_FEATURE* entry = nullptr;
  for (const ESC_FEATURE& f : kEscFeatures)
    if (f.feature == feature) entry = &f;
  if (entry == nullptr) return -1;
  const uint32_t version = p->devmodeVersion;
  if (version < kDevmodeVersionLow || version > kDevmodeVersionHigh || version < entry->minimumVersion) return -1;
  if (feature == kEscFeaturePageMode &&
      (p->modelFlag == 0 || (pdev_GetSettingLong(pdev, kImgIdPageModeOff) & 0xFF) == 1 ||
       pdev->trailer.feature4355Off != 0))
    return -1;
  if (out != nullptr) {
    *out = *entry;
    if (feature == kEscFeatureLayout && p->value4103 == 0) out->flags &= ~kImgLayoutFlagsWithout4103;
  }
  return 0;
}

int esc_LocatePlacement(const uint8_t* record, size_t size, ESCPLACEMENT* out) {
  if (record == nullptr || out == nullptr) return -5;
  *out = ESCPLACEMENT{};
  ESC_TRANSFER& t = out->transfer;
  if (!esc_ReadTransfer(record, size, &t)) return -5;
  // Every item is held to the bytes that came with the call, and to the
  // record's own size when it gives a smaller one.
  uint64_t limit = size;
  if (t.recordSize != 0 && t.recordSize < limit) limit = t.recordSize;
  if (!Inside(t.bitmapItemAt, kEscBitmapItemBytes, limit)) return -5;
  esc_ReadBitmapItem(record + t.bitmapItemAt, kEscBitmapItemBytes, &out->item);
  const ESC_BITMAPITEM& item = out->item;
  if (!Inside(item.headerAt, kEscBitmapHeaderBytes, limit)) return -5;
  esc_ReadBitmapHeader(record + item.headerAt, kEscBitmapHeaderBytes, &out->header);
  const ESC_BITMAPHEADER& h = out->header;
  if (h.compression == kEscBiPng && h.bitCount == 8) {
    out->paletteEntries = h.clrUsed >= 1 && h.clrUsed < kImgMaxPalette ? h.clrUsed : kImgMaxPalette;
    const uint64_t tableAt = uint64_t{item.headerAt} + kEscBitmapHeaderBytes;
    if (!Inside(tableAt, uint64_t{out->paletteEntries} * kEscPaletteEntryBytes, limit)) return -5;
    out->palette = record + tableAt;
  }
  // A chunk too large to send used to be dropped as success; it is refused.
  if (t.chunkLength > kEscChunkLimit) return -5;
  if (!Inside(item.dataAt, t.chunkLength, limit)) return -5;
  out->data = record + item.dataAt;
  // A rectangle offset beyond the record names no rectangle; one that
  // starts inside must end inside.
  if (t.rectItemAt < limit) {
    if (!Inside(t.rectItemAt, kEscTargetRectBytes, limit)) return -5;
    esc_ReadTargetRect(record + t.rectItemAt, kEscTargetRectBytes, &out->rect);
    out->hasRect = true;
  }
  return 0;
}

int esc_CheckPlacement(const ESCPLACEMENT& p) {
  const ESC_BITMAPITEM& item = p.item;
  if (item.reserved[0] != 0 || item.reserved[1] != 0 || item.width != p.header.width ||
      item.height != p.header.height || !QuarterTurn(p.transfer.rotation))
    return -5;
  if (p.header.compression == kEscBiJpeg) return 0;
  if (p.header.compression == kEscBiPng && (p.header.bitCount == 24 || p.header.bitCount == 8)) return 0;
  return -1;
}

int esc_PlaceBitmap(GFXPDEV* pdev, const uint8_t* record, const uint8_t* item, size_t recordSize) {
  if (pdev == nullptr) return -1;
  ESCPLACEMENT p{};
  int r = esc_LocatePlacement(record, recordSize, &p);
  if (r == 0 && item != record + p.transfer.bitmapItemAt) r = -5;
  if (r == 0) r = esc_CheckPlacement(p);
  if (r != 0) return r;
  DRAWSTATE* ds = pdev->drawState;
  if (ds == nullptr) return -1;
  if (p.transfer.chunkOffset == 0) {
    if (SetClip(pdev, p) != 0) return -1;
    // The image's raster operation is the ROP3 byte in the upper half of
    // the ROP that the application gave (0xCC for SRCCOPY).
    if (drw_SetRopMode(ds, kDrwRopKindRop3, static_cast<int32_t>(p.item.rop >> 16)) != 0) return -1;
    CMDIMAGE image{};
    image.x = p.item.x;
    image.y = p.item.y;
    PlacementMatrix(p.item, p.transfer.rotation, &image);
    image.width = p.item.width;
    image.height = p.item.height;
    image.maskFlag = kImgNoMask;
    image.sourceFlag = kImgWithData;
    image.order = kImgOrder;
    image.imageDataDepth = kImgComponentBits;
    image.imageSize = p.transfer.totalSize;
    uint8_t* table = nullptr;
    if (p.header.compression == kEscBiJpeg) {
      image.colorSpace = kImgSpaceJpeg;
      image.compressionMethod = kImgMethodJpeg;
    } else {
      image.compressionMethod = kImgMethodPng;
      image.colorSpace = p.header.bitCount == 24 ? kImgSpaceColour : kImgSpaceIndexed;
      if (p.header.bitCount == 8) {
        // The printer takes three bytes an entry, in the entries' own order.
        table = static_cast<uint8_t*>(GlobalAlloc(GPTR, 3 * size_t{p.paletteEntries}));
        if (table == nullptr) return -1;
        for (uint32_t i = 0; i < p.paletteEntries; ++i) std::memcpy(table + 3 * i, p.palette + 4 * i, 3);
        image.colorDepth = kImgEntryBits;
        image.paletteEntries = static_cast<int32_t>(p.paletteEntries);
        image.paletteByteSize = 3 * p.paletteEntries;
        image.palette = table;
      }
    }
    const int drawn = drw_DrawImage(ds, &image);
    if (table != nullptr) GlobalFree(table);
    if (drawn != 0) return -1;
  }
  return drw_SendImageData(ds, p.data, p.transfer.chunkLength) == 0 ? 0 : -1;
}

int esc_FlushBeforeBitmap(GFXPDEV* pdev) { return drw_FlushPending(pdev, 1) == 0 ? 1 : -1; }

int32_t esc_Private4210(GFXPDEV* pdev, const ESCCALL& call) {
  PRIVESC* priv = pdev->privateEscapes;
  if (priv == nullptr || call.in == nullptr) return -1;
  // The whole record is checked before anything changes, so that a
  // malformed one neither opens the page nor disturbs a transfer under way.
  ESCPLACEMENT p{};
  if (esc_LocatePlacement(call.in, call.inSize, &p) != 0) return -5;
  if (p.item.rop != kEscSrcCopy) return 0;
  if (const int r = esc_CheckPlacement(p); r != 0) return r;
  if (doc_EnsurePage(pdev) != 0) return -1;

  const ESC_TRANSFER& t = p.transfer;
  const uint64_t expected = priv->currentTransfer == 0 ? t.totalSize : priv->expectedSize;
  const uint64_t received = priv->currentTransfer == 0 ? 0 : priv->receivedSize;
  if (priv->currentTransfer == 0) {
    if (t.chunkOffset != 0 || t.transferId != 0) return -4;
  } else if (t.transferId != priv->currentTransfer) {
    priv->currentTransfer = 0;
    priv->expectedSize = priv->receivedSize = 0;
    return -4;
  } else if (t.chunkOffset != received) {
    return -4;
  }
  if (received + t.chunkLength > expected) return -4;
  if (priv->currentTransfer == 0) {
    priv->lastTransfer = esc_NextTransferId(priv->lastTransfer);
    priv->currentTransfer = priv->lastTransfer;
    priv->expectedSize = t.totalSize;
  }
  const uint16_t id = priv->currentTransfer;
  priv->receivedSize = static_cast<uint32_t>(received + t.chunkLength);
  if (priv->receivedSize == priv->expectedSize) {
    priv->currentTransfer = 0;
    priv->expectedSize = priv->receivedSize = 0;
  }

  if (esc_FlushBeforeBitmap(pdev) != 1) return -1;
  if (const int r = esc_PlaceBitmap(pdev, call.in, call.in + t.bitmapItemAt, call.inSize); r != 0) return r;
  if ((pdev->doc.state & kEscDocPageReady) == kEscDocPageReady && pdev->doc.pageColor == 0) doc_MarkPageColour(pdev);
  std::memset(pdev->doc.colorCensus, 0, sizeof pdev->doc.colorCensus);
  return id;
}
