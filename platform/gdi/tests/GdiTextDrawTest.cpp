// Fonts, text, device capabilities and icons in memory contexts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiDialogUnits.h"
#include "platform/gdi/tests/GDI_TestCanvas.h"

// Named, not anonymous: it shares a batch with the blit tests.
namespace gdi_text_test {

constexpr uint32_t kWhite = 0xFFFFFF, kRed = 0xFF0000, kBlue = 0x0000FF;

struct Canvas : GDI_TestCanvas {
  using GDI_TestCanvas::GDI_TestCanvas;
  // The bounds of every pixel that is not white.
  RECT ink() const {
    RECT r{width, height, 0, 0};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (At(x, y) != kWhite)
          r = RECT{std::min(r.left, x), std::min(r.top, y), std::max(r.right, x + 1), std::max(r.bottom, y + 1)};
    return r;
  }
};

HFONT DialogFont() {
  LOGFONTW lf{};
  lf.lfHeight = -11;
  lf.lfWeight = 400;
  const char16_t face[] = u"DejaVu Sans";
  std::copy(face, face + 12, lf.lfFaceName);
  return CreateFontIndirectW(&lf);
}

TEST(GdiText, ExtentsAgreeWithTheDialogBaseUnitsAndInkStaysInTheCell) {
  const uint32_t live = GDI_LiveObjects();
  Canvas c(120, 30);
  const HFONT font = DialogFont();
  ASSERT_NE(font, 0u);
  const HGDIOBJ stockFont = SelectObject(c.dc, font);
  ASSERT_NE(stockFont, 0u);
  SIZE letters{};
  const char16_t alphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  ASSERT_TRUE(GetTextExtentPoint32W(c.dc, alphabet, 52, &letters));
  LONG cx = 0, cy = 0;
  ASSERT_TRUE(GDI_DialogBaseUnits(u"DejaVu Sans", 8, &cx, &cy));
  EXPECT_EQ((letters.cx / 26 + 1) / 2, cx);
  EXPECT_EQ(letters.cy, cy);

  SIZE size{};
  ASSERT_TRUE(GetTextExtentPoint32W(c.dc, u"Paper", 5, &size));
  SetTextColor(c.dc, RGB(255, 0, 0));
  SetBkMode(c.dc, TRANSPARENT);
  ASSERT_TRUE(TextOutW(c.dc, 10, 5, u"Paper", 5));
  const RECT ink = c.ink();
  EXPECT_GE(ink.left, 10);
  EXPECT_GE(ink.top, 5);
  EXPECT_LE(ink.right, 10 + size.cx);
  EXPECT_LE(ink.bottom, 5 + size.cy);
  EXPECT_GT(ink.right - ink.left, size.cx / 2);
  for (int y = ink.top; y < ink.bottom; ++y)
    for (int x = ink.left; x < ink.right; ++x) EXPECT_TRUE(c.At(x, y) == kWhite || c.At(x, y) == kRed);
  // An opaque background fills the whole cell.
  SetBkMode(c.dc, OPAQUE);
  SetBkColor(c.dc, RGB(0, 0, 255));
  ASSERT_TRUE(TextOutW(c.dc, 10, 5, u"Paper", 5));
  EXPECT_EQ(c.ink().left, 10);
  EXPECT_EQ(c.ink().bottom, 5 + size.cy);
  EXPECT_EQ(c.At(10, 5), kBlue);

  EXPECT_EQ(SelectObject(c.dc, stockFont), font);
  EXPECT_TRUE(DeleteObject(font));
  EXPECT_EQ(SelectObject(c.dc, font), 0u);  // deleted
  EXPECT_FALSE(TextOutW(c.bitmap, 0, 0, u"x", 1));
  EXPECT_EQ(GetDeviceCaps(c.dc, LOGPIXELSX), 96);
  EXPECT_EQ(GetDeviceCaps(c.dc, LOGPIXELSY), 96);
  EXPECT_EQ(GetDeviceCaps(c.dc, BITSPIXEL), 32);
  EXPECT_EQ(GetDeviceCaps(c.bitmap, LOGPIXELSX), 0);
  EXPECT_EQ(GDI_LiveObjects(), live + 2);  // the canvas's context and bitmap
}

TEST(GdiText, DrawTextBreaksCentresAndUnderlinesItsPrefix) {
  Canvas c(200, 60);
  SIZE line{}, file{}, amp{}, one{};
  ASSERT_TRUE(GetTextExtentPoint32W(c.dc, u"Print both sides", 16, &line));
  ASSERT_TRUE(GetTextExtentPoint32W(c.dc, u"File", 4, &file));
  ASSERT_TRUE(GetTextExtentPoint32W(c.dc, u"&", 1, &amp));

  // Word breaks at the last space that keeps the line inside the box.
  RECT box{0, 0, line.cx - 1, 0};
  EXPECT_EQ(DrawTextW(c.dc, u"Print both sides", -1, &box, DT_CALCRECT | DT_WORDBREAK), 2 * line.cy);
  EXPECT_EQ(box.bottom, 2 * line.cy);
  EXPECT_LT(box.right, line.cx);
  box = RECT{0, 0, 0, 0};
  EXPECT_EQ(DrawTextW(c.dc, u"a\r\nb\nc", -1, &box, DT_CALCRECT), 3 * line.cy);
  box = RECT{0, 0, 0, 0};
  EXPECT_EQ(DrawTextW(c.dc, u"&File", -1, &box, DT_CALCRECT), line.cy);
  EXPECT_EQ(box.right, file.cx);
  box = RECT{0, 0, 0, 0};
  DrawTextW(c.dc, u"a&&b", -1, &box, DT_CALCRECT | DT_SINGLELINE);
  GetTextExtentPoint32W(c.dc, u"a&b", 3, &one);
  EXPECT_EQ(box.right, one.cx);
  box = RECT{0, 0, 0, 0};
  DrawTextW(c.dc, u"&", -1, &box, DT_CALCRECT | DT_NOPREFIX);
  EXPECT_EQ(box.right, amp.cx);

  // Centred: the ink's margins differ by the rounding and the glyphs' bearings.
  RECT r{0, 0, 200, 20};
  ASSERT_GT(DrawTextW(c.dc, u"File", 4, &r, DT_CENTER | DT_SINGLELINE), 0);
  const RECT ink = c.ink();
  EXPECT_LE(std::abs((ink.left - 0) - (200 - ink.right)), 4) << ink.left << " " << ink.right;
  // A prefix underlines its letter below the baseline, nothing else.
  Canvas u(60, 20);
  RECT ur{0, 0, 60, 20};
  DrawTextW(u.dc, u"File", 4, &ur, DT_SINGLELINE);
  const RECT plain = u.ink();
  std::fill(u.pixels, u.pixels + 60 * 20, kWhite);
  DrawTextW(u.dc, u"&File", 5, &ur, DT_SINGLELINE);
  EXPECT_GT(u.ink().bottom, plain.bottom);
  // Clipped to the box unless DT_NOCLIP.
  std::fill(u.pixels, u.pixels + 60 * 20, kWhite);
  RECT small{0, 0, 3, 20};
  DrawTextW(u.dc, u"File", 4, &small, DT_SINGLELINE);
  EXPECT_LE(u.ink().right, 3);
  DrawTextW(u.dc, u"File", 4, &small, DT_SINGLELINE | DT_NOCLIP);
  EXPECT_GT(u.ink().right, 3);
}

// Each glyph of a line sits where the extent of the text before it ends,
// and a broken line's glyphs start over at the box's edge.
TEST(GdiText, GlyphsSitAtTheirPrefixesExtents) {
  const HFONT font = DialogFont();
  ASSERT_NE(font, 0u);
  const char16_t text[] = u"Wavy fit, AVA Tj";
  const int n = 16;
  Canvas whole(200, 40), pieces(200, 40);
  for (Canvas* c : {&whole, &pieces}) {
    SelectObject(c->dc, font);
    SetBkMode(c->dc, TRANSPARENT);
  }
  ASSERT_TRUE(TextOutW(whole.dc, 3, 2, text, n));
  for (int i = 0; i < n; ++i) {
    SIZE before{};
    ASSERT_TRUE(GetTextExtentPoint32W(pieces.dc, text, i, &before));
    ASSERT_TRUE(TextOutW(pieces.dc, 3 + before.cx, 2, text + i, 1));
  }
  EXPECT_TRUE(std::equal(whole.pixels, whole.pixels + 200 * 40, pieces.pixels));

  SIZE line{};
  ASSERT_TRUE(GetTextExtentPoint32W(whole.dc, u"Wavy fit,", 9, &line));
  std::fill(whole.pixels, whole.pixels + 200 * 40, kWhite);
  std::fill(pieces.pixels, pieces.pixels + 200 * 40, kWhite);
  RECT box{0, 0, line.cx, 40};
  ASSERT_EQ(DrawTextW(whole.dc, u"Wavy fit, AVA", -1, &box, DT_WORDBREAK), 2 * line.cy);
  ASSERT_TRUE(TextOutW(pieces.dc, 0, 0, u"Wavy fit,", 9));
  ASSERT_TRUE(TextOutW(pieces.dc, 0, line.cy, u"AVA", 3));
  EXPECT_TRUE(std::equal(whole.pixels, whole.pixels + 200 * 40, pieces.pixels));
  for (Canvas* c : {&whole, &pieces}) SelectObject(c->dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}

// A font with an escapement draws its line turned: the ink's principal
// axis (from the second moments of the inked pixels, y upwards) follows the
// escapement, and the line starts at the reference point.
TEST(GdiText, EscapementTurnsTheLineAboutItsReferencePoint) {
  const uint32_t live = GDI_LiveObjects();
  for (int escapement : {0, 300, 450, 900, 1350, 3300}) {
    SCOPED_TRACE(escapement);
    Canvas c(200, 200);
    LOGFONTW lf{};
    lf.lfHeight = -16;
    lf.lfWeight = 400;
    lf.lfEscapement = escapement;
    const char16_t face[] = u"DejaVu Sans";
    std::copy(face, face + 12, lf.lfFaceName);
    const HFONT font = CreateFontIndirectW(&lf);
    ASSERT_NE(font, 0u);
    const HGDIOBJ before = SelectObject(c.dc, font);
    SetBkMode(c.dc, TRANSPARENT);
    const char16_t text[] = u"HHHHHHHHHH";
    ASSERT_TRUE(TextOutW(c.dc, 100, 100, text, 10));
    double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        if (c.At(x, y) != kWhite) {
          const double u = x + 0.5, v = -(y + 0.5);
          n += 1, sx += u, sy += v, sxx += u * u, syy += v * v, sxy += u * v;
        }
    ASSERT_GT(n, 100);
    const double mx = sx / n, my = sy / n;
    const double cxx = sxx / n - mx * mx, cyy = syy / n - my * my, cxy = sxy / n - mx * my;
    const double pi = 3.14159265358979323846;
    const double axis = 0.5 * std::atan2(2 * cxy, cxx - cyy) * 180 / pi;
    // An axis has no direction: compare modulo 180 degrees.
    double off = std::fmod(axis - escapement / 10.0, 180.0);
    if (off > 90) off -= 180;
    if (off < -90) off += 180;
    EXPECT_LT(std::fabs(off), 3.0) << axis;
    // The ink's centre lies along the turned line, ahead of the reference
    // point (within the cell's half height across it).
    const double angle = escapement / 10.0 * pi / 180;
    const double along = (mx - 100) * std::cos(angle) + (my + 100) * std::sin(angle);
    const double across = -(mx - 100) * std::sin(angle) + (my + 100) * std::cos(angle);
    EXPECT_GT(along, 20);
    EXPECT_LT(std::fabs(across + 8), 8) << across;
    SelectObject(c.dc, before);
    DeleteObject(font);
  }
  EXPECT_EQ(GDI_LiveObjects(), live);
}

TEST(GdiIcons, DrawIconExAndsTheMaskAndXorsTheImageAtTheSizeAsked) {
  // Mask: left column transparent (1), right column opaque (0).
  const uint8_t maskRows[] = {0x80, 0, 0x80, 0};  // 2 x 2, rows padded to 2 bytes
  const HBITMAP mask = CreateBitmap(2, 2, 1, 1, maskRows);
  const uint32_t image[] = {0, kRed, 0, kRed};
  const HBITMAP colour = CreateBitmap(2, 2, 1, 32, image);
  ICONINFO ii{TRUE_, 1, 1, mask, colour};
  const HICON icon = CreateIconIndirect(&ii);
  ASSERT_NE(icon, 0u);
  Canvas c(4, 4);
  c.pixels[0] = kBlue;
  ASSERT_TRUE(DrawIconEx(c.dc, 0, 0, icon, 4, 4, 0, 0, DI_NORMAL));
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(c.At(0, y), y == 0 ? kBlue : kWhite) << y;
    EXPECT_EQ(c.At(1, y), kWhite) << y;
    EXPECT_EQ(c.At(2, y), kRed) << y;
    EXPECT_EQ(c.At(3, y), kRed) << y;
  }
  EXPECT_FALSE(DrawIconEx(c.dc, 0, 0, mask, 0, 0, 0, 0, DI_NORMAL));  // a bitmap as an icon
  DestroyIcon(icon);
  DeleteObject(mask);
  DeleteObject(colour);
}

}  // namespace gdi_text_test
