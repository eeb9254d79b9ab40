// The encoder's bits against streams assembled by hand from the format's
// code tables.
#include <gtest/gtest.h>

#include "Library/Decomposer/EdgeSink/Codec/ALLA/tests/ALLACodecHarness.h"

namespace {

const PageFormat kGray{{0, 0, 0, 0}, 1};

TestLine Gray(std::initializer_list<int> values) {
  TestLine l;
  for (int v : values) {
    TestPixel p{};
    p.flag = 0x80;
    p.b[0] = uint8_t(v);
    l.push_back(p);
  }
  return l;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  while (n-- > 0) out += s;
  return out;
}

const std::string kEnd = "11111" "1" "11";

struct HandCase {
  const char* name;
  std::vector<TestLine> page;
  std::string bits;
};

TEST(ALLACodeStream, EncoderWritesTheBitsOfTheCodeTables) {
  const TestLine zeros5 = Gray({0, 0, 0, 0, 0});
  const TestLine rising = Gray({2, 4, 6, 8, 10, 12, 14, 16});
  const HandCase cases[] = {
      // Guard-valued page: one kind-0 run (symbol 1 in mode 0) of W x H.
      {"guard page", {zeros5, zeros5}, "0" "110" "0000" + kEnd},
      // 0x80 is sent as +128.
      {"difference 0x80", {Gray({0x80})}, "10" "1111" "0" "110000" + kEnd},
      // Eight literals (+2 each) toggle to mode 1; the copy of the line
      // above is kind 2 at position 2, length 8 = 101 + 10.
      {"toggle after literals",
       {rising, rising},
       Repeat("10" "011" "0" "0", 8) + "11111" "0" + "110" "101" "10" + kEnd},
      // A literal of +7, then a kind-0 run of 4 (one extra bit) left open
      // at the line end and written at page end.
      {"length classes", {Gray({7, 7, 7, 7, 7})}, "10" "100" "0" "11" "0" "100" "0" + kEnd},
  };
  for (const HandCase& c : cases) {
    const EncodeResult r = Encode(c.page, kGray);
    ASSERT_EQ(r.endPage, int(BitsToBytes(c.bits).size())) << c.name;
    EXPECT_EQ(r.bytes, BitsToBytes(c.bits)) << c.name;
  }
}

TEST(ALLACodeStream, RunOfMaxPlusOneIsSplitIntoTwoPieces) {
  const int w = 17058;
  std::vector<TestLine> page(1, TestLine(size_t(w)));
  for (auto& p : page[0]) p.flag = 0x80;  // value 0: the guard
  const EncodeResult r = Encode(page, kGray);
  const std::string bits = "0" "111111" + std::string(14, '1') + "0" "00" + kEnd;
  EXPECT_EQ(r.bytes, BitsToBytes(bits));
}

TEST(ALLACodeStream, TagValueFollowsOrPrecedesTheChannels) {
  // A red-green-blue pixel with tag 2 in tag mode 8: channel differences
  // +1, -1, 0 from the guard (0xFF); the guard's tag is 2 as well, so the
  // tag value is 0.
  TestPixel p{};
  p.flag = 0x82;
  p.b[0] = 0x00;  // +1 from 0xFF
  p.b[1] = 0xFE;  // -1
  p.b[2] = 0xFF;  //  0
  const std::vector<TestLine> page = {TestLine{p}};
  PageFormat after{{2, 8, 0, 2}, 4};
  PageFormat before{{2, 8, 1, 2}, 4};
  EXPECT_EQ(Encode(page, after).bytes, BitsToBytes("10" "001" "010" "000" "000" + kEnd));
  EXPECT_EQ(Encode(page, before).bytes, BitsToBytes("10" "000" "001" "010" "000" + kEnd));
}

}  // namespace
