// Booklet arithmetic by its invariants: every page on exactly one half of
// one side, sets that cover the document in order.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "gfx/bkl/BKL_Booklet.h"

namespace {

// Checks the booklet functions with small tables of worked cases and with loops over many ranges
// that test general rules instead of fixed answers. The tests share no state. They cover the
// number of sides, the page on each half of a side, whether a range fills a set, and the split of
// a document into sets, which is called once with no array for the count and again to fill the
// ranges.
TEST(BklBooklet, SideCounts) {
  struct Case {
    uint16_t first, last;
    int cover;
    int32_t sides;
  } cases[] = {
      {0, 7, 0, 4},   {0, 7, 1, 5},  {0, 4, 0, 4},  {0, 0, 0, 2},     {0, 0, 1, 1},
      {3, 3, 0, 2},   {8, 15, 1, 4},  // the cover only counts from page 0
      {5, 4, 0, 0},   {5, 4, 1, 0},  {0, 65535, 0, 32768}, {0, 65535, 1, 32769},
  };
  // Without a cover, pages round up to sheets of four with two sides each: 5 pages take 2 sheets,
  // so 4 sides. The cover cases from page 0 fit two extra halves and one side less: 8 + 2 pages
  // take 3 sheets, 6 sides, less one is 5.
  for (const Case& c : cases)
    EXPECT_EQ(bkl_SideCount(c.first, c.last, c.cover), c.sides) << c.first << ".." << c.last << " cover " << c.cover;
}

TEST(BklBooklet, HalvesPastTheLastPageStayBlank) {
  // Five pages on four sides: three halves are blank.
  std::map<int32_t, int> seen;
  for (uint16_t side = 0; side < 4; ++side)
    for (int half = 0; half < 2; ++half) ++seen[bkl_PageForHalf(0, 4, side, 0, half, 0, 0)];
  // Comparing the whole map also catches a page outside the range, which would add a key, and a
  // page placed twice, which would raise its count.
  EXPECT_EQ(seen, (std::map<int32_t, int>{{kBklBlankHalf, 3}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}));
  // No such side, or an empty range.
  EXPECT_EQ(bkl_PageForHalf(0, 4, 4, 0, 0, 0, 0), -1);
  EXPECT_EQ(bkl_PageForHalf(5, 4, 0, 0, 0, 0, 0), -1);
}

TEST(BklBooklet, EveryPageLandsOnExactlyOneHalf) {
  for (uint16_t first : {0, 1, 6}) {
    // Lengths up to 41 meet every remainder of a division by four many times over.
    for (int n = 1; n <= 41; ++n) {
      const uint16_t last = static_cast<uint16_t>(first + n - 1);
      for (int cover : {0, 1}) {
        for (int binding : {0, 1, 2}) {
          for (int order : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "pages " << first << ".." << last << " cover " << cover
                                            << " binding " << binding << " order " << order);
            const int32_t sides = bkl_SideCount(first, last, cover);
            std::vector<int> count(n, 0);
            int blanks = 0;
            for (int32_t side = 0; side < sides; ++side) {
              int32_t pair[2];
              for (int half = 0; half < 2; ++half) {
                const int32_t page =
                    bkl_PageForHalf(first, last, static_cast<uint16_t>(side), binding, half, order, cover);
                pair[half] = page;
                // Binding on the short edge puts each page on the other half.
                const int mirrored = binding == 1 ? 0 : 1;
                // Binding 1 is checked against 0, and both 0 and 2 against 1, so bindings 0 and 2
                // are expected to place pages alike.
                EXPECT_EQ(bkl_PageForHalf(first, last, static_cast<uint16_t>(side), mirrored, 1 - half, order, cover),
                          page);
                if (page == kBklBlankHalf) {
                  ++blanks;
                } else {
                  // These must stop the test, since the page becomes an index into count just
                  // below.
                  ASSERT_GE(page, first);
                  ASSERT_LE(page, last);
                  ++count[page - first];
                }
              }
              // Facing pages of a folded sheet mirror each other about the middle.
              if (pair[0] != kBklBlankHalf && pair[1] != kBklBlankHalf) {
                // Pages 0 to 7 without a cover take 4 sides, so each pair adds up to 7, such as 0
                // and 7. With a cover there are 5 sides and the sum is 9, such as 2 and 7.
                EXPECT_EQ(pair[0] + pair[1], 2 * first + 2 * sides - 1) << "side " << side;
              }
            }
            for (int i = 0; i < n; ++i) EXPECT_EQ(count[i], 1) << "page " << first + i;
            EXPECT_EQ(blanks, 2 * sides - n);
            // Four blank halves would mean a whole sheet too many.
            EXPECT_LT(blanks, 4);
          }
        }
      }
    }
  }
}

TEST(BklBooklet, FillsSet) {
  struct Case {
    uint16_t first, last, sheets;
    int cover;
    int32_t answer;
  } cases[] = {
      {0, 15, 4, 0, 1},  {0, 14, 4, 0, 2},  {0, 13, 4, 1, 1},  {0, 12, 4, 1, 2},
      {16, 31, 4, 1, 1}, {16, 29, 4, 1, 2},  // later sets keep all four pages a sheet
      {0, 100, 0, 0, 2}, {5, 4, 1, 0, 2},
      {0, 65535, 16384, 0, 1},
      {0, 65535, 16385, 0, 2},  // 65540 pages a set: no 16-bit wrap to 4
  };
  // The answer is 1 for an exact fill and 2 otherwise. Four sheets hold 16 pages, or 14 when the
  // set starts at page 0 with a cover; no sheets or a reversed range also give 2.
  for (const Case& c : cases)
    EXPECT_EQ(bkl_FillsSet(c.first, c.last, c.sheets, c.cover), c.answer)
        << c.first << ".." << c.last << " in sets of " << c.sheets << " cover " << c.cover;
}

TEST(BklBooklet, FortyPagesInFourSheetSetsSplitFourThreeThree) {
  // 40 pages make 10 sheets, split 4 + 3 + 3, which is 16, 12 and 12 pages.
  EXPECT_EQ(bkl_SplitSets(40, 0, 4, nullptr, 0), 3);
  BKLRANGE r[3] = {};
  ASSERT_EQ(bkl_SplitSets(40, 0, 4, r, 3), 0);
  EXPECT_EQ(r[0].first, 0);
  EXPECT_EQ(r[0].last, 15);
  EXPECT_EQ(r[1].first, 16);
  EXPECT_EQ(r[1].last, 27);
  EXPECT_EQ(r[2].first, 28);
  EXPECT_EQ(r[2].last, 39);
  BKLRANGE rev[3] = {};
  ASSERT_EQ(bkl_SplitSets(40, 1, 4, rev, 3), 0);
  // Reverse order turns round the sequence of the sets, not the pages within them.
  EXPECT_EQ(rev[0].first, 28);
  EXPECT_EQ(rev[2].last, 15);
}

TEST(BklBooklet, SplitSetsCoverTheDocumentInEvenSets) {
  for (int pages = 1; pages <= 150; ++pages) {
    for (uint16_t per = 1; per <= 9; ++per) {
      SCOPED_TRACE(testing::Message() << pages << " pages, " << per << " sheets a set");
      const int32_t sets = bkl_SplitSets(static_cast<uint16_t>(pages), 0, per, nullptr, 0);
      const int sheets = (pages + 3) / 4;
      // Both divisions round up: 150 pages make 38 sheets, which at 9 a set need 5 sets.
      ASSERT_EQ(sets, (sheets + per - 1) / per);
      std::vector<BKLRANGE> r(sets);
      ASSERT_EQ(bkl_SplitSets(static_cast<uint16_t>(pages), 0, per, r.data(), r.size()), 0);
      int next = 0, previousSheets = 1 << 30, smallest = 1 << 30, largest = 0;
      for (const BKLRANGE& s : r) {
        // Each set must begin right after the one before, so gaps and overlaps both fail here.
        ASSERT_EQ(s.first, next);
        ASSERT_GE(s.last, s.first);
        // Rounds the set's pages up to sheets: pages 0 to 15 give 19 / 4 = 4.
        const int setSheets = (s.last - s.first + 4) / 4;
        EXPECT_LE(setSheets, per);
        EXPECT_LE(setSheets, previousSheets);
        previousSheets = setSheets;
        smallest = std::min(smallest, setSheets);
        largest = std::max(largest, setSheets);
        next = s.last + 1;
      }
      EXPECT_EQ(next, pages);
      // Sheets are spread evenly instead of leaving a short last set: 38 sheets in 5 sets come to
      // 8, 8, 8, 7 and 7.
      EXPECT_LE(largest - smallest, 1);
      std::vector<BKLRANGE> rev(sets);
      ASSERT_EQ(bkl_SplitSets(static_cast<uint16_t>(pages), 1, per, rev.data(), rev.size()), 0);
      for (int32_t i = 0; i < sets; ++i) {
        EXPECT_EQ(rev[i].first, r[sets - 1 - i].first);
        EXPECT_EQ(rev[i].last, r[sets - 1 - i].last);
      }
    }
  }
}

TEST(BklBooklet, SplitSetsRefusesWhatItCannotDo) {
  // The sevens are markers: finding them afterwards shows that a refused or empty split wrote
  // nothing to the first range.
  BKLRANGE r[2] = {{7, 7}, {7, 7}};
  EXPECT_EQ(bkl_SplitSets(40, 0, 0, nullptr, 0), -1);
  EXPECT_EQ(bkl_SplitSets(40, 0, 0, r, 2), -1);
  EXPECT_EQ(bkl_SplitSets(40, 0, 4, r, 2), -1);  // three sets need three ranges
  EXPECT_EQ(r[0].first, 7);
  // No pages is not a refusal: the count is 0, and so is the answer when an array is given.
  EXPECT_EQ(bkl_SplitSets(0, 0, 4, nullptr, 0), 0);
  EXPECT_EQ(bkl_SplitSets(0, 0, 4, r, 2), 0);
  EXPECT_EQ(r[0].first, 7);
}

}  // namespace
