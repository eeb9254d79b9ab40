// Stand-in until the watermark code is built: no watermark.
#include "gfx/job/JOB_Later.h"

int qlw_IsActiveForPdev(GFXPDEV*) { return 0; }
