// The ALLA2 encoder, checked by reading its streams back as the printer
// does (tests/ES_ALLA2Reader.h) and comparing every pixel and tag.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "Library/Decomposer/EdgeSink2/Codec2/ES_ALLA2EncodeStrictMatch.h"
#include "Library/Decomposer/EdgeSink2/Codec2/tests/ES_ALLA2TestSupport.h"
#include "rast/sys/ES_Sys.h"

namespace {

using alla2_reader::EventKind;
using alla2_test::Config;
using alla2_test::Harness;
using alla2_test::Image;
using alla2_test::PageDesc;
using alla2_test::RandomPage;
using alla2_test::Solid;
using alla2_test::SpanDesc;

constexpr uint32_t kWhite = 0xFFFFFFFFu;

void ExpectSamePage(const Harness& h, const PageDesc& page, int32_t pageMode = 1) {
  const alla2_reader::Page got = h.Decode(page, pageMode);
  ASSERT_TRUE(got.ok) << got.error;
  const alla2_reader::Page want = h.Expected(page, pageMode);
  const alla2_reader::Params p = h.ReaderParams(page, pageMode);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      ASSERT_EQ(0, std::memcmp(got.Pixel(p, x, y), want.Pixel(p, x, y), p.bytesPerPixel))
          << "pixel " << x << "," << y;
      ASSERT_EQ(got.Tag(p, x, y), want.Tag(p, x, y)) << "tag " << x << "," << y;
    }
}

PageDesc WhitePage(int width, int height) {
  PageDesc page;
  page.width = width;
  page.lines.assign(height, {Solid(0, width - 1, kWhite)});
  return page;
}

std::vector<alla2_reader::Event> Runs(const alla2_reader::Page& page) {
  std::vector<alla2_reader::Event> runs;
  for (const auto& e : page.events)
    if (e.kind == EventKind::Run) runs.push_back(e);
  return runs;
}

TEST(ALLA2Encoder, WhitePageMergesAboveRunsAcrossLinesInPieces) {
  Harness h(Config{}, 10000, 5);
  const PageDesc page = WhitePage(10000, 5);
  ASSERT_EQ(h.Encode(page), 0);
  const alla2_reader::Page got = h.Decode(page);
  ASSERT_TRUE(got.ok) << got.error;
  ASSERT_EQ(got.events.front().kind, EventKind::Literal);
  const auto runs = Runs(got);
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].mode, 0);
  EXPECT_EQ(runs[0].length, 9999);
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(runs[i].mode, 1);
    EXPECT_EQ(runs[i].symbol, 0);
  }
  EXPECT_EQ(runs[1].length, 17057);
  EXPECT_EQ(runs[2].length, 17057);
  EXPECT_EQ(runs[3].length, 40000 - 2 * 17057);
  ExpectSamePage(h, page);
}

TEST(ALLA2Encoder, RunOfExactlyTheLongestPieceIsNotMergedWithTheNext) {
  // Lines 1..37 copy the line above: 37 * 461 = 17057 pixels.
  Harness h(Config{}, 461, 39);
  const PageDesc page = WhitePage(461, 39);
  ASSERT_EQ(h.Encode(page), 0);
  const alla2_reader::Page got = h.Decode(page);
  ASSERT_TRUE(got.ok) << got.error;
  const auto runs = Runs(got);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1].length, 17057);
  EXPECT_EQ(runs[2].mode, 1);
  EXPECT_EQ(runs[2].length, 461);
  EXPECT_EQ(runs[2].symbol, 0);  // the run-ended flag is clear after a full piece
}

TEST(ALLA2Encoder, PeriodicPatternUnderBackgroundIsFourLiteralsAndOneRun) {
  Config c;
  c.setA.word[1] = 4;
  Harness h(c, 41, 1);
  std::vector<uint8_t> px;
  const uint32_t colours[4] = {0x01020304, 0x11121314, 0x21222324, 0x31323334};
  for (int x = 1; x <= 40; ++x)
    for (int b = 0; b < 4; ++b) px.push_back(static_cast<uint8_t>(colours[(x - 1) % 4] >> (8 * b)));
  PageDesc page;
  page.width = 41;
  page.lines = {{Solid(0, 0, 0), Image(1, px, 4, 1)}};
  ASSERT_EQ(h.Encode(page), 0);
  const alla2_reader::Page got = h.Decode(page);
  ASSERT_TRUE(got.ok) << got.error;
  ASSERT_EQ(got.events.size(), 7u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(got.events[i].kind, EventKind::Literal);
  EXPECT_EQ(got.events[5].kind, EventKind::Run);
  EXPECT_EQ(got.events[5].mode, 4);
  EXPECT_EQ(got.events[5].length, 36);
  ExpectSamePage(h, page);
}

// Small pages that each show one matching rule; all must read back exactly.
TEST(ALLA2Encoder, MatchingRulesReadBackExactly) {
  const uint32_t x = 0x10203040, y = 0x50607080;
  std::vector<uint8_t> ramp, ramp2;
  for (int i = 0; i < 30; ++i)
    for (int b = 0; b < 4; ++b) {
      ramp.push_back(static_cast<uint8_t>(i * 3 + b));
      ramp2.push_back(static_cast<uint8_t>(i * 3 + b + (i % 7 == 0 ? 1 : 0)));
    }
  struct Case {
    const char* name;
    PageDesc page;
  };
  const Case cases[] = {
      {"equal colours, different tags above",
       {40, 4, {{Solid(0, 39, x, 0)}, {Solid(0, 39, x, 1)}}}},
      {"solid span equal to its left neighbour",
       {40, 4, {{Solid(0, 9, x), Solid(10, 39, y)}, {Solid(0, 19, x, 1), Solid(20, 39, x, 1)}}}},
      {"first span covers column 0 alone",
       {40, 4, {{Solid(0, 0, y), Image(1, ramp, 4), Solid(31, 39, x)},
                {Solid(0, 0, x), Image(1, ramp2, 4), Solid(31, 39, x)}}}},
      {"image segment at column 1 next to the white column",
       {31, 4, {{Solid(0, 0, y), Image(1, ramp, 4)}, {Image(0, std::vector<uint8_t>(ramp.begin(), ramp.begin() + 4), 4),
                Image(1, ramp2, 4)}}}},
      {"shifted copies of the line above",
       {40, 4, {{Solid(0, 9, x), Solid(10, 14, y), Solid(15, 39, x)},
                {Solid(0, 8, x), Solid(9, 13, y), Solid(14, 39, x)},
                {Solid(0, 9, x), Solid(10, 14, y), Solid(15, 39, x)},
                {Solid(0, 11, x), Solid(12, 16, y), Solid(17, 39, x)}}}},
      {"marked span copies the line above",
       {30, 4, {{Solid(0, 29, x)}, {Solid(0, 9, kWhite), Solid(10, 19, x, 0, ES_SPAN_MARK),
                                   Solid(20, 29, kWhite)},
                {Solid(0, 4, x), Image(5, std::vector<uint8_t>(ramp.begin(), ramp.begin() + 100), 4, 2,
                                        ES_SPAN_MARK)}}}},
      {"last column matches the margin above",
       {20, 4, {{Solid(0, 18, x), Solid(19, 19, kWhite, 2)}, {Solid(0, 18, y), Solid(19, 19, kWhite, 2)}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int32_t mode : {1, 0}) {
      Harness h(Config{}, c.page.width, c.page.height());
      ASSERT_EQ(h.Encode(c.page, mode), 0);
      ExpectSamePage(h, c.page, mode);
    }
  }
  // The same pages through the other layouts and through LRLE2.
  struct Variant {
    int32_t codec, planeMode;
    int tagBits;
  };
  const Variant variants[] = {{ES_CODEC_ALLA2, 1, 0}, {ES_CODEC_ALLA2, 4, 2},
                              {ES_CODEC_LRLE2, 1, 0}, {ES_CODEC_LRLE2, 4, 0},
                              {ES_CODEC_LRLE2, 5, 0}};
  for (const Variant& v : variants) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << ", codec " << v.codec << " plane mode "
                                        << v.planeMode);
      Config config;
      config.codec = v.codec;
      config.planeMode = v.planeMode;
      config.tagBits = v.tagBits;
      Harness h(config, c.page.width, c.page.height());
      ASSERT_EQ(h.Encode(c.page), 0);
      if (v.codec == ES_CODEC_ALLA2) {
        ExpectSamePage(h, c.page);
        continue;
      }
      const lrle2_reader::Page got = h.DecodeLRLE2(c.page);
      ASSERT_TRUE(got.ok) << got.error;
      EXPECT_EQ(got.pixels, h.Expected(c.page).pixels);
    }
  }
}

TEST(ALLA2Encoder, RandomPagesReadBackExactlyInEveryConfiguration) {
  struct Case {
    int bpp;
    int tagBits;
  };
  const Case cases[] = {{4, 2}, {4, 3}, {4, 0}, {1, 2}, {1, 0}};
  for (const Case& c : cases) {
    for (int32_t mode : {1, 0}) {
      for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(::testing::Message() << "bpp " << c.bpp << " tags " << c.tagBits
                                          << " mode " << mode << " seed " << seed);
        Config config;
        config.bpp = c.bpp;
        config.tagBits = c.tagBits;
        const PageDesc page = RandomPage(seed, 257, 48, c.bpp);
        Harness h(config, page.width, page.height());
        ASSERT_EQ(h.Encode(page, mode), 0);
        ExpectSamePage(h, page, mode);
      }
    }
  }
}

TEST(ALLA2Encoder, LiteralHeavyLineSwitchesTablesBeyondBalanceEight) {
  for (int width : {9, 10}) {
    SCOPED_TRACE(width);
    Config c;
    c.bpp = 1;
    c.tagBits = 0;
    Harness h(c, width + 11, 2);
    std::vector<uint8_t> px;
    for (int x = 1; x < width; ++x) px.push_back(static_cast<uint8_t>(10 * x));
    px.insert(px.end(), 11, px.back());  // a left run pending at the line end
    PageDesc page;
    page.width = width + 11;
    page.bpp = 1;
    page.lines = {{Solid(0, 0, 0), Image(1, px, 1, 0)}, {Solid(0, width + 10, 0x77)}};
    ASSERT_EQ(h.Encode(page), 0);
    const alla2_reader::Page got = h.Decode(page);
    ASSERT_TRUE(got.ok) << got.error;
    int switches = 0;
    for (const auto& e : got.events) switches += e.kind == EventKind::Switch;
    // width literals and one new symbol-0 run: balance 1 - width.
    EXPECT_EQ(switches, width == 10 ? 1 : 0);
    const auto runs = Runs(got);
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs[0].mode, 0);
    EXPECT_EQ(runs[0].table, width == 10 ? 1 : 0);  // sent after the switch
    ExpectSamePage(h, page);
  }
}

TEST(ALLA2Encoder, EndPageAfterTooFewLinesFailsAndClosesTheStreams) {
  Harness h(Config{}, 64, 4);
  const PageDesc page = WhitePage(64, 4);
  const int32_t freeBefore = h.store()->spanLinesFree;
  ES_Codec* c = h.codec();
  c->ops.SetPageMode(c, 1, nullptr);
  const int32_t format[4] = {ES_COLOR_KCMY, 4, 0, 0};
  ASSERT_EQ(c->ops.StartPage(c, 64, 4, format), 0);
  ASSERT_EQ(h.PutLine(page, 0), 0);
  EXPECT_EQ(c->ops.EndPage(c), -1);
  EXPECT_FALSE(h.group().open);
  EXPECT_EQ(h.store()->spanLinesFree, freeBefore);
  // The encoder is ready for the next page.
  EXPECT_EQ(h.Encode(page), 0);
  ExpectSamePage(h, page);
}

TEST(ALLA2Encoder, FailedStreamWriteFailsThePage) {
  for (int failing : {0, 3}) {
    SCOPED_TRACE(failing);
    Harness h(Config{}, 64, 4);
    const int32_t freeBefore = h.store()->spanLinesFree;
    h.group().failWrite = failing;
    EXPECT_EQ(h.Encode(RandomPage(3, 64, 4, 4)), -1);
    EXPECT_FALSE(h.group().open);
    EXPECT_EQ(h.group().writeSizes.size(), 5u);  // the other streams are still written
    // The failed page's last line went back to the store, and the encoder
    // codes the next page whole.
    EXPECT_EQ(h.store()->spanLinesFree, freeBefore);
    h.group().failWrite = -1;
    const PageDesc next = RandomPage(4, 64, 4, 4);
    ASSERT_EQ(h.Encode(next), 0);
    ExpectSamePage(h, next);
  }
}

TEST(ALLA2Encoder, StartPageNeedsASetAndAUsableFormat) {
  Harness h(Config{}, 64, 4);
  ES_Codec* c = h.codec();
  const int32_t format[4] = {ES_COLOR_KCMY, 4, 0, 0};
  EXPECT_EQ(c->ops.StartPage(c, 64, 4, format), -1);  // no page mode
  c->ops.SetPageMode(c, 1, nullptr);
  EXPECT_EQ(c->ops.StartPage(c, 65, 4, format), -1);  // wider than the store
  EXPECT_EQ(c->ops.StartPage(c, 0, 4, format), -1);
  ASSERT_EQ(c->ops.StartPage(c, 64, 4, format), 0);
  c->ops.EndPageMode(c, 0);
  EXPECT_EQ(c->ops.StartPage(c, 64, 4, format), -1);
}

TEST(ALLA2Encoder, BadLinesAreRefusedWithoutTakingThem) {
  Harness h(Config{}, 32, 2);
  ES_Codec* c = h.codec();
  c->ops.SetPageMode(c, 1, nullptr);
  const int32_t format[4] = {ES_COLOR_KCMY, 4, 0, 0};
  ASSERT_EQ(c->ops.StartPage(c, 32, 2, format), 0);
  const PageDesc bad[] = {
      {32, 4, {{Solid(0, 30, kWhite)}}},                       // short of the width
      {32, 4, {{Solid(0, 10, kWhite), Solid(12, 31, kWhite)}}},  // gap
      {32, 4, {{}}},                                            // no spans
      {32, 4, {{Solid(1, 31, kWhite)}}},                        // not from column 0
      {32, 4, {{Solid(0, 32, kWhite)}}},                        // past the width
      {32, 4, {{Solid(0, 10, kWhite), Solid(10, 31, kWhite)}}},  // overlap
      {32, 4, {{Solid(0, 0, kWhite), Solid(2, 31, kWhite)}}},    // column 0 alone, then a gap
      {32, 4, {{Solid(0, 0, kWhite), Solid(1, 30, kWhite)}}},    // column 0 alone, then short
  };
  for (const PageDesc& p : bad) {
    ES_SpanLine* line = c->ops.GetLine(c);
    ASSERT_NE(line, nullptr);
    h.FillLine(p, 0, line);
    EXPECT_EQ(c->ops.PutLine(c, line), -1) << &p - bad;
    ES_LineStorePutSpanLine(h.store(), line);
  }
  // Vouched for by a maker whose lines end short of or past the page's last
  // column: the spans are checked, and the line refused.
  for (const PageDesc* p : {&bad[0], &bad[4], &bad[7]}) {
    ES_SpanLine* line = c->ops.GetLine(c);
    ASSERT_NE(line, nullptr);
    h.FillLine(*p, 0, line);
    line->spansSound = 1;
    EXPECT_EQ(c->ops.PutLine(c, line), -1) << p - bad;
    ES_LineStorePutSpanLine(h.store(), line);
  }
  // A span ending before it starts, its neighbours fitting its ends (set by
  // hand, as a line cannot be filled from it).
  const int16_t reversed[][3][2] = {{{0, 10}, {11, 5}, {6, 31}}, {{0, 0}, {10, 5}, {6, 31}}};
  for (const auto& r : reversed) {
    ES_SpanLine* line = c->ops.GetLine(c);
    ASSERT_NE(line, nullptr);
    for (int i = 0; i < 3; ++i) {
      line->spans[i] = ES_Span{};
      line->spans[i].x0 = r[i][0];
      line->spans[i].x1 = r[i][1];
    }
    line->spanCount = 3;
    EXPECT_EQ(c->ops.PutLine(c, line), -1) << r[1][0];
    ES_LineStorePutSpanLine(h.store(), line);
  }
  // Lines of many spans, their columns checked several spans at a time: one
  // fault at each place, the line refused and left as the caller made it.
  for (int at = 0; at < 13; ++at) {
    for (int fault = 0; fault < 5; ++fault) {
      SCOPED_TRACE(::testing::Message() << "span " << at << " fault " << fault);
      ES_SpanLine* line = c->ops.GetLine(c);
      ASSERT_NE(line, nullptr);
      // Thirteen spans over the 32 columns, every other one an image span.
      int32_t x = 0;
      for (int i = 0; i < 13; ++i) {
        ES_Span& s = line->spans[i];
        s = ES_Span{};
        s.flags = i % 2 == 1 ? ES_SPAN_IMAGE | 1 : 0;
        s.x0 = static_cast<int16_t>(x);
        x += i < 12 ? 2 : 8;
        s.x1 = static_cast<int16_t>(x - 1);
        if (i % 2 == 1) s.pixels = line->pixels + s.x0 * 4;
      }
      ES_Span& s = line->spans[at];
      switch (fault) {
        case 0: ++s.x0; break;                  // a gap before it (or column 0 missing)
        case 1: --s.x1; break;                  // a gap after it (or short of the width)
        case 2: s.x1 = static_cast<int16_t>(s.x0 - 1); break;  // ends before it starts
        case 3: ++s.x1; break;                  // overlaps the next (or past the width)
        case 4:                                 // wraps round to the next
          s.x1 = 32767;
          if (at < 12) line->spans[at + 1].x0 = -32768;
          break;
      }
      line->spanCount = 13;
      line->imageKind = ES_LINE_MIXED;
      ES_Span before[13];
      std::memcpy(before, line->spans, sizeof before);
      ES_Span* const spans = line->spans;
      EXPECT_EQ(c->ops.PutLine(c, line), -1);
      EXPECT_EQ(line->spans, spans);
      EXPECT_EQ(line->spanCount, 13);
      EXPECT_EQ(0, std::memcmp(before, line->spans, sizeof before));
      ES_LineStorePutSpanLine(h.store(), line);
    }
  }
  // A refused line leaves the page as it was: good lines still go.
  const PageDesc good{32, 4, {{Solid(0, 0, kWhite), Solid(1, 31, 0x11223344)}}};
  for (int y = 0; y < 2; ++y) {
    ES_SpanLine* line = c->ops.GetLine(c);
    ASSERT_NE(line, nullptr);
    h.FillLine(good, 0, line);
    EXPECT_EQ(c->ops.PutLine(c, line), 0) << y;
  }
}

TEST(ALLA2Encoder, CreationNeedsAnArrangementForThePlaneMode) {
  for (int32_t planeMode : {2, 3, 7}) {
    Config c;
    c.planeMode = planeMode;
    Harness h(c, 16, 1);
    EXPECT_EQ(h.codec(), nullptr) << planeMode;
  }
}

TEST(ALLA2Encoder, PagesOfOneBytePixelsUseBackgroundZero) {
  Config c;
  c.bpp = 1;
  Harness h(c, 50, 3);
  PageDesc page;
  page.width = 50;
  page.bpp = 1;
  page.lines.assign(3, {Solid(0, 24, 0), Solid(25, 49, 0, 0)});
  ASSERT_EQ(h.Encode(page), 0);
  const alla2_reader::Page got = h.Decode(page);
  ASSERT_TRUE(got.ok) << got.error;
  // Everything after column 0 equals the background above, of its tag 0:
  // one run from above over the whole page.
  ASSERT_EQ(got.events.size(), 3u);
  EXPECT_EQ(got.events[1].kind, EventKind::Run);
  EXPECT_EQ(got.events[1].mode, 1);
  EXPECT_EQ(got.events[1].length, 3 * 50 - 1);
  ExpectSamePage(h, page);
}

// The encoder codes the symbols of an image pair in one loop of its own;
// with it turned off, every symbol goes through the matcher and the
// arrangement one by one.  The two must write the same bytes, handed to
// the output in the same writes, on every page.
struct Coded {
  int result = 0;
  std::vector<std::vector<uint8_t>> streams;
  std::vector<int32_t> sizes, order;
};

Coded CodeWith(const Config& config, const PageDesc& page, int32_t mode, bool fused) {
  Harness h(config, page.width, page.height());
  ES_ALLA2EncoderUseFusedCoder(h.codec(), fused);
  Coded c;
  c.result = h.Encode(page, mode);
  c.streams = h.group().streams;
  c.sizes = h.group().writeSizes;
  c.order = h.group().writeStreams;
  return c;
}

// The coder reads of a span only its kind, mark, tag, columns and colour or
// pixels, and a line's spans stay in their records (the white pixel taking
// the record before them) unless the store leaves no record there: bits it
// does not read, in the flags and spare bytes, and a store with no room
// before a line's spans change no byte; nor do lines their maker vouches
// for (the renderer's, spansSound), whose spans are then not checked and
// whose image spans the fused coder takes as aimed, by either coder; nor
// do image spans whose pixel pointers aim elsewhere on a line not vouched
// for (the coder aims each at its first column in the line, wherever it
// sits among the line's spans).
TEST(ALLA2Encoder, LinesCodeTheSameWhateverTheStoreLeavesAroundTheirSpans) {
  enum How { kPlain, kRubbish, kVouched, kAimedElsewhere, kVouchedOneByOne };
  auto code = [](const Config& config, const PageDesc& page, How how) {
    Harness h(config, page.width, page.height());
    if (how == kVouchedOneByOne) ES_ALLA2EncoderUseFusedCoder(h.codec(), false);
    // Pixels no image span may be coded from.
    std::vector<uint8_t> decoy(static_cast<size_t>(page.width + 16) * page.bpp, 0x5A);
    ES_Codec* c = h.codec();
    Coded out;
    c->ops.SetPageMode(c, 1, nullptr);
    const int32_t format[4] = {config.bpp == 1 ? ES_COLOR_GRAY : ES_COLOR_KCMY, config.bpp, 0, 0};
    out.result = c->ops.StartPage(c, page.width, page.height(), format);
    for (int y = 0; out.result == 0 && y < page.height(); ++y) {
      ES_SpanLine* line = c->ops.GetLine(c);
      h.FillLine(page, y, line);
      for (int32_t i = 0; i < line->spanCount; ++i) {
        ES_Span& s = line->spans[i];
        if (how == kRubbish) {
          s.flags |= static_cast<uint8_t>(0x3C & (0x24 << (i % 3)));
          s.spare[0] = static_cast<uint8_t>(y);
          s.spare[2] = static_cast<uint8_t>(i | 1);
        } else {
          s.spare[0] = s.spare[1] = s.spare[2] = 0;
        }
        if (how == kAimedElsewhere && (s.flags & ES_SPAN_IMAGE) != 0)
          s.pixels = decoy.data() + (8 + s.x0) * config.bpp;
      }
      line->spansSound = how == kVouched || how == kVouchedOneByOne ? 1 : 0;
      out.result = c->ops.PutLine(c, line);
    }
    if (out.result == 0) out.result = c->ops.EndPage(c);
    out.streams = h.group().streams;
    out.sizes = h.group().writeSizes;
    return out;
  };
  for (int bpp : {4, 1}) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(::testing::Message() << "bpp " << bpp << " seed " << seed);
      Config config;
      config.bpp = bpp;
      config.setA.word[1] = 1;  // a period the narrow margin can hold
      const PageDesc page = RandomPage(seed, 181, 24, bpp);
      const Coded want = code(config, page, kPlain);
      ASSERT_GE(want.result, 0);
      Config narrow = config;
      narrow.leftMargin = 1;
      for (const Coded& got :
           {code(config, page, kRubbish), code(narrow, page, kPlain), code(config, page, kVouched),
            code(config, page, kAimedElsewhere), code(config, page, kVouchedOneByOne)}) {
        EXPECT_EQ(got.result, want.result);
        EXPECT_TRUE(got.streams == want.streams);
        EXPECT_EQ(got.sizes, want.sizes);
      }
      // Line y's first image span is its span y of 26, so that one stands at
      // every place of the groups the coder looks through spans in; span
      // y + 1 is one too, under which the next line's span y + 1 lies, of
      // the tag coded pixel by pixel on one page in two.
      PageDesc placed;
      placed.width = 181;
      placed.bpp = bpp;
      std::mt19937 rng(seed);
      for (int y = 0; y < 26; ++y) {
        std::vector<SpanDesc> spans;
        for (int k = 0; k < 26; ++k) {
          const int x0 = 7 * k, x1 = k < 25 ? x0 + 6 : 180;
          if (k != y && k != y + 1) {
            spans.push_back(Solid(x0, x1, static_cast<uint32_t>(rng())));
            continue;
          }
          std::vector<uint8_t> pixels(static_cast<size_t>(x1 - x0 + 1) * bpp);
          for (uint8_t& b : pixels) b = static_cast<uint8_t>(rng() % 3);
          spans.push_back(Image(x0, std::move(pixels), bpp, seed % 2 == 0 ? 2 : 1));
        }
        placed.lines.push_back(std::move(spans));
      }
      const Coded plain = code(config, placed, kPlain);
      ASSERT_GE(plain.result, 0);
      for (const Coded& got : {code(config, placed, kVouched), code(config, placed, kAimedElsewhere),
                               code(config, placed, kVouchedOneByOne)}) {
        EXPECT_EQ(got.result, plain.result);
        EXPECT_TRUE(got.streams == plain.streams);
      }
    }
  }
}

void ExpectSameCoding(const Coded& fused, const Coded& old) {
  ASSERT_EQ(fused.result, 0);
  ASSERT_EQ(old.result, 0);
  ASSERT_EQ(fused.streams.size(), old.streams.size());
  for (size_t i = 0; i < old.streams.size(); ++i)
    ASSERT_TRUE(fused.streams[i] == old.streams[i]) << "stream " << i;
  EXPECT_EQ(fused.sizes, old.sizes);
  EXPECT_EQ(fused.order, old.order);
}

void ExpectFusedAsOneByOne(const Config& config, const PageDesc& page, int32_t mode) {
  ExpectSameCoding(CodeWith(config, page, mode, true), CodeWith(config, page, mode, false));
}

// The fused coder's loops made for the processor the tests run on (where
// it has their instructions) and those for any processor, as the one-by-one
// coder: of pages whose image pairs' steps meet their stops.
void ExpectEveryLoopAsOneByOne(const Config& config, const PageDesc& page) {
  const Coded old = CodeWith(config, page, 0, false);
  ExpectSameCoding(CodeWith(config, page, 0, true), old);
  ES_ALLA2EncoderUseProcessorLoops(false);
  const Coded any = CodeWith(config, page, 0, true);
  ES_ALLA2EncoderUseProcessorLoops(true);
  ExpectSameCoding(any, old);
}

// Lines of image spans of the tags coded through the matcher (not 2), cut
// at columns that often stand on the line above too, so that matches end
// with both spans, and filled with copies and shifted copies of the line
// above, repeats, smooth stretches and noise.
PageDesc PairPage(uint32_t seed, int width, int height, int bpp) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  const uint32_t byteMask = bpp == 1 ? 0xFFu : 0xFFFFFFFFu;
  std::vector<uint32_t> prev(width, byteMask);
  std::vector<uint8_t> prevTag(width, 1);
  std::vector<int> cuts;
  PageDesc page;
  page.width = width;
  page.bpp = bpp;
  for (int y = 0; y < height; ++y) {
    std::vector<uint32_t> line = prev;
    std::vector<uint8_t> tag = prevTag;
    for (int edits = pick(5); edits > 0; --edits) {
      const int a = pick(width), b = std::min(width, a + 1 + pick(width / 2));
      const int kind = pick(6);
      uint32_t v = rng() & byteMask;
      const uint8_t t = static_cast<uint8_t>(pick(3) == 0 ? (pick(2) == 0 ? 0 : 3) : 1);
      for (int x = a; x < b; ++x) {
        switch (kind) {
          case 0:  // shifted copy of the line above
            line[x] = prev[std::clamp(x + (y % 4) - 2, 0, width - 1)];
            break;
          case 1:  // a repeat
            line[x] = v;
            tag[x] = t;
            break;
          case 2:  // smooth
            if (pick(3) == 0) v = (v + (rng() & 0x01010101u)) & byteMask;
            line[x] = v;
            tag[x] = t;
            break;
          case 3:  // noise
            line[x] = rng() & byteMask;
            tag[x] = t;
            break;
          case 4:  // a pixel here and there changed
            if (pick(5) == 0) line[x] ^= 1;
            break;
          default:  // noise of a few values, so references match by chance
            line[x] = static_cast<uint32_t>(pick(3)) * 0x01010101u & byteMask;
            break;
        }
      }
    }
    // Keep most cuts, drop and add a few.
    std::vector<int> next;
    for (int c : cuts)
      if (pick(6) != 0) next.push_back(c);
    for (int k = pick(4); k > 0; --k) next.push_back(1 + pick(width - 1));
    std::sort(next.begin(), next.end());
    next.erase(std::unique(next.begin(), next.end()), next.end());
    cuts = next;
    std::vector<SpanDesc> spans;
    size_t c = 0;
    for (int x = 0; x < width;) {
      while (c < cuts.size() && cuts[c] <= x) ++c;
      const int limit = c < cuts.size() ? cuts[c] : width;
      int e = x + 1;
      while (e < limit && tag[e] == tag[x]) ++e;
      std::vector<uint8_t> px;
      for (int i = x; i < e; ++i)
        for (int b = 0; b < bpp; ++b) px.push_back(static_cast<uint8_t>(line[i] >> (8 * b)));
      spans.push_back(Image(x, px, bpp, tag[x]));
      x = e;
    }
    page.lines.push_back(spans);
    prev = line;
    prevTag = tag;
  }
  return page;
}

// A page of text and rules: solid strokes of a few colours and tags on the
// background, whose edges move by a column or two from line to line, some
// split into spans of one colour (at the columns of the line above or not),
// now and then a short image stretch, so that solid matches run on through
// span ends and literals fall after image columns too.
PageDesc StrokePage(uint32_t seed, int width, int height, int bpp) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  const uint32_t byteMask = bpp == 1 ? 0xFFu : 0xFFFFFFFFu;
  const uint32_t colours[4] = {0x00000000u, 0xFFFFFFFFu, 0x10203040u, 0x10203041u};
  struct Stroke {
    int x0, x1;
    uint32_t colour;
    uint8_t tag;
  };
  std::vector<Stroke> strokes;
  std::vector<int> cuts;
  PageDesc page;
  page.width = width;
  page.bpp = bpp;
  for (int y = 0; y < height; ++y) {
    for (Stroke& s : strokes) {
      s.x0 = std::clamp(s.x0 + pick(3) - 1, 0, width - 1);
      s.x1 = std::clamp(s.x1 + pick(3) - 1, s.x0, width - 1);
    }
    if (!strokes.empty() && pick(4) == 0) strokes.erase(strokes.begin() + pick(static_cast<int>(strokes.size())));
    for (int k = pick(3); k > 0; --k) {
      const int a = pick(width);
      strokes.push_back({a, std::min(width - 1, a + pick(12)), colours[pick(4)] & byteMask,
                         static_cast<uint8_t>(pick(4) == 0 ? 3 : pick(2))});
    }
    if (pick(3) == 0) cuts.push_back(1 + pick(width - 1));
    if (!cuts.empty() && pick(3) == 0) cuts.erase(cuts.begin());
    // Columns: the background (of the line above the page), the strokes
    // over it in order, and now and then a few image pixels.
    std::vector<uint32_t> value(width, bpp == 1 ? 0u : 0xFFFFFFFFu);
    std::vector<uint8_t> flags(width, bpp == 1 ? 0 : 2);
    for (const Stroke& s : strokes)
      for (int x = s.x0; x <= s.x1; ++x) {
        value[x] = s.colour;
        flags[x] = s.tag;
      }
    for (int k = pick(3); k > 0; --k) {
      const int a = pick(width), b = std::min(width, a + 1 + pick(6));
      const uint8_t tag = static_cast<uint8_t>(pick(3) == 0 ? 2 : 1);
      for (int x = a; x < b; ++x) {
        value[x] = colours[pick(4)] & byteMask;
        flags[x] = ES_SPAN_IMAGE | tag;
      }
    }
    std::vector<SpanDesc> spans;
    for (int x = 0; x < width;) {
      int e = x + 1;
      const bool image = (flags[x] & ES_SPAN_IMAGE) != 0;
      while (e < width && flags[e] == flags[x] && (image || value[e] == value[x]) &&
             std::find(cuts.begin(), cuts.end(), e) == cuts.end())
        ++e;
      if (image) {
        std::vector<uint8_t> px;
        for (int i = x; i < e; ++i)
          for (int b = 0; b < bpp; ++b) px.push_back(static_cast<uint8_t>(value[i] >> (8 * b)));
        spans.push_back(Image(x, px, bpp, flags[x] & 3));
      } else {
        spans.push_back(Solid(x, e - 1, value[x], flags[x]));
      }
      x = e;
    }
    page.lines.push_back(spans);
  }
  return page;
}

TEST(ALLA2FusedCoder, WritesTheBytesOfTheOneByOneCoder) {
  struct Case {
    int bpp;
    int tagBits;
  };
  const Case cases[] = {{4, 2}, {4, 3}, {4, 0}, {1, 2}, {1, 0}};
  for (const Case& c : cases) {
    Config config;
    config.bpp = c.bpp;
    config.tagBits = c.tagBits;
    // Set 2 with some modes refused for some tags, so the loop's mask counts.
    config.setB.word[ES_MATCH_MASKS + 1] = 11;
    config.setB.word[ES_MATCH_MASKS + 3] = 21;
    for (int32_t mode : {0, 1}) {
      for (uint32_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(::testing::Message() << "bpp " << c.bpp << " tags " << c.tagBits
                                          << " mode " << mode << " seed " << seed);
        ExpectFusedAsOneByOne(config, RandomPage(seed, 257, 40, c.bpp), mode);
        ExpectFusedAsOneByOne(config, PairPage(seed, 300, 40, c.bpp), mode);
        if (seed <= 2) ExpectFusedAsOneByOne(config, StrokePage(seed, 300, 60, c.bpp), mode);
        // Pairs wider than the blocks whose symbols the four-byte walk finds
        // at once.
        if (seed <= 2) ExpectFusedAsOneByOne(config, PairPage(seed, 1300, 16, c.bpp), mode);
      }
    }
  }
  // Mode 4 reading one period back on the line for the tag coded in image
  // segments, so that its image spans have no pair (a segment is found
  // apart from the pairs).
  for (int bpp : {4, 1}) {
    Config config;
    config.bpp = bpp;
    config.setA.word[ES_MATCH_MASKS + ES_ALLA2_IMAGE_TAG] = 31;
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(::testing::Message() << "period back, bpp " << bpp << " seed " << seed);
      ExpectFusedAsOneByOne(config, RandomPage(seed, 257, 40, bpp), 1);
    }
  }
}

// Four-byte lines that copy the line above but for stretches of noise, 64
// columns apart, of every length from 1 to 40 starting at every column of
// a block's groups of sixteen and thirty-two, each pair of the two on
// some line below the first.
PageDesc NoiseStretchPage(uint32_t seed) {
  std::mt19937 rng(seed);
  PageDesc page;
  page.width = 1300;
  page.bpp = 4;
  std::vector<uint32_t> above(page.width);
  for (uint32_t& p : above) p = rng();
  for (int y = 0; y <= 64; ++y) {
    std::vector<uint32_t> line = above;
    for (int k = 0; k < 20; ++k) {
      const int pair = (y + 63) % 65 * 20 + k;
      const int x = 1 + 64 * k + pair / 40 % 32, literals = 1 + pair % 40;
      for (int i = x; i < x + literals; ++i) line[i] = rng();
    }
    std::vector<uint8_t> px;
    for (const uint32_t v : line)
      for (int b = 0; b < 4; ++b) px.push_back(static_cast<uint8_t>(v >> (8 * b)));
    page.lines.push_back({Image(0, px, 4, 1)});
    above = line;
  }
  return page;
}

// Four-byte lines that repeat the line above, straight or a column to
// either side, but for a noise pixel every 9 to 48 columns and near the end
// of every other span, cut into spans of `shortest` to `shortest + spread
// - 1` (9 to 70) columns at the same columns on every line: matches the
// blocks find eight long or more and count on, ending at every distance
// from an eight-column step and from the spans' ends, some at both spans'
// ends.  With spans of 3 to 15 columns, pairs too short for a block and
// blocks' tails, with matches reaching their last column and on past it.
PageDesc CountedRunPage(uint32_t seed, int shortest = 9, int spread = 62, int width = 1000) {
  std::mt19937 rng(seed);
  PageDesc page;
  page.width = width;
  page.bpp = 4;
  std::vector<int> cuts;
  for (int x = 0, w = shortest; x < page.width; x += w, w = shortest + (w * 7 + 3) % spread)
    cuts.push_back(x);
  cuts.push_back(page.width);
  std::vector<uint32_t> above(page.width);
  for (uint32_t& p : above) p = rng();
  for (int y = 0; y < 48; ++y) {
    std::vector<uint32_t> line(page.width);
    for (int x = 0; x < page.width; ++x) line[x] = above[std::clamp(x + y % 3 - 1, 0, page.width - 1)];
    for (int x = y % 9, gap = 9 + y % 40; x < page.width; x += gap, gap = 9 + (gap * 5 + y) % 40)
      line[x] = rng();
    // and on every other span one of its last three columns, so that some
    // matches stop a column or two short of the spans' ends
    for (size_t i = 1; i < cuts.size(); i += 2) line[cuts[i] - 1 - (y + i) % 3] = rng();
    std::vector<SpanDesc> spans;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
      std::vector<uint8_t> px;
      for (int x = cuts[i]; x < cuts[i + 1]; ++x)
        for (int b = 0; b < 4; ++b) px.push_back(static_cast<uint8_t>(line[x] >> (8 * b)));
      spans.push_back(Image(cuts[i], px, 4, 1));
    }
    page.lines.push_back(spans);
    above = line;
  }
  return page;
}

// The four-byte pairs' symbols found sixteen columns a step and, where the
// processor has it, thirty-two: blocks of every length, so that the last
// turn is of either width, with lanes past the block's end, and the next
// hit at every distance from every column.
TEST(ALLA2FusedCoder, PairBlocksOfEitherStepWriteTheBytesOfTheOneByOneCoder) {
  Config config;
  config.setB.word[ES_MATCH_MASKS + 1] = 11;
  for (bool wide : {false, true}) {
    ES_ALLA2EncoderUseProcessorLoops(wide);
    for (uint32_t seed = 1; seed <= 2; ++seed) {
      SCOPED_TRACE(::testing::Message() << "wide " << wide << " seed " << seed);
      ExpectFusedAsOneByOne(config, PairPage(seed, 300, 40, 4), 1);
      ExpectFusedAsOneByOne(config, PairPage(seed, 1300, 12, 4), seed % 2);
    }
    ExpectFusedAsOneByOne(config, NoiseStretchPage(1), 1);
    for (uint32_t seed = 1; seed <= 2; ++seed) {
      ExpectFusedAsOneByOne(config, CountedRunPage(seed), seed % 2);
      ExpectFusedAsOneByOne(config, CountedRunPage(seed, 3, 13, 240), seed % 2);
    }
  }
  ES_ALLA2EncoderUseProcessorLoops(true);
}

TEST(ALLA2FusedCoder, RunsLongerThanAPieceAndFullBuffersComeOutAsBefore) {
  // In image pairs (tag 1) and in the segments coded pixel by pixel (tag 2),
  // whose first pixel is coded against the white pixel on its left.
  for (const uint8_t tag : {1, 2}) {
    SCOPED_TRACE(::testing::Message() << "tag " << int{tag});
    Config config;
    config.tagBits = 0;
    // A wide line of noise, then copies of it and a flat stretch: runs over
    // the longest piece inside one pair; and under a flat line of the tag,
    // noise and noise of doubled pixels: literal stretches longer than the
    // differences held at once, and more lone literals than those.
    constexpr int kWide = 20000;
    std::mt19937 rng(3);
    std::vector<uint8_t> noise(static_cast<size_t>(kWide) * 4);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> flat(static_cast<size_t>(kWide) * 4, 0x37);
    std::vector<uint8_t> doubled(noise);
    for (size_t i = 4; i < doubled.size(); i += 8) std::copy_n(&doubled[i - 4], 4, &doubled[i]);
    PageDesc wide;
    wide.width = kWide;
    wide.lines = {{Image(0, noise, 4, tag)}, {Image(0, noise, 4, tag)}, {Image(0, flat, 4, tag)},
                  {Image(0, flat, 4, 3)}, {Image(0, noise, 4, 3)}, {Image(0, flat, 4, tag)},
                  {Image(0, noise, 4, tag)}, {Image(0, flat, 4, tag)}, {Image(0, doubled, 4, tag)}};
    ExpectFusedAsOneByOne(config, wide, 0);
    // Noise enough to fill every stream's buffer more than once.  A
    // segment's lines compare only with the left and above pixels: there
    // windows three pixels apart in one stretch of noise, then doubled
    // noise, whose literals are lone ones, so that streams run out of room
    // at a line's first literals and at lone ones.
    PageDesc full;
    constexpr size_t kRowBytes = 4 * 1500;
    full.width = static_cast<int32_t>(kRowBytes / 4);
    constexpr size_t kNoisy = 4 * 800;
    for (int y = 0; y < (tag == 1 ? 1200 : 820); ++y) {
      std::vector<uint8_t> px(kRowBytes);
      if (tag == 1) {
        for (uint8_t& b : px) b = static_cast<uint8_t>(rng());
      } else {
        std::copy_n(noise.begin() + 12 * y, kNoisy, px.begin());
        std::copy_n(doubled.begin() + 16 * y + kNoisy, kRowBytes - kNoisy, px.begin() + kNoisy);
      }
      full.lines.push_back({Image(0, px, 4, tag)});
    }
    const Coded c = CodeWith(config, full, 0, true);
    // Each difference stream hands over at least one full buffer.
    for (int32_t stream = 1; stream <= 4; ++stream)
      ASSERT_GE(std::count(c.order.begin(), c.order.end(), stream), 2) << "stream " << stream;
    ExpectFusedAsOneByOne(config, full, 0);
  }
}

TEST(ALLA2FusedCoder, ASegmentOpeningWithItsLeftNeighboursColourOfAnotherTagComesOutAsBefore) {
  // The left neighbour's repeats are counted only within a tag: a segment
  // (tag 2 under tag 2) whose first pixels repeat the colour of the solid
  // span of tag 1 on its left opens with a literal, and with tag 2 on its
  // left with a run.
  Config config;
  config.tagBits = 0;
  constexpr uint32_t kColour = 0x11223344u;
  std::vector<uint8_t> above(30 * 4), below(30 * 4);
  for (size_t i = 0; i < above.size(); ++i) {
    above[i] = static_cast<uint8_t>(37 * i + 5);
    below[i] = static_cast<uint8_t>(53 * i + 9);
  }
  for (int x = 0; x < 3; ++x) std::memcpy(&below[4 * x], &kColour, 4);
  for (const uint8_t leftTag : {1, 2}) {
    SCOPED_TRACE(::testing::Message() << "left tag " << int{leftTag});
    PageDesc page;
    page.width = 40;
    page.lines = {{Solid(0, 9, kColour, leftTag), Image(10, above, 4, 2)},
                  {Solid(0, 9, kColour, leftTag), Image(10, below, 4, 2)}};
    ExpectFusedAsOneByOne(config, page, 0);
  }
}

TEST(ALLA2FusedCoder, LiteralStretchesInsideAPairFillingEveryBufferComeOutAsBefore) {
  // Lines of noise with two columns copies of the pixels above, so that a
  // literal stretch of about 5100 pixels ends inside the pair: its
  // differences, held back while the walk codes the symbols, are more than
  // the walk holds at once, and enough to fill every difference stream's
  // buffer, so that some stretch finds a stream without room for it.
  Config config;
  config.tagBits = 0;
  std::mt19937 rng(5);
  PageDesc page;
  page.width = 5600;
  std::vector<uint8_t> above;
  for (int y = 0; y < 170; ++y) {
    std::vector<uint8_t> px(static_cast<size_t>(page.width) * 4);
    for (uint8_t& b : px) b = static_cast<uint8_t>(rng());
    if (!above.empty()) {
      for (int x : {3, 5100 + y})
        std::copy_n(above.begin() + 4 * x, 4, px.begin() + 4 * x);
    }
    page.lines.push_back({Image(0, px, 4, 1)});
    above = std::move(px);
  }
  const Coded c = CodeWith(config, page, 0, true);
  for (int32_t stream = 1; stream <= 4; ++stream)
    ASSERT_GE(std::count(c.order.begin(), c.order.end(), stream), 2) << "stream " << stream;
  ExpectFusedAsOneByOne(config, page, 0);
}

TEST(ALLA2FusedCoder, LiteralStretchesOfEveryLengthInsideAPairComeOutAsBefore) {
  // Lines whose columns copy the pixel above at chosen places, so that the
  // literal stretches between them take every length from 1 to 40 (odd and
  // even counts, every place in a store's group of codes), and lengths
  // around the held differences' room, alone and after shorter ones (the
  // pieces sorted into rows at once end inside them): the held differences
  // go out at every count, pair by pair with an odd last code, over small
  // differences and over noise, in both pixel sizes, by the writers made
  // for the processor and by those for any.  The smooth lines'
  // bases are 50 apart, and a pixel's first byte always differs from its
  // left neighbour's, so that no other column matches.
  struct Case {
    int bpp;
    bool smooth;
  };
  for (const Case c : {Case{4, true}, Case{4, false}, Case{1, true}, Case{1, false}}) {
    const int bpp = c.bpp;
    const bool smooth = c.smooth;
    SCOPED_TRACE(::testing::Message() << bpp << (smooth ? " smooth" : " noise"));
    Config config;
    config.bpp = bpp;
    config.tagBits = 0;
    std::mt19937 rng(static_cast<unsigned>(7 + bpp));
    PageDesc page;
    page.width = 4700;
    page.bpp = bpp;
    std::vector<std::vector<int>> lengths;
    for (int first = 1; first <= 40; first += 10) {
      std::vector<int> row;
      for (int k = first; k < first + 10; ++k)
        for (int again = 0; again < 3; ++again) row.push_back(k);
      lengths.push_back(row);
    }
    for (int k = 4088; k <= 4100; k += 3) lengths.push_back({k});
    // Stretches around the four-byte blocks' longest told distance to the
    // next hit (255), after which the search goes on from 255 columns on.
    for (int k = 254; k <= 258; ++k) lengths.push_back(std::vector<int>(16, k));
    for (int k = 4086; k <= 4098; k += 4) lengths.push_back({1, 2, 3, k - 6});
    std::vector<uint8_t> above;
    for (size_t y = 0; y <= 2 * lengths.size(); ++y) {
      std::vector<uint8_t> px(static_cast<size_t>(page.width) * bpp);
      for (size_t i = 0; i < px.size(); ++i) {
        const uint32_t base = static_cast<uint32_t>(50 * y);
        const uint32_t first = (i / bpp) % 2 * 4 + rng() % 2;
        px[i] = static_cast<uint8_t>(!smooth ? rng() : base + (i % bpp == 0 ? first : rng() % 4));
      }
      if (y % 2 == 1) {
        int x = 1;
        for (const int k : lengths[y / 2]) {
          x += k;
          if (x >= page.width) break;
          std::copy_n(above.begin() + bpp * x, bpp, px.begin() + bpp * x);
          ++x;
        }
      }
      page.lines.push_back({Image(0, px, bpp, 1)});
      above = std::move(px);
    }
    ExpectEveryLoopAsOneByOne(config, page);
  }
}

// While it lives, each buffer the pool hands out is a heap block of its own
// where the pool can do so, so that the address sanitizer sees a store
// past a buffer's end.
struct HeapBlocks {
#ifdef VOR_POOL_HEAP_BLOCKS
  HeapBlocks() { ES_Sys_SetHeapBlocks(true); }
  ~HeapBlocks() { ES_Sys_SetHeapBlocks(false); }
#endif
};

TEST(ALLA2FusedCoder, HeldDifferencesReachingTheEndOfABufferComeOutAsBefore) {
  // Pixels in pairs, each pair 100 up in every byte from the one before
  // and the lines' bases 50 apart (no multiple of 100 modulo 256, so no
  // column matches the line above): every other column is a literal of one
  // column whose differences all take the longest code.  The held
  // differences are then written just when they fill a stream's room, and
  // one of those writes ends where the buffer ends.  Where the pool can
  // hand out heap blocks, each buffer is one, so that the address sanitizer
  // sees a store past its end.
  [[maybe_unused]] const HeapBlocks heapBlocks{};
  Config config;
  config.tagBits = 0;
  PageDesc page;
  page.width = 4000;
  for (int y = 0; y < 384; ++y) {
    std::vector<uint8_t> px(static_cast<size_t>(page.width) * 4);
    for (int x = 0; x < page.width; ++x)
      std::fill_n(px.begin() + 4 * x, 4, static_cast<uint8_t>((y & 1) * 50 + 100 + (x / 2) * 100));
    page.lines.push_back({Image(0, px, 4, 1)});
  }
  ExpectFusedAsOneByOne(config, page, 0);
}

TEST(ALLA2FusedCoder, PairStepsFillingTheSymbolBufferComeOutAsBefore) {
  // Lines of random pixels, each column now and then new and otherwise a
  // copy of one of its five references (the left neighbour and four pixels
  // above): a four-byte image pair of short runs with no literal or a few
  // between them, which the walk codes without a branch on which comes,
  // until the symbol stream (its literals' tags coded too, for more symbol
  // bits a column) fills its buffer in the middle of them.  Each buffer a
  // heap block where the pool can hand them out, so that the address
  // sanitizer sees a store past one.
  [[maybe_unused]] const HeapBlocks heapBlocks{};
  Config config;
  config.tagBits = 3;
  std::mt19937 rng(9);
  PageDesc page;
  page.width = 3000;
  std::vector<uint32_t> above(static_cast<size_t>(page.width) + 2);
  for (uint32_t& p : above) p = rng();
  for (int y = 0; y < 900; ++y) {
    std::vector<uint32_t> line(static_cast<size_t>(page.width));
    for (int x = 0; x < page.width;) {
      const uint32_t pick = rng();
      const int mode = static_cast<int>(pick % 6);
      if (mode >= 5 || x == 0) {
        line[static_cast<size_t>(x++)] = rng();
        continue;
      }
      const int offsets[5] = {0, 0, -1, 1, 2};
      line[static_cast<size_t>(x)] =
          mode == 0 ? line[static_cast<size_t>(x - 1)]
                    : above[static_cast<size_t>(std::clamp(x + offsets[mode], 0, page.width + 1))];
      ++x;
    }
    std::vector<uint8_t> px(static_cast<size_t>(page.width) * 4);
    std::memcpy(px.data(), line.data(), px.size());
    page.lines.push_back({Image(0, px, 4, 1)});
    std::copy(line.begin(), line.end(), above.begin());
  }
  const Coded fused = CodeWith(config, page, 0, true);
  ASSERT_GE(std::count(fused.order.begin(), fused.order.end(), 0), 2);
  ExpectEveryLoopAsOneByOne(config, page);
}

TEST(ALLA2FusedCoder, PairStepsOfLongLiteralStretchesFillingTheHeldDifferencesComeOutAsBefore) {
  // Lines of random pixels but for a copy of the left neighbour one time in
  // 32: steps of many literals and a run of one, so that the held
  // differences fill their buffer inside the steps of a block, many times
  // a page and at many columns of a block; the steps must find that room
  // where a block's last columns could reach past it.
  [[maybe_unused]] const HeapBlocks heapBlocks{};
  Config config;
  config.tagBits = 0;
  std::mt19937 rng(13);
  PageDesc page;
  page.width = 5001;
  for (int y = 0; y < 64; ++y) {
    std::vector<uint32_t> line(static_cast<size_t>(page.width));
    for (int x = 0; x < page.width; ++x) {
      const auto pick = static_cast<uint32_t>(rng());
      line[static_cast<size_t>(x)] =
          x > 0 && pick % 32 == 0 ? line[static_cast<size_t>(x - 1)] : pick;
    }
    std::vector<uint8_t> px(static_cast<size_t>(page.width) * 4);
    std::memcpy(px.data(), line.data(), px.size());
    page.lines.push_back({Image(0, px, 4, 1)});
  }
  ExpectEveryLoopAsOneByOne(config, page);
}

TEST(ALLA2FusedCoder, PairMatchesReachingBothSpanEndsAfterAShortRunComeOutAsBefore) {
  // Lines of two image spans each, cut at the same columns.  Every other
  // line is of random pixels, a short run of the left neighbour, a literal
  // or two or none and a copy of the line above to the span's end, which
  // ends the pair there (both spans end at once) with the run or the
  // literals before it, for the matcher to go on with the copy into the
  // next spans; its random pixels few or many, so that some line's balance
  // of runs against literals lies next to where it asks for the other
  // table, and a balance one off shows.  The lines between copy the line
  // above three columns straight up, three from up and left, in turn: a
  // run after a run, each balancing a literal, so that the next line
  // starts on the first table.
  Config config;
  config.tagBits = 0;
  std::mt19937 rng(11);
  constexpr int kSpan = 120;
  PageDesc page;
  page.width = 2 * kSpan;
  auto add = [&](const std::vector<uint32_t>& line) {
    std::vector<uint8_t> px(line.size() * 4);
    std::memcpy(px.data(), line.data(), px.size());
    const auto half = px.begin() + 4 * kSpan;
    page.lines.push_back({Image(0, std::vector<uint8_t>(px.begin(), half), 4, 1),
                          Image(kSpan, std::vector<uint8_t>(half, px.end()), 4, 1)});
  };
  std::vector<uint32_t> above(static_cast<size_t>(page.width));
  for (uint32_t& p : above) p = rng();
  add(above);
  for (int k = 0; k < 40; ++k) {
    std::vector<uint32_t> line(above.size());
    for (size_t x = 0; x < line.size(); ++x) line[x] = above[(x / 3) % 2 == 0 || x == 0 ? x : x - 1];
    add(line);
    above = line;
    const int run = 1 + k % 4, literals = (k / 4) % 3;
    for (int x0 = 0; x0 < page.width; x0 += kSpan) {
      const int copy = x0 + 4 + (k * 5) % 14;
      for (int x = x0; x < x0 + kSpan; ++x) {
        const auto at = static_cast<size_t>(x);
        if (x >= copy)
          line[at] = above[at];
        else if (x >= copy - literals - run && x < copy - literals)
          line[at] = line[at - 1];
        else
          line[at] = rng();
      }
    }
    add(line);
    above = line;
  }
  ExpectEveryLoopAsOneByOne(config, page);
}

TEST(ALLA2FusedCoder, SolidRunsOfEveryLengthClassComeOutAsBeforeAndReadBack) {
  // Each span's colour is new to its line and to the line above, so its
  // first column is a literal and the rest one run of the span's length
  // less one: the run lengths are each long class's first and last length
  // (the longest run, past which a run is cut into pieces), then short
  // runs and lengths inside a class, each of which the solid loop looks up
  // by its length alone up to the last class's base.
  const int runs[] = {26,  33,  34,    41, 42, 49, 50, 65, 66, 97,  98,  161,
                      162, 673, 674, 17057, 1,  2,  25, 27, 30, 101, 675, 5000};
  for (int bpp : {4, 1}) {
    SCOPED_TRACE(bpp);
    Config config;
    config.bpp = bpp;
    config.tagBits = 0;
    PageDesc page;
    for (int y = 0; y < 3; ++y) {
      std::vector<SpanDesc> line;
      int x = 0;
      uint32_t colour = 1 + static_cast<uint32_t>(y) * 64;
      for (int run : runs) {
        line.push_back(Solid(x, x + run, bpp == 4 ? colour * 0x01010101u : colour));
        x += run + 1;
        ++colour;
      }
      page.width = x;
      page.lines.push_back(line);
    }
    ExpectFusedAsOneByOne(config, page, 0);
    Harness h(config, page.width, page.height());
    ASSERT_EQ(h.Encode(page, 0), 0);
    ExpectSamePage(h, page, 0);
  }
}

// Pages of two lines 40 columns wide, the line above first, coded with no
// tags by the fused coder and by the one-by-one coder.
template <size_t N>
void ExpectLinePairsFusedAsOneByOne(const std::vector<SpanDesc> (&lines)[N][2]) {
  Config config;
  config.tagBits = 0;
  for (const auto& pair : lines) {
    PageDesc page;
    page.width = 40;
    page.lines = {pair[0], pair[1]};
    ExpectFusedAsOneByOne(config, page, 0);
  }
}

TEST(ALLA2FusedCoder, NarrowSolidSpansWhoseMatchAnotherModeOutrunsComeOutAsBefore) {
  // At column 10 the span above ends with the line's span and the match
  // above goes on past both, but from a span of one or two columns another
  // mode's match, whose spans above end together with the line's too, goes
  // further: the above-right-by-two mode from two columns, the above-left
  // and the above-right-by-two modes from one.  Last, the above-left match
  // goes on from the line's span's last column, and the above-right one,
  // from the short span above, further.  Above each, then the line.
  constexpr uint32_t b = 0x10203040u, w = kWhite;
  const std::vector<SpanDesc> lines[][2] = {
      {{Solid(0, 7, w), Solid(8, 11, b), Solid(12, 13, b), Solid(14, 14, b), Solid(15, 30, w),
        Solid(31, 39, b)},
       {Solid(0, 9, w), Solid(10, 11, b), Solid(12, 12, b), Solid(13, 20, w), Solid(21, 39, b)}},
      {{Solid(0, 5, w), Solid(6, 9, b), Solid(10, 10, b), Solid(11, 13, b), Solid(14, 39, w)},
       {Solid(0, 9, w), Solid(10, 10, b), Solid(11, 11, b), Solid(12, 12, b), Solid(13, 39, w)}},
      {{Solid(0, 7, w), Solid(8, 10, b), Solid(11, 12, b), Solid(13, 13, b), Solid(14, 39, w)},
       {Solid(0, 9, w), Solid(10, 10, b), Solid(11, 11, b), Solid(12, 20, w), Solid(21, 39, b)}},
      {{Solid(0, 4, w), Solid(5, 9, b), Solid(10, 11, b), Solid(12, 13, b), Solid(14, 30, w),
        Solid(31, 39, b)},
       {Solid(0, 9, w), Solid(10, 10, b), Solid(11, 12, b), Solid(13, 20, w), Solid(21, 39, b)}},
  };
  ExpectLinePairsFusedAsOneByOne(lines);
}

TEST(ALLA2FusedCoder, SolidSpansOfALiteralAndTheLeftRunComeOutAsBefore) {
  // Spans of a colour new to both lines, under a span above that holds
  // their first column's neighbours: a literal, then the left match of the
  // rest, which the solid coder answers before its loop's set-up.  After
  // such a span an image span ends the stretch, a solid span goes on with
  // it, or the line ends; a run waits before the first; the spans above
  // end three columns on (the span is so answered) or two (it is not), or
  // the span before is of the span's colour (a run, not a literal); in the
  // last line the image's match above leads the list into such a span,
  // whose left match then moves to the front.  Above each, then the
  // line.
  constexpr uint32_t b = 0x10203040u, g = 0x55667788u, r = 0x99AABBCCu, w = kWhite;
  const std::vector<uint8_t> px = {1, 2, 3, 4, 9, 8, 7, 6, 5, 5, 6, 6, 200, 100, 50, 25};
  const std::vector<SpanDesc> lines[][2] = {
      {{Solid(0, 39, w)},
       {Solid(0, 9, w), Solid(10, 13, b), Image(14, px, 4, 0), Solid(18, 19, g), Solid(20, 22, r),
        Solid(23, 36, w), Solid(37, 39, g)}},
      {{Solid(0, 12, w), Solid(13, 16, g), Solid(17, 19, w), Solid(20, 39, r)},
       {Solid(0, 9, w), Solid(10, 15, b), Solid(16, 16, w), Solid(17, 19, b), Image(20, px, 4, 0),
        Solid(24, 39, b)}},
      {{Solid(0, 9, w), Solid(10, 39, g)},
       {Solid(0, 4, w), Solid(5, 9, b), Solid(10, 12, b), Image(13, px, 4, 0), Solid(17, 18, r),
        Image(19, px, 4, 0), Solid(23, 39, w)}},
      {{Solid(0, 9, w), Image(10, {px.begin(), px.begin() + 12}, 4, 0), Solid(13, 39, w)},
       {Solid(0, 9, w), Image(10, px, 4, 0), Solid(14, 17, b), Solid(18, 39, w)}},
  };
  ExpectLinePairsFusedAsOneByOne(lines);
}

TEST(ALLA2FusedCoder, MatchesOutrunningOneEndingNearTheLinesSpanComeOutAsBefore) {
  // At column 12 the span above holding it ends a column before the line's
  // span, three columns long, so the above-left match takes it whole and
  // goes on, but the above-right-by-two one, from the next span above,
  // goes further (a shortcut for three columns left took the above-left
  // one).  Then a one-column span under a span above that starts with it
  // and ends two columns on, the span before of its colour: the
  // above-right-by-two match goes on past it, the above-left one further.
  // Last, a two-column span under one above ending a column short, the one
  // after that one column of another colour: the above-left match goes on
  // a column, the above-right-by-two one, from the span after, further.
  // Above each, then the line.
  constexpr uint32_t b = 0x10203040u, g = 0x55667788u, r = 0x99AABBCCu, w = kWhite;
  const std::vector<SpanDesc> lines[][2] = {
      {{Solid(0, 9, w), Solid(10, 10, g), Solid(11, 13, b), Solid(14, 16, b), Solid(17, 18, b),
        Solid(19, 39, w)},
       {Solid(0, 11, w), Solid(12, 14, b), Solid(15, 16, b), Solid(17, 39, w)}},
      {{Solid(0, 5, w), Solid(6, 11, b), Solid(12, 14, b), Solid(15, 17, b), Solid(18, 39, w)},
       {Solid(0, 11, w), Solid(12, 12, b), Solid(13, 15, b), Solid(16, 18, b), Solid(19, 39, w)}},
      {{Solid(0, 9, w), Solid(10, 10, r), Solid(11, 12, b), Solid(13, 13, g), Solid(14, 15, b),
        Solid(16, 19, g), Solid(20, 39, w)},
       {Solid(0, 11, w), Solid(12, 13, b), Solid(14, 17, g), Solid(18, 39, w)}},
  };
  ExpectLinePairsFusedAsOneByOne(lines);
}

TEST(ALLA2FusedCoder, LeftAndAboveRightByTwoMatchesBesideAnotherColourAboveComeOutAsBefore) {
  // At column 15 the span above holding it is of another colour and ends a
  // column on, the span after it of the line's colour, shorter than the
  // line's span: the left match takes the span where the span before it is
  // of its colour (its first column too), the above-right-by-two match its
  // one column where not; the span above holding the next column is then
  // the one before that match's, whose colour the match above would follow
  // to the line's end.  Above each, then the line.
  constexpr uint32_t b = 0x10203040u, g = 0x55667788u, w = kWhite;
  const std::vector<SpanDesc> lines[][2] = {
      {{Solid(0, 13, w), Solid(14, 16, g), Solid(17, 19, b), Solid(20, 39, w)},
       {Solid(0, 9, w), Solid(10, 14, b), Solid(15, 24, b), Solid(25, 39, w)}},
      {{Solid(0, 13, w), Solid(14, 16, g), Solid(17, 17, b), Solid(18, 39, w)},
       {Solid(0, 14, w), Solid(15, 17, b), Solid(18, 39, w)}},
  };
  ExpectLinePairsFusedAsOneByOne(lines);
}

TEST(ALLA2FusedCoder, SpansStartingWhereTheSpanAboveEndsComeOutAsBefore) {
  // At column 15 a span starts where the span above ends, and the span
  // after that one is of its colour: the above-right match is the longest
  // where it ends inside the line's span or with it, going on past it, but
  // not where the span before is of the same colour (the left match runs
  // to the span's end).  Above each, then the line.
  constexpr uint32_t b = 0x10203040u, g = 0x55667788u, w = kWhite;
  const std::vector<SpanDesc> lines[][2] = {
      {{Solid(0, 9, w), Solid(10, 15, w), Solid(16, 20, b), Solid(21, 39, w)},
       {Solid(0, 9, w), Solid(10, 14, b), Solid(15, 29, b), Solid(30, 39, w)}},
      {{Solid(0, 15, w), Solid(16, 25, b), Solid(26, 39, w)},
       {Solid(0, 13, w), Solid(14, 14, g), Solid(15, 30, b), Solid(31, 39, w)}},
      {{Solid(0, 15, w), Solid(16, 20, b), Solid(21, 39, w)},
       {Solid(0, 13, w), Solid(14, 14, g), Solid(15, 19, b), Solid(20, 39, w)}},
  };
  ExpectLinePairsFusedAsOneByOne(lines);
}

TEST(ALLA2FusedCoder, AnAboveRightMatchStoppingBeforeTheSpanAboveComesOutAsBefore) {
  // From column 10 the above-right match takes the line's span whole and
  // stops at once past it, where the span above after its own starts a
  // column after the line's next span (at 16): the span above holding 15
  // is the one before, whose colour the match above from 15 then follows
  // into the spans after (six columns, against the left match's one).
  // Above, then the line.
  constexpr uint32_t b = 0x10203040u, g = 0x55667788u, w = kWhite;
  const std::vector<SpanDesc> lines[][2] = {
      {{Solid(0, 10, w), Solid(11, 15, b), Solid(16, 20, g), Solid(21, 39, w)},
       {Solid(0, 9, w), Solid(10, 14, b), Solid(15, 15, b), Solid(16, 22, g), Solid(23, 39, w)}},
  };
  ExpectLinePairsFusedAsOneByOne(lines);
}

TEST(ALLA2FusedCoder, AnAboveLeftMatchOutrunFromTwoColumnsOnComesOutAsBefore) {
  // At column 12 a one-column span starts where the span above does, the
  // span before that one of its colour: the above-left match goes on past
  // it (four columns), but the span above ends two columns on, so the
  // above-right-by-two match ends with the line's span too and goes on
  // further (26 columns).  Above, then the line.
  constexpr uint32_t b = 0x10203040u, w = kWhite;
  const std::vector<SpanDesc> lines[][2] = {
      {{Solid(0, 5, w), Solid(6, 11, b), Solid(12, 14, b), Solid(15, 22, b), Solid(23, 39, w)},
       {Solid(0, 11, w), Solid(12, 12, b), Solid(13, 20, b), Solid(21, 39, w)}},
  };
  ExpectLinePairsFusedAsOneByOne(lines);
}

TEST(ALLA2FusedCoder, ALeftMatchTiedUnderAWiderSpanAboveComesOutAsBefore) {
  // Column 10 is a literal and the left match takes 11 to 15, which moves
  // it to the list's front; at 16 a span of the same colour starts under a
  // span above of that colour going on past it, so every mode's match is
  // that span, and the tie goes to the left match at the front.  Above,
  // then the line.
  constexpr uint32_t b = 0x10203040u, w = kWhite;
  const std::vector<SpanDesc> lines[][2] = {
      {{Solid(0, 13, w), Solid(14, 39, b)},
       {Solid(0, 9, w), Solid(10, 15, b), Solid(16, 21, b), Solid(22, 39, w)}},
  };
  ExpectLinePairsFusedAsOneByOne(lines);
}

TEST(ALLA2FusedCoder, LeftMatchesInsideASpanUnderAnotherColourComeOutAsBefore) {
  // Column 10 is a literal; from 11 on the left match takes the rest of the
  // line's span, where the span above holding 11 is of another colour and
  // holds 10 to 13.  Where it ends at 12 instead, the above-right-by-two
  // match from 13 is of the line's colour and, its span ending two columns
  // past the line's, goes on past it, further than the left one.  Where the
  // span above from 11 on is of the line's colour, the above modes start
  // too.  Above each, then the line.
  constexpr uint32_t b = 0x10203040u, g = 0x55667788u, w = kWhite;
  const std::vector<SpanDesc> lines[][2] = {
      {{Solid(0, 9, w), Solid(10, 13, g), Solid(14, 21, b), Solid(22, 39, g)},
       {Solid(0, 9, w), Solid(10, 19, b), Solid(20, 39, g)}},
      {{Solid(0, 9, w), Solid(10, 12, g), Solid(13, 21, b), Solid(22, 39, g)},
       {Solid(0, 9, w), Solid(10, 19, b), Solid(20, 39, g)}},
      {{Solid(0, 9, w), Solid(10, 10, g), Solid(11, 19, b), Solid(20, 39, g)},
       {Solid(0, 9, w), Solid(10, 19, b), Solid(20, 39, g)}},
  };
  ExpectLinePairsFusedAsOneByOne(lines);
}

TEST(ALLA2FusedCoder, LeftMatchesBesideSpansAboveEndingJustInsideComeOutAsBefore) {
  // Inside the line's span, from where an above-left or above-right-by-two
  // match ended, the left match takes its rest, longer than any match from
  // the spans above, unless one of them reaches its end too and goes on:
  // at column 15 the span above holding 14 and 15 ends a column before the
  // line's span, so the above-left match takes its three columns and goes
  // on into the next span, of the same colour on both lines; at 14 the
  // span above ends there and the one after, of the line's colour, ends a
  // column past the line's span, so the above-right match from 15 takes
  // the rest and goes on in the background.  Last, at the first column of
  // a span the one before is not of the colour of, the match above takes
  // the span above, two columns, but the above-right-by-two match from
  // the one after it, of the line's colour too, is longer.  Above each,
  // then the line.
  constexpr uint32_t b = 0x10203040u, g = 0x55667788u, w = kWhite;
  const std::vector<SpanDesc> lines[][2] = {
      {{Solid(0, 7, w), Solid(8, 11, g), Solid(12, 16, b), Solid(17, 18, b), Solid(19, 39, g)},
       {Solid(0, 9, w), Solid(10, 17, b), Solid(18, 39, b)}},
      {{Solid(0, 7, w), Solid(8, 12, b), Solid(13, 14, g), Solid(15, 30, b), Solid(31, 39, w)},
       {Solid(0, 9, w), Solid(10, 29, b), Solid(30, 39, w)}},
      {{Solid(0, 9, g), Solid(10, 11, b), Solid(12, 20, b), Solid(21, 39, w)},
       {Solid(0, 9, w), Solid(10, 30, b), Solid(31, 39, w)}},
  };
  ExpectLinePairsFusedAsOneByOne(lines);
}

TEST(ALLA2FusedCoder, MatchesGoingOnAboveStopAtAColourDifferingInOneByte) {
  // The line repeats the one above span for span, up to a span whose colour
  // differs from the one above it in one byte only: the match above that
  // goes on from the first span must stop there.
  Config config;
  config.tagBits = 0;
  constexpr uint32_t b = 0x10203040u, w = kWhite, c = 0x55667788u;
  for (int byte = 0; byte < 4; ++byte) {
    SCOPED_TRACE(byte);
    PageDesc page;
    page.width = 40;
    page.lines = {{Solid(0, 9, b), Solid(10, 19, w), Solid(20, 29, c), Solid(30, 39, w)},
                  {Solid(0, 9, b), Solid(10, 19, w), Solid(20, 29, c ^ (0x80u << (8 * byte))),
                   Solid(30, 39, w)}};
    ExpectFusedAsOneByOne(config, page, 0);
  }
}

TEST(ALLA2FusedCoder, SolidLiteralsFillingEveryBufferComeOutAsBefore) {
  // Spans of one column whose colours no neighbour has (odd columns half a
  // byte range from even ones, each line three steps from the one above):
  // each is a literal of the solid path, whose differences fill every
  // stream's buffer, so that the writers hand a buffer over between runs.
  Config config;
  config.tagBits = 0;
  PageDesc page;
  page.width = 1500;
  for (int y = 0; y < 640; ++y) {
    std::vector<SpanDesc> line;
    for (int x = 0; x < page.width; ++x)
      line.push_back(Solid(x, x, ((0x80u * (x & 1) + 3u * y) & 0xFFu) * 0x01010101u));
    page.lines.push_back(std::move(line));
  }
  const Coded c = CodeWith(config, page, 0, true);
  for (int32_t stream = 1; stream <= 4; ++stream)
    ASSERT_GE(std::count(c.order.begin(), c.order.end(), stream), 2) << "stream " << stream;
  ExpectFusedAsOneByOne(config, page, 0);
}

TEST(ALLA2FusedCoder, SolidRunsFillingTheSymbolBufferComeOutAsBefore) {
  // Wide lines of spans whose colours neither neighbour nor the line above
  // has: each span is a literal and one long run, whose class code is long,
  // so that the symbol stream fills its buffer inside the solid loop and
  // its writer hands a buffer over between runs.
  Config config;
  config.tagBits = 0;
  PageDesc page;
  page.width = 32000;
  constexpr int kSpan = 250;
  for (int y = 0; y < 4000; ++y) {
    std::vector<SpanDesc> line;
    for (int k = 0; k < page.width / kSpan; ++k)
      line.push_back(Solid(k * kSpan, k * kSpan + kSpan - 1,
                           ((static_cast<uint32_t>(k) + 2u * static_cast<uint32_t>(y)) & 0xFFu) *
                               0x01010101u));
    page.lines.push_back(std::move(line));
  }
  const Coded c = CodeWith(config, page, 0, true);
  ASSERT_GE(std::count(c.order.begin(), c.order.end(), 0), 2);
  ExpectFusedAsOneByOne(config, page, 0);
}

// A margin's background span of n columns from column x0; the right one's
// colour starts with the sentinel byte no pixel at the line's end equals.
ES_Span MarginSpan(int x0, int n) {
  ES_Span s{};
  s.x0 = static_cast<int16_t>(x0);
  s.x1 = static_cast<int16_t>(x0 + n - 1);
  if (x0 > 0) s.color[0] = 0x80;
  return s;
}

// The span match's rule a column at a time: the columns from xc on (span c
// of cs) equal those from xr on (span r of rs) while the spans holding them
// have one kind and tag and equal values, the two spans ending together
// wherever one ends, up to the line's width.  c and r are left at the spans
// holding the first column that fails (or the last one counted, where the
// spans do not end together or the line ends).
template <int Bpp>
int SpanMatchByItsRule(const ES_Span* cs, int& c, int xc, const ES_Span* rs, int& r, int xr,
                       int width) {
  auto value = [](const ES_Span& s, int x) {
    return (s.flags & ES_SPAN_IMAGE) != 0 ? s.pixels + static_cast<ptrdiff_t>(x - s.x0) * Bpp
                                          : s.color;
  };
  int n = 0;
  for (;;) {
    const ES_Span& a = cs[c];
    const ES_Span& b = rs[r];
    if (((a.flags ^ b.flags) & (ES_SPAN_IMAGE | ES_SPAN_TAG_MASK)) != 0) break;
    if (std::memcmp(value(a, xc + n), value(b, xr + n), Bpp) != 0) break;
    ++n;
    const bool endA = xc + n > a.x1, endB = xr + n > b.x1;
    if (endA != endB || xc + n >= width) break;
    if (endA) {
      ++c;
      ++r;
    }
  }
  return n;
}

// Both span matches, the matcher's and the solid coder's walk (which
// passes pairs ending together a compare each), against their rule.
template <int Bpp>
void ExpectSpanMatchAsItsRule(const ES_Span* cs, int c0, int xc, const ES_Span* rs, int r0,
                              int xr, int width, uint32_t seed, int iter) {
  int wantC = c0, wantR = r0;
  const int want = SpanMatchByItsRule<Bpp>(cs, wantC, xc, rs, wantR, xr, width);
  int c = c0, r = r0;
  const int32_t got = ES_ALLA2CountSpanMatch<Bpp>(cs, c, xc, rs, r, xr, width);
  ASSERT_EQ(want, got) << "seed " << seed << " case " << iter;
  ASSERT_EQ(wantC, c) << "seed " << seed << " case " << iter;
  ASSERT_EQ(wantR, r) << "seed " << seed << " case " << iter;
  c = c0;
  r = r0;
  ASSERT_EQ(want, (ES_ALLA2CountSpanMatch<Bpp, true>(cs, c, xc, rs, r, xr, width)))
      << "seed " << seed << " case " << iter;
  ASSERT_EQ(wantC, c) << "seed " << seed << " case " << iter;
  ASSERT_EQ(wantR, r) << "seed " << seed << " case " << iter;
  const ES_Span* pc = cs + c0;
  const ES_Span* pr = rs + r0;
  ASSERT_EQ(want, ES_ALLA2CountSolidSpanMatch<Bpp>(pc, xc, pr, xr, width))
      << "seed " << seed << " case " << iter;
  ASSERT_EQ(wantC, pc - cs) << "seed " << seed << " case " << iter;
  ASSERT_EQ(wantR, pr - rs) << "seed " << seed << " case " << iter;
}

// ExpectSpanMatchAsItsRule from column xc of span c of cs against column xr
// of rs (from the span holding it); the rule's count, c left where the
// rule leaves it.
template <int Bpp>
int WalkAsItsRule(const ES_Span* cs, int& c, int xc, const ES_Span* rs, int xr, int width,
                  uint32_t seed, int iter) {
  int r = 0;
  while (rs[r].x1 < xr) ++r;
  ExpectSpanMatchAsItsRule<Bpp>(cs, c, xc, rs, r, xr, width, seed, iter);
  return SpanMatchByItsRule<Bpp>(cs, c, xc, rs, r, xr, width);
}

// The span match, against a reading of its rule a column at a time: the
// columns from xc on equal those from xr on the reference line while the
// spans holding them have one kind and tag and equal values, the two
// spans ending together wherever one ends, up to the line's width; it
// stops in the spans holding the first column that fails (or the last one
// counted, where the spans do not end together or the line ends); the
// solid coder's walk as well.  Random lines of few values, so that long
// matches across many span ends happen.
template <int Bpp>
void ExpectSpanMatchAsColumnByColumn(uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  constexpr int kMargin = 4;
  int across = 0;
  for (int iter = 0; iter < 3000; ++iter) {
    const int width = 1 + pick(48);
    std::vector<uint8_t> pixels[2];
    std::vector<ES_Span> spans[2];
    for (int l = 0; l < 2; ++l) {
      pixels[l].resize(static_cast<size_t>(width + 2 * kMargin) * Bpp);
      for (uint8_t& b : pixels[l]) b = static_cast<uint8_t>(pick(2));
      spans[l].push_back(MarginSpan(-kMargin, kMargin));
      for (int x = 0; x < width;) {
        ES_Span s{};
        s.x0 = static_cast<int16_t>(x);
        s.x1 = static_cast<int16_t>(std::min(width - 1, x + pick(5)));
        s.flags = static_cast<uint8_t>((pick(3) == 0 ? ES_SPAN_IMAGE : 0) | (pick(6) == 0 ? 1 : 0) |
                                       (pick(5) == 0 ? ES_SPAN_MARK : 0));
        if ((s.flags & ES_SPAN_IMAGE) != 0)
          s.pixels = pixels[l].data() + static_cast<ptrdiff_t>(x + kMargin) * Bpp;
        else
          for (uint8_t& b : s.color) b = static_cast<uint8_t>(pick(2));
        spans[l].push_back(s);
        x = s.x1 + 1;
      }
      spans[l].push_back(MarginSpan(width, kMargin));
    }
    if (pick(2) == 0) {
      // The reference a copy of the line, now and then with one value changed.
      spans[1] = spans[0];
      pixels[1] = pixels[0];
      for (ES_Span& s : spans[1])
        if ((s.flags & ES_SPAN_IMAGE) != 0)
          s.pixels = pixels[1].data() + static_cast<ptrdiff_t>(s.x0 + kMargin) * Bpp;
      const int changed = pick(static_cast<int>(pixels[1].size()));
      if (pick(2) == 0) pixels[1][static_cast<size_t>(changed)] ^= 1;
    }
    const ES_Span* cs = spans[0].data() + 1;
    const int c0 = pick(static_cast<int>(spans[0].size()) - 2);
    const int xc = cs[c0].x0 + pick(cs[c0].x1 - cs[c0].x0 + 1);
    const int xr = xc + pick(5) - 2;
    if (xr < 0 || xr >= width) continue;
    int wantC = c0;
    WalkAsItsRule<Bpp>(cs, wantC, xc, spans[1].data() + 1, xr, width, seed, iter);
    if (::testing::Test::HasFailure()) return;
    if (wantC > c0 + 1) ++across;
  }
  EXPECT_GT(across, 50);  // matches through more than one span end were among them
}

// Lines of image spans alone, as a filter hands them over, a few hundred
// columns wide, against a copy of themselves (or the copy moved a column
// along): the walk passes many pairs of spans whose pixels go on in memory
// and compares them in batches of growing length.  The copy differs in one
// pixel byte anywhere (or nowhere), in one span's tag, or in one span
// whose pixels lie elsewhere in memory (equal or not); the walk must stop
// where its rule says, in the spans holding that column.
template <int Bpp>
void ExpectImageLineMatchAsColumnByColumn(uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  constexpr int kMargin = 4;
  int long_ = 0;
  for (int iter = 0; iter < 400; ++iter) {
    const int width = 1 + pick(700);
    const int shift = pick(3) - 1;
    std::vector<uint8_t> pixels[2], moved;
    std::vector<ES_Span> spans[2];
    for (int l = 0; l < 2; ++l)
      pixels[l].assign(static_cast<size_t>(width + 2 * kMargin + 2) * Bpp, 0);
    // The line: spans of 1 to 12 columns, each of one value or of a few.
    spans[0].push_back(MarginSpan(-kMargin, kMargin));
    for (int x = 0; x < width;) {
      ES_Span s{};
      s.x0 = static_cast<int16_t>(x);
      s.x1 = static_cast<int16_t>(std::min(width - 1, x + pick(12)));
      s.flags = static_cast<uint8_t>(ES_SPAN_IMAGE | (pick(8) == 0 ? 1 : 0));
      s.pixels = pixels[0].data() + static_cast<ptrdiff_t>(x + kMargin) * Bpp;
      const bool flat = pick(4) != 0;
      const auto value = static_cast<uint8_t>(pick(3));
      for (int k = 0; k < (s.x1 - x + 1) * Bpp; ++k)
        s.pixels[k] = flat ? value : static_cast<uint8_t>(pick(3));
      spans[0].push_back(s);
      x = s.x1 + 1;
    }
    spans[0].push_back(MarginSpan(width, kMargin));
    // The reference: the same spans and pixels, shift columns on.
    spans[1] = spans[0];
    for (size_t i = 1; i + 1 < spans[1].size(); ++i) {
      ES_Span& s = spans[1][i];
      if (i > 1) s.x0 = static_cast<int16_t>(s.x0 + shift);
      if (i + 2 < spans[1].size()) s.x1 = static_cast<int16_t>(s.x1 + shift);
      s.pixels = pixels[1].data() + static_cast<ptrdiff_t>(s.x0 + kMargin) * Bpp;
      const ES_Span& t = spans[0][i];
      for (int x = s.x0; x <= s.x1; ++x) {
        const int from = std::min(std::max(x - shift, static_cast<int>(t.x0)), static_cast<int>(t.x1));
        std::memcpy(s.pixels + static_cast<ptrdiff_t>(x - s.x0) * Bpp,
                    t.pixels + static_cast<ptrdiff_t>(from - t.x0) * Bpp, Bpp);
      }
    }
    if (std::any_of(spans[1].begin(), spans[1].end(), [](const ES_Span& s) { return s.x1 < s.x0; }))
      continue;
    const int n = static_cast<int>(spans[1].size()) - 2;
    ES_Span& changed = spans[1][static_cast<size_t>(1 + pick(n))];
    switch (pick(4)) {
      case 0:
        pixels[1][static_cast<size_t>(pick(static_cast<int>(pixels[1].size())))] ^= 1;
        break;
      case 1:
        changed.flags ^= 2;
        break;
      case 2: {
        // The span's pixels elsewhere, now and then with one byte changed.
        const size_t bytes = static_cast<size_t>(changed.x1 - changed.x0 + 1) * Bpp;
        moved.assign(changed.pixels, changed.pixels + bytes);
        if (pick(2) == 0) moved[static_cast<size_t>(pick(static_cast<int>(bytes)))] ^= 1;
        changed.pixels = moved.data();
        break;
      }
      default:
        break;
    }
    const ES_Span* cs = spans[0].data() + 1;
    int c = pick(std::min(n, 4));
    const int xc = cs[c].x0, xr = xc + shift;
    if (xr < 0 || xr >= width) continue;
    const int k = WalkAsItsRule<Bpp>(cs, c, xc, spans[1].data() + 1, xr, width, seed, iter);
    if (::testing::Test::HasFailure()) return;
    if (k * Bpp > 256) ++long_;
  }
  EXPECT_GT(long_, 50);  // matches over several batches were among them
}

// Lined-up walks, as a text line's against the line above mostly are, and
// walks whose reference is a column to the left or right: runs of 0 to 7
// pairs that end together, even and odd (the walk may take pairs two at a
// time), then a pair that stops the walk by each field of a span that
// matters, one byte of a pixel at a time, or an image pair the walk goes
// into, or no stop before the line's end.  The bytes a span's match does
// not read (its spare bytes and mark, a one-byte pixel's other colour
// bytes) differ between the lines throughout.
template <int Bpp>
void ExpectLinedUpSpanRunsAsItsRule() {
  constexpr int kWidth = 40;
  constexpr int kMargin = 4;
  enum Stop { kColour, kTag, kImageRef, kImageBoth, kEndLater, kEndSooner, kNone, kStops };
  std::mt19937 rng(7);
  int iter = 0;
  for (int shift = -1; shift <= 1; ++shift)
    for (int run = 0; run <= 7; ++run)
      for (int stop = 0; stop < kStops; ++stop)
        for (int byte = 0; byte < (stop == kColour ? Bpp : 1); ++byte, ++iter) {
          // Both lines' pixels in one buffer, 512 pixels apart, so that
          // image spans of one column on both lines have pointers alike in
          // their low bytes, the bytes a solid span's colour takes.
          std::vector<uint8_t> store(2 * 512 * Bpp, 0x33);
          uint8_t* const pixels[2] = {store.data(), store.data() + 512 * Bpp};
          std::vector<ES_Span> spans[2];
          for (int l = 0; l < 2; ++l) {
            const int at = l == 0 ? 0 : shift;
            spans[l].push_back(MarginSpan(-kMargin, kMargin));
            // Spans of 2 or 3 columns, each of its own colour.
            for (int i = 0, x = 0; x < kWidth; ++i) {
              ES_Span s{};
              s.x0 = static_cast<int16_t>(x);
              s.x1 = static_cast<int16_t>(std::min(kWidth - 1, std::max(x, i * 2 + i / 3 + 1 + at)));
              s.flags = static_cast<uint8_t>((i % 3 == 0 ? 1 : 0) | (rng() % 2 != 0 ? ES_SPAN_MARK : 0));
              for (uint8_t& b : s.spare) b = static_cast<uint8_t>(rng());
              for (uint8_t& b : s.color) b = static_cast<uint8_t>(rng());
              for (int k = 0; k < Bpp; ++k) s.color[k] = static_cast<uint8_t>(i * 8 + k);
              spans[l].push_back(s);
              x = s.x1 + 1;
            }
            spans[l].push_back(MarginSpan(kWidth, kMargin));
          }
          const ES_Span* cs = spans[0].data() + 1;
          const ES_Span* rs = spans[1].data() + 1;
          // The walk from the third span's first column, against the
          // reference's span that starts a shift away.
          const int c0 = 2;
          const int xc = cs[c0].x0, xr = xc + shift;
          int r0 = 0;
          while (rs[r0].x1 < xr) ++r0;
          ES_Span& a = spans[0][static_cast<size_t>(1 + c0 + run)];
          ES_Span& b = spans[1][static_cast<size_t>(1 + r0 + run)];
          ES_Span& bNext = (&b)[1];
          auto image = [&](ES_Span& s, int l) {
            s.flags |= ES_SPAN_IMAGE;
            s.pixels = pixels[l] + static_cast<ptrdiff_t>(s.x0 + kMargin) * Bpp;
          };
          switch (stop) {
            case kColour: b.color[byte] ^= 1; break;
            case kTag: b.flags ^= 2; break;
            case kImageRef: image(b, 1); break;
            case kImageBoth:
              image(a, 0);
              image(b, 1);
              pixels[1][static_cast<ptrdiff_t>(b.x0 + kMargin + 1) * Bpp] ^= 1;
              break;
            case kEndLater:
            case kEndSooner:
              if (b.x1 >= kWidth - 1 || bNext.x0 >= bNext.x1) continue;
              if (stop == kEndSooner && b.x0 == b.x1) continue;
              b.x1 = static_cast<int16_t>(b.x1 + (stop == kEndLater ? 1 : -1));
              bNext.x0 = static_cast<int16_t>(b.x1 + 1);
              break;
            default: break;
          }
          ExpectSpanMatchAsItsRule<Bpp>(cs, c0, xc, rs, r0, xr, kWidth, 0, iter);
          if (::testing::Test::HasFailure()) return;
        }
}

// Both counts of equal pixels against a pixel by pixel count: every length
// up to past the widest step, the first difference at every pixel and byte
// of a pixel or nowhere, and the stretches at every alignment.
template <int Bpp>
void ExpectEqualCountsAsPixelByPixel() {
  constexpr int kMost = 300 / Bpp;
  std::vector<uint8_t> a(static_cast<size_t>(kMost + 8) * Bpp, 0x5A);
  std::vector<uint8_t> b = a;
  for (int n = 0; n <= kMost; ++n)
    for (int at = 0; at <= n; ++at) {
      const int byte = at * Bpp + (at + n) % Bpp;
      const int shift = (at + 3 * n) % 8;
      if (at < n) b[static_cast<size_t>(shift + byte)] ^= 0x10;
      const uint8_t* pa = a.data() + shift;
      const uint8_t* pb = b.data() + shift;
      ASSERT_EQ(at, ES_ALLA2CountEqual<Bpp>(pa, pb, n)) << "n " << n << " at " << at;
      ASSERT_EQ(at, ES_ALLA2CountEqualLong<Bpp>(pa, pb, n)) << "n " << n << " at " << at;
      if (at < n) b[static_cast<size_t>(shift + byte)] ^= 0x10;
    }
}

// The long count over stretches of several of its chunks: the first
// difference around each chunk's ends, in the middle and nowhere.
template <int Bpp>
void ExpectLongEqualCountsAsPixelByPixel() {
  constexpr int kChunk = 4096 / Bpp;
  std::vector<uint8_t> a(static_cast<size_t>(3 * kChunk + 80) * Bpp);
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> b = a;
  for (const int n : {256 / Bpp - 1, 256 / Bpp, kChunk - 1, kChunk, kChunk + 1, 2 * kChunk + 64 / Bpp,
                      3 * kChunk + 77})
    for (const int at : {0, 1, 255 / Bpp, kChunk / 2, kChunk - 1, kChunk, kChunk + 1, 2 * kChunk - 1,
                         2 * kChunk, 2 * kChunk + 3, 3 * kChunk + 76, n - 1, n}) {
      if (at > n || at < 0) continue;
      const size_t byte = static_cast<size_t>(at) * Bpp + static_cast<size_t>(n % Bpp);
      if (at < n) b[byte + 1] ^= 0x40;
      ASSERT_EQ(at, ES_ALLA2CountEqualLong<Bpp>(a.data() + 1, b.data() + 1, n)) << "n " << n << " at " << at;
      if (at < n) b[byte + 1] ^= 0x40;
    }
}

TEST(ALLA2Matcher, EqualPixelsAreCountedAsPixelByPixel) {
  ExpectEqualCountsAsPixelByPixel<4>();
  ExpectEqualCountsAsPixelByPixel<1>();
  ExpectLongEqualCountsAsPixelByPixel<4>();
  ExpectLongEqualCountsAsPixelByPixel<1>();
}

// The matcher's symbols along random lines against its rule read a column
// at a time: the left mode repeats the pixel on the left, of the span's
// kind and tag, to the span's end; each mode above (reading the line above
// at x, x - 1, x + 1 and x + 2) is the span match from its column; the
// longest match wins, ties to the lower list position, and a column that
// no mode matches is a literal coded against its left neighbour, which
// MoreLiterals follows with the literals after it in its image span up to
// a match or the start of an image segment.  Lines of
// image and solid spans of two tags and few values, image spans side by
// side and under spans that start and end around their columns, so that
// each way the matcher takes to a symbol (a run's plain compares, an image
// span's first column under an image span, a span above ending or
// starting near the column, a solid span above) comes up many times; the
// list moves as the encoder moves it.
template <int Bpp>
void ExpectSymbolsAsTheRule(uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  constexpr int kLeft = 4, kRight = 3;
  alla2_test::Pool pool(1u << 20);
  ES_ALLA2ModeList list;
  ES_ALLA2ModeListReset(&list);
  const int32_t format[4] = {Bpp == 4 ? ES_COLOR_KCMY : ES_COLOR_GRAY, 0, 0, 0};
  const ES_MatchParams match{{0, 1, 31, 31, 31, 31, 0}};
  const ES_BufferNeeds needs{1, 0, 2, 0, kLeft, kRight, 1, 1};
  ES_StrictMatch* m =
      ES_ALLA2StrictMatchCreate(&list, format, format, &match, &match, &needs, nullptr, pool.sys());
  ASSERT_NE(m, nullptr);
  int firstColumns = 0, moreAsked = 0;
  for (int iter = 0; iter < 400; ++iter) {
    const int width = 8 + pick(56);
    ASSERT_EQ(m->ops.StartPage(m, width, 2, 1, 0, 0), 0);
    std::vector<ES_Span> spanMemory[2];
    std::vector<uint8_t> pixelMemory[2];
    ES_SpanLine lines[2]{};
    for (int l = 0; l < 2; ++l) {
      pixelMemory[l].assign(static_cast<size_t>(kLeft + width + kRight) * Bpp, 0);
      uint8_t* const pixels = pixelMemory[l].data() + kLeft * Bpp;
      for (int i = 0; i < width * Bpp; ++i) pixels[i] = static_cast<uint8_t>(pick(3));
      spanMemory[l].assign(1, ES_Span{});
      bool image = false;
      for (int x = 0; x < width;) {
        ES_Span s{};
        s.x0 = static_cast<int16_t>(x);
        s.x1 = static_cast<int16_t>(std::min(width - 1, x + (pick(3) == 0 ? pick(12) : pick(3))));
        s.flags = static_cast<uint8_t>((pick(3) != 0 ? ES_SPAN_IMAGE : 0) | (pick(5) == 0 ? 1 : 0));
        if ((s.flags & ES_SPAN_IMAGE) != 0) {
          s.pixels = pixels + static_cast<ptrdiff_t>(x) * Bpp;
          image = true;
        } else {
          for (int b = 0; b < Bpp; ++b) s.color[b] = static_cast<uint8_t>(pick(3));
        }
        spanMemory[l].push_back(s);
        x = s.x1 + 1;
      }
      spanMemory[l].push_back(ES_Span{});
      ES_SpanLine& line = lines[l];
      line.spanMemory = spanMemory[l].data();
      line.spans = line.spanMemory + 1;
      line.pixelMemory = pixelMemory[l].data();
      line.pixels = pixels;
      line.spanCount = static_cast<int32_t>(spanMemory[l].size()) - 2;
      line.imageKind = !image ? ES_LINE_SOLID : line.spanCount == 1 ? ES_LINE_IMAGE : ES_LINE_MIXED;
    }
    // The line above had its margins written as the matcher's line.
    ES_SpanLine& cur = lines[1];
    ES_SpanLine& above = lines[0];
    ASSERT_EQ(m->ops.StartLine(m, &above, &above, 0), 0);
    m->ops.EndLine(m, 0);
    ASSERT_EQ(m->ops.StartLine(m, &cur, &above, 0), 0);
    const ES_Span* cs = cur.spans;
    const ES_Span* as = above.spans;
    auto find = [](const ES_Span* spans, int x) {
      int i = -1;
      while (spans[i].x1 < x) ++i;
      return i;
    };
    auto value = [](const ES_Span& s, int x) {
      return (s.flags & ES_SPAN_IMAGE) != 0 ? s.pixels + static_cast<ptrdiff_t>(x - s.x0) * Bpp
                                            : s.color;
    };
    constexpr uint8_t kKind = ES_SPAN_IMAGE | ES_SPAN_TAG_MASK;
    // The longest match at x and its mode (-1: none, a literal).
    auto rule = [&](int x, int* wantMode) {
      const int c = find(cs, x), l = find(cs, x - 1);
      int want = 0;
      *wantMode = -1;
      if (((cs[c].flags ^ cs[l].flags) & kKind) == 0 &&
          std::memcmp(value(cs[c], x), value(cs[l], x - 1), Bpp) == 0) {
        want = 1;
        while (x + want <= cs[c].x1 && std::memcmp(value(cs[c], x + want), value(cs[c], x), Bpp) == 0)
          ++want;
        *wantMode = 0;
      }
      for (int mode = 1; mode < ES_ALLA2_MODES; ++mode) {
        const int xr = x + ES_ALLA2_ABOVE_OFFSET[mode];
        int cc = c, r = find(as, xr);
        const int k = SpanMatchByItsRule<Bpp>(cs, cc, x, as, r, xr, width);
        if (k > want || (k == want && k > 0 && list.position[mode] < list.position[*wantMode])) {
          want = k;
          *wantMode = mode;
        }
      }
      return want;
    };
    // Where an image segment starts: both spans of the tag coded so.
    auto segmentAt = [&](int x) {
      auto coded = [](const ES_Span& s) {
        return (s.flags & ES_SPAN_IMAGE) != 0 && (s.flags & ES_SPAN_TAG_MASK) == ES_ALLA2_IMAGE_TAG;
      };
      return coded(cs[find(cs, x)]) && coded(as[find(as, x)]);
    };
    for (int x = 0; x < width;) {
      const int c = find(cs, x), l = find(cs, x - 1);
      int wantMode = -1;
      const int want = rule(x, &wantMode);
      if (x == cs[c].x0 && (cs[c].flags & ES_SPAN_IMAGE) != 0) ++firstColumns;
      int32_t length = -1, position = -1;
      ES_ALLA2Literal lit{};
      ASSERT_EQ(m->ops.NextSymbol(m, &length, &position, &lit), 0);
      ASSERT_EQ(want, length) << "seed " << seed << " case " << iter << " x " << x;
      if (want > 0) {
        ASSERT_EQ(list.position[wantMode], position) << "seed " << seed << " case " << iter << " x " << x;
        ES_ALLA2ModeListToFront(&list, position);
        x += want;
        continue;
      }
      ASSERT_EQ(value(cs[c], x), lit.pixel) << "seed " << seed << " case " << iter << " x " << x;
      ASSERT_EQ(0, std::memcmp(value(cs[l], x - 1), lit.left, Bpp));
      ASSERT_EQ(cs[c].flags, lit.flags);
      ASSERT_EQ(cs[l].flags, lit.leftFlags);
      ++x;
      if ((lit.flags & ES_SPAN_IMAGE) == 0) continue;
      // The literals after it in its span, up to a match or a segment.
      int more = 0;
      while (x + more <= cs[c].x1 && !segmentAt(x + more) && rule(x + more, &wantMode) == 0) ++more;
      ASSERT_EQ(more, m->MoreLiterals(m)) << "seed " << seed << " case " << iter << " x " << x;
      x += more;
      ++moreAsked;
    }
    m->ops.EndLine(m, 0);
  }
  EXPECT_GT(firstColumns, 1000);
  EXPECT_GT(moreAsked, 1000);
  m->ops.Destroy(m);
}

TEST(ALLA2Matcher, SymbolsFollowTheMatchingRule) {
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    ExpectSymbolsAsTheRule<4>(seed);
    ExpectSymbolsAsTheRule<1>(seed);
  }
}

TEST(ALLA2Matcher, ASpanMatchFollowsItsRuleColumnByColumn) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    ExpectSpanMatchAsColumnByColumn<4>(seed);
    ExpectSpanMatchAsColumnByColumn<1>(seed);
  }
  ExpectLinedUpSpanRunsAsItsRule<4>();
  ExpectLinedUpSpanRunsAsItsRule<1>();
  for (uint32_t seed = 1; seed <= 2; ++seed) {
    ExpectImageLineMatchAsColumnByColumn<4>(seed);
    ExpectImageLineMatchAsColumnByColumn<1>(seed);
  }
}

}  // namespace
