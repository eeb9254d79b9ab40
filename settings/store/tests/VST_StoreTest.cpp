// The settings-file reader and the value store, on hand-written settings
// files.
#include "settings/store/VST_Store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "settings/value/DMA_Wrap.h"

namespace {

// Joins the fixture folder set at build time with the file name, in UTF-16 as the store functions
// take their paths.
std::u16string Cfg(const char* name) {
  std::u16string w;
  CP_Utf8ToUtf16(std::string(VST_FIXTURES) + "/" + name, &w);
  return w;
}

// Takes over a block returned by the reader and frees it, so the pointer must not be used
// afterwards. A null result becomes the text "<null>" and can be compared like any other.
std::u16string Take(char16_t* text) {
  std::u16string s = text != nullptr ? std::u16string(text) : u"<null>";
  GlobalFree(text);
  return s;
}

// Keeps a store open for the length of a test. A failed open leaves store null, which is why tests
// assert on it before using the helpers.
struct StoreHolder {
  explicit StoreHolder(const char* name, int number = 1) : store(vst_Open(Cfg(name).c_str(), number)) {}
  ~StoreHolder() { vst_Close(store); }
  VST_ENTRY* Entry(int index) {
    VST_ENTRY* e = nullptr;
    EXPECT_EQ(VST_OK, vst_GetEntry(store, &e, index));
    return e;
  }
  // The -99 is a value no test expects, so a mapping call that writes nothing also fails the
  // caller's comparison.
  int32_t Map(int index, int32_t w) {
    int32_t d = -99;
    EXPECT_EQ(VST_OK, vst_MapWindowsValue(Entry(index), w, &d));
    return d;
  }
  VST_STORE* store;
};

TEST(VstReader, FindsFirstAndLastLinesLongerThanThePrefix) {
  // The written \0 after x and the literal's own terminator together form the empty string that
  // ends the list.
  const char16_t text[] = u"a=1\0B=2\0A=3\0a=\0x\0";
  struct Case {
    int start, last;
    const char16_t* prefix;
    int line;
    const char16_t* value;
  } cases[] = {
      {1, 0, u"a=", 1, u"1"}, {1, 1, u"a=", 3, u"3"},  // "a=" alone is not longer than the prefix
      {2, 0, u"a=", 3, u"3"}, {4, 0, u"a=", 0, nullptr}, {1, 0, u"b=", 2, u"2"}, {1, 0, u"c=", 0, nullptr},
  };
  for (const Case& c : cases) {
    char16_t* value = nullptr;
    EXPECT_EQ(c.line, vst_FindLine(c.start, c.last, text, c.prefix, &value)) << c.start << c.last;
    if (c.value != nullptr) {
      EXPECT_EQ(Take(value), c.value);
    } else {
      EXPECT_EQ(nullptr, value);
    }
  }
  char16_t held = 0;
  char16_t* busy = &held;
  EXPECT_EQ(0, vst_FindLine(1, 0, text, u"a=", &busy)) << "the out value must be empty";
  EXPECT_EQ(0, vst_FindLine(1, 0, nullptr, u"a=", &busy));
}

TEST(VstReader, ResolvesSectionsAndReadsKeys) {
  const std::u16string store = Cfg("store.cfg"), plain = Cfg("no_store.cfg"), missing = Cfg("missing.cfg");
  // Space, hyphen and slash become underscores, so "Model A-1/x" gives "Model_A_1_x". A model with
  // no section of its own falls back to the name "default", whether or not the file has such a
  // section; the "Other model" lookup below then finds no comment.
  EXPECT_EQ(Take(vst_ResolveSection(u"Model A-1/x", store.c_str(), 0)), u"Model_A_1_x");
  EXPECT_EQ(Take(vst_ResolveSection(u"Other", store.c_str(), 0)), u"default");
  EXPECT_EQ(Take(vst_GetComment(u"model a-1/x", store.c_str())), u"Model A's file");
  EXPECT_EQ(Take(vst_GetComment(u"Other model", plain.c_str())), u"Only presets");
  EXPECT_EQ(Take(vst_GetComment(u"Other model", store.c_str())), u"<null>") << "no default section";
  EXPECT_EQ(Take(vst_GetComment(u"x", missing.c_str())), u"<null>");
  EXPECT_EQ(1, vst_HasSection(store.c_str(), u"DME,1"));
  EXPECT_EQ(0, vst_HasSection(missing.c_str(), u"DME,1"));
  EXPECT_EQ(0u, vst_GetFileSize(missing.c_str()));
  EXPECT_EQ(nullptr, vst_ReadSection(missing.c_str(), u"DME,1"));
  EXPECT_EQ(nullptr, vst_ReadSection(store.c_str(), u"absent"));
  char16_t* text = vst_ReadSection(store.c_str(), u"model_a_1_x");
  ASSERT_NE(nullptr, text);
  EXPECT_EQ(std::u16string(text), u"COMMENT=Model A's file");
  // The section text is a list of strings, so a second null must follow the terminator of its last
  // line.
  EXPECT_EQ(text[CP_WideLength(text) + 1], 0);
  GlobalFree(text);
}

TEST(VstStore, WithoutItsSectionKeepsTheBuiltInMappings) {
  EXPECT_EQ(nullptr, vst_Open(Cfg("missing.cfg").c_str(), 1));
  StoreHolder s("no_store.cfg");
  ASSERT_NE(nullptr, s.store);
  EXPECT_EQ(0, vst_HasStoreSection(s.store));
  EXPECT_EQ(6, s.store->entryCount);
  EXPECT_EQ(20, s.Entry(3)->pairCount);
  EXPECT_EQ(9, s.Entry(4)->pairCount);
  EXPECT_EQ(18, s.Entry(0)->pairCount);
  // With no section of its own, the store maps these bins to themselves; the same 7 and 14 map to
  // 3 and 1 once store.cfg is read.
  for (int32_t w : {7, 14, 272}) EXPECT_EQ(w, s.Map(3, w));
  EXPECT_EQ(1, s.Map(4, 1));
  uint32_t v = 0;
  EXPECT_EQ(VST_OK, vst_GetMergeValue(s.store, 3, &v));
  EXPECT_EQ(1u, v);
  EXPECT_EQ(VST_OK, vst_GetMergeValue(s.store, 4, &v));
  EXPECT_EQ(0u, v);
  // Which indexes carry a merge or a mode value differs: 4 has a merge value but 5 has none, and 1
  // has no mode value. Entries themselves run from 0 to 5, so asking for 6 fails.
  EXPECT_EQ(VST_ERR_INDEX, vst_GetMergeValue(s.store, 5, &v));
  EXPECT_EQ(VST_ERR_INDEX, vst_GetModeValue(s.store, 1, &v));
  EXPECT_EQ(VST_ERR_NULL, vst_GetMergeValue(nullptr, 1, &v));
  VST_ENTRY* e = nullptr;
  EXPECT_EQ(VST_ERR_NULL, vst_GetEntry(s.store, &e, 6));
  EXPECT_EQ(0, s.store->formDbMode);
  // The section of another number is read by its own store.
  StoreHolder two("no_store.cfg", 2);
  EXPECT_EQ(1, vst_HasStoreSection(two.store));
  EXPECT_EQ(26, two.Entry(3)->pairCount);
}

TEST(VstStore, ReadsAttributesAndValueNamesOfTheSection) {
  StoreHolder s("store.cfg");
  ASSERT_NE(nullptr, s.store);
  EXPECT_EQ(1, vst_HasStoreSection(s.store));
  // The built-in Windows bins, then TRAY2=7 and two MANUAL_CONFIRM lines
  // (each new Windows value a pair of its own); the empty TRAY1 is ignored.
  VST_ENTRY* bin = s.Entry(3);
  EXPECT_EQ(1, bin->changed);
  // Eight pairs more than the 20 of a store opened without its section.
  EXPECT_EQ(28, bin->pairCount);
  EXPECT_EQ(3, s.Map(3, 7));
  EXPECT_EQ(1, s.Map(3, 14));
  EXPECT_EQ(4, s.Map(3, 10));
  EXPECT_EQ(260, s.Map(3, 300));
  EXPECT_EQ(260, s.Map(3, 301));
  EXPECT_EQ(500, s.Map(3, 500)) << "no pair and no default: the value itself";
  // Media: the Windows mapping, a differing pair preferred, the default for
  // unknown values.
  EXPECT_EQ(0, s.Map(4, 1));
  EXPECT_EQ(1, s.Map(4, 3));
  EXPECT_EQ(3, s.Map(4, 2));
  // Media 260 has a pair of its own, while 99 has none and takes the entry's default, 16. Bin 500
  // above has neither and comes back unchanged.
  EXPECT_EQ(13, s.Map(4, 260));
  EXPECT_EQ(16, s.Map(4, 99));
  // The later collate.merge counts; COLLATE_TRUE now stands for Windows 5.
  uint32_t v = 0;
  EXPECT_EQ(VST_OK, vst_GetMergeValue(s.store, 1, &v));
  EXPECT_EQ(2u, v);
  EXPECT_EQ(1, s.Map(1, 5));
  EXPECT_EQ(VST_OK, vst_GetMergeValue(s.store, 2, &v));
  EXPECT_EQ(3u, v);
  EXPECT_EQ(VST_OK, vst_GetModeValue(s.store, 2, &v));
  // The call still succeeds, so an unreadable number shows as mode 0 and not as an error.
  EXPECT_EQ(0u, v) << "an unreadable number is no value";
  EXPECT_EQ(VST_OK, vst_GetModeValue(s.store, 5, &v));
  EXPECT_EQ(2u, v);
  EXPECT_EQ(-1, s.Entry(5)->merge) << "color reads no merge attribute";
  EXPECT_EQ(1, s.store->formDbMode);
}

// Here the section exists, unlike in no_store.cfg, but its keys have no text. They must count as
// absent: no entry is marked changed, the bins keep their 20 pairs and merge value 1 stays at 1.
TEST(VstStore, EmptyValuesChangeNothing) {
  StoreHolder s("empty_values.cfg");
  ASSERT_NE(nullptr, s.store);
  EXPECT_EQ(1, vst_HasStoreSection(s.store));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(0, s.Entry(i)->changed) << i;
  EXPECT_EQ(20, s.Entry(3)->pairCount);
  uint32_t v = 0;
  EXPECT_EQ(VST_OK, vst_GetMergeValue(s.store, 1, &v));
  EXPECT_EQ(1u, v);
}

TEST(VstStore, AdjustsAndMergesFields) {
  StoreHolder s("store.cfg");
  ASSERT_NE(nullptr, s.store);
  uint32_t out = 0;
  EXPECT_EQ(VST_OK, vst_AdjustFields(s.store, 0x1001, &out));
  // Bit 0x1000 is exchanged for 0x800, and bit 1 passes through.
  EXPECT_EQ(0x801u, out);
  struct Case {
    uint32_t fields;
    int32_t collate;
    uint32_t expected;
  } cases[] = {
      // 0x8000 by collate merge 2 (set when the mapped collate is 0),
      // 0x2400 cleared by resolution merge 3, 0x200 set by the bins,
      // 0x2000000 cleared by media merge 0.
      {0, 0, 0x8A00},
      {0x2002400, 5, 0xA00},  // Windows 5 maps to 1
      {0x8000, 1, 0xA00},     // 1 has no pair: itself
  };
  // In the first case the mapped collate is 0, so 0x8000 joins 0x800 and 0x200 to give 0x8A00. In
  // the second 0x2000000 and 0x2400 are cleared and collate maps to 1, which leaves 0xA00. In the
  // third the incoming 0x8000 is cleared for the same reason.
  for (const Case& c : cases) {
    EXPECT_EQ(VST_OK, vst_MergeFields(s.store, c.fields, c.collate, &out));
    EXPECT_EQ(c.expected, out) << std::hex << c.fields;
  }
  StoreHolder plain("no_store.cfg");
  EXPECT_EQ(VST_OK, vst_MergeFields(plain.store, 0x2000000, 0, &out));
  // The built-in merge values act differently: 0x2000000 is cleared, and 0x8000, 0x2000, 0x400 and
  // 0x200 are set, which makes 0xA600. The 0x800 of store.cfg is absent.
  EXPECT_EQ(0xA600u, out);
  EXPECT_EQ(VST_ERR_NULL, vst_MergeFields(nullptr, 0, 0, &out));
}

TEST(VstStore, ConvertsTheDevmodesMappedFields) {
  StoreHolder s("store.cfg");
  ASSERT_NE(nullptr, s.store);
  std::vector<BYTE> bytes(kDevmodeFullSize, 0);
  auto* dm = reinterpret_cast<DRV_DEVMODE*>(bytes.data());
  const int16_t collate = 5, source = 14;
  const uint32_t media = 3;
  ASSERT_EQ(DMA_OK, dma_SetValueEx(18, dm, nullptr, DMA_TYPE_SHORT, 2, &collate));
  ASSERT_EQ(DMA_OK, dma_SetValueEx(13, dm, nullptr, DMA_TYPE_SHORT, 2, &source));
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) uint8_t raw[8] = {};
  // The field's own type and size are read first, so that the write below and the final check use
  // the same width as the device mode.
  ASSERT_EQ(DMA_OK, dma_GetValueEx(24, dm, nullptr, &type, &size, raw));
  ASSERT_EQ(DMA_OK, dma_SetValueEx(24, dm, nullptr, type, size, &media));
  EXPECT_EQ(VST_OK, vst_ConvertDevmode(s.store, dm));
  // The results agree with the single mappings tested above: collate 5, bin 14 and media 3 all
  // become 1, converted in place.
  EXPECT_EQ(1u, dma_GetValueAsInt(dm, nullptr, 18, DMA_TYPE_SHORT));
  EXPECT_EQ(1u, dma_GetValueAsInt(dm, nullptr, 13, DMA_TYPE_SHORT));
  EXPECT_EQ(1u, dma_GetValueAsInt(dm, nullptr, 24, type));
  EXPECT_EQ(VST_ERR_NULL, vst_ConvertDevmode(s.store, nullptr));
}

}  // namespace
