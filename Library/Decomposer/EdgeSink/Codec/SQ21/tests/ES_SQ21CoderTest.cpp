// The stand-alone Square21 coder: header, settings, hand-outs of its
// buffer and its checks.
#include <gtest/gtest.h>

#include <algorithm>

#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21Coder.h"
#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21Select.h"
#include "Library/Decomposer/EdgeSink/Codec/SQ21/tests/SQ21TestImages.h"

namespace {

// Drives the coder through its public calls in the order they need: create, set the output, encode
// lines, finish, destroy. A Sink stands at the output end; Collect appends what it is handed,
// notes the size of each call and answers with a chosen result, so a test can look at the stream,
// at how it was cut up and at how an output failure travels back. Larger streams are read back by
// a separate test reader and compared with the source rows. Some tests also look straight into the
// line state for settings.
struct Sink {
  std::vector<uint8_t> bytes;
  std::vector<int32_t> calls;
  int result = 0;
  int failAt = -1;  // this call answers 7
};

int Collect(const uint8_t* b, int32_t n, void* user) {
  auto* s = static_cast<Sink*>(user);
  s->bytes.insert(s->bytes.end(), b, b + n);
  s->calls.push_back(n);
  // The size was pushed just above, so size - 1 is the zero-based index of this call: failAt 1
  // fails the second call, and -1 matches none.
  return int(s->calls.size()) - 1 == s->failAt ? 7 : s->result;
}

TEST(SQ21Coder, HeaderByType) {
  const std::vector<uint8_t> image600x2 = {0xC2, 0xC0, 0xCF, 0xBA, 0, 0, 2, 0x58,
                                           0, 0, 0, 2, 0, 0, 0x40, 0x08};
  EXPECT_EQ(RunCoder(0, MakeImage(1, 0, 600, 2, ImageStyle::Blank), 600, 0, 0, nullptr, true).header,
            image600x2);
  const struct {
    int32_t type;
    uint8_t third, fourth;
  } cases[] = {{1, 0x40, 16},  {2, 0x40, 24},  {3, 0x40, 32},  {4, 0x40, 24},
               {5, 0x40, 24},  {9, 0x42, 8},   {10, 0x43, 8},  {31, 0x40, 32},
               {55, 0x40, 32}, {130, 0x40, 24}};
  for (const auto& c : cases) {
    // Every significant byte of the two sizes differs, so a wrong byte order would show: 0x12345
    // must come out as 00 01 23 45 and 0x0A0B0C as 00 0A 0B 0C.
    ES_SQ21LineState* s = ES_SQ21CoderCreate(0x12345, 0x0A0B0C, 0, c.type);
    ASSERT_NE(s, nullptr);
    Sink sink;
    ES_SQ21CoderWriteHeader(s);  // no output yet: nothing happens
    ES_SQ21CoderSetOutput(s, Collect, &sink);
    ES_SQ21CoderWriteHeader(s);
    // The header goes out as four separate hand-outs of one 4-byte word, not as one block of 16.
    EXPECT_EQ(sink.calls, (std::vector<int32_t>{4, 4, 4, 4}));
    EXPECT_EQ(sink.bytes, (std::vector<uint8_t>{0xC2, 0xC0, 0xCF, 0xBA, 0, 1, 0x23, 0x45, 0, 0x0A,
                                                0x0B, 0x0C, 0, 0, c.third, c.fourth}))
        << c.type;
    ES_SQ21CoderDestroy(s);
  }
}

TEST(SQ21Coder, CreateRefusesWhatItCannotCode) {
  // These sit next to accepted types (5, 9, 10, 31, 55, 130), so a range check in place of an
  // exact one would fail here.
  for (int32_t bad : {-1, 6, 7, 8, 11, 32, 54, 56, 129, 131}) {
    EXPECT_EQ(ES_SQ21CoderCreate(10, 10, 0, bad), nullptr) << bad;
  }
  EXPECT_EQ(ES_SQ21CoderCreate(-1, 10, 0, 0), nullptr);
  EXPECT_EQ(ES_SQ21CoderCreate(10, -1, 0, 0), nullptr);
  EXPECT_EQ(ES_SQ21CoderCreate(ES_SQ21_MAX_WIDTH + 1, 1, 0, 0), nullptr);
  // A line whose worst case would not fit one hand-out.
  EXPECT_EQ(ES_SQ21CoderCreate(400000000, 1, 0, 3), nullptr);
  ES_SQ21CoderDestroy(nullptr);
}

TEST(SQ21Coder, CreateSettingsAndKernelOfTheFeatureWord) {
  // The feature word outlives this test, so it is saved here and restored after the loops;
  // otherwise later tests would run with the last form.
  const uint32_t kept = ES_SQ21CpuFeatures();
  for (uint32_t form : kAllForms) {
    ES_SQ21SetCpuFeatures(form);
    for (int32_t type : kAllTypes) {
      ES_SQ21LineState* s = ES_SQ21CoderCreate(33, 2, 600, type);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->kernel, ES_SQ21SelectKernel2(type, form));
      EXPECT_EQ(s->sourceBytes, SourceBytes(type));
      EXPECT_EQ(s->reach, type == 0 || type == 9 || type == 10 ? 8 : 1);
      EXPECT_EQ(s->toleranceTable[0], 20);
      EXPECT_EQ(s->outCapacity, ES_SQ21_CODER_BUFFER);
      const int64_t n = ES_SQ21BlockBytes(s);
      // Both blocks hold 2 * (33 + 140) = 346 pixels, the 140 being extra room beyond the width.
      // The counts below equal n only if each byte has its starting value: the fill byte for
      // pixels, 0 for errors.
      EXPECT_EQ(n, 2 * (33 + 140) * s->storedBytes);
      EXPECT_EQ(std::count(s->pixelBlock, s->pixelBlock + n, uint8_t(s->fillByte)), n);
      EXPECT_EQ(std::count(s->errorBlock, s->errorBlock + n, 0), n);
      ES_SQ21CoderDestroy(s);
    }
  }
  ES_SQ21SetCpuFeatures(kept);
}

TEST(SQ21Coder, ReachIsClipped) {
  ES_SQ21LineState* gray = ES_SQ21CoderCreate(8, 1, 0, 0);
  ES_SQ21LineState* four = ES_SQ21CoderCreate(8, 1, 0, 3);
  const struct {
    int32_t asked, gray, four;
  } cases[] = {{40, 32, 32}, {32, 32, 32}, {-5, 8, 1}, {0, 8, 1}, {5, 5, 5}, {1, 1, 1}};
  // Requests above 32 are cut to 32, while 0 and negative ones select the type's default, 8 for
  // gray and 1 for four-byte pixels. Each call starts from the reach the previous case left, so
  // the default must not depend on it.
  for (const auto& c : cases) {
    EXPECT_EQ(ES_SQ21CoderSetReach(gray, c.asked), c.gray) << c.asked;
    EXPECT_EQ(gray->reach, c.gray);
    EXPECT_EQ(ES_SQ21CoderSetReach(four, c.asked), c.four) << c.asked;
  }
  ES_SQ21CoderDestroy(gray);
  ES_SQ21CoderDestroy(four);
}

TEST(SQ21Coder, ToleranceSettings) {
  ES_SQ21LineState* s = ES_SQ21CoderCreate(8, 1, 600, 0);
  uint8_t table[64];
  // Entries run from 64 down to 1, so entry 0 is not 0 and the rebuild below visibly changes it.
  for (int i = 0; i < 64; ++i) table[i] = uint8_t(64 - i);
  ES_SQ21CoderSetToleranceTable(s, table);
  EXPECT_TRUE(std::equal(table, table + 64, s->toleranceTable));
  // A rebuild gives the stored entries back, with entry 0 as 0.
  ES_SQ21BuildToleranceTable(s);
  EXPECT_EQ(s->toleranceTable[0], 0);
  EXPECT_TRUE(std::equal(table + 1, table + 64, s->toleranceTable + 1));
  ES_SQ21CoderSetToleranceRule(
      s, [](int32_t t, int32_t n, intptr_t v) { return uint8_t(t / 100 + n + v); }, 3);
  // With tolerance 600 and v = 3 the rule gives 600 / 100 + 0 + 3 = 9 for entry 0, and 6 + 10 + 3
  // = 19 for entry 10.
  EXPECT_EQ(s->toleranceTable[0], 9);
  EXPECT_EQ(s->toleranceTable[10], 19);
  ES_SQ21CoderSetToleranceRule(s, nullptr, 0);
  // 18 shows that a null rule leaves neither earlier setting in force: the custom table held 64 -
  // 4 = 60 here and the rule would give 6 + 4 + 3 = 13.
  EXPECT_EQ(s->toleranceTable[4], 18);
  ES_SQ21CoderDestroy(s);
}

TEST(SQ21Coder, EncodeLineChecksItsPreconditions) {
  const auto img = MakeImage(3, 3, 20, 4, ImageStyle::Palette);
  ES_SQ21LineState* s = ES_SQ21CoderCreate(20, 3, 0, 3);
  ES_SQ21CoderEncodeLine(s, img[0].data());  // no output function
  EXPECT_EQ(s->lineCounter, 0);
  Sink sink;
  ES_SQ21CoderSetOutput(s, Collect, &sink);
  ES_SQ21CoderEncodeLine(s, nullptr);
  ES_SQ21CoderEncodeLine(nullptr, img[0].data());
  EXPECT_EQ(s->lineCounter, 0);
  for (const auto& row : img) ES_SQ21CoderEncodeLine(s, row.data());  // the fourth is ignored
  EXPECT_EQ(s->lineCounter, 3);
  EXPECT_EQ(ES_SQ21CoderFinish(s), 0);
  ES_SQ21CoderDestroy(s);
  std::vector<TestLine> lines;
  // The stream must hold exactly the three lines the coder was created for, with nothing from the
  // refused calls.
  ASSERT_TRUE(ReadWithTestReader(3, sink.bytes, 20, 3, &lines));
  EXPECT_EQ(CompareToSource(3, {img[0], img[1], img[2]}, lines), "");
  EXPECT_EQ(ES_SQ21CoderFinish(nullptr), 0);
}

TEST(SQ21Coder, LargeImagesNeverOverflowTheBuffer) {
  const struct {
    int32_t type;
    int width, height;
    bool grown;
  } cases[] = {
      {3, 2000, 60, false},   // about 11 KB a line at worst: several hand-outs
      {0, 19000, 8, false},   // 30.9 KB a line at worst: one line per hand-out
      {3, 8000, 4, true},     // a single line could pass 32 KB: the buffer grows
      {1, 15000, 5, true},
  };
  for (const auto& c : cases) {
    // Noise gives the coder little to match, which pushes the lines towards their worst-case size.
    const auto img = MakeImage(11, c.type, c.width, c.height, ImageStyle::Noise);
    const CoderRun r = RunCoder(c.type, img, c.width, 0, ES_SQ21CpuFeatures());
    EXPECT_EQ(r.capacity > ES_SQ21_CODER_BUFFER, c.grown) << c.type;
    EXPECT_GT(r.handOuts.size(), 1u);
    // A hand-out larger than the capacity would mean that lines were written past the buffer's end
    // before it was emptied.
    for (size_t n : r.handOuts) EXPECT_LE(int64_t(n), r.capacity);
    std::vector<TestLine> lines;
    ASSERT_TRUE(ReadWithTestReader(c.type, r.stream, c.width, c.height, &lines)) << c.type;
    EXPECT_EQ(CompareToSource(c.type, img, lines), "");
  }
}

TEST(SQ21Coder, FinishReportsTheOutputResult) {
  const auto img = MakeImage(5, 3, 3000, 12, ImageStyle::Noise);
  // With failAt 0 or 1 the other calls answer 0, yet the finish must still report 7: a failure is
  // kept and not overwritten by later successes.
  for (int failAt : {-1, 0, 1}) {
    ES_SQ21LineState* s = ES_SQ21CoderCreate(3000, 12, 0, 3);
    Sink sink;
    sink.failAt = failAt;
    ES_SQ21CoderSetOutput(s, Collect, &sink);
    for (const auto& row : img) ES_SQ21CoderEncodeLine(s, row.data());
    const int32_t r = ES_SQ21CoderFinish(s);
    EXPECT_EQ(r, failAt >= 0 ? 7 : 0) << failAt;
    // At least two hand-outs are needed, or failAt 1 would never be reached; for failAt 0 it also
    // shows that output goes on after a failure.
    EXPECT_GE(sink.calls.size(), 2u);
    EXPECT_EQ(s->outLength, 0);
    ES_SQ21CoderDestroy(s);
  }
  // Nothing coded: only the end of data goes out.
  ES_SQ21LineState* s = ES_SQ21CoderCreate(5, 0, 0, 0);
  Sink sink;
  sink.result = 3;
  ES_SQ21CoderSetOutput(s, Collect, &sink);
  // The only hand-out is made by the finish call itself, so its answer 3 has to be picked up there
  // too.
  EXPECT_EQ(ES_SQ21CoderFinish(s), 3);
  EXPECT_EQ(sink.bytes, (std::vector<uint8_t>{0xFF}));
  ES_SQ21CoderDestroy(s);
}

TEST(SQ21Coder, ResetPredictorsRestoresTheOrder) {
  ES_SQ21LineState* s = ES_SQ21CoderCreate(8, 4, 0, 0);
  Sink sink;
  ES_SQ21CoderSetOutput(s, Collect, &sink);
  const uint8_t line[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  ES_SQ21CoderEncodeLine(s, line);
  const uint8_t other[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  ES_SQ21CoderEncodeLine(s, other);  // a run on "up" moves it to the front
  // Checked before the reset because the restored order is simply 0 to 4: had nothing moved, the
  // loop below would pass even if the reset did nothing.
  EXPECT_NE(s->order[0], 0);
  ES_SQ21CoderResetPredictors(s);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s->order[i], i);
  ES_SQ21CoderDestroy(s);
}

}  // namespace
