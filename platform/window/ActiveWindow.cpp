// The active window: a program here has one window tree and one focus, so
// the active window is the top of the focus window's chain of parents.
#include "platform/window/ActiveWindow.h"

HWND GetActiveWindow() {
  HWND w = GetFocus();
  while (w != 0) {
    const HWND parent = GetParent(w);
    if (parent == 0) break;
    w = parent;
  }
  return w;
}
