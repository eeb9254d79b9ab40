// The eight constant code tables of the ALLA2 strict-match symbol stream.
#include "rast/strictmatch/ES_ALLA2StrictMatchTables.h"

#include <array>

namespace {

constexpr std::array<ES_CodeEntry, ES_ALLA2_SYMBOL_CODES> kSymbolsFavourRuns = {{
    {0, 1}, {6, 3}, {28, 5}, {29, 5}, {30, 5}, {2, 2}, {31, 5}}};

constexpr std::array<ES_CodeEntry, ES_ALLA2_SYMBOL_CODES> kSymbolsFavourLiterals = {{
    {2, 2}, {6, 3}, {28, 5}, {29, 5}, {30, 5}, {0, 1}, {31, 5}}};

// Class k covers base[k] .. base[k] + 2^extra[k] - 1; class 15 is the single
// value 17058, one past the longest run a symbol may carry.
constexpr std::array<int32_t, ES_ALLA2_RUN_CLASSES> kRunClassBase = {
    0, 1, 2, 3, 4, 6, 10, 26, 34, 42, 50, 66, 98, 162, 674, 17058};
constexpr std::array<int32_t, ES_ALLA2_RUN_CLASSES> kRunClassExtra = {
    0, 0, 0, 0, 1, 2, 4, 3, 3, 3, 4, 5, 6, 9, 14, 0};

constexpr std::array<ES_CodeEntry, ES_ALLA2_SHORT_RUN_CODES> MakeShortRunCodes() {
  std::array<ES_CodeEntry, ES_ALLA2_SHORT_RUN_CODES> t{};
  t[0] = {0, 0};
  t[1] = {0, 2};
  t[2] = {2, 3};
  t[3] = {3, 3};
  t[4] = {8, 4};
  t[5] = {9, 4};
  for (uint32_t n = 6; n <= 9; ++n) t[n] = {20 + (n - 6), 5};
  for (uint32_t n = 10; n <= 25; ++n) t[n] = {96 + (n - 10), 7};
  return t;
}

// The difference code groups magnitudes into classes; inside a class the codes
// run upward with the magnitude, the positive values first.
struct DiffClass {
  uint32_t low, high;    // magnitudes covered
  uint32_t length;       // code length
  uint32_t plus, minus;  // code of +low and of -low
};
constexpr std::array<DiffClass, 8> kDiffClasses = {{
    {0, 0, 3, 0, 0},
    {1, 1, 3, 1, 2},
    {2, 3, 5, 12, 14},
    {4, 7, 6, 32, 36},
    {8, 15, 7, 80, 88},
    {16, 47, 9, 384, 416},
    {48, 79, 10, 896, 928},
    {80, 128, 11, 1920, 1984},
}};

constexpr std::array<ES_CodeEntry, ES_ALLA2_DIFF_CODES> MakeDiffCodes() {
  std::array<ES_CodeEntry, ES_ALLA2_DIFF_CODES> t{};
  for (int v = 0; v < 256; ++v) {
    const int s = v < 128 ? v : v - 256;
    const uint32_t m = static_cast<uint32_t>(s < 0 ? -s : s);
    for (const DiffClass& c : kDiffClasses) {
      if (m >= c.low && m <= c.high) {
        t[v] = {(s < 0 ? c.minus : c.plus) + (m - c.low), c.length};
        break;
      }
    }
  }
  return t;
}

constexpr std::array<ES_CodeEntry, ES_ALLA2_SHORT_RUN_CODES> kShortRunCodes = MakeShortRunCodes();
constexpr std::array<ES_CodeEntry, ES_ALLA2_DIFF_CODES> kDiffCodes = MakeDiffCodes();

constexpr std::array<ES_CodeEntry, ES_ALLA2_TAG2_CODES> kTag2Codes = {{
    {0, 1}, {2, 2}, {6, 3}, {7, 3}}};
constexpr std::array<ES_CodeEntry, ES_ALLA2_TAG3_CODES> kTag3Codes = {{
    {0, 1}, {4, 3}, {10, 4}, {11, 4}, {12, 4}, {13, 4}, {14, 4}, {15, 4}}};

static_assert(kDiffCodes[127].value == 1967 && kDiffCodes[128].value == 2032,
              "ends of the difference code");

}  // namespace

const ES_CodeEntry* ES_ALLA2StrictMatch_GetTable1() { return kSymbolsFavourRuns.data(); }
const ES_CodeEntry* ES_ALLA2StrictMatch_GetTable2() { return kSymbolsFavourLiterals.data(); }
const int32_t* ES_ALLA2StrictMatch_GetTable3() { return kRunClassBase.data(); }
const int32_t* ES_ALLA2StrictMatch_GetTable4() { return kRunClassExtra.data(); }
const ES_CodeEntry* ES_ALLA2StrictMatch_GetTable5() { return kShortRunCodes.data(); }
const ES_CodeEntry* ES_ALLA2StrictMatch_GetTable6() { return kDiffCodes.data(); }
const ES_CodeEntry* ES_ALLA2StrictMatch_GetTable7() { return kTag2Codes.data(); }
const ES_CodeEntry* ES_ALLA2StrictMatch_GetTable8() { return kTag3Codes.data(); }
