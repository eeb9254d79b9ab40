// Command writers of the fax cover page's ready-made blocks, which go into
// the job raw: two-letter opcodes, 16- and 32-bit values big-endian, reals
// as IEEE single-precision bit patterns.  Each writer puts one command (or
// value) at out, where room bytes are free, and returns the bytes written,
// or -1 when out is null or the room is too small (nothing is written then).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The block of cover texts opens with reset clip, draw mode 2, raster
// operation kind 1 code 13 and solid black: this many bytes.
constexpr size_t kMrkCoverPrefixBytes = 19;

int32_t mrk_PutU16(uint8_t* out, size_t room, uint16_t value);
int32_t mrk_PutU32(uint8_t* out, size_t room, uint32_t value);
int32_t mrk_PutBytes(uint8_t* out, size_t room, const void* bytes, size_t count);

// AR: reset the clip.
int32_t mrk_PutResetClip(uint8_t* out, size_t room);
// AK: draw mode.
int32_t mrk_PutDrawMode(uint8_t* out, size_t room, uint8_t mode);
// AL: raster-operation kind and code.
int32_t mrk_PutRopMode(uint8_t* out, size_t room, uint8_t kind, uint32_t code);
// AM: draw method, colour space and the colour: three bytes, or one grey
// byte (colour[0]) for colour space 3.
int32_t mrk_PutColour(uint8_t* out, size_t room, uint8_t method, uint8_t space, const uint8_t colour[3]);
// DA: font identifier.
int32_t mrk_PutFont(uint8_t* out, size_t room, uint16_t fontId);
// Db: the font matrix, six reals.
int32_t mrk_PutFontMatrix(uint8_t* out, size_t room, const float matrix[6]);
// Dd: text at (x, y) with count advances and length text bytes.
int32_t mrk_PutText(uint8_t* out, size_t room, float x, float y, const float* advances, uint16_t count,
                    const uint8_t* text, uint16_t length);
// Eg: a form named by length bytes, placed by matrix, and a flag byte.
int32_t mrk_PutNamedForm(uint8_t* out, size_t room, const uint8_t* name, uint16_t length, const float matrix[6],
                         uint8_t flag);

// The font matrix of a text size in 1/720 inch at the device resolutions:
// device y runs downwards, so the y scale is negative.
void mrk_MakeFontMatrix(float matrix[6], uint16_t size, uint16_t resolutionX, uint16_t resolutionY);

// The file name of path without its directories (either separator) and
// without its extension.
std::u16string mrk_FileNameOnly(std::u16string_view path);
