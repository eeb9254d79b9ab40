// What the image tests share: the page opening and its suppression as the
// test sets them, a PDEV with its drawing state, clip tracker, colour
// matching and image store over the recording raster library, a device
// surface of the driver, engine bitmaps and the stored page read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "gfx/img/PST_ImageStore.h"
#include "gfx/img/tests/IMG_StoreReader.h"
#include "gfx/rlb/tests/CMD_TestSupport.h"
#include "platform/gdi/GdiEngine.h"

// The stored bytes of one drawing of a page, read back through the store.
class ImgFixture : public CmdFixture {
 protected:
  static constexpr LONG kPage = 1200;
  void SetUp() override;
  void TearDown() override;
  CMXSTATE* colour() { return pdev_.colorState; }
  // Marks images as deferred for the colour matching's adaptive pass, as
  // its run tracking does for a run of copied colour images.
  void DeferImages(bool on);

  SURFOBJ* Bitmap(LONG w, LONG h, ULONG format, bool topDown);
  XLATEOBJ* Xlate(XLATEOBJ* x);
  XLATEOBJ* Table(const std::vector<ULONG>& table);
  CLIPOBJ* Clip(const std::vector<RECTL>& rects);
  BRUSHOBJ* Brush(BRUSHOBJ* b);
  void FillRandom(SURFOBJ* s, unsigned seed, ULONG modulo = 0);

  // A BitBlt on the device surface, as the engine makes it.
  BOOL BitBlt(SURFOBJ* source, RECTL dest, POINTL from, ROP4 rop, XLATEOBJ* xlate = nullptr, CLIPOBJ* clip = nullptr,
              BRUSHOBJ* brush = nullptr, SURFOBJ* mask = nullptr, POINTL* maskPoint = nullptr);
  // What drawing adds to a stored page of its own, read back whole.
  template <typename F>
  std::vector<StoredCommand> Stored(F draw) {
    BeginPage();
    draw();
    return EndPage();
  }
  // A page of the store, started as the driver starts a page (the clip in
  // force not known).
  void BeginPage();
  std::vector<StoredCommand> EndPage();
  // The one image (Cq) or mask image (Cp) of the commands; fails the test
  // when there is not exactly one.
  static const StoredImage& Only(const std::vector<StoredCommand>& commands, const char* op);

  HDEV device_ = nullptr;
  HSURF surface_ = nullptr;
  SURFOBJ* target_ = nullptr;
  PSTIMAGESTORE* store_ = nullptr;
  uint16_t page_ = 0;
  bool storeOpen_ = false;
  std::vector<HSURF> bitmaps_;
  std::vector<XLATEOBJ*> xlates_;
  std::vector<CLIPOBJ*> clips_;
  std::vector<BRUSHOBJ*> brushes_;
};
