// The span codec, checked by replaying its records with an interpreter
// written from the record format (not from the coder).
#include <gtest/gtest.h>

#include "Library/Decomposer/EdgeSink/Codec/ES_SpanCodec.h"
#include "Library/Decomposer/EdgeSink/Codec/tests/CodecTestPage.h"
#include "Library/Decomposer/EdgeSink/ES_Writer.h"
#include "Library/Decomposer/EdgeSink/tests/EsTestEnv.h"

using namespace codec_test;

namespace {

uint32_t big32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Replays a record stream into lines of 3 colour bytes (pixel bytes 0..2).
// Blank lines are white.  Fails the test on any malformed record.
struct Replay {
  int width;
  std::vector<uint8_t> out;
  std::vector<uint8_t> line;
  int headers = 0;
  int blankHeaders = 0;

  explicit Replay(int w) : width(w), line(static_cast<size_t>(w) * 3, 0xFF) {}

  void white(uint32_t n) {
    std::fill(line.begin(), line.end(), 0xFF);
    for (uint32_t i = 0; i < n; ++i) out.insert(out.end(), line.begin(), line.end());
  }

  void paint(int& x, const uint8_t* c) {  // c: colour bytes as stored (2, 1, 0)
    ASSERT_LT(x, width);
    line[x * 3 + 0] = c[2];
    line[x * 3 + 1] = c[1];
    line[x * 3 + 2] = c[0];
    ++x;
  }

  void records(const uint8_t* p, size_t n) {
    size_t i = 0;
    int x = 0;
    while (i < n) {
      uint8_t b0 = p[i];
      if (b0 & 0x80) {  // short run
        ASSERT_LE(i + 4, n);
        x += (b0 >> 3) & 0x0F;
        for (int k = 0; k < (b0 & 7); ++k) paint(x, p + i + 1);
        i += 4;
        continue;
      }
      ASSERT_LE(i + 4, n);
      int skip = (b0 & 0x0F) << 10 | p[i + 1] << 2 | p[i + 2] >> 6;
      int count = (p[i + 2] & 0x3F) << 8 | p[i + 3];
      x += skip;
      i += 4;
      if (b0 & 0x40) {  // long run
        if (count > 0) {
          ASSERT_LE(i + 4, n);
          ASSERT_EQ(p[i], 0);
          for (int k = 0; k < count; ++k) paint(x, p + i + 1);
          i += 4;
        }
      } else {  // literal block
        ASSERT_LE(i + 3 * static_cast<size_t>(count) + count % 4, n);
        for (int k = 0; k < count; ++k) paint(x, p + i + 3 * k);
        i += 3 * static_cast<size_t>(count);
        for (int k = 0; k < count % 4; ++k) ASSERT_EQ(p[i + k], 0);
        i += count % 4;
      }
      ASSERT_LE(x, width);
    }
    out.insert(out.end(), line.begin(), line.end());
  }

  void stream(const std::string& s) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
    size_t i = 0;
    while (i < s.size()) {
      ASSERT_LE(i + 7, s.size());
      ASSERT_EQ(p[i], 'P');
      ASSERT_EQ(p[i + 2], 0);
      uint32_t length = big32(p + i + 3);
      headers++;
      if (p[i + 1] == 0x02) {
        ASSERT_LE(i + 12, s.size());
        ASSERT_EQ(p[i + 7], 0x80);
        white(big32(p + i + 8));
        blankHeaders++;
        i += 12;
      } else {
        ASSERT_EQ(p[i + 1], 0x01);
        i += 7;
      }
      if (length > 0) {
        ASSERT_LE(i + length, s.size());
        records(p + i, length);
        i += length;
      }
    }
  }
};

class SpanCodecTest : public ::testing::Test {
 protected:
  void SetUp() override { g_capture = &capture; }
  void TearDown() override { g_capture = nullptr; }

  // Runs a page through the codec into a deferred writer; the captured bytes.
  std::string encode(const std::vector<Line>& page, int w, size_t writerBuffer = 1 << 16) {
    const ES_BufferNeeds needs = {1, 0, 2 + 2, 0, 0, 0, 1, 1};
    ES_LineStore* store = ES_LineStoreCreate(env.sys(), w, static_cast<int>(page.size()), 4, &needs);
    EXPECT_NE(store, nullptr);
    ES_Writer* out = ES_DeferredSpoolWriterCreate(writerBuffer, captureCallback, env.sys());
    ES_Codec* c = ES_SpanCodecCreate(store, out, nullptr, env.sys());
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(out->ops.Open(out, nullptr, 0, ES_WRITER_WRITE, 1), 0);
    const int32_t colour[4] = {ES_COLOR_RGB, 4, 2, 0};
    EXPECT_EQ(c->ops.SetPageMode(c, 1, nullptr), 0);
    EXPECT_EQ(c->ops.StartPage(c, w, static_cast<int>(page.size()), colour), 0);
    for (size_t y = 0; y < page.size(); ++y) {
      ES_SpanLine* line = c->ops.GetLine(c);
      EXPECT_NE(line, nullptr);
      if (line == nullptr) break;
      fillLine(line, page[y], static_cast<int>(y));
      EXPECT_EQ(c->ops.PutLine(c, line), 0);
    }
    EXPECT_EQ(c->ops.EndPage(c), 0);
    EXPECT_EQ(out->ops.Close(out), 0);
    EXPECT_EQ(c->ops.Destroy(c), 0);
    out->ops.Destroy(out);
    EXPECT_EQ(ES_LineStoreRelease(store), 0);  // the codec gave its reference back
    return capture.bytes;
  }

  EsTestEnv env{32u << 20};
  Capture capture;
};

}  // namespace

TEST_F(SpanCodecTest, MixedPageReplaysToTheInputRaster) {
  for (int w : {40, 333, 2000}) {
    capture = Capture{};
    auto page = makePage(w, 24);
    std::string bytes = encode(page, w);
    Replay r(w);
    r.stream(bytes);
    ASSERT_EQ(r.out.size(), raster(page, w).size()) << w;
    EXPECT_TRUE(r.out == raster(page, w)) << w;
    EXPECT_GE(r.blankHeaders, 2) << w;  // blank lines inside and at the end
  }
}

TEST_F(SpanCodecTest, LinesWiderThanTheOldRecordBufferAndTheLongFields) {
  // 7016 pixels (A3 at 600 dpi) of noise needs more than 20,000 record
  // bytes; 20,000 pixels exceed the 14-bit skip and count fields.
  for (int w : {7016, 20000}) {
    capture = Capture{};
    std::vector<Line> page;
    page.push_back({{0, w - 1, true, 0}});
    page.push_back({{0, w - 1, false, 0x010203u}});
    page.push_back({{0, w - 1, false, 0x010203u}});
    page.push_back({{0, 9, false, 0x010203u}, {10, w - 1, true, 0}});
    std::string bytes = encode(page, w, 4096);
    Replay r(w);
    r.stream(bytes);
    EXPECT_TRUE(r.out == raster(page, w)) << w;
  }
}

TEST_F(SpanCodecTest, AllWhitePageWritesOneClosingHeader) {
  const int w = 50, h = 9;
  std::vector<Line> page(h, Line{{0, w - 1, false, 0xFFFFFFu}});
  std::string bytes = encode(page, w);
  const uint8_t want[12] = {'P', 2, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, h};
  ASSERT_EQ(bytes.size(), 12u);
  EXPECT_EQ(0, std::memcmp(bytes.data(), want, 12));
}

TEST_F(SpanCodecTest, RepeatedLineIsOneSkipRecord) {
  const int w = 30;
  std::vector<Line> page(2, Line{{0, 9, false, 0x112233u}, {10, 29, false, 0x445566u}});
  std::string bytes = encode(page, w);
  // Line 1: header and two long runs (counts 10, 20 > 7).  Line 2: header and
  // one long skip-only record of 30 pixels.
  ASSERT_EQ(bytes.size(), 7u + 16u + 7u + 4u);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data()) + 7 + 16;
  EXPECT_EQ(big32(p + 3), 4u);
  EXPECT_EQ(p[7], 0x40);
  EXPECT_EQ((p[8] << 2 | p[9] >> 6), 30);
  EXPECT_EQ(p[9] & 0x3F, 0);
  EXPECT_EQ(p[10], 0);
}

TEST_F(SpanCodecTest, LiteralBlockIsPaddedByCountModFour) {
  const int w = 5;
  // Three blank lines, then five different pixels over the white line: one
  // literal block of 5.
  std::vector<Line> page(3, Line{{0, w - 1, false, 0xFFFFFFu}});
  page.push_back({{0, 4, true, 0}});
  std::string bytes = encode(page, w);
  ASSERT_EQ(bytes.size(), 12u + 4u + 15u + 1u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[12]), 0x00);
  EXPECT_EQ(static_cast<uint8_t>(bytes[15]), 5);
  EXPECT_EQ(bytes.back(), '\0');
  Replay r(w);
  r.stream(bytes);
  EXPECT_TRUE(r.out == raster(page, w));
}
