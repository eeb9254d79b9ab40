// Smoothing of strongly enlarged 8-bit images: the image is doubled in
// both directions in its output orientation before the image transfer maps
// it with a halved scale.
#pragma once

#include <cstdint>
#include <cstdio>

struct IMG_Sys;

// Filled by the image shape for one image.
struct IMG_SmoothRequest {
  IMG_Sys* pool;           // every allocation of the stage comes from here
  int32_t grey;            // 1: one channel per pixel; 0: three
  uint16_t width;          // source
  uint16_t rowBytes;
  uint16_t height;
  const uint8_t* pixels;   // NULL when the image is read from dataFile
  std::FILE* dataFile;
  int32_t orientation;     // 0, 9, 18, 27, 100, 109, 118, 127
  uint16_t outWidth;       // twice the oriented source
  uint16_t outRowBytes;
  uint16_t outHeight;
  uint8_t* outBuffer;      // or NULL: rows go to outFile
  std::FILE* outFile;
  uint8_t* workBuffer;     // the image transfer's row buffer
  void* state;             // the stage's own working state
};

// 0 or -1; on success ProcessImage must follow (it also releases the state),
// or Abandon when the image is given up before it.
int IMG_Smooth_PrepareScaling(IMG_SmoothRequest* request);
int IMG_Smooth_ProcessImage(IMG_SmoothRequest* request);
void IMG_Smooth_Abandon(IMG_SmoothRequest* request);
