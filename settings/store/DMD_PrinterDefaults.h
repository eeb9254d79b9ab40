// Sizes, copies and clearing of the driver's device mode in its two forms,
// accessors of the identifier ranges, the printer's default device mode
// converted for the model and the validity test of a device mode.
#pragma once

#include <cstdint>

#include "platform/wintypes/WinTypes.h"
#include "settings/value/DMA_Value.h"

struct DDD_MODEL;

// Form 1 (compared as 16 bits) is the short form.
uint32_t dmd_GetDevmodeSize(uint32_t form);
void dmd_CopyDevmode(DRV_DEVMODE* destination, const DRV_DEVMODE* source, uint32_t form);
int dmd_InitDevmode(DRV_DEVMODE* devmode, uint32_t form);
int dma_GetRangeBlock(uint32_t rangeIndex, uint16_t* block);
DDMID dma_GetRangeItemID(uint32_t rangeIndex, uint32_t itemIndex);
// The printer's PRINTER_INFO_2 block (GlobalFree) with pDevMode pointing at
// devmode, or null; *converted tells whether devmode was filled.
BYTE* dmd_GetPrinterDefaults(HANDLE printer, DDD_MODEL* model, DRV_DEVMODE* devmode, uint32_t* size,
                             int* converted);
int dmd_CheckPrintable(DRV_DEVMODE* devmode);
