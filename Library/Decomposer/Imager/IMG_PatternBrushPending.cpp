// The pattern brushes until their tiles can be realised: none can be made,
// so a pattern call fails and the page keeps its previous brush slot empty.
#include "Library/Decomposer/Imager/IMG_Brush.h"

IMG_Brush* IMG_HatchBrush_Create(IMG_JobContext*, const IMG_HatchRecord*) { return nullptr; }
IMG_Brush* IMG_MaskBrush_Create(IMG_JobContext*, const IMG_MaskPatternRecord*, const uint8_t*) {
  return nullptr;
}
IMG_Brush* IMG_RasterBrush_Create(IMG_JobContext*, const IMG_RasterPatternRecord*,
                                  const uint8_t*) {
  return nullptr;
}
