// The value core's entry points as the interface driver and the
// value-access library carry them.
#include "settings/value/DMA_Value.h"

DMA_API uint16_t dma_GetValue(DDMID id, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                              uint16_t* type, uint32_t* size, void* value, uint16_t* location) {
  return dma_CoreGetValue(id, devmode, settings, type, size, value, location);
}

DMA_API uint16_t dma_SetValue(DDMID id, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                              uint16_t type, uint32_t size, const void* value) {
  return dma_CoreSetValue(id, devmode, settings, type, size, value);
}
