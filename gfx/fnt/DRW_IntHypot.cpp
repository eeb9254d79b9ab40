// Integer vector lengths: the square root of a 64-bit sum of squares,
// rounded up, corrected after the floating-point estimate so that no
// rounding of the estimate can make it one off.
#include "gfx/fnt/DRW_IntHypot.h"

#include <algorithm>
#include <cmath>

int64_t drw_IntHypot(int32_t x, int32_t y) {
  const uint64_t ax = static_cast<uint64_t>(x < 0 ? -int64_t{x} : x);
  const uint64_t ay = static_cast<uint64_t>(y < 0 ? -int64_t{y} : y);
  // Each square is below 2^62 + 1, so the sum fits 64 bits.
  const uint64_t sum = ax * ax + ay * ay;
  uint64_t n = std::max<uint64_t>(static_cast<uint64_t>(std::sqrt(static_cast<double>(sum))), std::max(ax, ay));
  while (n > std::max(ax, ay) && (n - 1) * (n - 1) >= sum) --n;
  while (n * n < sum) ++n;
  return static_cast<int64_t>(n);
}
