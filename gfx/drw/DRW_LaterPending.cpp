// Stand-in until the page set-up is built: no page whose axis could be set.
#include "gfx/drw/DRW_Later.h"

[[gnu::weak]] int pg_SetTransform(GFXPDEV*, const IMPMATRIX*) { return 0; }
