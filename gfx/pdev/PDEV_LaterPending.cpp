// Stand-in for the layout code the device context calls before that code
// is built: nothing to set up.
#include "gfx/pdev/PDEV_Later.h"

int lay_InitFromPaper(GFXPDEV*) { return 0; }
