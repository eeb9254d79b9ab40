// The dialog base units of a font: what a dialog template's units are
// measured in.  Kept apart from Gdi.h so that the window library reaches
// the font layer through the graphics library, never directly.
#pragma once

#include "platform/wintypes/WinTypes.h"

// The average width of the 52 Latin letters (rounded as the system
// rounds it) and the cell height of the face at pointSize points on the
// 96-dpi screen; false when no font can be opened.  A face the font layer
// does not know falls back to its best match.
bool GDI_DialogBaseUnits(const char16_t* face, int pointSize, LONG* cx, LONG* cy);
