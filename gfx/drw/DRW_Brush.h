// Pens, brushes and raster operations: the engine's line attributes,
// brushes (realised into the driver's brush record), colours and mixes
// become raster-library state through the drawing state's operations; the
// classes of a blt's raster operation decide what the raster library draws
// and what goes back to the engine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gdi/GdiEngine.h"

struct GFXPDEV;

// The realised brush, allocated by the engine (BRUSHOBJ_pvAllocRbrush) and
// owned by it.  The pattern rows follow the record, top row first, each
// padded to 32 bits (24-bit rows: low, middle and high byte of each
// translated colour); the translation's colour table (32-bit device
// colours) follows the rows when the translation has one.
struct GFXBRUSH {
  uint32_t width, height;
  uint32_t format;      // BMF_1BPP, BMF_4BPP, BMF_8BPP or BMF_24BPP
  uint16_t rowFlags;    // the pattern's fjBitmap with BMF_TOPDOWN set
  uint32_t tableCount;
  uint32_t tableOffset;  // bytes from the start of the record
  uint32_t hatch;        // HS_HORIZONTAL .. HS_DIAGCROSS, or 6 and above for a pattern
};
static_assert(sizeof(GFXBRUSH) == 28, "the rows follow a 28-byte record on a 32-bit boundary");

// Bytes of one stored pattern row for a pattern width and engine format
// (16-, 24- and 32-bit pixels are stored as 24-bit); 0 for another format.
size_t drw_BrushRowBytes(uint32_t width, uint32_t format);

// The body of DrvRealizeBrush, also reached through BRUSHOBJ_pvGetRbrush.
BOOL ddi_RealizeBrush(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask, XLATEOBJ* xlate,
                      ULONG hatch);

// Sets the raster operation (with a ROP4) and the brush's colour or pattern
// for target 1 (pen) or 2 (fill); origin and rop may be null.
BOOL drw_RealizeBrushPattern(GFXPDEV* pdev, int target, const POINTL* origin, BRUSHOBJ* brush, const ROP4* rop);
// Width, join, cap, miter limit and dash array of a stroke.
BOOL drw_SetPen(GFXPDEV* pdev, const LINEATTRS* attrs);
// Blue, green, red triples through the colour detection and conversion
// (graphics group): 1 with three bytes a colour in out, 2 with one grey byte
// a colour, 0 on failure.
int drw_ConvertColors(GFXPDEV* pdev, const uint8_t* colours, int32_t width, int32_t height, uint8_t* out);

// MIX (foreground ROP2 in the low byte, background in the second) to the
// ROP4 of its pattern-and-destination ROP3 codes.
ROP4 drw_MixToRop4(MIX mix);
// Background ROP2 code << 8 | foreground code; a byte that is no
// pattern-and-destination ROP3 gives R2_COPYPEN.
uint32_t drw_Rop4ToRop2Pair(ROP4 rop4);

// What a blt does with its ROP4.
enum DrwBltTreatment {
  kDrwBltEngine = 1,  // handed back to the engine
  kDrwBltNothing,     // nothing drawn, success
  kDrwBltBrushFill,   // the rectangle filled with the brush
  kDrwBltSolidFill,   // filled black or white
  kDrwBltInvert,      // the destination inverted, no brush
  kDrwBltSource,      // the source transferred as an image
};
struct DRWBLTROP {
  int treatment;
  int flushFirst;   // the pending image bands go out first
  int16_t ropKind;  // SetRopMode for the drawing ones
  int32_t ropCode;
  uint32_t fillColour;  // kDrwBltSolidFill: 0 black, 0xFFFFFF white
};
// Classifies a blt's ROP4 in the order its cases are tried.
DRWBLTROP drw_ClassifyBltRop(ROP4 rop4, bool hasMask, bool hasMaskPoint, bool hasBrush);

// Fill and draw modes.
constexpr int16_t kDrwFillAlternate = 1;
constexpr int16_t kDrwFillWinding = 2;
constexpr int16_t kDrwDrawStroke = 1;
constexpr int16_t kDrwDrawFill = 2;
constexpr int16_t kDrwDrawStrokeFill = 3;
// The fill mode of a path fill's options, -1 for options the driver does
// not take (the path call then answers FALSE).  Rectangle fills of blts and
// text use kDrwFillAlternate.
int16_t drw_PathFillMode(FLONG options);
