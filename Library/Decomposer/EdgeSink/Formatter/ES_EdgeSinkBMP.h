// BMP debug formatter (format 0x6005): dumps every page as BMP files in the
// store directory, a picture of the page ("ras_NNN.bmp") and a picture of
// its pixels' tag bits ("tag_NNN.bmp") with a fixed palette.
//
// Rows are written top first under a negative height, so the pictures are
// upright while still streamed line by line.  One-byte pixel types are
// written as 8-bit pictures with a grey palette (the bytes are ink amounts:
// 0 white, 255 black); the others as 24-bit pictures.
#pragma once

#include <cstdint>
#include <cstdio>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"
#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "Library/Decomposer/EdgeSink/ES_Writer.h"

constexpr const char* ES_EDGESINK_BMP_SOURCE =
    "Library\\Decomposer\\EdgeSink\\Formatter\\src\\ES_EdgeSinkBMP";

struct ES_EdgeSinkBMP {
  ES_Sink base;  // operation table first
  ES_Sys* pool;
  std::FILE* raster;
  std::FILE* tags;
  ES_LineStore* store;
  int32_t pages;
  int32_t colour[4];
  int32_t width;
  int32_t height;
  int32_t lines;
  int32_t converted[4];  // pixel type, bytes per pixel, byte order, fourth value
  int32_t channelMap[5];
  int32_t rowSize;       // raster row, padded to 4 bytes
  int32_t pageFailed;    // the page's pixel type has no picture form
  uint8_t* tagRow;       // grown to the page width when needed
  int32_t tagRowSize;
  int32_t tagRowBytes;   // a row of the tag picture, padded to 4 bytes
};

ES_EdgeSinkBMP* ES_EdgeSinkBMPCreate(const ES_SinkSpec* spec, ES_LineStore* store,
                                     int32_t sinkKind, ES_OutputCallback output,
                                     int32_t resolutionX, int32_t resolutionY, ES_Sys* pool);
void ES_EdgeSinkBMPInitOps(ES_EdgeSinkBMP* sink);
