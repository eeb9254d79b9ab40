// Stand-ins for the code the device context calls before that code is
// built: nothing bound, nothing to note, values left as they are.
#include "gfx/pdev/PDEV_Later.h"

void doc_ResetState(GFXPDEV*) {}
int doc_NoteReset(GFXPDEV*, GFXPDEV*) { return 0; }
