// Square21 stand-alone line coder: codes a pixel image line by line with the
// Square21 line kernels into a buffer of its own and hands the bytes to the
// caller's output function, with an optional 16-byte stream header.  Memory
// comes from the process heap; there are no byte targets or levels.
//
// Create -> SetOutput -> settings -> WriteHeader -> EncodeLine per line (at
// most height lines) -> Finish -> Destroy.
#pragma once

#include <cstdint>

#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21LineState.h"

// The coder's buffer.  It is handed out whenever the next line could
// overflow it, and grown at creation when a single line could.
constexpr int32_t ES_SQ21_CODER_BUFFER = 32768;
// First four bytes of the stream header.
constexpr uint8_t ES_SQ21_HEADER_MAGIC[4] = {0xC2, 0xC0, 0xCF, 0xBA};
constexpr int32_t ES_SQ21_HEADER_BYTES = 16;

// A coder for any of the eleven pixel types, or NULL for a type without a
// kernel, a negative or too large size, or an allocation failure.
ES_SQ21LineState* ES_SQ21CoderCreate(int32_t width, int32_t height, int32_t tolerance,
                                     int32_t pixelType);
// Frees the coder; NULL is accepted.
void ES_SQ21CoderDestroy(ES_SQ21LineState* state);

void ES_SQ21CoderSetOutput(ES_SQ21LineState* state, ES_SQ21Output output, void* user);
// The fifth predictor's reach, clipped to 0..32; 0 gives the type's default
// (8 for one-channel types, else 1).  Returns the reach used.
int32_t ES_SQ21CoderSetReach(ES_SQ21LineState* state, int32_t reach);
// Installs a tolerance rule (NULL: the default one) and rebuilds the table.
void ES_SQ21CoderSetToleranceRule(ES_SQ21LineState* state, ES_SQ21ToleranceRule rule,
                                  intptr_t ruleValue);
// Uses the 64 given bytes as the tolerance table.
void ES_SQ21CoderSetToleranceTable(ES_SQ21LineState* state, const uint8_t table[64]);
// Writes the stream header through the output function (nothing without one).
void ES_SQ21CoderWriteHeader(ES_SQ21LineState* state);
// Predictor order back to 0-4.
void ES_SQ21CoderResetPredictors(ES_SQ21LineState* state);
// Codes one line of width source pixels; does nothing without a state, a
// line or an output function, or once height lines are coded.
void ES_SQ21CoderEncodeLine(ES_SQ21LineState* state, const uint8_t* line);
// Writes the end of data and hands the buffer out.  The output function's
// result, or the first non-zero result of an earlier hand-out; 0 when
// nothing was handed out.
int32_t ES_SQ21CoderFinish(ES_SQ21LineState* state);
