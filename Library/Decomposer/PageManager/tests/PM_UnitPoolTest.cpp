/*
 * Checks how node and block pools hand out, take back, reset and refuse units, using services
 * built over heap areas. Each test creates its own services, draws units until the pool grows or
 * stops, and destroys the pool at its end, while the services still exist. Pool statistics show
 * from outside whether chunks were taken or given back.
 */
#include <gtest/gtest.h>

#include "Library/Decomposer/PageManager/PM_UnitPool.h"
#include "Library/Decomposer/PageManager/tests/PM_TestGenerator.h"

namespace {

TEST(PM_UnitPool, NodePoolStopsExactlyAtItsLimit) {
  pmtest::Services s;
  // 64 bytes of limit are 8 units, spread over chunks of 3 units.
  PM_NodePool* pool = PM_NodePool_Create(s.sys, nullptr, 0, 24, 64);
  // Eight is not a multiple of three, so the limit is reached partway through a third group of
  // units (3 + 3 + 2).
  ASSERT_NE(pool, nullptr);
  std::vector<void*> units;
  for (int i = 0; i < 8; ++i) {
    void* u = PM_NodePool_Get(pool);
    ASSERT_NE(u, nullptr) << i;
    units.push_back(u);
  }
  EXPECT_EQ(PM_NodePool_Get(pool), nullptr);
  EXPECT_EQ(PM_NodePool_Count(pool), 8);
  PM_NodePool_Put(pool, units[5]);
  void* again = PM_NodePool_Get(pool);
  EXPECT_EQ(again, units[5]) << "a unit put back is the next one handed out";
  EXPECT_EQ(*static_cast<uint64_t*>(again), 0u) << "handed-out units start cleared";
  PM_NodePool_Destroy(pool);
}

TEST(PM_UnitPool, ResetHandsOutTheFirstChunkAgainAndFreesTheRest) {
  pmtest::Services s;
  PM_NodePool* pool = PM_NodePool_Create(s.sys, nullptr, 0, 32, 1 << 20);
  ASSERT_NE(pool, nullptr);
  void* first = PM_NodePool_Get(pool);
  // With the unit above this makes 21 units; at 8 bytes each, 4 to a chunk, they need at least six
  // chunks, so the reset has some to return.
  for (int i = 0; i < 20; ++i) ASSERT_NE(PM_NodePool_Get(pool), nullptr);
  const SYS_PoolStats grown = IMG_Sys_PoolStatistics(s.sys);
  PM_NodePool_Reset(pool);
  EXPECT_EQ(PM_NodePool_Count(pool), 0);
  EXPECT_EQ(PM_NodePool_Get(pool), first);
  const SYS_PoolStats reset = IMG_Sys_PoolStatistics(s.sys);
  EXPECT_GT(reset.low.sumBytes, grown.low.sumBytes) << "later chunks went back to the pool";
  PM_NodePool_Destroy(pool);
}

TEST(PM_UnitPool, CallerBufferAndBlockPoolFromTheHighEnd) {
  pmtest::Services s;
  alignas(8) uint8_t buffer[32];
  PM_NodePool* pool = PM_NodePool_Create(s.sys, buffer, sizeof buffer, 16, 1 << 20);
  ASSERT_NE(pool, nullptr);
  // The 32-byte buffer holds four units, expected in address order; the fifth must come from the
  // services.
  for (int i = 0; i < 4; ++i) {
    void* u = PM_NodePool_Get(pool);
    EXPECT_EQ(u, buffer + 8 * i);
  }
  EXPECT_NE(PM_NodePool_Get(pool), nullptr) << "grows past the caller's buffer";
  PM_NodePool_Destroy(pool);

  const int64_t highBefore = IMG_Sys_PoolStatistics(s.sys).highBytes;
  PM_BlockPool* blocks = PM_BlockPool_Create(s.sys, nullptr, 0, 16384, 3 * 16384);
  ASSERT_NE(blocks, nullptr);
  EXPECT_NE(PM_BlockPool_Get(blocks), nullptr);
  EXPECT_NE(PM_BlockPool_Get(blocks), nullptr);
  EXPECT_NE(PM_BlockPool_Get(blocks), nullptr);
  EXPECT_EQ(PM_BlockPool_Get(blocks), nullptr);
  EXPECT_GT(IMG_Sys_PoolStatistics(s.sys).highBytes, highBefore);
  PM_BlockPool_Destroy(blocks);
}

}  // namespace
