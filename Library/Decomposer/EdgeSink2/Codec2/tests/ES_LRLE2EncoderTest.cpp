// The LRLE2 encoder and its arrangements, checked by the printer's reading
// of the records (tests/ES_LRLE2Reader.h) and by the record bytes the
// stream description gives for its packing rules.
#include <gtest/gtest.h>

#include "Library/Decomposer/EdgeSink2/Codec2/ES_LRLE2EncodeHuffman.h"
#include "Library/Decomposer/EdgeSink2/Codec2/ES_Null2Encoder.h"
#include "Library/Decomposer/EdgeSink2/Codec2/tests/ES_ALLA2TestSupport.h"

namespace {

using alla2_test::Config;
using alla2_test::Harness;
using alla2_test::Image;
using alla2_test::PageDesc;
using alla2_test::Pool;
using alla2_test::RandomPage;
using alla2_test::Solid;
using Bytes = std::vector<uint8_t>;

// Tag bits must be 0 here: the LRLE2 arrangement refuses any format whose tag word is not zero, as
// RefusedFormats checks. With 0, TagMask is also 0, so the expected page carries no tags.
Config LRLE2(int32_t planeMode, int bpp) {
  Config c;
  c.codec = ES_CODEC_LRLE2;
  c.planeMode = planeMode;
  c.bpp = bpp;
  c.tagBits = 0;
  return c;
}

// Only pixels are compared, as LRLE2 streams hold no tags. The page mode must be the one the page
// was encoded with, because it picks the match set and so the period the reader looks back. A
// failed ASSERT leaves only this helper; the calling test goes on.
void ExpectSamePixels(const Harness& h, const PageDesc& page, int32_t pageMode = 1) {
  const lrle2_reader::Page got = h.DecodeLRLE2(page, pageMode);
  ASSERT_TRUE(got.ok) << got.error;
  const alla2_reader::Page want = h.Expected(page, pageMode);
  ASSERT_EQ(got.pixels.size(), want.pixels.size());
  for (size_t i = 0; i < got.pixels.size(); ++i) ASSERT_EQ(got.pixels[i], want.pixels[i]) << i;
}

// Page mode 1 codes with setA, whose period is 8, and page mode 0 with setB, whose period is 1, so
// both meanings of match mode 4 are covered.
TEST(LRLE2Encoder, RandomPagesReadBackInEveryPlaneMode) {
  for (int32_t planeMode : {1, 4, 5}) {
    for (int bpp : {1, 4}) {
      for (int32_t mode : {1, 0}) {
        for (uint32_t seed = 1; seed <= 4; ++seed) {
          SCOPED_TRACE(::testing::Message() << "plane mode " << planeMode << " bpp " << bpp
                                            << " page mode " << mode << " seed " << seed);
          const Config c = LRLE2(planeMode, bpp);
          // A width of 3000 is more than the 2048 pixels one long item can hold, so a run may need
          // splitting. The last argument has to follow the plane mode: in mode 4 the line above
          // the page is 0 even for four-byte pixels, and spans marked on the first line copy it.
          const PageDesc page = RandomPage(seed, 3000, 12, bpp, planeMode == 4);
          Harness h(c, page.width, page.height());
          ASSERT_NE(h.codec(), nullptr);
          ASSERT_EQ(h.Encode(page, mode), 0);
          ExpectSamePixels(h, page, mode);
        }
      }
    }
  }
}

// With three colour bytes the fourth byte of a pixel is not coded, so its value after reading
// means nothing. ExpectSamePixels would compare it; this test therefore checks just the coded
// bytes, 1 to 3 for pad 1 and 0 to 2 for pad 2.
TEST(LRLE2Encoder, ThreeColourBytePixelsReadBackInPlaneModeOne) {
  for (int32_t pad : {1, 2}) {
    SCOPED_TRACE(pad);
    Config c = LRLE2(1, 4);
    c.colourType = ES_COLOR_RGB;
    c.pad = pad;
    const PageDesc page = RandomPage(7, 400, 10, 4);
    Harness h(c, page.width, page.height());
    ASSERT_EQ(h.Encode(page), 0);
    const lrle2_reader::Page got = h.DecodeLRLE2(page);
    ASSERT_TRUE(got.ok) << got.error;
    const alla2_reader::Page want = h.Expected(page);
    const int first = pad == 1 ? 1 : 0;
    for (size_t i = 0; i < got.pixels.size() / 4; ++i)
      ASSERT_EQ(0, std::memcmp(&got.pixels[4 * i + first], &want.pixels[4 * i + first], 3)) << i;
  }
}

// The records the packing rules give, in plane mode 5 with one-byte pixels
// (stream 0 the records, stream 1 the literal values).
TEST(LRLE2Encoder, PackingRulesGiveTheirRecords) {
  std::vector<uint8_t> forty;
  for (int i = 1; i <= 40; ++i) forty.push_back(static_cast<uint8_t>(i));
  // Pages here are one byte per pixel, whose background is 0, so a solid span of 0 at column 0
  // matches its left neighbour without a literal.
  struct Case {
    const char* name;
    PageDesc page;
    Bytes records, literals;
  };
  // A long item is three bits of mode, the bits 11, then length - 1 in eleven bits: 0x1B 0x87 is
  // mode 0 with 0x387 = 903, so 904 pixels. A pair is two three-bit modes and two five-bit lengths
  // less 1: 0xB7 0xE0 is mode 5 twice, for 32 and 1. A group is a header byte and its pixel count
  // less 1. In the group of nine, 0xC5 0x08, literals fall on columns 0, 3 and 6, which splits the
  // left run of 5 and repeats the value 8.
  const Case cases[] = {
      {"a run of 5000 is pieces of 2048, 2048 and 904",
       {5000, 1, {{Solid(0, 4999, 0)}}},
       {0x1F, 0xFF, 0x1F, 0xFF, 0x1B, 0x87},
       {}},
      {"forty literals are a pair of 32 and 1, then a long item of 7",
       {40, 1, {{Image(0, forty, 1)}}},
       {0xB7, 0xE0, 0xB8, 0x06},
       forty},
      {"left 1 and a literal, three times, are one group",
       {6, 1, {{Solid(0, 0, 0), Solid(1, 2, 5), Solid(3, 4, 9), Solid(5, 5, 13)}}},
       {0xC0, 0x05},
       {5, 9, 13}},
      {"literal, left 2, literal, left 5 are one group of nine",
       {9, 1, {{Solid(0, 2, 7), Solid(3, 8, 8)}}},
       {0xC5, 0x08},
       {7, 8, 8}},
      {"a left match of 1 and a match from above of 3 are one pair",
       {4, 1, {{Solid(0, 0, 3), Solid(1, 3, 2)}, {Solid(0, 0, 0), Solid(1, 3, 2)}}},
       {0xA0, 0x21, 0x04, 0x02},
       {3, 2}},
      {"background lines are one long left item each",
       {100, 1, {{Solid(0, 99, 0)}, {Solid(0, 99, 0)}, {Solid(0, 99, 0)}}},
       {0x18, 0x63, 0x18, 0x63, 0x18, 0x63},
       {}},
  };
  // Each case gets a new Harness, so its streams start empty and can be compared whole. Reading
  // the page back as well shows that the expected bytes and the reader agree.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Harness h(LRLE2(5, 1), k.page.width, k.page.height());
    ASSERT_EQ(h.Encode(k.page), 0);
    EXPECT_EQ(h.group().streams[0], k.records);
    EXPECT_EQ(h.group().streams[1], k.literals);
    ExpectSamePixels(h, k.page);
  }
}

// For four-byte pixels outside plane mode 4 the background is 0xFF in every byte, so a white line
// is a left match from column 0. The length field is 0x12B = 299, for 300 pixels. The second line
// has its own item: runs do not cross the line end.
TEST(LRLE2Encoder, BackgroundLinesOfFourBytePixelsAreOneLongItemEach) {
  Harness h(LRLE2(5, 4), 300, 2);
  PageDesc page;
  page.width = 300;
  page.lines.assign(2, {Solid(0, 299, 0xFFFFFFFFu, 2)});
  ASSERT_EQ(h.Encode(page), 0);
  EXPECT_EQ(h.group().streams[0], (Bytes{0x19, 0x2B, 0x19, 0x2B}));
  for (int k = 1; k <= 4; ++k) EXPECT_TRUE(h.group().streams[k].empty());
}

// The four plane streams carry the same records and one byte of every
// literal each, and each decodes alone into its plane.
TEST(LRLE2Encoder, PlaneStreamsHaveOneLengthAndDecodeAlone) {
  // The background must be zero for plane mode 4, and the reader below is given the same 0. With
  // 0xFF on either side, matches reaching outside the page would give different pixels.
  const PageDesc page = RandomPage(11, 500, 8, 4, true);
  Harness h(LRLE2(4, 4), page.width, page.height());
  ASSERT_EQ(h.Encode(page), 0);
  ASSERT_EQ(h.group().active, 4);
  const alla2_reader::Page want = h.Expected(page);
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(h.group().streams[k].size(), h.group().streams[0].size());
    lrle2_reader::Params p;
    p.width = page.width;
    p.height = page.height();
    p.bytesPerPixel = 1;
    p.background = 0;
    p.planeMode = 4;
    const lrle2_reader::Page plane = lrle2_reader::Decode(p, {h.group().streams[k]});
    ASSERT_TRUE(plane.ok) << plane.error;
    for (size_t i = 0; i < plane.pixels.size(); ++i)
      ASSERT_EQ(plane.pixels[i], want.pixels[4 * i + k]) << i;
  }
}

// A one-byte pixel has a single plane, so both modes put the records and the literals after them
// in one stream. The same seed gives both passes the same page, which makes a byte comparison
// possible.
TEST(LRLE2Encoder, OneBytePlaneModeFourIsTheStreamOfPlaneModeOne) {
  Bytes streams[2];
  int i = 0;
  for (int32_t planeMode : {1, 4}) {
    const PageDesc page = RandomPage(3, 700, 10, 1);
    Harness h(LRLE2(planeMode, 1), page.width, page.height());
    ASSERT_EQ(h.Encode(page), 0);
    ASSERT_EQ(h.group().active, 1);
    streams[i++] = h.group().streams[0];
  }
  EXPECT_EQ(streams[0], streams[1]);
}

// Drives the record writer directly, without the match search, so that field limits and stream
// layout can be tested with chosen values. The parameter is the plane mode.
class LRLE2Arrangement : public ::testing::TestWithParam<int32_t> {
 protected:
  // The set points at format_ and match_, which are members so that they outlive this call. The
  // same set is passed twice, so either page mode gives the same arrangement. A format the plane
  // mode cannot carry still yields an object; the refusal comes from StartPage.
  ES_LRLE2Huffman* Make(int32_t colourType, int32_t tagWord = 0, int32_t pad = 0) {
    format_[0] = colourType;
    format_[1] = colourType <= ES_COLOR_BLACK ? 1 : 4;
    format_[2] = pad;
    match_.word[0] = GetParam();
    const ES_ALLA2HuffmanSet set{8, tagWord, format_, &match_};
    if (h_ != nullptr) h_->ops.Destroy(h_);
    h_ = ES_LRLE2HuffmanCreate(set, set, group_.group(), pool_.sys());
    return h_;
  }
  // Runs before the members are destroyed, so the object goes while its pool and stream group
  // still exist.
  void TearDown() override {
    if (h_ != nullptr) h_->ops.Destroy(h_);
  }
  // Streams of a page: plane mode 1 one, 4 one per plane, 5 records + planes.
  int Streams(int bpp) const { return GetParam() == 1 ? 1 : GetParam() == 4 ? bpp : 1 + bpp; }

  Pool pool_{16u << 20};
  StreamWriterGroupDouble group_{5};
  ES_MatchParams match_{{1, 1, 31, 31, 3, 31, 0}};
  int32_t format_[4] = {ES_COLOR_KCMY, 4, 0, 0};
  ES_LRLE2Huffman* h_ = nullptr;
};

// The values are i * 7 and only the low byte is kept: i = 37 gives 259, written as 3. Plane mode 5
// keeps literals apart in stream 1. The other modes put them straight after their own item, hence
// before the pair that follows.
TEST_P(LRLE2Arrangement, ItemBytesAndTheirLiterals) {
  ASSERT_NE(Make(ES_COLOR_GRAY), nullptr);
  ASSERT_EQ(h_->ops.StartPage(h_, 1), 0);
  std::vector<uint32_t> values(2048);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint32_t>(i * 7);
  ASSERT_EQ(h_->ops.PutLong(h_, 0, 1, nullptr), 0);
  ASSERT_EQ(h_->ops.PutLong(h_, 5, 2048, values.data()), 0);
  ASSERT_EQ(h_->ops.PutPair(h_, 1, 32, nullptr, 2, 32, nullptr), 0);
  ASSERT_EQ(h_->ops.EndPage(h_), 0);
  // The smallest and largest lengths: 0x18 0x00 is mode 0 for 1 pixel, and 0xBF 0xFF is mode 5
  // with all eleven length bits set, for 2048.
  Bytes items{0x18, 0x00, 0xBF, 0xFF};
  Bytes literals;
  for (uint32_t v : values) literals.push_back(static_cast<uint8_t>(v));
  Bytes pair{(1 << 5) | (2 << 2) | 3, 0xFF};
  if (GetParam() == 5) {
    items.insert(items.end(), pair.begin(), pair.end());
    EXPECT_EQ(group_.streams[0], items);
    EXPECT_EQ(group_.streams[1], literals);
  } else {
    items.insert(items.end(), literals.begin(), literals.end());
    items.insert(items.end(), pair.begin(), pair.end());
    EXPECT_EQ(group_.streams[0], items);
  }
}

// The limits follow from the fields: 2049 does not fit eleven bits, nor 33 five, and a length of 0
// has no form as length - 1. Mode 6 in front would read as a group header, and as the second mode
// of a pair it would read as a long item. A refused call does not fail the page, so EndPage still
// returns 0.
TEST_P(LRLE2Arrangement, OutOfRangeFieldsAreRefusedAndWriteNothing) {
  ASSERT_NE(Make(ES_COLOR_GRAY), nullptr);
  ASSERT_EQ(h_->ops.StartPage(h_, 1), 0);
  const uint32_t v[40] = {};
  EXPECT_EQ(h_->ops.PutLong(h_, 6, 1, v), -1);
  EXPECT_EQ(h_->ops.PutLong(h_, 0, 0, v), -1);
  EXPECT_EQ(h_->ops.PutLong(h_, 0, 2049, v), -1);
  EXPECT_EQ(h_->ops.PutLong(h_, 5, 3, nullptr), -1);
  EXPECT_EQ(h_->ops.PutPair(h_, 0, 33, v, 1, 1, v), -1);
  EXPECT_EQ(h_->ops.PutPair(h_, 0, 1, v, 6, 1, v), -1);
  EXPECT_EQ(h_->ops.PutPair(h_, 0, 1, v, 1, 0, v), -1);
  EXPECT_EQ(h_->ops.PutGroupHeader(h_, 0xC3, 8), -1);
  EXPECT_EQ(h_->ops.PutGroupHeader(h_, 0xC7, 8), -1);
  EXPECT_EQ(h_->ops.PutGroupHeader(h_, 0xC0, 253), -1);
  EXPECT_EQ(h_->ops.PutGroupHeader(h_, 0xC0, 0), -1);
  ASSERT_EQ(h_->ops.EndPage(h_), 0);
  for (int k = 0; k < 5; ++k) EXPECT_TRUE(group_.streams[k].empty()) << k;
}

// The open and close counters go up by one per page, however many streams it has; active gives the
// number of streams.
TEST_P(LRLE2Arrangement, EmptyPageOpensAndClosesEmptyStreams) {
  for (int32_t type : {ES_COLOR_GRAY, ES_COLOR_KCMY}) {
    ASSERT_NE(Make(type), nullptr);
    const int opens = group_.opens, closes = group_.closes;
    ASSERT_EQ(h_->ops.StartPage(h_, 0), 0);
    ASSERT_EQ(h_->ops.EndPage(h_), 0);
    EXPECT_EQ(group_.active, Streams(type == ES_COLOR_GRAY ? 1 : 4));
    EXPECT_EQ(group_.opens, opens + 1);
    EXPECT_EQ(group_.closes, closes + 1);
    EXPECT_TRUE(group_.writeSizes.empty());
  }
}

TEST_P(LRLE2Arrangement, RefusedFormats) {
  struct Case {
    int32_t type, tagWord, pad;
    bool accepted[3];  // plane modes 1, 4, 5
  };
  const Case cases[] = {
      {ES_COLOR_KCMY, 0, 0, {true, true, true}},
      {ES_COLOR_KCMY, 8, 0, {false, false, false}},
      {ES_COLOR_GRAY, 2, 0, {false, false, false}},
      {ES_COLOR_RGB, 0, 1, {true, false, false}},
      {ES_COLOR_RGB2, 0, 2, {true, false, false}},
      {ES_COLOR_RGB, 0, 0, {false, false, false}},
      {7, 0, 1, {false, false, false}},
  };
  // Plane modes 1, 4 and 5 map to columns 0, 1 and 2 of accepted.
  const int column = GetParam() == 1 ? 0 : GetParam() == 4 ? 1 : 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << c.tagWord << " " << c.pad);
    ASSERT_NE(Make(c.type, c.tagWord, c.pad), nullptr);
    // A refused page must not open the group, and EndPage is called only for a page that started.
    const int opens = group_.opens;
    EXPECT_EQ(h_->ops.StartPage(h_, 1), c.accepted[column] ? 0 : -1);
    EXPECT_EQ(group_.opens, opens + (c.accepted[column] ? 1 : 0));
    if (c.accepted[column]) {
      EXPECT_EQ(h_->ops.EndPage(h_), 0);
    }
  }
}

// A failed write is not reported by PutLong, which goes on returning 0; EndPage gives the result.
// The second write is still attempted after the first has failed, so both passes see two.
TEST_P(LRLE2Arrangement, FailedWritesFailThePageAndStillClose) {
  for (int failing : {0, 1}) {
    SCOPED_TRACE(failing);
    ASSERT_NE(Make(ES_COLOR_GRAY), nullptr);
    group_.writeSizes.clear();
    group_.failWrite = failing;
    const int closes = group_.closes;
    ASSERT_EQ(h_->ops.StartPage(h_, 1), 0);
    // Two bytes per item make 1,200,000 bytes, enough to fill the buffer once and leave a rest for
    // EndPage to write.
    for (int i = 0; i < 600000; ++i) ASSERT_EQ(h_->ops.PutLong(h_, 0, 9, nullptr), 0);
    EXPECT_EQ(h_->ops.EndPage(h_), -1);
    ASSERT_EQ(group_.writeSizes.size(), 2u);
    EXPECT_EQ(group_.writeSizes[0], ES_HUFFMAN_BUFFER_BYTES);
    EXPECT_FALSE(group_.open);
    EXPECT_EQ(group_.closes, closes + 1);
  }
}

// Streams and RefusedFormats treat any value other than 1 and 4 as plane mode 5, so another mode
// added here needs its own case in both.
INSTANTIATE_TEST_SUITE_P(PlaneModes, LRLE2Arrangement, ::testing::Values(1, 4, 5));

// The codec is driven by hand because Encode would put all three lines. The later Encode on the
// same codec shows that neither the refused start nor the short page leaves state behind.
TEST(LRLE2Encoder, EndPageAfterTooFewLinesFailsAndCloses) {
  Harness h(LRLE2(5, 1), 20, 3);
  PageDesc page;
  page.width = 20;
  page.bpp = 1;
  page.lines.assign(3, {Solid(0, 19, 4)});
  ES_Codec* c = h.codec();
  c->ops.SetPageMode(c, 1, nullptr);
  ASSERT_EQ(c->ops.StartPage(c, 20, 3, nullptr), -1);  // no format
  int32_t format[4] = {ES_COLOR_GRAY, 1, 0, 0};
  ASSERT_EQ(c->ops.StartPage(c, 20, 3, format), 0);
  ASSERT_EQ(h.PutLine(page, 0), 0);
  EXPECT_EQ(c->ops.EndPage(c), -1);
  EXPECT_FALSE(h.group().open);
  // The next page starts afresh.
  EXPECT_EQ(h.Encode(page), 0);
  ExpectSamePixels(h, page);
}

// Null2 checks the page format and has no output: every line and every page
// end fail.
TEST(Null2Encoder, ChecksTheFormatAndFailsEveryLine) {
  Pool pool(8u << 20);
  const ES_BufferNeeds storeNeeds{1, 0, 4, 0, 32, 3, 1, 1};
  ES_LineStore* store = ES_LineStoreCreate(pool.sys(), 16, 2, 4, &storeNeeds);
  StreamWriterGroupDouble group(5);
  const int32_t format[4] = {ES_COLOR_KCMY, 4, 0, 0};
  ES_MatchParams a{}, b{};
  const ES_BufferNeeds row{7, 0, 0, 0, 0, 0, 1, 1};
  ES_Codec* n = ES_Null2EncoderCreate(5, &row, 1, 8, 0, format, &a, 8, 0, format, &b, store,
                                      group.group(), nullptr, nullptr, nullptr, pool.sys());
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->ops.StartPage(n, 16, 2, format), -1);  // no set selected
  n->ops.SetPageMode(n, 1, nullptr);
  // Each of these formats differs in one word from the one given at creation, and that alone is
  // enough for a refusal.
  const int32_t otherBytes[4] = {ES_COLOR_KCMY, 3, 0, 0};
  const int32_t otherType[4] = {ES_COLOR_RGB, 4, 0, 0};
  const int32_t otherWords[4] = {ES_COLOR_KCMY, 4, 1, 0};
  EXPECT_EQ(n->ops.StartPage(n, 16, 2, otherBytes), -1);
  EXPECT_EQ(n->ops.StartPage(n, 16, 2, otherType), -1);
  EXPECT_EQ(n->ops.StartPage(n, 16, 2, otherWords), -1);
  ASSERT_EQ(n->ops.StartPage(n, 16, 2, format), 0);
  EXPECT_EQ(n->ops.GetLine(n), nullptr);
  // GetLine gives nothing, so the line comes from the store itself and the test has to put it
  // back.
  ES_SpanLine* line = ES_LineStoreGetSpanLine(store);
  line->spans[0] = ES_Span{};
  line->spans[0].x1 = 15;
  line->spanCount = 1;
  std::memset(line->spans[0].color, 0x5A, 4);
  EXPECT_EQ(n->ops.PutLine(n, line), -1);
  // Byte 63 is the last byte of pixel 15, so the solid colour was spread over the whole span
  // although PutLine returned -1.
  EXPECT_EQ(line->pixels[15 * 4 + 3], 0x5A);  // expanded in place
  ES_LineStorePutSpanLine(store, line);
  EXPECT_EQ(n->ops.EndPage(n), -1);
  EXPECT_TRUE(group.writeSizes.empty());
  EXPECT_EQ(group.opens, 0);
  // The store is not released here: the codec takes it over, as in the Harness destructor, which
  // releases the store only when there is no codec. This must come before the pool goes.
  n->ops.Destroy(n);
}

// Bits are rounded up to whole bytes: kind 1 counts all components, 10 * 3 * 1 = 30 bits or 4
// bytes, while kind 4 counts one per pixel, 10 bits or 2 bytes.
TEST(Null2Encoder, BytesPerLine) {
  struct Case {
    int32_t kind, bits, width, bpp, bytes;
  };
  const Case cases[] = {{1, 1, 10, 3, 4}, {4, 1, 10, 3, 2}, {1, 8, 10, 3, 30},
                        {4, 8, 10, 3, 10}, {2, 1, 9, 1, 2}};
  for (const Case& c : cases)
    EXPECT_EQ(ES_Null2BytesPerLine(c.kind, c.bits, c.width, c.bpp), c.bytes)
        << c.kind << " " << c.bits << " " << c.width;
}

}  // namespace
