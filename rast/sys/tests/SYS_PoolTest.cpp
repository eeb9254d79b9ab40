// Memory pools of both service contexts: growth, fits, merging, the high
// end, the loan of the middle and the low-memory handler.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "rast/sys/ES_Sys.h"
#include "rast/sys/IMG_Sys.h"
#include "rast/sys/tests/SYS_TestDir.h"

namespace {

constexpr std::size_t kDL = 1 << 20;
constexpr std::size_t kRender = 256 * 1024;

// Two 8-byte aligned areas and an Imager context over them.
struct ImgFixture {
  sys_test::TempDir dir;
  std::vector<uint64_t> dl = std::vector<uint64_t>(kDL / 8);
  std::vector<uint64_t> render = std::vector<uint64_t>(kRender / 8);
  IMG_Sys* sys = nullptr;

  explicit ImgFixture(std::size_t dlBytes = kDL, std::size_t renderBytes = kRender) {
    void* addr[2] = {dl.data(), render.data()};
    std::size_t sizes[2] = {dlBytes, renderBytes};
    sys = IMG_Sys_Create(addr, sizes, 2, dir.path().c_str());
  }
  ~ImgFixture() { IMG_Sys_Destroy(sys); }
  SYS_PoolStats stats() { return IMG_Sys_PoolStatistics(sys); }
};

// Takes every free low-end block by an exact fit (the stores' records
// share the first growth), so that the next request has to grow the end.
void DrainLow(IMG_Sys* sys) {
  for (;;) {
    const SYS_FreeListStats l = IMG_Sys_PoolStatistics(sys).low;
    if (l.blocks == 0) return;
    ASSERT_NE(IMG_Sys_Alloc(sys, static_cast<std::size_t>(l.largestBytes) - 8), nullptr);
  }
}

TEST(SysPoolCreate, RefusesBadKindsShortRegionsAndLongDirectories) {
  sys_test::TempDir dir;
  std::vector<uint64_t> a(kDL / 8), b(kRender / 8);
  void* addr[2] = {a.data(), b.data()};
  const std::string d = dir.path();

  struct Case {
    const char* what;
    int kind;
    std::size_t renderBytes;
    std::size_t dirLength;  // 0: the real directory
    bool ok;
  } cases[] = {
      {"kind 2", 2, kRender, 0, true},
      {"kind 3", 3, kRender, 0, true},
      {"kind 1", 1, kRender, 0, false},
      {"kind 4", 4, kRender, 0, false},
      {"smallest region", 2, 102400, 0, true},
      {"one byte short", 2, 102399, 0, false},
      {"244-character directory", 2, kRender, 244, true},
      {"245-character directory", 2, kRender, 245, false},
  };
  for (const Case& c : cases) {
    std::size_t sizes[2] = {kDL, c.renderBytes};
    const std::string directory = c.dirLength ? std::string(c.dirLength, 'd') : d;
    IMG_Sys* sys = IMG_Sys_Create(addr, sizes, c.kind, directory.c_str());
    EXPECT_EQ(sys != nullptr, c.ok) << c.what;
    IMG_Sys_Destroy(sys);
  }

  std::size_t esSize[1] = {kDL};
  void* esAddr[1] = {a.data()};
  EXPECT_EQ(ES_Sys_Create(esAddr, esSize, 2, d.c_str()), nullptr);
  // The output side's names are a letter longer, so its directory is too.
  EXPECT_EQ(ES_Sys_Create(esAddr, esSize, 1, std::string(244, 'd').c_str()), nullptr);
  ES_Sys* es = ES_Sys_Create(esAddr, esSize, 1, std::string(243, 'd').c_str());
  EXPECT_NE(es, nullptr);
  ES_Sys_Destroy(es);
  IMG_Sys_Destroy(nullptr);
  ES_Sys_Destroy(nullptr);
}

TEST(SysPoolLow, GrowthIsAtLeast1024UnitsAndExactBeyond) {
  struct Case {
    std::size_t bytes;
    int64_t lowBytes;  // low end after the first request
  } cases[] = {
      {0, 1024 * 8},
      {1, 1024 * 8},
      {8176, 1024 * 8},
      {8184, 1024 * 8},   // 1023 payload units + header = 1024
      {8185, 1025 * 8},
      {100000, (12500 + 1) * 8},
  };
  for (const Case& c : cases) {
    ImgFixture f;
    ASSERT_NE(f.sys, nullptr);
    DrainLow(f.sys);
    const int64_t before = f.stats().lowBytes;
    void* p = IMG_Sys_Alloc(f.sys, c.bytes);
    ASSERT_NE(p, nullptr) << c.bytes;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    EXPECT_EQ(f.stats().lowBytes - before, c.lowBytes) << c.bytes;
    IMG_Sys_Free(f.sys, p);
    EXPECT_EQ(f.stats().low.blocks, 1);
    EXPECT_EQ(f.stats().low.sumBytes, c.lowBytes);
  }
}

TEST(SysPoolLow, BestFitPrefersSmallestSurplusAndMergesNeighbours) {
  ImgFixture f;
  DrainLow(f.sys);
  const int64_t drained = f.stats().lowBytes;
  // Carve the first growth into blocks with gaps of different sizes.
  void* a = IMG_Sys_Alloc(f.sys, 800);
  void* b = IMG_Sys_Alloc(f.sys, 8);
  void* c = IMG_Sys_Alloc(f.sys, 160);
  void* d = IMG_Sys_Alloc(f.sys, 8);
  IMG_Sys_Free(f.sys, a);
  IMG_Sys_Free(f.sys, c);
  // 152 bytes (20 units) fit both holes; the smaller one (c, 21 units) is
  // the best fit, and the tail of a block is handed out: one unit above c.
  void* e = IMG_Sys_Alloc(f.sys, 152);
  EXPECT_EQ(e, static_cast<uint8_t*>(c) + 8);
  IMG_Sys_Free(f.sys, e);

  // Freeing b between its free neighbours a and c leaves one block.
  const SYS_FreeListStats before = f.stats().low;
  IMG_Sys_Free(f.sys, b);
  const SYS_FreeListStats after = f.stats().low;
  EXPECT_EQ(after.blocks, before.blocks - 1);
  EXPECT_EQ(after.sumBytes, before.sumBytes + 16);
  IMG_Sys_Free(f.sys, d);
  EXPECT_EQ(f.stats().low.blocks, 1);
  EXPECT_EQ(f.stats().low.sumBytes, f.stats().lowBytes - drained);
}

TEST(SysPoolLow, ExhaustionWithoutHandlerLeavesTheLowEndAlone) {
  ImgFixture f;
  std::vector<void*> taken;
  for (;;) {
    void* p = IMG_Sys_Alloc(f.sys, 30000);
    if (p == nullptr) break;
    taken.push_back(p);
  }
  ASSERT_FALSE(taken.empty());
  const SYS_PoolStats s = f.stats();
  EXPECT_LT(s.middleBytes, (30000 / 8 + 2) * 8);
  EXPECT_EQ(IMG_Sys_Alloc(f.sys, 30000), nullptr);
  EXPECT_EQ(f.stats().lowBytes, s.lowBytes);
  // Small requests still come from what the middle has left.
  EXPECT_NE(IMG_Sys_Alloc(f.sys, 8), nullptr);
}

// Random allocations and frees at both ends against a model of the live
// blocks: payloads never overlap, stay intact, and after everything is
// freed each end is one free run (the high end none at all).
TEST(SysPoolModel, RandomTrafficKeepsBlocksDisjointAndMergesBack) {
  ImgFixture f;
  DrainLow(f.sys);
  const int64_t storeBytes = f.stats().lowBytes;
  std::mt19937 rng(1234);
  struct Live {
    std::size_t bytes;
    bool high;
    uint8_t tag;
  };
  std::map<uint8_t*, Live> live;
  auto check = [&](uint8_t* p, const Live& l) {
    for (std::size_t i = 0; i < l.bytes; ++i)
      if (p[i] != l.tag) return false;
    return true;
  };
  for (int step = 0; step < 4000; ++step) {
    const bool alloc = live.empty() || rng() % 100 < 55;
    if (alloc) {
      const std::size_t bytes = rng() % 3 == 0 ? rng() % 20000 : rng() % 300;
      const bool high = rng() % 2 == 0;
      auto* p = static_cast<uint8_t*>(high ? IMG_Sys_AllocHigh(f.sys, bytes)
                                           : IMG_Sys_Alloc(f.sys, bytes));
      if (p == nullptr) continue;
      auto next = live.lower_bound(p);
      if (next != live.end()) {
        ASSERT_LE(p + bytes, next->first);
      }
      if (next != live.begin()) {
        auto prev = std::prev(next);
        ASSERT_LE(prev->first + prev->second.bytes, p);
      }
      const auto tag = static_cast<uint8_t>(rng());
      std::memset(p, tag, bytes);
      live[p] = {bytes, high, tag};
    } else {
      auto it = live.begin();
      std::advance(it, static_cast<long>(rng() % live.size()));
      ASSERT_TRUE(check(it->first, it->second));
      if (it->second.high) {
        IMG_Sys_FreeHigh(f.sys, it->first);
      } else {
        IMG_Sys_Free(f.sys, it->first);
      }
      live.erase(it);
    }
  }
  for (auto& [p, l] : live) {
    ASSERT_TRUE(check(p, l));
    if (l.high) {
      IMG_Sys_FreeHigh(f.sys, p);
    } else {
      IMG_Sys_Free(f.sys, p);
    }
  }
  const SYS_PoolStats s = f.stats();
  EXPECT_EQ(s.highBytes, 0);
  EXPECT_EQ(s.high.blocks, 0);
  EXPECT_EQ(s.low.blocks, 1);
  EXPECT_EQ(s.low.sumBytes, s.lowBytes - storeBytes);
}

TEST(SysPoolHigh, LowestHighBlockReturnsToTheMiddle) {
  ImgFixture f;
  void* a = IMG_Sys_AllocHigh(f.sys, 100);
  void* b = IMG_Sys_AllocHigh(f.sys, 9000);  // does not fit the first 1024 units
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_GT(a, b);  // the high end grows downward
  // b (1126 units) grew the end by its own size, merged with the free rest
  // of the first growth below a and was cut from that run's top.
  EXPECT_EQ(f.stats().highBytes, (1024 + 1126) * 8);
  EXPECT_EQ(static_cast<uint8_t*>(b) + 1126 * 8, a);
  // Freeing b makes one free run at the bottom, which goes back: only a's
  // own 14 units stay.
  IMG_Sys_FreeHigh(f.sys, b);
  EXPECT_EQ(f.stats().highBytes, 14 * 8);
  IMG_Sys_FreeHigh(f.sys, a);
  EXPECT_EQ(f.stats().highBytes, 0);
  IMG_Sys_FreeHigh(f.sys, nullptr);
}

TEST(SysPoolHigh, BlockedHighEndRefusesAllocationAndFree) {
  ImgFixture f;
  void* a = IMG_Sys_AllocHigh(f.sys, 100);
  IMG_Sys_BlockHigh(f.sys);
  EXPECT_EQ(IMG_Sys_AllocHigh(f.sys, 100), nullptr);
  IMG_Sys_FreeHigh(f.sys, a);
  EXPECT_EQ(f.stats().high.blocks, 1);  // a is still allocated
  IMG_Sys_UnblockHigh(f.sys);
  EXPECT_NE(IMG_Sys_AllocHigh(f.sys, 100), nullptr);
}

TEST(SysPoolLoan, LendsTheTrimmedMiddleAndRefusesAllocationsMeanwhile) {
  ImgFixture f;
  DrainLow(f.sys);
  void* keep = IMG_Sys_Alloc(f.sys, 64);
  void* top = IMG_Sys_Alloc(f.sys, 9000);  // its own growth, at the top of the low end
  void* high = IMG_Sys_AllocHigh(f.sys, 64);
  IMG_Sys_Free(f.sys, top);
  const SYS_PoolStats before = f.stats();

  void* area = nullptr;
  std::size_t size = 0;
  ASSERT_EQ(IMG_Sys_LendFreeArea(f.sys, &area, &size), 0);
  const SYS_PoolStats lent = f.stats();
  // The free run at the top of the low end went back to the middle.
  EXPECT_EQ(lent.lowBytes, before.lowBytes - 1126 * 8);
  EXPECT_EQ(static_cast<int64_t>(size), lent.middleBytes);
  EXPECT_GT(static_cast<uint8_t*>(area), static_cast<uint8_t*>(keep));
  EXPECT_LT(static_cast<uint8_t*>(area) + size, static_cast<uint8_t*>(high));
  std::memset(area, 0xA5, size);  // all of it is usable

  EXPECT_EQ(IMG_Sys_Alloc(f.sys, 8), nullptr);
  EXPECT_EQ(IMG_Sys_AllocHigh(f.sys, 8), nullptr);
  IMG_Sys_FreeHigh(f.sys, high);
  EXPECT_EQ(f.stats().highBytes, lent.highBytes);  // left allocated
  const int64_t freeBytes = f.stats().low.sumBytes;
  IMG_Sys_Free(f.sys, keep);  // still works
  EXPECT_EQ(f.stats().low.sumBytes, freeBytes + 9 * 8);

  ASSERT_EQ(IMG_Sys_ReturnFreeArea(f.sys), 0);
  EXPECT_NE(IMG_Sys_Alloc(f.sys, 8), nullptr);
  IMG_Sys_FreeHigh(f.sys, high);
  EXPECT_EQ(f.stats().highBytes, 0);
}

TEST(SysPoolLoan, ReturnWorksOnTheCurrentPoolOnly) {
  ImgFixture f;
  void* area;
  std::size_t size;
  IMG_Sys_LendFreeArea(f.sys, &area, &size);
  EXPECT_EQ(static_cast<int64_t>(size), f.stats().totalBytes - f.stats().lowBytes);
  IMG_Sys_UseRenderBuffer(f.sys);
  EXPECT_NE(IMG_Sys_Alloc(f.sys, 8), nullptr);  // the render buffer is not lent
  IMG_Sys_ReturnFreeArea(f.sys);                 // clears nothing that was lent
  IMG_Sys_UseDLArea(f.sys);
  EXPECT_EQ(IMG_Sys_Alloc(f.sys, 8), nullptr);
  IMG_Sys_ReturnFreeArea(f.sys);
  EXPECT_NE(IMG_Sys_Alloc(f.sys, 8), nullptr);
}

// A display list in the high end that the handler can throw away.
struct Fallback {
  IMG_Sys* sys;
  std::vector<void*> highBlocks;
  int calls = 0;
  static int Run(void* object) {
    auto* self = static_cast<Fallback*>(object);
    self->calls++;
    for (void* b : self->highBlocks) IMG_Sys_FreeHigh(self->sys, b);
    self->highBlocks.clear();
    return 0;
  }
};

TEST(SysPoolHandler, CalledOnceWhenTheLowEndCannotGrow) {
  ImgFixture f;
  Fallback fb{f.sys, {}};
  IMG_Sys_SetLowMemoryHandler(f.sys, 1048576000, &Fallback::Run, &fb);
  // The display list takes most of the pool from the high end...
  for (;;) {
    void* b = IMG_Sys_AllocHigh(f.sys, 60000);
    if (b == nullptr) break;
    fb.highBlocks.push_back(b);
  }
  ASSERT_GT(fb.highBlocks.size(), 10u);
  // ...then the low end runs out, the handler frees the list, and the
  // request is met.
  int got = 0;
  while (fb.calls == 0 && got < 1000) {
    ASSERT_NE(IMG_Sys_Alloc(f.sys, 20000), nullptr);
    ++got;
  }
  EXPECT_EQ(fb.calls, 1);
  EXPECT_EQ(f.stats().highBytes, 0);

  // A request that even an empty high end cannot meet calls it once and fails.
  EXPECT_EQ(IMG_Sys_Alloc(f.sys, 2 * kDL), nullptr);
  EXPECT_LE(fb.calls, 2);
}

TEST(SysPoolHandler, NotCalledWhenBlockedOrHopeless) {
  ImgFixture f;
  Fallback fb{f.sys, {}};
  IMG_Sys_SetLowMemoryHandler(f.sys, 1048576000, &Fallback::Run, &fb);
  IMG_Sys_BlockHigh(f.sys);
  while (IMG_Sys_Alloc(f.sys, 20000) != nullptr) {
  }
  EXPECT_EQ(fb.calls, 0);
  IMG_Sys_UnblockHigh(f.sys);

  // Registered while the high end already held most of the pool: even
  // emptying it to that mark leaves no room, so the handler is spared.
  ImgFixture g;
  Fallback gb{g.sys, {}};
  while (void* b = IMG_Sys_AllocHigh(g.sys, 60000)) gb.highBlocks.push_back(b);
  IMG_Sys_SetLowMemoryHandler(g.sys, 1048576000, &Fallback::Run, &gb);
  while (IMG_Sys_Alloc(g.sys, 20000) != nullptr) {
  }
  EXPECT_EQ(gb.calls, 0);
}

TEST(SysPoolHandler, HighLimitCapsTheHighEnd) {
  ImgFixture f;
  Fallback fb{f.sys, {}};
  IMG_Sys_SetLowMemoryHandler(f.sys, 3 * 8192, &Fallback::Run, &fb);
  EXPECT_NE(IMG_Sys_AllocHigh(f.sys, 8000), nullptr);
  EXPECT_NE(IMG_Sys_AllocHigh(f.sys, 8000), nullptr);
  EXPECT_NE(IMG_Sys_AllocHigh(f.sys, 8000), nullptr);
  EXPECT_EQ(IMG_Sys_AllocHigh(f.sys, 8000), nullptr);
}

TEST(SysPoolEs, LowEndOnlyBuildAllocatesFreesAndReportsNoHighEnd) {
  sys_test::TempDir dir;
  std::vector<uint64_t> area(kDL / 8);
  void* addr[1] = {area.data()};
  std::size_t size[1] = {kDL};
  ES_Sys* es = ES_Sys_Create(addr, size, 1, dir.path().c_str());
  ASSERT_NE(es, nullptr);
  std::vector<void*> taken;
  while (void* p = ES_Sys_Alloc(es, 50000)) taken.push_back(p);
  EXPECT_GT(taken.size(), 15u);
  SYS_PoolStats s = ES_Sys_PoolStatistics(es);
  EXPECT_EQ(s.highBytes, 0);
  for (void* p : taken) ES_Sys_Free(es, p);
  s = ES_Sys_PoolStatistics(es);
  // The store's own records (in the first growth) stay; everything else
  // merged back.
  EXPECT_LE(s.low.blocks, 2);
  EXPECT_GT(s.low.sumBytes, s.lowBytes - 8192);
  ES_Sys_Destroy(es);
  s = ES_Sys_PoolStatistics(es);
  EXPECT_EQ(s.low.blocks, 1);
  EXPECT_EQ(s.low.sumBytes, s.lowBytes);
}

// Both contexts as one job uses them: objects from both ends, a rendering
// over the lent middle with the render buffer current, temporary files on
// both sides, and everything back at the end.
TEST(SysJob, SimulatedJobLeavesTheLowEndsEmpty) {
  ImgFixture img(kDL, kRender);
  ASSERT_NE(img.sys, nullptr);
  std::vector<uint64_t> ctl(kDL / 8);
  void* addr[1] = {ctl.data()};
  std::size_t size[1] = {kDL};
  ES_Sys* es = ES_Sys_Create(addr, size, 1, img.dir.path().c_str());
  ASSERT_NE(es, nullptr);
  const SYS_PoolStats esStart = ES_Sys_PoolStatistics(es);
  const SYS_PoolStats dlStart = img.stats();

  Fallback fb{img.sys, {}};
  IMG_Sys_SetLowMemoryHandler(img.sys, 1048576000, &Fallback::Run, &fb);
  std::vector<void*> objects;
  for (int page = 0; page < 3; ++page) {
    for (int i = 0; i < 40; ++i) objects.push_back(IMG_Sys_Alloc(img.sys, 500 + i * 37));
    for (int i = 0; i < 50; ++i) fb.highBlocks.push_back(IMG_Sys_AllocHigh(img.sys, 4000));
    std::FILE* spill = IMG_Sys_CreateTempFile(img.sys);
    ASSERT_NE(spill, nullptr);
    std::fputs("spilled image", spill);

    void* area;
    std::size_t areaSize;
    IMG_Sys_LendFreeArea(img.sys, &area, &areaSize);
    IMG_Sys_UseRenderBuffer(img.sys);
    void* renderObject = IMG_Sys_Alloc(img.sys, 2000);
    ASSERT_NE(renderObject, nullptr);
    std::memset(area, 0, areaSize);
    IMG_Sys_Free(img.sys, renderObject);
    IMG_Sys_UseDLArea(img.sys);
    IMG_Sys_ReturnFreeArea(img.sys);

    void* esObject = ES_Sys_Alloc(es, 70000);
    ASSERT_NE(esObject, nullptr);
    std::FILE* pageFile = ES_Sys_CreateTempFile(es);
    ASSERT_NE(pageFile, nullptr);
    EXPECT_EQ(ES_Sys_CloseFile(es, pageFile), 0);
    ES_Sys_Free(es, esObject);

    EXPECT_EQ(IMG_Sys_CloseFile(img.sys, spill), 0);
    Fallback::Run(&fb);
    fb.calls = 0;
  }
  for (void* o : objects) IMG_Sys_Free(img.sys, o);

  const SYS_PoolStats dl = img.stats();
  EXPECT_EQ(dl.highBytes, 0);
  EXPECT_EQ(dl.low.sumBytes - dlStart.low.sumBytes, dl.lowBytes - dlStart.lowBytes);
  const SYS_PoolStats esEnd = ES_Sys_PoolStatistics(es);
  EXPECT_EQ(esEnd.low.sumBytes - esStart.low.sumBytes, esEnd.lowBytes - esStart.lowBytes);
  ES_Sys_Destroy(es);
  EXPECT_TRUE(img.dir.empty());
}

TEST(SysPool, DLAreaSizeIsTheDisplayListRegion) {
  ImgFixture f;
  IMG_Sys_UseRenderBuffer(f.sys);
  const std::size_t s = IMG_Sys_GetDLAreaSize(f.sys);
  EXPECT_LT(s, kDL);
  EXPECT_GT(s, kDL - 256);
}

}  // namespace
