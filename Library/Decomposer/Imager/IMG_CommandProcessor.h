// The command processor: one per page.  It owns the page and its chain of
// command filters, converts the Imager's arguments into the chain's form
// (integer points to float points, preset dash patterns, its own copies of
// the caller's arrays) and calls the head of the chain.
//
// Every operation answers 0, or -1 when the processor or its context is
// missing, a buffer cannot be had, or the chain fails.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Library/Decomposer/Imager/IMG_Records.h"

struct IMG_JobContext;
struct IMG_JobComponents;
struct IMG_Job;
struct IMG_Page;
struct IMG_CommandFilter;
struct CST_Object;

struct IMG_CommandProcessor {
  IMG_JobContext* context;
  const IMG_JobComponents* components;
  int32_t ropKind;   // 0 binary, 1 ternary; as last set
  int32_t ropValue;
  int32_t drawMode;  // 0 fill, 1 stroke, 2 fill then stroke
  IMG_CommandFilter* filterHead;
  IMG_Page* page;
  int32_t pageNumber;  // 1-based, for messages
};

// The page (width, height non-zero; pageMode 1 for page kind 1, 0 for 2)
// with its chain, numbered after the job's started pages; NULL on failure.
IMG_CommandProcessor* IMG_CommandProcessor_Create(IMG_JobContext* context, IMG_Job* job,
                                                  uint16_t width, uint16_t height,
                                                  int32_t pageMode);
// Destroys the chain (held commands are discarded), then the page.
int IMG_CommandProcessor_Destroy(IMG_CommandProcessor* processor);

// A block from the job's pool.  When the pool is out, the chain is flushed
// once (which gives back what the filters hold) and the block asked for
// again.  NULL when both fail.
void* IMG_CommandProcessor_AllocBuffer(IMG_CommandProcessor* processor, std::size_t bytes);

// Drawing of the page is complete: filters finish what they hold.
int IMG_CommandProcessor_ShowPage(IMG_CommandProcessor* p);
int IMG_CommandProcessor_EndPage(IMG_CommandProcessor* p);
int IMG_CommandProcessor_SetColorParameter(IMG_CommandProcessor* p, CST_Object* colour);
// points: count (x, y) pairs of 16-bit integers.
int IMG_CommandProcessor_DrawLine(IMG_CommandProcessor* p, int32_t count, const int16_t* points);
int IMG_CommandProcessor_DrawScanline(IMG_CommandProcessor* p, int32_t count,
                                      const int16_t* starts, const uint16_t* lengths);
int IMG_CommandProcessor_DrawRectangle(IMG_CommandProcessor* p, float x0, float y0, float x1,
                                       float y1, int32_t exact);
int IMG_CommandProcessor_DrawRectangleSet(IMG_CommandProcessor* p, uint16_t rectangles,
                                          uint16_t blocks, float startY, const uint16_t* rows,
                                          const uint16_t* columns, const float* heights,
                                          const float* x, const float* widths);
int IMG_CommandProcessor_DrawEllipse(IMG_CommandProcessor* p, float x, float y, float rx,
                                     float ry, float start, float end, int32_t kind);
int IMG_CommandProcessor_DrawCircle(IMG_CommandProcessor* p, float x, float y, float r,
                                    float start, float end, int32_t kind);
// points: 3 x count float points after the start point.
int IMG_CommandProcessor_DrawBezier(IMG_CommandProcessor* p, int32_t count, float x, float y,
                                    const float* points);
int IMG_CommandProcessor_DrawRoundRectangle(IMG_CommandProcessor* p, float x0, float y0,
                                            float x1, float y1, float rx, float ry);
int IMG_CommandProcessor_DrawImageMask(IMG_CommandProcessor* p, IMG_ImageMaskRecord* record,
                                       const uint8_t* mask);
int IMG_CommandProcessor_DrawImage(IMG_CommandProcessor* p, IMG_ImageRecord* record,
                                   const uint8_t* mask, const uint8_t* palette,
                                   const uint8_t* image, const char* dataFileName);
int IMG_CommandProcessor_DrawFont(IMG_CommandProcessor* p, const IMG_Point* position,
                                  const void* bitmap);
int IMG_CommandProcessor_SetLogFont(IMG_CommandProcessor* p, IMG_LogFontRecord* font);
int IMG_CommandProcessor_DrawCodeFont(IMG_CommandProcessor* p, IMG_Point* position,
                                      const IMG_TextRecord* text, uint16_t flags,
                                      const IMG_TextBox* box);
int IMG_CommandProcessor_DrawDataFont(IMG_CommandProcessor* p, const IMG_Point* position,
                                      const IMG_GlyphReference* glyph);
int IMG_CommandProcessor_StartFontRegister(IMG_CommandProcessor* p);
int IMG_CommandProcessor_EndFontRegister(IMG_CommandProcessor* p);
int IMG_CommandProcessor_GetFontRegister(IMG_CommandProcessor* p, void** head, int32_t* count);
int IMG_CommandProcessor_InitPath(IMG_CommandProcessor* p);
int IMG_CommandProcessor_MovePoint(IMG_CommandProcessor* p, float x, float y);
int IMG_CommandProcessor_AddRectanglePath(IMG_CommandProcessor* p, float x, float y);
// points: count float points.
int IMG_CommandProcessor_AddLinePath(IMG_CommandProcessor* p, int32_t count, const float* points);
int IMG_CommandProcessor_AddEllipsePath(IMG_CommandProcessor* p, float x, float y, float rx,
                                        float ry, float start, float end, int32_t kind);
int IMG_CommandProcessor_AddCirclePath(IMG_CommandProcessor* p, float x, float y, float r,
                                       float start, float end, int32_t kind);
int IMG_CommandProcessor_AddBezierPath(IMG_CommandProcessor* p, int32_t count,
                                       const float* points);
int IMG_CommandProcessor_AddRoundRectanglePath(IMG_CommandProcessor* p, float x0, float y0,
                                               float x1, float y1, float rx, float ry);
int IMG_CommandProcessor_ClosePath(IMG_CommandProcessor* p);
int IMG_CommandProcessor_DrawPath(IMG_CommandProcessor* p);
int IMG_CommandProcessor_InitClip(IMG_CommandProcessor* p);
int IMG_CommandProcessor_SetRectangleClip(IMG_CommandProcessor* p, int32_t mode, float x0,
                                          float y0, float x1, float y1);
int IMG_CommandProcessor_SetClipRegion(IMG_CommandProcessor* p, int32_t mode, uint16_t count,
                                       const float* data);
int IMG_CommandProcessor_ClipPath(IMG_CommandProcessor* p, int32_t mode);
int IMG_CommandProcessor_OffsetClip(IMG_CommandProcessor* p, float dx, float dy);
int IMG_CommandProcessor_SaveClip(IMG_CommandProcessor* p);
int IMG_CommandProcessor_RestoreClip(IMG_CommandProcessor* p);
int IMG_CommandProcessor_SetSolidColor(IMG_CommandProcessor* p, int32_t target, int32_t space,
                                       const uint8_t* colour);
int IMG_CommandProcessor_SetHatchPattern(IMG_CommandProcessor* p, int32_t target,
                                         const IMG_HatchRecord* hatch);
int IMG_CommandProcessor_SetMaskPattern(IMG_CommandProcessor* p, int32_t target,
                                        const IMG_MaskPatternRecord* record, const uint8_t* bits);
int IMG_CommandProcessor_SetRasterPattern(IMG_CommandProcessor* p, int32_t target,
                                          const IMG_RasterPatternRecord* record,
                                          const uint8_t* bits);
int IMG_CommandProcessor_SetDrawMode(IMG_CommandProcessor* p, int32_t mode);
int IMG_CommandProcessor_SetRopMode(IMG_CommandProcessor* p, int32_t kind, int32_t code);
int IMG_CommandProcessor_SetFillMode(IMG_CommandProcessor* p, int32_t rule);
int IMG_CommandProcessor_SetLineWidth(IMG_CommandProcessor* p, float width);
int IMG_CommandProcessor_SetLineCap(IMG_CommandProcessor* p, int32_t cap);
int IMG_CommandProcessor_SetLineJoin(IMG_CommandProcessor* p, int32_t join);
int IMG_CommandProcessor_SetMiterLimit(IMG_CommandProcessor* p, float limit);
// Types 2 to 5 take preset dashes, type 6 the caller's count floats.
int IMG_CommandProcessor_SetLineType(IMG_CommandProcessor* p, uint8_t type, float offset,
                                     int32_t count, const float* dashes);
int IMG_CommandProcessor_SetGraphicMode(IMG_CommandProcessor* p, int32_t fill, int32_t line);
int IMG_CommandProcessor_AdjustStroke(IMG_CommandProcessor* p, int32_t on);
int IMG_CommandProcessor_SetMatrix(IMG_CommandProcessor* p, float a, float b, float c, float d,
                                   float e, float f);

// The current raster operation copies the source unchanged.
bool IMG_CommandProcessor_IsCopyRop(const IMG_CommandProcessor* p);
