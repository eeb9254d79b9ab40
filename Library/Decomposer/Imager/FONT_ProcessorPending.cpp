// The font processor until its module exists: it cannot be made, so
// creation gives NULL (which fails the Imager job's creation) and every
// other operation reports failure.
#include "Library/Decomposer/Imager/FONT_Processor.h"

FONT_Processor* FONT_Create(IMG_Sys*, void*, int32_t, int32_t, int32_t, int32_t) {
  return nullptr;
}
int FONT_Destroy(FONT_Processor*) { return 1; }
int FONT_StartPage(FONT_Processor*, const FONT_PageRecord*) { return 1; }
int FONT_EndPage(FONT_Processor*) { return 1; }
int FONT_StartText(FONT_Processor*, const FONT_TextPaint*) { return 1; }
int FONT_EndText(FONT_Processor*) { return 1; }
int FONT_SetLogFont(FONT_Processor*, intptr_t, intptr_t) { return 1; }
int FONT_DrawText(FONT_Processor*, intptr_t, intptr_t, intptr_t, intptr_t, double, double) {
  return 1;
}
int FONT_DrawGlyphs(FONT_Processor*, intptr_t, intptr_t, intptr_t) { return 1; }
int FONT_StartFontRegister(FONT_Processor*) { return 1; }
int FONT_EndFontRegister(FONT_Processor*) { return 1; }
int FONT_GetFontRegister(FONT_Processor*, void**, int32_t*) { return 1; }
