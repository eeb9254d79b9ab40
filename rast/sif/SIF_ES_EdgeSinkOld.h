// The SIF (format 8) and Marrow (format 9) formatters of the older chain:
// the page-record stream through a job-stream writer.  The SIF formatter
// writes bi-level pages line by line, with runs of blank lines as one
// record; the Marrow formatter writes the whole page as one page-data
// record after its codec has coded it into a temporary file.
#pragma once

#include <cstdint>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"
#include "Library/Decomposer/EdgeSink/ES_Writer.h"
#include "rast/controller/DCP_Job.h"

struct ES_Sys;
struct ES_LineStore;

constexpr const char* SIF_ES_EDGESINK_MODULE = "src\\SIF_ES_EdgeSink";
constexpr const char* SIF_ES_EDGESINK_MARROW_MODULE = "src\\SIF_ES_EdgeSinkMarrow";

// Operator of a run of blank lines (format 8).
constexpr uint8_t SIF_OP_BLANK_LINES = 0x54;

struct SIF_ES_EdgeSinkOld {
  ES_Sink base;
  ES_Sys* sys;
  ES_Codec* chain;
  ES_Writer* writer;
  ES_LineStore* store;
  ES_SinkSpec spec;
  int32_t format;  // 8 or 9
  int32_t writerType;
  int32_t pages;
  int32_t colour[4];
  int32_t lines;
  int32_t bytesPerLine;
  int32_t width;
  int32_t height;
  DCP_PageRecord page;
  int32_t jobByte;
  int32_t blank;  // blank lines not yet written (format 8)
  int32_t flag;   // page-mode flag (format 9)
  int32_t depth;  // selected depth, -999 when none
  const int32_t* selected;
  int32_t selectedCopy[4];
  int32_t planes;
};

// NULL when the writer or the chain cannot be made.
SIF_ES_EdgeSinkOld* SIF_ES_EdgeSinkCreate(const ES_SinkSpec* spec, ES_LineStore* store,
                                          int32_t direct, ES_OutputCallback output,
                                          int32_t resolutionX, int32_t resolutionY,
                                          ES_Sys* services);
// NULL as above, and for a set that is not 8-bit or a filter list the
// formatter has no stage for ("Illegal screen filter!!" for a screen).
SIF_ES_EdgeSinkOld* SIF_ES_EdgeSinkMarrowCreate(const ES_SinkSpec* spec, ES_LineStore* store,
                                                int32_t direct, ES_OutputCallback output,
                                                int32_t resolutionX, int32_t resolutionY,
                                                ES_Sys* services);
void SIF_ES_EdgeSinkInitOps(SIF_ES_EdgeSinkOld* sink);
void SIF_ES_EdgeSinkMarrowInitOps(SIF_ES_EdgeSinkOld* sink);
