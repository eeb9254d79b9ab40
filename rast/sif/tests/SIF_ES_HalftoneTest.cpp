// The halftone filter: its cell-row writers against the pixel rule, and the
// filter between the test and a recording stage.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rast/sif/SIF_ES_FilterHalftone.h"
#include "rast/sif/tests/SifFilterRig.h"

namespace {

// Xorshift generator, so a fixed seed replays the same screens and lines on each run. The state
// must start nonzero: from 0 every shift and xor gives 0 again.
struct Rng {
  uint32_t s;
  uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
  // Reduces by remainder into 0 to n - 1; n must be positive.
  int32_t Below(int32_t n) { return static_cast<int32_t>(Next() % static_cast<uint32_t>(n)); }
};

// The rule, pixel by pixel: row r of the page uses cell row r mod H,
// starting at column (r mod H) x shift mod W; a bit is set where the value
// is at least the threshold; bits most significant first, the last byte's
// unused bits 0.
std::vector<uint8_t> PixelRule(int w, int h, int shift, const std::vector<uint8_t>& thr,
                               int32_t row, const std::vector<uint8_t>& values) {
  // Rounds up to whole bytes: 77 values take 10 bytes, leaving the last 3 bits 0.
  std::vector<uint8_t> out((values.size() + 7) / 8, 0);
  const int r = row % h;
  // With W 5, H 3 and shift 2, page row 5 uses cell row 2 and starts at column 4.
  int col = static_cast<int>((static_cast<long>(r) * shift) % w);
  for (size_t x = 0; x < values.size(); ++x) {
    // Equality sets the bit, so threshold 0 marks even value 0, and threshold 255 marks only value
    // 255. Pixel 9 lands in byte 1 under mask 0x40.
    if (values[x] >= thr[static_cast<size_t>(r * w + col)]) out[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    col = (col + 1) % w;
  }
  return out;
}

// A line of random spans over `width` pixels of `stride` bytes; `values`
// gets plane `plane` of every pixel.
void RandomLine(Rng& rng, int32_t width, int32_t stride, int32_t plane, int32_t cell,
                ES_SpanLine* line, std::vector<uint8_t>* values) {
  values->assign(static_cast<size_t>(width), 0);
  int32_t x = 0, count = 0;
  // The spans cover the line from 0 to width - 1 without gaps or overlap, each starting where the
  // last one ended.
  while (x < width) {
    // Runs around the cell width, and short ones that start mid-byte.
    const int32_t choices[] = {1, 3, 7, cell - 1, cell, cell + 1, 2 * cell + 5, 3 * cell, 100};
    int32_t n = choices[rng.Below(9)];
    // A cell width of 1 makes the choice cell - 1 zero, which would leave x where it is.
    if (n < 1) n = 1;
    if (n > width - x) n = width - x;
    ES_Span& s = line->spans[count++];
    s.spare[0] = s.spare[1] = s.spare[2] = 0;
    s.x0 = static_cast<int16_t>(x);
    // x1 is inclusive, so a run of one pixel has x0 equal to x1.
    s.x1 = static_cast<int16_t>(x + n - 1);
    if (rng.Below(3) == 0) {
      s.flags = ES_SPAN_IMAGE;
      // Image spans point into the line's own pixel buffer at their x position, so spans of one
      // line never share bytes.
      s.pixels = line->pixels + static_cast<ptrdiff_t>(x) * stride;
      for (int32_t i = 0; i < n * stride; ++i) s.pixels[i] = static_cast<uint8_t>(rng.Next() >> 24);
      for (int32_t i = 0; i < n; ++i) (*values)[static_cast<size_t>(x + i)] = s.pixels[i * stride + plane];
    } else {
      s.flags = 0;
      const uint8_t picks[] = {0, 255, 128, static_cast<uint8_t>(rng.Next() >> 24)};
      // Every color byte is drawn, not just the chosen plane's, so reading the wrong plane tends
      // to show up as a mismatch.
      for (uint8_t& c : s.color) c = picks[rng.Below(4)];
      for (int32_t i = 0; i < n; ++i) (*values)[static_cast<size_t>(x + i)] = s.color[plane];
    }
    x += n;
  }
  line->spanCount = count;
}

TEST(SifHalftone, CellRowWritersEqualThePixelRule) {
  EsTestEnv env;
  const ES_BufferNeeds needs{1, 0, 1, 0, 0, 0, 1, 1};
  ES_LineStore* store = ES_LineStoreCreate(env.sys(), 700, 1, 4, &needs);
  ASSERT_NE(store, nullptr);
  ES_SpanLine* line = ES_LineStoreGetSpanLine(store);
  Rng rng{0xC0FFEEu};
  // Whole-byte cell widths are mixed with 7, 13, 1 and 33, where the cell repeats in the middle of
  // an output byte.
  for (int w : {32, 8, 16, 24, 40, 136, 7, 13, 1, 33}) {
    for (int trial = 0; trial < 12; ++trial) {
      const int h = 1 + rng.Below(5);
      // A third of the trials have no shift; the others go up to 34999, mostly far beyond W, so
      // the start column depends on the modulo.
      const int shift = rng.Below(3) == 0 ? 0 : rng.Below(70000 / 2);
      std::vector<uint8_t> thr(static_cast<size_t>(w * h));
      for (uint8_t& t : thr) {
        // Thresholds crowd the ends of the range, where a "greater than" in place of "at least"
        // would give different bits.
        const uint8_t picks[] = {0, 255, 1, 254, static_cast<uint8_t>(rng.Next() >> 24)};
        t = picks[rng.Below(5)];
      }
      const std::vector<uint8_t> screen = sifmodel::ScreenBlock(w, h, shift, thr);
      const int32_t width = 1 + rng.Below(699);
      const int32_t stride = rng.Below(2) ? 4 : 1;
      const int32_t plane = stride == 4 ? rng.Below(4) : 0;
      const int32_t row = rng.Below(1000);
      std::vector<uint8_t> values;
      RandomLine(rng, width, stride, plane, w, line, &values);
      // Eight spare bytes follow the line. The 0xA5 fill exposes writes past its end, and also
      // unused bits of the last byte that were not cleared, since whole bytes are compared.
      std::vector<uint8_t> got((static_cast<size_t>(width) + 7) / 8 + 8, 0xA5);
      SIF_ES_ScreenLine(screen.data(), row, line, plane, stride, width, got.data());
      const std::vector<uint8_t> want = PixelRule(w, h, shift, thr, row, values);
      ASSERT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + static_cast<ptrdiff_t>(want.size())), want)
          << "W " << w << " H " << h << " shift " << shift << " width " << width << " row " << row;
      EXPECT_EQ(got[want.size()], 0xA5) << "wrote past the line";
    }
  }
  ES_LineStorePutSpanLine(store, line);
  ES_LineStoreRelease(store);
}

struct ScreenCase {
  // The thresholds lie row by row, w to a row, so cell row r starts at index r * w.
  int w, h, shift;
  std::vector<uint8_t> thr;
};

ScreenCase SomeScreen(int w, int h, int shift, uint32_t seed) {
  Rng rng{seed};
  ScreenCase s{w, h, shift, std::vector<uint8_t>(static_cast<size_t>(w * h))};
  for (uint8_t& t : s.thr) t = static_cast<uint8_t>(rng.Next() >> 24);
  return s;
}

TEST(SifHalftone, ScreensFourPlanesOrTheSinglePlaneLineAfterLine) {
  struct Case {
    const char* what;
    int32_t flag, n;
    int w, h, shift;
  } cases[] = {{"four planes, 32-pixel cell", 0, 4, 32, 3, 5},
               {"four planes, 16-pixel cell", 0, 4, 16, 4, 3},
               {"single plane, odd cell", 1, 1, 5, 3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SifFilterRig rig(77, c.n, 2);
    rig.format[ES_FMT_CHANNELS] = c.n;
    const ScreenCase sc = SomeScreen(c.w, c.h, c.shift, 99);
    // Resource 3007 goes with the 7 given to Make below, as 3020 goes with 20 in
    // RefusesEmptyOrMissingScreens.
    rig.res.Put(102, 3007, sifmodel::ScreenBlock(sc.w, sc.h, sc.shift, sc.thr));
    ASSERT_TRUE(rig.Load());
    ASSERT_TRUE(rig.Make(SIF_FILTER_HALFTONE, 7));
    // 77 pixels end in the middle of a byte, and 9 lines exceed each case's cell height, so the
    // cell rows wrap.
    const sifmodel::Image img = sifmodel::MakeShapes(77, 9, c.n, 5);
    ASSERT_EQ(rig.Run(img, c.flag), 0);
    EXPECT_EQ(rig.next->startPages, 1);
    EXPECT_EQ(rig.next->endPages, 1);
    ASSERT_EQ(rig.next->planes.size(), 9u);
    for (int32_t y = 0; y < 9; ++y) {
      ASSERT_EQ(rig.next->planes[y].size(), c.flag != 0 ? 1u : 4u);
      for (size_t p = 0; p < rig.next->planes[y].size(); ++p) {
        std::vector<uint8_t> values;
        for (int32_t x = 0; x < 77; ++x) values.push_back(img.At(x, y)[c.flag != 0 ? 0 : p]);
        // All planes are held against the same screen; no plane has its own cell or offset.
        EXPECT_EQ(rig.next->planes[y][p], PixelRule(sc.w, sc.h, sc.shift, sc.thr, y, values))
            << "line " << y << " plane " << p;
      }
    }
  }
}

TEST(SifHalftone, OlderFilterIdMakesTheSameFilter) {
  SifFilterRig rig(40);
  ASSERT_TRUE(rig.Load());  // the stand-in's own screen
  rig.filter = SIF_ES_OldFilterCreate(SIF_OLD_FILTER_HALFTONE, 0, ES_KIND_SPAN, 8, rig.format, 8,
                                      rig.format, rig.next->stage(), rig.store, rig.env.sys());
  ASSERT_NE(rig.filter, nullptr);
  SIF_ES_OldFilterInitOps(rig.filter, SIF_OLD_FILTER_HALFTONE);
  sifmodel::Image img(40, 2, 4);
  for (int32_t x = 0; x < 40; ++x) img.At(x, 1)[2] = 255;
  ASSERT_EQ(rig.Run(img), 0);
  ASSERT_EQ(rig.next->planes.size(), 2u);
  EXPECT_EQ(rig.next->planes[0][2], std::vector<uint8_t>(5, 0));      // no ink, no dot
  EXPECT_EQ(rig.next->planes[1][2], std::vector<uint8_t>(5, 0xFF));   // full ink, every dot
  EXPECT_EQ(SIF_ES_OldFilterCreate(0x1001, 0, ES_KIND_SPAN, 8, rig.format, 8, rig.format,
                                   rig.next->stage(), rig.store, rig.env.sys()),
            nullptr);
}

// Make still succeeds with a bad screen; the refusal comes from SetPageMode and again from
// StartPage, and neither call reaches the next stage.
TEST(SifHalftone, RefusesEmptyOrMissingScreens) {
  struct Case {
    const char* what;
    int w, h;
    bool present;
  } cases[] = {{"no width", 0, 4, true}, {"no height", 8, 0, true}, {"missing", 8, 8, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SifFilterRig rig(16);
    // The 64 thresholds are supplied even for a zero dimension, so the size alone is what gets
    // refused.
    if (c.present)
      rig.res.Put(102, 3020, sifmodel::ScreenBlock(c.w, c.h, 0, std::vector<uint8_t>(64, 1)));
    ASSERT_TRUE(rig.Load());
    ASSERT_TRUE(rig.Make(SIF_FILTER_HALFTONE, 20));
    EXPECT_EQ(rig.SetPageMode(0), -1);
    EXPECT_EQ(rig.next->setPageModes, 0);
    EXPECT_EQ(rig.StartPage(16, 2), -1);
    EXPECT_EQ(rig.next->startPages, 0);
  }
}

TEST(SifHalftone, NoFreePixelLineFailsTheLine) {
  SifFilterRig rig(16, 4, 0);  // a store without pixel lines
  ASSERT_TRUE(rig.Load());
  ASSERT_TRUE(rig.Make(SIF_FILTER_HALFTONE, 0));
  // Mode and page start succeed without pixel lines; the shortage surfaces only when a line is
  // put.
  ASSERT_EQ(rig.SetPageMode(0), 0);
  ASSERT_EQ(rig.StartPage(16, 1), 0);
  ES_SpanLine* line = ES_LineStoreGetSpanLine(rig.store);
  sifmodel::FillSpanLine(sifmodel::Image(16, 1, 4), 0, line);
  EXPECT_EQ(rig.filter->ops.PutLine(rig.filter, line), -1);
  ES_LineStorePutSpanLine(rig.store, line);  // the line stayed with its caller
  // The failed line must not reach the recording stage, not even in part.
  EXPECT_EQ(rig.next->planes.size(), 0u);
}

}  // namespace
