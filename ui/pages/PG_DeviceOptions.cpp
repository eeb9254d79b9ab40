// The device-options page, the paper child dialog and the layout
// sub-dialog.  Reading from the printer writes what it reports
// into the working settings: the printer facts and other options through
// the constraint check, the tray settings as they stand.
#include "ui/pages/PG_DeviceOptions.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "platform/window/Controls.h"
#include "platform/window/Window.h"
#include "settings/ddd/DDD_File.h"
#include "settings/ddd/DDD_Record.h"
#include "settings/model/DDD_Model.h"
#include "settings/model/DMD_ItemDefs.h"
#include "settings/store/USR_Margin.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/CTL_Engine.h"
#include "ui/CTL_Shared.h"
#include "ui/DLG_SubDialog.h"
#include "ui/UI_Session.h"
#include "ui/UTL_Display.h"
#include "ui/UTL_Text.h"
#include "ui/pages/DCF_DevComm.h"
#include "ui/pages/FAV_File.h"
#include "ui/pages/PG_DevicePaper.h"
#include "ui/pages/PIC_Bitmaps.h"
#include "ui/pages/PIC_Layers.h"

namespace {

// Every item table of groups 6, 14 and 20 carries these two flags, so a change here reaches all
// their controls at once.
constexpr uint16_t kDevResolve = kCtlResolveOnActive | kCtlResolveOnChange;
// States shared by two uses: 6 and 1 are compared with what the option and item lookups return,
// and all three are handed on to set options or show controls.
constexpr uint16_t kStateHidden = 6, kStateDisabled = 1, kStateShown = 0;
// With this capability the read button leaves the query flag alone, on success as on failure, and
// PG_G6Check1753 hides its check box.
constexpr uint32_t kCapNoStatusLink = 0xFFFF0000u + 50;
constexpr uint32_t kDevCapCommunity = 0xFFFF0000u + 49;
constexpr uint32_t kDevCapSnmpVersion = 0xFFFF0000u + 60;
constexpr uint32_t kCapAlternateLabels = 32;
constexpr DDMID kIdPaper = 8, kIdOrientation = 7, kIdPaperSource = 328, kIdBinding = 437, kIdLayout = 267;
constexpr DDMID kIdCustomPlaceholder = 36921, kIdPortText = 259, kIdSecondText = 1;
constexpr int32_t kPaperLabel = 1524, kPaperBitmap = 1527, kPaperPlace = 3620, kLayoutIcon = 1205;
// A named object and not a bare number, because CTX_FindOption takes the address of the value it
// looks for.
constexpr uint32_t kPaperCustomRange = 275;
constexpr UINT kCbnDropDown = 7;
constexpr DWORD kSunkenEdge = 512;  // WS_EX_CLIENTEDGE
constexpr uint32_t kTrayRows = 16;

// ---- group 6 ----
// The printer's installed options (the printer-settings block's unit and
// tray settings the model describes).
constexpr CTLITEM kOptions[] = {{4355, kDevResolve}, {4097, kDevResolve}, {4362, kDevResolve}, {4098, kDevResolve},
                                {4359, kDevResolve}, {4099, kDevResolve}, {4100, kDevResolve}, {4101, kDevResolve}};
constexpr CTLITEM kTray[] = {{kPgIdTray, kDevResolve}};
// The tray table's columns: the first setting of each of the 16 trays,
// then the same plus 15 and plus 30.
struct TrayColumn {
  CTLITEM items[kTrayRows];
};
// Built at compile time from the offset alone. Column(0) gives 6145 to 6159 and then 6220,
// Column(15) gives 6160 to 6174 and then 6235, Column(30) gives 6175 to 6189 and then 6250.
constexpr TrayColumn Column(DDMID offset) {
  TrayColumn c{};
  // The sixteenth tray does not follow on from the first fifteen: its settings start at 6220, so
  // row 15 is chosen apart instead of counting on to 6160, which is already the first setting of
  // the second column.
  for (uint32_t i = 0; i < kTrayRows; ++i)
    c.items[i] = {static_cast<DDMID>((i < 15 ? 6145 + i : 6220) + offset), kDevResolve};
  return c;
}
// kGroup6 points into these arrays, so they have to stay objects of static lifetime and cannot
// become temporaries.
constexpr TrayColumn kTrayPaper = Column(0), kTraySecond = Column(15), kTrayMedia = Column(30);
// The placeholder is the item PG_G6Edit1752 falls back to when the current media code has no name
// setting; the other five are the name settings it can switch to.
constexpr CTLITEM kCustomNames[] = {{kIdCustomPlaceholder, kDevResolve}, {6401, kDevResolve}, {6402, kDevResolve},
                                    {6403, kDevResolve},            {6404, kDevResolve}, {6405, kDevResolve}};
constexpr CTLITEM kReadState[] = {{kPgIdReadState, kDevResolve}};
constexpr CTLITEM kAddress[] = {{kPgIdAddress, kDevResolve}};
constexpr CTLITEM kAutoQuery[] = {{kPgIdAutoQuery, kDevResolve}};
constexpr CTLITEM kGroupItems[] = {{8210, kDevResolve}, {4129, kDevResolve}, {4609, kDevResolve}, {4610, kDevResolve},
                                   {4611, kDevResolve}, {4612, kDevResolve}, {4613, kDevResolve}, {4614, kDevResolve},
                                   {4615, kDevResolve}, {4616, kDevResolve}, {4617, kDevResolve}, {4618, kDevResolve},
                                   {4619, kDevResolve}, {4620, kDevResolve}, {4621, kDevResolve}};

const LISTDESC kRows{kListItemRows, kListShowTitle | kListShowValue, 60, kListStepOnDoubleClick, nullptr, nullptr,
                     nullptr};
// The trays are the options of the tray setting, one row each.
const LISTDESC kTrayRowsDesc{kListOptionRows, kListShowValue, 0, 0, nullptr, nullptr, nullptr};
const LISTDESC kCombo{kListOptionRows, kListShowValue, 0, kListStateIcons, nullptr, nullptr, nullptr};
const EDITDESC kTextDesc{kEditCutOrEmpty, 255, {{nullptr, nullptr, nullptr, nullptr}, 447}, {0, 0}, 0xFFFF, nullptr};
const EDITDATA kTextData{&kTextDesc, nullptr};
const SUBDLGREC kDevNoDialog{0, nullptr, 0};
const BITMAPDESC kOptionPicture{PIC_LayerSource, 0, nullptr, 0, 1, kPicButtonFace, 0};

// The second value of a row is the length of the item array beside it and has to be kept equal to
// it by hand. The three tray lists share PG_G6List1741, which tells them apart by control id. List
// 1046 and combo 3742 share the same eight options, the combo following the row chosen in the
// list.
const CTLENTRY kGroup6[] = {
    {kPgOptionList, 8, kOptions, kCtlItemList, nullptr, &kRows, kUiNone, kUiNone, nullptr},
    {kPgOptionCombo, 8, kOptions, kCtlList, PG_G6List3742, &kCombo, 3741, 9088, nullptr},
    {1310, 0, nullptr, kCtlBitmap, nullptr, &kOptionPicture, kUiNone, kUiNone, nullptr},
    {kPgTrayList, 1, kTray, kCtlItemList, PG_G6ItemList1739, &kTrayRowsDesc, 1740, 9089, nullptr},
    {kPgTrayPaper, kTrayRows, kTrayPaper.items, kCtlList, PG_G6List1741, &kCombo, 1745, 9090, nullptr},
    {kPgTrayPaperSecond, kTrayRows, kTraySecond.items, kCtlList, PG_G6List1741, &kCombo, 1746, 9091, nullptr},
    {kPgTrayMedia, kTrayRows, kTrayMedia.items, kCtlList, PG_G6List1741, &kCombo, 1747, 9092, nullptr},
    {kPgCustomName, 6, kCustomNames, kCtlEdit, PG_G6Edit1752, &kTextData, kUiNone, kUiNone, nullptr},
    {kPgReadButton, 1, kReadState, kCtlButton, PG_G6Button1749, &kDevNoDialog, kUiNone, kUiNone, nullptr},
    {1738, 1, kReadState, kCtlStateText, nullptr, nullptr, kUiNone, kUiNone, nullptr},
    {kPgAddressEdit, 1, kAddress, kCtlEdit, PG_G6Edit1750, &kTextData, 1751, kUiNone, nullptr},
    {kPgAutoQuery, 1, kAutoQuery, kCtlCheck, PG_G6Check1753, nullptr, kUiNone, 9312, nullptr},
    {kUiNone, 15, kGroupItems, kCtlGroup, nullptr, nullptr, kUiNone, kUiNone, nullptr},
};
// The row count is derived from the table, so a new row in kGroup6 needs no second change here.
const CTLGROUP kDeviceOptionsGroup{kGroup6, sizeof kGroup6 / sizeof kGroup6[0], kUiPageHelp, nullptr, nullptr, 0};

// ---- group 20 ----
constexpr CTLITEM k343[] = {{343, kDevResolve}};
constexpr CTLITEM k8[] = {{kIdPaper, kDevResolve}};
constexpr CTLITEM k7[] = {{kIdOrientation, kDevResolve}};
constexpr CTLITEM k327[] = {{327, kDevResolve}};
constexpr CTLITEM k328[] = {{kIdPaperSource, kDevResolve}};
constexpr CTLITEM k437[] = {{kIdBinding, kDevResolve}};
constexpr CTLITEM k342[] = {{342, kDevResolve}};
constexpr CTLITEM k445[] = {{445, kDevResolve}};
constexpr CTLITEM k1329[] = {{1329, kDevResolve}};
// The three radio buttons all edit setting 445. They are listed as 1780, 1782, 1781, the same
// order as their rows in kGroup20, and not by rising id.
constexpr int32_t kPathRadios[] = {1780, 1782, 1781};
const RADIOSET kPathSet{3, kPathRadios};
const LABELDESC kValueLabel{kLabelOptionName, 0};
const LABELDESC kTextLabel{kLabelString, 0};
const BITMAPDESC kPathPicture{PIC_PathSource, 0, nullptr, 0, 1, kPicButtonFace, 0};

// The rows of 1524 and 1527 have no items: their handlers work out what to show from settings that
// other controls edit, so they matter at a refresh and not as inputs.
const CTLENTRY kGroup20[] = {
    {1531, 1, k343, kCtlCheck, nullptr, nullptr, 1531, 9075, nullptr},
    {1529, 1, k8, kCtlList, PG_G20List1529, &kCombo, 1528, 9076, nullptr},
    {1007, 1, k7, kCtlList, nullptr, &kCombo, 1175, 9077, nullptr},
    {1530, 1, k327, kCtlLabel, nullptr, &kValueLabel, 1176, kUiNone, nullptr},
    {1009, 1, k328, kCtlList, nullptr, &kCombo, 1177, 9078, nullptr},
    {kPaperLabel, 0, nullptr, kCtlLabel, PG_G20Label1524, &kTextLabel, kUiNone, kUiNone, nullptr},
    {kPaperBitmap, 0, nullptr, kCtlBitmap, PG_G20Bitmap1527, &kPathPicture, kUiNone, kUiNone, nullptr},
    {1779, 1, k437, kCtlList, nullptr, &kCombo, 1778, 9079, nullptr},
    {1532, 1, k342, kCtlList, nullptr, &kCombo, 1178, 9080, nullptr},
    {1780, 1, k445, kCtlRadio, nullptr, &kPathSet, kUiNone, kUiNone, nullptr},
    {1782, 1, k445, kCtlRadio, nullptr, &kPathSet, kUiNone, kUiNone, nullptr},
    {1781, 1, k445, kCtlRadio, nullptr, &kPathSet, kUiNone, kUiNone, nullptr},
    {1533, 1, k1329, kCtlCheck, nullptr, nullptr, kUiNone, 9081, nullptr},
};
const CTLGROUP kPaperGroup{kGroup20, sizeof kGroup20 / sizeof kGroup20[0], 0, nullptr, nullptr, 0};

// ---- group 14 ----
constexpr CTLITEM k267[] = {{kIdLayout, kDevResolve}};
constexpr CTLITEM k1283[] = {{1283, kDevResolve}};
constexpr CTLITEM k268[] = {{268, kDevResolve}};
constexpr CTLITEM k269[] = {{269, kDevResolve}};
constexpr CTLITEM k36889[] = {{36889, kDevResolve}};
// Stored in tenths of a millimetre, shown scaled to whole millimetres; the
// engine turns on the decimals while inches are shown.
const EDITDESC kLengthDesc{kEditNumeric | kEditUnits, 8, {{nullptr, nullptr, nullptr, nullptr}, 445}, {2, 1}, 0xFFFF,
                           nullptr};
const EDITDATA kLengthData{&kLengthDesc, nullptr};
const SPINDESC kSpin{1};
const LABELDESC kStateLabel{kLabelStateOnly, 0};
constexpr int32_t kLayoutUnitIds[] = {1757, 1758};
const UNITPAIR kLayoutUnits{0, kLayoutUnitIds};
// Several controls stand on one setting: 1204, 1029, 1208 and 1202 on 268, and 1010, 1206, 1209
// and 1203 on 269. A new setting id therefore has to be changed in the item array, not in a single
// row.
const CTLENTRY kGroup14[] = {
    {1006, 1, k267, kCtlList, nullptr, &kCombo, 1200, 9261, nullptr},
    {1201, 1, k1283, kCtlCheck, nullptr, nullptr, kUiNone, 9072, nullptr},
    {1204, 1, k268, kCtlEdit, nullptr, &kLengthData, kUiNone, kUiNone, nullptr},
    {1010, 1, k269, kCtlEdit, nullptr, &kLengthData, kUiNone, kUiNone, nullptr},
    {1029, 1, k268, kCtlCombo, nullptr, &kSpin, kUiNone, kUiNone, nullptr},
    {1206, 1, k269, kCtlCombo, nullptr, &kSpin, kUiNone, kUiNone, nullptr},
    {1208, 1, k268, kCtlLabel, CTL_G14Label1208, &kStateLabel, kUiNone, kUiNone, nullptr},
    {1209, 1, k269, kCtlLabel, CTL_G14Label1208, &kStateLabel, kUiNone, kUiNone, nullptr},
    {1199, 0, nullptr, kCtlGroup, PIC_G3Group1282, nullptr, kUiNone, kUiNone, nullptr},
    {kLayoutIcon, 0, nullptr, kCtlGroup, PG_G14Group1205, nullptr, kUiNone, kUiNone, nullptr},
    {1202, 1, k268, kCtlLabel, CTL_G14Label1202, &kStateLabel, kUiNone, 9073, nullptr},
    {1203, 1, k269, kCtlLabel, CTL_G14Label1202, &kStateLabel, kUiNone, 9074, nullptr},
    {1756, 1, k36889, kCtlStateText, nullptr, nullptr, kUiNone, kUiNone, nullptr},
    {1757, 1, k36889, kCtlStateText, CTL_UnitRadioProc, &kLayoutUnits, kUiNone, 9205, nullptr},
    {1758, 1, k36889, kCtlStateText, CTL_UnitRadioProc, &kLayoutUnits, kUiNone, 9206, nullptr},
};
const CTLGROUP kLayoutGroup{kGroup14, sizeof kGroup14 / sizeof kGroup14[0], 0, nullptr, nullptr, 0};

// ---- helpers ----
int DefaultHandler(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const CTLPROC handler = CTX_GetCtlHandler(context);
  return handler != nullptr ? handler(context, event, wParam, lParam) : 0;
}

// False means the setting could not be read. The type is fetched only because the call demands it
// and is then dropped.
bool Number(const CTLCALLCTX* context, DDMID id, int32_t* value) {
  uint16_t type = 0;
  return CTL_ItemValue(context, id, &type, value) != 0;
}

// The size is in bytes and includes the terminator: an empty text is 2 bytes, one of five
// characters 12. What is passed on is the address of the pointer, not the text itself. The text
// must not be null, since its length is taken first.
void SetText(CTLCALLCTX* context, DDMID id, const char16_t* text) {
  const auto bytes = static_cast<int32_t>((std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t));
  dmd_SetItemValue(id, context->devmode, context->settings, bytes, DMA_TYPE_STRING, &text);
}

void SetFlag(CTLCALLCTX* context, DDMID id, uint32_t value) {
  dmd_SetItemValue(id, context->devmode, context->settings, 4, DMA_TYPE_FLAG, &value);
}

bool HasSessionCap(const CTLCALLCTX* context, uint32_t capability) {
  return UTL_HasCap(CTX_SessionFromDlg(context->dialog), capability) != 0;
}

// The two result texts and the query flag after a failed reading, and the
// one warning the user gets for it.
void QueryFailed(CTLCALLCTX* context, bool clearFlag) {
  SetText(context, kPgIdAddress, u"");
  SetText(context, kPgIdCommunity, u"");
  if (clearFlag && !HasSessionCap(context, kCapNoStatusLink)) SetFlag(context, kPgIdAutoQuery, 0);
  UTL_ResMessageBox(context->dialog, kStrCaption, nullptr, MB_OK | MB_ICONWARNING,
                    static_cast<int32_t>(kPgQueryFailedText), nullptr);
}

// The result is set to 1 for the current entry only while the change is being notified, and put
// back to 0 with no entry afterwards. The notification has to stay between the two calls.
void StoreChange(CTLCALLCTX* context) {
  CTX_SetResult(context, 1, nullptr, CTX_GetCtlEntry(context));
  CTL_NotifyChanged(context, nullptr);
  CTX_SetResult(context, 0, nullptr, nullptr);
}

// The group is fixed at 6, so this finds controls of the device-options page only; callers have to
// allow for null.
const CTLENTRY* Entry(HWND dialog, int32_t controlId) { return CTX_FindCtl(dialog, 6, controlId); }

// Which column of the tray table a per-tray list shows.
int TrayColumnOf(int32_t controlId) {
  return controlId == kPgTrayPaper ? 0 : controlId == kPgTrayPaperSecond ? 1 : 2;
}

}  // namespace

// The tables returned are static and shared; the caller does not own them.
const CTLGROUP* PG_DeviceOptionGroup(uint32_t key) {
  switch (key) {
    case 6: return &kDeviceOptionsGroup;
    case 14: return &kLayoutGroup;
    case 20: return &kPaperGroup;
    default: return nullptr;
  }
}

// A missing control counts as unchecked, and so does a box in the indeterminate state, because
// only BST_CHECKED is accepted.
int PG_IsChecked(HWND dialog, int32_t controlId) {
  const HWND box = GetDlgItem(dialog, controlId);
  return box != 0 && SendMessageW(box, BM_GETCHECK, 0, 0) == static_cast<LRESULT>(BST_CHECKED) ? 1 : 0;
}

// ---- group 20 ----
int PG_ReadModelPapers(DDD_MODEL* model, uint16_t** papers, uint32_t* count) {
  if (papers == nullptr || count == nullptr) return 0;
  *papers = nullptr;
  *count = 0;
  if (model == nullptr) return 0;
  uint16_t n = 0;
  void* array = nullptr;
  if (ddd_ReadSectionArray(model->mainDataFile, 34, 2, &n, &array) != DDD_OK || array == nullptr) return 0;
  *papers = static_cast<uint16_t*>(array);
  *count = n;
  return 1;
}

// At a refresh every paper option missing from the model's own list is disabled, before the
// standard handler runs and shows the list. When the model's list cannot be read, no option is
// touched. The drop-down notification is answered with 0 and goes no further.
int PG_G20List1529(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr) return 0;
  if (event == WM_COMMAND && HIWORD(wParam) == kCbnDropDown) return 0;
  if (CTL_IsRefresh(event, lParam)) {
    const CTLENTRY* entry = CTX_GetCtlEntry(context);
    const DDD_OPTION_LIST* list = CTX_CurOptionList(context->dialog, entry);
    uint16_t* papers = nullptr;
    uint32_t count = 0;
    if (list != nullptr && PG_ReadModelPapers(CTX_GetModel(context), &papers, &count) == 1) {
      for (uint32_t n = 0; n < list->count; ++n) {
        bool listed = false;
        for (uint32_t p = 0; p < count && !listed; ++p) {
          // The 16-bit paper is copied into 32 bits because the comparison reads its operands by
          // the list's value type, which may be wider than an array element.
          const uint32_t paper = papers[p];
          listed = ddd_CompareValues(list->valueType, &list->entries[n].value, &paper) == 0;
        }
        // Only the disabled state is set here; options that are listed keep whatever state they
        // already have.
        if (!listed) CTX_SetGroupItemValue(context->dialog, list->id, static_cast<int32_t>(n), kStateDisabled);
      }
      // Freed only inside this branch, since a failed reading leaves no array behind.
      ddd_FreeBlock(papers);
    }
  }
  return DefaultHandler(context, event, wParam, lParam);
}

// Reduces orientation and setting 328 to a number r from 0 to 3 and compares it with the one
// wanted for the paper. Orientation 1 gives 0 or 1 and orientation 2 gives 2 or 3, the lower one
// for setting 328 equal to 1. Any other orientation, setting 328 or paper gives 0, which the
// caller shows as an empty label.
uint32_t PG_PaperLabelString(uint32_t paper, uint32_t orientation, uint32_t setting328, uint32_t setting437,
                             bool alternate) {
  int r = 0;
  if (orientation == 1) r = 1;
  else if (orientation == 2) r = 3;
  else return 0;
  if (setting328 == 1) r -= 1;
  else if (setting328 != 2) return 0;
  // Only 1 or 2 can be wanted, so r of 0 or 3 never matches, whatever the paper.
  int wanted = 0;
  switch (paper) {
    case 1: case 9: case 13: case 258: case 283: wanted = 1; break;
    case 3: case 8: case 12: case 257: case 282: wanted = 2; break;
    default: return 0;
  }
  // Values 0 and 3 of setting 437 turn the test round. Paper 9 with orientation 1 and setting 328
  // at 2 gives r 1 and wanted 1: with setting 437 at 0 the result is 442, with setting 437 at 1 it
  // is 441. The alternate pair gives 749 and 748 for the same cases.
  const bool plainBinding = setting437 == 0 || setting437 == 3;
  const bool first = plainBinding ? r != wanted : r == wanted;
  if (first) return alternate ? 748 : 441;
  return alternate ? 749 : 442;
}

// At a refresh the label is written here and the standard handler is not called, so nothing
// replaces the text afterwards. All four settings must be readable; if one is not, the string id
// stays 0 and the label is emptied, which also removes a text left from an earlier choice.
int PG_G20Label1524(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr) return 0;
  if (!CTL_IsRefresh(event, lParam)) return DefaultHandler(context, event, wParam, lParam);
  int32_t paper = 0, orientation = 0, source = 0, binding = 0;
  uint32_t id = 0;
  if (Number(context, kIdPaper, &paper) && Number(context, kIdOrientation, &orientation) &&
      Number(context, kIdPaperSource, &source) && Number(context, kIdBinding, &binding))
    id = PG_PaperLabelString(static_cast<uint32_t>(paper), static_cast<uint32_t>(orientation),
                             static_cast<uint32_t>(source), static_cast<uint32_t>(binding),
                             HasSessionCap(context, kCapAlternateLabels));
  // The label shows the chosen string; with none it stays empty.
  char16_t text[256] = {};
  if (id != 0) LoadStringW(CTX_ResModule(), id, text, 256);
  SetDlgItemTextW(context->dialog, kPaperLabel, text);
  return 0;
}

// The picture control is created while the dialog starts, before the bitmap handler gets the same
// message, so that the handler finds a window to work with. Device classes 3 and 4 get no sunken
// edge; without a model the class counts as 0 and the edge is drawn.
int PG_G20Bitmap1527(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr) return 0;
  if (event == WM_INITDIALOG) {
    const DDD_MODEL* model = CTX_GetModel(context);
    const int deviceClass = model != nullptr ? ddd_GetDeviceClass(const_cast<DDD_MODEL*>(model)) : 0;
    UTL_CreateStatic(context->dialog, kPaperBitmap, kPaperPlace, POINT{0, 0}, SIZE{0, 0},
                     deviceClass == 3 || deviceClass == 4 ? 0 : kSunkenEdge);
  }
  return PIC_BitmapCtlProc(context, event, wParam, lParam);
}

// ---- group 14 ----
int PG_G14Group1205(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr) return 0;
  const int result = PIC_G3Group1282(context, event, wParam, lParam);
  int32_t layout = 0;
  if (CTL_IsRefresh(event, lParam) && Number(context, kIdLayout, &layout)) {
    const HWND icon = GetDlgItem(context->dialog, kLayoutIcon);
    EnableWindow(icon, layout != 0 ? 1 : 0);
    ShowWindow(icon, layout != 0 ? SW_SHOW : SW_HIDE);
  }
  return result;
}

// ---- group 6 ----
int PG_G6List3742(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr) return 0;
  if (CTL_IsRefresh(event, lParam))
    CTL_SelectByValue(context->dialog, context, CTX_GetCtlEntry(context), 6, kPgOptionList);
  return DefaultHandler(context, event, wParam, lParam);
}

// When the page becomes active, the tray choice is moved to the first usable tray and the list
// shown again. At any other event this is just the standard handler.
int PG_G6ItemList1739(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr) return 0;
  const bool active = CTL_NotifyCode(event, lParam) == static_cast<int>(PSN_SETACTIVE);
  if (active)
    for (DDMID id = 6145; id <= 6159; ++id) CTL_PrepareSubDialog(context->dialog, 6, id);
  const int result = DefaultHandler(context, event, wParam, lParam);
  if (!active) return result;
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  // The cursor goes to the first row after the standard handler has run; the loop below then picks
  // the tray that is really stored.
  SendMessageW(GetDlgItem(context->dialog, kPgTrayList), LB_SETCURSEL, 0, 0);
  const DDD_OPTION_LIST* list = CTX_OptionListOfItem(context, kPgIdTray);
  if (list == nullptr) return result;
  // The first option that is neither disabled nor hidden wins: with states 1, 6, 0 the third entry
  // is taken. If none is usable, the tray setting stays as it was.
  for (uint32_t n = 0; n < list->count; ++n) {
    const uint16_t state = CTL_OptionState(context->dialog, kPgIdTray, static_cast<int32_t>(n));
    if (state == kStateDisabled || state == kStateHidden) continue;
    // Four bytes are copied out of the entry, but only two are stored, as the setting is a 16-bit
    // one; on little-endian Windows these are the low half.
    uint32_t value = 0;
    std::memcpy(&value, &list->entries[n].value, sizeof value);
    dmd_SetItemValue(kPgIdTray, context->devmode, context->settings, 2, DMA_TYPE_USHORT, &value);
    return CTL_RefreshCtl(context, entry) != 0 ? 0 : result;
  }
  return result;
}

// Serves all three per-tray lists. At a refresh it looks up the setting ids of the current tray,
// takes the one for its own column and makes it the list's current item, so the standard handler
// then shows and edits that tray. For the paper list, id 6147 is the third item of the table,
// index 2.
int PG_G6List1741(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr) return 0;
  if (CTL_IsRefresh(event, lParam)) {
    const CTLENTRY* entry = CTX_GetCtlEntry(context);
    int32_t tray = 0;
    uint16_t ids[5] = {};
    uint32_t index = 0;
    if (entry != nullptr && Number(context, kPgIdTray, &tray) &&
        dmd_LookupTrayIDs(static_cast<uint16_t>(tray), ids) != 0) {
      const DDMID id = ids[TrayColumnOf(entry->controlId)];
      if (CTX_FindItemIndex(entry, id, &index) != 0) CTX_SetCurItem(context->dialog, entry, static_cast<int32_t>(index));
      // The custom-size code is offered only while it is the tray's value.
      const DDD_OPTION_LIST* list = CTX_OptionListOfItem(context, id);
      int32_t current = 0;
      if (entry->controlId == kPgTrayPaper && list != nullptr && Number(context, id, &current)) {
        const int32_t n = CTX_FindOption(list, &kPaperCustomRange, list->valueType);
        // Both states are written each time, because an earlier refresh for another tray may have
        // disabled the option. A list without the code gives a negative index and is left alone.
        if (n >= 0)
          CTX_SetGroupItemValue(context->dialog, id, n,
                                static_cast<uint32_t>(current) == kPaperCustomRange ? kStateShown : kStateDisabled);
      }
    }
  }
  return DefaultHandler(context, event, wParam, lParam);
}

// Shows the name belonging to the current tray's media code. The edit is switched to the matching
// name setting, or to the placeholder, before the standard handler fills it, so that the right
// text appears.
int PG_G6Edit1752(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr) return 0;
  if (!CTL_IsRefresh(event, lParam)) return DefaultHandler(context, event, wParam, lParam);
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  const CTLENTRY* media = Entry(context->dialog, kPgTrayMedia);
  int32_t code = 0;
  DDMID id = 0;
  // Two steps: the media list's current item names the setting to read, and the value of that
  // setting is the code looked up. This depends on PG_G6List1741 having pointed the media list at
  // the current tray.
  const bool matched = media != nullptr && Number(context, CTX_CurItemValue(context->dialog, media), &code) &&
                       PG_CustomPaperNameSetting(static_cast<uint16_t>(code), &id) == 1;
  uint32_t index = 0;
  if (entry != nullptr && CTX_FindItemIndex(entry, matched ? id : kIdCustomPlaceholder, &index) != 0)
    CTX_SetCurItem(context->dialog, entry, static_cast<int32_t>(index));
  const int result = DefaultHandler(context, event, wParam, lParam);
  // The name and its label follow the media list: hidden when that list is hidden or has no state,
  // otherwise disabled. No path here enables them, so the name can be read but not edited on this
  // page.
  const int32_t state = media != nullptr ? CTX_CurItemState(context->dialog, media) : -1;
  for (const int32_t control : {kPgCustomName, kPgCustomNameLabel}) {
    const HWND window = GetDlgItem(context->dialog, control);
    CTL_ShowByState(window, state < 0 || state == kStateHidden ? kStateHidden : kStateDisabled);
  }
  // Done last, since the standard handler may have put the placeholder's own text into the box.
  if (!matched) SetDlgItemTextW(context->dialog, kPgCustomName, u"");
  return result;
}

// Only under kCtlRefresh is lParam read as the list of changed settings, so the event has to be
// tested before the cast. Emptying the address also has a later effect: PG_ClearAutoQuery takes a
// set query flag back to 0 once there is no address.
int PG_G6Edit1750(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr) return 0;
  if (event == kCtlRefresh && PG_TouchesPrinterSettings(reinterpret_cast<const DDMID*>(lParam)) == 1) {
    // A hand-made change of the options no longer matches what was read.
    SetText(context, kPgIdAddress, u"");
    SetText(context, kPgIdCommunity, u"");
    CTL_RefreshCtl(context, CTX_GetCtlEntry(context));
  }
  return DefaultHandler(context, event, wParam, lParam);
}

// Collects the port texts and the user's paper sizes, asks the printer, and only after a
// successful answer writes any setting. A 0 therefore means the settings are unchanged by this
// call, although the address box on screen may already have been emptied. Telling the user and
// notifying the change are left to the caller.
int PG_QueryDeviceOptions(CTLCALLCTX* context) {
  if (context == nullptr) return 0;
  HWND dialog = context->dialog;
  UISESSION* session = CTX_SessionFromDlg(dialog);
  DDD_MODEL* model = CTX_GetModel(context);
  if (session == nullptr || model == nullptr) return 0;
  SetDlgItemTextW(dialog, kPgAddressEdit, u"");
  const std::u16string port = FAV_TextSetting(context->devmode, context->settings, kIdPortText);
  const std::u16string second = FAV_TextSetting(context->devmode, context->settings, kIdSecondText);
  int32_t count = 0;
  // Called with 0 and no outputs, this yields the number of records; the calls in the loop pass a
  // record number counted from 1. The number is then cut to the size of the array below.
  PG_UserPaperRecord(&count, context->settings, nullptr, nullptr, nullptr, nullptr);
  if (count > kPgUserPaperCount) count = kPgUserPaperCount;
  DCF_PAPERSIZE papers[kPgUserPaperCount] = {};
  for (int32_t i = 1; i <= count; ++i) {
    // A copy is passed because the call takes the number by address, which keeps the loop counter
    // out of its reach.
    int32_t index = i;
    DCF_PAPERSIZE& p = papers[i - 1];
    // A record that cannot be read becomes a zeroed entry instead of being skipped, so positions
    // and the count passed on still agree.
    if (PG_UserPaperRecord(&index, context->settings, &p.id, &p.width, &p.height, nullptr) != 1) p = DCF_PAPERSIZE{};
  }
  DCF_DeviceOptions* result = nullptr;
  if (DCF_QueryDeviceOptions(dialog, model, session->portName, port.c_str(), second.c_str(),
                             static_cast<uint32_t>(count), papers, &result) != 1)
    return 0;
  // Stores one reported item without the constraint check. An absent item or one with id 0 is
  // skipped. For a string the address of the text pointer is passed, with an empty text in place
  // of null; for other types the address of the value.
  auto direct = [context](const DCF_ITEM* item) {
    if (item == nullptr || item->id == 0) return;
    if (item->type == DMA_TYPE_STRING) {
      const char16_t* text = item->text != nullptr ? item->text : u"";
      dmd_SetItemValue(item->id, context->devmode, context->settings, static_cast<int32_t>(item->size),
                       DMA_TYPE_STRING, &text);
    } else {
      dmd_SetItemValue(item->id, context->devmode, context->settings, static_cast<int32_t>(item->size), item->type,
                       &item->value);
    }
  };
  // Stores items through the engine's control write, as if the current control had set them. Each
  // write may hand back a key list, which is not used here and has to be freed every time round.
  auto checked = [context](const DCF_ITEM* items, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      if (items[i].id == 0) continue;
      const CTLITEMREC rec{items[i].id, items[i].type, 0, 0};
      uint16_t* keys = nullptr;
      CTL_WriteCtlValue(context, CTX_GetCtlEntry(context), &rec, items[i].type, &items[i].value, &keys);
      CTX_FreeMem(keys);
    }
  };
  direct(result->address);
  // These two are stored only for models with the matching capability; for others the reported
  // value is dropped and the setting keeps its old one.
  if (ddd_HasCapability(model->mainDataFile, kDevCapCommunity) != 0) direct(result->community);
  if (ddd_HasCapability(model->mainDataFile, kDevCapSnmpVersion) != 0) direct(result->snmpVersion);
  // Facts, trays and options are written in this order, so where two of them touch the same
  // setting, the later write prevails.
  checked(result->facts, result->factCount);
  for (uint32_t i = 0; i < result->trayCount; ++i) direct(&result->trays[i]);
  checked(result->options, result->optionCount);
  if (result->address != nullptr && result->address->text != nullptr)
    SetDlgItemTextW(dialog, kPgAddressEdit, result->address->text);
  // Run again after the tray settings have been written, over the same ids as when the page
  // becomes active, so the preparation sees the new values.
  for (DDMID id = 6145; id <= 6159; ++id) CTL_PrepareSubDialog(dialog, 6, id);
  // The result owns the address text used just above, so it is freed only after the last use of
  // its items.
  DCF_FreeDeviceOptions(result);
  return 1;
}

// Does nothing while there is an address, or when the flag is unreadable or already 0. The last
// test matters because this runs at refreshes: without it each one would report a change again.
int PG_ClearAutoQuery(CTLCALLCTX* context) {
  if (context == nullptr) return 0;
  int32_t flag = 0;
  if (!FAV_TextSetting(context->devmode, context->settings, kPgIdAddress).empty() ||
      !Number(context, kPgIdAutoQuery, &flag) || flag == 0)
    return 0;
  SetFlag(context, kPgIdAutoQuery, 0);
  CTL_NotifyChanged(context, nullptr);
  return 1;
}

// The standard handler comes first; only a command then starts a reading. Success sets the query
// flag to 1 and failure clears it, both subject to the capability. The change is notified either
// way, because a failed reading alters settings too by emptying the address and community.
int PG_G6Button1749(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr) return 0;
  const int result = DefaultHandler(context, event, wParam, lParam);
  if (event != WM_COMMAND) return result;
  if (PG_QueryDeviceOptions(context) == 1) {
    if (!HasSessionCap(context, kCapNoStatusLink)) SetFlag(context, kPgIdAutoQuery, 1);
  } else {
    QueryFailed(context, true);
  }
  StoreChange(context);
  return result;
}

// Checking the box triggers a reading, and the box stays checked only if that succeeds; unchecking
// it reads nothing. After a successful reading the click goes on to the standard handler.
int PG_G6Check1753(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr) return 0;
  if (HasSessionCap(context, kCapNoStatusLink)) {
    const int result = DefaultHandler(context, event, wParam, lParam);
    // Hidden after the standard handler, so that nothing it does to the control at the refresh can
    // bring the box back.
    if (CTL_IsRefresh(event, lParam)) CTL_ShowByState(GetDlgItem(context->dialog, kPgAutoQuery), kStateHidden);
    return result;
  }
  // The query is the last condition on purpose: it contacts the printer, so it must be reached
  // only for a click that has just checked the box.
  if (event == WM_COMMAND && HIWORD(wParam) == BN_CLICKED && PG_IsChecked(context->dialog, kPgAutoQuery) == 1 &&
      PG_QueryDeviceOptions(context) != 1) {
    // BM_SETCHECK sends no click notification, so this does not enter the handler again. Returning
    // 0 keeps the standard handler from seeing the failed click.
    SendMessageW(GetDlgItem(context->dialog, kPgAutoQuery), BM_SETCHECK, BST_UNCHECKED, 0);
    QueryFailed(context, false);
    StoreChange(context);
    return 0;
  }
  // Before the standard handler, so that the box is drawn from the flag as it stands after a
  // possible clearing.
  if (event == kCtlRefresh) PG_ClearAutoQuery(context);
  return DefaultHandler(context, event, wParam, lParam);
}
