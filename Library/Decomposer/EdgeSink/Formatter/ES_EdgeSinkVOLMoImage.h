// VOLMo image formatters: format 0x2000 sends every page through the
// Square21 encoder into a temporary-file spool writer (the encoder's page
// retry rolls that file back), and format 0x6006 dumps every line as its span
// records and pixel bytes behind a job header and a page header.
#pragma once

#include <cstdint>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"
#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "Library/Decomposer/EdgeSink/ES_Writer.h"

constexpr const char* ES_EDGESINK_VOLMO_SOURCE =
    "Library\\Decomposer\\EdgeSink\\Formatter\\src\\ES_EdgeSinkVOLMoImage";

struct ES_EdgeSinkVOLMoImage {
  ES_Sink base;  // operation table first
  ES_Sys* pool;
  ES_Codec* codec;
  ES_Writer* writer;
  ES_LineStore* store;
  ES_SinkSpec spec;
  int32_t writerType;
  int32_t pages;
  int32_t selected;  // ES_NO_PAGE_MODE when none
  int32_t depth;
  int32_t tagMode;
  int32_t tagOrder;
  const int32_t* values;
  int32_t colour[4];
  int32_t width;
  int32_t height;
  int32_t pageValues[4];
  int32_t bytesPerLine;
};

ES_EdgeSinkVOLMoImage* ES_EdgeSinkVOLMoImageCreate(const ES_SinkSpec* spec, ES_LineStore* store,
                                                   int32_t sinkKind, ES_OutputCallback output,
                                                   int32_t resolutionX, int32_t resolutionY,
                                                   ES_Sys* pool);
void ES_EdgeSinkVOLMoImageInitOps(ES_EdgeSinkVOLMoImage* sink);
// Adds the page-file decoder's needs (the Square21 retry reads a page back).
int32_t ES_EdgeSinkVOLMoImageGetNeeds(const ES_SinkSpec* spec, ES_BufferNeeds* needs);

// The span dump's rectangle table: 16 entries in four arrays.
constexpr int ES_SPAN_DUMP_RECTANGLES = 16;
struct ES_SpanDumpRectangles {
  int32_t x0[ES_SPAN_DUMP_RECTANGLES];
  int32_t y0[ES_SPAN_DUMP_RECTANGLES];
  int32_t x1[ES_SPAN_DUMP_RECTANGLES];
  int32_t y1[ES_SPAN_DUMP_RECTANGLES];
};
static_assert(sizeof(ES_SpanDumpRectangles) == 256, "four arrays of 16 words");

// Span records are written in blocks of this many.
constexpr int32_t ES_SPAN_DUMP_BLOCK = 1000;

struct ES_EdgeSinkSpanDump {
  ES_Sink base;  // operation table first
  ES_Sys* pool;
  ES_Writer* writer;
  ES_LineStore* store;
  int32_t resolutionX;
  int32_t resolutionY;
  int32_t modeWord;  // 2: four rectangles in the page header
  int32_t pages;
  int32_t colour[4];
  int32_t width;
  int32_t height;
  int32_t lines;
  int32_t bytesPerLine;
  ES_SpanDumpRectangles rectangles;
  int32_t haveTable;  // the next pages take `table` instead of the whole page
  ES_SpanDumpRectangles table;
  uint8_t block[16 * ES_SPAN_DUMP_BLOCK];
};

ES_EdgeSinkSpanDump* ES_EdgeSinkSpanDumpCreate(const ES_SinkSpec* spec, ES_LineStore* store,
                                               int32_t sinkKind, ES_OutputCallback output,
                                               int32_t resolutionX, int32_t resolutionY,
                                               ES_Sys* pool);
void ES_EdgeSinkSpanDumpInitOps(ES_EdgeSinkSpanDump* sink);
// The rectangles of the following pages' headers; NULL returns to one
// rectangle of the whole page.  The sink interface's extra word is a single
// integer, so the table comes this way instead of through it.
void ES_EdgeSinkSpanDumpSetRectangles(ES_EdgeSinkSpanDump* sink,
                                      const ES_SpanDumpRectangles* table);
