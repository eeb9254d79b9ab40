// Engine fonts and strings: glyph bitmaps and outlines agree, positions
// advance, enumeration comes in batches.
#include <gtest/gtest.h>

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
  GDI_DeleteString(str);
  GDI_DeleteFont(font);
}

}  // namespace
