// The engine's bit-block transfers with four-operand raster operations,
// and its side of the driver's drawing calls: the hooked routine first,
// then the same call broken into simpler ones when the driver refuses it.
#include <algorithm>
#include <cmath>

#include "platform/gdi/GdiEngineImpl.h"

namespace {

// A ROP3 applied bit by bit: bit n of the result is bit (P << 2 | S << 1 | D)
// of the code, taken at bit n of the three operands.
ULONG ApplyRop3(uint8_t rop3, ULONG d, ULONG s, ULONG p) {
  // Walks the eight operand combinations and ORs in a term for each set bit of the code. For 0xCC
  // bits 2, 3, 6 and 7 are set, which are the combinations with S = 1, so P and D cancel out and
  // the result is s.
  ULONG r = 0;
  for (int idx = 0; idx < 8; ++idx) {
    if (((rop3 >> idx) & 1) == 0) continue;
    const ULONG pp = (idx & 4) ? p : ~p, ss = (idx & 2) ? s : ~s, dd = (idx & 1) ? d : ~d;
    r |= pp & ss & dd;
  }
  return r;
}

// An operand matters if flipping its index bit changes the code. D is index bit 0, so neighbouring
// code bits are compared, and 0x55 keeps one comparison per pair. For 0xCC, 0x66 ^ 0xCC is 0xAA,
// and masked with 0x55 it gives 0: D is not used. The next two functions do the same at distances
// 2 and 4.
bool RopUsesDest(uint8_t r) { return ((r >> 1) ^ r) & 0x55; }
bool RopUsesSource(uint8_t r) { return ((r >> 2) ^ r) & 0x33; }
bool RopUsesPattern(uint8_t r) { return ((r >> 4) ^ r) & 0x0F; }

// Maps target offsets to source positions for a copy (scale 1) or a
// stretch (nearest pixel, a reversed source rectangle mirrors).
struct BltMap {
  // Extents are signed: tw and th are positive once RopBlt has normalised the target, while a
  // negative sw or sh means a mirrored source that is walked backwards from sx0 or sy0.
  LONG sx0, sy0;
  int64_t sw, sh, tw, th;
  LONG Sx(LONG dx) const {
    if (tw == sw) return static_cast<LONG>(sx0 + dx);
    // Samples at the pixel centre. The floor, unlike truncation, is right for negative extents
    // too: with sx0 = 10, sw = -4 and tw = 4, dx = 0 gives floor(-0.5) = -1 and so column 9, and
    // dx = 3 gives column 6.
    return static_cast<LONG>(sx0 + static_cast<int64_t>(std::floor((dx + 0.5) * sw / static_cast<double>(tw))));
  }
  LONG Sy(LONG dy) const {
    if (th == sh) return static_cast<LONG>(sy0 + dy);
    return static_cast<LONG>(sy0 + static_cast<int64_t>(std::floor((dy + 0.5) * sh / static_cast<double>(th))));
  }
};

// A source colour as an index of the target's format.
ULONG SourceValue(SURFOBJ* source, XLATEOBJ* xlate, ULONG targetFormat, LONG x, LONG y) {
  ULONG v = GDI_GetPixel(source, x, y);
  // A real translation takes precedence over the one-bit widening below; a null or trivial one
  // falls through to it.
  if (xlate != nullptr && (xlate->flXlate & XO_TRIVIAL) == 0) return XLATEOBJ_iXlate(xlate, v);
  // Untranslated one-bit sources widen a set bit to every bit of the target.
  if (source->iBitmapFormat == BMF_1BPP && targetFormat != BMF_1BPP) return v ? 0xFFFFFFFFu : 0;
  return v;
}

PFN_DrvCopyBits DriverCopyBits(SURFOBJ* device) {
  return reinterpret_cast<PFN_DrvCopyBits>(GDI_DriverFunction(device->hdev, INDEX_DrvCopyBits));
}

// A bitmap copy of a device surface's rectangle, read through its driver.
SURFOBJ* ReadBack(SURFOBJ* device, const RECTL& r) {
  PFN_DrvCopyBits copy = DriverCopyBits(device);
  SURFOBJ* temp = GDI_NewBitmap(r.right - r.left, r.bottom - r.top, device->iBitmapFormat);
  // Either half can be missing, so a bitmap that was created is released when the driver has no
  // copy routine. On success the caller owns the bitmap and must delete it through its hsurf.
  if (temp == nullptr || copy == nullptr) {
    if (temp != nullptr) EngDeleteSurface(temp->hsurf);
    return nullptr;
  }
  RECTL all{0, 0, r.right - r.left, r.bottom - r.top};
  POINTL from{r.left, r.top};
  if (!copy(temp, device, nullptr, nullptr, &all, &from)) {
    EngDeleteSurface(temp->hsurf);
    return nullptr;
  }
  return temp;
}

// Normalises and clips the rectangles, then computes each visible pixel in a bitmap. Device
// surfaces are staged: source and, if needed, target are read back first, and the result goes out
// through the driver's copy. Every exit after a read-back must delete the temporary surfaces.
BOOL RopBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
            const RECTL* targetRect, const RECTL* sourceRect, POINTL* maskPoint, BRUSHOBJ* brush,
            POINTL* brushOrigin, ROP4 rop4) {
  if (target == nullptr || targetRect == nullptr) return 0;
  // The low byte applies where the mask is set or absent, the next byte where the mask is clear.
  // The operand checks cover both codes, since either may be chosen at a pixel.
  const uint8_t fore = static_cast<uint8_t>(rop4 & 0xFF), back = static_cast<uint8_t>((rop4 >> 8) & 0xFF);
  const bool needSource = RopUsesSource(fore) || RopUsesSource(back);
  const bool needPattern = RopUsesPattern(fore) || RopUsesPattern(back);
  const bool needDest = RopUsesDest(fore) || RopUsesDest(back);
  if ((needSource && (source == nullptr || sourceRect == nullptr)) || (needPattern && brush == nullptr))
    return 0;
  // A reversed target rectangle mirrors the source.
  RECTL t = *targetRect;
  // Without a source rectangle the extents match the target's, so the map is one to one. This
  // still matters when no source is used, because mask positions come from the same map.
  RECTL s = sourceRect != nullptr ? *sourceRect : RECTL{0, 0, t.right - t.left, t.bottom - t.top};
  // Swapping both pairs keeps each target edge tied to its source edge. Target 10..0 with source
  // 0..10 becomes target 0..10 with source 10..0, so sw is -10 and the map mirrors.
  if (t.left > t.right) {
    std::swap(t.left, t.right);
    std::swap(s.left, s.right);
  }
  if (t.top > t.bottom) {
    std::swap(t.top, t.bottom);
    std::swap(s.top, s.bottom);
  }
  BltMap map{s.left, s.top,
             int64_t{s.right} - s.left, int64_t{s.bottom} - s.top, int64_t{t.right} - t.left,
             int64_t{t.bottom} - t.top};
  // Only the visible part is narrowed; t stays whole because source offsets are measured from it.
  // With t.left = -3 the first visible column has dx = 3, so clipping does not shift the image.
  RECTL v{std::max<LONG>(t.left, 0), std::max<LONG>(t.top, 0),
          std::min<LONG>(t.right, target->sizlBitmap.cx), std::min<LONG>(t.bottom, target->sizlBitmap.cy)};
  if (clip != nullptr && clip->iDComplexity != DC_TRIVIAL) {
    v.left = std::max(v.left, clip->rclBounds.left);
    v.top = std::max(v.top, clip->rclBounds.top);
    v.right = std::min(v.right, clip->rclBounds.right);
    v.bottom = std::min(v.bottom, clip->rclBounds.bottom);
  }
  // Nothing visible counts as success, and is settled before any surface is read or created.
  if (v.left >= v.right || v.top >= v.bottom) return 1;

  SURFOBJ* readSource = nullptr;
  if (needSource && source->iType != STYPE_BITMAP) {
    // A device source is read back whole over its rectangle's extent.
    RECTL sr{std::min(s.left, s.right), std::min(s.top, s.bottom), std::max(s.left, s.right),
             std::max(s.top, s.bottom)};
    readSource = ReadBack(source, sr);
    if (readSource == nullptr) return 0;
    // The map must now address the bitmap, whose origin is the corner of sr. For a source of
    // 20..10, sr.left is 10 and sx0 becomes 10, so an unscaled mirror starts at column 9, the last
    // of the bitmap.
    map.sx0 -= sr.left;
    map.sy0 -= sr.top;
    source = readSource;
  }

  const bool device = target->iType != STYPE_BITMAP;
  SURFOBJ* work = target;
  LONG wx = 0, wy = 0;  // target position of the work bitmap's origin
  if (device) {
    // Checked before any drawing, as the finished bitmap can reach the device only through this
    // routine.
    if (DriverCopyBits(target) == nullptr) {
      if (readSource != nullptr) EngDeleteSurface(readSource->hsurf);
      return 0;
    }
    // The read-back is needed only when a code depends on D. Otherwise a new bitmap will do:
    // pixels the clip skips are never set in it, and the same clip is passed to the final copy.
    if (needDest) {
      work = ReadBack(target, v);
    } else {
      work = GDI_NewBitmap(v.right - v.left, v.bottom - v.top, target->iBitmapFormat);
    }
    if (work == nullptr) {
      if (readSource != nullptr) EngDeleteSurface(readSource->hsurf);
      return 0;
    }
    wx = v.left;
    wy = v.top;
  }
  const ULONG fmask = GDI_FormatMask(target->iBitmapFormat);
  for (LONG y = v.top; y < v.bottom; ++y) {
    for (LONG x = v.left; x < v.right; ++x) {
      // The earlier intersection used only the clip's bounding rectangle, so a complex region
      // still needs a test per pixel. It takes target coordinates, not those of the work bitmap.
      if (!GDI_ClipContains(clip, x, y)) continue;
      const LONG dx = x - t.left, dy = y - t.top;
      bool m = true;
      if (mask != nullptr) {
        // The mask is walked at the source's scale. For a source 4 wide stretched to 8, dx = 5
        // gives floor(2.75) = 2, so the mask is read 2 columns past maskPoint. Subtracting sx0
        // also cancels the read-back shift.
        const LONG mx = (maskPoint != nullptr ? maskPoint->x : 0) + (map.Sx(dx) - map.sx0);
        const LONG my = (maskPoint != nullptr ? maskPoint->y : 0) + (map.Sy(dy) - map.sy0);
        m = GDI_GetPixel(mask, mx, my) != 0;
      }
      const uint8_t rop3 = m ? fore : back;
      const ULONG d = GDI_GetPixel(work, x - wx, y - wy);
      // Source and brush may be null when the chosen code ignores them, so they are read only on
      // demand. The 0 used instead cannot affect the result, because such a code has equal bits
      // for both values of that operand.
      const ULONG sv = RopUsesSource(rop3) ? SourceValue(source, xlate, target->iBitmapFormat, map.Sx(dx), map.Sy(dy)) : 0;
      // The brush is looked up by target position, not by offset in the rectangle, so clipping or
      // staging does not move the pattern.
      const ULONG p = RopUsesPattern(rop3) ? GDI_BrushPixel(brush, brushOrigin, x, y) : 0;
      // Complements and widened one-bit sources fill all 32 bits, so the result is cut to the
      // target's pixel format before it is stored.
      GDI_SetPixel(work, x - wx, y - wy, ApplyRop3(rop3, d, sv, p) & fmask);
    }
  }
  BOOL ok = 1;
  if (device) {
    RECTL dst = v;
    POINTL from{0, 0};
    // No translation is needed, as the work bitmap has the target's own format. The driver is
    // called directly because EngCopyBits refuses device surfaces.
    ok = DriverCopyBits(target)(target, work, clip, nullptr, &dst, &from);
    EngDeleteSurface(work->hsurf);
  }
  if (readSource != nullptr) EngDeleteSurface(readSource->hsurf);
  return ok;
}

// Null means there is no simpler path to offer, as when the path has no curves. Otherwise the
// caller must delete the copy with EngDeletePath.
PATHOBJ* FlattenedCopy(PATHOBJ* path) {
  return (path->fl & PO_BEZIERS) != 0 ? GDI_FlattenPath(path) : nullptr;
}

}  // namespace

BOOL EngBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
               RECTL* targetRect, POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush,
               POINTL* brushOrigin, ROP4 rop4) {
  if (targetRect == nullptr) return 0;
  RECTL sr{0, 0, 0, 0};
  // Stays null without a source point; RopBlt then fails only if the raster operation really uses
  // the source.
  RECTL* srp = nullptr;
  if (sourcePoint != nullptr) {
    // The source takes the target's signed extent, so a reversed target reverses both and the
    // scale stays 1 without mirroring.
    sr = RECTL{sourcePoint->x, sourcePoint->y, sourcePoint->x + (targetRect->right - targetRect->left),
               sourcePoint->y + (targetRect->bottom - targetRect->top)};
    srp = &sr;
  }
  return RopBlt(target, source, mask, clip, xlate, targetRect, srp, maskPoint, brush, brushOrigin, rop4);
}

BOOL EngCopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
                 POINTL* sourcePoint) {
  // Only the driver can copy to or from its own device surface.
  if (target == nullptr || source == nullptr || target->iType != STYPE_BITMAP ||
      source->iType != STYPE_BITMAP)
    return 0;
  // RopBlt itself moves device pixels through the driver's copy routine. Without the test above, a
  // driver that passed a device copy on to this function could recurse endlessly.
  return EngBitBlt(target, source, nullptr, clip, xlate, targetRect, sourcePoint, nullptr, nullptr,
                   nullptr, 0xCCCC);
}

// The colour adjustment, halftone origin and stretch mode have no effect here: every mode samples
// the nearest pixel.
BOOL EngStretchBltROP(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                      XLATEOBJ* xlate, COLORADJUSTMENT*, POINTL*, RECTL* targetRect,
                      RECTL* sourceRect, POINTL* maskPoint, ULONG, BRUSHOBJ* brush, ROP4 rop4) {
  return RopBlt(target, source, mask, clip, xlate, targetRect, sourceRect, maskPoint, brush, nullptr,
                rop4);
}

BOOL EngStretchBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                   COLORADJUSTMENT* adjust, POINTL* halftoneOrigin, RECTL* targetRect,
                   RECTL* sourceRect, POINTL* maskPoint, ULONG mode) {
  // With a mask, 0xCC copies the source where it is set and 0xAA keeps the destination elsewhere.
  // Without one, 0xCCCC also spares a device target the read-back, since it does not depend on D.
  return EngStretchBltROP(target, source, mask, clip, xlate, adjust, halftoneOrigin, targetRect,
                          sourceRect, maskPoint, mode, nullptr, mask != nullptr ? 0xAACC : 0xCCCC);
}

BOOL GDI_BitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                RECTL* targetRect, POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush,
                POINTL* brushOrigin, ROP4 rop4) {
  if (target == nullptr) return 0;
  // Once the hooked routine has run, its answer is final: anything but 1, DDI_ERROR included, is
  // reported as 0. The engine's version runs only if the hook or the function is absent.
  if ((GDI_SurfaceHooks(target) & HOOK_BITBLT) != 0) {
    auto fn = reinterpret_cast<PFN_DrvBitBlt>(GDI_DriverFunction(target->hdev, INDEX_DrvBitBlt));
    if (fn != nullptr)
      return fn(target, source, mask, clip, xlate, targetRect, sourcePoint, maskPoint, brush, brushOrigin, rop4) == 1;
  }
  return EngBitBlt(target, source, mask, clip, xlate, targetRect, sourcePoint, maskPoint, brush,
                   brushOrigin, rop4);
}

BOOL GDI_StretchBltROP(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                       XLATEOBJ* xlate, RECTL* targetRect, RECTL* sourceRect, ULONG mode,
                       BRUSHOBJ* brush, ROP4 rop4) {
  if (target == nullptr) return 0;
  // One zero point serves as both halftone origin and mask origin, so a mask is read from its own
  // top left corner.
  POINTL zero{0, 0};
  COLORADJUSTMENT ca{};
  ca.caSize = sizeof ca;
  if ((GDI_SurfaceHooks(target) & HOOK_STRETCHBLTROP) != 0) {
    auto fn = reinterpret_cast<PFN_DrvStretchBltROP>(GDI_DriverFunction(target->hdev, INDEX_DrvStretchBltROP));
    if (fn != nullptr)
      return fn(target, source, mask, clip, xlate, &ca, &zero, targetRect, sourceRect, &zero, mode, brush, rop4) == 1;
  }
  // DrvStretchBlt takes neither a raster operation nor a brush, so only a plain source copy can go
  // to it. Other codes, such as 0xAACC, go to the engine.
  if (rop4 == 0xCCCC && (GDI_SurfaceHooks(target) & HOOK_STRETCHBLT) != 0) {
    auto fn = reinterpret_cast<PFN_DrvStretchBlt>(GDI_DriverFunction(target->hdev, INDEX_DrvStretchBlt));
    if (fn != nullptr)
      return fn(target, source, mask, clip, xlate, &ca, &zero, targetRect, sourceRect, &zero, mode) == 1;
  }
  return EngStretchBltROP(target, source, mask, clip, xlate, &ca, &zero, targetRect, sourceRect, &zero,
                          mode, brush, rop4);
}

BOOL GDI_FillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush,
                  POINTL* brushOrigin, MIX mix, FLONG options) {
  // Filling has no engine version here, so a surface that does not hook it gets 0.
  if (surface == nullptr || path == nullptr || (GDI_SurfaceHooks(surface) & HOOK_FILLPATH) == 0) return 0;
  auto fn = reinterpret_cast<PFN_DrvFillPath>(GDI_DriverFunction(surface->hdev, INDEX_DrvFillPath));
  if (fn == nullptr) return 0;
  BOOL r = fn(surface, path, clip, brush, brushOrigin, mix, options);
  // Only 0 is a refusal worth retrying with curves turned into lines. Another value, such as
  // DDI_ERROR, ends the call as a failure.
  if (r != 0) return r == 1;
  PATHOBJ* flat = FlattenedCopy(path);
  if (flat == nullptr) return 0;
  r = fn(surface, flat, clip, brush, brushOrigin, mix, options);
  EngDeletePath(flat);
  return r == 1;
}

// Offers the driver the path as it is, then flattened, and at last as a filled outline. Each step
// is reached only if the one before returned 0; DDI_ERROR stops the sequence.
BOOL GDI_StrokePath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform,
                    BRUSHOBJ* brush, POINTL* brushOrigin, LINEATTRS* attrs, MIX mix) {
  if (surface == nullptr || path == nullptr || (GDI_SurfaceHooks(surface) & HOOK_STROKEPATH) == 0) return 0;
  auto fn = reinterpret_cast<PFN_DrvStrokePath>(GDI_DriverFunction(surface->hdev, INDEX_DrvStrokePath));
  if (fn == nullptr) return 0;
  BOOL r = fn(surface, path, clip, xform, brush, brushOrigin, attrs, mix);
  if (r == DDI_ERROR) return 0;
  if (r != 0) return 1;
  if (PATHOBJ* flat = FlattenedCopy(path)) {
    r = fn(surface, flat, clip, xform, brush, brushOrigin, attrs, mix);
    EngDeletePath(flat);
    if (r == DDI_ERROR) return 0;
    if (r != 0) return 1;
  }
  // Only a geometric line has a width that can be turned into an outline, so a refused cosmetic
  // line fails here.
  if (attrs == nullptr || (attrs->fl & LA_GEOMETRIC) == 0) return 0;
  PATHOBJ* wide = GDI_WidenPath(path, attrs, xform);
  if (wide == nullptr) return 0;
  // The stroke's brush now fills the outline, which requires the surface to hook FillPath as well.
  // Winding mode keeps areas filled where parts of the outline overlap in the same direction;
  // alternate mode would leave holes there.
  r = GDI_FillPath(surface, wide, clip, brush, brushOrigin, mix, FP_WINDINGMODE);
  EngDeletePath(wide);
  return r;
}

// Tries the combined driver call, with a flattened retry, then splits into a fill and a stroke
// that go through their own fallbacks. The stroke is skipped if the fill fails; if only the stroke
// fails, the result is 0 although the fill has been drawn.
BOOL GDI_StrokeAndFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform,
                           BRUSHOBJ* stroke, LINEATTRS* attrs, BRUSHOBJ* fill,
                           POINTL* brushOrigin, MIX mix, FLONG options) {
  if (surface == nullptr || path == nullptr) return 0;
  auto fn = reinterpret_cast<PFN_DrvStrokeAndFillPath>(
      GDI_DriverFunction(surface->hdev, INDEX_DrvStrokeAndFillPath));
  if (fn != nullptr && (GDI_SurfaceHooks(surface) & HOOK_STROKEANDFILLPATH) != 0) {
    BOOL r = fn(surface, path, clip, xform, stroke, attrs, fill, brushOrigin, mix, options);
    // An error ends the call here, while a refusal (0) goes on to the flattened path and then to
    // the separate calls.
    if (r == DDI_ERROR) return 0;
    if (r != 0) return 1;
    if (PATHOBJ* flat = FlattenedCopy(path)) {
      r = fn(surface, flat, clip, xform, stroke, attrs, fill, brushOrigin, mix, options);
      EngDeletePath(flat);
      if (r == DDI_ERROR) return 0;
      if (r != 0) return 1;
    }
  }
  // The fill first, so that the stroke lies on top of it.
  return GDI_FillPath(surface, path, clip, fill, brushOrigin, mix, options) &&
         GDI_StrokePath(surface, path, clip, xform, stroke, brushOrigin, attrs, mix);
}

BOOL GDI_TextOut(SURFOBJ* surface, STROBJ* str, FONTOBJ* font, CLIPOBJ* clip, BRUSHOBJ* fore,
                 POINTL* brushOrigin, MIX mix) {
  if (surface == nullptr || str == nullptr || (GDI_SurfaceHooks(surface) & HOOK_TEXTOUT) == 0) return 0;
  auto fn = reinterpret_cast<PFN_DrvTextOut>(GDI_DriverFunction(surface->hdev, INDEX_DrvTextOut));
  if (fn == nullptr) return 0;
  // The null arguments are the extra rectangles, the opaque rectangle and its brush, so only the
  // glyphs are drawn, with no background. There is no retry or engine version: any result but 1 is
  // a failure.
  return fn(surface, str, font, clip, nullptr, nullptr, fore, nullptr, brushOrigin, mix) == 1;
}
