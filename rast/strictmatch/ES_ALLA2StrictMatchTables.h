// The fixed prefix codes of the ALLA2 strict-match symbol stream.
//
// The printer decodes these codes from tables of its own, so the contents are
// part of the stream format and must never change.  Every ALLA2 Huffman
// arrangement fetches the eight tables through the accessors below when it is
// created; the tables are read-only and shared by every encoder.
#pragma once

#include <cstdint>

// A prefix code: the low `length` bits of `value`, sent most significant bit
// first.  Length 0 marks a symbol that has no code.
struct ES_CodeEntry {
  uint32_t value;
  uint32_t length;
};
static_assert(sizeof(ES_CodeEntry) == 8, "pair of 32-bit words");

// Entry counts of the tables.
constexpr int ES_ALLA2_SYMBOL_CODES = 7;    // tables 1 and 2
constexpr int ES_ALLA2_RUN_CLASSES = 16;    // tables 3 and 4
constexpr int ES_ALLA2_SHORT_RUN_CODES = 26;  // table 5: run lengths 0..25
constexpr int ES_ALLA2_DIFF_CODES = 256;    // table 6
constexpr int ES_ALLA2_TAG2_CODES = 4;      // table 7
constexpr int ES_ALLA2_TAG3_CODES = 8;      // table 8

// Symbol codes 0..6, the table that favours symbol 0 (in use at page start).
const ES_CodeEntry* ES_ALLA2StrictMatch_GetTable1();
// Symbol codes 0..6, the table that favours literals (codes of 0 and 5 swapped).
const ES_CodeEntry* ES_ALLA2StrictMatch_GetTable2();
// Base value of each of the 16 run-length classes.
const int32_t* ES_ALLA2StrictMatch_GetTable3();
// Extra-bit count of each run-length class.
const int32_t* ES_ALLA2StrictMatch_GetTable4();
// Codes of the run lengths 0..25 (0 has none).
const ES_CodeEntry* ES_ALLA2StrictMatch_GetTable5();
// Codes of a byte read as a signed difference, indexed by the byte.
const ES_CodeEntry* ES_ALLA2StrictMatch_GetTable6();
// Codes of 2-bit tag differences.
const ES_CodeEntry* ES_ALLA2StrictMatch_GetTable7();
// Codes of 3-bit tag differences.
const ES_CodeEntry* ES_ALLA2StrictMatch_GetTable8();
