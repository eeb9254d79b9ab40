// Small computations shared by the settings model and the interface: the
// user's name, number parsing, the scrambled text form, the map between
// stored setting codes and identifiers, units, size comparison, locale
// answers, the interface language, message formatting with numbered
// placeholders, user-defined paper names, the resolution limit by paper
// size and the rotation and tiling of stamps.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "platform/msgbox/MessageBox.h"
#include "platform/wintypes/WinTypes.h"
#include "settings/value/DMA_Value.h"

// The name's length after writing it into buffer (*chars characters of
// room), or the length of "UnknownUser" after writing that when neither the
// system's answer (other than "System") nor the logon default name serves.
// 0 for missing arguments.
int sys_GetCurrentUserName(char16_t* buffer, DWORD* chars);

// 1 with the value: "0x"/"0X" and hexadecimal digits, or decimal digits
// only; 0 for anything else (also an empty text or a value beyond 32 bits).
int sys_ParseNumber(const char16_t* text, uint32_t* value);

// (n + 2) / 3 x 4 + 1 and n / 4 x 3 + 1; -10 for a negative n.
int sys_Base64Size(int n);
int sys_Base64DecodedSize(int n);
// Scramble then encode, and decode then unscramble: 0, -10 without memory,
// or the scrambler's or coder's code.
int sys_EncodeBytes(const uint8_t* data, int length, char* out, int* outLength, int capacity);
int sys_DecodeBytes(const char* text, int length, uint8_t* out, int* outLength, int capacity);
// Mode 1 encodes a wide text into its scrambled form, any other mode
// decodes one, both through the ANSI code page.  1 with a new text in *out
// (GlobalFree), 0 on failure or for an empty text.
int sys_EncodeText(int mode, const char16_t* text, char16_t** out);

// Stored setting codes and identifiers.  Selector 0x5002 first tries the
// codes that stand for themselves (448-450 and 1281-1330).
constexpr uint16_t kMapSelfSelector = 0x5002;
int dma_MapCodeToID(uint16_t code, DDMID* id, uint16_t selector);
int dma_MapIDToCode(DDMID id, uint16_t* code);

// Tenths of a millimetre to hundredths of an inch, rounded; *tenth (when
// given) receives the rounding digit.  And back.
int32_t sys_MmToInchValue(int32_t tenthsMm, int32_t* tenth);
int32_t sys_InchToMmValue(int32_t hundredthsInch);
// 1 with value / 100 and value mod 100 (or (value mod 100) / 10 with the
// flag); 0 for missing outputs.
int sys_SplitHundredths(int flag, uint16_t value, uint16_t* whole, uint16_t* fraction);
// 1 when both sides differ by at most 1 mm after pairing by orientation.
int ddd_SizesMatch(uint16_t widthA, uint16_t lengthA, uint16_t widthB, uint16_t lengthB);

// 1 with the flag (0 for the letter-paper countries 1-2, 50-59 and
// 500-599, else 1); 0 when the locale query fails.
int sys_IsLetterCountry(int* flag);
// 2 when not enabled; else the cached answer: 1 for letter countries, 2
// otherwise.
int sys_GetMeasureSystem(int enabled);
#if defined(VOR_RENDER_DRIVER)
// The rendering driver sets the answer itself (1 or 2; false otherwise).
bool sys_SetMeasureSystem(int value);
#endif
// The region byte of the user's country (4, 3, 2, 1 or 0; with collapse 2
// becomes 1 and 3 becomes 0); 254 when the locale query fails.  Lookup
// computes it, Get keeps the first answer.
int sys_LookupCountryRegion(int collapse);
int sys_GetCountryRegion(int collapse);
int sys_LookupCountrySubRegion();
int sys_GetCountrySubRegion();
// Forgets the locale caches (tests).
void sys_ResetLocaleCache();

// 1 with the number in resource string 5146; 0 when it is missing.
int sys_GetUiLanguage(uint16_t* language);
// 1 for the interface languages 1037 and 1025.
int sys_IsRtlLanguage();
int sys_MessageBox(HWND window, const char16_t* text, const char16_t* caption, UINT type);

// 1 with the name of user-defined paper index + 1 (the stem of resource
// string 16 without trailing digits, "Custom" when missing); 0 for a null
// buffer or one too small (chars counts the terminator).
int sys_MakeCustomName(int index, char16_t* buffer, int chars);
// 1 after appending "/" and resource string n; 0 when n is 0, the string
// is missing or it does not fit (length + 1 must stay below *remaining).
int sys_AppendResourceString(DWORD* remaining, UINT n, char16_t* buffer);

// Formats a resource message: "%s" and "%d" take the next argument, "%1s"
// to "%9d" name argument 1-9, upper-case 'S' and 'D' suppress their text,
// "%%" is '%'.  Texts are const char16_t*, numbers int.  size 0: no limit;
// a NULL buffer only measures.  The length of the result.
int sys_FormatText(char16_t* buffer, int size, const char16_t* format, va_list args);
int sys_FormatTextArgs(char16_t* buffer, int size, const char16_t* format, ...);

// 1 when the device mode's resolution fits its paper or was lowered to
// 600, 300 or 200; 0 on failure.
int dmd_CheckResolutionForPaper(DRV_DEVMODE* devmode);

struct SYS_TRANSFORM {
  float m11, m12, m21, m22, dx, dy, stepX, stepY;
  uint16_t tilesAcross, tilesDown;
};
// The tile count, 1 for a placement, -1 for missing arguments.
int sys_MakeRotation(const float page[2], const float item[2], int16_t angle, uint16_t mode,
                     uint16_t placement, SYS_TRANSFORM* out);
// 0, or -1 for a tile out of range or missing arguments.
int sys_TransformPoint(const SYS_TRANSFORM* t, const float point[2], uint32_t tile, float out[2]);
