// The entries of the older chain's factories and of the SIF module that the
// codec registry calls.  They are defined by those modules; until a module
// is part of the build, ES_Codec2Neighbours.cpp holds weak stand-ins that
// answer as for an id the module does not serve (NULL, or -1 for a factor).
#pragma once

#include <cstdint>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"

struct ES_Sys;
struct ES_LineStore;
struct ES_StreamGroup;

// Older chain (codec types, filter types and the page-file decoder).
const ES_BufferNeeds* ES_CodecGetNeeds(int32_t type);
const ES_BufferNeeds* ES_DecoderGetNeeds(int32_t type);
const ES_BufferNeeds* ES_FilterGetNeeds(int32_t type);
int32_t ES_CodecOutputFactor(int32_t type);

// SIF module (codecs from 0x2100, filters from 0x3000).
ES_Codec* SIF_ES_CodecCreate(int32_t id, int32_t planeMode, int32_t inputKind, int32_t bits1,
                             int32_t tagDesc1, const int32_t* format1, ES_MatchParams* match1,
                             int32_t bits2, int32_t tagDesc2, const int32_t* format2,
                             ES_MatchParams* match2, ES_LineStore* lineStore,
                             ES_StreamGroup* output, void* reserved, const uint8_t* tagMap16,
                             const uint8_t* byteMap256, ES_Sys* sys);
const ES_BufferNeeds* SIF_ES_CodecGetNeeds(int32_t id);
void SIF_ES_CodecInitOps(ES_Codec* codec, const ES_SinkSpec* spec);
ES_Codec* SIF_ES_FilterCreate(int32_t id, int32_t value, int32_t kind, int32_t bits1,
                              const int32_t* format1, int32_t bits2, const int32_t* format2,
                              ES_Codec* next, ES_LineStore* lineStore, ES_Sys* sys);
const ES_BufferNeeds* SIF_ES_FilterGetNeeds(int32_t id);
void SIF_ES_FilterInitOps(ES_Codec* stage, const ES_SinkSpec* spec, int32_t id);
