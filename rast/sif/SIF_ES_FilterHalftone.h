// The halftone filter (filter id 0x3005; the older chain's filter 0x1000 is
// the same filter): turns 8-bit span lines into 1-bit planes with a
// threshold screen.  A pixel's bit is set where its value is at least the
// screen's threshold at that position.  Span lines come in through PutLine,
// pixel lines of packed bits (most significant bit first) go out through
// the next stage's PutPixelLine: one plane of one-byte pixels in the
// single-plane page mode, else four planes of four-byte pixels.
#pragma once

#include <cstdint>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"

struct ES_LineStore;

constexpr const char* SIF_ES_HALFTONE_MODULE = ".\\src\\SIF_ES_FilterHalftone";

// Layout of a screen block (kind 102, id = instance parameter + 3000).
constexpr int SIF_SCREEN_WIDTH = 0;    // W, 16-bit: thresholds per cell row
constexpr int SIF_SCREEN_HEIGHT = 2;   // H, 16-bit: cell rows
constexpr int SIF_SCREEN_SHIFT = 4;    // 16-bit: column offset added per row
constexpr int SIF_SCREEN_THRESHOLDS = 12;  // W x H bytes, row by row

ES_Codec* SIF_ES_FilterHalftoneCreate(int32_t param, int32_t inputKind, int32_t depthA,
                                      const int32_t* formatA, int32_t depthB,
                                      const int32_t* formatB, ES_Codec* next,
                                      ES_LineStore* lineStore, ES_Sys* services);
void SIF_ES_FilterHalftoneInitOps(ES_Codec* filter);

// One plane of one line (`row`: the line's number on the page) through the
// filter's own writers: solid spans a cell row at a time, image spans pixel
// by pixel; (width + 7) / 8 bytes, most significant bit first.  `plane` picks the byte of a solid
// span's colour and of an image pixel (pixel size `stride`).  The line's
// spans must cover 0..width - 1 in order.  Used by the filter, exposed for
// its tests.
void SIF_ES_ScreenLine(const uint8_t* screen, int32_t row, const ES_SpanLine* line,
                       int32_t plane, int32_t stride, int32_t width, uint8_t* out);
