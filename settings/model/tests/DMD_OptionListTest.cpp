// Option lists of the colour model, measurement texts and item icons.
#include "settings/model/DMD_OptionList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "settings/store/USR_Stamp.h"
#include "settings/model/tests/DMD_TestModel.h"

namespace {

// A resource module of the texts the lists use.
struct Texts {
  // Stays null when RSM_Build fails, so a test that needs the texts has to check it before use.
  RSM_Module* module = nullptr;
  // The byte vector ends with the constructor while the module is used for the whole test, so
  // nothing read later may depend on these bytes.
  explicit Texts(const std::vector<std::pair<UINT, std::u16string>>& strings) {
    std::vector<uint8_t> bytes;
    if (RSM_Build(strings, &bytes)) module = RSM_LoadBytes(bytes.data(), bytes.size());
  }
  // Each object frees its own module. A copy of a Texts would hand the same module to RSM_Free a
  // second time, so build it in place.
  ~Texts() { RSM_Free(module); }
};

// Text 2009 stands between the paper name and the measure, 703 and 9247 are the metric and inch
// templates, 9241 is the decimal point of the inch form, and 426 names the empty choice of the
// stamp list.
std::vector<std::pair<UINT, std::u16string>> StandardTexts() {
  return {{2009, u" "}, {703, u"(%1s x %2s mm)"}, {9241, u"."}, {9247, u"(%1s x %2s in)"}, {426, u"(None)"}};
}

// Formats one paper and returns the result as a narrow string. A null result becomes "(null)", so
// that a table of cases can compare failures and texts in the same way.
std::string Measure(const RSM_Module* module, const char16_t* name, uint16_t w, uint16_t l, int imperial,
                    int twoDigits) {
  DMD_PAPER_SPEC spec{0, w, l, const_cast<char16_t*>(name)};
  DMD_MEASURE_UNITS units{imperial, twoDigits};
  char16_t* text = dmd_FormatMeasure(module, nullptr, nullptr, &spec, &units);
  if (text == nullptr) return "(null)";
  // The text and its terminator must fit in the block that was allocated: "A4 (210 x 297 mm)" has
  // 17 characters and so needs 18 * 2 = 36 bytes.
  EXPECT_LE((std::char_traits<char16_t>::length(text) + 1) * 2, GlobalSize(text));
  const std::string out = DDD_Narrow(text);
  // The caller owns the returned block, so it is freed here once its text has been copied to out.
  GlobalFree(text);
  return out;
}

TEST(DmdMeasure, MetricAndImperialTexts) {
  Texts texts(StandardTexts());
  ASSERT_NE(nullptr, texts.module);
  // Sizes are in tenths of a millimetre. Metric texts drop the last digit without rounding, so
  // 2159 gives 215. In inches 2100 / 254 = 8.268 shows as 8.27 with two digits, and the one-digit
  // form cuts that to 8.2 instead of rounding it to 8.3.
  struct Case {
    uint16_t w, l;
    int imperial, twoDigits;
    const char* text;
  } cases[] = {
      {2100, 2970, 0, 0, "A4 (210 x 297 mm)"},
      {2159, 2794, 0, 1, "A4 (215 x 279 mm)"},
      {2100, 2970, 1, 1, "A4 (8.27 x 11.69 in)"},
      {2100, 2970, 1, 0, "A4 (8.2 x 11.6 in)"},
      {2159, 2794, 1, 1, "A4 (8.50 x 11.00 in)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, Measure(texts.module, u"A4", c.w, c.l, c.imperial, c.twoDigits));
}

TEST(DmdMeasure, MissingOrOversizedTextsGiveNull) {
  // Only the metric template is left out, so the metric text fails while the inch text still
  // succeeds: a missing text harms just the form that uses it.
  Texts noMetric({{2009, u" "}, {9241, u"."}, {9247, u"(%1s x %2s in)"}});
  EXPECT_EQ("(null)", Measure(noMetric.module, u"A4", 2100, 2970, 0, 0));
  EXPECT_EQ("A4 (8.27 x 11.69 in)", Measure(noMetric.module, u"A4", 2100, 2970, 1, 1));
  // A template that leaves no room in the block.
  Texts wide({{2009, u" "}, {703, std::u16string(70, u'x') + u" %1s %2s"}});
  EXPECT_EQ("(null)", Measure(wide.module, u"A4", 2100, 2970, 0, 0));
  // This text takes 3 + 50 + 6 = 59 characters and is accepted; the wide one above would take 3 +
  // 70 + 8 = 81. The two cases bracket the limit without fixing its exact value.
  Texts fits({{2009, u" "}, {703, std::u16string(50, u'x') + u"%1s%2s"}});
  EXPECT_EQ("A4 " + std::string(50, 'x') + "210297", Measure(fits.module, u"A4", 2100, 2970, 0, 0));
  // A null spec gives null even though the module and the units are usable.
  DMD_MEASURE_UNITS units{0, 0};
  EXPECT_EQ(nullptr, dmd_FormatMeasure(fits.module, nullptr, nullptr, nullptr, &units));
}

// A packed icon bitmap: header, colours, image rows, then mask rows, both
// bottom-up with rows padded to 4 bytes.
std::vector<uint8_t> PackedBitmap(int32_t width, int32_t height, uint16_t bits, uint32_t colours) {
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  // An icon's header counts the image and mask rows together, so a 32-row icon states 64.
  h.biHeight = height * 2;
  h.biPlanes = 1;
  h.biBitCount = bits;
  h.biClrUsed = colours;
  // A colour count of 0 means the full table for the depth, 256 entries at 8 bits and 16 at 4
  // bits. Deeper images have no table here.
  const uint32_t table = bits <= 8 ? (colours != 0 ? colours : 1u << bits) : 0;
  // Rows round up to whole 32-bit units. A width of 32 at 8 bits gives 32 image bytes and 4 mask
  // bytes a row, so the 32-row record has 40 + 1024 + 36 * 32 = 2216 bytes.
  const size_t imageStride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
  const size_t maskStride = (static_cast<size_t>(width) + 31) / 32 * 4;
  std::vector<uint8_t> out(40 + table * 4 + (imageStride + maskStride) * height, 0);
  std::memcpy(out.data(), &h, 40);
  // Only the first byte of each 4-byte entry is set, which is enough to make all the colours
  // differ.
  for (uint32_t i = 0; i < table; ++i) out[40 + i * 4] = static_cast<uint8_t>(i);
  uint8_t* image = out.data() + 40 + table * 4;
  for (size_t i = 0; i < imageStride * height; ++i) image[i] = static_cast<uint8_t>(i * 7);
  uint8_t* mask = image + imageStride * height;
  for (int32_t r = 0; r < height; ++r) std::memset(mask + r * maskStride, r, maskStride);  // row r holds r
  return out;
}

TEST(DmdIcon, PackedBitmapGivesIconWithTopDownMask) {
  // The count of live GDI objects is taken before anything is created. Comparing it again after
  // the clean-up shows whether the conversion left a bitmap, icon or palette behind.
  const uint32_t live = GDI_LiveObjects();
  const std::vector<uint8_t> packed = PackedBitmap(32, 32, 8, 0);
  HICON icon = 0;
  HPALETTE palette = 0;
  ASSERT_EQ(1, dmd_CreateIconFromBytes(packed.data(), packed.size(), &icon, &palette));
  EXPECT_NE(0u, palette);
  // With no output buffer GetPaletteEntries just returns the number of entries, here the full 256
  // of an 8-bit image.
  EXPECT_EQ(256u, GetPaletteEntries(palette, 0, 0, nullptr));
  ICONINFO info{};
  // GetIconInfo hands out new bitmaps that belong to the caller. Both must be deleted below, or
  // the final object count would not match.
  ASSERT_TRUE(GetIconInfo(icon, &info));
  BITMAP mask{}, image{};
  ASSERT_NE(0, GetObjectW(info.hbmMask, sizeof mask, &mask));
  ASSERT_NE(0, GetObjectW(info.hbmColor, sizeof image, &image));
  EXPECT_EQ(32, mask.bmWidth);
  // The mask has 32 rows, not the 64 of the packed header, because the image is a bitmap of its
  // own.
  EXPECT_EQ(32, mask.bmHeight);
  EXPECT_EQ(1, mask.bmBitsPixel);
  EXPECT_EQ(32, image.bmWidth);
  EXPECT_EQ(32, image.bmHeight);
  EXPECT_EQ(8, image.bmBitsPixel);
  // The row stride comes from the created bitmap and not from the packed record, as the two may
  // pad their rows differently.
  std::vector<uint8_t> bits(static_cast<size_t>(mask.bmWidthBytes) * 32);
  ASSERT_EQ(static_cast<LONG>(bits.size()), GetBitmapBits(info.hbmMask, static_cast<LONG>(bits.size()), bits.data()));
  // Row 0 of the icon's mask is the last row of the packed mask.
  for (int r = 0; r < 32; ++r) EXPECT_EQ(31 - r, bits[static_cast<size_t>(r) * mask.bmWidthBytes]) << r;
  DeleteObject(info.hbmMask);
  DeleteObject(info.hbmColor);
  // The icon and the palette are separate objects, and destroying one does not release the other.
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_TRUE(DeleteObject(palette));
  EXPECT_EQ(live, GDI_LiveObjects());

  // A 4-bit image makes an icon without a palette.
  const std::vector<uint8_t> four = PackedBitmap(16, 16, 4, 0);
  // Here palette still holds the handle deleted above, so the 0 expected next shows that the call
  // clears it.
  ASSERT_EQ(1, dmd_CreateIconFromBytes(four.data(), four.size(), &icon, &palette));
  EXPECT_EQ(0u, palette);
  DestroyIcon(icon);
  EXPECT_EQ(live, GDI_LiveObjects());
}

TEST(DmdIcon, MalformedRecordsMakeNoIcon) {
  const uint32_t live = GDI_LiveObjects();
  // The offsets are those of BITMAPINFOHEADER: 0 size, 4 width, 8 height, 14 bit count, 16
  // compression, 32 colours used. A height of 63 cannot be split into equal image and mask halves.
  struct Case {
    const char* what;
    size_t field;  // byte offset patched, or SIZE_MAX to cut the record
    // The number written at the offset or, when the record is cut, how many bytes are taken off
    // its end.
    uint32_t value;
    // The size of the patched field in bytes. The bit count takes 2, so that the compression field
    // behind it stays as it was.
    size_t width;
  } cases[] = {
      {"core header size", 0, 12, 4},  {"header beyond the record", 0, 100000, 4}, {"bit count 3", 14, 3, 2},
      {"bit count 0", 14, 0, 2},       {"colours beyond 256", 32, 300, 4},         {"odd height", 8, 63, 4},
      {"zero width", 4, 0, 4},         {"compressed", 16, 1, 4},                    {"mask cut short", SIZE_MAX, 1, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> packed = PackedBitmap(32, 32, 8, 0);
    // One byte less leaves the last mask row incomplete, 2215 bytes instead of 2216, while the
    // header still looks valid.
    if (c.field == SIZE_MAX) packed.resize(packed.size() - c.value);
    else std::memcpy(packed.data() + c.field, &c.value, c.width);
    // The handles start out non-zero, so the checks below prove that a failed call resets both and
    // does not merely leave them alone.
    HICON icon = 7;
    HPALETTE palette = 7;
    EXPECT_EQ(0, dmd_CreateIconFromBytes(packed.data(), packed.size(), &icon, &palette)) << c.what;
    EXPECT_EQ(0u, icon) << c.what;
    EXPECT_EQ(0u, palette) << c.what;
  }
  HICON icon = 0;
  EXPECT_EQ(0, dmd_CreateIconFromBytes(nullptr, 0, &icon, nullptr));
  EXPECT_EQ(0, dmd_CreateItemIcon(nullptr, nullptr, &icon, nullptr));
  EXPECT_EQ(live, GDI_LiveObjects());
}

// Adds the resource texts to the model fixture. gtest builds a new fixture object for each test,
// so the module is loaded and freed once per test.
class DmdListTest : public DmdModelTest {
 protected:
  void SetUp() override {
    DmdModelTest::SetUp();
    OpenModel("");
  }
  Texts texts_{StandardTexts()};
};

TEST_F(DmdListTest, ModelFeatureList) {
  const uint32_t live = GDI_LiveObjects();
  DDD_LIST_CONTEXT context{dm(), ps(), nullptr, {0, 0}};
  DDD_OPTION_LIST* list = ddd_BuildOptionList(texts_.module, model_, 8, &context);
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(8, list->id);
  EXPECT_EQ("Paper", DDD_Narrow(list->title));
  ASSERT_EQ(4, ddd_ListGetCount(list));
  const char* names[] = {"A4", "Letter", "A3", "A4 cut"};
  // The values are the codes in the order the model gives its options, which is not sorted. In a
  // number list the value pointer carries the code itself, 9 for A4, and must not be dereferenced.
  const uintptr_t values[] = {9, 1, 8, 70};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(names[i], DDD_Narrow(ddd_ListGetName(list, i)));
    EXPECT_EQ(values[i], reinterpret_cast<uintptr_t>(ddd_ListGetEntryValue(list, i)));
  }
  // The image of the first option is no bitmap: the entry has no icon.
  EXPECT_EQ(0u, ddd_ListGetEntryIcon(list, 0));
  // An index equal to the count or below zero gives null, so a caller can probe past the end
  // without checking the count first.
  EXPECT_EQ(nullptr, ddd_ListGetEntryPtr(list, 4));
  EXPECT_EQ(nullptr, ddd_ListGetEntryPtr(list, -1));
  EXPECT_EQ(nullptr, ddd_ListGetName(list, 4));
  EXPECT_EQ(ddd_ListGetEntry(list, 0), ddd_ListFindName(list, u"A4"));
  // The start of a name is enough to find it, so "Let" finds "Letter". The text "A4" above fits
  // both "A4" and "A4 cut" and gives the earlier entry.
  EXPECT_EQ(ddd_ListGetEntry(list, 1), ddd_ListFindName(list, u"Let"));
  EXPECT_EQ(nullptr, ddd_ListFindName(list, u"B5"));
  ddd_ListFree(list);
  EXPECT_EQ(live, GDI_LiveObjects());
  // A text option among numbers holds no value (and nothing is freed twice).
  DDD_OPTION_LIST* mixed = ddd_BuildOptionList(texts_.module, model_, 274, &context);
  ASSERT_NE(nullptr, mixed);
  ASSERT_EQ(5, ddd_ListGetCount(mixed));
  EXPECT_EQ(DMA_TYPE_USHORT, mixed->valueType);
  EXPECT_EQ(256u, reinterpret_cast<uintptr_t>(ddd_ListGetEntryValue(mixed, 3)));
  EXPECT_EQ("User paper 1", DDD_Narrow(ddd_ListGetName(mixed, 4)));
  // The list keeps its number type although this entry is text. A null value here looks the same
  // as the number 0, so the name has to tell them apart.
  EXPECT_EQ(nullptr, ddd_ListGetEntryValue(mixed, 4));
  ddd_ListFree(mixed);
  EXPECT_EQ(nullptr, ddd_BuildOptionList(texts_.module, model_, 304, &context));  // no definition
  EXPECT_EQ(nullptr, ddd_BuildOptionList(texts_.module, model_, 4360, &context));  // no feature
}


// With a form list the paper list is the list's: the model's papers with
// the user-defined and custom sizes, named and coded as the list holds
// them, in its order.
TEST_F(DmdListTest, PaperListComesFromTheFormList) {
  // This has to come before the list is built; without it the paper list holds the four options of
  // the feature, as in ModelFeatureList.
  UseFormList();
  uint16_t listed = 0;
  ASSERT_EQ(VST_OK, vst_CountEntries(model_, &listed, kVstCountBoth));
  EXPECT_EQ(6, listed) << "four papers of the feature, the custom size and the user paper";
  DDD_LIST_CONTEXT context{dm(), ps(), nullptr, {0, 0}};
  DDD_OPTION_LIST* list = ddd_BuildOptionList(texts_.module, model_, 8, &context);
  ASSERT_NE(nullptr, list);
  ASSERT_EQ(listed, ddd_ListGetCount(list));
  for (uint16_t i = 0; i < listed; ++i) {
    const char16_t* name = nullptr;
    uint16_t code = 0;
    ASSERT_EQ(VST_OK, vst_GetEntryByPosition(model_, i, kVstWhatName, &name));
    ASSERT_EQ(VST_OK, vst_GetEntryByPosition(model_, i, kVstWhatCode, &code));
    // Checked first because comparing a std::u16string with a null pointer below would be
    // undefined.
    ASSERT_NE(nullptr, ddd_ListGetName(list, i));
    EXPECT_EQ(std::u16string(name), ddd_ListGetName(list, i)) << i;
    EXPECT_EQ(code, reinterpret_cast<uintptr_t>(ddd_ListGetEntryValue(list, i))) << i;
  }
  // These two names are missing from the plain feature list, so finding them shows that the form
  // list was the source.
  EXPECT_NE(nullptr, ddd_ListFindName(list, u"User paper 1"));
  EXPECT_NE(nullptr, ddd_ListFindName(list, u"Custom size"));
  ddd_ListFree(list);
}
TEST_F(DmdListTest, DescriptorLists) {
  DDD_LIST_CONTEXT context{dm(), ps(), nullptr, {0, 0}};
  DDD_OPTION_LIST* copies = ddd_BuildOptionList(texts_.module, model_, 12, &context);
  ASSERT_NE(nullptr, copies);
  EXPECT_EQ(4, ddd_ListGetKind(copies));
  ASSERT_EQ(3, ddd_ListGetCount(copies));
  EXPECT_EQ("1", DDD_Narrow(ddd_ListGetName(copies, 0)));
  // Only the first two of the three names are pinned, "1" and "999"; the third entry is just
  // counted.
  EXPECT_EQ("999", DDD_Narrow(ddd_ListGetName(copies, 1)));
  ddd_ListFree(copies);

  DDD_OPTION_LIST* stamps = ddd_BuildOptionList(texts_.module, model_, 298, &context);
  ASSERT_NE(nullptr, stamps);
  EXPECT_EQ(2, ddd_ListGetKind(stamps));
  int count = 0;
  DWORD size = 0;
  // Called without a buffer, this reports the number of names and the bytes they need.
  usr_GetDefaultStampNames(nullptr, &count, &size);
  // One entry more than there are stamps, because "(None)" takes index 0. The stamps follow at 1
  // to count, which is why count is a valid index below.
  ASSERT_EQ(count + 1, ddd_ListGetCount(stamps));
  EXPECT_EQ("(None)", DDD_Narrow(ddd_ListGetName(stamps, 0)));
  EXPECT_NE(nullptr, ddd_ListGetName(stamps, count));
  ddd_ListFree(stamps);

  const char16_t* fonts[] = {u"Serif", u"Sans"};
  const DMD_NAME_TABLE table{2, fonts};
  // The context only points at the local table, which must therefore outlive the build call.
  context.names = &table;
  DDD_OPTION_LIST* faces = ddd_BuildOptionList(texts_.module, model_, 358, &context);
  ASSERT_NE(nullptr, faces);
  ASSERT_EQ(2, ddd_ListGetCount(faces));
  EXPECT_EQ("Sans", DDD_Narrow(ddd_ListGetName(faces, 1)));
  ddd_ListFree(faces);
  context.names = nullptr;
  // A font list without a name table is an empty list and not null, unlike an id with no
  // definition.
  DDD_OPTION_LIST* none = ddd_BuildOptionList(texts_.module, model_, 305, &context);
  ASSERT_NE(nullptr, none);
  EXPECT_EQ(0, ddd_ListGetCount(none));
  ddd_ListFree(none);
}

// The settings of the name lists hold names, so an entry's value is the
// text the setting takes: the stamps' "(None)" the empty name, every other
// entry its own name (a copy the list owns), for the stamps and both fonts.
TEST_F(DmdListTest, NameListsGiveTheirNamesAsTextValues) {
  DDD_LIST_CONTEXT context{dm(), ps(), nullptr, {0, 0}};
  int count = 0;
  DWORD size = 0;
  usr_GetDefaultStampNames(nullptr, &count, &size);
  // The size is in bytes, so half of it is the number of characters; one more zero closes the
  // buffer.
  std::vector<char16_t> buffer(size / 2 + 1, 0);
  ASSERT_NE(0u, size);
  usr_GetDefaultStampNames(buffer.data(), &count, &size);
  std::vector<std::u16string> stamps;
  // The names lie one after the other, each with its own terminator, so the step is the length of
  // the name just stored plus one. After a five-character name the next starts six characters on.
  for (const char16_t* at = buffer.data(); stamps.size() < static_cast<size_t>(count); at += stamps.back().size() + 1)
    stamps.emplace_back(at);
  DDD_OPTION_LIST* list = ddd_BuildOptionList(texts_.module, model_, 298, &context);
  ASSERT_NE(nullptr, list);
  ASSERT_EQ(DMA_TYPE_STRING, list->valueType);
  ASSERT_EQ(stamps.size() + 1, ddd_ListGetCount(list));
  EXPECT_EQ("(None)", DDD_Narrow(ddd_ListGetName(list, 0)));
  ASSERT_NE(nullptr, ddd_ListGetEntryValue(list, 0));
  // The shown name and the stored value differ for this entry alone: the user sees "(None)" and
  // the setting takes an empty text, which is still a valid pointer and not null.
  EXPECT_EQ(u"", std::u16string(static_cast<const char16_t*>(ddd_ListGetEntryValue(list, 0))));
  for (size_t n = 0; n < stamps.size(); ++n) {
    const auto* value = static_cast<const char16_t*>(ddd_ListGetEntryValue(list, static_cast<int32_t>(n + 1)));
    ASSERT_NE(nullptr, value) << n;
    EXPECT_EQ(stamps[n], value) << n;
    EXPECT_EQ(stamps[n], ddd_ListGetName(list, static_cast<int32_t>(n + 1))) << n;
  }
  ddd_ListFree(list);

  const char16_t* fonts[] = {u"Serif", u"Sans"};
  const DMD_NAME_TABLE table{2, fonts};
  context.names = &table;
  for (const DDMID id : {DDMID{305}, DDMID{358}}) {
    SCOPED_TRACE(id);
    DDD_OPTION_LIST* faces = ddd_BuildOptionList(texts_.module, model_, id, &context);
    ASSERT_NE(nullptr, faces);
    ASSERT_EQ(DMA_TYPE_STRING, faces->valueType);
    ASSERT_EQ(2u, ddd_ListGetCount(faces));
    for (int32_t n = 0; n < 2; ++n) {
      const auto* value = static_cast<const char16_t*>(ddd_ListGetEntryValue(faces, n));
      ASSERT_NE(nullptr, value);
      // This compares the pointers and the next check compares the characters, so the value must
      // be equal text at another address.
      EXPECT_NE(fonts[n], value) << "the list's own copy";
      EXPECT_EQ(std::u16string(fonts[n]), value);
      EXPECT_EQ(std::u16string(fonts[n]), ddd_ListGetName(faces, n));
    }
    ddd_ListFree(faces);
  }
}

TEST_F(DmdListTest, SizesFollowTheNamesOfCustomAndUserEntries) {
  // Tenths of a millimetre, so 1000 by 2000 shows as 100 x 200 mm.
  uint32_t w = 1000, l = 2000;
  ASSERT_EQ(DMA_OK, dma_SetValueEx(1863, dm(), ps(), DMA_TYPE_SHORT, 2, &w));
  ASSERT_EQ(DMA_OK, dma_SetValueEx(1864, dm(), ps(), DMA_TYPE_SHORT, 2, &l));
  const char16_t* mine = u"Mine";
  // Code 289 belongs to slot 7, whose name, width and length sit at the same offset in three id
  // groups. The size of 10 bytes is four characters and the terminator.
  ASSERT_EQ(DMA_OK, dma_SetValueEx(5929 + 7, dm(), ps(), DMA_TYPE_STRING, 10, &mine));
  ASSERT_EQ(DMA_OK, dma_SetValueEx(5889 + 7, dm(), ps(), DMA_TYPE_USHORT, 2, &w));
  ASSERT_EQ(DMA_OK, dma_SetValueEx(5909 + 7, dm(), ps(), DMA_TYPE_USHORT, 2, &l));

  // The list is built by hand from GlobalAlloc blocks because ddd_ListFree later releases it as it
  // would a built one.
  auto* list = static_cast<DDD_OPTION_LIST*>(GlobalAlloc(GPTR, sizeof(DDD_OPTION_LIST)));
  list->id = 262;
  list->count = 3;
  list->valueType = DMA_TYPE_USHORT;
  list->entries = static_cast<DDD_OPTION_ENTRY*>(GlobalAlloc(GPTR, 3 * sizeof(DDD_OPTION_ENTRY)));
  const char16_t* names[] = {u"Custom size", u"User paper", u"A4"};
  const uintptr_t values[] = {256, 289, 9};
  for (int i = 0; i < 3; ++i) {
    // GPTR zeroes the block, so the copy below needs no terminator of its own. The 64 bytes hold
    // 32 characters, more than the longest name here.
    list->entries[i].name = static_cast<char16_t*>(GlobalAlloc(GPTR, 64));
    std::memcpy(list->entries[i].name, names[i], std::char_traits<char16_t>::length(names[i]) * 2);
    list->entries[i].value = reinterpret_cast<void*>(values[i]);
  }
  const DMD_MEASURE_UNITS metric{0, 0};
  // Only the entry with value 256 takes the size set in 1863 and 1864.
  EXPECT_EQ(1, dmd_AppendSizeToCustomEntry(list, texts_.module, dm(), ps(), &metric));
  EXPECT_EQ(1, dmd_AppendSizeToUserPapers(texts_.module, DMA_TYPE_USHORT, list, dm(), ps(), &metric));
  EXPECT_EQ("Custom size (100 x 200 mm)", DDD_Narrow(ddd_ListGetName(list, 0)));
  // For a user paper the stored name replaces the listed one before the size is added, so "User
  // paper" becomes "Mine (100 x 200 mm)".
  EXPECT_EQ("Mine (100 x 200 mm)", DDD_Narrow(ddd_ListGetName(list, 1)));
  EXPECT_EQ("A4", DDD_Narrow(ddd_ListGetName(list, 2)));
  // Finding by the start of a name still works after a size has been appended.
  EXPECT_EQ(ddd_ListGetEntry(list, 0), ddd_ListFindName(list, u"Custom"));
  ddd_ListFree(list);
}

}  // namespace
