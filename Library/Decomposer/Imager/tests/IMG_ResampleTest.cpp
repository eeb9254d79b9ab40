// Gradient angles and the row resamplers: the angle table's anchors and the
// axis cases, the two blend forms against each other and the blend rule,
// and resampled images by their invariants (constant stays constant, a
// ramp stays a ramp within its range, whole-number cases by their rule).
#include "Library/Decomposer/Imager/IMG_Resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

TEST(GradientAngle, TableAnchorsAndAxes) {
  EXPECT_EQ(IMG_Kernel_QuadrantAngle(256, 0), 0);
  EXPECT_EQ(IMG_Kernel_QuadrantAngle(256, 128), 4836);
  EXPECT_EQ(IMG_Kernel_QuadrantAngle(256, 255), 8171);
  EXPECT_EQ(IMG_Kernel_QuadrantAngle(128, 256), 0x4000 - 4836);
  EXPECT_EQ(IMG_Kernel_QuadrantAngle(0, 0), 0x2000);
  struct { int32_t v, h; uint16_t angle; } cases[] = {
      {0, 0, 0x2000},  {5, 0, 0x4000},  {-5, 0, 0x4000}, {0, 7, 0x8000},
      {0, -7, 0},      {3, -3, 0x2000}, {3, 3, 0x6000},  {-3, 3, 0x2000},
      {-3, -3, 0x6000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IMG_Kernel_GradientAngle(c.v, c.h), c.angle) << c.v << " " << c.h;
  // Every angle lies in half a turn.
  for (int v = -20; v <= 20; v += 3)
    for (int h = -20; h <= 20; h += 3) EXPECT_LE(IMG_Kernel_GradientAngle(v, h), 0x8000);
}

TEST(BlendRows, BothFormsFollowTheRuleForEveryWeightAndAlignment) {
  std::vector<uint8_t> a(80), b(80);
  for (size_t i = 0; i < a.size(); ++i) {
    a[i] = static_cast<uint8_t>(i * 37 + 5);
    b[i] = static_cast<uint8_t>(255 - i * 11);
  }
  IMG_Kernel_DetectSSE2();
  for (int w = 0; w <= 256; ++w)
    for (int offset = 0; offset < 16; offset += 3)
      for (int n = 1; n <= 40; ++n) {
        std::vector<uint8_t> plain(n + 32, 0x77), sse(n + 32, 0x77);
        IMG_Kernel_BlendRowsPlain(plain.data() + offset, a.data() + 1, b.data() + 2, w, n);
        for (int i = 0; i < n; ++i) {
          const int x = a[1 + i], y = b[2 + i];
          ASSERT_EQ(plain[offset + i], x + ((w * (y - x) + 128) >> 8));
        }
        if (IMG_Kernel_BlendRowsSSE2(sse.data() + offset, a.data() + 1, b.data() + 2, w, n)) {
          ASSERT_EQ(sse, plain) << "weight " << w << " offset " << offset << " length " << n;
        }
      }
}

struct Image {
  int w, h, c;
  std::vector<uint8_t> px;
};

std::vector<uint8_t> Resample(const Image& in, int nw, int nh, bool nearest) {
  std::vector<uint8_t> out(static_cast<size_t>(nw) * nh * in.c, 0xAB);
  std::vector<uint8_t> a(static_cast<size_t>(nw) * in.c + 16), b(a.size());
  IMG_ResampleImage im{static_cast<uint16_t>(in.c), static_cast<uint16_t>(in.w),
                       static_cast<uint16_t>(in.h), static_cast<uint16_t>(in.w * in.c),
                       in.px.data(), out.data(), a.data(), b.data()};
  const int r = nearest ? IMG_Kernel_ResampleNearest(&im, uint16_t(nw), uint16_t(nh))
                        : IMG_Kernel_ResampleLinear(&im, uint16_t(nw), uint16_t(nh));
  EXPECT_EQ(r, 0);
  EXPECT_EQ(im.width, nw);
  EXPECT_EQ(im.height, nh);
  EXPECT_EQ(im.rowBytes, nw * in.c);
  return out;
}

TEST(Resample, ConstantImagesStayConstantAtEverySize) {
  for (int c : {1, 3})
    for (bool nearest : {false, true}) {
      Image in{7, 5, c, std::vector<uint8_t>(size_t(7) * 5 * c, 93)};
      for (int nw : {1, 3, 7, 9, 14, 30})
        for (int nh : {1, 2, 5, 10, 23}) {
          const auto out = Resample(in, nw, nh, nearest);
          EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 93; }))
              << nw << "x" << nh << " nearest " << nearest;
        }
    }
}

TEST(Resample, RampStaysMonotoneWithinItsRange) {
  Image in{9, 1, 1, {}};
  for (int x = 0; x < 9; ++x) in.px.push_back(static_cast<uint8_t>(10 + 25 * x));
  for (int nw : {4, 5, 13, 18, 31})
    for (bool nearest : {false, true}) {
      const auto out = Resample(in, nw, 1, nearest);
      for (int x = 0; x < nw; ++x) {
        EXPECT_GE(out[x], 10);
        EXPECT_LE(out[x], 210);
        if (x > 0) {
          EXPECT_GE(out[x], out[x - 1]) << nw << " at " << x;
        }
      }
    }
}

TEST(Resample, WholeNumberCases) {
  // Doubling a one-pixel row repeats the pixel.
  EXPECT_EQ(Resample({1, 1, 3, {1, 2, 3}}, 2, 1, false), (std::vector<uint8_t>{1, 2, 3, 1, 2, 3}));
  // Doubling a row: ends kept, 3:1 and 1:3 between.
  EXPECT_EQ(Resample({3, 1, 1, {0, 100, 200}}, 6, 1, false),
            (std::vector<uint8_t>{0, 25, 75, 125, 175, 200}));
  EXPECT_EQ(Resample({3, 1, 1, {0, 100, 200}}, 6, 1, true),
            (std::vector<uint8_t>{0, 0, 100, 100, 200, 200}));
  // Doubling two rows: r0, the 64 and 192 blends, r1.
  const auto rows = Resample({1, 2, 1, {0, 200}}, 1, 4, false);
  EXPECT_EQ(rows, (std::vector<uint8_t>{0, 50, 150, 200}));
  // Equal sizes copy; a stretch of two pixels to three puts the middle halfway.
  const Image two{2, 2, 1, {10, 30, 50, 70}};
  EXPECT_EQ(Resample(two, 2, 2, false), two.px);
  EXPECT_EQ(Resample({2, 1, 1, {0, 200}}, 3, 1, false), (std::vector<uint8_t>{0, 100, 200}));
  // Halving takes each pair's middle.
  EXPECT_EQ(Resample({4, 1, 1, {0, 100, 200, 240}}, 2, 1, false), (std::vector<uint8_t>{50, 220}));
  IMG_ResampleImage bad{5, 1, 1, 5, two.px.data(), nullptr, nullptr, nullptr};
  EXPECT_EQ(IMG_Kernel_ResampleLinear(&bad, 2, 2), -1);
}

}  // namespace
