// Entry layer, generator dispatch and the shapes of the generator calls.
#include <gtest/gtest.h>

#include "Library/Decomposer/PageManager/tests/PM_TestGenerator.h"

namespace {

using Calls = std::vector<std::string>;

TEST(PM_PageManager, CreateChecksResolutionsAndReportsTheMissingGenerator) {
  pmtest::Services s;
  int renderer = 0;
  // Both resolutions must lie in 1 to 1200; each bad case breaks one limit of one axis, and the
  // good ones sit on both ends.
  struct Case { int rx, ry; bool ok; } cases[] = {{0, 600, false}, {1201, 600, false},
                                                   {600, 0, false}, {1, 1200, true}, {1200, 1, true}};
  for (const Case& c : cases) {
    PM_PageManager* pm = PM_PageManager_CreateWith(pmtest::MakeTestGenerator, s.sys, &renderer,
                                                   nullptr, c.rx, c.ry, 0, 0, 33);
    EXPECT_EQ(pm != nullptr, c.ok) << c.rx << "x" << c.ry;
    if (pm != nullptr) {
      EXPECT_EQ(pm->clipManager->widthCapacity, c.rx) << "capacity = resolution + 0";
      EXPECT_EQ(PM_PageManager_Destroy(pm), 0);
    }
  }
  // The same call without a maker function, so the generator chosen by default is the one under
  // test.
  PM_PageManager* real = PM_PageManager_Create(s.sys, &renderer, nullptr, 600, 600, 100, 100, 33);
  ASSERT_NE(real, nullptr) << "the display-list generator is made by default";
  EXPECT_EQ(real->generator->mode, PM_GENERATOR_MODE_DL);
  EXPECT_EQ(PM_PageManager_Destroy(real), 0);
  EXPECT_EQ(PM_PageManager_Destroy(nullptr), 1);
  EXPECT_EQ(PM_PageManager_GetMemSize(0, 9999), 8388608);
}

TEST(PM_PageManager, DispatchRefusesBrokenHandles) {
  // A handle with neither body nor operations: dispatch has to return 1 instead of calling through
  // the null table.
  PM_Generator bad{2, nullptr, nullptr};
  PM_SpanTriple s{0, 0, 0};
  EXPECT_EQ(PM_Generator_DrawSpan(nullptr, &s), 1);
  EXPECT_EQ(PM_Generator_DrawSpan(&bad, &s), 1);
  EXPECT_EQ(PM_Generator_Destroy(&bad), 1);
  EXPECT_EQ(PM_Generator_Create(nullptr, nullptr, nullptr, 1, 1, 2), nullptr);
}

TEST(PM_PageManager, PageStartRefusesPagesBeyondTheCapacities) {
  pmtest::PageFixture f(64, 48);  // capacities 81 x 65
  const int32_t colourType = 2;
  ::testing::internal::CaptureStderr();
  // 66 rows is one more than the capacity of 65; below, 82 columns is one more than 81. A page of
  // exactly 81 x 65 is accepted.
  EXPECT_EQ(PM_PageManager_StartPage(f.pm, 64, 66, 0, &colourType), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind("ERR:", 0), 0u)
      << "a page taller than the row tables is reported by the ERR line";
  EXPECT_EQ(PM_PageManager_StartPage(f.pm, 82, 10, 0, &colourType), 1);
  EXPECT_TRUE(f.gen->calls.empty()) << "the generator is not started";
  EXPECT_EQ(PM_PageManager_StartPage(f.pm, 81, 65, 0, &colourType), 0);
  EXPECT_EQ(PM_PageManager_StartPage(f.pm, 10, 10, 1, &colourType), 1) << "generator refuses";
  EXPECT_EQ(f.cm()->current.kind, PM_CLIP_RECT) << "clip state reset first";
}

TEST(PM_PageManager, RectangleClipKeepsPrimitivesWhole) {
  pmtest::PageFixture f(64, 48);
  // Clip to columns 10..49, rows 5..39.
  ASSERT_EQ(PM_PageManager_StartClip(f.pm, 0), 0);
  PM_BoxRecord clip{5, 39, 10.0, 49.0};
  ASSERT_EQ(PM_PageManager_FillBoxFloor(f.pm, &clip), 0);
  ASSERT_EQ(PM_PageManager_EndClip(f.pm), 0);
  ASSERT_EQ(f.cm()->current.kind, PM_CLIP_RECT) << "intersecting a rectangle with a box";
  // The log is emptied after the clip is set up, so the list below holds only the calls made by
  // the primitives.
  f.gen->ClearLog();

  // Equal to the clip, so it is passed on unchanged, while the next box ends one column too far
  // (50 against 49) and has to go out as a cut pixel box.
  PM_BoxRecord same{5, 39, 10.0, 49.0};
  PM_BoxRecord wider{5, 39, 10.0, 50.0};
  // At its last row the edges are 20.2 + 10 * 0.5 = 25.2 and 30.2 - 10 * 0.25 = 27.7, still within
  // columns 10..49, so the whole record is passed on.
  PM_TrapezoidRecord inside{10, 20, 20.2, 30.2, 0.5, -0.25};
  PM_LineRecord line{12.5, 6.5, 40.5, 30.5};
  const uint8_t bits[] = {0xF0, 0x0F};
  PM_BitmapRecord bm{20, 20, 2, 8, 1, bits};
  // Rows 0 to 47 reach beyond the clip's 5..39, so this one is cut and arrives as DrawColumn.
  PM_VSpanRecord column{11, 0.2, 47.0};
  EXPECT_EQ(PM_PageManager_FillBoxFloor(f.pm, &same), 0);
  EXPECT_EQ(PM_PageManager_FillBoxFloor(f.pm, &wider), 0);
  EXPECT_EQ(PM_PageManager_FillTrapezoid(f.pm, &inside), 0);
  EXPECT_EQ(PM_PageManager_DrawLine(f.pm, &line), 0);
  EXPECT_EQ(PM_PageManager_DrawBitmap(f.pm, &bm), 0);
  EXPECT_EQ(PM_PageManager_ClipVSpan(f.pm, &column), 0);
  EXPECT_EQ(f.gen->calls, (Calls{"FillBoxFloor", "FillPixelBox", "FillTrapezoid", "DrawLine",
                                 "DrawBitmap", "DrawColumn"}));
}

TEST(PM_PageManager, CutParallelogramGoesOutAsSpansAndOneTrapezoidPiece) {
  pmtest::PageFixture f(64, 48);
  ASSERT_EQ(PM_PageManager_StartClip(f.pm, 1), 0);
  PM_BoxRecord clip{0, 47, 10.0, 40.0};
  ASSERT_EQ(PM_PageManager_FillBoxFloor(f.pm, &clip), 0);
  ASSERT_EQ(PM_PageManager_EndClip(f.pm), 0);
  f.gen->ClearLog();
  // Leans right: rows 0..2 cross the left side, the last rows the right one.
  PM_TrapezoidRecord t{0, 25, 8.25, 20.25, 1.0, 1.0};
  // ClipTrapezoid changes the record it is given, so the model below needs the shape as it was
  // before the call.
  const PM_TrapezoidRecord copy = t;
  ASSERT_EQ(PM_PageManager_ClipTrapezoid(f.pm, &t), 0);
  // Rows 0 and 1 start left of column 10; rows 21 to 25 end right of 40.
  EXPECT_EQ(f.gen->calls, (Calls{"DrawSpan", "DrawSpan", "FillTrapezoidFloor", "DrawSpan",
                                 "DrawSpan", "DrawSpan", "DrawSpan", "DrawSpan"}));
  // The left edge is 8.25 + r, so row 2 at 10.25 is the first inside. The right edge is 20.25 + r,
  // so row 20 at 40.25 still floors to 40 and row 21 gives 41. The piece is therefore rows 2 to
  // 20, with single spans for two rows above it and five below.
  EXPECT_EQ(t.y0, 2) << "the caller's record was rewritten to the piece";
  EXPECT_EQ(t.y1, 20);
  EXPECT_DOUBLE_EQ(t.leftX, 10.25);
  pmtest::Bits clipBits(64, 48);
  for (int y = 0; y < 48; ++y) clipBits.Run(y, 10, 40);
  // The pieces together must paint exactly the uncut shape's pixels that lie inside the clip,
  // whichever way the cut was made.
  EXPECT_EQ(f.gen->Painted(), pmtest::ModelTrapezoidFloor(64, 48, copy).And(clipBits));
}

TEST(PM_PageManager, FreeFigureSplitsSpansAtItsSpans) {
  pmtest::PageFixture f(64, 48);
  ASSERT_EQ(PM_PageManager_StartClip(f.pm, 1), 0);
  // Two separate spans on one row cannot be held as a rectangle, so the clip becomes a free
  // figure.
  PM_HSpanRecord a{3, 10.0, 20.0}, b{3, 30.0, 40.0};
  ASSERT_EQ(PM_PageManager_ClipHSpan(f.pm, &a), 0);
  ASSERT_EQ(PM_PageManager_ClipHSpan(f.pm, &b), 0);
  ASSERT_EQ(PM_PageManager_EndClip(f.pm), 0);
  f.gen->ClearLog();
  // Columns 15..35 meet the figure in 15..20 and 30..35, one DrawSpan for each.
  PM_HSpanRecord s{3, 15.0, 35.0};
  ASSERT_EQ(PM_PageManager_ClipHSpan(f.pm, &s), 0);
  EXPECT_EQ(f.gen->calls, (Calls{"DrawSpan", "DrawSpan"}));
  PM_PixelBox box{0, 10, 0, 63};
  // Starting from -1 shows that the call really sets both results.
  int32_t status = -1, count = -1;
  PM_SpanTriple* list = nullptr;
  ASSERT_EQ(PM_PageManager_ClipRectangle(f.pm, &box, &status, &list, &count), 0);
  EXPECT_EQ(status, 2);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(list[1].x0, 30);
  // The list comes from the IMG_Sys memory and belongs to the caller, who has to free it there.
  IMG_Sys_Free(f.services.sys, list);
}

TEST(PM_PageManager, FailedImageStartLeavesNoImageOpen) {
  pmtest::PageFixture f(64, 48);
  PM_ImageRecord img{0, 0, 10, 10, 10, 10, 0, 0, nullptr, nullptr};
  f.gen->failStartImage = true;
  EXPECT_EQ(PM_PageManager_StartImage(f.pm, &img), 1);
  EXPECT_EQ(f.cm()->imageOpen, 0);
  f.gen->failStartImage = false;
  EXPECT_EQ(PM_PageManager_StartImage(f.pm, &img), 0) << "later images still work";
  // The refused second start leaves the first image open, which is why the EndImage after it still
  // succeeds.
  EXPECT_EQ(PM_PageManager_StartImage(f.pm, &img), 1) << "two starts without an end";
  EXPECT_EQ(PM_PageManager_EndImage(f.pm), 0);
  EXPECT_EQ(PM_PageManager_EndImage(f.pm), 1) << "end without a start";
}

// Patterns share the open flag and the span list with images, and have the
// same failure rule at their start.
TEST(PM_PageManager, PatternsAreClippedAndAFailedStartLeavesNothingOpen) {
  pmtest::PageFixture f(64, 48);
  // Columns 5..30 and rows 4..20. The 10 x 10 pattern at the origin meets them in columns 5..9 and
  // rows 4..9, the area expected at the end.
  PM_ClipManager_SetCurrentRect(f.cm(), 5, 4, 30, 20);
  PM_PatternRecord pat{0, 0, 10, 10, 10, 10, 0, nullptr, nullptr};
  f.gen->failCall = f.gen->callNumber;  // the generator's pattern start
  EXPECT_EQ(PM_PageManager_StartPattern(f.pm, &pat), 1);
  EXPECT_EQ(f.cm()->imageOpen, 0);
  EXPECT_EQ(f.cm()->spanList, nullptr) << "the span list goes with the failed start";
  f.gen->failCall = -1;
  f.gen->ClearLog();
  ASSERT_EQ(PM_PageManager_StartPattern(f.pm, &pat), 0);
  PM_ImageRecord img{0, 0, 10, 10, 10, 10, 0, 0, nullptr, nullptr};
  EXPECT_EQ(PM_PageManager_StartImage(f.pm, &img), 1) << "an open pattern blocks an image";
  ASSERT_EQ(PM_PageManager_EndPattern(f.pm), 0);
  EXPECT_EQ(f.gen->calls, (Calls{"StartPattern", "EndPattern"}));
  pmtest::Bits want(64, 48);
  for (int y = 4; y <= 9; ++y) want.Run(y, 5, 9);
  EXPECT_EQ(f.gen->imageArea, want);
  EXPECT_EQ(PM_PageManager_EndPattern(f.pm), 1) << "end without a start";
}

// When the span list of a free figure cannot be made, an image is deferred
// and its spans are streamed at its end; a pattern start fails at once.
TEST(PM_PageManager, ImageStartWithoutMemoryDefersItsSpansAndPatternFails) {
  pmtest::PageFixture f(64, 48);
  ASSERT_EQ(PM_PageManager_StartClip(f.pm, 1), 0);
  // Row 3 carries two spans and row 6 a full one. The image and the pattern below cover columns
  // 15..34 and rows 2..7, so three spans remain: 15..20 and 30..34 on row 3, and 15..34 on row 6.
  PM_HSpanRecord a{3, 10.0, 20.0}, b{3, 30.0, 40.0}, c{6, 0.0, 63.0};
  for (PM_HSpanRecord* s : {&a, &b, &c}) ASSERT_EQ(PM_PageManager_ClipHSpan(f.pm, s), 0);
  ASSERT_EQ(PM_PageManager_EndClip(f.pm), 0);
  f.gen->ClearLog();

  void* area = nullptr;
  std::size_t size = 0;
  // Lending out the free area leaves nothing to allocate from, so building a span list has to fail
  // until the area is returned.
  ASSERT_EQ(IMG_Sys_LendFreeArea(f.services.sys, &area, &size), 0);
  PM_ImageRecord img{15, 2, 20, 6, 20, 6, 0, 0, nullptr, nullptr};
  ASSERT_EQ(PM_PageManager_StartImage(f.pm, &img), 0);
  // A count of -1 marks an open image whose spans have not been listed yet; EndImage then sends
  // them one by one.
  EXPECT_EQ(f.cm()->spanCount, -1);
  PM_PatternRecord pat{15, 2, 20, 6, 20, 6, 0, nullptr, nullptr};
  ASSERT_EQ(PM_PageManager_EndImage(f.pm), 0);
  // Wiped so that the final comparison sees only the pixels of the second image, the one drawn
  // with memory available.
  f.gen->imageArea = pmtest::Bits(64, 48);
  const Calls imageCalls = f.gen->calls;
  f.gen->ClearLog();
  EXPECT_EQ(PM_PageManager_StartPattern(f.pm, &pat), 1);
  EXPECT_TRUE(f.gen->calls.empty()) << "the generator's pattern start is not called";
  EXPECT_EQ(f.cm()->imageOpen, 0);
  // The area must be back before the second StartImage, which needs it for its span list.
  ASSERT_EQ(IMG_Sys_ReturnFreeArea(f.services.sys), 0);

  EXPECT_EQ(imageCalls, (Calls{"StartImage", "BeginImageSpans", "AddImageSpan", "AddImageSpan",
                              "AddImageSpan", "EndImageSpans"}));
  // The same image with memory gets the list at its end, over the same pixels.
  f.gen->ClearLog();
  ASSERT_EQ(PM_PageManager_StartImage(f.pm, &img), 0);
  ASSERT_EQ(PM_PageManager_EndImage(f.pm), 0);
  EXPECT_EQ(f.gen->calls, (Calls{"StartImage", "EndImage"}));
  pmtest::Bits want(64, 48);
  want.Run(3, 15, 20);
  want.Run(3, 30, 34);
  want.Run(6, 15, 34);
  EXPECT_EQ(f.gen->imageArea, want);
  ASSERT_EQ(PM_PageManager_StartPattern(f.pm, &pat), 0) << "patterns work again";
  ASSERT_EQ(PM_PageManager_EndPattern(f.pm), 0);
}

}  // namespace
