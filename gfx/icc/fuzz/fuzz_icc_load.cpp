// Feeds arbitrary files to the profile reader: it answers one of its codes,
// leaves a failed table empty, and a table it made converts every byte
// value without reading outside its grid.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "gfx/icc/CLR_IccTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = memfd_create("fuzz_icc", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (size && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  CLRTABLE table;
  std::memset(&table, 0, sizeof table);
  const int rc = clr_LoadIccProfile(&table, path);
  if (rc < kClrIccNoMemory || rc > kClrIccOk) __builtin_trap();
  if (rc != kClrIccOk && (table.kind != kClrKindEmpty || table.grid)) __builtin_trap();
  if (rc == kClrIccOk) {
    if ((table.kind == kClrKindGrid) != (table.grid != nullptr)) __builtin_trap();
    uint8_t pixels[256 * 3];
    for (int i = 0; i < 256; ++i) pixels[3 * i] = pixels[3 * i + 1] = pixels[3 * i + 2] = static_cast<uint8_t>(i);
    clr_ConvertPixels(&table, pixels, pixels, 256);
  }
  clr_ResetTable(&table);
  close(fd);
  return 0;
}
