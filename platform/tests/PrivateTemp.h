// Points the driver's private temporary folder of this process at a test's
// own base folder (TMPDIR set, XDG_RUNTIME_DIR unset) and puts both back at
// the end of the scope.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/sysinfo/SysInfo.h"

class PrivateTempScope {
 public:
  explicit PrivateTempScope(const std::string& base) {
    Save("TMPDIR", &tmp_);
    Save("XDG_RUNTIME_DIR", &runtime_);
    setenv("TMPDIR", base.c_str(), 1);
    unsetenv("XDG_RUNTIME_DIR");
  }
  ~PrivateTempScope() {
    Restore("TMPDIR", tmp_);
    Restore("XDG_RUNTIME_DIR", runtime_);
  }
  PrivateTempScope(const PrivateTempScope&) = delete;
  PrivateTempScope& operator=(const PrivateTempScope&) = delete;
  // The private folder, made on first use; "" when it is refused.
  static std::string Folder() {
    std::string dir;
    return SYSI_DriverTempFolder(&dir) ? dir : std::string();
  }

 private:
  static void Save(const char* name, std::optional<std::string>* out) {
    if (const char* v = std::getenv(name)) *out = v;
  }
  static void Restore(const char* name, const std::optional<std::string>& v) {
    if (v) setenv(name, v->c_str(), 1); else unsetenv(name);
  }
  std::optional<std::string> tmp_, runtime_;
};
