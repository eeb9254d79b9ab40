// Records, needs arithmetic and the log routine of the output pipeline.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"
#include "Library/Decomposer/EdgeSink/tests/EsTestEnv.h"

// Checks how buffer needs are combined, that both log routines return, and where certain record
// fields lie. Adding needs sums the line counts and keeps the wider margins, while taking the
// maximum keeps the larger count. Both change their first argument in place and return whether
// they accepted the second. Each test builds its own data, so their order does not matter.
TEST(ES_BufferNeeds, CombiningAddsCountsWidensMarginsAndMultipliesSmallerAlignments) {
  ES_BufferNeeds sum = {0, 0, 1, 0, 32, 3, 1, 1};
  ASSERT_TRUE(ES_AddNeeds(sum, ES_BufferNeeds{1, 4, 0, 2, 1, 5, 2, 8}));
  EXPECT_EQ(sum.spanLines, 1);
  EXPECT_EQ(sum.pixelLines, 2);
  EXPECT_EQ(sum.leftMargin, 32);
  EXPECT_EQ(sum.rightMargin, 5);
  EXPECT_EQ(sum.marginAlign, 2);
  EXPECT_EQ(sum.widthAlign, 8);
  // An alignment already at least as large as the stage's stays.
  ASSERT_TRUE(ES_AddNeeds(sum, ES_BufferNeeds{1, 0, 1, 0, 0, 0, 2, 4}));
  EXPECT_EQ(sum.marginAlign, 2);
  EXPECT_EQ(sum.widthAlign, 8);
  EXPECT_EQ(sum.spanLines, 2);

  ES_BufferNeeds max = {0, 0, 3, 1, 0, 0, 1, 1};
  ASSERT_TRUE(ES_MaxNeeds(max, ES_BufferNeeds{1, 0, 1, 2, 0, 0, 1, 1}));
  EXPECT_EQ(max.spanLines, 3);
  EXPECT_EQ(max.pixelLines, 2);
}

TEST(ES_BufferNeeds, ZeroAlignmentIsRefusedAndLeavesTheSumAlone) {
  ES_BufferNeeds sum = {0, 0, 1, 0, 32, 3, 1, 1};
  const ES_BufferNeeds before = sum;
  // The first call has a zero margin alignment, the second a zero width alignment; either one is
  // enough for a refusal.
  EXPECT_FALSE(ES_AddNeeds(sum, ES_BufferNeeds{1, 0, 5, 5, 40, 40, 0, 1}));
  EXPECT_FALSE(ES_MaxNeeds(sum, ES_BufferNeeds{1, 0, 5, 5, 40, 40, 1, 0}));
  EXPECT_EQ(0, std::memcmp(&sum, &before, sizeof sum));
}

TEST(ES_LogMessage, LongTextsAndFormatCharactersInArgumentsAreHarmless) {
  EsTestEnv env;
  std::string longText(5000, 'x');
  longText += "%s%n%d";
  // Must neither overflow the 1024-byte buffer nor interpret the argument.
  ES_LogMessage(env.sys(), "%s", longText.c_str());
  ES_LogFatal(env.sys(), "Library\\Decomposer\\EdgeSink\\src\\ES_Distributor", 123);
  SUCCEED();
}

TEST(ES_Records, SpanAndSpecLayout) {
  EXPECT_EQ(sizeof(ES_Span), 16u);
  EXPECT_EQ(offsetof(ES_Span, color), 8u);
  // Eighteen four-byte units precede it, so it starts at byte 72; a field added or widened ahead
  // of it would shift it.
  EXPECT_EQ(offsetof(ES_SinkSpec, filterValues), 18u * 4);
  EXPECT_EQ(offsetof(ES_SinkSpec, planeMode), 35u * 4);
  EXPECT_GT(offsetof(ES_SinkSpec, budgetResourceId), offsetof(ES_SinkSpec, job));
}
