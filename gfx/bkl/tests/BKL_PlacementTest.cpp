// Booklet pages checked by where their corners land: A5 pages two to a
// side of an A4 sheet, each inside its own half, clear of the fold by the
// gutter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "gfx/bkl/BKL_Placement.h"

namespace {

constexpr int32_t kRes = 600;
constexpr uint16_t kMargin = 50;

float Px(int32_t tenths) { return static_cast<float>(tenths) * kRes / 254.0f; }

PAPERREC Paper(uint16_t width, uint16_t length) {
  PAPERREC p{};
  p.width = width;
  p.length = length;
  p.printWidth = static_cast<uint16_t>(width - 2 * kMargin);
  p.printLength = static_cast<uint16_t>(length - 2 * kMargin);
  p.printLeft = p.printTop = kMargin;
  p.marginLeft = p.marginRight = p.marginTop = p.marginBottom = kMargin;
  p.fits = 1;
  return p;
}

PAGELAYOUT BookletLayout(int32_t alignment, uint16_t gutter, int32_t reduceToFit) {
  // The application's form is the booklet page (the layout's leading
  // fields); the paper printed on is the sheet.
  PAGELAYOUT l{};
  const PAPERREC page = Paper(1480, 2100);
  std::memcpy(&l, &page, sizeof page);
  l.paper = Paper(2100, 2970);
  l.resolutionX = l.resolutionY = kRes;
  l.pagesPerSheet = 1;
  l.cellColumns = l.cellRows = 1;
  l.zoomPercent = 100;
  l.cellAlignment = alignment;
  l.bookletGutterOn = gutter != 0;
  l.bookletGutter = gutter;
  l.reduceToFit = reduceToFit;
  return l;
}

struct Landed {
  float x0, y0, x1, y1;  // bounds of the four corners on the sheet
};

Landed Place(const PAGELAYOUT& l, int32_t index, int rightHalf, int turn, IMPMATRIX* m) {
  IMPMARKLAYOUT mark;
  EXPECT_EQ(imp_FillMarkLayout(&mark, nullptr, &l, 0, 0, index), 0);
  mark.rightHalf = rightHalf;
  mark.turn = turn;
  EXPECT_EQ(bkl_BuildPlacement(m, &mark), 0);
  // Coordinates from the printable area's corner.
  const float w = Px(l.printWidth), h = Px(l.printLength);
  Landed r{1e9f, 1e9f, -1e9f, -1e9f};
  for (int i = 0; i < 4; ++i) {
    float x, y;
    imp_Apply(*m, (i & 1) ? w : 0, (i & 2) ? h : 0, &x, &y);
    r.x0 = std::min(r.x0, x), r.y0 = std::min(r.y0, y), r.x1 = std::max(r.x1, x), r.y1 = std::max(r.y1, y);
  }
  return r;
}

TEST(BklPlacement, EachHalfHoldsItsPage) {
  const float sheetW = Px(2100), sheetL = Px(2970), fold = sheetL / 2, m = Px(kMargin);
  for (int turn = 0; turn <= 1; ++turn)
    for (int32_t alignment = 0; alignment <= 4; ++alignment)
      for (int32_t index = 0; index <= 1; ++index) {
        const PAGELAYOUT l = BookletLayout(alignment, 0, 0);
        IMPMATRIX left, right;
        const Landed a = Place(l, index, 0, turn, &left);
        const Landed b = Place(l, index, 1, turn, &right);
        // The left half of the turned frame is the lower half of the sheet
        // as fed; the half turn swaps them.
        const Landed& lower = turn ? b : a;
        const Landed& upper = turn ? a : b;
        SCOPED_TRACE(testing::Message() << "turn " << turn << " alignment " << alignment << " page " << index);
        EXPECT_GE(lower.y0, fold - 1.5f);
        EXPECT_LE(lower.y1, sheetL - m + 1.5f);
        EXPECT_GE(upper.y0, m - 1.5f);
        EXPECT_LE(upper.y1, fold + 1.5f);
        for (const Landed* r : {&a, &b}) {
          EXPECT_GE(r->x0, m - 1.5f);
          EXPECT_LE(r->x1, sheetW - m + 1.5f);
        }
        // The halves differ only in where the page sits along the fold's
        // normal: same turn and scale.
        EXPECT_FLOAT_EQ(left.a, right.a);
        EXPECT_FLOAT_EQ(left.b, right.b);
        EXPECT_FLOAT_EQ(left.c, right.c);
        EXPECT_FLOAT_EQ(left.d, right.d);
        // Pages lie across the sheet: the page's x runs along the sheet's y.
        EXPECT_EQ(left.a, 0.0f);
        EXPECT_NE(left.b, 0.0f);
      }
}

TEST(BklPlacement, GutterKeepsPagesOffTheFold) {
  const float fold = Px(2970) / 2, gutter = Px(150);
  for (int reduce = 0; reduce <= 1; ++reduce) {
    const PAGELAYOUT l = BookletLayout(4, 150, reduce);
    IMPMATRIX m;
    const Landed a = Place(l, 0, 0, 0, &m);
    const Landed b = Place(l, 0, 1, 0, &m);
    EXPECT_GE(a.y0, fold + gutter - 1.5f) << reduce;
    EXPECT_LE(b.y1, fold - gutter + 1.5f) << reduce;
    // Shrinking keeps the outer edge where it was; shifting pushes it out.
    const PAGELAYOUT plain = BookletLayout(4, 0, 0);
    const Landed p = Place(plain, 0, 0, 0, &m);
    if (reduce != 0)
      EXPECT_LT(a.y1 - a.y0, p.y1 - p.y0);
    else
      EXPECT_NEAR(a.y1 - a.y0, p.y1 - p.y0, 1.0);
  }
}

TEST(BklPlacement, RefusesMissingRecordsAndEmptyPages) {
  IMPMATRIX m;
  IMPMARKLAYOUT mark;
  const PAGELAYOUT l = BookletLayout(0, 0, 0);
  ASSERT_EQ(imp_FillMarkLayout(&mark, nullptr, &l, 0, 0, 0), 0);
  EXPECT_EQ(bkl_BuildPlacement(nullptr, &mark), -1);
  EXPECT_EQ(bkl_BuildPlacement(&m, nullptr), -1);
  mark.pageBox[2] = mark.pageBox[0];
  EXPECT_EQ(bkl_BuildPlacement(&m, &mark), -1);
}

}  // namespace
