// The illustration record: the settings the layout illustration of the
// pages shows, read from the working settings.  The picture controls pick
// the illustration bitmap by it, the tooltip cells over the illustration
// name its settings, and the summaries read it.
#pragma once

#include <cstdint>

#include "platform/window/Window.h"
#include "settings/value/DMA_Value.h"

// Fields in reading order; the comment names the setting and its default.
struct ILLUSTRATION {
  uint16_t value294;          // 294, 0
  uint16_t orientation;       // 7, 1 (1 portrait)
  uint16_t sheetOrientation;  // computed, 1
  uint32_t duplexFlag;        // 1 when 18 is 1, 0
  uint16_t value16;           // 16, 1
  uint16_t colourMode;        // 270, 0
  uint16_t value1313;         // 1313, 0
  uint16_t pagesPerSheet;     // 295, 1
  uint16_t pageOrder;         // 264, 0
  uint32_t value1337;         // 1337, 0
  uint16_t layoutKind;        // 321, 0 (0 pages per sheet, 1 tiled, 2 the third family)
  uint16_t tileCode;          // 296, 0x0202
  uint32_t value1285;         // 1285, 0
  const char16_t* value297;   // 297, null (the text inside the working settings)
  uint16_t value320;          // 320, 0
  uint16_t value341;          // 341, 0
  uint16_t paperSize;         // 8, 9
  uint16_t value322;          // 322, 0
  uint8_t value446;           // 446, 0
  uint8_t value437;           // 437, 0
  uint8_t value441;           // 441, 0
  uint8_t value445;           // 445, 0
  uint32_t field23;           // 465 is 2 (capability bit 45), else 1328; 0
  uint8_t value332;           // 332, 0
  uint8_t value458;           // 458, 2
  uint16_t value404;          // 404, 0
  uint32_t value1340;         // 1340, 0
  uint16_t value405;          // 405, 0
  uint16_t value406;          // 406, 0
  uint32_t value339;          // 339, 0
  uint32_t value1330;         // 1330, 0
  uint8_t value448, value449, value450;  // 448-450, 0
  uint32_t firstOf1296;       // the first nonzero of 1296-1301, 0
};

// Result codes of the selection.
constexpr int kIllOk = 0, kIllMissing = 2, kIllReadFailed = 4;

// Fills the record from the working device mode of the dialog's sheet: 2
// when an argument or the session is missing or no constraint state can be
// made, 4 when a setting cannot be read, 0 otherwise.  A setting the
// constraint check reports as not available keeps its default.
int PIC_SelectIllustration(DRV_DEVMODE* devmode, HWND dialog, ILLUSTRATION* out);
// The illustration bitmap id of a record for a device class 3 or 4 model:
// the id, or 0 when the record shows none; -1 for an unknown layout kind.
int32_t PIC_IllustrationId(const ILLUSTRATION& record);
