/*
 * Builds modules in memory, by hand or through the writer, and checks that the reader gives back
 * the same fields and refuses damaged copies outright. Dib and EveryKind supply the content that
 * RSM_BuildModule packs, and Locate then finds where a record landed, so that a test can compare
 * its bytes or damage one field. Locate reads the bytes itself instead of asking the reader, which
 * keeps the expected offsets independent of the code under test.
 */
#include "platform/resmod/ResModule.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A module laid out by hand from the format's description: one string
// table with ids 5 ("Hi") and 9 ("").
std::vector<uint8_t> HandMade() {
  // The header takes 16 bytes and one section entry 12, so the table starts at 28. Offsets inside
  // it count from its own start: a 4-byte count and two 12-byte entries put "Hi" at 28, byte 56 of
  // the file. Lengths count UTF-16 units, and the empty string's offset 32 is exactly the table's
  // end.
  return {'K', 'R', 'S', '1', 1, 0, 1, 0, 60, 0, 0, 0, 0, 0, 0, 0,   // header, size 60
          1, 0, 0, 0, 28, 0, 0, 0, 32, 0, 0, 0,                       // strings at 28, 32 bytes
          2, 0, 0, 0,                                                 // two strings
          5, 0, 0, 0, 28, 0, 0, 0, 2, 0, 0, 0,                        // id 5 at 28, 2 units
          9, 0, 0, 0, 32, 0, 0, 0, 0, 0, 0, 0,                        // id 9, empty
          'H', 0, 'i', 0};
}

TEST(ResModule, ReadsAModuleLaidOutFromTheDescription) {
  const auto bytes = HandMade();
  RSM_Module* m = RSM_LoadBytes(bytes.data(), bytes.size());
  ASSERT_NE(m, nullptr);
  char16_t buf[8];
  EXPECT_EQ(LoadStringW(m, 5, buf, 8), 2);
  EXPECT_EQ(std::u16string(buf), u"Hi");
  EXPECT_EQ(LoadStringW(m, 5, buf, 2), 1);  // cut to the room, always terminated
  EXPECT_EQ(std::u16string(buf), u"H");
  // An empty string still counts as present, unlike the missing id 7 below.
  EXPECT_TRUE(RSM_GetString(m, 9, nullptr));
  EXPECT_EQ(LoadStringW(m, 7, buf, 8), 0);
  RSM_Free(m);
  std::vector<uint8_t> built;
  // The ids go in as 9, 5 and must come out sorted, since the result is compared byte for byte
  // with the hand-made layout.
  ASSERT_TRUE(RSM_Build({{9, u""}, {5, u"Hi"}}, &built));
  EXPECT_EQ(built, bytes);
}

TEST(ResModule, MalformedModulesAreRefusedWhole) {
  const auto good = HandMade();
  // Each shorter prefix must fail, from no bytes at all up to one byte short.
  for (size_t n = 0; n < good.size(); ++n) EXPECT_EQ(RSM_LoadBytes(good.data(), n), nullptr) << n;
  // Each patch breaks one rule by a single byte. At 24 a size of 33 would end the table at 61 in a
  // file of 60; at 40 a length of 3 units would end at 28 + 6 = 34 in a table of 32; at 44 the
  // second id becomes 5, the same as the first.
  struct Patch {
    size_t at;
    uint8_t value;
  } patches[] = {{0, 'X'}, {4, 2}, {6, 9}, {20, 200}, {24, 33}, {28, 9}, {36, 60},
                 {40, 3},  {44, 5}, {16, 1}};
  for (const Patch& p : patches) {
    auto bad = good;
    bad[p.at] = p.value;
    // Byte 16 already holds 1, so the patch alone changes nothing; the damage is a second entry of
    // the same kind, with the section count and the file size raised to match.
    if (p.at == 16) {  // a second string table
      bad[6] = 2;
      bad.insert(bad.begin() + 28, {1, 0, 0, 0, 28, 0, 0, 0, 32, 0, 0, 0});
      bad[8] = static_cast<uint8_t>(bad.size());
    }
    EXPECT_EQ(RSM_LoadBytes(bad.data(), bad.size()), nullptr) << p.at;
  }
  std::vector<uint8_t> twice;
  EXPECT_FALSE(RSM_Build({{1, u"a"}, {1, u"b"}}, &twice));
}

TEST(ResModule, UnknownSectionsAreSkipped) {
  auto bytes = HandMade();
  // The second 12-byte entry pushes the string table from 28 to 40, so it ends at 72, where the
  // unknown section's 4 bytes begin. Offsets inside the table are relative to it and need no
  // change.
  bytes[6] = 2;
  // A section of a kind this reader does not know, appended at the end.
  bytes.insert(bytes.begin() + 28, {9, 0, 0, 0, 72, 0, 0, 0, 4, 0, 0, 0});
  bytes[20] = 40;  // the string table moved by one entry
  bytes.insert(bytes.end(), {1, 2, 3, 4});
  bytes[8] = static_cast<uint8_t>(bytes.size());
  RSM_Module* m = RSM_LoadBytes(bytes.data(), bytes.size());
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(RSM_GetString(m, 5, nullptr));
  RSM_Free(m);
}

// ---- the kinds beside strings ------------------------------------------

void Le32(std::vector<uint8_t>* v, size_t at, uint32_t x) {
  // Low byte first, over bytes that must already exist: the vector is not grown.
  for (int i = 0; i < 4; ++i) (*v)[at + i] = static_cast<uint8_t>(x >> (8 * i));
}
uint32_t Get32(const std::vector<uint8_t>& v, size_t at) {
  // The top byte is widened before its shift, because as an int a value of 0x80 or more would run
  // into the sign bit.
  return v[at] | v[at + 1] << 8 | v[at + 2] << 16 | static_cast<uint32_t>(v[at + 3]) << 24;
}

// A DIB written field by field from the header's description.
std::vector<uint8_t> Dib(int32_t w, int32_t h, uint16_t bits, uint32_t compression, uint32_t colours,
                         size_t extra = 0) {
  std::vector<uint8_t> v(40, 0);
  Le32(&v, 0, 40);
  Le32(&v, 4, static_cast<uint32_t>(w));
  Le32(&v, 8, static_cast<uint32_t>(h));
  v[12] = 1;
  // Only the low byte of the 16-bit field is written, which is enough for depths up to 32.
  v[14] = static_cast<uint8_t>(bits);
  Le32(&v, 16, compression);
  Le32(&v, 32, colours);
  if (compression == RSM_BI_BITFIELDS)
    for (uint32_t m : {0xF800u, 0x07E0u, 0x001Fu}) v.insert(v.end(), {uint8_t(m), uint8_t(m >> 8), 0, 0});
  // A count of 0 means a full table of 2^bits entries up to 8 bits, and no table above that.
  const uint32_t table = colours != 0 ? colours : bits <= 8 ? 1u << bits : 0;
  // Entries are stored blue, green, red, zero: entry 3 is 3, 6, 9, 0 and reads back as 0x00090603.
  for (uint32_t i = 0; i < table; ++i) v.insert(v.end(), {uint8_t(i), uint8_t(i * 2), uint8_t(i * 3), 0});
  // Rows are padded to whole 32-bit words: 3 pixels of 8 bits give (24 + 31) / 32 * 4 = 4 bytes,
  // and 5 pixels of 16 bits give 12.
  const size_t stride = (static_cast<size_t>(w) * bits + 31) / 32 * 4;
  // A negative height marks rows stored top down, so its magnitude gives the row count.
  for (size_t i = 0; i < stride * static_cast<size_t>(h < 0 ? -h : h) + extra; ++i)
    v.push_back(static_cast<uint8_t>(i * 7));
  return v;
}

RSM_Contents EveryKind() {
  RSM_Contents c;
  // Id 5314 is used again for a bitmap below, to show that kinds do not share ids.
  c.strings = {{5314, u"a string"}};
  c.bitmaps = {{5314, Dib(3, 2, 8, RSM_BI_RGB, 4)}, {5315, Dib(1, 1, 32, RSM_BI_RGB, 0)},
               {5316, Dib(5, -3, 16, RSM_BI_BITFIELDS, 0)}};
  RSM_Template t;
  t.style = 0x40C00000;
  t.x = 0, t.y = 0, t.cx = 200, t.cy = 100;
  t.caption = u"Page";
  t.fontSize = 8;
  t.face = u"DejaVu Sans";
  RSM_Control button;
  button.id = 1001;
  button.className = u"BUTTON";
  button.style = 0x50010003;
  button.x = 4, button.y = 4, button.cx = 60, button.cy = 12;
  button.text = u"Check";
  RSM_Control picture;
  picture.id = -1;
  picture.className = u"STATIC";
  picture.style = 0x5000000E;
  picture.x = 4, picture.y = 20, picture.cx = 40, picture.cy = 40;
  picture.hasResource = true;
  picture.resource = 5314;
  t.controls = {button, picture};
  c.templates = {{501, t}};
  auto icon = Dib(16, 16, 24, RSM_BI_RGB, 0);
  // The one-bit mask follows the colour rows: 16 rows of 4 bytes, with just the first row set. The
  // header's height stays 16 and does not count the mask rows.
  for (int i = 0; i < 16 * 4; ++i) icon.push_back(i < 4 ? 0xFF : 0);
  c.icons = {{252, icon}};
  c.data = {{260, 6, {1, 2, 3}}, {260, 7, {}}, {10, 6, {9}}};
  return c;
}

// Where the record of an id lies in a built module, read from the format's
// description: the section table, then the section's index.
struct Located {
  size_t entry;   // the index entry in the file
  size_t record;  // the record in the file
};
Located Locate(const std::vector<uint8_t>& m, uint32_t kind, uint32_t id) {
  const uint32_t sections = m[6] | m[7] << 8;
  for (uint32_t s = 0; s < sections; ++s) {
    const size_t e = 16 + 12 * s;
    if (Get32(m, e) != kind) continue;
    const size_t sec = Get32(m, e + 4);
    for (uint32_t i = 0; i < Get32(m, sec); ++i) {
      const size_t entry = sec + 4 + 12 * i;
      // The index holds section-relative offsets, so the section's start is added to get a place
      // in the file.
      if (Get32(m, entry) == id) return {entry, sec + Get32(m, entry + 4)};
    }
  }
  // This marks the test failed but does not stop it; the caller goes on with offsets of 0.
  ADD_FAILURE() << "no record " << id << " of kind " << kind;
  return {0, 0};
}

TEST(ResModuleKinds, EveryKindReadsBackItsFields) {
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(RSM_BuildModule(EveryKind(), &bytes));
  RSM_Module* m = RSM_LoadBytes(bytes.data(), bytes.size());
  ASSERT_NE(m, nullptr);
  std::u16string s;
  EXPECT_TRUE(RSM_GetString(m, 5314, &s));
  EXPECT_EQ(s, u"a string");

  RSM_Bitmap b;
  ASSERT_TRUE(RSM_GetBitmap(m, 5314, &b));  // the same id as the string: kinds keep their own ids
  EXPECT_EQ(b.width, 3);
  EXPECT_EQ(b.height, 2);
  EXPECT_EQ(b.bitCount, 8);
  ASSERT_EQ(b.colours.size(), 4u);
  EXPECT_EQ(b.colours[3], 0x090603u);
  EXPECT_EQ(b.stride, 4u);
  EXPECT_EQ(b.bitsSize, 8u);
  // Header, four colours of 4 bytes, then two rows of 4 bytes.
  EXPECT_EQ(b.dibSize, 40u + 16 + 8);
  EXPECT_EQ(b.bits[1], 7);
  ASSERT_TRUE(RSM_GetBitmap(m, 5316, &b));
  EXPECT_EQ(b.height, -3);
  EXPECT_EQ(b.compression, RSM_BI_BITFIELDS);
  EXPECT_EQ(b.masks[1], 0x07E0u);
  EXPECT_EQ(b.bitsSize, 12u * 3);
  // 501 is the dialog's id, so no bitmap may answer to it.
  EXPECT_FALSE(RSM_GetBitmap(m, 501, &b));

  RSM_Icon icon;
  ASSERT_TRUE(RSM_GetIcon(m, 252, &icon));
  EXPECT_EQ(icon.colour.width, 16);
  EXPECT_EQ(icon.colour.bitCount, 24);
  EXPECT_EQ(icon.maskStride, 4u);
  EXPECT_EQ(icon.maskSize, 64u);
  EXPECT_EQ(icon.mask[0], 0xFF);
  // Byte 4 opens the mask's second row, which is clear.
  EXPECT_EQ(icon.mask[4], 0);

  RSM_Template t;
  ASSERT_TRUE(RSM_GetTemplate(m, 501, &t));
  EXPECT_EQ(t.style, 0x40C00000u);
  EXPECT_EQ(t.cx, 200);
  EXPECT_EQ(t.caption, u"Page");
  EXPECT_EQ(t.fontSize, 8);
  EXPECT_EQ(t.face, u"DejaVu Sans");
  ASSERT_EQ(t.controls.size(), 2u);
  EXPECT_EQ(t.controls[0].id, 1001);
  EXPECT_EQ(t.controls[0].className, u"BUTTON");
  EXPECT_EQ(t.controls[0].text, u"Check");
  EXPECT_EQ(t.controls[0].cy, 12);
  EXPECT_EQ(t.controls[1].id, -1);
  EXPECT_TRUE(t.controls[1].hasResource);
  EXPECT_EQ(t.controls[1].resource, 5314u);

  // Starts at a wrong value so that the check below proves the call wrote it.
  ULONG size = 99;
  const auto* d = static_cast<const uint8_t*>(RSM_FindData(m, 260, 6, &size));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(d[2], 3);
  // An item without bytes is still found: the pointer is not null and the size is 0, which sets it
  // apart from a missing one.
  EXPECT_NE(RSM_FindData(m, 260, 7, &size), nullptr);
  EXPECT_EQ(size, 0u);
  // The same two numbers in swapped order must find nothing.
  EXPECT_EQ(RSM_FindData(m, 6, 260, &size), nullptr);
  EXPECT_EQ(RSM_ListIds(m, RSM_KIND_BITMAPS), (std::vector<UINT>{5314, 5315, 5316}));
  RSM_Free(m);
}

TEST(ResModuleKinds, TheKernelsResourceCallsHandOutABitmapsPackedDib) {
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(RSM_BuildModule(EveryKind(), &bytes));
  RSM_Module* m = RSM_LoadBytes(bytes.data(), bytes.size());
  ASSERT_NE(m, nullptr);
  const HRSRC found = FindResourceW(m, RSM_IntResource(5316), RT_BITMAP());
  ASSERT_NE(found, nullptr);
  const void* dib = LockResource(LoadResource(m, found));
  ASSERT_NE(dib, nullptr);
  // The bytes are the record as the file lays it out: header, masks, rows.
  const Located at = Locate(bytes, RSM_KIND_BITMAPS, 5316);
  // An index entry holds the id, the offset and then the record's length, at +8.
  const uint32_t size = Get32(bytes, at.entry + 8);
  EXPECT_EQ(SizeofResource(m, found), size);
  EXPECT_EQ(std::memcmp(dib, bytes.data() + at.record, size), 0);
  EXPECT_EQ(FreeResource(LoadResource(m, found)), 0);
  // Strings, icons, named resources and missing ids are not bitmaps.
  EXPECT_EQ(FindResourceW(m, RSM_IntResource(501), RT_BITMAP()), nullptr);
  EXPECT_EQ(FindResourceW(m, RSM_IntResource(5314), RSM_IntResource(6)), nullptr);
  EXPECT_EQ(FindResourceW(m, u"name", RT_BITMAP()), nullptr);
  EXPECT_EQ(FindResourceW(nullptr, RSM_IntResource(5314), RT_BITMAP()), nullptr);
  EXPECT_EQ(LoadResource(m, nullptr), nullptr);
  EXPECT_EQ(SizeofResource(m, nullptr), 0u);
  RSM_Free(m);
}

TEST(ResModuleKinds, MalformedRecordsAreRefusedWhole) {
  std::vector<uint8_t> good;
  ASSERT_TRUE(RSM_BuildModule(EveryKind(), &good));
  const Located bmp8 = Locate(good, RSM_KIND_BITMAPS, 5314), bmp32 = Locate(good, RSM_KIND_BITMAPS, 5315);
  const Located bmp16 = Locate(good, RSM_KIND_BITMAPS, 5316), icon = Locate(good, RSM_KIND_ICONS, 252);
  const Located dialog = Locate(good, RSM_KIND_DIALOGS, 501);
  // The control count follows style, extended style, the rectangle, the
  // caption (2 + 8 bytes), the font size and the face (2 + 22 bytes).
  const size_t controlCount = dialog.record + 16 + 10 + 2 + 24;
  // Guards the offset sum above, 16 + 10 + 2 + 24 = 52 bytes into the record, since a wrong one
  // would damage some other field.
  ASSERT_EQ(good[controlCount], 2);
  // Most values sit just past a limit: 257 colours where 8 bits hold 256, or a height of 3 that
  // needs 12 bytes of rows where the record has 8.
  struct Fault {
    const char* what;
    size_t at;
    uint32_t value;
  } faults[] = {
      {"header size other than 40", bmp8.record, 41},
      {"bit count outside the list", bmp8.record + 14, 7},
      {"bit count 2", bmp8.record + 14, 2},
      {"more colours than the bits hold", bmp8.record + 32, 257},
      {"bits past the record", bmp8.record + 8, 3},
      {"BI_BITFIELDS without masks", bmp32.record + 16, RSM_BI_BITFIELDS},
      {"BI_BITFIELDS at 24 bits", bmp16.record + 14, 24},
      {"a compressed bitmap", bmp16.record + 16, 1},
      {"an icon whose mask does not fit", icon.entry + 8, Get32(good, icon.entry + 8) - 1},
      {"an icon taller than its record", icon.record + 8, 17},
      {"a control past its template", controlCount, 3},
      {"a template shorter than its controls", dialog.entry + 8, Get32(good, dialog.entry + 8) - 1},
      {"an id twice in one kind", bmp32.entry, 5314},
  };
  for (const Fault& f : faults) {
    auto bad = good;
    // These fields are patched by one byte. A 32-bit write at a header's offset 14 would also
    // clear the compression at 16, and the 24-bit case would lose its BI_BITFIELDS.
    if (f.at == controlCount)
      bad[f.at] = static_cast<uint8_t>(f.value);
    else if (f.at == bmp8.record + 14 || f.at == bmp16.record + 14)
      bad[f.at] = static_cast<uint8_t>(f.value);
    else
      Le32(&bad, f.at, f.value);
    EXPECT_EQ(RSM_LoadBytes(bad.data(), bad.size()), nullptr) << f.what;
  }
  // The writer refuses to make such modules in the first place.
  RSM_Contents twice = EveryKind();
  twice.bitmaps.push_back(twice.bitmaps[0]);
  std::vector<uint8_t> out;
  EXPECT_FALSE(RSM_BuildModule(twice, &out));
  RSM_Contents badDib = EveryKind();
  // The whole bitmap is 40 + 16 + 8 = 64 bytes, so 50 cuts into its colour table.
  badDib.bitmaps[0].second.resize(50);
  EXPECT_FALSE(RSM_BuildModule(badDib, &out));
  RSM_Contents dataTwice = EveryKind();
  dataTwice.data.push_back(dataTwice.data[0]);
  EXPECT_FALSE(RSM_BuildModule(dataTwice, &out));
}

}  // namespace
