// Points the settings store of this process at a new, empty database in a
// private folder that goes away when the process ends, so that each test
// starts from no printers and no keys and never touches the machine's store.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/store/StoreAdmin.h"

namespace lmtest {

inline void UseFreshStore() {
  struct Folder {
    std::string path;
    Folder() {
      char pattern[] = "/tmp/lm-store-XXXXXX";
      const char* made = ::mkdtemp(pattern);
      path = made != nullptr ? made : "";
    }
    ~Folder() {
      std::error_code ignored;
      if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
  };
  static Folder folder;
  static int serial = 0;
  const std::string db = folder.path + "/store-" + std::to_string(::getpid()) + "-" +
                         std::to_string(++serial) + ".db";
  ::setenv("VOR_STORE_DB", db.c_str(), 1);
  STO_Reset();
}

}  // namespace lmtest
