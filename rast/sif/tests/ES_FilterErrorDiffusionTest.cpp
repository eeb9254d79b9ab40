// Error diffusion against a model of the diffusion written from its rule,
// and separation-to-contone against the plain interleaving of its planes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "Library/Decomposer/EdgeSink/Factory/ES_SinkFactory.h"
#include "Library/Decomposer/EdgeSink/tests/EsTestEnv.h"
#include "rast/sif/ES_FilterErrorDiffusion.h"
#include "rast/tests/doubles/CaptureStageDouble.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Plane = std::vector<Bytes>;  // rows of byte samples

// Floor divisions by powers of two, packed most significant bit first.
std::vector<Bytes> Model(const Plane& in, int32_t width) {
  // Pixel x is kept at index x + 1. Index 0 is a left margin that stays 0, and the three entries
  // after the last pixel are a right margin, so prev[i + 3] stays inside the vector at the last
  // pixel.
  std::vector<int64_t> prev(static_cast<size_t>(width) + 4, 0), cur(prev.size(), 0);
  std::vector<Bytes> out;
  // Plain division rounds towards zero, so negative errors need their own branch to round down:
  // fl(-5, 2) is -((5 + 3) / 4) = -2, where -5 / 4 would give -1.
  auto fl = [](int64_t v, int k) { return v >= 0 ? v / (1 << k) : -((-v + (1 << k) - 1) / (1 << k)); };
  for (const Bytes& row : in) {
    Bytes bits(static_cast<size_t>(width + 7) / 8, 0);
    for (int32_t x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(x) + 1;
      // Samples are scaled by 65536 to keep fractions of the error. The shares are 1/4, 1/8, 1/16
      // and 1/16 from the row above, starting straight above the pixel and going right, and 1/2
      // from the left neighbour; together they make 1.
      const int64_t s = int64_t{row[static_cast<size_t>(x)]} * 65536 + fl(prev[i], 2) +
                        fl(prev[i + 1], 3) + fl(prev[i + 2], 4) + fl(prev[i + 3], 4) +
                        fl(cur[i - 1], 1);
      // The threshold is 128 * 65536, and a sum equal to it sets the bit.
      if (s >= 0x800000) {
        bits[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        // A set bit stands for 255 * 65536, so the remaining error can be negative. A first sample
        // of 128 leaves 8388608 - 16711680 = -8323072.
        cur[i] = s - 0xFF0000;
      } else {
        cur[i] = s;
      }
    }
    // The old row's values left in cur do no harm: each entry is rewritten before the next pixel
    // reads it, and entry 0 is never written.
    std::swap(prev, cur);
    out.push_back(bits);
  }
  return out;
}

// Holds one filter between a line store and a capturing stage. The constructor does not check the
// filter, because a refused create is itself a tested result; a test that needs the filter asserts
// it first.
struct Rig {
  EsTestEnv env;
  ES_LineStore* store = nullptr;
  std::unique_ptr<CaptureStageDouble> next;
  ES_Codec* filter = nullptr;
  int32_t format[4] = {ES_COLOR_GRAY, 1, 0, 0};

  Rig(int32_t width, int32_t type, int32_t kind, int32_t bytesPerPixel = 4) {
    const ES_BufferNeeds needs{7, 0, 2, 4, 1, 3, 1, 1};
    store = ES_LineStoreCreate(env.sys(), width, 1, bytesPerPixel, &needs);
    next = std::make_unique<CaptureStageDouble>(store, 1);
    filter = ES_FilterCreate(type, 0, kind, 8, format, 8, format, nullptr, next->stage(), store,
                             env.sys());
  }
  ~Rig() {
    // The filter goes before the store it was created with, and may be null when the create was
    // refused.
    if (filter != nullptr) filter->ops.Destroy(filter);
    ES_LineStoreRelease(store);
  }
  // Runs the gray page through pixel lines of the given layout.
  int Run(const Plane& page, int32_t width) {
    // Stops at the first call that fails and returns its code, so EndPage is reached only after
    // every line was accepted.
    int r = filter->ops.SetPageMode(filter, 1, nullptr);
    if (r == 0) r = filter->ops.StartPage(filter, width, static_cast<int32_t>(page.size()), format);
    for (size_t y = 0; y < page.size() && r == 0; ++y) {
      ES_PixelLine* line = ES_LineStoreGetPixelLine(store, ES_LAYOUT_PLANAR);
      // A value of its own tells a store that has run out of lines from a failure of the filter.
      if (line == nullptr) return -100;
      std::memcpy(line->planes[0], page[y].data(), static_cast<size_t>(width));
      r = filter->ops.PutPixelLine(filter, line);
    }
    if (r == 0) r = filter->ops.EndPage(filter);
    return r;
  }
  // Gives the captured first planes the same shape as the result of Model, so that the two can be
  // compared directly.
  std::vector<Bytes> Plane0() const {
    std::vector<Bytes> out;
    for (const auto& l : next->planes) out.push_back(l.at(0));
    return out;
  }
};

Plane Constant(int32_t w, int32_t h, uint8_t v) {
  return Plane(static_cast<size_t>(h), Bytes(static_cast<size_t>(w), v));
}

TEST(ErrorDiffusion, PlanesAsTheRuleSays) {
  struct Case {
    const char* what;
    int32_t width;
    Plane page;
  };
  // The fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 rng(5);
  Plane noise(9, Bytes(37));
  for (Bytes& row : noise)
    for (uint8_t& v : row) v = static_cast<uint8_t>(rng());
  Plane ramp(6, Bytes(64));
  for (Bytes& row : ramp)
    for (size_t x = 0; x < row.size(); ++x) row[x] = static_cast<uint8_t>(x * 4);
  // Widths 10, 21 and 37 leave the last byte partly filled, which checks the padding bits; 16 and
  // 64 end on a full byte.
  const Case cases[] = {{"white", 16, Constant(16, 3, 0)}, {"black", 10, Constant(10, 3, 255)},
                        {"mid grey", 21, Constant(21, 5, 128)}, {"noise", 37, noise},
                        {"ramp", 64, ramp}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new rig for each case keeps errors and captured lines of one page out of the next.
    Rig rig(c.width, ES_OLD_FILTER_ERROR_DIFFUSION, ES_KIND_PLANES);
    ASSERT_NE(rig.filter, nullptr);
    ASSERT_EQ(rig.Run(c.page, c.width), 0);
    EXPECT_EQ(rig.Plane0(), Model(c.page, c.width));
  }
}

// The span lines of a grey page hold one byte a pixel, whatever pixel size
// the store was made for (the job's widest page): the filter reads them by
// the page's own format.
TEST(ErrorDiffusion, SpanLinesOfAGreyPageInAFourByteStore) {
  const int32_t w = 40;
  Plane page(4, Bytes(static_cast<size_t>(w)));
  for (size_t y = 0; y < page.size(); ++y)
    for (int32_t x = 0; x < w; ++x)
      page[y][static_cast<size_t>(x)] = x < 6 ? 200 : static_cast<uint8_t>(x * 6 + y * 17);
  Rig rig(w, ES_OLD_FILTER_ERROR_DIFFUSION, ES_KIND_SPAN, 4);
  ASSERT_NE(rig.filter, nullptr);
  ASSERT_EQ(rig.filter->ops.SetPageMode(rig.filter, 1, nullptr), 0);
  ASSERT_EQ(rig.filter->ops.StartPage(rig.filter, w, static_cast<int32_t>(page.size()), rig.format), 0);
  for (const Bytes& row : page) {
    ES_SpanLine* line = ES_LineStoreGetSpanLine(rig.store);
    ASSERT_NE(line, nullptr);
    ES_Span solid{};
    solid.x0 = 0;
    // The end of a span is inclusive: 0 to 5 covers six pixels, and the image span takes over at
    // 6.
    solid.x1 = 5;
    solid.color[0] = 200;
    ES_Span image{};
    image.flags = ES_SPAN_IMAGE;
    image.x0 = 6;
    image.x1 = static_cast<int16_t>(w - 1);
    // Pixel 6 lies at byte 6 because the page has one byte per pixel. Reading by the store's four
    // bytes per pixel would look for it at byte 24.
    image.pixels = line->pixels + 6;
    std::memcpy(line->pixels + 6, row.data() + 6, static_cast<size_t>(w - 6));
    line->spans[0] = solid;
    line->spans[1] = image;
    line->spanCount = 2;
    line->imageKind = ES_LINE_MIXED;
    ASSERT_EQ(rig.filter->ops.PutLine(rig.filter, line), 0);
  }
  ASSERT_EQ(rig.filter->ops.EndPage(rig.filter), 0);
  EXPECT_EQ(rig.Plane0(), Model(page, w));
}

TEST(ErrorDiffusion, EdgesOfTheRule) {
  Rig rig(10, ES_OLD_FILTER_ERROR_DIFFUSION, ES_KIND_PLANES);
  ASSERT_NE(rig.filter, nullptr);
  // A sample of 255 leaves no error once its bit is set, so all ten bits must be set.
  ASSERT_EQ(rig.Run(Constant(10, 1, 255), 10), 0);
  // Ten pixels: the last two in the high bits of the second byte.
  EXPECT_EQ(rig.Plane0().at(0), Bytes({0xFF, 0xC0}));
  // 128 is exactly the threshold; a second page starts from no error again.
  rig.next->planes.clear();
  ASSERT_EQ(rig.Run(Constant(10, 2, 128), 10), 0);
  ASSERT_EQ(rig.next->planes.size(), 2u);
  // The first pixel meets the threshold exactly and sets its bit. Half of its error, -4161536,
  // then brings the second pixel down to 4227072, which is below the threshold.
  EXPECT_EQ(rig.Plane0().at(0).at(0) & 0x80, 0x80);
  EXPECT_EQ(rig.Plane0(), Model(Constant(10, 2, 128), 10));
}

TEST(ErrorDiffusion, RefusalsAndShortPages) {
  Rig wide(8, ES_OLD_FILTER_ERROR_DIFFUSION, ES_KIND_PLANES, 5);
  EXPECT_EQ(wide.filter, nullptr);  // pixels of five bytes
  Rig rig(8, ES_OLD_FILTER_ERROR_DIFFUSION, ES_KIND_PLANES);
  ASSERT_NE(rig.filter, nullptr);
  EXPECT_EQ(rig.filter->ops.StartPage(rig.filter, 8, 2, rig.format), -1);  // no page mode
  ASSERT_EQ(rig.filter->ops.SetPageMode(rig.filter, 1, nullptr), 0);
  ASSERT_EQ(rig.filter->ops.StartPage(rig.filter, 8, 2, rig.format), 0);
  EXPECT_EQ(rig.filter->ops.PutLine(rig.filter, nullptr), -1);
  // A short page ends (the formatter's blank lines never reach the chain);
  // a page with more lines than its height does not.
  EXPECT_EQ(rig.filter->ops.EndPage(rig.filter), 0);
  EXPECT_EQ(rig.next->endPages, 1);
  EXPECT_EQ(rig.Run(Constant(8, 3, 0), 8), 0);
  // No new SetPageMode is needed: the mode set inside Run still holds for a further page.
  ASSERT_EQ(rig.filter->ops.StartPage(rig.filter, 8, 1, rig.format), 0);
  for (int i = 0; i < 2; ++i) {
    ES_PixelLine* line = ES_LineStoreGetPixelLine(rig.store, ES_LAYOUT_PLANAR);
    ASSERT_NE(line, nullptr);
    std::memset(line->planes[0], 0, 8);
    // Both lines are accepted although the page is one line high; the surplus is reported only by
    // EndPage.
    ASSERT_EQ(rig.filter->ops.PutPixelLine(rig.filter, line), 0);
  }
  EXPECT_EQ(rig.filter->ops.EndPage(rig.filter), -1);
  // Still the two ends from before: the failed one was not passed on to the next stage.
  EXPECT_EQ(rig.next->endPages, 2);
}

// A stage that keeps the interleaved bytes of every pixel line.
struct Interleaved {
  // Has to stay the first member, because the callbacks get a pointer to it and cast that back to
  // Interleaved.
  ES_Codec pub;
  ES_LineStore* store;
  int32_t bytes;
  std::vector<Bytes> lines;
};
int IlSetPageMode(ES_Codec*, int32_t, void*) { return 0; }
int IlEndPageMode(ES_Codec*, int32_t) { return 0; }
int IlStartPage(ES_Codec*, int32_t, int32_t, const int32_t*) { return 0; }
int IlEndPage(ES_Codec*) { return 0; }
// Span lines are refused, so a filter that handed one on would fail the test.
int IlPutLine(ES_Codec*, ES_SpanLine*) { return -1; }
int IlPutPixelLine(ES_Codec* c, ES_PixelLine* line) {
  auto* s = reinterpret_cast<Interleaved*>(c);
  // The bytes are copied before the line goes back to the store, which may then hand it out again.
  s->lines.emplace_back(line->planes[0], line->planes[0] + s->bytes);
  ES_LineStorePutPixelLine(s->store, line);
  return 0;
}
// There is nothing to free: the stage is a local variable of the test.
int IlDestroy(ES_Codec*) { return 0; }

TEST(Sep2Contone, JoinsFourPlanesIntoPixels) {
  EsTestEnv env;
  const int32_t w = 7;
  const ES_BufferNeeds needs{7, 0, 2, 4, 0, 0, 1, 1};
  ES_LineStore* store = ES_LineStoreCreate(env.sys(), w, 1, 4, &needs);
  // 4 * w is the length of one joined line: 28 bytes for seven pixels of four components.
  Interleaved next{{}, store, 4 * w, {}};
  next.pub.ops = {IlSetPageMode, IlEndPageMode, IlStartPage, IlEndPage, nullptr, nullptr,
                  IlPutLine, IlPutPixelLine, IlDestroy};
  const int32_t format[4] = {ES_COLOR_KCMY, 4, 0, 0};
  EXPECT_EQ(ES_FilterCreate(ES_OLD_FILTER_SEP2CONTONE, 0, ES_KIND_SPAN, 8, format, 8, format,
                            nullptr, &next.pub, store, env.sys()),
            nullptr);  // pixel lines only
  ES_Codec* f = ES_FilterCreate(ES_OLD_FILTER_SEP2CONTONE, 0, ES_KIND_PLANES, 8, format, 8,
                                format, nullptr, &next.pub, store, env.sys());
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->ops.SetPageMode(f, 0, nullptr), 0);
  ASSERT_EQ(f->ops.StartPage(f, w, 2, format), 0);
  Bytes want;
  for (int y = 0; y < 2; ++y) {
    ES_PixelLine* line = ES_LineStoreGetPixelLine(store, ES_LAYOUT_PLANAR);
    ASSERT_NE(line, nullptr);
    for (int p = 0; p < 4; ++p)
      for (int x = 0; x < w; ++x) line->planes[p][x] = static_cast<uint8_t>(y * 100 + p * 10 + x);
    ASSERT_EQ(f->ops.PutPixelLine(f, line), 0);
  }
  // A refused span line must not spoil the page, so EndPage is still expected to succeed.
  EXPECT_EQ(f->ops.PutLine(f, nullptr), -1);
  EXPECT_EQ(f->ops.EndPage(f), 0);
  ASSERT_EQ(next.lines.size(), 2u);
  // Pixel x takes bytes 4 * x to 4 * x + 3 in plane order. In row 1, plane 2 of pixel 3 is byte 14
  // and must hold 100 + 20 + 3 = 123.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < w; ++x)
      for (int p = 0; p < 4; ++p)
        EXPECT_EQ(next.lines[y][4 * x + p], y * 100 + p * 10 + x) << y << " " << x << " " << p;
  EXPECT_EQ(f->ops.Destroy(f), 0);
  ES_LineStoreRelease(store);
}

}  // namespace
