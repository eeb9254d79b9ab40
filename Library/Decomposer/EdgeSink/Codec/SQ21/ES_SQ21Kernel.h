// Square21 line kernels: one call codes one row of pixels into the line
// state's output, as runs copied from five predictors (left, up, up-left,
// up-right and a fifth at a page-set reach) or literals of differences to
// the left pixel.  Under a non-zero tolerance a pixel close enough to a
// predictor is replaced by it, and the replacement error is spread into
// later literals.
//
// There is one kernel per pixel type and, for the multi-byte types, one per
// processor form (plain, MMX, SSE); the forms of a type share the frame and
// differ in which bytes count in the distance and in the diffusion
// arithmetic, so they write different, equally valid streams.
//
// No kernel checks the room left in the output: the caller reserves the
// worst case of a line (ES_SQ21WorstLineBytes) beforehand.
#pragma once

#include <cstdint>

#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21LineState.h"

// Frame steps shared by every kernel, in the order a kernel calls them.
// Current and previous lines, predictor offsets and taps from the line
// counter's parity.
void ES_SQ21LineSetup(ES_SQ21LineState* state);
// Fills the current pixel line from the source row, clears its error line.
void ES_SQ21CopyIn(ES_SQ21LineState* state, const uint8_t* source);
// Writes the end marker, a first byte that differs from every predictor's
// pixel there, at the pixel `position` of the current line.
void ES_SQ21EndMarker(ES_SQ21LineState* state, int32_t position);
// The symbol-set switch at a line's end for the line's balance of events.
void ES_SQ21SwitchSymbolSet(ES_SQ21LineState* state, int32_t balance);

ES_SQ21LineState* ES_SQ21Kernel0(ES_SQ21LineState* state, const uint8_t* source);
ES_SQ21LineState* ES_SQ21Kernel1(ES_SQ21LineState* state, const uint8_t* source);
ES_SQ21LineState* ES_SQ21Kernel2(ES_SQ21LineState* state, const uint8_t* source);
ES_SQ21LineState* ES_SQ21Kernel3(ES_SQ21LineState* state, const uint8_t* source);
ES_SQ21LineState* ES_SQ21Kernel9(ES_SQ21LineState* state, const uint8_t* source);
ES_SQ21LineState* ES_SQ21Kernel10(ES_SQ21LineState* state, const uint8_t* source);
ES_SQ21LineState* ES_SQ21Kernel31(ES_SQ21LineState* state, const uint8_t* source);
ES_SQ21LineState* ES_SQ21Kernel55(ES_SQ21LineState* state, const uint8_t* source);
ES_SQ21LineState* ES_SQ21Kernel130(ES_SQ21LineState* state, const uint8_t* source);

#if defined(__x86_64__)
// The processor forms, on x86-64 only.  The MMX forms use SSE2 integer
// instructions on the low 64 bits of a register with MMX's own operations
// (no unsigned byte maximum or minimum), so no MMX state is ever left to
// clear; the SSE forms use the unsigned byte maximum and minimum.  Both give
// the same results.
ES_SQ21LineState* ES_SQ21Kernel1MMX(ES_SQ21LineState* state, const uint8_t* source);
ES_SQ21LineState* ES_SQ21Kernel1SSE(ES_SQ21LineState* state, const uint8_t* source);
ES_SQ21LineState* ES_SQ21Kernel2MMX(ES_SQ21LineState* state, const uint8_t* source);
ES_SQ21LineState* ES_SQ21Kernel2SSE(ES_SQ21LineState* state, const uint8_t* source);
ES_SQ21LineState* ES_SQ21Kernel3MMX(ES_SQ21LineState* state, const uint8_t* source);
ES_SQ21LineState* ES_SQ21Kernel3SSE(ES_SQ21LineState* state, const uint8_t* source);
ES_SQ21LineState* ES_SQ21Kernel31MMX(ES_SQ21LineState* state, const uint8_t* source);
ES_SQ21LineState* ES_SQ21Kernel31SSE(ES_SQ21LineState* state, const uint8_t* source);
ES_SQ21LineState* ES_SQ21Kernel55MMX(ES_SQ21LineState* state, const uint8_t* source);
ES_SQ21LineState* ES_SQ21Kernel55SSE(ES_SQ21LineState* state, const uint8_t* source);
ES_SQ21LineState* ES_SQ21Kernel130MMX(ES_SQ21LineState* state, const uint8_t* source);
ES_SQ21LineState* ES_SQ21Kernel130SSE(ES_SQ21LineState* state, const uint8_t* source);
#endif

// Worst bits of one pixel for a pixel type (a literal in symbol set 0), 0
// for a type without a kernel.
int32_t ES_SQ21WorstPixelBits(int32_t pixelType);
// Bits a line may add beyond its pixels: a pending run carried in (25) and
// a symbol-set switch (6).
constexpr int32_t ES_SQ21_LINE_EXTRA_BITS = 31;
// Whole bytes one line of `width` pixels may add to the output, counting the
// partial byte that may already be pending.
int64_t ES_SQ21WorstLineBytes(int32_t pixelType, int32_t width);
