// The engine's font queries on a device context's device fonts, through
// the engine stand-in's device fonts: a glyph's advance and ink box under
// scaled and turned transforms, the extents of a realised font, advance
// widths and the string positions the engine makes of them, kerning pairs.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gfx/fnt/tests/FNT_TestFonts.h"

namespace {

// Notional units to device pixels: 1000 units (the em) are 62.5 pixels, so
// that a width of w units is w 28.4 units exactly.
constexpr FLOATL kSixteenth = 0.0625f;
constexpr ULONG kMono = 1, kSans = 2, kMincho = 3;

class FntQuery : public FntPrinterTest {
 protected:
  void SetUp() override {
    FntPrinterTest::SetUp();
    Set(21, 600);
  }
  FONTOBJ* Font(ULONG face, const XFORML& m = XFORML{kSixteenth, 0, 0, kSixteenth, 0, 0}) {
    FONTOBJ* f = GDI_CreateDeviceFont(device_, face, m);
    fonts_.push_back(f);
    return f;
  }
  void TearDown() override {
    for (FONTOBJ* f : fonts_) GDI_DeleteFont(f);
    FntPrinterTest::TearDown();
  }
  std::vector<FONTOBJ*> fonts_;
};

TEST_F(FntQuery, GlyphAdvanceAndInkUnderScaleAndQuarterTurn) {
  ASSERT_NE(Pdev(), nullptr);
  struct Case {
    const char* what;
    XFORML m;
    HGLYPH glyph;
    FIX advance, inkTop, inkBottom;
    LONG dx, dy;
  };
  // Vor Sans: box top 750, bottom -400; 'A' 500 units, 0x402 none (the
  // average 550).  Whole pixels: 500 -> 496, 550 -> 544, 750 -> 752.
  const Case cases[] = {
      {"scaled", {kSixteenth, 0, 0, kSixteenth, 0, 0}, 'A', 496, 752, -400, 496, 0},
      {"no width: the average", {kSixteenth, 0, 0, kSixteenth, 0, 0}, 0x402, 544, 752, -400, 544, 0},
      {"a quarter turn", {0, -kSixteenth, kSixteenth, 0, 0, 0}, 'A', 496, 752, -400, 0, -496},
      {"twice the size", {2 * kSixteenth, 0, 0, 2 * kSixteenth, 0, 0}, 'B', 1200, 1504, -800, 1200, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLYPHDATA gd{};
    ASSERT_EQ(ddi_QueryFontData(Pdev(), Font(kSans, c.m), QFD_GLYPHANDBITMAP, c.glyph, &gd, nullptr, 0), 0);
    EXPECT_EQ(gd.hg, c.glyph);
    EXPECT_EQ(gd.fxD, c.advance);
    EXPECT_EQ(gd.fxAB, c.advance);
    EXPECT_EQ(gd.fxA, 0);
    EXPECT_EQ(gd.fxInkTop, c.inkTop);
    EXPECT_EQ(gd.fxInkBottom, c.inkBottom);
    EXPECT_EQ(gd.ptqD.x.HighPart, c.dx);
    EXPECT_EQ(gd.ptqD.y.HighPart, c.dy);
    EXPECT_EQ(gd.ptqD.x.LowPart, 0u);
  }
  FONTOBJ* sans = Font(kSans);
  EXPECT_EQ(ddi_QueryFontData(Pdev(), sans, QFD_GLYPHANDBITMAP, 'A', nullptr, nullptr, 0), 0) << "no glyph data";
  GLYPHDATA gd{};
  EXPECT_EQ(ddi_QueryFontData(Pdev(), sans, QFD_GLYPHANDBITMAP, 0x10041, &gd, nullptr, 0), FD_ERROR)
      << "a handle past 16 bits names no character";
  EXPECT_EQ(ddi_QueryFontData(Pdev(), sans, QFD_GLYPHANDOUTLINE, 'A', &gd, nullptr, 0), FD_ERROR);
  SetLastError(0);
  EXPECT_EQ(ddi_QueryFontData(Pdev(), Font(9), QFD_GLYPHANDBITMAP, 'A', &gd, nullptr, 0), FD_ERROR);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A transform that throws the ink box past the 28.4 range gets no answer:
  // the ascender's vector has two components just inside it.
  EXPECT_EQ(ddi_QueryFontData(Pdev(), Font(kSans, XFORML{1, 0, 178000, 178000, 0, 0}), QFD_GLYPHANDBITMAP, 'A', &gd,
                              nullptr, 0),
            FD_ERROR);
}

TEST_F(FntQuery, MaximumExtentsOfARealisedFont) {
  ASSERT_NE(Pdev(), nullptr);
  EXPECT_EQ(ddi_QueryFontData(Pdev(), Font(kMono), QFD_MAXEXTENTS, 0, nullptr, nullptr, 0), 124);
  FD_DEVICEMETRICS short_{};
  EXPECT_EQ(ddi_QueryFontData(Pdev(), Font(kMono), QFD_MAXEXTENTS, 0, nullptr, &short_, 100), FD_ERROR);

  // Vor Mono (fixed pitch): box (0, 800, 600, -400), underscore -25 and 50,
  // strikeout 225.  62 pixels to the em at 600 dpi are 7 points.
  FD_DEVICEMETRICS m{};
  m.cyMax = 0xABCD;
  ASSERT_EQ(ddi_QueryFontData(Pdev(), Font(kMono), QFD_MAXEXTENTS, 0, nullptr, &m, sizeof m), 124);
  EXPECT_EQ(m.flRealizedType, 0u);
  EXPECT_FLOAT_EQ(m.pteBase.x, 1.0f);
  EXPECT_FLOAT_EQ(m.pteBase.y, 0.0f);
  EXPECT_FLOAT_EQ(m.pteSide.x, 0.0f);
  EXPECT_FLOAT_EQ(m.pteSide.y, -1.0f);
  EXPECT_EQ(m.cxMax, 38u) << "600 units are 37.5 pixels";
  EXPECT_EQ(m.lD, 38) << "constant width";
  EXPECT_EQ(m.fxMaxAscender, 800);
  EXPECT_EQ(m.fxMaxDescender, 208) << "a fixed-pitch font descends em - ascent";
  EXPECT_EQ(m.lNonLinearExtLeading, 0);
  EXPECT_EQ(m.lNonLinearIntLeading, 0);
  EXPECT_EQ(m.ptlUnderline1.y, 2);
  EXPECT_EQ(m.ptlULThickness.y, 3);
  EXPECT_EQ(m.ptlSOThickness.y, 3);
  EXPECT_EQ(m.ptlStrikeOut.y, -14);
  EXPECT_EQ(m.cyMax, 0xABCDu) << "fields the query does not set are left";

  // Vor Sans (swiss, variable): 2 points of external leading (17 pixels),
  // internal leading 150 units (9 pixels).
  m = FD_DEVICEMETRICS{};
  ASSERT_EQ(ddi_QueryFontData(Pdev(), Font(kSans), QFD_MAXEXTENTS, 0, nullptr, &m, sizeof m), 124);
  EXPECT_EQ(m.lD, 0);
  EXPECT_EQ(m.fxMaxDescender, 400);
  EXPECT_EQ(m.lNonLinearExtLeading, (17 - 9) * 16);
  EXPECT_EQ(m.lNonLinearIntLeading, 9 * 16);
  // Turned a quarter, the directions turn with it.
  m = FD_DEVICEMETRICS{};
  ASSERT_EQ(ddi_QueryFontData(Pdev(), Font(kSans, XFORML{0, -kSixteenth, kSixteenth, 0, 0, 0}), QFD_MAXEXTENTS, 0,
                              nullptr, &m, sizeof m),
            124);
  EXPECT_FLOAT_EQ(m.pteBase.y, -1.0f);
  EXPECT_FLOAT_EQ(m.pteSide.x, -1.0f);
  EXPECT_EQ(m.cxMax, 44u);
  // A flattened em has no direction to give.
  EXPECT_EQ(ddi_QueryFontData(Pdev(), Font(kSans, XFORML{kSixteenth, 0, 0, 0, 0, 0}), QFD_MAXEXTENTS, 0, nullptr,
                              &m, sizeof m),
            FD_ERROR);
}

class FntQueryNoResolution : public FntQuery {
 public:
  void SetUp() override {
    FntQuery::SetUp();
    Set(21, 0);
  }
};

TEST_F(FntQueryNoResolution, MaximumExtentsRefusedWithoutAResolution) {
  ASSERT_NE(Pdev(), nullptr);
  FD_DEVICEMETRICS m{};
  EXPECT_EQ(ddi_QueryFontData(Pdev(), Font(kSans), QFD_MAXEXTENTS, 0, nullptr, &m, sizeof m), FD_ERROR);
}

TEST_F(FntQuery, AdvanceWidthsInWholePixels) {
  ASSERT_NE(Pdev(), nullptr);
  FONTOBJ* sans = Font(kSans);
  HGLYPH glyphs[] = {'A', 'B', 0x150, 0x402, 0x305};
  uint16_t widths[5] = {};
  ASSERT_TRUE(ddi_QueryAdvanceWidths(Pdev(), sans, QAW_GETWIDTHS, glyphs, widths, 5));
  const uint16_t want[] = {496, 608, 640, 544, 624};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(widths[i], want[i]) << i;
  EXPECT_TRUE(ddi_QueryAdvanceWidths(Pdev(), sans, QAW_GETEASYWIDTHS, glyphs, widths, 0));

  struct Refusal {
    const char* what;
    FONTOBJ* font;
    ULONG mode;
    HGLYPH glyph;
  };
  const Refusal refusals[] = {
      {"mode 2", sans, 2, 'A'},
      {"face beyond the offered", Font(5), QAW_GETWIDTHS, 'A'},
      {"no font", nullptr, QAW_GETWIDTHS, 'A'},
      {"a handle past 16 bits", sans, QAW_GETWIDTHS, 0x10000},
      {"an advance past 16 bits", Font(kSans, XFORML{8, 0, 0, 8, 0, 0}), QAW_GETWIDTHS, 'B'},
  };
  for (const Refusal& r : refusals) {
    SetLastError(0);
    HGLYPH g = r.glyph;
    uint16_t w = 0xEEEE;
    EXPECT_FALSE(ddi_QueryAdvanceWidths(Pdev(), r.font, r.mode, &g, &w, 1)) << r.what;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << r.what;
    EXPECT_EQ(w, 0xEEEE) << r.what;
  }
}

TEST_F(FntQuery, EngineStringsAndMetricsOfADeviceFont) {
  ASSERT_NE(Pdev(), nullptr);
  FONTOBJ* sans = Font(kSans);
  // The engine takes the metrics and advances from the driver.
  const IFIMETRICS* ifi = FONTOBJ_pifi(sans);
  ASSERT_NE(ifi, nullptr);
  EXPECT_EQ(std::u16string(GDI_IfiText(ifi, ifi->dpwszFamilyName)), u"Vor Sans");
  STROBJ* s = GDI_CreateString(sans, u"ABA", 3, POINTL{100, 200});
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->pgp[0].ptl.x, 100);
  EXPECT_EQ(s->pgp[1].ptl.x, 131) << "496 / 16 pixels";
  EXPECT_EQ(s->pgp[2].ptl.x, 169) << "then 608 / 16";
  GDI_DeleteString(s);
  HGLYPH g = 'A';
  void* out = &g;
  EXPECT_EQ(FONTOBJ_cGetGlyphs(sans, FO_GLYPHBITS, 1, &g, &out), 0u) << "the engine has no glyphs of it";
}

TEST_F(FntQuery, KerningPairsOfTheFontOrNone) {
  ASSERT_NE(Pdev(), nullptr);
  ULONG_PTR id = 3;
  const auto* k = static_cast<const FD_KERNINGPAIR*>(ddi_QueryFontTree(Pdev(), 0, kSans, QFT_KERNPAIRS, &id));
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(k[0].wcFirst, u'A');
  EXPECT_EQ(k[0].wcSecond, u'B');
  EXPECT_EQ(k[0].fwdKern, -50);
  EXPECT_EQ(k[3].wcFirst, u'A');
  EXPECT_EQ(k[3].wcSecond, u'A');
  EXPECT_EQ(k[3].fwdKern, 10);
  EXPECT_EQ(k[4].wcFirst, 0);
  EXPECT_EQ(Ifi(kSans)->cKerningPairs, 4u);
  EXPECT_EQ(ddi_QueryFontTree(Pdev(), 0, kMono, QFT_KERNPAIRS, &id), nullptr);
  SetLastError(0);
  EXPECT_EQ(ddi_QueryFontTree(Pdev(), 0, kMono, QFT_LIGATURES, &id), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(ddi_QueryFontTree(Pdev(), 0, kMincho, QFT_KERNPAIRS, &id), nullptr);
}

}  // namespace
