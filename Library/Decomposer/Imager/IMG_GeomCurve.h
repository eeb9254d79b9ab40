// Cubic Bezier construction of round shapes: quarter and full circles,
// circular arcs split at every quarter turn, elliptical arcs as circular
// arcs stretched along one axis, and small operations on cubics.  Angles are
// radians from +x towards +y.
#pragma once

#include "Library/Decomposer/Imager/IMG_Types.h"

// Control distance of a quarter circle of radius 1.
constexpr double IMG_GEOM_CIRCLE_K = 0.5522847498309199;
constexpr double IMG_GEOM_HALF_PI = 1.5707963267949;
constexpr double IMG_GEOM_PI = 3.1415926535898;
constexpr double IMG_GEOM_TWO_PI = 6.2831853071796;
constexpr double IMG_GEOM_THREE_HALF_PI = 4.7123889803847;

// An arc of at most one turn has at most this many pieces.
constexpr int IMG_GEOM_MAX_ARC_PIECES = 5;

// Mirrors about the line at 45, 90, 135 or 180 degrees; -1 for any other
// angle, the destination then an unchanged copy.
int IMG_Geom_MirrorBezier(const IMG_Bezier4* src, IMG_Bezier4* dst, int angle);
int IMG_Geom_TranslateBezier(const IMG_Point* offset, const IMG_Bezier4* src, IMG_Bezier4* dst);
// Through the matrix's 2x2 part only.
int IMG_Geom_TransformBezier(const IMG_Matrix* m, const IMG_Bezier4* src, IMG_Bezier4* dst);
// Quadrants 0..3, each in increasing angle order; -1 for another quadrant.
int IMG_Geom_QuarterCircleBezier(double r, IMG_Bezier4* dst, int quadrant);
int IMG_Geom_FullCircleBeziers(double r, IMG_Bezier4* dst, int direction);
// direction 1: increasing angles from a0 to a1 (wrapping through 2 pi when
// a1 < a0); 0: decreasing.  Angles are first brought into one turn.  -1
// when capacity is below the pieces needed or an angle is not finite.
int IMG_Geom_ArcToBeziers(double r, double a0, double a1, IMG_Bezier4* dst, int capacity,
                          int* count, int direction);
int IMG_Geom_EllipseArcToBeziers(double rx, double ry, double a0, double a1, IMG_Bezier4* dst,
                                 int capacity, int* count, int direction);
// One piece of at most a quarter turn; -1 when a0 = a1.
int IMG_Geom_ArcPieceBezier(double r, double a0, double a1, IMG_Bezier4* dst, int direction);
// Polar angles on the ellipse to the parametric angles of its circle.
void IMG_Geom_EllipseArcAngles(double rx, double ry, double* a0, double* a1);
