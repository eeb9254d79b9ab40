// Stand-in until the private escapes keep the interface's header table
// (every header is then built from the model).
#include "gfx/jhd/JHD_Job.h"

const uint8_t* esc_HeaderTable(GFXPDEV*, size_t* size) {
  if (size != nullptr) *size = 0;
  return nullptr;
}
