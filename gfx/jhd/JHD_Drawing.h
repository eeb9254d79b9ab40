// The drawing translation's job operations that the output job calls.
// gfx/jhd/JHD_LaterPending.cpp answers until the drawing translation is
// built.
#pragma once

#include <cstddef>
#include <cstdint>

struct GFXPDEV;

int drw_StartJob(GFXPDEV* pdev, int a, int b, int c, int d, int e);
int drw_EndJob(GFXPDEV* pdev);
int drw_SetPatternResolution(GFXPDEV* pdev, int resolution, int kind);
// Accepts a comment piece; nothing reaches the output.
int drw_WriteComment(GFXPDEV* pdev, const char* piece, size_t length);
