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

// ---- the font substitution dialog 513 (group 23) ------------------------------------
constexpr int32_t kFntFontList = 1223, kFntPrinterFonts = 1268, kFntOk = 1307, kFntCancel = 1308,
                  kFntDefaults = 1309;
constexpr UINT kFntStrNoSubstitute = 81;
constexpr uint32_t kFntPrinterNameChars = 33;

// The font list state of the session while dialog 513 is open.
struct FNTFONT {
  char16_t* name;
  uint32_t index;  // 0: no substitute, n: the n-th printer font
};
struct FNTSTATE {
  HDC dc;
  uint32_t fontCount;
  FNTFONT* fonts;
  char16_t* table;  // the key/value multi-string being edited
  uint32_t printerCount;
  char16_t (*printerFonts)[kFntPrinterNameChars];
  int ok;
};

INT_PTR FNT_InitSubstTable(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int32_t group, DLGCALL* call);
INT_PTR FNT_SubstCommand(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int32_t group, DLGCALL* call);
// The tables of groups 23 and 4 (sub-dialog 869), or null for another key.
const CTLGROUP* FNT_FontGroup(uint32_t key);

int FNT_BuildFontList(UISESSION* session);
void FNT_FreeFontState(UISESSION* session);
int FNT_FillPrinterFonts(HWND dialog, FNTSTATE* state);
void FNT_ResolveSubstitutes(FNTSTATE* state);
int FNT_FillFontList(HWND dialog, FNTSTATE* state);
int FNT_SelectRow(HWND dialog, const FNTSTATE* state, int row, uint32_t permission);
int FNT_UpdateRow(HWND dialog, FNTSTATE* state, int row, uint32_t permission);
// The table written as the printer's "FontSubTable"; a printer that cannot
// be opened for writing leaves it as it was, without a word.
int FNT_WriteSubstTable(HANDLE printer, const char16_t* table);

int FNT_G23ItemList1223(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int FNT_G23ItemList1268(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int FNT_G23Button1307(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int FNT_G23Button1308(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int FNT_G23Button1309(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
