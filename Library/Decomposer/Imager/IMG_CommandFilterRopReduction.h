// The raster-operation reduction filter: the head of every page's chain.
// It watches the raster operations a caller sets and may replace a
// recognised sequence of drawing calls by one equivalent call.
#pragma once

#include <cstdint>

struct IMG_JobContext;
struct IMG_CommandFilter;

// The filter in front of next, or NULL (next is left to the caller).
IMG_CommandFilter* IMG_CommandFilterRopReduction_Create(IMG_JobContext* context,
                                                        int32_t pageCount,
                                                        IMG_CommandFilter* next);
