// Text output through the recording library's command log: strings and
// fonts of the engine stand-in (glyph outlines and bitmaps from the GDI font
// layer, or glyphs the test gives a font), the glyph records read back by a
// reader written from the record layouts, and the call's order, colour,
// clip (through the real clip tracker) and failures; recorded glyphs
// replayed from the page store.
#include <dlfcn.h>

#include <cmath>
#include <functional>

#include "gfx/ddi/DDI_Entry.h"
#include "gfx/drw/DRW_Clip.h"
#include "gfx/drw/DRW_Text.h"
#include "gfx/drw/tests/DRW_TestDoubles.h"
#include "gfx/rpl/RPL_Replay.h"
#include "platform/osver/OsVersion.h"
#include "rast/qr/tests/QR_TestBlocks.h"
#include "settings/sys/SYS_Text.h"
#include "tools/jobview/JV_Decode.h"
#include "tools/jobview/JV_JobStream.h"

namespace {

uint32_t U32(const std::vector<uint8_t>& b, size_t at) { return CmdU32(b, at); }
float Real(const std::vector<uint8_t>& b, size_t at) {
  const uint32_t bits = U32(b, at);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// An outline glyph record as its layout describes it: a 16-byte head, the
// points as pairs of singles, the path codes two to a byte (the first in
// the high nibble), zeros up to the size, which is a multiple of 4.
struct OutlineGlyph {
  uint8_t kind = 0, bold = 0, reserved = 0, italic = 0;
  uint32_t size = 0;
  float pointSize = 0;
  std::vector<std::pair<float, float>> points;
  std::vector<uint8_t> codes;
  bool zeroPadded = false;
};
OutlineGlyph ReadOutline(const std::vector<uint8_t>& b) {
  OutlineGlyph g;
  g.kind = b.at(0);
  g.bold = b.at(1);
  g.reserved = b.at(2);
  g.italic = b.at(3);
  g.size = U32(b, 4);
  g.pointSize = Real(b, 8);
  const uint16_t n = CmdU16(b, 12), c = CmdU16(b, 14);
  for (size_t i = 0; i < n; ++i) g.points.emplace_back(Real(b, 16 + 8 * i), Real(b, 20 + 8 * i));
  const size_t codesAt = 16 + size_t{8} * n;
  for (size_t i = 0; i < c; ++i) {
    const uint8_t byte = b.at(codesAt + i / 2);
    g.codes.push_back(i % 2 == 0 ? byte >> 4 : byte & 0xF);
  }
  g.zeroPadded = b.size() == g.size && g.size % 4 == 0 && g.size >= codesAt + (c + 1) / 2 &&
                 g.size - (codesAt + (c + 1) / 2) < 4;
  // An odd last code leaves the low nibble of its byte clear.
  if (c % 2 == 1 && (b.at(codesAt + c / 2) & 0xF) != 0) g.zeroPadded = false;
  for (size_t i = codesAt + (c + 1) / 2; i < b.size(); ++i) g.zeroPadded = g.zeroPadded && b[i] == 0;
  return g;
}

// A bitmap glyph record: kind 2, three zeros, size, origin as singles, rows,
// width, bytes per row, 1, the rows, then 0x11 up to the size.
struct BitmapGlyph {
  uint8_t kind = 0;
  bool zeroHead = false;
  uint32_t size = 0;
  float x = 0, y = 0;
  uint16_t rows = 0, width = 0;
  uint8_t rowBytes = 0, one = 0;
  std::vector<uint8_t> bits;
  bool padded = false;
};
BitmapGlyph ReadBitmap(const std::vector<uint8_t>& b) {
  BitmapGlyph g;
  g.kind = b.at(0);
  g.zeroHead = b.at(1) == 0 && b.at(2) == 0 && b.at(3) == 0;
  g.size = U32(b, 4);
  g.x = Real(b, 8);
  g.y = Real(b, 12);
  g.rows = CmdU16(b, 16);
  g.width = CmdU16(b, 18);
  g.rowBytes = b.at(20);
  g.one = b.at(21);
  const size_t data = size_t{g.rows} * g.rowBytes;
  g.bits.assign(b.begin() + 22, b.begin() + 22 + static_cast<std::ptrdiff_t>(data));
  g.padded = b.size() == g.size && g.size % 4 == 0 && g.size - (22 + data) < 4;
  for (size_t i = 22 + data; i < b.size(); ++i) g.padded = g.padded && b[i] == 0x11;
  return g;
}

// One QR_DrawDataFont call as the recording library logged it.
struct DataFontCall {
  float x = 0, y = 0;
  int64_t tag = 0;
  std::vector<uint8_t> record;
};

// What a glyph path says in the record's terms, read from the engine's
// records: a subpath's first point moves, Bezier points in threes, others
// lines, closed subpaths close, and the glyph ends.
void EnginePath(PATHOBJ* path, std::vector<std::pair<float, float>>* points, std::vector<uint8_t>* codes) {
  PATHOBJ_vEnumStart(path);
  BOOL more;
  do {
    PATHDATA pd{};
    more = PATHOBJ_bEnum(path, &pd);
    for (ULONG i = 0; i < pd.count; ++i) {
      points->emplace_back(pd.pptfx[i].x / 16.0f, pd.pptfx[i].y / 16.0f);
      const bool first = i == 0 && (pd.flags & PD_BEGINSUBPATH) != 0;
      const bool begin = (pd.flags & PD_BEGINSUBPATH) != 0;
      if (first) codes->push_back(1);
      else if ((pd.flags & PD_BEZIERS) == 0) codes->push_back(2);
      else if ((i - (begin ? 1 : 0)) % 3 == 0) codes->push_back(4);
    }
    if ((pd.flags & PD_ENDSUBPATH) != 0 && (pd.flags & PD_CLOSEFIGURE) != 0) codes->push_back(5);
  } while (more);
  codes->push_back(6);
}

POINTFIX Fx(double x, double y) { return POINTFIX{static_cast<FIX>(x * 16), static_cast<FIX>(y * 16)}; }

class DrwText : public DrwEngineFixture {
 protected:
  void SetUp() override {
    DrwEngineFixture::SetUp();
    settings_.Set(20, 600);
    fore_ = Solid(0x102030);
  }
  // A fax job flag and the send-only setting, nothing else of a fax.
  void SetFax(uint32_t faxJob, int32_t sendOnly) {
    pdev_.fax = PDEV_FAX{};
    pdev_.fax.faxJob = faxJob;
    pdev_.fax.faxSendOnly = sendOnly;
  }
  void TearDown() override {
    for (STROBJ* s : strings_) GDI_DeleteString(s);
    for (FONTOBJ* f : fonts_) GDI_DeleteFont(f);
    OSV_SetVersion(6, 1, 7601, 1);
    sys_ResetVersionCache();
    DrwEngineFixture::TearDown();
  }
  FONTOBJ* Font(const char16_t* face, LONG em, FLONG simulations = 0) {
    FONTOBJ* f = GDI_CreateFont(face, em, 0, 0);
    EXPECT_NE(nullptr, f);
    if (f == nullptr) return nullptr;
    f->flFontType |= simulations;
    fonts_.push_back(f);
    return f;
  }
  STROBJ* String(FONTOBJ* font, const std::u16string& text, POINTL origin = {100, 200}) {
    STROBJ* s = GDI_CreateString(font, text.data(), static_cast<ULONG>(text.size()), origin);
    EXPECT_NE(nullptr, s);
    strings_.push_back(s);
    return s;
  }
  BOOL Text(STROBJ* str, FONTOBJ* font, RECTL* extra = nullptr, RECTL* opaque = nullptr,
            BRUSHOBJ* opaqueBrush = nullptr, MIX mix = R2_COPYPEN << 8 | R2_COPYPEN, CLIPOBJ* clip = nullptr) {
    POINTL origin{0, 0};
    return ddi_TextOut(so_, str, font, clip, extra, opaque, fore_, opaqueBrush, &origin, mix);
  }
  std::vector<DataFontCall> Glyphs() const {
    std::vector<DataFontCall> out;
    for (const std::string& line : qrd_.Calls("QR_DrawDataFont")) {
      const std::vector<std::string> a = DrwArgs(line);
      DataFontCall c;
      c.x = DrwReals(a.at(0)).at(0);
      c.y = DrwReals(a.at(1)).at(0);
      c.tag = std::stoll(a.at(2));
      c.record = CmdBlocks(line).at(0);
      out.push_back(c);
    }
    return out;
  }
  std::vector<std::string> Last(const char* name) const {
    const auto calls = qrd_.Calls(name);
    return calls.empty() ? std::vector<std::string>{} : DrwArgs(calls.back());
  }
  int64_t Tag(const FONTOBJ* font, char16_t c) const { return static_cast<int32_t>(font->iUniq << 16 | c); }

  BRUSHOBJ* fore_ = nullptr;
  std::vector<FONTOBJ*> fonts_;
  std::vector<STROBJ*> strings_;
};

TEST_F(DrwText, OutlineRecordOfASquareAndOneBezier) {
  FONTOBJ* font = Font(u"DejaVu Sans", 100, FO_SIM_ITALIC);
  PATHOBJ* path = EngCreatePath();
  const POINTFIX square[3] = {Fx(10, 0), Fx(10, 10), Fx(0, 10)};
  ASSERT_TRUE(PATHOBJ_bMoveTo(path, Fx(0, 0)));
  ASSERT_TRUE(PATHOBJ_bPolyLineTo(path, square, 3));
  ASSERT_TRUE(PATHOBJ_bCloseFigure(path));
  const POINTFIX curve[3] = {Fx(20.5, -2.5), Fx(22.5, -2.5), Fx(23, 0.5)};
  ASSERT_TRUE(PATHOBJ_bMoveTo(path, Fx(20, 0.5)));
  ASSERT_TRUE(PATHOBJ_bPolyBezierTo(path, curve, 3));
  ASSERT_TRUE(PATHOBJ_bCloseFigure(path));
  ASSERT_TRUE(GDI_SetFontGlyph(font, u'A', path, nullptr));

  ASSERT_TRUE(Text(String(font, u"A"), font));
  const auto glyphs = Glyphs();
  ASSERT_EQ(1u, glyphs.size());
  EXPECT_EQ(100.0f, glyphs[0].x);
  EXPECT_EQ(200.0f, glyphs[0].y);
  EXPECT_EQ(Tag(font, u'A'), glyphs[0].tag) << "the font's identity over the character";
  const OutlineGlyph g = ReadOutline(glyphs[0].record);
  EXPECT_EQ(1, g.kind);
  EXPECT_EQ(0, g.bold);
  EXPECT_EQ(0, g.reserved);
  EXPECT_EQ(1, g.italic);
  // 16 + 8 points x 8 + 9 codes in 5 bytes = 85, to 88.
  EXPECT_EQ(88u, g.size);
  EXPECT_TRUE(g.zeroPadded);
  EXPECT_FLOAT_EQ(12.0f, g.pointSize) << "an em of 100 pixels at 600 dots per inch";
  EXPECT_EQ((std::vector<std::pair<float, float>>{
                {0, 0}, {10, 0}, {10, 10}, {0, 10}, {20, 0.5f}, {20.5f, -2.5f}, {22.5f, -2.5f}, {23, 0.5f}}),
            g.points);
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 2, 2, 5, 1, 4, 5, 6}), g.codes);
}

// Fixed increments step from the run's first glyph along the string's
// direction; the glyphs' own places are ignored then.
TEST_F(DrwText, FixedIncrementsStepFromTheFirstGlyph) {
  FONTOBJ* font = Font(u"DejaVu Sans", 30);
  const struct {
    const char* what;
    FLONG accel;
    ULONG increment;
    std::vector<float> xs, ys;
  } cases[] = {
      {"horizontal", SO_HORIZONTAL, 600, {1000, 1600, 2200}, {2000, 2000, 2000}},
      {"horizontal reversed", SO_HORIZONTAL | SO_REVERSED, 600, {1000, 400, -200}, {2000, 2000, 2000}},
      {"vertical", SO_VERTICAL, 600, {1000, 1000, 1000}, {2000, 2600, 3200}},
      {"vertical reversed", SO_VERTICAL | SO_REVERSED, 600, {1000, 1000, 1000}, {2000, 1400, 800}},
      {"no increment", SO_HORIZONTAL, 0, {1000, 7, 9}, {2000, 8, 10}},
  };
  for (const auto& k : cases) {
    STROBJ* s = String(font, u"abc");
    s->flAccel = k.accel;
    s->ulCharInc = k.increment;
    s->pgp[0].ptl = POINTL{1000, 2000};
    s->pgp[1].ptl = POINTL{7, 8};
    s->pgp[2].ptl = POINTL{9, 10};
    qrd_.reset();
    ASSERT_TRUE(Text(s, font)) << k.what;
    std::vector<float> xs, ys;
    for (const DataFontCall& c : Glyphs()) {
      xs.push_back(c.x);
      ys.push_back(c.y);
    }
    EXPECT_EQ(k.xs, xs) << k.what;
    EXPECT_EQ(k.ys, ys) << k.what;
  }
}

// Without a glyph array the engine hands out the runs (16 glyphs at a time
// here): each run steps from its own first glyph, and the characters of the
// tags move on by each run's glyphs.
TEST_F(DrwText, EnumeratedRunsKeepTheirCharacters) {
  FONTOBJ* font = Font(u"DejaVu Sans", 30);
  const std::u16string text = u"abcdefghijklmnopqrst";
  STROBJ* s = String(font, text);
  GLYPHPOS* places = s->pgp;
  for (ULONG i = 0; i < s->cGlyphs; ++i) places[i].ptl = POINTL{static_cast<LONG>(100 + 1000 * i), 300};
  s->pgp = nullptr;
  s->ulCharInc = 50;
  s->flAccel = SO_HORIZONTAL;
  ASSERT_TRUE(Text(s, font));
  const auto glyphs = Glyphs();
  ASSERT_EQ(text.size(), glyphs.size());
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const size_t first = i < 16 ? 0 : 16;
    EXPECT_EQ(static_cast<float>(100 + 1000 * first + 50 * (i - first)), glyphs[i].x) << i;
    EXPECT_EQ(Tag(font, text[i]), glyphs[i].tag) << i;
  }
  // A string without characters tags its glyphs with the font alone.
  STROBJ* bare = String(font, u"ab");
  bare->pwszOrg = nullptr;
  qrd_.reset();
  ASSERT_TRUE(Text(bare, font));
  for (const DataFontCall& c : Glyphs()) EXPECT_EQ(Tag(font, 0), c.tag);
}

// The font layer's own glyphs reach the raster library: every outline
// record holds the engine's path of its glyph, and on the bitmap route
// every bitmap record the engine's bits; a letter the call draws again
// (the record kept from its first place) too.
TEST_F(DrwText, TheEnginesGlyphsReachTheRasterLibrary) {
  const std::u16string text = u"Hog8&goH";
  FONTOBJ* font = Font(u"DejaVu Serif", 60);
  ASSERT_TRUE(Text(String(font, text, {50, 400}), font));
  auto glyphs = Glyphs();
  ASSERT_EQ(text.size(), glyphs.size());
  for (size_t i = 0; i < text.size(); ++i) {
    HGLYPH h = text[i];
    void* path = nullptr;
    ASSERT_EQ(1u, FONTOBJ_cGetGlyphs(font, FO_PATHOBJ, 1, &h, &path));
    std::vector<std::pair<float, float>> points;
    std::vector<uint8_t> codes;
    EnginePath(static_cast<PATHOBJ*>(path), &points, &codes);
    const OutlineGlyph g = ReadOutline(glyphs[i].record);
    EXPECT_EQ(1, g.kind);
    EXPECT_TRUE(g.zeroPadded) << i;
    EXPECT_EQ(points, g.points) << i;
    EXPECT_EQ(codes, g.codes) << i;
    EXPECT_GT(points.size(), 4u) << "curved glyphs";
    EXPECT_EQ(Tag(font, text[i]), glyphs[i].tag);
  }

  FONTOBJ* kai = Font(u"\u6977\u4f53_GB2312", 60, FO_SIM_BOLD);
  STROBJ* s = String(kai, text, {50, 400});
  qrd_.reset();
  ASSERT_TRUE(Text(s, kai));
  glyphs = Glyphs();
  ASSERT_EQ(text.size(), glyphs.size());
  for (size_t i = 0; i < text.size(); ++i) {
    HGLYPH h = text[i];
    void* got = nullptr;
    ASSERT_EQ(1u, FONTOBJ_cGetGlyphs(kai, FO_GLYPHBITS, 1, &h, &got));
    const auto* bits = static_cast<const GLYPHBITS*>(got);
    const BitmapGlyph g = ReadBitmap(glyphs[i].record);
    EXPECT_EQ(2, g.kind);
    EXPECT_TRUE(g.zeroHead);
    EXPECT_EQ(1, g.one);
    EXPECT_TRUE(g.padded) << i;
    EXPECT_EQ(static_cast<float>(bits->ptlOrigin.x), g.x);
    EXPECT_EQ(static_cast<float>(bits->ptlOrigin.y), g.y);
    EXPECT_EQ(bits->sizlBitmap.cx, g.width);
    EXPECT_EQ(bits->sizlBitmap.cy, g.rows);
    EXPECT_EQ((bits->sizlBitmap.cx + 7) / 8, g.rowBytes);
    EXPECT_EQ(std::vector<uint8_t>(bits->aj, bits->aj + g.bits.size()), g.bits) << i;
    EXPECT_EQ(0, glyphs[i].tag) << "bitmaps go untagged";
    EXPECT_EQ(static_cast<float>(s->pgp[i].ptl.x), glyphs[i].x);
  }
}

// A document keeps the records it has built for its later text calls: each
// glyph of each call is still its own font's record, whether the font
// differs in size, in its simulations or in nothing but its realisation.
TEST_F(DrwText, LaterCallsDrawEachFontsOwnRecords) {
  struct Face {
    FONTOBJ* font;
    float points;
    int italic;
  };
  const Face faces[] = {{Font(u"DejaVu Serif", 100), 12.0f, 0},
                        {Font(u"DejaVu Serif", 60), 7.2f, 0},
                        {Font(u"DejaVu Serif", 100, FO_SIM_ITALIC), 12.0f, 1},
                        {Font(u"DejaVu Sans", 100), 12.0f, 0}};
  const std::u16string text = u"gAg";
  for (int round = 0; round < 3; ++round) {
    for (const Face& f : faces) {
      qrd_.reset();
      ASSERT_TRUE(Text(String(f.font, text), f.font));
      const auto glyphs = Glyphs();
      ASSERT_EQ(text.size(), glyphs.size());
      for (size_t i = 0; i < text.size(); ++i) {
        HGLYPH h = text[i];
        void* path = nullptr;
        ASSERT_EQ(1u, FONTOBJ_cGetGlyphs(f.font, FO_PATHOBJ, 1, &h, &path));
        std::vector<std::pair<float, float>> points;
        std::vector<uint8_t> codes;
        EnginePath(static_cast<PATHOBJ*>(path), &points, &codes);
        const OutlineGlyph g = ReadOutline(glyphs[i].record);
        EXPECT_EQ(points, g.points) << round << " " << i;
        EXPECT_EQ(codes, g.codes) << round << " " << i;
        EXPECT_FLOAT_EQ(f.points, g.pointSize) << round << " " << i;
        EXPECT_EQ(f.italic, g.italic) << round << " " << i;
        EXPECT_EQ(Tag(f.font, text[i]), glyphs[i].tag);
      }
    }
  }
}

// Bitmaps only for the simulated bold of the two faces (a vertical face's
// '@' aside), and only from Windows Vista on.
TEST_F(DrwText, BitmapRouteForTwoSimulatedBoldFaces) {
  const struct {
    const char16_t* face;
    FLONG simulations;
    DWORD major;
    uint8_t kind;
  } cases[] = {
      {u"\u6977\u4f53_GB2312", FO_SIM_BOLD, 6, 2},
      {u"@\u4eff\u5b8b_GB2312", FO_SIM_BOLD | FO_SIM_ITALIC, 6, 2},
      {u"\u6977\u4f53_GB2312", 0, 6, 1},
      {u"\u6977\u4f53_GB2312", FO_SIM_BOLD, 5, 1},
      {u"\u6977\u4f53", FO_SIM_BOLD, 6, 1},
      {u"DejaVu Sans", FO_SIM_BOLD, 6, 1},
  };
  for (const auto& k : cases) {
    OSV_SetVersion(k.major, 1, 2600, 0);
    sys_ResetVersionCache();
    FONTOBJ* font = Font(k.face, 40, k.simulations);
    qrd_.reset();
    ASSERT_TRUE(Text(String(font, u"W"), font));
    const auto glyphs = Glyphs();
    ASSERT_EQ(1u, glyphs.size());
    EXPECT_EQ(k.kind, glyphs[0].record.at(0)) << static_cast<int>(k.face[1]) << " " << k.simulations;
  }
}

TEST_F(DrwText, EmboldeningValues) {
  const struct {
    int32_t resolution;
    float points;
    int32_t osClass, b;
    uint8_t value;
  } cases[] = {
      {600, 10, 1, 0, 10},       // 1000 / 485 + 0.5 = 2.56
      {600, 10, 2, 0, 10},
      {600, 10, 1, 1, 11},       // 1000 / 360 + 0.5 = 3.28
      {600, 10, 3, 0, 0},        // later systems only when asked
      {600, 10, 3, 7, 10},       // 1000 / 640 + 0.5 = 2.06
      {600, 1, 1, 0, 0},         // 100 / 485 + 0.5 below 1: no emboldening
      {600, 30, 1, 0, 14},       // 100 x 0.0016666667 + 2900 / 485 = 6.15
      {1200, 100000, 1, 0, 255}, // capped at 247, plus 8
      {600, 10, 0, 0, 0},        // no class to divide by
  };
  for (const auto& k : cases)
    EXPECT_EQ(k.value, drw_BoldValue(k.resolution, k.points, k.osClass, k.b))
        << k.resolution << " dpi " << k.points << " pt class " << k.osClass << " b " << k.b;

  // Through a simulated-bold font of 10 points at 600 dots per inch, on the
  // oldest class; the resource module shipped has no string 18.
  ds()->osClass = kDrwOsNt4;
  FONTOBJ* font = Font(u"DejaVu Sans", 83, FO_SIM_BOLD);
  ASSERT_TRUE(Text(String(font, u"x"), font));
  ASSERT_EQ(1u, Glyphs().size());
  const OutlineGlyph g = ReadOutline(Glyphs()[0].record);
  EXPECT_NEAR(10.0f, g.pointSize, 0.05f);
  EXPECT_EQ(10, g.bold);
}

// The opaque rectangle before the glyphs, the extra rectangles after them
// up to the one of four zeros, each normalised and filled.
TEST_F(DrwText, OpaqueGlyphsAndExtraRectanglesInOrder) {
  FONTOBJ* font = Font(u"DejaVu Sans", 30);
  BRUSHOBJ* opaque = GDI_CreateSolidBrush(0x0000FF);
  RECTL box{40, 50, 10, 20};
  RECTL extra[] = {{1, 2, 3, 4}, {9, 8, 7, 6}, {0, 0, 0, 0}, {5, 5, 6, 6}};
  ASSERT_TRUE(Text(String(font, u"ok"), font, extra, &box, opaque, R2_NOP << 8 | R2_XORPEN));
  GDI_DeleteBrush(opaque);
  std::vector<std::string> drawing;
  std::vector<std::string> rects;
  for (const std::string& line : qrd_.Log()) {
    const std::string name = line.substr(0, line.find(' '));
    if (name == "QR_DrawRectangle" || name == "QR_DrawDataFont" || name == "QR_SetSolidColor") drawing.push_back(name);
    if (name == "QR_DrawRectangle") {
      const auto a = DrwArgs(line);
      std::string r;
      for (int i = 0; i < 4; ++i) r += std::to_string(static_cast<int>(DrwReals(a[i]).at(0))) + " ";
      rects.push_back(r);
    }
  }
  EXPECT_EQ((std::vector<std::string>{"QR_SetSolidColor", "QR_DrawRectangle", "QR_SetSolidColor", "QR_DrawDataFont",
                                      "QR_DrawDataFont", "QR_DrawRectangle", "QR_DrawRectangle"}),
            drawing)
      << "the extra rectangles' colour is the text's, already sent";
  EXPECT_EQ((std::vector<std::string>{"10 20 40 50 ", "1 2 3 4 ", "7 6 9 8 "}), rects);
  EXPECT_EQ("1", Last("QR_SetFillMode").at(0));
  EXPECT_EQ("2", Last("QR_SetDrawMode").at(0));
  // The opaque rectangle fills with its brush under the mix's ROP4; the
  // glyphs take the mix's foreground code.
  const auto ropModes = qrd_.Calls("QR_SetRopMode");
  ASSERT_FALSE(ropModes.empty());
  EXPECT_EQ((std::vector<std::string>{"1", std::to_string(R2_XORPEN)}), DrwArgs(ropModes.back()));
}

// The text colour: the foreground brush's solid colour converted (or black
// for a pattern brush); in the page mode unconverted, or the screen
// pattern in the colour with red and blue exchanged.
TEST_F(DrwText, TextColour) {
  FONTOBJ* font = Font(u"DejaVu Sans", 30);
  const std::string raw = DrwHex({0x30, 0x20, 0x10});
  const struct {
    const char* what;
    int pageMode, screen, convert;
    bool pattern;
    std::vector<std::string> solid;  // the last SetSolidColor, empty for none
    bool mask;
  } cases[] = {
      {"converted colour", 0, 0, 1, false, {"2", "4", DrwHex({0xCF, 0xDF, 0xEF})}, false},
      {"converted grey", 0, 0, 2, false, {"2", "3", DrwHex({0x20})}, false},
      {"pattern brush: black", 0, 0, 1, true, {"2", "4", DrwHex({0xFF, 0xFF, 0xFF})}, false},
      {"page mode", 1, 0, 1, false, {"2", "4", raw}, false},
      {"page mode screen", 1, 5, 1, false, {}, true},
  };
  for (const auto& k : cases) {
    drwDoubles().inPageMode = k.pageMode;
    drwDoubles().screen = k.screen;
    drwDoubles().convertResult = k.convert;
    drwDoubles().convertCalls = 0;
    drw_ResetDrawState(ds());
    BRUSHOBJ* pattern = nullptr;
    if (k.pattern) {
      SURFOBJ* bits = EngLockSurface(EngCreateBitmap(SIZEL{8, 8}, 0, BMF_24BPP, 0, nullptr));
      pattern = GDI_CreatePatternBrush(bits, nullptr, so_);
      EngDeleteSurface(bits->hsurf);
      std::swap(pattern, fore_);
    }
    qrd_.reset();
    EXPECT_TRUE(Text(String(font, u"c"), font)) << k.what;
    if (k.pattern) {
      std::swap(pattern, fore_);
      GDI_DeleteBrush(pattern);
    }
    EXPECT_EQ(k.solid, Last("QR_SetSolidColor")) << k.what;
    EXPECT_EQ(k.pageMode == 0 ? 1 : 0, drwDoubles().convertCalls) << k.what;
    const auto mask = Last("QR_SetMaskPattern");
    EXPECT_EQ(k.mask, !mask.empty()) << k.what;
    if (k.mask) {
      EXPECT_EQ("2", mask.at(1)) << "the fill target";
      EXPECT_EQ("[102030]", mask.at(5));
    }
  }
  drwDoubles().convertResult = 0;
  drwDoubles().inPageMode = 0;
  drw_ResetDrawState(ds());
  qrd_.reset();
  EXPECT_FALSE(Text(String(font, u"c"), font)) << "a colour that cannot be converted";
  EXPECT_TRUE(qrd_.Calls("QR_DrawDataFont").empty());
}

// The order of a text call: the pending images, suppression, the page, the
// clip; any of them failing stops the call before anything is drawn, and a
// fax that is only sent prints no text at all.
TEST_F(DrwText, WhatComesBeforeTheGlyphs) {
  FONTOBJ* font = Font(u"DejaVu Sans", 30);
  const struct {
    const char* what;
    std::function<void()> set;
    BOOL result;
    bool drawn;
    size_t flushes;
    int pageOpenings;
  } cases[] = {
      {"everything in order", [] {}, TRUE_, true, 1, 1},
      {"the band flush fails", [] { drwDoubles().flushResult = -1; }, FALSE_, false, 1, 0},
      {"drawing suppressed", [] { drwDoubles().suppressed = 1; }, TRUE_, false, 1, 0},
      {"the page cannot open", [] { drwDoubles().ensureResult = -1; }, FALSE_, false, 1, 1},
      {"the clip fails", [&] { qrd_.fail("QR_InitClip", 1, -1); }, FALSE_, false, 1, 1},
      {"a fax only sent", [&] { SetFax(1, 1); }, TRUE_, false, 0, 0},
      {"a fax printed", [&] { SetFax(1, 0); }, TRUE_, true, 1, 1},
      {"send-only outside the fax class", [&] { SetFax(0, 1); }, TRUE_, true, 1, 1},
      {"the document failed", [&] { pdev_.stateFlags |= kPdevDocumentError; }, FALSE_, false, 0, 0},
      {"a resolution of 0", [&] { settings_.Set(20, 0); }, FALSE_, false, 1, 1},
  };
  for (const auto& k : cases) {
    drwDoubles() = DrwDoubles{};
    pdev_.fax = PDEV_FAX{};
    pdev_.stateFlags = 0;
    settings_.Set(20, 600);
    NewPage();
    k.set();
    EXPECT_EQ(k.result, Text(String(font, u"ab"), font)) << k.what;
    EXPECT_EQ(k.drawn ? 2u : 0u, qrd_.Calls("QR_DrawDataFont").size()) << k.what;
    if (!k.drawn && k.result == TRUE_) {
      EXPECT_EQ(0, qrd_.count()) << k.what << ": nothing at all";
    }
    EXPECT_EQ(std::vector<int>(k.flushes, 1), drwDoubles().flushFlags) << k.what;
    EXPECT_EQ(k.pageOpenings, drwDoubles().ensureCalls) << k.what;
  }
  pdev_.fax = PDEV_FAX{};
  pdev_.stateFlags = 0;
  settings_.Set(20, 600);

  // Missing arguments.
  STROBJ* s = String(font, u"a");
  POINTL origin{0, 0};
  const MIX mix = R2_COPYPEN << 8 | R2_COPYPEN;
  EXPECT_FALSE(ddi_TextOut(nullptr, s, font, nullptr, nullptr, nullptr, fore_, nullptr, &origin, mix));
  EXPECT_FALSE(ddi_TextOut(so_, nullptr, font, nullptr, nullptr, nullptr, fore_, nullptr, &origin, mix));
  EXPECT_FALSE(ddi_TextOut(so_, s, nullptr, nullptr, nullptr, nullptr, fore_, nullptr, &origin, mix));
  EXPECT_FALSE(ddi_TextOut(so_, s, font, nullptr, nullptr, nullptr, nullptr, nullptr, &origin, mix));
  GFXPDEV unsigned_{};
  SURFOBJ other = *so_;
  other.dhpdev = &unsigned_;
  EXPECT_FALSE(ddi_TextOut(&other, s, font, nullptr, nullptr, nullptr, fore_, nullptr, &origin, mix));
}

// The call's clip goes to the clip tracker without bounds, so a rectangle
// clip that holds the text is still sent; the page mode sends no clip,
// which ends the clip in force, and its unclipped form leaves that clip
// alone.
TEST_F(DrwText, ClipOfTheCall) {
  FONTOBJ* font = Font(u"DejaVu Sans", 30);
  CLIPOBJ* inForce = Clip({{0, 0, 50, 50}});
  CLIPOBJ* call = Clip({{0, 0, 4000, 4000}});
  const struct {
    int pageMode, unclipped;
    std::vector<std::string> sent;
  } cases[] = {{0, 0, {"QR_InitClip", "QR_SetRectangleClip"}}, {1, 0, {"QR_InitClip"}}, {1, 1, {}}, {0, 1, {}}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.pageMode << k.unclipped);
    NewPage();
    ASSERT_EQ(1, drw_EmitClipOnly(&pdev_, inForce, nullptr));
    qrd_.reset();
    drwDoubles().inPageMode = k.pageMode;
    drwDoubles().unclipped = k.unclipped;
    EXPECT_TRUE(Text(String(font, u"a"), font, nullptr, nullptr, nullptr, R2_COPYPEN << 8 | R2_COPYPEN, call));
    std::vector<std::string> clips;
    for (const std::string& name : Names())
      if (name.find("Clip") != std::string::npos) clips.push_back(name);
    EXPECT_EQ(k.sent, clips);
    const auto rect = qrd_.Calls("QR_SetRectangleClip");
    if (!rect.empty()) {
      const auto corners = CmdBlocks(rect[0]);
      ASSERT_EQ(2u, corners.size());
      EXPECT_EQ((std::vector<uint32_t>{0, 0, 4000, 4000}),
                (std::vector<uint32_t>{U32(corners[0], 0), U32(corners[0], 4), U32(corners[1], 0),
                                       U32(corners[1], 4)}));
    }
    EXPECT_EQ(1u, qrd_.Calls("QR_DrawDataFont").size());
  }
}

// Glyphs that no record can carry, or that the raster library refuses,
// fail the call; what was drawn before them stays.
TEST_F(DrwText, GlyphsARecordCannotCarryFailTheCall) {
  auto lines = [](PATHOBJ* path, ULONG points) {
    PATHOBJ_bMoveTo(path, Fx(0, 0));
    std::vector<POINTFIX> rest(points - 1);
    for (ULONG i = 0; i < rest.size(); ++i) rest[i] = Fx(i % 100, i / 100);
    PATHOBJ_bPolyLineTo(path, rest.data(), static_cast<ULONG>(rest.size()));
  };
  std::vector<uint8_t> wideBits(offsetof(GLYPHBITS, aj) + 256, 0xAA);
  auto bitmap = [&](LONG width) {
    auto* gb = reinterpret_cast<GLYPHBITS*>(wideBits.data());
    gb->ptlOrigin = POINTL{0, -1};
    gb->sizlBitmap = SIZEL{width, 1};
    return gb;
  };
  const struct {
    const char* what;
    std::function<void(FONTOBJ*)> glyph;
    bool kai;
    BOOL result;
  } cases[] = {
      {"four Bezier points after the start",
       [](FONTOBJ* f) {
         const POINTFIX p[5] = {Fx(0, 0), Fx(1, 1), Fx(2, 1), Fx(3, 0), Fx(4, 0)};
         const PATHDATA r{PD_BEGINSUBPATH | PD_BEZIERS | PD_ENDSUBPATH | PD_CLOSEFIGURE, 5,
                          const_cast<POINTFIX*>(p)};
         GDI_SetFontGlyph(f, u'b', GDI_CreatePathFromRecords(&r, 1, 0), nullptr);
       },
       false, FALSE_},
      {"65534 points: 65535 codes",
       [&](FONTOBJ* f) {
         PATHOBJ* p = EngCreatePath();
         lines(p, 65534);
         GDI_SetFontGlyph(f, u'b', p, nullptr);
       },
       false, TRUE_},
      {"65535 points: 65536 codes",
       [&](FONTOBJ* f) {
         PATHOBJ* p = EngCreatePath();
         lines(p, 65535);
         GDI_SetFontGlyph(f, u'b', p, nullptr);
       },
       false, FALSE_},
      {"65536 Bezier points",
       [](FONTOBJ* f) {
         PATHOBJ* p = EngCreatePath();
         PATHOBJ_bMoveTo(p, Fx(0, 0));
         std::vector<POINTFIX> curves(3 * 21845, Fx(1, 1));
         PATHOBJ_bPolyBezierTo(p, curves.data(), static_cast<ULONG>(curves.size()));
         GDI_SetFontGlyph(f, u'b', p, nullptr);
       },
       false, FALSE_},
      {"a bitmap 2040 pixels wide", [&](FONTOBJ* f) { GDI_SetFontGlyph(f, u'b', nullptr, bitmap(2040)); }, true,
       TRUE_},
      {"a bitmap 2041 pixels wide", [&](FONTOBJ* f) { GDI_SetFontGlyph(f, u'b', nullptr, bitmap(2041)); }, true,
       FALSE_},
  };
  for (const auto& k : cases) {
    FONTOBJ* font = k.kai ? Font(u"\u6977\u4f53_GB2312", 30, FO_SIM_BOLD) : Font(u"DejaVu Sans", 30);
    k.glyph(font);
    qrd_.reset();
    EXPECT_EQ(k.result, Text(String(font, u"abc"), font)) << k.what;
    const auto glyphs = Glyphs();
    ASSERT_EQ(k.result ? 3u : 1u, glyphs.size()) << k.what << ": the glyph before stays";
    if (k.result && k.kai) {
      const BitmapGlyph g = ReadBitmap(glyphs[1].record);
      EXPECT_EQ(2040, g.width);
      EXPECT_EQ(255, g.rowBytes);
      EXPECT_TRUE(g.padded);
    }
  }

  FONTOBJ* font = Font(u"DejaVu Sans", 30);
  qrd_.reset();
  qrd_.fail("QR_DrawDataFont", 2, -1);
  EXPECT_FALSE(Text(String(font, u"abc"), font));
  EXPECT_EQ(2u, qrd_.Calls("QR_DrawDataFont").size()) << "the first drawn, the second refused, no third";
}

// The replay holds every glyph record to its counts: the records the text
// output builds, on both routes and at the largest a record carries, replay
// from the page store into the very glyph calls of the direct run.
TEST_F(DrwText, RecordedGlyphsReplayIntoTheDirectCalls) {
  FONTOBJ* serif = Font(u"DejaVu Serif", 60);
  FONTOBJ* kai = Font(u"\u6977\u4f53_GB2312", 60, FO_SIM_BOLD);
  FONTOBJ* large = Font(u"DejaVu Sans", 30);
  PATHOBJ* longest = EngCreatePath();
  PATHOBJ_bMoveTo(longest, Fx(0, 0));
  std::vector<POINTFIX> rest(65533);
  for (ULONG i = 0; i < rest.size(); ++i) rest[i] = Fx(i % 100, i / 100);
  PATHOBJ_bPolyLineTo(longest, rest.data(), static_cast<ULONG>(rest.size()));
  ASSERT_TRUE(GDI_SetFontGlyph(large, u'b', longest, nullptr));
  FONTOBJ* wide = Font(u"\u6977\u4f53_GB2312", 30, FO_SIM_BOLD);
  std::vector<uint8_t> wideBits(offsetof(GLYPHBITS, aj) + 2 * 255, 0x5A);
  auto* gb = reinterpret_cast<GLYPHBITS*>(wideBits.data());
  gb->ptlOrigin = POINTL{-3, -2};
  gb->sizlBitmap = SIZEL{2040, 2};
  ASSERT_TRUE(GDI_SetFontGlyph(wide, u'b', nullptr, gb));
  const auto draw = [&] {
    return Text(String(serif, u"Hog8&"), serif) && Text(String(kai, u"Hog8&"), kai) &&
           Text(String(large, u"b"), large) && Text(String(wide, u"b"), wide);
  };

  ASSERT_EQ(0, pst_BeginStore(ctx(), 1, 116, 1));
  ASSERT_TRUE(draw());
  const std::vector<std::string> direct = qrd_.Calls("QR_DrawDataFont");
  ASSERT_EQ(12u, direct.size());
  NewPage();
  ASSERT_EQ(0, pst_BeginPage(ctx(), 1));
  ASSERT_TRUE(draw());
  EXPECT_TRUE(qrd_.Calls("QR_DrawDataFont").empty()) << "recorded only";
  ASSERT_EQ(0, pst_EndPage(ctx()));
  ASSERT_EQ(0, pst_OpenStoredPage(ctx(), 1));
  uint8_t buffer[kRplReadSize];
  EXPECT_EQ(0, rpl_PlayStore(ctx(), kRplReadSize, buffer));
  EXPECT_TRUE(qrd_.Calls("QR_DrawDataFont") == direct) << "every glyph, whole";
  EXPECT_EQ(0, pst_EndStore(ctx()));
}

TEST_F(DrwText, GlyphModeIsBitsForEveryFont) {
  auto mode = reinterpret_cast<ULONG (*)(DHPDEV, FONTOBJ*)>(GDI_DriverFunction(device_, INDEX_DrvGetGlyphMode));
  ASSERT_NE(nullptr, mode);
  EXPECT_EQ(FO_GLYPHBITS, mode(&pdev_, Font(u"DejaVu Sans", 30)));
  EXPECT_EQ(FO_GLYPHBITS, mode(&pdev_, Font(u"\u6977\u4f53_GB2312", 30, FO_SIM_BOLD)));
  EXPECT_EQ(FO_GLYPHBITS, mode(&pdev_, nullptr));
}

// A line of text printed by the raster library itself, read back from the
// job stream with the job viewer's reader and plane decoder: the K plane
// is the font layer's own rendering of the glyphs (their bitmaps at the
// glyphs' places) up to pixels at the glyphs' edges, where the library's
// scan conversion of the outlines may decide otherwise; nothing else of
// the page has ink.
TEST_F(DrwText, ATextLineOnThePageIsTheFontLayersOwnRendering) {
  // Kept for the process, as a driver keeps it loaded.
  static void* const keepLoaded = dlopen(VORRAST_PATH, RTLD_NOW);
  ASSERT_NE(nullptr, keepLoaded);
  CMDCTX* c = ctx();
  ASSERT_EQ(0, rlb_Unload(c)) << "the recording library of the fixture";
  qrtest::TempDir scratch;
  const std::string jobPath = scratch.path() + "/job.prn";
  const qrtest::Blocks b(scratch.path(), jobPath, ENGRES_PATH);
  c->rlb = static_cast<RLBCONTEXT*>(CD_MALLOC(c, &c->liveBlocks, sizeof(RLBCONTEXT)));
  ASSERT_NE(nullptr, c->rlb);
  c->rlb->color = static_cast<QR_ColorParams*>(CD_MALLOC(c, &c->liveBlocks, sizeof(QR_ColorParams)));
  std::memcpy(c->rlb->color, &b.colour, sizeof b.colour);
  const std::string lib = VORRAST_PATH;
  ASSERT_EQ(0, rlb_LoadPath(c, std::u16string(lib.begin(), lib.end()).c_str()));
  c->rlb->library = rlb_Initialize(c->rlb->table, &b.params, &b.channel, &b.sink, &b.colour, &b.debug, &b.resources);
  ASSERT_NE(nullptr, c->rlb->library);
  qrtest::Page page(800, 240);
  ASSERT_EQ(0, cmd_StartJob(c, 0, 0, 0));
  ASSERT_EQ(0, cmd_StartPage(c, &page.output, nullptr, &page.record));

  // White, which the tests' colour matching turns into black.
  BRUSHOBJ* white = GDI_CreateSolidBrush(0xFFFFFF);
  FONTOBJ* font = Font(u"DejaVu Sans", 48);
  STROBJ* s = String(font, u"Text: 57 glyphs, @&%!", {30, 120});
  POINTL origin{0, 0};
  EXPECT_TRUE(GDI_TextOut(so_, s, font, nullptr, white, &origin, R2_COPYPEN << 8 | R2_COPYPEN));
  GDI_DeleteBrush(white);
  EXPECT_EQ(0, cmd_ShowPage(c));
  EXPECT_EQ(0, cmd_EndPage(c, &page.output));
  EXPECT_EQ(0, cmd_EndJob(c));
  EXPECT_EQ(0, rlb_Unload(c));

  const jobview::Job job = jobview::ParseJobStream(qrtest::ReadFile(jobPath));
  ASSERT_TRUE(job.ok) << job.error;
  ASSERT_EQ(1u, job.pages.size());
  jobview::Planes planes;
  std::string error;
  ASSERT_TRUE(jobview::DecodePlanes(job.pages[0], &planes, &error)) << error;
  ASSERT_EQ(800, planes.width);

  std::vector<uint8_t> want(static_cast<size_t>(planes.width) * planes.height, 0);
  auto wanted = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < planes.width && y < planes.height && want[size_t(y) * planes.width + x] != 0;
  };
  for (ULONG i = 0; i < s->cGlyphs; ++i) {
    HGLYPH h = s->pgp[i].hg;
    void* got = nullptr;
    ASSERT_EQ(1u, FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &h, &got));
    const auto* g = static_cast<const GLYPHBITS*>(got);
    const LONG rowBytes = (g->sizlBitmap.cx + 7) / 8;
    for (LONG r = 0; r < g->sizlBitmap.cy; ++r)
      for (LONG col = 0; col < g->sizlBitmap.cx; ++col) {
        if ((g->aj[r * rowBytes + col / 8] & (0x80 >> (col % 8))) == 0) continue;
        const LONG x = s->pgp[i].ptl.x + g->ptlOrigin.x + col, y = s->pgp[i].ptl.y + g->ptlOrigin.y + r;
        ASSERT_TRUE(x > 0 && y >= 0 && x < planes.width && y < planes.height);
        want[size_t(y) * planes.width + x] = 1;
      }
  }
  // A pixel within two of an edge of the expected ink: the library's scan
  // conversion takes crossings of the rows' centre lines as inclusive
  // spans and places its raster by truncated offsets, so its glyphs may
  // come out a pixel fuller and a pixel lower than the font layer's own.
  auto nearEdge = [&](int x, int y) {
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        if (wanted(x + dx, y + dy) != wanted(x, y)) return true;
    return false;
  };
  size_t ink = 0, edges = 0, away = 0, other = 0;
  // Column 0 carries the plane encoder's fixed first pixel.
  for (int y = 0; y < planes.height; ++y)
    for (int x = 1; x < planes.width; ++x) {
      const bool w = wanted(x, y), got = planes.At(x, y, 0) != 0;
      ink += w;
      for (int p = 1; p < 4; ++p) other += planes.At(x, y, p) != 0;
      if (w != got) ++(nearEdge(x, y) ? edges : away);
    }
  EXPECT_GT(ink, 3000u);
  EXPECT_EQ(0u, away) << "pixels away from the glyphs' edges differ";
  EXPECT_LT(edges, ink / 2) << edges << " of " << ink;
  EXPECT_EQ(0u, other) << "black text has only black ink";
}

}  // namespace
