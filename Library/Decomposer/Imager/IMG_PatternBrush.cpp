// The pattern brushes: hatch, 1-bit mask and raster patterns.  Realising
// one renders its tile in device pixels through the image transfer once, so
// the page manager only ever repeats a ready tile.
#include <cstring>

#include "Library/Decomposer/Imager/IMG_Brush.h"
#include "Library/Decomposer/Imager/IMG_GeomAlloc.h"
#include "Library/Decomposer/Imager/IMG_ImageTransfer.h"
#include "Library/Decomposer/Imager/IMG_Matrix.h"
#include "Library/Decomposer/Imager/IMG_PageManagerInterface.h"
#include "Library/Decomposer/Imager/IMG_Records.h"

namespace {

// One byte per row, most significant bit leftmost; a clear bit is the line.
constexpr uint8_t kHatches[7][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
    {0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF},
    {0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFE},
    {0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F},
    {0xEF, 0xEF, 0xEF, 0x00, 0xEF, 0xEF, 0xEF, 0xEF},
    {0x7E, 0xBD, 0xDB, 0xE7, 0xE7, 0xDB, 0xBD, 0x7E},
};

enum class Kind { Hatch, Mask, Raster };

// All three pattern brushes share one record; the kind says which fields
// are read.
struct IMG_PatternBrush {
  // Must stay the first member: the creators hand out &b->head, and Of casts that pointer straight
  // back to the whole record.
  IMG_Brush head;
  // In user space as the record gave it until Realize replaces it with the tile's device corner,
  // which Select then rounds.
  IMG_Point origin;
  int32_t foregroundSpace;
  int32_t backgroundSpace;
  uint8_t foreground[3];
  uint8_t background[3];
  int32_t transparent;
  int32_t colourSpace;  // raster: 0 R, G, B; 1 grey
  int32_t depth;
  int32_t order;
  uint16_t patternId;
  uint16_t width;
  uint16_t rowBytes;
  uint16_t height;
  int32_t polarity;
  int32_t size;
  // Borrowed while bitsOwned is 0 (the hatch table or the caller's array), so a borrowed array
  // must outlive Realize; afterwards it is the tile the brush allocated.
  const uint8_t* bits;
  int32_t bitsOwned;
  Kind kind;
};

IMG_PatternBrush* Of(IMG_Brush* b) { return reinterpret_cast<IMG_PatternBrush*>(b); }

int Destroy(IMG_Brush* brush) {
  IMG_PatternBrush* b = Of(brush);
  // Copied out first because the context lives inside the brush, and the last free still needs it
  // while that memory goes away.
  IMG_JobContext context = brush->context;
  if (b->bitsOwned != 0) IMG_Geom_Free(&context, const_cast<uint8_t*>(b->bits));
  IMG_Geom_Free(&context, b);
  return 0;
}

// Turns the source pattern into a device tile and swaps it in for bits, origin and sizes together.
// Colours are converted first; the geometry fields change only after the transfer has succeeded,
// so a failed transfer leaves the old bits for Destroy to handle.
int Realize(IMG_Brush* brush, const IMG_Matrix* matrix) {
  IMG_PatternBrush* b = Of(brush);
  if (matrix == nullptr) return -1;
  if (b->kind != Kind::Raster) {
    if (IMG_Kernel_InvertColor(b->foregroundSpace, b->foreground) != 0 ||
        IMG_Kernel_InvertColor(b->backgroundSpace, b->background) != 0)
      return -1;
    // The colours are device R, G, B from here on.
    b->foregroundSpace = b->backgroundSpace = 0;
  }
  // One pattern pixel covers one user unit, so an 8 x 8 hatch at (10, 20) spans (10, 20) to (18,
  // 28) before the matrix maps it to device space.
  const IMG_Point c1 = b->origin;
  const IMG_Point c2{b->origin.x + b->width, b->origin.y + b->height};
  IMG_Point d1, d2;
  if (IMG_Matrix_DeviceRect(matrix, &c1, &c2, &d1, &d2) != 0) return -1;
  uint16_t w = 0, h = 0;
  if (IMG_Geom_DeviceExtent(&d1, &d2, &w, &h) != 0) return -1;
  const int orientation = IMG_Matrix_GetOrientation(matrix);
  if (orientation == IMG_ORIENT_NONE) return -1;
  // Raster tiles hold four bytes a pixel and the others one. The row length must fit 16 bits: a
  // raster tile 16383 wide needs 65532 bytes and passes, 16384 needs 65536 and is refused.
  const int pixelBytes = b->kind == Kind::Raster ? 4 : 1;
  const int64_t rowBytes = int64_t{w} * pixelBytes;
  if (rowBytes > 65535) return -1;
  const size_t tileBytes = static_cast<size_t>(rowBytes) * h;
  // An empty extent still asks for one byte, so that a null result means failure and nothing else.
  auto* tile = IMG_Geom_Alloc<uint8_t>(&brush->context, tileBytes > 0 ? tileBytes : 1);
  if (tile == nullptr) return -1;
  std::memset(tile, 0, tileBytes > 0 ? tileBytes : 1);
  // Just the linear terms go to the transfer; the translation has already gone into d1 and d2
  // through the device rectangle.
  const float m[4] = {matrix->a, matrix->b, matrix->c, matrix->d};
  IMG_ImageTransfer t{};
  t.sys = brush->context.services;
  t.matrix = m;
  t.source_width = b->width;
  t.source_stride = b->rowBytes;
  t.source_height = b->height;
  t.source = b->bits;
  t.orientation = static_cast<uint32_t>(orientation);
  t.dest_width = w;
  t.dest_row_bytes = static_cast<uint16_t>(rowBytes);
  t.dest_rows = h;
  t.dest = tile;
  if (b->kind == Kind::Raster) {
    t.colour_mode = static_cast<uint32_t>(b->colourSpace);
    t.source_bits = static_cast<uint8_t>(b->depth);
    t.interleaved = static_cast<uint32_t>(b->order);
    t.polarity = 1;
    t.four_byte_pixels = 1;
  } else {
    t.colour_mode = 1;
    t.source_bits = 1;
    t.polarity = b->polarity;
    // One source bit becomes one tile byte, which is why rowBytes equals w for hatches and masks.
    t.dest_bits = 8;
  }
  if (IMG_Kernel_TransferImage(&t) != 0) {
    IMG_Geom_Free(&brush->context, tile);
    return -1;
  }
  // The tile sits at the device corner; one wrap brings a corner left of or
  // above the page back into the first repeat.
  b->origin = d1;
  if (b->origin.x < 0) b->origin.x += w;
  if (b->origin.y < 0) b->origin.y += h;
  // Freed only now, since the transfer was reading these bits as its source. A hatch table or
  // caller's array has bitsOwned 0 and is left alone.
  if (b->bitsOwned != 0) IMG_Geom_Free(&brush->context, const_cast<uint8_t*>(b->bits));
  b->bits = tile;
  b->bitsOwned = 1;
  b->width = w;
  b->height = h;
  b->rowBytes = static_cast<uint16_t>(rowBytes);
  b->size = static_cast<int32_t>(tileBytes);
  // A grey source has become a colour tile, so the record must stop describing it as grey.
  if (b->kind == Kind::Raster) b->colourSpace = 0;
  return 0;
}

// Hands the current bits, sizes and colours to the page manager. Before Realize these would still
// be the undecoded source pattern in user space, so Realize has to come first.
int Select(IMG_Brush* brush, IMG_PageManagerInterface* pmi) {
  IMG_PatternBrush* b = Of(brush);
  if (pmi == nullptr || pmi->setPattern == nullptr) return -1;
  IMG_PMI_PatternRequest r{};
  // Adding a half and truncating rounds to the nearest pixel: 12.4 gives 12 and 12.5 gives 13.
  r.x = static_cast<int16_t>(static_cast<int32_t>(b->origin.x + 0.5f));
  r.y = static_cast<int16_t>(static_cast<int32_t>(b->origin.y + 0.5f));
  r.width = b->width;
  r.height = b->height;
  // Ownership does not pass with the handle: Destroy still frees the tile.
  r.handle = const_cast<uint8_t*>(b->bits);
  r.unused = b->size;
  switch (b->kind) {
    case Kind::Hatch: r.transparency = 0; break;
    case Kind::Mask: r.transparency = 1; break;
    case Kind::Raster: r.transparency = 2; break;
  }
  // For hatches and masks this field carries the transparent flag, not the brush's own polarity,
  // which the transfer has already used up.
  r.polarity = b->kind == Kind::Raster ? 1 : b->transparent;
  if (b->kind != Kind::Raster) {
    std::memcpy(r.foreground, b->foreground, 3);
    std::memcpy(r.background, b->background, 3);
  }
  r.id = b->patternId;
  return pmi->setPattern(pmi, &r);
}

// Shared start of the three creators. Zeroing the record leaves bitsOwned 0, so a new brush
// borrows its bits, and the context is copied by value into the head.
IMG_PatternBrush* Make(IMG_JobContext* context, Kind kind, uint8_t tag) {
  if (context == nullptr) return nullptr;
  auto* b = IMG_Geom_Alloc<IMG_PatternBrush>(context);
  if (b == nullptr) return nullptr;
  std::memset(static_cast<void*>(b), 0, sizeof(*b));
  b->head.destroy = Destroy;
  b->head.realize = Realize;
  b->head.select = Select;
  b->head.tag = tag;
  b->head.context = *context;
  b->kind = kind;
  return b;
}

// A grey colour arrives as its one byte; reading three would run past it.
void CopyColour(uint8_t* to, int32_t space, const uint8_t* from) {
  // With a grey colour the other two bytes keep the zeros from Make until Realize converts the
  // colour.
  std::memcpy(to, from, space == 1 ? 1 : 3);
}

}  // namespace

// The range check guards the index into the seven hatch rows. Width, height and size describe the
// table's 8 x 8 layout of one byte per row.
IMG_Brush* IMG_HatchBrush_Create(IMG_JobContext* context, const IMG_HatchRecord* record) {
  if (record == nullptr || record->hatch < 0 || record->hatch > 6) return nullptr;
  IMG_PatternBrush* b = Make(context, Kind::Hatch, IMG_BRUSH_HATCH);
  if (b == nullptr) return nullptr;
  b->origin = record->start;
  b->foregroundSpace = record->foregroundSpace;
  b->backgroundSpace = record->backgroundSpace;
  CopyColour(b->foreground, record->foregroundSpace, record->foreground);
  CopyColour(b->background, record->backgroundSpace, record->background);
  b->transparent = record->transparent;
  b->patternId = record->patternId;
  b->width = 8;
  b->rowBytes = 1;
  b->height = 8;
  b->polarity = record->polarity;
  b->size = 8;
  b->bits = kHatches[record->hatch];
  return &b->head;
}

IMG_Brush* IMG_MaskBrush_Create(IMG_JobContext* context, const IMG_MaskPatternRecord* record,
                                const uint8_t* bits) {
  if (record == nullptr || bits == nullptr) return nullptr;
  // Rows are rounded up to whole bytes: a width of 10 gives 2, so a height of 10 needs a size of
  // at least 20. The record's own rowBytes is not consulted.
  const uint16_t rowBytes = static_cast<uint16_t>((record->width + 7) / 8);
  // The tile is read from the caller's bits: fewer than the size claims
  // would be read past their end.
  if (record->size < int64_t{rowBytes} * record->height) return nullptr;
  IMG_PatternBrush* b = Make(context, Kind::Mask, IMG_BRUSH_MASK);
  if (b == nullptr) return nullptr;
  b->origin = record->start;
  b->foregroundSpace = record->foregroundSpace;
  b->backgroundSpace = record->backgroundSpace;
  CopyColour(b->foreground, record->foregroundSpace, record->foreground);
  CopyColour(b->background, record->backgroundSpace, record->background);
  b->transparent = record->transparent;
  b->patternId = record->patternId;
  b->width = record->width;
  b->rowBytes = rowBytes;
  b->height = record->height;
  // The mask's polarity is turned over here (1 becomes 0, anything else 1), whereas a hatch passes
  // its value on unchanged.
  b->polarity = record->polarity != 1 ? 1 : 0;
  b->size = rowBytes * record->height;
  b->bits = bits;
  return &b->head;
}

IMG_Brush* IMG_RasterBrush_Create(IMG_JobContext* context, const IMG_RasterPatternRecord* record,
                                  const uint8_t* bits) {
  if (record == nullptr || bits == nullptr) return nullptr;
  // One byte a pixel for grey, otherwise three. A colour width of 21845 just fits the 16-bit row
  // length with 65535 bytes; 21846 is refused.
  const int64_t rowBytes = record->colourSpace == 1 ? int64_t{record->width}
                                                    : 3 * int64_t{record->width};
  if (rowBytes > 65535 || record->size < rowBytes * record->height) return nullptr;
  IMG_PatternBrush* b = Make(context, Kind::Raster, IMG_BRUSH_RASTER);
  if (b == nullptr) return nullptr;
  b->origin = record->start;
  b->width = record->width;
  b->rowBytes = static_cast<uint16_t>(rowBytes);
  b->height = record->height;
  b->colourSpace = record->colourSpace;
  b->depth = record->depth;
  b->order = record->order;
  // Cannot overflow, because the product was checked against the record's 32-bit size above.
  b->size = static_cast<int32_t>(rowBytes * record->height);
  b->bits = bits;
  b->patternId = record->patternId;
  return &b->head;
}
