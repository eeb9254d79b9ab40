// The colour profiles page.  A stored profile is checked once, when the
// page is made: one that cannot be used is reported and forgotten, so the
// settings never name a file the colour correction would refuse.  The
// whole path is checked as the setting holds it; a path too long for the
// setting is refused rather than cut to another file's name.
#include "ui/pages/PG_Colour.h"

#include <string>

#include "platform/globalmem/GlobalMem.h"
#include "platform/msgbox/MessageBox.h"
#include "settings/clr/CLR_Balance.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/sys/SYS_Text.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/CNF_Conflict.h"
#include "ui/CTL_Shared.h"
#include "ui/DLG_SubDialog.h"
#include "ui/SHT_Session.h"
#include "ui/UI_Services.h"
#include "ui/UTL_Display.h"
#include "ui/pages/PG_Page13.h"
#include "ui/pages/PG_Page5.h"
#include "ui/pages/PG_Setting.h"
#include "ui/pages/PIC_Bitmaps.h"

namespace {

constexpr uint16_t kColourResolve = kCtlResolveOnActive | kCtlResolveOnChange;
// The line size also serves the message captions. Messages get their own, longer buffer.
constexpr int kProfileLineChars = 260, kProfileMessageChars = 512;
// ProfileSet queues this key after the path's own id once a new profile has been stored.
constexpr DDMID kSheetRefresh = 16;

// One profile list: its fixed lines before the file line, the path it
// shows and the flags its lines stand for.
struct PROFILELIST {
  // The combo box in the dialog that this record drives. ProfileListProc compares it with the id
  // in WM_COMMAND.
  int32_t controlId;
  DDMID path;
  // String ids, in line order. The line number a user picks is the index here, so a change of
  // order must go with a change in SelectedLine and ApplyLine.
  UINT fixed[2];
  // Also the index of the file line, which follows the fixed ones when a path is stored: 1 in the
  // first list, 2 in the second.
  uint32_t fixedCount;
  DDMID first;
  // Whether this is 0 also decides which of the two flag rules SelectedLine and ApplyLine use.
  DDMID second;  // 0: none
};
const PROFILELIST kFirstList{kPgProfileList, kPgProfilePath, {kPgStrDefault, 0}, 1, kPgProfileOn, 0};
const PROFILELIST kSecondList{kPgSecondList, kPgSecondPath, {kPgStrNone, kPgStrDefault}, 2, kPgSecondOn,
                              kPgSecondPlain};

constexpr CTLITEM k286[] = {{286, kColourResolve}};
constexpr CTLITEM k287[] = {{287, kColourResolve}};
constexpr CTLITEM k288[] = {{288, kColourResolve}};
constexpr CTLITEM k1303[] = {{kPgProfileOn, kColourResolve}};
constexpr CTLITEM k1304[] = {{kPgSecondOn, kColourResolve}};
// The flag has to stay at index 0: ProfileRefresh makes item 0 current before it applies the
// control's state. The same holds for kSecondItems.
constexpr CTLITEM kFirstItems[] = {{kPgProfileOn, kColourResolve}, {kPgProfilePath, kColourResolve}};
constexpr CTLITEM kSecondItems[] = {
    {kPgSecondOn, kColourResolve}, {kPgSecondPlain, kColourResolve}, {kPgSecondPath, kColourResolve}};
constexpr int32_t kRadios286[] = {1190, 1191, 1192};
const RADIOSET kSet286{3, kRadios286};
const LISTDESC kProfileCombo{kListOptionRows, kListShowValue, 0, kListStateIcons, nullptr, nullptr, nullptr};
const LABELDESC kProfileNameLabel{kLabelOptionName, 0};
const LABELDESC kProfileStateLabel{kLabelStateOnly, 0};

// The two file records differ only in the callback that receives the chosen path, which is what
// ties each browse button to its own list.
const FILEDLGDATA kFirstFile{380, 386, 1, 128, 128, 128, kUiNone, kUiNone, 0, kUiNone, 0, 467, -1, 469,
                             PG_SetProfile1081, 0, 0, 0, 0, 0, {}, {}};
const FILEDLGDATA kSecondFile{380, 386, 1, 128, 128, 128, kUiNone, kUiNone, 0, kUiNone, 0, 467, -1, 469,
                              PG_SetProfile1082, 0, 0, 0, 0, 0, {}, {}};
const SUBDLGREC kBrowseFirst{kSubOpenFile, &kFirstFile, 0};
const SUBDLGREC kBrowseSecond{kSubOpenFile, &kSecondFile, 0};
const SUBDLGREC kProfileDefaultsRec{kSubDefaults, nullptr, 0};

// The second value of a row is the number of items in the array that follows, and has to be
// changed together with that array. Each browse button and state label is bound to the on flag of
// its list, while the radios and the two plain lists have one setting each.
const CTLENTRY kGroup27[] = {
    {1190, 1, k286, kCtlRadio, nullptr, &kSet286, kUiNone, kUiNone, nullptr},
    {1191, 1, k286, kCtlRadio, nullptr, &kSet286, kUiNone, kUiNone, nullptr},
    {1192, 1, k286, kCtlRadio, nullptr, &kSet286, kUiNone, kUiNone, nullptr},
    {1196, 1, k287, kCtlList, nullptr, &kProfileCombo, kUiNone, kUiNone, nullptr},
    {1195, 1, k288, kCtlList, nullptr, &kProfileCombo, kUiNone, kUiNone, nullptr},
    {1000, 1, k1303, kCtlButton, nullptr, &kBrowseFirst, kUiNone, kUiNone, nullptr},
    {1001, 1, k1304, kCtlButton, nullptr, &kBrowseSecond, kUiNone, kUiNone, nullptr},
    {kPgProfileList, 2, kFirstItems, kCtlList, PG_G27List1081, nullptr, kUiNone, kUiNone, nullptr},
    {kPgSecondList, 3, kSecondItems, kCtlList, PG_G27List1082, nullptr, kUiNone, kUiNone, nullptr},
    {1193, 1, k287, kCtlLabel, nullptr, &kProfileNameLabel, 1193, 9136, nullptr},
    {1194, 1, k288, kCtlLabel, nullptr, &kProfileNameLabel, 1194, 9137, nullptr},
    {1076, 1, k1303, kCtlLabel, PG_G27Label1076, &kProfileStateLabel, kUiNone, kUiNone, nullptr},
    {1078, 1, k1304, kCtlLabel, PG_G27Label1076, &kProfileStateLabel, kUiNone, kUiNone, nullptr},
    {kPgProfileDefaults, 0, nullptr, kCtlButton, PG_G27Button1090, &kProfileDefaultsRec, kUiNone, kUiNone, nullptr},
};
const CTLGROUP kProfileGroup = CTL_GroupOf(kGroup27, 0);

// One set of pages serves all three sheets below. The count 3 in each sheet must follow this
// array.
const TABPAGEDEF kColourPages[] = {{506, DLG_Proc506, 11, kUiNone, 0},
                                   {512, DLG_Proc512, 26, kUiNone, 0},
                                   {507, DLG_Proc507, 27, kUiNone, 0}};
// The sheets differ only in the page they start on. Their order matters too: kOpenBalance,
// kOpenLevels and kOpenProfiles pick them by index, 0 for 506, 1 for 512 and 2 for 507.
const TABSETDATA kColourSheets[] = {{kColourPages, 3, 506, {0, 0}, static_cast<int32_t>(kPgStrColourSheet), 0},
                                    {kColourPages, 3, 512, {0, 0}, static_cast<int32_t>(kPgStrColourSheet), 0},
                                    {kColourPages, 3, 507, {0, 0}, static_cast<int32_t>(kPgStrColourSheet), 0}};

// The setting is read before it is written, to learn the type and size it is stored with; the new
// value then goes out under the same type and size. A setting that cannot be read is therefore not
// written, and the result is false.
bool WriteFlag(const CTLCALLCTX* context, DDMID id, uint32_t value) {
  uint16_t type = 0;
  // The room in raw, in bytes, handed to the read. The write below uses whatever the read leaves
  // here.
  uint32_t size = 8;
  uint64_t raw = 0;
  if (dma_GetValueEx(id, context->devmode, context->settings, &type, &size, &raw) != 0) return false;
  return dma_SetValueChecked(context->devmode, context->settings, id, type, size, value) == 0;
}

// Callers test the result for null, and ProfileRefresh fetches it again after a possible write
// instead of keeping the old pointer.
const char16_t* PathOf(const CTLCALLCTX* context, DDMID id) {
  return static_cast<const char16_t*>(dma_GetValuePointer(context->devmode, context->settings, id));
}

LRESULT ProfileSend(HWND dialog, int32_t id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  return SendDlgItemMessageW(dialog, id, message, wParam, lParam);
}

// CB_ADDSTRING puts a line at the end only in a combo box without the sort style. The line numbers
// used here depend on that order.
void ProfileAddLine(HWND dialog, int32_t id, const char16_t* text) {
  ProfileSend(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

// The line the flags stand for.
bool SelectedLine(const CTLCALLCTX* context, const PROFILELIST& list, uint32_t* line) {
  // Turns the flags into a line number without looking at the path, so the file line can be named
  // even when no file is stored. ProfileRefresh corrects that case.
  uint32_t first = 0, second = 0;
  if (!PG_ReadSetting(context, list.first, &first)) return false;
  if (list.second == 0) {
    *line = first == 1 ? 1 : 0;
    return true;
  }
  if (!PG_ReadSetting(context, list.second, &second)) return false;
  *line = first == 0 ? 1 : second != 0 ? 0 : 2;
  return true;
}

// The inverse of SelectedLine: what is written here for a line must be read back there as the same
// line. A change to one needs the matching change in the other.
bool ApplyLine(const CTLCALLCTX* context, const PROFILELIST& list, uint32_t line) {
  if (list.second == 0) return WriteFlag(context, list.first, line == 1 ? 1 : 0);
  const uint32_t first = line == 1 ? 0 : 1, second = line == 0 ? 1 : 0;
  return WriteFlag(context, list.first, first) && WriteFlag(context, list.second, second);
}

// The stored profile forgotten: its path emptied and its first flag off.
bool Forget(const CTLCALLCTX* context, const PROFILELIST& list) {
  return SHT_WriteText(context->devmode, context->settings, list.path, u"") && WriteFlag(context, list.first, 0);
}

// The file line made again from the path, the selection from the flags;
// with check, a stored profile that cannot be used is forgotten first.
int ProfileRefresh(CTLCALLCTX* context, const PROFILELIST& list, bool check) {
  const HWND dialog = context->dialog;
  // A count of fixedCount + 1 means an earlier refresh added a file line. It is removed by its
  // index before a new one is added, so repeated refreshes do not pile up file names.
  const LRESULT lines = ProfileSend(dialog, list.controlId, CB_GETCOUNT);
  if (lines == static_cast<LRESULT>(list.fixedCount + 1))
    ProfileSend(dialog, list.controlId, CB_DELETESTRING, list.fixedCount);
  const char16_t* path = PathOf(context, list.path);
  if (path == nullptr) return 1;
  // PG_CheckProfileFile has already told the user why the profile was refused, so nothing more is
  // shown here. An empty path is no error and is not checked.
  if (path[0] != 0 && check && PG_CheckProfileFile(dialog, path) != 0 && !Forget(context, list)) return 1;
  // Fetched again because Forget may just have emptied the setting; the file line must be built
  // from what is stored now.
  path = PathOf(context, list.path);
  if (path != nullptr && path[0] != 0) ProfileAddLine(dialog, list.controlId, PG_ProfileFileName(path));
  uint32_t line = 0;
  if (!SelectedLine(context, list, &line)) return 1;
  if (line > list.fixedCount || (line == list.fixedCount && (path == nullptr || path[0] == 0))) line = 0;
  // CB_SETCURSEL sends no CBN_SELCHANGE, so selecting the line here does not come back through
  // ProfileListProc and write the flags again.
  ProfileSend(dialog, list.controlId, CB_SETCURSEL, line);
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  // Item 0 is the on flag in both lists. It is made current so that the state applied next is
  // worked out for that setting and not for the path.
  CTX_SetCurItem(dialog, entry, 0);
  uint16_t state = 0;
  CTL_ApplyState(dialog, entry, &state);
  return 0;
}

// The shared body of both list callbacks. It returns 1 when a setting could not be read or
// written, and 0 both for work done and for events it does not handle.
int ProfileListProc(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam, const PROFILELIST& list) {
  if (context == nullptr || context->dialog == 0 || context->devmode == nullptr) return 0;
  const HWND dialog = context->dialog;
  // The only event that checks the stored file. The refresh branch below passes false, so
  // returning to the tab does not open the file again or repeat a warning.
  if (event == WM_INITDIALOG) {
    ProfileSend(dialog, list.controlId, CB_RESETCONTENT);
    for (uint32_t i = 0; i < list.fixedCount; ++i) {
      char16_t text[kProfileLineChars] = {};
      sys_LoadString(list.fixed[i], text, kProfileLineChars);
      ProfileAddLine(dialog, list.controlId, text);
    }
    // Gives the list a selection even if ProfileRefresh returns early on a setting it cannot read.
    ProfileSend(dialog, list.controlId, CB_SETCURSEL, 0);
    return ProfileRefresh(context, list, true);
  }
  if (event == kCtlRefresh || CTL_NotifyCode(event, lParam) == static_cast<int>(PSN_SETACTIVE))
    return ProfileRefresh(context, list, false);
  if (event == WM_COMMAND && LOWORD(wParam) == list.controlId && HIWORD(wParam) == CBN_SELCHANGE) {
    const auto line = static_cast<int32_t>(ProfileSend(dialog, list.controlId, CB_GETCURSEL));
    // CB_GETCURSEL gives CB_ERR, which is -1, when nothing is selected. The test has to come
    // before the cast to an unsigned line number.
    if (line < 0) return 0;
    if (!ApplyLine(context, list, static_cast<uint32_t>(line))) return 1;
    // Set only after the flags have been written, as ProfileSet does after its own writes.
    CTX_SetParam(context, 1);
    return 0;
  }
  return 0;
}

// Takes a path from the file dialog. Here 1 means stored and 0 refused, the reverse of
// ProfileListProc. The check comes first, so a refused file leaves the earlier profile and its
// flags untouched.
int ProfileSet(CTLCALLCTX* context, const char16_t* path, const PROFILELIST& list) {
  if (context == nullptr || path == nullptr || PG_CheckProfileFile(context->dialog, path) != 0) return 0;
  const bool written = list.second == 0
                           ? WriteFlag(context, list.first, 1)
                           : WriteFlag(context, list.first, 1) && WriteFlag(context, list.second, 0);
  if (!written || !SHT_WriteText(context->devmode, context->settings, list.path, path)) return 0;
  // The combo box itself is not touched here. The new file name appears in it when ProfileRefresh
  // next rebuilds the file line from the stored path.
  const uint16_t keys[] = {list.path, kSheetRefresh};
  CTL_AddRefreshKeys(context, keys, 2);
  CTX_SetParam(context, 1);
  return 1;
}

}  // namespace

const CTLGROUP* PG_ColourGroup(uint32_t key) { return key == 27 ? &kProfileGroup : nullptr; }

// Finds a sheet by the page it opens on: 506, 512 or 507. Any other template gives null.
const void* PG_ColourSheet(int32_t startTemplate) {
  for (const TABSETDATA& sheet : kColourSheets)
    if (sheet.startTemplate == startTemplate) return &sheet;
  return nullptr;
}

INT_PTR DLG_Proc507(HWND d, UINT m, WPARAM w, LPARAM l) {
  // Done on WM_INITDIALOG alone, before the page's own initialisation runs.
  if (m == WM_INITDIALOG && sys_IsRtlLanguage() != 0) UTL_MirrorTabs(d);
  return PG_RunDialog(d, m, w, l, 27, kUiDlgChildPage);
}

// ---- the file check -----------------------------------------------------------------

const char16_t* PG_ProfileFileName(const char16_t* path) {
  // An empty string instead of null lets the callers append or add the result without a test.
  if (path == nullptr) return u"";
  const char16_t* name = path;
  // Both kinds of slash count as separators, and the last one wins: "C:\icc/a.icm" gives "a.icm",
  // and a path ending in a slash gives an empty name. The result points into path and lives no
  // longer than it does.
  for (const char16_t* p = path; *p != 0; ++p)
    if (*p == u'/' || *p == u'\\') name = p + 1;
  return name;
}

int PG_ReportProfileOpenError(HWND dialog, const char16_t* path) {
  char16_t message[kProfileMessageChars] = {}, caption[kProfileLineChars] = {};
  sys_LoadString(kPgStrCannotOpen, message, kProfileMessageChars);
  sys_LoadString(kStrCaption, caption, kProfileLineChars);
  // Built as a string because the file name can be of any length and need not fit beside the
  // message in its buffer. Only the name is shown, without its folder.
  const std::u16string text = std::u16string(message) + u"\n" + PG_ProfileFileName(path);
  return sys_MessageBox(dialog, text.c_str(), caption, MB_ICONWARNING);
}

// One message for every other refusal: a path that is too long, one that cannot be converted, and
// a file whose content is not accepted.
int PG_ReportProfileInvalid(HWND dialog) {
  char16_t message[kProfileMessageChars] = {}, caption[kProfileLineChars] = {};
  sys_LoadString(kPgStrNotProfile, message, kProfileMessageChars);
  sys_LoadString(kStrCaption, caption, kProfileLineChars);
  return sys_MessageBox(dialog, message, caption, MB_ICONWARNING);
}

// Gives 0 for a usable profile. Each other result has already been reported to the user, except
// for a null path, which is refused silently. Both ProfileRefresh and ProfileSet test only for
// nonzero.
int PG_CheckProfileFile(HWND dialog, const char16_t* path) {
  if (path == nullptr) return kClrNoPath;
  size_t chars = 0;
  while (path[chars] != 0) ++chars;
  // The limit includes the terminating zero, so the longest path accepted has kPgProfileChars - 1
  // characters.
  if (chars + 1 > kPgProfileChars) {
    PG_ReportProfileInvalid(dialog);
    return -1;
  }
  // The check takes a UTF-8 path. The converted copy belongs to this function and is freed as soon
  // as the check returns; the messages use the original path.
  char* narrow = sys_ToUtf8Alloc(path, nullptr);
  if (narrow == nullptr) {
    PG_ReportProfileInvalid(dialog);
    return kClrNoPath;
  }
  const int rc = clr_CheckIccProfile(narrow);
  GlobalFree(narrow);
  // A file that cannot be opened is reported by name.
  if (rc == kClrCannotOpen) PG_ReportProfileOpenError(dialog, path);
  else if (rc != 0) PG_ReportProfileInvalid(dialog);
  return rc;
}

// These two only add the list to the call, since the file dialog's callback receives just the
// context and the path.
int PG_SetProfile1081(CTLCALLCTX* context, const char16_t* path) { return ProfileSet(context, path, kFirstList); }
int PG_SetProfile1082(CTLCALLCTX* context, const char16_t* path) { return ProfileSet(context, path, kSecondList); }

// ---- callbacks --------------------------------------------------------------------------

int PG_G27List1081(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  return ProfileListProc(context, event, wParam, lParam, kFirstList);
}

int PG_G27List1082(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  return ProfileListProc(context, event, wParam, lParam, kSecondList);
}

// Serves both state labels, 1076 and 1078. Each has a single item, the on flag of its list, so
// item 0 is right for either.
int PG_G27Label1076(CTLCALLCTX* context, UINT event, WPARAM, LPARAM lParam) {
  if (context == nullptr) return 0;
  if (event != kCtlRefresh && CTL_NotifyCode(event, lParam) != static_cast<int>(PSN_SETACTIVE)) return 0;
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  CTX_SetCurItem(context->dialog, entry, 0);
  uint16_t state = 0;
  // The result is turned round: nonzero from CTL_ApplyState gives 0, and zero gives 1.
  return CTL_ApplyState(context->dialog, entry, &state) != 0 ? 0 : 1;
}

int PG_G27Button1090(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr || event != WM_COMMAND) return 0;
  // Runs before the loop, because the lines written there must outlast whatever the default action
  // stores.
  const int result = PG_RunDefault(context, event, wParam, lParam);
  // Line 0 of both lists, and the flags that line stands for, so that the
  // refresh after the reset shows the lines the button chose.
  for (const PROFILELIST* list : {&kFirstList, &kSecondList}) {
    if (!ApplyLine(context, *list, 0)) return 1;
    ProfileSend(context->dialog, list->controlId, CB_SETCURSEL, 0);
  }
  return result;
}

// ---- page 3 and the colour balance ------------------------------------------------------
//
// A balance control is bound to four settings and shows one of them: the
// chosen target's when each target has its own adjustment, the common one
// otherwise.  Choosing the item before the kind's work makes the edit, spin,
// slider and range label show and write that setting.

const CTLITEM kPgBalanceRows[3][4] = {{{275, kColourResolve}, {276, kColourResolve}, {277, kColourResolve}, {274, kColourResolve}},
                                      {{279, kColourResolve}, {280, kColourResolve}, {281, kColourResolve}, {278, kColourResolve}},
                                      {{283, kColourResolve}, {284, kColourResolve}, {285, kColourResolve}, {282, kColourResolve}}};

namespace {

constexpr CTLITEM k270[] = {{270, kColourResolve}};
constexpr CTLITEM k271[] = {{271, kColourResolve}};
constexpr CTLITEM k293[] = {{kPgTrapping, kColourResolve}};
constexpr CTLITEM k291[] = {{291, kColourResolve}};
constexpr CTLITEM k1289[] = {{1289, kColourResolve}};
constexpr CTLITEM k1314[] = {{kPgColourTargetMode, kColourResolve}};
constexpr CTLITEM k272[] = {{kPgColourTarget, kColourResolve}};
// The items are picked by setting id through ChooseItem, so the order here can change without
// touching PG_G3List1224.
constexpr CTLITEM kTrappingItems[] = {{kPgPlaceholder, kColourResolve}, {23, kColourResolve}, {390, kColourResolve}};
// Setting 23 has no picture of its own, hence one item fewer than the list has. PG_G3Bitmap2235
// falls back to the placeholder for it.
constexpr CTLITEM kTrappingPictures[] = {{kPgPlaceholder, kColourResolve}, {390, kColourResolve}};
constexpr int32_t kTargetRadios[] = {1311, 1317};
const RADIOSET kTargetSet{2, kTargetRadios};
// Each of these five records names the control id of the list bound to the same setting, here 1079
// for setting 270. An id changed in kGroup3 must be changed here as well.
const BITMAPDESC kPicture270{CTL_BitmapOf270, 0, nullptr, 1079, 1, kPicButtonFace, 0};
const BITMAPDESC kPicture271{CTL_BitmapOf271, 0, nullptr, 1080, 1, kPicButtonFace, 0};
const BITMAPDESC kPicture293{CTL_BitmapOf293, 0, nullptr, 1093, 1, kPicButtonFace, 0};
const BITMAPDESC kPicture390{CTL_BitmapOf390, 0, nullptr, kPgTrappingList, 1, kPicButtonFace, 0};
const BITMAPDESC kPicture291{CTL_BitmapOf291, 0, nullptr, 1225, 1, kPicButtonFace, 0};
// The balances go both ways (the models give -50 to 50): a minus sign is
// no character the check refuses.
const EDITDESC kBalanceEdit{kEditNumeric | kEditDropSign, 4, {{nullptr, nullptr, nullptr, nullptr}, kUiNone},
                            {0, 0}, 0xFFFF, nullptr};
const EDITDATA kBalanceEditData{&kBalanceEdit, nullptr};
const SPINDESC kBalanceSpin{0};
const SLIDERDESC kBalanceSlider{10, 0, 0};
const SUBDLGREC kOpenBalance{kSubTabbed, &kColourSheets[0], 0};
const SUBDLGREC kOpenLevels{kSubTabbed, &kColourSheets[1], 0};
const SUBDLGREC kOpenProfiles{kSubTabbed, &kColourSheets[2], 0};
const SUBDLGREC kColourDefaultsRec{kSubDefaults, nullptr, 0};
// The ends of the monochrome page's two sliders say which way each goes.
const LABELDESC kDarkerEnd{kLabelString, 9480}, kLighterEnd{kLabelString, 9481}, kSofterEnd{kLabelString, 9482},
    kHarderEnd{kLabelString, 9483};
// Each balance row's swatch: its colour stretched over the control.
const BITMAPDESC kSwatchRow0{nullptr, 5138, PIC_SwatchProc, 0, 0, 0, 0};
const BITMAPDESC kSwatchRow1{nullptr, 5139, PIC_SwatchProc, 0, 0, 0, 0};
const BITMAPDESC kSwatchRow2{nullptr, 5140, PIC_SwatchProc, 0, 0, 0, 0};

const CTLENTRY kGroup3[] = {
    {1079, 1, k270, kCtlList, nullptr, &kProfileCombo, 1075, 9048, nullptr},
    {2232, 1, k270, kCtlBitmap, nullptr, &kPicture270, kUiNone, kUiNone, nullptr},
    {1080, 1, k271, kCtlList, nullptr, &kProfileCombo, 1077, 9049, nullptr},
    {2233, 1, k271, kCtlBitmap, nullptr, &kPicture271, kUiNone, kUiNone, nullptr},
    {1093, 1, k293, kCtlList, nullptr, &kProfileCombo, 1082, 9050, nullptr},
    {2234, 1, k293, kCtlBitmap, nullptr, &kPicture293, kUiNone, kUiNone, nullptr},
    {kPgTrappingList, 3, kTrappingItems, kCtlList, PG_G3List1224, &kProfileCombo, 1084, 9051, nullptr},
    {kPgTrappingPicture, 2, kTrappingPictures, kCtlBitmap, PG_G3Bitmap2235, &kPicture390, kUiNone, kUiNone, nullptr},
    {1353, 1, k1289, kCtlCheck, nullptr, nullptr, 1353, 9052, nullptr},
    {1225, 1, k291, kCtlList, nullptr, &kProfileCombo, 1170, 9053, nullptr},
    {2236, 1, k291, kCtlBitmap, nullptr, &kPicture291, kUiNone, kUiNone, nullptr},
    {1087, 0, nullptr, kCtlButton, nullptr, &kOpenBalance, kUiNone, kUiNone, nullptr},
    {1091, 0, nullptr, kCtlButton, nullptr, &kOpenLevels, kUiNone, kUiNone, nullptr},
    {1088, 0, nullptr, kCtlButton, nullptr, &kOpenProfiles, kUiNone, kUiNone, nullptr},
    {kPgColourDefaults, 0, nullptr, kCtlButton, PG_G3Button1090, &kColourDefaultsRec, kUiNone, kUiNone, nullptr},
};

// The count 4 is the width of kPgBalanceRows. PG_BalanceItem takes the last item as the common
// setting, so the count must match the row exactly.
#define BALANCE(id, kind, row, data) {id, 4, kPgBalanceRows[row], kind, PG_G3Edit1094, data, kUiNone, kUiNone, nullptr}
// The edit, up-down and slider of a row share one item array and one callback, so they move to the
// same setting together. The up-down ids are not in row order: 3533 belongs to row 1 and 3532 to
// row 2.
const CTLENTRY kGroup11[] = {
    {1311, 1, k1314, kCtlRadio, nullptr, &kTargetSet, kUiNone, kUiNone, nullptr},
    {1317, 1, k1314, kCtlRadio, nullptr, &kTargetSet, kUiNone, kUiNone, nullptr},
    {1098, 1, k272, kCtlItemList, nullptr, &kProfileCombo, 3530, 9002, nullptr},
    BALANCE(1094, kCtlEdit, 0, &kBalanceEditData),
    BALANCE(1099, kCtlEdit, 1, &kBalanceEditData),
    BALANCE(1103, kCtlEdit, 2, &kBalanceEditData),
    BALANCE(3531, kCtlCombo, 0, &kBalanceSpin),
    BALANCE(3533, kCtlCombo, 1, &kBalanceSpin),
    BALANCE(3532, kCtlCombo, 2, &kBalanceSpin),
    BALANCE(1097, kCtlSlider, 0, &kBalanceSlider),
    BALANCE(1101, kCtlSlider, 1, &kBalanceSlider),
    BALANCE(1104, kCtlSlider, 2, &kBalanceSlider),
    {1100, 0, nullptr, kCtlBitmap, nullptr, &kSwatchRow0, kUiNone, kUiNone, nullptr},
    {1102, 0, nullptr, kCtlBitmap, nullptr, &kSwatchRow1, kUiNone, kUiNone, nullptr},
    {1110, 0, nullptr, kCtlBitmap, nullptr, &kSwatchRow2, kUiNone, kUiNone, nullptr},
    {1282, 0, nullptr, kCtlGroup, PIC_G3Group1282, nullptr, kUiNone, kUiNone, nullptr},
};

// Page 3's second form carries the first and last balance rows itself,
// with their range labels, in place of the buttons that open the sheet.
const CTLENTRY kGroup3Balance[] = {
    {1080, 1, k271, kCtlList, nullptr, &kProfileCombo, 1077, 9049, nullptr},
    {2233, 1, k271, kCtlBitmap, nullptr, &kPicture271, kUiNone, kUiNone, nullptr},
    {1311, 1, k1314, kCtlRadio, nullptr, &kTargetSet, kUiNone, kUiNone, nullptr},
    {1317, 1, k1314, kCtlRadio, nullptr, &kTargetSet, kUiNone, kUiNone, nullptr},
    {1098, 1, k272, kCtlItemList, nullptr, &kProfileCombo, 3560, 9055, nullptr},
    BALANCE(1094, kCtlEdit, 0, &kBalanceEditData),
    BALANCE(1103, kCtlEdit, 2, &kBalanceEditData),
    BALANCE(3563, kCtlCombo, 0, &kBalanceSpin),
    BALANCE(3562, kCtlCombo, 2, &kBalanceSpin),
    BALANCE(1097, kCtlSlider, 0, &kBalanceSlider),
    BALANCE(1104, kCtlSlider, 2, &kBalanceSlider),
    BALANCE(1146, kCtlLabel, 0, &kDarkerEnd),
    BALANCE(1147, kCtlLabel, 0, &kLighterEnd),
    BALANCE(1150, kCtlLabel, 2, &kSofterEnd),
    BALANCE(1151, kCtlLabel, 2, &kHarderEnd),
    {1100, 0, nullptr, kCtlBitmap, nullptr, &kSwatchRow0, kUiNone, kUiNone, nullptr},
    {1110, 0, nullptr, kCtlBitmap, nullptr, &kSwatchRow2, kUiNone, kUiNone, nullptr},
    {1282, 0, nullptr, kCtlGroup, PIC_G3Group1282, nullptr, kUiNone, kUiNone, nullptr},
    {kPgColourDefaults, 0, nullptr, kCtlButton, PG_G3Button1090_2, &kColourDefaultsRec, kUiNone, kUiNone, nullptr},
};
#undef BALANCE
// The levels page: one edit and up-down a tone, each bound to that tone's
// setting of the four inks (black, cyan, magenta, yellow: the order of
// setting 391's values), showing the ink 391 chooses; the meter beside
// them draws the three levels of that ink.
#define LEVELS(r) {{401 + r, kColourResolve}, {392 + r, kColourResolve}, {395 + r, kColourResolve}, {398 + r, kColourResolve}}
// A row is one tone and a column one ink. LEVELS(1) gives 402, 393, 396 and 399: black comes first
// although its ids are the highest.
const CTLITEM kLevelRows[3][4] = {LEVELS(0), LEVELS(1), LEVELS(2)};
#undef LEVELS
constexpr CTLITEM k1315[] = {{1315, kColourResolve}};
constexpr CTLITEM k391[] = {{391, kColourResolve}};
// The levels are steps of a power of two, shown as the step.
const EDITDESC kLevelEdit{kEditNumeric | kEditDropSign, 2, {{nullptr, nullptr, nullptr, nullptr}, kUiNone},
                          {0, 1}, 0xFFFF, nullptr};
// A level out of range is told in steps too.
const CNFPRECISIONREC kLevelPrecision{0, 1};
const EDITDATA kLevelEditData{&kLevelEdit, &kLevelPrecision};
const SPINDESC kLevelSpin{1};
#define LEVEL(id, kind, row, data) {id, 4, kLevelRows[row], kind, CTL_G26Edit2600, data, kUiNone, kUiNone, nullptr}
const CTLENTRY kGroup26[] = {
    {1227, 1, k1315, kCtlCheck, nullptr, nullptr, 1227, kUiNone, nullptr},
    {2606, 1, k391, kCtlList, nullptr, &kProfileCombo, 2608, kUiNone, nullptr},
    LEVEL(2600, kCtlEdit, 0, &kLevelEditData),
    LEVEL(2601, kCtlEdit, 1, &kLevelEditData),
    LEVEL(2602, kCtlEdit, 2, &kLevelEditData),
    LEVEL(2603, kCtlCombo, 0, &kLevelSpin),
    LEVEL(2604, kCtlCombo, 1, &kLevelSpin),
    LEVEL(2605, kCtlCombo, 2, &kLevelSpin),
    {2607, 0, nullptr, kCtlOwnerDraw, CTL_G26OwnerDraw2607, nullptr, kUiNone, kUiNone, nullptr},
};
#undef LEVEL
const CTLGROUP kLevelsGroup = CTL_GroupOf(kGroup26, 0);
// The two forms of page 3 carry the page help flag; the balance and levels groups, shown as tabs
// of a sheet, do not.
const CTLGROUP kColourPageGroup = CTL_GroupOf(kGroup3, kUiPageHelp);
const CTLGROUP kBalancePageGroup = CTL_GroupOf(kGroup3Balance, kUiPageHelp);
const CTLGROUP kBalanceGroup = CTL_GroupOf(kGroup11, 0);

// The moments at which a control must choose its item afresh: the settings that decide the choice
// may have been changed from another control or page since it was last shown.
bool IsShownAgain(UINT event, LPARAM lParam) {
  return event == kCtlRefresh || CTL_NotifyCode(event, lParam) == static_cast<int>(PSN_SETACTIVE);
}

// The item of setting id becomes the control's current item, when it has it.
void ChooseItem(const CTLCALLCTX* context, const CTLENTRY* entry, DDMID id) {
  // When the control has no item for the setting, or there is no entry, the current item stays as
  // it was.
  uint32_t index = 0;
  if (entry != nullptr && CTX_FindItemIndex(entry, id, &index) != 0)
    CTX_SetCurItem(context->dialog, entry, static_cast<int32_t>(index));
}

}  // namespace

const CTLGROUP* PG_ColourPageGroup(uint32_t key) {
  return key == 3 ? &kColourPageGroup : key == 11 ? &kBalanceGroup : key == 26 ? &kLevelsGroup : nullptr;
}

// Page 3 has two forms with separate tables, so the template id decides here, while
// PG_ColourPageGroup goes by group key and gives the first form for key 3.
const CTLGROUP* PG_Page3Group(uint32_t templateId) {
  return templateId == 2231 ? &kColourPageGroup : templateId == 2561 ? &kBalancePageGroup : nullptr;
}

int PG_G3List1224(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr) return 0;
  if (IsShownAgain(event, lParam)) {
    // Stays 0 when the setting cannot be read, which leads to the placeholder.
    uint32_t trapping = 0;
    PG_ReadSetting(context, kPgTrapping, &trapping);
    const CTLENTRY* entry = CTX_GetCtlEntry(context);
    // Trapping 2 shows setting 390 and 3 shows setting 23; any other value has nothing to adjust
    // and takes the placeholder.
    const DDMID item = trapping == 2 ? 390 : trapping == 3 ? 23 : kPgPlaceholder;
    if (item == kPgPlaceholder) CTL_ShowByState(CTL_Window(context, entry), 6);
    ChooseItem(context, entry, item);
  }
  // Must follow the choice of item, since the default work acts on the current one.
  return PG_RunDefault(context, event, wParam, lParam);
}

int PG_G3Bitmap2235(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr) return 0;
  if (IsShownAgain(event, lParam)) {
    uint32_t trapping = 0;
    PG_ReadSetting(context, kPgTrapping, &trapping);
    // Only 2 has a picture. The value 3, which gives the list setting 23, shows the placeholder
    // here.
    ChooseItem(context, CTX_GetCtlEntry(context), trapping == 2 ? 390 : kPgPlaceholder);
  }
  return PG_RunDefault(context, event, wParam, lParam);
}

int PG_G3Button1090(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr) return 0;
  if (CTL_NotifyCode(event, lParam) == static_cast<int>(PSN_SETACTIVE)) {
    uint32_t mode = 0;
    // An unreadable mode ends the call at once: the button keeps its state and the default work is
    // not run.
    if (!PG_ReadSetting(context, kPgOutputMode, &mode)) return 0;
    const HWND button = GetDlgItem(context->dialog, kPgColourDefaults);
    // The defaults button is greyed in output mode 5 but still shown. The mode is looked at when
    // the page becomes active, not on a refresh.
    EnableWindow(button, mode != 5 ? 1 : 0);
    ShowWindow(button, SW_SHOW);
  }
  return PG_RunDefault(context, event, wParam, lParam);
}

// Picks the index within a balance row, whose last item is the common setting. For row 0 with four
// items, target 2 gives index 2, setting 277, when each target has its own adjustment, and index
// 3, setting 274, otherwise. A target outside the row gives -1 even when the common setting is in
// use.
int32_t PG_BalanceItem(uint32_t perTarget, uint32_t target, uint32_t itemCount) {
  if (itemCount == 0 || target >= itemCount) return -1;
  return perTarget != 0 ? static_cast<int32_t>(target) : static_cast<int32_t>(itemCount - 1);
}

int PG_G3Edit1094(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr) return 0;
  if (IsShownAgain(event, lParam)) {
    // Both settings are needed to choose. If either cannot be read, the result is 1 and the
    // control is left alone, without the default work.
    uint32_t perTarget = 0, target = 0;
    if (!PG_ReadSetting(context, kPgColourTargetMode, &perTarget) || !PG_ReadSetting(context, kPgColourTarget, &target))
      return 1;
    const CTLENTRY* entry = CTX_GetCtlEntry(context);
    const int32_t item = entry != nullptr ? PG_BalanceItem(perTarget, target, entry->itemCount) : -1;
    // With -1 the control keeps its current item and the default work still runs.
    if (item >= 0) CTX_SetCurItem(context->dialog, entry, item);
  }
  return PG_RunDefault(context, event, wParam, lParam);
}
