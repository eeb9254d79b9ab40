// Stand-ins until the document lifecycle, the drawing translation, the
// deferred bands, the imposition's PDEV entries and the sequencing are
// built: no page can be opened or drawn on, nothing is pending, no
// destination list is kept, and no page or side has been counted.
#include "gfx/esc/ESC_Later.h"

int doc_EnsurePage(GFXPDEV*) { return -1; }
int doc_OpenPage(GFXPDEV*) { return -1; }
int doc_InPageMode(GFXPDEV*) { return 0; }
int doc_SetPageMode(GFXPDEV*, int32_t, int32_t) { return -1; }
int doc_MarkPageColour(GFXPDEV*) { return -1; }
int doc_BuildDestinations(GFXPDEV*, uint32_t, const void*) { return -1; }
int doc_FreeDestinations(GFXPDEV*) { return 0; }
int drw_FlushPending(GFXPDEV*, int) { return 0; }
int drw_SetAxis(DRAWSTATE*, float, float, float, float, float, float) { return -1; }
int drw_SetRopMode(DRAWSTATE*, int32_t, uint32_t) { return -1; }
int drw_InitClip(DRAWSTATE*) { return -1; }
int drw_SetRectangleClip(DRAWSTATE*, const RECTL*) { return -1; }
int drw_DrawImage(DRAWSTATE*, const CMDIMAGE*) { return -1; }
int drw_SendImageData(DRAWSTATE*, const void*, uint32_t) { return -1; }
int imp_OffsetTransform(GFXPDEV*, IMPMATRIX*, int32_t, int32_t, int32_t) { return -1; }
uint32_t seq_SideCount(GFXPDEV*) { return 0; }
uint32_t seq_LogicalPageCount(GFXPDEV*) { return 0; }
