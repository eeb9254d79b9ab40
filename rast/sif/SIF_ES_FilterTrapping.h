// The trapping filter (filter id 0x3001): where a dark black pixel borders
// pixels with little black, its colour channels are filled from the colour
// around it, so that no unprinted gap shows between black and colour when
// the planes are slightly out of register; the filled pixel's total ink is
// held under a limit.  Inside dark areas it can add fixed amounts of colour
// to pure black (rich black).  Pixels are four bytes: black, then three
// colour channels.  Output lags input by half the window.
#pragma once

#include <cstdint>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"

struct ES_LineStore;

constexpr const char* SIF_ES_TRAPPING_MODULE = ".\\src\\SIF_ES_FilterTrapping";

// Layout of the parameter block (kind 104, id 1).
constexpr int32_t SIF_TRAP_BLOCK_ID = 1;
constexpr int SIF_TRAP_FLAGS = 4;
constexpr uint32_t SIF_TRAP_RICH_BLACK = 1u << 1;
constexpr uint32_t SIF_TRAP_WINDOW_5 = 1u << 2;
constexpr int SIF_TRAP_DARK_K = 8;
constexpr int SIF_TRAP_LIGHT_K = 9;
constexpr int SIF_TRAP_COLOUR_LOW = 10;
constexpr int SIF_TRAP_COLOUR_HIGH = 11;
constexpr int SIF_TRAP_AVERAGE_MIN = 12;
constexpr int SIF_TRAP_INK_LIMIT = 16;  // 32-bit, low 10 bits
constexpr int SIF_TRAP_C3_MAX = 20;
constexpr int SIF_TRAP_C2_MAX = 21;
constexpr int SIF_TRAP_C1_MAX = 22;
constexpr int SIF_TRAP_RICH_K_MIN = 23;
constexpr int SIF_TRAP_C3_SET = 24;
constexpr int SIF_TRAP_C2_SET = 25;
constexpr int SIF_TRAP_C1_SET = 26;
constexpr int SIF_TRAP_BLOCK_BYTES = 28;

ES_Codec* SIF_ES_FilterTrappingCreate(int32_t param, int32_t inputKind, int32_t depthA,
                                      const int32_t* formatA, int32_t depthB,
                                      const int32_t* formatB, ES_Codec* next,
                                      ES_LineStore* lineStore, ES_Sys* services);
void SIF_ES_FilterTrappingInitOps(ES_Codec* filter);

// For tests: whether runs of dark pixels may go eight a step where the
// processor allows (they do unless told otherwise); the answers are the
// same either way.  Returns whether the processor allows it.
bool SIF_ES_TrappingWideSteps(bool on);
