// The pass-through encoder through the older codec entries, writing to a
// spool writer whose output the test collects.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "Library/Decomposer/EdgeSink/Factory/ES_SinkFactory.h"
#include "Library/Decomposer/EdgeSink/tests/EsTestEnv.h"
#include "rast/sif/SIF_ES_Registry.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Shared by the callback and the rig, whose constructor empties it, so a test should have one rig
// at a time.
Bytes g_out;

// Stores the count without a check, so the writer must pass a valid pointer for it. It accepts the
// whole block at once.
int Collect(uint32_t, const void* data, uint32_t length, uint32_t* written) {
  const auto* p = static_cast<const uint8_t*>(data);
  g_out.insert(g_out.end(), p, p + length);
  *written = length;
  return 1;
}

struct Rig {
  EsTestEnv env;
  ES_LineStore* store = nullptr;
  ES_Writer* writer = nullptr;
  ES_Codec* codec = nullptr;
  int32_t format8[4] = {ES_COLOR_GRAY, 1, 0, 0};

  // Set A comes from the test and set B is fixed as 8-bit gray. formatA may be null when the test
  // uses only set B, as the first test does.
  Rig(int32_t width, int32_t depthA, const int32_t* formatA) {
    g_out.clear();
    const ES_BufferNeeds needs{3, 0, 2, 2, 0, 0, 1, 1};
    store = ES_LineStoreCreate(env.sys(), width, 1, 4, &needs);
    writer = ES_SpoolWriterCreate(1 << 16, Collect, env.sys());
    codec = ES_CodecCreate(ES_CODEC_QUORIN, 0, ES_KIND_PIXELS, depthA, 0, formatA, 8, 0,
                           format8, store, writer, nullptr, env.sys());
    ES_SinkSpec spec{};
    spec.codecId = ES_CODEC_QUORIN;
    // A refused codec is null and has no operations to set up. The tests assert the codec before
    // using it.
    if (codec != nullptr) ES_CodecInitOps(codec, &spec);
    writer->ops.Open(writer, nullptr, 0, ES_WRITER_WRITE, 1);
  }
  ~Rig() {
    if (codec != nullptr) codec->ops.Destroy(codec);
    ES_LineStoreRelease(store);
  }
  // Closes the writer before looking at g_out, since bytes may still be waiting in it. Call it
  // once, after EndPage; nothing can be written to the page afterwards.
  Bytes Flushed() {
    writer->ops.Close(writer);
    return g_out;
  }
};

// Two spans, 0 to 1 and 2 to 4 with both ends included, cover the five pixels. Row 1 must
// therefore leave as 0B 0B EE EE EE. PutLine answers with the 5 bytes of its line and EndPage with
// the 15 of the page.
TEST(QuorinEncoder, EightBitSpanLinesLeaveAsPixels) {
  const int32_t w = 5, h = 3;
  Rig rig(w, 8, nullptr);
  ASSERT_NE(rig.codec, nullptr);
  ES_Codec* c = rig.codec;
  ASSERT_EQ(c->ops.SetPageMode(c, 0, nullptr), 0);  // the second set: 8-bit gray
  const int32_t gray[4] = {ES_COLOR_GRAY, 1, 0, 0};
  ASSERT_EQ(c->ops.StartPage(c, w, h, gray), 0);
  Bytes want;
  for (int32_t y = 0; y < h; ++y) {
    ES_SpanLine* line = ES_LineStoreGetSpanLine(rig.store);
    ASSERT_NE(line, nullptr);
    line->spanCount = 2;
    line->spans[0] = ES_Span{};
    line->spans[0].x0 = 0;
    line->spans[0].x1 = 1;
    line->spans[0].color[0] = static_cast<uint8_t>(10 + y);
    line->spans[1] = ES_Span{};
    line->spans[1].x0 = 2;
    line->spans[1].x1 = 4;
    line->spans[1].color[0] = 0xEE;
    EXPECT_EQ(c->ops.PutLine(c, line), w);  // the line's byte count
    for (int x = 0; x < w; ++x) want.push_back(x < 2 ? static_cast<uint8_t>(10 + y) : 0xEE);
  }
  EXPECT_EQ(c->ops.EndPage(c), w * h);
  EXPECT_EQ(rig.Flushed(), want);
}

TEST(QuorinEncoder, OneBitPixelLinesLeaveAsPackedBytes) {
  const int32_t w = 13, h = 2;
  const int32_t gray[4] = {ES_COLOR_GRAY, 1, 0, 0};
  Rig rig(w, 1, gray);
  ASSERT_NE(rig.codec, nullptr);
  ES_Codec* c = rig.codec;
  ASSERT_EQ(c->ops.SetPageMode(c, 1, nullptr), 0);
  ASSERT_EQ(c->ops.StartPage(c, w, h, gray), 0);
  // Two bytes a line, as 13 pixels do not fit in one. In 0xF8 the upper five bits are pixels 8 to
  // 12 and the lower three are padding.
  const Bytes want = {0xA5, 0xF8, 0x0F, 0x00};
  for (int32_t y = 0; y < h; ++y) {
    ES_PixelLine* line = ES_LineStoreGetPixelLine(rig.store, ES_LAYOUT_INTERLEAVED);
    ASSERT_NE(line, nullptr);
    line->planes[0][0] = want[2 * y];
    line->planes[0][1] = want[2 * y + 1];
    EXPECT_EQ(c->ops.PutPixelLine(c, line), 2);
  }
  // Span lines cannot carry a one-bit page.
  ES_SpanLine* span = ES_LineStoreGetSpanLine(rig.store);
  EXPECT_EQ(c->ops.PutLine(c, span), -1);
  // A refused line still belongs to the caller, so the test returns it to the store. It also adds
  // nothing to the page: EndPage reports 4 bytes, two for each pixel line.
  ES_LineStorePutSpanLine(rig.store, span);
  EXPECT_EQ(c->ops.EndPage(c), 4);
  EXPECT_EQ(rig.Flushed(), want);
}

// The same gray page is refused only for want of a page mode, so the order SetPageMode, then
// StartPage is required. Once the mode is set, an RGB page is refused because the set is gray. A
// codec number that is not known gives no codec at all.
TEST(QuorinEncoder, StartPageRefusals) {
  const int32_t gray[4] = {ES_COLOR_GRAY, 1, 0, 0};
  Rig rig(16, 8, gray);
  ASSERT_NE(rig.codec, nullptr);
  ES_Codec* c = rig.codec;
  EXPECT_EQ(c->ops.StartPage(c, 16, 2, gray), -1);  // no page mode
  ASSERT_EQ(c->ops.SetPageMode(c, 1, nullptr), 0);
  const int32_t rgb[4] = {ES_COLOR_RGB, 3, 0, 0};
  EXPECT_EQ(c->ops.StartPage(c, 16, 2, rgb), -1);
  EXPECT_EQ(ES_CodecCreate(0x1001, 0, ES_KIND_PIXELS, 8, 0, gray, 8, 0, gray, rig.store,
                           rig.writer, nullptr, rig.env.sys()),
            nullptr);
}

}  // namespace
