// Stand-ins until the document lifecycle is built: no page mode, every
// page's colour already known, and no census collecting.
#include "gfx/cmx/CMX_Later.h"

int doc_InPageMode(GFXPDEV*) { return 0; }
int doc_PageColourKnown(GFXPDEV*) { return 1; }
int doc_MarkPageColour(GFXPDEV*) { return -1; }
int pgc_IsActive(const PGCCENSUS*) { return 0; }
int pgc_AddImage(PGCCENSUS*, const uint8_t*, uint32_t, uint32_t, int, const uint8_t*, uint32_t) { return -1; }
