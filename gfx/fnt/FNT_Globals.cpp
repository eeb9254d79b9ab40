// The device fonts' driver-wide state: the font lock and the glyph sets
// the device fonts share, made when the driver is enabled and freed when it
// is disabled.
#include "gfx/fnt/FNT_Globals.h"

#include <atomic>
#include <mutex>

namespace {

struct FntGlobals {
  std::recursive_mutex lock;
  std::atomic<bool> created{false};
  FD_GLYPHSET* sharedGlyphSet = nullptr;
  FD_GLYPHSET* resourceGlyphSet = nullptr;
};

FntGlobals& Fnt() {
  static FntGlobals g;
  return g;
}

// The engine's glyph set of the ANSI code page's 256 codes (code page 0).
FD_GLYPHSET* fnt_CreateGlyphSet() { return EngComputeGlyphSet(0, 0, 256); }

}  // namespace

BOOL fnt_InitGlobals() {
  FntGlobals& g = Fnt();
  g.created = true;
  fnt_EnterFontLock();
  if (g.sharedGlyphSet == nullptr) g.sharedGlyphSet = fnt_CreateGlyphSet();
  const bool ok = g.sharedGlyphSet != nullptr;
  fnt_LeaveFontLock();
  return ok ? 1 : 0;
}

void fnt_FreeGlobals() {
  FntGlobals& g = Fnt();
  fnt_EnterFontLock();
  EngFreeMem(g.resourceGlyphSet);
  g.resourceGlyphSet = nullptr;
  EngFreeMem(g.sharedGlyphSet);
  g.sharedGlyphSet = nullptr;
  fnt_LeaveFontLock();
  g.created = false;
}

void fnt_EnterFontLock() {
  if (Fnt().created) Fnt().lock.lock();
}

void fnt_LeaveFontLock() {
  if (Fnt().created) Fnt().lock.unlock();
}

FD_GLYPHSET* fnt_SharedGlyphSet() {
  fnt_EnterFontLock();
  FD_GLYPHSET* set = Fnt().sharedGlyphSet;
  fnt_LeaveFontLock();
  return set;
}

FD_GLYPHSET** fnt_ResourceGlyphSetSlot() { return &Fnt().resourceGlyphSet; }
