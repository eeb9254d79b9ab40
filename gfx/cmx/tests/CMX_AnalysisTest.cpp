// The grey tests of images, the grey-test cell and the colour detection of
// a page; indexed images are also held to a reader of packed pixels of the
// test's own.
#include <memory>
#include <random>
#include <vector>

#include "gfx/cmx/CMX_Analysis.h"
#include "gfx/cmx/tests/CMX_TestSupport.h"
#include "gfx/doc/DOC_Census.h"
#include "gfx/doc/DOC_Document.h"

namespace {

// The cases sit on both sides of two limits: a channel may lie up to 5 from the mean of the three
// while that mean is at most 191, and only up to 2 from 192 on. {189, 192, 195} therefore fails
// with a distance of 3, though {188, 191, 194} passes with the same spread of 3.
TEST(CmxGrey, NearGreyTolerance) {
  struct Case {
    uint8_t c0, c1, c2;
    bool grey, nearGrey;
  };
  const Case cases[] = {
      {200, 196, 198, false, true},  // mean 198: within 2
      {10, 20, 15, false, true},     // mean 15: within 5
      {10, 21, 15, false, false},    // mean 15.33: 10 is 5.33 below
      {188, 191, 194, false, true},  // mean 191 still takes 5
      {190, 192, 194, false, true},  // mean 192 takes 2
      {189, 192, 195, false, false},
      {255, 250, 252, false, false},
      {7, 7, 7, true, true},
      {0, 0, 7, false, true},  // mean 2.33: the tolerance reaches below 0
      {0, 0, 8, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.c0) << "," << int(c.c1) << "," << int(c.c2));
    EXPECT_EQ(cmx_IsGrey(c.c0, c.c1, c.c2), c.grey);
    EXPECT_EQ(cmx_IsNearGrey(c.c0, c.c1, c.c2), c.nearGrey);
    // The channel order does not matter.
    EXPECT_EQ(cmx_IsNearGrey(c.c2, c.c0, c.c1), c.nearGrey);
  }
}

// Images without pixels pass whichever test is asked for, even with null data. Null data with
// pixels to read, or an unknown test number, gives kCmxNotTested. The two colourLast cases share
// one buffer, so only the width decides whether the coloured third pixel is seen.
TEST(CmxGrey, RgbImages) {
  const std::vector<uint8_t> exact = Pixels({5, 5, 5, 200, 200, 200});
  const std::vector<uint8_t> nearly = Pixels({5, 5, 5, 200, 196, 198});
  const std::vector<uint8_t> colourLast = Pixels({5, 5, 5, 9, 9, 9, 0, 0, 40});
  struct Case {
    const uint8_t* data;
    uint32_t width, rows;
    int test, answer;
  };
  const Case cases[] = {
      {exact.data(), 2, 1, kCmxTestExact, kCmxAllGrey},
      {exact.data(), 1, 2, kCmxTestNearGrey, kCmxAllNearGrey},
      {nearly.data(), 2, 1, kCmxTestExact, kCmxColourFound},
      {nearly.data(), 2, 1, kCmxTestNearGrey, kCmxAllNearGrey},
      {colourLast.data(), 3, 1, kCmxTestNearGrey, kCmxColourFound},
      {colourLast.data(), 2, 1, kCmxTestNearGrey, kCmxAllNearGrey},
      {exact.data(), 2, 0, kCmxTestExact, kCmxAllGrey},
      {nullptr, 0, 0, kCmxTestNearGrey, kCmxAllNearGrey},
      {exact.data(), 2, 1, 3, kCmxNotTested},
      {nullptr, 2, 1, kCmxTestExact, kCmxNotTested},
  };
  for (const Case& c : cases) EXPECT_EQ(cmx_TestRgbGrey(c.data, c.width, c.rows, c.test), c.answer);
}

// Pixels read bit by bit, most significant first, from rows padded to
// whole bytes.
unsigned ReferenceIndex(const std::vector<uint8_t>& data, uint32_t width, int depth, uint32_t x, uint32_t y) {
  // Rows start on whole bytes, so 9 pixels of 1 bit take 16 bits and the second row starts at bit
  // 16.
  const size_t rowBits = ((size_t{width} * depth + 7) / 8) * 8;
  unsigned index = 0;
  for (int k = 0; k < depth; ++k) {
    const size_t bit = y * rowBits + size_t{x} * depth + k;
    // Bit 0 of the stream is the top bit of byte 0. At depth 4, pixel 1 is built from bits 4 to 7,
    // the low half of the first byte.
    index = index << 1 | ((data[bit / 8] >> (7 - bit % 8)) & 1);
  }
  return index;
}

// Works out the expected answer in two stages: a palette that passes as a whole settles it without
// the pixels, otherwise each pixel's own entry has to pass. The first that does not ends the
// search as colour.
int ReferenceAnswer(const std::vector<uint8_t>& data, uint32_t width, uint32_t rows, const uint8_t* palette,
                    uint32_t entries, int depth, int test) {
  // The single-colour checks are the tested module's own, with their limits pinned by
  // NearGreyTolerance. What is compared independently here is the unpacking of pixels and the
  // order of the decisions.
  auto passes = [&](uint32_t e) {
    const uint8_t* p = palette + 3 * e;
    return test == kCmxTestExact ? cmx_IsGrey(p[0], p[1], p[2]) : cmx_IsNearGrey(p[0], p[1], p[2]);
  };
  bool all = true;
  for (uint32_t e = 0; e < entries; ++e) all = all && passes(e);
  const int pass = test == kCmxTestExact ? kCmxAllGrey : kCmxAllNearGrey;
  if (all) return pass;
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const unsigned i = ReferenceIndex(data, width, depth, x, y);
      // The range check has to come first: passes would otherwise read beyond the palette for an
      // index that has no entry.
      if (i >= entries || !passes(i)) return kCmxColourFound;
    }
  return pass;
}

TEST(CmxGrey, IndexedImagesAgreeWithAReaderOfTheirOwn) {
  // A fixed seed gives the same 600 images on each run, so a failing round can be repeated. The
  // order of the random() calls is part of that: adding one changes all the images after it.
  std::mt19937 random(56);
  int colourFound = 0, allPass = 0;
  for (int round = 0; round < 600; ++round) {
    const int depth = std::vector<int>{1, 4, 8}[round % 3];
    const uint32_t width = 1 + random() % 37, rows = 1 + random() % 4;
    const uint32_t entries = 1 + random() % (1u << depth);
    // Exactly as large as they must be, so that a read past either shows.
    std::unique_ptr<uint8_t[]> palette(new uint8_t[entries * 3]);
    for (uint32_t e = 0; e < entries; ++e) {
      const uint8_t v = static_cast<uint8_t>(random());
      const int kind = random() % 8;
      palette[3 * e] = v;
      // Kind 0 moves the middle channel 64 away from the others, which fails both tests. Kind 1
      // sets its lowest bit, so an even v gives a difference of 1 that only the exact test
      // rejects, while an odd v stays grey. The other six kinds are plain grey.
      palette[3 * e + 1] = kind == 0 ? static_cast<uint8_t>(v ^ 0x40) : kind == 1 ? static_cast<uint8_t>(v | 1) : v;
      palette[3 * e + 2] = v;
    }
    // Mostly indexes of the first entries, now and then any index.
    std::vector<uint8_t> data((size_t{width} * depth + 7) / 8 * rows);
    const size_t rowBits = (size_t{width} * depth + 7) / 8 * 8;
    for (uint32_t y = 0; y < rows; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        // Keeping to the first three entries lets many images pass although a later entry is
        // coloured. The one pixel in 16 drawn from the full range may point past the palette when
        // entries is below 1 << depth.
        const unsigned index = random() % 16 == 0 ? random() % (1u << depth) : random() % std::min(entries, 3u);
        // Writes the index top bit first, the mirror image of ReferenceIndex. Only set bits are
        // stored, which relies on data starting out zeroed.
        for (int k = 0; k < depth; ++k)
          if (index >> (depth - 1 - k) & 1) {
            const size_t bit = y * rowBits + size_t{x} * depth + k;
            data[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
          }
      }
    std::unique_ptr<uint8_t[]> exactData(new uint8_t[data.size()]);
    std::copy(data.begin(), data.end(), exactData.get());
    for (int test : {kCmxTestExact, kCmxTestNearGrey}) {
      const int expected = ReferenceAnswer(data, width, rows, palette.get(), entries, depth, test);
      EXPECT_EQ(cmx_TestIndexedGrey(exactData.get(), width, rows, palette.get(), entries, depth, test), expected)
          << "depth " << depth << " width " << width << " rows " << rows << " entries " << entries;
      (expected == kCmxColourFound ? colourFound : allPass)++;
    }
  }
  // Both answers came up often enough to mean something.
  EXPECT_GT(colourFound, 100);
  // 600 rounds with two tests each make 1200 answers, split between the two counters.
  EXPECT_GT(allPass, 100);
}

TEST(CmxGrey, IndexedEdgeCases) {
  const uint8_t greyPalette[6] = {0, 0, 0, 255, 255, 255};
  const uint8_t mixedPalette[6] = {0, 0, 0, 255, 0, 0};
  // All-grey palette: answered without the pixels (none given, or indexes
  // past the palette).
  EXPECT_EQ(cmx_TestIndexedGrey(nullptr, 8, 1, greyPalette, 2, 8, kCmxTestExact), kCmxAllGrey);
  const uint8_t far[1] = {0xFF};
  // The single pixel has index 255 in a palette of 2 entries, yet passes because the palette alone
  // decides.
  EXPECT_EQ(cmx_TestIndexedGrey(far, 1, 1, greyPalette, 2, 8, kCmxTestNearGrey), kCmxAllNearGrey);
  // Otherwise an index past the palette counts as colour.
  const uint8_t rowOfZeros[2] = {0x00, 0x00}, lastPixelIsTwo[2] = {0x00, 0x02};
  EXPECT_EQ(cmx_TestIndexedGrey(rowOfZeros, 4, 1, mixedPalette, 2, 4, kCmxTestExact), kCmxAllGrey);
  // Four pixels of 4 bits read 0, 0, 0, 2, and 2 is the first index past a palette of 2 entries.
  EXPECT_EQ(cmx_TestIndexedGrey(lastPixelIsTwo, 4, 1, mixedPalette, 2, 4, kCmxTestExact), kCmxColourFound);
  // One bit a pixel, the tenth pixel is the second bit of the second byte.
  const uint8_t tenth[2] = {0x00, 0x40};
  // At width 9 the set bit is padding and must be ignored. At width 10 it is a pixel, and at width
  // 8 with 2 rows it is the second pixel of the second row.
  EXPECT_EQ(cmx_TestIndexedGrey(tenth, 9, 1, mixedPalette, 2, 1, kCmxTestExact), kCmxAllGrey);
  EXPECT_EQ(cmx_TestIndexedGrey(tenth, 10, 1, mixedPalette, 2, 1, kCmxTestExact), kCmxColourFound);
  EXPECT_EQ(cmx_TestIndexedGrey(tenth, 8, 2, mixedPalette, 2, 1, kCmxTestExact), kCmxColourFound);
  // The last three calls cannot be tested at all: a depth of 2, a missing palette, and a test
  // number of 0.
  EXPECT_EQ(cmx_TestIndexedGrey(rowOfZeros, 8, 1, mixedPalette, 2, 2, kCmxTestExact), kCmxNotTested);
  EXPECT_EQ(cmx_TestIndexedGrey(rowOfZeros, 8, 1, nullptr, 2, 8, kCmxTestExact), kCmxNotTested);
  EXPECT_EQ(cmx_TestIndexedGrey(rowOfZeros, 8, 1, mixedPalette, 2, 8, 0), kCmxNotTested);
}

TEST(CmxGrey, QueryGreyKeepsTheCellsAnswer) {
  // {9, 9, 10} is near grey but not exactly grey, so the answer kCmxColourFound for it under cell
  // 4 shows that a fresh query applies the exact test.
  const std::vector<uint8_t> grey = Pixels({9, 9, 9}), colour = Pixels({9, 9, 10});
  struct Case {
    uint32_t cell;
    int first;
    const std::vector<uint8_t>* data;
    int format, depth, answer;
  };
  // A cell of 2 answers before the pixels or the format are looked at, hence the pass for format
  // 11. A cell of 1 answers only while first is set. Otherwise the pixels are tested, which needs
  // format 4 with 24 bits; anything else gives -1.
  const Case cases[] = {
      {1, 1, &grey, 4, 24, kCmxColourFound},  // the run's first colour was colour
      {1, 0, &grey, 4, 24, kCmxAllGrey},      // later colours are tested again
      {2, 0, &colour, 4, 24, kCmxAllGrey},    // the cell says all grey
      {2, 1, &colour, 11, 8, kCmxAllGrey},
      {4, 0, &colour, 4, 24, kCmxColourFound},
      {3, 0, &grey, 4, 24, kCmxAllGrey},
      {4, 0, &grey, 11, 8, -1},
      {4, 0, &grey, 4, 32, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cmx_QueryGrey(&c.cell, c.data->data(), 1, 1, c.format, c.depth, c.first), c.answer)
        << "cell " << c.cell << " first " << c.first;
  EXPECT_EQ(cmx_QueryGrey(nullptr, grey.data(), 1, 1, 4, 24, 0), -1);
}

TEST_F(CmxFixture, ColourDetectionOfAPage) {
  const std::vector<uint8_t> nearly = Pixels({200, 196, 198}), colour = Pixels({0, 0, 200});
  const uint8_t palette[6] = {0, 0, 0, 0, 0, 200}, pixels[1] = {0x00};
  struct Case {
    const char* name;
    int colourKnown;
    int32_t autoColour;
    const uint8_t* data;
    const uint8_t* palette;
    int format, depth;
    int result;
    uint32_t cell;
    int marks;
  };
  // An undecided page leaves the test's answer in the cell: 1 colour, 2 grey, 3 near grey, 4 not
  // tested. A decided page skips the test and leaves 4, which is why format 3 succeeds there but
  // gives -1 on an undecided page.
  const Case cases[] = {
      {"page colour known: no test", 1, 0, colour.data(), nullptr, 4, 24, 0, 4, 0},
      {"colour found marks the page", 0, 0, colour.data(), nullptr, 4, 24, 0, 1, 1},
      {"exact test without automatic colour", 0, 0, nearly.data(), nullptr, 4, 24, 0, 1, 1},
      {"near-grey test with automatic colour", 0, 1, nearly.data(), nullptr, 4, 24, 0, 3, 0},
      {"indexed pixels of a grey entry", 0, 0, pixels, palette, 11, 1, 0, 2, 0},
      {"indexed without a palette cannot be tested", 0, 0, pixels, nullptr, 11, 1, -1, 4, 0},
      {"another format cannot be tested", 0, 0, colour.data(), nullptr, 3, 8, -1, 4, 0},
      {"another format on a decided page", 1, 0, colour.data(), nullptr, 3, 8, 0, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An undecided page: started on the raster library with its colour
    // state still automatic.
    pdev_.doc.state = c.colourKnown != 0 ? 0 : kDocPageReady;
    pdev_.doc.pageColor = 0;
    pdev_.job.autoColorAllowed = c.autoColour;
    // Census, cell and page colour start afresh for each case, so a count of 1 or a page colour of
    // 2 can only come from the call being checked.
    PGCCENSUS census{};
    pgc_Reset(&census, 0, kPgcMaxColours);
    uint32_t cell = 0;
    EXPECT_EQ(cmx_DetectImageColour(&cell, &census, &pdev_, c.data, 1, 1, c.palette, 2, c.format, c.depth),
              c.result);
    EXPECT_EQ(cell, c.cell);
    EXPECT_EQ(pdev_.doc.pageColor, c.marks != 0 ? 2u : 0u);
    // The census counts the one pixel of every image the test let through.
    EXPECT_EQ(census.count, c.result == 0 ? 1u : 0u);
  }
  // A census that is full takes nothing; one that cannot read the image fails.
  uint32_t cell = 0;
  // idle is only zeroed and so collects nothing, while failing is made ready by pgc_Reset and will
  // try to read its image.
  PGCCENSUS idle{}, failing{};
  pgc_Reset(&failing, 0, kPgcMaxColours);
  // With the page's colour decided the grey test is skipped, so the -1 for null data below comes
  // from the census.
  pdev_.doc.state = 0;
  EXPECT_EQ(cmx_DetectImageColour(&cell, &idle, &pdev_, colour.data(), 1, 1, nullptr, 0, 4, 24), 0);
  EXPECT_EQ(idle.count, 0u);
  EXPECT_EQ(cmx_DetectImageColour(&cell, &failing, &pdev_, nullptr, 1, 1, nullptr, 0, 4, 24), -1);
  // The census is optional, the cell is not.
  EXPECT_EQ(cmx_DetectImageColour(&cell, nullptr, &pdev_, colour.data(), 1, 1, nullptr, 0, 4, 24), 0);
  EXPECT_EQ(cmx_DetectImageColour(nullptr, nullptr, &pdev_, colour.data(), 1, 1, nullptr, 0, 4, 24), -1);
}

// A new cell starts at 0, meaning no answer yet. Freeing sets the caller's pointer to null, which
// makes a second free harmless; only a null address of the pointer is an error.
TEST(CmxGrey, GreyCell) {
  uint32_t* cell = nullptr;
  EXPECT_EQ(cmx_CreateGreyCell(nullptr), -1);
  ASSERT_EQ(cmx_CreateGreyCell(&cell), 0);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(*cell, 0u);
  EXPECT_EQ(cmx_FreeGreyCell(&cell), 0);
  EXPECT_EQ(cell, nullptr);
  EXPECT_EQ(cmx_FreeGreyCell(&cell), 0);
  EXPECT_EQ(cmx_FreeGreyCell(nullptr), -1);
}

}  // namespace
