// Feeds arbitrary bytes to the resource-module reader.
#include <cstddef>
#include <cstdint>

#include "platform/resmod/ResModule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RSM_Module* m = RSM_LoadBytes(data, size);
  char16_t buf[8];
  for (UINT id : {0u, 1u, 16u, 32767u}) LoadStringW(m, id, buf, 8);
  RSM_Free(m);
  return 0;
}
