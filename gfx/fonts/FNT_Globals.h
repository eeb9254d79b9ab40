// The device fonts' driver-wide lock and shared glyph set.
#pragma once

#include "platform/gdi/GdiEngine.h"

// Nothing happens before the driver is enabled or after it is disabled.
void fnt_EnterFontLock();
void fnt_LeaveFontLock();
// The slot of the shared glyph set (hold the font lock); freed with the driver.
FD_GLYPHSET** fnt_SharedGlyphSet();
