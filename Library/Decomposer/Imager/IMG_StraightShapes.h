// The shapes with straight edges: polylines, scanline sets, rectangles and
// rectangle sets.  Each is made for one drawing command and destroyed by
// the page right after it was drawn.
#pragma once

#include <cstdint>

#include "Library/Decomposer/Imager/IMG_GeometricShape.h"
#include "Library/Decomposer/Imager/IMG_Types.h"

struct IMG_PolylineShape {
  IMG_GeometricShapeOps ops;
  IMG_JobContext* context;
  uint16_t count;
  IMG_Point* points;  // owned
};

struct IMG_ScanlineSetShape {
  IMG_GeometricShapeOps ops;
  IMG_JobContext* context;
  uint16_t count;
  IMG_Point* starts;   // owned
  uint16_t* lengths;   // owned, user units
};

struct IMG_RectangleShape {
  IMG_GeometricShapeOps ops;
  IMG_JobContext* context;
  IMG_Point corner1;
  IMG_Point corner2;
  uint8_t exact;  // 0: the far edges are excluded
};

struct IMG_RectangleSetShape {
  IMG_GeometricShapeOps ops;
  IMG_JobContext* context;
  uint16_t total;
  uint16_t blocks;
  float startY;
  const uint16_t* rows;
  const uint16_t* columns;
  const float* heights;
  const float* x;
  const float* widths;
  int32_t owned;  // 1: the five arrays are freed with the shape
};

// The arrays pass into the shape's ownership; NULL when the pool is empty.
IMG_GeometricShape* IMG_PolylineShape_Create(IMG_JobContext* context, uint16_t count,
                                             IMG_Point* points);
IMG_GeometricShape* IMG_ScanlineSet_Create(IMG_JobContext* context, uint16_t count,
                                           IMG_Point* starts, uint16_t* lengths);
IMG_GeometricShape* IMG_RectangleShape_Create(IMG_JobContext* context, const IMG_Point* corner1,
                                              const IMG_Point* corner2, int32_t exact);
IMG_GeometricShape* IMG_RectangleSetShape_Create(IMG_JobContext* context, uint16_t total,
                                                 uint16_t blocks, float startY,
                                                 const uint16_t* rows, const uint16_t* columns,
                                                 const float* heights, const float* x,
                                                 const float* widths, int32_t owned);
