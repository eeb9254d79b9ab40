// Page 13 and the dialog procedures of the pages.  The procedures stay
// thin on purpose: everything a page does runs through the framework's
// slot handlers and the control engine, so a procedure only names its
// group and kind and, for a few templates, fixes one control first.
#include "ui/pages/PG_Page13.h"

#include <array>
#include <cstring>

#include "platform/globalmem/GlobalMem.h"
#include "settings/model/DDD_Model.h"
#include "settings/model/DDD_Paper.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DMD_ItemDefs.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/CTL_Shared.h"
#include "ui/DLG_SubDialog.h"
#include "ui/LNK_Wizard.h"
#include "ui/UI_Services.h"
#include "ui/UTL_Display.h"
#include "ui/UTL_Text.h"
#include "ui/pages/FNT_Fonts.h"
#include "ui/pages/PG_Colour.h"
#include "ui/pages/PG_DeviceOptions.h"
#include "ui/pages/PG_Fax.h"
#include "ui/pages/PG_Margins.h"
#include "ui/pages/PG_Page1.h"
#include "ui/pages/PG_Page2.h"
#include "ui/pages/PG_Page5.h"
#include "ui/pages/PG_Setting.h"
#include "ui/pages/PG_TextEntry.h"
#include "ui/pages/PG_TextList.h"
#include "ui/pages/PIC_Bitmaps.h"
#include "ui/pages/STM_Stamps.h"

namespace {

constexpr uint16_t kResolve = kCtlResolveOnActive | kCtlResolveOnChange;
// These numbers go both to CTL_ShowByState and to CTX_SetGroupValue, so one computed state can
// drive single windows and table controls alike: 0 shows, 1 shows but disables, 6 hides.
constexpr uint16_t kHidden = 6, kShown = 0, kShownDisabled = 1;
// These are the bits of WS_VISIBLE and WS_EX_LAYOUTRTL. The first lives in the normal style and
// the second in the extended style, so each must be cleared with its matching index, GWL_STYLE or
// GWL_EXSTYLE.
constexpr LONG kVisibleStyle = 0x10000000, kRtlLayoutStyle = 0x00400000;
// The value of EN_KILLFOCUS, which arrives in the high word of wParam of WM_COMMAND.
constexpr UINT kEnKillFocus = 512;
constexpr int32_t kHiddenControl = 1064, kRtlControl = 1310;
constexpr int32_t kScaleLabel = 3305, kMonitorNote = 3302, kFeatureNote = 3309;
// Choosing one of these settings changes what surrounds the list: 1321 brings up its own note,
// 1324 reveals the scale field, and 1854 hides the general note and is edited as no setting.
constexpr DDMID kMonitorSetting = 1321, kScaleSwitch = 1324, kNoMonitorFeature = 1854;
constexpr uint32_t kTextChars = 256, kTitleChars = 128;
// The framework's slot of WM_INITDIALOG.
constexpr uint16_t kInitSlot = 1;

// ---- the procedure family ------------------------------------------------------

void ClearStyleBit(HWND dialog, int32_t controlId, int index, LONG bit) {
  // A template without the control is skipped. The style is read and written back with just this
  // bit removed, so the other style bits survive.
  const HWND control = GetDlgItem(dialog, controlId);
  if (control != 0) SetWindowLongW(control, index, GetWindowLongW(control, index) & ~bit);
}

// The device pages keep control 1064 hidden whatever the template says.
INT_PTR HiddenControlPage(HWND d, UINT m, WPARAM w, LPARAM l, int32_t group) {
  // The bit is cleared before the framework's creation handler runs, and only at creation, so
  // later messages do not touch the control here.
  if (m == WM_INITDIALOG) ClearStyleBit(d, kHiddenControl, GWL_STYLE, kVisibleStyle);
  return PG_RunDialog(d, m, w, l, group, kUiDlgPage);
}

// A child-sheet page under a right-to-left interface mirrors its tabs.
INT_PTR MirroredChild(HWND d, UINT m, WPARAM w, LPARAM l, int32_t group) {
  if (m == WM_INITDIALOG && sys_IsRtlLanguage() != 0) UTL_MirrorTabs(d);
  return PG_RunDialog(d, m, w, l, group, kUiDlgChildPage);
}

// ---- control tables --------------------------------------------------------------

constexpr CTLITEM k1334[] = {{1334, kResolve}};
constexpr CTLITEM k1320[] = {{1320, kResolve}};
constexpr CTLITEM k458[] = {{458, kResolve}};
constexpr CTLITEM kItems5146[] = {{kPgSpoolMode, kResolve}};
constexpr CTLITEM kItems5147[] = {{kPgJobName, kResolve}};
constexpr CTLITEM k456[] = {{456, kResolve}};
// Edit field and spin control 1760 share this item, so a state set on kPgScale concerns both.
constexpr CTLITEM k11[] = {{kPgScale, kResolve}};
constexpr CTLITEM k36900[] = {{36900, kResolve}};
// The settings page 13 lists and edits one at a time; the last stands for
// no setting.
constexpr CTLITEM kFeatures[] = {
    {457, kResolve},  {1332, kResolve}, {1324, kResolve}, {1333, kResolve}, {440, kResolve},  {1321, kResolve},
    {1331, kResolve}, {1336, kResolve}, {1341, kResolve}, {1350, kResolve}, {1344, kResolve}, {1357, kResolve},
    {1371, kResolve}, {1854, kResolve}, {1318, kResolve}, {1307, kResolve}, {1310, kResolve}, {1316, kResolve},
    {455, kResolve},  {454, kResolve},  {1293, kResolve}, {1294, kResolve}, {1284, kResolve}, {1302, kResolve},
    {330, kResolve},  {1319, kResolve}, {443, kResolve},  {345, kResolve},  {1325, kResolve}, {386, kResolve},
    {1342, kResolve}, {464, kResolve},  {1343, kResolve}, {1861, kResolve}, {1348, kResolve}, {1345, kResolve},
    {1862, kResolve}, {1351, kResolve}, {1355, kResolve}, {471, kResolve},  {kPgNoSetting, kResolve}};
// The item list, the edit combo and the note 3310 all take the same array with this count, so a
// setting added to the array reaches the three of them together.
constexpr uint32_t kFeatureCount = sizeof kFeatures / sizeof kFeatures[0];
// Adding or removing a setting stops the build until this number is changed too.
static_assert(kFeatureCount == 41, "page 13 lists 41 settings");

// Every kCtlList row of groups 13, 10 and 21 uses this one descriptor, so a change here alters all
// those combos at once.
const LISTDESC kComboDesc{kListOptionRows, kListShowValue, 0, kListStateIcons, nullptr, nullptr, nullptr};
// Rows step their setting on a double click, which is why PG_G13ItemList3300 has to swallow
// LBN_DBLCLK when the caller has no permission.
const LISTDESC kFeatureRows{kListItemRows, kListShowTitle | kListShowValue, 60, kListStepOnDoubleClick, nullptr,
                            nullptr, nullptr};
const EDITDESC kScaleDesc{kEditNumeric, 3, {{nullptr, nullptr, nullptr, nullptr}, 445}, {0, 0}, 0xFFFF, nullptr};
const EDITDATA kScaleData{&kScaleDesc, nullptr};
const EDITDESC kNameDesc{kEditCutOrEmpty, 63, {{nullptr, nullptr, nullptr, nullptr}, 447}, {0, 0}, 0xFFFF, nullptr};
const EDITDATA kNameData{&kNameDesc, nullptr};
const SPINDESC kSpinDesc{0};
const NOTEDESC kFeatureNoteDesc{kPgItemList};
const SUBDLGDATA kFontsDialog{&kPgDialog869, 0, 0};
const SUBDLGDATA kAboutDialog{&kPgDialog510, 0, 0};
// The chain runs from the button's row to this record, then to the dialog data and the DLGDEF with
// its template, procedure and group. Only addresses are taken, so the DLGDEFs may be defined
// further down.
const SUBDLGREC kOpenFonts{kSubModal, &kFontsDialog, 0};
const SUBDLGREC kOpenAbout{kSubModal, &kAboutDialog, 0};
const SUBDLGREC kDefaults{kSubDefaults, nullptr, 0};
// What button 1090 resets when the caller may not change the page.
constexpr uint16_t kNameKeys[] = {kPgSpoolMode, kPgJobName, 0};

// Each row ties a control to its settings, its kind, an optional handler of its own and the kind's
// data. The count must match the item array, and a row without a setting passes 0 and nullptr
// together. The PG_ handlers do their extra work and hand the rest to the kind's handler through
// DefaultOf.
const CTLENTRY kGroup13[] = {
    {3290, 1, k1334, kCtlCheck, nullptr, nullptr, 3290, 9024, nullptr},
    {1044, 1, k1320, kCtlCheck, nullptr, nullptr, 1044, 9025, nullptr},
    {3295, 1, k458, kCtlList, nullptr, &kComboDesc, 3291, 9026, nullptr},
    {kPgNameCheck, 1, kItems5146, kCtlCheck, nullptr, nullptr, 3292, 9027, nullptr},
    {kPgNameEdit, 1, kItems5147, kCtlEdit, PG_G13Edit3294, &kNameData, 3293, 9028, nullptr},
    {3297, 1, k456, kCtlList, nullptr, &kComboDesc, 3296, 9029, nullptr},
    {kPgItemList, kFeatureCount, kFeatures, kCtlItemList, PG_G13ItemList3300, &kFeatureRows, kUiNone, kUiNone,
     nullptr},
    {kPgItemCombo, kFeatureCount, kFeatures, kCtlList, PG_G13List3303, &kComboDesc, 3304, 9020, nullptr},
    {3310, kFeatureCount, kFeatures, kCtlDispList, nullptr, &kFeatureNoteDesc, kUiNone, kUiNone, nullptr},
    {kPgScaleEdit, 1, k11, kCtlEdit, PG_G13Edit1010, &kScaleData, kUiNone, kUiNone, nullptr},
    {1760, 1, k11, kCtlCombo, nullptr, &kSpinDesc, kUiNone, kUiNone, nullptr},
    {kPgFontsButton, 0, nullptr, kCtlButton, PG_G13Button3311, &kOpenFonts, kUiNone, kUiNone, nullptr},
    {kPgAboutButton, 1, k36900, kCtlButton, PG_G13Button3312, &kOpenAbout, kUiNone, kUiNone, nullptr},
    {kPgDefaultsButton, 0, nullptr, kCtlButton, PG_G13Button1090, &kDefaults, kUiNone, kUiNone, nullptr},
};

constexpr CTLITEM k1313[] = {{1313, kResolve}};
constexpr CTLITEM k441[] = {{441, kResolve}};
constexpr CTLITEM k389[] = {{389, kResolve}};
constexpr CTLITEM k388[] = {{388, kResolve}};
constexpr CTLITEM k332[] = {{332, kResolve}};
constexpr CTLITEM k333[] = {{333, kResolve}};
const BITMAPDESC kIllustration{PIC_IllustrationSource, 0, nullptr, 0, 1, kPicButtonFace, 0};
const LABELDESC kTipLabel{kLabelStateOnly, 0};
const NOTEDESC kNoteOf1211{1211};
const NOTEDESC kNoteOf1558{1558};

// Child dialog 509 (finishing) and 534 (output) of page 1.
const CTLENTRY kGroup10[] = {
    {1211, 1, k1313, kCtlCheck, nullptr, nullptr, 1211, 9084, nullptr},
    {1213, 1, k441, kCtlList, nullptr, &kComboDesc, 1214, 9085, nullptr},
    {1210, 1, k389, kCtlList, nullptr, &kComboDesc, 1209, 9086, nullptr},
    {1212, 0, nullptr, kCtlBitmap, nullptr, &kIllustration, kUiNone, kUiNone, nullptr},
    {2711, 1, k388, kCtlList, nullptr, &kComboDesc, 2710, 9087, nullptr},
    {1619, 1, k1313, kCtlDispList, nullptr, &kNoteOf1211, kUiNone, kUiNone, nullptr},
    {3838, 0, nullptr, kCtlLabel, UTL_G10Label3838, &kTipLabel, kUiNone, kUiNone, nullptr},
};
// Note 1572 carries the same setting 332 as list 1558, and its descriptor names that list's
// control, so the three numbers have to change together.
const CTLENTRY kGroup21[] = {
    {1558, 1, k332, kCtlList, nullptr, &kComboDesc, 1557, 9006, nullptr},
    {1560, 1, k333, kCtlList, nullptr, &kComboDesc, 1559, 9007, nullptr},
    {1562, 1, k388, kCtlList, nullptr, &kComboDesc, 1561, 9082, nullptr},
    {1556, 0, nullptr, kCtlBitmap, nullptr, &kIllustration, kUiNone, kUiNone, nullptr},
    {1572, 1, k332, kCtlDispList, CTL_G21DispList1572, &kNoteOf1558, kUiNone, kUiNone, nullptr},
    {3838, 0, nullptr, kCtlLabel, UTL_G10Label3838, &kTipLabel, kUiNone, kUiNone, nullptr},
};
// The information dialog: its document button and the printer picture.
const DOCDATA kManual{kUiNone};
const SUBDLGREC kOpenManual{kSubDocument, &kManual, 0};
const BITMAPDESC kPrinterPicture{PIC_ModelPictureSource, 0, nullptr, 0, 1, kPicButtonFace, 0};
const CTLENTRY kGroup8[] = {
    {1353, 0, nullptr, kCtlButton, nullptr, &kOpenManual, kUiNone, 9154, nullptr},
    {1217, 0, nullptr, kCtlBitmap, nullptr, &kPrinterPicture, kUiNone, kUiNone, nullptr},
};

// PG_PageGroup hands out pointers to these four groups, so they have static storage, as do the
// tables behind them.
const CTLGROUP kPage13Group = CTL_GroupOf(kGroup13, kUiPageHelp);
const CTLGROUP kChild10Group = CTL_GroupOf(kGroup10, 0);
const CTLGROUP kChild21Group = CTL_GroupOf(kGroup21, 0);
const CTLGROUP kAboutGroup = CTL_GroupOf(kGroup8, 0);

// Each row gives procedure, template, group key and kind. Neither procedure nor template is a
// unique key: DLG_Proc2231 serves templates 2231 and 2561 with group 3, while template 525 appears
// with group 18 and again with group 19. Group and kind repeat what the procedure itself passes to
// PG_RunDialog, so both places must agree.
const PGPROCDEF kProcs[] = {
    {DLG_Proc504, 504, 13, kUiDlgPage},       {DLG_Proc534, 534, 21, kUiDlgSubDialog},
    {DLG_Proc2440, 2440, 28, kUiDlgChildPage}, {DLG_Proc869, 869, 4, kUiDlgSubDialog},
    {DLG_Proc513, 513, 23, kUiDlgSubDialog},   {DLG_Proc536, 536, 25, kUiDlgSubDialog},
    {DLG_Proc501, 501, 5, kUiDlgPage},         {DLG_Proc3580, 3580, 46, kUiDlgPage},
    {DLG_Proc3520, 3520, 47, kUiDlgSubDialog}, {DLG_Proc506, 506, 11, kUiDlgChildPage},
    {DLG_Proc2590, 2590, 14, kUiDlgChildPage}, {DLG_Proc2231, 2231, 3, kUiDlgPage},
    {DLG_Proc2231, 2561, 3, kUiDlgPage},       {DLG_Proc532, 532, 20, kUiDlgSubDialog},
    {DLG_Proc509, 509, 10, kUiDlgSubDialog},   {DLG_Proc503, 503, 6, kUiDlgPage},
    {DLG_Proc510, 510, 8, kUiDlgSubDialog},    {DLG_Proc867, 867, 37, kUiDlgSubDialog},
    {DLG_Proc3670, 3670, 48, kUiDlgSubDialog}, {DLG_Proc533, 533, 22, kUiDlgSubDialog},
    {DLG_Proc3340, 3340, 42, kUiDlgSubDialog}, {DLG_Proc3377, 3377, 43, kUiDlgSubDialog},
    {DLG_Proc3400, 3400, 44, kUiDlgSubDialog}, {DLG_Proc517, 517, 52, kUiDlgPage},
    {DLG_Proc3731, 3731, 53, kUiDlgSubDialog}, {DLG_Proc3771, 3771, 54, kUiDlgSubDialog},
    {DLG_Proc3460, 3460, 40, kUiDlgSubDialog}, {DLG_Proc3490, 3490, 41, kUiDlgSubDialog},
    // The stamp page and its dialogs.
    {DLG_Proc538, 538, 17, kUiDlgPage},        {DLG_Proc525, 525, 18, kUiDlgSubDialog},
    {DLG_Proc525b, 525, 19, kUiDlgSubDialog},  {DLG_Proc526, 526, 50, kUiDlgSubDialog},
    {DLG_Proc526b, 526, 51, kUiDlgSubDialog},
    {DLG_Proc566, 566, 2, kUiDlgPage},         {DLG_Proc529, 529, 16, kUiDlgSubDialog},
    {DLG_Proc2770, 2770, 29, kUiDlgChildPage}, {DLG_Proc507, 507, 27, kUiDlgChildPage},
};

// ---- page 13 helpers -------------------------------------------------------------

const CTLENTRY* Entry(const CTLCALLCTX* context, int32_t controlId) {
  // Finds the row of another control in the same dialog and group, which lets one control's
  // handler look at its neighbour.
  return context != nullptr ? CTX_FindCtl(context->dialog, context->groupKey, controlId) : nullptr;
}

// Passes the event on to the handler that CTX_GetCtlHandler finds for the current control; without
// one the event counts as unhandled and gives 0.
int DefaultOf(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const CTLPROC handler = CTX_GetCtlHandler(context);
  return handler != nullptr ? handler(context, event, wParam, lParam) : 0;
}

// The kind's work, then the control's state applied for a caller who may
// not change the page, after a refresh.
int DefaultThenLock(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  // The kind's handler goes first, so that the state applied afterwards has the last word on a
  // refresh. Its result is returned unchanged.
  const int result = DefaultOf(context, event, wParam, lParam);
  if (CTL_IsRefresh(event, lParam) && context->permission == 0) {
    uint16_t state = 0;
    CTL_ApplyState(context->dialog, CTX_GetCtlEntry(context), &state);
  }
  return result;
}

// The null test matters: GetFocus returns null when no window of this thread has the focus, and a
// missing control would then compare equal to it.
bool HasFocus(HWND dialog, int32_t controlId) {
  const HWND control = GetDlgItem(dialog, controlId);
  return control != 0 && GetFocus() == control;
}

// Whether the scale field holds a number outside setting 11's range.
bool ScaleOutOfRange(CTLCALLCTX* context, const CTLENTRY* entry, int32_t* low, int32_t* high, int32_t* typed) {
  // The field's edit record lives with the dialog. Without a record, or while its spinBusy is set,
  // the text is not judged and counts as in range.
  const auto* record =
      static_cast<const EDITRECORD*>(CTX_FindAux(kAuxEdit, context->dialog, entry->controlId, context->dialog));
  if (record == nullptr || record->spinBusy != 0) return false;
  const auto* data = static_cast<const EDITDATA*>(entry->data);
  *typed = 0;
  bool parsed = false;
  {
    // The return value of PG_ReadEditNumber cannot be used here, because it also reports 1 when
    // the number is fine but differs from the stored setting. The reader writes the value as soon
    // as the text parses, so a changed INT32_MIN is the sign that a number was typed.
    int32_t value = INT32_MIN;
    PG_ReadEditNumber(data != nullptr ? data->desc : nullptr, &value, context->dialog, entry);
    parsed = value != INT32_MIN;
    *typed = value;
  }
  // Text that is not a number, or a setting without a range, is not reported as out of range and
  // is left to the kind's handler.
  if (!parsed || CTL_GetRange(context, entry, low, high) == 0) return false;
  // Both limits are allowed values. With a range of 25 to 400, 24 and 401 are refused while 25 and
  // 400 pass.
  return *typed < *low || *typed > *high;
}

// Returns 0 when the message could not be built, and then no box appears. PG_G13Edit1010 ignores
// the result and returns the focus to the field either way.
int ShowRangeBox(CTLCALLCTX* context, int32_t low, int32_t high) {
  const char16_t* title = ddd_ListGetTitle(CTX_OptionListOfItem(context, kPgScale));
  char16_t lower[16] = {}, upper[16] = {};
  sys_FormatTextArgs(lower, 16, u"%d", static_cast<int>(low));
  sys_FormatTextArgs(upper, 16, u"%d", static_cast<int>(high));
  char16_t* text = nullptr;
  // On success the formatter leaves an allocated text that this function owns and must release
  // after the box closes. A setting without a title is named by an empty string.
  if (UTL_FormatResString(nullptr, &text, static_cast<int>(kTextChars), kPgStrRange, title != nullptr ? title : u"",
                          lower, upper) == 0)
    return 0;
  UTL_ResMessageBox(context->dialog, kStrCaption, nullptr, MB_ICONWARNING, kUiNone, text);
  GlobalFree(text);
  return 1;
}

// Asks the check box on screen and not the stored setting; a missing box counts as not ticked.
bool NameCheckSet(HWND dialog) {
  const HWND box = GetDlgItem(dialog, kPgNameCheck);
  return box != 0 && SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void FocusOn(HWND dialog, int32_t controlId) {
  if (const HWND control = GetDlgItem(dialog, controlId)) SetFocus(control);
}

}  // namespace

// Common path of the procedures: the framework maps the message to a handler and slot, the dialog
// may put its own handler in one slot, and the result is called with the group and kind.
INT_PTR PG_RunDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int32_t group, uint16_t kind,
                     DLGSLOTPROC own, uint16_t ownSlot) {
  DLGSLOTPROC handler = nullptr;
  uint16_t slot = 0;
  // Returning 0 tells the dialog manager that the message was not handled, so it does its default
  // processing.
  if (DLG_LookupHandler(message, wParam, lParam, kind, &handler, &slot) == 0) return 0;
  // The choice is made before the null test, so the test applies to whichever handler is left in
  // place.
  if (own != nullptr) DLG_PickSlotProc(own, ownSlot, &handler, &slot);
  if (handler == nullptr) return 0;
  return DLG_CallHandler(dialog, message, wParam, lParam, group, kind, handler);
}

// ---- the family --------------------------------------------------------------------

INT_PTR DLG_Proc504(HWND d, UINT m, WPARAM w, LPARAM l) { return PG_RunDialog(d, m, w, l, 13, kUiDlgPage); }
INT_PTR DLG_Proc534(HWND d, UINT m, WPARAM w, LPARAM l) { return PG_RunDialog(d, m, w, l, 21, kUiDlgSubDialog); }
// 2440 (PG_Margins) takes its own Apply, 869 its own creation and 513
// (FNT_Fonts) its own creation and command handlers.
INT_PTR DLG_Proc869(HWND d, UINT m, WPARAM w, LPARAM l) {
  // FNT_InitFontDialog is offered for the creation slot only; the other messages of this dialog
  // take the framework's handlers.
  return PG_RunDialog(d, m, w, l, 4, kUiDlgSubDialog, FNT_InitFontDialog, kInitSlot);
}
INT_PTR DLG_Proc536(HWND d, UINT m, WPARAM w, LPARAM l) { return PG_RunDialog(d, m, w, l, 25, kUiDlgSubDialog); }
INT_PTR DLG_Proc501(HWND d, UINT m, WPARAM w, LPARAM l) { return HiddenControlPage(d, m, w, l, 5); }
INT_PTR DLG_Proc3580(HWND d, UINT m, WPARAM w, LPARAM l) { return HiddenControlPage(d, m, w, l, 46); }
INT_PTR DLG_Proc3520(HWND d, UINT m, WPARAM w, LPARAM l) { return PG_RunDialog(d, m, w, l, 47, kUiDlgSubDialog); }
INT_PTR DLG_Proc506(HWND d, UINT m, WPARAM w, LPARAM l) { return MirroredChild(d, m, w, l, 11); }
INT_PTR DLG_Proc2590(HWND d, UINT m, WPARAM w, LPARAM l) { return MirroredChild(d, m, w, l, 14); }
INT_PTR DLG_Proc2231(HWND d, UINT m, WPARAM w, LPARAM l) { return PG_RunDialog(d, m, w, l, 3, kUiDlgPage); }
INT_PTR DLG_Proc532(HWND d, UINT m, WPARAM w, LPARAM l) { return PG_RunDialog(d, m, w, l, 20, kUiDlgSubDialog); }
INT_PTR DLG_Proc509(HWND d, UINT m, WPARAM w, LPARAM l) { return PG_RunDialog(d, m, w, l, 10, kUiDlgSubDialog); }
INT_PTR DLG_Proc503(HWND d, UINT m, WPARAM w, LPARAM l) {
  // The option list draws its own right-to-left text; a mirrored layout
  // would reverse it twice.
  if (m == WM_INITDIALOG) ClearStyleBit(d, kRtlControl, GWL_EXSTYLE, kRtlLayoutStyle);
  return PG_RunDialog(d, m, w, l, 6, kUiDlgPage);
}

// Template, procedure and group of these two definitions repeat the rows for 869 and 510 in kProcs
// and must be changed along with them.
const DLGDEF kPgDialog869{869, DLG_Proc869, 4, kUiNone, 0, nullptr, 0};
const DLGDEF kPgDialog510{510, DLG_Proc510, 8, kUiNone, 0, nullptr, 0};

// The table is static, so the caller must not free it. The count may be left out by passing null.
const PGPROCDEF* PG_ProcTable(uint32_t* count) {
  if (count != nullptr) *count = sizeof kProcs / sizeof kProcs[0];
  return kProcs;
}

// The key is the group number from kProcs, not the template number: dialog 510, for example, is
// looked up as 8. The groups of this file are answered directly, and other keys are offered to one
// module after another.
const CTLGROUP* PG_PageGroup(uint32_t key) {
  switch (key) {
    case 13: return &kPage13Group;
    case 10: return &kChild10Group;
    case 21: return &kChild21Group;
    case 8: return &kAboutGroup;
    default: {
      // The first module that returns a group wins, so if two modules claimed the same key the
      // earlier one would hide the later. Whatever the last module returns is passed on as it is,
      // null included.
      if (const CTLGROUP* list = PG_TextListGroup(key)) return list;
      if (const CTLGROUP* fax = PG_FaxGroup(key)) return fax;
      if (const CTLGROUP* main = PG_Page1ChildGroup(key)) return main;
      if (const CTLGROUP* stamps = STM_PageGroup(key)) return stamps;
      if (const CTLGROUP* margins = PG_MarginGroup(key)) return margins;
      if (const CTLGROUP* page2 = PG_Page2Group(key)) return page2;
      if (const CTLGROUP* colour = PG_ColourGroup(key)) return colour;
      if (const CTLGROUP* page3 = PG_ColourPageGroup(key)) return page3;
      if (const CTLGROUP* fonts = FNT_FontGroup(key)) return fonts;
      if (const CTLGROUP* options = PG_DeviceOptionGroup(key)) return options;
      if (const CTLGROUP* device = PG_DeviceGroup(key)) return device;
      return PG_TextEntryGroup(key);
    }
  }
}

// ---- page 13 -------------------------------------------------------------------------

int PG_SelectedFeature(const CTLCALLCTX* context, uint16_t* id) {
  // The selection is read from the item list even when another control's handler asks, so the
  // combo and the scale controls follow the same choice. The id is written only on success, and a
  // current item with id 0 counts as no selection.
  const CTLENTRY* list = Entry(context, kPgItemList);
  if (list == nullptr || id == nullptr) return 0;
  const CTLITEMREC* item = CTX_CurItemOfCtl(context->dialog, list);
  if (item == nullptr || item->id == 0) return 0;
  *id = item->id;
  return 1;
}

// Brings the scale controls and the two notes in line with the selected setting. Without a
// selection nothing is touched and 0 is returned.
int PG_ShowFeatureControls(CTLCALLCTX* context) {
  uint16_t chosen = 0;
  if (context == nullptr || PG_SelectedFeature(context, &chosen) == 0) return 0;
  // Hidden is the starting point because the scale field belongs to setting 1324 alone.
  uint16_t state = kHidden;
  if (chosen == kScaleSwitch) {
    uint32_t value = 0;
    uint32_t size = sizeof value;
    uint16_t type = 0;
    const bool read = dma_GetValueEx(kScaleSwitch, context->devmode, context->settings, &type, &size, &value) == 0;
    // The whole chain of conditions picks the state. With 1324 chosen and permission given, a
    // stored value of 1 gives 0 (shown) and a value of 0 gives 1 (shown but disabled); a failed
    // read or missing permission also gives 1. With setting 440 chosen the state stays 6.
    state = !read || value == 0 || context->permission == 0 ? kShownDisabled : kShown;
  }
  // The edit field and its spin control are reached through their shared item.
  CTX_SetGroupValue(context->dialog, kPgScale, state);
  // These two have no row in the group table, so their windows are shown or hidden directly.
  for (const int32_t id : {kScaleLabel, kPgScaleFocus}) CTL_ShowByState(GetDlgItem(context->dialog, id), state);
  CTL_ShowByState(GetDlgItem(context->dialog, kMonitorNote), chosen == kMonitorSetting ? kShown : kHidden);
  CTL_ShowByState(GetDlgItem(context->dialog, kFeatureNote), chosen == kNoMonitorFeature ? kHidden : kShown);
  return 1;
}

int PG_G13ItemList3300(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr) return 0;
  // Without permission a double click must not step the chosen setting.
  if (event == WM_COMMAND && HIWORD(wParam) == LBN_DBLCLK && context->permission == 0) return 0;
  // Only a refresh can change what the surrounding controls must show; other events go straight to
  // the kind's handler.
  if (!CTL_IsRefresh(event, lParam)) return DefaultOf(context, event, wParam, lParam);
  const UISESSION* session = CTX_SessionFromDlg(context->dialog);
  // Setting 1321 is hidden when the session's docMonFlag is 0. This is done ahead of the default
  // refresh, so that the refresh already meets the new state.
  if (session != nullptr && session->docMonFlag == 0) CTX_SetGroupValue(context->dialog, kMonitorSetting, kHidden);
  const int result = DefaultOf(context, event, wParam, lParam);
  // Runs after the default refresh because it depends on the list's current selection.
  PG_ShowFeatureControls(context);
  return result;
}

// On a refresh this combo is switched to the setting selected in the item list, so one combo edits
// all of them in turn. Other events pass through unchanged.
int PG_G13List3303(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr || !CTL_IsRefresh(event, lParam)) return DefaultOf(context, event, wParam, lParam);
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  uint16_t chosen = 0;
  bool stuck = false;
  if (entry != nullptr && PG_SelectedFeature(context, &chosen) != 0) {
    // Setting 1854 is edited as no setting, which selects the last entry of kFeatures and also
    // exempts the combo from the permission lock below.
    if (chosen == kNoMonitorFeature) chosen = kPgNoSetting;
    uint32_t index = 0;
    // Only a setting that is in the table but refuses to become current makes the combo stuck. One
    // that is not found leaves the current item alone.
    if (CTX_FindItemIndex(entry, chosen, &index) != 0 &&
        CTX_SetCurItem(context->dialog, entry, static_cast<int32_t>(index)) == 0)
      stuck = true;
  }
  if (entry != nullptr) {
    // Uses the id after the replacement above, so the dependent label follows what the combo
    // edits; it is 0 when nothing is selected.
    const DEPENDREC shown{kPgItemList, chosen, 0, 0, kPgItemLabel};
    CTL_ShowDependent(context, context->dialog, entry, &shown);
  }
  // The default refresh comes before the stuck and permission cases, because what it puts into the
  // combo would otherwise replace the emptied list or the disabled state.
  const int result = DefaultOf(context, event, wParam, lParam);
  const HWND combo = GetDlgItem(context->dialog, kPgItemCombo);
  const HWND label = GetDlgItem(context->dialog, kPgItemLabel);
  if (stuck) {
    // The combo cannot offer choices for this setting, so its list is emptied and the label shows
    // the fixed text instead. If that string fails to load, the label keeps its text. Both stay
    // visible but disabled.
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    char16_t text[kTextChars + 1] = {};
    if (sys_LoadString(kPgStrFixed, text, kTextChars + 1) != 0) SetWindowTextW(label, text);
    for (const HWND w : {combo, label}) CTL_ShowByState(w, kShownDisabled);
  } else if (context->permission == 0 && chosen != kPgNoSetting) {
    for (const HWND w : {combo, label}) CTL_ShowByState(w, kShownDisabled);
  }
  return result;
}

// Returns 0 only when the typed number equals the stored setting and 1 in every other case. The
// value is written once the text has parsed, so a caller can get a valid number together with a
// result of 1.
int PG_ReadEditNumber(const EDITDESC* desc, int32_t* value, HWND dialog, const CTLENTRY* entry) {
  if (desc == nullptr || value == nullptr || entry == nullptr) return 1;
  const HWND edit = GetDlgItem(dialog, entry->controlId);
  if (edit == 0) return 1;
  const uint32_t limit = desc->maxLength;
  std::array<char16_t, 64> text{};
  // The fixed buffer supports limits up to 62; a larger one is rejected before the window is read.
  if (limit + 2 > text.size()) return 1;
  // Room is given for one character past the limit and the terminator, so text that is too long is
  // noticed and not silently cut. With a limit of 3 the size is 5: "1000" returns length 4 and is
  // refused, where a size of 4 would have read it as 100.
  const int length = GetWindowTextW(edit, text.data(), static_cast<int>(limit + 2));
  if (length < 0 || static_cast<uint32_t>(length) > limit) return 1;
  char* narrow = nullptr;
  DWORD bytes = 0;
  if (UTL_ToNarrowCp(text.data(), &narrow, &bytes) == 0) return 1;
  int32_t parsed = 0;
  const int ok = UTL_ParseLong(narrow, &parsed);
  // The narrow copy is released before the parse result is tested, so neither outcome leaks it.
  GlobalFree(narrow);
  if (ok == 0) return 1;
  *value = parsed;
  DRV_DEVMODE* devmode = nullptr;
  DRV_PRINTER_SETTINGS* settings = nullptr;
  const DDMID id = CTX_CurItemValue(dialog, entry);
  if (id == 0 || CTX_DevmodesFromDlg(dialog, &devmode, &settings) == 0) return 1;
  // Eight aligned bytes receive the setting in its own type, and ddd_VariantToInt turns them into
  // an integer by the type that the read reported.
  alignas(8) uint8_t raw[8] = {};
  uint16_t type = 0;
  uint32_t size = sizeof raw;
  if (dma_GetValueEx(id, devmode, settings, &type, &size, raw) != 0) return 1;
  return ddd_VariantToInt(type, raw) == parsed ? 0 : 1;
}

int PG_G13Edit1010(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr) return 0;
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  int32_t low = 0, high = 0, typed = 0;
  // Leaving the field with a number out of range shows the box and puts the focus back. Returning
  // 1 here skips the kind's handler for this event.
  if (entry != nullptr && event == WM_COMMAND && LOWORD(wParam) == kPgScaleEdit && HIWORD(wParam) == kEnKillFocus &&
      ScaleOutOfRange(context, entry, &low, &high, &typed)) {
    ShowRangeBox(context, low, high);
    FocusOn(context->dialog, kPgScaleEdit);
    return 1;
  }
  // The page is about to be left while the field still has the focus, so the field has not yet
  // sent its own focus notification. The focus test keeps this branch from running when the user
  // is elsewhere on the page.
  if (entry != nullptr && CTL_NotifyCode(event, lParam) == static_cast<int>(PSN_KILLACTIVE) &&
      HasFocus(context->dialog, kPgScaleEdit) && ScaleOutOfRange(context, entry, &low, &high, &typed)) {
    // Moving the focus away makes the edit field send EN_KILLFOCUS, which comes back into the
    // branch above. The warning is therefore shown from there and not a second time here.
    FocusOn(context->dialog, kPgScaleFocus);
    return 1;
  }
  return DefaultThenLock(context, event, wParam, lParam);
}

// Answers 1 whenever there is nothing to complain about, which includes a missing or disabled
// field. Only an enabled, empty field gives 0.
uint16_t PG_NameTextFilled(const CTLCALLCTX* context) {
  if (context == nullptr) return 1;
  const HWND edit = GetDlgItem(context->dialog, kPgNameEdit);
  if (edit == 0 || IsWindowEnabled(edit) == 0) return 1;
  return GetWindowTextLengthW(edit) > 0 ? 1 : 0;
}

int PG_WarnEmptyName(const CTLCALLCTX* context) {
  if (context == nullptr) return 1;
  const char16_t* spool = ddd_ListGetTitle(CTX_OptionListOfItem(context, kPgSpoolMode));
  const char16_t* name = ddd_ListGetTitle(CTX_OptionListOfItem(context, kPgJobName));
  char16_t needed[kTitleChars] = {}, missing[kTitleChars] = {};
  // The warning needs both setting titles and both strings. If one is unavailable no box is shown,
  // and the result is 1 all the same, so it does not tell whether the user saw anything.
  if (spool == nullptr || name == nullptr || sys_LoadString(kPgStrNeeded, needed, kTitleChars) == 0 ||
      sys_LoadString(kPgStrMissing, missing, kTitleChars) == 0)
    return 1;
  char16_t* text = nullptr;
  // The argument order is fixed by the resource text: the spool setting with its state, then the
  // name setting with its state.
  if (UTL_FormatResString(nullptr, &text, 0, kPgStrNameWarning, spool, missing, name, needed) == 0) return 1;
  UTL_ResMessageBox(context->dialog, kStrCaption, nullptr, MB_ICONWARNING, kUiNone, text);
  GlobalFree(text);
  return 1;
}

namespace {

// Spool mode as the model ships it: the model's defaults are a state the
// user can always keep, with or without a job name.
bool SpoolModeAtDefault(const CTLCALLCTX* context) {
  uint32_t value = 0;
  // Each failure in this function answers false, meaning not at the default, so NameMissing can
  // still report an empty name.
  if (context->model == nullptr || !PG_ReadSetting(context, kPgSpoolMode, &value)) return false;
  void* block = nullptr;
  uint8_t type = 0;
  if (ddd_GetAdjustedDefault(context->model->mainDataFile, context->model->linkedDataFile, kPgSpoolMode, &block,
                             &type) != DDD_OK ||
      block == nullptr) {
    GlobalFree(block);
    return false;
  }
  uint32_t fallback = 0;
  // At most four bytes are copied into a zeroed variable. A two-byte block holding 01 00 gives 1,
  // and a longer block cannot overrun the variable.
  const size_t have = GlobalSize(block);
  std::memcpy(&fallback, block, have < 4 ? have : 4);
  GlobalFree(block);
  // GlobalSize may report more than the value occupies, so bytes past a short value can be copied
  // too. For types other than the two long ones only the low 16 bits count: 0xABCD0001 becomes 1.
  if (type != DMA_TYPE_LONG && type != DMA_TYPE_ULONG) fallback &= 0xFFFF;
  return value == fallback;
}

// A job name is needed once the user turned spool mode on: its box is
// ticked, its name field is enabled and empty.
bool NameMissing(const CTLCALLCTX* context) {
  // All three conditions must hold. An empty name passes while the box is clear, while the field
  // is disabled, or while spool mode still has the model's default value. The cheap window checks
  // come first and the default is fetched last.
  return NameCheckSet(context->dialog) && PG_NameTextFilled(context) == 0 && !SpoolModeAtDefault(context);
}

}  // namespace

int PG_G13Edit3294(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr) return 0;
  const HWND edit = GetDlgItem(context->dialog, kPgNameEdit);
  // The name is checked only when the page is about to lose activation, and only while the field
  // can be edited. Everything else goes to the default handling at the end.
  if (CTL_NotifyCode(event, lParam) == static_cast<int>(PSN_KILLACTIVE) && edit != 0 && IsWindowEnabled(edit) != 0) {
    UISESSION* session = CTX_SessionFromDlg(context->dialog);
    // PG_G13Button3312 sets pageMode to 1. It is cleared on first use, so the next attempt to
    // leave the page is checked again.
    if (session != nullptr && session->pageMode != 0) {
      // The information button asked for one leave without the check.
      session->pageMode = 0;
    } else if (NameMissing(context)) {
      PG_WarnEmptyName(context);
      // The field's edit data is dropped before the focus goes back to it. The return of 1 then
      // skips the kind's handler for this notification.
      CTL_FreeEditAux(context, CTX_GetCtlEntry(context));
      SetFocus(edit);
      return 1;
    }
  }
  return DefaultThenLock(context, event, wParam, lParam);
}

// Returning 0 without calling the default keeps the font dialog closed until a name is entered;
// the focus moves to the field that needs it.
int PG_G13Button3311(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (context != nullptr && event == WM_COMMAND && NameMissing(context)) {
    PG_WarnEmptyName(context);
    FocusOn(context->dialog, kPgNameEdit);
    return 0;
  }
  return DefaultOf(context, event, wParam, lParam);
}

int PG_G13Button3312(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  // The focus test limits the exemption to a command that comes while the button itself holds the
  // focus.
  if (context != nullptr && event == WM_COMMAND && HasFocus(context->dialog, kPgAboutButton)) {
    // The flag has to be set before the default handler opens the dialog, and it stays set until
    // PG_G13Edit3294 consumes it.
    if (UISESSION* session = CTX_SessionFromDlg(context->dialog)) session->pageMode = 1;
  }
  return DefaultOf(context, event, wParam, lParam);
}

int PG_G13Button1090(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr || event != WM_COMMAND) return 0;
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  if (entry == nullptr) return 0;
  // With permission the button follows its table row unchanged, whose data is kDefaults.
  if (context->permission != 0) return CTL_SubDialogButtonProc(context, event, wParam, lParam);
  // Without permission only the job-name pair goes back to its defaults:
  // the same entry with those keys as its data.
  CTLENTRY keyed = *entry;
  // The zero at the end of kNameKeys closes the list, so a key added there must stand before it.
  // The table row is constant and shared, which is why a copy is altered.
  keyed.data = kNameKeys;
  context->entry = &keyed;
  const int result = CTL_FocusAndOpen(context, event, wParam, lParam);
  // The replacement row lives on this function's stack, so the context must point at the table
  // again before returning. An early return added between the two assignments would leave a
  // dangling pointer.
  context->entry = entry;
  return result;
}
