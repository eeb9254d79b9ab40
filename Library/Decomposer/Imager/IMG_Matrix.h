// Affine helpers shared by paths, shapes and the geometry.  A matrix is six
// floats with x' = a x + c y + e, y' = b x + d y + f; the double form is a
// 3x3 row-order matrix m with x' = x m0 + y m3 + m6, y' = x m1 + y m4 + m7.
#pragma once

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
