// The one door from the Imager to the device-space side: a table of 35
// operations followed by the page state they share.  Every slot takes the
// interface first and answers 0, or non-zero for a failure that the caller
// passes on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Library/Decomposer/Imager/IMG_Types.h"

struct IMG_JobContext;
struct IMG_PageManagerInterface;
struct PM_Pattern;

// Records of the slots that carry more than the geometry's primitives; each
// is laid out by the module that fills it.
struct IMG_PMI_PatternRequest;
struct IMG_PMI_ScaledBitmap;
struct IMG_PMI_Bitmap;
struct IMG_PMI_ImageStart;
struct IMG_PMI_PatternStart;

// Four bytes by value, the first three R, G, B.
struct IMG_PMI_Colour {
  uint8_t bytes[4];
};

using IMG_PMI_DestroyFn = int (*)(IMG_PageManagerInterface*);
using IMG_PMI_StartPageFn = int (*)(IMG_PageManagerInterface*, int32_t width, int32_t height,
                                    int32_t pageFlag, void* pmParameter, int32_t orientation);
using IMG_PMI_EndPageFn = int (*)(IMG_PageManagerInterface*);
using IMG_PMI_RenderPageFn = int (*)(IMG_PageManagerInterface*, void* rndParameter,
                                     void* colourObject, void* location);
using IMG_PMI_SetOriginFn = int (*)(IMG_PageManagerInterface*, int32_t dx, int32_t dy);
using IMG_PMI_SetSolidColorFn = int (*)(IMG_PageManagerInterface*, IMG_PMI_Colour colour);
using IMG_PMI_SetPatternFn = int (*)(IMG_PageManagerInterface*, const IMG_PMI_PatternRequest*);
using IMG_PMI_SetRopFn = int (*)(IMG_PageManagerInterface*, int32_t ternary, int32_t rop);
using IMG_PMI_StartObjectFn = int (*)(IMG_PageManagerInterface*, int32_t drawMethod);
using IMG_PMI_VoidFn = int (*)(IMG_PageManagerInterface*);
using IMG_PMI_OffsetClipFn = int (*)(IMG_PageManagerInterface*, float dx, float dy);
using IMG_PMI_StartClipFn = int (*)(IMG_PageManagerInterface*, int32_t clipMode, int32_t building);
using IMG_PMI_DrawHSpanFn = int (*)(IMG_PageManagerInterface*, IMG_HSpan*);
using IMG_PMI_DrawVSpanFn = int (*)(IMG_PageManagerInterface*, IMG_VSpan*);
using IMG_PMI_FillBoxFn = int (*)(IMG_PageManagerInterface*, IMG_FillRect*, uint8_t shiftX,
                                  uint8_t shiftY);
using IMG_PMI_FillTrapezoidFn = int (*)(IMG_PageManagerInterface*, IMG_FillTrapezoid*);
using IMG_PMI_DrawLineFn = int (*)(IMG_PageManagerInterface*, IMG_LineSegment*);
using IMG_PMI_DrawScaledBitmapFn = int (*)(IMG_PageManagerInterface*, IMG_PMI_ScaledBitmap*,
                                           uint8_t shiftX, uint8_t shiftY);
using IMG_PMI_DrawBitmapFn = int (*)(IMG_PageManagerInterface*, IMG_PMI_Bitmap*);
using IMG_PMI_StartImageFn = int (*)(IMG_PageManagerInterface*, IMG_PMI_ImageStart*,
                                     uint8_t shiftX, uint8_t shiftY);
using IMG_PMI_StartPatternFn = int (*)(IMG_PageManagerInterface*, IMG_PMI_PatternStart*,
                                       uint8_t shiftX, uint8_t shiftY);
using IMG_PMI_StartTextFn = int (*)(IMG_PageManagerInterface*, int32_t drawMethod);
using IMG_PMI_SetLogFontFn = int (*)(IMG_PageManagerInterface*, intptr_t, intptr_t);
using IMG_PMI_DrawTextFn = int (*)(IMG_PageManagerInterface*, intptr_t, intptr_t, intptr_t,
                                   intptr_t);
using IMG_PMI_DrawGlyphsFn = int (*)(IMG_PageManagerInterface*, intptr_t, intptr_t, intptr_t);
using IMG_PMI_GetFontRegisterFn = int (*)(IMG_PageManagerInterface*, void** head,
                                          int32_t* count);

struct IMG_PageManagerInterface {
  IMG_PMI_DestroyFn destroy;                    // 0
  IMG_PMI_StartPageFn startPage;                // 1
  IMG_PMI_EndPageFn endPage;                    // 2
  IMG_PMI_RenderPageFn renderPage;              // 3
  IMG_PMI_SetOriginFn setOrigin;                // 4
  IMG_PMI_SetSolidColorFn setSolidColor;        // 5
  IMG_PMI_SetPatternFn setPattern;              // 6
  IMG_PMI_SetRopFn setRop;                      // 7
  IMG_PMI_StartObjectFn startObject;            // 8
  IMG_PMI_VoidFn endObject;                     // 9
  IMG_PMI_VoidFn initClip;                      // 10
  IMG_PMI_OffsetClipFn offsetClip;              // 11
  IMG_PMI_StartClipFn startClip;                // 12
  IMG_PMI_VoidFn endClip;                       // 13
  IMG_PMI_VoidFn saveClip;                      // 14
  IMG_PMI_VoidFn restoreClip;                   // 15
  IMG_PMI_DrawHSpanFn drawHSpan;                // 16
  IMG_PMI_DrawVSpanFn drawVSpan;                // 17
  IMG_PMI_FillBoxFn fillBox;                    // 18
  IMG_PMI_FillTrapezoidFn fillTrapezoid;        // 19
  IMG_PMI_DrawLineFn drawLine;                  // 20
  IMG_PMI_DrawScaledBitmapFn drawScaledBitmap;  // 21
  IMG_PMI_DrawBitmapFn drawBitmap;              // 22
  IMG_PMI_StartImageFn startImage;              // 23
  IMG_PMI_VoidFn endImage;                      // 24
  IMG_PMI_StartPatternFn startPattern;          // 25
  IMG_PMI_VoidFn endPattern;                    // 26
  IMG_PMI_StartTextFn startText;                // 27
  IMG_PMI_VoidFn endText;                       // 28
  IMG_PMI_SetLogFontFn setLogFont;              // 29
  IMG_PMI_DrawTextFn drawText;                  // 30
  IMG_PMI_DrawGlyphsFn drawGlyphs;              // 31
  IMG_PMI_VoidFn startFontRegister;             // 32
  IMG_PMI_VoidFn endFontRegister;               // 33
  IMG_PMI_GetFontRegisterFn getFontRegister;    // 34

  IMG_JobContext* context;
  int32_t unused;
  int32_t orientation;
  int32_t shiftX;          // one-pixel device shift, 0 or 1
  int32_t shiftY;
  uint32_t ropWord;        // bit 16: ternary code in the low 16 bits
  uint32_t solidColor;     // 0xRRGGBB00
  PM_Pattern* pattern;
  uint8_t paintKind;       // 1 solid, 0 pattern
  int32_t pageWidth;
  int32_t pageHeight;
  uint8_t clipBuilding;
};

constexpr int IMG_PMI_SLOT_COUNT = 35;
static_assert(offsetof(IMG_PageManagerInterface, context) ==
                  IMG_PMI_SLOT_COUNT * sizeof(void (*)()),
              "the 35 operations come first");
