// Pair tables of option records read from a data file the generator writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "gfx/rlb/RLB_Model.h"
#include "platform/globalmem/GlobalMem.h"
#include "settings/ddd/DDD_File.h"
#include "settings/ddd/DDD_Record.h"
#include "settings/ddd/tests/DDD_TestFiles.h"

namespace {

// Runs the generator on a small text description, opens the data file it makes and checks how
// DCF_ReadPairTable groups a record's values. The format level is process-wide: it is set from the
// opened file before records are read and put back to 0 at the end.
TEST(RlbPairTable, ValuesTakenTwoByTwo) {
  DDD_TempDir dir;
  const std::string text =
      "output \"P.DDD\"\nheader version \"P:1.0.0\"\nheader level 1280\n"
      "record 22 1 main 1 1 2 1 2 0 77 4 [ \"one\" \"two\" ] [ (3 1) (3 10) (3 2) (5 70000) ]\n"
      "record 22 2 main 2 1 2 1 2 0 77 4 [ \"one\" ] [ (3 1) (3 10) (3 2) ]\n";
  const std::string desc = dir.Write("p.txt", std::vector<uint8_t>(text.begin(), text.end()));
  ASSERT_EQ(0, std::system((std::string(DDDGEN_PATH) + " " + desc + " " + dir.path + " >/dev/null 2>&1").c_str()));
  DDD_FILE mainFile{}, linked{};
  ASSERT_EQ(0, ddd_OpenDataFile(DDD_Wide(dir.path + "/P.DDD").c_str(), nullptr, &mainFile, &linked));
  ddd_SetProcessFormatLevel(mainFile.formatLevel);

  DDD_RECORD* even = nullptr;
  ASSERT_EQ(0, ddd_ReadIndexedRecord(1, &mainFile, &linked, 22, 1, &even));
  uint16_t count = 0;
  DCFPAIR* table = nullptr;
  ASSERT_EQ(1, DCF_ReadPairTable(even, &count, &table));
  // Four values make two pairs, (3 1) with (3 10) and (3 2) with (5 70000). 70000 does not fit in
  // 16 bits, so it also shows that values keep their full width.
  ASSERT_EQ(2, count);
  EXPECT_EQ(1u, table[0].first.value);
  EXPECT_EQ(10u, table[0].second.value);
  EXPECT_EQ(3, table[0].first.type);
  EXPECT_EQ(2u, table[1].first.value);
  EXPECT_EQ(70000u, table[1].second.value);
  EXPECT_EQ(5, table[1].second.type);
  GlobalFree(table);
  ddd_FreeRecord(&even, 22);

  DDD_RECORD* odd = nullptr;
  ASSERT_EQ(0, ddd_ReadIndexedRecord(1, &mainFile, &linked, 22, 2, &odd));
  // Start from a non-null pointer, with count still 2 from the first record, so the checks below
  // prove that both outputs are cleared.
  table = reinterpret_cast<DCFPAIR*>(&count);
  EXPECT_EQ(0, DCF_ReadPairTable(odd, &count, &table)) << "an odd count gives no table";
  EXPECT_EQ(nullptr, table);
  EXPECT_EQ(0, count);
  ddd_FreeRecord(&odd, 22);
  EXPECT_EQ(0, DCF_ReadPairTable(nullptr, &count, &table));

  ddd_SetProcessFormatLevel(0);
  ddd_CloseFilePair(&mainFile, &linked);
}

}  // namespace
