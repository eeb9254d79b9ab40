// Stand-in until the imposition's PDEV entries are built: no transform of
// the current page can be moved.
#include "gfx/esc/ESC_Later.h"

[[gnu::weak]] int imp_OffsetTransform(GFXPDEV*, IMPMATRIX*, int32_t, int32_t, int32_t) { return -1; }
