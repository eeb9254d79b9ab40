// Stand-ins until the document lifecycle and the deferred bands are built:
// no page mode, every page's colour already known, no census collecting,
// and nothing queued to flush.
#include "gfx/cmx/CMX_Later.h"

[[gnu::weak]] int doc_InPageMode(GFXPDEV*) { return 0; }
[[gnu::weak]] int doc_PageColourKnown(GFXPDEV*) { return 1; }
[[gnu::weak]] int doc_MarkPageColour(GFXPDEV*) { return -1; }
[[gnu::weak]] int pgc_IsActive(const PGCCENSUS*) { return 0; }
[[gnu::weak]] int pgc_AddImage(PGCCENSUS*, const uint8_t*, uint32_t, uint32_t, int, const uint8_t*, uint32_t) { return -1; }
[[gnu::weak]] int drw_FlushPending(GFXPDEV*, int) { return 0; }
