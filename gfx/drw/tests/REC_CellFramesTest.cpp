// The frames around imposed cells: what reaches the raster library for a
// sheet of two cells at several resolutions, read back as line segments,
// and how the frames leave the drawing state for the pages.
#include <cmath>

#include "gfx/drw/REC_CellFrames.h"
#include "gfx/drw/tests/DRW_TestDoubles.h"

namespace {

// Each row reads left, top, right, bottom. The two cells share the edge x = 100, so with an inset
// of 2 the neighbouring uprights fall at 98 and 102.
const int32_t kCells[2][4] = {{0, 0, 100, 200}, {100, 0, 200, 200}};

using Segment = DrwSegment;

class CellFrames : public DrwFixture {
 protected:
  // Each path of the log as the segment it draws: a move, one line, a draw.
  std::vector<Segment> Segments() const { return DrwPathSegments(qrd_.Log()); }
  // Gives the earliest logged call of that name, or an empty string when there was none, so the
  // log must be reset before each case.
  std::string First(const char* name) const {
    const std::vector<std::string> calls = qrd_.Calls(name);
    return calls.empty() ? std::string() : calls.front();
  }
};

TEST_F(CellFrames, EachCellGetsAClosedClockwiseFrameInsetByHalfThePen) {
  const struct {
    // Insets are listed per axis, not worked out from the width: 1200 by 300 expects 3 across and
    // 1 down under a single width of 3, and 2400 expects 5 for a width of 8.
    int32_t xResolution, yResolution;
    int32_t hx, hy;
    float width;
  } cases[] = {
      {600, 600, 2, 2, 2.0f},
      {1200, 300, 3, 1, 3.0f},
      {0, 0, 2, 2, 2.0f},  // an unknown resolution counts as 600
      {2400, 2400, 5, 5, 8.0f},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.xResolution) + "x" + std::to_string(k.yResolution));
    pdev_.xResolution = k.xResolution;
    pdev_.yResolution = k.yResolution;
    qrd_.reset();
    ASSERT_EQ(0, rec_DrawCellFrames(&pdev_, 2, kCells));

    const std::vector<std::string> names = Names();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ("QR_InitClip", names.front()) << "the frames are clipped by nothing of the page";
    EXPECT_EQ("QR_SetAxis", names.back());
    // These six numbers are the identity matrix, so the closing call leaves no scale or offset
    // behind.
    EXPECT_EQ(std::vector<std::string>({DrwReal(1), DrwReal(0), DrwReal(0), DrwReal(1), DrwReal(0), DrwReal(0)}),
              DrwArgs(First("QR_SetAxis")));
    EXPECT_EQ(std::vector<std::string>({DrwReal(k.width)}), DrwArgs(First("QR_SetLineWidth")));
    EXPECT_EQ(std::vector<std::string>({"2"}), DrwArgs(First("QR_SetLineJoin")));
    EXPECT_EQ(std::vector<std::string>({"2"}), DrwArgs(First("QR_SetLineCap")));
    EXPECT_EQ("1", DrwArgs(First("QR_SetLineType")).at(0));
    EXPECT_EQ(std::vector<std::string>({"1"}), DrwArgs(First("QR_SetDrawMode")));
    EXPECT_EQ(std::vector<std::string>({"1", "13"}), DrwArgs(First("QR_SetRopMode")));
    EXPECT_EQ(std::vector<std::string>({"1", "4", "[000000]"}), DrwArgs(First("QR_SetSolidColor")));

    const std::vector<Segment> sides = Segments();
    // Fatal on a mismatch, because the loops below index sides 0 to 7.
    ASSERT_EQ(8u, sides.size());
    for (size_t cell = 0; cell < 2; ++cell) {
      SCOPED_TRACE("cell " + std::to_string(cell));
      const float left = static_cast<float>(kCells[cell][0] + k.hx), top = static_cast<float>(kCells[cell][1] + k.hy);
      const float right = static_cast<float>(kCells[cell][2] - k.hx);
      const float bottom = static_cast<float>(kCells[cell][3] - k.hy);
      double area = 0;  // twice the signed area; positive is clockwise with y down
      for (size_t s = 0; s < 4; ++s) {
        const Segment& a = sides[4 * cell + s];
        // The modulo pairs the fourth side with the first, which is what proves the frame closed.
        const Segment& b = sides[4 * cell + (s + 1) % 4];
        EXPECT_EQ(a.x1, b.x0);
        EXPECT_EQ(a.y1, b.y0) << "each side starts where the one before it ended";
        EXPECT_TRUE(a.x0 == a.x1 || a.y0 == a.y1) << "sides are upright or level";
        for (float x : {a.x0, a.x1}) EXPECT_TRUE(x == left || x == right) << x;
        for (float y : {a.y0, a.y1}) EXPECT_TRUE(y == top || y == bottom) << y;
        // Shoelace sum over the sides. For the first cell at 600 the corners are 2, 2 and 98, 198,
        // and clockwise from the top left the terms are -192, 19208, 19008 and -392, giving 37632
        // = 2 * 96 * 196. The reverse direction would give -37632, and a retraced side would fall
        // short.
        area += static_cast<double>(a.x0) * a.y1 - static_cast<double>(a.x1) * a.y0;
      }
      EXPECT_EQ(2.0 * (right - left) * (bottom - top), area) << "the whole inset rectangle, clockwise";
    }
  }
}

TEST_F(CellFrames, TheFramesBypassTheCacheAndLeaveItAsItWasWithTheStateForgotten) {
  static const uint8_t kBlack[3] = {0, 0, 0};
  pdev_.xResolution = pdev_.yResolution = 600;
  // Sets a pen and clip beforehand, so that a cached setter would have something to match and
  // could drop the frames' own calls.
  ASSERT_EQ(0, rec_SetCellFramePen(ds(), 2, 2));
  ASSERT_EQ(0, drw_InitClip(ds()));
  qrd_.reset();
  ASSERT_EQ(0, rec_DrawCellFrames(&pdev_, 1, kCells));
  EXPECT_EQ(1u, qrd_.Calls("QR_SetSolidColor").size()) << "the page's own pen cannot stand in for the frames'";
  EXPECT_EQ(1u, qrd_.Calls("QR_SetLineWidth").size());

  qrd_.reset();
  ASSERT_EQ(0, drw_SetSolidColor(ds(), kDrwTargetPen, kDrwColourRgb, kBlack));
  // The colour equals the frames' black. Had their state been remembered, neither call would be
  // logged; with the cache off, both would be.
  ASSERT_EQ(0, drw_SetSolidColor(ds(), kDrwTargetPen, kDrwColourRgb, kBlack));
  EXPECT_EQ(1u, qrd_.Calls("QR_SetSolidColor").size()) << "forgotten after the frames, then cached again";

  // The call returns the previous setting, so this line checks that the cache was on and also
  // turns it off for the next run.
  EXPECT_EQ(1, drw_EnableStateCache(ds(), 0)) << "the cache was on before and is on again";
  ASSERT_EQ(0, rec_DrawCellFrames(&pdev_, 1, kCells));
  EXPECT_EQ(0, drw_EnableStateCache(ds(), 1)) << "an off cache stays off";
}

TEST_F(CellFrames, AFailedStepFailsTheResultWhileTheFramesAreStillDrawn) {
  // The failures cover the opening call, the pen setup, the drawing itself and the closing call.
  for (const char* failing : {"QR_InitClip", "QR_SetLineCap", "QR_DrawPath", "QR_SetAxis"}) {
    SCOPED_TRACE(failing);
    qrd_.reset();
    qrd_.fail(failing, 1, -1);
    EXPECT_EQ(-1, rec_DrawCellFrames(&pdev_, 2, kCells));
    // Two cells of four sides each, attempted even when drawing is the step that fails.
    EXPECT_EQ(8u, qrd_.Calls("QR_DrawPath").size());
    EXPECT_EQ(1u, qrd_.Calls("QR_SetAxis").size());
    EXPECT_EQ(1, drw_EnableStateCache(ds(), 1)) << "the cache is given back";
  }
  // Starts an empty log, so the last check covers all three refusals: none may reach the raster
  // library.
  qrd_.reset();
  EXPECT_EQ(-1, rec_DrawCellFrames(nullptr, 2, kCells));
  EXPECT_EQ(-1, rec_DrawCellFrames(&pdev_, 2, nullptr));
  DRAWSTATE* state = pdev_.drawState;
  pdev_.drawState = nullptr;
  EXPECT_EQ(-1, rec_DrawCellFrames(&pdev_, 2, kCells));
  // Gives the fixture back the state it was set up with.
  pdev_.drawState = state;
  EXPECT_TRUE(qrd_.Log().empty());
}

}  // namespace
