// Stand-ins until the escape, watermark and imposition code is built: no
// override set, no watermark, nothing to lay out.
#include "gfx/job/JOB_Later.h"

int esc_ApplyJobOverrides(GFXPDEV*, DRV_DEVMODE*, int32_t saved[kEscOverrideCount]) {
  for (int i = 0; i < kEscOverrideCount; ++i) saved[i] = 0;
  return 0;
}
int qlw_IsActiveForPdev(GFXPDEV*) { return 0; }
int lay_PrepareFirstPage(GFXPDEV*) { return 0; }
