// The curved shapes made from drawing and path commands (the circle is the
// geometry's own IMG_EllipseShape).  Each is a geometric shape; the point
// arrays pass into the shape's ownership.
#pragma once

#include <cstdint>

#include "Library/Decomposer/Imager/IMG_GeometricShape.h"
#include "Library/Decomposer/Imager/IMG_Types.h"

IMG_GeometricShape* IMG_EllipseArcShape_Create(IMG_JobContext* context, float rx, float ry,
                                               const IMG_Point* centre, float start, float end,
                                               int32_t kind);
// 3 n points; start NULL continues from the path's current point.
IMG_GeometricShape* IMG_BezierShape_Create(IMG_JobContext* context, uint16_t n,
                                           const IMG_Point* start, IMG_Point* points);
IMG_GeometricShape* IMG_RoundRectangleShape_Create(IMG_JobContext* context,
                                                   const IMG_Point* corner1,
                                                   const IMG_Point* corner2, float rx, float ry);

// The angles an elliptical or circular arc is built from: start and end in
// radians (a negative angle counts from the other side, and a full turn
// from a negative start keeps its turn) and the direction from the angles
// as given; false for angles outside -360..360 or a sweep above 360.
bool IMG_EllipseArcShape_Angles(float start, float end, double* a0, double* a1, int* direction);
