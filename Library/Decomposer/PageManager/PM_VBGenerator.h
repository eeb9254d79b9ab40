// The direct page-buffer generator (generator mode 1): instead of recording
// a display list it paints every clipped primitive at once into a page
// buffer of three bytes per pixel, which it hands on at page close.  It
// takes the same operations and edge rules as the display-list generator
// and cuts every primitive into the same row spans.  The page manager
// always makes the display-list generator; this one serves callers that
// create a generator pair in mode 1, and the tests as a second way to
// paint a page.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Library/Decomposer/PageManager/PM_Generator.h"
#include "Library/Decomposer/PageManager/PM_Records.h"
#include "Library/Decomposer/PageManager/PM_VBRasterManager.h"
#include "Library/Decomposer/Renderer/RND_Renderer.h"

struct IMG_Sys;
struct PM_VBGenerator;

// Paints columns x0..x1 of a row; at is the row's first byte (of the page
// buffer).
using PM_VBPainter = void (*)(PM_VBGenerator* g, int32_t row, int32_t x0, int32_t x1,
                              uint8_t* at);

struct PM_VBGenerator {
  IMG_Sys* services;
  void* renderer;   // kept, not used
  void* outputSet;  // kept, not used
  IMG_Sys* services2;
  int32_t pageCount;
  RND_PageDescription page;
  PM_Pattern solidPattern;
  uint8_t solidData[64];
  uint8_t* pageBuffer;  // width x height x 3, rows top to bottom
  uint8_t* sourceLine;  // 4 x capacity width bytes each
  uint8_t* patternLine;
  int32_t stride;
  int32_t tag;
  int32_t ternary;
  uint8_t rop;
  int32_t hasImage;
  int32_t hasPattern;
  uint8_t colour[4];
  PM_VBRasterManager* rasterManager;
  int32_t maskFlag;
  PM_VBPainter painter;
  int32_t capacityWidth;
  int32_t capacityHeight;
  int32_t recording;
  PM_Generator* handle;
};

PM_VBGenerator* PM_VBGenerator_Of(PM_Generator* handle);
