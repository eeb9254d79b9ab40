// Polygons, ellipses, pens, binary raster operations and saved context
// states, drawn into a 32-bit DIB section and read back; the expected
// coverage comes from the shapes' own equations, not from the painter.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/tests/GDI_TestCanvas.h"
#include "platform/lasterror/LastError.h"

namespace gdi_shape_test {

constexpr int kSide = 64;
// Pixels read back as 0xRRGGBB, while RGB() packs red into the low byte. RGB(255, 0, 0) is the
// number 0x0000FF but appears in the section as kRed.
constexpr uint32_t kWhite = 0xFFFFFF, kRed = 0xFF0000, kBlue = 0x0000FF;

// A canvas starts out white, which the tests rely on for pixels that nothing has drawn. While it
// is in scope it accounts for two live objects.
struct Canvas : GDI_TestCanvas {
  Canvas() : GDI_TestCanvas(kSide, kSide) {}
};

// Projects the point onto the line and clamps t to 0..1, so beyond either end the distance is to
// that end. From (0, 0) to (10, 0), the point (13, 4) gives t = 1.3, clamped to 1, and a distance
// of 5. A segment of no length counts as a point.
double SegmentDistance(double px, double py, const POINT& a, const POINT& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len = dx * dx + dy * dy;
  double t = len == 0 ? 0 : ((px - a.x) * dx + (py - a.y) * dy) / len;
  t = std::fmax(0, std::fmin(1, t));
  return std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

// Ray casting to the right: an odd number of crossings is inside.
bool EvenOddInside(const std::vector<POINT>& poly, double px, double py) {
  bool inside = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const POINT &a = poly[i], &b = poly[j];
    // Comparing with > on both ends makes each edge half-open, so a ray through a vertex does not
    // count it twice. A horizontal edge fails this first test, which keeps the division from
    // meeting zero. Since j starts at the last point, the closing edge is included.
    if ((a.y > py) != (b.y > py) && px < a.x + (py - a.y) * double(b.x - a.x) / double(b.y - a.y)) inside = !inside;
  }
  return inside;
}

double EdgeDistance(const std::vector<POINT>& poly, double px, double py) {
  double d = 1e9;
  // The modulo joins the last point to the first, so the closing edge counts too.
  for (size_t i = 0; i < poly.size(); ++i) d = std::fmin(d, SegmentDistance(px, py, poly[i], poly[(i + 1) % poly.size()]));
  return d;
}

// A five-pointed star drawn in one stroke: its centre pentagon is crossed
// twice and lies outside by the even-odd rule.
const std::vector<POINT> kStar{{32, 2}, {50, 58}, {3, 22}, {61, 22}, {14, 58}};

TEST(GdiShape, PolygonFillsTheEvenOddInteriorAndThePenCoversTheEdges) {
  const uint32_t live = GDI_LiveObjects();
  // Width 0 stands for no pen at all: half is then 0, and pixels more than one away from an edge
  // must show plain fill or background.
  for (int width : {0, 1, 3, 5}) {
    SCOPED_TRACE(width);
    Canvas c;
    const HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
    const HPEN pen = width == 0 ? GetStockObject(NULL_PEN) : CreatePen(PS_SOLID, width, RGB(0, 0, 255));
    const HGDIOBJ oldBrush = SelectObject(c.dc, brush);
    const HGDIOBJ oldPen = SelectObject(c.dc, pen);
    ASSERT_NE(oldPen, 0u);
    ASSERT_TRUE(Polygon(c.dc, kStar.data(), int(kStar.size())));
    int checked = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const double px = x + 0.5, py = y + 0.5, d = EdgeDistance(kStar, px, py);
        const double half = width / 2.0;
        // Pixels fall into three zones: surely under the pen, surely clear of it, and a strip
        // between that is not checked because rounding decides it. For width 3 blue is required up
        // to a distance of 1, and fill or background from about 3.12.
        if (width != 0 && d <= half - 0.5) {
          EXPECT_EQ(c.At(x, y), kBlue) << x << "," << y;
        } else if (d > half * std::sqrt(2.0) + 1) {  // a square's corner reaches further
          EXPECT_EQ(c.At(x, y), EvenOddInside(kStar, px, py) ? kRed : kWhite) << x << "," << y;
          ++checked;
        }
      }
    // Guards the test itself: if the unchecked strip grew too wide, the loop could pass while
    // comparing almost nothing.
    EXPECT_GT(checked, kSide * kSide / 2);
    // The centre pentagon stays unfilled; a point's arm is filled.
    EXPECT_EQ(c.At(32, 33), kWhite);
    EXPECT_EQ(c.At(32, 12), kRed);
    SelectObject(c.dc, oldBrush);
    EXPECT_EQ(SelectObject(c.dc, oldPen), pen);
    DeleteObject(brush);
    // For width 0 this is the stock pen, and deleting it is expected to report success as well.
    EXPECT_TRUE(DeleteObject(pen));
  }
  EXPECT_EQ(GDI_LiveObjects(), live);
}

TEST(GdiShape, EllipseFollowsItsEquationWithThePenInsideTheBox) {
  const uint32_t live = GDI_LiveObjects();
  struct Case {
    int left, top, right, bottom, pen;
  };
  // No pen, a thin pen, corners given in reverse with a thick pen, and a box reaching beyond the
  // canvas on the left and at the bottom.
  for (const Case& k : {Case{8, 10, 56, 50, 0}, Case{8, 10, 56, 50, 1}, Case{50, 60, 4, 2, 4}, Case{-20, 5, 40, 90, 2}}) {
    SCOPED_TRACE(k.left * 1000 + k.pen);
    Canvas c;
    const HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
    const HPEN pen = k.pen == 0 ? CreatePen(PS_NULL, 0, 0) : CreatePen(PS_SOLID, k.pen, RGB(0, 0, 255));
    SelectObject(c.dc, brush);
    SelectObject(c.dc, pen);
    ASSERT_TRUE(Ellipse(c.dc, k.left, k.top, k.right, k.bottom));
    const double cx = (k.left + k.right) / 2.0, cy = (k.top + k.bottom) / 2.0;
    // The absolute values make reversed corners describe the same ellipse: 50, 60, 4, 2 gives the
    // centre (27, 31) and half-axes 23 and 29.
    const double a = std::fabs(k.right - k.left) / 2.0, b = std::fabs(k.bottom - k.top) / 2.0;
    // f < 1 inside an ellipse of half-axes a + grow, b + grow.
    const auto f = [&](int x, int y, double grow) {
      const double u = (x + 0.5 - cx) / (a + grow), v = (y + 0.5 - cy) / (b + grow);
      return u * u + v * v;
    };
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        // Each boundary has a margin of one pixel for rounding. With the pen of 4 and a half-axis
        // of 23, white is required beyond 24, blue between 20 and 22, and red within 18. White
        // outside the box shows that the pen does not straddle it.
        if (f(x, y, 1) > 1) {
          EXPECT_EQ(c.At(x, y), kWhite) << x << "," << y;
        } else if (f(x, y, -k.pen - 1) < 1) {
          EXPECT_EQ(c.At(x, y), kRed) << x << "," << y;
        } else if (k.pen > 1 && f(x, y, -1) < 1 && f(x, y, 1 - k.pen) > 1) {
          EXPECT_EQ(c.At(x, y), kBlue) << x << "," << y;
        }
      }
    SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
    SelectObject(c.dc, GetStockObject(BLACK_PEN));
    DeleteObject(brush);
    DeleteObject(pen);
  }
  EXPECT_EQ(GDI_LiveObjects(), live);
}

// The binary raster operations on a black, white and coloured background,
// against the operation's truth table applied to each colour bit.
TEST(GdiShape, RasterOperationsActOnEveryBitAndTheHollowBrushFillsNothing) {
  const uint32_t live = GDI_LiveObjects();
  // The name pen is the raster operations' word for the source colour. Here the source is the
  // green brush, as the null pen draws no outline.
  const uint32_t pen = 0x00FF00, backgrounds[] = {0x000000, 0xFFFFFF, 0x12A5C3};
  for (int rop = int(R2_BLACK); rop <= int(R2_WHITE); ++rop)
    for (uint32_t back : backgrounds) {
      // The trace number keeps both values readable: the operation stands before the last eight
      // digits, the background in them. The largest, for operation 16, still fits an int.
      SCOPED_TRACE(rop * 100000000 + int(back));
      Canvas c;
      // Written straight into the section, so the background does not depend on the drawing calls
      // under test.
      for (int i = 0; i < kSide * kSide; ++i) c.pixels[i] = back;
      const HBRUSH brush = CreateSolidBrush(RGB(0, 255, 0));
      SelectObject(c.dc, brush);
      SelectObject(c.dc, GetStockObject(NULL_PEN));
      EXPECT_EQ(SetROP2(c.dc, rop), int(R2_COPYPEN));
      const POINT square[] = {{10, 10}, {30, 10}, {30, 30}, {10, 30}};
      ASSERT_TRUE(Polygon(c.dc, square, 4));
      uint32_t expected = 0;
      for (int bit = 0; bit < 24; ++bit) {
        const int p = (pen >> bit) & 1, d = (back >> bit) & 1;
        // An operation's number less one is its truth table, indexed by source bit * 2 +
        // destination bit. R2_XORPEN is 7, so its table is 0110 in binary: set at 1 and 2, where
        // the two bits differ.
        expected |= uint32_t(((rop - 1) >> (p << 1 | d)) & 1) << bit;
      }
      EXPECT_EQ(c.At(20, 20), expected);
      EXPECT_EQ(c.At(5, 5), back);
      EXPECT_EQ(c.At(30, 20), back);  // right and bottom edges lie outside
      // A drawing object should not be deleted while a context has it selected, so a stock brush
      // takes its place first.
      SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
      DeleteObject(brush);
    }
  Canvas c;
  SelectObject(c.dc, GetStockObject(HOLLOW_BRUSH));
  const HPEN pen1 = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
  SelectObject(c.dc, pen1);
  ASSERT_TRUE(Ellipse(c.dc, 10, 10, 50, 40));
  EXPECT_EQ(c.At(30, 25), kWhite);
  // The topmost row of the box carries the outline, while the middle checked above keeps its
  // background under the hollow brush.
  EXPECT_EQ(c.At(30, 10), kBlue);
  // The operations run from 1 to 16. The numbers just outside are refused with 0, which is not a
  // valid operation.
  EXPECT_EQ(SetROP2(c.dc, 0), 0);
  EXPECT_EQ(SetROP2(c.dc, 17), 0);
  EXPECT_EQ(CreatePen(2, 1, 0), 0u);
  EXPECT_EQ(CreatePen(PS_SOLID, -1, 0), 0u);
  SelectObject(c.dc, GetStockObject(BLACK_PEN));
  DeleteObject(pen1);
  EXPECT_EQ(GDI_LiveObjects(), live + 2);  // the canvas
}

TEST(GdiShape, SaveAndRestoreGiveBackTheStateOfTheirDepth) {
  const uint32_t live = GDI_LiveObjects();
  Canvas c;
  const HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  const HPEN blue = CreatePen(PS_SOLID, 2, RGB(0, 0, 255));
  // SaveDC returns the depth of the state it stored. Depth 1 holds the stock objects, depth 2 the
  // red brush, blue pen and XOR mode, and depth 3 the null brush and R2_NOP.
  EXPECT_EQ(SaveDC(c.dc), 1);  // stock state
  SelectObject(c.dc, red);
  SelectObject(c.dc, blue);
  SetROP2(c.dc, int(R2_XORPEN));
  EXPECT_EQ(SetTextAlign(c.dc, TA_LEFT | TA_RTLREADING), TA_LEFT);
  SetTextColor(c.dc, RGB(1, 2, 3));
  EXPECT_EQ(SaveDC(c.dc), 2);
  SelectObject(c.dc, GetStockObject(NULL_BRUSH));
  SetROP2(c.dc, int(R2_NOP));
  SetTextAlign(c.dc, TA_LEFT);
  EXPECT_EQ(SaveDC(c.dc), 3);
  SetROP2(c.dc, int(R2_BLACK));
  // A negative number counts back from the newest state: of three, -1 is depth 3 and -2 is depth
  // 2. The restore drops the state it uses and those above it, leaving only depth 1.
  ASSERT_TRUE(RestoreDC(c.dc, -2));  // depth 2
  EXPECT_EQ(GetROP2(c.dc), int(R2_XORPEN));
  EXPECT_EQ(GetTextAlign(c.dc), TA_LEFT | TA_RTLREADING);
  EXPECT_EQ(SetTextColor(c.dc, 0), RGB(1, 2, 3));
  EXPECT_FALSE(RestoreDC(c.dc, 2));  // popped with the restore
  EXPECT_FALSE(RestoreDC(c.dc, 0));
  // Selecting an object returns the one selected before, so selecting red again reads the current
  // brush without changing it.
  EXPECT_EQ(SelectObject(c.dc, red), red);
  EXPECT_EQ(SelectObject(c.dc, blue), blue);
  ASSERT_TRUE(RestoreDC(c.dc, 1));
  EXPECT_EQ(GetROP2(c.dc), int(R2_COPYPEN));
  EXPECT_EQ(GetTextAlign(c.dc), TA_LEFT);
  // The same way of reading shows the stock objects back in place, which also leaves red and blue
  // free to be deleted below.
  EXPECT_EQ(SelectObject(c.dc, GetStockObject(WHITE_BRUSH)), GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(SelectObject(c.dc, GetStockObject(BLACK_PEN)), GetStockObject(BLACK_PEN));
  // The restore to depth 1 emptied the stack, so there is no newest state left to go back to.
  EXPECT_FALSE(RestoreDC(c.dc, -1));
  EXPECT_EQ(SetTextAlign(c.dc, 2), GDI_ERROR);
  // A bitmap selected after the save goes back and may be deleted.
  ASSERT_EQ(SaveDC(c.dc), 1);
  const HBITMAP other = CreateCompatibleBitmap(c.dc, 4, 4);
  EXPECT_EQ(SelectObject(c.dc, other), c.bitmap);
  ASSERT_TRUE(RestoreDC(c.dc, 1));
  // Deletion succeeds because the restore has selected the canvas bitmap again in place of this
  // one.
  EXPECT_TRUE(DeleteObject(other));
  EXPECT_EQ(SelectObject(c.dc, c.bitmap), c.bitmap);
  DeleteObject(red);
  DeleteObject(blue);
  // A handle that names no context fails with the plain error value: 0 is never a depth.
  EXPECT_EQ(SaveDC(0xDEAD), 0);
  EXPECT_FALSE(RestoreDC(0xDEAD, 1));
  EXPECT_EQ(GDI_LiveObjects(), live + 2);  // the canvas
}

// The viewport origin moves where logical points land, the window origin
// moves them back: a point lands at viewport + point - window.
TEST(GdiShape, OriginsMoveTheLogicalCoordinates) {
  Canvas c;
  EXPECT_EQ(SetMapMode(c.dc, MM_TEXT), MM_TEXT);
  EXPECT_EQ(SetMapMode(c.dc, 2), 0);
  // Starts at a value that is not the default origin, so reading 0 proves that the call filled it
  // in.
  POINT old{-1, -1};
  ASSERT_TRUE(SetViewportOrgEx(c.dc, 20, 10, &old));
  EXPECT_EQ(old.x, 0);
  ASSERT_TRUE(SetWindowOrgEx(c.dc, 5, 2, nullptr));
  // The logical corner (5, 2) lands at 20 + 5 - 5 = 20 and 10 + 2 - 2 = 10. The block covers 20 to
  // 23 across and 10 to 13 down, so 19 and 24 must stay white.
  ASSERT_TRUE(PatBlt(c.dc, 5, 2, 4, 4, BLACKNESS));
  EXPECT_EQ(c.At(20, 10), 0u);
  EXPECT_EQ(c.At(23, 13), 0u);
  EXPECT_EQ(c.At(24, 10), kWhite);
  EXPECT_EQ(c.At(19, 10), kWhite);
  // The origins belong to the saved state: the viewport set to 0 afterwards must be back at 20
  // once restored.
  const int saved = SaveDC(c.dc);
  ASSERT_TRUE(SetViewportOrgEx(c.dc, 0, 0, nullptr));
  ASSERT_TRUE(RestoreDC(c.dc, saved));
  POINT at{};
  ASSERT_TRUE(GetViewportOrgEx(c.dc, &at));
  EXPECT_EQ(at.x, 20);
  ASSERT_TRUE(GetWindowOrgEx(c.dc, &at));
  EXPECT_EQ(at.y, 2);
  // A null region removes the clip and is valid; 7 names no region and is an error.
  EXPECT_EQ(SelectClipRgn(c.dc, 0), SIMPLEREGION);
  EXPECT_EQ(SelectClipRgn(c.dc, 7), RGN_ERROR);
  EXPECT_FALSE(GetWindowOrgEx(0xDEAD, &at));
  EXPECT_EQ(SelectClipRgn(0xDEAD, 0), RGN_ERROR);
}

}  // namespace gdi_shape_test
