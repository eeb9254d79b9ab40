// What the window stand-in's files share and nobody else calls.
#pragma once

#include <functional>
#include <thread>
#include <vector>

#include "platform/window/Window.h"

bool wnd_Exists(HWND window);
// The thread that made the window (no thread for a dead window).
std::thread::id wnd_Thread(HWND window);
// The window's procedure, or NULL for a dead window.
WNDPROC wnd_Proc(HWND window);
// Called while the windows are destroyed: their timers and queued
// messages go with them.
void wnd_ForgetTimers(const std::vector<HWND>& windows);
void wnd_ForgetMessages(const std::vector<HWND>& windows);
// Runs use on the window's scroll bar record (SB_HORZ, SB_VERT, SB_CTL)
// under the tree's lock; false for a dead window or another bar.  use must
// not call back into the tree.
struct SCROLLINFO;
bool wnd_WithBar(HWND window, int bar, const std::function<void(SCROLLINFO&, bool&)>& use);
