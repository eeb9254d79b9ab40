// The conversions: the steps a text or graphics run takes, colours through
// profiles held to lcms2, image rows and palettes, the tracking of image
// runs and the adaptive correction of deferred bands through tincol over
// the tests' outside library (whose correction inverts every byte).
#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/cmx/CMX_Analysis.h"
#include "gfx/cmx/DRW_InkGrey.h"
#include "gfx/cmx/tests/CMX_TestSupport.h"
#include "platform/globalmem/GlobalMem.h"
#include "settings/sys/SYS_Misc.h"

namespace {

// Takes the pixels by value and balances that copy in place, so the caller's vector stays as it
// was. The size must be a multiple of three, since the pixel count is the size divided by 3.
// Expected bytes thus come from the colour library itself, and a mismatch points at the steps
// chosen or their order rather than at the matrix arithmetic.
std::vector<uint8_t> Balanced(const CLR_BALANCE_MATRIX* m, std::vector<uint8_t> p) {
  clr_ApplyBalanceMatrix(m, p.data(), p.data(), p.size() / 3);
  return p;
}

// Runs one table of cases through cmx_ConvertImage and checks three things for each: the returned
// kind of output, the steps recorded in the state and the bytes written. Balances and gains are
// put into the state by hand, so no document set-up is needed here.
TEST_F(CmxFixture, TextAndGraphicsRunsTakeTheirSteps) {
  CmxStateHolder s;
  // Text is brightened and graphics are darkened, and the grey gains differ in the same way, so a
  // run that took the other group's tool would give other bytes.
  clr_MakeBalanceMatrix(&s->balances[0], 20, 0, 0);
  clr_MakeBalanceMatrix(&s->balances[1], -30, 10, 0);
  clr_MakeGreyGain(&s->greyGains[0], 30, 10);
  clr_MakeGreyGain(&s->greyGains[1], -40, 0);
  const CLR_BALANCE_MATRIX* text = &s->balances[0];
  const CLR_BALANCE_MATRIX* graphics = &s->balances[1];
  // Computes one expected byte of the grey path: the gain is applied first, if there is one, and
  // the result is inverted because ink runs opposite to light. Without a gain 128 becomes 255 -
  // 128 = 127.
  auto ink = [](const CLRGREYGAIN* g, uint8_t v) {
    uint8_t out = v;
    if (g != nullptr) clr_ApplyGreyGain(g, &v, &out, 1);
    return static_cast<uint8_t>(255 - out);
  };
  // Pixels are written blue first. The mixed row pairs a colour with pure white, because black
  // output turns everything but white to black and both outcomes have to show.
  const std::vector<uint8_t> colour = Pixels({50, 100, 200}), grey = Pixels({128, 128, 128});
  const std::vector<uint8_t> mixed = Pixels({10, 200, 30, 255, 255, 255});
  // The field result also tells the layout of out: 1 goes with three bytes a pixel, 2 with one ink
  // byte a pixel. With tools false the balance and gain pointers are null, which shows the bare
  // path.
  struct Case {
    const char* name;
    int group;
    int32_t mode, greyHandling, black;
    int pageMode;
    uint32_t cell;
    int first;
    bool tools;
    std::vector<uint8_t> in;
    uint16_t steps;
    int result;
    std::vector<uint8_t> out;
  };
  // Grey handling 2 acts on graphics and leaves text alone, and so does black output 2. A cell of
  // 2 sends even a colour down the grey path: (50 + 200) * 85 + 100 * 86 = 29850, shifted right by
  // 8 gives 116, and the ink is 255 - 116 = 139. A cell of 1 with first set keeps a grey pixel on
  // the colour steps.
  const Case cases[] = {
      {"colour page, nothing to do", 0, 2, 0, 0, 0, 4, 0, false, colour, 0, 1, colour},
      {"balance of the text group", 0, 2, 0, 0, 0, 4, 0, true, colour, kCmxStepBalance, 1, Balanced(text, colour)},
      {"balance of the graphics group", 1, 2, 0, 0, 0, 4, 0, true, colour, kCmxStepBalance, 1,
       Balanced(graphics, colour)},
      {"greys keep their colour steps without grey handling", 0, 0, 0, 0, 0, 4, 0, true, grey, kCmxStepBalance, 1,
       Balanced(text, grey)},
      {"grey handling: grey with gain becomes ink", 0, 2, 1, 0, 0, 4, 0, true, grey,
       kCmxStepGrey | kCmxStepGreyGain, 2, {ink(&s->greyGains[0], 128)}},
      {"grey handling without a gain", 0, 2, 1, 0, 0, 4, 0, false, grey, kCmxStepGrey, 2, {127}},
      {"grey handling of graphics only leaves text alone", 0, 2, 2, 0, 0, 4, 0, true, grey, kCmxStepBalance, 1,
       Balanced(text, grey)},
      {"graphics grey handling", 1, 2, 2, 0, 0, 4, 0, true, grey, kCmxStepGrey | kCmxStepGreyGain, 2,
       {ink(&s->greyGains[1], 128)}},
      {"grey handling above 3 is off", 0, 2, 5, 0, 0, 4, 0, true, grey, kCmxStepBalance, 1, Balanced(text, grey)},
      {"grey handling, a colour", 0, 2, 1, 0, 0, 4, 0, true, colour, kCmxStepBalance, 1, Balanced(text, colour)},
      {"monochrome page has no grey path", 0, 1, 3, 0, 0, 4, 0, true, grey, kCmxStepBalance, 1,
       Balanced(text, grey)},
      {"monochrome with black output", 0, 1, 0, 1, 0, 4, 0, true, mixed, kCmxStepBlack, 1,
       Pixels({0, 0, 0, 255, 255, 255})},
      {"colour page with black output", 1, 2, 0, 2, 0, 4, 0, false, mixed, kCmxStepBlack, 1,
       Pixels({0, 0, 0, 255, 255, 255})},
      // The balance comes first: white darkened is no longer white.
      {"black output after a darkening balance", 1, 2, 0, 2, 0, 4, 0, true, mixed, kCmxStepBalance | kCmxStepBlack,
       1, Pixels({0, 0, 0, 0, 0, 0})},
      {"black output of graphics leaves text alone", 0, 2, 0, 2, 0, 4, 0, false, mixed, 0, 1, mixed},
      {"black output on the grey path", 0, 2, 1, 1, 0, 4, 0, false, Pixels({250, 250, 250, 255, 255, 255}),
       kCmxStepGrey | kCmxStepBlack, 2, {255, 0}},
      {"page mode: unchanged", 0, 2, 1, 1, 1, 4, 0, true, colour, 0, 1, colour},
      {"the cell already found all grey", 0, 2, 1, 0, 0, 2, 0, false, colour, kCmxStepGrey, 2,
       {static_cast<uint8_t>(255 - (((50 + 200) * 85 + 100 * 86) >> 8))}},
      {"the run's first colour was colour", 0, 2, 1, 0, 0, 1, 1, true, grey, kCmxStepBalance, 1,
       Balanced(text, grey)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The settings outlive a case, so they are emptied before the three that matter here are set
    // again.
    settings_.clear();
    settings_.Set(kCmxIdColourMode, c.mode);
    settings_.Set(kCmxIdGreyHandling, c.greyHandling);
    settings_.Set(kCmxIdBlackOutput, c.black);
    // The second page mode alone puts drawing into the page mode.
    pdev_.doc.pageModeB = static_cast<uint32_t>(c.pageMode);
    // The pointers are what switches a tool on; the matrices and gains they point to stay filled
    // in throughout the loop.
    s->textBalance = c.tools ? &s->balances[0] : nullptr;
    s->graphicsBalance = c.tools ? &s->balances[1] : nullptr;
    s->textGreyGain = c.tools ? &s->greyGains[0] : nullptr;
    s->graphicsGreyGain = c.tools ? &s->greyGains[1] : nullptr;
    // The cell goes in by address, so each case works on its own copy and the table stays
    // constant.
    uint32_t cell = c.cell;
    // The 0xAB filling makes an output byte that was not written stand out, because no expected
    // result contains it by plain copying of the input.
    std::vector<uint8_t> out(c.in.size(), 0xAB);
    const uint32_t width = static_cast<uint32_t>(c.in.size() / 3);
    EXPECT_EQ(cmx_ConvertImage(s.state, &cell, &pdev_, &pdev_.devmode, c.in.data(), out.data(), width, 1, 0,
                               c.group, c.first),
              c.result);
    // The steps are kept apart for text and graphics, so the field to look at follows the group
    // passed in.
    EXPECT_EQ(c.group == 0 ? s->textSteps : s->graphicsSteps, c.steps);
    // On the grey path a pixel shrinks from three bytes to one. Cutting the buffer to the expected
    // length compares the ink bytes and leaves the unused tail out.
    out.resize(c.out.size());
    EXPECT_EQ(out, c.out);
  }
}

// Covers the ways a call is turned down, with two different answers: kCmxTooLarge for a dimension
// past 16 bits and -1 for bad arguments or a missing setting.
TEST_F(CmxFixture, ConvertImageRefusals) {
  CmxStateHolder s;
  uint32_t cell = 4;
  uint8_t in[3] = {1, 2, 3}, out[3];
  settings_.Set(kCmxIdColourMode, 2);
  // 65536 is the first value that no longer fits in 16 bits. The buffers hold a single pixel, so
  // the size has to be refused before any row is touched.
  EXPECT_EQ(cmx_ConvertImage(s.state, &cell, &pdev_, &pdev_.devmode, in, out, 65536, 1, 0, 0, 0), kCmxTooLarge);
  EXPECT_EQ(cmx_ConvertImage(s.state, &cell, &pdev_, &pdev_.devmode, in, out, 1, 65536, 0, 0, 0), kCmxTooLarge);
  // Groups 0 and 1 are text and graphics; 2 is the first number outside that range.
  EXPECT_EQ(cmx_ConvertImage(s.state, &cell, &pdev_, &pdev_.devmode, in, out, 1, 1, 0, 2, 0), -1);
  EXPECT_EQ(cmx_ConvertImage(s.state, nullptr, &pdev_, &pdev_.devmode, in, out, 1, 1, 0, 0, 0), -1);
  EXPECT_EQ(cmx_ConvertImage(nullptr, &cell, &pdev_, &pdev_.devmode, in, out, 1, 1, 0, 0, 0), -1);
  // With the settings emptied there is no colour mode to go by, and a call that is otherwise in
  // order gives -1.
  settings_.clear();
  EXPECT_EQ(cmx_ConvertImage(s.state, &cell, &pdev_, &pdev_.devmode, in, out, 1, 1, 0, 0, 0), -1);
}

// Near-neutral colours (levels 64-255, channels within 32 of each other)
// through the driver and through lcms2 from the same profile to sRGB:
// the source profile for text and graphics, the printer profile for
// images.  The two adapt white points differently, which matters only
// for saturated colours.
TEST_F(CmxFixture, ProfilesAgreeWithLcms) {
  // The gammas 1.8 and 1.0 lie far apart on purpose; the comparison of the two lcms2 results
  // further down depends on it.
  const std::string source = CmxWriteGammaProfile(dir_, "source.icc", 1.8);
  const std::string printer = CmxWriteGammaProfile(dir_, "printer.icc", 1.0);
  // Table mode 2 selects profiles. With the one-profile setting at 0 the printer gets a table of
  // its own instead of sharing the source's.
  Settings({{kCmxIdTableMode, 2}, {kCmxIdSourceOn, 1}, {kCmxIdPrinterOn, 1}, {kCmxIdOneProfile, 0}});
  settings_.text(kCmxIdSourcePath, CmdWide(source).c_str());
  settings_.text(kCmxIdPrinterPath, CmdWide(printer).c_str());
  ASSERT_EQ(SetUpColour(), 0);

  // The steps are 64, 96 and so on up to 256, seven levels, with 256 stored as 255. The spread is
  // tested before that cut, so 224 beside 256 still counts as 32. Seven pure greys and six
  // mixtures for each of the six neighbouring pairs make 7 + 36 = 43 pixels, pushed blue, green,
  // red to suit TYPE_BGR_8.
  std::vector<uint8_t> pixels;
  for (int r = 64; r <= 256; r += 32)
    for (int g = 64; g <= 256; g += 32)
      for (int b = 64; b <= 256; b += 32)
        if (std::max({r, g, b}) - std::min({r, g, b}) <= 32)
          for (int v : {b, g, r}) pixels.push_back(static_cast<uint8_t>(std::min(v, 255)));
  const uint32_t count = static_cast<uint32_t>(pixels.size() / 3);
  // Gives the reference result: the pixels are sent from the profile at the path to lcms2's
  // built-in sRGB with the relative colorimetric intent. The transform and both profiles are
  // released before the bytes are returned.
  auto lcms = [&](const std::string& path) {
    cmsHPROFILE in = cmsOpenProfileFromFile(path.c_str(), "r");
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM xf =
        cmsCreateTransform(in, TYPE_BGR_8, srgb, TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    std::vector<uint8_t> out(pixels.size());
    cmsDoTransform(xf, pixels.data(), out.data(), count);
    cmsDeleteTransform(xf);
    cmsCloseProfile(srgb);
    cmsCloseProfile(in);
    return out;
  };
  // Finds the largest difference in a single channel, not an average, so one bad pixel is enough
  // to fail. The loop runs over the length of a, and b must be at least as long.
  auto worst = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int w = 0;
    for (size_t i = 0; i < a.size(); ++i) w = std::max(w, std::abs(int(a[i]) - int(b[i])));
    return w;
  };
  const std::vector<uint8_t> viaSource = lcms(source), viaPrinter = lcms(printer);
  // The two profiles part far enough that one taken for the other shows.
  EXPECT_GT(worst(viaSource, viaPrinter), 30);

  uint32_t cell = 4;
  // Text and graphics are both held to the source profile; a group that went through the printer
  // table would miss by far more than the 4 levels allowed.
  for (int group : {kCmxGroupText, kCmxGroupGraphics}) {
    std::vector<uint8_t> out(pixels.size());
    ASSERT_EQ(cmx_ConvertImage(state_, &cell, &pdev_, &pdev_.devmode, pixels.data(), out.data(), count, 1, 0, group,
                               0),
              kCmxColour);
    EXPECT_LE(worst(out, viaSource), 4) << "group " << group;
  }
  // The pointer leads to one byte although the image is said to be count pixels wide, so this call
  // has to settle the steps without reading rows. A null band list is accepted here because the
  // correction is off.
  const uint8_t bits = 0;
  ASSERT_EQ(cmx_ConvertBrush(state_, nullptr, &pdev_.devmode, &pdev_, &bits, count, 1, 24, 2, 0xCC, 3), 0);
  // The brush call leaves its decision in imageSteps, and cmx_ConvertBitmap below acts on it. The
  // order of the two calls therefore matters.
  EXPECT_EQ(state_->imageSteps, kCmxStepProfile);
  std::vector<uint8_t> rows(pixels.size()), palette(pixels.size());
  EXPECT_EQ(cmx_ConvertBitmap(state_, pixels.data(), rows.data(), count, 1, nullptr, nullptr, 0, 4, 24, 0, 0),
            kCmxColour);
  EXPECT_LE(worst(rows, viaPrinter), 4);
  // A palette is converted as a row of its entries.
  EXPECT_EQ(cmx_ConvertBitmap(state_, nullptr, nullptr, 1, 1, pixels.data(), palette.data(), count, 11, 8, 0, 0),
            kCmxColour);
  // Palette and rows must agree to the byte, with no tolerance, since the same pixels take the
  // same steps.
  EXPECT_EQ(palette, rows);
}

// Sets imageSteps by hand instead of going through cmx_ConvertBrush, so that each combination of
// steps can be tried on rows and on palettes without settings or a device.
TEST(CmxBitmap, RowsAndPalettesTakeTheImageSteps) {
  CmxStateHolder s;
  clr_MakeBalanceMatrix(&s->balances[2], 0, 40, 20);
  s->imageBalance = &s->balances[2];
  // The same four pixels serve as a row four wide and as a palette of four entries, which lets
  // both kinds of case share their expected bytes.
  const std::vector<uint8_t> in = Pixels({0, 0, 0, 255, 255, 255, 40, 90, 200, 7, 7, 7});
  std::vector<uint8_t> ink(4);
  drw_RgbToInkGrey(in.data(), ink.data(), 4);
  struct Case {
    const char* name;
    uint16_t steps;
    int format, depth, twoTone;
    uint32_t width;
    int result;
    std::vector<uint8_t> out;
  };
  // Format 4 with 24 bits means rows and format 11 with a smaller depth means a palette. The
  // two-tone palette turns to ink grey although its steps are 0, so that choice comes from the
  // twoTone argument. The combinations refused with -1 show that format and depth are judged
  // together.
  const Case cases[] = {
      {"rows with the image balance", kCmxStepBalance, 4, 24, 0, 4, 1, Balanced(&s->balances[2], in)},
      {"rows to ink grey (monochrome)", kCmxStepBlack, 4, 24, 0, 4, 2, ink},
      {"rows balanced, then ink grey", kCmxStepBalance | kCmxStepBlack, 4, 24, 0, 4, 2,
       [&] {
         // The balance has to come first: ink grey leaves one byte a pixel, and there are no
         // channels left to balance after it.
         std::vector<uint8_t> b = Balanced(&s->balances[2], in), g(4);
         drw_RgbToInkGrey(b.data(), g.data(), 4);
         return g;
       }()},
      {"rows unchanged", 0, 4, 24, 0, 4, 1, in},
      {"palette balanced", kCmxStepBalance, 11, 8, 0, 1, 1, Balanced(&s->balances[2], in)},
      {"palette unchanged", 0, 11, 4, 0, 1, 1, in},
      {"two-tone palette goes grey", 0, 11, 1, 1, 1, 2, ink},
      {"grey rows", 0, 3, 8, 0, 4, -1, {}},
      {"indexed 24-bit", 0, 11, 24, 0, 4, -1, {}},
      {"colour of 8 bits", 0, 4, 8, 0, 4, -1, {}},
      {"too wide", 0, 4, 24, 0, 65536, kCmxTooLarge, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s->imageSteps = c.steps;
    std::vector<uint8_t> out(in.size(), 0xAB);
    // An indexed image passes null rows and hands over its palette instead. The entry count is 4
    // in both kinds of call, and a palette case has a width of 1, so the entries converted cannot
    // be taken from the width.
    const bool palette = c.format == 11;
    EXPECT_EQ(cmx_ConvertBitmap(s.state, palette ? nullptr : in.data(), palette ? nullptr : out.data(), c.width, 1,
                                palette ? in.data() : nullptr, palette ? out.data() : nullptr, 4, c.format, c.depth,
                                c.twoTone, 0),
              c.result);
    // A refused call has a result of -1 or kCmxTooLarge and no expected bytes, so its buffer is
    // not compared.
    if (c.result > 0) {
      out.resize(c.out.size());
      EXPECT_EQ(out, c.out);
    }
  }
  uint8_t row[3] = {};
  // An entry count of 1 without a palette to read or write is refused, and so is a call without a
  // state.
  EXPECT_EQ(cmx_ConvertBitmap(s.state, nullptr, nullptr, 1, 1, nullptr, nullptr, 1, 11, 8, 0, 0), -1);
  EXPECT_EQ(cmx_ConvertBitmap(nullptr, row, row, 1, 1, nullptr, nullptr, 0, 4, 24, 0, 0), -1);
}

// Sends the 256 greys through the conversion and expects exact inverses. A total weight slightly
// off would show at the bright end first, where white must give 0.
TEST(CmxInkGrey, WeightsAddUpSoGreysInvertExactly) {
  std::vector<uint8_t> greys, out(256);
  for (int v = 0; v < 256; ++v) greys.insert(greys.end(), 3, static_cast<uint8_t>(v));
  drw_RgbToInkGrey(greys.data(), out.data(), 256);
  for (int v = 0; v < 256; ++v) EXPECT_EQ(out[v], 255 - v);
  // Blue weighs least and green most; in place, byte i follows triple i.
  std::vector<uint8_t> p = Pixels({255, 0, 0, 0, 255, 0, 0, 0, 255});
  // The pure channels count for 27, 150 and 76, which add up to 253, while white must count for
  // the full 255. The fraction can therefore be cut only once, after the three products are added.
  drw_RgbToInkGrey(p.data(), p.data(), 3);
  EXPECT_EQ(Pixels({p[0], p[1], p[2]}), Pixels({255 - 27, 255 - 150, 255 - 76}));
}

// The steps form one sequence: the record in the band list carries over from one to the next, so
// moving or dropping a step changes the answers after it.
TEST(CmxRuns, ImagesOfOnePictureFormOneRun) {
  BandListDouble bands;
  // The record is the whole expected content of the list's info: identifier, depth, the width and
  // height still to be matched, and then the size of the strip that began the run, which stays put
  // while the run goes on.
  struct Step {
    const char* name;
    uint16_t id;
    int depth, kind, code;
    uint32_t width, height;
    int answer;
    IMGBANDINFO record;
  };
  // A strip belongs to the run if its width or its height matches the record, and the other
  // measure is then set to 0. After 80 x 20 and 60 x 20 the record holds width 0 and height 20, so
  // 60 x 30 starts a new run although the strip just before it was also 60 wide.
  const Step steps[] = {
      {"first strip", 3, 24, 2, 0xCC, 100, 10, kCmxRunNew, {3, 24, 100, 10, 100, 10}},
      {"same width: one run, the height forgotten", 3, 24, 2, 0xCC, 100, 20, kCmxRunContinues,
       {3, 24, 100, 0, 100, 10}},
      {"same width and height", 3, 24, 2, 0xCC, 100, 0, kCmxRunContinues, {3, 24, 100, 0, 100, 10}},
      {"another width, forgotten height: new run", 3, 24, 2, 0xCC, 50, 0, kCmxRunNew, {3, 24, 50, 0, 50, 0}},
      {"a recorded 0 never matches", 3, 24, 2, 0xCC, 70, 0, kCmxRunNew, {3, 24, 70, 0, 70, 0}},
      {"new run", 3, 24, 2, 0xCC, 80, 20, kCmxRunNew, {3, 24, 80, 20, 80, 20}},
      {"same height: one run, the width forgotten", 3, 24, 2, 0xCC, 60, 20, kCmxRunContinues,
       {3, 24, 0, 20, 80, 20}},
      {"width and height both new", 3, 24, 2, 0xCC, 60, 30, kCmxRunNew, {3, 24, 60, 30, 60, 30}},
      {"another identifier", 4, 24, 2, 0xCC, 60, 30, kCmxRunNew, {4, 24, 60, 30, 60, 30}},
      {"another depth", 4, 32, 2, 0xCC, 60, 30, kCmxRunNew, {4, 32, 60, 30, 60, 30}},
      {"16 bits qualify too", 4, 16, 2, 0xCC, 60, 30, kCmxRunNew, {4, 16, 60, 30, 60, 30}},
      {"8 bits end the run", 4, 8, 2, 0xCC, 60, 30, kCmxRunEnds, {}},
      {"after the end, a new run", 4, 24, 2, 0xCC, 60, 30, kCmxRunNew, {4, 24, 60, 30, 60, 30}},
      {"another raster operation", 4, 24, 2, 0x66, 60, 30, kCmxRunEnds, {}},
      {"another kind", 4, 24, 3, 0xCC, 60, 30, kCmxRunEnds, {}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(cmx_TrackImageRun(&bands.list, s.id, s.depth, s.width, s.height, s.kind, s.code), s.answer);
    // Compares the complete record. At the end of a run that means all zeros, so nothing of the
    // old run can match a later strip.
    EXPECT_EQ(std::memcmp(&bands.list.info, &s.record, sizeof s.record), 0);
  }
  EXPECT_EQ(cmx_TrackImageRun(nullptr, 3, 24, 1, 1, 2, 0xCC), -1);
}

// A document with the adaptive correction bound to the tests' outside
// library and an image balance; its flush corrects the band double.
class CmxCorrectionTest : public CmxFixture {
 protected:
  // The order counts: the libraries must be installed before the colour set-up, which is when they
  // are bound. The flush handler comes last because it uses the finished state.
  void SetUp() override {
    CmxFixture::SetUp();
    InstallCorrection();
    // The groups value is a set of bits, and 4 is the bit of group 3, the images. Images alone are
    // balanced here, with a brightness of 20.
    Settings(CmxMerge({{{kCmxIdCorrectionMode, 1}, {kCmxIdGroupsApart, 1}, {kCmxIdGroups, 4}},
                       CmxGroupValues(3, 20, 0, 0)}));
    ASSERT_EQ(SetUpColour(), 0);
    ASSERT_NE(state_->correction, nullptr);
    ASSERT_NE(state_->imageBalance, nullptr);
    // Acts as the driver's flush: it corrects the queued bands, then takes them off the list, so
    // every flush adds one entry to sent_, even an empty one. A failure is passed on as -1, which
    // makes the brush call that asked for the flush fail too.
    cmxLater().onFlush = [this](int flag) {
      flushResult_ = cmx_CorrectDeferredBands(state_, &bands_.list, flag);
      sent_.push_back(bands_.Take());
      return flushResult_ == 0 ? 0 : -1;
    };
  }
  // Kind 2, operation 0xCC and identifier 3 are the values that form a run in the tracking test,
  // so depth and size alone decide whether a strip continues, starts or ends one.
  int Brush(int depth, uint32_t width, uint32_t height) {
    const uint8_t bits = 0;
    return cmx_ConvertBrush(state_, &bands_.list, &pdev_.devmode, &pdev_, &bits, width, height, depth, 2, 0xCC, 3);
  }
  // A strip of one level that is deferred when the state says so.
  void Strip(uint8_t level, uint16_t width, uint16_t height) {
    // The brush call must come before the rows are appended. It may flush the previous run, and
    // rows queued earlier would be sent along with that run.
    ASSERT_EQ(Brush(24, width, height), 0);
    ASSERT_EQ(cmx_DeferState(state_), 4);
    bands_.Append(std::vector<uint8_t>(size_t{width} * height * 3, level), width, height);
  }
  // Expects the level as it stands after the library: a caller that wants the corrected result
  // passes the inverted level, such as 245 for 10.
  std::vector<uint8_t> Expected(uint8_t level, size_t pixels) {
    return Balanced(state_->imageBalance, std::vector<uint8_t>(pixels * 3, level));
  }
  // The log's function names only.
  std::string ShortLog() {
    // Reading the log also empties it, so a second call reports only what happened since. The loop
    // counts on each entry ending with a newline.
    std::string out, log = CilLog();
    for (size_t at = 0; at < log.size();) {
      const size_t end = log.find('\n', at);
      std::string name = log.substr(at, log.find('(', at) - at);
      // The longest prefix has to be tried first. Were "cil_" removed at the start,
      // "Create_DAX_YC_Param" would remain and match neither of the others.
      for (const char* prefix : {"cil_Create_DAX_YC_", "cil_DAX_YC_", "cil_"})
        if (name.rfind(prefix, 0) == 0) name = name.substr(std::strlen(prefix));
      out += (out.empty() ? "" : " ") + name;
      at = end + 1;
    }
    return out;
  }

  BandListDouble bands_;
  // Indexed by flush, then by band within that flush, then by byte.
  std::vector<std::vector<std::vector<uint8_t>>> sent_;
  int flushResult_ = 0;
};

// Follows a run from its first strip to the flush that ends it, then checks that the next run is
// kept apart from it.
TEST_F(CmxCorrectionTest, TwoStripsOfOnePictureAreCorrectedTogether) {
  Strip(10, 4, 2);
  Strip(20, 4, 3);
  // The run's first strip flushed what was queued before it: nothing.
  EXPECT_EQ(cmxLater().flushFlags, std::vector<int>{1});
  // Deferring costs no library call: two strips are queued by now and the library has not been
  // touched.
  EXPECT_EQ(CilLog(), "");
  // An image that cannot be deferred ends the run.
  ASSERT_EQ(Brush(8, 4, 2), 0);
  EXPECT_EQ(cmx_DeferState(state_), 3);
  EXPECT_EQ(flushResult_, 0);
  // The parameters of both strips are gathered and finished before the first strip is corrected,
  // so the correction rests on the whole picture and not on one strip.
  EXPECT_EQ(CilLog(),
            "cil_Create_Handle()\n"
            "cil_Create_DAX_YC_Param_Init(h)\n"
            "cil_Create_DAX_YC_Param(h,10,4,2)\n"
            "cil_Create_DAX_YC_Param(h,20,4,3)\n"
            "cil_Create_DAX_YC_Param_Finish(h)\n"
            "cil_DAX_YC_Correct(h,4,2)\n"
            "cil_DAX_YC_Correct(h,4,3)\n"
            "cil_Delete_Handle(h)\n");
  // Entry 0 is the empty flush made by the first strip; the two strips of the run are in entry 1.
  ASSERT_EQ(sent_.size(), 2u);
  ASSERT_EQ(sent_[1].size(), 2u);
  // Corrected by the library (inverted), then balanced.
  EXPECT_EQ(sent_[1][0], Expected(245, 8));
  // 255 - 20 = 235 over 4 x 3 = 12 pixels. Balancing before the inversion would give other bytes,
  // so this also fixes the order.
  EXPECT_EQ(sent_[1][1], Expected(235, 12));

  // Strips of another size start a run of their own, which flushes the
  // one before.
  Strip(30, 4, 2);
  // 6 x 5 shares neither width nor height with 4 x 2, so it cannot continue the run and sends the
  // strip of level 30 off.
  Strip(40, 6, 5);
  EXPECT_EQ(cmxLater().flushFlags, (std::vector<int>{1, 1, 1, 1}));
  ASSERT_EQ(sent_.size(), 4u);
  // The strip of level 40 was appended after that flush and is still waiting in the list, which
  // leaves one band here and a single Param and Correct in the log.
  EXPECT_EQ(sent_[3].size(), 1u);
  EXPECT_EQ(ShortLog(), "Create_Handle Param_Init Param Param_Finish Correct Delete_Handle");
}

// Calls the correction directly, without a flush, and makes one library function at a time give a
// chosen answer. In the cases that create a handle the log must end with Delete_Handle, whether
// the correction worked or not.
TEST_F(CmxCorrectionTest, LibraryAnswersAndFailures) {
  struct Case {
    const char* name;
    const char* function;
    int answer;
    uint8_t mode;
    int keep;
    int result;
    const char* log;
    bool corrected;
    int deferAfter;  // cmx_DeferState afterwards, 0 not looked at
  };
  // An answer of 1 from the finishing call is no failure: the page needs no correction, the bands
  // are just balanced and the state drops from 4 to 3. An answer of 2 from the same call is a
  // failure. With keep at 0 the library is not called, but the bands still get their balance.
  const Case cases[] = {
      {"all well", nullptr, 0, 1, 1, 0,
       "Create_Handle Param_Init Param Param Param_Finish Correct Correct Delete_Handle", true, 4},
      {"nothing to correct on this page", "cil_Create_DAX_YC_Param_Finish", 1, 1, 1, 0,
       "Create_Handle Param_Init Param Param Param_Finish Delete_Handle", false, 3},
      {"start fails", "cil_Create_DAX_YC_Param_Init", 5, 1, 1, kCmxCorrectionFailed,
       "Create_Handle Param_Init Delete_Handle", false, 0},
      {"a mode tincol refuses still drops the library's handle", nullptr, 0, 7, 1, kCmxCorrectionFailed,
       "Create_Handle Delete_Handle", false, 0},
      {"parameters fail", "cil_Create_DAX_YC_Param", 3, 1, 1, kCmxCorrectionFailed,
       "Create_Handle Param_Init Param Delete_Handle", false, 0},
      {"finish fails", "cil_Create_DAX_YC_Param_Finish", 2, 1, 1, kCmxCorrectionFailed,
       "Create_Handle Param_Init Param Param Param_Finish Delete_Handle", false, 0},
      {"correction fails", "cil_DAX_YC_Correct", 4, 1, 1, kCmxCorrectionFailed,
       "Create_Handle Param_Init Param Param Param_Finish Correct Delete_Handle", false, 0},
      {"not kept: no correction", nullptr, 0, 1, 0, 0, "", false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bands_.Append(std::vector<uint8_t>(4 * 2 * 3, 10), 4, 2);
    bands_.Append(std::vector<uint8_t>(4 * 1 * 3, 20), 4, 1);
    // No brush call has run in this test, so the deferred step has to be set by hand.
    state_->imageSteps = kCmxStepBalance | kCmxStepDeferred;
    state_->correctionMode = c.mode;
    // Called for its side effect: it throws away the entries left by earlier calls.
    CilLog();
    if (c.function != nullptr) CilAnswer(c.function, c.answer);
    EXPECT_EQ(cmx_CorrectDeferredBands(state_, &bands_.list, c.keep), c.result);
    EXPECT_EQ(ShortLog(), c.log);
    if (c.deferAfter != 0) {
      EXPECT_EQ(cmx_DeferState(state_), c.deferAfter);
    }
    // The bands are taken after a failure as well; otherwise the next case would find them still
    // in the list.
    const std::vector<std::vector<uint8_t>> rows = bands_.Take();
    if (c.result == 0) {
      // Both outcomes include the balance, and they differ in the level it starts from: 255 - 10 =
      // 245 with the correction, 10 without it.
      EXPECT_EQ(rows[0], Expected(c.corrected ? 245 : 10, 8));
      EXPECT_EQ(rows[1], Expected(c.corrected ? 235 : 20, 4));
    }
  }
}

TEST_F(CmxCorrectionTest, BandsThatCannotBeCorrected) {
  // Without the deferred step and without bands there is nothing to do, and that counts as
  // success.
  state_->imageSteps = kCmxStepBalance;
  EXPECT_EQ(cmx_CorrectDeferredBands(state_, &bands_.list, 1), 0) << "an empty list";
  EXPECT_EQ(cmx_CorrectDeferredBands(nullptr, &bands_.list, 1), -1);
  EXPECT_EQ(cmx_CorrectDeferredBands(state_, nullptr, 1), -1);
  struct Case {
    const char* name;
    // Receives the second band after it was appended, to damage it in place.
    std::function<void(IMGBAND*)> spoil;
    int result;
  };
  // The missing rows are freed before the pointer is cleared, so the block is not left behind. A
  // height of 3 asks for 4 * 3 * 3 = 36 bytes where the strip holds 24.
  const Case cases[] = {
      {"rows missing", [](IMGBAND* b) { GlobalFree(b->data), b->data = nullptr; }, kCmxNoMemory},
      {"not 24-bit rows", [](IMGBAND* b) { b->image.colorSpace = 11; }, -1},
      {"rows shorter than the record", [](IMGBAND* b) { b->image.height = 3; }, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A sound band goes first, so the failure comes after the library already holds parameters.
    // That is why the log shows one Param and no Param_Finish.
    bands_.Append(std::vector<uint8_t>(4 * 2 * 3, 10), 4, 2);
    c.spoil(bands_.Append(std::vector<uint8_t>(4 * 2 * 3, 10), 4, 2));
    state_->imageSteps = kCmxStepBalance | kCmxStepDeferred;
    CilLog();
    EXPECT_EQ(cmx_CorrectDeferredBands(state_, &bands_.list, 1), c.result);
    // The parameters are dropped on this way out too.
    EXPECT_EQ(ShortLog(), "Create_Handle Param_Init Param Delete_Handle");
    bands_.Take();
  }
}

TEST_F(CmxCorrectionTest, BrushWithoutCorrectionLeavesRunsAlone) {
  // The mode is changed after the set-up, with the library still bound, and the brush call follows
  // the new value. So it is read again for each transfer.
  settings_.Set(kCmxIdCorrectionMode, 0);
  ASSERT_EQ(Brush(24, 4, 2), 0);
  EXPECT_EQ(cmx_DeferState(state_), 3);
  EXPECT_TRUE(cmxLater().flushFlags.empty());
  // The balance is due at once when nothing is deferred, and the deferred bit must be absent.
  EXPECT_EQ(state_->imageSteps, kCmxStepBalance);
  // A flush that fails fails the transfer.
  settings_.Set(kCmxIdCorrectionMode, 1);
  // This strip would start a run and so asks for a flush. Its failure has to reach the caller, as
  // the earlier bands would otherwise be lost without notice.
  cmxLater().onFlush = [](int) { return -1; };
  EXPECT_EQ(Brush(24, 4, 2), -1);
  const uint8_t bits = 0;
  EXPECT_EQ(cmx_ConvertBrush(state_, &bands_.list, &pdev_.devmode, &pdev_, nullptr, 4, 2, 24, 2, 0xCC, 3), -1);
  EXPECT_EQ(cmx_ConvertBrush(state_, nullptr, &pdev_.devmode, &pdev_, &bits, 4, 2, 24, 2, 0xCC, 3), -1);
  settings_.clear();
  EXPECT_EQ(Brush(24, 4, 2), -1);
  EXPECT_EQ(cmx_DeferState(nullptr), -1);
}

TEST_F(CmxFixture, MonochromeDocument) {
  // Asks for everything a grey path could use, with 7 switching on all three groups, so that the
  // missing gains and the colour result below come from the monochrome mode alone.
  Settings(CmxMerge({{{kCmxIdColourMode, 1}, {kCmxIdGroupsApart, 1}, {kCmxIdGroups, 7}, {kCmxIdTextGrey, 1},
                      {kCmxIdGraphicsGrey, 1}, {kCmxIdGreyHandling, 3}},
                     CmxGroupValues(1, 10, 0, 0), CmxGroupValues(2, 10, 0, 0), CmxGroupValues(3, 10, 0, 0)}));
  ASSERT_EQ(SetUpColour(), 0);
  // No grey gain is ever chosen.
  EXPECT_EQ(state_->setupFlags, kCmxTextBalance | kCmxGraphicsBalance | kCmxImageBalance);
  EXPECT_EQ(state_->textGreyGain, nullptr);
  EXPECT_EQ(state_->graphicsGreyGain, nullptr);
  uint32_t cell = 4;
  const std::vector<uint8_t> grey = Pixels({90, 90, 90});
  std::vector<uint8_t> out(3);
  // A pure grey with grey handling at 3 would be a candidate for the grey path; on a monochrome
  // page it still comes back as colour.
  EXPECT_EQ(cmx_ConvertImage(state_, &cell, &pdev_, &pdev_.devmode, grey.data(), out.data(), 1, 1, 0, 0, 0),
            kCmxColour);
  // Images get the ink-grey step: one grey byte a pixel.
  const uint8_t bits = 0;
  // Sets the steps that the bitmap call below carries out; no band list is needed as the
  // correction was not asked for.
  ASSERT_EQ(cmx_ConvertBrush(state_, nullptr, &pdev_.devmode, &pdev_, &bits, 2, 1, 24, 2, 0xCC, 3), 0);
  EXPECT_EQ(state_->imageSteps, kCmxStepBalance | kCmxStepBlack);
  const std::vector<uint8_t> rows = Pixels({255, 255, 255, 0, 0, 0});
  std::vector<uint8_t> inked(6, 0xAB);
  EXPECT_EQ(cmx_ConvertBitmap(state_, rows.data(), inked.data(), 2, 1, nullptr, nullptr, 0, 4, 24, 0, 0), kCmxGrey);
  // Repeats the two steps in the driver's order, balance and then ink. Two pixels give two bytes,
  // and the last four of the six in the buffer are not compared.
  std::vector<uint8_t> balanced = Balanced(state_->imageBalance, rows), expected(2);
  drw_RgbToInkGrey(balanced.data(), expected.data(), 2);
  EXPECT_EQ(std::vector<uint8_t>(inked.begin(), inked.begin() + 2), expected);
}

}  // namespace
