// Page 2 and the two dialogs it opens.  The scale field is checked against
// the layout rules only when it is left for another control (or the page
// is left with the focus in it), never while the check box beside it takes
// the focus, so that switching to "fit to paper" is not refused first.
#include "ui/pages/PG_Page2.h"

#include "platform/globalmem/GlobalMem.h"
#include "settings/cst/CST_Resolve.h"
#include "settings/cst/CST_Rules.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/model/DMD_ItemDefs.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/DLG_SubDialog.h"
#include "ui/TIP_Tools.h"
#include "ui/UI_Services.h"
#include "ui/UTL_Text.h"
#include "ui/pages/PG_Margins.h"
#include "ui/pages/PG_Page13.h"
#include "ui/pages/PG_Setting.h"
#include "ui/pages/PIC_Bitmaps.h"

namespace {

// Constant tables bind the dialog controls of groups 2, 16 and 29 to the settings they edit, and
// the callbacks named in those tables step in where one control depends on another setting. The
// dialog procedures run their messages under a group number, and PG_Page2Group answers the table
// for the same number. A callback does its part before the default handler when that handler must
// show the new value, and after it when its own result has to last. Settings are read and written
// through the context's devmode and settings, while g_validating is the one variable the callbacks
// share, keeping the scale check from nesting.
constexpr uint16_t kPage2Resolve = kCtlResolveOnActive | kCtlResolveOnChange;
constexpr uint16_t kShown = 0, kHidden = 6;
constexpr uint32_t kCapSheetCount = kDddCapabilityBit + 45;
// These equal the Win32 codes EN_KILLFOCUS and EN_CHANGE (768 is 0x300), which arrive in the high
// word of WM_COMMAND's wParam.
constexpr UINT kEnKillFocus = 0x200, kEnChange = 768;
constexpr int kSheetTextChars = 128;
constexpr uint32_t kFitScale = 100;

// ITEMS(7) makes k7, an array of the single item 7, so a table row can name its setting in the
// array's name. Rows using these arrays must give an item count of 1.
#define ITEMS(n) constexpr CTLITEM k##n[] = {{n, kPage2Resolve}}
ITEMS(7);
ITEMS(295);
ITEMS(264);
ITEMS(1337);
ITEMS(36891);
ITEMS(262);
ITEMS(1281);
ITEMS(263);
ITEMS(36880);
ITEMS(296);
ITEMS(1285);
ITEMS(321);
ITEMS(322);
ITEMS(446);
ITEMS(1328);
ITEMS(465);
ITEMS(323);
ITEMS(1291);
ITEMS(324);
ITEMS(1292);
ITEMS(36890);
ITEMS(437);
ITEMS(294);
ITEMS(1330);
ITEMS(382);
ITEMS(459);
ITEMS(460);
ITEMS(461);
#undef ITEMS
// Two items for one control: only one is current at a time, and PG_G16StateText1765 chooses which.
// The order fixes the indexes, 1328 at 0 and 465 at 1.
constexpr CTLITEM kStates1328[] = {{1328, kPage2Resolve}, {465, kPage2Resolve}};

const LISTDESC kCombo{kListOptionRows, kListShowValue, 0, kListStateIcons, nullptr, nullptr, nullptr};
// The second member is the length limit: three characters here, enough for a scale of 100 or 999,
// against eight for the lengths below.
const EDITDESC kNumberDesc{kEditNumeric, 3, {{nullptr, nullptr, nullptr, nullptr}, 445}, {0, 0}, 0xFFFF, nullptr};
const EDITDATA kNumberData{&kNumberDesc, nullptr};
// Scaled for display: the booklet gutter (324) is stored in tenths of a
// millimetre and shown in millimetres; the sizes are shown as stored.
const EDITDESC kLengthDesc{kEditNumeric | kEditFixedPoint | kEditUnits, 8, {{nullptr, nullptr, nullptr, nullptr}, 445},
                           {2, 1}, 0xFFFF, nullptr};
const EDITDATA kLengthData{&kLengthDesc, nullptr};
// The image shifts go both ways: their minus sign is no character the
// check refuses.
const EDITDESC kShiftDesc{kEditNumeric | kEditFixedPoint | kEditUnits | kEditDropSign, 8,
                          {{nullptr, nullptr, nullptr, nullptr}, 445}, {2, 1}, 0xFFFF, nullptr};
const EDITDATA kShiftData{&kShiftDesc, nullptr};
const SPINDESC kSpin{1};
const LABELDESC kStateLabel{kLabelStateOnly, 0};
const LABELDESC kNameLabel{kLabelOptionName, 0};

// A button reaches its dialog through three linked records: kOpenLayout says that it opens
// modally, kLayoutDialog names the button's setting 36891, and this one gives template, procedure
// and group. Group 16 must be the number DLG_Proc529 runs under.
const DLGDEF kDialog529{529, DLG_Proc529, 16, kUiNone, 0, nullptr, 0};
const SUBDLGDATA kLayoutDialog{&kDialog529, 1, 36891};
const SUBDLGREC kOpenLayout{kSubModal, &kLayoutDialog, 0};

INT_PTR Proc3430(HWND d, UINT m, WPARAM w, LPARAM l) { return PG_RunDialog(d, m, w, l, 39, kUiDlgChildPage); }
// The group in each row has to agree with the one the page's procedure passes on: 2770 runs under
// 29 and 3430 under 39. Otherwise the sheet and the procedure would mean different control tables.
const TABPAGEDEF kSheetPages[] = {{2590, DLG_Proc2590, 14, kUiNone, 0},
                                  {2770, DLG_Proc2770, 29, kUiNone, 0},
                                  {2440, DLG_Proc2440, 28, kUiNone, 0},
                                  {3430, Proc3430, 39, kUiNone, 0}};
// The 4 is the number of rows in kSheetPages and must be changed together with them; 36880 is the
// setting of the button that opens the sheet.
const TABSETDATA kSheet{kSheetPages, 4, kUiNone, {0, 0}, kUiNone, 36880};
const SUBDLGREC kOpenSheet{kSubTabbed, &kSheet, 0};

// The illustration of the chosen layout: without its descriptor the picture
// control has nothing to paint.
const BITMAPDESC kIllustration1186{PIC_IllustrationSource, 0, nullptr, 0, 1, kPicCaptured, 1};
// Controls 1186 and 1534 share one callback and one picture source, so what differs between them,
// the last two members, has to be in the descriptor.
const BITMAPDESC kIllustration1534{PIC_IllustrationSource, 0, nullptr, 0, 1, kPicButtonFace, 0};

// Each row gives the control, its item count and items, its kind, a callback or null, the data for
// its kind, then the label and help numbers. The count must match the item array's length. The
// scale field 1010 and the labels 1177 and 1185 all carry setting 263, so the labels follow the
// state of the same setting as the field.
const CTLENTRY kGroup2[] = {
    {1186, 0, nullptr, kCtlBitmap, PIC_G2Bitmap1186, &kIllustration1186, kUiNone, kUiNone, nullptr},
    {1355, 1, k7, kCtlList, nullptr, &kCombo, 1178, 9117, nullptr},
    {1351, 1, k295, kCtlList, nullptr, &kCombo, 1350, 9115, nullptr},
    {1107, 1, k264, kCtlList, PG_G2List1107, &kCombo, 1176, 9116, nullptr},
    {3834, 1, k1337, kCtlCheck, nullptr, nullptr, 3834, 9282, nullptr},
    {kPgLayoutButton, 1, k36891, kCtlButton, nullptr, &kOpenLayout, 1352, 9120, nullptr},
    {1008, 1, k262, kCtlList, nullptr, &kCombo, 1175, 9114, nullptr},
    {kPgScaleCheck, 1, k1281, kCtlCheck, nullptr, nullptr, 1184, 9110, nullptr},
    {kPgScaleField, 1, k263, kCtlEdit, PG_G2Edit1010, &kNumberData, kUiNone, kUiNone, nullptr},
    {1177, 1, k263, kCtlLabel, nullptr, &kStateLabel, 1177, 9111, nullptr},
    {1185, 1, k263, kCtlLabel, nullptr, &kStateLabel, kUiNone, kUiNone, nullptr},
    {kPgSheetButton, 1, k36880, kCtlButton, nullptr, &kOpenSheet, 1354, 9108, nullptr},
};

constexpr int32_t kRadios321[] = {1513, 1514, 1515};
constexpr int32_t kRadios322[] = {1496, 1497};
constexpr int32_t kRadios446[] = {1507, 1517, 1518};
constexpr int32_t kUnitIds16[] = {1752, 1753};
// The count must equal the length of the id array beside it, since the pointer alone does not
// carry the length. The same ids need a radio row each in kGroup16.
const RADIOSET kSet321{3, kRadios321};
const RADIOSET kSet322{2, kRadios322};
const RADIOSET kSet446{3, kRadios446};
const UNITPAIR kUnits16{0, kUnitIds16};

// Controls that belong together repeat one setting: the edit 1509, its spin control 1510 and the
// labels 1511 and 1533 all carry 324. Rows without items, such as 1531 and 1508, have no setting
// of their own and depend on their callbacks. The text rows 1777 and 1765 carry two settings and
// take their state from the current one.
const CTLENTRY kGroup16[] = {
    {1476, 1, k296, kCtlList, nullptr, &kCombo, 1475, 9126, nullptr},
    {1477, 1, k1285, kCtlCheck, nullptr, nullptr, 1477, 9127, nullptr},
    {1513, 1, k321, kCtlRadio, nullptr, &kSet321, kUiNone, kUiNone, nullptr},
    {1514, 1, k321, kCtlRadio, nullptr, &kSet321, kUiNone, kUiNone, nullptr},
    {1515, 1, k321, kCtlRadio, nullptr, &kSet321, kUiNone, kUiNone, nullptr},
    {1496, 1, k322, kCtlRadio, nullptr, &kSet322, kUiNone, kUiNone, nullptr},
    {1497, 1, k322, kCtlRadio, nullptr, &kSet322, kUiNone, kUiNone, nullptr},
    {1520, 1, k446, kCtlStateText, nullptr, nullptr, kUiNone, kUiNone, nullptr},
    {1507, 1, k446, kCtlRadio, nullptr, &kSet446, kUiNone, kUiNone, nullptr},
    {1517, 1, k446, kCtlRadio, nullptr, &kSet446, kUiNone, kUiNone, nullptr},
    {1518, 1, k446, kCtlRadio, nullptr, &kSet446, kUiNone, kUiNone, nullptr},
    {2980, 1, k1328, kCtlStateText, nullptr, nullptr, kUiNone, kUiNone, nullptr},
    {2989, 1, k465, kCtlStateText, nullptr, nullptr, kUiNone, kUiNone, nullptr},
    {1521, 1, k1328, kCtlCheck, nullptr, nullptr, 1521, 9128, nullptr},
    {kPgSheetCountText, 2, kStates1328, kCtlStateText, PG_G16StateText1777, nullptr, kUiNone, kUiNone, nullptr},
    {1765, 2, kStates1328, kCtlStateText, PG_G16StateText1765, nullptr, kUiNone, kUiNone, nullptr},
    {1501, 1, k323, kCtlEdit, nullptr, &kNumberData, 1500, 9129, nullptr},
    {1502, 1, k323, kCtlCombo, nullptr, &kSpin, kUiNone, kUiNone, nullptr},
    {1503, 1, k323, kCtlLabel, nullptr, &kStateLabel, kUiNone, kUiNone, nullptr},
    {1505, 1, k1291, kCtlCheck, nullptr, nullptr, 1505, 9130, nullptr},
    {1533, 1, k324, kCtlLabel, CTL_G14Label1208, &kStateLabel, kUiNone, kUiNone, nullptr},
    {1506, 1, k1292, kCtlCheck, nullptr, nullptr, 1506, 9131, nullptr},
    {1511, 1, k324, kCtlLabel, CTL_G14Label1202, &kStateLabel, kUiNone, 9132, nullptr},
    {1509, 1, k324, kCtlEdit, nullptr, &kLengthData, kUiNone, kUiNone, nullptr},
    {1510, 1, k324, kCtlCombo, nullptr, &kSpin, kUiNone, kUiNone, nullptr},
    {1534, 0, nullptr, kCtlBitmap, PIC_G2Bitmap1186, &kIllustration1534, kUiNone, kUiNone, nullptr},
    {1531, 0, nullptr, kCtlGroup, PIC_G3Group1282, nullptr, kUiNone, kUiNone, nullptr},
    {1508, 0, nullptr, kCtlGroup, PIC_G3Group1282, nullptr, kUiNone, kUiNone, nullptr},
    {1751, 1, k36890, kCtlStateText, nullptr, nullptr, kUiNone, kUiNone, nullptr},
    {1752, 1, k36890, kCtlStateText, CTL_UnitRadioProc, &kUnits16, kUiNone, 9207, nullptr},
    {1753, 1, k36890, kCtlStateText, CTL_UnitRadioProc, &kUnits16, kUiNone, 9208, nullptr},
    {2982, 1, k437, kCtlList, nullptr, &kCombo, 2981, 9133, nullptr},
    {2984, 1, k294, kCtlList, nullptr, &kCombo, 2983, 9134, nullptr},
    {2986, 1, k1330, kCtlList, nullptr, &kCombo, 2985, 9135, nullptr},
    {3838, 0, nullptr, kCtlLabel, UTL_G10Label3838, nullptr, kUiNone, kUiNone, nullptr},
    {2987, 1, k465, kCtlList, nullptr, &kCombo, 2988, 9274, nullptr},
    {1519, 1, k296, kCtlStateText, nullptr, nullptr, kUiNone, kUiNone, nullptr},
    {1520, 1, k322, kCtlStateText, nullptr, nullptr, kUiNone, kUiNone, nullptr},
    // Last, so that its showing and hiding outlasts the controls' own.
    {kUiNone, 0, nullptr, kCtlGroup, PG_G16Group, nullptr, kUiNone, kUiNone, nullptr},
};

constexpr int32_t kUnitIds29[] = {2782, 2785};
const UNITPAIR kUnits29{0, kUnitIds29};
constexpr int32_t kRadios459[] = {2787, 2786};
const RADIOSET kSet459{2, kRadios459};

// Controls 1645 and 1646 share setting 382 and one callback, which tells them apart by control id
// when it picks an icon. The two shifts are built alike, 460 on controls 2773 to 2776 and 461 on
// 2777 to 2780, so a change to one set of rows usually belongs in the other too.
const CTLENTRY kGroup29[] = {
    {1648, 1, k382, kCtlList, nullptr, &kCombo, 1647, 9138, nullptr},
    {1645, 1, k382, kCtlGroup, PG_G29Group1645, nullptr, kUiNone, kUiNone, nullptr},
    {1646, 1, k382, kCtlGroup, PG_G29Group1645, nullptr, kUiNone, kUiNone, nullptr},
    {1651, 0, nullptr, kCtlLabel, nullptr, nullptr, kUiNone, kUiNone, nullptr},
    {1653, 0, nullptr, kCtlLabel, nullptr, nullptr, kUiNone, kUiNone, nullptr},
    {2787, 1, k459, kCtlRadio, PG_G29Radio2787, &kSet459, kUiNone, kUiNone, nullptr},
    {2786, 1, k459, kCtlRadio, PG_G29Radio2787, &kSet459, kUiNone, kUiNone, nullptr},
    {2782, 0, nullptr, kCtlStateText, CTL_UnitRadioProc, &kUnits29, kUiNone, kUiNone, nullptr},
    {2785, 0, nullptr, kCtlStateText, CTL_UnitRadioProc, &kUnits29, kUiNone, kUiNone, nullptr},
    {2773, 1, k460, kCtlLabel, CTL_G14Label1202, &kStateLabel, kUiNone, 9139, nullptr},
    {2774, 1, k460, kCtlEdit, nullptr, &kShiftData, kUiNone, kUiNone, nullptr},
    {2775, 1, k460, kCtlCombo, nullptr, &kSpin, kUiNone, kUiNone, nullptr},
    {2776, 1, k460, kCtlLabel, CTL_G14Label1208, &kStateLabel, kUiNone, kUiNone, nullptr},
    {2777, 1, k461, kCtlLabel, CTL_G14Label1202, &kStateLabel, kUiNone, 9140, nullptr},
    {2778, 1, k461, kCtlEdit, nullptr, &kShiftData, kUiNone, kUiNone, nullptr},
    {2779, 1, k461, kCtlCombo, nullptr, &kSpin, kUiNone, kUiNone, nullptr},
    {2780, 1, k461, kCtlLabel, CTL_G14Label1208, &kStateLabel, kUiNone, kUiNone, nullptr},
    {kUiNone, 0, nullptr, kCtlGroup, PG_G29Group, nullptr, kUiNone, kUiNone, nullptr},
};

const CTLGROUP kPage2Group = CTL_GroupOf(kGroup2, kUiPageHelp);
const CTLGROUP kLayoutGroup = CTL_GroupOf(kGroup16, 0);
const CTLGROUP kOffsetGroup = CTL_GroupOf(kGroup29, 0);

// The icons of controls 1645 and 1646 by value, in the plain variant and
// the other one.
constexpr UINT kIcons1645[5][2] = {{893, 1003}, {875, 1001}, {896, 1004}, {890, 1002}, {887, 1005}};
constexpr UINT kIcons1646[5][2] = {{891, 892}, {897, 898}, {894, 895}, {888, 889}, {885, 886}};

bool IsActive(UINT event, LPARAM lParam) {
  // PSN_SETACTIVE is defined as an unsigned number standing for a negative code, so it is cast to
  // int to compare with the signed notification code.
  return CTL_NotifyCode(event, lParam) == static_cast<int>(PSN_SETACTIVE);
}

// The show-by-setting rule of groups 16 and 29: on activation while the
// switch is not among the changed keys, or on a refresh while it is, the
// controls are shown and enabled when the switch holds wanted, else
// disabled and hidden.
template <size_t N>
void ShowBySwitch(const CTLCALLCTX* context, UINT event, LPARAM lParam, DDMID id, uint32_t wanted,
                  const int32_t (&ids)[N]) {
  const bool changed = CTX_HasKey(context, id) != 0;
  // Other events leave the controls untouched, and so does a refresh caused by a different
  // setting, because the switch has not moved then.
  if (!((IsActive(event, lParam) && !changed) || (event == kCtlRefresh && changed))) return;
  uint32_t value = 0;
  // A switch that cannot be read counts as off, so its controls are hidden rather than left in an
  // unknown state. For group 16, value 2 of setting 321 shows them and value 1 hides them.
  const bool on = PG_ReadSetting(context, id, &value) && value == wanted;
  for (const int32_t controlId : ids)
    if (const HWND control = GetDlgItem(context->dialog, controlId)) {
      EnableWindow(control, on ? 1 : 0);
      CTL_ShowByState(control, on ? kShown : kHidden);
    }
}

// The session's validation word: one validation of field 1010 at a time,
// whatever message boxes the rule check shows.
uint32_t g_validating = 0;

int ValidateScale(CTLCALLCTX* context, const CTLENTRY* entry, bool leavingPage) {
  // A message box opened by the rule check takes the focus from field 1010, and the resulting
  // EN_KILLFOCUS would start a second check inside the first. The nested call answers 0, which
  // refuses nothing.
  if (g_validating != 0) return 0;
  g_validating = 1;
  int result = 0;
  const CTLITEMREC* item = CTX_CurItemOfCtl(context->dialog, entry);
  uint16_t type = 0;
  uint32_t size = 8;
  uint64_t raw = 0;
  // A field without a current item, or a value that cannot be read, is not checked and does not
  // hold the page. The size goes in as the eight bytes of room in raw.
  if (item != nullptr && dma_GetValueEx(item->id, context->devmode, context->settings, &type, &size, &raw) == 0) {
    const CST_CONTEXT rules{context->model, context->devmode, context->settings};
    const CST_CHANGE change = cst_MakeChange(item->id, type, &raw);
    // The prompt names the settings through the page's box data; answered
    // Cancel, the rule's conflict is kept and the page with it.
    CNFBOXDATA box{context->dialog, CNFCONTEXT{context->model, context->devmode, context->settings},
                   CNFVALUE{item->id, type, &raw}};
    const uint16_t answer = cst_ApplyRuleResult(&rules, &change, &box, nullptr, nullptr);
    // Only leaving the page looks at the answer; when the focus merely moves to another control
    // the rules are still applied but nothing is held back. Control 1 of the parent sheet is its
    // OK button (IDOK), and result 1 makes the caller refuse the page change.
    if (leavingPage && answer == kCstNoChange) {
      if (const HWND first = GetDlgItem(GetParent(context->dialog), 1)) SetFocus(first);
      result = 1;
    }
  }
  // Cleared only after the SetFocus above, because moving the focus out of field 1010 sends
  // EN_KILLFOCUS while this check is still running. An early return added between setting and
  // clearing the word would switch off each later check.
  g_validating = 0;
  return result;
}

}  // namespace

const CTLGROUP* PG_Page2Group(uint32_t key) {
  // The keys are the group numbers the procedures of this page run under. Groups of the other
  // sheet pages, 14, 28 and 39, get null here.
  switch (key) {
    case 2: return &kPage2Group;
    case 16: return &kLayoutGroup;
    case 29: return &kOffsetGroup;
    default: return nullptr;
  }
}

// ---- the procedures --------------------------------------------------------------------

INT_PTR PG_OnInitPage2(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int32_t group, DLGCALL* call) {
  // The function stands in one slot of the framework and does its work for WM_INITDIALOG alone;
  // another message gets 1 and changes nothing.
  if (message != WM_INITDIALOG) return 1;
  const INT_PTR answer = DLG_OnInitPage(dialog, message, wParam, lParam, group, call);
  // The tools are added after DLG_OnInitPage has set up the page, and only when the tip window
  // could be created. A failure here costs the tips but not the page, whose own answer is
  // returned.
  if (TIP_CreateForPage(dialog) != 0) TIP_AddPageTools(dialog);
  return answer;
}

INT_PTR DLG_Proc566(HWND d, UINT m, WPARAM w, LPARAM l) {
  constexpr uint16_t kInitSlot = 1;
  // The page replaces only the handler in slot 1 with PG_OnInitPage2; that function calls
  // DLG_OnInitPage itself, so the usual setup still happens.
  return PG_RunDialog(d, m, w, l, 2, kUiDlgPage, PG_OnInitPage2, kInitSlot);
}
INT_PTR DLG_Proc529(HWND d, UINT m, WPARAM w, LPARAM l) { return PG_RunDialog(d, m, w, l, 16, kUiDlgSubDialog); }
INT_PTR DLG_Proc2770(HWND d, UINT m, WPARAM w, LPARAM l) { return PG_RunDialog(d, m, w, l, 29, kUiDlgChildPage); }

// ---- page 2 ------------------------------------------------------------------------------

int PG_G2List1107(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr) return 0;
  // The selection is taken from the settings before the list procedure sees the refresh, so that
  // the procedure works with the current choice.
  if (event == kCtlRefresh) CTL_SelectFromSettings(context, CTX_GetCtlEntry(context));
  return CTL_ListProc(context, event, wParam, lParam);
}

// Brings the scale up to date before the edit procedure shows it; 0 means failure and makes the
// caller stop, 1 lets it go on. With setting 1281 not 0 the stored number stands, except that a
// change of 1281 itself sets it to 100. With 1281 at 0 the number is worked out from the paper
// sizes and written.
int PG_SyncEdit1010(CTLCALLCTX* context, UINT event, const CTLENTRY* entry) {
  uint32_t fit = 0;
  CTLITEMREC* item = CTX_CurItemOfCtl(context->dialog, entry);
  if (item == nullptr || !PG_ReadSetting(context, kPgScaleFitPaper, &fit)) return 0;
  uint16_t state = 0;
  CTL_ApplyState(context->dialog, entry, &state);
  uint16_t type = 0;
  uint32_t size = 8;
  uint64_t raw = 0;
  if (dma_GetValueEx(item->id, context->devmode, context->settings, &type, &size, &raw) != 0) return 0;
  if (fit != 0) {
    // Only a refresh that reports setting 1281 as changed resets the scale. An activation or a
    // refresh for another setting keeps the number the user typed, say 85.
    if (event != kCtlRefresh || CTX_HasKey(context, kPgScaleFitPaper) == 0) return 1;
    if (const HWND field = CTL_Window(context, entry)) SetFocus(field);
    if (dma_SetValueChecked(context->devmode, context->settings, item->id, type, size, kFitScale) != 0) return 0;
    // The control's item record carries its own copy of the value, which has to follow the setting
    // just written or the field would show the old number.
    item->value = kFitScale;
    return 1;
  }
  // In states other than 0 and 14 the number is left alone, and the answer 1 still lets the edit
  // procedure run.
  if (state != 0 && state != 14) return 1;
  // A paper pair without a scale between them gives 0, which is no scale
  // to show.
  int32_t scale = 0;
  if (UTL_GetPaperSize(context, &scale) == 0) return 0;
  if (scale <= 0) return 1;
  uint16_t* keys = nullptr;
  const int written = CTL_WriteCtlValue(context, entry, item, type, &scale, &keys);
  // The write hands back a list of changed keys that is not used here, but this function has to
  // free it.
  GlobalFree(keys);
  uintptr_t variant = 0;
  // The record's copy follows the computed scale when the conversion succeeds and keeps its old
  // value otherwise. The result depends on the write alone.
  if (ddd_ValueToVariant(type, &variant, &scale) != 0) item->value = static_cast<uint32_t>(variant);
  return written >= 0 ? 1 : 0;
}

int PG_G2Edit1010(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  // Read before anything else, since the synchronizing and checking below can move the focus.
  // While EN_KILLFOCUS is handled this tells where the focus is going.
  const HWND focus = GetFocus();
  const int32_t focused = focus != 0 ? GetDlgCtrlID(focus) : kUiNone;
  if (context == nullptr || context->dialog == 0 || CTX_SessionFromDlg(context->dialog) == nullptr) return 0;
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  if (entry == nullptr) return 0;
  const int code = CTL_NotifyCode(event, lParam);
  if (IsActive(event, lParam) || event == kCtlRefresh) {
    if (PG_SyncEdit1010(context, event, entry) == 0) return 0;
  } else if (code == static_cast<int>(PSN_KILLACTIVE)) {
    // Leaving the page checks the scale only if the focus is still in the field; the 1 returned
    // keeps the page and skips the edit procedure.
    if (focused == kPgScaleField && ValidateScale(context, entry, true) != 0) return 1;
  } else if (event == WM_COMMAND && HIWORD(wParam) == kEnKillFocus) {
    // A focus on a window without a control id gives 0 and does not count as a move to another
    // control, so nothing is checked then.
    if (focused >= 1 && focused != kPgScaleCheck) ValidateScale(context, entry, false);
  } else if (event == WM_COMMAND && HIWORD(wParam) == kEnChange) {
    // Setting a field's text by program raises EN_CHANGE as well as typing does, so the preview is
    // told only when the number differs from the stored one. With 100 stored, typing 10 notifies
    // and 100 does not; text that is no number is passed over.
    char16_t text[16] = {};
    GetDlgItemTextW(context->dialog, kPgScaleField, text, 16);
    char* narrow = nullptr;
    DWORD bytes = 0;
    int32_t typed = 0;
    uint32_t current = 0;
    if (UTL_ToNarrowCp(text, &narrow, &bytes) != 0 && UTL_ParseLong(narrow, &typed) != 0 &&
        PG_ReadSetting(context, entry->items[0].id, &current) && static_cast<uint32_t>(typed) != current)
      UTL_NotifyPreview(context->dialog);
    GlobalFree(narrow);
  }
  // Runs after the synchronizing, so that it shows the value just written, and before the
  // disabling below, so that its own handling of a refresh does not have the last word on the
  // field.
  const int answer = CTL_EditNumberProc(context, event, wParam, lParam);
  // Without "zoom by percentage" the field shows the scale the paper pair
  // gives, which every refresh writes again: a number typed there would be
  // lost unseen, so the field takes none until the box is ticked.
  uint32_t zoom = 0;
  if ((IsActive(event, lParam) || event == kCtlRefresh) && PG_ReadSetting(context, kPgScaleFitPaper, &zoom) &&
      zoom == 0)
    if (const HWND field = CTL_Window(context, entry)) EnableWindow(field, 0);
  return answer;
}

// ---- dialog 529 ---------------------------------------------------------------------------

int PG_G16Group(CTLCALLCTX* context, UINT event, WPARAM, LPARAM lParam) {
  // These controls are shown only while setting 321 is 2. Controls 1531 and 1508 also have rows of
  // their own, which is why this callback's row must stay behind them.
  static constexpr int32_t kIds[] = {1498, 1504, 1531, 1508, 1503};
  if (context != nullptr) ShowBySwitch(context, event, lParam, kPgLayoutMode, 2, kIds);
  return 0;
}

// Chooses which of the control's two settings is current, then lets the default handler show the
// state of that one.
int PG_G16StateText1765(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr) return 0;
  if (IsActive(event, lParam) || event == kCtlRefresh) {
    const CTLENTRY* entry = CTX_GetCtlEntry(context);
    const UISESSION* session = CTX_SessionFromDlg(context->dialog);
    // With the capability the text follows setting 465, index 1 of kStates1328, and without it
    // 1328, index 0. The choice must be made before PG_RunDefault, which works on the current
    // item.
    const DDMID followed = UTL_HasCap(session, kCapSheetCount) != 0 ? 465 : 1328;
    uint32_t index = 0;
    if (entry != nullptr && CTX_FindItemIndex(entry, followed, &index) != 0)
      CTX_SetCurItem(context->dialog, entry, static_cast<int32_t>(index));
  }
  return PG_RunDefault(context, event, wParam, lParam);
}

int PG_G16StateText1777(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  // Events other than activation and refresh end here with 0 and do not reach the default handler.
  if (context == nullptr || (!IsActive(event, lParam) && event != kCtlRefresh)) return 0;
  uint32_t sheets = 0;
  if (PG_ReadSetting(context, kPgSheetCount, &sheets)) {
    char16_t* text = nullptr;
    // The text receives the count and four times the count: 5 sheets give 5 and 20. The formatted
    // string is allocated for the caller and freed below; if it cannot be made, the old text
    // stays.
    if (UTL_FormatResString(nullptr, &text, kSheetTextChars, kPgStrSheetCount, static_cast<int>(sheets),
                            static_cast<int>(sheets * 4)) != 0) {
      SetDlgItemTextW(context->dialog, kPgSheetCountText, text);
      GlobalFree(text);
    }
  }
  // Both texts belong to the same pair of settings, so the choice between them is left to the
  // other control's callback.
  return PG_G16StateText1765(context, event, wParam, lParam);
}

// ---- page 2770 ---------------------------------------------------------------------------

int PG_G29Radio2787(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const int result = PG_RunDefault(context, event, wParam, lParam);
  // The shift unit the user picked is the unit the shifts are shown and
  // typed in.  The radios stand before the shifts in the group, so their
  // refresh sets the session's units before the labels and fields show.
  uint32_t unit = 0;
  // Value 1 of setting 459 selects measure 1 and another value selects 0. If the setting cannot be
  // read, the session's units stay as they are.
  if (context != nullptr && CTL_IsRefresh(event, lParam) && PG_ReadSetting(context, kPgOffsetsOn, &unit))
    CTX_SetMeasure(CTX_SessionFromDlg(context->dialog), unit == 1 ? 1 : 0);
  return result;
}

int PG_G29Group(CTLCALLCTX* context, UINT event, WPARAM, LPARAM lParam) {
  // Shown only while setting 459 is 1. The ids include the unit controls 2782 and 2785, which have
  // no setting of their own in the table.
  static constexpr int32_t kIds[] = {2781, 2782, 2785, 2784, 2771, 2772};
  if (context != nullptr) ShowBySwitch(context, event, lParam, kPgOffsetsOn, 1, kIds);
  return 0;
}

// The variant works like two switches: 2 and 3 take the second column for control 1645, 1 and 3
// the second for 1646. Value 1 with variant 2 therefore gives 1001 for 1645 but 897 for 1646, and
// variant 3 gives 1001 and 898.
UINT PG_IconForValue(int32_t controlId, uint32_t value, uint32_t variant) {
  if (value > 4) return 0;
  if (controlId == 1645) return kIcons1645[value][variant == 2 || variant == 3 ? 1 : 0];
  if (controlId == 1646) return kIcons1646[value][variant == 1 || variant == 3 ? 1 : 0];
  return 0;
}

UINT PG_G29IconValue(const CTLCALLCTX* context, const CTLENTRY* entry) {
  if (context == nullptr || entry == nullptr || context->devmode == nullptr) return 0;
  uint32_t variant = 0, value = 0;
  if (!PG_ReadSetting(context, kPgIconVariant, &variant) || !PG_ReadSetting(context, kPgIconValue, &value)) return 0;
  // The value counts only among as many of 0-4 as the setting has options.
  uint16_t flags = 0, error = 0;
  uint32_t options = 0;
  const char16_t* name = nullptr;
  DDD_RECORD* record = nullptr;
  const bool known = ddd_GetFeature(context->model, kPgIconValue, &flags, &options, &name, &record, &error) != 0;
  // Released before the result is tested, so that the early return below does not leave the record
  // behind.
  ddd_ReleaseRecord(record);
  // With three options the values 0 to 2 have an icon, and 3 gives 0 although the table has a row
  // for it.
  if (!known || value >= options) return 0;
  return PG_IconForValue(entry->controlId, value, variant);
}

int PG_G29Group1645(CTLCALLCTX* context, UINT event, WPARAM, LPARAM lParam) {
  if (context == nullptr) return 0;
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  // Without an icon for the current value the callback stops, leaving the control as it is. The
  // function is then passed on, so that the value is worked out from the settings again when
  // needed.
  if (entry == nullptr || PG_G29IconValue(context, entry) == 0) return 0;
  return UTL_OnActivateValue(context, event, static_cast<UINT>(CTL_NotifyCode(event, lParam)), entry,
                             PG_G29IconValue);
}
