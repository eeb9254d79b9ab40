// The bounds check of a document-property file, and the copies it allows.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dm/DMA_DocFile.h"

// Feeds arbitrary bytes to the file check and, when it answers 1, aborts if the record sizes sum
// past the input or a record lacks its predecessor, then copies that many bytes so a sanitizer
// catches an overrun.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DMA_DOCPROP_LAYOUT layout{};
  if (dma_CheckDocPropFile(data, size, &layout) != 1) return 0;
  if (layout.devmode + layout.info + layout.faxList > size) std::abort();
  if ((layout.info != 0 && layout.devmode == 0) || (layout.faxList != 0 && layout.info == 0))
    std::abort();
  std::vector<uint8_t> copy(static_cast<size_t>(layout.devmode + layout.info + layout.faxList));
  if (!copy.empty()) std::memcpy(copy.data(), data, copy.size());
  return 0;
}
