// ALLA-Sep formatter (format 0x6000): every CMYK page as four separately
// coded plane streams behind a 36-byte page header that carries their
// sizes.  The ALLA encoder codes each plane into its own inner writer of a
// per-plane writer; the header goes out first, the held streams follow when
// the writer closes.  No job header, no job trailer.
#pragma once

#include <cstdint>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"
#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "Library/Decomposer/EdgeSink/ES_Writer.h"

constexpr const char* ES_EDGESINK_ALLASEP_SOURCE =
    "Library\\Decomposer\\EdgeSink\\Formatter\\src\\ES_EdgeSinkALLASep";

constexpr int32_t ES_ALLASEP_HEADER_SIZE = 36;

struct ES_EdgeSinkALLASep {
  ES_Sink base;  // operation table first
  ES_SinkSpec spec;
  ES_Sys* pool;
  ES_Codec* codec;
  ES_Writer* writer;
  ES_LineStore* store;
  int32_t resolutionX;
  int32_t resolutionY;
  int32_t pages;
  int32_t jobCounter;
  int32_t selected;
  int32_t depth;  // -999 outside a page mode
  int32_t tagMode;
  int32_t tagOrder;
  const int32_t* format;
  int32_t colour[4];
  int32_t width;
  int32_t height;
  int32_t bytesPerLine;
  int32_t pageFormat[4];
  int32_t spare;
};

ES_EdgeSinkALLASep* ES_EdgeSinkALLASepCreate(const ES_SinkSpec* spec, ES_LineStore* store,
                                             int32_t direct, ES_OutputCallback output,
                                             int32_t resolutionX, int32_t resolutionY,
                                             ES_Sys* pool);
int32_t ES_EdgeSinkALLASepCheckSpec(const ES_SinkSpec* spec, ES_Sys* pool);
void ES_EdgeSinkALLASepInitOps(ES_EdgeSinkALLASep* sink);
