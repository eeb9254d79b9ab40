// The rendering driver's own colour tables: an RGB profile of a monitor or
// scanner (read straight from its file) or a colour-temperature preset
// becomes input curves and either a 17-point grid or a 3 x 3 matrix into
// linear sRGB, and pixels are converted through such a table with integer
// arithmetic only.  The grey gain used for grey output lives here too.
//
// Pixels are blue, green, red byte triples in and out.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kClrGridPoints = 17;
// Three 16-bit values per grid point, red index outermost, blue innermost.
constexpr size_t kClrGridValues = size_t(kClrGridPoints) * kClrGridPoints * kClrGridPoints * 3;
constexpr size_t kClrGridBytes = kClrGridValues * sizeof(uint16_t);
static_assert(kClrGridBytes == 29478, "the grid's size is part of the table's contract");

constexpr int32_t kClrKindEmpty = -1;
constexpr int32_t kClrKindMatrix = 0;
constexpr int32_t kClrKindGrid = 1;

struct CLRTABLE {
  // The red curve takes the third byte of a pixel, green the second, blue
  // the first.
  uint16_t red[256];
  uint16_t green[256];
  uint16_t blue[256];
  // 16.16 factors, row-major: rows give red, green, blue output, columns take
  // the red, green, blue curve values.
  int32_t matrix[9];
  // GlobalAlloc'd, kClrGridBytes; null when the table has no grid.
  uint16_t* grid;
  int32_t kind;
  // Matrix outputs on the 16-bit scale at the eight corners of the cube
  // from 0xEFFF to 0xFFFF per channel: corner (r << 2 | g << 1 | b), three
  // values (red, green, blue output) each.
  int32_t nearWhite[24];
  int32_t nearWhiteFlag;
};

// A 16.16 gain followed by a 16.16 offset.
struct CLRGREYGAIN {
  int32_t gain;
  int32_t offset;
};

constexpr int kClrIccOk = 0;
constexpr int kClrIccNoTable = -1;
constexpr int kClrIccCannotOpen = -2;
constexpr int kClrIccCannotRead = -3;
constexpr int kClrIccCannotClose = -4;
constexpr int kClrIccNotProfile = -5;
constexpr int kClrIccUnusableSpace = -6;
constexpr int kClrIccNoTagSet = -7;
constexpr int kClrIccNoMemory = -8;

// Marks the table empty, then loads the profile at path (ANSI text).  Each
// failure leaves the table empty and gives its code (-1 .. -8 above).
int clr_LoadIccProfile(CLRTABLE* table, const char* path);

// Temperature 5000, 6500 or 9300; curve type 10, 14, 18, 22 or 26 (the gamma
// times ten).  0, or -1 with the table left empty.
int clr_SetColourTemperature(CLRTABLE* table, int temperature, int curveType);

// Frees the grid and marks the table empty; -1 for a null table.
int clr_ResetTable(CLRTABLE* table);

// Converts count pixels; source and destination may be the same buffer.
// Without a table, or with an empty one, the pixels are copied.  Returns the
// end of the destination.
uint8_t* clr_ConvertPixels(const CLRTABLE* table, const uint8_t* source, uint8_t* destination, size_t count);

// Brightness and contrast are clamped to -99..100.  0, or -1 for a null gain.
int clr_MakeGreyGain(CLRGREYGAIN* gain, int brightness, int contrast);
// Works on grey bytes, one per pixel; without a gain they are copied.
void clr_ApplyGreyGain(const CLRGREYGAIN* gain, const uint8_t* source, uint8_t* destination, size_t count);
