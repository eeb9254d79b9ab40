// The imposition over a device context: the cut marks of a poster page as
// the recording raster library receives them (read back as segments), the
// current page's transform against its cell's rectangle on both sides, the
// origin offset of the escapes, and the layout's papers from the device
// context's resolved forms.
#include <cmath>
#include <utility>

#include "gfx/drw/tests/DRW_TestDoubles.h"
#include "gfx/imp/IMP_Pdev.h"
#include "gfx/pdev/PDEV_Later.h"

namespace {

constexpr int32_t kRes = 600;

float Px(int32_t tenths, int32_t res = kRes) { return static_cast<float>(tenths) * res / 254.0f; }

PAPERREC Paper(uint16_t width, uint16_t length, uint16_t margin) {
  PAPERREC p{};
  p.paperCode = 9;
  p.width = width;
  p.length = length;
  p.printLeft = p.printTop = margin;
  p.printWidth = static_cast<uint16_t>(width - 2 * margin);
  p.printLength = static_cast<uint16_t>(length - 2 * margin);
  p.marginLeft = p.marginRight = p.marginTop = p.marginBottom = margin;
  p.fits = 1;
  return p;
}

// A form in the device context's units (1/18432 inch) from tenths of a
// millimetre, printable to margin of each edge.
PAPERGEOM Form(int32_t width, int32_t length, int32_t margin) {
  const auto units = [](int32_t tenths) { return static_cast<int32_t>(std::lround(tenths * 18432.0 / 254.0)); };
  PAPERGEOM g{};
  g.width = units(width);
  g.height = units(length);
  g.left = g.top = units(margin);
  g.right = g.width - units(margin);
  g.bottom = g.height - units(margin);
  return g;
}

class ImpPdev : public DrwFixture {
 protected:
  void SetUp() override {
    DrwFixture::SetUp();
    Layout(1, 1, 1);
  }
  void Layout(int32_t pagesPerSheet, uint16_t columns, uint16_t rows) {
    PAGELAYOUT& l = pdev_.layout;
    l = PAGELAYOUT{};
    const PAPERREC a4 = Paper(2100, 2970, 50);
    std::memcpy(&l, &a4, sizeof a4);
    l.paper = a4;
    l.resolutionX = l.resolutionY = kRes;
    l.pagesPerSheet = pagesPerSheet;
    l.cellColumns = columns;
    l.cellRows = rows;
    l.cellOrder = 3;
    l.zoomPercent = 100;
    l.posterColumns = l.posterRows = 1;
  }
};

TEST_F(ImpPdev, PosterMarksAreTwelveDashedTenMillimetreSegments) {
  for (const int32_t res : {600, 1200}) {
    SCOPED_TRACE(res);
    pdev_.layout.resolutionX = pdev_.layout.resolutionY = static_cast<uint16_t>(res);
    drw_EnableStateCache(ds(), 1);
    qrd_.reset();
    ASSERT_EQ(0, imp_DrawPosterMarks(&pdev_));

    const std::vector<DrwSegment> marks = DrwPathSegments(qrd_.Log());
    ASSERT_EQ(12u, marks.size());
    const float left = Px(50, res), top = Px(50, res), right = Px(2050, res), bottom = Px(2920, res);
    int horizontal = 0;
    for (const DrwSegment& m : marks) {
      // Straight along one axis, 10 mm long, inside the printable area,
      // starting on its edge.
      EXPECT_TRUE(m.x0 == m.x1 || m.y0 == m.y1);
      horizontal += m.y0 == m.y1 ? 1 : 0;
      EXPECT_NEAR(Px(100, res), std::hypot(m.x1 - m.x0, m.y1 - m.y0), 0.2f);
      for (const float x : {m.x0, m.x1}) EXPECT_TRUE(x >= left - 0.1f && x <= right + 0.1f) << x;
      for (const float y : {m.y0, m.y1}) EXPECT_TRUE(y >= top - 0.1f && y <= bottom + 0.1f) << y;
      const bool onEdge = std::fabs(m.x0 - left) < 0.1f || std::fabs(m.x0 - right) < 0.1f ||
                          std::fabs(m.y0 - top) < 0.1f || std::fabs(m.y0 - bottom) < 0.1f;
      EXPECT_TRUE(onEdge) << m.x0 << "," << m.y0;
    }
    EXPECT_EQ(6, horizontal);

    const std::vector<std::string> type = qrd_.Calls("QR_SetLineType");
    ASSERT_EQ(1u, type.size());
    const std::vector<std::string> args = DrwArgs(type[0]);
    ASSERT_EQ(4u, args.size());
    EXPECT_EQ("2", args[2]) << "on and off";
    const std::vector<float> dashes = DrwReals(args[3]);
    ASSERT_EQ(2u, dashes.size());
    EXPECT_FLOAT_EQ(40.0f * res / 600, dashes[0]);
    EXPECT_FLOAT_EQ(10.0f * res / 600, dashes[1]);

    // Drawn under the sheet's transform, which is taken back afterwards;
    // the state cache is as it was.
    const std::vector<std::string> axes = qrd_.Calls("QR_SetAxis");
    ASSERT_EQ(2u, axes.size());
    auto reals = [](const std::string& line) {
      std::vector<float> out;
      for (const std::string& a : DrwArgs(line))
        for (const float f : DrwReals(a)) out.push_back(f);
      return out;
    };
    IMPMATRIX mark;
    ASSERT_EQ(0, imp_MarkTransform(&pdev_, &mark));
    const std::vector<float> first = reals(axes[0]);
    ASSERT_EQ(6u, first.size());
    EXPECT_FLOAT_EQ(mark.tx, first[4]);
    EXPECT_FLOAT_EQ(mark.ty, first[5]);
    EXPECT_EQ((std::vector<float>{1, 0, 0, 1, 0, 0}), reals(axes[1]));
    EXPECT_EQ(1, drw_EnableStateCache(ds(), 1));
  }
  // Margins that leave no room for two marks along an edge.
  pdev_.layout.marginLeft = pdev_.layout.marginRight = 1000;
  EXPECT_EQ(-1, imp_DrawPosterMarks(&pdev_));
}

TEST_F(ImpPdev, EachPageLiesInItsCellOnEitherSide) {
  Layout(4, 2, 2);
  pdev_.layout.binding = 2;  // long edge: the back is turned by the half
  const float sheetW = Px(2100), sheetH = Px(2970);
  const float box[4] = {Px(50), Px(50), Px(2050), Px(2920)};
  for (uint16_t side = 0; side <= 1; ++side)
    for (uint16_t cell = 0; cell < 4; ++cell) {
      SCOPED_TRACE(testing::Message() << "side " << side << " cell " << cell);
      pdev_.seq.sideIndex = side;
      pdev_.seq.cellSlot = cell;
      IMPMATRIX m;
      int32_t rect[4];
      ASSERT_EQ(0, imp_PageTransform(&pdev_, &m));
      ASSERT_EQ(0, imp_CellRectangle(&pdev_, rect, cell));
      for (int k = 0; k < 4; ++k) {
        float x, y;
        imp_Apply(m, box[(k & 1) ? 2 : 0], box[(k & 2) ? 3 : 1], &x, &y);
        EXPECT_TRUE(x >= rect[0] - 1.5f && x <= rect[2] + 1.5f && y >= rect[1] - 1.5f && y <= rect[3] + 1.5f)
            << x << "," << y;
      }
      if (side == 1) {
        // The back's cell is the front's, turned with the sheet.
        pdev_.seq.sideIndex = 0;
        int32_t front[4];
        ASSERT_EQ(0, imp_CellRectangle(&pdev_, front, cell));
        EXPECT_NEAR(sheetW - front[2], rect[0], 1.0);
        EXPECT_NEAR(sheetH - front[3], rect[1], 1.0);
        EXPECT_NEAR(sheetW - front[0], rect[2], 1.0);
        EXPECT_NEAR(sheetH - front[1], rect[3], 1.0);
      }
    }
  int32_t rect[4];
  EXPECT_EQ(-1, imp_CellRectangle(&pdev_, rect, 32));
}

// The origin offset moves what the page draws by those device pixels, the
// whole way across the page as well as a little, upright or turned: a point
// drawn under the moved transform lands where the point offset lands under
// the plain one.
TEST_F(ImpPdev, OriginOffsetMovesThePagesDrawingByItsPixels) {
  IMPMATRIX plain, mark, moved;
  ASSERT_EQ(0, imp_OffsetTransform(&pdev_, &plain, 0, 0, 0));
  ASSERT_EQ(0, imp_MarkTransform(&pdev_, &mark));
  EXPECT_FLOAT_EQ(plain.tx, mark.tx);
  EXPECT_FLOAT_EQ(plain.ty, mark.ty);
  struct Case {
    int32_t dx, dy, vertical;
  };
  for (const Case c : {Case{120, 60, 0}, Case{4600, 6600, 0}, Case{-250, 40, 0}, Case{4600, 300, 1}}) {
    ASSERT_EQ(0, imp_OffsetTransform(&pdev_, &plain, 0, 0, c.vertical));
    ASSERT_EQ(0, imp_OffsetTransform(&pdev_, &moved, c.dx, c.dy, c.vertical));
    for (const auto& [x, y] : {std::pair<float, float>{0, 0}, {37, 211}}) {
      float mx = 0, my = 0, px = 0, py = 0;
      imp_Apply(moved, x, y, &mx, &my);
      imp_Apply(plain, x + static_cast<float>(c.dx), y + static_cast<float>(c.dy), &px, &py);
      EXPECT_NEAR(px, mx, 0.05f) << c.dx << "," << c.dy << " turned " << c.vertical;
      EXPECT_NEAR(py, my, 0.05f) << c.dx << "," << c.dy << " turned " << c.vertical;
    }
    EXPECT_FLOAT_EQ(plain.a, moved.a);
    EXPECT_FLOAT_EQ(plain.d, moved.d);
  }
  ASSERT_EQ(0, imp_OffsetTransform(&pdev_, &moved, 1000000, -1000000, 0));
  EXPECT_TRUE(std::isfinite(moved.tx) && std::isfinite(moved.ty));
  EXPECT_EQ(-1, imp_OffsetTransform(&pdev_, nullptr, 0, 0, 0));
}

TEST_F(ImpPdev, LayoutPapersComeFromTheResolvedForms) {
  // The application asks for A5 and the job prints on A4.
  pdev_.requested = Form(1480, 2100, 42);
  pdev_.output = Form(2100, 2970, 42);
  ASSERT_EQ(0, lay_InitFromPaper(&pdev_));
  const PAGELAYOUT& l = pdev_.layout;
  EXPECT_EQ(1480, l.paperWidth);
  EXPECT_EQ(2100, l.paperLength);
  EXPECT_EQ(1480 - 84, l.printWidth);
  EXPECT_EQ(42, l.printLeft);
  EXPECT_EQ(1, l.pagesPerSheet);
  PAPERREC paper{};
  ASSERT_EQ(0, imp_FillPaper(&pdev_, &pdev_.devmode, &paper));
  EXPECT_EQ(2100, paper.width);
  EXPECT_EQ(2970, paper.length);
  EXPECT_EQ(2100 - 84, paper.printWidth);
  EXPECT_EQ(1, paper.fits);
  // With both in the layout, the A5 page is enlarged onto the A4 sheet.
  pdev_.layout.paper = paper;
  IMPMATRIX m;
  ASSERT_EQ(0, imp_PageTransform(&pdev_, &m));
  EXPECT_GT(m.a, 1.3f);
  // A device context without a resolved paper has nothing to lay out.
  pdev_.requested = PAPERGEOM{};
  pdev_.output = PAPERGEOM{};
  EXPECT_EQ(-1, imp_FillPaper(&pdev_, &pdev_.devmode, &paper));
}

}  // namespace
