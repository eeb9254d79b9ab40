/*
 * Strokes paths and compares the result with an ideal pen built from plain convex polygons and
 * discs. Stroke runs the calls in the order the strokers need: context, stroker, walk over the
 * path data, then one fill of the gathered outline when the raster operation is not a copy. The
 * pen tests measure each pixel centre against the ideal shape, the dash tests read the painted
 * runs along one row, and the rest cover thin lines, single points, extreme patterns and failures.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Library/Decomposer/Imager/IMG_GeomFill.h"
#include "Library/Decomposer/Imager/IMG_GeomStroke.h"
#include "Library/Decomposer/Imager/IMG_Path.h"
#include "Library/Decomposer/Imager/IMG_PathData.h"
#include "Library/Decomposer/Imager/tests/GeomTestSupport.h"

namespace {

using Pts = std::vector<IMG_Point>;

// The Imager's calling order for one stroke.
int Stroke(geomtest::Job& job, geomtest::Page& page, IMG_GraphicsContext* gc, IMG_Path* path) {
  // The context comes first because both strokers take it as an argument.
  IMG_StrokeContext* sc = IMG_Geom_CreateStrokeContext(job.context(), page.pmi(), nullptr, gc);
  if (sc == nullptr) return -1;
  // Line types 0 and 1 are solid; the others go to the dash stroker, which reads the pattern from
  // gc.
  IMG_Stroker* s = (gc->lineType == 0 || gc->lineType == 1)
                       ? IMG_Geom_CreateSolidStroker(job.context(), page.pmi(), gc, path, sc)
                       : IMG_Geom_CreateDashStroker(job.context(), page.pmi(), gc, path, sc);
  if (s == nullptr) {
    IMG_Geom_DestroyStrokeContext(sc);
    return -1;
  }
  int r = IMG_Geom_StrokePathData(s, path->data);
  // Without a copy operation the pieces are gathered in the context's outline path and painted
  // here in one fill. Painting them singly would combine the overlap of a segment and its join
  // with the page twice.
  if (r == 0 && !IMG_IsCopyRop(gc) && sc->outlinePath != nullptr) {
    const int saved = gc->fillRule;
    // Nonzero winding unites overlapping pieces, where parity would leave holes in them. The
    // caller's rule is put back afterwards, also when the fill fails.
    gc->fillRule = 1;
    r = IMG_Geom_FillPath(0, sc->outlinePath->data, job.context(), page.pmi(), gc);
    gc->fillRule = saved;
  }
  // The outline path is reached through the context, so the context may go only after the fill.
  IMG_Geom_DestroyStrokeContext(sc);
  IMG_Geom_DestroyStroker(s);
  return r;
}

IMG_Path* MakePath(geomtest::Job& job, IMG_GraphicsContext* gc, const Pts& pts, bool close) {
  IMG_Path* p = IMG_Path_Create(job.context(), gc);
  if (pts.size() == 1) {  // a path keeps a lone move pending, so write it directly
    IMG_PathData_MoveTo(p->data, &pts[0], 1);
    IMG_PathData_EndOpen(p->data);
    return p;
  }
  IMG_Path_MovePoint(p, &pts[0], 1, 1);
  if (pts.size() > 1) IMG_Path_AddLine(p, &pts[1], static_cast<int>(pts.size()) - 1, 1);
  // An open path that has left the IMG_PATH_OPEN state gets its end record written straight to the
  // data.
  if (close) IMG_Path_Close(p);
  else if (p->state == IMG_PATH_OPEN) IMG_Path_EndOpen(p);
  else IMG_PathData_EndOpen(p->data);
  return p;
}

// ---- brute-force pen -------------------------------------------------------

struct Pen {
  std::vector<Pts> polys;  // convex
  std::vector<std::pair<IMG_Point, double>> discs;

  // Signed distance (negative inside) to the union of the pieces.
  double Distance(double x, double y) const {
    double best = 1e300;
    for (const auto& p : polys) {
      double area = 0;
      for (size_t i = 0; i < p.size(); ++i) {
        const auto& a = p[i];
        const auto& b = p[(i + 1) % p.size()];
        // Twice the signed area; its sign gives the direction of the corners, which decides the
        // side on which the inside lies.
        area += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
      }
      // A join between two segments in line has no area and so no inside, and it must not take
      // part in the minimum.
      if (std::fabs(area) < 1e-9) continue;
      // For each edge -d is negative inside, and the largest value over the edges is the distance
      // for a convex polygon. Past a corner it falls short of the true distance, 4 instead of 5
      // for offsets of 3 and 4, which only makes the check milder there.
      double sd = -1e300;
      for (size_t i = 0; i < p.size(); ++i) {
        const auto& a = p[i];
        const auto& b = p[(i + 1) % p.size()];
        const double ex = b.x - a.x, ey = b.y - a.y, l = std::hypot(ex, ey);
        if (l == 0) continue;
        double d = ((x - a.x) * ey - (y - a.y) * ex) / l;  // outward for clockwise area < 0
        if (area > 0) d = -d;
        sd = std::max(sd, -d);
      }
      // The minimum unites the pieces. A point on the seam of two pieces gets 0 although it lies
      // inside the union, so it falls in the tolerated band and is not asked for.
      best = std::min(best, sd);
    }
    for (const auto& d : discs) best = std::min(best, std::hypot(x - d.first.x, y - d.first.y) - d.second);
    return best;
  }
};

// Scales to length 1. The vector must not be zero, so neighbouring points of a path given to
// IdealPen have to differ.
IMG_Point Unit(IMG_Point d) {
  const double l = std::hypot(d.x, d.y);
  return {static_cast<float>(d.x / l), static_cast<float>(d.y / l)};
}

// The ideal stroke of an open or closed polyline with width w.
Pen IdealPen(const Pts& pts, bool closed, float w, int join, int cap, float miterLimit) {
  Pen pen;
  const float h = w / 2;
  const size_t n = pts.size();
  // A closed path has one more segment, from the last point back to the first.
  const size_t segs = closed ? n : n - 1;
  for (size_t i = 0; i < segs; ++i) {
    const IMG_Point a = pts[i], b = pts[(i + 1) % n];
    const IMG_Point u = Unit({b.x - a.x, b.y - a.y});
    // Normal of the segment, scaled to half the width; adding and subtracting it gives the four
    // corners.
    const IMG_Point N{-u.y * h, u.x * h};
    pen.polys.push_back({{a.x + N.x, a.y + N.y}, {b.x + N.x, b.y + N.y}, {b.x - N.x, b.y - N.y},
                         {a.x - N.x, a.y - N.y}});
  }
  // Adds the wedge on the outer side of the corner p1. The inner side needs nothing, as the two
  // segments overlap there.
  auto addJoin = [&](IMG_Point p0, IMG_Point p1, IMG_Point p2) {
    const IMG_Point u1 = Unit({p1.x - p0.x, p1.y - p0.y}), u2 = Unit({p2.x - p1.x, p2.y - p1.y});
    const double cross = u1.x * u2.y - u1.y * u2.x;
    // For (10, 50), (50, 50), (50, 90) the cross product is 1, so s is -1. With h = 5 the outer
    // points are then (50, 45) and (55, 50).
    const double s = cross > 0 ? -1 : 1;  // outer side
    const IMG_Point o1{static_cast<float>(p1.x + s * -u1.y * h), static_cast<float>(p1.y + s * u1.x * h)};
    const IMG_Point o2{static_cast<float>(p1.x + s * -u2.y * h), static_cast<float>(p1.y + s * u2.x * h)};
    // A round join whose outer points lie closer than 5 is cut as a bevel.
    if (join == 1 && std::hypot(o1.x - o2.x, o1.y - o2.y) >= 5.0) {
      pen.discs.push_back({p1, h});
      return;
    }
    const double cosT = u1.x * u2.x + u1.y * u2.y;
    // The square root is the cosine of half the turn. A right angle with h = 5 gives 5 / 0.7071 =
    // 7.07, so the full miter is 14.14: limit 10 allows 100 and keeps the tip, limit 1 allows 10
    // and gives a bevel.
    const double miterLen = h / std::sqrt((1 + cosT) / 2);  // |P1 - T|
    if (join == 0 && miterLimit * w >= 2 * miterLen) {
      const IMG_Point bis = Unit({o1.x + o2.x - 2 * p1.x, o1.y + o2.y - 2 * p1.y});
      const IMG_Point t{static_cast<float>(p1.x + bis.x * miterLen), static_cast<float>(p1.y + bis.y * miterLen)};
      pen.polys.push_back({p1, o1, t, o2});
    } else {
      pen.polys.push_back({p1, o1, o2});
    }
  };
  // Inner points only; the first and last point get joins when the path is closed and caps when it
  // is open.
  for (size_t i = 1; i + 1 < n; ++i) addJoin(pts[i - 1], pts[i], pts[i + 1]);
  if (closed) {
    addJoin(pts[n - 1], pts[0], pts[1]);
    addJoin(pts[n - 2], pts[n - 1], pts[0]);
    return pen;
  }
  // f is the neighbour of the end point e, so the direction from f to e points out of the line.
  // Cap 1 adds a disc, cap 2 a box half a width long, and cap 0 nothing.
  auto addCap = [&](IMG_Point f, IMG_Point e) {
    if (cap == 1) pen.discs.push_back({e, h});
    if (cap == 2) {
      const IMG_Point u = Unit({e.x - f.x, e.y - f.y});
      const IMG_Point N{-u.y * h, u.x * h};
      const IMG_Point x{e.x + u.x * h, e.y + u.y * h};
      pen.polys.push_back({{e.x + N.x, e.y + N.y}, {x.x + N.x, x.y + N.y}, {x.x - N.x, x.y - N.y},
                           {e.x - N.x, e.y - N.y}});
    }
  };
  addCap(pts[n - 2], pts[n - 1]);
  addCap(pts[1], pts[0]);
  return pen;
}

// Every pixel whose centre lies well inside the pen is painted, every one
// well outside is not; only the band of boundary pixels may go either way.
// `toPen` maps a device pixel centre to the pen's space.
template <typename Map>
int Mismatches(const geomtest::Page& page, const Pen& pen, double margin, Map toPen) {
  int bad = 0;
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) {
      const IMG_Point q = toPen(x + 0.5, y + 0.5);
      const double d = pen.Distance(q.x, q.y);
      // Centres whose distance is within the margin are not judged, which also hides the slight
      // shortfalls of Pen::Distance.
      if ((d < -margin && !page.At(x, y)) || (d > margin && page.At(x, y))) ++bad;
    }
  return bad;
}

const Pts kZigzag = {{20.3f, 20.2f}, {90.4f, 30.1f}, {35.2f, 75.3f}, {110.1f, 110.4f}, {60.2f, 120.3f}};
const Pts kSquare = {{30.3f, 30.2f}, {100.1f, 30.2f}, {100.1f, 100.4f}, {30.3f, 100.4f}};

// One combination of stroke settings; the same fields are given to the stroker and to IdealPen.
struct PenCase {
  int join, cap;
  float miterLimit;
  bool closed;
  int ropKind, ropValue;  // a copy gives the device kind, others the outline kind
};

std::string Name(const PenCase& c) {
  // The limit is cut to an integer, so 1.5 appears as limit1 in a failure message.
  return "join" + std::to_string(c.join) + "_cap" + std::to_string(c.cap) + "_limit" +
         std::to_string(static_cast<int>(c.miterLimit)) + (c.closed ? "_closed" : "_open") +
         "_rop" + std::to_string(c.ropValue);
}

TEST(Stroke, MatchesABruteForcePen) {
  const PenCase cases[] = {
      {0, 0, 10, false, 0, 13}, {0, 1, 1.5f, false, 0, 13}, {1, 1, 10, false, 0, 13},
      {2, 2, 10, false, 0, 13}, {1, 2, 10, true, 0, 13},    {0, 0, 10, true, 0, 13},
      {0, 2, 10, false, 0, 7},  {1, 1, 10, false, 0, 7},    {2, 0, 10, true, 1, 0x66},
  };
  for (const auto& c : cases) {
    // Width 9 leaves room for round joins as discs, while width 4 puts them all under the bevel
    // cut.
    for (float w : {9.0f, 4.0f}) {
      geomtest::Job job;
      geomtest::Page page(140, 140);
      IMG_GraphicsContext gc = geomtest::DefaultGC();
      gc.lineWidth = w;
      gc.lineJoin = c.join;
      gc.lineCap = c.cap;
      gc.miterLimit = c.miterLimit;
      gc.ropKind = c.ropKind;
      gc.ropValue = c.ropValue;
      const Pts& pts = c.closed ? kSquare : kZigzag;
      IMG_Path* path = MakePath(job, &gc, pts, c.closed);
      ASSERT_EQ(Stroke(job, page, &gc, path), 0) << Name(c);
      const Pen pen = IdealPen(pts, c.closed, w, c.join, c.cap, c.miterLimit);
      // The margin of 0.75 is a little more than half a pixel diagonal, 0.707, so a pixel that the
      // outline passes through may go either way.
      EXPECT_EQ(Mismatches(page, pen, 0.75, [](double x, double y) {
                  return IMG_Point{static_cast<float>(x), static_cast<float>(y)};
                }),
                0)
          << Name(c) << " width " << w;
      IMG_Path_Destroy(path);
    }
  }
}

// A matrix that scales unequally: pieces are built in user space and the
// page shows the image of the user-space pen.
TEST(Stroke, TransformedKindPaintsTheImageOfTheUserPen) {
  const PenCase cases[] = {{1, 1, 10, false, 0, 13}, {2, 2, 10, false, 0, 13},
                           {0, 0, 50, true, 0, 13},  {1, 2, 10, false, 0, 7}};
  for (const auto& c : cases) {
    geomtest::Job job;
    geomtest::Page page(140, 140);
    IMG_GraphicsContext gc = geomtest::DefaultGC();
    // Maps x to 2x + 3 and y to y + 5, so a stroke of width 6 is 12 pixels wide across a vertical
    // line and 6 across a horizontal one.
    gc.ctm = IMG_Matrix{2.0f, 0.0f, 0.0f, 1.0f, 3.0f, 5.0f};
    gc.lineWidth = 6.0f;
    gc.lineJoin = c.join;
    gc.lineCap = c.cap;
    gc.miterLimit = c.miterLimit;
    gc.ropValue = c.ropValue;
    const Pts user = c.closed ? Pts{{10.3f, 20.2f}, {60.1f, 20.2f}, {60.1f, 110.4f}, {10.3f, 110.4f}}
                              : Pts{{10.3f, 10.2f}, {45.4f, 30.1f}, {20.2f, 75.3f}, {60.1f, 120.4f}};
    IMG_Path* path = MakePath(job, &gc, user, c.closed);
    ASSERT_EQ(Stroke(job, page, &gc, path), 0) << Name(c);
    const Pen pen = IdealPen(user, c.closed, 6.0f, c.join, c.cap, c.miterLimit);
    // The matrix shrinks no distance, so a device margin holds in user space.
    EXPECT_EQ(Mismatches(page, pen, 0.75, [](double x, double y) {
                return IMG_Point{static_cast<float>((x - 3.0) / 2.0), static_cast<float>(y - 5.0)};
              }),
              0)
        << Name(c);
    IMG_Path_Destroy(path);
  }
}

TEST(Stroke, MiterPointsOfARightAngle) {
  const IMG_Point p0{10, 50}, p1{50, 50}, p2{50, 90};
  IMG_Point o1, o2, t;
  ASSERT_EQ(IMG_Geom_MiterPoints(&p0, &p1, &p2, 10.0f, &o1, &o2, &t), 0);
  EXPECT_FLOAT_EQ(o1.x, 50);
  EXPECT_FLOAT_EQ(o1.y, 45);
  EXPECT_FLOAT_EQ(o2.x, 55);
  EXPECT_FLOAT_EQ(o2.y, 50);
  EXPECT_FLOAT_EQ(t.x, 55);
  EXPECT_FLOAT_EQ(t.y, 45);
  const IMG_Point q{90, 50};
  // With all three points in line the edges do not meet in one point, so no miter tip can be
  // given.
  EXPECT_NE(IMG_Geom_MiterPoints(&p0, &p1, &q, 10.0f, &o1, &o2, &t), 0);  // collinear
  // With a miter limit of 1 the corner is cut to a bevel.
  for (float limit : {10.0f, 1.0f}) {
    geomtest::Job job;
    geomtest::Page page(100, 100);
    IMG_GraphicsContext gc = geomtest::DefaultGC();
    gc.lineWidth = 10;
    gc.miterLimit = limit;
    IMG_Path* path = MakePath(job, &gc, {p0, p1, p2}, false);
    ASSERT_EQ(Stroke(job, page, &gc, path), 0);
    // The centre (54.5, 45.5) lies inside the miter tip at (55, 45) but beyond the bevel from (50,
    // 45) to (55, 50), so this one pixel tells the two apart.
    EXPECT_EQ(page.At(54, 45), limit > 5) << limit;
    IMG_Path_Destroy(path);
  }
}

TEST(Stroke, ThinWidthsUseLinesAndSkipPieces) {
  // Width 1 gives lines for both operations. At 1.8 the segments are cut as wide pieces, yet joins
  // and caps are still left out.
  struct { float width; int rop; bool lines; } cases[] = {
      {1.0f, 13, true}, {1.0f, 7, true}, {1.8f, 13, false}};
  for (const auto& c : cases) {
    geomtest::Job job;
    geomtest::Page page(100, 100);
    IMG_GraphicsContext gc = geomtest::DefaultGC();
    gc.lineWidth = c.width;
    gc.ropValue = c.rop;
    gc.lineCap = 1;
    gc.lineJoin = 1;
    const Pts pts = {{10, 10}, {60, 20}, {30, 70}};
    IMG_Path* path = MakePath(job, &gc, pts, false);
    ASSERT_EQ(Stroke(job, page, &gc, path), 0);
    if (c.lines) {
      EXPECT_EQ(page.lines.size(), 2u);
      EXPECT_TRUE(page.trapezoids.empty() && page.boxes.empty());
    } else {
      EXPECT_TRUE(page.lines.empty());
      // Two wide segments only: no round join or caps, which would fill circles.
      EXPECT_LE(page.trapezoids.size() + page.spans.size(), 6u);
    }
    IMG_Path_Destroy(path);
  }
}

TEST(Stroke, SinglePointSubpathGetsCapsFacingRight) {
  for (int cap : {0, 1, 2}) {
    geomtest::Job job;
    geomtest::Page page(100, 100);
    IMG_GraphicsContext gc = geomtest::DefaultGC();
    gc.lineWidth = 10;
    gc.lineCap = cap;
    IMG_Path* path = MakePath(job, &gc, {{50, 50}}, false);
    ASSERT_EQ(Stroke(job, page, &gc, path), 0);
    // A lone point has no direction, so caps are placed as if the line ran along x. Cap 1 shows a
    // circle of radius 5: centre 46.5 is inside, 44.5 is not. Cap 2 paints only the box from x =
    // 50 to 55 and y = 45 to 55, which leaves columns 49 and 55 empty.
    switch (cap) {
      case 0: EXPECT_EQ(page.Count(), 0); break;
      case 1: EXPECT_TRUE(page.At(46, 50) && page.At(53, 50) && !page.At(44, 50)); break;
      default:
        EXPECT_TRUE(page.At(50, 46) && page.At(54, 53));
        EXPECT_FALSE(page.At(49, 50) || page.At(55, 50));
    }
    IMG_Path_Destroy(path);
  }
}

// Columns painted on the line's row, as runs [start, end).
std::vector<std::pair<int, int>> Runs(const geomtest::Page& page, int row) {
  std::vector<std::pair<int, int>> runs;
  for (int x = 0; x < page.width; ++x) {
    if (!page.At(x, row)) continue;
    // A painted column that touches the last run extends it, so runs are separated by at least one
    // empty column.
    if (!runs.empty() && runs.back().second == x) runs.back().second = x + 1;
    else runs.push_back({x, x + 1});
  }
  return runs;
}

// Expected dashes of a horizontal line from x0 to x1 with the pattern and
// offset (all in device units), as runs of columns.
std::vector<std::pair<int, int>> ExpectedRuns(float x0, float x1, std::vector<float> pat,
                                              float offset) {
  std::vector<std::pair<int, int>> runs;
  double period = 0;
  for (float v : pat) period += v;
  // fmod keeps the sign of the offset: with period 30, 65 gives 5, and -25 stays -25 until the
  // next line turns it into 5.
  double wrapped = std::fmod(offset, period);
  if (wrapped < 0) wrapped += period;  // a negative offset wraps like a positive one
  // The pattern starts before the line by the wrapped offset, and the part ahead of x0 is clipped
  // below.
  double pos = x0 - wrapped;
  for (size_t i = 0; pos < x1; i = (i + 1) % pat.size()) {
    const double a = std::max<double>(pos, x0), b = std::min<double>(pos + pat[i], x1);
    // Even entries are dashes, which holds on each pass only when the pattern has an even length;
    // odd patterns have to be passed in doubled.
    if (i % 2 == 0 && b > a)
      runs.push_back({static_cast<int>(std::floor(a + 0.5)), static_cast<int>(std::floor(b + 0.5))});
    pos += pat[i];
  }
  return runs;
}

// dashes is what the context gets, devicePattern what should appear in pixels after scaling,
// doubling and cap corrections.
struct DashCase {
  const char* name;
  int lineType, cap;
  std::vector<float> dashes;
  float offset;
  std::vector<float> devicePattern;  // what the line should show
};

TEST(Stroke, DashesFollowThePatternWithOffsetWrapAround) {
  // The offsets 5, 65 and -25 all stand for the same phase. An odd pattern swaps dashes and gaps
  // on its second pass, so it is listed twice. Width-based entries grow by 3 and by the width: 2
  // becomes 24 and 1 becomes 12; round caps then shorten the dash to 20 and lengthen the gap to
  // 16.
  const DashCase cases[] = {
      {"user", 6, 0, {20, 10}, 0, {20, 10}},
      {"offset", 6, 0, {20, 10}, 5, {20, 10}},
      {"offset_wraps", 6, 0, {20, 10}, 65, {20, 10}},
      {"negative_offset_wraps", 6, 0, {20, 10}, -25, {20, 10}},
      {"three", 6, 0, {15, 5, 10}, 7, {15, 5, 10, 15, 5, 10}},
      {"width_based", 2, 0, {2, 1}, 0, {24, 12}},             // x3, times width 4
      {"width_based_round", 2, 1, {2, 1}, 0, {20, 16}},       // one width shorter/longer
  };
  for (const auto& c : cases) {
    geomtest::Job job;
    geomtest::Page page(220, 40);
    IMG_GraphicsContext gc = geomtest::DefaultGC();
    gc.lineWidth = 4;
    gc.lineType = c.lineType;
    gc.lineCap = c.cap;
    // The context gets a bare pointer to this copy, so the copy has to live until the stroke is
    // done.
    std::vector<float> dashes = c.dashes;
    gc.dashes = dashes.data();
    gc.dashCount = static_cast<uint16_t>(dashes.size());
    gc.dashOffset = c.offset;
    // The extra point at x = 100 checks that the pattern runs on across a vertex: with offset 5
    // one dash goes from 95 to 115.
    IMG_Path* path = MakePath(job, &gc, {{10, 20}, {100, 20}, {210, 20}}, false);
    ASSERT_EQ(Stroke(job, page, &gc, path), 0) << c.name;
    auto got = Runs(page, 20);
    auto want = ExpectedRuns(10, 210, c.devicePattern, c.offset);
    if (c.cap == 1) {  // round ends reach half a width further on each side
      for (auto& r : want) r = {r.first - 2, r.second + 2};
    }
    ASSERT_EQ(got.size(), want.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].first, want[i].first, 1) << c.name << " run " << i;
      EXPECT_NEAR(got[i].second, want[i].second, 1) << c.name << " run " << i;
    }
    IMG_Path_Destroy(path);
  }
}

TEST(Stroke, UnusableDashPatternsDrawSolid) {
  // A zero sum, a negative entry, non-finite entries and an empty list. None gives a period to
  // walk with, so each must come out as one unbroken run.
  const std::vector<float> patterns[] = {{0, 0}, {10, -5}, {NAN, 4}, {INFINITY, 2}, {}};
  for (const auto& p : patterns) {
    geomtest::Job job;
    geomtest::Page page(220, 40);
    IMG_GraphicsContext gc = geomtest::DefaultGC();
    gc.lineWidth = 4;
    gc.lineType = 6;
    std::vector<float> dashes = p;
    gc.dashes = dashes.empty() ? nullptr : dashes.data();
    gc.dashCount = static_cast<uint16_t>(dashes.size());
    // The offset is unusable as well and must not spoil the solid line.
    gc.dashOffset = NAN;
    IMG_Path* path = MakePath(job, &gc, {{10, 20}, {210, 20}}, false);
    ASSERT_EQ(Stroke(job, page, &gc, path), 0);
    const auto runs = Runs(page, 20);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].first, 10);
    EXPECT_EQ(runs[0].second, 210);
    IMG_Path_Destroy(path);
  }
}

// Usable patterns at the ends of the float range: the walk still ends, and
// a dash longer than the line covers it.
TEST(Stroke, ExtremeDashValuesEnd) {
  // Adding 1e-20 to a position near 10 does not change it, so a walk that simply adds up such
  // dashes would never end. Only the first pattern has a predictable picture, a single dash longer
  // than the line.
  struct Case { std::vector<float> dashes; float offset; bool whole; } cases[] = {
      {{1e30f, 1.0f}, 0.0f, true},
      {{1e30f, 1.0f}, 3e38f, false},
      {{1e-20f, 1e-20f}, 1e30f, false},
      {{1e-30f, 3e38f}, -5.0f, false},
  };
  for (const auto& c : cases) {
    geomtest::Job job;
    geomtest::Page page(220, 40);
    IMG_GraphicsContext gc = geomtest::DefaultGC();
    gc.lineWidth = 4;
    gc.lineType = 6;
    std::vector<float> dashes = c.dashes;
    gc.dashes = dashes.data();
    gc.dashCount = static_cast<uint16_t>(dashes.size());
    gc.dashOffset = c.offset;
    IMG_Path* path = MakePath(job, &gc, {{10, 20}, {100, 20}, {210, 20}}, false);
    ASSERT_EQ(Stroke(job, page, &gc, path), 0) << c.dashes[0] << " offset " << c.offset;
    for (int y = 0; y < page.height; ++y) {
      for (int x = 0; x < page.width; ++x) {
        if (page.At(x, y)) {
          // The line covers x from 10 to 210 and y from 18 to 22. With a little slack on each
          // side, this catches pieces flung away by rounding or overflow.
          ASSERT_TRUE(x >= 7 && x <= 213 && y >= 17 && y <= 23) << x << "," << y;
        }
      }
    }
    if (c.whole) {
      const auto runs = Runs(page, 20);
      ASSERT_EQ(runs.size(), 1u);
      EXPECT_EQ(runs[0].first, 10);
      EXPECT_EQ(runs[0].second, 210);
    }
    IMG_Path_Destroy(path);
  }
}

TEST(Stroke, FailuresStopTheWalk) {
  geomtest::Job job;
  geomtest::Page page(100, 100);
  IMG_GraphicsContext gc = geomtest::DefaultGC();
  gc.lineWidth = 6;
  IMG_Path* path = MakePath(job, &gc, {{10, 10}, {60, 20}, {30, 70}}, false);
  page.failAfter = 1;
  // The page's own code may be passed on, so only nonzero is asked for; the unknown op below has
  // to give exactly -1.
  EXPECT_NE(Stroke(job, page, &gc, path), 0);
  // Lifts the page failure so that the next error can only come from the added record.
  page.failAfter = -1;
  IMG_PathData_StartRecord(path->data, nullptr, 9);
  EXPECT_EQ(Stroke(job, page, &gc, path), -1);
  IMG_Path_Destroy(path);
  EXPECT_EQ(IMG_Geom_CreateSolidStroker(job.context(), page.pmi(), &gc, nullptr, nullptr), nullptr);
  // Stays last because the job cannot serve further allocations afterwards; the path has already
  // been destroyed.
  job.Exhaust();
  EXPECT_EQ(IMG_Geom_CreateStrokeContext(job.context(), page.pmi(), nullptr, &gc), nullptr);
}

}  // namespace
