// What tests of the job-control header share without its fixture models:
// the code-set probe that keeps a header in ANSI, fax destination lists
// built field by field, and the built header read back as lines.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "settings/store/PDB_Blob.h"

inline int JclAnsiProbe(uint16_t* versionClass) {
  *versionClass = 257;
  return 1;
}

// A fax list block with the given entries (742 bytes each).
inline void* JclFaxList(const std::vector<std::vector<uint8_t>>& entries) {
  const size_t size = kFaxListHeaderSize + kFaxEntrySize * entries.size();
  auto* b = static_cast<uint8_t*>(GlobalAlloc(GPTR, size));
  const char16_t tag[] = u"DFAX001";
  std::memcpy(b, tag, sizeof tag);
  b[16] = static_cast<uint8_t>(entries.size());
  for (size_t i = 0; i < entries.size(); ++i)
    std::memcpy(b + kFaxListHeaderSize + kFaxEntrySize * i, entries[i].data(), kFaxEntrySize);
  return b;
}

// One fax entry: fields by offset.
struct JclFaxEntry {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kFaxEntrySize, 0);
  JclFaxEntry& U16(uint32_t at, uint16_t v) {
    bytes[at] = static_cast<uint8_t>(v);
    bytes[at + 1] = static_cast<uint8_t>(v >> 8);
    return *this;
  }
  JclFaxEntry& Text(uint32_t at, const std::u16string& t) {
    for (size_t i = 0; i < t.size(); ++i) U16(static_cast<uint32_t>(at + 2 * i), t[i]);
    return *this;
  }
};

// Lines of a header without the universal exit, split at LF.
inline std::vector<std::string> JclLines(const std::string& header) {
  std::vector<std::string> lines;
  size_t at = header.rfind("X", 9) == 8 ? 9 : 0;
  while (at < header.size()) {
    const size_t lf = header.find('\n', at);
    lines.push_back(header.substr(at, lf == std::string::npos ? std::string::npos : lf - at));
    if (lf == std::string::npos) break;
    at = lf + 1;
  }
  return lines;
}
