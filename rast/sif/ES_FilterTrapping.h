// Trapping filter of the older chain (old filter type 9): on RGB span lines,
// where two areas of different colour meet, writes a pair of trap colours
// into up to two pixels on each side of the edge, so that a slight
// misregistration of the printer's planes leaves no light gap.  It keeps a
// window of four lines and hands each line on once no later trap can reach
// it.
#pragma once

#include <cstdint>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"

struct ES_Sys;
struct ES_LineStore;

constexpr int32_t ES_OLD_FILTER_TRAPPING = 9;

constexpr const char* ES_TRAPPING_MODULE =
    "..\\..\\..\\..\\Library\\Decomposer\\EdgeSink\\Filter\\src\\ES_FilterTrapping";

// Thresholds above which a channel counts as light.
struct ES_TrapThresholds {
  uint8_t r, g, b;
};
// 230, 235, 195 for instance parameter 4, else 240, 240, 210.
ES_TrapThresholds ES_FilterTrappingThresholds(int32_t value);

// The trap colour pair of an edge between colour a (the pixel being
// scanned) and b (its left or upper neighbour), colours as 0xRRGGBB: true
// with trap colour 1 (a's side) and 2 (b's side), or false for no trap.
bool ES_FilterTrappingColours(uint32_t a, uint32_t b, const ES_TrapThresholds& t,
                              uint32_t* first, uint32_t* second);

// NULL (logged) for an input kind the needs row does not accept, or when
// the pool is empty.  Takes a line-store reference of its own.
ES_Codec* ES_FilterTrappingCreate(const ES_BufferNeeds* needs, int32_t value, int32_t inputKind,
                                  int32_t depthA, const int32_t* formatA, int32_t depthB,
                                  const int32_t* formatB, ES_Codec* next, ES_LineStore* store,
                                  ES_Sys* services);
