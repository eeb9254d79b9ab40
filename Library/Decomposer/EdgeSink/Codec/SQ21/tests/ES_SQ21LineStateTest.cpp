// The Square21 bit writer, code tables, end of data, tolerance tables and
// the line state's set-up.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "Library/Decomposer/EdgeSink/Codec/ALLA/ES_ALLACodeStream.h"
#include "Library/Decomposer/EdgeSink/Codec/ALLA/tests/ALLATestPages.h"
#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21LineState.h"
#include "Library/Decomposer/EdgeSink/Codec/SQ21/tests/SQ21TestImages.h"

namespace {

// Spells a code as text, from the highest of its length low bits down, so the tables can be
// compared with readable strings. Value 2 with length 3 gives "010"; a length of 0 gives an empty
// string.
std::string CodeBits(ES_SQ21Code c) {
  std::string s;
  for (uint32_t i = c.length; i-- > 0;) s += char('0' + ((c.value >> i) & 1));
  return s;
}

// A line state writing into its own buffer. out points into buf, so a copied Writer would still
// write to the first one's buffer. The 16384 bytes cover the largest use here: 3000 codes of at
// most 24 bits, or 9000 bytes.
struct Writer {
  ES_SQ21LineState s{};
  std::vector<uint8_t> buf = std::vector<uint8_t>(16384);
  Writer() { s.out = buf.data(); }
  std::string Bits() const {
    std::string b = BitString(buf, size_t(s.outLength) * 8);
    // Bits that do not yet fill a byte sit at the top of the accumulator's low byte: the first is
    // bit 7, the next bit 6.
    for (int i = 0; i < s.pendingBits; ++i) b += char('0' + ((s.bitAccumulator >> (7 - i)) & 1));
    return b;
  }
};

TEST(SQ21BitWriter, MatchesABitStringModel) {
  Writer w;
  // The eighth bit must hand the byte over at once and leave nothing pending, rather than wait for
  // a ninth.
  for (int i = 0; i < 8; ++i) ES_SQ21PutBits(&w.s, 0, 1);
  EXPECT_EQ(w.s.outLength, 1);
  EXPECT_EQ(w.buf[0], 0x00);
  EXPECT_EQ(w.s.pendingBits, 0);

  std::mt19937 rng(7);
  Writer r;
  std::string model;
  for (int i = 0; i < 3000; ++i) {
    const uint32_t n = 1 + rng() % 24;
    const uint32_t code = rng() & ((1u << n) - 1);
    ES_SQ21PutBits(&r.s, code, n);
    model += CodeBits({code, n});
  }
  EXPECT_EQ(r.Bits(), model);
}

TEST(SQ21CodeTables, RunAndDifferenceCodes) {
  const struct {
    int32_t run;
    const char* bits;
  } runs[] = {{1, "00"},         {2, "010"},         {3, "011"},       {4, "1000"},
              {5, "1001"},       {9, "10111"},       {25, "1101111"},  {26, "111000000"},
              {49, "111010111"}, {673, "111110111111111"},
              {17057, "11111111111111111111"}};
  for (const auto& r : runs) EXPECT_EQ(CodeBits(ES_SQ21RunCode(r.run)), r.bits) << r.run;
  // Every length against the ALLA stream's own table, written apart from it.
  for (int32_t n = 1; n <= ES_SQ21_MAX_RUN; ++n) {
    const ES_ALLALongCode a = ES_ALLARunLengthCode(n);
    const ES_SQ21Code c = ES_SQ21RunCode(n);
    ASSERT_EQ(c.value, a.value) << n;
    ASSERT_EQ(c.length, a.length) << n;
  }

  const struct {
    int d;
    const char* bits;
  } diffs[] = {{0, "000"},       {1, "001"},         {-1, "010"},         {2, "01100"},
               {-3, "01111"},    {5, "100001"},      {-15, "1011111"},    {16, "110000000"},
               {-47, "110111111"}, {48, "1110000000"}, {-79, "1110111111"}, {80, "11110000000"},
               {127, "11110101111"}, {-80, "11111000000"}, {-128, "11111110000"}};
  for (const auto& d : diffs)
    EXPECT_EQ(CodeBits(ES_SQ21DiffCodes[uint8_t(d.d)]), d.bits) << d.d;
  // The ALLA stream sends 0x80 as +128; the two codes read back alike.
  for (int v = 0; v < 256; ++v) {
    if (v == 0x80) continue;
    const ES_ALLACode a = ES_ALLADiffCode(uint8_t(v));
    EXPECT_EQ(ES_SQ21DiffCodes[size_t(v)].value, a.value) << v;
    EXPECT_EQ(ES_SQ21DiffCodes[size_t(v)].length, a.length) << v;
  }

  // Both tag sets are complete prefix codes. In tag3 one code of 1 bit, one of 3 and six of 4 give
  // 1/2 + 1/8 + 6/16 = 1, so a reader can tell where each code ends.
  const char* tag2[] = {"0", "10", "110", "111"};
  const char* tag3[] = {"0", "100", "1010", "1011", "1100", "1101", "1110", "1111"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(CodeBits(ES_SQ21TagCodes2[size_t(i)]), tag2[i]);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(CodeBits(ES_SQ21TagCodes3[size_t(i)]), tag3[i]);
  // The sets differ in which symbol is cheap: symbol 0 costs one bit in set 0, symbol 5 costs one
  // bit in set 1.
  EXPECT_EQ(CodeBits(ES_SQ21SymbolCodes[0][0]), "0");
  EXPECT_EQ(CodeBits(ES_SQ21SymbolCodes[0][5]), "10");
  EXPECT_EQ(CodeBits(ES_SQ21SymbolCodes[1][0]), "10");
  EXPECT_EQ(CodeBits(ES_SQ21SymbolCodes[1][5]), "0");
}

// An open run goes out before the eight ones of the end code, as its symbol code and then its run
// code, and one bits fill up the last byte. In the last row 1 leading zero, 3 symbol bits, 9 run
// bits and 8 end bits make 21, so 3 more ones reach 24. A pending run of 0 adds no symbol or run
// code.
TEST(SQ21EndOfData, PendingRunEndCodeAndPadding) {
  const struct {
    int pendingBits;  // zeros written first
    int32_t run;
    int32_t symbolSet;
    int32_t runSymbol;
    const char* added;
  } cases[] = {
      {0, 0, 0, 0, "11111111"},
      {3, 0, 0, 0, "11111111" "11111"},
      {0, 2, 0, 0, "0" "010" "11111111" "1111"},
      {1, 30, 1, 1, "110" "111000100" "11111111" "111"},
  };
  for (const auto& c : cases) {
    Writer w;
    for (int i = 0; i < c.pendingBits; ++i) ES_SQ21PutBits(&w.s, 0, 1);
    w.s.pendingRun = c.run;
    w.s.symbolSet = c.symbolSet;
    w.s.runSymbol = c.runSymbol;
    ES_SQ21PutEndOfData(&w.s);
    EXPECT_EQ(w.s.pendingBits, 0);
    EXPECT_EQ(w.Bits(), std::string(size_t(c.pendingBits), '0') + c.added) << c.added;
  }
}

// For t from 30 to 600 the rows expect entries 0 to 3 to be equal, and entry n from 4 on to be t /
// 8 / n in whole numbers: 600 gives 75, then 75 / 4 = 18, 75 / 5 = 15 and 75 / 6 = 12.
TEST(SQ21Tolerance, DefaultRule) {
  const struct {
    int32_t t;
    std::vector<int> first;
  } cases[] = {
      {0, {0, 0, 0, 0, 0}},
      {-3, {255, 255, 255, 0, 0}},
      {600, {20, 20, 20, 20, 18, 15, 12}},
      {30, {1, 1, 1, 1, 0}},           // (600 + 300) / 600 = 1; t / 8 = 3
      {300, {10, 10, 10, 10, 9, 7}},   // t / 8 = 37
      {60000, {255, 255, 255, 255}},   // 416 clipped
  };
  for (const auto& c : cases) {
    ES_SQ21LineState s{};
    s.tolerance = c.t;
    ES_SQ21BuildToleranceTable(&s);
    for (size_t n = 0; n < c.first.size(); ++n)
      EXPECT_EQ(int(s.toleranceTable[n]), c.first[n]) << "t " << c.t << " n " << n;
    if (c.t == 0 || c.t == -3) {
      for (size_t n = c.first.size(); n < 64; ++n) EXPECT_EQ(s.toleranceTable[n], 0);
    }
  }
  ES_SQ21LineState s{};
  s.tolerance = 600;
  ES_SQ21BuildToleranceTable(&s);
  EXPECT_EQ(s.toleranceTable[63], 1);  // 75 / 63
}

TEST(SQ21LineState, InitAcceptsTheEncoderTypes) {
  const struct {
    int32_t type;
    int32_t ok, source, stored, fill, offset;
  } cases[] = {
      {0, 0, 1, 1, 0, 0},     {3, 0, 4, 4, 0xFF, 0},  {4, 0, 4, 4, 0xFF, -1},
      {5, 0, 4, 4, 0xFF, 1},  {31, 0, 4, 4, 0xFF, 0}, {55, 0, 4, 4, 0xFF, 0},
      {1, -1, 0, 0, 0, 0},    {2, -1, 0, 0, 0, 0},    {9, -1, 0, 0, 0, 0},
      {130, -1, 0, 0, 0, 0},  {6, -1, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // Left uninitialised, so the fields checked below have to be set by the init call itself.
    ES_SQ21LineState s;
    ASSERT_EQ(ES_SQ21LineStateInit(&s, c.type, 10, 2, nullptr), c.ok) << c.type;
    // A refused type is checked for its return value alone; the zeros in its row are not compared.
    if (c.ok != 0) continue;
    EXPECT_EQ(s.sourceBytes, c.source);
    EXPECT_EQ(s.storedBytes, c.stored);
    EXPECT_EQ(s.fillByte, c.fill);
    EXPECT_EQ(s.sourceOffset, c.offset);
  }
  ES_SQ21LineState s;
  EXPECT_EQ(ES_SQ21LineStateInit(&s, 0, -1, 2, nullptr), -1);
  EXPECT_EQ(ES_SQ21LineStateInit(&s, 0, ES_SQ21_MAX_WIDTH + 1, 2, nullptr), -1);
}

TEST(SQ21LineState, StartPageTakesBlocksAndRefusesBadReach) {
  TestPool pool;
  ES_SQ21LineState s;
  ASSERT_EQ(ES_SQ21LineStateInit(&s, 31, 20, 3, pool.sys()), 0);
  uint8_t out[64];
  // The 9s cannot pass for the identity map expected later, so that check shows the call filled
  // the array.
  int32_t map[5] = {9, 9, 9, 9, 9};
  EXPECT_EQ(ES_SQ21LineStateStartPage(&s, 2, 600, 0, out, map), -1);
  EXPECT_EQ(ES_SQ21LineStateStartPage(&s, 2, 600, 33, out, map), -1);
  EXPECT_EQ(ES_SQ21LineStateStartPage(&s, 4, 600, 1, out, map), -1);
  // Stale values that starting a page has to clear.
  s.pendingRun = 7;
  s.symbolSet = 1;
  ASSERT_EQ(ES_SQ21LineStateStartPage(&s, 2, 600, 1, out, map), 0);
  ASSERT_NE(s.pixelBlock, nullptr);
  const int64_t bytes = ES_SQ21BlockBytes(&s);
  EXPECT_EQ(bytes, 2 * (20 + 140) * 4);
  for (int64_t i = 0; i < bytes; ++i) {
    ASSERT_EQ(s.pixelBlock[i], 0xFF);
    ASSERT_EQ(s.errorBlock[i], 0);
  }
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(map[i], i);
    EXPECT_EQ(s.order[i], i);
  }
  EXPECT_EQ(s.pendingRun, 0);
  EXPECT_EQ(s.symbolSet, 0);
  EXPECT_EQ(s.reach, 1);
  EXPECT_EQ(s.tolerance, 600);
  // A new attempt reuses the blocks; level 0 gives them back.
  uint8_t* block = s.pixelBlock;
  ASSERT_EQ(ES_SQ21LineStateStartPage(&s, 3, 0, 8, out, nullptr), 0);
  EXPECT_EQ(s.pixelBlock, block);
  ASSERT_EQ(ES_SQ21LineStateStartPage(&s, 0, 0, 8, out, nullptr), 0);
  EXPECT_EQ(s.pixelBlock, nullptr);
  EXPECT_EQ(s.errorBlock, nullptr);
}

// By the size formula of the previous test, a 20000 pixel page needs 2 * 20140 * 4 = 161120 bytes
// a block, so one block fits in 204800 bytes and two do not. The failed call must give the first
// one back: the 8000 pixel page needs two blocks of 65120, and 43680 bytes would be left if it
// were kept.
TEST(SQ21LineState, StartPageFailsWhenThePoolIsShort) {
  TestPool pool(200 * 1024);
  ES_SQ21LineState s;
  ASSERT_EQ(ES_SQ21LineStateInit(&s, 3, 20000, 2, pool.sys()), 0);
  uint8_t out[8];
  EXPECT_EQ(ES_SQ21LineStateStartPage(&s, 1, 0, 1, out, nullptr), -1);
  EXPECT_EQ(s.pixelBlock, nullptr);
  EXPECT_EQ(s.errorBlock, nullptr);
  // A narrower page fits in what was given back.
  ASSERT_EQ(ES_SQ21LineStateInit(&s, 3, 8000, 2, pool.sys()), 0);
  EXPECT_EQ(ES_SQ21LineStateStartPage(&s, 1, 0, 1, out, nullptr), 0);
  ES_SQ21LineStateRelease(&s);
}

}  // namespace
