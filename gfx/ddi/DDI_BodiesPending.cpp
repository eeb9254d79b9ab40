// The document and path bodies come with the code
// that builds them.  Until then each answers as its own failure path does:
// FALSE, 0 or -1.
#include "gfx/ddi/DDI_Entry.h"
#include "platform/lasterror/LastError.h"

BOOL ddi_StartDoc(SURFOBJ*, char16_t*, DWORD) { return 0; }
BOOL ddi_StartPage(SURFOBJ*) { return 0; }
BOOL ddi_SendPage(SURFOBJ*) { return 0; }
BOOL ddi_EndDoc(SURFOBJ*, FLONG) { return 0; }
BOOL drw_Path(const DRW_PATHARGS*) { return 0; }
