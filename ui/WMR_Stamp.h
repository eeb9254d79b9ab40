// Measuring stamp texts: the one size both the page stamps and the stamp
// preview place their text by.
#pragma once

#include "platform/gdi/Gdi.h"

// The width of an italic text grows by its height times the tangent of the
// slant (15 degrees), so that the leaning last character stays inside.
constexpr float kWmrItalicSlant = 0.2679492f;

// The size of the text in the context's selected font, with the italic
// widening when italic is nonzero; 1, or 0 (size zeroed) when it cannot be
// measured.
int WMR_MeasureText(SIZE* size, HDC dc, const char16_t* text, int italic);

struct ESC_SHEETPOS;

// The area a stamp is placed in: the first rectangle of the sheet position
// (selector 1), or the second (selector 0), whose drawing the rendering
// driver moves by the page origin sent before each position.
constexpr int kWmrPlacedArea = 1, kWmrShiftedArea = 0;
// Frames of a text stamp.
constexpr uint32_t kWmrNoFrame = 0, kWmrRectangle = 1, kWmrCircle = 2;

// The text in font (sizes in points, taken at resolution dots per inch) and
// colour, framed or not, at the alignment code's position of the area, or
// tiled over it for the code 0; 1, or -1 when a call fails.
int WMR_DrawTextStamp(HDC dc, const ESC_SHEETPOS& position, uint16_t resolution, uint16_t alignment,
                      const LOGFONTW& font, const char16_t* text, COLORREF colour, uint32_t frame, int area);
// The size in device pixels of a bitmap stamp at scale / 1000 of the
// picture's physical size (its pixels a metre, 3780 when the file records
// none) on a device of dotsPerInch (25.4 gives millimetres): 1, or 0 with
// a size of 0 for a header without pixels.
int WMR_BitmapStampSize(const BITMAPINFOHEADER& header, double scale, double dotsPerInch, double size[2]);
// The BMP file at its physical size times scale / 1000, placed or tiled as
// a text stamp is; an unreadable file draws nothing and is no failure.
int WMR_DrawBitmapStamp(HDC dc, const ESC_SHEETPOS& position, uint16_t resolution, uint16_t alignment,
                        const char16_t* path, bool combine, uint16_t scale, int area);
