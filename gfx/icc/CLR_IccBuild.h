// The real-number work of building a colour table, shared by the profile
// reader and the presets.  It runs once per table; pixels never reach it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/icc/CLR_IccTable.h"

using ClrMatrix3 = double[3][3];

// A curve tag's entries (big-endian 16-bit, count of them) as 256 entries:
// 0 entries the identity, 1 a u8Fixed8 gamma, 256 as they are, any other
// count resampled.  The caller has checked that count entries are there.
void clr_ReadCurve(const unsigned char* entries, uint32_t count, uint16_t* curve);
// Entry i = trunc(pow(i / 255, gamma) * 65535), the power held to 0..1.
void clr_GammaCurve(double gamma, uint16_t* curve);
// count source entries (count >= 1) to outCount entries (outCount >= 2) by
// linear interpolation, first and last kept, truncated.
void clr_ResampleCurve16(const uint16_t* source, size_t count, uint16_t* out, size_t outCount);

// The matrix from connection-space XYZ, adapted from the white (X, Y, Z) to
// D65, into linear sRGB.  False when the white cannot be adapted (its
// chromaticity is degenerate).
bool clr_MakeTargetMatrix(double x, double y, double z, ClrMatrix3 target);
// Stores a 3 x 3 real matrix as the table's 16.16 factors.  False when a
// factor is not a finite number.
bool clr_MakeMatrixTable(CLRTABLE* table, const ClrMatrix3 matrix);

// CIE Lab to XYZ with the reader's white (0.9642, 1, 0.8294).
void clr_LabToXyz(double l, double a, double b, double* x, double* y, double* z);

// Truncates to 0..65535; NaN gives 0.
uint16_t clr_ClampUnit16(double value);
