// Saved settings of a sheet session: the state the session keeps, the
// entries it lists, the save and manage dialogs (929, 930) and the store
// of the last-used settings at sheet end.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window/Window.h"
#include "platform/wintypes/WinTypes.h"
#include "settings/fav/USR_Favorite.h"
#include "settings/value/DMA_Value.h"
#include "ui/CTX_Sheet.h"
#include "ui/UI_Session.h"
#include "ui/UTL_List.h"

struct DDD_MODEL;

constexpr size_t kFavNameChars = 33;     // 32 and the terminator
constexpr size_t kFavCommentChars = 256;  // 255 and the terminator
// The entry limit is the presets' count and this many of the user's own.
constexpr uint32_t kFavUserEntries = 23;

// Controls of dialogs 929 and 930, and of page 1.
constexpr int kFavNameCombo = 1698;
constexpr int kFavCommentEdit929 = 1700;
constexpr int kFavOk = 1092;
constexpr int kFavCancel = 1091;
constexpr int kFavList = 1707;
constexpr int kFavNameEdit = 1705;
constexpr int kFavNameLabel = 1704;
constexpr int kFavCommentEdit = 1702;
constexpr int kFavCommentLabel = 1703;
constexpr int kFavUp = 1710;
constexpr int kFavDown = 1709;
constexpr int kFavDelete = 1708;
constexpr int kFavImport = 1715;
constexpr int kFavExport = 1716;
constexpr int kFavTree = 1759;
constexpr int kFavSelector = 1013;
constexpr int32_t kFavSaveGroup = 35;
constexpr int32_t kFavManageGroup = 36;

// Settings the saved settings use.
constexpr DDMID kFavDeviceName = 1;
constexpr DDMID kFavOrientation = 7;
constexpr DDMID kFavLayoutVersion = 257;
constexpr DDMID kFavDriverVersion = 258;
constexpr DDMID kFavModelName = 259;
constexpr DDMID kFavExportName = 375;
constexpr DDMID kFavMarginMode = 387;
constexpr DDMID kFavSelectedPosition = 442;
constexpr DDMID kFavMarginSetting = 463;
constexpr DDMID kFavFolderFeature = 36886;

// One entry of the session's list; the list owns it.
struct FAV_ENTRY {
  char16_t name[kFavoriteNameChars];
  char16_t* comment;  // GlobalAlloc'ed
  uint32_t flag;      // 1 the user's, 0 a preset
  uint32_t number;
  uint16_t iconIndex;  // an option of the preset item; the presets' count for the user's own
};

// The item data of a line of the manage dialog's list; the list box owns
// it while the dialog is open.
struct FAV_LISTREC {
  DRV_DEVMODE* devmode;  // null: read from the store
  char16_t name[kFavoriteNameChars];
  char16_t* comment;  // GlobalAlloc'ed
  uint32_t flag;
  uint32_t number;
  uint32_t iconIndex;
};

struct FAV_STATE {
  DRV_DEVMODE* displayDevmode;  // page 1's, the entry shown in dialog 930
  LIST* entries;                // FAV_ENTRY, in store-index order
  char16_t name[kFavNameChars];
  char16_t comment[kFavCommentChars];
  int32_t selectedPosition;
  uint32_t modified;
  HWND tipWindow;
  uint32_t entryLimit;
  uint32_t suppressChange;  // the selector's drop-down state
  uint32_t dropCancelled;
  uint32_t dropOpen;
  // Positions deleted while dialog 930 is open; the array grows, since an
  // import and a delete repeated can pass any fixed count.
  int32_t* deletedPositions;  // GlobalAlloc'ed
  uint32_t deletedCount;
  uint32_t deletedRoom;
  // Set while a dialog's message is up: the box takes the focus, and the
  // field that loses it must not tell the user a second time.
  uint32_t messageUp;
};

FAV_STATE* FAV_StateOf(UISESSION* session);
// The entry at a position of the session's list (oldest first: line n of
// the selector is entry n), null past its end; the entries' count.
FAV_ENTRY* FAV_EntryAt(const FAV_STATE* state, int32_t position);
int32_t FAV_EntryCount(const FAV_STATE* state);
FAV_STATE* FAV_StateOfDlg(HWND window);

// 1 with a zeroed state stored in the session; 0 for a null session or
// without memory.
int FAV_CreateState(UISESSION* session);
// Frees the entries, the list and the state; the display device mode is
// page 1's.  Nothing when the session or state is null.
void FAV_FreeState(UISESSION* session);
// When applied: the device mode (its form matched to a driver paper) is
// stored as favourite 2, with its margins when user margins are in use
// (removed otherwise).  Then the state is freed in every case.
int FAV_StoreLastUsed(UISESSION* session, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, uint32_t applied);

// Frees an entry and its comment; a list record, its device mode and its
// comment.
void FAV_FreeEntry(FAV_ENTRY* entry);
void FAV_FreeListRecord(FAV_LISTREC* record);
// A dialog control's text, at most chars characters.
std::u16string FAV_DlgText(HWND dialog, int control, int chars);
// A new text copy (GlobalAlloc'ed); null for null or without memory.
char16_t* FAV_CopyText(const char16_t* text);
// Appends a position to the deleted positions; 0 without memory.
int FAV_AddDeletedPosition(FAV_STATE* state, int32_t position);
