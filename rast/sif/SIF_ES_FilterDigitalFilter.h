// The digital filter (filter id 0x3004): a horizontal, symmetric seven-tap
// filter run along every line, channel by channel.  Two coefficient sets
// come from the engine resource library; pixels of spans tagged 2 take the
// second.  Every output span is an image span.  No vertical context, no
// delay.
#pragma once

#include <cstdint>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"

struct ES_LineStore;

constexpr const char* SIF_ES_DIGITAL_MODULE = ".\\src\\SIF_ES_FilterDigitalFilter";

// param: set 0's block id in bits 8 and up (arithmetic shift), set 1's in
// the low byte read as a signed 8-bit value.
ES_Codec* SIF_ES_FilterDigitalFilterCreate(int32_t param, int32_t inputKind, int32_t depthA,
                                           const int32_t* formatA, int32_t depthB,
                                           const int32_t* formatB, ES_Codec* next,
                                           ES_LineStore* lineStore, ES_Sys* services);
void SIF_ES_FilterDigitalFilterInitOps(ES_Codec* filter);

// For tests: whether the filter's four-byte pixels may go eight a step
// where the processor allows (they do unless told otherwise); the answers
// are the same either way.  Returns whether the processor allows it.
bool SIF_ES_DigitalFilterWideSteps(bool on);

// One output value from the tap sum r (units of 1/4096): 0 when r >> 12 is
// negative, else (r >> 12) rounded by bit 11 and held to 255.
inline uint8_t SIF_ES_DigitalRound(int32_t r) {
  const int32_t q = r >> 12;
  if (q < 0) return 0;
  const int32_t v = q + ((r >> 11) & 1);
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}
