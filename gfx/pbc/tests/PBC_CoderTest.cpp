// The coder's streams are read back by a reader written from the format's
// description; a few bit vectors are checked against the code tables.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "gfx/pbc/PBC_Coder.h"
#include "gfx/pbc/tests/PBC_StreamReader.h"

namespace {

struct CoderImage {
  uint32_t width = 0, rows = 0;
  int bpp = 8;
  std::vector<uint8_t> pixels;  // source layout: 1, 3 or 4 bytes a pixel
  size_t pixelBytes() const { return static_cast<size_t>(bpp / 8); }
  size_t rowBytes() const { return width * pixelBytes(); }
  uint8_t* at(uint32_t x, uint32_t y) { return &pixels[(y * width + x) * pixelBytes()]; }
};

CoderImage blankImage(uint32_t width, uint32_t rows, int bpp, uint8_t value = 0) {
  CoderImage img;
  img.width = width;
  img.rows = rows;
  img.bpp = bpp;
  img.pixels.assign(img.rowBytes() * rows, value);
  return img;
}

// Codes the image a row per call, each call's bytes appended in order.
std::vector<uint8_t> encodeImage(const CoderImage& img) {
  PBCODER* coder = pbc_Create(img.width, img.rows, img.bpp);
  EXPECT_NE(coder, nullptr);
  if (coder == nullptr) return {};
  std::vector<uint8_t> stream;
  std::vector<uint8_t> buffer(img.width * 8 + 64);
  for (uint32_t y = 0; y < img.rows; ++y) {
    const int32_t n = pbc_EncodeRows(coder, &img.pixels[y * img.rowBytes()], buffer.data(), buffer.size());
    EXPECT_GE(n, 0) << "row " << y;
    if (n < 0) break;
    stream.insert(stream.end(), buffer.begin(), buffer.begin() + n);
  }
  const int32_t n = pbc_Destroy(coder, buffer.data(), buffer.size());
  EXPECT_GT(n, 0);
  if (n > 0) stream.insert(stream.end(), buffer.begin(), buffer.begin() + n);
  return stream;
}

PbcReadResult roundTrip(const CoderImage& img) {
  const PbcReadResult read = pbcReadStream(encodeImage(img), img.width, img.rows, img.bpp);
  EXPECT_TRUE(read.ok) << read.error;
  EXPECT_TRUE(read.pixels == img.pixels) << "decoded pixels differ";
  return read;
}

std::vector<PbcReadOp> runsOf(const PbcReadResult& r) {
  std::vector<PbcReadOp> runs;
  for (const PbcReadOp& op : r.ops)
    if (op.kind == 'R') runs.push_back(op);
  return runs;
}

std::string streamBits(const std::vector<uint8_t>& bytes) {
  std::string s;
  for (uint8_t b : bytes)
    for (int i = 7; i >= 0; --i) s += ((b >> i) & 1) ? '1' : '0';
  return s;
}

// Noise whose every byte differs from the fill byte and from its
// neighbours 1, 2, 8 and 9 to the left, so that no predictor matches by
// chance and each pixel of a row of it is a literal.
std::vector<uint8_t> strictNoise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    for (;;) {
      const uint8_t b = static_cast<uint8_t>(rng() & 0xFF);
      bool clash = b == 0;
      for (size_t back : {1, 2, 8, 9})
        if (i >= back && v[i - back] == b) clash = true;
      if (!clash) {
        v[i] = b;
        break;
      }
    }
  }
  return v;
}

TEST(PbcCoder, UniformImagesBecomeOneRunAgainstTheFill) {
  struct Case {
    const char* name;
    CoderImage img;
  } cases[] = {
      {"8-bit zeros", blankImage(100, 5, 8, 0x00)},
      {"24-bit white", blankImage(50, 3, 24, 0xFF)},
      {"32-bit white", blankImage(7, 4, 32, 0xFF)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PBCODER* coder = pbc_Create(c.img.width, c.img.rows, c.img.bpp);
    ASSERT_NE(coder, nullptr);
    uint8_t buffer[64];
    // Every row only extends the pending run, so no row call writes a byte.
    for (uint32_t y = 0; y < c.img.rows; ++y)
      EXPECT_EQ(pbc_EncodeRows(coder, &c.img.pixels[y * c.img.rowBytes()], buffer, sizeof buffer), 0);
    const int32_t n = pbc_Destroy(coder, buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    const PbcReadResult read =
        pbcReadStream(std::vector<uint8_t>(buffer, buffer + n), c.img.width, c.img.rows, c.img.bpp);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.pixels, c.img.pixels);
    ASSERT_EQ(read.ops.size(), 2u);
    EXPECT_EQ(read.ops[0].kind, 'R');
    EXPECT_EQ(read.ops[0].predictor, kPbcLeft);
    EXPECT_EQ(read.ops[0].length, uint64_t{c.img.width} * c.img.rows);
    EXPECT_EQ(read.ops[1].kind, 'E');
  }
}

TEST(PbcCoder, LongRunsGoOutInChunksOf17057) {
  // 20000 zeros: symbol 1 with 17057, then symbol 1 with the rest.
  {
    const PbcReadResult read = roundTrip(blankImage(20000, 1, 8));
    const auto runs = runsOf(read);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].symbol, 1);
    EXPECT_EQ(runs[0].length, 17057u);
    EXPECT_EQ(runs[1].symbol, 1);
    EXPECT_EQ(runs[1].length, 2943u);
    EXPECT_EQ(runs[1].bits, "0" "111111" + std::string("00100011011101"));  // 2943 - 674
  }
  // A run across rows whose length is a whole number of chunks.
  {
    const PbcReadResult read = roundTrip(blankImage(17057, 2, 8));
    const auto runs = runsOf(read);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].length, 17057u);
    EXPECT_EQ(runs[1].length, 17057u);
    EXPECT_EQ(runs[1].symbol, 1);
  }
}

TEST(PbcCoder, RunOfWholeChunksLeavesTheNextSymbolUnadjusted) {
  // Row 0 is literal noise; row 1 copies it (predictor up) for upRun
  // pixels, then follows the up-right pixel to the end of the row.
  struct Case {
    uint32_t upRun;
    int nextSymbol;  // up-right stands at list position 4
  } cases[] = {{17057, 4}, {17056, 3}, {30, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.upRun);
    CoderImage img = blankImage(c.upRun + 10, 2, 8);
    const std::vector<uint8_t> noise = strictNoise(img.width, 7);
    std::memcpy(img.at(0, 0), noise.data(), img.width);
    for (uint32_t x = 0; x < img.width; ++x) *img.at(x, 1) = x < c.upRun ? noise[x] : 0;
    for (uint32_t x = c.upRun; x + 1 < img.width; ++x) *img.at(x, 1) = noise[x + 1];
    const PbcReadResult read = roundTrip(img);
    const auto runs = runsOf(read);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].predictor, kPbcUp);
    EXPECT_EQ(runs[0].length, c.upRun);
    EXPECT_EQ(runs[1].predictor, kPbcUpRight);
    EXPECT_EQ(runs[1].symbol, c.nextSymbol);
    EXPECT_EQ(runs[1].length, 10u);
  }
}

TEST(PbcCoder, LiteralDifferencesMatchTheirBitVectors) {
  // One row of 8-bit literals against the fill byte 0 and each other; the
  // whole stream is checked bit for bit, end code and padding included.
  struct Case {
    std::vector<uint8_t> row;
    std::string bits;
  } cases[] = {
      // 200 folds to -56: class 1110, sign 1, 56 - 48.
      {{200}, "10" "1110" "1" "01000"},
      // then 72 - 200 = -128: class 1111, sign 1, 128 - 80.
      {{200, 72}, "10" "1110" "1" "01000" "10" "1111" "1" "110000"},
      // 100, then 228 - 100 = +128 keeps its sign.
      {{100, 228}, "10" "1111" "0" "010100" "10" "1111" "0" "110000"},
      // 1 and 255 - 1 = 254, which folds to -2.
      {{1, 255}, "10" "001" "10" "011" "1" "0"},
  };
  for (const Case& c : cases) {
    CoderImage img = blankImage(static_cast<uint32_t>(c.row.size()), 1, 8);
    img.pixels = c.row;
    std::string expected = c.bits + "11111" "111";
    while (expected.size() % 8 != 0) expected += '1';
    const std::vector<uint8_t> stream = encodeImage(img);
    EXPECT_EQ(streamBits(stream), expected);
    const PbcReadResult read = pbcReadStream(stream, img.width, 1, 8);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.pixels, c.row);
  }
}

TEST(PbcCoder, TogglesSwapTheLiteralAndFrontRunCodesBothWays) {
  // Pairs of noise rows (all literals) alternate with rows that take four
  // pixels up, then four pixels repeating the left one, and so on: runs
  // that each name the list's second entry, symbol 1 after the adjust.  The
  // second noise row of a pair is coded under toggle 1.
  const uint32_t width = 64;
  CoderImage img = blankImage(width, 9, 8);
  for (uint32_t y = 0; y < img.rows; y += 3) {
    for (uint32_t k = 0; k < 2; ++k) {
      std::vector<uint8_t> noise = strictNoise(width, 100 + y + k);
      // A constant segment's value must not equal the up pixel that follows it.
      for (uint32_t x = 5; x < width; ++x)
        while (noise[x] == noise[x - 5] || noise[x] == noise[x - 1] || noise[x] == 0) noise[x] += 37;
      std::memcpy(img.at(0, y + k), noise.data(), width);
    }
    for (uint32_t x = 0; x < width; ++x) {
      const bool upSegment = (x / 4) % 2 == 0;
      *img.at(x, y + 2) = upSegment ? *img.at(x, y + 1) : *img.at(x - 1, y + 2);
    }
  }
  const PbcReadResult read = roundTrip(img);
  EXPECT_GE(read.toggles, 4);
  // Under toggle 1 a literal costs one bit.
  bool sawShortLiteral = false;
  for (const PbcReadOp& op : read.ops)
    if (op.kind == 'L' && op.bits[0] == '0') sawShortLiteral = true;
  EXPECT_TRUE(sawShortLiteral);
}

TEST(PbcCoder, ARowEightLiteralsAheadEndsWithAToggle) {
  // Literal rows of 7, 8 and 9 pixels: the toggle code comes from 8 on.
  for (uint32_t width : {7u, 8u, 9u}) {
    CoderImage img = blankImage(width, 1, 8);
    img.pixels = strictNoise(width, 21);
    const PbcReadResult read = roundTrip(img);
    EXPECT_EQ(read.toggles, width >= 8 ? 1 : 0) << width;
  }
}

TEST(PbcCoder, FarPredictorReadsTheFillPastTheRowEdge) {
  // 8 bits: the row repeats itself eight pixels on; 24 and 32 bits: each
  // row is the previous one shifted two pixels left, white coming in from
  // beyond the right edge, on rows as narrow as one pixel.
  {
    CoderImage img = blankImage(40, 1, 8);
    const std::vector<uint8_t> noise = strictNoise(8, 3);
    for (uint32_t x = 0; x < img.width; ++x) *img.at(x, 0) = noise[x % 8];
    const auto runs = runsOf(roundTrip(img));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].predictor, kPbcFar);
    EXPECT_EQ(runs[0].length, 32u);
  }
  for (int bpp : {24, 32}) {
    for (uint32_t width = 1; width <= 5; ++width) {
      SCOPED_TRACE(testing::Message() << bpp << " bits, width " << width);
      CoderImage img = blankImage(width, 4, bpp, 0xFF);
      const size_t pb = img.pixelBytes();
      std::vector<uint8_t> noise = strictNoise((width + 2 * img.rows) * pb, 11 + width);
      for (uint8_t& b : noise) b = static_cast<uint8_t>(b == 0xFF ? 0x7F : b);
      for (uint32_t x = 0; x < width; ++x) std::memcpy(img.at(x, 0), &noise[x * pb], pb);
      for (uint32_t y = 1; y < img.rows; ++y)
        for (uint32_t x = 0; x + 2 < width; ++x) std::memcpy(img.at(x, y), img.at(x + 2, y - 1), pb);
      const auto runs = runsOf(roundTrip(img));
      if (width >= 3) {
        bool far = false;
        for (const PbcReadOp& op : runs) far = far || op.predictor == kPbcFar;
        EXPECT_TRUE(far);
      }
    }
  }
}

TEST(PbcCoder, StructuredImagesOfEveryDepthReadBackExactly) {
  // Pixels drawn from the predictors' own references, a small palette and
  // noise, so that every predictor, run class and row crossing turns up;
  // 32-bit pixels differing only in their fourth byte are different pixels.
  std::mt19937 rng(1234);
  for (int bpp : {8, 24, 32}) {
    for (int trial = 0; trial < 60; ++trial) {
      const uint32_t width = 1 + rng() % (trial < 40 ? 40 : 700);
      const uint32_t rows = 1 + rng() % 6;
      CoderImage img = blankImage(width, rows, bpp);
      const size_t pb = img.pixelBytes();
      const uint8_t palette[4][4] = {{0, 0, 0, 0}, {255, 255, 255, 255}, {10, 20, 30, 40}, {10, 20, 30, 41}};
      for (uint32_t y = 0; y < rows; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
          uint8_t* p = img.at(x, y);
          const int pick = static_cast<int>(rng() % 10);
          const int dx = pick - 3;  // up-left, up, up-right, two right
          if (pick <= 2 && x > 0) {
            std::memcpy(p, img.at(x - 1, y), pb);
          } else if (pick >= 2 && pick <= 5 && y > 0 && static_cast<int64_t>(x) + dx >= 0 && x + dx < width) {
            std::memcpy(p, img.at(x + dx, y - 1), pb);
          } else if (pick == 6 && bpp == 8 && x >= 8) {
            std::memcpy(p, img.at(x - 8, y), pb);
          } else if (pick <= 8) {
            std::memcpy(p, palette[rng() % 4], pb);
          } else {
            for (size_t k = 0; k < pb; ++k) p[k] = static_cast<uint8_t>(rng());
          }
        }
      }
      SCOPED_TRACE(testing::Message() << bpp << " bits, " << width << " x " << rows);
      roundTrip(img);
      if (HasFailure()) return;
    }
  }
}

TEST(PbcCoder, RowsPastTheDeclaredCountFail) {
  PBCODER* coder = pbc_Create(4, 2, 8);
  ASSERT_NE(coder, nullptr);
  const uint8_t row[4] = {1, 2, 3, 4};
  uint8_t buffer[64];
  std::vector<uint8_t> stream;
  for (int y = 0; y < 2; ++y) {
    const int32_t n = pbc_EncodeRows(coder, row, buffer, sizeof buffer);
    ASSERT_GE(n, 0);
    stream.insert(stream.end(), buffer, buffer + n);
  }
  EXPECT_EQ(pbc_EncodeRows(coder, row, buffer, sizeof buffer), -1);
  EXPECT_EQ(coder->status, kPbcRowsDone);
  EXPECT_EQ(pbc_EncodeRows(coder, row, buffer, sizeof buffer), -1);
  const int32_t n = pbc_Destroy(coder, buffer, sizeof buffer);
  ASSERT_GT(n, 0);
  stream.insert(stream.end(), buffer, buffer + n);
  const PbcReadResult read = pbcReadStream(stream, 4, 2, 8);
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.pixels, std::vector<uint8_t>({1, 2, 3, 4, 1, 2, 3, 4}));
}

TEST(PbcCoder, CreationRefusesDepthsAndRowsItCannotHold) {
  struct Case {
    uint32_t width;
    int bpp;
    bool made;
  } cases[] = {
      {10, 8, true},          {10, 24, true},         {10, 32, true},      {10, 16, false},
      {10, 1, false},         {10, 0, false},         {65515, 8, true},    {65516, 8, false},
      {16378, 24, true},      {16379, 24, false},     {16378, 32, true},   {16379, 32, false},
      {0x40000005u, 32, false},  // the row length wraps to 20 in 32 bits
      {0xFFFFFFFFu, 8, false},
  };
  for (const Case& c : cases) {
    PBCODER* coder = pbc_Create(c.width, 1, c.bpp);
    EXPECT_EQ(coder != nullptr, c.made) << c.width << " at " << c.bpp;
    if (coder != nullptr) {
      uint8_t end[4];
      EXPECT_EQ(pbc_Destroy(coder, end, sizeof end), 1);
    }
  }
}

TEST(PbcCoder, CodesThatDoNotFitFailTheStream) {
  const std::vector<uint8_t> noise = strictNoise(64, 5);
  uint8_t buffer[256];
  // Null arguments.
  PBCODER* coder = pbc_Create(64, 0, 8);
  ASSERT_NE(coder, nullptr);
  EXPECT_EQ(pbc_EncodeRows(nullptr, noise.data(), buffer, sizeof buffer), -1);
  EXPECT_EQ(pbc_EncodeRows(coder, nullptr, buffer, sizeof buffer), -1);
  EXPECT_EQ(pbc_EncodeRows(coder, noise.data(), nullptr, sizeof buffer), -1);
  EXPECT_EQ(coder->status, kPbcWorking);
  // A literal row that does not fit: the stream is lost for good.
  EXPECT_EQ(pbc_EncodeRows(coder, noise.data(), buffer, 10), -1);
  EXPECT_EQ(coder->status, kPbcWriteFailed);
  EXPECT_EQ(pbc_EncodeRows(coder, noise.data(), buffer, sizeof buffer), -1);
  EXPECT_EQ(pbc_Destroy(coder, buffer, sizeof buffer), -1);

  // Every buffer one byte short of a row's codes, or of the final codes,
  // sized exactly so that the address checker sees any write past it.
  PBCODER* probe = pbc_Create(64, 0, 8);
  ASSERT_NE(probe, nullptr);
  const int32_t rowBytes = pbc_EncodeRows(probe, noise.data(), buffer, sizeof buffer);
  const int32_t endBytes = pbc_Destroy(probe, buffer, sizeof buffer);
  ASSERT_GT(rowBytes, 0);
  ASSERT_GT(endBytes, 0);
  for (int32_t room = 1; room < rowBytes; ++room) {
    PBCODER* c = pbc_Create(64, 0, 8);
    ASSERT_NE(c, nullptr);
    std::vector<uint8_t> exact(static_cast<size_t>(room));
    EXPECT_EQ(pbc_EncodeRows(c, noise.data(), exact.data(), exact.size()), -1) << room;
    EXPECT_EQ(pbc_Destroy(c, buffer, sizeof buffer), -1);
  }
  for (int32_t room = 0; room < endBytes; ++room) {
    PBCODER* c = pbc_Create(64, 0, 8);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(pbc_EncodeRows(c, noise.data(), buffer, sizeof buffer), rowBytes);
    std::vector<uint8_t> exact(static_cast<size_t>(room));
    EXPECT_EQ(pbc_Destroy(c, exact.data(), exact.size()), -1) << room;
  }

  // Final codes that do not fit, and no buffer at all; the coder is freed
  // either way (the leak checker watches).
  coder = pbc_Create(64, 0, 8);
  ASSERT_NE(coder, nullptr);
  const std::vector<uint8_t> zeros(64, 0);
  EXPECT_EQ(pbc_EncodeRows(coder, zeros.data(), buffer, sizeof buffer), 0);
  EXPECT_EQ(pbc_Destroy(coder, buffer, 1), -1);
  coder = pbc_Create(64, 0, 8);
  ASSERT_NE(coder, nullptr);
  EXPECT_EQ(pbc_Destroy(coder, nullptr, 16), -1);
  EXPECT_EQ(pbc_Destroy(nullptr, buffer, 16), -1);
}

}  // namespace
