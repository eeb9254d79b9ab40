// The Null codec: writes raw pixel lines through an output writer.
#pragma once

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"

struct ES_LineStore;
struct ES_Writer;

// Input modes of the Null codec.
constexpr int32_t ES_NULL_SPANS = 1;    // span lines, expanded to pixels
constexpr int32_t ES_NULL_PIXELS = 2;   // interleaved pixel lines
constexpr int32_t ES_NULL_PLANES = 4;   // one pixel line per plane, one inner writer per plane

// lineKind: the producer's line kind (word 35 of the sink spec), kept.
// A reference of the line store is taken; Destroy releases it.  NULL when the
// object cannot be had.
ES_Codec* ES_NullEncoderCreate(int32_t lineKind, int32_t inputMode, int32_t depthA,
                               int32_t tagWordA, const int32_t* formatA, int32_t depthB,
                               int32_t tagWordB, const int32_t* formatB, ES_LineStore* store,
                               ES_Writer* output, ES_Writer* second, ES_Sys* services);

// Fills the table of a Null codec again.
void ES_NullEncoderInitOps(ES_Codec* codec);
