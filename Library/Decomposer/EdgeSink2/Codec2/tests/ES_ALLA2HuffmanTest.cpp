// Bit-exact checks of the symbol-separation arrangement's streams.
#include <gtest/gtest.h>

#include <string>

#include "Library/Decomposer/EdgeSink2/Codec2/ES_ALLA2EncodeHuffmanSymbolSeparation.h"
#include "Library/Decomposer/EdgeSink2/Codec2/tests/ES_ALLA2TestSupport.h"

namespace {

using alla2_test::Pool;

std::string Bits(const std::vector<uint8_t>& bytes) {
  std::string s;
  for (uint8_t b : bytes)
    for (int i = 7; i >= 0; --i) s += ((b >> i) & 1) ? '1' : '0';
  return s;
}

// The end-of-page marker and the padding that completes its byte.
std::string Close(std::string bits) {
  bits += "11111111";
  while (bits.size() % 8 != 0) bits += '1';
  return bits;
}

class Arrangement : public ::testing::Test {
 protected:
  void Make(int32_t colourType, int32_t tagDescriptor) {
    format_[0] = colourType;
    format_[1] = colourType == ES_COLOR_KCMY ? 4 : 1;
    const ES_ALLA2HuffmanSet set{8, tagDescriptor, format_, &match_};
    h_ = ES_ALLA2HuffmanCreate(set, set, group_.group(), maps_.tag, pool_.sys());
    ASSERT_NE(h_, nullptr);
  }
  void TearDown() override {
    if (h_ != nullptr) h_->ops.Destroy(h_);
  }
  std::string Stream(int i) const { return Bits(group_.streams[i]); }

  Pool pool_{16u << 20};
  alla2_test::Maps maps_;
  StreamWriterGroupDouble group_{5};
  ES_MatchParams match_{{5, 1, 31, 31, 3, 31, 0}};
  int32_t format_[4] = {ES_COLOR_KCMY, 4, 0, 0};
  ES_ALLA2Huffman* h_ = nullptr;
};

TEST_F(Arrangement, RunLengthsUseShortCodesAndClasses) {
  struct Case {
    int32_t length;
    const char* bits;
  };
  const Case cases[] = {
      {1, "00"},        {3, "011"},          {5, "1001"},          {9, "10111"},
      {25, "1101111"},  {26, "111000000"},   {49, "111010111"},     {673, "111110111111111"},
      {674, "111111" "00000000000000"},      {17057, "111111" "11111111111111"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    Make(ES_COLOR_KCMY, 2);
    ASSERT_EQ(h_->ops.StartPage(h_, 1), 0);
    ASSERT_EQ(h_->ops.PutRun(h_, 0, c.length), 0);
    ASSERT_EQ(h_->ops.EndPage(h_), 0);
    EXPECT_EQ(Stream(0), Close(std::string("0") + c.bits));
    h_->ops.Destroy(h_);
    h_ = nullptr;
  }
}

TEST_F(Arrangement, ImpossibleRunsAreRefused) {
  Make(ES_COLOR_KCMY, 2);
  ASSERT_EQ(h_->ops.StartPage(h_, 1), 0);
  EXPECT_EQ(h_->ops.PutRun(h_, 0, 0), -1);
  EXPECT_EQ(h_->ops.PutRun(h_, 0, 17058), -1);
  EXPECT_EQ(h_->ops.PutRun(h_, 5, 3), -1);
  ASSERT_EQ(h_->ops.EndPage(h_), 0);
  EXPECT_EQ(Stream(0), "11111111");
}

TEST_F(Arrangement, LiteralDifferencesGoToOneStreamPerByte) {
  Make(ES_COLOR_KCMY, 2);
  ASSERT_EQ(h_->ops.StartPage(h_, 1), 0);
  const uint8_t left[4] = {0x80, 0x00, 0x10, 0x10};
  const uint8_t pixel[4] = {0x00, 0x7F, 0x11, 0x0F};  // -128, 127, 1, -1
  ES_ALLA2Literal lit{};
  lit.pixel = pixel;
  lit.left = left;
  lit.flags = 2;        // mapped 0xFF: difference 3 with a 2-bit mask
  lit.leftFlags = 0;  // mapped 0
  ASSERT_EQ(h_->ops.PutLiteral(h_, &lit), 0);
  lit.pixel = left;     // equal bytes, equal tags
  lit.flags = 0;
  ASSERT_EQ(h_->ops.PutLiteral(h_, &lit), 0);
  ASSERT_EQ(h_->ops.EndPage(h_), 0);
  EXPECT_EQ(Stream(0), Close("10" "111" "10" "0"));
  EXPECT_EQ(Stream(1), std::string("11111110000" "000" "11"));
  EXPECT_EQ(Stream(2), std::string("11110101111" "000" "11"));
  EXPECT_EQ(Stream(3), std::string("001" "000" "11"));
  EXPECT_EQ(Stream(4), std::string("010" "000" "11"));
}

TEST_F(Arrangement, MinusOneHundredTwentySevenUsesTheNegativeClass) {
  Make(ES_COLOR_GRAY, 0);
  ASSERT_EQ(h_->ops.StartPage(h_, 1), 0);
  const uint8_t left[1] = {0x7F};
  const uint8_t pixel[1] = {0x00};
  ES_ALLA2Literal lit{};
  lit.pixel = pixel;
  lit.left = left;
  ASSERT_EQ(h_->ops.PutLiteral(h_, &lit), 0);
  ASSERT_EQ(h_->ops.EndPage(h_), 0);
  EXPECT_EQ(group_.active, 2);
  EXPECT_EQ(Stream(1), std::string("11111101111" "11111"));
  EXPECT_EQ(Stream(0), Close("10"));
}

TEST_F(Arrangement, TwoSwitchesReturnToTheFirstTable) {
  Make(ES_COLOR_KCMY, 0);
  ASSERT_EQ(h_->ops.StartPage(h_, 1), 0);
  h_->ops.SwitchTable(h_);
  h_->ops.SwitchTable(h_);
  const uint8_t px[4] = {1, 2, 3, 4};
  ES_ALLA2Literal lit{};
  lit.pixel = px;
  lit.left = px;
  ASSERT_EQ(h_->ops.PutLiteral(h_, &lit), 0);
  h_->ops.SwitchTable(h_);
  ASSERT_EQ(h_->ops.PutLiteral(h_, &lit), 0);
  ASSERT_EQ(h_->ops.EndPage(h_), 0);
  // Table 1 codes the literal as 0 and the end marker is written with it.
  EXPECT_EQ(Stream(0), Close("111110" "111110" "10" "111110" "0"));
}

TEST_F(Arrangement, EmptyPageIsOneByteAndNoEmptyWrites) {
  Make(ES_COLOR_KCMY, 3);
  ASSERT_EQ(h_->ops.StartPage(h_, 0), 0);
  ASSERT_EQ(h_->ops.EndPage(h_), 0);
  EXPECT_EQ(group_.streams[0], std::vector<uint8_t>{0xFF});
  EXPECT_EQ(group_.writeSizes, std::vector<int32_t>{1});
  EXPECT_EQ(group_.closes, 1);
}

TEST_F(Arrangement, ThreeTagBitsUseTheirOwnCode) {
  Make(ES_COLOR_GRAY, 3);
  ASSERT_EQ(h_->ops.StartPage(h_, 1), 0);
  const uint8_t px[1] = {9};
  ES_ALLA2Literal lit{};
  lit.pixel = px;
  lit.left = px;
  lit.flags = 0;
  lit.leftFlags = 2;  // (0 - 0xFF) & 7 = 1
  ASSERT_EQ(h_->ops.PutLiteral(h_, &lit), 0);
  ASSERT_EQ(h_->ops.EndPage(h_), 0);
  EXPECT_EQ(Stream(0), Close("10" "100"));
  // Three held bits at page end are completed with ones.
  EXPECT_EQ(Stream(1), "00011111");
}

TEST_F(Arrangement, UnsupportedFormatsFailAtPageStart) {
  struct Case {
    int32_t type;
    int32_t tagDescriptor;
  };
  const Case cases[] = {{ES_COLOR_RGB, 2}, {6, 0}, {ES_COLOR_KCMY, 1}, {ES_COLOR_KCMY, 8},
                        {ES_COLOR_GRAY, 0x01000002}};
  for (const Case& c : cases) {
    Make(c.type, c.tagDescriptor);
    EXPECT_EQ(h_->ops.StartPage(h_, 1), -1) << c.type << " " << c.tagDescriptor;
    h_->ops.Destroy(h_);
    h_ = nullptr;
  }
}

TEST_F(Arrangement, PlaneModesMustAgreeAndHaveAnArrangement) {
  ES_MatchParams a{{5, 1, 31, 31, 3, 31, 0}}, b{{4, 1, 31, 31, 3, 31, 0}};
  const ES_ALLA2HuffmanSet sa{8, 2, format_, &a}, sb{8, 2, format_, &b};
  EXPECT_EQ(ES_ALLA2HuffmanCreate(sa, sb, group_.group(), maps_.tag, pool_.sys()), nullptr);
  ES_MatchParams c{{7, 1, 31, 31, 3, 31, 0}};
  const ES_ALLA2HuffmanSet sc{8, 2, format_, &c};
  EXPECT_EQ(ES_ALLA2HuffmanCreate(sc, sc, group_.group(), maps_.tag, pool_.sys()), nullptr);
}

TEST_F(Arrangement, CreationGivesBackWhatItTookWhenThePoolRunsOut) {
  Pool small(3u << 20);  // room for two stream buffers, not five
  const ES_ALLA2HuffmanSet set{8, 2, format_, &match_};
  EXPECT_EQ(ES_ALLA2HuffmanCreate(set, set, group_.group(), maps_.tag, small.sys()), nullptr);
  // Had the two buffers stayed taken, these would not fit.
  EXPECT_NE(ES_Sys_Alloc(small.sys(), 1u << 20), nullptr);
  EXPECT_NE(ES_Sys_Alloc(small.sys(), 1u << 20), nullptr);
}

// A failed write of a full buffer must fail the page even though coding
// goes on and the later writes succeed.
TEST_F(Arrangement, FailedFullBufferWriteFailsThePage) {
  for (int failing : {-1, 0}) {
    SCOPED_TRACE(failing);
    Make(ES_COLOR_GRAY, 0);
    group_.writeSizes.clear();
    group_.failWrite = failing;
    ASSERT_EQ(h_->ops.StartPage(h_, 1), 0);
    const uint8_t a[1] = {0}, b[1] = {100};  // 11 bits in stream 1 each
    ES_ALLA2Literal lit{};
    lit.pixel = b;
    lit.left = a;
    for (int i = 0; i < 800000; ++i) h_->ops.PutLiteral(h_, &lit);
    EXPECT_EQ(h_->ops.EndPage(h_), failing < 0 ? 0 : -1);
    ASSERT_GE(group_.writeSizes.size(), 2u);
    EXPECT_EQ(group_.writeSizes[0], ES_HUFFMAN_BUFFER_BYTES);
    EXPECT_EQ(group_.writeStreams[0], 1);
    EXPECT_FALSE(group_.open);
    h_->ops.Destroy(h_);
    h_ = nullptr;
  }
}

}  // namespace
