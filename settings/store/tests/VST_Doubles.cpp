#include "settings/store/tests/VST_Doubles.h"

#include <cstring>

#include "platform/globalmem/GlobalMem.h"
#include "settings/store/VST_Bridge.h"

VstDoubles& vstDoubles() {
  static VstDoubles d;
  return d;
}

int dmd_CallItemHandler(DDD_MODEL*, DDMID id, DRV_DEVMODE*, DRV_PRINTER_SETTINGS*, int reason) {
  vstDoubles().handlerCalls.push_back(id);
  return reason == 2 && id != vstDoubles().failingItem ? 1 : 0;
}

int dmd_GetPaperExtentsWithMargins(DDD_MODEL*, uint16_t key, uint16_t* x1, uint16_t* y1, uint16_t* x2,
                                   uint16_t* y2) {
  const VstDoubles& d = vstDoubles();
  if (key != 262 || d.limitsResult == 0) return 0;
  *x1 = d.minWidth;
  *y1 = d.minHeight;
  *x2 = d.maxWidth;
  *y2 = d.maxHeight;
  return 1;
}

int ddd_ValueToVariant(uint16_t type, void* variant, const void* value) {
  if (variant == nullptr || value == nullptr) return 0;
  uintptr_t out = 0;
  switch (type) {
    case 1: case 4: case 5: case 10: {
      uint32_t v;
      std::memcpy(&v, value, 4);
      out = v;
      break;
    }
    case 2: case 3: {
      uint16_t v;
      std::memcpy(&v, value, 2);
      out = v;
      break;
    }
    case 8: out = *static_cast<const uint8_t*>(value); break;
    default: return 0;
  }
  std::memcpy(variant, &out, sizeof out);
  return 1;
}

DRV_DEVMODE* dmd_AllocDevmode(uint16_t form) {
  return static_cast<DRV_DEVMODE*>(GlobalAlloc(GPTR, form == 1 ? kDevmodeShortSize : kDevmodeFullSize));
}

int dmd_BuildDefaults(DDD_MODEL*, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS*, const char16_t*) {
  ++vstDoubles().buildCalls;
  if (devmode != nullptr) devmode->bytes[0] = 0xB5;
  return vstDoubles().buildResult;
}

int dmc_ConvertForPrinter(const char16_t* printerName, DDD_MODEL*, DRV_DEVMODE* source, DRV_DEVMODE* destination,
                          uint32_t* size, int mode) {
  VstDoubles& d = vstDoubles();
  ++d.convertCalls;
  d.convertPrinter = printerName != nullptr ? printerName : u"";
  d.convertSourceMark = source != nullptr ? source->bytes[0] : 0;
  if (mode != 1 || size == nullptr) return -2;
  if (*size < kDevmodeShortSize) {
    *size = kDevmodeShortSize;
    return -1;
  }
  *size = kDevmodeShortSize;
  if (d.convertResult >= 1 && d.convertResult <= 3 && destination != nullptr && source != nullptr)
    destination->bytes[0] = source->bytes[0];
  return d.convertResult;
}
