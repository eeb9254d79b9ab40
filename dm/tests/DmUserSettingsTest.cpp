// The user-setting record, filled and read through the interface's own
// single-setting calls, with the record's places taken from its layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dm/DMA_Access.h"
#include "dm/DMA_Map.h"
#include "platform/codepage/CodePage.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Layout 3: position, setting, and the bytes of a number (1, 2, 4) or,
// for a text, its field size.
struct Place {
  size_t at;
  DDMID ddmid;
  bool text;
  uint32_t size;
};
constexpr Place kPlaces[] = {
    {2, 8203, false, 2},   {4, 8204, false, 2},   {6, 5137, false, 2},   {74, 5129, true, 50},
    {124, 5130, true, 10}, {134, 5146, false, 2}, {136, 5147, true, 258}, {394, 5159, true, 34},
    {432, 5150, true, 66}, {498, 5148, true, 26}, {524, 5161, true, 34},  {558, 5167, true, 66},
    {624, 5165, false, 1}, {628, 5169, false, 4}, {632, 5171, false, 4},  {636, 5173, false, 4},
    {640, 5178, false, 2}, {642, 5174, true, 66}, {708, 5175, true, 34},  {742, 5176, true, 66},
    {808, 5180, true, 50}, {858, 5182, true, 34}, {892, 5183, false, 1},  {894, 5184, true, 50},
    {944, 5185, true, 34}};

uint32_t Le(const uint8_t* p, uint32_t n) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < n; ++i) v |= uint32_t{p[i]} << (8 * i);
  return v;
}

std::u16string WideAt(const uint8_t* p, size_t bytes) {
  std::u16string s;
  for (size_t i = 0; i + 1 < bytes && (p[i] != 0 || p[i + 1] != 0); i += 2)
    s.push_back(static_cast<char16_t>(p[i] | (p[i + 1] << 8)));
  return s;
}

void PutWide(uint8_t* p, std::u16string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    p[2 * i] = static_cast<uint8_t>(s[i]);
    p[2 * i + 1] = static_cast<uint8_t>(s[i] >> 8);
  }
}

uint16_t DmaId(DDMID ddmid) {
  uint16_t id = 0;
  EXPECT_TRUE(dma_MapToDmaId(ddmid, &id)) << ddmid;
  return id;
}

class DmUserSettings : public ::testing::Test {
 protected:
  void SetUp() override { Point(&info, &dm, &ps); }
  void TearDown() override { CP_SetAnsiCodePage(0); }
  static void Point(DMAINFO* i, Bytes* d, Bytes* p) {
    i->devmode = reinterpret_cast<DRV_DEVMODE*>(d->data());
    i->settings = reinterpret_cast<DRV_PRINTER_SETTINGS*>(p->data());
  }
  // Every setting of the record, each its own value; texts fill their
  // fields but for the terminator.
  void FillSettings() {
    for (size_t n = 0; n < std::size(kPlaces); ++n) {
      const Place& p = kPlaces[n];
      if (p.text) {
        std::string text(p.size / 2 - 1, static_cast<char>('a' + n % 26));
        text[0] = 'A';
        ASSERT_EQ(DMA_SetStringData_StrLength(&info, DmaId(p.ddmid), text.c_str(), 0), 1) << p.ddmid;
      } else {
        const uint32_t value = p.size == 4 ? 1 : p.size == 1 ? 200 + n : 0x1200 + n;
        ASSERT_EQ(DMA_SetValue(&info, DmaId(p.ddmid), value), 1) << p.ddmid;
      }
    }
  }
  Bytes Record() {
    Bytes r(DMA_USER_SETTING_INFO_SIZE, 0xEE);
    uint32_t size = static_cast<uint32_t>(r.size());
    EXPECT_EQ(DMA_GetUserSettingInfo(&info, r.data(), &size), 1);
    return r;
  }

  Bytes dm = Bytes(kDevmodeFullSize, 0), ps = Bytes(kPrinterSettingsSize, 0);
  DMAINFO info{};
};

TEST_F(DmUserSettings, SizesAndMissingArguments) {
  Bytes buffer(980, 0xEE);
  uint32_t size = 0;
  EXPECT_EQ(DMA_GetUserSettingInfo(&info, nullptr, &size), -5);
  EXPECT_EQ(size, 980u);
  size = 979;
  EXPECT_EQ(DMA_GetUserSettingInfo(&info, buffer.data(), &size), -5);
  EXPECT_EQ(buffer, Bytes(980, 0xEE)) << "nothing written into a short buffer";
  EXPECT_EQ(DMA_GetUserSettingInfo(&info, nullptr, &size), -10);
  EXPECT_EQ(DMA_GetUserSettingInfo(&info, buffer.data(), nullptr), -10);
  EXPECT_EQ(DMA_GetUserSettingInfo(nullptr, buffer.data(), &size), -10);
  size = 4096;
  ASSERT_EQ(DMA_GetUserSettingInfo(&info, buffer.data(), &size), 1);
  EXPECT_EQ(Le(buffer.data(), 2), 3u);

  // Layouts that were never written, and no record at all.
  for (uint16_t layout : {0, 4, 0xFFFF}) {
    Bytes record(980, 0);
    record[0] = static_cast<uint8_t>(layout);
    record[1] = static_cast<uint8_t>(layout >> 8);
    EXPECT_EQ(DMA_SetUserSettingInfo(&info, record.data(), 0), -10) << layout;
  }
  EXPECT_EQ(DMA_SetUserSettingInfo(&info, nullptr, 0), -10);
  info.settings = nullptr;
  EXPECT_EQ(DMA_SetUserSettingInfo(&info, buffer.data(), 0), -10);
  size = 980;
  EXPECT_EQ(DMA_GetUserSettingInfo(&info, buffer.data(), &size), -10);
}

TEST_F(DmUserSettings, GetThenSetCarriesEverySetting) {
  ASSERT_TRUE(CP_SetAnsiCodePage(932));
  FillSettings();
  // A protected text leaves in its stored, scrambled form.  The clearing
  // call first, so that no byte of the longer text stays behind its
  // terminator, where no record carries it.
  ASSERT_EQ(DMA_SetStringData_StrLength(&info, DmaId(5159), "", 0), 1);
  ASSERT_EQ(DMA_SetStringData(&info, 36865, "pin1234", 7), 1);
  // Shift-JIS: a katakana and a kanji whose second byte is a backslash.
  std::strcpy(info.userName, "\x83\x41\x95\x5c user");
  const Bytes record = Record();

  EXPECT_EQ(Le(record.data(), 2), 3u);
  EXPECT_EQ(WideAt(record.data() + 8, 64), u"\u30a2\u8868 user");
  Bytes expected(980, 0);
  expected[0] = 3;
  PutWide(expected.data() + 8, u"\u30a2\u8868 user");
  for (const Place& p : kPlaces) {
    uint32_t value = 0;
    if (!p.text) {
      ASSERT_EQ(DMA_GetValue(&info, DmaId(p.ddmid), &value), 1);
      for (uint32_t i = 0; i < p.size; ++i) expected[p.at + i] = static_cast<uint8_t>(value >> (8 * i));
      continue;
    }
    std::vector<char> text(p.size, 0);
    uint32_t size = p.size;
    ASSERT_EQ(DMA_GetStringData_StrLength(&info, DmaId(p.ddmid), text.data(), &size), 1) << p.ddmid;
    for (size_t i = 0; text[i] != 0; ++i) expected[p.at + 2 * i] = static_cast<uint8_t>(text[i]);
  }
  EXPECT_EQ(record, expected);
  const std::u16string scrambled = WideAt(record.data() + 394, 34);
  EXPECT_FALSE(scrambled.empty());
  EXPECT_NE(scrambled, u"pin1234");

  // Into blocks that hold nothing yet: the settings block comes out as it
  // went in, and the record read back is the same.
  Bytes dm2(kDevmodeFullSize, 0), ps2(kPrinterSettingsSize, 0);
  DMAINFO other = info;
  Point(&other, &dm2, &ps2);
  ASSERT_EQ(DMA_SetUserSettingInfo(&other, record.data(), 0), 1);
  EXPECT_EQ(ps2, ps);
  EXPECT_EQ(dm2, Bytes(kDevmodeFullSize, 0)) << "the record holds no device-mode setting";
  std::swap(info, other);
  EXPECT_EQ(Record(), record);
}

TEST_F(DmUserSettings, LongUserNamesAreCut) {
  std::memset(info.userName, 'u', sizeof info.userName);  // not even terminated
  const Bytes record = Record();
  EXPECT_EQ(WideAt(record.data() + 8, 64), std::u16string(31, u'u'));
  EXPECT_EQ(record[8 + 62], 0);
  EXPECT_EQ(record[74], 0) << "nothing beyond the name's field";
}

// Layout 1 held six settings elsewhere and none of the others.
TEST_F(DmUserSettings, OlderLayoutsAreBroughtToTheCurrentOne) {
  struct Old {
    size_t at, bytes;
    DDMID ddmid;
  } const moved[] = {{72, 66, 5150}, {138, 26, 5148}, {164, 50, 5129}, {214, 10, 5130}, {226, 258, 5147}};
  Bytes old(484, 0);
  old[0] = 1;
  // Each text short enough for the smallest field, 5130's four characters.
  for (const Old& m : moved) PutWide(old.data() + m.at, u"Mv" + std::u16string(1, char16_t(u'0' + m.ddmid % 10)));
  old[224] = 0x34;
  old[225] = 0x12;  // 5146

  for (uint32_t switchSet : {0u, 1u}) {
    SCOPED_TRACE(switchSet);
    ASSERT_EQ(DMA_SetStringData_StrLength(&info, DmaId(5159), "kept", 0), 1);
    ASSERT_EQ(DMA_SetValue(&info, DmaId(5178), 3), 1);
    ASSERT_EQ(DMA_SetValue(&info, DmaId(5169), 1), 1);
    ASSERT_EQ(DMA_SetValue(&info, DmaId(5163), switchSet), 1);
    ASSERT_EQ(DMA_SetUserSettingInfo(&info, old.data(), 0), 1);
    for (const Old& m : moved) {
      char text[300] = {};
      uint32_t size = sizeof text;
      ASSERT_EQ(DMA_GetStringData_StrLength(&info, DmaId(m.ddmid), text, &size), 1);
      EXPECT_EQ(std::string(text), "Mv" + std::string(1, char('0' + m.ddmid % 10))) << m.ddmid;
    }
    uint32_t value = 0;
    ASSERT_EQ(DMA_GetValue(&info, DmaId(5146), &value), 1);
    EXPECT_EQ(value, 0x1234u);
    ASSERT_EQ(DMA_GetValue(&info, DmaId(5169), &value), 1);
    EXPECT_EQ(value, 1u) << "a setting the old layout lacks keeps its value";
    ASSERT_EQ(DMA_GetValue(&info, DmaId(5178), &value), 1);
    EXPECT_EQ(value, switchSet == 1 ? 7u : 3u);
    char kept[20] = {};
    uint32_t size = sizeof kept;
    ASSERT_EQ(DMA_GetStringData_StrLength(&info, DmaId(5159), kept, &size), 1);
    EXPECT_STREQ(kept, "kept");
  }
}

}  // namespace
