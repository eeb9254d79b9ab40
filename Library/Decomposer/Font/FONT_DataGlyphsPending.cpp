// Glyphs supplied as data need the outline bridge to the converter, which
// is not here yet: the call answers failure and the page goes on.
#include "Library/Decomposer/Font/FONT_Core.h"

int FONT_DrawGlyphs(FONT_Processor*, intptr_t, intptr_t, intptr_t) { return 1; }
