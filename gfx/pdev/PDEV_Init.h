// The steps of making a device context that tests and the escapes reach.
#pragma once

#include "gfx/pdev/PDEV_Record.h"

// The device mode as the engine hands it, the interface's DEVMODEEXT: its
// dmSize and dmDriverExtra reach the trailer's end, which has the marker 24.
bool pdev_CheckDevmodeExt(const DEVMODEW* devmode);
// Signature, printer settings, device mode, papers, copies, font table,
// resolution: 0 or -1.
int pdev_Init(GFXPDEV* pdev, const DRV_DEVMODE* devmode);
// Frees what the PDEV holds and its heap, the PDEV with it.
void pdev_Free(GFXPDEV* pdev);
// DDMID 20, or 600 when it is not positive.
int32_t pdev_DeviceResolution(GFXPDEV* pdev);
