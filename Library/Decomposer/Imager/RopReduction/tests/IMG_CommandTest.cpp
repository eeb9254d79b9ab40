// Commands: a command replayed into a filter makes exactly the call it was
// made from; equality, reference counting, buffer hand-over and the memory
// figure of images.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "Library/Decomposer/Imager/RopReduction/IMG_Command.h"
#include "Library/Decomposer/Imager/RopReduction/tests/RopTestSupport.h"
#include "rast/sys/IMG_Sys.h"

namespace {

using roptest::Allocs;
using roptest::Job;
using roptest::StateFilter;

// One of these is built per case, so pool blocks and the command under test belong to a job that
// ends with the case. job must stay declared before ctx, because members are initialised in
// declaration order and ctx is taken from job.
struct Fixture {
  Job job;
  IMG_JobContext* ctx = job.context();
  // Turns test data into a pool block that can be given away. The vector is taken by value and
  // dies on return, so the pointer handed back has to be the job's block and not v.data(). The
  // copy is by bytes: the three entries of kLengths make 3 * 2 = 6 bytes.
  template <typename T>
  T* Pool(std::vector<T> v) {
    return static_cast<T*>(job.Block(v.data(), v.size() * sizeof(T)));
  }
};

const std::vector<IMG_Point> kPoints = {{1, 2}, {3.5f, -4}, {10, 20}};
// Three points make one curve, so these six go with the curve count 2 in the Bezier cases. Adding
// a point here without adapting that count would leave part of the array untested.
const std::vector<IMG_Point> kCurves = {{1, 1}, {2, 3}, {4, 4}, {5, 5}, {6, 7}, {8, 8}};
// Runs parallel to kPoints: one length for each of the three points, so both arrays are passed
// under the single count 3.
const std::vector<uint16_t> kLengths = {4, 5, 6};
const uint8_t kRed[3] = {0xFF, 0, 0};

// Builds a record whose sizes agree with kPixels and kPalette: 4 pixels of 8 bits give rowBytes 4,
// two rows give imageSize 8, and two palette entries of three bytes give 6. The row and image
// sizes are fixed, not derived from bits, so a depth other than 8 needs them changed as well.
// Colour spaces below 2 get no palette sizes.
IMG_ImageRecord Image(int32_t space, int32_t bits) {
  IMG_ImageRecord r{};
  r.x = 5;
  r.y = 6;
  r.a = 2;
  r.d = 2;
  r.width = 4;
  r.height = 2;
  r.image = 1;
  r.colourSpace = space;
  r.bitsPerPixel = bits;
  r.order = 1;
  r.compressionMethod = 1;
  r.imageSize = 8;
  r.rowBytes = 4;
  r.paletteEntries = space >= 2 ? 2 : 0;
  r.paletteByteSize = space >= 2 ? 6 : 0;
  return r;
}
// The bytes stay below the two palette entries that Image(2, 8) declares, and their number must
// remain equal to its imageSize.
const uint8_t kPixels[8] = {0, 1, 1, 0, 1, 1, 0, 0};
const uint8_t kPalette[6] = {0, 0, 0, 0xFF, 0xFF, 0xFF};

// Starts from a zeroed record, so patternId is 0 here and the unused colour bytes have a known
// value. That keeps two records from this function identical.
IMG_HatchRecord Hatch() {
  IMG_HatchRecord h{};
  h.start = {3, 4};
  h.foregroundSpace = 0;
  h.foreground[0] = 9;
  h.backgroundSpace = 1;
  h.background[0] = 7;
  h.polarity = 1;
  h.hatch = 3;
  return h;
}
// Eight pixels in one row byte means one bit per pixel, and two rows give size 2. kBits holds four
// bytes, so only its first two belong to this pattern.
IMG_MaskPatternRecord MaskPattern() {
  IMG_MaskPatternRecord m{};
  m.start = {1, 1};
  m.width = 8;
  m.height = 2;
  m.rowBytes = 1;
  m.size = 2;
  m.transparent = 1;
  m.foreground[0] = 0xFF;
  m.foreground[1] = 0xFF;
  m.foreground[2] = 0xFF;
  return m;
}
// Two by two pixels at depth 8 make size 4, which uses the whole of kBits.
IMG_RasterPatternRecord RasterPattern() {
  IMG_RasterPatternRecord r{};
  r.start = {2, 2};
  r.colourSpace = 1;
  r.depth = 8;
  r.width = 2;
  r.height = 2;
  r.order = 1;
  r.size = 4;
  return r;
}
const uint8_t kBits[4] = {0xA5, 0x5A, 0x00, 0xFF};

// One kind: the call made directly, and the command made from the same
// arguments.  Buffers that the call hands over are pool blocks.
struct Kind {
  const char* name;
  // Both functions take the fixture at call time instead of capturing one, so a Kind can be run
  // again with a fresh job or with a failing allocation. The result is the filter's return code, 0
  // for success.
  std::function<int(Fixture&, IMG_CommandFilter*)> direct;
  // Returns a command with one reference that the caller must release, or null when the create
  // fails. On null, the pool buffers passed in still belong to the caller.
  std::function<IMG_Command*(Fixture&)> make;
};

// The table behind both the replay test and the allocation test: a new command kind added here is
// covered by the two of them. In an entry the direct call and the create must use equal values,
// since the tests compare what the two sides leave behind.
std::vector<Kind> Kinds() {
  // The lambdas capture these points by value. They run after this function has returned, when a
  // reference to a or b would dangle.
  const IMG_Point a{1, 2}, b{30, 40};
  return {
      {"DrawLine", [](Fixture& x, IMG_CommandFilter* f) {
         return f->ops.DrawLine(f, 3, x.Pool(kPoints));
       },
       [](Fixture& x) { return IMG_Command_DrawLine_Create(x.ctx, 3, x.Pool(kPoints)); }},
      {"DrawScanline", [](Fixture& x, IMG_CommandFilter* f) {
         return f->ops.DrawScanline(f, 3, x.Pool(kPoints), x.Pool(kLengths));
       },
       [](Fixture& x) {
         return IMG_Command_DrawScanline_Create(x.ctx, 3, x.Pool(kPoints), x.Pool(kLengths));
       }},
      {"DrawRectangle", [a, b](Fixture&, IMG_CommandFilter* f) {
         return f->ops.DrawRectangle(f, a, b, 1);
       },
       [a, b](Fixture& x) { return IMG_Command_DrawRectangle_Create(x.ctx, a, b, 1); }},
      {"DrawRectangleSet", [](Fixture& x, IMG_CommandFilter* f) {
         // The count 2 goes with the two entries of the last two arrays, and the count 1 with the
         // single entry of the first three. The arrays are pool blocks here, since the call takes
         // them over.
         return f->ops.DrawRectangleSet(f, 2, 1, 7.5f, x.Pool<uint16_t>({3}),
                                        x.Pool<uint16_t>({4}), x.Pool<float>({2}),
                                        x.Pool<float>({1, 5}), x.Pool<float>({2, 3}), 1);
       },
       [](Fixture& x) {
         // Stack arrays on purpose: they are gone when the lambda returns, so the command has to
         // hold copies. The final argument 0 goes with borrowed arrays like these, while the
         // attribute script passes pool blocks together with 1.
         const uint16_t rows[] = {3}, cols[] = {4};
         const float h[] = {2}, xs[] = {1, 5}, w[] = {2, 3};
         return IMG_Command_DrawRectangleSet_Create(x.ctx, 2, 1, 7.5f, rows, cols, h, xs, w, 0);
       }},
      {"DrawEllipse", [a](Fixture&, IMG_CommandFilter* f) {
         // The drawn ellipse and the ellipse path share one create function, whose last argument
         // selects the call to replay: 1 for DrawEllipse, 0 for AddEllipsePath. Circles, Bezier
         // curves and round rectangles follow the same scheme.
         return f->ops.DrawEllipse(f, a, 3, 4, 10, 90, 2);
       },
       [a](Fixture& x) { return IMG_Command_Ellipse_Create(x.ctx, a, 3, 4, 10, 90, 2, 1); }},
      {"AddEllipsePath", [a](Fixture&, IMG_CommandFilter* f) {
         return f->ops.AddEllipsePath(f, a, 3, 4, 10, 90, 1);
       },
       [a](Fixture& x) { return IMG_Command_Ellipse_Create(x.ctx, a, 3, 4, 10, 90, 1, 0); }},
      {"DrawCircle", [a](Fixture&, IMG_CommandFilter* f) {
         return f->ops.DrawCircle(f, a, 3, 0, 360, 0);
       },
       [a](Fixture& x) { return IMG_Command_Circle_Create(x.ctx, a, 3, 0, 360, 0, 1); }},
      {"AddCirclePath", [a](Fixture&, IMG_CommandFilter* f) {
         return f->ops.AddCirclePath(f, a, 3, 0, 360, 0);
       },
       [a](Fixture& x) { return IMG_Command_Circle_Create(x.ctx, a, 3, 0, 360, 0, 0); }},
      {"DrawBezier", [a](Fixture& x, IMG_CommandFilter* f) {
         return f->ops.DrawBezier(f, a, x.Pool(kCurves), 2);
       },
       [a](Fixture& x) { return IMG_Command_Bezier_Create(x.ctx, &a, x.Pool(kCurves), 2, 1); }},
      {"AddBezierPath", [](Fixture& x, IMG_CommandFilter* f) {
         // A path curve continues from the current point, so this call has no start point. The
         // create therefore takes the start by pointer and gets null for the path form.
         return f->ops.AddBezierPath(f, x.Pool(kCurves), 2);
       },
       [](Fixture& x) { return IMG_Command_Bezier_Create(x.ctx, nullptr, x.Pool(kCurves), 2, 0); }},
      {"DrawRoundRectangle", [a, b](Fixture&, IMG_CommandFilter* f) {
         return f->ops.DrawRoundRectangle(f, a, b, 2, 3);
       },
       [a, b](Fixture& x) { return IMG_Command_RoundRectangle_Create(x.ctx, a, b, 2, 3, 1); }},
      {"AddRoundRectanglePath", [a, b](Fixture&, IMG_CommandFilter* f) {
         return f->ops.AddRoundRectanglePath(f, a, b, 2, 3);
       },
       [a, b](Fixture& x) { return IMG_Command_RoundRectangle_Create(x.ctx, a, b, 2, 3, 0); }},
      {"DrawImage", [](Fixture&, IMG_CommandFilter* f) {
         IMG_ImageRecord r = Image(2, 8);
         return f->ops.DrawImage(f, &r, nullptr, kPalette, kPixels, nullptr);
       },
       [](Fixture& x) {
         // The palette and pixels are static arrays, not pool blocks, so the create is given 0 as
         // its last argument and must not take them over.
         const IMG_ImageRecord r = Image(2, 8);
         return IMG_Command_DrawImage_Create(x.ctx, &r, nullptr, kPalette, kPixels, 0);
       }},
      {"DrawImageMask", [](Fixture&, IMG_CommandFilter* f) {
         IMG_ImageMaskRecord r{};
         r.width = 8;
         r.height = 4;
         r.dataSize = 4;
         r.a = 1;
         return f->ops.DrawImageMask(f, &r, kBits);
       },
       [](Fixture& x) {
         IMG_ImageMaskRecord r{};
         r.width = 8;
         r.height = 4;
         r.dataSize = 4;
         r.a = 1;
         return IMG_Command_DrawImageMask_Create(x.ctx, &r, kBits, 0);
       }},
      {"InitPath", [](Fixture&, IMG_CommandFilter* f) { return f->ops.InitPath(f); },
       [](Fixture& x) { return IMG_Command_InitPath_Create(x.ctx); }},
      {"MovePoint", [a](Fixture&, IMG_CommandFilter* f) { return f->ops.MovePoint(f, a); },
       [a](Fixture& x) { return IMG_Command_MovePoint_Create(x.ctx, a); }},
      {"AddRectanglePath", [b](Fixture&, IMG_CommandFilter* f) {
         return f->ops.AddRectanglePath(f, b);
       },
       [b](Fixture& x) { return IMG_Command_AddRectanglePath_Create(x.ctx, b); }},
      {"AddLinePath", [](Fixture&, IMG_CommandFilter* f) {
         // Unlike DrawLine, this call only borrows its points: a static array is passed, which the
         // receiver must not release. The command on the other side does own its points and so
         // gets a pool block.
         return f->ops.AddLinePath(f, kPoints.data(), 3);
       },
       [](Fixture& x) { return IMG_Command_AddLinePath_Create(x.ctx, 3, x.Pool(kPoints)); }},
      {"ClosePath", [](Fixture&, IMG_CommandFilter* f) { return f->ops.ClosePath(f); },
       [](Fixture& x) { return IMG_Command_ClosePath_Create(x.ctx); }},
      {"DrawPath", [](Fixture&, IMG_CommandFilter* f) { return f->ops.DrawPath(f); },
       [](Fixture& x) { return IMG_Command_DrawPath_Create(x.ctx); }},
      {"ClipPath", [](Fixture&, IMG_CommandFilter* f) { return f->ops.ClipPath(f, 1); },
       [](Fixture& x) { return IMG_Command_ClipPath_Create(x.ctx, 1); }},
      {"InitClip", [](Fixture&, IMG_CommandFilter* f) { return f->ops.InitClip(f); },
       [](Fixture& x) { return IMG_Command_InitClip_Create(x.ctx); }},
      {"SetRectangleClip", [a, b](Fixture&, IMG_CommandFilter* f) {
         return f->ops.SetRectangleClip(f, 2, a, b);
       },
       [a, b](Fixture& x) { return IMG_Command_SetRectangleClip_Create(x.ctx, 2, a, b); }},
      {"SetFillMode", [](Fixture&, IMG_CommandFilter* f) { return f->ops.SetFillMode(f, 1); },
       [](Fixture& x) { return IMG_Command_SetFillRule_Create(x.ctx, 1); }},
      {"SetDrawMode", [](Fixture&, IMG_CommandFilter* f) { return f->ops.SetDrawMode(f, 2); },
       [](Fixture& x) { return IMG_Command_SetDrawMode_Create(x.ctx, 2); }},
      {"SetLineCap", [](Fixture&, IMG_CommandFilter* f) { return f->ops.SetLineCap(f, 2); },
       [](Fixture& x) { return IMG_Command_SetCapStyle_Create(x.ctx, 2); }},
      {"SetLineJoin", [](Fixture&, IMG_CommandFilter* f) { return f->ops.SetLineJoin(f, 1); },
       [](Fixture& x) { return IMG_Command_SetJoinStyle_Create(x.ctx, 1); }},
      {"SetMiterLimit", [](Fixture&, IMG_CommandFilter* f) {
         return f->ops.SetMiterLimit(f, 4.5f);
       },
       [](Fixture& x) { return IMG_Command_SetMiterLimit_Create(x.ctx, 4.5f); }},
      {"SetLineWidth", [](Fixture&, IMG_CommandFilter* f) { return f->ops.SetLineWidth(f, 2.25f); },
       [](Fixture& x) { return IMG_Command_SetStrokeWidth_Create(x.ctx, 2.25f); }},
      {"SetLineType dashed", [](Fixture& x, IMG_CommandFilter* f) {
         return f->ops.SetLineType(f, 6, 1.5f, 2, x.Pool<float>({3, 1}));
       },
       [](Fixture& x) {
         return IMG_Command_SetLineStyle_Create(x.ctx, 6, 1.5f, 2, x.Pool<float>({3, 1}));
       }},
      {"SetLineType solid", [](Fixture&, IMG_CommandFilter* f) {
         // A style without dashes goes with the count 0 and a null array, so both the create and
         // the replay have to cope with a missing buffer.
         return f->ops.SetLineType(f, 1, 0, 0, nullptr);
       },
       [](Fixture& x) { return IMG_Command_SetLineStyle_Create(x.ctx, 1, 0, 0, nullptr); }},
      {"SetMatrix", [](Fixture&, IMG_CommandFilter* f) {
         return f->ops.SetMatrix(f, 2, 0.5f, -1, 3, 10, 20);
       },
       [](Fixture& x) {
         // The call takes six separate numbers and the create one matrix. The order inside the
         // braces has to match the order of the call's arguments, or the replay sets another
         // matrix.
         return IMG_Command_SetMatrix_Create(x.ctx, IMG_Matrix{2, 0.5f, -1, 3, 10, 20});
       }},
      {"SetSolidColor", [](Fixture&, IMG_CommandFilter* f) {
         return f->ops.SetSolidColor(f, 2, 0, kRed);
       },
       [](Fixture& x) { return IMG_Command_SetSolidColor_Create(x.ctx, 2, 0, kRed); }},
      {"SetHatchPattern", [](Fixture&, IMG_CommandFilter* f) {
         // The direct call carries patternId 0 while the command is made from a record with 77;
         // the records differ in that field alone.
         IMG_HatchRecord h = Hatch();
         return f->ops.SetHatchPattern(f, 1, &h);
       },
       [](Fixture& x) {
         IMG_HatchRecord h = Hatch();
         h.patternId = 77;  // a stamp of an earlier page must not travel
         return IMG_Command_SetHatchPattern_Create(x.ctx, 1, &h);
       }},
      {"SetMaskPattern", [](Fixture&, IMG_CommandFilter* f) {
         IMG_MaskPatternRecord m = MaskPattern();
         return f->ops.SetMaskPattern(f, 0, &m, kBits);
       },
       [](Fixture& x) {
         IMG_MaskPatternRecord m = MaskPattern();
         return IMG_Command_SetMaskPattern_Create(x.ctx, 0, &m, kBits, 0);
       }},
      {"SetRasterPattern", [](Fixture&, IMG_CommandFilter* f) {
         IMG_RasterPatternRecord r = RasterPattern();
         return f->ops.SetRasterPattern(f, 0, &r, kBits);
       },
       [](Fixture& x) {
         IMG_RasterPatternRecord r = RasterPattern();
         return IMG_Command_SetRasterPattern_Create(x.ctx, 0, &r, kBits);
       }},
  };
}

TEST(Command, ReplayMakesTheCallItWasMadeFrom) {
  for (const Kind& k : Kinds()) {
    // Both ways of sending run for each kind: 0 sends copies and leaves the command whole, 1 lets
    // the command give its buffers away. A fresh fixture per round keeps the pool counts of the
    // two apart.
    for (int move = 0; move <= 1; ++move) {
      SCOPED_TRACE(std::string(k.name) + (move ? " moved" : " copied"));
      Fixture x;
      // Taken before the filters are created and compared while they still exist. It can therefore
      // match only if the filters hold no pool block of their own at that point, whether from
      // their creation or from a call.
      const std::size_t before = Allocs().live.size();
      StateFilter* direct = roptest::CreateStateFilter(x.ctx);
      StateFilter* replay = roptest::CreateStateFilter(x.ctx);
      ASSERT_EQ(k.direct(x, roptest::Head(direct)), 0);
      IMG_Command* c = k.make(x);
      ASSERT_NE(c, nullptr);
      ASSERT_TRUE(IMG_Command_IsValid(c));
      // c has a single holder here, so with move 1 its own buffers go to the filter. With move 0
      // they remain in c, and the release below has to free them.
      EXPECT_EQ(IMG_Command_Send(c, roptest::Head(replay), move), 0);
      EXPECT_EQ(replay->calls, direct->calls);
      EXPECT_EQ(replay->state, direct->state) << replay->state.Describe();
      EXPECT_EQ(IMG_Command_Release(c), 0);
      // Whatever went to the filters went back: nothing is left behind.
      EXPECT_EQ(Allocs().live.size(), before);
      roptest::DestroyStateFilter(direct);
      roptest::DestroyStateFilter(replay);
    }
  }
}

TEST(Command, EveryKindEqualsItsTwinAndFailingCreatesLeaveNothing) {
  for (const Kind& k : Kinds()) {
    SCOPED_TRACE(k.name);
    Fixture x;
    IMG_Command* a = k.make(x);
    IMG_Command* b = k.make(x);
    // Starts as the opposite of the expected answer, so an Equals that returned 0 without writing
    // a result would be noticed.
    bool same = false;
    ASSERT_EQ(IMG_Command_Equals(a, b, &same), 0);
    EXPECT_TRUE(same);
    IMG_Command_Release(a);
    IMG_Command_Release(b);
    // Every allocation of a create fails in turn: null, and nothing stays
    // in the pool except the buffers the caller still owns.
    for (long n = 0;; ++n) {
      // Kept as a set instead of a number, because the clean-up below must know which blocks are
      // new and not merely how many there are.
      const std::set<void*> before = Allocs().live;
      // Allocation number n, counted from 0, fails. For a create with one allocation, n = 0 gives
      // null and n = 1 goes through without a failure, which ends the loop.
      Allocs().Reset(n);
      IMG_Command* c = k.make(x);
      // Has to be read before the next Reset, which starts a new count. Injection is then switched
      // off with -1 so that the checks and the clean-up are not hit by it.
      const bool failed = Allocs().failed;
      Allocs().Reset(-1);
      if (c != nullptr) {
        // Either nothing failed any more, or the failure hit the test's own
        // buffer and the command was made without it.
        IMG_Command_Release(c);
        // No failure occurred, so n lies beyond the last allocation and a larger n would only
        // repeat this run.
        if (!failed) break;
        continue;
      }
      x.job.FreeLeftBuffers(before);  // the caller's own buffers
      EXPECT_EQ(Allocs().live, before);
      EXPECT_TRUE(failed);
    }
  }
}

struct EqualityCase {
  const char* what;
  // Factories rather than finished commands, since a command needs the context of the fixture that
  // is created in the loop.
  std::function<IMG_Command*(Fixture&)> a, b;
  bool equal;
};

TEST(Command, EqualityFollowsEachKindsRule) {
  const IMG_Point p{1, 1}, q{2, 2};
  // Returns a factory that captures its arguments by value, as it is called long after they are
  // gone. The dash count follows from the vector, and an empty vector is passed as count 0 with a
  // null array.
  const auto lineStyle = [](int32_t style, float param, std::vector<float> d) {
    return [=](Fixture& x) {
      return IMG_Command_SetLineStyle_Create(x.ctx, style, param, uint16_t(d.size()),
                                             d.empty() ? nullptr : x.Pool(d));
    };
  };
  // Captures the pointers, not the bytes, so the arrays passed in must live until the loop over
  // the cases has finished. otherPixels does, being a local of the test itself.
  const auto image = [](const uint8_t* palette, const uint8_t* pixels) {
    return [=](Fixture& x) {
      // The record declares two palette entries even when palette is null, so the cases with and
      // without a palette differ in the pointer alone and not in the record.
      const IMG_ImageRecord r = Image(2, 8);
      return IMG_Command_DrawImage_Create(x.ctx, &r, nullptr, palette, pixels, 0);
    };
  };
  const uint8_t otherPixels[8] = {1, 1, 1, 0, 1, 1, 0, 0};
  const std::vector<EqualityCase> cases = {
      {"clip modes take no part in ClipPath",
       [](Fixture& x) { return IMG_Command_ClipPath_Create(x.ctx, 1); },
       [](Fixture& x) { return IMG_Command_ClipPath_Create(x.ctx, 2); }, true},
      {"rectangle clips with other modes",
       [p, q](Fixture& x) { return IMG_Command_SetRectangleClip_Create(x.ctx, 1, p, q); },
       [p, q](Fixture& x) { return IMG_Command_SetRectangleClip_Create(x.ctx, 2, p, q); }, false},
      {"dash arrays differing in the last dash", lineStyle(3, 1, {1, 2, 3}),
       lineStyle(3, 1, {1, 2, 4}), false},
      {"solid styles with any parameter", lineStyle(1, 5, {}), lineStyle(1, 9, {}), true},
      {"raster patterns with other targets",
       [](Fixture& x) {
         // Both sides use the same record and bits; only the target differs, 0 against 1.
         IMG_RasterPatternRecord r = RasterPattern();
         return IMG_Command_SetRasterPattern_Create(x.ctx, 0, &r, kBits);
       },
       [](Fixture& x) {
         IMG_RasterPatternRecord r = RasterPattern();
         return IMG_Command_SetRasterPattern_Create(x.ctx, 1, &r, kBits);
       },
       false},
      {"a drawn and a path circle",
       [p](Fixture& x) { return IMG_Command_Circle_Create(x.ctx, p, 3, 0, 360, 0, 1); },
       [p](Fixture& x) { return IMG_Command_Circle_Create(x.ctx, p, 3, 0, 360, 0, 0); }, false},
      {"rectangle and line paths",
       [p](Fixture& x) { return IMG_Command_AddRectanglePath_Create(x.ctx, p); },
       [](Fixture& x) { return IMG_Command_AddLinePath_Create(x.ctx, 1, x.Pool<IMG_Point>({{1, 1}})); },
       false},
      {"grey colours compare on one byte",
       [](Fixture& x) {
         const uint8_t c[3] = {7, 1, 2};
         return IMG_Command_SetSolidColor_Create(x.ctx, 0, 1, c);
       },
       [](Fixture& x) {
         const uint8_t c[3] = {7, 3, 4};
         return IMG_Command_SetSolidColor_Create(x.ctx, 0, 1, c);
       },
       true},
      {"NaN never equals", [](Fixture& x) { return IMG_Command_SetStrokeWidth_Create(x.ctx, NAN); },
       [](Fixture& x) { return IMG_Command_SetStrokeWidth_Create(x.ctx, NAN); }, false},
      {"+0 equals -0", [](Fixture& x) { return IMG_Command_SetMiterLimit_Create(x.ctx, 0.0f); },
       [](Fixture& x) { return IMG_Command_SetMiterLimit_Create(x.ctx, -0.0f); }, true},
      {"image pixels differ", image(kPalette, kPixels), image(kPalette, otherPixels), false},
      {"an image with a palette against one without", image(kPalette, kPixels),
       image(nullptr, kPixels), false},
      {"an image without a palette against one with", image(nullptr, kPixels),
       image(kPalette, kPixels), false},
  };
  for (const EqualityCase& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture x;
    IMG_Command* a = c.a(x);
    IMG_Command* b = c.b(x);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Set to the wrong answer first, so that cases expecting true and cases expecting false both
    // need Equals to write its result.
    bool same = !c.equal;
    ASSERT_EQ(IMG_Command_Equals(a, b, &same), 0);
    EXPECT_EQ(same, c.equal);
    IMG_Command_Release(a);
    IMG_Command_Release(b);
  }
}

TEST(Command, ReferencesStopAt127AndTheLastReleaseDestroys) {
  Fixture x;
  const std::size_t before = Allocs().live.size();
  IMG_Command* c = IMG_Command_SetDrawMode_Create(x.ctx, 0);
  std::vector<IMG_Command*> slots(127, nullptr);
  // The create leaves the count at 1, so 126 assignments bring it to 127. The slots have to start
  // as null, because Assign gives back whatever a slot held before.
  for (int i = 0; i < 126; ++i) ASSERT_EQ(IMG_Command_Assign(&slots[i], c), 0);
  EXPECT_EQ(c->count, 127);
  // One reference more is refused, and the slot stays null. A caller that ignored the result would
  // believe it held a reference that was never counted.
  EXPECT_EQ(IMG_Command_Assign(&slots[126], c), -1);
  EXPECT_EQ(slots[126], nullptr);
  EXPECT_EQ(IMG_Command_Assign(&slots[0], c), 0);  // the same command: nothing changes
  EXPECT_EQ(c->count, 127);
  // Assigning null drops the reference of a slot: 127 - 126 leaves the one from the create, which
  // the release below gives back.
  for (int i = 0; i < 126; ++i) ASSERT_EQ(IMG_Command_Assign(&slots[i], nullptr), 0);
  EXPECT_EQ(c->count, 1);
  EXPECT_EQ(IMG_Command_Release(c), 0);
  EXPECT_EQ(Allocs().live.size(), before);
}

TEST(Command, MovingFromTheOnlyHolderEmptiesTheCommand) {
  Fixture x;
  StateFilter* f = roptest::CreateStateFilter(x.ctx);
  IMG_Command* line = IMG_Command_DrawLine_Create(x.ctx, 3, x.Pool(kPoints));
  IMG_Command* second = nullptr;
  ASSERT_EQ(IMG_Command_Assign(&second, line), 0);
  EXPECT_EQ(IMG_Command_Send(line, roptest::Head(f), 1), 0);  // two holders: a copy
  EXPECT_NE(reinterpret_cast<IMG_CmdDrawLine*>(line)->points, nullptr);
  // second is the same command as line, so this lowers the count from 2 to 1 and the next send
  // finds a single holder.
  IMG_Command_Release(second);
  EXPECT_EQ(IMG_Command_Send(line, roptest::Head(f), 1), 0);
  EXPECT_EQ(reinterpret_cast<IMG_CmdDrawLine*>(line)->points, nullptr);
  // The points were given away, so a further send is refused instead of passing a null array under
  // the count 3. The command object itself still exists and must be released.
  EXPECT_EQ(IMG_Command_Send(line, roptest::Head(f), 0), -1);
  IMG_Command_Release(line);

  // Lent points go only after the receiver accepted them.
  IMG_Command* path = IMG_Command_AddLinePath_Create(x.ctx, 3, x.Pool(kPoints));
  const auto* held = reinterpret_cast<IMG_CmdAddLinePath*>(path);
  EXPECT_EQ(IMG_Command_Send(path, roptest::Head(f), 0), 0);
  EXPECT_NE(held->points, nullptr);
  // Makes the receiver refuse this one call, to show that a failed send with move 1 keeps the
  // points and that the same command can be sent again.
  f->failOp = "AddLinePath";
  EXPECT_EQ(IMG_Command_Send(path, roptest::Head(f), 1), -1);
  EXPECT_NE(held->points, nullptr);
  f->failOp.clear();
  EXPECT_EQ(IMG_Command_Send(path, roptest::Head(f), 1), 0);
  EXPECT_EQ(held->points, nullptr);
  IMG_Command_Release(path);
  roptest::DestroyStateFilter(f);
}

TEST(Command, AFailedCopyAtSendReturnsTheBuffersAlreadyHandedOver) {
  Fixture x;
  StateFilter* f = roptest::CreateStateFilter(x.ctx);
  IMG_Command* c = IMG_Command_DrawScanline_Create(x.ctx, 3, x.Pool(kPoints), x.Pool(kLengths));
  // Measured after the command exists, so it includes the two buffers the command owns but none of
  // the copies made for sending.
  const std::size_t before = Allocs().live.size();
  Allocs().Reset(1);  // the second copy fails
  EXPECT_EQ(IMG_Command_Send(c, roptest::Head(f), 0), -1);
  Allocs().Reset(-1);
  EXPECT_TRUE(f->calls.empty());
  EXPECT_EQ(Allocs().live.size(), before);
  // The failed attempt left the command complete: the same send succeeds once allocations work
  // again.
  EXPECT_EQ(IMG_Command_Send(c, roptest::Head(f), 0), 0);
  IMG_Command_Release(c);
  roptest::DestroyStateFilter(f);
}

TEST(Command, ImagesCountTheirScaledDataAndStayFinite) {
  struct Case {
    float a, d;
    int32_t mask, image, palette;
    int32_t expected;
  };
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  // The finite rows follow X * Y * bytes + 132, where X and Y are 1 / scale but not below 1. For
  // scales 0.25 and 0.5 with 10 mask and 10 image bytes that is 4 * 2 * 20 + 132 = 292. For a
  // scale of 0 the factor stops at 65536. The one row with a palette has scale 1, so it does not
  // show whether palette bytes are scaled: 100 + 1000 + 12 + 132 = 1244.
  const Case cases[] = {
      {0.5f, 2, 0, 1000, 0, 2000 + 132},      // X = 2, Y = 1
      {1, 1, 100, 1000, 12, 1244},
      {-0.5f, 4, 0, 1000, 0, 1132},           // negative and large scales count once
      {0.25f, 0.5f, 10, 10, 0, 4 * 2 * 20 + 132},
      {0, 1, 0, 1000, 0, 1000 * 65536 + 132},  // a zero scale is clamped, not infinite
      {NAN, NAN, 0, 1000, 0, 1132},
      {0, 0, 0, 1000000, 0, kMax},             // saturated rather than wrapped
      {1, 1, 0, -1, 0, kMax},                 // byte counts are read unsigned
  };
  for (const Case& c : cases) {
    // Only the fields set below vary; the rest stay zero.
    IMG_ImageRecord r{};
    r.a = c.a;
    r.d = c.d;
    r.maskSize = c.mask;
    r.imageSize = c.image;
    r.paletteByteSize = c.palette;
    EXPECT_EQ(IMG_Command_DrawImageSize(r), c.expected) << c.a << " " << c.d << " " << c.image;
  }
}

TEST(Command, BadArgumentsGiveNoCommand) {
  Fixture x;
  // A stack array is enough here because no create in this test that receives it succeeds, so no
  // command ever takes it over.
  IMG_Point curves[3] = {};
  EXPECT_EQ(IMG_Command_Bezier_Create(x.ctx, nullptr, curves, 0, 1), nullptr);
  EXPECT_EQ(IMG_Command_Bezier_Create(x.ctx, nullptr, curves, 1, 2), nullptr);
  EXPECT_EQ(IMG_Command_Bezier_Create(x.ctx, nullptr, nullptr, 1, 1), nullptr);
  EXPECT_EQ(IMG_Command_InitPath_Create(nullptr), nullptr);
  EXPECT_EQ(IMG_Command_Release(nullptr), -1);
  EXPECT_EQ(IMG_Command_Send(nullptr, nullptr, 0), -1);
  IMG_Command* c = IMG_Command_InitPath_Create(x.ctx);
  // A refused send does not consume the command, so the reference is still the test's to release.
  EXPECT_EQ(IMG_Command_Send(c, nullptr, 0), -1);
  IMG_Command_Release(c);
}

}  // namespace
