// Fuzzes the icon maker: the input is the packed bitmap an option's image
// record holds in the data file.  Whatever it makes must come apart again.
#include <cstddef>
#include <cstdint>

#include "settings/model/DMD_OptionList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint32_t live = GDI_LiveObjects();
  HICON icon = 0;
  HPALETTE palette = 0;
  if (dmd_CreateIconFromBytes(data, size, &icon, &palette) == 1) {
    if (!DestroyIcon(icon)) __builtin_trap();
    if (palette != 0 && !DeleteObject(palette)) __builtin_trap();
  }
  if (GDI_LiveObjects() != live) __builtin_trap();
  return 0;
}
