// The older chain's trapping filter and its SIF and Marrow formatters:
// trap colours by rule, traps on a page through a recording stage, and
// whole jobs of formats 8 and 9 read back by the job-stream viewer's reader,
// the format-9 pages decoded by the page-file decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Library/Decomposer/EdgeSink/Codec/ALLA/tests/ALLACodecHarness.h"
#include "Library/Decomposer/EdgeSink/Factory/ES_SinkFactory.h"
#include "rast/sif/ES_FilterErrorDiffusion.h"
#include "rast/sif/ES_FilterTrapping.h"
#include "rast/sif/SIF_ES_EdgeSinkOld.h"
#include "rast/sif/SIF_ES_Registry.h"
#include "rast/sif/tests/SifFilterRig.h"
#include "tools/jobview/JV_JobStream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Packs a colour as 0xRRGGBB with the top byte zero, so Rgb(224, 0, 0) is 0xE00000. Nothing is
// masked, so each channel must be 0 to 255: a larger one would spill into the bits of its
// neighbour.
uint32_t Rgb(int r, int g, int b) { return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

// Calls the colour rule directly, with no filter or page around it. The order of the pair matters:
// the first result belongs to colour a and the second to colour b, which is why several pairs
// stand in the table both ways round with their results swapped.
TEST(OldTrapping, ColoursByRule) {
  const ES_TrapThresholds normal = ES_FilterTrappingThresholds(0);
  const ES_TrapThresholds four = ES_FilterTrappingThresholds(4);
  EXPECT_EQ(four.r, 230);
  EXPECT_EQ(four.g, 235);
  EXPECT_EQ(four.b, 195);
  EXPECT_EQ(normal.r, 240);
  EXPECT_EQ(ES_FilterTrappingThresholds(3).b, 210);
  // Rows that must not trap hold 0, 0 for the colours, and those zeros are never compared. In a
  // row that traps a 0 is a real expectation, as for black against the mid colour. The two rows
  // with red 235 differ only in their thresholds: 235 lies between the limits 230 and 240, so that
  // red traps under parameter 4 and not under the normal set.
  struct Case {
    const char* what;
    uint32_t a, b;
    bool fourth;  // thresholds of instance parameter 4
    bool traps;
    uint32_t first, second;
  } cases[] = {
      {"cyan against red", Rgb(0, 255, 255), Rgb(255, 0, 0), false, true, Rgb(0, 224, 224),
       Rgb(224, 0, 0)},
      {"red against yellow: no split", Rgb(255, 0, 0), Rgb(255, 255, 0), false, false, 0, 0},
      {"white never traps", Rgb(255, 255, 255), Rgb(255, 0, 0), false, false, 0, 0},
      {"against white", Rgb(0, 0, 255), Rgb(255, 255, 255), false, false, 0, 0},
      {"black against light red", 0, Rgb(255, 0, 0), false, true, Rgb(13, 0, 0), Rgb(242, 0, 0)},
      {"light red against black", Rgb(255, 0, 0), 0, false, true, Rgb(242, 0, 0), Rgb(13, 0, 0)},
      {"black against a dark colour", 0, Rgb(0, 0, 100), false, false, 0, 0},
      {"black against a mid colour", 0, Rgb(0, 0, 200), false, true, 0, Rgb(0, 0, 174)},
      {"black against grey", 0, Rgb(90, 90, 90), false, false, 0, 0},
      {"grey against a near grey", Rgb(128, 128, 128), Rgb(130, 135, 140), false, false, 0, 0},
      {"grey against a colour", Rgb(100, 100, 100), Rgb(255, 50, 5), false, true,
       Rgb(100, 95, 95), Rgb(242, 37, 13)},
      {"colour against grey", Rgb(255, 50, 5), Rgb(100, 100, 100), false, true, Rgb(242, 37, 13),
       Rgb(100, 95, 95)},
      {"light only under parameter 4", Rgb(0, 255, 255), Rgb(235, 0, 0), false, false, 0, 0},
      {"parameter 4", Rgb(0, 255, 255), Rgb(235, 0, 0), true, true, Rgb(0, 224, 224),
       Rgb(206, 0, 0)},
  };
  for (const Case& c : cases) {
    uint32_t first = 0, second = 0;
    const bool traps = ES_FilterTrappingColours(c.a, c.b, c.fourth ? four : normal, &first, &second);
    EXPECT_EQ(traps, c.traps) << c.what;
    // The colours are compared only when the rule and the table both say that the pair traps. A
    // disagreement has been reported by the check above, and the two results would then have
    // nothing to be measured against.
    if (!traps || !c.traps) {
      continue;
    }
    EXPECT_EQ(first, c.first) << c.what << std::hex << " " << first;
    EXPECT_EQ(second, c.second) << c.what << std::hex << " " << second;
  }
}

// The filter between a page and a recording stage.
struct TrapRig {
  // Members are destroyed after the destructor's body has run, so the environment outlives the
  // filter, the stage and the store that the body takes down.
  EsTestEnv env{8u << 20};
  ES_LineStore* store = nullptr;
  CaptureStageDouble* next = nullptr;
  ES_Codec* filter = nullptr;
  // The one array serves as input format, as output format and as the page format in Run. Its 4 is
  // the pixel size that Out relies on when it steps through a recorded line.
  int32_t format[4] = {ES_COLOR_RGB, 4, 2, 0};  // tag in byte 3

  // Creation may leave filter null, so tests assert it before they call an operation. The width
  // given here sizes the store's lines, and the rows handed to Run should not be wider.
  explicit TrapRig(int32_t width, int32_t kind = ES_KIND_SPAN) {
    const ES_BufferNeeds needs{1, 0, 6, 2, 0, 0, 1, 1};
    store = ES_LineStoreCreate(env.sys(), width, 1, 4, &needs);
    next = new CaptureStageDouble(store, 4);
    filter = ES_FilterCreate(ES_OLD_FILTER_TRAPPING, 0, kind, 8, format, 8, format, nullptr,
                             next->stage(), store, env.sys());
  }
  // Order matters: the filter was given the stage and the store, so it goes first, then the stage,
  // which was also given the store, and the store last.
  ~TrapRig() {
    if (filter != nullptr) {
      EXPECT_EQ(filter->ops.Destroy(filter), 0);
    }
    delete next;
    ES_LineStoreRelease(store);
  }
  // Rows of RGB colours, every pixel in a solid span of kind 1.
  int Run(const std::vector<std::vector<uint32_t>>& rows, int32_t flag = 0) {
    // The page size comes from the first row, so rows must not be empty and each row must be at
    // least as long as the first.
    const int32_t w = int32_t(rows[0].size()), h = int32_t(rows.size());
    // r keeps the first result that is not zero, and the later steps are skipped from then on.
    // EndPageMode is the exception: it runs after a failed step too, and its own result is not
    // reported.
    int r = filter->ops.SetPageMode(filter, flag, nullptr);
    if (r == 0) r = filter->ops.StartPage(filter, w, h, format);
    for (int32_t y = 0; y < h && r == 0; ++y) {
      ES_SpanLine* line = ES_LineStoreGetSpanLine(store);
      // A value of its own, so that a store with no line to lend is not mistaken for the -1 with
      // which the filter refuses a page.
      if (line == nullptr) return -100;
      int n = 0;
      // Joins neighbours of equal colour into one span whose two ends are both inside it. The row
      // red, red, red, cyan, cyan gives the spans 0 to 2 and 3 to 4; x then moves to e + 1, so
      // spans neither overlap nor leave gaps.
      for (int32_t x = 0; x < w;) {
        int32_t e = x;
        while (e + 1 < w && rows[size_t(y)][size_t(e + 1)] == rows[size_t(y)][size_t(x)]) ++e;
        ES_Span& s = line->spans[n++];
        // The line comes from the store and may have been used before, so the span is cleared
        // first and the fields not set below are zero.
        s = ES_Span{};
        s.flags = 1;
        // Span ends are 16 bits wide, which limits the columns of a test page to 32767.
        s.x0 = int16_t(x);
        s.x1 = int16_t(e);
        const uint32_t c = rows[size_t(y)][size_t(x)];
        s.color[0] = uint8_t(c >> 16);
        s.color[1] = uint8_t(c >> 8);
        s.color[2] = uint8_t(c);
        x = e + 1;
      }
      line->spanCount = n;
      line->imageKind = ES_LINE_SOLID;
      // The line goes to the filter with this call; the rig does not hand it back to the store
      // itself.
      r = filter->ops.PutLine(filter, line);
    }
    if (r == 0) r = filter->ops.EndPage(filter);
    filter->ops.EndPageMode(filter, 0);
    return r;
  }
  // Steps 4 bytes a pixel and leaves out the fourth, the tag, so comparisons cover colour alone.
  // The row must have reached the recording stage, hence the tests check the line count first.
  uint32_t Out(size_t y, size_t x) const {
    const uint8_t* p = next->lines[y].data() + 4 * x;
    return Rgb(p[0], p[1], p[2]);
  }
};

// One upright edge lies between columns 5 and 6. Columns 4 and 5 must turn to the darker red and 6
// and 7 to the darker cyan, in rows 0 to 3; the rest of the page keeps its colours. These are the
// colours that the rule table gives for cyan against red, here met from the other side.
TEST(OldTrapping, EdgeTrapsEveryScannedRowAndLinesLeaveInOrder) {
  const uint32_t red = Rgb(255, 0, 0), cyan = Rgb(0, 255, 255);
  const size_t w = 12, h = 5;
  std::vector<std::vector<uint32_t>> rows(h, std::vector<uint32_t>(w, red));
  for (auto& row : rows)
    for (size_t x = 6; x < w; ++x) row[x] = cyan;
  TrapRig rig{int32_t(w)};
  ASSERT_NE(rig.filter, nullptr);
  ASSERT_EQ(rig.Run(rows), 0);
  ASSERT_EQ(rig.next->lines.size(), h);
  EXPECT_FALSE(rig.next->badSpans);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      // Starts from the source colour, so pixels outside the trap are checked as well: a trap one
      // pixel too wide would fail at column 3 or 8.
      uint32_t want = rows[y][x];
      // The page's last line is handed on without being scanned.
      if (y + 1 < h && (x == 4 || x == 5)) want = Rgb(224, 0, 0);
      if (y + 1 < h && (x == 6 || x == 7)) want = Rgb(0, 224, 224);
      EXPECT_EQ(rig.Out(y, x), want) << y << "," << x;
    }
  // Every span became an image span over the trapped pixels.
  for (const auto& spans : rig.next->spans)
    for (const ES_Span& s : spans) EXPECT_EQ(s.flags & 0xC0, 0x80);
}

// For pages of one, two and three lines just the number of lines that come out is checked, not
// their colours. The rest covers page mode 1 and two filters that can be created but refuse the
// page at StartPage.
TEST(OldTrapping, ShortPagesPassThroughAndPixelInputIsRefused) {
  const uint32_t red = Rgb(255, 0, 0), cyan = Rgb(0, 255, 255);
  for (size_t h : {1, 2, 3}) {
    std::vector<std::vector<uint32_t>> rows(h, {red, red, red, cyan, cyan});
    // A new rig for each height, so the recording stage starts with no lines from the page before.
    TrapRig rig(5);
    ASSERT_EQ(rig.Run(rows), 0) << h;
    EXPECT_EQ(rig.next->lines.size(), h);
  }
  {
    // Page mode 1 passes the lines as they are.
    std::vector<std::vector<uint32_t>> rows(6, {red, red, red, cyan, cyan});
    TrapRig rig(5);
    ASSERT_EQ(rig.Run(rows, 1), 0);
    ASSERT_EQ(rig.next->lines.size(), 6u);
    // Column 2 is the last red pixel before the cyan and would be darkened to 224 on a trapped
    // page of this height, so plain red shows that the filter did nothing.
    EXPECT_EQ(rig.Out(0, 2), red);
  }
  // Creation and SetPageMode both succeed for pixel input. The refusal comes from StartPage, so a
  // caller has to look at that result and cannot rely on a filter that was created.
  TrapRig pixels(5, ES_KIND_PIXELS);
  ASSERT_NE(pixels.filter, nullptr);
  ASSERT_EQ(pixels.filter->ops.SetPageMode(pixels.filter, 0, nullptr), 0);
  EXPECT_EQ(pixels.filter->ops.StartPage(pixels.filter, 5, 2, pixels.format), -1);
  TrapRig fresh(5);
  fresh.format[ES_FMT_PAD] = 3;
  // The rig's own filter was made before the format was changed, so a second one is made from the
  // changed array. It borrows the rig's stage and store and must be destroyed by hand before the
  // rig goes out of scope.
  ES_Codec* f = ES_FilterCreate(ES_OLD_FILTER_TRAPPING, 0, ES_KIND_SPAN, 8, fresh.format, 8,
                                fresh.format, nullptr, fresh.next->stage(), fresh.store,
                                fresh.env.sys());
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->ops.SetPageMode(f, 0, nullptr), 0);
  EXPECT_EQ(f->ops.StartPage(f, 5, 2, fresh.format), -1);  // no such pixel layout
  f->ops.Destroy(f);
}

// --- formatters -----------------------------------------------------------------

Bytes g_out;

// The sink's write callback: it appends the bytes to g_out and reports the full length as written,
// with 1 as the result. The pointer for the count may be null here.
int Collect(uint32_t, const void* data, uint32_t length, uint32_t* written) {
  const auto* p = static_cast<const uint8_t*>(data);
  g_out.insert(g_out.end(), p, p + length);
  if (written != nullptr) *written = length;
  return 1;
}

// Runs one job through an older formatter made by the factory.
struct JobRun {
  ES_Sink* sink = nullptr;
  // The sink is built as the argument, before this body runs, so g_out starts empty for the job
  // itself and holds nothing from an earlier one. Only one JobRun can be in use at a time, as they
  // share g_out.
  explicit JobRun(ES_Sink* s) : sink(s) { g_out.clear(); }
  // The tests put a JobRun in an inner block, so the sink is destroyed before its line store is
  // released and before the output is parsed.
  ~JobRun() {
    if (sink != nullptr) {
      EXPECT_EQ(sink->ops.Destroy(sink), 0);
    }
  }
  // Runs one page from SetPageMode to EndPageMode; fill writes row y into a line taken from the
  // store. StartJob and EndJob stay with the caller, so several pages can share a job. The flag is
  // 1 unless given, which a test of trapping must change to 0.
  int Page(int32_t w, int32_t h, const int32_t* format,
           const std::function<void(ES_SpanLine*, int32_t)>& fill, ES_LineStore* store,
           int32_t flag = 1) {
    int32_t output[2] = {3, -1};
    int r = sink->ops.SetPageMode(sink, flag, nullptr);
    if (r == 0) r = sink->ops.StartPage(sink, nullptr, 0, w, h, format, nullptr, output, nullptr);
    for (int32_t y = 0; y < h && r == 0; ++y) {
      ES_SpanLine* line = ES_LineStoreGetSpanLine(store);
      if (line == nullptr) return -100;
      fill(line, y);
      r = sink->ops.PutLine(sink, line);
    }
    if (r == 0) r = sink->ops.EndPage(sink);
    // Page mode is ended even when an earlier step failed. The earlier failure is the one
    // returned; the result from here counts only if the page itself went well.
    const int e = sink->ops.EndPageMode(sink, 0);
    return r != 0 ? r : e;
  }
};

// Sends two pages through the trapping filter and the ALLA codec as one job, then reads the job
// back and decodes its pages. The first page must return unchanged and the second with its traps,
// so the test shows both that the filter works inside the chain and that it leaves harmless edges
// alone.
TEST(OldMarrowFormatter, JobOfTrappedAllaPagesDecodes) {
  const PageFormat pf{{2, 8, 0, 2}, 4};  // RGB, tag last
  int32_t v[4];
  SetValues(pf, v);
  TestPool pool(size_t(16) << 20);
  const int w = 40, h = 7;
  ES_LineStore* store = MakeStore(pool.sys(), w, 10);
  DCP_Job job{};
  ES_SinkSpec spec{};
  spec.formatCode = ES_FORMAT_MARROW_OLD;
  spec.codecId = ES_CODEC_ALLA;
  spec.filterIds[0] = ES_OLD_FILTER_TRAPPING;
  spec.setA = ES_PageModeSet{8, TagWord(pf), {v[0], v[1], v[2], v[3]}};
  // With both sets alike, the pages keep one format whichever set the page mode picks.
  spec.setB = spec.setA;
  spec.job = &job;
  // Page 1 has no edge that traps (red, yellow, white); page 2 has one
  // (red against cyan), whose traps the decoded page must hold.
  auto page = [&](int which) {
    std::vector<TestLine> p(size_t(h), TestLine(size_t(w), TestPixel{}));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        TestPixel& px = p[size_t(y)][size_t(x)];
        px.flag = 1;
        // The bands are ten pixels wide and shift left by one pixel every three rows: their first
        // edge is at column 10 in rows 0 to 2, at 9 in rows 3 to 5 and at 8 in row 6. The colours
        // run red, yellow, white and round again, so red meets only yellow and white.
        const int band = (x + y / 3) / 10;
        const uint8_t* c;
        static const uint8_t red[3] = {255, 0, 0}, yellow[3] = {255, 255, 0},
                             white[3] = {255, 255, 255}, cyan[3] = {0, 255, 255};
        if (which == 0) c = band % 3 == 0 ? red : band % 3 == 1 ? yellow : white;
        else c = x < 20 ? red : cyan;
        std::memcpy(px.b, c, 3);
        px.b[3] = 0;
      }
    return p;
  };
  const std::vector<TestLine> pages[2] = {page(0), page(1)};
  {
    JobRun run(ES_SinkCreate(&spec, store, 1, Collect, 600, 600, pool.sys()));
    ASSERT_NE(run.sink, nullptr);
    ASSERT_EQ(run.sink->ops.StartJob(run.sink, nullptr, 0), 0);
    for (const auto& p : pages)
      // Page mode 0: the trapping filter works (it passes mode 1 through).
      ASSERT_EQ(run.Page(w, h, v, [&](ES_SpanLine* l, int32_t y) { FillSpanLine(l, p[size_t(y)], pf); },
                         store, 0),
                0);
    ASSERT_EQ(run.sink->ops.EndJob(run.sink, 0), 0);
  }
  ES_LineStoreRelease(store);

  jobview::Options o;
  o.format = ES_FORMAT_MARROW_OLD;
  const jobview::Job parsed = jobview::ParseJobStream(g_out, o);
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.jobAttributes.at(0x82).a, 1u);
  ASSERT_EQ(parsed.pages.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const jobview::Page& p = parsed.pages[size_t(k)];
    EXPECT_EQ(p.compression, 1u);
    EXPECT_EQ(p.pixelForm, 0x16u);
    EXPECT_EQ(p.bits, 32u);
    EXPECT_EQ(p.width, uint32_t(w));
    ASSERT_EQ(p.block.size(), 6u);
    ASSERT_EQ(p.streams.size(), 1u);
    // The stream is decoded by two readers. They must agree with each other before the result is
    // held against the expected pixels, so a failure shows whether the readers differ or the page
    // itself is wrong.
    const DecodeResult d = Decode(p.streams[0], w, h, pf);
    ASSERT_EQ(d.startPage, 0);
    ASSERT_EQ(int(d.lines.size()), h);
    std::vector<TestLine> lines;
    size_t used = 0;
    ASSERT_TRUE(TestReadALLA(p.streams[0], w, h, pf.f, &lines, &used));
    EXPECT_EQ(ComparePages(d.lines, lines, pf), "");
    std::vector<TestLine> want = pages[k];
    // The condition on k skips this for the first page, which must come back as it went in. On the
    // second, rows 0 to 5 get traps and row 6, the last, stays as drawn because the filter does
    // not scan it.
    for (int y = 0; k == 1 && y + 1 < h; ++y) {
      // 0xE0 is 224, the value in the rule table. The strings hold zero bytes, so they are copied
      // by length; a string function would stop at the first zero.
      for (int x : {18, 19}) std::memcpy(want[size_t(y)][size_t(x)].b, "\xE0\0\0", 3);
      for (int x : {20, 21}) std::memcpy(want[size_t(y)][size_t(x)].b, "\0\xE0\xE0", 3);
    }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int b = 0; b < 3; ++b)
          ASSERT_EQ(d.lines[size_t(y)][size_t(x)].b[b], want[size_t(y)][size_t(x)].b[b])
              << y << "," << x << "," << b;
  }
}

TEST(OldMarrowFormatter, RefusedSpecifications) {
  TestPool pool(size_t(8) << 20);
  ES_LineStore* store = MakeStore(pool.sys(), 16, 8);
  // Each row has one reason to be refused. The two rows with a filter number have an ordinary
  // depth of 8, and the row with depth 1 names no filter. Set B is the same valid 8-bit set
  // throughout.
  struct Case {
    const char* what;
    int32_t id, depthA;
  } cases[] = {{"screen named", 8, 8}, {"bi-level set", 0, 1}, {"no stage for 7", 7, 8}};
  for (const Case& c : cases) {
    ES_SinkSpec spec{};
    spec.formatCode = ES_FORMAT_MARROW_OLD;
    spec.codecId = ES_CODEC_ALLA;
    spec.filterIds[0] = c.id;
    spec.setA = ES_PageModeSet{c.depthA, 8, {2, 4, 2, 1}};
    spec.setB = ES_PageModeSet{8, 8, {2, 4, 2, 1}};
    EXPECT_EQ(ES_SinkCreate(&spec, store, 1, Collect, 600, 600, pool.sys()), nullptr) << c.what;
  }
  ES_LineStoreRelease(store);
}

// Gray lines of no ink (0) and full ink (255): the screen gives all-clear
// and all-set bits.
sifmodel::Image BlankRows(int32_t w, int32_t h) {
  sifmodel::Image img(w, h, 1);
  for (int32_t y = 0; y < h; ++y) {
    // With 12 rows, the blank ones are 0 and 1, 5 to 7, and 11: a run at the top, one in the
    // middle and one at the end of the page, which is the list of runs the test expects.
    const bool blank = y < 2 || (y >= 5 && y < 8) || y == h - 1;
    // Inks three pixels in every twelve, moved along by three from row to row. A width of 10 or
    // more puts ink in each row that is not blank, so no such row can be mistaken for part of a
    // run.
    for (int32_t x = 0; x < w && !blank; ++x)
      img.At(x, y)[0] = (x / 3 + y) % 4 == 0 ? 255 : 0;
  }
  return img;
}

Bytes Row(const sifmodel::Image& img, int32_t y) {
  // Rounds up to whole bytes: 50 pixels need (50 + 7) / 8 = 7, with the last six bits left zero.
  // The leftmost pixel is the top bit. Row 2 of the test image has ink at 6 to 8 and 18 to 20, so
  // it begins 03 80 38.
  Bytes out((size_t(img.width) + 7) / 8, 0);
  for (int32_t x = 0; x < img.width; ++x)
    if (img.At(x, y)[0] == 255) out[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
  return out;
}

// Blank lines never reach the chain (they go out as runs), so its filters
// see fewer lines than the page has; error diffusion of no ink and full ink
// leaves no error behind and gives the same bits as the screen.
TEST(OldSifFormatter, BlankRunsAndLinesOfBothCodecsAndBothFilters) {
  for (int32_t filter : {SIF_OLD_FILTER_HALFTONE, ES_OLD_FILTER_ERROR_DIFFUSION})
  for (int32_t codec : {ES_CODEC_QUORIN, ES_CODEC_NULL}) {
    SCOPED_TRACE(codec);
    SCOPED_TRACE(filter);
    SifFilterRig rig(50, 1, 2);
    ASSERT_TRUE(rig.Load());
    ES_SinkSpec spec{};
    spec.formatCode = ES_FORMAT_SIF;
    spec.codecId = codec;
    spec.filterIds[0] = filter;
    spec.filterIds[1] = ES_OLD_FILTER_TRAPPING;  // dropped: one filter only
    // The first set is one bit deep and the second eight. The pages below run with the flag left
    // at 1, and the records are compared as packed bits.
    spec.setA = ES_PageModeSet{1, 0, {ES_COLOR_GRAY, 1, 0, 0}};
    spec.setB = ES_PageModeSet{8, 0, {ES_COLOR_GRAY, 1, 0, 0}};
    spec.job = &rig.job;
    const sifmodel::Image img = BlankRows(50, 12);
    const int32_t format[4] = {ES_COLOR_GRAY, 1, 0, 0};
    {
      JobRun run(ES_SinkCreate(&spec, rig.store, 1, Collect, 600, 600, rig.env.sys()));
      ASSERT_NE(run.sink, nullptr);
      ASSERT_EQ(run.sink->ops.StartJob(run.sink, nullptr, 0), 0);
      for (int k = 0; k < 2; ++k)
        ASSERT_EQ(run.Page(img.width, img.height, format,
                           // Solid spans only: the same lines for both filters.
                           [&](ES_SpanLine* l, int32_t y) { sifmodel::FillSpanLine(img, y, l, 1); },
                           rig.store),
                  0);
      ASSERT_EQ(run.sink->ops.EndJob(run.sink, 0), 0);
    }
    jobview::Options o;
    o.format = ES_FORMAT_SIF;
    // The bytes in a packed line of 50 pixels, the same count that Row arrives at.
    o.lineBytes = 7;
    const jobview::Job job = jobview::ParseJobStream(g_out, o);
    ASSERT_TRUE(job.ok) << job.error;
    EXPECT_EQ(job.jobAttributes.size(), codec == ES_CODEC_QUORIN ? 3u : 1u);
    ASSERT_EQ(job.pages.size(), 2u);
    for (const jobview::Page& p : job.pages) {
      EXPECT_EQ(p.compression, codec == ES_CODEC_QUORIN ? 3u : 0u);
      // The page still reports its full height, though only six of its lines went through the
      // filter and the codec.
      EXPECT_EQ(p.lines, 12u);
      const std::vector<std::pair<uint32_t, uint32_t>> runs = {{0, 2}, {5, 3}, {11, 1}};
      EXPECT_EQ(p.blankRuns, runs);
      // The rows of the image that the six records belong to, 12 less the blank 2, 3 and 1.
      // Records carry no blank rows, so record 3 is row 8 and not row 3.
      const int32_t inked[] = {2, 3, 4, 8, 9, 10};
      ASSERT_EQ(p.records.size(), 6u);
      for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(p.records[i], Row(img, inked[i])) << i;
        // A record of seven bytes has a length that fits in one byte, and 0xA1 marks that form. It
        // is checked for the null codec alone.
        if (codec != ES_CODEC_QUORIN) {
          EXPECT_EQ(p.recordLengthTypes[i], 0xA1);
        }
      }
    }
  }
}

}  // namespace
