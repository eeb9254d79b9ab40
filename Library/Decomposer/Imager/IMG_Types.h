// Small records shared by the Imager, its geometry and the page-manager
// interface: float points, cubic curves, matrices and the device-space
// primitives that reach the page manager.
#pragma once

#include <cstdint>

struct IMG_Point {
  float x;
  float y;
};

// One cubic, stored start, end, first control (next to the start), second
// control (next to the end).
struct IMG_Bezier4 {
  IMG_Point start;
  IMG_Point end;
  IMG_Point control1;
  IMG_Point control2;
};

// x' = a x + c y + e, y' = b x + d y + f.
struct IMG_Matrix {
  float a, b, c, d, e, f;
};

// Device box: rows yTop..yBottom inclusive, columns by pixel centres.
struct IMG_FillRect {
  int32_t yTop;
  int32_t yBottom;
  float xLeft;
  float xRight;
};

// Device trapezoid: rows yTop..yBottom inclusive; xLeft and xRight are the
// edges at the centre of row yTop, dxLeft and dxRight their change per row.
struct IMG_FillTrapezoid {
  int32_t yTop;
  int32_t yBottom;
  float xLeft;
  float xRight;
  float dxLeft;
  float dxRight;
};

struct IMG_HSpan {
  int32_t row;
  float x0;
  float x1;
};

struct IMG_VSpan {
  int32_t column;
  float y0;
  float y1;
};

struct IMG_LineSegment {
  float x0, y0, x1, y1;
};

static_assert(sizeof(IMG_Point) == 8, "point is two floats");
static_assert(sizeof(IMG_Bezier4) == 32, "cubic is four points");
static_assert(sizeof(IMG_FillRect) == 16, "box record");
static_assert(sizeof(IMG_FillTrapezoid) == 24, "trapezoid record");
static_assert(sizeof(IMG_HSpan) == 12, "span record");
static_assert(sizeof(IMG_LineSegment) == 16, "line record");
