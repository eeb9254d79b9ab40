// Stand-ins until the document lifecycle is built: no page mode, every
// page's colour already known, and no census collecting.
#include "gfx/cmx/CMX_Later.h"

[[gnu::weak]] int doc_InPageMode(GFXPDEV*) { return 0; }
[[gnu::weak]] int doc_PageColourKnown(GFXPDEV*) { return 1; }
[[gnu::weak]] int doc_MarkPageColour(GFXPDEV*) { return -1; }
[[gnu::weak]] int pgc_IsActive(const PGCCENSUS*) { return 0; }
[[gnu::weak]] int pgc_AddImage(PGCCENSUS*, const uint8_t*, uint32_t, uint32_t, int, const uint8_t*, uint32_t) { return -1; }
