// The KDV sink: the direct sink of format 0x6201, which prints bi-level
// pages. Its chain ends in the halftone filter and the JBIG encoder; the job
// stream carries a smaller page set-up than the Marrow sink's and, for each
// page, the JBIG chunks the encoder wrote while the page ran.
#pragma once

#include <cstdint>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"
#include "rast/controller/DCP_Job.h"

struct ES_Sys;
struct ES_LineStore;
struct ES_StreamGroup;
struct ES_StreamOutput;

constexpr const char* SIF_ES_KDV_MODULE = ".\\src\\SIF_ES_EdgeSink2KDV";

struct SIF_ES_EdgeSink2KDV {
  ES_Sink base;  // operation table first
  ES_Sys* services;
  ES_Codec* chain;             // the filters, then the codec
  ES_StreamGroup* pageData;    // the codec writes into it
  ES_StreamGroup* pageReader;  // reads the page data back
  ES_StreamOutput* jobWriter;
  ES_LineStore* store;
  ES_SinkSpec spec;  // its filter list rewritten at creation
  DCP_Job* job;      // handed to the chain at SetPageMode
  int32_t pageCount;
  int32_t format[4];
  int32_t width, height;
  int32_t linesReceived;
  int32_t bytesPerLine;
  DCP_PageRecord page;
  int32_t jobByte;
  int32_t setPeriod;   // odd, or 0
  int32_t setCounter;  // pages since the last set end
};

// NULL when the specification or its filter list is refused or a stage
// cannot be made. groups[0] is the page-data writer group, groups[1] its
// reader group.
SIF_ES_EdgeSink2KDV* SIF_ES_EdgeSink2KDVCreate(const ES_SinkSpec* spec, ES_LineStore* store,
                                               int32_t resolutionX, int32_t resolutionY,
                                               ES_StreamGroup* pageData,
                                               ES_StreamGroup* pageReader,
                                               ES_StreamOutput* jobWriter,
                                               const uint8_t* tagMap16,
                                               const uint8_t* byteMap256, ES_Sys* services,
                                               DCP_Job* job);
void SIF_ES_EdgeSink2KDVInitOps(SIF_ES_EdgeSink2KDV* sink);
