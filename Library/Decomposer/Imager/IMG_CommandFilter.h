// Command filters: every call the Imager accepts for a page passes down a
// chain of filters that share one table of 58 operations, one per kind of
// call.  A filter passes a call on by invoking the same operation of its
// next filter; the last filter (the terminator) hands it to the page.
//
// Every operation takes the filter first and answers 0, or -1 for a
// failure.  Buffers handed down (points, span lengths, dash arrays) belong
// to the receiver, which frees them through the job's services; only the
// points of AddLinePath stay the caller's.
#pragma once

#include <cstdint>

#include "Library/Decomposer/Imager/IMG_Records.h"
#include "Library/Decomposer/Imager/IMG_Types.h"

struct IMG_JobContext;
struct IMG_CommandFilter;
struct CST_Object;

struct IMG_CommandFilterOps {
  // 0 to 3 manage the chain.
  int (*Destroy)(IMG_CommandFilter*);  // this filter and every one after it
  int (*Flush)(IMG_CommandFilter*);    // replays what this filter holds back
  int (*ShowPage)(IMG_CommandFilter*);
  int (*EndPage)(IMG_CommandFilter*);
  // 4 to 57 carry the Imager's calls.
  int (*SetColorParameter)(IMG_CommandFilter*, CST_Object* colour);
  int (*DrawLine)(IMG_CommandFilter*, uint16_t count, IMG_Point* points);
  int (*DrawScanline)(IMG_CommandFilter*, uint16_t count, IMG_Point* starts, uint16_t* lengths);
  // exact 1: corners used unchanged; 0: far edges exclusive.
  int (*DrawRectangle)(IMG_CommandFilter*, IMG_Point corner1, IMG_Point corner2, int32_t exact);
  int (*DrawRectangleSet)(IMG_CommandFilter*, uint16_t rectangles, uint16_t blocks, float startY,
                          const uint16_t* rows, const uint16_t* columns, const float* heights,
                          const float* x, const float* widths, uint8_t owned);
  // kind 0 arc, 1 chord, 2 pie.
  int (*DrawEllipse)(IMG_CommandFilter*, IMG_Point centre, float rx, float ry, float start,
                     float end, int32_t kind);
  int (*DrawCircle)(IMG_CommandFilter*, IMG_Point centre, float r, float start, float end,
                    int32_t kind);
  int (*DrawBezier)(IMG_CommandFilter*, IMG_Point start, IMG_Point* points, uint16_t curves);
  int (*DrawRoundRectangle)(IMG_CommandFilter*, IMG_Point corner1, IMG_Point corner2, float rx,
                            float ry);
  int (*DrawImageMask)(IMG_CommandFilter*, IMG_ImageMaskRecord* record, const uint8_t* mask);
  int (*DrawImage)(IMG_CommandFilter*, IMG_ImageRecord* record, const uint8_t* mask,
                   const uint8_t* palette, const uint8_t* image, const char* dataFileName);
  int (*DrawFont)(IMG_CommandFilter*, const IMG_Point* position, const void* bitmap);
  int (*SetLogFont)(IMG_CommandFilter*, IMG_LogFontRecord* font);
  int (*DrawCodeFont)(IMG_CommandFilter*, IMG_Point* position, const IMG_TextRecord* text,
                      uint16_t flags, const IMG_TextBox* box);
  int (*DrawDataFont)(IMG_CommandFilter*, const IMG_Point* position,
                      const IMG_GlyphReference* glyph);
  int (*StartFontRegister)(IMG_CommandFilter*);
  int (*EndFontRegister)(IMG_CommandFilter*);
  int (*GetFontRegister)(IMG_CommandFilter*, void** head, int32_t* count);
  int (*InitPath)(IMG_CommandFilter*);
  int (*MovePoint)(IMG_CommandFilter*, IMG_Point point);
  int (*AddRectanglePath)(IMG_CommandFilter*, IMG_Point corner);
  int (*AddLinePath)(IMG_CommandFilter*, const IMG_Point* points, uint16_t count);
  int (*AddEllipsePath)(IMG_CommandFilter*, IMG_Point centre, float rx, float ry, float start,
                        float end, int32_t kind);
  int (*AddCirclePath)(IMG_CommandFilter*, IMG_Point centre, float r, float start, float end,
                       int32_t kind);
  int (*AddBezierPath)(IMG_CommandFilter*, IMG_Point* points, uint16_t curves);
  int (*AddRoundRectanglePath)(IMG_CommandFilter*, IMG_Point corner1, IMG_Point corner2,
                               float rx, float ry);
  int (*ClosePath)(IMG_CommandFilter*);
  int (*DrawPath)(IMG_CommandFilter*);
  int (*InitClip)(IMG_CommandFilter*);
  int (*SetRectangleClip)(IMG_CommandFilter*, int32_t mode, IMG_Point corner1, IMG_Point corner2);
  // data: groups of four floats x0, y0, x1, y1.
  int (*SetClipRegion)(IMG_CommandFilter*, int32_t mode, uint16_t count, const float* data);
  int (*ClipPath)(IMG_CommandFilter*, int32_t mode);
  int (*OffsetClip)(IMG_CommandFilter*, float dx, float dy);
  int (*SaveClip)(IMG_CommandFilter*);
  int (*RestoreClip)(IMG_CommandFilter*);
  int (*StartClip)(IMG_CommandFilter*);
  int (*EndClip)(IMG_CommandFilter*);
  // target 0 fill, 1 stroke, 2 both; space 0 three bytes R, G, B, 1 one grey byte.
  int (*SetSolidColor)(IMG_CommandFilter*, int32_t target, int32_t space, const uint8_t* colour);
  int (*SetHatchPattern)(IMG_CommandFilter*, int32_t target, const IMG_HatchRecord* hatch);
  int (*SetMaskPattern)(IMG_CommandFilter*, int32_t target, const IMG_MaskPatternRecord* record,
                        const uint8_t* bits);
  int (*SetRasterPattern)(IMG_CommandFilter*, int32_t target,
                          const IMG_RasterPatternRecord* record, const uint8_t* bits);
  int (*SetDrawMode)(IMG_CommandFilter*, int32_t mode);
  int (*SetRopMode)(IMG_CommandFilter*, int32_t kind, int32_t code);
  int (*SetFillMode)(IMG_CommandFilter*, int32_t rule);
  int (*SetLineWidth)(IMG_CommandFilter*, float width);
  int (*SetLineCap)(IMG_CommandFilter*, int32_t cap);
  int (*SetLineJoin)(IMG_CommandFilter*, int32_t join);
  int (*SetMiterLimit)(IMG_CommandFilter*, float limit);
  int (*SetLineType)(IMG_CommandFilter*, uint8_t type, float offset, uint16_t count,
                     float* dashes);
  int (*SetGraphicMode)(IMG_CommandFilter*, int32_t fill, int32_t line);
  int (*AdjustStroke)(IMG_CommandFilter*, int32_t on);
  int (*SetMatrix)(IMG_CommandFilter*, float a, float b, float c, float d, float e, float f);
  int (*StartFixedTag)(IMG_CommandFilter*, int32_t tag);
  int (*EndFixedTag)(IMG_CommandFilter*);
};

constexpr int IMG_FILTER_OP_COUNT = 58;
static_assert(sizeof(IMG_CommandFilterOps) == IMG_FILTER_OP_COUNT * sizeof(void (*)()),
              "one slot per operation");

// The common head of every filter record.
struct IMG_CommandFilter {
  IMG_CommandFilterOps ops;
  IMG_JobContext* context;         // required; an operation without it fails
  IMG_CommandFilter* previous;     // NULL for the head of the chain
  IMG_CommandFilter* next;         // NULL for the terminator
  IMG_CommandFilter* nextAtCreate;
  int32_t pageNumber;              // 1-based number of the page under construction
};

// Clears the head and links the filter in front of next.  -1 when filter or
// context is missing.
int IMG_CommandFilter_Init(IMG_CommandFilter* filter, IMG_JobContext* context, int32_t pageCount,
                           IMG_CommandFilter* next);
// Flushes the chain from its far end back to this filter.
int IMG_CommandFilter_FlushChain(IMG_CommandFilter* filter);
// Destroys the filters after this one; 0.
int IMG_CommandFilter_DestroyNext(IMG_CommandFilter* filter);
// Fills every operation with one that passes the call unchanged to the next
// filter (-1 when the filter, its context or its next filter is missing);
// Destroy destroys the rest of the chain and gives the filter's record back
// to the context's services; Flush and the four chain operations hold
// nothing back.  Filters that act on only some calls start from it.
void IMG_CommandFilter_FillPassThrough(IMG_CommandFilterOps* ops);
