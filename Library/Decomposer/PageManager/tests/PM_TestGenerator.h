// A rasterising stand-in for a generator, and an independent pixel model of
// the primitives written from their descriptions.  The stand-in paints every
// record it receives into a page of counters (whole records through the
// model) and logs the kind of each call, so tests can compare both the
// pixels and the shape of the calls.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Library/Decomposer/PageManager/PM_Generator.h"
#include "rast/sys/IMG_Sys.h"

namespace pmtest {

// A set of page pixels.
struct Bits {
  int w = 0;
  int h = 0;
  std::vector<uint8_t> v;
  Bits() = default;
  Bits(int width, int height) : w(width), h(height), v(static_cast<size_t>(width) * height, 0) {}
  void Set(int64_t row, int64_t x) {
    if (row >= 0 && row < h && x >= 0 && x < w) v[static_cast<size_t>(row) * w + x] = 1;
  }
  void Run(int64_t row, int64_t x0, int64_t x1) {
    for (int64_t x = std::max<int64_t>(x0, 0); x <= x1 && x < w; ++x) Set(row, x);
  }
  bool Get(int row, int x) const { return v[static_cast<size_t>(row) * w + x] != 0; }
  Bits And(const Bits& o) const;
  Bits Or(const Bits& o) const;
  Bits Minus(const Bits& o) const;
  Bits Xor(const Bits& o) const;
  bool operator==(const Bits& o) const { return w == o.w && h == o.h && v == o.v; }
  std::string Describe() const;  // rows of '#' and '.'
  int Count() const;
};
inline void PrintTo(const Bits& b, std::ostream* os) { *os << b.w << "x" << b.h << " set, " << b.Count() << " pixels"; }

Bits Full(int w, int h);

// The pixel model, one function per record form.
Bits ModelBoxFloor(int w, int h, const PM_BoxRecord& b);
Bits ModelBox(int w, int h, const PM_BoxRecord& b);
Bits ModelHSpanFloor(int w, int h, const PM_HSpanRecord& s);
Bits ModelHSpan(int w, int h, const PM_HSpanRecord& s);
Bits ModelVSpanFloor(int w, int h, const PM_VSpanRecord& s);
Bits ModelVSpan(int w, int h, const PM_VSpanRecord& s);
Bits ModelTrapezoid(int w, int h, const PM_TrapezoidRecord& t);
Bits ModelTrapezoidFloor(int w, int h, const PM_TrapezoidRecord& t);
Bits ModelLine(int w, int h, const PM_LineRecord& l);
Bits ModelBitmap(int w, int h, const PM_BitmapRecord& b);
Bits ModelScaledBitmap(int w, int h, const PM_ScaledBitmapRecord& b);
Bits ModelGlyphRun(int w, int h, const PM_GlyphRunRecord& g);

struct TestGenerator {
  PM_Generator handle{};
  int width = 0;
  int height = 0;
  std::vector<int> paint;        // times each pixel was painted
  std::vector<std::string> calls;  // kind of every call, in order
  Bits imageArea;                // spans handed over for images and patterns
  int failCall = -1;             // this call (0-based) fails
  int callNumber = 0;
  bool failStartImage = false;
  Bits Painted() const;
  int MaxPaint() const;
  void ClearLog() { calls.clear(); }
};

// Factory with PM_Generator_Create's shape; the stand-in is freed by the
// handle's destroy operation.
PM_Generator* MakeTestGenerator(IMG_Sys* services, void* renderer, void* edgeSinkSet,
                                int32_t widthCapacity, int32_t heightCapacity, int32_t mode);
TestGenerator* TestGeneratorOf(PM_Generator* handle);

// Services over two heap areas, freed with the fixture.
struct Services {
  std::vector<uint64_t> dl;
  std::vector<uint64_t> rb;
  IMG_Sys* sys = nullptr;
  explicit Services(size_t dlBytes = 8u << 20, size_t rbBytes = 1u << 20);
  ~Services();
};

}  // namespace pmtest

#include "Library/Decomposer/PageManager/PM_PageManager.h"

namespace pmtest {

// A page manager behind the stand-in, with one page started.
struct PageFixture {
  Services services;
  PM_PageManager* pm = nullptr;
  TestGenerator* gen = nullptr;
  int w;
  int h;
  PageFixture(int width = 64, int height = 48, int depth = PM_CLIP_SAVE_DEPTH)
      : w(width), h(height) {
    static int renderer;
    pm = PM_PageManager_CreateWith(MakeTestGenerator, services.sys, &renderer, nullptr, 1, 1,
                                   width + 16, height + 16, depth);
    gen = TestGeneratorOf(pm->generator);
    const int32_t colourType = 2;
    PM_PageManager_StartPage(pm, width, height, 0, &colourType);
    gen->ClearLog();
  }
  ~PageFixture() { PM_PageManager_Destroy(pm); }
  PM_ClipManager* cm() const { return pm->clipManager; }
  // The current clip as a pixel set, read from the clip manager's slot.
  Bits Clip() const;
};

}  // namespace pmtest
