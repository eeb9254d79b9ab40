// Calls into parts of the settings model that are built beside this code:
// the item handlers and paper extents of the item definitions, the
// device-mode defaults and the conversion request.
#pragma once

#include <cstdint>

#include "settings/value/DMA_Value.h"

struct DDD_MODEL;

int dmd_CallItemHandler(DDD_MODEL* model, DDMID id, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                        int reason);
int dmd_GetPaperExtentsWithMargins(DDD_MODEL* model, uint16_t paperKey, uint16_t* x1, uint16_t* y1, uint16_t* x2,
                                   uint16_t* y2);
int ddd_ValueToVariant(uint16_t type, void* variant, const void* value);

DRV_DEVMODE* dmd_AllocDevmode(uint16_t form);
int dmd_BuildDefaults(DDD_MODEL* model, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                      const char16_t* deviceName);
int dmc_ConvertForPrinter(const char16_t* printerName, DDD_MODEL* model, DRV_DEVMODE* source,
                          DRV_DEVMODE* destination, uint32_t* size, int mode);
