// Window stand-in: a per-process table of windows, each with a parent and
// the module instance that made it, identified by 32-bit handles as the
// driver's records store them.  There is no display; the property sheets and
// tests open and close windows here to say which owners are alive.
#pragma once

#include <cstdint>

#include "platform/wintypes/WinTypes.h"

using HWND = uint32_t;
using HINSTANCE = uint32_t;

constexpr int GWL_HINSTANCE = -6;

// A new window (never 0); parent 0 makes a top-level window.  A parent that
// is not a window gives 0.
HWND WND_CreateWindow(HWND parent, HINSTANCE instance);
// Closes the window and every window below it; 0 when it is not a window.
BOOL WND_DestroyWindow(HWND window);

extern "C" BOOL IsWindow(HWND window);
// 0 for a top-level window or one that is not a window.
extern "C" HWND GetParent(HWND window);
// Only GWL_HINSTANCE is kept; other indexes and dead windows give 0.
extern "C" LONG GetWindowLongW(HWND window, int index);
