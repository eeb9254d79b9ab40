// Whole pages: random scenes recorded by the display-list generator and
// rendered into a distributor whose sink rebuilds each line, compared with
// the same primitives painted directly, front to back being the order the
// rule gives; the page road's choices and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "Library/Decomposer/PageManager/PM_PoolRef.h"
#include "Library/Decomposer/PageManager/tests/PM_DLReader.h"
#include "Library/Decomposer/Renderer/RND_DLRenderer.h"
#include "Library/Decomposer/Renderer/tests/RND_TestKit.h"
#include "rast/sys/IMG_Sys.h"

namespace {

using rndtest::CaptureDistributor;
using rndtest::Reference;
using rndtest::RenderFixture;

constexpr RND_Parameter kWorkingOut{2, 4, 2, 1};  // identity order, spare byte last

std::string FirstDifference(const rndtest::CapturedPage& got, const Reference& ref, bool tags) {
  for (int y = 0; y < ref.h; ++y) {
    for (int x = 0; x < ref.w; ++x) {
      const size_t i = static_cast<size_t>(y) * ref.w + x;
      const uint32_t g = got.pixels[i] & 0x00FFFFFF;
      if (g != ref.px[i] || (tags && got.tags[i] != ref.tags[i])) {
        char text[160];
        std::snprintf(text, sizeof text, "(%d,%d): got %06X tag %d, want %06X tag %d", x, y, g,
                      got.tags[i], ref.px[i], ref.tags[i]);
        return text;
      }
    }
  }
  return "";
}

struct SceneCase {
  bool rops;
  bool images;
  int type;  // the render type the page must take
};

class RandomPages : public ::testing::TestWithParam<SceneCase> {};

TEST_P(RandomPages, EqualTheDirectlyPaintedReference) {
  const SceneCase c = GetParam();
  for (uint32_t seed = 1; seed <= 25; ++seed) {
    const int w = 173, h = 97;
    CaptureDistributor d(w, h);
    RenderFixture f(w, h, d.get());
    ASSERT_NE(f.renderer, nullptr);
    ASSERT_NE(f.handle, nullptr);
    Reference ref(w, h);
    ASSERT_EQ(rndtest::DrawScene(f.handle, f.services.sys, {seed, c.rops, c.images}, &ref), 0)
        << seed;
    RND_PageDescription* page = nullptr;
    ASSERT_EQ(f.Render(d.get(), kWorkingOut, &page), 0) << "seed " << seed;
    ASSERT_EQ(d.pages.size(), 1u);
    const auto& got = d.pages[0];
    EXPECT_EQ(got.fault, "") << "seed " << seed;
    EXPECT_EQ(FirstDifference(got, ref, !c.rops), "") << "seed " << seed;
    EXPECT_EQ(d.ended, 1);
    EXPECT_EQ(f.renderer->body->context->renderType, c.type);
  }
}

// The same scenes painted by the direct page-buffer generator: its page
// buffer is the reference, and so the renderer's lines.
TEST_P(RandomPages, DirectPageBufferAgrees) {
  const SceneCase c = GetParam();
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    const int w = 173, h = 97;
    pmtest::Services services(8u << 20, 1u << 20);
    PM_Generator* vb = PM_Generator_Create(services.sys, nullptr, nullptr, w, h,
                                           PM_GENERATOR_MODE_DIRECT);
    ASSERT_NE(vb, nullptr);
    const int32_t colourType = 2;
    ASSERT_EQ(PM_Generator_StartPage(vb, w, h, 0, &colourType), 0);
    Reference ref(w, h);
    ASSERT_EQ(rndtest::DrawScene(vb, services.sys, {seed, c.rops, c.images}, &ref), 0) << seed;
    RND_PageDescription* page = nullptr;
    ASSERT_EQ(PM_Generator_ClosePage(vb, &page), 0);
    EXPECT_EQ(page->directMode, 1);
    EXPECT_EQ(page->needsPixels, c.rops ? 1 : 0);
    const auto* buffer = static_cast<const uint8_t*>(page->displayList);

    CaptureDistributor d(w, h);
    RenderFixture f(w, h, d.get());
    Reference again(w, h);
    ASSERT_EQ(rndtest::DrawScene(f.handle, f.services.sys, {seed, c.rops, c.images}, &again), 0);
    ASSERT_EQ(f.Render(d.get(), kWorkingOut), 0);
    int wrong = 0, apart = 0;
    for (int i = 0; i < w * h; ++i) {
      const uint32_t v = buffer[3 * i] | buffer[3 * i + 1] << 8 | buffer[3 * i + 2] << 16;
      wrong += v != ref.px[static_cast<size_t>(i)];
      apart += v != (d.pages[0].pixels[static_cast<size_t>(i)] & 0x00FFFFFF);
    }
    EXPECT_EQ(wrong, 0) << "seed " << seed;
    EXPECT_EQ(apart, 0) << "seed " << seed;
    EXPECT_EQ(PM_Generator_EndPage(vb), 0);
    EXPECT_EQ(PM_Generator_Destroy(vb), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, RandomPages,
                         ::testing::Values(SceneCase{false, false, 0}, SceneCase{false, true, 0},
                                           SceneCase{true, false, 2}, SceneCase{true, true, 2}));

TEST(RND_RenderPage, RepeatedImageRowsAreFlaggedOnlyWhereTheyEqualTheRowAbove) {
  const int w = 64, h = 40;
  CaptureDistributor d(w, h);
  RenderFixture f(w, h, d.get());
  // A 4 x 4 source image drawn 8 times larger: each source row covers
  // eight device rows.
  ASSERT_EQ(PM_Generator_StartObject(f.handle, 2, 0, nullptr, 12), 0);
  PM_ImageRecord rec{4, 2, 32, 32, 4, 4, PM_IMAGE_RGB, 0, nullptr, nullptr};
  ASSERT_EQ(PM_Generator_StartImage(f.handle, &rec), 0);
  for (int i = 0; i < 48; ++i) static_cast<uint8_t*>(rec.buffer)[i] = static_cast<uint8_t>(i * 5);
  std::vector<PM_SpanTriple> spans;
  for (int y = 2; y < 34; ++y) spans.push_back({static_cast<int16_t>(y), 4, 35});
  ASSERT_EQ(PM_Generator_EndImage(f.handle, spans.data(), 32), 0);
  ASSERT_EQ(PM_Generator_EndObject(f.handle), 0);
  ASSERT_EQ(f.Render(d.get(), kWorkingOut), 0);
  EXPECT_EQ(d.pages[0].fault, "");
  EXPECT_EQ(d.pages[0].repeats, 32 - 4) << "all but the first row of each source row";
}

// Rows of boxes alone repeat the line above while no box starts or ends
// (a margin beside a box drawn partway down, boxes over a few rows), and
// not through the rows of a box filled with a pattern, whose tile's two
// rows differ though its record does not.  Every pixel of every row is checked.
TEST(RND_RenderPage, RowsOfBoxesRepeatOnlyWhileTheirRecordsHold) {
  const int w = 40, h = 12;
  CaptureDistributor d(w, h);
  RenderFixture f(w, h, d.get());
  struct Box {
    PM_PixelBox at;
    uint32_t colour;
  };
  const Box boxes[] = {{{0, 11, 30, 35}, 0x10203000}, {{1, 10, 2, 7}, 0x40506000},
                       {{5, 7, 20, 25}, 0x70809000}, {{3, 8, 22, 33}, 0xA0B0C000}};
  std::vector<uint32_t> want(static_cast<size_t>(w) * h, 0xFFFFFF);
  for (const Box& b : boxes) {
    ASSERT_EQ(PM_Generator_StartObject(f.handle, 0, b.colour, nullptr, 12), 0);
    ASSERT_EQ(PM_Generator_FillPixelBox(f.handle, &b.at), 0);
    ASSERT_EQ(PM_Generator_EndObject(f.handle), 0);
    for (int y = b.at.y0; y <= b.at.y1; ++y)
      for (int x = b.at.x0; x <= b.at.x1; ++x) want[static_cast<size_t>(y) * w + x] = rndtest::Working(b.colour);
  }
  // A mask drawn with both its colours (its own record kind), four pixels
  // by two rows that differ.
  uint8_t tile[8] = {0xFF, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  PM_Pattern mask{0, 0, 4, 2, 1, 0x11223300, 0x44556600, tile, -1};
  ASSERT_EQ(PM_Generator_StartObject(f.handle, 0, 0, &mask, 12), 0);
  const PM_PixelBox patterned{2, 9, 8, 15};
  ASSERT_EQ(PM_Generator_FillPixelBox(f.handle, &patterned), 0);
  ASSERT_EQ(PM_Generator_EndObject(f.handle), 0);
  for (int y = patterned.y0; y <= patterned.y1; ++y)
    for (int x = patterned.x0; x <= patterned.x1; ++x)
      want[static_cast<size_t>(y) * w + x] =
          rndtest::Working(tile[(y % 2) * 4 + x % 4] != 0 ? mask.foreground : mask.background);
  ASSERT_EQ(f.Render(d.get(), kWorkingOut), 0);
  const auto& p = d.pages[0];
  EXPECT_EQ(p.fault, "");
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      EXPECT_EQ(p.At(x, y) & 0x00FFFFFF, want[static_cast<size_t>(y) * w + x]) << x << "," << y;
}

// A line holds image spans only on the rows an image covers: after an
// image ends (a box of its rows, a ragged one, one ending on a row of
// pixels under a raster operation) the rows of solid spans alone are
// solid.
TEST(RND_RenderPage, LinesHoldImagesOnlyOnTheRowsOfAnImage) {
  const int w = 64, h = 16;
  CaptureDistributor d(w, h);
  RenderFixture f(w, h, d.get());
  ASSERT_EQ(PM_Generator_StartObject(f.handle, 0, 0x10203000, nullptr, 12), 0);
  const PM_PixelBox margin{0, 15, 56, 60};
  ASSERT_EQ(PM_Generator_FillPixelBox(f.handle, &margin), 0);
  ASSERT_EQ(PM_Generator_EndObject(f.handle), 0);
  auto image = [&](int y, bool ragged) {
    ASSERT_EQ(PM_Generator_StartObject(f.handle, 2, 0, nullptr, 12), 0);
    PM_ImageRecord rec{4, y, 32, 4, 4, 4, PM_IMAGE_RGB, 0, nullptr, nullptr};
    ASSERT_EQ(PM_Generator_StartImage(f.handle, &rec), 0);
    for (int i = 0; i < 48; ++i) static_cast<uint8_t*>(rec.buffer)[i] = static_cast<uint8_t>(i * 5);
    std::vector<PM_SpanTriple> spans;
    for (int r = 0; r < 3; ++r) {
      const int16_t a = static_cast<int16_t>(ragged ? 4 + 3 * r : 4);
      spans.push_back({static_cast<int16_t>(y + r), a, static_cast<int16_t>(ragged ? 20 + 5 * r : 35)});
    }
    ASSERT_EQ(PM_Generator_EndImage(f.handle, spans.data(), 3), 0);
    ASSERT_EQ(PM_Generator_EndObject(f.handle), 0);
  };
  image(1, false);
  image(5, true);
  // Ragged solid spans ending on the ragged image's last row, walked just
  // before it: the image ends behind a record that ended first.
  ASSERT_EQ(PM_Generator_StartObject(f.handle, 0, 0x70809000, nullptr, 12), 0);
  for (int r = 0; r < 3; ++r) {
    const PM_SpanTriple s{static_cast<int16_t>(5 + r), 40, static_cast<int16_t>(42 + r)};
    ASSERT_EQ(PM_Generator_DrawSpan(f.handle, &s), 0);
  }
  ASSERT_EQ(PM_Generator_EndObject(f.handle), 0);
  image(9, false);
  // Rows 10 and 11 are painted pixel by pixel: the last image ends on one.
  ASSERT_EQ(PM_Generator_StartObject(f.handle, 0, 0x40506000, nullptr, 6), 0);
  const PM_PixelBox rop{10, 11, 40, 44};
  ASSERT_EQ(PM_Generator_FillPixelBox(f.handle, &rop), 0);
  ASSERT_EQ(PM_Generator_EndObject(f.handle), 0);
  image(12, true);
  ASSERT_EQ(f.Render(d.get(), kWorkingOut), 0);
  const auto& p = d.pages[0];
  EXPECT_EQ(p.fault, "");
  ASSERT_EQ(p.kinds.size(), static_cast<size_t>(h));
  for (int y : {1, 2, 3, 5, 6, 7, 9, 12, 13, 14}) EXPECT_EQ(p.kinds[y], RND_LINE_MIXED) << y;
  for (int y : {0, 4, 8, 15}) EXPECT_EQ(p.kinds[y], RND_LINE_SOLID) << y;
}

TEST(RND_RenderPage, ColourSetUpTable) {
  struct Case {
    int32_t kind, cs, pad, order;
    int32_t result;
    int32_t map[4];
    uint32_t deviceMask;
  };
  const Case cases[] = {
      {2, 2, 1, 0, 0, {3, 2, 1, 0}, 0xFFFFFF00}, {2, 2, 2, 0, 0, {2, 1, 0, 3}, 0x00FFFFFF},
      {2, 3, 1, 1, 0, {1, 2, 3, 0}, 0xFFFFFF00}, {2, 2, 2, 1, 0, {0, 1, 2, 3}, 0x00FFFFFF},
      {2, 4, 0, 3, 0, {0, 3, 2, 1}, 0xFFFFFFFF}, {4, 4, 0, 1, 0, {3, 2, 1, 0}, 0xFFFFFFFF},
      {4, 4, 0, 3, 0, {0, 1, 2, 3}, 0xFFFFFFFF}, {2, 2, 3, 0, 1, {}, 0},
      {2, 5, 1, 0, 1, {}, 0},                    {4, 2, 2, 1, 1, {}, 0},
      {4, 4, 0, 4, 1, {}, 0},
  };
  RND_RenderContext rc{};
  for (const Case& c : cases) {
    const RND_Parameter p{c.cs, 4, c.pad, c.order};
    ASSERT_EQ(RND_SetUpColourSpace(&rc, c.kind, &p), c.result) << c.kind << " " << c.cs;
    EXPECT_EQ(rc.dualRop, RND_DUAL_ROP);
    if (c.result != 0) continue;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rc.order[i], c.map[i]) << c.cs << " " << c.order;
    EXPECT_EQ(rc.deviceMask, c.deviceMask);
    EXPECT_EQ(rc.orderIsIdentity != 0, c.map[0] == 0 && c.map[1] == 1 && c.map[2] == 2);
  }
}

// A non-identity byte order reaches solid spans, the background and image
// pixels alike.
TEST(RND_RenderPage, OutputByteOrderAppliesToSpansAndImages) {
  const int w = 40, h = 6;
  CaptureDistributor d(w, h);
  RenderFixture f(w, h, d.get());
  ASSERT_EQ(PM_Generator_StartObject(f.handle, 0, 0x11223300, nullptr, 12), 0);
  PM_PixelBox box{0, 5, 0, 9};
  ASSERT_EQ(PM_Generator_FillPixelBox(f.handle, &box), 0);
  ASSERT_EQ(PM_Generator_EndObject(f.handle), 0);
  ASSERT_EQ(PM_Generator_StartObject(f.handle, 2, 0, nullptr, 12), 0);
  PM_ImageRecord rec{20, 0, 2, 6, 2, 6, PM_IMAGE_RGB, 0, nullptr, nullptr};
  ASSERT_EQ(PM_Generator_StartImage(f.handle, &rec), 0);
  for (int i = 0; i < 36; ++i) static_cast<uint8_t*>(rec.buffer)[i] = static_cast<uint8_t>(0xA0 + i);
  std::vector<PM_SpanTriple> spans;
  for (int y = 0; y < 6; ++y) spans.push_back({static_cast<int16_t>(y), 20, 21});
  ASSERT_EQ(PM_Generator_EndImage(f.handle, spans.data(), 6), 0);
  ASSERT_EQ(PM_Generator_EndObject(f.handle), 0);
  ASSERT_EQ(f.Render(d.get(), RND_Parameter{2, 4, 1, 0}), 0);  // order 3 2 1 0
  const auto& p = d.pages[0];
  EXPECT_EQ(p.fault, "");
  EXPECT_EQ(p.At(3, 2), 0x11223300u) << "working 11 22 33 0C reversed, spare byte masked";
  EXPECT_EQ(p.At(30, 2), 0xFFFFFF00u) << "white FF FF FF 00 reversed";
  EXPECT_EQ(p.At(20, 0), 0xA0A1A200u);
  EXPECT_EQ(p.At(21, 1), 0xA9AAAB00u);
  EXPECT_EQ(d.startColour[0], 2);
  EXPECT_EQ(d.startColour[2], 1);
}

// A one-colour mask leaves its clear tile pixels alone, so its rows are
// painted pixel by pixel over the expanded line: that line must already be
// in output form, the background of an empty row as much as any span.
TEST(RND_RenderPage, AMaskPatternRowKeepsTheOutputFormBackground) {
  const int w = 40, h = 6;
  CaptureDistributor d(w, h);
  RenderFixture f(w, h, d.get());
  uint8_t tile[4] = {0xFF, 0, 0, 0};
  PM_Pattern mask{0, 0, 4, 1, 0, 0x11223300, 0x44556600, tile, 7};
  ASSERT_EQ(PM_Generator_StartObject(f.handle, 0, 0, &mask, 12), 0);
  PM_PixelBox box{1, 4, 8, 15};
  ASSERT_EQ(PM_Generator_FillPixelBox(f.handle, &box), 0);
  ASSERT_EQ(PM_Generator_EndObject(f.handle), 0);
  ASSERT_EQ(f.Render(d.get(), RND_Parameter{2, 4, 1, 0}), 0);  // order 3 2 1 0
  const auto& p = d.pages[0];
  EXPECT_EQ(p.fault, "");
  const uint32_t white = p.At(30, 0);
  EXPECT_EQ(white, 0xFFFFFF00u) << "a row without objects: white FF FF FF 00 reversed";
  for (int y = 1; y <= 4; ++y) {
    SCOPED_TRACE(y);
    EXPECT_EQ(p.At(30, y), white) << "beside the mask";
    EXPECT_EQ(p.At(2, y), white) << "left of the mask";
    EXPECT_EQ(p.At(8, y), 0x11223300u) << "a set tile pixel: the foreground";
    EXPECT_EQ(p.At(9, y), white) << "a clear tile pixel shows the background";
    EXPECT_EQ(p.At(12, y), 0x11223300u);
    EXPECT_EQ(p.At(15, y), white);
  }
}

TEST(RND_RenderPage, RefusalsBeforeThePageStarts) {
  struct Case {
    const char* name;
    int32_t colourType;
    RND_Parameter p;
    bool rop;
  };
  const Case cases[] = {
      {"device colours with a raster operation", 4, {4, 4, 1, 3}, true},
      {"device colours into RGB", 4, {2, 4, 2, 1}, false},
      {"colour space out of range", 2, {7, 4, 2, 1}, false},
      {"colour space 2 with padding 3", 2, {2, 4, 3, 1}, false},
  };
  for (const Case& c : cases) {
    CaptureDistributor d(16, 4);
    RenderFixture f(16, 4, d.get(), 8u << 20, c.colourType);
    ASSERT_EQ(PM_Generator_StartObject(f.handle, 0, 0x10203000, nullptr, 12), 0) << c.name;
    PM_PixelBox box{1, 2, 1, 5};
    ASSERT_EQ(PM_Generator_FillPixelBox(f.handle, &box), 0);
    ASSERT_EQ(PM_Generator_EndObject(f.handle), 0);
    RND_PageDescription* page = nullptr;
    ASSERT_EQ(PM_Generator_ClosePage(f.handle, &page), 0);
    if (c.rop) page->needsPixels = 1;
    EXPECT_EQ(RND_Renderer_RenderPage(f.renderer, d.get(), page, &c.p, 0, nullptr), 1) << c.name;
    EXPECT_TRUE(d.pages.empty()) << c.name << ": no page started";
    EXPECT_NE(IMG_Sys_Alloc(f.services.sys, 16), nullptr) << c.name << ": the area came back";
  }
}

// A page whose colours cannot be prepared (no engine resources behind the
// colour object) fails, but the distributor's page is ended so the next
// page starts cleanly.
TEST(RND_RenderPage, AFailedPageStillEndsTheDistributorsPage) {
  CaptureDistributor d(16, 4);
  RenderFixture f(16, 4, d.get());
  f.colour.colour->params.control = 0;
  RND_PageDescription* page = nullptr;
  ASSERT_EQ(PM_Generator_ClosePage(f.handle, &page), 0);
  const RND_Parameter kcmy{4, 4, 1, 3};
  EXPECT_EQ(RND_Renderer_RenderPage(f.renderer, d.get(), page, &kcmy, 0, nullptr), 1);
  EXPECT_EQ(d.pages.size(), 1u);
  EXPECT_EQ(d.ended, 1);
}

TEST(RND_Renderer, CreateChecksAndMemoryFigure) {
  pmtest::Services s(1u << 20, 6u << 20);
  rndtest::ColourFixture cst;
  CST_Object* colour = cst.colour;
  EXPECT_EQ(RND_Renderer_Create(s.sys, 0, 600, 100, 100, colour), nullptr);
  EXPECT_EQ(RND_Renderer_Create(s.sys, 600, 1201, 100, 100, colour), nullptr);
  EXPECT_EQ(RND_Renderer_Create(s.sys, 600, 600, 100, 100, nullptr), nullptr);
  EXPECT_EQ(RND_Renderer_Create(nullptr, 600, 600, 100, 100, colour), nullptr);
  RND_Renderer* r = RND_Renderer_Create(s.sys, 2400, 600, 100, 100, colour);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->body->context->capacityX, 2500);
  EXPECT_EQ(RND_Renderer_StartJob(r), 0);
  EXPECT_EQ(RND_Renderer_EndJob(r), 0);
  EXPECT_EQ(RND_Renderer_Destroy(r), 0);
  EXPECT_EQ(RND_Renderer_GetMemSize(0, 0), 0x500000);
  EXPECT_EQ(RND_Renderer_GetMemSize(600, 1200), 0x500000);
  // A render buffer too small for the scratch lines: NULL, nothing kept.
  pmtest::Services small(1u << 20, 200000);
  IMG_Sys_UseRenderBuffer(small.sys);
  const SYS_PoolStats before = IMG_Sys_PoolStatistics(small.sys);
  IMG_Sys_UseDLArea(small.sys);
  EXPECT_EQ(RND_Renderer_Create(small.sys, 600, 600, 4960, 7016, colour), nullptr);
  IMG_Sys_UseRenderBuffer(small.sys);
  const SYS_PoolStats after = IMG_Sys_PoolStatistics(small.sys);
  IMG_Sys_UseDLArea(small.sys);
  EXPECT_EQ(after.lowBytes - after.low.sumBytes, before.lowBytes - before.low.sumBytes);
}

}  // namespace

namespace {

// The first record of a closed page's row if it is of the kind, to be
// moved where the generator, which cuts what it draws to the page, puts
// nothing; null for none.
PM_DLRecord* FirstRecordOfRow(const RenderFixture& f, const RND_PageDescription* page, int row,
                              uint32_t kind) {
  const auto* table = static_cast<const PM_DLRowTable*>(page->displayList);
  auto* r = PM_PtrOf<PM_DLRecord>(f.services.sys, PM_PtrOf<uint32_t>(f.services.sys, table->rowLists)[row]);
  return r != nullptr && (r->flags & PM_DL_KIND_MASK) == kind ? r : nullptr;
}

// An edge that runs off the left of the page: its spans are cut to the
// line instead of wrapping round as unsigned positions.
TEST(RND_RenderPage, SpansOffTheLineAreCutToIt) {
  const int w = 50, h = 12;
  CaptureDistributor d(w, h);
  RenderFixture f(w, h, d.get());
  ASSERT_EQ(PM_Generator_StartObject(f.handle, 1, 0x10203000, nullptr, 12), 0);
  PM_TrapezoidRecord t{0, 11, 10.0, 20.0, 0.0, 0.0};
  ASSERT_EQ(PM_Generator_FillTrapezoidFloor(f.handle, &t), 0);
  ASSERT_EQ(PM_Generator_EndObject(f.handle), 0);
  RND_PageDescription* page = nullptr;
  ASSERT_EQ(PM_Generator_ClosePage(f.handle, &page), 0);
  // Move the recorded edges: the left one to -3.5, the right one past the page.
  PM_DLRecord* r = FirstRecordOfRow(f, page, 0, PM_DL_KIND_TRAPEZOID);
  ASSERT_NE(r, nullptr);
  auto* edges = reinterpret_cast<PM_DLTrapezoidPayload*>(r + 1);
  edges->xl = -3 * 65536 - 32768;
  edges->xr = 70 * 65536;
  ASSERT_EQ(RND_Renderer_RenderPage(f.renderer, d.get(), page, &kWorkingOut, 0, nullptr), 0);
  const auto& p = d.pages[0];
  EXPECT_EQ(p.fault, "");
  for (int x = 0; x < w; ++x) EXPECT_EQ(p.At(x, 5), 0x302010u) << x;
}

// An image whose band rows do not fit the band buffer is cut to the page:
// from memory and from the image store, whole pixels and one-bit rows cut
// off a byte boundary, across the left and right edges and the bottom.
// The page shows source column x + 150 at x (a cut image is scaled anew,
// so a pixel's neighbour may show where the colour changes).
TEST(RND_RenderPage, AnImageFarWiderThanThePageIsCutToIt) {
  const struct {
    const char* what;
    uint8_t type;
    int32_t sourceHeight;
    int32_t stored;
  } cases[] = {
      {"colour rows in memory", PM_IMAGE_RGB, 8, 0},
      {"colour rows in the store, below the page too", PM_IMAGE_RGB, 60, 1},
      {"one-bit rows in memory", PM_IMAGE_MONO, 30, 0},
  };
  const int w = 64, h = 40, sw = 400, left = -150, top = 4, block = 10;
  const uint32_t white = 0x00FFFFFF, black = 0;
  auto colour = [&](uint8_t type, int column, int row) -> uint32_t {
    const int b = column / block;
    if (type == PM_IMAGE_MONO) return b % 2 != 0 ? black : white;
    return uint32_t(b * 7 & 0xFF) | uint32_t(row * 3 & 0xFF) << 8 | 200u << 16;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CaptureDistributor d(w, h);
    RenderFixture f(w, h, d.get());
    ASSERT_EQ(PM_Generator_StartObject(f.handle, 2, 0, nullptr, 12), 0);
    PM_ImageRecord rec{left, top, sw, c.sourceHeight, sw, c.sourceHeight, c.type, 0, nullptr, nullptr};
    ASSERT_EQ(PM_Generator_StartImage(f.handle, &rec), 0);
    ASSERT_EQ(rec.stored, c.stored);
    const bool mono = c.type == PM_IMAGE_MONO;
    const size_t rowBytes = mono ? (sw + 7) / 8 : size_t{sw} * 3;
    std::vector<uint8_t> rows(rowBytes * c.sourceHeight, 0);
    for (int r = 0; r < c.sourceHeight; ++r)
      for (int x = 0; x < sw; ++x) {
        const uint32_t v = colour(c.type, x, r);
        if (mono) {
          if (v == black) rows[rowBytes * r + x / 8] |= uint8_t(0x80 >> (x % 8));
        } else {
          for (int k = 0; k < 3; ++k) rows[rowBytes * r + 3 * x + k] = uint8_t(v >> (8 * k));
        }
      }
    uint8_t* into = static_cast<uint8_t*>(rec.buffer);
    if (mono) {
      const uint8_t palette[6] = {0xFF, 0xFF, 0xFF, 0, 0, 0};  // clear bits white, set bits black
      std::memcpy(into, palette, sizeof palette);
      into += sizeof palette;
    }
    if (c.stored) {
      ASSERT_EQ(std::fwrite(rows.data(), 1, rows.size(), static_cast<std::FILE*>(rec.store)), rows.size());
    } else {
      std::memcpy(into, rows.data(), rows.size());
    }
    std::vector<PM_SpanTriple> spans;
    for (int y = top; y < std::min(h, top + c.sourceHeight); ++y) spans.push_back({static_cast<int16_t>(y), 0, w - 1});
    ASSERT_EQ(PM_Generator_EndImage(f.handle, spans.data(), static_cast<int32_t>(spans.size())), 0);
    ASSERT_EQ(PM_Generator_EndObject(f.handle), 0);
    RND_PageDescription* page = nullptr;
    ASSERT_EQ(PM_Generator_ClosePage(f.handle, &page), 0);
    if (c.stored) std::fflush(static_cast<const PM_DLRowTable*>(page->displayList)->imageStore);
    ASSERT_EQ(RND_Renderer_RenderPage(f.renderer, d.get(), page, &kWorkingOut, 0, nullptr), 0);
    ASSERT_EQ(d.pages.size(), 1u);
    const rndtest::CapturedPage& got = d.pages[0];
    EXPECT_EQ(got.fault, "");
    long checked = 0;
    for (int y = top; y < std::min(h, top + c.sourceHeight); ++y)
      for (int x = 0; x < w; ++x) {
        const int column = x - left;
        if (column % block == 0 || column % block == block - 1) continue;
        ++checked;
        ASSERT_EQ(got.At(x, y) & 0x00FFFFFF, colour(c.type, column, y - top)) << x << "," << y;
      }
    EXPECT_GT(checked, 8 * 40);
  }
}

// An image enlarged by whole and broken factors, its rows given as spans
// that start and end anywhere over it and beyond its edges: each device
// pixel k of the image shows source column floor((step / 2 + k step) /
// 65536), step being the source width over the device width in 1/65536
// parts; the pixels left of the image its first column, right of it the last.
TEST(RND_RenderPage, AnEnlargedImageShowsEachSourceColumnOverItsRun) {
  const int w = 400, h = 12;
  const struct {
    int32_t sourceWidth, width, left;
  } cases[] = {{8, 64, 0}, {7, 100, 13}, {13, 333, -21}, {64, 397, 2}, {3, 390, 5}, {50, 51, 1}};
  std::mt19937 rng(5);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sourceWidth << " -> " << c.width);
    CaptureDistributor d(w, h);
    RenderFixture f(w, h, d.get());
    ASSERT_EQ(PM_Generator_StartObject(f.handle, 2, 0, nullptr, 12), 0);
    PM_ImageRecord rec{c.left, 0, c.width, h, c.sourceWidth, 1, PM_IMAGE_RGB, 0, nullptr, nullptr};
    ASSERT_EQ(PM_Generator_StartImage(f.handle, &rec), 0);
    auto colour = [](int column) { return uint32_t(column * 5 & 0xFF) | 0x40u << 8 | 200u << 16; };
    auto* into = static_cast<uint8_t*>(rec.buffer);
    for (int x = 0; x < c.sourceWidth; ++x)
      for (int k = 0; k < 3; ++k) into[3 * x + k] = uint8_t(colour(x) >> (8 * k));
    std::vector<PM_SpanTriple> spans;
    std::vector<std::pair<int, int>> painted;
    for (int y = 0; y < h; ++y) {
      int a = static_cast<int>(rng() % w), b = static_cast<int>(rng() % w);
      if (a > b) std::swap(a, b);
      if (y == 0) a = 0, b = w - 1;
      spans.push_back({static_cast<int16_t>(y), static_cast<int16_t>(a), static_cast<int16_t>(b)});
      painted.emplace_back(a, b);
    }
    ASSERT_EQ(PM_Generator_EndImage(f.handle, spans.data(), static_cast<int32_t>(spans.size())), 0);
    ASSERT_EQ(PM_Generator_EndObject(f.handle), 0);
    RND_PageDescription* page = nullptr;
    ASSERT_EQ(PM_Generator_ClosePage(f.handle, &page), 0);
    ASSERT_EQ(RND_Renderer_RenderPage(f.renderer, d.get(), page, &kWorkingOut, 0, nullptr), 0);
    ASSERT_EQ(d.pages.size(), 1u);
    const rndtest::CapturedPage& got = d.pages[0];
    EXPECT_EQ(got.fault, "");
    const int64_t step = static_cast<int64_t>(static_cast<double>(c.sourceWidth) / c.width * 65536.0);
    for (int y = 0; y < h; ++y)
      for (int x = painted[y].first; x <= painted[y].second; ++x) {
        const int64_t k = x - c.left;
        const int64_t column = k < 0 ? 0 : std::min<int64_t>((step / 2 + k * step) >> 16, c.sourceWidth - 1);
        ASSERT_EQ(got.At(x, y) & 0x00FFFFFF, colour(static_cast<int>(column))) << x << "," << y;
      }
  }
}

// Rows of an enlarged image that repeat a source row are the row above's
// pixels: two rows of an image scaled up in both directions, drawn on page
// after page at the same place in colours of their own, show each page's
// own colours, on every row and under spans that differ from row to row.
TEST(RND_RenderPage, AnEnlargedImagesRepeatedRowsShowTheirOwnPage) {
  const int w = 96, h = 16;
  const int32_t colourType = 2;
  CaptureDistributor d(w, h);
  RenderFixture f(w, h, d.get());
  ASSERT_NE(f.handle, nullptr);
  auto colour = [](int page, int column, int sourceRow) {
    return (uint32_t(column * 40 + page * 7) & 0xFF) | (uint32_t(sourceRow * 90 + page * 50) & 0xFF) << 8 |
           (uint32_t(page * 100) & 0xFF) << 16;
  };
  for (int page = 0; page < 3; ++page) {
    SCOPED_TRACE(page);
    if (page > 0) {
      ASSERT_EQ(PM_Generator_StartPage(f.handle, w, h, 0, &colourType), 0);
    }
    ASSERT_EQ(PM_Generator_StartObject(f.handle, 2, 0, nullptr, 12), 0);
    PM_ImageRecord rec{3, 0, 80, h, 4, 2, PM_IMAGE_RGB, 0, nullptr, nullptr};
    ASSERT_EQ(PM_Generator_StartImage(f.handle, &rec), 0);
    auto* into = static_cast<uint8_t*>(rec.buffer);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x)
        for (int k = 0; k < 3; ++k) into[3 * (4 * y + x) + k] = uint8_t(colour(page, x, y) >> (8 * k));
    std::vector<PM_SpanTriple> spans;
    for (int y = 0; y < h; ++y) {
      // Rows 5 and 6 take narrower spans, each of its own.
      const int a = y == 5 || y == 6 ? 20 : 3, b = y == 5 ? 60 : 82;
      spans.push_back({static_cast<int16_t>(y), static_cast<int16_t>(a), static_cast<int16_t>(b)});
    }
    ASSERT_EQ(PM_Generator_EndImage(f.handle, spans.data(), static_cast<int32_t>(spans.size())), 0);
    ASSERT_EQ(PM_Generator_EndObject(f.handle), 0);
    ASSERT_EQ(f.Render(d.get(), kWorkingOut), 0);
    PM_Generator_EndPage(f.handle);
    ASSERT_EQ(d.pages.size(), static_cast<size_t>(page + 1));
    const rndtest::CapturedPage& got = d.pages.back();
    EXPECT_EQ(got.fault, "");
    const int64_t step = static_cast<int64_t>(4.0 / 80 * 65536.0);
    for (const PM_SpanTriple& s : spans) {
      const int sourceRow = s.row * 2 / h;
      for (int x = s.x0; x <= s.x1; ++x) {
        const int64_t column = std::min<int64_t>((step / 2 + (x - 3) * step) >> 16, 3);
        ASSERT_EQ(got.At(x, s.row) & 0x00FFFFFF, colour(page, static_cast<int>(column), sourceRow))
            << x << "," << s.row;
      }
    }
  }
}

// An image whose band rows outgrow the band buffer mid-page is cut to the
// page there, which scales its rows anew: a row after the cut that reads
// the source row of the last row before it (same entry, same band rows'
// address, same first row) is scaled by the image's new rectangles, as on
// a page where the image starts after the cut, and is not flagged as a
// repeat of the row above.
TEST(RND_RenderPage, AnImageCutToThePageMidPageScalesItsRowsAnew) {
  const int w = 96, h = 48;
  const int32_t colourType = 2;
  CaptureDistributor d(w, h);
  RenderFixture f(w, h, d.get());
  ASSERT_NE(f.handle, nullptr);
  // 3000 source columns of four-byte band pixels: one source row fits the
  // band buffer (96 columns of 192 bytes), two do not.  Images are only
  // enlarged, so the image reaches far off the page.
  const int sw = 3000;
  for (int fromRow : {8, 16}) {
    SCOPED_TRACE(fromRow);
    if (!d.pages.empty()) {
      ASSERT_EQ(PM_Generator_StartPage(f.handle, w, h, 0, &colourType), 0);
    }
    ASSERT_EQ(PM_Generator_StartObject(f.handle, 2, 0, nullptr, 12), 0);
    // Rows 8-39 over two source rows, columns -3000 to 79 of the page.
    PM_ImageRecord rec{-3000, 8, 3080, 32, sw, 2, PM_IMAGE_RGB, 0, nullptr, nullptr};
    ASSERT_EQ(PM_Generator_StartImage(f.handle, &rec), 0);
    std::vector<uint8_t> rows(3 * sw * 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < sw; ++x) {
        uint8_t* px = rows.data() + 3 * (sw * y + x);
        px[0] = uint8_t(x);
        px[1] = uint8_t((x >> 8) * 40 + y);
        px[2] = uint8_t(y * 100);
      }
    ASSERT_EQ(rec.stored, 1) << "18,000 bytes go to the image store";
    ASSERT_EQ(std::fwrite(rows.data(), 1, rows.size(), static_cast<std::FILE*>(rec.store)), rows.size());
    std::vector<PM_SpanTriple> spans;
    for (int y = fromRow; y < 40; ++y) spans.push_back({int16_t(y), 0, 79});
    ASSERT_EQ(PM_Generator_EndImage(f.handle, spans.data(), static_cast<int32_t>(spans.size())), 0);
    ASSERT_EQ(PM_Generator_EndObject(f.handle), 0);
    RND_PageDescription* page = nullptr;
    ASSERT_EQ(PM_Generator_ClosePage(f.handle, &page), 0);
    std::fflush(static_cast<const PM_DLRowTable*>(page->displayList)->imageStore);
    ASSERT_EQ(RND_Renderer_RenderPage(f.renderer, d.get(), page, &kWorkingOut, 0, nullptr), 0);
    PM_Generator_EndPage(f.handle);
    EXPECT_EQ(d.pages.back().fault, "");
  }
  ASSERT_EQ(d.pages.size(), 2u);
  for (int y = 16; y < 40; ++y)
    for (int x = 0; x < 80; ++x) ASSERT_EQ(d.pages[0].At(x, y), d.pages[1].At(x, y)) << x << "," << y;
}

// Rows of an image in the store that cannot be read whole fail the page,
// reported, and the distributor's page is ended all the same.
TEST(RND_RenderPage, AShortImageStoreReadFailsThePage) {
  const int w = 200, h = 120;
  CaptureDistributor d(w, h);
  RenderFixture f(w, h, d.get());
  ASSERT_EQ(PM_Generator_StartObject(f.handle, 2, 0, nullptr, 12), 0);
  PM_ImageRecord rec{0, 0, 150, 100, 150, 100, PM_IMAGE_RGB, 0, nullptr, nullptr};
  ASSERT_EQ(PM_Generator_StartImage(f.handle, &rec), 0);
  ASSERT_EQ(rec.stored, 1) << "45,000 bytes go to the image store";
  std::vector<uint8_t> rows(150 * 100 * 3, 0x5A);
  // Only the first half of the rows reaches the store.
  ASSERT_EQ(std::fwrite(rows.data(), 1, rows.size() / 2, static_cast<std::FILE*>(rec.store)),
            rows.size() / 2);
  std::vector<PM_SpanTriple> spans;
  for (int y = 0; y < 100; ++y) spans.push_back({static_cast<int16_t>(y), 0, 149});
  ASSERT_EQ(PM_Generator_EndImage(f.handle, spans.data(), 100), 0);
  ASSERT_EQ(PM_Generator_EndObject(f.handle), 0);
  RND_PageDescription* page = nullptr;
  ASSERT_EQ(PM_Generator_ClosePage(f.handle, &page), 0);
  std::fflush(static_cast<const PM_DLRowTable*>(page->displayList)->imageStore);
  testing::internal::CaptureStderr();
  EXPECT_EQ(RND_Renderer_RenderPage(f.renderer, d.get(), page, &kWorkingOut, 0, nullptr), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ERR:RND_DLRasterSupport,"), std::string::npos) << err;
  EXPECT_EQ(d.ended, 1);
  ASSERT_EQ(d.pages.size(), 1u);
  EXPECT_LT(d.pages[0].kinds.size(), 100u) << "rows stop at the first unreadable band";
}

}  // namespace

namespace {

// Coverage masks of the direct generator: 0 leaves the page, 255 paints the
// object colour, other values blend (shifted at scale 1, divided when
// scaled).
TEST(PM_VBGenerator, CoverageMaskBlendsTheObjectColour) {
  pmtest::Services services(8u << 20, 1u << 20);
  PM_Generator* vb = PM_Generator_Create(services.sys, nullptr, nullptr, 20, 4,
                                         PM_GENERATOR_MODE_DIRECT);
  ASSERT_NE(vb, nullptr);
  const int32_t colourType = 2;
  ASSERT_EQ(PM_Generator_StartPage(vb, 20, 4, 0, &colourType), 0);
  for (int scale = 1; scale <= 2; ++scale) {
    ASSERT_EQ(PM_Generator_StartObject(vb, 1, 0x00408000, nullptr, 12), 0);
    PM_PatternRecord mask{0, 2 * (scale - 1), 4 * scale, 1, 4, 1, 0, nullptr, nullptr};
    ASSERT_EQ(PM_Generator_StartPattern(vb, &mask), 0);
    ASSERT_EQ(mask.stored, 0);
    const uint8_t coverage[4] = {0, 255, 128, 64};
    std::memcpy(mask.buffer, coverage, 4);
    const PM_SpanTriple span{static_cast<int16_t>(2 * (scale - 1)), 0,
                             static_cast<int16_t>(4 * scale - 1)};
    ASSERT_EQ(PM_Generator_EndPattern(vb, &span, 1), 0);
    ASSERT_EQ(PM_Generator_EndObject(vb), 0);
  }
  RND_PageDescription* page = nullptr;
  ASSERT_EQ(PM_Generator_ClosePage(vb, &page), 0);
  const auto* b = static_cast<const uint8_t*>(page->displayList);
  auto px = [&](int x, int y) { return std::vector<int>(b + 3 * (y * 20 + x), b + 3 * (y * 20 + x) + 3); };
  EXPECT_EQ(px(0, 0), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(px(1, 0), (std::vector<int>{0, 0x40, 0x80}));
  EXPECT_EQ(px(2, 0), (std::vector<int>{(255 * 127) >> 8, (255 * 127 + 0x40 * 128) >> 8,
                                        (255 * 127 + 0x80 * 128) >> 8}));
  EXPECT_EQ(px(6, 2), (std::vector<int>{255 * 191 / 255, (255 * 191 + 0x40 * 64) / 255,
                                        (255 * 191 + 0x80 * 64) / 255}))
      << "scaled: divided by 255";
  EXPECT_EQ(PM_Generator_EndPage(vb), 0);
  EXPECT_EQ(PM_Generator_Destroy(vb), 0);
}

}  // namespace

namespace {

// Renders page as its only page into d; its ink (every pixel not white)
// must be want's.  *rendered: the page d received, null when none.
void RenderExpectingInk(CaptureDistributor& d, RenderFixture& f, RND_PageDescription* page,
                        const pmtest::Bits& want, const rndtest::CapturedPage** rendered) {
  *rendered = nullptr;
  ASSERT_EQ(RND_Renderer_RenderPage(f.renderer, d.get(), page, &kWorkingOut, 0, nullptr), 0);
  ASSERT_EQ(d.pages.size(), 1u);
  const auto& p = d.pages[0];
  EXPECT_EQ(p.fault, "");
  pmtest::Bits got(f.w, f.h);
  for (int y = 0; y < f.h; ++y)
    for (int x = 0; x < f.w; ++x)
      if ((p.At(x, y) & 0x00FFFFFF) != 0x00FFFFFF) got.Set(y, x);
  EXPECT_EQ(got, want) << "rendered:\n" << got.Describe() << "drawn:\n" << want.Describe();
  *rendered = &p;
}

// Span-run records whose rows hold more than one span: a bitmap glyph
// (two or three spans a row) and spans that use every form of the run code
// (same-row codes straight after the head, a row gap, repeats on the next
// row and on the same row).  The independent reader of the display list
// says what the record holds; the rendered ink must be exactly that.
TEST(RND_RenderPage, SpanRunRowsKeepEverySpanOnItsRow) {
  const int w = 40, h = 48;
  const uint8_t glyph[] = {0xC0, 0x03, 0xE0, 0x03, 0xF0, 0x03, 0xD8, 0x03, 0xCC, 0x03, 0xC6,
                           0x03, 0xC3, 0x03, 0xC1, 0x83, 0xC0, 0xC3, 0xC0, 0x63, 0xC0, 0x33,
                           0xC0, 0x1B, 0xC0, 0x0F, 0xC0, 0x07, 0xFF, 0xFF, 0xC0, 0x03};
  const PM_BitmapRecord bitmap{3, 2, 16, 16, 1, glyph};
  const PM_SpanTriple spans[] = {
      {30, 2, 4},  {30, 8, 9},   {30, 12, 12},                 // head, then the same row
      {31, 3, 5},  {31, 9, 10},                                // next row, same row
      {34, 3, 5},                                              // after two empty rows
      {35, 4, 6},  {36, 5, 7},   {37, 6, 8},                   // one code, repeated a row each
      {37, 10, 10}, {37, 12, 12}, {37, 14, 14}, {37, 16, 16},  // one code, repeated on the row
      {38, 0, 1},
  };
  pmtest::Bits want = pmtest::ModelBitmap(w, h, bitmap);
  for (const PM_SpanTriple& s : spans) want.Run(s.row, s.x0, s.x1);

  CaptureDistributor d(w, h);
  RenderFixture f(w, h, d.get());
  ASSERT_EQ(PM_Generator_StartObject(f.handle, 1, 0x10203000, nullptr, 12), 0);
  ASSERT_EQ(PM_Generator_DrawBitmap(f.handle, &bitmap), 0);
  ASSERT_EQ(PM_Generator_EndObject(f.handle), 0);
  // An object of its own, so that the spans open a record of their own.
  ASSERT_EQ(PM_Generator_StartObject(f.handle, 1, 0x10203000, nullptr, 12), 0);
  for (const PM_SpanTriple& s : spans) ASSERT_EQ(PM_Generator_DrawSpan(f.handle, &s), 0);
  ASSERT_EQ(PM_Generator_EndObject(f.handle), 0);
  RND_PageDescription* page = nullptr;
  ASSERT_EQ(PM_Generator_ClosePage(f.handle, &page), 0);
  const pmtest::DLPage dl = pmtest::ReadDisplayList(
      f.services.sys, static_cast<const PM_DLRowTable*>(page->displayList), w, h);
  ASSERT_EQ(dl.error, "");
  // Both must reach span-run records that begin on the first row drawn.
  for (int top : {2, 30}) {
    bool run = false;
    for (const pmtest::DLRecordInfo& r : dl.records)
      run = run || (r.row == top && r.kind == static_cast<int>(PM_DL_KIND_SPAN_RUN));
    EXPECT_TRUE(run) << top;
  }
  ASSERT_EQ(dl.Pixels(w, h), want) << dl.Pixels(w, h).Describe();

  const rndtest::CapturedPage* rendered = nullptr;
  RenderExpectingInk(d, f, page, want, &rendered);
  ASSERT_NE(rendered, nullptr);
  const auto& p = *rendered;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (want.Get(y, x)) {
        EXPECT_EQ(p.At(x, y) & 0x00FFFFFF, 0x302010u) << x << "," << y;
      }
}

// A span-run record whose head reaches past the line's right edge (the
// generator cuts what it draws to the page, so the record is moved there
// by hand, as a display list from elsewhere may hold it): the head is cut
// at the line's last pixel, one more would be a malformed line, and the
// codes behind it are read from where the head stood.
TEST(RND_RenderPage, ASpanRunHeadPastTheRightEdgeIsCutToIt) {
  const int w = 24, h = 8;
  const PM_SpanTriple spans[] = {{2, 18, 20}, {2, 4, 6}, {3, 10, 12}};
  CaptureDistributor d(w, h);
  RenderFixture f(w, h, d.get());
  ASSERT_EQ(PM_Generator_StartObject(f.handle, 1, 0x10203000, nullptr, 12), 0);
  for (const PM_SpanTriple& s : spans) ASSERT_EQ(PM_Generator_DrawSpan(f.handle, &s), 0);
  ASSERT_EQ(PM_Generator_EndObject(f.handle), 0);
  RND_PageDescription* page = nullptr;
  ASSERT_EQ(PM_Generator_ClosePage(f.handle, &page), 0);
  PM_DLRecord* r = FirstRecordOfRow(f, page, 2, PM_DL_KIND_SPAN_RUN);
  ASSERT_NE(r, nullptr);
  auto* head = reinterpret_cast<uint8_t*>(r + 1);
  ASSERT_EQ(head[0] | head[1] << 8, 18);
  const uint16_t past = w + 6;
  std::memcpy(head + 2, &past, sizeof past);
  pmtest::Bits want(w, h);
  want.Run(2, 18, w - 1);
  want.Run(2, 4, 6);
  want.Run(3, 10, 12);
  const rndtest::CapturedPage* rendered = nullptr;
  RenderExpectingInk(d, f, page, want, &rendered);
}

// More span-run spans on a row than the walk's gathered array holds (one
// more than the page is wide): glyphs drawn over each other, each an
// object, and so a record, of its own.  The full array goes to the list's
// adds mid-row and the walk goes on from an empty array.  Each pixel must
// have the colour of the newest glyph over it: a span lost where the full
// array is handed on shows an older glyph's colour where the ink is still
// whole.  A glyph's second span on a row lies under newer glyphs' first
// spans, so its loss shows nowhere: on row 6 the newest glyph has one span
// more, so that of the spans at the array's end, on row 3 or on row 6, one
// is a first span, whichever the array's size.
TEST(RND_RenderPage, SpanRunRowsFullerThanTheGatheredArray) {
  const int w = 40, h = 16;
  CaptureDistributor d(w, h);
  RenderFixture f(w, h, d.get());
  pmtest::Bits want(w, h);
  std::vector<int> newest(w * h, -1);
  for (int k = 0; k < 30; ++k) {
    auto at = [&](int dx) { return static_cast<int16_t>(k + dx); };
    std::vector<PM_SpanTriple> spans = {{3, at(0), at(2)}, {3, at(5), at(6)}, {4, at(1), at(3)},
                                        {5, 30, 39}};
    if (k == 29) spans.push_back({6, 26, 26});
    spans.insert(spans.end(), {{6, at(0), at(2)}, {6, at(5), at(6)}});
    ASSERT_EQ(PM_Generator_StartObject(f.handle, 1, 0x10203000u + (k << 8), nullptr, 12), 0);
    for (const PM_SpanTriple& s : spans) {
      ASSERT_EQ(PM_Generator_DrawSpan(f.handle, &s), 0);
      want.Run(s.row, s.x0, s.x1);
      for (int x = s.x0; x <= s.x1 && x < w; ++x) newest[s.row * w + x] = k;
    }
    ASSERT_EQ(PM_Generator_EndObject(f.handle), 0);
  }
  RND_PageDescription* page = nullptr;
  ASSERT_EQ(PM_Generator_ClosePage(f.handle, &page), 0);
  const rndtest::CapturedPage* rendered = nullptr;
  RenderExpectingInk(d, f, page, want, &rendered);
  ASSERT_NE(rendered, nullptr);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (newest[y * w + x] >= 0) {
        EXPECT_EQ(rendered->At(x, y) & 0x00FFFFFF, 0x002010u | (0x30u + newest[y * w + x]) << 16)
            << x << "," << y;
      }
}

}  // namespace
