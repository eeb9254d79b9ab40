// The device-mode defaults and the conversion of a device mode for a
// printer: what the printer's defaults are built from.
#pragma once

#include <cstdint>

#include "settings/value/DMA_Value.h"

struct DDD_MODEL;

DRV_DEVMODE* dmd_AllocDevmode(uint16_t form);
int dmd_BuildDefaults(DDD_MODEL* model, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                      const char16_t* deviceName);
int dmc_ConvertForPrinter(const char16_t* printerName, DDD_MODEL* model, DRV_DEVMODE* source,
                          DRV_DEVMODE* destination, uint32_t* size, int mode);
