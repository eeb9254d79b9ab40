// Sized blocks over malloc: a header in front of each block keeps its size.
#include "platform/globalmem/GlobalMem.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/lasterror/LastError.h"

namespace {
// The header keeps the block's alignment at that of max_align_t.
constexpr size_t kHeader = alignof(std::max_align_t) > sizeof(size_t) ? alignof(std::max_align_t)
                                                                       : sizeof(size_t);
std::atomic<size_t> g_failSize{0};
}  // namespace

void GMEM_FailNextOfSize(size_t bytes) { g_failSize = bytes; }

void* GlobalAlloc(UINT flags, size_t bytes) {
  size_t failing = bytes;
  if (bytes > (size_t{1} << 40) || (bytes != 0 && g_failSize.compare_exchange_strong(failing, 0))) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* raw = static_cast<unsigned char*>((flags & GMEM_ZEROINIT) != 0 ? std::calloc(1, kHeader + bytes)
                                                                       : std::malloc(kHeader + bytes));
  if (raw == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::memcpy(raw, &bytes, sizeof bytes);
  return raw + kHeader;
}

void* GlobalFree(void* block) {
  if (block != nullptr) std::free(static_cast<unsigned char*>(block) - kHeader);
  return nullptr;
}

size_t GlobalSize(const void* block) {
  if (block == nullptr) return 0;
  size_t n;
  std::memcpy(&n, static_cast<const unsigned char*>(block) - kHeader, sizeof n);
  return n;
}
