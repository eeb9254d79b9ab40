// The value pairs of a model's option record (kind 22) as a table of
// 16-byte records: read by the device-options code of the interface and by
// the rendering driver's paper-code search.
#pragma once

#include <cstdint>

struct DDD_RECORD;

// One 8-byte entry of a pair: the value and its type.
struct DCFPAIRENTRY {
  uint32_t value;
  uint16_t type;
  uint16_t zero;
};
struct DCFPAIR {
  DCFPAIRENTRY first, second;
};
static_assert(sizeof(DCFPAIR) == 16, "pair records are 16 bytes");

// The record's values taken two by two into a new table (GlobalFree);
// 1 when every pair was read, else 0 with the table null.
int DCF_ReadPairTable(const DDD_RECORD* record, uint16_t* count, DCFPAIR** table);
