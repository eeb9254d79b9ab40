// The reader of a device mode saved to a file (vor-gfxplay --devmode): any
// bytes are either refused with a reason or give back a mode no longer
// than the file whose header counts it.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/gfxplay/GP_Player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp != nullptr ? tmp : "/tmp") + "/fuzz_devmode_XXXXXX";
    if (mkdtemp(&dir[0]) == nullptr) std::abort();
    static std::string made;
    made = dir;
    // The run's folder goes with it.
    std::atexit([] {
      unlink((made + "/mode.bin").c_str());
      rmdir(made.c_str());
    });
    return dir + "/mode.bin";
  }();
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  if (fd < 0) std::abort();
  for (size_t done = 0; done < size;) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  close(fd);
  std::vector<uint8_t> mode;
  std::string why;
  if (GP_ReadDevmodeFile(path, &mode, &why)) {
    if (mode.empty() || mode.size() > size) std::abort();
  } else if (why.empty()) {
    std::abort();
  }
  return 0;
}
