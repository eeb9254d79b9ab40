// The Square21 line kernels: every pixel type and processor form read back
// by the independent ALLA test reader and the page-file decoder, the worked
// line, run chunks, symbol-set switches and the members' byte rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21Coder.h"
#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21KernelFrame.h"
#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21SIMD.h"
#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21Select.h"
#include "Library/Decomposer/EdgeSink/Codec/SQ21/tests/SQ21TestImages.h"

namespace {

// The tests feed small pixel lines to the Square21 line coder and check it in two ways. Short
// cases build a Coder, encode lines and inspect the state directly: bits written, pending run,
// stored pixels and error lines. Broad sweeps pass generated images through RunCoder, decode the
// stream with the test reader and, where the type allows it, the page decoder, and compare the
// result with the source at tolerance 0 or with the coder's stored pixels otherwise. Further tests
// compare the register arithmetic with scalar formulas and check which kernel a feature word
// selects. The output callback here discards its bytes and returns 0.
int Ignore(const uint8_t*, int32_t, void*) { return 0; }

// A coder under a feature word with a tolerance table whose every entry is w.
struct Coder {
  // Owned by this struct and destroyed with it, so a Coder must not be copied: both copies would
  // destroy the same state.
  ES_SQ21LineState* s;
  Coder(int32_t type, int32_t width, int32_t height, int w = 0, uint32_t features = 0) {
    // The feature word is global, so it is replaced only around the create call and then put back.
    // That lets one test hold coders of different forms side by side without affecting later
    // tests.
    const uint32_t kept = ES_SQ21CpuFeatures();
    ES_SQ21SetCpuFeatures(features);
    s = ES_SQ21CoderCreate(width, height, 0, type);
    ES_SQ21SetCpuFeatures(kept);
    ES_SQ21CoderSetOutput(s, Ignore, nullptr);
    uint8_t table[64];
    std::fill(table, table + 64, uint8_t(w));
    // The table goes in after creation, so the tolerance of 0 passed to the create call gives way
    // to w. A test can then name the exact distance at which a predictor is still accepted.
    ES_SQ21CoderSetToleranceTable(s, table);
  }
  ~Coder() { ES_SQ21CoderDestroy(s); }
  // Joins the finished bytes with the bits still waiting in the accumulator, so a test can compare
  // codes that do not end on a byte boundary.
  std::string Bits() const {
    std::string b = BitString(std::vector<uint8_t>(s->out, s->out + s->outLength),
                              size_t(s->outLength) * 8);
    // Waiting bits sit at the top of the low byte, first bit at position 7. With pendingBits 4 the
    // loop reads positions 7, 6, 5 and 4.
    for (int i = 0; i < s->pendingBits; ++i) b += char('0' + ((s->bitAccumulator >> (7 - i)) & 1));
    return b;
  }
  // The line just coded, as stored pixels.
  const uint8_t* Coded() const {
    // Two line slots are used in turn, and lineCounter has already moved past the line just coded.
    // After the first line it is 1, so 1 - 1 = 0 picks the first slot; after the second it is 2
    // and the stride is added. At least one line must have been encoded before this is called.
    const bool odd = ((s->lineCounter - 1) & 1) != 0;
    // The lead pixels in front of each line are skipped; they are the margin that serves as left
    // neighbour of pixel 0.
    return s->pixelBlock + int64_t(ES_SQ21_LINE_LEAD) * s->storedBytes +
           (odd ? ES_SQ21LineStride(s) : 0);
  }
  // The error block is laid out like the pixel block, so the byte offset of a stored pixel also
  // finds its error.
  const uint8_t* Errors() const { return s->errorBlock + (Coded() - s->pixelBlock); }
};

// The two zeros match the fill and go out as a four-bit run, 0010. The first 5 is a literal of
// eight bits, 10 and 100001. Those twelve bits make one full byte, 0x2A, and four waiting bits.
// The last 5 equals its left neighbour and only opens a run of 1, which stays unwritten because a
// later line may extend it.
TEST(SQ21Kernel, WorkedLine) {
  Coder c(0, 4, 2);
  ES_SQ21CoderSetReach(c.s, 1);
  const uint8_t line[] = {0, 0, 5, 5};
  ES_SQ21CoderEncodeLine(c.s, line);
  ASSERT_EQ(c.s->outLength, 1);
  EXPECT_EQ(c.s->out[0], 0x2A);
  EXPECT_EQ(c.s->pendingBits, 4);
  EXPECT_EQ(c.Bits(), "00101010" "0001");
  EXPECT_EQ(c.s->pendingRun, 1);
  EXPECT_EQ(c.s->runSymbol, 0);
  EXPECT_EQ(c.s->symbolSet, 0);
  EXPECT_EQ(c.s->lineCounter, 1);
}

TEST(SQ21Kernel, FillLinesWriteNothingAndRunsGoOutInChunks) {
  // A first line of fill pixels ties on all five predictors: nothing is written.
  Coder c(0, 200, 200);
  const std::vector<uint8_t> blank(200, 0);
  ES_SQ21CoderEncodeLine(c.s, blank.data());
  EXPECT_EQ(c.s->outLength, 0);
  EXPECT_EQ(c.s->pendingBits, 0);
  EXPECT_EQ(c.s->pendingRun, 200);
  for (int y = 1; y < 200; ++y) ES_SQ21CoderEncodeLine(c.s, blank.data());
  // 40000 pixels: two chunks of 17057, each symbol 0 and 111111 + fourteen 1s.
  const std::string chunk = "0" "111111" + std::string(14, '1');
  EXPECT_EQ(c.Bits(), chunk + chunk);
  // 40000 - 34114 leaves 5886 pixels pending. The run is carried over line ends, since no single
  // line of 200 pixels could fill a chunk.
  EXPECT_EQ(c.s->pendingRun, 40000 - 2 * 17057);
  EXPECT_EQ(c.s->previousRun, 0);

  // A run of exactly 17057 leaves nothing pending.
  Coder e(0, 17057, 2);
  const std::vector<uint8_t> wide(17057, 0);
  ES_SQ21CoderEncodeLine(e.s, wide.data());
  EXPECT_EQ(e.Bits(), chunk);
  EXPECT_EQ(e.s->pendingRun, 0);
  EXPECT_EQ(e.s->runSymbol, 0);
  EXPECT_EQ(e.s->previousRun, 0);
}

// Eight literals in a row must leave the symbol set alone and the ninth must switch it. Each
// literal costs 2 bits of symbol and 7 of change, so eight pixels give 72 bits, while nine give 81
// plus the 6-bit switch code, 87 in all. The steady step of 10 keeps the pixels from matching a
// predictor at tolerance 0.
TEST(SQ21Kernel, NineLiteralsSwitchTheSymbolSet) {
  for (int n : {8, 9}) {
    Coder c(0, n, 2);
    std::vector<uint8_t> line;
    for (int i = 0; i < n; ++i) line.push_back(uint8_t(10 * (i + 1)));  // +10 each: 7 bits
    ES_SQ21CoderEncodeLine(c.s, line.data());
    const size_t bits = size_t(n) * (2 + 7) + (n == 9 ? 6 : 0);
    EXPECT_EQ(c.Bits().size(), bits) << n;
    EXPECT_EQ(c.s->symbolSet, n == 9 ? 1 : 0);
    if (n == 9) {
      EXPECT_EQ(c.Bits().substr(bits - 6), "111110");
    }
  }
}

// A line without pixels must still advance lineCounter, or the two line slots would fall out of
// step. It writes no bits and leaves no marker behind in the stored line.
TEST(SQ21Kernel, WidthZeroCountsTheLine) {
  Coder c(3, 0, 2);
  const uint8_t none[1] = {0};
  ES_SQ21CoderEncodeLine(c.s, none);
  ES_SQ21CoderEncodeLine(c.s, none);
  EXPECT_EQ(c.s->lineCounter, 2);
  EXPECT_EQ(c.s->outLength, 0);
  EXPECT_EQ(c.s->pendingBits, 0);
  EXPECT_EQ(c.Coded()[0], 0xFF);  // the marker's byte is fill again
}

TEST(SQ21Kernel, EveryTypeAndFormIsLosslessAtToleranceZero) {
  const struct {
    // The width of 1 makes the first pixel also the last, so both line edges meet in one place;
    // the other two cover ordinary and longer lines.
    int w, h;
  } sizes[] = {{37, 9}, {1, 3}, {300, 4}};
  uint32_t seed = 1;
  for (int32_t type : kAllTypes) {
    for (uint32_t form : kAllForms) {
      for (ImageStyle style :
           {ImageStyle::Noise, ImageStyle::Palette, ImageStyle::Gradient, ImageStyle::Blank}) {
        for (const auto& sz : sizes) {
          // The seed advances for each image, so no two combinations share a seed, yet a failure
          // repeats on the next run.
          const auto img = MakeImage(seed++, type, sz.w, sz.h, style);
          const CoderRun r = RunCoder(type, img, sz.w, 0, form);
          ASSERT_EQ(r.finish, 0);
          std::vector<TestLine> lines;
          ASSERT_TRUE(ReadWithTestReader(type, r.stream, sz.w, sz.h, &lines))
              << "type " << type << " form " << form << " style " << int(style);
          ASSERT_EQ(CompareToSource(type, img, lines), "") << "form " << form;
          if (PageDecoderReads(type)) {
            ASSERT_TRUE(ReadWithPageDecoder(type, r.stream, sz.w, sz.h, &lines))
                << "type " << type << " form " << form;
            ASSERT_EQ(CompareToSource(type, img, lines), "") << "form " << form;
          }
        }
      }
    }
  }
}

TEST(SQ21Kernel, LongRunsAcrossLinesDecode) {
  for (int32_t type : kAllTypes) {
    for (uint32_t form : {0u, ES_SQ21_CPU_SSE}) {
      // Blank lines join into runs longer than a chunk; a busy last line ends them.
      auto img = MakeImage(9, type, 2500, 16, ImageStyle::Blank);
      img.back() = MakeImage(10, type, 2500, 1, ImageStyle::Noise)[0];
      const CoderRun r = RunCoder(type, img, 2500, 0, form);
      std::vector<TestLine> lines;
      ASSERT_TRUE(ReadWithTestReader(type, r.stream, 2500, 16, &lines)) << type;
      EXPECT_EQ(CompareToSource(type, img, lines), "");
      if (PageDecoderReads(type)) {
        ASSERT_TRUE(ReadWithPageDecoder(type, r.stream, 2500, 16, &lines)) << type;
        EXPECT_EQ(CompareToSource(type, img, lines), "");
      }
    }
  }
}

TEST(SQ21Kernel, AnyReachDecodes) {
  // The end marker must hold for every reach up to 32, on lines shorter
  // and longer than the stretch in which it is rebuilt.
  std::mt19937 rng(321);
  for (int trial = 0; trial < 400; ++trial) {
    // The moduli 11 and 4 stand for the lengths of kAllTypes and kAllForms. They have to follow
    // those lists, or added entries are not drawn and a shortened list is read past its end.
    const int32_t type = kAllTypes[rng() % 11];
    const uint32_t form = kAllForms[rng() % 4];
    const int w = 1 + int(rng() % 90), h = 1 + int(rng() % 6);
    const int32_t reach = 1 + int32_t(rng() % 32);
    const int32_t tolerance = trial % 2 ? 0 : 600;
    const auto img = MakeImage(rng(), type, w, h, trial % 3 ? ImageStyle::Palette : ImageStyle::Noise);
    // The reach given to the coder must also be given to the reader below, because the stream is
    // interpreted under it.
    const CoderRun r = RunCoder(type, img, w, tolerance, form, nullptr, false, reach);
    std::vector<TestLine> lines;
    ASSERT_TRUE(ReadWithTestReader(type, r.stream, w, h, &lines, reach))
        << "type " << type << " reach " << reach << " w " << w;
    // Only tolerance 0 promises the source pixels. At 600 the coder may replace pixels, so the
    // decoded lines are held against what it stored.
    ASSERT_EQ(tolerance == 0 ? CompareToSource(type, img, lines) : CompareToCoded(type, r.coded, lines),
              "")
        << "reach " << reach;
  }
}

// With nothing replaced there is no error to spread. The whole block is counted, margins included,
// so a stray write outside the pixels also fails the test.
TEST(SQ21Kernel, ToleranceZeroLeavesTheErrorLinesEmpty) {
  Coder c(3, 50, 6, 0, ES_SQ21_CPU_SSE);
  for (const auto& row : MakeImage(4, 3, 50, 6, ImageStyle::Palette)) {
    ES_SQ21CoderEncodeLine(c.s, row.data());
  }
  const int64_t n = ES_SQ21BlockBytes(c.s);
  EXPECT_EQ(std::count(c.s->errorBlock, c.s->errorBlock + n, 0), n);
}

// Gives the largest entry of the table built for tolerance t, using a zeroed state in which only
// the tolerance is set. The lossy test derives its per-channel bound from it.
int MaxTolerance(int32_t t) {
  ES_SQ21LineState s{};
  s.tolerance = t;
  ES_SQ21BuildToleranceTable(&s);
  return *std::max_element(s.toleranceTable, s.toleranceTable + 64);
}

TEST(SQ21Kernel, LossyStreamsDecodeToWhatTheCoderKept) {
  uint32_t seed = 500;
  for (int32_t type : kAllTypes) {
    for (int32_t tolerance : {600, 3000, -4}) {
      std::vector<uint8_t> streams[4];
      for (ImageStyle style : {ImageStyle::Palette, ImageStyle::Gradient, ImageStyle::Noise}) {
        const int w = 61, h = 7;
        const auto img = MakeImage(seed++, type, w, h, style);
        for (size_t f = 0; f < 4; ++f) {
          const CoderRun r = RunCoder(type, img, w, tolerance, kAllForms[f]);
          // The streams of all three styles are appended per form, so the comparison after the
          // loop covers them together.
          streams[f].insert(streams[f].end(), r.stream.begin(), r.stream.end());
          std::vector<TestLine> lines;
          ASSERT_TRUE(ReadWithTestReader(type, r.stream, w, h, &lines))
              << "type " << type << " form " << kAllForms[f] << " t " << tolerance;
          ASSERT_EQ(CompareToCoded(type, r.coded, lines), "") << "form " << kAllForms[f];
          if (PageDecoderReads(type)) {
            ASSERT_TRUE(ReadWithPageDecoder(type, r.stream, w, h, &lines));
            ASSERT_EQ(CompareToCoded(type, r.coded, lines), "");
          }
          // A negative tolerance gets no distance bound, but its streams have already been decoded
          // and collected. The continue moves on to the next form, so the comparison of forms
          // below still sees complete data.
          if (tolerance < 0) continue;
          // A pixel moves by at most its replacement and one diffusion step.
          const int bound = 2 * MaxTolerance(tolerance) + 2;
          const size_t sb = size_t(SourceBytes(type));
          for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
              const auto want = FromSource(type, &img[size_t(y)][size_t(x) * sb]);
              const auto got = FromDecoded(type, lines[size_t(y)][size_t(x)]);
              for (size_t i = 0; i < want.size(); ++i)
                ASSERT_LE(std::abs(want[i] - got[i]), bound)
                    << "type " << type << " at " << x << "," << y;
            }
          }
        }
      }
      // The two register forms compute alike.
      EXPECT_EQ(streams[1], streams[2]) << "type " << type;
      EXPECT_EQ(streams[2], streams[3]) << "type " << type;
    }
  }
}

#if defined(__x86_64__)
// Guards the sweeps above: if a feature word silently selected the plain kernel, they would still
// pass while testing the same code repeatedly. The listed types are those with separate register
// forms, and the tolerance of 3000 brings replacement and diffusion into play.
TEST(SQ21Kernel, RegisterFormsDifferFromThePlainOnes) {
  for (int32_t type : {1, 2, 3, 4, 5, 31, 55, 130}) {
    const auto img = MakeImage(77, type, 120, 12, ImageStyle::Gradient);
    const CoderRun plain = RunCoder(type, img, 120, 3000, 0);
    const CoderRun sse = RunCoder(type, img, 120, 3000, ES_SQ21_CPU_SSE);
    EXPECT_NE(plain.stream, sse.stream) << type;
  }
}
#endif

TEST(SQ21Kernel, MarginPixelOfThreeChannelTypes) {
  // The left predictor of pixel 0 is the margin, four bytes of 255.
  const uint8_t px[3] = {250, 250, 250};
  {
    // Each channel is |250 - 255| = 5 away from the margin, just within the tolerance of 5. The
    // pixel is therefore replaced by 255 and joins a run, and the error kept is 250 - 255 = -5,
    // stored as 0xFB.
    Coder c(2, 1, 1, 5, 0);
    ES_SQ21CoderEncodeLine(c.s, px);
    const uint8_t want[4] = {255, 255, 255, 255};
    EXPECT_EQ(std::vector<uint8_t>(c.Coded(), c.Coded() + 4), std::vector<uint8_t>(want, want + 4));
    const uint8_t err[4] = {0xFB, 0xFB, 0xFB, 0};
    EXPECT_EQ(std::vector<uint8_t>(c.Errors(), c.Errors() + 4), std::vector<uint8_t>(err, err + 4));
    EXPECT_EQ(c.s->pendingRun, 1);
    EXPECT_EQ(c.s->outLength, 0);
  }
#if defined(__x86_64__)
  for (uint32_t form : {ES_SQ21_CPU_MMX, ES_SQ21_CPU_SSE}) {
    // Byte 3 counts: the distance is 255 and the pixel becomes a literal.
    Coder c(2, 1, 1, 5, form);
    ES_SQ21CoderEncodeLine(c.s, px);
    EXPECT_EQ(c.Coded()[0], 250);
    EXPECT_EQ(c.s->pendingRun, 0);
    // Symbol 10 is followed by one code for each of the three channels, all with the change -5.
    // Byte 3 influences the choice of predictor but is not itself coded.
    EXPECT_EQ(c.Bits(), "10" "100101" "100101" "100101");
  }
#endif
}

TEST(SQ21Kernel, TagOfTypeThirtyOneCountsOnlyInTheRegisterForms) {
  // Pixel 1 has pixel 0's colour but for 2 in each channel, and another tag.
  const uint8_t line[8] = {0, 0, 0, 0, 2, 2, 2, 0xFF};
  // The colour distance of 2 is within 5, so the left colour 0 is taken and 2 per channel is kept
  // as error. The tag has to survive exactly, which is why the pixel cannot simply join a run.
  Coder plain(31, 2, 1, 5, 0);
  ES_SQ21CoderEncodeLine(plain.s, line);
  // The plain form copies the left colour, keeps the tag and sends a literal.
  EXPECT_EQ(std::vector<uint8_t>(plain.Coded() + 4, plain.Coded() + 8),
            (std::vector<uint8_t>{0, 0, 0, 0xFF}));
  EXPECT_EQ(std::vector<uint8_t>(plain.Errors() + 4, plain.Errors() + 8),
            (std::vector<uint8_t>{2, 2, 2, 0}));
#if defined(__x86_64__)
  // Here the tag enters the distance: |0 - 255| = 255 exceeds 5, the left pixel is refused, and
  // the literal keeps the colour 2, 2, 2.
  Coder mmx(31, 2, 1, 5, ES_SQ21_CPU_MMX);
  ES_SQ21CoderEncodeLine(mmx.s, line);
  EXPECT_EQ(std::vector<uint8_t>(mmx.Coded() + 4, mmx.Coded() + 8),
            (std::vector<uint8_t>{2, 2, 2, 0xFF}));
  EXPECT_NE(plain.Bits(), mmx.Bits());
#endif
}

TEST(SQ21Kernel, ReservedValueOfType130) {
  const uint8_t px[3] = {255, 255, 255};
  for (uint32_t form : kAllForms) {
    // Every predictor holds 255: none counts, and the diffused literal stops at 254.
    Coder c(130, 1, 1, 5, form);
    ES_SQ21CoderEncodeLine(c.s, px);
    EXPECT_EQ(std::vector<uint8_t>(c.Coded(), c.Coded() + 3), (std::vector<uint8_t>{254, 254, 254}))
        << form;
    // Under tolerance 255 the margin predictor is taken.
    Coder t(130, 1, 1, 255, form);
    ES_SQ21CoderEncodeLine(t.s, px);
    // A predictor byte of 255 is given distance 255 even when the pixel equals it. That is above
    // the tolerance of 5 used before, but not above 255, so here the predictor is accepted and a
    // run begins.
    EXPECT_EQ(t.s->pendingRun, 1) << form;
    // Without diffusion a 255 stays.
    Coder z(130, 1, 1, 0, form);
    ES_SQ21CoderEncodeLine(z.s, px);
    EXPECT_EQ(z.Coded()[0], 255);
  }
}

// Tags 1 and 5 share the low bits 01, so the second tag change is coded as 0. The pixel is still
// sent as a literal rather than joined to a run, because the stored tags differ.
TEST(SQ21Kernel, TwoBitTagsCodeOnlyTheirLowBits) {
  const uint8_t line[4] = {7, 1, 7, 5};
  Coder c(9, 2, 1);
  ES_SQ21CoderEncodeLine(c.s, line);
  // Two literals: the second has no channel change and tag change 0.
  EXPECT_EQ(c.Bits(), "10" "100011" "10" "10" "000" "0");
}

TEST(SQ21Diffusion, ThreeArithmeticsOnOneByte) {
  using namespace sq21;
  // The byte 0xFF is an error of -1. S drops so small a negative share and leaves 100, whereas W
  // carries it through to 99; the forms are thus not interchangeable bit for bit.
  EXPECT_EQ(DiffuseS(100, 0xFF, 0, 0, 0), 100);
  EXPECT_EQ(DiffuseW(100, 0xFF, 0, 0, 0, 255), 99);
  EXPECT_EQ(DiffuseM(100, 0xFF, 0, 0, 0), 100);
  // 4 x (-2) + 1 = -7 truncates to 0 under S.
  EXPECT_EQ(DiffuseS(50, 0xFE, 0, 1, 0), 50);
  // Extreme errors must stop at the ends of the byte range instead of wrapping: 0 stays 0 under
  // four errors of -128, and 250 rises only to 255 under four of +127.
  EXPECT_EQ(DiffuseS(0, 0x80, 0x80, 0x80, 0x80), 0);
  EXPECT_EQ(DiffuseS(250, 0x7F, 0x7F, 0x7F, 0x7F), 255);
}

#if defined(__x86_64__)
// Places one four-byte pixel in the low 32 bits of a register and clears the rest; Value reads the
// same 32 bits back.
__m128i Word(uint32_t v) { return _mm_cvtsi32_si128(int32_t(v)); }
uint32_t Value(__m128i x) { return uint32_t(_mm_cvtsi128_si32(x)); }

TEST(SQ21Diffusion, RegisterStepsMatchTheirClosedForms) {
  std::mt19937 rng(99);
  for (int i = 0; i < 200000; ++i) {
    const uint32_t p = rng(), l = rng(), u = rng(), q1 = rng(), q3 = rng();
    const uint32_t got = Value(ES_SQ21SimdDiffuseM(Word(p), Word(l), Word(u), Word(q1), Word(q3)));
    for (int b = 0; b < 4; ++b) {
      auto at = [b](uint32_t v) { return uint8_t(v >> (8 * b)); };
      ASSERT_EQ(at(got), sq21::DiffuseM(at(p), at(l), at(u), at(q1), at(q3)));
    }
    // The masks select all four bytes, leave out byte 3, or leave out byte 0. An excluded byte
    // must not count even when it holds the reserved 255.
    const uint32_t masks[] = {0xFFFFFFFFu, 0x00FFFFFFu, 0xFFFFFF00u};
    for (uint32_t m : masks) {
      for (bool reserve : {false, true}) {
        int want = 0;
        for (int b = 0; b < 4; ++b) {
          if (!((m >> (8 * b)) & 0xFF)) continue;
          const int x = uint8_t(p >> (8 * b)), y = uint8_t(q1 >> (8 * b));
          // The distance is the largest difference over the selected bytes, not their sum. The
          // reserve rule looks only at the second operand: x = 255 against y = 254 is 1, but x =
          // 255 against y = 255 is 255.
          want = std::max(want, reserve && y == 255 ? 255 : std::abs(x - y));
        }
        ASSERT_EQ(ES_SQ21SimdDistance<false>(Word(p), Word(q1), int32_t(m), reserve), want);
        ASSERT_EQ(ES_SQ21SimdDistance<true>(Word(p), Word(q1), int32_t(m), reserve), want);
      }
    }
    // Random bytes are seldom 255, so every third round forces bytes 1 and 3 to it and the cap
    // must act. For example 0xFF12FF34 becomes 0xFE12FE34.
    const uint32_t c = p | (i % 3 == 0 ? 0xFF00FF00u : 0);
    uint32_t capped = 0;
    for (int b = 0; b < 4; ++b) capped |= uint32_t(std::min<int>(uint8_t(c >> (8 * b)), 254)) << (8 * b);
    ASSERT_EQ(Value(ES_SQ21SimdCap254<false>(Word(c))), capped);
    ASSERT_EQ(Value(ES_SQ21SimdCap254<true>(Word(c))), capped);
  }
}
#endif

TEST(SQ21Select, FeatureWordChoosesTheForm) {
  for (int32_t type : kAllTypes) {
    const ES_SQ21Kernel plain = ES_SQ21SelectKernel2(type, 0);
    const ES_SQ21Kernel mmx = ES_SQ21SelectKernel2(type, ES_SQ21_CPU_MMX);
    const ES_SQ21Kernel sse = ES_SQ21SelectKernel2(type, ES_SQ21_CPU_SSE);
    ASSERT_NE(plain, nullptr) << type;
    // With both bits set the SSE form wins over the MMX form.
    EXPECT_EQ(ES_SQ21SelectKernel2(type, ES_SQ21_CPU_SSE | ES_SQ21_CPU_MMX), sse);
    EXPECT_EQ(ES_SQ21SelectKernel(type, ES_SQ21_CPU_SSE, nullptr), sse);
    // These three types have a single kernel, so every feature word must return the same pointer
    // for them.
    const bool oneForm = type == 0 || type == 9 || type == 10;
#if defined(__x86_64__)
    EXPECT_EQ(plain == mmx, oneForm) << type;
    EXPECT_EQ(plain == sse, oneForm) << type;
    if (type != 1) {  // type 1's two register forms share one body
      EXPECT_EQ(mmx == sse, oneForm) << type;
    }
#else
    EXPECT_EQ(plain, mmx);
    EXPECT_EQ(plain, sse);
    (void)oneForm;
#endif
  }
  // Types 4 and 5 share the kernels of type 2 instead of having their own.
  EXPECT_EQ(ES_SQ21SelectKernel2(4, 0), ES_SQ21SelectKernel2(2, 0));
  EXPECT_EQ(ES_SQ21SelectKernel2(5, ES_SQ21_CPU_SSE), ES_SQ21SelectKernel2(2, ES_SQ21_CPU_SSE));
  // Values between and beyond the known types must give a null kernel, which a caller has to check
  // before calling through it.
  for (int32_t bad : {-1, 6, 7, 8, 11, 30, 56, 131}) {
    EXPECT_EQ(ES_SQ21SelectKernel2(bad, 0), nullptr) << bad;
  }
#if defined(__x86_64__)
  EXPECT_TRUE(ES_SQ21DetectCpuFeatures() & ES_SQ21_CPU_SSE);
#endif
  // Saved and restored because later tests read the same global word. The check in between is an
  // EXPECT, so a mismatch does not leave the test before the restore.
  const uint32_t kept = ES_SQ21CpuFeatures();
  ES_SQ21SetCpuFeatures(ES_SQ21_CPU_MMX);
  EXPECT_EQ(ES_SQ21CpuFeatures(), ES_SQ21_CPU_MMX);
  ES_SQ21SetCpuFeatures(kept);
}

}  // namespace
