// The clip manager: every primitive of a page passes it before it reaches
// the generator.  It keeps the page's current clip region and builds new
// regions out of the same primitives that are otherwise drawn: between
// StartClip and EndClip nothing is drawn, each primitive adds its pixels to
// the region under construction, and EndClip combines that region with the
// current one (intersect, replace, union, difference or exclusive or).  The
// current clip can be moved and saved on a stack of fixed depth.
//
// Results are 0 for success and 1 for failure; a failing step prints
// "ERR:PM_ClipManager,<line>" on standard error and calls the error hook.
#pragma once

#include <cstdint>

#include "Library/Decomposer/PageManager/PM_Records.h"
#include "Library/Decomposer/PageManager/PM_UnitPool.h"

struct IMG_Sys;
struct PM_Generator;
struct RND_PageDescription;

// Kinds of a clip region.
constexpr int32_t PM_CLIP_NULL = 0;  // empty: nothing is visible
constexpr int32_t PM_CLIP_RECT = 1;
constexpr int32_t PM_CLIP_FREE = 2;  // per-row lists of spans

// Clip manager modes: 0 draws, 1..5 build a clip with the named combine.
constexpr int32_t PM_CLIP_MODE_DRAW = 0;
constexpr int32_t PM_CLIP_MODE_INTERSECT = 1;
constexpr int32_t PM_CLIP_MODE_REPLACE = 2;
constexpr int32_t PM_CLIP_MODE_UNION = 3;
constexpr int32_t PM_CLIP_MODE_DIFFERENCE = 4;
constexpr int32_t PM_CLIP_MODE_XOR = 5;

// Span nodes come in chunks of 16,384 nodes.
constexpr std::size_t PM_CLIP_NODE_CHUNK_BYTES = 0x20000;
constexpr std::size_t PM_CLIP_POOL_LIMIT_BYTES = 1048576000;

// One span of a free-figure row, one node-pool unit.  The link is a 32-bit
// offset from the services context (0 ends the list), so a node keeps its
// 8 bytes and a row head its 4.
struct PM_SpanNode {
  uint32_t next;
  int16_t x0;
  int16_t x1;
};
static_assert(sizeof(PM_SpanNode) == PM_NODE_UNIT_BYTES, "a span node is one 8-byte unit");

// Inclusive bounds, stored in the order right, bottom, left, top.
struct PM_ClipRect {
  int32_t right;
  int32_t bottom;
  int32_t left;
  int32_t top;
};

// One region: kind, rectangle (kind 1), row heads (kind 2) and the pool its
// nodes come from.  The current and the building slot are swapped whole.
struct PM_ClipSlot {
  uint32_t* rows;  // height-capacity heads, node offsets
  PM_NodePool* pool;
  int32_t kind;
  PM_ClipRect rect;
};

struct PM_ClipManager;

// Where a primitive's pixels go while a clip is built.
using PM_ClipSpanSink = int (*)(PM_ClipManager* cm, int32_t row, int32_t x0, int32_t x1);
using PM_ClipBoxSink = int (*)(PM_ClipManager* cm, int32_t x0, int32_t y0, int32_t x1,
                               int32_t y1);

struct PM_ClipManager {
  IMG_Sys* services;
  int32_t mode;
  int32_t widthCapacity;
  int32_t heightCapacity;
  int32_t pageWidth;
  int32_t pageHeight;
  PM_Generator* generator;
  PM_ClipSlot current;
  PM_ClipSlot building;
  PM_ClipRect deferredBox;  // image or pattern whose span list was not made
  int32_t imageOpen;        // 1 between an image or pattern start and its end
  int32_t spanCount;        // -1: the span list is deferred
  PM_SpanTriple* spanList;
  uint32_t* saveStack;      // save depth + 1 offsets of save records; entry 0 unused
  int32_t saveLevel;
  int32_t saveDepth;
  PM_ClipSpanSink spanSink;
  PM_ClipBoxSink boxSink;
};

// Record and page.
PM_ClipManager* PM_ClipManager_Create(IMG_Sys* services, int32_t widthCapacity,
                                      int32_t heightCapacity, int32_t saveDepth,
                                      PM_Generator* generator);
int PM_ClipManager_Destroy(PM_ClipManager* cm);
int PM_ClipManager_StartPage(PM_ClipManager* cm, int32_t width, int32_t height,
                             int32_t modeFlag, const void* pageParameter);
int PM_ClipManager_ClosePage(PM_ClipManager* cm, RND_PageDescription** pageDescription);

// Clip lifecycle.
int PM_ClipManager_InitClip(PM_ClipManager* cm);
int PM_ClipManager_StartClip(PM_ClipManager* cm, int32_t buildType);
int PM_ClipManager_EndClip(PM_ClipManager* cm);
int PM_ClipManager_Offset(PM_ClipManager* cm, int32_t dx, int32_t dy);
int PM_ClipManager_SaveClip(PM_ClipManager* cm);
int PM_ClipManager_RestoreClip(PM_ClipManager* cm);
// Prints the current clip on standard error (standard output carries the job).
void PM_ClipManager_Dump(const PM_ClipManager* cm);

// Slot operations.
void PM_ClipManager_Exchange(PM_ClipManager* cm);
void PM_ClipManager_ClearCurrent(PM_ClipManager* cm);
void PM_ClipManager_ClearBuilding(PM_ClipManager* cm);
void PM_ClipManager_SetCurrentRect(PM_ClipManager* cm, int32_t left, int32_t top,
                                   int32_t right, int32_t bottom);
void PM_ClipManager_SetBuildingRect(PM_ClipManager* cm, int32_t left, int32_t top,
                                    int32_t right, int32_t bottom);
void PM_ClipManager_MergeCurrent(PM_ClipManager* cm);
void PM_ClipManager_MergeBuilding(PM_ClipManager* cm);
int PM_ClipManager_OffsetBuilding(PM_ClipManager* cm, int32_t dx, int32_t dy);
// First node of a row of a slot, and the node after one; NULL at the end.
const PM_SpanNode* PM_ClipManager_FirstNode(const PM_ClipManager* cm, const PM_ClipSlot* slot,
                                            int32_t row);
const PM_SpanNode* PM_ClipManager_NextNode(const PM_ClipManager* cm, const PM_SpanNode* node);

// Span and box sinks on the building slot (row or box inclusive).
int PM_ClipManager_UnionSpan(PM_ClipManager* cm, int32_t row, int32_t x0, int32_t x1);
int PM_ClipManager_SubtractSpan(PM_ClipManager* cm, int32_t row, int32_t x0, int32_t x1);
int PM_ClipManager_XorSpan(PM_ClipManager* cm, int32_t row, int32_t x0, int32_t x1);
int PM_ClipManager_IntersectSpan(PM_ClipManager* cm, int32_t row, int32_t x0, int32_t x1);
int PM_ClipManager_UnionBox(PM_ClipManager* cm, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
int PM_ClipManager_SubtractBox(PM_ClipManager* cm, int32_t x0, int32_t y0, int32_t x1,
                               int32_t y1);
int PM_ClipManager_IntersectBox(PM_ClipManager* cm, int32_t x0, int32_t y0, int32_t x1,
                                int32_t y1);

// Primitive entries: they draw through the current clip in mode 0 and add
// the primitive's pixels to the building region in modes 1..5.
int PM_ClipManager_FillBoxFloor(PM_ClipManager* cm, const PM_BoxRecord* box);
int PM_ClipManager_FillBox(PM_ClipManager* cm, const PM_BoxRecord* box);
int PM_ClipManager_ClipTrapezoid(PM_ClipManager* cm, PM_TrapezoidRecord* trapezoid);
int PM_ClipManager_FillTrapezoid(PM_ClipManager* cm, PM_TrapezoidRecord* trapezoid);
int PM_ClipManager_ClipHSpan(PM_ClipManager* cm, const PM_HSpanRecord* span);
int PM_ClipManager_DrawHSpanEntry(PM_ClipManager* cm, const PM_HSpanRecord* span);
int PM_ClipManager_ClipVSpan(PM_ClipManager* cm, const PM_VSpanRecord* span);
int PM_ClipManager_DrawVSpanEntry(PM_ClipManager* cm, const PM_VSpanRecord* span);
int PM_ClipManager_DrawLineEntry(PM_ClipManager* cm, const PM_LineRecord* line);
int PM_ClipManager_DrawScaledBitmapEntry(PM_ClipManager* cm, const PM_ScaledBitmapRecord* bm);
int PM_ClipManager_DrawBitmapEntry(PM_ClipManager* cm, const PM_BitmapRecord* bitmap);
int PM_ClipManager_DrawGlyphBitmapEntry(PM_ClipManager* cm, const PM_GlyphRunRecord* glyphs);
int PM_ClipManager_StartImageEntry(PM_ClipManager* cm, PM_ImageRecord* image);
int PM_ClipManager_EndImageEntry(PM_ClipManager* cm);
int PM_ClipManager_StartPatternEntry(PM_ClipManager* cm, PM_PatternRecord* pattern);
int PM_ClipManager_EndPatternEntry(PM_ClipManager* cm);

// Converters of a primitive into the sinks while a clip is built.
int PM_ClipManager_BuildBoxFloor(PM_ClipManager* cm, const PM_BoxRecord* box);
int PM_ClipManager_BuildBox(PM_ClipManager* cm, const PM_BoxRecord* box);
int PM_ClipManager_BuildTrapezoidFloor(PM_ClipManager* cm, const PM_TrapezoidRecord* t);
int PM_ClipManager_BuildTrapezoid(PM_ClipManager* cm, const PM_TrapezoidRecord* t);
int PM_ClipManager_BuildHSpanFloor(PM_ClipManager* cm, const PM_HSpanRecord* span);
int PM_ClipManager_BuildHSpan(PM_ClipManager* cm, const PM_HSpanRecord* span);
int PM_ClipManager_BuildVSpanFloor(PM_ClipManager* cm, const PM_VSpanRecord* span);
int PM_ClipManager_BuildVSpan(PM_ClipManager* cm, const PM_VSpanRecord* span);
int PM_ClipManager_BuildLine(PM_ClipManager* cm, const PM_LineRecord* line);
int PM_ClipManager_BuildScaledBitmap(PM_ClipManager* cm, const PM_ScaledBitmapRecord* bitmap);
int PM_ClipManager_BuildBitmap(PM_ClipManager* cm, const PM_BitmapRecord* bitmap);
int PM_ClipManager_BuildGlyphBitmap(PM_ClipManager* cm, const PM_GlyphRunRecord* glyphs);

// Mode-0 bodies: drawing through the current clip.
int PM_ClipManager_DrawBoxFloor(PM_ClipManager* cm, const PM_BoxRecord* box);
int PM_ClipManager_DrawBox(PM_ClipManager* cm, const PM_BoxRecord* box);
int PM_ClipManager_DrawTrapezoidFloor(PM_ClipManager* cm, PM_TrapezoidRecord* t);
int PM_ClipManager_DrawTrapezoid(PM_ClipManager* cm, const PM_TrapezoidRecord* t);
int PM_ClipManager_DrawHSpanFloor(PM_ClipManager* cm, const PM_HSpanRecord* span);
int PM_ClipManager_DrawHSpan(PM_ClipManager* cm, const PM_HSpanRecord* span);
int PM_ClipManager_DrawVSpanFloor(PM_ClipManager* cm, const PM_VSpanRecord* span);
int PM_ClipManager_DrawVSpan(PM_ClipManager* cm, const PM_VSpanRecord* span);
int PM_ClipManager_DrawLine(PM_ClipManager* cm, const PM_LineRecord* line);
int PM_ClipManager_DrawScaledBitmap(PM_ClipManager* cm, const PM_ScaledBitmapRecord* bitmap);
int PM_ClipManager_DrawBitmap(PM_ClipManager* cm, const PM_BitmapRecord* bitmap);
int PM_ClipManager_DrawGlyphBitmap(PM_ClipManager* cm, const PM_GlyphRunRecord* glyphs);
int PM_ClipManager_StartImage(PM_ClipManager* cm, PM_ImageRecord* image);
int PM_ClipManager_EndImage(PM_ClipManager* cm);
int PM_ClipManager_StartPattern(PM_ClipManager* cm, PM_PatternRecord* pattern);
int PM_ClipManager_EndPattern(PM_ClipManager* cm);
int PM_ClipManager_DrawClippedSpan(PM_ClipManager* cm, int32_t row, int32_t x0, int32_t x1);

// Box query of the font processor.  status 0: invisible; 1: the box (maybe
// reduced) is visible whole; 2: visible as the returned list, which the
// caller frees with IMG_Sys_Free.
int PM_ClipManager_ClipRectangle(PM_ClipManager* cm, PM_PixelBox* box, int32_t* status,
                                 PM_SpanTriple** spans, int32_t* count);
// Spans of the box against a free-figure current clip; list NULL when none.
int PM_ClipManager_ClipRectToSpans(PM_ClipManager* cm, int32_t left, int32_t top, int32_t right,
                                   int32_t bottom, PM_SpanTriple** spans, int32_t* count);
