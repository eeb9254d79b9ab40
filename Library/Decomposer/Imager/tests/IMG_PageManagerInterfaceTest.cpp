// The page-manager interface over the real page manager, behind the
// rasterising test generator: what every slot hands on (records captured at
// the generator) and what it paints (the generator's pixels against the
// independent pixel model).  The font slots run into the recording font
// processor where a test needs one that fails, and into the real one for
// the text it draws; the render slot into the recording renderer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Library/Decomposer/Imager/IMG_JobComponents.h"
#include "Library/Decomposer/Imager/IMG_JobContext.h"
#include "Library/Decomposer/Imager/IMG_PageManagerInterface.h"
#include "Library/Decomposer/Imager/IMG_Records.h"
#include "Library/Decomposer/PageManager/PM_DLGenerator.h"
#include "Library/Decomposer/PageManager/tests/PM_DLTestKit.h"
#include "Library/Decomposer/PageManager/tests/PM_TestGenerator.h"
#include "rast/tests/doubles/FontProcessorDouble.h"

namespace {

using pmtest::Bits;

// What reached the generator, captured in front of the test generator (only
// records the clip manager passes on unchanged through a whole-page clip).
struct Capture {
  std::vector<PM_LineRecord> lines;
  std::vector<PM_BitmapRecord> bitmaps;
  std::vector<PM_ScaledBitmapRecord> scaled;
  // Holds the arguments of one startObject call as the generator received them. The wrapper fills
  // it by position, so the member order must stay that of the call.
  struct Object {
    int32_t tag;
    uint32_t colour;
    PM_Pattern* pattern;
    uint32_t paint;
  };
  std::vector<Object> objects;
  // A full copy of the generator's table in which Wrap replaces four entries; the others still
  // lead straight to the test generator.
  PM_GeneratorOps ops{};
  // The table the generator came with. The wrappers forward to it, and the fixture's destructor
  // puts it back.
  const PM_GeneratorOps* inner = nullptr;
};

// The wrappers are lambdas without captures, because the table holds plain function pointers. They
// can therefore reach the capture only through a global, and a second fixture alive at the same
// time would take over the records of the first.
Capture* gCapture = nullptr;  // the one fixture alive

// One started page with the interface on top: the real page manager draws into the test generator,
// while fonts and rendering go to recording doubles. The context holds pointers to other members
// and the interface is created on the context, so a fixture must not be copied or moved. Tests
// change the context or the doubles after construction to provoke failures.
struct Fixture {
  pmtest::PageFixture page;
  // A copy of the default table, so installing the font double changes this fixture's components
  // and not the shared defaults.
  IMG_JobComponents components = *IMG_JobComponents_Default();
  IMG_JobContext context{};
  FontProcessorDouble* font = nullptr;
  IMG_PageManagerInterface* pmi = nullptr;
  Capture capture;
  pmtest::RecordingRenderer renderer;
  // Only its address matters: it gives the context a non-null edge sink.
  int sink = 0;
  int32_t colourType = 2;

  // Builds the parts in the order they depend on each other: font double, context, interface,
  // wrapped generator, then a started page. The width and height must be those given to the page
  // fixture, so that the interface and the pixel model agree on the page's edges.
  explicit Fixture(int w = 64, int h = 48) : page(w, h) {
    FontProcessorDouble::Install(&components);
    font = FontProcessorDouble::Of(
        FontProcessorDouble::Create(page.services.sys, page.pm, 600, 600, 0, 0));
    context.services = page.services.sys;
    context.pageManager = page.pm;
    context.fontProcessor = font;
    context.renderer = &renderer;
    context.edgeSinkSet = &sink;
    pmi = IMG_PMI_CreateWith(&components, &context);
    Wrap();
    // EXPECT and not ASSERT, because a fatal assertion returns from the function and a constructor
    // cannot contain one.
    EXPECT_EQ(0, pmi->startPage(pmi, w, h, 0, &colourType, 3));
    // The page start itself leaves entries in both logs. Clearing them lets a test compare a log
    // with exactly the calls it caused.
    page.gen->ClearLog();
    font->calls.clear();
  }
  // The original table goes back first: members are destroyed in reverse order, so capture is gone
  // before page, and the generator would otherwise be left pointing into a dead table. The
  // interface is destroyed while the font double its context names still exists.
  ~Fixture() {
    page.pm->generator->ops = capture.inner;
    gCapture = nullptr;
    pmi->destroy(pmi);
    delete font;
  }
  Bits Painted() const { return page.gen->Painted(); }
  const std::vector<std::string>& Calls() const { return page.gen->calls; }

 private:
  // Puts the capturing table in front of the generator's own. Each wrapper stores its record
  // before forwarding, so a call that the generator then fails is recorded too, and the
  // generator's result goes back unchanged.
  void Wrap() {
    gCapture = &capture;
    capture.inner = page.pm->generator->ops;
    capture.ops = *capture.inner;
    capture.ops.drawLine = [](void* b, const PM_LineRecord* r) {
      gCapture->lines.push_back(*r);
      return gCapture->inner->drawLine(b, r);
    };
    capture.ops.drawBitmap = [](void* b, const PM_BitmapRecord* r) {
      gCapture->bitmaps.push_back(*r);
      return gCapture->inner->drawBitmap(b, r);
    };
    capture.ops.drawScaledBitmap = [](void* b, const PM_ScaledBitmapRecord* r) {
      gCapture->scaled.push_back(*r);
      return gCapture->inner->drawScaledBitmap(b, r);
    };
    capture.ops.startObject = [](void* b, int32_t tag, uint32_t colour, PM_Pattern* p,
                                 uint32_t paint) {
      gCapture->objects.push_back({tag, colour, p, paint});
      return gCapture->inner->startObject(b, tag, colour, p, paint);
    };
    page.pm->generator->ops = &capture.ops;
  }
};

// The model's pixels for a box, rows first and then columns, in the order IMG_FillRect also uses.
// The tests can so write the same four numbers for the input and for the expectation.
Bits Box(int w, int h, int y0, int y1, double x0, double x1) {
  return pmtest::ModelBox(w, h, PM_BoxRecord{y0, y1, x0, x1});
}

// Every piece of state is moved away from its starting value before a second page start, since a
// reset could not be seen otherwise.
TEST(PageManagerInterface, PageStartResetsStateAndBracketsTheFontProcessor) {
  Fixture f;
  // The font processor's page record carries the height before the width: a page 64 wide and 48
  // high arrives as 0, 48, 64, 0, 0.
  EXPECT_EQ((std::vector<int32_t>{0, 48, 64, 0, 0}),
            std::vector<int32_t>(f.font->page.values, f.font->page.values + 5));
  f.pmi->setOrigin(f.pmi, 1, 1);
  f.pmi->setRop(f.pmi, 1, 0x66);
  f.pmi->setSolidColor(f.pmi, IMG_PMI_Colour{{1, 2, 3, 4}});
  f.pmi->startClip(f.pmi, 2, 1);
  // The earlier page was never ended and a clip is still being built; the start succeeds all the
  // same and drops the unfinished clip.
  ASSERT_EQ(0, f.pmi->startPage(f.pmi, 40, 30, 0, &f.colourType, 5));
  EXPECT_EQ(40, f.pmi->pageWidth);
  EXPECT_EQ(30, f.pmi->pageHeight);
  EXPECT_EQ(5, f.pmi->orientation);
  EXPECT_EQ(0, f.pmi->shiftX);
  EXPECT_EQ(0, f.pmi->shiftY);
  // The starting word is the binary copy, the same 12 that setRop gives for flag 0 and operation
  // 13.
  EXPECT_EQ(12u, f.pmi->ropWord);
  EXPECT_EQ(0u, f.pmi->solidColor);
  // Paint kind 1 is the solid colour; setPattern turns it to 0.
  EXPECT_EQ(1, f.pmi->paintKind);
  EXPECT_EQ(0, f.pmi->clipBuilding);
  EXPECT_EQ(std::vector<std::string>{"StartPage"}, f.font->calls);

  // A page without width or without height is refused.
  EXPECT_EQ(-1, f.pmi->startPage(f.pmi, 0, 30, 0, &f.colourType, 0));
  EXPECT_EQ(-1, f.pmi->startPage(f.pmi, 40, 0, 0, &f.colourType, 0));
  // A font processor that cannot start its page makes the whole page start fail.
  f.font->failOperation = "StartPage";
  EXPECT_EQ(-1, f.pmi->startPage(f.pmi, 40, 30, 0, &f.colourType, 0));
}

// The two logs are separate and cannot show an order between them. The second block proves it:
// when the fonts' page end fails, the generator has seen no call at all.
TEST(PageManagerInterface, PageEndEndsTheFontsFirstAndStopsWhenTheyFail) {
  {
    Fixture f;
    EXPECT_EQ(0, f.pmi->endPage(f.pmi));
    EXPECT_EQ(std::vector<std::string>{"EndPage"}, f.font->calls);
    EXPECT_EQ(std::vector<std::string>{"EndPage"}, f.Calls());
  }
  {
    Fixture f;
    f.font->failOperation = "EndPage";
    EXPECT_EQ(-1, f.pmi->endPage(f.pmi));
    EXPECT_TRUE(f.Calls().empty()) << "the page manager's page stays open";
  }
}

// Flag 0 takes a binary code counted from 1 and stores it less one, so 13 gives 12 and 16 gives
// 15. Flag 1 keeps the ternary code and sets bit 16, so 0xCC gives 0x100CC. Code 0 with flag 0
// wraps below zero and is kept in 16 bits as 0xFFFF.
TEST(PageManagerInterface, RasterOperationWord) {
  struct Case {
    int32_t flag, rop;
    int result;
    uint32_t word;
  } cases[] = {
      {0, 13, 0, 12},            // the binary copy
      {0, 1, 0, 0},
      {0, 16, 0, 15},
      {1, 0xCC, 0, 0x100CC},     // the ternary copy
      {1, 0x66, 0, 0x10066},
      {0, 0, 0, 0xFFFF},         // no such binary code: out of every table's range
      {2, 13, -1, 0x10066},      // refused, the word stays
      {-1, 13, -1, 0x10066},
  };
  Fixture f;
  for (const Case& c : cases) {
    // The word is set by hand before each case, so a refused flag shows that it left this value
    // alone and not the result of the case before.
    f.pmi->ropWord = 0x10066;
    EXPECT_EQ(c.result, f.pmi->setRop(f.pmi, c.flag, c.rop)) << c.flag << "," << c.rop;
    EXPECT_EQ(c.word, f.pmi->ropWord) << c.flag << "," << c.rop;
  }
}

// An object start hands on the paint and the operation word in force at that moment, so both have
// to be set before it.
TEST(PageManagerInterface, ObjectsCarryKindPaintAndWord) {
  Fixture f;
  f.pmi->setSolidColor(f.pmi, IMG_PMI_Colour{{0x11, 0x22, 0x33, 0x44}});
  f.pmi->setRop(f.pmi, 1, 0x66);
  // Methods 1 to 3 reach the generator as tags 0 to 2; the numbers on either side are refused.
  for (int method = 1; method <= 3; ++method) {
    ASSERT_EQ(0, f.pmi->startObject(f.pmi, method));
    ASSERT_EQ(0, f.pmi->endObject(f.pmi));
  }
  EXPECT_EQ(-1, f.pmi->startObject(f.pmi, 0));
  EXPECT_EQ(-1, f.pmi->startObject(f.pmi, 4));
  // Three records for five starts: the two refused methods never reached the generator.
  ASSERT_EQ(3u, f.capture.objects.size());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(i, f.capture.objects[i].tag);
    // The first three bytes of the colour fill the word from the top and the fourth is dropped, so
    // 11 22 33 44 becomes 0x11223300.
    EXPECT_EQ(0x11223300u, f.capture.objects[i].colour);
    EXPECT_EQ(nullptr, f.capture.objects[i].pattern);
    EXPECT_EQ(0x10066u, f.capture.objects[i].paint);
  }

  IMG_PMI_PatternRequest request{};
  request.id = 7;
  ASSERT_EQ(0, f.pmi->setPattern(f.pmi, &request));
  ASSERT_EQ(0, f.pmi->startObject(f.pmi, 1));
  // While a pattern is the paint, the colour handed on is 0 although the solid colour set earlier
  // was not.
  EXPECT_EQ(0u, f.capture.objects.back().colour);
  EXPECT_EQ(f.pmi->pattern, f.capture.objects.back().pattern);
  f.pmi->endObject(f.pmi);
  // A solid colour brings the solid paint back.
  f.pmi->setSolidColor(f.pmi, IMG_PMI_Colour{{0, 0, 0xFF, 0}});
  ASSERT_EQ(0, f.pmi->startObject(f.pmi, 1));
  EXPECT_EQ(0x0000FF00u, f.capture.objects.back().colour);
  EXPECT_EQ(nullptr, f.capture.objects.back().pattern);
}

TEST(PageManagerInterface, PatternRequestIsCopiedOncePerId) {
  // Transparency 2 gives mode 2 whatever the polarity. For the other values here the polarity
  // decides: zero gives mode 0, and anything else gives mode 1, as the pair 0 and 5 shows.
  struct Case {
    int32_t transparency, polarity, mode;
  } cases[] = {{2, 0, 2}, {2, 1, 2}, {1, 1, 1}, {1, 0, 0}, {0, 5, 1}};
  Fixture f;
  int id = 1;
  for (const Case& c : cases) {
    int handle = 0;
    // Each request gets a fresh id. A repeated one would keep the first pattern, and the later
    // cases would be compared with old values.
    IMG_PMI_PatternRequest r{-3, 4, 8, 9, &handle, 0, c.transparency, c.polarity,
                             {1, 2, 3}, {0xA, 0xB, 0xC}, id++};
    ASSERT_EQ(0, f.pmi->setPattern(f.pmi, &r));
    const PM_Pattern& p = *f.pmi->pattern;
    EXPECT_EQ(c.mode, p.transparencyMode) << c.transparency << "," << c.polarity;
    EXPECT_EQ(-3, p.x);
    EXPECT_EQ(4, p.y);
    EXPECT_EQ(8, p.width);
    EXPECT_EQ(9, p.height);
    EXPECT_EQ(&handle, p.handle);
    // Pattern colours are packed like the solid colour: 1, 2, 3 becomes 0x01020300, with the low
    // byte zero.
    EXPECT_EQ(0x01020300u, p.foreground);
    EXPECT_EQ(0x0A0B0C00u, p.background);
    EXPECT_EQ(r.id, p.id);
    EXPECT_EQ(0, f.pmi->paintKind);
  }
  // The same id again: the pattern stays as it is, only the paint turns to it.
  f.pmi->setSolidColor(f.pmi, IMG_PMI_Colour{});
  // The solid colour set just before has moved the paint off the pattern, so the check of the
  // paint kind below sees a real change back.
  const PM_Pattern before = *f.pmi->pattern;
  IMG_PMI_PatternRequest same{};
  same.id = before.id;
  // A width that differs from the stored one would show up in the comparison if the request were
  // copied again.
  same.width = 99;
  ASSERT_EQ(0, f.pmi->setPattern(f.pmi, &same));
  EXPECT_EQ(0, std::memcmp(&before, f.pmi->pattern, sizeof before));
  EXPECT_EQ(0, f.pmi->paintKind);
  EXPECT_EQ(-1, f.pmi->setPattern(f.pmi, nullptr));
}

// A clip rectangle built through the interface in each mode, over a first
// clip rectangle: the page manager's clip is the mode's set operation.
TEST(PageManagerInterface, ClipModesBuildTheirSetOperations) {
  // The two rectangles overlap in rows 10 to 20 and columns 15 to 25, and each also has a part of
  // its own, so the five operations give five different results.
  const int w = 40, h = 30;
  const Bits a = Box(w, h, 2, 20, 2.0, 25.0);
  const Bits b = Box(w, h, 10, 27, 15.0, 35.0);
  struct Case {
    int mode;
    Bits expected;
  } cases[] = {{1, a.And(b)}, {2, b}, {3, a.Minus(b)}, {4, a.Or(b)}, {5, a.Xor(b)}};
  for (const Case& c : cases) {
    // The clip and the painted pixels both accumulate, so each mode needs a page of its own.
    Fixture f(w, h);
    IMG_FillRect first{2, 20, 2.0f, 25.0f};
    // Mode 2 replaces the clip, so the first rectangle alone is the clip the tested mode then
    // works on.
    ASSERT_EQ(0, f.pmi->startClip(f.pmi, 2, 1));
    ASSERT_EQ(0, f.pmi->fillBox(f.pmi, &first, 0, 0));
    ASSERT_EQ(0, f.pmi->endClip(f.pmi));
    IMG_FillRect second{10, 27, 15.0f, 35.0f};
    ASSERT_EQ(0, f.pmi->startClip(f.pmi, c.mode, 1));
    // The refusal must also leave the open build intact: the box and the end that follow still
    // complete the clip in the first start's mode.
    EXPECT_EQ(-1, f.pmi->startClip(f.pmi, c.mode, 1)) << "a second clip while one is built";
    ASSERT_EQ(0, f.pmi->fillBox(f.pmi, &second, 0, 0));
    ASSERT_EQ(0, f.pmi->endClip(f.pmi));
    EXPECT_EQ(0, f.pmi->clipBuilding);
    EXPECT_EQ(c.expected, f.page.Clip()) << "mode " << c.mode;
    // Drawing goes through that clip.
    IMG_FillRect all{0, h - 1, 0.0f, static_cast<float>(w)};
    ASSERT_EQ(0, f.pmi->startObject(f.pmi, 1));
    ASSERT_EQ(0, f.pmi->fillBox(f.pmi, &all, 0, 0));
    ASSERT_EQ(0, f.pmi->endObject(f.pmi));
    EXPECT_EQ(c.expected, f.Painted()) << "mode " << c.mode;
  }
}

TEST(PageManagerInterface, RefusedClipModesLeaveNoClipBeingBuilt) {
  Fixture f;
  EXPECT_EQ(-1, f.pmi->startClip(f.pmi, 0, 1));
  EXPECT_EQ(-1, f.pmi->startClip(f.pmi, 6, 1));
  EXPECT_EQ(0, f.pmi->clipBuilding);
  // Had a refused mode left a build open, this valid start would be turned away as a second one.
  EXPECT_EQ(0, f.pmi->startClip(f.pmi, 1, 1));
}

TEST(PageManagerInterface, SaveRestoreAndOffsetMoveTheClip) {
  const int w = 40, h = 30;
  Fixture f(w, h);
  IMG_FillRect r{5, 9, 5.0f, 12.0f};
  ASSERT_EQ(0, f.pmi->startClip(f.pmi, 2, 1));
  ASSERT_EQ(0, f.pmi->fillBox(f.pmi, &r, 0, 0));
  ASSERT_EQ(0, f.pmi->endClip(f.pmi));
  const Bits original = f.page.Clip();
  ASSERT_EQ(0, f.pmi->saveClip(f.pmi));
  // Offsets move by whole pixels, the fraction dropped toward zero.
  ASSERT_EQ(0, f.pmi->offsetClip(f.pmi, 3.9f, -2.7f));
  // The x offset 3.9 moves by 3 and the y offset -2.7 by -2, so rows 5 to 9 become 3 to 7 and
  // columns 5 to 12 become 8 to 15. Rounding to the nearest pixel would have given 4 and -3.
  EXPECT_EQ(Box(w, h, 3, 7, 8.0, 15.0), f.page.Clip());
  // 1e20 does not fit a 32-bit pixel count, so the offset is refused.
  EXPECT_EQ(-1, f.pmi->offsetClip(f.pmi, 1e20f, 0.0f));
  ASSERT_EQ(0, f.pmi->restoreClip(f.pmi));
  EXPECT_EQ(original, f.page.Clip());
  ASSERT_EQ(0, f.pmi->initClip(f.pmi));
  EXPECT_EQ(pmtest::Full(w, h), f.page.Clip());
  EXPECT_EQ(-1, f.pmi->restoreClip(f.pmi)) << "nothing saved any more";
}

// The origin is 1, 1 throughout, and the two flags of fillBox choose for each axis whether that
// shift applies. Boxes that lie off the page count as success and draw nothing.
TEST(PageManagerInterface, BoxesAreShiftedRejectedAndClampedToThePage) {
  const int w = 40, h = 30;
  struct Case {
    IMG_FillRect in;
    uint8_t fx, fy;
    bool passed;
    PM_BoxRecord out;
  } cases[] = {
      {{-5, 10, 2.0f, 8.0f}, 0, 0, true, {0, 10, 2.0, 8.0}},
      {{20, 45, 2.0f, 8.0f}, 0, 0, true, {20, 30, 2.0, 8.0}},
      {{4, 6, 2.5f, 8.5f}, 1, 0, true, {4, 6, 3.5, 9.5}},   // shift x only
      {{4, 6, 2.5f, 8.5f}, 0, 1, true, {5, 7, 2.5, 8.5}},   // shift y only
      {{4, 6, 2.5f, 8.5f}, 1, 1, true, {5, 7, 3.5, 9.5}},
      {{31, 40, 2.0f, 8.0f}, 0, 0, false, {}},              // below the page
      {{-9, -1, 2.0f, 8.0f}, 0, 0, false, {}},              // above it
      {{4, 6, 41.0f, 50.0f}, 0, 0, false, {}},              // right of it
      {{4, 6, -9.0f, -0.5f}, 0, 0, false, {}},              // left of it
  };
  for (const Case& c : cases) {
    // Painted pixels add up on a page, so each case starts on an empty one.
    Fixture f(w, h);
    f.pmi->setOrigin(f.pmi, 1, 1);
    // The slot writes into the record it is given, so it gets a copy and the case keeps the
    // original numbers to compare with.
    IMG_FillRect in = c.in;
    ASSERT_EQ(0, f.pmi->fillBox(f.pmi, &in, c.fx, c.fy));
    // The shift is written back into the caller's record.
    EXPECT_EQ(c.in.yTop + c.fy, in.yTop);
    EXPECT_FLOAT_EQ(c.in.xLeft + c.fx, in.xLeft);
    if (!c.passed) {
      EXPECT_TRUE(f.Calls().empty()) << c.in.yTop << "," << c.in.xLeft;
      continue;
    }
    EXPECT_EQ(pmtest::ModelBox(w, h, c.out), f.Painted()) << c.in.yTop << "," << c.in.xLeft;
  }
}

// Cutting off the rows above the page must also move the edges down their slopes, or the figure
// would start on row 0 with the width it had higher up.
TEST(PageManagerInterface, TrapezoidsStartOnThePage) {
  const int w = 40, h = 30;
  Fixture f(w, h);
  // It starts four rows above the page. On row 0 the left edge stands at 10 + 4 * 0.5 = 12 and the
  // right at 12 + 4 * 1.0 = 16; the bottom, 40, is cut to the page height, 30.
  IMG_FillTrapezoid t{-4, 40, 10.0f, 12.0f, 0.5f, 1.0f};
  ASSERT_EQ(0, f.pmi->fillTrapezoid(f.pmi, &t));
  // Row 0 with both edges four slope steps on.
  const Bits first = pmtest::ModelTrapezoid(w, h, PM_TrapezoidRecord{0, 30, 12.0, 16.0, 0.5, 1.0});
  EXPECT_EQ(first, f.Painted());

  // This empties the call log and not the pixels: the last comparison still includes the first
  // trapezoid.
  f.page.gen->ClearLog();
  IMG_FillTrapezoid below{31, 35, 0.0f, 5.0f, 0.0f, 0.0f};
  IMG_FillTrapezoid above{-9, -1, 0.0f, 5.0f, 0.0f, 0.0f};
  EXPECT_EQ(0, f.pmi->fillTrapezoid(f.pmi, &below));
  EXPECT_EQ(0, f.pmi->fillTrapezoid(f.pmi, &above));
  EXPECT_TRUE(f.Calls().empty());

  f.pmi->setOrigin(f.pmi, 1, 1);
  // Unlike fillBox, this slot has no flags, and the shift applies on both axes: 3, 5, 1, 4 becomes
  // 4, 6, 2, 5.
  IMG_FillTrapezoid shifted{3, 5, 1.0f, 4.0f, 0.0f, 0.0f};
  ASSERT_EQ(0, f.pmi->fillTrapezoid(f.pmi, &shifted));
  EXPECT_EQ(first.Or(pmtest::ModelTrapezoid(w, h, PM_TrapezoidRecord{4, 6, 2.0, 5.0, 0.0, 0.0})),
            f.Painted());
  EXPECT_EQ(4, shifted.yTop) << "written back";
  EXPECT_FLOAT_EQ(2.0f, shifted.xLeft);
}

TEST(PageManagerInterface, SpansTakeTheShiftAndAreClampedToThePage) {
  const int w = 40, h = 30;
  Fixture f(w, h);
  // Row 31 lies below a page of 30 rows. Like the span left of the page, it returns success
  // without a generator call.
  IMG_HSpan belowH{h + 1, 2.0f, 8.0f};
  IMG_HSpan left{3, -9.0f, -1.0f};
  ASSERT_EQ(0, f.pmi->drawHSpan(f.pmi, &belowH));
  ASSERT_EQ(0, f.pmi->drawHSpan(f.pmi, &left));
  EXPECT_TRUE(f.Calls().empty());

  // Shifted spans are painted where the shift puts them.
  f.pmi->setOrigin(f.pmi, 1, 1);
  // With the origin at 1, 1 the row goes from 4 to 5 and the ends from 2 and 8 to 3 and 9; the
  // moved values are also left in the caller's span.
  IMG_HSpan s{4, 2.0f, 8.0f};
  ASSERT_EQ(0, f.pmi->drawHSpan(f.pmi, &s));
  EXPECT_EQ(5, s.row);
  EXPECT_FLOAT_EQ(3.0f, s.x0);
  EXPECT_EQ(pmtest::ModelHSpan(w, h, PM_HSpanRecord{5, 3.0, 9.0}), f.Painted());

  // Vertical spans take no shift and are clamped to the page.
  IMG_VSpan v{7, -3.0f, 50.0f};
  ASSERT_EQ(0, f.pmi->drawVSpan(f.pmi, &v));
  IMG_VSpan off{w + 1, 1.0f, 5.0f};
  ASSERT_EQ(0, f.pmi->drawVSpan(f.pmi, &off));
  EXPECT_EQ(pmtest::ModelHSpan(w, h, PM_HSpanRecord{5, 3.0, 9.0})
                .Or(pmtest::ModelVSpan(w, h, PM_VSpanRecord{7, 0.0, double(h)})),
            f.Painted());
}

// Between startClip and endClip the same drawing slots collect clip figures. Several can go into
// one clip, and the result is their union.
TEST(PageManagerInterface, PrimitivesWhileAClipIsBuiltGoToTheClip) {
  const int w = 40, h = 30;
  Fixture f(w, h);
  IMG_FillTrapezoid t{3, 12, 4.0f, 20.0f, 0.0f, 0.0f};
  IMG_HSpan s{20, 1.0f, 9.0f};
  IMG_VSpan v{30, 2.0f, 6.0f};
  ASSERT_EQ(0, f.pmi->startClip(f.pmi, 2, 1));
  ASSERT_EQ(0, f.pmi->fillTrapezoid(f.pmi, &t));
  ASSERT_EQ(0, f.pmi->drawHSpan(f.pmi, &s));
  ASSERT_EQ(0, f.pmi->drawVSpan(f.pmi, &v));
  ASSERT_EQ(0, f.pmi->endClip(f.pmi));
  EXPECT_EQ(0, f.Painted().Count()) << "nothing drawn while building";
  // A clip figure's edges round down, as the clip entries of the page
  // manager do.
  const Bits expected =
      pmtest::ModelTrapezoidFloor(w, h, PM_TrapezoidRecord{3, 12, 4.0, 20.0, 0.0, 0.0})
          .Or(pmtest::ModelHSpanFloor(w, h, PM_HSpanRecord{20, 1.0, 9.0}))
          .Or(pmtest::ModelVSpanFloor(w, h, PM_VSpanRecord{30, 2.0, 6.0}));
  // Mode 2 replaced the whole-page clip, so only the three figures remain. They do not touch each
  // other, so each one accounts for its own part of the mask.
  EXPECT_EQ(expected, f.page.Clip());
}

TEST(PageManagerInterface, LinesAreOrderedDownwardAndMovedHalfAPixel) {
  const int w = 40, h = 30;
  Fixture f(w, h);
  // Drawn from the lower end to the upper. The record must come out turned round, with the end at
  // 3, 2 first, and half a pixel added to each of the four coordinates.
  IMG_LineSegment up{20.0f, 25.0f, 3.0f, 2.0f};
  ASSERT_EQ(0, f.pmi->drawLine(f.pmi, &up));
  ASSERT_EQ(1u, f.capture.lines.size());
  const PM_LineRecord& r = f.capture.lines[0];
  EXPECT_DOUBLE_EQ(3.5, r.x0);
  EXPECT_DOUBLE_EQ(2.5, r.y0);
  EXPECT_DOUBLE_EQ(20.5, r.x1);
  EXPECT_DOUBLE_EQ(25.5, r.y1);
  EXPECT_EQ(pmtest::ModelLine(w, h, r), f.Painted());
  IMG_LineSegment down{3.0f, 2.0f, 20.0f, 25.0f};
  ASSERT_EQ(0, f.pmi->drawLine(f.pmi, &down));
  // The same line drawn in the other direction gives the same record, byte for byte. The reference
  // r must not be read after the second drawLine, because the vector may have moved its elements;
  // sizeof does not evaluate it.
  EXPECT_EQ(0, std::memcmp(&f.capture.lines[0], &f.capture.lines[1], sizeof r));
}

TEST(PageManagerInterface, BitmapsTakeTheShiftAndSwapTheirSizes) {
  const int w = 40, h = 30;
  Fixture f(w, h);
  f.pmi->setOrigin(f.pmi, 1, 1);
  // Sixteen pixels a row take two bytes, so three rows take these six.
  const uint8_t rows[] = {0xF0, 0x0F, 0xAA, 0x55, 0xFF, 0x81};
  // The interface's record gives the width before the height, 16 and then 3, while the page
  // manager's has the height first. Mixing them up would still compile, so both are checked by
  // name.
  IMG_PMI_Bitmap b{4, 6, 16, 3, rows, 1};
  ASSERT_EQ(0, f.pmi->drawBitmap(f.pmi, &b));
  ASSERT_EQ(1u, f.capture.bitmaps.size());
  const PM_BitmapRecord& r = f.capture.bitmaps[0];
  EXPECT_EQ(5, r.x);
  EXPECT_EQ(7, r.y);
  EXPECT_EQ(3, r.height);
  EXPECT_EQ(16, r.width);
  EXPECT_EQ(pmtest::ModelBitmap(w, h, r), f.Painted());

  // Plain bitmaps take the shift on both axes, whereas scaled ones take it per axis by the flags.
  // Polarity 1 stays 1; the values 0 and 2 both arrive as 0.
  struct Case {
    uint8_t fx, fy, polarity;
    int32_t x, y;
    uint8_t pmPolarity;
  } cases[] = {{0, 0, 1, 4, 6, 1}, {1, 0, 0, 5, 6, 0}, {0, 1, 2, 4, 7, 0}};
  for (const Case& c : cases) {
    // Source and destination sizes all differ, so any exchange among them shows in the checks
    // below.
    IMG_PMI_ScaledBitmap s{4, 6, 16, 3, 32, 9, rows, c.polarity};
    ASSERT_EQ(0, f.pmi->drawScaledBitmap(f.pmi, &s, c.fx, c.fy));
    const PM_ScaledBitmapRecord& o = f.capture.scaled.back();
    EXPECT_EQ(c.x, o.x);
    EXPECT_EQ(c.y, o.y);
    EXPECT_EQ(3, o.sourceHeight);
    EXPECT_EQ(16, o.sourceWidth);
    EXPECT_EQ(9, o.destinationHeight);
    EXPECT_EQ(32, o.destinationWidth);
    EXPECT_EQ(c.pmPolarity, o.polarity);
  }
}

// The start slots answer in the caller's record: dataNeeded is written there, so the records
// cannot be const.
TEST(PageManagerInterface, ImageAndPatternStartsReportWhereTheDataGoes) {
  Fixture f;
  IMG_PMI_ImageStart image{2, 3, 10, 4, 10, 4, 0, 0, -7, nullptr, nullptr};
  ASSERT_EQ(0, f.pmi->startImage(f.pmi, &image, 0, 0));
  EXPECT_EQ(1, image.dataNeeded) << "the test generator keeps nothing in a store";
  ASSERT_EQ(0, f.pmi->endImage(f.pmi));
  IMG_PMI_PatternStart pattern{2, 3, 8, 8, 8, 8, -7, nullptr, nullptr};
  ASSERT_EQ(0, f.pmi->startPattern(f.pmi, &pattern, 1, 1));
  EXPECT_EQ(1, pattern.dataNeeded);
  ASSERT_EQ(0, f.pmi->endPattern(f.pmi));
  // Set only now, after both the image and the pattern have been ended, so the failure meets a
  // start that would otherwise succeed.
  f.page.gen->failStartImage = true;
  EXPECT_EQ(-1, f.pmi->startImage(f.pmi, &image, 0, 0));
}

// The double keeps the words of its latest call, so they are checked after each slot and before
// the next one overwrites them.
TEST(PageManagerInterface, TextSlotsReachTheFontProcessor) {
  Fixture f;
  f.pmi->setSolidColor(f.pmi, IMG_PMI_Colour{{0xAB, 0xCD, 0xEF, 0}});
  f.pmi->setRop(f.pmi, 0, 7);
  f.pmi->setOrigin(f.pmi, 1, 0);
  ASSERT_EQ(0, f.pmi->startText(f.pmi, 2));
  EXPECT_EQ(1, f.font->paint.kind);
  EXPECT_EQ(0xABCDEF00u, f.font->paint.colour);
  EXPECT_EQ(nullptr, f.font->paint.pattern);
  // Binary operation 7 is stored less one, so the text paint carries 6.
  EXPECT_EQ(6u, f.font->paint.rop);
  // Refused before it reaches the font processor: the call list below holds a single StartText.
  EXPECT_EQ(-1, f.pmi->startText(f.pmi, 4));
  ASSERT_EQ(0, f.pmi->setLogFont(f.pmi, 11, 12));
  EXPECT_EQ(11, f.font->words[0]);
  ASSERT_EQ(0, f.pmi->drawText(f.pmi, 1, 2, 3, 4));
  EXPECT_EQ(4, f.font->words[3]);
  // The slot takes four words and adds the origin itself: the shift 1, 0 arrives as the offset
  // 1.0, 0.0.
  EXPECT_DOUBLE_EQ(1.0, f.font->offset[0]);
  EXPECT_DOUBLE_EQ(0.0, f.font->offset[1]);
  ASSERT_EQ(0, f.pmi->drawGlyphs(f.pmi, 5, 6, 7));
  EXPECT_EQ(7, f.font->words[2]);
  ASSERT_EQ(0, f.pmi->startFontRegister(f.pmi));
  ASSERT_EQ(0, f.pmi->endFontRegister(f.pmi));
  int marker = 0;
  // Planted in the double so that the slot has something recognisable to pass back through its two
  // out-parameters.
  f.font->registerHead = &marker;
  f.font->registerCount = 3;
  void* head = nullptr;
  int32_t count = 0;
  ASSERT_EQ(0, f.pmi->getFontRegister(f.pmi, &head, &count));
  EXPECT_EQ(&marker, head);
  EXPECT_EQ(3, count);
  ASSERT_EQ(0, f.pmi->endText(f.pmi));
  EXPECT_EQ((std::vector<std::string>{"StartText", "SetLogFont", "DrawText", "DrawGlyphs",
                                      "StartFontRegister", "EndFontRegister", "GetFontRegister",
                                      "EndText"}),
            f.font->calls);
  f.font->failOperation = "DrawText";
  EXPECT_EQ(-1, f.pmi->drawText(f.pmi, 1, 2, 3, 4));
}

// The same slots over the real font processor: the glyphs the slots draw
// are exactly those the processor draws when it is called directly with
// the same records, and the register counts the characters drawn.
TEST(PageManagerInterface, TextThroughTheSlotsIsTheFontProcessorsOwnText) {
  IMG_LogFontRecord font{};
  font.lfHeight = -24;
  font.lfWeight = 400;
  font.lfUnderline = 1;
  const char face[] = "DejaVu Sans";
  // The name's size leaves out the terminating zero, and the copy below does too.
  font.lfFaceNameSize = uint8_t(sizeof face - 1);
  std::memcpy(font.lfFaceName, face, sizeof face - 1);
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  const std::string s = "Slot";
  // One advance for each of the four characters. The text record points into this vector and into
  // the string, so both must outlive the draw calls.
  const std::vector<float> advances = {14, 13, 8, 9};
  IMG_TextRecord text{};
  text.pitchMode = 2;
  text.pitchLength = int32_t(advances.size());
  text.pitchData = advances.data();
  text.codeSize = int32_t(s.size());
  text.code = reinterpret_cast<const uint8_t*>(s.data());
  text.codeType = 1;
  text.alignment = 22;
  text.backgroundMode = 1;
  const IMG_TextBox box{0, 0, 0, 0};
  // 22 bytes of header, then two bytes for each of four rows, as twelve pixels do not fit in one
  // byte: 30 bytes in all. Only the header bytes set below are non-zero.
  std::vector<uint8_t> glyph(22 + 2 * 4, 0);  // a 12 x 4 bitmap glyph
  glyph[0] = 2;
  glyph[4] = 1;
  glyph[16] = 4;
  glyph[18] = 12;
  glyph[20] = 2;
  for (int i = 22; i < 30; ++i) glyph[i] = 0xF0;
  const IMG_GlyphReference ref{5, glyph.data()};

  // Directly.
  pmtest::PageFixture direct(200, 100);
  {
    FONT_Processor* fp = FONT_Create(direct.services.sys, direct.pm, 600, 600, 0, 0);
    ASSERT_NE(nullptr, fp);
    // Height before width, as the page start slot also sends it: 100 and then 200.
    const FONT_PageRecord page{{0, 100, 200, 0, 0}};
    ASSERT_EQ(0, FONT_StartPage(fp, &page));
    const FONT_TextPaint paint{1, 0, nullptr, 0};
    ASSERT_EQ(0, FONT_StartText(fp, &paint));
    ASSERT_EQ(0, FONT_SetLogFont(fp, reinterpret_cast<intptr_t>(&font),
                                 reinterpret_cast<intptr_t>(identity)));
    IMG_Point at{20, 60};
    // The last two arguments are the offset. It is zero here because the interface's shift is zero
    // after a page start, and the two halves would not match otherwise.
    ASSERT_EQ(0, FONT_DrawText(fp, reinterpret_cast<intptr_t>(&at), reinterpret_cast<intptr_t>(&text),
                               0, reinterpret_cast<intptr_t>(&box), 0, 0));
    const IMG_Point pen{150, 60};
    ASSERT_EQ(0, FONT_DrawGlyphs(fp, reinterpret_cast<intptr_t>(&pen), reinterpret_cast<intptr_t>(&ref),
                                 reinterpret_cast<intptr_t>(identity)));
    FONT_EndText(fp);
    FONT_EndPage(fp);
    FONT_Destroy(fp);
  }
  const Bits want = direct.gen->Painted();
  // Two blank pages would compare equal, so the reference must hold a fair amount of ink before it
  // is used.
  ASSERT_GT(want.Count(), 100);

  // Through the interface.
  pmtest::PageFixture page(200, 100);
  // The defaults are left as they are, without the font double, so createFont makes the real
  // processor and destroyFont at the end must release it.
  IMG_JobComponents components = *IMG_JobComponents_Default();
  FONT_Processor* fp = components.createFont(page.services.sys, page.pm, 600, 600, 0, 0);
  ASSERT_NE(nullptr, fp);
  pmtest::RecordingRenderer renderer;
  int sink = 0;
  IMG_JobContext context{};
  context.services = page.services.sys;
  context.pageManager = page.pm;
  context.fontProcessor = fp;
  context.renderer = &renderer;
  context.edgeSinkSet = &sink;
  IMG_PageManagerInterface* pmi = IMG_PMI_CreateWith(&components, &context);
  int32_t colourType = 2;
  ASSERT_EQ(0, pmi->startPage(pmi, 200, 100, 0, &colourType, 3));
  // An all-zero colour, the same as in the direct paint record above.
  pmi->setSolidColor(pmi, IMG_PMI_Colour{});
  ASSERT_EQ(0, pmi->startText(pmi, 2));
  ASSERT_EQ(0, pmi->setLogFont(pmi, reinterpret_cast<intptr_t>(&font),
                               reinterpret_cast<intptr_t>(identity)));
  // The register has to be open before the text is drawn for its characters to be counted.
  ASSERT_EQ(0, pmi->startFontRegister(pmi));
  IMG_Point at{20, 60};
  ASSERT_EQ(0, pmi->drawText(pmi, reinterpret_cast<intptr_t>(&at), reinterpret_cast<intptr_t>(&text),
                             0, reinterpret_cast<intptr_t>(&box)));
  void* head = nullptr;
  int32_t count = 0;
  ASSERT_EQ(0, pmi->getFontRegister(pmi, &head, &count));
  // One for each character of "Slot". The register is read before it is ended and before the
  // bitmap glyph is drawn.
  EXPECT_EQ(4, count);
  EXPECT_NE(nullptr, head);
  ASSERT_EQ(0, pmi->endFontRegister(pmi));
  const IMG_Point pen{150, 60};
  ASSERT_EQ(0, pmi->drawGlyphs(pmi, reinterpret_cast<intptr_t>(&pen), reinterpret_cast<intptr_t>(&ref),
                               reinterpret_cast<intptr_t>(identity)));
  ASSERT_EQ(0, pmi->endText(pmi));
  EXPECT_EQ(want, page.gen->Painted()) << page.gen->Painted().Describe();
  // A string with more characters than advances is the processor's
  // refusal, and the slot's.
  text.pitchLength = 2;
  ASSERT_EQ(0, pmi->startText(pmi, 2));
  EXPECT_EQ(-1, pmi->drawText(pmi, reinterpret_cast<intptr_t>(&at), reinterpret_cast<intptr_t>(&text),
                              0, reinterpret_cast<intptr_t>(&box)));
  // A refused string does not close the text: it still has to be ended, and that succeeds.
  ASSERT_EQ(0, pmi->endText(pmi));
  EXPECT_EQ(0, pmi->endPage(pmi));
  // The interface goes before the font processor that its context points to.
  pmi->destroy(pmi);
  components.destroyFont(fp);
}

// The interface looks at the context on each call and keeps no copy of its pointers, which is why
// clearing a member here takes effect at once.
TEST(PageManagerInterface, MissingComponentsAndFailuresGiveMinusOne) {
  Fixture f;
  IMG_FillRect r{1, 2, 1.0f, 2.0f};
  IMG_HSpan s{1, 1.0f, 2.0f};
  IMG_LineSegment l{0, 0, 1, 1};
  f.context.fontProcessor = nullptr;
  EXPECT_EQ(-1, f.pmi->startText(f.pmi, 1));
  EXPECT_EQ(-1, f.pmi->endPage(f.pmi));
  // Put back before the next member is cleared, so each group of calls fails for one reason only.
  f.context.fontProcessor = f.font;
  f.context.pageManager = nullptr;
  EXPECT_EQ(-1, f.pmi->fillBox(f.pmi, &r, 0, 0));
  EXPECT_EQ(-1, f.pmi->drawHSpan(f.pmi, &s));
  EXPECT_EQ(-1, f.pmi->drawLine(f.pmi, &l));
  EXPECT_EQ(-1, f.pmi->startObject(f.pmi, 1));
  EXPECT_EQ(-1, f.pmi->initClip(f.pmi));
  EXPECT_EQ(-1, f.pmi->renderPage(f.pmi, nullptr, nullptr, nullptr));
  f.context.pageManager = f.page.pm;
  // A component's failure is the slot's.
  f.page.gen->failCall = f.page.gen->callNumber;
  EXPECT_EQ(-1, f.pmi->startObject(f.pmi, 1));
  // A null interface is refused by the setters too, before any state is touched.
  EXPECT_EQ(-1, f.pmi->setOrigin(nullptr, 0, 0));
  EXPECT_EQ(-1, f.pmi->setSolidColor(nullptr, IMG_PMI_Colour{}));
}

// The render slot closes the page and hands its display list to the
// renderer with the job's distributor and the caller's parameters.
TEST(PageManagerInterface, RenderPageHandsTheClosedPageToTheRenderer) {
  // Built by hand and not with the fixture: the page manager here gets the recording renderer, so
  // the page becomes a real display list that can be read back as pixels.
  pmtest::Services services;
  pmtest::RecordingRenderer renderer;
  renderer.base = services.sys;
  IMG_JobComponents components = *IMG_JobComponents_Default();
  FontProcessorDouble::Install(&components);
  int distributor = 0;
  struct Seen {
    void* distributor;
    const RND_Parameter* parameter;
    const int32_t* location;
  };
  // Static because the render function below is a lambda without captures and could not reach a
  // plain local.
  static Seen seen;
  // Notes the pointers the slot passes and then forwards to the recording renderer, which keeps
  // the page and its list.
  components.renderPage = [](RND_Renderer* r, void* d, RND_PageDescription* page,
                             const RND_Parameter* p, int32_t spare, const int32_t* location) {
    seen = Seen{d, p, location};
    return pmtest::RecordRender(r, d, page, p, spare, location);
  };
  PM_PageManager* pm =
      PM_PageManager_Create(services.sys, &renderer, &distributor, 600, 600, 64, 48, 33);
  ASSERT_NE(nullptr, pm);
  FONT_Processor* font = FontProcessorDouble::Create(services.sys, pm, 600, 600, 0, 0);
  IMG_JobContext context{services.sys, pm, &renderer, nullptr, font, &distributor, nullptr};
  IMG_PageManagerInterface* pmi = IMG_PMI_CreateWith(&components, &context);
  const int32_t colourType = 2;
  // The slot takes a non-const pointer, so the const has to be cast away.
  ASSERT_EQ(0, pmi->startPage(pmi, 64, 48, 0, const_cast<int32_t*>(&colourType), 0));
  pmi->setSolidColor(pmi, IMG_PMI_Colour{{0x10, 0x20, 0x30, 0}});
  ASSERT_EQ(0, pmi->startObject(pmi, 1));
  IMG_FillRect box{4, 9, 3.0f, 20.0f};
  ASSERT_EQ(0, pmi->fillBox(pmi, &box, 0, 0));
  ASSERT_EQ(0, pmi->endObject(pmi));
  RND_Parameter parameter{0, 4, 1, 0};
  int32_t location[2] = {0, 0};
  // No endPage comes before this: the render slot closes the page itself, and without that the
  // display list would not be complete.
  ASSERT_EQ(0, pmi->renderPage(pmi, &parameter, nullptr, location));
  ASSERT_EQ(1u, renderer.renderings.size());
  EXPECT_EQ(&distributor, seen.distributor);
  EXPECT_EQ(&parameter, seen.parameter);
  EXPECT_EQ(location, seen.location);
  const pmtest::Rendering& out = renderer.renderings[0];
  EXPECT_EQ(64, out.page.width);
  EXPECT_EQ(48, out.page.height);
  EXPECT_TRUE(out.list.error.empty()) << out.list.error;
  // The list is turned back into pixels and must give the one box drawn, rows 4 to 9 and columns 3
  // to 20.
  EXPECT_EQ(Box(64, 48, 4, 9, 3.0, 20.0), out.list.Pixels(64, 48));
  // The renderer's failure comes back as the slot's -1, and the page can still be ended
  // afterwards.
  renderer.fail = true;
  EXPECT_EQ(-1, pmi->renderPage(pmi, &parameter, nullptr, location));
  EXPECT_EQ(0, pmi->endPage(pmi));
  pmi->destroy(pmi);
  FontProcessorDouble::Of(font)->calls.clear();
  // Released in reverse order of creation: the interface, the font double, then the page manager
  // that the double was created with.
  components.destroyFont(font);
  PM_PageManager_Destroy(pm);
}

}  // namespace
