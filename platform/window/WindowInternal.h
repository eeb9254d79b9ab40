// What the window stand-in's files share and nobody else calls.
#pragma once

#include <vector>

#include "platform/window/Window.h"

bool wnd_Exists(HWND window);
// The window's procedure, or NULL for a dead window.
WNDPROC wnd_Proc(HWND window);
// Called while the windows are destroyed: their timers and queued
// messages go with them.
void wnd_ForgetTimers(const std::vector<HWND>& windows);
void wnd_ForgetMessages(const std::vector<HWND>& windows);
