// Display-list generator: pages recorded through the page manager's front
// end, object state, page start checks, the span queue, bitmaps, images and
// the fallback with its low-memory trigger.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "Library/Decomposer/PageManager/PM_PageManager.h"
#include "Library/Decomposer/PageManager/PM_PoolRef.h"
#include "Library/Decomposer/PageManager/tests/PM_DLTestKit.h"
#include "rast/sys/IMG_Sys.h"

namespace {

using pmtest::Bits;
using pmtest::DLPage;

// Records pages with the real display-list generator, reads the finished list back and compares
// its pixels, record kinds, serials, attributes and row flags with models. A recorder stands in
// for the renderer, so a fallback keeps a copy of the list it was given and that copy can be
// examined. The helpers pick out one object's part of a page by its serial, which fills the upper
// 24 bits of a record's flags. Some tests go through the page manager's front end, the others call
// the generator through its handle.
std::set<int> KindsOf(const DLPage& p, uint32_t serial) {
  std::set<int> kinds;
  for (const auto& r : p.records) {
    if ((r.flags & 0xFFFFFF00u) == serial) kinds.insert(r.kind);
  }
  return kinds;
}

// Counts records, not spans: one record may cover many rows. The low byte of the flags is masked
// off because it is not part of the serial.
int RecordsOf(const DLPage& p, uint32_t serial) {
  int n = 0;
  for (const auto& r : p.records) n += (r.flags & 0xFFFFFF00u) == serial;
  return n;
}

Bits PixelsOf(const DLPage& p, uint32_t serial, int w, int h) {
  Bits b(w, h);
  for (const auto& s : p.OfSerial(serial)) b.Run(s.row, s.x0, s.x1);
  return b;
}

// A page manager with the real generator behind it and the recorder in
// place of the renderer.
struct FrontEnd {
  pmtest::Services services;
  pmtest::RecordingRenderer renderer;
  PM_PageManager* pm = nullptr;
  PM_DLGenerator* g = nullptr;
  int w = 120;
  int h = 90;
  // Sets the render hook before the page starts, so that no fallback on this page can reach the
  // real renderer.
  FrontEnd() {
    renderer.base = services.sys;
    pm = PM_PageManager_Create(services.sys, &renderer, nullptr, 8, 8, w, h, PM_CLIP_SAVE_DEPTH);
    g = PM_DLGenerator_Of(pm->generator);
    g->render = pmtest::RecordRender;
    const int32_t colourType = 3;
    PM_PageManager_StartPage(pm, w, h, 0, &colourType);
  }
  // The page is ended before its manager is destroyed. The services are a member, so they are
  // still alive while this body runs.
  ~FrontEnd() {
    PM_PageManager_EndPage(pm);
    PM_PageManager_Destroy(pm);
  }
};

TEST(PM_DLGenerator, PageThroughTheFrontEnd) {
  FrontEnd f;
  ASSERT_NE(f.g, nullptr);
  const int w = f.w, h = f.h;
  // One drawing and what it should leave in the list. The pixels come from model, the record kinds
  // must match exactly, and a record count of -1 means that the number is not checked.
  struct Object {
    const char* name;
    uint32_t paint;
    int tag;
    std::function<int(PM_PageManager*)> draw;
    std::function<Bits()> model;
    std::set<int> kinds;
    int records;
  };
  const PM_BoxRecord box4{2, 5, 3.0, 9.5};
  const PM_BoxRecord box5{10, 14, 3.0, 9.5};
  // Under the floor rule these cover columns 3 to 10 and 11 to 18. They touch without a gap, so
  // one record has to hold both.
  const PM_BoxRecord left6{20, 25, 3.2, 10.9}, right6{20, 25, 11.0, 18.0};
  const PM_TrapezoidRecord trap{30, 39, 5.0, 25.0, 0.5, 1.25};
  const PM_TrapezoidRecord centred{30, 39, 40.3, 60.6, -0.75, 0.5};
  const PM_TrapezoidRecord thin{42, 50, 10.0, 10.5, 2.0, 2.0};  // the covering rule
  const PM_LineRecord line{70.5, 41.5, 80.5, 61.5};            // slope 0.5
  std::vector<Object> objects = {
      {"box of 4 rows", 12, 0,
       [&](PM_PageManager* pm) { PM_BoxRecord b = box4; return PM_PageManager_FillBoxFloor(pm, &b); },
       [&] { return pmtest::ModelBoxFloor(w, h, box4); }, {0x00}, 1},
      {"box of 5 rows, raster operation", 6, 1,
       [&](PM_PageManager* pm) { PM_BoxRecord b = box5; return PM_PageManager_FillBoxFloor(pm, &b); },
       [&] { return pmtest::ModelBoxFloor(w, h, box5); }, {0x00}, 1},
      {"two boxes side by side", 12, 0,
       [&](PM_PageManager* pm) {
         PM_BoxRecord a = left6, b = right6;
         // A single bar rather than a logical or, so that the second box is sent even when the
         // first call reports a failure.
         return PM_PageManager_FillBoxFloor(pm, &a) | PM_PageManager_FillBoxFloor(pm, &b);
       },
       [&] { return pmtest::ModelBoxFloor(w, h, left6).Or(pmtest::ModelBoxFloor(w, h, right6)); },
       {0x00}, 1},
      {"trapezoid, floor rule", 12, 0,
       [&](PM_PageManager* pm) { PM_TrapezoidRecord t = trap; return PM_PageManager_ClipTrapezoid(pm, &t); },
       [&] { return pmtest::ModelTrapezoidFloor(w, h, trap); }, {0x20}, 1},
      {"trapezoid, centre rule", 12, 2,
       [&](PM_PageManager* pm) { PM_TrapezoidRecord t = centred; return PM_PageManager_FillTrapezoid(pm, &t); },
       [&] { return pmtest::ModelTrapezoid(w, h, centred); }, {0x30}, 1},
      {"thin slanted trapezoid", 12, 0,
       [&](PM_PageManager* pm) { PM_TrapezoidRecord t = thin; return PM_PageManager_ClipTrapezoid(pm, &t); },
       [&] { return pmtest::ModelTrapezoidFloor(w, h, thin); }, {0x40}, -1},
      {"segment", 12, 0,
       [&](PM_PageManager* pm) { PM_LineRecord l = line; return PM_PageManager_DrawLine(pm, &l); },
       [&] { return pmtest::ModelLine(w, h, line); }, {0x10, 0x40}, -1},
      {"triangle drawn bottom-up", 12, 0,
       [&](PM_PageManager* pm) {
         int rc = 0;
         // Rows are sent from 85 up to 60, against the order of the list, and must still end up as
         // one rising run after the first span's own record. Row 85 reaches from 77.5 to 102.5,
         // and the width shrinks by one for each row upward.
         for (int r = 85; r >= 60; --r) {
           PM_HSpanRecord s{r, 90.0 - (r - 60) * 0.5, 90.0 + (r - 60) * 0.5};
           rc |= PM_PageManager_DrawHSpan(pm, &s);
         }
         return rc;
       },
       [&] {
         Bits b(w, h);
         for (int r = 60; r <= 85; ++r) {
           PM_HSpanRecord s{r, 90.0 - (r - 60) * 0.5, 90.0 + (r - 60) * 0.5};
           b = b.Or(pmtest::ModelHSpan(w, h, s));
         }
         return b;
       },
       {0x40}, 2},  // the first span's record, then the queue's
  };
  for (const Object& o : objects) {
    // The colour's last byte is zero here; the list is later expected to hold the paint code in
    // that place.
    ASSERT_EQ(PM_PageManager_StartObject(f.pm, o.tag, 0x40506000, nullptr, o.paint), 0) << o.name;
    ASSERT_EQ(o.draw(f.pm), 0) << o.name;
    ASSERT_EQ(PM_PageManager_EndObject(f.pm), 0) << o.name;
  }
  RND_PageDescription* page = nullptr;
  ASSERT_EQ(PM_PageManager_ClosePage(f.pm, &page), 0);
  const DLPage p = pmtest::ReadDisplayList(f.services.sys,
                                           static_cast<PM_DLRowTable*>(page->displayList), w, h);
  ASSERT_EQ(p.error, "");
  for (size_t i = 0; i < objects.size(); ++i) {
    const Object& o = objects[i];
    // Serials count objects from 1 in steps of 0x100: the first object has 0x100 and the eighth
    // has 0x800.
    const uint32_t serial = static_cast<uint32_t>(i + 1) << 8;
    EXPECT_EQ(PixelsOf(p, serial, w, h), o.model()) << o.name << "\n"
                                                    << PixelsOf(p, serial, w, h).Describe();
    EXPECT_EQ(KindsOf(p, serial), o.kinds) << o.name;
    // Slanted thin shapes and segments have -1 here, as only their kinds and pixels are fixed by
    // the test.
    if (o.records >= 0) {
      EXPECT_EQ(RecordsOf(p, serial), o.records) << o.name;
    }
    for (const auto& s : p.OfSerial(serial)) {
      ASSERT_EQ(s.tag, o.tag) << o.name;
      ASSERT_FALSE(s.attached) << o.name;
      uint8_t a[4];
      // Copied as bytes, so the test fixes the order in memory and not the value of the integer.
      std::memcpy(a, &s.attribute, 4);
      ASSERT_EQ(a[0], 0x40);
      ASSERT_EQ(a[1], 0x50);
      ASSERT_EQ(a[2], 0x60);
      ASSERT_EQ(a[3], o.paint) << "the fourth colour byte holds the code in mode 0";
    }
  }
  // Row flags: only the rows of the raster-operation box carry 0x10.
  for (int r = 0; r < h; ++r) {
    // The box on rows 10 to 14 is the one object drawn with code 6; the others use 12 and leave
    // their rows unflagged.
    EXPECT_EQ(p.rowFlags[r], r >= 10 && r <= 14 ? 0x10 : 0x00) << "row " << r;
  }
  EXPECT_EQ(page->needsPixels, 1);
  EXPECT_EQ(page->colourModel, 0);
  EXPECT_EQ(page->partialPage, 0);
  // The bottom-up triangle came out in rising row order, one record.
  const auto tri = p.OfSerial(8u << 8);
  ASSERT_FALSE(tri.empty());
  EXPECT_EQ(tri.front().row, 61) << "row 60 is empty under the centre rule";
}

TEST(PM_DLGenerator, MergesOnlyConsecutivePlainObjects) {
  // Each case varies one condition for joining two touching boxes: the second object's paint code,
  // its colour, or the number of objects in between.
  struct Case { uint32_t paint2; uint32_t colour2; int between; int records; } cases[] = {
      {12, 0x10101000, 0, 1},  // the next object, same colour: one record
      {12, 0x20202000, 0, 2},  // another colour
      {6, 0x10101000, 0, 2},   // a raster operation never merges
      {12, 0x10101000, 1, 3},  // an object between: serials too far apart
  };
  for (const Case& c : cases) {
    pmtest::DLFixture f(64, 48);
    ASSERT_EQ(f.Object(0x10101000), 0);
    // Rows 5 to 12, columns 0 to 9. The second box takes the same rows from column 10 to 20, so a
    // merge gives one box from 0 to 20.
    PM_PixelBox a{5, 12, 0, 9};
    ASSERT_EQ(PM_Generator_FillPixelBox(f.handle, &a), 0);
    ASSERT_EQ(PM_Generator_EndObject(f.handle), 0);
    for (int i = 0; i < c.between; ++i) {
      ASSERT_EQ(f.Object(0x10101000), 0);
      // Placed well away from both boxes, so it adds a third record and breaks the run of serials
      // without touching either of them.
      PM_PixelBox o{30, 37, 40, 45};
      ASSERT_EQ(PM_Generator_FillPixelBox(f.handle, &o), 0);
    }
    ASSERT_EQ(f.Object(c.colour2, c.paint2), 0);
    PM_PixelBox b{5, 12, 10, 20};
    ASSERT_EQ(PM_Generator_FillPixelBox(f.handle, &b), 0);
    const DLPage p = f.Close();
    EXPECT_EQ(static_cast<int>(p.records.size()), c.records) << c.paint2 << " " << c.between;
    if (c.records == 1) {
      EXPECT_EQ(p.records[0].flags & 0xFFFFFF00u, 0x200u) << "the merged record takes the later serial";
      EXPECT_EQ(p.spans.front().x0, 0);
      EXPECT_EQ(p.spans.front().x1, 20);
    }
  }
}

TEST(PM_DLGenerator, TernaryCodesAndPatterns) {
  // Four bytes per pixel for the 4 by 4 full-colour tile, 64 in all; the mask below needs one byte
  // per pixel, 16 in all.
  std::vector<uint8_t> tile(4 * 4 * 4);
  for (size_t i = 0; i < tile.size(); ++i) tile[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> mask(16, 0xFF);
  // The expected outcome for one paint code: whether the span refers to a pattern entry or carries
  // its colour directly, and the flags its row gets. Where the pattern is not read, the code
  // shrinks to its low four bits, so 0xCC is stored as 12 and 0x55 as 5.
  struct Case {
    uint32_t paint;
    int patternKind;  // -1: none
    bool attached;
    uint8_t rowFlag;
    uint8_t code;     // fourth attribute byte when not attached
  } cases[] = {
      {0x100F0, 2, true, 0x30, 0},    // pattern copy keeps its full-colour tile
      {0x100CC, 2, false, 0x00, 12},  // source copy: the pattern is dropped
      {0x100F0, -1, true, 0x30, 0},   // no pattern: the solid 8 x 8 mask
      {0x1005A, 1, true, 0x10, 0},    // two-colour mask: no pattern flag
      {12, 0, true, 0x20, 0},         // a pattern without a ternary code
      {0x10055, 1, false, 0x10, 5},   // D inverted: does not read the pattern
  };
  for (const Case& c : cases) {
    pmtest::DLFixture f(64, 48);
    PM_Pattern pat{0, 0, 4, 4, c.patternKind, 0xAABBCC00, 0x11223300,
                   c.patternKind == 2 ? tile.data() : mask.data(), 77};
    // A kind of -1 passes no pattern at all, which differs from passing one that the code then
    // ignores.
    ASSERT_EQ(f.Object(0x55667700, c.paint, c.patternKind >= 0 ? &pat : nullptr), 0) << c.paint;
    PM_SpanTriple s{3, 1, 5};
    ASSERT_EQ(PM_Generator_DrawSpan(f.handle, &s), 0);
    const DLPage p = f.Close();
    ASSERT_EQ(p.spans.size(), 1u);
    EXPECT_EQ(p.spans[0].attached, c.attached) << std::hex << c.paint;
    EXPECT_EQ(p.rowFlags[3], c.rowFlag) << std::hex << c.paint;
    if (c.attached) {
      // When a span is attached, its attribute is not a colour but a reference into the pool,
      // which has to be turned back into a pointer.
      const auto* e = PM_PtrOf<PM_DLPatternEntry>(f.services.sys, p.spans[0].attribute);
      EXPECT_EQ(e->kind, PM_DL_ENTRY_PATTERN);
      EXPECT_EQ(e, f.g->pattern == nullptr ? e : f.g->pattern);
      if (c.patternKind == -1) {
        EXPECT_EQ(e->width, 8);
        EXPECT_EQ(e->patternKind, PM_PATTERN_MASK);
        EXPECT_EQ(e->colour1[0], 0x55);
      }
    } else {
      uint8_t a[4];
      std::memcpy(a, &p.spans[0].attribute, 4);
      // The colour's red, green and blue bytes, then the code.
      EXPECT_EQ((std::vector<uint8_t>{0x55, 0x66, 0x77, c.code}), std::vector<uint8_t>(a, a + 4))
          << std::hex << c.paint;
    }
  }
}

TEST(PM_DLGenerator, PageStartChecksTheColourTypeAndMode) {
  pmtest::DLFixture f(64, 48);
  // Colour types 2, 3 and 4 are accepted in mode 0, and only type 4 gives colour model 2. The same
  // generator is started again for each case, so a refused start must not spoil the next one.
  struct Case { int32_t colourType; int32_t mode; int rc; int model; } cases[] = {
      {0, 0, 1, 0}, {1, 0, 1, 0}, {5, 0, 1, 0}, {2, 1, 1, 0},
      {2, 0, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PM_Generator_StartPage(f.handle, 64, 48, c.mode, &c.colourType), c.rc)
        << c.colourType << "/" << c.mode;
    // The model is compared only after an accepted start, as the page's fields say nothing about a
    // refused one.
    if (c.rc == 0) {
      EXPECT_EQ(f.g->page->colourModel, c.model);
    }
  }
  EXPECT_EQ(PM_Generator_StartPage(f.handle, 64, 48, 0, nullptr), 1);
  const int32_t two = 2;
  EXPECT_EQ(PM_Generator_StartPage(f.handle, 64 + 9, 48, 0, &two), 1) << "beyond the capacity";
  // Device colours: the fourth byte is colour, so only the plain copy is taken.
  const int32_t four = 4;
  ASSERT_EQ(PM_Generator_StartPage(f.handle, 64, 48, 0, &four), 0);
  // Code 6 would need the fourth byte that now holds 0x04, so the object is refused; with 12 all
  // four colour bytes are kept as given.
  EXPECT_EQ(f.Object(0x01020304, 6), 1);
  ASSERT_EQ(f.Object(0x01020304, 12), 0);
  uint8_t a[4];
  std::memcpy(a, &f.g->attribute, 4);
  EXPECT_EQ((std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04}), std::vector<uint8_t>(a, a + 4));
}

TEST(PM_DLGenerator, BitmapsAndGlyphsBecomeSpans) {
  pmtest::DLFixture f(64, 48);
  // Ten bytes are five rows of 16 pixels, two bytes each. All three bitmaps below read this data,
  // one of them with set and clear bits exchanged.
  const uint8_t rows[] = {0xF0, 0x0F, 0xAA, 0x55, 0x81, 0x7E, 0xFF, 0x00, 0x3C, 0xC3};
  const PM_BitmapRecord bm{3, 4, 5, 16, 1, rows};
  const PM_BitmapRecord inverted{30, 4, 5, 16, 0, rows};
  const PM_ScaledBitmapRecord scaled{5, 20, 5, 16, 11, 37, 1, rows};
  const uint16_t counts[] = {1, 2, 0, 1};
  const int16_t pairs[] = {0, 3, 5, 5, 7, 9, 1, 2};
  const PM_GlyphRunRecord glyph{40, 30, 4, 10, 1, 4, 4, counts, pairs};
  ASSERT_EQ(f.Object(), 0);
  ASSERT_EQ(PM_Generator_DrawBitmap(f.handle, &bm), 0);
  ASSERT_EQ(PM_Generator_DrawBitmap(f.handle, &inverted), 0);
  ASSERT_EQ(PM_Generator_DrawScaledBitmap(f.handle, &scaled), 0);
  ASSERT_EQ(PM_Generator_DrawGlyphBitmap(f.handle, &glyph), 0);
  PM_GlyphRunRecord badKind = glyph;
  // Both refused records are sent between the good drawings and the comparison, so they must also
  // leave no pixels behind.
  badKind.kind = 0;
  EXPECT_EQ(PM_Generator_DrawGlyphBitmap(f.handle, &badKind), 1);
  PM_ScaledBitmapRecord shrunk = scaled;
  // The source is 16 pixels wide, so 8 would be a reduction.
  shrunk.destinationWidth = 8;
  EXPECT_EQ(PM_Generator_DrawScaledBitmap(f.handle, &shrunk), 1);
  const Bits want = pmtest::ModelBitmap(64, 48, bm)
                        .Or(pmtest::ModelBitmap(64, 48, inverted))
                        .Or(pmtest::ModelScaledBitmap(64, 48, scaled))
                        .Or(pmtest::ModelGlyphRun(64, 48, glyph));
  EXPECT_EQ(f.Close().Pixels(64, 48), want);
}

TEST(PM_DLGenerator, GlyphsCutAtEveryEdgeAndStopAtTheirSpanTotal) {
  // Rows of one, two and no spans, an inverted pair, and counts that run
  // past the total: the spans after the total are never read.
  const uint16_t counts[] = {1, 2, 0, 3, 1, 2};
  const int16_t pairs[] = {0, 9, -3, 1, 4, 12, 2, 6, 8, 7, 10, 30, 1, 1, 0, 5};
  // Cut at the left, right, top and bottom, then at the top left and bottom right corners, and
  // last wholly beyond the right edge: at 100 even the span starting at -3 begins at column 97 of
  // a page 64 wide.
  const int32_t places[][2] = {{-6, 10}, {58, 10}, {20, -3}, {20, 44}, {-20, -4}, {60, 46}, {100, 10}};
  for (const auto& at : places) {
    for (uint16_t total : {uint16_t{7}, uint16_t{8}, uint16_t{3}}) {
      pmtest::DLFixture f(64, 48);
      const PM_GlyphRunRecord glyph{at[0], at[1], 6, 31, 1, 6, total, counts, pairs};
      // Two columns right and one row down, so the second glyph lands on rows that already hold
      // spans of the first and overlaps some of them.
      const PM_GlyphRunRecord below{at[0] + 2, at[1] + 1, 6, 31, 1, 6, total, counts, pairs};
      ASSERT_EQ(f.Object(), 0);
      ASSERT_EQ(PM_Generator_DrawGlyphBitmap(f.handle, &glyph), 0);
      ASSERT_EQ(PM_Generator_DrawGlyphBitmap(f.handle, &below), 0);
      EXPECT_EQ(f.Close().Pixels(64, 48),
                pmtest::ModelGlyphRun(64, 48, glyph).Or(pmtest::ModelGlyphRun(64, 48, below)))
          << "glyph at " << at[0] << "," << at[1] << ", " << total << " spans";
    }
  }
}

// Glyphs drawn again are written from the records their first drawing
// made; the list must be the one the span adds make, record for record and
// code for code: glyphs on the page, cut by every edge, at the end of a
// block, with gaps longer than a code holds, repeats past every count form,
// rows that turn into span records, spans continuing the glyph's run after
// it, and a glyph whose tables were written over in place.
TEST(PM_DLGenerator, GlyphsDrawnAgainWriteTheRecordsTheAddsWrite) {
  struct Glyph {
    std::vector<uint16_t> counts;
    std::vector<int16_t> pairs;
  };
  std::mt19937 rng(90);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<Glyph> glyphs(12);
  for (std::size_t n = 0; n < glyphs.size(); ++n) {
    Glyph& gl = glyphs[n];
    // Glyph 0 has a single row and glyph 1 has 600, of which rows 3 to 589 are empty further down;
    // the others take 2 to 90 rows.
    const int rows = n == 0 ? 1 : n == 1 ? 600 : pick(2, 90);
    int x0 = pick(0, 40);
    int width = pick(1, 30);
    for (int r = 0; r < rows; ++r) {
      // Mostly the outline of a letter: rows like the one before.
      const int kind = pick(0, 9);
      int count = kind == 0 ? 0 : kind == 1 ? 3 : 1;
      if (n == 1 && r > 2 && r < 590) count = 0;  // a gap past the longest gap code
      if (kind == 2) x0 += pick(-90, 90);
      if (kind == 3) width = pick(1, 200);
      if (kind == 4 && n == 2) x0 += 20000;  // a move no code holds
      gl.counts.push_back(static_cast<uint16_t>(count));
      for (int k = 0; k < count; ++k) {
        // Spans of one row start width + 3 apart, so three clear columns lie between neighbours.
        const int a = x0 + k * (width + 3);
        // About one pair in 31 is written with its right end first, so both ways of recording must
        // treat such a pair alike.
        const bool inverted = pick(0, 30) == 0;
        gl.pairs.push_back(static_cast<int16_t>(inverted ? a + 2 : a));
        gl.pairs.push_back(static_cast<int16_t>(inverted ? a : a + width - 1));
      }
      if (kind >= 5) x0 += pick(-1, 1);
    }
    if (n == 4) {  // the same span on every row: one span record
      // Twelve rows of columns 5 to 9. This is the glyph whose span record is extended by a
      // thirteenth row further down.
      gl.counts.assign(12, 1);
      gl.pairs.clear();
      for (int r = 0; r < 12; ++r) gl.pairs.insert(gl.pairs.end(), {5, 9});
    }
    if (n == 3) {  // one span repeated row after row, past 255 of them
      gl.counts.assign(300, 1);
      gl.pairs.clear();
      // Each row moves one column right, from 10 to 13 on the first row to 309 to 312 on the last,
      // so the same step is repeated 299 times.
      for (int r = 0; r < 300; ++r) {
        gl.pairs.push_back(static_cast<int16_t>(10 + r));
        gl.pairs.push_back(static_cast<int16_t>(13 + r));
      }
    }
  }
  {  // a title's glyph, too large to keep, drawn again and again
    Glyph big;
    // 400 rows of three spans, 1200 in all. It is added last and has index 12.
    for (int r = 0; r < 400; ++r) {
      big.counts.push_back(3);
      for (int k = 0; k < 3; ++k) {
        big.pairs.push_back(static_cast<int16_t>(k * 60 + r % 7));
        big.pairs.push_back(static_cast<int16_t>(k * 60 + 40));
      }
    }
    glyphs.push_back(big);
  }
  const int w = 1600;
  const int h = 1200;
  // Two equal fixtures take the same picture by different routes: drawn is given whole glyphs,
  // added gets their spans one by one. What one receives the other must receive in the same order,
  // or the positions of the records drift apart.
  pmtest::DLFixture drawn(w, h);
  pmtest::DLFixture added(w, h);
  ASSERT_EQ(drawn.Object(), 0);
  ASSERT_EQ(added.Object(), 0);
  // The tables' stamp, as a glyph cache gives it: changed with the tables;
  // every eighth glyph comes without one.
  uint64_t stamp = 1;
  for (int i = 0; i < 1500; ++i) {
    // Step 1000 alters counts[1], which glyph 0 with its single row does not have; glyph 5 has at
    // least two rows.
    const auto which = i == 1000 ? 5 : static_cast<std::size_t>(pick(0, static_cast<int>(glyphs.size()) - 1));
    Glyph& gl = glyphs[which];
    // The tables written over in place.
    if (i == 900) gl.pairs[0] = static_cast<int16_t>(gl.pairs[0] - 5);
    // Moves a span from one row to another without touching the pairs. A zero count becomes 1 and
    // any other drops by one, so the sum of the counts no longer equals the number of pairs and
    // total decides where reading ends.
    if (i == 1000) gl.counts[1] = static_cast<uint16_t>(gl.counts[1] == 0 ? 1 : gl.counts[1] - 1);
    // Must change in the same step as the tables, since the addresses of the counts and pairs stay
    // the same and do not show the change. It is shared by all glyphs, so the unchanged ones get a
    // new stamp too.
    if (i == 900 || i == 1000) ++stamp;
    const bool edge = i != 1000 && pick(0, 3) == 0;
    const int x = edge ? pick(-80, w + 10) : pick(0, w - 300);
    const int y = edge ? pick(-100, h + 10) : pick(0, h - 100);
    // One time in ten the last span is left out, so the same tables are drawn with different
    // totals.
    const int total = pick(0, 9) == 0 ? static_cast<int>(gl.pairs.size() / 2) - 1
                                      : static_cast<int>(gl.pairs.size() / 2);
    const PM_GlyphRunRecord r{x, y, static_cast<int32_t>(gl.counts.size()), 600, 1,
                              static_cast<uint16_t>(gl.counts.size()), static_cast<uint16_t>(total),
                              gl.counts.data(), gl.pairs.data(), i % 8 == 7 ? 0 : stamp};
    ASSERT_EQ(PM_Generator_DrawGlyphBitmap(drawn.handle, &r), 0);
    ASSERT_EQ(PM_DLGenerator_FlushQueue(added.g), 0);
    const int16_t* pair = gl.pairs.data();
    int left = total;
    for (std::size_t k = 0; k < gl.counts.size() && left > 0; ++k) {
      // Cuts the row's count to what is left of the total, which is the rule the glyph drawing
      // itself has to follow.
      const int count = std::min<int>(gl.counts[k], left);
      left -= count;
      // The pair pointer runs on across rows, so it moves only for spans really taken; empty rows
      // leave it where it is.
      for (int j = 0; j < count; ++j, pair += 2) {
        ASSERT_EQ(PM_DLGenerator_PutSpan(added.g, y + static_cast<int>(k), x + pair[0], x + pair[1]), 0);
      }
    }
    if (pick(0, 4) == 0) {  // a span after the glyph goes on with its run
      // From the glyph's own last row to three empty rows below it, so the extra span may join
      // that row, follow directly or leave a gap.
      int row = y + static_cast<int>(gl.counts.size()) + pick(-1, 3);
      int a = x + pick(-5, 5);
      int b = a + pick(0, 9);
      // Continues the sliding span where row 299 left off: row 300 would hold 10 + 300 to 13 +
      // 300. With one span missing from the total this would not be the next row, hence the check
      // for 300.
      if (which == 3 && total == 300 && pick(0, 1) == 0) {  // the next of its repeated code
        row = y + 300;
        a = x + 310;
        b = a + 3;
      }
      if (which == 4 && total == 12) {  // one more row of its span record
        row = y + 12;
        a = x + 5;
        b = x + 9;
      }
      ASSERT_EQ(PM_DLGenerator_PutSpan(drawn.g, row, a, b), 0);
      ASSERT_EQ(PM_DLGenerator_PutSpan(added.g, row, a, b), 0);
    }
  }
  // The same records in the same places: the row lists' references and
  // the blocks' fill agree.
  EXPECT_TRUE(std::equal(drawn.g->rowLists, drawn.g->rowLists + h, added.g->rowLists));
  EXPECT_EQ(drawn.g->fill, added.g->fill);
  const DLPage want = added.Close();
  const DLPage got = drawn.Close();
  ASSERT_TRUE(want.error.empty()) << want.error;
  ASSERT_TRUE(got.error.empty()) << got.error;
  // Makes sure the comparison covers a list of real length; two nearly empty lists would also
  // agree.
  ASSERT_GT(want.records.size(), 1500u);
  ASSERT_EQ(got.records.size(), want.records.size());
  for (std::size_t i = 0; i < want.records.size(); ++i) {
    const auto& a = got.records[i];
    const auto& b = want.records[i];
    // The reader fills the count of a record's own kind only.
    const bool run = b.kind == 0x40;
    ASSERT_TRUE(a.row == b.row && a.kind == b.kind && a.flags == b.flags && a.attribute == b.attribute &&
                (run ? a.payloadBytes == b.payloadBytes && a.payload == b.payload : a.rows == b.rows))
        << "record " << i << " of row " << b.row;
  }
  EXPECT_EQ(got.rowFlags, want.rowFlags);
  EXPECT_EQ(got.Pixels(w, h), want.Pixels(w, h));
}

TEST(PM_DLGenerator, QueueKeepsRasterOperationSpansApartAndFlushesWhenFull) {
  pmtest::DLFixture f(64, 48);
  // The test takes the height capacity as the queue's length and sends ten spans more, so the
  // queue has to be written out in the middle of the object.
  const int cap = f.g->capacityHeight;
  ASSERT_EQ(f.Object(0x10203000, 6), 0);  // overlapping spans may not be widened
  // Spans i and i + 60 are identical, so a multiset is needed to notice a repeated span that was
  // dropped or joined to another.
  std::multiset<std::tuple<int, int, int>> want;
  for (int i = 0; i < cap + 10; ++i) {
    // Rows fall from 40 to 11 and start again, so the queue receives them out of list order.
    const int row = 40 - (i % 30);
    PM_SpanTriple s{static_cast<int16_t>(row), static_cast<int16_t>(i % 20),
                    static_cast<int16_t>(i % 20 + 3)};
    ASSERT_EQ(PM_Generator_DrawSpan(f.handle, &s), 0);
    want.emplace(s.row, s.x0, s.x1);
  }
  ASSERT_EQ(PM_Generator_EndObject(f.handle), 0);
  const DLPage p = f.Close();
  std::multiset<std::tuple<int, int, int>> got;
  for (const auto& s : p.spans) got.emplace(s.row, s.x0, s.x1);
  EXPECT_EQ(got, want) << "every span kept, overlapping or not";
}

TEST(PM_DLGenerator, SerialOverflowFallsBackBeforeTheObject) {
  pmtest::DLFixture f(64, 48);
  // Shifted right by 8 this is 0xFFFFFD, or 16,777,213, and the next object still fits as
  // 0xFFFFFE.
  f.g->serial = 0xFFFFFD00;  // objects 1 .. 16,777,213 already recorded
  ASSERT_EQ(f.Object(), 0);
  EXPECT_EQ(f.g->serial, 0xFFFFFE00u) << "the 16,777,214th object";
  PM_SpanTriple s{1, 1, 1};
  ASSERT_EQ(PM_Generator_DrawSpan(f.handle, &s), 0);
  EXPECT_TRUE(f.renderer.renderings.empty());
  // The page is rendered before this object gets a number, so the object starts afresh at 0x100 in
  // an empty list. A fallback in the middle of an object differs: what is drawn afterwards has
  // serial 0.
  ASSERT_EQ(f.Object(), 0);
  ASSERT_EQ(f.renderer.renderings.size(), 1u) << "the 16,777,215th falls back first";
  EXPECT_EQ(f.renderer.renderings[0].list.spans.size(), 1u);
  EXPECT_EQ(f.g->serial, 0x100u);
  EXPECT_TRUE(f.List().spans.empty());
}

// A ternary object with a pattern, many spans: the display list grows on
// the high end until a low-end request cannot be met.
TEST(PM_DLGenerator, LowMemoryHandlerRendersEmptiesAndRestoresThePattern) {
  // The third argument is a pool of 1,228,800 bytes, small enough to be used up by one allocation
  // but large enough for the whole list.
  pmtest::DLFixture f(2000, 1000, 1200u << 10);
  std::vector<uint8_t> tile(8 * 8 * 4);
  for (size_t i = 0; i < tile.size(); ++i) tile[i] = static_cast<uint8_t>(i * 13 + 1);
  PM_Pattern pat{3, 5, 8, 8, 2, 0, 0, tile.data(), 9};
  ASSERT_EQ(f.Object(0x11111100, 0x100F0, &pat, 1), 0);
  // Only shows that the object had a pattern entry. It must not be read after the fallback, which
  // empties the list.
  PM_DLPatternEntry* before = f.g->pattern;
  ASSERT_NE(before, nullptr);
  const int64_t highAtStart = IMG_Sys_PoolStatistics(f.services.sys).highBytes;
  int spans = 0;
  for (int row = 0; row < 1000; ++row) {
    // Thirty spans on each of 1000 rows make 30,000. On row 0 the first two are 0 to 10 and 61 to
    // 74; start and length keep changing, so the list cannot shrink to repeats.
    for (int x = 0; x < 1800; x += 60) {  // irregular steps: no repeat counts
      const int x0 = x + (x / 60 + row) % 5;
      PM_SpanTriple s{static_cast<int16_t>(row), static_cast<int16_t>(x0),
                      static_cast<int16_t>(x0 + 10 + (x / 20 + row) % 4)};
      ASSERT_EQ(PM_Generator_DrawSpan(f.handle, &s), 0);
      ++spans;
    }
  }
  // The list must hold more than 40 KiB, as emptying it has to free enough for the 16 KiB that the
  // next request asks beyond the free middle.
  ASSERT_GT(IMG_Sys_PoolStatistics(f.services.sys).highBytes - highAtStart, 40 << 10);
  ASSERT_TRUE(f.renderer.renderings.empty());
  const SYS_PoolStats st = IMG_Sys_PoolStatistics(f.services.sys);
  // Larger than the space between the low and high ends, so it can succeed only after the
  // low-memory handler has rendered and emptied the list.
  void* big = IMG_Sys_Alloc(f.services.sys, static_cast<size_t>(st.middleBytes) + (16 << 10));
  ASSERT_NE(big, nullptr) << "the handler made room";
  ASSERT_EQ(f.renderer.renderings.size(), 1u);
  const pmtest::Rendering& r = f.renderer.renderings[0];
  EXPECT_EQ(static_cast<int>(r.list.spans.size()), spans);
  EXPECT_TRUE(r.hadOutputPair);
  EXPECT_EQ(r.page.partialPage, 1);
  EXPECT_EQ(r.page.needsPixels, 1);
  EXPECT_TRUE(f.List().spans.empty()) << "the list was emptied";
  // The object goes on with its pattern restored.
  PM_DLPatternEntry* after = f.g->pattern;
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->id, -1);
  EXPECT_EQ(after->patternKind, 2);
  EXPECT_EQ(after->xOrigin, 3);
  // Compares the tile's bytes and not its address: the pattern has to be written again in full,
  // since its earlier copy belonged to the emptied list.
  EXPECT_EQ(std::memcmp(PM_PtrOf<uint8_t>(f.services.sys, after->data), tile.data(), tile.size()), 0);
  // Spans take their attribute from this field, so it has to refer to the restored entry and not
  // to the one that is gone.
  EXPECT_EQ(f.g->attribute, PM_RefOf(f.services.sys, after));
  EXPECT_EQ(f.g->page->needsPixels, 1) << "the object's raster operation counts again";
  EXPECT_EQ(f.g->page->previousNeedsPixels, 1);
  // Drawing goes on without a new StartObject, as a caller cannot know that a fallback took place
  // inside an allocation.
  PM_SpanTriple s{7, 1, 4};
  ASSERT_EQ(PM_Generator_DrawSpan(f.handle, &s), 0);
  IMG_Sys_Free(f.services.sys, big);
  const DLPage rest = f.Close();
  ASSERT_EQ(rest.spans.size(), 1u);
  EXPECT_EQ(rest.spans[0].attribute, PM_RefOf(f.services.sys, after));
  EXPECT_EQ(rest.spans[0].serial, 0u) << "the numbering started again";
  EXPECT_EQ(pmtest::FileText(f.g->page->pageFileIn[0]), "page-file")
      << "the fallback's pair is the background of the next rendering";
  EXPECT_NE(f.g->page->pageFileIn[1], nullptr);
}

TEST(PM_DLGenerator, AFailedRenderingFailsTheFallbackAndThePage) {
  pmtest::DLFixture f(64, 48);
  ASSERT_EQ(f.Object(), 0);
  PM_SpanTriple s{1, 1, 1};
  ASSERT_EQ(PM_Generator_DrawSpan(f.handle, &s), 0);
  f.renderer.fail = true;
  EXPECT_EQ(PM_Generator_ExecFallback(f.handle), 1);
  EXPECT_EQ(f.g->page->pageFileOut[0], nullptr) << "the output pair is let go";
  EXPECT_EQ(PM_Generator_DrawSpan(f.handle, &s), 1) << "nothing more is recorded";
  // Ending the page still succeeds after the failure, so a caller can always close what it
  // started.
  EXPECT_EQ(PM_Generator_EndPage(f.handle), 0);
}

// Image data written the way the caller does it: palette into the buffer,
// rows into the buffer or at the store's position.
void WriteImage(PM_ImageRecord& im, const std::vector<uint8_t>& palette,
                const std::vector<uint8_t>& rows) {
  // The palette goes into the buffer even when the rows are stored in the file.
  if (!palette.empty()) std::memcpy(im.buffer, palette.data(), palette.size());
  if (im.stored) {
    // Writes at the store's current position, so nothing may move that position between the start
    // of the image and this call.
    ASSERT_EQ(std::fwrite(rows.data(), 1, rows.size(), static_cast<std::FILE*>(im.store)), rows.size());
  } else {
    std::memcpy(static_cast<uint8_t*>(im.buffer) + palette.size(), rows.data(), rows.size());
  }
}

// Reads an image's rows back from wherever its entry says they are: an offset of -1 means in
// memory through the data reference, any other value is a place in the store. A short read returns
// an empty vector, which then fails the comparison. The store's position is moved.
std::vector<uint8_t> StoredRows(IMG_Sys* sys, std::FILE* store, const PM_DLImageEntry* e,
                                size_t bytes) {
  std::vector<uint8_t> out(bytes);
  if (e->offset == -1) {
    std::memcpy(out.data(), PM_PtrOf<uint8_t>(sys, e->data), bytes);
  } else {
    std::fseek(store, e->offset, SEEK_SET);
    if (std::fread(out.data(), 1, bytes, store) != bytes) out.clear();
  }
  return out;
}

TEST(PM_DLGenerator, FallbackInAnImageRestoresItIntoTheNewStore) {
  // The large image has its rows in the store and the small one in memory, so the restore is tried
  // from both places.
  struct Case { int size; uint8_t type; bool stored; } cases[] = {
      {128, PM_IMAGE_RGB, true}, {20, PM_IMAGE_INDEXED, false}};
  for (const Case& c : cases) {
    pmtest::DLFixture f(300, 200);
    std::vector<uint8_t> tile(16, 0xFF);
    PM_Pattern pat{0, 0, 4, 4, 1, 0x01020300, 0x04050600, tile.data(), 5};
    ASSERT_EQ(f.Object(0, 0x100B8, &pat, 2), 0) << "a ternary image keeps its pattern";
    PM_ImageRecord im{10, 10, c.size, c.size, c.size, c.size, c.type, 0, nullptr, nullptr};
    ASSERT_EQ(PM_Generator_StartImage(f.handle, &im), 0);
    ASSERT_EQ(im.stored, c.stored ? 1 : 0);
    int64_t pb = 0, db = 0;
    ASSERT_TRUE(PM_DLRasterManager_ImageBytes(c.type, c.size, c.size, &pb, &db));
    std::vector<uint8_t> palette(static_cast<size_t>(pb)), rows(static_cast<size_t>(db));
    // The palette falls from 255 while the rows follow another pattern, so data copied from the
    // wrong part shows up.
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(255 - i);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 31 + 7);
    WriteImage(im, palette, rows);
    // While the caller is still writing the rows, no allocation at the high end may succeed.
    // BeginImageSpans has to come next, as the spans need records in the list.
    EXPECT_EQ(IMG_Sys_AllocHigh(f.services.sys, 64), nullptr) << "high end blocked for the rows";
    ASSERT_EQ(PM_Generator_BeginImageSpans(f.handle), 0);
    PM_SpanTriple s{10, 10, 30};
    ASSERT_EQ(PM_Generator_AddImageSpan(f.handle, &s), 0);
    // Forced after the first image span, so the image is already in use and has to be carried over
    // with its rows, palette and pattern.
    ASSERT_EQ(PM_Generator_ExecFallback(f.handle), 0);
    ASSERT_EQ(f.renderer.renderings.size(), 1u);
    EXPECT_TRUE(f.renderer.renderings[0].list.spans[0].attached);

    const PM_DLImageEntry* e = f.g->image;
    ASSERT_NE(e, nullptr);
    // This holds for the small image as well: it began in memory, but after a fallback its rows
    // are in the file.
    EXPECT_EQ(e->offset, 0) << "the restored image lives in the new store";
    EXPECT_EQ(e->data, 0u);
    EXPECT_EQ(e->sourceWidth, c.size);
    // Asked for after the fallback, because a store fetched earlier would not be the one the
    // restored entry refers to.
    std::FILE* store = PM_DLRasterManager_GetStore(f.g->rasterManager);
    EXPECT_EQ(StoredRows(f.services.sys, store, e, rows.size()), rows);
    if (pb > 0) {
      EXPECT_EQ(std::memcmp(PM_PtrOf<uint8_t>(f.services.sys, e->palette), palette.data(), palette.size()), 0);
    }
    ASSERT_NE(e->pattern, 0u);
    EXPECT_EQ(PM_PtrOf<PM_DLPatternEntry>(f.services.sys, e->pattern), f.g->pattern)
        << "the restored pattern is the object's too";
    PM_SpanTriple t{11, 10, 30};
    ASSERT_EQ(PM_Generator_AddImageSpan(f.handle, &t), 0);
    ASSERT_EQ(PM_Generator_EndImageSpans(f.handle), 0);
    EXPECT_EQ(f.g->image, nullptr);
    const DLPage p = f.Close();
    // Only the span added after the fallback is left; the first one went out with the rendering.
    ASSERT_EQ(p.spans.size(), 1u);
    EXPECT_EQ(p.spans[0].attribute, PM_RefOf(f.services.sys, e));
  }
}

}  // namespace
