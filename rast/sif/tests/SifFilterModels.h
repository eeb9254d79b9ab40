// What the image filters' tests share: a private copy of the engine
// resource stand-in with fixture blocks in its folder, the blocks
// themselves written from their byte layouts, span lines made from rows of
// pixels, and naive reference models of the filters over whole rasters
// (every pixel computed, pixels outside the page read as 0).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"
#include "rast/res/RES_Library.h"

namespace sifmodel {

// A copy of the stand-in library with its own resource folder.
class ResourceFolder {
 public:
  ResourceFolder();
  ~ResourceFolder();
  ResourceFolder(const ResourceFolder&) = delete;
  ResourceFolder& operator=(const ResourceFolder&) = delete;
  void Put(int32_t kind, int32_t id, const std::vector<uint8_t>& bytes);
  const std::string& library() const { return lib_; }
  const std::string& directory() const { return dir_; }
  // Loads the copy; false when it does not load.
  bool Load(RES_Library* lib) const;

 private:
  std::string dir_, lib_;
};

// A page of n bytes a pixel, with a 2-bit tag per pixel.
struct Image {
  int32_t width = 0, height = 0, n = 4;
  std::vector<uint8_t> px;
  std::vector<uint8_t> tags;  // empty: all 0
  Image() = default;
  Image(int32_t w, int32_t h, int32_t channels)
      : width(w), height(h), n(channels), px(static_cast<size_t>(w) * h * channels, 0) {}
  uint8_t* At(int32_t x, int32_t y) { return &px[(static_cast<size_t>(y) * width + x) * n]; }
  const uint8_t* At(int32_t x, int32_t y) const {
    return &px[(static_cast<size_t>(y) * width + x) * n];
  }
  // Channel c at (x, y); 0 outside the page.
  int V(int32_t x, int32_t y, int c) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return At(x, y)[c];
  }
  uint8_t Tag(int32_t x, int32_t y) const {
    return tags.empty() ? 0 : tags[static_cast<size_t>(y) * width + x];
  }
};

// A pseudo-random page of shapes: black text-like blocks with holes, colour
// areas, noisy image parts and thin lines, over white.
Image MakeShapes(int32_t width, int32_t height, int32_t n, uint32_t seed);

// Row y of the image as span lines are made: runs of equal pixels and tag
// of at least `minSolid` pixels become solid spans, the rest image spans.
void FillSpanLine(const Image& img, int32_t y, ES_SpanLine* line, int32_t minSolid = 4);
// x0 and x1 of each span FillSpanLine makes for row y.
std::vector<std::pair<int32_t, int32_t>> SpanRanges(const Image& img, int32_t y,
                                                    int32_t minSolid = 4);

// Parameter blocks from their layouts.
struct TrapParams {
  uint32_t flags = 0;  // bit 1 rich black, bit 2 window 5 x 5
  uint8_t darkK = 200, lightK = 40, colourLow = 30, colourHigh = 100, averageMin = 10;
  uint32_t inkLimit = 600;
  uint8_t c1Max = 0, c2Max = 0, c3Max = 0, richKMin = 255;
  uint8_t c1Set = 0, c2Set = 0, c3Set = 0;
};
std::vector<uint8_t> TrapBlock(const TrapParams& p);

struct EdgeParams {
  uint32_t flags = 0xE0;  // bit 7 gradient, bit 6 flatness gate, bit 5 thin line
  uint8_t lineBackMax[4] = {20, 20, 20, 20};
  uint8_t flatLevel[4] = {60, 60, 60, 60};
  uint8_t minValue[4] = {1, 1, 1, 1};
  uint16_t gradThreshold[4] = {300, 300, 300, 300};
  uint8_t lineContrast[4] = {100, 100, 100, 100};
  uint8_t tone[4][256] = {};  // per channel
  uint32_t inkLimit = 1020;
  EdgeParams();  // tone: a steep curve per channel
};
std::vector<uint8_t> EdgeBlock(const EdgeParams& p);

struct DigitalParams {
  int16_t k[4][4] = {};  // [channel][k0..k3]
};
std::vector<uint8_t> DigitalBlock(const DigitalParams& p);
DigitalParams Sharpen();  // sum 4096, negative side taps
DigitalParams Blur();     // sum 4096

// Working blocks of all four filters of the printer's sink, for the office
// page's benchmark and digests: trapping 104/1 (5 x 5, rich black), edge
// enhancement 105/2 (ink limit 600), digital filter 106/5 sharpen and
// 106/6 blur; the filter values that select them are 0, 2, 0x0506 and 90
// (tone curve).
void PutOfficeFilterBlocks(ResourceFolder* res);

std::vector<uint8_t> ScreenBlock(int w, int h, int shift, const std::vector<uint8_t>& thresholds);

// Reference models.
Image TrapModel(const Image& in, const TrapParams& p);
// spans (optional): each line's span ranges, for the ink limit step that
// runs from the first changed pixel of a span on; none: no ink limit step.
Image EdgeModel(const Image& in, const EdgeParams& p,
                const std::vector<std::vector<std::pair<int32_t, int32_t>>>* spans = nullptr);
Image DigitalModel(const Image& in, const DigitalParams& set0, const DigitalParams& set1);
Image TrcModel(const Image& in, int32_t percentage);

}  // namespace sifmodel
