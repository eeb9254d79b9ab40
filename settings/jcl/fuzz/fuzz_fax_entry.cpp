// Feeds arbitrary fax list entries to the destination line builder: every
// line it writes fits its capacity and ends at its only CR LF.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "settings/jcl/JCL_Fax.h"
#include "settings/store/PDB_Blob.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t entry[kFaxEntrySize] = {};
  std::memcpy(entry, data + 1, size - 1 < kFaxEntrySize ? size - 1 : kFaxEntrySize);
  const int form = (data[0] & 1) != 0 ? kFaxFormEncoded : kFaxFormPlain;
  const int wrap = (data[0] & 2) != 0 ? 1 : 0;
  const uint32_t capacity = 64u + (data[0] >> 2) * 8u;
  FAX_DIAL_PREFIX prefix{};
  prefix.first = u"9";
  prefix.firstFlag = 1;
  prefix.second = u"0";
  std::string line;
  int32_t length = 0;
  if (fax_BuildCommand(form, entry, prefix, capacity, wrap, 0, &line, &length) == 1) {
    if (line.size() != static_cast<size_t>(length) || line.size() > capacity) __builtin_trap();
    const size_t crlf = line.find_first_of("\r\n");
    if (crlf != line.size() - 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) __builtin_trap();
  }
  return 0;
}
