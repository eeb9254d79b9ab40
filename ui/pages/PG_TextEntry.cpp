// The text-entry sub-dialogs.  Which rule a field gets is decided afresh
// on every event, because setting 334 and the model's capabilities may
// change it while the dialog is open; the chosen rule is handed to the
// edit kind's handler as its data.
#include "ui/pages/PG_TextEntry.h"

#include <array>
#include <utility>

#include "platform/globalmem/GlobalMem.h"
#include "settings/ddd/DDD_Record.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/model/DDD_Paper.h"
#include "settings/model/DMD_ItemDefs.h"
#include "settings/store/DMD_ValueAttrs.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/CTL_Shared.h"
#include "ui/DLG_SubDialog.h"
#include "ui/SHT_Session.h"
#include "ui/UI_Services.h"
#include "ui/UTL_Display.h"
#include "ui/UTL_Text.h"
#include "ui/pages/PG_Page13.h"

namespace {

constexpr uint32_t kCapLongTexts = kDddCapabilityBit + 1, kCapSecondLong = kDddCapabilityBit + 30,
                   kCapNoRequiredTexts = kDddCapabilityBit + 46;
constexpr uint32_t kEntryTextChars = 128, kEntryMessageChars = 512;
constexpr UINT kEntryEmLimitText = 0x00C5;

constexpr UINT kEntryListA[] = {9235, 9220, 9221, 0};
constexpr UINT kEntryListB[] = {9222, 0};
constexpr UINT kEntryListC[] = {9233, 0};
constexpr UINT kEntryListD[] = {9219, 0};
constexpr EDITDESC TextRule(uint16_t flags, uint32_t bytes, const UINT* first, const UINT* second, int32_t message) {
  return EDITDESC{flags, bytes, {{first, second, nullptr, nullptr}, message}, {0, 0}, 0xFFFF, nullptr};
}
const EDITDESC kEntryNoteLong = TextRule(0x202, 24, kEntryListA, kEntryListB, kPgStrTextLong);
const EDITDESC kEntryNoteShort = TextRule(0x202, 12, kEntryListA, kEntryListC, kPgStrTextShort);
const EDITDESC kEntryMainLong = TextRule(0x302, 24, kEntryListA, kEntryListB, kPgStrTextLong);
const EDITDESC kEntryMainShort = TextRule(0x302, 8, kEntryListA, kEntryListC, kPgStrTextShort);
const EDITDESC kEntrySecondLong = TextRule(0x2602, 12, kEntryListD, kEntryListC, kUiNone);
const EDITDESC kEntrySecondShort = TextRule(0x602, 4, kEntryListD, kEntryListC, kUiNone);
const EDITDESC kEntryNumberLong = TextRule(0x2602, 20, kEntryListD, kEntryListC, kUiNone);
const EDITDESC kEntryNumberShort = TextRule(0x602, 4, kEntryListD, kEntryListC, kUiNone);
// The job number: digits only; the flag 0x200 joins it once the model
// asks for no required texts.
const EDITDESC kEntryJobNumber = TextRule(0x102, 9, kEntryListD, kEntryListC, kUiNone);
const EDITDESC kEntryJobNumberOptional = TextRule(0x302, 9, kEntryListD, kEntryListC, kUiNone);
const EDITDESC kEntryTwoDigits = EDITDESC{kEditNumeric, 2, {{nullptr, nullptr, nullptr, nullptr}, 445}, {0, 0}, 0xFFFF,
                                     nullptr};

constexpr uint16_t kEntryResolve = kCtlResolveOnActive | kCtlResolveOnChange;
constexpr CTLITEM kEntry5129[] = {{kPgMainText, kEntryResolve}};
constexpr CTLITEM kEntrySecond[] = {{kPgSecondText, kEntryResolve}, {kPgSecondTextLong, kEntryResolve}};
constexpr CTLITEM kEntry335[] = {{kPgTextList, kEntryResolve}};
constexpr CTLITEM kEntry1831[] = {{kPgNoteText, kEntryResolve}};
constexpr CTLITEM kEntry451[] = {{kPgHours, kEntryResolve}};
constexpr CTLITEM kEntry452[] = {{kPgMinutes, kEntryResolve}};
constexpr CTLITEM kEntry435[] = {{kPgNumber, kEntryResolve}};
constexpr CTLITEM kEntrySecondNumber[] = {{kPgSecondNumber, kEntryResolve}, {kPgSecondNumberLong, kEntryResolve}};

const EDITDATA kEntryMainData{&kEntryMainShort, nullptr};
const EDITDATA kEntrySecondData{&kEntrySecondShort, nullptr};
const EDITDATA kEntryNoteData{&kEntryNoteShort, nullptr};
const EDITDATA kEntryNumberData{&kEntryJobNumber, nullptr};
const EDITDATA kEntrySecondNumberData{&kEntryNumberShort, nullptr};
const EDITDATA kEntryTwoDigitData{&kEntryTwoDigits, nullptr};
const LISTDESC kEntryCombo{kListOptionRows, kListShowValue, 0, kListStateIcons, nullptr, nullptr, nullptr};
const SPINDESC kEntrySpin{0};
const SUBDLGREC kEntryDefaults{kSubDefaults, nullptr, 0};
const SUBDLGREC kEntryOk{kSubOk, nullptr, 0};

#define ENTRY_LIST {1553, 1, kEntry335, kCtlList, nullptr, &kEntryCombo, 1547, 9210, nullptr}
#define ENTRY_NOTE {kPgNoteEdit, 1, kEntry1831, kCtlEdit, PG_G22Edit1552, &kEntryNoteData, 1548, 9211, nullptr}
#define ENTRY_MAIN {kPgMainEdit, 1, kEntry5129, kCtlEdit, PG_G22Edit1549, &kEntryMainData, 1545, 9209, nullptr}
#define ENTRY_DEFAULTS {1090, 0, nullptr, kCtlButton, PG_G22Button1090, &kEntryDefaults, kUiNone, kUiNone, nullptr}
const CTLENTRY kEntryGroup22[] = {
    ENTRY_MAIN,
    {kPgSecondEdit, 2, kEntrySecond, kCtlEdit, PG_G22Edit1550, &kEntrySecondData, 1546, 9142, nullptr},
    ENTRY_LIST, ENTRY_NOTE, ENTRY_DEFAULTS};
const CTLENTRY kEntryGroup42[] = {ENTRY_MAIN, ENTRY_LIST, ENTRY_NOTE, ENTRY_DEFAULTS};
const CTLENTRY kEntryGroup43[] = {
    {kPgHoursEdit, 1, kEntry451, kCtlEdit, PG_G43Edit3371, &kEntryTwoDigitData, 3370, 9022, nullptr},
    {kPgHoursSpin, 1, kEntry451, kCtlCombo, PG_G43Combo3372, &kEntrySpin, kUiNone, kUiNone, nullptr},
    {kPgMinutesEdit, 1, kEntry452, kCtlEdit, PG_G43Edit3371, &kEntryTwoDigitData, 3373, 9023, nullptr},
    {kPgMinutesSpin, 1, kEntry452, kCtlCombo, PG_G43Combo3372, &kEntrySpin, kUiNone, kUiNone, nullptr},
    ENTRY_LIST, ENTRY_NOTE};
const CTLENTRY kEntryGroup44[] = {
    {kPgNumberEdit, 1, kEntry435, kCtlEdit, PG_G44Edit1557, &kEntryNumberData, 1551, 9070, nullptr},
    {kPgSecondNumberEdit, 2, kEntrySecondNumber, kCtlEdit, PG_G44Edit1558, &kEntrySecondNumberData, 1556, 9071,
     nullptr},
    ENTRY_LIST, ENTRY_NOTE,
    {1092, 0, nullptr, kCtlButton, PG_G44Button1092, &kEntryOk, kUiNone, kUiNone, nullptr}};
#undef ENTRY_LIST
#undef ENTRY_NOTE
#undef ENTRY_MAIN
#undef ENTRY_DEFAULTS

const CTLGROUP kTextGroup22 = CTL_GroupOf(kEntryGroup22, 0);
const CTLGROUP kTextGroup42 = CTL_GroupOf(kEntryGroup42, 0);
const CTLGROUP kTextGroup43 = CTL_GroupOf(kEntryGroup43, 0);
const CTLGROUP kTextGroup44 = CTL_GroupOf(kEntryGroup44, 0);

bool EntryCap(const CTLCALLCTX* context, uint32_t capability) {
  return UTL_HasCap(CTX_SessionFromDlg(context->dialog), capability) != 0;
}

uint32_t TextMode(const CTLCALLCTX* context) {
  alignas(8) uint8_t raw[8] = {};
  uint16_t type = 0;
  uint32_t size = sizeof raw;
  if (dma_GetValueEx(kPgTextMode, context->devmode, context->settings, &type, &size, raw) != 0) return 0;
  return static_cast<uint32_t>(ddd_VariantToInt(type, raw));
}

EDITRECORD* EntryRecord(const CTLCALLCTX* context, int32_t controlId) {
  return static_cast<EDITRECORD*>(CTX_FindAux(kAuxEdit, context->dialog, controlId, context->dialog));
}

const char16_t* ListTitle(const CTLCALLCTX* context, DDMID id) {
  const char16_t* title = ddd_ListGetTitle(CTX_OptionListOfItem(context, id));
  return title != nullptr ? title : u"";
}

// The kind's handler with the rule as the entry's data.
int WithFieldRule(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam, const EDITDESC* rule) {
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  if (entry == nullptr || rule == nullptr) return 0;
  const EDITDATA data{rule, nullptr};
  return CTL_EditNumberFor(context, event, wParam, lParam, entry, &data);
}

void LimitFieldOnRefresh(CTLCALLCTX* context, UINT event, LPARAM lParam, int32_t controlId, const EDITDESC* rule) {
  if (CTL_IsRefresh(event, lParam) && rule != nullptr)
    SendDlgItemMessageW(context->dialog, controlId, kEntryEmLimitText, rule->maxLength, 0);
}

// The field of two settings shows the one the capability names.
int TwoSettingField(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam, int32_t controlId) {
  if (context == nullptr) return 0;
  DDMID item = 0;
  const EDITDESC* rule = PG_TextRuleOf(context, controlId, &item);
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  if (entry != nullptr && CTL_IsRefresh(event, lParam)) {
    uint32_t index = 0;
    if (CTX_FindItemIndex(entry, item, &index) != 0)
      CTX_SetCurItem(context->dialog, entry, static_cast<int32_t>(index));
  }
  LimitFieldOnRefresh(context, event, lParam, controlId, rule);
  return WithFieldRule(context, event, wParam, lParam, rule);
}

bool HasOptions(const CTLCALLCTX* context, DDMID alt) {
  DDD_RECORD* record = nullptr;
  if (context->model == nullptr ||
      ddd_FindOptionByValue(0, context->model, context->model->mainDataFile, alt, 1, nullptr, &record) != 0 ||
      record == nullptr)
    return false;
  const bool has = record->optionKeys.count > 0;
  ddd_FreeRecord(&record, DDD_OWN_KIND);
  return has;
}

void WarnBox(CTLCALLCTX* context, const char16_t* text) {
  UTL_ResMessageBox(context->dialog, kStrCaption, nullptr, MB_ICONWARNING, kUiNone, text);
}

// The name of setting 334's option of the given value (the current one
// when value is null), before its last carriage return.
void ModeOptionName(CTLCALLCTX* context, const uint32_t* value, char16_t* out, size_t size) {
  out[0] = 0;
  const DDD_OPTION_LIST* list = CTX_OptionListOfItem(context, kPgTextMode);
  const char16_t* name = nullptr;
  if (value == nullptr) {
    CTX_OptionNameOfItem(context, kPgTextMode, &name);
  } else if (list != nullptr) {
    for (uint32_t i = 0; i < list->count && name == nullptr; ++i)
      if (static_cast<uint32_t>(ddd_VariantToInt(list->valueType, &list->entries[i].value)) == *value)
        name = list->entries[i].name;
  }
  if (name != nullptr) PG_CopyNameBeforeCr(name, out, size);
}

// The number that follows the carriage return of a name, or fallback.
uint32_t NumberAfterBreak(const char16_t* name, uint32_t fallback) {
  if (name == nullptr) return fallback;
  const char16_t* cr = nullptr;
  for (const char16_t* p = name; *p != 0; ++p)
    if (*p == u'\r') cr = p;
  if (cr == nullptr) return fallback;
  uint32_t n = 0;
  int digits = 0;
  for (const char16_t* p = cr + 1; *p >= u'0' && *p <= u'9' && digits < 9; ++p, ++digits) n = n * 10 + (*p - u'0');
  return digits > 0 && n > 0 ? n : fallback;
}

}  // namespace

// ---- procedures ----------------------------------------------------------------------

namespace {
// A text-entry dialog shows the mode's heading once it is made.
INT_PTR TextDialog(HWND d, UINT m, WPARAM w, LPARAM l, int32_t group) {
  return PG_RunDialog(d, m, w, l, group, kUiDlgSubDialog, PG_OnInitTextDialog, 1);
}
}  // namespace


INT_PTR DLG_Proc533(HWND d, UINT m, WPARAM w, LPARAM l) { return TextDialog(d, m, w, l, 22); }
INT_PTR DLG_Proc3340(HWND d, UINT m, WPARAM w, LPARAM l) { return TextDialog(d, m, w, l, 42); }
INT_PTR DLG_Proc3377(HWND d, UINT m, WPARAM w, LPARAM l) { return TextDialog(d, m, w, l, 43); }
INT_PTR DLG_Proc3400(HWND d, UINT m, WPARAM w, LPARAM l) { return TextDialog(d, m, w, l, 44); }

INT_PTR PG_OnInitTextDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int32_t group, DLGCALL* call) {
  if (message != WM_INITDIALOG) return 1;
  const INT_PTR answer = DLG_OnInitSubDialog(dialog, message, wParam, lParam, group, call);
  if (call == nullptr || call->context == nullptr) return answer;
  // The mode's name carries the dialog's heading after its last line break.
  const char16_t* name = nullptr;
  CTX_OptionNameOfItem(call->context, kPgTextMode, &name);
  if (name != nullptr) {
    const char16_t* after = name;
    for (const char16_t* p = name; *p != 0; ++p)
      if (*p == u'\r') after = p + 1;
    SetWindowTextW(GetDlgItem(dialog, kPgModeName), after);
  }
  return answer;
}

const CTLGROUP* PG_TextEntryGroup(uint32_t key) {
  switch (key) {
    case 22: return &kTextGroup22;
    case 42: return &kTextGroup42;
    case 43: return &kTextGroup43;
    case 44: return &kTextGroup44;
    default: return nullptr;
  }
}

const EDITDESC* PG_TextRuleOf(const CTLCALLCTX* context, int32_t controlId, DDMID* item) {
  if (context == nullptr) return nullptr;
  const bool longTexts = EntryCap(context, kCapLongTexts);
  const bool secondLong = EntryCap(context, kCapSecondLong);
  switch (controlId) {
    case kPgNoteEdit: return TextMode(context) == kPgModeFallback || longTexts ? &kEntryNoteLong : &kEntryNoteShort;
    case kPgMainEdit: return longTexts ? &kEntryMainLong : &kEntryMainShort;
    case kPgSecondEdit:
      if (item != nullptr) *item = secondLong ? kPgSecondTextLong : kPgSecondText;
      return secondLong ? &kEntrySecondLong : &kEntrySecondShort;
    case kPgSecondNumberEdit:
      if (item != nullptr) *item = secondLong ? kPgSecondNumberLong : kPgSecondNumber;
      return secondLong ? &kEntryNumberLong : &kEntryNumberShort;
    case kPgNumberEdit: return EntryCap(context, kCapNoRequiredTexts) ? &kEntryJobNumberOptional : &kEntryJobNumber;
    default: return nullptr;
  }
}

void PG_CopyNameBeforeCr(const char16_t* name, char16_t* out, size_t size) {
  if (out == nullptr || size == 0) return;
  out[0] = 0;
  if (name == nullptr) return;
  size_t end = 0, n = 0;
  for (; name[n] != 0; ++n)
    if (name[n] == u'\r') end = n + 1;
  end = end > 0 ? end - 1 : n;
  if (end >= size) end = size - 1;
  for (size_t i = 0; i < end; ++i) out[i] = name[i];
  out[end] = 0;
}

int PG_IsEditEmpty(HWND dialog, int32_t controlId) {
  char16_t text[25] = {};
  const HWND edit = GetDlgItem(dialog, controlId);
  return edit != 0 && GetWindowTextW(edit, text, 25) == 0 ? 1 : 0;
}

bool PG_HasOptions(const CTLCALLCTX* context, DDMID id) { return context != nullptr && HasOptions(context, id); }

int PG_WarnMissingText(CTLCALLCTX* context, DDMID id) {
  return PG_MissingTextBox(context, kPgTextMode, id, kPgStrAText);
}

int PG_ShowMissingText(CTLCALLCTX* context, DDMID a, DDMID b) {
  return PG_MissingTextBox(context, a, b, kPgStrIsNeeded);
}

int PG_MissingTextBox(CTLCALLCTX* context, DDMID a, DDMID b, UINT whatId) {
  if (context == nullptr) return 1;
  char16_t join[kEntryTextChars] = {}, aText[kEntryTextChars] = {};
  if (sys_LoadString(kPgStrJoin, join, kEntryTextChars) == 0 || sys_LoadString(whatId, aText, kEntryTextChars) == 0)
    return 1;
  std::array<char16_t, kEntryMessageChars> what{}, mode{}, text{}, format{};
  sys_FormatTextArgs(what.data(), static_cast<int>(what.size()), join, ListTitle(context, b), aText);
  if (a == kPgTextMode) {
    ModeOptionName(context, nullptr, mode.data(), mode.size());
  } else {
    const char16_t* name = nullptr;
    if (CTX_OptionNameOfItem(context, a, &name) != 0 && name != nullptr) PG_CopyNameBeforeCr(name, mode.data(), mode.size());
  }
  if (sys_LoadString(kPgStrTextNeeded, format.data(), static_cast<int>(format.size())) == 0) return 1;
  sys_FormatTextArgs(text.data(), static_cast<int>(text.size()), format.data(), ListTitle(context, a), mode.data(),
                     what.data());
  WarnBox(context, text.data());
  return 1;
}

int PG_WarnAndFallBack(CTLCALLCTX* context) {
  if (context == nullptr || context->devmode == nullptr) return 0;
  const uint32_t fallback = kPgModeFallback;
  std::array<char16_t, kEntryMessageChars> name{}, join{}, what{}, format{}, text{};
  ModeOptionName(context, &fallback, name.data(), name.size());
  if (sys_LoadString(kPgStrJoin, join.data(), static_cast<int>(join.size())) != 0 &&
      sys_LoadString(kPgStrFallBack, format.data(), static_cast<int>(format.size())) != 0) {
    sys_FormatTextArgs(what.data(), static_cast<int>(what.size()), join.data(), ListTitle(context, kPgTextMode),
                       name.data());
    sys_FormatTextArgs(text.data(), static_cast<int>(text.size()), format.data(), what.data());
    WarnBox(context, text.data());
  }
  const auto* attrs =
      context->model != nullptr ? static_cast<const DMD_VALUE_ATTRS*>(context->model->specialFiles) : nullptr;
  if (dmd_IsValueAttrFlag(kPgTextMode, attrs) == 0) {
    uint16_t type = 0;
    uint32_t size = 8;
    uint64_t raw = 0;
    if (dma_GetValueEx(kPgTextMode, context->devmode, context->settings, &type, &size, &raw) == 0)
      dma_SetValueChecked(context->devmode, context->settings, kPgTextMode, type, size, fallback);
  }
  return 1;
}

// ---- group 22 and 42 -------------------------------------------------------------------

int PG_G22Edit1552(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr) return 0;
  const EDITDESC* rule = PG_TextRuleOf(context, kPgNoteEdit, nullptr);
  // The fallback mode needs the note: emptying the field is not tracked,
  // so that a refused OK can put the last note back.
  if (event == WM_COMMAND && LOWORD(wParam) == kPgNoteEdit && HIWORD(wParam) == EN_CHANGE &&
      context->devmode != nullptr && TextMode(context) == kPgModeFallback &&
      PG_IsEditEmpty(context->dialog, kPgNoteEdit) != 0)
    return 0;
  LimitFieldOnRefresh(context, event, lParam, kPgNoteEdit, rule);
  return WithFieldRule(context, event, wParam, lParam, rule);
}

int PG_G22Edit1550(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  return TwoSettingField(context, event, wParam, lParam, kPgSecondEdit);
}

int PG_G22Edit1549(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr || context->devmode == nullptr) return 0;
  const DDMID alt = EntryCap(context, kCapSecondLong) ? kPgSecondTextLong : kPgSecondText;
  const EDITDESC* rule = PG_TextRuleOf(context, kPgMainEdit, nullptr);
  if (!EntryCap(context, kCapNoRequiredTexts)) {
    const bool altNeeded = HasOptions(context, alt) && GetDlgItem(context->dialog, kPgSecondEdit) != 0;
    const bool mainEmpty = PG_IsEditEmpty(context->dialog, kPgMainEdit) != 0;
    const bool altEmpty = altNeeded && PG_IsEditEmpty(context->dialog, kPgSecondEdit) != 0;
    if (CTL_NotifyCode(event, lParam) == static_cast<int>(PSN_RESET) && (mainEmpty || altEmpty)) {
      PG_WarnAndFallBack(context);
    } else if (event == kCtlCommit && mainEmpty) {
      PG_WarnMissingText(context, kPgMainText);
      return 1;
    } else if (event == kCtlCommit && altEmpty) {
      PG_WarnMissingText(context, alt);
      return 1;
    }
  }
  LimitFieldOnRefresh(context, event, lParam, kPgMainEdit, rule);
  const int result = WithFieldRule(context, event, wParam, lParam, rule);
  if (CTL_IsRefresh(event, lParam) && PG_IsEditEmpty(context->dialog, kPgMainEdit) != 0) {
    // Without a main text the second one means nothing: it is emptied.
    SHT_WriteText(context->devmode, context->settings, alt, u"");
  }
  return result;
}

int PG_G22Button1090(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr || event != WM_COMMAND) return 0;
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  if (entry == nullptr) return 0;
  if (context->permission != 0) return CTL_SubDialogButtonProc(context, event, wParam, lParam);
  static constexpr uint16_t kKeys22[] = {kPgMainText, kPgSecondText, kPgSecondTextLong, 0};
  static constexpr uint16_t kKeys42[] = {kPgMainText, 0};
  CTLENTRY keyed = *entry;
  keyed.data = context->groupKey == 42 ? kKeys42 : kKeys22;
  context->entry = &keyed;
  const int result = CTL_FocusAndOpen(context, event, wParam, lParam);
  context->entry = entry;
  return result;
}

// ---- group 43 ----------------------------------------------------------------------------

int PG_ShowTwoDigitValues(HWND dialog) {
  DRV_DEVMODE* devmode = nullptr;
  DRV_PRINTER_SETTINGS* settings = nullptr;
  if (CTX_DevmodesFromDlg(dialog, &devmode, &settings) == 0) return 0;
  const std::pair<DDMID, int32_t> fields[] = {{kPgHours, kPgHoursEdit}, {kPgMinutes, kPgMinutesEdit}};
  for (const auto& [id, control] : fields) {
    const uint32_t value = dma_GetValueAsInt(devmode, settings, id, DMA_TYPE_BYTE);
    if (value >= 10) continue;
    char16_t text[8] = {};
    sys_FormatTextArgs(text, 8, u"0%d", static_cast<int>(value));
    SetWindowTextW(GetDlgItem(dialog, control), text);
  }
  return 1;
}

int PG_G43Edit3371(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr) return 0;
  const int result = CTL_EditNumberProc(context, event, wParam, lParam);
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  if (CTL_IsRefresh(event, lParam)) {
    PG_ShowTwoDigitValues(context->dialog);
  } else if (event == WM_COMMAND && entry != nullptr && LOWORD(wParam) == entry->controlId) {
    if (HIWORD(wParam) == EN_SETFOCUS) {
      SendDlgItemMessageW(context->dialog, entry->controlId, EM_SETSEL, 0, 2);
    } else if (HIWORD(wParam) == EN_KILLFOCUS) {
      const EDITRECORD* record = EntryRecord(context, entry->controlId);
      if (record == nullptr || record->messageBusy == 0) PG_ShowTwoDigitValues(context->dialog);
    }
  }
  return result;
}

int PG_G43Combo3372(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr) return 0;
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  if (event == WM_VSCROLL && entry != nullptr && entry->itemCount > 0 && LOWORD(wParam) == SB_THUMBPOSITION) {
    int32_t low = 0, high = 0;
    const auto position = static_cast<int32_t>(static_cast<int16_t>(HIWORD(wParam)));
    const auto stored = static_cast<int32_t>(
        dma_GetValueAsInt(context->devmode, context->settings, entry->items[0].id, DMA_TYPE_BYTE));
    if (CTL_GetRange(context, entry, &low, &high) != 0) {
      // One step past either end comes back at the other.
      int32_t wrapped = position;
      if (position == low && stored == low) wrapped = high;
      else if (position == high && stored == high) wrapped = low;
      if (wrapped != position) {
        SendDlgItemMessageW(context->dialog, entry->controlId, UDM_SETPOS, 0, wrapped);
        wParam = MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(wrapped));
      }
    }
  }
  const int result = CTL_ComboEditProc(context, event, wParam, lParam);
  if (event == WM_VSCROLL) PG_ShowTwoDigitValues(context->dialog);
  return result;
}

// ---- group 44 ----------------------------------------------------------------------------

int PG_CheckNumberText(CTLCALLCTX* context, const CTLENTRY* entry) {
  if (context == nullptr || entry == nullptr) return 1;
  const HWND edit = GetDlgItem(context->dialog, entry->controlId);
  if (edit == 0 || IsWindowEnabled(edit) == 0) return 1;
  uint32_t maximum = kPgNumberMaximum;
  if (const DDD_OPTION_LIST* list = CTX_OptionListOfItem(context, kPgNumber); list != nullptr && list->count > 1)
    maximum = NumberAfterBreak(list->entries[1].name, kPgNumberMaximum);
  EDITRECORD* record = EntryRecord(context, entry->controlId);
  if (record != nullptr && record->stored != nullptr)
    SHT_WriteText(context->devmode, context->settings, kPgNumber, record->stored);
  const EDITDESC* rule = PG_TextRuleOf(context, kPgNumberEdit, nullptr);
  std::array<char16_t, 32> text{};
  const int length = GetWindowTextW(edit, text.data(), static_cast<int>(rule->maxLength + 1));
  if (length == 0) return 1;
  bool ok = false;
  const TEXTCHECK& check = rule->check;
  if (UTL_ValidateText(text.data(), check.classes[0], check.classes[1], check.classes[2], check.classes[3],
                       rule->flags, 0) != 0) {
    char* narrow = nullptr;
    DWORD bytes = 0;
    int32_t n = 0;
    if (UTL_ToNarrowCp(text.data(), &narrow, &bytes) != 0) {
      ok = UTL_ParseLong(narrow, &n) != 0 && n >= 1 && static_cast<uint32_t>(n) <= maximum;
      GlobalFree(narrow);
    }
  }
  if (ok) return 1;
  if (record != nullptr && record->messageBusy != 0) return 0;
  if (record != nullptr) record->messageBusy = 1;
  char16_t* message = nullptr;
  if (UTL_FormatResString(nullptr, &message, static_cast<int>(kEntryMessageChars), kPgStrNumberRange,
                          ListTitle(context, kPgNumber), 1, static_cast<int>(maximum)) != 0) {
    WarnBox(context, message);
    GlobalFree(message);
  }
  CTL_ShowEditValue(context, entry, rule);
  SetFocus(edit);
  if (record != nullptr) record->messageBusy = 0;
  return 0;
}

int PG_G44Edit1557(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr || context->devmode == nullptr) return 0;
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  const bool optional = EntryCap(context, kCapNoRequiredTexts);
  if (CTL_NotifyCode(event, lParam) == static_cast<int>(PSN_RESET) && !optional &&
      PG_IsEditEmpty(context->dialog, kPgNumberEdit) != 0)
    PG_WarnAndFallBack(context);
  const bool leaving = event == kCtlCommit || (event == WM_COMMAND && entry != nullptr &&
                                               LOWORD(wParam) == entry->controlId && HIWORD(wParam) == EN_KILLFOCUS);
  if (leaving && PG_CheckNumberText(context, entry) == 0) return 1;
  return WithFieldRule(context, event, wParam, lParam, PG_TextRuleOf(context, kPgNumberEdit, nullptr));
}

int PG_G44Edit1558(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  return TwoSettingField(context, event, wParam, lParam, kPgSecondNumberEdit);
}

int PG_G44Button1092(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr) return 0;
  const HWND note = GetDlgItem(context->dialog, kPgNoteEdit);
  if (event == WM_COMMAND && context->devmode != nullptr && TextMode(context) == kPgModeFallback && note != 0 &&
      IsWindowEnabled(note) != 0 && PG_IsEditEmpty(context->dialog, kPgNoteEdit) != 0) {
    EDITRECORD* record = EntryRecord(context, kPgNoteEdit);
    if (record != nullptr && record->messageBusy != 0) return 1;
    if (record != nullptr) record->messageBusy = 1;
    UTL_ResMessageBox(context->dialog, kStrCaption, nullptr, MB_ICONWARNING, kPgStrNoteNeeded, nullptr);
    if (record != nullptr && record->stored != nullptr) SetWindowTextW(note, record->stored);
    SetFocus(note);
    if (record != nullptr) record->messageBusy = 0;
    return 1;
  }
  return CTL_SubDialogButtonProc(context, event, wParam, lParam);
}
