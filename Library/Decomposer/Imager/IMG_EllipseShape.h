// The circular arc shape: circles, arcs and pies of one radius, and the
// round caps and joins of strokes.
#pragma once

#include "Library/Decomposer/Imager/IMG_GeometricShape.h"
#include "Library/Decomposer/Imager/IMG_Types.h"

struct IMG_PathData;

struct IMG_EllipseShape {
  IMG_GeometricShapeOps ops;
  IMG_JobContext* context;
  IMG_Point centre;
  float radius;
  float startAngle;  // degrees
  float endAngle;
  int kind;          // 0 arc, 1 chord, 2 pie
  IMG_PathData* data;
  unsigned char outlineCached;
};

// Angles in degrees; null when memory is short.
IMG_EllipseShape* IMG_EllipseShape_Create(IMG_JobContext* context, float radius,
                                          const IMG_Point* centre, float startAngle,
                                          float endAngle, int kind);
// Adds the arc as a new closed subpath (through the matrix when transform is
// 1); -1 for angles outside -360..360.
int IMG_EllipseShape_BuildPath(IMG_EllipseShape* shape, IMG_Path* path, IMG_GraphicsContext* gc,
                               int transform);
// The fill without its object bracket, for the round pieces of a stroke
// that already has its own.
int IMG_EllipseShape_FillUser(IMG_EllipseShape* shape, IMG_PageManagerInterface* pmi,
                              IMG_GraphicsContext* gc);
