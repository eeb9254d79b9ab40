// The colour census of a page: up to fifteen distinct colours seen in its
// images and fills, which decides later how a stored page is played.
#pragma once

#include <cstdint>

#include "gfx/pdev/PDEV_Record.h"

constexpr uint32_t kPgcWhite = 0xFFFFFF;
constexpr uint32_t kPgcMaxColours = 15;
constexpr int32_t kPgcMonochrome = 1;  // black is not counted
constexpr int32_t kPgcGreyAsBlack = 2;

// Empties the census: active with the mode and limit (at most 15), every
// slot white.
void pgc_Reset(PGCCENSUS* census, int32_t mode, uint32_t limit);
// Adds one colour (first byte x 65536 + second x 256 + third): 0, or -1
// without a census.  A colour past the limit stops the census.
int pgc_Add(PGCCENSUS* census, uint32_t colour);
int pgc_IsActive(const PGCCENSUS* census);
// The colours of an image of 1, 4 or 8 bits (with a palette of three bytes
// an entry, or grey levels without one) or of 24 bits, rows packed to
// whole bytes: 0, or -1 for another depth or missing data.
int pgc_AddImage(PGCCENSUS* census, const uint8_t* data, uint32_t width, uint32_t rows, int depth,
                 const uint8_t* palette, uint32_t entries);
// The requested mode, with the colour count in the upper bits for mode 2
// while the census is active.
int32_t pgc_Mode(const PGCCENSUS* census, int32_t mode);
