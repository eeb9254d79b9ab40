// The engine's block transfers as fills, images and image masks.
#include "gfx/img/DRW_Blt.h"

#include <algorithm>
#include <limits>

#include "gfx/cmx/CMX_Analysis.h"
#include "gfx/cmx/CMX_Convert.h"
#include "gfx/cmx/CMX_Later.h"
#include "gfx/drw/DRW_Brush.h"
#include "gfx/drw/DRW_Clip.h"
#include "gfx/drw/DRW_Later.h"
#include "gfx/drw/DRW_State.h"
#include "gfx/imc/IMC_Compress.h"
#include "gfx/img/DRW_BandList.h"
#include "gfx/img/DRW_Deferred.h"
#include "gfx/img/PST_ImageStore.h"
#include "gfx/pdev/PDEV_Record.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"

namespace {

constexpr BOOL kBltFalse = 0;
constexpr BOOL kBltTrue = 1;
// The colour matching's run identifier of bitmap transfers.
constexpr uint16_t kBltRunId = 3;
// cmx_DeferState while image bands are deferred.
constexpr int kBltDeferring = 4;
constexpr int32_t kBltSourceCopy = 0xCC;
constexpr int32_t kBltMaskBlackBrush = 0xB8;  // the brush where the source is black
constexpr int32_t kBltMaskWhiteBrush = 0xE2;  // the brush where the source is white
// Image sides are 16-bit in the image commands.
constexpr int64_t kBltMaxSide = 0xFFFF;
constexpr uint32_t kBltWhite = 0xFFFFFF;
constexpr uint32_t kBltNoSolid = 0xFFFFFFFFu;

// A mirrored transfer comes with its sides swapped: {10, 0, 2, 5} becomes {2, 0, 10, 5}. The clip
// comparisons and the cutting of fills rely on left <= right and top <= bottom.
RECTL BltNormalised(const RECTL& r) {
  return RECTL{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
               std::max(r.top, r.bottom)};
}

// A global-memory block given back on every way out unless released.
struct BltBlock {
  uint8_t* p = nullptr;
  BltBlock() = default;
  explicit BltBlock(uint8_t* block) : p(block) {}
  BltBlock(const BltBlock&) = delete;
  BltBlock& operator=(const BltBlock&) = delete;
  ~BltBlock() { GlobalFree(p); }
  uint8_t* release() {
    uint8_t* q = p;
    p = nullptr;
    return q;
  }
};

void BltColourBytes(uint32_t colour, uint8_t* out) {
  out[0] = static_cast<uint8_t>(colour);
  out[1] = static_cast<uint8_t>(colour >> 8);
  out[2] = static_cast<uint8_t>(colour >> 16);
}

// Position and matrix of an image or mask-image record, whose first
// fields are the same.
template <typename Record>
void BltPlace(Record* r, const DRWTRANSFER* x) {
  float m[6];
  drw_ImageMatrix(x, m);
  // The corner is that of the rectangle as given, not the normalised one, so that it belongs with
  // the matrix, whose signs also come from the given sides.
  r->x = static_cast<float>(x->given.left);
  r->y = static_cast<float>(x->given.top);
  r->a = m[0];
  r->b = m[1];
  r->c = m[2];
  r->d = m[3];
  r->tx = m[4];
  r->ty = m[5];
}

uint8_t BltColourType(int converted) { return converted == kCmxGrey ? kDrwColourGrey : kDrwColourRgb; }

// Raster operations that differ by mask and need the destination.
BOOL BltToEngine(GFXPDEV* pdev, const DRW_BLTARGS* a) {
  // The engine draws at once, while queued bands would only appear later; they are sent first to
  // keep the drawing order.
  if (drw_FlushPending(pdev, 1) != 0) return kBltFalse;
  if (a->kind == kBltStretchRop)
    return EngStretchBltROP(a->target, a->source, a->mask, a->clip, a->xlate, a->adjust, a->halftoneOrigin,
                            a->targetRect, a->sourceRect, a->maskPoint, a->mode, a->brush, a->rop4);
  POINTL corner{};
  POINTL* sourcePoint = a->sourcePoint;
  // EngBitBlt takes a point and no source rectangle, so a call that brings only the rectangle gets
  // its upper left corner. corner is declared outside this block because the engine receives its
  // address.
  if (sourcePoint == nullptr && a->sourceRect != nullptr) {
    const RECTL s = BltNormalised(*a->sourceRect);
    corner = POINTL{s.left, s.top};
    sourcePoint = &corner;
  }
  return EngBitBlt(a->target, a->source, a->mask, a->clip, a->xlate, a->targetRect, sourcePoint, a->maskPoint,
                   a->brush, a->brushOrigin, a->rop4);
}

// Black, white, brush and inversion fills of the destination rectangle.
BOOL BltFill(GFXPDEV* pdev, const DRW_BLTARGS* a, RECTL target, const DRWBLTROP& t) {
  if (drw_FlushPending(pdev, 1) != 0) return kBltFalse;
  // A rectangular clip that cuts the fill is applied by shrinking the rectangle further down, and
  // no clip goes out. In the other cases the clip is sent; drw_EmitClipOnly answers 0 for failure,
  // the reverse of the setters below.
  const bool cut = drw_FillCutsClip(a, &target);
  if (!cut && drw_EmitClipOnly(pdev, a->clip, &target) == 0) return kBltFalse;
  DRAWSTATE* s = pdev->drawState;
  if (t.treatment == kDrwBltSolidFill) {
    uint8_t colour[3];
    BltColourBytes(t.fillColour, colour);
    uint8_t converted[3] = {};
    // The fill colour passes the image conversion as an image of 1 x 1 pixel, and the answer says
    // whether converted holds grey or RGB.
    const int r = cmx_ConvertImage(pdev->colorState, static_cast<uint32_t*>(pdev->greyCell), pdev, &pdev->devmode,
                                   colour, converted, 1, 1, 0, kCmxGroupGraphics, 1);
    if (r != kCmxColour && r != kCmxGrey) return kBltFalse;
    if (drw_SetSolidColor(s, kDrwTargetFill, BltColourType(r), converted) != 0 ||
        drw_SetFillMode(s, kDrwFillAlternate) != 0 || drw_SetRopMode(s, t.ropKind, t.ropCode) != 0)
      return kBltFalse;
  } else if (t.treatment == kDrwBltInvert) {
    if (drw_SetRopMode(s, t.ropKind, t.ropCode) != 0 || drw_SetFillMode(s, kDrwFillAlternate) != 0) return kBltFalse;
  } else {
    const POINTL origin = a->brushOrigin != nullptr ? *a->brushOrigin : POINTL{0, 0};
    const ROP4 rop = a->rop4;
    if (!drw_RealizeBrushPattern(pdev, kDrwTargetFill, &origin, a->brush, &rop) ||
        drw_SetFillMode(s, kDrwFillAlternate) != 0)
      return kBltFalse;
  }
  // Target (0, 0, 100, 50) in clip (10, 10, 60, 200) leaves (10, 10, 60, 50).
  if (cut) {
    const RECTL& c = a->clip->rclBounds;
    target = RECTL{std::max(target.left, c.left), std::max(target.top, c.top), std::min(target.right, c.right),
                   std::min(target.bottom, c.bottom)};
    // Wholly outside the clip: nothing of the fill shows.
    if (target.left >= target.right || target.top >= target.bottom) return kBltTrue;
  }
  if (drw_SetDrawMode(s, kDrwDrawFill) != 0 || drw_DrawRectangle(s, &target) != 0) return kBltFalse;
  return kBltTrue;
}

// Every raster operation that takes the source.
BOOL BltTransfer(GFXPDEV* pdev, const DRW_BLTARGS* a, const RECTL& target, const DRWBLTROP& t) {
  if (a->source == nullptr) return kBltFalse;
  DRWTRANSFER x{};
  // given keeps the caller's order of sides, from which position and matrix are taken; target is
  // normalised and serves the clip and the band's bounds.
  x.given = *a->targetRect;
  x.target = target;
  RECTL source;
  // The stretching kinds take the source extent from sourceRect. The others start at sourcePoint
  // and, without a rectangle, use the target's size, which gives one source pixel per destination
  // unit.
  if (a->kind == kBltStretch || a->kind == kBltStretchRop) {
    if (a->sourceRect == nullptr) return kBltFalse;
    source = BltNormalised(*a->sourceRect);
    x.sourcePoint = POINTL{source.left, source.top};
  } else {
    if (a->sourcePoint == nullptr) return kBltFalse;
    source = a->sourceRect != nullptr ? BltNormalised(*a->sourceRect) : target;
    x.sourcePoint = *a->sourcePoint;
  }
  x.sourceWidth = int64_t{source.right} - source.left;
  x.sourceHeight = int64_t{source.bottom} - source.top;
  // A ROP4 whose two halves agree does not look at the mask.
  const uint32_t fore = a->rop4 & 0xFF, back = (a->rop4 >> 8) & 0xFF;
  // 0xCCCC has equal halves and drops the mask; 0xAACC keeps it.
  x.mask = fore == back ? nullptr : a->mask;
  x.maskPoint = a->maskPoint != nullptr ? *a->maskPoint : POINTL{0, 0};
  x.ropKind = t.ropKind;
  x.ropCode = t.ropCode;
  const auto extent = [](int64_t v) {
    return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, std::numeric_limits<uint32_t>::max()));
  };
  const int depth = static_cast<int>(GDI_BitsPerPixel(a->source->iBitmapFormat));
  if (cmx_ConvertBrush(pdev->colorState, pst_BandList(pdev), &pdev->devmode, pdev, a->source->pvBits,
                       extent(x.sourceWidth), extent(x.sourceHeight), depth, x.ropKind, x.ropCode, kBltRunId) != 0)
    return kBltFalse;
  return drw_BltSource(pdev, a, &x);
}

}  // namespace

BOOL drw_Blt(const DRW_BLTARGS* a) {
  if (a == nullptr || a->target == nullptr || a->targetRect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return kBltFalse;
  }
  auto* pdev = static_cast<GFXPDEV*>(a->target->dhpdev);
  if (!pdev_IsValid(pdev)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return kBltFalse;
  }
  if ((pdev->stateFlags & kPdevDocumentError) != 0) return kBltFalse;
  // A document in error refuses the call, while suppressed drawing reports success, so the caller
  // goes on as if the output had been made. Both are settled before doc_EnsurePage is reached.
  if (doc_DrawingSuppressed(pdev) != 0) return kBltTrue;
  if (doc_EnsurePage(pdev) != 0 || pdev->drawState == nullptr) return kBltFalse;
  const RECTL target = BltNormalised(*a->targetRect);
  const DRWBLTROP t = drw_ClassifyBltRop(a->rop4, a->mask != nullptr, a->maskPoint != nullptr, a->brush != nullptr);
  switch (t.treatment) {
    case kDrwBltEngine: return BltToEngine(pdev, a);
    // Nothing is drawn, but the classification may still ask for the queued bands to go out, and
    // then a failed flush fails the call.
    case kDrwBltNothing: return t.flushFirst == 0 || drw_FlushPending(pdev, 1) == 0 ? kBltTrue : kBltFalse;
    case kDrwBltSolidFill:
    case kDrwBltBrushFill:
    case kDrwBltInvert: return BltFill(pdev, a, target, t);
    default: return BltTransfer(pdev, a, target, t);
  }
}

bool drw_FillCutsClip(const DRW_BLTARGS* a, const RECTL* target) {
  if (a == nullptr || target == nullptr || a->clip == nullptr || a->clip->iDComplexity != DC_RECT) return false;
  if ((a->kind == kBltStretch || a->kind == kBltStretchRop) && a->sourceRect != nullptr) {
    const RECTL s = BltNormalised(*a->sourceRect);
    // A stretch that scales is left to the emitted clip; only an unscaled one may be cut.
    if (int64_t{s.right} - s.left != int64_t{target->right} - target->left ||
        int64_t{s.bottom} - s.top != int64_t{target->bottom} - target->top)
      return false;
  }
  const RECTL& c = a->clip->rclBounds;
  // The comparisons are strict, so a target that just touches the clip's edges is not cut: (0, 0,
  // 10, 10) in a clip of the same size gives false.
  return target->left < c.left || target->top < c.top || target->right > c.right || target->bottom > c.bottom;
}

bool drw_MonoSourceTest(const DRWSOURCE* source, const BRUSHOBJ* brush, int16_t ropKind, int32_t ropCode) {
  // The source can serve as a mask only for the two operations that paint a brush through black or
  // white, and only if that brush is one plain colour, since a mask image is painted in the
  // current fill colour. The source itself is tested last, after these simple conditions.
  if (source == nullptr || ropKind != kDrwRopKindRop3 || (ropCode != kBltMaskBlackBrush && ropCode != kBltMaskWhiteBrush) ||
      brush == nullptr || brush->iSolidColor == kBltNoSolid)
    return false;
  return drw_SourceIsBlackWhite(source);
}

void drw_ImageMatrix(const DRWTRANSFER* x, float matrix[6]) {
  const float width = static_cast<float>(int64_t{x->given.right} - x->given.left);
  const float height = static_cast<float>(int64_t{x->given.bottom} - x->given.top);
  // Source pixels per destination unit: 100 pixels across 200 units give 0.5. With left 200 and
  // right 0 the width is -200 and the value -0.5, which mirrors the image. Equal sides would
  // divide by zero; drw_BltSource returns before that when the target has no area.
  matrix[0] = static_cast<float>(x->sourceWidth) / width;
  matrix[1] = 0;
  matrix[2] = 0;
  matrix[3] = static_cast<float>(x->sourceHeight) / height;
  matrix[4] = 0;
  matrix[5] = 0;
}

BOOL drw_BltSource(GFXPDEV* pdev, const DRW_BLTARGS* a, const DRWTRANSFER* x) {
  SURFOBJ* source = a->source;
  if (source == nullptr || source->pvScan0 == nullptr || GDI_BitsPerPixel(source->iBitmapFormat) == 0)
    return kBltFalse;
  if (a->xlate == nullptr && source->iBitmapFormat != BMF_24BPP) return kBltFalse;
  int64_t sx = x->sourcePoint.x, sy = x->sourcePoint.y, w = x->sourceWidth, h = x->sourceHeight;
  // A start left of the bitmap loses the columns that do not exist: start -10 and width 50 become
  // 0 and 40, then the bitmap's own width caps the rest. Rows are treated alike, and 64-bit values
  // keep the sums from overflowing.
  if (sx < 0) {
    w += sx;
    sx = 0;
  }
  if (sy < 0) {
    h += sy;
    sy = 0;
  }
  w = std::min<int64_t>(w, int64_t{source->sizlBitmap.cx} - sx);
  h = std::min<int64_t>(h, int64_t{source->sizlBitmap.cy} - sy);
  // No pixel of the source is left, or the destination has no area:
  // nothing shows, and an image of no size would be refused downstream.
  if (w <= 0 || h <= 0 || x->target.left == x->target.right || x->target.top == x->target.bottom) return kBltTrue;
  if (w > kBltMaxSide || h > kBltMaxSide) return kBltFalse;
  // Only the mask point changes in the copy. sourceWidth and sourceHeight stay uncut, so the
  // matrix keeps the scale of the whole transfer, while src carries the size cut to the bitmap.
  DRWTRANSFER t = *x;
  t.maskPoint.x = std::max<LONG>(t.maskPoint.x, 0);
  t.maskPoint.y = std::max<LONG>(t.maskPoint.y, 0);
  const DRWSOURCE src{source, a->xlate, static_cast<int32_t>(sx), static_cast<int32_t>(sy), static_cast<uint32_t>(w),
                      static_cast<uint32_t>(h)};
  const bool mono = drw_MonoSourceTest(&src, a->brush, x->ropKind, x->ropCode);
  DRAWSTATE* s = pdev->drawState;
  // A mask image puts the brush colour down where its bits say so, so the three-operand operation
  // gives way to a plain R2_COPYPEN.
  if (drw_SetRopMode(s, mono ? kDrwRopKindRop2 : x->ropKind, mono ? static_cast<int32_t>(R2_COPYPEN) : x->ropCode) != 0)
    return kBltFalse;
  if (mono) {
    uint8_t raw[3], converted[3];
    BltColourBytes(a->brush->iSolidColor, raw);
    const int r = drw_ConvertColors(pdev, raw, 1, 1, converted);
    if (r == 0 || drw_SetSolidColor(s, kDrwTargetFill, BltColourType(r), converted) != 0) return kBltFalse;
  } else if (a->brush != nullptr && !drw_RealizeBrushPattern(pdev, kDrwTargetFill, a->brushOrigin, a->brush, nullptr)) {
    return kBltFalse;
  }
  // A deferred image takes its clip along into its band.
  const bool deferred = !mono && cmx_DeferState(pdev->colorState) == kBltDeferring;
  // For a deferred image no clip goes out here, and the negated flag tells drw_SendBitmap so; if
  // that ends up sending the image at once, it must emit the clip itself.
  if (!deferred && drw_EmitClipOnly(pdev, a->clip, &x->target) == 0) return kBltFalse;
  return mono ? drw_SendMaskImage(pdev, &t, &src) : drw_SendBitmap(pdev, a, &t, &src, !deferred);
}

BOOL drw_SendBitmap(GFXPDEV* pdev, const DRW_BLTARGS* a, const DRWTRANSFER* x, const DRWSOURCE* src, bool clipSent) {
  const uint32_t bits = GDI_BitsPerPixel(src->surface->iBitmapFormat);
  const bool indexed = bits <= 8;
  const uint32_t w = src->width, h = src->height;
  // Computed in 64 bits, as 65535 x 65535 pixels of three bytes pass 32 bits; both sizes are
  // checked before they are narrowed into the record.
  const uint64_t maskSize = drw_PackedRowBytes(w, 1) * h;
  const uint64_t dataSize = drw_PackedRowBytes(w, drw_OutputBits(bits)) * h;
  if (w > kBltMaxSide || h > kBltMaxSide || maskSize > std::numeric_limits<uint32_t>::max() ||
      dataSize > std::numeric_limits<uint32_t>::max())
    return kBltFalse;
  const bool hasMask = x->mask != nullptr;
  CMDIMAGE im{};
  BltPlace(&im, x);
  im.width = static_cast<uint16_t>(w);
  im.height = static_cast<uint16_t>(h);
  im.maskFlag = hasMask ? 2 : 1;
  im.maskSize = hasMask ? static_cast<uint32_t>(maskSize) : 0;
  im.sourceFlag = 2;
  im.colorSpace = indexed ? kImcFormatIndexed : kImcFormatRgb;
  im.imageDataDepth = indexed ? static_cast<int32_t>(bits) : 8;
  im.order = 1;
  im.compressionMethod = kImcMethodNone;
  im.imageSize = static_cast<uint32_t>(dataSize);

  // The colour table: every index the source's bits can hold has an entry,
  // so that no pixel points past the table.
  BltBlock palette;
  uint32_t entries = 0;
  bool twoTone = false;
  if (indexed) {
    entries = 1u << bits;
    palette.p = static_cast<uint8_t*>(GlobalAlloc(GMEM_FIXED, size_t{entries} * 3));
    if (palette.p == nullptr) return kBltFalse;
    bool blackWhite = true;
    for (uint32_t i = 0; i < entries; ++i) {
      const uint32_t c = drw_IndexColour(src->xlate, i) & kBltWhite;
      BltColourBytes(c, palette.p + 3 * size_t{i});
      blackWhite = blackWhite && (c == 0 || c == kBltWhite);
    }
    // Set only for a table of nothing but black and white under an operation other than plain
    // copy; cmx_ConvertBitmap receives it as a flag.
    twoTone = blackWhite && !(x->ropKind == kDrwRopKindRop3 && x->ropCode == kBltSourceCopy);
  }

  bool deferred = !clipSent;
  BltBlock rows(drw_ExtractRows(src, false, nullptr));
  if (rows.p == nullptr && deferred) {
    // The queued bands go out to make room, and this image goes out with
    // them rather than waiting.
    if (drw_FlushPending(pdev, 0) != 0) return kBltFalse;
    deferred = false;
    if (drw_EmitClipOnly(pdev, a->clip, &x->target) == 0) return kBltFalse;
    rows.p = drw_ExtractRows(src, false, nullptr);
  }
  if (rows.p == nullptr) return kBltFalse;
  const int format = indexed ? kCmxFormatIndexed : kCmxFormatColour;
  const int depth = indexed ? static_cast<int>(bits) : 24;
  // The page's colour scan counts the image's colours as well.
  if (cmx_DetectImageColour(static_cast<uint32_t*>(pdev->greyCell), &pdev->life.census, pdev, rows.p, w, h, palette.p,
                            entries, format, depth) < 0)
    return kBltFalse;

  if (deferred) {
    // Only copied colour images without a mask are held back; anything
    // else sends what waits before it, to keep the drawing order.
    if (!hasMask && !indexed) {
      const int queued = drw_QueueBand(&x->target, a->clip, rows.p, rows.p, pst_BandList(pdev), &im);
      // The queue now owns the rows, so they must be released before the BltBlock would free them.
      // When there was no memory for a band, the image goes out at once; other failures end the
      // call.
      if (queued == 0) {
        rows.release();
        return kBltTrue;
      }
      if (queued != kDrwBandNoMemory) return kBltFalse;
    }
    // This image's clip was held back for the band and is sent now, after the queued bands, so
    // that it is the clip in force for the image.
    if (drw_FlushPending(pdev, 1) != 0 || drw_EmitClipOnly(pdev, a->clip, &x->target) == 0) return kBltFalse;
  }

  const int converted = cmx_ConvertBitmap(pdev->colorState, rows.p, rows.p, w, h, palette.p, palette.p, entries,
                                          format, depth, twoTone ? 1 : 0, 0);
  if (converted == kCmxGrey) {
    if (indexed) {
      im.colorSpace = kImcFormatGreyIndexed;
    } else {
      im.colorSpace = kImcFormatGrey;
      // The rows were converted in place, and grey ones hold one byte a pixel instead of three:
      // 300 bytes become 100.
      im.imageSize /= 3;
    }
  } else if (converted != kCmxColour) {
    return kBltFalse;
  }
  if (indexed) {
    im.colorDepth = 8;
    im.paletteEntries = static_cast<int32_t>(entries);
    // A grey table has one byte an entry: 16 entries take 16 bytes, in colour 48.
    im.paletteByteSize = converted == kCmxGrey ? entries : entries * 3;
    im.palette = palette.p;
  }
  // Only a failure stops the image; one left uncoded is still sent. The call gets the record by
  // address, so it has to come after the fields above are filled and before the command is
  // emitted.
  if (pst_CompressImage(pst_ImageStore(pdev), &im, rows.p, x->ropKind, x->ropCode) == kImcResultFailed)
    return kBltFalse;
  BltBlock mask;
  if (hasMask) {
    mask.p = drw_ExtractMaskRows(x->mask, x->maskPoint, w, h, nullptr);
    if (mask.p == nullptr) return kBltFalse;
  }
  // The record points into palette, and mask and rows are passed by address; the BltBlocks free
  // them after this call.
  return drw_EmitImageCommand(pdev->drawState, &im, mask.p, rows.p) == 0 ? kBltTrue : kBltFalse;
}

BOOL drw_SendMaskImage(GFXPDEV* pdev, const DRWTRANSFER* x, const DRWSOURCE* src) {
  const uint32_t bits = GDI_BitsPerPixel(src->surface->iBitmapFormat);
  // The mask bits are 1 for white; a one-bit source whose first colour is
  // not black has its bits the other way round.
  uint8_t polarity = x->ropCode == kBltMaskBlackBrush ? 1 : 0;
  // The black brush operation starts with 1; if index 0 of a one-bit source is not black, this
  // turns it to 0, and for the white brush operation 0 to 1.
  if (bits == 1 && (drw_IndexColour(src->xlate, 0) & kBltWhite) != 0) polarity ^= 1;
  uint32_t size = 0;
  BltBlock rows(drw_ExtractRows(src, true, &size));
  if (rows.p == nullptr) return kBltFalse;
  CMDMASKIMAGE mask{};
  BltPlace(&mask, x);
  mask.width = static_cast<uint16_t>(src->width);
  mask.height = static_cast<uint16_t>(src->height);
  mask.polarity = polarity;
  mask.dataSize = size;
  DRAWSTATE* s = pdev->drawState;
  return drw_DrawImageMask(s, &mask) == 0 && drw_SendImageData(s, rows.p, size) == 0 ? kBltTrue : kBltFalse;
}
