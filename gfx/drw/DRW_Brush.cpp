// Pens, brushes and raster operations: the realised brush record, the
// brush and pen translation into drawing-state operations, colour
// conversion of pens and brushes, mixes and ROP4 codes, and the classes of
// a blt's ROP4.
#include "gfx/drw/DRW_Brush.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "gfx/cmx/CMX_Analysis.h"
#include "gfx/cmx/CMX_Convert.h"
#include "gfx/drw/DRW_Later.h"
#include "gfx/drw/DRW_State.h"
#include "gfx/pdev/PDEV_Record.h"
#include "platform/lasterror/LastError.h"
#include "settings/value/DMA_Wrap.h"

namespace {

// The engine's hatch styles become the store's hatch codes 2-7; anything
// else the plain code 1.
uint8_t BrushHatchStyle(uint32_t hatch) { return hatch < HS_DDI_MAX ? static_cast<uint8_t>(hatch + 2) : 1; }

// The colour conversion's image format and depth of colour triples.
constexpr int32_t kBrushTripleFormat = 4;
constexpr int32_t kBrushTripleDepth = 24;
constexpr int32_t kBrushGraphicsGroup = 1;
// The screen colour of solid brushes in the page mode: a 24-bit colour.
constexpr DDMID kBrushScreenColour = 301;
// The cosmetic pens' resolution: one style unit is a twenty-fifth of an
// inch at it.
constexpr DDMID kBrushStyleResolution = 21;
constexpr int32_t kBrushStyleUnitsPerInch = 25;
// Patterns whose sides the pattern commands cannot carry.
constexpr uint32_t kBrushMaxSide = 0x7FFF;

// The pattern-and-destination ROP3 of each ROP2 code modulo 16 (index 0 is
// R2_WHITE, code 16).
constexpr std::array<uint8_t, 16> kBrushRop2To3 = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A,
                                                   0x5F, 0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA};

// The byte order of a device colour of the surface's palette: blue, green,
// red in memory, as the colour conversion takes them.
void BrushBytes(uint32_t colour, uint8_t out[3]) {
  out[0] = static_cast<uint8_t>(colour);
  out[1] = static_cast<uint8_t>(colour >> 8);
  out[2] = static_cast<uint8_t>(colour >> 16);
}

uint8_t BrushColourType(int converted) { return converted == 1 ? kDrwColourRgb : kDrwColourGrey; }

const uint8_t* BrushRows(const GFXBRUSH* b) { return reinterpret_cast<const uint8_t*>(b) + sizeof(GFXBRUSH); }

bool BrushEntry(const GFXBRUSH* b, uint32_t index, uint32_t* colour) {
  if (index >= b->tableCount) return false;
  std::memcpy(colour, reinterpret_cast<const uint8_t*>(b) + b->tableOffset + size_t{4} * index, 4);
  return true;
}

std::unique_ptr<uint8_t[]> BrushBuffer(size_t bytes) {
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[bytes == 0 ? 1 : bytes]);
}

// The pattern background from a colour-table entry: transparent and
// unconverted where the background mix leaves the page alone, else opaque
// in the converted colour.  Its command's result does not count (the cache
// sends it again next time); a failed conversion does.
bool BrushBackground(GFXPDEV* pdev, uint8_t target, uint32_t backgroundRop2, uint32_t colour) {
  uint8_t raw[3];
  BrushBytes(colour, raw);
  if (backgroundRop2 == R2_NOP) {
    drw_SetPatternColor(pdev->drawState, target, kDrwColourRgb, kDrwTransparent, raw);
    return true;
  }
  uint8_t converted[3];
  const int r = drw_ConvertColors(pdev, raw, 1, 1, converted);
  if (r == 0) return false;
  drw_SetPatternColor(pdev->drawState, target, BrushColourType(r), kDrwOpaque, converted);
  return true;
}

// The background of a two-colour pattern sent and its foreground (the
// other of the first two table entries) converted: the conversion's answer,
// 0 on failure.
int BrushTwoColours(GFXPDEV* pdev, uint8_t target, const GFXBRUSH* b, uint32_t foregroundEntry,
                    uint32_t backgroundRop2, uint8_t converted[3]) {
  uint32_t foreground = 0, background = 0;
  if (!BrushEntry(b, foregroundEntry, &foreground) || !BrushEntry(b, 1 - foregroundEntry, &background)) return 0;
  if (!BrushBackground(pdev, target, backgroundRop2, background)) return 0;
  uint8_t raw[3];
  BrushBytes(foreground, raw);
  return drw_ConvertColors(pdev, raw, 1, 1, converted);
}

BOOL BrushHatch(GFXPDEV* pdev, uint8_t target, const POINTL& origin, const GFXBRUSH* b, uint32_t backgroundRop2) {
  uint8_t converted[3];
  const int r = BrushTwoColours(pdev, target, b, 1, backgroundRop2, converted);
  if (r == 0) return FALSE_;
  drw_SetHatchPattern(pdev->drawState, origin.x, origin.y, target, BrushColourType(r), BrushHatchStyle(b->hatch),
                      converted);
  return TRUE_;
}

BOOL BrushMono(GFXPDEV* pdev, uint8_t target, const POINTL& origin, const GFXBRUSH* b, uint32_t backgroundRop2) {
  if (b->width > kBrushMaxSide || b->height > kBrushMaxSide) return FALSE_;
  uint8_t converted[3];
  const int r = BrushTwoColours(pdev, target, b, 0, backgroundRop2, converted);
  if (r == 0) return FALSE_;
  const size_t packed = (size_t{b->width} + 7) / 8, stored = drw_BrushRowBytes(b->width, b->format);
  std::unique_ptr<uint8_t[]> rows = BrushBuffer(packed * b->height);
  if (rows == nullptr) return FALSE_;
  for (uint32_t y = 0; y < b->height; ++y) std::memcpy(&rows[y * packed], BrushRows(b) + y * stored, packed);
  return drw_SetMaskPattern(pdev->drawState, origin.x, origin.y, target, BrushColourType(r), converted,
                            static_cast<uint16_t>(b->width), static_cast<uint16_t>(b->height), rows.get()) == 0;
}

// Every pixel as a blue, green, red triple: 4- and 8-bit pixels through the
// colour table (an index beyond it fails), 24-bit ones as stored.
bool BrushPatternTo24(const GFXBRUSH* b, uint8_t* out) {
  const size_t stored = drw_BrushRowBytes(b->width, b->format);
  for (uint32_t y = 0; y < b->height; ++y) {
    const uint8_t* row = BrushRows(b) + y * stored;
    for (uint32_t x = 0; x < b->width; ++x, out += 3) {
      if (b->format == BMF_24BPP) {
        std::memcpy(out, row + size_t{3} * x, 3);
        continue;
      }
      const uint32_t index = b->format == BMF_8BPP ? row[x] : (row[x / 2] >> ((x & 1) != 0 ? 0 : 4)) & 0xFu;
      uint32_t colour = 0;
      if (!BrushEntry(b, index, &colour)) return false;
      BrushBytes(colour, out);
    }
  }
  return true;
}

BOOL BrushColour(GFXPDEV* pdev, uint8_t target, const POINTL& origin, const GFXBRUSH* b) {
  if (b->format != BMF_4BPP && b->format != BMF_8BPP && b->format != BMF_24BPP) return FALSE_;
  if (b->width > kBrushMaxSide || b->height > kBrushMaxSide) return FALSE_;
  const size_t pixels = size_t{b->width} * b->height;
  std::unique_ptr<uint8_t[]> triples = BrushBuffer(3 * pixels), converted = BrushBuffer(3 * pixels);
  if (triples == nullptr || converted == nullptr || !BrushPatternTo24(b, triples.get())) return FALSE_;
  const int r = drw_ConvertColors(pdev, triples.get(), static_cast<int32_t>(b->width), static_cast<int32_t>(b->height),
                                  converted.get());
  if (r == 0) return FALSE_;
  const size_t length = r == 1 ? 3 * pixels : pixels;
  if (length > std::numeric_limits<uint32_t>::max()) return FALSE_;
  return drw_SetRasterPattern(pdev->drawState, origin.x, origin.y, target, BrushColourType(r), 8,
                              static_cast<uint16_t>(b->width), static_cast<uint16_t>(b->height), 1,
                              static_cast<uint32_t>(length), converted.get()) == 0;
}

// The page's colour census, which the colours of fills and pens join as
// the pixels of images do (it takes nothing while no scan is running).
PGCCENSUS* BrushCensus(GFXPDEV* pdev) { return &pdev->life.census; }

// In the page mode with a screen value, solid colours become the screen
// pattern in the colour the settings give; otherwise the converted colour.
BOOL BrushSolid(GFXPDEV* pdev, uint8_t target, uint32_t colour) {
  if (doc_InPageMode(pdev) != 0 && doc_PageModeScreen(pdev) != 0) {
    const uint32_t v = dma_GetValueAsInt(&pdev->devmode, nullptr, kBrushScreenColour, DMA_TYPE_ULONG);
    const uint8_t screen[3] = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    if (cmx_DetectImageColour(static_cast<uint32_t*>(pdev->greyCell), BrushCensus(pdev), pdev, screen, 1, 1,
                              nullptr, 0, kBrushTripleFormat, kBrushTripleDepth) < 0)
      return FALSE_;
    return drw_SetScreenPattern(pdev->drawState, kDrwTargetScreen, screen) == 0;
  }
  uint8_t raw[3], converted[3];
  BrushBytes(colour, raw);
  const int r = drw_ConvertColors(pdev, raw, 1, 1, converted);
  if (r == 0) return FALSE_;
  // Its result does not count: the cache sends a failed colour again.
  drw_SetSolidColor(pdev->drawState, target, BrushColourType(r), converted);
  return TRUE_;
}

// Start-gap arrays begin with their last element, whose length moves the
// offset along.
template <typename T, typename Sum>
void BrushStartGap(T* a, uint32_t n, Sum* offset) {
  const T last = a[n - 1];
  std::rotate(a, a + n - 1, a + n);
  *offset += last;
}

int32_t BrushSaturate(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

bool drw_SetDashReal(DRAWSTATE* ds, const LINEATTRS* la) {
  if (la->cstyle == 0 || la->pstyle == nullptr) return drw_SetLineTypeReal(ds, kDrwLineSolid, 0.0f, 0, nullptr) == 0;
  if (la->cstyle > kDrwMaxDashes) return false;
  std::array<float, kDrwMaxDashes> a{};
  for (uint32_t i = 0; i < la->cstyle; ++i) a[i] = la->pstyle[i].e;
  float offset = la->elStyleState.e;
  if ((la->fl & LA_STARTGAP) != 0) BrushStartGap(a.data(), la->cstyle, &offset);
  return drw_SetLineTypeReal(ds, kDrwLineDashes, offset, la->cstyle, a.data()) == 0;
}

bool drw_SetDashInt(GFXPDEV* pdev, DRAWSTATE* ds, const LINEATTRS* la) {
  std::array<int32_t, kDrwMaxDashes> a{};
  uint32_t n = 0;
  if ((la->fl & LA_ALTERNATE) != 0) {
    a[0] = a[1] = 1;
    n = 2;
  } else {
    if (la->cstyle == 0 || la->pstyle == nullptr) return drw_SetLineTypeInt(ds, kDrwLineSolid, 0, 0, nullptr) == 0;
    if (la->cstyle > kDrwMaxDashes) return false;
    const int64_t scale = pdev_GetSettingShort(pdev, kBrushStyleResolution) / kBrushStyleUnitsPerInch;
    n = la->cstyle;
    for (uint32_t i = 0; i < n; ++i) a[i] = BrushSaturate(int64_t{la->pstyle[i].l} * scale);
  }
  int64_t offset = la->elStyleState.l;
  if ((la->fl & LA_STARTGAP) != 0) BrushStartGap(a.data(), n, &offset);
  return drw_SetLineTypeInt(ds, kDrwLineDashes, BrushSaturate(offset), n, a.data()) == 0;
}

}  // namespace

size_t drw_BrushRowBytes(uint32_t width, uint32_t format) {
  uint32_t bits = GDI_BitsPerPixel(format);
  if (bits == 0) return 0;
  if (bits > 8) bits = 24;
  return (size_t{width} * bits + 31) / 32 * 4;
}

BOOL ddi_RealizeBrush(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ*, XLATEOBJ* xlate, ULONG hatch) {
  if (brush == nullptr || target == nullptr || pattern == nullptr || xlate == nullptr ||
      !pdev_IsValid(static_cast<const GFXPDEV*>(target->dhpdev))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE_;
  }
  const bool isPattern = hatch >= HS_DDI_MAX;
  uint32_t width = 0, height = 0, sourceBits = 0;
  size_t rowBytes = 0;
  if (isPattern) {
    if (pattern->sizlBitmap.cx <= 0 || pattern->sizlBitmap.cy <= 0 || pattern->pvScan0 == nullptr) return FALSE_;
    width = static_cast<uint32_t>(pattern->sizlBitmap.cx);
    height = static_cast<uint32_t>(pattern->sizlBitmap.cy);
    sourceBits = GDI_BitsPerPixel(pattern->iBitmapFormat);
    rowBytes = drw_BrushRowBytes(width, pattern->iBitmapFormat);
    // Rows are read lDelta apart; a step shorter than a row would read into
    // the next one or past the bits.
    if (rowBytes == 0 || std::abs(int64_t{pattern->lDelta}) < (int64_t{width} * sourceBits + 7) / 8) return FALSE_;
  }
  const uint32_t count = (xlate->flXlate & XO_TABLE) != 0 && xlate->pulXlate != nullptr ? xlate->cEntries : 0;
  const size_t rows = rowBytes * height;
  const size_t total = sizeof(GFXBRUSH) + rows + size_t{4} * count;
  if (total > std::numeric_limits<ULONG>::max()) return FALSE_;
  auto* b = static_cast<GFXBRUSH*>(BRUSHOBJ_pvAllocRbrush(brush, static_cast<ULONG>(total)));
  if (b == nullptr) return FALSE_;
  std::memset(b, 0, total);
  b->hatch = hatch;
  b->tableCount = count;
  b->tableOffset = static_cast<uint32_t>(sizeof(GFXBRUSH) + rows);
  uint8_t* const base = reinterpret_cast<uint8_t*>(b);
  if (count != 0) std::memcpy(base + b->tableOffset, xlate->pulXlate, size_t{4} * count);
  if (isPattern) {
    b->width = width;
    b->height = height;
    b->rowFlags = static_cast<uint16_t>(pattern->fjBitmap | BMF_TOPDOWN);
    b->format = sourceBits > 8 ? BMF_24BPP : pattern->iBitmapFormat;
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* from = static_cast<const uint8_t*>(pattern->pvScan0) + int64_t{y} * pattern->lDelta;
      uint8_t* to = base + sizeof(GFXBRUSH) + y * rowBytes;
      if (sourceBits == 16 || sourceBits == 32) {
        for (uint32_t x = 0; x < width; ++x) {
          uint32_t pixel = 0;
          std::memcpy(&pixel, from + size_t{x} * (sourceBits / 8), sourceBits / 8);
          BrushBytes(XLATEOBJ_iXlate(xlate, pixel), to + size_t{3} * x);
        }
      } else {
        std::memcpy(to, from, (size_t{width} * sourceBits + 7) / 8);
      }
    }
  }
  brush->pvRbrush = b;
  return TRUE_;
}

int drw_ConvertColors(GFXPDEV* pdev, const uint8_t* colours, int32_t width, int32_t height, uint8_t* out) {
  if (pdev == nullptr || colours == nullptr || out == nullptr || width <= 0 || height <= 0) return 0;
  auto* cell = static_cast<uint32_t*>(pdev->greyCell);
  if (cmx_DetectImageColour(cell, BrushCensus(pdev), pdev, colours, static_cast<uint32_t>(width),
                            static_cast<uint32_t>(height), nullptr, 0,
                            kBrushTripleFormat, kBrushTripleDepth) < 0)
    return 0;
  const int r = cmx_ConvertImage(pdev->colorState, cell, pdev, &pdev->devmode, colours, out, static_cast<uint32_t>(width),
                                 static_cast<uint32_t>(height), 0,
                                 kBrushGraphicsGroup, 1);
  return r == 1 || r == 2 ? r : 0;
}

BOOL drw_RealizeBrushPattern(GFXPDEV* pdev, int target, const POINTL* origin, BRUSHOBJ* brush, const ROP4* rop) {
  if (pdev == nullptr || pdev->drawState == nullptr || brush == nullptr) return FALSE_;
  const GFXBRUSH* realised = nullptr;
  if (brush->iSolidColor == 0xFFFFFFFFu) {
    realised = static_cast<const GFXBRUSH*>(BRUSHOBJ_pvGetRbrush(brush));
    if (realised == nullptr) return FALSE_;
  }
  uint32_t backgroundRop2 = 0;
  if (rop != nullptr) {
    const uint32_t pair = drw_Rop4ToRop2Pair(*rop);
    if (drw_SetRopMode(pdev->drawState, kDrwRopKindRop2, static_cast<int32_t>(pair & 0xFF)) != 0) return FALSE_;
    backgroundRop2 = pair >> 8;
  }
  const uint8_t t = static_cast<uint8_t>(target);
  const POINTL at = origin != nullptr ? *origin : POINTL{0, 0};
  if (realised == nullptr) return BrushSolid(pdev, t, brush->iSolidColor);
  if (realised->hatch < HS_DDI_MAX) return BrushHatch(pdev, t, at, realised, backgroundRop2);
  if (realised->format == BMF_1BPP) return BrushMono(pdev, t, at, realised, backgroundRop2);
  return BrushColour(pdev, t, at, realised);
}

BOOL drw_SetPen(GFXPDEV* pdev, const LINEATTRS* la) {
  if (pdev == nullptr || pdev->drawState == nullptr || la == nullptr) return FALSE_;
  DRAWSTATE* ds = pdev->drawState;
  if ((la->fl & LA_GEOMETRIC) == 0) {
    if (drw_SetLineWidth(ds, static_cast<float>(la->elWidth.l)) != 0) return FALSE_;
    return drw_SetDashInt(pdev, ds, la) ? TRUE_ : FALSE_;
  }
  const int32_t join = la->iJoin == JOIN_ROUND ? 2 : la->iJoin == JOIN_BEVEL ? 3 : 1;
  const int32_t cap = la->iEndCap == ENDCAP_ROUND ? 2 : la->iEndCap == ENDCAP_SQUARE ? 3 : 1;
  // A limit below 1 (or not a number) means no miter at all to the library.
  const float miter = la->eMiterLimit >= 1.0f ? la->eMiterLimit : 1.0f;
  if (drw_SetLineJoin(ds, join) != 0 || drw_SetLineCap(ds, cap) != 0 || drw_SetMiterLimit(ds, miter) != 0 ||
      drw_SetLineWidth(ds, la->elWidth.e) != 0)
    return FALSE_;
  return drw_SetDashReal(ds, la) ? TRUE_ : FALSE_;
}

ROP4 drw_MixToRop4(MIX mix) {
  return ROP4{kBrushRop2To3[((mix >> 8) & 0xFF) % 16]} << 8 | kBrushRop2To3[(mix & 0xFF) % 16];
}

uint32_t drw_Rop4ToRop2Pair(ROP4 rop4) {
  const auto code = [](uint32_t rop3) -> uint32_t {
    for (uint32_t k = 1; k <= 16; ++k)
      if (kBrushRop2To3[k % 16] == rop3) return k;
    return R2_COPYPEN;
  };
  return code((rop4 >> 8) & 0xFF) << 8 | code(rop4 & 0xFF);
}

DRWBLTROP drw_ClassifyBltRop(ROP4 rop4, bool hasMask, bool hasMaskPoint, bool hasBrush) {
  const uint32_t rop = rop4 & 0xFFFF, fore = rop & 0xFF, back = rop >> 8;
  const auto with = [](int treatment, int flush, int16_t kind, int32_t code, uint32_t colour = 0) {
    return DRWBLTROP{treatment, flush, kind, code, colour};
  };
  const int32_t foreRop2 = static_cast<int32_t>(drw_Rop4ToRop2Pair(rop) & 0xFF);
  if (fore != back && rop != 0xAAF0 && rop != 0xCCAA) return with(kDrwBltEngine, 1, 0, 0);
  if (rop == 0xAAAA) return with(kDrwBltNothing, 1, 0, 0);
  if (rop == 0xAAF0) return hasMask ? with(kDrwBltEngine, 1, 0, 0) : with(kDrwBltBrushFill, 0, kDrwRopKindRop2, foreRop2);
  if (rop == 0x0000 || rop == 0xFFFF)
    return with(kDrwBltSolidFill, 0, kDrwRopKindRop2, R2_COPYPEN, rop == 0 ? 0u : 0xFFFFFFu);
  switch (rop) {
    case 0x0505: case 0x0A0A: case 0x0F0F: case 0x5050: case 0x5A5A: case 0x5F5F:
    case 0xA0A0: case 0xA5A5: case 0xAFAF: case 0xF0F0: case 0xF5F5: case 0xFAFA:
      return with(kDrwBltBrushFill, 0, kDrwRopKindRop2, foreRop2);
    case 0x5555: return with(kDrwBltInvert, 0, kDrwRopKindRop2, R2_NOT);
    default: break;
  }
  if (rop == 0xCCAA && !hasMask && hasBrush) return with(kDrwBltNothing, 0, 0, 0);
  if (hasMask && hasMaskPoint && fore != back) return with(kDrwBltSource, 0, kDrwRopKindRop4, static_cast<int32_t>(rop));
  return with(kDrwBltSource, 0, kDrwRopKindRop3, static_cast<int32_t>(fore));
}

int16_t drw_PathFillMode(FLONG options) {
  if (options == FP_ALTERNATEMODE) return kDrwFillAlternate;
  if (options == FP_WINDINGMODE) return kDrwFillWinding;
  return -1;
}
