// The modelling stage: what each kernel leaves in a group of three lines,
// the stored activities and means, and the level search.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <set>
#include <vector>

#include "rast/recompress/SIF_ES_RecodeModel.h"

namespace {

using Pixel = std::array<uint8_t, 4>;

// Four lines (above, then the group) with room around them, as the
// recompressor's work area gives.
struct Group {
  int width;
  std::vector<uint8_t> area[4];
  uint8_t* lines[4];
  explicit Group(int w) : width(w) {
    for (int i = 0; i < 4; ++i) {
      area[i].assign(32 + static_cast<size_t>(w + 8) * 4, 0);
      lines[i] = area[i].data() + 32;
    }
  }
  Pixel Get(int row, int x) const {  // row 0 = above
    Pixel p;
    std::memcpy(p.data(), lines[row] + x * 4, 4);
    return p;
  }
  void Set(int row, int x, Pixel p) { std::memcpy(lines[row] + x * 4, p.data(), 4); }
};

struct Stage {
  SIF_ES_RecodeModel* m;
  Stage(int width, int level = 32) {
    m = SIF_ES_RecodeModelCreateDefault(width, 30, 4, level, 1, 0, 1, 1, 0);
  }
  ~Stage() { SIF_ES_RecodeModelDestroy(m); }
};

Pixel Px(int v, int d = 0) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v + d), static_cast<uint8_t>(v + 2 * d),
          static_cast<uint8_t>(255 - v)};
}

// A block of nine different pixels (activity 8 x step in plane 0).
void Ramp(Group& g, int bx, int base, int step) {
  for (int r = 1; r <= 3; ++r)
    for (int c = 0; c < 3; ++c) g.Set(r, bx + c, Px(base + ((r - 1) * 3 + c) * step, 1));
}

std::set<Pixel> BlockColours(const Group& g, int bx) {
  std::set<Pixel> s;
  for (int r = 1; r <= 3; ++r)
    for (int c = 0; c < 3; ++c) s.insert(g.Get(r, bx + c));
  return s;
}

TEST(RecodeModel, RepeatedLinesAreLeftAloneInBin255) {
  Stage st(12);
  Group g(12);
  for (int x = 0; x < 12; ++x) g.Set(0, x, Px(x * 20, 3));
  for (int r = 1; r <= 3; ++r)
    for (int x = 0; x < 12; ++x) g.Set(r, x, g.Get(0, x));
  const Group before = g;
  SIF_ES_RecodeModelRun(st.m, g.lines, 0);
  for (int r = 1; r <= 3; ++r) EXPECT_EQ(g.area[r], before.area[r]) << r;
  EXPECT_EQ(st.m->stats->histogram[255], 4);
  for (int b = 0; b < 4; ++b) EXPECT_EQ(st.m->activity[b], 255);
}

TEST(RecodeModel, BlocksBecomeFlatOrTwoLevelByActivity) {
  Stage st(12);
  Group g(12);
  for (int x = 0; x < 12; ++x) g.Set(0, x, Px(7, 50));  // nothing repeats the line above
  // Block 0: nine equal pixels.  Block 1: activity 16 (flat at level 32).
  // Block 2: two colours 200 apart.  Block 3: a steep ramp.
  for (int r = 1; r <= 3; ++r)
    for (int c = 0; c < 3; ++c) {
      g.Set(r, c, Px(90, 2));
      g.Set(r, 9 + c, Px(10 + ((r - 1) * 3 + c) * 28, 1));
      g.Set(r, 6 + c, (r + c) % 2 ? Px(20, 1) : Px(220, 1));
    }
  Ramp(g, 3, 100, 2);
  SIF_ES_RecodeModelRun(st.m, g.lines, 0);
  EXPECT_EQ(st.m->activity[0], 0);
  EXPECT_EQ(BlockColours(g, 0), (std::set<Pixel>{Px(90, 2)}));
  ASSERT_EQ(BlockColours(g, 3).size(), 1u);
  EXPECT_EQ(st.m->activity[1], 0);  // within the flatness shift of 5
  EXPECT_EQ(BlockColours(g, 6), (std::set<Pixel>{Px(20, 1), Px(220, 1)}));
  EXPECT_EQ(st.m->activity[2], 200);
  EXPECT_EQ(BlockColours(g, 9).size(), 2u);
  EXPECT_EQ(st.m->activity[3], 224);
  EXPECT_EQ(st.m->stats->histogram[0], 2);
  EXPECT_EQ(st.m->stats->histogram[200], 1);
  EXPECT_EQ(st.m->linesDone, 3);

  // A stronger level flattens the blocks up to it from the stored means;
  // neither a flat block nor one above the level changes.
  SIF_ES_RecodeModelApplyLevel(st.m, g.lines, 210);
  EXPECT_EQ(BlockColours(g, 6).size(), 1u);
  EXPECT_EQ(st.m->activity[2], 0);
  EXPECT_EQ(BlockColours(g, 9).size(), 2u);
  EXPECT_EQ(BlockColours(g, 0), (std::set<Pixel>{Px(90, 2)}));
}

TEST(RecodeModel, MarginAndLevel255) {
  Stage st(9, 255);
  SIF_ES_RecodeModelSetMargin(st.m, 8);  // 2 pixels: block 0 is never modelled
  EXPECT_EQ(st.m->leftMargin, 2);
  Group g(9);
  for (int x = 0; x < 9; ++x) g.Set(0, x, Px(1, 40));
  for (int b = 0; b < 3; ++b) Ramp(g, b * 3, 0, 28);
  const Group before = g;
  SIF_ES_RecodeModelRun(st.m, g.lines, 0);
  for (int r = 1; r <= 3; ++r)
    EXPECT_EQ(0, std::memcmp(g.lines[r], before.lines[r], 12)) << "block 0 changed";
  EXPECT_EQ(BlockColours(g, 3).size(), 1u);
  EXPECT_EQ(BlockColours(g, 6).size(), 1u);
  EXPECT_EQ(st.m->activity[0], 0);
}

// A block's activity is its largest plane range or, with the option, the
// rounded mean of its planes' ranges, a kept plane counting in neither.
// Each block here is one colour but for one pixel, which lies the given
// ranges above it.
TEST(RecodeModel, ActivityIsTheLargestOrTheRoundedMeanRangeOfTheComparedPlanes) {
  const std::array<int, 4> kRanges[] = {{1, 0, 0, 0}, {1, 1, 0, 0},  {0, 2, 2, 1},   {3, 1, 1, 1},
                                        {0, 0, 1, 1}, {9, 0, 4, 2},  {60, 7, 0, 90}, {0, 0, 0, 5},
                                        {2, 2, 2, 2}, {5, 0, 0, 0},  {0, 3, 0, 0},   {1, 0, 1, 1}};
  const int blocks = static_cast<int>(std::size(kRanges));
  for (int meanForm = 0; meanForm < 2; ++meanForm)
    for (int mode = 0; mode < 3; ++mode) {
      SCOPED_TRACE(::testing::Message() << "mean form " << meanForm << ", plane mode " << mode);
      // Level 1: no flatness shift; no neighbour test.
      SIF_ES_RecodeModel* m = SIF_ES_RecodeModelCreateDefault(3 * blocks, 30, 4, 1, 1, meanForm, 0, 1, 0);
      ASSERT_NE(m, nullptr);
      if (mode == 1) SIF_ES_RecodeModelIgnoreFirstPlane(m);
      if (mode == 2) SIF_ES_RecodeModelIgnoreLastPlane(m);
      const int kept = mode == 1 ? 0 : mode == 2 ? 3 : -1;
      Group g(3 * blocks);
      for (int b = 0; b < blocks; ++b)
        for (int r = 1; r <= 3; ++r)
          for (int c = 0; c < 3; ++c) {
            Pixel p{100, 120, 140, 160};
            if (r == 2 && c == b % 3)
              for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(p[k] + kRanges[b][k]);
            g.Set(r, 3 * b + c, p);
          }
      SIF_ES_RecodeModelRun(m, g.lines, 0);
      for (int b = 0; b < blocks; ++b) {
        int largest = 0, sum = 0, planes = 0;
        for (int k = 0; k < 4; ++k) {
          if (k == kept) continue;
          largest = std::max(largest, kRanges[b][k]);
          sum += kRanges[b][k];
          ++planes;
        }
        EXPECT_EQ(m->activity[b], meanForm != 0 ? (sum + planes / 2) / planes : largest) << "block " << b;
      }
      SIF_ES_RecodeModelDestroy(m);
    }
}

TEST(RecodeModel, PartialLastBlockUsesCopiesAndWritesRealPixelsOnly) {
  Stage st(7);  // blocks 0..2, the last holding one real column
  Group g(7);
  for (int x = 0; x < 7; ++x) g.Set(0, x, Px(3, 60));
  for (int r = 1; r <= 3; ++r)
    for (int x = 0; x < 7; ++x) g.Set(r, x, Px(x == 6 ? 100 + r : 30 * x + r, 1));
  SIF_ES_RecodeModelRun(st.m, g.lines, 0);
  // The last block is three columns of copies of column 6: flat, mean of
  // column 6 alone.
  EXPECT_EQ(st.m->activity[2], 0);
  for (int r = 1; r <= 3; ++r) {
    EXPECT_EQ(g.Get(r, 6), Px(102, 1)) << r;
    EXPECT_EQ(g.Get(r, 7), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(g.Get(r, 8), (Pixel{0, 0, 0, 0}));
  }
  EXPECT_EQ(g.Get(0, 7), (Pixel{0, 0, 0, 0}));
}

TEST(RecodeModel, FlattenKernelOnlyFlattens) {
  Stage st(9, 100);
  Group g(9);
  for (int x = 0; x < 9; ++x) g.Set(0, x, Px(5, 70));
  Ramp(g, 0, 0, 8);     // activity 64: flattened
  Ramp(g, 3, 0, 28);    // activity 224: left as it is
  for (int r = 1; r <= 3; ++r)
    for (int c = 6; c < 9; ++c) g.Set(r, c, g.Get(r, c - 1));  // repeats its left neighbour
  const Group before = g;
  SIF_ES_RecodeModelRun(st.m, g.lines, 1);
  EXPECT_EQ(st.m->readjusted, 1);
  EXPECT_EQ(BlockColours(g, 0).size(), 1u);
  for (int r = 1; r <= 3; ++r)
    EXPECT_EQ(0, std::memcmp(g.lines[r] + 12, before.lines[r] + 12, 24)) << r;
  for (int v : st.m->stats->histogram) EXPECT_EQ(v, 0);
}

TEST(RecodeModel, OneBytePixels) {
  for (int level : {1, 2, 32}) {
    SIF_ES_RecodeModel* m = SIF_ES_RecodeModelCreateDefault(6, 3, 1, level, 1, 0, 0, 1, 0);
    ASSERT_NE(m, nullptr);
    std::vector<uint8_t> area[4];
    uint8_t* lines[4];
    for (int i = 0; i < 4; ++i) {
      area[i].assign(32 + 16, 0);
      lines[i] = area[i].data() + 32;
    }
    // Block 0: values 10 and 11 (activity 1); block 1: 0 and 200.
    for (int r = 1; r <= 3; ++r)
      for (int c = 0; c < 3; ++c) {
        lines[r][c] = static_cast<uint8_t>(r == 1 && c == 0 ? 11 : 10);
        lines[r][3 + c] = static_cast<uint8_t>((r + c) % 2 ? 0 : 200);
      }
    SIF_ES_RecodeModelRun(m, lines, 0);
    std::set<int> b0, b1;
    for (int r = 1; r <= 3; ++r)
      for (int c = 0; c < 3; ++c) {
        b0.insert(lines[r][c]);
        b1.insert(lines[r][3 + c]);
      }
    EXPECT_EQ(b0.size(), 1u) << level;  // no sample above the rounded mean: flat
    EXPECT_EQ(b1, (std::set<int>{0, 200})) << level;
    SIF_ES_RecodeModelDestroy(m);
  }
}

TEST(RecodeModel, NextLevelFromTheHistogram) {
  auto fresh = [] {
    SIF_ES_RecodeStats st{};
    st.divisor = 6.0;
    for (int v = 0; v < 256; ++v) st.histogram[v] = 10;  // 2560 blocks
    return st;
  };
  int32_t status = 0;
  {
    // First adjustment, achieved equals wanted: the next level.
    SIF_ES_RecodeStats st = fresh();
    EXPECT_EQ(SIF_ES_RecodeStatsNextLevel(&st, 40, 2.0, 2.0, &status), 41);
  }
  SIF_ES_RecodeStats st = fresh();
  // d = cum(41) - trunc((2 - 4) / 6 * 2560) = 410 + 853: the first bin
  // whose running sum exceeds 1263 is 126.
  EXPECT_EQ(SIF_ES_RecodeStatsNextLevel(&st, 41, 4.0, 2.0, &status), 126);
  // Secant through {cum 410, 4.0 bits} and {cum 1260, 3.0 bits}:
  // d = 1260 - trunc(850 / 1.0 * -1.0) = 2110, bin 211.
  EXPECT_EQ(SIF_ES_RecodeStatsNextLevel(&st, 126, 3.0, 2.0, &status), 211);
  // The same bits as last time give no secant: the next level.
  EXPECT_EQ(SIF_ES_RecodeStatsNextLevel(&st, 211, 3.0, 2.0, &status), 212);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(st.adjustments, 3);
  EXPECT_EQ(st.history[2].level, 211);
  // Past the last level value.
  EXPECT_EQ(SIF_ES_RecodeStatsNextLevel(&st, 256, 9.0, 2.0, &status), 257);
  EXPECT_EQ(status, SIF_ES_RECODE_STATUS_PAST_LIMIT);
}

TEST(RecodeModel, CreationAndWorkSize) {
  EXPECT_EQ(SIF_ES_RecodeModelCreateDefault(10, 3, 3, 32, 1, 0, 1, 1, 0), nullptr);
  SIF_ES_RecodeModel* m = SIF_ES_RecodeModelCreateDefault(10, 3, 4, 32, 1, 0, 1, 1, 0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->flatShift, 5);
  EXPECT_DOUBLE_EQ(m->stats->divisor, 6.0);
  SIF_ES_RecodeModelReset(m, 106, 1);
  EXPECT_EQ(m->flatShift, 5);  // from the level before
  SIF_ES_RecodeModelReset(m, 182, 1);
  EXPECT_EQ(m->flatShift, 6);
  SIF_ES_RecodeModelDestroy(m);
  EXPECT_GT(SIF_ES_RecodeModelWorkSize(100, 4, 1), SIF_ES_RecodeModelWorkSize(100, 4, 0));
}

}  // namespace

namespace {

// The stand-alone callbacks over a page in memory; reads or writes fail
// from the n-th on when asked.
struct LineIO {
  std::vector<uint8_t> in;
  std::vector<uint8_t> out;
  size_t readAt = 0;
  int reads = 0, writes = 0;
  int failRead = -1, failWrite = -1;
  static int32_t Read(uint8_t* line, int32_t bytes, void* user) {
    auto* io = static_cast<LineIO*>(user);
    if (io->reads++ == io->failRead || io->readAt + bytes > io->in.size()) return -1;
    std::memcpy(line, io->in.data() + io->readAt, static_cast<size_t>(bytes));
    io->readAt += static_cast<size_t>(bytes);
    return bytes;
  }
  static int32_t Write(const uint8_t* line, int32_t bytes, void* user) {
    auto* io = static_cast<LineIO*>(user);
    if (io->writes++ == io->failWrite) return 0;
    io->out.insert(io->out.end(), line, line + bytes);
    return bytes;
  }
};

std::vector<uint8_t> NoisyPage(int width, int height, uint32_t seed) {
  std::vector<uint8_t> p(static_cast<size_t>(width) * height * 4);
  for (auto& b : p) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(100 + ((seed >> 16) % 9));  // low contrast: every block flattens
  }
  return p;
}

// Every 3x3 block of the lines [y0, y0 + 3) (or to the page end) is one
// colour.
bool BlocksFlat(const std::vector<uint8_t>& page, int width, int y0, int rows) {
  for (int bx = 0; bx + 3 <= width; bx += 3)
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < 3; ++c)
        if (std::memcmp(&page[(static_cast<size_t>(y0 + r) * width + bx + c) * 4],
                        &page[(static_cast<size_t>(y0) * width + bx) * 4], 4) != 0)
          return false;
  return true;
}

}  // namespace

// Through its own callbacks the stage models the groups exactly as the
// recompressor's calls do on the same lines.
TEST(RecodeModelStandalone, ProcessModelsGroupsAsTheDirectCalls) {
  const int width = 60, height = 9;
  const std::vector<uint8_t> page = NoisyPage(width, height, 7);
  SIF_ES_RecodeModel* m = SIF_ES_RecodeModelCreateDefault(width, height, 4, 32, 1, 0, 1, 1, 1);
  ASSERT_NE(m, nullptr);
  LineIO io;
  io.in = page;
  SIF_ES_RecodeModelSetLineIO(m, LineIO::Read, &io, LineIO::Write, &io);
  for (int g = 0; g < 3; ++g) EXPECT_EQ(SIF_ES_RecodeModelProcess(m), 3);
  EXPECT_EQ(SIF_ES_RecodeModelProcess(m), 0);
  EXPECT_EQ(SIF_ES_RecodeModelFlush(m), 0);
  ASSERT_EQ(io.out.size(), page.size());
  EXPECT_EQ(m->standaloneCounters[0], height);
  EXPECT_EQ(m->standaloneCounters[1], height);
  SIF_ES_RecodeModelDestroy(m);

  // The same groups through Run, each tested against the line written before.
  SIF_ES_RecodeModel* d = SIF_ES_RecodeModelCreateDefault(width, height, 4, 32, 1, 0, 1, 1, 0);
  Group g(width + 60);
  std::vector<uint8_t> want;
  for (int y0 = 0; y0 < height; y0 += 3) {
    for (int r = 1; r <= 3; ++r)
      std::memcpy(g.lines[r], &page[static_cast<size_t>(y0 + r - 1) * width * 4],
                  static_cast<size_t>(width) * 4);
    SIF_ES_RecodeModelRun(d, g.lines, 0);
    for (int r = 1; r <= 3; ++r) want.insert(want.end(), g.lines[r], g.lines[r] + width * 4);
    std::memcpy(g.lines[0], g.lines[3], static_cast<size_t>(width) * 4);
  }
  SIF_ES_RecodeModelDestroy(d);
  EXPECT_EQ(io.out, want);
  EXPECT_NE(io.out, page);  // low-contrast blocks were flattened
}

TEST(RecodeModelStandalone, FlushTakesTheShortLastGroupAndWritesOnlyRealLines) {
  for (int height : {1, 2, 4, 5, 8}) {
    SCOPED_TRACE(height);
    const int width = 30;
    SIF_ES_RecodeModel* m = SIF_ES_RecodeModelCreateDefault(width, height, 4, 32, 1, 0, 1, 1, 1);
    LineIO io;
    io.in = NoisyPage(width, height, 3);
    SIF_ES_RecodeModelSetLineIO(m, LineIO::Read, &io, LineIO::Write, &io);
    EXPECT_EQ(SIF_ES_RecodeModelFlush(m), 0);
    EXPECT_EQ(io.reads, height);  // nothing read past the page
    ASSERT_EQ(io.out.size(), io.in.size());
    // The last lines were modelled too: their blocks are flat.
    const int last = height - height % 3 == height ? height - 3 : height - height % 3;
    EXPECT_TRUE(BlocksFlat(io.out, width, last, height - last));
    SIF_ES_RecodeModelDestroy(m);
  }
}

TEST(RecodeModelStandalone, ReadAndWriteFailuresSetTheStatusAndStick) {
  struct Case {
    int failRead, failWrite;
    int32_t status;
    int written;  // lines out before the failure
  };
  const Case cases[] = {{4, -1, SIF_ES_RECODE_STATUS_READ, 3},
                        {-1, 4, SIF_ES_RECODE_STATUS_WRITE, 4},
                        {0, -1, SIF_ES_RECODE_STATUS_READ, 0}};
  for (const Case& c : cases) {
    SIF_ES_RecodeModel* m = SIF_ES_RecodeModelCreateDefault(30, 9, 4, 32, 1, 0, 1, 1, 1);
    LineIO io;
    io.in = NoisyPage(30, 9, 5);
    io.failRead = c.failRead;
    io.failWrite = c.failWrite;
    SIF_ES_RecodeModelSetLineIO(m, LineIO::Read, &io, LineIO::Write, &io);
    EXPECT_EQ(SIF_ES_RecodeModelFlush(m), c.status);
    EXPECT_EQ(SIF_ES_RecodeModelStatus(m), c.status);
    EXPECT_EQ(static_cast<int>(io.out.size()), c.written * 30 * 4);
    const int reads = io.reads;
    EXPECT_EQ(SIF_ES_RecodeModelProcess(m), c.status);  // sticky: nothing more is read
    EXPECT_EQ(io.reads, reads);
    SIF_ES_RecodeModelDestroy(m);
  }
}

TEST(RecodeModelStandalone, NeedsItsBuffersAndCallbacks) {
  SIF_ES_RecodeModel* noBuffers = SIF_ES_RecodeModelCreateDefault(30, 9, 4, 32, 1, 0, 1, 1, 0);
  LineIO io;
  io.in = NoisyPage(30, 9, 1);
  SIF_ES_RecodeModelSetLineIO(noBuffers, LineIO::Read, &io, LineIO::Write, &io);
  EXPECT_EQ(SIF_ES_RecodeModelProcess(noBuffers), SIF_ES_RECODE_STATUS_READ);
  EXPECT_EQ(io.reads, 0);
  SIF_ES_RecodeModelDestroy(noBuffers);
  SIF_ES_RecodeModel* noCallbacks = SIF_ES_RecodeModelCreateDefault(30, 9, 4, 32, 1, 0, 1, 1, 1);
  EXPECT_EQ(SIF_ES_RecodeModelFlush(noCallbacks), SIF_ES_RECODE_STATUS_READ);
  SIF_ES_RecodeModelDestroy(noCallbacks);
}
