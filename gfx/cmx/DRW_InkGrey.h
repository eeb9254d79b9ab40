// The grey of monochrome output: how much ink a blue, green, red pixel
// takes when it is printed in black only.
#pragma once

#include <cstddef>
#include <cstdint>

// Each triple of source becomes one byte of destination,
// 255 - ((28 x blue + 151 x green + 77 x red) >> 8): 0 for white, 255 for
// black.  The two may be the same buffer (byte i is written after triple i
// has been read).
void drw_RgbToInkGrey(const uint8_t* source, uint8_t* destination, size_t pixels);
