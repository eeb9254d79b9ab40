// Favourites: named device modes the user saved (or the model's presets)
// in the printer's per-user key, one "Favorite\UserSelNN" subkey each, an
// index "UserIndex" that orders them, and per favourite the paper margins
// that differed from the defaults when it was saved.
//
// Entry points answer 1 for success and 0 for failure unless said
// otherwise; the slot and name searches answer -1 when nothing is found.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/store/Registry.h"
#include "platform/wintypes/WinTypes.h"
#include "settings/value/DMA_Value.h"

struct DDD_MODEL;

// The item whose options are the model's preset favourites.
constexpr DDMID kFavoritePresetItem = 36888;
// Room of the name and comment outputs of usr_ReadFavorite, in characters
// with the terminator: longer stored texts are cut there.
constexpr size_t kFavoriteNameChars = 34;
constexpr size_t kFavoriteCommentChars = 256;
// "Flag" of a preset installed from the data file; the user's own
// favourites carry any other value.
constexpr DWORD kFavoritePresetFlag = 0;

// Favourite 2 holds the last-used settings of the sheet alone: it is never
// in the index and never handed out as a free number.
constexpr uint16_t kFavoriteLastUsed = 2;

// The smallest number 1 .. capacity + 1, other than kFavoriteLastUsed,
// absent from the entries before the first 0 (all capacity entries when
// there is none); -1 when the index is full or null.
int usr_FindFreeFavoriteSlot(const uint16_t* index, uint32_t capacity);
// Reads "UserIndex" into the capacity entries of index (the rest zeroed).
// 1 also for a null index; 0 when nothing is stored.
int usr_ReadFavoriteIndex(HANDLE printer, DDD_MODEL* model, uint16_t* index, uint32_t capacity);
// Writes capacity entries (capacity x 2 bytes); 1 also for a null index.
int usr_WriteFavoriteIndex(HANDLE printer, DDD_MODEL* model, const uint16_t* index, uint32_t capacity);

// Writes "DEVMODE" (the full form), "Name", "Comment" and "Flag", each only
// when given and in that order; stops with 0 at the first failed write.
int usr_WriteFavorite(HANDLE printer, DDD_MODEL* model, uint16_t number, const DRV_DEVMODE* devmode,
                      const char16_t* name, const char16_t* comment, const DWORD* flag);
// Reads favourite number into the outputs that are given (name and comment
// of kFavoriteNameChars and kFavoriteCommentChars).  With outDevmode (full
// form) the stored device mode is converted to the current layout; one
// saved under another model than current's is refused when it is the
// user's own, and for a preset the model's presets are installed again
// (keeping the user's entries of the index).  capacity: the index's.
int usr_ReadFavorite(HANDLE printer, DDD_MODEL* model, DRV_DEVMODE* current, DRV_PRINTER_SETTINGS* currentSettings,
                     uint16_t number, DRV_DEVMODE* outDevmode, char16_t* outName, char16_t* outComment,
                     DWORD* outFlag, uint32_t capacity);
// The first number of the index (to its first 0) whose favourite has this
// flag and exactly this name; -1 when none.  scratch stands for the current
// device mode of the reads, which never read a device mode.
int usr_FindFavoriteByName(HANDLE printer, DDD_MODEL* model, DRV_DEVMODE* scratch, const uint16_t* index,
                           uint32_t capacity, const char16_t* name, DWORD flag);
// Writes every preset of the model (reusing the number of a preset of the
// same name), appends new numbers to index and writes it.  A model without
// presets writes the index as it is.
int usr_InstallPresetFavorites(HANDLE printer, DDD_MODEL* model, const char16_t* deviceName, uint16_t* index,
                               uint32_t capacity);

// The preset item's option count: 0 for a model without presets and when
// the item cannot be read.
uint32_t usr_CountPresets(DDD_MODEL* model);
// The first option 1 .. count of the preset item whose name (its text
// before the first CR) is exactly name: 1 with the option, 0 when none (or
// the item cannot be read).
int usr_FindPresetOption(DDD_MODEL* model, const char16_t* name, uint16_t* option);

// "Favorite\UserSelNN\PaperMargin", opened or created; the caller closes it.
int usr_OpenFavoriteMargins(HANDLE printer, DDD_MODEL* model, HKEY* key, uint16_t number);
int usr_DeleteFavoriteMargins(HANDLE printer, DDD_MODEL* model, uint16_t number);
// margins in the caller's order of the layout (1 or 2), stored in the
// store's order as 16 bytes.
int usr_WriteFavoriteMargins(HANDLE printer, DDD_MODEL* model, uint16_t number, int layout,
                             const char16_t* valueName, const uint32_t margins[4]);
int usr_WriteFavoriteMarginFlag(HANDLE printer, DDD_MODEL* model, uint16_t number, DWORD count);
// "Num", or 0 when it cannot be read.
DWORD usr_ReadFavoriteMarginFlag(HANDLE printer, DDD_MODEL* model, uint16_t number);
// Replaces the favourite's margins with those of every paper of the model
// whose current margins (the user's key first when marginStore is set,
// then the printer's table) differ from the defaults, and writes "Num".
int usr_SaveFavoriteMargins(HANDLE printer, DDD_MODEL* model, uint8_t marginStore, uint16_t number, int layout);
