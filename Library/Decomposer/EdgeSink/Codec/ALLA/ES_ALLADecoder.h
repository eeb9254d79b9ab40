// ALLA page-file decoder: reads one page of the ALLA code stream through a
// file reader (job-stream writer type 4) and hands it out line by line as
// span lines of the line store, one line behind the decoding.
//
// Page files come back from disk, so the stream is not trusted: every pixel
// and span write stays inside the line, runs are clamped to the line, and any
// malformed code (a run position the list cannot name, a broken end mark, a
// symbol that reaches past the stored bytes, a literal the pixel type cannot
// carry) puts the decoder into its error state, after which GetLine answers
// NULL until the next StartPage.
#pragma once

#include <cstdint>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"
#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "Library/Decomposer/EdgeSink/ES_Writer.h"

constexpr const char* ES_ALLA_DECODER_SOURCE = "Library\\Decomposer\\EdgeSink\\Codec\\src\\ES_ALLADecoder";

// Decoder states.
constexpr int32_t ES_ALLA_DEC_CREATED = 2;
constexpr int32_t ES_ALLA_DEC_DECODING = 1;
constexpr int32_t ES_ALLA_DEC_DONE = 0;
constexpr int32_t ES_ALLA_DEC_ERROR = -4;

struct ES_ALLADecoder {
  ES_Codec base;  // operation table first
  ES_LineStore* store;
  ES_Writer* reader;
  ES_Writer* reader2;  // optional; reset together with the reader
  ES_Sys* pool;

  // Bit reader: valid bits from the top of buf; zeroBits of them (the lowest)
  // were supplied as zeros because the reader had no more bytes.
  uint32_t buf;
  int32_t valid;
  int32_t zeroBits;
  int32_t mode;

  int32_t state;
  ES_PageModeSet sets[2];
  int32_t selected;
  int32_t tagMode;
  int32_t tagOrder;
  const int32_t* values;

  int32_t record[4];
  int32_t width;
  int32_t height;
  int32_t lines;
  int32_t bytesPerLine;
  int64_t pageEnd;
  uint8_t guardFlag;
  uint8_t guardByte;
  int32_t oneByte;
  int32_t pixelSize;       // bytes of an output pixel
  int32_t channels;        // coded channels per literal
  int32_t channelIndex[4];
  int32_t padZero;         // the uncoded byte of 3-channel pixels is 0

  int64_t pending;
  int32_t skip;
  uint8_t mtf[5];

  ES_SpanLine* held;       // the last decoded line (the reference)

  // Pixel rows of the reference and the line being decoded, with guards.
  int32_t rowCapacity;
  uint32_t* valueRows[2];
  uint8_t* flagRows[2];
  int32_t refRow;
};

ES_ALLADecoder* ES_ALLADecoderCreate(int32_t aDepth, int32_t aTagWord, const int32_t* aValues,
                                     int32_t bDepth, int32_t bTagWord, const int32_t* bValues,
                                     ES_LineStore* store, ES_Writer* reader, ES_Writer* reader2,
                                     ES_Sys* pool);
void ES_ALLADecoderInitOps(ES_ALLADecoder* decoder);

// Abandons the page: the held line goes back when the page was not complete,
// then the readers are reset.  The first non-zero result, or 0.
int32_t ES_ALLADecoderCancel(ES_ALLADecoder* decoder);

// Where the last finished page's code ended, as the reader counts positions.
int64_t ES_ALLADecoderPageBytes(const ES_ALLADecoder* decoder);
