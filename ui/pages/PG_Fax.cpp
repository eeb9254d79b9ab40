// The fax page and the phone book.  The phone book is an optional module
// of its own; the page only hands it the page window and where its data
// lives.
#include "ui/pages/PG_Fax.h"

#include <string>

#include "platform/dynload/DynLoad.h"
#include "platform/store/Registry.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/sys/SYS_Misc.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/CTX_Sheet.h"
#include "ui/DLG_SubDialog.h"
#include "ui/UTL_Display.h"
#include "ui/pages/PG_Page13.h"

namespace {

// Describes the fax page as a table of controls and supplies the two callbacks the table names.
// The dialog procedures hand their messages to PG_RunDialog with a group number, and PG_FaxGroup
// supplies the table for group 52. PG_G52Group decides which of two buttons can be pressed when
// the page becomes active; PG_PhoneBookProc prepares a folder and a registry key, then loads and
// calls the phone-book module. No state is held here between calls.
constexpr uint16_t kResolveFax = kCtlResolveOnActive | kCtlResolveOnChange;
constexpr uint16_t kFaxShown = 0, kFaxShownDisabled = 1;
constexpr DDMID kFaxBookSwitch = 4125, kFaxMode = 334;
constexpr uint32_t kFaxModeSend = 5, kBookPathChars = 520, kBookNameChars = 261;

constexpr CTLITEM k1803[] = {{1803, kResolveFax}};
constexpr CTLITEM k1860[] = {{1860, kResolveFax}};
constexpr CTLITEM k1859[] = {{1859, kResolveFax}};
constexpr int32_t kResolutionIds[] = {6001, 6002, 6003, 6004};
constexpr int32_t kCoverIds[] = {6006, 6007, 6008};
// Radios of one set share the same record and the same setting, so a new choice needs its control
// id here, a higher count and its own row in kGroup52.
const RADIOSET kResolutionSet{4, kResolutionIds};
const RADIOSET kCoverSet{3, kCoverIds};
const SUBDLGREC kNoDialog{0, nullptr, 0};
const SUBDLGREC kDefaults{kSubDefaults, nullptr, 0};

const CTLENTRY kGroup52[] = {
    {6001, 1, k1803, kCtlRadio, nullptr, &kResolutionSet, 6000, kUiNone, nullptr},
    {6002, 1, k1803, kCtlRadio, nullptr, &kResolutionSet, kUiNone, kUiNone, nullptr},
    {6003, 1, k1803, kCtlRadio, nullptr, &kResolutionSet, kUiNone, kUiNone, nullptr},
    {6004, 1, k1803, kCtlRadio, nullptr, &kResolutionSet, kUiNone, kUiNone, nullptr},
    {6006, 1, k1860, kCtlRadio, nullptr, &kCoverSet, 6005, kUiNone, nullptr},
    {6007, 1, k1860, kCtlRadio, nullptr, &kCoverSet, kUiNone, kUiNone, nullptr},
    {6008, 1, k1860, kCtlRadio, nullptr, &kCoverSet, kUiNone, kUiNone, nullptr},
    {6009, 1, k1859, kCtlCheck, nullptr, nullptr, kUiNone, kUiNone, nullptr},
    {kFaxPhoneBook, 0, nullptr, kCtlButton, PG_PhoneBookProc, &kNoDialog, kUiNone, kUiNone, nullptr},
    {kFaxDefaults, 0, nullptr, kCtlButton, nullptr, &kDefaults, kUiNone, kUiNone, nullptr},
    {kUiNone, 0, nullptr, kCtlGroup, PG_G52Group, nullptr, kUiNone, kUiNone, nullptr},
};
const CTLGROUP kFaxGroup{kGroup52, sizeof kGroup52 / sizeof kGroup52[0], kUiPageHelp, nullptr, nullptr, 0};

// A failed read gives 0, the same as a stored 0. Both callers then disable their button, since 0
// is neither a set switch nor kFaxModeSend.
uint32_t SettingOf(const CTLCALLCTX* context, DDMID id) {
  alignas(8) uint8_t raw[8] = {};
  uint16_t type = 0;
  uint32_t size = sizeof raw;
  if (dma_GetValueEx(id, context->devmode, context->settings, &type, &size, raw) != 0) return 0;
  return static_cast<uint32_t>(ddd_VariantToInt(type, raw));
}

void Enable(HWND dialog, int32_t id, bool on) {
  CTL_ShowByState(GetDlgItem(dialog, id), on ? kFaxShown : kFaxShownDisabled);
}

// The per-user folder made and written as the default value of the key.
bool RegisterFolder(const char16_t* key) {
  // The folder is created before the key is written, so the key is not made to name a folder that
  // was never attempted. An empty path counts as failure.
  char16_t folder[kBookPathChars] = {};
  if (sys_GetUserDataPath(kFaxBookFolder, folder, kBookPathChars) == 0 || folder[0] == 0) return false;
  UTL_CreateDirPath(folder);
  HKEY opened = 0;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_WRITE, nullptr, &opened, nullptr) != 0) return false;
  // REG_SZ data is counted in bytes and includes the ending null: a path of 10 characters gives
  // (10 + 1) * 2 = 22.
  const DWORD bytes = static_cast<DWORD>((std::char_traits<char16_t>::length(folder) + 1) * sizeof(char16_t));
  const LONG rc = RegSetValueExW(opened, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder), bytes);
  RegCloseKey(opened);
  return rc == 0;
}

}  // namespace

INT_PTR DLG_Proc517(HWND d, UINT m, WPARAM w, LPARAM l) { return PG_RunDialog(d, m, w, l, 52, kUiDlgPage); }
INT_PTR DLG_Proc3731(HWND d, UINT m, WPARAM w, LPARAM l) { return PG_RunDialog(d, m, w, l, 53, kUiDlgSubDialog); }
INT_PTR DLG_Proc3771(HWND d, UINT m, WPARAM w, LPARAM l) { return PG_RunDialog(d, m, w, l, 54, kUiDlgSubDialog); }

const CTLGROUP* PG_FaxGroup(uint32_t key) { return key == 52 ? &kFaxGroup : nullptr; }

int PG_G52Group(CTLCALLCTX* context, UINT event, WPARAM, LPARAM lParam) {
  if (context == nullptr || event != WM_NOTIFY || CTL_NotifyCode(event, lParam) != static_cast<int>(PSN_SETACTIVE))
    return 0;
  // Both buttons are set again on each activation, because the settings may have changed while
  // another page was in front.
  Enable(context->dialog, kFaxPhoneBook, SettingOf(context, kFaxBookSwitch) != 0);
  Enable(context->dialog, kFaxDefaults, SettingOf(context, kFaxMode) == kFaxModeSend);
  return 0;
}

// Only a press of button 6010 runs the module; events other than WM_COMMAND get the usual
// sub-dialog button handling.
int PG_PhoneBookProc(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr) return 0;
  if (event != WM_COMMAND) return CTL_SubDialogButtonProc(context, event, wParam, lParam);
  if (LOWORD(wParam) != kFaxPhoneBook) return 0;
  char16_t key[kBookNameChars] = {}, name[kBookNameChars] = {};
  // The key must be registered before the module runs, as the module receives only the key text
  // and not the folder.
  if (sys_LoadString(kFaxKeyString, key, kBookNameChars) <= 0 || !RegisterFolder(key)) return 0;
  if (sys_LoadString(kFaxBookString, name, kBookNameChars) <= 0) return 0;
  // kModuleDirectoryBytes counts bytes, so the array length is divided by the character size while
  // the call gets the byte count.
  char16_t directory[kModuleDirectoryBytes / sizeof(char16_t)] = {};
  if (sys_GetModuleDirectory(directory, kModuleDirectoryBytes) == 0) return 0;
  std::u16string path = directory;
  // A separator is added only where the directory does not already end in one.
  if (!path.empty() && path.back() != u'/') path += u'/';
  path += name;
  const HMODULE module = sys_LoadLibraryActCtx(path.c_str());
  if (module == nullptr) return 0;
  const auto book = reinterpret_cast<FAXBOOKPROC>(GetProcAddress(module, kFaxBookEntry));
  if (book != nullptr) book(context->dialog, key);
  // The module is released whether or not the entry point was found, so book must not be used
  // after this line.
  FreeLibrary(module);
  return book != nullptr ? 1 : 0;
}
