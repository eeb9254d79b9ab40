// The smoothing stage through its entry and its steps: orientation and
// row-byte handling by geometry, the doubling paths by their invariants
// (few levels are pixel-doubled, a ramp is the linear doubling, a uniform
// image stays uniform), the analysis on crafted screens at its score
// boundaries, the pre-filter's branches, the blocks' weight rules, and the
// edge-directed doubling against linear doubling on real edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "Library/Decomposer/Imager/IMG_Resample.h"
#include "Library/Decomposer/Imager/IMG_Smooth.h"
#include "Library/Decomposer/Imager/IMG_SmoothState.h"
#include "platform/tests/TestFolder.h"
#include "rast/sys/IMG_Sys.h"

namespace {

class Pool {
 public:
  Pool() : dl_(48u << 20), rb_(1u << 17) {
    void* addresses[2] = {dl_.data(), rb_.data()};
    const std::size_t sizes[2] = {dl_.size(), rb_.size()};
    sys_ = IMG_Sys_Create(addresses, sizes, 2, TST_FolderSlash().c_str());
  }
  ~Pool() { IMG_Sys_Destroy(sys_); }
  IMG_Sys* sys() const { return sys_; }
  int64_t Used() const {
    const SYS_PoolStats s = IMG_Sys_PoolStatistics(sys_);
    return s.lowBytes - s.low.sumBytes;
  }

 private:
  std::vector<uint8_t> dl_, rb_;
  IMG_Sys* sys_ = nullptr;
};

struct Image {
  int w, h, c;
  std::vector<uint8_t> px;
  uint8_t& at(int x, int y, int ch = 0) { return px[(static_cast<size_t>(y) * w + x) * c + ch]; }
  uint8_t at(int x, int y, int ch = 0) const { return px[(static_cast<size_t>(y) * w + x) * c + ch]; }
};

Image Make(int w, int h, int c, const std::function<int(int, int, int)>& f) {
  Image im{w, h, c, std::vector<uint8_t>(static_cast<size_t>(w) * h * c)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int ch = 0; ch < c; ++ch) im.at(x, y, ch) = static_cast<uint8_t>(std::clamp(f(x, y, ch), 0, 255));
  return im;
}

bool Swaps(int orientation) { return orientation % 100 == 9 || orientation % 100 == 27; }

// Smooths through the entry into a buffer; the source rows are padded.
int Smooth(Pool& pool, const Image& src, int orientation, Image* out, int pad = 5) {
  const int rowBytes = src.w * src.c + pad;
  std::vector<uint8_t> padded(static_cast<size_t>(rowBytes) * src.h, 0xEE);
  for (int y = 0; y < src.h; ++y)
    std::memcpy(&padded[static_cast<size_t>(y) * rowBytes], &src.px[static_cast<size_t>(y) * src.w * src.c],
                static_cast<size_t>(src.w) * src.c);
  const std::vector<uint8_t> before = padded;
  const int ow = Swaps(orientation) ? src.h : src.w, oh = Swaps(orientation) ? src.w : src.h;
  *out = Image{2 * ow, 2 * oh, src.c, std::vector<uint8_t>(static_cast<size_t>(4) * ow * oh * src.c)};
  std::vector<uint8_t> work(static_cast<size_t>(2) * ow * src.c + 16);
  IMG_SmoothRequest r{};
  r.pool = pool.sys();
  r.grey = src.c == 1;
  r.width = static_cast<uint16_t>(src.w);
  r.rowBytes = static_cast<uint16_t>(rowBytes);
  r.height = static_cast<uint16_t>(src.h);
  r.pixels = padded.data();
  r.orientation = orientation;
  r.outWidth = static_cast<uint16_t>(2 * ow);
  r.outRowBytes = static_cast<uint16_t>(2 * ow * src.c);
  r.outHeight = static_cast<uint16_t>(2 * oh);
  r.workBuffer = work.data();
  if (IMG_Smooth_PrepareScaling(&r) != 0) return -1;
  r.outBuffer = out->px.data();
  const int rc = IMG_Smooth_ProcessImage(&r);
  EXPECT_EQ(before, padded) << "the caller's pixels are only read";
  EXPECT_EQ(nullptr, r.state);
  return rc;
}

// Where oriented pixel (x, y) comes from, from what each code means: a
// quarter turn, a half turn, a mirror, or both.
std::pair<int, int> SourceOf(int orientation, int x, int y, int w, int h) {
  switch (orientation) {
    case 0: return {x, y};
    case 9: return {y, h - 1 - x};
    case 18: return {w - 1 - x, h - 1 - y};
    case 27: return {w - 1 - y, x};
    case 100: return {w - 1 - x, y};
    case 109: return {y, x};
    case 118: return {x, h - 1 - y};
    default: return {w - 1 - y, h - 1 - x};  // 127
  }
}

TEST(SmoothEntry, FewLevelsArePixelDoubledInEveryOrientation) {
  Pool pool;
  for (int c : {1, 3}) {
    // Text: two levels, laid out so that every orientation differs.
    const Image text = Make(13, 9, c, [](int x, int y, int ch) { return ((x * 7 + y * 3 + ch) % 5 < 2) ? 0 : 255; });
    for (int o : {0, 9, 18, 27, 100, 109, 118, 127}) {
      Image out;
      ASSERT_EQ(0, Smooth(pool, text, o, &out)) << o;
      for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x) {
          const auto from = SourceOf(o, x / 2, y / 2, text.w, text.h);
          for (int ch = 0; ch < c; ++ch)
            ASSERT_EQ(text.at(from.first, from.second, ch), out.at(x, y, ch)) << o << " " << x << "," << y;
        }
    }
  }
}

TEST(SmoothEntry, RefusesWhatItCannotDoAndFreesEverything) {
  Pool pool;
  const int64_t used = pool.Used();
  IMG_SmoothRequest r{};
  r.pool = pool.sys();
  r.grey = 1;
  r.width = r.height = 8;
  r.rowBytes = 8;
  r.orientation = 45;
  EXPECT_EQ(-1, IMG_Smooth_PrepareScaling(&r));
  EXPECT_EQ(used, pool.Used());

  std::vector<uint8_t> pixels(64, 7), out(256);
  r.orientation = 0;
  r.pixels = pixels.data();
  r.outWidth = r.outHeight = 16;
  r.outRowBytes = 16;
  struct { const char* name; bool buffer, file, work; uint16_t outWidth; int rc; } cases[] = {
      {"no destination", false, false, false, 16, -1},
      {"both destinations", true, true, true, 16, -1},
      {"file without row buffer", false, true, false, 16, -1},
      {"output of the wrong size", true, false, false, 14, -1},
      {"buffer", true, false, false, 16, 0},
  };
  std::FILE* f = std::tmpfile();
  for (const auto& c : cases) {
    r.outBuffer = c.buffer ? out.data() : nullptr;
    r.outFile = c.file ? f : nullptr;
    r.workBuffer = c.work ? out.data() : nullptr;
    r.outWidth = c.outWidth;
    ASSERT_EQ(0, IMG_Smooth_PrepareScaling(&r)) << c.name;
    EXPECT_EQ(c.rc, IMG_Smooth_ProcessImage(&r)) << c.name;
    EXPECT_EQ(used, pool.Used()) << c.name;
  }
  std::fclose(f);

  // A store file that takes nothing fails the call.
  std::FILE* readOnly = std::fopen("/dev/null", "r");
  ASSERT_NE(nullptr, readOnly);
  std::vector<uint8_t> work(64);
  r.outBuffer = nullptr;
  r.outFile = readOnly;
  r.workBuffer = work.data();
  r.outWidth = 16;
  ASSERT_EQ(0, IMG_Smooth_PrepareScaling(&r));
  EXPECT_EQ(-1, IMG_Smooth_ProcessImage(&r));
  EXPECT_EQ(used, pool.Used());
  std::fclose(readOnly);

  // Nothing to double is no failure.
  r.outFile = nullptr;
  r.outBuffer = out.data();
  r.pixels = nullptr;
  ASSERT_EQ(0, IMG_Smooth_PrepareScaling(&r));
  EXPECT_EQ(0, IMG_Smooth_ProcessImage(&r));
  EXPECT_EQ(used, pool.Used());

  // An image given up between the two steps (the page manager refused it)
  // gives the stage's state back, once however often it is abandoned.
  r.pixels = pixels.data();
  ASSERT_EQ(0, IMG_Smooth_PrepareScaling(&r));
  EXPECT_LT(used, pool.Used());
  IMG_Smooth_Abandon(&r);
  IMG_Smooth_Abandon(&r);
  EXPECT_EQ(used, pool.Used());
}

TEST(SmoothEntry, StoreFileReceivesTheSameRowsAsTheBuffer) {
  Pool pool;
  const Image photo = Make(37, 29, 3, [](int x, int y, int ch) { return (x * 11 + y * 7 + ch * 40 + (x * y) % 13) % 256; });
  for (int pad : {0, 4}) {
    Image direct;
    ASSERT_EQ(0, Smooth(pool, photo, 9, &direct));
    const int outRow = direct.w * 3 + pad;
    std::vector<uint8_t> work(static_cast<size_t>(outRow));
    std::FILE* f = std::tmpfile();
    IMG_SmoothRequest r{};
    r.pool = pool.sys();
    r.width = 37;
    r.rowBytes = 37 * 3;
    r.height = 29;
    r.pixels = photo.px.data();
    r.orientation = 9;
    r.outWidth = static_cast<uint16_t>(direct.w);
    r.outRowBytes = static_cast<uint16_t>(outRow);
    r.outHeight = static_cast<uint16_t>(direct.h);
    r.workBuffer = work.data();
    ASSERT_EQ(0, IMG_Smooth_PrepareScaling(&r));
    r.outFile = f;
    ASSERT_EQ(0, IMG_Smooth_ProcessImage(&r));
    std::rewind(f);
    std::vector<uint8_t> row(static_cast<size_t>(outRow));
    for (int y = 0; y < direct.h; ++y) {
      ASSERT_EQ(row.size(), std::fread(row.data(), 1, row.size(), f));
      ASSERT_EQ(0, std::memcmp(row.data(), &direct.px[static_cast<size_t>(y) * direct.w * 3], direct.w * 3u)) << y;
    }
    EXPECT_EQ(EOF, std::fgetc(f));
    std::fclose(f);
  }
}

// The linear doubling of an image, from the resampler.
Image LinearDouble(const Image& src) {
  Image out{2 * src.w, 2 * src.h, src.c, std::vector<uint8_t>(static_cast<size_t>(4) * src.w * src.h * src.c)};
  std::vector<uint8_t> a(static_cast<size_t>(2) * src.w * src.c + 32), b(a.size());
  IMG_ResampleImage image{static_cast<uint16_t>(src.c), static_cast<uint16_t>(src.w), static_cast<uint16_t>(src.h),
                          static_cast<uint16_t>(src.w * src.c), src.px.data(), out.px.data(), a.data(), b.data()};
  EXPECT_EQ(0, IMG_Kernel_ResampleLinear(&image, static_cast<uint16_t>(2 * src.w), static_cast<uint16_t>(2 * src.h)));
  return out;
}

TEST(SmoothEnlarge, RampIsTheLinearDoublingAndUniformStaysUniform) {
  Pool pool;
  for (int c : {1, 3}) {
    // A ramp has no curvature to sharpen and no edge strong enough.  A
    // colour image's levels are counted over its first third only.
    const Image ramp = Make(c == 1 ? 40 : 60, 30, c, [](int x, int, int ch) { return 10 + 3 * x + ch; });
    Image out;
    ASSERT_EQ(0, Smooth(pool, ramp, 0, &out));
    EXPECT_EQ(LinearDouble(ramp).px, out.px) << c;
    const Image flat = Make(3, 40, c, [](int, int, int) { return 77; });
    ASSERT_EQ(0, Smooth(pool, flat, 27, &out));
    EXPECT_TRUE(std::all_of(out.px.begin(), out.px.end(), [](uint8_t v) { return v == 77; }));
  }
}

TEST(SmoothEnlarge, BordersKeepTheLinearValuesAroundEdges) {
  Pool pool;
  // Ramp plus a strong diagonal step: edge cells inside, linear borders.
  const Image im = Make(30, 24, 1, [](int x, int y, int) { return 20 + x + (x + y > 25 ? 150 : 0); });
  Image out;
  ASSERT_EQ(0, Smooth(pool, im, 0, &out));
  Image pre = im;  // the pre-sharpened copy the border comes from
  const int a = -614;  // analysis result 2: too few flat runs to be a screen
  for (int y = 1; y < im.h - 1; ++y)
    for (int x = 1; x < im.w - 1; ++x) {
      const int v = im.at(x, y);
      const int lap = im.at(x, y - 1) + im.at(x, y + 1) + im.at(x - 1, y) + im.at(x + 1, y) - 4 * v;
      pre.at(x, y) = static_cast<uint8_t>(std::clamp(static_cast<int>(std::floor((a * lap + 1024.0 * v) / 1024)), 0, 255));
    }
  const Image linear = LinearDouble(pre);
  int differs = 0;
  for (int y = 0; y < out.h; ++y)
    for (int x = 0; x < out.w; ++x) {
      const bool border = y < 4 || y >= out.h - 6 || x < 4 || x >= out.w - 4;
      if (border) {
        ASSERT_EQ(linear.at(x, y), out.at(x, y)) << x << "," << y;
      }
      differs += out.at(x, y) != linear.at(x, y);
    }
  EXPECT_GT(differs, 0) << "the edge cells were re-rendered";
}

TEST(SmoothBlocks, WeightsFollowTheRules) {
  const int negativeGroups[] = {1, 3, 33, 35, 85, 87, 101, 103};
  for (int code = 0; code < 256; ++code) {
    if ((code & 15) > 8) continue;  // no direction: only 15, the flat block
    bool negative = false;
    for (int o = 0; o < 16; ++o) {
      int sum = 0;
      for (int i = 0; i < 16; ++i) {
        const int w = IMG_Smooth_BlockWeight(code, o / 4, o % 4, i);
        sum += w;
        negative |= w < 0;
        EXPECT_GE(w, -12);
      }
      EXPECT_EQ(50, sum) << code << " " << o;
    }
    // Corners: 32 of their own cell pixel, the rest from outside the cell.
    const int corners[4][2] = {{0, 5}, {3, 6}, {12, 9}, {15, 10}};
    for (const auto& k : corners) {
      EXPECT_EQ(32, IMG_Smooth_BlockWeight(code, k[0] / 4, k[0] % 4, k[1])) << code;
      for (int cell : {5, 6, 9, 10}) {
        if (cell != k[1]) {
          EXPECT_EQ(0, IMG_Smooth_BlockWeight(code, k[0] / 4, k[0] % 4, cell)) << code;
        }
      }
    }
    if (negative) {
      EXPECT_NE(std::end(negativeGroups), std::find(std::begin(negativeGroups), std::end(negativeGroups), code)) << code;
    }
  }
  // The flat block copies each quarter's cell pixel.
  EXPECT_EQ(50, IMG_Smooth_BlockWeight(15, 0, 1, 5));
  EXPECT_EQ(50, IMG_Smooth_BlockWeight(15, 3, 2, 10));
}

// Screens for the analysis: a one-level step every eight pixels in the
// rows that `stepped` picks; the rest flat.
Image Screen(int w, int h, int step, const std::function<bool(int)>& stepped) {
  return Make(w, h, 1, [&](int x, int y, int) { return 100 + (stepped(y) && x % 8 >= 4 ? step : 0); });
}

TEST(SmoothAnalysis, ScoreBoundariesAndSizes) {
  struct {
    const char* name;
    Image image;
    float dense;
    int result;
    float score;
    int mode, denseFlag;
  } cases[] = {
      {"uniform", Screen(64, 30, 0, [](int) { return true; }), 5, 2, 0, 0, 0},
      {"score exactly 1.0", Screen(64, 30, 1, [](int) { return true; }), 5, 0, 1.0f, 0, 0},
      {"score exactly 0.5", Screen(64, 30, 1, [](int y) { return y / 4 % 2 == 0; }), 5, 1, 0.5f, 2, 0},
      {"score below 0.5", Screen(64, 30, 1, [](int y) { return y / 4 % 8 < 3; }), 5, 2, 0.375f, 2, 0},
      {"half score, larger", Screen(200, 110, 1, [](int y) { return y / 4 % 2 == 0; }), 5, 1, 0.5f, 1, 0},
      {"250,000 pixels", Screen(500, 500, 10, [](int) { return true; }), 5, 0, 10, 0, 0},
      {"over 250,000 pixels", Screen(600, 420, 10, [](int) { return true; }), 1.5f, 0, 10, 0, 1},
  };
  for (auto& c : cases) {
    uint8_t mode = 0, dense = 0;
    float score = 0;
    const int64_t pixels = int64_t{c.image.w} * c.image.h;
    const float denseScore = pixels <= 250000 ? 5.0f : 1.5f;
    EXPECT_EQ(denseScore, c.dense) << c.name;
    EXPECT_EQ(c.result, IMG_Smooth_AnalyseImage(c.image.px.data(), c.image.w, c.image.w, c.image.h, 0.5f, 1.0f,
                                                denseScore, &mode, &dense, &score, 1))
        << c.name;
    EXPECT_FLOAT_EQ(c.score, score) << c.name;
    EXPECT_EQ(c.mode, mode) << c.name;
    EXPECT_EQ(c.denseFlag, dense) << c.name;
  }
  // From 1,228,800 pixels on there is no analysis.
  std::vector<uint8_t> big(1280u * 960u, 0);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i % 8 >= 4);
  uint8_t mode = 0, dense = 0;
  float score = 0;
  EXPECT_EQ(2, IMG_Smooth_AnalyseImage(big.data(), 1280, 1280, 960, 0.5f, 1.0f, 1.5f, &mode, &dense, &score, 1));
  EXPECT_EQ(1, mode);
  EXPECT_EQ(0.0f, score);
}

// Runs the pre-filter alone on a packed image.
Image Prefiltered(Pool& pool, const Image& src, float score, uint8_t dense, uint8_t* modeOut = nullptr) {
  IMG_SmoothState s{};
  s.channels = static_cast<uint16_t>(src.c);
  s.sourceWidth = static_cast<uint16_t>(src.w);
  s.sourceHeight = static_cast<uint16_t>(src.h);
  s.score = score;
  s.denseFlag = dense;
  Image copy = src;
  s.source = copy.px.data();
  EXPECT_EQ(0, IMG_Smooth_AllocPrefilterRows(pool.sys(), &s));
  IMG_SmoothRequest r{};
  r.state = &s;
  EXPECT_EQ(0, IMG_Smooth_Prefilter(&r));
  IMG_Smooth_FreePrefilterRows(pool.sys(), &s);
  if (modeOut != nullptr) *modeOut = s.mode;
  return copy;
}

TEST(SmoothPrefilter, Branches) {
  Pool pool;
  // A faint checkerboard is a screen: the fine filter averages it, the
  // plain screened one keeps it.
  const Image checker = Make(170, 14, 1, [](int x, int y, int) { return 100 + ((x + y) % 2) * 9; });
  const Image fine = Prefiltered(pool, checker, 1.3f, 0);
  const Image plain = Prefiltered(pool, checker, 1.1f, 0);
  for (int y = 2; y < checker.h - 2; ++y)
    for (int x = 2; x < checker.w - 2; ++x) ASSERT_EQ(104, fine.at(x, y)) << x << "," << y;
  EXPECT_EQ(checker.px, plain.px);
  // A steep clean ramp edge is fitted, not averaged: it stays as it is.
  const Image edge = Make(170, 14, 1, [](int x, int, int) { return std::clamp((x - 80) * 80 + 40, 0, 240); });
  EXPECT_EQ(edge.px, Prefiltered(pool, edge, 1.3f, 0).px);
  // The coarse procedure averages quiet cells too.
  const Image quiet = Make(170, 14, 1, [](int x, int y, int) { return 100 + ((x + y) % 2) * 4; });
  const Image coarse = Prefiltered(pool, quiet, 1.0f, 1);
  for (int y = 2; y < quiet.h - 2; ++y) EXPECT_EQ(102, coarse.at(50, y));
  // Whatever happens inside, the first and last rows are untouched, and a
  // uniform colour image stays as it is.
  for (int c : {1, 3}) {
    const Image noisy = Make(171, 13, c, [](int x, int y, int ch) { return (x * 37 + y * 101 + ch * 53) * 7 % 256; });
    const Image f = Prefiltered(pool, noisy, 1.5f, 0);
    const size_t row = static_cast<size_t>(noisy.w) * c;
    EXPECT_TRUE(std::equal(noisy.px.begin(), noisy.px.begin() + row, f.px.begin()));
    EXPECT_TRUE(std::equal(noisy.px.end() - row, noisy.px.end(), f.px.end() - row));
  }
  const Image grey = Make(180, 12, 3, [](int, int, int ch) { return 60 + 2 * ch * 20; });
  EXPECT_EQ(grey.px, Prefiltered(pool, grey, 1.5f, 0).px);
  // Too narrow to filter: nothing changes, strength class 2.
  uint8_t mode = 0;
  const Image narrow = Make(160, 14, 1, [](int x, int y, int) { return 100 + ((x + y) % 2) * 9; });
  EXPECT_EQ(narrow.px, Prefiltered(pool, narrow, 1.3f, 0, &mode).px);
  EXPECT_EQ(2, mode);
}

// Edges in every direction class come out steeper than the plain linear
// doubling, within a bound on overshoot.  The first row holds a ramp so
// that the image has more than a few levels; the measure stays inside.
TEST(SmoothEnlarge, EdgesAreSteeperThanLinearDoublingInEveryDirection) {
  Pool pool;
  const double kPi = 3.14159265358979323846;
  const int lo = 60, hi = 190, size = 48;
  for (int k = 0; k <= 8; ++k) {
    const double a = k * kPi / 8, nx = std::cos(a), ny = std::sin(a);
    const Image im = Make(size, size, 1, [&](int x, int y, int) {
      if (y == 0) return 5 * x;
      const double d = (x - size / 2 + 0.3) * nx + (y - size / 2 + 0.2) * ny;
      return static_cast<int>(std::lround(lo + (hi - lo) * std::clamp(0.5 + d, 0.0, 1.0)));
    });
    Image out;
    ASSERT_EQ(0, Smooth(pool, im, 0, &out));
    const Image linear = LinearDouble(im);
    auto measure = [&](const Image& o, int* mid, int* over) {
      *mid = *over = 0;
      for (int y = 12; y < o.h - 12; ++y)
        for (int x = 12; x < o.w - 12; ++x) {
          const int v = o.at(x, y);
          *mid += v > lo + (hi - lo) / 10 && v < hi - (hi - lo) / 10;
          *over = std::max({*over, v - hi, lo - v});
        }
    };
    int smoothMid, smoothOver, linearMid, linearOver;
    measure(out, &smoothMid, &smoothOver);
    measure(linear, &linearMid, &linearOver);
    EXPECT_LT(smoothMid, linearMid) << "direction " << k;
    EXPECT_LE(smoothOver, (hi - lo) / 4) << "direction " << k;
  }
}

}  // namespace
