// Circles, arcs and elliptical arcs as cubic Bezier pieces.
#include "Library/Decomposer/Imager/IMG_GeomCurve.h"

#include <cmath>

#include "Library/Decomposer/Imager/IMG_Matrix.h"
#include "Library/Decomposer/Imager/IMG_Vec.h"

namespace {

// Builds cubic pieces for circles and arcs centred on the origin. Arc angles are folded into one
// turn, cut at the quarter boundaries by ArcPieces, and each cut is solved by
// IMG_Geom_ArcPieceBezier. An ellipse arc has its polar angles converted first, is built on a
// circle of the smaller radius and is then stretched along the longer axis. No state is kept; the
// caller supplies the destination array and its capacity.
constexpr double kAxisTolerance = 0.0001;
// Radians; a quarter boundary this near the end angle counts as the end, so no sliver piece
// follows it.
constexpr double kZeroSweep = 1e-9;

template <typename F>
void EachPoint(IMG_Bezier4* b, F f) {
  f(&b->start);
  f(&b->end);
  f(&b->control1);
  f(&b->control2);
}

// Brings an angle into [0, 2 pi]; 2 pi itself stays, so that a full turn
// from 0 keeps its sweep.
double OneTurn(double a) {
  if (a < 0.0 || a > IMG_GEOM_TWO_PI) {
    // fmod keeps the sign of its argument, so a negative angle needs the turn added on the next
    // line.
    a = std::fmod(a, IMG_GEOM_TWO_PI);
    if (a < 0.0) a += IMG_GEOM_TWO_PI;
  }
  return a;
}

// The quarter boundaries strictly inside the sweep, then the pieces between
// them.  A boundary within the axis tolerance of the start would give a
// zero-length first piece, so it is passed over.
int ArcPieces(double r, double a0, double a1, IMG_Bezier4* dst, int capacity, int* count,
              int direction) {
  *count = 0;
  // Must come before the casts to int below, which are undefined for NaN or infinity.
  if (!std::isfinite(r) || !std::isfinite(a0) || !std::isfinite(a1)) return -1;
  a0 = OneTurn(a0);
  a1 = OneTurn(a1);
  if (a0 == a1) return 0;
  // Increasing from 30 to 20 degrees, the end becomes 380 and the stops are 30, 90, 180, 270, 360
  // and 380: five pieces.
  double stops[8];
  int n = 0;
  stops[n++] = a0;
  if (direction) {
    if (a1 < a0) a1 += IMG_GEOM_TWO_PI;
    for (int k = static_cast<int>(a0 / IMG_GEOM_HALF_PI) + 1; n < 7; ++k) {
      const double b = k * IMG_GEOM_HALF_PI;
      if (!(b < a1 - kZeroSweep)) break;
      if (b > a0 + kAxisTolerance) stops[n++] = b;
    }
  } else {
    if (a1 > a0) a1 -= IMG_GEOM_TWO_PI;
    // Starts at the boundary at or below a0, and k may go negative because a1 may have been moved
    // below zero.
    for (int k = static_cast<int>(std::floor(a0 / IMG_GEOM_HALF_PI)); n < 7; --k) {
      const double b = k * IMG_GEOM_HALF_PI;
      if (!(b > a1 + kZeroSweep)) break;
      if (b < a0 - kAxisTolerance) stops[n++] = b;
    }
  }
  stops[n++] = a1;
  // Checked before the first write to dst, so too small an array is left untouched.
  if (n - 1 > capacity) return -1;
  for (int i = 0; i + 1 < n; ++i) {
    if (IMG_Geom_ArcPieceBezier(r, stops[i], stops[i + 1], &dst[*count], direction) == 0)
      ++*count;
  }
  return 0;
}

double ConvertAngle(double a, double rx, double ry) {
  // On an axis both kinds of angle agree, and tan is unusable near 90 and 270 degrees, so such
  // angles pass unchanged.
  const double q = std::round(a / IMG_GEOM_HALF_PI) * IMG_GEOM_HALF_PI;
  if (std::fabs(a - q) < kAxisTolerance) return a;
  // atan only answers within a quarter turn of zero, so the returns restore the half. With rx 2
  // and ry 1, 45 degrees becomes 63.4 and 135 becomes -63.4 + 180 = 116.6.
  const double t = std::atan(std::tan(a) * rx / ry);
  if (a < IMG_GEOM_PI) return t < 0.0 ? t + IMG_GEOM_PI : t;
  return t < 0.0 ? t + IMG_GEOM_TWO_PI : t + IMG_GEOM_PI;
}

}  // namespace

int IMG_Geom_MirrorBezier(const IMG_Bezier4* src, IMG_Bezier4* dst, int angle) {
  *dst = *src;
  switch (angle) {
    case 45: EachPoint(dst, IMG_Vec_SwapXY); return 0;
    case 90: EachPoint(dst, IMG_Vec_NegateX); return 0;
    case 135: EachPoint(dst, IMG_Vec_NegateSwap); return 0;
    case 180: EachPoint(dst, IMG_Vec_NegateY); return 0;
    default: return -1;
  }
}

int IMG_Geom_TranslateBezier(const IMG_Point* offset, const IMG_Bezier4* src, IMG_Bezier4* dst) {
  *dst = *src;
  EachPoint(dst, [offset](IMG_Point* p) { IMG_Vec_Add(p, offset); });
  return 0;
}

int IMG_Geom_TransformBezier(const IMG_Matrix* m, const IMG_Bezier4* src, IMG_Bezier4* dst) {
  const IMG_Point in[4] = {src->start, src->end, src->control1, src->control2};
  IMG_Point out[4];
  IMG_Matrix_TransformVectors(m, 4, in, out);
  *dst = IMG_Bezier4{out[0], out[1], out[2], out[3]};
  return 0;
}

int IMG_Geom_QuarterCircleBezier(double r, IMG_Bezier4* dst, int quadrant) {
  if (quadrant < 0 || quadrant > 3) return -1;
  const float fr = static_cast<float>(r), kr = static_cast<float>(IMG_GEOM_CIRCLE_K * r);
  IMG_Bezier4 b{{fr, 0.0f}, {0.0f, fr}, {fr, kr}, {kr, fr}};
  auto exchange = [](IMG_Bezier4* c) {
    std::swap(c->start, c->end);
    std::swap(c->control1, c->control2);
  };
  // One mirror reverses the running direction, so quadrants 1 and 3 exchange their ends to keep
  // angles increasing; quadrant 2 has two mirrors and needs no exchange.
  switch (quadrant) {
    case 1: EachPoint(&b, IMG_Vec_NegateX); exchange(&b); break;
    case 2: EachPoint(&b, IMG_Vec_NegateX); EachPoint(&b, IMG_Vec_NegateY); break;
    case 3: EachPoint(&b, IMG_Vec_NegateY); exchange(&b); break;
    default: break;
  }
  *dst = b;
  return 0;
}

int IMG_Geom_FullCircleBeziers(double r, IMG_Bezier4* dst, int direction) {
  (void)direction;  // only increasing order is used
  for (int q = 0; q < 4; ++q) IMG_Geom_QuarterCircleBezier(r, &dst[q], q);
  return 0;
}

int IMG_Geom_ArcPieceBezier(double r, double a0, double a1, IMG_Bezier4* dst, int direction) {
  if (a0 == a1) return -1;
  const double h = std::fabs(a1 - a0) * 0.5;
  // Distance of the controls along the end tangents. For a quarter turn h is 45 degrees and d is
  // 0.5523 r, which agrees with IMG_GEOM_CIRCLE_K.
  const double d = (1.0 - std::cos(h)) * (r * 1.3333333333333333) / std::sin(h);
  const double c0 = std::cos(a0), s0 = std::sin(a0), c1 = std::cos(a1), s1 = std::sin(a1);
  const double sx = r * c0, sy = r * s0, ex = r * c1, ey = r * s1;
  const double sign = direction ? 1.0 : -1.0;
  dst->start = {static_cast<float>(sx), static_cast<float>(sy)};
  dst->end = {static_cast<float>(ex), static_cast<float>(ey)};
  dst->control1 = {static_cast<float>(sx - sign * d * s0), static_cast<float>(sy + sign * d * c0)};
  dst->control2 = {static_cast<float>(ex + sign * d * s1), static_cast<float>(ey - sign * d * c1)};
  return 0;
}

int IMG_Geom_ArcToBeziers(double r, double a0, double a1, IMG_Bezier4* dst, int capacity,
                          int* count, int direction) {
  if (dst == nullptr || count == nullptr) return -1;
  return ArcPieces(r, a0, a1, dst, capacity, count, direction);
}

void IMG_Geom_EllipseArcAngles(double rx, double ry, double* a0, double* a1) {
  if (rx <= kAxisTolerance || ry <= kAxisTolerance || rx == ry || *a0 == *a1) return;
  // Each angle is converted on its own: an arc that starts on an axis still
  // needs its end moved to the parametric angle.
  *a0 = ConvertAngle(*a0, rx, ry);
  // An end past one turn is converted within the turn and then put back, which keeps the sweep's
  // length.
  if (*a1 > IMG_GEOM_TWO_PI) {
    *a1 = ConvertAngle(*a1 - IMG_GEOM_TWO_PI, rx, ry) + IMG_GEOM_TWO_PI;
  } else {
    *a1 = ConvertAngle(*a1, rx, ry);
  }
}

int IMG_Geom_EllipseArcToBeziers(double rx, double ry, double a0, double a1, IMG_Bezier4* dst,
                                 int capacity, int* count, int direction) {
  if (dst == nullptr || count == nullptr) return -1;
  *count = 0;
  if (rx == ry) return ArcPieces(rx, a0, a1, dst, capacity, count, direction);
  if (!std::isfinite(a0) || !std::isfinite(a1)) return -1;
  a0 = OneTurn(a0);
  a1 = OneTurn(a1);
  IMG_Geom_EllipseArcAngles(rx, ry, &a0, &a1);
  const bool tall = ry > rx;
  const int ret = ArcPieces(tall ? rx : ry, a0, a1, dst, capacity, count, direction);
  if (ret != 0) return ret;
  // With rx 4 and ry 2 the arc is built at radius 2 and its x values doubled; controls are scaled
  // too, since a cubic follows its four points.
  const float scale = static_cast<float>(tall ? ry / rx : rx / ry);
  for (int i = 0; i < *count; ++i)
    EachPoint(&dst[i], [tall, scale](IMG_Point* p) {
      if (tall) p->y *= scale; else p->x *= scale;
    });
  return 0;
}
