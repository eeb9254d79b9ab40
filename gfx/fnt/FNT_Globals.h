// The device fonts' driver-wide state: the font lock, the glyph set that
// every single-byte device font shares, and the slot of the Shift-JIS glyph
// set read from the resource module once.  Made when the driver is enabled
// and freed when it is disabled.
#pragma once

#include "platform/gdi/GdiEngine.h"

// Creates the font lock and the shared glyph set (the 256 codes of the ANSI
// code page); FALSE when the set cannot be made.
BOOL fnt_InitGlobals();
// Under the font lock frees the resource glyph set and the shared one, then
// retires the lock.
void fnt_FreeGlobals();

// Nothing happens before the driver is enabled or after it is disabled.
void fnt_EnterFontLock();
void fnt_LeaveFontLock();
// The shared glyph set; NULL while the driver is not enabled.
FD_GLYPHSET* fnt_SharedGlyphSet();
// The slot of the resource glyph set (hold the font lock); freed with the driver.
FD_GLYPHSET** fnt_ResourceGlyphSetSlot();
