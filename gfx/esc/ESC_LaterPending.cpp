// Stand-ins until the document lifecycle is built: no page can be opened
// and no destination list is kept.  The page mode and the page's
// colour answer in gfx/cmx/CMX_LaterPending.cpp, the page that drawing
// opens in gfx/drw/DRW_LaterPending.cpp.
#include "gfx/esc/ESC_Later.h"

[[gnu::weak]] int doc_OpenPage(GFXPDEV*) { return -1; }
[[gnu::weak]] int doc_SetPageMode(GFXPDEV*, int32_t, int32_t) { return -1; }
[[gnu::weak]] int doc_BuildDestinations(GFXPDEV*, uint32_t, const void*) { return -1; }
[[gnu::weak]] int doc_FreeDestinations(GFXPDEV*) { return 0; }
