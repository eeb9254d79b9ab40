// The scan-conversion core behind a glyph conversion: maps the points into a
// raster grid, walks the contours, flattens curves, optionally strokes the
// outline with a pen, records where edges cross the row centres and turns
// each row's crossings into inclusive spans under a fill rule, with
// optional dropout control.  Grey output uses a grid twice as fine.
#pragma once

#include <cstdint>

#include "Library/Decomposer/Font/GOC_Converter.h"

// One crossing (or touch) record of a grid row.
struct GOC_Crossing {
  int16_t x;
  int16_t winding;
  int16_t touch;
  int16_t count;
  int32_t next;  // index in the pool, -1 ends the row
};
static_assert(sizeof(GOC_Crossing) == 12, "crossing record");

// Point types as the walk sees them.
constexpr uint8_t GOC_TypeContourStart = 0x10;
constexpr uint8_t GOC_TypeLast = 0x20;

GOC_Core* GOC_Core_Create(GOC_MemoryContext* mem);
void GOC_Core_Destroy(GOC_Core* core);

// 0, or 1 when the configuration is not supported (a thinning pen).
int GOC_Core_Configure(GOC_Core* core, uint32_t flags, const GOC_ParamBlock* params);

// The raster of the last conversion.
struct GOC_Raster {
  float originX;
  float originY;
  uint16_t width;
  uint16_t rows;
  uint8_t bitsPerPixel;
  uint16_t bytesPerRow;
  // 1 bit: per pixel row the span count and (first, last) pairs.
  // Grey: per pixel row the run count and (level, first, last) triples.
  const uint16_t* rowCounts;
  const uint16_t* spans;
  uint32_t spanTotal;
  const uint8_t* grey;  // grey levels, rows x width (grey only)
};

// Converts the walked outline; bounds are minimum x, minimum y, maximum x,
// maximum y (the caller has already grown the maxima).  0, or 1 when memory
// is missing or the bounds cannot make a raster.
int GOC_Core_Convert(GOC_Core* core, const float* xy, const uint8_t* types, uint32_t count,
                     const double bounds[4]);
const GOC_Raster* GOC_Core_Raster(const GOC_Core* core);
