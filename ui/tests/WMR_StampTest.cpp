// The stamp text box: the size the font's own extent gives, one line's
// height per line, and the italic widening by the slant.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/gdi/Gdi.h"
#include "ui/WMR_Stamp.h"

namespace {

HFONT StampFont(int32_t height, uint8_t italic) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = 700;
  lf.lfItalic = italic;
  const char16_t face[] = u"DejaVu Sans";
  std::copy(face, face + 12, lf.lfFaceName);
  return CreateFontIndirectW(&lf);
}

TEST(WmrMeasureText, TheBoxIsTheTextsExtentWidenedByTheSlantWhenItalic) {
  const HDC dc = CreateCompatibleDC(0);
  ASSERT_NE(dc, 0u);
  for (int32_t height : {-9, -40, -113}) {
    const HFONT font = StampFont(height, 1);
    ASSERT_NE(font, 0u);
    const HGDIOBJ old = SelectObject(dc, font);
    SIZE extent{};
    ASSERT_TRUE(GetTextExtentPoint32W(dc, u"CONFIDENTIAL", 12, &extent));
    SIZE plain{}, italic{};
    ASSERT_EQ(WMR_MeasureText(&plain, dc, u"CONFIDENTIAL", 0), 1);
    EXPECT_EQ(plain.cx, extent.cx) << height;
    EXPECT_EQ(plain.cy, extent.cy) << height;
    ASSERT_EQ(WMR_MeasureText(&italic, dc, u"CONFIDENTIAL", 1), 1);
    EXPECT_EQ(italic.cy, plain.cy);
    EXPECT_EQ(italic.cx, int32_t(float(plain.cx) + float(plain.cy) * 0.2679492f)) << height;
    EXPECT_GT(italic.cx, plain.cx);
    // A second line doubles the height; the widest line sets the width.
    SIZE two{};
    ASSERT_EQ(WMR_MeasureText(&two, dc, u"CONFIDENTIAL\nA", 0), 1);
    EXPECT_EQ(two.cx, plain.cx);
    EXPECT_EQ(two.cy, 2 * plain.cy);
    SelectObject(dc, old);
    DeleteObject(font);
  }
  SIZE none{5, 5};
  EXPECT_EQ(WMR_MeasureText(&none, 0, u"x", 0), 0);
  EXPECT_EQ(none.cx, 0);
  EXPECT_EQ(WMR_MeasureText(nullptr, dc, u"x", 0), 0);
  DeleteDC(dc);
}

}  // namespace
