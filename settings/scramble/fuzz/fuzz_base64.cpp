// Feeds arbitrary text to the Base64 decoder of the scrambled text form.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "settings/scramble/SCR_Scramble.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 1 << 16) return 0;
  const int n = static_cast<int>(size);
  std::vector<uint8_t> out(static_cast<size_t>((n + 3) / 4 * 3));
  int written = 0;
  if (SCR_Base64Decode(reinterpret_cast<const char*>(data), n, out.data(), &written,
                       static_cast<int>(out.size())) == 0 &&
      written > static_cast<int>(out.size()))
    __builtin_trap();
  return 0;
}
