// The document bodies come with the code that builds them.  Until then each
// answers as its own failure path does: FALSE.
#include "gfx/ddi/DDI_Entry.h"

BOOL ddi_StartDoc(SURFOBJ*, char16_t*, DWORD) { return 0; }
BOOL ddi_StartPage(SURFOBJ*) { return 0; }
BOOL ddi_SendPage(SURFOBJ*) { return 0; }
BOOL ddi_EndDoc(SURFOBJ*, FLONG) { return 0; }
