// The JBIG encoder as the chain sees it: the page's chunks, joined, decode
// with the system's JBIG library to exactly the lines given.
#include <gtest/gtest.h>

extern "C" {
#include <jbig.h>
}

#include <cstring>
#include <random>
#include <vector>

#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "Library/Decomposer/EdgeSink/tests/EsTestEnv.h"
#include "rast/sif/SIF_ES_JBIGCore.h"
#include "rast/sif/SIF_ES_JBIGEncoder.h"
#include "rast/sif/SIF_ES_Registry.h"
#include "rast/tests/doubles/StreamWriterGroupDouble.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Chunk {
  Bytes lengthBytes;
  Bytes data;
};

// Reads the page-data records back; fails on anything else in the stream.
bool ReadChunks(const Bytes& s, std::vector<Chunk>* out) {
  size_t i = 0;
  while (i < s.size()) {
    // Five bytes are the smallest possible record: three fixed bytes, the length type and one
    // length byte.
    if (s.size() - i < 5 || s[i] != 0x52 || s[i + 1] != 0xA4 || s[i + 2] != 0xB1) return false;
    i += 3;
    const uint8_t type = s[i];
    const size_t width = type == 0xA1 ? 1 : type == 0xA2 ? 2 : type == 0xA4 ? 4 : 0;
    if (width == 0 || s.size() - i < 1 + width) return false;
    uint32_t n = 0;
    // Lengths are little-endian: 0xA2 0x2C 0x01 reads as 0x2C + 0x01 * 256 = 300.
    for (size_t k = 0; k < width; ++k) n |= static_cast<uint32_t>(s[i + 1 + k]) << (8 * k);
    Chunk c;
    c.lengthBytes.assign(s.begin() + static_cast<ptrdiff_t>(i),
                         s.begin() + static_cast<ptrdiff_t>(i + 1 + width));
    i += 1 + width;
    // Compared as a remainder, which cannot wrap because i never passes s.size() here.
    if (s.size() - i < n) return false;
    c.data.assign(s.begin() + static_cast<ptrdiff_t>(i), s.begin() + static_cast<ptrdiff_t>(i + n));
    i += n;
    out->push_back(std::move(c));
  }
  return true;
}

Bytes Decode(const Bytes& data, uint32_t* w, uint32_t* h) {
  jbg_dec_state d;
  jbg_dec_init(&d);
  // The decoder wants a non-const buffer, hence the copy. The plane stays empty if decoding fails,
  // so the comparison with the rows fails too.
  Bytes copy = data, plane;
  const int rc = jbg_dec_in(&d, copy.data(), copy.size(), nullptr);
  if (rc == JBG_EOK) {
    *w = static_cast<uint32_t>(jbg_dec_getwidth(&d));
    *h = static_cast<uint32_t>(jbg_dec_getheight(&d));
    const unsigned char* p = jbg_dec_getimage(&d, 0);
    plane.assign(p, p + jbg_dec_getsize(&d));
  } else {
    ADD_FAILURE() << jbg_strerror(rc);
  }
  jbg_dec_free(&d);
  return plane;
}

// A codec wired to a real line store and a stream double, for one line width. The constructor may
// leave codec null, so tests assert on it before use. The destructor body runs before the members
// go, so the codec and the store are let go while env and group still exist.
struct Rig {
  EsTestEnv env{32u << 20};
  StreamWriterGroupDouble group;
  ES_LineStore* store = nullptr;
  ES_Codec* codec = nullptr;
  int32_t format[4] = {ES_COLOR_GRAY, 1, 0, 0};

  explicit Rig(int32_t width) {
    const ES_BufferNeeds needs{3, 0, 2, 2, 0, 0, 1, 1};
    store = ES_LineStoreCreate(env.sys(), width, 1, 4, &needs);
    ES_LineStoreAddRef(store);  // the encoder's reference
    ES_SinkSpec spec{};
    spec.codecId = ES_CODEC_JBIG;
    codec = SIF_ES_CodecCreate(ES_CODEC_JBIG, 0, ES_KIND_SPAN, 1, 0, format, nullptr, 8, 0,
                               format, nullptr, store, group.group(), nullptr, SIF_ES_GetMap16(),
                               SIF_ES_GetMap256(), env.sys());
    if (codec != nullptr) SIF_ES_CodecInitOps(codec, &spec);
  }
  ~Rig() {
    if (codec != nullptr) codec->ops.Destroy(codec);
    // Gives back the reference from creation only. The second one was taken on the encoder's
    // behalf.
    ES_LineStoreRelease(store);
  }
  // One page of rows of (w + 7) / 8 bytes; the first failing result.
  int Page(int32_t w, int32_t h, const Bytes& rows, uint8_t padding = 0) {
    // Each step runs only if the ones before it returned 0, so the caller sees the first failure.
    int r = codec->ops.SetPageMode(codec, 1, nullptr);
    if (r == 0) r = codec->ops.StartPage(codec, w, h, format);
    const size_t stride = (static_cast<size_t>(w) + 7) / 8;
    for (int32_t y = 0; y < h && r == 0; ++y) {
      ES_PixelLine* line = ES_LineStoreGetPixelLine(store, ES_LAYOUT_INTERLEAVED);
      // -100 sets a store without a free line apart from the codec's own -1. This path leaves
      // without EndPageMode.
      if (line == nullptr) return -100;
      std::memcpy(line->planes[0], rows.data() + y * stride, stride);
      // Dirties only the unused low bits: for w = 13 a padding of 0xFF becomes 0xFF >> 5 = 0x07.
      // Without the test on w % 8, a width of whole bytes would have real pixels overwritten.
      if (w % 8) line->planes[0][stride - 1] |= static_cast<uint8_t>(padding >> (w % 8));
      r = codec->ops.PutPixelLine(codec, line);
    }
    if (r == 0) r = codec->ops.EndPage(codec);
    // Runs after a failed page as well, and its result is dropped so that it cannot hide r.
    codec->ops.EndPageMode(codec, 0);
    return r;
  }
};

Bytes Noise(int32_t w, int32_t h, int percent, unsigned seed) {
  // Padding bits stay clear, which lets the tests compare decoded planes with these rows directly.
  const size_t stride = (static_cast<size_t>(w) + 7) / 8;
  Bytes rows(stride * static_cast<size_t>(h), 0);
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (static_cast<int>(rng() % 100) < percent)
        rows[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  return rows;
}

TEST(JbigEncoderTest, ChunksJoinedDecodeToThePage) {
  struct Case {
    int32_t w, h;
    int percent;
  } cases[] = {{640, 90, 0}, {333, 77, 8}, {1200, 40, 50}};
  // The cases are an all-white page, a width that leaves three padding bits (333 = 41 * 8 + 5),
  // and dense noise.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    Rig rig(c.w);
    ASSERT_NE(rig.codec, nullptr);
    const Bytes rows = Noise(c.w, c.h, c.percent, static_cast<unsigned>(c.w));
    ASSERT_EQ(rig.Page(c.w, c.h, rows), 0);
    std::vector<Chunk> chunks;
    ASSERT_TRUE(ReadChunks(rig.group.streams.at(0), &chunks));
    // The header chunk and at least one chunk of coded data.
    ASSERT_GE(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].data.size(), 20u);  // the header alone
    Bytes joined;
    for (const Chunk& k : chunks) joined.insert(joined.end(), k.data.begin(), k.data.end());
    ASSERT_GE(joined.size(), 2u);
    EXPECT_EQ(joined[joined.size() - 2], 0xFF);
    EXPECT_EQ(joined.back(), 0x02);
    uint32_t w = 0, h = 0;
    EXPECT_EQ(Decode(joined, &w, &h), rows);
    EXPECT_EQ(w, static_cast<uint32_t>(c.w));
    EXPECT_EQ(h, static_cast<uint32_t>(c.h));
    // One header chunk and at most one chunk per line; a line that yields no chunk is allowed.
    EXPECT_LE(chunks.size(), static_cast<size_t>(c.h) + 1);
  }
}

TEST(JbigEncoderTest, WidestNoisyLinesDecode) {
  // Near the widest line the line store holds, in noise that codes to about a
  // bit per pixel: every chunk stays within the output buffer.
  const int32_t w = 32000, h = 6;
  Rig rig(w);
  ASSERT_NE(rig.codec, nullptr);
  const Bytes rows = Noise(w, h, 50, 7);
  ASSERT_EQ(rig.Page(w, h, rows), 0);
  std::vector<Chunk> chunks;
  ASSERT_TRUE(ReadChunks(rig.group.streams.at(0), &chunks));
  Bytes joined;
  for (const Chunk& k : chunks) {
    // A line here is 4000 bytes of pixels, and noise at 50% hardly compresses, so this puts the
    // limit under real load.
    EXPECT_LE(k.data.size(), static_cast<size_t>(SIF_JBIG_OUTPUT_BYTES));
    joined.insert(joined.end(), k.data.begin(), k.data.end());
  }
  uint32_t dw = 0, dh = 0;
  EXPECT_EQ(Decode(joined, &dw, &dh), rows);
}

TEST(JbigEncoderTest, PaddingBitsAreCleared) {
  Rig clean(13), dirty(13);
  const Bytes rows = Noise(13, 30, 30, 3);
  ASSERT_EQ(clean.Page(13, 30, rows), 0);
  // Same rows, but with the three padding bits set in each line. The whole streams must match,
  // record framing included.
  ASSERT_EQ(dirty.Page(13, 30, rows, 0xFF), 0);
  EXPECT_EQ(clean.group.streams.at(0), dirty.group.streams.at(0));
}

// The cases sit on the edges of each form. 255 still fits one byte, 0x7FFE is the last value shown
// in two, and 0x7FFF already takes four.
TEST(JbigEncoderTest, TypedLengths) {
  struct Case {
    uint32_t n;
    Bytes want;
  } cases[] = {{0, {0xA1, 0}},
               {255, {0xA1, 0xFF}},
               {300, {0xA2, 0x2C, 0x01}},
               {0x7FFE, {0xA2, 0xFE, 0x7F}},
               {0x7FFF, {0xA4, 0xFF, 0x7F, 0, 0}},
               {0x12345678, {0xA4, 0x78, 0x56, 0x34, 0x12}}};
  for (const Case& c : cases) {
    // Room for the longest form, a type byte and four length bytes. The return value says how many
    // of them were filled.
    uint8_t out[5];
    const int n = SIF_ES_TypedLength(c.n, out);
    EXPECT_EQ(Bytes(out, out + n), c.want) << c.n;
  }
}

TEST(JbigEncoderTest, StartPageRefusals) {
  Rig rig(64);
  ASSERT_NE(rig.codec, nullptr);
  ES_Codec* c = rig.codec;
  EXPECT_EQ(c->ops.StartPage(c, 64, 4, rig.format), -1);  // no page mode
  ASSERT_EQ(c->ops.SetPageMode(c, 1, nullptr), 0);
  // Differs from the rig's format only in the second number, 3 in place of 1.
  int32_t other[4] = {ES_COLOR_GRAY, 3, 0, 0};
  EXPECT_EQ(c->ops.StartPage(c, 64, 4, other), -1);
  EXPECT_EQ(c->ops.StartPage(c, SIF_JBIG_MAX_WIDTH + 1, 4, rig.format), -1);
  // Accepted after two refusals in the same page mode, so a refused StartPage must not spoil the
  // next one. The store is only 64 wide, which does not matter as no line is put.
  EXPECT_EQ(c->ops.StartPage(c, SIF_JBIG_MAX_WIDTH, 4, rig.format), 0);
  EXPECT_EQ(c->ops.EndPage(c), 0);  // lines never given: the coder closes the image
}

TEST(JbigEncoderTest, FailedWritesFailTheLine) {
  for (int failing : {0, 1, 2, 3}) {
    SCOPED_TRACE(failing);
    Rig rig(64);
    ASSERT_NE(rig.codec, nullptr);
    // Set after the codec is built and before the page starts. Page returns the first non-zero
    // result, so the -1 may come from a line or from EndPage.
    rig.group.failWrite = failing;
    EXPECT_EQ(rig.Page(64, 8, Noise(64, 8, 40, 1)), -1);
  }
}

TEST(JbigEncoderTest, SpanLinesLeaveAsRawBytes) {
  Rig rig(20);
  ASSERT_NE(rig.codec, nullptr);
  ES_Codec* c = rig.codec;
  ASSERT_EQ(c->ops.SetPageMode(c, 1, nullptr), 0);
  ASSERT_EQ(c->ops.StartPage(c, 20, 2, rig.format), 0);
  const size_t headerRecord = rig.group.streams.at(0).size();
  // StartPage may not write the header yet, or its record would come before the raw bytes compared
  // at the end.
  EXPECT_EQ(headerRecord, 0u);  // the header is still pending
  for (uint8_t colour : {0x5A, 0xC3}) {
    ES_SpanLine* line = ES_LineStoreGetSpanLine(rig.store);
    ASSERT_NE(line, nullptr);
    line->spanCount = 1;
    line->spans[0] = ES_Span{};
    line->spans[0].x0 = 0;
    // x1 is inclusive: 0 to 19 covers all 20 pixels, which is three bytes per line.
    line->spans[0].x1 = 19;
    line->spans[0].color[0] = colour;
    ASSERT_EQ(c->ops.PutLine(c, line), 0);
  }
  // Each line is its colour byte three times, with no record framing and no JBIG header. The span
  // path bypasses the coder.
  EXPECT_EQ(rig.group.streams.at(0), Bytes({0x5A, 0x5A, 0x5A, 0xC3, 0xC3, 0xC3}));
}

}  // namespace
