// The edit kind and the up-down that steps it: showing a setting as text
// (fixed point, scaled or converted to inches), reading the typed text back
// with its checks, committing it, tracking it as it is typed, the range
// message, and the up-down step that adds the arrow's move to what the
// user typed.
#include <cstring>
#include <string>

#include "platform/globalmem/GlobalMem.h"
#include "platform/comctl/PropSheet.h"
#include "platform/msgbox/MessageBox.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/CTL_Engine.h"
#include "ui/UTL_Display.h"
#include "ui/UTL_Text.h"

namespace {

constexpr int32_t kJobName = 5147;
// The second commit that text tracking starts, process-wide: its message
// boxes pump the field's own EN_CHANGE again.
bool g_trackingCommit = false;
// A commit under way, process-wide: its boxes and the focus it puts back
// make the other fields lose the focus, and their commits would refuse
// and put the focus back in turn, without end.
bool g_committing = false;

const EDITDESC* EditDescOf(const CTLENTRY* entry, const void* data) {
  if (entry == nullptr || data == nullptr) return nullptr;
  if (entry->kind == kCtlList || entry->kind == kCtlItemList) return static_cast<const LISTDESC*>(data)->edit;
  return static_cast<const EDITDATA*>(data)->desc;
}

// A font's numbers (its angle among them) are signed, as LOGFONTW holds them.
bool SignedType(uint16_t type) {
  return type == DMA_TYPE_SHORT || type == DMA_TYPE_LONG || type == DMA_TYPE_FLAG || type == DMA_TYPE_FONTLONG;
}
// A value shown as a step of a power of two (392-403) is a signed step
// whatever the type it is stored in: its lowest steps are below zero.
bool SignedShown(DDMID id, uint16_t type, uint32_t scaled) {
  return SignedType(type) || (scaled != 0 && id >= 392 && id <= 403);
}

char16_t* Copy(const char16_t* text) {
  if (text == nullptr) text = u"";
  size_t n = 0;
  while (text[n] != 0) ++n;
  auto* out = static_cast<char16_t*>(GlobalAlloc(GPTR, (n + 1) * sizeof(char16_t)));
  if (out != nullptr) std::memcpy(out, text, n * sizeof(char16_t));
  return out;
}

bool SameText(const char16_t* a, const char16_t* b) {
  if (a == nullptr) a = u"";
  if (b == nullptr) b = u"";
  return std::u16string_view(a) == std::u16string_view(b);
}

EDITRECORD* RecordOf(const CTLCALLCTX* context, const CTLENTRY* entry) {
  return static_cast<EDITRECORD*>(CTX_FindAux(kAuxEdit, context->dialog, entry->controlId, context->dialog));
}

void FreeRecord(CTLCALLCTX* context, const CTLENTRY* entry) {
  EDITRECORD* record = RecordOf(context, entry);
  if (record == nullptr) return;
  CTX_FreeMem(record->stored);
  CTX_FreeMem(record->shown);
  GlobalFree(record);
  CTX_RemoveAux(kAuxEdit, context->dialog, entry->controlId, context->dialog);
}

const char16_t* SettingText(const CTLCALLCTX* context, DDMID id) {
  return static_cast<const char16_t*>(dma_GetValuePointer(context->devmode, context->settings, id));
}

// The text a text field shows for a stored text.
char16_t* ShownText(const char16_t* stored, const EDITDESC* desc) {
  char16_t* decoded = nullptr;
  if ((desc->flags & kEditEncoded) != 0 && stored != nullptr && *stored != 0 &&
      sys_EncodeText(2, stored, &decoded) != 0)
    return decoded;
  return Copy(stored);
}

char16_t* StoredText(const char16_t* shown, const EDITDESC* desc) {
  char16_t* encoded = nullptr;
  if ((desc->flags & kEditEncoded) != 0 && shown != nullptr && *shown != 0 && sys_EncodeText(1, shown, &encoded) != 0)
    return encoded;
  return Copy(shown);
}

int MakeRecord(CTLCALLCTX* context, const CTLENTRY* entry, const EDITDESC* desc) {
  if (RecordOf(context, entry) != nullptr) return 1;
  auto* record = static_cast<EDITRECORD*>(GlobalAlloc(GPTR, sizeof(EDITRECORD)));
  if (record == nullptr) return 0;
  if ((desc->flags & kEditNumeric) == 0) {
    const char16_t* stored = SettingText(context, CTX_CurItemValue(context->dialog, entry));
    record->stored = Copy(stored);
    record->shown = ShownText(stored, desc);
  }
  if (CTX_AddAux(kAuxEdit, context->dialog, entry->controlId, context->dialog, record) < 0) {
    CTX_FreeMem(record->stored);
    CTX_FreeMem(record->shown);
    GlobalFree(record);
    return 0;
  }
  return 1;
}

std::u16string WindowText(HWND window, uint32_t maxLength) {
  std::u16string text(static_cast<size_t>(maxLength) + 1, u'\0');
  const int n = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

void Refocus(const CTLCALLCTX* context, const CTLENTRY* entry) {
  if (HWND window = CTL_Window(context, entry)) SetFocus(window);
}

constexpr UINT kNotKept = 4735, kNotKeptUnnamed = 4736;

// The field's name as the user reads it: the setting's title.
std::u16string FieldName(const CTLCALLCTX* context, const CTLENTRY* entry) {
  const char16_t* title = nullptr;
  if (CTX_OptionName(context, CTX_CurItemValue(context->dialog, entry), &title) != 0 && title != nullptr)
    return title;
  return u"";
}

// A value the printer's settings cannot hold is refused with a box that
// says so: what was typed and the value that stays.
void TellNotKept(CTLCALLCTX* context, const CTLENTRY* entry, const std::u16string& typed) {
  const HWND window = CTL_Window(context, entry);
  const std::u16string name = FieldName(context, entry);
  const std::u16string kept = WindowText(window, 64);
  char16_t* text = nullptr;
  const int made = name.empty()
                       ? UTL_FormatResString(nullptr, &text, 0, kNotKeptUnnamed, typed.c_str(), kept.c_str())
                       : UTL_FormatResString(nullptr, &text, 0, kNotKept, name.c_str(), typed.c_str(), kept.c_str());
  if (made != 0 && text != nullptr)
    UTL_ResMessageBox(context->dialog, kStrCaption, nullptr, MB_ICONWARNING, kUiNone, text);
  CTX_FreeMem(text);
}

}  // namespace

// ---- parsing --------------------------------------------------------------------

int CTL_SnapHalfStep(int32_t fraction, uint32_t decimals) {
  if (decimals == 0 || decimals > 9 || fraction < 0) return fraction;
  int32_t unit = 1;
  for (uint32_t i = 1; i < decimals; ++i) unit *= 10;
  const int32_t first = fraction / unit % 10;
  const int32_t snapped = first >= 1 && first <= 4 ? 0 : first >= 6 ? 5 : first;
  return fraction - first * unit + snapped * unit;
}

int CTL_ParseFixedPoint(const char16_t* text, uint32_t decimals, uint16_t flags, int32_t* value) {
  if (text == nullptr || value == nullptr || decimals > 9) return 0;
  char16_t separator[2] = {};
  if (sys_LoadString(kUtlDecimalSeparator, separator, 2) == 0) return 0;
  const bool negative = *text == u'-';
  if (negative) ++text;
  int64_t whole = 0, fraction = 0;
  uint32_t wholeDigits = 0, fractionDigits = 0;
  bool afterSeparator = false;
  for (; *text != 0; ++text) {
    if (*text == separator[0]) {
      if (afterSeparator) return 0;  // a second separator
      afterSeparator = true;
      continue;
    }
    if (*text < u'0' || *text > u'9') return 0;
    const int digit = *text - u'0';
    if (!afterSeparator) {
      if (++wholeDigits > 10) return 0;
      whole = whole * 10 + digit;
    } else if (fractionDigits < decimals) {
      fraction = fraction * 10 + digit;
      ++fractionDigits;
    } else if ((flags & kEditCutOrEmpty) == 0) {
      return 0;  // more digits than the field keeps
    }
  }
  if (wholeDigits == 0 && fractionDigits == 0) return 0;
  for (uint32_t i = fractionDigits; i < decimals; ++i) fraction *= 10;
  if ((flags & kEditHalfStep) != 0) fraction = CTL_SnapHalfStep(static_cast<int32_t>(fraction), decimals);
  int64_t scale = 1;
  for (uint32_t i = 0; i < decimals; ++i) scale *= 10;
  int64_t v = whole * scale + fraction;
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return 0;
  *value = static_cast<int32_t>(v);
  return 1;
}

// ---- units ------------------------------------------------------------------------

int CTL_ValueToDisplay(HWND dialog, int direction, DDMID id, uint16_t, int32_t value, int32_t* out, EDITDESC* desc) {
  if (out == nullptr) return 0;
  *out = value;
  UNITSMODE units{};
  UTL_GetUnitsMode(CTX_SessionFromDlg(dialog), &units);
  const bool margins = id == 268 || id == 269 || id == 324;
  const bool sizes = id == 460 || id == 461 || (id >= 1825 && id <= 1828) || id == 1863 || id == 1864;
  if (!margins && !sizes) return 0;
  uint32_t decimals = 0;
  const bool known = UTL_DecimalsOf(id, units.inches, &decimals) != 0;
  if (desc != nullptr) {
    if (margins) {
      if (units.inches != 0) desc->flags |= kEditFixedPoint;
      else desc->flags &= static_cast<uint16_t>(~kEditFixedPoint);
    }
    if (known && (sizes || units.inches != 0)) desc->decimals.count = decimals;
  }
  if (units.inches != 0) *out = direction == kCtlScaleToStored ? UTL_InchToMm(value, 0) : UTL_ClampAdjust(value, id);
  return 1;
}

namespace {

// The descriptor a setting's text is shown and read with: the session's
// units may make it fixed-point with their own decimals, and what is read
// back must be parsed as it was shown.
EDITDESC UnitsDesc(HWND dialog, DDMID id, uint16_t type, const EDITDESC* desc) {
  EDITDESC shown = *desc;
  int32_t unused = 0;
  if ((desc->flags & kEditUnits) != 0) CTL_ValueToDisplay(dialog, kCtlScaleToShown, id, type, 0, &unused, &shown);
  return shown;
}

}  // namespace

// ---- show, read, commit --------------------------------------------------------------

int CTL_ShowEditValue(CTLCALLCTX* context, const CTLENTRY* entry, const EDITDESC* desc) {
  if (context == nullptr || entry == nullptr || desc == nullptr || CTL_Window(context, entry) == 0) return 0;
  const DDMID id = CTX_CurItemValue(context->dialog, entry);
  char16_t* text = nullptr;
  if ((desc->flags & kEditNumeric) != 0) {
    uint16_t type = 0;
    int32_t value = 0;
    if (CTL_ItemValue(context, id, &type, &value) == 0) return 0;
    if (desc->decimals.scaleForDisplay != 0) value = CTL_ScaleValue(kCtlScaleToShown, id, type, value);
    EDITDESC shown = *desc;
    if ((desc->flags & kEditUnits) != 0) CTL_ValueToDisplay(context->dialog, kCtlScaleToShown, id, type, value, &value, &shown);
    const bool fixed = (shown.flags & kEditFixedPoint) != 0;
    // A plain number is a fixed-point text without decimals.
    if (UTL_FixedPointText(&text, fixed ? shown.decimals.count : 0, SignedShown(id, type, desc->decimals.scaleForDisplay) ? 1 : 0,
                           kUtlFixedText | (shown.flags & kEditDropSign), value) == 0)
      return 0;
  } else {
    text = ShownText(SettingText(context, id), desc);
    if (text == nullptr) return 0;
  }
  SetDlgItemTextW(context->dialog, entry->controlId, text);
  CTX_FreeMem(text);
  if (context->permission == 1) CTL_ApplyState(context->dialog, entry, nullptr);
  return 1;
}

int CTL_ReadEditValue(CTLCALLCTX* context, const CTLENTRY* entry, int32_t* value, char16_t** text,
                      const EDITDESC* desc, int check) {
  if (text != nullptr) *text = nullptr;
  const HWND window = CTL_Window(context, entry);
  if (window == 0 || desc == nullptr || (value == nullptr && text == nullptr)) return -1;
  const std::u16string typed = WindowText(window, desc->maxLength);
  char* narrow = nullptr;
  DWORD bytes = 0;
  const bool mapped = UTL_ToNarrowCp(typed.c_str(), &narrow, &bytes) != 0;
  int32_t low = 0, high = 0;
  const bool ranged = CTL_GetRange(context, entry, &low, &high) != 0;
  int result = 0;
  if ((desc->flags & kEditNumeric) != 0) {
    static const UINT kNumberClasses[] = {kStrDigits, 0};
    bool valid = mapped;
    if (valid && check != 0)
      valid = UTL_ValidateText(typed.c_str(), kNumberClasses, nullptr, nullptr, nullptr, desc->flags,
                               desc->decimals.count) != 0;
    int32_t parsed = 0;
    if (valid)
      valid = (desc->flags & kEditFixedPoint) != 0
                  ? CTL_ParseFixedPoint(typed.c_str(), desc->decimals.count, desc->flags, &parsed) != 0
                  : UTL_ParseLong(narrow, &parsed) != 0;
    if (valid) {
      if (value != nullptr) *value = parsed;
    } else {
      // Handed on as one past the range, in stored units, so the
      // constraint check reports the range; worked out in 64 bits so a
      // range ending at the largest number never wraps to its smallest.
      const int64_t past = static_cast<int64_t>(ranged ? high : 0) + 1;
      if (value != nullptr) *value = past > INT32_MAX ? INT32_MAX : static_cast<int32_t>(past);
      result = -2;
    }
  } else {
    bool valid = mapped;
    if (valid && check != 0) {
      valid = UTL_ValidateText(typed.c_str(), desc->check.classes[0], desc->check.classes[1],
                               desc->check.classes[2], desc->check.classes[3], desc->flags, 0) != 0;
      const bool emptyOk = bytes == 0 && (desc->flags & kEditCutOrEmpty) != 0;
      if (valid && ranged && !emptyOk && (static_cast<int64_t>(bytes) < low || static_cast<int64_t>(bytes) > high))
        valid = false;
    }
    if (!valid) result = -2;
    if (text != nullptr && (*text = Copy(typed.c_str())) == nullptr) result = -1;
  }
  CTX_FreeMem(narrow);
  return result;
}

int CTL_EditRangeMessage(CTLCALLCTX* context, const CTLENTRY* entry, const EDITDESC* desc) {
  if (context == nullptr || entry == nullptr || desc == nullptr) return 0;
  EDITRECORD* record = RecordOf(context, entry);
  // A box already showing for this field is not shown twice.
  if (record != nullptr && record->messageBusy != 0) return 0;
  if (record != nullptr) record->messageBusy = 1;
  const DDMID id = CTX_CurItemValue(context->dialog, entry);
  const char16_t* name = nullptr;
  if (CTX_OptionName(context, id, &name) == 0 || name == nullptr) name = u"";
  int32_t low = 0, high = 0;
  CTL_GetRange(context, entry, &low, &high);
  const int32_t messageId = desc->check.messageId;
  char16_t* text = nullptr;
  switch (messageId) {
    case 425: UTL_FormatResString(nullptr, &text, 0, 425, name, low, high, high, high / 2); break;
    case 445:
    case 447:
    case 743: UTL_FormatResString(nullptr, &text, 0, static_cast<UINT>(messageId), name, low, high); break;
    case 737: UTL_FormatResString(nullptr, &text, 0, 737, name, high); break;
    case 738: UTL_FormatResString(nullptr, &text, 0, 738, name, id == kJobName ? 1 : low, high); break;
    default: break;
  }
  const int answer = text != nullptr
                         ? UTL_ResMessageBox(context->dialog, kStrCaption, nullptr, MB_ICONWARNING, kUiNone, text)
                         : UTL_ResMessageBox(context->dialog, kStrCaption, nullptr, MB_ICONWARNING, messageId, nullptr);
  CTX_FreeMem(text);
  if ((record = RecordOf(context, entry)) != nullptr) record->messageBusy = 0;
  return answer;
}

namespace {

int CommitOnce(CTLCALLCTX* context, const CTLENTRY* entry, const EDITDESC* desc, uint32_t checkBit);

}  // namespace

int CTL_CommitEdit(CTLCALLCTX* context, const CTLENTRY* entry, const EDITDESC* desc, uint32_t checkBit) {
  const HWND window = CTL_Window(context, entry);
  if (window == 0 || desc == nullptr) return 0;
  if (IsWindowEnabled(window) == 0) return 3;
  // A sub-dialog closing through its own code commits nothing.
  if (context->subIndex == 2) return 0;
  // Nothing commits while another commit shows its box or puts the focus
  // back into its field: the field that lost the focus is committed when
  // the user leaves it again.
  if (g_committing) return 0;
  // Leaving a field for a button (the page's or the dialog's OK) checks
  // it twice: first as the focus goes, then as the button asks the page.
  // When the first refused and put the focus back, its box said all
  // there is to say: the second only keeps the page.
  EDITRECORD* record = RecordOf(context, entry);
  if (checkBit != kEditCheckOnFocus && record != nullptr && record->refusedOnLeaving != 0 && GetFocus() == window) {
    record->refusedOnLeaving = 0;
    CTX_SetResult(context, 1, nullptr, entry);
    return 2;
  }
  g_committing = true;
  const int rc = CommitOnce(context, entry, desc, checkBit);
  g_committing = false;
  return rc;
}

namespace {

int CommitOnce(CTLCALLCTX* context, const CTLENTRY* entry, const EDITDESC* desc, uint32_t checkBit) {  const bool check = (desc->checkMask & checkBit) != 0;
  const DDMID id = CTX_CurItemValue(context->dialog, entry);
  const CTLITEMREC* item = CTX_CurItemOfCtl(context->dialog, entry);
  auto refuse = [&](bool focus) {
    CTL_ShowEditValue(context, entry, desc);
    if (focus) Refocus(context, entry);
  };
  uint16_t type = DMA_TYPE_STRING;
  int32_t number = 0;
  char16_t* stored = nullptr;
  const void* value = nullptr;
  if ((desc->flags & kEditNumeric) != 0) {
    int32_t v = 0;
    if (CTL_ItemValue(context, id, &type, &v) == 0) return 0;
    const EDITDESC shown = UnitsDesc(context->dialog, id, type, desc);
    const int rc = CTL_ReadEditValue(context, entry, &number, nullptr, &shown, check ? 1 : 0);
    if (rc == -1) return 0;
    int32_t low = 0, high = 0;
    if (rc == -2 && CTL_GetRange(context, entry, &low, &high) != 0 && high == INT32_MAX) {
      // No number lies past this range for the constraint check to
      // refuse, so the range is reported here.
      CTL_EditRangeMessage(context, entry, desc);
      refuse(true);
      CTX_SetResult(context, 1, nullptr, entry);
      return 2;
    }
    if (rc == 0) {
      EDITDESC units = *desc;
      // A length shown in inches is rounded: the text the field shows for
      // the stored value, left as it is, keeps the stored value, so that
      // only looking at the inches never moves a size by a tenth.
      int32_t shownStored = desc->decimals.scaleForDisplay != 0 ? CTL_ScaleValue(kCtlScaleToShown, id, type, v) : v;
      const bool converted = (desc->flags & kEditUnits) != 0 &&
                             CTL_ValueToDisplay(context->dialog, kCtlScaleToShown, id, type, shownStored, &shownStored, &units) != 0;
      if (converted && shownStored == number) {
        number = v;
      } else {
        if ((desc->flags & kEditUnits) != 0) CTL_ValueToDisplay(context->dialog, kCtlScaleToStored, id, type, number, &number, &units);
        if (desc->decimals.scaleForDisplay != 0) number = CTL_ScaleValue(kCtlScaleToStored, id, type, number);
      }
    }
    value = &number;
  } else {
    char16_t* typed = nullptr;
    const int rc = CTL_ReadEditValue(context, entry, nullptr, &typed, desc, check ? 1 : 0);
    if (rc == -2) {
      CTX_FreeMem(typed);
      CTL_EditRangeMessage(context, entry, desc);
      Refocus(context, entry);
      CTL_ShowEditValue(context, entry, desc);
      CTX_SetResult(context, 1, nullptr, entry);
      return 2;
    }
    if (rc != 0) {
      CTX_FreeMem(typed);
      return 0;
    }
    stored = StoredText(typed, desc);
    if (EDITRECORD* record = RecordOf(context, entry)) {
      CTX_FreeMem(record->stored);
      CTX_FreeMem(record->shown);
      record->stored = Copy(stored);
      record->shown = typed;
      typed = nullptr;
    }
    CTX_FreeMem(typed);
    if (stored == nullptr) return 0;
    value = stored;
  }
  if (desc->checkProc != nullptr) {
    const int verdict = desc->checkProc(context, context->event, 0, static_cast<LPARAM>(number), entry, desc);
    if (verdict != 1) {
      if (verdict == 2) refuse(true);
      CTX_FreeMem(stored);
      return verdict == 2 ? 2 : 0;
    }
  }
  uint16_t* keys = nullptr;
  const std::u16string typed = WindowText(CTL_Window(context, entry), desc->maxLength);
  const int rc = CTL_WriteCtlValue(context, entry, item, type, value, &keys);
  CTX_FreeMem(stored);
  if (rc == 1) {
    CTX_SetResult(context, 1, keys, entry);
  } else {
    CTX_FreeMem(keys);
    // A refusal keeps the focus in its field.
    if (rc == -1) {
      // The value that stays is shown; when the user had changed it, the
      // box tells, and the focus goes back into the field once it has gone.
      CTL_ShowEditValue(context, entry, desc);
      if (WindowText(CTL_Window(context, entry), desc->maxLength) == typed) return 0;
      TellNotKept(context, entry, typed);
      Refocus(context, entry);
      return 2;  // refused: the page stays
    }
    if (rc != 3) refuse(rc == 2);
  }
  return rc;
}

}  // namespace

// ---- the edit kind ------------------------------------------------------------------

namespace {

int TrackText(CTLCALLCTX* context, const CTLENTRY* entry, const EDITDESC* desc) {
  const HWND window = CTL_Window(context, entry);
  const bool numeric = (desc->flags & kEditNumeric) != 0;
  int32_t low = 0, high = 0;
  int limit = static_cast<int>(desc->maxLength);
  if (!numeric && CTL_GetRange(context, entry, &low, &high) != 0 && high < limit) limit = high;
  EDITRECORD* record = RecordOf(context, entry);
  UTL_LimitEditText(context->dialog, entry->controlId, static_cast<uint32_t>(limit),
                    record != nullptr ? record->shown : nullptr, nullptr,
                    entry->kind == kCtlList ? kUtlLimitCombo : kUtlLimitEdit);
  if (numeric || record == nullptr) return 0;
  const std::u16string typed = WindowText(window, desc->maxLength);
  if (SameText(typed.c_str(), record->shown)) return 0;
  char16_t* stored = StoredText(typed.c_str(), desc);
  if (stored == nullptr) return 0;
  CTL_WriteAndPost(context, entry, CTX_CurItemOfCtl(context->dialog, entry), DMA_TYPE_STRING, stored);
  if ((record = RecordOf(context, entry)) != nullptr) {
    CTX_FreeMem(record->shown);
    CTX_FreeMem(record->stored);
    record->shown = Copy(typed.c_str());
    record->stored = stored;
    stored = nullptr;
  }
  CTX_FreeMem(stored);
  if (!g_trackingCommit && GetFocus() == window && IsWindowEnabled(window) != 0 &&
      (desc->flags & kEditUnits) != 0) {
    g_trackingCommit = true;
    CTL_CommitEdit(context, entry, desc, kEditCheckOnFocus);
    g_trackingCommit = false;
  }
  return 0;
}

}  // namespace

int CTL_EditNumberProc(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  return CTL_EditNumberFor(context, event, wParam, lParam, entry, entry != nullptr ? entry->data : nullptr);
}

int CTL_EditNumberFor(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam, const CTLENTRY* entry,
                      const void* data) {
  const EDITDESC* desc = EditDescOf(entry, data);
  const HWND window = CTL_Window(context, entry);
  if (window == 0 || desc == nullptr) return 0;
  const int code = CTL_NotifyCode(event, lParam);
  if (code == static_cast<int>(PSN_SETACTIVE)) {
    SendMessageW(window, entry->kind == kCtlList ? CB_LIMITTEXT : EM_LIMITTEXT, desc->maxLength, 0);
    CTL_ShowEditValue(context, entry, desc);
    MakeRecord(context, entry, desc);
    return 0;
  }
  if (code == static_cast<int>(PSN_KILLACTIVE)) {
    const int rc = CTL_CommitEdit(context, entry, desc, kEditCheckOnLeave);
    FreeRecord(context, entry);
    return rc == 2 ? 1 : 0;
  }
  if (code == static_cast<int>(PSN_APPLY) || code == static_cast<int>(PSN_RESET)) {
    FreeRecord(context, entry);
    return 0;
  }
  switch (event) {
    case kCtlRefresh: {
      const CTLENTRY* cause = context->cause != nullptr ? context->cause : context->entry;
      if (cause == nullptr) return 0;
      // The field that caused the change keeps what the user typed.
      if ((desc->flags & kEditNumeric) == 0) {
        if (cause == entry) return 0;
        if (EDITRECORD* record = RecordOf(context, entry)) {
          CTX_FreeMem(record->stored);
          record->stored = Copy(SettingText(context, CTX_CurItemValue(context->dialog, entry)));
        }
      }
      CTL_ShowEditValue(context, entry, desc);
      return 0;
    }
    case kCtlDiscard: CTL_ShowEditValue(context, entry, desc); return 0;
    case kCtlCommit: return CTL_CommitEdit(context, entry, desc, kEditCheckOnCommit) == 2 ? 1 : 0;
    case WM_COMMAND:
      switch (HIWORD(wParam)) {
        case EN_KILLFOCUS: {
          const bool refused = CTL_CommitEdit(context, entry, desc, kEditCheckOnFocus) == 2;
          if (EDITRECORD* record = RecordOf(context, entry)) record->refusedOnLeaving = refused ? 1 : 0;
          return 0;
        }
        case EN_CHANGE:
          if (EDITRECORD* record = RecordOf(context, entry)) record->refusedOnLeaving = 0;
          return TrackText(context, entry, desc);
        default: return 1;
      }
    default: return 0;
  }
}

// ---- up-down -------------------------------------------------------------------------

int CTL_SpinStep(CTLCALLCTX* context, const CTLENTRY* entry, const CTLENTRY* buddy, WPARAM) {
  const HWND updown = CTL_Window(context, entry);
  const auto* spin = static_cast<const SPINDESC*>(entry != nullptr ? entry->data : nullptr);
  const EDITDESC* desc = buddy != nullptr ? EditDescOf(buddy, buddy->data) : nullptr;
  if (updown == 0 || desc == nullptr) return 0;
  SetFocus(updown);
  const DDMID id = CTX_CurItemValue(context->dialog, entry);
  const uint32_t scale = spin != nullptr ? spin->scaleForDisplay : 0;
  uint16_t type = 0;
  int32_t stored = 0;
  int32_t low = 0, high = 0;
  if (CTL_ItemValue(context, id, &type, &stored) == 0 || CTL_GetRange(context, entry, &low, &high) == 0) return 0;
  UNITSMODE units{};
  UTL_GetUnitsMode(CTX_SessionFromDlg(context->dialog), &units);
  const bool inches = (desc->flags & kEditUnits) != 0 && units.inches != 0;
  // The up-down's position is the setting's value as its refresh sets it,
  // scaled for display but never in inches; the buddy shows inches. A
  // click moves the position by one, and the value shown by one unit.
  auto toPosition = [&](int32_t v) { return scale != 0 ? CTL_ScaleValue(kCtlScaleToShown, id, type, v) : v; };
  auto toDisplay = [&](int32_t v) {
    v = toPosition(v);
    return inches ? sys_MmToInchValue(v, nullptr) : v;
  };
  auto toStored = [&](int64_t v) {
    auto n = static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
    if (inches) n = UTL_InchToMm(n, 0);
    return scale != 0 ? CTL_ScaleValue(kCtlScaleToStored, id, type, n) : n;
  };
  auto showAgain = [&] {
    SendMessageW(updown, UDM_SETPOS32, 0, toPosition(stored));
    CTL_ShowEditValue(context, buddy, desc);
  };
  // The 32-bit position: a wParam carries only 16 bits of it.
  int64_t n = static_cast<int32_t>(SendMessageW(updown, UDM_GETPOS32, 0, 0));
  const int64_t at = toPosition(stored), v = toDisplay(stored);
  int32_t typed = 0;
  const EDITDESC shown = UnitsDesc(context->dialog, id, type, desc);
  bool read = CTL_ReadEditValue(context, buddy, &typed, nullptr, &shown, 1) == 0;
  if (read) {
    EDITDESC copy = *desc;
    int32_t back = typed;
    if ((desc->flags & kEditUnits) != 0) CTL_ValueToDisplay(context->dialog, kCtlScaleToStored, id, type, back, &back, &copy);
    if (scale != 0) back = CTL_ScaleValue(kCtlScaleToStored, id, type, back);
    if (back < low || back > high) read = false;  // counts as the stored value
  }
  // An up-down that sets its buddy's text has written the new position
  // there before it tells the page: that text is the click, not a value
  // the user typed, and adding the click again would step twice.
  if (read && (GetWindowLongW(updown, GWL_STYLE) & UDS_SETBUDDYINT) != 0 && typed == n) read = false;
  if (n == at) {
    if (!read || typed == v) {
      showAgain();
      return 2;
    }
    // At a bound the arrow does not move the position; the typed value
    // still takes the step.
    if (at == toPosition(low)) n = at - 1;
    else if (at == toPosition(high)) n = at + 1;
  }
  const int64_t next = (read ? static_cast<int64_t>(typed) : v) + (n - at);
  int32_t value = toStored(next);
  value = value < low ? low : value > high ? high : value;
  if (desc->checkProc != nullptr &&
      desc->checkProc(context, context->event, 0, static_cast<LPARAM>(value), buddy, desc) != 1) {
    showAgain();
    return 2;
  }
  const int rc = CTL_WriteAndPost(context, entry, CTX_CurItemOfCtl(context->dialog, entry), type, &value);
  if (rc != 1) showAgain();
  if (rc == -1) {
    // The step's value, as the buddy would have shown it.
    std::u16string asked;
    char16_t* text = nullptr;
    if (UTL_FixedPointText(&text, 0, SignedShown(id, type, scale) ? 1 : 0, kUtlFixedText, static_cast<int32_t>(next)) != 0 &&
        text != nullptr)
      asked = text;
    CTX_FreeMem(text);
    TellNotKept(context, buddy, asked);
  }
  return rc;
}

int CTL_SpinProc(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  const void* data = entry != nullptr ? entry->data : nullptr;
  const HWND updown = CTL_Window(context, entry);
  const auto* desc = static_cast<const SPINDESC*>(data);
  if (updown == 0) return 0;
  const uint32_t scale = desc != nullptr ? desc->scaleForDisplay : 0;
  if (CTL_IsRefresh(event, lParam)) {
    int32_t value = 0;
    if (event == WM_NOTIFY) {
      int32_t low = 0, high = 0;
      uint16_t type = 0;
      const DDMID id = CTX_CurItemValue(context->dialog, entry);
      if (CTL_GetRange(context, entry, &low, &high) == 0 || CTL_ItemValue(context, id, &type, &value) == 0) return 0;
      if (scale != 0) {
        low = CTL_ScaleValue(kCtlScaleToShown, id, type, low);
        high = CTL_ScaleValue(kCtlScaleToShown, id, type, high);
      }
      // The 32-bit range: the 16-bit halves of UDM_SETRANGE would wrap a
      // bound outside -32768..32767.
      SendMessageW(updown, UDM_SETRANGE32, static_cast<WPARAM>(low), high);
    }
    if (CTL_ItemDisplayValue(context, entry, scale, &value) != 0) {
      SendMessageW(updown, UDM_SETPOS32, 0, value);
      // An up-down that sets its buddy's text writes its position as a
      // whole number: a buddy with decimals or inches shows its own text.
      const CTLENTRY* buddy = CTX_FindSiblingCtl(context, context->dialog, entry, kCtlEdit);
      const EDITDESC* edit = buddy != nullptr ? EditDescOf(buddy, buddy->data) : nullptr;
      if (edit != nullptr && (GetWindowLongW(updown, GWL_STYLE) & UDS_SETBUDDYINT) != 0)
        CTL_ShowEditValue(context, buddy, edit);
    }
    if (event == WM_NOTIFY) CTL_ApplyState(context->dialog, entry, nullptr);
    return 0;
  }
  if (event != WM_VSCROLL || LOWORD(wParam) != SB_THUMBPOSITION) return 0;
  const CTLENTRY* buddy = CTX_FindSiblingCtl(context, context->dialog, entry, kCtlEdit);
  const HWND edit = CTL_Window(context, buddy);
  if (edit == 0 || (GetWindowLongW(edit, GWL_STYLE) & ES_READONLY) != 0) return 0;
  EDITRECORD* record = RecordOf(context, buddy);
  if (record != nullptr) record->spinBusy = 1;
  CTL_SpinStep(context, entry, buddy, wParam);
  if ((record = RecordOf(context, buddy)) != nullptr) record->spinBusy = 0;
  return 0;
}
