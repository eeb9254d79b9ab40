// A received header table: every entry the checks accept is read and
// patched inside its own text only.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gfx/jhd/JHD_Job.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> table(data, data + size);
  for (uint32_t index = 0; index < 4; ++index) {
    JHDENTRY e{};
    if (jhd_HeaderEntry(table.data(), table.size(), index, &e) != 0) continue;
    std::vector<char> text(e.text, e.text + e.length);
    jcl_PatchSideTwoStart(text.data(), text.size(), e.sideTwoOffset, index);
    jcl_PatchBookletSubset(text.data(), text.size(), e.bookletOffset, index, static_cast<int>(index & 1));
  }
  return 0;
}
