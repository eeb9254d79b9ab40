// The saved-settings dialogs.  Saves, deletions and imports reach the store
// at once; renames, comments and the new order only with OK of 930.
#include "ui/pages/FAV_Dialogs.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/window/Controls.h"
#include "settings/fav/USR_Favorite.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/model/DMD_OptionList.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/sys/SYS_Misc.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/CTL_Engine.h"
#include "ui/DLG_Frame.h"
#include "ui/DLG_SubDialog.h"
#include "ui/UTL_Display.h"
#include "ui/UTL_Text.h"
#include "ui/pages/FAV_File.h"
#include "ui/pages/SUM_Summary.h"

namespace {

// String resource for the caption of the boxes Box shows.
constexpr int32_t kBoxCaption = 265;
// Resource ids of the words a message names its subject by; ResText loads them before the message
// is formatted.
constexpr UINT kNameLabel = 4712, kCommentLabel = 4713, kListHeading = 4714;
// Resource ids of the message templates. Each is filled by UTL_FormatResString, so the arguments
// at its call must keep the order and types the resource text expects.
constexpr UINT kLengthRule = 425, kNameTaken = 4717, kListFull = 482, kConfirmDelete = 484, kCharacterRule = 4734;
// Limits in characters, without the terminator: the edit fields are limited to them and the length
// message reports them.
constexpr uint32_t kNameMax = 32, kCommentMax = 255;
// Flag words for ValidName, which looks at bit 0x200 alone. 514 is 0x202 and has the bit, so an
// empty name passes; 258 is 0x102 and has not, so an empty name is refused.
constexpr uint32_t kEmptyPasses = 514, kBlankRefused = 258;

// Null when the dialog has no state; callers check for that before they touch it.
FAV_STATE* StateOf(const CTLCALLCTX* context) { return FAV_StateOfDlg(CTX_GetDlg(context)); }

// Names and comments hold what a person writes: letters, digits, blanks
// and punctuation of the interface's code page; no control characters.
// A name is more than blanks.  The rule is FAV_TextFault's, the same at
// save, rename and import.
bool ValidName(const std::u16string& text, uint32_t flags) {
  // The fault is an index, so 0 already means a refused character and only a negative answer means
  // none.
  if (FAV_TextFault(text.c_str()) >= 0) return false;
  // No character other than a blank was found. An empty text then depends on the flag, while a
  // text of blanks such as "   " is refused with either flag word.
  if (text.find_first_not_of(u' ') == std::u16string::npos) return text.empty() && (flags & 0x200) != 0;
  return true;
}
// Unlike a name, a comment may be empty or all blanks; only its characters are checked.
bool ValidComment(const std::u16string& text) { return FAV_TextFault(text.c_str()) < 0; }

std::u16string ResText(UINT id) {
  // The buffer starts zeroed, so a load that writes nothing gives an empty text instead of stray
  // characters.
  char16_t text[128] = {};
  sys_LoadString(id, text, 128);
  return text;
}

// A formatted warning with the saved settings' caption; the button pressed.
int Box(HWND dialog, UINT style, const char16_t* message) {
  FAV_STATE* state = FAV_StateOfDlg(dialog);
  // One box at a time: a second request while one is up is not shown and gets -1, which no caller
  // takes for a pressed button.
  if (state != nullptr && state->messageUp != 0) return -1;
  if (state != nullptr) state->messageUp = 1;
  const int answer = UTL_ResMessageBox(dialog, kBoxCaption, nullptr, style, kUiNone, message);
  // The box runs its own message loop, and the dialog's state may be gone when it returns. The
  // state is therefore looked up again instead of reusing the pointer from before the box.
  if ((state = FAV_StateOfDlg(dialog)) != nullptr) state->messageUp = 0;
  return answer;
}

// Formats and shows the length message; -1 when the message could not be made. For a name the
// numbers passed are 1, 32, 32, 32 and 16; for a comment of at most 255 characters the last one is
// 127, as the halving is integer division.
int LengthRule(HWND dialog, UINT label, int first, uint32_t limit) {
  char16_t* message = nullptr;
  const std::u16string name = ResText(label);
  int answer = -1;
  if (UTL_FormatResString(nullptr, &message, 0, kLengthRule, name.c_str(), first, static_cast<int>(limit),
                          static_cast<int>(limit), static_cast<int>(limit / 2)) == 1) {
    answer = Box(dialog, MB_ICONWARNING, message);
    GlobalFree(message);
  }
  return answer;
}

// The heading text and the refused name both go into the message. The formatted text belongs to
// this function and is freed after the box; -1 means no box was shown.
int NameTaken(HWND dialog, UINT label, const std::u16string& name) {
  char16_t* message = nullptr;
  const std::u16string heading = ResText(label);
  int answer = -1;
  if (UTL_FormatResString(nullptr, &message, 0, kNameTaken, heading.c_str(), name.c_str()) == 1) {
    answer = Box(dialog, MB_ICONWARNING, message);
    GlobalFree(message);
  }
  return answer;
}

// The box of a character the rule refuses, named as the user sees it.
int CharacterRule(HWND dialog, UINT label, const std::u16string& text) {
  // Runs the same check that refused the text, so the box names the first wrong character. A text
  // without a fault shows nothing and gives -1.
  const int at = FAV_TextFault(text.c_str());
  if (at < 0) return -1;
  const char16_t c = text[static_cast<size_t>(at)];
  std::u16string shown;
  // Control characters have nothing to show on the screen, so they are written as a code: a tab
  // (0x09) becomes U+0009 and 0x85 becomes U+0085. Two hex digits are enough because everything in
  // this branch is below 0xA0.
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
    static const char16_t kHex[] = u"0123456789ABCDEF";
    shown = u"U+00";
    shown += kHex[(c >> 4) & 0xF];
    shown += kHex[c & 0xF];
  } else {
    // What is left is a printable character the code page cannot hold, and the user can recognise
    // it in quotes.
    shown = u"\"" + std::u16string(1, c) + u"\"";
  }
  char16_t* message = nullptr;
  const std::u16string name = ResText(label);
  int answer = -1;
  if (UTL_FormatResString(nullptr, &message, 0, kCharacterRule, name.c_str(), shown.c_str()) == 1) {
    answer = Box(dialog, MB_ICONWARNING, message);
    GlobalFree(message);
  }
  return answer;
}

// A refused text's box: the character that is wrong, else the length.
int TextRule(HWND dialog, UINT label, const std::u16string& text, int first, uint32_t limit) {
  // The character check comes first because the length message would mislead for a text of proper
  // length with a bad character in it.
  if (FAV_TextFault(text.c_str()) >= 0) return CharacterRule(dialog, label, text);
  return LengthRule(dialog, label, first, limit);
}

void Focus(HWND dialog, int control) { SetFocus(GetDlgItem(dialog, control)); }

// Whether a field's refusal is being told: the box and the focus going
// back make other fields lose the focus, and they must not check then.
bool Refusing(HWND dialog) {
  const FAV_STATE* state = FAV_StateOfDlg(dialog);
  return state != nullptr && state->messageUp != 0;
}

// The field's old text back and the focus on it, the other fields quiet.
void Restore(HWND dialog, int field, const char16_t* old) {
  FAV_STATE* state = FAV_StateOfDlg(dialog);
  // Box has cleared the flag by now, so it is raised again here. SetFocus sends the kill-focus
  // notification of the field losing the focus before it returns, and the handlers skip their
  // check while Refusing is true.
  if (state != nullptr) state->messageUp = 1;
  SetDlgItemTextW(dialog, field, old);
  Focus(dialog, field);
  if ((state = FAV_StateOfDlg(dialog)) != nullptr) state->messageUp = 0;
}

// A refused name: as the field loses the focus the user is told (the name
// taken, or the length rule), the old name goes back and the focus stays;
// at the OK check nothing is shown and the focus moves on.  Answers 1.
int RefuseName(HWND dialog, bool leaving, bool taken, UINT heading, const std::u16string& text, const char16_t* old,
               int field, int nextField) {
  // The commit pass of the OK button comes here. Moving the focus on makes the refused field, if
  // it had the focus, run its own kill-focus check, and that one shows the box. The answer 1 makes
  // CTL_DispatchGroup's caller stop the OK.
  if (!leaving) {
    Focus(dialog, nextField);
    return 1;
  }
  if (taken) {
    NameTaken(dialog, heading, text);
  } else {
    TextRule(dialog, kNameLabel, text, 1, kNameMax);
  }
  Restore(dialog, field, old);
  return 1;
}

// Looks at presets alone: a user entry of the same name is no obstacle in dialog 929, because
// DropSameName replaces it. The comparison is exact, so upper and lower case differ.
bool IsPresetName(const FAV_STATE* state, const std::u16string& name) {
  for (int32_t i = 0; i < FAV_EntryCount(state); ++i) {
    const FAV_ENTRY* e = FAV_EntryAt(state, i);
    if (e->flag == kFavoritePresetFlag && name == e->name) return true;
  }
  return false;
}

// Cuts to chars - 1 characters and always terminates. chars must be at least 1, since the
// subtraction is unsigned.
void CopyName(const std::u16string& text, char16_t* out, size_t chars) {
  const size_t n = std::min(text.size(), chars - 1);
  std::memcpy(out, text.data(), n * sizeof(char16_t));
  out[n] = 0;
}

// A WM_COMMAND from a control carries the notification code in the high word and the control id in
// the low word.
UINT Notification(WPARAM wParam) { return HIWORD(wParam); }

// ---- dialog 929 -------------------------------------------------------------------------

// Removes number from the index (later numbers move up, a 0 at the end).
void DropFromIndex(std::vector<uint16_t>* index, uint16_t number) {
  // The vector keeps its length, which the writers of the index rely on. Dropping 1 from {3, 1, 2,
  // 0} leaves {3, 2, 0, 0}; a number that is not there changes nothing.
  for (size_t i = 0; i < index->size(); ++i) {
    if ((*index)[i] != number) continue;
    index->erase(index->begin() + static_cast<std::ptrdiff_t>(i));
    index->push_back(0);
    return;
  }
}

// A user entry of the same name gives way to the new one; a preset of that
// name ends the save (false).
bool DropSameName(UISESSION* session, FAV_STATE* state, std::vector<uint16_t>* index) {
  // Works on the session's list and the caller's copy of the index; the store sees the shorter
  // index only when SaveNewEntry writes it.
  const std::u16string name(state->name);
  for (int32_t i = 0; i < FAV_EntryCount(state); ++i) {
    FAV_ENTRY* e = FAV_EntryAt(state, i);
    if (name != e->name) continue;
    // Returns before anything is changed, so list and index still agree.
    if (e->flag == kFavoritePresetFlag) return false;
    // The number is read from the entry, and the entry is unlinked from the list, before it is
    // freed.
    DropFromIndex(index, static_cast<uint16_t>(e->number));
    UTL_ListRemoveNth(state->entries, static_cast<uint32_t>(i));
    FAV_FreeEntry(e);
    (void)session;
    return true;
  }
  return true;
}

// Keeps the margins stored under an entry's number in step with the settings being saved.
bool StoreMargins(UISESSION* session, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, uint16_t number) {
  const uint32_t mode = dma_GetValueAsInt(devmode, settings, kFavMarginMode, DMA_TYPE_BYTE);
  // Numbers are used again after a deletion, so margins of an earlier entry with this number must
  // not stay behind. The answer is true whatever the deletion gives, as there may have been none.
  if (mode != 1) return usr_DeleteFavoriteMargins(session->printer, session->model, number) == 1 || true;
  const uint32_t store = dma_GetValueAsInt(devmode, settings, kFavMarginSetting, DMA_TYPE_BYTE);
  const uint32_t orientation = dma_GetValueAsInt(devmode, settings, kFavOrientation, DMA_TYPE_SHORT);
  return usr_SaveFavoriteMargins(session->printer, session->model, static_cast<uint8_t>(store), number,
                                 static_cast<int>(orientation)) == 1;
}

// Stores the current settings as a new first entry: the index, then the entry, then its margins,
// and only then the session's list and the selection. The caller must have dropped an entry of the
// same name and checked that there is room.
int SaveNewEntry(CTLCALLCTX* context, UISESSION* session, FAV_STATE* state, std::vector<uint16_t>* index) {
  const int number = usr_FindFreeFavoriteSlot(index->data(), state->entryLimit);
  if (number < 0) return 0;
  // The newest entry goes first and the resize cuts the vector back to the limit. With a limit of
  // 4, number 3 turns {2, 1, 0, 0} into {3, 2, 1, 0}; the element cut off is an unused 0 as long
  // as the list is not full.
  index->insert(index->begin(), static_cast<uint16_t>(number));
  index->resize(state->entryLimit);
  if (usr_WriteFavoriteIndex(session->printer, session->model, index->data(), state->entryLimit) != 1) return 0;
  DRV_DEVMODE* devmode = nullptr;
  DRV_PRINTER_SETTINGS* settings = nullptr;
  CTX_GetDevmodes(context, &devmode, &settings);
  const DWORD flag = 1;
  // The devmode is passed here because the settings themselves are saved; the OK of dialog 930
  // passes null and hands over just name and comment.
  if (devmode == nullptr || usr_WriteFavorite(session->printer, session->model, static_cast<uint16_t>(number), devmode,
                                              state->name, state->comment, &flag) != 1 ||
      !StoreMargins(session, devmode, settings, static_cast<uint16_t>(number)))
    return 0;
  // GPTR gives zeroed memory, so fields not set below are 0 or null.
  auto* entry = static_cast<FAV_ENTRY*>(GlobalAlloc(GPTR, sizeof(FAV_ENTRY)));
  if (entry == nullptr) return 0;
  CopyName(state->name, entry->name, kFavoriteNameChars);
  entry->comment = FAV_CopyText(state->comment);
  entry->flag = 1;
  entry->number = static_cast<uint32_t>(number);
  // One past the last preset, an index no preset option has, so the list draws the entry without
  // an icon. With 5 presets it is 6.
  entry->iconIndex = static_cast<uint16_t>(usr_CountPresets(session->model) + 1);
  if (state->entries == nullptr) state->entries = UTL_ListNew();
  // An empty list takes the entry by a push, a filled one before its first node. Once placed, the
  // list owns the entry; otherwise it is freed here.
  const bool placed = state->entries != nullptr &&
                      (UTL_ListCount(state->entries) == 0 ? UTL_ListPush(state->entries, 0, kUtlAnyKey, entry)
                                                          : UTL_ListInsertNth(state->entries, 0, 0, kUtlAnyKey, entry)) == 1;
  if (!placed) {
    FAV_FreeEntry(entry);
    return 0;
  }
  // The settings now equal the entry just saved, so they no longer count as modified, and the
  // selection is position 0, where the entry was put.
  state->modified = 0;
  const uint8_t first = 0;
  dma_SetValueEx(kFavSelectedPosition, devmode, settings, DMA_TYPE_BYTE, 1, &first);
  return 1;
}

// ---- dialog 930 -------------------------------------------------------------------------

HWND ListBox(HWND dialog) { return GetDlgItem(dialog, kFavList); }
// Counted by the control at each call, so the value follows insertions and deletions at once.
int32_t LineCount(HWND dialog) { return static_cast<int32_t>(SendMessageW(ListBox(dialog), LB_GETCOUNT, 0, 0)); }
// LB_GETCURSEL gives LB_ERR, which is -1, when no line is selected; callers test for a negative
// line.
int32_t SelectedLine(HWND dialog) { return static_cast<int32_t>(SendMessageW(ListBox(dialog), LB_GETCURSEL, 0, 0)); }
// Each line's item data is a pointer to its FAV_LISTREC. The list box does not free it: whoever
// deletes a line must keep or free the record.
FAV_LISTREC* RecordAt(HWND dialog, int32_t line) {
  const LRESULT data = SendMessageW(ListBox(dialog), LB_GETITEMDATA, static_cast<WPARAM>(line), 0);
  return data == LB_ERR ? nullptr : reinterpret_cast<FAV_LISTREC*>(data);
}

// Puts a record on a line (replacing nothing); the line's index or -1.
int32_t PlaceLine(HWND dialog, int32_t at, FAV_LISTREC* record) {
  const HWND box = ListBox(dialog);
  // LB_INSERTSTRING does not sort, so the order of the lines is the order of the entries. An index
  // of -1 appends at the end.
  const LRESULT line = SendMessageW(box, LB_INSERTSTRING, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(record->name));
  // Covers both LB_ERR (-1) and LB_ERRSPACE (-2). The record then still belongs to the caller.
  if (line < 0) return -1;
  SendMessageW(box, LB_SETITEMDATA, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(record));
  return static_cast<int32_t>(line);
}

// Goes from the last line to the first so that a deletion does not shift the lines still to come.
// On an empty list it does nothing, so it may run again at WM_DESTROY after OK or Cancel has
// called it.
void FreeLines(HWND dialog) {
  for (int32_t i = LineCount(dialog) - 1; i >= 0; --i) {
    FAV_FreeListRecord(RecordAt(dialog, i));
    SendMessageW(ListBox(dialog), LB_DELETESTRING, static_cast<WPARAM>(i), 0);
  }
}

// Gives the dialog its own copies of the session's entries. Renames, comments and moves change
// only these copies until OK writes them back, so Cancel can simply drop them.
void FillManageList(HWND dialog, FAV_STATE* state) {
  // LB_RESETCONTENT would remove the lines but not free the records behind them, so those go
  // first.
  FreeLines(dialog);
  SendMessageW(ListBox(dialog), LB_RESETCONTENT, 0, 0);
  for (int32_t i = 0; i < FAV_EntryCount(state); ++i) {
    const FAV_ENTRY* e = FAV_EntryAt(state, i);
    auto* r = static_cast<FAV_LISTREC*>(GlobalAlloc(GPTR, sizeof(FAV_LISTREC)));
    if (r == nullptr) break;
    std::memcpy(r->name, e->name, sizeof r->name);
    r->comment = FAV_CopyText(e->comment != nullptr ? e->comment : u"");
    r->flag = e->flag;
    r->number = e->number;
    r->iconIndex = e->iconIndex;
    // A record that found no line has no owner and is freed here; the list then stays shorter than
    // the session's.
    if (PlaceLine(dialog, -1, r) < 0) {
      FAV_FreeListRecord(r);
      break;
    }
  }
  SendMessageW(ListBox(dialog), LB_SETCURSEL, static_cast<WPARAM>(state->selectedPosition), 0);
  // Deleted positions are counted from the opening of the dialog, because OK and Cancel use them
  // to correct the selection it opened with.
  state->deletedCount = 0;
}

// The selected line in the tree and the two fields, and the buttons.
void ShowSelected(CTLCALLCTX* context, FAV_STATE* state) {
  // Must be called by hand after the code moves the selection: LB_SETCURSEL sends no
  // LBN_SELCHANGE.
  const HWND dialog = CTX_GetDlg(context);
  const int32_t line = SelectedLine(dialog);
  FAV_LISTREC* r = line >= 0 ? RecordAt(dialog, line) : nullptr;
  // With no line selected the position -1 empties the fields and the tree and disables what needs
  // an entry.
  if (r == nullptr) {
    FAV_UpdateManageControls(dialog, 0, LineCount(dialog), -1, state->entryLimit);
    return;
  }
  SUM_ShowEntrySettings(context, dialog, CTX_GetModel(context), r->devmode, static_cast<uint16_t>(r->number), kFavTree);
  SetDlgItemTextW(dialog, kFavNameEdit, r->name);
  SetDlgItemTextW(dialog, kFavCommentEdit, r->comment != nullptr ? r->comment : u"");
  FAV_UpdateManageControls(dialog, r->flag, LineCount(dialog), line, state->entryLimit);
}

// The number identifies an entry for good, while its line changes with moves and its name with
// edits. -1 when no line has it.
int32_t LineOfNumber(HWND dialog, uint32_t number) {
  for (int32_t i = 0; i < LineCount(dialog); ++i)
    if (const FAV_LISTREC* r = RecordAt(dialog, i); r != nullptr && r->number == number) return i;
  return -1;
}

// The name field holds a valid name no other line has.
bool EditedNameFits(HWND dialog, const std::u16string& name) {
  if (!ValidName(name, kBlankRefused)) return false;
  // The selected line is left out of the comparison; otherwise an unchanged name would collide
  // with itself.
  const int32_t selected = SelectedLine(dialog);
  for (int32_t i = 0; i < LineCount(dialog); ++i)
    if (i != selected && name == RecordAt(dialog, i)->name) return false;
  return true;
}

// The buttons of dialog 930 ask this before they act, so that no line is moved, deleted, imported
// or exported while the name field holds an unfit name. Without a selected line there is no name
// to check.
bool CheckEditedName(HWND dialog) {
  if (SelectedLine(dialog) < 0) return true;
  if (EditedNameFits(dialog, FAV_DlgText(dialog, kFavNameEdit, kNameMax))) return true;
  // The name field's own check tells the user when it loses the focus.
  Focus(dialog, kFavCommentEdit);
  return false;
}

// Moves the selected line by one: step -1 is up, +1 is down. The store and the session's list
// learn of the new order only at OK.
void MoveEntry(CTLCALLCTX* context, FAV_STATE* state, int step) {
  const HWND dialog = CTX_GetDlg(context);
  if (!CheckEditedName(dialog)) return;
  const int32_t line = SelectedLine(dialog), lines = LineCount(dialog);
  const int32_t to = line + step;
  if (line < 0 || to < 0 || to >= lines) return;
  // The record is fetched before its line is deleted, as the item data goes with the line.
  FAV_LISTREC* r = RecordAt(dialog, line);
  SendMessageW(ListBox(dialog), LB_DELETESTRING, static_cast<WPARAM>(line), 0);
  PlaceLine(dialog, to, r);
  SendMessageW(ListBox(dialog), LB_SETCURSEL, static_cast<WPARAM>(to), 0);
  FAV_UpdateManageControls(dialog, r->flag, lines, to, state->entryLimit);
  // At the top the Up button has just been disabled, and at the bottom the Down button. The
  // keyboard focus must not stay on a disabled button, so it goes to the opposite one.
  if (to == 0) Focus(dialog, kFavDown);
  if (to == lines - 1) Focus(dialog, kFavUp);
}

// Counts the recorded deletions before a position and tells through hit whether the position
// itself was deleted. With 1 and 4 recorded, position 5 gives 2 without a hit, and position 4
// gives 1 with a hit.
int32_t DeletedBelow(const FAV_STATE* state, int32_t position, bool* hit) {
  int32_t below = 0;
  *hit = false;
  for (uint32_t i = 0; i < state->deletedCount; ++i) {
    if (state->deletedPositions[i] == position) *hit = true;
    if (state->deletedPositions[i] < position) ++below;
  }
  return below;
}

// Position of the entry with number 1 in the session's list, the fallback when the selected entry
// was deleted. LineOfNumber does the same search over the list box, whose order may differ.
int32_t EntryOnePosition(const FAV_STATE* state) {
  for (int32_t i = 0; i < FAV_EntryCount(state); ++i)
    if (FAV_EntryAt(state, i)->number == 1) return i;
  return -1;
}

// The selected position is kept as a byte in the dialog's copy of the settings.
int32_t ReadSelection(CTLCALLCTX* context) {
  DRV_DEVMODE* devmode = nullptr;
  DRV_PRINTER_SETTINGS* settings = nullptr;
  CTX_GetDevmodes(context, &devmode, &settings);
  return static_cast<int32_t>(dma_GetValueAsInt(devmode, settings, kFavSelectedPosition, DMA_TYPE_BYTE));
}
void WriteSelection(CTLCALLCTX* context, int32_t position) {
  DRV_DEVMODE* devmode = nullptr;
  DRV_PRINTER_SETTINGS* settings = nullptr;
  CTX_GetDevmodes(context, &devmode, &settings);
  // The setting is one byte, so a position must lie between 0 and 255.
  const uint8_t value = static_cast<uint8_t>(position);
  dma_SetValueEx(kFavSelectedPosition, devmode, settings, DMA_TYPE_BYTE, 1, &value);
}

}  // namespace

int FAV_TextFault(const char16_t* text) {
  // A null text counts as one without a fault.
  if (text == nullptr) return -1;
  for (int i = 0; text[i] != 0; ++i) {
    const char16_t c = text[i];
    // Refuses 0x00 to 0x1F and 0x7F to 0x9F, the two control ranges; CharacterRule uses the same
    // bounds to choose how it shows the character.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return i;
    // A character the interface's code page cannot hold is lost when the
    // name is stored.
    const char16_t one[2] = {c, 0};
    char* narrow = nullptr;
    DWORD bytes = 0;
    // Converted one character at a time, so that the index of the one that fails can be given. The
    // converted text itself is not needed and is freed before the result is looked at.
    const bool mapped = UTL_ToNarrowCp(one, &narrow, &bytes) != 0;
    GlobalFree(narrow);
    if (!mapped) return i;
  }
  return -1;
}

// ---- dialog procedures and groups ---------------------------------------------------

INT_PTR DLG_Proc929(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return DLG_DialogProc(dialog, message, wParam, lParam, kFavSaveGroup, kUiDlgSubDialog);
}
INT_PTR DLG_Proc930(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return DLG_DialogProc(dialog, message, wParam, lParam, kFavManageGroup, kUiDlgSubDialog);
}

namespace {
const SUBDLGREC kOk{kSubOk, nullptr, 0};
const SUBDLGREC kCancel{kSubCancel, nullptr, 0};
// Declared ahead because kExportFile below holds its address, while its body needs helpers of
// dialog 930.
int ExportChosenFile(CTLCALLCTX* context, const char16_t* path);
// The chosen path goes to the check procedures, never into a setting: a
// path is longer than any text setting holds.
const FILEDLGDATA kImportFile{4707, 4708, 1, 260, 260, 260, kUiNone, kUiNone, 0, kUiNone, 0,
                              4709, -1, 4711, FAV_ImportChosenFile, 0, 0, 0, 0, 0, {}, {}};
// Differs from the import in naming kFavExportName, the setting FAV_G36Button1716 fills with the
// entry's name just before the file-save action and empties after it.
const FILEDLGDATA kExportFile{4707, 4708, 1, 260, 260, 260, kUiNone, kUiNone, kFavExportName, kUiNone,
                              0, 4710, -1, 4711, ExportChosenFile, 0, 0, 0, 0, 0, {}, {}};

// The file-save action's answer: the selected line's entry written to the
// chosen path.  The export's result is not told.
int ExportChosenFile(CTLCALLCTX* context, const char16_t* path) {
  const HWND dialog = CTX_GetDlg(context);
  // The selection is read when the path has been chosen; the callback gets the context and the
  // path but no entry.
  const int32_t line = SelectedLine(dialog);
  const FAV_LISTREC* r = line >= 0 ? RecordAt(dialog, line) : nullptr;
  if (r != nullptr && path != nullptr)
    FAV_ExportFile(dialog, CTX_GetModel(context), static_cast<uint16_t>(r->number), path);
  return 1;
}
const SUBDLGREC kImport{kSubOpenFile, &kImportFile, 0};
const SUBDLGREC kExport{kSubSaveFile, &kExportFile, 0};
const LISTDESC kManageList{kListOptionRows, 0, 0, kListStateIcons, nullptr, nullptr, nullptr};

// Cancel has no procedure of its own here, since dialog 929 stores nothing before OK. In dialog
// 930 it has one, because deletions are stored at once and the selection must follow them.
const CTLENTRY kSaveEntries[] = {
    {kFavNameCombo, 0, nullptr, kCtlGroup, FAV_G35List1698, nullptr, kUiNone, kUiNone, nullptr},
    {kFavCommentEdit929, 0, nullptr, kCtlGroup, FAV_G35Edit1700, nullptr, kUiNone, kUiNone, nullptr},
    {kFavOk, 0, nullptr, kCtlButton, FAV_G35Button1092, &kOk, kUiNone, kUiNone, nullptr},
    {kFavCancel, 0, nullptr, kCtlButton, nullptr, &kCancel, kUiNone, kUiNone, nullptr},
};
const CTLENTRY kManageEntries[] = {
    {kFavList, 0, nullptr, kCtlGroup, FAV_G36ItemList1707, &kManageList, kUiNone, kUiNone, nullptr},
    {kFavNameEdit, 0, nullptr, kCtlGroup, FAV_G36Edit1705, nullptr, kUiNone, kUiNone, nullptr},
    {kFavCommentEdit, 0, nullptr, kCtlGroup, FAV_G36Edit1702, nullptr, kUiNone, kUiNone, nullptr},
    {kFavUp, 0, nullptr, kCtlButton, FAV_G36Button1710, nullptr, kUiNone, kUiNone, nullptr},
    {kFavDown, 0, nullptr, kCtlButton, FAV_G36Button1709, nullptr, kUiNone, kUiNone, nullptr},
    {kFavDelete, 0, nullptr, kCtlButton, FAV_G36Button1708, nullptr, kUiNone, kUiNone, nullptr},
    {kFavImport, 0, nullptr, kCtlButton, FAV_G36Button1715, &kImport, kUiNone, kUiNone, nullptr},
    {kFavExport, 0, nullptr, kCtlButton, FAV_G36Button1716, &kExport, kUiNone, kUiNone, nullptr},
    {kFavOk, 0, nullptr, kCtlButton, FAV_G36Button1092, &kOk, kUiNone, kUiNone, nullptr},
    {kFavCancel, 0, nullptr, kCtlButton, FAV_G36Button1091, &kCancel, kUiNone, kUiNone, nullptr},
};
}  // namespace

// The OK procedures also walk these tables themselves: they send kCtlCommit to the entries, and a
// non-zero answer means a field refused its text.
const CTLGROUP kFavSaveGroupDef{kSaveEntries, sizeof kSaveEntries / sizeof kSaveEntries[0], 0, nullptr, nullptr, 0};
const CTLGROUP kFavManageGroupDef{kManageEntries, sizeof kManageEntries / sizeof kManageEntries[0], 0, nullptr,
                                  nullptr, 0};

// ---- dialog 929 ----------------------------------------------------------------------

int FAV_G35List1698(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  FAV_STATE* state = StateOf(context);
  const HWND dialog = CTX_GetDlg(context);
  if (state == nullptr || dialog == 0) return 0;
  const HWND combo = GetDlgItem(dialog, kFavNameCombo);
  if (event == WM_INITDIALOG) {
    for (int32_t i = 0; i < FAV_EntryCount(state); ++i)
      if (const FAV_ENTRY* e = FAV_EntryAt(state, i); e->flag != kFavoritePresetFlag)
        SendMessageW(combo, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(e->name));
    SetDlgItemTextW(dialog, kFavNameCombo, state->name);
    return 0;
  }
  if (event == WM_NOTIFY) {
    const int code = CTL_NotifyCode(event, lParam);
    if (code == static_cast<int>(PSN_SETACTIVE)) SendMessageW(combo, CB_LIMITTEXT, kNameMax, 0);
    if (code == static_cast<int>(PSN_KILLACTIVE) && CTX_GetSubIndex(context) == 2) Focus(dialog, kFavCancel);
    return 0;
  }
  // The box and the restored focus cause further kill-focus notifications; Refusing keeps them
  // from starting the check again.
  const bool leaving = event == WM_COMMAND && Notification(wParam) == CBN_KILLFOCUS && !Refusing(dialog);
  if (event == WM_COMMAND && Notification(wParam) == CBN_EDITCHANGE) {
    UTL_LimitEditText(dialog, kFavNameCombo, kNameMax, state->name, nullptr, kUtlLimitCombo);
    return 0;
  }
  // From here on the check runs for two events: the field losing the focus, and the commit pass of
  // OK.
  if (!leaving && event != kCtlCommit) return 0;
  const std::u16string text = FAV_DlgText(dialog, kFavNameCombo, kNameMax);
  const bool preset = IsPresetName(state, text);
  // An empty name may stand while the user is in another field; the OK button refuses it. A user
  // entry's name passes too, and saving under it replaces that entry.
  if (!preset && ValidName(text, kEmptyPasses)) {
    CopyName(text, state->name, kFavNameChars);
    return 0;
  }
  return RefuseName(dialog, leaving, preset, kNameLabel, text, state->name, kFavNameCombo, kFavCommentEdit929);
}

int FAV_G35Edit1700(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  FAV_STATE* state = StateOf(context);
  const HWND dialog = CTX_GetDlg(context);
  if (state == nullptr || dialog == 0) return 0;
  if (event == WM_INITDIALOG) {
    SetDlgItemTextW(dialog, kFavCommentEdit929, state->comment);
    return 0;
  }
  if (event == WM_NOTIFY) {
    if (CTL_NotifyCode(event, lParam) == static_cast<int>(PSN_SETACTIVE))
      SendDlgItemMessageW(dialog, kFavCommentEdit929, EM_LIMITTEXT, kCommentMax, 0);
    return 0;
  }
  if (event != WM_COMMAND) return 0;
  if (Notification(wParam) == EN_CHANGE) {
    UTL_LimitEditText(dialog, kFavCommentEdit929, kCommentMax, state->comment, nullptr, kUtlLimitEdit);
    return 0;
  }
  // The comment is taken over when its field loses the focus; unlike the name it does not answer
  // the commit pass.
  if (Notification(wParam) != EN_KILLFOCUS || Refusing(dialog)) return 0;
  const std::u16string text = FAV_DlgText(dialog, kFavCommentEdit929, kCommentMax);
  // A valid text reaches the state, which SaveNewEntry reads. A refused one leaves the state as it
  // was, and Restore puts that older text back into the field.
  if (ValidComment(text)) {
    CopyName(text, state->comment, kFavCommentChars);
    return 0;
  }
  TextRule(dialog, kCommentLabel, text, 1, kCommentMax);
  Restore(dialog, kFavCommentEdit929, state->comment);
  return 1;
}

int FAV_G35Button1092(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (event != WM_COMMAND) return context->handler != nullptr ? context->handler(context, event, wParam, lParam) : 0;
  FAV_STATE* state = StateOf(context);
  UISESSION* session = CTX_SessionFromDlg(CTX_GetDlg(context));
  const HWND dialog = CTX_GetDlg(context);
  if (state == nullptr || session == nullptr) return 0;
  // The dispatch gets a copy, so this call's own context is unchanged for the handler at the end.
  CTLCALLCTX check = *context;
  if (CTL_DispatchGroup(&check, kCtlCommit, 0, 0, kFavSaveGroupDef.entries, kFavSaveGroupDef.count, 0) != 0) return 1;
  // The fields let an empty name pass, so this is where it is stopped. The box is shown directly
  // because the field's own check would not complain.
  if (state->name[0] == 0 || !ValidName(state->name, kBlankRefused)) {
    TextRule(dialog, kNameLabel, state->name, 1, kNameMax);
    Focus(dialog, kFavNameCombo);
    return 1;
  }
  // Zero-filled with one spare element, then cut to the limit; if the read writes nothing, every
  // place counts as unused.
  std::vector<uint16_t> index(state->entryLimit + 1, 0);
  usr_ReadFavoriteIndex(session->printer, session->model, index.data(), state->entryLimit);
  index.resize(state->entryLimit);
  // Runs before the check for room, so that a full list can still replace one of its entries: with
  // a limit of 50 and 50 entries, the dropped one leaves 49 and the save goes on.
  if (!DropSameName(session, state, &index)) return 0;
  if (static_cast<uint32_t>(FAV_EntryCount(state)) >= state->entryLimit) {
    char16_t* message = nullptr;
    const std::u16string heading = ResText(kListHeading);
    if (UTL_FormatResString(nullptr, &message, 0, kListFull, heading.c_str(), static_cast<int>(state->entryLimit)) ==
        1) {
      Box(dialog, MB_ICONWARNING, message);
      GlobalFree(message);
    }
    Focus(dialog, kFavNameCombo);
    return 1;
  }
  // The engine's handler, which carries out the OK, is reached only after the save; on a failure
  // it is not called.
  if (SaveNewEntry(context, session, state, &index) != 1) return 0;
  return context->handler != nullptr ? context->handler(context, event, wParam, lParam) : 0;
}

// ---- dialog 930 ----------------------------------------------------------------------

void FAV_UpdateManageControls(HWND dialog, uint32_t flag, int32_t lines, int32_t position, uint32_t limit) {
  auto enable = [&](int id, bool on) { EnableWindow(GetDlgItem(dialog, id), on ? 1 : 0); };
  // Import needs room but no selected line, so it is set before the return for an empty selection.
  enable(kFavImport, static_cast<uint32_t>(lines) < limit);
  if (position < 0) {
    SetDlgItemTextW(dialog, kFavNameEdit, u"");
    SetDlgItemTextW(dialog, kFavCommentEdit, u"");
    for (int id : {kFavNameEdit, kFavNameLabel, kFavCommentEdit, kFavCommentLabel, kFavUp, kFavDown, kFavDelete,
                   kFavExport})
      enable(id, false);
    SUM_ClearTree(dialog, kFavTree);
    return;
  }
  // A preset can be moved but not renamed, commented, deleted or exported.
  const bool user = flag != kFavoritePresetFlag;
  for (int id : {kFavNameEdit, kFavNameLabel, kFavCommentEdit, kFavCommentLabel, kFavDelete, kFavExport})
    enable(id, user);
  // The first line cannot go up and the last cannot go down; with a single line both buttons are
  // off.
  enable(kFavUp, position != 0);
  enable(kFavDown, position != lines - 1);
}

int32_t FAV_SelectionAfterCancel(const FAV_STATE* state, int32_t selected, bool* changed) {
  bool hit = false;
  // Where the opening selection ends up once the stored deletions are counted. Selected 5 with 1
  // and 3 deleted gives 3. If the selected entry itself was deleted, the entry with number 1 takes
  // over, and without one the position stays as it was.
  const int32_t below = DeletedBelow(state, selected, &hit);
  *changed = hit || below != 0;
  if (hit) {
    const int32_t one = EntryOnePosition(state);
    return one >= 0 ? one : selected;
  }
  return selected - below;
}

int FAV_G36ItemList1707(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  FAV_STATE* state = StateOf(context);
  const HWND dialog = CTX_GetDlg(context);
  if (state == nullptr || dialog == 0) return 0;
  if (event == WM_INITDIALOG) {
    FillManageList(dialog, state);
    return 0;
  }
  // Frees the records when the dialog goes away by any path; after OK or Cancel the list is
  // already empty.
  if (event == WM_DESTROY) {
    FreeLines(dialog);
    return 0;
  }
  if (event == WM_DRAWITEM) {
    const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    // A change of the focus alone needs no drawing, and an itemID of -1 is what an empty list box
    // sends.
    if (item == nullptr || (item->itemAction & (ODA_DRAWENTIRE | ODA_SELECT)) == 0 ||
        item->itemID == static_cast<UINT>(-1))
      return 0;
    const auto* r = reinterpret_cast<const FAV_LISTREC*>(item->itemData);
    if (r == nullptr) return 0;
    HICON icon = 0;
    HPALETTE palette = 0;
    DDD_OPTION_RECORD* option = nullptr;
    uint16_t error = 0;
    // An icon index without an option (the user's entries) draws the text
    // alone.
    if (ddd_GetOptionRecord(CTX_GetModel(context), kFavoritePresetItem, static_cast<uint16_t>(r->iconIndex), &option,
                            &error) != 0 &&
        option != nullptr && option->image != nullptr)
      dmd_CreateItemIcon(nullptr, option->image, &icon, &palette);
    // The icon has been made from the record's image by now, so the record can go. Icon and
    // palette are made anew for each drawing and must be released after it, or every repaint would
    // use up GDI objects.
    if (option != nullptr) ddd_FreeOptionRecord(&option);
    const int drawn = CTL_DrawListItem(context, CTX_GetCtlEntry(context), &kManageList, item, 0, nullptr, r->name,
                                       static_cast<uintptr_t>(icon));
    if (icon != 0) DestroyIcon(icon);
    if (palette != 0) DeleteObject(palette);
    return drawn;
  }
  // Covers a choice by the user and the page becoming active; selections set by code call
  // ShowSelected themselves.
  const bool shown = (event == WM_COMMAND && Notification(wParam) == LBN_SELCHANGE) ||
                     (event == WM_NOTIFY && CTL_NotifyCode(event, lParam) == static_cast<int>(PSN_SETACTIVE));
  if (shown) ShowSelected(context, state);
  return 0;
}

int FAV_G36Edit1705(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  FAV_STATE* state = StateOf(context);
  const HWND dialog = CTX_GetDlg(context);
  if (state == nullptr || dialog == 0) return 0;
  if (event == WM_NOTIFY) {
    if (CTL_NotifyCode(event, lParam) == static_cast<int>(PSN_SETACTIVE))
      SendDlgItemMessageW(dialog, kFavNameEdit, EM_LIMITTEXT, kNameMax, 0);
    return 0;
  }
  const int32_t line = SelectedLine(dialog);
  FAV_LISTREC* r = line >= 0 ? RecordAt(dialog, line) : nullptr;
  if (event == WM_COMMAND && Notification(wParam) == EN_CHANGE) {
    // There may be no line here: FAV_UpdateManageControls empties the field when nothing is
    // selected, and that too raises EN_CHANGE.
    UTL_LimitEditText(dialog, kFavNameEdit, kNameMax, r != nullptr ? r->name : u"", nullptr, kUtlLimitEdit);
    return 0;
  }
  // Going to Cancel skips the check, since the edit is about to be thrown away and a refusal would
  // hold the user in the dialog.
  const bool leaving = event == WM_COMMAND && Notification(wParam) == EN_KILLFOCUS &&
                       GetFocus() != GetDlgItem(dialog, kFavCancel) && !Refusing(dialog);
  if ((!leaving && event != kCtlCommit) || r == nullptr) return 0;
  const std::u16string text = FAV_DlgText(dialog, kFavNameEdit, kNameMax);
  if (EditedNameFits(dialog, text)) {
    // The line is replaced because the list box was given the old name. The record gets the new
    // name before PlaceLine passes it on, is not freed with the old line, and the selection is set
    // again because deleting the line cleared it.
    if (text != r->name) {
      CopyName(text, r->name, kFavoriteNameChars);
      SendMessageW(ListBox(dialog), LB_DELETESTRING, static_cast<WPARAM>(line), 0);
      PlaceLine(dialog, line, r);
      SendMessageW(ListBox(dialog), LB_SETCURSEL, static_cast<WPARAM>(line), 0);
    }
    return 0;
  }
  // The name did not fit, so if it is valid by itself another line must have it. ValidName
  // therefore serves as the "taken" argument and picks between the two messages.
  return RefuseName(dialog, leaving, ValidName(text, kBlankRefused), kListHeading, text, r->name, kFavNameEdit,
                    kFavCommentEdit);
}

int FAV_G36Edit1702(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  FAV_STATE* state = StateOf(context);
  const HWND dialog = CTX_GetDlg(context);
  if (state == nullptr || dialog == 0) return 0;
  if (event == WM_NOTIFY) {
    if (CTL_NotifyCode(event, lParam) == static_cast<int>(PSN_SETACTIVE))
      SendDlgItemMessageW(dialog, kFavCommentEdit, EM_LIMITTEXT, kCommentMax, 0);
    return 0;
  }
  if (event != WM_COMMAND) return 0;
  const int32_t line = SelectedLine(dialog);
  FAV_LISTREC* r = line >= 0 ? RecordAt(dialog, line) : nullptr;
  if (r == nullptr) return 0;
  if (Notification(wParam) == EN_CHANGE) {
    UTL_LimitEditText(dialog, kFavCommentEdit, kCommentMax, r->comment, nullptr, kUtlLimitEdit);
    return 0;
  }
  if (Notification(wParam) != EN_KILLFOCUS || GetFocus() == GetDlgItem(dialog, kFavCancel) || Refusing(dialog))
    return 0;
  const std::u16string text = FAV_DlgText(dialog, kFavCommentEdit, kCommentMax);
  if (ValidComment(text)) {
    // The copy is made before the old comment is freed, so a failed allocation leaves the record
    // with its old comment.
    char16_t* copy = FAV_CopyText(text.c_str());
    if (copy == nullptr) return 0;
    GlobalFree(r->comment);
    r->comment = copy;
    return 0;
  }
  // The lower bound given is 0: an entry here may have an empty comment.
  TextRule(dialog, kCommentLabel, text, 0, kCommentMax);
  Restore(dialog, kFavCommentEdit, r->comment != nullptr ? r->comment : u"");
  return 1;
}

int FAV_G36Button1710(CTLCALLCTX* context, UINT event, WPARAM, LPARAM) {
  if (event == WM_COMMAND && StateOf(context) != nullptr) MoveEntry(context, StateOf(context), -1);
  return 0;
}

int FAV_G36Button1709(CTLCALLCTX* context, UINT event, WPARAM, LPARAM) {
  if (event == WM_COMMAND && StateOf(context) != nullptr) MoveEntry(context, StateOf(context), +1);
  return 0;
}

int FAV_G36Button1708(CTLCALLCTX* context, UINT event, WPARAM, LPARAM) {
  FAV_STATE* state = StateOf(context);
  UISESSION* session = CTX_SessionFromDlg(CTX_GetDlg(context));
  const HWND dialog = CTX_GetDlg(context);
  // The order matters to the user: an unfit name is dealt with before any question about deleting.
  if (event != WM_COMMAND || state == nullptr || session == nullptr || !CheckEditedName(dialog)) return 0;
  const int32_t line = SelectedLine(dialog);
  FAV_LISTREC* r = line >= 0 ? RecordAt(dialog, line) : nullptr;
  if (r == nullptr || r->flag == kFavoritePresetFlag) return 0;
  char16_t* message = nullptr;
  const std::u16string heading = ResText(kListHeading);
  if (UTL_FormatResString(nullptr, &message, 0, kConfirmDelete, heading.c_str()) != 1) return 0;
  const int answer = Box(dialog, MB_OKCANCEL | MB_ICONINFORMATION, message);
  GlobalFree(message);
  // Anything but OK keeps the entry, including the -1 Box gives when another box is already up.
  if (answer != IDOK) return 0;
  // The entry leaves the session's list and the stored index at once; its
  // key stays, and its number is free for the next save.
  for (int32_t i = 0; i < FAV_EntryCount(state); ++i) {
    // Searched by number, because after moves the line in the dialog is not the position in the
    // session's list.
    FAV_ENTRY* e = FAV_EntryAt(state, i);
    if (e->number != r->number) continue;
    // Read afresh from the store, so that only the deletion is written and moves not yet confirmed
    // stay out of it.
    std::vector<uint16_t> index(state->entryLimit + 1, 0);
    usr_ReadFavoriteIndex(session->printer, session->model, index.data(), state->entryLimit);
    index.resize(state->entryLimit);
    DropFromIndex(&index, static_cast<uint16_t>(e->number));
    UTL_ListRemoveNth(state->entries, static_cast<uint32_t>(i));
    FAV_FreeEntry(e);
    // The position in the session's list is recorded for OK and Cancel, which correct the
    // selection by it. The break below is needed as well: the entry is freed and the later ones
    // have moved up.
    if (FAV_AddDeletedPosition(state, i) != 1 ||
        usr_WriteFavoriteIndex(session->printer, session->model, index.data(), state->entryLimit) != 1)
      return 0;
    break;
  }
  SendMessageW(ListBox(dialog), LB_DELETESTRING, static_cast<WPARAM>(line), 0);
  FAV_FreeListRecord(r);
  // The entry with number 1 becomes the selected line. If there is none, LB_SETCURSEL with -1
  // clears the selection, and ShowSelected then empties the fields.
  const int32_t one = LineOfNumber(dialog, 1);
  SendMessageW(ListBox(dialog), LB_SETCURSEL, static_cast<WPARAM>(one), 0);
  Focus(dialog, kFavList);
  ShowSelected(context, state);
  return 0;
}

int FAV_G36Button1715(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  FAV_STATE* state = StateOf(context);
  const HWND dialog = CTX_GetDlg(context);
  if (event != WM_COMMAND || state == nullptr || !CheckEditedName(dialog) || context->handler == nullptr) return 0;
  // The handler's answer does not tell whether an entry was added, so the line count before and
  // after decides. A cancelled file choice leaves it the same.
  const int32_t before = LineCount(dialog);
  const int answer = context->handler(context, event, wParam, lParam);
  const int32_t lines = LineCount(dialog);
  if (lines <= before) return answer;
  // The new last line: a name another line has is for the user to change.
  const int32_t last = lines - 1;
  FAV_LISTREC* added = RecordAt(dialog, last);
  SendMessageW(ListBox(dialog), LB_SETCURSEL, static_cast<WPARAM>(last), 0);
  ShowSelected(context, state);
  // Compares with every line but the new one itself. The doubled name is not undone: the name
  // field gets the focus, and EditedNameFits blocks the buttons and OK until the name is changed.
  for (int32_t i = 0; added != nullptr && i < last; ++i) {
    if (std::u16string_view(RecordAt(dialog, i)->name) != added->name) continue;
    NameTaken(dialog, kListHeading, added->name);
    Focus(dialog, kFavNameEdit);
    break;
  }
  return answer;
}

namespace {
// The default folder of exported files, made with every folder above it:
// the user's own folder of saved settings on device classes 3 and 4, else
// the folder the model names.
void CreateExportFolder(DDD_MODEL* model) {
  if (ddd_IsDeviceClass3or4(model) != 0) {
    char16_t folder[kFileChars] = {};
    sys_GetUserDataPath(kUserDataSettings, folder, kFileChars);
    return;
  }
  void* value = nullptr;
  uint8_t type = 0;
  uint16_t error = 0;
  if (ddd_GetFeatureValueInfo(model, kFavFolderFeature, &value, &type, &error) == 0) return;
  char16_t* folder = nullptr;
  // Only a text value names a folder, and it may contain path tokens to expand first. If that does
  // not happen, folder stays null and no directory is made; the value is released in either case.
  if (type == DDD_TYPE_TEXT && value != nullptr && DLG_ExpandPathTokens(static_cast<const char16_t*>(value), &folder) != 0)
    UTL_CreateDirPath(folder);
  GlobalFree(folder);
  ddd_FreeTextValue(value, type);
}
}  // namespace

int FAV_G36Button1716(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  FAV_STATE* state = StateOf(context);
  const HWND dialog = CTX_GetDlg(context);
  UISESSION* session = CTX_SessionFromDlg(CTX_GetDlg(context));
  if (event != WM_COMMAND || state == nullptr || session == nullptr || !CheckEditedName(dialog) ||
      context->handler == nullptr)
    return 0;
  const int32_t line = SelectedLine(dialog);
  const FAV_LISTREC* r = line >= 0 ? RecordAt(dialog, line) : nullptr;
  if (r == nullptr) return 0;
  DRV_DEVMODE* devmode = nullptr;
  DRV_PRINTER_SETTINGS* settings = nullptr;
  CTX_GetDevmodes(context, &devmode, &settings);
  // The name becomes the file's: no character a path gives a meaning.
  char16_t name[kFavoriteNameChars];
  // Works on a copy, so the entry keeps its full name: "A/B: 2" gives the file name "AB 2".
  std::memcpy(name, r->name, sizeof name);
  UTL_RemoveChars(name, u"\\/:,;*?\"<>|");
  const char16_t* text = name;
  // The size is in bytes and includes the terminator: a name of 5 characters gives (5 + 1) * 2 =
  // 12. The value is passed as the address of a text pointer.
  dma_SetValueEx(kFavExportName, devmode, settings, DMA_TYPE_STRING,
                 static_cast<uint32_t>((std::char_traits<char16_t>::length(name) + 1) * 2), &text);
  CreateExportFolder(session->model);
  const int answer = context->handler(context, event, wParam, lParam);
  // The name was only meant for this one file choice, so it is emptied whatever the answer; 2
  // bytes are the terminator alone.
  const char16_t* empty = u"";
  dma_SetValueEx(kFavExportName, devmode, settings, DMA_TYPE_STRING, 2, &empty);
  return answer;
}

int FAV_G36Button1092(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  FAV_STATE* state = StateOf(context);
  UISESSION* session = CTX_SessionFromDlg(CTX_GetDlg(context));
  const HWND dialog = CTX_GetDlg(context);
  if (event != WM_COMMAND || state == nullptr || session == nullptr)
    return context->handler != nullptr ? context->handler(context, event, wParam, lParam) : 0;
  // The commit pass checks the name field and takes its text into the record before the records
  // are collected.
  CTLCALLCTX check = *context;
  if (CTL_DispatchGroup(&check, kCtlCommit, 0, 0, kFavManageGroupDef.entries, kFavManageGroupDef.count, 0) != 0)
    return 1;
  const int32_t lines = LineCount(dialog);
  std::vector<FAV_LISTREC*> records;
  // The pointers still belong to the list box; FreeLines must not run until the rebuilt list has
  // taken what it needs.
  for (int32_t i = 0; i < lines; ++i) records.push_back(RecordAt(dialog, i));
  // The selection follows its entry into the new order.
  const int32_t old = ReadSelection(context);
  bool hit = false;
  const int32_t below = DeletedBelow(state, old, &hit);
  // Three steps lead from the old position to the new line. With 4 selected and position 2
  // deleted, the session's list has the entry at 3; its number is then looked up in the list box,
  // and if it was moved to the top the selection becomes 0.
  int32_t selection = old;
  if (hit) {
    const int32_t one = LineOfNumber(dialog, 1);
    selection = one >= 0 ? one : old;
  } else {
    const FAV_ENTRY* e = FAV_EntryAt(state, old - below);
    const int32_t line = e != nullptr ? LineOfNumber(dialog, e->number) : -1;
    // Without an entry at that place nothing is stored, except on device classes 3 and 4, which go
    // on with the old position.
    if (e == nullptr && ddd_IsDeviceClass3or4(session->model) == 0) return 0;
    selection = line >= 0 ? line : old;
  }
  WriteSelection(context, selection);
  // Places beyond the last line stay 0 and so count as unused.
  std::vector<uint16_t> index(state->entryLimit, 0);
  for (int32_t i = 0; i < lines && static_cast<uint32_t>(i) < state->entryLimit; ++i) {
    const FAV_LISTREC* r = records[static_cast<size_t>(i)];
    // Null for the devmode and the flag: the dialog changes names and comments, not the saved
    // settings. The index is written only after every entry has been.
    if (usr_WriteFavorite(session->printer, session->model, static_cast<uint16_t>(r->number), nullptr, r->name,
                          r->comment != nullptr ? r->comment : u"", nullptr) != 1)
      return 0;
    index[static_cast<size_t>(i)] = static_cast<uint16_t>(r->number);
  }
  if (usr_WriteFavoriteIndex(session->printer, session->model, index.data(), state->entryLimit) != 1) return 0;
  // The session's list is rebuilt from the lines; their comments move over.
  LIST* rebuilt = UTL_ListNew();
  if (rebuilt == nullptr) return 0;
  for (FAV_LISTREC* r : records) {
    auto* e = static_cast<FAV_ENTRY*>(GlobalAlloc(GPTR, sizeof(FAV_ENTRY)));
    if (e == nullptr) break;
    std::memcpy(e->name, r->name, sizeof e->name);
    e->comment = r->comment;
    // The comment now belongs to the new entry; without this the FreeLines below would free it
    // under the session's list.
    r->comment = nullptr;
    e->flag = r->flag;
    e->number = r->number;
    e->iconIndex = static_cast<uint16_t>(r->iconIndex);
    UTL_ListPush(rebuilt, 0, kUtlAnyKey, e);
  }
  // The old entries are freed one by one before the list that links them.
  if (state->entries != nullptr) {
    LISTNODE* next = nullptr;
    for (void* p = UTL_ListFirst(state->entries, &next); p != nullptr; p = UTL_ListNext(next, &next))
      FAV_FreeEntry(static_cast<FAV_ENTRY*>(p));
    UTL_ListFree(&state->entries);
  }
  state->entries = rebuilt;
  FreeLines(dialog);
  return context->handler != nullptr ? context->handler(context, event, wParam, lParam) : 0;
}

int FAV_G36Button1091(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  FAV_STATE* state = StateOf(context);
  const HWND dialog = CTX_GetDlg(context);
  if (event != WM_COMMAND || state == nullptr)
    return context->handler != nullptr ? context->handler(context, event, wParam, lParam) : 0;
  bool changed = false;
  // Worked out before the handler runs, because the handler puts the settings back and the
  // selection is read from them.
  const int32_t selection = FAV_SelectionAfterCancel(state, ReadSelection(context), &changed);
  // Cancel puts the dialog's copy of the settings back as it came; the
  // deletions are stored already, so the selection follows them in that
  // copy, which goes back to the page.
  UISHEET* own = CTX_SheetOfDlg(dialog);
  FreeLines(dialog);
  const int answer = context->handler != nullptr ? context->handler(context, event, wParam, lParam) : 0;
  // Written after the handler, or the restored copy would overwrite it. Without a deletion that
  // matters the restored value is already right.
  if (changed && own != nullptr) {
    const uint8_t value = static_cast<uint8_t>(selection);
    dma_SetValueEx(kFavSelectedPosition, own->working.devmode, own->working.settings, DMA_TYPE_BYTE, 1, &value);
  }
  state->selectedPosition = selection;
  return answer;
}
