// Receivers of the printer contexts, by context handle.
#include "platform/gdi/GdiPrinter.h"

#include <map>
#include <mutex>

namespace {

struct Receiver {
  const GDI_PRINTERHOOKS* hooks;
  void* user;
};

std::mutex& ReceiverLock() {
  static std::mutex m;
  return m;
}

std::map<HDC, Receiver>& Receivers() {
  static std::map<HDC, Receiver> r;
  return r;
}

bool FindReceiver(HDC dc, Receiver* out) {
  std::lock_guard<std::mutex> g(ReceiverLock());
  auto it = Receivers().find(dc);
  if (it == Receivers().end()) return false;
  *out = it->second;
  return true;
}

}  // namespace

HDC GDI_CreatePrinterContext(const GDI_PRINTERHOOKS* hooks, void* user) {
  if (hooks == nullptr) return 0;
  const HDC dc = CreateCompatibleDC(0);
  if (dc == 0) return 0;
  std::lock_guard<std::mutex> g(ReceiverLock());
  Receivers()[dc] = Receiver{hooks, user};
  return dc;
}

void GDI_ReleasePrinterContext(HDC dc) {
  {
    std::lock_guard<std::mutex> g(ReceiverLock());
    if (Receivers().erase(dc) == 0) return;
  }
  DeleteDC(dc);
}

int ExtEscape(HDC dc, int escape, int inSize, const char* in, int outSize, char* out) {
  Receiver r{};
  // The receiver is called outside the lock: it may draw on the context or
  // make contexts of its own.
  if (!FindReceiver(dc, &r) || r.hooks->escape == nullptr) return 0;
  return r.hooks->escape(r.user, escape, inSize, in, outSize, out);
}

int StartPage(HDC dc) {
  Receiver r{};
  if (!FindReceiver(dc, &r) || r.hooks->startPage == nullptr) return 0;
  return r.hooks->startPage(r.user);
}

int EndPage(HDC dc) {
  Receiver r{};
  if (!FindReceiver(dc, &r) || r.hooks->endPage == nullptr) return 0;
  return r.hooks->endPage(r.user);
}
