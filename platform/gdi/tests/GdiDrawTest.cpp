// Memory contexts, DIB sections and blits, read back at 32 bits.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gdi/Gdi.h"

namespace {

// 0x00RRGGBB, the order of a 32-bit DIB's pixels.
constexpr uint32_t kBlack = 0x000000, kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF,
                   kYellow = 0xFFFF00, kCyan = 0x00FFFF, kMagenta = 0xFF00FF;

// A header with room for a colour table or three masks behind it.
struct Info {
  // The table must follow the header directly, since GDI looks for palette entries or masks right
  // behind it.
  BITMAPINFOHEADER header;
  DWORD table[256];
};

struct Depth {
  // Used for messages alone; the masks count just when compression is BI_BITFIELDS.
  const char* name;
  uint16_t bits;
  DWORD compression;
  DWORD masks[3];
};

// The 8-bit palette puts red, green and blue at index bits 2, 1 and 0, so
// that raster operations on indices act as they do on pure colours.
Info MakeInfo(const Depth& d, int width, int height) {
  // A positive height makes a bottom-up bitmap and a negative one top-down; the sign is passed
  // through as given. The table stays zero unless one of the branches below fills it.
  Info info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = width;
  info.header.biHeight = height;
  info.header.biPlanes = 1;
  info.header.biBitCount = d.bits;
  info.header.biCompression = d.compression;
  // Filling 256 entries rather than 8 matters for operations that invert: red is index 4, its
  // complement is 0xFB, and the low bits 011 of that give cyan, as inverting the colour does.
  // Likewise index 4 ^ 6 is 2, green, just as red ^ yellow is.
  if (d.bits == 8)
    for (uint32_t i = 0; i < 256; ++i)
      info.table[i] = ((i & 4) != 0 ? 0xFF0000u : 0) | ((i & 2) != 0 ? 0xFF00u : 0) | ((i & 1) != 0 ? 0xFFu : 0);
  if (d.compression == BI_BITFIELDS) std::memcpy(info.table, d.masks, sizeof d.masks);
  return info;
}

// The result points into the argument, which must outlive the call it is passed to.
BITMAPINFO* AsInfo(Info& i) { return reinterpret_cast<BITMAPINFO*>(&i); }

const Depth k32{"32", 32, BI_RGB, {0, 0, 0}};

// Top row first, as 32-bit pixels.
void Put(HBITMAP bitmap, int width, const std::vector<uint32_t>& pixels) {
  // The row count comes from the vector, whose size should be a multiple of the width. It is made
  // signed before the minus, as negating a size_t would wrap round.
  Info info = MakeInfo(k32, width, -static_cast<int>(pixels.size() / width));
  ASSERT_EQ(SetDIBits(0, bitmap, 0, UINT(pixels.size() / width), pixels.data(), AsInfo(info), DIB_RGB_COLORS),
            int(pixels.size() / width));
}

std::vector<uint32_t> Read(HBITMAP bitmap, int width, int height) {
  // The filler shows up rows that GetDIBits leaves alone: after the masking below they read
  // 0xADBEEF, which no test expects.
  std::vector<uint32_t> out(size_t(width) * height, 0xDEADBEEF);
  Info info = MakeInfo(k32, width, -height);
  // EXPECT and not ASSERT, since a fatal assertion can't be used in a function that returns a
  // value.
  EXPECT_EQ(GetDIBits(0, bitmap, 0, UINT(height), out.data(), AsInfo(info), DIB_RGB_COLORS), height);
  for (uint32_t& p : out) p &= 0xFFFFFF;
  return out;
}

// A DIB section selected into a memory context of its own.
struct Surface {
  HDC dc = 0;
  HBITMAP bitmap = 0;
  HGDIOBJ stock = 0;
  void* bits = nullptr;
  Surface(const Depth& d, int width, int height) {
    // The height goes in positive, so the section is bottom-up and bits points at the bottom row.
    Info info = MakeInfo(d, width, height);
    dc = CreateCompatibleDC(0);
    bitmap = CreateDIBSection(dc, AsInfo(info), DIB_RGB_COLORS, &bits, 0, 0);
    stock = SelectObject(dc, bitmap);
  }
  ~Surface() {
    // The old bitmap has to go back first: a selected bitmap is refused by DeleteObject and would
    // stay in the live count.
    SelectObject(dc, stock);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
};

TEST(GdiBlits, EveryRasterOperationAtEveryDepthOnATwoByTwoTable) {
  // The colours below have channels of 0 or 255, which survive five or six bits unchanged, so one
  // set of expected values serves each depth.
  const Depth depths[] = {{"8 palettized", 8, BI_RGB, {0, 0, 0}},
                          {"16 5-5-5", 16, BI_RGB, {0, 0, 0}},
                          {"16 5-6-5 bitfields", 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}},
                          {"24", 24, BI_RGB, {0, 0, 0}},
                          {"32", 32, BI_RGB, {0, 0, 0}},
                          {"32 bitfields, blue high", 32, BI_BITFIELDS, {0x0000FF, 0x00FF00, 0xFF0000}}};
  // Pixel i of the three lists is combined by position. For pixel 1 SRCINVERT gives blue ^ red,
  // magenta; in the 8-bit palette that is index 1 ^ 4 = 5, magenta again.
  const std::vector<uint32_t> dst = {kBlack, kRed, kGreen, kWhite};
  const std::vector<uint32_t> src = {kWhite, kBlue, kYellow, kBlack};
  const std::vector<uint32_t> pat = {kCyan, kRed, kBlack, kMagenta};
  const struct {
    const char* name;
    DWORD rop;
    uint32_t (*expect)(uint32_t p, uint32_t s, uint32_t d);
  } rops[] = {
      {"SRCCOPY", SRCCOPY, [](uint32_t, uint32_t s, uint32_t) { return s; }},
      {"SRCAND", SRCAND, [](uint32_t, uint32_t s, uint32_t d) { return s & d; }},
      {"SRCPAINT", SRCPAINT, [](uint32_t, uint32_t s, uint32_t d) { return s | d; }},
      {"SRCINVERT", SRCINVERT, [](uint32_t, uint32_t s, uint32_t d) { return s ^ d; }},
      {"NOTSRCCOPY", NOTSRCCOPY, [](uint32_t, uint32_t s, uint32_t) { return ~s & 0xFFFFFF; }},
      {"PATCOPY", PATCOPY, [](uint32_t p, uint32_t, uint32_t) { return p; }},
      {"PATINVERT", PATINVERT, [](uint32_t p, uint32_t, uint32_t d) { return p ^ d; }},
      {"DSTINVERT", DSTINVERT, [](uint32_t, uint32_t, uint32_t d) { return ~d & 0xFFFFFF; }},
      {"BLACKNESS", BLACKNESS, [](uint32_t, uint32_t, uint32_t) { return kBlack; }},
      {"WHITENESS", WHITENESS, [](uint32_t, uint32_t, uint32_t) { return kWhite; }},
  };
  // Taken before the loops, so that the check at the end covers the contexts, bitmaps and brushes
  // of each combination.
  const uint32_t live = GDI_LiveObjects();
  for (const Depth& d : depths) {
    for (const auto& r : rops) {
      SCOPED_TRACE(std::string(d.name) + " " + r.name);
      Surface to(d, 2, 2), from(d, 2, 2), tile(d, 2, 2);
      ASSERT_NE(to.bitmap, 0u);
      Put(to.bitmap, 2, dst);
      Put(from.bitmap, 2, src);
      Put(tile.bitmap, 2, pat);
      // Proves the round trip through this depth first, so that a conversion error isn't taken for
      // a wrong raster operation.
      ASSERT_EQ(Read(to.bitmap, 2, 2), dst);
      // The tile is as large as the target and starts at its origin, which puts pat[i] on pixel i.
      const HBRUSH brush = CreatePatternBrush(tile.bitmap);
      const HGDIOBJ oldBrush = SelectObject(to.dc, brush);
      // The five operations that take no source go through PatBlt, the rest through BitBlt.
      const BOOL ok = r.rop == PATCOPY || r.rop == PATINVERT || r.rop == DSTINVERT || r.rop == BLACKNESS ||
                              r.rop == WHITENESS
                          ? PatBlt(to.dc, 0, 0, 2, 2, r.rop)
                          : BitBlt(to.dc, 0, 0, 2, 2, from.dc, 0, 0, r.rop);
      EXPECT_TRUE(ok);
      std::vector<uint32_t> want(4);
      for (int i = 0; i < 4; ++i) want[i] = r.expect(pat[i], src[i], dst[i]);
      EXPECT_EQ(Read(to.bitmap, 2, 2), want);
      // The brush is deselected before it is deleted, and before the surface's context goes.
      SelectObject(to.dc, oldBrush);
      EXPECT_TRUE(DeleteObject(brush));
    }
  }
  EXPECT_EQ(GDI_LiveObjects(), live);
}

TEST(GdiBlits, OneBitSourcesTakeTheTextAndBackgroundColoursAndColourSourcesTheBackgroundRule) {
  Surface colour(k32, 2, 1);
  const HDC mono = CreateCompatibleDC(0);
  const HBITMAP bits = CreateCompatibleBitmap(mono, 2, 1);  // one bit, as a new memory context has
  BITMAP b{};
  ASSERT_EQ(GetObjectW(bits, sizeof b, &b), int(sizeof b));
  EXPECT_EQ(b.bmBitsPixel, 1);
  const HGDIOBJ stock = SelectObject(mono, bits);
  Put(bits, 2, {kBlack, kWhite});
  // A 0 bit takes the destination's text colour and a 1 bit its background colour, so black and
  // white arrive as red and blue. RGB puts red in the low byte, while the pixels read back have it
  // in the high one: RGB(255, 0, 0) is 0x0000FF but reads as 0xFF0000.
  SetTextColor(colour.dc, RGB(255, 0, 0));
  SetBkColor(colour.dc, RGB(0, 0, 255));
  ASSERT_TRUE(BitBlt(colour.dc, 0, 0, 2, 1, mono, 0, 0, SRCCOPY));
  EXPECT_EQ(Read(colour.bitmap, 2, 1), (std::vector<uint32_t>{kRed, kBlue}));
  // Back into one bit: the source's background colour becomes white.
  Put(colour.bitmap, 2, {kGreen, kBlue});
  ASSERT_TRUE(BitBlt(mono, 0, 0, 2, 1, colour.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(Read(bits, 2, 1), (std::vector<uint32_t>{kBlack, kWhite}));
  SelectObject(mono, stock);
  DeleteObject(bits);
  DeleteDC(mono);
}

TEST(GdiBlits, StretchingSamplesTheNearestPixelAndNegativeExtentsMirror) {
  Surface from(k32, 2, 1), to(k32, 4, 2);
  Put(from.bitmap, 2, {kRed, kBlue});
  ASSERT_TRUE(StretchBlt(to.dc, 0, 0, 4, 2, from.dc, 0, 0, 2, 1, SRCCOPY));
  EXPECT_EQ(Read(to.bitmap, 4, 2), (std::vector<uint32_t>{kRed, kRed, kBlue, kBlue, kRed, kRed, kBlue, kBlue}));
  ASSERT_TRUE(StretchBlt(to.dc, 3, 0, -4, 1, from.dc, 0, 0, 2, 1, SRCCOPY));
  // Starting at column 3 and running left, red lands on columns 3 and 2 and blue on 1 and 0. The
  // blit was one row high, so row 1 keeps the earlier result.
  EXPECT_EQ(Read(to.bitmap, 4, 1), (std::vector<uint32_t>{kBlue, kBlue, kRed, kRed}));
  // Clipped to the bitmap: nothing outside it is touched.
  ASSERT_TRUE(BitBlt(to.dc, -1, 1, 3, 5, from.dc, 0, 0, SRCCOPY));
  // Columns -1, 0 and 1 match source columns 0, 1 and 2. The first is off the target, the second
  // brings blue to column 0, and the third lies outside the source, so column 1 keeps its red.
  EXPECT_EQ(Read(to.bitmap, 4, 2), (std::vector<uint32_t>{kBlue, kBlue, kRed, kRed, kBlue, kRed, kBlue, kBlue}));
}

TEST(GdiBlits, ASectionsBitsAreItsPixelsBottomRowFirst) {
  const Depth k565{"16", 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}};
  Surface s(k565, 3, 2);
  ASSERT_NE(s.bits, nullptr);
  auto* rows = static_cast<uint16_t*>(s.bits);  // rows of 3 pixels padded to 8 bytes
  rows[0] = 0xF800;  // bottom left
  // A row is 4 words with the padding, so the top row starts at word 4 and its third pixel is word
  // 6.
  rows[4 + 2] = 0xFFFF;  // top right
  EXPECT_EQ(Read(s.bitmap, 3, 2), (std::vector<uint32_t>{kBlack, kBlack, kWhite, kRed, kBlack, kBlack}));
  RECT r{1, 0, 3, 1};
  ASSERT_NE(FillRect(s.dc, &r, GetStockObject(WHITE_BRUSH)), 0);
  // Right and bottom edges are exclusive: the rectangle covers columns 1 and 2 of the top row, and
  // word 5 is column 1.
  EXPECT_EQ(rows[4 + 1], 0xFFFF);
  // A null brush paints nothing, yet the call counts as a success.
  EXPECT_NE(FillRect(s.dc, &r, GetStockObject(NULL_BRUSH)), 0);
  const HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
  // The bottom left pixel, which is word 0 and was red until now.
  r = RECT{0, 1, 1, 2};
  ASSERT_NE(FillRect(s.dc, &r, green), 0);
  EXPECT_EQ(rows[0], 0x07E0);
  DeleteObject(green);
}

TEST(GdiObjects, AHandleOfTheWrongKindOrADeletedOneIsRefused) {
  const uint32_t live = GDI_LiveObjects();
  const HDC dc = CreateCompatibleDC(0);
  const HDC other = CreateCompatibleDC(dc);
  const HBITMAP bitmap = CreateCompatibleBitmap(dc, 4, 4);
  const HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  ASSERT_NE(dc, 0u);
  ASSERT_NE(bitmap, 0u);
  // The handle types convert to one another without a cast, so the kind has to be checked at run
  // time.
  EXPECT_EQ(CreateCompatibleDC(bitmap), 0u);    // a bitmap as a context
  EXPECT_EQ(SelectObject(dc, other), 0u);       // a context as a bitmap
  EXPECT_EQ(SelectObject(bitmap, brush), 0u);   // a bitmap as a context
  EXPECT_FALSE(BitBlt(bitmap, 0, 0, 1, 1, dc, 0, 0, SRCCOPY));
  EXPECT_FALSE(BitBlt(dc, 0, 0, 1, 1, bitmap, 0, 0, SRCCOPY));
  EXPECT_FALSE(PatBlt(dc, 0, 0, 1, 1, SRCCOPY));  // needs a source
  // Contexts go through DeleteDC and other objects through DeleteObject; neither accepts the
  // other's handles.
  EXPECT_FALSE(DeleteDC(bitmap));
  EXPECT_FALSE(DeleteObject(dc));
  Info info = MakeInfo(k32, 4, 4);
  std::vector<uint32_t> px(16);
  EXPECT_EQ(GetDIBits(0, dc, 0, 4, px.data(), AsInfo(info), DIB_RGB_COLORS), 0);

  // A selected bitmap lives in one context and is not deleted under it.
  const HGDIOBJ stock = SelectObject(dc, bitmap);
  ASSERT_NE(stock, 0u);
  EXPECT_EQ(SelectObject(other, bitmap), 0u);
  EXPECT_FALSE(DeleteObject(bitmap));
  EXPECT_EQ(SelectObject(dc, stock), bitmap);
  // Once out of the first context the bitmap may enter the second. The handle returned shows that
  // both contexts began with the same stock bitmap.
  EXPECT_EQ(SelectObject(other, bitmap), stock);
  EXPECT_TRUE(DeleteDC(other));  // gives the bitmap back

  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_EQ(SelectObject(dc, brush), 0u);
  RECT r{0, 0, 1, 1};
  EXPECT_EQ(FillRect(dc, &r, brush), 0);
  // Succeeds because deleting the context that held the bitmap has released it; the second attempt
  // meets a dead handle.
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_FALSE(DeleteObject(bitmap));
  EXPECT_EQ(SelectObject(dc, bitmap), 0u);
  EXPECT_EQ(GetDIBits(0, bitmap, 0, 4, px.data(), AsInfo(info), DIB_RGB_COLORS), 0);
  // Deleting a stock object reports success without effect, as the fill on the next line shows.
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));  // stock objects stay
  EXPECT_NE(FillRect(dc, &r, GetStockObject(BLACK_BRUSH)), 0);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(PatBlt(dc, 0, 0, 1, 1, PATCOPY));
  EXPECT_EQ(GDI_LiveObjects(), live);
}

TEST(GdiBlits, CoordinatesBeyondTwentySevenBitsAreRefused) {
  Surface s(k32, 2, 2), from(k32, 2, 2);
  // The smallest int is written as a subtraction because 2147483648 doesn't fit an int before the
  // minus is applied.
  const int far = 1 << 28, huge = 0x7FFFFFFF, least = -0x7FFFFFFF - 1;
  EXPECT_FALSE(BitBlt(s.dc, least, 0, 2, 2, from.dc, 0, 0, SRCCOPY));
  EXPECT_FALSE(BitBlt(s.dc, 0, 0, huge, huge, from.dc, 0, 0, SRCCOPY));
  EXPECT_FALSE(StretchBlt(s.dc, 0, 0, 2, 2, from.dc, far, 0, least, 1, SRCCOPY));
  // Position plus extent is just -1 here, so no sum overflows; the values are refused for their
  // own size.
  EXPECT_FALSE(PatBlt(s.dc, 0, least, 2, huge, PATCOPY));
  // Exactly 1 << 27 is still accepted. The rectangle ends at column 0, so it succeeds without
  // touching a pixel.
  EXPECT_TRUE(PatBlt(s.dc, -(1 << 27), 0, 1 << 27, 2, PATCOPY));
  EXPECT_FALSE(TextOutW(s.dc, huge, 0, u"x", 1));
  // The width of this rectangle doesn't fit an int.
  RECT r{least, 0, huge, 10};
  EXPECT_EQ(DrawTextW(s.dc, u"x", 1, &r, 0), 0);
}

TEST(GdiObjects, BadDibHeadersAreRefused) {
  const struct {
    uint16_t bits;
    DWORD compression;
    int width, height;
  } bad[] = {{24, BI_BITFIELDS, 2, 2}, {8, BI_BITFIELDS, 2, 2}, {12, BI_RGB, 2, 2}, {32, BI_RGB, 0, 2},
             {32, BI_RGB, 2, 0},       {32, BI_RGB, 1 << 20, 1}, {32, 7, 2, 2}};
  for (const auto& b : bad) {
    // Depth and compression are overwritten after the header is made, so the table is still zero
    // and the two BI_BITFIELDS rows have empty masks as well as an unsupported depth.
    Info info = MakeInfo(k32, b.width, b.height);
    info.header.biBitCount = b.bits;
    info.header.biCompression = b.compression;
    void* bits = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDIBSection(0, AsInfo(info), DIB_RGB_COLORS, &bits, 0, 0), 0u) << b.bits;
  }
  // A depth that does allow masks, so the zero masks are what is refused.
  Info zeroMasks = MakeInfo({"", 32, BI_BITFIELDS, {0, 0, 0}}, 2, 2);
  EXPECT_EQ(CreateDIBSection(0, AsInfo(zeroMasks), DIB_RGB_COLORS, nullptr, 0, 0), 0u);
}

TEST(GdiObjects, DibBitmapsAtSixteenBitsTakeFiveFiveFiveOrTheirOwnMasks) {
  // Two pixels, red and green, bottom-up, one row.
  const struct {
    // Full red is 31 << 10 in 5-5-5 and 31 << 11 in 5-6-5. Reading one layout as the other gives a
    // different colour: 0x03E0 is full green with five bits but 31 of 63 with six.
    Depth depth;
    uint16_t red, green;
  } cases[] = {{{"5-5-5", 16, BI_RGB, {0, 0, 0}}, 0x7C00, 0x03E0},
               {{"5-6-5", 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}}, 0xF800, 0x07E0}};
  for (const auto& c : cases) {
    Info info = MakeInfo(c.depth, 2, 1);
    const uint16_t pixels[2] = {c.red, c.green};
    const HBITMAP b = CreateDIBitmap(0, &info.header, CBM_INIT, pixels, AsInfo(info), DIB_RGB_COLORS);
    ASSERT_NE(b, 0u) << c.depth.name;
    EXPECT_EQ(Read(b, 2, 1), (std::vector<uint32_t>{kRed, kGreen})) << c.depth.name;
    DeleteObject(b);
  }
  Info noMasks = MakeInfo({"", 32, BI_BITFIELDS, {0, 0, 0}}, 2, 1);
  // Eight zero bytes, enough for one row at 32 bits or at 24 bits padded to a multiple of four.
  const uint32_t pixels[2] = {};
  EXPECT_EQ(CreateDIBitmap(0, &noMasks.header, CBM_INIT, pixels, AsInfo(noMasks), DIB_RGB_COLORS), 0u);
  // These masks are usable in themselves, so the refusal is for the 24-bit depth.
  Info fields24 = MakeInfo({"", 24, BI_BITFIELDS, {0xFF, 0xFF00, 0xFF0000}}, 2, 1);
  EXPECT_EQ(CreateDIBitmap(0, &fields24.header, CBM_INIT, pixels, AsInfo(fields24), DIB_RGB_COLORS), 0u);
}

TEST(GdiObjects, TheDisplayDepthMakesTheScreensCompatibleBitmaps) {
  const HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  // The depth is shared by the whole process and the context made before the change reports the
  // new value. The order matters: the loop ends on 32, which the check after the refused 8
  // expects.
  for (int depth : {16, 24, 32}) {
    ASSERT_TRUE(GDI_SetDisplayDepth(depth));
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), depth);
    const HBITMAP b = CreateCompatibleBitmap(screen, 2, 1);
    BITMAP info{};
    ASSERT_EQ(GetObjectW(b, sizeof info, &info), int(sizeof info));
    EXPECT_EQ(info.bmBitsPixel, depth);
    // Colours land at the display's precision: five bits of red and blue
    // and six of green at 16 bits.
    Put(b, 2, {0x8040C0, 0x10F808});
    const std::vector<uint32_t> back = Read(b, 2, 1);
    // Channels round to the nearest level instead of dropping low bits. Blue 0xC0 is 192 * 31 /
    // 255 = 23.3, level 23, which widens to 189, 0xBD; cutting bits would give level 24 and 0xC6.
    // Green 0xF8 becomes level 61 of 63 and returns as 0xF7.
    if (depth == 16) EXPECT_EQ(back, (std::vector<uint32_t>{0x8441BD, 0x10F708}));
    else EXPECT_EQ(back, (std::vector<uint32_t>{0x8040C0, 0x10F808}));
    DeleteObject(b);
  }
  EXPECT_FALSE(GDI_SetDisplayDepth(8));
  EXPECT_EQ(GDI_DisplayDepth(), 32);
  // A memory context still gives the depth of its own bitmap.
  const HDC memory = CreateCompatibleDC(0);
  // A new memory context holds a one-bit bitmap, so the result is one bit deep although the
  // display is at 32.
  const HBITMAP one = CreateCompatibleBitmap(memory, 1, 1);
  BITMAP info{};
  GetObjectW(one, sizeof info, &info);
  EXPECT_EQ(info.bmBitsPixel, 1);
  DeleteObject(one);
  DeleteDC(memory);
  DeleteDC(screen);
}

}  // namespace
