// Administrator presets read from a hand-written settings file and written
// into a device mode and a printer-settings block.
#include "settings/store/DMD_ValueAttrs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "settings/store/VST_Store.h"
#include "settings/value/DMA_Wrap.h"

namespace {

std::u16string AttrCfg(const char* name) {
  std::u16string w;
  CP_Utf8ToUtf16(std::string(VST_FIXTURES) + "/" + name, &w);
  return w;
}

// Owns the loaded record and frees it at scope end. Don't copy one, as both copies would free the
// same record.
struct AttrRecord {
  explicit AttrRecord(const char16_t* section, const char* file = "attrs.cfg")
      : record(static_cast<DMD_VALUE_ATTRS*>(ddd_LoadValueAttrFile(section, AttrCfg(file).c_str()))) {}
  ~AttrRecord() { ddd_FreeValueAttrs(record); }
  // An id the record doesn't hold gives 0xFFFF, so absence can't be confused with an entry whose
  // flags are 0.
  uint16_t Flags(DDMID id) const {
    uint16_t flags = 0;
    return dmd_LookupValueAttr(id, record, &flags) != 0 ? flags : 0xFFFF;
  }
  DMD_VALUE_ATTRS* record;
};

// Both blocks start zeroed for each test, so a 0 read back means that nothing was written or that
// 0 was. Tests that need to tell these apart call Set first.
class AttrBlocks : public ::testing::Test {
 protected:
  std::vector<BYTE> dm_ = std::vector<BYTE>(kDevmodeFullSize, 0);
  std::vector<BYTE> ps_ = std::vector<BYTE>(kPrinterSettingsSize, 0);
  DRV_DEVMODE* dm() { return reinterpret_cast<DRV_DEVMODE*>(dm_.data()); }
  DRV_PRINTER_SETTINGS* ps() { return reinterpret_cast<DRV_PRINTER_SETTINGS*>(ps_.data()); }
  // Uses EXPECT_EQ because gtest's ASSERT macros need a function returning void. The value's width
  // comes from dma_GetValueEx, and at most four bytes of it are kept.
  uint32_t Get(DDMID id) {
    uint16_t type = 0;
    uint32_t size = 0;
    alignas(8) uint8_t raw[8] = {};
    EXPECT_EQ(DMA_OK, dma_GetValueEx(id, dm(), ps(), &type, &size, raw)) << id;
    uint32_t v = 0;
    std::memcpy(&v, raw, std::min<uint32_t>(size, 4));
    return size == 1 ? v & 0xFF : size == 2 ? v & 0xFFFF : v;
  }
  // Reads the value first only to learn its type and size, which the write must pass back. A
  // failed ASSERT leaves Set but not the calling test.
  void Set(DDMID id, uint32_t value) {
    uint16_t type = 0;
    uint32_t size = 0;
    alignas(8) uint8_t raw[8] = {};
    ASSERT_EQ(DMA_OK, dma_GetValueEx(id, dm(), ps(), &type, &size, raw)) << id;
    ASSERT_EQ(DMA_OK, dma_SetValueEx(id, dm(), ps(), type, size, &value)) << id;
  }
};

TEST(ValueAttrs, LoadsItemsDisplayFlagsAndGroups) {
  AttrRecord colour(u"Vor Colour 5200");
  ASSERT_NE(nullptr, colour.record);
  EXPECT_EQ(kDmdAttrDefault, colour.Flags(16));
  EXPECT_EQ(kDmdAttrHide, colour.Flags(332)) << "display alone";
  EXPECT_EQ(kDmdAttrDefault, colour.Flags(5153)) << "keys ignore case";
  // MONOCOLOR_PRINT=on: colour mode enforced and dimmed, 4129 enforced.
  EXPECT_EQ(kDmdAttrEnforced | kDmdAttrDimout, colour.Flags(270));
  EXPECT_EQ(kDmdAttrEnforced, colour.Flags(4129));
  EXPECT_EQ(1, dmd_IsValueAttrFlag(270, colour.record));
  EXPECT_EQ(0, dmd_IsValueAttrFlag(16, colour.record));
  EXPECT_EQ(0xFFFF, colour.Flags(334)) << "SECURE_PRINT=off";
  EXPECT_EQ(3, colour.record->switchCount);

  AttrRecord enforced(u"Enforced");
  ASSERT_NE(nullptr, enforced.record);
  EXPECT_EQ(kDmdAttrEnforced, enforced.Flags(270)) << "enforced over default";
  EXPECT_EQ(kDmdAttrEnforced | kDmdAttrDimout, enforced.Flags(341));
  EXPECT_EQ(0xFFFF, enforced.Flags(334)) << "a display value other than 0-2";
  EXPECT_EQ(0xFFFF, enforced.Flags(4129)) << "MONOCOLOR_PRINT=off";

  AttrRecord fallback(u"Unknown model");
  ASSERT_NE(nullptr, fallback.record);
  EXPECT_EQ(kDmdAttrDefault, fallback.Flags(1335)) << "the default section";
  // A missing file gives no record at all, while an unknown section in a readable file falls back
  // to the default one.
  EXPECT_EQ(nullptr, ddd_LoadValueAttrFile(u"Vor Colour 5200", AttrCfg("missing.cfg").c_str()));
  EXPECT_EQ(0, dmd_LookupValueAttr(16, nullptr, nullptr));
}

TEST(ValueAttrs, TranslatesFileValues) {
  // File values are not stored values: 16 shifts by one (2 is stored as 3), 292 runs backwards (0
  // becomes 2), 320 swaps 9 and 10, and 4359 keeps 10. Values without a translation and the
  // unknown id 999 are refused.
  struct Case {
    DDMID id;
    uint32_t file;
    int ok;
    uint32_t stored;
  } cases[] = {
      {16, 0, 1, 1},  {16, 2, 1, 3},     {16, 5, 0, 0},  {292, 0, 1, 2}, {292, 2, 1, 0},  {320, 9, 1, 10},
      {320, 10, 1, 9}, {320, 12, 0, 0},  {4359, 10, 1, 10}, {4359, 5, 0, 0}, {4129, 1, 1, 1}, {4129, 2, 0, 0},
      {334, 4, 1, 4}, {334, 5, 0, 0},    {999, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // 77 is none of the expected results, so a success that stores nothing is caught.
    uint32_t stored = 77;
    EXPECT_EQ(c.ok, dmd_TranslateAttrValue(c.id, c.file, kDmdAttrDefault, 0, &stored)) << c.id << " " << c.file;
    if (c.ok != 0) {
      EXPECT_EQ(c.stored, stored) << c.id << " " << c.file;
    }
  }
  uint32_t stored = 0;
  EXPECT_EQ(0, dmd_TranslateAttrValue(16, 1, kDmdAttrDefault, 1, &stored)) << "mode 1 needs enforced";
  EXPECT_EQ(1, dmd_TranslateAttrValue(16, 1, kDmdAttrEnforced, 1, &stored));
  EXPECT_EQ(0, dmd_TranslateAttrValue(16, 1, kDmdAttrHide, 0, &stored));
  EXPECT_EQ(0, dmd_TranslateAttrValue(16, 1, kDmdAttrEnforced, 2, &stored));
}

TEST_F(AttrBlocks, AppliesDefaultsAndEnforcedValues) {
  AttrRecord colour(u"Vor Colour 5200");
  ASSERT_NE(nullptr, colour.record);
  // 332 gets a value that must survive. 4129 gets 1 because its enforced value is 0, which a
  // zeroed block would show even without a write.
  Set(332, 2);
  Set(4129, 1);
  EXPECT_EQ(1, dmd_ApplyValueAttrs(colour.record, dm(), ps(), 0));
  EXPECT_EQ(3u, Get(16)) << "duplex.default=2";
  EXPECT_EQ(10u, Get(320)) << "staple 9";
  EXPECT_EQ(1u, Get(270));
  EXPECT_EQ(0u, Get(4129));
  EXPECT_EQ(2u, Get(332)) << "display flags apply no value";
  uintptr_t variant = 0;
  // The default comes back translated, 3 for the file's 2, just as it is written into the blocks.
  EXPECT_EQ(1, dmd_GetAttrDefault(16, colour.record, &variant, DMA_TYPE_USHORT));
  EXPECT_EQ(3u, variant);
  EXPECT_EQ(0, dmd_GetAttrDefault(332, colour.record, &variant, DMA_TYPE_USHORT));
  EXPECT_EQ(0, dmd_ApplyValueAttrs(nullptr, dm(), ps(), 0));
}

TEST_F(AttrBlocks, ModeOneWritesOnlyEnforcedValues) {
  AttrRecord colour(u"Vor Colour 5200");
  Set(4129, 1);
  EXPECT_EQ(1, dmd_ApplyValueAttrs(colour.record, dm(), ps(), 1));
  EXPECT_EQ(0u, Get(16)) << "a default only";
  EXPECT_EQ(1u, Get(270));
  EXPECT_EQ(0u, Get(4129));

  AttrRecord enforced(u"Enforced");
  // The first record already set 270 to 1, so it is cleared to make the second record's write
  // visible.
  Set(270, 0);
  EXPECT_EQ(1, dmd_ApplyValueAttrs(enforced.record, dm(), ps(), 1));
  EXPECT_EQ(1u, Get(270)) << "enforced gray";
  EXPECT_EQ(3u, Get(341)) << "punch.enforced=3";
  EXPECT_EQ(0u, Get(4359)) << "FinisherA is only a default";
  // Mode 0 on the same blocks adds the defaults that mode 1 left out, but where an id has both
  // values the enforced one still wins.
  EXPECT_EQ(1, dmd_ApplyValueAttrs(enforced.record, dm(), ps(), 0));
  EXPECT_EQ(10u, Get(4359));
  EXPECT_EQ(1u, Get(270)) << "enforced gray, not the default colour";
  EXPECT_EQ(0u, Get(16)) << "duplex.default=5 presets nothing";
  // An enforced text that names no value reads as 0: font_subst 0 -> 2.
  EXPECT_EQ(2u, Get(292));
}

}  // namespace
