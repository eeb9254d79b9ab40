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
