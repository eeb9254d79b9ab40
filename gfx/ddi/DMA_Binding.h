// The binding of the value-access library (libvordm.so): loaded on the
// first device context's reference and freed with the last, under lock 4;
// every setting the driver reads or writes goes through it.
#pragma once

#include <cstdint>

#include "platform/dynload/DynLoad.h"
#include "settings/value/DMA_Value.h"

// The lock that guards the binding.
constexpr int kLockValueAccess = 4;
// The driver's string-table entry that names the value-access library.
constexpr unsigned kValueAccessNameString = 32766;
// Answered without the library (all three outputs must be given).
constexpr DDMID kDmaBoundPseudoFlag = 36905;
constexpr DDMID kDmaBoundPseudoThree = 36913;

struct DMA_BINDING {
  uint16_t loadCount;
  HMODULE module;
  DMA_GetValueFn getValue;
  DMA_SetValueFn setValue;
};

// Takes a reference; the first one with a module handle loads the library
// named by string 32766 of that module from the driver's directory and binds
// both entry points.  The count goes up even when loading fails.  TRUE only
// when both entry points are bound.
BOOL dma_LoadLibrary(HMODULE module);
// Drops a reference; the last one frees the library and clears the binding.
void dma_FreeLibrary();
// A copy of the binding (tests).
DMA_BINDING dma_GetBinding();

// Reads a setting through the library.  value must have room for a pointer:
// texts (6) and fonts (9) come back as their address in the block the
// library names.  16 while unbound.
uint16_t dma_GetValueExBound(DDMID id, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                             uint16_t* type, uint32_t* size, void* value);
uint16_t dma_SetValueExBound(DDMID id, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                             uint16_t type, uint32_t size, const void* value);
// Writes with the size of the type (1-3: 2 bytes, 4-6: 4, 8: 1, others 0).
uint16_t dma_SetValueBySize(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id,
                            uint16_t type, const void* value);
// The driver's own string table (it has no resource section here).
int ddi_LoadOwnString(HMODULE module, unsigned id, char16_t* buffer, int chars);
