// The command processor: what each conversion hands the chain (seen by a
// recording last filter), the chain's construction and teardown, and the
// flush-and-retry of its buffers when the pool runs out.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Library/Decomposer/Imager/IMG_CommandFilterRopReduction.h"
#include "Library/Decomposer/Imager/IMG_CommandProcessor.h"
#include "Library/Decomposer/Imager/IMG_Job.h"
#include "Library/Decomposer/Imager/tests/GeomTestSupport.h"
#include "Library/Decomposer/Imager/tests/ImagerTestKit.h"

namespace {

using imgtest::Call;

// A processor over a geometry test job, its chain ending in the recording
// filter (with the holding filter above it when asked).
struct Fixture {
  // Members are destroyed in reverse order, so the scope, which holds a pointer to the recording,
  // ends before the recording does. The processor goes before all of them, in the destructor body.
  geomtest::Job gj;
  imgtest::Recording recording;
  imgtest::RecordingScope scope{&recording};
  // The job keeps a pointer to this member, so it has to live as long as the processor built from
  // it.
  IMG_JobComponents components;
  IMG_Job job{};
  IMG_CommandProcessor* p = nullptr;
  // pagesBefore becomes the job's page count, from which the processor numbers its page: 4 pages
  // before make this one page 5.
  explicit Fixture(bool holding = false, int pagesBefore = 0)
      : components(imgtest::Components(holding)) {
    job.components = &components;
    job.pageCount = pagesBefore;
    // The context is tied to the job before the processor is created from both.
    gj.context()->job = &job;
    p = IMG_CommandProcessor_Create(gj.context(), &job, 64, 48, 0);
  }
  ~Fixture() {
    // Tests that destroy the processor themselves set p to null, which prevents a second destroy
    // here.
    if (p != nullptr) IMG_CommandProcessor_Destroy(p);
  }
  const std::vector<Call>& Calls() const { return recording.calls; }
};

// Coordinates are flat x, y pairs, so n points take 2n numbers.
std::vector<int16_t> Pts(std::initializer_list<int16_t> v) { return v; }

TEST(CommandProcessor, StartsWithTheCopyOperationAndStrokeMode) {
  Fixture f(false, 4);
  ASSERT_NE(nullptr, f.p);
  EXPECT_EQ(0, f.p->ropKind);
  EXPECT_EQ(13, f.p->ropValue);
  EXPECT_EQ(1, f.p->drawMode);
  // Both the processor and the head of its chain carry the number, the count of earlier pages plus
  // one.
  EXPECT_EQ(5, f.p->pageNumber);
  EXPECT_EQ(5, f.p->filterHead->pageNumber);
  EXPECT_TRUE(IMG_CommandProcessor_IsCopyRop(f.p));
}

// Five points become a rectangle only in draw mode 0, when the last point equals the first and the
// sides alternate between horizontal and vertical. The corners are sorted on the way: (10, 5), (0,
// 5), (0, -3), (10, -3) give 0, -3, 10, 5. Up to five identical points draw nothing, yet the call
// succeeds; six are passed on as a line.
TEST(CommandProcessor, PolylineConversions) {
  struct Case {
    const char* name;
    int drawMode;
    std::vector<int16_t> points;
    const char* op;  // nullptr: nothing reaches the chain
    // For DrawLine this is the point count; for DrawRectangle it is the smaller x and y, the
    // larger x and y, and a final 1.
    std::vector<double> values;
  } cases[] = {
      {"no point", 1, {}, nullptr, {}},
      {"one point", 1, {3, 4}, nullptr, {}},
      {"two identical", 1, {3, 4, 3, 4}, nullptr, {}},
      {"five identical", 1, Pts({3, 4, 3, 4, 3, 4, 3, 4, 3, 4}), nullptr, {}},
      {"six identical", 1, Pts({3, 4, 3, 4, 3, 4, 3, 4, 3, 4, 3, 4}), "DrawLine", {6}},
      {"segment", 1, {0, 0, 5, 7}, "DrawLine", {2}},
      {"rectangle filled", 0, Pts({0, 0, 10, 0, 10, 5, 0, 5, 0, 0}), "DrawRectangle",
       {0, 0, 10, 5, 1}},
      {"rectangle from a vertical side", 0, Pts({0, 0, 0, 5, 10, 5, 10, 0, 0, 0}),
       "DrawRectangle", {0, 0, 10, 5, 1}},
      {"rectangle bottom-up", 0, Pts({10, 5, 0, 5, 0, -3, 10, -3, 10, 5}), "DrawRectangle",
       {0, -3, 10, 5, 1}},
      {"rectangle stroked", 1, Pts({0, 0, 10, 0, 10, 5, 0, 5, 0, 0}), "DrawLine", {5}},
      {"rectangle under fill and stroke", 2, Pts({0, 0, 10, 0, 10, 5, 0, 5, 0, 0}), "DrawLine",
       {5}},
      {"open rectangle", 0, Pts({0, 0, 10, 0, 10, 5, 0, 5, 0, 1}), "DrawLine", {5}},
      {"sides not alternating", 0, Pts({0, 0, 10, 0, 10, 5, 10, 8, 0, 0}), "DrawLine", {5}},
      {"diamond", 0, Pts({5, 0, 10, 5, 5, 10, 0, 5, 5, 0}), "DrawLine", {5}},
  };
  for (const Case& c : cases) {
    // A fresh fixture for each case, so that the recorded calls belong to that case alone.
    Fixture f;
    // Set directly on the processor, so that no SetDrawMode call can come into the recording.
    f.p->drawMode = c.drawMode;
    const int count = static_cast<int>(c.points.size() / 2);
    // Success is required even where nothing is drawn; dropping a degenerate line is not an error.
    ASSERT_EQ(0, IMG_CommandProcessor_DrawLine(f.p, count, c.points.data())) << c.name;
    if (c.op == nullptr) {
      EXPECT_TRUE(f.Calls().empty()) << c.name;
      continue;
    }
    ASSERT_EQ(1u, f.Calls().size()) << c.name;
    const Call& call = f.Calls()[0];
    EXPECT_EQ(c.op, call.op) << c.name;
    EXPECT_EQ(c.values, call.values) << c.name;
    // A rectangle carries its corners in the values, so points are compared for lines alone.
    if (call.op == "DrawLine") {
      ASSERT_EQ(static_cast<size_t>(count), call.points.size());
      for (int i = 0; i < count; ++i) {
        EXPECT_EQ(c.points[2 * i], call.points[i].x) << c.name;
        EXPECT_EQ(c.points[2 * i + 1], call.points[i].y) << c.name;
      }
    }
  }
}

TEST(CommandProcessor, CountsPastSixteenBitsAreRefusedNotCutShort) {
  Fixture f;
  // Room for all 65536 points, so the array really is as long as the count claims.
  std::vector<int16_t> many(2 * 65536, 1);
  // Makes the first point differ from the rest, so that the case of identical points, which draws
  // nothing, does not apply.
  many[0] = 0;
  // 65536 is one more than 16 bits can hold and would be cut to 0.
  EXPECT_EQ(-1, IMG_CommandProcessor_DrawLine(f.p, 65536, many.data()));
  EXPECT_EQ(-1, IMG_CommandProcessor_DrawLine(f.p, -1, many.data()));
  std::vector<uint16_t> lengths(65536, 1);
  EXPECT_EQ(-1, IMG_CommandProcessor_DrawScanline(f.p, 65536, many.data(), lengths.data()));
  // 3 x 21846 is 65538: in 16 bits it would wrap to 2.
  std::vector<float> curve(2 * 3 * 21846, 1.0f);
  // The count here is of curves, each with three points; the limit applies to the points, not to
  // the curves.
  EXPECT_EQ(-1, IMG_CommandProcessor_DrawBezier(f.p, 21846, 0, 0, curve.data()));
  EXPECT_EQ(-1, IMG_CommandProcessor_AddBezierPath(f.p, 21846, curve.data()));
  // This count is of points. The curve array holds 65538 of them, enough for the 65536 claimed.
  EXPECT_EQ(-1, IMG_CommandProcessor_AddLinePath(f.p, 65536, curve.data()));
  // The refusals happen before the chain is entered, so no filter sees a shortened count.
  EXPECT_TRUE(f.Calls().empty());
  // The largest count that fits is carried whole.
  ASSERT_EQ(0, IMG_CommandProcessor_DrawBezier(f.p, 21845, 0, 0, curve.data()));
  ASSERT_EQ(1u, f.Calls().size());
  // 3 x 21845 is 65535, exactly the largest 16-bit value.
  EXPECT_EQ(65535u, f.Calls()[0].points.size());
}

TEST(CommandProcessor, ArraysAreCopiedForTheChain) {
  Fixture f;
  // Three x, y pairs: (1, 2), (-3, 4) and (5, -6). The negative values check that the sign
  // survives the change from 16-bit integers to floats.
  const int16_t starts[] = {1, 2, -3, 4, 5, -6};
  const uint16_t lengths[] = {7, 8, 9};
  ASSERT_EQ(0, IMG_CommandProcessor_DrawScanline(f.p, 3, starts, lengths));
  // Eighteen floats are nine points, or three curves of three points. The later calls read shorter
  // stretches from the start of the same array.
  const float curves[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  // The start point travels apart from the curve points and shows up in the values, before the
  // curve count.
  ASSERT_EQ(0, IMG_CommandProcessor_DrawBezier(f.p, 3, -1, -2, curves));
  ASSERT_EQ(0, IMG_CommandProcessor_AddBezierPath(f.p, 2, curves));
  ASSERT_EQ(0, IMG_CommandProcessor_AddLinePath(f.p, 4, curves));

  // This reference and those below point into the recording's vector. They hold because no further
  // call is made that could make it grow.
  const Call& scan = f.Calls()[0];
  ASSERT_EQ(3u, scan.points.size());
  EXPECT_EQ(-3.0f, scan.points[1].x);
  EXPECT_EQ(-6.0f, scan.points[2].y);
  EXPECT_EQ((std::vector<uint16_t>{7, 8, 9}), scan.lengths);
  const Call& bezier = f.Calls()[1];
  EXPECT_EQ((std::vector<double>{-1, -2, 3}), bezier.values);
  ASSERT_EQ(9u, bezier.points.size());
  // The ninth and last point is (17, 18), so all three curves arrived.
  EXPECT_EQ(17.0f, bezier.points[8].x);
  EXPECT_EQ(6u, f.Calls()[2].points.size());
  const Call& line = f.Calls()[3];
  ASSERT_EQ(4u, line.points.size());
  EXPECT_EQ(8.0f, line.points[3].y);
  EXPECT_NE(static_cast<const void*>(curves), static_cast<const void*>(line.points.data()));
}

// Types 0 and 1 pass the count on but no array. Types 2 to 5 ignore the caller's count and dashes
// and bring their own, so type 4 works with a null pointer. Type 6 uses the caller's dashes and
// therefore needs a pointer and a count from 1 up to what 16 bits hold.
TEST(CommandProcessor, LineTypesAndTheirDashes) {
  const float caller[] = {5, 6, 7, 8, 9, 10, 11};
  struct Case {
    uint8_t type;
    int32_t count;
    const float* dashes;
    int result;
    std::vector<double> values;  // type, offset, count
    std::vector<float> passed;   // empty: no array
  } cases[] = {
      {0, 3, caller, 0, {0, 0.5, 3}, {}},
      {1, 7, caller, 0, {1, 0.5, 7}, {}},
      {2, 7, caller, 0, {2, 0.5, 2}, {3, 1}},
      {3, 7, caller, 0, {3, 0.5, 2}, {1, 1}},
      {4, 0, nullptr, 0, {4, 0.5, 4}, {3, 1, 1, 1}},
      {5, 1, caller, 0, {5, 0.5, 6}, {3, 1, 1, 1, 1, 1}},
      {6, 3, caller, 0, {6, 0.5, 3}, {5, 6, 7}},
      {6, 3, nullptr, -1, {}, {}},   // the caller's pattern is missing
      {6, 0, caller, -1, {}, {}},    // or empty
      {6, 65536, caller, -1, {}, {}},
  };
  for (const Case& c : cases) {
    Fixture f;
    ASSERT_EQ(c.result, IMG_CommandProcessor_SetLineType(f.p, c.type, 0.5f, c.count, c.dashes))
        << int(c.type) << "/" << c.count;
    if (c.result != 0) {
      // A refused pattern leaves the chain untouched, so the line type set before stays in force
      // there.
      EXPECT_TRUE(f.Calls().empty());
      continue;
    }
    const Call& call = f.Calls().at(0);
    EXPECT_EQ(c.values, call.values) << int(c.type);
    EXPECT_EQ(c.passed, call.floats) << int(c.type);
    EXPECT_EQ(c.passed.empty(), call.pointers[0] == nullptr) << int(c.type);
    if (!c.passed.empty()) {
      // Even type 6 hands on a copy, never the caller's own array. The address alone is compared;
      // the contents were recorded in floats.
      EXPECT_NE(static_cast<const void*>(caller), call.pointers[0]);
    }
  }
}

// Smoothing survives under the two copy operations, code 13 of kind 0 and code 204 of kind 1. The
// code means nothing without its kind: 13 under kind 1 is no copy, and the settings are zeroed.
TEST(CommandProcessor, ImagesLoseTheirSmoothingUnderARasterOperation) {
  struct Case {
    int32_t kind, code;
    bool kept;
  } cases[] = {{0, 13, true}, {1, 204, true}, {1, 0x66, false}, {0, 7, false}, {1, 13, false}};
  for (const Case& c : cases) {
    Fixture f;
    ASSERT_EQ(0, IMG_CommandProcessor_SetRopMode(f.p, c.kind, c.code));
    EXPECT_EQ(c.kind, f.p->ropKind);
    EXPECT_EQ(c.code, f.p->ropValue);
    IMG_ImageRecord image{};
    image.smoothing = IMG_ModeSettings{1, 5, 1, 0x30};
    // The pixels play no part in the result; they give the calls a data source.
    const uint8_t pixels[4] = {};
    ASSERT_EQ(0, IMG_CommandProcessor_DrawImage(f.p, &image, nullptr, nullptr, pixels, nullptr));
    IMG_ImageMaskRecord mask{};
    mask.rasterMode = IMG_ModeSettings{1, 2, 0, 0x10};
    ASSERT_EQ(0, IMG_CommandProcessor_DrawImageMask(f.p, &mask, pixels));
    // The settings are read from what reached the end of the chain, not from the records passed
    // in.
    const IMG_ModeSettings& s = f.recording.Last("DrawImage")->image.smoothing;
    const IMG_ModeSettings& r = f.recording.Last("DrawImageMask")->imageMask.rasterMode;
    EXPECT_EQ(c.kept ? 1 : 0, s.enable) << c.kind << "," << c.code;
    // Losing the smoothing means that the limits are cleared along with the enable field.
    EXPECT_EQ(c.kept ? 5 : 0, s.low);
    EXPECT_EQ(c.kept ? 0x30 : 0, s.high);
    EXPECT_EQ(c.kept ? 1 : 0, r.enable);
    EXPECT_EQ(c.kept ? 2 : 0, r.low);
  }
}

TEST(CommandProcessor, ImageSourcesAreChecked) {
  Fixture f;
  IMG_ImageRecord image{};
  const uint8_t pixels[4] = {};
  const uint8_t mask[4] = {};
  // Pixels in memory and a file name exclude each other; giving both is refused.
  EXPECT_EQ(-1, IMG_CommandProcessor_DrawImage(f.p, &image, nullptr, nullptr, pixels, "file"));
  EXPECT_TRUE(f.Calls().empty());
  // Mask data never reaches the image shape.
  ASSERT_EQ(0, IMG_CommandProcessor_DrawImage(f.p, &image, mask, nullptr, pixels, nullptr));
  // Slot 0 stays null although a mask was passed, while the pixel pointer in slot 2 is the
  // caller's own: image data is not copied.
  EXPECT_EQ(nullptr, f.Calls()[0].pointers[0]);
  EXPECT_EQ(pixels, f.Calls()[0].pointers[2]);
}

TEST(CommandProcessor, DrawModeIsKeptAndRectangleSetGetsItsFlag) {
  Fixture f;
  ASSERT_EQ(0, IMG_CommandProcessor_SetDrawMode(f.p, 0));
  EXPECT_EQ(0, f.p->drawMode);
  // Arrays of one element match the counts of 1 in the call.
  const uint16_t rows[] = {1};
  const float v[] = {1};
  ASSERT_EQ(0, IMG_CommandProcessor_DrawRectangleSet(f.p, 1, 1, 2.5f, rows, rows, v, v, v));
  const Call* set = f.recording.Last("DrawRectangleSet");
  ASSERT_NE(nullptr, set);
  // The last value, 0, is not among the arguments of the call; it is the flag that the set is
  // given on its way.
  EXPECT_EQ((std::vector<double>{1, 1, 2.5, 0}), set->values);
}

TEST(CommandProcessor, ChainFailuresAndMissingProcessorGiveMinusOne) {
  Fixture f;
  // The recording filter fails calls of this name and accepts others, so the next setter shows
  // whether the failure lingers.
  f.recording.failOp = "SetLineWidth";
  EXPECT_EQ(-1, IMG_CommandProcessor_SetLineWidth(f.p, 2.0f));
  EXPECT_EQ(0, IMG_CommandProcessor_SetLineCap(f.p, 1)) << "no error state is kept";
  // Setters, drawing calls and Destroy alike answer a null processor with -1 instead of reading
  // through it.
  EXPECT_EQ(-1, IMG_CommandProcessor_SetLineCap(nullptr, 1));
  EXPECT_EQ(-1, IMG_CommandProcessor_DrawPath(nullptr));
  EXPECT_EQ(-1, IMG_CommandProcessor_Destroy(nullptr));
}

TEST(CommandProcessor, ChainIsBuiltFromTheTerminatorUpAndTornDownWhole) {
  {
    // The holding filter sits above the recording one, which makes a chain of two, enough to check
    // the links in both directions.
    Fixture f(true);
    ASSERT_NE(nullptr, f.p);
    EXPECT_NE(nullptr, f.p->filterHead->next) << "the holding filter heads the chain";
    EXPECT_EQ(f.p->filterHead, f.p->filterHead->next->previous);
    ASSERT_EQ(0, IMG_CommandProcessor_SetLineWidth(f.p, 2.0f));
    EXPECT_EQ("SetLineWidth", f.Calls().back().op) << "passed through to the end";
    ASSERT_EQ(0, IMG_CommandProcessor_Destroy(f.p));
    // Already destroyed, so the fixture's destructor must not do it again.
    f.p = nullptr;
    EXPECT_EQ("Destroy", f.Calls().back().op);
    // Destroying the processor takes the page with it, exactly once.
    EXPECT_EQ(1, f.recording.pagesDestroyed);
  }
  {
    // Built by hand because Fixture creates its processor at once, while here each step of the
    // creation has to fail in turn.
    geomtest::Job gj;
    imgtest::Recording recording;
    imgtest::RecordingScope scope(&recording);
    IMG_JobComponents c = imgtest::Components(true);
    IMG_Job job{};
    job.components = &c;
    recording.failPage = true;
    EXPECT_EQ(nullptr, IMG_CommandProcessor_Create(gj.context(), &job, 64, 48, 0));
    recording.failPage = false;
    recording.failTerminator = true;
    EXPECT_EQ(nullptr, IMG_CommandProcessor_Create(gj.context(), &job, 64, 48, 0));
    // Counting made against destroyed pages catches a leak: the page existed already when the
    // terminator failed.
    EXPECT_EQ(recording.pagesMade, recording.pagesDestroyed);
    recording.failTerminator = false;
    recording.failHolder = true;
    EXPECT_EQ(nullptr, IMG_CommandProcessor_Create(gj.context(), &job, 64, 48, 0));
    EXPECT_EQ(recording.pagesMade, recording.pagesDestroyed);
    // The single Destroy comes from the third attempt. In the first two no terminator had been
    // made, so there was none to destroy.
    EXPECT_EQ(std::vector<std::string>{"Destroy"}, recording.Ops())
        << "the terminator made before the failure is destroyed";
    EXPECT_EQ(nullptr, IMG_CommandProcessor_Create(nullptr, &job, 64, 48, 0));
    EXPECT_EQ(nullptr, IMG_CommandProcessor_Create(gj.context(), nullptr, 64, 48, 0));
  }
}

// The job's own chain: the reduction filter heads it and, holding nothing
// back yet, hands every call on unchanged.
TEST(CommandProcessor, JobsChainHasTheReductionFilterAtItsHead) {
  geomtest::Job gj;
  imgtest::Recording recording;
  imgtest::RecordingScope scope(&recording);
  IMG_JobComponents c = imgtest::Components();
  // The components keep a pointer to this array, so it has to outlive the processor; static
  // storage ensures that.
  static constexpr IMG_CommandFilterCreator kChain[] = {IMG_CommandFilterRopReduction_Create};
  c.filterCreators = kChain;
  c.filterCreatorCount = 1;
  IMG_Job job{};
  job.components = &c;
  IMG_CommandProcessor* p = IMG_CommandProcessor_Create(gj.context(), &job, 64, 48, 0);
  ASSERT_NE(nullptr, p);
  ASSERT_NE(nullptr, p->filterHead->next);
  // Two filters in all: the reduction filter and the recording one at the end.
  EXPECT_EQ(nullptr, p->filterHead->next->next);
  ASSERT_EQ(0, IMG_CommandProcessor_SetRopMode(p, 1, 0x66));
  const int16_t line[] = {0, 0, 9, 9};
  ASSERT_EQ(0, IMG_CommandProcessor_DrawLine(p, 2, line));
  // Forces out whatever the head still holds, so that the line reaches the recording before the
  // page is shown.
  ASSERT_EQ(0, IMG_CommandFilter_FlushChain(p->filterHead));
  ASSERT_EQ(0, IMG_CommandProcessor_ShowPage(p));
  // 0x66 can open a reduction: the line is held until the flush, which
  // replays it after the state it was drawn in.
  const std::vector<std::string> ops = recording.Ops();
  // Guards the iterator arithmetic below, which steps back three entries from the end.
  ASSERT_GE(ops.size(), 4u);
  EXPECT_EQ("Flush", ops.front());
  EXPECT_EQ((std::vector<std::string>{"SetRopMode", "DrawLine", "ShowPage"}),
            std::vector<std::string>(ops.end() - 3, ops.end()));
  // Ops and calls share their indexes, so the third entry from the end is the SetRopMode, with its
  // kind and code intact.
  EXPECT_EQ((std::vector<double>{1, 0x66}), recording.calls[ops.size() - 3].values);
  ASSERT_EQ(0, IMG_CommandProcessor_Destroy(p));
  EXPECT_EQ("Destroy", recording.calls.back().op);
  EXPECT_EQ(1, recording.pagesDestroyed);
}

// Returns the whole log from its beginning, so counts taken from it add up over a test. The rewind
// also flushes pending writes and permits the change from writing to reading. Reading on to the
// end of the file lets the next log line be written after it without another seek.
std::string LogText(std::FILE* log) {
  std::string s;
  std::rewind(log);
  char buf[512];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, log)) > 0) s.append(buf, n);
  return s;
}

// The search resumes one character after each hit, so overlapping matches would be counted too.
int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

// With the pool used up, the first failed buffer flushes the chain, which
// gives back what the holding filter kept, and the retry succeeds.
TEST(CommandProcessor, ExhaustedPoolIsFlushedAndTheBufferRetriedOnce) {
  // The holding filter supplies memory that a flush can release. Two earlier pages make this page
  // 3, the number that starts the log line checked below.
  Fixture f(true, 2);
  std::FILE* log = std::tmpfile();
  ASSERT_NE(nullptr, log);
  f.gj.context()->logStream = log;
  // Takes the free bytes alone. What the holding filter keeps is in use, and so can still come
  // back through a flush.
  f.gj.Exhaust();
  // Four points of two four-byte floats need 32 bytes, the size named in the log messages.
  const int16_t line[] = {0, 0, 4, 0, 4, 4, 8, 4};
  ASSERT_EQ(0, IMG_CommandProcessor_DrawLine(f.p, 4, line));
  EXPECT_EQ(1, f.recording.flushes);
  // The far end of the chain is flushed first, then the call goes through.
  EXPECT_EQ((std::vector<std::string>{"Flush", "DrawLine"}), f.recording.Ops());
  EXPECT_EQ(4u, f.Calls()[1].points.size());
  // The first attempt failed and was logged; the retry after the flush succeeded without a second
  // message.
  EXPECT_EQ(1, Occurrences(LogText(log), "Cannot allocate buffer 32 bytes"));

  // Nothing is held any more: the flush gives nothing back and the call
  // fails before reaching the chain, with both failures and the page's line.
  f.gj.Exhaust();
  EXPECT_EQ(-1, IMG_CommandProcessor_DrawLine(f.p, 4, line));
  // The chain is flushed again before giving up, although this time nothing comes free.
  EXPECT_EQ(2, f.recording.flushes);
  EXPECT_EQ((std::vector<std::string>{"Flush", "DrawLine", "Flush"}), f.recording.Ops());
  const std::string text = LogText(log);
  // One message from the first call, plus two from the second: its first attempt and its retry.
  EXPECT_EQ(3, Occurrences(text, "Cannot allocate buffer 32 bytes"));
  // The page's own line is written when the retry fails as well, so the first call left none.
  EXPECT_EQ(1, Occurrences(text, "   3:No Buffer 32 bytes"));

  // A call that needs two buffers gives the first back when the second fails.
  EXPECT_EQ(-1, IMG_CommandProcessor_SetLineType(f.p, 3, 0, 0, nullptr));
  // One point and one length, which the processor copies into separate buffers.
  const int16_t starts[] = {0, 0};
  const uint16_t lengths[] = {1};
  EXPECT_EQ(-1, IMG_CommandProcessor_DrawScanline(f.p, 1, starts, lengths));
  // Detached before the file is closed, because the fixture's teardown still runs with this
  // context.
  f.gj.context()->logStream = nullptr;
  std::fclose(log);
}

}  // namespace
