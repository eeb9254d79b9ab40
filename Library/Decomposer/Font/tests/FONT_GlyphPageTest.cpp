// Glyphs reach the page manager as bitmap records and as glyph-run records
// (straight from the converter's span form, or from the cache's packed
// copy); all three must paint the pixels of the converter's bitmap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Library/Decomposer/Font/FONT_GlyphCache.h"
#include "Library/Decomposer/Font/GOC_Converter.h"
#include "Library/Decomposer/PageManager/tests/PM_TestGenerator.h"

namespace {

// Converts random outlines twice, once to a bitmap and once to spans, and checks that each way of
// drawing them leaves the same ink. Convert runs the rasteriser and hands back a copy of its
// block, so the views read from that copy stay valid for the rest of the trial. The expected page
// is built from the bitmap alone; the bitmap, the spans and the cached form are then each drawn on
// a fresh page and compared with it.
struct Converted {
  std::vector<uint8_t> block;
  int rows = 0, width = 0;
};

Converted Convert(GOC_MemoryContext* mem, GOC_Context* ctx, const std::vector<GOC_Point>& points,
                  int mode) {
  GOC_PointList* list = GOC_PointList_Create(mem, static_cast<uint32_t>(points.size()));
  GOC_ResultRecord result{};
  // The bounds start inside out so that the first point replaces all four; an empty point list
  // would leave them inverted.
  result.minX = result.minY = 1e9;
  result.maxX = result.maxY = -1e9;
  for (const GOC_Point& p : points) {
    EXPECT_EQ(GOC_PointList_Append(list, p), 0);
    result.minX = std::min<double>(result.minX, p.x);
    result.minY = std::min<double>(result.minY, p.y);
    result.maxX = std::max<double>(result.maxX, p.x);
    result.maxY = std::max<double>(result.maxY, p.y);
  }
  GOC_Rasteriser* r = GOC_Rasteriser_Create(mem, mode, 600, 600);
  // The mask clears bits 8 to 11, turning 0x3156 into 0x3056, and both modes are prepared with the
  // same flags.
  EXPECT_EQ(GOC_Rasteriser_Prepare(r, 0x3156 & ~0xF00u, ctx, nullptr), 0u);
  EXPECT_EQ(GOC_Rasteriser_Convert(r, &result, list), 0u);
  Converted c;
  c.block.assign(result.block, result.block + result.size);
  c.rows = result.rows;
  c.width = result.width;
  GOC_Free(mem, result.block);
  GOC_Rasteriser_Destroy(r);
  GOC_PointList_Destroy(list);
  return c;
}

TEST(GlyphPage, BitmapAndRunRecordsPaintTheConvertedPixels) {
  pmtest::Services services;
  GOC_MemoryContext* mem = GOC_MemoryContext_Create(services.sys);
  GOC_Context* ctx = GOC_Context_Create(mem);
  ASSERT_NE(ctx, nullptr);
  std::vector<uint64_t> cacheBlock(FONT_CacheBlockSize / 8);
  FONT_GlyphCache* cache = FONT_GlyphCache_Create(services.sys, cacheBlock.data(), FONT_CacheBlockSize);
  ASSERT_NE(cache, nullptr);
  std::mt19937 rng(102);
  // Coordinates up to 28, drawn at (5, 3), reach about 33 across and 31 down, well within the 64
  // by 48 page.
  std::uniform_real_distribution<double> coord(0.0, 28.0);
  for (int trial = 0; trial < 12; ++trial) {
    std::vector<GOC_Point> points;
    for (int contour = 0; contour < 2; ++contour) {
      for (int k = 0; k < 6; ++k) {
        GOC_Point p{};
        p.x = static_cast<float>(coord(rng));
        p.y = static_cast<float>(coord(rng));
        // Points 2 and 5 are the control points, so each contour ends on one.
        p.type = k % 3 == 2 ? GOC_Control : GOC_OnCurve;
        p.contour = static_cast<uint8_t>(contour);
        points.push_back(p);
      }
    }
    const Converted bitmap = Convert(mem, ctx, points, 1);
    const Converted spans = Convert(mem, ctx, points, 3);
    const GOC_BlockView bv = GOC_ReadBlock(bitmap.block.data(), false);
    const GOC_BlockView sv = GOC_ReadBlock(spans.block.data(), true);
    const int x = 5, y = 3;

    // The expected page: the converter's bitmap at (x, y).
    pmtest::Bits expected(64, 48);
    // The leftmost pixel is the top bit of its byte: column 10 is read from byte 1, shifted right
    // by 5.
    for (int r = 0; r < bv.rows; ++r)
      for (int c = 0; c < bv.width; ++c)
        if ((bv.pixels[r * bv.bytesPerRow + c / 8] >> (7 - c % 8)) & 1) expected.Set(y + r, x + c);
    // An empty glyph would let the comparisons below pass without testing anything.
    ASSERT_GT(expected.Count(), 0);

    {
      pmtest::PageFixture f;
      const PM_BitmapRecord rec{x, y, bv.rows, bv.width, 1, bv.pixels};
      ASSERT_EQ(PM_PageManager_DrawBitmap(f.pm, &rec), 0);
      EXPECT_EQ(f.gen->Painted(), expected);
      EXPECT_EQ(pmtest::ModelBitmap(64, 48, rec), expected);
    }
    {
      pmtest::PageFixture f;
      std::vector<uint16_t> counts(sv.spanRows);
      // Each span is a pair of 16-bit columns, so three spans take six elements and 12 bytes.
      std::vector<int16_t> pairs(2u * sv.spanTotal);
      std::memcpy(counts.data(), sv.rowCounts, 2u * sv.spanRows);
      std::memcpy(pairs.data(), sv.spans, 4u * sv.spanTotal);
      const PM_GlyphRunRecord rec{x, y, sv.rows, sv.width, 1, sv.spanRows, sv.spanTotal, counts.data(), pairs.data()};
      ASSERT_EQ(PM_PageManager_DrawGlyphBitmap(f.pm, &rec), 0);
      EXPECT_EQ(f.gen->Painted(), expected);
      EXPECT_EQ(pmtest::ModelGlyphRun(64, 48, rec), expected);
    }
    {
      // Through the cache: a bitmap image goes in, its cached form comes out.
      FONT_GlyphImage image{};
      image.rows = bv.rows;
      image.width = bv.width;
      image.bytesPerRow = bv.bytesPerRow;
      image.bitmap = bv.pixels;
      image.kind = FONT_GlyphBitmap;
      // The trial number serves as the character code, giving each trial its own key in the cache
      // they share; inserting a key already held would return FONT_GlyphNone.
      FONT_GlyphKey key = FONT_CodeFontKey(0, 400, 0, 30, 0, 0, 0, 0, static_cast<uint16_t>(trial),
                                           reinterpret_cast<const uint8_t*>("Page Face"), 9);
      FONT_GlyphImage cached{};
      ASSERT_EQ(FONT_GlyphCache_Insert(cache, &key, &image, &cached), 0);
      FONT_GlyphImage found{};
      ASSERT_EQ(FONT_GlyphCache_Lookup(cache, &key, &found), 0);
      ASSERT_NE(found.kind, FONT_GlyphNone);
      pmtest::PageFixture f;
      // Either stored form will do, since the cache chooses it; a packed glyph has one count per
      // row, so its rows fill both row fields of the record.
      if (found.kind == FONT_GlyphPacked) {
        std::vector<int16_t> pairs(found.spans, found.spans + 2 * found.spanCount);
        const PM_GlyphRunRecord rec{x, y, found.rows, found.width, 1, found.rows, found.spanCount,
                                    found.rowCounts, pairs.data()};
        ASSERT_EQ(PM_PageManager_DrawGlyphBitmap(f.pm, &rec), 0);
      } else {
        const PM_BitmapRecord rec{x, y, found.rows, found.width, 1, found.bitmap};
        ASSERT_EQ(PM_PageManager_DrawBitmap(f.pm, &rec), 0);
      }
      EXPECT_EQ(f.gen->Painted(), expected);
    }
  }
  // The cache is destroyed while cacheBlock, the storage it was made in, still exists.
  FONT_GlyphCache_Destroy(cache);
  GOC_Context_Destroy(ctx);
  GOC_MemoryContext_Destroy(mem);
}

}  // namespace
