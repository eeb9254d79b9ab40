// The font options explanation.  Each append is counted with its line
// feed and the terminator against the text's room, so the text never
// outgrows what control 1315 is given.
#include "ui/pages/FNT_Fonts.h"

#include <cstring>
#include <string>
#include <string_view>

#include "platform/globalmem/GlobalMem.h"
#include "platform/store/Printers.h"
#include "platform/window/Paint.h"
#include "settings/ddd/DDD_Access.h"
#include "settings/ddd/DDD_Record.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/store/PDB_Blob.h"
#include "settings/store/USR_Stamp.h"
#include "settings/sys/SYS_Misc.h"
#include "settings/sys/SYS_Printer.h"
#include "settings/sys/SYS_Util.h"
#include "ui/CTL_Engine.h"
#include "ui/pages/PG_Setting.h"

namespace {

// Null counts as empty, so a null argument to FNT_FontOptionsText adds length 0 and nothing is
// read through it.
size_t Length(const char16_t* text) {
  size_t n = 0;
  while (text != nullptr && text[n] != 0) ++n;
  return n;
}

// A line feed and part appended when the result and its terminator fit.
bool AppendLine(char16_t* out, size_t* used, const char16_t* part, size_t partChars) {
  // The two ones stand for the line feed and the terminator. With a room of 770 and 500 characters
  // used, a part of 268 just fits (500 + 1 + 268 + 1 = 770), while one of 269 is refused and
  // leaves the text and its count unchanged.
  if (*used + 1 + partChars + 1 > kFntTextChars) return false;
  out[(*used)++] = u'\n';
  std::memcpy(out + *used, part, partChars * sizeof(char16_t));
  *used += partChars;
  // The count leaves the terminator out, so the next line feed overwrites this zero and the text
  // stays one string.
  out[*used] = 0;
  return true;
}

}  // namespace

// Copies the lead, then offers the other two strings to AppendLine, which moves the shared count
// on. An empty second or third string still adds its line feed when there is room.
void FNT_FontOptionsText(const char16_t* lead, const char16_t* second, const char16_t* third, char16_t* out) {
  if (out == nullptr) return;
  size_t used = Length(lead);
  // A lead that fills the room is cut to 769 characters, so the terminator still has its place.
  if (used > kFntTextChars - 1) used = kFntTextChars - 1;
  if (used != 0) std::memcpy(out, lead, used * sizeof(char16_t));
  out[used] = 0;
  const size_t a = used, b = Length(second), c = Length(third);
  // This test leaves the line feed out of account, and AppendLine decides in the end: lengths
  // summing to 769 pass here and are refused there, 768 is the most that goes in.
  if (a + b < kFntTextChars) AppendLine(out, &used, second, b);
  // The second string counts against the third whether or not it went in.
  if (a + b + c < kFntTextChars) AppendLine(out, &used, third, c);
}

INT_PTR FNT_InitFontDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int32_t group, DLGCALL* call) {
  if (message != WM_INITDIALOG) return 1;
  // The framework initialises the dialog first, and its answer is what goes back to the caller,
  // whatever happens to the explanation.
  const INT_PTR answer = DLG_OnInitSubDialog(dialog, message, wParam, lParam, group, call);
  // Zero-filled, so a string that is not loaded stays empty and terminated.
  char16_t lead[kFntTextChars] = {}, second[kFntPartChars + 1] = {}, third[kFntPartChars + 1] = {};
  sys_LoadString(kFntStrLead, lead, static_cast<int>(kFntTextChars));
  sys_LoadString(kFntStrSecond, second, static_cast<int>(kFntPartChars + 1));
  sys_LoadString(kFntStrThird, third, static_cast<int>(kFntPartChars + 1));
  char16_t text[kFntTextChars] = {};
  FNT_FontOptionsText(lead, second, third, text);
  SetDlgItemTextW(dialog, kFntExplanation, text);
  return answer;
}

// ---- the font substitution dialog ---------------------------------------------------
//
// The state holds the computer's TrueType faces, each with the printer font
// chosen for it, and the table being edited; every change of a row rebuilds
// the table at once, so OK writes exactly what the rows show.

namespace {

// The record kind that ReadPrinterFonts counts and then reads by number.
constexpr uint16_t kFontRecordKind = 11;
constexpr int kRowChars = 200;
constexpr uint16_t kFntTabStop = 135;

// OK and Cancel close the dialog for a user who may not change the table
// too; without permission nothing in it can change.
constexpr uint32_t kStaysEnabled = kCtlEnabledWithoutPermission;
// No entry binds a setting: the item count is 0, and the state behind the dialog is changed by the
// callbacks alone. OK and Cancel carry the flag that keeps them enabled, the other three do not.
const CTLENTRY kGroup23[] = {
    {kFntFontList, 0, nullptr, kCtlItemList, FNT_G23ItemList1223, nullptr, kUiNone, kUiNone, nullptr},
    {kFntPrinterFonts, 0, nullptr, kCtlItemList, FNT_G23ItemList1268, nullptr, kUiNone, kUiNone, nullptr},
    {kFntOk, 0, nullptr, kCtlButton, FNT_G23Button1307, nullptr, kUiNone, kUiNone, &kStaysEnabled},
    {kFntCancel, 0, nullptr, kCtlButton, FNT_G23Button1308, nullptr, kUiNone, kUiNone, &kStaysEnabled},
    {kFntDefaults, 0, nullptr, kCtlButton, FNT_G23Button1309, nullptr, kUiNone, kUiNone, nullptr},
};
const CTLGROUP kFontGroup = CTL_GroupOf(kGroup23, 0);

// Sub-dialog 869: the TrueType handling settings, each by its kind's own
// handler.
constexpr uint16_t kOptionsResolve = kCtlResolveOnActive | kCtlResolveOnChange;
constexpr CTLITEM k292[] = {{292, kOptionsResolve}};
constexpr CTLITEM k1335[] = {{1335, kOptionsResolve}};
constexpr CTLITEM k384[] = {{384, kOptionsResolve}};
constexpr CTLITEM k385[] = {{385, kOptionsResolve}};
constexpr int32_t kHandlingRadios[] = {1035, 1036, 1037};
// The three radio buttons share item 292 and this set, so they act as one choice.
const RADIOSET kHandlingSet{3, kHandlingRadios};
const LISTDESC kOptionsCombo{kListOptionRows, kListShowValue, 0, kListStateIcons, nullptr, nullptr, nullptr};
// The opposite of group 23: the entries have items and no callback, so the framework's handler for
// the control kind does the work.
const CTLENTRY kGroup4[] = {
    {1035, 1, k292, kCtlRadio, nullptr, &kHandlingSet, kUiNone, kUiNone, nullptr},
    {1036, 1, k292, kCtlRadio, nullptr, &kHandlingSet, kUiNone, kUiNone, nullptr},
    {1037, 1, k292, kCtlRadio, nullptr, &kHandlingSet, kUiNone, kUiNone, nullptr},
    {3140, 1, k1335, kCtlCheck, nullptr, nullptr, kUiNone, 9273, nullptr},
    {871, 1, k384, kCtlList, nullptr, &kOptionsCombo, 870, 9044, nullptr},
    {1390, 1, k385, kCtlList, nullptr, &kOptionsCombo, 872, 9034, nullptr},
};
const CTLGROUP kOptionsGroup = CTL_GroupOf(kGroup4, 0);

// Null both without a session and after the state was freed, so callers test the result before
// they use it.
FNTSTATE* StateOf(HWND dialog) {
  UISESSION* session = CTX_SessionFromDlg(dialog);
  return session != nullptr ? static_cast<FNTSTATE*>(session->fontSubState) : nullptr;
}

LRESULT Item(HWND dialog, int32_t id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  return SendDlgItemMessageW(dialog, id, message, wParam, lParam);
}

// The combo box's text of a substitute index.
std::u16string SubstituteText(const FNTSTATE* state, uint32_t index) {
  // Index 0 and an index past the printer fonts both give the text for no substitute.
  if (index == 0 || index > state->printerCount) {
    char16_t none[kRowChars] = {};
    sys_LoadString(kFntStrNoSubstitute, none, kRowChars);
    return none;
  }
  // The index counts from 1: index 1 is printerFonts[0].
  return state->printerFonts[index - 1];
}

// The tab carries the substitute to the column whose stop FNT_FillFontList sets.
std::u16string RowText(const FNTSTATE* state, const FNTFONT& font) {
  return std::u16string(font.name) + u"\t" + SubstituteText(state, font.index);
}

// Cuts the name to chars - 1 characters, 32 for a printer font name, and terminates it. The result
// tells whether there was a name, not whether it was cut.
bool CopyName(char16_t* to, size_t chars, const char16_t* from) {
  size_t n = 0;
  while (from != nullptr && from[n] != 0 && n + 1 < chars) ++n;
  std::memcpy(to, from, n * sizeof(char16_t));
  to[n] = 0;
  return from != nullptr;
}

// Fills the printer font names in record order. False means a partly filled state, which
// FNT_BuildFontList then frees as a whole.
bool ReadPrinterFonts(DDD_MODEL* model, FNTSTATE* state) {
  const uint32_t count = PG_CountRecords(model, kFontRecordKind);
  state->printerCount = count;
  // A model without printer fonts is no failure: the array stays null and the combo box offers
  // just the line for no substitute.
  if (count == 0) return true;
  state->printerFonts =
      static_cast<char16_t(*)[kFntPrinterNameChars]>(GlobalAlloc(GPTR, count * sizeof *state->printerFonts));
  if (state->printerFonts == nullptr) return false;
  for (uint32_t n = 0; n < count; ++n) {
    DDD_RECORD* r = nullptr;
    // Record numbers start at 1, the array at 0, hence n + 1.
    if (ddd_ReadIndexedRecord(1, model->mainDataFile, model->linkedDataFile, kFontRecordKind,
                              static_cast<uint16_t>(n + 1), &r) != DDD_OK ||
        r == nullptr)
      return false;
    const DDD_TEXT* name = ddd_GetRecordName(r);
    const bool read = name != nullptr && CopyName(state->printerFonts[n], kFntPrinterNameChars, name->text);
    // The record is freed before the result is looked at, so a missing name does not leave it
    // behind.
    ddd_FreeRecord(&r, DDD_OWN_KIND);
    if (!read) return false;
  }
  return true;
}

// The state is freed while the dialog can still be traced to its session; after that the dialog is
// ended with the id as its result.
void EndWith(HWND dialog, int32_t id) {
  FNT_FreeFontState(CTX_SessionFromDlg(dialog));
  EndDialog(dialog, id);
}

}  // namespace

const CTLGROUP* FNT_FontGroup(uint32_t key) {
  return key == 23 ? &kFontGroup : key == 4 ? &kOptionsGroup : nullptr;
}

// Works on a half-built state too, since the memory starts zeroed and fields not yet reached are
// null. Clearing the session's pointer makes a second call do nothing, which matters because
// several ways of closing lead here.
void FNT_FreeFontState(UISESSION* session) {
  if (session == nullptr || session->fontSubState == nullptr) return;
  auto* state = static_cast<FNTSTATE*>(session->fontSubState);
  for (uint32_t i = 0; state->fonts != nullptr && i < state->fontCount; ++i) GlobalFree(state->fonts[i].name);
  GlobalFree(state->fonts);
  GlobalFree(state->table);
  GlobalFree(state->printerFonts);
  GlobalFree(state);
  session->fontSubState = nullptr;
}

int FNT_BuildFontList(UISESSION* session) {
  if (session == nullptr) return 0;
  // A state left from an earlier opening goes first, or its pointer would be overwritten and its
  // memory lost.
  FNT_FreeFontState(session);
  auto* state = static_cast<FNTSTATE*>(GlobalAlloc(GPTR, sizeof(FNTSTATE)));
  if (state == nullptr) return 0;
  // Stored in the session at once, so that the fail path can free whatever has been built by then.
  session->fontSubState = state;
  auto fail = [&] {
    FNT_FreeFontState(session);
    return 0;
  };
  // The screen's device context is needed just for the listing and goes back straight after it.
  state->dc = GetDC(0);
  USR_FONT_OWNER owner{state->dc, nullptr};
  state->ok = usr_BuildFontList(&owner);
  ReleaseDC(0, state->dc);
  state->dc = 0;
  if (state->ok == 0 || owner.list == nullptr) {
    usr_FreeFontList(&owner);
    return fail();
  }
  const uint32_t count = owner.list->count;
  state->fonts = count != 0 ? static_cast<FNTFONT*>(GlobalAlloc(GPTR, count * sizeof(FNTFONT))) : nullptr;
  bool copied = count == 0 || state->fonts != nullptr;
  uint32_t n = 0;
  // Bounded by the list's end and by its count, because the array was sized by the count.
  for (USR_FONT_NODE* node = owner.list->head; copied && node != nullptr && n < count; node = node->next, ++n) {
    size_t chars = 0;
    while (node->face[chars] != 0) ++chars;
    // GPTR gives zeroed memory, so the extra character is already the terminator and the copy
    // leaves it out.
    state->fonts[n].name = static_cast<char16_t*>(GlobalAlloc(GPTR, (chars + 1) * sizeof(char16_t)));
    copied = state->fonts[n].name != nullptr;
    if (copied) std::memcpy(state->fonts[n].name, node->face, chars * sizeof(char16_t));
  }
  // After a failed allocation n also covers the entry without a name; its null pointer is harmless
  // when the names are freed.
  state->fontCount = n;
  usr_FreeFontList(&owner);
  if (!copied) return fail();
  state->table = usr_GetFontSubTable(session->printer);
  // The printer's own table comes first; the model's is the fallback when the printer gives none.
  if (state->table == nullptr) state->table = ddd_BuildFontSubTable(session->model);
  if (state->table == nullptr || session->model == nullptr || !ReadPrinterFonts(session->model, state)) return fail();
  return 1;
}

// Turns the table's font names into indices: a value equal to printerFonts[2] gives index 3. The
// comparison is exact, case included, and a face without a value or with an unknown one gets 0.
void FNT_ResolveSubstitutes(FNTSTATE* state) {
  for (uint32_t i = 0; state != nullptr && i < state->fontCount; ++i) {
    FNTFONT& font = state->fonts[i];
    font.index = 0;
    const char16_t* value = sys_MultiSzLookup(state->table, font.name);
    for (uint32_t n = 0; value != nullptr && n < state->printerCount; ++n)
      if (std::u16string_view(state->printerFonts[n]) == value) {
        font.index = n + 1;
        break;
      }
  }
}

int FNT_FillPrinterFonts(HWND dialog, FNTSTATE* state) {
  if (state == nullptr) return 0;
  Item(dialog, kFntPrinterFonts, CB_RESETCONTENT);
  for (uint32_t n = 0; n <= state->printerCount; ++n)
    Item(dialog, kFntPrinterFonts, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(SubstituteText(state, n).c_str()));
  Item(dialog, kFntPrinterFonts, CB_SETCURSEL, 0);
  // The indices must be set before FNT_FillFontList builds the rows, which show them.
  FNT_ResolveSubstitutes(state);
  return 1;
}

// Refuses a row outside the fonts, including the -1 that the list box answers without a selection.
// Otherwise the combo box follows the row, and is usable only with permission.
int FNT_SelectRow(HWND dialog, const FNTSTATE* state, int row, uint32_t permission) {
  if (state == nullptr || row < 0 || static_cast<uint32_t>(row) >= state->fontCount) return 0;
  Item(dialog, kFntFontList, LB_SETCURSEL, static_cast<WPARAM>(row));
  Item(dialog, kFntPrinterFonts, CB_SETCURSEL, state->fonts[row].index);
  EnableWindow(GetDlgItem(dialog, kFntPrinterFonts), permission != 0 ? 1 : 0);
  return 1;
}

int FNT_FillFontList(HWND dialog, FNTSTATE* state) {
  if (state == nullptr) return 0;
  Item(dialog, kFntFontList, LB_RESETCONTENT);
  const int tab = kFntTabStop;
  Item(dialog, kFntFontList, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&tab));
  for (uint32_t i = 0; i < state->fontCount; ++i) {
    const LRESULT row =
        Item(dialog, kFntFontList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(RowText(state, state->fonts[i]).c_str()));
    // The handlers take the row number itself as the index into the fonts, so row order and array
    // order must agree.
    Item(dialog, kFntFontList, LB_SETITEMDATA, static_cast<WPARAM>(row), static_cast<LPARAM>(i));
  }
  const UISESSION* session = CTX_SessionFromDlg(dialog);
  return FNT_SelectRow(dialog, state, 0, session != nullptr ? session->permission : 0);
}

// Brings table and row in line with the font's index, which the caller has already changed.
int FNT_UpdateRow(HWND dialog, FNTSTATE* state, int row, uint32_t permission) {
  if (state == nullptr || row < 0 || static_cast<uint32_t>(row) >= state->fontCount) return 0;
  const FNTFONT& font = state->fonts[row];
  const std::u16string substitute = SubstituteText(state, font.index);
  // The new table is built from the old one before that is freed, so a failure leaves the old one
  // in place. Index 0 passes null, which keeps the displayed text for no substitute out of the
  // table.
  char16_t* table = sys_BuildMultiSz(state->table, font.name, font.index == 0 ? nullptr : substitute.c_str());
  if (table == nullptr) return 0;
  GlobalFree(state->table);
  state->table = table;
  // Deleting the row drops its item data, so it is read beforehand and set again on the new row.
  const auto data = Item(dialog, kFntFontList, LB_GETITEMDATA, static_cast<WPARAM>(row));
  Item(dialog, kFntFontList, LB_DELETESTRING, static_cast<WPARAM>(row));
  Item(dialog, kFntFontList, LB_INSERTSTRING, static_cast<WPARAM>(row),
       reinterpret_cast<LPARAM>(RowText(state, font).c_str()));
  Item(dialog, kFntFontList, LB_SETITEMDATA, static_cast<WPARAM>(row), data);
  // The deletion also took the selection away.
  return FNT_SelectRow(dialog, state, row, permission);
}

int FNT_WriteSubstTable(HANDLE printer, const char16_t* table) {
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(sys_GetPrinterInfo(printer, 2));
  if (info == nullptr) return 0;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE writable = 0;
  // The name lies inside the info block, so the block is freed only after the printer has been
  // opened by that name.
  const BOOL opened = OpenPrinterW(info->pPrinterName, &writable, &all);
  GlobalFree(info);
  if (!opened) return 1;
  const int written = pdb_WriteFontSubTable(writable, nullptr, table);
  ClosePrinter(writable);
  return written != 0 ? 1 : 0;
}

// ---- the dialog's handlers ------------------------------------------------------------

INT_PTR FNT_InitSubstTable(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int32_t group, DLGCALL* call) {
  if (message != WM_INITDIALOG) return 1;
  SetWindowLongPtrW(dialog, DWLP_USER, lParam);
  UISESSION* session = CTX_SessionFromDlg(dialog);
  // Without a font state the dialog gets neither its lists nor the framework's initialisation.
  if (FNT_BuildFontList(session) == 0) return 0;
  FNTSTATE* state = StateOf(dialog);
  FNT_FillPrinterFonts(dialog, state);
  FNT_FillFontList(dialog, state);
  return DLG_OnInitSubDialog(dialog, message, wParam, lParam, group, call);
}

INT_PTR FNT_SubstCommand(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int32_t group, DLGCALL* call) {
  if (message != WM_COMMAND) return 1;
  // IDCANCEL comes from Escape or the close box, not from the Cancel button, whose id is 1308; the
  // state has to be freed on this way out as well.
  if (LOWORD(wParam) == IDCANCEL) FNT_FreeFontState(CTX_SessionFromDlg(dialog));
  return DLG_OnControlMsg(dialog, message, wParam, lParam, group, call);
}

INT_PTR DLG_Proc513(HWND d, UINT m, WPARAM w, LPARAM l) {
  constexpr uint16_t kCommandSlot = 0, kInitSlot = 1;
  DLGSLOTPROC handler = nullptr;
  uint16_t slot = 0;
  if (DLG_LookupHandler(m, w, l, kUiDlgSubDialog, &handler, &slot) == 0) return 0;
  DLG_PickSlotProc(FNT_InitSubstTable, kInitSlot, &handler, &slot);
  DLG_PickSlotProc(FNT_SubstCommand, kCommandSlot, &handler, &slot);
  if (handler == nullptr) return 0;
  // 23 is the key under which FNT_FontGroup hands out the dialog's control table.
  return DLG_CallHandler(d, m, w, l, 23, kUiDlgSubDialog, handler);
}

int FNT_G23ItemList1223(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM) {
  if (context == nullptr || event != WM_COMMAND) return 0;
  const HWND dialog = context->dialog;
  FNTSTATE* state = StateOf(dialog);
  const int row = static_cast<int>(Item(dialog, kFntFontList, LB_GETCURSEL));
  switch (HIWORD(wParam)) {
    case LBN_SELCHANGE: FNT_SelectRow(dialog, state, row, context->permission); return 0;
    case LBN_DBLCLK:
      if (context->permission != 0 && state != nullptr && row >= 0 && static_cast<uint32_t>(row) < state->fontCount) {
        FNTFONT& font = state->fonts[row];
        // A double click steps to the next printer font and wraps: with three fonts 0, 1, 2, 3 and
        // back to 0. Without printer fonts it stays 0.
        font.index = font.index >= state->printerCount ? 0 : font.index + 1;
        FNT_UpdateRow(dialog, state, row, context->permission);
      }
      return 0;
    default: return 1;
  }
}

int FNT_G23ItemList1268(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM) {
  if (context == nullptr || event != WM_COMMAND) return 0;
  if (HIWORD(wParam) != CBN_SELCHANGE) return 1;
  const HWND dialog = context->dialog;
  FNTSTATE* state = StateOf(dialog);
  const int row = static_cast<int>(Item(dialog, kFntFontList, LB_GETCURSEL));
  const auto chosen = Item(dialog, kFntPrinterFonts, CB_GETCURSEL);
  if (state == nullptr || row < 0 || static_cast<uint32_t>(row) >= state->fontCount || chosen < 0) return 0;
  state->fonts[row].index = static_cast<uint32_t>(chosen);
  FNT_UpdateRow(dialog, state, row, context->permission);
  return 0;
}

int FNT_G23Button1307(CTLCALLCTX* context, UINT event, WPARAM, LPARAM) {
  if (context == nullptr || event != WM_COMMAND) return 0;
  const HWND dialog = context->dialog;
  UISESSION* session = CTX_SessionFromDlg(dialog);
  FNTSTATE* state = StateOf(dialog);
  if (context->devmode == nullptr || session == nullptr) return 0;
  // Written before EndWith, which frees the table along with the state.
  if (state != nullptr) FNT_WriteSubstTable(session->printer, state->table);
  EndWith(dialog, kFntOk);
  return 0;
}

// The edits live in the state alone, so freeing it discards them and the printer keeps its table.
int FNT_G23Button1308(CTLCALLCTX* context, UINT event, WPARAM, LPARAM) {
  if (context == nullptr || event != WM_COMMAND) return 0;
  EndWith(context->dialog, kFntCancel);
  return 0;
}

int FNT_G23Button1309(CTLCALLCTX* context, UINT event, WPARAM, LPARAM) {
  if (context == nullptr || event != WM_COMMAND) return 0;
  const HWND dialog = context->dialog;
  FNTSTATE* state = StateOf(dialog);
  if (state == nullptr) return 0;
  SetFocus(GetDlgItem(dialog, kFntDefaults));
  // The model's table replaces the edited one in memory; the printer sees it only when OK is
  // pressed. If it cannot be built, the edited table stays.
  char16_t* table = ddd_BuildFontSubTable(context->model);
  if (table == nullptr) return 0;
  GlobalFree(state->table);
  state->table = table;
  // Indices first, rows second, since the rows are drawn from the indices. Refilling also selects
  // the first row again.
  FNT_ResolveSubstitutes(state);
  FNT_FillFontList(dialog, state);
  return 0;
}
