// 2-D float vector helpers shared by the flattener, the curve builders and
// the stroke geometry.
#pragma once

#include <cmath>

#include "Library/Decomposer/Imager/IMG_Types.h"

inline void IMG_Vec_Sub(IMG_Point* a, const IMG_Point* b) {
  a->x -= b->x;
  a->y -= b->y;
}

inline void IMG_Vec_Add(IMG_Point* a, const IMG_Point* b) {
  a->x += b->x;
  a->y += b->y;
}

inline void IMG_Vec_Scale(IMG_Point* a, float s) {
  a->x *= s;
  a->y *= s;
}

inline float IMG_Vec_Dot(const IMG_Point* a, const IMG_Point* b) {
  return static_cast<float>(static_cast<double>(a->x) * b->x + static_cast<double>(a->y) * b->y);
}

inline float IMG_Vec_Length(const IMG_Point* a) {
  const float s = a->x * a->x + a->y * a->y;
  return s == 0.0f ? 0.0f : std::sqrt(s);
}

// Directions shorter than 2^-23 in both axes carry no direction: left alone.
inline void IMG_Vec_Normalize(IMG_Point* a) {
  constexpr float kTiny = 1.0f / 8388608.0f;
  if (std::fabs(a->x) < kTiny && std::fabs(a->y) < kTiny) return;
  const float len = IMG_Vec_Length(a);
  a->x /= len;
  a->y /= len;
}

inline void IMG_Vec_SwapXY(IMG_Point* a) {
  const float t = a->x;
  a->x = a->y;
  a->y = t;
}

inline void IMG_Vec_NegateX(IMG_Point* a) { a->x = -a->x; }
inline void IMG_Vec_NegateY(IMG_Point* a) { a->y = -a->y; }

inline void IMG_Vec_NegateSwap(IMG_Point* a) {
  const float t = a->x;
  a->x = -a->y;
  a->y = -t;
}
