// The device context's answers to the engine: its caps block and DEVINFO.
#pragma once

#include "gfx/pdev/PDEV_Record.h"

constexpr ULONG kTextCaps = 0x19F7;
constexpr FLONG kGraphicsCaps = 0x11F;
constexpr FLONG kGraphicsCapsIcm = 0x2000;
constexpr FLONG kSurfaceHooks = 0x24EB;

// Fills at most size bytes of the caps block from the requested paper
// (the output paper is passed for the readers that want it); 0, or -1
// when a model paper's form is unknown to the printer.
int pdev_FillGdiInfo(GFXPDEV* pdev, const PAPERGEOM* output, ULONG size, ULONG* caps);
// Fills at most size bytes of DEVINFO (never more than its own size) and
// makes the default palette; 0 or -1.
int pdev_FillDevInfo(GFXPDEV* pdev, ULONG size, DEVINFO* info);
