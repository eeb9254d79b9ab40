// The user-defined paper sizes.  The dialog works on its own slot list and
// touches the printer only at OK: the forms first (when this user may
// change them), then the sizes and labels in both the working settings and
// the printer's stored block, so the sheet and the next session agree.
#include "ui/pages/FRM_UserPaper.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/globalmem/GlobalMem.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/store/Printers.h"
#include "platform/window/Controls.h"
#include "platform/window/Dialog.h"
#include "settings/ddd/DDD_File.h"
#include "settings/ddd/DDD_Record.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/USR_Margin.h"
#include "settings/store/USR_Stamp.h"
#include "settings/store/USR_Store.h"
#include "settings/sys/SYS_Printer.h"
#include "settings/sys/SYS_Text.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/CTL_Shared.h"
#include "ui/CTX_Sheet.h"
#include "ui/UTL_Display.h"
#include "ui/UTL_Margins.h"
#include "ui/UTL_Text.h"

namespace {

// The name of the window property that ties the slot list to the dialog. The property holds the
// head slot, which also carries the dialog-wide fields such as units, busy and the spin positions.
constexpr char16_t kSlotsProperty[] = u"FRM_SLOTS";
constexpr uint16_t kPaperKind = 10, kUserSizePaper = 256;
// Slot i uses base + i for its width, height and label: slot 2 has 5891, 5911 and 5931. The bases
// lie 20 apart, so more than 20 slots would run into the next setting's ids.
constexpr DDMID kWidthBase = 5889, kHeightBase = 5909, kLabelBase = 5929, kMarginStore = 463;
constexpr UINT kMsgWidthAboveHeight = 379, kMsgHeightBelowWidth = 377, kMsgMargins = 728, kMsgRange = 700,
               kMsgLabel = 425, kLabelName = 374, kWidthName = 372, kHeightName = 373, kMmSizeText = 9254,
               kInchSizeText = 9255, kRangeText = 730, kWidthKey = 9214, kHeightKey = 9213, kRangeTail = 466;
constexpr int kFormNameCut = 31, kEditChars = 20, kValueChars = 32, kLineChars = 160;
// Sent at a reset to bring both spin controls back to 0, in step with the positions remembered in
// the head slot.
constexpr UINT kSpinSetPos = 1127;
// Both lists of string ids end with a zero.
constexpr UINT kLabelSingle[] = {9235, 9220, 9221, 0}, kLabelDouble[] = {9222, 0};
constexpr uint32_t kLabelRule = 0x202;
// Two stops for the three columns of a line: form name, size, label.
constexpr int kListTabs[] = {70, 120};
// What FRM_OnInit514 disables for a user who may not change the forms.
constexpr int32_t kSizeControls[] = {kFrmWidth, kFrmWidthSpin, kFrmWidthRange, kFrmWidthUnit,
                                     kFrmHeight, kFrmHeightSpin, kFrmHeightRange, kFrmHeightUnit};

// The first character of the loaded string, or a point when there is none. Parsing and formatting
// both come here, so a shown value can be read back.
char16_t Separator() {
  char16_t text[4] = {};
  return sys_LoadString(kFrmDecimalString, text, 4) > 0 && text[0] != 0 ? text[0] : u'.';
}

UISESSION* SessionOf(HWND dialog) { return CTX_SessionFromDlg(dialog); }

// The buffer has the full kFrmNameChars whatever the text's length, because SetLabel later writes
// other labels into it. Null gives an empty text; a longer one is cut.
char16_t* NewText(const char16_t* from) {
  auto* text = static_cast<char16_t*>(GlobalAlloc(GPTR, kFrmNameChars * sizeof(char16_t)));
  if (text != nullptr && from != nullptr) {
    const size_t n = std::min<size_t>(std::char_traits<char16_t>::length(from), kFrmNameChars - 1);
    std::memcpy(text, from, n * sizeof(char16_t));
  }
  return text;
}

// The target needs room for kFrmNameChars and is cleared first, so text must not be the target
// itself. Null leaves it empty.
void CopyLabel(char16_t* to, const char16_t* text) {
  std::memset(to, 0, kFrmNameChars * sizeof(char16_t));
  if (text == nullptr) return;
  const size_t n = std::min<size_t>(std::char_traits<char16_t>::length(text), kFrmNameChars - 1);
  std::memcpy(to, text, n * sizeof(char16_t));
}

void SetLabel(FRM_SLOT* slot, const char16_t* text) { CopyLabel(slot->label, text); }

bool LabelPasses(const char16_t* text) {
  return UTL_ValidateText(text, kLabelSingle, kLabelDouble, nullptr, nullptr, kLabelRule, 0) == 1;
}

// The slot's label taken as its last good one.
void AcceptLabel(FRM_SLOT* slot) { CopyLabel(slot->checked, slot->label); }

// Null for a negative position and for one past the end.
FRM_SLOT* SlotAt(FRM_SLOT* list, LRESULT n) {
  for (LRESULT i = 0; list != nullptr && i < n; ++i) list = list->next;
  return n >= 0 ? list : nullptr;
}

// Without a selection the first row counts as selected, so callers get a usable position.
LRESULT Selected(HWND dialog) {
  const LRESULT n = SendDlgItemMessageW(dialog, kFrmList, LB_GETCURSEL, 0, 0);
  return n < 0 ? 0 : n;
}

FRM_SLOT* SelectedSlot(HWND dialog) { return SlotAt(FRM_SlotsOf(dialog), Selected(dialog)); }

// Matters for inches alone: ranges are then rounded to tenths and the list shows one decimal.
bool OneDecimal(HWND dialog) {
  UNITSMODE mode{};
  return UTL_GetUnitsMode(SessionOf(dialog), &mode) != 0 && mode.tenths != 0;
}

// The result counts hundredths of an inch, the unit in which inch values are parsed, checked and
// formatted: 850 is 8.50.
int32_t ToInches(int32_t tenthsMm) { return sys_MmToInchValue(tenthsMm, nullptr); }

// A stored value (0.1 mm) in display units, inside the slot's range.
int32_t Displayed(HWND dialog, const FRM_SLOT* slot, uint16_t units, int axis) {
  const int32_t stored = axis == 0 ? slot->width : slot->height;
  if (units == kFrmMillimetres) return stored;
  int32_t lw = 0, hw = 0, lh = 0, hh = 0;
  FRM_GetRanges(dialog, slot, units, &lw, &hw, &lh, &hh);
  // Conversion and rounding can push a value just past the converted range, so it is clamped. The
  // inner max keeps the bounds in order, as std::clamp requires low not above high.
  return std::clamp(ToInches(stored), axis == 0 ? lw : lh, std::max(axis == 0 ? lw : lh, axis == 0 ? hw : hh));
}

void ShowValue(HWND dialog, const FRM_SLOT* slot, uint16_t units, int axis) {
  char16_t text[kValueChars] = {};
  FRM_FormatValue(Displayed(dialog, slot, units, axis), units, text, kValueChars);
  SetDlgItemTextW(dialog, axis == 0 ? kFrmWidth : kFrmHeight, text);
}

void Message(HWND dialog, UINT id) { UTL_ResMessageBox(dialog, kStrCaption, nullptr, MB_ICONWARNING, id, nullptr); }

// Rebuilds the lines from the slots. The selection is lost in doing so, which is why callers go
// through Reselect.
void FillList(HWND dialog) {
  FRM_SLOT* list = FRM_SlotsOf(dialog);
  const HWND box = GetDlgItem(dialog, kFrmList);
  if (list == nullptr || box == 0) return;
  // Read before the reset and set again at the end, so the list does not jump to its top after a
  // change.
  const LRESULT top = SendMessageW(box, LB_GETTOPINDEX, 0, 0);
  SendMessageW(box, LB_RESETCONTENT, 0, 0);
  SendMessageW(box, LB_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(kListTabs));
  for (const FRM_SLOT* s = list; s != nullptr; s = s->next) {
    char16_t size[kLineChars] = {}, line[kLineChars] = {};
    FRM_SizeText(dialog, s, list->units, size, kLineChars);
    sys_FormatTextArgs(line, kLineChars, u"%s\t%s\t%s", s->formName, size, s->label);
    SendMessageW(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
  }
  SendMessageW(box, LB_SETTOPINDEX, static_cast<WPARAM>(top < 0 ? 0 : top), 0);
}

// The position must be read before this call; in the calls that pass Selected(dialog) that holds,
// as the argument is evaluated before the list is emptied.
void Reselect(HWND dialog, LRESULT n) {
  FillList(dialog);
  SendDlgItemMessageW(dialog, kFrmList, LB_SETCURSEL, static_cast<WPARAM>(n), 0);
}

// An empty label counts as switched off, so the check box follows from the text and needs no field
// of its own.
void FrmShowLabel(HWND dialog, const FRM_SLOT* slot) {
  const bool has = slot->label[0] != 0;
  CheckDlgButton(dialog, kFrmLabelOn, has ? BST_CHECKED : BST_UNCHECKED);
  // Setting the text makes the edit send EN_CHANGE, and FRM_G24Edit1204 writes it into the
  // selected slot. The slot shown here must therefore be the selected one.
  SetDlgItemTextW(dialog, kFrmLabel, has ? slot->label : u"");
  // Only an administrator edits a label that is shown.
  const BOOL editable = has && sys_IsAdministrator() != 0 ? 1 : 0;
  EnableWindow(GetDlgItem(dialog, kFrmLabelText), editable);
  EnableWindow(GetDlgItem(dialog, kFrmLabel), editable);
}

void ShowSlot(HWND dialog, const FRM_SLOT* slot, uint16_t units) {
  ShowValue(dialog, slot, units, 0);
  ShowValue(dialog, slot, units, 1);
  FrmShowLabel(dialog, slot);
}

// Returns the upper end and stores the lower one through low, both in display units.
int32_t RangeOf(HWND dialog, const FRM_SLOT* slot, uint16_t units, int axis, int32_t* low) {
  int32_t lw = 0, hw = 0, lh = 0, hh = 0;
  FRM_GetRanges(dialog, slot, units, &lw, &hw, &lh, &hh);
  *low = axis == 0 ? lw : lh;
  return axis == 0 ? hw : hh;
}

// The unit labels and the two framed range texts.
void FrmShowRanges(HWND dialog, const FRM_SLOT* slot, uint16_t units) {
  static constexpr int32_t kUnitLabels[] = {kFrmWidthUnit, kFrmHeightUnit, 0};
  CTL_SetUnitLabels(dialog, units, kUnitLabels);
  for (int axis = 0; axis < 2; ++axis) {
    // The limits are handed over in 0.1 mm, together with the units to show them in.
    const int32_t lower = axis == 0 ? slot->minWidth : slot->minHeight;
    const int32_t upper = axis == 0 ? slot->maxWidth : slot->maxHeight;
    char16_t* range = nullptr;
    if (CTL_RangeText(dialog, axis == 0 ? kFrmWidthRange : kFrmHeightRange, kWidthBase, lower, upper, units,
                      &range) == 0 ||
        range == nullptr)
      continue;
    // If the range text cannot be had, that axis keeps the text it has and the other is still
    // done.
    char16_t framed[kLineChars] = {};
    if (CTL_LoadFormatted(CTX_ResModule(), framed, axis == 0 ? kWidthName : kHeightName,
                          axis == 0 ? kWidthKey : kHeightKey, kRangeTail, range) != 0)
      SetDlgItemTextW(dialog, axis == 0 ? kFrmWidthRange : kFrmHeightRange, framed);
    GlobalFree(range);
  }
}

// A number right-aligned in at least width places.
std::u16string Padded(uint32_t value, size_t width, char16_t fill) {
  const std::string digits = std::to_string(value);
  // A number longer than the width is kept whole: in two places 5 becomes " 5" and 123 stays
  // "123".
  std::u16string text(digits.size() < width ? width - digits.size() : 0, fill);
  text.append(digits.begin(), digits.end());
  return text;
}

// Both ends belong to the range.
bool Inside(int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; }

// A value of display units in 0.1 mm, inside the slot's range.
uint16_t Stored(const FRM_SLOT* slot, uint16_t units, int axis, int32_t value) {
  // Inches go back to 0.1 mm, millimetre values are in that unit already. The clamp afterwards
  // catches a limit that left the slot's range through conversion, and the last one keeps the
  // value within 16 bits.
  int32_t tenths = units == kFrmInches ? sys_InchToMmValue(value) : value;
  const int32_t low = axis == 0 ? slot->minWidth : slot->minHeight, high = axis == 0 ? slot->maxWidth : slot->maxHeight;
  tenths = std::clamp(tenths, low, std::max(low, high));
  return static_cast<uint16_t>(std::clamp<int32_t>(tenths, 0, 0xFFFF));
}

// A disabled field stands for no label. Otherwise the text is taken when it is empty or within
// kFrmLabelBytes; on false the slot keeps what it had.
bool StoreLabel(HWND dialog, FRM_SLOT* slot) {
  if (IsWindowEnabled(GetDlgItem(dialog, kFrmLabel)) == 0) {
    SetLabel(slot, u"");
    return true;
  }
  char16_t text[kFrmNameChars] = {};
  GetDlgItemTextW(dialog, kFrmLabel, text, kFrmNameChars);
  const uint16_t bytes = UTL_ByteLength(text);
  // The limit counts bytes, not characters, and a length of 0 for a text that is not empty counts
  // as a refusal.
  if (text[0] != 0 && (bytes == 0 || bytes > kFrmLabelBytes)) return false;
  SetLabel(slot, text);
  return true;
}

// 1 when the label passes the text rule; otherwise the warning, the label
// back at its last good text and 0.
int CheckLabelNow(HWND dialog, FRM_SLOT* list) {
  // Works on the selected slot; the list is needed for its busy mark.
  FRM_SLOT* slot = SelectedSlot(dialog);
  if (list == nullptr || slot == nullptr) return 0;
  char16_t text[kFrmNameChars] = {};
  GetDlgItemTextW(dialog, kFrmLabel, text, kFrmNameChars);
  if (LabelPasses(text)) {
    SendDlgItemMessageW(dialog, kFrmLabel, EM_EMPTYUNDOBUFFER, 0, 0);
    if (StoreLabel(dialog, slot)) AcceptLabel(slot);
    return 1;
  }
  char16_t name[kValueChars] = {};
  sys_LoadString(kLabelName, name, kValueChars);
  char16_t* message = nullptr;
  // The message box takes the focus from the field, and the notification this causes must not
  // start the same check again. CheckLabel lets it pass while busy is set.
  list->busy = 1;
  if (UTL_FormatResString(nullptr, &message, 0, kMsgLabel, name, 0, kFrmLabelBytes, kFrmLabelBytes,
                          kFrmLabelBytes / 2) == 1) {
    UTL_ResMessageBox(dialog, kStrCaption, nullptr, MB_ICONWARNING, kUiNone, message);
    GlobalFree(message);
  }
  list->busy = 0;
  SetFocus(GetDlgItem(dialog, kFrmLabel));
  // In place of undoing the last change: the undo buffer was emptied by the
  // change itself once it fitted the field.
  SetDlgItemTextW(dialog, kFrmLabel, slot->checked);
  // The slot already held the failing text from the change notification, so it is set back
  // together with the field, and the list line after it.
  StoreLabel(dialog, slot);
  Reselect(dialog, Selected(dialog));
  return 0;
}

// The check of the field's own notifications, which pass while a message
// for the field is up.
int CheckLabel(HWND dialog, FRM_SLOT* list) {
  if (list != nullptr && list->busy != 0) return 1;
  return CheckLabelNow(dialog, list);
}

// The typed value checked and stored; on a failure the warning, the stored
// value again and the focus back.
int ReadSize(HWND dialog, FRM_SLOT* slot, int axis) {
  FRM_SLOT* list = FRM_SlotsOf(dialog);
  if (list == nullptr || slot == nullptr) return kFrmOutOfRange;
  char16_t text[kEditChars + 1] = {};
  GetDlgItemTextW(dialog, axis == 0 ? kFrmWidth : kFrmHeight, text, kEditChars + 1);
  // Text that cannot be read gives -1, which FRM_CheckSize reports as out of range. On success
  // FRM_CheckSize has already stored the value in the slot.
  const int result = FRM_CheckSize(dialog, slot, list->units, axis, FRM_ParseSize(text, list->units));
  if (result != 1) {
    // Lets the next EN_KILLFOCUS of a size field pass in SizeEdit, so the focus changes around the
    // message do not bring a second warning.
    list->busy = 1;
    FRM_ReportCheck(dialog, slot, list->units, axis, result);
    ShowValue(dialog, slot, list->units, axis);
    SetFocus(GetDlgItem(dialog, axis == 0 ? kFrmWidth : kFrmHeight));
  }
  return result;
}

// One spin step of the selected slot's width or height.
int Step(HWND dialog, FRM_SLOT* list, FRM_SLOT* slot, int axis, bool down) {
  const uint16_t units = list->units;
  char16_t text[kEditChars + 1] = {};
  GetDlgItemTextW(dialog, axis == 0 ? kFrmWidth : kFrmHeight, text, kEditChars + 1);
  int32_t value = FRM_ParseSize(text, units);
  // The step starts from what is typed, or from the stored value when the text cannot be read.
  if (value < 0) value = Displayed(dialog, slot, units, axis);
  const int32_t before = value;
  // One step is the smallest displayed unit: 0.1 mm or 0.01 inch.
  value += down ? -1 : 1;
  if (!FRM_MarginsFit(dialog, slot->paperId, axis, Stored(slot, units, axis, value))) {
    FRM_WarnMarginsMisfit(dialog);
    // A step that breaks the paper's margins is taken back after its warning. The old value still
    // goes through the checks below, so the result can be 1.
    value = before;
  }
  int32_t lw = 0, hw = 0, lh = 0, hh = 0;
  FRM_GetRanges(dialog, slot, units, &lw, &hw, &lh, &hh);
  const int32_t width = Displayed(dialog, slot, units, 0), height = Displayed(dialog, slot, units, 1);
  const bool widthValid = Inside(width, lw, hw), heightValid = Inside(height, lh, hh);
  const int32_t low = axis == 0 ? lw : lh, high = axis == 0 ? hw : hh;
  // The height must not fall below the width. With a lowest height of 1480 and a width of 2000, a
  // height of 1000 goes to 2000 and not to 1480.
  if (value < low) value = axis == 1 && widthValid && width > lh ? width : low;
  // The mirror case: with a widest width of 2970 and a height of 2500, a width of 2971 goes to
  // 2500.
  if (value > high) value = axis == 0 && heightValid && height < hw ? height : high;
  // Still possible after the two corrections when the range itself is empty, its low end above its
  // high end.
  if (!Inside(value, low, high)) return kFrmOutOfRange;
  if (axis == 0 && heightValid && value > height) return kFrmWidthAboveHeight;
  if (axis == 1 && widthValid && value < width) return kFrmHeightBelowWidth;
  char16_t shown[kValueChars] = {};
  FRM_FormatValue(value, units, shown, kValueChars);
  SetDlgItemTextW(dialog, axis == 0 ? kFrmWidth : kFrmHeight, shown);
  (axis == 0 ? slot->width : slot->height) = Stored(slot, units, axis, value);
  return 1;
}

// Null takes the property off the window, so FRM_SlotsOf answers null from then on.
void SetProp(HWND dialog, FRM_SLOT* list) {
  if (list != nullptr)
    SetPropW(dialog, kSlotsProperty, reinterpret_cast<uintptr_t>(list));
  else
    RemovePropW(dialog, kSlotsProperty);
}

// May run twice for one dialog, by a button and again at WM_DESTROY: the second time there is no
// list and nothing is freed.
void FreeOf(HWND dialog) {
  FRM_SLOT* list = FRM_SlotsOf(dialog);
  FRM_FreeList(&list);
  SetProp(dialog, nullptr);
}

// Opens the printer behind a handle a second time, by name, with other rights. Level 1 reads the
// name from PRINTER_INFO_1W, another level is taken as PRINTER_INFO_2W. Returns 0 on failure; the
// caller closes the handle.
HANDLE OpenByInfo(HANDLE printer, DWORD level, DWORD access) {
  BYTE* info = sys_GetPrinterInfo(printer, level);
  if (info == nullptr) return 0;
  const char16_t* name = level == 1 ? reinterpret_cast<const PRINTER_INFO_1W*>(info)->pName
                                    : reinterpret_cast<const PRINTER_INFO_2W*>(info)->pPrinterName;
  HANDLE opened = 0;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
  if (name == nullptr || OpenPrinterW(name, &opened, access != 0 ? &defaults : nullptr) == 0) opened = 0;
  // The name points into this block, so it is freed after the open.
  GlobalFree(info);
  return opened;
}

bool ReadForm(HANDLE printer, const char16_t* name, FORM_INFO_1W* form, std::u16string* storage) {
  DWORD needed = 0;
  // The first call asks for the size, the second reads the form.
  GetFormW(printer, name, 1, nullptr, 0, &needed);
  if (needed < sizeof(FORM_INFO_1W)) return false;
  // Bytes are rounded up to whole characters with one to spare: 101 bytes give 52 characters, 104
  // bytes.
  std::u16string block((needed + 1) / 2 + 1, u'\0');
  if (GetFormW(printer, name, 1, reinterpret_cast<BYTE*>(&block[0]), needed, &needed) == 0) return false;
  std::memcpy(form, block.data(), sizeof *form);
  *storage = std::move(block);
  // The form refers to the caller's name from here on, so that name must outlive it.
  form->pName = const_cast<LPWSTR>(name);
  return true;
}

// A 16-bit or text setting written into both blocks.
bool WriteBoth(DRV_PRINTER_SETTINGS* working, DRV_PRINTER_SETTINGS* stored, DDMID id, uint16_t type, uint32_t size,
               const void* value) {
  // The printer's block is not touched when the working settings refuse the value, and a failure
  // of either makes the result false.
  return dma_SetValueEx(id, nullptr, working, type, size, value) == DMA_OK &&
         dma_SetValueEx(id, nullptr, stored, type, size, value) == DMA_OK;
}

// The printer's block stored as the device sheet's Apply stores it: the
// block, then this user's record of it, which reading the block lays over
// it again.  The sheet's own handle may only print, so the block goes
// through a handle with every right where the user has them.
int StoreBlock(HANDLE printer, DDD_MODEL* model, DRV_PRINTER_SETTINGS* block) {
  const HANDLE all = OpenByInfo(printer, 2, PRINTER_ALL_ACCESS);
  const HANDLE to = all != 0 ? all : printer;
  uint8_t record[kUserSettingInfoSize] = {};
  // Each step runs only when the one before succeeded. The record is handed to
  // dmd_SetModelDefaults before it is written, so the order cannot change.
  const int stored = usr_InitPrinterSettings(to, block, model, 1) != 0 &&
                             dmd_SetModelDefaults(to, model, block, record) != 0 &&
                             usr_WriteUserSettingInfo(to, model, record, 1) != 0
                         ? 1
                         : 0;
  if (all != 0) ClosePrinter(all);
  return stored;
}

INT_PTR Run514(HWND d, UINT m, WPARAM w, LPARAM l) {
  // A dialog ended any other way than by its buttons (its sheet closing)
  // still gives its slot list back.
  if (m == WM_DESTROY) FreeOf(d);
  DLGSLOTPROC handler = nullptr;
  uint16_t slot = 0;
  if (DLG_LookupHandler(m, w, l, kUiDlgSubDialog, &handler, &slot) == 0) return 0;
  // Slot 1 goes with the initialisation and slot 0 with the commands, the two places where this
  // dialog builds and frees its slot list.
  DLG_PickSlotProc(FRM_OnInit514, 1, &handler, &slot);
  DLG_PickSlotProc(FRM_OnCommand514, 0, &handler, &slot);
  if (handler == nullptr) return 0;
  return DLG_CallHandler(d, m, w, l, kFrmGroup, kUiDlgSubDialog, handler);
}

// No entry binds a setting: the dialog works on its slot list, and each
// control is handled by its callback alone.
constexpr CTLENTRY Own(int32_t id, CTLPROC proc) {
  return CTLENTRY{id, 0, nullptr, kCtlButton, proc, nullptr, kUiNone, kUiNone, nullptr};
}
// A user who may not change the sizes still goes through the slots and
// closes the dialog.
constexpr uint32_t kFrmReadable = kCtlEnabledWithoutPermission;
// As Own, but with the flag that keeps the control enabled without permission: the list, OK and
// Cancel use it.
constexpr CTLENTRY Readable(int32_t id, CTLPROC proc) {
  return CTLENTRY{id, 0, nullptr, kCtlButton, proc, nullptr, kUiNone, kUiNone, &kFrmReadable};
}
// Both spin controls share one callback, which tells them apart by window handle. The two unit
// buttons share one too, as do the label field and its caption.
const CTLENTRY kGroup24[] = {
    Readable(kFrmList, FRM_G24ItemList1286),      Own(kFrmWidth, FRM_G24Edit1010),
    Own(kFrmWidthSpin, FRM_G24Combo1029),    Own(kFrmHeight, FRM_G24Edit1011),
    Own(kFrmHeightSpin, FRM_G24Combo1029),   Own(kFrmMillimetreRadio, FRM_G24Radio1565),
    Own(kFrmInchRadio, FRM_G24Radio1565),    Own(kFrmLabelOn, FRM_G24Check1014),
    Own(kFrmLabelText, FRM_G24Edit1204),     Own(kFrmLabel, FRM_G24Edit1204),
    Own(kFrmReset, FRM_G24Button1304),       Readable(kFrmOk, FRM_G24Button1306),
    Readable(kFrmCancel, FRM_G24Button1305),
};
const CTLGROUP kFrmCtlGroup{kGroup24, sizeof kGroup24 / sizeof kGroup24[0], 0, nullptr, nullptr, 0};

}  // namespace

// ---- the list ---------------------------------------------------------------------

FRM_SLOT* FRM_SlotsOf(HWND dialog) { return reinterpret_cast<FRM_SLOT*>(GetPropW(dialog, kSlotsProperty)); }

// Also frees a slot that was only partly filled, whose missing texts are null. The caller's
// pointer is cleared.
void FRM_FreeList(FRM_SLOT** list) {
  if (list == nullptr) return;
  for (FRM_SLOT* s = *list; s != nullptr;) {
    // Read before the slot is freed.
    FRM_SLOT* next = s->next;
    GlobalFree(s->formName);
    GlobalFree(s->label);
    GlobalFree(s);
    s = next;
  }
  *list = nullptr;
}

// Finds out by trying: the form of slot 0 is read and written back unchanged with every right
// asked for. The answer is 0 when the printer cannot be opened so, or that form cannot be read.
int FRM_CanSetForms(HANDLE printer) {
  const HANDLE all = OpenByInfo(printer, 1, PRINTER_ALL_ACCESS);
  if (all == 0) return 0;
  char16_t name[kFrmNameChars] = {};
  FORM_INFO_1W form{};
  std::u16string storage;
  const int ok = sys_MakeCustomName(0, name, kFrmNameChars) != 0 && ReadForm(all, name, &form, &storage) &&
                         SetFormW(all, name, 1, reinterpret_cast<BYTE*>(&form)) != 0
                     ? 1
                     : 0;
  ClosePrinter(all);
  return ok;
}

// Builds one slot per custom name, with its label from the settings, its size from the printer's
// form and its range from the model's papers. The caller gets either the complete list or nothing.
int FRM_BuildList(HWND dialog, FRM_SLOT** out) {
  UISESSION* session = SessionOf(dialog);
  DRV_DEVMODE* devmode = nullptr;
  DRV_PRINTER_SETTINGS* settings = nullptr;
  if (out == nullptr || session == nullptr || session->model == nullptr ||
      CTX_DevmodesFromDlg(dialog, &devmode, &settings) == 0)
    return 0;
  // Zero-filled: a slot for which no paper is found keeps id 0, which FRM_MarginsFit takes as
  // having no margins to break.
  uint16_t papers[kFrmSlotCount] = {};
  int found = 0;
  DDD_EXTENT low{}, high{};
  // Ends at the first number that cannot be read. Should none fail, the 16-bit number wraps from
  // 65535 to 0 and stops the loop.
  for (uint16_t number = 1; number != 0; ++number) {
    DDD_RECORD* r = nullptr;
    if (ddd_ReadIndexedRecord(0, session->model->mainDataFile, session->model->linkedDataFile, kPaperKind, number,
                              &r) != DDD_OK ||
        r == nullptr)
      break;
    // A paper whose two extents differ in both directions has a size range instead of a fixed
    // size. kUserSizePaper is left out.
    if (r->sizeExtent.first != r->printableExtent.first && r->sizeExtent.second != r->printableExtent.second &&
        r->value1 != kUserSizePaper) {
      if (found < kFrmSlotCount) papers[found++] = r->value1;
      // Later matches overwrite earlier ones, so the last range found applies to all slots, while
      // the ids are kept one per slot.
      low = r->sizeExtent;
      high = r->printableExtent;
    }
    ddd_FreeRecord(&r, DDD_OWN_KIND);
  }
  const uint16_t units = CTX_GetMeasure(session) != 0 ? kFrmInches : kFrmMillimetres;
  // From Vista on the right is tested on a form itself; before that, on write access to HKLM.
  const uint16_t mayChange =
      static_cast<uint16_t>(sys_IsVistaOrLater() ? FRM_CanSetForms(session->printer) : UTL_CanWriteHklm());
  FRM_SLOT* first = nullptr;
  FRM_SLOT** link = &first;
  for (int i = 0; i < kFrmSlotCount; ++i) {
    auto* slot = static_cast<FRM_SLOT*>(GlobalAlloc(GPTR, sizeof(FRM_SLOT)));
    if (slot == nullptr) break;
    *link = slot;
    // The slot is linked before it is filled, so a break further down leaves it where FRM_FreeList
    // finds it.
    link = &slot->next;
    slot->formName = NewText(nullptr);
    slot->label = NewText(static_cast<const char16_t*>(
        dma_GetValuePointer(devmode, settings, static_cast<DDMID>(kLabelBase + i))));
    if (slot->formName == nullptr || slot->label == nullptr ||
        sys_MakeCustomName(i, slot->formName, kFrmNameChars) == 0)
      break;
    // A stored label that fails the rule leaves the last good text empty, and that is what a
    // failed check then goes back to.
    if (LabelPasses(slot->label)) AcceptLabel(slot);
    slot->paperId = papers[i];
    FORM_INFO_1W form{};
    std::u16string storage;
    if (ReadForm(session->printer, slot->formName, &form, &storage)) {
      // Forms count thousandths of a millimetre, slots tenths: 210000 becomes 2100.
      slot->width = static_cast<uint16_t>(form.Size.cx / 100);
      slot->height = static_cast<uint16_t>(form.Size.cy / 100);
    } else {
      slot->width = kFrmDefaultWidth;
      slot->height = kFrmDefaultHeight;
    }
    slot->minWidth = low.first;
    slot->minHeight = low.second;
    slot->maxWidth = high.first;
    slot->maxHeight = high.second;
    // The list is handed out only once the last slot is complete. The units and the right to
    // change forms are kept in the head slot alone.
    if (i == kFrmSlotCount - 1) {
      first->units = units;
      first->mayChangeForms = mayChange;
      *out = first;
      return 1;
    }
  }
  FRM_FreeList(&first);
  return 0;
}

// ---- texts ------------------------------------------------------------------------

int32_t FRM_ParseSize(const char16_t* text, uint16_t units) {
  // -1 stands for anything that is no number: an empty text, a foreign character, too many digits
  // or decimals. Valid values are not negative, so the two cannot be confused.
  if (text == nullptr || text[0] == 0) return -1;
  const char16_t separator = Separator();
  // The result is in hundredths of an inch or tenths of a millimetre: "8.5" gives 850 in inches,
  // "210" gives 2100 in millimetres.
  const int decimals = units == kFrmInches ? 2 : 1;
  int64_t whole = 0;
  int digits = 0;
  const char16_t* p = text;
  for (; *p != 0 && *p != separator; ++p, ++digits) {
    // Six digits at most keep the result below 100 million, well within 32 bits.
    if (*p < u'0' || *p > u'9' || digits >= 6) return -1;
    whole = whole * 10 + (*p - u'0');
  }
  int fraction = 0, places = 0;
  if (*p == separator)
    for (++p; *p != 0; ++p, ++places) {
      // A second separator is refused here as well, not being a digit.
      if (*p < u'0' || *p > u'9' || places >= decimals) return -1;
      fraction = fraction * 10 + (*p - u'0');
    }
  // A separator alone is no number, though ".5" is.
  if (digits == 0 && places == 0) return -1;
  // Missing places are filled up: one decimal in inches, 5, becomes 50 hundredths.
  for (int n = places; n < decimals; ++n) fraction *= 10;
  return static_cast<int32_t>(whole * (decimals == 2 ? 100 : 10) + fraction);
}

// The reverse of FRM_ParseSize for values from 0 up: 827 becomes 8.27 in inches, 2100 becomes
// 210.0 in millimetres.
void FRM_FormatValue(int32_t value, uint16_t units, char16_t* text, int chars) {
  const char16_t separator[2] = {Separator(), 0};
  if (units == kFrmInches)
    sys_FormatTextArgs(text, chars, u"%d%s%d%d", value / 100, separator, value / 10 % 10, value % 10);
  else
    sys_FormatTextArgs(text, chars, u"%d%s%d", value / 10, separator, value % 10);
}

// Millimetres are the slot's own unit, so its limits come back unchanged; for inches all four are
// converted.
void FRM_GetRanges(HWND dialog, const FRM_SLOT* slot, uint16_t units, int32_t* minWidth, int32_t* maxWidth,
                   int32_t* minHeight, int32_t* maxHeight) {
  int32_t v[4] = {slot->minWidth, slot->maxWidth, slot->minHeight, slot->maxHeight};
  if (units == kFrmInches) {
    const bool tenths = OneDecimal(dialog);
    for (int32_t& x : v) {
      x = ToInches(x);
      // Rounded to the nearest tenth of an inch: 583 becomes 580, 1169 becomes 1170. A limit can
      // move outwards by this, which is why Stored clamps to the slot's own range.
      if (tenths) x = (x + 5) / 10 * 10;
    }
  }
  *minWidth = v[0];
  *maxWidth = v[1];
  *minHeight = v[2];
  *maxHeight = v[3];
}

// Makes the size column of a list line, with both numbers padded so that they line up. On 0 the
// text is left as it was.
int FRM_SizeText(HWND dialog, const FRM_SLOT* slot, uint16_t units, char16_t* text, int chars) {
  std::u16string width, height;
  if (units == kFrmInches) {
    const char16_t separator = Separator();
    const bool tenths = OneDecimal(dialog);
    for (int axis = 0; axis < 2; ++axis) {
      uint16_t whole = 0, fraction = 0;
      const auto inches = static_cast<uint16_t>(ToInches(axis == 0 ? slot->width : slot->height));
      // Divides the hundredths into whole inches and the fraction, told whether tenths are in use.
      sys_SplitHundredths(tenths ? 1 : 0, inches, &whole, &fraction);
      (axis == 0 ? width : height) =
          Padded(whole, 2, u' ') + separator + (tenths ? Padded(fraction, 1, u'0') : Padded(fraction, 2, u'0'));
    }
  } else {
    // The height keeps its third digit's place only when it has one.
    width = Padded(slot->width / 10, 3, u' ');
    // 990 is shown as 99 in two places, 1000 and above takes three.
    height = Padded(slot->height / 10, slot->height >= 1000 ? 3 : 2, u' ');
  }
  char16_t* line = nullptr;
  if (UTL_FormatResString(nullptr, &line, chars, units == kFrmInches ? kInchSizeText : kMmSizeText, width.c_str(),
                          height.c_str()) != 1)
    return 0;
  std::char_traits<char16_t>::copy(text, line, std::char_traits<char16_t>::length(line) + 1);
  GlobalFree(line);
  return 1;
}

// ---- checks -----------------------------------------------------------------------

bool FRM_MarginsFit(HWND dialog, uint16_t paper, int axis, uint16_t value) {
  // A slot without a paper has no margins to compare.
  if (paper == 0) return true;
  UISESSION* session = SessionOf(dialog);
  DRV_DEVMODE* devmode = nullptr;
  DRV_PRINTER_SETTINGS* settings = nullptr;
  // Without the settings nothing can be checked, and that counts as a misfit.
  if (session == nullptr || CTX_DevmodesFromDlg(dialog, &devmode, &settings) == 0) return false;
  USR_MARGIN_TABLE* table = usr_LoadPaperMarginTable(session->printer);
  const auto store = static_cast<uint8_t>(dma_GetValueAsInt(devmode, settings, kMarginStore, 8));
  const UTLMARGINCTX m{session->printer, CNFCONTEXT{session->model, devmode, settings}, store, table};
  // A paper without stored margins has none to break.
  const int fit = UTL_CheckMargins(&m, nullptr, paper, axis, value, 0);
  usr_FreePaperMarginTable(table);
  // -1 is the one answer that means the margins no longer fit.
  return fit != -1;
}

void FRM_WarnWidthAboveHeight(HWND dialog) { Message(dialog, kMsgWidthAboveHeight); }
void FRM_WarnHeightBelowWidth(HWND dialog) { Message(dialog, kMsgHeightBelowWidth); }
void FRM_WarnMarginsMisfit(HWND dialog) { Message(dialog, kMsgMargins); }

// Takes a value in display units through the range, the other side and the margins, in that order,
// and stores it only when all three pass. The first failure decides the code that FRM_ReportCheck
// turns into a message.
int FRM_CheckSize(HWND dialog, FRM_SLOT* slot, uint16_t units, int axis, int32_t value) {
  int32_t lw = 0, hw = 0, lh = 0, hh = 0;
  FRM_GetRanges(dialog, slot, units, &lw, &hw, &lh, &hh);
  if (value < 0 || !Inside(value, axis == 0 ? lw : lh, axis == 0 ? hw : hh)) return kFrmOutOfRange;
  // The other side compared in the same display units.
  const int32_t width = Displayed(dialog, slot, units, 0), height = Displayed(dialog, slot, units, 1);
  // The other side counts only while it lies in its own range, so two bad values can be corrected
  // one after the other. Equal sides are allowed; with a height of 2970, a width of 2971 is
  // refused.
  if (axis == 0 && Inside(height, lh, hh) && value > height) return kFrmWidthAboveHeight;
  if (axis == 1 && Inside(width, lw, hw) && value < width) return kFrmHeightBelowWidth;
  // Converted before the margin check, which gets the value in 0.1 mm and not in display units.
  const uint16_t stored = Stored(slot, units, axis, value);
  if (!FRM_MarginsFit(dialog, slot->paperId, axis, stored)) return kFrmMarginsMisfit;
  (axis == 0 ? slot->width : slot->height) = stored;
  return 1;
}

void FRM_ReportCheck(HWND dialog, const FRM_SLOT* slot, uint16_t units, int axis, int result) {
  switch (result) {
    case kFrmWidthAboveHeight: FRM_WarnWidthAboveHeight(dialog); return;
    case kFrmHeightBelowWidth: FRM_WarnHeightBelowWidth(dialog); return;
    case kFrmMarginsMisfit: FRM_WarnMarginsMisfit(dialog); return;
    // Any other code is treated as out of range and names the side with both ends of its range.
    default: break;
  }
  int32_t low = 0;
  const int32_t high = RangeOf(dialog, slot, units, axis, &low);
  char16_t name[kValueChars] = {}, lowText[kValueChars] = {}, highText[kValueChars] = {};
  sys_LoadString(axis == 0 ? kWidthName : kHeightName, name, kValueChars);
  FRM_FormatValue(low, units, lowText, kValueChars);
  FRM_FormatValue(high, units, highText, kValueChars);
  char16_t* message = nullptr;
  if (UTL_FormatResString(nullptr, &message, 0, kMsgRange, name, lowText, highText) == 1) {
    UTL_ResMessageBox(dialog, kStrCaption, nullptr, MB_ICONWARNING, kUiNone, message);
    GlobalFree(message);
  }
}

int FRM_ReadWidth(HWND dialog, FRM_SLOT* slot) { return ReadSize(dialog, slot, 0); }
int FRM_ReadHeight(HWND dialog, FRM_SLOT* slot) { return ReadSize(dialog, slot, 1); }

// ---- saving -----------------------------------------------------------------------

int FRM_SaveForms(HWND dialog, const FRM_SLOT* list) {
  UISESSION* session = SessionOf(dialog);
  DRV_DEVMODE* devmode = nullptr;
  DRV_PRINTER_SETTINGS* working = nullptr;
  // Without the right to change forms nothing is saved here, the sizes in the settings included,
  // so forms and settings stay in step.
  if (list == nullptr || list->mayChangeForms == 0 || session == nullptr ||
      CTX_DevmodesFromDlg(dialog, &devmode, &working) == 0)
    return 0;
  const HANDLE all = OpenByInfo(session->printer, 2, PRINTER_ALL_ACCESS);
  if (all == 0) return 0;
  // A failing write stops here: what was written stays written.
  for (const FRM_SLOT* s = list; s != nullptr; s = s->next) {
    // Form names are cut to 31 characters; the zero-filled buffer supplies the terminator.
    char16_t name[kFormNameCut + 1] = {};
    std::char_traits<char16_t>::copy(name, s->formName,
                                     std::min<size_t>(std::char_traits<char16_t>::length(s->formName), kFormNameCut));
    FORM_INFO_1W form{};
    form.Flags = FORM_PRINTER;
    form.pName = name;
    // Back from tenths to thousandths of a millimetre: 2100 becomes 210000.
    form.Size = SIZEL{int32_t{s->width} * 100, int32_t{s->height} * 100};
    // The whole sheet counts as printable; margins are kept elsewhere.
    form.ImageableArea = RECTL{0, 0, form.Size.cx, form.Size.cy};
    if (SetFormW(all, name, 1, reinterpret_cast<BYTE*>(&form)) == 0) {
      ClosePrinter(all);
      return 0;
    }
  }
  ClosePrinter(all);
  DRV_PRINTER_SETTINGS stored{};
  // The printer's block is read only after all forms were written, so a refused form leaves the
  // stored sizes alone.
  if (dmd_GetPrinterSettings(session->printer, &stored, session->model) == 0) return 0;
  int i = 0;
  for (const FRM_SLOT* s = list; s != nullptr; s = s->next, ++i)
    if (!WriteBoth(working, &stored, static_cast<DDMID>(kWidthBase + i), 3, 2, &s->width) ||
        !WriteBoth(working, &stored, static_cast<DDMID>(kHeightBase + i), 3, 2, &s->height))
      return 0;
  // One write for all slots, after the last size went into the block.
  return StoreBlock(session->printer, session->model, &stored);
}

// Does not ask for the right to change forms, so labels can be saved where FRM_SaveForms stops.
int FRM_SaveLabels(HWND dialog, const FRM_SLOT* list) {
  UISESSION* session = SessionOf(dialog);
  DRV_DEVMODE* devmode = nullptr;
  DRV_PRINTER_SETTINGS* working = nullptr;
  if (list == nullptr || session == nullptr || CTX_DevmodesFromDlg(dialog, &devmode, &working) == 0) return 0;
  DRV_PRINTER_SETTINGS stored{};
  // Read afresh, so the block holds the sizes FRM_SaveForms has just stored and writing it does
  // not undo them.
  if (dmd_GetPrinterSettings(session->printer, &stored, session->model) == 0) return 0;
  int i = 0;
  for (const FRM_SLOT* s = list; s != nullptr; s = s->next, ++i) {
    const char16_t* label = s->label;
    // In bytes with the terminator: a label of two characters counts 6.
    const auto bytes = static_cast<uint32_t>((std::char_traits<char16_t>::length(label) + 1) * sizeof(char16_t));
    // A text setting is handed over by the address of its pointer, hence the local copy.
    if (!WriteBoth(working, &stored, static_cast<DDMID>(kLabelBase + i), 6, bytes, &label)) return 0;
  }
  return StoreBlock(session->printer, session->model, &stored);
}

// Changes the slots in memory only; the forms and the stored block wait for OK. The session's
// measure, however, is reset at once.
void FRM_ResetSlots(HWND dialog, FRM_SLOT* list) {
  UISESSION* session = SessionOf(dialog);
  if (list == nullptr) return;
  // The remembered positions must match the spin controls, which the Reset button sets to 0 as
  // well.
  list->widthSpin = list->heightSpin = list->busy = 0;
  if (session != nullptr) {
    CTX_ResetMeasure(session);
    list->units = CTX_GetMeasure(session) != 0 ? kFrmInches : kFrmMillimetres;
  }
  for (FRM_SLOT* s = list; s != nullptr; s = s->next) {
    // The default label is the form's own name, and it becomes the text a failing label goes back
    // to.
    SetLabel(s, s->formName);
    AcceptLabel(s);
    // Sizes stay as they are for a user who could not save them.
    if (list->mayChangeForms != 0) {
      s->width = kFrmDefaultWidth;
      s->height = kFrmDefaultHeight;
    }
  }
}

// ---- the dialog -------------------------------------------------------------------

INT_PTR DLG_Proc514(HWND d, UINT m, WPARAM w, LPARAM l) { return Run514(d, m, w, l); }

const CTLGROUP* FRM_Group(uint32_t key) { return key == static_cast<uint32_t>(kFrmGroup) ? &kFrmCtlGroup : nullptr; }

INT_PTR FRM_OnInit514(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int32_t group, DLGCALL* call) {
  SetWindowLongPtrW(dialog, DWLP_USER, lParam);
  FRM_SLOT* list = nullptr;
  if (FRM_BuildList(dialog, &list) != 0) {
    // The property must be set before the framework's initialisation, because the callbacks look
    // the list up there when they handle WM_INITDIALOG. If no list was built, they find null and
    // leave their controls alone.
    SetProp(dialog, list);
    FrmShowRanges(dialog, list, list->units);
  }
  const INT_PTR answer = DLG_OnInitSubDialog(dialog, message, wParam, lParam, group, call);
  // The framework's answer is the dialog's focus answer, not a failure:
  // without the right to change forms the size fields are never usable.
  if (list != nullptr && list->mayChangeForms == 0)
    for (const int32_t id : kSizeControls) EnableWindow(GetDlgItem(dialog, id), 0);
  return answer;
}

INT_PTR FRM_OnCommand514(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int32_t group, DLGCALL* call) {
  // Escape and the close box arrive as IDCANCEL; the list is freed before the framework handles
  // the command.
  if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) FreeOf(dialog);
  return DLG_OnControlMsg(dialog, message, wParam, lParam, group, call);
}

// Fills the list at the start and shows the chosen slot's values when the selection moves. The
// return value 0 means handled, 1 not.
int FRM_G24ItemList1286(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM) {
  const HWND dialog = context->dialog;
  FRM_SLOT* list = FRM_SlotsOf(dialog);
  if (list == nullptr) return 1;
  if (event == WM_INITDIALOG) {
    Reselect(dialog, 0);
    return 1;
  }
  if (event == WM_COMMAND && HIWORD(wParam) == LBN_SELCHANGE) {
    // Kept over the update of the fields, because setting the label's text can rebuild the list by
    // way of EN_CHANGE.
    const LRESULT top = SendDlgItemMessageW(dialog, kFrmList, LB_GETTOPINDEX, 0, 0);
    if (FRM_SLOT* slot = SelectedSlot(dialog)) ShowSlot(dialog, slot, list->units);
    SendDlgItemMessageW(dialog, kFrmList, LB_SETTOPINDEX, static_cast<WPARAM>(top), 0);
    return 0;
  }
  return 1;
}

namespace {

// Shared by the width and height fields. A typed size is checked when the field loses the focus,
// not at each key.
int SizeEdit(CTLCALLCTX* context, UINT event, WPARAM wParam, int axis) {
  const HWND dialog = context->dialog;
  FRM_SLOT* list = FRM_SlotsOf(dialog);
  if (list == nullptr) return 1;
  if (event == WM_INITDIALOG) {
    SendDlgItemMessageW(dialog, axis == 0 ? kFrmWidth : kFrmHeight, EM_LIMITTEXT, kEditChars, 0);
    // The head of the list is the slot of row 0, which is selected at the start.
    ShowValue(dialog, list, list->units, axis);
    return 1;
  }
  if (event != WM_COMMAND || HIWORD(wParam) != EN_KILLFOCUS) return 1;
  // Skips a single loss of focus, the one expected after a warning, and clears the mark so that
  // the next one is checked again.
  if (list->busy != 0) {
    list->busy = 0;
    return 1;
  }
  FRM_SLOT* slot = SelectedSlot(dialog);
  // Taken before the list is rebuilt, so the same row can be selected again.
  const LRESULT n = Selected(dialog);
  if (ReadSize(dialog, slot, axis) != 1) return 0;
  // Writes the value in its full form: "8.5" typed in inches becomes "8.50".
  ShowValue(dialog, slot, list->units, axis);
  Reselect(dialog, n);
  return 0;
}

}  // namespace

int FRM_G24Edit1010(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM) {
  return SizeEdit(context, event, wParam, 0);
}
int FRM_G24Edit1011(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM) {
  return SizeEdit(context, event, wParam, 1);
}

// Turns the spin control's scroll messages into steps. It works from the direction of movement and
// not from the position, since the value itself is kept in the slot.
int FRM_G24Combo1029(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const HWND dialog = context->dialog;
  FRM_SLOT* list = FRM_SlotsOf(dialog);
  FRM_SLOT* slot = SelectedSlot(dialog);
  if (event != WM_VSCROLL || list == nullptr || slot == nullptr) return 1;
  const int axis = static_cast<HWND>(lParam) == GetDlgItem(dialog, kFrmHeightSpin) ? 1 : 0;
  const WORD code = LOWORD(wParam);
  if (code == SB_ENDSCROLL) {
    // The list is rebuilt once the button is released, not at each step.
    Reselect(dialog, Selected(dialog));
    return 0;
  }
  if (code != SB_THUMBPOSITION) return 1;
  const auto position = static_cast<uint16_t>(HIWORD(wParam));
  uint16_t& last = axis == 0 ? list->widthSpin : list->heightSpin;
  // A growing position lowers the value. From 5 to 6 is a step down, from 5 to 4 a step up; at an
  // end the position repeats, so 0 counts as up and any other equal position as down.
  const bool down = position >= last && position != 0;
  last = position;
  const int result = Step(dialog, list, slot, axis, down);
  if (result == 1) return 0;
  // A held button repeats the step; only every second refusal is shown.
  list->busy = static_cast<uint16_t>(list->busy == 0 ? 1 : 0);
  if (list->busy != 0) FRM_ReportCheck(dialog, slot, list->units, axis, result);
  // A refused step leaves the slot unchanged, so the field returns to the stored value.
  ShowValue(dialog, slot, list->units, axis);
  SetFocus(GetDlgItem(dialog, axis == 0 ? kFrmWidth : kFrmHeight));
  return 0;
}

int FRM_G24Radio1565(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM) {
  const HWND dialog = context->dialog;
  FRM_SLOT* list = FRM_SlotsOf(dialog);
  if (list == nullptr) return 1;
  if (event == WM_INITDIALOG) {
    CheckRadioButton(dialog, kFrmMillimetreRadio, kFrmInchRadio,
                     list->units == kFrmInches ? kFrmInchRadio : kFrmMillimetreRadio);
    return 1;
  }
  if (event != WM_COMMAND) return 1;
  list->units = LOWORD(wParam) == kFrmInchRadio ? kFrmInches : kFrmMillimetres;
  // The choice reaches the session at once and does not wait for OK.
  if (UISESSION* session = SessionOf(dialog)) CTX_SetMeasure(session, list->units);
  CheckRadioButton(dialog, kFrmMillimetreRadio, kFrmInchRadio,
                   list->units == kFrmInches ? kFrmInchRadio : kFrmMillimetreRadio);
  // Slots are kept in 0.1 mm, so a change of units alters the display alone and switching back and
  // forth loses nothing.
  if (FRM_SLOT* slot = SelectedSlot(dialog)) {
    FrmShowRanges(dialog, slot, list->units);
    ShowValue(dialog, slot, list->units, 0);
    ShowValue(dialog, slot, list->units, 1);
  }
  Reselect(dialog, Selected(dialog));
  return 0;
}

// Clearing the box drops the label for good; setting it again just enables an empty field.
int FRM_G24Check1014(CTLCALLCTX* context, UINT event, WPARAM, LPARAM) {
  const HWND dialog = context->dialog;
  FRM_SLOT* slot = SelectedSlot(dialog);
  if (event != WM_COMMAND || slot == nullptr) return 1;
  const bool on = IsDlgButtonChecked(dialog, kFrmLabelOn) == BST_CHECKED;
  if (!on) {
    SetLabel(slot, u"");
    // The last good text is cleared too, or a later label that fails would bring the dropped one
    // back.
    AcceptLabel(slot);
    SetDlgItemTextW(dialog, kFrmLabel, u"");
  }
  EnableWindow(GetDlgItem(dialog, kFrmLabelText), on ? 1 : 0);
  EnableWindow(GetDlgItem(dialog, kFrmLabel), on ? 1 : 0);
  Reselect(dialog, Selected(dialog));
  return 0;
}

int FRM_G24Edit1204(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM) {
  const HWND dialog = context->dialog;
  FRM_SLOT* list = FRM_SlotsOf(dialog);
  // The caption shares this callback, and its messages are turned away here.
  if (list == nullptr || CTX_GetCtlEntry(context) == nullptr || CTX_GetCtlEntry(context)->controlId != kFrmLabel)
    return 1;
  if (event == WM_INITDIALOG) {
    // The edit counts characters while the label rule counts bytes, so the limit is enforced again
    // at each change below.
    SendDlgItemMessageW(dialog, kFrmLabel, EM_LIMITTEXT, kFrmLabelBytes, 0);
    FrmShowLabel(dialog, list);
    return 1;
  }
  if (event == WM_COMMAND && HIWORD(wParam) == EN_CHANGE) {
    FRM_SLOT* slot = SelectedSlot(dialog);
    char16_t* text = nullptr;
    // The text is taken over when the limiter answers 0 and hands back a copy, which is freed
    // below on either outcome.
    if (slot != nullptr && UTL_LimitEditText(dialog, kFrmLabel, kFrmLabelBytes, slot->label, &text, kUtlLimitEdit) == 0 &&
        text != nullptr) {
      SetLabel(slot, text);
      // Each change that passes the rule is the text a failing label goes
      // back to, as undoing only the change that broke it would give.
      if (LabelPasses(text)) AcceptLabel(slot);
      Reselect(dialog, Selected(dialog));
    }
    GlobalFree(text);
    return 0;
  }
  // Leaving the field and the framework's commit both lead to the full check with its message.
  if ((event == WM_COMMAND && HIWORD(wParam) == EN_KILLFOCUS) || event == kCtlCommit) {
    CheckLabel(dialog, list);
    return 0;
  }
  return 1;
}

int FRM_G24Button1304(CTLCALLCTX* context, UINT event, WPARAM, LPARAM) {
  const HWND dialog = context->dialog;
  FRM_SLOT* list = FRM_SlotsOf(dialog);
  if (event != WM_COMMAND || list == nullptr) return 1;
  // Moving the focus first makes a field that still holds it send its EN_KILLFOCUS before the
  // slots are reset, not afterwards.
  SetFocus(GetDlgItem(dialog, kFrmReset));
  FRM_ResetSlots(dialog, list);
  // Row 0 is selected before the fields are filled, because the label's EN_CHANGE writes into the
  // selected slot.
  Reselect(dialog, 0);
  ShowSlot(dialog, list, list->units);
  CheckRadioButton(dialog, kFrmMillimetreRadio, kFrmInchRadio,
                   list->units == kFrmInches ? kFrmInchRadio : kFrmMillimetreRadio);
  FrmShowRanges(dialog, list, list->units);
  SendDlgItemMessageW(dialog, kFrmWidthSpin, kSpinSetPos, 0, 0);
  SendDlgItemMessageW(dialog, kFrmHeightSpin, kSpinSetPos, 0, 0);
  return 0;
}

int FRM_G24Button1305(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM) {
  if (event != WM_COMMAND) return 1;
  // Freeing the list is all it takes to discard the edits, as the forms and the stored block were
  // not touched yet.
  FreeOf(context->dialog);
  EndDialog(context->dialog, LOWORD(wParam));
  return 0;
}

int FRM_G24Button1306(CTLCALLCTX* context, UINT event, WPARAM, LPARAM) {
  const HWND dialog = context->dialog;
  FRM_SLOT* list = FRM_SlotsOf(dialog);
  if (event != WM_COMMAND || list == nullptr) return 1;
  FRM_SLOT* slot = SelectedSlot(dialog);
  // Pressing Enter can leave the focus in a size field, whose EN_KILLFOCUS check has then not run.
  // The typed value is read here, and a bad one keeps the dialog open.
  const HWND focus = GetFocus();
  if (slot != nullptr && focus == GetDlgItem(dialog, kFrmWidth) && FRM_ReadWidth(dialog, slot) != 1) return 0;
  if (slot != nullptr && focus == GetDlgItem(dialog, kFrmHeight) && FRM_ReadHeight(dialog, slot) != 1) return 0;
  // The label is checked wherever the focus is, and even when its own
  // check was passed over while busy, so that no label that fails its rule
  // is stored.
  if (IsWindowEnabled(GetDlgItem(dialog, kFrmLabel)) != 0 && CheckLabelNow(dialog, list) != 1) return 0;
  FRM_SaveForms(dialog, list);
  // Saved by a call of its own, whatever became of the forms, so a user without the right to
  // change forms still keeps the labels.
  FRM_SaveLabels(dialog, list);
  FreeOf(dialog);
  EndDialog(dialog, IDOK);
  return 0;
}
