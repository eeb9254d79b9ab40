// The engine's questions about device fonts: their metrics, kerning pairs
// and glyph sets, a glyph's advance and ink box, a realised font's extents
// and the advance widths of glyphs.  Lengths of transformed vectors are
// integer lengths, so the answers do not depend on floating-point rounding.
#include <algorithm>
#include <cstdlib>

#include "gfx/ddi/DDI_Entry.h"
#include "gfx/fnt/DRW_IntHypot.h"
#include "gfx/fnt/FNT_GlyphSet.h"
#include "gfx/fnt/FNT_Setup.h"
#include "platform/lasterror/LastError.h"

namespace {

// Resolves a face number to a DEVFONT through QueriedFont, then either hands out what the font
// holds or scales its metrics to the device. Scaling sends vectors in font units through the
// FONTOBJ's transform and takes their integer lengths, so rotated text is measured the same way as
// upright text. ddi_QueryFontData passes each of its two modes to a helper, while
// ddi_QueryAdvanceWidths scales widths itself. Failures return null, 0 or FD_ERROR, and metrics
// and widths are written only after the checks have passed.
constexpr DDMID kFntIdMetricsResolution = 21;
constexpr LONG kDeviceMetricsBytes = sizeof(FD_DEVICEMETRICS);
// Widths are scaled through the transformed vector (4096, 0).
constexpr LONG kWidthUnit = 4096;
// Must stay the base-2 logarithm of kWidthUnit: ddi_QueryAdvanceWidths shifts by it where
// GlyphAndBitmap divides by 4096.
constexpr int kWidthShift = 12;
// Handles are narrowed to 16 bits for fnt_GlyphWidth, so without this limit 0x10041 would be
// answered with the width of 0x41.
constexpr uint32_t kMaxGlyphCode = 0xFFFF;
constexpr BYTE kFamilyRoman = 0x10, kFamilySwiss = 0x20;

DEVFONT* QueriedFont(DHPDEV pdev, ULONG face) {
  // fnt_DeviceFontOf checks the PDEV and the 1-based face; the error code is added here, so
  // callers need only return their failure value.
  DEVFONT* font = fnt_DeviceFontOf(static_cast<GFXPDEV*>(pdev), face);
  if (font == nullptr) SetLastError(ERROR_INVALID_PARAMETER);
  return font;
}

// 28.4 to whole pixels, halves up.
int64_t RoundFix(int64_t v) { return (v + 8) & ~int64_t{15}; }

// Results are worked out in 64 bits and tested here before they are narrowed to the 32-bit FIX.
bool FitsFix(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// a * b / c rounded to the nearest; c is positive.
int32_t MulDivRound(int64_t a, int64_t b, int64_t c) {
  // Halves go away from zero, unlike in RoundFix: -5 * 1 / 2 becomes -((5 + 1) / 2) = -3.
  const int64_t p = a * b;
  return static_cast<int32_t>(p >= 0 ? (p + c / 2) / c : -((-p + c / 2) / c));
}

// Gives the vector in 28.4, so a component of 16 is one device pixel.
bool ToFix(XFORMOBJ* xform, LONG x, LONG y, POINTFIX* out) {
  POINTL in{x, y};
  return XFORMOBJ_bApplyXform(xform, XF_LTOFX, 1, &in, out) != 0;
}

// Gives whole device pixels, for the metrics that are not kept in 28.4.
bool ToDevice(XFORMOBJ* xform, LONG x, LONG y, POINTL* out) {
  POINTL in{x, y};
  return XFORMOBJ_bApplyXform(xform, XF_LTOL, 1, &in, out) != 0;
}

int64_t LengthOf(const POINTFIX& p) { return drw_IntHypot(p.x, p.y); }

LONG GlyphAndBitmap(DEVFONT* font, XFORMOBJ* xform, HGLYPH glyph, GLYPHDATA* data) {
  // A null buffer succeeds before the glyph code is looked at.
  if (data == nullptr) return 0;
  if (glyph > kMaxGlyphCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FD_ERROR;
  }
  const IFIMETRICS* ifi = fnt_FontIfi(font);
  const int64_t w = fnt_GlyphWidth(font, static_cast<uint16_t>(glyph));
  POINTFIX bottom{}, top{}, unit{};
  if (!ToFix(xform, 0, ifi->rclFontBox.bottom, &bottom) || !ToFix(xform, 0, ifi->rclFontBox.top, &top) ||
      !ToFix(xform, kWidthUnit, 0, &unit))
    return FD_ERROR;
  // A length has no sign, so it is put back from the font box: a bottom below the baseline stays
  // negative however the text is rotated.
  const int64_t inkBottom = RoundFix(ifi->rclFontBox.bottom < 0 ? -LengthOf(bottom) : LengthOf(bottom));
  const int64_t inkTop = RoundFix(ifi->rclFontBox.top < 0 ? -LengthOf(top) : LengthOf(top));
  // At half a pixel per unit the unit vector is 4096 * 8 = 32768 long, and a width of 600 gives
  // 600 * 32768 / 4096 = 4800, which is 300 pixels in 28.4.
  const int64_t advance = RoundFix(w * LengthOf(unit) / kWidthUnit);
  const int64_t dx = RoundFix(w * unit.x / kWidthUnit), dy = RoundFix(w * unit.y / kWidthUnit);
  // A transform that blows a glyph past the 28.4 range gets no answer.
  if (!FitsFix(inkBottom) || !FitsFix(inkTop) || !FitsFix(advance) || !FitsFix(dx) || !FitsFix(dy)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FD_ERROR;
  }
  data->hg = glyph;
  data->fxInkBottom = static_cast<FIX>(inkBottom);
  data->fxInkTop = static_cast<FIX>(inkTop);
  // The ink is taken to span the whole advance, starting at the origin.
  data->fxD = data->fxAB = static_cast<FIX>(advance);
  data->fxA = 0;
  // The 28.4 value fills the high half; the low half, which holds further fraction bits, stays 0.
  data->ptqD.x = LARGE_INTEGER{0, static_cast<LONG>(dx)};
  data->ptqD.y = LARGE_INTEGER{0, static_cast<LONG>(dy)};
  return 0;
}

// External leading in points of a font of p points.
int32_t ExternalLeadingPoints(const IFIMETRICS* ifi, int32_t points) {
  // The family is tested bit by bit, so a value of 0x30 is settled here and never reaches the
  // Swiss sizes.
  if ((ifi->jWinPitchAndFamily & kFamilyRoman) != 0) return 2;
  if ((ifi->jWinPitchAndFamily & kFamilySwiss) == 0) return points * 196 / ifi->fwdUnitsPerEm;
  return points <= 12 ? 2 : points < 14 ? 3 : 4;
}

LONG MaxExtents(GFXPDEV* pdev, DEVFONT* font, XFORMOBJ* xform, void* out, ULONG size) {
  // Size query: the caller learns how many bytes to provide, and the same number reports success
  // at the end.
  if (out == nullptr) return kDeviceMetricsBytes;
  const int32_t resolution = pdev_GetSettingShort(pdev, kFntIdMetricsResolution);
  // A short buffer would be overrun, a resolution of 0 divided by.
  if (size < sizeof(FD_DEVICEMETRICS) || resolution <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FD_ERROR;
  }
  const IFIMETRICS* ifi = fnt_FontIfi(font);
  const LONG em = ifi->fwdUnitsPerEm, top = ifi->rclFontBox.top, bottom = ifi->rclFontBox.bottom;
  const bool constant = (ifi->flInfo & FM_INFO_CONSTANT_WIDTH) != 0;
  const bool anyFixed = (ifi->flInfo & (FM_INFO_CONSTANT_WIDTH | FM_INFO_DBCS_FIXED_PITCH)) != 0;
  // For a negative bottom the first form comes to em - top: with em 1000, top 800 and bottom -300
  // the descent is 200, where the other fonts would report 300.
  const LONG descent = constant && (ifi->flInfo & FM_INFO_DBCS_FIXED_PITCH) == 0
                           ? std::max<LONG>(0, em + bottom + std::abs(bottom) - top)
                           : std::abs(bottom);
  POINTFIX base{}, side{}, ascender{}, descender{};
  POINTL maxInc{}, underline{}, strikeOut{}, thickness{};
  if (!ToFix(xform, em, 0, &base) || !ToFix(xform, 0, -em, &side) || !ToFix(xform, 0, top, &ascender) ||
      !ToFix(xform, 0, descent, &descender) || !ToDevice(xform, ifi->fwdMaxCharInc, 0, &maxInc) ||
      !ToDevice(xform, 0, -ifi->fwdUnderscorePosition, &underline) ||
      !ToDevice(xform, 0, -ifi->fwdStrikeoutPosition, &strikeOut) ||
      !ToDevice(xform, 0, ifi->fwdUnderscoreSize, &thickness))
    return FD_ERROR;
  const int64_t baseLength = LengthOf(base), sideLength = LengthOf(side);
  // A transform that flattens the em has no directions to give.
  if (baseLength == 0 || sideLength == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FD_ERROR;
  }
  // Nothing is written to the buffer before this point, so a failed query leaves it as it was.
  auto* m = static_cast<FD_DEVICEMETRICS*>(out);
  m->flRealizedType = 0;
  m->pteBase = POINTE{static_cast<FLOATL>(static_cast<double>(base.x) / static_cast<double>(baseLength)),
                      static_cast<FLOATL>(static_cast<double>(base.y) / static_cast<double>(baseLength))};
  m->pteSide = POINTE{static_cast<FLOATL>(static_cast<double>(side.x) / static_cast<double>(sideLength)),
                      static_cast<FLOATL>(static_cast<double>(side.y) / static_cast<double>(sideLength))};
  // An em 1600 long is 100 pixels, at a resolution of 600 that is 100 * 72 / 600 = 12 points, and
  // a Swiss font then gets 2 points, rounded to 17 pixels, of external leading.
  const int64_t height = sideLength / 16;
  const int32_t points = MulDivRound(height, kFntPointsPerInch, resolution);
  const int32_t externalPixels = MulDivRound(ExternalLeadingPoints(ifi, points), resolution, kFntPointsPerInch);
  // With em 1000, top 900 and bottom -200 the box is 100 units taller than the em, which at 100
  // pixels makes 100 * 100 / 1000 = 10.
  const int64_t internalPixels = std::max<int64_t>(0, (top - em - bottom) * height / em);
  // Internal leading counts towards the external: 17 - 10 leaves 7 pixels, stored as 112 in 28.4.
  m->lNonLinearExtLeading =
      anyFixed ? 0 : static_cast<LONG>(std::max<int64_t>(0, (externalPixels - internalPixels) * 16));
  m->lNonLinearIntLeading = anyFixed ? 0 : static_cast<LONG>(internalPixels * 16);
  m->cxMax = static_cast<ULONG>(drw_IntHypot(maxInc.x, maxInc.y));
  // The advance shared by all glyphs, or 0 when widths vary.
  m->lD = constant ? static_cast<LONG>(m->cxMax) : 0;
  m->fxMaxAscender = static_cast<FIX>(RoundFix(LengthOf(ascender)));
  m->fxMaxDescender = static_cast<FIX>(RoundFix(LengthOf(descender)));
  m->ptlUnderline1 = underline;
  m->ptlStrikeOut = strikeOut;
  m->ptlULThickness = m->ptlSOThickness = thickness;
  return kDeviceMetricsBytes;
}

}  // namespace

IFIMETRICS* ddi_QueryFont(DHPDEV pdev, ULONG_PTR, ULONG face, ULONG_PTR* id) {
  // Cleared before the lookup, so a refused face leaves 0 here too.
  if (id != nullptr) *id = 0;
  DEVFONT* font = QueriedFont(pdev, face);
  return font == nullptr ? nullptr : fnt_FontIfi(font);
}

void* ddi_QueryFontTree(DHPDEV pdev, ULONG_PTR, ULONG face, ULONG mode, ULONG_PTR* id) {
  if (id != nullptr) *id = 0;
  DEVFONT* font = QueriedFont(pdev, face);
  if (font == nullptr) return nullptr;
  switch (mode) {
    case QFT_KERNPAIRS: return fnt_FontKernPairs(font);
    case QFT_GLYPHSET: return fnt_FindFontResource(font);
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

LONG ddi_QueryFontData(DHPDEV pdev, FONTOBJ* fo, ULONG mode, HGLYPH glyph, GLYPHDATA* data, void* out,
                       ULONG size) {
  if (fo == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FD_ERROR;
  }
  DEVFONT* font = QueriedFont(pdev, fo->iFace);
  if (font == nullptr) return FD_ERROR;
  // Fetched before the mode is examined, so the size query of QFD_MAXEXTENTS needs a transform as
  // well.
  XFORMOBJ* xform = FONTOBJ_pxoGetXform(fo);
  if (xform == nullptr) return FD_ERROR;
  switch (mode) {
    case QFD_GLYPHANDBITMAP: return GlyphAndBitmap(font, xform, glyph, data);
    case QFD_MAXEXTENTS: return MaxExtents(static_cast<GFXPDEV*>(pdev), font, xform, out, size);
    default: return FD_ERROR;
  }
}

BOOL ddi_QueryAdvanceWidths(DHPDEV pdev, FONTOBJ* fo, ULONG mode, HGLYPH* glyphs, void* widths, ULONG count) {
  if (fo == nullptr || glyphs == nullptr || widths == nullptr ||
      (mode != QAW_GETWIDTHS && mode != QAW_GETEASYWIDTHS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  DEVFONT* font = QueriedFont(pdev, fo->iFace);
  if (font == nullptr) return 0;
  // An empty list succeeds, but only for a face that exists.
  if (count == 0) return 1;
  XFORMOBJ* xform = FONTOBJ_pxoGetXform(fo);
  POINTFIX unit{};
  if (xform == nullptr || !ToFix(xform, kWidthUnit, 0, &unit)) return 0;
  const int64_t scale = LengthOf(unit);
  auto* out = static_cast<uint16_t*>(widths);
  // Checked before any is written: a code past 16 bits names no character,
  // and an advance past the 16-bit 28.4 range cannot be told.
  for (ULONG i = 0; i < count; ++i) {
    if (glyphs[i] > kMaxGlyphCode) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    const int64_t w = fnt_GlyphWidth(font, static_cast<uint16_t>(glyphs[i]));
    // Rounded advances are multiples of 16, so the largest that fits is 65520, or 4095 pixels;
    // 65536 is refused.
    if (RoundFix((scale * w) >> kWidthShift) > UINT16_MAX) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
  }
  for (ULONG i = 0; i < count; ++i) {
    const int64_t w = fnt_GlyphWidth(font, static_cast<uint16_t>(glyphs[i]));
    // Must match the expression checked above, or the cast could cut off high bits. A scale of
    // 19661 and a width of 500 give 9830500 >> 12 = 2400, which is 150 pixels.
    out[i] = static_cast<uint16_t>(RoundFix((scale * w) >> kWidthShift));
  }
  return 1;
}
