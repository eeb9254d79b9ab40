// Pens and brushes through the recording library's command log: brushes
// are realised through the engine stand-in (BRUSHOBJ_pvGetRbrush asks the
// driver's DrvRealizeBrush) and their patterns checked against the engine's
// own reading of them; mixes against a model of the ROP2 functions.
#include <cmath>
#include <functional>
#include <limits>

#include "gfx/ddi/DDI_Entry.h"
#include "gfx/drw/DRW_Brush.h"
#include "gfx/drw/tests/DRW_TestDoubles.h"
#include "platform/lasterror/LastError.h"

namespace {

// The pattern-and-destination ROP3 of a ROP2 code from its function: bit
// P·4 + S·2 + D of the ROP3 is the result for pattern P and destination D.
uint8_t Rop3Of(uint32_t code) {
  // S is left out of the function, so bits that differ only in S come out equal. Code 7 (p != d)
  // sets bits 1, 3, 4 and 6, giving 0x5A; code 13 (p) sets bits 4 to 7, giving 0xF0.
  uint8_t rop3 = 0;
  for (int bit = 0; bit < 8; ++bit) {
    const bool p = (bit & 4) != 0, d = (bit & 1) != 0;
    // Indexed by the ROP2 code itself, 1 to 16; entry 0 is a filler that keeps the codes
    // unshifted.
    const bool results[17] = {false,       false,   !(p || d), !p && d,  !p,     p && !d, !d,
                              p != d,      !(p && d), p && d,  p == d,   d,      !p || d, p,
                              p || !d,     p || d,  true};
    if (results[code]) rop3 |= static_cast<uint8_t>(1u << bit);
  }
  return rop3;
}

// The converted form the test's colour matching gives a device colour.
std::string Converted(ULONG c) {
  // Lowest byte first, each byte taken from 255: 0x112233 becomes CC DD EE.
  return DrwHex({static_cast<uint8_t>(255 - (c & 0xFF)), static_cast<uint8_t>(255 - ((c >> 8) & 0xFF)),
                 static_cast<uint8_t>(255 - ((c >> 16) & 0xFF))});
}
// The same byte order as Converted without the inversion, for colours that are expected to go out
// unconverted.
std::string Raw(ULONG c) {
  return DrwHex({static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16)});
}

class DrwBrush : public DrwFixture {
 protected:
  // The PDEV is tied to the device before the surface is associated with it, so that the locked
  // target carries &pdev_ in dhpdev. Realisation needs that link: a target whose dhpdev is null is
  // refused.
  void SetUp() override {
    DrwFixture::SetUp();
    DRVENABLEDATA data{DDI_DRIVER_VERSION_NT5, kDriverFunctionCount, const_cast<DRVFN*>(kDriverFunctions)};
    device_ = GDI_CreateDevice(&data);
    ASSERT_NE(nullptr, device_);
    GDI_SetDevicePdev(device_, &pdev_);
    surface_ = EngCreateDeviceSurface(nullptr, SIZEL{64, 64}, BMF_24BPP);
    ASSERT_TRUE(EngAssociateSurface(surface_, device_, 0));
    target_ = EngLockSurface(surface_);
    ASSERT_EQ(&pdev_, target_->dhpdev);
  }
  // Brushes go first, before the patterns, translations and target surface they were created from,
  // and the device goes after its surface.
  void TearDown() override {
    for (BRUSHOBJ* b : brushes_) GDI_DeleteBrush(b);
    for (SURFOBJ* s : patterns_) EngDeleteSurface(s->hsurf);
    for (XLATEOBJ* x : xlates_) GDI_DeleteXlate(x);
    EngDeleteSurface(surface_);
    GDI_DeleteDevice(device_);
    DrwFixture::TearDown();
  }
  // Hands the brush on to TearDown for deletion and returns it, so that a creation call can be
  // wrapped in place; tests must not delete it themselves.
  BRUSHOBJ* Keep(BRUSHOBJ* b) {
    EXPECT_NE(nullptr, b);
    brushes_.push_back(b);
    return b;
  }
  // Without BMF_TOPDOWN in flags the bitmap is bottom-up, which is what lets the tests see whether
  // rows are put in order when a brush is realised.
  SURFOBJ* Pattern(LONG w, LONG h, ULONG format, FLONG flags = 0) {
    SURFOBJ* s = EngLockSurface(EngCreateBitmap(SIZEL{w, h}, 0, format, flags, nullptr));
    EXPECT_NE(nullptr, s);
    patterns_.push_back(s);
    return s;
  }
  XLATEOBJ* Xlate(const std::vector<ULONG>& table) {
    XLATEOBJ* x = GDI_CreateXlate(table.data(), static_cast<ULONG>(table.size()));
    xlates_.push_back(x);
    return x;
  }
  // The 2 is the target that comes back in the logged colour and pattern commands. The default
  // ROP4 0xF0F0 copies the pattern for foreground and background alike.
  BOOL Fill(BRUSHOBJ* brush, ROP4 rop = 0xF0F0) { return drw_RealizeBrushPattern(&pdev_, 2, &origin_, brush, &rop); }
  // The arguments of the latest call of that name, or an empty vector when there was none; a
  // caller that indexes the result relies on the command having been sent.
  std::vector<std::string> Last(const char* name) const {
    const auto calls = qrd_.Calls(name);
    return calls.empty() ? std::vector<std::string>{} : DrwArgs(calls.back());
  }
  // The result points into styles, so the vector must outlive the LINEATTRS and must not grow
  // meanwhile. An empty vector gives a null pstyle, which makes a pen without a style array.
  LINEATTRS Pen(FLONG fl, std::vector<FLOAT_LONG>* styles) const {
    LINEATTRS a{};
    a.fl = fl;
    a.elWidth.l = 1;
    a.cstyle = static_cast<ULONG>(styles->size());
    a.pstyle = styles->empty() ? nullptr : styles->data();
    return a;
  }

  HDEV device_ = nullptr;
  HSURF surface_ = nullptr;
  SURFOBJ* target_ = nullptr;
  POINTL origin_{3, 4};
  // The bytes of origin_ as two little-endian 32-bit numbers, 3 and 4; the two must be changed
  // together.
  const std::string originBytes_ = "[0300000004000000]";
  std::vector<BRUSHOBJ*> brushes_;
  std::vector<SURFOBJ*> patterns_;
  std::vector<XLATEOBJ*> xlates_;
};

TEST_F(DrwBrush, EveryMixBecomesTheRop4OfItsFunctionsAndBack) {
  for (uint32_t fore = 1; fore <= 16; ++fore) {
    for (uint32_t back = 1; back <= 16; ++back) {
      // The background code sits in the high byte, the foreground code in the low one, and the
      // ROP4 keeps that order: back 11 and fore 13 make mix 0x0B0D and ROP4 0xAAF0.
      const MIX mix = back << 8 | fore;
      const ROP4 rop4 = drw_MixToRop4(mix);
      EXPECT_EQ(ROP4{Rop3Of(back)} << 8 | Rop3Of(fore), rop4) << fore << " " << back;
      EXPECT_EQ(mix, drw_Rop4ToRop2Pair(rop4));
    }
  }
  EXPECT_EQ(0xFFFFu, drw_MixToRop4(0)) << "code 0 is code 16 modulo 16";
  // CC and 66 both depend on the source, so no ROP2 code matches and each half falls back to
  // R2_COPYPEN. The next case shows that the halves are judged separately: 00 is still R2_BLACK
  // while B8 falls back.
  EXPECT_EQ(uint32_t{R2_COPYPEN} << 8 | R2_COPYPEN, drw_Rop4ToRop2Pair(0xCC66)) << "not pattern-and-destination ROP3s";
  EXPECT_EQ(uint32_t{R2_BLACK} << 8 | R2_COPYPEN, drw_Rop4ToRop2Pair(0x00B8));

  // A brush with a ROP4 sets the foreground code as the raster operation.
  BRUSHOBJ* solid = Keep(GDI_CreateSolidBrush(0x102030));
  for (uint32_t fore = 1; fore <= 16; ++fore) {
    // The background is held at R2_NOP, so the code in the log can have come from the foreground
    // half alone. Each pass uses a new code, which is why sixteen commands are expected at the
    // end.
    ASSERT_TRUE(Fill(solid, drw_MixToRop4(R2_NOP << 8 | fore)));
    EXPECT_EQ((std::vector<std::string>{"1", std::to_string(fore)}), Last("QR_SetRopMode"));
  }
  EXPECT_EQ(16u, qrd_.Calls("QR_SetRopMode").size());
}

TEST_F(DrwBrush, GeometricPensMapJoinsCapsAndMiterLimits) {
  // With the cache on, a value equal to the one before could be left out; off, every pen must log
  // its full run of commands, which the comparison of names below depends on.
  drw_EnableStateCache(ds(), 0);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A miter limit below 1 and one that is not a number both go out as 1, while 4 passes unchanged.
  // Join and cap 9 match no known value and are sent like JOIN_MITER and ENDCAP_BUTT.
  const struct {
    ULONG join, cap;
    float miter, width;
    const char *sentJoin, *sentCap;
    float sentMiter;
  } cases[] = {{JOIN_ROUND, ENDCAP_ROUND, 0.5f, 2.5f, "2", "2", 1.0f},
               {JOIN_BEVEL, ENDCAP_SQUARE, nan, 3.0f, "3", "3", 1.0f},
               {JOIN_MITER, ENDCAP_BUTT, 4.0f, 0.5f, "1", "1", 4.0f},
               {9, 9, 1.0f, 7.0f, "1", "1", 1.0f}};
  std::vector<FLOAT_LONG> none;
  for (const auto& k : cases) {
    LINEATTRS a = Pen(LA_GEOMETRIC, &none);
    a.iJoin = k.join;
    a.iEndCap = k.cap;
    a.eMiterLimit = k.miter;
    a.elWidth.e = k.width;
    qrd_.reset();
    ASSERT_TRUE(drw_SetPen(&pdev_, &a));
    EXPECT_EQ((std::vector<std::string>{"QR_SetLineJoin", "QR_SetLineCap", "QR_SetMiterLimit", "QR_SetLineWidth",
                                        "QR_SetLineType"}),
              Names());
    EXPECT_EQ(k.sentJoin, Last("QR_SetLineJoin")[0]);
    EXPECT_EQ(k.sentCap, Last("QR_SetLineCap")[0]);
    EXPECT_EQ(DrwReal(k.sentMiter), Last("QR_SetMiterLimit")[0]);
    EXPECT_EQ(DrwReal(k.width), Last("QR_SetLineWidth")[0]);
    EXPECT_EQ("1", Last("QR_SetLineType")[0]) << "no style array: solid";
  }
}

// Dash arrays of both kinds of pen: cosmetic ones in style units of a
// twenty-fifth of an inch at the resolution (DDMID 21), alternate ones one
// pixel on, one off, and start-gap arrays turned by one.
TEST_F(DrwBrush, PensSendTheirDashArrays) {
  drw_EnableStateCache(ds(), 0);
  // At 600 dpi a cosmetic style unit is 600 / 25 = 24 pixels, so {2, 1} becomes {48, 24}; the
  // offset 5 is not scaled. For a start gap the last entry moves to the front and its length is
  // added to the offset: {3, 1, 2} at offset 1 becomes {2, 3, 1} at 1 + 2 = 3. The 25 dpi case
  // makes a unit one pixel, so that this turn is seen without scaling.
  const struct {
    const char* what;
    FLONG fl;
    std::vector<double> styles;
    double offset;
    int32_t resolution;
    std::vector<float> dashes;
    float sentOffset;
  } cases[] = {
      {"cosmetic at 600 dpi", 0, {2, 1}, 5, 600, {48, 24}, 5},
      {"cosmetic at 300 dpi", 0, {3, 1, 1}, 0, 300, {36, 12, 12}, 0},
      {"cosmetic alternate", LA_ALTERNATE, {}, 0, 600, {1, 1}, 0},
      {"cosmetic start gap", LA_STARTGAP, {3, 1, 2}, 1, 25, {2, 3, 1}, 3},
      {"geometric", LA_GEOMETRIC, {2.5, 1}, 0.5, 600, {2.5f, 1}, 0.5f},
      {"geometric start gap", LA_GEOMETRIC | LA_STARTGAP, {3, 1, 2}, 0.5, 600, {2, 3, 1}, 2.5f},
  };
  for (const auto& k : cases) {
    settings_.Set(21, k.resolution);
    std::vector<FLOAT_LONG> styles;
    for (double v : k.styles) {
      FLOAT_LONG s{};
      // FLOAT_LONG is a union: geometric pens hold their lengths as floats and cosmetic ones as
      // integers, so the member written must match the pen's flags. The style state below follows
      // the same rule.
      if ((k.fl & LA_GEOMETRIC) != 0) s.e = static_cast<float>(v);
      else s.l = static_cast<LONG>(v);
      styles.push_back(s);
    }
    LINEATTRS a = Pen(k.fl, &styles);
    a.eMiterLimit = 10;
    if ((k.fl & LA_GEOMETRIC) != 0) a.elStyleState.e = static_cast<float>(k.offset);
    else a.elStyleState.l = static_cast<LONG>(k.offset);
    qrd_.reset();
    ASSERT_TRUE(drw_SetPen(&pdev_, &a)) << k.what;
    const auto args = Last("QR_SetLineType");
    ASSERT_EQ(4u, args.size()) << k.what;
    // Line type 6 goes with a dash array, the alternate pen's {1, 1} included; a pen without one
    // sent type 1 in the test above.
    EXPECT_EQ("6", args[0]) << k.what;
    EXPECT_EQ(DrwReal(k.sentOffset), args[1]) << k.what;
    EXPECT_EQ(k.dashes, DrwReals(args[3])) << k.what;
    if ((k.fl & LA_GEOMETRIC) == 0) {
      EXPECT_EQ((std::vector<std::string>{"QR_SetLineWidth", "QR_SetLineType"}), Names())
          << "a cosmetic pen sends no join, cap or miter limit";
    }
  }
}

TEST_F(DrwBrush, ADashArrayTheStoreCannotCountFailsThePen) {
  // 256 entries are one more than the limit: the pen fails before any line type is sent. Lowering
  // cstyle to 255 over the same array is enough to make it pass.
  std::vector<FLOAT_LONG> styles(256, FLOAT_LONG{});
  for (FLOAT_LONG& s : styles) s.e = 2;
  LINEATTRS a = Pen(LA_GEOMETRIC, &styles);
  a.eMiterLimit = 10;
  EXPECT_FALSE(drw_SetPen(&pdev_, &a));
  EXPECT_TRUE(qrd_.Calls("QR_SetLineType").empty());
  a.cstyle = 255;
  EXPECT_TRUE(drw_SetPen(&pdev_, &a));
  EXPECT_EQ("255", Last("QR_SetLineType")[2]);
}

TEST_F(DrwBrush, SolidBrushesAreConvertedAndSentOnce) {
  BRUSHOBJ* brush = Keep(GDI_CreateSolidBrush(0x112233));
  ASSERT_TRUE(Fill(brush));
  ASSERT_TRUE(Fill(brush));
  EXPECT_EQ(1u, qrd_.Calls("QR_SetSolidColor").size()) << "two fills with one colour send it once";
  EXPECT_EQ((std::vector<std::string>{"2", "4", Converted(0x112233)}), Last("QR_SetSolidColor"));
  // Detection counts 2 although one command was sent, so it must run ahead of the check that drops
  // a repeated colour.
  EXPECT_EQ(2, drwDoubles().detectCalls) << "every colour is shown to the colour detection";

  // A conversion result of 2 stands for grey: the colour kind sent changes from 4 to 3 and a
  // single byte follows, here (0x90 + 0x60 + 0x30) / 3 = 0x60.
  drwDoubles().convertResult = 2;
  BRUSHOBJ* other = Keep(GDI_CreateSolidBrush(0x306090));
  ASSERT_TRUE(Fill(other));
  EXPECT_EQ((std::vector<std::string>{"2", "3", DrwHex({(0x90 + 0x60 + 0x30) / 3})}), Last("QR_SetSolidColor"));

  drwDoubles().convertResult = -5;
  EXPECT_FALSE(Fill(Keep(GDI_CreateSolidBrush(0x010101)))) << "a failed conversion fails the brush";
  drwDoubles().convertResult = 1;
  // The last colour sent was the grey one, so this fill has to send its command and meets the
  // failure. The failed colour must not be remembered as sent, or the fill after the reset would
  // log nothing.
  qrd_.fail("QR_SetSolidColor", 0, -1);
  EXPECT_TRUE(Fill(brush)) << "a failed colour command does not fail the brush";
  qrd_.reset();
  EXPECT_TRUE(Fill(brush));
  EXPECT_EQ(1u, qrd_.Calls("QR_SetSolidColor").size()) << "and goes again next time";
}

TEST_F(DrwBrush, HatchBrushesCarryTheirStyleAndBackground) {
  const ULONG colour = 0x0040C0;
  // The style number sent is the engine's plus 2, so HS_HORIZONTAL, which is 0, goes out as 2.
  for (ULONG hs = HS_HORIZONTAL; hs < HS_DDI_MAX; ++hs) {
    BRUSHOBJ* brush = Keep(GDI_CreateHatchBrush(hs, colour, target_));
    qrd_.reset();
    ASSERT_TRUE(Fill(brush));
    EXPECT_EQ((std::vector<std::string>{originBytes_, "2", "4", "4", "0", Converted(colour), Converted(0xFFFFFF), "1",
                                        std::to_string(hs + 2)}),
              Last("QR_SetHatchPattern"))
        << hs;
    // 0xAAF0 keeps the pattern copy in the foreground and leaves the destination alone in the
    // background. The transparency is worked out at each fill and not stored in the brush, which
    // is why the realisation count below stays at 1.
    ASSERT_TRUE(Fill(brush, 0xAAF0));
    const auto args = Last("QR_SetHatchPattern");
    ASSERT_EQ(9u, args.size());
    EXPECT_EQ("2", args[7]) << "a background mix of R2_NOP leaves the background transparent";
    EXPECT_EQ(Raw(0xFFFFFF), args[6]) << "and unconverted";
    EXPECT_EQ(1u, GDI_BrushRealizations(brush)) << "the engine keeps the realisation";
  }
}

TEST_F(DrwBrush, OneBitPatternsBecomeMaskPatternsTopRowFirst) {
  // Ten pixels need two bytes a row, so padding left over from the bitmap's longer rows would show
  // in the data.
  SURFOBJ* pattern = Pattern(10, 3, BMF_1BPP);  // bottom-up
  // The set pixels move right by one in each row: x = 0 and 5, then 1 and 6, then 2 and 7. The
  // expected bytes are 84 00, 42 00, 21 00, so rows sent in the wrong order cannot pass.
  for (LONG y = 0; y < 3; ++y)
    for (LONG x = 0; x < 10; ++x) GDI_SetPixel(pattern, x, y, (x * 7 + y * 3) % 5 == 0 ? 1 : 0);
  const ULONG fore = 0x102030, back = 0x0A0B0C;
  BRUSHOBJ* brush = Keep(GDI_CreatePatternBrush(pattern, Xlate({fore, back}), target_));
  ASSERT_TRUE(Fill(brush));
  std::vector<uint8_t> rows;
  for (LONG y = 0; y < 3; ++y) {
    uint8_t bytes[2] = {};
    // Builds the expected mask with the leftmost pixel in the highest bit: x = 9 is bit 0x40 of
    // the second byte.
    for (LONG x = 0; x < 10; ++x)
      if (GDI_GetPixel(pattern, x, y) != 0) bytes[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    rows.insert(rows.end(), bytes, bytes + 2);
  }
  EXPECT_EQ((std::vector<std::string>{originBytes_, "2", "4", "4", "1", Converted(fore), Converted(back), "1", "10",
                                      "3", DrwHex(rows)}),
            Last("QR_SetMaskPattern"));
}

TEST_F(DrwBrush, ColourPatternsBecomeTriplesInEveryFormat) {
  std::vector<ULONG> table;
  // The three bytes of an entry differ from one another, so swapped channels would show: entry 1
  // is 0x10FE03. Sixteen entries cover the indices 0 to 14 used by the 5 by 3 patterns and still
  // fit a 4-bit pixel.
  for (ULONG i = 0; i < 16; ++i) table.push_back(0x010000u * (i * 16) + 0x0100u * (255 - i) + i * 3);
  for (ULONG format : {BMF_4BPP, BMF_8BPP, BMF_16BPP, BMF_24BPP, BMF_32BPP}) {
    SCOPED_TRACE(format);
    SURFOBJ* pattern = Pattern(5, 3, format, format == BMF_8BPP ? BMF_TOPDOWN : 0);
    for (LONG y = 0; y < 3; ++y)
      for (LONG x = 0; x < 5; ++x) {
        const ULONG index = static_cast<ULONG>(x + 5 * y);
        // Every format but 24-bit holds table indices, the 16- and 32-bit ones too, so their
        // colours come out right only if the translation is applied.
        GDI_SetPixel(pattern, x, y, format == BMF_24BPP ? table[index] : index);
      }
    // 24-bit patterns carry their colours themselves.
    BRUSHOBJ* brush =
        Keep(GDI_CreatePatternBrush(pattern, format == BMF_24BPP ? Xlate({}) : Xlate(table), target_));
    for (int grey = 0; grey < 2; ++grey) {
      drwDoubles().convertResult = grey != 0 ? 2 : 1;
      // The same brush is filled twice with different conversions; forgetting the drawing state in
      // between keeps the second pass from being measured against what the first one sent.
      drw_ResetDrawState(ds());
      ASSERT_TRUE(Fill(brush));
      std::vector<uint8_t> data;
      for (LONG y = 0; y < 3; ++y)
        for (LONG x = 0; x < 5; ++x) {
          // The expected colour is the engine's own reading of the brush, so the check does not
          // lean on the realised copy that is being tested.
          const ULONG c = GDI_BrushPixel(brush, nullptr, x, y);
          const uint8_t b = static_cast<uint8_t>(c), g = static_cast<uint8_t>(c >> 8), r = static_cast<uint8_t>(c >> 16);
          if (grey != 0) {
            // Grey takes one byte a pixel, 15 for the pattern, against three a pixel and 45 in
            // colour.
            data.push_back(static_cast<uint8_t>((b + g + r) / 3));
          } else {
            for (uint8_t v : {b, g, r}) data.push_back(static_cast<uint8_t>(255 - v));
          }
        }
      EXPECT_EQ((std::vector<std::string>{originBytes_, "2", grey != 0 ? "3" : "4", "8", "5", "3", "1",
                                          grey != 0 ? "15" : "45", DrwHex(data)}),
                Last("QR_SetRasterPattern"));
    }
    const auto* realised = static_cast<const GFXBRUSH*>(BRUSHOBJ_pvGetRbrush(brush));
    ASSERT_NE(nullptr, realised);
    EXPECT_EQ(format >= BMF_16BPP ? BMF_24BPP : format, realised->format) << "wide pixels are stored as 24-bit";
    // Only the 8-bit pattern was created top-down, so for the others this shows that realisation
    // turned the rows over.
    EXPECT_EQ(BMF_TOPDOWN, realised->rowFlags & BMF_TOPDOWN);
  }
}

TEST_F(DrwBrush, RealisationRefusesWhatItCannotStore) {
  SURFOBJ* pattern = Pattern(8, 2, BMF_8BPP);
  XLATEOBJ* xlate = Xlate({1, 2, 3});
  BRUSHOBJ* brush = Keep(GDI_CreateSolidBrush(0));
  // The faulty inputs are copies with one field changed, so each case has a single reason to be
  // refused and the originals stay fit for the good call and for TearDown.
  SURFOBJ strayTarget = *target_;
  strayTarget.dhpdev = nullptr;
  SURFOBJ oddFormat = *pattern;
  oddFormat.iBitmapFormat = 7;
  SURFOBJ shortRows = *pattern;
  shortRows.lDelta = 4;
  // Missing or unattached objects set ERROR_INVALID_PARAMETER. A format or row length that cannot
  // be stored fails without touching the last error, hence ERROR_SUCCESS; eight 8-bit pixels need
  // 8 bytes, more than the 4 in shortRows.
  const struct {
    const char* what;
    SURFOBJ *target, *pattern;
    XLATEOBJ* xlate;
    uint32_t error;
  } cases[] = {
      {"no translation", target_, pattern, nullptr, ERROR_INVALID_PARAMETER},
      {"no pattern", target_, nullptr, xlate, ERROR_INVALID_PARAMETER},
      {"a target of no PDEV", &strayTarget, pattern, xlate, ERROR_INVALID_PARAMETER},
      {"a format of no bit count", target_, &oddFormat, xlate, ERROR_SUCCESS},
      {"rows closer than their length", target_, &shortRows, xlate, ERROR_SUCCESS},
  };
  for (const auto& k : cases) {
    // Cleared for each case, since a code left by the case before would hide that a refusal sets
    // none.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(ddi_RealizeBrush(brush, k.target, k.pattern, nullptr, k.xlate, 0xFFFFFFFFu)) << k.what;
    EXPECT_EQ(k.error, GetLastError()) << k.what;
  }
  // The same brush and pattern now succeed, so the refusals above came from the changed argument.
  // 0xFFFFFFFF is no hatch style, which makes this a pattern realisation.
  ASSERT_TRUE(ddi_RealizeBrush(brush, target_, pattern, nullptr, xlate, 0xFFFFFFFFu));
  const auto* b = static_cast<const GFXBRUSH*>(brush->pvRbrush);
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(3u, b->tableCount);
  // The realised block is laid out as header, then the two pattern rows, then the colour table, so
  // the table's offset moves with the row size and the height.
  EXPECT_EQ(sizeof(GFXBRUSH) + 2 * drw_BrushRowBytes(8, BMF_8BPP), b->tableOffset);
}

TEST_F(DrwBrush, PatternsTheCommandsCannotCarryFailTheFill) {
  // 32767 is the largest width that passes; 32768 no longer fits a signed 16-bit number and is
  // refused, as a height too. The last case is small enough but holds index 200 with a table of
  // four colours.
  const struct {
    const char* what;
    LONG width, height;
    ULONG format, pixel;
    bool drawn;
  } cases[] = {
      {"one bit, 32767 wide", 32767, 1, BMF_1BPP, 1, true},
      {"one bit, 32768 wide", 32768, 1, BMF_1BPP, 1, false},
      {"eight bits, 32768 high", 1, 32768, BMF_8BPP, 1, false},
      {"an index beyond the table", 2, 2, BMF_8BPP, 200, false},
  };
  for (const auto& k : cases) {
    SURFOBJ* pattern = Pattern(k.width, k.height, k.format);
    GDI_SetPixel(pattern, 0, 0, k.pixel);
    BRUSHOBJ* brush = Keep(GDI_CreatePatternBrush(pattern, Xlate({0, 0xFFFFFF, 0x808080, 0x123456}), target_));
    EXPECT_EQ(k.drawn, Fill(brush) != FALSE_) << k.what;
  }
  EXPECT_FALSE(drw_RealizeBrushPattern(&pdev_, 2, nullptr, nullptr, nullptr)) << "no brush";
}

TEST_F(DrwBrush, SolidBrushesInThePageModeBecomeTheScreenPattern) {
  // The colour placed in setting 301 is the one expected below as both colours of the mask
  // pattern, in place of the brush's own 0x010203.
  settings_.number(301, 5, 0x123456);
  drwDoubles().inPageMode = 1;
  drwDoubles().screen = 1;
  BRUSHOBJ* brush = Keep(GDI_CreateSolidBrush(0x010203));
  // Null origin and null ROP4 are both accepted; the origin then goes out as two zeros.
  ASSERT_TRUE(drw_RealizeBrushPattern(&pdev_, 2, nullptr, brush, nullptr));
  EXPECT_EQ((std::vector<std::string>{"[0000000000000000]", "3", "4", "4", "1", "[123456]", "[123456]", "2", "8", "8",
                                      "[bbbbeeeebbbbeeee]"}),
            Last("QR_SetMaskPattern"));
  EXPECT_TRUE(qrd_.Calls("QR_SetSolidColor").empty());
  EXPECT_EQ(0, drwDoubles().convertCalls) << "the screen colour goes unconverted";
  EXPECT_EQ(1, drwDoubles().detectCalls);

  // The page mode stays on and only the screen value is gone: the brush then takes the ordinary
  // path and its own colour is converted and sent.
  drwDoubles().screen = 0;
  ASSERT_TRUE(drw_RealizeBrushPattern(&pdev_, 2, nullptr, brush, nullptr));
  EXPECT_EQ((std::vector<std::string>{"2", "4", Converted(0x010203)}), Last("QR_SetSolidColor"))
      << "without a screen value the page mode takes the colour";
}

TEST_F(DrwBrush, BltRopsFallIntoTheirClasses) {
  // The flags change the outcome for one and the same ROP4. 0xAAF0 fills with the brush when there
  // is no mask but goes to the engine with one. 0xCCAA does nothing with a brush and no mask,
  // sends the whole ROP4 as kind 3 with a mask, and sends just its low byte as kind 2 with
  // neither.
  const struct {
    ROP4 rop;
    bool mask, maskPoint, brush;
    int treatment, flush;
    int16_t kind;
    int32_t code;
  } cases[] = {
      {0x1234, false, false, true, kDrwBltEngine, 1, 0, 0},
      {0xB8CC, true, true, true, kDrwBltEngine, 1, 0, 0},
      {0xAAAA, false, false, true, kDrwBltNothing, 1, 0, 0},
      {0xAAF0, true, true, true, kDrwBltEngine, 1, 0, 0},
      {0xAAF0, false, false, true, kDrwBltBrushFill, 0, 1, R2_COPYPEN},
      {0x0000, false, false, false, kDrwBltSolidFill, 0, 1, R2_COPYPEN},
      {0xFFFF, false, false, false, kDrwBltSolidFill, 0, 1, R2_COPYPEN},
      {0x5A5A, false, false, true, kDrwBltBrushFill, 0, 1, R2_XORPEN},
      {0x0F0F, false, false, true, kDrwBltBrushFill, 0, 1, 4},
      {0x5555, false, false, false, kDrwBltInvert, 0, 1, R2_NOT},
      {0xCCAA, false, false, true, kDrwBltNothing, 0, 0, 0},
      {0xCCAA, true, true, true, kDrwBltSource, 0, 3, 0xCCAA},
      {0xCCAA, false, false, false, kDrwBltSource, 0, 2, 0xAA},
      {0xCCCC, true, true, false, kDrwBltSource, 0, 2, 0xCC},
      {0x6666, false, false, false, kDrwBltSource, 0, 2, 0x66},
  };
  for (const auto& k : cases) {
    const DRWBLTROP c = drw_ClassifyBltRop(k.rop, k.mask, k.maskPoint, k.brush);
    EXPECT_EQ(k.treatment, c.treatment) << std::hex << k.rop;
    EXPECT_EQ(k.flush, c.flushFirst) << std::hex << k.rop;
    // Kind 0 in the table marks rows that send no raster operation, so the kind and code are not
    // compared there.
    if (k.kind != 0) {
      EXPECT_EQ(k.kind, c.ropKind) << std::hex << k.rop;
      EXPECT_EQ(k.code, c.ropCode) << std::hex << k.rop;
    }
  }
  // The solid fills take their colour from the ROP4 and not from a brush: all ones gives white,
  // all zeros black.
  EXPECT_EQ(0xFFFFFFu, drw_ClassifyBltRop(0xFFFF, false, false, false).fillColour);
  EXPECT_EQ(0u, drw_ClassifyBltRop(0x0000, false, false, false).fillColour);
  EXPECT_EQ(kDrwFillAlternate, drw_PathFillMode(FP_ALTERNATEMODE));
  EXPECT_EQ(kDrwFillWinding, drw_PathFillMode(FP_WINDINGMODE));
  // The two modes exclude each other, so both flags together give -1 instead of one winning.
  EXPECT_EQ(-1, drw_PathFillMode(FP_ALTERNATEMODE | FP_WINDINGMODE));
}

}  // namespace
