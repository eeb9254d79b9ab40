// Control callbacks several page groups share: dependent controls, range
// and unit labels, the units switch, the level meter of the
// colour-adjustment sub-dialog, the sample fonts, and the bitmap providers
// that pick an illustration by a setting's current value.
#pragma once

#include <cstdint>

#include "ui/DLG_Frame.h"

struct RSM_Module;

// Entry data of a dependent control: the selector, the setting it must
// show, mode 1 when its value must also be value, a second control.
struct DEPENDREC {
  int32_t selectorId;
  DDMID id;
  uint32_t mode;
  uint32_t value;
  int32_t secondId;  // -3: none
};
int CTL_FindDependent(CTLCALLCTX* context, HWND dialog, const CTLENTRY* entry, const DEPENDREC* record, int* shown);
int CTL_ShowDependent(CTLCALLCTX* context, HWND dialog, const CTLENTRY* entry, const DEPENDREC* record);

int CTL_SetUnitLabels(HWND dialog, uint32_t units, const int32_t* ids);
int CTL_G14Label1208(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
// "LPT1:" to "LPT3:", "COM1:" to "COM4:", "FILE:" and "XPSPort:".
bool CTL_IsLocalPort(const char16_t* port);
int CTL_SampleFont(HWND dialog, uint32_t ignored, const int32_t ids[2]);

// The level meter (group 26, control 2607): three rows of seven cells.
constexpr int kMeterControl = 2607, kMeterSwitch = 1227;
constexpr DDMID kMeterOn = 1315, kMeterChannel = 391;
COLORREF CTL_SwatchColour(uint32_t channel, uint32_t row);
int CTL_PaintCell(HDC dc, HWND meter, HWND cell, COLORREF colour);
int CTL_G26OwnerDraw2607(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
INT_PTR DLG_Proc512(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The channel edits 2600-2602 and their up-downs 2603-2605: the item of the
// channel that setting 391 names becomes current before the kind's work.
int CTL_G26Edit2600(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);

// The note of setting 332 (group 21, controls 1572 and 1573) and the rule
// that shows it: 1 when the kind-19 record of setting 388's value and its
// flag could be read.
int CTL_G21DispList1572(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int CTL_G21NoteRule(CTLCALLCTX* context);

// A field label from resource strings: the name (at most 128 characters)
// with the access key of string keyId marked, the middle text and the tail
// string (-3: no string); text has room for kCtlFormattedChars.
constexpr size_t kCtlFormattedChars = 256;
int CTL_LoadFormatted(const RSM_Module* module, char16_t* text, int32_t nameId, int32_t keyId, int32_t tailId,
                      const char16_t* middle);

// Bitmap providers: module, dialog, control id, out bitmap record and
// palette; 0, the loader's code, or 6 when nothing applies.
constexpr int kNoBitmap = 6;
using CTLBITMAPPROC = int (*)(const RSM_Module* module, HWND dialog, int32_t controlId, void** bitmap,
                              HPALETTE* palette);
struct BITMAPROW {
  uint16_t value;
  int32_t bitmapId;
};
struct ORIENTROW {
  uint32_t value;
  int32_t portrait;  // setting 7 is 1
  int32_t other;
};
int32_t CTL_BitmapByValue(const BITMAPROW* rows, uint32_t count, uint16_t value);
int32_t CTL_BitmapByOrientation(const ORIENTROW* rows, uint32_t count, uint32_t value, uint32_t orientation);
int CTL_BitmapOf438(const RSM_Module*, HWND, int32_t, void**, HPALETTE*);
int CTL_BitmapOf270(const RSM_Module*, HWND, int32_t, void**, HPALETTE*);
int CTL_BitmapOf271(const RSM_Module*, HWND, int32_t, void**, HPALETTE*);
int CTL_BitmapOf271b(const RSM_Module*, HWND, int32_t, void**, HPALETTE*);
int CTL_BitmapOf293(const RSM_Module*, HWND, int32_t, void**, HPALETTE*);
int CTL_BitmapOf390(const RSM_Module*, HWND, int32_t, void**, HPALETTE*);
int CTL_BitmapOf291(const RSM_Module*, HWND, int32_t, void**, HPALETTE*);
int CTL_BitmapOf448(const RSM_Module*, HWND, int32_t, void**, HPALETTE*);
int CTL_BitmapOf334(const RSM_Module*, HWND, int32_t, void**, HPALETTE*);
int CTL_BitmapOf16(const RSM_Module*, HWND, int32_t, void**, HPALETTE*);
int CTL_BitmapOf320(const RSM_Module*, HWND, int32_t, void**, HPALETTE*);
int CTL_BitmapOf341(const RSM_Module*, HWND, int32_t, void**, HPALETTE*);
int CTL_BitmapOf1882(const RSM_Module*, HWND, int32_t, void**, HPALETTE*);

// Range labels, the units switch, default-reset buttons, sub-dialog
// preparation and the page-1 status or web-page button.
int CTL_RangeText(HWND dialog, int32_t controlId, DDMID id, int32_t lower, int32_t upper, uint32_t units,
                  char16_t** text);
int CTL_G14Label1202(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
// Entry data: a record whose second word points to the first and the last
// radio button (the last stands for inches).
struct UNITPAIR {
  uint32_t reserved;
  const int32_t* ids;
};
int CTL_UnitRadioProc(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
// Entry data: a zero-ended list of settings.
int CTL_FocusAndOpen(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int CTL_PrepareSubDialog(HWND dialog, int32_t group, DDMID id);
int CTL_G1Button3831(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int CTL_StatusToolButton(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int CTL_WebPageButton(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);


// The chosen font of set 1 (305, 312-318, 319) or 2 (358, 365-371, 372)
// written into the working settings; the written settings in a new key
// list (GlobalFree) with their count.
int CTL_StoreFontSettings(CTLCALLCTX* context, uint16_t** keys, uint32_t* count, DRV_DEVMODE* devmode,
                          DRV_PRINTER_SETTINGS* settings, uint32_t fontSet);
