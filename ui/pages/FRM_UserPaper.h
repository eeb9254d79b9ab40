// The user-defined paper sizes of the device sheet (dialog 514, group 24):
// twenty slots, each a printer form of a fixed name with a size inside the
// model's limits for user sizes and an optional short label.  OK writes
// the sizes as the printer's forms and into the printer settings, and the
// labels into the printer settings.
#pragma once

#include <cstdint>

#include "ui/CTL_Engine.h"
#include "ui/DLG_Frame.h"

constexpr int kFrmSlotCount = 20;
constexpr int kFrmNameChars = 33;
constexpr int kFrmLabelBytes = 14;
constexpr uint16_t kFrmMillimetres = 0, kFrmInches = 1;
// The size of a slot whose form cannot be read: A4, in 0.1 mm.
constexpr uint16_t kFrmDefaultWidth = 2100, kFrmDefaultHeight = 2970;
constexpr UINT kFrmDecimalString = 9241;
constexpr int32_t kFrmGroup = 24;
constexpr int32_t kFrmList = 1286, kFrmWidth = 1010, kFrmHeight = 1011, kFrmWidthSpin = 1029,
                  kFrmHeightSpin = 1030, kFrmMillimetreRadio = 1565, kFrmInchRadio = 1566, kFrmLabelOn = 1014,
                  kFrmLabel = 1204, kFrmLabelText = 1274, kFrmOk = 1306, kFrmCancel = 1305, kFrmReset = 1304,
                  kFrmWidthRange = 1275, kFrmHeightRange = 1276, kFrmWidthUnit = 1278, kFrmHeightUnit = 1279;
// Results of a size entry or step.
constexpr int kFrmOutOfRange = -1, kFrmHeightBelowWidth = -2, kFrmWidthAboveHeight = -3, kFrmMarginsMisfit = -4;

// One slot; the first node also carries the list's state.
struct FRM_SLOT {
  char16_t* formName;  // owned, kFrmNameChars
  uint16_t paperId;    // the model paper whose margins a size must hold, 0 for none
  uint16_t width;      // 0.1 mm
  uint16_t height;
  char16_t* label;  // owned, kFrmNameChars; empty = no label
  // The label as it last passed the text rule: what a failing label goes
  // back to.  The edit's undo buffer cannot serve, since every change that
  // fits the field empties it.
  char16_t checked[kFrmNameChars];
  int32_t minWidth, minHeight, maxWidth, maxHeight;  // 0.1 mm
  FRM_SLOT* next;
  // First node only.
  uint16_t widthSpin, heightSpin;  // last spin positions
  uint16_t busy;                   // a message for the field is up; its notification is ignored
  uint16_t units;                  // kFrmMillimetres or kFrmInches
  uint16_t mayChangeForms;
};

INT_PTR DLG_Proc514(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR FRM_OnInit514(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int32_t group, DLGCALL* call);
INT_PTR FRM_OnCommand514(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int32_t group, DLGCALL* call);
const CTLGROUP* FRM_Group(uint32_t key);

int FRM_G24ItemList1286(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int FRM_G24Edit1010(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int FRM_G24Edit1011(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int FRM_G24Combo1029(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int FRM_G24Radio1565(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int FRM_G24Check1014(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int FRM_G24Edit1204(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int FRM_G24Button1304(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int FRM_G24Button1305(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int FRM_G24Button1306(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);

// The list of a sheet's printer (the slot list of the dialog's session);
// 1, or 0 with nothing left allocated.
int FRM_BuildList(HWND dialog, FRM_SLOT** list);
void FRM_FreeList(FRM_SLOT** list);
// The slot list a dialog holds, or null.
FRM_SLOT* FRM_SlotsOf(HWND dialog);
// Whether forms of the printer may be changed: slot 1's form written back
// unchanged through a handle with every right.
int FRM_CanSetForms(HANDLE printer);
// A size text in display units: 0.1 mm (at most one decimal) or 0.01 inch
// (at most two); -1 for anything else.  The separator is the first
// character of string 9241.
int32_t FRM_ParseSize(const char16_t* text, uint16_t units);
// A value of display units as the edits show it.
void FRM_FormatValue(int32_t value, uint16_t units, char16_t* text, int chars);
// A slot's range in display units (inches rounded to tenths in one-decimal
// mode).
void FRM_GetRanges(HWND dialog, const FRM_SLOT* slot, uint16_t units, int32_t* minWidth, int32_t* maxWidth,
                   int32_t* minHeight, int32_t* maxHeight);
// The size text of a list line (string 9254 or 9255).
int FRM_SizeText(HWND dialog, const FRM_SLOT* slot, uint16_t units, char16_t* text, int chars);
// The checks of a typed width or height (display units) against the slot:
// 1 and the value stored in 0.1 mm, or kFrmOutOfRange, kFrmWidthAboveHeight,
// kFrmHeightBelowWidth or kFrmMarginsMisfit with the slot unchanged.
int FRM_CheckSize(HWND dialog, FRM_SLOT* slot, uint16_t units, int axis, int32_t value);
// Whether the margins of paper leave room along axis (0 width, 1 height)
// for a side of value (0.1 mm); a paper of 0 or without stored margins
// always fits.
bool FRM_MarginsFit(HWND dialog, uint16_t paper, int axis, uint16_t value);
// The warnings of a width above the height (379), a height below the
// width (377) and of margins that do not fit (728).
void FRM_WarnWidthAboveHeight(HWND dialog);
void FRM_WarnHeightBelowWidth(HWND dialog);
void FRM_WarnMarginsMisfit(HWND dialog);
// The warning of a failed check (379, 377, 728 or the range message 700).
void FRM_ReportCheck(HWND dialog, const FRM_SLOT* slot, uint16_t units, int axis, int result);
int FRM_ReadWidth(HWND dialog, FRM_SLOT* slot);
int FRM_ReadHeight(HWND dialog, FRM_SLOT* slot);
int FRM_SaveForms(HWND dialog, const FRM_SLOT* list);
int FRM_SaveLabels(HWND dialog, const FRM_SLOT* list);
void FRM_ResetSlots(HWND dialog, FRM_SLOT* list);
