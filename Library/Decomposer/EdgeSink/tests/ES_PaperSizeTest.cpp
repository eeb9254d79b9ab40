// Paper-size codes and pixel-format sizes.
#include <gtest/gtest.h>

#include "Library/Decomposer/EdgeSink/ES_PaperSize.h"

// Compares paper-size codes for a resolution and page size, and byte sizes for pixel-format codes,
// with tables of expected values.
TEST(ES_PaperSizeCode, MatchesTheTablesWithinFivePercent) {
  struct Case {
    int rx, ry, w, h, code;
  };
  // The division truncates, so the two edge widths are 5209 and 5258. The first is 248 over 4961,
  // just under 5 % (248.05); the second is 297 over. Code 6 is also the result for 7016 x 4961.
  const Case cases[] = {
      {600, 600, 7016, 9921, 3},  {600, 600, 9921, 7016, 4},  {600, 600, 4961, 7016, 5},
      {600, 600, 7016, 4961, 6},  {600, 600, 6071, 8598, 7},  {600, 600, 8598, 6071, 8},
      {600, 600, 3508, 4961, 9},  {600, 600, 4961, 3508, 10}, {600, 600, 4299, 6071, 11},
      {600, 600, 6071, 4299, 12}, {600, 600, 5100, 8400, 37}, {600, 600, 8400, 5100, 38},
      {600, 600, 5100, 6600, 43}, {600, 600, 6600, 5100, 44},
      {300, 300, 2480, 3508, 5},    // within 5 % at half the resolution
      {600, 600, 4961 * 105 / 100, 7016, 5},
      {600, 600, 4961 * 106 / 100, 7016, 6},  // just outside: no paper
      {600, 600, 0, 0, 39},
      {600, 600, 1000, 1000, 6},
      {1200, 600, 9922, 7016, 5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ES_PaperSizeCode(c.rx, c.ry, c.w, c.h), c.code) << c.rx << "x" << c.ry << " " << c.w << "x" << c.h;
}

TEST(ES_PixelFormatBytes, KnownCodes) {
  // Pairs of code and bytes; an unknown code, even a negative one, gives 0.
  const int expected[][2] = {{0, 1}, {3, 4}, {256, 4}, {257, 4}, {1, 0}, {2, 0}, {4, 0}, {258, 0}, {-1, 0}};
  for (const auto& e : expected) EXPECT_EQ(ES_PixelFormatBytes(e[0]), e[1]) << e[0];
}
