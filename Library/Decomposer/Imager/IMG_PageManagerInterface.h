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

struct IMG_JobComponents;

// Records of the slots that carry more than the geometry's primitives.

// A brush's pattern as the page selects it.
struct IMG_PMI_PatternRequest {
  int32_t x;
  int32_t y;
  uint16_t width;
  uint16_t height;
  void* handle;          // the brush's pattern data
  int32_t unused;
  int32_t transparency;  // 2 keeps the pattern transparent
  int32_t polarity;
  uint8_t foreground[3];  // R, G, B
  uint8_t background[3];
  int32_t id;
};

// A 1-bit bitmap enlarged from its source size to a destination size.
struct IMG_PMI_ScaledBitmap {
  int32_t x;
  int32_t y;
  int32_t sourceWidth;
  int32_t sourceHeight;
  int32_t destinationWidth;
  int32_t destinationHeight;
  const uint8_t* data;
  uint8_t polarity;  // 1 draws the set bits
};

struct IMG_PMI_Bitmap {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  const uint8_t* data;
  uint8_t polarity;
};

// An image area; StartImage fills the last three fields: whether the pixel
// rows must follow (1) and where they go.
struct IMG_PMI_ImageStart {
  int32_t x;
  int32_t y;
  uint16_t width;
  uint16_t height;
  int32_t sourceWidth;
  int32_t sourceHeight;
  int32_t format;  // the page manager's image type
  uint8_t stored;
  int32_t dataNeeded;
  void* buffer;
  void* store;
};

// A pattern area, filled back like the image.
struct IMG_PMI_PatternStart {
  int32_t x;
  int32_t y;
  uint16_t width;
  uint16_t height;
  int32_t sourceWidth;
  int32_t sourceHeight;
  int32_t dataNeeded;
  void* buffer;
  void* store;
};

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

// The interface over the job's own components, or NULL when the pool is
// empty.  The two values are not read.
IMG_PageManagerInterface* IMG_PMI_Create(IMG_JobContext* context, int32_t unused1,
                                         int32_t unused2);
// The same over the given components, which must outlive the interface.
IMG_PageManagerInterface* IMG_PMI_CreateWith(const IMG_JobComponents* components,
                                             IMG_JobContext* context);
