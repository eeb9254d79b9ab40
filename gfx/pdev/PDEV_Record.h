// The rendering driver's device context as far as the driver shell needs
// it: the signature at both ends that every call checks, the device mode
// and printer-settings block the setting readers use, and the engine's
// handles.  The device-context code fills the rest.
#pragma once

#include <cstdint>

#include "platform/gdi/GdiEngine.h"
#include "settings/value/DMA_Value.h"

struct CMDCTX;

// 'NMBD' with 'N' in the most significant byte.
constexpr uint32_t kPdevSignature = (uint32_t{'N'} << 24) | (uint32_t{'M'} << 16) | (uint32_t{'B'} << 8) | 'D';

struct GFXPDEV {
  uint32_t signature;
  DRV_DEVMODE devmode;
  DRV_PRINTER_SETTINGS* settings;
  HANDLE printer;
  HDEV engineDevice;
  HSURF surface;
  uint32_t stateFlags;
  struct CMDCTX* command;
  uint32_t signatureEnd;
};

// True when the pointer is not null and both signature words are there.
bool pdev_IsValid(const GFXPDEV* pdev);
// Writes both signature words.
void pdev_Sign(GFXPDEV* pdev);

// The PDEV's settings through the value-access binding; 0 (null for the
// pointer) when the read fails.
int16_t pdev_GetSettingShort(GFXPDEV* pdev, DDMID id);
int32_t pdev_GetSettingLong(GFXPDEV* pdev, DDMID id);
void* pdev_GetSettingPtr(GFXPDEV* pdev, DDMID id);
// Writes a signed 16-bit setting into the PDEV's device mode; the
// binding's code (16 without a PDEV).
uint16_t pdev_SetSettingShort(GFXPDEV* pdev, DDMID id, int16_t value);

// The engine's halftone pattern-size code for a resolution (dots per
// inch), limited to limit; with flag the next smaller pattern.
uint32_t pdev_HalftonePatternSize(uint32_t resolution, uint32_t limit, int flag);
