// Integer vector lengths: fixed cases at the 32-bit edges, and random
// vectors held to the definition with 128-bit arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>

#include "gfx/fnt/DRW_IntHypot.h"

namespace {

// Pins drw_IntHypot as a length rounded up: (1, 1) gives 2 because 1 * 1 falls short of 1 + 1. The
// table adds 32-bit extremes, some with lengths that need 64 bits, and the random test then checks
// the same rule from both sides.
TEST(DrwIntHypot, EdgesOfThe32BitRange) {
  struct Case {
    int32_t x, y;
    int64_t n;
  };
  const Case cases[] = {
      {0, 0, 0},          {3, 4, 5},           {-3, -4, 5},       {1, 1, 2},
      {4096, 0, 4096},    {0, -4096, 4096},    {INT32_MAX, 0, INT32_MAX},
      {INT32_MIN, 0, 2147483648LL},            {INT32_MIN, INT32_MIN, 3037000500LL},
      {INT32_MAX, INT32_MAX, 3037000499LL},
  };
  for (const Case& c : cases) EXPECT_EQ(drw_IntHypot(c.x, c.y), c.n) << c.x << "," << c.y;
}

TEST(DrwIntHypot, SmallestLengthWhoseSquareCoversTheSum) {
  std::mt19937 rng(57);
  std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
  std::uniform_int_distribution<int32_t> small(-5000, 5000);
  for (int i = 0; i < 20000; ++i) {
    const bool wide = i % 2 == 0;
    const int32_t x = wide ? any(rng) : small(rng), y = wide ? any(rng) : small(rng);
    // Two squares of 2^62 add up to 2^63, one more than int64_t holds.
    const __int128 sum = static_cast<__int128>(x) * x + static_cast<__int128>(y) * y;
    const __int128 n = drw_IntHypot(x, y);
    // Widened before the minus, since -INT32_MIN does not fit 32 bits.
    const __int128 least = std::max<__int128>(x < 0 ? -static_cast<__int128>(x) : x, y < 0 ? -static_cast<__int128>(y) : y);
    ASSERT_GE(n, least);
    ASSERT_GE(n * n, sum) << x << "," << y;
    // For (0, 0), n - 1 would be -1, whose square is not below 0.
    if (n > least) {
      ASSERT_LT((n - 1) * (n - 1), sum) << x << "," << y;
    }
  }
}

}  // namespace
