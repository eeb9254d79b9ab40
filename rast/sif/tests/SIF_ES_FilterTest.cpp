// The image filters one at a time, between the test and a recording stage,
// against naive whole-raster models, with fixture parameter blocks served
// by a private copy of the resource stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "rast/sif/SIF_ES_Filter.h"
#include "rast/sif/SIF_ES_FilterDigitalFilter.h"
#include "rast/sif/SIF_ES_FilterEdgeEnhance.h"
#include "rast/sif/SIF_ES_FilterTRC.h"
#include "rast/sif/SIF_ES_FilterTrapping.h"
#include "rast/sif/SIF_ES_ParamDirectory.h"
#include "rast/sif/tests/SifFilterRig.h"

namespace {

using sifmodel::Image;

constexpr int32_t kSpanFilters[] = {SIF_FILTER_TRAPPING, SIF_FILTER_EDGE, SIF_FILTER_TONE,
                                    SIF_FILTER_DIGITAL};

// Filter values that need only the stand-in's built-in blocks.
int32_t BuiltInValue(int32_t id) {
  switch (id) {
    case SIF_FILTER_TONE: return 100;
    case SIF_FILTER_DIGITAL: return 0x0001;
    default: return 1;
  }
}

::testing::AssertionResult SameImage(const Image& got, const Image& want) {
  if (got.width != want.width || got.height != want.height)
    return ::testing::AssertionFailure() << "size " << got.width << "x" << got.height << " vs "
                                         << want.width << "x" << want.height;
  for (int32_t y = 0; y < want.height; ++y)
    for (int32_t x = 0; x < want.width; ++x)
      if (std::memcmp(got.At(x, y), want.At(x, y), static_cast<size_t>(want.n)) != 0) {
        std::string text;
        for (int c = 0; c < want.n; ++c)
          text += " " + std::to_string(got.At(x, y)[c]) + "/" + std::to_string(want.At(x, y)[c]);
        return ::testing::AssertionFailure()
               << "pixel (" << x << ", " << y << "):" << text << " (got/want)";
      }
  return ::testing::AssertionSuccess();
}

Image Uniform(int32_t w, int32_t h, std::vector<uint8_t> px) {
  Image img(w, h, static_cast<int32_t>(px.size()));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) std::memcpy(img.At(x, y), px.data(), px.size());
  return img;
}

// ---------------------------------------------------------------------------
// Frame

// A slot row taken by copying only what no solid span covers, then filling
// the solid spans, equals the whole line copied and then filled, for lines
// in order, with a gap, out of order, and without image spans; and it
// tells whether the spans were in order without overlap.  A line in order
// that covers it without a gap, copied as one its maker vouches for,
// leaves the same row.
TEST(SifFilterFrame, CopyForFillLeavesTheRowOfAWholeCopy) {
  struct SpanSpec {
    int16_t x0, x1;
    bool image;
  };
  struct Case {
    int32_t imageKind;
    std::vector<SpanSpec> spans;
    bool ordered;
  } cases[] = {
      {ES_LINE_MIXED, {{0, 3, false}, {4, 9, true}, {10, 12, true}, {13, 15, false}}, true},
      {ES_LINE_MIXED, {{0, 2, true}, {3, 5, false}, {8, 11, true}, {12, 13, false}}, true},
      {ES_LINE_IMAGE, {{0, 15, true}}, true},
      {ES_LINE_MIXED, {{0, 5, false}, {3, 9, true}, {0, 1, false}, {10, 15, true}}, false},
      // Out of order, a solid span past the last span's end: no pixel past
      // that end is copied.
      {ES_LINE_MIXED, {{0, 3, true}, {8, 10, false}, {0, 5, true}}, false},
      {ES_LINE_SOLID, {{0, 7, false}, {8, 15, false}}, true},
      {ES_LINE_SOLID, {{0, 9, false}, {8, 15, false}}, false},
  };
  constexpr int32_t kWidth = 16, kN = 4;
  for (const Case& c : cases) {
    std::vector<uint8_t> pixels(kWidth * kN);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + 1);
    std::vector<ES_Span> spans(c.spans.size());
    ES_SpanLine source{};
    source.spans = spans.data();
    source.pixels = pixels.data();
    source.spanCount = static_cast<int32_t>(spans.size());
    source.imageKind = c.imageKind;
    for (size_t i = 0; i < spans.size(); ++i) {
      spans[i] = ES_Span{};
      spans[i].x0 = c.spans[i].x0;
      spans[i].x1 = c.spans[i].x1;
      if (c.spans[i].image) {
        spans[i].flags = ES_SPAN_IMAGE;
        spans[i].pixels = pixels.data() + c.spans[i].x0 * kN;
      } else {
        for (int ch = 0; ch < kN; ++ch) spans[i].color[ch] = static_cast<uint8_t>(200 + i + ch);
      }
    }
    // Only a line whose spans cover it in order, without a gap, may come
    // vouched for.
    bool covers = c.ordered;
    for (size_t i = 0; i < c.spans.size() && covers; ++i)
      covers = c.spans[i].x0 == (i == 0 ? 0 : c.spans[i - 1].x1 + 1);
    covers = covers && c.spans.back().x1 == kWidth - 1;
    std::vector<uint8_t> rows[3];
    std::vector<ES_Span> copies[3];
    for (int k = 0; k < (covers ? 3 : 2); ++k) {
      rows[k].assign(kWidth * kN, 0xEE);  // what the slot held before
      copies[k].resize(spans.size());
      ES_SpanLine d{};
      d.spans = copies[k].data();
      d.pixels = rows[k].data();
      source.spansSound = k == 2 ? 1 : 0;
      if (k == 0)
        ES_CopySpanLine(&source, &d, kN, nullptr);
      else
        EXPECT_EQ(SIF_ES_CopyLineForFill(&source, &d, kN, nullptr), c.ordered);
      EXPECT_EQ(d.spanCount, source.spanCount);
      EXPECT_EQ(d.imageKind, source.imageKind);
      for (int32_t i = 0; i < d.spanCount; ++i) {
        const ES_Span& s = d.spans[i];
        if (s.flags & ES_SPAN_IMAGE) {
          EXPECT_EQ(s.pixels, rows[k].data() + s.x0 * kN);
        } else {
          SIF_ES_FillPixels(rows[k].data() + s.x0 * kN, s.color, s.x1 - s.x0 + 1, kN);
        }
      }
    }
    EXPECT_EQ(rows[1], rows[0]) << "line of " << c.spans.size() << " spans";
    if (covers) {
      EXPECT_EQ(rows[2], rows[0]) << "vouched line of " << c.spans.size() << " spans";
    }
  }
}

// Every pixel count from none past the short fills and the long fills' first
// steps, for each pixel size, of a colour of four equal bytes and of one
// that is not: exactly the count's pixels take the colour, and not a byte
// either side is touched.
TEST(SifFilterFrame, FillPixelsWritesTheSpanAlone) {
  const uint8_t colours[][4] = {{0, 0, 0, 0}, {0x5A, 0x5A, 0x5A, 0x5A}, {1, 2, 3, 4}};
  constexpr int32_t kGuard = 20;
  for (int32_t n = 1; n <= 4; ++n)
    for (const uint8_t* colour : colours)
      for (int32_t count = 0; count <= 70; ++count) {
        std::vector<uint8_t> row(static_cast<size_t>(2 * kGuard + count * n), 0xEE);
        SIF_ES_FillPixels(row.data() + kGuard, colour, count, n);
        for (size_t i = 0; i < row.size(); ++i) {
          const auto at = static_cast<int32_t>(i) - kGuard;
          const uint8_t want = at >= 0 && at < count * n ? colour[at % n] : 0xEE;
          ASSERT_EQ(row[i], want) << "n " << n << ", count " << count << ", byte " << at;
        }
      }
}

// A line fits when every span lies inside the page, in any order: each
// fault is put among the spans a four-span step takes and among those
// taken one at a time past it, and the widths at the columns' limit.  A
// line vouched for is taken unwalked only where its last span ends at the
// page's last pixel.
TEST(SifFilterFrame, LineFitsTellsSpansInsideThePage) {
  struct Case {
    int32_t width;
    std::vector<std::pair<int16_t, int16_t>> spans;
    bool fits;
    bool sound = false;
  } cases[] = {
      {10, {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}}, true},
      {10, {{0, 1}, {2, 10}, {4, 5}, {6, 7}, {8, 9}}, false},  // past the end, four-span step
      {10, {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 10}}, false},  // past the end, alone
      {10, {{0, 1}, {2, 3}, {-1, 5}, {6, 7}, {8, 9}}, false},  // negative start
      {10, {{0, 1}, {2, 3}, {4, 5}, {7, 6}, {8, 9}}, false},   // reversed
      {10, {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}, {9, 8}}, false},
      {10, {{0, 1}, {2, 3}, {4, 5}, {6, -1}}, false},          // negative end
      {10, {{5, 9}, {0, 3}, {0, 9}, {2, 2}}, true},            // out of order, overlapping
      {40000, {{0, 100}, {101, 32767}, {0, 0}, {5, 5}}, true},
      {32767, {{0, 100}, {101, 32767}, {0, 0}, {5, 5}}, false},
      {32767, {{0, 100}, {101, 32766}, {0, 0}, {5, 5}}, true},
      {3, {{0, 0}, {1, 1}, {2, 2}, {0, 2}}, false},            // more spans than pixels
      {10, {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}}, true, true},
      {10, {{0, 4}, {5, 9}}, true, true},
      {10, {{0, 4}, {5, 10}}, false, true},                    // past the end, vouched
      {10, {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 12}}, false, true},
  };
  for (const Case& c : cases) {
    std::vector<ES_Span> spans(c.spans.size());
    for (size_t i = 0; i < spans.size(); ++i) {
      spans[i] = ES_Span{};
      spans[i].x0 = c.spans[i].first;
      spans[i].x1 = c.spans[i].second;
    }
    ES_SpanLine line{};
    line.spans = spans.data();
    line.spanCount = static_cast<int32_t>(spans.size());
    line.spansSound = c.sound ? 1 : 0;
    EXPECT_EQ(SIF_ES_FilterLineFits(&line, c.width), c.fits)
        << "width " << c.width << ", " << spans.size() << " spans, first end " << c.spans[0].second;
  }
  ES_SpanLine none{};
  none.spanCount = -1;
  EXPECT_FALSE(SIF_ES_FilterLineFits(&none, 10));
}

// A line's kind from its spans' flags alone: other flag bits neither make
// a span an image span nor keep it from being one.
TEST(SifFilterFrame, ContentKindTellsSolidImageAndMixed) {
  const struct {
    std::vector<uint8_t> flags;
    int32_t kind;
  } cases[] = {
      {{}, ES_LINE_SOLID},
      {{0, ES_SPAN_MARK, 0x07}, ES_LINE_SOLID},
      {{ES_SPAN_IMAGE, ES_SPAN_IMAGE | 0x07}, ES_LINE_IMAGE},
      {{ES_SPAN_IMAGE, 0x7F, ES_SPAN_IMAGE}, ES_LINE_MIXED},
      {{0x7F, ES_SPAN_IMAGE}, ES_LINE_MIXED},
  };
  for (const auto& c : cases) {
    std::vector<ES_Span> spans(c.flags.size(), ES_Span{});
    for (size_t i = 0; i < spans.size(); ++i) spans[i].flags = c.flags[i];
    EXPECT_EQ(SIF_ES_ContentKind(spans.data(), static_cast<int32_t>(spans.size())), c.kind)
        << spans.size() << " spans";
  }
}

TEST(SifFilterFrame, InputKindsDecideCreationAndLines) {
  for (int32_t id : kSpanFilters) {
    SCOPED_TRACE(id);
    SifFilterRig rig(32);
    ASSERT_TRUE(rig.Load());
    // Pixel-line input is accepted at creation but no span line is taken.
    ASSERT_TRUE(rig.Make(id, BuiltInValue(id), ES_KIND_PIXELS));
    ASSERT_EQ(rig.SetPageMode(0), 0);
    ASSERT_EQ(rig.StartPage(32, 2), 0);
    ES_SpanLine* line = ES_LineStoreGetSpanLine(rig.store);
    FillSpanLine(Uniform(32, 1, {0, 0, 0, 0}), 0, line);
    EXPECT_EQ(rig.filter->ops.PutLine(rig.filter, line), -1);
    EXPECT_EQ(rig.filter->ops.PutPixelLine(rig.filter, nullptr), -1);
    ES_LineStorePutSpanLine(rig.store, line);
  }
  SifFilterRig rig(32);
  EXPECT_FALSE(rig.Make(SIF_FILTER_HALFTONE, 0, ES_KIND_PIXELS));
  EXPECT_FALSE(rig.Make(SIF_FILTER_HALFTONE, 0, ES_KIND_PLANES));
  EXPECT_FALSE(rig.Make(0x3006, 0));
  EXPECT_TRUE(rig.Make(SIF_FILTER_HALFTONE, 0));
}

TEST(SifFilterFrame, PageStartWithoutPageModeStartsNothing) {
  for (int32_t id : {SIF_FILTER_TRAPPING, SIF_FILTER_EDGE, SIF_FILTER_TONE, SIF_FILTER_DIGITAL,
                     SIF_FILTER_HALFTONE}) {
    SCOPED_TRACE(id);
    SifFilterRig rig(16);
    ASSERT_TRUE(rig.Load());
    ASSERT_TRUE(rig.Make(id, id == SIF_FILTER_HALFTONE ? 0 : BuiltInValue(id)));
    EXPECT_EQ(rig.StartPage(16, 2), -1);  // never set
    ASSERT_EQ(rig.SetPageMode(0), 0);
    ASSERT_EQ(rig.filter->ops.EndPageMode(rig.filter, 0), 0);
    EXPECT_EQ(rig.StartPage(16, 2), -1);  // set and ended
    EXPECT_EQ(rig.next->startPages, 0);
    EXPECT_EQ(rig.next->endPageModes, 1);
  }
}

TEST(SifFilterFrame, WrongLineCountFailsEndPageAndEndsNothing) {
  const Image img = sifmodel::MakeShapes(40, 5, 4, 7);
  for (int32_t id : kSpanFilters) {
    SCOPED_TRACE(id);
    SifFilterRig rig(40);
    ASSERT_TRUE(rig.Load());
    ASSERT_TRUE(rig.Make(id, BuiltInValue(id)));
    ASSERT_EQ(rig.SetPageMode(0), 0);
    ASSERT_EQ(rig.StartPage(40, 5), 0);
    for (int32_t y = 0; y < 4; ++y) ASSERT_EQ(rig.Put(img, y), 0);
    EXPECT_EQ(rig.filter->ops.EndPage(rig.filter), -1);
    EXPECT_EQ(rig.next->endPages, 0);
    // The next page starts clean.
    rig.next->lines.clear();
    ASSERT_EQ(rig.StartPage(40, 5), 0);
    for (int32_t y = 0; y < 5; ++y) ASSERT_EQ(rig.Put(img, y), 0);
    EXPECT_EQ(rig.filter->ops.EndPage(rig.filter), 0);
    EXPECT_EQ(rig.next->lines.size(), 5u);
  }
}

// Answers every buffer request with an address that names the request.
int32_t g_kind, g_id;
uint8_t g_block[8];
const void* NamedBlock(int32_t kind, int32_t id) {
  g_kind = kind;
  g_id = id;
  return g_block;
}

TEST(SifFilterFrame, ParameterBlocksByFilter) {
  DCP_Job job{};
  job.resources.getBuffer = NamedBlock;
  struct Case {
    int32_t filter, block, kind, id;
  } cases[] = {{SIF_FILTER_TRAPPING, 1, 104, 1},
               {SIF_FILTER_EDGE, 7, 105, 7},
               {SIF_FILTER_DIGITAL, -3, 106, -3},
               {SIF_FILTER_HALFTONE, 5, 102, 3005},
               {SIF_SCREEN_FILTER_OLD, 0, 102, 3000}};
  for (const Case& c : cases) {
    g_kind = g_id = 0;
    EXPECT_EQ(SIF_ES_GetFilterParams(c.block, &job, c.filter), g_block);
    EXPECT_EQ(g_kind, c.kind);
    EXPECT_EQ(g_id, c.id);
  }
  EXPECT_EQ(SIF_ES_GetFilterParams(1, nullptr, SIF_FILTER_TRAPPING), nullptr);
  // The tone-scaling filter has no block: no address, never the id itself.
  g_kind = 0;
  EXPECT_EQ(SIF_ES_GetFilterParams(0x1234, &job, SIF_FILTER_TONE), nullptr);
  EXPECT_EQ(g_kind, 0);
  EXPECT_EQ(SIF_ES_GetFilterParams(INT_MAX, &job, SIF_FILTER_HALFTONE), nullptr);
}

TEST(SifFilterFrame, MissingBlockFailsThePageStart) {
  const Image img = Uniform(16, 2, {0, 0, 0, 0});
  for (int32_t id : {SIF_FILTER_TRAPPING, SIF_FILTER_EDGE, SIF_FILTER_DIGITAL}) {
    SCOPED_TRACE(id);
    SifFilterRig rig(16);  // no resource library loaded: no block at all
    ASSERT_TRUE(rig.Make(id, BuiltInValue(id)));
    ASSERT_EQ(rig.SetPageMode(0), 0);
    EXPECT_EQ(rig.StartPage(16, 2), -1);
    EXPECT_EQ(rig.next->startPages, 0);
  }
  // Blocks the stand-in lacks: an edge block id and a digital set of 99.
  for (int32_t id : {SIF_FILTER_EDGE, SIF_FILTER_DIGITAL}) {
    SifFilterRig rig(16);
    ASSERT_TRUE(rig.Load());
    ASSERT_TRUE(rig.Make(id, id == SIF_FILTER_EDGE ? 99 : 0x6301));
    EXPECT_EQ(rig.Run(img), -1);
    EXPECT_EQ(rig.next->startPages, 0);
  }
}

// ---------------------------------------------------------------------------
// Trapping

// The trapping filter's page against the model's, its spans sound.
void ExpectTrappedAsTheModel(const Image& img, const sifmodel::TrapParams& p, int32_t value = 0) {
  SifFilterRig rig(img.width);
  rig.res.Put(104, 1, sifmodel::TrapBlock(p));
  ASSERT_TRUE(rig.Load());
  ASSERT_TRUE(rig.Make(SIF_FILTER_TRAPPING, value));
  ASSERT_EQ(rig.Run(img), 0);
  EXPECT_FALSE(rig.next->badSpans);
  EXPECT_FALSE(rig.next->badPointer);
  EXPECT_TRUE(SameImage(rig.Output(img), sifmodel::TrapModel(img, p)));
}

TEST(SifTrapping, MatchesTheReferenceModel) {
  struct Case {
    const char* what;
    uint32_t flags;
    uint8_t richKMin;
    int32_t w, h;
    uint32_t seed;
    uint8_t averageMin = 10;
  } cases[] = {{"3 x 3", 0, 255, 97, 60, 1},
               {"5 x 5", 4, 255, 97, 60, 2},
               {"5 x 5, rich black", 6, 230, 130, 41, 3},
               {"3 x 3, rich black, tiny page", 2, 200, 9, 3, 4},
               {"5 x 5, one line", 4, 255, 50, 1, 5},
               {"3 x 3, corners mostly below the average minimum", 0, 255, 97, 60, 6, 250},
               // Every neighbour counts, zero channels and the page's margins too.
               {"3 x 3, an average minimum of 0", 0, 255, 97, 60, 7, 0},
               {"5 x 5, an average minimum of 0", 4, 255, 61, 23, 8, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sifmodel::TrapParams p;
    p.flags = c.flags;
    p.richKMin = c.richKMin;  // at or above darkK: rich black only on dark spans
    p.averageMin = c.averageMin;
    p.c1Max = 80;
    p.c2Max = 80;
    p.c3Max = 80;
    p.c1Set = 40;
    p.c2Set = 30;
    p.c3Set = 20;
    ExpectTrappedAsTheModel(sifmodel::MakeShapes(c.w, c.h, 4, c.seed), p, 12345);
  }
}

// The stroke pages' parameters: rich black at 240 and above.
sifmodel::TrapParams StrokeParams(uint32_t flags, uint8_t colourHigh) {
  sifmodel::TrapParams p;
  p.flags = flags;
  p.colourHigh = colourHigh;
  p.richKMin = 240;
  p.c1Max = p.c2Max = p.c3Max = 20;
  p.c1Set = 40;
  p.c2Set = 30;
  p.c3Set = 20;
  return p;
}

// Dark strokes of one to six pixels at every gap from 1 to 48 along each
// line, over paper with mid black and high colour specks near them: the
// dark spans of a line close enough are counted as one run, and every
// span's windows must come out as those of the span counted alone.  Pages
// without colour, or with the last channel's alone, have pixels at an edge
// that keep their colour because no window row has any channel high, and
// pixels that take the last channel only.
TEST(SifTrapping, DarkSpansAtEveryGapMatchTheReferenceModel) {
  int32_t width = 0;
  for (int32_t gap = 1; gap <= 48; ++gap) width += gap + 1 + gap % 6;
  const int32_t height = 9;
  enum Specks { kNone, kEveryChannel, kLastChannel };
  auto page = [&](Specks specks) {
    Image img(width, height, 4);
    for (int32_t y = 0; y < height; ++y) {
      int32_t x = 0;
      for (int32_t gap = 1; gap <= 48; ++gap) {
        for (int32_t k = 0; k < gap; ++k, ++x) {
          uint8_t* px = img.At(x, y);
          px[0] = (x + y) % 7 == 0 ? 120 : 0;
          const int c = specks == kLastChannel ? 3 : 1 + (x + y) % 3;
          if (specks != kNone && (x * 5 + y) % 11 == 0) px[c] = 230;
        }
        // Strokes grow downwards on some lines, so windows meet top edges;
        // strokes of varying black are image spans.
        const int32_t stroke = 1 + (gap + (y > gap % 5 ? 1 : 0)) % 6;
        for (int32_t k = 0; k < stroke && x < width; ++k, ++x) {
          uint8_t* px = img.At(x, y);
          px[0] = static_cast<uint8_t>(k % 3 == 2 ? 230 : 255);
          px[3] = static_cast<uint8_t>((gap + y) % 4 == 0 ? 10 : 0);
        }
      }
    }
    return img;
  };
  struct Case {
    uint32_t flags;
    Specks specks;
    uint8_t colourHigh;
  } cases[] = {{0, kEveryChannel, 100}, {4, kEveryChannel, 100}, {6, kEveryChannel, 100},
               {0, kNone, 100},         {6, kNone, 100},         {4, kLastChannel, 100},
               {2, kNone, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.flags << " " << c.specks << " " << int{c.colourHigh});
    ExpectTrappedAsTheModel(page(c.specks), StrokeParams(c.flags, c.colourHigh));
  }
}

// Blocks of repeated rows, as down a line of text, where a row differs
// from the one above only far to the right: a light pixel beside a stroke
// over mid black, and a speck of high colour.  A window whose rows are
// those of the window before it keeps that window's marks; one that takes
// in a differing row must not.
TEST(SifTrapping, RepeatedRowsMatchTheReferenceModel) {
  const int32_t width = 80, height = 40;
  Image img(width, height, 4);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* px = img.At(x, y);
      px[0] = 120;  // neither light nor dark
      if ((x >= 10 && x <= 14) || (x >= 60 && x <= 64)) px[0] = 255;
      if (x == 66 && y % 9 == 4) px[0] = 0;
      if (x == 58 && y % 11 >= 6 && y % 11 <= 7) px[1] = 230;
      if (y >= 30 && x >= 20 && x < 40) px[0] = 0;  // a lower block lit across its left
    }
  for (uint32_t flags : {0u, 4u, 6u}) {
    SCOPED_TRACE(flags);
    ExpectTrappedAsTheModel(img, StrokeParams(flags, 100));
  }
}

// Black text away from colour: no window row has a channel high, so every
// dark pixel at an edge keeps its colour, in runs of four and more of
// varying black (image spans) between white lines, whose windows have a
// white row, and lines with paper specks, whose windows have none; the
// pixels away from an edge take the rich-black step.  Each window size
// with rich black on and off.
TEST(SifTrapping, BlackStrokesAwayFromColourMatchTheReferenceModel) {
  const int32_t width = 71, height = 16;
  Image img(width, height, 4);
  for (int32_t y = 0; y < height; ++y) {
    if (y % 8 == 0 || y % 8 == 7) continue;  // white lines
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* px = img.At(x, y);
      if (y % 4 == 1) px[0] = (x + y) % 9 == 0 ? 20 : 0;  // paper specks below lightK
      else if (y % 4 == 3 && x % 13 == 5) px[0] = 120;    // neither light nor dark
      // Strokes of 4 to 12 pixels, wide enough down the band for pixels
      // away from any edge.
      const int32_t at = (x + y) % 23;
      if (at < 4 + 2 * (y % 5)) {
        px[0] = static_cast<uint8_t>(at % 3 == 1 ? 235 : 255);
        px[1] = static_cast<uint8_t>(at % 2 == 0 ? 15 : 0);
        px[2] = static_cast<uint8_t>(y % 3 == 0 ? 90 : 5);
      }
    }
  }
  for (uint32_t flags : {0u, 2u, 4u, 6u}) {
    SCOPED_TRACE(flags);
    ExpectTrappedAsTheModel(img, StrokeParams(flags, 100));
  }
}

// Solid black with light specks scattered over it, on no white line: long
// solid dark spans between the specks, each pixel of them at an edge or
// not by the specks up to two columns away in any window row, at every
// offset from a four-pixel step's start; rich black on, so that the
// pixels at an edge and those away from one take different answers.  The
// black changes along each line among two that take the rich black's
// colours and one whose colour is too high for them.
TEST(SifTrapping, SolidBlackBesideScatteredSpecksMatchesTheReferenceModel) {
  const int32_t width = 103, height = 14;
  const uint8_t blacks[3][4] = {{255, 0, 0, 0}, {245, 0, 0, 0}, {250, 0, 0, 30}};
  Image img(width, height, 4);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      if ((x * 7 + y * 5) % 29 != 0) std::memcpy(img.At(x, y), blacks[(x / 17 + y) % 3], 4);
  for (uint32_t flags : {2u, 6u}) {
    SCOPED_TRACE(flags);
    ExpectTrappedAsTheModel(img, StrokeParams(flags, 100));
  }
}

// Dark strokes of every length from 1 to 40 pixels, one of varying black
// (an image span) and one solid beside each, between paper gaps with light
// specks on some lines and white lines on others: each run's steps, four
// or eight pixels wide, end with a step over the run's last pixels at every
// remainder, and must answer every pixel as the one-pixel model does.
TEST(SifTrapping, StrokesOfEveryLengthMatchTheReferenceModel) {
  constexpr int32_t kLongest = 40, kGap = 5;
  const int32_t width = kLongest * (kLongest + 1) + 2 * kLongest * kGap;
  const int32_t height = 12;
  Image img(width, height, 4);
  for (int32_t y = 0; y < height; ++y) {
    if (y % 6 == 0) continue;  // white lines
    int32_t x = 0;
    for (int32_t length = 1; length <= kLongest; ++length)
      for (int solid = 0; solid < 2; ++solid) {
        for (int32_t k = 0; k < kGap; ++k, ++x)
          // Neither light nor dark.
          if (y % 3 == 1 && k == (length + y) % kGap) img.At(x, y)[0] = 120;
        // Strokes shift a pixel on some lines, so that windows meet their ends.
        const int32_t from = x + (y % 4 == 2 && length > 2 ? 1 : 0);
        for (int32_t k = 0; k < length; ++k, ++x) {
          if (x < from) continue;
          uint8_t* px = img.At(x, y);
          px[0] = static_cast<uint8_t>(solid != 0 || k % 3 != 2 ? 255 : 235);
          px[2] = static_cast<uint8_t>(y % 5 == 3 ? 90 : 0);
        }
      }
  }
  // Both with the eight-wide steps, where the processor has them, and with
  // the four-wide steps alone, which processors without them take on every
  // run.
  struct WideStepsBack {
    ~WideStepsBack() { SIF_ES_TrappingWideSteps(true); }
  } back;
  for (bool wide : {true, false}) {
    SIF_ES_TrappingWideSteps(wide);
    for (uint32_t flags : {0u, 2u, 4u, 6u}) {
      SCOPED_TRACE(testing::Message() << "flags " << flags << (wide ? " wide" : " four-wide"));
      ExpectTrappedAsTheModel(img, StrokeParams(flags, 100));
      ExpectTrappedAsTheModel(img, StrokeParams(flags, 80));
    }
  }
}

TEST(SifTrapping, InkLimitScalesFilledChannels) {
  // A dark black pixel amid colour without black: every channel is filled
  // with the corners' average (100), S = 300 beside black 255.
  struct Case {
    uint32_t limit;
    uint8_t want;
  } cases[] = {{555, 100},   // exactly at the limit: kept
               {455, 66},    // (455 - 255) x 100 / 300
               {1023, 100},  // far below
               {255, 0},     // black alone at the limit: no room for colour
               {200, 0},     // black above the limit
               {1024 + 455, 66}};  // only the low 10 bits count
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    sifmodel::TrapParams p;
    p.inkLimit = c.limit;
    SifFilterRig rig(3);
    rig.res.Put(104, 1, sifmodel::TrapBlock(p));
    ASSERT_TRUE(rig.Load());
    ASSERT_TRUE(rig.Make(SIF_FILTER_TRAPPING, 0));
    Image img = Uniform(3, 3, {0, 100, 100, 100});
    const uint8_t black[4] = {255, 0, 0, 0};
    std::memcpy(img.At(1, 1), black, 4);
    ASSERT_EQ(rig.Run(img), 0);
    const Image out = rig.Output(img);
    ASSERT_EQ(out.height, 3);
    EXPECT_EQ(out.At(1, 1)[0], 255);
    for (int ch = 1; ch <= 3; ++ch) EXPECT_EQ(out.At(1, 1)[ch], c.want) << ch;
    EXPECT_TRUE(SameImage(out, sifmodel::TrapModel(img, p)));
  }
}

TEST(SifTrapping, LinesWithoutDarkBlackKeepTheirSpans) {
  SifFilterRig rig(64);
  ASSERT_TRUE(rig.Load());  // the stand-in's block: only black 255 is dark
  ASSERT_TRUE(rig.Make(SIF_FILTER_TRAPPING, 0));
  Image img(64, 4, 4);
  for (int32_t x = 0; x < 64; ++x) {
    const uint8_t a[4] = {200, static_cast<uint8_t>(x), 0, 9};  // image pixels, not dark
    std::memcpy(img.At(x, 1), a, 4);
    const uint8_t b[4] = {0, 255, 255, 255};  // a band of full colour
    std::memcpy(img.At(x, 2), b, 4);
  }
  ASSERT_EQ(rig.SetPageMode(0), 0);
  ASSERT_EQ(rig.StartPage(64, 4), 0);
  std::vector<std::vector<ES_Span>> sent;
  for (int32_t y = 0; y < 4; ++y) {
    ES_SpanLine* line = ES_LineStoreGetSpanLine(rig.store);
    FillSpanLine(img, y, line);
    for (int32_t i = 0; i < line->spanCount; ++i) line->spans[i].flags |= ES_SPAN_MARK;
    sent.emplace_back(line->spans, line->spans + line->spanCount);
    ASSERT_EQ(rig.filter->ops.PutLine(rig.filter, line), 0);
  }
  ASSERT_EQ(rig.filter->ops.EndPage(rig.filter), 0);
  ASSERT_EQ(rig.next->spans.size(), 4u);
  for (int y : {1, 2}) {
    ASSERT_EQ(rig.next->spans[y].size(), sent[y].size());
    for (size_t i = 0; i < sent[y].size(); ++i) {
      const ES_Span& got = rig.next->spans[y][i];
      EXPECT_EQ(got.flags, sent[y][i].flags & ~ES_SPAN_MARK);
      EXPECT_EQ(got.spare[2], 0);
      EXPECT_EQ(got.x0, sent[y][i].x0);
      EXPECT_EQ(got.x1, sent[y][i].x1);
    }
  }
  // The full band is ink, not a blank line.
  EXPECT_EQ(rig.next->spans[2][0].color[1], 255);
  EXPECT_TRUE(SameImage(rig.Output(img), img));
  // Blank lines leave as one white span.
  for (int y : {0, 3}) {
    ASSERT_EQ(rig.next->spans[y].size(), 1u);
    EXPECT_EQ(rig.next->spans[y][0].x1, 63);
    EXPECT_EQ(rig.next->kinds[y], ES_LINE_SOLID);
  }
}

TEST(SifTrapping, FullInkBandBesideBlackIsColourToTrapFrom) {
  sifmodel::TrapParams p;
  SifFilterRig rig(20);
  rig.res.Put(104, 1, sifmodel::TrapBlock(p));
  ASSERT_TRUE(rig.Load());
  ASSERT_TRUE(rig.Make(SIF_FILTER_TRAPPING, 0));
  Image img = Uniform(20, 3, {255, 0, 0, 0});
  for (int32_t x = 0; x < 20; ++x) {
    const uint8_t band[4] = {0, 255, 255, 255};
    std::memcpy(img.At(x, 2), band, 4);
  }
  ASSERT_EQ(rig.Run(img), 0);
  const Image out = rig.Output(img);
  EXPECT_TRUE(SameImage(out, sifmodel::TrapModel(img, p)));
  EXPECT_GT(out.At(5, 1)[1], 0);  // the black line beside the band was trapped
}

TEST(SifTrapping, SinglePlaneModePassesLinesAtOnce) {
  SifFilterRig rig(50);
  ASSERT_TRUE(rig.Load());
  ASSERT_TRUE(rig.Make(SIF_FILTER_TRAPPING, 0));
  const Image img = sifmodel::MakeShapes(50, 20, 4, 9);
  ASSERT_EQ(rig.SetPageMode(1), 0);
  ASSERT_EQ(rig.StartPage(50, 20), 0);
  for (int32_t y = 0; y < 20; ++y) {
    ASSERT_EQ(rig.Put(img, y), 0);
    EXPECT_EQ(rig.next->lines.size(), static_cast<size_t>(y + 1));
  }
  ASSERT_EQ(rig.filter->ops.EndPage(rig.filter), 0);
  EXPECT_TRUE(SameImage(rig.Output(img), img));
}

TEST(SifTrapping, LinesBeyondThePageAreIgnoredAndNoOutputLineFails) {
  SifFilterRig rig(30);
  ASSERT_TRUE(rig.Load());
  ASSERT_TRUE(rig.Make(SIF_FILTER_TRAPPING, 0));
  const Image img = sifmodel::MakeShapes(30, 6, 4, 11);
  ASSERT_EQ(rig.SetPageMode(0), 0);
  ASSERT_EQ(rig.StartPage(30, 4), 0);
  for (int32_t y = 0; y < 6; ++y) EXPECT_EQ(rig.Put(img, y), 0);
  EXPECT_EQ(rig.filter->ops.EndPage(rig.filter), 0);
  EXPECT_EQ(rig.next->lines.size(), 4u);

  rig.next->lines.clear();
  rig.next->getLines = 0;
  rig.next->failGetLine = 0;
  ASSERT_EQ(rig.StartPage(30, 4), 0);
  EXPECT_EQ(rig.Put(img, 0), 0);   // held back: no output line needed yet
  EXPECT_EQ(rig.Put(img, 1), -1);  // the first output line is refused
  // Every input line went back to the store all the same.
  EXPECT_EQ(rig.store->spanLinesFree, rig.store->spanLinesMade);
}

// ---------------------------------------------------------------------------
// Edge enhancement

// Overwrites the image with bands of a short pattern of dark, light and
// mid pixels (its period not a multiple of the filters' steps) whose rows
// repeat a few at a time, between runs of white of 12 to 22 pixels placed
// apart on each row: the same windows come again across a row, down the
// page and at every offset, and flat stretches end at every offset too.
void RepeatWindows(Image* img) {
  static constexpr uint8_t kLevels[7] = {255, 0, 0, 180, 40, 255, 90};
  for (int32_t y = 0; y < img->height; ++y)
    for (int32_t x = 0; x < img->width; ++x) {
      const int32_t phase = (x + (y / 4) % 3) % 7;
      const int32_t run = 12 + y % 11;
      const bool white = (x + 7 * y) % (run + 9) < run;
      for (int32_t c = 0; c < img->n; ++c)
        img->At(x, y)[c] = white ? 0 : static_cast<uint8_t>(kLevels[(phase + c) % 7]);
    }
}

TEST(SifEdgeEnhance, MatchesTheReferenceModel) {
  struct Case {
    const char* what;
    uint32_t flags;
    uint32_t inkLimit;
    int32_t n;
    uint32_t seed;
    int32_t flag = 0;
    bool zeroThreshold = false;  // black's: every window of it an edge, uniform ones too
    int32_t minSolid = 4;        // 1000: image spans only, blank and flat stretches in them
    bool steps = false;          // rows of steps about a third of channel 2's threshold high
    bool pattern = false;        // rows of one short pattern, the same windows again and again
    bool evenSteps = false;      // the steps' rows of one height, a third of the threshold or just over
    bool bars = false;           // upright bars of one colour between others, far and near, in bands
  } cases[] = {{"all tests", 0xE0, 1020, 4, 1},
               {"gradient without gate, ink limit", 0x80, 420, 4, 2},
               {"gate and gradient, ink limit", 0xC0, 500, 4, 3},
               {"thin lines only", 0x20, 1020, 4, 4},
               {"all tests, one channel", 0xE0, 1020, 1, 5},
               {"all tests, three channels", 0xE0, 300, 3, 6},
               {"single-plane page mode: no ink limit", 0xE0, 300, 4, 7, 1},
               {"gradient threshold 0 for black", 0x80, 1020, 4, 8, 0, true},
               {"image spans only, threshold 0", 0xE0, 500, 4, 9, 0, true, 1000},
               // Spans of one to a few pixels of both kinds side by side, as
               // trapping leaves them, each worked out on its own.
               {"short spans, all tests", 0xE0, 500, 4, 10, 0, false, 2},
               {"short spans, thin lines only", 0x20, 1020, 4, 11, 0, false, 3},
               {"short spans, threshold 0", 0x80, 420, 4, 12, 0, true, 2},
               // The strongest gradient a window can show is three times its
               // range: these windows just reach the threshold, or just miss.
               {"steps at the threshold", 0xE0, 1020, 4, 13, 0, false, 4, true},
               {"even steps at the threshold, image spans", 0xE0, 1020, 4, 15, 0, false, 1000, true,
                false, true},
               // Windows met before: their answers kept, and the first
               // changed pixel of each span (where the ink limit starts)
               // told from them.
               {"repeated windows", 0xE0, 420, 4, 14, 0, false, 2, false, true},
               // Solid spans with rows alike above and below: the same
               // colour meets other neighbours on either side, in and out
               // of the tagged part, with and without the ink limit.
               {"bars, ink limit", 0xE0, 420, 4, 16, 0, false, 4, false, false, false, true},
               {"bars, single-plane page mode", 0xE0, 420, 4, 17, 1, false, 4, false, false, false, true},
               {"bars, thin lines only", 0x20, 420, 4, 18, 0, false, 4, false, false, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sifmodel::EdgeParams p;
    p.flags = c.flags;
    p.inkLimit = c.inkLimit;
    p.gradThreshold[2] = 100;
    if (c.zeroThreshold) p.gradThreshold[0] = 0;
    p.flatLevel[1] = 250;
    SifFilterRig rig(83, c.n);
    rig.res.Put(105, 3, sifmodel::EdgeBlock(p));
    ASSERT_TRUE(rig.Load());
    ASSERT_TRUE(rig.Make(SIF_FILTER_EDGE, 3));
    rig.minSolid = c.minSolid;
    Image img = sifmodel::MakeShapes(83, 47, c.n, c.seed);
    if (c.pattern) RepeatWindows(&img);
    if (c.bars) {
      static constexpr uint8_t kBars[8][4] = {{0, 0, 0, 0},     {200, 200, 200, 200}, {60, 255, 0, 120},
                                              {200, 200, 200, 200}, {0, 0, 0, 0},     {200, 200, 200, 200},
                                              {200, 190, 200, 210}, {200, 200, 200, 200}};
      for (int32_t y = 0; y < img.height; ++y)
        for (int32_t x = 0; x < img.width; ++x)
          std::memcpy(img.At(x, y), kBars[(x + (y / 3) * 5) % 48 / 6], 4);
    }
    img.tags.assign(static_cast<size_t>(83 * 47), 0);
    for (int32_t y = 10; y < 30; ++y)
      for (int32_t x = 20; x < 60; ++x) img.tags[static_cast<size_t>(y * 83 + x)] = 2;
    if (c.steps)
      for (int32_t y = 32; y < 47; ++y)
        for (int32_t x = 0; x < 83; ++x)
          std::memset(img.At(x, y),
                      (x / 5) % 2 == 0 ? 10 : c.evenSteps ? (y < 40 ? 10 + 33 : 10 + 34) : 10 + 32 + (y - 32),
                      static_cast<size_t>(c.n));
    ASSERT_EQ(rig.Run(img, c.flag), 0);
    EXPECT_FALSE(rig.next->badSpans);
    EXPECT_FALSE(rig.next->badPointer);
    // The lines with ink hand their whole row on, and it is what they show.
    EXPECT_GT(rig.next->rowLines, 0);
    EXPECT_FALSE(rig.next->badRow);
    std::vector<std::vector<std::pair<int32_t, int32_t>>> spans;
    for (int32_t y = 0; y < img.height; ++y)
      spans.push_back(sifmodel::SpanRanges(img, y, c.minSolid));
    EXPECT_TRUE(
        SameImage(rig.Output(img), sifmodel::EdgeModel(img, p, c.flag == 0 ? &spans : nullptr)));
  }
}

// Runs of rows alike down the page, where a line takes again the answer
// of the line before it: only while the rows above and below are alike
// too and the spans are the same.  A row tagged part way across in the
// middle of a run has other spans (the ink limit starts again in each),
// a row one pixel apart ends a run, and the image spans' pixels count as
// the solid spans' colours do.
TEST(SifEdgeEnhance, RowsAlikeDownThePageMatchTheModel) {
  constexpr int32_t kW = 83, kH = 40;
  auto row = [](Image* img, int32_t y, int32_t dark) {
    for (int32_t x = 0; x < kW; ++x) {
      uint8_t v[4] = {200, 200, 200, 200};  // over the ink limit
      if (x < 10) std::memset(v, 0, 4);
      if (x >= dark && x < dark + 6) { v[0] = 255; v[1] = v[2] = v[3] = 0; }
      if (x >= 62 && x < 70) v[0] = static_cast<uint8_t>(40 * (x % 5));  // short image spans
      std::memcpy(img->At(x, y), v, 4);
    }
  };
  for (const int32_t minSolid : {4, 1000}) {
    SCOPED_TRACE(minSolid);
    sifmodel::EdgeParams p;
    p.flags = 0xE0;
    p.inkLimit = 420;
    SifFilterRig rig(kW, 4);
    rig.res.Put(105, 3, sifmodel::EdgeBlock(p));
    ASSERT_TRUE(rig.Load());
    ASSERT_TRUE(rig.Make(SIF_FILTER_EDGE, 3));
    rig.minSolid = minSolid;
    Image img = Uniform(kW, kH, {0, 0, 0, 0});
    for (int32_t y = 0; y < kH; ++y) row(&img, y, y >= 14 && y < 28 ? 40 : 10);
    img.At(75, 20)[0] = 90;
    img.tags.assign(static_cast<size_t>(kW * kH), 0);
    for (int32_t x = 30; x < 50; ++x) img.tags[static_cast<size_t>(11 * kW + x)] = 2;
    ASSERT_EQ(rig.Run(img), 0);
    EXPECT_FALSE(rig.next->badRow);
    std::vector<std::vector<std::pair<int32_t, int32_t>>> spans;
    for (int32_t y = 0; y < kH; ++y) spans.push_back(sifmodel::SpanRanges(img, y, minSolid));
    const Image out = rig.Output(img);
    EXPECT_TRUE(SameImage(out, sifmodel::EdgeModel(img, p, &spans)));
    // A solid span leaves as an image span exactly where a pixel of it
    // changed, on the lines that took an answer again too.
    for (int32_t y = 0; y < kH; ++y) {
      ASSERT_EQ(rig.next->spans[y].size(), spans[y].size());
      for (size_t i = 0; i < spans[y].size(); ++i) {
        const auto [x0, x1] = spans[y][i];
        bool solid = x1 - x0 + 1 >= minSolid, changed = false;
        for (int32_t x = x0; x <= x1; ++x) {
          solid = solid && std::memcmp(img.At(x, y), img.At(x0, y), 4) == 0;
          changed = changed || std::memcmp(out.At(x, y), img.At(x, y), 4) != 0;
        }
        if (solid) {
          EXPECT_EQ((rig.next->spans[y][i].flags & ES_SPAN_IMAGE) != 0, changed) << y << " " << i;
        }
      }
    }
  }
}

TEST(SifEdgeEnhance, ThinLineOnLightBackground) {
  sifmodel::EdgeParams p;
  p.flags = 0x20;
  struct Case {
    uint8_t background;
    bool toned;
    uint8_t line = 200;
  } cases[] = {{10, true}, {20, true}, {30, false},
               // The line just reaching the contrast (100) above its
               // background, and just short of it.
               {10, true, 110}, {10, false, 109}, {20, true, 120}, {20, false, 119}};
  // The line as a solid span of its own between two, and inside one image
  // span with its background.
  for (const int32_t minSolid : {4, 1000})
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.background));
    SCOPED_TRACE(int(c.line));
    SCOPED_TRACE(minSolid);
    SifFilterRig rig(9);
    rig.minSolid = minSolid;
    rig.res.Put(105, 1, sifmodel::EdgeBlock(p));
    ASSERT_TRUE(rig.Load());
    ASSERT_TRUE(rig.Make(SIF_FILTER_EDGE, 0));  // 0 reads block 1
    Image img = Uniform(9, 6, {c.background, c.background, c.background, c.background});
    for (int32_t y = 0; y < 6; ++y) std::memset(img.At(4, y), c.line, 4);
    ASSERT_EQ(rig.Run(img), 0);
    const Image out = rig.Output(img);
    for (int32_t y = 1; y < 5; ++y)  // the page's top and bottom rows border white
      for (int ch = 0; ch < 4; ++ch)
        EXPECT_EQ(out.At(4, y)[ch], c.toned ? p.tone[ch][c.line] : c.line) << y << " " << ch;
    EXPECT_EQ(out.At(1, 2)[0], c.background);
  }
}

TEST(SifEdgeEnhance, CentreBelowMinimumNeverChanges) {
  sifmodel::EdgeParams p;
  p.flags = 0x80;
  p.gradThreshold[0] = 1;
  p.minValue[0] = 101;
  SifFilterRig rig(12);
  rig.res.Put(105, 1, sifmodel::EdgeBlock(p));
  ASSERT_TRUE(rig.Load());
  ASSERT_TRUE(rig.Make(SIF_FILTER_EDGE, -5));
  Image img = Uniform(12, 4, {100, 0, 0, 0});
  for (int32_t x = 6; x < 12; ++x)
    for (int32_t y = 0; y < 4; ++y) img.At(x, y)[0] = 250;
  ASSERT_EQ(rig.Run(img), 0);
  const Image out = rig.Output(img);
  EXPECT_EQ(out.At(5, 1)[0], 100);          // beside the edge, below the minimum
  EXPECT_EQ(out.At(6, 1)[0], p.tone[0][250]);  // the other side of it
}

// A one-pixel solid span that keeps its colour (its tone leaves it) stays
// solid though the pixel after it, in the next span, changes: the step that
// takes the two pixels together writes only the first, and only it may mark
// the span.  The stretch comes twice on each line, so that the second lone
// pixel's window is one the memo has seen and its answer comes from there.
TEST(SifEdgeEnhance, ALonePixelKeepsItsSpanBesideAChangedOne) {
  constexpr int32_t kStretch = 12, kW = 2 * kStretch;
  sifmodel::EdgeParams p;
  p.flags = 0x80;
  p.gradThreshold[0] = 1;
  p.minValue[0] = 101;
  p.tone[0][101] = 101;
  SifFilterRig rig(kW);
  rig.minSolid = 1;
  rig.res.Put(105, 1, sifmodel::EdgeBlock(p));
  ASSERT_TRUE(rig.Load());
  ASSERT_TRUE(rig.Make(SIF_FILTER_EDGE, -5));
  Image img = Uniform(kW, 4, {99, 50, 50, 50});
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t at = 0; at < kW; at += kStretch) {
      img.At(at + 5, y)[0] = 101;
      for (int32_t x = 6; x < kStretch; ++x) img.At(at + x, y)[0] = 250;
    }
  }
  ASSERT_EQ(rig.Run(img), 0);
  const Image out = rig.Output(img);
  for (int32_t at = 0; at < kW; at += kStretch) {
    ASSERT_EQ(out.At(at + 5, 1)[0], 101) << at;
    ASSERT_NE(out.At(at + 6, 1)[0], 250) << "the pixel after the lone one changes, " << at;
  }
  for (int32_t y = 0; y < 4; ++y) {
    ASSERT_EQ(rig.next->spans[y].size(), 6u) << y;
    for (size_t i : {size_t{1}, size_t{4}}) {
      EXPECT_EQ(rig.next->spans[y][i].x0, i == 1 ? 5 : kStretch + 5) << y;
      EXPECT_EQ(rig.next->spans[y][i].flags & ES_SPAN_IMAGE, 0) << y << " " << i;
    }
  }
}

// Rows alike down the page under spans that end apart: a line takes the
// line before's answer only with the same spans, since whether a span
// changed is its own.  The first span's last pixel is the second's first
// after the first six lines; the pixel changes, the rest of the second
// span does not.
TEST(SifEdgeEnhance, RowsAlikeUnderOtherSpansAreWorkedOutAgain) {
  constexpr int32_t kW = 16, kH = 12, kSplit = 6;
  sifmodel::EdgeParams p;
  p.flags = 0x80;
  p.gradThreshold[0] = 1;
  p.minValue[0] = 101;
  SifFilterRig rig(kW);
  rig.res.Put(105, 1, sifmodel::EdgeBlock(p));
  ASSERT_TRUE(rig.Load());
  ASSERT_TRUE(rig.Make(SIF_FILTER_EDGE, -5));
  const uint8_t light[4] = {99, 50, 50, 50}, dark[4] = {250, 50, 50, 50};
  ASSERT_EQ(rig.SetPageMode(0), 0);
  ASSERT_EQ(rig.StartPage(kW, kH), 0);
  for (int32_t y = 0; y < kH; ++y) {
    ES_SpanLine* line = ES_LineStoreGetSpanLine(rig.store);
    ASSERT_NE(line, nullptr);
    for (int32_t x = 0; x < kW; ++x) std::memcpy(line->pixels + 4 * x, x < kSplit ? light : dark, 4);
    const int32_t end = y < kH / 2 ? kSplit : kSplit + 1;  // the image span's end, one past
    // The last pixels, beside the white past the page, change: an image
    // span of their own.
    ES_Span* s = line->spans;
    std::memset(s, 0, 3 * sizeof(ES_Span));
    s[0].flags = s[2].flags = ES_SPAN_IMAGE;
    s[0].x1 = static_cast<int16_t>(end - 1);
    s[0].pixels = line->pixels;
    s[1].x0 = static_cast<int16_t>(end);
    s[1].x1 = kW - 5;
    std::memcpy(s[1].color, dark, 4);
    s[2].x0 = kW - 4;
    s[2].x1 = kW - 1;
    s[2].pixels = line->pixels + 4 * (kW - 4);
    line->spanCount = 3;
    line->imageKind = ES_LINE_MIXED;
    ASSERT_EQ(rig.filter->ops.PutLine(rig.filter, line), 0);
  }
  ASSERT_EQ(rig.filter->ops.EndPage(rig.filter), 0);
  const Image out = rig.Output(Uniform(kW, kH, {0, 0, 0, 0}));
  for (int32_t y = 1; y < kH - 1; ++y) {
    ASSERT_EQ(rig.next->spans[y].size(), 3u) << y;
    EXPECT_NE(out.At(kSplit, y)[0], dark[0]) << y;
    EXPECT_EQ(std::memcmp(out.At(kSplit + 1, y), dark, 4), 0) << y;
    EXPECT_EQ((rig.next->spans[y][1].flags & ES_SPAN_IMAGE) != 0, y < kH / 2) << y;
  }
}

TEST(SifEdgeEnhance, UnchangedSpansKeepTheirForm) {
  SifFilterRig rig(40);
  ASSERT_TRUE(rig.Load());
  ASSERT_TRUE(rig.Make(SIF_FILTER_EDGE, 1));  // the stand-in's neutral block
  Image img = sifmodel::MakeShapes(40, 8, 4, 13);
  ASSERT_EQ(rig.Run(img), 0);
  EXPECT_TRUE(SameImage(rig.Output(img), img));
  for (int32_t y = 0; y < 8; ++y) {
    const auto ranges = sifmodel::SpanRanges(img, y);
    ASSERT_EQ(rig.next->spans[y].size(), ranges.size());
    // Spans of no pixel stay solid (an all-white line is one white span).
    ES_SpanLine* line = ES_LineStoreGetSpanLine(rig.store);
    FillSpanLine(img, y, line);
    for (int32_t i = 0; i < line->spanCount; ++i)
      EXPECT_EQ(rig.next->spans[y][i].flags & ES_SPAN_IMAGE, line->spans[i].flags & ES_SPAN_IMAGE);
    ES_LineStorePutSpanLine(rig.store, line);
  }
}

TEST(SifEdgeEnhance, MoreThanFourChannelsAreRefused) {
  SifFilterRig rig(10, 5);
  ASSERT_TRUE(rig.Load());
  ASSERT_TRUE(rig.Make(SIF_FILTER_EDGE, 1));
  ASSERT_EQ(rig.SetPageMode(0), 0);
  EXPECT_EQ(rig.StartPage(10, 2), -1);
  EXPECT_EQ(rig.next->startPages, 0);
}

TEST(SifInkLimit, ScalesOrEmptiesTheColour) {
  struct Case {
    uint8_t in[4];
    uint32_t limit;
    uint8_t out[4];
  } cases[] = {{{100, 100, 100, 100}, 400, {100, 100, 100, 100}},
               {{100, 100, 100, 100}, 250, {100, 50, 50, 50}},
               {{255, 10, 20, 30}, 255, {255, 0, 0, 0}},
               {{255, 10, 20, 30}, 100, {255, 0, 0, 0}},
               {{50, 0, 0, 0}, 10, {50, 0, 0, 0}},
               {{0, 90, 0, 10}, 50, {0, 45, 0, 5}}};
  for (const Case& c : cases) {
    uint8_t px[4];
    std::memcpy(px, c.in, 4);
    SIF_ES_InkLimit(px, c.limit);
    EXPECT_EQ(std::memcmp(px, c.out, 4), 0) << c.limit << ": " << int(px[1]) << "," << int(px[2])
                                            << "," << int(px[3]);
  }
}

// ---------------------------------------------------------------------------
// Tone scaling

TEST(SifTRC, ScalesByThePercentageWithinTheByteRange) {
  struct Case {
    int32_t percentage;
    uint8_t v, want;
  } cases[] = {{50, 255, 128}, {50, 1, 1},     {50, 0, 0},    {100, 77, 77},
               {150, 100, 150}, {200, 200, 255}, {-50, 100, 0}, {INT_MAX, 1, 255},
               {INT_MIN, 1, 0}, {0, 255, 0},     {33, 3, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(SIF_ES_TRCScale(c.v, c.percentage), c.want) << c.percentage << " " << int(c.v);
  for (int v = 0; v < 256; ++v) EXPECT_EQ(SIF_ES_TRCScale(static_cast<uint8_t>(v), 100), v);
}

TEST(SifTRC, ScalesSolidColoursAndImagePixels) {
  // 100: a curve that changes nothing, which hands the lines on as they came.
  for (int32_t pct : {80, 130, 100}) {
    SifFilterRig rig(61);
    ASSERT_TRUE(rig.Make(SIF_FILTER_TONE, pct));  // no library: it reads no block
    const Image img = sifmodel::MakeShapes(61, 19, 4, 17);
    ASSERT_EQ(rig.Run(img), 0);
    EXPECT_TRUE(SameImage(rig.Output(img), sifmodel::TrcModel(img, pct)));
    for (int32_t y = 0; y < 19; ++y)
      EXPECT_EQ(rig.next->spans[y].size(), sifmodel::SpanRanges(img, y).size());
  }
}

// Every byte value in image spans, alone, in short repeats and taking
// turns, at percentages that scale down, up, past the byte range and below
// zero: the filter's four-pixel scaling must give the formula's every
// answer.
TEST(SifTRC, ImagePixelsOfEveryValueAtEveryPercentage) {
  constexpr int32_t kW = 67, kH = 10;
  Image img(kW, kH, 4);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      // Pixels in a row alike: 1 to 3, 4 (a solid span), or two by turns.
      const int32_t repeat = 1 + y % 5;
      const int32_t value = repeat == 5 ? x % 2 + (x / 8) * 2 : x / repeat;
      for (int c = 0; c < 4; ++c)
        img.At(x, y)[c] = static_cast<uint8_t>(4 * value + c + 61 * y);
    }
  // Stretches of one colour of every length up to 45 between single
  // pixels, in image spans as wide as the line: the flat steps of one and
  // of four pixels end at every offset.
  constexpr int32_t kLongW = 1100, kLongH = 3;
  Image runs(kLongW, kLongH, 4);
  for (int32_t y = 0; y < kLongH; ++y)
    for (int32_t x = 0, length = 1 + y; x < kLongW; length = length % 45 + 1) {
      for (int32_t k = 0; k < length && x < kLongW; ++k, ++x)
        for (int c = 0; c < 4; ++c) runs.At(x, y)[c] = static_cast<uint8_t>(250 - c);
      if (x < kLongW)
        for (int c = 0; c < 4; ++c) runs.At(x++, y)[c] = static_cast<uint8_t>(length * 5 + c);
    }
  for (const int32_t pct : {80, 90, 33, 1, 37, 50, 99, 101, 150, 250, 1000, 0, -50, INT_MAX}) {
    SCOPED_TRACE(pct);
    SifFilterRig rig(kW);
    ASSERT_TRUE(rig.Make(SIF_FILTER_TONE, pct));
    ASSERT_EQ(rig.Run(img), 0);
    EXPECT_TRUE(SameImage(rig.Output(img), sifmodel::TrcModel(img, pct)));
  }
  // The flat steps do not depend on the curve: one that scales down, one
  // up, and one that maps every byte to 0.
  for (const int32_t pct : {90, 150, 0}) {
    SCOPED_TRACE(pct);
    SifFilterRig wide(kLongW);
    wide.minSolid = 1 << 20;  // image spans only
    ASSERT_TRUE(wide.Make(SIF_FILTER_TONE, pct));
    ASSERT_EQ(wide.Run(runs), 0);
    EXPECT_TRUE(SameImage(wide.Output(runs), sifmodel::TrcModel(runs, pct)));
  }
  // Lines of several short image spans between solid runs, each span
  // starting with the colour the one before it ended with, with white, or
  // with a colour of its own: a span takes up the last pixel the span
  // before it scaled only where that is its own first pixel.
  constexpr int32_t kSpansW = 160, kSpansH = 6;
  Image spans(kSpansW, kSpansH, 4);
  for (int32_t y = 0; y < kSpansH; ++y) {
    uint8_t last[4] = {7, 7, 7, 7};
    for (int32_t x = 0, k = 0; x < kSpansW; ++k) {
      const int32_t length = 1 + (k + y) % 6;
      for (int32_t i = 0; i < length && x < kSpansW; ++i, ++x)
        for (int c = 0; c < 4; ++c) {
          uint8_t v = static_cast<uint8_t>(17 * i + 29 * k + 5 * c + 11 * y + 1);
          if (i == 0) v = (k + y) % 3 == 0 ? last[c] : (k + y) % 3 == 1 ? 0 : v;
          spans.At(x, y)[c] = last[c] = v;
        }
      for (int32_t i = 0; i < 5 && x < kSpansW; ++i, ++x)
        for (int c = 0; c < 4; ++c) spans.At(x, y)[c] = static_cast<uint8_t>(200 + k % 3 + c);
    }
  }
  for (const int32_t pct : {90, 150, 37}) {
    SCOPED_TRACE(pct);
    SifFilterRig rig(kSpansW);
    ASSERT_TRUE(rig.Make(SIF_FILTER_TONE, pct));
    ASSERT_EQ(rig.Run(spans), 0);
    EXPECT_TRUE(SameImage(rig.Output(spans), sifmodel::TrcModel(spans, pct)));
  }
  // Image spans that meet, of every length up to 37, as the digital
  // filter hands them on: they are scaled as one stretch, whose white
  // stretches and pixels of their own run across the spans' ends.
  constexpr int32_t kMeetW = 400, kMeetH = 4;
  Image meet(kMeetW, kMeetH, 4);
  meet.tags.assign(static_cast<size_t>(kMeetW * kMeetH), 0);
  for (int32_t y = 0; y < kMeetH; ++y) {
    uint8_t tag = 0;
    for (int32_t x = 0, length = 1 + y; x < kMeetW; length = length % 37 + 1, tag ^= 2)
      for (int32_t k = 0; k < length && x < kMeetW; ++k, ++x) {
        meet.tags[static_cast<size_t>(y * kMeetW + x)] = tag;
        const bool white = (x / (11 + y)) % 3 != 0;
        for (int c = 0; c < 4; ++c)
          meet.At(x, y)[c] = white ? 0 : static_cast<uint8_t>(13 * x + 7 * y + 5 * c + 1);
      }
  }
  for (const int32_t pct : {90, 150, 1000}) {
    SCOPED_TRACE(pct);
    SifFilterRig rig(kMeetW);
    rig.minSolid = 1 << 20;  // image spans only, one for each tag's run
    ASSERT_TRUE(rig.Make(SIF_FILTER_TONE, pct));
    ASSERT_EQ(rig.Run(meet), 0);
    EXPECT_TRUE(SameImage(rig.Output(meet), sifmodel::TrcModel(meet, pct)));
  }
}

// ---------------------------------------------------------------------------
// Digital filter

TEST(SifDigitalFilter, MatchesTheReferenceModel) {
  struct Case {
    const char* what;
    int32_t w, n;
    uint32_t seed;
    int32_t minSolid = 4;
    bool pattern = false;  // rows of one short pattern, the same windows again and again
  } cases[] = {{"four channels", 120, 4, 1}, {"one channel", 77, 1, 2}, {"seven pixels", 7, 4, 3},
               // Four pixels a step and the rest one by one, beside spans
               // of one to a few pixels.
               {"eleven pixels", 11, 4, 4}, {"short spans", 61, 4, 5, 2},
               // Windows met before, under both sets (an answer kept for
               // one set is not the other's) and in stretches of every
               // length.
               {"repeated windows", 120, 4, 6, 4, true},
               // The same as image spans only: flat stretches of every
               // length inside them, ending at every offset.
               {"repeated windows, image spans only", 120, 4, 7, 1000, true}};
  // Under both builds of the line's walk, where the processor has the
  // wide one: each asks the memo and meets solid spans its own way.
  struct WideStepsBack {
    ~WideStepsBack() { SIF_ES_DigitalFilterWideSteps(true); }
  } wideStepsBack;
  for (const bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "wide steps" : "plain steps");
    SIF_ES_DigitalFilterWideSteps(wide);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      SifFilterRig rig(c.w, c.n);
      rig.minSolid = c.minSolid;
      rig.res.Put(106, 2, sifmodel::DigitalBlock(sifmodel::Sharpen()));
      rig.res.Put(106, 3, sifmodel::DigitalBlock(sifmodel::Blur()));
      ASSERT_TRUE(rig.Load());
      ASSERT_TRUE(rig.Make(SIF_FILTER_DIGITAL, 0x0203));
      Image img = sifmodel::MakeShapes(c.w, 30, c.n, c.seed);
      if (c.pattern) RepeatWindows(&img);
      img.tags.assign(static_cast<size_t>(c.w) * 30, 0);
      for (int32_t y = 5; y < 25; ++y)
        for (int32_t x = c.w / 3; x < c.w; ++x) img.tags[static_cast<size_t>(y * c.w + x)] = 2;
      ASSERT_EQ(rig.Run(img), 0);
      EXPECT_FALSE(rig.next->badSpans);
      EXPECT_FALSE(rig.next->badPointer);
      EXPECT_TRUE(SameImage(rig.Output(img),
                            sifmodel::DigitalModel(img, sifmodel::Sharpen(), sifmodel::Blur())));
      for (int32_t y = 0; y < 30; ++y) {
        EXPECT_EQ(rig.next->kinds[y], ES_LINE_IMAGE);
        const auto ranges = sifmodel::SpanRanges(img, y, c.minSolid);
        ASSERT_EQ(rig.next->spans[y].size(), ranges.size());
        for (size_t i = 0; i < ranges.size(); ++i) {
          const ES_Span& s = rig.next->spans[y][i];
          EXPECT_TRUE(s.flags & ES_SPAN_IMAGE);
          EXPECT_EQ(s.x0, ranges[i].first);
          EXPECT_EQ(s.flags & ES_SPAN_TAG_MASK, img.Tag(s.x0, y));
        }
      }
    }
  }
}

// Coefficients at the ends of their range and at random: the vector steps'
// sums, the widest a pixel's taps can make, come out as the model's, held
// below 0 and above 255.
TEST(SifDigitalFilter, WidestAndRandomCoefficientsMatchTheModel) {
  sifmodel::DigitalParams widest, random0, random1;
  uint32_t state = 0x2545F491u;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<int16_t>(static_cast<uint16_t>(state >> 16));
  };
  for (int c = 0; c < 4; ++c)
    for (int t = 0; t < 4; ++t) {
      widest.k[c][t] = static_cast<int16_t>((c + t) % 2 != 0 ? -32768 : 32767);
      random0.k[c][t] = next();
      random1.k[c][t] = static_cast<int16_t>(next() / 8);
    }
  const std::pair<sifmodel::DigitalParams, sifmodel::DigitalParams> sets[] = {
      {widest, random0}, {random0, random1}, {random1, widest}};
  uint32_t seed = 11;
  for (const auto& [set0, set1] : sets) {
    SifFilterRig rig(64, 4);
    rig.res.Put(106, 2, sifmodel::DigitalBlock(set0));
    rig.res.Put(106, 3, sifmodel::DigitalBlock(set1));
    ASSERT_TRUE(rig.Load());
    ASSERT_TRUE(rig.Make(SIF_FILTER_DIGITAL, 0x0203));
    Image img = sifmodel::MakeShapes(64, 12, 4, seed++);
    img.tags.assign(static_cast<size_t>(64) * 12, 0);
    for (int32_t y = 3; y < 12; ++y)
      for (int32_t x = 20; x < 64; ++x) img.tags[static_cast<size_t>(y * 64 + x)] = 2;
    ASSERT_EQ(rig.Run(img), 0);
    EXPECT_TRUE(SameImage(rig.Output(img), sifmodel::DigitalModel(img, set0, set1)));
  }
}

// Lines whose row the stage before wrote whole (rowsCurrent) are read
// where they are, and lines of one solid span from their colour; the
// answer is the same as from their spans.  Rows come and go at random, so
// tags and rows change hands between the ways.  Coefficients that give
// every value back hand every line on as it came, whichever way it arrives.
TEST(SifDigitalFilter, RowsHandedOverGiveTheSameAnswer) {
  sifmodel::DigitalParams same;
  for (auto& k : same.k) k[0] = 4096;
  for (const int32_t n : {4, 1}) {
    for (const bool identity : {false, true}) {
      SCOPED_TRACE(n);
      SCOPED_TRACE(identity ? "identity" : "sharpen and half");
      constexpr int32_t kW = 97, kH = 40;
      SifFilterRig rig(kW, n);
      rig.res.Put(106, 2, sifmodel::DigitalBlock(identity ? same : sifmodel::Sharpen()));
      // The tagged set halves: its flat answers differ from the other's.
      sifmodel::DigitalParams half;
      for (auto& k : half.k) k[0] = 2048;
      rig.res.Put(106, 3, sifmodel::DigitalBlock(identity ? same : half));
      ASSERT_TRUE(rig.Load());
      ASSERT_TRUE(rig.Make(SIF_FILTER_DIGITAL, 0x0203));
      Image img = sifmodel::MakeShapes(kW, kH, n, 41);
      img.tags.assign(static_cast<size_t>(kW) * kH, 0);
      uint32_t seed = 7;
      auto random = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
      for (int32_t y = 0; y < kH; ++y)
        if (random() % 3 == 0)
          for (int32_t x = static_cast<int32_t>(random() % kW); x < kW; ++x)
            img.tags[static_cast<size_t>(y * kW + x)] = 2;
      // Lines of one colour, tagged or not: one solid span each.
      for (int32_t y = 2; y < kH; y += 6) {
        const uint8_t colour = static_cast<uint8_t>(random());
        const uint8_t tag = (y / 6) % 2 == 0 ? 2 : 0;
        for (int32_t x = 0; x < kW; ++x) {
          std::memset(img.At(x, y), colour, static_cast<size_t>(n));
          img.tags[static_cast<size_t>(y * kW + x)] = tag;
        }
      }
      // A line of image spans of one colour whose tag changes half-way: a
      // flat stretch across the change.
      for (int32_t x = 0; x < kW; ++x) {
        std::memset(img.At(x, 11), 0x9C, static_cast<size_t>(n));
        img.tags[static_cast<size_t>(11 * kW + x)] = x < kW / 2 ? 0 : 2;
      }
      ASSERT_EQ(rig.SetPageMode(0), 0);
      ASSERT_EQ(rig.StartPage(kW, kH), 0);
      int handed = 0;
      for (int32_t y = 0; y < kH; ++y) {
        ES_SpanLine* line = ES_LineStoreGetSpanLine(rig.store);
        ASSERT_NE(line, nullptr);
        // Some lines all image spans, their flat stretches included.
        sifmodel::FillSpanLine(img, y, line, y % 5 == 1 ? kW + 1 : 4);
        if (random() % 4 != 0) {
          // The solid spans' pixels are garbage unless the row is handed over.
          std::memcpy(line->pixels, img.At(0, y), static_cast<size_t>(kW) * n);
          line->rowsCurrent = 1;
          ++handed;
        } else {
          for (int32_t i = 0; i < line->spanCount; ++i)
            if (!(line->spans[i].flags & ES_SPAN_IMAGE))
              std::memset(line->pixels + line->spans[i].x0 * n, 0x5A,
                          static_cast<size_t>(line->spans[i].x1 - line->spans[i].x0 + 1) * n);
        }
        ASSERT_EQ(rig.filter->ops.PutLine(rig.filter, line), 0);
      }
      ASSERT_EQ(rig.filter->ops.EndPage(rig.filter), 0);
      EXPECT_GT(handed, kH / 2);
      EXPECT_LT(handed, kH);
      const Image want = identity ? img : sifmodel::DigitalModel(img, sifmodel::Sharpen(), half);
      EXPECT_TRUE(SameImage(rig.Output(img), want));
      // Its own lines carry their whole row on.
      EXPECT_EQ(rig.next->rowLines, kH);
      EXPECT_FALSE(rig.next->badRow);
    }
  }
}

// The digital filter before the tone curve writes the lines whose spans
// cover them in order through the curve itself and hands them on done;
// lines out of order go through both filters as before, and the answers
// the digital filter keeps for the one kind are never the other's.  Rows
// of repeated windows (answers found again), tags changing mid-row (pixels
// taken one by one), blank rows, rows of image spans only (flat stretches
// inside them), every third row's spans reversed.
TEST(SifDigitalFilter, FollowedByTheToneCurveMatchesBothModels) {
  struct StageDeleter {
    void operator()(ES_Codec* c) const { c->ops.Destroy(c); }
  };
  for (const int32_t w : {120, 61}) {
    for (const int32_t pct : {70, 90, 150}) {
      SCOPED_TRACE(w);
      SCOPED_TRACE(pct);
      constexpr int32_t kH = 24;
      SifFilterRig rig(w);
      rig.res.Put(106, 2, sifmodel::DigitalBlock(sifmodel::Sharpen()));
      rig.res.Put(106, 3, sifmodel::DigitalBlock(sifmodel::Blur()));
      ASSERT_TRUE(rig.Load());
      std::unique_ptr<ES_Codec, StageDeleter> tone(
          SIF_ES_FilterCreate(SIF_FILTER_TONE, pct, ES_KIND_SPAN, 8, rig.format, 8, rig.format,
                              rig.next->stage(), rig.store, rig.env.sys()));
      ASSERT_NE(tone, nullptr);
      SIF_ES_FilterInitOps(tone.get(), nullptr, SIF_FILTER_TONE);
      rig.filter = SIF_ES_FilterCreate(SIF_FILTER_DIGITAL, 0x0203, ES_KIND_SPAN, 8, rig.format, 8,
                                       rig.format, tone.get(), rig.store, rig.env.sys());
      ASSERT_NE(rig.filter, nullptr);
      SIF_ES_FilterInitOps(rig.filter, nullptr, SIF_FILTER_DIGITAL);
      Image img(w, kH, 4);
      RepeatWindows(&img);
      // Paper a colour the curve moves, so that flat answers show it.
      for (uint8_t& v : img.px) v = static_cast<uint8_t>(40 + v / 2);
      img.tags.assign(static_cast<size_t>(w) * kH, 0);
      for (int32_t y = 0; y < kH; ++y) {
        if (y % 7 == 3) std::memset(img.At(0, y), 0x50, static_cast<size_t>(w) * 4);
        for (int32_t x = (5 * y) % w; x < w && y % 2 == 0; ++x)
          img.tags[static_cast<size_t>(y * w + x)] = 2;
      }
      ASSERT_EQ(rig.SetPageMode(0), 0);
      ASSERT_EQ(rig.StartPage(w, kH), 0);
      for (int32_t y = 0; y < kH; ++y) {
        ES_SpanLine* line = ES_LineStoreGetSpanLine(rig.store);
        ASSERT_NE(line, nullptr);
        sifmodel::FillSpanLine(img, y, line, y % 4 == 2 ? w + 1 : 4);  // some rows image spans only
        if (y % 3 == 1) std::reverse(line->spans, line->spans + line->spanCount);
        ASSERT_EQ(rig.filter->ops.PutLine(rig.filter, line), 0);
      }
      ASSERT_EQ(rig.filter->ops.EndPage(rig.filter), 0);
      const Image filtered = sifmodel::DigitalModel(img, sifmodel::Sharpen(), sifmodel::Blur());
      const Image want = sifmodel::TrcModel(filtered, pct);
      ASSERT_EQ(rig.next->lines.size(), static_cast<size_t>(kH));
      // The answers of the rows whose spans are in order come vouched for
      // through the tone curve's scaling too, and none falsely.
      int32_t inOrder = 0;
      for (int32_t y = 0; y < kH; ++y) inOrder += y % 3 != 1 ? 1 : 0;
      EXPECT_EQ(rig.next->soundLines, inOrder);
      EXPECT_FALSE(rig.next->badSound);
      // The capture cannot lay out the reversed rows' spans; what they
      // leave in the filter (plain answers in its memo) shows in the rows
      // after them.
      for (int32_t y = 0; y < kH; ++y) {
        if (y % 3 == 1) continue;
        EXPECT_EQ(0, std::memcmp(rig.next->lines[static_cast<size_t>(y)].data(), want.At(0, y),
                                 static_cast<size_t>(w) * 4))
            << "row " << y;
      }
    }
  }
}

// Where the processor has them, the steps eight pixels at once give the
// four-pixel steps' answers, and the model's: rows of noise, whose windows
// the memo soon gives up on, with flat runs and tag changes at every
// offset, under coefficients at the ends of their range, plain and through
// the tone curve after the filter.
TEST(SifDigitalFilter, WideStepsGiveThePlainAnswers) {
  struct StageDeleter {
    void operator()(ES_Codec* c) const { c->ops.Destroy(c); }
  };
  if (!SIF_ES_DigitalFilterWideSteps(true)) GTEST_SKIP() << "the processor has no wide steps";
  sifmodel::DigitalParams widest;
  for (int c = 0; c < 4; ++c)
    for (int t = 0; t < 4; ++t)
      widest.k[c][t] = static_cast<int16_t>((c + t) % 2 != 0 ? -32768 : 32767);
  constexpr int32_t kW = 157, kH = 40;
  Image img(kW, kH, 4);
  uint32_t state = 0x9E3779B9u;
  for (uint8_t& v : img.px) {
    state = state * 1664525u + 1013904223u;
    v = static_cast<uint8_t>(state >> 24);
  }
  img.tags.assign(static_cast<size_t>(kW) * kH, 0);
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = (3 * y) % kW; x < kW && x < (3 * y) % kW + y % 23; ++x)
      std::memcpy(img.At(x, y), img.At((3 * y) % kW, y), 4);
    for (int32_t x = (11 * y) % kW; x < kW && x < (11 * y) % kW + 5 + y % 17; ++x)
      img.tags[static_cast<size_t>(y * kW + x)] = 2;
  }
  for (const int32_t pct : {0, 50, 70, 90, 150}) {
    SCOPED_TRACE(pct);
    auto run = [&](bool wide) {
      SIF_ES_DigitalFilterWideSteps(wide);
      SifFilterRig rig(kW);
      rig.res.Put(106, 2, sifmodel::DigitalBlock(sifmodel::Sharpen()));
      rig.res.Put(106, 3, sifmodel::DigitalBlock(widest));
      EXPECT_TRUE(rig.Load());
      std::unique_ptr<ES_Codec, StageDeleter> tone;
      ES_Codec* next = rig.next->stage();
      if (pct != 0) {
        tone.reset(SIF_ES_FilterCreate(SIF_FILTER_TONE, pct, ES_KIND_SPAN, 8, rig.format, 8,
                                       rig.format, next, rig.store, rig.env.sys()));
        SIF_ES_FilterInitOps(tone.get(), nullptr, SIF_FILTER_TONE);
        next = tone.get();
      }
      rig.filter = SIF_ES_FilterCreate(SIF_FILTER_DIGITAL, 0x0203, ES_KIND_SPAN, 8, rig.format, 8,
                                       rig.format, next, rig.store, rig.env.sys());
      EXPECT_NE(rig.filter, nullptr);
      if (rig.filter == nullptr) return Image(kW, 0, 4);
      SIF_ES_FilterInitOps(rig.filter, nullptr, SIF_FILTER_DIGITAL);
      EXPECT_EQ(rig.SetPageMode(0), 0);
      EXPECT_EQ(rig.StartPage(kW, kH), 0);
      for (int32_t y = 0; y < kH; ++y) EXPECT_EQ(rig.Put(img, y), 0);
      EXPECT_EQ(rig.filter->ops.EndPage(rig.filter), 0);
      return rig.Output(img);
    };
    const Image wide = run(true), plain = run(false);
    SIF_ES_DigitalFilterWideSteps(true);
    EXPECT_EQ(wide.px, plain.px);
    const Image filtered = sifmodel::DigitalModel(img, sifmodel::Sharpen(), widest);
    EXPECT_TRUE(SameImage(wide, pct != 0 ? sifmodel::TrcModel(filtered, pct) : filtered));
  }
}

// Rows of solid runs of seven to twelve pixels, every other run paper and
// the rest one of 199 colours, each run tagged or not at random: paper
// meets each colour again and again, with every pair of tags, on either
// side, more pairs than any table of meetings holds; with the tone curve
// after the filter the answers are written through it.  Every row is the
// model's.
TEST(SifDigitalFilter, SolidSpansMeetingMatchTheModel) {
  struct StageDeleter {
    void operator()(ES_Codec* c) const { c->ops.Destroy(c); }
  };
  constexpr uint32_t kColours = 200;
  uint8_t palette[kColours][4];
  for (uint32_t i = 0; i < kColours; ++i)
    for (uint32_t c = 0; c < 4; ++c) palette[i][c] = static_cast<uint8_t>(i * (37 + 50 * c) >> c);
  for (const int32_t pct : {0, 70}) {
    SCOPED_TRACE(pct);
    constexpr int32_t kW = 150, kH = 40;
    Image img(kW, kH, 4);
    img.tags.assign(static_cast<size_t>(kW) * kH, 0);
    uint32_t seed = 5;
    auto random = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int32_t y = 0; y < kH; ++y) {
      bool paper = y % 2 == 0;
      for (int32_t x = 0; x < kW;) {
        const uint32_t colour = paper ? 0 : 1 + random() % (kColours - 1);
        paper = !paper;
        const int32_t end = std::min(kW, x + 7 + static_cast<int32_t>(random() % 6));
        const uint8_t tag = random() % 2 != 0 ? 2 : 0;
        for (; x < end; ++x) {
          std::memcpy(img.At(x, y), palette[colour], 4);
          img.tags[static_cast<size_t>(y) * kW + x] = tag;
        }
      }
    }
    SifFilterRig rig(kW);
    rig.res.Put(106, 2, sifmodel::DigitalBlock(sifmodel::Sharpen()));
    rig.res.Put(106, 3, sifmodel::DigitalBlock(sifmodel::Blur()));
    ASSERT_TRUE(rig.Load());
    std::unique_ptr<ES_Codec, StageDeleter> tone;
    ES_Codec* after = rig.next->stage();
    if (pct != 0) {
      tone.reset(SIF_ES_FilterCreate(SIF_FILTER_TONE, pct, ES_KIND_SPAN, 8, rig.format, 8, rig.format,
                                     after, rig.store, rig.env.sys()));
      ASSERT_NE(tone, nullptr);
      SIF_ES_FilterInitOps(tone.get(), nullptr, SIF_FILTER_TONE);
      after = tone.get();
    }
    rig.filter = SIF_ES_FilterCreate(SIF_FILTER_DIGITAL, 0x0203, ES_KIND_SPAN, 8, rig.format, 8,
                                     rig.format, after, rig.store, rig.env.sys());
    ASSERT_NE(rig.filter, nullptr);
    SIF_ES_FilterInitOps(rig.filter, nullptr, SIF_FILTER_DIGITAL);
    ASSERT_EQ(rig.Run(img), 0);
    Image want = sifmodel::DigitalModel(img, sifmodel::Sharpen(), sifmodel::Blur());
    if (pct != 0) want = sifmodel::TrcModel(want, pct);
    EXPECT_TRUE(SameImage(rig.Output(img), want));
  }
}

// Every span leaves as an image span of its own tag and ends, whatever
// else its record held: the encoder's mark and the spare bytes are not
// handed on.
TEST(SifDigitalFilter, HandsOnSpansAsImageSpansOfTheirTagAlone) {
  constexpr int32_t kW = 40, kH = 9;
  SifFilterRig rig(kW);
  rig.res.Put(106, 2, sifmodel::DigitalBlock(sifmodel::Sharpen()));
  ASSERT_TRUE(rig.Load());
  ASSERT_TRUE(rig.Make(SIF_FILTER_DIGITAL, 0x0202));
  Image img = sifmodel::MakeShapes(kW, kH, 4, 31);
  img.tags.assign(static_cast<size_t>(kW) * kH, 0);
  for (int32_t x = kW / 2; x < kW; ++x) img.tags[static_cast<size_t>(4 * kW + x)] = 2;
  ASSERT_EQ(rig.SetPageMode(0), 0);
  ASSERT_EQ(rig.StartPage(kW, kH), 0);
  std::vector<std::vector<ES_Span>> given;
  for (int32_t y = 0; y < kH; ++y) {
    ES_SpanLine* line = ES_LineStoreGetSpanLine(rig.store);
    ASSERT_NE(line, nullptr);
    sifmodel::FillSpanLine(img, y, line, rig.minSolid);
    for (int32_t i = 0; i < line->spanCount; ++i) {
      ES_Span& s = line->spans[i];
      s.flags |= ES_SPAN_MARK;
      s.spare[0] = s.spare[1] = s.spare[2] = 0x5A;
    }
    // Some lines' spans out of order: their answers must not be vouched
    // for, as the coder would then take them for a covering in order.
    if (y % 4 == 1) std::reverse(line->spans, line->spans + line->spanCount);
    given.emplace_back(line->spans, line->spans + line->spanCount);
    ASSERT_EQ(rig.filter->ops.PutLine(rig.filter, line), 0);
  }
  ASSERT_EQ(rig.filter->ops.EndPage(rig.filter), 0);
  // Lines whose spans covered them are vouched for, and keep the promise.
  int32_t inOrder = 0;
  for (const std::vector<ES_Span>& spans : given) {
    int32_t next = 0;
    for (const ES_Span& s : spans) next = s.x0 == next ? s.x1 + 1 : -1;
    inOrder += next == kW ? 1 : 0;
  }
  EXPECT_LT(inOrder, kH);
  EXPECT_EQ(rig.next->soundLines, inOrder);
  EXPECT_FALSE(rig.next->badSound);
  ASSERT_EQ(rig.next->spans.size(), given.size());
  for (size_t y = 0; y < given.size(); ++y) {
    ASSERT_EQ(rig.next->spans[y].size(), given[y].size());
    for (size_t i = 0; i < given[y].size(); ++i) {
      const ES_Span& s = rig.next->spans[y][i];
      EXPECT_EQ(s.flags, (given[y][i].flags & ES_SPAN_TAG_MASK) | ES_SPAN_IMAGE) << y << " " << i;
      EXPECT_EQ(s.spare[0] | s.spare[1] | s.spare[2], 0) << y << " " << i;
      EXPECT_EQ(s.x0, given[y][i].x0);
      EXPECT_EQ(s.x1, given[y][i].x1);
    }
  }
}

TEST(SifDigitalFilter, RoundsAndHoldsTheRange) {
  struct Case {
    int32_t r;
    uint8_t want;
  } cases[] = {{2048, 1}, {2047, 0}, {4096 * 10 + 2048, 11}, {-1, 0}, {-4096 * 3, 0},
               {255 * 4096, 255}, {255 * 4096 + 2048, 255}, {1000 * 4096, 255}};
  for (const Case& c : cases) EXPECT_EQ(SIF_ES_DigitalRound(c.r), c.want) << c.r;
}

TEST(SifDigitalFilter, IdentityAndShortLinesLeaveValues) {
  for (int32_t w : {40, 6, 1}) {
    SCOPED_TRACE(w);
    SifFilterRig rig(w);
    rig.res.Put(106, 4, sifmodel::DigitalBlock(sifmodel::Sharpen()));
    ASSERT_TRUE(rig.Load());
    // Width 6 and below: nothing is filtered, whatever the coefficients.
    ASSERT_TRUE(rig.Make(SIF_FILTER_DIGITAL, w > 6 ? 0x0000 : 0x0404));
    const Image img = sifmodel::MakeShapes(w, 9, 4, 21);
    ASSERT_EQ(rig.Run(img), 0);
    EXPECT_TRUE(SameImage(rig.Output(img), img));
    // Each path of identity coefficients and of short lines vouches for
    // its lines' spans, and keeps the promise.
    EXPECT_EQ(rig.next->soundLines, img.height);
    EXPECT_FALSE(rig.next->badSound);
  }
}

// Identity coefficients answer a line in its own row: the pixels under its
// solid spans, which hold whatever the row last held, take the spans'
// colours, the line goes on vouched for, and every line is back in the
// store after the page, whether or not the lines came vouched for.
TEST(SifDigitalFilter, IdentityAnswersInTheLinesOwnRow) {
  constexpr int32_t kW = 40, kH = 12;
  for (const bool vouched : {false, true}) {
    SCOPED_TRACE(vouched ? "vouched" : "not vouched");
    SifFilterRig rig(kW);
    ASSERT_TRUE(rig.Load());
    ASSERT_TRUE(rig.Make(SIF_FILTER_DIGITAL, 0x0000));
    const Image img = sifmodel::MakeShapes(kW, kH, 4, 33);
    ASSERT_EQ(rig.SetPageMode(0), 0);
    ASSERT_EQ(rig.StartPage(kW, kH), 0);
    for (int32_t y = 0; y < kH; ++y) {
      ES_SpanLine* line = ES_LineStoreGetSpanLine(rig.store);
      ASSERT_NE(line, nullptr);
      std::memset(line->pixels, 0xA5, static_cast<size_t>(kW) * 4);
      sifmodel::FillSpanLine(img, y, line, rig.minSolid);
      line->spansSound = vouched ? 1 : 0;
      ASSERT_EQ(rig.filter->ops.PutLine(rig.filter, line), 0);
    }
    ASSERT_EQ(rig.filter->ops.EndPage(rig.filter), 0);
    EXPECT_TRUE(SameImage(rig.Output(img), img));
    EXPECT_EQ(rig.next->soundLines, kH);
    EXPECT_FALSE(rig.next->badSound);
    EXPECT_EQ(rig.store->spanLinesFree, rig.store->spanLinesMade);
  }
}

TEST(SifDigitalFilter, RefusesBlockMinusOneAndWidePixels) {
  {
    SifFilterRig rig(16);
    ASSERT_TRUE(rig.Load());
    ASSERT_TRUE(rig.Make(SIF_FILTER_DIGITAL, 0x02FF));  // set 1 would be block -1
    ASSERT_EQ(rig.SetPageMode(0), 0);
    EXPECT_EQ(rig.StartPage(16, 2), -1);
    EXPECT_EQ(rig.next->startPages, 0);
  }
  SifFilterRig rig(16, 5);
  ASSERT_TRUE(rig.Load());
  ASSERT_TRUE(rig.Make(SIF_FILTER_DIGITAL, 0x0001));
  ASSERT_EQ(rig.SetPageMode(0), 0);
  EXPECT_EQ(rig.StartPage(16, 2), -1);
}

// ---------------------------------------------------------------------------
// Answers vouched for

// The trapping, edge and tone filters' answers come vouched for where the
// line came so (their spans are the line's, in its order): a line whose
// spans are out of order, or in order but unvouched with heads the coder
// would have to clean, must not, as the coder would take its spans
// unchecked.  Through the trapping filter's dark and plain paths and the
// edge filter's lines taken again alike.
TEST(SifFilterVouching, AnswersAreVouchedForOnlyWhereTheLineWas) {
  struct Case {
    const char* what;
    int32_t id, value;
  } cases[] = {{"trapping", SIF_FILTER_TRAPPING, 0},
               {"edge", SIF_FILTER_EDGE, 3},
               {"tone", SIF_FILTER_TONE, 80}};
  constexpr int32_t kW = 70, kH = 24;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SifFilterRig rig(kW);
    sifmodel::TrapParams trap;
    trap.c1Max = trap.c2Max = trap.c3Max = 80;
    trap.c1Set = 40;
    rig.res.Put(104, 1, sifmodel::TrapBlock(trap));
    rig.res.Put(105, 3, sifmodel::EdgeBlock(sifmodel::EdgeParams{}));
    ASSERT_TRUE(rig.Load());
    ASSERT_TRUE(rig.Make(c.id, c.value));
    Image img = sifmodel::MakeShapes(kW, kH, 4, 9);
    for (int32_t y = 0; y < kH; ++y) {
      // Dark black strokes for the trapping window, the same rows twice
      // running for the edge filter to take a line again.
      if (y % 5 < 2) {
        for (int32_t x = 20; x < 26; ++x) {
          const uint8_t k[4] = {255, 0, 0, 0};
          std::memcpy(img.At(x, y), k, 4);
        }
      }
    }
    ASSERT_EQ(rig.SetPageMode(0), 0);
    ASSERT_EQ(rig.StartPage(kW, kH), 0);
    int32_t vouched = 0, inOrder = 0;
    for (int32_t y = 0; y < kH; ++y) {
      ES_SpanLine* line = ES_LineStoreGetSpanLine(rig.store);
      ASSERT_NE(line, nullptr);
      sifmodel::FillSpanLine(img, y, line, rig.minSolid);
      switch (y % 3) {
        case 0:  // as the renderer makes them
          line->spansSound = 1;
          ++vouched;
          ++inOrder;
          break;
        case 1:  // out of order
          std::reverse(line->spans, line->spans + line->spanCount);
          inOrder += line->spanCount == 1 ? 1 : 0;
          break;
        default:  // in order, unvouched, with heads to clean
          for (int32_t i = 0; i < line->spanCount; ++i) {
            line->spans[i].flags |= ES_SPAN_MARK;
            line->spans[i].spare[0] = line->spans[i].spare[1] = 0x5A;
          }
          ++inOrder;
      }
      ASSERT_EQ(rig.filter->ops.PutLine(rig.filter, line), 0);
    }
    ASSERT_EQ(rig.filter->ops.EndPage(rig.filter), 0);
    ASSERT_EQ(rig.next->lines.size(), static_cast<size_t>(kH));
    EXPECT_FALSE(rig.next->badSound);
    EXPECT_GE(rig.next->soundLines, vouched);
    EXPECT_LE(rig.next->soundLines, inOrder);
  }
}

// ---------------------------------------------------------------------------
// Parameter-block names

TEST(SifParamDirectory, RecordsCarryTheirNameAndPosition) {
  const auto& d = SIF_ES_ParamDirectory();
  ASSERT_EQ(d.size(), 97u);
  auto name = [&](size_t i) { return std::string(d[i].begin(), d[i].begin() + 24); };
  EXPECT_EQ(name(0), "A_ENL_CONV_COPY______V01");
  EXPECT_EQ(name(30), "A_NSP_CHROMA_THROYGH_V01");
  EXPECT_EQ(name(96), "A_PRINTER_INDEX_________");
  for (size_t i = 0; i < d.size(); ++i) {
    EXPECT_EQ(d[i][24] * 256 + d[i][25], static_cast<int>(i));
    for (size_t k = 0; k < 24; ++k) EXPECT_TRUE(std::isupper(d[i][k]) || std::isdigit(d[i][k]) || d[i][k] == '_') << i;
  }
}

}  // namespace
