// Stand-in until the document lifecycle is built: no screen value of the
// page mode.
#include "gfx/drw/DRW_Later.h"

[[gnu::weak]] int32_t doc_PageModeScreen(GFXPDEV*) { return 0; }
