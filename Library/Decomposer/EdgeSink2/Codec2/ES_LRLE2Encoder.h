// The LRLE2 encoder (codec 0x2002), the byte-oriented sibling of ALLA2.
//
// Lines are matched by the strict matcher in its LRLE2 form (modes by
// number, no move-to-front list); its answers are queued as items (a match
// of up to 2048 pixels, or one literal pixel) and the queue is packed into
// short byte records: pairs of short items, long items, and groups of
// periods (k copies of the previous pixel and a literal, or a literal and
// k copies) with their literal values.  The arrangement of the plane mode
// writes the records (ES_LRLE2EncodeHuffman.h).  Unlike ALLA2 the caller's
// line is coded as it is: column 0 is the renderer's own pixel.
#pragma once

#include <cstdint>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"

struct ES_Sys;
struct ES_LineStore;
struct ES_StreamGroup;

constexpr const char* ES_LRLE2_ENCODER_MODULE =
    "Library\\Decomposer\\EdgeSink2\\Codec2\\LRLE\\src\\ES_LRLE2Encoder";

// As ES_ALLA2EncoderCreate: the plane mode (when non-zero) is written into
// word 0 of both match blocks, which are referenced, not copied; one
// line-store reference is the encoder's.  NULL when memory runs out or the
// plane mode has no arrangement.
ES_Codec* ES_LRLE2EncoderCreate(int32_t planeMode, const ES_BufferNeeds* needs, int32_t inputKind,
                                int32_t bits1, int32_t tagDesc1, const int32_t* format1,
                                ES_MatchParams* match1, int32_t bits2, int32_t tagDesc2,
                                const int32_t* format2, ES_MatchParams* match2,
                                ES_LineStore* lineStore, ES_StreamGroup* output, void* reserved,
                                const uint8_t* tagMap16, const uint8_t* byteMap256, ES_Sys* sys);

void ES_LRLE2EncoderInitOps(ES_CodecOps* ops);
