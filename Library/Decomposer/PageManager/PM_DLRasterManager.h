// The display-list raster manager: keeps the pixel data of every image and
// pattern the current display list refers to until the page (or the part
// of it gathered before a fallback) has been rendered.  Small images and
// all patterns stay in memory (high end of the display-list area), large
// images go to one temporary image store file per page.  Images are
// admitted within byte budgets per band of 16 rows, which bound what the
// renderer will have to hold for one band.  Across a fallback it saves the
// raster of the object in progress to a store of its own and brings it
// back into the emptied manager.
//
// Operations return 0 for success and 1 for failure.  AddImage and
// AddPattern may succeed without an entry: the manager cannot take the
// raster now, and the caller is to fall back and try once more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "Library/Decomposer/PageManager/PM_Records.h"

struct IMG_Sys;

// Entry kinds (first byte after the link).
constexpr uint8_t PM_DL_ENTRY_PATTERN = 0;
constexpr uint8_t PM_DL_ENTRY_IMAGE = 1;

// Image types.
constexpr uint8_t PM_IMAGE_RGB = 0;       // 3 bytes per pixel
constexpr uint8_t PM_IMAGE_MONO = 1;      // 1 bit per pixel, 2-colour palette
constexpr uint8_t PM_IMAGE_INDEXED = 2;   // 1 byte per pixel, 256-colour palette
constexpr uint8_t PM_IMAGE_RGBX = 16;     // 4 bytes per pixel

// Pattern kinds (the PM_Pattern's transparency mode).
constexpr uint8_t PM_PATTERN_MASK = 0;      // one-colour mask
constexpr uint8_t PM_PATTERN_TWO_COLOUR = 1;
constexpr uint8_t PM_PATTERN_TILE = 2;      // four bytes per pixel

constexpr int64_t PM_DL_RASTER_MEMORY_LIMIT = 16384;
constexpr int64_t PM_DL_RASTER_FILE_LIMIT = 268435456;
constexpr int32_t PM_DL_BAND_ROWS = 16;
constexpr int64_t PM_DL_BAND_BYTES_PER_COLUMN = 192;
constexpr int PM_DL_PATTERN_CACHE_SLOTS = 11;  // 10 by id, the last for id -1

// An image as the display list refers to it.  References are offsets from
// the services (PM_PoolRef.h).  Sizes are u16: the checks admit no more.
struct PM_DLImageEntry {
  uint32_t next;
  uint8_t kind;  // PM_DL_ENTRY_IMAGE
  uint8_t imageType;
  uint8_t repeat;  // the renderer's; 0
  uint8_t rop;
  int16_t x;
  int16_t y;
  uint16_t width;  // destination size
  uint16_t height;
  uint16_t sourceWidth;
  uint16_t sourceHeight;
  uint32_t pattern;  // PM_DLPatternEntry for ternary objects, or 0
  uint32_t data;     // pixel rows in memory, or 0
  int32_t offset;    // of the pixel rows in the image store, -1 for memory
  uint32_t palette;  // or 0
  void* bandImage;   // the renderer's band record; NULL
};
static_assert(offsetof(PM_DLImageEntry, x) == 8 && offsetof(PM_DLImageEntry, pattern) == 20 &&
                  offsetof(PM_DLImageEntry, palette) == 32,
              "image entry layout");

struct PM_DLPatternEntry {
  uint32_t next;
  uint8_t kind;  // PM_DL_ENTRY_PATTERN
  uint8_t patternKind;
  uint8_t prepared;  // the renderer's conversion flag; 0
  uint8_t rop;
  uint16_t xOrigin;
  uint16_t yOrigin;
  uint16_t width;
  uint16_t height;
  uint8_t colour1[4];  // most significant byte of the pattern's colour first
  uint8_t colour2[4];
  uint32_t data;  // one byte per pixel for kinds 0 and 1, four for kind 2
  int32_t id;
};
static_assert(sizeof(PM_DLPatternEntry) == 32, "pattern entry");

struct PM_DLBand {
  int64_t committed;
  int64_t pending;
  int32_t entries;
};

struct PM_DLRasterManager {
  IMG_Sys* services;
  int32_t capacityWidth;  // also the most entries a band may hold
  int32_t capacityHeight;
  int32_t pageWidth;
  int32_t pageHeight;
  int32_t bandHeight;
  int64_t bandBudget;
  int32_t bandCount;
  PM_DLBand* bands;
  int64_t memoryLimit;
  int64_t fileLimit;
  PM_DLImageEntry* images;
  PM_DLPatternEntry* patterns;
  std::FILE* imageStore;
  PM_DLImageEntry savedImage;
  int32_t imageSaved;
  std::FILE* savedImageStore;
  PM_DLPatternEntry savedPattern;
  int32_t patternSaved;
  std::FILE* savedPatternStore;
  int64_t written;  // bytes of the image store taken
  PM_DLPatternEntry* cache[PM_DL_PATTERN_CACHE_SLOTS];
  uint8_t* copyBuffer;
  std::size_t copyBytes;
};

// Byte counts of an image's palette and pixel rows; false for an unknown type.
bool PM_DLRasterManager_ImageBytes(uint8_t type, int64_t sourceWidth, int64_t sourceHeight,
                                   int64_t* paletteBytes, int64_t* dataBytes);

PM_DLRasterManager* PM_DLRasterManager_Create(IMG_Sys* services, int32_t capacityWidth,
                                              int32_t capacityHeight);
void PM_DLRasterManager_Destroy(PM_DLRasterManager* rm);
int PM_DLRasterManager_StartPage(PM_DLRasterManager* rm, int32_t pageWidth, int32_t pageHeight);
std::FILE* PM_DLRasterManager_GetStore(PM_DLRasterManager* rm);
// Fills the record's store flag, buffer and store: the caller then writes
// the palette into the buffer and the pixel rows into the buffer (flag 0)
// or at the store's current position (flag 1).
int PM_DLRasterManager_AddImage(PM_DLRasterManager* rm, PM_ImageRecord* image,
                                PM_DLImageEntry** entry, uint8_t rop, PM_DLPatternEntry* pattern);
int PM_DLRasterManager_AddPattern(PM_DLRasterManager* rm, const PM_Pattern* pattern,
                                  PM_DLPatternEntry** entry, uint8_t rop);
int PM_DLRasterManager_SaveImage(PM_DLRasterManager* rm, const PM_DLImageEntry* entry);
int PM_DLRasterManager_RestoreImage(PM_DLRasterManager* rm, PM_DLImageEntry** entry);
int PM_DLRasterManager_SavePattern(PM_DLRasterManager* rm, const PM_DLPatternEntry* entry);
int PM_DLRasterManager_RestorePattern(PM_DLRasterManager* rm, PM_DLPatternEntry** entry);
int PM_DLRasterManager_Reset(PM_DLRasterManager* rm);
int PM_DLRasterManager_EndPage(PM_DLRasterManager* rm);
