// Combine operations, offsets and the save stack on small fixtures.
#include <gtest/gtest.h>

#include "Library/Decomposer/PageManager/tests/PM_TestGenerator.h"

namespace {

// Runs clip builds, saves, restores and offsets through the page manager on a 64 by 48 page, then
// checks the clip manager's own fields. Primitives sent between StartClip and EndClip form a
// figure, and the number given to StartClip picks how it meets the current clip: 1 replaces it, 2
// adds, 3 subtracts and 4 is exclusive or. State carries over from one step to the next inside a
// test, so the order of the calls matters.
TEST(PM_ClipManager, SaveStackLimitsAndRoundTrip) {
  pmtest::PageFixture f(64, 48);
  for (int i = 0; i < 33; ++i) ASSERT_EQ(PM_PageManager_SaveClip(f.pm), 0) << i;
  EXPECT_EQ(PM_PageManager_SaveClip(f.pm), 1);
  for (int i = 0; i < 33; ++i) ASSERT_EQ(PM_PageManager_RestoreClip(f.pm), 0) << i;
  EXPECT_EQ(PM_PageManager_RestoreClip(f.pm), 1);
  EXPECT_EQ(f.Clip(), pmtest::Full(64, 48));

  // A NULL clip survives InitClip through the stack.
  ASSERT_EQ(PM_PageManager_StartClip(f.pm, 0), 0);
  // Operation 0 intersects, and a build that got no primitive leaves nothing to keep, hence the
  // NULL clip.
  ASSERT_EQ(PM_PageManager_EndClip(f.pm), 0);
  ASSERT_EQ(f.cm()->current.kind, PM_CLIP_NULL);
  ASSERT_EQ(PM_PageManager_SaveClip(f.pm), 0);
  ASSERT_EQ(PM_PageManager_InitClip(f.pm), 0);
  ASSERT_EQ(PM_PageManager_RestoreClip(f.pm), 0);
  EXPECT_EQ(f.cm()->current.kind, PM_CLIP_NULL);

  ASSERT_EQ(PM_PageManager_StartClip(f.pm, 1), 0);
  EXPECT_EQ(PM_PageManager_SaveClip(f.pm), 1) << "no save while building";
  EXPECT_EQ(PM_PageManager_RestoreClip(f.pm), 1);
  EXPECT_EQ(PM_PageManager_EndClip(f.pm), 0);
}

TEST(PM_ClipManager, RestoreThatRunsOutOfNodesLowersTheLevel) {
  pmtest::PageFixture f(64, 48);
  ASSERT_EQ(PM_PageManager_StartClip(f.pm, 1), 0);
  for (int row : {5, 9}) {
    PM_HSpanRecord s{row, 3.0, 7.0};
    ASSERT_EQ(PM_PageManager_ClipHSpan(f.pm, &s), 0);
  }
  ASSERT_EQ(PM_PageManager_EndClip(f.pm), 0);
  const pmtest::Bits figure = f.Clip();
  // Two saves, so that one restore can prove the figure comes back before the pool is closed to
  // the second.
  ASSERT_EQ(PM_PageManager_SaveClip(f.pm), 0);
  ASSERT_EQ(PM_PageManager_SaveClip(f.pm), 0);
  ASSERT_EQ(PM_PageManager_RestoreClip(f.pm), 0);
  EXPECT_EQ(f.Clip(), figure);
  // The current pool allows no node now: the restore fails, yet the level
  // drops with its record.
  f.cm()->current.pool->unitLimit = 0;
  EXPECT_EQ(PM_PageManager_RestoreClip(f.pm), 1);
  EXPECT_EQ(f.cm()->saveLevel, 0);
  EXPECT_EQ(f.cm()->saveStack[1], 0u);
}

TEST(PM_ClipManager, BuildEdgeCases) {
  pmtest::PageFixture f(64, 48);
  // Union that fills the gap between two spans leaves one node.
  ASSERT_EQ(PM_PageManager_StartClip(f.pm, 1), 0);
  PM_HSpanRecord a{2, 0.0, 9.0}, b{2, 20.0, 30.0}, gap{2, 10.0, 19.0};
  ASSERT_EQ(PM_PageManager_ClipHSpan(f.pm, &a), 0);
  ASSERT_EQ(PM_PageManager_ClipHSpan(f.pm, &b), 0);
  ASSERT_EQ(PM_PageManager_EndClip(f.pm), 0);
  ASSERT_EQ(PM_PageManager_StartClip(f.pm, 2), 0);
  ASSERT_EQ(PM_PageManager_ClipHSpan(f.pm, &gap), 0);
  ASSERT_EQ(PM_PageManager_EndClip(f.pm), 0);
  // Row 2 held 0 to 9 and 20 to 30; with 10 to 19 added, a single node must run on to column 30.
  const PM_SpanNode* n = PM_ClipManager_FirstNode(f.cm(), &f.cm()->current, 2);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->x1, 30);
  EXPECT_EQ(PM_ClipManager_NextNode(f.cm(), n), nullptr);

  // Difference with a box strictly enclosing the rectangle empties it.
  ASSERT_EQ(PM_PageManager_InitClip(f.pm), 0);
  ASSERT_EQ(PM_PageManager_StartClip(f.pm, 3), 0);
  PM_BoxRecord huge{-1, 48, -1.0, 64.0};
  ASSERT_EQ(PM_PageManager_FillBoxFloor(f.pm, &huge), 0);
  // Checked before EndClip: the difference acts on the building clip as soon as the box arrives.
  EXPECT_EQ(f.cm()->building.kind, PM_CLIP_NULL);
  ASSERT_EQ(PM_PageManager_EndClip(f.pm), 0);

  // Exclusive or with the current rectangle gives an empty free figure.
  ASSERT_EQ(PM_PageManager_InitClip(f.pm), 0);
  ASSERT_EQ(PM_PageManager_StartClip(f.pm, 4), 0);
  PM_BoxRecord page{0, 47, 0.0, 63.0};
  ASSERT_EQ(PM_PageManager_FillBoxFloor(f.pm, &page), 0);
  ASSERT_EQ(PM_PageManager_EndClip(f.pm), 0);
  // Emptied this way the clip is FREE with no pixels, not NULL, so the kind alone does not tell
  // whether a clip is empty.
  EXPECT_EQ(f.cm()->current.kind, PM_CLIP_FREE);
  EXPECT_EQ(f.Clip().Count(), 0);
  EXPECT_EQ(PM_PageManager_EndClip(f.pm), 0) << "end without a build";
}

TEST(PM_ClipManager, OffsetOfRectangles) {
  pmtest::PageFixture f(64, 48);
  PM_ClipManager_SetCurrentRect(f.cm(), 4, 3, 20, 30);
  // The bottom goes from 30 to 25, while the top would turn negative and is held at row 0.
  ASSERT_EQ(PM_PageManager_OffsetClip(f.pm, 0, -5), 0);
  EXPECT_EQ(f.cm()->current.rect.top, 0);
  EXPECT_EQ(f.cm()->current.rect.bottom, 25);
  // A shift by the whole page width leaves no column on the page.
  ASSERT_EQ(PM_PageManager_OffsetClip(f.pm, 64, 0), 0);
  EXPECT_EQ(f.cm()->current.kind, PM_CLIP_NULL);
}

}  // namespace
