// Paper-size code of a page and bytes per pixel of a pixel-format code.
#pragma once

#include <cstdint>

// The paper-size code of a page of width x height pixels at the given
// resolution (6 when no paper of the tables matches within 5 %).
uint8_t ES_PaperSizeCode(int32_t resolutionX, int32_t resolutionY, int32_t width, int32_t height);

// 1 for code 0; 4 for codes 3, 256 and 257; 0 for every other code.
int32_t ES_PixelFormatBytes(int32_t pixelFormat);
