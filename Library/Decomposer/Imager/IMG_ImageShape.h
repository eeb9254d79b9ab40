// The decisions an image shape takes before it transfers an image: output
// size and matrix, smoothing, and the page manager's format and palette.
#pragma once

#include <cstdint>

#include "Library/Decomposer/Imager/IMG_Types.h"

struct IMG_ImageDecision {
  // In: the image and where it lands.
  int32_t colourCode;      // 0 RGB, 1 grey, 2 RGB palette, 3 grey palette
  int32_t bits;            // 1, 4, 8
  uint16_t sourceWidth;
  uint16_t sourceHeight;
  uint16_t deviceWidth;
  uint16_t deviceHeight;
  int32_t orientation;
  IMG_Matrix matrix;       // source to device; out: source to output
  float ratioX;            // image resolution / output resolution
  float ratioY;
  int32_t smoothingFlag;
  int32_t reduction;       // 0 or 2; out: 0 when nothing is reduced
  bool twoGreyPalette;
  // Out.
  int32_t smoothing;
  uint16_t outputWidth;
  uint16_t outputHeight;
  uint8_t smallImage;
  int32_t format;          // 0 three bytes per pixel, 1 one bit, 2 8-bit index
  int32_t transferMode;    // 0 R, G, B rows; 2 one sample per pixel
  int32_t outputBits;
};

void IMG_ImageShape_Decide(IMG_ImageDecision* decision);
// At most two entries, each grey (one-byte entries always are).
bool IMG_ImageShape_PaletteIsTwoGrey(int32_t paletteMode, int32_t entries, const uint8_t* palette,
                                     int32_t size);
// The 256-entry R, G, B palette the page manager receives; -1 when the
// image has no palette of the kind its colour code needs.
int IMG_ImageShape_BuildPalette(int32_t colourCode, int32_t paletteMode, int32_t entries,
                                const uint8_t* palette, int32_t size, uint8_t out[768]);
