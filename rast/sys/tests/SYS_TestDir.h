// A temporary directory per test, removed with everything in it.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace sys_test {

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/vor-sys-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    if (made != nullptr) path_ = std::string(made) + "/";
  }
  ~TempDir() {
    for (const std::string& n : names()) ::unlink((path_ + n).c_str());
    ::rmdir(path_.c_str());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory with its trailing separator, as the stores want it.
  const std::string& path() const { return path_; }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(path_.c_str())) {
      while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") out.push_back(n);
      }
      ::closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  bool empty() const { return names().empty(); }

 private:
  std::string path_;
};

}  // namespace sys_test
