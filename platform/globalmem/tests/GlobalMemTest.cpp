// Sized blocks: their size, zeroing and the fault injection, also for large
// blocks that come back from those given back before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"

namespace {

bool AllZero(const void* block, size_t bytes) {
  const auto* p = static_cast<const unsigned char*>(block);
  return std::all_of(p, p + bytes, [](unsigned char b) { return b == 0; });
}

TEST(GlobalMem, LargeBlocksGivenBackComeAgainZeroedAndWithTheirNewSize) {
  constexpr size_t kLarge = size_t{3} << 20;
  // Sizes the same, a little smaller and much smaller than the block given
  // back, each written through before it goes back.
  for (size_t bytes : {kLarge, kLarge - 4096, kLarge / 3, kLarge + 1}) {
    void* dirty = GlobalAlloc(GMEM_FIXED, kLarge);
    ASSERT_NE(dirty, nullptr);
    std::memset(dirty, 0xA5, kLarge);
    GlobalFree(dirty);
    void* block = GlobalAlloc(GPTR, bytes);
    ASSERT_NE(block, nullptr) << bytes;
    EXPECT_EQ(GlobalSize(block), bytes);
    EXPECT_TRUE(AllZero(block, bytes)) << bytes;
    std::memset(block, 0x5A, bytes);
    GlobalFree(block);
  }
  // Two large blocks live at once, the small ones beside them untouched.
  void* a = GlobalAlloc(GPTR, kLarge);
  void* b = GlobalAlloc(GPTR, kLarge);
  void* small = GlobalAlloc(GPTR, 100);
  ASSERT_TRUE(a != nullptr && b != nullptr && small != nullptr);
  EXPECT_NE(a, b);
  EXPECT_TRUE(AllZero(a, kLarge) && AllZero(b, kLarge) && AllZero(small, 100));
  EXPECT_EQ(GlobalSize(small), 100u);
  for (void* p : {a, b, small}) EXPECT_EQ(GlobalFree(p), nullptr);
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
  EXPECT_EQ(GlobalSize(nullptr), 0u);
}

TEST(GlobalMem, AnInjectedFailureHoldsEvenWhenAKeptBlockWouldFit) {
  constexpr size_t kLarge = size_t{2} << 20;
  GlobalFree(GlobalAlloc(GPTR, kLarge));
  GMEM_FailNextOfSize(kLarge);
  SetLastError(0);
  EXPECT_EQ(GlobalAlloc(GPTR, kLarge), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  void* next = GlobalAlloc(GPTR, kLarge);
  EXPECT_NE(next, nullptr);
  GlobalFree(next);
}

// A pointer that is no live block (a malloc'd record, one on the stack, a
// block already given back, the inside of a block) has size 0 and is not
// freed; the address sanitizer would see any read in front of one.
TEST(GlobalMem, ForeignPointersHaveNoSizeAndAreNotFreed) {
  auto* heap = static_cast<unsigned char*>(std::malloc(220));
  unsigned char stack[64] = {};
  void* live = GlobalAlloc(GPTR, 500);
  ASSERT_NE(live, nullptr);
  void* gone = GlobalAlloc(GPTR, 48);
  ASSERT_NE(gone, nullptr);
  GlobalFree(gone);
  const void* foreign[] = {heap + 16, stack + 32, gone, static_cast<unsigned char*>(live) + 16};
  for (const void* p : foreign) {
    EXPECT_EQ(GlobalSize(p), 0u);
    SetLastError(0);
    EXPECT_EQ(GlobalFree(const_cast<void*>(p)), p);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  EXPECT_EQ(GlobalSize(live), 500u);
  EXPECT_EQ(GlobalFree(live), nullptr);
  EXPECT_EQ(GlobalSize(live), 0u);
  std::free(heap);
}

// Resizing keeps the contents; a fixed block grows beyond its room only
// when it may move, and a failed resize leaves the old block whole.
TEST(GlobalMem, ReAllocKeepsTheContentsAndAFailedOneKeepsTheBlock) {
  auto* block = static_cast<unsigned char*>(GlobalAlloc(GMEM_FIXED, 64));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 64; ++i) block[i] = static_cast<unsigned char>(i + 1);
  // Smaller, in place; then back to its size, the growth zeroed.
  EXPECT_EQ(GlobalReAlloc(block, 16, 0), block);
  EXPECT_EQ(GlobalSize(block), 16u);
  EXPECT_EQ(GlobalReAlloc(block, 64, GMEM_ZEROINIT), block);
  EXPECT_EQ(block[15], 16);
  EXPECT_TRUE(AllZero(block + 16, 48));
  SetLastError(0);
  EXPECT_EQ(GlobalReAlloc(block, 4096, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(GlobalSize(block), 64u);
  GMEM_FailNextOfSize(4096);
  EXPECT_EQ(GlobalReAlloc(block, 4096, GMEM_MOVEABLE), nullptr);
  EXPECT_EQ(GlobalSize(block), 64u);
  auto* moved = static_cast<unsigned char*>(GlobalReAlloc(block, 4096, GMEM_MOVEABLE | GMEM_ZEROINIT));
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(GlobalSize(moved), 4096u);
  EXPECT_EQ(moved[0], 1);
  EXPECT_EQ(moved[15], 16);
  EXPECT_TRUE(AllZero(moved + 16, 4096 - 16));
  if (moved != block) {
    EXPECT_EQ(GlobalSize(block), 0u);
  }
  EXPECT_EQ(GlobalReAlloc(moved, 8, GMEM_MODIFY), moved);
  EXPECT_EQ(GlobalSize(moved), 4096u);
  unsigned char stack[16] = {};
  SetLastError(0);
  EXPECT_EQ(GlobalReAlloc(stack, 8, GMEM_MOVEABLE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GlobalFree(moved), nullptr);
}

}  // namespace
