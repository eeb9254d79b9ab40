// Colour balance for previews and the rendering driver (a 3 x 3 matrix with
// row offsets, 16.16 fixed point, built from three slider values) and the
// sanity check a colour-profile file passes before the driver offers it.
#pragma once

#include <cstddef>
#include <cstdint>

struct CLR_BALANCE_MATRIX {
  int32_t m[12];  // m0-m8 rows red, green, blue by columns red, green, blue; m9-m11 row offsets
};

uint32_t clr_ByteSwap32(uint32_t value);
int clr_MakeBalanceMatrix(CLR_BALANCE_MATRIX* matrix, int16_t brightness, int16_t saturation, int16_t contrast);
// Pixels are three bytes each, blue, green, red; without a matrix they are copied.
void clr_ApplyBalanceMatrix(const CLR_BALANCE_MATRIX* matrix, const uint8_t* source, uint8_t* destination,
                            size_t pixels);

constexpr int kClrProfileOk = 0;
constexpr int kClrNoPath = -1;
constexpr int kClrCannotOpen = -2;
constexpr int kClrShortFile = -3;
constexpr int kClrCloseFailed = -4;
constexpr int kClrBadSignature = -5;
constexpr int kClrBadSpaceOrClass = -6;
constexpr int kClrBadConnectionSpace = -7;
int clr_CheckIccProfile(const char* path);
