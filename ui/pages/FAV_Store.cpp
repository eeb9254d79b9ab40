// Saved settings of a sheet session: the state, its entries and the
// last-used settings stored at sheet end.
#include "ui/pages/FAV_Store.h"

#include <cstring>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/SHT_Session.h"
#include "ui/pages/FAV_File.h"

// Holds the saved-settings state that hangs on a sheet session, together with helpers for its
// entries and texts. FAV_CreateState attaches a zeroed state, the dialogs reach it through the
// session or a window, and FAV_FreeState releases it with everything it owns. FAV_StoreLastUsed
// ends that life: it stores the final settings if they were applied and frees the state in either
// case, so no pointer into the state may be used after it.
FAV_STATE* FAV_StateOf(UISESSION* session) { return static_cast<FAV_STATE*>(CTX_GetFavState(session)); }
FAV_STATE* FAV_StateOfDlg(HWND window) { return static_cast<FAV_STATE*>(CTX_FavFileName(window)); }

// The buffer has one place more than chars for the terminator, and a longer text is cut: with
// chars 32, up to 32 characters come back. An empty control gives an empty string.
std::u16string FAV_DlgText(HWND dialog, int control, int chars) {
  std::vector<char16_t> text(static_cast<size_t>(chars) + 1, 0);
  const UINT n = GetDlgItemTextW(dialog, control, text.data(), chars + 1);
  return std::u16string(text.data(), n);
}

// A negative position, such as the -1 of a combo box without a selection, gives null. The entry
// still belongs to the list.
FAV_ENTRY* FAV_EntryAt(const FAV_STATE* state, int32_t position) {
  if (state == nullptr || state->entries == nullptr || position < 0) return nullptr;
  return static_cast<FAV_ENTRY*>(UTL_ListNth(state->entries, static_cast<uint32_t>(position)));
}

int32_t FAV_EntryCount(const FAV_STATE* state) {
  return state != nullptr && state->entries != nullptr ? UTL_ListCount(state->entries) : 0;
}

// The zeroed block supplies the terminator: "ab" takes 6 bytes, of which 4 are copied. Null comes
// back for a null text as well as for lack of memory. The caller frees the copy with GlobalFree.
char16_t* FAV_CopyText(const char16_t* text) {
  if (text == nullptr) return nullptr;
  const size_t n = std::char_traits<char16_t>::length(text);
  auto* copy = static_cast<char16_t*>(GlobalAlloc(GPTR, (n + 1) * sizeof(char16_t)));
  if (copy != nullptr) std::memcpy(copy, text, n * sizeof(char16_t));
  return copy;
}

// The comment is a block of its own and goes with the entry; the name lies inside the entry.
void FAV_FreeEntry(FAV_ENTRY* entry) {
  if (entry == nullptr) return;
  GlobalFree(entry->comment);
  GlobalFree(entry);
}

void FAV_FreeListRecord(FAV_LISTREC* record) {
  if (record == nullptr) return;
  GlobalFree(record->devmode);
  GlobalFree(record->comment);
  GlobalFree(record);
}

// The array starts with 24 places and doubles when full, to 48, 96 and so on. If it cannot grow,
// the answer is 0 and the positions noted so far are kept, since the old array is freed only after
// the copy.
int FAV_AddDeletedPosition(FAV_STATE* state, int32_t position) {
  if (state == nullptr) return 0;
  if (state->deletedCount == state->deletedRoom) {
    const uint32_t room = state->deletedRoom == 0 ? 24 : state->deletedRoom * 2;
    auto* grown = static_cast<int32_t*>(GlobalAlloc(GPTR, room * sizeof(int32_t)));
    if (grown == nullptr) return 0;
    if (state->deletedCount != 0) std::memcpy(grown, state->deletedPositions, state->deletedCount * sizeof(int32_t));
    GlobalFree(state->deletedPositions);
    state->deletedPositions = grown;
    state->deletedRoom = room;
  }
  state->deletedPositions[state->deletedCount++] = position;
  return 1;
}

int FAV_CreateState(UISESSION* session) {
  if (session == nullptr) return 0;
  // A state left from before is released first, so a session never has two.
  FAV_FreeState(session);
  auto* state = static_cast<FAV_STATE*>(GlobalAlloc(GPTR, sizeof(FAV_STATE)));
  if (state == nullptr) return 0;
  CTX_SetFavState(session, state);
  return 1;
}

void FAV_FreeState(UISESSION* session) {
  FAV_STATE* state = FAV_StateOf(session);
  if (state == nullptr) return;
  if (state->entries != nullptr) {
    LISTNODE* next = nullptr;
    for (void* p = UTL_ListFirst(state->entries, &next); p != nullptr; p = UTL_ListNext(next, &next))
      FAV_FreeEntry(static_cast<FAV_ENTRY*>(p));
    UTL_ListFree(&state->entries);
  }
  GlobalFree(state->deletedPositions);
  GlobalFree(state);
  // Cleared so that a second call finds nothing to free.
  CTX_SetFavState(session, nullptr);
}

int FAV_StoreLastUsed(UISESSION* session, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, uint32_t applied) {
  // With nothing applied there is nothing to store, and that counts as success.
  int result = 1;
  if (applied != 0 && session != nullptr && devmode != nullptr) {
    result = 0;
    DRV_DEVMODE* copy = dmd_AllocDevmode(0);
    if (copy != nullptr) {
      // The sheet's own mode stays as the sheet left it.
      std::memcpy(copy, devmode, kDevmodeFullSize);
      SHT_MatchFormToPaper(session->printer, session->model, copy, settings);
      if (usr_WriteFavorite(session->printer, session->model, kFavoriteLastUsed, copy, nullptr, nullptr, nullptr) ==
          1) {
        uint32_t mode = 0, store = 0, orientation = 0;
        if (FAV_NumberSetting(copy, settings, kFavMarginMode, &mode)) {
          // Only the low byte of the mode decides. Unless it is 1, margins saved with an earlier
          // last-used entry are deleted, so that they do not come back with these settings.
          if ((mode & 0xFF) != 1) {
            usr_DeleteFavoriteMargins(session->printer, session->model, kFavoriteLastUsed);
            result = 1;
          } else if (FAV_NumberSetting(copy, settings, kFavMarginSetting, &store) &&
                     FAV_NumberSetting(copy, settings, kFavOrientation, &orientation)) {
            result = usr_SaveFavoriteMargins(session->printer, session->model, static_cast<uint8_t>(store),
                                             kFavoriteLastUsed, static_cast<int>(orientation & 0xFFFF));
          }
        }
      }
      GlobalFree(copy);
    }
  }
  FAV_FreeState(session);
  return result;
}
