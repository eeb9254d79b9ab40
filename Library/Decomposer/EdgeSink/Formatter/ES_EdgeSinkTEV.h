// TEV formatter (format 0x6002): a text job header, then per page a few
// binary records, the image data record with the page's compressed size,
// the compressed lines (ALLA or Null codec) and the closing records.  A
// deferred writer holds the compressed page back so that the data record
// with its size goes out ahead of the data.
#pragma once

#include <cstdint>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"
#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "Library/Decomposer/EdgeSink/ES_Writer.h"

constexpr const char* ES_EDGESINK_TEV_SOURCE =
    "Library\\Decomposer\\EdgeSink\\Formatter\\src\\ES_EdgeSinkTEV";

constexpr int32_t ES_TEV_RECORD_BUFFER = 4096;
constexpr int32_t ES_TEV_AUTHOR = 64;

struct ES_EdgeSinkTEV {
  ES_Sink base;  // operation table first
  ES_SinkSpec spec;  // the two pixel formats rewritten
  ES_Sys* pool;
  ES_Codec* codec;
  ES_Writer* writer;
  ES_LineStore* store;
  int32_t resolutionX;
  int32_t resolutionY;
  int32_t pages;
  int32_t selected;  // ES_NO_PAGE_MODE outside a page mode
  int32_t depth;
  const int32_t* format;
  int32_t colour[4];
  int32_t width;
  int32_t height;
  int32_t lines;
  int32_t bytesPerLine;
  int32_t pageFormat[4];
  int32_t channelMap[5];
  uint8_t record[ES_TEV_RECORD_BUFFER];
  int32_t cursor;
  char author[ES_TEV_AUTHOR];  // printable text only
};

ES_EdgeSinkTEV* ES_EdgeSinkTEVCreate(const ES_SinkSpec* spec, ES_LineStore* store,
                                     int32_t direct, ES_OutputCallback output,
                                     int32_t resolutionX, int32_t resolutionY, ES_Sys* pool);
// 1 accepted, 0 refused (logged).  Colour types other than 0, 2, 3 and 4
// are refused: the image data record has no colour code for them.
int32_t ES_EdgeSinkTEVCheckSpec(const ES_SinkSpec* spec, ES_Sys* pool);
void ES_EdgeSinkTEVInitOps(ES_EdgeSinkTEV* sink);
// The job's author for the "@JOAU=" line.  It is outside text placed in the
// printer's command header, so bytes below 0x20 and DEL are dropped (a line
// feed would start a command of its own); at most 63 bytes are kept.
void ES_EdgeSinkTEVSetAuthor(ES_EdgeSinkTEV* sink, const char* author);
