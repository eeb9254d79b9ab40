/*
 * Stands in for allocating, default-building and converting device modes. The build and conversion
 * doubles count their calls in one shared static object and return the results a test has put
 * there, so counts carry over between tests in one process until reset.
 */
#include "settings/store/tests/VST_Doubles.h"

#include "platform/globalmem/GlobalMem.h"
#include "settings/store/DMD_DefaultsConvert.h"

VstDoubles& vstDoubles() {
  static VstDoubles d;
  return d;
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
  // Results 1 to 3 carry byte 0 across, so the 0xB5 of dmd_BuildDefaults can be followed into the
  // destination.
  if (d.convertResult >= 1 && d.convertResult <= 3 && destination != nullptr && source != nullptr)
    destination->bytes[0] = source->bytes[0];
  return d.convertResult;
}
