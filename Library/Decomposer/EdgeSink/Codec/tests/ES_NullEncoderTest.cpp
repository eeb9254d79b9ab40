// The Null codec writes exactly the page's raw pixel lines.
#include <gtest/gtest.h>

#include "Library/Decomposer/EdgeSink/Codec/ES_CodecDefaults.h"
#include "Library/Decomposer/EdgeSink/Codec/ES_NullEncoder.h"
#include "Library/Decomposer/EdgeSink/Codec/tests/CodecTestPage.h"
#include "Library/Decomposer/EdgeSink/ES_Writer.h"
#include "Library/Decomposer/EdgeSink/tests/EsTestEnv.h"

using namespace codec_test;

namespace {

// Each test builds its own codec and writer on the fixture's store and destroys them before
// TearDown releases it. g_capture points into the fixture while a test runs, since the output
// callback has no other way to find the buffer.
class NullEncoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_capture = &capture;
    const ES_BufferNeeds needs = {7, 0, 2, 4, 0, 0, 1, 1};
    store = ES_LineStoreCreate(env.sys(), kWidth, kHeight, 4, &needs);
    ASSERT_NE(store, nullptr);
  }
  void TearDown() override {
    EXPECT_EQ(ES_LineStoreRelease(store), 0);
    g_capture = nullptr;
  }
  // The codec holds two format sets. SetPageMode with 1 selects the first, with depthA and
  // kFormat; 0 selects the second, with kFormatB.
  ES_Codec* make(int32_t mode, ES_Writer* out, int32_t depthA = 8) {
    return ES_NullEncoderCreate(0, mode, depthA, 255, kFormat, 8, 255, kFormatB, store, out, nullptr,
                                env.sys());
  }
  static constexpr int kWidth = 123, kHeight = 17;
  static constexpr int32_t kFormat[4] = {ES_COLOR_RGB, 4, 2, 0};
  static constexpr int32_t kFormatB[4] = {ES_COLOR_KCMY, 4, 0, 0};
  EsTestEnv env;
  Capture capture;
  ES_LineStore* store = nullptr;
};

}  // namespace

TEST_F(NullEncoderTest, PageIsHeightTimesBytesPerLineOfRawPixels) {
  ES_Writer* out = ES_DeferredSpoolWriterCreate(4096, captureCallback, env.sys());
  ES_Codec* c = make(ES_NULL_SPANS, out);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(out->ops.Open(out, nullptr, 0, ES_WRITER_WRITE, 1), 0);
  ASSERT_EQ(c->ops.SetPageMode(c, 1, nullptr), 0);
  ASSERT_EQ(c->ops.StartPage(c, kWidth, kHeight, kFormat), 0);
  EXPECT_EQ(c->ops.GetLine(c), nullptr);  // the Null codec hands out no lines
  auto page = makePage(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    // The store has 2 span lines for 17 page lines, so PutLine must give each one back or this
    // call runs dry.
    ES_SpanLine* line = ES_LineStoreGetSpanLine(store);
    ASSERT_NE(line, nullptr);
    fillLine(line, page[y], y);
    ASSERT_EQ(c->ops.PutLine(c, line), kWidth * 4);
  }
  // 123 pixels of 4 bytes make 492 a line, and 17 lines make 8364.
  EXPECT_EQ(c->ops.EndPage(c), kWidth * 4 * kHeight);
  ASSERT_EQ(out->ops.Close(out), 0);
  ASSERT_EQ(capture.bytes.size(), static_cast<size_t>(kWidth * 4 * kHeight));
  // The colour bytes of every pixel are the page's.
  std::vector<uint8_t> want = raster(page, kWidth);
  // The output has 4 bytes a pixel and raster 3, so the two indexes step differently; the fourth
  // byte is not compared.
  for (int i = 0; i < kWidth * kHeight; ++i)
    for (int b = 0; b < 3; ++b)
      ASSERT_EQ(static_cast<uint8_t>(capture.bytes[i * 4 + b]), want[i * 3 + b]) << i;
  EXPECT_EQ(store->spanLinesFree, 2);  // every line went back
  c->ops.Destroy(c);
  out->ops.Destroy(out);
}

// StartPage checks its arguments against the selected set. The refusals cover no set, the format
// of the other set, a different third format value and double the width. EndPageMode drops the
// selection, and the format accepted before is then refused.
TEST_F(NullEncoderTest, StartPageNeedsASelectedSetAndItsPixelFormat) {
  ES_Writer* out = ES_SpoolWriterCreate(64, captureCallback, env.sys());
  ES_Codec* c = make(ES_NULL_SPANS, out);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->ops.StartPage(c, kWidth, kHeight, kFormat), -1);  // no set selected
  ASSERT_EQ(c->ops.SetPageMode(c, 0, nullptr), 0);                 // set B: KCMY
  EXPECT_EQ(c->ops.StartPage(c, kWidth, kHeight, kFormat), -1);
  EXPECT_EQ(c->ops.StartPage(c, kWidth, kHeight, kFormatB), 0);
  const int32_t otherPad[4] = {ES_COLOR_KCMY, 4, 1, 0};
  EXPECT_EQ(c->ops.StartPage(c, kWidth, kHeight, otherPad), -1);
  // Wider than the line store's buffers: refused rather than read past them.
  EXPECT_EQ(c->ops.StartPage(c, kWidth * 2, kHeight, kFormatB), -1);
  ASSERT_EQ(c->ops.EndPageMode(c, 0), 0);
  EXPECT_EQ(c->ops.StartPage(c, kWidth, kHeight, kFormatB), -1);
  c->ops.Destroy(c);
  out->ops.Destroy(out);
}

// A line of 123 one-bit pixels packs into (123 + 7) / 8 = 16 bytes a plane, so each call returns
// 64 and the page 128. Letters mark plane and line: plane 0 holds a then e, plane 3 holds d then
// h. The captured output is plane after plane, both lines of one before the next, although the
// lines went in with all four planes together.
TEST_F(NullEncoderTest, PlanarLinesGoToOneInnerWriterPerPlaneAndBilevelLinesArePacked) {
  ES_Writer* out = ES_MultiSpoolWriterCreate(1024, 4, captureCallback, env.sys());
  ES_Codec* c = make(ES_NULL_PLANES, out, 1);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(out->ops.Open(out, nullptr, 0, ES_WRITER_WRITE, 1), 0);
  ASSERT_EQ(c->ops.SetPageMode(c, 1, nullptr), 0);
  ASSERT_EQ(c->ops.StartPage(c, kWidth, 2, kFormat), 0);
  const int bytes = (kWidth + 7) / 8;
  for (int y = 0; y < 2; ++y) {
    ES_PixelLine* line = ES_LineStoreGetPixelLine(store, ES_LAYOUT_PLANAR);
    ASSERT_NE(line, nullptr);
    for (int p = 0; p < 4; ++p) std::memset(line->planes[p], 'a' + p + 4 * y, static_cast<size_t>(bytes));
    ASSERT_EQ(c->ops.PutPixelLine(c, line), 4 * bytes);
  }
  EXPECT_EQ(c->ops.EndPage(c), 8 * bytes);
  ASSERT_EQ(out->ops.Close(out), 0);
  std::string want;
  for (int p = 0; p < 4; ++p)
    for (int y = 0; y < 2; ++y) want += std::string(static_cast<size_t>(bytes), static_cast<char>('a' + p + 4 * y));
  EXPECT_EQ(capture.bytes, want);
  EXPECT_EQ(store->pixelLinesFree, 4);
  c->ops.Destroy(c);
  out->ops.Destroy(out);
}

TEST(ES_CodecDefaults, FiltersForwardLineRequestsToTheNextStage) {
  struct Next {
    ES_Codec pub;
  } next{};
  // Static so that the lambda can name it without a capture; a lambda that captures does not
  // convert to the plain function pointer ops holds.
  static ES_SpanLine line;
  next.pub.ops.GetLine = [](ES_Codec*) -> ES_SpanLine* { return &line; };
  next.pub.ops.GetPixelLine = ES_CodecNoPixelLine;
  ES_Codec filter{};
  filter.next = &next.pub;
  EXPECT_EQ(ES_FilterForwardGetLine(&filter), &line);
  EXPECT_EQ(ES_FilterForwardGetPixelLine(&filter), nullptr);
  // With no next stage the request must end in null instead of following the null pointer.
  filter.next = nullptr;
  EXPECT_EQ(ES_FilterForwardGetLine(&filter), nullptr);
  EXPECT_EQ(ES_CodecRefuseLine(&filter, &line), -1);
  EXPECT_EQ(ES_CodecRefusePixelLine(&filter, nullptr), -1);
}
