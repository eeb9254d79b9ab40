/*
 * Checks the font layer against FreeType itself: one object drives the layer through a memory
 * context, another opens the font file the layer resolved to, at the same pixel size, and renders
 * the same characters. Glyph bitmaps and drawn text are reduced to lists of ink pixels in device
 * coordinates and compared for equality, while native outlines are rebuilt as FreeType outlines
 * and compared as grey bitmaps. The remaining tests cover face matching, metrics, extents and
 * object lifetime. Several expectations name font files, so the DejaVu and Liberation families
 * have to be installed.
 */
#include "platform/gdifont/GdiFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

gdifont::LOGFONTA Ansi(const char* face, LONG height, LONG weight = 400) {
  gdifont::LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  // Copies at most 31 bytes into the zeroed record, so the 32nd stays 0 and a longer name is cut
  // but still terminated.
  std::strncpy(lf.lfFaceName, face, gdifont::LF_FACESIZE - 1);
  return lf;
}

// A memory context with a font selected, released at the end of the test.
struct Fixture {
  gdifont::HDC dc = gdifont::CreateCompatibleDC(nullptr);
  gdifont::HFONT font = nullptr;
  gdifont::HGDIOBJ saved = nullptr;
  explicit Fixture(const gdifont::LOGFONTA& lf) {
    font = gdifont::CreateFontIndirectA(&lf);
    // Keeps the context's stock font, which the destructor needs to get this one out again.
    saved = gdifont::SelectObject(dc, font);
  }
  // Selecting the stock font back answers the test's font, which is then no longer selected and
  // can be deleted. Deleting it first would be refused, as the context would still hold it.
  ~Fixture() {
    gdifont::DeleteObject(gdifont::SelectObject(dc, saved));
    gdifont::DeleteDC(dc);
  }
};

// The font engine's own rendering, read without the stand-in.
struct Reference {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  Reference(const char* file, double ppem) {
    FT_Init_FreeType(&lib);
    FT_New_Face(lib, file, 0, &face);
    // At 72 dpi a point is a pixel, so the size is the em height in pixels. It is passed in 1/64
    // units rounded to the nearest: 30 gives 1920.5, cut to 1920.
    FT_Set_Char_Size(face, FT_F26Dot6(ppem * 64 + 0.5), FT_F26Dot6(ppem * 64 + 0.5), 72, 72);
  }
  ~Reference() {
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
  }
  // Set pixels of a character, as (x, y) device positions y downwards, with
  // its origin at (ox, oy).
  std::vector<std::pair<int, int>> Ink(char16_t ch, int ox, int oy, FT_Matrix* m = nullptr) {
    // FreeType's y axis points up and its units are 1/64 pixel, so the device origin is scaled by
    // 64 and its y negated.
    FT_Vector delta{FT_Pos(ox) * 64, -FT_Pos(oy) * 64};
    FT_Set_Transform(face, m, &delta);
    // The transform set above is applied during this load, to the outline and to the advance.
    // Embedded bitmaps are refused because they could not be turned by the matrix.
    FT_Load_Char(face, ch, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP);
    FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO);
    std::vector<std::pair<int, int>> out;
    const FT_Bitmap& b = face->glyph->bitmap;
    // Walks the rows from the top, leftmost pixel in the high bit. bitmap_top counts upwards, so
    // with the baseline at y 62 and a glyph 18 pixels tall it is -44, and the first row lands on
    // device y 44.
    for (unsigned r = 0; r < b.rows; ++r)
      for (unsigned c = 0; c < b.width; ++c)
        if (b.buffer[r * b.pitch + (c >> 3)] & (0x80 >> (c & 7)))
          out.emplace_back(face->glyph->bitmap_left + int(c), -face->glyph->bitmap_top + int(r));
    // The transform belongs to the face and would carry over into later loads. The glyph slot
    // keeps the loaded glyph and its transformed advance, which the text drawing test reads after
    // this returns.
    FT_Set_Transform(face, nullptr, nullptr);
    return out;
  }
};

TEST(GdiFont, FaceNamesResolveThroughFontconfigWithFallback) {
  struct Case {
    const char* face;
    const char* fileHas;
  } cases[] = {
      {"DejaVu Sans", "DejaVuSans.ttf"},
      {"DejaVu Sans Mono", "DejaVuSansMono.ttf"},
      {"Liberation Serif", "LiberationSerif-Regular.ttf"},
      {"Liberation Sans", "LiberationSans-Regular.ttf"},
      {"No Such Face At All", "DejaVuSans.ttf"},
      {"", "DejaVuSans.ttf"},
  };
  for (const Case& c : cases) {
    gdifont::LOGFONTA lf = Ansi(c.face, -20);
    gdifont::HFONT a = gdifont::CreateFontIndirectA(&lf);
    ASSERT_NE(a, nullptr) << c.face;
    EXPECT_NE(std::string(GDI_FontFile(a)).find(c.fileHas), std::string::npos)
        << c.face << " -> " << GDI_FontFile(a);
    gdifont::LOGFONTW w{};
    // Both records begin with the same fields, so everything before the face name can be copied as
    // bytes. The name differs in unit width and is widened one character at a time, with the
    // zeroed record supplying the terminator.
    std::memcpy(&w, &lf, offsetof(gdifont::LOGFONTA, lfFaceName));
    for (int i = 0; c.face[i] != 0; ++i) w.lfFaceName[i] = char16_t(c.face[i]);
    gdifont::HFONT b = gdifont::CreateFontIndirectW(&w);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(GDI_FontFile(a), GDI_FontFile(b));
    gdifont::DeleteObject(a);
    gdifont::DeleteObject(b);
  }
  // The same family at weight 700 must resolve to another file, which shows that the weight takes
  // part in the match.
  gdifont::LOGFONTA bold = Ansi("DejaVu Sans", -20, 700);
  gdifont::HFONT f = gdifont::CreateFontIndirectA(&bold);
  EXPECT_NE(std::string(GDI_FontFile(f)).find("Bold"), std::string::npos);
  gdifont::DeleteObject(f);
  // A face name filling its whole field without a terminator is read up to
  // the field's end only.
  gdifont::LOGFONTA full{};
  std::memset(full.lfFaceName, 'A', sizeof full.lfFaceName);
  f = gdifont::CreateFontIndirectA(&full);
  EXPECT_NE(f, nullptr);
  gdifont::DeleteObject(f);
}

TEST(GdiFont, MetricsFollowTheHeightConvention) {
  Fixture em(Ansi("Liberation Sans", -40));
  gdifont::TEXTMETRICA tm{};
  ASSERT_TRUE(gdifont::GetTextMetricsA(em.dc, &tm));
  EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
  // A negative height asks for the em height, which is the cell height without its internal
  // leading.
  EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 40);
  EXPECT_GT(tm.tmMaxCharWidth, 0);
  Fixture cell(Ansi("Liberation Sans", 40));
  ASSERT_TRUE(gdifont::GetTextMetricsA(cell.dc, &tm));
  // A positive height asks for the whole cell, ascent plus descent; one pixel of difference is
  // allowed for rounding.
  EXPECT_NEAR(tm.tmHeight, 40, 1);

  const UINT need = gdifont::GetOutlineTextMetricsA(em.dc, 0, nullptr);
  ASSERT_GT(need, sizeof(gdifont::OUTLINETEXTMETRICA));
  std::vector<uint8_t> buffer(need);
  auto* otm = reinterpret_cast<gdifont::OUTLINETEXTMETRICA*>(buffer.data());
  // One byte short must fail outright instead of giving a truncated record.
  EXPECT_EQ(gdifont::GetOutlineTextMetricsA(em.dc, need - 1, otm), 0u);
  ASSERT_EQ(gdifont::GetOutlineTextMetricsA(em.dc, need, otm), need);
  // The name fields are offsets, not pointers, so they are added to the start of the buffer before
  // being read as strings.
  const char* base = reinterpret_cast<const char*>(buffer.data());
  EXPECT_STREQ(base + otm->otmpStyleName, "Regular");
  EXPECT_STREQ(base + otm->otmpFullName, "Liberation Sans Regular");
  // Read again from the em context, as tm now holds the metrics of the positive-height font.
  gdifont::TEXTMETRICA emMetrics{};
  gdifont::GetTextMetricsA(em.dc, &emMetrics);
  EXPECT_EQ(otm->otmTextMetrics.tmHeight, emMetrics.tmHeight);
}

TEST(GdiFont, GlyphBitmapsEqualTheEngineRendering) {
  Fixture f(Ansi("DejaVu Sans", -30));
  Reference ref(GDI_FontFile(f.font), 30);
  struct Case {
    UINT code;
    int16_t m11, m12, m21, m22;  // integer parts
  } cases[] = {{'A', 1, 0, 0, 1}, {'g', 1, 0, 0, 1}, {'R', 0, -1, 1, 0}, {'Q', -1, 0, 0, -1}};
  for (const Case& c : cases) {
    // FIXED holds its fraction first, so {0, n} is the whole number n.
    gdifont::MAT2 m{{0, c.m11}, {0, c.m12}, {0, c.m21}, {0, c.m22}};
    gdifont::GLYPHMETRICS gm{};
    const uint64_t before = GDI_GlyphRequests();
    const DWORD size = gdifont::GetGlyphOutlineA(f.dc, c.code, gdifont::GGO_BITMAP, &gm, 0, nullptr, &m);
    ASSERT_NE(size, gdifont::GDI_ERROR);
    std::vector<uint8_t> bits(size);
    ASSERT_EQ(gdifont::GetGlyphOutlineA(f.dc, c.code, gdifont::GGO_BITMAP, &gm, size, bits.data(), &m), size);
    // The size query and the copy each count as a request.
    EXPECT_EQ(GDI_GlyphRequests(), before + 2);
    // Rows are padded to four bytes: a box 19 pixels wide takes 4 bytes a row, one 33 wide takes
    // 8.
    const UINT stride = (gm.gmBlackBoxX + 31) / 32 * 4;
    EXPECT_EQ(size, stride * gm.gmBlackBoxY);
    std::vector<std::pair<int, int>> got;
    for (UINT r = 0; r < gm.gmBlackBoxY; ++r)
      for (UINT x = 0; x < gm.gmBlackBoxX; ++x)
        if (bits[r * stride + x / 8] & (0x80 >> (x % 8)))
          got.emplace_back(gm.gmptGlyphOrigin.x + int(x), -gm.gmptGlyphOrigin.y + int(r));
    // MAT2 computes x' = eM11 x + eM21 y, while FT_Matrix lists xx, xy, yx, yy, so the two
    // off-diagonal terms change places. For 'R' this gives x' = y and y' = -x, a quarter turn
    // clockwise.
    FT_Matrix fm{FT_Fixed(c.m11) * 65536, FT_Fixed(c.m21) * 65536, FT_Fixed(c.m12) * 65536,
                 FT_Fixed(c.m22) * 65536};
    // Both lists run row by row and left to right, so they compare without sorting.
    EXPECT_EQ(got, ref.Ink(char16_t(c.code), 0, 0, &fm)) << char(c.code);
  }
  gdifont::MAT2 id{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  gdifont::GLYPHMETRICS gm{};
  EXPECT_EQ(gdifont::GetGlyphOutlineA(f.dc, 'A', 7, &gm, 0, nullptr, &id), gdifont::GDI_ERROR);
  EXPECT_EQ(gdifont::GetGlyphOutlineA(nullptr, 'A', gdifont::GGO_BITMAP, &gm, 0, nullptr, &id), gdifont::GDI_ERROR);
  // Four bytes hold a single row of a narrow glyph, far less than an 'A' of this size needs.
  uint8_t tiny[4];
  EXPECT_EQ(gdifont::GetGlyphOutlineA(f.dc, 'A', gdifont::GGO_BITMAP, &gm, sizeof tiny, tiny, &id), gdifont::GDI_ERROR);
}

// The native outline turned back into an engine outline renders exactly as
// the glyph itself does.
TEST(GdiFont, NativeOutlinesRoundTripThroughTheEngine) {
  Fixture f(Ansi("Liberation Serif", -50));
  Reference ref(GDI_FontFile(f.font), 50);
  for (char16_t ch : {u'O', u'g', u'&', u'i', u'%'}) {
    gdifont::MAT2 id{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    gdifont::GLYPHMETRICS gm{};
    const DWORD size = gdifont::GetGlyphOutlineW(f.dc, ch, gdifont::GGO_NATIVE, &gm, 0, nullptr, &id);
    ASSERT_NE(size, gdifont::GDI_ERROR);
    std::vector<uint8_t> buf(size);
    ASSERT_EQ(gdifont::GetGlyphOutlineW(f.dc, ch, gdifont::GGO_NATIVE, &gm, size, buf.data(), &id), size);
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> ends;
    // Turns 16.16 into FreeType's 26.6 by dividing by 1024: value 3 with fract 32768 is 229376,
    // giving 224, or 3.5 pixels. The fraction is added to a signed whole part, so -0.5 is stored
    // as value -1 with fract 32768.
    auto fx = [](const gdifont::POINTFX& p) {
      auto v = [](gdifont::FIXED x) { return FT_Pos((int32_t(x.value) * 65536 + x.fract) / 1024); };
      return FT_Vector{v(p.x), v(p.y)};
    };
    std::size_t at = 0;
    while (at < buf.size()) {
      gdifont::TTPOLYGONHEADER h;
      // Records are copied out because they sit in a plain byte buffer; the polygon's cb then
      // bounds the curves that follow it.
      std::memcpy(&h, buf.data() + at, sizeof h);
      ASSERT_EQ(h.dwType, gdifont::TT_POLYGON_TYPE);
      ASSERT_LE(at + h.cb, buf.size());
      points.push_back(fx(h.pfxStart));
      tags.push_back(FT_CURVE_TAG_ON);
      std::size_t c = at + sizeof h;
      while (c < at + h.cb) {
        WORD head[2];
        std::memcpy(head, buf.data() + c, sizeof head);
        ASSERT_TRUE(head[0] == gdifont::TT_PRIM_LINE || head[0] == gdifont::TT_PRIM_QSPLINE);
        for (WORD k = 0; k < head[1]; ++k) {
          gdifont::POINTFX p;
          std::memcpy(&p, buf.data() + c + 4 + k * sizeof p, sizeof p);
          points.push_back(fx(p));
          // In a quadratic spline only the last point lies on the curve. Three points become
          // control, control, on, and FreeType implies the on-curve point midway between two
          // neighbouring controls, just as this format does.
          const bool on = head[0] == gdifont::TT_PRIM_LINE || k + 1 == head[1];
          tags.push_back(on ? FT_CURVE_TAG_ON : FT_CURVE_TAG_CONIC);
        }
        c += 4 + head[1] * sizeof(gdifont::POINTFX);
      }
      ASSERT_EQ(c, at + h.cb);
      // FreeType marks a contour by the index of its last point and closes it back to the first by
      // itself.
      ends.push_back(short(points.size() - 1));
      at += h.cb;
    }
    // The outline borrows the three vectors, so it is filled in only once they have stopped
    // growing.
    FT_Outline o{};
    o.n_contours = short(ends.size());
    o.n_points = short(points.size());
    o.points = points.data();
    o.tags = tags.data();
    o.contours = ends.data();
    FT_Bitmap a{}, b{};
    // Loaded without hinting, since the native outline is expected to carry the unhinted shape.
    FT_Load_Char(ref.face, ch, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING);
    FT_Outline* orig = &ref.face->glyph->outline;
    FT_BBox box;
    FT_Outline_Get_CBox(orig, &box);
    // The box is in 1/64 pixel and is widened to whole pixels with one to spare: xMin -10 and xMax
    // 1300 give -1 and 20, hence a width of 23.
    const int w = int((box.xMax >> 6) - (box.xMin >> 6) + 2), r = int((box.yMax >> 6) - (box.yMin >> 6) + 2);
    std::vector<uint8_t> pa(size_t(w) * r), pb(size_t(w) * r);
    for (FT_Bitmap* bm : {&a, &b}) {
      bm->rows = unsigned(r);
      bm->width = unsigned(w);
      bm->pitch = w;
      bm->pixel_mode = FT_PIXEL_MODE_GRAY;
      bm->num_grays = 256;
    }
    a.buffer = pa.data();
    b.buffer = pb.data();
    // Masking with ~63 rounds down to a whole pixel, so the shift keeps the subpixel position and
    // thus the grey levels. Both outlines move by the original's box, so a displaced copy would
    // still show as a difference.
    FT_Outline_Translate(orig, -(box.xMin & ~63), -(box.yMin & ~63));
    FT_Outline_Translate(&o, -(box.xMin & ~63), -(box.yMin & ~63));
    ASSERT_EQ(FT_Outline_Get_Bitmap(ref.lib, orig, &a), 0);
    ASSERT_EQ(FT_Outline_Get_Bitmap(ref.lib, &o, &b), 0);
    EXPECT_EQ(pa, pb) << char(ch);
  }
}

TEST(GdiFont, TextOutDrawsTheEngineRenderingIntoSections) {
  for (LONG escapement : {0, 900}) {
    gdifont::LOGFONTA lf = Ansi("DejaVu Sans", -24);
    lf.lfEscapement = lf.lfOrientation = escapement;
    Fixture f(lf);
    gdifont::TEXTMETRICA tm{};
    gdifont::GetTextMetricsA(f.dc, &tm);
    Reference ref(GDI_FontFile(f.font), 24);
    for (WORD bitCount : {WORD(1), WORD(24)}) {
      const int d = 120;
      gdifont::BITMAPINFO bi{};
      bi.bmiHeader = gdifont::BITMAPINFOHEADER{40, d, -d, 1, bitCount, gdifont::BI_RGB, 0, 0, 0, 2, 0};
      // Entry 0 is white and entry 1 stays zero, which is black, so black text sets bits in the
      // one-bit section.
      bi.bmiColors[0] = gdifont::RGBQUAD{255, 255, 255, 0};
      void* bits = nullptr;
      gdifont::HBITMAP dib = gdifont::CreateDIBSection(f.dc, &bi, gdifont::DIB_RGB_COLORS, &bits, 0, 0);
      ASSERT_NE(dib, nullptr);
      gdifont::HGDIOBJ old = gdifont::SelectObject(f.dc, dib);
      // For 120 pixels this gives 16 bytes a row at one bit and 360 at 24 bits.
      const int stride = (d * bitCount + 31) / 32 * 4;
      std::memset(bits, bitCount == 1 ? 0 : 255, size_t(stride) * d);
      gdifont::SetTextColor(f.dc, 0);
      ASSERT_TRUE(gdifont::TextOutA(f.dc, 40, 40, "Hj", 2));
      std::vector<std::pair<int, int>> want;
      FT_Matrix m{0x10000, 0, 0, 0x10000};
      // Text is placed by the top left of its cell, but FreeType draws from the baseline, one
      // ascent lower.
      int ox = 40, oy = 40 + tm.tmAscent;
      if (escapement == 900) {
        // A quarter turn counter-clockwise maps (x, y) to (-y, x) with y upwards. The ascent then
        // extends to the left, so the baseline lies one ascent right of the reference point and
        // the text runs up the bitmap.
        m = FT_Matrix{0, -0x10000, 0x10000, 0};
        ox = 40 + tm.tmAscent;
        oy = 40;
      }
      for (char16_t ch : {u'H', u'j'}) {
        auto ink = ref.Ink(ch, ox, oy, &m);
        want.insert(want.end(), ink.begin(), ink.end());
        // Uses the advance Ink left in the glyph slot, rounded to whole pixels. When turned, the
        // advance is in y and points up, so it is subtracted from the device y.
        const int adv = int((ref.face->glyph->advance.x + 32) >> 6);
        if (escapement == 0) ox += adv;
        else oy -= int((ref.face->glyph->advance.y + 32) >> 6);
      }
      // Neighbouring glyphs may share a pixel, which the bitmap can show only once, so duplicates
      // go. Sorting by x and then y matches the column-by-column scan below.
      std::sort(want.begin(), want.end());
      want.erase(std::unique(want.begin(), want.end()), want.end());
      std::vector<std::pair<int, int>> got;
      const auto* p = static_cast<const uint8_t*>(bits);
      for (int x = 0; x < d; ++x)
        for (int y = 0; y < d; ++y) {
          // In the 24-bit section the blue byte alone decides, as the background is 255 and the
          // ink 0.
          const bool ink = bitCount == 1 ? (p[y * stride + x / 8] & (0x80 >> (x % 8))) != 0
                                         : p[y * stride + 3 * x] == 0;
          if (ink) got.emplace_back(x, y);
        }
      EXPECT_EQ(got, want) << escapement << " " << bitCount;
      // The section has to leave the context before it can be deleted, and the next pass selects a
      // new one.
      gdifont::SelectObject(f.dc, old);
      gdifont::DeleteObject(dib);
    }
  }
}

TEST(GdiFont, ExtentsSumTheAdvances) {
  Fixture f(Ansi("DejaVu Sans Mono", -20));
  gdifont::SIZE one{}, four{};
  ASSERT_TRUE(gdifont::GetTextExtentPoint32A(f.dc, "M", 1, &one));
  ASSERT_TRUE(gdifont::GetTextExtentPoint32W(f.dc, u"MMMM", 4, &four));
  // The sum is rounded once, so this equality needs a fixed-pitch face whose advance is close
  // enough to a whole pixel that four leftovers do not reach the next one.
  EXPECT_EQ(four.cx, 4 * one.cx);
  gdifont::TEXTMETRICA tm{};
  gdifont::GetTextMetricsA(f.dc, &tm);
  EXPECT_EQ(one.cy, tm.tmHeight);
  EXPECT_FALSE(gdifont::GetTextExtentPoint32A(f.dc, "M", 1, nullptr));
}

TEST(GdiFont, ObjectsAndContexts) {
  EXPECT_EQ(gdifont::CreateDCA("PRINTER", nullptr, nullptr, nullptr), nullptr);
  gdifont::HDC display = gdifont::CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(gdifont::SetMapMode(display, gdifont::MM_TEXT), gdifont::MM_TEXT);
  gdifont::HDC dc = gdifont::CreateCompatibleDC(display);
  gdifont::LOGFONTA lf = Ansi("DejaVu Sans", -12);
  gdifont::HFONT font = gdifont::CreateFontIndirectA(&lf);
  gdifont::HGDIOBJ stock = gdifont::SelectObject(dc, font);
  ASSERT_NE(stock, nullptr);
  EXPECT_FALSE(gdifont::DeleteObject(font));  // still selected
  EXPECT_EQ(gdifont::SelectObject(dc, stock), font);
  EXPECT_TRUE(gdifont::DeleteObject(font));
  // The stock font is selected at this point, yet deletion answers true and leaves it usable, as
  // the metrics call below confirms.
  EXPECT_TRUE(gdifont::DeleteObject(stock));  // stock objects survive
  gdifont::TEXTMETRICA tm{};
  EXPECT_TRUE(gdifont::GetTextMetricsA(dc, &tm));
  gdifont::BITMAPINFO bad{};
  bad.bmiHeader = gdifont::BITMAPINFOHEADER{40, 8, 8, 1, 8, gdifont::BI_RGB, 0, 0, 0, 0, 0};
  // Starts as a non-null value so that the check below proves a refused section, here for 8 bits a
  // pixel, clears the caller's pointer.
  void* bits = reinterpret_cast<void*>(1);
  EXPECT_EQ(gdifont::CreateDIBSection(dc, &bad, gdifont::DIB_RGB_COLORS, &bits, 0, 0), nullptr);
  EXPECT_EQ(bits, nullptr);
  gdifont::DeleteDC(dc);
  gdifont::DeleteDC(display);
}

}  // namespace

// fontconfig keeps caches of its own that it never frees before exit; they
// are not ours to report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
