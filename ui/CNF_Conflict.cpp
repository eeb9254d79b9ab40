// Conflict checks of single changes and the boxes that report them.
#include "ui/CNF_Conflict.h"

#include <cstring>

#include "platform/globalmem/GlobalMem.h"
#include "platform/msgbox/MessageBox.h"
#include "settings/cst/CST_Rules.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/sys/SYS_Layout.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/CTL_Engine.h"
#include "ui/UTL_Text.h"

// Decides whether one changed setting may stand, tells the user when it may not, and lists the
// settings that change with it. CNF_OnValueChange turns away a value already held, two settings
// excepted, and passes the rest to CNF_CheckChange. That looks up a check mode, has
// TXT_DispatchCheck turn it into a result and a report kind, and on result 11 goes through
// CNF_Report. An accepted change is then stored, its targets are gathered and the layout settings
// may be recomputed. The settings model reaches the CNF_Box functions through kCnfServices and
// hands them the CNFBOXDATA built here.
constexpr uint16_t kNo = kCnfNoAlternative;
// The modes are sums of the kCnf bits: 12 is rules and range, 36 rules and value rule, 68 rules
// and apply, 100 all three of those, 132 rules and layout. TXT_DispatchCheck compares whole
// numbers, so a new sum needs a case there too. kCnfModeRows must follow the number of rows, as a
// spare row would be filled with zeros.
const CNFMODEROW kCnfModeTable[kCnfModeRows] = {
    // Range, then rules.
    {11, 12, kNo}, {12, 12, kNo}, {1814, 12, kNo}, {1801, 12, kNo}, {1802, 12, kNo}, {1812, 12, kNo},
    {8210, 12, kNo}, {323, 12, kNo},
    // Range only.
    {451, 8, kNo}, {452, 8, kNo}, {268, 8, kNo}, {269, 8, kNo}, {460, 8, kNo}, {461, 8, kNo},
    {274, 8, kNo}, {275, 8, kNo}, {276, 8, kNo}, {277, 8, kNo}, {278, 8, kNo}, {279, 8, kNo},
    {280, 8, kNo}, {281, 8, kNo}, {282, 8, kNo}, {283, 8, kNo}, {284, 8, kNo}, {285, 8, kNo},
    {324, 8, kNo}, {392, 8, kNo}, {393, 8, kNo}, {394, 8, kNo}, {395, 8, kNo}, {396, 8, kNo},
    {397, 8, kNo}, {398, 8, kNo}, {399, 8, kNo}, {400, 8, kNo}, {401, 8, kNo}, {402, 8, kNo},
    {403, 8, kNo}, {263, 8, kNo}, {306, 8, kNo}, {359, 8, kNo}, {385, 8, kNo}, {311, 8, kNo},
    {309, 8, kNo}, {310, 8, kNo}, {1863, 8, kNo}, {1864, 8, kNo}, {1856, 8, kNo},
    // Stamp rule.
    {36865, 16, kNo}, {272, 16, kNo},
    // Value rule first; with a value the rule result is applied.
    {296, 36, 68},
    {321, 100, kNo}, {8, 100, kNo},
    {262, 68, kNo},
    // As a whole nothing to check; a new value moves the layout items.
    {295, 1, 132}, {7, 1, 132},
};

namespace {

// Bounds for settings checked without an edit control, in stored units. The message is the string
// that names the setting in the notice, and the divisor turns a stored number into the told one.
struct CnfFixedRange {
  DDMID id;
  int32_t low, high;
  UINT message;
  uint32_t divisor;
};
constexpr CnfFixedRange kCnfFixedRanges[] = {
    {306, 7, 600, 301, 1},     {359, 5, 24, 301, 1},     {385, 50, 240, 301, 10}, {309, -900, 900, 300, 10},
    {310, -900, 900, 300, 10}, {311, -900, 900, 300, 10}, {1856, 0, 10000, 300, 10},
};

// Reads a setting as a number and leaves out untouched on failure. Strings and fonts have no
// number and give false. A negative value wraps, -1 becoming 4294967295, which does no harm to
// callers that compare for equality or cut the result to 16 bits.
bool CnfReadNumber(const CNFCONTEXT* c, DDMID id, uint32_t* out) {
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) uint8_t raw[8] = {};
  if (dma_GetValueEx(id, c->devmode, c->settings, &type, &size, raw) != DMA_OK || type == DMA_TYPE_STRING ||
      type == DMA_TYPE_LOGFONT)
    return false;
  int64_t v = 0;
  if (!TXT_IntegerOf(raw, type, &v)) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// The session and its units, both needed before a box is shown.
bool CnfUnits(HWND owner, UNITSMODE* units) {
  const UISESSION* session = CTX_SessionFromDlg(owner);
  return session != nullptr && UTL_GetUnitsMode(session, units) == 1;
}

// Shows text (owned, freed here) with caption 265; the button, or 0 when
// there was nothing to show.
int CnfShow(HWND owner, char16_t* text, UINT style) {
  // A null text is accepted so that callers can pass a formatter's result straight in; they tell
  // its failure from the 0 returned.
  if (text == nullptr) return 0;
  char16_t caption[kTxtItemLineChars + 1] = {};
  int answer = 0;
  if (sys_LoadString(265, caption, kTxtItemLineChars) > 0) answer = sys_MessageBox(owner, text, caption, style);
  // The text is freed whether or not the caption loaded, so a caller must not touch it after the
  // call.
  GlobalFree(text);
  return answer;
}

// Without a button flag the box has OK alone, so callers using this style only test whether a box
// was shown, except CNF_BoxPrompt, which compares with IDOK in both styles.
constexpr UINT kCnfWarning = MB_ICONWARNING;
constexpr UINT kCnfQuestion = MB_ICONINFORMATION | MB_OKCANCEL;

// These casts check nothing: the pointers must be the CNFBOXDATA and CST_STATE that were passed
// into the settings model, or null.
const CNFBOXDATA* CnfData(void* data) { return static_cast<const CNFBOXDATA*>(data); }
const CST_STATE* CnfState(void* record) { return static_cast<const CST_STATE*>(record); }

}  // namespace

// The first row with the id wins. Setting 295 gives 132 with a value and 1 without; setting 11
// gives 12 either way, because its alternative carries the kCnfNoAlternative bit; an id in no row
// gives 4, the rules alone.
uint16_t CNF_CheckMode(DDMID id, bool hasValue) {
  for (const CNFMODEROW& row : kCnfModeTable) {
    if (row.id != id) continue;
    return hasValue && (row.alternative & kCnfNoAlternative) == 0 ? row.alternative : row.mode;
  }
  return kCnfDefaultMode;
}

// Looks at the active group only, so a setting shown on another page, or by another kind of
// control, gives null and is then checked against the fixed ranges. The entry belongs to the
// group's table and is not for the caller to free.
const CTLENTRY* CNF_FindCtlValue(HWND dialog, DDMID id) {
  const UISESSION* session = CTX_SessionFromDlg(dialog);
  if (session == nullptr) return nullptr;
  const CTLENTRY* table = nullptr;
  uint32_t count = 0;
  if (CTX_GroupEntries(dialog, CTX_GetActiveGroup(session), &table, &count) == 0 || table == nullptr) return nullptr;
  for (uint32_t i = 0; i < count; ++i)
    if (table[i].kind == 4 && CTX_FindItemIndex(&table[i], id, nullptr) == 1) return &table[i];
  return nullptr;
}

// Two ways lead to the bounds: kCnfStateNoControl in range->state picks the fixed table, otherwise
// they come from the model's options. The caller sets state, measure and decimals beforehand; the
// told bounds, divisor and message are filled in only for result 11.
uint16_t TXT_CheckValueRange(const CNFCONTEXT* c, const CNFVALUE* value, CNFRANGE* range) {
  if (c == nullptr || value == nullptr || range == nullptr) return 1;
  if (value->value == nullptr) return 3;
  int64_t v = 0;
  if (!TXT_IntegerOf(value->value, value->type, &v)) return 1;
  if ((range->state & kCnfStateNoControl) != 0) {
    for (const CnfFixedRange& r : kCnfFixedRanges) {
      if (r.id != value->id) continue;
      if (v >= r.low && v <= r.high) return kCstAccept;
      // An empty message makes TXT_RangeNotice fall back to the setting's name, so the field is
      // cleared before the string is loaded.
      range->message[0] = 0;
      sys_LoadString(r.message, range->message, kTxtItemLineChars);
      // For these three the bounds themselves are divided and told as whole numbers: 385 keeps 50
      // to 240 and is told as 5 to 24 with divisor 1. The others keep their bounds and hand the
      // divisor on, so 309 passes -900 to 900 with divisor 10.
      const bool divided = r.id == 306 || r.id == 359 || r.id == 385;
      range->low = divided ? r.low / static_cast<int32_t>(r.divisor) : r.low;
      range->high = divided ? r.high / static_cast<int32_t>(r.divisor) : r.high;
      range->divisor = divided ? 1 : r.divisor;
      range->wholeOnly = 1;
      range->valueType = value->type;
      return 11;
    }
    return 1;
  }
  // While setting 1281 reads as 0, every numeric value of 263 is accepted. When 1281 can't be
  // read, the normal bounds apply. This is reached only with a control, since 263 has no fixed
  // range.
  if (value->id == 263) {
    uint32_t fit = 1;
    if (CnfReadNumber(c, 1281, &fit) && fit == 0) return kCstAccept;
  }
  // The bounds are the setting's lowest and highest options (kind 13 for
  // printer features, else 14), each of the option's own width.
  int64_t bounds[2] = {};
  // Option 1 gives the low bound and option 2 the high one. Both returned blocks belong to this
  // loop and are freed before any return.
  for (uint16_t n = 1; n <= 2; ++n) {
    char16_t* name = nullptr;
    void* block = nullptr;
    uint8_t type = 0;
    const uint16_t rc = ddd_GetOptionValueCopy(c->model->mainDataFile, c->model->linkedDataFile, value->id, n, &name,
                                               &block, &type);
    GlobalFree(name);
    // 16-bit bounds for settings of types 2 and 3, else 32-bit, never
    // read past the option's own bytes.
    int64_t b = 0;
    // A 32-bit setting whose option holds only 2 bytes is read as a short, and one with a single
    // byte as a byte. An empty block never reaches TXT_IntegerOf, because the size is tested
    // first.
    const bool narrow = value->type == DMA_TYPE_SHORT || value->type == DMA_TYPE_USHORT;
    const size_t have = block != nullptr ? GlobalSize(block) : 0;
    uint16_t as = narrow ? value->type : static_cast<uint16_t>(DMA_TYPE_LONG);
    if (have < TXT_TypeSize(as)) as = have >= 2 ? static_cast<uint16_t>(DMA_TYPE_SHORT) : static_cast<uint16_t>(DMA_TYPE_BYTE);
    const bool ok = rc == DDD_OK && have > 0 && TXT_IntegerOf(block, as, &b);
    GlobalFree(block);
    // One missing bound means no verdict at all, so the result is 1 and no range notice follows.
    if (!ok) return 1;
    bounds[n - 1] = b;
  }
  // The comparison is made in stored units. The scaling below serves only the text of the notice
  // and must not move above this line.
  if (v >= bounds[0] && v <= bounds[1]) return kCstAccept;
  int32_t low = static_cast<int32_t>(bounds[0]), high = static_cast<int32_t>(bounds[1]);
  uint32_t divisor = 1;
  // Each decimal multiplies by ten, so 2 decimals give 100. Nine is the limit because ten to the
  // tenth would overflow the 32-bit divisor.
  if ((range->state & (kCnfStateScaled | kCnfStateLength)) != 0)
    for (uint16_t d = 0; d < range->decimals && d < 9; ++d) divisor *= 10;
  if ((range->state & kCnfStateScaled) != 0) {
    // The stored width of the setting: 32 bits for 392-403 and 1856.
    const bool wide = (value->id >= 392 && value->id <= 403) || value->id == 1856;
    for (int32_t* bound : {&low, &high}) {
      if (wide) {
        int32_t out = 0;
        UTL_ScaleForDisplay(2, value->id, value->type, bound, &out);
        *bound = out;
      } else {
        // Narrow settings go through 16-bit variables, as the scaling reads and writes the stored
        // width. An unsigned result is widened without its sign, so the bits of 40000 come back as
        // 40000 and not as -25536.
        int16_t in = static_cast<int16_t>(*bound), out = 0;
        UTL_ScaleForDisplay(2, value->id, value->type, &in, &out);
        *bound = value->type == DMA_TYPE_USHORT ? static_cast<uint16_t>(out) : out;
      }
    }
  }
  // Lengths told in inches (measure 1) get a further adjustment, made after the scaling so that it
  // works on display numbers.
  if ((range->state & kCnfStateLength) != 0 && range->measure == 1) {
    low = UTL_ClampAdjust(low, value->id);
    high = UTL_ClampAdjust(high, value->id);
  }
  range->message[0] = 0;
  range->low = low;
  range->high = high;
  range->divisor = divisor;
  // Decimals are allowed in the text only when the divisor really splits the number; with divisor
  // 1 the bounds are told whole.
  range->wholeOnly = divisor == 1 ? 1 : 0;
  range->valueType = DMA_TYPE_LONG;
  return 11;
}

// Result 11 means that CNF_Report has work to do, and reportKind says which; with other results
// the kind stays 0.
uint16_t TXT_DispatchCheck(uint16_t mode, HANDLE printer, const CNFCONTEXT* c, const CNFVALUE* value, CNFRANGE* range,
                           int* reportKind) {
  if (reportKind == nullptr) return 1;
  *reportKind = 0;
  uint16_t rc = 1;
  switch (mode) {
    case 12:
      rc = TXT_CheckValueRange(c, value, range);
      if (rc == 11) *reportKind = kCnfReportRange;
      if (rc == kCstAccept) {
        // A value inside its range still has to pass the rules, so acceptance becomes 11 with the
        // rules report. A value outside stops at the range notice and never gets as far as the
        // rules.
        rc = 11;
        *reportKind = kCnfReportRules;
      }
      return rc;
    case 8:
      rc = TXT_CheckValueRange(c, value, range);
      if (rc == 11) *reportKind = kCnfReportRange;
      return rc;
    case 16: {
      if (c == nullptr || value == nullptr) return 1;
      DDD_MODEL* model = c->model;
      // The rule takes a zero-ended list of ids, here with the changed setting as its single
      // entry.
      const uint16_t ids[2] = {value->id, 0};
      uint16_t out = 0;
      rc = cst_CheckStampRule(printer, &model, ids, nullptr, &out);
      if (rc == 11) *reportKind = kCnfReportStamp;
      return rc;
    }
    case 1:
      return kCstNoChange;
    // Nothing is decided here for these modes. The value rule of 36 and the layout step of 132 are
    // run by CNF_CheckChange, which tests the mode bits itself.
    case 4: case 36: case 132:
      *reportKind = kCnfReportRules;
      return 11;
    case 68: case 100:
      *reportKind = kCnfReportApply;
      return 11;
    default:
      return 1;
  }
}

int TXT_RangeNotice(HWND dialog, const CNFCONTEXT* c, uint32_t divisor, int wholeOnly, DDMID id,
                    const CNFRANGE* range, uint16_t, int32_t low, int32_t high, const UNITSMODE* units) {
  if (c == nullptr || range == nullptr) return 1;
  char16_t name[kTxtNameChars] = {};
  if (range->message[0] != 0) {
    // The whole message field is copied, so kTxtNameChars must not be smaller than
    // kTxtItemLineChars.
    std::memcpy(name, range->message, sizeof range->message);
    name[kTxtItemLineChars - 1] = 0;
  } else if (TXT_ValueText(0, nullptr, c, name, kTxtNameChars, id, nullptr, units) == 0) {
    return 1;
  }
  // The bounds are 32-bit numbers whatever the setting's type.
  char16_t lowText[32] = {}, highText[32] = {};
  if (TXT_NumberText(wholeOnly, lowText, 32, &low, DMA_TYPE_LONG, divisor) == 0 ||
      TXT_NumberText(wholeOnly, highText, 32, &high, DMA_TYPE_LONG, divisor) == 0)
    return 1;
  // Returns 0 once the box was shown, and 1 when the text couldn't be built or no box came up.
  return CnfShow(dialog, TXT_FormatResAlloc(700, name, lowText, highText), kCnfWarning) != 0 ? 0 : 1;
}

// Turns a report kind into a result code, showing boxes on the way. The box data lives on this
// stack frame and holds the value's pointer, not a copy of the value, so nothing may keep it after
// the call.
uint16_t CNF_Report(HWND dialog, void*, const CNFCONTEXT* c, const CNFVALUE* value, CST_STATE* rule, int kind,
                    const CNFRANGE* range, const CNFEXTRA* extra) {
  UNITSMODE units{};
  if (c == nullptr || value == nullptr || !CnfUnits(dialog, &units)) return 1;
  CNFBOXDATA data{dialog, *c, *value};
  const char16_t* text1 = extra != nullptr ? extra->text1 : nullptr;
  const char16_t* text2 = extra != nullptr ? extra->text2 : nullptr;
  switch (kind) {
    case kCnfReportRules:
      return cst_CheckRuleType(dialog, c->model, &data, text1, text2, 0, 0, rule);
    case kCnfReportRange:
      if (range == nullptr) return 1;
      // The notice's own result is dropped: an out-of-range value ends as no change even if the
      // box could not be shown.
      TXT_RangeNotice(dialog, c, range->divisor, range->wholeOnly, value->id, range, range->valueType, range->low,
                      range->high, &units);
      return kCstNoChange;
    case kCnfReportStamp:
      UTL_ResMessageBox(dialog, 265, nullptr, MB_ICONWARNING, 427, nullptr);
      return kCstStop;
    case kCnfReportApply: {
      const uint16_t rc = cst_CheckRuleType(dialog, c->model, &data, text1, text2, 0, 0, rule);
      // The rule result is applied only after the rule check accepted; any other code goes back
      // unchanged and nothing is applied.
      if (rc != kCstAccept) return rc;
      const CST_CONTEXT context{c->model, c->devmode, c->settings};
      const CST_CHANGE change = TXT_ChangeOf(value);
      return cst_ApplyRuleResult(&context, &change, &data, nullptr, nullptr);
    }
    default:
      return kCstNoChange;
  }
}

// The id of the changed setting goes in first, followed by the targets of rule list A, those of
// list B and the value rule's records. The list may start as the caller's inline array and be
// replaced as it grows, so the caller must reread both list and count afterwards.
uint16_t CNF_CollectTargets(const CNFCONTEXT* c, const CNFVALUE* value, const CST_STATE* rule, const CNFEXTRA* extra,
                            uint16_t** list, uint16_t* count) {
  if (c == nullptr || value == nullptr || rule == nullptr || list == nullptr || count == nullptr) return 1;
  // A setting changed as a whole has no value of its own to store.
  if (value->value != nullptr && TXT_StoreValueRecord(c, value) != 0) return 1;
  if (cst_AddID(value->id, kCstInlineOut, list, count) != 0) return 1;
  if (cst_CollectRuleTargets(1, c, list, count, rule->ruleCountA, rule->ruleListA) == kCstError) return 1;
  if (cst_CollectRuleTargets(0, c, list, count, rule->ruleCountB, rule->ruleListB) == kCstError) return 1;
  if (extra != nullptr && extra->recordCount > 0) {
    const uint16_t rc = cst_MergeIDLists(c, list, count, extra->recordCount, extra->records);
    // Adding nothing new is a normal outcome of the merge; only codes other than these two count
    // as failure.
    if (rc != kCstChanged && rc != kCstNoChange) return 1;
  }
  return kCstChanged;
}

// Reads orientation (7), binding (295) and grid (325), lays the new value over the first two, and
// stores the derived settings directly through the context. A caller that may want to go back must
// save the old values first.
int CNF_RecalcLayout(const CNFCONTEXT* c, const CNFVALUE* value) {
  if (c == nullptr || value == nullptr) return 0;
  uint32_t binding = 0, orientation = 0, grid = 0;
  if (!CnfReadNumber(c, 295, &binding) || !CnfReadNumber(c, 7, &orientation) || !CnfReadNumber(c, 325, &grid))
    return 0;
  int64_t given = 0;
  // The given value takes precedence over the stored one, so the result is the same whether or not
  // the change has been stored yet. Other ids leave both numbers as read.
  if (value->value != nullptr && TXT_IntegerOf(value->value, value->type, &given)) {
    if (value->id == 7) orientation = static_cast<uint32_t>(given);
    if (value->id == 295) binding = static_cast<uint32_t>(given);
  }
  SYS_LAYOUT_STATE state{static_cast<uint16_t>(orientation), static_cast<uint16_t>(binding), 0,
                         static_cast<uint16_t>(grid)};
  auto store = [c](DDMID id, uint16_t v) {
    const CNFVALUE record{id, DMA_TYPE_USHORT, &v};
    return TXT_StoreValueRecord(c, &record) == 0;
  };
  uint16_t out = 0;
  uint32_t edge = 0;
  if (dmd_GetLayoutGrid(&state, &out) != 0 || !CnfReadNumber(c, 267, &edge)) return 0;
  // The binding edge stays as the list shows it when the grid asks for
  // the other variant of the same edge, which prints alike.
  if (!dmd_SameLayoutEdge(static_cast<uint16_t>(edge), out) && !store(267, out)) return 0;
  // Each pair is the companion that is read and the setting that is computed from it: 326 feeds
  // 320, and 344 feeds 341. The companion must be put in the state before the cells are asked for.
  static const DDMID kCells[2][2] = {{326, 320}, {344, 341}};
  for (const auto& pair : kCells) {
    uint32_t companion = 0;
    if (!CnfReadNumber(c, pair[0], &companion)) return 0;
    state.companion = static_cast<uint16_t>(companion);
    if (dmd_GetLayoutCells(pair[1], &state, &out) != 0 || !store(pair[1], out)) return 0;
  }
  return 1;
}

namespace {

// The layout follows the orientation and the binding: a page count or
// poster size it moves is a change the user did not make, so the box
// names it and the pages show it.  One the model does not offer would
// leave its list blank and the job unprintable as shown: the layout then
// stays as it was.
void CnfRecalcAndTell(HWND dialog, const CNFCONTEXT* c, const CNFVALUE* v, uint16_t** list, uint16_t* count) {
  constexpr DDMID kKept[] = {320, 341, 326, 344, 267};  // the shown two first
  // This snapshot has to be taken before CNF_RecalcLayout, which overwrites the settings in place.
  // If one of the five can't be read, nothing is recomputed, as it could not be put back.
  uint32_t before[5] = {};
  for (size_t i = 0; i < 5; ++i)
    if (!CnfReadNumber(c, kKept[i], &before[i])) return;
  if (CNF_RecalcLayout(c, v) == 0) return;
  uint16_t moved[3] = {};
  uint16_t n = 0;
  bool offered = true;
  // Only 320 and 341 are compared and named to the user; the other three entries are kept just for
  // the way back.
  for (size_t i = 0; i < 2; ++i) {
    uint32_t after = 0;
    if (!CnfReadNumber(c, kKept[i], &after) || after == before[i]) continue;
    const OPTCACHEREC* options = CTX_FindCachedOptionList(dialog, kKept[i]);
    const uint16_t shown = static_cast<uint16_t>(after);
    // A setting without a cached option list counts as offered, since no list on the pages could
    // go blank.
    if (options != nullptr && CTX_FindOption(options->list, &shown, DMA_TYPE_USHORT) == kUiNoItem) offered = false;
    moved[n++] = kKept[i];
  }
  if (!offered) {
    for (size_t i = 0; i < 5; ++i) {
      uint16_t old = static_cast<uint16_t>(before[i]);
      const CNFVALUE record{kKept[i], DMA_TYPE_USHORT, &old};
      TXT_StoreValueRecord(c, &record);
    }
    return;
  }
  // The ids join the change list before the box is tried, so the pages are refreshed even when the
  // text or the box fails.
  for (uint16_t i = 0; i < n; ++i) cst_AddID(moved[i], kCstInlineOut, list, count);
  UNITSMODE units{};
  if (n == 0 || !CnfUnits(dialog, &units)) return;
  char16_t text[kTxtTextChars] = {};
  TXTLINES lines;
  TXT_LinesInit(&lines, text, kTxtTextChars);
  for (uint16_t i = 0; i < n; ++i)
    if (TXT_LinesAddItem(&lines, nullptr, c, moved[i], nullptr, &units) == 0) return;
  if (lines.length > 0) CnfShow(dialog, TXT_FormatResAlloc(713, text), kCnfWarning);
}

}  // namespace

// The steps depend on their order: range record, dispatch, value rule, report, storing, layout,
// and last the copy of the list. Codes other than 11 and kCstAccept from the dispatch, such as 3
// for a range check without a value, pass through without a box or a store.
uint16_t CNF_CheckChange(HWND dialog, void* page, const CTLENTRY*, DDD_MODEL* model, DRV_DEVMODE* devmode,
                         DRV_PRINTER_SETTINGS* settings, DDMID id, uint16_t type, const void* value,
                         uint16_t** outList, CST_STATE* rule) {
  if (model == nullptr || devmode == nullptr || settings == nullptr || rule == nullptr || dialog == 0 ||
      outList == nullptr)
    return 1;
  *outList = nullptr;
  const CNFCONTEXT c{model, devmode, settings};
  const CNFVALUE v{id, type, const_cast<void*>(value)};
  const UISESSION* session = CTX_SessionFromDlg(dialog);
  const uint16_t mode = CNF_CheckMode(id, value != nullptr);

  CNFRANGE range{};
  // Starts as if there were no control, which selects the fixed ranges; finding the edit control
  // clears the bit and selects the model's options.
  range.state = kCnfStateNoControl;
  if ((mode & kCnfRange) != 0) {
    const CTLENTRY* control = CNF_FindCtlValue(dialog, id);
    // A kind-4 entry's data is the edit's record: its descriptor, then its
    // precision record.
    const auto* edit = control != nullptr ? static_cast<const EDITDATA*>(control->data) : nullptr;
    const auto* precision = edit != nullptr ? static_cast<const CNFPRECISIONREC*>(edit->precision) : nullptr;
    if (control != nullptr) {
      range.state = 0;
      if (precision != nullptr) {
        if (precision->scaled != 0) range.state |= kCnfStateScaled;
        range.decimals = precision->decimals;
      }
      // The session can't be null here, because CNF_FindCtlValue needs it to find an entry.
      range.measure = CTX_GetMeasure(session);
      // An edit that converts its lengths to the session's units shows
      // them in those units with their own decimals; its range must be
      // told the same way, not in the stored units.
      if (edit != nullptr && edit->desc != nullptr && (edit->desc->flags & kEditUnits) != 0 && precision == nullptr) {
        // The conversion works on a copy, so the control's own descriptor stays as it is. The
        // value passed is 0 and its result is ignored: only the decimals left in the copy are
        // wanted.
        EDITDESC shown = *edit->desc;
        int32_t unused = 0;
        UNITSMODE units{};
        if (CTL_ValueToDisplay(dialog, kCtlScaleToShown, id, type, 0, &unused, &shown) != 0 &&
            UTL_GetUnitsMode(session, &units) != 0) {
          range.state |= kCnfStateLength;
          if (edit->desc->decimals.scaleForDisplay != 0) range.state |= kCnfStateScaled;
          // With 2 fixed-point decimals the range check uses divisor 100; without the fixed-point
          // flag the bounds are told whole.
          range.decimals = (shown.flags & kEditFixedPoint) != 0 ? static_cast<uint16_t>(shown.decimals.count) : 0;
          range.measure = units.inches != 0 ? 1 : 0;
        }
      }
    }
  }

  int kind = 0;
  uint16_t result =
      TXT_DispatchCheck(mode, session != nullptr ? session->printer : 0, &c, &v, &range, &kind);
  CST_VALUE_TEXTS texts{};
  CNFEXTRA extra{};
  if (result == 11) {
    // The value rule runs before the report because its texts go into the boxes. extra only points
    // into texts, so texts must live until the targets have been collected.
    if ((mode & kCnfValueRule) != 0) {
      const CST_CONTEXT context{model, devmode, settings};
      const CST_CHANGE change = TXT_ChangeOf(&v);
      if (cst_EvalValueRule(&context, &change, &texts) == 2) return 1;
      if (texts.text1 != nullptr) extra = CNFEXTRA{texts.text1, texts.text2, 3, texts.clear};
    }
    result = CNF_Report(dialog, page, &c, &v, rule, kind, &range, &extra);
  }

  // Short lists stay in this array. cst_AddID may move a longer one to the heap, which is why the
  // pointer is compared with local before it is freed.
  uint16_t local[kCstInlineOut] = {};
  uint16_t* list = local;
  uint16_t count = 0;
  if (result == kCstAccept) {
    result = CNF_CollectTargets(&c, &v, rule, &extra, &list, &count);
    if (result == kCstChanged) {
      // The layout step comes after the new value is stored and needs the started list, to which
      // it adds the page settings it moved.
      if ((mode & kCnfLayout) != 0) CnfRecalcAndTell(dialog, &c, &v, &list, &count);
      if (rule->outcome == 9) {
        CNFBOXDATA data{dialog, c, v};
        cst_GetConflictMessage(dialog, model, &data, rule);
      }
    }
  }
  cst_FreeValueTexts(&texts);
  // A 2 from the steps above becomes 1, which keeps it apart from the 2 set below when the output
  // array can't be allocated.
  if (result == 2) result = 1;
  if (result == kCstChanged) {
    // The closing zero is counted like an entry: three settings make a count of 4 and a copy of 8
    // bytes.
    const uint16_t added = cst_AddID(0, kCstInlineOut, &list, &count);
    if (added != 0) {
      result = added;
    } else {
      // The caller frees the result with GlobalFree, so it has to be a heap block of its own even
      // when the list still sits in the local array.
      auto* out = static_cast<uint16_t*>(GlobalAlloc(GPTR, count * sizeof(uint16_t)));
      if (out == nullptr) {
        result = 2;
      } else {
        std::memcpy(out, list, count * sizeof(uint16_t));
        *outList = out;
      }
    }
  }
  if (list != local) GlobalFree(list);
  return result;
}

uint16_t CNF_OnValueChange(HWND dialog, void* page, const CTLENTRY* control, DDD_MODEL* model, DRV_DEVMODE* devmode,
                           DRV_PRINTER_SETTINGS* settings, DDMID id, uint16_t type, const void* value,
                           uint16_t** outList, CST_STATE* rule) {
  // Cleared here as well, because the returns below leave before CNF_CheckChange would do it.
  if (outList != nullptr) *outList = nullptr;
  // A null value means the setting is changed as a whole; there is nothing to compare, so it goes
  // straight to the check.
  if (value != nullptr) {
    if (model == nullptr || devmode == nullptr || settings == nullptr) return 1;
    // Is the new value the one the setting holds already?
    const uint32_t size = type == DMA_TYPE_STRING
                              ? static_cast<uint32_t>((std::char_traits<char16_t>::length(
                                                           static_cast<const char16_t*>(value)) +
                                                       1) *
                                                      sizeof(char16_t))
                              : TXT_TypeSize(type);
    // A string's size includes its terminator, so two characters take 6 bytes. A type without a
    // known size can't be compared and gives 1.
    if (size == 0) return 1;
    void* block = GlobalAlloc(GPTR, size);
    if (block == nullptr) return 1;
    std::memcpy(block, value, size);
    // The comparison is put as a range rule with the new value as its only operand: kCstAccept
    // means the setting holds that value already, kCstStop that it differs.
    DDD_ELEMENT rangeRule{};
    rangeRule.key = id;
    rangeRule.op = 1;
    rangeRule.operand = DDD_VALUE{static_cast<uint8_t>(type), static_cast<uint16_t>(size), block, true};
    rangeRule.operandCount = 1;
    const CST_CONTEXT context{model, devmode, settings};
    const uint16_t rc = cst_EvalRangeRule(&context, &rangeRule);
    GlobalFree(block);
    if (rc != kCstAccept && rc != kCstStop) return 1;
    // Settings 263 and 266 go on to the full check even when their value is unchanged.
    if (rc == kCstAccept && id != 263 && id != 266) return kCstNoChange;
  }
  return CNF_CheckChange(dialog, page, control, model, devmode, settings, id, type, value, outList, rule);
}

int TXT_ConfirmChangedList(HWND dialog, const CNFCONTEXT* c, const uint16_t* list, uint32_t count) {
  UNITSMODE units{};
  if (c == nullptr || list == nullptr || !CnfUnits(dialog, &units)) return 1;
  bool any = false;
  // The list ends at its first zero or at count, whichever comes first, so a leading zero makes it
  // empty and the change goes ahead unasked.
  for (uint32_t i = 0; i < count && list[i] != 0; ++i) any = true;
  if (!any) return 0;
  char16_t* text = TXT_ChangedListText(c, list, count, &units);
  if (text == nullptr) {
    // Every listed setting is one never shown: nothing to ask.
    return 0;
  }
  // 0 lets the change go on. Cancel and a box that could not be shown both give 8, so silence
  // never counts as consent.
  return CnfShow(dialog, text, kCnfQuestion) == IDOK ? 0 : 8;
}

int TXT_ConfirmChangedListFor(const CNFCHANGEDLIST* a) {
  if (a == nullptr) return 1;
  return TXT_ConfirmChangedList(a->dialog, a->context, a->list, a->count);
}

// A notice has no choice to offer: 0 says that it was shown, 1 that it was not.
int CNF_BoxNotice(HWND owner, DDD_MODEL*, void* data, const char16_t* text, uint32_t, uint32_t, void* record) {
  UNITSMODE units{};
  if (CnfData(data) == nullptr || !CnfUnits(owner, &units)) return 1;
  return CnfShow(owner, TXT_ConflictText(CnfData(data), CnfState(record), 0, text, nullptr, &units), kCnfWarning) != 0
             ? 0
             : 1;
}

int CNF_BoxConfirm(HWND owner, DDD_MODEL*, void* data, const char16_t* text1, const char16_t* text2, uint32_t,
                   uint32_t, void* record) {
  UNITSMODE units{};
  if (CnfData(data) == nullptr || !CnfUnits(owner, &units)) return 1;
  // Only OK gives 0. Cancel, a missing text and a failed box all give 1, so the change is not
  // confirmed by accident.
  return CnfShow(owner, TXT_ConflictText(CnfData(data), CnfState(record), 1, text1, text2, &units), kCnfQuestion) ==
                 IDOK
             ? 0
             : 1;
}

int CNF_BoxNoticeFixed(HWND owner, DDD_MODEL*, void* data, void* record) {
  UNITSMODE units{};
  // The record is tested here because its outcome is read directly; the other boxes hand it on to
  // their text function.
  if (CnfData(data) == nullptr || record == nullptr || !CnfUnits(owner, &units)) return 1;
  return CnfShow(owner, TXT_TwoValueText(CnfData(data), CnfState(record)->outcome, &units), kCnfWarning) != 0 ? 0 : 1;
}

int CNF_BoxConfirmOption(HWND owner, DDD_MODEL*, void* data, void* record) {
  UNITSMODE units{};
  if (CnfData(data) == nullptr || !CnfUnits(owner, &units)) return 1;
  return CnfShow(owner, TXT_OptionConflictText(CnfData(data), CnfState(record), &units), kCnfQuestion) == IDOK ? 0
                                                                                                               : 1;
}

int CNF_BoxNoticeRange(HWND owner, DDD_MODEL*, void* data, void* record) {
  UNITSMODE units{};
  if (CnfData(data) == nullptr || !CnfUnits(owner, &units)) return 1;
  return CnfShow(owner, TXT_RangeConflictText(CnfData(data), CnfState(record), &units), kCnfWarning) != 0 ? 0 : 1;
}

// Despite its name, the settings argument is the CNFBOXDATA, as in the other boxes.
int CNF_BoxGroupNotice(HWND owner, DDD_MODEL*, void* settings, void* record) {
  UNITSMODE units{};
  if (CnfData(settings) == nullptr || !CnfUnits(owner, &units)) return 1;
  return CnfShow(owner, TXT_GroupText(CnfData(settings), CnfState(record), &units), kCnfWarning) != 0 ? 0 : 1;
}

int CNF_BoxPrompt(uint32_t flags, void* sheet, void*, void*, uint32_t, uint32_t, uint32_t, const uint16_t* list) {
  const CNFBOXDATA* data = CnfData(sheet);
  UNITSMODE units{};
  if (data == nullptr || list == nullptr || !CnfUnits(data->owner, &units)) return 1;
  // 0x10 alone tells; with the low bit too (0x11) the prompt asks, as its
  // Cancel keeps the conflict.
  const UINT style = (flags & 0x10) != 0 && (flags & 0x01) == 0 ? kCnfWarning : kCnfQuestion;
  return CnfShow(data->owner, TXT_DependencyText(data, &data->context, flags, list, &units), style) == IDOK ? 0 : 1;
}

// The entries are matched by position. Four of the functions share one signature, so swapping them
// would compile and show the wrong box.
const TXT_SERVICES kCnfServices = {CNF_BoxNotice,      CNF_BoxConfirm,     CNF_BoxNoticeFixed, CNF_BoxConfirmOption,
                                   CNF_BoxNoticeRange, CNF_BoxGroupNotice, CNF_BoxPrompt};

namespace {

// The interface driver's boxes serve the settings model while it is loaded.
__attribute__((constructor)) void CnfInstallBoxes() { txt_SetServices(&kCnfServices); }
// The table and its functions lie in this library, so the settings model must drop the pointer
// before the library is unloaded.
__attribute__((destructor)) void CnfRemoveBoxes() { txt_SetServices(nullptr); }

}  // namespace
