// Run code and fixed-point helpers of the display-list record format.
#include "Library/Decomposer/PageManager/PM_DLRecord.h"

#include <cmath>

int32_t PM_DLRecord_Fixed(double v) {
  // Beyond 2^15 no 16.16 value exists anyway; the cut keeps the float
  // conversion defined.
  if (v > 1e6) v = 1e6;
  if (v < -1e6) v = -1e6;
  const double f = static_cast<double>(static_cast<float>(v)) * 65536.0;
  if (!(f > -2147483648.0)) return INT32_MIN;  // also NaN
  if (f >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(std::trunc(f));
}
