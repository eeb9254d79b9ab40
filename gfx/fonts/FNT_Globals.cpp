// The device fonts' driver-wide state: the font lock and the glyph set the
// device fonts share, made when the driver is enabled and freed when it is
// disabled.  The glyph set is computed by the device-font code on first use.
#include <mutex>

#include "gfx/ddi/DDI_Entry.h"
#include "gfx/fonts/FNT_Globals.h"

namespace {

struct FntGlobals {
  std::recursive_mutex lock;
  bool created = false;
  FD_GLYPHSET* sharedGlyphSet = nullptr;
};

FntGlobals& Fnt() {
  static FntGlobals g;
  return g;
}

}  // namespace

BOOL fnt_InitDriverGlobals() {
  Fnt().created = true;
  return 1;
}

void fnt_FreeDriverGlobals() {
  FntGlobals& g = Fnt();
  fnt_EnterFontLock();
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

FD_GLYPHSET** fnt_SharedGlyphSet() { return &Fnt().sharedGlyphSet; }
