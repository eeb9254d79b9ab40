// The direct raster manager: the image and pattern of the object the
// direct page-buffer generator is painting, and nothing more.  Image rows
// are delivered on demand at three bytes per pixel (indexed and one-bit
// rows expanded through their palette); the store file holds only the
// current image, from offset 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "Library/Decomposer/PageManager/PM_Records.h"

struct IMG_Sys;

constexpr int64_t PM_VB_MEMORY_LIMIT = 268435456;
constexpr int64_t PM_VB_FILE_LIMIT = 268435456;
constexpr size_t PM_VB_ROW_BUFFER_BYTES = 0x80000;
constexpr uint8_t PM_IMAGE_MASK = 0xFF;  // a coverage mask's rows, one byte per pixel

struct PM_VBImage {
  uint8_t imageType;
  uint8_t rop;
  int32_t x;
  int32_t y;
  int32_t width;  // destination
  int32_t height;
  int32_t sourceWidth;
  int32_t sourceHeight;
  uint8_t mask;      // a coverage mask: one byte per pixel, no palette
  uint8_t* block;    // palette and rows in memory, or NULL when the rows are stored
  uint8_t* rows;     // in the block, after the palette
  uint8_t* palette;  // 2 or 256 entries of 3 bytes, or NULL
  int32_t rowHeld;   // source row in the row buffer, -1 for none
  double horizontalScale;
  double verticalScale;
};

// A tile: kinds 0 and 1 one byte per pixel, kind 2 three bytes per pixel.
struct PM_VBPattern {
  uint8_t kind;
  uint8_t rop;
  int32_t x;  // origin
  int32_t y;
  int32_t width;
  int32_t height;
  uint8_t colour1[3];
  uint8_t colour2[3];
  uint8_t* data;
};

struct PM_VBRasterManager {
  IMG_Sys* services;
  int32_t capacityWidth;
  int32_t capacityHeight;
  int32_t pageWidth;
  int32_t pageHeight;
  int64_t memoryLimit;
  int64_t fileLimit;
  PM_VBImage* image;
  PM_VBPattern* pattern;
  std::FILE* store;
  uint8_t* rowBuffer;   // the expanded source row
  uint8_t* readBuffer;  // a source row as stored
  uint8_t* small;       // palette scratch
};

PM_VBRasterManager* PM_VBRasterManager_Create(IMG_Sys* services, int32_t capacityWidth,
                                              int32_t capacityHeight);
void PM_VBRasterManager_Destroy(PM_VBRasterManager* rm);
int PM_VBRasterManager_StartPage(PM_VBRasterManager* rm, int32_t width, int32_t height);
// Makes the current image; the caller then writes the palette into
// record->buffer and the rows after it (stored 0) or into record->store.
int PM_VBRasterManager_AddImage(PM_VBRasterManager* rm, PM_ImageRecord* record, uint8_t rop);
// A coverage mask: one byte per pixel, written by the caller like an image.
int PM_VBRasterManager_AddMask(PM_VBRasterManager* rm, PM_PatternRecord* record);
int PM_VBRasterManager_AddPattern(PM_VBRasterManager* rm, const PM_Pattern* pattern,
                                  uint8_t rop);
// The expanded source row, or NULL when it cannot be read.
const uint8_t* PM_VBRasterManager_Row(PM_VBRasterManager* rm, int32_t sourceRow);
int PM_VBRasterManager_EndObject(PM_VBRasterManager* rm);
int PM_VBRasterManager_EndPage(PM_VBRasterManager* rm);
