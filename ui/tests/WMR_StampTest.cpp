// The stamp text box: the size the font's own extent gives, one line's
// height per line, and the italic widening by the slant.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/esc/ESC_Records.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiPrinter.h"
#include "ui/WMR_Stamp.h"
#include "ui/tests/UI_Bmp.h"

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

// What a printer context's driver was handed: each picture's place on the
// page (its box moved by the page origin sent before it) and its size.
struct Drawn {
  int32_t originX = 0, originY = 0;
  struct Picture {
    RECT at;
    int32_t width, height;
  };
  std::vector<Picture> pictures;
};

int OriginEscape(void* user, int code, int inSize, const void* in, int, void*) {
  auto* d = static_cast<Drawn*>(user);
  if (code == VESC_SETPAGEORIGIN && inSize == 8) {
    d->originX = static_cast<int32_t>(esc_Load32(static_cast<const uint8_t*>(in)));
    d->originY = static_cast<int32_t>(esc_Load32(static_cast<const uint8_t*>(in) + 4));
  }
  return 1;
}
int AnyPage(void*) { return 1; }
int RecordPicture(void* user, const GDI_PRINTERDRAW& p) {
  auto* d = static_cast<Drawn*>(user);
  if (p.kind == kGdiDrawPicture)
    d->pictures.push_back({RECT{p.box.left + d->originX, p.box.top + d->originY, p.box.right + d->originX,
                                p.box.bottom + d->originY},
                           p.pictureWidth, p.pictureHeight});
  return 1;
}
const GDI_PRINTERHOOKS kPictureHooks{&OriginEscape, &AnyPage, &AnyPage, &RecordPicture, nullptr};

// A page of 600 x 800 device pixels at 600 dots per inch.
Drawn PrintBitmapStamp(int32_t width, int32_t height, int32_t ppm, uint16_t scale, uint16_t alignment) {
  Drawn drawn;
  const std::string path = UI_WriteBmpFile(::testing::TempDir(), UI_Bmp24(width, height, ppm, [](int32_t, int32_t) {
                                             return 0x404040u;
                                           }));
  EXPECT_FALSE(path.empty());
  const std::u16string wide(path.begin(), path.end());
  ESC_SHEETPOS position{};
  const float page[4] = {0, 0, 600, 800};
  std::memcpy(position.stampArea, page, sizeof page);
  std::memcpy(position.paperArea, page, sizeof page);
  const HDC dc = GDI_CreatePrinterContext(&kPictureHooks, &drawn);
  EXPECT_EQ(1, WMR_DrawBitmapStamp(dc, position, 600, alignment, wide.c_str(), false, scale,
                                   alignment == 0 ? kWmrShiftedArea : kWmrPlacedArea));
  GDI_ReleasePrinterContext(dc);
  ::unlink(path.c_str());
  return drawn;
}

// A file that records one pixel a metre makes a stamp kilometres wide at
// a large scale: bounded, with its proportions, it still prints (it
// vanished, its size wrapping in an integer).
TEST(WmrBitmapStamp, ATinyResolutionIsBoundedAndStillPrints) {
  const Drawn d = PrintBitmapStamp(4500, 45, 1, 10000, 0x0101);
  ASSERT_EQ(1u, d.pictures.size());
  const RECT& at = d.pictures[0].at;
  EXPECT_EQ(65535, at.right - at.left);
  EXPECT_NEAR(655, at.bottom - at.top, 1);
  double size[2] = {};
  BITMAPINFOHEADER h{40, 4500, 45, 1, 24, BI_RGB, 0, 1, 1, 0, 0};
  ASSERT_EQ(1, WMR_BitmapStampSize(h, 10000, 600, size));
  EXPECT_NEAR(4500.0 * 10000 * 600 / 25.4, size[0], 1e3) << "far beyond any integer's room";
}

// Tiles cover the page edge to edge however small they are, in a bounded
// number of drawings each no larger than a page's worth: a tile a few
// pixels wide was one drawing of the whole picture each.
TEST(WmrBitmapStamp, TilesCoverThePageInABoundedNumberOfDrawings) {
  const struct {
    const char* what;
    int32_t ppm;
    uint16_t scale;
  } cases[] = {
      {"tiles larger than the picture", 3780, 1000},  // 100 x 60 at 96 dpi: 625 x 375 pixels
      {"tiles smaller than the picture", 3780, 300},
      {"tiles of a pixel or two", 1000000, 1000},
  };
  for (const auto& c : cases) {
    const Drawn d = PrintBitmapStamp(100, 60, c.ppm, c.scale, 0);
    ASSERT_FALSE(d.pictures.empty()) << c.what;
    EXPECT_LE(d.pictures.size(), 64u * 64u) << c.what;
    std::vector<uint8_t> covered(600 * 800, 0);
    uint64_t handed = 0;
    for (const auto& p : d.pictures) {
      handed += uint64_t(p.width) * uint64_t(p.height);
      for (int32_t y = std::max<int32_t>(0, p.at.top); y < std::min<int32_t>(800, p.at.bottom); ++y)
        for (int32_t x = std::max<int32_t>(0, p.at.left); x < std::min<int32_t>(600, p.at.right); ++x)
          covered[size_t(y) * 600 + size_t(x)] = 1;
    }
    EXPECT_EQ(covered.end(), std::find(covered.begin(), covered.end(), 0)) << c.what;
    EXPECT_LE(handed, 4u * 600u * 800u) << c.what << ": the pixels handed to the driver";
  }
}

}  // namespace
