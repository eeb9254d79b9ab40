// The print-time prompt: whether a job asks, the dialog of template 3550
// or the outside prompt component with its answers, and the answers stored
// in the job's settings.
#include "ui/DOC_Prompt.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage/CodePage.h"

#include "platform/globalmem/GlobalMem.h"
#include "platform/kernel/Kernel.h"
#include "platform/resmod/ResModule.h"
#include "platform/window/ActiveWindow.h"
#include "platform/window/Controls.h"
#include "platform/window/Dialog.h"
#include "platform/window/Help.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/model/DMD_ItemDefs.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/USR_Store.h"
#include "settings/sys/SYS_Misc.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/CTX_Sheet.h"
#include "ui/DLG_Frame.h"
#include "ui/SHT_Session.h"
#include "ui/UTL_Display.h"
#include "ui/UTL_Text.h"

namespace {

constexpr DDMID kPptIdWanted = 5203, kPptIdSet = 5163, kPptIdMode = 5183, kPptIdUseComponent = 5186;
constexpr DDMID kPptIdLockOff = 381;
// The switches of set 0; set 1 is each item + 1.
constexpr DDMID kPptIdShow = 5164, kPptIdKeep = 5168, kPptIdMaskMain = 5170, kPptIdMaskThird = 5172;
constexpr UINT kPptTemplate = 3550;
constexpr int kPptOk = 1092, kPptCancel = 1091, kPptHelp = 1341;
constexpr int kPptRadioMode0 = 3552, kPptRadioMode1 = 3553, kPptModeLabel = 3551;
constexpr UINT kPptStrCancelled = 5192, kPptStrCaption = 265;
constexpr uint32_t kPptHelpOk = 42730;
constexpr uint16_t kPptEmptyAllowed = 0x0200, kPptEncoded = 0x2000;
constexpr uint32_t kPptCapHideRadios = kDddCapabilityBit + 44, kPptCapHideThird = kDddCapabilityBit + 58;
constexpr uint32_t kPptCapHideSecond = kDddCapabilityBit + 66;
constexpr int32_t kPptNoMessage = -3;
constexpr uint32_t kPptTextChars = 64;
constexpr uint32_t kPptCapEncodeCode = kDddCapabilityBit + 30;
constexpr UINT kPptStrSpec = 9266;
constexpr int kPptResourceChars = 256;

struct PROMPTCHECK {
  const UINT* singleAllowed;
  const UINT* doubleAllowed;
  const UINT* singleForbidden;
  const UINT* doubleForbidden;
  int32_t message;
};

struct PROMPTFIELD {
  int control;
  DDMID item;
  uint16_t flags;
  uint32_t maxLength;
  const PROMPTCHECK* check;
};

struct PROMPTPARAM {
  HANDLE printer;
  DRV_DEVMODE* devmode;
  DRV_PRINTER_SETTINGS* settings;
  DDD_MODEL* model;
  int lock;
  int set;
  int report;
};

constexpr UINT kPptNamesA[] = {9235, 9220, 9221, 0}, kPptWideA[] = {9222, 0};
constexpr UINT kPptNamesB[] = {9235, 9220, 0}, kPptWideB[] = {9233, 0};
constexpr UINT kPptDigits[] = {9219, 0};
const PROMPTCHECK kPptCheckName{kPptNamesA, kPptWideA, nullptr, nullptr, 425};
const PROMPTCHECK kPptCheckCode{kPptNamesB, kPptWideB, nullptr, nullptr, 738};
const PROMPTCHECK kPptCheckDigits{kPptDigits, kPptWideB, nullptr, nullptr, 743};

// In the order the answers are shown.
const PROMPTFIELD kPptFields[] = {
    {1343, 5174, 0x0302, 32, &kPptCheckName}, {1347, 5175, 0x2202, 12, &kPptCheckCode},
    {3523, 5176, 0x0202, 32, &kPptCheckCode}, {3531, 5184, 0x0302, 24, &kPptCheckName},
    {3532, 5185, 0x2602, 12, &kPptCheckDigits},
};

// (control, help context), ended by 0.
constexpr DWORD kPptHelpIds[] = {3552, 42710, 3553, 42720, 1299, 40080, 1343, 40080, 1300, 40090, 1347, 40090,
                                 3522, 42530, 3523, 42530, 3529, 42580, 3531, 42580, 3530, 42590, 3532, 42590,
                                 1092, 1520,  1091, 1530,  1341, 7777,  0,    0};

const PROMPTFIELD* PptField(int control) {
  for (const PROMPTFIELD& f : kPptFields)
    if (f.control == control) return &f;
  return nullptr;
}

int32_t PptItem(const PROMPTPARAM* p, DDMID id) { return sys_GetSettingFieldValue(p->devmode, p->settings, id); }

// An item of the chosen switch set.
int32_t PptSwitch(const PROMPTPARAM* p, DDMID set0) { return PptItem(p, set0 + (p->set != 0 ? 0 : 1)) & 0xFF; }

bool PptSetByte(const PROMPTPARAM* p, DDMID id, uint8_t value) {
  return dma_SetValueEx(id, p->devmode, p->settings, DMA_TYPE_BYTE, 1, &value) == DMA_OK;
}

bool PptHas(const PROMPTPARAM* p, uint32_t test) {
  return p->model != nullptr && ddd_HasCapability(p->model->mainDataFile, test) != 0;
}

int PptMode(const PROMPTPARAM* p) { return (PptItem(p, kPptIdMode) & 0xFF) != 0 ? 1 : 0; }

// The answer's bounds: the numbers of options 1 and 2 of its item.
bool PptLengths(const PROMPTPARAM* p, DDMID item, int32_t* low, int32_t* high) {
  if (p->model == nullptr) return false;
  int32_t bounds[2] = {};
  for (uint16_t number = 1; number <= 2; ++number) {
    char16_t* name = nullptr;
    void* value = nullptr;
    uint8_t type = 0;
    if (ddd_GetOptionValueCopy(p->model->mainDataFile, p->model->linkedDataFile, item, number, &name, &value,
                               &type) != DDD_OK)
      return false;
    bounds[number - 1] = value != nullptr ? ddd_VariantToInt(type, value) : 0;
    GlobalFree(name);
    GlobalFree(value);
  }
  *low = bounds[0];
  *high = bounds[1];
  return true;
}

const char16_t* PptStoredText(const PROMPTPARAM* p, DDMID item) {
  return static_cast<const char16_t*>(dma_GetValuePointer(p->devmode, p->settings, item));
}

// The stored answer as it is shown.  An answer stored encoded is a secret
// of the job (a code or a password): it is never shown again, the field
// starts empty.
std::u16string PptShownText(const PROMPTPARAM* p, const PROMPTFIELD& f) {
  const char16_t* stored = PptStoredText(p, f.item);
  if (stored == nullptr || (f.flags & kPptEncoded) != 0) return std::u16string();
  return stored;
}

void PptShowFieldValue(HWND dialog, const PROMPTPARAM* p, const PROMPTFIELD& f) {
  SendDlgItemMessageW(dialog, f.control, EM_LIMITTEXT, f.maxLength, 0);
  SetDlgItemTextW(dialog, f.control, PptShownText(p, f).c_str());
}

void PptShowAll(HWND dialog, const PROMPTPARAM* p) {
  for (int control : {1347, 3532, 1343, 3531, 3523}) PptShowFieldValue(dialog, p, *PptField(control));
}

// which: 0 the first group, 1 the second, 2 all five.
int PptResetFields(const PROMPTPARAM* p, int which) {
  for (size_t i = 0; i < sizeof kPptFields / sizeof kPptFields[0]; ++i) {
    const bool first = i < 3;
    if ((which == 0 && !first) || (which == 1 && first)) continue;
    if (dmd_ApplyItemDefault(p->model, p->devmode, kPptFields[i].item, p->settings) == 0) return 0;
  }
  return 1;
}

void PptShowControl(HWND dialog, int control, bool on) {
  const HWND w = GetDlgItem(dialog, control);
  EnableWindow(w, on ? 1 : 0);
  ShowWindow(w, on ? SW_SHOW : SW_HIDE);
}

void PptUpdateFieldStates(HWND dialog, const PROMPTPARAM* p) {
  const bool mode0 = PptMode(p) == 0;
  for (int control : {1299, 1343, 1300, 1347, 3522, 3523}) PptShowControl(dialog, control, mode0);
  for (int control : {3529, 3531, 3530, 3532}) PptShowControl(dialog, control, !mode0);
  if (PptHas(p, kPptCapHideSecond))
    for (int control : {1300, 1347}) PptShowControl(dialog, control, false);
  if (PptHas(p, kPptCapHideThird))
    for (int control : {3522, 3523}) PptShowControl(dialog, control, false);
}

void PptInitModeRadios(HWND dialog, const PROMPTPARAM* p) {
  if (p->lock != 0) {
    PptSetByte(p, kPptIdMode, 0);
    CheckRadioButton(dialog, kPptRadioMode0, kPptRadioMode1, kPptRadioMode0);
    EnableWindow(GetDlgItem(dialog, kPptRadioMode0), 0);
    EnableWindow(GetDlgItem(dialog, kPptRadioMode1), 0);
  } else {
    CheckRadioButton(dialog, kPptRadioMode0, kPptRadioMode1, PptMode(p) == 0 ? kPptRadioMode0 : kPptRadioMode1);
  }
  if (PptHas(p, kPptCapHideRadios)) {
    for (int control : {kPptRadioMode0, kPptRadioMode1}) PptShowControl(dialog, control, false);
    ShowWindow(GetDlgItem(dialog, kPptModeLabel), SW_HIDE);
  }
}

void PptOnMainFieldChanged(HWND dialog, const PROMPTPARAM* p, int control) {
  const int mode = PptMode(p);
  if ((control == 1343 && mode != 0) || (control == 3531 && mode != 1)) return;
  const bool filled = GetWindowTextLengthW(GetDlgItem(dialog, control)) > 0;
  EnableWindow(GetDlgItem(dialog, kPptOk), filled ? 1 : 0);
  if (control == 3531)
    for (int other : {3530, 3532}) EnableWindow(GetDlgItem(dialog, other), filled ? 1 : 0);
}

void PptLimitField(HWND dialog, const PROMPTPARAM* p, const PROMPTFIELD& f) {
  int32_t low = 0, high = 0;
  uint32_t limit = f.maxLength;
  if (PptLengths(p, f.item, &low, &high) && high >= 0 && static_cast<uint32_t>(high) < limit)
    limit = static_cast<uint32_t>(high);
  char16_t* kept = nullptr;
  UTL_LimitEditText(dialog, f.control, limit, nullptr, &kept, kUtlLimitEdit);
  if (kept != nullptr) GlobalFree(kept);
}

// The refusal's box, one at a time: 1 when it was shown.
int PptReportFieldError(HWND dialog, PROMPTPARAM* p, const PROMPTFIELD& f, int32_t low, int32_t high) {
  if (p->report != 0 || f.check->message == kPptNoMessage) return 0;
  p->report = 1;
  const char16_t* name = u"";
  uint16_t flags = 0;
  uint32_t options = 0;
  uint16_t error = 0;
  ddd_GetFeature(p->model, f.item, &flags, &options, &name, nullptr, &error);
  if (name == nullptr) name = u"";
  char16_t* text = nullptr;
  const auto id = static_cast<UINT>(f.check->message);
  int formatted;
  if (id == 425) {
    formatted = UTL_FormatResString(nullptr, &text, 0, id, name, low, high, high, high / 2);
  } else if (id == 737) {
    formatted = UTL_FormatResString(nullptr, &text, 0, id, name, high);
  } else {
    formatted = UTL_FormatResString(nullptr, &text, 0, id, name, low, high);
  }
  if (formatted != 0) UTL_ResMessageBox(dialog, kPptStrCaption, nullptr, MB_ICONWARNING, kPptNoMessage, text);
  if (text != nullptr) GlobalFree(text);
  p->report = 0;
  return formatted != 0 ? 1 : 0;
}

int PptStoreField(HWND dialog, PROMPTPARAM* p, const PROMPTFIELD& f) {
  int32_t low = 0, high = 0;
  if (!PptLengths(p, f.item, &low, &high)) return 0;
  char16_t text[kPptTextChars + 1] = {};
  GetDlgItemTextW(dialog, f.control, text, static_cast<int>(f.maxLength + 1));
  char* narrow = nullptr;
  DWORD bytes = 0;
  // An empty answer has no characters to check.
  bool accepted = UTL_ToNarrowCp(text, &narrow, &bytes) != 0 &&
                  (text[0] == 0 || UTL_ValidateText(text, f.check->singleAllowed, f.check->doubleAllowed,
                                                    f.check->singleForbidden, f.check->doubleForbidden, 0, 0) != 0);
  if (narrow != nullptr) GlobalFree(narrow);
  accepted = accepted && ((static_cast<int32_t>(bytes) >= low && static_cast<int32_t>(bytes) <= high) ||
                          (bytes == 0 && (f.flags & kPptEmptyAllowed) != 0));
  if (accepted) {
    char16_t* encoded = nullptr;
    const char16_t* value = text;
    if ((f.flags & kPptEncoded) != 0 && text[0] != 0) {
      if (sys_EncodeText(1, text, &encoded) == 0 || encoded == nullptr) accepted = false;
      value = encoded;
    }
    if (accepted) {
      const auto size = static_cast<uint32_t>(2 * std::char_traits<char16_t>::length(value) + 2);
      accepted = dma_SetValueEx(f.item, p->devmode, p->settings, DMA_TYPE_STRING, size, &value) == DMA_OK;
    }
    if (encoded != nullptr) GlobalFree(encoded);
    if (accepted) return 1;
  }
  if (PptReportFieldError(dialog, p, f, low, high) != 0) {
    SetFocus(GetDlgItem(dialog, f.control));
    PptShowFieldValue(dialog, p, f);
  }
  return 0;
}

void PptShowHelp(HWND dialog, const PROMPTPARAM* p, UINT command, uintptr_t data, uint32_t context) {
  char16_t path[MAX_PATH] = {};
  if (UTL_HelpFilePath(p->printer, path, MAX_PATH) == 0) return;
  DLG_OpenHelpFile(dialog, path, command, data, context);
}

uint32_t PptHelpContext(int control) {
  for (size_t i = 0; kPptHelpIds[i] != 0; i += 2)
    if (static_cast<int>(kPptHelpIds[i]) == control) return kPptHelpIds[i + 1];
  return 0;
}

void PptAskHelp(HWND dialog, const PROMPTPARAM* p, UINT message, LPARAM lParam) {
  const HWND control = DLG_HelpControl(dialog, message, lParam);
  const UINT command = message == WM_HELP ? HELP_WM_HELP : HELP_CONTEXTMENU;
  const uint32_t context = PptHelpContext(GetDlgCtrlID(control));
  if (context != 0) PptShowHelp(dialog, p, command, reinterpret_cast<uintptr_t>(kPptHelpIds), context);
}

INT_PTR PPT_PromptDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* p = reinterpret_cast<PROMPTPARAM*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (message == WM_INITDIALOG) {
    p = reinterpret_cast<PROMPTPARAM*>(lParam);
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    if (PptSwitch(p, kPptIdKeep) == 0) PptResetFields(p, 2);
    const WPARAM third = PptSwitch(p, kPptIdMaskThird) != 0 ? u'*' : 0;
    const WPARAM main = PptSwitch(p, kPptIdMaskMain) != 0 ? u'*' : 0;
    SendDlgItemMessageW(dialog, 3523, EM_SETPASSWORDCHAR, third, 0);
    SendDlgItemMessageW(dialog, 1343, EM_SETPASSWORDCHAR, main, 0);
    SendDlgItemMessageW(dialog, 3531, EM_SETPASSWORDCHAR, main, 0);
    PptInitModeRadios(dialog, p);
    PptShowAll(dialog, p);
    PptUpdateFieldStates(dialog, p);
    return 1;
  }
  if (p == nullptr) return 0;
  if (message == WM_HELP || message == WM_CONTEXTMENU) {
    PptAskHelp(dialog, p, message, lParam);
    return 1;
  }
  if (message != WM_COMMAND) return 0;
  const int id = LOWORD(wParam);
  const WORD code = HIWORD(wParam);
  if (id == IDOK || id == kPptOk) {
    for (int control : {1343, 1347, 3523, 3531, 3532})
      if (PptStoreField(dialog, p, *PptField(control)) != 1) return 1;
    PptResetFields(p, PptMode(p) == 0 ? 1 : 0);
    EndDialog(dialog, 1);
    return 1;
  }
  if (id == IDCANCEL || id == kPptCancel) {
    char16_t* text = nullptr;
    if (UTL_FormatResString(nullptr, &text, 0, kPptStrCancelled) != 0)
      UTL_ResMessageBox(dialog, kPptStrCaption, nullptr, MB_ICONWARNING, kPptNoMessage, text);
    if (text != nullptr) GlobalFree(text);
    EndDialog(dialog, 0);
    return 1;
  }
  if (id == kPptHelp) {
    PptShowHelp(dialog, p, HELP_CONTEXT, kPptHelpOk, kPptHelpOk);
    return 1;
  }
  if (id == kPptRadioMode0 || id == kPptRadioMode1) {
    if (!PptSetByte(p, kPptIdMode, id == kPptRadioMode0 ? 0 : 1)) return 1;
    PptShowAll(dialog, p);
    PptUpdateFieldStates(dialog, p);
    return 1;
  }
  if (const PROMPTFIELD* f = PptField(id)) {
    if (code == EN_KILLFOCUS) PptStoreField(dialog, p, *f);
    if (code == EN_CHANGE) PptLimitField(dialog, p, *f);
    if (id == 1343 || id == 3531) PptOnMainFieldChanged(dialog, p, id);
    return 1;
  }
  return 0;
}

// ---- the prompt component --------------------------------------------------

bool PptLoadAnsiText(UINT id, std::string* out) {
  char16_t text[kPptResourceChars + 1] = {};
  const int n = LoadStringW(CTX_ResModule(), id, text, kPptResourceChars + 1);
  return n > 0 && CP_FromWide(CP_ACP, std::u16string_view(text, static_cast<size_t>(n)), out);
}

int PptHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "HH HH HH HH": the low and high bound of one range.
bool PptReadRange(const std::string& text, uint32_t* low, uint32_t* high) {
  if (text.size() != 11) return false;
  uint32_t bytes[4] = {};
  for (size_t i = 0; i < 4; ++i) {
    const int a = PptHexDigit(text[3 * i]), b = PptHexDigit(text[3 * i + 1]);
    if (a < 0 || b < 0 || (i < 3 && text[3 * i + 2] != ' ')) return false;
    bytes[i] = static_cast<uint32_t>(a * 16 + b);
  }
  *low = bytes[0] << 8 | bytes[1];
  *high = bytes[2] << 8 | bytes[3];
  return true;
}

// The texts of a zero-ended list of resource strings.
bool PptLoadList(const UINT* list, std::vector<std::string>* texts) {
  for (size_t i = 0; list != nullptr && list[i] != 0; ++i) {
    std::string text;
    if (!PptLoadAnsiText(list[i], &text)) return false;
    texts->push_back(text);
  }
  return true;
}

// Texts each ended by a zero byte, then one more.
std::string PptJoinStrings(std::initializer_list<const std::string*> texts) {
  std::string joined;
  for (const std::string* t : texts) {
    joined += *t;
    joined += '\0';
  }
  joined += '\0';
  return joined;
}

bool PptStoreText(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID item, const char16_t* text) {
  const auto size = static_cast<uint32_t>(2 * std::char_traits<char16_t>::length(text) + 2);
  return dma_SetValueEx(item, devmode, settings, DMA_TYPE_STRING, size, &text) == DMA_OK;
}

// A field's multi-string: its specification and its two messages.
bool PptFieldSpec(const UINT* a, const UINT* b, UINT missing, UINT bad, std::string* out) {
  std::string spec, first, second;
  if (PPT_CharSpec(a, b, &spec) == 0 || !PptLoadAnsiText(missing, &first) || !PptLoadAnsiText(bad, &second))
    return false;
  *out = PptJoinStrings({&spec, &first, &second});
  return true;
}

int PptAskComponent(PPT_IPrompt* prompt, HWND owner, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                    DDD_FILE* mainFile) {
  std::string names[3];
  for (int i = 0; i < 3; ++i)
    if (!PptLoadAnsiText(static_cast<UINT>(9263 + i), &names[i])) return -1;
  // The first field takes the ranges of the dialog's name fields, the
  // other two those of its code fields.
  std::string fields[3];
  if (!PptFieldSpec(kPptNamesA, kPptWideA, 9267, 9270, &fields[0]) ||
      !PptFieldSpec(kPptNamesB, kPptWideB, 9268, 9271, &fields[1]) ||
      !PptFieldSpec(kPptNamesB, kPptWideB, 9269, 9272, &fields[2]))
    return -1;
  const std::string all = PptJoinStrings({&names[0], &names[1], &names[2]});
  for (int i = 0; i < 3; ++i)
    if (FAILED(prompt->SetField(names[i].c_str(), fields[i].data()))) return -1;
  std::vector<char> answers(kPptAnswerBytes, 0);
  if (FAILED(prompt->Ask(owner, all.data(), answers.data(), kPptAnswerBytes))) return -1;
  return PPT_ParseComResult(answers.data(), answers.size(), devmode, settings, mainFile) == 1 ? 1 : -1;
}

// The set's show switch and the first mode: the component has asked.
bool PptMarkDone(const PROMPTPARAM* p) {
  return PptSetByte(p, kPptIdShow + (p->set != 0 ? 0 : 1), 1) && PptSetByte(p, kPptIdMode, 0);
}

}  // namespace

int PPT_RangeListOfTexts(const std::vector<std::string>& texts, int second, std::string* out) {
  if (out == nullptr) return 0;
  out->clear();
  std::string list;
  for (const std::string& text : texts) {
    uint32_t low = 0, high = 0;
    if (!PptReadRange(text, &low, &high)) return 0;
    if (high < low) continue;
    char pair[16];
    const char* form = second != 0 ? (low == high ? "%04X" : "%04X-%04X") : (low == high ? "%02X" : "%02X-%02X");
    std::snprintf(pair, sizeof pair, form, low, high);
    if (!list.empty()) list += ',';
    list += pair;
    if (list.size() >= kPptSpecBytes) return 0;
  }
  *out = list;
  return 1;
}

int PPT_RangeList(const UINT* list, int second, std::string* out) {
  std::vector<std::string> texts;
  if (out == nullptr || !PptLoadList(list, &texts)) return 0;
  return PPT_RangeListOfTexts(texts, second, out);
}

int PPT_CharSpec(const UINT* a, const UINT* b, std::string* out) {
  std::string head, first, second;
  if (out == nullptr || !PptLoadAnsiText(kPptStrSpec, &head) || head.size() >= kPptSpecBytes ||
      PPT_RangeList(a, 0, &first) == 0 || PPT_RangeList(b, 1, &second) == 0)
    return 0;
  *out = head + first + (!first.empty() && !second.empty() ? "," : "") + second;
  return 1;
}

int PPT_ParseComResult(const char* answers, size_t size, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                       DDD_FILE* mainFile) {
  if (answers == nullptr) return 0;
  constexpr DDMID kItems[3] = {5174, 5176, 5175};
  size_t at = 0;
  for (DDMID item : kItems) {
    const void* end = at < size ? std::memchr(answers + at, 0, size - at) : nullptr;
    if (end == nullptr) return 0;
    const std::string entry(answers + at, static_cast<const char*>(end));
    at += entry.size() + 1;
    const size_t equals = entry.find('=');
    if (equals == std::string::npos) return 0;
    std::u16string value;
    if (!CP_ToWide(CP_ACP, std::string_view(entry).substr(equals + 1), &value)) return 0;
    char16_t* encoded = nullptr;
    const char16_t* stored = value.c_str();
    // As the dialog stores its codes: an empty one stays empty.
    if (item == 5175 && !value.empty() && mainFile != nullptr &&
        ddd_HasCapability(mainFile, kPptCapEncodeCode) != 0) {
      if (sys_EncodeText(1, value.c_str(), &encoded) == 0 || encoded == nullptr) return 0;
      stored = encoded;
    }
    const bool ok = PptStoreText(devmode, settings, item, stored);
    if (encoded != nullptr) GlobalFree(encoded);
    if (!ok) return 0;
  }
  return 1;
}

int PPT_ShowComPrompt(HWND owner, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDD_FILE* mainFile) {
  const HRESULT initialised = CoInitialize(nullptr);
  void* object = nullptr;
  int result = -1;
  if (SUCCEEDED(CoCreateInstance(kSysCompanionClass, nullptr, kSysCompanionContext, kSysCompanionInterface,
                                 &object)) &&
      object != nullptr) {
    auto* prompt = static_cast<PPT_IPrompt*>(object);
    result = PptAskComponent(prompt, owner, devmode, settings, mainFile);
    prompt->Release();
  }
  if (SUCCEEDED(initialised)) CoUninitialize();
  return result;
}

int DOC_ShowPrintPrompt(HANDLE printer, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDD_MODEL* model) {
  const HWND owner = GetActiveWindow();
  const RSM_Module* resources = CTX_ResModule();
  if (resources == nullptr || devmode == nullptr || settings == nullptr || model == nullptr) return -1;
  PROMPTPARAM p{printer, devmode, settings, model, 0, 0, 0};
  if (PptItem(&p, kPptIdWanted) == 0) return 1;
  p.set = PptItem(&p, kPptIdSet) == 0 ? 1 : 0;
  const int show = PptSwitch(&p, kPptIdShow);
  if (PptItem(&p, kPptIdUseComponent) != 0) {
    int creatable = 0;
    if (sys_CreateComObject(model->mainDataFile, &creatable) == 0) return -1;
    if (creatable != 0) {
      const int asked = PPT_ShowComPrompt(owner, devmode, settings, model->mainDataFile);
      if (asked == 1 && !PptMarkDone(&p)) return -1;
      return asked;
    }
  }
  if (show != 1) return 1;
  DRV_DEVMODE* copy = dmd_AllocDevmode(2);
  if (copy == nullptr) return -1;
  std::memcpy(copy->bytes, devmode->bytes, kDevmodeFullSize);
  p.devmode = copy;
  p.lock = dma_IsDeviceClassSetting(model, copy) != 0 && PptItem(&p, kPptIdLockOff) != 1 ? 1 : 0;
  const INT_PTR answer = DialogBoxParamW(resources, MAKEINTRESOURCEW(kPptTemplate), owner, PPT_PromptDlgProc,
                                         reinterpret_cast<LPARAM>(&p));
  if (answer != 1) {
    GlobalFree(copy);
    return -1;
  }
  std::memcpy(devmode->bytes, copy->bytes, kDevmodeFullSize);
  GlobalFree(copy);
  if (sys_IsProtectedModeProcess() == 0) {
    uint8_t record[980] = {};
    if (dmd_SetModelDefaults(printer, model, settings, record) != 0) usr_WriteUserSettingInfo(printer, model, record, 0);
  } else {
    usr_DeleteUserSettingInfo(printer, model);
  }
  return 1;
}
