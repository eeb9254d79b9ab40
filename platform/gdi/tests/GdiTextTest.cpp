// Engine fonts and strings: glyph bitmaps and outlines agree, positions
// advance, enumeration comes in batches, glyphs a test gives are served.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <iterator>
#include <vector>

#include "platform/gdi/GdiEngine.h"

namespace {

TEST(GdiText, GlyphBitsAndOutlineCoverTheSameBox) {
  FONTOBJ* font = GDI_CreateFont(u"DejaVu Sans", 40, 0, 0);
  ASSERT_NE(font, nullptr);
  HGLYPH g = u'H';
  void* out = nullptr;
  ASSERT_EQ(FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &g, &out), 1u);
  auto* gb = static_cast<GLYPHBITS*>(out);
  ASSERT_GT(gb->sizlBitmap.cx, 10);
  ASSERT_GT(gb->sizlBitmap.cy, 20);
  EXPECT_LT(gb->ptlOrigin.y, 0);  // above the baseline
  int ink = 0;
  const LONG row = (gb->sizlBitmap.cx + 7) / 8;
  for (LONG i = 0; i < row * gb->sizlBitmap.cy; ++i) ink += __builtin_popcount(gb->aj[i]);
  EXPECT_GT(ink, 100);
  ASSERT_EQ(FONTOBJ_cGetGlyphs(font, FO_PATHOBJ, 1, &g, &out), 1u);
  RECTFX b{};
  PATHOBJ_vGetBounds(static_cast<PATHOBJ*>(out), &b);
  EXPECT_NEAR(b.xLeft / 16.0, gb->ptlOrigin.x, 1.5);
  EXPECT_NEAR(b.yTop / 16.0, gb->ptlOrigin.y, 1.5);
  EXPECT_NEAR(b.xRight / 16.0, gb->ptlOrigin.x + gb->sizlBitmap.cx, 1.5);
  EXPECT_NEAR(b.yBottom / 16.0, gb->ptlOrigin.y + gb->sizlBitmap.cy, 1.5);
  EXPECT_EQ(FONTOBJ_cGetGlyphs(font, 7, 1, &g, &out), 0u);
  ASSERT_NE(FONTOBJ_pifi(font), nullptr);
  EXPECT_GT(FONTOBJ_pifi(font)->fwdWinAscender, 20);
  XFORML m{};
  EXPECT_EQ(XFORMOBJ_iGetXform(FONTOBJ_pxoGetXform(font), &m), GX_IDENTITY);
  GDI_DeleteFont(font);
}

TEST(GdiText, StringPositionsAdvanceAndEnumerateInBatches) {
  FONTOBJ* font = GDI_CreateFont(u"DejaVu Sans Mono", 20, 0, 0);
  ASSERT_NE(font, nullptr);
  const char16_t text[] = u"monospaced text line";
  STROBJ* str = GDI_CreateString(font, text, 20, POINTL{100, 200});
  ASSERT_NE(str, nullptr);
  EXPECT_EQ(str->cGlyphs, 20u);
  EXPECT_GT(str->ulCharInc, 0u);
  STROBJ_vEnumStart(str);
  ULONG seen = 0, batches = 0, n = 0;
  GLYPHPOS* gp = nullptr;
  LONG lastX = -1;
  BOOL more;
  do {
    more = STROBJ_bEnum(str, &n, &gp);
    ++batches;
    for (ULONG i = 0; i < n; ++i) {
      EXPECT_EQ(gp[i].hg, static_cast<HGLYPH>(text[seen + i]));
      EXPECT_GT(gp[i].ptl.x, lastX);
      EXPECT_EQ(gp[i].ptl.y, 200);
      ASSERT_NE(gp[i].pgdf, nullptr);
      EXPECT_NE(gp[i].pgdf->pgb, nullptr);
      lastX = gp[i].ptl.x;
    }
    seen += n;
  } while (more);
  EXPECT_EQ(seen, 20u);
  EXPECT_GT(batches, 1u);
  EXPECT_EQ(gp[n - 1].ptl.x, 100 + 19 * static_cast<LONG>(str->ulCharInc));
  EXPECT_EQ(str->flAccel, SO_HORIZONTAL);
  GDI_DeleteString(str);
  GDI_DeleteFont(font);
}

// A glyph's advance is the font's, whichever of its forms was fetched
// before: a font kept from page to page (or a second line of one page)
// places its text where a fresh font places the same text.
TEST(GdiText, PositionsDoNotDependOnTheGlyphFormsFetchedBefore) {
  const char16_t text[] = u"The quarter closed with orders up on every line";
  const ULONG count = static_cast<ULONG>(std::size(text) - 1);
  auto positions = [&](FONTOBJ* font) {
    std::vector<LONG> xs;
    STROBJ* str = GDI_CreateString(font, text, count, POINTL{472, 1400});
    STROBJ_vEnumStart(str);
    ULONG n = 0;
    GLYPHPOS* gp = nullptr;
    BOOL more;
    do {
      more = STROBJ_bEnum(str, &n, &gp);
      for (ULONG i = 0; i < n; ++i) xs.push_back(gp[i].ptl.x);
    } while (more);
    GDI_DeleteString(str);
    return xs;
  };
  FONTOBJ* kept = GDI_CreateFont(u"Liberation Serif", 92, 0, 0);
  ASSERT_NE(kept, nullptr);
  const std::vector<LONG> first = positions(kept);
  ASSERT_EQ(first.size(), count);
  for (ULONG i = 0; i < count; ++i) {
    HGLYPH g = text[i];
    void* out = nullptr;
    ASSERT_EQ(FONTOBJ_cGetGlyphs(kept, FO_PATHOBJ, 1, &g, &out), 1u);
  }
  EXPECT_EQ(positions(kept), first);
  FONTOBJ* fresh = GDI_CreateFont(u"Liberation Serif", 92, 0, 0);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(positions(fresh), first);
  GDI_DeleteFont(fresh);
  GDI_DeleteFont(kept);
}

// Glyphs a test gives a font replace the font layer's own, and a path of
// given records enumerates them as they are, rule-breaking ones included.
TEST(GdiText, GivenGlyphsAndRecordPaths) {
  FONTOBJ* font = GDI_CreateFont(u"DejaVu Sans", 40, 0, 0);
  ASSERT_NE(font, nullptr);
  POINTFIX points[5] = {{0, 0}, {16, 16}, {32, 16}, {48, 0}, {64, 0}};
  const PATHDATA records[2] = {{PD_BEGINSUBPATH | PD_BEZIERS, 5, points}, {PD_ENDSUBPATH | PD_CLOSEFIGURE, 1, points + 4}};
  PATHOBJ* given = GDI_CreatePathFromRecords(records, 2, 0);
  ASSERT_NE(given, nullptr);
  EXPECT_NE(given->fl & PO_BEZIERS, 0u);
  alignas(8) uint8_t block[offsetof(GLYPHBITS, aj) + 4] = {};
  auto* bits = reinterpret_cast<GLYPHBITS*>(block);
  bits->ptlOrigin = POINTL{1, -2};
  bits->sizlBitmap = SIZEL{12, 2};
  const uint8_t rows[4] = {0xF0, 0x10, 0x0F, 0x20};
  std::memcpy(bits->aj, rows, 4);
  ASSERT_TRUE(GDI_SetFontGlyph(font, u'x', given, bits));

  HGLYPH g = u'x';
  void* out = nullptr;
  ASSERT_EQ(FONTOBJ_cGetGlyphs(font, FO_PATHOBJ, 1, &g, &out), 1u);
  ASSERT_EQ(out, given);
  PATHOBJ_vEnumStart(given);
  PATHDATA pd{};
  EXPECT_TRUE(PATHOBJ_bEnum(given, &pd));
  EXPECT_EQ(pd.flags, PD_BEGINSUBPATH | PD_BEZIERS);
  ASSERT_EQ(pd.count, 5u);
  EXPECT_EQ(pd.pptfx[3].x, 48);
  EXPECT_FALSE(PATHOBJ_bEnum(given, &pd));
  EXPECT_EQ(pd.flags, PD_ENDSUBPATH | PD_CLOSEFIGURE);
  ASSERT_EQ(pd.count, 1u);
  EXPECT_EQ(pd.pptfx[0].x, 64);

  ASSERT_EQ(FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &g, &out), 1u);
  const auto* kept = static_cast<const GLYPHBITS*>(out);
  EXPECT_NE(kept, bits) << "copied";
  EXPECT_EQ(kept->sizlBitmap.cx, 12);
  EXPECT_EQ(kept->ptlOrigin.y, -2);
  EXPECT_EQ(0, std::memcmp(kept->aj, rows, 4));
  // Given again after it was read, the glyph is the new one from then on.
  bits->sizlBitmap = SIZEL{5, 2};
  ASSERT_TRUE(GDI_SetFontGlyph(font, u'x', nullptr, bits));
  ASSERT_EQ(FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &g, &out), 1u);
  EXPECT_EQ(static_cast<const GLYPHBITS*>(out)->sizlBitmap.cx, 5);
  // Another glyph keeps the font layer's own.
  g = u'y';
  ASSERT_EQ(FONTOBJ_cGetGlyphs(font, FO_PATHOBJ, 1, &g, &out), 1u);
  EXPECT_NE(out, given);
  EXPECT_FALSE(GDI_SetFontGlyph(nullptr, u'x', nullptr, nullptr));
  GDI_DeleteFont(font);  // deletes the given path too
}

}  // namespace
