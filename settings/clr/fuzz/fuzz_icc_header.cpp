// Feeds arbitrary files to the colour-profile check: it answers one of its
// codes, and 0 only for a header whose fields a plain reading accepts.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "settings/clr/CLR_Balance.h"

namespace {

bool FuzzTagIs(const uint8_t* header, size_t offset, const char* tag) {
  return std::memcmp(header + offset, tag, 4) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char path[] = "/tmp/fuzz_iccXXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 0;
  const bool written = write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  if (written) {
    const int rc = clr_CheckIccProfile(path);
    if (rc < -7 || rc > 0) __builtin_trap();
    if ((size < 132) != (rc == kClrShortFile)) __builtin_trap();
    if (rc == kClrProfileOk &&
        !(FuzzTagIs(data, 36, "acsp") && FuzzTagIs(data, 16, "RGB ") &&
          (FuzzTagIs(data, 20, "XYZ ") || FuzzTagIs(data, 20, "Lab ")) &&
          (FuzzTagIs(data, 12, "mntr") || FuzzTagIs(data, 12, "scnr"))))
      __builtin_trap();
  }
  unlink(path);
  return 0;
}
