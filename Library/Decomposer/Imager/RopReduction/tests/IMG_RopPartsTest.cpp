// The reduction's parts on their own: the checks judge recorded commands
// with the state in force at each, and the converters rewrite single
// commands into what a state-tracking filter then logs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Library/Decomposer/Imager/RopReduction/IMG_Command.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_CommandCheck.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_CommandConverter.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_CommandSequence.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_DrawingAttribute.h"
#include "Library/Decomposer/Imager/RopReduction/tests/RopTestSupport.h"

namespace {

// A 16 x 2 one-bit image with the given palette (two RGB entries).
IMG_Command* OneBitImage(IMG_JobContext* job, std::vector<uint8_t> palette,
                         const uint8_t* mask = nullptr, int32_t maskSize = 0) {
  // The matrix keeps a scale of 1, and 16 one-bit pixels make 2 bytes per row, hence 4 bytes for
  // both rows. The mask flag is set only when mask data is given, so record and data agree.
  IMG_ImageRecord r{};
  r.width = 16, r.height = 2, r.a = r.d = 1, r.image = 1, r.colourSpace = 2;
  r.paletteEntries = static_cast<int32_t>(palette.size() / 3);
  r.paletteByteSize = static_cast<int32_t>(palette.size());
  r.order = 1, r.bitsPerPixel = 1, r.imageSize = 4, r.rowBytes = 2;
  r.mask = mask != nullptr ? 1 : 0, r.maskSize = maskSize;
  const uint8_t bits[4] = {0xF0, 0x0F, 0x3C, 0xC3};
  return IMG_Command_DrawImage_Create(job, &r, mask, palette.data(), bits, 0);
}

// A step with one job and one drawing state of its own. Member order matters: the state needs the
// job, and the step needs both. The destructor takes down the step before the state, and the job
// goes last, as a member destroyed after the body.
struct Recorded {
  roptest::Job job;
  IMG_DrawingAttribute* current = IMG_DrawingAttribute_CreateDefault(job.context());
  IMG_CommandSequence* step = IMG_CommandSequence_Create(job.context(), 1, 0x88, current);
  ~Recorded() {
    IMG_CommandSequence_Destroy(step);
    IMG_DrawingAttribute_Destroy(current);
  }
  // ASSERT_EQ needs a void function, and on failure it leaves only Add, so the calling test
  // carries on.
  void Add(IMG_Command* c) { ASSERT_EQ(IMG_CommandSequence_AddCommand(step, c, current), 0); }
};

TEST(RopChecks, SingleStepChecksJudgeEachDrawingWithTheStateInForce) {
  const IMG_Point a{1, 1}, b{4, 4};
  const uint8_t black[3] = {0, 0, 0}, grey[3] = {128, 128, 128};
  struct Case {
    const char* name;
    int check;  // 0 ImageColor, 1 GraphicsColor black, 2 ClipUsage
    // The cases hold factories, not commands, because a command must be made in the job of the
    // Recorded it goes into, and that exists only once the loop runs. A null before means that
    // nothing is recorded ahead of the drawing.
    std::function<IMG_Command*(IMG_JobContext*)> before, drawing;
    const char* message;  // null: passes
  };
  const std::vector<Case> cases = {
      {"white and black palette", 0, nullptr,
       [](IMG_JobContext* j) { return OneBitImage(j, {255, 255, 255, 0, 0, 0}); }, nullptr},
      {"black and grey palette", 0, nullptr,
       [&](IMG_JobContext* j) { return OneBitImage(j, {0, 0, 0, 128, 128, 128}); },
       "Image Color Not BW"},
      {"a drawing under an image check", 0, nullptr,
       [&](IMG_JobContext* j) { return IMG_Command_DrawRectangle_Create(j, a, b, 1); },
       "Image Color Not BW"},
      {"black fill", 1,
       [&](IMG_JobContext* j) { return IMG_Command_SetSolidColor_Create(j, 0, 0, black); },
       [&](IMG_JobContext* j) { return IMG_Command_DrawRectangle_Create(j, a, b, 1); }, nullptr},
      {"grey fill", 1,
       [&](IMG_JobContext* j) { return IMG_Command_SetSolidColor_Create(j, 0, 0, grey); },
       [&](IMG_JobContext* j) { return IMG_Command_DrawRectangle_Create(j, a, b, 1); },
       "Graphics Color Not Black"},
      {"an image under a paint check", 1, nullptr,
       [](IMG_JobContext* j) { return OneBitImage(j, {0, 0, 0, 255, 255, 255}); },
       "Graphics Color Not Black"},
      {"right after InitClip", 2, [](IMG_JobContext* j) { return IMG_Command_InitClip_Create(j); },
       [&](IMG_JobContext* j) { return IMG_Command_DrawRectangle_Create(j, a, b, 1); }, nullptr},
      {"under a rectangle clip", 2,
       [&](IMG_JobContext* j) { return IMG_Command_SetRectangleClip_Create(j, 1, a, b); },
       [&](IMG_JobContext* j) { return IMG_Command_DrawRectangle_Create(j, a, b, 1); },
       "SetRectangleClip used"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets a fresh job, state and step, so a colour or clip set by one case cannot
    // reach the next.
    Recorded r;
    IMG_JobContext* j = r.job.context();
    // Fill mode, so the fill paint is the one in force.
    r.Add(IMG_Command_SetDrawMode_Create(j, 0));
    // The check is tied to the step before the commands under test are added, so Evaluate has to
    // pick up what was recorded after the check was made.
    IMG_CommandCheck* k = c.check == 0   ? IMG_CommandCheckImageColor_Create(j, r.step, 0)
                          : c.check == 1 ? IMG_CommandCheckGraphicsColor_Create(j, r.step, 0)
                                         : IMG_CommandCheckClipUsage_Create(j, r.step);
    ASSERT_NE(k, nullptr);
    // The state command must go in first: the grey fill and the rectangle clip count only if they
    // are in force when the rectangle is recorded.
    if (c.before) r.Add(c.before(j));
    r.Add(c.drawing(j));
    IMG_CommandCheckResult first{}, again{};
    ASSERT_EQ(IMG_CommandCheck_Evaluate(k, &first), 0);
    // Nothing new recorded: the same answer.
    ASSERT_EQ(IMG_CommandCheck_Evaluate(k, &again), 0);
    EXPECT_EQ(first.passed, c.message == nullptr ? 1 : 0);
    // A passing check may leave the message null, and a std::string cannot be built from null, so
    // both sides map null to an empty text.
    EXPECT_EQ(std::string(first.message != nullptr ? first.message : ""),
              c.message != nullptr ? c.message : "");
    EXPECT_EQ(again.passed, first.passed);
    EXPECT_EQ(again.command, first.command);
    // The check is released while its step still exists; the step goes when r leaves scope at the
    // end of the turn.
    EXPECT_EQ(IMG_CommandCheck_Release(k), 0);
  }
}

// Two steps record equal rectangles as separate objects. Evaluating the equality check then
// replaces the later one by the object of the reference step, which is why pointers are compared
// and not contents.
TEST(RopChecks, AnEqualCommandOfTheReferenceStepIsSharedAndCountedOnce) {
  roptest::Job job;
  IMG_JobContext* j = job.context();
  IMG_DrawingAttribute* current = IMG_DrawingAttribute_CreateDefault(j);
  IMG_CommandSequence* first = IMG_CommandSequence_Create(j, 0, 7, current);
  const IMG_Point a{1, 1}, b{4, 4};
  ASSERT_EQ(IMG_CommandSequence_AddCommand(first, IMG_Command_DrawRectangle_Create(j, a, b, 1),
                                           current), 0);
  IMG_CommandSequence* last = IMG_CommandSequence_Create(j, 0, 7, current);
  // The step to be judged comes first and the reference step second.
  IMG_CommandCheck* k = IMG_CommandCheckEquality_Create(j, last, first);
  ASSERT_NE(k, nullptr);
  ASSERT_EQ(IMG_CommandSequence_AddCommand(last, IMG_Command_DrawRectangle_Create(j, a, b, 1),
                                           current), 0);
  IMG_CommandCheckResult r{};
  ASSERT_EQ(IMG_CommandCheck_Evaluate(k, &r), 0);
  EXPECT_EQ(r.passed, 1);
  IMG_Command* shared = nullptr;
  IMG_Command* original = nullptr;
  IMG_CommandSequence_GetLastCommand(last, &shared);
  IMG_CommandSequence_GetLastCommand(first, &original);
  EXPECT_EQ(shared, original);
  // The rectangle's bytes count as shared in full, so nothing is left that the step holds for
  // itself alone.
  EXPECT_EQ(last->recordedBytes - last->sharedBytes, 0);
  // A different rectangle is not the same command.
  ASSERT_EQ(IMG_CommandSequence_AddCommand(
                last, IMG_Command_DrawRectangle_Create(j, a, IMG_Point{5, 5}, 1), current), 0);
  // The same check is used again after another command is added. The second rectangle ends at 5,
  // 5, not 4, 4, and the reference step has no such command, so the answer turns to failed.
  ASSERT_EQ(IMG_CommandCheck_Evaluate(k, &r), 0);
  EXPECT_EQ(r.passed, 0);
  EXPECT_STREQ(r.message, "Command Not Equal");
  // Teardown runs from user to used: the check refers to both steps, and the steps were created
  // from the drawing state.
  EXPECT_EQ(IMG_CommandCheck_Release(k), 0);
  EXPECT_EQ(IMG_CommandSequence_Destroy(last), 0);
  EXPECT_EQ(IMG_CommandSequence_Destroy(first), 0);
  EXPECT_EQ(IMG_DrawingAttribute_Destroy(current), 0);
}

TEST(RopConverters, ARecolouredImageCarriesItsSourceMaskAndRefusesAnEmptyHeight) {
  roptest::Job job;
  IMG_JobContext* j = job.context();
  roptest::StateFilter* out = roptest::CreateStateFilter(j);
  IMG_DrawingAttribute* a = IMG_DrawingAttribute_CreateDefault(j);
  const uint8_t red[3] = {200, 0, 0};
  IMG_CommandConverter* k = IMG_CommandConverterDiColor_Create(j, 0, red, 0);
  ASSERT_NE(k, nullptr);
  const uint8_t mask[4] = {0xAA, 0x55, 0xFF, 0x00};
  IMG_Command* masked = OneBitImage(j, {0, 0, 0, 255, 255, 255}, mask, 4);
  IMG_Command* plain = OneBitImage(j, {0, 0, 0, 255, 255, 255});
  ASSERT_EQ(IMG_CommandConverter_ConvertAndSend(k, a, masked, roptest::Head(out), 0), 0);
  ASSERT_EQ(IMG_CommandConverter_ConvertAndSend(k, a, plain, roptest::Head(out), 0), 0);
  // Black pixels take the colour: entry 0 is red, entry 1 white; the index
  // bits are the source's.
  ASSERT_EQ(out->calls.size(), 2u);
  // 200 is c8 in hex, so entry 0 reads c80000. The two logged calls differ only in the mask field,
  // aa55ff00 against none, so a mask must not carry over from one image to the next.
  EXPECT_EQ(out->calls[0], "DrawImage 0 0 1 1 16 2 2 1 aa55ff00 c80000ffffff f00f3cc3 nofile");
  EXPECT_EQ(out->calls[1], "DrawImage 0 0 1 1 16 2 2 1 none c80000ffffff f00f3cc3 nofile");
  // Creating a command from an image without rows succeeds, even with null pixels; the refusal
  // comes only from the conversion.
  IMG_ImageRecord flat{};
  flat.width = 16, flat.height = 0, flat.image = 1, flat.colourSpace = 2, flat.paletteEntries = 2;
  flat.paletteByteSize = 6, flat.order = 1, flat.bitsPerPixel = 1;
  const uint8_t palette[6] = {0, 0, 0, 255, 255, 255};
  IMG_Command* empty = IMG_Command_DrawImage_Create(j, &flat, nullptr, palette, nullptr, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(IMG_CommandConverter_ConvertAndSend(k, a, empty, roptest::Head(out), 0), -1);
  // Converting does not use up the source commands, so the test still releases each of them
  // itself.
  for (IMG_Command* c : {masked, plain, empty}) IMG_Command_Release(c);
  EXPECT_EQ(IMG_CommandConverter_Release(k), 0);
  IMG_DrawingAttribute_Destroy(a);
  roptest::DestroyStateFilter(out);
}

TEST(RopConverters, ASolidPaintBecomesAMaskPatternOnlyFromAnEightBitPattern) {
  roptest::Job job;
  IMG_JobContext* j = job.context();
  std::vector<uint8_t> bits(48);
  // Sixteen RGB pixels alternate between black and white, so each row of four reads black, white,
  // black, white.
  for (int i = 0; i < 16; ++i) bits[3 * i] = bits[3 * i + 1] = bits[3 * i + 2] = i % 2 ? 255 : 0;
  struct Case {
    int32_t depth, size;
    bool converts;
  };
  // A 4 x 4 RGB pattern at 8 bits needs 4 * 4 * 3 = 48 bytes. The second case changes only the
  // depth, and the third is 4 bytes short.
  for (const Case& c : {Case{8, 48, true}, Case{4, 48, false}, Case{8, 44, false}}) {
    SCOPED_TRACE(std::to_string(c.depth) + " " + std::to_string(c.size));
    roptest::StateFilter* out = roptest::CreateStateFilter(j);
    IMG_DrawingAttribute* a = IMG_DrawingAttribute_CreateDefault(j);
    IMG_Command* fill = IMG_Command_SetDrawMode_Create(j, 0);
    // The mode is applied straight to the drawing state and not sent through the converter, so it
    // adds no call to the log. It makes the fill paint, which the colour below sets, the one the
    // rectangle uses.
    ASSERT_EQ(IMG_DrawingAttribute_Apply(a, fill), 0);
    IMG_RasterPatternRecord r{};
    r.colourSpace = 0, r.depth = c.depth, r.width = 4, r.height = 4, r.order = 1, r.size = c.size;
    IMG_Command* pattern = IMG_Command_SetRasterPattern_Create(j, 0, &r, bits.data());
    ASSERT_NE(pattern, nullptr);
    // The converter is created even for a pattern it cannot use; the failure shows only when a
    // drawing needs the pattern.
    IMG_CommandConverter* k = IMG_CommandConverterScToPm_Create(j, pattern, 0);
    ASSERT_NE(k, nullptr);
    const uint8_t green[3] = {0, 180, 0};
    IMG_Command* colour = IMG_Command_SetSolidColor_Create(j, 0, 0, green);
    IMG_Command* rect = IMG_Command_DrawRectangle_Create(j, IMG_Point{0, 0}, IMG_Point{4, 4}, 1);
    EXPECT_EQ(IMG_CommandConverter_ConvertAndSend(k, a, colour, roptest::Head(out), 0), 0);
    EXPECT_EQ(IMG_CommandConverter_ConvertAndSend(k, a, rect, roptest::Head(out), 0),
              c.converts ? 0 : -1);
    // The colour is swallowed; the drawing comes with a mask pattern in it.
    if (c.converts) {
      ASSERT_EQ(out->calls.size(), 2u);
      // Searching backwards from position 0 can match only at the start, so this is a prefix test
      // and the pattern bytes that follow are left open. The green 0, 180, 0 appears as 00b400.
      EXPECT_EQ(out->calls[0].rfind("SetMaskPattern 0 mask 0 0 0 00b400 1 00 0 0 4 4 1 4 0 ", 0), 0u)
          << out->calls[0];
      EXPECT_EQ(out->calls[1], "DrawRectangle 0 0 4 4 1");
    } else {
      // A failed conversion sends nothing at all: neither a pattern nor the rectangle in its old
      // colour reaches the filter.
      EXPECT_TRUE(out->calls.empty());
    }
    for (IMG_Command* x : {fill, pattern, colour, rect}) IMG_Command_Release(x);
    EXPECT_EQ(IMG_CommandConverter_Release(k), 0);
    IMG_DrawingAttribute_Destroy(a);
    roptest::DestroyStateFilter(out);
  }
}

}  // namespace
