// Status-monitor registration: the per-user key through which the
// package's status tool finds the printers to watch, the printer-data value
// that names that key, the count of open sheets holding it, and the start
// of the tool.
#pragma once

#include <cstdint>

#include "platform/window/Window.h"
#include "platform/wintypes/WinTypes.h"
#include "settings/value/DMA_Value.h"

struct DDD_MODEL;

// Room of a registration name, in characters with the terminator.
constexpr uint32_t kSmnNameChars = 260;

// What a registration writes: five texts (GlobalAlloc'ed, null when the
// printer or model has none) and three numbers.  GlobalAlloc'ed, freed with
// SUM_FreeTexts.
struct SMN_Registration {
  char16_t* deviceAddress;
  char16_t* community;
  char16_t* dataFileName;
  char16_t* tarselFileName;
  char16_t* helpFileId;
  uint32_t pollingInterval;
  uint32_t referenceCounter;
  uint8_t snmpVersion;
};

// A new record filled from the store, the settings and the model; 1, or 0
// without a model or memory (*record null then).
int SMN_ReadRegistration(HANDLE printer, DDD_MODEL* model, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                         SMN_Registration** record);
// Makes sure the printer names its registration, then writes the record's
// values under the registration key in their order, the missing texts left
// out; 1 when every value was written, 0 at the first failure.
int SMN_Register(HANDLE printer, DDD_MODEL* model, const SMN_Registration* record);
// Builds the registration name and stores it in the printer data; 1 with
// the name in name (kSmnNameChars), 0 on failure.
int SMN_WritePrinterData(HANDLE printer, DDD_MODEL* model, char16_t* name);
// One value under the registration key, the key made when missing; 1 or 0.
int SMN_WriteValue(HANDLE printer, DDD_MODEL* model, const BYTE* bytes, DWORD size, DWORD type,
                   const char16_t* valueName);
// One value of the registration key into a new block (GlobalFree): 1, 2
// when the printer names no registration, 3 when the key or value cannot
// be read, 0 without memory.
int SMN_ReadValue(HANDLE printer, BYTE** bytes, DWORD* size, const char16_t* valueName);
// One sheet less: the stored counter lowered by one, never below 0.  A
// printer without a stored counter keeps none (nothing is written); 1 when
// the counter was written or none was there.
int SMN_Release(HANDLE printer, DDD_MODEL* model);
// Starts the status tool beside the driver with the printer's name (and
// "-u" with update) as its arguments; 1 started, else 0 after a warning.
int SMN_StartTool(HANDLE printer, HWND window, int update);
// Frees the record's texts and the record; nothing for null.
void SUM_FreeTexts(SMN_Registration* record);
