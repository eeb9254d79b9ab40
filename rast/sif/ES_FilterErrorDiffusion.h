// Older-chain filters of the bi-level outputs: error diffusion (old filter
// type 6), which turns 8-bit planes into packed 1-bit planes, and
// separation-to-contone (type 5), which joins planar lines into interleaved
// ones. Both hand pixel lines to the next stage's PutPixelLine.
#pragma once

#include <cstdint>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"

struct ES_Sys;
struct ES_LineStore;

constexpr int32_t ES_OLD_FILTER_SEP2CONTONE = 5;
constexpr int32_t ES_OLD_FILTER_ERROR_DIFFUSION = 6;

constexpr const char* ES_SEP2CONTONE_MODULE =
    "..\\..\\..\\..\\Library\\Decomposer\\EdgeSink\\Filter\\src\\ES_FilterSep2Contone";

// NULL when the needs row does not accept the input kind, the line store's
// pixels are wider than four bytes (error diffusion), or the pool is empty.
// Each takes a line-store reference of its own, given back by Destroy.
ES_Codec* ES_FilterErrorDiffusionCreate(const ES_BufferNeeds* needs, int32_t value,
                                        int32_t inputKind, int32_t depthA, const int32_t* formatA,
                                        int32_t depthB, const int32_t* formatB, ES_Codec* next,
                                        ES_LineStore* store, ES_Sys* services);
ES_Codec* ES_FilterSep2ContoneCreate(const ES_BufferNeeds* needs, int32_t value,
                                     int32_t inputKind, int32_t depthA, const int32_t* formatA,
                                     int32_t depthB, const int32_t* formatB, ES_Codec* next,
                                     ES_LineStore* store, ES_Sys* services);
