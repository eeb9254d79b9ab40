// ALLA encoder (codec type 1 of the older codec factory): codes the span
// lines of a page into the ALLA code stream, through a symbol writer, into
// the buffer of its output writer.
#pragma once

#include <cstdint>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"
#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "Library/Decomposer/EdgeSink/ES_Writer.h"
#include "Library/Decomposer/EdgeSink/Codec/ALLA/ES_ALLASymbolWriter.h"

// Source path of the encoder's failure messages.
constexpr const char* ES_ALLA_ENCODER_SOURCE = "Library\\Decomposer\\EdgeSink\\Codec\\src\\ES_ALLAEncoder";

struct ES_ALLAEncoder {
  ES_Codec base;  // operation table first
  ES_LineStore* store;
  ES_Writer* output;
  ES_Sys* pool;
  int32_t perPlane;
  ES_ALLASymbolWriter* symbols;

  ES_PageModeSet sets[2];  // A, B
  int32_t selected;        // flag of SetPageMode, ES_NO_PAGE_MODE when none
  int32_t depth;
  int32_t tagMode;
  int32_t tagOrder;
  const int32_t* values;   // the selected set's four values

  int32_t record[4];       // pixel record given at page start
  int32_t width;
  int32_t height;
  int32_t lines;
  int32_t pageOpen;        // StartPage succeeded and EndPage has not run
  int32_t coding;          // 0: every PutLine answers 1 (record cannot be coded)
  int32_t oneByte;         // 1-byte pixel types 0 and 1
  int32_t inBytes;         // bytes per pixel of the incoming lines
  int32_t bytesPerLine;
  uint8_t guardFlag;       // g0
  uint8_t guardByte;       // every byte of the guard value
  int32_t channels;        // coded channels per literal
  int32_t channelIndex[4]; // which pixel bytes they are

  // Coder state.
  int64_t pending;         // length of the run still open at the line end
  int32_t pendingPos;      // its move-to-front position (1..5)
  int32_t skip;
  uint8_t mtf[5];

  ES_SpanLine* reference;  // the line above (held from the store)

  // Pixel rows of the reference and the current line, with guard pixels:
  // a key (value | tag << 32) for matching, the raw flag byte and, for
  // pixels of spans marked 0x40, the span's last x.
  int32_t rowCapacity;
  uint64_t* keyRows[2];
  uint8_t* flagRows[2];
  int32_t* markEnd;
  int32_t refRow;          // index of the reference row in keyRows/flagRows
};

// Tag modes of the sets must be 0, 8 or 255 for the single stream, 0 or 2 per
// plane; tag mode 255 with pixel type 4 has no reader and is refused.  NULL
// on a refused set or when memory cannot be had.
ES_ALLAEncoder* ES_ALLAEncoderCreate(int32_t perPlane, int32_t aDepth, int32_t aTagWord,
                                     const int32_t* aValues, int32_t bDepth, int32_t bTagWord,
                                     const int32_t* bValues, ES_LineStore* store,
                                     ES_Writer* output, void* spare, ES_Sys* pool);

// Fills the codec table again (PutLine answers 1 until StartPage).
void ES_ALLAEncoderInitOps(ES_ALLAEncoder* encoder);

void ES_ALLAEncoderGetByteCounts(const ES_ALLAEncoder* encoder, int32_t counts[4]);
