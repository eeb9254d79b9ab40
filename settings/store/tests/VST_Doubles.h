// Doubles of the item definitions, the device-mode defaults and the
// conversion request, steered by the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/value/DMA_Value.h"

struct VstDoubles {
  // Item handler: the identifiers asked, and the one that fails (0: none).
  std::vector<DDMID> handlerCalls;
  DDMID failingItem = 0;
  // Paper limits of paper key 262 (minimum and maximum width and height).
  int limitsResult = 1;
  uint16_t minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
  // Defaults and conversion.
  int buildResult = 1;
  int buildCalls = 0;
  int convertResult = 1;
  int convertCalls = 0;
  std::u16string convertPrinter;
  uint8_t convertSourceMark = 0;  // byte 0 of the source device mode
};
VstDoubles& vstDoubles();
