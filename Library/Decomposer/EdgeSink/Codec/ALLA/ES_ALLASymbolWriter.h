// Symbol writers of the ALLA encoder: pack the code stream's symbols into the
// output writer's buffer, most significant bit first.
//
// The single-stream writer sends every symbol to one stream; the per-plane
// writer (for a type-5 output writer) repeats every symbol in each plane's
// stream and gives plane i only channel i of a literal.  Bytes go straight
// into the output writer's window; a full window is flushed through the
// writer's Fill, so no line can overrun it, and a writer that cannot take
// more makes the page fail at Flush.
#pragma once

#include <cstdint>

#include "Library/Decomposer/EdgeSink/ES_Writer.h"

struct ES_Sys;
struct ES_ALLASymbolWriter;

struct ES_ALLASymbolWriterOps {
  // At each page start: binds the output and clears the mode bit and the byte
  // counts.  Single stream: channels + hasTag values per literal (1 to 5).
  // Per plane: channels is the plane count (1 to 4) and output a type-5
  // writer with that many inner writers.  0, or 1 for a refused shape.
  int32_t (*Init)(ES_ALLASymbolWriter* w, ES_Writer* output, int32_t channels, int32_t hasTag,
                  int32_t tagOrder);
  // Stores a partly filled byte; the bytes of the page (summed over the
  // planes), or -1 when some byte could not be handed to the output.
  int32_t (*Flush)(ES_ALLASymbolWriter* w);
  // A literal: channel differences, and the tag value (single stream) or the
  // pixel's tag bits (per plane).  Values are placed by the tag order.
  int32_t (*Literal)(ES_ALLASymbolWriter* w, const uint8_t* channels, uint8_t tag);
  // A run of the given symbol (1 to 5); lengths above 17,057 are split, every
  // further piece as symbol 1.  A length of 0 writes nothing.
  int32_t (*Run)(ES_ALLASymbolWriter* w, int32_t symbol, int64_t length);
  int32_t (*Toggle)(ES_ALLASymbolWriter* w);
  // The end-of-page mark with its padding (per plane also the 0xFF bytes that
  // make each plane's stream a multiple of 4 bytes).
  int32_t (*EndOfPage)(ES_ALLASymbolWriter* w);
  int32_t (*Align)(ES_ALLASymbolWriter* w);
  int32_t (*Spare)(ES_ALLASymbolWriter* w);
  int32_t (*Destroy)(ES_ALLASymbolWriter* w);
};

constexpr int ES_ALLA_MAX_PLANES = 4;

// One bit stream into one writer's window.
struct ES_ALLABitStream {
  ES_Writer* out;
  uint32_t acc;
  int32_t bits;
  int64_t bytes;
  int32_t failed;
};

struct ES_ALLASymbolWriter {
  ES_ALLASymbolWriterOps ops;
  ES_Sys* pool;
  int32_t perPlane;
  int32_t mode;        // the code stream's mode bit
  int32_t planes;      // streams in use (1 for the single stream)
  int32_t channels;    // channel values of a literal
  int32_t hasTag;
  int32_t tagOrder;
  ES_ALLABitStream stream[ES_ALLA_MAX_PLANES];
};

ES_ALLASymbolWriter* ES_ALLASymbolWriterCreate(ES_Sys* pool);
ES_ALLASymbolWriter* ES_ALLAPlaneSymbolWriterCreate(ES_Sys* pool);

// Four counts: the per-plane byte counts, or the single stream's count and
// three zeros.
void ES_ALLASymbolWriterByteCounts(const ES_ALLASymbolWriter* w, int32_t counts[4]);
