// The custom paper size dialog.  Width and length are checked as a pair,
// so the length never falls below the width, and against the user
// margins, with the same checks and warnings as the user paper sizes.
#include "ui/pages/SUM_Dialog3790.h"

#include <algorithm>

#include "platform/globalmem/GlobalMem.h"
#include "settings/cst/CST_Resolve.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/CNF_Conflict.h"
#include "ui/CTL_Shared.h"
#include "ui/CTX_Sheet.h"
#include "ui/DLG_SubDialog.h"
#include "ui/UTL_Text.h"
#include "ui/pages/FRM_UserPaper.h"
#include "ui/pages/PG_DevicePaper.h"
#include "ui/pages/PG_Page13.h"

namespace {

constexpr uint16_t kResolveSize = kCtlResolveOnActive | kCtlResolveOnChange;
constexpr uint16_t kConflictRefused = 10, kConflictCancelled = 1;
constexpr CTLITEM k1863[] = {{kSumCustomWidth, kResolveSize}};
constexpr CTLITEM k1864[] = {{kSumCustomLength, kResolveSize}};
const EDITDESC kSizeDesc{kEditNumeric | kEditFixedPoint | kEditUnits, 6, {{nullptr, nullptr, nullptr, nullptr}, 445}, {1, 0}, 0xFFFF,
                         SUM_CheckSizePair};
const EDITDATA kSizeData{&kSizeDesc, nullptr};
const SPINDESC kSpinDesc{0};
constexpr int32_t kUnitIds[] = {3804, 3805};
const UNITPAIR kUnits{0, kUnitIds};
const SUBDLGREC kOk{kSubOk, nullptr, 0};
const LABELDESC kStateLabel{kLabelStateOnly, 0};

const CTLENTRY kGroup55[] = {
    // The sizes are named by their range labels below, not by the engine's
    // plain names, which would drop the ranges again.
    {kSumWidthEdit, 1, k1863, kCtlEdit, nullptr, &kSizeData, kUiNone, kUiNone, nullptr},
    {kSumLengthEdit, 1, k1864, kCtlEdit, nullptr, &kSizeData, kUiNone, kUiNone, nullptr},
    {3793, 1, k1863, kCtlCombo, nullptr, &kSpinDesc, kUiNone, kUiNone, nullptr},
    {3794, 1, k1864, kCtlCombo, nullptr, &kSpinDesc, kUiNone, kUiNone, nullptr},
    // Each size's name with its range, and its unit.
    {3795, 1, k1863, kCtlLabel, CTL_G14Label1202, &kStateLabel, kUiNone, kUiNone, nullptr},
    {3796, 1, k1864, kCtlLabel, CTL_G14Label1202, &kStateLabel, kUiNone, kUiNone, nullptr},
    {3797, 1, k1863, kCtlLabel, CTL_G14Label1208, &kStateLabel, kUiNone, kUiNone, nullptr},
    {3798, 1, k1864, kCtlLabel, CTL_G14Label1208, &kStateLabel, kUiNone, kUiNone, nullptr},
    {3804, 0, nullptr, kCtlRadio, CTL_UnitRadioProc, &kUnits, kUiNone, kUiNone, nullptr},
    {3805, 0, nullptr, kCtlRadio, CTL_UnitRadioProc, &kUnits, kUiNone, kUiNone, nullptr},
    {kSumSizeOk, 0, nullptr, kCtlButton, SUM_G55Button1092, &kOk, kUiNone, kUiNone, nullptr},
};
const CTLGROUP kSizeGroup{kGroup55, sizeof kGroup55 / sizeof kGroup55[0], 0, nullptr, nullptr, 0};

// Set while the pair check's warning is up: the focus change it causes
// must not check again.
thread_local bool t_checking = false;

bool Inches(const CTLCALLCTX* context) {
  UNITSMODE units{};
  return UTL_GetUnitsMode(CTX_SessionFromDlg(context->dialog), &units) != 0 && units.inches != 0;
}

// The other edit's value in 0.1 mm: 1, 0 to leave the check, -1 on error.
int OtherValue(CTLCALLCTX* context, const CTLENTRY* other, int32_t* value) {
  if (other == nullptr) return -1;
  const int rc = CTL_ReadEditValue(context, other, value, nullptr, &kSizeDesc, 0);
  if (rc == -2) return 0;
  if (rc != 0) return -1;
  EDITDESC units = kSizeDesc;
  CTL_ValueToDisplay(context->dialog, kCtlScaleToStored, other->items[0].id, DMA_TYPE_USHORT, *value, value, &units);
  return 1;
}

}  // namespace

INT_PTR DLG_Proc3790(HWND d, UINT m, WPARAM w, LPARAM l) {
  return PG_RunDialog(d, m, w, l, kSumSizeGroup, kUiDlgSubDialog);
}

const CTLGROUP* SUM_Dialog3790Group(uint32_t key) {
  return key == static_cast<uint32_t>(kSumSizeGroup) ? &kSizeGroup : nullptr;
}

int32_t SUM_ClampInchEntry(const CTLCALLCTX* context, const CTLENTRY* entry, int32_t value) {
  int32_t low = 0, high = 0;
  if (CTX_GetRange(context, entry, &low, &high) == 0 || high < low) return value;
  return std::clamp(value, low, high);
}

int SUM_CheckSizePair(CTLCALLCTX* context, UINT event, WPARAM, LPARAM lParam, const CTLENTRY* entry, const void*) {
  if (t_checking) return 2;
  if (context == nullptr || entry == nullptr || entry->itemCount == 0) return 1;
  const HWND window = GetDlgItem(context->dialog, entry->controlId);
  if (event == kCtlCommit && GetFocus() != window) return 1;
  const bool isWidth = entry->controlId == kSumWidthEdit;
  const CTLENTRY* other =
      CTX_FindCtl(context->dialog, context->groupKey, isWidth ? kSumLengthEdit : kSumWidthEdit);
  int32_t otherValue = 0;
  const int read = OtherValue(context, other, &otherValue);
  if (read <= 0) return 1;
  int32_t value = static_cast<int32_t>(lParam);
  int32_t width = isWidth ? value : otherValue, length = isWidth ? otherValue : value;
  if (Inches(context)) {
    // Inch entries are compared as the user sees them, after the typed
    // value was brought back into the setting's range.
    value = SUM_ClampInchEntry(context, entry, value);
    width = sys_MmToInchValue(isWidth ? value : otherValue, nullptr);
    length = sys_MmToInchValue(isWidth ? otherValue : value, nullptr);
  }
  t_checking = true;
  int answer = 1;
  if (length < width) {
    (isWidth ? FRM_WarnWidthAboveHeight : FRM_WarnHeightBelowWidth)(context->dialog);
    answer = 2;
  } else if (!FRM_MarginsFit(context->dialog, kSumCustomPaper, isWidth ? 0 : 1,
                             static_cast<uint16_t>(std::clamp<int32_t>(value, 0, 0xFFFF)))) {
    FRM_WarnMarginsMisfit(context->dialog);
    answer = 2;
  }
  t_checking = false;
  return answer;
}

int SUM_CheckPaperConstraints(CTLCALLCTX* context) {
  UISESSION* session = CTX_SessionFromDlg(context->dialog);
  if (session == nullptr) return 0;
  CST_STATE* state = cst_AllocState();
  if (state == nullptr) return 0;
  const uint32_t paper = PG_SettingNumber(context, kSumPaper);
  const uint16_t resolved = cst_Resolve(1, session->printer, context->model, context->devmode, context->settings,
                                        nullptr, kSumPaper, DMA_TYPE_USHORT, &paper, state, nullptr, 0);
  // Only a paper the rules have something to say about is reported: the
  // engine's report of a paper without a conflict answers as refused, and
  // OK then never closed the dialog.
  const bool conflict =
      resolved == 0 && (state->outcome != 0 || state->ruleCountA != 0 || state->ruleCountB != 0);
  uint16_t rc = 0;
  if (conflict) {
    uint16_t* keys = nullptr;
    rc = CNF_CheckChange(context->dialog, context, nullptr, context->model, context->devmode, context->settings,
                         kSumPaper, DMA_TYPE_USHORT, &paper, &keys, state);
    GlobalFree(keys);
  }
  cst_FreeState(state);
  return rc == kConflictRefused || rc == kConflictCancelled ? 0 : 1;
}

int SUM_G55Button1092(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (event != WM_COMMAND) return CTL_SubDialogButtonProc(context, event, wParam, lParam);
  const CTLENTRY* entries = nullptr;
  uint32_t count = 0;
  if (CTX_GroupEntries(context->dialog, context->groupKey, &entries, &count) == 0) return 1;
  // A refused field keeps the dialog open.
  if (CTL_DispatchGroup(context, kCtlCommit, 0, 0, entries, count, 0) != 0) return 1;
  if (SUM_CheckPaperConstraints(context) == 0) return 1;
  return CTL_SubDialogButtonProc(context, event, wParam, lParam);
}
