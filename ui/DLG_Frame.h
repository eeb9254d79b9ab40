// The dialog framework every page, child-sheet page and sub-dialog shares:
// a window message maps to one of 31 handler slots, the dialog kind's table
// gives the slot's handler (a dialog procedure may put its own in a slot),
// and the framework calls it with a fresh call context bound to the
// dialog's control group.  The handlers bind a dialog to its group at
// creation, drive the control engine on page notifications and control
// messages, commit or discard the working settings on Apply and Cancel,
// label the controls and route help.
#pragma once

#include <cstdint>

#include "platform/comctl/PropSheet.h"
#include "ui/CTL_Engine.h"

// A row of the message map: a message, the notification code of a
// WM_NOTIFY row, the slot.
struct DLGMAPROW {
  uint16_t message;
  int16_t code;
  uint16_t slot;
};
static_assert(sizeof(DLGMAPROW) == 6, "message map row");

constexpr uint16_t kDlgSlots = 31;

// What a slot handler is called with besides the message: the call
// context, the group's entry table and count, the dialog kind.
struct DLGCALL {
  CTLCALLCTX* context;
  const CTLENTRY* entries;
  uint32_t count;
  uint16_t kind;
};
using DLGSLOTPROC = INT_PTR (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int32_t group,
                                DLGCALL* call);

// The five entries every dialog searches after its own: the sub-dialog
// buttons 1092, 1091, 2, 1090 and 1341.
const CTLENTRY* DLG_CommonEntries(uint32_t* count);

int DLG_MessageSlot(uint16_t* slot, UINT message, LPARAM lParam);
int DLG_LookupHandler(UINT message, WPARAM wParam, LPARAM lParam, uint16_t kind, DLGSLOTPROC* handler,
                      uint16_t* slot);
int DLG_PickSlotProc(DLGSLOTPROC proc, uint16_t wanted, DLGSLOTPROC* handler, uint16_t* slot);
INT_PTR DLG_CallHandler(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int32_t group, uint16_t kind,
                        DLGSLOTPROC handler);
int DLG_MakeCallCtx(DLGCALL* call, uint16_t kind, HWND dialog, UINT message, int32_t group);
// A whole dialog procedure of the framework for a group and kind: look
// up, call, answer (FALSE for what the map does not hold).
INT_PTR DLG_DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int32_t group, uint16_t kind);

int CTL_DispatchGroup(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam, const CTLENTRY* entries,
                      uint32_t count, int neutral);
const CTLENTRY* DLG_FindEntryById(const DLGCALL* call, int32_t controlId);
const CTLENTRY* DLG_FindEntryByWindow(const DLGCALL* call, HWND window);

// Slot handlers.
INT_PTR DLG_OnPageCommand(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);
INT_PTR DLG_OnControlMsg(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);
INT_PTR DLG_OnInitPage(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);
INT_PTR DLG_OnInitChild(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);
INT_PTR DLG_OnInitSubDialog(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);
INT_PTR DLG_OnSetActive(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);
INT_PTR DLG_OnKillActive(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);
INT_PTR DLG_OnReset(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);
INT_PTR DLG_OnApply(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);
INT_PTR DLG_OnHelp(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);
INT_PTR DLG_OnWizFinish(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);
INT_PTR DLG_OnMeasureItem(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);
INT_PTR DLG_OnPaintPalette(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);
INT_PTR DLG_CloseHelp(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);
INT_PTR DLG_OnDestroySubDialog(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);
INT_PTR DLG_OnGetValue(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);
INT_PTR DLG_OnShowMessage(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);
INT_PTR DLG_OnRefreshMsg(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);
INT_PTR DLG_OnCtlColor(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);

// The work the handlers share with the sub-dialogs and the sheet.
INT_PTR DLG_InitDialog(HWND dialog, WPARAM wParam, LPARAM lParam, int32_t group, DLGCALL* call, UISHEET* sheet);
int DLG_InitMarginCheck(HWND dialog, CTLCALLCTX* context);
INT_PTR DLG_ActivatePage(HWND dialog, WPARAM wParam, NMHDR* header, int32_t group, DLGCALL* call);
INT_PTR DLG_LeavePage(HWND dialog, WPARAM wParam, NMHDR* header, int32_t group, DLGCALL* call);
INT_PTR DLG_ApplyPage(HWND dialog, WPARAM wParam, PSHNOTIFY* notify, int32_t group, DLGCALL* call);
INT_PTR DLG_ResetPage(HWND dialog, WPARAM wParam, NMHDR* header, int32_t group, DLGCALL* call);
// 1 when the Apply may go on.
int DLG_CheckCopyGuard(HWND dialog, CTLCALLCTX* context);
int DLG_FixBeforeApply(CTLCALLCTX* context);
// Labels of every entry (afterChange 0) or of the settings in keys.
int DLG_ValueLabels(CTLCALLCTX* context, const CTLENTRY* entries, uint32_t count, const uint16_t* keys,
                    int afterChange = 1);
// Label text into text (chars including the terminator): the title with
// the mnemonic of the string (the marker of string 5188 followed by a
// letter puts "&" before that letter's first occurrence), or the title and
// the string, then extra and the suffix.
int DLG_BuildLabelText(const RSM_Module* module, char16_t* text, size_t chars, const char16_t* title,
                       int32_t stringId, int32_t suffixId, const char16_t* extra);
int DLG_FeatureLabelText(CTLCALLCTX* context, const CTLENTRY* entry, char16_t* text, size_t chars,
                         int32_t suffixId);
int DLG_LabelVisibility(CTLCALLCTX* context, const CTLENTRY* entry, HWND label, uint16_t state);
int DLG_DisableAll(CTLCALLCTX* context, const CTLENTRY* entries, uint32_t count, int32_t group);
INT_PTR DLG_ShowHelp(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int32_t group, DLGCALL* call);
// The help file by its kind: a .hlp file through WinHelpW (command and data
// for it), a .chm file at the context through the help viewer; any other
// file is not opened.
void DLG_OpenHelpFile(HWND target, const char16_t* path, UINT command, uintptr_t data, uint32_t context);
// The control help is asked for: WM_HELP's item, or for WM_CONTEXTMENU the
// child under the point (first skipping invisible and transparent windows,
// then only invisible ones).
HWND DLG_HelpControl(HWND dialog, UINT message, LPARAM lParam);
// HtmlHelpW of the HTML help viewer ("hhctrl.dll", loaded by name on first
// use), or null.
using HTMLHELPPROC = HWND (*)(HWND, LPCWSTR, UINT, uintptr_t);
HTMLHELPPROC DLG_HtmlHelpEntry();

// Strings of the framework.
constexpr UINT kStrLabelSuffix = 466, kStrButtonSuffix = 477, kStrMnemonicMarker = 5188;
constexpr UINT kMarginMessage = 711;
