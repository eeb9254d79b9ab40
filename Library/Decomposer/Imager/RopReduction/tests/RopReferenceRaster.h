// A test-only reference rasteriser: a small RGB page that applies every
// raster operation with the bit rule (bit 2 s + d of a two-operand code,
// bit 4 p + 2 s + d of a ternary one), with solid, mask-pattern and
// raster-pattern paints, rectangles, images, image masks and a clip built
// from rectangles, clip drawings and a save stack.  It knows nothing of
// the reduction: both a reduced and an unreduced call sequence must come
// out of it as the same pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Library/Decomposer/Imager/IMG_CommandFilter.h"
#include "Library/Decomposer/Imager/IMG_JobContext.h"

namespace roptest {

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

struct RasterFilter {
  IMG_CommandFilter head;  // first, so the filter is its head
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  std::vector<uint8_t> clip;
  std::vector<std::vector<uint8_t>> saved;
  std::vector<uint8_t> building;  // coverage while a clip is drawn
  bool inClip = false;
  int32_t ropKind = 1, rop = 0xCC;
  // The fill paint: solid, or a pattern with its bits.
  int paintKind = 0;  // 0 solid, 1 mask pattern, 2 raster pattern
  Rgb solid{0, 0, 0};
  IMG_MaskPatternRecord mask{};
  IMG_RasterPatternRecord raster{};
  std::vector<uint8_t> patternBits;
  std::vector<std::string> drawings;  // every drawing call with its rop, in order
  int imageMasks = 0, images = 0;
  bool faulted = false;  // a call the rasteriser cannot follow
};

// A page of random colours, every pixel inside the clip.
RasterFilter* CreateRasterFilter(IMG_JobContext* job, int width, int height, uint32_t seed);
void DestroyRasterFilter(RasterFilter* f);
inline IMG_CommandFilter* Head(RasterFilter* f) { return &f->head; }

}  // namespace roptest
