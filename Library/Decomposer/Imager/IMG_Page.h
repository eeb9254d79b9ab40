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

// ---- what the terminator filter calls; every one answers 0 or -1 --------

#include "Library/Decomposer/Imager/IMG_GraphicsContext.h"
#include "Library/Decomposer/Imager/IMG_Records.h"
#include "Library/Decomposer/Imager/IMG_Types.h"

struct IMG_Job;
struct IMG_Brush;
struct IMG_Path;
struct IMG_TagFilter2Bit;
struct IMG_GeometricShape;
struct IMG_BitmapShape;

struct IMG_Page {
  IMG_JobContext* context;
  IMG_Job* job;
  CST_Object* colorParameter;
  IMG_GraphicsContext graphicsContext;
  IMG_Brush* currentFillBrush;
  IMG_Brush* currentStrokeBrush;  // may be the fill brush
  IMG_Path* currentPath;
  uint16_t lastPatternId;
  IMG_TagFilter2Bit* tagFilter;
};

int IMG_Page_ShowPage(IMG_Page* page);
int IMG_Page_EndPage(IMG_Page* page);
int IMG_Page_SetColorParameter(IMG_Page* page, CST_Object* colour);
// True when the current raster operation paints the source unchanged.
bool IMG_Page_IsCopyRop(const IMG_Page* page);

int IMG_Page_SetDrawMode(IMG_Page* page, int32_t mode);
int IMG_Page_SetRopMode(IMG_Page* page, int32_t kind, int32_t code);
int IMG_Page_SetFillMode(IMG_Page* page, int32_t rule);
int IMG_Page_SetLineWidth(IMG_Page* page, float width);
int IMG_Page_SetLineCap(IMG_Page* page, int32_t cap);
int IMG_Page_SetLineJoin(IMG_Page* page, int32_t join);
int IMG_Page_SetMiterLimit(IMG_Page* page, float limit);
// The page takes the dash array on success; on failure it stays the caller's.
int IMG_Page_SetLineType(IMG_Page* page, int32_t type, float offset, uint16_t count,
                         float* dashes);
int IMG_Page_SetGraphicMode(IMG_Page* page, int32_t fill, int32_t line);
int IMG_Page_AdjustStroke(IMG_Page* page, int32_t on);
int IMG_Page_SetMatrix(IMG_Page* page, const IMG_Matrix* m);

int IMG_Page_InitPath(IMG_Page* page);
int IMG_Page_MovePoint(IMG_Page* page, IMG_Point point);
int IMG_Page_AddRectanglePath(IMG_Page* page, IMG_Point corner);
int IMG_Page_AddLinePath(IMG_Page* page, const IMG_Point* points, uint16_t count);
// Appends the shape's outline to the current path and destroys the shape.
int IMG_Page_AddShapePath(IMG_Page* page, IMG_GeometricShape* shape);
int IMG_Page_ClosePath(IMG_Page* page);
int IMG_Page_PaintPath(IMG_Page* page);

// Draw the shape as the draw mode says, then destroy it.
int IMG_Page_DrawGeometricShape(IMG_Page* page, IMG_GeometricShape* shape);
int IMG_Page_DrawBitmapShape(IMG_Page* page, IMG_BitmapShape* shape);

int IMG_Page_InitClip(IMG_Page* page);
int IMG_Page_SetRectangleClip(IMG_Page* page, int32_t mode, IMG_Point corner1, IMG_Point corner2);
int IMG_Page_SetClipRegion(IMG_Page* page, int32_t mode, uint16_t count, const float* data);
int IMG_Page_ClipPath(IMG_Page* page, int32_t mode);
int IMG_Page_OffsetClip(IMG_Page* page, float dx, float dy);
int IMG_Page_SaveClip(IMG_Page* page);
int IMG_Page_RestoreClip(IMG_Page* page);
int IMG_Page_StartClip(IMG_Page* page);
int IMG_Page_EndClip(IMG_Page* page);

int IMG_Page_SetSolidColor(IMG_Page* page, int32_t target, int32_t space, const uint8_t* colour);
int IMG_Page_SetHatchPattern(IMG_Page* page, int32_t target, const IMG_HatchRecord* hatch);
int IMG_Page_SetMaskPattern(IMG_Page* page, int32_t target, const IMG_MaskPatternRecord* record,
                            const uint8_t* bits);
int IMG_Page_SetRasterPattern(IMG_Page* page, int32_t target,
                              const IMG_RasterPatternRecord* record, const uint8_t* bits);

int IMG_Page_SetLogFont(IMG_Page* page, IMG_LogFontRecord* font);
int IMG_Page_DrawCodeFont(IMG_Page* page, IMG_Point* position, const IMG_TextRecord* text,
                          uint16_t flags, const IMG_TextBox* box);
int IMG_Page_DrawDataFont(IMG_Page* page, const IMG_Point* position,
                          const IMG_GlyphReference* glyph);
int IMG_Page_StartFontRegister(IMG_Page* page);
int IMG_Page_EndFontRegister(IMG_Page* page);
int IMG_Page_GetFontRegister(IMG_Page* page, void** head, int32_t* count);

int IMG_Page_StartFixedTag(IMG_Page* page, int32_t tag);
int IMG_Page_EndFixedTag(IMG_Page* page);
