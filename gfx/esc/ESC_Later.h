// What the escapes call in the document lifecycle, the deferred image
// bands, the imposition and the output sequencing (the drawing state's
// operations are gfx/drw's).  gfx/esc/ESC_LaterPending.cpp,
// gfx/cmx/CMX_LaterPending.cpp and gfx/drw/DRW_LaterPending.cpp answer until
// that code is built.
#pragma once

#include <cstdint>

#include "gfx/cmd/CMD_Context.h"
#include "gfx/drw/DRW_State.h"
#include "gfx/imp/IMP_Impose.h"
#include "platform/gdi/GdiEngine.h"

struct GFXPDEV;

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

// The current page's transform with its origin moved (imp_OffsetTransform)
// and the sequencing's counters (seq_SideCount, seq_LogicalPageCount).
#include "gfx/imp/IMP_Pdev.h"
#include "gfx/seq/SEQ_Sequence.h"
