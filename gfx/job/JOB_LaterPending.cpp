// Stand-ins until the escape, watermark and imposition code is built: no
// override set, no watermark, nothing to lay out.
#include "gfx/job/JOB_Later.h"

int qlw_IsActiveForPdev(GFXPDEV*) { return 0; }
int lay_PrepareFirstPage(GFXPDEV*) { return 0; }
