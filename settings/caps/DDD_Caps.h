// Device capabilities answered from the settings model: a table from DC_
// index to handler, and the handlers that count, list or describe papers,
// bins, resolutions and the model's fixed properties.
#pragma once

#include <cstdint>

#include "platform/wintypes/WinTypes.h"
#include "settings/value/DMA_Value.h"

struct DDD_MODEL;

// Availability flags.
constexpr uint16_t kCapsModel = 1;
constexpr uint16_t kCapsDevmode = 2;
constexpr uint16_t kCapsSettings = 4;

// DC_ indexes.
constexpr uint16_t DC_FIELDS = 1, DC_PAPERS = 2, DC_PAPERSIZE = 3, DC_MINEXTENT = 4, DC_MAXEXTENT = 5,
                   DC_BINS = 6, DC_DUPLEX = 7, DC_SIZE = 8, DC_EXTRA = 9, DC_VERSION = 10, DC_DRIVER = 11,
                   DC_BINNAMES = 12, DC_ENUMRESOLUTIONS = 13, DC_FILEDEPENDENCIES = 14, DC_TRUETYPE = 15,
                   DC_PAPERNAMES = 16, DC_ORIENTATION = 17, DC_COPIES = 18, DC_COLLATE = 22, DC_PRINTRATE = 26,
                   DC_PRINTRATEUNIT = 27, DC_MEDIAREADY = 29, DC_STAPLE = 30, DC_PRINTRATEPPM = 31,
                   DC_COLORDEVICE = 32;

// Slot widths of the outputs, in characters.
constexpr uint32_t kCapsPaperNameChars = 64;
constexpr uint32_t kCapsBinNameChars = 24;

using DDD_CAPS_HANDLER = int32_t (*)(HANDLE printer, uint16_t index, void* output, uint16_t flags,
                                     DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDD_MODEL* model);
struct DDD_CAPS_ROW {
  uint16_t index;
  DDD_CAPS_HANDLER handler;
};
// 25 rows and a row without a handler.
extern const DDD_CAPS_ROW ddd_DeviceCapsHandlers[26];

struct DDD_CAPS_PAPER {
  uint16_t code;
  char16_t name[kCapsPaperNameChars];
  uint32_t width;   // 0.1 mm
  uint32_t length;  // 0.1 mm
};

struct DDD_CAPS_BIN {
  uint16_t value;
  char16_t name[kCapsBinNameChars + 1];
};

// One collected option: a copy of its name, its value and flag bits (bit 0
// the value is shared with the other list, bit 1 usable).
struct DDD_OPTION_VALUE {
  char16_t* name;
  uint16_t value;
  uint16_t flags;
};

int32_t ddd_DeviceCapsDispatch(HANDLE printer, uint16_t index, void* output, uint16_t flags, DRV_DEVMODE* devmode,
                               DRV_PRINTER_SETTINGS* settings, DDD_MODEL* model);

uint32_t ddd_CollectPapers(HANDLE printer, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                           DDD_CAPS_PAPER* out, int customSize, DDD_MODEL* model);
uint32_t ddd_GetResolutionList(DDD_MODEL* model, uint16_t (*out)[2]);
int ddd_CollectOptionValues(DDD_MODEL* model, DDMID id, uint32_t* count, DDD_OPTION_VALUE** out);
int ddd_FreeOptionValues(uint32_t count, DDD_OPTION_VALUE* values);
int ddd_MarkSharedValues(DDD_OPTION_VALUE* a, const DDD_OPTION_VALUE* b, uint32_t countA, uint32_t countB);
int ddd_CollectBins(DDD_MODEL* model, HANDLE printer, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                    uint32_t* count, DDD_CAPS_BIN** out);
// The name of option number (from 1) of a feature, at most chars - 1
// characters and a terminator.  0 on success, else a data-file code.
uint16_t ddd_ReadOptionName(DDD_MODEL* model, DDMID feature, uint16_t number, char16_t* out, uint32_t chars);
