// Shapes that carry raster data to the page manager: font bitmaps, images
// and image masks.
#pragma once

#include <cstdint>

#include "Library/Decomposer/Imager/IMG_JobContext.h"
#include "Library/Decomposer/Imager/IMG_Records.h"
#include "Library/Decomposer/Imager/IMG_Types.h"

struct IMG_BitmapShape;
struct IMG_PageManagerInterface;
struct IMG_TagFilter2Bit;

struct IMG_BitmapShape {
  int (*destroy)(IMG_BitmapShape* shape);
  int (*draw)(IMG_BitmapShape* shape, IMG_PageManagerInterface* pmi, IMG_TagFilter2Bit* tagFilter,
              const IMG_Matrix* ctm);
  uint8_t kind;  // 1 bitmap, 2 image, 3 image mask
  IMG_JobContext context;
};

IMG_BitmapShape* IMG_BitmapShape_Create(IMG_JobContext* context, const IMG_Point* position,
                                        const void* bitmap);
IMG_BitmapShape* IMG_ImageMaskShape_Create(IMG_JobContext* context, IMG_ImageMaskRecord* record,
                                           const uint8_t* mask);
IMG_BitmapShape* IMG_ImageShape_Create(IMG_JobContext* context, IMG_ImageRecord* record,
                                       const uint8_t* reserved, const uint8_t* palette,
                                       const uint8_t* image, const char* dataFileName);
