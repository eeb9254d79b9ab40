// Window stand-in.
#include "platform/window/Window.h"

#include <map>
#include <mutex>
#include <vector>

namespace {

struct WndEntry {
  HWND parent;
  HINSTANCE instance;
};

std::mutex& WndLock() {
  static std::mutex lock;
  return lock;
}

std::map<HWND, WndEntry>& WndTable() {
  static std::map<HWND, WndEntry> table;
  return table;
}

// Handles are not reused while the process lives, so a record of a closed
// window never names a newer one by accident.
HWND wndNextHandle = 0x10010;

}  // namespace

HWND WND_CreateWindow(HWND parent, HINSTANCE instance) {
  std::lock_guard<std::mutex> hold(WndLock());
  auto& table = WndTable();
  if (parent != 0 && table.count(parent) == 0) return 0;
  wndNextHandle += 2;
  if (wndNextHandle == 0) wndNextHandle = 0x10010;
  table[wndNextHandle] = WndEntry{parent, instance};
  return wndNextHandle;
}

BOOL WND_DestroyWindow(HWND window) {
  std::lock_guard<std::mutex> hold(WndLock());
  auto& table = WndTable();
  if (table.count(window) == 0) return 0;
  std::vector<HWND> doomed{window};
  for (size_t i = 0; i < doomed.size(); ++i)
    for (const auto& [handle, entry] : table)
      if (entry.parent == doomed[i]) doomed.push_back(handle);
  for (HWND h : doomed) table.erase(h);
  return 1;
}

BOOL IsWindow(HWND window) {
  std::lock_guard<std::mutex> hold(WndLock());
  return window != 0 && WndTable().count(window) != 0 ? 1 : 0;
}

HWND GetParent(HWND window) {
  std::lock_guard<std::mutex> hold(WndLock());
  auto it = WndTable().find(window);
  return it == WndTable().end() ? 0 : it->second.parent;
}

LONG GetWindowLongW(HWND window, int index) {
  std::lock_guard<std::mutex> hold(WndLock());
  auto it = WndTable().find(window);
  if (it == WndTable().end() || index != GWL_HINSTANCE) return 0;
  return static_cast<LONG>(it->second.instance);
}
