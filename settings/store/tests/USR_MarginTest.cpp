// Paper margins through the table in printer data, the user's key and the
// defaults, and the tray setting table.
#include "settings/store/USR_Margin.h"

#include <array>
#include <cstring>
#include <map>
#include <string>

#include "platform/globalmem/GlobalMem.h"
#include "settings/store/PDB_Blob.h"
#include "settings/store/USR_Store.h"
#include "settings/store/tests/StoreTestSupport.h"

namespace {

using Record = std::array<uint32_t, 4>;

// Layout 1 swaps the last two values and layout 2 swaps the two halves. The first argument is the
// direction, 1 to the stored order and 2 back from it; the stored record is the third argument and
// the caller's the fourth in both directions.
TEST(Margins, OrderConversionsBothWays) {
  struct Case {
    int layout;
    Record caller, stored;
  } cases[] = {{1, {10, 20, 30, 40}, {10, 20, 40, 30}}, {2, {10, 20, 30, 40}, {30, 40, 10, 20}}};
  for (const Case& c : cases) {
    Record caller = c.caller, stored{}, back{};
    ASSERT_EQ(kMarginOk, usr_ConvertMarginRecord(1, c.layout, stored.data(), caller.data()));
    EXPECT_EQ(c.stored, stored) << c.layout;
    ASSERT_EQ(kMarginOk, usr_ConvertMarginRecord(2, c.layout, stored.data(), back.data()));
    EXPECT_EQ(c.caller, back) << c.layout;
  }
  Record a{}, b{};
  // Only layouts 1 and 2 are accepted here, and an unknown direction is answered with the same
  // code as an unknown layout.
  EXPECT_EQ(kMarginBadLayout, usr_ConvertMarginRecord(1, 3, a.data(), b.data()));
  EXPECT_EQ(kMarginBadLayout, usr_ConvertMarginRecord(3, 1, a.data(), b.data()));
}

TEST(Margins, TraySettingTable) {
  uint16_t ids[5] = {};
  ASSERT_EQ(1, dmd_LookupTrayIDs(11, ids));
  // A lookup fills five ids at once; for 11 they run from 6151 in steps of 15.
  EXPECT_EQ((std::array<uint16_t, 5>{6151, 6166, 6181, 6196, 6211}), (std::array<uint16_t, 5>{ids[0], ids[1], ids[2], ids[3], ids[4]}));
  ASSERT_EQ(1, dmd_LookupTrayIDs(273, ids));
  EXPECT_EQ(6280, ids[4]);
  ASSERT_EQ(1, dmd_LookupTrayIDs(1, ids));
  EXPECT_EQ(6145, ids[0]);
  // A value without a row and a null result array both give 0.
  EXPECT_EQ(0, dmd_LookupTrayIDs(4, ids));
  EXPECT_EQ(0, dmd_LookupTrayIDs(11, nullptr));
  uint16_t fourth = 0, fifth = 0;
  // The pair is found by the first id of a row and returns the fourth and fifth of that row, here
  // 6196 and 6211. The second id, 6166, is no key, so it finds nothing.
  ASSERT_EQ(1, dmd_GetTraySettingPair(6151, &fourth, &fifth));
  EXPECT_EQ(6196, fourth);
  EXPECT_EQ(6211, fifth);
  EXPECT_EQ(0, dmd_GetTraySettingPair(6166, &fourth, &fifth));
}

class MarginTest : public PrinterStoreTest {};

TEST_F(MarginTest, TableGrowsReplacesAndRoundTrips) {
  USR_MARGIN_TABLE* table = usr_LoadPaperMarginTable(printer_);
  ASSERT_NE(nullptr, table);
  EXPECT_EQ(0u, table->count);
  Record r{};
  // With nothing in the table the default of 46 on every side is returned, and the call still
  // reports success.
  ASSERT_EQ(kMarginOk, usr_GetPaperMargin(printer_, model_, 9, r.data(), nullptr, table, 0, 2));
  EXPECT_EQ((Record{46, 46, 46, 46}), r);
  EXPECT_EQ(kMarginBadLayout, usr_WriteIndexedData(printer_, table)) << "an empty table is not written";

  const Record a4{10, 20, 30, 40};
  ASSERT_EQ(kMarginOk, usr_SetMarginEntry(printer_, 9, a4.data(), table, 1));
  EXPECT_EQ(1u, table->count);
  // 0x10009 & 0xFFFF is 9, so this replaces the entry for paper 9 and the count stays at 1. It
  // also changes that entry to layout 2, which the read after reloading must use too.
  ASSERT_EQ(kMarginOk, usr_SetMarginEntry(printer_, 0x10009, a4.data(), table, 2)) << "low 16 bits name the paper";
  EXPECT_EQ(1u, table->count);
  ASSERT_EQ(kMarginOk, usr_SetMarginEntry(printer_, 1, a4.data(), table, 1));
  EXPECT_EQ(2u, table->count);
  // Two entries of 20 bytes each: a four-byte paper number and four four-byte margins.
  EXPECT_EQ(40u, table->bytes);
  ASSERT_EQ(kMarginOk, usr_WriteIndexedData(printer_, table));
  usr_FreePaperMarginTable(table);

  // The table is loaded afresh from printer data, so the checks below see what was written and not
  // what was left in memory.
  table = usr_LoadPaperMarginTable(printer_);
  ASSERT_EQ(2u, table->count);
  ASSERT_EQ(kMarginOk, usr_GetPaperMargin(printer_, model_, 9, r.data(), nullptr, table, 0, 2));
  EXPECT_EQ(a4, r);
  Record stored{};
  // The search returns the record in its stored order without converting it, so the layout 1 entry
  // shows its last two values swapped.
  ASSERT_EQ(kMarginOk, usr_FindMarginEntry(nullptr, table, 1, stored.data()));
  EXPECT_EQ((Record{10, 20, 40, 30}), stored);
  usr_FreePaperMarginTable(table);
  EXPECT_EQ(kMarginFailed, usr_FreePaperMarginTable(nullptr));
  // Flag 0 removes the table in printer data; flag 1, used in the next test, removes the user's
  // values.
  ASSERT_EQ(kMarginOk, usr_DeletePaperMargins(printer_, model_, 0, nullptr));
  uint32_t length = 0;
  EXPECT_EQ(0, pdb_ReadIndexedData(printer_, kIndexPaperMargins, nullptr, &length));
}

TEST_F(MarginTest, UserValuesComeFirstAndHaveTheirOwnSize) {
  // A machine-wide copy is taken over when the user's key is first made.
  HKEY machine = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyW(HKEY_LOCAL_MACHINE, u"Vor\\Paper Margin", &machine));
  // One entry in little-endian form: paper 8, then the margins 1, 2, 3, 4. Read in layout 1 they
  // become 1, 2, 4, 3.
  uint8_t entry[20] = {8, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(machine, u"8", 0, REG_BINARY, entry, 20));
  RegCloseKey(machine);
  Record r{};
  ASSERT_EQ(kMarginOk, usr_GetRegistryMargin(printer_, model_, u"Vor\\", 8, r.data(), 1));
  EXPECT_EQ((Record{1, 2, 4, 3}), r);

  const Record mine{5, 6, 7, 8};
  ASSERT_EQ(kMarginOk, usr_WriteMarginRecord(printer_, model_, nullptr, 9, mine.data(), 2));
  USR_MARGIN_TABLE* table = usr_LoadPaperMarginTable(printer_);
  // With the flag before the layout set to 1 the user's key is asked as well, so paper 9 gives the
  // user's values and not the default.
  ASSERT_EQ(kMarginOk, usr_GetPaperMargin(printer_, model_, 9, r.data(), nullptr, table, 1, 2));
  EXPECT_EQ(mine, r);

  HKEY key = 0;
  char16_t* path = nullptr;
  ASSERT_EQ(kMarginOk, usr_OpenMarginKey(printer_, model_, nullptr, &key, &path));
  EXPECT_NE(std::string::npos, DDD_Narrow(path).find("Paper Margin"));
  GlobalFree(path);
  // Only the first 16 bytes are stored, so the value holds the numbers 8, 1, 2, 3 and has no room
  // for a paper number in front of four margins. The record reader refuses it, and the paper falls
  // back to the defaults.
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, u"10", 0, REG_BINARY, entry, 16));
  RegCloseKey(key);
  EXPECT_EQ(kMarginNotRead, usr_ReadMarginRecord(printer_, model_, nullptr, 10, r.data())) << "16 bytes are no entry";
  ASSERT_EQ(kMarginOk, usr_GetPaperMargin(printer_, model_, 10, r.data(), nullptr, table, 1, 1));
  EXPECT_EQ((Record{46, 46, 46, 46}), r);
  usr_FreePaperMarginTable(table);

  // Both readers give back what the writer stored (20 bytes), and still
  // take the bare 16-byte record; a value of another size is none.
  ASSERT_EQ(kMarginOk, usr_OpenMarginKey(printer_, model_, nullptr, &key, nullptr));
  const uint8_t odd[12] = {};
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, u"11", 0, REG_BINARY, odd, sizeof odd));
  char16_t name[257];
  std::map<std::string, Record> seen;
  // The key now holds four values, 8 to 11. Collecting them in a map keeps the test independent of
  // the order in which they are listed, and the 12-byte value 11 must not turn up.
  for (DWORD i = 0; i < 4; ++i)
    if (usr_EnumMarginValue(key, i, 2, name, r.data()) == 1) seen[DDD_Narrow(name)] = r;
  // Layout 2 swaps the halves: 1, 2, 3, 4 for paper 8 becomes 3, 4, 1, 2, and the bare record 8,
  // 1, 2, 3 for paper 10 becomes 2, 3, 8, 1. Paper 9 was written in layout 2 as well, so it
  // returns unchanged.
  const std::map<std::string, Record> expected{{"8", {3, 4, 1, 2}}, {"9", mine}, {"10", {2, 3, 8, 1}}};
  EXPECT_EQ(expected, seen);
  for (const auto& [paper, want] : expected) {
    const std::u16string value(paper.begin(), paper.end());
    ASSERT_EQ(1, usr_ReadMarginValue(key, value.c_str(), 2, r.data())) << paper;
    EXPECT_EQ(want, r) << paper;
  }
  EXPECT_EQ(0, usr_ReadMarginValue(key, u"11", 2, r.data()));
  RegCloseKey(key);

  ASSERT_EQ(kMarginOk, usr_DeletePaperMargins(printer_, model_, 1, nullptr));
  EXPECT_EQ(kMarginNotRead, usr_ReadMarginRecord(printer_, model_, nullptr, 9, r.data()));
}

}  // namespace
