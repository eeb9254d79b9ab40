// The stamp print settings and their lock.  Setting 5138 lets an
// administrator fix the six information texts for everyone who cannot
// change the machine's settings; the test write to the machine store is
// what tells such a user apart, so it runs only where the lock can apply.
#include "ui/pages/STM_Lock.h"

#include <string>

#include "platform/globalmem/GlobalMem.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/MUI_Host.h"
#include "ui/UI_Services.h"
#include "ui/UTL_Display.h"
#include "ui/pages/PG_Page13.h"
#include "ui/pages/STM_Stamps.h"

namespace {

// PG_ApplyStampLock gives the first state to locked controls. PG_StampRowText leaves out slots
// that are in either state.
constexpr uint16_t kLockShownDisabled = 1, kLockHidden = 6;
constexpr uint16_t kLockResolve = kCtlResolveOnActive | kCtlResolveOnChange;
constexpr uint32_t kLockNoneChars = 128;
constexpr int32_t kLockRadioButtons[] = {1603, 1604, 1605, 1606, 1607, 1608};
constexpr int32_t kLockRadioNeighbours[] = {1609, 1612, 1610, 1611, 1613};
constexpr int32_t kLockSampleChecks[2] = {1584, 1585};
// Two stops for the two tabs of a row, which part the slot's title, its option and its position.
// List boxes measure them in dialog units, not pixels.
constexpr int32_t kLockTabStops[2] = {70, 100};
constexpr DDMID kLockFontSetting = 358;

// The handlers on this page wrap the one in the context: they call it here and do their own work
// before or after it. Without a handler the answer is 0.
int LockRunDefault(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  return context->handler != nullptr ? context->handler(context, event, wParam, lParam) : 0;
}
HWND LockOwn(const CTLCALLCTX* context) { return CTL_Window(context, CTX_GetCtlEntry(context)); }

// The font's attribute settings derived again from the font of set 2.
void LockDeriveFont(CTLCALLCTX* context, bool refresh) {
  // The keys come back as a block that is freed here whatever the outcome. With refresh they are
  // first passed on as changed; without it the settings are derived but no refresh is asked for.
  uint16_t* keys = nullptr;
  uint32_t count = 0;
  if (CTL_DrawSampleText(context, &keys, &count, context->devmode, context->settings, 2) != 0 && keys != nullptr &&
      refresh)
    CTL_AddRefreshKeys(context, keys, count);
  GlobalFree(keys);
}

// A font name that begins no option of the list is taken as changed.
void LockCheckStampFont(CTLCALLCTX* context) {
  const auto* name = static_cast<const char16_t*>(dma_GetValuePointer(context->devmode, context->settings, kLockFontSetting));
  const DDD_OPTION_LIST* list = CTX_OptionListOfItem(context, kLockFontSetting);
  if (name == nullptr || list == nullptr) return;
  const std::u16string text = name;
  for (uint32_t n = 0; n < list->count; ++n) {
    const char16_t* option = list->entries[n].name;
    // The stored name has to be the beginning of an option: a stored "Sans" is found in "Sans
    // Bold", but a stored "Sans Bold" is not found in "Sans". An empty name matches the first
    // option that has a name. A missing value or list returns earlier and derives nothing.
    if (option != nullptr && std::u16string(option).compare(0, text.size(), text) == 0) return;
  }
  LockDeriveFont(context, false);
}

// Runs parallel to kLockPositions below: the place in the array is the only link between a slot
// and its position, so 1298, the third slot, belongs to 353, the third position. Keep both in the
// same order and length.
constexpr CTLITEM kLockSlots[] = {{1296, kLockResolve}, {1297, kLockResolve}, {1298, kLockResolve},
                              {1299, kLockResolve}, {1300, kLockResolve}, {1301, kLockResolve}};
constexpr CTLITEM kLockPositions[] = {{351, kLockResolve}, {352, kLockResolve}, {353, kLockResolve},
                                  {354, kLockResolve}, {355, kLockResolve}, {356, kLockResolve}};
constexpr CTLITEM kLock357[] = {{357, kLockResolve}};
constexpr CTLITEM kLock358[] = {{kLockFontSetting, kLockResolve}};
constexpr CTLITEM kLock359[] = {{359, kLockResolve}};
constexpr CTLITEM kLock360[] = {{360, kLockResolve}};
constexpr CTLITEM kLock361[] = {{361, kLockResolve}};
constexpr CTLITEM kLock373[] = {{373, kLockResolve}};
const LISTDESC kLockSlotRows{kListItemRows, kListShowTitle | kListShowValue, 70, kListFillProc, nullptr, PG_StampRowText,
                         nullptr};
const LISTDESC kLockCombo{kListOptionRows, kListShowValue, 0, 0, nullptr, nullptr, nullptr};
const RADIOSET kLockRadios{6, kLockRadioButtons};
const SUBDLGREC kLockDefaults{kSubDefaults, nullptr, 0};

// Declared ahead because the table below needs its address, while its body stands further down,
// after the helpers it uses.
int PG_G25RadioButton(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);

// The six radio entries share one list of positions and one button set, and differ only in control
// and handler. PG_G25Radio1603 serves the first and also does the set's one-time work.
const CTLENTRY kLockEntries[] = {
    {kUiNone, 0, nullptr, kCtlGroup, PG_G25Group, nullptr, kUiNone, kUiNone, nullptr},
    {1579, 1, kLock357, kCtlGroup, nullptr, nullptr, kUiNone, kUiNone, nullptr},
    {kStmSlotList, 6, kLockSlots, kCtlItemList, PG_G25ItemList1578, &kLockSlotRows, kUiNone, kUiNone, nullptr},
    {kStmSlotCheck, 6, kLockSlots, kCtlCheck, PG_G25Check1369, nullptr, kUiNone, kUiNone, nullptr},
    {kStmSlotRadio, 6, kLockPositions, kCtlRadio, PG_G25Radio1603, &kLockRadios, kUiNone, kUiNone, nullptr},
    {1604, 6, kLockPositions, kCtlRadio, PG_G25RadioButton, &kLockRadios, kUiNone, kUiNone, nullptr},
    {1605, 6, kLockPositions, kCtlRadio, PG_G25RadioButton, &kLockRadios, kUiNone, kUiNone, nullptr},
    {1606, 6, kLockPositions, kCtlRadio, PG_G25RadioButton, &kLockRadios, kUiNone, kUiNone, nullptr},
    {1607, 6, kLockPositions, kCtlRadio, PG_G25RadioButton, &kLockRadios, kUiNone, kUiNone, nullptr},
    {1608, 6, kLockPositions, kCtlRadio, PG_G25RadioButton, &kLockRadios, kUiNone, kUiNone, nullptr},
    {1587, 1, kLock373, kCtlList, PG_G25List1583, &kLockCombo, 1586, 9058, nullptr},
    {kStmSlotFont, 1, kLock358, kCtlList, PG_G25List1581, &kLockCombo, kUiNone, kUiNone, nullptr},
    {kStmSlotSize, 1, kLock359, kCtlList, PG_G25List1583, &kLockCombo, 1582, 9196, nullptr},
    {1584, 1, kLock360, kCtlCheck, PG_G25List1583, nullptr, kUiNone, kUiNone, nullptr},
    {1585, 1, kLock361, kCtlCheck, PG_G25List1583, nullptr, kUiNone, kUiNone, nullptr},
    {kStmSlotDefaults, 0, nullptr, kCtlButton, PG_G25Button1614, &kLockDefaults, kUiNone, kUiNone, nullptr},
};
const CTLGROUP kLockGroup{kLockEntries, sizeof kLockEntries / sizeof kLockEntries[0], 0, nullptr, nullptr, 0};

}  // namespace

const CTLGROUP* STM_LockGroup(uint32_t key) { return key == uint32_t(kStmLockGroup) ? &kLockGroup : nullptr; }

// The order of the tests matters. A sheet without bit 0 is open whatever the rest says; a shell
// user who can write the machine store gets unknown before the value is looked at. For sheet kind
// 1 in the shell, without that right, a read value of 1 means locked and 2 means open.
int PG_StampLockFrom(uint16_t sheetKind, int hostClass, int canWriteMachine, bool read, uint32_t value) {
  if ((sheetKind & 1) == 0) return kStmLockOpen;
  if (hostClass != kMuiNotShell && canWriteMachine != 0) return kStmLockUnknown;
  if (!read) return kStmLockUnknown;
  return value == 1 ? kStmLocked : kStmLockOpen;
}

int PG_StampLockState(const CTLCALLCTX* context) {
  const UISESSION* session = context != nullptr ? CTX_SessionFromDlg(context->dialog) : nullptr;
  if (session == nullptr) return kStmLockUnknown;
  // PG_StampLockFrom makes the same test, but making it here as well avoids the host check and the
  // test write for sheets the lock cannot concern.
  if ((session->modeWord & 1) == 0) return kStmLockOpen;
  const int host = MUI_IsShellHost(context->dialog, session->printerName, session->modeWord);
  // Outside the shell the lock holds for everyone, and the machine store
  // is not probed.
  const int writable = host == kMuiNotShell ? 0 : UTL_CanWriteHklm();
  alignas(8) uint8_t raw[8] = {};
  uint16_t type = 0;
  uint32_t size = 0;
  const bool read = dma_GetValueEx(kStmLockSetting, context->devmode, context->settings, &type, &size, raw) == DMA_OK;
  // The 0 passed after a failed read is only a filler: PG_StampLockFrom answers unknown before it
  // compares the value.
  return PG_StampLockFrom(session->modeWord, host, writable, read, read ? ddd_VariantToUInt(type, raw) : 0);
}

// Open and unknown both leave the window as it is and differ only in the answer, 1 or 0. Nothing
// here enables a control again, so call it after the control's normal state has been set.
int PG_ApplyStampLock(const CTLCALLCTX* context, HWND window) {
  switch (PG_StampLockState(context)) {
    case kStmLockOpen: return 1;
    case kStmLocked: return CTL_ShowByState(window, kLockShownDisabled);
    default: return 0;
  }
}

int PG_StampRowText(CTLCALLCTX* context, const CTLENTRY* entry, const LISTDESC*, int, LPARAM) {
  const HWND dialog = CTX_GetDlg(context);
  const HWND list = CTL_Window(context, entry);
  if (list == 0 || entry == nullptr) return 0;
  SendMessageW(list, LB_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(kLockTabStops));
  const CTLENTRY* radios = CTX_FindCtl(dialog, context->groupKey, kStmSlotRadio);
  const int32_t current = CTX_CurIndex(dialog, entry);
  // Rows are counted apart from items because skipped items get no row. If item 0 is left out and
  // item 2 is current, the row to select is 1, not 2.
  int32_t currentRow = -1, rows = 0;
  for (uint32_t n = 0; n < entry->itemCount; ++n) {
    const CTLITEMREC* item = CTX_ItemAtIndex(context, entry, int32_t(n));
    if (item == nullptr) return 0;
    uint16_t state = 0, value = 0;
    CTX_GetState(dialog, item->id, &state, &value);
    const DDD_OPTION_LIST* options = CTX_OptionListOfItem(context, item->id);
    if (state == kLockShownDisabled || state == kLockHidden || options == nullptr) continue;
    // An option list of kind 0 ends the filling altogether, unlike the states above, which skip
    // just one slot. Rows already added stay.
    if (options->kind == 0) break;
    DDD_OPTION_ENTRY* option = nullptr;
    CTX_CurOptionOfItem(context, item->id, &option);
    std::u16string name = option != nullptr && option->name != nullptr ? option->name : u"";
    // Only the part before a carriage return is shown: "Text\rmore" gives "Text". Without one,
    // find returns npos and the whole name is kept.
    name = name.substr(0, name.find(u'\r'));
    std::u16string third;
    // The position is looked up at the slot's own index in the radio entry, and only for items of
    // type 1. Other rows keep the second tab with nothing after it, so the columns still line up.
    const CTLITEMREC* position = item->type == 1 && radios != nullptr ? CTX_ItemAtIndex(context, radios, int32_t(n)) : nullptr;
    DDD_OPTION_ENTRY* where = nullptr;
    if (position != nullptr && CTX_CurOptionOfItem(context, position->id, &where) != 0 && where != nullptr &&
        where->name != nullptr)
      third = where->name;
    const std::u16string row =
        std::u16string(options->title != nullptr ? options->title : u"") + u"\t" + name + u"\t" + third;
    // LB_ADDSTRING answers with a negative number when the row cannot be added. Filling stops
    // there, before any row is selected.
    if (SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str())) < 0) return 0;
    if (int32_t(n) == current) currentRow = rows;
    ++rows;
  }
  // A list without slots gets one explanatory line instead. It stands for no item, so it is not
  // selected and the answer is 0.
  if (rows == 0) {
    char16_t none[kLockNoneChars] = {};
    sys_LoadString(kStrNoRows, none, kLockNoneChars);
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(none));
    return 0;
  }
  // Still -1 when the current slot was one of those left out; no selection is set then.
  if (currentRow >= 0) SendMessageW(list, LB_SETCURSEL, WPARAM(currentRow), 0);
  return 1;
}

int PG_G25Group(CTLCALLCTX* context, UINT event, WPARAM, LPARAM lParam) {
  const HWND dialog = CTX_GetDlg(context);
  UISESSION* session = CTX_SessionFromDlg(dialog);
  if (session == nullptr || context->devmode == nullptr) return 0;
  if (event == WM_INITDIALOG) {
    LockCheckStampFont(context);
  } else if (STM_IsNotify(event, lParam, PSN_SETACTIVE)) {
    // The sample fonts are released before CTL_SampleFont runs for the newly shown page, and again
    // below when the page is left, applied or reset, so none are carried over from one showing to
    // the next.
    STM_FreeSampleFonts(session);
    CTL_SampleFont(dialog, 0, kLockSampleChecks);
  } else if (STM_IsNotify(event, lParam, PSN_KILLACTIVE) || STM_IsNotify(event, lParam, PSN_APPLY) ||
             STM_IsNotify(event, lParam, PSN_RESET)) {
    STM_FreeSampleFonts(session);
  }
  return 0;
}

int PG_G25ItemList1578(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  // Only a definite lock swallows the double click, and the default handler then never sees it. In
  // the unknown state it goes through like any other event.
  if (event == WM_COMMAND && HIWORD(wParam) == LBN_DBLCLK && PG_StampLockState(context) == kStmLocked) return 0;
  return LockRunDefault(context, event, wParam, lParam);
}

int PG_G25Check1369(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const bool activation = STM_IsActivation(event, lParam);
  // The check box works on the slot chosen in the list, so on activation that choice is taken over
  // before the default handler runs. The lock comes after the handler, so that it has the last
  // word on the window's state.
  if (activation) CTL_SelectByValue(CTX_GetDlg(context), context, CTX_GetCtlEntry(context), context->groupKey,
                                    kStmSlotList);
  const int answer = LockRunDefault(context, event, wParam, lParam);
  if (activation) PG_ApplyStampLock(context, LockOwn(context));
  return answer;
}

namespace {

// A button of the slot's position set: it follows the slot chosen in the
// list, and the set stays locked whichever button the engine shows last.
int LockRadioButton(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam, bool first) {
  const HWND dialog = CTX_GetDlg(context);
  const bool activation = STM_IsActivation(event, lParam);
  if (event == WM_INITDIALOG) {
    // Six entries run this function for the same set of buttons. Only the first prefixes the
    // texts, otherwise each button would be prefixed once per entry.
    if (first) STM_PrefixRadioTexts(dialog, kLockRadioButtons, sizeof kLockRadioButtons / sizeof kLockRadioButtons[0]);
  } else if (activation) {
    // The positions stand in the slots' order: the slot chosen in the list
    // picks its position by its place, not by its setting (which no
    // position shares).
    const CTLENTRY* slots = CTX_FindCtl(dialog, context->groupKey, kStmSlotList);
    // With the third slot chosen, index 2 is set here and picks 353. It has to happen before the
    // default handler, which then works on the position of the chosen slot.
    if (slots != nullptr) CTX_SetCurItem(dialog, CTX_GetCtlEntry(context), CTX_CurIndex(dialog, slots));
  }
  const int answer = LockRunDefault(context, event, wParam, lParam);
  if (activation && context->permission == 1) {
    uint16_t state = 0;
    // The neighbouring controls take over the state of this entry, and the lock is laid over it
    // afterwards; the other way round, an enabled state would undo the lock. If no state can be
    // applied, the neighbours are left alone.
    if (CTL_ApplyState(dialog, CTX_GetCtlEntry(context), &state) != 0)
      for (const int32_t id : kLockRadioNeighbours) {
        const HWND neighbour = GetDlgItem(dialog, id);
        CTL_ShowByState(neighbour, state);
        PG_ApplyStampLock(context, neighbour);
      }
    // Goes over all six buttons, not just the entry's own, and does so even when the state above
    // could not be applied.
    for (const int32_t id : kLockRadioButtons) PG_ApplyStampLock(context, GetDlgItem(dialog, id));
  }
  return answer;
}

// The set's other buttons, each an entry of its own so that a click on it
// writes its position.
int PG_G25RadioButton(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  return LockRadioButton(context, event, wParam, lParam, false);
}

}  // namespace

int PG_G25Radio1603(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  return LockRadioButton(context, event, wParam, lParam, true);
}

// Shared by four entries, two lists and two check boxes, and called by the defaults button too. It
// adds only the lock, applied after the default handler so that the handler cannot override it.
int PG_G25List1583(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const int answer = LockRunDefault(context, event, wParam, lParam);
  if (STM_IsActivation(event, lParam)) PG_ApplyStampLock(context, LockOwn(context));
  return answer;
}

int PG_G25List1581(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  // A refresh that does not name this entry's own setting is dropped before the default handler
  // and the lock are reached.
  if (event == kCtlRefresh && CTX_HasKey(context, CTX_CurItemValue(CTX_GetDlg(context), CTX_GetCtlEntry(context))) == 0)
    return 0;
  const int answer = LockRunDefault(context, event, wParam, lParam);
  // Runs after the default handler, so that a font it has just stored is the one the attributes
  // are derived from. The refresh is asked for because other controls on the page show those
  // attributes.
  if (context->param == 1 && event == WM_COMMAND) LockDeriveFont(context, true);
  if (STM_IsActivation(event, lParam)) PG_ApplyStampLock(context, LockOwn(context));
  return answer;
}

int PG_G25Button1614(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const int answer = PG_G25List1583(context, event, wParam, lParam);
  // The defaults may have brought in another font, so its attributes are derived again once the
  // handler is done. No refresh keys are added here.
  if (event == WM_COMMAND) LockDeriveFont(context, false);
  return answer;
}
