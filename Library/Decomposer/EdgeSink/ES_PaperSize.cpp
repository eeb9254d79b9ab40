// Paper-size code of a page and bytes per pixel of a pixel-format code.
#include "Library/Decomposer/EdgeSink/ES_PaperSize.h"

#include <array>
#include <cstddef>

namespace {

struct PaperEntry {
  int32_t w, h;  // pixels at 600 dots per inch
  uint8_t code;
};

// Tried first, entry by entry.
constexpr std::array<PaperEntry, 10> kFirstTable{{
    {7016, 9921, 3}, {9921, 7016, 4}, {4961, 7016, 5}, {7016, 4961, 6}, {6071, 8598, 7},
    {8598, 6071, 8}, {3508, 4961, 9}, {4961, 3508, 10}, {4299, 6071, 11}, {6071, 4299, 12},
}};

constexpr std::array<PaperEntry, 8> kSecondTable{{
    {5100, 8400, 37}, {8400, 5100, 38}, {0, 0, 39}, {0, 0, 40}, {0, 0, 41}, {0, 0, 42},
    {5100, 6600, 43}, {6600, 5100, 44},
}};

constexpr uint8_t kNoMatch = 6;

// Products are rounded to single precision before the comparison.
bool within(int32_t value, int32_t nominal, float scale) {
  float n = static_cast<float>(nominal) * scale;
  float lo = 0.95f * n;
  float hi = 1.05f * n;
  float v = static_cast<float>(value);
  return lo <= v && v <= hi;
}

}  // namespace

uint8_t ES_PaperSizeCode(int32_t resolutionX, int32_t resolutionY, int32_t width, int32_t height) {
  const float rx = static_cast<float>(resolutionX) / 600.0f;
  const float ry = static_cast<float>(resolutionY) / 600.0f;
  for (const PaperEntry& e : kFirstTable)
    if (within(width, e.w, rx) && within(height, e.h, ry)) return e.code;
  for (const PaperEntry& e : kSecondTable)
    if (within(width, e.w, rx) && within(height, e.h, ry)) return e.code;
  return kNoMatch;
}

int32_t ES_PixelFormatBytes(int32_t pixelFormat) {
  switch (pixelFormat) {
    case 0:
      return 1;
    case 3:
    case 256:
    case 257:
      return 4;
    default:
      return 0;
  }
}
