// The driver's length unit, 1/18432 inch, and its conversions; each is
// computed in floating point and truncated toward zero.
#pragma once

#include <cstdint>

constexpr double kUnitsPerInch = 18432.0;
constexpr double kMicronsPerInch = 25400.0;

inline int32_t len_FromMicrons(int32_t microns) {
  return static_cast<int32_t>(static_cast<double>(microns) * kUnitsPerInch / kMicronsPerInch);
}
inline int32_t len_ToMicrons(uint32_t units) {
  return static_cast<int32_t>(static_cast<double>(units) * kMicronsPerInch / kUnitsPerInch);
}
inline int32_t len_ToPixels(uint32_t units, int32_t dpi) {
  return static_cast<int32_t>(static_cast<double>(units) * dpi / kUnitsPerInch);
}
// Model records measure in tenths of a millimetre.
inline int32_t len_FromTenths(int32_t tenths) { return len_FromMicrons(tenths * 100); }
// Back to tenths of a millimetre, rounding half up.
inline int32_t len_ToTenths(int32_t units) {
  return (len_ToMicrons(static_cast<uint32_t>(units)) + 50) / 100;
}
