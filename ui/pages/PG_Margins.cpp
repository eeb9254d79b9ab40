// Sub-dialog 2440: four margins per paper.  While the dialog is open every
// paper's margins live in the session's margin state, in dialog order;
// the margin settings only ever show the current paper's.  The stores
// keep their own order, which usr_ConvertMarginRecord turns both ways.
#include "ui/pages/PG_Margins.h"

#include <cstring>
#include <string>

#include "platform/globalmem/GlobalMem.h"
#include "platform/msgbox/MessageBox.h"
#include "settings/ddd/DDD_Access.h"
#include "settings/ddd/DDD_File.h"
#include "settings/ddd/DDD_Record.h"
#include "settings/model/DDD_Model.h"
#include "settings/model/DMD_ItemDefs.h"
#include "settings/store/USR_Margin.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"
#include "settings/lib/SYS_Lib.h"
#include "ui/DLG_SubDialog.h"
#include "ui/MUI_Host.h"
#include "ui/UI_Services.h"
#include "ui/UTL_Margins.h"
#include "ui/UTL_Text.h"
#include "ui/pages/PG_Page13.h"
#include "ui/pages/PG_Setting.h"

// Edits four margins for each paper of a list and writes them to one of two stores on Apply.
// PG_InitPaperMargins fills the session's PGMARGINSTATE when the dialog starts; activation copies
// the current paper's values from it into the four margin settings, and a committed edit or spin
// step is checked against the paper and copied back. PG_ApplyPaperMargins must write the state
// before PG_G28Group frees it on PSN_APPLY or PSN_RESET. This array fixes the position of each
// setting in a four-value record: position 1 is 1827 and position 2 is 1826, so positions do not
// follow the setting numbers.
const DDMID kPgMarginOrder[4] = {1825, 1827, 1826, 1828};

namespace {

constexpr uint16_t kMarginResolve = kCtlResolveOnActive | kCtlResolveOnChange;
constexpr uint16_t kTypeWord = 3, kTypeLong = 4, kTypeByte = 8;
constexpr uint16_t kMarginRecordKind = 10;
constexpr int32_t kUnitLabels[] = {1668, 1678, 1683, 1688, 0};
constexpr int32_t kUnitRadios[] = {1674, 1690};
// The order must match the rows of kSideIconIds, since PG_MarginIconId uses the index found here
// as the row number.
constexpr int32_t kSideIcons[] = {1661, 1662, 1663, 1664};
// Icons per side: orientation 1, orientation 2.
constexpr UINT kSideIconIds[4][2] = {{876, 900}, {882, 881}, {884, 883}, {880, 879}};
// This is UDM_SETPOS, WM_USER + 103, which takes a 16-bit position; UDM_SETPOS32 is sent beside it
// for the full value.
constexpr UINT kUdmSetPos = 1127;
// The framework's slot of PSN_APPLY.
constexpr uint16_t kApplySlot = 5;
constexpr int kRangeChars = 32, kMessageChars = 512;

constexpr CTLITEM kItem387[] = {{kPgMarginsOn, kMarginResolve}};
constexpr CTLITEM kItem1824[] = {{kPgMarginPaper, kMarginResolve}};
constexpr CTLITEM kItem1825[] = {{1825, kMarginResolve}};
constexpr CTLITEM kItem1826[] = {{1826, kMarginResolve}};
constexpr CTLITEM kItem1827[] = {{1827, kMarginResolve}};
constexpr CTLITEM kItem1828[] = {{1828, kMarginResolve}};

// Shared by the four edits and constant; PG_CommitMarginEdit works on a copy because
// CTL_ValueToDisplay is given the description to fill in.
const EDITDESC kMarginEdit{kEditNumeric | kEditFixedPoint | kEditUnits | kEditRefuseBlank,
                           8,
                           {{nullptr, nullptr, nullptr, nullptr}, kUiNone},
                           {2, 0},
                           0,
                           nullptr};
const EDITDATA kMarginEditData{&kMarginEdit, nullptr};
const SPINDESC kMarginSpin{0};
const LISTDESC kPaperRows{kListOptionRows, kListShowValue, 0, 0, nullptr, nullptr, nullptr};
const UNITPAIR kUnits{0, kUnitRadios};
const SUBDLGREC kDefaultsButton{kSubDefaults, nullptr, 0};

#define MARGIN_EDIT(id, items) {id, 1, items, kCtlEdit, PG_G28Edit1666, &kMarginEditData, kUiNone, kUiNone, nullptr}
#define MARGIN_SPIN(id, items) {id, 1, items, kCtlCombo, PG_G28Combo1667, &kMarginSpin, kUiNone, kUiNone, nullptr}
#define SIDE_ICON(id) {id, 0, nullptr, kCtlGroup, PG_G28Group1661, nullptr, kUiNone, kUiNone, nullptr}
#define RANGE_LABEL(id, items, help) {id, 1, items, kCtlLabel, CTL_G14Label1202, nullptr, kUiNone, help, nullptr}
// An edit, its spin and its range label are tied together by the one setting they share, not by
// their place in the table. Edit 1681, for example, belongs with spin 1682 and label 1680 through
// setting 1826, so a changed item must be changed in all three rows.
const CTLENTRY kGroup28[] = {
    {kUiNone, 0, nullptr, kCtlGroup, PG_G28Group, nullptr, kUiNone, kUiNone, nullptr},
    {1658, 1, kItem387, kCtlCheck, nullptr, nullptr, 1658, 9038, nullptr},
    {kPgMarginList, 1, kItem1824, kCtlItemList, PG_G28ItemList1361, &kPaperRows, 1660, 9039, nullptr},
    {1674, 0, nullptr, kCtlRadio, PG_G28Radio1674, &kUnits, kUiNone, kUiNone, nullptr},
    {1690, 0, nullptr, kCtlRadio, PG_G28Radio1674, &kUnits, kUiNone, kUiNone, nullptr},
    MARGIN_EDIT(1666, kItem1825),
    MARGIN_EDIT(1681, kItem1826),
    MARGIN_EDIT(1676, kItem1827),
    MARGIN_EDIT(1686, kItem1828),
    MARGIN_SPIN(1667, kItem1825),
    MARGIN_SPIN(1677, kItem1827),
    MARGIN_SPIN(1682, kItem1826),
    MARGIN_SPIN(1687, kItem1828),
    SIDE_ICON(1661),
    SIDE_ICON(1662),
    SIDE_ICON(1663),
    SIDE_ICON(1664),
    RANGE_LABEL(1665, kItem1825, 9040),
    RANGE_LABEL(1680, kItem1826, 9041),
    RANGE_LABEL(1675, kItem1827, 9042),
    RANGE_LABEL(1685, kItem1828, 9043),
    {kPgMarginDefaults, 0, nullptr, kCtlButton, PG_G28Button1090, &kDefaultsButton, kUiNone, kUiNone, nullptr},
};
#undef MARGIN_EDIT
#undef MARGIN_SPIN
#undef SIDE_ICON
#undef RANGE_LABEL
const CTLGROUP kMarginGroup{kGroup28, sizeof kGroup28 / sizeof kGroup28[0], 0, nullptr, nullptr, 0};

UISESSION* SessionOf(const CTLCALLCTX* context) {
  return context != nullptr ? CTX_SessionFromDlg(context->dialog) : nullptr;
}

// Null before PG_InitPaperMargins has succeeded and again after PG_FreePaperMargins, so callers
// must test it before use.
PGMARGINSTATE* StateOf(const CTLCALLCTX* context) {
  UISESSION* session = SessionOf(context);
  return session != nullptr ? static_cast<PGMARGINSTATE*>(session->paperMarginState) : nullptr;
}

// The size follows from the type: 1 for kTypeByte, 2 for kTypeWord and 4 for anything else.
bool WriteNumber(const CTLCALLCTX* context, DDMID id, uint16_t type, uint32_t value) {
  const uint32_t size = type == kTypeByte ? 1 : type == kTypeWord ? 2 : 4;
  return dma_SetValueChecked(context->devmode, context->settings, id, type, size, value) == 0;
}

// A setting that cannot be read counts as off, as does a value other than 1.
bool MarginsOn(const CTLCALLCTX* context) {
  uint32_t on = 0;
  return PG_ReadSetting(context, kPgMarginsOn, &on) && on == 1;
}

// The result is 1 or 2 whatever the setting holds, so the conversion and store functions below get
// one of these two values.
int Orientation(const CTLCALLCTX* context) {
  uint32_t orientation = 1;
  if (!PG_ReadSetting(context, 7, &orientation)) orientation = 1;
  return orientation == 2 ? 2 : 1;
}

// kCtlRefresh counts as activation, so a control refreshed after a change elsewhere reloads its
// value just as it does when the page comes to the front.
bool IsActivation(UINT event, LPARAM lParam) {
  return event == kCtlRefresh || CTL_NotifyCode(event, lParam) == static_cast<int>(PSN_SETACTIVE);
}

// Dialog order from a store's order, or back.
bool ToDialog(int orientation, const uint32_t stored[4], uint32_t values[4]) {
  // The input is copied first, so stored and values may be the same array.
  uint32_t copy[4];
  std::memcpy(copy, stored, sizeof copy);
  return usr_ConvertMarginRecord(2, orientation, copy, values) == kMarginOk;
}

const CTLENTRY* EntryOf(const CTLCALLCTX* context, int32_t controlId) {
  return CTX_FindCtl(context->dialog, context->groupKey, controlId);
}

UTLMARGINCTX MarginContext(const CTLCALLCTX* context) {
  // Without a session the printer handle is 0; the model, device mode and settings still come from
  // the call context.
  const UISESSION* session = SessionOf(context);
  return UTLMARGINCTX{session != nullptr ? session->printer : HANDLE{0},
                      CNFCONTEXT{context->model, context->devmode, context->settings}, 0, nullptr};
}

// Whether the paper's four margins, one of them replaced, fit the paper
// both ways: 1 fits, -1 not, 0 error.
int FitsPaper(const CTLCALLCTX* context, const PGMARGINPAPER* paper, int position, uint32_t value) {
  // The candidate goes into a copy together with the paper's other three margins, so a refused
  // value never reaches the state.
  uint32_t margins[4];
  std::memcpy(margins, paper->values, sizeof margins);
  margins[position] = value;
  const UTLMARGINCTX m = MarginContext(context);
  for (int axis = 0; axis < 2; ++axis) {
    // The first axis that does not give 1 ends the check, and its -1 or 0 is passed on unchanged.
    const int fit = UTL_CheckMargins(&m, margins, paper->paper, axis, 0, 0);
    if (fit != 1) return fit;
  }
  return 1;
}

// Takes values of 0 and above. The do loop runs at least once, so 0 becomes "0"; 305 gives 5, 0
// and 3, each put in front of the last.
std::u16string UtlDigits(int64_t value) {
  std::u16string digits;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value > 0);
  return digits;
}

void ShowMisfit(HWND dialog) {
  UTL_ResMessageBox(dialog, kStrCaption, nullptr, MB_ICONWARNING, static_cast<int32_t>(kPgStrMarginMisfit), nullptr);
}

}  // namespace

// ---- state ---------------------------------------------------------------------------

int PG_MarginPosition(DDMID id) {
  // 1825 gives 0, 1827 gives 1, 1826 gives 2 and 1828 gives 3. Other ids give -1, which callers
  // must test before using it as an index.
  for (int i = 0; i < 4; ++i)
    if (kPgMarginOrder[i] == id) return i;
  return -1;
}

// Returns the first match and points into the caller's array, so the result dies with that array.
// A null array or a count of 0 finds nothing.
PGMARGINPAPER* PG_FindPaperEntry(PGMARGINPAPER* array, uint32_t count, uint16_t paper) {
  for (uint32_t i = 0; array != nullptr && i < count; ++i)
    if (array[i].paper == paper) return &array[i];
  return nullptr;
}

// On success the caller owns the array and releases it with GlobalFree. On failure, the outputs
// stay null and 0, without a partly filled array. A model without margin records also gives 0,
// which PG_InitPaperMargins treats as a failed set-up.
int PG_LoadModelMargins(DDD_MODEL* model, int orientation, PGMARGINPAPER** out, uint32_t* count) {
  if (model == nullptr || out == nullptr || count == nullptr) return 0;
  *out = nullptr;
  *count = 0;
  const uint32_t n = PG_CountRecords(model, kMarginRecordKind);
  if (n == 0) return 0;
  auto* array = static_cast<PGMARGINPAPER*>(GlobalAlloc(GPTR, n * sizeof(PGMARGINPAPER)));
  if (array == nullptr) return 0;
  // Records are numbered from 1 and the array from 0, hence i + 1 in the read.
  for (uint32_t i = 0; i < n; ++i) {
    DDD_RECORD* r = nullptr;
    const DDD_EXTENT* a = nullptr;
    const DDD_EXTENT* b = nullptr;
    if (ddd_ReadIndexedRecord(1, model->mainDataFile, model->linkedDataFile, kMarginRecordKind,
                              static_cast<uint16_t>(i + 1), &r) != DDD_OK ||
        r == nullptr || ddd_PaperMarginsOf(r, &a, &b) != DDD_OK) {
      // The read may have succeeded and only the margin lookup failed, so the record is released
      // here too.
      ddd_FreeRecord(&r, DDD_OWN_KIND);
      GlobalFree(array);
      return 0;
    }
    // The four numbers are copied out before the record is freed, because a and b were obtained
    // from it.
    const uint32_t stored[4] = {a->first, a->second, b->first, b->second};
    array[i].paper = r->value1;
    ddd_FreeRecord(&r, DDD_OWN_KIND);
    if (!ToDialog(orientation, stored, array[i].values)) {
      GlobalFree(array);
      return 0;
    }
  }
  *out = array;
  *count = n;
  return 1;
}

// Also takes a half-filled state from a failed set-up. Clearing the session's pointer makes a
// second call return at the test above, so a reset after a failure frees nothing twice.
void PG_FreePaperMargins(UISESSION* session) {
  if (session == nullptr || session->paperMarginState == nullptr) return;
  auto* state = static_cast<PGMARGINSTATE*>(session->paperMarginState);
  GlobalFree(state->model);
  GlobalFree(state->papers);
  GlobalFree(state->section30);
  GlobalFree(state);
  session->paperMarginState = nullptr;
}

int PG_InitPaperMargins(CTLCALLCTX* context) {
  UISESSION* session = SessionOf(context);
  if (session == nullptr || context->model == nullptr) return 0;
  // A state left from an earlier opening is dropped first; otherwise the new pointer would
  // overwrite it and its memory would be lost.
  PG_FreePaperMargins(session);
  const int orientation = Orientation(context);
  const DDD_OPTION_LIST* papers = CTX_OptionListOfItem(context, kPgMarginPaper);
  const uint32_t paperCount = papers != nullptr ? papers->count : 0;
  auto* state = static_cast<PGMARGINSTATE*>(GlobalAlloc(GPTR, sizeof(PGMARGINSTATE)));
  if (state == nullptr) return 0;
  // The state is hung on the session before it is filled, so fail can release whatever has been
  // allocated so far through PG_FreePaperMargins. GPTR gives zeroed memory, so fields not reached
  // yet are null.
  session->paperMarginState = state;
  auto fail = [&] {
    PG_FreePaperMargins(session);
    return 0;
  };
  // An empty paper list is accepted: nothing is allocated, paperCount stays 0 and the loop below
  // does not run.
  if (paperCount != 0 &&
      (state->papers = static_cast<PGMARGINPAPER*>(GlobalAlloc(GPTR, paperCount * sizeof(PGMARGINPAPER)))) == nullptr)
    return fail();
  state->paperCount = paperCount;
  if (PG_LoadModelMargins(context->model, orientation, &state->model, &state->modelCount) == 0) return fail();
  int32_t low = 0, high = 0;
  // The range of edit 1666 serves all four positions, which is why PG_MarginBounds can answer from
  // position 0 alone.
  const CTLENTRY* first = EntryOf(context, 1666);
  if (first == nullptr || CTL_GetRange(context, first, &low, &high) == 0) return fail();
  for (int i = 0; i < 4; ++i) {
    state->lower[i] = low;
    state->upper[i] = high;
  }
  if (usr_DefaultMarginRecord(state->defaults, orientation) != kMarginOk) return fail();
  state->section30 = ddd_GetSectionStringAlloc(context->model->mainDataFile, 30, 0);
  // The store number is the one PG_ApplyPaperMargins wrote: 1 for the per-user records, 0 for the
  // printer's table. An unreadable setting counts as 0.
  uint32_t store = 0;
  if (!PG_ReadSetting(context, kPgMarginStore, &store)) store = 0;
  USR_MARGIN_TABLE* table = usr_LoadPaperMarginTable(session->printer);
  if (table == nullptr) return fail();
  bool ok = true;
  // The state keeps the papers in the order of the option list. The loop ends at the first failed
  // read, and the table is freed after it in both cases before fail can run.
  for (uint32_t i = 0; i < paperCount && ok; ++i) {
    PGMARGINPAPER& paper = state->papers[i];
    paper.paper = static_cast<uint16_t>(ddd_VariantToUInt(papers->valueType, &papers->entries[i].value));
    ok = usr_GetPaperMargin(session->printer, context->model, paper.paper, paper.values, state->section30, table,
                            store != 0 ? 1 : 0, orientation) == kMarginOk;
  }
  usr_FreePaperMarginTable(table);
  return ok ? 1 : fail();
}

// The labels follow the session's shownMeasure, so this has to run after the measure has changed.
int PG_SetMarginUnitLabels(HWND dialog) {
  UISESSION* session = CTX_SessionFromDlg(dialog);
  return session != nullptr ? CTL_SetUnitLabels(dialog, session->shownMeasure, kUnitLabels) : 0;
}

// Gives -1 without a state, with an unreadable paper setting or for a paper not in the list.
// Callers must test for it before indexing papers.
int PG_CurrentPaperIndex(const CTLCALLCTX* context, const PGMARGINSTATE* state) {
  uint32_t paper = 0;
  if (state == nullptr || !PG_ReadSetting(context, kPgMarginPaper, &paper)) return -1;
  for (uint32_t i = 0; i < state->paperCount; ++i)
    if (state->papers[i].paper == paper) return static_cast<int>(i);
  return -1;
}

int PG_MarginBounds(const CTLCALLCTX* context, int32_t* lower, int32_t* upper) {
  const PGMARGINSTATE* state = StateOf(context);
  if (state == nullptr || lower == nullptr || upper == nullptr) return 0;
  *lower = state->lower[0];
  *upper = state->upper[0];
  return 1;
}

// Gives 1 when the value can be taken, -2 outside the range, -1 when it does not fit the paper and
// 0 on error. The range comes first, so a value that breaks both rules is reported as -2.
int PG_CheckMarginValue(const CTLCALLCTX* context, const PGMARGINSTATE* state, const PGMARGINPAPER* paper,
                        int position, uint32_t value) {
  if (state == nullptr || paper == nullptr || position < 0 || position > 3) return 0;
  // The bounds are signed, so the value is compared as signed; an unsigned comparison would turn a
  // negative value into a very large one.
  const auto signedValue = static_cast<int32_t>(value);
  if (signedValue < state->lower[position] || signedValue > state->upper[position]) return -2;
  return FitsPaper(context, paper, position, value);
}

// The values are in dialog order, so values[1] goes to setting 1827. A failed write stops the loop
// and leaves the settings before it changed.
int PG_WriteMarginSettings(CTLCALLCTX* context, const uint32_t values[4]) {
  for (int i = 0; i < 4; ++i)
    if (!WriteNumber(context, kPgMarginOrder[i], kTypeLong, values[i])) return 0;
  return 1;
}

// Copies from the setting into the state, the opposite way from activation. The setting must
// therefore already hold the accepted value when this is called.
int PG_StoreMarginValue(CTLCALLCTX* context, DDMID id) {
  PGMARGINSTATE* state = StateOf(context);
  const int index = PG_CurrentPaperIndex(context, state);
  const int position = PG_MarginPosition(id);
  uint32_t value = 0;
  if (index < 0 || position < 0 || !PG_ReadSetting(context, id, &value)) return 0;
  state->papers[index].values[position] = value;
  return 1;
}

// Writes only the setting, not the state, so showing the model's margins does not lose what the
// user entered for the paper.
int PG_ShowPaperMargin(CTLCALLCTX* context, PGMARGINPAPER* array, uint32_t count, DDMID id) {
  uint32_t paper = 0;
  const int position = PG_MarginPosition(id);
  if (position < 0 || !PG_ReadSetting(context, kPgMarginPaper, &paper)) return 0;
  const PGMARGINPAPER* entry = PG_FindPaperEntry(array, count, static_cast<uint16_t>(paper));
  const PGMARGINSTATE* state = StateOf(context);
  // A paper the model gives no margins has the defaults.
  const uint32_t value = entry != nullptr ? entry->values[position] : state != nullptr ? state->defaults[position] : 0;
  return WriteNumber(context, id, kTypeLong, value) ? 1 : 0;
}

// ---- range message ------------------------------------------------------------------

int PG_MarginBoundText(int32_t value, uint32_t decimals, const char16_t* mark, char16_t* out, int chars) {
  // With one decimal 127 becomes 12.7 and -5 becomes -0.5; with two decimals 5 becomes 0.05. With
  // no decimals the divisor is 1 and the remainder 0, so 25 becomes 25.00.
  if (out == nullptr || chars <= 0) return 0;
  int64_t divisor = 1;
  for (uint32_t i = 0; i < decimals; ++i) divisor *= 10;
  // The sign stands apart: the whole part and the remainder are taken of
  // the magnitude, so a value above -1 keeps its sign.
  const int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
  const std::u16string whole = UtlDigits(magnitude / divisor);
  std::u16string rest = UtlDigits(magnitude % divisor);
  // One digit of remainder for one decimal, at least two otherwise.
  const size_t width = decimals == 1 ? 1 : 2;
  if (rest.size() < width) rest.insert(0, width - rest.size(), u'0');
  const std::u16string text = (value < 0 ? u"-" : u"") + whole + (mark != nullptr ? mark : u".") + rest;
  // The added 1 is for the ending null. Text that does not fit is refused whole, and out is left
  // untouched.
  if (text.size() + 1 > static_cast<size_t>(chars)) return 0;
  std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  return 1;
}

int PG_MarginRangeMessage(CTLCALLCTX* context, const CTLENTRY* entry, int position) {
  const PGMARGINSTATE* state = StateOf(context);
  UISESSION* session = SessionOf(context);
  if (state == nullptr || session == nullptr || entry == nullptr || position < 0 || position > 3) return 0;
  const DDMID id = kPgMarginOrder[position];
  int32_t lower = state->lower[position], upper = state->upper[position];
  // The bounds are kept in stored units and are converted only when measure 1 is shown, so that
  // the message gives them in the units the user typed.
  if (session->shownMeasure == 1) {
    lower = UTL_ClampAdjust(lower, id);
    upper = UTL_ClampAdjust(upper, id);
  }
  uint32_t decimals = 0;
  // The number of decimals is asked for the same measure as the conversion above; a mismatch would
  // put the decimal mark in the wrong place.
  if (UTL_DecimalsOf(id, session->shownMeasure == 1 ? 1 : 0, &decimals) == 0) return 0;
  char16_t mark[2] = {};
  sys_LoadString(kPgStrDecimalMark, mark, 2);
  char16_t low[kRangeChars] = {}, high[kRangeChars] = {};
  if (PG_MarginBoundText(lower, decimals, mark, low, kRangeChars) == 0 ||
      PG_MarginBoundText(upper, decimals, mark, high, kRangeChars) == 0)
    return 0;
  uint16_t flags = 0, error = 0;
  uint32_t options = 0;
  const char16_t* name = nullptr;
  DDD_RECORD* record = nullptr;
  ddd_GetFeature(context->model, id, &flags, &options, &name, &record, &error);
  char16_t* text = nullptr;
  const int made = UTL_FormatResString(nullptr, &text, kMessageChars, kPgStrMarginRange, name != nullptr ? name : u"",
                                       low, high);
  // The record is released only after the text has been made, because name came from the same
  // lookup and is read while formatting.
  ddd_ReleaseRecord(record);
  if (made == 0) return 0;
  UTL_ResMessageBox(context->dialog, kStrCaption, nullptr, MB_ICONWARNING, kUiNone, text);
  // The text was allocated by UTL_FormatResString and is freed here once the box has closed.
  GlobalFree(text);
  return 1;
}

// ---- commit and step ----------------------------------------------------------------

int PG_CommitMarginEdit(CTLCALLCTX* context, const CTLENTRY* entry) {
  // Returns 1 only for a value that was taken and written. A disabled edit or missing state gives
  // 0, and PG_G28Edit1666 answers every result other than 1 by returning 1 itself.
  const HWND edit = CTL_Window(context, entry);
  PGMARGINSTATE* state = StateOf(context);
  if (edit == 0 || state == nullptr || IsWindowEnabled(edit) == 0) return 0;
  const DDMID id = entry->items[0].id;
  const int position = PG_MarginPosition(id);
  // The decimals the field shows in the session's units, then the typed
  // value back in stored units.
  EDITDESC desc = kMarginEdit;
  int32_t typed = 0;
  CTL_ValueToDisplay(context->dialog, kCtlScaleToStored, id, kTypeLong, 0, &typed, &desc);
  if (CTL_ReadEditValue(context, entry, &typed, nullptr, &desc, 1) == -1) return 0;
  CTL_ValueToDisplay(context->dialog, kCtlScaleToStored, id, kTypeLong, typed, &typed, &desc);
  // The current paper decides which state entry is changed, so the index is tested before the
  // reference is formed.
  const int index = PG_CurrentPaperIndex(context, state);
  if (index < 0 || position < 0) return 0;
  PGMARGINPAPER& paper = state->papers[index];
  const int check = PG_CheckMarginValue(context, state, &paper, position, static_cast<uint32_t>(typed));
  int result = check;
  if (check == 1) {
    // The state is set first and the setting second; if the setting cannot be written, the reload
    // further down replaces the state's value with the setting's.
    paper.values[position] = static_cast<uint32_t>(typed);
    if (!WriteNumber(context, id, kTypeLong, paper.values[position])) result = 0;
  } else if (check == -1 || check == -2) {
    // The setting has not been changed at this point, so showing it again puts the last accepted
    // value back in the edit before the message appears.
    CTL_ShowEditValue(context, entry, &kMarginEdit);
    if (check == -1) ShowMisfit(context->dialog);
    else PG_MarginRangeMessage(context, entry, position);
    // Focus returns to the edit after the message box, so the user can correct the refused value.
    SetFocus(edit);
  }
  // Runs after every check result, so the state again agrees with the setting whether the value
  // was taken or refused.
  PG_StoreMarginValue(context, id);
  return result;
}

// Control 1662 in orientation 2 gives icon 881, and in any other orientation 882. A control that
// is not a side icon gives 0, which callers read as no icon.
UINT PG_MarginIconId(int32_t controlId, uint32_t orientation) {
  for (int i = 0; i < 4; ++i)
    if (kSideIcons[i] == controlId) return kSideIconIds[i][orientation == 2 ? 1 : 0];
  return 0;
}

// ---- callbacks ----------------------------------------------------------------------

int PG_G28Group(CTLCALLCTX* context, UINT event, WPARAM, LPARAM lParam) {
  // Set-up failure is reported from WM_INITDIALOG as 1 and success as 0, the reverse of
  // PG_InitPaperMargins.
  if (context == nullptr) return 0;
  if (event == WM_INITDIALOG) {
    PG_SetMarginUnitLabels(context->dialog);
    return PG_InitPaperMargins(context) != 0 ? 0 : 1;
  }
  const int code = CTL_NotifyCode(event, lParam);
  if (code == static_cast<int>(PSN_SETACTIVE)) PG_SetMarginUnitLabels(context->dialog);
  // The state ends here for both OK and Cancel. On Apply the stores must already have been
  // written, which is why PG_ApplyPaperMargins writes before it calls DLG_OnApply.
  if (code == static_cast<int>(PSN_APPLY) || code == static_cast<int>(PSN_RESET))
    PG_FreePaperMargins(SessionOf(context));
  return 0;
}

int PG_G28ItemList1361(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr) return 0;
  if (CTL_NotifyCode(event, lParam) == static_cast<int>(PSN_SETACTIVE)) {
    uint32_t paper = 0;
    // On activation the margin dialog starts from the paper in setting 8. The list is refreshed
    // once its setting is written, then the group, so the edits load the margins of that paper.
    if (PG_ReadSetting(context, 8, &paper) && WriteNumber(context, kPgMarginPaper, kTypeWord, paper)) {
      CTL_RefreshCtl(context, CTX_GetCtlEntry(context));
      const CTLGROUP* group = CTX_GroupOfDlg(context->dialog, context->groupKey);
      if (group != nullptr) CTL_RefreshGroup(context, group->entries, 1);
    }
  }
  return PG_RunDefault(context, event, wParam, lParam);
}

// The shared unit handling runs first, so the labels are set from the measure it leaves in the
// session. Labels that cannot be set turn the result into 1.
int PG_G28Radio1674(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const int result = CTL_UnitRadioProc(context, event, wParam, lParam);
  if (context != nullptr && (event == WM_COMMAND || event == kCtlRefresh) && PG_SetMarginUnitLabels(context->dialog) == 0)
    return 1;
  return result;
}

namespace {

UINT SideIconOf(const CTLCALLCTX* context, const CTLENTRY* entry) {
  uint16_t flags = 0, error = 0;
  uint32_t options = 0;
  const char16_t* name = nullptr;
  DDD_RECORD* record = nullptr;
  const bool known = ddd_GetFeature(context->model, 7, &flags, &options, &name, &record, &error) != 0;
  // The record is released before the tests, so the early returns below need no cleanup.
  ddd_ReleaseRecord(record);
  // An icon is given only when the orientation setting is known with one or two options; the
  // pictures cover orientations 1 and 2.
  if (!known || options == 0 || options > 2) return 0;
  uint32_t orientation = 0;
  if (!PG_ReadSetting(context, 7, &orientation) || (orientation != 1 && orientation != 2)) return 0;
  return PG_MarginIconId(entry->controlId, orientation);
}

}  // namespace

int PG_G28Group1661(CTLCALLCTX* context, UINT event, WPARAM, LPARAM lParam) {
  if (context == nullptr || !IsActivation(event, lParam)) return 0;
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  // An icon number of 0 ends the call here, before UTL_OnActivateValue is asked to show anything;
  // it gets the same function to work out the number.
  if (entry == nullptr || SideIconOf(context, entry) == 0) return 0;
  return UTL_OnActivateValue(context, event, static_cast<UINT>(CTL_NotifyCode(event, lParam)), entry, SideIconOf);
}

// On activation the edit loads its value from the state, and on leaving it commits the typed
// value. Other events get the default handling.
int PG_G28Edit1666(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr) return 0;
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  if (entry == nullptr || entry->itemCount == 0) return 0;
  const DDMID id = entry->items[0].id;
  PGMARGINSTATE* state = StateOf(context);
  const int code = CTL_NotifyCode(event, lParam);
  if (IsActivation(event, lParam)) {
    const bool on = MarginsOn(context);
    if (state != nullptr) {
      const int position = PG_MarginPosition(id);
      const int index = PG_CurrentPaperIndex(context, state);
      if (on && index >= 0 && position >= 0) {
        // With margins on, the setting takes the current paper's value from the state, which is
        // how a change of paper shows new numbers.
        WriteNumber(context, id, kTypeLong, state->papers[index].values[position]);
      } else if (!on) {
        // With margins off, the edit shows 0 or the model's margins. The state keeps the user's
        // values, so they come back when margins are switched on again.
        uint32_t zero = 0;
        if (PG_ReadSetting(context, kPgMarginsZero, &zero) && zero == 1) WriteNumber(context, id, kTypeLong, 0);
        else PG_ShowPaperMargin(context, state->model, state->modelCount, id);
      }
    }
    CTL_RefreshCtl(context, entry);
    // The spin is refreshed after the setting has been written and the edit redrawn, so both stand
    // at the same value.
    if (const CTLENTRY* spin = CTX_FindSiblingCtl(context, context->dialog, entry, kCtlCombo))
      CTL_RefreshCtl(context, spin);
    CTX_SetResult(context, 1, context->keyList, entry);
    const int result = PG_RunDefault(context, event, wParam, lParam);
    const HWND edit = CTL_Window(context, entry);
    // With margins off the edit is made read-only but stays enabled. This comes after the default
    // handling so that its outcome is the final one.
    EnableWindow(edit, 1);
    SendMessageW(edit, EM_SETREADONLY, on ? 0 : 1, 0);
    return result;
  }
  // Three events end an edit: loss of focus, the page being left and an explicit kCtlCommit.
  const bool leaving = (event == WM_COMMAND && HIWORD(wParam) == EN_KILLFOCUS) ||
                       code == static_cast<int>(PSN_KILLACTIVE) || event == kCtlCommit;
  if (!leaving) return PG_RunDefault(context, event, wParam, lParam);
  if (state == nullptr) return 1;
  int result = 0;
  const auto* record =
      static_cast<const EDITRECORD*>(CTX_FindAux(kAuxEdit, context->dialog, entry->controlId, context->dialog));
  // While the spin is stepping, spinBusy holds back a commit caused by focus or page changes,
  // since PG_G28Combo1667 checks that value itself. An explicit kCtlCommit goes through
  // regardless.
  if (MarginsOn(context) && (event == kCtlCommit || record == nullptr || record->spinBusy == 0)) {
    if (PG_CommitMarginEdit(context, entry) == 1) CTX_SetParam(context, 1);
    else result = 1;
  }
  // The edit's record is freed last, since the spinBusy test above still reads it.
  if (code == static_cast<int>(PSN_KILLACTIVE)) CTL_FreeEditAux(context, entry);
  return result;
}

// A step is checked before the default handling takes it, so a misfit can be undone without the
// margin setting having changed.
int PG_G28Combo1667(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr) return 0;
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  if (entry == nullptr || entry->itemCount == 0) return 0;
  const DDMID id = entry->items[0].id;
  if (IsActivation(event, lParam)) {
    const int result = PG_RunDefault(context, event, wParam, lParam);
    // Unlike the edit, the spin is disabled outright while margins are off.
    EnableWindow(CTL_Window(context, entry), MarginsOn(context) ? 1 : 0);
    return result;
  }
  if (event != WM_VSCROLL) return PG_RunDefault(context, event, wParam, lParam);
  PGMARGINSTATE* state = StateOf(context);
  const int index = PG_CurrentPaperIndex(context, state);
  const int position = PG_MarginPosition(id);
  if (index < 0 || position < 0) return 1;
  const CTLENTRY* buddy = CTX_FindSiblingCtl(context, context->dialog, entry, kCtlEdit);
  auto* record = buddy != nullptr ? static_cast<EDITRECORD*>(
                                        CTX_FindAux(kAuxEdit, context->dialog, buddy->controlId, context->dialog))
                                  : nullptr;
  // Marks the edit as busy for the whole step, so PG_G28Edit1666 does not commit half-changed text
  // in the meantime.
  if (record != nullptr) record->spinBusy = 1;
  // The stepped value: the spin's new position taken back to the stored
  // units as the edit shows them.
  int32_t shown = 0;
  // The value shown before the step is kept as the position to go back to if the new one does not
  // fit.
  CTL_ItemText(context, entry, 0, &shown);
  const auto position32 = static_cast<int32_t>(SendMessageW(CTL_Window(context, entry), UDM_GETPOS32, 0, 0));
  int32_t stepped = position32;
  UISESSION* session = SessionOf(context);
  // The spin counts in shown units, but the paper check needs stored ones, so with measure 1 the
  // position is converted first.
  if (session != nullptr && session->shownMeasure == 1) stepped = UTL_InchToMm(position32, 0);
  const int fit = FitsPaper(context, &state->papers[index], position, static_cast<uint32_t>(stepped));
  int result = 0;
  if (fit != 1) {
    // Both forms of the position message are sent, the 16-bit one and then the 32-bit one, so the
    // spin ends at the full old value.
    SendMessageW(CTL_Window(context, entry), kUdmSetPos, 0, MAKELPARAM(shown, 0));
    SendMessageW(CTL_Window(context, entry), UDM_SETPOS32, 0, shown);
    if (fit == -1) ShowMisfit(context->dialog);
  } else {
    result = PG_RunDefault(context, event, wParam, lParam);
  }
  // The record is looked up again instead of reusing the earlier pointer, because the default
  // handling has run in between.
  if ((record = buddy != nullptr ? static_cast<EDITRECORD*>(CTX_FindAux(kAuxEdit, context->dialog, buddy->controlId,
                                                                         context->dialog))
                                 : nullptr) != nullptr)
    record->spinBusy = 0;
  // Comes after the default handling, which takes the step into the setting. After a refused step
  // it only copies the unchanged setting back.
  if (PG_StoreMarginValue(context, id) == 0) return 1;
  return result;
}

int PG_G28Button1090(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const int result = PG_RunDefault(context, event, wParam, lParam);
  PGMARGINSTATE* state = StateOf(context);
  if (event == WM_COMMAND && state != nullptr) {
    // The flag makes the next Apply delete the stored margins. All papers are set to the defaults
    // at once, not only the one shown, and nothing in the stores changes until then.
    state->reset = 1;
    for (uint32_t i = 0; i < state->paperCount; ++i)
      std::memcpy(state->papers[i].values, state->defaults, sizeof state->defaults);
  }
  return result;
}

// ---- apply ---------------------------------------------------------------------------

INT_PTR PG_ApplyPaperMargins(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int32_t group, DLGCALL* call) {
  // Returns 1 when a store cannot be written. DLG_OnApply is then not reached and the state stays
  // in the session, so the user's values are kept for another try.
  UISESSION* session = CTX_SessionFromDlg(dialog);
  CTLCALLCTX* context = call != nullptr ? call->context : nullptr;
  auto* state = session != nullptr ? static_cast<PGMARGINSTATE*>(session->paperMarginState) : nullptr;
  // Without margin state (a failed set-up, or an earlier Apply that wrote
  // and freed it) there is nothing to write, and refusing would hold the
  // sheet open for good.
  if (group < 0 || session == nullptr || state == nullptr || context == nullptr)
    return DLG_OnApply(dialog, message, wParam, lParam, group, call);
  UISHEET* sheet = CTX_SheetOfDlg(dialog);
  const HWND sheetWindow = sheet != nullptr && sheet->sheetWindow != 0 ? sheet->sheetWindow : dialog;
  // Chooses the store: 1 writes one record per paper for the user, 0 writes the printer's margin
  // table.
  const uint8_t user = MUI_IsShellHost(sheetWindow, session->printerName, session->modeWord) != 0 ? 1 : 0;
  // Deletion comes before writing; the other way round it would remove the margins just saved.
  if (state->reset != 0 && usr_DeletePaperMargins(session->printer, session->model, user, state->section30) !=
                               kMarginOk)
    return 1;
  // With margins off no paper is written and kPgMarginStore keeps its value; a requested reset has
  // still been carried out above.
  if (MarginsOn(context)) {
    // The state is in dialog order, so the store functions need the orientation to turn each
    // record back into their own order.
    const int orientation = Orientation(context);
    if (user != 0) {
      for (uint32_t i = 0; i < state->paperCount; ++i)
        if (usr_WriteMarginRecord(session->printer, session->model, state->section30, state->papers[i].paper,
                                  state->papers[i].values, orientation) != kMarginOk)
          return 1;
    } else {
      // The table is loaded whole, changed in memory and written once, so papers that are not in
      // the dialog's list keep their entries.
      USR_MARGIN_TABLE* table = usr_LoadPaperMarginTable(session->printer);
      if (table == nullptr) return 1;
      bool ok = true;
      for (uint32_t i = 0; i < state->paperCount && ok; ++i)
        ok = usr_SetMarginEntry(session->printer, state->papers[i].paper, state->papers[i].values, table,
                                orientation) == kMarginOk;
      // The table is written only if every entry was set, and it is freed in either case before
      // the result is looked at.
      ok = ok && usr_WriteIndexedData(session->printer, table) == kMarginOk;
      usr_FreePaperMarginTable(table);
      if (!ok) return 1;
    }
    // Records which store was used, so that the next PG_InitPaperMargins reads the margins from
    // the same one.
    if (!WriteNumber(context, kPgMarginStore, kTypeByte, user)) return 1;
  }
  return DLG_OnApply(dialog, message, wParam, lParam, group, call);
}

// PG_ApplyPaperMargins takes the place of the standard handler in the PSN_APPLY slot, and so has
// to call DLG_OnApply itself.
INT_PTR DLG_Proc2440(HWND d, UINT m, WPARAM w, LPARAM l) {
  return PG_RunDialog(d, m, w, l, 28, kUiDlgChildPage, PG_ApplyPaperMargins, kApplySlot);
}

const CTLGROUP* PG_MarginGroup(uint32_t key) { return key == 28 ? &kMarginGroup : nullptr; }
