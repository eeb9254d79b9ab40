// Line store geometry, free lists, failure paths and the span-line helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "Library/Decomposer/EdgeSink/tests/EsTestEnv.h"

namespace {

// Fills a line with spans given as (x0, x1, image?, colour) and, for image
// spans, pixels whose bytes are derived from x.
struct SpanDef {
  // Both ends are inclusive: 4 to 9 covers six pixels, and the next span starts at 10.
  int x0, x1;
  bool image;
  uint8_t c[4];
};

// Rebuilds the line from scratch, so one line can be filled again within a test. Order and overlap
// are not checked, which lets a test build a malformed line on purpose. Image bytes wrap at 256;
// pixel 8 starts with 8 * 7 = 56.
void fill(ES_SpanLine* line, const std::vector<SpanDef>& defs, int bpp) {
  line->spanCount = 0;
  line->imageKind = ES_LINE_SOLID;
  for (const SpanDef& d : defs) {
    ES_Span& s = line->spans[line->spanCount++];
    s = ES_Span{};
    s.x0 = static_cast<int16_t>(d.x0);
    s.x1 = static_cast<int16_t>(d.x1);
    if (d.image) {
      s.flags = ES_SPAN_IMAGE;
      // The span points into the line's own pixel buffer at its first pixel, so with 4 bytes per
      // pixel a span from x 4 starts 16 bytes in.
      s.pixels = line->pixels + d.x0 * bpp;
      for (int x = d.x0; x <= d.x1; ++x)
        for (int b = 0; b < bpp; ++b) line->pixels[x * bpp + b] = static_cast<uint8_t>(x * 7 + b * 31);
      // One image span is enough to make the whole line mixed; later solid spans leave the kind as
      // it is.
      line->imageKind = ES_LINE_MIXED;
    } else {
      std::memcpy(s.color, d.c, 4);
    }
  }
}

}  // namespace

struct GeometryCase {
  int width;
  ES_BufferNeeds needs;
  int widened, left, right;
};

TEST(ES_LineStore, GeometryFollowsTheNeeds) {
  const GeometryCase cases[] = {
      // This printer's chain: margins 32 and 3, alignments 1.
      {4961, {0, 0, 4, 0, 32, 3, 1, 1}, 4961, 32, 3},
      // No margins: the left margin is still one alignment (1 pixel).
      {640, {0, 0, 1, 0, 0, 0, 1, 1}, 640, 1, 0},
      // Width 100, width alignment 8: 100 + 100 mod 8.
      {100, {0, 0, 1, 0, 0, 0, 1, 8}, 104, 1, 0},
      // A width below the alignment takes the alignment.
      {5, {0, 0, 1, 0, 0, 0, 1, 8}, 8, 1, 0},
      // Margin alignment 4: left 6 + 6 mod 4, right 3 + (3 + 50) mod 4.
      {50, {0, 0, 1, 0, 6, 3, 4, 1}, 50, 8, 4},
  };
  for (const GeometryCase& c : cases) {
    EsTestEnv env;
    ES_LineStore* s = ES_LineStoreCreate(env.sys(), c.width, 10, 4, &c.needs);
    ASSERT_NE(s, nullptr) << c.width;
    EXPECT_EQ(s->widenedWidth, c.widened) << c.width;
    EXPECT_EQ(s->leftMargin, c.left) << c.width;
    EXPECT_EQ(s->rightMargin, c.right) << c.width;
    // The stride counts pixels, not bytes. The first case gives 32 + 4961 + 3 = 4996, the last 8 +
    // 50 + 4 = 62.
    EXPECT_EQ(s->stride, c.left + c.widened + c.right) << c.width;
    EXPECT_EQ(ES_LineStoreRelease(s), 0);
  }
}

TEST(ES_LineStore, HandsOutEachBufferOnceAndTakesItBack) {
  EsTestEnv env;
  // Two span lines and one pixel line, so a third span line or a second pixel line must come back
  // null. The stride is 32 + 200 + 3 = 235.
  const ES_BufferNeeds needs = {0, 0, 2, 1, 32, 3, 1, 1};
  ES_LineStore* s = ES_LineStoreCreate(env.sys(), 200, 10, 4, &needs);
  ASSERT_NE(s, nullptr);
  ES_SpanLine* a = ES_LineStoreGetSpanLine(s);
  ES_SpanLine* b = ES_LineStoreGetSpanLine(s);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(ES_LineStoreGetSpanLine(s), nullptr);
  // The margins lie before the line: spans and pixels start at the left margin.
  EXPECT_EQ(a->spans, a->spanMemory + 32);
  EXPECT_EQ(a->pixels, a->pixelMemory + 32 * 4);
  EXPECT_EQ(a->spanCount, 0);
  ES_LineStorePutSpanLine(s, a);
  // The other span line is still out, so the one just put back is the only one that can be
  // returned.
  EXPECT_EQ(ES_LineStoreGetSpanLine(s), a);

  // 2 is not a known layout. The refusal must not use up the single pixel line, which the next
  // call still obtains.
  EXPECT_EQ(ES_LineStoreGetPixelLine(s, 2), nullptr);
  ES_PixelLine* p = ES_LineStoreGetPixelLine(s, ES_LAYOUT_PLANAR);
  ASSERT_NE(p, nullptr);
  // Each plane has its own margins, so neighbouring planes start a full stride of 235 bytes apart,
  // not 200.
  for (int i = 1; i < 4; ++i) EXPECT_EQ(p->planes[i] - p->planes[i - 1], s->stride);
  EXPECT_EQ(p->planes[0], p->memory + 32);
  EXPECT_EQ(ES_LineStoreGetPixelLine(s, ES_LAYOUT_INTERLEAVED), nullptr);
  ES_LineStorePutPixelLine(s, p);
  ES_PixelLine* q = ES_LineStoreGetPixelLine(s, ES_LAYOUT_INTERLEAVED);
  ASSERT_EQ(q, p);
  // The same memory is laid out anew for each request. Interleaved pixels take 4 bytes, so the
  // left margin of 32 pixels is 128 bytes here, against 32 bytes in a plane.
  EXPECT_EQ(q->planes[0], q->memory + 32 * 4);
  EXPECT_EQ(q->planes[1], nullptr);
  ES_LineStorePutPixelLine(s, q);
  ES_LineStorePutSpanLine(s, a);
  ES_LineStorePutSpanLine(s, b);

  // A store without span lines hands out none.
  const ES_BufferNeeds none = {0, 0, 0, 0, 0, 0, 1, 1};
  ES_LineStore* empty = ES_LineStoreCreate(env.sys(), 200, 10, 4, &none);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(ES_LineStoreGetSpanLine(empty), nullptr);
  EXPECT_EQ(ES_LineStoreRelease(empty), 0);
  EXPECT_EQ(ES_LineStoreRelease(s), 0);
}

TEST(ES_LineStore, ReferencesKeepItAliveAndTheLastReleaseGivesAllMemoryBack) {
  EsTestEnv env;
  const int64_t before = env.used();
  const ES_BufferNeeds needs = {0, 0, 3, 2, 32, 3, 1, 1};
  ES_LineStore* s = ES_LineStoreCreate(env.sys(), 1000, 10, 4, &needs);
  ASSERT_NE(s, nullptr);
  EXPECT_GT(env.used(), before);
  EXPECT_EQ(ES_LineStoreAddRef(s), s);
  // Release returns the references that remain. The first call only undoes the AddRef; the second
  // reaches 0 and frees the store, after which the pointer must not be used.
  EXPECT_EQ(ES_LineStoreRelease(s), 1);
  EXPECT_EQ(ES_LineStoreRelease(s), 0);
  EXPECT_EQ(env.used(), before);
}

TEST(ES_LineStore, FailsWholeWhenAnyBufferCannotBeHad) {
  // The pool holds the records but not the pixel buffers of wide lines.
  EsTestEnv env(512 * 1024);
  const int64_t before = env.used();
  const ES_BufferNeeds needs = {0, 0, 4, 4, 32, 3, 1, 1};
  // Each of the eight lines needs at least 30000 * 4 = 120000 bytes of pixels, about 960000 in all
  // against a pool of 524288. The width itself still fits a 16-bit coordinate, so memory is what
  // runs out.
  EXPECT_EQ(ES_LineStoreCreate(env.sys(), 30000, 10, 4, &needs), nullptr);
  EXPECT_EQ(env.used(), before);
}

// Whichever of its allocations runs out (the store record, a span line's
// record, span array or pixel buffer, a pixel line's record or buffer), the
// creation fails and gives back everything it took.
TEST(ES_LineStore, FailsCleanlyAtEveryAllocation) {
  const ES_BufferNeeds needs = {0, 0, 3, 2, 32, 3, 1, 1};
  int failures = 0, successes = 0;
  // 97 rounds from 0 to 196608 bytes. One pixel buffer takes at least 2000 * 4 = 8000 bytes, so
  // with steps of 2048 several rounds end inside each of those buffers.
  for (int64_t room = 0; room <= 192 * 1024; room += 2048) {
    EsTestEnv env(1u << 20);
    const SYS_PoolStats s = ES_Sys_PoolStatistics(env.sys());
    // Take the free rest of the first growth, then all of the middle but
    // the room: the pool has exactly the room left.
    ASSERT_EQ(s.low.blocks, 1);
    // With a single free block below, one request takes all of it. An allocation uses 8 bytes more
    // than was asked for, so both requests ask for 8 less; the check on the middle afterwards
    // confirms the sum.
    ASSERT_NE(ES_Sys_Alloc(env.sys(), static_cast<size_t>(s.low.largestBytes - 8)), nullptr);
    ASSERT_NE(ES_Sys_Alloc(env.sys(), static_cast<size_t>(s.middleBytes - room - 8)), nullptr);
    ASSERT_EQ(ES_Sys_PoolStatistics(env.sys()).middleBytes, room);
    // Taken after the two filler blocks, so the comparison at the end of the round covers the
    // store's own memory alone.
    const int64_t before = env.used();
    ES_LineStore* store = ES_LineStoreCreate(env.sys(), 2000, 10, 4, &needs);
    if (store == nullptr) {
      ++failures;
    } else {
      ++successes;
      EXPECT_EQ(store->spanLinesFree, 3);
      EXPECT_EQ(store->pixelLinesFree, 2);
      EXPECT_EQ(ES_LineStoreRelease(store), 0);
    }
    // Holds on both paths: a failed creation has returned its partial allocations, and a
    // successful one has been released.
    EXPECT_EQ(env.used(), before) << "room " << room;
  }
  // The sweep went from too little room for anything to enough for all.
  EXPECT_GT(failures, 0);
  // Without both counts the sweep could pass while having tried just one of the two outcomes.
  EXPECT_GT(successes, 0);
}

TEST(ES_LineStore, RefusesUnusableNeeds) {
  EsTestEnv env;
  const ES_BufferNeeds zeroAlign = {0, 0, 1, 0, 0, 0, 0, 1};
  const ES_BufferNeeds negative = {0, 0, -1, -1, -1, -1, 1, 1};
  EXPECT_EQ(ES_LineStoreCreate(env.sys(), 100, 10, 4, &zeroAlign), nullptr);
  EXPECT_EQ(ES_LineStoreCreate(env.sys(), 100, 10, 4, &negative), nullptr);
  // Spans address pixels with 16 bits.
  const ES_BufferNeeds plain = {0, 0, 1, 0, 0, 0, 1, 1};
  // The coordinates are int16_t and end at 32767, so 40000 pixels cannot be addressed however much
  // memory there is.
  EXPECT_EQ(ES_LineStoreCreate(env.sys(), 40000, 10, 4, &plain), nullptr);
}

// Gives each test two span lines of 16 pixels with up to 4 bytes each, which is all the store
// holds. TearDown returns both and drops the store while env, and with it the pool, still exists.
class SpanLineHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    const ES_BufferNeeds needs = {0, 0, 2, 0, 32, 3, 1, 1};
    store = ES_LineStoreCreate(env.sys(), 16, 1, 4, &needs);
    ASSERT_NE(store, nullptr);
    a = ES_LineStoreGetSpanLine(store);
    b = ES_LineStoreGetSpanLine(store);
  }
  void TearDown() override {
    ES_LineStorePutSpanLine(store, a);
    ES_LineStorePutSpanLine(store, b);
    ES_LineStoreRelease(store);
  }
  EsTestEnv env;
  ES_LineStore* store = nullptr;
  ES_SpanLine* a = nullptr;
  ES_SpanLine* b = nullptr;
};

TEST_F(SpanLineHelpers, CopyReaimsImagePointersAndCopiesPixels) {
  fill(a, {{0, 3, false, {1, 2, 3, 4}}, {4, 9, true, {}}, {10, 15, false, {9, 9, 9, 9}}}, 4);
  ASSERT_EQ(ES_CopySpanLine(a, b, 4, env.sys()), 0);
  ASSERT_EQ(b->spanCount, 3);
  EXPECT_EQ(b->imageKind, ES_LINE_MIXED);
  // The image span starts at pixel 4, so its copy must point 16 bytes into the target's own
  // buffer. A pointer left on the source would change or dangle once that line is reused.
  EXPECT_EQ(b->spans[1].pixels, b->pixels + 16);
  EXPECT_EQ(0, std::memcmp(b->pixels, a->pixels, 16 * 4));
  EXPECT_EQ(b->spans[2].color[0], 9);

  // Spans out of order are reported to the log, not to standard output, and copied.
  fill(a, {{0, 9, false, {1, 1, 1, 1}}, {5, 15, false, {2, 2, 2, 2}}}, 4);
  testing::internal::CaptureStdout();
  EXPECT_EQ(ES_CopySpanLine(a, b, 4, env.sys()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(b->spanCount, 2);
}

TEST_F(SpanLineHelpers, PixelsAndPlanesHoldEveryPixelsColour) {
  fill(a, {{0, 3, false, {10, 20, 30, 40}}, {4, 7, true, {}}, {8, 15, false, {50, 60, 70, 80}}}, 4);
  // Saves pixels 4 to 7, bytes 16 to 31, as the reference, because the line's pixel buffer is
  // written in place below.
  std::vector<uint8_t> image(a->pixels + 16, a->pixels + 32);
  std::vector<uint8_t> p[4];
  uint8_t* planes[4];
  for (int i = 0; i < 4; ++i) {
    p[i].assign(16, 0);
    planes[i] = p[i].data();
  }
  // Planes are made first, while the solid colours exist only in the spans and not yet in the
  // pixel buffer.
  ASSERT_EQ(ES_SpanLineToPlanes(a, planes, 4), 0);
  ASSERT_EQ(ES_SpanLineToPixels(a, 4), 0);
  for (int x = 0; x < 16; ++x)
    for (int c = 0; c < 4; ++c) {
      // Channel 1 is 20 at pixel 2 and 60 at pixel 9, both from solid spans; at pixel 5 it is byte
      // 5 of the saved image.
      uint8_t want = x < 4 ? 10 * (c + 1) : x < 8 ? image[(x - 4) * 4 + c] : 50 + 10 * c;
      EXPECT_EQ(a->pixels[x * 4 + c], want) << x << "," << c;
      EXPECT_EQ(p[c][x], want) << x << "," << c;
    }
  EXPECT_EQ(ES_SpanLineToPixels(a, 2), 1);
  EXPECT_EQ(ES_SpanLineToPlanes(a, planes, 5), 1);
}

TEST_F(SpanLineHelpers, TagChannelGoesIntoThePadByte) {
  fill(a, {{0, 7, false, {1, 2, 3, 4}}, {8, 15, true, {}}}, 4);
  // The low flag bits pick the tag: 2 gives tags[2] = 102 for the solid span, 1 gives tags[1] =
  // 101 for the image span, whose image flag does not disturb the index.
  a->spans[0].flags |= 2;
  a->spans[1].flags |= 1;
  const uint8_t tags[4] = {100, 101, 102, 103};
  const int32_t padLast[4] = {ES_COLOR_RGB, 4, 2, 0};
  ASSERT_EQ(ES_SpanLineSetTagChannel(a, padLast, tags), 0);
  // The solid span has been written out as pixels too, since its tag needs a byte in each of them.
  EXPECT_EQ(a->pixels[0], 1);
  EXPECT_EQ(a->pixels[2], 3);
  EXPECT_EQ(a->pixels[3], 102);
  EXPECT_EQ(a->pixels[8 * 4 + 3], 101);
  EXPECT_EQ(a->pixels[8 * 4 + 0], static_cast<uint8_t>(8 * 7));
  const int32_t padFirst[4] = {ES_COLOR_RGB, 4, 1, 0};
  ASSERT_EQ(ES_SpanLineSetTagChannel(a, padFirst, tags), 0);
  // With the pad in front, the tag replaces byte 0 and the other bytes keep their places, so byte
  // 1 is still 2.
  EXPECT_EQ(a->pixels[0], 102);
  EXPECT_EQ(a->pixels[1], 2);
  const int32_t kcmy[4] = {ES_COLOR_KCMY, 4, 0, 0};
  const int32_t noPad[4] = {ES_COLOR_RGB, 3, 0, 0};
  // Four ink channels leave no pad byte, and neither do three-byte pixels, so both are refused.
  EXPECT_EQ(ES_SpanLineSetTagChannel(a, kcmy, tags), -1);
  EXPECT_EQ(ES_SpanLineSetTagChannel(a, noPad, tags), -1);
}

TEST_F(SpanLineHelpers, MapChannelsWidensNarrowsAndInverts) {
  // 3-byte pixels widened to 4 with the colour bytes reversed.
  fill(a, {{0, 3, false, {1, 2, 3, 0}}, {4, 15, true, {}}}, 3);
  std::vector<uint8_t> src(a->pixels, a->pixels + 16 * 3);
  // Entry i names the source byte for output byte i, and -1 writes 0, so the colour 1, 2, 3
  // becomes 3, 2, 1, 0.
  const int32_t reverse[4] = {2, 1, 0, -1};
  ASSERT_EQ(ES_SpanLineMapChannels(a, 3, 4, reverse, 0), 0);
  EXPECT_EQ(a->spans[0].color[0], 3);
  EXPECT_EQ(a->spans[0].color[2], 1);
  EXPECT_EQ(a->spans[0].color[3], 0);
  EXPECT_EQ(a->spans[1].pixels, a->pixels + 16);
  // The widening happens in place: pixel 4 lands on bytes 16 to 19, where pixel 5 had its source
  // at 15 to 17. Source bytes must be read before they are overwritten, which the saved copy
  // checks.
  for (int x = 4; x < 16; ++x) {
    EXPECT_EQ(a->pixels[x * 4 + 0], src[x * 3 + 2]) << x;
    EXPECT_EQ(a->pixels[x * 4 + 1], src[x * 3 + 1]) << x;
    EXPECT_EQ(a->pixels[x * 4 + 2], src[x * 3 + 0]) << x;
    EXPECT_EQ(a->pixels[x * 4 + 3], 0) << x;
  }
  // And back to 3 bytes: the original pixels return.
  ASSERT_EQ(ES_SpanLineMapChannels(a, 4, 3, reverse, 0), 0);
  for (int x = 4; x < 16; ++x)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(a->pixels[x * 3 + c], src[x * 3 + c]) << x;

  fill(b, {{0, 7, false, {10, 0, 0, 0}}, {8, 15, true, {}}}, 1);
  const uint8_t px = b->pixels[9];
  const int32_t one[4] = {0, -1, -1, -1};
  // Inversion is 255 minus the value, for solid colours and image pixels alike: 10 becomes 245,
  // and pixel 9 goes from 63 to 192.
  ASSERT_EQ(ES_SpanLineMapChannels(b, 1, 1, one, 1), 0);
  EXPECT_EQ(b->spans[0].color[0], 245);
  EXPECT_EQ(b->pixels[9], static_cast<uint8_t>(255 - px));

  EXPECT_EQ(ES_SpanLineMapChannels(b, 3, 1, one, 0), 1);
  EXPECT_EQ(ES_SpanLineMapChannels(b, 1, 3, reverse, 0), 1);
  EXPECT_EQ(ES_SpanLineMapChannels(b, 4, 2, reverse, 0), 1);
  const int32_t beyond[4] = {0, 1, 2, 3};
  // 3 to 4 bytes is an accepted pair, but entry 3 asks for a fourth byte that a 3-byte source does
  // not have.
  EXPECT_EQ(ES_SpanLineMapChannels(b, 3, 4, beyond, 0), 1);
}

TEST(ES_MakeChannelMap, MapsEachChannelOfBToItsPlaceInA) {
  struct Case {
    int32_t a[4], b[4];
    int result;
    int32_t map[4];
  };
  // The map is indexed by b's bytes and holds positions in a. In the third case b starts with a
  // byte that a lacks, so entry 0 is negative and the others are 0, 1, 2. Formats that differ in
  // their first field cannot be mapped.
  const Case cases[] = {
      {{2, 3, 0, 0}, {2, 3, 0, 1}, 0, {2, 1, 0, -3}},
      {{2, 4, 1, 0}, {2, 3, 0, 0}, 0, {1, 2, 3, -3}},
      {{2, 3, 0, 0}, {2, 4, 1, 0}, 0, {-2, 0, 1, 2}},
      {{4, 4, 0, 0}, {4, 4, 0, 2}, 0, {3, 2, 1, 0}},
      {{0, 1, 0, 0}, {0, 1, 0, 0}, 0, {0, -1, -1, -1}},
      {{2, 3, 0, 0}, {4, 4, 0, 0}, -1, {}},
  };
  for (const Case& c : cases) {
    // Filled with 9, which no expected map contains, so an entry left unwritten fails the
    // comparison.
    int32_t map[4] = {9, 9, 9, 9};
    ASSERT_EQ(ES_MakeChannelMap(c.a, c.b, map), c.result);
    if (c.result == 0) {
      for (int i = 0; i < 4; ++i) EXPECT_EQ(map[i], c.map[i]) << i;
    }
  }
}

TEST(ES_Planes, InterleavedAndPlanarRoundTrip) {
  // 13 is not a multiple of 4 or 8, so code working in such groups must also handle a remainder.
  const int width = 13;
  std::vector<uint8_t> pixels(width * 4), back(width * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 37 + 5);
  std::vector<uint8_t> p[4];
  uint8_t* planes[4];
  for (int i = 0; i < 4; ++i) {
    p[i].assign(width, 0);
    planes[i] = p[i].data();
  }
  for (int channels : {1, 3, 4}) {
    ASSERT_EQ(ES_PixelsToPlanes(pixels.data(), planes, width, channels), 0);
    // The 8 is the bits per plane sample; 1 is the other accepted depth and 4 is refused below.
    ASSERT_EQ(ES_PlanesToPixels(planes, back.data(), 8, width, channels), 0);
    EXPECT_EQ(0, std::memcmp(back.data(), pixels.data(), static_cast<size_t>(width * channels)));
  }
  EXPECT_EQ(ES_PixelsToPlanes(pixels.data(), planes, width, 2), 1);
  EXPECT_EQ(ES_PlanesToPixels(planes, back.data(), 8, width, 2), 1);
  EXPECT_EQ(ES_PlanesToPixels(planes, back.data(), 4, width, 4), 1);
}

TEST(ES_Planes, BiLevelPlanesPackPixelsMostSignificantFirst) {
  // Pixel 0 has planes 0 and 3 set, pixel 1 plane 1, pixel 7 all four.
  uint8_t p0[1] = {0x81}, p1[1] = {0x41}, p2[1] = {0x01}, p3[1] = {0x81};
  const uint8_t* planes[4] = {p0, p1, p2, p3};
  uint8_t out[4] = {};
  // Each pixel takes one bit from each plane, plane 0 first, so 8 pixels of 4 bits fill 4 bytes.
  ASSERT_EQ(ES_PlanesToPixels(planes, out, 1, 8, 4), 0);
  EXPECT_EQ(out[0], 0x94);  // pixel 0: 1001, pixel 1: 0100
  EXPECT_EQ(out[1], 0x00);
  EXPECT_EQ(out[2], 0x00);
  EXPECT_EQ(out[3], 0x0F);  // pixel 7: 1111
  uint8_t out3[3] = {};
  // With three channels plane 3 is ignored, and pixels cross byte borders: 100, 010 and the first
  // two bits of 000 make 0x88.
  ASSERT_EQ(ES_PlanesToPixels(planes, out3, 1, 8, 3), 0);
  EXPECT_EQ(out3[0], 0x88);  // pixel 0: 100, pixel 1: 010, pixel 2 begins
  EXPECT_EQ(out3[2], 0x07);  // pixel 7: 111
}
