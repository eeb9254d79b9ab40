// The two shapes that paint the pieces of a stroke: a convex polygon of 3
// or 4 points (joins, caps, the wide segments of the transformed kinds) and
// a segment with a width (the segments and square caps in device space).
// Both sample their edges at the centres of the rows they cover.
#pragma once

#include <cstdint>

#include "Library/Decomposer/Imager/IMG_GeometricShape.h"
#include "Library/Decomposer/Imager/IMG_Types.h"

// Thin pieces are widened by this much on each side so that neighbouring
// pieces of one stroke leave no hairline gaps.
constexpr float IMG_GEOM_PIECE_WIDENING = 0.05f;

struct IMG_PolygonObject {
  IMG_GeometricShapeOps ops;
  IMG_JobContext* owner;
  int32_t count;
  IMG_Point points[4];
  int32_t widening;
};

struct IMG_WideSegmentObject {
  IMG_GeometricShapeOps ops;
  IMG_JobContext* owner;
  float width;
  IMG_Point p0;
  IMG_Point p1;
  int32_t widening;
};

// count points copied from `points` when given; widening off.
IMG_PolygonObject* IMG_Geom_CreatePolygonObject(IMG_JobContext* owner, int32_t count,
                                                const IMG_Point* points);
IMG_WideSegmentObject* IMG_Geom_CreateWideSegmentObject(IMG_JobContext* owner, float width,
                                                        const IMG_Point* p0, const IMG_Point* p1);

// Fill without object of each (device coordinates, straight to the page).
int IMG_Geom_PolygonFill(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                         IMG_GraphicsContext* gc);
int IMG_Geom_WideSegmentFill(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                             IMG_GraphicsContext* gc);
// Rows from the one nearest to top y to the one nearest to bottom y.
int IMG_Geom_FillThinBox(IMG_PageManagerInterface* pmi, float leftX, float topY, float rightX,
                         float bottomY);
