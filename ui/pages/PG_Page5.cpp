// Page 5 of the device sheet.  Most of its controls stand for one of two
// settings, the chosen profile's; the two text fields show what the method
// and profile call for, so their limits and defaults follow the method.
#include "ui/pages/PG_Page5.h"

#include <cstring>
#include <string>

#include "platform/globalmem/GlobalMem.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/window/Controls.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/VST_Store.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/CTL_Shared.h"
#include "ui/CTX_Sheet.h"
#include "ui/DLG_SubDialog.h"
#include "ui/UTL_Display.h"
#include "ui/UTL_Text.h"
#include "ui/pages/FRM_UserPaper.h"
#include "ui/pages/PG_DevicePaper.h"
#include "ui/pages/PG_Page13.h"
#include "ui/pages/SUM_Dialog3790.h"

namespace {

// Tables and callbacks run groups 5, 46 and 47, where many controls edit one of two settings
// depending on the profile number. PG_ProfileSetting finds the setting for a control,
// P5MakeCurrent makes it the control's current item, and the default handler then shows and stores
// that item. The two text fields go further: PG_ChooseEditSetting derives their setting from the
// current item of the method list, so that list has to be refreshed before them. Two kinds of
// state outlive a call: the changeable edit descriptions, which carry the length limit, and the
// method kept in the session, to which a refused cut returns.
constexpr uint32_t kCapAddressLock = 0x2000000, kCapUserName = 0x1000000, kCapEncodedSecond = 0x40000000;
constexpr uint32_t kCapNoAccounts = kDddCapabilityBit + 44, kCapNoProfileName = kDddCapabilityBit + 58,
                   kCapNoSecondField = kDddCapabilityBit + 66;
// The first four form two pairs by profile: 5179 goes with 5181 and 5180 with 5182.
// PG_ShowSecondAddress relies on this pairing to find the code that belongs to an address.
constexpr DDMID kFirstAddress = 5179, kSecondAddress = 5180, kFirstCode = 5181, kSecondCode = 5182, kAddressLock = 5165,
                kProfileLockOff = 5186;
// These are the states given to CTL_ShowByState: 0 shows a control, 1 shows it disabled and 6
// hides it.
constexpr uint16_t kHidden = 6, kShown = 0, kShownDisabled = 1;
constexpr int32_t kProfileButton = 3581, kAccountsLabel = 3528;
constexpr int32_t kPgFontTableButton = 1066;
constexpr uint32_t kMethodUser = 0, kMethodNamed = 7;
// Buffers made with the last two have one place more for the terminating zero.
constexpr uint32_t kFieldTextChars = 128, kNameChars = 33, kAddressChars = 25;
constexpr uint16_t kResolvePage = kCtlResolveOnActive | kCtlResolveOnChange;

// One control with its two settings: first is used while the profile is 0, second for another
// profile.
struct PROFILEROW {
  int32_t control;
  DDMID first, second;
};
// Both settings of a row must also be among the items of the control's entry in kGroup47, because
// P5MakeCurrent changes nothing for an id it does not find there. The radios 3521 and 3524 share
// one pair. The name and second text fields are absent, since their setting depends on the method
// too.
constexpr PROFILEROW kProfileRows[] = {{3521, 5164, 5165}, {3524, 5164, 5165}, {kPgMethodList, 5127, 5178},
                                       {3523, 5166, 5167}, {kPgAddress, 5179, 5180}, {kPgSecondAddress, 5181, 5182},
                                       {3525, 5168, 5169}, {3526, 5170, 5171},     {3527, 5172, 5173}};


const char16_t* P5TextOf(const CTLCALLCTX* context, DDMID id) {
  return static_cast<const char16_t*>(dma_GetValuePointer(context->devmode, context->settings, id));
}

// A control without a handler answers 0. Callbacks change the current item before this call and
// adjust windows after it, because the handler works on the current item.
int P5Default(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const CTLPROC handler = CTX_GetCtlHandler(context);
  return handler != nullptr ? handler(context, event, wParam, lParam) : 0;
}

bool P5IsRefresh(UINT event, LPARAM lParam) { return CTL_IsRefresh(event, lParam); }
bool P5IsActivation(UINT event, LPARAM lParam) { return CTL_NotifyCode(event, lParam) == static_cast<int>(PSN_SETACTIVE); }

UISESSION* P5Session(const CTLCALLCTX* context) { return CTX_SessionFromDlg(context->dialog); }
bool P5HasCap(const CTLCALLCTX* context, uint32_t cap) { return UTL_HasCap(P5Session(context), cap) != 0; }

// An id the dialog does not have is skipped, which lets one callback serve dialogs with different
// controls.
void P5Show(HWND dialog, int32_t id, uint16_t state) {
  if (const HWND window = GetDlgItem(dialog, id)) CTL_ShowByState(window, state);
}

// The label goes with its control, so that no caption is left beside a hidden field; an entry with
// kUiNone has none to change.
void P5ShowWithLabel(HWND dialog, const CTLENTRY* entry, uint16_t state) {
  P5Show(dialog, entry->controlId, state);
  if (entry->labelId != kUiNone) P5Show(dialog, entry->labelId, state);
}

// Makes setting id the entry's current item.
void P5MakeCurrent(const CTLCALLCTX* context, const CTLENTRY* entry, DDMID id) {
  // An id that is not among the entry's items leaves the current item as it was, without an error.
  uint32_t index = 0;
  if (CTX_FindItemIndex(entry, id, &index) != 0) CTX_SetCurItem(context->dialog, entry, static_cast<int32_t>(index));
}

// Reads the entry's data as EDITDATA, so it suits edit entries only. Null comes back when the
// entry or its data is missing, and the two text callbacks then answer 1.
const EDITDESC* P5EditDesc(const CTLENTRY* entry) {
  const auto* data = entry != nullptr ? static_cast<const EDITDATA*>(entry->data) : nullptr;
  return data != nullptr ? data->desc : nullptr;
}

// The field's dependent-control record: list 1061's method, compared.
DEPENDREC P5DependOn(DDMID method, uint32_t value, const CTLENTRY* entry) {
  // The record carries the label as well, so a field that depends on the method is shown or hidden
  // together with its caption.
  return DEPENDREC{kPgMethodList, method, 1, value, entry->labelId};
}

// The dependent list is shown and active.
bool P5DependentActive(CTLCALLCTX* context, const CTLENTRY* entry, const DEPENDREC& record) {
  int shown = 0;
  // Both parts are needed: the record must be found and its list must be shown. A dependent field
  // that is not showing is not treated as active.
  return CTL_FindDependent(context, context->dialog, entry, &record, &shown) != 0 && shown != 0;
}

// The mutable limits of the two text fields: their length follows the
// method, and field 1347 may hold an encoded text.  A text the check
// refuses is explained in a box, and the page stays.
UINT gNameSingle[] = {9235, 9220, 9221, 0}, gNameDouble[] = {9222, 0};
// The limits count bytes, not characters: 32 bytes hold 32 single-byte characters but only 16
// double-byte ones.
constexpr uint32_t kNameBytes = 32, kSecondBytes = 24;
constexpr int32_t kTextRefused = 9283;
// Not const, because PG_G5Edit1343 rewrites maxLength at a refresh that shows a text. Groups 5 and
// 47 use this same object, so a limit set on one dialog is in force on the other until its next
// refresh.
EDITDESC gNameDesc{kEditCutOrEmpty, kNameBytes, {{gNameSingle, gNameDouble, nullptr, nullptr}, kTextRefused}, {0, 0},
                   0xFFFF, nullptr};
EDITDESC gSecondDesc{kEditCutOrEmpty, kSecondBytes, {{gNameSingle, gNameDouble, nullptr, nullptr}, kTextRefused}, {0, 0},
                     0xFFFF, nullptr};
const EDITDATA kNameData{&gNameDesc, nullptr};
const EDITDATA kSecondData{&gSecondDesc, nullptr};
// The fields for the profile name and the two address texts have a fixed limit, so their
// description can be const and shared.
const EDITDESC kTextDesc{kEditCutOrEmpty, 32, {{gNameSingle, gNameDouble, nullptr, nullptr}, kTextRefused}, {0, 0},
                         0xFFFF, nullptr};
const EDITDATA kTextData{&kTextDesc, nullptr};
const LISTDESC kComboDesc{kListOptionRows, kListShowValue, 0, kListStateIcons, nullptr, nullptr, nullptr};
const DLGDEF kDialog514{514, DLG_Proc514, static_cast<uint32_t>(kFrmGroup), kUiNone, 0, nullptr, 0};
const DLGDEF kDialog3520{3520, DLG_Proc3520, 47, kUiNone, 0, nullptr, 0};
// The same three-record chain serves each dialog button: the open record says modal, this one
// leads to the dialog, and the DLGDEF gives template, procedure and group.
const SUBDLGDATA kPaperSizes{&kDialog514, 0, 0};
const SUBDLGDATA kProfiles{&kDialog3520, 0, 0};
const SUBDLGREC kOpenPaperSizes{kSubModal, &kPaperSizes, 0};
const SUBDLGREC kOpenProfiles{kSubModal, &kProfiles, 0};
// The font substitution table is the printer's: its dialog opens from the
// device page.
const DLGDEF kDialog513{513, DLG_Proc513, 23, kUiNone, 0, nullptr, 0};
const SUBDLGDATA kFontTable{&kDialog513, 0, 0};
const SUBDLGREC kOpenFontTable{kSubModal, &kFontTable, 0};
// A user who may not change the paper sizes or the font table may still
// read them.
constexpr uint32_t kP5Readable = kCtlEnabledWithoutPermission;
const SUBDLGREC kDefaults{kSubDefaults, nullptr, 0};
// The profile's two ways of taking the job owner's details: asked when
// printing (the option "On") or the details on this dialog.
constexpr int32_t kKindRadios[] = {3521, 3524};
const RADIOSET kKindSet{2, kKindRadios};

// Takes one or more items, so a control that can stand for several settings lists them all. The
// callbacks can only switch to an item listed here.
#define ITEMS(name, ...) constexpr CTLITEM name[] = {__VA_ARGS__}
ITEMS(k5203, {5203, kResolvePage});
ITEMS(k5163, {5163, kResolvePage});
ITEMS(kMethod, {5127, kResolvePage}, {5178, kResolvePage});
// Together these are the settings PG_ChooseEditSetting can answer for the name field. A new answer
// there needs an item here, or the field would keep its former item.
ITEMS(kName, {36887, kResolvePage}, {5121, kResolvePage}, {5150, kResolvePage}, {kPgHiddenText, kResolvePage});
// 5148 and 5152 are the plain texts of the two profiles, 5161 and 5160 the encoded ones used in
// their place when the device has that capability.
ITEMS(kSecond, {5148, kResolvePage}, {5152, kResolvePage}, {5161, kResolvePage}, {5160, kResolvePage},
      {kPgHiddenText, kResolvePage});
ITEMS(k5138, {5138, kResolvePage});
ITEMS(k5153, {5153, kResolvePage});
ITEMS(k5202, {5202, kResolvePage});
ITEMS(k5201, {5201, kResolvePage});
ITEMS(k5200, {5200, kResolvePage});
ITEMS(k5186, {5186, kResolvePage});
ITEMS(kKind, {5164, kResolvePage}, {5165, kResolvePage});
ITEMS(kProfileName, {5166, kResolvePage}, {5167, kResolvePage});
ITEMS(kAccount, {5179, kResolvePage}, {5180, kResolvePage});
ITEMS(kAccountCode, {5181, kResolvePage}, {5182, kResolvePage});
ITEMS(kNotify, {5168, kResolvePage}, {5169, kResolvePage});
ITEMS(kLog, {5170, kResolvePage}, {5171, kResolvePage});
ITEMS(kConfirm, {5172, kResolvePage}, {5173, kResolvePage});
#undef ITEMS

// The item count comes from the array's own length, so adding an item to a list cannot leave a row
// with an outdated count.
template <size_t N>
constexpr CTLENTRY P5E(int32_t id, const CTLITEM (&items)[N], uint16_t kind, CTLPROC proc, const void* data,
                     int32_t label, int32_t help) {
  return CTLENTRY{id, static_cast<uint32_t>(N), items, kind, proc, data, label, help, nullptr};
}
// A button row has no items, no label and no help number; what it opens is in data.
constexpr CTLENTRY P5B(int32_t id, CTLPROC proc, const void* data) {
  return CTLENTRY{id, 0, nullptr, kCtlButton, proc, data, kUiNone, kUiNone, nullptr};
}

// The method list stands before the two text fields, which ask for its current item when they are
// refreshed. Moved behind them, it would leave them showing what the former method called for.
const CTLENTRY kGroup5[] = {
    P5E(3484, k5203, kCtlCheck, nullptr, nullptr, kUiNone, 9278),
    P5E(3474, k5163, kCtlList, nullptr, &kComboDesc, 3473, 9300),
    P5E(kPgMethodList, kMethod, kCtlList, PG_G5List1061, &kComboDesc, 1298, 9060),
    P5E(kPgNameField, kName, kCtlEdit, PG_G5Edit1343, &kNameData, 1299, 9061),
    CTLENTRY{1065, 0, nullptr, kCtlButton, nullptr, &kOpenPaperSizes, kUiNone, kUiNone, &kP5Readable},
    P5E(kPgSecondField, kSecond, kCtlEdit, PG_G5Edit1347, &kSecondData, 1300, 9062),
    P5B(1090, PG_G5Button1090, &kDefaults),
    P5E(1063, k5138, kCtlList, nullptr, &kComboDesc, 1301, 9063),
    P5E(3470, k5153, kCtlCheck, nullptr, nullptr, kUiNone, 9064),
    P5E(3483, k5202, kCtlList, PG_G3Button1090_2, &kComboDesc, 3482, 9275),
    P5E(3480, k5201, kCtlCheck, PG_G5Check3480, nullptr, kUiNone, 9276),
    P5E(3481, k5200, kCtlCheck, nullptr, nullptr, kUiNone, 9277),
    CTLENTRY{kPgFontTableButton, 0, nullptr, kCtlButton, nullptr, &kOpenFontTable, kUiNone, kUiNone, &kP5Readable},
};
// This variant of the page has no method list and no text fields. Those are in group 47, which
// button 3581 opens.
const CTLENTRY kGroup46[] = {
    P5E(3484, k5203, kCtlCheck, nullptr, nullptr, kUiNone, 9278),
    P5E(3479, k5186, kCtlCheck, nullptr, nullptr, kUiNone, 9262),
    P5E(3474, k5163, kCtlList, nullptr, &kComboDesc, 3473, 9300),
    P5B(kProfileButton, PG_G46Button3581, &kOpenProfiles),
    CTLENTRY{1065, 0, nullptr, kCtlButton, nullptr, &kOpenPaperSizes, kUiNone, kUiNone, &kP5Readable},
    P5B(1090, PG_G5Button1090, &kDefaults),
    P5E(1063, k5138, kCtlList, nullptr, &kComboDesc, 1301, 9063),
    P5E(3470, k5153, kCtlCheck, nullptr, nullptr, kUiNone, 9064),
    P5E(3483, k5202, kCtlList, PG_G3Button1090_2, &kComboDesc, 3482, 9275),
    P5E(3480, k5201, kCtlCheck, PG_G5Check3480, nullptr, kUiNone, 9276),
    P5E(3481, k5200, kCtlCheck, nullptr, nullptr, kUiNone, 9277),
    CTLENTRY{kPgFontTableButton, 0, nullptr, kCtlButton, nullptr, &kOpenFontTable, kUiNone, kUiNone, &kP5Readable},
};
// The row without a control comes first, so PG_G47Group hides settings before the controls
// refresh. The radios, check boxes and address texts share PG_G5List1061, which finds the setting
// by control id, and the method list again comes before the two text fields.
const CTLENTRY kGroup47[] = {
    CTLENTRY{kUiNone, 0, nullptr, kCtlGroup, PG_G47Group, nullptr, kUiNone, kUiNone, nullptr},
    P5E(3521, kKind, kCtlRadio, PG_G5List1061, &kKindSet, kUiNone, 9301),
    P5E(3524, kKind, kCtlRadio, PG_G5List1061, &kKindSet, kUiNone, 9306),
    P5E(kPgMethodList, kMethod, kCtlList, PG_G5List1061, &kComboDesc, 1298, 9302),
    P5E(kPgNameField, kName, kCtlEdit, PG_G5Edit1343, &kNameData, 1299, 9303),
    P5E(kPgSecondField, kSecond, kCtlEdit, PG_G5Edit1347, &kSecondData, 1300, 9304),
    P5E(3523, kProfileName, kCtlEdit, PG_G5List1061, &kTextData, 3522, 9305),
    P5E(kPgAddress, kAccount, kCtlEdit, PG_G5List1061, &kTextData, 3529, 9252),
    P5E(kPgSecondAddress, kAccountCode, kCtlEdit, PG_G5List1061, &kTextData, 3530, 9253),
    P5E(3525, kNotify, kCtlCheck, PG_G5List1061, nullptr, kUiNone, 9307),
    P5E(3526, kLog, kCtlCheck, PG_G5List1061, nullptr, kUiNone, 9308),
    P5E(3527, kConfirm, kCtlCheck, PG_G5List1061, nullptr, kUiNone, 9309),
    P5B(3534, nullptr, &kDefaults),
    P5B(3533, nullptr, &kDefaults),
};
const CTLGROUP kPage5Group = CTL_GroupOf(kGroup5, kUiPageHelp);
const CTLGROUP kPage46Group = CTL_GroupOf(kGroup46, kUiPageHelp);
const CTLGROUP kChild47Group = CTL_GroupOf(kGroup47, 0);

const CTLENTRY* P5Entry(const CTLCALLCTX* context, int32_t controlId) {
  return CTX_FindCtl(context->dialog, context->groupKey, controlId);
}

}  // namespace

// Keys not named here go on to FRM_Group, which also serves the paper dialog 514 that button 1065
// opens.
const CTLGROUP* PG_DeviceGroup(uint32_t key) {
  switch (key) {
    case 5: return &kPage5Group;
    case 46: return &kPage46Group;
    case 47: return &kChild47Group;
    case kSumSizeGroup: return SUM_Dialog3790Group(key);
    default: return FRM_Group(key);
  }
}

// ---- profiles --------------------------------------------------------------------

DDMID PG_ProfileSetting(const CTLCALLCTX* context, int32_t controlId) {
  // For control 3523 profile 0 gives 5166 and another profile 5167. A control without a row gives
  // 0, which callers take to mean that it has no pair.
  const uint32_t profile = PG_SettingNumber(context, kPgProfile);
  for (const PROFILEROW& r : kProfileRows)
    if (r.control == controlId) return profile == 0 ? r.first : r.second;
  return 0;
}

uint32_t PG_ProfileFlag(const CTLCALLCTX* context) {
  // Only the low byte of the profile's own setting counts, 5164 for profile 0 and 5165 otherwise.
  return PG_SettingNumber(context, PG_SettingNumber(context, kPgProfile) == 0 ? 5164 : 5165) & 0xFF;
}

// Looks at the text in the window, not at the stored setting, so it judges what the user has just
// typed. The name is missing only while the profile flag is 0; a single space counts as text.
int PG_NameMissing(const CTLCALLCTX* context) {
  char16_t text[kNameChars + 1] = {};
  GetDlgItemTextW(context->dialog, kPgNameField, text, kNameChars + 1);
  return PG_ProfileFlag(context) == 0 && text[0] == 0 ? 1 : 0;
}

void PG_ShowAddressControls(CTLCALLCTX* context, DDMID setting) {
  // The caller passes the setting of the control being refreshed, and only 5165 does the work.
  // With profile 0 the radios stand for 5164, so nothing happens here.
  if (setting != kAddressLock) return;
  const HWND d = context->dialog;
  // The lock turns two sets of controls opposite ways: while it is on, the text controls are shown
  // disabled and the check boxes 3525 to 3527 can be used, and while it is off it is the reverse.
  const bool locked = PG_SettingNumber(context, kAddressLock) != 0;
  for (const int32_t id : {kPgMethodList, kPgNameField, kPgSecondField, 3523, kPgAddress})
    P5Show(d, id, locked ? kShownDisabled : kShown);
  P5Show(d, kPgSecondAddress, locked ? kShownDisabled : kShown);
  for (const int32_t id : {3525, 3526, 3527}) P5Show(d, id, locked ? kShown : kShownDisabled);
}

// The second address can be used only while the first has text. With the first empty the second's
// stored text is erased, and its window is disabled so that nothing new can be typed there.
void PG_ShowSecondAddress(CTLCALLCTX* context, DDMID setting) {
  char16_t text[kAddressChars + 1] = {};
  GetDlgItemTextW(context->dialog, kPgAddress, text, kAddressChars + 1);
  if (text[0] != 0) {
    EnableWindow(GetDlgItem(context->dialog, kPgSecondAddress), 1);
    return;
  }
  // The setting passed is always that of the first address, and it decides which code is cleared:
  // 5179 clears 5181, otherwise it is 5182.
  const DDMID second = setting == kFirstAddress ? kFirstCode : kSecondCode;
  const char16_t* empty = u"";
  // The size of 2 bytes is the terminating zero of an empty UTF-16 string, and the value is passed
  // as a pointer to the string pointer.
  dma_SetValueEx(second, context->devmode, context->settings, DMA_TYPE_STRING, 2, &empty);
  P5Show(context->dialog, kPgSecondAddress, kShownDisabled);
}

int PG_G5List1061(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  // Without an entry there is no setting to choose, and the default handler gets the event
  // unchanged.
  if (entry == nullptr) return P5Default(context, event, wParam, lParam);
  const DDMID setting = PG_ProfileSetting(context, entry->controlId);
  const bool refresh = P5IsRefresh(event, lParam);
  // The item is switched before the default handler runs, so the handler shows the current
  // profile's value and not the one of the profile chosen before.
  if (refresh && setting != 0) P5MakeCurrent(context, entry, setting);
  const int result = P5Default(context, event, wParam, lParam);
  if (!refresh || setting == 0) return result;
  // With permission 0 the address lock decides if the device has it; otherwise profile 0 can be
  // seen but not changed. This comes after the default handler, whose refresh could enable the
  // control again.
  if (context->permission == 0) {
    if (P5HasCap(context, kCapAddressLock))
      PG_ShowAddressControls(context, setting);
    else if (PG_SettingNumber(context, kPgProfile) == 0)
      P5ShowWithLabel(context->dialog, entry, kShownDisabled);
  }
  if (setting == kFirstAddress || setting == kSecondAddress) PG_ShowSecondAddress(context, setting);
  // The second field's own refresh comes after the first's and would show
  // it again: it stays disabled while the first is empty.
  if (setting == kFirstCode || setting == kSecondCode)
    PG_ShowSecondAddress(context, setting == kFirstCode ? kFirstAddress : kSecondAddress);
  return result;
}

// ---- the two text fields --------------------------------------------------------

DDMID PG_ChooseEditSetting(const CTLCALLCTX* context, int32_t field, DDMID* method, uint32_t* value) {
  // Chooses in steps: the method first, then the field, then the profile, and last the encoded
  // form. For the named method and profile 0 the name field shows 5121 and the second field 5152,
  // which becomes 5160 when the device encodes the second text.
  const uint32_t profile = PG_SettingNumber(context, kPgProfile);
  const CTLENTRY* list = P5Entry(context, kPgMethodList);
  const CTLITEMREC* current = list != nullptr ? CTX_CurItemOfCtl(context->dialog, list) : nullptr;
  // A method list without a current item gives setting 0, which leads to the hidden text below.
  const DDMID methodSetting = current != nullptr ? current->id : 0;
  const uint32_t option = methodSetting != 0 ? PG_SettingNumber(context, methodSetting) : 0;
  // Both results are written before the early returns, so a caller can build its dependent-control
  // record even when the answer is the hidden text.
  if (method != nullptr) *method = methodSetting;
  if (value != nullptr) *value = option;
  // The short methods name their job with the profile's text as the named
  // method does, less the room they keep for themselves; the name field
  // shows that text for them too, so that their shorter limit applies.
  const bool shortMethod = option == kPgShortMethodA || option == kPgShortMethodB;
  if (methodSetting == 0 || (option != kMethodUser && option != kMethodNamed && !shortMethod)) return kPgHiddenText;
  // The short methods use only the name; the second field has nothing to show for them.
  if (shortMethod && field != kPgNameField) return kPgHiddenText;
  // Without the user-name capability the first method shows nothing.
  if (option == kMethodUser && !P5HasCap(context, kCapUserName)) return kPgHiddenText;
  DDMID chosen = kPgHiddenText;
  if (field == kPgNameField)
    chosen = option == kMethodUser ? kPgUserText : profile == 0 ? 5121 : 5150;
  else if (field == kPgSecondField)
    chosen = profile == 0 ? 5152 : 5148;
  if (P5HasCap(context, kCapEncodedSecond)) {
    if (chosen == 5148) chosen = 5161;
    if (chosen == 5152) chosen = 5160;
  }
  return chosen;
}

int PG_DefaultUserText(const EDITDESC* desc, uint32_t maxBytes, char16_t* text, uint32_t chars) {
  // With no buffer there is nowhere to write even a terminating zero, so the call fails before
  // asking for the name.
  if (text == nullptr || chars == 0) return 0;
  // A Windows user name has at most 256 characters, and one more place holds the terminating zero.
  char16_t name[257] = {};
  DWORD length = 257;
  const bool have = sys_GetCurrentUserName(name, &length) != 0 && name[0] != 0;
  const UINT* const* classes = desc != nullptr ? desc->check.classes : nullptr;
  // A name that is too long or holds a refused character is replaced by the unknown-user text as a
  // whole, not shortened to a different name. The length is measured in bytes and tested before
  // the characters.
  const bool passes =
      have && UTL_ByteLength(name) <= maxBytes &&
      UTL_ValidateText(name, classes != nullptr ? classes[0] : nullptr, classes != nullptr ? classes[1] : nullptr,
                       classes != nullptr ? classes[2] : nullptr, classes != nullptr ? classes[3] : nullptr,
                       desc != nullptr ? desc->flags : 0, 0) == 1;
  std::u16string shown = passes ? std::u16string(name) : std::u16string(kPgUnknownUser);
  // First cut to the buffer in characters, then to maxBytes below. A buffer of 129 takes at most
  // 128 characters, and the copy includes the terminating zero.
  if (shown.size() >= chars) shown.resize(chars - 1);
  std::char_traits<char16_t>::copy(text, shown.c_str(), shown.size() + 1);
  return UTL_CutToBytes(maxBytes, text, nullptr);
}

// Asks whether a text too long for the new method may be cut. kPgGoOn means that it was cut and
// stored and the refresh can go on, 0 that the former method was restored, and 1 that something
// failed.
int PG_ConfirmCutText(CTLCALLCTX* context, const CTLENTRY* entry, DDMID setting, uint32_t maxBytes) {
  char16_t field[kFieldTextChars + 1] = {};
  GetDlgItemTextW(context->dialog, entry->controlId, field, kFieldTextChars + 1);
  char16_t* message = nullptr;
  if (UTL_FormatResString(nullptr, &message, 0, kPgCutMessage, field) != 1) return 1;
  const int answer = UTL_ResMessageBox(context->dialog, kStrCaption, nullptr, MB_ICONINFORMATION | MB_OKCANCEL, kUiNone,
                                       message);
  // The formatted message is allocated for this call and is needed only while the box is open.
  GlobalFree(message);
  UISESSION* session = P5Session(context);
  if (answer == IDOK) {
    // The message shows the text in the field, but the cut is made on the stored text, which is
    // the one the shorter limit applies to.
    const char16_t* stored = P5TextOf(context, setting);
    if (stored == nullptr) return 1;
    std::u16string text(stored);
    // The added zero puts the end of the text inside the string's own length, so the cut can work
    // in the buffer directly.
    text.push_back(0);
    // Cut on a character boundary: a double-byte character stays whole.
    if (UTL_CutToBytes(maxBytes, &text[0], nullptr) == 0) return 1;
    const char16_t* cut = text.c_str();
    // Counts up to the first zero, because the string object keeps its old length after the cut. A
    // remaining text of 3 characters is stored as 8 bytes: 3 and the terminating zero, 2 bytes
    // each.
    const auto bytes = static_cast<uint32_t>((std::char_traits<char16_t>::length(cut) + 1) * sizeof(char16_t));
    return dma_SetValueEx(setting, context->devmode, context->settings, DMA_TYPE_STRING, bytes, &cut) == DMA_OK
               ? kPgGoOn
               : 1;
  }
  if (answer != IDCANCEL || session == nullptr) return 1;
  // Back to the method shown before, as if the user had chosen it.
  const CTLENTRY* list = P5Entry(context, kPgMethodList);
  const CTLITEMREC* current = list != nullptr ? CTX_CurItemOfCtl(context->dialog, list) : nullptr;
  if (current == nullptr) return 1;
  // The session still holds the method shown before, because PG_G5Edit1343 records the new one
  // only after this function has told it to go on.
  const uint16_t previous = CTX_GetDeviceMode(session);
  if (dma_SetValueEx(current->id, context->devmode, context->settings, 3, 2, &previous) != DMA_OK) return 1;
  const uint16_t keys[] = {current->id, 0};
  // The context's own list of changed keys is passed on when there is one; otherwise a zero-ended
  // list with just the method setting stands in for it.
  CTL_NotifyChanged(context, CTX_GetKeyList(context) != nullptr ? CTX_GetKeyList(context) : keys);
  CTX_SetDeviceMode(session, previous);
  return 0;
}

namespace {

// What a text field shows now, with its dependent-control record.
struct P5FIELD {
  // Worked out once per call and used throughout, so the setting, the method and the dependent
  // record of one event always belong together.
  DDMID chosen, method;
  uint32_t value;
  DEPENDREC depend;
};
P5FIELD P5Choose(const CTLCALLCTX* context, const CTLENTRY* entry) {
  P5FIELD f{};
  // Fills method and value as well, so it must come before the dependent record that is built from
  // them.
  f.chosen = PG_ChooseEditSetting(context, entry->controlId, &f.method, &f.value);
  f.depend = P5DependOn(f.method, f.value, entry);
  return f;
}

}  // namespace

int PG_G5Edit1343(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  // Removing const is valid only because the descriptions behind the name and second fields are
  // changeable objects. An entry using kTextDesc, which is const, must not be given this callback.
  auto* desc = const_cast<EDITDESC*>(P5EditDesc(entry));
  UISESSION* session = P5Session(context);
  if (desc == nullptr || session == nullptr) return 1;
  const HWND field = GetDlgItem(context->dialog, entry->controlId);
  const CTLENTRY* list = P5Entry(context, kPgMethodList);
  // Without a current method nothing says what the field should show, so it is hidden and the
  // event ends here.
  if (list == nullptr || CTX_CurItemOfCtl(context->dialog, list) == nullptr) {
    CTL_ShowByState(field, kHidden);
    return 0;
  }
  const P5FIELD f = P5Choose(context, entry);
  const DDMID chosen = f.chosen;
  const uint32_t value = f.value;
  const DEPENDREC& depend = f.depend;
  const bool refresh = P5IsRefresh(event, lParam);
  if (refresh) {
    // On activation the method now in force becomes the one to return to; a later refresh with
    // another method still finds it in the session.
    if (P5IsActivation(event, lParam)) CTX_SetDeviceMode(session, static_cast<uint16_t>(value));
    P5MakeCurrent(context, entry, chosen);
    if (chosen != kPgHiddenText) {
      // The limit starts again from the field's own length at every
      // refresh, so that a range that cannot be read does not shorten the
      // field once more each time the short methods come back.
      int32_t low = 0, high = 0;
      uint32_t limit = desc == &gSecondDesc ? kSecondBytes : kNameBytes;
      if (CTX_GetRange(context, entry, &low, &high) != 0 && high > 0) limit = static_cast<uint32_t>(high);
      desc->maxLength = limit;
      // The comparison keeps the subtraction from giving zero or wrapping round in the unsigned
      // limit: a limit no larger than the room is left unchanged.
      if ((value == kPgShortMethodA || value == kPgShortMethodB) && desc->maxLength > kPgMethodRoom) {
        desc->maxLength -= kPgMethodRoom;
        const char16_t* stored = P5TextOf(context, chosen);
        if (stored != nullptr && UTL_ByteLength(stored) > desc->maxLength) {
          const int answer = PG_ConfirmCutText(context, entry, chosen, desc->maxLength);
          // An early return here skips recording the new method below, so the session goes on
          // naming the one before.
          if (answer != kPgGoOn) return answer;
        }
      }
    }
    CTX_SetDeviceMode(session, static_cast<uint16_t>(value));
    CTL_ShowDependent(context, context->dialog, entry, &depend);
    // EM_LIMITTEXT counts characters while maxLength counts bytes, so the two agree only for
    // single-byte text.
    SendMessageW(field, EM_LIMITTEXT, desc->maxLength, 0);
  }
  // A field the method hides cannot be asked for: the dialog would never
  // close with OK.
  if (event == kCtlCommit && chosen != kPgHiddenText && P5HasCap(context, kCapAddressLock) &&
      PG_NameMissing(context) != 0) {
    // Answering 1 before the default handler runs keeps the empty name from being committed. The
    // test applies only on devices with the address lock, and only while the profile flag is 0.
    UTL_ResMessageBox(context->dialog, kStrCaption, nullptr, MB_ICONWARNING, kPgNameMessage, nullptr);
    return 1;
  }
  const int result = P5Default(context, event, wParam, lParam);
  if (!refresh) return result;
  // The method asks for no text here: the field and its label go.
  if (chosen == kPgHiddenText) {
    // Done after the default handler, whose refresh could show the field again.
    P5ShowWithLabel(context->dialog, entry, kHidden);
    return result;
  }
  if (chosen == kPgUserText) {
    char16_t text[kFieldTextChars + 1] = {};
    // The user's name is put into the window only, after the default handler has shown the stored
    // item; here it is not written to the settings.
    PG_DefaultUserText(desc, desc->maxLength, text, kFieldTextChars + 1);
    SetWindowTextW(field, text);
  }
  // The field is enabled only when the profile flag is not 1 and the profile lock setting is not
  // 0. The user's own name can then be selected but not edited, while the other texts can be
  // changed.
  if (PG_ProfileFlag(context) != 1 && PG_SettingNumber(context, kPgProfileLock) != 0) {
    EnableWindow(field, 1);
    SendMessageW(field, EM_SETREADONLY, chosen == kPgUserText ? 1 : 0, 0);
  } else {
    EnableWindow(field, 0);
  }
  // Comes last so that it overrides the enabling above: with permission 0 the texts of profile 0
  // stay visible but cannot be edited.
  if (context->permission == 0 && P5DependentActive(context, entry, depend) && PG_SettingNumber(context, kPgProfile) == 0)
    P5ShowWithLabel(context->dialog, entry, kShownDisabled);
  return result;
}

// Follows the same path as the name field, but clears its text when the method changes instead of
// asking about a cut.
int PG_G5Edit1347(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  auto* desc = const_cast<EDITDESC*>(P5EditDesc(entry));
  if (desc == nullptr) return 1;
  const P5FIELD f = P5Choose(context, entry);
  const DDMID chosen = f.chosen, method = f.method;
  const DEPENDREC& depend = f.depend;
  const bool refresh = P5IsRefresh(event, lParam);
  if (refresh) {
    // The encoded pair of the second text keeps its text encoded.
    if (P5IsActivation(event, lParam) && P5HasCap(context, kCapEncodedSecond)) desc->flags |= kEditEncoded;
    // Has to come before the default handler, so that the text of the setting chosen now is shown
    // and not that of the former method.
    P5MakeCurrent(context, entry, chosen);
    CTL_ShowDependent(context, context->dialog, entry, &depend);
    // The text belonged to the former method, so it is emptied when the method is among the
    // changed keys; a refresh for another reason keeps it.
    if (method != 0 && CTX_HasKey(context, method) != 0) {
      // A separate record for the chosen setting carries the write, so the entry's own items are
      // not touched. The list of changed keys that comes back is freed at once.
      CTLITEMREC item{chosen, DMA_TYPE_STRING, 0, 0};
      const char16_t* empty = u"";
      uint16_t* keys = nullptr;
      const int written = CTL_WriteCtlValue(context, entry, &item, DMA_TYPE_STRING, &empty, &keys);
      GlobalFree(keys);
      if (written == 0) return 1;
    }
  }
  const int result = P5Default(context, event, wParam, lParam);
  if (!refresh) return result;
  if (chosen == kPgHiddenText) {
    P5ShowWithLabel(context->dialog, entry, kHidden);
    return result;
  }
  // The restrictions below apply to permission 0 only.
  if (context->permission != 0) return result;
  uint16_t state = 0, code = 0;
  // A setting the device hides takes its field and label away first. Otherwise only 5148 and 5161,
  // the texts used when the profile is not 0, stay editable, and 5152 and 5160 are shown disabled.
  if (CTX_GetState(context->dialog, chosen, &state, &code) != 0 && state == kHidden)
    P5ShowWithLabel(context->dialog, entry, kHidden);
  else if (P5DependentActive(context, entry, depend) && chosen != 5148 && chosen != 5161)
    P5ShowWithLabel(context->dialog, entry, kShownDisabled);
  return result;
}

// ---- the rest of the page --------------------------------------------------------

int PG_G47Group(CTLCALLCTX* context, UINT event, WPARAM, LPARAM lParam) {
  const HWND d = context->dialog;
  // With permission 0 and profile 0 the whole dialog is shown but disabled, including the radios
  // and the two buttons for defaults. It happens on activation, before the rows that follow in the
  // table have their turn.
  if (P5IsActivation(event, lParam) && context->permission == 0 && PG_SettingNumber(context, kPgProfile) == 0)
    for (const int32_t id : {kPgMethodList, kPgNameField, kPgSecondField, 3523, kPgAddress, kPgSecondAddress, 3525,
                             3526, 3527, 3521, 3524, 3533, 3534})
      P5Show(d, id, kShownDisabled);
  if (!P5IsRefresh(event, lParam)) return 0;
  if (P5HasCap(context, kCapNoAccounts)) {
    // This label has no row in kGroup47, so no other callback would hide it.
    P5Show(d, kAccountsLabel, kHidden);
    // Both profiles' settings are marked hidden as well as the windows, so a later refresh of the
    // address controls finds the hidden state whichever profile is chosen.
    for (const DDMID id : {5179, 5180, 5181, 5182}) CTX_SetGroupValue(d, id, kHidden);
    P5Show(d, kPgAddress, kHidden);
    P5Show(d, kPgSecondAddress, kHidden);
  }
  if (P5HasCap(context, kCapNoProfileName)) P5Show(d, 3523, kHidden);
  if (P5HasCap(context, kCapNoSecondField)) P5Show(d, kPgSecondField, kHidden);
  return 0;
}

int PG_G46Button3581(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  // The default handler goes first, so that the enabling below has the last word on a refresh.
  const int result = P5Default(context, event, wParam, lParam);
  if (!P5IsRefresh(event, lParam)) return result;
  // The session holds no outside object that could lock the profiles, so
  // only the device lock and the profile lock decide.
  const bool on = PG_SettingNumber(context, kPgProfileLock) != 0 && PG_SettingNumber(context, kProfileLockOff) == 0;
  EnableWindow(GetDlgItem(context->dialog, kProfileButton), on ? 1 : 0);
  return result;
}

int PG_G5Check3480(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  if (P5IsRefresh(event, lParam) && entry != nullptr && entry->itemCount > 0) {
    uint16_t count = 0;
    // A count that cannot be taken is treated as none, which hides the check box.
    if (vst_CountEntries(context->model, &count, 0) == 0) count = 0;
    // The state is set on the setting before the default handler runs, which then shows or hides
    // the control from it. It is set both ways, so the box comes back once there are entries.
    CTX_SetGroupValue(context->dialog, entry->items[0].id, count == 0 ? kHidden : kShown);
  }
  return P5Default(context, event, wParam, lParam);
}

int PG_G5Button1090(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (context->permission != 0) return CTL_SubDialogButtonProc(context, event, wParam, lParam);
  if (event != WM_COMMAND) return CTL_SubDialogButtonProc(context, event, wParam, lParam);
  // With permission 0 only the settings used when the profile is not 0 are reset: the method 5178,
  // the name 5150 and the second text 5148 with its encoded form 5161. Those of profile 0 keep
  // their values. If one default fails the function stops with 1, and the resets already made
  // remain.
  for (const DDMID id : {5178, 5150, 5148, 5161})
    if (dmd_ApplyItemDefault(context->model, context->devmode, id, context->settings) == 0) return 1;
  // Marks the context as changed, since this path does not go through the button procedure.
  CTX_SetResult(context, 1, nullptr, CTX_GetCtlEntry(context));
  SetFocus(GetDlgItem(context->dialog, 1090));
  return 0;
}

int PG_G3Button1090_2(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  // Adds nothing of its own: the list 3483 behaves as its default handler makes it.
  return P5Default(context, event, wParam, lParam);
}
