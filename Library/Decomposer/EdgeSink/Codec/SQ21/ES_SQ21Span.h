// Square21 span coders of levels 0 and 1: runs found by walking a line's
// span records against the line above (StrictMatch) and literals written as
// byte differences to the left pixel (Diff).  Both kinds of coder are chosen
// per page from the colour record.
#pragma once

#include <cstdint>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"
#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21Encoder.h"

struct ES_Sys;

constexpr const char* ES_SQ21_STRICT_SOURCE =
    "Library\\Decomposer\\EdgeSink\\Codec\\src\\ES_SQ21Encode_StrictMatch";
constexpr const char* ES_SQ21_DIFF_SOURCE =
    "Library\\Decomposer\\EdgeSink\\Codec\\src\\ES_SQ21Encode_Diff";

// Mask bit 31: a span flagged as the same as the line above may be taken
// whole as one run of the up predictor.
constexpr uint32_t ES_SQ21_MASK_WHOLE_SPANS = 0x80000000u;

// What a StrictMatch coder needs of one line.  The span pointers are those
// holding the position being coded (current line) and the same position on
// the line above; both lines carry their margin spans at spans[-1] and
// spans[spanCount].
struct ES_SQ21MatchContext {
  int32_t reach;
  uint32_t mask;          // bit i: predictor i (1-4) may be tried
  const int32_t* order;   // predictor ids by move-to-front position
  const int32_t* positionMap;  // move-to-front position by predictor id
  const ES_Span* current;
  uint8_t* currentPixels;
  const ES_Span* previous;
  uint8_t* previousPixels;
  int32_t bytes;  // per pixel in the pixel data: 1 or 4
  int32_t width;
};

// Length of the longest exact run from x (0: none) and its move-to-front
// position; the references of the predictors that failed go into the
// neighbour table (entry 0 and 1 + id), with their spans' flag bytes.
using ES_SQ21StrictMatchFn = int32_t (*)(int32_t x, const ES_SQ21MatchContext* context,
                                         int32_t* position, ES_SQ21Neighbours* neighbours);
int32_t ES_SQ21StrictMatch1(int32_t x, const ES_SQ21MatchContext* c, int32_t* position,
                            ES_SQ21Neighbours* n);
int32_t ES_SQ21StrictMatch4(int32_t x, const ES_SQ21MatchContext* c, int32_t* position,
                            ES_SQ21Neighbours* n);
// By colour type: 0 and 1 one-byte pixels, 2 to 4 four-byte pixels; NULL
// (with the failure message) for any other.
ES_SQ21StrictMatchFn ES_SQ21SelectStrictMatch(const int32_t* colourRecord, ES_Sys* pool);

// Writes one literal: symbol 5 of the current set, then the difference codes
// of the coder's bytes against the left pixel (entry 1), the tag's among
// them when the tag mode is not 0.
using ES_SQ21DiffFn = void (*)(ES_SQ21LineState* state, const ES_SQ21Neighbours* neighbours,
                               int32_t tagMode, const uint8_t* tagMap, uint8_t tagMask);
// The coder of a colour record, tag mode and tag order; the feature word is
// not used.  NULL, with the failure message, for a combination no coder
// exists for.
ES_SQ21DiffFn ES_SQ21SelectDiff(const int32_t* colourRecord, int32_t tagMode, int32_t tagOrder,
                                uint32_t features, ES_Sys* pool);

void ES_SQ21DiffB0(ES_SQ21LineState*, const ES_SQ21Neighbours*, int32_t, const uint8_t*, uint8_t);
void ES_SQ21DiffB0Tag(ES_SQ21LineState*, const ES_SQ21Neighbours*, int32_t, const uint8_t*,
                      uint8_t);
void ES_SQ21DiffTagB0(ES_SQ21LineState*, const ES_SQ21Neighbours*, int32_t, const uint8_t*,
                      uint8_t);
void ES_SQ21DiffB012(ES_SQ21LineState*, const ES_SQ21Neighbours*, int32_t, const uint8_t*,
                     uint8_t);
void ES_SQ21DiffB123(ES_SQ21LineState*, const ES_SQ21Neighbours*, int32_t, const uint8_t*,
                     uint8_t);
void ES_SQ21DiffB012Tag(ES_SQ21LineState*, const ES_SQ21Neighbours*, int32_t, const uint8_t*,
                        uint8_t);
void ES_SQ21DiffTagB012(ES_SQ21LineState*, const ES_SQ21Neighbours*, int32_t, const uint8_t*,
                        uint8_t);
void ES_SQ21DiffB123Tag(ES_SQ21LineState*, const ES_SQ21Neighbours*, int32_t, const uint8_t*,
                        uint8_t);
void ES_SQ21DiffTagB123(ES_SQ21LineState*, const ES_SQ21Neighbours*, int32_t, const uint8_t*,
                        uint8_t);
void ES_SQ21DiffB0123(ES_SQ21LineState*, const ES_SQ21Neighbours*, int32_t, const uint8_t*,
                      uint8_t);

// True when the page's span coders write the bytes its line kernel writes,
// so that the span levels and the raster levels share one stream.
bool ES_SQ21SpanCodersFit(const ES_SQ21Encoder* e);

// One line through the span coders: level 0 exact, level 1 with pixel match
// and diffusion inside image spans of object kind 2.  0 (within the line
// target), 1 (over) or -1 (no free span line).
int32_t ES_SQ21SpanLine(ES_SQ21Encoder* e, ES_SpanLine* line, bool reduce);
