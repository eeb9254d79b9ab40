// The grey of monochrome output.
#include "gfx/cmx/DRW_InkGrey.h"

void drw_RgbToInkGrey(const uint8_t* source, uint8_t* destination, size_t pixels) {
  if (source == nullptr || destination == nullptr) return;
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t* p = source + 3 * i;
    // The weights add up to 256, so a grey v gives exactly 255 - v.
    const unsigned light = (28u * p[0] + 151u * p[1] + 77u * p[2]) >> 8;
    destination[i] = static_cast<uint8_t>(255u - light);
  }
}
