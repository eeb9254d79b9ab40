// The pixels of a blt's source, read row by row into packed blocks.
#include "gfx/img/DRW_Pixels.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/globalmem/GlobalMem.h"

namespace {

constexpr uint32_t kDrwWhite = 0xFFFFFF;

// The stride is signed and the product is taken in 64 bits, so a bottom-up surface, whose lDelta
// is negative, steps backwards from its top row without wrapping. With lDelta -40, row 2 lies 80
// bytes before pvScan0.
const uint8_t* DrwRowAt(const SURFOBJ* s, int64_t y) {
  return static_cast<const uint8_t*>(s->pvScan0) + y * int64_t{s->lDelta};
}

// Assembles the pixel low byte first and one byte at a time, so no alignment is needed and a
// 24-bit pixel at the end of a row does not cause a fourth byte to be read. Bytes 12 34 56 (hex)
// give 0x563412.
uint32_t DrwReadPixel(const uint8_t* p, uint32_t bytes) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < bytes; ++i) v |= uint32_t{p[i]} << (8 * i);
  return v;
}

// The leftmost pixel sits in the highest bits of its byte. At 4 bits, index 3 is the low half of
// byte 1; at 1 bit, index 10 is bit 5 of byte 1.
uint32_t DrwIndexAt(const uint8_t* row, uint32_t i, uint32_t bits) {
  if (bits == 8) return row[i];
  if (bits == 4) return (i & 1) != 0 ? row[i >> 1] & 0xFu : row[i >> 1] >> 4;
  return (row[i >> 3] >> (7 - (i & 7))) & 1u;
}

// The top byte is masked off first, so 0xFF000000 still counts as black.
bool DrwBlackOrWhite(uint32_t colour) {
  colour &= kDrwWhite;
  return colour == 0 || colour == kDrwWhite;
}

// The block of a rectangle's rows: its row size and whole size within 32
// bits, or nothing.
uint8_t* DrwRowBlock(uint64_t rowBytes, uint64_t rows, uint32_t* bytes) {
  const uint64_t total = rowBytes * rows;
  if (rowBytes == 0 || rows == 0 || total > std::numeric_limits<uint32_t>::max()) return nullptr;
  auto* block = static_cast<uint8_t*>(GlobalAlloc(GMEM_FIXED, static_cast<size_t>(total)));
  // The size is written only once the allocation has succeeded; on failure the caller's variable
  // keeps its old value.
  if (block != nullptr && bytes != nullptr) *bytes = static_cast<uint32_t>(total);
  return block;
}

}  // namespace

int drw_ClassifyXlate(XLATEOBJ* xlate, uint32_t bits) {
  // Indexed and 16-bit sources must leave before the probes below, which stand for single bytes of
  // a 24- or 32-bit pixel and mean nothing as indices or 16-bit values.
  if (bits <= 8) return kDrwXlateKeep;
  if (bits == 16) return kDrwXlateEach;
  const uint32_t b0 = XLATEOBJ_iXlate(xlate, 0xFF), b1 = XLATEOBJ_iXlate(xlate, 0xFF00);
  const uint32_t b2 = XLATEOBJ_iXlate(xlate, 0xFF0000), b3 = XLATEOBJ_iXlate(xlate, 0xFF000000u);
  if (b0 == 0xFF0000 && b1 == 0xFF00 && b2 == 0xFF && b3 == 0) return kDrwXlateSwap;
  const bool threeKept = b0 == 0xFF && b1 == 0xFF00 && b2 == 0xFF0000;
  if (threeKept && b3 == 0) return bits == 32 ? kDrwXlateDropFourth : kDrwXlateEach;
  // A 32-bit source that keeps all four bytes falls through to the per-pixel class, because the
  // keep class copies three-byte pixels only.
  if (threeKept && b3 == 0xFF000000u && bits == 24) return kDrwXlateKeep;
  return kDrwXlateEach;
}

uint32_t drw_OutputBits(uint32_t bits) { return bits <= 8 ? bits : 24; }

// Rounds up to whole bytes: 10 pixels at 1 bit take (10 + 7) / 8 = 2 bytes, and 3 pixels at 4 bits
// take 19 / 8 = 2.
uint64_t drw_PackedRowBytes(uint64_t width, uint32_t bits) { return (width * bits + 7) / 8; }

void drw_ShiftBits(const uint8_t* row, uint64_t first, uint64_t count, uint64_t available, uint8_t* out) {
  const uint64_t outBytes = (count + 7) / 8;
  // Clearing the output first lets the loop stop at the end of the row, with the remaining bytes
  // already 0.
  std::memset(out, 0, static_cast<size_t>(outBytes));
  // For first 3, count 10 and available 12, end is 12. Output byte 0 joins the low five bits of
  // row[0] to the top three of row[1]; byte 1 starts at bit 11, has one valid bit left and is
  // masked to 0x80.
  const uint64_t end = std::min(first + count, available);
  for (uint64_t i = 0; i < outBytes; ++i) {
    const uint64_t bit = first + 8 * i;
    if (bit >= end) break;
    const uint64_t at = bit / 8;
    const unsigned shift = static_cast<unsigned>(bit % 8);
    uint32_t v = uint32_t{row[at]} << shift;
    // The next byte only when one of its bits is wanted.
    if (shift != 0 && (at + 1) * 8 < end) v |= uint32_t{row[at + 1]} >> (8 - shift);
    const uint64_t valid = end - bit;
    // Clears the bits past end, which are either padding or beyond the row. The mask also leaves
    // bits above the low byte, but the cast below drops them.
    if (valid < 8) v &= 0xFFu << (8 - valid);
    out[i] = static_cast<uint8_t>(v);
  }
}

void drw_RowTo24(const uint8_t* pixels, uint32_t width, uint32_t bits, int xlateClass, XLATEOBJ* xlate,
                 uint8_t* out) {
  const uint32_t step = bits / 8;
  // 24-bit pixels that stay as they are make the row itself.
  if (xlateClass == kDrwXlateKeep && step == 3) {
    std::memcpy(out, pixels, size_t{width} * 3);
    return;
  }
  for (uint32_t i = 0; i < width; ++i, pixels += step, out += 3) {
    // The step tests keep a class from being applied to a pixel too short for it; 16-bit pixels
    // always reach the translation branch.
    if (xlateClass == kDrwXlateSwap && step >= 3) {
      out[0] = pixels[2];
      out[1] = pixels[1];
      out[2] = pixels[0];
    } else if ((xlateClass == kDrwXlateDropFourth && step == 4) || (xlateClass == kDrwXlateKeep && step == 3)) {
      std::memcpy(out, pixels, 3);
    } else {
      // The translated colour is stored low byte first, the same order the copying branches leave,
      // so a row looks alike whichever class produced it.
      const uint32_t c = XLATEOBJ_iXlate(xlate, DrwReadPixel(pixels, step));
      out[0] = static_cast<uint8_t>(c);
      out[1] = static_cast<uint8_t>(c >> 8);
      out[2] = static_cast<uint8_t>(c >> 16);
    }
  }
}

void drw_RowWhiteMask(const uint8_t* pixels, uint32_t width, uint32_t bits, int xlateClass, XLATEOBJ* xlate,
                      uint8_t* out) {
  std::memset(out, 0, (size_t{width} + 7) / 8);
  for (uint32_t i = 0; i < width; ++i) {
    bool white;
    if (bits <= 8) {
      white = (drw_IndexColour(xlate, DrwIndexAt(pixels, i, bits)) & kDrwWhite) == kDrwWhite;
    } else {
      const uint32_t step = bits / 8;
      // White is three 0xFF bytes whether or not the first and third are exchanged, and a fourth
      // byte is ignored, so the raw bytes answer for every class except the per-pixel one.
      const uint8_t* p = pixels + size_t{i} * step;
      // Pixels whose bytes are already device colours are read as they are.
      if (bits != 16 && xlateClass != kDrwXlateEach) white = p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF;
      else white = (XLATEOBJ_iXlate(xlate, DrwReadPixel(p, step)) & kDrwWhite) == kDrwWhite;
    }
    if (white) out[i / 8] = static_cast<uint8_t>(out[i / 8] | (0x80u >> (i % 8)));
  }
}

uint32_t drw_IndexColour(XLATEOBJ* xlate, uint32_t index) { return XLATEOBJ_iXlate(xlate, index); }

bool drw_SourceIsBlackWhite(const DRWSOURCE* src) {
  const SURFOBJ* s = src->surface;
  const uint32_t bits = GDI_BitsPerPixel(s->iBitmapFormat);
  // Only the two colours are looked at, not the pixels, so a colour that no pixel uses can still
  // make the answer false.
  if (bits == 1) return DrwBlackOrWhite(drw_IndexColour(src->xlate, 0)) && DrwBlackOrWhite(drw_IndexColour(src->xlate, 1));
  const uint64_t available = uint64_t{static_cast<uint32_t>(s->sizlBitmap.cx)} * bits;
  // One row buffer serves the whole rectangle. It holds packed indices up to 8 bits and triples
  // above, the layouts the two branches of the loop write.
  const size_t rowBytes = static_cast<size_t>(bits <= 8 ? drw_PackedRowBytes(src->width, bits) : size_t{src->width} * 3);
  std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[rowBytes]);
  // Running out of memory gives the same answer as a coloured source.
  if (row == nullptr) return false;
  const int cls = drw_ClassifyXlate(src->xlate, bits);
  for (uint32_t y = 0; y < src->height; ++y) {
    const uint8_t* from = DrwRowAt(s, int64_t{src->y} + y);
    if (bits <= 8) {
      drw_ShiftBits(from, uint64_t{static_cast<uint32_t>(src->x)} * bits, uint64_t{src->width} * bits, available,
                    row.get());
      for (uint32_t i = 0; i < src->width; ++i)
        if (!DrwBlackOrWhite(drw_IndexColour(src->xlate, DrwIndexAt(row.get(), i, bits)))) return false;
    } else {
      drw_RowTo24(from + size_t{static_cast<uint32_t>(src->x)} * (bits / 8), src->width, bits, cls, src->xlate,
                  row.get());
      for (uint32_t i = 0; i < src->width; ++i) {
        const uint8_t* p = row.get() + 3 * size_t{i};
        // Black and white read the same in either byte order, so the order of the triple does not
        // matter here.
        if (!DrwBlackOrWhite(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16)) return false;
      }
    }
  }
  return true;
}

uint8_t* drw_ExtractRows(const DRWSOURCE* src, bool maskMode, uint32_t* bytes) {
  const SURFOBJ* s = src->surface;
  const uint32_t bits = GDI_BitsPerPixel(s->iBitmapFormat);
  if (bits == 0 || s->pvScan0 == nullptr) return nullptr;
  // The mode decides the row size: 10 pixels of a 32-bit source take 30 bytes as triples but 2 as
  // a mask.
  const uint64_t rowBytes = drw_PackedRowBytes(src->width, maskMode ? 1 : drw_OutputBits(bits));
  uint8_t* block = DrwRowBlock(rowBytes, src->height, bytes);
  if (block == nullptr) return nullptr;
  const int cls = drw_ClassifyXlate(src->xlate, bits);
  const uint64_t available = uint64_t{static_cast<uint32_t>(s->sizlBitmap.cx)} * bits;
  const uint64_t first = uint64_t{static_cast<uint32_t>(src->x)} * bits;
  // The indices of a 4- or 8-bit row before the mask test reads them.
  std::unique_ptr<uint8_t[]> indices;
  // A one-bit source needs no index buffer, since its bits are shifted straight into the mask.
  const bool viaIndices = maskMode && bits > 1 && bits <= 8;
  if (viaIndices) {
    indices.reset(new (std::nothrow) uint8_t[static_cast<size_t>(drw_PackedRowBytes(src->width, bits))]);
    if (indices == nullptr) {
      // The caller receives only null and could not free the block. The size has already been
      // written by now, so it means something only together with a non-null result.
      GlobalFree(block);
      return nullptr;
    }
  }
  // A one-bit source whose two colours are the same has no white pixel
  // in one polarity and no black one in the other: the bits mean nothing.
  const bool uniform = maskMode && bits == 1 &&
                       (drw_IndexColour(src->xlate, 0) & kDrwWhite) == (drw_IndexColour(src->xlate, 1) & kDrwWhite);
  for (uint32_t y = 0; y < src->height; ++y) {
    const uint8_t* from = DrwRowAt(s, int64_t{src->y} + y);
    uint8_t* out = block + y * rowBytes;
    if (bits <= 8) {
      if (uniform) {
        std::memset(out, 0, static_cast<size_t>(rowBytes));
      } else if (viaIndices) {
        drw_ShiftBits(from, first, uint64_t{src->width} * bits, available, indices.get());
        drw_RowWhiteMask(indices.get(), src->width, bits, cls, src->xlate, out);
      } else {
        drw_ShiftBits(from, first, uint64_t{src->width} * bits, available, out);
      }
    } else {
      // Direct-colour pixels are whole bytes, so the bit offset divides exactly: x = 5 at 24 bits
      // gives 120 / 8 = 15.
      const uint8_t* pixels = from + first / 8;
      if (maskMode) drw_RowWhiteMask(pixels, src->width, bits, cls, src->xlate, out);
      else drw_RowTo24(pixels, src->width, bits, cls, src->xlate, out);
    }
  }
  return block;
}

uint8_t* drw_ExtractMaskRows(const SURFOBJ* mask, POINTL at, uint32_t width, uint32_t height, uint32_t* bytes) {
  if (mask == nullptr || mask->iBitmapFormat != BMF_1BPP || mask->pvScan0 == nullptr) return nullptr;
  const uint64_t rowBytes = drw_PackedRowBytes(width, 1);
  uint8_t* block = DrwRowBlock(rowBytes, height, bytes);
  if (block == nullptr) return nullptr;
  // A negative start is taken as 0, so nothing before the surface's first row or column is read.
  const int64_t x = std::max<LONG>(at.x, 0), y0 = std::max<LONG>(at.y, 0);
  const uint64_t available = static_cast<uint32_t>(std::max<LONG>(mask->sizlBitmap.cx, 0));
  for (uint32_t r = 0; r < height; ++r) {
    uint8_t* out = block + r * rowBytes;
    const int64_t y = y0 + r;
    // Rows below the surface are filled with 0 without forming their address; columns past the
    // right edge become 0 inside drw_ShiftBits, where available equals the width because a mask
    // pixel is one bit.
    if (y >= mask->sizlBitmap.cy) std::memset(out, 0, static_cast<size_t>(rowBytes));
    else drw_ShiftBits(DrwRowAt(mask, y), static_cast<uint64_t>(x), width, available, out);
  }
  return block;
}
