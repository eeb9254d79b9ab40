// The document, escape, text and drawing bodies come with the code
// that builds them.  Until then each answers as its own failure path does:
// FALSE, 0 or -1.
#include "gfx/ddi/DDI_Entry.h"
#include "platform/lasterror/LastError.h"

BOOL ddi_StartDoc(SURFOBJ*, char16_t*, DWORD) { return 0; }
BOOL ddi_StartPage(SURFOBJ*) { return 0; }
BOOL ddi_SendPage(SURFOBJ*) { return 0; }
BOOL ddi_EndDoc(SURFOBJ*, FLONG) { return 0; }
ULONG ddi_Escape(SURFOBJ*, ULONG, ULONG, void*, ULONG, void*) { return 0; }
BOOL ddi_TextOut(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*, MIX) {
  return 0;
}
ULONG ddi_GetGlyphMode(DHPDEV, FONTOBJ*) { return 0; }
BOOL drw_Blt(const DRW_BLTARGS*) { return 0; }
