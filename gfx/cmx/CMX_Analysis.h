// The colour analysis of images: exact and near-grey tests of 24-bit and
// indexed images, the document's grey-test cell that keeps the latest
// answer, and the colour detection that decides a page is in colour (for
// automatic colour per page) and feeds the page's colour census.
#pragma once

#include <cstdint>

struct GFXPDEV;
struct PGCCENSUS;

// Answers of the tests, as the grey-test cell keeps them.
constexpr int kCmxColourFound = 1;
constexpr int kCmxAllGrey = 2;
constexpr int kCmxAllNearGrey = 3;
constexpr int kCmxNotTested = 4;

// Image formats (colour spaces of the image record).
constexpr int kCmxFormatColour = 4;   // 24-bit B, G, R
constexpr int kCmxFormatIndexed = 11;  // 1, 4 or 8 bits with a palette

constexpr int kCmxTestExact = 1;
constexpr int kCmxTestNearGrey = 2;

// The three channels are equal.
bool cmx_IsGrey(uint8_t c0, uint8_t c1, uint8_t c2);
// An exact grey, or every channel within a tolerance of the mean (5 below
// a mean of 192, 2 from there up), in single precision.
bool cmx_IsNearGrey(uint8_t c0, uint8_t c1, uint8_t c2);

// 24-bit pixels, rows without gaps.  Test 1: 1 at the first pixel that is
// not grey, else 2; test 2: 1 or 3; other tests (or no data) 4.
int cmx_TestRgbGrey(const uint8_t* data, uint32_t width, uint32_t rows, int test);
// Indexed pixels of depth 1, 4 or 8 (else 4), rows (width x depth + 7) / 8
// bytes apart, the most significant bits first; three palette bytes an
// entry.  A palette whose every entry passes answers at once; otherwise
// the first pixel whose entry fails, or whose index is past the palette,
// gives 1.
int cmx_TestIndexedGrey(const uint8_t* data, uint32_t width, uint32_t rows, const uint8_t* palette,
                        uint32_t entries, int depth, int test);

// Whether a run of colours is all grey: 1 when first is 1 and the cell
// holds 1, 2 when the cell holds 2, else the exact test of a format 4,
// depth 24 image; -1 for another image or a missing argument.
int cmx_QueryGrey(const uint32_t* cell, const uint8_t* data, uint32_t width, uint32_t rows, int format, int depth,
                  int first);

// For every image, pattern and colour the drawing layer sends: while the
// page's colour is undecided the image is tested (exactly unless the job
// allows automatic colour, then near grey), the cell takes the answer
// (else 4) and colour found marks the page as colour; an active census is
// fed the image.  0, or -1 when a required test could not run, the census
// failed or an argument is missing.
int cmx_DetectImageColour(uint32_t* cell, PGCCENSUS* census, GFXPDEV* pdev, const uint8_t* data, uint32_t width,
                          uint32_t rows, const uint8_t* palette, uint32_t entries, int format, int depth);

// The document's cell, 0 at first: 0, -1 for a null argument, -2 without
// memory.  Freeing clears the pointer: 0, -1 for a null argument.
int cmx_CreateGreyCell(uint32_t** cell);
int cmx_FreeGreyCell(uint32_t** cell);
