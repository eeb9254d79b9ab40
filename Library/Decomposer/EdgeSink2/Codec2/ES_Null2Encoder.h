// The Null2 encoder (codec 0x2000): the uncompressed member of the codec
// family.
//
// It takes the ALLA2 encoder's configuration and checks each page's pixel
// format, and expands every line into pixels in place, but it has no
// output: it never writes to its stream group, and its line and page-end
// operations report failure, so a chain that ends in it fails at its first
// line.
#pragma once

#include <cstdint>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"

struct ES_Sys;
struct ES_LineStore;
struct ES_StreamGroup;

// Module path carried by the failure messages.
constexpr const char* ES_NULL2_ENCODER_MODULE =
    "Library\\Decomposer\\EdgeSink2\\Codec2\\src\\ES_Null2Encoder";

// needs: the 0x2000 row of the registry.  The stream group and the reserved
// argument are kept and never used.  One line-store reference is the
// encoder's and is released by Destroy.  NULL only when the pool is
// exhausted.
ES_Codec* ES_Null2EncoderCreate(int32_t planeMode, const ES_BufferNeeds* needs, int32_t inputKind,
                                int32_t bits1, int32_t tagDesc1, const int32_t* format1,
                                ES_MatchParams* match1, int32_t bits2, int32_t tagDesc2,
                                const int32_t* format2, ES_MatchParams* match2,
                                ES_LineStore* lineStore, ES_StreamGroup* output, void* reserved,
                                const uint8_t* tagMap16, const uint8_t* byteMap256, ES_Sys* sys);

void ES_Null2EncoderInitOps(ES_CodecOps* ops);

// The bytes of one page line: input kind 4 (planes) counts one byte per
// pixel, other kinds the pixel's bytes; one bit per sample packs eight
// into a byte.
int32_t ES_Null2BytesPerLine(int32_t inputKind, int32_t bits, int32_t width,
                             int32_t bytesPerPixel);
