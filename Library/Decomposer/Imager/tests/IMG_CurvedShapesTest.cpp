// Curved shapes drawn into the recording page and judged by their pixels:
// discs against pi r^2 and their own symmetry, chords and pies by which
// side of the chord is painted, round-rectangle corners by their extents.
#include "Library/Decomposer/Imager/IMG_CurvedShapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Library/Decomposer/Imager/IMG_EllipseShape.h"
#include "Library/Decomposer/Imager/IMG_Path.h"
#include "Library/Decomposer/Imager/IMG_TagFilter2Bit.h"
#include "Library/Decomposer/Imager/tests/GeomTestSupport.h"
#include "rast/sys/IMG_Sys.h"

namespace {

constexpr double kPi = 3.14159265358979;

// A new pool, page and context for each test, so pixels and settings never carry over. The tag
// filter is created over the page's interface and destroyed in TearDown, while the page and the
// pool it came from still exist.
struct Curves : ::testing::Test {
  geomtest::Job job;
  geomtest::Page page{220, 220};
  IMG_GraphicsContext gc = geomtest::DefaultGC();
  IMG_TagFilter2Bit* tf = nullptr;
  void SetUp() override {
    // Mode 0 fills shapes; the tests judge areas, so it replaces the default.
    gc.drawMode = 0;
    tf = IMG_TagFilter2Bit_Create(job.context(), page.pmi());
    ASSERT_NE(tf, nullptr);
  }
  void TearDown() override { tf->destroy(tf); }
  // The painted run of a row: first and last column, or -1, -1.
  std::pair<int, int> Run(int y) const {
    // Gaps between the two ends are not reported. A test that needs an unbroken run has to look at
    // the pixels itself, as the disc test does.
    int a = -1, b = -1;
    for (int x = 0; x < page.width; ++x)
      if (page.At(x, y)) {
        if (a < 0) a = x;
        b = x;
      }
    return {a, b};
  }
  // Uses the shape up: it is destroyed whether or not the fill succeeded, so the caller must not
  // touch it again. The result is saved first because the ops belong to the shape.
  int Fill(IMG_GeometricShape* s) {
    const int r = s->ops.fill(s, page.pmi(), tf, &gc);
    s->ops.destroy(s);
    return r;
  }
  // Angles are in degrees. Kind 1 closes the arc with its chord and kind 2 through the centre. The
  // centre is taken by value so that a braced temporary can be passed and still has an address
  // here.
  IMG_GeometricShape* Ellipse(float rx, float ry, IMG_Point c, float s, float e, int kind) {
    return IMG_EllipseArcShape_Create(job.context(), rx, ry, &c, s, e, kind);
  }
};

// Negative angles are raised by 360: -90 to 270 becomes 270 to 630 with its sweep kept, and 10 to
// -20 becomes 10 to 340. The direction follows the angles as given, so the second stays 0 although
// its end is now the larger. A sweep beyond 360 in either direction is refused.
TEST(ArcAngles, NegativeAnglesAndTheLimits) {
  struct { float s, e; bool ok; double s2, e2; int dir; } cases[] = {
      {-90, 270, true, 270, 630, 1},
      {0, 360, true, 0, 360, 1},
      {-360, 0, true, 0, 360, 1},
      {360, 0, true, 360, 0, 0},
      {10, -20, true, 10, 340, 0},
      {0, 361, false, 0, 0, 0},
      {10, -355, false, 0, 0, 0},  // a sweep of 365
      {-361, 0, false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    double a0 = -1, a1 = -1;
    int dir = -1;
    ASSERT_EQ(IMG_EllipseArcShape_Angles(c.s, c.e, &a0, &a1, &dir), c.ok) << c.s << " " << c.e;
    if (!c.ok) continue;
    // The angles come back in radians and are turned into degrees for the comparison.
    EXPECT_NEAR(a0 * 180 / kPi, c.s2, 1e-9) << c.s;
    EXPECT_NEAR(a1 * 180 / kPi, c.e2, 1e-9) << c.e;
    EXPECT_EQ(dir, c.dir);
  }
}

TEST_F(Curves, DiscsAreSymmetricWithTheirArea) {
  for (float r : {5.0f, 12.5f, 40.0f, 90.0f}) {
    for (float start : {0.0f, -90.0f}) {
      page.Clear();
      const IMG_Point c{110, 110};
      ASSERT_EQ(Fill(Ellipse(r, r, c, start, start + 360, 0)), 0) << r;
      long area = 0;
      for (int y = 0; y < page.height; ++y) {
        const auto [a, b] = Run(y);
        if (a < 0) continue;
        // Both ends belong to the run: columns 105 to 114 add 10.
        area += b - a + 1;
        // Pixel x covers [x, x + 1): a run symmetric about 110 has a + b = 219.
        EXPECT_NEAR(a + b, 219, 1) << "r " << r << " row " << y;
        for (int x = a; x <= b; ++x) ASSERT_TRUE(page.At(x, y)) << "one run per row";
      }
      // The allowance is the circumference, about one pixel for each unit of outline. For r = 5
      // that is 31 around an area of 79; for r = 90 it is about 2 percent.
      EXPECT_NEAR(area, kPi * r * r, 2 * kPi * r) << "r " << r << " start " << start;
    }
  }
}

TEST_F(Curves, PathFillAndDeviceFillAgreeWithinAPixel) {
  for (float r : {3.0f, 17.5f, 60.0f}) {
    const IMG_Point c{100.25f, 90.75f};
    page.Clear();
    ASSERT_EQ(Fill(Ellipse(r, r, c, 0, 360, 0)), 0);
    // The runs of the first fill are saved here because the page is cleared before the second one.
    std::vector<std::pair<int, int>> path(page.height);
    for (int y = 0; y < page.height; ++y) path[y] = Run(y);
    page.Clear();
    IMG_EllipseShape* disc = IMG_EllipseShape_Create(job.context(), r, &c, 0, 360, 2);
    ASSERT_NE(disc, nullptr);
    // The ellipse is used through the common shape operations, so it is addressed as the general
    // type. It is destroyed by hand below, since Fill, which would do so, takes the other route.
    auto* shape = reinterpret_cast<IMG_GeometricShape*>(disc);
    ASSERT_EQ(shape->ops.fillDevice(shape, page.pmi(), &gc), 0);
    shape->ops.destroy(shape);
    for (int y = 0; y < page.height; ++y) {
      const auto d = Run(y);
      // Rows that neither fill painted come here too and satisfy the same test. With r = 3 and the
      // centre at 90.75, row 88 lies 2.25 away and may differ, but row 90, at 0.25, may not.
      if (path[y].first < 0 || d.first < 0) {
        // Only the extreme rows may differ in whether they are painted.
        EXPECT_TRUE(std::fabs(y + 0.5 - c.y) >= r - 1.5) << "r " << r << " row " << y;
        continue;
      }
      EXPECT_NEAR(d.first, path[y].first, 1) << "r " << r << " row " << y;
      EXPECT_NEAR(d.second, path[y].second, 1) << "r " << r << " row " << y;
    }
  }
}

TEST_F(Curves, ChordAndPieSidesOfTheQuarter) {
  const IMG_Point c{100, 100};
  const float r = 60;
  // Takes a position in fractions of the radius from the centre, with y growing downwards, so the
  // quarter from 0 to 90 degrees has both fractions positive.
  const auto at = [&](double fx, double fy) {
    return page.At(static_cast<int>(c.x + fx * r), static_cast<int>(c.y + fy * r));
  };
  ASSERT_EQ(Fill(Ellipse(r, r, c, 0, 90, 1)), 0);
  // The chord is the line where the two fractions add up to 1. 0.6 + 0.6 lies beyond it, and the
  // distance 0.85 is still inside the arc; 0.3 + 0.3 falls on the centre side.
  EXPECT_TRUE(at(0.6, 0.6)) << "between the arc and the chord";
  EXPECT_FALSE(at(0.3, 0.3)) << "the chord cuts off the centre side";
  EXPECT_FALSE(at(-0.5, 0.5));
  page.Clear();
  ASSERT_EQ(Fill(Ellipse(r, r, c, 0, 90, 2)), 0);
  EXPECT_TRUE(at(0.6, 0.6));
  EXPECT_TRUE(at(0.3, 0.3)) << "a pie reaches the centre";
  // The last two points lie in the neighbouring quarters, so a pie that filled more than its sweep
  // would show.
  EXPECT_FALSE(at(-0.3, 0.3));
  EXPECT_FALSE(at(0.3, -0.3));
}

TEST_F(Curves, FlatAndOutOfRangeEllipses) {
  // A radius below the threshold draws the segment, not nothing.
  ASSERT_EQ(Fill(Ellipse(30, 0.00005f, {100, 50}, 0, 360, 0)), 0);
  ASSERT_EQ(page.lines.size(), 1u);
  // The segment spans the remaining radius to both sides of the centre: 100 - 30 and 100 + 30.
  EXPECT_FLOAT_EQ(page.lines[0].x0, 70);
  EXPECT_FLOAT_EQ(page.lines[0].x1, 130);
  EXPECT_FLOAT_EQ(page.lines[0].y0, 50);
  page.lines.clear();
  ASSERT_EQ(Fill(Ellipse(0, 0, {10.5f, 20.7f}, 0, 360, 0)), 0);
  ASSERT_EQ(page.spans.size(), 1u);
  // With both radii zero a single span is left, in the row that contains the centre: 20.7 lies in
  // row 20, not 21.
  EXPECT_EQ(page.spans[0].row, 20);
  // Emptied so that the refused fills below can be shown to send nothing to the page.
  page.calls.clear();
  EXPECT_EQ(Fill(Ellipse(30, 20, {100, 100}, 0, 361, 0)), -1);
  EXPECT_EQ(Fill(Ellipse(30, 20, {100, 100}, 10, -355, 2)), -1);
  EXPECT_TRUE(page.calls.empty());
  // A zero sweep pie is the radius line there and back: nothing to fill,
  // but its outline still reaches the centre.
  IMG_Path* path = IMG_Path_Create(job.context(), &gc);
  ASSERT_NE(path, nullptr);
  IMG_GeometricShape* pie = Ellipse(30, 20, {100, 100}, 45, 45, 2);
  ASSERT_EQ(pie->ops.appendToPath(pie, path, &gc, 1), 0);
  IMG_Point current;
  ASSERT_EQ(IMG_Path_GetPoint(path, &current, 1), 0);
  // The path's current point is where the pie's arc lies at 45 degrees, about (121.21, 114.14),
  // with a different radius for each axis.
  EXPECT_NEAR(current.x, 100 + 30 * std::cos(kPi / 4), 1e-3);
  EXPECT_NEAR(current.y, 100 + 20 * std::sin(kPi / 4), 1e-3);
  pie->ops.destroy(pie);
  IMG_Path_Destroy(path);
}

TEST_F(Curves, EllipseOfTwoRadiiHasThemAsItsExtents) {
  ASSERT_EQ(Fill(Ellipse(80, 30, {110, 110}, 0, 360, 0)), 0);
  const auto mid = Run(110);
  EXPECT_NEAR(mid.first, 30, 1);
  // The right edge is at 190, and the last pixel whose centre lies inside it is 189. The bottom
  // row, 139 for an edge at 140, follows in the same way.
  EXPECT_NEAR(mid.second, 189, 1);
  int top = -1, bottom = -1;
  for (int y = 0; y < page.height; ++y)
    if (Run(y).first >= 0) {
      if (top < 0) top = y;
      bottom = y;
    }
  EXPECT_NEAR(top, 80, 1);
  EXPECT_NEAR(bottom, 139, 1);
}

// Takes the array from the job's pool. The tests hand it to a Bezier shape and never free it
// themselves.
IMG_Point* Points(geomtest::Job& job, std::vector<IMG_Point> v) {
  auto* p = static_cast<IMG_Point*>(IMG_Sys_Alloc(job.context()->services, v.size() * sizeof(IMG_Point)));
  std::copy(v.begin(), v.end(), p);
  return p;
}

TEST_F(Curves, BezierClosedWhenItEndsAtItsStart) {
  const IMG_Point start{20, 20};
  // Two cubics out and back: a lens from (20, 20) to (120, 20).
  IMG_GeometricShape* lens = IMG_BezierShape_Create(
      job.context(), 2, &start,
      Points(job, {{50, 80}, {90, 80}, {120, 20}, {90, -40}, {50, -40}, {20, 20}}));
  ASSERT_NE(lens, nullptr);
  IMG_Path* path = IMG_Path_Create(job.context(), &gc);
  EXPECT_EQ(lens->ops.appendToPath(lens, path, &gc, 1), -1) << "a shape with a start point";
  IMG_Path_Destroy(path);
  // The refused append left the shape usable, so it can still be filled; Fill then destroys it.
  ASSERT_EQ(Fill(lens), 0);
  // Halfway along, the first cubic passes (70, 65) and the second (70, -25). Column 70 is
  // therefore inside at rows 30 and 10 and outside at row 70.
  EXPECT_TRUE(page.At(70, 30));
  EXPECT_TRUE(page.At(70, 10));
  EXPECT_FALSE(page.At(70, 70));
  // Without a start point it only continues a path.
  IMG_GeometricShape* more = IMG_BezierShape_Create(job.context(), 1, nullptr,
                                                    Points(job, {{0, 0}, {1, 1}, {2, 2}}));
  ASSERT_NE(more, nullptr);
  // With no start point there is no place for an outline to begin, so filling fails. The shape
  // itself remains valid for the append below.
  EXPECT_EQ(more->ops.fill(more, page.pmi(), tf, &gc), -1);
  path = IMG_Path_Create(job.context(), &gc);
  const IMG_Point p0{5, 5};
  // Supplies the current point from which the curve continues.
  ASSERT_EQ(IMG_Path_MovePoint(path, &p0, 1, 1), 0);
  EXPECT_EQ(more->ops.appendToPath(more, path, &gc, 1), 0);
  IMG_Point current;
  ASSERT_EQ(IMG_Path_GetPoint(path, &current, 1), 0);
  EXPECT_EQ(current.x, 2);
  more->ops.destroy(more);
  IMG_Path_Destroy(path);
}

TEST_F(Curves, RoundRectangleCornersAreQuarterEllipsesOfBothRadii) {
  const IMG_Point p1{10, 10}, p2{110, 150};
  IMG_GeometricShape* rr = IMG_RoundRectangleShape_Create(job.context(), &p1, &p2, 10, 20);
  ASSERT_NE(rr, nullptr);
  ASSERT_EQ(Fill(rr), 0);
  // Every row of the top and bottom corners follows the quarter ellipse 10
  // wide and 20 high about its corner centre; a pixel is painted when its
  // centre lies inside.
  for (int y = 10; y < 150; ++y) {
    // Rows are judged at their pixel centres, as the page paints them.
    const double yc = y + 0.5;
    // The corner centres lie 20 inside the top and bottom edges, at 30 and 130. Between them the
    // distance is 0 and the sides are straight.
    const double dy = yc < 30 ? 30 - yc : (yc > 130 ? yc - 130 : 0);
    // Half the width that the ellipse leaves at this height. The max keeps rounding from putting a
    // negative number under the root.
    const double reach = 10 * std::sqrt(std::max(0.0, 1 - (dy / 20) * (dy / 20)));
    // The first pixel whose centre is not left of the edge. In row 10, dy is 19.5 and reach about
    // 2.22, so left is 18 and right is 101; on the straight part they are 10 and 109.
    const int left = static_cast<int>(std::ceil(20 - reach - 0.5));
    const int right = static_cast<int>(std::ceil(100 + reach - 0.5)) - 1;
    EXPECT_NEAR(Run(y).first, left, 1) << "row " << y;
    EXPECT_NEAR(Run(y).second, right, 1) << "row " << y;
  }
  // The straight sides are checked exactly, without the tolerance of one pixel used above.
  EXPECT_EQ(Run(80), std::make_pair(10, 109));
  // Added to a path with a current point, the outline starts with a line.
  IMG_Path* path = IMG_Path_Create(job.context(), &gc);
  const IMG_Point p0{0, 0};
  ASSERT_EQ(IMG_Path_MovePoint(path, &p0, 1, 1), 0);
  // A second shape is needed because Fill destroyed the first.
  IMG_GeometricShape* again = IMG_RoundRectangleShape_Create(job.context(), &p1, &p2, 10, 20);
  ASSERT_EQ(again->ops.appendToPath(again, path, &gc, 1), 0);
  IMG_Point current;
  ASSERT_EQ(IMG_Path_GetPoint(path, &current, 1), 0);
  // The outline ends on the top edge where the left corner meets it, at 10 + 10 across and 10
  // down.
  EXPECT_NEAR(current.x, 20, 1e-4);
  EXPECT_NEAR(current.y, 10, 1e-4);
  again->ops.destroy(again);
  IMG_Path_Destroy(path);
}

}  // namespace
