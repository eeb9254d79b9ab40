// The distributor: the one object through which the job controller and the
// renderer reach a job's output pipeline.
//
// It routes each page either to the direct sink (the printer's job stream)
// or to the file sink (the page is stored in a page file), and when the
// renderer names a stored page file at page start it replays that file
// through the page-file decoder, so that the sink receives the stored lines
// instead of newly rendered ones.  The sinks, the reader, the decoder and
// the line store belong to the pipeline manager.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"

struct ES_Sys;
struct ES_LineStore;
struct ES_Writer;

constexpr const char* ES_DISTRIBUTOR_MODULE = "Library\\Decomposer\\EdgeSink\\src\\ES_Distributor";

// Distributor states.
constexpr int32_t ES_DIST_IDLE = 0;
constexpr int32_t ES_DIST_JOB = 1;
constexpr int32_t ES_DIST_DIRECT_PAGE = 2;
constexpr int32_t ES_DIST_FILE_PAGE = 3;

// Page modes of StartPage.
constexpr int32_t ES_DIST_MODE_DIRECT = 0;
constexpr int32_t ES_DIST_MODE_FILE = 1;

struct ES_Distributor {
  ES_SinkSpec directSpec;
  ES_SinkSpec fileSpec;
  ES_Sys* services;
  ES_LineStore* store;
  ES_Sink* directSink;
  ES_Sink* fileSink;
  ES_Writer* reader;
  ES_Codec* decoder;
  int32_t state;
  int32_t replaying;
  ES_Sink* currentSink;
  ES_SpanLine* currentLine;
};

ES_Distributor* ES_DistributorCreate(const ES_SinkSpec* directSpec, ES_Sink* directSink,
                                     const ES_SinkSpec* fileSpec, ES_Sink* fileSink,
                                     ES_Writer* reader, ES_Codec* decoder, ES_LineStore* store,
                                     ES_Sys* services);
// Frees the record only.
int ES_DistributorDestroy(ES_Distributor* d);

int ES_DistributorStartJob(ES_Distributor* d, int32_t* outputDescriptor, int32_t reserved);
int ES_DistributorEndJob(ES_Distributor* d, int32_t reserved);
int ES_DistributorSetPageMode(ES_Distributor* d, int32_t flag, const DCP_PageRecord* page);
int ES_DistributorEndPageMode(ES_Distributor* d, int32_t reserved);

// mode 0: the direct sink; mode 1: the file sink (the page is stored).
// replayPair[0] != -1 names a stored page file whose lines replace the
// renderer's.
int ES_DistributorStartPage(ES_Distributor* d, int32_t mode, void* workArea, size_t workSize,
                            int32_t width, int32_t height, const int32_t* colour,
                            int32_t* replayPair, int32_t* outputPair, int32_t* extra);
// The line to fill (or the next replayed line); NULL when none.
ES_SpanLine* ES_DistributorGetLine(ES_Distributor* d);
// Hands on the line last handed out.
int ES_DistributorPutLine(ES_Distributor* d);
int ES_DistributorEndPage(ES_Distributor* d);

// Reads a stored page's header from replayPair[0] and starts the decoder on
// it: 0, -1 (bad magic), -2 (bad end word or cut short), or the failure of
// the reader or decoder.
//
// The 32-byte header carries the page's pixel record, but the file sink
// writes it only for tag mode 255, whose literals hold three channels: a
// set of four channels (pixel type 4) has to be stored with another tag
// mode, under the 16-byte short header.  With storedSet (the set the file
// sink stores pages with, set B since it always runs in page mode 0) that
// short form is read too: it must be exactly the header the set writes, and
// the set's four values become the pixel record.
//
// With width and height above 0 the stored page must be of that size (-2
// otherwise): a page file that holds another page would hand the sinks lines
// of the wrong width.
int ES_DistributorReadPageFileHeader(int32_t* replayPair, ES_Codec* decoder, ES_Writer* reader,
                                     const ES_PageModeSet* storedSet = nullptr, int32_t width = 0,
                                     int32_t height = 0);
