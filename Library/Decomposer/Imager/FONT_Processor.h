// The font processor as the Imager reaches it: created once per job after
// the page manager, bracketed per page, and driven by the page-manager
// interface's text slots.  Every operation answers 0, or 1 for a failure
// (Create: the processor or NULL); the interface turns 1 into -1.
//
// The text slots pass the caller's records through untouched, so their
// words travel here as intptr_t and only the processor reads them.
#pragma once

#include <cstdint>

struct IMG_Sys;
struct PM_Pattern;
struct FONT_Processor;

// What the page start hands over: 0, page height, page width, 0, 0.
struct FONT_PageRecord {
  int32_t values[5];
};

// The paint of a text object: object kind 0..2, the solid colour packed
// 0xRRGGBB00 (0 under a pattern), the pattern or NULL, the paint word.
struct FONT_TextPaint {
  int32_t kind;
  uint32_t colour;
  PM_Pattern* pattern;
  uint32_t rop;
};

FONT_Processor* FONT_Create(IMG_Sys* services, void* pageManager, int32_t resolutionX,
                            int32_t resolutionY, int32_t unused1, int32_t unused2);
int FONT_Destroy(FONT_Processor* processor);
int FONT_StartPage(FONT_Processor* processor, const FONT_PageRecord* page);
int FONT_EndPage(FONT_Processor* processor);
int FONT_StartText(FONT_Processor* processor, const FONT_TextPaint* paint);
int FONT_EndText(FONT_Processor* processor);
int FONT_SetLogFont(FONT_Processor* processor, intptr_t logFont, intptr_t matrix);
// The device offset (the interface's one-pixel shift) follows the caller's
// four words.
int FONT_DrawText(FONT_Processor* processor, intptr_t position, intptr_t text, intptr_t flags,
                  intptr_t box, double offsetX, double offsetY);
int FONT_DrawGlyphs(FONT_Processor* processor, intptr_t position, intptr_t glyph,
                    intptr_t matrix);
int FONT_StartFontRegister(FONT_Processor* processor);
int FONT_EndFontRegister(FONT_Processor* processor);
int FONT_GetFontRegister(FONT_Processor* processor, void** head, int32_t* count);
