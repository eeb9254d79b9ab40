// Stand-ins until the document lifecycle and the colour matching are built:
// no page mode, colours pass unconverted (the colour matching's answer when
// no step is chosen), and no page colour is tested.
#include <cstring>

#include "gfx/drw/DRW_Later.h"

int doc_InPageMode(GFXPDEV*) { return 0; }
int32_t doc_PageModeScreen(GFXPDEV*) { return 0; }
int cmx_ConvertImage(CMXSTATE*, uint32_t*, GFXPDEV*, DRV_DEVMODE*, const uint8_t* source, uint8_t* destination,
                     int32_t width, int32_t rows, int32_t, int32_t, int32_t) {
  if (source == nullptr || destination == nullptr || width < 0 || rows < 0) return -1;
  if (width > 65535 || rows > 65535) return -5;
  std::memcpy(destination, source, size_t{3} * static_cast<size_t>(width) * static_cast<size_t>(rows));
  return 1;
}
int cmx_DetectImageColour(uint32_t* greyCell, void*, GFXPDEV*, const uint8_t*, int32_t, int32_t, const uint8_t*,
                          int32_t, int32_t, int32_t) {
  if (greyCell != nullptr) *greyCell = 4;
  return 0;
}
