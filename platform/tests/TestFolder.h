// A folder of the test program's own, for its files and for the raster
// library's store folder: made with mkdtemp (mode 0700) under TMPDIR, which
// the test run sets for every test, else under /tmp, and removed with all
// it holds when the program ends.  Nothing another user could plant or
// guess is ever opened, and no file is left behind.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// The folder, without a '/' at its end; the program stops when it cannot
// be made, since every test after would write elsewhere.
inline const std::string& TST_Folder() {
  static const std::string folder = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/vortest_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    static const std::string made = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(made, ignored);
    });
    return pattern;
  }();
  return folder;
}

// The same with a '/' at its end, as the raster library takes its folder.
inline const std::string& TST_FolderSlash() {
  static const std::string folder = TST_Folder() + "/";
  return folder;
}
