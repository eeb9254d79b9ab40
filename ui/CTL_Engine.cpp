// The control engine's core: the kind table, option states and how a
// control shows them, the write-back of a value through the constraint
// check, the refresh that follows a change, the group services and the
// kinds that need no more than a few lines (radio, check box, label,
// option note, state text, scroll bar, trackbar, sub-dialog button).
#include "ui/DLG_SubDialog.h"
#include "ui/CTL_Engine.h"

#include <cstring>

#include "platform/globalmem/GlobalMem.h"
#include "platform/comctl/PropSheet.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DMD_ItemDefs.h"
#include "settings/store/DMD_PrinterDefaults.h"
#include "settings/store/DMD_ValueAttrs.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/DLG_Frame.h"
#include "ui/CNF_Conflict.h"
#include "ui/UTL_Display.h"
#include "ui/UTL_Text.h"
#include "ui/pages/PIC_Bitmaps.h"

namespace {

struct KindPair {
  uint16_t kind;
  CTLPROC handler;
};
// Kinds 0 and 3 work only through their own callbacks.
constexpr KindPair kKindTable[14] = {
    {kCtlList, CTL_ListProc},          {kCtlItemList, CTL_ListProc2},     {kCtlEdit, CTL_EditNumberProc},
    {kCtlRadio, CTL_RadioGroupProc},   {kCtlButton, CTL_SubDialogButtonProc},
    {kCtlCheck, CTL_CheckBoxProc},     {kCtlScroll, CTL_ScrollBarProc},   {kCtlCombo, CTL_SpinProc},
    {kCtlLabel, CTL_LabelProc},        {kCtlDispList, CTL_OptionNoteProc}, {kCtlSlider, CTL_SliderProc},
    {kCtlTextList, CTL_OptionIconProc}, {kCtlBitmap, PIC_BitmapCtlProc},  {kCtlStateText, CTL_StateTextProc},
};

// Settings above this are pseudo settings that no device mode holds.
constexpr DDMID kPseudoFirst = 0x9000;

// State 6 both hides and disables a control, so it is listed here and in Disabled.
bool Shown(uint16_t state) { return state != 6; }
bool Disabled(uint16_t state) { return state == 1 || state == 6 || state == 15; }
// Whether an item in this state may become the control's current item. State 15 counts although
// Disabled greys it, so an entry can settle on an item it shows greyed.
bool Selectable(uint16_t state) { return state == 0 || state == 14 || state == 15; }

// Finds the session through the call's dialog; a null context gives null, so callers test the
// session and not the context.
UISESSION* SessionOf(const CTLCALLCTX* context) {
  return context != nullptr ? CTX_SessionFromDlg(context->dialog) : nullptr;
}

HANDLE PrinterOf(const CTLCALLCTX* context) {
  UISESSION* session = SessionOf(context);
  return session != nullptr ? session->printer : 0;
}

// The resolver takes a flag as the value itself, every other number by
// its address and a text as the text.
const void* CstValue(uint16_t type, const void* value) {
  // A flag holding 1 leaves here as the pointer value 1, not as an address, and must never be
  // dereferenced. The read takes 32 bits, so the caller's buffer has to hold at least four bytes
  // even for a flag. Other types and a null value pass through untouched.
  if (type != DMA_TYPE_FLAG || value == nullptr) return value;
  return reinterpret_cast<const void*>(static_cast<uintptr_t>(*static_cast<const uint32_t*>(value)));
}

// The value of option n as the comparators take it.
const void* OptionValue(const DDD_OPTION_LIST* list, uint32_t n) {
  // The entry's value field is pointer-sized and holds either a text's address or the bits of a
  // number. For numbers the address of the field itself is returned, so the result points into the
  // list and lives no longer than the list does. The index is not checked here; callers must keep
  // it below the list's count.
  const DDD_OPTION_ENTRY& e = list->entries[n];
  return list->valueType == DMA_TYPE_STRING ? e.value : static_cast<const void*>(&e.value);
}

// A setting's current value, as the option lists keep values: numbers in
// the low bytes, texts as their address.
bool CurrentValue(const CTLCALLCTX* context, DDMID id, uint16_t* type, uintptr_t* value) {
  alignas(8) uint8_t raw[8] = {};
  uint16_t t = 0;
  uint32_t size = 0;
  if (dma_GetValueEx(id, context->devmode, context->settings, &t, &size, raw) != DMA_OK) return false;
  *value = 0;
  // The target was cleared just above, so a narrow number leaves the upper bytes zero: a two-byte
  // 0x0104 becomes 0x0104 in the full word. At most four bytes are copied for numbers, while texts
  // and fonts need the full address. On a failed read the function returns before touching the
  // output.
  if (t == DMA_TYPE_STRING || t == DMA_TYPE_LOGFONT) std::memcpy(value, raw, sizeof(uintptr_t));
  else std::memcpy(value, raw, size < 4 ? size : 4);
  if (type != nullptr) *type = t;
  return true;
}

// The item's current option: its index in the list (-6 when none).
int32_t FindCurrentOption(const CTLCALLCTX* context, const DDD_OPTION_LIST* list, DDMID id) {
  uintptr_t value = 0;
  if (list == nullptr || !CurrentValue(context, id, nullptr, &value)) return kUiNoItem;
  // The comparator wants a text's address directly but a number by its address, the same split
  // OptionValue makes for the list side. The local value therefore has to outlive the search
  // below.
  const void* sought = list->valueType == DMA_TYPE_STRING ? reinterpret_cast<const void*>(value)
                                                          : static_cast<const void*>(&value);
  return CTX_FindOption(list, sought, list->valueType);
}

// The current option of the entry's current item (-6 when none).
int32_t CurrentOptionOf(const CTLCALLCTX* context, const CTLENTRY* entry) {
  // Two steps: the index of the entry's current item, then the option recorded for that item. A
  // negative index means there is no current item and ends in the same -6 as a missing option, so
  // callers need one test, below zero, for both.
  const int32_t n = CTX_CurIndex(context->dialog, entry);
  return n >= 0 ? CTX_ItemAt(context->dialog, entry, n) : kUiNoItem;
}

// One constraint resolution: the whole setting (option null) or one
// option; the outcome lands in state.
bool Resolve(const CTLCALLCTX* context, DDMID id, const DDD_OPTION_LIST* list, int32_t option, CST_STATE* state) {
  // A null state counts as failure, so callers can pass the result of a state lookup straight in
  // without testing it first.
  if (state == nullptr) return false;
  // Any negative option selects the whole setting. In that mode the list is not read and may be
  // null, as StateAlone passes it; with an option of 0 or more the list must exist and hold that
  // index.
  const bool whole = option < 0;
  const uint16_t rc =
      cst_Resolve(whole ? 1 : 2, PrinterOf(context), context->model, context->devmode, context->settings, nullptr,
                  id, whole ? 0 : list->valueType,
                  whole ? nullptr : CstValue(list->valueType, OptionValue(list, static_cast<uint32_t>(option))),
                  state, nullptr, 0);
  return rc == 0;
}

// The state of a setting resolved alone, value attributes first.
uint16_t StateAlone(CTLCALLCTX* context, DDMID id) {
  // When the dialog already tracks this setting, the resolution writes into that shared state, so
  // the tracked outcome is updated as a side effect. Otherwise a temporary state is allocated and
  // freed before returning. A failed resolution leaves the code at 0, which CTL_ShowByState treats
  // as shown and enabled.
  CST_STATE* own = CTX_SettingCstOfDlg(context->dialog, id);
  CST_STATE* fresh = own == nullptr ? cst_AllocState() : nullptr;
  CST_STATE* state = own != nullptr ? own : fresh;
  uint16_t code = 0;
  if (Resolve(context, id, nullptr, -1, state)) code = state->outcome;
  if (fresh != nullptr) cst_FreeState(fresh);
  uint16_t byAttrs = code;
  // The tracked state is read back after the resolution, and what that lookup stores in byAttrs
  // replaces the bare outcome. Without a tracked state the outcome itself is returned.
  if (own != nullptr) CTX_GetState(context->dialog, id, &byAttrs, nullptr);
  return byAttrs;
}

// Takes 64-bit arguments so a scroll target that leaves the 32-bit range can be limited before it
// is narrowed. It expects lo to be no greater than hi.
int64_t Clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

// ---- shared helpers ------------------------------------------------------------

int CTL_NotifyCode(UINT event, LPARAM lParam) {
  // Gives 0 for events other than WM_NOTIFY and for a null lParam, so callers can compare the code
  // without first testing the event. The unsigned NMHDR code is turned into a signed int, because
  // notification codes count down from zero: PSN_SETACTIVE arrives as -200.
  if (event != WM_NOTIFY || lParam == 0) return 0;
  return static_cast<int>(reinterpret_cast<const NMHDR*>(lParam)->code);
}

// A refresh has two sources: the engine's own kCtlRefresh after a value change, and the property
// sheet activating the page. Handlers that must set ranges or tick marks once per activation tell
// the two apart by testing for WM_NOTIFY afterwards.
bool CTL_IsRefresh(UINT event, LPARAM lParam) {
  return event == kCtlRefresh || CTL_NotifyCode(event, lParam) == static_cast<int>(PSN_SETACTIVE);
}

HWND CTL_Window(const CTLCALLCTX* context, const CTLENTRY* entry) {
  if (context == nullptr || entry == nullptr || entry->controlId == kUiNone) return 0;
  return GetDlgItem(context->dialog, entry->controlId);
}

// Returns 0 both for a real state of 0 and when no state is recorded for the option, so a caller
// cannot tell the two apart and treats an unknown option as available.
uint16_t CTL_OptionState(HWND dialog, DDMID id, int32_t n) {
  uint16_t code = 0;
  return CTX_GroupItemState(dialog, id, n, &code, nullptr) != 0 ? code : 0;
}

// Reads a numeric setting as an int. Returns 0, leaving the outputs untouched, when the read fails
// or the setting is a text or font, whose raw bytes hold an address rather than a number.
int CTL_ItemValue(const CTLCALLCTX* context, DDMID id, uint16_t* type, int32_t* value) {
  if (context == nullptr || value == nullptr) return 0;
  alignas(8) uint8_t raw[8] = {};
  uint16_t t = 0;
  uint32_t size = 0;
  if (dma_GetValueEx(id, context->devmode, context->settings, &t, &size, raw) != DMA_OK) return 0;
  if (t == DMA_TYPE_STRING || t == DMA_TYPE_LOGFONT) return 0;
  *value = ddd_VariantToInt(t, raw);
  if (type != nullptr) *type = t;
  return 1;
}

int32_t CTL_ScaleValue(int direction, DDMID id, uint16_t type, int32_t value) {
  // The stored width is 32 bits for the step settings and 1856, else 16.
  const bool wide = (id >= 392 && id <= 403) || id == 1856;
  // The scaler works through addresses, so the local variables must have the width it expects for
  // the setting. Each output starts as a copy of the input, which makes the unscaled value the
  // result if the scaler writes nothing.
  if (wide) {
    int32_t out = value;
    UTL_ScaleForDisplay(direction, id, type, &value, &out);
    return out;
  }
  if (type == DMA_TYPE_USHORT || type == DMA_TYPE_BYTE) {
    // Unsigned types use an unsigned local so that large values survive: 40000 stays 40000 here,
    // where the signed branch below would read the same bits as -25536.
    uint16_t in = static_cast<uint16_t>(value), out = in;
    UTL_ScaleForDisplay(direction, id, type, &in, &out);
    return out;
  }
  int16_t in = static_cast<int16_t>(value), out = in;
  UTL_ScaleForDisplay(direction, id, type, &in, &out);
  return out;
}

// ---- kinds and states ------------------------------------------------------------

CTLPROC CTL_DefaultHandler(uint16_t kind) {
  // A linear search over the table. Null means the kind has no default handler, so callers must be
  // ready for it.
  for (const KindPair& pair : kKindTable)
    if (pair.kind == kind) return pair.handler;
  return nullptr;
}

// An explicit kind on the list wins. Otherwise the shape decides: texts give 6 and exactly two
// 32-bit numbers give 4, where the two entries are the ends of a range; anything else gives 2, a
// list of separate options. Two LONG entries 0 and 100 are thus a range of 0 to 100, while two
// USHORT entries are two options. Kind 0 means there is nothing to choose from.
uint16_t CTL_ListKind(const DDD_OPTION_LIST* list) {
  if (list == nullptr) return 0;
  if (list->kind != 0) return list->kind;
  if (list->count == 0 || list->entries == nullptr) return 0;
  if (list->valueType == DMA_TYPE_STRING) return 6;
  const bool wide = list->valueType == DMA_TYPE_LONG || list->valueType == DMA_TYPE_ULONG;
  return wide && list->count == 2 ? 4 : 2;
}

// The context's own range lookup has priority; deriving the ends from the list is the fallback.
// That fallback applies when the list carries no explicit kind and has at least two entries. On
// failure 0 is returned and the caller must not rely on the two ends.
int CTL_GetRange(const CTLCALLCTX* context, const CTLENTRY* entry, int32_t* low, int32_t* high) {
  if (context == nullptr || entry == nullptr || low == nullptr || high == nullptr) return 0;
  if (CTX_GetRange(context, entry, low, high) != 0) return 1;
  const DDD_OPTION_LIST* list = CTX_CurOptionList(context->dialog, entry);
  if (list == nullptr || list->kind != 0 || list->count < 2) return 0;
  const uint16_t kind = CTL_ListKind(list);
  if (kind == 4) {
    *low = ddd_VariantToInt(list->valueType, &list->entries[0].value);
    *high = ddd_VariantToInt(list->valueType, &list->entries[1].value);
    return 1;
  }
  if (kind != 6) return 0;
  // For a text range the two entries are sample texts whose lengths are the limits: entries "0"
  // and "00000000" give a low of 1 and a high of 8. A null text counts as length 0. Lengths are
  // counted in UTF-16 units, not in characters.
  auto length = [](const void* text) {
    int32_t n = 0;
    for (const auto* p = static_cast<const char16_t*>(text); p != nullptr && *p != 0 && n < INT32_MAX; ++p) ++n;
    return n;
  };
  *low = length(list->entries[0].value);
  *high = length(list->entries[1].value);
  return 1;
}

// The common mapping from state to window: 6 hides, and 1, 6 and 15 disable. State 14 stays
// enabled here, so kinds that need a fixed setting to be locked, such as edits and lists, have
// their own mapping. Returns 0 when there is no window.
int CTL_ShowByState(HWND window, uint16_t state) {
  if (window == 0) return 0;
  ShowWindow(window, Shown(state) ? SW_SHOW : SW_HIDE);
  EnableWindow(window, Disabled(state) ? 0 : 1);
  return 1;
}

int CTL_EditShowByState(HWND window, int32_t controlId, uint16_t state) {
  const HWND edit = GetDlgItem(window, controlId);
  if (edit == 0) return 0;
  // An edit stays writable unless its setting is fixed (14), which keeps
  // it readable and selectable; 15 leaves it enabled.
  ShowWindow(edit, Shown(state) ? SW_SHOW : SW_HIDE);
  // This differs from CTL_ShowByState on purpose of the two states named above: 14 turns into
  // read-only instead of a disabled window. The read-only flag is sent on each call, so an edit
  // leaving state 14 becomes writable again.
  EnableWindow(edit, state == 1 || state == 6 ? 0 : 1);
  SendMessageW(edit, EM_SETREADONLY, state == 14 ? 1 : 0, 0);
  return 1;
}

int CTL_ApplyState(HWND dialog, const CTLENTRY* entry, uint16_t* state) {
  if (entry == nullptr) return 0;
  uint16_t code = 0;
  if (CTX_CtlState(dialog, entry, &code, nullptr) == 0) return 0;
  // The state is handed out before the window is looked at, so a caller may receive it even though
  // the function then returns 0 for a missing window.
  if (state != nullptr) *state = code;
  const HWND window = GetDlgItem(dialog, entry->controlId);
  if (entry->kind == kCtlEdit) return CTL_EditShowByState(dialog, entry->controlId, code);
  if (entry->kind == kCtlList) {
    if (window == 0) return 0;
    ShowWindow(window, Shown(code) ? SW_SHOW : SW_HIDE);
    // A list has no read-only mode to fall back on, so a fixed setting, state 14, disables it
    // along with 1, 6 and 15.
    EnableWindow(window, code == 1 || code == 6 || code == 14 || code == 15 ? 0 : 1);
    return 1;
  }
  return CTL_ShowByState(window, code);
}

// ---- write-back and refresh --------------------------------------------------------

namespace {

constexpr DDMID kIdColourMode = 270, kIdMonoOnly = 5202;
constexpr uint32_t kMonoOnly = 1, kBlackAndWhite = 1;
constexpr UINT kStrMonoOnly = 746;

// A printer set to print black and white only (5202 of 1 on its device
// sheet) has every page's apply put the colour mode back to black and
// white; another mode is refused where it is picked, with a box that says
// why, rather than shown and then lost.
bool RefusedColourMode(CTLCALLCTX* context, DDMID id, uint16_t type, const void* value) {
  // The check concerns one setting. Texts pass, and so does choosing black and white itself, since
  // that is the mode the printer would be put back to.
  if (id != kIdColourMode || type == DMA_TYPE_STRING ||
      static_cast<uint32_t>(ddd_VariantToInt(type, value)) == kBlackAndWhite)
    return false;
  alignas(8) uint8_t raw[8] = {};
  uint16_t heldType = 0;
  uint32_t size = 0;
  // The refusal applies only if the printer's setting can be read and equals 1. A failed read lets
  // the change through to the normal constraint check.
  if (dma_GetValueEx(kIdMonoOnly, context->devmode, context->settings, &heldType, &size, raw) != DMA_OK ||
      static_cast<uint32_t>(ddd_VariantToInt(heldType, raw)) != kMonoOnly)
    return false;
  // The printer's setting is no page's of a document sheet: its list is
  // taken for the box alone.
  DDD_OPTION_LIST* held = nullptr;
  const bool heldListed = CTX_AcquireOptionList(context->dialog, CTX_ResModule(), context->model, kIdMonoOnly,
                                                nullptr, &held) == 0;
  // Returns an empty text instead of null when the list, the option or its name is missing, so the
  // formatter below gets a valid string for every placeholder.
  auto optionName = [](const DDD_OPTION_LIST* list, const void* v, uint16_t t) -> const char16_t* {
    const int32_t n = list != nullptr ? CTX_FindOption(list, v, t) : kUiNoItem;
    return n >= 0 && list->entries[n].name != nullptr ? list->entries[n].name : u"";
  };
  auto titleOf = [](const DDD_OPTION_LIST* list) {
    const char16_t* title = ddd_ListGetTitle(list);
    return title != nullptr ? title : u"";
  };
  const DDD_OPTION_LIST* mode = CTX_OptionListOfItem(context, kIdColourMode);
  char16_t* text = nullptr;
  // The titles and names are pointers into the two lists, so the message must be built before the
  // printer setting's list is released below.
  UTL_FormatResString(nullptr, &text, 0, kStrMonoOnly, titleOf(mode), optionName(mode, value, type), titleOf(held),
                      optionName(held, raw, heldType));
  // Released only when the acquisition succeeded, to keep the reference count balanced. The colour
  // mode's list was merely looked up, so it is not released here.
  if (heldListed) CTX_ReleaseOptionList(context->dialog, kIdMonoOnly);
  // If the message could not be formatted, the box gets the string's resource id instead of the
  // finished text and still explains the refusal.
  UTL_ResMessageBox(context->dialog, kStrCaption, nullptr, MB_ICONWARNING | MB_OK,
                    text != nullptr ? kUiNone : static_cast<int32_t>(kStrMonoOnly), text);
  CTX_FreeMem(text);
  return true;
}

}  // namespace

// Writes one value if the constraints allow it. Results: 1 written, 2 refused, 3 equal to the
// current value, -1 failure. With 1 the changed keys go to the caller, who owns them; with any
// other result the key list stays null. Checks run from cheap to costly, so an unchanged value
// never reaches a message box.
int CTL_WriteCtlValue(CTLCALLCTX* context, const CTLENTRY* entry, const CTLITEMREC* item, uint16_t type,
                      const void* value, uint16_t** keys) {
  if (keys != nullptr) *keys = nullptr;
  if (context == nullptr || item == nullptr || value == nullptr || keys == nullptr) return -1;
  UISESSION* session = SessionOf(context);
  if (session == nullptr) return -1;
  // Message boxes of the constraint check pump messages; a write they
  // reach is refused rather than nested.
  if (session->writeBackBusy != 0) return 2;
  session->writeBackBusy = 1;
  // Clears the busy mark on every way out of the function. A return that left it set would make
  // the session refuse all later writes.
  struct Release {
    UISESSION* s;
    ~Release() { s->writeBackBusy = 0; }
  } release{session};

  const DDMID id = item->id;
  DDD_MODEL* model = context->model;
  const auto* attrs = model != nullptr ? static_cast<const DMD_VALUE_ATTRS*>(model->specialFiles) : nullptr;
  // A setting that the model's value attributes flag is refused before its current value is even
  // read.
  if (dmd_IsValueAttrFlag(id, attrs) != 0) return 2;

  uint16_t currentType = 0;
  uintptr_t current = 0;
  if (!CurrentValue(context, id, &currentType, &current)) return -1;
  const void* currentValue =
      type == DMA_TYPE_STRING ? reinterpret_cast<const void*>(current) : static_cast<const void*>(&current);
  // Equality is reported separately from refusal so that callers do not redraw or post a change.
  // Clicking the option that is already current ends here.
  if (ddd_CompareValues(type, currentValue, value) == 0) return 3;

  const DDD_OPTION_LIST* list = CTX_OptionListOfItem(context, id);
  const uint16_t kind = CTL_ListKind(list);
  if (kind == 0) return -1;
  if (RefusedColourMode(context, id, type, value)) return 2;
  CST_STATE* state = nullptr;
  int mode = 1;
  // A range has no separate options, so the setting as a whole is resolved with the new value in
  // mode 1. For other kinds the value must be one of the listed options, and that option's own
  // state is resolved in mode 2. A value that is not in the list fails with -1.
  if (kind == 4 || kind == 6) {
    state = CTX_SettingCstOfDlg(context->dialog, id);
  } else {
    const int32_t n = CTX_FindOption(list, value, type);
    if (n == kUiNoItem) return -1;
    state = CTX_SettingItemCstOfDlg(context->dialog, id, n);
    mode = 2;
  }
  if (state == nullptr) return -1;
  if (cst_Resolve(mode, session->printer, model, context->devmode, context->settings, nullptr, id, type,
                  CstValue(type, value), state, nullptr, 0) != 0)
    return -1;
  uint16_t* changed = nullptr;
  // This is where the write is decided. The resolution above only filled the state; the conflict
  // step takes that state and answers 4 when the change stands. It may also hand back a key list,
  // which has to be freed on the paths that do not return it.
  const int rc = CNF_OnValueChange(context->dialog, context, entry, model, context->devmode, context->settings, id,
                                   type, value, &changed, state);
  if (rc == 4) {
    // The change stands; the page must still be printable.
    if (dmd_CheckPrintable(context->devmode) == 0) {
      CTX_FreeMem(changed);
      return -1;
    }
    dmd_ApplyValueAttrs(attrs, context->devmode, context->settings, 1);
    *keys = changed;
    return 1;
  }
  CTX_FreeMem(changed);
  return rc == 1 ? -1 : 2;
}

// The form the control handlers use. On success the key list passes to the context as the call's
// result and must not be freed here. The return code is passed on, and handlers use 2 and -1 as
// the sign to put the control back to the stored value.
int CTL_WriteAndPost(CTLCALLCTX* context, const CTLENTRY* entry, const CTLITEMREC* item, uint16_t type,
                     const void* value) {
  uint16_t* keys = nullptr;
  const int rc = CTL_WriteCtlValue(context, entry, item, type, value, &keys);
  if (rc == 1) CTX_SetResult(context, 1, keys, entry);
  else CTX_FreeMem(keys);
  return rc;
}

int CTL_NotifyChanged(CTLCALLCTX* context, const uint16_t* keys) {
  if (context == nullptr) return 0;
  CTX_SetEvent(context, kCtlRefresh);
  if (context->dlgKind == kUiDlgPage) UTL_MarkSheetChanged(context->dialog);
  // Restores the previous cause on each return path, so a nested or failed refresh does not leave
  // a stale entry behind as the origin of later events.
  struct Cause {
    CTLCALLCTX* c;
    const CTLENTRY* before;
    ~Cause() { c->cause = before; }
  } cause{context, context->cause};
  context->cause = context->entry;
  const CTLENTRY* entries = nullptr;
  uint32_t count = 0;
  if (CTX_GroupEntries(context->dialog, context->groupKey, &entries, &count) == 0) return 0;
  if (CTL_ReadGroupValues(context, entries, count) == 0) return 0;
  // The refresh runs twice because it depends on both values and states. The first pass finds the
  // options that match the new values, ahead of resolving states for the current option. The
  // second pass picks the current items again from the states just resolved. The group is told to
  // redraw after that, and the value labels follow last.
  CTL_RefreshGroup(context, entries, count);
  if (CTL_ResolveGroupStates(context, entries, count, kCtlResolveOnChange, keys) == 0) return 0;
  CTL_RefreshGroup(context, entries, count);
  CTL_DispatchGroup(context, kCtlRefresh, 0, reinterpret_cast<LPARAM>(keys), entries, count, 0);
  DLG_ValueLabels(context, entries, count, keys);
  return 1;
}

// Copies the numeric settings from the device mode into the item records. Pseudo settings are
// skipped because no device mode holds them. The first setting that cannot be read ends the pass
// with 0, leaving the earlier records already updated.
int CTL_ReadGroupValues(CTLCALLCTX* context, const CTLENTRY* entries, uint32_t count) {
  if (context == nullptr || (entries == nullptr && count > 0)) return 0;
  for (uint32_t e = 0; e < count; ++e) {
    const CTLENTRY* entry = &entries[e];
    for (uint32_t i = 0; i < entry->itemCount; ++i) {
      CTLITEMREC* item = CTX_ItemAtIndex(context, entry, static_cast<int32_t>(i));
      if (item == nullptr || item->id >= kPseudoFirst) continue;
      alignas(8) uint8_t raw[8] = {};
      uint32_t size = 0;
      if (dma_GetValueEx(item->id, context->devmode, context->settings, &item->type, &size, raw) != DMA_OK)
        return 0;
      // Texts and fonts are read where they live; the record keeps numbers.
      item->value = item->type == DMA_TYPE_STRING || item->type == DMA_TYPE_LOGFONT
                        ? 0
                        : static_cast<uint32_t>(ddd_VariantToInt(item->type, raw));
    }
  }
  return 1;
}

// Brings one control's bookkeeping in line with the settings without drawing. It settles which
// item is current and records the matching option for each listed item. An entry without control
// state, such as one never acquired, returns 0.
int CTL_RefreshCtl(CTLCALLCTX* context, const CTLENTRY* entry) {
  if (context == nullptr || entry == nullptr) return 0;
  CTLSTATE* state = CTX_CtlStateOf(context->dialog, entry);
  if (state == nullptr) return 0;
  const HWND dialog = context->dialog;
  auto selectable = [&](DDMID id) {
    uint16_t code = 0;
    return CTX_GetState(dialog, id, &code, nullptr) != 0 && Selectable(code);
  };
  // The current item is kept as long as it still has a list and a selectable state, so a refresh
  // does not jump to another item needlessly.
  if (state->current != kUiNoItem && state->current >= 0 && static_cast<uint32_t>(state->current) < state->count) {
    const DDMID id = state->items[state->current].item.id;
    if (CTX_OptionListAt(dialog, entry, state->current) == nullptr || !selectable(id)) state->current = kUiNoItem;
  }
  for (uint32_t i = 0; i < state->count; ++i) {
    const DDMID id = state->items[i].item.id;
    // The first selectable item takes over when none is current. With item 0 in state 1 and item 1
    // in state 0, item 1 becomes current.
    if (state->current == kUiNoItem && selectable(id)) state->current = static_cast<int32_t>(i);
    const DDD_OPTION_LIST* list = CTX_OptionListAt(dialog, entry, static_cast<int32_t>(i));
    // Ranges have no option index, so their record is left alone. For option lists a value that
    // matches nothing is stored as -6 in unsigned form, and it reads as -6 again once converted
    // back to signed.
    if (CTL_ListKind(list) == 1 || CTL_ListKind(list) == 2)
      state->items[i].state = static_cast<uint32_t>(FindCurrentOption(context, list, id));
  }
  // A control with a single item keeps that item current even when it is not selectable, so it
  // still has a setting whose state can be shown.
  if (state->count == 1 && state->current == kUiNoItem) state->current = 0;
  return 1;
}

int CTL_RefreshGroup(CTLCALLCTX* context, const CTLENTRY* entries, uint32_t count) {
  if (context == nullptr || (entries == nullptr && count > 0)) return 0;
  for (uint32_t e = 0; e < count; ++e) CTL_RefreshCtl(context, &entries[e]);
  return 1;
}

int CTL_ResolveGroupStates(CTLCALLCTX* context, const CTLENTRY* entries, uint32_t count, uint16_t mask,
                           const uint16_t* keys) {
  (void)keys;
  if (context == nullptr || (entries == nullptr && count > 0)) return 0;
  const HWND dialog = context->dialog;
  for (uint32_t e = 0; e < count; ++e) {
    const CTLENTRY* entry = &entries[e];
    for (uint32_t i = 0; i < entry->itemCount; ++i) {
      const CTLITEM& item = entry->items[i];
      // The item flags choose in which passes a setting takes part, so the same table serves
      // activation and later changes.
      if ((item.flags & mask) == 0 || item.id >= kPseudoFirst) continue;
      const DDD_OPTION_LIST* list = CTX_OptionListAt(dialog, entry, static_cast<int32_t>(i));
      // A list without options has no states to resolve; skipping it
      // keeps the refresh going so no control is left showing stale
      // settings.
      const uint16_t kind = CTL_ListKind(list);
      if (kind == 0) continue;
      if (!Resolve(context, item.id, list, -1, CTX_SettingCstOfDlg(dialog, item.id))) return 0;
      if (kind == 4 || kind == 6) continue;
      // On activation each option of the list is resolved, since the control is about to offer
      // them all. After a change just the current option is resolved, which saves a constraint run
      // per option but leaves the states of the others as they were; CTL_SelectFromSettings brings
      // them up to date.
      if ((mask & kCtlResolveOnActive) != 0) {
        for (uint32_t n = 0; n < list->count; ++n)
          if (!Resolve(context, item.id, list, static_cast<int32_t>(n),
                       CTX_SettingItemCstOfDlg(dialog, item.id, static_cast<int32_t>(n))))
            return 0;
      } else {
        const int32_t n = CTX_ItemAt(dialog, entry, static_cast<int32_t>(i));
        if (n >= 0 && static_cast<uint32_t>(n) < list->count &&
            !Resolve(context, item.id, list, n, CTX_SettingItemCstOfDlg(dialog, item.id, n)))
          return 0;
      }
    }
  }
  return 1;
}

// Despite its name it selects nothing: it resolves the current setting as a whole and then each of
// its options. Call it before relying on the states of options other than the current one. A list
// marked 4 or 6 is a range and needs no resolution per option.
int CTL_SelectFromSettings(CTLCALLCTX* context, const CTLENTRY* entry) {
  if (context == nullptr || entry == nullptr) return 0;
  const DDMID id = CTX_CurItemValue(context->dialog, entry);
  const DDD_OPTION_LIST* list = CTX_CurOptionList(context->dialog, entry);
  if (list == nullptr) return 0;
  if (!Resolve(context, id, list, -1, CTX_SettingCstOfDlg(context->dialog, id))) return 0;
  if (list->kind == 4 || list->kind == 6) return 1;
  for (uint32_t n = 0; n < list->count; ++n)
    if (!Resolve(context, id, list, static_cast<int32_t>(n),
                 CTX_SettingItemCstOfDlg(context->dialog, id, static_cast<int32_t>(n))))
      return 0;
  return 1;
}

// Prepares a group for use: a control state per entry, then a reference to the option list of each
// real setting and a state for it. Lists are shared and counted, so two entries showing the same
// setting each take a reference. Pair it with CTL_ReleaseGroupLists.
int CTL_AcquireGroupLists(CTLCALLCTX* context, const CTLENTRY* entries, uint32_t count) {
  if (context == nullptr || (entries == nullptr && count > 0)) return 0;
  const HWND dialog = context->dialog;
  UISHEET* sheet = CTX_SheetOfDlg(dialog);
  if (sheet == nullptr || sheet->states == nullptr) return 0;
  for (uint32_t e = 0; e < count; ++e) {
    const CTLENTRY* entry = &entries[e];
    if (entry->controlId != kUiNone && CTX_AddCtlState(dialog, entry, sheet->states->controls) < 0) {
      CTL_ReleaseGroupLists(context, entries, e + 1);
      return 0;
    }
    for (uint32_t i = 0; i < entry->itemCount; ++i) {
      const DDMID id = entry->items[i].id;
      if (id >= kPseudoFirst) continue;
      DDD_OPTION_LIST* list = nullptr;
      const int rc = CTX_AcquireOptionList(dialog, CTX_ResModule(), context->model, id, nullptr, &list);
      if (rc == -2) continue;  // not applicable to this model
      if (rc != 0 || CTX_AddSettingState(dialog, id, list->count) < 0) {
        // The list was acquired but its setting state could not be added, so this item's own
        // reference goes back first. The loop below covers just the items before it.
        if (rc == 0) CTX_ReleaseOptionList(dialog, id);
        // What this entry acquired before item i goes with the rest.
        for (uint32_t j = 0; j < i; ++j)
          if (entry->items[j].id < kPseudoFirst) CTX_ReleaseOptionList(dialog, entry->items[j].id);
        CTX_FreeCtlState(dialog, entry->controlId, sheet->states->controls);
        // The entry in progress was undone by hand above, so the count is e and not e + 1;
        // including it would release its lists a second time.
        CTL_ReleaseGroupLists(context, entries, e);
        return 0;
      }
      // The per-option states follow the list (a second entry showing the
      // same setting finds them sized already).
      SETSTATE* state = CTX_SettingStateOf(dialog, id);
      if (state != nullptr && state->count != list->count && !CTX_AllocItemStates(state, list->count)) {
        CTL_ReleaseGroupLists(context, entries, e + 1);
        return 0;
      }
    }
  }
  return 1;
}

int CTL_ReleaseGroupLists(CTLCALLCTX* context, const CTLENTRY* entries, uint32_t count) {
  if (context == nullptr || (entries == nullptr && count > 0)) return 0;
  const HWND dialog = context->dialog;
  UISHEET* sheet = CTX_SheetOfDlg(dialog);
  UISESSION* session = SessionOf(context);
  for (uint32_t e = 0; e < count; ++e) {
    const CTLENTRY* entry = &entries[e];
    for (uint32_t i = 0; i < entry->itemCount; ++i) {
      const DDMID id = entry->items[i].id;
      // Settings that were not applicable to the model never got a list, so a missing cache record
      // is normal and skipped.
      if (id >= kPseudoFirst || CTX_FindCachedOptionList(dialog, id) == nullptr) continue;
      OPTCACHEREC* record = CTX_FindCachedOptionList(dialog, id);
      // Read before the release, because the record may be gone afterwards. With two controls on
      // one setting the first release sees 2 references and keeps the states; the second sees 1
      // and frees them.
      const bool last = record->references <= 1;
      CTX_ReleaseOptionList(dialog, id);
      // The setting's states go with the last control that shows it.
      if (last && sheet != nullptr && sheet->states != nullptr) CTX_GroupStateFree(id, sheet->states->settings);
    }
    if (session != nullptr && entry->controlId != kUiNone) CTX_RemoveBitmapNode(session, entry->controlId);
    if (sheet != nullptr && sheet->states != nullptr && entry->controlId != kUiNone)
      CTX_FreeCtlState(dialog, entry->controlId, sheet->states->controls);
  }
  return 1;
}

// Puts the settings of a group back to the model's defaults, each through the constraint check.
// The result is a zero-terminated list of the settings that changed, owned by the caller. It can
// be empty; null means bad arguments or no memory. A setting without a default, or one whose
// change does not stand, is passed over and the rest continue.
uint16_t* CTL_ResetGroupDefaults(CTLCALLCTX* context, const CTLENTRY* entries, uint32_t count) {
  if (context == nullptr || (entries == nullptr && count > 0)) return nullptr;
  // The counting loop and the writing loop must skip the same entries, because the first one sizes
  // the array that the second one fills.
  auto skipped = [](const CTLENTRY& entry) {
    return entry.controlId == kUiNone || (entry.optionFlags != nullptr && (*entry.optionFlags & kCtlKeptOnReset) != 0);
  };
  uint32_t items = 0;
  for (uint32_t e = 0; e < count; ++e)
    if (!skipped(entries[e])) items += entries[e].itemCount;
  // One extra element is allocated, and GPTR zeroes the memory, so the list is terminated however
  // few keys are written. Each item adds at most one key, so the array cannot overrun.
  auto* keys = static_cast<uint16_t*>(GlobalAlloc(GPTR, (items + 1) * sizeof(uint16_t)));
  if (keys == nullptr) return nullptr;
  uint32_t written = 0;
  for (uint32_t e = 0; e < count; ++e) {
    if (skipped(entries[e])) continue;
    for (uint32_t i = 0; i < entries[e].itemCount; ++i) {
      const DDMID id = entries[e].items[i].id;
      if (id >= kPseudoFirst) continue;
      uint16_t type = 0;
      uintptr_t value = 0;
      uint32_t size = 0;
      if (dmd_GetItemDefault(context->model, id, &type, &value, &size) == 0) continue;
      CST_STATE* state = cst_AllocState();
      if (state == nullptr) continue;
      // The default arrives as a word: for a text it is the address, for a number it is the bits,
      // which are passed by address.
      const void* v = type == DMA_TYPE_STRING ? reinterpret_cast<const void*>(value) : static_cast<const void*>(&value);
      uint16_t* changed = nullptr;
      if (cst_Resolve(3, PrinterOf(context), context->model, context->devmode, context->settings, nullptr, id, type,
                      CstValue(type, v), state, nullptr, 0) == 0) {
        // Silent: the context's sub-index tells the conflict check not to ask.
        const int32_t sub = context->subIndex;
        context->subIndex = 1;
        const int rc = CNF_OnValueChange(context->dialog, context, &entries[e], context->model, context->devmode,
                                         context->settings, id, type, v, &changed, state);
        // Put back at once, so the silent mode covers this one check and later changes ask the
        // user again.
        context->subIndex = sub;
        if (rc == 4) keys[written++] = id;
      }
      CTX_FreeMem(changed);
      cst_FreeState(state);
    }
  }
  return keys;
}

// Appends keys to the context's zero-terminated list by building a longer one. The count must not
// include a terminator, since a zero among the new keys would hide those after it. With 2 old and
// 3 new keys, 6 elements are allocated and the sixth stays 0.
int CTL_AddRefreshKeys(CTLCALLCTX* context, const uint16_t* keys, uint32_t count) {
  if (context == nullptr || (keys == nullptr && count > 0)) return 0;
  uint32_t old = 0;
  if (context->keyList != nullptr)
    while (context->keyList[old] != 0) ++old;
  auto* grown = static_cast<uint16_t*>(GlobalAlloc(GPTR, (static_cast<size_t>(old) + count + 1) * sizeof(uint16_t)));
  if (grown == nullptr) return 0;
  if (old > 0) std::memcpy(grown, context->keyList, old * sizeof(uint16_t));
  if (count > 0) std::memcpy(grown + old, keys, count * sizeof(uint16_t));
  // The old list is freed only after its content was copied. If the allocation fails, the function
  // has already returned and the context still holds its old list.
  CTX_FreeMem(context->keyList);
  context->keyList = grown;
  return 1;
}

// Builds a two-word copy with the second word replaced; the source record is not changed.
int CTL_CopyPairValue(const uint32_t* record, uint32_t value, uint32_t* copy) {
  if (record == nullptr || copy == nullptr) return 0;
  copy[0] = record[0];
  copy[1] = value;
  return 1;
}

// Makes one control follow another: the setting currently shown by the selector is looked up among
// this entry's items and becomes its current item. Returns 0, with the current item unchanged, if
// the selector is missing, shows no setting, or shows one this entry does not have.
int CTL_SelectByValue(HWND dialog, CTLCALLCTX* context, const CTLENTRY* entry, int32_t group, int32_t controlId) {
  if (context == nullptr || entry == nullptr) return 0;
  const CTLENTRY* selector = CTX_FindCtl(dialog, group, controlId);
  if (selector == nullptr) return 0;
  uint32_t index = 0;
  const DDMID shown = CTX_CurItemValue(dialog, selector);
  if (shown == 0 || CTX_FindItemIndex(entry, shown, &index) == 0) return 0;
  return CTX_SetCurItem(dialog, entry, static_cast<int32_t>(index));
}

// Reads the value of the current item and, when asked, converts it from stored to shown units.
// Fails for texts and fonts, as CTL_ItemValue does.
int CTL_ItemDisplayValue(CTLCALLCTX* context, const CTLENTRY* entry, uint32_t scaleForDisplay, int32_t* value) {
  if (context == nullptr || entry == nullptr || value == nullptr) return 0;
  const DDMID id = CTX_CurItemValue(context->dialog, entry);
  uint16_t type = 0;
  if (CTL_ItemValue(context, id, &type, value) == 0) return 0;
  if (scaleForDisplay != 0) *value = CTL_ScaleValue(kCtlScaleToShown, id, type, *value);
  return 1;
}

// Moves an option list on to the next option that may be chosen, wrapping at the end. It works
// only while the control's own state is 0, and not on ranges. Returns 1 if the option was written,
// was already held, or there was no other to move to.
int CTL_CycleOption(CTLCALLCTX* context, const CTLENTRY* entry) {
  if (context == nullptr || entry == nullptr) return 0;
  const DDD_OPTION_LIST* list = CTX_CurOptionList(context->dialog, entry);
  const DDMID id = CTX_CurItemValue(context->dialog, entry);
  uint16_t state = 0;
  if (list == nullptr || (CTL_ListKind(list) != 1 && CTL_ListKind(list) != 2) || list->count == 0 ||
      CTX_CtlState(context->dialog, entry, &state, nullptr) == 0 || state != 0)
    return 0;
  // A change resolves just the current option's state, so a list control's other options may carry
  // old states. They are resolved anew before the search relies on them.
  if (entry->kind == kCtlList) CTL_SelectFromSettings(context, entry);
  const int32_t current = CurrentOptionOf(context, entry);
  for (uint32_t step = 1; step <= list->count; ++step) {
    // With 3 options and option 2 current, the search tries 0, then 1, then 2 itself. Without a
    // current option it counts from 0, so option 1 is tried first and option 0 last.
    const auto n = static_cast<int32_t>((static_cast<uint32_t>(current < 0 ? 0 : current) + step) % list->count);
    const uint16_t s = CTL_OptionState(context->dialog, id, n);
    // States 0, 4 and 9 allow an option to be chosen here; others are stepped over.
    if (s != 0 && s != 4 && s != 9) continue;
    if (n == current) return 1;
    const int rc = CTL_WriteAndPost(context, entry, CTX_CurItemOfCtl(context->dialog, entry), list->valueType,
                                    OptionValue(list, static_cast<uint32_t>(n)));
    return rc == 1 || rc == 3 ? 1 : 0;
  }
  return 1;
}

// ---- small kinds -------------------------------------------------------------------

int CTL_CheckBoxProc(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  const HWND box = CTL_Window(context, entry);
  if (box == 0) return 0;
  auto show = [&] {
    // Any option other than 0, and also no matching option, shows as unchecked.
    CheckDlgButton(context->dialog, entry->controlId, CurrentOptionOf(context, entry) == 0 ? BST_CHECKED : BST_UNCHECKED);
    CTL_ApplyState(context->dialog, entry, nullptr);
  };
  if (CTL_IsRefresh(event, lParam)) {
    show();
    return 0;
  }
  if (event != WM_COMMAND) return 0;
  if (HIWORD(wParam) != BN_CLICKED) return 1;
  const DDD_OPTION_LIST* list = CTX_CurOptionList(context->dialog, entry);
  if (list == nullptr || list->count < 2) return 0;
  // Option 0 is the checked state.
  const uint32_t n = IsDlgButtonChecked(context->dialog, entry->controlId) == BST_CHECKED ? 0 : 1;
  const int rc = CTL_WriteAndPost(context, entry, CTX_CurItemOfCtl(context->dialog, entry), list->valueType,
                                  OptionValue(list, n));
  // The box already shows the user's click at this point, so a refused or failed write has to draw
  // the old setting back.
  if (rc == 2 || rc == -1) show();
  return 0;
}

int CTL_RadioGroupProc(CTLCALLCTX* context, UINT event, WPARAM, LPARAM lParam) {
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  const void* data = entry != nullptr ? entry->data : nullptr;
  const auto* set = static_cast<const RADIOSET*>(data);
  if (CTL_Window(context, entry) == 0 || set == nullptr || set->ids == nullptr) return 0;
  const DDMID id = CTX_CurItemValue(context->dialog, entry);
  // Redraws the whole set, not just the button that got the event: the position in set->ids is the
  // option index. The entry's state is the starting value for each button and is combined with
  // that option's own state by cst_InitRuleState, so the buttons can differ.
  auto showAll = [&] {
    const int32_t current = CurrentOptionOf(context, entry);
    uint16_t entryState = 0;
    CTX_CtlState(context->dialog, entry, &entryState, nullptr);
    for (uint32_t i = 0; i < set->count; ++i) {
      CheckDlgButton(context->dialog, set->ids[i], static_cast<int32_t>(i) == current ? BST_CHECKED : BST_UNCHECKED);
      uint16_t state = entryState;
      cst_InitRuleState(&state, CTL_OptionState(context->dialog, id, static_cast<int32_t>(i)));
      CTL_ShowByState(GetDlgItem(context->dialog, set->ids[i]), state);
    }
  };
  if (CTL_IsRefresh(event, lParam)) {
    showAll();
    return 0;
  }
  // The event counts only if this entry's button ended up checked, so the buttons that lose their
  // mark do not write anything.
  if (event != WM_COMMAND || IsDlgButtonChecked(context->dialog, entry->controlId) != BST_CHECKED) return 0;
  const DDD_OPTION_LIST* list = CTX_CurOptionList(context->dialog, entry);
  uint32_t n = 0;
  while (n < set->count && set->ids[n] != entry->controlId) ++n;
  // The button's place in the set gives the option number, which must also exist in the list; a
  // model with fewer options than buttons writes nothing for the surplus ones.
  if (list == nullptr || n >= set->count || n >= list->count) return 0;
  const int rc = CTL_WriteAndPost(context, entry, CTX_CurItemOfCtl(context->dialog, entry), list->valueType,
                                  OptionValue(list, n));
  if (rc == 2 || rc == -1) showAll();
  return 0;
}

int CTL_LabelProc(CTLCALLCTX* context, UINT event, WPARAM, LPARAM lParam) {
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  const void* data = entry != nullptr ? entry->data : nullptr;
  const auto* desc = static_cast<const LABELDESC*>(data);
  const HWND label = CTL_Window(context, entry);
  if (label == 0 || desc == nullptr || !CTL_IsRefresh(event, lParam)) return 0;
  // One mode shows the name of the current option and the other a fixed string resource. If the
  // name or string cannot be had, the label keeps its text, but its state is still applied.
  if (desc->mode == kLabelOptionName) {
    const char16_t* name = nullptr;
    if (CTX_OptionNameOfItem(context, CTX_CurItemValue(context->dialog, entry), &name) != 0)
      SetWindowTextW(label, name);
  } else if (desc->mode == kLabelString && static_cast<int32_t>(desc->stringId) > 0) {
    char16_t text[256] = {};
    if (sys_LoadString(desc->stringId, text, 256) != 0) SetWindowTextW(label, text);
  }
  CTL_ApplyState(context->dialog, entry, nullptr);
  return 0;
}

int CTL_OptionNoteProc(CTLCALLCTX* context, UINT event, WPARAM, LPARAM lParam) {
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  const void* data = entry != nullptr ? entry->data : nullptr;
  const HWND note = CTL_Window(context, entry);
  if (note == 0 || !CTL_IsRefresh(event, lParam)) return 0;
  const auto* desc = static_cast<const NOTEDESC*>(data);
  // A note tied to a selector first follows that selector's current setting, so that the text
  // below belongs to what the user is looking at.
  if (desc != nullptr && desc->selectorId != kUiNone)
    CTL_SelectByValue(context->dialog, context, entry, context->groupKey, desc->selectorId);
  const DDD_OPTION_LIST* list = CTX_CurOptionList(context->dialog, entry);
  const char16_t* name = nullptr;
  if (list != nullptr) {
    const int32_t n = list->kind == 6 ? 0 : CurrentOptionOf(context, entry);
    name = ddd_ListGetName(list, n);
  }
  // The note is what follows the option name's last line break.
  const char16_t* note16 = u"";
  if (name != nullptr) {
    const char16_t* after = nullptr;
    for (const char16_t* p = name; *p != 0; ++p)
      if (*p == u'\r') after = p + 1;
    // A name of "Thick\r\nUse tray 1" gives the note "Use tray 1": the search stops behind the
    // last carriage return and a line feed after it is skipped. A name without a carriage return
    // has no note, and the control is cleared so an older note does not stay.
    if (after != nullptr) note16 = *after == u'\n' ? after + 1 : after;
  }
  SetWindowTextW(note, note16);
  CTL_ApplyState(context->dialog, entry, nullptr);
  return 0;
}

int CTL_StateTextProc(CTLCALLCTX* context, UINT event, WPARAM, LPARAM lParam) {
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  const HWND window = CTL_Window(context, entry);
  if (window == 0 || !CTL_IsRefresh(event, lParam) || entry->itemCount == 0) return 0;
  // Resolves the setting afresh instead of reading the control's state, since such a control may
  // show a setting that the dialog does not track.
  uint16_t state = StateAlone(context, CTX_CurItemValue(context->dialog, entry));
  // Without permission, states other than 0 and 6 become 1. A 14, which would otherwise leave the
  // window enabled, is therefore greyed, while 6 stays hidden.
  if (context->permission == 0 && state != 0 && state != 6) state = 1;
  CTL_ShowByState(window, state);
  return 0;
}

int CTL_SubDialogButtonProc(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  // On a refresh the button needs nothing beyond its state, so it shares the state text's
  // handling; a command goes on to the sub-dialog.
  if (CTL_IsRefresh(event, lParam)) return CTL_StateTextProc(context, event, wParam, lParam);
  if (event != WM_COMMAND) return 0;
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  return DLG_SubDialogAction(context, event, wParam, lParam, entry,
                             entry != nullptr ? static_cast<const SUBDLGREC*>(entry->data) : nullptr);
}

int CTL_ScrollBarProc(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  const void* data = entry != nullptr ? entry->data : nullptr;
  const HWND bar = CTL_Window(context, entry);
  const auto* desc = static_cast<const SCROLLDESC*>(data);
  if (bar == 0) return 0;
  int32_t low = 0, high = 0;
  if (CTL_GetRange(context, entry, &low, &high) == 0) return 0;
  const DDMID id = CTX_CurItemValue(context->dialog, entry);
  // A range below zero is shown shifted to start at 0.
  const int64_t shift = low < 0 ? low : 0;
  if (CTL_IsRefresh(event, lParam)) {
    // The range is set when the page is activated; refreshes after a change move just the thumb.
    if (event == WM_NOTIFY) {
      SCROLLINFO range{sizeof(SCROLLINFO), SIF_RANGE, static_cast<int>(low - shift), static_cast<int>(high - shift),
                       0, 0, 0};
      SetScrollInfo(bar, SB_CTL, &range, 1);
    }
    uint16_t state = 0;
    CTX_CtlState(context->dialog, entry, &state, nullptr);
    int32_t value = 0;
    // A disabled or hidden bar keeps its old thumb position.
    if (state != 1 && state != 6 && CTL_ItemValue(context, id, nullptr, &value) != 0) {
      SCROLLINFO pos{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, static_cast<int>(value - shift), 0};
      SetScrollInfo(bar, SB_CTL, &pos, 1);
    }
    return 0;
  }
  if (event != WM_HSCROLL && event != WM_VSCROLL) return 0;
  uint16_t type = 0;
  int32_t value = 0;
  if (CTL_ItemValue(context, id, &type, &value) == 0) return 0;
  // Without a descriptor, or with direction 0, scrolling up raises the value, so a value of 5 goes
  // to 6 on SB_LINEUP. With another direction it goes to 4.
  const bool plain = desc == nullptr || desc->direction == 0;
  const int64_t page = desc != nullptr ? desc->pageStep : 1;
  int64_t next = value;
  switch (LOWORD(wParam)) {
    case SB_TOP: next = plain ? high : low; break;
    case SB_BOTTOM: next = plain ? low : high; break;
    case SB_LINEUP: next = value + (plain ? 1 : -1); break;
    case SB_LINEDOWN: next = value - (plain ? 1 : -1); break;
    case SB_PAGEUP: next = value + (plain ? page : -page); break;
    case SB_PAGEDOWN: next = value - (plain ? page : -page); break;
    case SB_THUMBPOSITION:
    // The message carries the thumb position in 16 bits, read as signed, so positions above 32767
    // cannot be expressed this way.
    case SB_THUMBTRACK: next = static_cast<int64_t>(static_cast<int16_t>(HIWORD(wParam))) + shift; break;
    default: return 1;
  }
  // Steps may run past the ends: 95 plus a page of 10 in a range of 0 to 100 gives 105 and is
  // written as 100. At the end of the range the result equals the current value and nothing is
  // written.
  const auto written = static_cast<int32_t>(Clamp64(next, low, high));
  const int rc = CTL_WriteAndPost(context, entry, CTX_CurItemOfCtl(context->dialog, entry), type, &written);
  // The thumb returns to the value read before the write. It is not moved on success, where the
  // refresh does it.
  if (rc == 2 || rc == -1) {
    SCROLLINFO pos{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, static_cast<int>(value - shift), 0};
    SetScrollInfo(bar, SB_CTL, &pos, 1);
  }
  return 0;
}

int CTL_SliderProc(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  const void* data = entry != nullptr ? entry->data : nullptr;
  const HWND bar = CTL_Window(context, entry);
  const auto* desc = static_cast<const SLIDERDESC*>(data);
  if (bar == 0 || desc == nullptr) return 0;
  const DDMID id = CTX_CurItemValue(context->dialog, entry);
  uint16_t type = 0;
  int32_t value = 0;
  // Read once, before any write, so showPos can put the slider back to the old value after a
  // refusal.
  const bool have = CTL_ItemValue(context, id, &type, &value) != 0;
  auto showPos = [&] {
    uint16_t state = 0;
    CTX_CtlState(context->dialog, entry, &state, nullptr);
    if (have && state != 1 && state != 6)
      SendMessageW(bar, TBM_SETPOS, 1,
                   desc->scaleForDisplay != 0 ? CTL_ScaleValue(kCtlScaleToShown, id, type, value) : value);
  };
  if (CTL_IsRefresh(event, lParam)) {
    if (event == WM_NOTIFY) {
      int32_t low = 0, high = 0;
      if (CTL_GetRange(context, entry, &low, &high) == 0) return 0;
      if (desc->scaleForDisplay != 0) {
        low = CTL_ScaleValue(kCtlScaleToShown, id, type, low);
        high = CTL_ScaleValue(kCtlScaleToShown, id, type, high);
      }
      // The range has to be set before the position, because a trackbar limits the position to its
      // current range. TBM_SETRANGE packs both ends into one LPARAM, so each end must fit into 16
      // bits, in shown units if scaling is on.
      SendMessageW(bar, TBM_SETRANGE, 1, MAKELPARAM(low, high));
      SendMessageW(bar, TBM_SETPAGESIZE, 0, desc->pageSize);
      if (desc->ticFreq != 0) SendMessageW(bar, TBM_SETTICFREQ, desc->ticFreq, 0);
    }
    showPos();
    return 0;
  }
  if (event != WM_HSCROLL && event != WM_VSCROLL) return 0;
  // These codes lead to a write of the slider's position; other codes return 1 and leave the
  // setting alone.
  switch (LOWORD(wParam)) {
    case TB_LINEUP:
    case TB_LINEDOWN:
    case TB_THUMBPOSITION:
    case TB_THUMBTRACK:
    case TB_ENDTRACK: break;
    default: return 1;
  }
  auto pos = static_cast<int32_t>(SendMessageW(bar, TBM_GETPOS, 0, 0));
  // The slider works in shown units when scaling is on, so its position is converted back before
  // it is compared and written.
  if (desc->scaleForDisplay != 0) pos = CTL_ScaleValue(kCtlScaleToStored, id, type, pos);
  const int rc = CTL_WriteAndPost(context, entry, CTX_CurItemOfCtl(context->dialog, entry), type, &pos);
  if (rc == 2 || rc == -1) showPos();
  return 0;
}

// ---- placeholders of later modules -----------------------------------------------

