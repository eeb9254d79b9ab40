// ALLA page formatter (sink of format code 0): stores each page as a
// page-file header followed by the page's ALLA code stream, through a file
// writer (the pipeline's file sink) or a spool writer (as a direct sink).
#pragma once

#include <cstdint>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"
#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "Library/Decomposer/EdgeSink/ES_Writer.h"

constexpr const char* ES_EDGESINK_ALLA_SOURCE =
    "Library\\Decomposer\\EdgeSink\\Formatter\\src\\ES_EdgeSinkALLA";

struct ES_EdgeSinkALLA {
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

// sinkKind 0 makes the page-file writer (type 3); otherwise a temporary-file
// spool writer for codec type 2 and a spool writer for codec type 1.
ES_EdgeSinkALLA* ES_EdgeSinkALLACreate(const ES_SinkSpec* spec, ES_LineStore* store,
                                       int32_t sinkKind, ES_OutputCallback output,
                                       int32_t resolutionX, int32_t resolutionY, ES_Sys* pool);

// 1 accepted, 0 refused (logged with the point of refusal).
int32_t ES_EdgeSinkALLACheckSpec(const ES_SinkSpec* spec, ES_Sys* pool = nullptr);

void ES_EdgeSinkALLAInitOps(ES_EdgeSinkALLA* sink);

// Adds the page-file decoder's needs (the replay path) to a needs record.
int32_t ES_EdgeSinkALLAGetNeeds(const ES_SinkSpec* spec, ES_BufferNeeds* needs);
