// Drawing attributes: a snapshot that followed a script of calls, replayed
// into a fresh state-tracking filter, leaves it in the state the calls
// themselves produce, after every prefix of the script and with every
// allocation failing in turn.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Library/Decomposer/Imager/RopReduction/IMG_Command.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_CommandList.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_DrawingAttribute.h"
#include "Library/Decomposer/Imager/RopReduction/tests/RopTestSupport.h"
#include "rast/sys/IMG_Sys.h"

namespace {

using roptest::Allocs;
using roptest::State;
using roptest::StateFilter;

// Pairs a direct call with the command for the same call. Both take the job as an argument, so one
// script can be run against many jobs.
struct Step {
  const char* name;
  std::function<int(roptest::Job&, IMG_CommandFilter*)> direct;
  std::function<IMG_Command*(roptest::Job&)> make;
};

// Copies the data into a block of the job that a call or a command can take over. The vector ends
// with this function, so its own storage must not be passed on.
template <typename T>
T* Pool(roptest::Job& j, std::vector<T> v) {
  return static_cast<T*>(j.Block(v.data(), v.size() * sizeof(T)));
}

const uint8_t kRed[3] = {200, 0, 0};
const uint8_t kBlue[3] = {0, 0, 200};
const uint8_t kGrey[3] = {0x40, 0, 0};
const uint8_t kBits[4] = {1, 2, 3, 4};
// Holds nothing but the two extremes 0 and 255. The black-and-white pattern test depends on that
// when it uses these bytes as a grey raster.
const uint8_t kPixels[4] = {0, 255, 255, 0};
const std::vector<IMG_Point> kLine = {{1, 1}, {5, 1}, {5, 5}};
const std::vector<IMG_Point> kCurve = {{1, 2}, {3, 4}, {5, 6}};

// Two by two pixels of 8 bits: rowBytes 2 and imageSize 4, the length of kPixels. No palette sizes
// are set, in line with the null palettes passed with it.
IMG_ImageRecord Image() {
  IMG_ImageRecord r{};
  r.a = r.d = 1;
  r.width = 2;
  r.height = 2;
  r.image = 1;
  r.colourSpace = 1;
  r.bitsPerPixel = 8;
  r.order = 1;
  r.imageSize = 4;
  r.rowBytes = 2;
  return r;
}
IMG_HatchRecord Hatch() {
  IMG_HatchRecord h{};
  h.start = {1, 2};
  h.foreground[0] = 5;
  h.hatch = 2;
  return h;
}
// One row byte covers 8 pixels, and four rows give size 4, all of kBits. Both colours are left at
// zero; the pattern test further down sets the background to white itself.
IMG_MaskPatternRecord MaskPattern() {
  IMG_MaskPatternRecord m{};
  m.width = 8;
  m.height = 4;
  m.rowBytes = 1;
  m.size = 4;
  m.transparent = 1;
  return m;
}
IMG_RasterPatternRecord RasterPattern() {
  IMG_RasterPatternRecord r{};
  r.colourSpace = 1;
  r.depth = 8;
  r.width = 2;
  r.height = 2;
  r.order = 1;
  r.size = 4;
  return r;
}

// The two expressions are pasted into lambda bodies, where they refer to f and j by name, so pool
// blocks are made anew on each run and not while the table is built. Locals such as p and q are
// captured by value. The preprocessor splits arguments at commas outside parentheses, and braces
// do not protect them, so a block passed here must keep its commas inside parentheses.
#define STEP(name, call, create)                                              \
  Step {                                                                      \
    name, [=](roptest::Job & j, IMG_CommandFilter * f) { (void)j; return call; }, \
        [=](roptest::Job & j) { return create; }                              \
  }

// The order matters, as each step acts on the state the earlier ones left. The matrix changes once
// within the path and once between two clips, paints for one target follow paints for both, and
// the clip is built up, reset and then replaced. The script ends with an open path that has not
// been drawn. A step inserted in the middle changes what the later prefixes test.
std::vector<Step> Script() {
  const IMG_Point p{2, 3}, q{20, 30};
  return {
      STEP("solid both", f->ops.SetSolidColor(f, 2, 0, kRed),
           IMG_Command_SetSolidColor_Create(j.context(), 2, 0, kRed)),
      STEP("grey fill", f->ops.SetSolidColor(f, 0, 1, kGrey),
           IMG_Command_SetSolidColor_Create(j.context(), 0, 1, kGrey)),
      STEP("matrix", f->ops.SetMatrix(f, 2, 0, 0, 2, 0, 0),
           IMG_Command_SetMatrix_Create(j.context(), IMG_Matrix{2, 0, 0, 2, 0, 0})),
      STEP("move", f->ops.MovePoint(f, p), IMG_Command_MovePoint_Create(j.context(), p)),
      STEP("lines", f->ops.AddLinePath(f, kLine.data(), 3),
           IMG_Command_AddLinePath_Create(j.context(), 3, Pool(j, kLine))),
      STEP("matrix in path", f->ops.SetMatrix(f, 1, 0, 0, 1, 5, 5),
           IMG_Command_SetMatrix_Create(j.context(), IMG_Matrix{1, 0, 0, 1, 5, 5})),
      STEP("rectangle path", f->ops.AddRectanglePath(f, q),
           IMG_Command_AddRectanglePath_Create(j.context(), q)),
      STEP("bezier path", f->ops.AddBezierPath(f, Pool(j, kCurve), 1),
           IMG_Command_Bezier_Create(j.context(), nullptr, Pool(j, kCurve), 1, 0)),
      STEP("ellipse path", f->ops.AddEllipsePath(f, p, 3, 4, 0, 90, 1),
           IMG_Command_Ellipse_Create(j.context(), p, 3, 4, 0, 90, 1, 0)),
      STEP("circle path", f->ops.AddCirclePath(f, p, 3, 0, 180, 2),
           IMG_Command_Circle_Create(j.context(), p, 3, 0, 180, 2, 0)),
      STEP("round rectangle path", f->ops.AddRoundRectanglePath(f, p, q, 1, 2),
           IMG_Command_RoundRectangle_Create(j.context(), p, q, 1, 2, 0)),
      STEP("close", f->ops.ClosePath(f), IMG_Command_ClosePath_Create(j.context())),
      STEP("clip path", f->ops.ClipPath(f, 1), IMG_Command_ClipPath_Create(j.context(), 1)),
      STEP("rectangle clip", f->ops.SetRectangleClip(f, 1, p, q),
           IMG_Command_SetRectangleClip_Create(j.context(), 1, p, q)),
      STEP("matrix after clip", f->ops.SetMatrix(f, 3, 0, 0, 3, 1, 1),
           IMG_Command_SetMatrix_Create(j.context(), IMG_Matrix{3, 0, 0, 3, 1, 1})),
      STEP("second rectangle clip", f->ops.SetRectangleClip(f, 1, q, p),
           IMG_Command_SetRectangleClip_Create(j.context(), 1, q, p)),
      STEP("init path", f->ops.InitPath(f), IMG_Command_InitPath_Create(j.context())),
      STEP("move again", f->ops.MovePoint(f, q), IMG_Command_MovePoint_Create(j.context(), q)),
      STEP("draw path", f->ops.DrawPath(f), IMG_Command_DrawPath_Create(j.context())),
      STEP("line", f->ops.DrawLine(f, 3, Pool(j, kLine)),
           IMG_Command_DrawLine_Create(j.context(), 3, Pool(j, kLine))),
      STEP("scanline", f->ops.DrawScanline(f, 1, Pool<IMG_Point>(j, {{1, 1}}), Pool<uint16_t>(j, {4})),
           IMG_Command_DrawScanline_Create(j.context(), 1, Pool<IMG_Point>(j, {{1, 1}}),
                                           Pool<uint16_t>(j, {4}))),
      STEP("rectangle", f->ops.DrawRectangle(f, p, q, 0),
           IMG_Command_DrawRectangle_Create(j.context(), p, q, 0)),
      STEP("rectangle set",
           f->ops.DrawRectangleSet(f, 1, 0, 1, nullptr, nullptr, nullptr, Pool<float>(j, {1}),
                                   Pool<float>(j, {2}), 1),
           IMG_Command_DrawRectangleSet_Create(j.context(), 1, 0, 1, nullptr, nullptr, nullptr,
                                               Pool<float>(j, {1}), Pool<float>(j, {2}), 1)),
      STEP("ellipse", f->ops.DrawEllipse(f, p, 3, 4, 0, 360, 0),
           IMG_Command_Ellipse_Create(j.context(), p, 3, 4, 0, 360, 0, 1)),
      STEP("circle", f->ops.DrawCircle(f, p, 3, 0, 360, 0),
           IMG_Command_Circle_Create(j.context(), p, 3, 0, 360, 0, 1)),
      STEP("bezier", f->ops.DrawBezier(f, p, Pool(j, kCurve), 1),
           IMG_Command_Bezier_Create(j.context(), &p, Pool(j, kCurve), 1, 1)),
      STEP("round rectangle", f->ops.DrawRoundRectangle(f, p, q, 2, 2),
           IMG_Command_RoundRectangle_Create(j.context(), p, q, 2, 2, 1)),
      STEP("image",
           [&] {
             // The inner lambda runs at once and exists only to give the record a place to live
             // during the call. That is why it can capture by reference.
             IMG_ImageRecord r = Image();
             return f->ops.DrawImage(f, &r, nullptr, nullptr, kPixels, nullptr);
           }(),
           [&] {
             const IMG_ImageRecord r = Image();
             return IMG_Command_DrawImage_Create(j.context(), &r, nullptr, nullptr, kPixels, 0);
           }()),
      STEP("image mask",
           [&] {
             IMG_ImageMaskRecord r{};
             r.width = 8;
             r.height = 4;
             r.dataSize = 4;
             return f->ops.DrawImageMask(f, &r, kBits);
           }(),
           [&] {
             IMG_ImageMaskRecord r{};
             r.width = 8;
             r.height = 4;
             r.dataSize = 4;
             return IMG_Command_DrawImageMask_Create(j.context(), &r, kBits, 0);
           }()),
      STEP("hatch stroke",
           [&] {
             const IMG_HatchRecord h = Hatch();
             return f->ops.SetHatchPattern(f, 1, &h);
           }(),
           [&] {
             const IMG_HatchRecord h = Hatch();
             return IMG_Command_SetHatchPattern_Create(j.context(), 1, &h);
           }()),
      STEP("mask fill",
           [&] {
             const IMG_MaskPatternRecord m = MaskPattern();
             return f->ops.SetMaskPattern(f, 0, &m, kBits);
           }(),
           [&] {
             const IMG_MaskPatternRecord m = MaskPattern();
             return IMG_Command_SetMaskPattern_Create(j.context(), 0, &m, kBits, 0);
           }()),
      STEP("raster both",
           [&] {
             // Target 2 sets both paints. The next step replaces only the stroke, so from there on
             // the snapshot needs the raster for the fill and a plain colour for the stroke.
             const IMG_RasterPatternRecord r = RasterPattern();
             return f->ops.SetRasterPattern(f, 2, &r, kPixels);
           }(),
           [&] {
             const IMG_RasterPatternRecord r = RasterPattern();
             return IMG_Command_SetRasterPattern_Create(j.context(), 2, &r, kPixels);
           }()),
      STEP("blue stroke", f->ops.SetSolidColor(f, 1, 0, kBlue),
           IMG_Command_SetSolidColor_Create(j.context(), 1, 0, kBlue)),
      STEP("draw mode", f->ops.SetDrawMode(f, 2), IMG_Command_SetDrawMode_Create(j.context(), 2)),
      STEP("fill rule", f->ops.SetFillMode(f, 1), IMG_Command_SetFillRule_Create(j.context(), 1)),
      STEP("width", f->ops.SetLineWidth(f, 1.5f),
           IMG_Command_SetStrokeWidth_Create(j.context(), 1.5f)),
      STEP("cap", f->ops.SetLineCap(f, 1), IMG_Command_SetCapStyle_Create(j.context(), 1)),
      STEP("join", f->ops.SetLineJoin(f, 2), IMG_Command_SetJoinStyle_Create(j.context(), 2)),
      STEP("miter", f->ops.SetMiterLimit(f, 4), IMG_Command_SetMiterLimit_Create(j.context(), 4)),
      STEP("dashes", f->ops.SetLineType(f, 6, 0.5f, 2, Pool<float>(j, {2, 1})),
           IMG_Command_SetLineStyle_Create(j.context(), 6, 0.5f, 2, Pool<float>(j, {2, 1}))),
      STEP("blue both", f->ops.SetSolidColor(f, 2, 0, kBlue),
           IMG_Command_SetSolidColor_Create(j.context(), 2, 0, kBlue)),
      STEP("hatch fill",
           [&] {
             const IMG_HatchRecord h = Hatch();
             return f->ops.SetHatchPattern(f, 0, &h);
           }(),
           [&] {
             const IMG_HatchRecord h = Hatch();
             return IMG_Command_SetHatchPattern_Create(j.context(), 0, &h);
           }()),
      STEP("init clip", f->ops.InitClip(f), IMG_Command_InitClip_Create(j.context())),
      STEP("path for clip", f->ops.AddRectanglePath(f, p),
           IMG_Command_AddRectanglePath_Create(j.context(), p)),
      STEP("replacing clip path", f->ops.ClipPath(f, 2),
           IMG_Command_ClipPath_Create(j.context(), 2)),
      STEP("restarting rectangle clip", f->ops.SetRectangleClip(f, 2, q, p),
           IMG_Command_SetRectangleClip_Create(j.context(), 2, q, p)),
      STEP("open path", f->ops.MovePoint(f, p), IMG_Command_MovePoint_Create(j.context(), p)),
      STEP("open path lines", f->ops.AddLinePath(f, kLine.data(), 3),
           IMG_Command_AddLinePath_Create(j.context(), 3, Pool(j, kLine))),
  };
}

// Follows the first n steps with commands and replays the result into a
// fresh filter.  false when a step reported a failure.
bool FollowAndReplay(roptest::Job& job, const std::vector<Step>& script, std::size_t n,
                     StateFilter* out, State* workingState = nullptr) {
  // Two objects follow the script side by side: the working one and a snapshot copied from it
  // while it is still in its default state. They are compared separately later because only the
  // snapshot keeps a clip.
  IMG_DrawingAttribute* working = IMG_DrawingAttribute_CreateDefault(job.context());
  if (working == nullptr) return false;
  IMG_DrawingAttribute* snapshot = IMG_DrawingAttribute_Copy(working);
  bool ok = snapshot != nullptr;
  // ok is part of the condition, so a snapshot that could not be copied skips the loop, and the
  // first failing step ends it. Control still reaches the clean-up at the end.
  for (std::size_t i = 0; ok && i < n; ++i) {
    IMG_Command* c = script[i].make(job);
    if (c == nullptr) {
      // The test's own buffers may have been taken by the failure; they
      // are the caller's when the create answers null.
      ok = false;
      break;
    }
    // The snapshot goes first, and && skips the working object if that fails. The two may then
    // differ, which does no harm because nothing is sent after a failure.
    ok = IMG_DrawingAttribute_Apply(snapshot, c) == 0 && IMG_DrawingAttribute_Apply(working, c) == 0;
    // Released whether or not the step succeeded: the attributes hold references of their own for
    // what they keep, and this one belongs to the function.
    IMG_Command_Release(c);
  }
  // out receives calls only after the whole prefix was applied. If this send fails part of the
  // way, out may hold an incomplete state, so callers must look at the result before they compare.
  if (ok) ok = IMG_DrawingAttribute_Send(snapshot, IMG_SEND_ALL_STATE, roptest::Head(out)) == 0;
  if (ok && workingState != nullptr) {
    // A filter of its own, so that the working object's calls do not mix with those in out. Its
    // state is copied out before the filter is destroyed.
    StateFilter* w = roptest::CreateStateFilter(job.context());
    ok = IMG_DrawingAttribute_Send(working, IMG_SEND_ALL_STATE, roptest::Head(w)) == 0;
    *workingState = w->state;
    roptest::DestroyStateFilter(w);
  }
  // The snapshot can be null here when the copy failed, while working was checked at the top.
  if (snapshot != nullptr) IMG_DrawingAttribute_Destroy(snapshot);
  IMG_DrawingAttribute_Destroy(working);
  return ok;
}

TEST(DrawingAttribute, ASnapshotReplaysTheStateOfEveryPrefix) {
  const std::vector<Step> script = Script();
  // Runs up to and including script.size(): n = 0 compares the defaults, and the last round
  // compares the full script. Each round starts again with a new job and new filters.
  for (std::size_t n = 0; n <= script.size(); ++n) {
    SCOPED_TRACE(n == 0 ? "nothing" : script[n - 1].name);
    roptest::Job job;
    StateFilter* direct = roptest::CreateStateFilter(job.context());
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(script[i].direct(job, roptest::Head(direct)), 0);
    // Taken after the direct calls, so whatever the direct filter may still hold counts on both
    // sides of the later comparison.
    const std::set<void*> before = Allocs().live;
    StateFilter* replay = roptest::CreateStateFilter(job.context());
    State working;
    ASSERT_TRUE(FollowAndReplay(job, script, n, replay, &working));
    // Compares the descriptions instead of the states, so a mismatch prints both of them as text.
    EXPECT_EQ(replay->state.Describe(), direct->state.Describe());
    // The working object keeps no clip: everything else is the same.
    State noClip = direct->state;
    // Clears the clip in a copy of the expected state; the state in direct is left as it was.
    noClip.clip.clear();
    EXPECT_EQ(working.Describe(), noClip.Describe());
    EXPECT_EQ(Allocs().live, before);
    roptest::DestroyStateFilter(direct);
    roptest::DestroyStateFilter(replay);
  }
}

TEST(DrawingAttribute, EveryFailingAllocationIsReportedAndLeavesNothing) {
  const std::vector<Step> script = Script();
  roptest::Job job;
  StateFilter* direct = roptest::CreateStateFilter(job.context());
  // The reference state is produced once, before any failure is injected, and serves all rounds of
  // the loop below.
  for (const Step& s : script) ASSERT_EQ(s.direct(job, roptest::Head(direct)), 0);
  for (long n = 0;; ++n) {
    const std::set<void*> before = Allocs().live;
    // Created before Reset(n), so the count of allocations starts with the work under test and not
    // with the filter.
    StateFilter* replay = roptest::CreateStateFilter(job.context());
    Allocs().Reset(n);
    const bool ok = FollowAndReplay(job, script, script.size(), replay);
    // Read before Reset(-1) begins a new count, as it decides below whether the loop has passed
    // the last allocation.
    const bool failed = Allocs().failed;
    Allocs().Reset(-1);
    // A create that answers null leaves its buffers with the caller. Blocks missing from before
    // are such leftovers, and they are freed so that the comparison sees only what the attributes
    // or commands failed to return.
    job.FreeLeftBuffers(before);
    EXPECT_EQ(Allocs().live, before) << "allocation " << n;
    // A failure nobody reported would be a lost command.
    if (ok) {
      // A run may report success although an allocation failed. What is required is that success
      // comes with the complete state.
      EXPECT_EQ(replay->state.Describe(), direct->state.Describe()) << "allocation " << n;
    }
    roptest::DestroyStateFilter(replay);
    if (!failed) break;
  }
  roptest::DestroyStateFilter(direct);
}

TEST(DrawingAttribute, APaintForBothTargetsIsReplayedFirst) {
  struct Case {
    std::vector<int32_t> targets;   // SetSolidColor targets in order, colours 1, 2, ...
    std::vector<std::string> sent;  // the paint calls of the replay
  };
  // The send order decides what survives. For targets 2 then 0, colour 1 goes to both and colour 2
  // then replaces the fill; sent the other way round, the fill would end up with colour 1. For
  // separate paints the stroke goes out before the fill, even though the fill was set first.
  const Case cases[] = {
      {{2}, {"SetSolidColor 2 0 010101"}},
      {{2, 0}, {"SetSolidColor 2 0 010101", "SetSolidColor 0 0 020202"}},
      {{2, 1}, {"SetSolidColor 2 0 010101", "SetSolidColor 1 0 020202"}},
      {{0, 1}, {"SetSolidColor 1 0 020202", "SetSolidColor 0 0 010101"}},
  };
  for (const Case& c : cases) {
    roptest::Job job;
    IMG_DrawingAttribute* a = IMG_DrawingAttribute_CreateDefault(job.context());
    // Gives each command its own colour, so the expected strings show which command was sent: the
    // first appears as 010101, the second as 020202.
    uint8_t colour = 1;
    for (int32_t t : c.targets) {
      const uint8_t rgb[3] = {colour, colour, colour};
      ++colour;
      IMG_Command* cmd = IMG_Command_SetSolidColor_Create(job.context(), t, 0, rgb);
      ASSERT_EQ(IMG_DrawingAttribute_Apply(a, cmd), 0);
      IMG_Command_Release(cmd);
    }
    StateFilter* out = roptest::CreateStateFilter(job.context());
    // Asks for the paint alone, so the recorded calls can be compared with the expected list
    // without matrix, clip or line settings in between.
    ASSERT_EQ(IMG_DrawingAttribute_Send(a, IMG_CMD_PAINT, roptest::Head(out)), 0);
    EXPECT_EQ(out->calls, c.sent);
    roptest::DestroyStateFilter(out);
    IMG_DrawingAttribute_Destroy(a);
  }
}

// A working object and its snapshot for the tests that inspect fields directly. The members depend
// on each other from top to bottom, so their order must stay: job, context, working, copy. The
// destructor body runs before job is destroyed, so both attributes are given back while their job
// still exists.
struct Attr {
  roptest::Job job;
  IMG_JobContext* j = job.context();
  IMG_DrawingAttribute* working = IMG_DrawingAttribute_CreateDefault(j);
  IMG_DrawingAttribute* snap = IMG_DrawingAttribute_Copy(working);
  ~Attr() {
    IMG_DrawingAttribute_Destroy(snap);
    IMG_DrawingAttribute_Destroy(working);
  }
  // Applies to both and gives the reference back.
  int Apply(IMG_Command* c) {
    // Uses | and not ||, so both objects get the command even if one of them refuses it. The
    // result is 0 only when both calls returned 0.
    const int r = IMG_DrawingAttribute_Apply(snap, c) | IMG_DrawingAttribute_Apply(working, c);
    // This ends the caller's reference, so a command passed in must not be used afterwards. Tests
    // that need it again call IMG_DrawingAttribute_Apply themselves.
    IMG_Command_Release(c);
    return r;
  }
};

TEST(DrawingAttribute, TheLastDrawnPathLastsUntilTheNextPlainDrawing) {
  Attr a;
  a.Apply(IMG_Command_MovePoint_Create(a.j, IMG_Point{1, 1}));
  a.Apply(IMG_Command_DrawPath_Create(a.j));
  // Drawing moves the snapshot's path from currentPath to lastDrawnPath. The working object keeps
  // no last drawn path, as the check on it below shows.
  EXPECT_EQ(a.snap->currentPath, nullptr);
  ASSERT_NE(a.snap->lastDrawnPath, nullptr);
  EXPECT_EQ(a.working->lastDrawnPath, nullptr);
  // A drawn circle, by its last argument 1, yet it leaves the last drawn path in place. The
  // rectangle after it is what clears the path.
  a.Apply(IMG_Command_Circle_Create(a.j, IMG_Point{1, 1}, 2, 0, 360, 0, 1));
  EXPECT_NE(a.snap->lastDrawnPath, nullptr);
  a.Apply(IMG_Command_DrawRectangle_Create(a.j, IMG_Point{0, 0}, IMG_Point{1, 1}, 0));
  EXPECT_EQ(a.snap->lastDrawnPath, nullptr);
  EXPECT_EQ(a.snap->currentDrawing->code, IMG_CODE_DRAW_RECTANGLE);
}

TEST(DrawingAttribute, InitPathStartsThePathOver) {
  // Paths restarted without being drawn must not pile up.
  Attr a;
  // If InitPath merely added to the list, it would grow by two commands a round, to about a
  // hundred after 50 rounds. The expected count stays at 3.
  for (int i = 0; i < 50; ++i) {
    a.Apply(IMG_Command_InitPath_Create(a.j));
    a.Apply(IMG_Command_MovePoint_Create(a.j, IMG_Point{float(i), 0}));
  }
  ASSERT_NE(a.working->currentPath, nullptr);
  EXPECT_EQ(a.working->currentPath->list->count, 3);  // matrix, InitPath, MovePoint
  EXPECT_EQ(a.snap->currentPath->list->count, 3);
}

TEST(DrawingAttribute, ClipStatesAndTheWorkingObjectsMissingClip) {
  Attr a;
  EXPECT_EQ(a.snap->clip->clipCommands->list->count, 0);
  EXPECT_EQ(a.snap->clip->baseMatrix, a.working->matrix);
  // No path was begun before this clip, and the call still succeeds on both objects.
  EXPECT_EQ(a.Apply(IMG_Command_ClipPath_Create(a.j, 1)), 0);
  EXPECT_EQ(a.snap->clipState, IMG_CODE_CLIP_PATH);
  EXPECT_EQ(a.working->clipState, IMG_CODE_CLIP_PATH);
  EXPECT_EQ(a.Apply(IMG_Command_SetRectangleClip_Create(a.j, 1, IMG_Point{0, 0}, IMG_Point{2, 2})),
            0);
  // The working object follows the clip state even though its clip pointer stays null, so the
  // state must not be read as a sign that clip commands are stored there.
  EXPECT_EQ(a.working->clipState, IMG_CODE_SET_RECTANGLE_CLIP);
  EXPECT_EQ(a.working->clip, nullptr);
  // A mode the clip storage refuses fails and leaves the state.
  IMG_Command* bad = IMG_Command_SetRectangleClip_Create(a.j, 4, IMG_Point{0, 0}, IMG_Point{2, 2});
  // Applied to the snapshot directly: the working object has no clip storage, and the helper would
  // also have released the command.
  EXPECT_EQ(IMG_DrawingAttribute_Apply(a.snap, bad), -1);
  EXPECT_EQ(a.snap->clipState, IMG_CODE_SET_RECTANGLE_CLIP);
  IMG_Command_Release(bad);
}

TEST(DrawingAttribute, AFieldThatCannotTakeItsCommandIsReported) {
  Attr a;
  IMG_Command* width = IMG_Command_SetStrokeWidth_Create(a.j, 3);
  std::vector<IMG_Command*> holders(126, nullptr);
  // The create gives one reference and the 126 holders bring the count to its limit of 127.
  // Storing the command in the attribute needs one more, so Apply has to fail.
  for (auto& h : holders) IMG_Command_Assign(&h, width);
  EXPECT_EQ(IMG_DrawingAttribute_Apply(a.working, width), -1);
  for (auto& h : holders) IMG_Command_Assign(&h, nullptr);
  IMG_Command_Release(width);
}

TEST(DrawingAttribute, PaintTestsFollowTheDrawMode) {
  const uint8_t black[3] = {0, 0, 0}, white[3] = {255, 255, 255}, red[3] = {255, 0, 0};
  // One byte is enough for format 1, and the create must not read beyond it. In this format 0xFF
  // stands for black, the reverse of the three-byte colours, where 255 in each byte is white.
  const uint8_t greyBlack[1] = {0xFF};
  struct Case {
    int32_t mode;
    int32_t fillFormat;
    const uint8_t* fill;
    const uint8_t* stroke;
    bool black;
  };
  // Mode 0 looks at the fill alone, so black with a red stroke counts as black. Mode 1 looks at
  // the stroke, so the same pair does not. Mode 2 needs both to be black.
  const Case cases[] = {
      {0, 0, black, red, true},   {1, 0, black, red, false}, {2, 0, black, red, false},
      {2, 0, black, black, true}, {0, 1, greyBlack, red, true}, {0, 0, white, white, false},
  };
  for (const Case& c : cases) {
    Attr a;
    a.Apply(IMG_Command_SetDrawMode_Create(a.j, c.mode));
    a.Apply(IMG_Command_SetSolidColor_Create(a.j, 0, c.fillFormat, c.fill));
    a.Apply(IMG_Command_SetSolidColor_Create(a.j, 1, 0, c.stroke));
    bool black = !c.black;
    ASSERT_EQ(IMG_DrawingAttribute_IsPaintBlack(a.working, &black), 0);
    EXPECT_EQ(black, c.black) << c.mode;
  }
  // Patterns: a transparent black-on-white mask, an 8-bit grey raster of
  // extremes; a grey raster with a middle value is not black and white.
  Attr a;
  a.Apply(IMG_Command_SetDrawMode_Create(a.j, 0));
  IMG_MaskPatternRecord m = MaskPattern();
  // The foreground stays zero from the record's initialisation, which gives black on white.
  m.background[0] = m.background[1] = m.background[2] = 255;
  a.Apply(IMG_Command_SetMaskPattern_Create(a.j, 0, &m, kBits, 0));
  bool bw = false;
  ASSERT_EQ(IMG_DrawingAttribute_IsPaintBWPattern(a.working, &bw), 0);
  EXPECT_TRUE(bw);
  const IMG_RasterPatternRecord r = RasterPattern();
  a.Apply(IMG_Command_SetRasterPattern_Create(a.j, 0, &r, kPixels));
  ASSERT_EQ(IMG_DrawingAttribute_IsPaintBWPattern(a.working, &bw), 0);
  EXPECT_TRUE(bw);
  // The value 128 is neither extreme, and this one byte is enough to make the answer false.
  const uint8_t middle[4] = {0, 128, 255, 0};
  a.Apply(IMG_Command_SetRasterPattern_Create(a.j, 0, &r, middle));
  ASSERT_EQ(IMG_DrawingAttribute_IsPaintBWPattern(a.working, &bw), 0);
  EXPECT_FALSE(bw);
}

TEST(DrawingAttribute, EqualDrawingComparesWhatThePaintingUses) {
  const auto image = [](IMG_JobContext* j) {
    const IMG_ImageRecord r = Image();
    return IMG_Command_DrawImage_Create(j, &r, nullptr, nullptr, kPixels, 0);
  };
  // Two images with different paints but equal matrices paint alike.
  Attr a, b;
  // Only a gets this paint; b keeps its default. The image carries its own colours, so the
  // difference must not count.
  a.Apply(IMG_Command_SetSolidColor_Create(a.j, 2, 0, kRed));
  a.Apply(image(a.j));
  b.Apply(image(b.j));
  bool same = false;
  ASSERT_EQ(IMG_DrawingAttribute_EqualDrawing(a.snap, b.snap, &same), 0);
  EXPECT_TRUE(same);
  // The same path drawn with other fill paints does not.
  Attr c, d;
  for (Attr* x : {&c, &d}) {
    x->Apply(IMG_Command_SetDrawMode_Create(x->j, 0));
    x->Apply(IMG_Command_MovePoint_Create(x->j, IMG_Point{1, 1}));
    x->Apply(IMG_Command_AddRectanglePath_Create(x->j, IMG_Point{4, 4}));
  }
  // Gives c a fill that d lacks, while mode, path and matrix stay the same in both.
  c.Apply(IMG_Command_SetSolidColor_Create(c.j, 0, 0, kBlue));
  for (Attr* x : {&c, &d}) x->Apply(IMG_Command_DrawPath_Create(x->j));
  ASSERT_EQ(IMG_DrawingAttribute_EqualDrawing(c.snap, d.snap, &same), 0);
  EXPECT_FALSE(same);
  // Set after d's path was drawn and still enough to make the two equal: the comparison reads the
  // paint the snapshot holds now, not the one in force when the path was drawn.
  d.Apply(IMG_Command_SetSolidColor_Create(d.j, 0, 0, kBlue));
  ASSERT_EQ(IMG_DrawingAttribute_EqualDrawing(c.snap, d.snap, &same), 0);
  EXPECT_TRUE(same);
  // Stroke attributes do not matter to a fill.
  d.Apply(IMG_Command_SetStrokeWidth_Create(d.j, 9));
  ASSERT_EQ(IMG_DrawingAttribute_EqualDrawing(c.snap, d.snap, &same), 0);
  EXPECT_TRUE(same);
}

}  // namespace
