// Record format: run-code bytes, placement in blocks, gaps, repeats, and a
// round trip of many span sequences through the generator and the reader.
#include <gtest/gtest.h>

#include <random>

#include "Library/Decomposer/PageManager/PM_DLRecord.h"
#include "Library/Decomposer/PageManager/PM_PoolRef.h"
#include "Library/Decomposer/PageManager/tests/PM_DLTestKit.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Encode(int delta, int width, int step) {
  // Four bytes hold the longest form. A span that fits no form comes back as length 0, hence as an
  // empty vector.
  uint8_t out[4];
  const int n = PM_DLRecord_EncodeSpan(delta, width, step, out);
  return Bytes(out, out + n);
}

TEST(PM_DLRecord, CodesUseTheSmallestForm) {
  // The cases sit on the edges of the forms. For the first, width 7 in the high bits, step 1 as
  // 0x08 and delta -4 stored as 0 add up to 0x78.
  struct Case { int delta, width, step; Bytes bytes; } cases[] = {
      {-4, 7, 1, {0x78}},
      {3, 1, 0, {0x17}},
      {0, 2, 1, {0x2C}},
      {4, 1, 0, {0x81, 0x44}},           // delta 4 leaves the short form
      {-64, 63, 1, {0xBF, 0x80}},
      {100, 10, 1, {0xC0, 0x0A, 0xC0, 0x64}},
      {-16384, 16383, 0, {0xFF, 0xFF, 0x00, 0x00}},
      {16384, 1, 0, {}},                 // fits no form
      {0, 16384, 0, {}},
      {0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encode(c.delta, c.width, c.step), c.bytes) << c.delta << "," << c.width;
  }
}

// A reader tells a count from a code and a gap from a medium code by the
// first byte alone.
TEST(PM_DLRecord, NoCodeStartsWithACountOrTheGapByte) {
  for (int step = 0; step <= 1; ++step) {
    // These ranges pass through all three forms: width 1 with delta -4 to 3 is short, widths up to
    // 63 with small deltas are medium, and the rest are long.
    for (int delta = -200; delta <= 200; ++delta) {
      for (int width = 1; width <= 300; width += 7) {
        const Bytes b = Encode(delta, width, step);
        ASSERT_FALSE(b.empty());
        ASSERT_GE(b[0], 0x10);
        ASSERT_NE(b[0], 0x80);
      }
    }
  }
}

TEST(PM_DLRecord, PlacementFollowsTheFill) {
  // Expected offsets are the next multiple of four strictly above the fill, so 16337 gives 16340
  // and even an empty block starts at 4.
  EXPECT_EQ(PM_DLRecord_Place(0), 4u);
  EXPECT_EQ(PM_DLRecord_Place(16336), 16340u);
  EXPECT_EQ(PM_DLRecord_Place(16337), 16340u);

  // In the reader's layout a one-span run takes 16 + 4 = 20 bytes and a trapezoid 16 + 16 = 32.
  // The last offsets that stay in the block, 16340 and 16328, therefore both end at 16360.
  struct Case { uint32_t fill; bool trapezoid; bool sameBlock; uint32_t at; } cases[] = {
      {16336, false, true, 16340}, {16340, false, false, 4},
      {16327, true, true, 16328},  {16328, true, false, 4},
  };
  for (const Case& c : cases) {
    pmtest::DLFixture f(64, 48);
    ASSERT_EQ(f.Object(), 0);
    PM_SpanTriple s{0, 1, 2};
    ASSERT_EQ(PM_Generator_DrawSpan(f.handle, &s), 0);
    PM_DLBlock* first = f.g->currentBlock;
    // The fill is set by hand to reach the block's end without drawing thousands of records, and
    // clearing the run state makes the next span open a record of its own instead of extending the
    // run from row 0.
    f.g->fill = c.fill;
    f.g->run.state = 0;
    if (c.trapezoid) {
      PM_TrapezoidRecord t{11, 20, 1.0, 9.0, 0.5, 0.25};
      ASSERT_EQ(PM_Generator_FillTrapezoidFloor(f.handle, &t), 0);
    } else {
      PM_SpanTriple t{5, 1, 2};
      ASSERT_EQ(PM_Generator_DrawSpan(f.handle, &t), 0);
    }
    EXPECT_EQ(f.g->currentBlock == first, c.sameBlock) << c.fill;
    const uint32_t row = c.trapezoid ? 11 : 5;
    // The new record is alone on its row, so the row's list head refers straight to it.
    const auto* rec = reinterpret_cast<const uint8_t*>(PM_PtrOf<PM_DLRecord>(
        f.services.sys, f.g->rowLists[row]));
    EXPECT_EQ(rec - f.g->currentBlock->data, static_cast<std::ptrdiff_t>(c.at)) << c.fill;
    if (!c.sameBlock) {
      // Moving to another block must close the old one with its fill and link the two in both
      // directions.
      EXPECT_EQ(first->usedBytes, c.fill) << "the left block records its fill";
      EXPECT_EQ(first->next, PM_RefOf(f.services.sys, f.g->currentBlock));
      EXPECT_EQ(f.g->currentBlock->previous, PM_RefOf(f.services.sys, first));
    }
  }
}

// Payload of the only record of a page.
pmtest::DLRecordInfo OnlyRecord(pmtest::DLFixture& f) {
  // EXPECT is used because gtest's ASSERT cannot leave a function that returns a value. On an
  // empty page the caller gets a blank record, so its own checks fail rather than an index into an
  // empty vector.
  const pmtest::DLPage p = f.Close();
  EXPECT_EQ(p.error, "");
  EXPECT_EQ(p.records.size(), 1u);
  return p.records.empty() ? pmtest::DLRecordInfo{} : p.records[0];
}

void Span(pmtest::DLFixture& f, int row, int x0, int x1) {
  PM_SpanTriple s{static_cast<int16_t>(row), static_cast<int16_t>(x0), static_cast<int16_t>(x1)};
  // A failed ASSERT leaves only this helper; the calling test runs on.
  ASSERT_EQ(PM_Generator_DrawSpan(f.handle, &s), 0);
}

TEST(PM_DLRecord, RowGapCode) {
  pmtest::DLFixture f;
  ASSERT_EQ(f.Object(), 0);
  Span(f, 2, 10, 20);
  // Rows 2 to 5 are three apart: the gap byte gives 2 and the code's own step gives 1. 0x2C is
  // delta 0, width 2, step 1.
  Span(f, 5, 10, 11);
  const pmtest::DLRecordInfo r = OnlyRecord(f);
  EXPECT_EQ(r.kind, 0x40);
  EXPECT_EQ(r.payload, (Bytes{10, 0, 20, 0, 0x80, 0x02, 0x2C}));
}

TEST(PM_DLRecord, RepeatCountsGrowInPlace) {
  pmtest::DLFixture f(64, 48);
  ASSERT_EQ(f.Object(), 0);
  Span(f, 0, 0, 1);
  Span(f, 1, 1, 2);  // the code: delta 1, width 2, step 1
  std::vector<int> lengths;
  for (int i = 0; i < 9; ++i) {
    Span(f, 2 + i, 2 + i, 3 + i);
    // List reads the page while it is still open, so the record's length is seen after every
    // single span.
    lengths.push_back(f.List().records.at(0).payloadBytes);
  }
  // The count includes the code's first span. The first repeat appends count 2 (4 + 1 + 1 = 6
  // bytes); the seventh raises it to 8, which is written as 0x00 0x08 (7 bytes). Nine repeats end
  // at 10, the 0x0A below.
  EXPECT_EQ(lengths, (std::vector<int>{6, 6, 6, 6, 6, 6, 7, 7, 7}))
      << "one byte more at the first and the seventh repeat";
  const pmtest::DLRecordInfo r = OnlyRecord(f);
  EXPECT_EQ(r.payload, (Bytes{0, 0, 1, 0, 0x2D, 0x00, 0x0A}));
}

TEST(PM_DLRecord, LongRunsConvertOrStartANewCodeAfter255Repeats) {
  pmtest::DLFixture f(600, 300);
  ASSERT_EQ(f.Object(), 0);
  Span(f, 0, 0, 0);
  // Each span repeats the previous columns one row lower, which a kind 0x00 record holds as one
  // pair of columns and a row count: 1 + 257 = 258.
  for (int i = 1; i <= 257; ++i) Span(f, i, 0, 0);
  // The same span on the next rows turned the record into a span record.
  const pmtest::DLRecordInfo r = OnlyRecord(f);
  EXPECT_EQ(r.kind, 0x00);
  EXPECT_EQ(r.rows, 258);

  pmtest::DLFixture g(600, 300);
  ASSERT_EQ(g.Object(), 0);
  Span(g, 0, 0, 0);
  // Staying on row 0 rules out the conversion above, so the repeats have to be counted in the run,
  // and one count byte stops at 255.
  for (int i = 1; i <= 257; ++i) Span(g, 0, 2 * i, 2 * i);  // delta 2, same row
  const pmtest::DLRecordInfo s = OnlyRecord(g);
  ASSERT_EQ(s.kind, 0x40);
  // First span, code, 0x00 0xFF, a new code for span 256, count 2 for 257.
  EXPECT_EQ(s.payload.size(), 4u + 1 + 2 + 1 + 1);
  EXPECT_EQ(s.payload[5], 0x00);
  EXPECT_EQ(s.payload[6], 0xFF);
}

// Random span sequences in row order come back span for span.
TEST(PM_DLRecord, RandomSequencesRoundTrip) {
  // A fixed seed makes each trial repeat exactly, so a failing trial number can be run again.
  std::mt19937 rng(7);
  for (int trial = 0; trial < 40; ++trial) {
    const int w = 3000, h = 2000;
    pmtest::DLFixture f(w, h);
    ASSERT_EQ(f.Object(0x01020300, trial % 2 ? 6 : 12), 0) << "copy and raster operation";
    std::vector<pmtest::DLSpan> want;
    int row = 0;
    int x = 100;
    for (int i = 0; i < 3000 && row < h; ++i) {
      const int pick = static_cast<int>(rng() % 100);
      if (pick < 50) {
        // Staying on the row lets spans overlap or step back to the left, which a run must carry
        // as well.
        row += 0;
      } else if (pick < 85) {
        row += 1;
      } else if (pick < 97) {
        row += 2 + static_cast<int>(rng() % 40);
      } else {
        // One gap byte plus the code's step reaches at most 255 + 1 = 256 rows, so jumps of 250 to
        // 259 fall on both sides of what a single code can express.
        row += 250 + static_cast<int>(rng() % 10);  // around the longest gap
      }
      if (row >= h) break;
      const int kind = static_cast<int>(rng() % 10);
      int width = kind < 6 ? 1 + static_cast<int>(rng() % 7)
                           : kind < 9 ? 1 + static_cast<int>(rng() % 60)
                                      : 1 + static_cast<int>(rng() % 2500);
      // Usually a drift of -4 to 4, which the short form holds except for 4; one time in ten a
      // jump to any column below 400, which mostly needs a longer form.
      x = kind == 9 ? static_cast<int>(rng() % 400) : std::max(0, x + static_cast<int>(rng() % 9) - 4);
      if (rng() % 8 == 0 && !want.empty()) {  // a repeat of the last step
        width = want.back().x1 - want.back().x0 + 1;
      }
      const int x1 = std::min(w - 1, x + width - 1);
      Span(f, row, x, x1);
      // Only row and columns are compared, so the remaining fields stay zero.
      want.push_back(pmtest::DLSpan{row, x, x1, 0, 0, 0, false, 0, 0});
    }
    const pmtest::DLPage p = f.Close();
    ASSERT_EQ(p.error, "");
    std::vector<std::tuple<int, int, int>> got, expected;
    for (const auto& s : p.spans) got.emplace_back(s.row, s.x0, s.x1);
    for (const auto& s : want) expected.emplace_back(s.row, s.x0, s.x1);
    // The reader returns its spans sorted, while the drawn ones may go back and forth within a
    // row. Comparing whole lists also catches a span that was lost or painted twice.
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(got, expected) << "trial " << trial;
  }
}

}  // namespace
