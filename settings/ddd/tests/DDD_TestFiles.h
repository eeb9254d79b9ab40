// Temporary folders and a byte writer for data files assembled by hand in
// the tests, from the format's description.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"

// Owns one new folder under /tmp for the object's lifetime; the destructor removes it with
// everything inside, so paths from Write go stale with the object.
struct DDD_TempDir {
  std::string path;
  DDD_TempDir() {
    // A writable array, because mkdtemp replaces the six X characters in place.
    char templ[] = "/tmp/ddd_test_XXXXXX";
    path = mkdtemp(templ);
  }
  ~DDD_TempDir() { std::filesystem::remove_all(path); }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string p = path + "/" + name;
    // The unnamed stream is closed at the end of this statement, so the bytes are in the file
    // before its path is returned.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
    return p;
  }
};

inline std::u16string DDD_Wide(const std::string& s) {
  std::u16string w;
  CP_Utf8ToUtf16(s, &w);
  return w;
}

inline std::string DDD_Narrow(const char16_t* w) {
  std::string s;
  // Null gives an empty string.
  if (w != nullptr) CP_Utf16ToUtf8(w, &s);
  return s;
}

inline std::vector<uint8_t> DDD_ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
