// The drawing state: the integer-or-real choice as the store's opcodes show
// it, the cache rule for every cached operation, its cross effects, and a
// script of drawing operations whose direct run and recorded replay reach
// the raster library identically.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "gfx/drw/tests/DRW_TestDoubles.h"
#include "gfx/job/JOB_Settings.h"
#include "gfx/rpl/RPL_Replay.h"
#include "platform/osver/OsVersion.h"
#include "platform/sysinfo/SysInfo.h"

namespace {

std::string OpcodeOf(const std::vector<uint8_t>& b) {
  // Fewer than two bytes give an empty string, which matches no opcode, so an operation that
  // recorded nothing fails its comparison instead of reading past the end.
  return b.size() < 2 ? std::string() : std::string{static_cast<char>(b[0]), static_cast<char>(b[1])};
}

const uint8_t kRed[3] = {0xFF, 0, 0};
const uint8_t kGrey[3] = {0x40, 0x40, 0x40};

class DrwState : public DrwFixture {
 protected:
  // The background every hatch and mask pattern carries.
  void Background() { ASSERT_EQ(0, drw_SetPatternColor(ds(), 2, kDrwColourRgb, kDrwOpaque, kGrey)); }
  // Counts from the last reset of the log, and failed calls count too.
  size_t Sent(const char* name) const { return qrd_.Calls(name).size(); }
};

// The case of the opcode's second letter tells the form: capital for integers, small for reals.
// Widths, coordinates and pattern origins fit from -32768 to 32767, miter limits only from -128 to
// 127. One value that does not fit turns the whole command to reals.
TEST_F(DrwState, EachValueTakesTheIntegerFormOnlyWhenItFits) {
  Background();
  // With the cache on, a value equal to the last one sent would record nothing and leave no opcode
  // to look at.
  drw_EnableStateCache(ds(), 0);
  // A NaN compares false with every number, so the test for fitting has to be one that fails for
  // it; it must never reach a conversion to an integer.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // In 28.4 the limits -0x80000 and 0x7FFF0 are -32768 and 32767 pixels, the last that fit. In the
  // other array 17 is 1.0625 pixels, and this one coordinate is enough for the real form.
  const POINTFIX whole[2] = {{16, 32}, {-0x80000, 0x7FFF0}}, fraction[2] = {{16, 32}, {17, 32}};
  const float wholeDashes[2] = {2, 3}, halfDash[1] = {2.5f};
  const uint8_t rows[8] = {};
  const struct {
    const char* what;
    std::function<int(DRAWSTATE*)> call;
    const char* opcode;
  } cases[] = {
      {"width 2.5", [](DRAWSTATE* s) { return drw_SetLineWidth(s, 2.5f); }, "Ad"},
      {"width 3", [](DRAWSTATE* s) { return drw_SetLineWidth(s, 3.0f); }, "AD"},
      {"width 32767", [](DRAWSTATE* s) { return drw_SetLineWidth(s, 32767.0f); }, "AD"},
      {"width 32768", [](DRAWSTATE* s) { return drw_SetLineWidth(s, 32768.0f); }, "Ad"},
      {"width NaN", [&](DRAWSTATE* s) { return drw_SetLineWidth(s, nan); }, "Ad"},
      {"miter 127", [](DRAWSTATE* s) { return drw_SetMiterLimit(s, 127.0f); }, "AG"},
      {"miter 128", [](DRAWSTATE* s) { return drw_SetMiterLimit(s, 128.0f); }, "Ag"},
      {"miter -128", [](DRAWSTATE* s) { return drw_SetMiterLimit(s, -128.0f); }, "AG"},
      {"miter 1.5", [](DRAWSTATE* s) { return drw_SetMiterLimit(s, 1.5f); }, "Ag"},
      {"point on pixels", [](DRAWSTATE* s) { return drw_MovePoint(s, 0x7FFF0, -0x80000); }, "BB"},
      {"point with low bits", [](DRAWSTATE* s) { return drw_MovePoint(s, 81, 0); }, "Bb"},
      {"point 0x80000", [](DRAWSTATE* s) { return drw_MovePoint(s, 0x80000, 0); }, "Bb"},
      {"line on pixels", [&](DRAWSTATE* s) { return drw_AddLinePath(s, 2, whole); }, "BP"},
      {"line with a fraction", [&](DRAWSTATE* s) { return drw_AddLinePath(s, 2, fraction); }, "Bp"},
      {"fixed rectangle on pixels",
       [](DRAWSTATE* s) {
         // The corners are 0, 1, 32767 and -32768 pixels. The bottom lies above the top, which
         // does not matter to the choice of form.
         const RECTFX r{0, 16, 0x7FFF0, -0x80000};
         return drw_DrawRectangleFix(s, &r);
       },
       "CG"},
      {"fixed rectangle with low bits",
       [](DRAWSTATE* s) {
         // 40 is 2.5 pixels; the other three corners are whole.
         const RECTFX r{0, 16, 40, 48};
         return drw_DrawRectangleFix(s, &r);
       },
       "Cg"},
      {"rectangle 32767",
       [](DRAWSTATE* s) {
         const RECTL r{-32768, 0, 32767, 10};
         return drw_DrawRectangle(s, &r);
       },
       "CG"},
      {"rectangle 32768",
       [](DRAWSTATE* s) {
         // One past the upper limit at the right edge alone.
         const RECTL r{0, 0, 32768, 10};
         return drw_DrawRectangle(s, &r);
       },
       "Cg"},
      {"clip -32768",
       [](DRAWSTATE* s) {
         const RECTL r{-32768, 0, 10, 10};
         return drw_SetRectangleClip(s, &r);
       },
       "AB"},
      {"clip -32769",
       [](DRAWSTATE* s) {
         // One past the lower limit, where the row before stands exactly on it.
         const RECTL r{-32769, 0, 10, 10};
         return drw_SetRectangleClip(s, &r);
       },
       "Ab"},
      {"whole dashes", [&](DRAWSTATE* s) { return drw_SetLineTypeReal(s, 6, 1.0f, 2, wholeDashes); }, "AH"},
      {"a half dash", [&](DRAWSTATE* s) { return drw_SetLineTypeReal(s, 6, 1.0f, 1, halfDash); }, "Ah"},
      {"a half offset", [&](DRAWSTATE* s) { return drw_SetLineTypeReal(s, 6, 0.5f, 2, wholeDashes); }, "Ah"},
      {"hatch origin 32767", [](DRAWSTATE* s) { return drw_SetHatchPattern(s, 32767, 0, 2, 4, 3, kRed); }, "AN"},
      {"hatch origin 32768", [](DRAWSTATE* s) { return drw_SetHatchPattern(s, 32768, 0, 2, 4, 3, kRed); }, "An"},
      {"mask origin -32768",
       [&](DRAWSTATE* s) { return drw_SetMaskPattern(s, 0, -32768, 2, 4, kRed, 8, 8, rows); }, "AO"},
      {"mask origin -32769",
       [&](DRAWSTATE* s) { return drw_SetMaskPattern(s, 0, -32769, 2, 4, kRed, 8, 8, rows); }, "Ao"},
  };
  // Each operation is recorded by itself, so the first two bytes are its opcode.
  for (const auto& k : cases) EXPECT_EQ(k.opcode, OpcodeOf(Recorded([&] { return k.call(ds()); }))) << k.what;
}

TEST_F(DrwState, PointsReachTheLibraryAsPixels) {
  // 160 and -32 are 10 and -2 pixels; 161 is 10.0625. Sending one point keeps to the integer form
  // and sending both takes the real one.
  const POINTFIX line[2] = {{160, -32}, {161, 0}};
  // 80 and 112 are on whole pixels, 5 and 7; the next call's 81 and -8 are 5.0625 and -0.5. Both
  // arrive as reals, so the library cannot tell which form was chosen.
  ASSERT_EQ(0, drw_MovePoint(ds(), 80, 112));
  ASSERT_EQ(0, drw_MovePoint(ds(), 81, -8));
  ASSERT_EQ(0, drw_AddLinePath(ds(), 1, line));
  ASSERT_EQ(0, drw_AddLinePath(ds(), 2, line));
  const auto moves = qrd_.Calls("QR_MovePoint");
  ASSERT_EQ(2u, moves.size());
  EXPECT_EQ((std::vector<std::string>{DrwReal(5), DrwReal(7)}), DrwArgs(moves[0]));
  EXPECT_EQ((std::vector<std::string>{DrwReal(5.0625f), DrwReal(-0.5f)}), DrwArgs(moves[1]));
  const auto lines = qrd_.Calls("QR_AddLinePath");
  ASSERT_EQ(2u, lines.size());
  // The first argument is the number of points and the second the list of their coordinates.
  EXPECT_EQ((std::vector<float>{10, -2}), DrwReals(DrwArgs(lines[0])[1]));
  EXPECT_EQ((std::vector<float>{10, -2, 10.0625f, 0}), DrwReals(DrwArgs(lines[1])[1]));
}

// A glyph's record carries its place as reals wherever it stands: on a
// whole pixel, between pixels and past 16 bits alike; a negative zero
// reaches the record and the library as a zero where the place is on a
// whole pixel within 16 bits, and as itself elsewhere.
TEST_F(DrwState, AGlyphTakesOneRecordWhereverItStands) {
  const uint8_t glyph[16] = {1, 0, 0, 0, 16, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0};
  const struct {
    // Both coordinates decide together: (-3, -0) is on a pixel and its zero loses the sign, while
    // (-0, 0.5) lies between pixels and (40000, -0) is past 16 bits, so these keep theirs.
    float x, y, wantX, wantY;
  } cases[] = {{5, 6, 5, 6},         {5.5f, 40000, 5.5f, 40000},   {-0.0f, -0.0f, 0, 0},
               {-3, -0.0f, -3, 0},   {-0.0f, 0.5f, -0.0f, 0.5f},   {40000, -0.0f, 40000, -0.0f}};
  for (const auto& k : cases) {
    const auto bytes = Recorded([&] { return drw_DrawDataFont(ds(), k.x, k.y, 7, glyph); });
    // Two bytes of opcode, four each for x and y, four more, and the 16 bytes of the glyph: 30 in
    // all, whatever the place.
    ASSERT_EQ(2u + 4 + 4 + 4 + 16, bytes.size()) << k.x << " " << k.y;
    EXPECT_EQ("DE", OpcodeOf(bytes));
    const auto real = [&](std::size_t at) {
      // The record holds its reals with the highest byte first; the bits are put together by hand
      // and copied, so the result does not depend on the machine's byte order.
      const uint32_t bits = uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 |
                            uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
      float v;
      std::memcpy(&v, &bits, sizeof v);
      return v;
    };
    const float x = real(2), y = real(6);
    // Compared as bits, because -0.0f == 0.0f is true and would hide the sign that this test is
    // about.
    EXPECT_EQ(0, std::memcmp(&x, &k.wantX, sizeof x)) << k.x;
    EXPECT_EQ(0, std::memcmp(&y, &k.wantY, sizeof y)) << k.y;
    qrd_.reset();
    ASSERT_EQ(0, drw_DrawDataFont(ds(), k.x, k.y, 7, glyph));
    const auto calls = qrd_.Calls("QR_DrawDataFont");
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(DrwReal(k.wantX), DrwArgs(calls[0])[0]);
    EXPECT_EQ(DrwReal(k.wantY), DrwArgs(calls[0])[1]);
  }
}

TEST_F(DrwState, LongRunsAreSplitIntoWholeCommands) {
  // 21845 curves are 65535 points, the most a 16-bit count can hold. One curve more makes 65538
  // points.
  std::vector<POINTFIX> curves(size_t{3} * (kDrwMaxCurves + 1));
  // Point i stands at x = i pixels, so the coordinates in the log tell which points a command got:
  // the last curve has to show 65535, 65536 and 65537.
  for (size_t i = 0; i < curves.size(); ++i) curves[i] = POINTFIX{static_cast<FIX>(i * 16), 1};
  ASSERT_EQ(0, drw_AddBezierPath(ds(), kDrwMaxCurves + 1, curves.data()));
  const auto beziers = qrd_.Calls("QR_AddBezierPath");
  ASSERT_EQ(2u, beziers.size()) << "21846 curves make two commands";
  EXPECT_EQ("21845", DrwArgs(beziers[0])[0]);
  EXPECT_EQ("1", DrwArgs(beziers[1])[0]);
  EXPECT_EQ((std::vector<float>{65535, 0.0625f, 65536, 0.0625f, 65537, 0.0625f}), DrwReals(DrwArgs(beziers[1])[1]))
      << "Bezier points always go as reals, and the second command starts where the first ended";

  // One point past the limit of a line command, so a second command must carry exactly one.
  std::vector<POINTFIX> points(size_t{kDrwMaxLinePoints} + 1, POINTFIX{16, 16});
  ASSERT_EQ(0, drw_AddLinePath(ds(), static_cast<uint32_t>(points.size()), points.data()));
  const auto lines = qrd_.Calls("QR_AddLinePath");
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("65535", DrwArgs(lines[0])[0]);
  EXPECT_EQ("1", DrwArgs(lines[1])[0]);
  // With a count of 0 the null pointer must not be read, and the call still succeeds.
  EXPECT_EQ(0, drw_AddLinePath(ds(), 0, nullptr));
  EXPECT_EQ(2u, qrd_.Calls("QR_AddLinePath").size()) << "no points, no command";
}

// Every cached operation with two values: an equal value goes once, a reset
// or a cache switched off sends it again, and a failed send keeps the old
// value so that the failed one goes again.
TEST_F(DrwState, EveryCachedOperationSendsAnEqualValueOnce) {
  const uint8_t pattern[2][3] = {{1, 2, 3}, {4, 5, 6}};
  const struct {
    const char* name;
    // The second argument is 0 or 1 and picks one of two different values, so that the same steps
    // serve each operation.
    std::function<int(DRAWSTATE*, int)> set;
  } cases[] = {
      {"QR_SetAxis", [](DRAWSTATE* s, int v) { return drw_SetAxis(s, 1.0f + v, 0, 0, 1, 0, 0); }},
      {"QR_SetLineWidth", [](DRAWSTATE* s, int v) { return drw_SetLineWidth(s, 2.5f + v); }},
      {"QR_SetLineJoin", [](DRAWSTATE* s, int v) { return drw_SetLineJoin(s, 1 + v); }},
      {"QR_SetLineCap", [](DRAWSTATE* s, int v) { return drw_SetLineCap(s, 1 + v); }},
      {"QR_SetMiterLimit", [](DRAWSTATE* s, int v) { return drw_SetMiterLimit(s, 4.0f + v); }},
      {"QR_AdjustStroke", [](DRAWSTATE* s, int v) { return drw_AdjustStroke(s, v); }},
      {"QR_SetFillMode", [](DRAWSTATE* s, int v) { return drw_SetFillMode(s, static_cast<int16_t>(1 + v)); }},
      {"QR_SetDrawMode", [](DRAWSTATE* s, int v) { return drw_SetDrawMode(s, static_cast<int16_t>(1 + v)); }},
      {"QR_SetRopMode", [](DRAWSTATE* s, int v) { return drw_SetRopMode(s, 1, 13 - v); }},
      {"QR_SetSolidColor", [&](DRAWSTATE* s, int v) { return drw_SetSolidColor(s, 2, 4, pattern[v]); }},
      {"QR_SetLineType", [](DRAWSTATE* s, int v) { return drw_SetLineTypeInt(s, static_cast<uint8_t>(1 + v), 0, 0, nullptr); }},
      {"QR_SetRasterPattern",
       [&](DRAWSTATE* s, int v) { return drw_SetRasterPattern(s, 0, 0, 2, 4, 8, 1, 1, 1, 3, pattern[v]); }},
      {"QR_SetGraphicsMode", [](DRAWSTATE* s, int v) { return drw_SetGraphicsMode(s, v, 1); }},
      {"QR_SetPatternResolution", [](DRAWSTATE* s, int v) { return drw_SetPatternResolution(s, 1, 300 + v); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    qrd_.reset();
    // Empties the cache, so the first send below cannot be swallowed by a value left from a row
    // before.
    ASSERT_EQ(0, drw_ResetDrawState(ds()));
    EXPECT_EQ(0, k.set(ds(), 0));
    EXPECT_EQ(0, k.set(ds(), 0));
    EXPECT_EQ(1u, Sent(k.name));
    EXPECT_EQ(0, k.set(ds(), 1));
    EXPECT_EQ(0, k.set(ds(), 1));
    EXPECT_EQ(2u, Sent(k.name));
    ASSERT_EQ(0, drw_ResetDrawState(ds()));
    EXPECT_EQ(0, k.set(ds(), 1));
    EXPECT_EQ(3u, Sent(k.name)) << "a reset forgets";
    // The answer is the setting before the call: 1 here, and 0 when the cache is switched on again
    // below.
    EXPECT_EQ(1, drw_EnableStateCache(ds(), 0));
    EXPECT_EQ(0, k.set(ds(), 1));
    EXPECT_EQ(4u, Sent(k.name)) << "with the cache off an equal value goes again";
    EXPECT_EQ(0, drw_EnableStateCache(ds(), 1));
    // Four calls have gone out since the log was cleared, so the fifth is the one made to fail.
    qrd_.fail(k.name, 5, -1);
    EXPECT_EQ(-1, k.set(ds(), 0));
    // Not sent: the cache still holds value 1 from before the failure, and switching it off and on
    // did not empty it. The count of 5 includes the failed call.
    EXPECT_EQ(0, k.set(ds(), 1));
    EXPECT_EQ(5u, Sent(k.name)) << "the failed value was not kept, the one before it was";
    // Had the failed value been kept, this call would be swallowed and the library would stay on
    // the old value; it goes out as the sixth.
    EXPECT_EQ(0, k.set(ds(), 0));
    EXPECT_EQ(0, k.set(ds(), 0));
    EXPECT_EQ(6u, Sent(k.name));
  }
}

// What one command makes the cache forget.
TEST_F(DrwState, PatternsAndDashesMakeTheCacheForgetWhatTheyReplace) {
  // Set once for the whole test: the background has to outlive the resets in the loop, or the
  // hatch and the mask would have none to carry.
  Background();
  const uint8_t raster[3] = {7, 8, 9}, rows[8] = {};
  const float dashes[2] = {4, 2};
  const auto solid = [&] { return drw_SetSolidColor(ds(), 2, 4, kRed); };
  const auto rasterPattern = [&] { return drw_SetRasterPattern(ds(), 0, 0, 2, 4, 8, 1, 1, 1, 3, raster); };
  const auto hatch = [&] { return drw_SetHatchPattern(ds(), 0, 0, 2, 4, 3, kRed); };
  const auto mask = [&] { return drw_SetMaskPattern(ds(), 0, 0, 2, 4, kRed, 8, 8, rows); };
  const auto background = [&] { return drw_SetPatternColor(ds(), 2, 4, kDrwOpaque, kRed); };
  const auto solidLine = [&] { return drw_SetLineTypeReal(ds(), 1, 0, 0, nullptr); };
  const auto dashLine = [&] { return drw_SetLineTypeReal(ds(), 6, 0, 2, dashes); };
  // Stands for no step between, so the same operation runs twice in a row.
  const auto none = [] { return 0; };
  const struct {
    const char* what;
    std::function<int()> first, between;
    const char* name;
    size_t sent;
  } cases[] = {
      {"a raster pattern between colours", solid, rasterPattern, "QR_SetSolidColor", 2},
      {"a hatch between colours", solid, hatch, "QR_SetSolidColor", 2},
      {"a mask between colours", solid, mask, "QR_SetSolidColor", 2},
      {"a background between colours", solid, background, "QR_SetSolidColor", 1},
      {"a colour between raster patterns", rasterPattern, solid, "QR_SetRasterPattern", 2},
      {"a hatch between raster patterns", rasterPattern, hatch, "QR_SetRasterPattern", 2},
      {"a mask between raster patterns", rasterPattern, mask, "QR_SetRasterPattern", 2},
      {"dashes between solid lines", solidLine, dashLine, "QR_SetLineType", 3},
      {"equal dashes", dashLine, none, "QR_SetLineType", 2},
  };
  for (const auto& k : cases) {
    qrd_.reset();
    // The second value of one row may equal the first of the next, so the cache is emptied as well
    // as the log.
    ASSERT_EQ(0, drw_ResetDrawState(ds()));
    EXPECT_EQ(0, k.first());
    EXPECT_EQ(0, k.between());
    EXPECT_EQ(0, k.first());
    EXPECT_EQ(k.sent, Sent(k.name)) << k.what;
  }
}

// The state starts out as imposed, which is why the first reset makes an equal resolution go
// again.
TEST_F(DrwState, PatternResolutionsOutliveResetsOnlyOutsideImposition) {
  EXPECT_EQ(0, drw_SetPatternResolution(ds(), 1, 300));
  ASSERT_EQ(0, drw_ResetDrawState(ds()));
  EXPECT_EQ(0, drw_SetPatternResolution(ds(), 1, 300));
  EXPECT_EQ(2u, Sent("QR_SetPatternResolution")) << "while pages are imposed a reset forgets them";

  // Turns imposition off. The reset that follows then leaves the resolution known, and the count
  // stays at 2.
  ASSERT_EQ(0, drw_SetLayoutFlags(ds(), 1, 0));
  ASSERT_EQ(0, drw_ResetDrawState(ds()));
  EXPECT_EQ(0, drw_SetPatternResolution(ds(), 1, 300));
  EXPECT_EQ(2u, Sent("QR_SetPatternResolution"));
  EXPECT_EQ(0, drw_SetPatternResolution(ds(), 2, 300));
  // Not sent, because kind 2 has just set the same 300 and kind 5 shares its place.
  EXPECT_EQ(0, drw_SetPatternResolution(ds(), 5, 300));
  EXPECT_EQ(3u, Sent("QR_SetPatternResolution")) << "kind 1 has a value of its own, the other kinds share one";
  // Drops the value even outside imposition, where a reset would leave it.
  ASSERT_EQ(0, drw_ForgetPatternResolution(ds()));
  EXPECT_EQ(0, drw_SetPatternResolution(ds(), 1, 300));
  EXPECT_EQ(4u, Sent("QR_SetPatternResolution"));
  EXPECT_EQ(-1, drw_SetPatternResolution(ds(), 1, 0)) << "a resolution of 0 is refused";
}

// The colour is used as a probe: it is sent a second time only if the sheet start has emptied the
// cache in between.
TEST_F(DrwState, ASheetStartResetsTheStateAndTellsItWhetherPagesAreImposed) {
  ASSERT_EQ(0, drw_SetSolidColor(ds(), 2, 4, kRed));
  pdev_.job.booklet = 1;
  ASSERT_EQ(0, job_SetStoreFlag(&pdev_, 1));
  EXPECT_EQ(1, ds()->layout[1]);
  ASSERT_EQ(0, drw_SetSolidColor(ds(), 2, 4, kRed));
  EXPECT_EQ(2u, Sent("QR_SetSolidColor"));
  pdev_.job.booklet = 0;
  // The forced start also takes the flag back, so a job without imposition does not inherit it
  // from the one before.
  ASSERT_EQ(0, job_SetStoreFlag(&pdev_, 1));
  EXPECT_EQ(0, ds()->layout[1]);
  pdev_.job.poster = 1;
  // With 0 instead of 1 the poster setting is not passed on, and layout[1] keeps the 0 of the call
  // before.
  ASSERT_EQ(0, job_SetStoreFlag(&pdev_, 0));
  EXPECT_EQ(0, ds()->layout[1]) << "only a forced set-up or an overlay tells the layout";
}

TEST_F(DrwState, ColoursReachTheLibraryInTheOrderGiven) {
  const uint8_t colour[3] = {0x01, 0x02, 0x03}, grey[1] = {0x80};
  ASSERT_EQ(0, drw_SetSolidColor(ds(), 1, kDrwColourRgb, colour));
  ASSERT_EQ(0, drw_SetSolidColor(ds(), 2, kDrwColourGrey, grey));
  const auto calls = qrd_.Calls("QR_SetSolidColor");
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ((std::vector<std::string>{"1", "4", "[010203]"}), DrwArgs(calls[0]));
  EXPECT_EQ((std::vector<std::string>{"2", "3", "[80]"}), DrwArgs(calls[1]));
  // The first byte ends up highest. A single grey byte is repeated in all three places, so 0x80
  // gives 0x808080.
  EXPECT_EQ(0x010203u, drw_PackColor(kDrwColourRgb, colour));
  EXPECT_EQ(0x808080u, drw_PackColor(kDrwColourGrey, grey));
}

// The first value takes the top two bits, the second the next two and the third the low four: 2,
// 1, 0 is 0x80 | 0x10 = 0x90, and 1, 0, 5 is 0x40 | 0x05 = 0x45. So the first two may be 0 to 3
// and the third 0 to 15.
TEST_F(DrwState, AJobStartPacksItsThreeFirstValuesIntoOneByte) {
  const struct {
    int a, b, c;
    uint8_t flags;
  } cases[] = {{2, 1, 0, 0x90}, {3, 3, 15, 0xFF}, {1, 0, 5, 0x45}, {0, 2, 1, 0x21}};
  for (const auto& k : cases) {
    const auto bytes = Recorded([&] { return drw_StartJob(ds(), k.a, k.b, k.c, 2, 7); });
    // Two bytes of opcode, the packed byte at index 2 and four more.
    ASSERT_EQ(7u, bytes.size());
    EXPECT_EQ("EA", OpcodeOf(bytes));
    EXPECT_EQ(k.flags, bytes[2]) << k.a << k.b << k.c;
    qrd_.reset();
    ASSERT_EQ(0, drw_StartJob(ds(), k.a, k.b, k.c, 2, 7));
    // Run directly, only the first of the three values shows in the library's log; the last two
    // arguments go to a smoothing call of their own.
    EXPECT_EQ((std::vector<std::string>{"QR_StartJob h " + std::to_string(k.a) + " -> 0",
                                        "QR_SetRasterSmoothingMode h 2 7 -> 0"}),
              qrd_.Log());
  }
  qrd_.fail("QR_StartJob", 0, -1);
  EXPECT_EQ(-1, drw_StartJob(ds(), 2, 1, 0, 0, 0));
}

TEST_F(DrwState, TheOsClassComesFromTheVersionUnlessNamed) {
  const struct {
    DWORD major, minor;
    int32_t osClass;
  } cases[] = {{3, 51, kDrwOsNt4}, {4, 0, kDrwOsNt4}, {5, 0, kDrwOs2000}, {5, 1, kDrwOsLater}, {6, 1, kDrwOsLater}};
  for (const auto& k : cases) {
    // Must come before the state is created, since that is when the class is chosen from the
    // version.
    OSV_SetVersion(k.major, k.minor, 1000, 0);
    DRAWSTATE* s = drw_CreateDrawState(&pdev_);
    ASSERT_NE(nullptr, s);
    // Versions below 5 count as NT 4, exactly 5.0 as 2000 and anything above in the table as
    // later.
    EXPECT_EQ(k.osClass, s->osClass) << k.major << "." << k.minor;
    EXPECT_EQ(1, s->cache->enabled);
    EXPECT_EQ(pdev_.command, s->command);
    drw_FreeDrawState(s);
  }
  OSV_SetVersion(6, 1, 7601, 1);
  // Version 6.1 would give the later class, but the 0 passed here wins.
  DRAWSTATE* named = drw_CreateDrawState(&pdev_, 0);
  ASSERT_NE(nullptr, named);
  EXPECT_EQ(0, named->osClass) << "the document start may name its own";
  drw_FreeDrawState(named);
  EXPECT_EQ(nullptr, drw_CreateDrawState(nullptr));
  // A null state is answered with -1 and is not read.
  EXPECT_EQ(-1, drw_SetLineWidth(nullptr, 1.0f));
}

TEST_F(DrwState, TheUserNameIsCutToItsBuffer) {
  char16_t name[kJobUserNameChars];
  const std::u16string longName(70, u'n');
  // 62 units and a surrogate pair make 64. Cutting at 63 would leave half a pair at the end, so
  // the name has to stop at 62.
  std::u16string pairAtTheCut(62, u'p');
  pairAtTheCut += u"\U0001F600";
  const struct {
    std::u16string given, expected;
  } cases[] = {{u"alice", u"alice"}, {longName, longName.substr(0, 63)}, {pairAtTheCut, pairAtTheCut.substr(0, 62)}};
  for (const auto& k : cases) {
    SYSI_SetUserName(k.given.c_str());
    // Filled with x so that leftovers show: the last unit must be zero even after a name as short
    // as alice.
    std::fill(std::begin(name), std::end(name), u'x');
    ASSERT_EQ(0, job_GetUserName(name));
    EXPECT_EQ(k.expected, std::u16string(name));
    EXPECT_EQ(0, name[kJobUserNameChars - 1]);
  }
  SYSI_SetUserName(nullptr);
  EXPECT_EQ(-1, job_GetUserName(nullptr));
  // Starts with 5 in both words, which proves that the second one is cleared and not just left
  // alone.
  uint32_t record[2] = {5, 5};
  ASSERT_EQ(0, job_StoreJobId(record, 42));
  EXPECT_EQ(42u, record[0]);
  EXPECT_EQ(0u, record[1]);
}

// A page of drawing operations in both forms of every command that has
// two: run at once, then recorded and replayed.
int DrawScript(DRAWSTATE* s) {
  const float dashReals[3] = {2.5f, 1, 3}, halfDashes[1] = {0.5f};
  const int32_t dashInts[2] = {6, 2};
  const uint8_t rows[8] = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};
  const uint8_t raster[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const uint8_t screen[3] = {0x12, 0x34, 0x56};
  // An outline record without points or codes: its head alone.
  uint8_t glyph[16] = {1, 0, 0, 0, 16, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0};
  const POINTFIX whole[2] = {{160, 320}, {-480, 16}}, fraction[3] = {{161, 320}, {-480, 8}, {0, 1}};
  const POINTFIX curves[6] = {{0, 0}, {17, 33}, {48, 64}, {100, 100}, {5, 7}, {-9, 3}};
  // The edges at -40000 and 40000 are past 16 bits and force the real form; the small rectangle
  // takes integers.
  const RECTL smallRect{1, 2, 300, 400}, bigRect{-40000, 0, 40000, 10};
  const RECTFX fixWhole{16, 32, 320, 640}, fixFraction{17, 32, 320, 641};
  int r = 0;
  r |= drw_SetAxis(s, 1, 0, 0, 1, 10.5f, 20);
  r |= drw_SetLineWidth(s, 2.5f);
  r |= drw_SetLineWidth(s, 3);
  r |= drw_SetLineJoin(s, 2);
  r |= drw_SetLineCap(s, 3);
  r |= drw_SetMiterLimit(s, 10);
  // Takes the real form twice over: it has a fraction and is past 127.
  r |= drw_SetMiterLimit(s, 200.5f);
  r |= drw_AdjustStroke(s, 1);
  // Three commands for dashes in a row: reals with an offset, a single half dash, and whole
  // lengths through the integer entry. The solid line after them ends the dashes.
  r |= drw_SetLineTypeReal(s, 6, 0.5f, 3, dashReals);
  r |= drw_SetLineTypeReal(s, 6, 0, 1, halfDashes);
  r |= drw_SetLineTypeInt(s, 6, 3, 2, dashInts);
  r |= drw_SetLineTypeInt(s, 1, 0, 0, nullptr);
  r |= drw_SetFillMode(s, 2);
  r |= drw_SetDrawMode(s, 3);
  r |= drw_SetRopMode(s, 2, 0xCC);
  r |= drw_SetSolidColor(s, 1, 4, screen);
  r |= drw_SetSolidColor(s, 2, 3, screen);
  // Has to come before the hatches, which carry this background. It is changed to a transparent
  // one further down, ahead of the masks.
  r |= drw_SetPatternColor(s, 2, 4, kDrwOpaque, screen);
  r |= drw_SetHatchPattern(s, 3, 4, 2, 4, 5, kRed);
  // The origin 50000 is past 16 bits, so this hatch goes as reals where the one before it takes
  // integers.
  r |= drw_SetHatchPattern(s, 50000, 4, 2, 3, 2, kRed);
  r |= drw_SetPatternColor(s, 2, 3, kDrwTransparent, kRed);
  r |= drw_SetMaskPattern(s, 7, 8, 2, 4, kRed, 8, 8, rows);
  r |= drw_SetMaskPattern(s, 7, -40000, 2, 4, kRed, 8, 8, rows);
  r |= drw_SetRasterPattern(s, 1, 2, 2, 4, 8, 2, 2, 1, 12, raster);
  r |= drw_SetScreenPattern(s, 3, screen);
  r |= drw_SetGraphicsMode(s, 1, 0);
  r |= drw_SetPatternResolution(s, 1, 600);
  r |= drw_InitClip(s);
  r |= drw_SetRectangleClip(s, &smallRect);
  r |= drw_SetRectangleClip(s, &bigRect);
  r |= drw_InitPath(s);
  r |= drw_MovePoint(s, 160, 320);
  r |= drw_AddLinePath(s, 2, whole);
  r |= drw_MovePoint(s, 161, -7);
  // The start at 161 and the first point share a column between pixels, so both the move and the
  // lines take their real forms.
  r |= drw_AddLinePath(s, 3, fraction);
  r |= drw_AddBezierPath(s, 2, curves);
  r |= drw_ClosePath(s);
  r |= drw_ClipPath(s);
  r |= drw_DrawPath(s);
  r |= drw_DrawRectangle(s, &smallRect);
  r |= drw_DrawRectangle(s, &bigRect);
  r |= drw_DrawRectangleFix(s, &fixWhole);
  r |= drw_DrawRectangleFix(s, &fixFraction);
  r |= drw_DrawEllipseArc(s, 10, 20, 30, 40, 0, 360);
  // The same glyph on a whole pixel and then off it and past 16 bits; both use the one record form
  // that glyphs have.
  r |= drw_DrawDataFont(s, 5, 6, 0, glyph);
  r |= drw_DrawDataFont(s, 5.5f, 40000, 3, glyph);
  r |= drw_ShowPage(s);
  return r;
}

TEST_F(DrwState, ARecordedPageReplaysIntoTheDirectCalls) {
  // The store is open but no page is begun, so this first run goes straight to the library.
  ASSERT_EQ(0, pst_BeginStore(ctx(), 1, 116, 1));
  ASSERT_EQ(0, DrawScript(ds()));
  const std::vector<std::string> direct = qrd_.Log();
  // Makes sure there is something to compare; two empty logs would be equal as well.
  ASSERT_GE(direct.size(), 45u);

  // Both runs must start from an empty cache. With the first run's values still known, equal ones
  // would be left out of the record and the replay would come out shorter.
  ASSERT_EQ(0, drw_ResetDrawState(ds()));
  // The pattern background is not part of the drawing state, so it is cleared by hand.
  ctx()->rlb->patternBackground = RLBPATTERNBG{};
  qrd_.reset();
  ASSERT_EQ(0, pst_BeginPage(ctx(), 1));
  ASSERT_EQ(0, DrawScript(ds()));
  EXPECT_EQ(0, qrd_.count()) << "recording alone calls nothing";
  ASSERT_EQ(0, pst_EndPage(ctx()));
  // Recording has set the background again. It is cleared so that the replay has to get it from
  // the recorded commands.
  ctx()->rlb->patternBackground = RLBPATTERNBG{};
  ASSERT_EQ(0, pst_OpenStoredPage(ctx(), 1));
  // The size handed to the replay is that of this buffer; the two have to stay the same.
  uint8_t buffer[kRplReadSize];
  EXPECT_EQ(0, rpl_PlayStore(ctx(), kRplReadSize, buffer));
  // Whole lines are compared, arguments and results included, so a value changed by being recorded
  // shows as well as a missing call.
  EXPECT_EQ(direct, qrd_.Log());
  EXPECT_EQ(0, pst_EndStore(ctx()));
}

}  // namespace
