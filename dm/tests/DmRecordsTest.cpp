// The caller's record tables: store the settings into a record, change
// them, and bring them back from it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dm/DMA_Access.h"
#include "platform/codepage/CodePage.h"
#include "settings/value/DMA_Value.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Table {
  // One flag byte and size bytes of record per entry, all zero at first. The vectors own the
  // memory and t only points into it, so neither vector may be resized while a test runs.
  Table(uint32_t n, uint32_t size) : flags(n, 0), records(size_t{n} * size, 0) {
    t = DMA_RECORD_TABLE{n, size, flags.data(), records.data()};
  }
  Bytes flags, records;
  DMA_RECORD_TABLE t{};
};

class DmRecords : public ::testing::Test {
 protected:
  // The tables are copied into info by value, but their flag and record pointers still lead to the
  // fixture's vectors. What a call stores therefore shows in named, margins and entries, while a
  // changed size in info stays there.
  void SetUp() override {
    info.devmode = reinterpret_cast<DRV_DEVMODE*>(dm.data());
    info.settings = reinterpret_cast<DRV_PRINTER_SETTINGS*>(ps.data());
    info.faxHeader = fax.data();
    info.named2 = named.t;
    info.margins = margins.t;
    info.faxEntries = entries.t;
  }
  // One test switches to code page 932; the reset keeps that choice from reaching the next test.
  void TearDown() override { CP_SetAnsiCodePage(0); }
  // EXPECT is used because ASSERT needs a function returning void; after a failed read the test
  // goes on with whatever v holds, 0 if nothing was written.
  uint32_t Get(uint16_t dmaId) {
    uint32_t v = 0;
    EXPECT_EQ(DMA_GetValue(&info, dmaId, &v), 1) << dmaId;
    return v;
  }
  // The calls take their key as an integer: a pointer to text for kinds 2 and 4, a plain position
  // for kind 5. The text must outlive the call.
  static uintptr_t Key(const char* name) { return reinterpret_cast<uintptr_t>(name); }

  Bytes dm = Bytes(kDevmodeFullSize, 0), ps = Bytes(kPrinterSettingsSize, 0), fax = Bytes(1442, 0);
  Table named{3, 308}, margins{3, 20}, entries{3, 742};
  DMAINFO info{};
};

TEST_F(DmRecords, NamedRecordStoresAndBringsBackTheSettings) {
  ASSERT_EQ(DMA_SetValue(&info, 301, 123456), 1);
  ASSERT_EQ(DMA_SetValue(&info, 303, 77), 1);
  ASSERT_EQ(DMA_SetStringData_StrLength(&info, 299, "comment", 0), 1);
  uint8_t font[60] = {1, 2, 3};
  // Offset 28 is the face name of a 60-byte LOGFONTA. The five letters need no terminator of their
  // own, since the initializer zeroed the rest of the array.
  std::memcpy(font + 28, "Serif", 5);
  ASSERT_EQ(DMA_SetLogFontData(&info, 304, font, 60), 1);

  // Mode 1 creates the record when the name is new; here it takes the last of the three places,
  // index 2, which starts at byte 616.
  ASSERT_EQ(DMA_ApplyData(&info, 2, 1, Key("Office")), 1);
  EXPECT_EQ(named.flags[2], 1);
  char name[40] = {};
  uint32_t size = sizeof name;
  ASSERT_EQ(DMA_GetNameFromInfo(named.records.data() + 2 * 308, 2, &size, name), 1);
  EXPECT_STREQ(name, "Office");

  // Every setting is overwritten first, so the values read back below can only come from the
  // record.
  ASSERT_EQ(DMA_SetValue(&info, 301, 1), 1);
  ASSERT_EQ(DMA_SetValue(&info, 303, 2), 1);
  ASSERT_EQ(DMA_SetStringData_StrLength(&info, 299, "other", 0), 1);
  ASSERT_EQ(DMA_SetLogFontData(&info, 304, std::vector<uint8_t>(60, 0).data(), 60), 1);
  ASSERT_EQ(DMA_AccessibleData(&info, 2, Key("Office")), 1);
  EXPECT_EQ(Get(301), 123456u);
  EXPECT_EQ(Get(303), 77u);
  char text[80] = {};
  size = sizeof text;
  ASSERT_EQ(DMA_GetStringData_StrLength(&info, 299, text, &size), 1);
  EXPECT_STREQ(text, "comment");
  uint8_t back[60] = {};
  size = 60;
  ASSERT_EQ(DMA_GetLogFontData(&info, 304, back, &size), 1);
  EXPECT_EQ(std::memcmp(back, font, 60), 0);

  // The record is found by name in mode 0 too.
  ASSERT_EQ(DMA_ApplyData(&info, 2, 0, Key("Office")), 1);
  // Mode 0 creates nothing: an unknown name gives -22.
  EXPECT_EQ(DMA_ApplyData(&info, 2, 0, Key("Home")), -22);
  ASSERT_EQ(DMA_DeleteData(&info, 2, "Office"), 1);
  // A deleted record is flagged 2, not 0, and its name is no longer found, neither for reading nor
  // for a second deletion.
  EXPECT_EQ(named.flags[2], 2);
  EXPECT_EQ(DMA_AccessibleData(&info, 2, Key("Office")), -22);
  EXPECT_EQ(DMA_DeleteData(&info, 2, "Office"), -22);

  // A name beyond the name item is refused before the record changes.
  const Bytes before = named.records;
  EXPECT_EQ(DMA_ApplyData(&info, 2, 1, Key(std::string(33, 'n').c_str())), -10);
  EXPECT_EQ(named.records, before);
  EXPECT_EQ(named.flags[2], 2);
}

TEST_F(DmRecords, DoubleByteNamesKeepTheirPairs) {
  ASSERT_TRUE(CP_SetAnsiCodePage(932));
  // A katakana, and a kanji whose second byte is a backslash.
  const char name[] = "\x83\x41\x95\x5c";
  ASSERT_EQ(DMA_ApplyData(&info, 2, 0, Key(name)), -22);
  ASSERT_EQ(DMA_ApplyData(&info, 2, 1, Key(name)), 1);
  const uint8_t* record = named.records.data() + 2 * 308;
  // The record starts with the name in UTF-16: the four Shift-JIS bytes become two units, and the
  // backslash byte is not taken for a character of its own.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(record)), u"\u30a2\u8868");
  char back[16] = {};
  uint32_t size = sizeof back;
  ASSERT_EQ(DMA_GetNameFromInfo(record, 2, &size, back), 1);
  EXPECT_STREQ(back, name);
  EXPECT_EQ(DMA_AccessibleData(&info, 2, Key(name)), 1);
  // The kanji's lead byte alone is found nowhere, and names no record.
  EXPECT_EQ(DMA_AccessibleData(&info, 2, Key("\x83\x41\x95")), -22);
  EXPECT_EQ(DMA_ApplyData(&info, 2, 1, Key("\x83\x41\x95")), -10);
}

TEST_F(DmRecords, MarginRecordsByNumber) {
  for (uint32_t orientation : {1u, 2u}) {
    SCOPED_TRACE(orientation);
    ASSERT_EQ(DMA_SetValue(&info, 7, orientation), 1);
    // DMA IDs 545 to 548 are the margin items 1825 to 1828.
    for (uint16_t id = 545; id <= 548; ++id) ASSERT_EQ(DMA_SetValue(&info, id, id * 10u), 1);
    // Only the leading digits count, so "12a" names record 12. The second pass finds that number
    // already stored and must reuse the same place.
    ASSERT_EQ(DMA_ApplyData(&info, 4, 1, Key("12a")), 1);
    const uint8_t* record = margins.records.data() + 2 * 20;
    EXPECT_EQ(record[0] | (record[1] << 8), 12);
    for (uint16_t id = 545; id <= 548; ++id) ASSERT_EQ(DMA_SetValue(&info, id, 0), 1);
    ASSERT_EQ(DMA_AccessibleData(&info, 4, Key("12")), 1);
    for (uint16_t id = 545; id <= 548; ++id) EXPECT_EQ(Get(id), id * 10u);
  }
  // The stored order differs between the orientations.
  ASSERT_EQ(DMA_SetValue(&info, 7, 1), 1);
  ASSERT_EQ(DMA_ApplyData(&info, 4, 0, Key("12")), 1);
  // Record 2 starts at byte 40, so this range is its last 16 bytes, behind the first four. The
  // margins are the same in both stores and differ from one another, so only a changed order can
  // make the bytes differ.
  const Bytes portrait(margins.records.begin() + 44, margins.records.begin() + 60);
  ASSERT_EQ(DMA_SetValue(&info, 7, 2), 1);
  ASSERT_EQ(DMA_ApplyData(&info, 4, 0, Key("12")), 1);
  EXPECT_NE(Bytes(margins.records.begin() + 44, margins.records.begin() + 60), portrait);

  const Bytes before = margins.records;
  // A number must lie in 1 to 65535: these are too long, one too high, zero, without digits, and
  // zero written with five digits.
  for (const char* bad : {"123456", "65536", "0", "abc", "00000"})
    EXPECT_EQ(DMA_ApplyData(&info, 4, 1, Key(bad)), -10) << bad;
  EXPECT_EQ(margins.records, before);
  EXPECT_EQ(DMA_ApplyData(&info, 4, 1, Key("65535")), 1);
  // A missing margin number answers -21, where a missing name answers -22.
  EXPECT_EQ(DMA_AccessibleData(&info, 4, Key("13")), -21);
  EXPECT_EQ(DMA_DeleteData(&info, 4, "65535"), 1);
  EXPECT_EQ(DMA_DeleteData(&info, 4, "65535"), -21);
}

TEST_F(DmRecords, FaxEntriesByPosition) {
  ASSERT_EQ(DMA_SetValue(&info, 514, 4321), 1);  // DDMID 1794
  ASSERT_EQ(DMA_SetStringData_StrLength(&info, 515, "+49 30 123", 0), 1);  // DDMID 1795
  // Positions count from 1, so key 2 fills index 1. Unlike the named records, an unused entry is
  // filled in mode 0, and the store also writes the mark at the start of the fax header.
  ASSERT_EQ(DMA_ApplyData(&info, 5, 0, 2), 1);
  EXPECT_EQ(entries.flags[1], 1);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(fax.data())), u"DFAX001");
  ASSERT_EQ(DMA_SetValue(&info, 514, 0), 1);
  ASSERT_EQ(DMA_SetStringData_StrLength(&info, 515, "", 0), 1);
  ASSERT_EQ(DMA_AccessibleData(&info, 5, 2), 1);
  EXPECT_EQ(Get(514), 4321u);
  char number[40] = {};
  uint32_t size = sizeof number;
  ASSERT_EQ(DMA_GetStringData_StrLength(&info, 515, number, &size), 1);
  EXPECT_STREQ(number, "+49 30 123");

  EXPECT_EQ(DMA_AccessibleData(&info, 5, 3), -20);  // never stored
  EXPECT_EQ(DMA_AccessibleData(&info, 5, 4), -20);  // beyond the table
  EXPECT_EQ(DMA_AccessibleData(&info, 5, 0), -20);
  // Entries of kind 5 cannot be deleted, which gives the same -19 as the unknown kinds 6 and 7; a
  // mode the kind does not know gives -23.
  EXPECT_EQ(DMA_DeleteData(&info, 5, "2"), -19);
  EXPECT_EQ(DMA_ApplyData(&info, 5, 2, 1), -23);
  EXPECT_EQ(DMA_ApplyData(&info, 6, 0, 1), -19);
  EXPECT_EQ(DMA_AccessibleData(&info, 7, 1), -19);
  // A table whose records are smaller than their kind is refused.
  info.faxEntries.size = 741;
  EXPECT_EQ(DMA_AccessibleData(&info, 5, 2), -10);
  EXPECT_EQ(DMA_ApplyData(&info, 5, 0, 2), -10);
}

}  // namespace
