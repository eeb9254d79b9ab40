// Colour profiles as the profile stage applies them: three input curves and
// either a 17 x 17 x 17 grid of linear RGB values or a 3 x 3 matrix, read
// from an ICC profile file.
#pragma once

#include <cstdint>

struct ES_Sys;

struct CST_ProfileBlock {
  const char* path;          // inside the colour parameters
  uint16_t curve[3][256];    // red, green, blue
  int32_t matrix[9];         // 16.16, rows red, green, blue out
  uint16_t grid[4913][3];    // point 289 r + 17 g + b: red, green, blue out
  int32_t mode;              // -1 unusable, 0 matrix, 1 grid
};

// A view of an A2B0 lookup table inside its tag's buffer.
struct CST_LutView {
  uint32_t inputEntries;
  uint32_t outputEntries;
  uint32_t gridPoints;
  const uint8_t* input[3];
  const uint8_t* output[3];
  const uint8_t* grid;
};

// 0, or -1 no block, -2 cannot open, -3 cannot read, -4 close failed,
// -5 not a profile, -6 unusable (class, colour space, tags), -7 connection
// space, -8 no memory.
int CST_ProfileLoad(ES_Sys* sys, CST_ProfileBlock* block);
// Checks the 132 header bytes: 0 or the load's code.
int CST_ProfileCheck(const uint8_t* header);

// The tag readers take the tag's size and refuse (false) data it lacks.
bool CST_ReadCurveTag(const uint8_t* tag, uint32_t size, uint16_t* out);
void CST_GammaCurve(uint16_t* out, float gamma);
bool CST_ParseLut16(const uint8_t* tag, uint32_t size, CST_LutView* view);
bool CST_ParseLut8(const uint8_t* tag, uint32_t size, CST_LutView* view);
void CST_ResampleTable16(const uint8_t* source, uint32_t n, uint16_t* out, uint32_t count);
void CST_ResampleTable8(const uint8_t* source, uint32_t n, uint16_t* out, uint32_t count);
void CST_LutInterpolate16(const uint8_t* grid, uint32_t points, float t1, float t2, float t3,
                          uint16_t* out);
void CST_LutInterpolate8(const uint8_t* grid, uint32_t points, float t1, float t2, float t3,
                         uint16_t* out);
void CST_LabToXYZ(float l, float a, float b, const float white[3], float out[3]);
// false when the white has no chromaticity.
bool CST_AdaptationMatrix(const float white[3], float out[9]);
int CST_BuildGridLut16(ES_Sys* sys, CST_ProfileBlock* block, const CST_LutView* view,
                       const float white[3], bool lab);
int CST_BuildGridLut8(ES_Sys* sys, CST_ProfileBlock* block, const CST_LutView* view,
                      const float white[3], bool lab);
bool CST_BuildProfileMatrix(int32_t* matrix, const float colorants[9], const float white[3]);
