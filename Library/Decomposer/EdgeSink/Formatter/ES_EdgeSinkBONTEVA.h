// BONTEVA formatter (format 0x6004): a job in the BONTEVA raster language.
// A PJL header enters the language, a binary job record follows, and every
// page is a page record, the span codec's line records and a page-end
// record; the job ends with a job-end record and the universal exit.
#pragma once

#include <cstdint>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"
#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "Library/Decomposer/EdgeSink/ES_Writer.h"

constexpr const char* ES_EDGESINK_BONTEVA_SOURCE =
    "Library\\Decomposer\\EdgeSink\\Formatter\\src\\ES_EdgeSinkBONTEVA";

constexpr int32_t ES_BONTEVA_RECORD_BUFFER = 4096;

struct ES_EdgeSinkBONTEVA {
  ES_Sink base;  // operation table first
  ES_SinkSpec spec;
  ES_Sys* pool;
  ES_Codec* codec;
  ES_Writer* writer;
  ES_LineStore* store;
  int32_t pages;
  int64_t bytesSent;
  int32_t resolutionX;
  int32_t resolutionY;
  int32_t colour[4];
  int32_t width;
  int32_t height;
  int32_t lines;
  int32_t bytesPerLine;
  int32_t codecRecord[4];
  int32_t channelMap[5];
  uint8_t record[ES_BONTEVA_RECORD_BUFFER];
  int32_t cursor;
};

ES_EdgeSinkBONTEVA* ES_EdgeSinkBONTEVACreate(const ES_SinkSpec* spec, ES_LineStore* store,
                                             int32_t sinkKind, ES_OutputCallback output,
                                             int32_t resolutionX, int32_t resolutionY,
                                             ES_Sys* pool);
void ES_EdgeSinkBONTEVAInitOps(ES_EdgeSinkBONTEVA* sink);
