// The colour census of a page.
#include "gfx/doc/DOC_Census.h"

#include <algorithm>

namespace {

uint32_t Rgb(const uint8_t* p) { return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]; }

// The colour of palette entry (or grey level) index; an index past the
// palette names no colour of its own and is taken as black, so nothing is
// read beyond the palette.
uint32_t EntryColour(const uint8_t* palette, uint32_t entries, uint32_t index, int depth) {
  if (palette == nullptr) {
    const uint32_t levels = (1u << depth) - 1;
    return (index * 255 / levels) * 0x010101u;
  }
  return index < entries ? Rgb(palette + 3 * size_t{index}) : 0;
}

}  // namespace

void pgc_Reset(PGCCENSUS* census, int32_t mode, uint32_t limit) {
  if (census == nullptr) return;
  census->active = 1;
  census->count = 0;
  census->limit = std::min(limit, kPgcMaxColours);
  census->mode = mode;
  std::fill(std::begin(census->colours), std::end(census->colours), kPgcWhite);
}

int pgc_Add(PGCCENSUS* census, uint32_t colour) {
  if (census == nullptr) return -1;
  if (census->active == 0) return 0;
  colour &= 0xFFFFFF;
  if (colour == kPgcWhite) return 0;
  if (census->mode == kPgcMonochrome && colour == 0) return 0;
  if (census->mode == kPgcGreyAsBlack && (colour >> 16) == ((colour >> 8) & 0xFF) && (colour & 0xFF) == (colour >> 16))
    colour = 0;
  for (uint32_t i = 0; i < census->count; ++i)
    if (census->colours[i] == colour) return 0;
  if (census->count + 1 > census->limit) {
    census->active = 0;
    return 0;
  }
  census->colours[census->count++] = colour;
  return 0;
}

int pgc_IsActive(const PGCCENSUS* census) { return census != nullptr && census->active != 0 ? 1 : 0; }

int pgc_AddImage(PGCCENSUS* census, const uint8_t* data, uint32_t width, uint32_t rows, int depth,
                 const uint8_t* palette, uint32_t entries) {
  if (census == nullptr) return -1;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 24) return -1;
  if (depth == 1) {
    // Only the two colours of the palette can appear: each is added once
    // it has been seen, and the walk ends when both have.
    bool seen[2] = {false, false};
    if (data == nullptr && size_t{width} * rows != 0) return -1;
    const size_t stride = (size_t{width} + 7) / 8;
    for (uint32_t y = 0; y < rows && pgc_IsActive(census); ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        const unsigned bit = (data[y * stride + x / 8] >> (7 - x % 8)) & 1;
        if (seen[bit]) continue;
        seen[bit] = true;
        pgc_Add(census, EntryColour(palette, entries, bit, 1));
        if (seen[0] && seen[1]) return 0;
      }
    }
    return 0;
  }
  if (data == nullptr && size_t{width} * rows != 0) return -1;
  const size_t stride = (size_t{width} * static_cast<size_t>(depth) + 7) / 8;
  for (uint32_t y = 0; y < rows; ++y) {
    const uint8_t* row = data + y * stride;
    for (uint32_t x = 0; x < width; ++x) {
      if (!pgc_IsActive(census)) return 0;
      uint32_t colour;
      if (depth == 24) {
        colour = Rgb(row + 3 * size_t{x});
      } else {
        const size_t bit = size_t{x} * static_cast<size_t>(depth);
        const unsigned index = (row[bit / 8] >> (8 - depth - static_cast<int>(bit % 8))) & ((1u << depth) - 1);
        colour = EntryColour(palette, entries, index, depth);
      }
      pgc_Add(census, colour);
    }
  }
  return 0;
}

int32_t pgc_Mode(const PGCCENSUS* census, int32_t mode) {
  if (mode == kPgcGreyAsBlack && pgc_IsActive(census))
    return mode + 16 * static_cast<int32_t>(census->count);
  return mode;
}
