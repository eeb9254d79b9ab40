// Pixel rules on their boundary values, seen through a replace build (the
// built clip holds exactly the primitive's pixels).
#include <gtest/gtest.h>

#include <cmath>

#include "Library/Decomposer/PageManager/tests/PM_TestGenerator.h"

namespace {

using pmtest::Bits;

// Checks which pixels each primitive covers at its boundary values, and which records are refused.
// Built sends one primitive inside a replace build on a fresh page and returns the resulting clip,
// which Columns then matches with a plain rectangle of expected pixels. The last tests draw
// straight to the page instead and look at return codes and at what the recording generator
// painted.
template <typename Send>
Bits Built(Send send, int w = 2100, int h = 12) {
  pmtest::PageFixture f(w, h);
  EXPECT_EQ(PM_PageManager_StartClip(f.pm, 1), 0);
  EXPECT_EQ(send(f.pm), 0);
  EXPECT_EQ(PM_PageManager_EndClip(f.pm), 0);
  return f.Clip();
}

// Both the rows and the columns are inclusive at each end.
Bits Columns(int w, int h, int row0, int row1, int x0, int x1) {
  Bits b(w, h);
  for (int y = row0; y <= row1; ++y) b.Run(y, x0, x1);
  return b;
}

TEST(PM_ClipRules, BoxEdgesRoundByRule) {
  // Here a and b are the first and last expected columns, and a greater than b stands for an empty
  // result. Floats just below 2048 lie about 0.00012 apart, so 2047.99999 becomes 2048 in single
  // precision before the floor is taken.
  struct Case { double x0, x1; bool floor; int a, b; } cases[] = {
      {10.4, 10.6, false, 10, 10},     // C gives 10 and 11 - 1
      {10.6, 10.9, false, 1, 0},       // 11 and 10: nothing
      {10.4, 10.6, true, 10, 10},
      {2047.99999, 2050.2, true, 2048, 2050},  // 2048 in single precision
      {2040.0, 2047.99999, true, 2040, 2048},
      {-3.5, 1.2, true, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x0);
    const PM_BoxRecord box{2, 4, c.x0, c.x1};
    const Bits got = Built([&](PM_PageManager* pm) {
      return c.floor ? PM_PageManager_FillBoxFloor(pm, &box) : PM_PageManager_FillBox(pm, &box);
    });
    EXPECT_EQ(got, c.a > c.b ? Bits(2100, 12) : Columns(2100, 12, 2, 4, c.a, c.b));
  }
}

TEST(PM_ClipRules, VerticalLineCoversItsColumn) {
  const PM_LineRecord line{5.5, 1.5, 5.5, 8.5};
  EXPECT_EQ(Built([&](PM_PageManager* pm) { return PM_PageManager_DrawLine(pm, &line); }, 20, 12),
            Columns(20, 12, 1, 8, 5, 5));
}

TEST(PM_ClipRules, ScaledBitmapChecksAndEnlargement) {
  const uint8_t one = 0x80;
  // The single set pixel grows to 3 by 3 from column 4, row 2, giving columns 4 to 6 on rows 2 to
  // 4.
  PM_ScaledBitmapRecord up{4, 2, 1, 1, 3, 3, 1, &one};
  EXPECT_EQ(Built([&](PM_PageManager* pm) { return PM_PageManager_DrawScaledBitmap(pm, &up); }, 20, 12),
            Columns(20, 12, 2, 4, 4, 6));
  pmtest::PageFixture f(20, 12);
  PM_ScaledBitmapRecord down{0, 0, 2, 2, 1, 1, 1, &one};
  EXPECT_EQ(PM_PageManager_DrawScaledBitmap(f.pm, &down), 1) << "reduction is refused";
  PM_ScaledBitmapRecord noRows{0, 0, 1, 1, 2, 2, 1, nullptr};
  EXPECT_EQ(PM_PageManager_DrawScaledBitmap(f.pm, &noRows), 1);
  // With no source rows the missing data does not matter, so this succeeds where the record before
  // it fails.
  PM_ScaledBitmapRecord empty{0, 0, 0, 1, 2, 2, 1, nullptr};
  EXPECT_EQ(PM_PageManager_DrawScaledBitmap(f.pm, &empty), 0);
}

TEST(PM_ClipRules, GlyphRunKindAndEmptyRuns) {
  pmtest::PageFixture f(20, 12);
  const uint16_t counts[] = {1};
  const int16_t spans[] = {0, 3};
  PM_GlyphRunRecord g{1, 1, 1, 4, 2, 1, 1, counts, spans};
  EXPECT_EQ(PM_PageManager_DrawGlyphBitmap(f.pm, &g), 1) << "kind 2 fails";
  g.kind = 1;
  g.rowCount = 0;
  EXPECT_EQ(PM_PageManager_DrawGlyphBitmap(f.pm, &g), 0);
  EXPECT_TRUE(f.gen->calls.empty());
  // A span total smaller than the row counts claim is never read past.
  const uint16_t many[] = {5};
  // The row claims five spans but the total is 1, and the array holds just the pair 0 to 3.
  PM_GlyphRunRecord g2{1, 1, 1, 4, 1, 1, 1, many, spans};
  EXPECT_EQ(PM_PageManager_DrawGlyphBitmap(f.pm, &g2), 0);
}

TEST(PM_ClipRules, FarOffAndNonFiniteValuesAreHarmless) {
  pmtest::PageFixture f(20, 12);
  const double nan = std::nan("");
  PM_BoxRecord box{0, 3, -1e300, 1e300};
  EXPECT_EQ(PM_PageManager_FillBox(f.pm, &box), 0);
  PM_BoxRecord nbox{0, 3, nan, nan};
  EXPECT_EQ(PM_PageManager_FillBoxFloor(f.pm, &nbox), 0);
  PM_LineRecord line{nan, -1e12, 1e12, 1e12};
  EXPECT_EQ(PM_PageManager_DrawLine(f.pm, &line), 0);
  // The height of 4,000,000,000 rows does not fit in a signed 32-bit integer, so the rows have to
  // be cut to the page without computing it in that type.
  PM_TrapezoidRecord t{-2000000000, 2000000000, 1.0, 5.0, 0.0, 0.0};
  EXPECT_EQ(PM_PageManager_FillTrapezoid(f.pm, &t), 0);
  const Bits painted = f.gen->Painted();
  // Masking first means these lines demand the box's and the trapezoid's pixels but say nothing
  // about pixels elsewhere.
  EXPECT_EQ(painted.And(Columns(20, 12, 0, 3, 0, 19)), Columns(20, 12, 0, 3, 0, 19));
  EXPECT_EQ(painted.And(Columns(20, 12, 4, 11, 1, 4)), Columns(20, 12, 4, 11, 1, 4));
}

}  // namespace
