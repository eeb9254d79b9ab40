// Receivers of the printer contexts, by context handle.
#include "platform/gdi/GdiPrinter.h"

#include <map>
#include <mutex>
#include <vector>

#include "platform/gdi/GdiObjects.h"

namespace {

// Routes a printer context's escapes, page brackets, capability queries and drawing calls to the
// hooks registered for its handle. Creation pairs a memory context with a receiver in a map
// guarded by one lock; a call copies the receiver out with FindReceiver, drops the lock and then
// calls the hook. Release takes the entry out before it deletes the context. A missing receiver or
// hook yields 0, or -1 from GDI_PrinterDraw.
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
    // An unknown or already released handle stops here, so DeleteDC runs once per registration.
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

int GDI_PrinterDeviceCaps(HDC dc, int index, int* value) {
  Receiver r{};
  if (value == nullptr || !FindReceiver(dc, &r) || r.hooks->deviceCaps == nullptr) return 0;
  return r.hooks->deviceCaps(r.user, index, value) == 1 ? 1 : 0;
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

int GDI_PrinterDraw(HDC dc, GDI_PRINTERDRAW* d) {
  Receiver r{};
  if (!FindReceiver(dc, &r) || r.hooks->draw == nullptr) return -1;
  gdi_objects::PrinterState state{};
  // From here on a failure is 0, not -1: a receiver exists, so the caller must not fall back to
  // the bitmap.
  if (!gdi_objects::StateOfContext(dc, &state)) return 0;
  d->penNull = state.penNull, d->penWidth = state.penWidth, d->penColour = state.penColour;
  d->brushNull = state.brushNull, d->brushColour = state.brushColour;
  d->textColour = state.textColour;
  d->font = state.font;
  // The receiver draws in device pixels.
  std::vector<POINT> shifted;
  if (d->kind == kGdiDrawPolygon) {
    // The caller's points are const, so a copy is shifted: with a shift of (10, -5) the point (3,
    // 20) becomes (13, 15). d->points then refers to this local copy, good only until the return.
    shifted.assign(d->points, d->points + d->count);
    for (POINT& p : shifted) p = POINT{p.x + state.shiftX, p.y + state.shiftY};
    d->points = shifted.data();
  }
  d->box = RECT{d->box.left + state.shiftX, d->box.top + state.shiftY, d->box.right + state.shiftX,
                d->box.bottom + state.shiftY};
  d->x += state.shiftX;
  d->y += state.shiftY;
  // A negative answer becomes 0, since Polygon and Ellipse take -1 to mean that there is no
  // receiver.
  return r.hooks->draw(r.user, *d) > 0 ? 1 : 0;
}
