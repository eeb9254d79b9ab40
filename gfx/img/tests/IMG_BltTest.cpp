// Block transfers on the driver's device surface as the engine makes them,
// recorded into a stored page and read back by a reader of the store's
// format: images rebuilt pixel for pixel against the engine's own reading
// of the source, masks bit for bit, fills command by command, and the raster
// operations handed back to the engine against a reference evaluator.
#include <algorithm>
#include <cmath>

#include "gfx/cmx/CMX_Convert.h"
#include "gfx/doc/DOC_Census.h"
#include "gfx/doc/DOC_Document.h"
#include "gfx/drw/DRW_Brush.h"
#include "gfx/drw/DRW_State.h"
#include "gfx/img/DRW_Pixels.h"
#include "gfx/img/tests/IMG_TestSupport.h"
#include "gfx/pbc/tests/PBC_StreamReader.h"
#include "platform/lasterror/LastError.h"

namespace {

constexpr ULONG kWhite = 0xFFFFFF;

// The device colour the engine gives a source pixel.
uint32_t DeviceColour(SURFOBJ* s, XLATEOBJ* x, LONG px, LONG py) {
  const ULONG v = GDI_GetPixel(s, px, py);
  return (x != nullptr ? XLATEOBJ_iXlate(x, v) : v) & kWhite;
}

std::vector<uint32_t> SourceColours(SURFOBJ* s, XLATEOBJ* x, LONG left, LONG top, LONG w, LONG h) {
  std::vector<uint32_t> out;
  for (LONG y = top; y < top + h; ++y)
    for (LONG i = left; i < left + w; ++i) out.push_back(DeviceColour(s, x, i, y));
  return out;
}

// Ink of monochrome output, from its definition.
uint8_t Ink(uint32_t c) {
  const uint32_t b = c & 0xFF, g = (c >> 8) & 0xFF, r = (c >> 16) & 0xFF;
  return static_cast<uint8_t>(255 - ((28 * b + 151 * g + 77 * r) >> 8));
}

// A ROP3 from its definition: bit (P << 2 | S << 1 | D) of the code is the
// result for those operand bits, bit by bit of the colours.
uint32_t Rop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d) {
  uint32_t r = 0;
  for (int bit = 0; bit < 24; ++bit) {
    const int index = int((p >> bit) & 1) << 2 | int((s >> bit) & 1) << 1 | int((d >> bit) & 1);
    r |= uint32_t((code >> index) & 1) << bit;
  }
  return r;
}

// A device colour as colour commands store it: its bytes in memory order
// (blue, green, red), read as one number.
int64_t StoredColour(uint32_t c) { return int64_t{(c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF)}; }

const StoredCommand* First(const std::vector<StoredCommand>& commands, const std::string& op) {
  for (const StoredCommand& c : commands)
    if (c.op == op) return &c;
  return nullptr;
}

// The clip commands among the stored ones, in order.
std::vector<std::string> ClipOps(const std::vector<StoredCommand>& commands) {
  std::vector<std::string> out;
  for (const StoredCommand& c : commands)
    if (c.op == "AR" || c.op == "AB" || c.op == "Ab" || c.op == "AC") out.push_back(c.op);
  return out;
}

using ImgBlt = ImgFixture;

// Every source depth with its translations, odd x, both row orders: the
// stored image rebuilds exactly what the engine reads from the source.
TEST_F(ImgBlt, SourcesOfEveryDepthArriveAsTheEngineReadsThem) {
  enum Xl { kNone, kTable, kFields, kTrivial };
  const struct {
    const char* what;
    ULONG format;
    bool topDown;
    Xl xl;
    ULONG entries;
    FLONG r, g, b;
    int space, depth;
  } cases[] = {
      {"1 bpp bottom-up", BMF_1BPP, false, kTable, 2, 0, 0, 0, 11, 1},
      {"4 bpp top-down", BMF_4BPP, true, kTable, 16, 0, 0, 0, 11, 4},
      {"8 bpp bottom-up", BMF_8BPP, false, kTable, 256, 0, 0, 0, 11, 8},
      {"8 bpp, table shorter than the indices", BMF_8BPP, true, kTable, 20, 0, 0, 0, 11, 8},
      {"16 bpp 5-6-5", BMF_16BPP, false, kFields, 0, 0xF800, 0x07E0, 0x001F, 4, 8},
      {"24 bpp untranslated", BMF_24BPP, false, kNone, 0, 0, 0, 0, 4, 8},
      {"24 bpp red and blue exchanged", BMF_24BPP, true, kFields, 0, 0xFF, 0xFF00, 0xFF0000, 4, 8},
      {"24 bpp translated pixel by pixel", BMF_24BPP, false, kFields, 0, 0xFF0000, 0xFF00, 0xFF, 4, 8},
      {"32 bpp alpha dropped", BMF_32BPP, false, kFields, 0, 0xFF0000, 0xFF00, 0xFF, 4, 8},
      {"32 bpp red and blue exchanged", BMF_32BPP, true, kFields, 0, 0xFF, 0xFF00, 0xFF0000, 4, 8},
      {"32 bpp all four bytes kept", BMF_32BPP, false, kTrivial, 0, 0, 0, 0, 4, 8},
  };
  unsigned seed = 1;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    SURFOBJ* src = Bitmap(61, 23, k.format, k.topDown);
    FillRandom(src, ++seed);
    XLATEOBJ* xl = nullptr;
    if (k.xl == kTable) {
      std::mt19937 rng(seed);
      std::vector<ULONG> table(k.entries);
      for (ULONG& e : table) e = rng() & kWhite;
      xl = Table(table);
    } else if (k.xl == kFields) {
      xl = Xlate(GDI_CreateBitfieldXlate(k.r, k.g, k.b));
    } else if (k.xl == kTrivial) {
      xl = Xlate(GDI_CreateXlate(nullptr, 0));
    }
    const LONG sx = 7, sy = 3, w = 45, h = 17;
    const RECTL dest{100, 50, 100 + w, 50 + h};
    const auto commands = Stored([&] { EXPECT_TRUE(BitBlt(src, dest, POINTL{sx, sy}, 0xCCCC, xl, Clip({dest}))); });
    const StoredImage& im = Only(commands, "Cq");
    EXPECT_EQ(w, im.width);
    EXPECT_EQ(h, im.height);
    EXPECT_EQ(k.space, im.colorSpace);
    EXPECT_EQ(k.depth, im.depth);
    EXPECT_EQ(1, im.mask);
    EXPECT_EQ(1, im.method);
    EXPECT_EQ(1, im.order);
    EXPECT_EQ(100.0f, im.x);
    EXPECT_EQ(50.0f, im.y);
    EXPECT_EQ((std::vector<float>{1, 0, 0, 1, 0, 0}), std::vector<float>(im.matrix, im.matrix + 6));
    const int bits = k.space == 11 ? k.depth : 24;
    EXPECT_EQ(k.space == 11 ? 1 << k.depth : 0, im.paletteEntries);
    EXPECT_EQ((size_t(w) * bits + 7) / 8 * h, im.imageSize);
    EXPECT_EQ(SourceColours(src, xl, sx, sy, w, h), StoredPixels(im));
    EXPECT_EQ(std::vector<std::string>{"AR"}, ClipOps(commands)) << "a clip that holds the image is not needed";
  }
}

// A copy's clip is held to its destination: a rectangle clip that holds
// the destination is not sent, one that cuts any edge of it is, before the
// image.
TEST_F(ImgBlt, TheClipOfACopyIsHeldToItsDestination) {
  SURFOBJ* src = Bitmap(40, 20, BMF_24BPP, true);
  const RECTL dest{100, 50, 140, 70};
  const struct {
    const char* what;
    RECTL clip;
    bool sent;
  } cases[] = {
      {"the destination itself", dest, false},   {"its left edge cut", {101, 50, 140, 70}, true},
      {"its top edge cut", {100, 51, 140, 70}, true}, {"its right edge cut", {100, 50, 139, 70}, true},
      {"its bottom edge cut", {100, 50, 140, 69}, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    CLIPOBJ* clip = Clip({k.clip});
    const auto commands = Stored([&] { EXPECT_TRUE(BitBlt(src, dest, POINTL{0, 0}, 0xCCCC, nullptr, clip)); });
    const std::vector<std::string> ops = StoredOps(commands);
    EXPECT_EQ(k.sent ? (std::vector<std::string>{"AR", "AB"}) : std::vector<std::string>{"AR"}, ClipOps(commands));
    if (k.sent) {
      EXPECT_EQ((std::vector<int64_t>{k.clip.left, k.clip.top, k.clip.right, k.clip.bottom}),
                First(commands, "AB")->ints);
      EXPECT_LT(std::find(ops.begin(), ops.end(), "AB"), std::find(ops.begin(), ops.end(), "Cq"));
    }
  }
}

// A monochrome document prints images in ink grey: a colour table becomes
// a grey table, colour rows one grey byte a pixel.
TEST_F(ImgBlt, MonochromeDocumentsSendInkGrey) {
  settings_.Set(kCmxIdColourMode, kCmxMonochrome);
  SURFOBJ* indexed = Bitmap(33, 9, BMF_8BPP, false);
  FillRandom(indexed, 5);
  std::vector<ULONG> table(256);
  std::mt19937 rng(8);
  for (ULONG& e : table) e = rng() & kWhite;
  XLATEOBJ* xl = Table(table);
  SURFOBJ* rgb = Bitmap(33, 9, BMF_24BPP, true);
  FillRandom(rgb, 6);
  for (SURFOBJ* src : {indexed, rgb}) {
    XLATEOBJ* x = src == indexed ? xl : nullptr;
    const auto commands = Stored([&] { EXPECT_TRUE(BitBlt(src, RECTL{0, 0, 33, 9}, POINTL{0, 0}, 0xCCCC, x)); });
    const StoredImage& im = Only(commands, "Cq");
    std::vector<uint32_t> expected;
    for (uint32_t c : SourceColours(src, x, 0, 0, 33, 9)) expected.push_back(Ink(c) * 0x010101u);
    EXPECT_EQ(expected, StoredPixels(im));
    if (src == indexed) {
      EXPECT_EQ(10, im.colorSpace);
      EXPECT_EQ(256u, im.palette.size()) << "one grey byte an entry";
    } else {
      EXPECT_EQ(3, im.colorSpace);
      EXPECT_EQ(33u * 9u, im.imageSize);
    }
  }
}

// The page's colour scan counts the distinct colours of what the page draws:
// the pixels of its images and the colours of its fills (white never).
TEST_F(ImgBlt, ImagesAndFillsJoinThePagesColourScan) {
  SURFOBJ* rgb = Bitmap(4, 2, BMF_24BPP, true);
  const ULONG pixels[8] = {0xFF0000, 0x00FF00, kWhite, 0xFF0000, kWhite, 0x0000FF, 0x00FF00, kWhite};
  for (LONG i = 0; i < 8; ++i) GDI_SetPixel(rgb, i % 4, i / 4, pixels[i]);
  BRUSHOBJ* brush = Brush(GDI_CreateSolidBrush(0x123456));
  pgc_Reset(&pdev_.life.census, 0, kPgcMaxColours);
  Stored([&] {
    EXPECT_TRUE(BitBlt(rgb, RECTL{0, 0, 4, 2}, POINTL{0, 0}, 0xCCCC));
    EXPECT_TRUE(BitBlt(nullptr, RECTL{10, 20, 40, 30}, POINTL{0, 0}, 0xF0F0, nullptr, nullptr, brush));
  });
  EXPECT_TRUE(pgc_IsActive(&pdev_.life.census));
  EXPECT_EQ(4u, pdev_.life.census.count) << "three colours of the image and the brush's";
}

// A black-and-white table is a two-tone image unless it is plainly copied.
TEST_F(ImgBlt, BlackAndWhiteTablesGoGreyUnderOtherRasterOperations) {
  SURFOBJ* src = Bitmap(20, 4, BMF_1BPP, true);
  FillRandom(src, 9);
  XLATEOBJ* xl = Table({0, kWhite});
  for (const std::pair<ROP4, int>& k : {std::pair<ROP4, int>{0xCCCC, 11}, {0x6666, 10}}) {
    const ROP4 rop = k.first;
    const int space = k.second;
    const auto commands = Stored([&] { EXPECT_TRUE(BitBlt(src, RECTL{0, 0, 20, 4}, POINTL{0, 0}, rop, xl)); });
    const StoredImage& im = Only(commands, "Cq");
    EXPECT_EQ(space, im.colorSpace) << std::hex << rop;
    std::vector<uint32_t> expected;
    for (uint32_t c : SourceColours(src, xl, 0, 0, 20, 4))
      expected.push_back(space == 10 ? Ink(c) * 0x010101u : c);
    EXPECT_EQ(expected, StoredPixels(im)) << std::hex << rop;
  }
}

// Black-and-white sources drawn through a solid brush with 0xB8 or 0xE2
// travel as one-bit masks in the brush colour; mask bits are 1 for white
// and the polarity says where the brush goes.
TEST_F(ImgBlt, BlackAndWhiteSourcesThroughTheBrushBecomeMasks) {
  const struct {
    const char* what;
    ULONG format;
    std::vector<ULONG> table;  // empty: no translation
    ROP4 rop;
    bool solidBrush;
    bool grey;       // a grey pixel among the black and white
    const char* op;  // what is drawn
    int polarity;
  } cases[] = {
      {"one bit {white, black}, 0xB8", BMF_1BPP, {kWhite, 0}, 0xB8B8, true, false, "Cp", 0},
      {"one bit {black, white}, 0xB8", BMF_1BPP, {0, kWhite}, 0xB8B8, true, false, "Cp", 1},
      {"one bit {black, white}, 0xE2", BMF_1BPP, {0, kWhite}, 0xE2E2, true, false, "Cp", 0},
      {"one bit {white, black}, 0xE2", BMF_1BPP, {kWhite, 0}, 0xE2E2, true, false, "Cp", 1},
      {"one bit {white, white}", BMF_1BPP, {kWhite, kWhite}, 0xB8B8, true, false, "Cp", 0},
      {"one bit {black, black}", BMF_1BPP, {0, 0}, 0xB8B8, true, false, "Cp", 1},
      {"8 bits of black and white", BMF_8BPP, {kWhite, 0, 0x808080}, 0xE2E2, true, false, "Cp", 0},
      {"24 bits of black and white", BMF_24BPP, {}, 0xB8B8, true, false, "Cp", 1},
      {"8 bits with grey", BMF_8BPP, {kWhite, 0, 0x808080}, 0xB8B8, true, true, "Cq", 0},
      {"one bit through a pattern brush", BMF_1BPP, {0, kWhite}, 0xB8B8, false, false, "Cq", 0},
  };
  SURFOBJ* pattern = Bitmap(8, 8, BMF_1BPP, true);
  FillRandom(pattern, 3);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    SURFOBJ* src = Bitmap(29, 6, k.format, false);
    std::mt19937 rng(11);
    for (LONG y = 0; y < 6; ++y)
      for (LONG x = 0; x < 29; ++x) {
        ULONG v = rng() % 2;
        if (k.format == BMF_24BPP) v = v != 0 ? kWhite : 0;
        GDI_SetPixel(src, x, y, v);
      }
    if (k.grey) GDI_SetPixel(src, 20, 3, 2);
    XLATEOBJ* xl = k.table.empty() ? nullptr : Table(k.table);
    BRUSHOBJ* brush = k.solidBrush ? Brush(GDI_CreateSolidBrush(0x3366CC))
                                   : Brush(GDI_CreatePatternBrush(pattern, Table({0x102030, kWhite}), target_));
    ASSERT_EQ(0, drw_ResetDrawState(pdev_.drawState));
    const auto commands =
        Stored([&] { EXPECT_TRUE(BitBlt(src, RECTL{10, 20, 10 + 27, 20 + 5}, POINTL{1, 1}, k.rop, xl, nullptr, brush)); });
    const StoredImage& im = Only(commands, k.op);
    const StoredCommand* rop = First(commands, "AL");
    ASSERT_NE(nullptr, rop);
    if (std::string(k.op) == "Cq") {
      EXPECT_EQ((std::vector<int64_t>{2, k.rop & 0xFF}), rop->ints);
      continue;
    }
    EXPECT_EQ((std::vector<int64_t>{1, R2_COPYPEN}), rop->ints);
    const StoredCommand* colour = First(commands, "AM");
    ASSERT_NE(nullptr, colour);
    EXPECT_EQ((std::vector<int64_t>{2, 4, StoredColour(0x3366CC)}), colour->ints) << "the brush colour fills";
    EXPECT_EQ(k.polarity, im.polarity);
    EXPECT_EQ(27u, im.width);
    EXPECT_EQ(5u, im.height);
    EXPECT_EQ((27u + 7) / 8 * 5, im.maskSize);
    const bool uniform = k.format == BMF_1BPP && k.table[0] == k.table[1];
    for (uint32_t y = 0; y < 5; ++y)
      for (uint32_t x = 0; x < 27; ++x) {
        const ULONG v = GDI_GetPixel(src, LONG(x) + 1, LONG(y) + 1);
        const bool expected = uniform ? false
                              : k.format == BMF_1BPP ? v != 0
                                                     : DeviceColour(src, xl, LONG(x) + 1, LONG(y) + 1) == kWhite;
        ASSERT_EQ(expected, StoredMaskBit(im.maskRows, 27, x, y)) << x << "," << y;
      }
    // Where the brush goes: polarity 1 where the bit is 0.
    const uint32_t black = k.rop == 0xB8B8 ? 1u : 0u;  // 0xB8 paints the black pixels
    for (uint32_t y = 0; y < 5; ++y)
      for (uint32_t x = 0; x < 27; ++x) {
        const bool brushHere = (im.polarity == 1) != StoredMaskBit(im.maskRows, 27, x, y);
        const bool isBlack = DeviceColour(src, xl, LONG(x) + 1, LONG(y) + 1) == 0;
        ASSERT_EQ(black == 1 ? isBlack : !isBlack, brushHere) << x << "," << y;
      }
  }
}

// The source is cut to its surface; what is left of it is drawn from the
// destination's corner, and nothing left draws nothing and succeeds.
TEST_F(ImgBlt, SourcesAreCutToTheirSurface) {
  const struct {
    const char* what;
    LONG x, y, w, h;
    int width, height;  // 0: no image
    LONG firstX, firstY;
  } cases[] = {
      {"negative x", -3, 2, 20, 5, 17, 5, 0, 2},
      {"negative y", 4, -4, 10, 6, 10, 2, 4, 0},
      {"past the right and bottom edges", 25, 7, 20, 20, 5, 3, 25, 7},
      {"wholly to the right", 40, 0, 5, 5, 0, 0, 0, 0},
      {"wholly above", 0, -9, 5, 5, 0, 0, 0, 0},
  };
  SURFOBJ* src = Bitmap(30, 10, BMF_24BPP, false);
  FillRandom(src, 4);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const auto commands = Stored(
        [&] { EXPECT_TRUE(BitBlt(src, RECTL{200, 300, 200 + k.w, 300 + k.h}, POINTL{k.x, k.y}, 0xCCCC)); });
    if (k.width == 0) {
      EXPECT_EQ(nullptr, First(commands, "Cq"));
      continue;
    }
    const StoredImage& im = Only(commands, "Cq");
    EXPECT_EQ(k.width, im.width);
    EXPECT_EQ(k.height, im.height);
    EXPECT_EQ(200.0f, im.x);
    EXPECT_EQ(300.0f, im.y);
    EXPECT_EQ(SourceColours(src, nullptr, k.firstX, k.firstY, k.width, k.height), StoredPixels(im));
  }
}

TEST_F(ImgBlt, SourcesTheImageCommandsCannotCarryAreRefused) {
  // Without a translation only 24-bit pixels are understood.
  SURFOBJ* indexed = Bitmap(8, 8, BMF_8BPP, true);
  // Image sides are 16-bit.
  SURFOBJ* wide = Bitmap(65536, 1, BMF_1BPP, true);
  XLATEOBJ* xl = Table({0, kWhite});
  // A source whose rows would pass 4 GB: its rows share one buffer, so no
  // more than that buffer may ever be read.
  std::vector<uint8_t> row(size_t{65535} * 3);
  SURFOBJ huge{};
  huge.sizlBitmap = SIZEL{65535, 65535};
  huge.pvBits = huge.pvScan0 = row.data();
  huge.lDelta = 0;
  huge.iBitmapFormat = BMF_24BPP;
  const auto commands = Stored([&] {
    EXPECT_FALSE(BitBlt(indexed, RECTL{0, 0, 8, 8}, POINTL{0, 0}, 0xCCCC));
    EXPECT_FALSE(BitBlt(wide, RECTL{0, 0, 65536, 1}, POINTL{0, 0}, 0xCCCC, xl));
    EXPECT_FALSE(BitBlt(&huge, RECTL{0, 0, 65535, 65535}, POINTL{0, 0}, 0xCCCC));
  });
  EXPECT_EQ(nullptr, First(commands, "Cq"));
  uint32_t bytes = 0;
  const DRWSOURCE all{&huge, nullptr, 0, 0, 65535, 65535};
  EXPECT_EQ(nullptr, drw_ExtractRows(&all, false, &bytes));
}

// A mask surface travels before the image data; its point is held to the
// surface, and what lies past the surface reads 0.
TEST_F(ImgBlt, MaskSurfacesPrecedeTheImageData) {
  SURFOBJ* src = Bitmap(40, 10, BMF_24BPP, true);
  FillRandom(src, 12);
  SURFOBJ* mask = Bitmap(64, 16, BMF_1BPP, false);
  FillRandom(mask, 13);
  const struct {
    const char* what;
    ROP4 rop;
    POINTL point;
    bool masked;
    LONG fromX, fromY;  // mask position of the first bit
  } cases[] = {
      {"odd mask point", 0xCCAA, {5, 3}, true, 5, 3},
      {"negative mask point", 0xCCAA, {-4, -2}, true, 0, 0},
      {"mask point near the corner", 0xCCAA, {60, 12}, true, 60, 12},
      {"a ROP4 of equal halves ignores the mask", 0xCCCC, {5, 3}, false, 0, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(0, drw_ResetDrawState(pdev_.drawState));
    POINTL point = k.point;
    const auto commands =
        Stored([&] { EXPECT_TRUE(BitBlt(src, RECTL{0, 0, 37, 9}, POINTL{2, 1}, k.rop, nullptr, nullptr, nullptr, mask, &point)); });
    const StoredImage& im = Only(commands, "Cq");
    EXPECT_EQ(SourceColours(src, nullptr, 2, 1, 37, 9), StoredPixels(im));
    const StoredCommand* rop = First(commands, "AL");
    ASSERT_NE(nullptr, rop);
    if (!k.masked) {
      EXPECT_EQ(1, im.mask);
      EXPECT_EQ((std::vector<int64_t>{2, 0xCC}), rop->ints);
      continue;
    }
    EXPECT_EQ((std::vector<int64_t>{3, 0xCCAA}), rop->ints);
    EXPECT_EQ(2, im.mask);
    EXPECT_EQ((37u + 7) / 8 * 9, im.maskSize);
    for (uint32_t y = 0; y < 9; ++y)
      for (uint32_t x = 0; x < 37; ++x)
        ASSERT_EQ(GDI_GetPixel(mask, k.fromX + LONG(x), k.fromY + LONG(y)) != 0, StoredMaskBit(im.maskRows, 37, x, y))
            << x << "," << y;
  }
}

// Fills by ROP4: black and white, brushes, inversion, and the operations
// that draw nothing.  A fill without a clip starts the page's clip (the
// InitClip of its first clip operation) before its state; one that draws
// nothing touches no clip either.
TEST_F(ImgBlt, FillsByTheirRasterOperation) {
  BRUSHOBJ* brush = Brush(GDI_CreateSolidBrush(0x123456));
  const struct {
    const char* what;
    ROP4 rop;
    bool brush;
    std::vector<std::string> ops;
    std::vector<int64_t> ropArgs;
    int64_t colour;  // AM's colour, -1 for none
  } cases[] = {
      {"black", 0x0000, false, {"AR", "AM", "AJ", "AL", "AK", "CG"}, {1, R2_COPYPEN}, 0},
      {"white", 0xFFFF, false, {"AR", "AM", "AJ", "AL", "AK", "CG"}, {1, R2_COPYPEN}, 0xFFFFFF},
      {"pattern copy", 0xF0F0, true, {"AR", "AL", "AM", "AJ", "AK", "CG"}, {1, R2_COPYPEN}, 0x123456},
      {"pattern invert", 0x5A5A, true, {"AR", "AL", "AM", "AJ", "AK", "CG"}, {1, R2_XORPEN}, 0x123456},
      {"pattern where the mask would be", 0xAAF0, true, {"AR", "AL", "AM", "AJ", "AK", "CG"}, {1, R2_COPYPEN},
       0x123456},
      {"destination inverted", 0x5555, false, {"AR", "AL", "AJ", "AK", "CG"}, {1, R2_NOT}, -1},
      {"destination kept", 0xAAAA, false, {}, {}, -1},
      {"masked copy without a mask", 0xCCAA, true, {}, {}, -1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(0, drw_ResetDrawState(pdev_.drawState));
    const auto commands = Stored(
        [&] { EXPECT_TRUE(BitBlt(nullptr, RECTL{40, 30, 10, 20}, POINTL{0, 0}, k.rop, nullptr, nullptr, k.brush ? brush : nullptr)); });
    EXPECT_EQ(k.ops, StoredOps(commands));
    if (k.ops.empty()) continue;
    EXPECT_EQ(k.ropArgs, First(commands, "AL")->ints);
    if (k.colour >= 0) {
      EXPECT_EQ((std::vector<int64_t>{2, 4, StoredColour(uint32_t(k.colour))}), First(commands, "AM")->ints);
    }
    EXPECT_EQ((std::vector<int64_t>{kDrwFillAlternate}), First(commands, "AJ")->ints);
    EXPECT_EQ((std::vector<int64_t>{kDrwDrawFill}), First(commands, "AK")->ints);
    EXPECT_EQ((std::vector<int64_t>{10, 20, 40, 30}), First(commands, "CG")->ints) << "normalised";
  }
}

// An unstretched fill that sticks out of a rectangle clip is cut to it
// instead of being clipped; one inside it needs no clip (the page's first
// clip operation is an InitClip all the same).
TEST_F(ImgBlt, FillsThatStickOutOfARectangleClipAreCut) {
  CLIPOBJ* clip = Clip({RECTL{0, 0, 60, 60}});
  BRUSHOBJ* brush = Brush(GDI_CreateSolidBrush(0x00FF00));
  const struct {
    const char* what;
    RECTL rect;
    std::vector<std::string> clipOps;
    std::vector<int64_t> drawn;  // empty: nothing drawn
  } cases[] = {
      {"sticks out", {40, 40, 100, 100}, {}, {40, 40, 60, 60}},
      {"inside", {10, 10, 20, 20}, {"AR"}, {10, 10, 20, 20}},
      {"wholly outside", {70, 70, 80, 80}, {}, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const auto commands = Stored([&] { EXPECT_TRUE(BitBlt(nullptr, k.rect, POINTL{0, 0}, 0xF0F0, nullptr, clip, brush)); });
    EXPECT_EQ(k.clipOps, ClipOps(commands));
    const StoredCommand* drawn = First(commands, "CG");
    if (k.drawn.empty()) {
      EXPECT_EQ(nullptr, drawn);
    } else {
      ASSERT_NE(nullptr, drawn);
      EXPECT_EQ(k.drawn, drawn->ints);
    }
  }
}

// What the raster library cannot take goes back to the engine, which reads
// the paper back (white), combines, and copies the result to the page.
TEST_F(ImgBlt, RasterOperationsHandedBackReachThePageAsTheyEvaluate) {
  SURFOBJ* src = Bitmap(16, 8, BMF_24BPP, false);
  FillRandom(src, 21);
  SURFOBJ* mask = Bitmap(16, 8, BMF_1BPP, true);
  FillRandom(mask, 22);
  BRUSHOBJ* brush = Brush(GDI_CreateSolidBrush(0x20C040));
  for (ROP4 rop : {ROP4{0x66CC}, ROP4{0xF0CC}, ROP4{0xAAF0}, ROP4{0x33CC}}) {
    SCOPED_TRACE(rop);
    POINTL maskPoint{0, 0};
    const auto commands = Stored([&] {
      EXPECT_TRUE(BitBlt(src, RECTL{200, 100, 216, 108}, POINTL{0, 0}, rop, nullptr, nullptr, brush, mask, &maskPoint));
    });
    const StoredImage& im = Only(commands, "Cq");
    EXPECT_EQ(200.0f, im.x);
    EXPECT_EQ(100.0f, im.y);
    std::vector<uint32_t> expected;
    for (LONG y = 0; y < 8; ++y)
      for (LONG x = 0; x < 16; ++x) {
        const uint8_t code = GDI_GetPixel(mask, x, y) != 0 ? uint8_t(rop & 0xFF) : uint8_t(rop >> 8);
        expected.push_back(Rop3(code, 0x20C040, DeviceColour(src, nullptr, x, y), kWhite));
      }
    EXPECT_EQ(expected, StoredPixels(im));
  }
}

// A stretched and mirrored copy: the matrix is the source's extent over
// the destination's as given, the position its corner as given.
TEST_F(ImgBlt, StretchedCopiesCarryTheirScale) {
  SURFOBJ* src = Bitmap(20, 20, BMF_24BPP, true);
  FillRandom(src, 31);
  RECTL dest{300, 400, 340, 380};
  RECTL from{12, 3, 2, 13};
  const auto commands = Stored([&] {
    EXPECT_TRUE(GDI_StretchBltROP(target_, src, nullptr, nullptr, nullptr, &dest, &from, 3, nullptr, 0xCCCC));
  });
  const StoredImage& im = Only(commands, "Cq");
  EXPECT_EQ(300.0f, im.x);
  EXPECT_EQ(400.0f, im.y);
  EXPECT_EQ((std::vector<float>{0.25f, 0, 0, -0.5f, 0, 0}), std::vector<float>(im.matrix, im.matrix + 6));
  EXPECT_EQ(SourceColours(src, nullptr, 2, 3, 10, 10), StoredPixels(im));
}

// The store asks for the predictive coder: the image goes out coded, and a
// reader of the coder's stream gives the rows back.
TEST_F(ImgBlt, CompressedImagesDecodeToTheSource) {
  store_->mode = 8;
  SURFOBJ* src = Bitmap(64, 40, BMF_24BPP, false);
  for (LONG y = 0; y < 40; ++y)
    for (LONG x = 0; x < 64; ++x) GDI_SetPixel(src, x, y, ULONG(x * 4) | ULONG(y * 6) << 8 | 0x800000);
  const auto commands = Stored([&] { EXPECT_TRUE(BitBlt(src, RECTL{0, 0, 64, 40}, POINTL{0, 0}, 0xCCCC)); });
  const StoredImage& im = Only(commands, "Cq");
  EXPECT_EQ(8, im.method);
  EXPECT_EQ(4, im.colorSpace);
  EXPECT_LT(im.imageSize, 64u * 40u * 3u);
  const PbcReadResult decoded = pbcReadStream(im.data, 64, 40, 24);
  ASSERT_TRUE(decoded.ok) << decoded.error;
  std::vector<uint32_t> pixels;
  for (size_t i = 0; i + 2 < decoded.pixels.size(); i += 3)
    pixels.push_back(decoded.pixels[i] | uint32_t{decoded.pixels[i + 1]} << 8 | uint32_t{decoded.pixels[i + 2]} << 16);
  EXPECT_EQ(SourceColours(src, nullptr, 0, 0, 64, 40), pixels);
}

// The gate of every blt: an unknown device, a failed document, a page that
// draws nothing, a page that cannot open.
TEST_F(ImgBlt, BltsAnswerForTheirDocumentFirst) {
  GFXPDEV stranger{};
  const struct {
    const char* what;
    bool strangerPdev;
    uint32_t flags;
    bool sendOnly;    // a fax job that prints no page
    uint32_t docState;
    BOOL result;
  } cases[] = {
      {"a PDEV without its signature", true, 0, false, kDocPageFull, 0},
      {"the document failed", false, kPdevDocumentError, false, kDocPageFull, 0},
      {"drawing suppressed", false, 0, true, kDocPageFull, 1},
      {"the page cannot open", false, 0, false, 0, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    pdev_.stateFlags = k.flags;
    pdev_.fax.faxJob = pdev_.fax.faxSendOnly = k.sendOnly ? 1 : 0;
    pdev_.doc.state = k.docState;
    if (k.strangerPdev) target_->dhpdev = &stranger;
    SetLastError(0);
    const auto commands = Stored([&] { EXPECT_EQ(k.result, BitBlt(nullptr, RECTL{0, 0, 5, 5}, POINTL{0, 0}, 0)); });
    target_->dhpdev = &pdev_;
    EXPECT_TRUE(commands.empty());
    if (k.strangerPdev) {
      EXPECT_EQ(DWORD{ERROR_INVALID_PARAMETER}, GetLastError());
    }
  }
  pdev_.stateFlags = 0;
  pdev_.doc.state = kDocPageFull;
}

}  // namespace
