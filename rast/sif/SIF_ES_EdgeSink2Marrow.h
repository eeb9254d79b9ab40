// The Marrow sink: the direct sink of format 0x6200, which produces this
// printer's job stream.
//
// Lines from the distributor pass the job's image filters into the ALLA2 (or
// LRLE2) encoder, which writes one code stream per plane into the first
// writer group.  At page end the recompression glue shrinks a page that
// would not fit the printer's memory; then the page records are written
// through the job writer, followed by the chosen group's stream bytes.
#pragma once

#include <cstdint>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"
#include "rast/controller/DCP_Job.h"

struct ES_Sys;
struct ES_LineStore;
struct ES_StreamGroup;
struct ES_StreamOutput;
struct SIF_ES_RecodeGlue;

constexpr const char* SIF_ES_MARROW_MODULE = "src\\SIF_ES_EdgeSink2Marrow";

struct SIF_ES_EdgeSink2Marrow {
  ES_Sink base;                 // operation table first
  ES_Sys* services;
  ES_Codec* chain;              // the filters, then the codec
  ES_StreamGroup* writer1;
  ES_StreamGroup* reader1;
  ES_StreamGroup* writer2;
  ES_StreamGroup* reader2;
  SIF_ES_RecodeGlue* glue;
  ES_StreamOutput* jobWriter;
  ES_LineStore* store;
  ES_SinkSpec spec;             // its filter list rewritten at creation
  ES_MatchParams match[2];      // [0] for flag non-zero, [1] for 0
  int32_t pageModeFlag;
  int32_t selectedDepth;        // ES_NO_PAGE_MODE when no page mode is set
  const int32_t* selectedSet;   // pixel format of the selected set, or NULL
  int32_t colour[4];
  int32_t width;
  int32_t height;
  int32_t linesReceived;
  int32_t setCopy[4];
  DCP_PageRecord page;          // copy of the controller's page record
  int32_t pageCount;            // pages started (numbered) in the job
  int32_t planeMode;            // code streams of this page: 1 or 5
  int32_t jobByte;
  DCP_Job* job;
  int32_t jobStarted;           // the job-start record is in the stream
  int64_t budget;               // bytes, read at page start
};

// NULL when the spec is refused, a stage cannot be made or the pool has no
// room; everything made before the failure is given back.  Stream group 4 of
// the controller is unused and not passed on.
SIF_ES_EdgeSink2Marrow* SIF_ES_EdgeSink2MarrowCreate(
    const ES_SinkSpec* spec, ES_LineStore* store, int32_t resolutionX, int32_t resolutionY,
    const ES_MatchParams* matchPair, ES_StreamGroup* const groups[5], ES_StreamOutput* jobWriter,
    const uint8_t* tagMap16, const uint8_t* byteMap256, ES_Sys* services, DCP_Job* job);

void SIF_ES_EdgeSink2MarrowInitOps(SIF_ES_EdgeSink2Marrow* sink);
int SIF_ES_EdgeSink2MarrowStartPage(ES_Sink* sink, void* workArea, size_t workSize, int32_t width,
                                    int32_t height, const int32_t* colour, int32_t* replayPair,
                                    int32_t* outputPair, int32_t* extra);
int SIF_ES_EdgeSink2MarrowEndPage(ES_Sink* sink);

// 1 when the spec is usable, else 0 (logged).
int SIF_ES_EdgeSink2MarrowCheckSpec(const ES_SinkSpec* spec, ES_Sys* services = nullptr);

// Rewrites the spec's filter list into the fixed chain order and fills
// kinds[] with each stage's input kind.  -1 for a list naming filter id 8.
int SIF_ES_EdgeSink2MarrowOrderFilters(ES_SinkSpec* spec, int32_t kinds[ES_MAX_FILTERS + 1]);
