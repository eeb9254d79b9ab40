// The generator interface: what the page manager and its clip manager call
// to record the primitives that survived clipping.  Two generators stand
// behind it, the display-list generator (mode 0) and the direct page-buffer
// generator (mode 1).  The page manager holds only a PM_Generator handle; each
// operation checks the handle's mode and runs the chosen generator's
// operation through the table the generator's create routine filled.
//
// Every operation returns 0 for success and 1 for failure.
#pragma once

#include <cstdint>

#include "Library/Decomposer/PageManager/PM_Records.h"

struct IMG_Sys;
struct RND_PageDescription;

constexpr int32_t PM_GENERATOR_MODE_DL = 0;      // display-list generator
constexpr int32_t PM_GENERATOR_MODE_DIRECT = 1;  // page-buffer generator

struct PM_Generator;

// The operations of one generator, in the interface's order.  Each receives
// the generator's own record (the handle's body).
struct PM_GeneratorOps {
  // Frees the generator's record and the handle; called once, last.
  int (*destroy)(PM_Generator* handle);

  int (*startPage)(void* body, int32_t width, int32_t height, int32_t modeFlag,
                   const void* pageParameter);
  // Ends recording; stores the page description the renderer takes.
  int (*closePage)(void* body, RND_PageDescription** pageDescription);
  int (*endPage)(void* body);
  int (*execFallback)(void* body);
  int (*startObject)(void* body, int32_t tag, uint32_t colour, PM_Pattern* pattern,
                     uint32_t paintWord);
  int (*endObject)(void* body);
  int (*fillBoxFloor)(void* body, const PM_BoxRecord* box);
  int (*fillBox)(void* body, const PM_BoxRecord* box);
  int (*fillPixelBox)(void* body, const PM_PixelBox* box);
  int (*fillTrapezoidFloor)(void* body, const PM_TrapezoidRecord* trapezoid);
  int (*fillTrapezoid)(void* body, const PM_TrapezoidRecord* trapezoid);
  int (*drawHSpanFloor)(void* body, const PM_HSpanRecord* span);
  int (*drawHSpan)(void* body, const PM_HSpanRecord* span);
  int (*drawVSpanFloor)(void* body, const PM_VSpanRecord* span);
  int (*drawVSpan)(void* body, const PM_VSpanRecord* span);
  int (*drawSpan)(void* body, const PM_SpanTriple* span);
  // The triple read as column, first row, last row.
  int (*drawColumn)(void* body, const PM_SpanTriple* column);
  int (*drawLine)(void* body, const PM_LineRecord* line);
  int (*drawScaledBitmap)(void* body, const PM_ScaledBitmapRecord* bitmap);
  int (*startImage)(void* body, PM_ImageRecord* image);
  // The list stays the caller's; it frees it after the call.
  int (*endImage)(void* body, const PM_SpanTriple* spans, int32_t count);
  int (*beginImageSpans)(void* body);
  int (*addImageSpan)(void* body, const PM_SpanTriple* span);
  int (*endImageSpans)(void* body);
  int (*startPattern)(void* body, PM_PatternRecord* pattern);
  int (*endPattern)(void* body, const PM_SpanTriple* spans, int32_t count);
  int (*beginPatternSpans)(void* body);
  int (*addPatternSpan)(void* body, const PM_SpanTriple* span);
  int (*endPatternSpans)(void* body);
  int (*drawBitmap)(void* body, const PM_BitmapRecord* bitmap);
  int (*drawGlyphBitmap)(void* body, const PM_GlyphRunRecord* glyphs);
};

// The handle: a mode and the chosen generator's record, with the table that
// generator's create routine filled.
struct PM_Generator {
  int32_t mode;
  void* body;
  const PM_GeneratorOps* ops;
};

// Signature of PM_Generator_Create, so that a caller may be handed another
// way of making its generator.
using PM_GeneratorFactory = PM_Generator* (*)(IMG_Sys* services, void* renderer,
                                              void* edgeSinkSet, int32_t widthCapacity,
                                              int32_t heightCapacity, int32_t mode);

// Mode 0 makes the display-list generator, mode 1 the page-buffer generator;
// their create routines make the handle too.  Any other mode: NULL.
PM_Generator* PM_Generator_Create(IMG_Sys* services, void* renderer, void* edgeSinkSet,
                                  int32_t widthCapacity, int32_t heightCapacity, int32_t mode);
// NULL or an unknown mode: 1.
int PM_Generator_Destroy(PM_Generator* handle);

// The create routines of the two generators.
PM_Generator* PM_DLGenerator_Create(IMG_Sys* services, void* renderer, void* edgeSinkSet,
                                    int32_t widthCapacity, int32_t heightCapacity);
PM_Generator* PM_VBGenerator_Create(IMG_Sys* services, void* renderer, void* edgeSinkSet,
                                    int32_t widthCapacity, int32_t heightCapacity);

// Dispatch: a NULL handle or a mode other than 0 and 1 gives 1 without any
// report; otherwise the generator's own result.
int PM_Generator_StartPage(PM_Generator* g, int32_t width, int32_t height, int32_t modeFlag,
                           const void* pageParameter);
int PM_Generator_ClosePage(PM_Generator* g, RND_PageDescription** pageDescription);
int PM_Generator_EndPage(PM_Generator* g);
int PM_Generator_ExecFallback(PM_Generator* g);
int PM_Generator_StartObject(PM_Generator* g, int32_t tag, uint32_t colour, PM_Pattern* pattern,
                             uint32_t paintWord);
int PM_Generator_EndObject(PM_Generator* g);
int PM_Generator_FillBoxFloor(PM_Generator* g, const PM_BoxRecord* box);
int PM_Generator_FillBox(PM_Generator* g, const PM_BoxRecord* box);
int PM_Generator_FillPixelBox(PM_Generator* g, const PM_PixelBox* box);
int PM_Generator_FillTrapezoidFloor(PM_Generator* g, const PM_TrapezoidRecord* trapezoid);
int PM_Generator_FillTrapezoid(PM_Generator* g, const PM_TrapezoidRecord* trapezoid);
int PM_Generator_DrawHSpanFloor(PM_Generator* g, const PM_HSpanRecord* span);
int PM_Generator_DrawHSpan(PM_Generator* g, const PM_HSpanRecord* span);
int PM_Generator_DrawVSpanFloor(PM_Generator* g, const PM_VSpanRecord* span);
int PM_Generator_DrawVSpan(PM_Generator* g, const PM_VSpanRecord* span);
int PM_Generator_DrawSpan(PM_Generator* g, const PM_SpanTriple* span);
int PM_Generator_DrawColumn(PM_Generator* g, const PM_SpanTriple* column);
int PM_Generator_DrawLine(PM_Generator* g, const PM_LineRecord* line);
int PM_Generator_DrawScaledBitmap(PM_Generator* g, const PM_ScaledBitmapRecord* bitmap);
int PM_Generator_StartImage(PM_Generator* g, PM_ImageRecord* image);
int PM_Generator_EndImage(PM_Generator* g, const PM_SpanTriple* spans, int32_t count);
int PM_Generator_BeginImageSpans(PM_Generator* g);
int PM_Generator_AddImageSpan(PM_Generator* g, const PM_SpanTriple* span);
int PM_Generator_EndImageSpans(PM_Generator* g);
int PM_Generator_StartPattern(PM_Generator* g, PM_PatternRecord* pattern);
int PM_Generator_EndPattern(PM_Generator* g, const PM_SpanTriple* spans, int32_t count);
int PM_Generator_BeginPatternSpans(PM_Generator* g);
int PM_Generator_AddPatternSpan(PM_Generator* g, const PM_SpanTriple* span);
int PM_Generator_EndPatternSpans(PM_Generator* g);
int PM_Generator_DrawBitmap(PM_Generator* g, const PM_BitmapRecord* bitmap);
int PM_Generator_DrawGlyphBitmap(PM_Generator* g, const PM_GlyphRunRecord* glyphs);
