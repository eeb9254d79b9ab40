// Conversion of device coordinates to rows and columns.  Coordinates from
// applications may be huge or not finite; they are clamped well inside the
// 32-bit range before the conversion, so that the page-manager interface
// rejects them as off the page instead of the conversion overflowing.
#pragma once

#include <cstdint>

constexpr double IMG_GEOM_ROW_LIMIT = 1073741824.0;  // 2^30

// Truncation toward zero of a clamped value; NaN goes to the negative limit.
inline int32_t IMG_Geom_Trunc(double v) {
  if (!(v > -IMG_GEOM_ROW_LIMIT)) return static_cast<int32_t>(-IMG_GEOM_ROW_LIMIT);
  if (!(v < IMG_GEOM_ROW_LIMIT)) return static_cast<int32_t>(IMG_GEOM_ROW_LIMIT);
  return static_cast<int32_t>(v);
}
