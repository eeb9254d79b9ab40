/*
 * Checks the lookups that turn a layout value into a companion value and back, pick a grid value
 * and map layout codes. The state struct is the input to the lookups, and its fourth field holds
 * the companion on the way back but the mode for the grid. A result of 0 means the output was
 * written, so the tests read it only then.
 */
#include "settings/sys/SYS_Layout.h"

#include <gtest/gtest.h>

namespace {

TEST(PageLayout, ValueToCompanionAndBackReturnsTheStart) {
  for (uint16_t id : {uint16_t{320}, uint16_t{341}}) {
    for (uint16_t orientation : {1, 2}) {
      for (uint16_t binding : {1, 2, 4, 8, 16, 32}) {
        for (uint16_t value = 0; value <= 11; ++value) {
          SYS_LAYOUT_STATE s{orientation, binding, value, 0};
          uint16_t companion = 0xFFFF;
          // Combinations the forward lookup refuses are skipped, so the round trip is required
          // only of those it accepts.
          if (dmd_GetCompanionLayout(id, &s, &companion) != 0) continue;
          s.companion = companion;
          uint16_t back = 0xFFFF;
          ASSERT_EQ(dmd_GetLayoutCells(id, &s, &back), 0)
              << id << " o" << orientation << " b" << binding << " v" << value;
          EXPECT_EQ(back, value) << id << " o" << orientation << " b" << binding;
        }
      }
    }
  }
}

TEST(PageLayout, CompanionCases) {
  struct Case {
    uint16_t id, orientation, binding, layout;
    int result;
    uint16_t companion;
  } cases[] = {
      {320, 1, 1, 3, 0, 0x0101}, {320, 1, 2, 3, 0, 0x0303}, {320, 2, 8, 3, 0, 0x0101},
      {320, 1, 4, 4, 0, 0x0104}, {320, 1, 32, 4, 0, 0x0103}, {320, 1, 1, 10, 0, 0x0707},
      {341, 1, 1, 2, 0, 0x0101}, {341, 1, 1, 6, 1, 0},      {320, 3, 1, 3, 1, 0},
      {320, 1, 3, 3, 1, 0},      {300, 1, 1, 3, 1, 0},
  };
  // The refused rows change one input at a time: layout 6 under 341, orientation 3, binding 3 and
  // identifier 300 each give 1.
  for (const Case& c : cases) {
    SYS_LAYOUT_STATE s{c.orientation, c.binding, c.layout, 0};
    uint16_t out = 0;
    EXPECT_EQ(dmd_GetCompanionLayout(c.id, &s, &out), c.result) << c.id << " " << c.layout;
    if (c.result == 0) {
      EXPECT_EQ(out, c.companion) << c.id << " " << c.layout;
    }
  }
}

TEST(PageLayout, GridModesAndCodes) {
  struct Case {
    uint16_t orientation, binding, mode;
    int result;
    uint16_t value;
  } cases[] = {{1, 1, 0, 0, 0}, {1, 1, 1, 0, 6}, {1, 2, 1, 0, 5}, {2, 4, 2, 0, 4},
               {2, 8, 3, 0, 1}, {1, 16, 4, 0, 2}, {1, 1, 5, 1, 0}, {1, 3, 1, 1, 0}};
  for (const Case& c : cases) {
    SYS_LAYOUT_STATE s{c.orientation, c.binding, 0, c.mode};
    uint16_t v = 0;
    EXPECT_EQ(dmd_GetLayoutGrid(&s, &v), c.result);
    if (c.result == 0) {
      EXPECT_EQ(v, c.value);
    }
  }
  // The index is the value, and codes repeat (1 and 3 both give 3), so this map cannot be
  // inverted.
  const uint16_t codes[] = {0, 3, 4, 3, 2, 1, 1, 4, 2};
  for (uint16_t v = 0; v < 9; ++v) {
    uint16_t code = 99;
    EXPECT_EQ(dmd_MapLayoutCode(v, &code), 0);
    EXPECT_EQ(code, codes[v]);
  }
  // 9 is the first value past the table; the output must keep its old content.
  uint16_t untouched = 99;
  EXPECT_EQ(dmd_MapLayoutCode(9, &untouched), 1);
  EXPECT_EQ(untouched, 99);
  const SYS_LAYOUT_RULE bad[] = {{1, 3, 0, 0}};
  SYS_LAYOUT_STATE s{1, 1, 0, 0};
  EXPECT_EQ(sys_EvalLayoutRules(bad, 1, &s, 1, &untouched), 1);
}

}  // namespace
