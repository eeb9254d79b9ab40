// Round trips through the page-file decoder, its end-of-page handling and
// its behaviour on damaged pages.
#include <gtest/gtest.h>

#include <random>

#include "Library/Decomposer/EdgeSink/Codec/ALLA/tests/ALLACodecHarness.h"

namespace {

// Each row gives pixel type, tag mode, tag order and byte order, then the bytes per incoming
// pixel. Together they take in types 0 to 4, tag modes 0, 8 and 255 and both tag orders. Type 0
// with mode 255 is left to a test of its own, as it does not decode.
const PageFormat kFormats[] = {
    {{0, 0, 0, 0}, 1}, {{1, 8, 0, 0}, 1}, {{2, 0, 0, 2}, 4}, {{2, 8, 1, 2}, 4},
    {{2, 255, 0, 2}, 4}, {{2, 255, 0, 1}, 4}, {{3, 8, 0, 0}, 3}, {{3, 255, 1, 0}, 3},
    {{4, 0, 0, 0}, 4}, {{4, 8, 1, 0}, 4},
};

TEST(ALLADecoder, DecodesWhatTheEncoderWrote) {
  // Each of the 50 pairs of format and style gets its own seed, 100 to 149.
  uint32_t seed = 100;
  for (const PageFormat& pf : kFormats) {
    for (PageStyle style : {PageStyle::Random, PageStyle::Structured, PageStyle::Repeat,
                            PageStyle::LongRuns, PageStyle::Uniform}) {
      // Wide lines let LongRuns reach the top length class, which starts at 674 pixels.
      const int w = style == PageStyle::LongRuns ? 2500 : 57;
      const int h = 19;
      const auto page = MakePage(seed++, w, h, pf, style);
      const EncodeResult e = Encode(page, pf);
      ASSERT_GE(e.endPage, 0);
      const DecodeResult d = Decode(e.bytes, w, h, pf, 64);
      ASSERT_EQ(d.startPage, 0);
      EXPECT_EQ(d.endPage, 0);
      EXPECT_EQ(d.spanFault, "");
      EXPECT_EQ(ComparePages(page, d.lines, pf), "")
          << "type " << pf.f.pixelType << " tag " << pf.f.tagMode << " style " << int(style);
      EXPECT_EQ(d.pageBytes, int64_t(e.bytes.size()));
      // Equal counts show that every span line taken during decoding went back to the store.
      EXPECT_EQ(d.freeAfter, d.spanLines);
    }
  }
}

// 11111 is symbol 6 in both modes, the next 1 tells it from a toggle, and 11 completes the mark.
const std::string kEnd = "11111" "1" "11";

// Pages are one pixel wide, and 0 00 is a kind-0 run of length 1, which is one guard pixel and so
// one whole line. The cases then differ in what follows that line. A broken end mark fails endPage
// yet leaves the state at done, since all the lines were already decoded.
TEST(ALLADecoder, EndMarkHandling) {
  const PageFormat gray{{0, 0, 0, 0}, 1};
  struct Case {
    const char* name;
    std::string bits;
    int height;
    int startPage;
    int endPage;
    int32_t state;
  } cases[] = {
      // A toggle after the last line is skipped before the end mark.
      {"toggle before end", "0" "00" "11111" "0" + kEnd, 1, 0, 0, ES_ALLA_DEC_DONE},
      // An end mark at the start of line 1 ends the page early.
      {"early end", kEnd, 2, 1, 0, ES_ALLA_DEC_DONE},
      // 1 followed by anything but 11 is no end mark.
      {"broken end mark", "0" "00" "11111" "1" "01", 1, 0, -1, ES_ALLA_DEC_DONE},
      // Symbol 5 right after a run names position 6.
      {"position six", "0" "00" "11110" "00", 2, 0, -1, ES_ALLA_DEC_ERROR},
      // The bytes end inside the page.
      {"truncated", "0" "00", 3, 0, -1, ES_ALLA_DEC_ERROR},
  };
  for (const Case& c : cases) {
    const DecodeResult d = Decode(BitsToBytes(c.bits), 1, c.height, gray);
    EXPECT_EQ(d.startPage, c.startPage) << c.name;
    // The end-of-page result is compared only for pages that started normally.
    if (c.startPage == 0) {
      EXPECT_EQ(d.endPage, c.endPage) << c.name;
    }
    EXPECT_EQ(d.state, c.state) << c.name;
    EXPECT_EQ(d.freeAfter, d.spanLines) << c.name;
  }
}

// The encoder accepts this format, but the decoder stops in its error state, with 1 from startPage
// rather than the -1 of a refused page.
TEST(ALLADecoder, RawFlagLiteralOfOneBytePixelsIsAnError) {
  const PageFormat pf{{0, 255, 0, 0}, 1};
  const auto page = MakePage(5, 9, 2, pf, PageStyle::Random);
  const EncodeResult e = Encode(page, pf);
  const DecodeResult d = Decode(e.bytes, 9, 2, pf);
  EXPECT_EQ(d.startPage, 1);
  EXPECT_EQ(d.state, ES_ALLA_DEC_ERROR);
}

// The -1 expected here means refused at the start, unlike the 1 that an early end mark gives. The
// second call checks a negative height.
TEST(ALLADecoder, RefusesPagesWiderThanTheStoreOrOfWrongRecord) {
  const PageFormat pf{{4, 0, 0, 0}, 4};
  const auto page = MakePage(5, 40, 2, pf, PageStyle::Random);
  const EncodeResult e = Encode(page, pf);
  EXPECT_EQ(Decode(e.bytes, 40, 2, pf, 4096, 20).startPage, -1);
  EXPECT_EQ(Decode(e.bytes, 40, -1, pf).startPage, -1);
}

// Runs 60 damaged copies of one page per format, from a fixed seed so that a failure repeats. Kind
// 0 flips bits, kind 1 cuts the page short, and kind 2 does both.
TEST(ALLADecoder, DamagedPagesStayInBounds) {
  std::mt19937 rng(2024);
  for (const PageFormat& pf : kFormats) {
    const auto page = MakePage(rng(), 45, 12, pf, PageStyle::Structured);
    const std::vector<uint8_t> good = Encode(page, pf).bytes;
    for (int trial = 0; trial < 60; ++trial) {
      std::vector<uint8_t> bad = good;
      const int kind = int(rng() % 3);
      if (kind == 0 || kind == 2) {
        // The limit is drawn again on each pass, so between one and four flips are made, and two
        // may hit the same bit and cancel out.
        for (int f = 0; f < 1 + int(rng() % 4); ++f) bad[rng() % bad.size()] ^= uint8_t(1u << (rng() % 8));
      }
      // The new length is 0 to size - 1, so the page does get shorter and may become empty.
      if (kind >= 1) bad.resize(rng() % bad.size());
      const DecodeResult d = Decode(bad, 45, 12, pf, 16);
      // Damage can still leave a decodable stream with other pixels, so contents are not compared;
      // only the span rules and the return of all span lines must hold.
      EXPECT_EQ(d.spanFault, "");
      EXPECT_EQ(d.freeAfter, d.spanLines);
      // An error has to come before the last line is delivered, so fewer than the 12 lines may
      // exist.
      if (d.state == ES_ALLA_DEC_ERROR) {
        EXPECT_LT(d.lines.size(), 12u);
      }
    }
  }
}

}  // namespace
