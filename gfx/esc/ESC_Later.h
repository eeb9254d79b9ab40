// What the escapes call in the document lifecycle, the drawing translation,
// the deferred image bands, the imposition and the output sequencing.
// gfx/esc/ESC_LaterPending.cpp answers until that code is built.
#pragma once

#include <cstdint>

#include "gfx/cmd/CMD_Context.h"
#include "gfx/imp/IMP_Impose.h"
#include "platform/gdi/GdiEngine.h"

struct GFXPDEV;
struct DRAWSTATE;

// The document lifecycle: 0 or -1.
int doc_EnsurePage(GFXPDEV* pdev);
int doc_OpenPage(GFXPDEV* pdev);
// Whether drawing goes to the page-mode target.
int doc_InPageMode(GFXPDEV* pdev);
int doc_SetPageMode(GFXPDEV* pdev, int32_t a, int32_t b);
int doc_MarkPageColour(GFXPDEV* pdev);
// The PDEV's fax destinations from a list in the settings model's format.
int doc_BuildDestinations(GFXPDEV* pdev, uint32_t size, const void* list);
int doc_FreeDestinations(GFXPDEV* pdev);

// The deferred image bands sent: 0, or -1 (the queue emptied either way).
int drw_FlushPending(GFXPDEV* pdev, int flag);

// The drawing state's operations: 0 or -1.
int drw_SetAxis(DRAWSTATE* state, float a, float b, float c, float d, float tx, float ty);
int drw_SetRopMode(DRAWSTATE* state, int32_t kind, uint32_t code);
int drw_InitClip(DRAWSTATE* state);
int drw_SetRectangleClip(DRAWSTATE* state, const RECTL* rect);
int drw_DrawImage(DRAWSTATE* state, const CMDIMAGE* image);
int drw_SendImageData(DRAWSTATE* state, const void* data, uint32_t length);

// The current page's transform with its origin moved by (dx, dy) device
// pixels: 0 or -1.
int imp_OffsetTransform(GFXPDEV* pdev, IMPMATRIX* out, int32_t dx, int32_t dy, int32_t vertical);

// The sequencing counters of the document: sheet sides completed, and
// pages the application has drawn.
uint32_t seq_SideCount(GFXPDEV* pdev);
uint32_t seq_LogicalPageCount(GFXPDEV* pdev);
