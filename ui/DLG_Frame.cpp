// The dialog framework: the message map and the three kinds' tables of
// slot handlers, the call that wraps a message in a call context, the walk
// over a group's entries, and the handlers of creation, activation, leave,
// Apply, Cancel, labels, permission, help and the driver's own messages.
#include "ui/DLG_Frame.h"

#include <cstring>
#include <string>

#include "platform/dynload/DynLoad.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/store/Printers.h"
#include "platform/store/Registry.h"
#include "platform/window/Help.h"
#include "platform/window/Paint.h"
#include "platform/compstui/CompStui.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/model/DMD_PaperResolve.h"
#include "settings/qlw/QLW_Adapter.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/USR_Store.h"
#include "settings/sys/SYS_Printer.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/DLG_SubDialog.h"
#include "ui/MUI_Host.h"
#include "ui/SHT_Session.h"
#include "ui/TIP_Tools.h"
#include "ui/UTL_Display.h"
#include "ui/UTL_Margins.h"
#include "ui/UTL_Text.h"

namespace {

// Slots 28 to 30 give this message and its static and list box relatives the same handler, which
// answers 0 so that the default colours are used.
constexpr UINT WM_CTLCOLOR = 0x0019;
// This goes into DWLP_MSGRESULT. For PSN_KILLACTIVE a result of 1 keeps the page active, and for
// PSN_APPLY it stops the sheet from closing.
constexpr UINT kPageMessageResult = 1;
constexpr DDMID kCopyGuard = 1339, kGuardText = 259, kNoPrompt = 439, kPaper = 8, kPaperForm = 6,
                kTrueTypeOption = 292, kNoLabel = 36921;
// Both ends belong to the range. When such a setting has no option list, DLG_ValueLabels resolves
// its state by itself. kNoLabel, 36921, lies one past the end, so the range test never takes it.
constexpr DDMID kFeatureFirst = 36864, kFeatureLast = 36920;
constexpr uint16_t kUserForm = 256;
constexpr int kLabelChars = 128;

// The map: one row per message, WM_NOTIFY rows by their codes.
constexpr DLGMAPROW kMessageMap[] = {
    {WM_COMMAND, 0, 0},
    {WM_INITDIALOG, 0, 1},
    {WM_NOTIFY, -200, 2},
    {WM_NOTIFY, -201, 3},
    {WM_NOTIFY, -203, 4},
    {WM_NOTIFY, -202, 5},
    {WM_NOTIFY, -205, 6},
    {WM_NOTIFY, -551, 7},
    {WM_NOTIFY, -208, 8},
    {WM_VSCROLL, 0, 9},
    {WM_HSCROLL, 0, 10},
    {WM_HELP, 0, 11},
    {WM_CONTEXTMENU, 0, 12},
    {WM_MEASUREITEM, 0, 13},
    {WM_DRAWITEM, 0, 14},
    {WM_ERASEBKGND, 0, 15},
    {WM_VKEYTOITEM, 0, 16},
    {WM_QUERYNEWPALETTE, 0, 17},
    {WM_PALETTECHANGED, 0, 18},
    {WM_PAINT, 0, 19},
    {WM_MOUSEMOVE, 0, 20},
    {WM_DESTROY, 0, 21},
    {kCtlQueryGroup, 0, 22},
    {kCtlGetData, 0, 23},
    {kCtlMessage2531, 0, 24},
    {kCtlShowMessage, 0, 25},
    {kCtlStepOption, 0, 26},
    {kCtlMessage2533, 0, 27},
    {WM_CTLCOLOR, 0, 28},
    {WM_CTLCOLORSTATIC, 0, 29},
    {WM_CTLCOLORLISTBOX, 0, 30},
    {0, 0, 0},
};

// The tables of the three kinds: 31 slots and an end slot.
using SlotTable = DLGSLOTPROC[kDlgSlots + 1];
// The handlers are positional: the n-th one serves the map rows whose slot is n, so a new message
// needs a row in kMessageMap and a handler at the same index in this list. For example PSN_APPLY
// (-202) has slot 5, and the sixth handler is DLG_OnApply. A null slot leaves the message to the
// default dialog handling.
#define DLG_COMMON_SLOTS(command, init, destroy)                                                                  \
  {command,           init,              DLG_OnSetActive,   DLG_OnKillActive,   DLG_OnReset,       DLG_OnApply,     \
   DLG_OnHelp,        nullptr,           DLG_OnWizFinish,   DLG_OnControlMsg,   DLG_OnControlMsg,  DLG_OnHelp,      \
   DLG_OnHelp,        DLG_OnMeasureItem, DLG_OnControlMsg,  nullptr,            DLG_OnControlMsg,  DLG_OnPaintPalette, \
   DLG_OnPaintPalette, DLG_OnPaintPalette, nullptr,         destroy,            DLG_OnGetValue,    DLG_OnControlMsg, \
   DLG_OnControlMsg,  DLG_OnShowMessage, DLG_OnRefreshMsg,  DLG_OnControlMsg,   DLG_OnCtlColor,    DLG_OnCtlColor,  \
   DLG_OnCtlColor,    nullptr}
// The three tables differ just in commands, creation and destruction. Only a page filters out the
// sheet's Cancel command, through DLG_OnPageCommand.
const SlotTable kPageSlots = DLG_COMMON_SLOTS(DLG_OnPageCommand, DLG_OnInitPage, DLG_CloseHelp);
const SlotTable kChildSlots = DLG_COMMON_SLOTS(DLG_OnControlMsg, DLG_OnInitChild, DLG_CloseHelp);
// A sub-dialog has its own destroy handler because DLG_CloseHelp would also quit the help viewer
// while the page behind the sub-dialog is still open.
const SlotTable kSubDialogSlots = DLG_COMMON_SLOTS(DLG_OnControlMsg, DLG_OnInitSubDialog, DLG_OnDestroySubDialog);
#undef DLG_COMMON_SLOTS

// Entries hold a pointer to their flags rather than the flags, so these two values need static
// storage that outlives each table pointing at them.
constexpr uint32_t kStaysEnabled = kCtlEnabledWithoutPermission;
constexpr uint32_t kFollowsPermission = 0;
// OK, Cancel (twice), defaults and help of every sub-dialog.
constexpr SUBDLGREC kCommonOk{kSubOk, nullptr, 0}, kCommonCancel{kSubCancel, nullptr, 0},
    kCommonDefaults{kSubDefaults, nullptr, 0}, kCommonHelp{kSubHelp, nullptr, 0};
// Id 2 is IDCANCEL, which the dialog manager sends for Esc and for the close box. It shares the
// Cancel record with 1091, so each of these ways out ends the same way. The defaults button alone
// loses its use without permission.
constexpr CTLENTRY kCommonEntries[5] = {
    {1092, 0, nullptr, kCtlButton, nullptr, &kCommonOk, kUiNone, kUiNone, &kStaysEnabled},
    {1091, 0, nullptr, kCtlButton, nullptr, &kCommonCancel, kUiNone, kUiNone, &kStaysEnabled},
    {2, 0, nullptr, kCtlButton, nullptr, &kCommonCancel, kUiNone, kUiNone, &kStaysEnabled},
    {1090, 0, nullptr, kCtlButton, nullptr, &kCommonDefaults, kUiNone, kUiNone, &kFollowsPermission},
    {1341, 0, nullptr, kCtlButton, nullptr, &kCommonHelp, kUiNone, kUiNone, &kStaysEnabled},
};

UISESSION* SessionOf(HWND dialog) { return CTX_SessionFromDlg(dialog); }

// The message answer of page notifications: 1 lets the sheet keep a page
// whose handler answered non-zero.
void SetMessageResult(HWND dialog, LRESULT result) { SetWindowLongPtrW(dialog, DWLP_MSGRESULT, result); }

// A page's owner is the property sheet around it. A child page or sub-dialog uses the window
// recorded in its UISHEET, or 0 without one. The result becomes the context's caller data and is
// the window DLG_ApplyPage marks as changed.
HWND OwnerOf(HWND dialog, uint16_t kind) {
  if (kind == kUiDlgPage) return GetParent(dialog);
  UISHEET* sheet = CTX_SheetOfDlg(dialog);
  return sheet != nullptr ? sheet->sheetWindow : 0;
}

// This can run more than once on the same call, as DLG_InitDialog and DLG_ActivatePage do, so the
// old key list is freed before the context is set up again. On the first run the list is null
// because the context block was allocated zeroed.
void FillContext(DLGCALL* call, HWND dialog, UINT message, int32_t group) {
  CTX_FreeMem(call->context->keyList);
  CTX_InitCallCtx(call->context, dialog, reinterpret_cast<void*>(static_cast<uintptr_t>(OwnerOf(dialog, call->kind))),
                  group, message, call->kind);
  // Clearing both first means a group that cannot be found leaves an empty table, over which the
  // walks simply do nothing.
  call->entries = nullptr;
  call->count = 0;
  CTX_GroupEntries(dialog, group, &call->entries, &call->count);
}

// Runs what a handler left for the framework: the refresh after a change.
void FinishChange(CTLCALLCTX* context) {
  // A handler sets param to 1 to report a changed setting and leaves the ids concerned in keyList.
  // The notification must come before the list is freed. Afterwards the pointer is nulled, because
  // DLG_CallHandler frees context->keyList once more at the end of the message.
  if (context->param == 1) CTL_NotifyChanged(context, context->keyList);
  CTX_FreeMem(context->keyList);
  context->keyList = nullptr;
  context->param = 0;
  context->handler = nullptr;
}

// Returns the text from the last dot on, dot included, or null without a dot. The path itself must
// not be null. A dot that occurs only in a folder name gives a tail such as ".b\drv", which
// matches neither help type.
const char16_t* HelpExtension(const char16_t* path) {
  const char16_t* dot = nullptr;
  for (const char16_t* p = path; *p != 0; ++p)
    if (*p == u'.') dot = p;
  return dot;
}

// Folds only the ASCII letters A to Z, which is enough for file extensions. Null equals nothing,
// not even another null, so a path without an extension fails each comparison.
bool SameNoCase(const char16_t* a, const char16_t* b) {
  if (a == nullptr || b == nullptr) return false;
  for (; *a != 0 && *b != 0; ++a, ++b) {
    const char16_t x = *a >= u'A' && *a <= u'Z' ? static_cast<char16_t>(*a + 32) : *a;
    const char16_t y = *b >= u'A' && *b <= u'Z' ? static_cast<char16_t>(*b + 32) : *b;
    if (x != y) return false;
  }
  // The loop stops at the end of the shorter text, so this last test tells ".hlp" from ".hlpx":
  // there 0 is compared with 'x'.
  return *a == *b;
}

// The table is a run of pairs, control id then help id, ended by a control id of 0. An answer of 0
// means no help, and DLG_ShowHelp then opens nothing.
uint32_t HelpIdOf(const CTLGROUP* group, HWND control) {
  if (group == nullptr || group->helpPairs == nullptr || control == 0) return 0;
  const auto id = static_cast<uint32_t>(GetDlgCtrlID(control));
  for (const uint32_t* p = group->helpPairs; p[0] != 0; p += 2)
    if (p[0] == id) return p[1];
  return 0;
}

// Tells the host the sheet's settings are to be taken (CPSUI_OK).
void ReportResult(UISESSION* session) {
  // Without a host callback there is nobody to report to. The host identifies the result by a page
  // handle, for which the first page stands, or 0 when no handles are kept.
  if (session->hostCallback == nullptr) return;
  const HANDLE page = session->pageHandles != nullptr ? session->pageHandles[0] : 0;
  session->hostCallback(session->hostHandle, CPSFUNC_SET_RESULT, static_cast<LPARAM>(page), CPSUI_OK);
}

// Sets no limit of its own; DLG_BuildLabelText cuts the finished label to the caller's buffer.
void AppendWithin(std::u16string* out, const char16_t* text) {
  if (text != nullptr) *out += text;
}

}  // namespace

// ---- map, tables and calls ---------------------------------------------------------

const CTLENTRY* DLG_CommonEntries(uint32_t* count) {
  // The number must match the size of kCommonEntries, so an entry added there needs a change here
  // as well.
  if (count != nullptr) *count = 5;
  return kCommonEntries;
}

// Finds the slot of a message and leaves *slot untouched when it answers 0. The WM_NOTIFY rows
// must stay next to each other in the map, because the search by code runs only as long as the
// rows are WM_NOTIFY rows.
int DLG_MessageSlot(uint16_t* slot, UINT message, LPARAM lParam) {
  if (slot == nullptr) return 0;
  for (const DLGMAPROW* row = kMessageMap; row->message != 0; ++row) {
    if (row->message != message) continue;
    if (message != WM_NOTIFY) {
      *slot = row->slot;
      return 1;
    }
    if (lParam == 0) return 0;
    // Notification codes are negative numbers kept in an unsigned field. PSN_SETACTIVE is
    // 0xFFFFFF38; its low word 0xFF38 read as a signed 16-bit number is -200, the code in the map.
    const auto code = static_cast<int16_t>(reinterpret_cast<const NMHDR*>(lParam)->code & 0xFFFF);
    for (; row->message == WM_NOTIFY; ++row)
      if (row->code == code) {
        *slot = row->slot;
        return 1;
      }
    return 0;
  }
  return 0;
}

// An answer of 1 means only that the message has a slot. The handler may still be null for an
// empty slot, so the caller has to test it, as DLG_DialogProc does.
int DLG_LookupHandler(UINT message, WPARAM, LPARAM lParam, uint16_t kind, DLGSLOTPROC* handler, uint16_t* slot) {
  if (handler == nullptr || slot == nullptr) return 0;
  const SlotTable* table = kind == kUiDlgPage       ? &kPageSlots
                           : kind == kUiDlgChildPage ? &kChildSlots
                           : kind == kUiDlgSubDialog ? &kSubDialogSlots
                                                     : nullptr;
  if (table == nullptr || DLG_MessageSlot(slot, message, lParam) == 0) return 0;
  *handler = (*table)[*slot];
  return 1;
}

// Lets a dialog put its own handler in place of the one DLG_LookupHandler found. Several calls can
// follow each other, since a slot other than the wanted one leaves *handler alone and still
// answers 1; 0 means a null pointer or a slot out of range.
int DLG_PickSlotProc(DLGSLOTPROC proc, uint16_t wanted, DLGSLOTPROC* handler, uint16_t* slot) {
  if (handler == nullptr || slot == nullptr || wanted >= kDlgSlots || *slot >= kDlgSlots) return 0;
  if (*slot == wanted) *handler = proc;
  return 1;
}

// On success the caller owns the context and its key list and frees both, as DLG_CallHandler does.
// GPTR zeroes the block, and FillContext depends on that when it frees the key list the first
// time.
int DLG_MakeCallCtx(DLGCALL* call, uint16_t kind, HWND dialog, UINT message, int32_t group) {
  if (call == nullptr) return 0;
  call->kind = kind;
  call->context = static_cast<CTLCALLCTX*>(GlobalAlloc(GPTR, sizeof(CTLCALLCTX)));
  if (call->context == nullptr) return 0;
  FillContext(call, dialog, message, group);
  return 1;
}

// Gives a handler a context that lives for this one message. Nothing may keep a pointer to the
// context or to its key list after the handler returns.
INT_PTR DLG_CallHandler(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int32_t group, uint16_t kind,
                        DLGSLOTPROC handler) {
  if (handler == nullptr) return 0;
  DLGCALL call{};
  if (DLG_MakeCallCtx(&call, kind, dialog, message, group) == 0) return 0;
  // Only for WM_NOTIFY does lParam point to a notification header. For other messages it is
  // something else and must not be read this way.
  const auto* header = message == WM_NOTIFY ? reinterpret_cast<const NMHDR*>(lParam) : nullptr;
  // The code is read before the handler runs, because handlers such as DLG_ApplyPage write to the
  // header.
  const bool leaveOrApply = header != nullptr && (header->code == PSN_KILLACTIVE || header->code == PSN_APPLY);
  const INT_PTR answer = handler(dialog, message, wParam, lParam, group, &call);
  // A page that refuses to be left or applied keeps the sheet on it through
  // the message result, also when its own handler took the slot in place of
  // the framework's and refused before reaching it. Set last: any message
  // the dialog handled meanwhile cleared it.
  if (leaveOrApply && answer != 0) SetMessageResult(dialog, kPageMessageResult);
  CTX_FreeMem(call.context->keyList);
  GlobalFree(call.context);
  return answer;
}

// An answer of 0, for an unmapped message or an empty slot, leaves the message to the default
// dialog handling.
INT_PTR DLG_DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int32_t group, uint16_t kind) {
  DLGSLOTPROC handler = nullptr;
  uint16_t slot = 0;
  if (DLG_LookupHandler(message, wParam, lParam, kind, &handler, &slot) == 0 || handler == nullptr) return 0;
  return DLG_CallHandler(dialog, message, wParam, lParam, group, kind, handler);
}

// Calls each entry's handler in table order. Answers equal to neutral are ignored, and of the
// others the last one wins: with neutral 0, the answers 0, 1, 0 give 1. A null context or table
// gives neutral, just like a group in which nobody answers.
int CTL_DispatchGroup(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam, const CTLENTRY* entries,
                      uint32_t count, int neutral) {
  if (context == nullptr || entries == nullptr) return neutral;
  int answer = neutral;
  for (uint32_t n = 0; n < count; ++n) {
    const CTLENTRY* entry = &entries[n];
    const CTLPROC kindHandler = CTL_DefaultHandler(static_cast<uint16_t>(entry->kind));
    const CTLPROC proc = entry->callback != nullptr ? entry->callback : kindHandler;
    if (proc == nullptr) continue;
    // The context carries the default handler of the kind even when the entry has its own
    // callback, so that a callback can pass on what it does not treat itself. All three fields are
    // set again for each entry, whatever the call before left in them.
    context->handler = kindHandler;
    context->entry = entry;
    context->event = event;
    const int result = proc(context, event, wParam, lParam);
    if (result == neutral) continue;
    answer = result;
    // A commit refused by one control keeps the sub-dialog open at once.
    if (event == kCtlCommit) break;
  }
  return answer;
}

// The group's own entries are searched before the common ones, so a group that lists an id such as
// 1092 itself overrides the common button. A null call finds nothing, and callers rely on that
// instead of testing it.
const CTLENTRY* DLG_FindEntryById(const DLGCALL* call, int32_t controlId) {
  if (call == nullptr) return nullptr;
  for (uint32_t n = 0; call->entries != nullptr && n < call->count; ++n)
    if (call->entries[n].controlId == controlId) return &call->entries[n];
  for (const CTLENTRY& entry : kCommonEntries)
    if (entry.controlId == controlId) return &entry;
  return nullptr;
}

// Scroll and key-to-item messages carry a window handle instead of a control id, so each entry's
// control is looked up and compared. A handle of 0, as a dialog's own scroll bar sends, matches
// nothing. The common entries are buttons and are not searched.
const CTLENTRY* DLG_FindEntryByWindow(const DLGCALL* call, HWND window) {
  if (call == nullptr || window == 0 || call->context == nullptr) return nullptr;
  for (uint32_t n = 0; call->entries != nullptr && n < call->count; ++n)
    if (call->entries[n].controlId != kUiNone && GetDlgItem(call->context->dialog, call->entries[n].controlId) == window)
      return &call->entries[n];
  return nullptr;
}

// ---- control messages --------------------------------------------------------------

INT_PTR DLG_OnControlMsg(HWND, UINT message, WPARAM wParam, LPARAM lParam, int32_t, DLGCALL* call) {
  const CTLENTRY* entry = nullptr;
  switch (message) {
    // The high word holds the notification code and only the low word the id: a wParam of
    // 0x00010444 gives 0x0444, which is 1092.
    case WM_COMMAND: entry = DLG_FindEntryById(call, static_cast<int16_t>(LOWORD(wParam))); break;
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case kCtlGetData:
    case kCtlMessage2531:
    case kCtlStepOption:
    case kCtlMessage2533: entry = DLG_FindEntryById(call, static_cast<int32_t>(wParam)); break;
    case WM_VKEYTOITEM:
    case WM_HSCROLL:
    case WM_VSCROLL: entry = DLG_FindEntryByWindow(call, static_cast<HWND>(lParam)); break;
    // Messages that name no control of this dialog are answered with 1 and reach no control
    // handler.
    default: return 1;
  }
  if (entry == nullptr) return 1;
  CTLCALLCTX* context = call->context;
  const CTLPROC kindHandler = CTL_DefaultHandler(static_cast<uint16_t>(entry->kind));
  const CTLPROC proc = entry->callback != nullptr ? entry->callback : kindHandler;
  context->handler = kindHandler;
  context->entry = entry;
  const INT_PTR answer = proc != nullptr ? proc(context, message, wParam, lParam) : 1;
  // The refresh runs only after the control's handler has returned, when param and keyList are
  // final. The answer was saved before, so the refresh cannot alter it.
  FinishChange(context);
  return answer;
}

// The whole wParam is compared, notification code included. A command with id 2 but a non-zero
// code therefore still goes on to the control handler.
INT_PTR DLG_OnPageCommand(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int32_t group, DLGCALL* call) {
  // The sheet's Cancel reaches the page as a command; the sheet handles it.
  if (wParam == IDCANCEL) return 0;
  return DLG_OnControlMsg(dialog, message, wParam, lParam, group, call);
}

// ---- creation ------------------------------------------------------------------------

int DLG_InitMarginCheck(HWND dialog, CTLCALLCTX* context) {
  UISHEET* sheet = CTX_SheetOfDlg(dialog);
  UISESSION* session = sheet != nullptr ? sheet->session : nullptr;
  if (session == nullptr || context == nullptr) return 0;
  // The check belongs to the session and not to the dialog: the first dialog created makes it, and
  // later ones return here.
  if (CTX_GetMarginChecked(session) != 0) return 1;
  // Decides whether the stored user record is laid over the settings before the margins are
  // checked. With bit 1 of modeWord set, that happens when the setting kNoPrompt is 0; otherwise
  // it happens when the sheet does not run in the shell host. A record that cannot be read changes
  // nothing.
  bool apply = false;
  if ((session->modeWord & 2) != 0)
    apply = dma_GetValueAsInt(context->devmode, context->settings, kNoPrompt, DMA_TYPE_BYTE) == 0;
  else
    apply = MUI_IsShellHost(sheet->sheetWindow, session->printerName, session->modeWord) == 0;
  if (apply) {
    uint8_t record[980] = {};
    if (usr_ReadUserSettingInfo(session->printer, session->model, record, 3, 0) == 1)
      dmc_ApplyConversionTable(context->settings, record, 3);
  }
  UNITSMODE units{};
  UTL_GetUnitsMode(session, &units);
  TEXTPAIR* pair = nullptr;
  UTL_MarginCheckMessage(CTX_ResModule(), session->printer, session->model, context->devmode, nullptr,
                         context->settings, 1, 1, static_cast<int>(session->modeWord & 1u), kMarginMessage, &units,
                         dialog, &pair);
  if (pair != nullptr) {
    // The session owns the message pair, so the old one is released before its pointer is
    // replaced. DLG_OnShowMessage frees the new one after showing it.
    UTL_PairFree(&session->marginMessage);
    session->marginMessage = pair;
  }
  // The mark is set whether or not a warning came out, so that opening another page does not
  // repeat the check.
  CTX_SetMarginChecked(session);
  // The warning waits until the dialog is on the screen.
  if (session->marginMessage != nullptr && session->marginMessage->text[0] != nullptr)
    PostMessageW(dialog, kCtlShowMessage, 0, 0);
  return 1;
}

INT_PTR DLG_InitDialog(HWND dialog, WPARAM wParam, LPARAM lParam, int32_t group, DLGCALL* call, UISHEET* sheet) {
  if (sheet == nullptr || call == nullptr) return 0;
  // The sheet is attached before anything else, because the calls below are given only the window
  // and have to reach the sheet and its session from it.
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(sheet));
  UISESSION* session = sheet->session;
  // The pending title is a feature id left for the next dialog to be created. The feature's name
  // becomes the window title, without the line breaks a label may have.
  if (session != nullptr && CTX_GetPendingTitle(session) != 0) {
    uint16_t flags = 0, error = 0;
    uint32_t options = 0;
    const char16_t* name = nullptr;
    DDD_RECORD* record = nullptr;
    if (ddd_GetFeature(session->model, CTX_GetPendingTitle(session), &flags, &options, &name, &record, &error) != 0 &&
        name != nullptr) {
      std::u16string title;
      for (const char16_t* p = name; *p != 0; ++p)
        if (*p != u'\n') title += *p;
      SetWindowTextW(dialog, title.c_str());
    }
    // The record is released after the name has been copied into the title, and also when the
    // lookup failed.
    ddd_ReleaseRecord(record);
    // Cleared even when no name was found; otherwise a later dialog would take a title meant for
    // this one.
    CTX_SetPendingTitle(session, 0);
  }
  // DLG_MakeCallCtx filled the context before the sheet was attached to the window, so it is
  // filled again now that the group and the settings can be reached through it.
  FillContext(call, dialog, WM_INITDIALOG, group);
  DLG_InitMarginCheck(dialog, call->context);
  // Each dialog kind has one tooltip window, made by its first dialog.
  if (session != nullptr && CTX_GetChildList(session, call->kind) == 0)
    CTX_SetChildList(session, call->kind, TIP_CreateWindow(dialog, kTipMaxWidth));
  if (call->count == 0) return 0;
  // The option lists must be there before the controls see WM_INITDIALOG. Without them, or without
  // entries, the controls are not called at all and the dialog answers 0.
  if (CTL_AcquireGroupLists(call->context, call->entries, call->count) == 0) return 0;
  return CTL_DispatchGroup(call->context, WM_INITDIALOG, wParam, lParam, call->entries, call->count, 0);
}

namespace {

// The field reserved serves as a mark that the group's option lists were released: Apply and Reset
// set it to 1, and DLG_ActivatePage then acquires them again. DLG_InitDialog has just tried to
// acquire them itself, so a mark left by an earlier dialog of this group must go, or the lists
// would be acquired twice.
void ClearRebuild(HWND dialog, int32_t group) {
  if (CTLGROUP* g = CTX_GroupOfDlg(dialog, group)) g->reserved = 0;
}

}  // namespace

// For a property page, the lParam of WM_INITDIALOG is the page structure, whose own lParam carries
// the sheet.
INT_PTR DLG_OnInitPage(HWND dialog, UINT, WPARAM wParam, LPARAM lParam, int32_t group, DLGCALL* call) {
  const auto* page = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
  auto* sheet = page != nullptr ? reinterpret_cast<UISHEET*>(page->lParam) : nullptr;
  if (sheet == nullptr) return 0;
  // The first page created records the sheet's window. This comes before DLG_InitDialog, since the
  // margin check there passes sheetWindow on to find out the host.
  if (sheet->sheetWindow == 0) sheet->sheetWindow = GetParent(dialog);
  const INT_PTR answer = DLG_InitDialog(dialog, wParam, lParam, group, call, sheet);
  ClearRebuild(dialog, group);
  return answer;
}

// Unlike a page, a child does not fill in sheetWindow. A missing sheet is passed on, and
// DLG_InitDialog answers 0 for it.
INT_PTR DLG_OnInitChild(HWND dialog, UINT, WPARAM wParam, LPARAM lParam, int32_t group, DLGCALL* call) {
  const auto* page = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
  auto* sheet = page != nullptr ? reinterpret_cast<UISHEET*>(page->lParam) : nullptr;
  const INT_PTR answer = DLG_InitDialog(dialog, wParam, lParam, group, call, sheet);
  ClearRebuild(dialog, group);
  return answer;
}

// A sub-dialog is not a property page: here lParam is the sheet itself, without a page structure
// around it.
INT_PTR DLG_OnInitSubDialog(HWND dialog, UINT, WPARAM wParam, LPARAM lParam, int32_t group, DLGCALL* call) {
  auto* sheet = reinterpret_cast<UISHEET*>(lParam);
  const INT_PTR answer = DLG_InitDialog(dialog, wParam, lParam, group, call, sheet);
  if (sheet == nullptr) return answer;
  // Has to come before DLG_ActivatePage below, which would otherwise see the old mark and acquire
  // the lists a second time.
  ClearRebuild(dialog, group);
  // A sub-dialog never sees PSN_SETACTIVE: it shows its settings now.
  NMHDR header{dialog, 0, PSN_SETACTIVE};
  DLG_ActivatePage(dialog, wParam, &header, group, call);
  return answer;
}

// ---- activation, leave, Apply, Cancel ------------------------------------------------

INT_PTR DLG_ActivatePage(HWND dialog, WPARAM wParam, NMHDR* header, int32_t group, DLGCALL* call) {
  UISESSION* session = SessionOf(dialog);
  if (group == kUiNoGroup || session == nullptr || call == nullptr) return 0;
  FillContext(call, dialog, WM_NOTIFY, group);
  CTLCALLCTX* context = call->context;
  session->activeGroup = group;
  // A real activation resets the measure. DLG_LeavePage passes PSN_KILLACTIVE as wParam when it
  // only wants the page shown again, and then the measure in use stays.
  if (static_cast<int>(wParam) != static_cast<int>(PSN_KILLACTIVE)) CTX_ResetMeasure(session);
  CTX_SetPageMode(session, 0);
  CTLGROUP* g = CTX_GroupOfDlg(dialog, group);
  if (g != nullptr && g->reserved != 0) {
    // The lists are acquired again before any value is read, and the mark is cleared so that this
    // happens once for each release. The form is matched to the paper at the same point, because
    // the settings may have changed since the lists were given up.
    CTL_AcquireGroupLists(context, call->entries, call->count);
    SHT_MatchFormToPaper(session->printer, context->model, context->devmode, context->settings);
    g->reserved = 0;
  }
  // Starts a new round: the next Apply or Cancel will do its sheet-wide part again.
  CTX_SetApplyDone(session, 0);
  CTL_ReadGroupValues(context, call->entries, call->count);
  // The order matters. The controls are refreshed with the values just read, then the settings
  // marked kCtlResolveOnActive are resolved, and a second refresh brings the controls in line with
  // the resolved states. The labels come after that because they depend on the states.
  CTL_RefreshGroup(context, call->entries, call->count);
  CTL_ResolveGroupStates(context, call->entries, call->count, kCtlResolveOnActive, nullptr);
  CTL_RefreshGroup(context, call->entries, call->count);
  CTL_DispatchGroup(context, WM_NOTIFY, wParam, reinterpret_cast<LPARAM>(header), call->entries, call->count, 0);
  DLG_ValueLabels(context, call->entries, call->count, nullptr, 0);
  // Comes last, since the refreshes and the label pass before it may enable controls again.
  if (session->permission == 0) DLG_DisableAll(context, call->entries, call->count, group);
  return 0;
}

INT_PTR DLG_OnSetActive(HWND dialog, UINT, WPARAM wParam, LPARAM lParam, int32_t group, DLGCALL* call) {
  return DLG_ActivatePage(dialog, wParam, reinterpret_cast<NMHDR*>(lParam), group, call);
}

// Asks the controls whether the page may be left. An answer of 1 is a refusal; it is returned
// after the controls have been reset, so the caller can still keep the page.
INT_PTR DLG_LeavePage(HWND dialog, WPARAM wParam, NMHDR* header, int32_t group, DLGCALL* call) {
  if (call == nullptr || group == kUiNoGroup) return 0;
  const int answer =
      CTL_DispatchGroup(call->context, WM_NOTIFY, wParam, reinterpret_cast<LPARAM>(header), call->entries, call->count, 0);
  if (answer == 1) {
    // A control refused its input: every control shows the settings again.
    NMHDR again{dialog, 0, PSN_SETACTIVE};
    DLG_ActivatePage(dialog, static_cast<WPARAM>(static_cast<int>(PSN_KILLACTIVE)), &again, group, call);
  }
  return answer;
}

INT_PTR DLG_OnKillActive(HWND dialog, UINT, WPARAM wParam, LPARAM lParam, int32_t group, DLGCALL* call) {
  const INT_PTR answer = DLG_LeavePage(dialog, wParam, reinterpret_cast<NMHDR*>(lParam), group, call);
  // Written whatever the answer is. The dialog manager uses DWLP_MSGRESULT only when the dialog
  // procedure returns non-zero, so with an answer of 0 the page can be left all the same.
  SetMessageResult(dialog, kPageMessageResult);
  return answer;
}

// Brings related settings into agreement before they are reported or committed. It answers 1 when
// each step ran through; DLG_ApplyPage does not look at the answer.
int DLG_FixBeforeApply(CTLCALLCTX* context) {
  if (context == nullptr || context->model == nullptr) return 0;
  DRV_DEVMODE* dm = context->devmode;
  DRV_PRINTER_SETTINGS* ps = context->settings;
  const bool userForm = dma_GetValueAsInt(dm, ps, kPaper, DMA_TYPE_SHORT) == kUserForm;
  if (userForm) {
    dma_CopyValue(kDmaCopyUserPaperSize, dm, ps);
    alignas(4) uint8_t raw[8] = {};
    uint16_t type = 0;
    uint32_t size = 0;
    if (dma_GetValueEx(kPaperForm, dm, ps, &type, &size, raw) == DMA_OK) {
      uint32_t flags = 0;
      // Bits 2 and 3 are added and the others kept, so 0x1 becomes 0xD. A value shorter than four
      // bytes is widened with zeros here and written back with its own size and type.
      std::memcpy(&flags, raw, size < 4 ? size : 4);
      flags |= 0xC;
      dmd_SetItemValue(kPaperForm, dm, ps, static_cast<int32_t>(size), type, &flags);
    }
  }
  UISESSION* session = SessionOf(context->dialog);
  // Each step builds on the one before; the first failure ends the fix-ups,
  // never the Apply.
  const char16_t* printer = session != nullptr ? session->printerName : nullptr;
  if (dmd_CheckPaperSize(context->model, printer, dm, ps) == 0) return 0;
  if (dmd_CheckTTOption(dm, ps, kTrueTypeOption) == 0) return 0;
  if (dmd_CheckItemGroup(dm, ps) == 0) return 0;
  if (dmd_CheckRange258(dm, ps, context->model) == 0) return 0;
  if (dmd_CheckICMMethod(dm, ps) == 0) return 0;
  if (dmd_CheckItem345(dm, ps) == 0) return 0;
  if (dmd_SyncFieldsBit1324(dm) == 0) return 0;
  // A user form skips this last step, and skipping it counts as success.
  if (!userForm && dmd_SyncFieldsBit1331(dm) == 0) return 0;
  return 1;
}

// Answers 1 when Apply may go on and 0 when it must stop. Only kQlwConflict stops it; each result
// other than that and kQlwOk ends in dropping the copy guard from the settings.
int DLG_CheckCopyGuard(HWND dialog, CTLCALLCTX* context) {
  UISHEET* sheet = CTX_SheetOfDlg(dialog);
  UISESSION* session = sheet != nullptr ? sheet->session : nullptr;
  if (session == nullptr || context == nullptr) return 1;
  int result = 0;
  BYTE* info = sys_GetPrinterInfo(session->printer, 2);
  const auto* text = static_cast<const char16_t*>(dma_GetValuePointer(context->devmode, context->settings, kGuardText));
  // The name points into the info block, so the block is freed only after the handle has been
  // created from it and released again.
  const char16_t* name = info != nullptr ? reinterpret_cast<const PRINTER_INFO_2W*>(info)->pPrinterName : nullptr;
  QLW_HANDLE_BLOCK* handle = nullptr;
  if (name != nullptr && qlw_CreateHandle(text != nullptr ? text : u"", name, 0, &handle) == kQlwOk) {
    QLW_SETTINGS_BLOCK* settings = nullptr;
    if (qlw_OpenSettings(handle, context->devmode, context->settings, &settings) == kQlwOk) {
      result = qlw_CheckConflict(dialog, handle, settings, 0, 0);
      qlw_FreeSettings(settings);
    }
    qlw_ReleaseHandle(handle);
  }
  if (info != nullptr) GlobalFree(info);
  if (result == kQlwOk) return 1;
  if (result == kQlwConflict) return 0;
  // Without a working guard the settings drop it, and the working extra
  // data goes back to what the sheet started with.
  dma_SetValueChecked(context->devmode, context->settings, kCopyGuard, DMA_TYPE_FLAG, sizeof(uint32_t), 0);
  SETSNAPSHOT& working = sheet->working;
  // The size is zeroed together with the pointer. If the allocation below fails, the snapshot
  // holds no extra data and a size of 0, never a size without its block.
  CTX_FreeMem(working.extra);
  working.extra = nullptr;
  working.extraSize = 0;
  if (sheet->initial.extra != nullptr && sheet->initial.extraSize > 0) {
    working.extra = GlobalAlloc(GPTR, sheet->initial.extraSize);
    if (working.extra != nullptr) {
      std::memcpy(working.extra, sheet->initial.extra, sheet->initial.extraSize);
      working.extraSize = sheet->initial.extraSize;
    }
  }
  return 1;
}

// Has a part done once for the whole sheet and a part done for each page. The apply-done flag
// guards the first, as each page created gets its own PSN_APPLY; the second lets this page's
// controls take part and then releases their lists.
INT_PTR DLG_ApplyPage(HWND dialog, WPARAM wParam, PSHNOTIFY* notify, int32_t group, DLGCALL* call) {
  UISHEET* sheet = CTX_SheetOfDlg(dialog);
  UISESSION* session = sheet != nullptr ? sheet->session : nullptr;
  if (session == nullptr || call == nullptr) return 0;
  CTLCALLCTX* context = call->context;
  const uint16_t kind = call->kind;
  // Forgets the tooltip window of this dialog kind, so that the next dialog of the kind makes its
  // own in DLG_InitDialog.
  if (kind == kUiDlgChildPage || kind == kUiDlgSubDialog) CTX_SetChildList(session, kind, 0);
  if (CTX_GetApplyDone(session) == 0) {
    if (kind == kUiDlgPage) {
      if (dma_GetValueAsInt(context->devmode, context->settings, kCopyGuard, DMA_TYPE_FLAG) != 0 &&
          DLG_CheckCopyGuard(dialog, context) == 0)
        return 2;
      HKEY key = 0;
      if (usr_OpenUserKey(session->printer, session->model, u"Favorite", &key) == 1 && key != 0) {
        RegDeleteValueW(key, u"SelPosition");
        RegCloseKey(key);
      }
      DLG_FixBeforeApply(context);
      // Remembered for a later Cancel: DLG_ResetPage reports the result again when something was
      // applied before.
      session->appliedFlag = 1;
      ReportResult(session);
      // OK reports the settings; only the Apply button commits them.
      if (notify != nullptr && notify->lParam == 0) {
        // A failed commit returns before the apply-done flag is set, so the sheet-wide part is not
        // taken as finished.
        if (CTX_CommitWorking(sheet) == 0) return 0;
        session->appliedFlag = 1;
      }
    } else {
      // The child sheet's settings are committed as its applied copy,
      // which goes back to its owner when the child ends; the owner's
      // sheet learns that something changed.
      if (CTX_CommitWorking(sheet) == 0) return 0;
      UTL_MarkSheetChanged(OwnerOf(dialog, kind));
    }
    CTX_SetApplyDone(session, 1);
  }
  if (group == kUiNoGroup) return 0;
  if (notify != nullptr) notify->hdr.code = PSN_APPLY;
  // The controls are called while their option lists still exist. Only then are the lists released
  // and the group marked, so that the next activation acquires them again.
  const int answer = CTL_DispatchGroup(context, WM_NOTIFY, wParam, reinterpret_cast<LPARAM>(notify), call->entries,
                                       call->count, 0);
  CTL_ReleaseGroupLists(context, call->entries, call->count);
  if (CTLGROUP* g = CTX_GroupOfDlg(dialog, group)) g->reserved = 1;
  return answer;
}

INT_PTR DLG_OnApply(HWND dialog, UINT, WPARAM wParam, LPARAM lParam, int32_t group, DLGCALL* call) {
  const INT_PTR answer = DLG_ApplyPage(dialog, wParam, reinterpret_cast<PSHNOTIFY*>(lParam), group, call);
  SetMessageResult(dialog, kPageMessageResult);
  return answer;
}

// Shares the apply-done flag with DLG_ApplyPage, so the working settings are restored once, not
// once for each page. The answer is 0 on each path: a Cancel cannot be refused.
INT_PTR DLG_ResetPage(HWND dialog, WPARAM wParam, NMHDR* header, int32_t group, DLGCALL* call) {
  UISHEET* sheet = CTX_SheetOfDlg(dialog);
  UISESSION* session = sheet != nullptr ? sheet->session : nullptr;
  if (session == nullptr || call == nullptr) return 0;
  CTX_SetChildList(session, call->kind, 0);
  if (CTX_GetApplyDone(session) == 0) {
    CTX_RestoreWorking(sheet, 0);
    CTX_SetApplyDone(session, 1);
    // Cancel takes back only what came after the last Apply. If a page was applied earlier, the
    // host still has to take those settings.
    if (call->kind == kUiDlgPage && session->appliedFlag == 1) ReportResult(session);
  }
  if (group == kUiNoGroup) return 0;
  // The controls are told to discard first and get the reset notification second. Both come before
  // their option lists are released.
  CTL_DispatchGroup(call->context, kCtlDiscard, 0, 0, call->entries, call->count, 0);
  if (header != nullptr) header->code = PSN_RESET;
  CTL_DispatchGroup(call->context, WM_NOTIFY, wParam, reinterpret_cast<LPARAM>(header), call->entries, call->count, 0);
  CTL_ReleaseGroupLists(call->context, call->entries, call->count);
  if (CTLGROUP* g = CTX_GroupOfDlg(dialog, group)) g->reserved = 1;
  return 0;
}

INT_PTR DLG_OnReset(HWND dialog, UINT, WPARAM wParam, LPARAM lParam, int32_t group, DLGCALL* call) {
  return DLG_ResetPage(dialog, wParam, reinterpret_cast<NMHDR*>(lParam), group, call);
}

// ---- labels and permission -------------------------------------------------------------

int DLG_BuildLabelText(const RSM_Module*, char16_t* text, size_t chars, const char16_t* title, int32_t stringId,
                       int32_t suffixId, const char16_t* extra) {
  // Joins title, mnemonic, extra text and suffix in this order. The buffer is emptied at once, so
  // it holds a valid text even if nothing is added. An id of kUiNone leaves its part out.
  if (text == nullptr || chars == 0) return 0;
  text[0] = 0;
  char16_t string[17] = {}, suffix[17] = {}, marker[2] = {};
  if (stringId != kUiNone) sys_LoadString(static_cast<UINT>(stringId), string, 17);
  if (suffixId != kUiNone) sys_LoadString(static_cast<UINT>(suffixId), suffix, 17);
  sys_LoadString(kStrMnemonicMarker, marker, 2);
  std::u16string label = title != nullptr ? title : u"";
  char16_t letter = 0;
  // Looks for the marker character followed by an ASCII letter; that letter is the mnemonic.
  // Without a marker string the loop does not run, and the string counts as plain text.
  for (const char16_t* p = string; marker[0] != 0 && *p != 0; ++p)
    if (p[0] == marker[0] && ((p[1] >= u'a' && p[1] <= u'z') || (p[1] >= u'A' && p[1] <= u'Z'))) {
      letter = p[1];
      break;
    }
  if (letter != 0) {
    const char16_t lower = letter >= u'A' && letter <= u'Z' ? static_cast<char16_t>(letter + 32) : letter;
    // Only the first match in the title gets the ampersand: "Paper size" with the letter S becomes
    // "Paper &size". A letter that the title does not contain is dropped without a trace.
    for (size_t i = 0; i < label.size(); ++i) {
      const char16_t c = label[i] >= u'A' && label[i] <= u'Z' ? static_cast<char16_t>(label[i] + 32) : label[i];
      if (c == lower) {
        label.insert(i, 1, u'&');
        break;
      }
    }
  } else {
    // A string without a marked letter is appended whole, as ordinary text behind the title.
    AppendWithin(&label, string);
  }
  AppendWithin(&label, extra);
  AppendWithin(&label, suffix);
  // The label is cut to its buffer, never written past it.
  const size_t n = label.size() < chars - 1 ? label.size() : chars - 1;
  std::memcpy(text, label.data(), n * sizeof(char16_t));
  text[n] = 0;
  return 1;
}

// Names the label after the feature of the entry's first item. An answer of 0 means no name was
// found, and the caller then keeps the text the label already has.
int DLG_FeatureLabelText(CTLCALLCTX* context, const CTLENTRY* entry, char16_t* text, size_t chars, int32_t suffixId) {
  if (context == nullptr || entry == nullptr || entry->itemCount == 0) return 0;
  uint16_t flags = 0, error = 0;
  uint32_t options = 0;
  const char16_t* name = nullptr;
  DDD_RECORD* record = nullptr;
  const int ok = ddd_GetFeature(context->model, entry->items[0].id, &flags, &options, &name, &record, &error);
  int built = 0;
  if (ok != 0 && name != nullptr && name[0] != 0)
    built = DLG_BuildLabelText(CTX_ResModule(), text, chars, name, entry->mnemonicId, suffixId, nullptr);
  // The name came with the record, so the label is built before the record is released.
  ddd_ReleaseRecord(record);
  return built;
}

int DLG_LabelVisibility(CTLCALLCTX* context, const CTLENTRY* entry, HWND label, uint16_t state) {
  if (context == nullptr || entry == nullptr || label == 0) return 0;
  // With permission the state alone decides: 6 hides the label, the states 1, 6 and 15 disable it,
  // and each other state shows it enabled.
  if (context->permission != 0) {
    ShowWindow(label, state == 6 ? SW_HIDE : SW_SHOW);
    EnableWindow(label, state == 1 || state == 6 || state == 15 ? 0 : 1);
    return 1;
  }
  if (entry->optionFlags != nullptr) {
    // Without permission a label follows its control only when the control
    // is one that stays usable.
    const uint32_t flags = *entry->optionFlags;
    // Only flags with bit 2 set and bit 0 clear get past this line: 0x4 goes on, while 0x0, 0x1
    // and 0x5 leave the label as it is.
    if ((flags & 0x4) == 0 || (flags & 0x1) != 0) return 1;
    const HWND control = CTL_Window(context, entry);
    ShowWindow(label, state == 6 ? SW_HIDE : SW_SHOW);
    EnableWindow(label, control != 0 && IsWindowEnabled(control) != 0 ? 1 : 0);
    return 1;
  }
  ShowWindow(label, state == 6 ? SW_HIDE : SW_SHOW);
  EnableWindow(label, 0);
  return 1;
}

int DLG_ValueLabels(CTLCALLCTX* context, const CTLENTRY* entries, uint32_t count, const uint16_t* keys,
                    int afterChange) {
  if (context == nullptr || entries == nullptr) return 0;
  // Tells whether a setting is in the zero-terminated list of changed ids. A null list names
  // nothing.
  auto named = [&](DDMID id) {
    for (const uint16_t* k = keys; k != nullptr && *k != 0; ++k)
      if (*k == id) return true;
    return false;
  };
  for (uint32_t n = 0; n < count; ++n) {
    const CTLENTRY* entry = &entries[n];
    if (entry->labelId == kUiNone || entry->itemCount == 0) continue;
    const HWND label = GetDlgItem(context->dialog, entry->labelId);
    if (label == 0) continue;
    // The label follows the item the control is showing now, so a control that switches between
    // several settings gets the name of the current one.
    const DDMID id = CTX_CurItemValue(context->dialog, entry);
    const DDD_OPTION_LIST* list = CTX_CurOptionList(context->dialog, entry);
    uint16_t state = 0;
    char16_t text[kLabelChars] = {};
    if (list != nullptr) {
      if (CTX_CtlState(context->dialog, entry, &state, nullptr) == 0) continue;
      // After a change, a control with a single setting keeps its label unless that setting is
      // among the changed ones. A control with several items is always done again, because its
      // current item may be a different one now.
      if (afterChange != 0 && entry->itemCount == 1 && !named(id)) continue;
      // A list the model gives no title (a number's range) is named by the
      // setting's own name, and without one keeps the template's text.
      const int32_t suffix = entry->kind == kCtlCheck ? kUiNone : static_cast<int32_t>(kStrLabelSuffix);
      const bool titled = list->title != nullptr && list->title[0] != 0;
      // A hidden setting without a mnemonic keeps its old text, but its label still goes through
      // the visibility step below.
      if ((state != 6 || entry->mnemonicId != kUiNone) &&
          (titled ? DLG_BuildLabelText(CTX_ResModule(), text, kLabelChars, list->title, entry->mnemonicId, suffix,
                                       nullptr) != 0
                  : DLG_FeatureLabelText(context, entry, text, kLabelChars, suffix) != 0))
        SetWindowTextW(label, text);
    } else if (id == kNoLabel) {
      // The placeholder stands for no setting: its label names nothing, and
      // goes with a control that its page hid.
      SetWindowTextW(label, u"");
      // The style bit tells whether the control itself was hidden. IsWindowVisible would also
      // answer no while the dialog around it is not yet on the screen.
      const HWND control = CTL_Window(context, entry);
      if (control != 0 && (GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) == 0) state = 6;
    } else if (id >= kFeatureFirst && id <= kFeatureLast) {
      CST_STATE* alone = cst_AllocState();
      if (alone != nullptr) {
        UISESSION* session = SessionOf(context->dialog);
        // For cst_Resolve 0 is success, unlike most calls here. If it fails, or without memory for
        // the state, state stays 0 and the label is shown enabled.
        if (cst_Resolve(1, session != nullptr ? session->printer : 0, context->model, context->devmode,
                        context->settings, nullptr, id, 0, nullptr, alone, nullptr, 0) == 0)
          state = alone->outcome;
        cst_FreeState(alone);
      }
      if (afterChange != 0 && state == 6) continue;
      const int32_t suffix = entry->kind == kCtlButton  ? static_cast<int32_t>(kStrButtonSuffix)
                             : entry->kind == kCtlCheck ? kUiNone
                                                        : static_cast<int32_t>(kStrLabelSuffix);
      if (DLG_FeatureLabelText(context, entry, text, kLabelChars, suffix) != 0) SetWindowTextW(label, text);
    } else {
      continue;
    }
    // A control that is its own label was shown or hidden by its kind and
    // its callback just before: the label pass names it but never shows it
    // again.
    if (label == CTL_Window(context, entry) && (GetWindowLongW(label, GWL_STYLE) & WS_VISIBLE) == 0) continue;
    DLG_LabelVisibility(context, entry, label, state);
  }
  return 1;
}

// Used when the session has no permission. An entry flagged kCtlEnabledWithoutPermission is
// switched on, one already disabled is left alone, and a hidden one (state 6) stays hidden. The
// rest are shown in state 1, which stands for visible but disabled.
int DLG_DisableAll(CTLCALLCTX* context, const CTLENTRY* entries, uint32_t count, int32_t group) {
  if (context == nullptr) return 0;
  auto disable = [&](const CTLENTRY& entry) {
    const HWND control = CTL_Window(context, &entry);
    if (control == 0) return;
    if (entry.optionFlags != nullptr && (*entry.optionFlags & kCtlEnabledWithoutPermission) != 0) {
      EnableWindow(control, 1);
      return;
    }
    if (IsWindowEnabled(control) == 0) return;
    uint16_t state = 0;
    if (entry.itemCount > 0) CTX_CtlState(context->dialog, &entry, &state, nullptr);
    CTL_ShowByState(control, state == 6 ? 6 : 1);
  };
  // The common buttons are tried on each kind of dialog; where one does not exist, its window is 0
  // and it is skipped.
  for (const CTLENTRY& entry : kCommonEntries) disable(entry);
  for (uint32_t n = 0; entries != nullptr && n < count; ++n) disable(entries[n]);
  const CTLGROUP* g = CTX_GroupOfDlg(context->dialog, group);
  // These controls are listed by id alone and need no entry in the table. The list ends with
  // kUiNone, and a missing group or list means there are none.
  for (const int32_t* id = g != nullptr ? g->lockedIds : nullptr; id != nullptr && *id != kUiNone; ++id)
    if (const HWND control = GetDlgItem(context->dialog, *id)) EnableWindow(control, 0);
  return 1;
}

// ---- help --------------------------------------------------------------------------------

HWND DLG_HelpControl(HWND dialog, UINT message, LPARAM lParam) {
  if (message == WM_HELP) {
    const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
    return info != nullptr ? info->hItemHandle : 0;
  }
  // The context menu gives screen coordinates, and the halves are read as signed because a monitor
  // left of or above the main one has negative ones: 0xFFF6 is -10, not 65526.
  POINT point{static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))),
              static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)))};
  ScreenToClient(dialog, &point);
  HWND control = ChildWindowFromPointEx(dialog, point, CWP_SKIPTRANSPARENT | CWP_SKIPINVISIBLE);
  // The first search passes over transparent windows so that it finds what lies beneath them. If
  // that gives nothing but the dialog itself, they are let in, since the point may lie on one of
  // them.
  if (control == 0 || control == dialog) control = ChildWindowFromPointEx(dialog, point, CWP_SKIPINVISIBLE);
  return control;
}

HTMLHELPPROC DLG_HtmlHelpEntry() {
  // The library is loaded on first use and kept for the life of the module. A failed load is
  // remembered too: the entry stays null and is not tried again.
  static HTMLHELPPROC entry = [] {
    HMODULE module = LoadLibraryA("hhctrl.dll");
    return module != 0 ? reinterpret_cast<HTMLHELPPROC>(GetProcAddress(module, "HtmlHelpW")) : nullptr;
  }();
  return entry;
}

// Answers 1 on each path, also when no help can be shown.
INT_PTR DLG_ShowHelp(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int32_t group, DLGCALL*) {
  UISESSION* session = SessionOf(dialog);
  if (group == kUiNoGroup || session == nullptr || session->helpPath[0] == 0) return 1;
  const char16_t* extension = HelpExtension(session->helpPath);
  if (!SameNoCase(extension, u".hlp") && !SameNoCase(extension, u".chm")) return 1;
  const CTLGROUP* g = CTX_GroupOfDlg(dialog, group);
  if (g == nullptr) return 1;
  HWND control = 0, target = dialog;
  UINT command = HELP_CONTEXT;
  uint32_t helpId = 0;
  uintptr_t data = 0;
  if (message == WM_NOTIFY) {
    // The sheet's Help button asks for the page as a whole, so the group's help id is used and no
    // control is looked up.
    helpId = g->helpId;
    data = helpId;
  } else {
    control = DLG_HelpControl(dialog, message, lParam);
    if (message == WM_HELP) {
      command = HELP_WM_HELP;
      target = control;
    } else {
      command = HELP_CONTEXTMENU;
      target = static_cast<HWND>(wParam);
    }
    helpId = HelpIdOf(g, control);
    // WinHelp takes the whole pair table and finds the control's entry itself. The id looked up
    // here serves HTML Help and, when it is 0, stops the call for a control without help.
    data = reinterpret_cast<uintptr_t>(g->helpPairs);
  }
  if (helpId == 0) return 1;
  DLG_OpenHelpFile(target, session->helpPath, command, data, helpId);
  return 1;
}

// Each viewer uses its own arguments: WinHelp the target, command and data, HTML Help only the
// context id. An extension other than these two opens nothing.
void DLG_OpenHelpFile(HWND target, const char16_t* path, UINT command, uintptr_t data, uint32_t context) {
  const char16_t* extension = HelpExtension(path);
  if (SameNoCase(extension, u".hlp")) {
    WinHelpW(target, path, command, data);
  } else if (SameNoCase(extension, u".chm")) {
    if (HTMLHELPPROC htmlHelp = DLG_HtmlHelpEntry()) htmlHelp(0, path, HH_HELP_CONTEXT, context);
  }
}

INT_PTR DLG_OnHelp(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int32_t group, DLGCALL* call) {
  return DLG_ShowHelp(dialog, message, wParam, lParam, group, call);
}

INT_PTR DLG_CloseHelp(HWND dialog, UINT, WPARAM, LPARAM, int32_t, DLGCALL*) {
  UISESSION* session = SessionOf(dialog);
  // Only the WinHelp viewer is told to quit. An empty path has no extension and so skips the call.
  if (session != nullptr && SameNoCase(HelpExtension(session->helpPath), u".hlp"))
    WinHelpW(dialog, session->helpPath, HELP_QUIT, 0);
  CTX_FreeAuxOf(dialog);
  return 0;
}

INT_PTR DLG_OnDestroySubDialog(HWND dialog, UINT, WPARAM, LPARAM, int32_t, DLGCALL*) {
  // A sub-dialog ended with EndDialog hears no PSN_APPLY or PSN_RESET: the
  // records its controls kept go with it.
  CTX_FreeAuxOf(dialog);
  return 0;
}

// ---- the driver's messages and the rest -----------------------------------------------------

INT_PTR DLG_OnMeasureItem(HWND dialog, UINT, WPARAM wParam, LPARAM lParam, int32_t, DLGCALL*) {
  // Works from the control id and the screen resolution alone. Windows may send this message while
  // the controls are being created, before WM_INITDIALOG has attached a sheet to the dialog.
  auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
  if (item == nullptr) return 0;
  const HDC dc = GetDC(dialog);
  item->itemHeight = static_cast<UINT>(UTL_ScaleToDpi(dc, PG_IsFixedKey(static_cast<int32_t>(wParam)) ? 26 : 15,
                                                      LOGPIXELSY));
  ReleaseDC(dialog, dc);
  return 0;
}

INT_PTR DLG_OnGetValue(HWND, UINT, WPARAM, LPARAM lParam, int32_t group, DLGCALL*) {
  // The key goes back through the pointer in lParam, not as the answer, which is 0 in each case.
  // The sender therefore has to read its own variable.
  if (lParam != 0) *reinterpret_cast<int32_t*>(lParam) = group;
  return 0;
}

INT_PTR DLG_OnShowMessage(HWND dialog, UINT, WPARAM, LPARAM, int32_t, DLGCALL*) {
  UISESSION* session = SessionOf(dialog);
  if (session == nullptr || session->marginMessage == nullptr) return 0;
  char16_t caption[128] = {};
  sys_LoadString(kStrCaption, caption, 128);
  // The pair holds up to two texts, each shown in a box of its own; a missing one is skipped.
  for (uint32_t i = 0; i < 2; ++i) {
    int status = 0;
    const char16_t* text = UTL_PairGet(session->marginMessage, i, &status);
    if (text != nullptr) sys_MessageBox(dialog, text, caption, MB_ICONWARNING);
  }
  // Released once shown, so that a second posted message finds nothing and returns at the top.
  UTL_PairFree(&session->marginMessage);
  return 0;
}

// Serves kCtlStepOption, with the control id in wParam: moves the control on to another option and
// then runs the same refresh as a change made by the user.
INT_PTR DLG_OnRefreshMsg(HWND, UINT, WPARAM wParam, LPARAM, int32_t, DLGCALL* call) {
  const CTLENTRY* entry = DLG_FindEntryById(call, static_cast<int32_t>(wParam));
  if (entry == nullptr) return 1;
  const int answer = CTL_CycleOption(call->context, entry);
  FinishChange(call->context);
  return answer;
}

INT_PTR DLG_OnPaintPalette(HWND, UINT message, WPARAM wParam, LPARAM lParam, int32_t, DLGCALL* call) {
  // Each entry gets the message, since a paint or palette change names no single control. If no
  // control answers, the result 0 leaves the default handling to run as well.
  return CTL_DispatchGroup(call->context, message, wParam, lParam, call->entries, call->count, 0);
}

INT_PTR DLG_OnCtlColor(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*) { return 0; }

// An answer of 0 lets the wizard finish.
INT_PTR DLG_OnWizFinish(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*) { return 0; }
