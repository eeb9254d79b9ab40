// Run-length and difference codes of the ALLA code stream.
#include "Library/Decomposer/EdgeSink/Codec/ALLA/ES_ALLACodeStream.h"

namespace {

// Classes of the difference code: magnitudes lo .. lo + 2^bits - 1 behind a
// prefix and a sign bit.  0, +1 and -1 have codes of their own.
struct DiffClass {
  int lo;
  ES_ALLACode prefix;
  uint8_t bits;
};
constexpr DiffClass kDiffClasses[] = {
    {2, {3, 3}, 1}, {4, {4, 3}, 2}, {8, {5, 3}, 3},
    {16, {6, 3}, 5}, {48, {14, 4}, 5}, {80, {15, 4}, 6},
};

struct DiffTable {
  ES_ALLACode code[256];
};

// Expands all 256 byte differences at compile time, so coding one is a lookup. For v = 0xFB, d is
// -5: the class from 4 gives prefix 100, sign 1 and offset 01, which is 37 in 6 bits.
constexpr DiffTable MakeDiffTable() {
  DiffTable t{};
  for (int v = 0; v < 256; ++v) {
    const int d = v <= 128 ? v : v - 256;
    if (d == 0) {
      t.code[v] = {0, 3};
    } else if (d == 1) {
      t.code[v] = {1, 3};
    } else if (d == -1) {
      t.code[v] = {2, 3};
    } else {
      const int mag = d < 0 ? -d : d;
      for (const DiffClass& c : kDiffClasses) {
        // The classes join without gaps from 2 to 143, so each magnitude up to 128 falls into
        // exactly one.
        if (mag >= c.lo && mag < c.lo + (1 << c.bits)) {
          const unsigned sign = d < 0 ? 1u : 0u;
          const unsigned value = (((unsigned(c.prefix.value) << 1) | sign) << c.bits) |
                                 unsigned(mag - c.lo);
          t.code[v] = {uint16_t(value), uint8_t(c.prefix.length + 1 + c.bits)};
          break;
        }
      }
    }
  }
  return t;
}

constexpr DiffTable kDiff = MakeDiffTable();
static_assert(kDiff.code[0x80].value == 0x7B0 && kDiff.code[0x80].length == 11,
              "0x80 is sent as +128");
static_assert(kDiff.code[0xFF].value == 2 && kDiff.code[0xFF].length == 3, "-1");

}  // namespace

ES_ALLALongCode ES_ALLARunLengthCode(int32_t n) {
  // Searching from the largest base down, the first base not above n is its class. For 30 that is
  // 26: prefix 56 and 3 extra bits holding 4 give 452 in 9 bits.
  for (auto it = ES_ALLA_RUN_CLASSES.rbegin(); it != ES_ALLA_RUN_CLASSES.rend(); ++it) {
    if (n >= it->base) {
      const uint32_t value = (uint32_t(it->prefix.value) << it->extra) | uint32_t(n - it->base);
      return {value, uint8_t(it->prefix.length + it->extra)};
    }
  }
  // A length below 1 has no class and yields an empty code of 0 bits.
  return {0, 0};
}

ES_ALLACode ES_ALLADiffCode(uint8_t v) { return kDiff.code[v]; }
