// The escape harnesses' device context, made afresh for each input: signed,
// with a settings block, a closed command context (drawing succeeds and
// goes nowhere, so every escape runs to its end), a drawing state and the
// private escapes' record, and the doubles' state reset.
#pragma once

#include <cstdlib>

#include "gfx/drw/DRW_State.h"
#include "gfx/esc/ESC_Document.h"
#include "gfx/esc/ESC_Private.h"
#include "gfx/esc/tests/ESC_Doubles.h"
#include "gfx/out/OUT_Output.h"

class EscFuzzDevice {
 public:
  EscFuzzDevice() {
    escDoubles() = EscDoubles{};
    pdev_ = static_cast<GFXPDEV*>(std::calloc(1, sizeof(GFXPDEV)));
    settings_ = static_cast<DRV_PRINTER_SETTINGS*>(std::calloc(1, sizeof(DRV_PRINTER_SETTINGS)));
    if (pdev_ == nullptr || settings_ == nullptr) return;
    pdev_Sign(pdev_);
    pdev_->settings = settings_;
    if (cmd_CreateContext(pdev_) == 0) pdev_->drawState = drw_CreateDrawState(pdev_, kDrwOsLater);
    ready_ = pdev_->drawState != nullptr && esc_CreatePrivateRecord(pdev_) == 0;
  }
  ~EscFuzzDevice() {
    if (pdev_ != nullptr) {
      drw_FreeDrawState(pdev_->drawState);
      pdev_->drawState = nullptr;
      cmd_DestroyContext(pdev_);
      esc_FreeRecords(pdev_);
    }
    std::free(settings_);
    std::free(pdev_);
  }
  EscFuzzDevice(const EscFuzzDevice&) = delete;
  EscFuzzDevice& operator=(const EscFuzzDevice&) = delete;

  // Null unless the context was made whole.
  GFXPDEV* pdev() const { return ready_ ? pdev_ : nullptr; }

 private:
  GFXPDEV* pdev_ = nullptr;
  DRV_PRINTER_SETTINGS* settings_ = nullptr;
  bool ready_ = false;
};
