// The Square21 level-block reader on arbitrary bytes: the first byte picks
// the level and the pixel type, the rest is the 204-byte level record
// (padded with zeros).  Whatever it accepts must hold usable values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21Encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t record[ES_SQ21_LEVEL_BYTES] = {};
  std::memcpy(record, data + 1, size - 1 < sizeof record ? size - 1 : sizeof record);
  const int32_t level = data[0] & 3;
  const int32_t types[] = {0, 3, 4, 5, 31, 55, 0, 3};
  const int32_t type = types[(data[0] >> 2) & 7];
  ES_SQ21LevelParams p;
  if (ES_SQ21DecodeLevel(record, level, type, &p) != 0) return 0;
  if (p.entryCount < 1 || p.entryCount > ES_SQ21_ENTRIES) std::abort();
  if (!(p.lineRatio > 0.0f) || !(p.pageRatio > 0.0f)) std::abort();
  for (int32_t k = 0; k < p.entryCount; ++k) {
    if (p.e[k][1] != (type == 0 ? 8 : 1)) std::abort();
    if (level == 3 && (p.e[k][5] < 1 || p.e[k][5] > ES_SQ21_ROUND_MAX_LINES)) std::abort();
  }
  return 0;
}
