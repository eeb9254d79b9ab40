// The colour analysis of images and the colour detection of a page.
#include "gfx/cmx/CMX_Analysis.h"

#include <algorithm>

#include "gfx/cmx/CMX_Later.h"
#include "gfx/pdev/PDEV_Record.h"
#include "platform/globalmem/GlobalMem.h"

namespace {

// Decides whether images are grey or coloured, from their pixels or their palette, and keeps the
// answer in a cell the caller holds. cmx_DetectImageColour picks the test, writes the cell, marks
// the page when colour is found and feeds the census. cmx_QueryGrey reads the same cell and tests
// the pixels only where the cell does not settle the question. The cell has to be created before
// either call.
bool CmxPasses(const uint8_t* p, int test) {
  return test == kCmxTestExact ? cmx_IsGrey(p[0], p[1], p[2]) : cmx_IsNearGrey(p[0], p[1], p[2]);
}

int CmxPassAnswer(int test) { return test == kCmxTestExact ? kCmxAllGrey : kCmxAllNearGrey; }

// CmxPasses takes any value but the exact test as near grey, so the public tests must check the
// value here first.
bool CmxTestKnown(int test) { return test == kCmxTestExact || test == kCmxTestNearGrey; }

}  // namespace

bool cmx_IsGrey(uint8_t c0, uint8_t c1, uint8_t c2) { return c0 == c1 && c1 == c2; }

bool cmx_IsNearGrey(uint8_t c0, uint8_t c1, uint8_t c2) {
  if (cmx_IsGrey(c0, c1, c2)) return true;
  const float mean = static_cast<float>(c0 + c1 + c2) / 3.0f;
  // (100, 100, 106) has mean 102 and passes, as 97 to 107 holds it; (200, 200, 206) has mean 202
  // and fails, as 206 is above 204.
  const float tolerance = static_cast<int>(mean) < 192 ? 5.0f : 2.0f;
  const float low = static_cast<float>(std::min({c0, c1, c2}));
  const float high = static_cast<float>(std::max({c0, c1, c2}));
  return mean - tolerance <= low && mean + tolerance >= high;
}

int cmx_TestRgbGrey(const uint8_t* data, uint32_t width, uint32_t rows, int test) {
  if (!CmxTestKnown(test)) return kCmxNotTested;
  const size_t pixels = size_t{width} * rows;
  // An image without pixels needs no data and counts as all grey.
  if (pixels != 0 && data == nullptr) return kCmxNotTested;
  for (size_t i = 0; i < pixels; ++i)
    if (!CmxPasses(data + 3 * i, test)) return kCmxColourFound;
  return CmxPassAnswer(test);
}

int cmx_TestIndexedGrey(const uint8_t* data, uint32_t width, uint32_t rows, const uint8_t* palette,
                        uint32_t entries, int depth, int test) {
  if ((depth != 1 && depth != 4 && depth != 8) || !CmxTestKnown(test) || palette == nullptr) return kCmxNotTested;
  // Indexes reach 255 at most: entries beyond that are never looked at.
  const uint32_t used = std::min<uint32_t>(entries, 1u << depth);
  bool passes[256] = {};
  bool all = true;
  // Entries past the depth's range still count towards the palette's answer, but only reachable
  // ones are kept for the pixel loop.
  for (uint32_t e = 0; e < entries; ++e) {
    const bool p = CmxPasses(palette + 3 * size_t{e}, test);
    if (e < used) passes[e] = p;
    all = all && p;
  }
  if (all) return CmxPassAnswer(test);
  if (width != 0 && rows != 0 && data == nullptr) return kCmxNotTested;
  // Rows end on whole bytes: 5 pixels of depth 4 are 20 bits and take 3 bytes.
  const size_t stride = (size_t{width} * depth + 7) / 8;
  const unsigned mask = (1u << depth) - 1;
  for (uint32_t y = 0; y < rows; ++y) {
    const uint8_t* row = data + stride * y;
    for (uint32_t x = 0; x < width; ++x) {
      const size_t bit = size_t{x} * depth;
      // At depth 4, pixel 1 starts at bit 4 and gets shift 0, the low half of the byte. Depths 1,
      // 4 and 8 divide 8, so no pixel spans two bytes.
      const unsigned shift = 8 - depth - static_cast<unsigned>(bit % 8);
      const unsigned index = (row[bit / 8] >> shift) & mask;
      // An index the palette does not hold names no grey: it counts as
      // colour, and nothing is read past the palette.
      if (index >= used || !passes[index]) return kCmxColourFound;
    }
  }
  return CmxPassAnswer(test);
}

int cmx_QueryGrey(const uint32_t* cell, const uint8_t* data, uint32_t width, uint32_t rows, int format, int depth,
                  int first) {
  if (cell == nullptr) return -1;
  if (first == 1 && *cell == static_cast<uint32_t>(kCmxColourFound)) return kCmxColourFound;
  // A cell holding near grey does not prove exact grey, so it falls through to the test, as do 4
  // and a new cell's 0.
  if (*cell == static_cast<uint32_t>(kCmxAllGrey)) return kCmxAllGrey;
  if (format != kCmxFormatColour || depth != 24 || (data == nullptr && size_t{width} * rows != 0)) return -1;
  return cmx_TestRgbGrey(data, width, rows, kCmxTestExact);
}

int cmx_DetectImageColour(uint32_t* cell, PGCCENSUS* census, GFXPDEV* pdev, const uint8_t* data, uint32_t width,
                          uint32_t rows, const uint8_t* palette, uint32_t entries, int format, int depth) {
  if (cell == nullptr || pdev == nullptr) return -1;
  *cell = static_cast<uint32_t>(kCmxNotTested);
  // Once the page's colour is known the cell stays at 4, which leaves cmx_QueryGrey to test the
  // pixels itself.
  if (doc_PageColourKnown(pdev) == 0) {
    const int test = pdev->job.autoColorAllowed != 0 ? kCmxTestNearGrey : kCmxTestExact;
    int answer = kCmxNotTested;
    if (format == kCmxFormatColour && depth == 24)
      answer = cmx_TestRgbGrey(data, width, rows, test);
    else if (format == kCmxFormatIndexed && (depth == 1 || depth == 4 || depth == 8) && palette != nullptr)
      answer = cmx_TestIndexedGrey(data, width, rows, palette, entries, depth, test);
    *cell = static_cast<uint32_t>(answer);
    if (answer == kCmxColourFound) doc_MarkPageColour(pdev);
    // Leaves before the census, so an image that could not be tested is not added to it.
    if (answer == kCmxNotTested) return -1;
  }
  if (census != nullptr && pgc_IsActive(census) != 0 &&
      pgc_AddImage(census, data, width, rows, depth, palette, entries) != 0)
    return -1;
  return 0;
}

// GPTR zeroes the memory, so a new cell starts at 0, which is none of the four answers.
int cmx_CreateGreyCell(uint32_t** cell) {
  if (cell == nullptr) return -1;
  *cell = static_cast<uint32_t*>(GlobalAlloc(GPTR, sizeof(uint32_t)));
  return *cell != nullptr ? 0 : -2;
}

int cmx_FreeGreyCell(uint32_t** cell) {
  if (cell == nullptr) return -1;
  GlobalFree(*cell);
  *cell = nullptr;
  return 0;
}
