// The tone-scaling filter (filter id 0x3003): every colour byte of every
// line is scaled by one percentage, the filter's instance parameter.  No
// parameter block, no delay: each line goes on at once.
#pragma once

#include <cstdint>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"

struct ES_LineStore;

constexpr const char* SIF_ES_TRC_MODULE = ".\\src\\SIF_ES_FilterTRC";

ES_Codec* SIF_ES_FilterTRCCreate(int32_t percentage, int32_t inputKind, int32_t depthA,
                                 const int32_t* formatA, int32_t depthB, const int32_t* formatB,
                                 ES_Codec* next, ES_LineStore* lineStore, ES_Sys* services);
void SIF_ES_FilterTRCInitOps(ES_Codec* filter);

// The scaled value of byte v: v x percentage / 100 + 0.5 in 32-bit floating
// point, truncated, and held to 0..255.
uint8_t SIF_ES_TRCScale(uint8_t v, int32_t percentage);
