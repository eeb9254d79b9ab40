// The pipeline manager: builds a job's whole output pipeline from the two
// sink specifications and owns it until the job ends (the line store, the
// direct sink chosen by the format code, the file sink that stores pages,
// the reader and decoder that replay them, and the distributor through which
// the job controller and the renderer reach all of it).
#pragma once

#include <cstdint>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"

struct ES_Sys;
struct ES_LineStore;
struct ES_Writer;
struct ES_StreamGroup;
struct ES_StreamOutput;
struct ES_Distributor;

constexpr const char* ES_EDGESINK2_MGR_MODULE = "Library\\Decomposer\\EdgeSink2\\src\\ES_EdgeSink2Mgr";

// The five stream groups of the job controller: first writer and reader
// group, second writer and reader group, and an unused fifth.
constexpr int ES_MGR_GROUPS = 5;

struct ES_EdgeSink2Mgr {
  int32_t width;
  int32_t height;
  int32_t bytesPerPixel;
  int32_t resolutionX;
  int32_t resolutionY;
  ES_SinkSpec directSpec;
  ES_SinkSpec fileSpec;
  ES_Sys* services;
  ES_LineStore* store;
  ES_Sink* directSink;
  ES_Sink* fileSink;
  ES_Writer* reader;
  ES_Codec* decoder;
  ES_Distributor* distributor;
  // The line-store references the manager took for the direct sink and the
  // decoder; each is released when its holder is destroyed.
  int32_t directSinkRef;
  int32_t decoderRef;
};

// NULL when any part cannot be made; the parts made before are given back.
ES_EdgeSink2Mgr* ES_EdgeSink2MgrCreate(int32_t width, int32_t height, int32_t bytesPerPixel,
                                       int32_t resolutionX, int32_t resolutionY,
                                       const ES_SinkSpec* directSpec, const ES_SinkSpec* fileSpec,
                                       const ES_MatchParams* matchPair,
                                       ES_StreamGroup* const groups[ES_MGR_GROUPS],
                                       ES_StreamOutput* jobWriter, ES_Sys* services, DCP_Job* job);
// Destroys every part; the first non-zero result of a part is passed up.
int ES_EdgeSink2MgrDestroy(ES_EdgeSink2Mgr* mgr);
ES_Distributor* ES_EdgeSink2MgrGetDistributor(ES_EdgeSink2Mgr* mgr);

int ES_EdgeSink2MgrStartJob(ES_EdgeSink2Mgr* mgr, int32_t* outputDescriptor, int32_t reserved);
int ES_EdgeSink2MgrEndJob(ES_EdgeSink2Mgr* mgr, int32_t reserved);
int ES_EdgeSink2MgrSetPageMode(ES_EdgeSink2Mgr* mgr, int32_t flag, const DCP_PageRecord* page);
int ES_EdgeSink2MgrEndPageMode(ES_EdgeSink2Mgr* mgr, int32_t reserved);

ES_Sink* ES_EdgeSink2MgrCreateDirectSink(const ES_SinkSpec* spec, ES_LineStore* store,
                                         int32_t resolutionX, int32_t resolutionY,
                                         const ES_MatchParams* matchPair,
                                         ES_StreamGroup* const groups[ES_MGR_GROUPS],
                                         ES_StreamOutput* jobWriter, const uint8_t* tagMap16,
                                         const uint8_t* byteMap256, ES_Sys* services, DCP_Job* job);
ES_Sink* ES_EdgeSink2FormatterCreate(const ES_SinkSpec* spec, ES_LineStore* store,
                                     int32_t resolutionX, int32_t resolutionY,
                                     const ES_MatchParams* matchPair,
                                     ES_StreamGroup* const groups[ES_MGR_GROUPS],
                                     ES_StreamOutput* jobWriter, const uint8_t* tagMap16,
                                     const uint8_t* byteMap256, ES_Sys* services, DCP_Job* job);

// The summed buffer needs of a job's pipeline, as creation sizes its line
// store.  false when a filter id has no needs row.
bool ES_EdgeSink2MgrSumNeeds(const ES_SinkSpec* directSpec, const ES_SinkSpec* fileSpec,
                             ES_BufferNeeds* needs, ES_Sys* services);
