// Fuzzes the settings-file reader: the input is the whole file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "platform/tests/TestFolder.h"
#include "settings/store/PDB_Blob.h"

// Writes the input bytes to a file in the test folder, reads it back through pdb_ReadSettingsFile
// and walks what comes out. After a nonzero result, each counted fax entry must be fetchable and a
// watermark block must have exactly the reported length; otherwise the run traps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = TST_Folder() + "/settings.bin";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
  std::fclose(f);
  if (!written) return 0;
  const std::u16string name(path.begin(), path.end());
  std::vector<uint8_t> partB(kPrivatePartBSize);
  void* fax = nullptr;
  void* watermark = nullptr;
  uint32_t length = 0;
  const int read = pdb_ReadSettingsFile(0, nullptr, name.c_str(), 0, &fax, partB.data(), &watermark, &length);
  unlink(path.c_str());
  if (read != 0) {
    uint16_t count = 0;
    if (fax != nullptr) {
      const uint8_t* entry = nullptr;
      // The entry count is little-endian in bytes 16 and 17, so 0x02 followed by 0x01 gives 258.
      count = static_cast<uint16_t>(static_cast<const uint8_t*>(fax)[16] | (static_cast<const uint8_t*>(fax)[17] << 8));
      for (uint32_t i = 0; i < count; ++i)
        if (pdb_GetFaxEntryPtr(1, fax, i, &entry) == 0) __builtin_trap();
    }
    if (watermark != nullptr && GlobalSize(watermark) != length) __builtin_trap();
  }
  GlobalFree(fax);
  GlobalFree(watermark);
  return 0;
}
