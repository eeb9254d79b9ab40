// Run code and fixed-point helpers of the display-list record format.
#include "Library/Decomposer/PageManager/PM_DLRecord.h"

#include <cmath>

int PM_DLRecord_EncodeSpan(int32_t delta, int32_t width, int32_t step, uint8_t out[4]) {
  if (step < 0 || step > 1 || width < 1) return 0;
  if (delta >= -4 && delta <= 3 && width <= 7) {
    out[0] = static_cast<uint8_t>(width * 16 + step * 8 + (delta + 4));
    return 1;
  }
  if (delta >= -64 && delta <= 63 && width <= 63) {
    out[0] = static_cast<uint8_t>(0x80 + width);
    out[1] = static_cast<uint8_t>(step * 128 + (delta + 64));
    return 2;
  }
  if (delta >= -16384 && delta <= 16383 && width <= 16383) {
    const int32_t d = delta + 16384;
    out[0] = static_cast<uint8_t>(0xC0 + (width >> 8));
    out[1] = static_cast<uint8_t>(width & 0xFF);
    out[2] = static_cast<uint8_t>(step * 128 + (d >> 8));
    out[3] = static_cast<uint8_t>(d & 0xFF);
    return 4;
  }
  return 0;
}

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
