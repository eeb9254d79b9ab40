// Engine brushes: solid, pattern and hatch brushes, and the driver's
// realisation of a brush, asked for once per brush.
#include <cstring>
#include <memory>

#include "platform/gdi/GdiEngineImpl.h"

namespace {

// Keeps a brush as a private record whose first member is the public BRUSHOBJ handed to callers.
// The create functions fill the record, and a driver's request for the realised brush leads to one
// call into the driver, which allocates its data through the engine and so leaves it in the same
// record. Software drawing skips the driver and reads single pixels of the stored pattern.
// Deleting the brush frees the record, the pattern copy and a translation made here, but not one
// passed in by the caller.
struct GdiBrushRec {
  BRUSHOBJ pub{};
  std::unique_ptr<uint64_t[]> realization;
  SURFOBJ* pattern = nullptr;  // engine-owned copy
  XLATEOBJ* xlate = nullptr;   // the caller's, or ours for hatches
  bool ownXlate = false;
  ULONG hatch = 0xFFFFFFFFu;
  SURFOBJ* target = nullptr;
  ULONG realizations = 0;
};

// Holds only while pub is the first member, and only for brushes made by the create functions
// below.
GdiBrushRec* BrushOf(BRUSHOBJ* b) { return reinterpret_cast<GdiBrushRec*>(b); }

// Rows of the six hatches, top row first: ones are the hatch lines.
constexpr uint8_t kHatchRows[HS_DDI_MAX][8] = {
    {0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00},  // horizontal
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},  // vertical
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // forward diagonal
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // backward diagonal
    {0x08, 0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08},  // cross
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // diagonal cross
};

}  // namespace

// Called by the driver from inside its realize function. The size is rounded up to whole 64-bit
// words, so 9 bytes take 2 words, which gives 8-byte alignment; the block is zeroed, and a second
// call frees the first block.
void* BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* brush, ULONG bytes) {
  if (brush == nullptr || bytes == 0) return nullptr;
  GdiBrushRec* b = BrushOf(brush);
  b->realization.reset(new uint64_t[(size_t{bytes} + 7) / 8]());
  return b->realization.get();
}

void* BRUSHOBJ_pvGetRbrush(BRUSHOBJ* brush) {
  if (brush == nullptr) return nullptr;
  if (brush->pvRbrush != nullptr) return brush->pvRbrush;
  GdiBrushRec* b = BrushOf(brush);
  // Solid brushes have no target, so they never reach a driver.
  if (b->target == nullptr) return nullptr;
  auto realize = reinterpret_cast<PFN_DrvRealizeBrush>(
      GDI_DriverFunction(b->target->hdev, INDEX_DrvRealizeBrush));
  if (realize == nullptr) return nullptr;
  ++b->realizations;
  if (!realize(brush, b->target, b->pattern, nullptr, b->xlate, b->hatch)) {
    // Drops whatever the driver allocated before it failed; pvRbrush stays null, so the next call
    // asks again.
    b->realization.reset();
    return nullptr;
  }
  // The driver hands its realisation back by allocating it; the engine
  // keeps the pointer for every later call with this brush.
  brush->pvRbrush = b->realization.get();
  return brush->pvRbrush;
}

BRUSHOBJ* GDI_CreateSolidBrush(ULONG colour) {
  auto* b = new GdiBrushRec;
  b->pub.iSolidColor = colour;
  return &b->pub;
}

BRUSHOBJ* GDI_CreatePatternBrush(SURFOBJ* pattern, XLATEOBJ* xlate, SURFOBJ* target) {
  if (pattern == nullptr || pattern->pvScan0 == nullptr) return nullptr;
  // The pixels are copied, so the caller may change or delete its pattern afterwards. The
  // translation is kept by pointer and has to outlive the brush.
  SURFOBJ* copy = GDI_NewBitmap(pattern->sizlBitmap.cx, pattern->sizlBitmap.cy, pattern->iBitmapFormat);
  if (copy == nullptr) return nullptr;
  for (LONG y = 0; y < pattern->sizlBitmap.cy; ++y)
    for (LONG x = 0; x < pattern->sizlBitmap.cx; ++x) GDI_SetPixel(copy, x, y, GDI_GetPixel(pattern, x, y));
  auto* b = new GdiBrushRec;
  b->pub.iSolidColor = 0xFFFFFFFFu;
  b->pattern = copy;
  b->xlate = xlate;
  b->target = target;
  return &b->pub;
}

BRUSHOBJ* GDI_CreateHatchBrush(ULONG hatch, ULONG colour, SURFOBJ* target) {
  if (hatch >= HS_DDI_MAX) return nullptr;
  SURFOBJ* bits = GDI_NewBitmap(8, 8, BMF_1BPP);
  if (bits == nullptr) return nullptr;
  for (LONG y = 0; y < 8; ++y)
    for (LONG x = 0; x < 8; ++x) GDI_SetPixel(bits, x, y, (kHatchRows[hatch][y] >> (7 - x)) & 1u);
  auto* b = new GdiBrushRec;
  b->pub.iSolidColor = 0xFFFFFFFFu;
  b->pattern = bits;
  // Pattern bit 0 becomes white and bit 1 the hatch colour.
  const ULONG table[2] = {0x00FFFFFFu, colour};
  b->xlate = GDI_CreateXlate(table, 2);
  b->ownXlate = true;
  b->hatch = hatch;
  b->target = target;
  return &b->pub;
}

void GDI_DeleteBrush(BRUSHOBJ* brush) {
  if (brush == nullptr) return;
  GdiBrushRec* b = BrushOf(brush);
  if (b->pattern != nullptr) EngDeleteSurface(b->pattern->hsurf);
  if (b->ownXlate) GDI_DeleteXlate(b->xlate);
  delete b;
}

ULONG GDI_BrushPixel(const BRUSHOBJ* brush, const POINTL* origin, LONG x, LONG y) {
  if (brush == nullptr) return 0;
  const auto* b = reinterpret_cast<const GdiBrushRec*>(brush);
  if (b->pattern == nullptr) return brush->iSolidColor;
  const LONG w = b->pattern->sizlBitmap.cx, h = b->pattern->sizlBitmap.cy;
  const LONG ox = origin == nullptr ? 0 : origin->x, oy = origin == nullptr ? 0 : origin->y;
  // The second remainder brings negative offsets into range: with w = 8 and x - ox = -3, -3 + 8
  // gives column 5. The 64-bit difference cannot overflow.
  const LONG px = static_cast<LONG>(((int64_t{x} - ox) % w + w) % w);
  const LONG py = static_cast<LONG>(((int64_t{y} - oy) % h + h) % h);
  return XLATEOBJ_iXlate(b->xlate, GDI_GetPixel(b->pattern, px, py));
}

ULONG GDI_BrushRealizations(const BRUSHOBJ* brush) {
  return brush == nullptr ? 0 : reinterpret_cast<const GdiBrushRec*>(brush)->realizations;
}
