// The span codec: writes each line as a delta against the previous line in
// byte records of runs, skips and literal pixels.
//
// Record stream of a page: per line that paints something, a line header
// ('P' 0x01 0x00 length32, or 'P' 0x02 0x00 length32 0x80 blanks32 when blank
// lines came before it) and then the line's records; a page that ends in
// blank lines ends with a 12-byte header of length 0.  Records (colour bytes
// are pixel bytes 2, 1, 0):
//   1sss sccc colour                        short run: skip 0-15, count 0-7
//   01ss ssss skip/count (4 bytes) [0 colour] long run (colour when count > 0)
//   00ss ssss skip/count (4 bytes) pixels... literal block, padded by count mod 4 zeros
// The long forms pack skip bits 13-10 in byte 0, bits 9-2 in byte 1, bits 1-0
// in the top of byte 2 with count bits 13-8 below, count bits 7-0 in byte 3.
#pragma once

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"

struct ES_LineStore;
struct ES_Writer;

// A reference of the line store is taken; Destroy releases it.
ES_Codec* ES_SpanCodecCreate(ES_LineStore* store, ES_Writer* output, ES_Writer* second,
                             ES_Sys* services);

void ES_SpanCodecInitOps(ES_Codec* codec);

// The longest skip or count a long record can carry.
constexpr int32_t ES_SPAN_MAX_FIELD = (1 << 14) - 1;
