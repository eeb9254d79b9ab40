// The recompressor's output of fixed pages, through the single-level pass
// and through the adjusted pass, held as digests: a faster recompressor must
// write the bytes the printer's reader was proven on.
#include <gtest/gtest.h>

#include <random>

#include "Library/Decomposer/EdgeSink2/Codec2/tests/ES_ALLA2DigestSupport.h"
#include "Library/Decomposer/EdgeSink2/Codec2/tests/ES_ALLA2TestSupport.h"
#include "rast/recompress/ALLA_Layer.h"
#include "rast/recompress/SIF_ES_Recode.h"
#include "rast/recompress/tests/SIF_ES_RecodeTestIO.h"

namespace {

using alla2_test::Config;
using alla2_test::Harness;
using alla2_test::Image;
using alla2_test::PageDesc;
using alla2_test::Solid;
using recode_test::Bytes;
using recode_test::PhotoPage;
using recode_test::Sink;
using recode_test::WorkArea;
using recode_test::Source;

// The return codes and outputs of the two compressing passes. An adjusted code of 0 may also mean
// that the pass did not run; an empty adjustedOut tells the two apart.
struct Passes {
  int level = -1;
  int single = 0, adjusted = 0;
  std::vector<Bytes> singleOut, adjustedOut;
};

// The glue's order: measure, single level, and one adjusted pass after an
// overshoot, fed with the single-level output.
Passes Recompress(const std::vector<Bytes>& streams, int width, int height, int64_t budget) {
  Passes o;
  int64_t sourceSize = 0;
  for (const Bytes& s : streams) sourceSize += static_cast<int64_t>(s.size());
  // Sized with the same width, pixel bytes and final argument as the creation below, and declared
  // first so that it outlives the recompressor.
  WorkArea area(SIF_ES_RecodeWorkSize(width, 4, 2));
  SIF_ES_Recoder* rec = SIF_ES_RecodeCreate(width, height, 4, static_cast<int32_t>(sourceSize), 2,
                                            WorkArea::Allocate, &area, WorkArea::Release, &area);
  // The function returns a value, so a fatal assertion cannot be used. The caller's check of the
  // level, still -1, stops the test instead.
  EXPECT_NE(rec, nullptr);
  if (rec == nullptr) return o;
  Source src[5];
  Sink out[5];
  void* readUsers[5];
  void* writeUsers[20];
  // Runs one pass from fresh sources and sinks and appends the five outputs to result, which
  // therefore has to be empty on entry.
  auto run = [&](const std::vector<Bytes>& from, std::vector<Bytes>* result) {
    for (int i = 0; i < 5; ++i) {
      src[i] = Source{};
      src[i].bytes = from[i];
      out[i] = Sink{};
      readUsers[i] = &src[i];
    }
    for (int i = 0; i < 20; ++i) writeUsers[i] = &out[i % 5];
    const int r = SIF_ES_RecodeRun(rec, Source::Read, readUsers, Sink::Write, writeUsers, 0);
    // The measuring pass hands in null, and whatever it wrote is dropped.
    if (result != nullptr)
      for (const Sink& k : out) result->push_back(k.bytes);
    return r;
  };
  SIF_ES_RecodeSetStripLines(rec, height);
  // Raster bytes per budget byte. The product is widened to 64 bits before it is multiplied, so
  // large pages do not overflow an int.
  const double r = static_cast<double>(static_cast<int64_t>(width) * height * 4) / budget;
  SIF_ES_RecodeSetRatio(rec, r, r);
  SIF_ES_RecodeSetLeftMargin(rec, 8);
  run(streams, nullptr);
  o.level = SIF_ES_RecodeGetLevel(rec);
  if (o.level >= 0) {
    SIF_ES_RecodeStartLevel(rec, kSIF_ES_RecodeLevels[o.level]);
    o.single = run(streams, &o.singleOut);
    // The adjustment is tried only after an overshoot, and the extra pass runs only if it answers
    // 0.
    if (o.single == SIF_ES_RECODE_OVERSHOOT && SIF_ES_RecodeAdjust(rec) == 0)
      o.adjusted = run(o.singleOut, &o.adjustedOut);
  }
  SIF_ES_RecodeDestroy(rec);
  return o;
}

// One fixed page with its expected digests. The budget share is a fraction of the coded streams'
// size, not of the raster.
struct Case {
  int width, height, noise;
  double budgetShare;
  const char* single;
  const char* adjusted;  // empty: the single level met the budget
};

// Three of the rows overshoot and need the adjusted pass. In the 97 by 20 row both digests are
// equal: the pass runs there but gives the same bytes again.
const Case kCases[] = {
    {301, 40, 24, 0.5, "fbf0f85a0b4e44c52c23a54f8df3480f41e43662423577ea1c82ac69d5a7c120", ""},
    {200, 31, 60, 0.12, "ca4d12e08b37a7da1dba21174db09f29eb31f6517b0add5002105f2bac8e0e18", "19c5109aa642f7d1597ed8d89cb646af17d88ae17d943ceb542d9a8ea10a9181"},
    {97, 20, 120, 0.02, "218353f3e22ed2d309744854cdb393cac5b3186aa4aea7f215fcdeb5faef8f43", "218353f3e22ed2d309744854cdb393cac5b3186aa4aea7f215fcdeb5faef8f43"},
    {640, 60, 40, 0.05, "588f81ea321795a744a4c9e4ea32c1b83004da4d53cbb2c8bb2c6c3c9c2c0675", "dfd5c9f7da3a8ed2fbf168c8dc6c3ba97152aac7ba00a6e937d954a9ec6d85c5"},
    {255, 33, 8, 0.3, "ff3b5ce3514a5d0a480222261abb85990c176cc95884a4053b71417e4b3607f9", ""},
};

TEST(RecodeDigest, FixturePagesKeepTheirRecompressedStreamsByteForByte) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " noise " << c.noise
                                      << " budget " << c.budgetShare);
    Config config;
    config.tagBits = 0;
    config.setA.word[1] = 1;
    Harness h(config, c.width, c.height);
    const PageDesc page = PhotoPage(c.width, c.height, 7, c.noise);
    ASSERT_EQ(h.Encode(page), 0);
    const std::vector<Bytes> streams(h.group().streams.begin(), h.group().streams.begin() + 5);
    int64_t sourceSize = 0;
    for (const Bytes& s : streams) sourceSize += static_cast<int64_t>(s.size());
    // The fraction is cut to whole bytes: 10001 coded bytes at a share of 0.5 give a budget of
    // 5000.
    const Passes o = Recompress(streams, c.width, c.height,
                                static_cast<int64_t>(static_cast<double>(sourceSize) * c.budgetShare));
    ASSERT_GE(o.level, 0);
    const std::string single = alla2_test::StreamsDigest(o.singleOut);
    // A pass that did not run becomes an empty string, so an adjusted pass that appears or
    // vanishes fails the comparison too.
    const std::string adjusted = o.adjustedOut.empty() ? "" : alla2_test::StreamsDigest(o.adjustedOut);
    // On a mismatch the message is a complete row in the form of the table above, with both new
    // digests.
    EXPECT_EQ(single, c.single) << "{" << c.width << ", " << c.height << ", " << c.noise << ", "
                                << c.budgetShare << ", \"" << single << "\", \"" << adjusted << "\"},";
    EXPECT_EQ(adjusted, c.adjusted);
  }
}

// Runs from each of the five referers in turn, of random lengths, ties
// between referers, literals between them and a solid stretch longer than
// the longest run a symbol takes, coded by the layer's encoder on one
// stream and on five, and the five-stream page recompressed: the digests
// hold the encoder's choice among its referers as well as its codes.
TEST(RecodeDigest, RunsFromEveryRefererKeepTheirStreamsByteForByte) {
  constexpr int kWidth = 600, kHeight = 48;
  // The picture depends on the seed and on the order and number of draws, so an added or moved rng
  // call changes every digest below.
  std::mt19937 rng(89);
  Bytes px(static_cast<size_t>(kWidth) * kHeight * 4);
  const int64_t row = static_cast<int64_t>(kWidth) * 4;
  for (int y = 0; y < kHeight; ++y) {
    // No step in the loop header: the inner loop advances x, by at least one pixel since the
    // length is 1 to 12.
    for (int x = 0; x < kWidth;) {
      // Kind 0 repeats the left pixel, 1 to 4 copy from the line above at offsets -1 to +2, 5
      // stays close to the left pixel, and 6 and 7 are random.
      const int kind = static_cast<int>(rng() % 8);
      const int length = 1 + static_cast<int>(rng() % 12);
      for (int k = 0; k < length && x < kWidth; ++k, ++x) {
        uint8_t* c = &px[static_cast<size_t>(y * row + x * 4)];
        const uint8_t* from = nullptr;
        if (y >= 10 && y < 46) {
          // the solid stretch
        } else if (kind == 0 && x > 0) {
          // The left pixel is already written, so copying it repeatedly builds a run.
          from = c - 4;
        } else if (kind >= 1 && kind <= 4 && y > 0 && x + kind - 2 >= 0 && x + kind - 2 < kWidth) {
          // Kind 4 at column 100 copies column 102 of the line above. At column 599 it would need
          // 601, so the range check fails and the pixel becomes random.
          from = c - row + (kind - 2) * 4;
        }
        for (int b = 0; b < 4; ++b)
          c[b] = y >= 10 && y < 46 ? static_cast<uint8_t>(0x30 + b)
                 : from != nullptr  ? from[b]
                 : kind == 5        ? static_cast<uint8_t>((x > 0 ? c[b - 4] : 0) + rng() % 3)
                                    : static_cast<uint8_t>(rng());
      }
    }
  }
  // Codes the picture on one stream or on five and returns five vectors in both cases, so the
  // digest is taken the same way. If the creation fails they are all empty.
  auto encode = [&](bool separate) {
    std::vector<Bytes> streams(5);
    ALLA_EncContext* e = separate ? ALLA_EncCreateSeparateDefault(kWidth, kHeight, 32, 1, 0, 0)
                                  : ALLA_EncCreateDefault(kWidth, kHeight, 32, 1, 0, 0);
    EXPECT_NE(e, nullptr);
    if (e == nullptr) return streams;
    Sink out[5];
    void* users[5];
    for (int i = 0; i < 5; ++i) users[i] = &out[i];
    EXPECT_EQ(ALLA_EncStart(e, Sink::Write, users, kHeight, 0), 0);
    // Lines go in without a reference to the one above, unlike in the layer test's helper.
    for (int y = 0; y < kHeight; ++y) EXPECT_EQ(ALLA_EncEncodeLine(e, &px[static_cast<size_t>(y * row)]), 0);
    EXPECT_EQ(ALLA_EncTerminate(e), 0);
    ALLA_EncDestroy(e);
    for (int i = 0; i < 5; ++i) streams[i] = out[i].bytes;
    return streams;
  };
  EXPECT_EQ(alla2_test::StreamsDigest(encode(false)),
            "c792f58e86579844cfaf18f8898951471132ada11953203784493d559377ee82");
  const std::vector<Bytes> streams = encode(true);
  EXPECT_EQ(alla2_test::StreamsDigest(streams),
            "d7d89cd2fc95d712c547a03f43e8f3cee01022a377dcd8ae5c159140397480e9");
  int64_t sourceSize = 0;
  for (const Bytes& s : streams) sourceSize += static_cast<int64_t>(s.size());
  // A third of the coded size is tight enough to make the single level overshoot, which the
  // adjusted digest below depends on.
  const Passes o = Recompress(streams, kWidth, kHeight, sourceSize / 3);
  ASSERT_GE(o.level, 0);
  EXPECT_EQ(alla2_test::StreamsDigest(o.singleOut),
            "db8a3379c660271437766d9e1c33292b25b8f62fa6071319a33a645a68db35c6");
  // Without an adjusted pass the last digest would be taken over nothing, so the test stops here.
  ASSERT_FALSE(o.adjustedOut.empty());
  EXPECT_EQ(alla2_test::StreamsDigest(o.adjustedOut),
            "a16e0451e6e37829b58b26c43e36b953b791fb4999fc37ffeef14c5cd5c3b632");
}

}  // namespace
