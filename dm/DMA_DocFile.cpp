/*
 * Walks a buffer that may hold up to three tagged records back to back and reports the size of
 * each one found. Each size comes from the record's own length or entry count and is checked
 * against the bytes left before the next record is looked for. The sums are 64 bits wide, so a
 * length near 4 GiB cannot wrap around and pass a bounds check.
 */
#include "dm/DMA_DocFile.h"

#include <cstring>

namespace {

constexpr size_t kTagSize = 16;
constexpr size_t kDevmodeHeader = 24, kInfoHeader = 20;

uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// The wide tag in its 16 bytes, zeros after the terminator.
bool HasTag(const uint8_t* p, const char* tag) {
  uint8_t expected[kTagSize] = {};
  for (size_t i = 0; tag[i] != 0; ++i) expected[2 * i] = static_cast<uint8_t>(tag[i]);
  return std::memcmp(p, expected, kTagSize) == 0;
}

}  // namespace

int32_t dma_CheckDocPropFile(const uint8_t* data, size_t size, DMA_DOCPROP_LAYOUT* layout) {
  *layout = DMA_DOCPROP_LAYOUT{0, 0, 0};
  if (size < kInfoHeader) return 1;
  if (size < kDevmodeHeader) return -16;
  if (!HasTag(data, "NDEV001") || Le32(data + 16) != kDocPropDevmodeValue) return -16;
  const uint64_t devmode = kDevmodeHeader + uint64_t{Le32(data + 20)};
  if (devmode > size) return -16;
  layout->devmode = devmode;

  uint64_t rest = size - devmode;
  // A tail too short for a header ends the walk with success.
  if (rest < kInfoHeader) return 1;
  const uint8_t* p = data + devmode;
  if (!HasTag(p, "QLWINFO")) return -16;
  const uint64_t info = kInfoHeader + uint64_t{Le32(p + 16)};
  if (info > rest) return -16;
  layout->info = info;

  rest -= info;
  if (rest < kFaxListHeaderSize) return 1;
  p += info;
  if (!HasTag(p, "DFAX001")) return -16;
  const uint64_t entries = uint64_t{p[16]} | (uint64_t{p[17]} << 8);
  // Two entries make 1442 + 2 * 742 = 2926 bytes.
  const uint64_t faxList = kFaxListHeaderSize + entries * kFaxEntrySize;
  if (faxList > rest) return -16;
  layout->faxList = faxList;
  return 1;
}
