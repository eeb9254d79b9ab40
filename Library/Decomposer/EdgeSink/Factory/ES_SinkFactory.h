// Factories of the older chain: format codes become sinks, codec types
// codecs and filter types filters, with their operation-table fillers and
// buffer-needs tables.  The second-generation registry is ES_Codec2Registry.
#pragma once

#include <cstdint>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"
#include "Library/Decomposer/EdgeSink/ES_Writer.h"

struct ES_Sys;
struct ES_LineStore;

// direct: 1 for the direct sink, 0 for the file sink.  NULL for a format
// code of the second generation, an unknown one, or one whose formatter is
// not part of this build.
ES_Sink* ES_SinkCreate(const ES_SinkSpec* spec, ES_LineStore* store, int32_t direct,
                       ES_OutputCallback output, int32_t resolutionX, int32_t resolutionY,
                       ES_Sys* services);
// 1 when the sink's table was filled again for the format, else 0.
int ES_SinkInitOps(ES_Sink* sink, int32_t format);
// Lets a sink add its own needs: 1, 0 for an unknown code.
int ES_SinkAddNeeds(const ES_SinkSpec* spec, ES_BufferNeeds* needs);

ES_Codec* ES_CodecCreate(int32_t type, int32_t first, int32_t second, int32_t depthA,
                         int32_t tagWordA, const int32_t* formatA, int32_t depthB,
                         int32_t tagWordB, const int32_t* formatB, ES_LineStore* store,
                         ES_Writer* output, ES_Writer* secondWriter, ES_Sys* services);
// Fills the codec's table by the spec's codec id; other ids leave it.
ES_CodecOps* ES_CodecInitOps(ES_Codec* codec, const ES_SinkSpec* spec);
// Fills the page-file decoder's table again (codec type 1 of the spec).
void ES_DecoderInitOps(ES_Codec* decoder, const ES_SinkSpec* spec);

const ES_BufferNeeds* ES_CodecGetNeeds(int32_t type);
const ES_BufferNeeds* ES_DecoderGetNeeds(int32_t type);
const ES_BufferNeeds* ES_FilterGetNeeds(int32_t type);
int32_t ES_CodecOutputFactor(int32_t type);
int32_t ES_CodecLineBuffers(const ES_SinkSpec* spec);

ES_Codec* ES_FilterCreate(int32_t type, int32_t value, int32_t inputKind, int32_t depthA,
                          const int32_t* formatA, int32_t depthB, const int32_t* formatB,
                          void* spare, ES_Codec* next, ES_LineStore* store, ES_Sys* services);

// The codec, then each filter from the last id to the first in front of
// it.  NULL when a stage cannot be made; the stages made before it are
// destroyed.
ES_Codec* ES_ChainCreate(const int32_t* ids, const int32_t* values, const int32_t* kinds,
                         int32_t codecType, int32_t first, int32_t second, int32_t depthA,
                         int32_t tagWordA, const int32_t* formatA, int32_t depthB,
                         int32_t tagWordB, const int32_t* formatB, ES_LineStore* store,
                         ES_Writer* output, ES_Writer* secondWriter, ES_Sys* services);
void ES_ChainInitOps(ES_Codec* head, const ES_SinkSpec* spec);
// Destroys every stage from the head; the first non-zero result is passed up.
int ES_ChainDestroy(ES_Codec* head);
