// The pixels of a blt's source: its rows read top row first from any engine
// bitmap (1, 4, 8, 16, 24 or 32 bits, either row order) and packed without
// padding, indexed pixels kept as indices, direct colours turned into the
// device's blue, green, red triples, or a one-bit mask of the white pixels
// for sources drawn through the brush; and the rows of a one-bit mask
// surface.  Row blocks are global memory that the caller frees (an image
// band takes its block over).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gdi/GdiEngine.h"

// How direct-colour pixels become triples, chosen from the translation.
constexpr int kDrwXlateKeep = 0;        // indices, or 24-bit pixels already in device order
constexpr int kDrwXlateEach = 2;        // every pixel through XLATEOBJ_iXlate
constexpr int kDrwXlateSwap = 6;        // first and third byte exchanged
constexpr int kDrwXlateDropFourth = 10;  // the first three bytes of 32-bit pixels

// A rectangle of a bitmap, inside it.
struct DRWSOURCE {
  const SURFOBJ* surface;
  XLATEOBJ* xlate;  // may be null (24-bit sources only)
  int32_t x, y;
  uint32_t width, height;
};

// The class of a translation for a source of bits per pixel: 0 for 8 and
// below, 2 for 16; for 24 and 32 the images of 0xFF, 0xFF00, 0xFF0000 and
// 0xFF000000 decide (exchanged red and blue 6, the fourth byte dropped 10
// for 32 and 2 for 24 bits, all four kept 0 for 24 bits, otherwise 2).
int drw_ClassifyXlate(XLATEOBJ* xlate, uint32_t bits);

// Bits of one output pixel: the source's for indexed pixels, else 24.
uint32_t drw_OutputBits(uint32_t bits);
// Bytes of a packed row: (width x bits + 7) / 8.
uint64_t drw_PackedRowBytes(uint64_t width, uint32_t bits);

// Copies count bits of row from bit first on into out, left-aligned in
// (count + 7) / 8 bytes.  Bits at or past available (the row's width in
// bits) read as 0 and their bytes are never touched; the pad bits of the
// last byte are 0.
void drw_ShiftBits(const uint8_t* row, uint64_t first, uint64_t count, uint64_t available, uint8_t* out);

// Direct-colour pixels (16, 24 or 32 bits, starting at pixels) as blue,
// green, red triples by their class.
void drw_RowTo24(const uint8_t* pixels, uint32_t width, uint32_t bits, int xlateClass, XLATEOBJ* xlate,
                 uint8_t* out);
// Bit 7 - (i mod 8) of byte i / 8 set for every white pixel i.  pixels:
// the row's indices left-aligned for 4 and 8 bits, its first pixel for
// direct colours.
void drw_RowWhiteMask(const uint8_t* pixels, uint32_t width, uint32_t bits, int xlateClass, XLATEOBJ* xlate,
                      uint8_t* out);

// The device colour (0xRRGGBB) an index of an indexed source stands for.
uint32_t drw_IndexColour(XLATEOBJ* xlate, uint32_t index);
// Whether every pixel of the rectangle is black or white: a one-bit source
// by its two colours, 4- and 8-bit sources by the colour of each pixel,
// direct colours after translation.
bool drw_SourceIsBlackWhite(const DRWSOURCE* source);

// The rectangle's rows in one block: packed image rows (indices or
// triples), or in mask mode one bit a pixel, 1 for white (a one-bit source
// as it is, all 0 when both its colours are the same).  bytes receives the
// block's size.  Null when the block would pass 32 bits or memory is short.
uint8_t* drw_ExtractRows(const DRWSOURCE* source, bool maskMode, uint32_t* bytes);
// The rows of a one-bit mask surface from the point on, (width + 7) / 8
// bytes each, top row first; what lies outside the surface reads 0.  Null
// for another format, a size past 32 bits or no memory.
uint8_t* drw_ExtractMaskRows(const SURFOBJ* mask, POINTL at, uint32_t width, uint32_t height, uint32_t* bytes);
