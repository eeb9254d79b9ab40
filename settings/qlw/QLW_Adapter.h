// Handle-based interface of the property pages and the document events to
// the separately installed anti-copy watermark library: availability, a
// watermark handle, the library's setting identifiers with their current
// values, the conflict check and handing the settings over before printing.
// Every block handed out is GlobalAlloc memory released through this
// adapter; results are 1 for success, negative codes otherwise.
#pragma once

#include <cstdint>

#include "settings/loaders/GSB_Loader.h"

struct DDD_MODEL;
struct DRV_DEVMODE;
struct DRV_PRINTER_SETTINGS;

constexpr int kQlwOk = 1;
constexpr int kQlwConflict = 4;
constexpr int kQlwBadArgument = -1;
constexpr int kQlwNoSetting = -4;
constexpr int kQlwNoMemory = -5;
constexpr int kQlwReadFailed = -6;
constexpr int kQlwTextFailed = -7;
constexpr int kQlwNoLanguage = -8;
constexpr int kQlwNoHandle = -10;
constexpr int kQlwEmptyList = -100;
constexpr int kQlwLibraryFailed = -101;

// The identifier list is meant for a few dozen settings; a count beyond
// this is a broken library, not a list to allocate.
constexpr int32_t kQlwMaxIds = 4096;

struct QLW_HANDLE_BLOCK {
  GSB_Handle handle;  // 0: none
  int32_t outputs;    // set by qlw_ApplySettings
};

struct QLW_SETTINGS_BLOCK {
  uint32_t count;
  GSB_ID_ENTRY* entries;  // count 12-byte entries
};

int qlw_IsAvailable(DDD_MODEL* model, const char16_t* printerName);
int qlw_CreateHandle(const char16_t* text, const char16_t* printerName, int reserved, QLW_HANDLE_BLOCK** out);
int qlw_ReleaseHandle(QLW_HANDLE_BLOCK* block);
int qlw_OpenSettings(QLW_HANDLE_BLOCK* block, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                     QLW_SETTINGS_BLOCK** out);
int qlw_FreeSettings(QLW_SETTINGS_BLOCK* settings);
int qlw_CheckConflict(HWND owner, QLW_HANDLE_BLOCK* block, QLW_SETTINGS_BLOCK* settings, int32_t first,
                      int32_t second);
int qlw_ApplySettings(QLW_HANDLE_BLOCK* block, const int32_t record[4], int32_t* outputs);
