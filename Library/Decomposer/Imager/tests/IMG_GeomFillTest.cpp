/*
 * Fills paths and compares what reaches the page with an independent answer. For general shapes
 * the reference is a crossing and winding count at each pixel centre, run on the polygons from
 * which the path was written. The remaining tests look at the boxes and trapezoids recorded by the
 * page: when a rectangle takes the short way, which rows and edges a piece carries, and what
 * happens with bad input or a failing page. Every case builds its own job, page and path, so
 * nothing recorded carries over.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "Library/Decomposer/Imager/IMG_GeomCurve.h"
#include "Library/Decomposer/Imager/IMG_GeomFill.h"
#include "Library/Decomposer/Imager/IMG_PathData.h"
#include "Library/Decomposer/Imager/tests/GeomTestSupport.h"

namespace {

using Polygon = std::vector<IMG_Point>;
using Shape = std::vector<Polygon>;

// Independent reference: crossing parity and winding number at a point.
int Winding(const Shape& s, double px, double py, int* crossings) {
  int w = 0, c = 0;
  for (const auto& poly : s) {
    for (size_t i = 0; i < poly.size(); ++i) {
      const IMG_Point a = poly[i], b = poly[(i + 1) % poly.size()];
      // One end counts as above when it lies exactly on py and the other does not, so a vertex
      // shared by two edges is counted once. Horizontal edges never pass this test, which keeps
      // the division below away from zero.
      if ((a.y <= py) != (b.y <= py)) {
        const double x = a.x + (py - a.y) * (b.x - a.x) / (b.y - a.y);
        // Only crossings to the left count, as along a ray from the point towards negative x.
        if (x < px) {
          ++c;
          // An edge with growing y adds 1 and one with falling y takes 1 away, so contours of
          // opposite direction cancel out.
          w += b.y > a.y ? 1 : -1;
        }
      }
    }
  }
  *crossings = c;
  return w;
}

// Smallest distance from the point to an edge of the shape. The projection on each edge is clamped
// to 0..1 so that points beyond an end measure to the vertex, and an edge of zero length is
// treated as a point.
double DistanceToEdges(const Shape& s, double px, double py) {
  double best = 1e300;
  for (const auto& poly : s)
    for (size_t i = 0; i < poly.size(); ++i) {
      const IMG_Point a = poly[i], b = poly[(i + 1) % poly.size()];
      const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
      double t = l2 > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / l2 : 0;
      t = std::max(0.0, std::min(1.0, t));
      best = std::min(best, std::hypot(px - (a.x + t * dx), py - (a.y + t * dy)));
    }
  return best;
}

// Returns void because the ASSERT macros leave the function with a plain return.
void WritePath(IMG_PathData* pd, const Shape& s) {
  for (const auto& poly : s) {
    ASSERT_EQ(IMG_PathData_MoveTo(pd, poly.data(), 1), 0);
    ASSERT_EQ(IMG_PathData_LineTo(pd, poly.data() + 1, static_cast<int>(poly.size()) - 1), 0);
    ASSERT_EQ(IMG_PathData_Close(pd), 0);
  }
}

Polygon Circle(float cx, float cy, float r) {
  // Flattened through the curve builder and the flattener.
  geomtest::Job job;
  IMG_PathData* pd = IMG_PathData_Create(job.context());
  IMG_Bezier4 q[4];
  IMG_Geom_FullCircleBeziers(r, q, 1);
  const IMG_Point c{cx, cy};
  for (int i = 0; i < 4; ++i) {
    // Source and target are the same curve, so the translation has to work in place.
    IMG_Geom_TranslateBezier(&c, &q[i], &q[i]);
    IMG_Geom_AddBezier(&q[i], 1.0f, pd, i == 0 ? IMG_BEZIER_LEAVE_OPEN : 5);
  }
  Polygon out;
  IMG_PathData_Rewind(pd);
  const IMG_Point* p;
  // Equal neighbours are dropped, which removes a joint reported by both pieces that meet there.
  // The points are copied out before the path data is destroyed.
  while (const IMG_PathRecord* rec = IMG_PathData_NextRecord(pd, &p))
    for (int i = 0; i < rec->count; ++i)
      if (out.empty() || out.back().x != p[i].x || out.back().y != p[i].y) out.push_back(p[i]);
  IMG_PathData_Destroy(pd);
  return out;
}

struct FillCase {
  std::string name;
  Shape shape;
};

// Shapes for the comparison, some chosen because the rules differ on them. In double_wound and in
// the inner square of nested_same a point has two crossings and winding -2: rule 1 paints it, rule
// 0 does not. In nested_opposite the inner winding is -1 + 1 = 0, so both rules leave a hole.
std::vector<FillCase> Cases() {
  std::vector<FillCase> v = {
      {"convex", {{{10.3f, 5.2f}, {60.7f, 12.1f}, {70.2f, 50.6f}, {20.1f, 60.3f}}}},
      {"concave", {{{10.1f, 10.2f}, {80.3f, 10.4f}, {40.6f, 30.7f}, {80.2f, 70.1f}, {10.4f, 70.3f}}}},
      {"bowtie", {{{10.2f, 10.1f}, {70.3f, 60.2f}, {70.1f, 10.3f}, {10.3f, 60.4f}}}},
      {"double_wound", {{{10.2f, 10.2f}, {50.3f, 10.2f}, {50.3f, 50.1f}, {10.2f, 50.1f},
                         {10.2f, 10.2f}, {50.3f, 10.2f}, {50.3f, 50.1f}, {10.2f, 50.1f}}}},
      {"horizontal_edges", {{{5.3f, 5.3f}, {40.2f, 5.3f}, {40.2f, 20.7f}, {60.6f, 20.7f},
                             {60.6f, 40.2f}, {5.3f, 40.2f}}}},
      {"sliver", {{{5.2f, 5.1f}, {90.3f, 7.4f}, {5.6f, 5.9f}}}},
      {"steep_sliver", {{{40.1f, 2.2f}, {41.3f, 90.6f}, {40.7f, 2.3f}}}},
      {"nested_opposite", {{{5.1f, 5.1f}, {80.2f, 5.1f}, {80.2f, 80.3f}, {5.1f, 80.3f}},
                           {{20.2f, 20.2f}, {20.2f, 60.3f}, {60.4f, 60.3f}, {60.4f, 20.2f}}}},
      {"nested_same", {{{5.1f, 5.1f}, {80.2f, 5.1f}, {80.2f, 80.3f}, {5.1f, 80.3f}},
                       {{20.2f, 20.2f}, {60.4f, 20.2f}, {60.4f, 60.3f}, {20.2f, 60.3f}}}},
      {"circle", {Circle(50.3f, 45.2f, 30.6f)}},
      {"star", {{{50.2f, 5.1f}, {62.3f, 80.2f}, {10.4f, 30.3f}, {90.1f, 30.6f}, {38.2f, 80.4f}}}},
  };
  // A fixed seed repeats the same polygons on every run. Coordinates from -5 to 105 also push some
  // points past the left and top of the 110 pixel page.
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> coord(-5.0f, 105.0f);
  for (int k = 0; k < 12; ++k) {
    Polygon p;
    // Gives 3 to 12 points; such polygons usually cross themselves.
    const int n = 3 + static_cast<int>(rng() % 10);
    for (int i = 0; i < n; ++i) p.push_back({coord(rng), coord(rng)});
    v.push_back({"random" + std::to_string(k), {p}});
  }
  return v;
}

// The parameter is the fill rule: 0 for crossing parity, 1 for nonzero winding.
class FillMatchesReference : public ::testing::TestWithParam<int> {};

TEST_P(FillMatchesReference, UnderBothRules) {
  const int rule = GetParam();
  for (const auto& fc : Cases()) {
    geomtest::Job job;
    geomtest::Page page(110, 110);
    IMG_GraphicsContext gc = geomtest::DefaultGC();
    gc.fillRule = rule;
    IMG_PathData* pd = IMG_PathData_Create(job.context());
    WritePath(pd, fc.shape);
    ASSERT_EQ(IMG_Geom_FillPath(0, pd, job.context(), page.pmi(), &gc), 0) << fc.name;
    int mismatches = 0;
    for (int y = 0; y < page.height; ++y)
      for (int x = 0; x < page.width; ++x) {
        // A pixel belongs to the shape when its centre does, so the reference is sampled half a
        // pixel in.
        const double px = x + 0.5, py = y + 0.5;
        // On an edge, rounding alone would decide the answer, so centres within a thousandth of
        // one are not compared.
        if (DistanceToEdges(fc.shape, px, py) < 1e-3) continue;  // exact ties
        int crossings;
        const int w = Winding(fc.shape, px, py, &crossings);
        const bool inside = rule == 1 ? w != 0 : (crossings & 1) != 0;
        if (inside != page.At(x, y)) ++mismatches;
      }
    EXPECT_EQ(mismatches, 0) << fc.name << " rule " << rule;
    IMG_PathData_Destroy(pd);
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, FillMatchesReference, ::testing::Values(0, 1));

TEST(FillPath, UserSpacePathGoesThroughTheMatrix) {
  geomtest::Job job;
  geomtest::Page page(110, 110);
  IMG_GraphicsContext gc = geomtest::DefaultGC();
  gc.ctm = IMG_Matrix{2.0f, 0.5f, -0.3f, 1.5f, 10.25f, 3.75f};
  const Shape user = {{{1.1f, 2.2f}, {30.3f, 4.1f}, {20.2f, 40.3f}}};
  Shape dev = user;
  // The reference points come from the same transform function, so the test shows that the fill
  // applies the matrix, not that the matrix arithmetic is right.
  for (auto& p : dev[0]) p = IMG_Matrix_TransformPointF(&gc, p);
  IMG_PathData* pd = IMG_PathData_Create(job.context());
  WritePath(pd, user);
  // With 1 as first argument the path is taken in user space and goes through gc.ctm; the other
  // tests pass 0 and give device coordinates.
  ASSERT_EQ(IMG_Geom_FillPath(1, pd, job.context(), page.pmi(), &gc), 0);
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) {
      if (DistanceToEdges(dev, x + 0.5, y + 0.5) < 1e-3) continue;
      int c;
      Winding(dev, x + 0.5, y + 0.5, &c);
      // A triangle has at most one crossing on the left of an inside point, so parity serves here
      // whichever rule is set.
      ASSERT_EQ((c & 1) != 0, page.At(x, y)) << x << "," << y;
    }
  IMG_PathData_Destroy(pd);
}

// One path with the raster operation it is filled with. closeToStart repeats the first point at
// the end, and box tells whether a single box is expected in place of trapezoids.
struct RectCase {
  const char* name;
  int ropKind, ropValue;
  Polygon pts;
  bool closeToStart;
  bool box;
};

TEST(FillPath, RectangleTest) {
  const Polygon rect = {{10.2f, 5.3f}, {40.6f, 5.3f}, {40.6f, 30.7f}, {10.2f, 30.7f}};
  // Value 13 takes the box under both kinds, while kind 1 with 204 does not. The last two shapes
  // have four points like a rectangle but fail on a slanted side: one also doubles back along y =
  // 5, the other ends at 30.5 instead of 30.
  const RectCase cases[] = {
      {"r2_13", 0, 13, rect, false, true},
      {"five_points", 0, 13, rect, true, true},
      {"r3_204", 1, 204, rect, false, false},
      {"r3_13", 1, 13, rect, false, true},
      {"out_and_back", 0, 13, {{10, 5}, {40, 5}, {20, 5}, {20, 30}}, false, false},
      {"not_axis_closing", 0, 13, {{10, 5}, {40, 5}, {40, 30}, {20, 30.5f}}, false, false},
  };
  for (const auto& rc : cases) {
    geomtest::Job job;
    geomtest::Page page(60, 60);
    IMG_GraphicsContext gc = geomtest::DefaultGC();
    gc.ropKind = rc.ropKind;
    gc.ropValue = rc.ropValue;
    IMG_PathData* pd = IMG_PathData_Create(job.context());
    Polygon p = rc.pts;
    if (rc.closeToStart) p.push_back(p[0]);
    // All points go in with one move and the path is never closed, so the fill has to supply the
    // closing edge itself.
    ASSERT_EQ(IMG_PathData_MoveTo(pd, p.data(), static_cast<int>(p.size())), 0);
    ASSERT_EQ(IMG_Geom_FillPath(0, pd, job.context(), page.pmi(), &gc), 0);
    if (rc.box) {
      ASSERT_EQ(page.boxes.size(), 1u) << rc.name;
      EXPECT_TRUE(page.trapezoids.empty()) << rc.name;
      const auto& b = page.boxes[0];
      // Rows are whole and inclusive, 5.3 to 30.7 giving 5 to 30, while the x limits keep their
      // fractions.
      EXPECT_EQ(b.rect.yTop, 5);
      EXPECT_EQ(b.rect.yBottom, 30);
      EXPECT_EQ(b.rect.xLeft, 10.2f);
      EXPECT_EQ(b.rect.xRight, 40.6f);
      EXPECT_EQ(b.fx, 1);
      EXPECT_EQ(b.fy, 1);
    } else {
      EXPECT_TRUE(page.boxes.empty()) << rc.name;
    }
    IMG_PathData_Destroy(pd);
  }
}

TEST(FillPath, ThinRectangleIsWidenedToAPixel) {
  geomtest::Job job;
  geomtest::Page page(60, 60);
  IMG_GraphicsContext gc = geomtest::DefaultGC();
  gc.graphicModeFill = 1;
  const Polygon p = {{10.2f, 5.2f}, {10.4f, 5.2f}, {10.4f, 5.4f}, {10.2f, 5.4f}};
  IMG_PathData* pd = IMG_PathData_Create(job.context());
  ASSERT_EQ(IMG_PathData_MoveTo(pd, p.data(), 4), 0);
  ASSERT_EQ(IMG_Geom_FillPath(0, pd, job.context(), page.pmi(), &gc), 0);
  ASSERT_EQ(page.boxes.size(), 1u);
  const auto& b = page.boxes[0];
  // The rectangle spans only 10.2 to 10.4, so it grows to the full column 10 to 11. In y it lies
  // between two row centres and still gets row 5.
  EXPECT_EQ(b.rect.xLeft, 10.0f);
  EXPECT_EQ(b.rect.xRight, 11.0f);
  EXPECT_EQ(b.rect.yTop, 5);
  EXPECT_EQ(b.rect.yBottom, 5);
  EXPECT_EQ(b.fx, 0);
  EXPECT_EQ(b.fy, 0);
  IMG_PathData_Destroy(pd);
}

TEST(FillPath, TrapezoidsCarryEdgesAtTheirFirstRowCentre) {
  geomtest::Job job;
  geomtest::Page page(100, 100);
  IMG_GraphicsContext gc = geomtest::DefaultGC();
  // A shallow edge: one row of y moves x by 10.
  const Polygon p = {{0.0f, 0.0f}, {100.0f, 10.0f}, {0.0f, 10.0f}};
  IMG_PathData* pd = IMG_PathData_Create(job.context());
  ASSERT_EQ(IMG_PathData_MoveTo(pd, p.data(), 3), 0);
  ASSERT_EQ(IMG_Geom_FillPath(0, pd, job.context(), page.pmi(), &gc), 0);
  // The horizontal bottom edge adds no piece of its own, and one pair of sides runs from top to
  // bottom.
  ASSERT_EQ(page.trapezoids.size(), 1u);
  const auto& t = page.trapezoids[0];
  EXPECT_EQ(t.yTop, 0);
  // yBottom is inclusive: the last centre above y = 10 is 9.5, in row 9.
  EXPECT_EQ(t.yBottom, 9);
  EXPECT_FLOAT_EQ(t.xRight, 5.0f);  // x of the edge at y = 0.5
  EXPECT_FLOAT_EQ(t.dxRight, 10.0f);
  IMG_PathData_Destroy(pd);
}

TEST(FillPath, HorizontalEdgesPaintOnlyWhileBuildingAClip) {
  for (uint8_t building : {0, 1}) {
    geomtest::Job job;
    geomtest::Page page(60, 60);
    IMG_GraphicsContext gc = geomtest::DefaultGC();
    gc.ropKind = 1;
    gc.ropValue = 204;  // not a rectangle candidate
    gc.clipBuilding = building;
    const Polygon p = {{10, 10}, {40, 10}, {40, 30}, {10, 30}};
    IMG_PathData* pd = IMG_PathData_Create(job.context());
    ASSERT_EQ(IMG_PathData_MoveTo(pd, p.data(), 4), 0);
    ASSERT_EQ(IMG_Geom_FillPath(0, pd, job.context(), page.pmi(), &gc), 0);
    // While a clip is built, each of the two horizontal edges adds a box of its own; otherwise the
    // list stays empty. The interior cannot add a box, since the operation set above rules out the
    // rectangle shortcut.
    ASSERT_EQ(page.boxes.size(), building ? 2u : 0u);
    if (building) {
      // The box covers a single row, as top and bottom are both inclusive.
      EXPECT_EQ(page.boxes[0].rect.yTop, 10);
      EXPECT_EQ(page.boxes[0].rect.yBottom, 10);
      EXPECT_EQ(page.boxes[0].fx, 0);
      EXPECT_EQ(page.boxes[0].fy, 0);
    }
    IMG_PathData_Destroy(pd);
  }
}

TEST(FillPath, FailuresAreReported) {
  const Polygon tri = {{10, 10}, {50, 20}, {20, 50}};
  {  // a page-manager failure stops the fill
    geomtest::Job job;
    geomtest::Page page(60, 60);
    page.failAfter = 0;
    IMG_GraphicsContext gc = geomtest::DefaultGC();
    IMG_PathData* pd = IMG_PathData_Create(job.context());
    IMG_PathData_MoveTo(pd, tri.data(), 3);
    EXPECT_EQ(IMG_Geom_FillPath(0, pd, job.context(), page.pmi(), &gc), -1);
    IMG_PathData_Destroy(pd);
  }
  {  // an invalid op
    geomtest::Job job;
    geomtest::Page page(60, 60);
    IMG_GraphicsContext gc = geomtest::DefaultGC();
    IMG_PathData* pd = IMG_PathData_Create(job.context());
    IMG_PathData_MoveTo(pd, tri.data(), 3);
    // Adds a record with an op that the fill must refuse, after points that are valid by
    // themselves.
    IMG_PathData_StartRecord(pd, nullptr, 4);
    EXPECT_EQ(IMG_Geom_FillPath(0, pd, job.context(), page.pmi(), &gc), -1);
    IMG_PathData_Destroy(pd);
  }
  {  // a non-finite point
    geomtest::Job job;
    geomtest::Page page(60, 60);
    IMG_GraphicsContext gc = geomtest::DefaultGC();
    IMG_PathData* pd = IMG_PathData_Create(job.context());
    const Polygon bad = {{10, 10}, {NAN, 20}, {20, 50}};
    IMG_PathData_MoveTo(pd, bad.data(), 3);
    EXPECT_EQ(IMG_Geom_FillPath(0, pd, job.context(), page.pmi(), &gc), -1);
    IMG_PathData_Destroy(pd);
  }
  {  // the pool runs dry while the edges are built
    geomtest::Job job;
    geomtest::Page page(60, 60);
    IMG_GraphicsContext gc = geomtest::DefaultGC();
    IMG_PathData* pd = IMG_PathData_Create(job.context());
    IMG_PathData_MoveTo(pd, tri.data(), 3);
    // Comes after the path is complete, so that building the path still finds memory and only the
    // fill runs short.
    job.Exhaust();
    EXPECT_EQ(IMG_Geom_FillPath(0, pd, job.context(), page.pmi(), &gc), -1);
    IMG_PathData_Destroy(pd);
  }
}

TEST(FillPath, HugeCoordinatesStayInRange) {
  geomtest::Job job;
  geomtest::Page page(60, 60);
  IMG_GraphicsContext gc = geomtest::DefaultGC();
  // These values are near the float limit of about 3.4e38, and a difference such as 3e38 - (-3e38)
  // no longer fits in a float. Unlike NAN they are finite, so the fill has to succeed.
  const Polygon p = {{-3e38f, -3e38f}, {3e38f, -1e30f}, {30.0f, 3e38f}};
  IMG_PathData* pd = IMG_PathData_Create(job.context());
  IMG_PathData_MoveTo(pd, p.data(), 3);
  ASSERT_EQ(IMG_Geom_FillPath(0, pd, job.context(), page.pmi(), &gc), 0);
  for (const auto& t : page.trapezoids) {
    // Rows must stay within 2^30 either way, which keeps sums and differences of two rows from
    // running far out of the integer range.
    EXPECT_GE(t.yTop, -(1 << 30));
    EXPECT_LE(t.yBottom, 1 << 30);
  }
  IMG_PathData_Destroy(pd);
}

}  // namespace
