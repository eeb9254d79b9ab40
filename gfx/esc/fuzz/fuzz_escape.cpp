// Escape calls on a device context, every code the driver knows and a few
// it does not: each call's buffers are heap blocks of exactly the sizes it
// gives, so that a read or write past them is found.  The input is a state
// byte, then calls: a code selector, the output size (0xFFFF: no buffer),
// the input size (0: no buffer) and the input's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "gfx/ddi/DDI_Entry.h"
#include "gfx/drw/DRW_State.h"
#include "gfx/esc/ESC_Document.h"
#include "gfx/esc/ESC_Escape.h"
#include "gfx/esc/ESC_Private.h"
#include "gfx/esc/tests/ESC_Doubles.h"
#include "gfx/out/OUT_Output.h"
#include "platform/globalmem/GlobalMem.h"

namespace {

size_t TableSize() {
  size_t n = 0;
  while (kEscTable[n].handler != nullptr) ++n;
  return n;
}

uint16_t Code(uint8_t selector) {
  static const size_t known = TableSize();
  if (selector < 0xF0) return kEscTable[selector % known].code;
  // The query, an unknown code, and the private codes with high bits.
  static const uint32_t others[] = {kEscQueryEscSupport, 5551, 4213, 0x5000, 0x5101};
  return static_cast<uint16_t>(others[selector % (sizeof others / sizeof others[0])]);
}

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  escDoubles() = EscDoubles{};
  auto* pdev = static_cast<GFXPDEV*>(std::calloc(1, sizeof(GFXPDEV)));
  auto* settings = static_cast<DRV_PRINTER_SETTINGS*>(std::calloc(1, sizeof(DRV_PRINTER_SETTINGS)));
  if (pdev == nullptr || settings == nullptr) {
    std::free(pdev);
    std::free(settings);
    return 0;
  }
  pdev_Sign(pdev);
  pdev->settings = settings;
  // A closed command context: drawing succeeds and goes nowhere, so every
  // escape runs to its end.
  if (cmd_CreateContext(pdev) == 0) pdev->drawState = drw_CreateDrawState(pdev, kDrwOsLater);
  if (pdev->drawState != nullptr && esc_CreatePrivateRecord(pdev) == 0) {
    const uint8_t state = data[0];
    if (state & 0x01) pdev->job.escapeFlags |= kEscFrozen;
    pdev->privateEscapes->enabled = (state & 0x02) ? 1 : 0;
    pdev->doc.state = (state >> 2) & 0xF;
    pdev->cancelled = (state & 0x40) ? 1 : 0;
    pdev->privateEscapes->devmodeVersion = (state & 0x80) ? kDevmodeVersionHigh : kDevmodeVersionLow;
    pdev->privateEscapes->modelFlag = 1;
    pdev->job.pagesPerSheet = static_cast<uint16_t>((state & 0x30) >> 4);
    SURFOBJ surface{};
    surface.dhpdev = pdev;
    size_t at = 1;
    while (at + 5 <= size) {
      const uint16_t code = Code(data[at]);
      const uint16_t outSize = Read16(data + at + 1);
      size_t inSize = Read16(data + at + 3);
      at += 5;
      if (inSize > size - at) inSize = size - at;
      std::unique_ptr<uint8_t[]> in(inSize != 0 ? new uint8_t[inSize] : nullptr);
      if (inSize != 0) std::memcpy(in.get(), data + at, inSize);
      at += inSize;
      const bool hasOut = outSize != 0xFFFF;
      std::unique_ptr<uint8_t[]> out(hasOut ? new uint8_t[outSize != 0 ? outSize : 1] : nullptr);
      if (hasOut) std::memset(out.get(), 0, outSize != 0 ? outSize : 1);
      ddi_Escape(&surface, code, static_cast<ULONG>(inSize), in.get(), hasOut ? outSize : 0, out.get());
      escDoubles().calls.clear();
    }
  }
  drw_FreeDrawState(pdev->drawState);
  pdev->drawState = nullptr;
  cmd_DestroyContext(pdev);
  esc_FreeRecords(pdev);
  std::free(settings);
  std::free(pdev);
  return 0;
}
