// Affine helpers shared by paths, shapes and the geometry.  A matrix is six
// floats with x' = a x + c y + e, y' = b x + d y + f; the double form is a
// 3x3 row-order matrix m with x' = x m0 + y m3 + m6, y' = x m1 + y m4 + m7.
#pragma once

#include <cstdint>

#include "Library/Decomposer/Imager/IMG_Types.h"

int IMG_Matrix_TransformXY(const IMG_Matrix* m, int n, const float* x, const float* y,
                           float* outX, float* outY);
int IMG_Matrix_TransformPoints(const IMG_Matrix* m, int n, const IMG_Point* in, IMG_Point* out);
int IMG_Matrix_TransformVectors(const IMG_Matrix* m, int n, const IMG_Point* in, IMG_Point* out);
int IMG_Matrix_TransformPointsD(const double* m, int n, const IMG_Point* in, IMG_Point* out);
// 0 when the matrix keeps angles (equal, orthogonal columns), else 1.
int IMG_Matrix_CheckConformal(const IMG_Matrix* m);
// -1 when |a d - c b| <= 0.0001; else 0 and the inverse in out[9].
int IMG_Matrix_Invert(const IMG_Matrix* m, double* out);
// Length after the matrix's linear part of the vector perpendicular to the
// direction with the given length.
int IMG_Matrix_TransformedWidth(const IMG_Matrix* m, const IMG_Point* direction, float width,
                                float* length);

// Orientation classes of an axis-aligned matrix, named by how device
// corners relate to user corners; -1 when the matrix is not axis-aligned.
enum : int {
  IMG_ORIENT_NONE = -1,
  IMG_ORIENT_0 = 0,      // a > 0, d > 0 (also a degenerate diagonal)
  IMG_ORIENT_9 = 9,      // b > 0, c < 0: x mirrored
  IMG_ORIENT_18 = 18,    // a < 0, d < 0: both mirrored
  IMG_ORIENT_27 = 27,    // b < 0, c > 0: y mirrored
  IMG_ORIENT_100 = 100,  // a > 0, d < 0: y mirrored
  IMG_ORIENT_109 = 109,  // b > 0, c > 0: transposed, nothing mirrored
  IMG_ORIENT_118 = 118,  // a < 0, d > 0: x mirrored
  IMG_ORIENT_127 = 127,  // b < 0, c < 0: transposed, both mirrored
};
int IMG_Matrix_GetOrientation(const IMG_Matrix* m);
// Which device axes a class mirrors, so that the first corner of a
// transformed rectangle is no longer the smaller one.
bool IMG_Orientation_SwapsX(int orientation);
bool IMG_Orientation_SwapsY(int orientation);
// first followed by second on the linear part; the translation is the
// first's passed through the second's linear part.
int IMG_Matrix_Multiply(const IMG_Matrix* first, const IMG_Matrix* second, IMG_Matrix* out);
// Both corners through the matrix, ordered so that out1 holds the smaller x
// and y; -1 (both zeroed) when the matrix is not axis-aligned.
int IMG_Matrix_DeviceRect(const IMG_Matrix* m, const IMG_Point* corner1, const IMG_Point* corner2,
                          IMG_Point* out1, IMG_Point* out2);
// The device top-left corner of a width x height block placed at point.
int IMG_Matrix_BitmapOrigin(const IMG_Matrix* m, const IMG_Point* point, uint16_t width,
                            uint16_t height, IMG_Point* out);
