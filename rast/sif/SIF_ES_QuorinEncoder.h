// The Quorin pass-through encoder (codec 0x1000) of the older sink chain:
// every line leaves uncompressed, one after the other, with no header and no
// records. Span lines (8-bit sets) are expanded to pixels; pixel lines, such
// as the packed one-bit lines of a halftone, are written as they are.
#pragma once

#include <cstdint>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"
#include "Library/Decomposer/EdgeSink/ES_Writer.h"

struct ES_Sys;
struct ES_LineStore;

constexpr const char* SIF_ES_QUORIN_MODULE = ".\\src\\SIF_ES_QuorinEncoder";

// The encoder takes a line-store reference of its own (given back by Destroy).
ES_Codec* SIF_ES_QuorinEncoderCreate(const ES_BufferNeeds* needs, int32_t param,
                                     int32_t inputKind, int32_t depthA, int32_t tagWordA,
                                     const int32_t* formatA, int32_t depthB, int32_t tagWordB,
                                     const int32_t* formatB, ES_LineStore* store,
                                     ES_Writer* output, ES_Writer* second, ES_Sys* services);
void SIF_ES_QuorinEncoderInitOps(ES_Codec* codec);
