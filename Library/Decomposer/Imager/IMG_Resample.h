// Integer kernels of the image smoothing: the direction of a brightness
// gradient as a 16-bit angle, and two resamplers (linear with 8-bit
// weights, and nearest neighbour) that scale an 8-bit image of 1 to 4
// channels to any size row by row through two scratch rows.  A full turn
// is 0x10000.
#pragma once

#include <cstdint>

// The angle whose tangent is m / n, in 0..0x4000; 0x2000 when n = m.
uint16_t IMG_Kernel_QuadrantAngle(uint32_t n, uint32_t m);
// The direction of (-h, v) modulo half a turn, in 0..0x8000.
uint16_t IMG_Kernel_GradientAngle(int32_t v, int32_t h);

// Sets the process-wide SSE2 flag when the processor has SSE2 (never
// clears it).
void IMG_Kernel_DetectSSE2();
bool IMG_Kernel_HasSSE2();

// Every byte becomes a + ((weight (b - a) + 128) >> 8), weight 0..256; the
// SSE2 form when the flag is set.  The two forms give the same bytes.
void IMG_Kernel_BlendRows(uint8_t* destination, const uint8_t* a, const uint8_t* b, int weight,
                          int length);
void IMG_Kernel_BlendRowsPlain(uint8_t* destination, const uint8_t* a, const uint8_t* b,
                               int weight, int length);
// false when the processor has no SSE2 form (nothing is written then).
bool IMG_Kernel_BlendRowsSSE2(uint8_t* destination, const uint8_t* a, const uint8_t* b, int weight,
                              int length);

// The image a resampler reads and writes: source rows rowBytes apart,
// destination rows packed (new width x channels), and two scratch rows of
// at least new width x channels bytes each.
struct IMG_ResampleImage {
  uint16_t channels;  // 1..4
  uint16_t width;
  uint16_t height;
  uint16_t rowBytes;
  const uint8_t* pixels;
  uint8_t* output;
  uint8_t* scratchA;
  uint8_t* scratchB;
};

// Both resample pixels into output and leave width, height and rowBytes
// describing it; 0, or -1 for a description they cannot work on.
int IMG_Kernel_ResampleLinear(IMG_ResampleImage* image, uint16_t newWidth, uint16_t newHeight);
int IMG_Kernel_ResampleNearest(IMG_ResampleImage* image, uint16_t newWidth, uint16_t newHeight);
