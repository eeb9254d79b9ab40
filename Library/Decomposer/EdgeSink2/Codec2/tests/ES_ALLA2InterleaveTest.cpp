// The pixel- and plane-interleave arrangements of the ALLA2 encoder (plane
// modes 1 and 4): whole pages read back by the printer's reading of each
// layout, and the exact bits of the cases where the layouts differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Library/Decomposer/EdgeSink2/Codec2/ES_ALLA2EncodeHuffmanPixelInterleave.h"
#include "Library/Decomposer/EdgeSink2/Codec2/ES_ALLA2EncodeHuffmanPlaneInterleave.h"
#include "Library/Decomposer/EdgeSink2/Codec2/tests/ES_ALLA2TestSupport.h"

namespace {

using alla2_test::Config;
using alla2_test::Harness;
using alla2_test::PageDesc;
using alla2_test::Pool;
using alla2_test::RandomPage;

std::string Bits(const std::vector<uint8_t>& bytes) {
  std::string s;
  for (uint8_t b : bytes)
    for (int i = 7; i >= 0; --i) s += ((b >> i) & 1) ? '1' : '0';
  return s;
}

// The end-of-page marker (escape of table 0, then 111) and the 1-bit
// padding of its byte.
std::string Close(std::string bits) {
  bits += "11111111";
  while (bits.size() % 8 != 0) bits += '1';
  return bits;
}

// Compares the colour bytes the layout codes (three-byte types leave one
// byte of every pixel uncoded) and the tags.
void ExpectSamePage(const Harness& h, const PageDesc& page, const Config& c, int32_t pageMode) {
  const alla2_reader::Page got = h.Decode(page, pageMode);
  ASSERT_TRUE(got.ok) << got.error;
  const alla2_reader::Page want = h.Expected(page, pageMode);
  const alla2_reader::Params p = h.ReaderParams(page, pageMode);
  int first = 0, count = p.bytesPerPixel;
  if (c.pad == 1) first = 1, count = 3;
  if (c.pad == 2) count = 3;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      ASSERT_EQ(0, std::memcmp(got.Pixel(p, x, y) + first, want.Pixel(p, x, y) + first, count))
          << "pixel " << x << "," << y;
      ASSERT_EQ(got.Tag(p, x, y), want.Tag(p, x, y)) << "tag " << x << "," << y;
    }
}

TEST(ALLA2Interleave, RandomPagesReadBackInEveryFormatOfBothLayouts) {
  struct Case {
    int32_t planeMode;
    int bpp;
    int32_t colourType;
    int32_t pad;
    int tagBits;
    int32_t tagOrder;
  };
  const Case cases[] = {
      {1, 4, ES_COLOR_KCMY, 0, 0, 0}, {1, 1, ES_COLOR_GRAY, 0, 0, 0},
      {1, 1, ES_COLOR_BLACK, 0, 2, 0}, {1, 1, ES_COLOR_GRAY, 0, 3, 0},
      {1, 4, ES_COLOR_RGB, 1, 0, 0},  {1, 4, ES_COLOR_RGB, 2, 8, 0},
      {1, 4, ES_COLOR_RGB2, 1, 8, 1}, {1, 4, ES_COLOR_RGB2, 2, 2, 1},
      {4, 4, ES_COLOR_KCMY, 0, 0, 0}, {4, 4, ES_COLOR_KCMY, 0, 2, 0},
      {4, 4, ES_COLOR_KCMY, 0, 3, 0}, {4, 1, ES_COLOR_GRAY, 0, 2, 0},
      {4, 1, ES_COLOR_BLACK, 0, 0, 0},
  };
  for (const Case& k : cases) {
    for (int32_t mode : {1, 0}) {
      for (uint32_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(::testing::Message() << "plane mode " << k.planeMode << " type "
                                          << k.colourType << " pad " << k.pad << " tags "
                                          << k.tagBits << "/" << k.tagOrder << " page mode "
                                          << mode << " seed " << seed);
        Config c;
        c.planeMode = k.planeMode;
        c.bpp = k.bpp;
        c.colourType = k.colourType;
        c.pad = k.pad;
        c.tagBits = k.tagBits;
        c.tagOrder = k.tagOrder;
        const PageDesc page = RandomPage(seed, 203, 24, k.bpp, k.planeMode == 4);
        Harness h(c, page.width, page.height());
        ASSERT_NE(h.codec(), nullptr);
        ASSERT_EQ(h.Encode(page, mode), 0);
        ExpectSamePage(h, page, c, mode);
      }
    }
  }
}

// Each of the four streams of a KCMY page in plane mode 4 is read alone
// into its plane; the four carry one symbol structure.
TEST(ALLA2Interleave, EachPlaneStreamDecodesAloneToItsPlane) {
  Config c;
  c.planeMode = 4;
  c.tagBits = 0;
  const PageDesc page = RandomPage(9, 150, 20, 4, true);
  Harness h(c, page.width, page.height());
  ASSERT_EQ(h.Encode(page), 0);
  const alla2_reader::Page want = h.Expected(page);
  alla2_reader::Params one = h.ReaderParams(page);
  one.bytesPerPixel = 1;
  ASSERT_EQ(h.group().active, 4);
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const alla2_reader::Page plane = alla2_reader::Decode(one, {h.group().streams[k]});
    ASSERT_TRUE(plane.ok) << plane.error;
    for (size_t i = 0; i < plane.pixels.size(); ++i)
      ASSERT_EQ(plane.pixels[i], want.pixels[4 * i + k]) << i;
  }
}

TEST(ALLA2Interleave, OneBytePlaneModeFourIsBitIdenticalToPlaneModeOne) {
  for (int tagBits : {0, 2, 3}) {
    std::vector<std::vector<uint8_t>> streams;
    for (int32_t planeMode : {1, 4}) {
      Config c;
      c.planeMode = planeMode;
      c.bpp = 1;
      c.tagBits = tagBits;
      const PageDesc page = RandomPage(5, 190, 16, 1);
      Harness h(c, page.width, page.height());
      ASSERT_EQ(h.Encode(page), 0);
      ASSERT_EQ(h.group().active, 1);
      streams.push_back(h.group().streams[0]);
    }
    EXPECT_EQ(streams[0], streams[1]) << tagBits;
  }
}

class InterleaveArrangement : public ::testing::TestWithParam<int32_t> {
 protected:
  ES_ALLA2Huffman* Make(int32_t colourType, int32_t tagWord, int32_t pad = 0) {
    format_[0] = colourType;
    format_[1] = colourType <= ES_COLOR_BLACK ? 1 : 4;
    format_[2] = pad;
    match_.word[0] = GetParam();
    const ES_ALLA2HuffmanSet set{8, tagWord, format_, &match_};
    if (h_ != nullptr) h_->ops.Destroy(h_);
    h_ = ES_ALLA2HuffmanCreate(set, set, group_.group(), maps_.tag, pool_.sys());
    return h_;
  }
  void TearDown() override {
    if (h_ != nullptr) h_->ops.Destroy(h_);
  }

  Pool pool_{16u << 20};
  alla2_test::Maps maps_;
  StreamWriterGroupDouble group_{5};
  ES_MatchParams match_{{1, 1, 31, 31, 3, 31, 0}};
  int32_t format_[4] = {ES_COLOR_KCMY, 4, 0, 0};
  ES_ALLA2Huffman* h_ = nullptr;
};

TEST_P(InterleaveArrangement, EmptyPageIsOneByteInEveryStream) {
  ASSERT_NE(Make(ES_COLOR_KCMY, 0), nullptr);
  ASSERT_EQ(h_->ops.StartPage(h_, 1), 0);
  ASSERT_EQ(h_->ops.EndPage(h_), 0);
  const int n = GetParam() == 4 ? 4 : 1;
  ASSERT_EQ(group_.active, n);
  for (int k = 0; k < n; ++k) EXPECT_EQ(group_.streams[k], std::vector<uint8_t>{0xFF}) << k;
  EXPECT_FALSE(group_.open);
  EXPECT_EQ(group_.closes, 1);
}

TEST_P(InterleaveArrangement, RefusedFormatsOpenNothing) {
  struct Case {
    int32_t type, tagWord, pad;
    bool pixel, plane;  // accepted by plane mode 1, by plane mode 4
  };
  const Case cases[] = {
      {ES_COLOR_KCMY, 0, 0, true, true},
      {ES_COLOR_KCMY, 2, 0, false, true},
      {ES_COLOR_KCMY, 8, 0, false, false},
      {ES_COLOR_KCMY, 2 | (1 << 24), 0, false, false},
      {ES_COLOR_GRAY, 2, 0, true, true},
      {ES_COLOR_GRAY, 8, 0, false, false},
      {ES_COLOR_BLACK, 3 | (1 << 24), 0, false, false},
      {ES_COLOR_RGB, 0, 1, true, false},
      {ES_COLOR_RGB, 255, 2, true, false},
      {ES_COLOR_RGB2, 8 | (1 << 24), 2, true, false},
      {ES_COLOR_RGB, 0, 3, false, false},
      {7, 0, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << c.tagWord << " " << c.pad);
    ASSERT_NE(Make(c.type, c.tagWord, c.pad), nullptr);
    const bool accepted = GetParam() == 1 ? c.pixel : c.plane;
    const int opens = group_.opens;
    EXPECT_EQ(h_->ops.StartPage(h_, 0), accepted ? 0 : -1);
    EXPECT_EQ(group_.opens, opens + (accepted ? 1 : 0));
    if (accepted) {
      EXPECT_EQ(h_->ops.EndPage(h_), 0);
    }
  }
}

// A failed write loses part of the stream: the page fails, whether it was a
// full buffer during the page or the rest at its end, and the group is
// closed either way.
TEST_P(InterleaveArrangement, FailedWritesFailThePageAndStillClose) {
  for (int failing : {0, 1}) {
    SCOPED_TRACE(failing);
    ASSERT_NE(Make(ES_COLOR_GRAY, 0), nullptr);
    group_.writeSizes.clear();
    group_.failWrite = failing;
    const int closes = group_.closes;
    ASSERT_EQ(h_->ops.StartPage(h_, 1), 0);
    const uint8_t a[1] = {0}, b[1] = {100};  // 13 bits each
    ES_ALLA2Literal lit{};
    lit.pixel = b;
    lit.left = a;
    for (int i = 0; i < 700000; ++i) h_->ops.PutLiteral(h_, &lit);
    EXPECT_EQ(h_->ops.EndPage(h_), -1);
    ASSERT_EQ(group_.writeSizes.size(), 2u);
    EXPECT_EQ(group_.writeSizes[0], ES_HUFFMAN_BUFFER_BYTES);
    EXPECT_FALSE(group_.open);
    EXPECT_EQ(group_.closes, closes + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(PlaneModes, InterleaveArrangement, ::testing::Values(1, 4));

TEST(ALLA2Interleave, PlaneStreamsShareTheSymbolsAndCarryTheirOwnDifference) {
  Pool pool(16u << 20);
  alla2_test::Maps maps;
  StreamWriterGroupDouble group(5);
  ES_MatchParams match{{4, 1, 31, 31, 3, 31, 0}};
  const int32_t format[4] = {ES_COLOR_KCMY, 4, 0, 0};
  const ES_ALLA2HuffmanSet set{8, 2, format, &match};
  ES_ALLA2Huffman* h = ES_ALLA2HuffmanCreate(set, set, group.group(), maps.tag, pool.sys());
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->ops.StartPage(h, 1), 0);
  const uint8_t ref[4] = {9, 9, 9, 9}, px[4] = {9, 9, 11, 9};
  ES_ALLA2Literal lit{};
  lit.pixel = px;
  lit.left = ref;
  lit.flags = 2;     // tag value 255, masked to 3
  lit.leftFlags = 0;
  ASSERT_EQ(h->ops.PutLiteral(h, &lit), 0);
  ASSERT_EQ(h->ops.PutRun(h, 0, 26), 0);
  ASSERT_EQ(h->ops.EndPage(h), 0);
  // Literal symbol 10, the plane's difference (000, or 011 0 0 for +2), the
  // tag difference 3 (111), then run symbol 0 and 26 (111 000 000).
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(Bits(group.streams[k]),
              Close(std::string("10") + (k == 2 ? "01100" : "000") + "111" + "0" + "111000000"))
        << k;
  h->ops.Destroy(h);
}

TEST(ALLA2Interleave, PixelLiteralCodesFollowThePixelFormat) {
  struct Case {
    int32_t type, pad, tagWord;
    std::string bits;  // after the literal symbol
  };
  // Pixel 1,2,3,4 against 0,0,0,0 (+1 is 001, +2 is 01100, +3 01101, +4
  // 100000); tag value 255 against 0.
  const Case cases[] = {
      {ES_COLOR_KCMY, 0, 0, "001" "01100" "01101" "100000"},
      {ES_COLOR_RGB, 1, 0, "01100" "01101" "100000"},
      {ES_COLOR_RGB, 2, 0, "001" "01100" "01101"},
      // Tag mode 8: the tag difference 255 is -1 (010).
      {ES_COLOR_RGB, 2, 8, "001" "01100" "01101" "010"},
      {ES_COLOR_RGB, 2, 8 | (1 << 24), "010" "001" "01100" "01101"},
      // Tag mode 255 keeps no tag bits: the difference is always 0.
      {ES_COLOR_RGB2, 1, 255, "01100" "01101" "100000" "000"},
      {ES_COLOR_GRAY, 0, 0, "001"},
      {ES_COLOR_GRAY, 0, 2, "001" "111"},
      {ES_COLOR_GRAY, 0, 3, "001" "1111"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << c.pad << " " << c.tagWord);
    Pool pool(8u << 20);
    alla2_test::Maps maps;
    StreamWriterGroupDouble group(5);
    ES_MatchParams match{{1, 1, 31, 31, 3, 31, 0}};
    const int32_t format[4] = {c.type, c.type <= ES_COLOR_BLACK ? 1 : 4, c.pad, 0};
    const ES_ALLA2HuffmanSet set{8, c.tagWord, format, &match};
    ES_ALLA2Huffman* h = ES_ALLA2HuffmanCreate(set, set, group.group(), maps.tag, pool.sys());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->ops.StartPage(h, 1), 0);
    const uint8_t ref[4] = {0, 0, 0, 0}, px[4] = {1, 2, 3, 4};
    ES_ALLA2Literal lit{};
    lit.pixel = px;
    lit.left = ref;
    lit.flags = 2;
    lit.leftFlags = 0;
    ASSERT_EQ(h->ops.PutLiteral(h, &lit), 0);
    ASSERT_EQ(h->ops.EndPage(h), 0);
    EXPECT_EQ(Bits(group.streams[0]), Close("10" + c.bits));
    h->ops.Destroy(h);
  }
}

// One arrangement made twice over the same parameters: `a` takes literals
// one by one, `b` the same literals as runs.
struct OneByOneAndRuns {
  Pool pool{32u << 20};
  alla2_test::Maps maps;
  StreamWriterGroupDouble one{5}, many{5};
  ES_MatchParams match;
  ES_ALLA2Huffman* a;
  ES_ALLA2Huffman* b;

  OneByOneAndRuns(int32_t planeMode, int32_t type, int32_t bpp, int32_t pad, int32_t tagWord)
      : match{{planeMode, 1, 31, 31, 3, 31, 0}} {
    const int32_t format[4] = {type, bpp, pad, 0};
    const ES_ALLA2HuffmanSet set{8, tagWord, format, &match};
    a = ES_ALLA2HuffmanCreate(set, set, one.group(), maps.tag, pool.sys());
    b = ES_ALLA2HuffmanCreate(set, set, many.group(), maps.tag, pool.sys());
  }
  ~OneByOneAndRuns() {
    if (a != nullptr) a->ops.Destroy(a);
    if (b != nullptr) b->ops.Destroy(b);
  }
  // Whether both were made and their pages started.
  bool Started() {
    return a != nullptr && b != nullptr && a->ops.StartPage(a, 1) == 0 &&
           b->ops.StartPage(b, 1) == 0;
  }
  // Ends both pages; the streams must be the same byte for byte.
  void EndPagesAlike() {
    ASSERT_EQ(a->ops.EndPage(a), 0);
    ASSERT_EQ(b->ops.EndPage(b), 0);
    ASSERT_EQ(one.active, many.active);
    for (int s = 0; s < one.active; ++s) EXPECT_TRUE(one.streams[s] == many.streams[s]) << s;
  }
};

// A stretch of literals handed over in one call must come out exactly as
// the same literals handed over one by one, in every format, with runs in
// between and past the hand-over of full buffers.
TEST(ALLA2Arrangements, LiteralRunsCodeAsSingleLiterals) {
  struct Case {
    int32_t planeMode, type, pad, tagWord;
  };
  const Case cases[] = {
      {1, ES_COLOR_KCMY, 0, 0},        {1, ES_COLOR_RGB, 1, 0},   {1, ES_COLOR_RGB, 2, 0},
      {1, ES_COLOR_RGB, 2, 8},         {1, ES_COLOR_RGB, 1, 8 | (1 << 24)},
      {1, ES_COLOR_RGB2, 1, 255},      {1, ES_COLOR_GRAY, 0, 0},  {1, ES_COLOR_GRAY, 0, 2},
      {1, ES_COLOR_GRAY, 0, 3},        {5, ES_COLOR_KCMY, 0, 0},  {5, ES_COLOR_KCMY, 0, 2},
      {5, ES_COLOR_KCMY, 0, 3},        {5, ES_COLOR_GRAY, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.planeMode << " " << c.type << " " << c.pad << " "
                                      << c.tagWord);
    const int32_t bpp = c.type <= ES_COLOR_BLACK ? 1 : 4;
    // Enough literals to fill the largest stream's buffer more than once.
    const int32_t n = c.planeMode == 5 || bpp == 1 ? (3 << 19) : (1 << 19);
    std::mt19937 rng(static_cast<unsigned>(c.planeMode * 100 + c.type * 10 + c.tagWord));
    std::vector<uint8_t> pixels(static_cast<size_t>(n) * bpp);
    for (uint8_t& b : pixels) b = static_cast<uint8_t>(rng() % 9 == 0 ? rng() : 118 + rng() % 9);
    const uint8_t left[4] = {7, 7, 7, 7};
    OneByOneAndRuns both(c.planeMode, c.type, bpp, c.pad, c.tagWord);
    ES_ALLA2Huffman* const a = both.a;
    ES_ALLA2Huffman* const b = both.b;
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->PutLiteralRun, nullptr);
    ES_ALLA2LiteralRun idle{pixels.data(), left, 2, 0, bpp, 1};
    EXPECT_EQ(b->PutLiteralRun(b, &idle), -1);  // no page open
    ASSERT_TRUE(both.Started());
    int32_t x = 0;
    while (x < n) {
      const int32_t k = std::min<int32_t>(n - x, 1 + static_cast<int32_t>(rng() % 40));
      const uint8_t* px = pixels.data() + static_cast<size_t>(x) * bpp;
      const uint8_t* first = x == 0 ? left : px - bpp;
      const uint32_t firstFlags = x == 0 ? 0 : 2;
      for (int32_t i = 0; i < k; ++i) {
        ES_ALLA2Literal lit{};
        lit.pixel = px + i * bpp;
        lit.left = i == 0 ? first : px + (i - 1) * bpp;
        lit.flags = 2;
        lit.leftFlags = i == 0 ? firstFlags : 2;
        ASSERT_EQ(a->ops.PutLiteral(a, &lit), 0);
      }
      const ES_ALLA2LiteralRun run{px, first, 2, firstFlags, bpp, k};
      ASSERT_EQ(b->PutLiteralRun(b, &run), 0);
      x += k;
      if (rng() % 3 == 0) {
        const int32_t symbol = static_cast<int32_t>(rng() % 5);
        const int32_t length = 1 + static_cast<int32_t>(rng() % 700);
        ASSERT_EQ(a->ops.PutRun(a, symbol, length), 0);
        ASSERT_EQ(b->ops.PutRun(b, symbol, length), 0);
      }
      if (rng() % 97 == 0) {
        ASSERT_EQ(a->ops.SwitchTable(a), 0);
        ASSERT_EQ(b->ops.SwitchTable(b), 0);
      }
    }
    both.EndPagesAlike();
    size_t largest = 0;
    for (int s = 0; s < both.one.active; ++s)
      largest = std::max(largest, both.one.streams[s].size());
    EXPECT_GT(largest, static_cast<size_t>(ES_HUFFMAN_BUFFER_BYTES));
  }
}

// The grouped writer's last eight-byte store may end at a buffer's very
// end and no further: at every byte and bit it may start from, codes of the
// longest filling all the room it grants come out as Put writes them, and
// the bytes past the buffer's capacity stay as they were.
TEST(ALLA2StoredWriter, FillsItsRoomToTheBuffersEndAsPutDoes) {
  const ES_CodeEntry* diffs = ES_ALLA2StrictMatch_GetTable6();
  int32_t longest = 0;
  for (int d = 0; d < ES_ALLA2_DIFF_CODES; ++d)
    longest = std::max(longest, static_cast<int32_t>(diffs[d].length));
  std::vector<ES_CodeEntry> codes;
  for (int d = 0; d < ES_ALLA2_DIFF_CODES; ++d)
    if (static_cast<int32_t>(diffs[d].length) == longest) codes.push_back(diffs[d]);
  constexpr int32_t kCapacity = 96;
  std::mt19937 rng(5);
  ASSERT_EQ(ES_HuffmanStoredGroup(longest), 5);
  for (int32_t start = 0; start < 2 * 7 * 32; ++start) {
    const int group = 4 + start / (7 * 32);
    const int32_t count = 4 * (start / 32 % 7);
    const int32_t bits = start % 32;
    SCOPED_TRACE(::testing::Message() << group << " " << count << " " << bits);
    constexpr uint8_t kGuard = 0xA5;
    std::vector<uint8_t> buffer(kCapacity + 16, kGuard);
    std::vector<uint8_t> reference(kCapacity + 64);
    const uint64_t acc = rng();
    ES_HuffmanBitWriter w{buffer.data(), count, kCapacity, acc, bits, 0, nullptr, nullptr};
    ES_HuffmanBitWriter r{reference.data(), count, kCapacity + 64, acc, bits, 0, nullptr,
                          nullptr};
    const auto n = static_cast<int32_t>(ES_HuffmanStoredRoom(w) / longest);
    std::vector<ES_CodeEntry> put(static_cast<size_t>(n));
    for (ES_CodeEntry& c : put) c = codes[rng() % codes.size()];
    std::memcpy(buffer.data(), reference.data(), static_cast<size_t>(count));
    auto at = [&](int32_t i) { return put[static_cast<size_t>(i)]; };
    if (group == 5) ES_HuffmanPutStored<5>(&w, n, at);
    else ES_HuffmanPutStored<4>(&w, n, at);
    for (const ES_CodeEntry& c : put) ES_HuffmanPutCode(&r, c);
    ASSERT_EQ(w.count, r.count);
    ASSERT_EQ(w.bits, r.bits);
    ASSERT_LT(w.count, kCapacity);
    const uint64_t mask = (uint64_t{1} << w.bits) - 1;
    EXPECT_EQ(w.acc & mask, r.acc & mask);
    EXPECT_EQ(0, std::memcmp(buffer.data(), reference.data(), static_cast<size_t>(w.count)));
    for (int32_t i = kCapacity; i < kCapacity + 16; ++i) ASSERT_EQ(buffer[i], kGuard) << i;
  }
}

// Rows of differences whose sixteen-byte blocks are near (every one within
// three either way, both ends of that reach among them) or not (one of four
// or five either way, or one of any size), at every bit the writer may
// start from and every length up to three blocks and an odd one: the bits
// of the codes one by one, whichever way each block goes.
TEST(ALLA2StoredWriter, NearAndFarBlocksOfARowGoAsTheCodesOneByOne) {
  const ES_CodeEntry* diffs = ES_ALLA2StrictMatch_GetTable6();
  const ES_CodeEntry* pairs = ES_ALLA2DiffPairCodes();
  const ES_CodeEntry* quads = ES_ALLA2DiffQuadCodes(diffs);
  ASSERT_NE(quads, nullptr);
  // Made from the coder's own table: another, even of the same codes,
  // gets none.
  const std::vector<ES_CodeEntry> copy(diffs, diffs + ES_ALLA2_DIFF_CODES);
  EXPECT_EQ(ES_ALLA2DiffQuadCodes(copy.data()), nullptr);
  std::mt19937 rng(11);
  for (int32_t m = 0; m <= 49; ++m) {
    for (int32_t bits = 0; bits < 32; ++bits) {
      SCOPED_TRACE(::testing::Message() << m << " " << bits);
      std::vector<uint8_t> row(static_cast<size_t>(m));
      for (int32_t from = 0; from < m; from += 16) {
        const int32_t to = std::min(m, from + 16);
        for (int32_t i = from; i < to; ++i)
          row[i] = static_cast<uint8_t>(static_cast<int>(rng() % 7) - 3);
        if (to - from > 1) {
          row[from] = static_cast<uint8_t>(-3);
          row[from + 1] = 3;
        }
        const uint32_t kind = rng() % 3;
        const int32_t at = from + static_cast<int32_t>(rng() % static_cast<uint32_t>(to - from));
        const int past = 4 + static_cast<int>(rng() % 2);
        if (kind == 1) row[at] = static_cast<uint8_t>(rng() % 2 != 0 ? past : -past);
        if (kind == 2) row[at] = static_cast<uint8_t>(rng());
      }
      std::vector<uint8_t> got(128 + 16), want(128 + 16);
      const uint64_t acc = rng();
      ES_HuffmanBitWriter w{got.data(), 4, 128, acc, bits, 0, nullptr, nullptr};
      ES_HuffmanBitWriter r{want.data(), 4, 128, acc, bits, 0, nullptr, nullptr};
      ES_HuffmanPutDiffPairs<2>(&w, diffs, pairs, row.data(), m, quads);
      for (const uint8_t d : row) ES_HuffmanPutCode(&r, diffs[d]);
      ASSERT_EQ(w.count, r.count);
      ASSERT_EQ(w.bits, r.bits);
      const uint64_t mask = (uint64_t{1} << w.bits) - 1;
      EXPECT_EQ(w.acc & mask, r.acc & mask);
      EXPECT_EQ(0, std::memcmp(got.data() + 4, want.data() + 4, static_cast<size_t>(w.count - 4)));
    }
  }
}

// Long literal runs of the longest difference code whose last codes reach
// a difference stream's buffer end, a bit short of it and a bit past it:
// the same streams, handed over at the same counts, as the literals one by
// one.
TEST(ALLA2StoredWriter, LongRunsAtABuffersEndCodeAsSingleLiterals) {
  const ES_CodeEntry* diffs = ES_ALLA2StrictMatch_GetTable6();
  int longestDiff = 0;
  for (int d = 1; d < ES_ALLA2_DIFF_CODES; ++d)
    if (diffs[d].length > diffs[longestDiff].length) longestDiff = d;
  const auto longest = static_cast<int32_t>(diffs[longestDiff].length);
  // Pixels stepping by the longest difference in every byte.
  constexpr int32_t kBpp = 4;
  constexpr int32_t kRun = 40;
  const int32_t edge = (8 * (ES_HUFFMAN_BUFFER_BYTES - 8) + 7) / longest;
  const int32_t n = edge + 3 * kRun;
  std::vector<uint8_t> pixels(static_cast<size_t>(n) * kBpp);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<uint8_t>((i / kBpp) * static_cast<size_t>(longestDiff));
  const uint8_t left[4] = {static_cast<uint8_t>(-longestDiff), static_cast<uint8_t>(-longestDiff),
                           static_cast<uint8_t>(-longestDiff), static_cast<uint8_t>(-longestDiff)};
  // The first run's end moved bit by bit around the edge.
  for (int32_t shift = -1; shift <= 1; ++shift) {
    SCOPED_TRACE(shift);
    OneByOneAndRuns both(5, ES_COLOR_KCMY, kBpp, 0, 0);
    ES_ALLA2Huffman* const a = both.a;
    ES_ALLA2Huffman* const b = both.b;
    ASSERT_TRUE(both.Started());
    int32_t x = 0;
    auto code = [&](int32_t k) {
      const uint8_t* px = pixels.data() + static_cast<size_t>(x) * kBpp;
      const uint8_t* first = x == 0 ? left : px - kBpp;
      for (int32_t i = 0; i < k; ++i) {
        const ES_ALLA2Literal lit{px + i * kBpp, i == 0 ? first : px + (i - 1) * kBpp, 2, 2};
        ASSERT_EQ(a->ops.PutLiteral(a, &lit), 0);
      }
      const ES_ALLA2LiteralRun run{px, first, 2, 2, kBpp, k};
      ASSERT_EQ(b->PutLiteralRun(b, &run), 0);
      x += k;
    };
    // One run up to the edge, in pieces of the largest the coder takes.
    const int32_t firstEnd = edge + shift;
    while (x < firstEnd) code(std::min(4096, firstEnd - x));
    while (x < n) code(std::min(kRun, n - x));
    both.EndPagesAlike();
    EXPECT_GT(both.one.streams[1].size(), static_cast<size_t>(ES_HUFFMAN_BUFFER_BYTES));
  }
}

// Noise runs of every length around the long-run path's edges (its least
// length, odd and even counts, the ends of the pieces whose differences it
// finds at once), every difference code among them, each run's first pixel
// against a left pixel far from it: the same streams as the literals one by
// one, with and without tags, in both pixel sizes.
TEST(ALLA2StoredWriter, NoiseRunsOfEveryLengthCodeAsSingleLiterals) {
  struct Case {
    int32_t type, tagWord;
  };
  const Case cases[] = {{ES_COLOR_KCMY, 0}, {ES_COLOR_KCMY, 3}, {ES_COLOR_GRAY, 0},
                        {ES_COLOR_GRAY, 2}};
  std::vector<int32_t> lengths;
  for (int32_t k = 1; k <= 40; ++k) lengths.push_back(k);
  for (int32_t around : {512, 1024, 1536})
    for (int32_t k = around - 17; k <= around + 17; ++k) lengths.push_back(k);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << c.tagWord);
    const int32_t bpp = c.type == ES_COLOR_GRAY ? 1 : 4;
    std::mt19937 rng(static_cast<unsigned>(c.type * 10 + c.tagWord));
    OneByOneAndRuns both(5, c.type, bpp, 0, c.tagWord);
    ES_ALLA2Huffman* const a = both.a;
    ES_ALLA2Huffman* const b = both.b;
    ASSERT_TRUE(both.Started());
    for (const int32_t k : lengths) {
      // Half the runs noise in every byte, half in two bytes of four.
      const bool quiet = (k & 1) != 0 && bpp == 4;
      std::vector<uint8_t> pixels(static_cast<size_t>(k) * bpp);
      for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(quiet && i % 2 == 0 ? i / 32 : rng());
      const uint8_t left[4] = {0x80, 0x7F, 0x80, 0x7F};
      for (int32_t i = 0; i < k; ++i) {
        const uint8_t* px = pixels.data() + static_cast<size_t>(i) * bpp;
        const ES_ALLA2Literal lit{px, i == 0 ? left : px - bpp, 1, i == 0 ? 0u : 1u};
        ASSERT_EQ(a->ops.PutLiteral(a, &lit), 0);
      }
      const ES_ALLA2LiteralRun run{pixels.data(), left, 1, 0, bpp, k};
      ASSERT_EQ(b->PutLiteralRun(b, &run), 0);
      const int32_t length = 1 + static_cast<int32_t>(rng() % 30);
      ASSERT_EQ(a->ops.PutRun(a, 1, length), 0);
      ASSERT_EQ(b->ops.PutRun(b, 1, length), 0);
    }
    both.EndPagesAlike();
  }
}

}  // namespace
