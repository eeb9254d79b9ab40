// Matrices' orientation classes, the tag bracket, and the straight-edged
// shapes drawn into the recording page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Library/Decomposer/Imager/IMG_GeomFill.h"
#include "Library/Decomposer/Imager/IMG_GeomStroke.h"
#include "Library/Decomposer/Imager/IMG_Matrix.h"
#include "Library/Decomposer/Imager/IMG_Path.h"
#include "Library/Decomposer/Imager/IMG_PathData.h"
#include "Library/Decomposer/Imager/IMG_StraightShapes.h"
#include "Library/Decomposer/Imager/IMG_TagFilter2Bit.h"
#include "Library/Decomposer/Imager/tests/GeomTestSupport.h"
#include "rast/sys/IMG_Sys.h"

namespace {

using Calls = std::vector<std::string>;

// One orientation class per matrix: how the device corners of a user
// rectangle relate decides which edges are excluded and where bitmaps land.
struct OrientationCase {
  IMG_Matrix m;
  // Quarter turns count 9 each, 0 to 27, and a matrix with a negative determinant adds 100.
  int orientation;
  // Set when the smaller device x, or y, comes from the second user corner.
  bool swapX, swapY;
};
// A translation of 100 goes with each reversed axis, which keeps the tests' rectangles at positive
// device positions. For class 9 the point (10, 10) lands on (100 - 10, 10) = (90, 10) and (20, 30)
// on (70, 20).
const OrientationCase kOrientations[] = {
    {{1, 0, 0, 1, 0, 0}, 0, false, false},
    {{0, 1, -1, 0, 100, 0}, 9, true, false},
    {{-1, 0, 0, -1, 100, 100}, 18, true, true},
    {{0, -1, 1, 0, 0, 100}, 27, false, true},
    {{1, 0, 0, -1, 0, 100}, 100, false, true},
    {{0, 1, 1, 0, 0, 0}, 109, false, false},
    {{-1, 0, 0, 1, 100, 0}, 118, true, false},
    {{0, -1, -1, 0, 100, 100}, 127, true, true},
};

TEST(MatrixOrientation, EveryClassAndWhatItSwaps) {
  for (const auto& c : kOrientations) {
    SCOPED_TRACE(c.orientation);
    EXPECT_EQ(IMG_Matrix_GetOrientation(&c.m), c.orientation);
    // DeviceRect orders the corners whatever the class.
    const IMG_Point p1{10, 10}, p2{20, 30};
    IMG_Point o1, o2, t[2];
    ASSERT_EQ(IMG_Matrix_DeviceRect(&c.m, &p1, &p2, &o1, &o2), 0);
    EXPECT_LT(o1.x, o2.x);
    EXPECT_LT(o1.y, o2.y);
    IMG_Matrix_TransformPoints(&c.m, 1, &p1, &t[0]);
    IMG_Matrix_TransformPoints(&c.m, 1, &p2, &t[1]);
    EXPECT_EQ(o1.x, c.swapX ? t[1].x : t[0].x);
    EXPECT_EQ(o1.y, c.swapY ? t[1].y : t[0].y);
    // A bitmap placed at p1 has its top-left device corner at o1 for a
    // block as large as the rectangle.
    const auto w = static_cast<uint16_t>(o2.x - o1.x), h = static_cast<uint16_t>(o2.y - o1.y);
    const IMG_Point origin = c.swapX || c.swapY ? IMG_Point{c.swapX ? t[0].x : t[0].x,
                                                            c.swapY ? t[0].y : t[0].y}
                                                : t[0];
    IMG_Point b;
    ASSERT_EQ(IMG_Matrix_BitmapOrigin(&c.m, &p1, w, h, &b), 0);
    // On a reversed axis the bitmap extends back from p1, so its size is taken off. In class 9 p1
    // is at x = 90 and the block is 20 wide, which puts its left edge at 70.
    EXPECT_EQ(b.x, origin.x - (c.swapX ? w : 0));
    EXPECT_EQ(b.y, origin.y - (c.swapY ? h : 0));
  }
}

TEST(MatrixOrientation, DegenerateAndShearedMatrices) {
  const IMG_Matrix shear{1, 0.5f, 0, 1, 0, 0}, tinyOff{2, 1e-8f, -1e-8f, 3, 0, 0},
      zeroA{0, 0, 0, 5, 0, 0};
  EXPECT_EQ(IMG_Matrix_GetOrientation(&shear), -1);
  EXPECT_EQ(IMG_Matrix_GetOrientation(&tinyOff), 0);  // below 2^-23 counts as zero
  EXPECT_EQ(IMG_Matrix_GetOrientation(&zeroA), 0);
  // The corners start at 1 so that the zeros below prove DeviceRect cleared them when it refused
  // the shear.
  IMG_Point o1{1, 1}, o2{1, 1};
  const IMG_Point p{0, 0}, q{1, 1};
  EXPECT_EQ(IMG_Matrix_DeviceRect(&shear, &p, &q, &o1, &o2), -1);
  EXPECT_EQ(o1.x, 0.0f);
  EXPECT_EQ(o2.y, 0.0f);
  EXPECT_EQ(IMG_Matrix_BitmapOrigin(&shear, &p, 4, 4, &o1), -1);
  double inv[9];
  // The determinants are about 0.0001 and 0.000121, so the limit for inverting lies between these
  // two values.
  const IMG_Matrix small{0.01f, 0, 0, 0.01f, 0, 0}, ok{0.011f, 0, 0, 0.011f, 0, 0};
  EXPECT_EQ(IMG_Matrix_Invert(&small, inv), -1);
  EXPECT_EQ(IMG_Matrix_Invert(&ok, inv), 0);
}

TEST(MatrixOrientation, DeviceRectUnderMirroredX) {
  const IMG_Matrix m{-1, 0, 0, 1, 0, 0};
  const IMG_Point p1{0, 0}, p2{10, 5};
  IMG_Point o1, o2;
  ASSERT_EQ(IMG_Matrix_DeviceRect(&m, &p1, &p2, &o1, &o2), 0);
  EXPECT_EQ(o1.x, -10.0f);
  EXPECT_EQ(o1.y, 0.0f);
  EXPECT_EQ(o2.x, 0.0f);
  EXPECT_EQ(o2.y, 5.0f);
}

TEST(MatrixMultiply, FirstThenSecondAndSecondTranslationIgnored) {
  const IMG_Matrix rot{0, 1, -1, 0, 3, 4}, scale{2, 0, 0, 5, 70, 80};
  IMG_Matrix r;
  IMG_Matrix_Multiply(&rot, &scale, &r);
  // A point through r's linear part equals rot's then scale's linear parts.
  const IMG_Point p{7, 11};
  IMG_Point a, b;
  IMG_Matrix_TransformVectors(&rot, 1, &p, &a);
  IMG_Matrix_TransformVectors(&scale, 1, &a, &a);
  IMG_Matrix_TransformVectors(&r, 1, &p, &b);
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(r.e, 6.0f);   // (3, 4) through the scale, without (70, 80)
  EXPECT_EQ(r.f, 20.0f);
  // Writing the result over the first factor must give the same product, so no element may be
  // overwritten while it is still needed.
  IMG_Matrix inPlace = rot;
  IMG_Matrix_Multiply(&inPlace, &scale, &inPlace);
  EXPECT_EQ(inPlace.e, r.e);
  EXPECT_EQ(inPlace.c, r.c);
}

// ---- tag bracket -------------------------------------------------------------

struct Bracket : ::testing::Test {
  // The descriptor's first number is the kind that StartObject shows, 1 or 3 here. Members are
  // built in the order they are declared, so job and page exist before tf uses them, and the
  // destructor body releases tf while both are still alive.
  geomtest::Job job;
  geomtest::Page page{64, 64};
  IMG_TagFilter2Bit* tf = IMG_TagFilter2Bit_Create(job.context(), page.pmi());
  IMG_ObjectDescriptor graphics{1, 0, nullptr, 0}, image{3, 0, nullptr, 0};
  ~Bracket() override { tf->destroy(tf); }
};

TEST_F(Bracket, NestedBracketsMakeOneObjectTaggedByTheOutermostKind) {
  IMG_TagFilter_SetFixedTag(tf, 2);
  IMG_TagFilter_SetPaintTag(tf, 4);
  // Begins and ends are counted: the inner pair returns 0 without reaching the page, so only the
  // outer kind 1 is sent, and the fixed and paint tags do not alter it.
  EXPECT_EQ(IMG_TagFilter_BeginObject(tf, page.pmi(), &graphics), 0);
  EXPECT_EQ(IMG_TagFilter_BeginObject(tf, page.pmi(), &image), 0);
  EXPECT_EQ(IMG_TagFilter_EndObject(tf, page.pmi()), 0);
  EXPECT_EQ(IMG_TagFilter_EndObject(tf, page.pmi()), 0);
  EXPECT_EQ(page.calls, (Calls{"StartObject 1", "EndObject"}));
  // More ends than begins are refused until the next reset.
  EXPECT_EQ(IMG_TagFilter_EndObject(tf, page.pmi()), 0);
  EXPECT_EQ(IMG_TagFilter_EndObject(tf, page.pmi()), -1);
  IMG_TagFilter_Reset(tf);
  EXPECT_EQ(IMG_TagFilter_BeginObject(tf, page.pmi(), &image), 0);
  EXPECT_EQ(page.calls.back(), "StartObject 3");
}

TEST_F(Bracket, ClipModeOpensNothingAndOutOfRangeKindsAreRefused) {
  IMG_TagFilter_EnterClipMode(tf);
  EXPECT_EQ(IMG_TagFilter_BeginObject(tf, page.pmi(), &graphics), 0);
  EXPECT_EQ(IMG_TagFilter_EndObject(tf, page.pmi()), 0);
  EXPECT_TRUE(page.calls.empty());
  IMG_TagFilter_Reset(tf);
  const IMG_ObjectDescriptor set{8, 0, nullptr, 0};
  EXPECT_EQ(IMG_TagFilter_BeginObject(tf, page.pmi(), &set), -1);
  EXPECT_EQ(IMG_TagFilter_BeginObject(nullptr, page.pmi(), &graphics), -1);
  EXPECT_EQ(IMG_TagFilter2Bit_Create(job.context(), nullptr), nullptr);
  EXPECT_EQ(IMG_TagFilter2Bit_Create(nullptr, page.pmi()), nullptr);
}

// ---- shapes ------------------------------------------------------------------

struct Shapes : ::testing::Test {
  geomtest::Job job;
  geomtest::Page page{128, 128};
  IMG_GraphicsContext gc = geomtest::DefaultGC();
  IMG_TagFilter2Bit* tf = IMG_TagFilter2Bit_Create(job.context(), page.pmi());
  ~Shapes() override { tf->destroy(tf); }

  // The array comes from the job's allocator and is handed to the shape without being freed here;
  // 8 is the size of a point of two floats.
  IMG_Point* Points(std::vector<IMG_Point> pts) {
    auto* p = static_cast<IMG_Point*>(IMG_Sys_Alloc(job.context()->services, pts.size() * 8));
    std::copy(pts.begin(), pts.end(), p);
    return p;
  }
  // Runs the shape once and destroys it whatever the result, so s must not be used afterwards. The
  // reset clears a count left over from an earlier, failed drawing.
  int Fill(IMG_GeometricShape* s) {
    IMG_TagFilter_Reset(tf);
    const int r = s->ops.fill(s, page.pmi(), tf, &gc);
    s->ops.destroy(s);
    return r;
  }
  int Stroke(IMG_GeometricShape* s) {
    IMG_TagFilter_Reset(tf);
    const int r = s->ops.stroke(s, page.pmi(), tf, &gc);
    s->ops.destroy(s);
    return r;
  }
  IMG_GeometricShape* Rect(IMG_Point a, IMG_Point b, int exact) {
    return IMG_RectangleShape_Create(job.context(), &a, &b, exact);
  }
  // The bits the geometry paints for a path through the points.
  std::vector<uint8_t> PathBits(const std::vector<IMG_Point>& pts, bool close, bool fill) {
    geomtest::Page ref(page.width, page.height);
    IMG_TagFilter2Bit* rf = IMG_TagFilter2Bit_Create(job.context(), ref.pmi());
    IMG_Path* path = IMG_Path_Create(job.context(), &gc);
    IMG_Path_MovePoint(path, pts.data(), 1, 1);
    IMG_Path_AddLine(path, pts.data() + 1, static_cast<int>(pts.size()) - 1, 1);
    if (close) IMG_Path_Close(path);
    const int r = fill ? IMG_Path_Fill_NOTRANSFORM(path, job.context(), ref.pmi(), rf, &gc)
                       : IMG_Path_Stroke(path, job.context(), ref.pmi(), rf, &gc);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(ref.calls.front(), "StartObject 1");
    EXPECT_EQ(ref.calls.back(), "EndObject");
    IMG_Path_Destroy(path);
    rf->destroy(rf);
    return ref.bits;
  }
};

TEST_F(Shapes, RectangleBoxesExactTrimmedAndCentred) {
  // Not exact trims one unit from the far edges, giving rows 10 to 18 and x to 19; exact keeps
  // rows 10 to 19 and x to 20.
  ASSERT_EQ(Fill(Rect({10, 10}, {20, 20}, 0)), 0);
  ASSERT_EQ(Fill(Rect({10, 10}, {20, 20}, 1)), 0);
  // With this mode set, a rectangle thinner than a pixel comes out a whole one wide: 10.2 to 10.4
  // becomes 10 to 11, and 60.1 to 60.3 becomes row 60. One of the last two FillBox numbers drops
  // to 0 for the thin direction, the first for x and the second for y.
  gc.graphicModeFill = 1;
  ASSERT_EQ(Fill(Rect({10.2f, 30}, {10.4f, 40}, 1)), 0);
  ASSERT_EQ(Fill(Rect({50, 60.1f}, {60, 60.3f}, 1)), 0);
  EXPECT_EQ(page.calls, (Calls{"StartObject 1", "FillBox 10 18 10.00 19.00 1 1", "EndObject",
                               "StartObject 1", "FillBox 10 19 10.00 20.00 1 1", "EndObject",
                               "StartObject 1", "FillBox 30 39 10.00 11.00 0 1", "EndObject",
                               "StartObject 1", "FillBox 60 60 50.00 60.00 1 0",
                               "EndObject"}));
}

TEST_F(Shapes, NonExactRectangleExcludesTheUserFarEdgesUnderEveryOrientation) {
  for (const auto& c : kOrientations) {
    SCOPED_TRACE(c.orientation);
    page.Clear();
    gc.ctm = c.m;
    ASSERT_EQ(Fill(Rect({10, 10}, {20, 30}, 0)), 0);
    // The 10 by 20 rectangle loses one unit in each user direction, so 9 * 19 = 171 pixels remain
    // under each matrix.
    EXPECT_EQ(page.Count(), 9 * 19);
    // Takes a user position to its device pixel. The halves keep it away from pixel edges, so
    // cutting to int picks the right pixel on reversed axes too: 100 - 10.5 = 89.5 gives 89.
    auto at = [&](float x, float y) {
      IMG_Point p{x, y};
      IMG_Matrix_TransformPoints(&gc.ctm, 1, &p, &p);
      return page.At(static_cast<int>(p.x), static_cast<int>(p.y));
    };
    EXPECT_TRUE(at(10.5f, 10.5f));
    EXPECT_TRUE(at(18.5f, 28.5f));
    EXPECT_FALSE(at(19.5f, 15.5f));
    EXPECT_FALSE(at(15.5f, 29.5f));
  }
}

TEST_F(Shapes, RotatedRectangleIsFilledAsAPathAndSolidStrokeRefusesIt) {
  // A rotation that is no quarter turn has no orientation class, so the rectangle cannot become a
  // box. It keeps areas, so about 30 * 20 = 600 pixels are expected, well above the 500 asked for
  // below.
  gc.ctm = IMG_Matrix{0.8f, 0.6f, -0.6f, 0.8f, 60, 10};
  const std::vector<IMG_Point> corners{{10, 10}, {40, 10}, {40, 30}, {10, 30}};
  ASSERT_EQ(Fill(Rect({10, 10}, {40, 30}, 1)), 0);
  EXPECT_EQ(page.bits, PathBits(corners, true, true));
  EXPECT_GT(page.Count(), 500);
  EXPECT_EQ(Stroke(Rect({10, 10}, {40, 30}, 1)), -1);
  gc.lineType = 2;
  float dash[2] = {4, 2};
  gc.dashes = dash;
  gc.dashCount = 2;
  page.Clear();
  EXPECT_EQ(Stroke(Rect({10, 10}, {40, 30}, 1)), 0);
  EXPECT_GT(page.Count(), 0);
}

TEST_F(Shapes, RectangleStrokeFramesTheCornersAndAWideFrameStaysInside) {
  gc.lineWidth = 1.0f;
  ASSERT_EQ(Stroke(Rect({10, 10}, {40, 30}, 1)), 0);
  EXPECT_TRUE(page.At(10, 10));
  EXPECT_TRUE(page.At(40, 30));
  EXPECT_FALSE(page.At(25, 20));
  gc.lineWidth = 4.0f;
  page.Clear();
  // The centre line moves in by 2, so the left side runs from 10 to 14 and (11, 11) is painted.
  ASSERT_EQ(Stroke(Rect({10, 10}, {40, 30}, 1)), 0);
  // A wide frame is inset by half its width: nothing outside the rectangle.
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      if (x < 10 || x >= 40 || y < 10 || y >= 30) {
        ASSERT_FALSE(page.At(x, y)) << x << "," << y;
      }
  EXPECT_TRUE(page.At(11, 11));
  EXPECT_EQ(page.calls.front(), "StartObject 1");
  EXPECT_EQ(page.calls.back(), "EndObject");
}

TEST_F(Shapes, PolylineFillClosesOnlyFourOrMorePoints) {
  ASSERT_EQ(Fill(IMG_PolylineShape_Create(job.context(), 5,
                                          Points({{10, 10}, {40, 10}, {40, 40}, {10, 40},
                                                  {10, 10}}))),
            0);
  EXPECT_EQ(page.bits, PathBits({{10, 10}, {40, 10}, {40, 40}, {10, 40}}, true, true));
  page.Clear();
  // Three points whose last equals the first: ended open, and a fill of
  // that degenerate figure still succeeds.
  ASSERT_EQ(Fill(IMG_PolylineShape_Create(job.context(), 3,
                                          Points({{10, 10}, {40, 10}, {10, 10}}))),
            0);
  EXPECT_EQ(page.Count(), 0);
}

TEST_F(Shapes, DirectPolylineStrokeEqualsThePathStroke) {
  struct Case {
    const char* name;
    std::vector<IMG_Point> pts;
    float width;
    int cap, join;
  };
  const Case cases[] = {
      {"two points, square caps", {{20, 20}, {90, 60}}, 6, 2, 0},
      {"open bend, round", {{20, 20}, {90, 20}, {90, 90}}, 8, 1, 1},
      {"duplicates skipped", {{20, 20}, {20, 20}, {90, 20}, {90, 20}, {90, 90}}, 8, 0, 2},
      {"closed triangle", {{20, 20}, {100, 30}, {40, 100}, {20, 20}}, 6, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gc.lineWidth = c.width;
    gc.lineCap = c.cap;
    gc.lineJoin = c.join;
    gc.miterLimit = 10;
    page.Clear();
    ASSERT_EQ(Stroke(IMG_PolylineShape_Create(job.context(), static_cast<uint16_t>(c.pts.size()),
                                              Points(c.pts))),
              0);
    // Mirrors the shape's rule that a figure is closed only from four points up with equal ends.
    // The repeated end is then dropped, since closing the path draws the last edge itself.
    const bool closed = c.pts.size() > 3 && c.pts.front().x == c.pts.back().x &&
                        c.pts.front().y == c.pts.back().y;
    std::vector<IMG_Point> path = c.pts;
    if (closed) path.pop_back();
    EXPECT_EQ(page.bits, PathBits(path, closed, false));
    EXPECT_GT(page.Count(), 0);
  }
}

TEST_F(Shapes, DegeneratePolylineStrokeDrawsNothingAndSucceeds) {
  gc.lineWidth = 4;
  ASSERT_EQ(Stroke(IMG_PolylineShape_Create(job.context(), 3,
                                            Points({{5, 5}, {5, 5}, {5, 5}}))),
            0);
  EXPECT_EQ(page.Count(), 0);
  // With no segment to stroke, the object is still opened and closed, so brackets stay paired.
  EXPECT_EQ(page.calls, (Calls{"StartObject 1", "EndObject"}));
}

TEST_F(Shapes, ScanlineRunsBecomeRowBoxesOrPathFills) {
  auto* lengths = static_cast<uint16_t*>(IMG_Sys_Alloc(job.context()->services, 4));
  lengths[0] = 0;
  lengths[1] = 7;
  // A length is added to the start x: 10 + 7 = 17. A run of length 0 still gives its box, from
  // 3.00 to 3.00, and 4.3 falls in row 4.
  ASSERT_EQ(Fill(IMG_ScanlineSet_Create(job.context(), 2, Points({{3, 4.3f}, {10, 20}}), lengths)),
            0);
  EXPECT_EQ(page.calls, (Calls{"StartObject 1", "FillBox 4 4 3.00 3.00 1 1",
                               "FillBox 20 20 10.00 17.00 1 1", "EndObject"}));
  // A rotated matrix: each run is its four corners through the matrix once.
  page.Clear();
  gc.ctm = IMG_Matrix{0.8f, 0.6f, -0.6f, 0.8f, 60, 10};
  lengths = static_cast<uint16_t*>(IMG_Sys_Alloc(job.context()->services, 2));
  lengths[0] = 30;
  ASSERT_EQ(Fill(IMG_ScanlineSet_Create(job.context(), 1, Points({{10, 20}}), lengths)), 0);
  IMG_Point q[4] = {{10, 20}, {40, 20}, {40, 21}, {10, 21}};
  EXPECT_EQ(page.bits, PathBits({q[0], q[1], q[2], q[3]}, true, true));
  IMG_GeometricShape* s = IMG_ScanlineSet_Create(job.context(), 0, nullptr, nullptr);
  testing::internal::CaptureStderr();
  // A scanline set can only be filled: stroke writes its message to stderr and returns -1, even
  // for an empty set.
  EXPECT_EQ(s->ops.stroke(s, page.pmi(), tf, &gc), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR! ScanlineSet_stroke\n");
  s->ops.destroy(s);
}

TEST_F(Shapes, RectangleSetIsOneObjectAndSkipsEmptyBlocks) {
  const uint16_t rows[2] = {0, 2}, columns[2] = {3, 2};
  const float heights[2] = {100, 5};
  const float x[4] = {10, 30, 10, 30}, widths[4] = {5, 6, 7, 8};
  // Four rectangles in two blocks, starting at 40. The first block has no rows, so neither its
  // height of 100 nor its three columns use anything up; the second takes rows 40 to 44 and 45 to
  // 49, and reads x and widths on from row to row.
  ASSERT_EQ(Fill(IMG_RectangleSetShape_Create(job.context(), 4, 2, 40, rows, columns, heights, x,
                                              widths, 0)),
            0);
  EXPECT_EQ(page.calls,
            (Calls{"StartObject 1", "FillBox 40 44 10.00 15.00 1 1",
                   "FillBox 40 44 30.00 36.00 1 1", "FillBox 45 49 10.00 17.00 1 1",
                   "FillBox 45 49 30.00 38.00 1 1", "EndObject"}));
}

TEST_F(Shapes, RectangleSetAskingForMoreThanItsTotalIsRefused) {
  const uint16_t rows[1] = {2}, columns[1] = {2};
  const float heights[1] = {5};
  std::vector<float> x{10, 20, 30}, widths{1, 1, 1};
  // Two rows of two columns ask for four rectangles but the total is 3. Three boxes are painted
  // before the fourth is refused, so -1 does not mean an untouched page.
  EXPECT_EQ(Fill(IMG_RectangleSetShape_Create(job.context(), 3, 1, 0, rows, columns, heights,
                                              x.data(), widths.data(), 0)),
            -1);
  EXPECT_EQ(page.boxes.size(), 3u);
}

TEST_F(Shapes, ExhaustedPoolGivesNoShape) {
  // Even a polyline of no points returns null here, because the shape itself needs memory.
  job.Exhaust();
  const IMG_Point p{0, 0};
  EXPECT_EQ(IMG_RectangleShape_Create(job.context(), &p, &p, 1), nullptr);
  EXPECT_EQ(IMG_PolylineShape_Create(job.context(), 0, nullptr), nullptr);
}

}  // namespace
