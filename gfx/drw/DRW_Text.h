// Text output: every glyph of a string goes to the raster library as a
// glyph record drawn at its position, either the glyph's outline from the
// engine (points and path codes) or, for the two simulated-bold faces whose
// emboldened outlines the printer renders badly, the engine's bitmap.  The
// opaque rectangle and the extra rectangles (underline, strike-out) are
// filled as rectangles.  The bodies of DrvTextOut and DrvGetGlyphMode
// (ddi_TextOut, ddi_GetGlyphMode) are declared with the other driver
// bodies in gfx/ddi/DDI_Entry.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gdi/GdiEngine.h"

struct GFXPDEV;

// Kinds of glyph record (byte 0).
constexpr uint8_t kDrwGlyphOutline = 1;
constexpr uint8_t kDrwGlyphBitmap = 2;
// Bytes before the points of an outline record (kind, emboldening, 0, the
// italic flag, record size, font size, point count at 12 and code count at
// 14) and before the rows of a bitmap record (kind, three zeros, record
// size, origin, rows at 16, width at 18, row length, 1).  Little-endian.
constexpr size_t kDrwGlyphOutlineHead = 16;
constexpr size_t kDrwGlyphBitmapHead = 22;
// Path codes of an outline record, two to a byte, the first in the high
// nibble.
constexpr uint8_t kDrwGlyphMove = 1;
constexpr uint8_t kDrwGlyphLine = 2;
constexpr uint8_t kDrwGlyphBezier = 4;  // through the next three points
constexpr uint8_t kDrwGlyphClose = 5;
constexpr uint8_t kDrwGlyphEnd = 6;
// A bitmap record's row length has one byte, so no glyph is wider.
constexpr int32_t kDrwMaxGlyphWidth = 2040;
// What fills a bitmap record up to its size.
constexpr uint8_t kDrwGlyphPadding = 0x11;

// The glyph runs of a string: draw mode, text colour and raster operation,
// then each glyph as its record at its position.  TRUE, or FALSE when a
// glyph cannot be had, described or drawn (earlier glyphs stay drawn).
BOOL drw_EnumGlyphRuns(GFXPDEV* pdev, STROBJ* str, FONTOBJ* font, BRUSHOBJ* fore, MIX mix);

// Gives back the outline records a drawing state keeps (null: none).
void drw_FreeOutlineRecords(struct DRWOUTLINES* outlines);

// The font's em in points at the document's resolution: its em vector
// through the font transform, measured by drw_IntHypot in 28.4 units.  0,
// or -1 without metrics or transform, or with a resolution that is not
// above 0.
int drw_FontPointSize(GFXPDEV* pdev, FONTOBJ* font, float* points);

// The emboldening value of an outline record for a simulated-bold font
// (0: none; else the amount plus 8), from the resolution in dots per inch,
// the size in points, the drawing state's operating-system class and the
// number b of the resource module's string 18.
uint8_t drw_BoldValue(int32_t resolution, float points, int32_t osClass, int32_t b);
// The same for the PDEV's font: 0 with *value set, or -1 when its size
// cannot be had.
int drw_BoldAmount(GFXPDEV* pdev, FONTOBJ* font, uint8_t* value);

// Whether the font's glyphs go out as bitmaps: a simulated-bold font of
// one of the two faces, on Windows Vista or later.
bool drw_UseGlyphBitmaps(FONTOBJ* font);

// The bitmap record of an engine glyph bitmap: its size in bytes, 0 for a
// glyph the record cannot carry (wider than kDrwMaxGlyphWidth, taller than
// 65535 rows, or a negative side).  With out null only the size.
size_t drw_BuildBitmapGlyph(const GLYPHBITS* bits, uint8_t* out, size_t room);
