// The page manager: back end of the Imager.  It receives every device-space
// primitive of a page from the Imager's page-manager interface and from the
// font processor, and forwards each call to one of its two halves: the clip
// manager, which clips drawing against the current clip or turns the
// primitive into a clip being built, and the generator, which records what
// passed.  One page manager serves a whole job, page after page.
//
// Entries return 0 for success and 1 for failure, except Create (the record
// or NULL) and GetMemSize (a byte count).
#pragma once

#include <cstdint>

#include "Library/Decomposer/PageManager/PM_ClipManager.h"
#include "Library/Decomposer/PageManager/PM_Generator.h"
#include "Library/Decomposer/PageManager/PM_Records.h"

struct IMG_Sys;
struct RND_PageDescription;

constexpr int32_t PM_MAX_RESOLUTION = 1200;
constexpr int32_t PM_CLIP_SAVE_DEPTH = 33;  // what the Imager asks for
constexpr int32_t PM_MEM_SIZE = 0x800000;

struct PM_PageManager {
  IMG_Sys* services;
  PM_Generator* generator;
  PM_ClipManager* clipManager;
};

// Sized for the largest page of the job: capacities are resolution plus
// maximum page size in each direction.  NULL for missing services or
// renderer, a resolution outside 1..1200, or any failure.
PM_PageManager* PM_PageManager_Create(IMG_Sys* services, void* renderer, void* edgeSinkSet,
                                      int32_t resolutionX, int32_t resolutionY,
                                      int32_t maxPageWidth, int32_t maxPageHeight,
                                      int32_t clipSaveDepth);
// The same with another way of making the generator (PM_Generator_Create
// for the job's own page manager).
PM_PageManager* PM_PageManager_CreateWith(PM_GeneratorFactory makeGenerator, IMG_Sys* services,
                                          void* renderer, void* edgeSinkSet,
                                          int32_t resolutionX, int32_t resolutionY,
                                          int32_t maxPageWidth, int32_t maxPageHeight,
                                          int32_t clipSaveDepth);
int PM_PageManager_Destroy(PM_PageManager* pm);
int PM_PageManager_StartJob(PM_PageManager* pm);
int PM_PageManager_EndJob(PM_PageManager* pm);
int32_t PM_PageManager_GetMemSize(uint16_t resolutionX, uint16_t resolutionY);

int PM_PageManager_StartPage(PM_PageManager* pm, int32_t width, int32_t height, int32_t modeFlag,
                             const void* pageParameter);
int PM_PageManager_ClosePage(PM_PageManager* pm, RND_PageDescription** pageDescription);
int PM_PageManager_EndPage(PM_PageManager* pm);
int PM_PageManager_ExecFallback(PM_PageManager* pm);

int PM_PageManager_InitClip(PM_PageManager* pm);
// Build type 0 intersect, 1 replace, 2 union, 3 difference, 4 exclusive or.
int PM_PageManager_StartClip(PM_PageManager* pm, int32_t buildType);
int PM_PageManager_EndClip(PM_PageManager* pm);
int PM_PageManager_OffsetClip(PM_PageManager* pm, int32_t dx, int32_t dy);
int PM_PageManager_SaveClip(PM_PageManager* pm);
int PM_PageManager_RestoreClip(PM_PageManager* pm);
int PM_PageManager_ClipRectangle(PM_PageManager* pm, PM_PixelBox* box, int32_t* status,
                                 PM_SpanTriple** spans, int32_t* count);

// tag: low byte 0..3; paint word: low byte the raster-operation code (12 is
// the plain copy), bits 16..23 equal to 1 for a ternary code.
int PM_PageManager_StartObject(PM_PageManager* pm, int32_t tag, uint32_t colour,
                               PM_Pattern* pattern, uint32_t paintWord);
int PM_PageManager_EndObject(PM_PageManager* pm);

int PM_PageManager_FillBoxFloor(PM_PageManager* pm, const PM_BoxRecord* box);
int PM_PageManager_FillBox(PM_PageManager* pm, const PM_BoxRecord* box);
int PM_PageManager_ClipTrapezoid(PM_PageManager* pm, PM_TrapezoidRecord* trapezoid);
int PM_PageManager_FillTrapezoid(PM_PageManager* pm, PM_TrapezoidRecord* trapezoid);
int PM_PageManager_ClipHSpan(PM_PageManager* pm, const PM_HSpanRecord* span);
int PM_PageManager_DrawHSpan(PM_PageManager* pm, const PM_HSpanRecord* span);
int PM_PageManager_ClipVSpan(PM_PageManager* pm, const PM_VSpanRecord* span);
int PM_PageManager_DrawVSpan(PM_PageManager* pm, const PM_VSpanRecord* span);
int PM_PageManager_DrawLine(PM_PageManager* pm, const PM_LineRecord* line);
int PM_PageManager_DrawScaledBitmap(PM_PageManager* pm, const PM_ScaledBitmapRecord* bitmap);
int PM_PageManager_DrawBitmap(PM_PageManager* pm, const PM_BitmapRecord* bitmap);
int PM_PageManager_DrawGlyphBitmap(PM_PageManager* pm, const PM_GlyphRunRecord* glyphs);
int PM_PageManager_StartImage(PM_PageManager* pm, PM_ImageRecord* image);
int PM_PageManager_EndImage(PM_PageManager* pm);
int PM_PageManager_StartPattern(PM_PageManager* pm, PM_PatternRecord* pattern);
int PM_PageManager_EndPattern(PM_PageManager* pm);
