// The code tables are checked against the code descriptions written as bit
// strings, and for the properties a decoder relies on (prefix-free codes).
#include "rast/strictmatch/ES_ALLA2StrictMatchTables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reads table entries back as text so that they can be held against codes spelled out by hand.
// Bits walks from the top bit of the length down to bit 0, which keeps leading zeros: {0, 2} gives
// "00". Two checks judge a table as a whole set through Codes, PrefixFree and KraftUnits, while
// the other tests compare single entries with expected strings or sums. The tests only read the
// constant tables and share no state, so their order does not matter.
std::string Bits(uint32_t value, uint32_t length) {
  std::string s;
  for (uint32_t i = length; i-- > 0;) s += ((value >> i) & 1) ? '1' : '0';
  return s;
}

// Entries of length 0 are left out because their empty string is a prefix of every other and would
// fail PrefixFree. Positions in the result therefore need not match symbol numbers.
std::vector<std::string> Codes(const ES_CodeEntry* t, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i)
    if (t[i].length != 0) out.push_back(Bits(t[i].value, t[i].length));
  return out;
}

// Tests each ordered pair, so a prefix is found whichever code comes first. Two equal codes also
// count as a clash.
bool PrefixFree(const std::vector<std::string>& codes) {
  for (size_t i = 0; i < codes.size(); ++i)
    for (size_t j = 0; j < codes.size(); ++j)
      if (i != j && codes[j].compare(0, codes[i].size(), codes[i]) == 0) return false;
  return true;
}

// Sum of 2^-length in units of 2^-11 (the longest code).
int KraftUnits(const ES_CodeEntry* t, int n) {
  // No length may exceed 11, or the shift count turns negative; a longer code needs this 11 and
  // the 2048 in the test raised together. The 2-bit tag table gives 1024 + 512 + 256 + 256 = 2048.
  int sum = 0;
  for (int i = 0; i < n; ++i)
    if (t[i].length != 0) sum += 1 << (11 - t[i].length);
  return sum;
}

struct TableCase {
  const char* name;
  const ES_CodeEntry* table;
  int entries;
  int unusedUnits;  // 2^-11 units of code space left unused
};

TEST(StrictMatchTables, CodeTablesArePrefixFreeAndFillTheirCodeSpace) {
  // Short runs leave the 3-bit prefix 111 unused, worth 256 units. Differences use 97 of the 128
  // codes of 11 bits, which leaves 31.
  const TableCase cases[] = {
      {"symbols 0", ES_ALLA2StrictMatch_GetTable1(), ES_ALLA2_SYMBOL_CODES, 0},
      {"symbols 1", ES_ALLA2StrictMatch_GetTable2(), ES_ALLA2_SYMBOL_CODES, 0},
      {"short runs", ES_ALLA2StrictMatch_GetTable5(), ES_ALLA2_SHORT_RUN_CODES, 16 * 16},
      {"differences", ES_ALLA2StrictMatch_GetTable6(), ES_ALLA2_DIFF_CODES, 31},
      {"tag2", ES_ALLA2StrictMatch_GetTable7(), ES_ALLA2_TAG2_CODES, 0},
      {"tag3", ES_ALLA2StrictMatch_GetTable8(), ES_ALLA2_TAG3_CODES, 0},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(PrefixFree(Codes(c.table, c.entries)));
    EXPECT_EQ(KraftUnits(c.table, c.entries), 2048 - c.unusedUnits);
  }
}

TEST(StrictMatchTables, SymbolTablesSwapOnlyRunAndLiteralCodes) {
  const ES_CodeEntry* a = ES_ALLA2StrictMatch_GetTable1();
  const ES_CodeEntry* b = ES_ALLA2StrictMatch_GetTable2();
  const char* expectA[] = {"0", "110", "11100", "11101", "11110", "10", "11111"};
  for (int s = 0; s < ES_ALLA2_SYMBOL_CODES; ++s) {
    EXPECT_EQ(Bits(a[s].value, a[s].length), expectA[s]) << s;
    // Maps 0 to 5, 5 to 0 and the rest to themselves, so table 2 is checked against table 1,
    // itself just pinned to the strings.
    const int swapped = s == 0 ? 5 : s == 5 ? 0 : s;
    EXPECT_EQ(b[s].value, a[swapped].value) << s;
    EXPECT_EQ(b[s].length, a[swapped].length) << s;
  }
}

// The run-length code of lengths 1..25 as described: 00; 01 + 1 bit; 100 +
// 1 bit; 101 + 2 bits; 110 + 4 bits.
TEST(StrictMatchTables, ShortRunCodesFollowTheirPrefixes) {
  const ES_CodeEntry* t = ES_ALLA2StrictMatch_GetTable5();
  EXPECT_EQ(t[0].length, 0u);
  for (uint32_t n = 1; n <= 25; ++n) {
    // For n = 7 this builds "101" + "01", the value 21 in 5 bits.
    std::string want;
    if (n == 1) want = "00";
    else if (n <= 3) want = "01" + Bits(n - 2, 1);
    else if (n <= 5) want = "100" + Bits(n - 4, 1);
    else if (n <= 9) want = "101" + Bits(n - 6, 2);
    else want = "110" + Bits(n - 10, 4);
    EXPECT_EQ(Bits(t[n].value, t[n].length), want) << n;
  }
}

TEST(StrictMatchTables, RunClassesTileTheLengthsUpTo17057) {
  const int32_t* base = ES_ALLA2StrictMatch_GetTable3();
  const int32_t* extra = ES_ALLA2StrictMatch_GetTable4();
  // Stops at 14 because each step looks at class k + 1. Class 13 starts at 162 with 9 extra bits,
  // so class 14 must start at 162 + 512 = 674.
  for (int k = 0; k < 15; ++k) EXPECT_EQ(base[k + 1], base[k] + (1 << extra[k])) << k;
  EXPECT_EQ(base[15], 17058);
  EXPECT_EQ(extra[15], 0);
  // 26 is the first length of class 7 and 17057 the last of class 14.
  EXPECT_EQ(base[7], 26);
  EXPECT_EQ(extra[7], 3);
  EXPECT_EQ(base[14] + (1 << extra[14]) - 1, 17057);
}

// The difference code as a table of ranges of the signed difference d:
// prefix, extra-bit count and the value the extra bits count from.
TEST(StrictMatchTables, DifferenceCodesMatchTheRangeDescription) {
  struct Range {
    int low, high;
    const char* prefix;
    int extra;
    bool negative;
  };
  const Range ranges[] = {
      {0, 0, "000", 0, false},       {1, 1, "001", 0, false},
      {-1, -1, "010", 0, true},      {2, 3, "0110", 1, false},
      {-3, -2, "0111", 1, true},     {4, 7, "1000", 2, false},
      {-7, -4, "1001", 2, true},     {8, 15, "1010", 3, false},
      {-15, -8, "1011", 3, true},    {16, 47, "1100", 5, false},
      {-47, -16, "1101", 5, true},   {48, 79, "11100", 5, false},
      {-79, -48, "11101", 5, true},  {80, 127, "11110", 6, false},
      {-128, -80, "11111", 6, true},
  };
  const ES_CodeEntry* t = ES_ALLA2StrictMatch_GetTable6();
  int covered = 0;
  for (const Range& r : ranges) {
    for (int d = r.low; d <= r.high; ++d) {
      // Negative ranges count down from high, so the offset grows with the magnitude: -3 in -3..-2
      // has offset 1 and the code "01111".
      const int offset = r.negative ? r.high - d : d - r.low;
      const std::string want = r.prefix + Bits(static_cast<uint32_t>(offset), r.extra);
      // The table is indexed by the byte, so -1 is looked up at 255.
      const int byte = d & 0xFF;
      EXPECT_EQ(Bits(t[byte].value, t[byte].length), want) << d;
      ++covered;
    }
  }
  EXPECT_EQ(covered, 256);
  // -128 has offset 48 in its range, and 1984 + 48 = 2032.
  EXPECT_EQ(t[128].value, 2032u);
  EXPECT_EQ(t[127].value, 1967u);
  EXPECT_EQ(t[255].value, 2u);
}

TEST(StrictMatchTables, TagDifferenceCodes) {
  const ES_CodeEntry* t2 = ES_ALLA2StrictMatch_GetTable7();
  const ES_CodeEntry* t3 = ES_ALLA2StrictMatch_GetTable8();
  const char* want2[] = {"0", "10", "110", "111"};
  const char* want3[] = {"0", "100", "1010", "1011", "1100", "1101", "1110", "1111"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Bits(t2[i].value, t2[i].length), want2[i]);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Bits(t3[i].value, t3[i].length), want3[i]);
}

}  // namespace
