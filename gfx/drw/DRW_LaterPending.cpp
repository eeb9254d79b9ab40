// Stand-ins until the document lifecycle is built: no screen value of the
// page mode, the engine's clip always in force, nothing suppressed, and no
// page to open (so no drawing reaches the raster library).
#include "gfx/drw/DRW_Later.h"

[[gnu::weak]] int32_t doc_PageModeScreen(GFXPDEV*) { return 0; }
[[gnu::weak]] int doc_PageModeUnclipped(GFXPDEV*) { return 0; }
[[gnu::weak]] int doc_DrawingSuppressed(GFXPDEV*) { return 0; }
[[gnu::weak]] int doc_EnsurePage(GFXPDEV*) { return -1; }
