// What the renderer's tests share: a distributor whose sink rebuilds every
// line it is handed into an image (and checks the line's shape), a page
// built through the display-list generator with the real renderer behind
// it, and a reference painter that paints the same primitives straight
// into a page of working pixels by the raster-operation bit rule, back to
// front.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Library/Decomposer/EdgeSink/tests/EsTestEnv.h"
#include "Library/Decomposer/PageManager/PM_DLGenerator.h"
#include "Library/Decomposer/PageManager/tests/PM_TestGenerator.h"
#include "Library/Decomposer/Renderer/CST_Object.h"
#include "Library/Decomposer/Renderer/RND_Renderer.h"

struct ES_Distributor;
struct ES_LineStore;

namespace rndtest {

// The working value of an object colour 0xAABBCC00 (bytes AA BB CC).
inline uint32_t Working(uint32_t colour) {
  return ((colour >> 24) & 0xFF) | (((colour >> 16) & 0xFF) << 8) | (((colour >> 8) & 0xFF) << 16);
}

// Every page the sink received, rebuilt.
struct CapturedPage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;  // four bytes of each pixel, little-endian
  std::vector<uint8_t> tags;
  std::vector<int32_t> kinds;    // line kind of each row
  int32_t repeats = 0;           // spans flagged as the row above
  std::string fault;             // the first malformed line, if any
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

class CaptureDistributor {
 public:
  CaptureDistributor(int32_t width, int32_t height, int32_t bytesPerPixel = 4);
  ~CaptureDistributor();
  CaptureDistributor(const CaptureDistributor&) = delete;
  CaptureDistributor& operator=(const CaptureDistributor&) = delete;
  ES_Distributor* get() const { return distributor_; }
  std::vector<CapturedPage> pages;
  int32_t bytesPerPixel;
  int32_t startColour[4] = {};  // the render parameters the page started with
  int ended = 0;
  bool keep = true;  // false: lines go straight back (benchmarks)
  struct Sink;

 private:
  EsTestEnv env_;
  ES_LineStore* store_ = nullptr;
  Sink* sink_ = nullptr;
  ES_Distributor* distributor_ = nullptr;
};

// The reference: working pixels, white at the start.
struct Reference {
  int32_t w, h;
  std::vector<uint32_t> px;
  std::vector<uint8_t> tags;
  uint32_t mask;  // the bytes a pixel carries: three working, four device
  Reference(int32_t width, int32_t height, bool device = false)
      : w(width), h(height),
        px(static_cast<size_t>(width) * height, device ? 0u : 0x00FFFFFFu),
        tags(static_cast<size_t>(width) * height, 3), mask(device ? 0xFFFFFFFFu : 0x00FFFFFFu) {}
  // D = rule(code, D, S) on the low three bytes.
  void Paint(int x, int y, uint32_t s, uint32_t code, int tag);
  static uint32_t Rule(uint32_t code, uint32_t d, uint32_t s);
  void Tag(int x, int y, int tag) { tags[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(tag); }
  bool SkipTags() const { return false; }
};

// One scene drawn into the generator and into a reference.
struct Scene {
  uint32_t seed;
  bool rops;       // raster operations other than the copy
  bool images;
  int onlyShape = -1;  // draw one kind of primitive only
  bool device = false;  // four-byte device colours (no images, no raster operations)
  int objects = 0;      // 0: 10 to 40
};

// A colour object in a pool of its own, without a job: the control word
// given (by default nothing to prepare, so pages convert with identity
// curves and the simple black generation).
struct ColourFixture {
  std::vector<uint64_t> area;
  ES_Sys* sys = nullptr;
  CST_Object* colour = nullptr;
  explicit ColourFixture(uint32_t control = CST_CONTROL_NOTHING, DCP_Job* job = nullptr);
  ~ColourFixture();
  ColourFixture(const ColourFixture&) = delete;
  ColourFixture& operator=(const ColourFixture&) = delete;
};

// A display-list generator with the real renderer behind it.
struct RenderFixture {
  ColourFixture colour;
  pmtest::Services services;
  RND_Renderer* renderer = nullptr;
  PM_Generator* handle = nullptr;
  int32_t w, h;
  RenderFixture(int32_t width, int32_t height, void* distributor, size_t dlBytes = 8u << 20,
                int32_t colourType = 2);
  ~RenderFixture();
  // Closes the page and renders it.
  int Render(void* distributor, const RND_Parameter& p, RND_PageDescription** page = nullptr);
};

// Draws a random scene; paints the same into ref.  0 when every call
// succeeded.
int DrawScene(PM_Generator* g, IMG_Sys* sys, const Scene& scene, Reference* ref);

}  // namespace rndtest
