// The page colour census against a model of its rules: white never counts,
// black not in monochrome mode, greys count as black in mode 2, each colour
// once, and a colour beyond the limit stops the census.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "gfx/doc/DOC_Census.h"

namespace {

std::vector<uint32_t> Listed(const PGCCENSUS& c) { return {c.colours, c.colours + c.count}; }

// The census's answer for a run of colours, computed from the rules alone.
struct Expected {
  std::vector<uint32_t> colours;
  bool active = true;
};
Expected Model(const std::vector<uint32_t>& run, int32_t mode, uint32_t limit) {
  Expected e;
  for (uint32_t c : run) {
    if (!e.active || c == 0xFFFFFF || (mode == 1 && c == 0)) continue;
    const uint8_t r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
    if (mode == 2 && r == g && g == b) c = 0;
    if (std::find(e.colours.begin(), e.colours.end(), c) != e.colours.end()) continue;
    if (e.colours.size() + 1 > std::min(limit, 15u)) {
      e.active = false;
      continue;
    }
    e.colours.push_back(c);
  }
  return e;
}

TEST(DocCensus, ColoursCountByTheModeAndUpToTheLimit) {
  const struct {
    const char* what;
    int32_t mode;
    uint32_t limit;
    std::vector<uint32_t> run;
  } cases[] = {
      {"white is never a colour", 0, 15, {0xFFFFFF, 0x102030, 0xFFFFFF}},
      {"black counts in colour mode", 0, 15, {0, 0x00FF00, 0}},
      {"monochrome mode ignores black", 1, 15, {0, 0x00FF00, 0}},
      {"mode 2 takes greys as black", 2, 15, {0x808080, 0x101010, 0, 0x800000}},
      {"a repeated colour is one", 0, 15, {5, 6, 5, 6, 5}},
      {"the third colour is past a limit of two", 0, 2, {1, 2, 3, 1}},
      {"the limit is fifteen at most", 0, 40, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PGCCENSUS census{};
    pgc_Reset(&census, c.mode, c.limit);
    for (uint32_t colour : c.run) ASSERT_EQ(pgc_Add(&census, colour), 0);
    const Expected e = Model(c.run, c.mode, c.limit);
    EXPECT_EQ(Listed(census), e.colours);
    EXPECT_EQ(pgc_IsActive(&census), e.active ? 1 : 0);
    EXPECT_EQ(census.colours[census.count], 0xFFFFFFu) << "the slots past the count stay white";
  }
  EXPECT_EQ(pgc_Add(nullptr, 1), -1);
  EXPECT_EQ(pgc_IsActive(nullptr), 0);
}

TEST(DocCensus, ModeTwoCarriesTheCountWhileActive) {
  PGCCENSUS census{};
  pgc_Reset(&census, 2, 3);
  for (uint32_t c : {0x0000FFu, 0x00FF00u}) pgc_Add(&census, c);
  EXPECT_EQ(pgc_Mode(&census, 2), 2 + 16 * 2);
  EXPECT_EQ(pgc_Mode(&census, 1), 1);
  for (uint32_t c : {0xFF0000u, 0x123456u}) pgc_Add(&census, c);
  EXPECT_EQ(pgc_IsActive(&census), 0);
  EXPECT_EQ(pgc_Mode(&census, 2), 2) << "a stopped census reports no count";
}

// Packs pixel values of depth bits into rows of whole bytes.
std::vector<uint8_t> Pack(const std::vector<uint32_t>& pixels, uint32_t width, int depth) {
  const size_t stride = (size_t{width} * static_cast<size_t>(depth) + 7) / 8;
  const size_t rows = pixels.size() / width;
  std::vector<uint8_t> out(stride * rows, 0);
  for (size_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t v = pixels[y * width + x];
      if (depth == 24) {
        uint8_t* p = &out[y * stride + 3 * size_t{x}];
        p[0] = static_cast<uint8_t>(v >> 16), p[1] = static_cast<uint8_t>(v >> 8), p[2] = static_cast<uint8_t>(v);
      } else {
        const size_t bit = size_t{x} * static_cast<size_t>(depth);
        out[y * stride + bit / 8] |= static_cast<uint8_t>(v << (8 - depth - static_cast<int>(bit % 8)));
      }
    }
  return out;
}

// Random images of every depth: the census equals the model fed with the
// colours of the pixels in row order.
TEST(DocCensus, ImagesOfEveryDepthAgreeWithTheirPixels) {
  std::mt19937 random(7);
  for (int depth : {4, 8, 24}) {
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(::testing::Message() << "depth " << depth << " round " << round);
      const uint32_t width = 1 + random() % 13, rows = 1 + random() % 5;
      const uint32_t entries = depth == 24 ? 0 : 1u << depth;
      std::vector<uint8_t> palette(3 * size_t{entries});
      // Few distinct colours, so that some images fill the census and some do not.
      for (uint8_t& b : palette) b = static_cast<uint8_t>(random() % 3 * 127);
      std::vector<uint32_t> pixels(size_t{width} * rows), colours;
      for (uint32_t& p : pixels) {
        if (depth == 24) {
          p = (random() % 3 * 127) << 16 | (random() % 2 * 255) << 8 | (random() % 4 * 85);
          colours.push_back(p);
        } else {
          p = random() % std::min<uint32_t>(entries, 40);
          const uint8_t* e = &palette[3 * size_t{p}];
          colours.push_back(uint32_t{e[0]} << 16 | uint32_t{e[1]} << 8 | e[2]);
        }
      }
      const int32_t mode = static_cast<int32_t>(random() % 3);
      const uint32_t limit = 2 + random() % 14;
      PGCCENSUS census{};
      pgc_Reset(&census, mode, limit);
      const std::vector<uint8_t> data = Pack(pixels, width, depth);
      ASSERT_EQ(pgc_AddImage(&census, data.data(), width, rows, depth, depth == 24 ? nullptr : palette.data(),
                             entries),
                0);
      const Expected e = Model(colours, mode, limit);
      EXPECT_EQ(Listed(census), e.colours);
      EXPECT_EQ(pgc_IsActive(&census), e.active ? 1 : 0);
    }
  }
}

TEST(DocCensus, OneBitImagesLookOnlyAtTheirTwoEntries) {
  const uint8_t palette[6] = {0x10, 0x20, 0x30, 0xFF, 0xFF, 0xFF};
  // Row of 10 pixels: 1 1 0 ..., then garbage past the image is never read.
  const uint8_t data[2] = {0xC0, 0x00};
  PGCCENSUS census{};
  pgc_Reset(&census, 0, 15);
  ASSERT_EQ(pgc_AddImage(&census, data, 10, 1, 1, palette, 2), 0);
  EXPECT_EQ(Listed(census), std::vector<uint32_t>{0x102030}) << "white entry seen, not counted";
  // Without a palette the two levels are black and white.
  pgc_Reset(&census, 0, 15);
  ASSERT_EQ(pgc_AddImage(&census, data, 10, 1, 1, nullptr, 0), 0);
  EXPECT_EQ(Listed(census), std::vector<uint32_t>{0});
  EXPECT_EQ(pgc_AddImage(&census, data, 1, 1, 2, palette, 2), -1) << "two bits a pixel is no image depth here";
  EXPECT_EQ(pgc_AddImage(&census, nullptr, 1, 1, 8, palette, 2), -1);
  EXPECT_EQ(pgc_AddImage(nullptr, data, 1, 1, 8, palette, 2), -1);
}

}  // namespace
