// Files of whole-job tests: a private job directory removed with all it
// holds, and the job stream read back from its output descriptor.
#pragma once

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace jobtest {

// A directory made from prefix + "XXXXXX".  When none can be made the tests
// still run in /tmp, but then nothing is removed: only what was made here
// may go.
class TempDir {
 public:
  explicit TempDir(const char* prefix) {
    std::string t = std::string(prefix) + "XXXXXX";
    made_ = ::mkdtemp(&t[0]) != nullptr;
    path_ = made_ ? t : "/tmp";
  }
  ~TempDir() {
    if (made_) ::nftw(path_.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  static int RemoveOne(const char* path, const struct stat*, int, struct FTW*) {
    ::remove(path);
    return 0;
  }

  std::string path_;
  bool made_ = false;
};

// Everything the descriptor holds, from its start.
inline std::vector<uint8_t> ReadAll(int fd) {
  std::vector<uint8_t> out;
  ::lseek(fd, 0, SEEK_SET);
  uint8_t buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

}  // namespace jobtest
