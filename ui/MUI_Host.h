// Whether the shell hosts a sheet: the host window's title against the
// resource module's title, the localised titles of the system's
// printing-preferences dialog and the title the system's print-interface
// module uses for the user's interface language.
#pragma once

#include <cstdint>

#include "platform/window/Window.h"

constexpr uint32_t kPrintPrefTitleCount = 30;
extern const char16_t* const PRINTPREF_TITLES[kPrintPrefTitleCount];

// Host result codes.
constexpr int kMuiShellHosted = 0;
constexpr int kMuiNotShell = 1;
constexpr int kMuiOwnTitle = 2;
constexpr int kMuiKnownTitle = 3;
constexpr int kMuiPrintUiTitle = 4;

// The print-interface module's title string and the own title's.
constexpr unsigned kMuiPrintUiString = 15380;
constexpr unsigned kMuiOwnTitleString = 751;

// 1 with the user's interface language id (hexadecimal text, the value
// "MultiUILanguageID" of HKCU "Control Panel\Desktop").
int MUI_GetUiLanguageId(char16_t* buffer, uint32_t chars);
// 1 with string 15380 of the print-interface module (at most chars - 1
// characters): the language's copy under the Windows folder's
// "MUI/Fallback/<id>/printui.dll.mui", else the system folder's
// "printui.dll", read as data, never run.
int MUI_PrintUiTitle(char16_t* text, uint32_t chars);
// 1 when the title holds the token outside the printer name.
int MUI_TitleHasToken(const char16_t* title, const char16_t* token, const char16_t* printerName);
int MUI_IsShellHost(HWND sheet, const char16_t* printerName, uint16_t modeWord);
