// The page's graphics state, read by paths, shapes and the geometry.
#pragma once

#include <cstdint>

#include "Library/Decomposer/Imager/IMG_Types.h"

constexpr int IMG_DRAW_FILL = 0;
constexpr int IMG_DRAW_STROKE = 1;

struct IMG_GraphicsContext {
  int32_t drawMode;        // 0 fill, 1 stroke, 2 fill then stroke
  int32_t ropKind;         // 0 binary (ROP2), 1 ternary (ROP3)
  int32_t ropValue;
  int32_t fillRule;        // 1 nonzero winding, anything else even-odd
  float lineWidth;         // user units
  int32_t lineCap;         // 0 flat, 1 round, 2 square
  int32_t lineJoin;        // 0 miter, 1 round, 2 bevel
  float miterLimit;
  int32_t lineType;        // 0..6
  float dashOffset;
  uint16_t dashCount;
  float* dashes;
  uint8_t graphicModeFill; // thin boxes are widened to a whole pixel
  uint8_t graphicModeLine; // strokes are at least two device pixels wide
  uint8_t adjustStroke;    // path points snap to quarter pixels
  IMG_Matrix ctm;
  uint8_t clipBuilding;    // a clip figure is being drawn: paint horizontal edges
};

// A copy operation paints the source unchanged: ROP2 13 or ROP3 204.
inline bool IMG_IsCopyRop(const IMG_GraphicsContext* gc) {
  return (gc->ropKind == 0 && gc->ropValue == 13) || (gc->ropKind == 1 && gc->ropValue == 204);
}
