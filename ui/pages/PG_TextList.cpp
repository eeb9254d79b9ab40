// Text lists: the edit holds what the user types, the twenty settings what
// was last accepted.  Nothing reaches the settings unless the whole list
// is valid, and a refused list is replaced by the stored one, so the two
// never disagree once the edit is left.
#include "ui/pages/PG_TextList.h"

#include <array>
#include <string>
#include <utility>

#include "platform/globalmem/GlobalMem.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/DLG_SubDialog.h"
#include "ui/UI_Services.h"
#include "ui/UTL_Display.h"
#include "ui/UTL_Text.h"
#include "ui/pages/SUM_Summary.h"

namespace {

// Upper limit on the byte count of one converted number. A longer piece is reported as out of
// range without being parsed.
constexpr uint32_t kListPieceBytes = 9;
constexpr uint16_t kListFlags = kEditKeepsTexts | kEditRefuseBlank | kEditCutOrEmpty;
constexpr UINT kDigitsAndComma[] = {9219, 9227, 0};
constexpr UINT kListDoubleByte[] = {9233, 0};
constexpr int32_t kListDefaultsButton = 1090;
constexpr int32_t kListQuietSubIndex = 2;
// What PG_TextListParse does with the numbers: keep the typed order, refuse a repeat, or sort.
// Another value behaves like kListAsTyped, since the parser tests just the last two.
constexpr uint16_t kListAsTyped = 0, kListNoRepeats = 1, kListSorted = 2;

// ShowStoredList reads the settings through this table, while PG_TextListStore writes them as
// kPgListFirst + i. Both must name the same settings in the same order, or the edit would show
// other places than were stored.
constexpr CTLITEM kListItems[kPgListPlaces] = {
    {1834, 3}, {1835, 3}, {1836, 3}, {1837, 3}, {1838, 3}, {1839, 3}, {1840, 3}, {1841, 3}, {1842, 3}, {1843, 3},
    {1844, 3}, {1845, 3}, {1846, 3}, {1847, 3}, {1848, 3}, {1849, 3}, {1850, 3}, {1851, 3}, {1852, 3}, {1853, 3}};
const EDITDATA kListData{&kPgTextListDesc, nullptr};
const SUBDLGREC kListDefaults{3, nullptr, 0};
const CTLENTRY kListEntries[] = {
    {kPgTextListEdit, kPgListPlaces, kListItems, kCtlEdit, PG_G37Edit1632, &kListData, 1476, kUiNone, nullptr},
    {kListDefaultsButton, 0, nullptr, kCtlButton, nullptr, &kListDefaults, kUiNone, kUiNone, nullptr},
};
const CTLGROUP kGroup37{kListEntries, sizeof kListEntries / sizeof kListEntries[0], 0, nullptr, nullptr, 0};
const CTLGROUP kGroup48{kListEntries, sizeof kListEntries / sizeof kListEntries[0], 0, nullptr, nullptr, 0};

// Null until the first activation has attached a record, so callers test the result.
EDITRECORD* ListRecord(const CTLCALLCTX* context) {
  return static_cast<EDITRECORD*>(CTX_FindAux(kAuxEdit, context->dialog, kPgTextListEdit, context->dialog));
}

// The stored list as the edit shows it.
void ShowStoredList(CTLCALLCTX* context) {
  std::array<char16_t, kPgListChars + 1> text{};
  std::array<DDMID, kPgListPlaces> ids{};
  for (uint32_t n = 0; n < kPgListPlaces; ++n) ids[n] = kListItems[n].id;
  PG_TextListText(text.data(), static_cast<uint32_t>(text.size()), context->dialog, context->devmode, ids.data(),
                  kPgListPlaces);
  SetWindowTextW(GetDlgItem(context->dialog, kPgTextListEdit), text.data());
}

char16_t* CopyText(const char16_t* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  // GPTR zero-fills the block, so the terminator is already there: "1,5" has n = 3 and gets 8
  // bytes, the last two zero. The caller owns the copy and releases it with GlobalFree.
  auto* copy = static_cast<char16_t*>(GlobalAlloc(GPTR, (n + 1) * sizeof(char16_t)));
  if (copy != nullptr)
    for (size_t i = 0; i < n; ++i) copy[i] = text[i];
  return copy;
}

// The record of the first activation: the shown text as both its texts.
void MakeListRecord(CTLCALLCTX* context) {
  if (ListRecord(context) != nullptr) return;
  auto* record = static_cast<EDITRECORD*>(GlobalAlloc(GPTR, sizeof(EDITRECORD)));
  if (record == nullptr) return;
  std::array<char16_t, kPgListChars + 1> text{};
  GetWindowTextW(GetDlgItem(context->dialog, kPgTextListEdit), text.data(), static_cast<int>(text.size()));
  // The two texts need separate blocks, because the EN_CHANGE branch frees and replaces shown on
  // its own.
  record->stored = CopyText(text.data());
  record->shown = CopyText(text.data());
  // A negative result means the record was not attached, so it and its texts are still owned here
  // and must be released.
  if (CTX_AddAux(kAuxEdit, context->dialog, kPgTextListEdit, context->dialog, record) < 0) {
    GlobalFree(record->stored);
    GlobalFree(record->shown);
    GlobalFree(record);
  }
}

// The stored list must be in the edit before MakeListRecord runs, because a new record copies its
// texts from the window. An existing record is kept.
void ActivateList(CTLCALLCTX* context, const CTLENTRY* entry) {
  ShowStoredList(context);
  MakeListRecord(context);
  CTX_SetCurItem(context->dialog, entry, 0);
  uint16_t state = 0;
  CTL_ApplyState(context->dialog, entry, &state);
}

// A code without a text gives 0, which PG_TextListCommit turns into -1 without showing a box.
UINT ListMessage(int code) {
  switch (code) {
    case kPgListTooMany: return kPgStrListTooMany;
    case kPgListTwice: return kPgStrListTwice;
    case kPgListOutOfRange:
    case kPgListInvalid: return kPgStrListInvalid;
    default: return 0;
  }
}

// The box takes the focus and runs its own message loop, so an EN_KILLFOCUS can commit the same
// list again while it is open. messageBusy in the record stops that second commit from opening
// another box.
void WarnOnce(CTLCALLCTX* context, UINT message) {
  EDITRECORD* record = ListRecord(context);
  if (record != nullptr && record->messageBusy != 0) return;
  if (record != nullptr) record->messageBusy = 1;
  UTL_ResMessageBox(context->dialog, kStrCaption, nullptr, MB_ICONWARNING, static_cast<int32_t>(message), nullptr);
  if (record != nullptr) record->messageBusy = 0;
}

// 0 lets the leave or OK go on, 1 keeps the dialog.
int ListCheckOnLeave(CTLCALLCTX* context, const CTLENTRY* entry, WPARAM wParam) {
  if (CTX_GetSubIndex(context) == kListQuietSubIndex || wParam == IDCANCEL) return 0;
  const HWND edit = GetDlgItem(context->dialog, kPgTextListEdit);
  // Empty text has to be refused here, because PG_TextListParse accepts it as a list of no
  // numbers. A disabled edit is not checked.
  if (edit != 0 && IsWindowEnabled(edit) != 0 && GetWindowTextLengthW(edit) == 0) {
    WarnOnce(context, kPgStrListInvalid);
    SetFocus(edit);
    return 1;
  }
  // Only 2, a list refused with a message, holds the dialog; 1, 3 and -1 let it go on.
  return PG_TextListCommit(context, entry) == 2 ? 1 : 0;
}

}  // namespace

// PG_TextListParse validates against this same descriptor, so a change to the classes or flags
// here also changes which lists are accepted.
const EDITDESC kPgTextListDesc{
    kListFlags, kPgListChars, {{kDigitsAndComma, kListDoubleByte, nullptr, nullptr}, kUiNone}, {0, 0}, 0, nullptr};

INT_PTR DLG_Proc867(HWND d, UINT m, WPARAM w, LPARAM l) { return DLG_DialogProc(d, m, w, l, 37, kUiDlgSubDialog); }
INT_PTR DLG_Proc3670(HWND d, UINT m, WPARAM w, LPARAM l) { return DLG_DialogProc(d, m, w, l, 48, kUiDlgSubDialog); }

const CTLGROUP* PG_TextListGroup(uint32_t key) { return key == 37 ? &kGroup37 : key == 48 ? &kGroup48 : nullptr; }

void PG_TextListSort(uint16_t* values, uint32_t count) {
  if (values == nullptr || count < 2) return;
  // Lomuto partition; the lists are at most twenty long, so the recursion
  // stays shallow.
  const uint16_t pivot = values[count - 1];
  // Values before store are below the pivot. With 5,2,9,4 the pivot is 4: 2 moves to the front,
  // store becomes 1, and the final swap gives 2,4,9,5. The pivot is left out of both recursive
  // calls, so they shrink even when values repeat.
  uint32_t store = 0;
  for (uint32_t i = 0; i + 1 < count; ++i)
    if (values[i] < pivot) std::swap(values[i], values[store++]);
  std::swap(values[store], values[count - 1]);
  PG_TextListSort(values, store);
  PG_TextListSort(values + store + 1, count - store - 1);
}

// Returns 0 on success, else a kPgList code. Numbers are written to values as they are read, so
// after a failure they may be partly filled while count is 0. Places past count are not touched;
// the caller must clear them first.
int PG_TextListParse(const CTLCALLCTX* context, const CTLENTRY* entry, const char16_t* text, uint16_t mode,
                     uint16_t values[kPgListPlaces], uint32_t* count) {
  if (text == nullptr || values == nullptr || count == nullptr) return kPgListNotNumber;
  *count = 0;
  if (text[0] == 0) return 0;
  const TEXTCHECK& check = kPgTextListDesc.check;
  if (UTL_ValidateText(text, check.classes[0], check.classes[1], check.classes[2], check.classes[3],
                       kPgTextListDesc.flags, 0) == 0)
    return kPgListInvalid;
  int32_t low = 1, high = 0xFFFF;
  // A failed range query puts both limits back, in case it changed one. The clamping below then
  // keeps each number in 1 to 0xFFFF, so it fits uint16_t and differs from the 0 that
  // PG_TextListCommit stores in unused places.
  if (context != nullptr && entry != nullptr && CTL_GetRange(context, entry, &low, &high) == 0) low = 1, high = 0xFFFF;
  if (low < 1) low = 1;
  if (high > 0xFFFF) high = 0xFFFF;
  uint32_t n = 0;
  for (const char16_t* p = text; *p != 0;) {
    const char16_t* end = p;
    while (*end != 0 && *end != u',') ++end;
    // Empty pieces are skipped, so "5,,12," yields 5 and 12.
    if (end != p) {
      // Tested before the piece is converted, so a twenty-first number gives this code whatever
      // its value, unless an earlier piece has already failed.
      if (n == kPgListPlaces) return kPgListTooMany;
      std::u16string piece(p, end);
      char* narrow = nullptr;
      DWORD bytes = 0;
      if (UTL_ToNarrowCp(piece.c_str(), &narrow, &bytes) == 0) return kPgListInvalid;
      int32_t value = 0;
      const int parsed = bytes <= kListPieceBytes ? UTL_ParseLong(narrow, &value) : 0;
      // Released before the tests below, since each of them can return.
      GlobalFree(narrow);
      if (bytes > kListPieceBytes) return kPgListOutOfRange;
      if (parsed == 0) return kPgListNotNumber;
      if (value < low || value > high) return kPgListOutOfRange;
      values[n++] = static_cast<uint16_t>(value);
    }
    p = *end != 0 ? end + 1 : end;
  }
  // Reached with no numbers when the text held nothing but commas.
  if (n == 0) return kPgListInvalid;
  if (mode == kListNoRepeats) {
    // Sorting a copy brings equal numbers together while values keeps the typed order: 7,3,7
    // becomes 3,7,7 and is refused.
    std::array<uint16_t, kPgListPlaces> sorted{};
    for (uint32_t i = 0; i < n; ++i) sorted[i] = values[i];
    PG_TextListSort(sorted.data(), n);
    for (uint32_t i = 1; i < n; ++i)
      if (sorted[i] == sorted[i - 1]) return kPgListTwice;
  } else if (mode == kListSorted) {
    PG_TextListSort(values, n);
  }
  *count = n;
  return 0;
}

// Writes all twenty places, not just the used ones. Storing 3,8 over a longer list puts 0 in the
// other eighteen, so no old number remains behind the new ones.
int PG_TextListStore(CTLCALLCTX* context, const uint16_t values[kPgListPlaces]) {
  if (context == nullptr || values == nullptr) return 0;
  for (uint32_t i = 0; i < kPgListPlaces; ++i) {
    const uint16_t value = values[i];
    if (dma_SetValueEx(static_cast<DDMID>(kPgListFirst + i), context->devmode, context->settings, DMA_TYPE_USHORT,
                       sizeof value, &value) != 0)
      return 0;
  }
  return 1;
}

// Returns 1 when the list was stored, 2 when it was refused with a message and the stored one
// shown again, 3 when the edit is disabled, and -1 on other failures.
int PG_TextListCommit(CTLCALLCTX* context, const CTLENTRY* entry) {
  if (context == nullptr || entry == nullptr) return -1;
  const HWND edit = GetDlgItem(context->dialog, kPgTextListEdit);
  if (edit == 0) return -1;
  if (IsWindowEnabled(edit) == 0) return 3;
  std::array<char16_t, kPgListChars + 2> text{};
  GetWindowTextW(edit, text.data(), static_cast<int>(kPgListChars + 1));
  uint16_t mode = kListAsTyped;
  UTL_GetSizeUnitMode(CTX_SessionFromDlg(context->dialog), &mode);
  // Cleared because the parser fills only the places it uses and PG_TextListStore writes them all.
  uint16_t values[kPgListPlaces] = {};
  uint32_t count = 0;
  const int code = PG_TextListParse(context, entry, text.data(), mode, values, &count);
  if (code == 0) return PG_TextListStore(context, values) != 0 ? 1 : -1;
  const UINT message = ListMessage(code);
  if (message == 0) return -1;
  // The warning comes first so the refused text is still visible behind it; then the stored list
  // replaces it and the focus returns to the edit.
  WarnOnce(context, message);
  ShowStoredList(context);
  SetFocus(edit);
  return 2;
}

int PG_G37Edit1632(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr) return 0;
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  if (entry == nullptr) return 0;
  const HWND edit = GetDlgItem(context->dialog, kPgTextListEdit);
  const int code = CTL_NotifyCode(event, lParam);
  if (event == WM_INITDIALOG) {
    SendMessageW(edit, EM_LIMITTEXT, kPgListChars, 0);
  } else if (code == static_cast<int>(PSN_SETACTIVE)) {
    ActivateList(context, entry);
  } else if (event == kCtlRefresh) {
    // A reset to the defaults shows the stored list; other refreshes keep
    // what is being typed.
    const HWND button = GetDlgItem(context->dialog, kListDefaultsButton);
    if (button != 0 && GetFocus() == button) ActivateList(context, entry);
  } else if (event == WM_COMMAND && LOWORD(wParam) == kPgTextListEdit && HIWORD(wParam) == EN_CHANGE) {
    EDITRECORD* record = ListRecord(context);
    char16_t* now = nullptr;
    // The last shown text goes in and a new one may come back in now. The record takes that block
    // over after freeing its old one; without a record it is freed at once.
    UTL_LimitEditText(context->dialog, kPgTextListEdit, kPgListChars,
                      record != nullptr ? record->shown : nullptr, &now, kUtlLimitEdit);
    if (record != nullptr && now != nullptr) {
      GlobalFree(record->shown);
      record->shown = now;
    } else if (now != nullptr) {
      GlobalFree(now);
    }
  } else if (event == WM_COMMAND && LOWORD(wParam) == kPgTextListEdit && HIWORD(wParam) == EN_KILLFOCUS) {
    // Without a record the page has not been activated yet, so a loss of focus then commits
    // nothing.
    if (ListRecord(context) != nullptr && PG_TextListCommit(context, entry) == -1) return 1;
  } else if (event == kCtlCommit) {
    return ListCheckOnLeave(context, entry, wParam);
  } else if (code == static_cast<int>(PSN_KILLACTIVE)) {
    const int refused = ListCheckOnLeave(context, entry, wParam);
    // The edit's data is freed only when the page is really left. After a refusal the user goes on
    // typing and the record is still needed; the next activation makes a new one.
    if (refused == 0) CTL_FreeEditAux(context, entry);
    return refused;
  }
  return 0;
}

// Maps a value to a string id, for example 514 to 2379, and gives 0 for an unlisted value.
// listData, a and b are only tested for null.
UINT PG_Text296(const void* listData, const uint16_t* value, const void* a, const void* b) {
  if (listData == nullptr || value == nullptr || a == nullptr || b == nullptr) return 0;
  switch (*value) {
    case 258: return 2425;
    case 514: return 2379;
    case 771: return 2380;
    case 1028: return 2381;
    default: return 0;
  }
}

bool PG_IsFixedKey(int32_t controlId) { return controlId == kUiNone; }
