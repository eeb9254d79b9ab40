/*
 * Checks the conversion of circles, arcs and elliptical arcs into cubic Bezier pieces against
 * values worked out from trigonometry. The first tests look at the pieces themselves: where they
 * start and end, how far the control points stand off, and how many an arc needs. The last test
 * sends the pieces through the flattener into path data and reads the points back, so it also
 * covers how the pieces join up in a path.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Library/Decomposer/Imager/IMG_GeomCurve.h"
#include "Library/Decomposer/Imager/IMG_PathData.h"
#include "Library/Decomposer/Imager/tests/GeomTestSupport.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

double Angle(const IMG_Point& p) {
  double a = std::atan2(p.y, p.x);
  return a < 0 ? a + 2 * kPi : a;
}

TEST(Curves, FullCircleOfRadiusTenPassesTheAxisPoints) {
  IMG_Bezier4 q[4];
  ASSERT_EQ(IMG_Geom_FullCircleBeziers(10.0, q, 1), 0);
  const IMG_Point starts[4] = {{10, 0}, {0, 10}, {-10, 0}, {0, -10}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(q[i].start.x, starts[i].x) << i;
    EXPECT_FLOAT_EQ(q[i].start.y, starts[i].y) << i;
    EXPECT_FLOAT_EQ(q[i].end.x, starts[(i + 1) % 4].x) << i;
    EXPECT_FLOAT_EQ(q[i].end.y, starts[(i + 1) % 4].y) << i;
    // For a quarter circle the control distance is 4/3 * (sqrt(2) - 1) = 0.5522847 times the
    // radius, hence 5.522847 for radius 10.
    EXPECT_NEAR(std::hypot(q[i].control1.x - q[i].start.x, q[i].control1.y - q[i].start.y),
                5.522847, 1e-5);
    EXPECT_NEAR(std::hypot(q[i].control2.x - q[i].end.x, q[i].control2.y - q[i].end.y), 5.522847,
                1e-5);
  }
}

TEST(Curves, QuarterAndMirrorArguments) {
  IMG_Bezier4 q;
  EXPECT_EQ(IMG_Geom_QuarterCircleBezier(1.0, &q, 4), -1);
  ASSERT_EQ(IMG_Geom_QuarterCircleBezier(2.0, &q, 0), 0);
  IMG_Bezier4 m;
  EXPECT_EQ(IMG_Geom_MirrorBezier(&q, &m, 30), -1);
  // m holds no value of its own before the refused call, so this equality means that the source
  // curve was copied to the output even though 30 was rejected.
  EXPECT_EQ(m.control1.y, q.control1.y);
  // Mirroring (2, 0) in a line at angle t gives 2 * (cos 2t, sin 2t), so 45 leads to (0, 2) and
  // 180 back to (2, 0). The compare is exact and leaves no room for rounding.
  struct { int angle; float x, y; } table[] = {{45, 0, 2}, {90, -2, 0}, {135, 0, -2}, {180, 2, 0}};
  for (const auto& t : table) {
    ASSERT_EQ(IMG_Geom_MirrorBezier(&q, &m, t.angle), 0);
    EXPECT_EQ(m.start.x, t.x) << t.angle;
    EXPECT_EQ(m.start.y, t.y) << t.angle;
  }
}

struct ArcCase {
  double a0, a1;
  int direction;
  std::vector<double> ends;  // the end angle of every piece
};

TEST(Curves, ArcPieceCounts) {
  const double h = kPi / 2;
  // Pieces are cut at the axes, so pi/4 to 5pi/4 ends at pi/2, pi and 5pi/4. Going from 0.1 to
  // 0.05 takes almost a whole turn and needs five pieces. Equal angles give none, while 0 to 2 pi
  // is a full circle. In the last case -pi/2 becomes 3pi/2 and 5 pi becomes pi.
  const ArcCase cases[] = {
      {0, h, 1, {h}},
      {kPi / 4, 5 * kPi / 4, 1, {h, kPi, 5 * kPi / 4}},
      {0, 2 * kPi, 1, {h, kPi, 3 * h, 2 * kPi}},
      {3 * h, h, 1, {2 * kPi, h}},            // wraps through 2 pi
      {h, 0.3, 0, {0.3}},                     // starts on an axis: no empty first piece
      {0.3, 3 * h + 0.2, 0, {0.0, 3 * h + 0.2}},  // wraps through 0
      {0.1, 0.05, 1, {h, kPi, 3 * h, 2 * kPi, 0.05}},
      {1.0, 1.0, 1, {}},
      {-h, 5 * kPi, 1, {2 * kPi, h, kPi}},    // angles beyond a turn come back into one
  };
  for (const auto& c : cases) {
    IMG_Bezier4 out[IMG_GEOM_MAX_ARC_PIECES];
    // Starts at -1 so that the case without pieces shows that 0 was really written.
    int count = -1;
    ASSERT_EQ(IMG_Geom_ArcToBeziers(3.0, c.a0, c.a1, out, IMG_GEOM_MAX_ARC_PIECES, &count,
                                    c.direction),
              0);
    ASSERT_EQ(count, static_cast<int>(c.ends.size())) << c.a0 << " " << c.a1;
    for (int i = 0; i < count; ++i) {
      EXPECT_NEAR(out[i].end.x, 3.0 * std::cos(c.ends[i]), 1e-5);
      EXPECT_NEAR(out[i].end.y, 3.0 * std::sin(c.ends[i]), 1e-5);
      if (i > 0) {
        // Neighbouring pieces must share their joint bit for bit, so this compare has no
        // tolerance.
        EXPECT_EQ(out[i].start.x, out[i - 1].end.x);
        EXPECT_EQ(out[i].start.y, out[i - 1].end.y);
      }
    }
  }
}

TEST(Curves, QuarterArcPieceHasTheCircleControlDistance) {
  IMG_Bezier4 b;
  ASSERT_EQ(IMG_Geom_ArcPieceBezier(4.0, 0.0, kPi / 2, &b, 1), 0);
  EXPECT_NEAR(b.control1.y, 0.5522847 * 4, 1e-5);
  EXPECT_NEAR(b.control1.x, 4.0, 1e-6);
  EXPECT_NEAR(b.control2.x, 0.5522847 * 4, 1e-5);
  // A single piece may not be empty, whereas the whole-arc call accepts equal angles and returns
  // zero pieces.
  EXPECT_EQ(IMG_Geom_ArcPieceBezier(4.0, 1.0, 1.0, &b, 1), -1);
}

TEST(Curves, CapacityAndNonFiniteAnglesAreChecked) {
  IMG_Bezier4 out[5];
  int count = 0;
  // The arc needs five pieces, one more than the capacity of 4 passed here.
  EXPECT_EQ(IMG_Geom_ArcToBeziers(1.0, 0.1, 0.05, out, 4, &count, 1), -1);
  EXPECT_EQ(IMG_Geom_ArcToBeziers(1.0, NAN, 1.0, out, 5, &count, 1), -1);
  EXPECT_EQ(IMG_Geom_EllipseArcToBeziers(2.0, 1.0, 0.0, INFINITY, out, 5, &count, 1), -1);
}

TEST(Curves, EllipseAnglesBecomeParametric) {
  double a0 = kPi / 4, a1 = kPi / 4 + kPi;
  IMG_Geom_EllipseArcAngles(2.0, 1.0, &a0, &a1);
  // The parameter t of a polar angle p satisfies tan t = (2 / 1) * tan p, so pi/4 becomes atan(2).
  // Half a turn more must stay half a turn more.
  EXPECT_NEAR(a0, std::atan(2.0), 1e-12);
  EXPECT_NEAR(a1, std::atan(2.0) + kPi, 1e-12);
  // An arc starting on an axis still has its end converted.
  a0 = 0.0;
  a1 = kPi / 4;
  IMG_Geom_EllipseArcAngles(2.0, 1.0, &a0, &a1);
  EXPECT_EQ(a0, 0.0);
  EXPECT_NEAR(a1, std::atan(2.0), 1e-12);
}

TEST(Curves, EllipticalArcIsStretchedFromTheSmallerRadius) {
  IMG_Bezier4 out[5];
  int count = 0;
  ASSERT_EQ(IMG_Geom_EllipseArcToBeziers(2.0, 1.0, 0.0, kPi / 4, out, 5, &count, 1), 0);
  ASSERT_EQ(count, 1);
  EXPECT_FLOAT_EQ(out[0].start.x, 2.0f);
  // The polar angle pi/4 ends on the ellipse along the diagonal.
  EXPECT_NEAR(out[0].end.x, out[0].end.y, 1e-5);
  // The end must satisfy the ellipse equation x*x/4 + y*y = 1.
  EXPECT_NEAR(out[0].end.x * out[0].end.x / 4 + out[0].end.y * out[0].end.y, 1.0, 1e-5);
}

// Every flattened point of circles and arcs lies within 1.0 of the radius.
TEST(Curves, FlattenedCirclesAndArcsStayNearTheRadius) {
  struct { double r, a0, a1; int direction; } cases[] = {
      {10, 0, 2 * kPi, 1}, {100, 0, 2 * kPi, 1}, {1000, 0, 2 * kPi, 1},
      {250, 0.3, 4.0, 1},  {250, 4.0, 0.3, 0},  {37, 5.5, 1.0, 1}};
  for (const auto& c : cases) {
    geomtest::Job job;
    IMG_PathData* pd = IMG_PathData_Create(job.context());
    IMG_Bezier4 out[5];
    int count = 0;
    ASSERT_EQ(IMG_Geom_ArcToBeziers(c.r, c.a0, c.a1, out, 5, &count, c.direction), 0);
    for (int i = 0; i < count; ++i)
      ASSERT_EQ(IMG_Geom_AddBezier(&out[i], 1.0f, pd, i == 0 ? 4 : 5), 0);
    IMG_PathData_Rewind(pd);
    const IMG_Point* p;
    int n = 0;
    std::vector<IMG_Point> pts;
    while (const IMG_PathRecord* rec = IMG_PathData_NextRecord(pd, &p))
      for (int i = 0; i < rec->count; ++i) pts.push_back(p[i]);
    for (size_t i = 0; i < pts.size(); ++i) {
      EXPECT_NEAR(std::hypot(pts[i].x, pts[i].y), c.r, 1.0);
      // Vertices lie on the curve even when the steps are far too coarse; the sag shows only
      // between them.
      if (i > 0) {  // chord midpoints too
        const double mx = (pts[i].x + pts[i - 1].x) / 2, my = (pts[i].y + pts[i - 1].y) / 2;
        EXPECT_NEAR(std::hypot(mx, my), c.r, 1.0);
      }
      ++n;
    }
    EXPECT_GT(n, 4);
    (void)Angle;
    IMG_PathData_Destroy(pd);
  }
}

}  // namespace
