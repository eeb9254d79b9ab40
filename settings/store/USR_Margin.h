// Paper margins per paper key: the user's "Paper Margin" key, a
// printer-wide table in printer data, and built-in defaults, consulted in
// that order; and the table of the settings that describe each input tray.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/store/Registry.h"
#include "platform/wintypes/WinTypes.h"

struct DDD_MODEL;

constexpr size_t kMarginEntrySize = 20;
constexpr uint32_t kDefaultMargin = 46;

constexpr int kMarginOk = 1;
constexpr int kMarginNotRead = -2;
constexpr int kMarginNotWritten = -3;
constexpr int kMarginBadLayout = -5;
constexpr int kMarginFailed = -100;

struct USR_MARGIN_TABLE {
  uint8_t* entries;  // kMarginEntrySize bytes each
  uint32_t bytes;
  uint32_t count;
};

USR_MARGIN_TABLE* usr_LoadPaperMarginTable(HANDLE printer);
int usr_WriteIndexedData(HANDLE printer, const USR_MARGIN_TABLE* table);
int usr_FreePaperMarginTable(USR_MARGIN_TABLE* table);
int usr_FindMarginEntry(void* ignored, const USR_MARGIN_TABLE* table, uint32_t paperKey, uint32_t record[4]);
int usr_SetPaperMargin(void* ignored, USR_MARGIN_TABLE* table, uint32_t paperKey, const uint32_t record[4]);
int usr_InitMarginRecord(uint32_t record[4]);
// Direction 1 fills stored from caller, 2 caller from stored.
int usr_ConvertMarginRecord(int direction, int layout, uint32_t stored[4], uint32_t caller[4]);
int usr_GetTableMargin(HANDLE printer, uint32_t paperKey, uint32_t record[4], const USR_MARGIN_TABLE* table,
                       int layout);
int usr_SetMarginEntry(HANDLE printer, uint32_t paperKey, const uint32_t record[4], USR_MARGIN_TABLE* table,
                       int layout);
int usr_DefaultMarginRecord(uint32_t record[4], int layout);
int usr_OpenMarginKey(HANDLE printer, DDD_MODEL* model, const char16_t* machinePrefix, HKEY* key, char16_t** path);
int usr_ReadMarginRecord(HANDLE printer, DDD_MODEL* model, const char16_t* machinePrefix, uint32_t paperKey,
                         uint32_t record[4]);
int usr_WriteMarginValue(HANDLE printer, DDD_MODEL* model, const char16_t* machinePrefix, uint32_t paperKey,
                         const uint32_t record[4]);
int usr_GetRegistryMargin(HANDLE printer, DDD_MODEL* model, const char16_t* machinePrefix, uint32_t paperKey,
                          uint32_t record[4], int layout);
int usr_WriteMarginRecord(HANDLE printer, DDD_MODEL* model, const char16_t* machinePrefix, uint32_t paperKey,
                          const uint32_t record[4], int layout);
int usr_GetPaperMargin(HANDLE printer, DDD_MODEL* model, uint32_t paperKey, uint32_t record[4],
                       const char16_t* machinePrefix, const USR_MARGIN_TABLE* table, uint8_t useRegistry, int layout);
int usr_DeletePaperMargins(HANDLE printer, DDD_MODEL* model, uint8_t useRegistry, const char16_t* machinePrefix);
// One margin value of a margin key, converted to the layout's order: a
// 20-byte entry of the user's key or a favourite's 16-byte record; a value
// of any other size is refused.
int usr_EnumMarginValue(HKEY key, DWORD index, int layout, char16_t name[257], uint32_t record[4]);
int usr_ReadMarginValue(HKEY key, const char16_t* valueName, int layout, uint32_t record[4]);

int dmd_LookupTrayIDs(uint16_t trayCode, uint16_t ids[5]);
int dmd_GetTraySettingPair(uint16_t firstId, uint16_t* fourth, uint16_t* fifth);
