// Doubles of the device-mode defaults and the conversion request, steered
// by the tests.
#pragma once

#include <cstdint>
#include <string>

#include "settings/value/DMA_Value.h"

struct VstDoubles {
  // Defaults and conversion.
  int buildResult = 1;
  int buildCalls = 0;
  int convertResult = 1;
  int convertCalls = 0;
  std::u16string convertPrinter;
  uint8_t convertSourceMark = 0;  // byte 0 of the source device mode
};
VstDoubles& vstDoubles();
