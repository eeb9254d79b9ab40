// Brushes: realised tiles checked pixel by pixel against the patterns
// magnified here, the pattern request a selected brush sends, and the page
// refusing a brush whose matrix is turned off the axes.
#include "Library/Decomposer/Imager/IMG_Brush.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Library/Decomposer/Imager/IMG_CommandFilter.h"
#include "Library/Decomposer/Imager/IMG_CommandFilterTerminator.h"
#include "Library/Decomposer/Imager/IMG_Job.h"
#include "Library/Decomposer/Imager/IMG_Page.h"
#include "Library/Decomposer/Imager/IMG_PageManagerInterface.h"
#include "Library/Decomposer/Imager/IMG_Records.h"
#include "Library/Decomposer/Imager/tests/GeomTestSupport.h"

namespace {

// An interface that keeps what the last selection sent.
struct Selection {
  // This must stay the first member: the slots cast the interface pointer they are handed straight
  // back to Selection, which works only while both share one address.
  IMG_PageManagerInterface pmi{};
  // A shallow copy of the request. Its handle still points at tile memory that Selection does not
  // own, so the tests call Tile before they destroy the brush.
  IMG_PMI_PatternRequest pattern{};
  std::vector<uint8_t> tile;
  uint8_t solid[3] = {};
  int patterns = 0;
  Selection() {
    pmi.setPattern = [](IMG_PageManagerInterface* i, const IMG_PMI_PatternRequest* r) {
      auto* s = reinterpret_cast<Selection*>(i);
      s->pattern = *r;
      ++s->patterns;
      return 0;
    };
    pmi.setSolidColor = [](IMG_PageManagerInterface* i, IMG_PMI_Colour c) {
      auto* s = reinterpret_cast<Selection*>(i);
      for (int k = 0; k < 3; ++k) s->solid[k] = c.bytes[k];
      return 0;
    };
  }
  // Rows are taken as packed with no padding, and the caller must pass the pixel size of the brush
  // kind: 1 for hatch and mask tiles, 4 for raster tiles. The width is widened to size_t first so
  // that the product is not formed in a narrower type.
  std::vector<uint8_t> Tile(size_t bytesPerPixel) const {
    const auto* p = static_cast<const uint8_t*>(pattern.handle);
    return std::vector<uint8_t>(p, p + size_t{pattern.width} * pattern.height * bytesPerPixel);
  }
};

// The seven hatches as rows of eight pixels, 'x' for the hatch line.
const char* const kHatchPictures[7][8] = {
    {"xxxxxxxx", "xxxxxxxx", "xxxxxxxx", "xxxxxxxx", "xxxxxxxx", "xxxxxxxx", "xxxxxxxx", "xxxxxxxx"},
    {"........", "........", "........", "xxxxxxxx", "........", "........", "........", "........"},
    {"...x....", "...x....", "...x....", "...x....", "...x....", "...x....", "...x....", "...x...."},
    {"x.......", ".x......", "..x.....", "...x....", "....x...", ".....x..", "......x.", ".......x"},
    {".......x", "......x.", ".....x..", "....x...", "...x....", "..x.....", ".x......", "x......."},
    {"...x....", "...x....", "...x....", "xxxxxxxx", "...x....", "...x....", "...x....", "...x...."},
    {"x......x", ".x....x.", "..x..x..", "...xx...", "...xx...", "..x..x..", ".x....x.", "x......x"},
};

// Gives the two colours different spaces on purpose: a one-byte grey in space 1, which has to be
// converted, and three bytes in space 0, which have to arrive unchanged. An index of 7 is allowed
// here so that a test can ask for a hatch that does not exist.
IMG_HatchRecord Hatch(int index, int32_t polarity) {
  IMG_HatchRecord h{};
  h.foregroundSpace = 1;
  h.foreground[0] = 0x40;
  h.backgroundSpace = 0;
  h.background[0] = 1;
  h.background[1] = 2;
  h.background[2] = 3;
  h.polarity = polarity;
  h.hatch = index;
  h.patternId = 9;
  return h;
}

TEST(Brush, SolidGreyBecomesItsComplementInAllThreeBytes) {
  geomtest::Job job;
  const uint8_t grey = 0x40;
  IMG_Brush* b = IMG_SolidBrush_Create(job.context(), 1, &grey);
  ASSERT_NE(b, nullptr);
  const IMG_Matrix unit{1, 0, 0, 1, 0, 0};
  ASSERT_EQ(b->realize(b, &unit), 0);
  ASSERT_EQ(b->realize(b, &unit), 0);  // a second realise changes nothing
  Selection sel;
  ASSERT_EQ(b->select(b, &sel.pmi), 0);
  // 0xFF - 0x40 is 0xBF. Had the repeated realise complemented the colour again, 0x40 would be
  // back here.
  EXPECT_EQ(std::vector<uint8_t>(sel.solid, sel.solid + 3), (std::vector<uint8_t>{0xBF, 0xBF, 0xBF}));
  b->destroy(b);
}

TEST(Brush, HatchTileIsTheHatchMagnified) {
  geomtest::Job job;
  // Eight pattern pixels times 3 give the 24 by 24 tile expected below.
  const IMG_Matrix scale3{3, 0, 0, 3, 0, 0};
  for (int index = 0; index < 7; ++index) {
    for (int32_t polarity : {1, 0}) {
      const IMG_HatchRecord rec = Hatch(index, polarity);
      IMG_Brush* b = IMG_HatchBrush_Create(job.context(), &rec);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->tag, IMG_BRUSH_HATCH);
      ASSERT_EQ(b->realize(b, &scale3), 0);
      Selection sel;
      ASSERT_EQ(b->select(b, &sel.pmi), 0);
      // The sizes are asserted, not just expected, because Tile reads as many bytes as they say.
      ASSERT_EQ(sel.pattern.width, 24);
      ASSERT_EQ(sel.pattern.height, 24);
      std::vector<uint8_t> expected(24 * 24);
      for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
          // Integer division maps a 3 by 3 block of tile pixels to one picture pixel: x = 7 and y
          // = 10 look up column 2 of row 3.
          const bool line = kHatchPictures[index][y / 3][x / 3] == 'x';
          // The caller's FALSE polarity paints the line (a clear bit) 0xFF.
          expected[y * 24 + x] = (polarity == 1) == line ? 0xFF : 0x00;
        }
      EXPECT_EQ(sel.Tile(1), expected) << "hatch " << index << " polarity " << polarity;
      EXPECT_EQ(sel.pattern.transparency, 0);
      // One byte per pixel, so 576 bytes for the whole tile.
      EXPECT_EQ(sel.pattern.unused, 24 * 24) << "the tile size";
      EXPECT_EQ(sel.pattern.id, 9);
      // Both colours are device R, G, B now.
      EXPECT_EQ(std::vector<uint8_t>(sel.pattern.foreground, sel.pattern.foreground + 3),
                (std::vector<uint8_t>{0xBF, 0xBF, 0xBF}));
      // A space 0 colour passes through as it is, while the grey foreground above was complemented
      // and spread over three bytes.
      EXPECT_EQ(std::vector<uint8_t>(sel.pattern.background, sel.pattern.background + 3),
                (std::vector<uint8_t>{1, 2, 3}));
      b->destroy(b);
    }
  }
  // The valid indexes run from 0 to 6, so 7 is the first one that must give no brush.
  IMG_HatchRecord beyond = Hatch(7, 1);
  EXPECT_EQ(IMG_HatchBrush_Create(job.context(), &beyond), nullptr);
}

TEST(Brush, TileOriginWrapsOnceIntoThePage) {
  geomtest::Job job;
  struct { IMG_Point start; int32_t x, y; } cases[] = {
      {{10, 20}, 10, 20},
      {{-5, 3}, 3, 3},        // -5 + 8
      {{2.6f, -1}, 3, 7},     // 2.6 + 0.5 truncated; -1 + 8
      {{-20, -20}, -11, -11}, // one wrap only: -12 + 0.5 truncated
  };
  // With no scaling the tile stays 8 by 8, so a negative start is moved by 8.
  const IMG_Matrix unit{1, 0, 0, 1, 0, 0};
  for (const auto& c : cases) {
    IMG_HatchRecord rec = Hatch(2, 1);
    rec.start = c.start;
    IMG_Brush* b = IMG_HatchBrush_Create(job.context(), &rec);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->realize(b, &unit), 0);
    Selection sel;
    ASSERT_EQ(b->select(b, &sel.pmi), 0);
    // The cast after adding 0.5 truncates towards zero, which matters for what is still negative
    // after the wrap: -20 + 8 + 0.5 is -11.5 and becomes -11, where rounding down would give -12.
    EXPECT_EQ(sel.pattern.x, c.x) << c.start.x;
    EXPECT_EQ(sel.pattern.y, c.y) << c.start.y;
    b->destroy(b);
  }
}

TEST(Brush, MaskAndRasterTilesFollowTheBrushMatrix) {
  geomtest::Job job;
  // A 3 x 2 mask, mirrored in y and doubled.
  const uint8_t bits[2] = {0xA0, 0x40};  // rows "x.x", ".x."
  IMG_MaskPatternRecord m{};
  m.foregroundSpace = m.backgroundSpace = 0;
  m.polarity = 0;  // the caller's TRUE
  m.transparent = 1;
  // Three pixels fit in one byte and are read from its top bit down; the low five bits of a row
  // are padding.
  m.width = 3;
  m.height = 2;
  m.rowBytes = 1;
  m.size = 2;
  IMG_Brush* mask = IMG_MaskBrush_Create(job.context(), &m, bits);
  ASSERT_NE(mask, nullptr);
  // The negative y scale reverses the order of the rows, and its size, 2, sets the tile height: 2
  // rows become 4.
  const IMG_Matrix flip2{2, 0, 0, -2, 0, 0};
  ASSERT_EQ(mask->realize(mask, &flip2), 0);
  Selection sel;
  ASSERT_EQ(mask->select(mask, &sel.pmi), 0);
  ASSERT_EQ(sel.pattern.width, 6);
  ASSERT_EQ(sel.pattern.height, 4);
  std::vector<uint8_t> expected(24);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      // Tile rows 0 and 1 come from source row 1, and rows 2 and 3 from source row 0, because of
      // the mirroring.
      const int sy = 1 - y / 2, sx = x / 2;
      // The leftmost pixel is bit 7. The first tile row therefore reads 0x40, ".x.", and is
      // expected as FF FF 00 00 FF FF.
      const bool set = (bits[sy] >> (7 - sx)) & 1;
      expected[y * 6 + x] = set ? 0x00 : 0xFF;
    }
  EXPECT_EQ(sel.Tile(1), expected);
  EXPECT_EQ(sel.pattern.transparency, 1);
  // The request carries 1 although the record was given 0.
  EXPECT_EQ(sel.pattern.polarity, 1);
  mask->destroy(mask);

  // A 2 x 2 raster of R, G, B pixels doubled into four-byte pixels, and
  // its grey form inverted into all three bytes.
  const uint8_t rgb[12] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
  const uint8_t grey[4] = {0, 64, 128, 255};
  for (int32_t space : {0, 1}) {
    IMG_RasterPatternRecord r{};
    r.colourSpace = space;
    r.depth = 8;
    r.width = 2;
    r.height = 2;
    r.order = 1;
    // Four pixels of three bytes in space 0, or of one byte in space 1.
    r.size = space == 0 ? 12 : 4;
    IMG_Brush* raster = IMG_RasterBrush_Create(job.context(), &r, space == 0 ? rgb : grey);
    ASSERT_NE(raster, nullptr);
    const IMG_Matrix scale2{2, 0, 0, 2, 0, 0};
    ASSERT_EQ(raster->realize(raster, &scale2), 0);
    Selection s;
    ASSERT_EQ(raster->select(raster, &s.pmi), 0);
    ASSERT_EQ(s.pattern.width, 4);
    ASSERT_EQ(s.pattern.height, 4);
    // Tile pixels take four bytes whichever space the source had. The loop below compares the
    // first three and leaves the fourth unchecked.
    const std::vector<uint8_t> tile = s.Tile(4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        // Index of the source pixel: x = 3, y = 2 gives 1 * 2 + 1 = 3, the last one.
        const int px = (y / 2) * 2 + x / 2;
        for (int c = 0; c < 3; ++c) {
          // Space 0 keeps its bytes; a grey of 64 is wanted as 191 in all three.
          const int want = space == 0 ? rgb[3 * px + c] : 255 - grey[px];
          EXPECT_EQ(tile[(y * 4 + x) * 4 + c], want) << space << " " << x << "," << y;
        }
      }
    // Rasters report 2 here, where the hatch reported 0 and the transparent mask 1.
    EXPECT_EQ(s.pattern.transparency, 2);
    EXPECT_EQ(s.pattern.polarity, 1);
    raster->destroy(raster);
  }
  // Fewer bytes than the rows need make no brush.
  IMG_RasterPatternRecord shortRaster{};
  shortRaster.width = 2;
  shortRaster.height = 2;
  shortRaster.depth = 8;
  // Four pixels of three bytes need 12, so this is one byte short. The colour space stays 0 from
  // the initialiser.
  shortRaster.size = 11;
  EXPECT_EQ(IMG_RasterBrush_Create(job.context(), &shortRaster, rgb), nullptr);
}

TEST(Brush, TurnedMatrixIsRefused) {
  geomtest::Job job;
  const IMG_HatchRecord rec = Hatch(3, 1);
  IMG_Brush* b = IMG_HatchBrush_Create(job.context(), &rec);
  ASSERT_NE(b, nullptr);
  // All four scale entries are non-zero, so neither axis of the tile stays on a page axis.
  const IMG_Matrix turned{0.7f, 0.7f, -0.7f, 0.7f, 0, 0};
  EXPECT_EQ(b->realize(b, &turned), -1);
  // A failed realise leaves the brush with its owner, who still has to destroy it.
  b->destroy(b);

  // Through the page: the pattern mode that follows the current matrix
  // meets a turned matrix, the page logs the failed realise and keeps no
  // brush.
  geomtest::Page dl{64, 64};
  IMG_Job imager{};
  imager.pmi = dl.pmi();
  imager.patternMode = 1;
  char* text = nullptr;
  size_t size = 0;
  job.context()->job = &imager;
  // The stream allocates and grows the buffer itself; text and size may be read only after a flush
  // or a close.
  job.context()->logStream = open_memstream(&text, &size);
  IMG_Page* page = IMG_Page_Create(job.context(), 64, 64, 1);
  ASSERT_NE(page, nullptr);
  IMG_CommandFilter* t = IMG_CommandFilterTerminator_Create(job.context(), 0, page);
  ASSERT_NE(t, nullptr);
  // The matrix itself is accepted. The refusal comes later, when a brush has to be realised under
  // it.
  ASSERT_EQ(t->ops.SetMatrix(t, 0.7f, 0.7f, -0.7f, 0.7f, 0, 0), 0);
  EXPECT_EQ(t->ops.SetHatchPattern(t, 0, &rec), -1);
  EXPECT_EQ(page->currentFillBrush, nullptr);
  // Brings text and size up to date before they are read below.
  std::fflush(job.context()->logStream);
  EXPECT_NE(std::string(text, size).find("brush->realize(brush, &matrix) == 0 failed"),
            std::string::npos)
      << std::string(text, size);
  // The filter was created over the page, so it goes first; destroying it leaves the page to the
  // test.
  t->ops.Destroy(t);
  IMG_Page_Destroy(page);
  std::fclose(job.context()->logStream);
  // Cleared so that nothing can write to the closed stream afterwards. The buffer outlives the
  // stream and is freed separately.
  job.context()->logStream = nullptr;
  std::free(text);
}

}  // namespace
