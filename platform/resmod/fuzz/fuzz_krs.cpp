// Feeds arbitrary bytes to the resource-module reader and asks every kind
// of a module that loads for what it holds.
#include <cstddef>
#include <cstdint>

#include "platform/resmod/ResModule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Refused input gives a null module, and the calls below run with it all the same, so each
  // lookup is also tried on null.
  RSM_Module* m = RSM_LoadBytes(data, size);
  char16_t buf[8];
  for (UINT id : {0u, 1u, 16u, 32767u}) LoadStringW(m, id, buf, 8);
  unsigned sum = 0;
  for (UINT id : RSM_ListIds(m, RSM_KIND_BITMAPS)) {
    RSM_Bitmap b;
    // Reading the last byte of each extent makes a size that reaches past the input show up as a
    // bad read.
    if (RSM_GetBitmap(m, id, &b) && b.bitsSize > 0) sum += b.bits[b.bitsSize - 1] + b.dib[b.dibSize - 1];
  }
  for (UINT id : RSM_ListIds(m, RSM_KIND_ICONS)) {
    RSM_Icon icon;
    if (RSM_GetIcon(m, id, &icon) && icon.maskSize > 0) sum += icon.mask[icon.maskSize - 1];
  }
  for (UINT id : RSM_ListIds(m, RSM_KIND_DIALOGS)) {
    RSM_Template t;
    if (RSM_GetTemplate(m, id, &t))
      for (const RSM_Control& c : t.controls) sum += c.text.size() + c.className.size();
  }
  ULONG n = 0;
  const auto* d = static_cast<const uint8_t*>(RSM_FindData(m, 260, 6, &n));
  if (d != nullptr && n > 0) sum += d[n - 1];
  RSM_Free(m);
  // Returning something that depends on sum keeps the reads above from being optimised away.
  return sum == 0xFFFFFFFFu ? 1 : 0;
}
