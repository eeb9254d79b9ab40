// The raster-operation reducer as the reduction filter sees it: opened when
// a raster operation can begin a known multi-step pattern, it takes every
// command until it either emits one replacement drawing or replays what it
// recorded unchanged.  The out state of SetRopMode and AddCommand tells the
// filter how it ended: 0 a replacement was emitted, 1 everything was
// replayed, 2 the reduction goes on.
#pragma once

#include <cstdint>

#include "Library/Decomposer/Imager/IMG_JobContext.h"

struct IMG_Command;
struct IMG_CommandFilter;
struct IMG_DrawingAttribute;
struct IMG_RopReducer;

bool IMG_RopReducer_IsCandidateRop(int32_t kind, int32_t rop);
// Takes over the start state in every case; null on failure.
IMG_RopReducer* IMG_RopReducer_Create(IMG_JobContext* job, IMG_DrawingAttribute* start,
                                      int32_t traceNumber, int32_t kind, int32_t rop);
int IMG_RopReducer_SetRopMode(IMG_RopReducer* reducer, int32_t kind, int32_t rop,
                              IMG_CommandFilter* out, int32_t* outState);
// Takes over the caller's reference on a valid command, whatever the answer.
int IMG_RopReducer_AddCommand(IMG_RopReducer* reducer, IMG_Command* command,
                              IMG_CommandFilter* out, int32_t* outState);
int IMG_RopReducer_Finish(IMG_RopReducer* reducer, IMG_CommandFilter* out);
int IMG_RopReducer_Flush(IMG_RopReducer* reducer, IMG_CommandFilter* out);
int IMG_RopReducer_Destroy(IMG_RopReducer* reducer);
