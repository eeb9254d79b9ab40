// The font options sub-dialog 869 of page 13: its explanation assembled
// from three resource strings within the room of its text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/DLG_Frame.h"

constexpr UINT kFntStrLead = 9256, kFntStrSecond = 9257, kFntStrThird = 9258;
constexpr int32_t kFntExplanation = 1315;
// The explanation's room, its terminator included, and each further
// string's.
constexpr size_t kFntTextChars = 770, kFntPartChars = 256;

// The explanation: lead, then a line feed and second when they fit with
// the feed and the terminator, then a line feed and third when the three
// strings together stay below the room and the text with them still fits.
// out has room for kFntTextChars.
void FNT_FontOptionsText(const char16_t* lead, const char16_t* second, const char16_t* third, char16_t* out);
// WM_INITDIALOG of 869: the framework's sub-dialog initialisation, then
// the explanation in control 1315; other messages answer 1.
INT_PTR FNT_InitFontDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int32_t group, DLGCALL* call);
