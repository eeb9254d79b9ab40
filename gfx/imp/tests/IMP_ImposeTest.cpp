// Imposition checked by where the page lands, not by restating formulas:
// the four corners of the page's printable box must fall inside the cell
// the layout says, with the page turned the way the layout says.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "gfx/imp/IMP_Impose.h"

namespace {

constexpr int32_t kRes = 600;
// Sizes are in tenths of a millimetre: 210 by 297 mm paper with a 5 mm margin on each side.
constexpr uint16_t kA4W = 2100, kA4L = 2970, kMargin = 50;

// An inch is 254 tenths, so 2100 tenths give about 4960.6 pixels at 600 dpi. The result is not
// rounded, which is why the tests compare with tolerances.
float Px(int32_t tenths) { return static_cast<float>(tenths) * kRes / 254.0f; }

PAPERREC A4() {
  PAPERREC p{};
  p.paperCode = 9;
  p.width = kA4W;
  p.length = kA4L;
  // The printable area is 2000 by 2870 tenths, the numbers behind the cell sizes and scales
  // expected further down.
  p.printWidth = kA4W - 2 * kMargin;
  p.printLength = kA4L - 2 * kMargin;
  p.printLeft = p.printTop = kMargin;
  p.marginLeft = p.marginRight = p.marginTop = p.marginBottom = kMargin;
  p.fits = 1;
  return p;
}

IMPSETTINGS Defaults() {
  // Items left at zero are off or take their first choice. Orientation, duplex and pages per sheet
  // cannot stay zero, since imp_FillLayout refuses that.
  IMPSETTINGS v{};
  v.orientation = 1;
  v.duplex = 1;
  v.zoomPercent = 100;
  v.pagesPerSheet = 1;
  return v;
}

PAGELAYOUT Layout(const IMPSETTINGS& v, const JOBSETTINGS* job = nullptr) {
  PAGELAYOUT l{};
  const PAPERREC a4 = A4();
  // The leading fields are the form the application draws on, and l.paper is the paper printed on.
  // Both are A4 here, so no scaling comes from a difference between them.
  std::memcpy(&l, &a4, sizeof a4);
  l.paper = a4;
  l.previousPaper = a4;
  l.resolutionX = l.resolutionY = kRes;
  // An EXPECT, because the fatal ASSERT form can only be used in functions returning void; a
  // refused layout is reported and still returned.
  EXPECT_EQ(imp_FillLayout(&l, job, &v, nullptr), 0);
  return l;
}

enum class Turn { Upright, Quarter, Half, BackQuarter };

Turn TurnOf(const IMPMATRIX& m) {
  // Exact comparison with zero is meant: a page that is upright or half turned must have no cross
  // terms at all. Otherwise c > 0 carries the page's downward axis to the sheet's right, so the
  // page's top lies to the left.
  if (m.b == 0 && m.c == 0) return m.a > 0 ? Turn::Upright : Turn::Half;
  return m.c > 0 ? Turn::Quarter : Turn::BackQuarter;
}

// The page's printable box in its own top-down pixels: the form the
// application draws on (the layout's leading fields).
void PageBox(const PAGELAYOUT& l, float box[4]) {
  // The form is recorded as portrait, so a landscape page swaps the axes. For A4 the box runs from
  // 50,50 to 2050,2920 tenths in portrait and from 50,50 to 2920,2050 in landscape.
  const bool land = l.landscape != 0;
  box[0] = Px(land ? l.printTop : l.printLeft);
  box[1] = Px(land ? l.printLeft : l.printTop);
  box[2] = box[0] + Px(land ? l.printLength : l.printWidth);
  box[3] = box[1] + Px(land ? l.printWidth : l.printLength);
}

// The cell at column and row counted from the sheet's top-left corner, in
// top-down sheet pixels, computed from the sheet (the paper printed on)
// alone.
void ExpectedCell(const PAGELAYOUT& l, int column, int rowFromTop, float cell[4]) {
  const float x0 = Px(l.marginLeft), y0 = Px(l.marginTop);
  // The area between the margins is divided evenly. Four pages on A4 give cells of 1000 by 1435
  // tenths, so column 1 starts at 50 + 1000 = 1050 tenths.
  const float w = (Px(l.paper.width - l.marginRight) - x0) / l.cellColumns;
  const float h = (Px(l.paper.length - l.marginBottom) - y0) / l.cellRows;
  cell[0] = x0 + column * w;
  cell[1] = y0 + rowFromTop * h;
  cell[2] = cell[0] + w;
  cell[3] = cell[1] + h;
}

::testing::AssertionResult CornersInside(const IMPMATRIX& m, const float page[4], const float cell[4]) {
  // Slack for the rounding of cells and mirrored axes to pixels.
  const float tol = 1.5f;
  // Bit 0 of i picks the right edge and bit 1 the bottom one. All four corners are needed because
  // a turn can bring any of them to the outside.
  for (int i = 0; i < 4; ++i) {
    float x, y;
    imp_Apply(m, page[(i & 1) ? 2 : 0], page[(i & 2) ? 3 : 1], &x, &y);
    if (x < cell[0] - tol || x > cell[2] + tol || y < cell[1] - tol || y > cell[3] + tol)
      return ::testing::AssertionFailure() << "corner " << i << " at " << x << "," << y << " outside " << cell[0]
                                           << "," << cell[1] << " .. " << cell[2] << "," << cell[3];
  }
  return ::testing::AssertionSuccess();
}

TEST(ImpImpose, PagesLandInTheirCells) {
  // Column and rowFromTop are the place on the sheet, not in reading order. In "4-up long edge
  // back cell 1" the front place is column 1, row 0, and the half turn of the sheet takes it to
  // column 0, row 1.
  struct Case {
    const char* what;
    int32_t pps, orientation, pageOrientation, cellOrder, duplex, cell, side, turnFlag;
    int column, rowFromTop;
    Turn turn;
  } cases[] = {
      {"1-up portrait", 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, Turn::Upright},
      {"1-up landscape", 1, 2, 0, 0, 1, 0, 0, 0, 0, 0, Turn::Quarter},
      // Portrait pages two to a portrait sheet lie on their side, top to
      // the left; orders 1, 3 and 4 read them bottom first (as the turned
      // sheet reads left to right), the others top first.
      {"2-up portrait first", 2, 1, 0, 0, 1, 0, 0, 0, 0, 0, Turn::Quarter},
      {"2-up portrait second", 2, 1, 0, 0, 1, 1, 0, 0, 0, 1, Turn::Quarter},
      {"2-up portrait order 1", 2, 1, 0, 1, 1, 0, 0, 0, 0, 1, Turn::Quarter},
      {"2-up landscape", 2, 2, 0, 0, 1, 0, 0, 0, 0, 1, Turn::Upright},
      {"2-up landscape order 3", 2, 2, 0, 3, 1, 0, 0, 0, 0, 0, Turn::Upright},
      // Order 3: left to right, top row first.
      {"4-up order 3 cell 0", 4, 1, 0, 3, 1, 0, 0, 0, 0, 0, Turn::Upright},
      {"4-up order 3 cell 1", 4, 1, 0, 3, 1, 1, 0, 0, 1, 0, Turn::Upright},
      {"4-up order 3 cell 2", 4, 1, 0, 3, 1, 2, 0, 0, 0, 1, Turn::Upright},
      {"4-up order 4 cell 1", 4, 1, 0, 4, 1, 1, 0, 0, 0, 1, Turn::Upright},
      {"4-up order 5 cell 0", 4, 1, 0, 5, 1, 0, 0, 0, 1, 0, Turn::Upright},
      {"4-up order 6 cell 1", 4, 1, 0, 6, 1, 1, 0, 0, 1, 1, Turn::Upright},
      // Orders 0 to 2 read like order 3.
      {"4-up order 0 cell 1", 4, 1, 0, 0, 1, 1, 0, 0, 1, 0, Turn::Upright},
      {"4-up order 2 cell 2", 4, 1, 0, 2, 1, 2, 0, 0, 0, 1, Turn::Upright},
      {"4-up landscape order 3 cell 1", 4, 2, 0, 3, 1, 1, 0, 0, 0, 0, Turn::Quarter},
      {"4-up landscape order 3 cell 2", 4, 2, 0, 3, 1, 2, 0, 0, 1, 1, Turn::Quarter},
      {"8-up portrait cell 0", 8, 1, 0, 3, 1, 0, 0, 0, 0, 3, Turn::Quarter},
      {"16-up cell 5", 16, 1, 0, 3, 1, 5, 0, 0, 1, 1, Turn::Upright},
      {"16-up landscape cell 5", 16, 2, 0, 3, 1, 5, 0, 0, 1, 2, Turn::Quarter},
      {"32-up cell 9", 32, 1, 0, 3, 1, 9, 0, 0, 1, 6, Turn::Quarter},
      // Long edge: the back side is turned unless the tray turns it.
      {"long edge back", 1, 1, 0, 0, 2, 0, 1, 0, 0, 0, Turn::Half},
      {"long edge back turned by tray", 1, 1, 0, 0, 2, 0, 1, 1, 0, 0, Turn::Upright},
      {"short edge back", 1, 1, 0, 0, 3, 0, 1, 0, 0, 0, Turn::Upright},
      {"short edge back turned by tray", 1, 1, 0, 0, 3, 0, 1, 1, 0, 0, Turn::Half},
      {"4-up long edge back cell 1", 4, 1, 0, 3, 2, 1, 1, 0, 0, 1, Turn::Half},
      {"2-up long edge back cell 0", 2, 1, 0, 0, 2, 0, 1, 0, 0, 1, Turn::BackQuarter},
      {"front of two-sided", 4, 1, 0, 3, 2, 1, 0, 0, 1, 0, Turn::Upright},
  };
  for (const Case& c : cases) {
    IMPSETTINGS v = Defaults();
    v.pagesPerSheet = c.pps;
    v.orientation = c.orientation;
    v.pageOrientation = c.pageOrientation;
    v.cellOrder = c.cellOrder;
    v.duplex = c.duplex;
    const PAGELAYOUT l = Layout(v);
    IMPMATRIX m;
    int32_t rect[4];
    // Fatal, since the matrix and rectangle hold nothing usable after a refusal.
    ASSERT_EQ(imp_GetTransform(&m, &l, c.cell, c.side, c.turnFlag, rect), 0) << c.what;
    float page[4], cell[4];
    PageBox(l, page);
    ExpectedCell(l, c.column, c.rowFromTop, cell);
    EXPECT_TRUE(CornersInside(m, page, cell)) << c.what;
    // A half-turned page fills the same cell as an upright one, so the corner check alone would
    // not notice a wrong turn.
    EXPECT_EQ(TurnOf(m), c.turn) << c.what;
    // The rectangle is in whole pixels while the expected cell is a fraction, hence the tolerance
    // of one pixel.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(rect[i], cell[i], 1.0) << c.what << " rect " << i;
  }
}

TEST(ImpImpose, EveryCellHoldsOnePageInEveryLayout) {
  // These are the page counts the layout accepts. With the loops below they make 15120
  // combinations and 158760 transforms.
  const int32_t sizes[] = {1, 2, 4, 8, 16, 32};
  for (int32_t pps : sizes)
    for (int32_t orientation = 1; orientation <= 2; ++orientation)
      for (int32_t pageOrientation = 0; pageOrientation <= 2; ++pageOrientation)
        for (int32_t order = 0; order <= 6; ++order)
          for (int32_t align = 0; align <= 4; ++align)
            for (int32_t duplex = 1; duplex <= 3; ++duplex)
              for (int side = 0; side <= 1; ++side)
                for (int turn = 0; turn <= 1; ++turn) {
                  IMPSETTINGS v = Defaults();
                  v.pagesPerSheet = pps;
                  v.orientation = orientation;
                  v.pageOrientation = pageOrientation;
                  v.cellOrder = order;
                  v.cellAlignment = align;
                  v.duplex = duplex;
                  const PAGELAYOUT l = Layout(v);
                  float page[4];
                  PageBox(l, page);
                  std::set<std::pair<int32_t, int32_t>> used;
                  for (int32_t n = 0; n < pps; ++n) {
                    IMPMATRIX m;
                    int32_t rect[4];
                    ASSERT_EQ(imp_GetTransform(&m, &l, n, side, turn, rect), 0);
                    // The page is held against the rectangle the same call returned, so this test
                    // proves that the two agree; whether the rectangle is in the right place is
                    // checked by PagesLandInTheirCells.
                    const float cell[4] = {float(rect[0]), float(rect[1]), float(rect[2]), float(rect[3])};
                    // Fatal, so that one broken rule stops the test at its first combination,
                    // which the message spells out, instead of filling the log.
                    ASSERT_TRUE(CornersInside(m, page, cell))
                        << pps << "-up o" << orientation << " p" << pageOrientation << " order " << order << " align "
                        << align << " duplex " << duplex << " side " << side << " turn " << turn << " cell " << n;
                    // The top-left corner identifies a cell. The set drops repeats, so two pages
                    // given the same cell leave fewer entries than pages.
                    used.insert({rect[0], rect[1]});
                  }
                  ASSERT_EQ(used.size(), static_cast<size_t>(pps)) << "cells shared at " << pps << "-up";
                }
}

// Where the page's top-left printable corner and its centre land.
void Landing(const PAGELAYOUT& l, int32_t cell, int side, float corner[2], float centre[2], int32_t rect[4]) {
  IMPMATRIX m;
  ASSERT_EQ(imp_GetTransform(&m, &l, cell, side, 0, rect), 0);
  float page[4];
  PageBox(l, page);
  // This is the page's own top-left corner, so after a half turn it lands at the bottom right of
  // the cell.
  imp_Apply(m, page[0], page[1], &corner[0], &corner[1]);
  // The transform is affine, so the middle of the printable box lands in the middle of its image,
  // whatever the scale or turn.
  imp_Apply(m, (page[0] + page[2]) / 2, (page[1] + page[3]) / 2, &centre[0], &centre[1]);
}

TEST(ImpImpose, AlignmentPicksTheCornerOrTheCentre) {
  IMPSETTINGS v = Defaults();
  v.pagesPerSheet = 4;
  v.cellOrder = 3;
  float corner[2], centre[2];
  int32_t rect[4];
  // The page is narrower than its cell relative to its height, so a corner
  // and the centre differ.
  v.cellAlignment = 0;
  // In order 3 cell 3 is the lower right of the four, away from the sheet's own corner, so a page
  // left at the sheet's origin would fail.
  Landing(Layout(v), 3, 0, corner, centre, rect);
  EXPECT_NEAR(corner[0], rect[0], 1.0);
  EXPECT_NEAR(corner[1], rect[1], 1.0);
  v.cellAlignment = 4;
  Landing(Layout(v), 3, 0, corner, centre, rect);
  EXPECT_NEAR(centre[0], (rect[0] + rect[2]) / 2.0, 1.0);
  EXPECT_NEAR(centre[1], (rect[1] + rect[3]) / 2.0, 1.0);
  // Corner 1 is the top-right; on a long-edge back side it becomes the
  // top-left of the page as printed, which is the sheet's bottom-right
  // after the half turn.
  v.cellAlignment = 1;
  Landing(Layout(v), 0, 0, corner, centre, rect);
  float right[2];
  {
    IMPMATRIX m;
    const PAGELAYOUT l = Layout(v);
    ASSERT_EQ(imp_GetTransform(&m, &l, 0, 0, 0, rect), 0);
    float page[4];
    PageBox(l, page);
    // Landing reports only the left corner, so the top-right one, the right edge with the top
    // edge, is carried over by hand.
    imp_Apply(m, page[2], page[1], &right[0], &right[1]);
  }
  EXPECT_NEAR(right[0], rect[2], 1.0);
  EXPECT_NEAR(right[1], rect[1], 1.0);
  v.duplex = 2;
  // Landing refills rect for the back side, so the corner is compared with the cell as it lies
  // there. The half turn brings the page's top-left corner to that cell's bottom right.
  Landing(Layout(v), 0, 1, corner, centre, rect);
  EXPECT_NEAR(corner[0], rect[2], 1.5);
  EXPECT_NEAR(corner[1], rect[3], 1.5);
}

TEST(ImpImpose, GutterMovesTheBoxOnlyWhenItsEdgeLiesInside) {
  IMPSETTINGS v = Defaults();
  float page[4];
  const auto leftEdge = [&](const IMPSETTINGS& s, int side, float* left, float* right) {
    const PAGELAYOUT l = Layout(s);
    PageBox(l, page);
    IMPMATRIX m;
    // The turn flag is 1 so that the long-edge back further down stays upright, and the page's
    // left edge is still on the sheet's left when it is measured.
    ASSERT_EQ(imp_GetTransform(&m, &l, 0, side, 1, nullptr), 0);
    float y;
    // Only x matters; both calls write their y into the same throwaway variable.
    imp_Apply(m, page[0], page[1], left, &y);
    imp_Apply(m, page[2], page[1], right, &y);
  };
  float l0, r0, l1, r1;
  // The edges without a gutter, which the later cases are measured against.
  leftEdge(v, 0, &l0, &r0);
  v.gutterKind = 1;  // left
  // 40 tenths lie within the 50 the margin already keeps clear, so neither edge may move.
  v.gutterFront = kMargin - 10;
  leftEdge(v, 0, &l1, &r1);
  EXPECT_NEAR(l1, l0, 0.01);
  EXPECT_NEAR(r1, r0, 0.01);
  // A gutter wider than the margin shifts the page by the difference...
  v.gutterFront = kMargin + 100;
  leftEdge(v, 0, &l1, &r1);
  EXPECT_NEAR(l1, Px(kMargin + 100), 1.0);
  EXPECT_NEAR(r1 - l1, r0 - l0, 1.0);
  // ...or, with reduce-to-fit, narrows it.
  v.reduceToFit = 1;
  leftEdge(v, 0, &l1, &r1);
  EXPECT_NEAR(l1, Px(kMargin + 100), 1.0);
  // Only 1900 of the 2000 tenths remain between gutter and right margin. Ten pixels are well above
  // rounding, so the page must really have been scaled down.
  EXPECT_LT(r1 - l1, r0 - l0 - 10);
  // The back of a long-edge job keeps the right edge clear, by the back
  // amount (the tray turns the sheet here, so nothing else moves).
  v.reduceToFit = 0;
  v.duplex = 2;
  // The back amount of 250 tenths differs from the front's 150, so using the wrong one of the two
  // would show.
  v.gutterBack = kMargin + 200;
  leftEdge(v, 1, &l1, &r1);
  // 2100 - 250 = 1850 tenths, about 4370 pixels: the page moves left by the 200 tenths the gutter
  // exceeds the margin.
  EXPECT_NEAR(r1, Px(kA4W - kMargin - 200), 1.5);
  EXPECT_NEAR(r1 - l1, r0 - l0, 1.0);
}

TEST(ImpImpose, ZoomScalesAboutTheMarginCorner) {
  IMPSETTINGS v = Defaults();
  v.zoomOn = 1;
  // 25 and 400 are the ends of the accepted range, and 100 must leave the page at full size.
  for (int32_t zoom : {25, 50, 100, 400}) {
    v.zoomPercent = zoom;
    const PAGELAYOUT l = Layout(v);
    IMPMATRIX m;
    ASSERT_EQ(imp_GetTransform(&m, &l, 0, 0, 0, nullptr), 0);
    // Form and paper are the same, so no fitting scale is mixed in and the matrix shows the zoom
    // alone.
    EXPECT_NEAR(m.a, zoom / 100.0, 1e-5);
    EXPECT_NEAR(m.d, zoom / 100.0, 1e-5);
    float page[4], x, y;
    PageBox(l, page);
    imp_Apply(m, page[0], page[1], &x, &y);
    // The printable corner stays at about 118 pixels for each zoom. Scaling about the sheet's
    // origin instead would put it near 59 at 50 percent.
    EXPECT_NEAR(x, Px(kMargin), 1.0);
    EXPECT_NEAR(y, Px(kMargin), 1.0);
  }
  // Zoom has no meaning with several pages on the sheet.
  v.zoomPercent = 50;
  v.pagesPerSheet = 4;
  // The setting is still on in v; it is imp_FillLayout that clears it in the layout.
  EXPECT_EQ(Layout(v).zoomOn, 0);
}

TEST(ImpImpose, MirroredAxesLandOnWholePixels) {
  // Same paper, one page per sheet: the back of a long-edge job is the
  // page turned about the sheet, pixel for pixel.
  IMPSETTINGS v = Defaults();
  v.duplex = 2;
  const PAGELAYOUT l = Layout(v);
  IMPMATRIX m;
  ASSERT_EQ(imp_GetTransform(&m, &l, 0, 1, 0, nullptr), 0);
  float x, y;
  imp_Apply(m, 0, 0, &x, &y);
  // Pixel 0 must land on the last pixel, numbered width - 1, and not on width, which lies outside
  // the sheet: 4960.6 becomes 4959.6.
  EXPECT_NEAR(x, Px(kA4W) - 1, 0.01);
  EXPECT_NEAR(y, Px(kA4L) - 1, 0.01);
  // The front of the same layout is the identity, so the point 10,20 stays where it is.
  ASSERT_EQ(imp_GetTransform(&m, &l, 0, 0, 0, nullptr), 0);
  imp_Apply(m, 10, 20, &x, &y);
  EXPECT_NEAR(x, 10, 0.01);
  EXPECT_NEAR(y, 20, 0.01);
}

TEST(ImpImpose, ValuesOutsideTheirListsFailTheLayout) {
  struct Case {
    // Bare numbers are the device mode items that imp_ReadSettings copies into the field being
    // set, such as 437 for rotate180 and 295 for pagesPerSheet.
    const char* item;
    // Lambdas without captures convert to plain function pointers. Each touches one setting, with
    // zoom its switch as well, so a refusal can be put down to that item.
    void (*set)(IMPSETTINGS&);
    int result;
  } cases[] = {
      {"zoom 24", [](IMPSETTINGS& v) { v.zoomOn = 1, v.zoomPercent = 24; }, -1},
      {"zoom 25", [](IMPSETTINGS& v) { v.zoomOn = 1, v.zoomPercent = 25; }, 0},
      {"zoom 400", [](IMPSETTINGS& v) { v.zoomOn = 1, v.zoomPercent = 400; }, 0},
      {"zoom 401", [](IMPSETTINGS& v) { v.zoomOn = 1, v.zoomPercent = 401; }, -1},
      {"zoom off", [](IMPSETTINGS& v) { v.zoomPercent = 401; }, 0},
      {"437", [](IMPSETTINGS& v) { v.rotate180 = 4; }, -1},
      {"16", [](IMPSETTINGS& v) { v.duplex = 4; }, -1},
      {"16 zero", [](IMPSETTINGS& v) { v.duplex = 0; }, -1},
      {"267", [](IMPSETTINGS& v) { v.gutterKind = 9; }, -1},
      {"267 8", [](IMPSETTINGS& v) { v.gutterKind = 8; }, 0},
      {"264", [](IMPSETTINGS& v) { v.cellOrder = 7; }, -1},
      {"295", [](IMPSETTINGS& v) { v.pagesPerSheet = 6; }, -1},
      {"295 zero", [](IMPSETTINGS& v) { v.pagesPerSheet = 0; }, -1},
      {"294", [](IMPSETTINGS& v) { v.pageOrientation = 3; }, -1},
      {"7", [](IMPSETTINGS& v) { v.orientation = 0; }, -1},
  };
  for (const Case& c : cases) {
    IMPSETTINGS v = Defaults();
    c.set(v);
    // The layout is empty, with neither paper nor resolution, yet the accepted cases return 0: the
    // result depends on the settings alone.
    PAGELAYOUT l{};
    EXPECT_EQ(imp_FillLayout(&l, nullptr, &v, nullptr), c.result) << c.item;
  }
  // The booklet's binding is only read for booklets.
  JOBSETTINGS job{};
  IMPSETTINGS v = Defaults();
  // The same value passes for an ordinary job and is refused once job.booklet is set, with nothing
  // else changed between the calls.
  v.bookletBinding = 2;
  PAGELAYOUT l{};
  EXPECT_EQ(imp_FillLayout(&l, &job, &v, nullptr), 0);
  job.booklet = 1;
  EXPECT_EQ(imp_FillLayout(&l, &job, &v, nullptr), -1);
  EXPECT_EQ(imp_FillLayout(nullptr, &job, &v, nullptr), -1);
}

TEST(ImpImpose, PosterAndBookletUseOnePagePerSheet) {
  JOBSETTINGS job{};
  job.poster = 1;
  job.posterColumns = 2;
  job.posterRows = 3;
  IMPSETTINGS v = Defaults();
  // Each setting from here on would leave a trace in the layout of an ordinary job, so the zeros
  // and ones expected below show that the poster overrides them.
  v.pagesPerSheet = 4;
  v.cellOrder = 5;
  v.duplex = 2;
  v.gutterKind = 1;
  v.gutterFront = 100;
  v.cellAlignment = 4;
  const PAGELAYOUT l = Layout(v, &job);
  EXPECT_EQ(l.pagesPerSheet, 1);
  EXPECT_EQ(l.cellColumns * l.cellRows, 1);
  EXPECT_EQ(l.binding, 0);
  EXPECT_EQ(l.gutterSide, 0);
  EXPECT_EQ(l.cellOrder, 0);
  EXPECT_EQ(l.cellAlignment, 0);
  EXPECT_EQ(l.posterColumns, 2);
  EXPECT_EQ(l.posterRows, 3);
  // Stored jobs of type 3 on printers with capability 42 have no gutter.
  const uint32_t caps[3] = {0, 1u << 10, 0};
  JOBSETTINGS stored{};
  stored.storedJobType = 3;
  PAGELAYOUT g{};
  ASSERT_EQ(imp_FillLayout(&g, &stored, &v, caps), 0);
  EXPECT_EQ(g.gutterSide, 0);
  // The same job without a capability list keeps its left gutter, which shows that the job type
  // alone does not remove it.
  ASSERT_EQ(imp_FillLayout(&g, &stored, &v, nullptr), 0);
  EXPECT_EQ(g.gutterSide, 1);
}

TEST(ImpImpose, RefusesCellsAndSidesOutsideTheSheet) {
  const PAGELAYOUT l = Layout(Defaults());
  IMPMATRIX m;
  // The limit is the 32 cells a sheet can have at most, not the layout's own count: this layout
  // holds one page and cell 31 is still accepted.
  EXPECT_EQ(imp_GetTransform(&m, &l, 31, 0, 0, nullptr), 0);
  EXPECT_EQ(imp_GetTransform(&m, &l, 32, 0, 0, nullptr), -1);
  EXPECT_EQ(imp_GetTransform(&m, &l, -1, 0, 0, nullptr), -1);
  // Sides are 0 and 1 only, which is why IMP_Pdev.cpp masks the running side index with 1 before
  // the call.
  EXPECT_EQ(imp_GetTransform(&m, &l, 0, 2, 0, nullptr), -1);
  EXPECT_EQ(imp_GetTransform(&m, nullptr, 0, 0, 0, nullptr), -1);
  // A form without a printable area cannot be placed.
  PAGELAYOUT empty = l;
  // The leading fields are the form's, so it is the form that loses its area while the paper
  // printed on keeps its own.
  empty.printWidth = 0;
  EXPECT_EQ(imp_GetTransform(&m, &empty, 0, 0, 0, nullptr), -1);
}

TEST(ImpImpose, InsertedSheetsIgnoreTheLayout) {
  IMPSETTINGS v = Defaults();
  v.pagesPerSheet = 4;
  v.shiftOn = 1;
  v.shiftX = 100;
  v.cellAlignment = 4;
  PAGELAYOUT l = Layout(v);
  // Set after the layout is filled, so it reaches imp_InsertTransform directly, without
  // imp_FillLayout coming between.
  l.marginLeft = 400;  // the user's margins do not apply either
  IMPMATRIX m;
  ASSERT_EQ(imp_InsertTransform(&m, &l, 0, 0), 0);
  float x, y;
  // The page's origin stays at the sheet's, so neither the shift, the alignment nor the margin has
  // moved it.
  imp_Apply(m, 0, 0, &x, &y);
  EXPECT_NEAR(x, 0, 0.01);
  EXPECT_NEAR(y, 0, 0.01);
  EXPECT_EQ(TurnOf(m), Turn::Upright);
  // Four pages per sheet would halve the scale, 1000 tenths of cell for 2000 of page; an inserted
  // sheet stays at full size.
  EXPECT_NEAR(m.a, 1, 1e-5);
}

TEST(ImpImpose, EffectiveLandscape) {
  PAGELAYOUT l{};
  // A missing layout counts as landscape.
  EXPECT_EQ(imp_EffectiveLandscape(nullptr, 0), 1);
  l.landscape = 1;
  l.pagesPerSheet = 1;
  EXPECT_EQ(imp_EffectiveLandscape(&l, 0), 1);
  l.pagesPerSheet = 4;
  // With several pages on the sheet the page's own orientation decides, so the landscape flag
  // still set above no longer counts.
  l.pageLandscape = 0;
  EXPECT_EQ(imp_EffectiveLandscape(&l, 0), 0);
  l.pagesPerSheet = 2;
  // The odd layout reverses the answer: pageLandscape is still 0, yet the result is 1.
  l.oddLayout = 1;
  EXPECT_EQ(imp_EffectiveLandscape(&l, 0), 1);
  l.pagesPerSheet = 1;
  l.oddLayout = 0;
  // A booklet gives the opposite of pageLandscape, 1 for 0 here and 0 for 1 below, and ignores the
  // landscape flag, which is 1 both times.
  EXPECT_EQ(imp_EffectiveLandscape(&l, 1), 1);
  l.pageLandscape = 1;
  EXPECT_EQ(imp_EffectiveLandscape(&l, 1), 0);
}

TEST(ImpImpose, FacingPagesMirrorTheirAlignment) {
  struct Case {
    // The last column is the expected alignment. Odd indexes swap 0 with 1 and 2 with 3 on
    // portrait pages, but 0 with 3 and 1 with 2 on landscape ones; the centre, 4, never changes,
    // and index 0 keeps the setting.
    int32_t alignment, pageLandscape, index, word;
  } cases[] = {
      {0, 0, 0, 0}, {0, 0, 1, 1}, {1, 0, 1, 0}, {2, 0, 1, 3}, {3, 0, 1, 2}, {4, 0, 1, 4},
      {0, 1, 1, 3}, {1, 1, 1, 2}, {2, 1, 3, 1}, {3, 1, 1, 0}, {4, 1, 1, 4},
  };
  for (const Case& c : cases) {
    IMPSETTINGS v = Defaults();
    v.cellAlignment = c.alignment;
    // The page orientation is set outright, 2 for landscape and 1 for portrait, because 0 would
    // leave the choice to the layout.
    v.pageOrientation = c.pageLandscape != 0 ? 2 : 1;
    const PAGELAYOUT l = Layout(v);
    IMPMARKLAYOUT mark;
    ASSERT_EQ(imp_FillMarkLayout(&mark, nullptr, &l, 0, 0, c.index), 0);
    EXPECT_EQ(mark.alignment, c.word) << c.alignment << " " << c.pageLandscape << " " << c.index;
  }
  IMPMARKLAYOUT mark;
  EXPECT_EQ(imp_FillMarkLayout(&mark, nullptr, nullptr, 0, 0, 0), -1);
}

TEST(ImpImpose, GeometryFromTheResolvedForm) {
  // Turns tenths of a millimetre into 1/256 point, 18432 to the inch. The division drops the
  // fraction, so 2100 gives 152390 instead of 152390.55, and the checks allow one tenth either
  // way.
  const auto fixed = [](int32_t tenths) { return tenths * 18432 / 254; };
  PAPERGEOM form{};
  form.width = fixed(2100);
  form.height = fixed(2970);
  form.left = fixed(42);
  form.top = fixed(50);
  form.right = form.width - fixed(42);
  form.bottom = form.height - fixed(60);
  JOBSETTINGS job{};
  PAGELAYOUT l{};
  int32_t rotated = -1;
  ASSERT_EQ(imp_FillGeometry(&form, &job, &l, &rotated), 0);
  EXPECT_EQ(rotated, 0);
  EXPECT_NEAR(l.paperWidth, 2100, 1);
  EXPECT_NEAR(l.paperLength, 2970, 1);
  // The printable area is centred, whatever the form's own offsets.
  EXPECT_EQ(l.printLeft + l.printWidth + l.marginRight, l.paperWidth);
  EXPECT_LE(std::abs(l.marginTop - l.marginBottom), 1);
  // The form's margins of 50 and 60 leave 2860 of 2970 tenths; centring that area gives 55 at top
  // and bottom.
  EXPECT_NEAR(l.marginTop, 55, 1);
  EXPECT_EQ(l.paperFits, 1);

  // The form keeps its portrait width and height; the flag alone makes the function exchange them
  // and report the rotation.
  form.landscape = 1;
  ASSERT_EQ(imp_FillGeometry(&form, &job, &l, &rotated), 0);
  EXPECT_EQ(rotated, 1);
  EXPECT_NEAR(l.paperWidth, 2970, 1);
  // Reset so that the cases below start from the portrait form again.
  form.landscape = 0;

  job.fullPageArea = 1;
  ASSERT_EQ(imp_FillGeometry(&form, &job, &l, &rotated), 0);
  EXPECT_EQ(l.printWidth, l.paperWidth);
  EXPECT_EQ(l.printLeft + l.marginLeft + l.marginTop, 0);

  // The user's margins apply only when they leave an area.
  job.fullPageArea = 0;
  job.userMargins = 1;
  // The user's margins travel in the layout's printArea, which imp_FillGeometry reads from the
  // record it fills. They must therefore be copied in before the call, as PaperFromForm does with
  // its scratch layout.
  const int32_t wide[5] = {256, 100, 120, 140, 160};
  std::memcpy(l.printArea, wide, sizeof wide);
  ASSERT_EQ(imp_FillGeometry(&form, &job, &l, &rotated), 0);
  EXPECT_EQ(l.marginLeft, 100);
  EXPECT_EQ(l.marginBottom, 160);
  // 1100 and 1000 add up to the whole 2100 tenths of width, so no printable area would be left and
  // the form's own 42 comes back.
  const int32_t tooWide[5] = {256, 1100, 1000, 140, 160};
  std::memcpy(l.printArea, tooWide, sizeof tooWide);
  ASSERT_EQ(imp_FillGeometry(&form, &job, &l, &rotated), 0);
  EXPECT_NEAR(l.marginLeft, 42, 1);
  EXPECT_EQ(imp_FillGeometry(nullptr, &job, &l, &rotated), -1);
}

TEST(ImpImpose, PosterMarksFrameThePrintableArea) {
  const PAGELAYOUT l = Layout(Defaults());
  IMPSEGMENT seg[kImpPosterMarks];
  ASSERT_EQ(imp_PosterMarkSegments(&l, seg), 0);
  // Segment coordinates are sixteenths of a pixel: the 50 tenths of margin are about 118.1 pixels,
  // or 1890 units.
  const float x0 = Px(kMargin) * 16, y0 = Px(kMargin) * 16;
  const float x1 = Px(kA4W - kMargin) * 16, y1 = Px(kA4L - kMargin) * 16;
  int onCorner = 0, onEdge = 0;
  for (const IMPSEGMENT& s : seg) {
    // Straight, 10 mm long, inside the printable area, starting on its edge.
    EXPECT_TRUE(s.x0 == s.x1 || s.y0 == s.y1);
    EXPECT_NEAR(std::hypot(s.x1 - s.x0, s.y1 - s.y0), Px(kImpMarkLength) * 16, 2);
    // Both ends are checked, because a mark that starts on the edge could still run outwards into
    // the margin.
    for (const auto& p : {std::make_pair(s.x0, s.y0), std::make_pair(s.x1, s.y1)}) {
      EXPECT_GE(p.first, x0 - 1);
      EXPECT_LE(p.first, x1 + 1);
      EXPECT_GE(p.second, y0 - 1);
      EXPECT_LE(p.second, y1 + 1);
    }
    // Only the starting point is tested against the edges. On both an x and a y edge it is a
    // corner; on just one of them it lies along a side.
    const bool xEdge = std::abs(s.x0 - x0) <= 1 || std::abs(s.x0 - x1) <= 1;
    const bool yEdge = std::abs(s.y0 - y0) <= 1 || std::abs(s.y0 - y1) <= 1;
    onCorner += xEdge && yEdge;
    onEdge += xEdge != yEdge;
  }
  // Eight and four make up all twelve marks, so none starts away from the edge of the printable
  // area.
  EXPECT_EQ(onCorner, 8);
  EXPECT_EQ(onEdge, 4);
  const IMPMARKPEN pen = imp_MarkPen(1200, 600);
  // The width is the mean of both directions, each 1/288 inch: 4.17 and 2.08 pixels give 3.125.
  // Unequal resolutions are used so that taking just one of them would fail.
  EXPECT_FLOAT_EQ(pen.lineWidth, (1200 / 288.0f + 600 / 288.0f) / 2);
  EXPECT_FLOAT_EQ(pen.dashOn, 80);
  EXPECT_FLOAT_EQ(pen.dashOff, 20);
  EXPECT_EQ(imp_PosterMarkSegments(nullptr, seg), -1);
}

TEST(ImpImpose, TurnFlagOfTheTray) {
  struct Case {
    // For tray 4 the entry decides and item 1352 is ignored: 2 gives 1 even with item 438 set, 0
    // and 3 give 1 unless it is set, and 1 or a missing entry (-1) gives 0. For the other trays
    // the entry is ignored and the flag follows item 1352.
    int32_t tray, entry, item438, item1352, flag;
  } cases[] = {
      {4, 0, 0, 0, 1}, {4, 3, 0, 0, 1}, {4, 0, 1, 0, 0}, {4, 3, 1, 1, 0}, {4, 2, 1, 0, 1},
      {4, 1, 0, 1, 0}, {4, -1, 0, 1, 0}, {1, 2, 0, 0, 0}, {1, -1, 0, 1, 1}, {5, 0, 0, 1, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(imp_TurnFlag(c.tray, c.entry, c.item438, c.item1352), c.flag)
        << c.tray << " " << c.entry << " " << c.item438 << " " << c.item1352;
}

TEST(ImpImpose, UnitsRoundToNearest) {
  // 1/256 point: one inch is 18432 units and 254 tenths of a millimetre.
  EXPECT_EQ(imp_TenthsFromFixed(18432), 254);
  EXPECT_EQ(imp_TenthsFromFixed(0), 0);
  // 36 and 37 units lie on either side of half a tenth, so the pair tells rounding to nearest from
  // cutting off or rounding up.
  EXPECT_EQ(imp_TenthsFromFixed(36), 0);   // 0.496 tenths
  EXPECT_EQ(imp_TenthsFromFixed(37), 1);   // 0.51 tenths
  EXPECT_EQ(imp_TenthsFromFixed(36 * 18432), 9144);  // 36 inches
  EXPECT_NEAR(imp_PixelsFromTenths(254, 600), 600, 1e-4);
}

}  // namespace

TEST(ImpImpose, TheFormIsFittedOntoThePaperPrintedOn) {
  // The application's form and the paper printed on differ: the form's
  // printable box is scaled into the paper's, filling it along one axis.
  PAPERREC a5{};
  a5.paperCode = 11;
  a5.width = 1480;
  a5.length = 2100;
  a5.printLeft = a5.printTop = kMargin;
  a5.printWidth = a5.width - 2 * kMargin;
  a5.printLength = a5.length - 2 * kMargin;
  a5.marginLeft = a5.marginRight = a5.marginTop = a5.marginBottom = kMargin;
  a5.fits = 1;
  const struct {
    const char* what;
    // The form goes into the layout's leading fields and the paper into l.paper, the two places
    // Layout fills with the same A4.
    PAPERREC form, paper;
    // The smaller of the two axis ratios must win. A5 on A4 gives 2000/1380 = 1.449 and 2870/2000
    // = 1.435, so about 1.435; A4 on A5 gives 0.690 and 0.697, so 0.690.
    float minScale, maxScale;
  } cases[] = {
      {"A5 on A4", a5, A4(), 1.3f, 1.5f},
      {"A4 on A5", A4(), a5, 0.65f, 0.75f},
  };
  for (const auto& c : cases) {
    PAGELAYOUT l = Layout(Defaults());
    // Replaces the form after the layout is filled. ExpectedCell takes its margins from these
    // leading fields, which works because both papers have the same 50 tenths all round.
    std::memcpy(&l, &c.form, sizeof c.form);
    l.paper = c.paper;
    IMPMATRIX m;
    ASSERT_EQ(imp_GetTransform(&m, &l, 0, 0, 0, nullptr), 0) << c.what;
    float page[4], cell[4];
    PageBox(l, page);
    ExpectedCell(l, 0, 0, cell);
    EXPECT_TRUE(CornersInside(m, page, cell)) << c.what;
    EXPECT_GT(m.a, c.minScale) << c.what;
    EXPECT_LT(m.a, c.maxScale) << c.what;
    float x0, y0, x1, y1;
    imp_Apply(m, page[0], page[1], &x0, &y0);
    imp_Apply(m, page[2], page[3], &x1, &y1);
    // One axis must be filled to within two pixels. Without this a page that is merely small
    // enough would pass the corner check. A5 on A4 fills the height, A4 on A5 the width.
    const bool fillsWidth = std::fabs((x1 - x0) - (cell[2] - cell[0])) < 2;
    const bool fillsHeight = std::fabs((y1 - y0) - (cell[3] - cell[1])) < 2;
    EXPECT_TRUE(fillsWidth || fillsHeight) << c.what;
  }
}
