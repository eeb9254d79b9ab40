// Stand-ins until the private escapes keep the interface's header table
// (every header is then built from the model) and the drawing translation
// is built (its job operations fail).
#include "gfx/jhd/JHD_Drawing.h"
#include "gfx/jhd/JHD_Job.h"

int drw_StartJob(GFXPDEV*, int, int, int, int, int) { return -1; }
int drw_EndJob(GFXPDEV*) { return -1; }
int drw_SetPatternResolution(GFXPDEV*, int, int) { return -1; }
int drw_WriteComment(GFXPDEV*, const char*, size_t) { return 0; }
