// The picture controls' rules that need no page: illustration ids, the
// paper-path layers, the colour-mode tables, the DIB check, keyed drawing
// at 16 and 32 bits, and one palette per picture.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "ui/pages/PIC_Bitmaps.h"
#include "ui/pages/PIC_Illustration.h"
#include "ui/pages/PIC_Layers.h"
#include "ui/tests/PIC_TestImages.h"

namespace {

// Exercises the picture helpers directly, on records and bitmaps that small builders make in
// memory; one test loads a resource module instead. Lookups are compared with literal ids and
// positions, while drawing results are read back as top-down 0xRRGGBB pixels, so the bitmap's own
// depth doesn't matter to the comparison. The tests that create GDI objects note the live-object
// count first and compare it at the end, so whatever a test is handed must be deleted before that
// last check. Out-parameters such as palettes start at zero, which is how a test tells whether it
// received something to delete.
ILLUSTRATION Record(uint16_t kind, uint16_t pages, uint16_t order, uint32_t v1337, uint8_t v437 = 0) {
  ILLUSTRATION r{};
  r.orientation = 1;
  r.pagesPerSheet = pages;
  r.pageOrder = order;
  r.value1337 = v1337;
  r.layoutKind = kind;
  // With this code a kind 1 record resolves to 5590 below; the same record with 0x0505 resolves to
  // 0.
  r.tileCode = 0x0202;
  r.value437 = v437;
  return r;
}

TEST(PicIllustration, IdsFollowTheFamilyRowAndColumn) {
  const struct {
    ILLUSTRATION record;
    int32_t id;
  } cases[] = {
      {Record(0, 1, 0, 0), 5410},      {Record(0, 16, 5, 1), 5514},  {Record(0, 16, 5, 1, 2), 5547},
      {Record(0, 32, 6, 1), 5586},     {Record(1, 1, 0, 0), 5590},   {Record(2, 1, 0, 0), 5614},
      {Record(0, 3, 0, 0), 0},         {Record(0, 2, 1, 0), 5414},   {Record(0, 2, 2, 1), 5426},
      {Record(0, 4, 7, 0), 0},         {Record(5, 1, 0, 0), -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PIC_IllustrationId(c.record), c.id) << c.record.pagesPerSheet << " " << c.record.pageOrder;
  // Row 25 is the last of the first run; the run after row 26 leaves
  // 5515-5546 unused.
  std::set<int32_t> ids;
  // Six page counts, seven orders, two borders, four sides and two orientations make 672 records.
  // Many share a picture or have none, and the set folds them down to 37 * 4 = 148 different ids.
  for (uint16_t pages : {1, 2, 4, 8, 16, 32})
    for (uint16_t order = 0; order <= 6; ++order)
      for (uint32_t border : {0u, 1u})
        for (uint8_t side : {0, 1, 2, 3})
          for (uint16_t orientation : {1, 2}) {
            ILLUSTRATION r = Record(0, pages, order, border, side);
            r.orientation = orientation;
            // Zero means the record has no picture, so it is kept out of the set; counting it
            // would make the total 149.
            if (const int32_t id = PIC_IllustrationId(r)) ids.insert(id);
          }
  EXPECT_EQ(ids.size(), 37u * 4);
  for (int32_t id : ids) EXPECT_TRUE(id < 5515 || id > 5546) << id;
  ILLUSTRATION tiled = Record(1, 1, 0, 0);
  tiled.tileCode = 0x0505;
  EXPECT_EQ(PIC_IllustrationId(tiled), 0);
}

// Runs the whole chain: settings become codes, codes become five keys, and the keys select layers.
// Each layer is flattened to {bitmap id, x, y} so that a case can be written as plain numbers, in
// drawing order.
std::vector<std::vector<uint32_t>> PathLayers(PATHSETTINGS s) {
  uint32_t keys[5];
  PIC_PathKeys(PIC_PathCodes(s), keys);
  PATHENTRY layers[8];
  std::vector<std::vector<uint32_t>> out;
  // The returned count bounds the loop. Entries past it were never given a value here and must not
  // be read.
  for (uint32_t i = 0, n = PIC_CollectPathLayers(keys, layers); i < n; ++i)
    out.push_back({layers[i].bitmapId, layers[i].x, layers[i].y});
  return out;
}

TEST(PicPaperPath, KeysPickTheLayersInTableOrder) {
  // Settings 7, 328, 8, 342, 343, 437, 1329, 445.
  EXPECT_EQ(PathLayers({1, 1, 5, 0, 0, 0, 0, 0}),
            (std::vector<std::vector<uint32_t>>{{7600, 40, 19}, {7684, 35, 14}}));
  EXPECT_EQ(PathLayers({1, 1, 9, 1, 1, 0, 0, 0}),
            (std::vector<std::vector<uint32_t>>{
                {7597, 32, 31}, {7603, 80, 44}, {7599, 27, 26}, {7703, 35, 53}, {7505, 29, 28}, {7518, 30, 53}}));
  const auto third = PathLayers({1, 1, 8, 2, 1, 0, 0, 1});
  ASSERT_EQ(third.size(), 6u);
  EXPECT_EQ(third[0], (std::vector<uint32_t>{7600, 40, 19}));
  EXPECT_EQ(third[1], (std::vector<uint32_t>{7684, 35, 14}));
  EXPECT_EQ(third[2], (std::vector<uint32_t>{7687, 68, 26}));
  EXPECT_TRUE(third[3][0] >= 7703 || (third[3][0] >= 7605 && third[3][0] <= 7618)) << "one layer of table 4";
  EXPECT_EQ(third[4], (std::vector<uint32_t>{7506, 51, 19}));
  EXPECT_EQ(third[5], (std::vector<uint32_t>{7525, 45, 21}));
  const auto fourth = PathLayers({2, 1, 3, 0, 0, 0, 1, 0});
  // Tables 1 and 4 add one layer each from their ranges.
  ASSERT_EQ(fourth.size(), 5u);
  EXPECT_EQ(fourth[0], (std::vector<uint32_t>{7599, 32, 31}));
  EXPECT_TRUE(fourth[1][0] >= 7603 && fourth[1][0] <= 7682);
  EXPECT_EQ(fourth[2], (std::vector<uint32_t>{7685, 27, 14}));
  EXPECT_EQ(fourth[4], (std::vector<uint32_t>{7719, 52, 39}));
  // The long tables' counts and ids.
  const struct {
    uint32_t table, filled, ids, low, high;
  } tables[] = {{1, 192, 80, 7603, 7682}, {3, 64, 16, 7687, 7702}, {4, 256, 24, 7605, 7718}};
  for (const auto& t : tables) {
    // Many keys share a layer, so used slots and distinct ids are counted apart: table 3 uses 64
    // of its 256 slots for 16 ids, which is the whole range 7687 to 7702. Table 4's 24 ids leave
    // gaps in theirs.
    std::set<uint32_t> ids;
    uint32_t filled = 0;
    for (uint32_t k = 0; k < 256; ++k) {
      const PATHENTRY& e = PIC_PathTable(t.table)[k];
      if (e.bitmapId == 0) {
        EXPECT_EQ(e.source, 0) << t.table << " " << k;
        continue;
      }
      ++filled;
      ids.insert(e.bitmapId);
      EXPECT_EQ(e.source, 3);
      EXPECT_GE(e.bitmapId, t.low);
      EXPECT_LE(e.bitmapId, t.high);
    }
    EXPECT_EQ(filled, t.filled) << t.table;
    EXPECT_EQ(ids.size(), t.ids) << t.table;
  }
}

TEST(PicColourMode, TablesPickOneBitmap) {
  // Settings 270, 271, 390, 293 and whether 270's list offers 2.
  EXPECT_EQ(PIC_ColourModeId(1, 513, 0, 0, -1), 901);
  EXPECT_EQ(PIC_ColourModeId(2, 1032, 6, 2, -1), 930);
  EXPECT_EQ(PIC_ColourModeId(2, 1, 0, 4, -1), 917);
  EXPECT_EQ(PIC_ColourModeId(0, 257, 1, 2, 1), 0);
  // The same four settings give 895, 896 or 0 as the last argument goes from 1 to 0 to -1, so a
  // missing option list must not be treated like a list that lacks the option.
  EXPECT_EQ(PIC_ColourModeId(0, 1, 0, 1, 1), 895);
  EXPECT_EQ(PIC_ColourModeId(0, 1, 0, 1, 0), 896);
  EXPECT_EQ(PIC_ColourModeId(0, 1, 0, 1, -1), 0) << "no option list";
  EXPECT_EQ(PIC_ColourModeId(4, 1, 0, 1, 1), 0);
}

// A packed 8 x 2 DIB in a GlobalAlloc block.
std::vector<uint8_t> Dib(uint32_t headerSize, uint16_t bits, uint32_t colours, uint32_t compression, size_t rowsShort) {
  // headerSize goes into the size field alone; 40 bytes are written whatever it says. The "header
  // size 12" case therefore differs from a good picture in that one field.
  BITMAPINFOHEADER h{headerSize, 8, 2, 1, bits, compression, 0, 0, 0, colours, 0};

  std::vector<uint8_t> d(sizeof h);
  std::memcpy(d.data(), &h, sizeof h);
  // The three masks are present as 12 zero bytes, so the block is long enough and the refusal has
  // to come from the mask values.
  if (compression == BI_BITFIELDS) d.resize(d.size() + 12, 0);
  // All the claimed entries are really written. With 300 colours that is 1200 bytes, so the count
  // is what is refused, not a block that is too small.
  d.resize(d.size() + 4 * size_t{colours}, 0x40);
  // Rows are padded to four bytes: eight pixels of 24 bits are 192 bits, giving 24 bytes, and of 7
  // bits are 56 bits, giving 8 bytes.
  const size_t stride = (8 * size_t{bits} + 31) / 32 * 4;
  // Despite its name, rowsShort is a number of bytes: 1 leaves the last row one byte incomplete,
  // the smallest shortage there can be.
  d.resize(d.size() + stride * 2 - rowsShort, 0x11);
  return d;
}

// 32-bit pixels 2^30 wide make a row of 2^32 bytes; the block holds 16.
std::vector<uint8_t> WideDib() {
  // Two rows of 32 bytes less 48 leave the 16 bytes of pixels.
  std::vector<uint8_t> d = Dib(40, 32, 0, BI_RGB, 48);
  // 2^30 pixels of four bytes are 2^32 bytes, which is 0 in 32-bit arithmetic. A check that
  // multiplied in 32 bits would find that such rows fit in any block.
  const int32_t width = int32_t{1} << 30;
  // The width follows the four-byte size field, hence offset 4.
  std::memcpy(d.data() + 4, &width, 4);
  return d;
}

TEST(PicDibCheck, RefusedPicturesAreNotDrawn) {
  const struct {
    const char* what;
    std::vector<uint8_t> dib;
    bool good;
  } cases[] = {
      {"8 bits, 16 colours", Dib(40, 8, 16, BI_RGB, 0), true},
      {"24 bits", Dib(40, 24, 0, BI_RGB, 0), true},
      {"header size 12", Dib(12, 8, 16, BI_RGB, 0), false},
      {"7 bits", Dib(40, 7, 0, BI_RGB, 0), false},
      {"300 colours at 8 bits", Dib(40, 8, 300, BI_RGB, 0), false},
      {"bit fields without masks", Dib(40, 16, 0, BI_BITFIELDS, 0), false},
      {"a row short", Dib(40, 24, 0, BI_RGB, 1), false},
      {"rows of 2^32 bytes", WideDib(), false},
  };
  const uint32_t objects = GDI_LiveObjects();
  for (const auto& c : cases) {
    PICDIB checked{};
    EXPECT_EQ(PIC_CheckDib(c.dib.data(), c.dib.size(), &checked), c.good) << c.what;
    // The same bytes as a data-file picture: the check takes its block's size.
    void* block = GlobalAlloc(GMEM_FIXED, c.dib.size());
    // A GMEM_FIXED handle is the address of the memory itself, so the bytes can be copied in
    // without locking.
    std::memcpy(block, c.dib.data(), c.dib.size());
    HPALETTE palette = 0;
    HBITMAP bitmap = 0;
    const HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    // No length is passed here, unlike in the direct check above, so the "a row short" case passes
    // only if the real block size is found out.
    EXPECT_EQ(PIC_BitmapFromDib(1, screen, block, &palette, &bitmap), c.good ? kPicOk : kPicFailed) << c.what;
    if (bitmap != 0) DeleteObject(bitmap);
    if (palette != 0) DeleteObject(palette);
    DeleteDC(screen);
    GlobalFree(block);
  }
  EXPECT_EQ(GDI_LiveObjects(), objects);
}

// A 4 x 1 picture: magenta, red, magenta, green.
HBITMAP KeyedPicture(uint16_t bits) {
  const uint32_t colours[4] = {0xFF00FF, 0xFF0000, 0xFF00FF, 0x00FF00};
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD table[256];
  } info{{40, 4, -1, 1, bits, BI_RGB, 0, 0, 0, bits == 8 ? 256u : 0u, 0}, {}};
  // RGBQUAD stores blue, green, red, so {0, 0, 255, 0} is red. The indices 0, 1, 0, 2 then spell
  // the same four pixels as the colours array.
  info.table[0] = {255, 0, 255, 0};
  info.table[1] = {0, 0, 255, 0};
  info.table[2] = {0, 255, 0, 0};
  const uint8_t indices[4] = {0, 1, 0, 2};
  void* pixels = nullptr;
  const HBITMAP b = CreateDIBSection(0, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &pixels, 0, 0);
  if (bits == 8) {
    // Four one-byte indices fill the row exactly, with no padding. They are written directly so
    // that no colour matching can choose another table entry.
    std::memcpy(pixels, indices, 4);
  } else {
    struct {
      BITMAPINFOHEADER header;
    } as32{{40, 4, -1, 1, 32, BI_RGB, 0, 0, 0, 0, 0}};
    // The pixels are supplied at 32 bits and GDI converts them to the section's depth, so 16, 24
    // and 32 bits need no packing code of their own.
    SetDIBits(0, b, 0, 1, colours, reinterpret_cast<BITMAPINFO*>(&as32), DIB_RGB_COLORS);
  }
  return b;
}

TEST(PicKeyedDrawing, MagentaShowsTheBackgroundAndNothingElseDoes) {
  const uint32_t objects = GDI_LiveObjects();
  const struct {
    const char* display;
    uint16_t bits;
    DWORD masks[3];
    uint32_t red, green, background;
  } targets[] = {{"32", 32, {0, 0, 0}, 0xFF0000, 0x00FF00, 0x123456},
                 {"16 (5-6-5)", 16, {0xF800, 0x07E0, 0x001F}, 0xFF0000, 0x00FF00, 0x103552}};
  for (const auto& t : targets) {
    for (uint16_t bits : {8, 16, 24, 32}) {
      struct {
        BITMAPINFOHEADER header;
        DWORD masks[3];
      } info{{40, 4, -1, 1, t.bits, t.bits == 16 ? BI_BITFIELDS : BI_RGB, 0, 0, 0, 0, 0},
             {t.masks[0], t.masks[1], t.masks[2]}};
      void* pixels = nullptr;
      const HBITMAP surface = CreateDIBSection(0, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &pixels, 0, 0);
      const HDC dc = CreateCompatibleDC(0);
      const HGDIOBJ old = SelectObject(dc, surface);
      const HBRUSH brush = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
      const RECT all{0, 0, 4, 1};
      FillRect(dc, &all, brush);
      DeleteObject(brush);
      const HBITMAP picture = KeyedPicture(bits);
      EXPECT_EQ(PIC_DrawEntry(dc, BITMAPENTRY{picture, 0, 0}), kPicOk) << t.display << " " << bits;
      // The surface has to leave the DC first: GetDIBits wants a bitmap that is not selected, and
      // a selected one cannot be deleted.
      SelectObject(dc, old);
      DeleteDC(dc);
      EXPECT_EQ(PIC_BitmapImage(surface).pixels,
                (std::vector<uint32_t>{t.background, t.red, t.background, t.green}))
          << t.display << " display, picture at " << bits;
      DeleteObject(picture);
      DeleteObject(surface);
    }
  }
  EXPECT_EQ(GDI_LiveObjects(), objects);
}

TEST(PicTables, LayersGrowTheTableByFiveAndMirroringSwapsColumns) {
  const uint32_t objects = GDI_LiveObjects();
  BITMAPENTRY* table = nullptr;
  for (int i = 0; i < 12; ++i) {
    // The table takes over this bitmap, so the loop does not delete it. Nine layers and the end
    // mark fill ten entries; the tenth layer, at i = 9, needs an eleventh and brings the size to
    // 15.
    const HBITMAP b = KeyedPicture(32);
    ASSERT_EQ(PIC_AppendLayer(&table, b, i, -i), kPicOk);
    // Ten entries first, then five more at a time, always with an end mark.
    EXPECT_EQ(GlobalSize(table) / sizeof(BITMAPENTRY), i < 9 ? 10u : 15u) << i;
    EXPECT_EQ(table[i + 1].bitmap, 0u);
  }
  EXPECT_EQ(table[11].x, 11);
  EXPECT_EQ(table[11].y, -11);
  EXPECT_EQ(PIC_AppendLayer(&table, 0, 0, 0), kPicNoArgument);
  const HBITMAP mirrored = PIC_MirrorBitmap(table[0].bitmap);
  ASSERT_NE(mirrored, 0u);
  // The row magenta, red, magenta, green comes back in reverse. The mirrored copy is a separate
  // bitmap that the caller deletes, while the original stays in the table.
  EXPECT_EQ(PIC_BitmapImage(mirrored).pixels, (std::vector<uint32_t>{0x00FF00, 0xFF00FF, 0xFF0000, 0xFF00FF}));
  DeleteObject(mirrored);
  // This also frees the twelve bitmaps, since nothing else deletes them and the live count must
  // return to its start. Zero is the result for a freed table and 1 for a null one.
  EXPECT_EQ(PIC_FreeBitmapTable(table), 0);
  EXPECT_EQ(PIC_FreeBitmapTable(nullptr), 1);
  EXPECT_EQ(GDI_LiveObjects(), objects);
}

TEST(PicPalettes, TwoTwoHundredFiftySixColourLayersShareOnePalette) {
  RSM_Module* module = RSM_LoadFile(VORRES_DIR "/vorres.krs");
  ASSERT_NE(module, nullptr);
  const uint32_t objects = GDI_LiveObjects();
  HPALETTE palette = 0;
  HBITMAP first = 0, second = 0;
  ASSERT_EQ(PIC_LoadResBitmap(module, 0, 373, &palette, &first), kPicOk);
  ASSERT_NE(palette, 0u);
  const HPALETTE made = palette;
  // The palette made by the first call is passed in again and must be reused. A second palette
  // would overwrite the handle, and the live count would rise by four instead of three.
  ASSERT_EQ(PIC_LoadResBitmap(module, 0, 373, &palette, &second), kPicOk);
  EXPECT_EQ(palette, made);
  EXPECT_EQ(GDI_LiveObjects(), objects + 3) << "two bitmaps and one palette";
  // Through the palette each layer shows the resource's own colours.
  RSM_Bitmap dib;
  ASSERT_TRUE(RSM_GetBitmap(module, 373, &dib));
  EXPECT_EQ(PIC_BitmapImage(first), PIC_DecodeResource(dib));
  HBITMAP opaque = 0;
  // A failed load leaves the palette with the test, which still deletes it once below.
  EXPECT_EQ(PIC_LoadResBitmap(module, 0, 9999, &palette, &opaque), kPicMissing);
  DeleteObject(first);
  DeleteObject(second);
  DeleteObject(palette);
  EXPECT_EQ(GDI_LiveObjects(), objects);
  RSM_Free(module);
}

}  // namespace
