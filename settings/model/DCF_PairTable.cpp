// The value pairs of a model's option record as a table of 16-byte records.
#include "settings/model/DCF_PairTable.h"

#include "platform/globalmem/GlobalMem.h"
#include "settings/ddd/DDD_Access.h"
#include "settings/ddd/DDD_File.h"

int DCF_ReadPairTable(const DDD_RECORD* record, uint16_t* count, DCFPAIR** table) {
  if (count != nullptr) *count = 0;
  if (table == nullptr) return 0;
  *table = nullptr;
  uint16_t n = 0;
  if (record == nullptr || ddd_GetRecordCountField(record, &n) != DDD_OK || n == 0 || n % 2 != 0) return 0;
  const uint16_t pairs = static_cast<uint16_t>(n / 2);
  auto* out = static_cast<DCFPAIR*>(GlobalAlloc(GPTR, sizeof(DCFPAIR) * pairs));
  if (out == nullptr) return 0;
  for (uint16_t i = 0; i < n; ++i) {
    uint16_t length = 0;
    uint8_t type = 0;
    const void* value = nullptr;
    if (ddd_GetRecordEntry(record, static_cast<uint16_t>(i + 1), &length, &type, &value) != DDD_OK ||
        value == nullptr) {
      GlobalFree(out);
      return 0;
    }
    // Values are little-endian in the record, at most four bytes of them.
    uint32_t v = 0;
    const uint8_t* b = static_cast<const uint8_t*>(value);
    for (uint16_t k = 0; k < length && k < 4; ++k) v |= uint32_t{b[k]} << (8 * k);
    DCFPAIRENTRY& e = i % 2 == 0 ? out[i / 2].first : out[i / 2].second;
    e.value = v;
    e.type = type;
  }
  if (count != nullptr) *count = pairs;
  *table = out;
  return 1;
}
