// The last filter of every chain: it turns each call into an action of the
// page or a shape drawn on it.
#pragma once

#include <cstdint>

struct IMG_JobContext;
struct IMG_CommandFilter;
struct IMG_Page;

IMG_CommandFilter* IMG_CommandFilterTerminator_Create(IMG_JobContext* context, int32_t pageCount,
                                                      IMG_Page* page);
