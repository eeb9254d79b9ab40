// The font processor against a page manager behind the recording stand-in:
// the pixels it receives are compared with FreeType's own rendering of the
// characters at the pen positions the alignment and advance rules give.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Library/Decomposer/Font/FONT_Core.h"
#include "Library/Decomposer/Font/FONT_GlyphCache.h"
#include "Library/Decomposer/PageManager/tests/PM_TestGenerator.h"
#include "platform/osver/OsVersion.h"

namespace {

IMG_LogFontRecord Font(const char* face, int32_t height, int32_t tenths = 0) {
  IMG_LogFontRecord r{};
  r.lfHeight = height;
  r.lfEscapement = r.lfOrientation = tenths;
  r.lfWeight = 400;
  r.lfFaceNameSize = uint8_t(std::strlen(face));
  std::memcpy(r.lfFaceName, face, r.lfFaceNameSize);
  return r;
}

const double kIdentity[6] = {1, 0, 0, 1, 0, 0};

// A processor on a page of the fixture, made under a system version.
struct Text {
  pmtest::PageFixture page;
  FONT_Processor* fp = nullptr;
  Text(DWORD major, DWORD minor, int w = 400, int h = 300) : page(w, h) {
    OSV_SetVersion(major, minor, 2600, 0);
    fp = FONT_Create(page.services.sys, page.pm, 300, 300, 0, 0);
    OSV_SetVersion(6, 1, 7601, 1);
    const FONT_PageRecord rec{{0, h, w, 0, 0}};
    EXPECT_EQ(FONT_StartPage(fp, &rec), 0);
    const FONT_TextPaint paint{1, 0, nullptr, 0};
    EXPECT_EQ(FONT_StartText(fp, &paint), 0);
  }
  ~Text() {
    FONT_EndText(fp);
    FONT_EndPage(fp);
    FONT_Destroy(fp);
  }
  int Select(IMG_LogFontRecord f, const double* m = kIdentity) {
    return FONT_SetLogFont(fp, reinterpret_cast<intptr_t>(&f), reinterpret_cast<intptr_t>(m));
  }
  // Draws with the given advances; answers the processor's result.
  int Draw(const std::string& bytes, const std::vector<float>& advances, float x, float y,
           int32_t type = 1, int32_t alignment = 22, int32_t flags = 0,
           IMG_TextBox box = {0, 0, 0, 0}, IMG_Point* out = nullptr) {
    IMG_TextRecord t{};
    t.pitchMode = 2;
    t.pitchLength = int32_t(advances.size());
    t.pitchData = advances.data();
    t.codeSize = int32_t(bytes.size());
    t.code = reinterpret_cast<const uint8_t*>(bytes.data());
    t.codeType = type;
    t.alignment = alignment;
    t.backgroundMode = 1;
    IMG_Point p{x, y};
    const int r = FONT_DrawText(fp, reinterpret_cast<intptr_t>(&p), reinterpret_cast<intptr_t>(&t),
                                flags, reinterpret_cast<intptr_t>(&box), 0, 0);
    if (out != nullptr) *out = p;
    return r;
  }
  gdifont::HDC dc() const { return fp->core->memoryDc; }
};

// FreeType's rendering of characters at device origins, under a rotation.
pmtest::Bits Reference(const char* file, int ppem, const std::u16string& text,
                       const std::vector<std::pair<int, int>>& origins, FT_Matrix m, int w, int h) {
  FT_Library lib;
  FT_Face face;
  FT_Init_FreeType(&lib);
  FT_New_Face(lib, file, 0, &face);
  FT_Set_Pixel_Sizes(face, 0, FT_UInt(ppem));
  pmtest::Bits bits(w, h);
  for (std::size_t i = 0; i < text.size(); ++i) {
    FT_Vector delta{FT_Pos(origins[i].first) * 64, -FT_Pos(origins[i].second) * 64};
    FT_Set_Transform(face, &m, &delta);
    FT_Load_Char(face, text[i], FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP);
    FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO);
    const FT_Bitmap& b = face->glyph->bitmap;
    for (unsigned r = 0; r < b.rows; ++r)
      for (unsigned c = 0; c < b.width; ++c)
        if (b.buffer[r * b.pitch + (c >> 3)] & (0x80 >> (c & 7)))
          bits.Set(-face->glyph->bitmap_top + int(r), face->glyph->bitmap_left + int(c));
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return bits;
}

std::vector<float> Advances(gdifont::HDC dc, const std::string& s) {
  std::vector<float> out;
  for (char c : s) {
    gdifont::SIZE size{};
    gdifont::GetTextExtentPoint32A(dc, &c, 1, &size);
    out.push_back(float(size.cx));
  }
  return out;
}

struct RouteCase {
  const char* name;
  DWORD major, minor;  // system version: which glyph route
  int tenths;          // rotation
};

class TextRoutes : public ::testing::TestWithParam<RouteCase> {};

TEST_P(TextRoutes, PixelsEqualTheEngineRenderingAtThePredictedPens) {
  const RouteCase c = GetParam();
  Text t(c.major, c.minor);
  ASSERT_EQ(t.Select(Font("DejaVu Sans", -32, c.tenths)), 0);
  const std::string s = "Wgy&A";
  const std::vector<float> adv = Advances(t.dc(), s);
  const uint64_t before = GDI_GlyphRequests();
  IMG_Point end{};
  ASSERT_EQ(t.Draw(s, adv, 120, 140, 1, 0x26, 0, {}, &end), 0);
  std::vector<std::pair<int, int>> origins;
  int along = 0;
  for (float a : adv) {
    origins.emplace_back(c.tenths == 0 ? 120 + along : 120, c.tenths == 0 ? 140 : 140 + along);
    along += int(a);
  }
  const FT_Matrix m = c.tenths == 0 ? FT_Matrix{0x10000, 0, 0, 0x10000}
                                    : FT_Matrix{0, 0x10000, -0x10000, 0};
  gdifont::LOGFONTA lf{};
  lf.lfHeight = -32;
  std::strcpy(lf.lfFaceName, "DejaVu Sans");
  gdifont::HFONT probe = gdifont::CreateFontIndirectA(&lf);
  const pmtest::Bits want = Reference(GDI_FontFile(probe), 32, u"Wgy&A", origins, m, 400, 300);
  gdifont::DeleteObject(probe);
  EXPECT_EQ(t.page.gen->Painted(), want) << t.page.gen->Painted().Describe();
  // Baseline, left, move: the position moves by the string's width.
  gdifont::SIZE last{};
  gdifont::GetTextExtentPoint32A(t.dc(), "A", 1, &last);
  const float width = float(along) - adv.back() + float(last.cx);
  EXPECT_FLOAT_EQ(c.tenths == 0 ? end.x : end.y, (c.tenths == 0 ? 120 : 140) + width);

  // The same string again: the outline routes take every glyph from the
  // cache, the text-out route draws it anew.
  const uint64_t first = GDI_GlyphRequests() - before;
  ASSERT_EQ(t.Draw(s, adv, 120, 140), 0);
  EXPECT_EQ(GDI_GlyphRequests() - before, first);
  EXPECT_EQ(t.page.gen->Painted(), want);
}

INSTANTIATE_TEST_SUITE_P(
    Classes, TextRoutes,
    ::testing::Values(RouteCase{"bitmap0", 5, 1, 0}, RouteCase{"bitmap90", 5, 0, 900},
                      RouteCase{"textout0", 6, 1, 0}, RouteCase{"textout90", 4, 0, 900}),
    [](const ::testing::TestParamInfo<RouteCase>& i) { return std::string(i.param.name); });

// A string at 45 degrees: each glyph is the engine's rendering under the
// turn, placed at the pen the advances give along the turned baseline
// (truncated, as the page takes whole pixels).
TEST(FontProcessor, TextAtFortyFiveDegreesFollowsTheTurnedBaseline) {
  for (DWORD minor : {1u, 0u}) {  // the bitmap route, then text drawn by the engine
    Text t(minor == 1 ? 5 : 4, 0 + minor, 400, 300);
    ASSERT_EQ(t.Select(Font("DejaVu Sans", -28, 450)), 0);
    const std::string s = "AVy";
    const std::vector<float> adv = Advances(t.dc(), s);
    ASSERT_EQ(t.Draw(s, adv, 100, 100), 0);
    const double c = std::sqrt(0.5);
    std::vector<std::pair<int, int>> origins;
    double along = 0;
    for (float a : adv) {
      origins.emplace_back(int(100 + along * c), int(100 + along * c));
      along += a;
    }
    gdifont::LOGFONTA lf{};
    lf.lfHeight = -28;
    std::strcpy(lf.lfFaceName, "DejaVu Sans");
    gdifont::HFONT probe = gdifont::CreateFontIndirectA(&lf);
    const FT_Fixed k = FT_Fixed(std::lround(c * 65536));
    const pmtest::Bits want =
        Reference(GDI_FontFile(probe), 28, u"AVy", origins, FT_Matrix{k, k, -k, k}, 400, 300);
    gdifont::DeleteObject(probe);
    const pmtest::Bits got = t.page.gen->Painted();
    ASSERT_GT(want.Count(), 100);
    // The engine draws the turned text at the sub-pixel baseline of its
    // cell, so the glyphs agree up to a pixel either way, but for the odd
    // thin pixel that the other phase rasterises differently.
    auto apart = [](const pmtest::Bits& from, const pmtest::Bits& to) {
      int n = 0;
      for (int y = 0; y < from.h; ++y)
        for (int x = 0; x < from.w; ++x) {
          if (!from.Get(y, x)) continue;
          bool near = false;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              const int yy = y + dy, xx = x + dx;
              near = near || (yy >= 0 && yy < to.h && xx >= 0 && xx < to.w && to.Get(yy, xx));
            }
          n += !near;
        }
      return n;
    };
    EXPECT_LE(apart(got, want), want.Count() / 50) << minor << "\n" << got.Describe();
    EXPECT_LE(apart(want, got), want.Count() / 50) << minor;
    EXPECT_GT(got.And(want).Count(), want.Count() * 2 / 3) << minor;
  }
}

// Rotated italic text with outline rotation asked for goes through the
// converter: its own scan conversion of GDI's outline, so the pixels agree
// with the engine's up to the glyphs' edges.
TEST(FontProcessor, OutlineRouteAgreesWithTheEngineUpToEdges) {
  Text t(5, 1);
  IMG_LogFontRecord f = Font("DejaVu Sans", -60, 900);
  f.lfItalic = 1;
  f.fontFlags = 2;
  ASSERT_EQ(t.Select(f), 0);
  ASSERT_EQ(t.fp->core->outlines, 1);
  const std::string s = "Hd";
  const std::vector<float> adv = Advances(t.dc(), s);
  ASSERT_EQ(t.Draw(s, adv, 150, 40), 0);
  gdifont::LOGFONTA lf{};
  lf.lfHeight = -60;
  lf.lfItalic = 1;
  std::strcpy(lf.lfFaceName, "DejaVu Sans");
  gdifont::HFONT probe = gdifont::CreateFontIndirectA(&lf);
  const pmtest::Bits want = Reference(GDI_FontFile(probe), 60, u"Hd",
                                      {{150, 40}, {150, 40 + int(adv[0])}},
                                      FT_Matrix{0, 0x10000, -0x10000, 0}, 400, 300);
  gdifont::DeleteObject(probe);
  const pmtest::Bits got = t.page.gen->Painted();
  ASSERT_GT(want.Count(), 0);
  EXPECT_LT(got.Xor(want).Count(), want.Count() / 5) << got.Describe();
  const uint64_t before = GDI_GlyphRequests();
  ASSERT_EQ(t.Draw(s, adv, 150, 40), 0);
  EXPECT_EQ(GDI_GlyphRequests(), before);
  EXPECT_EQ(t.page.gen->Painted(), got);
}

TEST(FontProcessor, SelectionRulesAndMatrixTest) {
  Text t(5, 1);
  EXPECT_EQ(t.Select(Font("DejaVu Sans", -20, 900)), 0);
  IMG_LogFontRecord skew = Font("DejaVu Sans", -20);
  skew.lfOrientation = 0;
  skew.lfEscapement = 900;
  EXPECT_EQ(t.Select(skew), 1);
  EXPECT_DOUBLE_EQ(t.fp->core->totalAngle, 90);  // the last good selection stays
  const double sheared[6] = {2, 0.5, 0.3, 1, 0, 0};
  EXPECT_EQ(t.Select(Font("DejaVu Sans", -20), sheared), 1);
  const double turned[6] = {2 * 0.8660254037844386, 1.0, -1.0, 2 * 0.8660254037844386, 0, 0};
  ASSERT_EQ(t.Select(Font("DejaVu Sans", -10), turned), 0);
  EXPECT_DOUBLE_EQ(t.fp->core->matrixAngle, 30);
  EXPECT_DOUBLE_EQ(t.fp->core->xScale, 2);
  EXPECT_EQ(t.fp->core->gdiHeight, -20);
  IMG_LogFontRecord neg = Font("DejaVu Sans", 3, -900);
  const double half[6] = {1, 0, 0, 0.5, 0, 0};
  ASSERT_EQ(t.Select(neg, half), 0);
  EXPECT_DOUBLE_EQ(t.fp->core->escapementAngle, 270);
  EXPECT_EQ(t.fp->core->gdiHeight, 2);
  // Small bold with emboldening asked for goes the text-out way.
  IMG_LogFontRecord bold = Font("DejaVu Sans", -20);
  bold.lfWeight = 700;
  bold.fontFlags = 1;
  ASSERT_EQ(t.Select(bold), 0);
  EXPECT_EQ(t.fp->core->outlines, 0);
  // Both encodings of one face name select the same face.
  IMG_LogFontRecord wide = Font("", -20);
  const char16_t name[] = u"Liberation Serif";
  wide.faceNameEncoding = 2;
  wide.lfFaceNameSize = 32;
  for (int i = 0; i < 16; ++i) {
    wide.lfFaceName[2 * i] = uint8_t(name[i] >> 8);
    wide.lfFaceName[2 * i + 1] = uint8_t(name[i]);
  }
  ASSERT_EQ(t.Select(wide), 0);
  gdifont::TEXTMETRICA a{}, b{};
  gdifont::GetTextMetricsA(t.dc(), &a);
  ASSERT_EQ(t.Select(Font("Liberation Serif", -20)), 0);
  gdifont::GetTextMetricsA(t.dc(), &b);
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  // A face name longer than the interface's field is cut, not overrun.
  IMG_LogFontRecord longName = Font("", -20);
  std::memset(longName.lfFaceName, 'x', sizeof longName.lfFaceName);
  longName.lfFaceNameSize = 64;
  EXPECT_EQ(t.Select(longName), 0);
  longName.faceNameEncoding = 2;
  EXPECT_EQ(t.Select(longName), 0);
}

TEST(FontProcessor, CodeTypesSplitCharactersAndRefuseOverruns) {
  Text t(5, 1);
  ASSERT_EQ(t.Select(Font("DejaVu Sans", -20)), 0);
  ASSERT_EQ(FONT_StartFontRegister(t.fp), 0);
  struct Case {
    int32_t type;
    std::string bytes;
    std::vector<int32_t> codes;
  } cases[] = {
      {1, "A\x82" "B", {0x41, 0x82, 0x42}},
      {4, std::string("A\0B", 3), {0x41, 0, 0x42}},
      {2, std::string("\0A\x30\x42", 4), {0x41, 0x3042}},
      {3, std::string("\x82\xA0" "A\0Z", 5), {0x82A0, 0x41}},
      {3, "\xE0\x40\x7F", {0xE040, 0x7F}},
      {7, "\x81\x41\x80", {0x8141, 0x80}},
      {5, "\x80\x41" "C", {0x8041, 0x43}},
      {6, std::string("a\0b", 3), {0x61}},
      {8, "\xC1\xC2", {0xC1C2}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(FONT_EndFontRegister(t.fp), 0);
    ASSERT_EQ(FONT_StartFontRegister(t.fp), 0);
    ASSERT_EQ(t.Draw(c.bytes, std::vector<float>(8, 10.f), 10, 40, c.type), 0) << c.type;
    void* head = nullptr;
    int32_t count = -1;
    ASSERT_EQ(FONT_GetFontRegister(t.fp, &head, &count), 0);
    std::vector<int32_t> got;
    for (auto* e = static_cast<FONT_RegisterEntry*>(head); e != nullptr; e = e->next) {
      got.push_back(e->code);
      EXPECT_EQ(e->codeType, c.type);
    }
    EXPECT_EQ(got, c.codes) << "type " << c.type;
    EXPECT_EQ(count, int32_t(got.size()));
  }
  // More characters than advances, an odd wide string, unknown code types
  // and the refused pitch mode.
  EXPECT_EQ(t.Draw("ABC", {10, 10}, 10, 40), 1);
  EXPECT_EQ(t.Draw(std::string("\0A\0", 3), {10, 10}, 10, 40, 2), 1);
  EXPECT_EQ(t.Draw("A", {10}, 10, 40, 0), 1);
  EXPECT_EQ(t.Draw("A", {10}, 10, 40, 9), 1);
}

TEST(FontProcessor, RegisterRecordsCellsInBlocksAndEndsWithThePage) {
  Text t(5, 1);
  ASSERT_EQ(t.Select(Font("DejaVu Sans", -20)), 0);
  void* head = reinterpret_cast<void*>(1);
  int32_t count = -1;
  EXPECT_EQ(FONT_GetFontRegister(t.fp, &head, &count), 1);  // not active
  ASSERT_EQ(FONT_StartFontRegister(t.fp), 0);
  ASSERT_EQ(FONT_GetFontRegister(t.fp, &head, &count), 0);
  EXPECT_EQ(head, nullptr);
  EXPECT_EQ(count, 0);
  ASSERT_EQ(t.Draw("abcdefghijkl", std::vector<float>(12, 11.f), 30, 50), 0);
  ASSERT_EQ(FONT_GetFontRegister(t.fp, &head, &count), 0);
  ASSERT_EQ(count, 12);
  gdifont::TEXTMETRICA tm{};
  gdifont::GetTextMetricsA(t.dc(), &tm);
  int i = 0;
  for (auto* e = static_cast<FONT_RegisterEntry*>(head); e != nullptr; e = e->next, ++i) {
    const int32_t want[8] = {30 + 11 * i, 50 - tm.tmAscent, 41 + 11 * i, 50 - tm.tmAscent,
                             41 + 11 * i, 50 + tm.tmDescent, 30 + 11 * i, 50 + tm.tmDescent};
    EXPECT_EQ(std::memcmp(e->corners, want, sizeof want), 0) << i;
    EXPECT_EQ(e->code, 'a' + i);
  }
  EXPECT_EQ(i, 12);
  ASSERT_EQ(FONT_EndFontRegister(t.fp), 0);
  EXPECT_EQ(FONT_GetFontRegister(t.fp, &head, &count), 1);
}

TEST(FontProcessor, DecorationsAndClipBox) {
  struct Case {
    int height;
    const char* wantCall;  // thin bars are lines, thick ones boxes
  } cases[] = {{-8, "DrawLine"}, {-100, "FillBoxFloor"}};
  for (const Case& c : cases) {
    Text t(5, 1, 600, 300);
    IMG_LogFontRecord f = Font("DejaVu Sans", c.height);
    f.lfUnderline = f.lfStrikeOut = 1;
    ASSERT_EQ(t.Select(f), 0);
    t.page.gen->ClearLog();
    ASSERT_EQ(t.Draw("Hi", {60, 60}, 20, 200), 0);
    int bars = 0;
    for (const std::string& call : t.page.gen->calls) bars += call == c.wantCall;
    EXPECT_EQ(bars, 2) << c.height;
  }
  // Under the page's own clip and under a clip of free figure (the page
  // with a notch), a box that crosses the text keeps every pixel inside it.
  for (bool notch : {false, true}) {
    Text t(5, 1);
    if (notch) {
      FONT_EndText(t.fp);
      ASSERT_EQ(PM_PageManager_StartClip(t.page.pm, 1), 0);
      for (int row = 0; row < 300; ++row) {
        const PM_HSpanRecord span{row, 0, row == 0 ? 10.0 : 399.0};
        ASSERT_EQ(PM_PageManager_ClipHSpan(t.page.pm, &span), 0);
      }
      ASSERT_EQ(PM_PageManager_EndClip(t.page.pm), 0);
      const FONT_TextPaint paint{1, 0, nullptr, 0};
      ASSERT_EQ(FONT_StartText(t.fp, &paint), 0);
    }
    ASSERT_EQ(t.Select(Font("DejaVu Sans", -40)), 0);
    const std::string s = "MMMM";
    ASSERT_EQ(t.Draw(s, Advances(t.dc(), s), 20, 100, 1, 22, 1, IMG_TextBox{40, 60, 90, 95}), 0);
    const pmtest::Bits painted = t.page.gen->Painted();
    ASSERT_GT(painted.Count(), 0);
    int outside = 0;
    for (int y = 0; y < painted.h; ++y)
      for (int x = 0; x < painted.w; ++x)
        if (painted.Get(y, x) && !(x >= 40 && x <= 90 && y >= 60 && y <= 95)) ++outside;
    EXPECT_EQ(outside, 0) << notch;
    // The clip is the page's again for what follows.
    ASSERT_EQ(t.Draw("M", {30}, 300, 200), 0);
    EXPECT_TRUE(t.page.gen->Painted().Get(190, 305)) << notch;
  }
}

// A data-font record: head, then the kind's fields.
std::vector<uint8_t> OutlineRecord(uint8_t weight, const std::vector<std::pair<float, float>>& pts,
                                   const std::vector<uint8_t>& codes) {
  std::vector<uint8_t> r(16 + 8 * pts.size() + (codes.size() + 1) / 2, 0);
  r[0] = 1;
  r[1] = weight;
  r[4] = 1;
  const float size = 12;
  std::memcpy(&r[8], &size, 4);
  const uint16_t n = uint16_t(pts.size()), c = uint16_t(codes.size());
  std::memcpy(&r[12], &n, 2);
  std::memcpy(&r[14], &c, 2);
  for (std::size_t i = 0; i < pts.size(); ++i) {
    std::memcpy(&r[16 + 8 * i], &pts[i].first, 4);
    std::memcpy(&r[20 + 8 * i], &pts[i].second, 4);
  }
  for (std::size_t i = 0; i < codes.size(); ++i)
    r[16 + 8 * pts.size() + i / 2] |= uint8_t(i % 2 == 0 ? codes[i] << 4 : codes[i]);
  return r;
}

TEST(FontProcessor, DataGlyphsOutlinesAndBitmaps) {
  Text t(5, 1);
  auto draw = [&](uint32_t id, const std::vector<uint8_t>& rec, float x, float y,
                  const double* m = kIdentity) {
    const IMG_GlyphReference ref{id, rec.data()};
    const IMG_Point p{x, y};
    return FONT_DrawGlyphs(t.fp, reinterpret_cast<intptr_t>(&p), reinterpret_cast<intptr_t>(&ref),
                           reinterpret_cast<intptr_t>(m));
  };
  // A 20 x 10 box outline: its pixels fill the box at the pen.
  const auto box = OutlineRecord(0, {{0, 0}, {20, 0}, {20, 10}, {0, 10}}, {1, 2, 2, 2, 5, 6});
  ASSERT_EQ(draw(7, box, 50, 60), 0);
  pmtest::Bits want(400, 300);
  for (int y = 60; y < 70; ++y) want.Run(y, 50, 69);
  EXPECT_LE(t.page.gen->Painted().Xor(want).Count(), 30);
  const uint32_t hits = FONT_CacheHits(t.fp);
  ASSERT_EQ(draw(7, box, 50, 60), 0);
  EXPECT_EQ(FONT_CacheHits(t.fp), hits + 1);
  ASSERT_EQ(draw(0, box, 50, 60), 0);
  EXPECT_EQ(FONT_CacheHits(t.fp), hits + 1);  // identifier 0 is never cached

  // A bitmap glyph lands at the pen plus its offsets, pixel for pixel.
  Text b(5, 1);
  std::vector<uint8_t> bm(22 + 3 * 2, 0);
  bm[0] = 2;
  bm[4] = 1;
  const float xo = -1, yo = -3;
  std::memcpy(&bm[8], &xo, 4);
  std::memcpy(&bm[12], &yo, 4);
  const uint16_t rows = 3, width = 10;
  std::memcpy(&bm[16], &rows, 2);
  std::memcpy(&bm[18], &width, 2);
  bm[20] = 2;
  const uint8_t pixels[6] = {0xFF, 0xC0, 0x81, 0x40, 0xAA, 0x80};
  std::memcpy(&bm[22], pixels, 6);
  const IMG_GlyphReference ref{3, bm.data()};
  const IMG_Point p{100, 100};
  ASSERT_EQ(FONT_DrawGlyphs(b.fp, reinterpret_cast<intptr_t>(&p), reinterpret_cast<intptr_t>(&ref),
                            reinterpret_cast<intptr_t>(kIdentity)), 0);
  pmtest::Bits wantBits(400, 300);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 10; ++c)
      if (pixels[r * 2 + c / 8] & (0x80 >> (c % 8))) wantBits.Set(97 + r, 99 + c);
  EXPECT_EQ(b.page.gen->Painted(), wantBits);

  // Malformed records are refused; an absent glyph draws nothing.
  struct Bad {
    const char* what;
    std::vector<uint8_t> rec;
  };
  std::vector<Bad> bad = {
      {"byte 2", box}, {"byte 3", box}, {"kind", box}, {"points short",
       OutlineRecord(0, {{0, 0}, {1, 1}}, {1, 2, 2, 2, 5, 6})},
      {"code 9", OutlineRecord(0, {{0, 0}, {1, 1}}, {1, 9, 6})},
      {"not finite", OutlineRecord(0, {{0, 0}, {std::nanf(""), 1.f}, {1, 1}}, {1, 2, 2, 5, 6})},
      {"row bytes", bm}};
  bad[0].rec[2] = 1;
  bad[1].rec[3] = 16;
  bad[2].rec[0] = 3;
  bad[6].rec[20] = 1;
  for (const Bad& c : bad) EXPECT_EQ(draw(0, c.rec, 10, 10), 1) << c.what;
  auto absent = box;
  absent[4] = 0;
  EXPECT_EQ(draw(0, absent, 10, 10), 0);
}

// Cubic pieces (code 4: two control points, then the end point) are
// scan-converted as the curve: a 20 x 10 box whose bottom edge bulges 6
// pixels down fills as the polygon of the curve sampled finely does.
TEST(FontProcessor, DataOutlinesWithCubicPieces) {
  Text t(5, 1);
  const auto rec = OutlineRecord(0, {{0, 0}, {20, 0}, {20, 10}, {20, 18}, {0, 18}, {0, 10}}, {1, 2, 2, 4, 5, 6});
  const IMG_GlyphReference ref{0, rec.data()};
  const IMG_Point p{50, 60};
  ASSERT_EQ(FONT_DrawGlyphs(t.fp, reinterpret_cast<intptr_t>(&p), reinterpret_cast<intptr_t>(&ref),
                            reinterpret_cast<intptr_t>(kIdentity)), 0);
  std::vector<std::pair<double, double>> poly = {{50, 60}, {70, 60}, {70, 70}};
  for (int i = 1; i <= 64; ++i) {
    const double u = i / 64.0, v = 1 - u;
    const double x = v * v * v * 20 + 3 * v * v * u * 20 + 3 * v * u * u * 0 + u * u * u * 0;
    const double y = v * v * v * 10 + 3 * v * v * u * 18 + 3 * v * u * u * 18 + u * u * u * 10;
    poly.emplace_back(50 + x, 60 + y);
  }
  pmtest::Bits want(400, 300);
  for (int py = 55; py < 85; ++py)
    for (int px = 45; px < 75; ++px) {
      bool inside = false;
      for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const auto& a = poly[i];
        const auto& b = poly[j];
        if ((a.second > py + 0.5) != (b.second > py + 0.5) &&
            px + 0.5 < (b.first - a.first) * (py + 0.5 - a.second) / (b.second - a.second) + a.first)
          inside = !inside;
      }
      if (inside) want.Set(py, px);
    }
  ASSERT_GT(want.Count(), 250);
  EXPECT_TRUE(t.page.gen->Painted().Get(74, 60)) << "the bulge's ink below the box";
  EXPECT_LE(t.page.gen->Painted().Xor(want).Count(), 30);
}

// The bitmap record of the test above: 10 x 3 pixels, offsets (-1, -3).
std::vector<uint8_t> BitmapRecord() {
  std::vector<uint8_t> bm(22 + 3 * 2, 0);
  bm[0] = 2;
  bm[4] = 1;
  const float xo = -1, yo = -3;
  std::memcpy(&bm[8], &xo, 4);
  std::memcpy(&bm[12], &yo, 4);
  const uint16_t rows = 3, width = 10;
  std::memcpy(&bm[16], &rows, 2);
  std::memcpy(&bm[18], &width, 2);
  bm[20] = 2;
  const uint8_t pixels[6] = {0xFF, 0xC0, 0x81, 0x40, 0xAA, 0x80};
  std::memcpy(&bm[22], pixels, 6);
  return bm;
}

int DrawData(FONT_Processor* fp, uint32_t id, const std::vector<uint8_t>& rec, double px,
             double py, const double* m) {
  const IMG_GlyphReference ref{id, rec.data()};
  const IMG_Point p{float(px), float(py)};
  return FONT_DrawGlyphs(fp, reinterpret_cast<intptr_t>(&p), reinterpret_cast<intptr_t>(&ref),
                         reinterpret_cast<intptr_t>(m));
}

// The rendering driver tags a glyph with 16 bits of its font's number and
// the character, so two of its fonts can share an identifier: each glyph
// drawn under it is its own, as drawing it uncached paints it, and each is
// found again.
TEST(FontProcessor, TwoGlyphsSharingAnIdentifierAreEachDrawnAsThemselves) {
  std::vector<uint8_t> dots(22 + 3 * 2, 0), stripes;
  dots[0] = 2;
  dots[4] = 1;
  const uint16_t rows = 3, width = 10;
  std::memcpy(&dots[16], &rows, 2);
  std::memcpy(&dots[18], &width, 2);
  dots[20] = 2;
  stripes = dots;
  const uint8_t dotted[6] = {0xAA, 0x80, 0x55, 0x40, 0xAA, 0x80}, striped[6] = {0xFF, 0xC0, 0, 0, 0xFF, 0xC0};
  std::memcpy(&dots[22], dotted, 6);
  std::memcpy(&stripes[22], striped, 6);
  struct Case {
    const char* what;
    std::vector<uint8_t> first, second;
  } cases[] = {
      {"outlines", OutlineRecord(0, {{0, 0}, {20, 0}, {20, 10}, {0, 10}}, {1, 2, 2, 2, 5, 6}),
       OutlineRecord(0, {{0, 0}, {12, 0}, {12, 30}, {0, 30}}, {1, 2, 2, 2, 5, 6})},
      {"bitmaps", dots, stripes},
  };
  const uint32_t tag = 1u << 16 | 'A';  // fonts 1 and 65537 both give it
  for (const Case& k : cases) {
    Text uncached(5, 1);
    ASSERT_EQ(DrawData(uncached.fp, 0, k.first, 50, 60, kIdentity), 0) << k.what;
    ASSERT_EQ(DrawData(uncached.fp, 0, k.second, 200, 60, kIdentity), 0) << k.what;
    const pmtest::Bits want = uncached.page.gen->Painted();
    Text t(5, 1);
    for (int round = 0; round < 2; ++round) {
      ASSERT_EQ(DrawData(t.fp, tag, k.first, 50, 60, kIdentity), 0) << k.what;
      ASSERT_EQ(DrawData(t.fp, tag, k.second, 200, 60, kIdentity), 0) << k.what;
      EXPECT_EQ(t.page.gen->Painted(), want) << k.what << " round " << round;
    }
    EXPECT_EQ(FONT_CacheHits(t.fp), 2u) << k.what << ": the second round comes from the cache";
    // One buffer rewritten in place between the draws: a record at an
    // address seen before is the one it holds now.
    Text reused(5, 1);
    std::vector<uint8_t> buffer(std::max(k.first.size(), k.second.size()), 0);
    for (int round = 0; round < 2; ++round) {
      std::fill(std::copy(k.first.begin(), k.first.end(), buffer.begin()), buffer.end(), 0);
      ASSERT_EQ(DrawData(reused.fp, tag, buffer, 50, 60, kIdentity), 0) << k.what;
      std::fill(std::copy(k.second.begin(), k.second.end(), buffer.begin()), buffer.end(), 0);
      ASSERT_EQ(DrawData(reused.fp, tag, buffer, 200, 60, kIdentity), 0) << k.what;
      EXPECT_EQ(reused.page.gen->Painted(), want) << k.what << " in one buffer, round " << round;
    }
    EXPECT_EQ(FONT_CacheHits(reused.fp), 2u) << k.what << " in one buffer";
  }
}

// A record that stays put is found again without the cache only while
// the cache holds what it found: once the glyph is put out of a full cache
// and its memory goes to others, the record is drawn as itself.
TEST(FontProcessor, AGlyphPutOutOfTheCacheIsDrawnAsItselfAgain) {
  const std::vector<uint8_t> box = OutlineRecord(0, {{0, 0}, {20, 0}, {20, 10}, {0, 10}}, {1, 2, 2, 2, 5, 6});
  Text want(5, 1);
  ASSERT_EQ(DrawData(want.fp, 1, box, 30, 40, kIdentity), 0);
  Text t(5, 1);
  ASSERT_EQ(DrawData(t.fp, 1, box, 30, 40, kIdentity), 0);
  ASSERT_EQ(DrawData(t.fp, 1, box, 30, 40, kIdentity), 0);
  ASSERT_EQ(FONT_CacheHits(t.fp), 1u);
  // Bitmaps too scattered to pack, drawn off the page until the cache,
  // full of more entries than it puts out at once, puts out its oldest,
  // and a few after.
  constexpr uint16_t kRows = 40, kWidth = 1000;
  std::vector<uint8_t> big(22 + kRows * (kWidth / 8), 0);
  big[0] = 2;
  big[4] = 1;
  std::memcpy(&big[16], &kRows, 2);
  std::memcpy(&big[18], &kWidth, 2);
  big[20] = kWidth / 8;
  uint32_t live = FONT_GlyphCache_Entries(t.fp->core->cache);
  int after = -1;
  for (uint32_t n = 0; n < 400 && after < 4; ++n) {
    for (std::size_t at = 22; at < big.size(); at += 3) big[at] = uint8_t(0x81 ^ n);
    big[22] = uint8_t(n);
    ASSERT_EQ(DrawData(t.fp, 100 + n, big, 0, -5000, kIdentity), 0);
    const uint32_t now = FONT_GlyphCache_Entries(t.fp->core->cache);
    if (after >= 0 || now < live) ++after;
    live = now;
  }
  ASSERT_GE(after, 0) << "the cache never filled";
  ASSERT_EQ(DrawData(t.fp, 1, box, 30, 40, kIdentity), 0);
  EXPECT_EQ(t.page.gen->Painted(), want.page.gen->Painted());
}

// One record under one identifier drawn under matrices in turn (a title,
// then body text in the same face) is each time the glyph its matrix makes,
// as a processor that never saw the others draws it.
TEST(FontProcessor, OneRecordUnderMatricesInTurnIsEachItsOwnGlyph) {
  const std::vector<uint8_t> box = OutlineRecord(0, {{0, 0}, {20, 0}, {20, 10}, {0, 10}}, {1, 2, 2, 2, 5, 6});
  const double doubled[6] = {2, 0, 0, 2, 0, 0};
  const double turned[6] = {0, 1, -1, 0, 100, 0};
  const double* order[] = {kIdentity, doubled, kIdentity, turned, turned, doubled};
  Text t(5, 1);
  for (const double* m : order) {
    Text alone(5, 1);
    ASSERT_EQ(DrawData(alone.fp, 4, box, 30, 40, m), 0);
    const pmtest::Bits had = t.page.gen->Painted();
    ASSERT_EQ(DrawData(t.fp, 4, box, 30, 40, m), 0);
    EXPECT_EQ(t.page.gen->Painted(), had.Or(alone.page.gen->Painted()));
  }
}

// A glyph that draws nothing (a space, or an outline too small for any
// pixel) is known as such only under its own record and its own matrix: the
// same tiny outline scaled up draws, and a glyph drawn after the blanks is
// drawn as itself.
TEST(FontProcessor, BlankGlyphsDrawNothingAndOnlyThemselves) {
  const std::vector<uint8_t> space = OutlineRecord(0, {}, {6});
  const std::vector<uint8_t> speck = OutlineRecord(0, {{0, 0}, {0.2f, 0}, {0.2f, 0.2f}, {0, 0.2f}}, {1, 2, 2, 2, 5, 6});
  const std::vector<uint8_t> box = OutlineRecord(0, {{0, 0}, {20, 0}, {20, 10}, {0, 10}}, {1, 2, 2, 2, 5, 6});
  const double scaled[6] = {100, 0, 0, 100, 0, 0};
  Text want(5, 1);
  ASSERT_EQ(DrawData(want.fp, 0, speck, 1, 1, scaled), 0);
  ASSERT_EQ(DrawData(want.fp, 0, box, 150, 100, kIdentity), 0);
  Text box0(5, 1);
  ASSERT_EQ(DrawData(box0.fp, 0, box, 150, 100, kIdentity), 0);
  ASSERT_FALSE(box0.page.gen->Painted() == pmtest::Bits(400, 300)) << "the box draws";
  ASSERT_FALSE(box0.page.gen->Painted() == want.page.gen->Painted()) << "the scaled speck draws";
  Text t(5, 1);
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(DrawData(t.fp, 7, space, 50, 60, kIdentity), 0);
    ASSERT_EQ(DrawData(t.fp, 8, speck, 50, 60, kIdentity), 0);
    EXPECT_EQ(t.page.gen->Painted(), pmtest::Bits(400, 300)) << "round " << round;
  }
  ASSERT_EQ(DrawData(t.fp, 8, speck, 1, 1, scaled), 0);
  ASSERT_EQ(DrawData(t.fp, 8, box, 150, 100, kIdentity), 0);
  EXPECT_EQ(t.page.gen->Painted(), want.page.gen->Painted());
}

// Each ink pixel of a bitmap glyph is a unit square beside the pen; under
// a matrix of quarter turns and whole scales it maps onto a rectangle of
// whole device pixels, which is what the page must receive.
TEST(FontProcessor, BitmapGlyphsTurnAndScaleWithThePage) {
  const std::vector<uint8_t> bm = BitmapRecord();
  struct Case {
    const char* what;
    double a, b, c, d;
  } cases[] = {
      {"quarter turn clockwise", 0, 1, -1, 0}, {"half turn", -1, 0, 0, -1},
      {"quarter turn back", 0, -1, 1, 0},      {"doubled", 2, 0, 0, 2},
      {"turned, 2 by 3", 0, 2, -3, 0},         {"half turn, 2 by 3", -2, 0, 0, -3},
      {"turned back, 3 by 2", 0, -3, 2, 0},    {"stretched 1 by 2", 1, 0, 0, 2},
  };
  const int penX = 200, penY = 150;
  for (const Case& k : cases) {
    Text t(5, 1);
    // The position (100, 100) lands on the pen whatever the linear part.
    const double m[6] = {k.a, k.b, k.c, k.d, penX - 100 * (k.a + k.c), penY - 100 * (k.b + k.d)};
    // Identifier 0: drawn, never cached.
    ASSERT_EQ(DrawData(t.fp, 0, bm, 100, 100, m), 0) << k.what;
    EXPECT_EQ(FONT_CacheHits(t.fp), 0u);
    const pmtest::Bits uncached = t.page.gen->Painted();
    ASSERT_EQ(DrawData(t.fp, 3, bm, 100, 100, m), 0) << k.what;
    pmtest::Bits want(400, 300);
    for (int r = 0; r < 3; ++r)
      for (int col = 0; col < 10; ++col) {
        if (!(bm[22 + r * 2 + col / 8] & (0x80 >> (col % 8)))) continue;
        const double x0 = -1 + col, y0 = -3 + r;
        const double xs[2] = {k.a * x0 + k.c * y0, k.a * (x0 + 1) + k.c * (y0 + 1)};
        const double ys[2] = {k.b * x0 + k.d * y0, k.b * (x0 + 1) + k.d * (y0 + 1)};
        for (double y = std::min(ys[0], ys[1]); y < std::max(ys[0], ys[1]); ++y)
          for (double x = std::min(xs[0], xs[1]); x < std::max(xs[0], xs[1]); ++x)
            want.Set(penY + int(y), penX + int(x));
      }
    EXPECT_EQ(uncached, want) << k.what << "\n" << uncached.Describe();
    EXPECT_EQ(t.page.gen->Painted(), want) << k.what;
    // Drawn again from the cache: the same pixels, no new rendering.
    const uint32_t hits = FONT_CacheHits(t.fp);
    ASSERT_EQ(DrawData(t.fp, 3, bm, 100, 100, m), 0);
    EXPECT_EQ(FONT_CacheHits(t.fp), hits + 1) << k.what;
    EXPECT_EQ(t.page.gen->Painted(), want) << k.what;
  }
  // Turns other than quarter turns and sheared matrices have no bitmap.
  Text t(5, 1);
  const double r = 0.7071067811865476;
  const double turned45[6] = {r, r, -r, r, 100, 100};
  const double sheared[6] = {1, 0, 0.5, 1, 0, 0};
  const double flat[6] = {1, 0, 0, 0, 0, 0};
  for (const double* m : {turned45, sheared, flat}) EXPECT_EQ(DrawData(t.fp, 0, bm, 100, 100, m), 1);
  EXPECT_EQ(t.page.gen->Painted().Count(), 0);
}

// Emboldened outlines: the pen grows the glyph away from its origin by the
// amount (explicit, or from the point size) in 600ths of an inch, so at
// the processor's 300 dpi by half as many pixels, and keeps every pixel of
// the plain glyph.
TEST(FontProcessor, EmboldenedOutlinesCoverThePlainGlyphAndWidenByTheAmount) {
  struct Case {
    const char* what;
    uint8_t weight;
    double scale;
    int wider;
  } cases[] = {
      {"explicit 4", 12, 1, 2},
      {"explicit 4, times the glyph scale", 12, 2, 4},
      {"from the point size 12", 8, 1, 1},
      {"from the scaled point size 24", 8, 2, 2},
  };
  const std::vector<std::pair<float, float>> box = {{0, 0}, {20, 0}, {20, 10}, {0, 10}};
  const std::vector<uint8_t> codes = {1, 2, 2, 2, 5, 6};
  auto extent = [](const pmtest::Bits& b, int* w, int* h) {
    int x0 = b.w, x1 = -1, y0 = b.h, y1 = -1;
    for (int y = 0; y < b.h; ++y)
      for (int x = 0; x < b.w; ++x)
        if (b.Get(y, x)) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    *w = x1 - x0 + 1;
    *h = y1 - y0 + 1;
  };
  for (const Case& c : cases) {
    const double m[6] = {c.scale, 0, 0, c.scale, 0, 0};
    auto paint = [&](uint8_t weight) {
      Text t(5, 1);
      EXPECT_EQ(DrawData(t.fp, 0, OutlineRecord(weight, box, codes), 50, 60, m), 0) << c.what;
      return t.page.gen->Painted();
    };
    const pmtest::Bits p = paint(0), b = paint(c.weight);
    ASSERT_GT(p.Count(), 0) << c.what;
    int pw, ph, bw, bh;
    extent(p, &pw, &ph);
    extent(b, &bw, &bh);
    EXPECT_EQ(bw, pw + c.wider) << c.what;
    EXPECT_EQ(bh, ph + c.wider) << c.what;
    // The round pen may take the plain glyph's four corner pixels.
    EXPECT_LE(p.Minus(b).Count(), 4) << c.what << "\n" << b.Describe();
  }
}

TEST(FontProcessor, PagesWithoutFontsAndNullArguments) {
  pmtest::PageFixture page;
  FONT_Processor* fp = FONT_Create(page.services.sys, page.pm, 300, 300, 0, 0);
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(FONT_EndPage(fp), 0);  // no page started
  EXPECT_EQ(FONT_StartPage(fp, nullptr), 1);
  EXPECT_EQ(FONT_StartPage(nullptr, nullptr), 1);
  EXPECT_EQ(FONT_SetLogFont(fp, 0, 0), 1);
  EXPECT_EQ(FONT_Destroy(fp), 0);
}

}  // namespace

// fontconfig keeps caches of its own that it never frees before exit; they
// are not ours to report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
