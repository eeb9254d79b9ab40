// Affine point, vector and width transforms of the Imager.
#include "Library/Decomposer/Imager/IMG_Matrix.h"

#include <cmath>
#include <utility>

namespace {
// Tolerance for treating a float as zero. It is absolute, not relative to the other matrix
// entries.
constexpr float kTiny = 1.0f / 8388608.0f;  // 2^-23
}

int IMG_Matrix_TransformXY(const IMG_Matrix* m, int n, const float* x, const float* y,
                           float* outX, float* outY) {
  for (int i = 0; i < n; ++i) {
    // Both inputs are read before either output is written, so outX and outY may be the x and y
    // arrays themselves.
    const float px = x[i], py = y[i];
    outX[i] = m->a * px + m->c * py + m->e;
    outY[i] = m->b * px + m->d * py + m->f;
  }
  return 0;
}

int IMG_Matrix_TransformPoints(const IMG_Matrix* m, int n, const IMG_Point* in, IMG_Point* out) {
  for (int i = 0; i < n; ++i) {
    const IMG_Point p = in[i];  // in and out may be the same array
    out[i].x = m->a * p.x + m->c * p.y + m->e;
    out[i].y = m->b * p.x + m->d * p.y + m->f;
  }
  return 0;
}

// Leaves out e and f, so a direction or an offset is scaled and turned but not moved.
int IMG_Matrix_TransformVectors(const IMG_Matrix* m, int n, const IMG_Point* in, IMG_Point* out) {
  for (int i = 0; i < n; ++i) {
    const IMG_Point p = in[i];
    out[i].x = m->a * p.x + m->c * p.y;
    out[i].y = m->b * p.x + m->d * p.y;
  }
  return 0;
}

// Takes the nine-element layout that IMG_Matrix_Invert fills. The sums are done in double and
// narrowed to float only at the end.
int IMG_Matrix_TransformPointsD(const double* m, int n, const IMG_Point* in, IMG_Point* out) {
  for (int i = 0; i < n; ++i) {
    const double x = in[i].x, y = in[i].y;
    out[i].x = static_cast<float>(x * m[0] + y * m[3] + m[6]);
    out[i].y = static_cast<float>(x * m[1] + y * m[4] + m[7]);
  }
  return 0;
}

// Compares the squared lengths of (a, c) and (b, d) and their dot product, each relative to a² +
// b² so that the tolerance does not depend on scale. With b = c = 0, a = 2 and d = 3 the first
// test gives |4 - 9| / 4 = 1.25, so the result is 1.
int IMG_Matrix_CheckConformal(const IMG_Matrix* m) {
  const double a = m->a, b = m->b, c = m->c, d = m->d;
  const double l2 = a * a + b * b;
  if (!(l2 > 0.0)) return 1;
  if (std::fabs((c * c + a * a) - (d * d + b * b)) / l2 > 0.0001) return 1;
  if (std::fabs(c * d + a * b) / l2 > 0.0001) return 1;
  return 0;
}

int IMG_Matrix_Invert(const IMG_Matrix* m, double* out) {
  const double a = m->a, b = m->b, c = m->c, d = m->d, e = m->e, f = m->f;
  const double det = a * d - c * b;
  // Written as a negated comparison so that a NaN determinant is refused too; out is then left
  // untouched.
  if (!(std::fabs(det) > 0.0001)) return -1;
  out[0] = d / det;
  out[1] = -b / det;
  out[2] = 0.0;
  out[3] = -c / det;
  out[4] = a / det;
  out[5] = 0.0;
  // The translation is undone after the linear part. For a = d = 2, e = 10, f = 20, det is 4 and
  // the last row starts -5, -10, so (12, 24) goes back to (1, 2).
  out[6] = (f * c - e * d) / det;
  out[7] = -(f * a - e * b) / det;
  out[8] = det / det;
  return 0;
}

int IMG_Matrix_TransformedWidth(const IMG_Matrix* m, const IMG_Point* direction, float width,
                                float* length) {
  float dx = direction->x, dy = direction->y;
  // A direction without length has no perpendicular; (1, 1) stands in for it and keeps the
  // division below from dividing by zero.
  if (std::fabs(dx) < kTiny && std::fabs(dy) < kTiny) dx = dy = 1.0f;
  const float len = std::sqrt(dx * dx + dy * dy);
  dx /= len;
  dy /= len;
  // With a = 2, d = 3 and width 4, direction (1, 0) gives v = (0, 4) and a length of 12, while
  // direction (0, 1) gives 8.
  const IMG_Point v{-dy * width, dx * width};
  IMG_Point t;
  IMG_Matrix_TransformVectors(m, 1, &v, &t);
  *length = std::sqrt(t.x * t.x + t.y * t.y);
  return 0;
}

namespace {
bool Zero(float v) { return std::fabs(v) < kTiny; }
}  // namespace

int IMG_Matrix_GetOrientation(const IMG_Matrix* m) {
  if (Zero(m->b) && Zero(m->c)) {
    if (Zero(m->a) || Zero(m->d)) return IMG_ORIENT_0;
    if (m->a > 0) return m->d > 0 ? IMG_ORIENT_0 : IMG_ORIENT_100;
    return m->d > 0 ? IMG_ORIENT_118 : IMG_ORIENT_18;
  }
  // Only b and c are left, so user x drives device y and user y drives device x.
  if (Zero(m->a) && Zero(m->d)) {
    if (Zero(m->b) || Zero(m->c)) return IMG_ORIENT_0;
    if (m->b > 0) return m->c > 0 ? IMG_ORIENT_109 : IMG_ORIENT_9;
    return m->c > 0 ? IMG_ORIENT_27 : IMG_ORIENT_127;
  }
  return IMG_ORIENT_NONE;
}

bool IMG_Orientation_SwapsX(int o) {
  return o == IMG_ORIENT_9 || o == IMG_ORIENT_118 || o == IMG_ORIENT_18 || o == IMG_ORIENT_127;
}

bool IMG_Orientation_SwapsY(int o) {
  return o == IMG_ORIENT_27 || o == IMG_ORIENT_100 || o == IMG_ORIENT_18 || o == IMG_ORIENT_127;
}

int IMG_Matrix_Multiply(const IMG_Matrix* m1, const IMG_Matrix* m2, IMG_Matrix* out) {
  IMG_Matrix r;
  r.a = m1->a * m2->a + m1->b * m2->c;
  r.b = m1->a * m2->b + m1->b * m2->d;
  r.c = m1->c * m2->a + m1->d * m2->c;
  r.d = m1->c * m2->b + m1->d * m2->d;
  r.e = m1->e * m2->a + m1->f * m2->c;
  r.f = m1->e * m2->b + m1->f * m2->d;
  *out = r;  // out may be one of the inputs
  return 0;
}

int IMG_Matrix_DeviceRect(const IMG_Matrix* m, const IMG_Point* corner1, const IMG_Point* corner2,
                          IMG_Point* out1, IMG_Point* out2) {
  const int o = IMG_Matrix_GetOrientation(m);
  if (o == IMG_ORIENT_NONE) {
    *out1 = IMG_Point{0.0f, 0.0f};
    *out2 = IMG_Point{0.0f, 0.0f};
    return -1;
  }
  // Assumes corner1 holds the smaller user x and y. With a = 1, d = -1, f = 100, corners (10, 20)
  // and (30, 40) become (10, 80) and (30, 60); exchanging the y values gives (10, 60) and (30,
  // 80).
  IMG_Point p[2] = {*corner1, *corner2};
  IMG_Matrix_TransformPoints(m, 2, p, p);
  if (IMG_Orientation_SwapsX(o)) std::swap(p[0].x, p[1].x);
  if (IMG_Orientation_SwapsY(o)) std::swap(p[0].y, p[1].y);
  *out1 = p[0];
  *out2 = p[1];
  return 0;
}

int IMG_Matrix_BitmapOrigin(const IMG_Matrix* m, const IMG_Point* point, uint16_t width,
                            uint16_t height, IMG_Point* out) {
  const int o = IMG_Matrix_GetOrientation(m);
  if (o == IMG_ORIENT_NONE) return -1;
  IMG_Point p;
  IMG_Matrix_TransformPoints(m, 1, point, &p);
  // On a mirrored axis the block extends towards smaller coordinates from the transformed point,
  // so its size is taken off: a point landing at x = 150 with width 20 starts at 130. The size is
  // in device pixels and is not transformed.
  if (IMG_Orientation_SwapsX(o)) p.x -= width;
  if (IMG_Orientation_SwapsY(o)) p.y -= height;
  *out = p;
  return 0;
}
