// The saved-settings selector of page 1.
#include "ui/pages/FAV_Selector.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/store/Registry.h"
#include "platform/window/Controls.h"
#include "settings/fav/USR_Favorite.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/model/DMD_OptionList.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/DMD_PrinterDefaults.h"
#include "settings/store/USR_Margin.h"
#include "settings/store/USR_Store.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/CTL_Engine.h"
#include "ui/MUI_Host.h"
#include "ui/TIP_Tools.h"
#include "ui/UTL_Display.h"
#include "ui/DLG_Frame.h"
#include "ui/UTL_Margins.h"
#include "ui/UTL_Text.h"
#include "ui/pages/FAV_File.h"

namespace {

// Keeps the combo box, the stored entries and the sheet's working device mode in step.
// PG_G1List1013 takes the events: dialog setup reads the stored index, installs presets where
// needed and builds the list of entries; page activation and refresh events refill the box from
// that list; a selection change loads the picked entry into the working settings and announces it.
// A line's place in the box, its place in state->entries and the kFavSelectedPosition setting are
// one and the same number. state->modified records that the working settings no longer match the
// chosen entry, and puts a mark before its name in the closed box. The list must be built before
// the box is filled.
constexpr char16_t kFavoriteKey[] = u"Favorite";
constexpr char16_t kSelPosition[] = u"SelPosition";
constexpr char16_t kDriverVersionValue[] = u"DriverVersion";
// A refresh caused by this control counts as a return to the defaults and not as a change that
// marks the entry modified.
constexpr int kCancelButton = 1090;
// The two margin messages take different inserts: the one for a user's entry wants heading, name,
// check text and the name again, the one for a preset stops after the check text. Text and call
// must be changed together.
constexpr UINT kChangedMark = 4715, kEntryHeading = 4714, kUserMargins = 4718, kPresetMargins = 4719;
constexpr int32_t kSelectorCaption = 265;
constexpr int32_t kSelectorMarginMessage = static_cast<int32_t>(kMarginMessage);
constexpr uint32_t kTipFlags = 17;  // the tool is the window, subclassed
constexpr uint32_t kDrawnBytes = 32;
const LISTDESC kSelectorList{kListOptionRows, 0, 0, kListStateIcons, nullptr, nullptr, nullptr};

HWND Combo(const CTLCALLCTX* context) { return GetDlgItem(CTX_GetDlg(context), kFavSelector); }


uint32_t Setting(const CTLCALLCTX* context, DDMID id, uint16_t type) {
  DRV_DEVMODE* devmode = nullptr;
  DRV_PRINTER_SETTINGS* settings = nullptr;
  CTX_GetDevmodes(context, &devmode, &settings);
  return dma_GetValueAsInt(devmode, settings, id, type);
}
// Only the low byte is stored, so a value must lie in 0 to 255. True means that the setting was
// accepted.
bool SetByte(CTLCALLCTX* context, DDMID id, uint32_t value) {
  DRV_DEVMODE* devmode = nullptr;
  DRV_PRINTER_SETTINGS* settings = nullptr;
  CTX_GetDevmodes(context, &devmode, &settings);
  const uint8_t b = static_cast<uint8_t>(value);
  return dma_SetValueEx(id, devmode, settings, DMA_TYPE_BYTE, 1, &b) == DMA_OK;
}

// Cuts the text to kFavCommentChars - 1 characters to leave room for the terminator. A null entry
// or a null comment gives an empty text, so the tip never keeps the words of an earlier entry. The
// tip call does nothing until FAV_CreateSelectorTip has registered the tool, and its result is
// ignored here.
void TakeComment(CTLCALLCTX* context, FAV_STATE* state, const FAV_ENTRY* entry) {
  const char16_t* comment = entry != nullptr && entry->comment != nullptr ? entry->comment : u"";
  const size_t n = std::min(std::char_traits<char16_t>::length(comment), kFavCommentChars - 1);
  std::memcpy(state->comment, comment, n * sizeof(char16_t));
  state->comment[n] = 0;
  FAV_SetSelectorTip(context, state);
}

// The entries go first, while the list still leads to them, then the list itself. The combo box's
// item data points at these same entries, so after this call its lines must be refilled before
// they are drawn again.
void FreeEntries(FAV_STATE* state) {
  if (state->entries == nullptr) return;
  LISTNODE* next = nullptr;
  for (void* p = UTL_ListFirst(state->entries, &next); p != nullptr; p = UTL_ListNext(next, &next))
    FAV_FreeEntry(static_cast<FAV_ENTRY*>(p));
  UTL_ListFree(&state->entries);
}

// The presets of the data file written, with the index, and the driver
// version that wrote them.
bool InitStore(CTLCALLCTX* context, UISESSION* session, uint16_t* index, uint32_t limit) {
  DRV_DEVMODE* devmode = nullptr;
  DRV_PRINTER_SETTINGS* settings = nullptr;
  CTX_GetDevmodes(context, &devmode, &settings);
  const std::u16string deviceName = FAV_TextSetting(devmode, settings, kFavDeviceName);
  // The version is stamped only once the presets are in. A failed install therefore leaves the old
  // stamp, and the next setup of the selector can try again.
  if (usr_InstallPresetFavorites(session->printer, session->model, deviceName.c_str(), index, limit) != 1) return false;
  const uint16_t version = static_cast<uint16_t>(Setting(context, kFavDriverVersion, DMA_TYPE_USHORT));
  // Low byte first, whatever the machine's order: version 515 (0x0203) is stored as 03 02.
  // FAV_InitSelector puts the two bytes together in the same order.
  const BYTE bytes[2] = {static_cast<BYTE>(version), static_cast<BYTE>(version >> 8)};
  return usr_WriteSettingValue(session->printer, session->model, bytes, 2, REG_BINARY, kFavoriteKey,
                               kDriverVersionValue) == 1;
}

// The entry's stored margins put back where the sheet keeps the user's
// margins: the printer's table, or the user's key under a shell host.
bool RestoreMargins(CTLCALLCTX* context, UISESSION* session, const FAV_ENTRY* entry) {
  // A count of 0 means that the entry has no margins of its own. That is a success, and
  // kFavMarginSetting then stays as the loaded settings have it.
  const DWORD count = usr_ReadFavoriteMarginFlag(session->printer, session->model, static_cast<uint16_t>(entry->number));
  if (count == 0) return true;
  // The layout comes from the working settings, so the entry's device mode must already have been
  // copied there. Otherwise the margins would be read and stored for the previous orientation.
  const int layout = static_cast<int>(Setting(context, kFavOrientation, DMA_TYPE_SHORT));
  const int shell = MUI_IsShellHost(CTX_GetDlg(context), session->printerName, session->modeWord);
  USR_MARGIN_TABLE* table = shell == 0 ? usr_LoadPaperMarginTable(session->printer) : nullptr;
  // Under a shell host no table is needed; elsewhere a table that cannot be loaded fails the whole
  // restore.
  bool ok = shell != 0 || table != nullptr;
  // Called once for each stored paper. The value name holds the paper's code in digits, so "9"
  // becomes code 9, and a name that does not parse answers false and ends the walk. The narrow
  // copy is freed before the result is looked at, so both ways out release it.
  auto restore = [&](const char16_t* name, const uint32_t* record) {
    char* narrow = nullptr;
    DWORD length = 0;
    int32_t paper = 0;
    const bool read = UTL_ToNarrowAcp(name, &narrow, &length) == 1 && UTL_ParseLong(narrow, &paper) == 1;
    GlobalFree(narrow);
    if (!read) return false;
    const auto code = static_cast<uint32_t>(paper);
    return table != nullptr ? usr_SetMarginEntry(session->printer, code, record, table, layout) == 1
                            : usr_WriteMarginRecord(session->printer, session->model, session->section30Text, code,
                                                    record, layout) == 1;
  };
  ok = ok && FAV_WalkEntryMargins(session->printer, session->model, static_cast<uint16_t>(entry->number), layout,
                                  count, restore);
  // The changed table is written once, after the walk has taken every record. If any record fails,
  // this write is skipped, but the table is still freed below.
  if (ok && table != nullptr) ok = usr_WriteIndexedData(session->printer, table) == 1;
  if (table != nullptr) usr_FreePaperMarginTable(table);
  // Records where the margins now are: 1 for the user's key, 0 for the printer's table.
  // FAV_StoreLastUsed later passes this setting on when it saves the margins of the last-used
  // entry.
  return ok && SetByte(context, kFavMarginSetting, shell != 0 ? 1 : 0);
}

// The margins of the loaded settings checked; false when the user's answer
// ends the apply.
bool CheckMargins(CTLCALLCTX* context, UISESSION* session, FAV_STATE* state, const FAV_ENTRY* entry,
                  const UNITSMODE& units) {
  // Fetched here and not passed in, because the check must see the entry's settings that
  // FAV_ApplySelected has just copied into the sheet.
  DRV_DEVMODE* devmode = nullptr;
  DRV_PRINTER_SETTINGS* settings = nullptr;
  CTX_GetDevmodes(context, &devmode, &settings);
  TEXTPAIR* pair = nullptr;
  UTL_MarginCheckMessage(CTX_ResModule(), session->printer, session->model, devmode, nullptr, settings, 1, 1,
                         static_cast<int>(session->modeWord & 1u), kSelectorMarginMessage, &units, CTX_GetDlg(context), &pair);
  int status = 0;
  const char16_t* first = UTL_PairGet(pair, 0, &status);
  // No message text means that the check has nothing to tell the user, and the apply goes on.
  if (pair == nullptr || first == nullptr) {
    UTL_PairFree(&pair);
    return true;
  }
  char16_t heading[64] = {};
  sys_LoadString(kEntryHeading, heading, 64);
  char16_t* message = nullptr;
  bool ok = true;
  // A user's entry can be rewritten, so its message offers OK and Cancel. A preset cannot, so its
  // message has the OK button alone.
  const bool user = entry->flag != kFavoritePresetFlag;
  const int formatted = user ? UTL_FormatResString(nullptr, &message, 1024, kUserMargins, heading, entry->name, first,
                                                   entry->name)
                             : UTL_FormatResString(nullptr, &message, 1024, kPresetMargins, heading, entry->name, first);
  if (formatted == 1) {
    const int answer = UTL_ResMessageBox(CTX_GetDlg(context), kSelectorCaption, nullptr,
                                         user ? MB_OKCANCEL | MB_ICONINFORMATION : MB_ICONWARNING, kUiNone, message);
    if (user && answer == IDOK) {
      // OK on a user's entry writes the working settings back under the entry's number. Entry and
      // sheet then agree, and modified stays 0.
      ok = usr_WriteFavorite(session->printer, session->model, static_cast<uint16_t>(entry->number), devmode, nullptr,
                             nullptr, nullptr) == 1;
    } else if (answer == IDOK || answer == IDCANCEL) {
      // Reached by Cancel on a user's entry or OK on a preset. The settings stay in the sheet
      // while the stored entry is left alone, so the entry is marked as modified.
      state->modified = 1;
    } else {
      // Any other answer, such as 0 from a message box that could not be shown, fails the apply,
      // and FAV_ApplySelected puts the earlier device mode back.
      ok = false;
    }
    GlobalFree(message);
  }
  UTL_PairFree(&pair);
  return ok;
}

}  // namespace

int FAV_FindPresetByName(DDD_MODEL* model, const char16_t* name, uint16_t* option) {
  return usr_FindPresetOption(model, name, option);
}

// Safe to call on each page activation: a nonzero tipWindow shows that the tool is already
// registered, and it is set only after TIP_AddTool succeeds. While the session has no tip window
// yet the call answers 0 and the next activation tries again.
int FAV_CreateSelectorTip(CTLCALLCTX* context, FAV_STATE* state) {
  UISESSION* session = CTX_SessionFromDlg(CTX_GetDlg(context));
  if (session == nullptr || state->tipWindow != 0) return 1;
  const HWND tip = session->tipWindows[0];
  if (tip == 0) return 0;
  const HWND combo = Combo(context);
  if (TIP_AddTool(CTX_GetDlg(context), tip, static_cast<uintptr_t>(combo), kTipFlags, state->comment) == 0) return 0;
  state->tipWindow = tip;
  return 1;
}

// The tool is named by the same dialog, combo handle and flags that registered it; change them
// here and in FAV_CreateSelectorTip together.
int FAV_SetSelectorTip(CTLCALLCTX* context, FAV_STATE* state) {
  if (state->tipWindow == 0) return 0;
  return TIP_SetText(CTX_GetDlg(context), state->tipWindow, static_cast<uintptr_t>(Combo(context)), kTipFlags,
                     state->comment);
}

// Index holds entry numbers and ends at the first 0 or after limit numbers. A return of 0 can
// leave a list that holds only the entries read so far.
int FAV_BuildList(CTLCALLCTX* context, FAV_STATE* state, const uint16_t* index, uint32_t limit) {
  UISESSION* session = CTX_SessionFromDlg(CTX_GetDlg(context));
  if (session == nullptr) return 0;
  // The stored position replaces the one in the working settings. When none is stored, the setting
  // keeps its value.
  uint8_t position = 0;
  if (usr_ReadSettingValue(session->printer, session->model, &position, 1, kFavoriteKey, kSelPosition) == 1)
    SetByte(context, kFavSelectedPosition, position);
  const uint32_t presets = usr_CountPresets(session->model);
  FreeEntries(state);
  state->entries = UTL_ListNew();
  if (state->entries == nullptr) return 0;
  DRV_DEVMODE* devmode = nullptr;
  DRV_PRINTER_SETTINGS* settings = nullptr;
  CTX_GetDevmodes(context, &devmode, &settings);
  for (uint32_t i = 0; i < limit && index[i] != 0; ++i) {
    auto* e = static_cast<FAV_ENTRY*>(GlobalAlloc(GPTR, sizeof(FAV_ENTRY)));
    if (e == nullptr) return 0;
    char16_t comment[kFavoriteCommentChars] = {};
    DWORD flag = 0;
    if (usr_ReadFavorite(session->printer, session->model, devmode, settings, index[i], nullptr, e->name, comment, &flag,
                         limit) != 1) {
      GlobalFree(e);
      // An entry that cannot be read is passed over and gets no line, so the entries after it move
      // up. With index 1, 3, 4 and 3 unreadable, entry 4 is at position 1.
      continue;
    }
    // The comment buffer is never null, so a null copy can only mean that memory ran out; it is
    // tested before the push below.
    e->comment = FAV_CopyText(comment);
    e->flag = flag;
    e->number = index[i];
    uint16_t option = 0;
    if (flag != kFavoritePresetFlag) {
      // No preset has this index: the user's entries draw their text alone.
      e->iconIndex = static_cast<uint16_t>(presets + 1);
    } else if (FAV_FindPresetByName(session->model, e->name, &option) == 1) {
      e->iconIndex = option;
    } else {
      // A preset whose name the model does not know stops the build. This is why FAV_PruneEntries
      // has to run first when the store was written by an older driver.
      FAV_FreeEntry(e);
      return 0;
    }
    // Pushed at the head: the list's n-th oldest is the n-th read.
    if (e->comment == nullptr || UTL_ListPush(state->entries, 0, kUtlAnyKey, e) != 1) {
      FAV_FreeEntry(e);
      return 0;
    }
  }
  return 1;
}

// Takes out of the index the presets whose names the model no longer has; the user's entries are
// kept whatever they are called. Numbers that cannot be read are left out of the new index too,
// but do not by themselves cause it to be written. With no preset dropped, neither index nor store
// is touched.
int FAV_PruneEntries(CTLCALLCTX* context, FAV_STATE* state, uint16_t* index, uint32_t limit) {
  (void)state;
  UISESSION* session = CTX_SessionFromDlg(CTX_GetDlg(context));
  if (session == nullptr) return 0;
  int32_t selected = static_cast<int32_t>(Setting(context, kFavSelectedPosition, DMA_TYPE_BYTE));
  std::vector<uint16_t> kept(limit, 0);
  uint32_t count = 0;
  bool dropped = false;
  int32_t line = 0;
  bool selectedGone = false;
  for (uint32_t i = 0; i < limit && index[i] != 0; ++i) {
    char16_t name[kFavoriteNameChars] = {};
    DWORD flag = 0;
    if (usr_ReadFavorite(session->printer, session->model, nullptr, nullptr, index[i], nullptr, name, nullptr, &flag,
                         limit) != 1)
      continue;
    uint16_t option = 0;
    if (flag == kFavoritePresetFlag && FAV_FindPresetByName(session->model, name, &option) != 1) {
      dropped = true;
      if (line == selected) selectedGone = true;
      if (line < selected) --selected;
      ++line;
      continue;
    }
    kept[count++] = index[i];
    ++line;
  }
  if (!dropped) return 1;
  if (selectedGone) {
    selected = 0;
    for (uint32_t i = 0; i < count; ++i)
      if (kept[i] == 1) selected = static_cast<int32_t>(i);
  }
  // The whole length is copied, since kept is filled with zeros behind its last number and the
  // first 0 ends the index. With limit 5, dropping 3 from 1, 3, 4 gives 1, 4, 0, 0, 0.
  std::memcpy(index, kept.data(), limit * sizeof(uint16_t));
  const uint8_t position = static_cast<uint8_t>(selected < 0 ? 0 : selected);
  // The position must reach the store as well as the sheet, because FAV_BuildList reads
  // SelPosition back over the setting.
  return SetByte(context, kFavSelectedPosition, position) &&
                 usr_WriteSettingValue(session->printer, session->model, &position, 1, REG_BINARY, kFavoriteKey,
                                       kSelPosition) == 1 &&
                 usr_WriteFavoriteIndex(session->printer, session->model, index, limit) == 1
             ? 1
             : 0;
}

// Works in a fixed order: read the index, prune it, install the presets, build the list. Each step
// works on the index the one before it left, and a failure in pruning or installing ends the setup
// with 0.
int FAV_InitSelector(CTLCALLCTX* context, FAV_STATE* state) {
  UISESSION* session = CTX_SessionFromDlg(CTX_GetDlg(context));
  if (session == nullptr) return 0;
  state->modified = 0;
  const uint32_t limit = usr_CountPresets(session->model) + kFavUserEntries;
  state->entryLimit = limit;
  // One element more than limit, all zero, so a completely full index still ends in a 0.
  std::vector<uint16_t> index(limit + 1, 0);
  bool install = false;
  // No readable index is treated as a new store: there is no old selection to keep and nothing to
  // prune.
  if (usr_ReadFavoriteIndex(session->printer, session->model, index.data(), limit) != 1) {
    SetByte(context, kFavSelectedPosition, 0);
    install = true;
  } else {
    const uint16_t current = static_cast<uint16_t>(Setting(context, kFavDriverVersion, DMA_TYPE_USHORT));
    // Stays 0 when the store has no version value, so such a store counts as older than any driver
    // version above 0. A store written by the same or a newer driver is used as it is.
    uint8_t stored[2] = {};
    usr_ReadSettingValue(session->printer, session->model, stored, 2, kFavoriteKey, kDriverVersionValue);
    if (static_cast<uint16_t>(stored[0] | (stored[1] << 8)) < current) {
      if (FAV_PruneEntries(context, state, index.data(), limit) != 1) return 0;
      install = true;
    }
  }
  if (install && !InitStore(context, session, index.data(), limit)) return 0;
  return FAV_BuildList(context, state, index.data(), limit);
}

// Looks for the entry by its number, since its line depends on what else is in the list.
// CB_SETCURSEL sends no CBN_SELCHANGE, so nothing is applied. During a refresh the box is still
// empty and only the setting counts; FAV_RefreshSelector selects the line after refilling.
int FAV_SelectEntryOne(CTLCALLCTX* context, FAV_STATE* state, uint32_t modified) {
  for (int32_t i = 0; i < FAV_EntryCount(state); ++i) {
    const FAV_ENTRY* e = FAV_EntryAt(state, i);
    if (e->number != 1) continue;
    SendMessageW(Combo(context), CB_SETCURSEL, static_cast<WPARAM>(i), 0);
    SetByte(context, kFavSelectedPosition, static_cast<uint32_t>(i));
    state->modified = modified;
    TakeComment(context, state, e);
    return 1;
  }
  return 0;
}

int FAV_RefreshSelector(CTLCALLCTX* context, FAV_STATE* state, UINT event, LPARAM lParam) {
  UISESSION* session = CTX_SessionFromDlg(CTX_GetDlg(context));
  const HWND combo = Combo(context);
  if (session == nullptr || combo == 0) return 0;
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  // The selector's own apply announces its change with the result word 1;
  // a change any other control made leaves the entry's settings behind.
  (void)lParam;
  const bool ownChange = CTX_GetParam(context) == 1;
  const CTLENTRY* cause = CTX_GetCtlEntry(context);
  const bool defaults = cause != nullptr && cause->controlId == kCancelButton;
  if (event == kCtlRefresh && !ownChange && !defaults) state->modified = 1;
  // After a return to the defaults the selection moves to entry 1 unmarked, provided the page flag
  // is 1. The comparison further down still runs and can set the mark again.
  if (event == kCtlRefresh && defaults && CTX_GetPageFlag(context) == 1 && FAV_SelectEntryOne(context, state, 0) != 1)
    return 0;
  int32_t selected = static_cast<int32_t>(Setting(context, kFavSelectedPosition, DMA_TYPE_BYTE));
  // The position can lie behind the end of the list, for instance when it was stored while there
  // were more entries: position 5 with 4 entries falls back to entry 1.
  if (selected >= FAV_EntryCount(state)) {
    if (FAV_SelectEntryOne(context, state, 0) != 1) return 0;
    selected = static_cast<int32_t>(Setting(context, kFavSelectedPosition, DMA_TYPE_BYTE));
  }
  FAV_ENTRY* chosen = FAV_EntryAt(state, selected);
  // Looks for differences only while no mark is set. The comparison can set the mark but never
  // clears it; a setup, an apply or FAV_SelectEntryOne with 0 does that. A stored entry that
  // cannot be read leaves the mark unset.
  if (state->modified == 0 && chosen != nullptr) {
    DRV_DEVMODE* devmode = nullptr;
    DRV_PRINTER_SETTINGS* settings = nullptr;
    CTX_GetDevmodes(context, &devmode, &settings);
    DRV_DEVMODE* stored = dmd_AllocDevmode(0);
    if (stored == nullptr) return 0;
    if (usr_ReadFavorite(session->printer, session->model, devmode, settings, static_cast<uint16_t>(chosen->number),
                         stored, nullptr, nullptr, nullptr, state->entryLimit) == 1 &&
        dma_CompareDevmodes(stored, devmode, settings) != 1)
      state->modified = 1;
    GlobalFree(stored);
  }
  // From the newest entry, each at line 0: the lines come out oldest first.
  LISTNODE* next = nullptr;
  for (void* p = UTL_ListFirst(state->entries, &next); p != nullptr; p = UTL_ListNext(next, &next)) {
    auto* e = static_cast<FAV_ENTRY*>(p);
    SendMessageW(combo, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(e->name));
    // FAV_DrawSelectorItem takes the entry from here, so the pointer must stay valid for as long
    // as the line exists.
    SendMessageW(combo, CB_SETITEMDATA, 0, reinterpret_cast<LPARAM>(e));
  }
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
  TakeComment(context, state, chosen);
  return 1;
}

// Builds the new settings in a separate copy and touches the sheet only when that copy is
// complete.
int FAV_ApplySelected(CTLCALLCTX* context, FAV_STATE* state) {
  UISESSION* session = CTX_SessionFromDlg(CTX_GetDlg(context));
  DRV_DEVMODE* devmode = nullptr;
  DRV_PRINTER_SETTINGS* settings = nullptr;
  CTX_GetDevmodes(context, &devmode, &settings);
  if (session == nullptr || devmode == nullptr) return 0;
  UNITSMODE units{};
  UTL_GetUnitsMode(session, &units);
  // Cleared before the margin check, which may set it again; clearing it afterwards would lose
  // that mark.
  state->modified = 0;
  // CB_ERR is -1, so a box without a selection ends here with no entry and the settings untouched.
  const LRESULT line = SendMessageW(Combo(context), CB_GETCURSEL, 0, 0);
  FAV_ENTRY* entry = line >= 0 ? FAV_EntryAt(state, static_cast<int32_t>(line)) : nullptr;
  if (entry == nullptr) return 0;
  DRV_DEVMODE* before = dmd_AllocDevmode(0);
  DRV_DEVMODE* loaded = dmd_AllocDevmode(0);
  bool ok = before != nullptr && loaded != nullptr;
  if (ok) {
    std::memcpy(before, devmode, kDevmodeFullSize);
    ok = usr_ReadFavorite(session->printer, session->model, devmode, settings, static_cast<uint16_t>(entry->number),
                          loaded, nullptr, nullptr, nullptr, state->entryLimit) == 1;
  }
  if (ok) {
    const std::u16string deviceName = FAV_TextSetting(devmode, settings, kFavDeviceName);
    const char16_t* text = deviceName.c_str();
    // The entry may carry another device name, so the one in use is put in before the copy becomes
    // the working mode. The size is in bytes with the terminator: a name of 3 characters gives (3
    // + 1) * 2 = 8.
    ok = dma_SetValueEx(kFavDeviceName, loaded, nullptr, DMA_TYPE_STRING,
                        static_cast<uint32_t>((deviceName.size() + 1) * 2), &text) == DMA_OK;
  }
  if (ok) {
    // Has to come before the next two calls, which both read the sheet's working settings and not
    // this copy. The position is set last, once margins and check have passed.
    std::memcpy(devmode, loaded, dmd_GetDevmodeSize(0));
    ok = RestoreMargins(context, session, entry) && CheckMargins(context, session, state, entry, units) &&
         SetByte(context, kFavSelectedPosition, static_cast<uint32_t>(line));
  }
  // A failed apply gives the page back the settings it had.
  if (!ok && before != nullptr) std::memcpy(devmode, before, kDevmodeFullSize);
  GlobalFree(before);
  GlobalFree(loaded);
  if (!ok) return 0;
  STM_CheckLoadedStamp(context, devmode);
  TakeComment(context, state, entry);
  // The 1 has to stand while the change is announced, for by it FAV_RefreshSelector tells this
  // apply from another control's change. It is taken back right after; left standing, it would
  // keep later changes from marking the entry.
  CTX_SetResult(context, 1, nullptr, CTX_GetCtlEntry(context));
  CTL_NotifyChanged(context, nullptr);
  CTX_SetResult(context, 0, nullptr, nullptr);
  return 1;
}

int FAV_DrawSelectorItem(CTLCALLCTX* context, FAV_STATE* state, const DRAWITEMSTRUCT* item) {
  // Draws for a full redraw or a change of selection; a change of focus alone is ignored. An
  // itemID of -1 means that the box has no item to draw.
  if (item == nullptr || (item->itemAction & (ODA_DRAWENTIRE | ODA_SELECT)) == 0 ||
      item->itemID == static_cast<UINT>(-1))
    return 0;
  const auto* entry = reinterpret_cast<const FAV_ENTRY*>(item->itemData);
  if (entry == nullptr) return 0;
  std::u16string text;
  // The mark belongs to the closed box alone. Lines of the opened list show the plain names, since
  // the mark speaks of the working settings and not of a stored entry.
  if ((item->itemState & ODS_COMBOBOXEDIT) != 0 && state->modified != 0) {
    char16_t mark[64] = {};
    sys_LoadString(kChangedMark, mark, 64);
    text = mark;
  }
  text += entry->name;
  // A copy with its own terminator, because the text is cut in place and entry->name must stay
  // whole. The mark counts towards the byte limit, so a marked name may lose more of its end.
  std::vector<char16_t> cut(text.begin(), text.end());
  cut.push_back(0);
  UTL_CutToBytes(kDrawnBytes, cut.data(), nullptr);
  HICON icon = 0;
  HPALETTE palette = 0;
  DDD_OPTION_RECORD* option = nullptr;
  uint16_t error = 0;
  // A failed lookup is no error: the icon stays 0 and the text is drawn alone, as happens for the
  // user's entries.
  if (ddd_GetOptionRecord(CTX_GetModel(context), kFavoritePresetItem, entry->iconIndex, &option, &error) != 0 &&
      option != nullptr && option->image != nullptr)
    dmd_CreateItemIcon(nullptr, option->image, &icon, &palette);
  if (option != nullptr) ddd_FreeOptionRecord(&option);
  const int drawn = CTL_DrawListItem(context, CTX_GetCtlEntry(context), &kSelectorList, item, 1, nullptr, cut.data(),
                                     static_cast<uintptr_t>(icon));
  // Icon and palette are made anew for each drawing, so they must be released here, after the item
  // is drawn; otherwise each redraw would use up more handles.
  if (icon != 0) DestroyIcon(icon);
  if (palette != 0) DeleteObject(palette);
  return drawn;
}

// Does nothing without a session, an open printer and a saved-settings state. In the combo box
// notifications, opening and pressing Esc runs like this: CBN_DROPDOWN sets dropOpen,
// CBN_SELENDCANCEL sets dropCancelled, CBN_CLOSEUP turns the two into suppressChange, and a
// CBN_SELCHANGE after it is swallowed.
int PG_G1List1013(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  UISESSION* session = CTX_SessionFromDlg(CTX_GetDlg(context));
  FAV_STATE* state = FAV_StateOfDlg(CTX_GetDlg(context));
  if (session == nullptr || session->printer == 0 || state == nullptr) return 0;
  switch (event) {
    case WM_INITDIALOG: return FAV_InitSelector(context, state);
    case WM_NOTIFY:
      if (CTL_NotifyCode(event, lParam) != static_cast<int>(PSN_SETACTIVE)) return 0;
      // The tool comes before the refresh, so that the comment the refresh takes over can reach
      // the tip on the first activation.
      FAV_CreateSelectorTip(context, state);
      state->suppressChange = state->dropCancelled = state->dropOpen = 0;
      return FAV_RefreshSelector(context, state, event, lParam);
    case kCtlRefresh: return FAV_RefreshSelector(context, state, event, lParam);
    case WM_COMMAND:
      switch (HIWORD(wParam)) {
        case CBN_SELCHANGE: {
          const int applied = state->suppressChange == 0 ? FAV_ApplySelected(context, state) : 0;
          // Swallows one change at most. If no change follows the cancelled list, the next
          // CBN_DROPDOWN clears the flag, so a later real choice is applied.
          state->suppressChange = 0;
          return applied;
        }
        case CBN_DROPDOWN:
          state->dropCancelled = state->suppressChange = 0;
          state->dropOpen = 1;
          return 0;
        case CBN_SELENDCANCEL: state->dropCancelled = 1; return 0;
        case CBN_CLOSEUP:
          // A drop-down closed by cancelling applies nothing of the
          // selection change the combo box reports after it.
          if (state->dropOpen != 0 && state->dropCancelled != 0) state->suppressChange = 1;
          state->dropOpen = state->dropCancelled = 0;
          return 0;
        default: return 0;
      }
    case WM_DRAWITEM: return FAV_DrawSelectorItem(context, state, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    default: return 0;
  }
}
