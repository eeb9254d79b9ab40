// The smoothing stage's working state and the steps it is made of, shared
// by the entry, the analysis and pre-filter, and the enlargement.
#pragma once

#include <cstdint>

#include "Library/Decomposer/Imager/IMG_Smooth.h"

struct IMG_SmoothState {
  uint16_t channels;      // 1 or 3
  uint16_t width;         // oriented source
  uint16_t height;
  uint16_t rowBytes;      // channels x width: every working copy is packed
  uint16_t outRowBytes;
  uint16_t sourceWidth;   // as the request gives it
  uint16_t sourceHeight;
  const uint8_t* pixels;  // oriented rows
  uint8_t* output;        // 2 width x 2 height x channels, packed
  int32_t columnStep;
  int32_t rowStep;
  int32_t firstPixel;     // byte offset into the packed source copy
  uint8_t reorient;
  uint8_t mode;
  uint8_t denseFlag;
  float score;

  // Pre-filter: rows above, at, below and two below the cell row, and the
  // share sums of the two rows a row pair writes.
  int32_t* filterRows[4];
  int32_t* filterSums[2];
  int32_t textureThreshold;
  uint8_t fine;

  // Enlargement.
  uint8_t* scratch[2];
  int32_t* sharpRows[4];   // source rows y-1 .. y+2 of the cell row y
  int32_t* accumulators[4];
  uint8_t* coverage[2];
  uint8_t* sharpened;
  uint8_t* reoriented;
  uint8_t* doubled;
  // The caller's pixels, packed, in the source orientation: the analysis
  // and the pre-filter change only this copy.
  uint8_t* source;
};

// Analysis: 0 (screened, pre-filter it), 1 or 2.
int IMG_Smooth_AnalyseImage(const uint8_t* pixels, int width, int rowWidth, int height,
                            float lowScore, float midScore, float denseScore, uint8_t* mode,
                            uint8_t* denseFlag, float* score, int channels);
int IMG_Smooth_Prefilter(IMG_SmoothRequest* request);
int IMG_Smooth_AllocPrefilterRows(IMG_Sys* pool, IMG_SmoothState* state);
void IMG_Smooth_FreePrefilterRows(IMG_Sys* pool, IMG_SmoothState* state);

int IMG_Smooth_AllocBuffers(IMG_Sys* pool, IMG_SmoothState* state);
int IMG_Smooth_FreeBuffers(IMG_Sys* pool, IMG_SmoothState* state);
int IMG_Smooth_Enlarge(IMG_SmoothState* state, void* reserved, int result);
int IMG_Smooth_Reorient(IMG_SmoothState* state);
int IMG_Smooth_CountLevels(const IMG_SmoothState* state);

// The weight of neighbourhood pixel N(r, c) (index 4 r + c) in output
// pixel O(row, column) of the block for a class code; 50 in all.
int IMG_Smooth_BlockWeight(int classCode, int row, int column, int index);
