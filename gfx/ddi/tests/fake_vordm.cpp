// A value-access library for the driver's tests: a handful of settings with
// fixed answers, and the last write kept in the device mode.
#include <cstdint>
#include <cstring>

#include "settings/value/DMA_Value.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// The value core's own signature: the driver calls these through pointers of its type.
FAKE_EXPORT uint16_t dma_GetValue(DDMID id, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, uint16_t* type,
                                  uint32_t* size, void* value, uint16_t* location) {
  (void)devmode;
  (void)settings;
  uint32_t v = 0;
  switch (id) {
    case 8: *type = 2; *size = 2; v = 9; *location = 0; break;
    case 20: *type = 2; *size = 2; v = 0xFDA8; *location = 0; break;  // -600
    case 300: *type = 6; *size = 64; v = 100; *location = 1; break;   // a text in private part B
    case 4100: *type = 5; *size = 4; v = 0xDEADBEEF; *location = 2; break;
    default: return 16;
  }
  std::memcpy(value, &v, 4);
  return 0;
}

FAKE_EXPORT uint16_t dma_SetValue(DDMID id, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS*, uint16_t type, uint32_t size,
                                  const void* value) {
  if (devmode == nullptr || id != 21 || size > 4) return 16;
  devmode->bytes[500] = static_cast<uint8_t>(type);
  devmode->bytes[501] = static_cast<uint8_t>(size);
  std::memcpy(devmode->bytes + 502, value, size);
  return 0;
}
