// Stand-ins until the escape, watermark, imposition and drawing code is
// built: no override set, no watermark, nothing cached, nothing to lay out.
#include "gfx/job/JOB_Later.h"

int qlw_IsActiveForPdev(GFXPDEV*) { return 0; }
int lay_PrepareFirstPage(GFXPDEV*) { return 0; }
int drw_SetLayoutFlags(GFXPDEV*, int32_t, int32_t) { return 0; }
int drw_ForgetPatterns(GFXPDEV*) { return 0; }
int drw_ResetDrawState(GFXPDEV*) { return 0; }
