// Escape calls on a device context, every code the driver knows and a few
// it does not: each call's buffers are heap blocks of exactly the sizes it
// gives, so that a read or write past them is found.  The input is a state
// byte, then calls: a code selector, the output size (0xFFFF: no buffer),
// the input size (0: no buffer) and the input's bytes.  A size from 0xFFF8
// to 0xFFFE stands for the escape's own size rule, its bytes -3 to +3, so
// that the sizes on and around each rule are met as often as any; such an
// input is followed by a 16-bit count of the bytes it starts with (the rest
// is zero).  Beyond the sanitizers: a call whose sizes break its rule
// returns the rule's failure and leaves the output buffer as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "gfx/ddi/DDI_Entry.h"
#include "gfx/esc/ESC_Escape.h"
#include "gfx/esc/fuzz/EscFuzzDevice.h"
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

constexpr uint16_t kNearRuleFirst = 0xFFF8, kNearRuleLast = 0xFFFE, kNearRuleMiddle = 0xFFFB;

bool NearRule(uint16_t size) { return size >= kNearRuleFirst && size <= kNearRuleLast; }

// The size a near-rule value stands for; a rule with no bytes stands for
// 0 to 6.
uint32_t RuleSize(const ESCSIZE& rule, uint16_t size) {
  if (rule.bytes == 0) return static_cast<uint32_t>(size - kNearRuleFirst);
  const int64_t n = static_cast<int64_t>(rule.bytes) + (static_cast<int>(size) - kNearRuleMiddle);
  return n < 0 ? 0 : static_cast<uint32_t>(n);
}

bool Breaks(const ESCSIZE& rule, uint32_t size, bool hasBuffer) {
  switch (rule.rule) {
    case EscSize::Any: return false;
    case EscSize::Exact: return size != rule.bytes || (rule.bytes != 0 && !hasBuffer);
    case EscSize::AtLeast: return size < rule.bytes || (rule.bytes != 0 && !hasBuffer);
  }
  return false;
}

constexpr uint8_t kUntouched = 0xA5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const EscFuzzDevice device;
  GFXPDEV* pdev = device.pdev();
  if (pdev != nullptr) {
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
      const ESCENTRY* entry = esc_Find(code);
      const uint16_t outField = Read16(data + at + 1);
      const uint16_t inField = Read16(data + at + 3);
      at += 5;
      size_t inSize = inField, inBytes = inField;
      if (NearRule(inField)) {
        inSize = entry != nullptr ? RuleSize(entry->in, inField) : inField - kNearRuleFirst;
        inBytes = 0;
        if (at + 2 <= size) {
          inBytes = Read16(data + at);
          at += 2;
        }
        if (inBytes > inSize) inBytes = inSize;
      } else if (inSize > size - at) {
        inSize = inBytes = size - at;
      }
      if (inBytes > size - at) inBytes = size - at;
      std::unique_ptr<uint8_t[]> in(inSize != 0 ? new uint8_t[inSize] : nullptr);
      if (inSize != 0) {
        std::memset(in.get(), 0, inSize);
        std::memcpy(in.get(), data + at, inBytes);
      }
      at += inBytes;
      const bool hasOut = outField != 0xFFFF;
      size_t outSize = outField;
      if (NearRule(outField)) outSize = entry != nullptr ? RuleSize(entry->out, outField) : outField - kNearRuleFirst;
      if (!hasOut) outSize = 0;
      const size_t outBlock = outSize != 0 ? outSize : 1;
      std::unique_ptr<uint8_t[]> out(hasOut ? new uint8_t[outBlock] : nullptr);
      if (hasOut) std::memset(out.get(), kUntouched, outBlock);
      const ULONG r = ddi_Escape(&surface, code, static_cast<ULONG>(inSize), in.get(), static_cast<ULONG>(outSize),
                                 out.get());
      if (entry != nullptr && code != kEscQueryEscSupport &&
          (Breaks(entry->in, static_cast<uint32_t>(inSize), inSize != 0) ||
           Breaks(entry->out, static_cast<uint32_t>(outSize), hasOut))) {
        if (r != static_cast<ULONG>(static_cast<LONG>(entry->sizeFailure))) __builtin_trap();
        for (size_t i = 0; hasOut && i < outBlock; ++i)
          if (out[i] != kUntouched) __builtin_trap();
      }
      escDoubles().calls.clear();
    }
  }
  return 0;
}
