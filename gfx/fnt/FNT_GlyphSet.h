// The glyph sets of the device fonts: the Shift-JIS fonts' set, read once
// from the resource module's glyph-set resource (name 6, type 260), and
// the shared single-byte set every other font gets.
#pragma once

#include <cstdint>

#include "gfx/fnt/FNT_DeviceFont.h"
#include "platform/gdi/GdiEngine.h"

constexpr int kFntGlyphSetResourceName = 6, kFntGlyphSetResourceType = 260;

// A glyph set built from a glyph-set resource: a header of four 32-bit
// words (size, accelerator flags, glyph count, run count), the runs (8
// bytes each: first code, glyph count, 4 unused bytes), then the 32-bit
// glyph handles of all runs one after another.  The set is one block (free
// with EngFreeMem) whose runs point at their own handles; NULL when the
// resource is shorter than its counts say, claims more bytes than it has,
// has a glyph count other than its runs' sum, or has a run past the last
// 16-bit code.
FD_GLYPHSET* fnt_BuildGlyphSet(const uint8_t* resource, uint32_t size);

// The glyph set of a font: for Shift-JIS fonts the resource's set (read
// the first time and kept until the driver is disabled), for the others
// the shared set; NULL when the resource is missing or refused.  Takes the
// font lock.
FD_GLYPHSET* fnt_FindFontResource(DEVFONT* font);
