// A library that makes a window of a class of its own.
#include "platform/window/Window.h"

namespace {

LRESULT MakerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // With wParam 5 this answers 105, a value that shows the message reached this procedure.
  if (message == WM_USER) return 100 + static_cast<LRESULT>(wParam);
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HWND probe_MakeWindow(HWND parent) {
  // Registration runs once, on the first call; later calls reuse the atom, since registering the
  // same class name again would fail.
  static const ATOM atom = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = MakerProc;
    wc.lpszClassName = u"ProbeMakerClass";
    wc.hInstance = 0x7100000;
    return RegisterClassW(&wc);
  }();
  if (atom == 0) return 0;
  return CreateWindowExW(0, u"ProbeMakerClass", u"made", WS_CHILD | WS_VISIBLE, 1, 2, 30, 40, parent, 7, 0x7100000,
                         nullptr);
}
