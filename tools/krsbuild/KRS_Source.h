// The readable source of a resource module (platform/resmod/README.md gives
// its lines) parsed into what the module writer takes.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "platform/resmod/ResModule.h"

// False with "LINE: reason" in *error for the first malformed line, an id
// given twice in one kind, or a block left open.
bool KRS_ParseSource(std::istream& in, RSM_Contents* out, std::string* error);

// The glyph-set resource of a code page: every character of the Basic
// Multilingual Plane the page maps, in runs of consecutive characters, each
// glyph handle the character's code in that page (a double-byte code as
// lead byte << 8 | trail byte).  The layout is the one the rendering
// driver's glyph-set reader takes: four 32-bit words (size, accelerator
// flags 0, glyph count, run count), 8-byte runs (first character, count,
// 4 unused bytes), then the 32-bit handles.
std::vector<uint8_t> KRS_BuildGlyphSet(UINT codePage);
