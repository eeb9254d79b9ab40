// What the watermark tests set up and look at around the library: the
// registry texts that install it, and the names in a folder, by which a
// test sees that no temporary file was left behind.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/store/Registry.h"

inline std::set<std::string> WmDirEntries(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) names.insert(e->d_name);
    ::closedir(d);
  }
  return names;
}

inline void WmSetRegText(const char* key, const char* name, const std::string& value) {
  HKEY k = 0;
  ASSERT_EQ(0, RegCreateKeyA(HKEY_LOCAL_MACHINE, key, &k));
  ASSERT_EQ(0, RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              static_cast<DWORD>(value.size() + 1)));
  RegCloseKey(k);
}

// The key under which the watermark library is installed.
constexpr char kWmGuardKey[] = "SOFTWARE\\Mira Palem\\GuardStamper Basic";
