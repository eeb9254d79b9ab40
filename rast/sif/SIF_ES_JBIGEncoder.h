// The JBIG encoder (codec 0x2101) at the end of the bi-level sink's chain.
//
// Each page is one bi-level image in one stripe. The coded bytes go to
// stream 0 of the page-data stream group in chunks, each a page-data record
// (0x52 0xA4 0xB1, a typed length, the bytes): the first chunk of a page is
// the 20-byte image header, then one chunk for every line that produced
// bytes. Span lines given to PutLine leave uncoded, one line's bytes after
// the other, without records.
#pragma once

#include <cstdint>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"

struct ES_Sys;
struct ES_LineStore;
struct ES_StreamGroup;

constexpr const char* SIF_ES_JBIG_ENCODER_MODULE = ".\\src\\SIF_ES_JBIGEncoder";
// Bytes the encoder collects before they must be written as a chunk.
constexpr int32_t SIF_JBIG_OUTPUT_BYTES = 14336;

ES_Codec* SIF_ES_JBIGEncoderCreate(const ES_BufferNeeds* needs, int32_t inputKind, int32_t bits1,
                                   int32_t tagDesc1, const int32_t* format1, int32_t bits2,
                                   int32_t tagDesc2, const int32_t* format2,
                                   ES_LineStore* lineStore, ES_StreamGroup* output,
                                   const uint8_t* tagMap16, const uint8_t* byteMap256,
                                   ES_Sys* sys);
void SIF_ES_JBIGEncoderInitOps(ES_CodecOps* ops);

// The typed length of a page-data record into out (at most 5 bytes); the
// number of bytes used.
int SIF_ES_TypedLength(uint32_t count, uint8_t* out);
