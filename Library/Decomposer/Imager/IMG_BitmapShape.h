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

// The head of a font bitmap record, little-endian, 18 bytes before the
// rows: f32 dx at 0, f32 dy at 4 (offset of the bitmap from the position),
// u16 width in pixels at 8, u16 rows at 10, the 8-bit row-byte field at 12
// and five reserved bytes.  Rows wider than 2,047 pixels carry 256 row
// bytes per whole 2,048 pixels outside the 8-bit field.
constexpr int IMG_FONT_BITMAP_HEAD_BYTES = 18;

struct IMG_FontBitmapHead {
  float dx;
  float dy;
  uint16_t width;
  uint16_t rows;
  uint8_t rowByteField;
};

void IMG_FontBitmap_ReadHead(const uint8_t* record, IMG_FontBitmapHead* head);

inline uint16_t IMG_FontBitmap_RowBytes(const IMG_FontBitmapHead& head) {
  return static_cast<uint16_t>(256 * (head.width / 2048) + head.rowByteField);
}
