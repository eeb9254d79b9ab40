// The SIF module's registry: how the ids of the stages made for the
// printer's engine become objects, operation tables and buffer needs; the two
// fixed byte maps handed to every second-generation codec; and the helpers
// through which the colour converter and the Square21 encoder fetch their
// parameter blocks from the engine resource library.
#pragma once

#include <cstdint>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"
#include "Library/Decomposer/EdgeSink/ES_Writer.h"

struct ES_Sys;
struct ES_LineStore;
struct ES_StreamGroup;
struct DCP_Job;

// Stage ids of the module.
constexpr int32_t SIF_FILTER_TRAPPING = 0x3001;
constexpr int32_t SIF_FILTER_EDGE = 0x3002;
constexpr int32_t SIF_FILTER_TONE = 0x3003;
constexpr int32_t SIF_FILTER_DIGITAL = 0x3004;
constexpr int32_t SIF_FILTER_HALFTONE = 0x3005;
constexpr int32_t SIF_OLD_FILTER_HALFTONE = 0x1000;

// Maps.
constexpr int SIF_MAP16_SIZE = 16;
constexpr int SIF_MAP256_SIZE = 256;
const uint8_t* SIF_ES_GetMap16();
const uint8_t* SIF_ES_GetMap256();
// The byte map's entry for byte mod 256; -1 when that is not below the
// map's entry count.
int32_t SIF_ES_MapByte(int32_t byte);

// Second-generation registry (the signatures the codec registry calls).
ES_Codec* SIF_ES_FilterCreate(int32_t id, int32_t value, int32_t kind, int32_t bits1,
                              const int32_t* format1, int32_t bits2, const int32_t* format2,
                              ES_Codec* next, ES_LineStore* lineStore, ES_Sys* sys);
const ES_BufferNeeds* SIF_ES_FilterGetNeeds(int32_t id);
void SIF_ES_FilterInitOps(ES_Codec* stage, const ES_SinkSpec* spec, int32_t id);
ES_Codec* SIF_ES_CodecCreate(int32_t id, int32_t planeMode, int32_t inputKind, int32_t bits1,
                             int32_t tagDesc1, const int32_t* format1, ES_MatchParams* match1,
                             int32_t bits2, int32_t tagDesc2, const int32_t* format2,
                             ES_MatchParams* match2, ES_LineStore* lineStore,
                             ES_StreamGroup* output, void* reserved, const uint8_t* tagMap16,
                             const uint8_t* byteMap256, ES_Sys* sys);
const ES_BufferNeeds* SIF_ES_CodecGetNeeds(int32_t id);
void SIF_ES_CodecInitOps(ES_Codec* codec, const ES_SinkSpec* spec);
int32_t SIF_ES_CodecOutputFactor(int32_t id);

// Older-chain registry.
ES_Codec* SIF_ES_OldCodecCreate(int32_t type, int32_t first, int32_t second, int32_t depthA,
                                int32_t tagWordA, const int32_t* formatA, int32_t depthB,
                                int32_t tagWordB, const int32_t* formatB, ES_LineStore* store,
                                ES_Writer* output, ES_Writer* second2, ES_Sys* services);
const ES_BufferNeeds* SIF_ES_OldCodecGetNeeds(int32_t type);
void SIF_ES_OldCodecInitOps(ES_Codec* codec, const ES_SinkSpec* spec);
int32_t SIF_ES_OldCodecOutputFactor(int32_t type);
ES_Codec* SIF_ES_OldFilterCreate(int32_t type, int32_t value, int32_t kind, int32_t depthA,
                                 const int32_t* formatA, int32_t depthB, const int32_t* formatB,
                                 ES_Codec* next, ES_LineStore* store, ES_Sys* services);
const ES_BufferNeeds* SIF_ES_OldFilterGetNeeds(int32_t type);
void SIF_ES_OldFilterInitOps(ES_Codec* stage, int32_t type);
int SIF_ES_SinkCheck(const ES_SinkSpec* spec);
ES_Sink* SIF_ES_SinkCreate(const ES_SinkSpec* spec, ES_LineStore* store, int32_t direct,
                           ES_OutputCallback output, int32_t resolutionX, int32_t resolutionY,
                           ES_Sys* services);
int SIF_ES_SinkInitOps(ES_Sink* sink, int32_t format);

// Colour-module helpers.
constexpr int32_t SIF_COLOR_OBJECT_SIZE = 14380;
constexpr int SIF_CURVE_COUNT = 8;
constexpr int SIF_CURVE_LENGTH = 33;
constexpr int SIF_LEVEL_BYTES = 24;
constexpr int32_t SIF_SQ21_ENTRY_BYTES = 204;
constexpr int32_t SIF_SQ21_ENTRIES = 4;

// which 0: kind 103 id 4000; which 1: kind 103 id 4500 + index; else NULL.
const void* SIF_ES_GetColorResource(const DCP_Job* job, int32_t index, int32_t which);
const void* SIF_ES_GetPlaneTable(const DCP_Job* job, int32_t id);
void SIF_ES_ClearToneAdjust(void* record);
int SIF_ES_DefaultCurves(uint8_t* curves, uint8_t* levels);
void SIF_ES_ColorDefaults(void* object);
// The Square21 parameter entry `index` of mode 2 for page mode n, with the
// page's scale against its memory budget; NULL for another mode, a missing
// job record or block, an index outside 0..3, or a budget below 2 MB (whose
// half is 0 in whole megabytes, so no scale can be formed).
const uint8_t* SIF_ES_FetchSQ21Params(DCP_Job* job, int32_t mode, int32_t n, int32_t index);
