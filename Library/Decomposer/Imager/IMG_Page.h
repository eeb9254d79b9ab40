// The page under construction: graphics state, current path and brushes,
// and the shapes every drawing call becomes.  One page per command
// processor.
#pragma once

#include <cstdint>

struct IMG_JobContext;
struct IMG_Page;
struct CST_Object;

// width and height in device pixels (both non-zero); pageMode 1 for the
// Imager's page kind 1, 0 for kind 2.  NULL when refused or out of memory.
IMG_Page* IMG_Page_Create(IMG_JobContext* context, uint16_t width, uint16_t height,
                          int32_t pageMode);
int IMG_Page_Destroy(IMG_Page* page);
// The colour object the page's last SetColorParameter gave, or NULL.
CST_Object* IMG_Page_GetColorObject(IMG_Page* page);
