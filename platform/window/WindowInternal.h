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

// A window's place in the tree under the tree's lock: its parent (0 for a
// top-level window), rectangle in the parent's client coordinates, styles
// and children (top of the z-order first); false for a dead window.
struct WndGeometry {
  HWND parent = 0;
  RECT rect{};
  DWORD style = 0, exStyle = 0;
  std::vector<HWND> children;
};
bool wnd_Geometry(HWND window, WndGeometry* out);
// The class's background brush (hbrBackground: a brush, or a system colour
// index + 1), 0 for none.
uint32_t wnd_ClassBackground(HWND window);
// The update rectangle and whether it asks for erasing, taken (the window
// is validated); false when nothing awaited painting.
bool wnd_TakeUpdate(HWND window, RECT* update, bool* erase);
// DefWindowProcW's painting: WM_PAINT (BeginPaint, EndPaint), WM_ERASEBKGND
// (the class background) and WM_CTLCOLOR* (the classic colours).
LRESULT wnd_DefPaint(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
