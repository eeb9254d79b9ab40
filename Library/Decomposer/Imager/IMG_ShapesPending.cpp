// The curved shapes other than the circle, and the raster shapes, until
// they are built: none can be made, so their commands fail and the page
// goes on.
#include "Library/Decomposer/Imager/IMG_BitmapShape.h"
#include "Library/Decomposer/Imager/IMG_CurvedShapes.h"

IMG_GeometricShape* IMG_EllipseArcShape_Create(IMG_JobContext*, float, float, const IMG_Point*,
                                               float, float, int32_t) {
  return nullptr;
}
IMG_GeometricShape* IMG_BezierShape_Create(IMG_JobContext*, uint16_t, const IMG_Point*,
                                           IMG_Point*) {
  return nullptr;
}
IMG_GeometricShape* IMG_RoundRectangleShape_Create(IMG_JobContext*, const IMG_Point*,
                                                   const IMG_Point*, float, float) {
  return nullptr;
}
IMG_BitmapShape* IMG_BitmapShape_Create(IMG_JobContext*, const IMG_Point*, const void*) {
  return nullptr;
}
IMG_BitmapShape* IMG_ImageMaskShape_Create(IMG_JobContext*, IMG_ImageMaskRecord*,
                                           const uint8_t*) {
  return nullptr;
}
IMG_BitmapShape* IMG_ImageShape_Create(IMG_JobContext*, IMG_ImageRecord*, const uint8_t*,
                                       const uint8_t*, const uint8_t*, const char*) {
  return nullptr;
}
