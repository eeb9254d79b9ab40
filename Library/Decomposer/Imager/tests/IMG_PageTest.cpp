// The page and the terminator filter over the recording page-manager
// interface: what a scripted page sends, and how the graphics state,
// brushes, paths and clips behave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Library/Decomposer/Imager/IMG_CommandFilter.h"
#include "Library/Decomposer/Imager/IMG_CommandFilterTerminator.h"
#include "Library/Decomposer/Imager/IMG_Job.h"
#include "Library/Decomposer/Imager/IMG_Page.h"
#include "Library/Decomposer/Imager/IMG_Path.h"
#include "Library/Decomposer/Imager/tests/GeomTestSupport.h"
#include "rast/sys/IMG_Sys.h"

namespace {

using Calls = std::vector<std::string>;

// Builds a page and a terminator filter over dl, which records what reaches the page manager.
// Tests call the filter through t->ops and read the outcome from the page's graphics state, from
// dl.calls and from Log(). The page must exist before the terminator that is created over it, and
// TearDown takes them down in the reverse order.
struct PageFixture : ::testing::Test {
  geomtest::Job job;
  geomtest::Page dl{128, 128};
  IMG_Job imager{};
  char* logText = nullptr;
  size_t logSize = 0;
  IMG_Page* page = nullptr;
  IMG_CommandFilter* t = nullptr;

  void SetUp() override {
    imager.pmi = dl.pmi();
    job.context()->job = &imager;
    // open_memstream sets logText and logSize only when the stream is flushed or closed, and later
    // writes may move the buffer.
    job.context()->logStream = open_memstream(&logText, &logSize);
    page = IMG_Page_Create(job.context(), 128, 128, 1);
    ASSERT_NE(page, nullptr);
    t = IMG_CommandFilterTerminator_Create(job.context(), 0, page);
    ASSERT_NE(t, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when an assertion in SetUp has failed, so either pointer may still be
    // null here.
    if (t != nullptr) {
      EXPECT_EQ(t->ops.Destroy(t), 0);
    }
    if (page != nullptr) {
      EXPECT_EQ(IMG_Page_Destroy(page), 0);
    }
    // The buffer belongs to the caller, and may be freed only once the stream that writes to it is
    // closed.
    std::fclose(job.context()->logStream);
    std::free(logText);
  }
  std::string Log() {
    std::fflush(job.context()->logStream);
    return std::string(logText, logSize);
  }
  // Puts the values into memory from the job's own allocator. Line points and dashes are handed
  // over in such arrays, and the tests do not free them. T has to be trivially copyable, as the
  // memory is raw.
  template <typename T>
  T* Copy(std::vector<T> v) {
    auto* p = static_cast<T*>(IMG_Sys_Alloc(job.context()->services, v.size() * sizeof(T)));
    std::copy(v.begin(), v.end(), p);
    return p;
  }
};

const uint8_t kWhite[3] = {255, 255, 255};

TEST_F(PageFixture, ScriptedPage) {
  // The default black hairline.
  ASSERT_EQ(t->ops.DrawLine(t, 2, Copy<IMG_Point>({{10, 10}, {50, 10}})), 0);
  // A white fill of a non-exact rectangle.
  ASSERT_EQ(t->ops.SetSolidColor(t, 0, 0, kWhite), 0);
  // Draw mode 0 fills, 1 strokes, as on a new page, and 2 fills and then strokes.
  ASSERT_EQ(t->ops.SetDrawMode(t, 0), 0);
  // With the last argument 0 the far edges lose one unit: 20 to 30 becomes 20 to 29, which is rows
  // 20 to 28 and x from 20.00 to 29.00.
  ASSERT_EQ(t->ops.DrawRectangle(t, {20, 20}, {30, 30}, 0), 0);
  // A mode-2 clip rectangle: no object, the exact box.
  ASSERT_EQ(t->ops.SetRectangleClip(t, 2, {0, 0}, {60, 60}), 0);
  // A path fill.
  ASSERT_EQ(t->ops.InitPath(t), 0);
  ASSERT_EQ(t->ops.MovePoint(t, {40, 40}), 0);
  const IMG_Point rest[3] = {{50, 40}, {50, 50}, {40, 50}};
  ASSERT_EQ(t->ops.AddLinePath(t, rest, 3), 0);
  ASSERT_EQ(t->ops.ClosePath(t), 0);
  ASSERT_EQ(t->ops.DrawPath(t), 0);
  EXPECT_EQ(page->currentPath, nullptr);
  // FillBox lists its first and last row, both included, then its left and right x. The path from
  // 40 to 50 therefore gives rows 40 to 49 but x 40.00 to 50.00. The clip box has no StartObject
  // around it, and the colour is sent again once the clip has ended.
  const Calls drawing{"Solid 000000", "StartObject 1", "Line", "EndObject",
                      "Solid FFFFFF", "StartObject 1", "FillBox 20 28 20.00 29.00 1 1",
                      "EndObject", "StartClip 2 1", "FillBox 0 59 0.00 60.00 1 1", "EndClip",
                      "Solid FFFFFF", "StartObject 1", "FillBox 40 49 40.00 50.00 1 1",
                      "EndObject"};
  EXPECT_EQ(dl.calls, drawing);
  dl.calls.clear();
  // The page margins as the page controller paints them before showing:
  // white, fill then stroke, the top band of a page 128 wide.
  ASSERT_EQ(t->ops.SetMatrix(t, 1, 0, 0, 1, 0, 0), 0);
  ASSERT_EQ(t->ops.SetDrawMode(t, 2), 0);
  ASSERT_EQ(t->ops.SetSolidColor(t, 2, 0, kWhite), 0);
  ASSERT_EQ(t->ops.InitClip(t), 0);
  ASSERT_EQ(t->ops.DrawRectangle(t, {0, 0}, {128.5f, 4}, 0), 0);
  ASSERT_GE(dl.calls.size(), 9u);
  EXPECT_EQ(Calls(dl.calls.begin(), dl.calls.begin() + 6),
            (Calls{"SetOrigin 0 0", "InitClip", "Solid FFFFFF", "StartObject 1",
                   "FillBox 0 2 0.00 127.50 1 1", "EndObject"}));
  EXPECT_EQ(dl.calls[6], "Solid FFFFFF");
  EXPECT_EQ(dl.calls[7], "StartObject 1");
  EXPECT_EQ(dl.calls.back(), "EndObject");
  EXPECT_EQ(t->ops.ShowPage(t), 0);
  EXPECT_EQ(t->ops.Flush(t), 0);
}

TEST_F(PageFixture, FailingClipFigureEndsTheClipAndRestoresTheState) {
  page->graphicsContext.fillRule = 1;
  ASSERT_EQ(t->ops.SetRopMode(t, 1, 204), 0);
  // A failAfter of 0 makes the clip's figure fail, and -1 turns failing off again. The clip has
  // already been started by then, so EndClip must still be sent before the -1 comes back.
  dl.failAfter = 0;
  EXPECT_EQ(t->ops.SetRectangleClip(t, 4, {0, 0}, {10, 10}), -1);
  EXPECT_EQ(dl.calls.back(), "EndClip");
  EXPECT_EQ(page->graphicsContext.fillRule, 1);
  EXPECT_EQ(page->graphicsContext.ropKind, 1);
  EXPECT_EQ(page->graphicsContext.ropValue, 204);
  EXPECT_EQ(page->graphicsContext.clipBuilding, 0);
  dl.failAfter = -1;
  dl.calls.clear();
  EXPECT_EQ(t->ops.SetRectangleClip(t, 1, {0, 0}, {10, 10}), 0);
  EXPECT_EQ(dl.calls, (Calls{"StartClip 1 1", "FillBox 0 9 0.00 10.00 1 1", "EndClip"}));
}

TEST_F(PageFixture, ClipRegionDrawsWholeGroupsOfFour) {
  const float data[8] = {0, 0, 5, 5, 10, 10, 20, 20};
  ASSERT_EQ(t->ops.SetClipRegion(t, 1, 8, data), 0);
  // The count is in floats: 8 makes two rectangles, while 6 makes one and drops the two values
  // left over. A count of 0 or a null array is refused.
  ASSERT_EQ(t->ops.SetClipRegion(t, 1, 6, data), 0);
  EXPECT_EQ(dl.calls, (Calls{"StartClip 1 1", "FillBox 0 4 0.00 5.00 1 1",
                             "FillBox 10 19 10.00 20.00 1 1", "EndClip", "StartClip 1 1",
                             "FillBox 0 4 0.00 5.00 1 1", "EndClip"}));
  EXPECT_EQ(t->ops.SetClipRegion(t, 1, 0, data), -1);
  EXPECT_EQ(t->ops.SetClipRegion(t, 1, 4, nullptr), -1);
}

TEST_F(PageFixture, MissingPathIsLoggedNotFailed) {
  // Painting or clipping without a path logs a line and returns 0, whereas adding a rectangle
  // needs a path already begun and gives -1. Closing with no path is accepted.
  EXPECT_EQ(t->ops.DrawPath(t), 0);
  EXPECT_EQ(t->ops.ClipPath(t, 1), 0);
  EXPECT_EQ(Log(), "IMG_Page_PaintPath: No Current Path\nIMG_Page_ClipPath: No Current Path\n");
  EXPECT_EQ(t->ops.AddLinePath(t, nullptr, 0), -1);
  EXPECT_EQ(t->ops.AddRectanglePath(t, {1, 1}), -1);
  EXPECT_EQ(t->ops.ClosePath(t), 0);
  EXPECT_TRUE(dl.calls.empty());
}

TEST_F(PageFixture, ClipPathFillsAndConsumesThePath) {
  ASSERT_EQ(t->ops.MovePoint(t, {10, 10}), 0);
  ASSERT_EQ(t->ops.AddRectanglePath(t, {20, 30}), 0);
  ASSERT_EQ(t->ops.ClipPath(t, 3), 0);
  EXPECT_EQ(page->currentPath, nullptr);
  EXPECT_EQ(dl.calls.front(), "StartClip 3 1");
  EXPECT_EQ(dl.calls.back(), "EndClip");
  EXPECT_EQ(page->graphicsContext.ropValue, 13);
  EXPECT_GT(dl.Count(), 0);
}

TEST_F(PageFixture, SetMatrixGivesTheDeviceOffsetOfItsClass) {
  struct Case {
    IMG_Matrix m;
    const char* origin;
  };
  // An offset is 1 on each device axis that runs backwards. With x' = a*x + c*y and y' = b*x +
  // d*y, the matrix 0 1 -1 0 gives x' = -y and y' = x, hence SetOrigin 1 0. The sheared matrix in
  // the last row belongs to no class and gets 0 0.
  const Case cases[] = {
      {{1, 0, 0, 1, 0, 0}, "SetOrigin 0 0"},   {{0, 1, -1, 0, 0, 0}, "SetOrigin 1 0"},
      {{-1, 0, 0, -1, 0, 0}, "SetOrigin 1 1"}, {{0, -1, 1, 0, 0, 0}, "SetOrigin 0 1"},
      {{1, 0, 0, -1, 0, 0}, "SetOrigin 0 1"},  {{0, 1, 1, 0, 0, 0}, "SetOrigin 0 0"},
      {{-1, 0, 0, 1, 0, 0}, "SetOrigin 1 0"},  {{0, -1, -1, 0, 0, 0}, "SetOrigin 1 1"},
      {{1, 0.5f, 0, 1, 0, 0}, "SetOrigin 0 0"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(t->ops.SetMatrix(t, c.m.a, c.m.b, c.m.c, c.m.d, c.m.e, c.m.f), 0);
    EXPECT_EQ(dl.calls.back(), c.origin) << c.m.a << " " << c.m.b << " " << c.m.c;
  }
}

TEST_F(PageFixture, SettersCheckTheirRanges) {
  EXPECT_EQ(t->ops.SetDrawMode(t, 3), -1);
  EXPECT_EQ(t->ops.SetFillMode(t, 2), -1);
  EXPECT_EQ(t->ops.SetLineCap(t, -1), -1);
  EXPECT_EQ(t->ops.SetLineJoin(t, 3), -1);
  EXPECT_EQ(t->ops.SetGraphicMode(t, 2, 0), -1);
  EXPECT_EQ(t->ops.AdjustStroke(t, 2), -1);
  ASSERT_EQ(t->ops.SetLineJoin(t, 2), 0);
  ASSERT_EQ(t->ops.SetLineWidth(t, 2.5f), 0);
  ASSERT_EQ(t->ops.SetGraphicMode(t, 1, 0), 0);
  EXPECT_EQ(page->graphicsContext.lineJoin, 2);
  EXPECT_EQ(page->graphicsContext.lineWidth, 2.5f);
  EXPECT_EQ(page->graphicsContext.graphicModeFill, 1);
  ASSERT_EQ(t->ops.SetRopMode(t, 0, 6), 0);
  EXPECT_EQ(dl.calls.back(), "SetRop 0 6");
  EXPECT_FALSE(IMG_Page_IsCopyRop(page));
}

TEST_F(PageFixture, LineTypeOwnsItsDashes) {
  EXPECT_EQ(t->ops.SetLineType(t, 3, 1, 0, nullptr), -1);
  EXPECT_EQ(t->ops.SetLineType(t, 7, 0, 2, nullptr), -1);
  ASSERT_EQ(t->ops.SetLineType(t, 3, 1.5f, 2, Copy<float>({4, 2})), 0);
  EXPECT_EQ(page->graphicsContext.dashCount, 2);
  EXPECT_EQ(page->graphicsContext.dashOffset, 1.5f);
  ASSERT_EQ(t->ops.SetLineType(t, 4, 0, 3, Copy<float>({1, 2, 3})), 0);
  EXPECT_EQ(page->graphicsContext.dashes[2], 3.0f);
  // Type 1 carries no dashes: the array pointer goes back to null, and the offset 9 given with it
  // is stored as 0.
  ASSERT_EQ(t->ops.SetLineType(t, 1, 9, 0, nullptr), 0);
  EXPECT_EQ(page->graphicsContext.dashes, nullptr);
  EXPECT_EQ(page->graphicsContext.dashOffset, 0.0f);
  // A dashed line through the page is stroked through its path; the page
  // keeps going.
  ASSERT_EQ(t->ops.SetLineType(t, 2, 0, 2, Copy<float>({3, 3})), 0);
  ASSERT_EQ(t->ops.DrawLine(t, 2, Copy<IMG_Point>({{10, 10}, {60, 10}})), 0);
  EXPECT_GT(dl.Count(), 0);
  // An unbroken line from 10 to 60 would cover about 51 pixels; dashes of 3 on and 3 off must
  // leave some of them clear.
  EXPECT_LT(dl.Count(), 51);
}

TEST_F(PageFixture, BrushesAreSharedAndReplacedBySlot) {
  const uint8_t grey[1] = {0x40};
  // Slot 2 sets one brush for both fill and stroke, and slot 0 then replaces the fill alone, so
  // the brush has to outlive the loss of one of its two users. The single grey byte is inverted
  // for the device: 255 - 0x40 = 191, or BF in all three channels, whereas white given as three
  // bytes goes through unchanged.
  ASSERT_EQ(t->ops.SetSolidColor(t, 2, 1, grey), 0);
  EXPECT_EQ(page->currentFillBrush, page->currentStrokeBrush);
  ASSERT_EQ(t->ops.SetSolidColor(t, 0, 0, kWhite), 0);
  EXPECT_NE(page->currentFillBrush, page->currentStrokeBrush);
  ASSERT_EQ(t->ops.SetDrawMode(t, 2), 0);
  ASSERT_EQ(t->ops.DrawRectangle(t, {0, 0}, {4, 4}, 1), 0);
  EXPECT_EQ(dl.calls.front(), "Solid FFFFFF");
  // The stroke keeps the shared grey brush, realised once as device R, G, B.
  EXPECT_NE(std::find(dl.calls.begin(), dl.calls.end(), "Solid BFBFBF"), dl.calls.end());
  EXPECT_EQ(t->ops.SetSolidColor(t, 3, 0, kWhite), -1);
  EXPECT_NE(Log().find("IMG_FALSE failed\n file = IMG_Page\n line = "), std::string::npos);
  EXPECT_EQ(t->ops.SetSolidColor(t, 0, 2, kWhite), -1);
  EXPECT_EQ(t->ops.SetSolidColor(t, 0, 0, nullptr), -1);
}

TEST_F(PageFixture, PatternIdentifiersWrapPastZero) {
  // Two steps from here pass the 16-bit end: 65534, 65535, then 1, so 0 is skipped as an
  // identifier. The result of the calls is not checked, because only the counter matters here.
  page->lastPatternId = 65534;
  IMG_HatchRecord hatch{};
  t->ops.SetHatchPattern(t, 0, &hatch);
  EXPECT_EQ(page->lastPatternId, 65535);
  t->ops.SetHatchPattern(t, 0, &hatch);
  EXPECT_EQ(page->lastPatternId, 1);
}

TEST_F(PageFixture, ColourParameterIsSetOnce) {
  auto* colour = reinterpret_cast<CST_Object*>(&imager);
  EXPECT_EQ(t->ops.SetColorParameter(t, nullptr), -1);
  EXPECT_EQ(t->ops.SetColorParameter(t, colour), 0);
  EXPECT_EQ(t->ops.SetColorParameter(t, colour), -1);
  EXPECT_EQ(IMG_Page_GetColorObject(page), colour);
}

TEST_F(PageFixture, FixedTagDoesNotChangeTheObjectTag) {
  ASSERT_EQ(t->ops.StartFixedTag(t, 3), 0);
  ASSERT_EQ(t->ops.SetDrawMode(t, 0), 0);
  ASSERT_EQ(t->ops.DrawRectangle(t, {0, 0}, {4, 4}, 1), 0);
  ASSERT_EQ(t->ops.EndFixedTag(t), 0);
  // Entry 0 is the colour; the object still opens with 1 in spite of the fixed tag 3.
  EXPECT_EQ(dl.calls[1], "StartObject 1");
}

TEST_F(PageFixture, TerminatorRefusals) {
  IMG_ImageRecord record{};
  static const uint8_t pixels[4] = {};
  EXPECT_EQ(t->ops.DrawImage(t, &record, nullptr, nullptr, pixels, "/tmp/x"), -1);
  // A rectangle set opens its own graphics object around its rectangles.
  const uint16_t rows[1] = {1}, columns[1] = {1};
  const float heights[1] = {2}, x[1] = {1}, widths[1] = {3};
  ASSERT_EQ(t->ops.SetDrawMode(t, 0), 0);
  // One block of one row and one column: it starts at 5 and is 2 high, which makes rows 5 and 6,
  // and x runs from 1 to 1 + 3 = 4.
  EXPECT_EQ(t->ops.DrawRectangleSet(t, 1, 1, 5, rows, columns, heights, x, widths, 0), 0);
  EXPECT_EQ(dl.calls, (Calls{"Solid 000000", "StartObject 1", "FillBox 5 6 1.00 4.00 1 1",
                             "EndObject"}));
  IMG_CommandFilter none{};
  // The entry is borrowed from t, since a zeroed filter has none of its own and no page behind it.
  EXPECT_EQ(t->ops.DrawLine(&none, 0, nullptr), -1);
  EXPECT_EQ(IMG_CommandFilterTerminator_Create(job.context(), 0, nullptr), nullptr);
}

TEST_F(PageFixture, CircleIsFilledAndStrokedAsTwoObjects) {
  ASSERT_EQ(t->ops.SetDrawMode(t, 0), 0);
  ASSERT_EQ(t->ops.DrawCircle(t, {64, 64}, 20, 0, 360, 2), 0);
  const int filled = dl.Count();
  EXPECT_TRUE(dl.At(64, 64));
  EXPECT_EQ(std::count(dl.calls.begin(), dl.calls.end(), "StartObject 1"), 1);
  EXPECT_EQ(dl.calls.back(), "EndObject");
  dl.Clear();
  ASSERT_EQ(t->ops.SetDrawMode(t, 1), 0);
  ASSERT_EQ(t->ops.SetLineWidth(t, 2), 0);
  ASSERT_EQ(t->ops.DrawCircle(t, {64, 64}, 20, 0, 360, 0), 0);
  // A ring: the centre stays clear, the rim is painted.
  EXPECT_FALSE(dl.At(64, 64));
  EXPECT_TRUE(dl.At(84, 64));
  EXPECT_LT(dl.Count(), filled);
  EXPECT_EQ(std::count(dl.calls.begin(), dl.calls.end(), "StartObject 1"), 1);
  EXPECT_EQ(dl.calls.back(), "EndObject");
}

TEST(PageCreate, RefusesBadSizesAndModes) {
  geomtest::Job job;
  geomtest::Page dl{8, 8};
  IMG_Job imager{};
  imager.pmi = dl.pmi();
  job.context()->job = &imager;
  EXPECT_EQ(IMG_Page_Create(job.context(), 0, 8, 1), nullptr);
  EXPECT_EQ(IMG_Page_Create(job.context(), 8, 0, 1), nullptr);
  EXPECT_EQ(IMG_Page_Create(job.context(), 8, 8, 2), nullptr);
  IMG_Page* page = IMG_Page_Create(job.context(), 8, 8, 0);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->graphicsContext.drawMode, 1);
  EXPECT_EQ(page->graphicsContext.ropValue, 13);
  EXPECT_EQ(page->graphicsContext.ctm.a, 1.0f);
  EXPECT_EQ(IMG_Page_Destroy(page), 0);
  // With the pool used up, the same request that succeeded above must now return null.
  job.Exhaust();
  EXPECT_EQ(IMG_Page_Create(job.context(), 8, 8, 0), nullptr);
  EXPECT_EQ(IMG_Page_Destroy(nullptr), -1);
}

}  // namespace
