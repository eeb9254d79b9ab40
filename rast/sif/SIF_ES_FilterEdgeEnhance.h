// The edge-enhancement filter (filter id 0x3002): sharpens edges and thin
// lines.  Every channel of every pixel is judged on its 3 x 3 neighbourhood;
// where that shows a strong gradient, or a one-pixel line on a light
// background, the channel goes through a tone table.  Changed pixels may be
// pulled back under a total ink limit.  Output lags input by one line.
#pragma once

#include <cstdint>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"

struct ES_LineStore;

constexpr const char* SIF_ES_EDGE_MODULE = ".\\src\\SIF_ES_FilterEdgeEnhance";

// Layout of the parameter block (kind 105, id = the instance parameter,
// at least 1).
constexpr int SIF_EDGE_FLAGS = 4;
constexpr uint32_t SIF_EDGE_GRADIENT_ON = 1u << 7;
constexpr uint32_t SIF_EDGE_GATE_ON = 1u << 6;
constexpr uint32_t SIF_EDGE_THIN_LINE_ON = 1u << 5;
constexpr int SIF_EDGE_CHANNEL_BASE = 8;   // + 8c: the channel's thresholds
constexpr int SIF_EDGE_LINE_BACK_MAX = 0;
constexpr int SIF_EDGE_FLAT_LEVEL = 1;
constexpr int SIF_EDGE_MIN_VALUE = 2;
constexpr int SIF_EDGE_GRAD_THRESHOLD = 4;  // 16-bit, low 10 bits
constexpr int SIF_EDGE_LINE_CONTRAST = 6;
constexpr int SIF_EDGE_TONE_TABLE = 40;     // 256 x 4 bytes, channel c at byte 3 - c
constexpr int SIF_EDGE_INK_LIMIT = 1064;
constexpr int SIF_EDGE_BLOCK_BYTES = 1068;

ES_Codec* SIF_ES_FilterEdgeEnhanceCreate(int32_t param, int32_t inputKind, int32_t depthA,
                                         const int32_t* formatA, int32_t depthB,
                                         const int32_t* formatB, ES_Codec* next,
                                         ES_LineStore* lineStore, ES_Sys* services);
void SIF_ES_FilterEdgeEnhanceInitOps(ES_Codec* filter);

// The ink limit step on one 4-byte pixel: when byte 0 and S = bytes 1 to 3
// together exceed the limit, bytes 1 to 3 are scaled by (limit - byte 0) /
// S, truncated; a black byte at or above the limit leaves them 0.
void SIF_ES_InkLimit(uint8_t* pixel, uint32_t limit);
