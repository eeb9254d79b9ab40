// What the job decisions call in the escape, watermark and imposition
// code.
#pragma once

#include <cstdint>

struct GFXPDEV;
struct DRV_DEVMODE;
struct DRV_PRINTER_SETTINGS;

// The seven settings the escapes may override.
constexpr int kEscOverrideCount = 7;
// Saves the current values of the overridable settings into saved and
// writes in each override the escapes set: 0 or -1.
int esc_ApplyJobOverrides(GFXPDEV* pdev, DRV_DEVMODE* devmode, int32_t saved[kEscOverrideCount]);
// Whether the anti-copy watermark is active for the PDEV (gfx/wm): 1 or 0.
int qlw_IsActiveForPdev(GFXPDEV* pdev);
// The first page's layout record, paper record and input tray, the sheet
// counters and the two-sided binding value (gfx/seq): 0 or -1.
int lay_PrepareFirstPage(GFXPDEV* pdev, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings);
