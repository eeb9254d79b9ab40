/*
 * Exercises the two stand-alone shapes, a polygon and a wide segment, together with the thin box
 * helper. Shapes are created from the job, filled through their own operation table onto a
 * recording page and destroyed again. The tests then check which kind of piece came out (box,
 * trapezoid, span or line) and, for slanted shapes, which pixels were painted.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Library/Decomposer/Imager/IMG_GeomPiece.h"
#include "Library/Decomposer/Imager/tests/GeomTestSupport.h"

namespace {

// Each test gets a new job, page and context. Within one test the page keeps collecting, which is
// why the cases are separated by Clear.
class PieceTest : public ::testing::Test {
 protected:
  int FillPolygon(std::initializer_list<IMG_Point> pts, bool widen = false) {
    IMG_PolygonObject* p =
        IMG_Geom_CreatePolygonObject(job.context(), static_cast<int>(pts.size()), pts.begin());
    p->widening = widen;
    // The call goes through the object's own table, so the same cast pattern serves both shapes.
    // The result is kept until the shape has been destroyed, so a failed fill releases it too.
    const int r = p->ops.fillDevice(reinterpret_cast<IMG_GeometricShape*>(p), page.pmi(), &gc);
    p->ops.destroy(reinterpret_cast<IMG_GeometricShape*>(p));
    return r;
  }
  int FillSegment(float w, IMG_Point a, IMG_Point b, bool widen = false) {
    IMG_WideSegmentObject* s = IMG_Geom_CreateWideSegmentObject(job.context(), w, &a, &b);
    s->widening = widen;
    const int r = s->ops.fillDevice(reinterpret_cast<IMG_GeometricShape*>(s), page.pmi(), &gc);
    s->ops.destroy(reinterpret_cast<IMG_GeometricShape*>(s));
    return r;
  }
  geomtest::Job job;
  geomtest::Page page{100, 100};
  IMG_GraphicsContext gc = geomtest::DefaultGC();
};

TEST_F(PieceTest, PolygonBands) {
  EXPECT_EQ(FillPolygon({{1, 5}, {9, 5}, {20, 5}}), 0);  // one y: nothing
  EXPECT_EQ(page.Count(), 0);
  EXPECT_EQ(FillPolygon({{10, 10}, {30, 10}, {20, 30}}), 0);  // flat top
  EXPECT_EQ(page.trapezoids.size(), 1u);
  page.Clear();
  // Corners at y = 10, 20 and 30 split the diamond into two bands.
  EXPECT_EQ(FillPolygon({{20, 10}, {30, 20}, {20, 30}, {10, 20}}), 0);  // diamond
  ASSERT_EQ(page.trapezoids.size(), 2u);
  // yBottom is inclusive, so the next band starts one row further; a gap or an overlap would show
  // here.
  EXPECT_EQ(page.trapezoids[0].yBottom + 1, page.trapezoids[1].yTop);
  // Every painted pixel centre lies in the diamond, and the centres well
  // inside are painted.
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      // The sum of the two offsets from (20, 20) is exactly 10 on the outline. The tenth left out
      // on both sides keeps rounding on the edge out of the test.
      const double d = std::fabs(x + 0.5 - 20) + std::fabs(y + 0.5 - 20);
      if (d < 9.9) {
        EXPECT_TRUE(page.At(x, y)) << x << "," << y;
      }
      if (d > 10.1) {
        EXPECT_FALSE(page.At(x, y)) << x << "," << y;
      }
    }
  // One point is accepted when the object is created; the refusal comes from the fill.
  EXPECT_EQ(FillPolygon({{1, 1}}), -1);
}

TEST_F(PieceTest, SingleRowBandIsASpanWithoutWidening) {
  // From 10.2 to 10.9 only the centre of row 10 is covered. The band becomes a span whose start
  // stays at 10.0 although widening is on, while the taller band below moves each side out by
  // 0.05.
  ASSERT_EQ(FillPolygon({{10, 10.2f}, {30, 10.2f}, {30, 10.9f}, {10, 10.9f}}, true), 0);
  EXPECT_TRUE(page.trapezoids.empty());
  ASSERT_EQ(page.spans.size(), 1u);
  EXPECT_EQ(page.spans[0].row, 10);
  EXPECT_EQ(page.spans[0].x0, 10.0f);
  page.Clear();
  ASSERT_EQ(FillPolygon({{10, 10}, {30, 10}, {30, 20}, {10, 20}}, true), 0);
  ASSERT_EQ(page.trapezoids.size(), 1u);
  EXPECT_FLOAT_EQ(page.trapezoids[0].xLeft, 9.95f);
  EXPECT_FLOAT_EQ(page.trapezoids[0].xRight, 30.05f);
}

TEST_F(PieceTest, AxisAlignedAndThinSegments) {
  ASSERT_EQ(FillSegment(4, {10, 10}, {10, 40}), 0);
  ASSERT_EQ(page.boxes.size(), 1u);
  // Half the width of 4 goes to each side of x = 10. The rows run from 10 to 39, since the end at
  // y = 40 is not included.
  EXPECT_EQ(page.boxes[0].rect.xLeft, 8.0f);
  EXPECT_EQ(page.boxes[0].rect.yTop, 10);
  EXPECT_EQ(page.boxes[0].rect.yBottom, 39);
  page.Clear();
  // Drawn from right to left; the box must still come out with its left side at 10.
  ASSERT_EQ(FillSegment(4, {40, 10}, {10, 10}), 0);
  ASSERT_EQ(page.boxes.size(), 1u);
  EXPECT_EQ(page.boxes[0].rect.xLeft, 10.0f);
  EXPECT_EQ(page.boxes[0].rect.yTop, 8);
  page.Clear();
  // At width 1 a slanted segment is passed on as a line instead of being cut into bands.
  ASSERT_EQ(FillSegment(1.0f, {10, 10}, {40, 30}), 0);
  EXPECT_EQ(page.lines.size(), 1u);
  EXPECT_TRUE(page.trapezoids.empty());
}

TEST_F(PieceTest, ThinBoxGoesToTheNearestRow) {
  // The second case lies between the centres of rows 5 and 6 and is still painted, in row 5. A
  // bottom above the top paints nothing and is no error.
  struct { float top, bottom; int row; bool painted; } cases[] = {
      {5.2f, 5.4f, 5, true}, {5.6f, 5.8f, 5, true}, {5.8f, 5.6f, 0, false}, {5.2f, 7.6f, 5, true}};
  for (const auto& c : cases) {
    page.Clear();
    ASSERT_EQ(IMG_Geom_FillThinBox(page.pmi(), 1, c.top, 9, c.bottom), 0);
    ASSERT_EQ(page.boxes.size(), c.painted ? 1u : 0u);
    if (c.painted) {
      EXPECT_EQ(page.boxes[0].rect.yTop, c.row);
    }
  }
  // Reads the box of the last table entry, which is still on the page because Clear runs at the
  // start of each round. The entry that reaches 7.6 therefore has to stay last.
  EXPECT_EQ(page.boxes[0].rect.yBottom, 7);
}

TEST_F(PieceTest, SlopedSegmentCoversItsRectangle) {
  const IMG_Point a{12.3f, 80.1f}, b{70.6f, 20.4f};
  const float w = 9.0f;
  ASSERT_EQ(FillSegment(w, a, b), 0);
  const double dx = b.x - a.x, dy = b.y - a.y, l = std::hypot(dx, dy);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      const double px = x + 0.5 - a.x, py = y + 0.5 - a.y;
      // Splits the offset from a into a part along the segment and a part across it. The ends are
      // flat, so a centre outside either range must stay unpainted.
      const double along = (px * dx + py * dy) / l, across = std::fabs(px * dy - py * dx) / l;
      const bool in = along > 0.05 && along < l - 0.05 && across < w / 2 - 0.05;
      const bool out = along < -0.05 || along > l + 0.05 || across > w / 2 + 0.05;
      if (in) {
        EXPECT_TRUE(page.At(x, y)) << x << "," << y;
      }
      if (out) {
        EXPECT_FALSE(page.At(x, y)) << x << "," << y;
      }
    }
}

TEST_F(PieceTest, PageManagerFailureIsPassedOn) {
  page.failAfter = 0;
  EXPECT_NE(FillSegment(9, {12, 80}, {70, 20}), 0);
  page.failAfter = 0;
  EXPECT_NE(FillPolygon({{20, 10}, {30, 20}, {20, 30}, {10, 20}}), 0);
}

}  // namespace
