// PDF formatter (format 0x6001): the job as a PDF 1.3 file in which every
// page is one uncompressed image drawn over the whole page.  Lines pass the
// older chain's stages (screening for 1-bit output) and the Null codec; the
// formatter's own text goes through the same spooling writer, with a running
// file offset for the cross-reference table.
#pragma once

#include <cstdint>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"
#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "Library/Decomposer/EdgeSink/ES_Writer.h"

constexpr const char* ES_EDGESINK_PDF_SOURCE =
    "Library\\Decomposer\\EdgeSink\\Formatter\\src\\ES_EdgeSinkPDF";

constexpr int32_t ES_PDF_TEXT_BUFFER = 4096;
// Objects of a page and the fixed objects before the first page.
constexpr int32_t ES_PDF_OBJECTS_PER_PAGE = 5;

struct ES_EdgeSinkPDF {
  ES_Sink base;  // operation table first
  ES_SinkSpec spec;  // the two pixel formats rewritten
  ES_Sys* pool;
  ES_Codec* chain;
  ES_Writer* writer;
  ES_LineStore* store;
  int64_t* offsets;   // by object number; grows with the job
  int32_t capacity;   // entries of offsets
  int32_t pages;
  int64_t offset;     // running file offset
  int32_t resolutionX;
  int32_t resolutionY;
  int32_t selected;
  int32_t depth;      // -999 outside a page mode
  const int32_t* format;
  int32_t colour[4];
  int32_t width;
  int32_t height;
  int32_t lines;
  int32_t bytesPerLine;
  int32_t pageFormat[4];
  int32_t channelMap[5];
  int32_t gray;
  char text[ES_PDF_TEXT_BUFFER];
  int32_t cursor;
};

ES_EdgeSinkPDF* ES_EdgeSinkPDFCreate(const ES_SinkSpec* spec, ES_LineStore* store, int32_t direct,
                                     ES_OutputCallback output, int32_t resolutionX,
                                     int32_t resolutionY, ES_Sys* pool);
int32_t ES_EdgeSinkPDFCheckSpec(const ES_SinkSpec* spec, ES_Sys* pool);
void ES_EdgeSinkPDFInitOps(ES_EdgeSinkPDF* sink);
