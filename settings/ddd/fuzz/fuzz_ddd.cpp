// Fuzzes the driver data file reader: the input is a main file image, read
// with an absent linked file through every reader.
#include <cstddef>
#include <cstdint>

#include "settings/ddd/tests/DDD_Walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DDD_FILE mainFile{};
  DDD_FILE linked{};
  if (ddd_LoadImage(data, size, &mainFile, nullptr) != DDD_OK) return 0;
  if (ddd_ReadHeaderVersion(&mainFile) == DDD_OK) {
    if (!DDD_WalkAll(&mainFile, &linked, true)) __builtin_trap();
  }
  ddd_CloseFilePair(&mainFile, &linked);
  return 0;
}
