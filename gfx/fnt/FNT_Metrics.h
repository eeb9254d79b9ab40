// Font metrics records: the data of the driver data file's font records
// (kind 11), read byte by byte at their unaligned little-endian offsets,
// every offset and count held to the record's size; and the width reader
// that answers a character's width from a record's width tables.
//
// A record starts with 6 bytes (version and size), then the header of the
// printer font metrics layout from its type word on, its extension, and the
// tables; every offset stored in a record counts from the header start,
// which is the record data + 6.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kFntHeaderAt = 6;
// The header ends with the offset of the extended width block.
constexpr uint32_t kFntRecordMinSize = 87;
constexpr uint32_t kFntEtmBytes = 52;

// The extended text metrics of a record, in their stored order.
struct EXTTEXTMETRIC {
  int16_t etmSize, etmPointSize, etmOrientation, etmMasterHeight, etmMinScale, etmMaxScale,
      etmMasterUnits, etmCapHeight, etmXHeight, etmLowerCaseAscent, etmLowerCaseDescent, etmSlant,
      etmSuperScript, etmSubScript, etmSuperScriptSize, etmSubScriptSize, etmUnderlineOffset,
      etmUnderlineWidth, etmDoubleUpperUnderlineOffset, etmDoubleLowerUnderlineOffset,
      etmDoubleUpperUnderlineWidth, etmDoubleLowerUnderlineWidth, etmStrikeOutOffset,
      etmStrikeOutWidth;
  uint16_t etmKernPairs, etmKernTracks;
};
static_assert(sizeof(EXTTEXTMETRIC) == kFntEtmBytes, "extended text metrics");

// The header fields the device fonts use.  Offsets are from the header
// start, 0 for a table the record does not have.
struct FNT_RECORDINFO {
  uint16_t vertRes, horzRes;
  uint16_t ascent, internalLeading, externalLeading;
  uint8_t italic, underline, strikeOut;
  uint16_t weight;
  uint8_t charSet;
  uint8_t pitchAndFamily;  // low 4 bits 0: fixed pitch
  uint16_t averageWidth, maximumWidth;
  uint8_t first, last;
  uint8_t defaultOffset, breakOffset;  // from the first character
  uint32_t namesAt, etmAt, extentAt, kerningAt, extendedAt;
  uint16_t pairCount;       // kerning pairs
  const char* face;         // zero-terminated, inside the record
  const char* family;
  EXTTEXTMETRIC etm;        // zeros without the block
};

// Reads a record's header, names and extended text metrics and checks every
// table against the record's size: the names, the metrics block, the
// extent table (first to last), the kerning pairs, the extended width block
// and each of its tables and arrays.  0, or -1 for a record that is too
// short, whose last character comes before its first, or whose offsets or
// counts point outside it.
int fnt_ReadRecordInfo(const uint8_t* data, uint32_t size, FNT_RECORDINFO* info);
// Kerning pair n of a record that fnt_ReadRecordInfo accepted.
void fnt_KerningPair(const uint8_t* data, const FNT_RECORDINFO& info, uint16_t n, uint8_t* a, uint8_t* b,
                     int16_t* amount);

// A width reader over a record's tables.  Every read is checked: one at or
// beyond the limit reads 0 and marks the reader failed, and the lookup goes
// on with that 0.
struct FNT_WIDTHREADER {
  const uint8_t* header;  // record data + 6
  uint32_t limit;         // record size - 6
  uint8_t first, last;
  uint32_t extentAt;  // 0: no extent table
  uint32_t extendedAt;
  uint32_t pairsAt, rangesAt, arraysAt;  // first entries; 0: no table
  uint16_t pairCount, rangeCount, arrayCount;
  uint32_t failed;
};

// Sets a reader up over a record (header = record data + 6, limit = record
// size - 6).  0, or -1 when either pointer is missing.
int fnt_WidthReaderInit(const uint8_t* header, FNT_WIDTHREADER* reader, uint32_t limit);
// A character's width in font units.  Codes first .. last read the extent
// table (-1 without one); other codes the pair table (binary search over
// its sorted codes), the range table and the range arrays, in that order.
// A value with bit 15 set is no width: the result is negative (-1 when
// nothing is found) and the caller uses its fallback.
int16_t fnt_CharWidth(FNT_WIDTHREADER* reader, uint16_t code);
