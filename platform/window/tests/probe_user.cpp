// A library that subclasses a window another library made, and closes it.
#include "platform/window/Window.h"

namespace {

WNDPROC userPrevious = nullptr;

LRESULT UserProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The doubling proves that both procedures ran, this one around the previous one.
  if (message == WM_USER) return 2 * CallWindowProcW(userPrevious, window, message, wParam, lParam);
  return CallWindowProcW(userPrevious, window, message, wParam, lParam);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) LRESULT probe_SubclassAndAsk(HWND window) {
  if (IsWindow(window) == 0) return -1;
  // The call returns the procedure it replaces, which UserProc needs before the message below
  // arrives.
  userPrevious = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(UserProc)));
  // For a window whose own procedure answers 105 to wParam 5, the result is 210.
  return SendMessageW(window, WM_USER, 5, 0);
}

extern "C" __attribute__((visibility("default"))) BOOL probe_Destroy(HWND window) { return DestroyWindow(window); }
