// Affine point, vector and width transforms of the Imager.
#include "Library/Decomposer/Imager/IMG_Matrix.h"

#include <cmath>

namespace {
constexpr float kTiny = 1.0f / 8388608.0f;  // 2^-23
}

int IMG_Matrix_TransformXY(const IMG_Matrix* m, int n, const float* x, const float* y,
                           float* outX, float* outY) {
  for (int i = 0; i < n; ++i) {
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

int IMG_Matrix_TransformVectors(const IMG_Matrix* m, int n, const IMG_Point* in, IMG_Point* out) {
  for (int i = 0; i < n; ++i) {
    const IMG_Point p = in[i];
    out[i].x = m->a * p.x + m->c * p.y;
    out[i].y = m->b * p.x + m->d * p.y;
  }
  return 0;
}

int IMG_Matrix_TransformPointsD(const double* m, int n, const IMG_Point* in, IMG_Point* out) {
  for (int i = 0; i < n; ++i) {
    const double x = in[i].x, y = in[i].y;
    out[i].x = static_cast<float>(x * m[0] + y * m[3] + m[6]);
    out[i].y = static_cast<float>(x * m[1] + y * m[4] + m[7]);
  }
  return 0;
}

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
  if (!(std::fabs(det) > 0.0001)) return -1;
  out[0] = d / det;
  out[1] = -b / det;
  out[2] = 0.0;
  out[3] = -c / det;
  out[4] = a / det;
  out[5] = 0.0;
  out[6] = (f * c - e * d) / det;
  out[7] = -(f * a - e * b) / det;
  out[8] = det / det;
  return 0;
}

int IMG_Matrix_TransformedWidth(const IMG_Matrix* m, const IMG_Point* direction, float width,
                                float* length) {
  float dx = direction->x, dy = direction->y;
  if (std::fabs(dx) < kTiny && std::fabs(dy) < kTiny) dx = dy = 1.0f;
  const float len = std::sqrt(dx * dx + dy * dy);
  dx /= len;
  dy /= len;
  const IMG_Point v{-dy * width, dx * width};
  IMG_Point t;
  IMG_Matrix_TransformVectors(m, 1, &v, &t);
  *length = std::sqrt(t.x * t.x + t.y * t.y);
  return 0;
}
