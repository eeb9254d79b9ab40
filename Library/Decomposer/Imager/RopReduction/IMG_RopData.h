// Pixel classes of images and raster patterns for the raster-operation
// reduction: whether an image is purely black and white, a one-bit mask of
// its white pixels, and a pixel-by-pixel comparison of two images by class.
// Pixels are read through a table of samplers chosen by colour space and
// sample layout; every read is bounded by the data and palette sizes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Library/Decomposer/Imager/IMG_JobContext.h"

struct IMG_Command;

// Pixel classes; a set of classes is their bit-or.
constexpr int IMG_ROP_BLACK = 1;
constexpr int IMG_ROP_WHITE = 2;
constexpr int IMG_ROP_OTHER = 4;

// Colour spaces of a description.
constexpr int32_t IMG_ROP_RGB = 0;
constexpr int32_t IMG_ROP_GREY = 1;  // 0 white, the maximum black
constexpr int32_t IMG_ROP_INDEXED_RGB = 2;
constexpr int32_t IMG_ROP_INDEXED_GREY = 3;

// A caller-owned view of an image.
struct IMG_RopImageDesc {
  IMG_JobContext* job;
  int32_t colourSpace;
  int32_t interleave;  // 1 samples of a pixel together; 0 (RGB) planes per row
  int32_t bits;        // per sample (the index width for indexed images)
  int32_t width;
  int32_t height;
  const uint8_t* pixels;
  std::size_t pixelBytes;  // reads beyond this count as "other"
  int32_t paletteBits;     // 8 for indexed images, else 0
  uint16_t paletteEntries;
  uint16_t paletteBytes;
  const uint8_t* palette;  // RGB triples or grey values
};

// (description, row start in samples, samples per row, x) -> class.
using IMG_RopSampler = int (*)(const IMG_RopImageDesc* d, int64_t rowStart,
                               int64_t samplesPerRow, int64_t x);

struct IMG_RopMask {
  uint8_t* bits;  // the caller's afterwards (job pool)
  std::size_t bytes;
  int inverted;   // 0: a set bit is a white pixel; 1: a black one
};

IMG_RopSampler IMG_RopData_FindSampler(const IMG_RopImageDesc* d);
int IMG_RopData_IsBlackAndWhite(const IMG_RopImageDesc* d, bool* out);
int IMG_RopData_BuildMask(const IMG_RopImageDesc* d, IMG_RopMask* out);
int IMG_RopData_ComparePixelMaps(const IMG_RopImageDesc* first, const IMG_RopImageDesc* second,
                                 bool* ok, int classes[2]);
// Class of one colour value of the given component depth: RGB for colour
// spaces 0 and 2, grey otherwise.
int IMG_RopData_ClassifyColour(const uint8_t* colour, int32_t bits, int32_t colourSpace);
// Entry n at the palette's depth; -1 when it lies beyond the palette.
int IMG_RopData_ReadPaletteEntry(int32_t index, uint8_t colour[3], const IMG_RopImageDesc* d);
int IMG_RopData_DescribeImage(IMG_JobContext* job, const IMG_Command* drawImage,
                              IMG_RopImageDesc* out);
// Samples per row and the byte count the mask of d needs (0 for an empty
// or overflowing size).
int64_t IMG_RopData_SamplesPerRow(const IMG_RopImageDesc* d);
std::size_t IMG_RopData_MaskBytes(const IMG_RopImageDesc* d);
