// The EdgeSink2 codec and filter registry: turns codec ids (0x2000 and up)
// and filter ids (0x3000 and up) into objects, fills their operation tables
// and answers what each needs of the line store.  Plain functions, no state.
//
// Codec ids below 0x2000 and filter ids below 0x3000 belong to the older
// chain's factories; codec ids from 0x2100 and filter ids from 0x3000 to the
// SIF module.  The registry itself serves 0x2000 (Null2), 0x2001 (ALLA2) and
// 0x2002 (LRLE2).
#pragma once

#include <cstdint>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"

struct ES_Sys;
struct ES_LineStore;
struct ES_StreamGroup;

ES_Codec* ES_Codec2Create(int32_t id, int32_t planeMode, int32_t inputKind, int32_t bits1,
                          int32_t tagDesc1, const int32_t* format1, ES_MatchParams* match1,
                          int32_t bits2, int32_t tagDesc2, const int32_t* format2,
                          ES_MatchParams* match2, ES_LineStore* lineStore, ES_StreamGroup* output,
                          void* reserved, const uint8_t* tagMap16, const uint8_t* byteMap256,
                          ES_Sys* sys);
// Fills the codec's table by the spec's codec id (word 34); other ids fill
// nothing.
void ES_Codec2InitOps(ES_CodecOps* ops, const ES_SinkSpec* spec);
const ES_BufferNeeds* ES_Codec2GetNeeds(int32_t id);
const ES_BufferNeeds* ES_Codec2LookupNeeds(int32_t id);
// Worst-case output bytes per input byte; -1 when unknown.
int32_t ES_Codec2OutputFactor(int32_t id);
const ES_BufferNeeds* ES_Decoder2GetNeeds(int32_t id);

ES_Codec* ES_Filter2Create(int32_t id, int32_t value, int32_t kind, int32_t bits1,
                           int32_t tagDesc1, const int32_t* format1, int32_t bits2,
                           int32_t tagDesc2, const int32_t* format2, ES_Codec* next,
                           ES_LineStore* lineStore, ES_Sys* sys);
// Builds the filters of the zero-terminated id list (at most 16) in front of
// next, the last id first; returns the head (the first id's filter).  NULL
// when next is NULL, an id is below 0x3000 or a filter cannot be made; the
// filters made before the failure are destroyed.
ES_Codec* ES_Filter2ChainCreate(ES_Codec* next, const int32_t* ids, const int32_t* values,
                                const int32_t* kinds, int32_t bits1, int32_t tagDesc1,
                                const int32_t* format1, int32_t bits2, int32_t tagDesc2,
                                const int32_t* format2, ES_LineStore* lineStore, ES_Sys* sys);
void ES_Filter2ChainInitOps(ES_Codec* head, const ES_SinkSpec* spec);
const ES_BufferNeeds* ES_Filter2GetNeeds(int32_t id);
// The needs of the codec with the sixteen filter ids in front of it.  1.
int ES_Filter2SumNeeds(ES_BufferNeeds* out, const int32_t* ids, int32_t codecId);
// EdgeSink2 chains are not checked: 0.
int ES_Filter2ChainCheck(const int32_t* ids, int32_t codecId);
int ES_Codec2Reserved();
