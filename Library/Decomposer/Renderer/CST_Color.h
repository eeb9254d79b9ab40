// The colour converter's entry points as the renderer calls them: the
// preparation at job and page start, the conversion of one colour (solid
// spans, pattern and palette colours) and of a run of pixels (image rows).
#pragma once

#include <cstdint>

struct CST_Object;

// A run of pixels: one byte pointer per channel, all advancing by the same
// stride.  Working-form runs have three channels (blue, green, red), device
// runs four (black, yellow, magenta, cyan), gray runs one.
struct RND_PixelRun {
  int16_t channels;
  int16_t stride;
  int32_t count;
  uint8_t** channel;
};

// 0 for success, non-zero when the tables cannot be prepared.
int CST_StartJob(CST_Object* colour);
int CST_EndJob(CST_Object* colour);
int CST_StartPage(CST_Object* colour);
int CST_EndPage();
// Converts the four bytes in place; kind is the object tag (0..3).
int CST_ConvertPixel(CST_Object* colour, uint8_t* pixel, int32_t kind);
int CST_ConvertRow(CST_Object* colour, const RND_PixelRun* source, const RND_PixelRun* target,
                   int32_t kind);
