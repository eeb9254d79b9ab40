// The font processor until its module exists.  A job must still be able to
// print pages without text, so the processor can be made and brackets
// every page; what needs fonts (text, glyphs, the glyph register) answers
// that fonts are unavailable, and the call fails while the page goes on.
#include "Library/Decomposer/Imager/FONT_Processor.h"

struct FONT_Processor {
  int32_t unused;
};

namespace {
// Holds no state, so one serves every job.
FONT_Processor g_noFonts{};
}  // namespace

FONT_Processor* FONT_Create(IMG_Sys*, void*, int32_t, int32_t, int32_t, int32_t) {
  return &g_noFonts;
}
int FONT_Destroy(FONT_Processor*) { return 0; }
int FONT_StartPage(FONT_Processor*, const FONT_PageRecord*) { return 0; }
int FONT_EndPage(FONT_Processor*) { return 0; }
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
