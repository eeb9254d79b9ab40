// Typed setting readers over a PDEV and the halftone pattern size.
#include <algorithm>
#include <cstring>

#include "gfx/ddi/DMA_Binding.h"
#include "gfx/pdev/PDEV_Record.h"

// Checks and writes the context's two signature words, reads and writes single settings of its
// device mode, and maps a resolution to a halftone code. The short, long and pointer readers share
// PdevRead, which fetches one value into a zeroed 64-bit buffer; the text reader calls the binding
// itself. A failed read yields 0, null or an empty text, so 0 can also be a stored value.
bool pdev_IsValid(const GFXPDEV* pdev) {
  return pdev != nullptr && pdev->signature == kPdevSignature && pdev->signatureEnd == kPdevSignature;
}

void pdev_Sign(GFXPDEV* pdev) {
  if (pdev == nullptr) return;
  pdev->signature = kPdevSignature;
  pdev->signatureEnd = kPdevSignature;
}

namespace {

// One read; the value buffer has room for a pointer.
bool PdevRead(GFXPDEV* pdev, DDMID id, uint16_t* type, uint64_t* value) {
  if (pdev == nullptr) return false;
  uint32_t size = 0;
  *value = 0;
  return dma_GetValueExBound(id, &pdev->devmode, pdev->settings, type, &size, value) == DMA_OK;
}

}  // namespace

int16_t pdev_GetSettingShort(GFXPDEV* pdev, DDMID id) {
  uint16_t type = 0;
  uint64_t v = 0;
  if (!PdevRead(pdev, id, &type, &v)) return 0;
  uint16_t low;
  // Takes the first two bytes of the buffer, which are the low half on a little-endian machine;
  // the cast then restores the sign, so 0xFFFF becomes -1.
  std::memcpy(&low, &v, sizeof low);
  return static_cast<int16_t>(low);
}

int32_t pdev_GetSettingLong(GFXPDEV* pdev, DDMID id) {
  uint16_t type = 0;
  uint64_t v = 0;
  if (!PdevRead(pdev, id, &type, &v)) return 0;
  uint32_t low;
  std::memcpy(&low, &v, sizeof low);
  return static_cast<int32_t>(low);
}

void* pdev_GetSettingPtr(GFXPDEV* pdev, DDMID id) {
  uint16_t type = 0;
  uint64_t v = 0;
  if (!PdevRead(pdev, id, &type, &v)) return nullptr;
  // Only these two types deliver an address; a number read as a pointer would be a wild one.
  if (type != DMA_TYPE_STRING && type != DMA_TYPE_LOGFONT) return nullptr;
  void* p;
  std::memcpy(&p, &v, sizeof p);
  return p;
}

std::u16string pdev_GetSettingText(GFXPDEV* pdev, DDMID id) {
  if (pdev == nullptr) return std::u16string();
  uint16_t type = 0;
  uint32_t size = 0;
  const char16_t* text = nullptr;
  if (dma_GetValueExBound(id, &pdev->devmode, pdev->settings, &type, &size, &text) != DMA_OK ||
      type != DMA_TYPE_STRING || text == nullptr)
    return std::u16string();
  // The size counts the terminator, which a full field lacks.
  size_t n = 0;
  // A size of 64 bytes gives at most 31 characters. A size below one character gives 0 instead of
  // wrapping round in the subtraction.
  const size_t limit = size / sizeof(char16_t) > 0 ? size / sizeof(char16_t) - 1 : 0;
  while (n < limit && text[n] != 0) ++n;
  return std::u16string(text, n);
}

uint16_t pdev_SetSettingShort(GFXPDEV* pdev, DDMID id, int16_t value) {
  if (pdev == nullptr) return DMA_ERR_PARAM;
  return dma_SetValueExBound(id, &pdev->devmode, pdev->settings, DMA_TYPE_SHORT, 2, &value);
}

uint32_t pdev_HalftonePatternSize(uint32_t resolution, uint32_t limit, int flag) {
  const uint32_t r = std::min(resolution, limit);
  uint32_t code;
  // 600 under a limit of 1200 gives 7, or 5 with the flag; below 180 the flag turns 3 into 1.
  if (r >= 2400) code = 15;
  else if (r >= 1800) code = 13;
  else if (r >= 1200) code = 11;
  else if (r >= 900) code = 9;
  else if (r >= 400) code = 7;
  else if (r < 180) code = 3;
  else code = 5;
  // The engine's codes go in pairs; two below is the same kind one size smaller.
  return flag != 0 ? code - 2 : code;
}
