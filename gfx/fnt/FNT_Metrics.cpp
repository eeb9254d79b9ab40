// Font metrics records read byte by byte: the header fields at their
// unaligned offsets, the tables held to the record's size, and the width
// reader's lookups.
#include "gfx/fnt/FNT_Metrics.h"

#include <cstring>

namespace {

// Field offsets from the start of the record data.
constexpr uint32_t kAtVertRes = 10, kAtHorzRes = 12, kAtAscent = 14, kAtInternalLeading = 16,
                   kAtExternalLeading = 18, kAtItalic = 20, kAtUnderline = 21, kAtStrikeOut = 22,
                   kAtWeight = 23, kAtCharSet = 25, kAtPitchAndFamily = 30, kAtAverageWidth = 31,
                   kAtMaximumWidth = 33, kAtFirstChar = 35, kAtLastChar = 36, kAtDefaultChar = 37,
                   kAtBreakChar = 38, kAtNames = 45, kAtEtm = 59, kAtExtent = 63, kAtKerning = 71,
                   kAtExtended = 83;
// The extended width block: a 32-bit value, then at these offsets the
// offsets of the range table, the range-array table and the pair table.
constexpr uint32_t kExtRanges = 6, kExtArrays = 10, kExtPairs = 14, kExtBlockBytes = 18;
constexpr uint32_t kRangeEntryBytes = 6, kArrayEntryBytes = 8, kPairEntryBytes = 4, kKernEntryBytes = 4;
// The range-array table starts with a 32-bit value before its count.
constexpr uint32_t kArrayCountAt = 4, kArrayEntriesAt = 6;
// This is the sign bit of a 16-bit width, so usable widths run from 0 to 0x7FFF and a flagged one
// turns negative when cast to int16_t.
constexpr uint16_t kNoWidth = 0x8000;

// Little-endian reads at offsets from the header start, within limit bytes.
struct FntSpan {
  const uint8_t* header;
  uint64_t limit;

  // Subtracting from the limit, rather than adding to the offset, cannot wrap. With limit 81, 2
  // bytes at 79 fit, while 2 bytes at 80 do not because only 1 is left.
  bool Has(uint64_t at, uint64_t bytes) const { return at <= limit && bytes <= limit - at; }
  // Nothing is checked here: the caller must have established the range, through Has or through
  // the record's minimum size. Building the value byte by byte lets the offset be unaligned.
  uint32_t Get(uint64_t at, unsigned bytes) const {
    uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(header[at + i]) << (8 * i);
    return v;
  }
};

// What the reader reads: 0 past the limit, and the reader marked failed.
uint32_t ReaderGet(FNT_WIDTHREADER* r, uint64_t at, unsigned bytes) {
  const FntSpan span{r->header, r->limit};
  if (!span.Has(at, bytes)) {
    // The mark stays set through later good reads; only fnt_WidthReaderInit clears it.
    r->failed = 1;
    return 0;
  }
  return span.Get(at, bytes);
}

uint16_t ReaderU16(FNT_WIDTHREADER* r, uint64_t at) { return static_cast<uint16_t>(ReaderGet(r, at, 2)); }

// A zero-terminated text at at; the offset just past its zero, or 0 when
// the record ends first.
uint64_t TextEnd(const FntSpan& span, uint64_t at) {
  // An offset at or past the limit skips the loop and gives 0, which cannot be mistaken for an end
  // because a found end is at least 1.
  for (uint64_t i = at; i < span.limit; ++i)
    if (span.header[i] == 0) return i + 1;
  return 0;
}

// count entries of entryBytes from at lie inside the record.
bool TableFits(const FntSpan& span, uint64_t at, uint64_t count, uint64_t entryBytes) {
  // The callers' counts are at most 65536 and their entries at most 8 bytes, so the 64-bit product
  // cannot overflow.
  return span.Has(at, count * entryBytes);
}

// A table offset of 0 means the table is absent and passes; any other must hold its count and all
// its entries.
bool ExtendedFits(const FntSpan& span, uint32_t block) {
  if (!span.Has(block, kExtBlockBytes)) return false;
  const uint32_t ranges = span.Get(block + kExtRanges, 4);
  const uint32_t arrays = span.Get(block + kExtArrays, 4);
  const uint32_t pairs = span.Get(block + kExtPairs, 4);
  // The count may be read only once its own 2 bytes are known to fit, so the order of the tests
  // matters. A table of 3 ranges takes 2 + 3 * 6 = 20 bytes.
  if (ranges != 0 && !(span.Has(ranges, 2) && TableFits(span, ranges + 2ull, span.Get(ranges, 2), kRangeEntryBytes)))
    return false;
  if (pairs != 0 && !(span.Has(pairs, 2) && TableFits(span, pairs + 2ull, span.Get(pairs, 2), kPairEntryBytes)))
    return false;
  if (arrays == 0) return true;
  if (!span.Has(arrays, kArrayEntriesAt)) return false;
  const uint32_t count = span.Get(arrays + kArrayCountAt, 2);
  const uint64_t entries = arrays + uint64_t{kArrayEntriesAt};
  if (!TableFits(span, entries, count, kArrayEntryBytes)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t e = entries + uint64_t{i} * kArrayEntryBytes;
    const uint32_t first = span.Get(e, 2), last = span.Get(e + 2, 2), widths = span.Get(e + 4, 4);
    // Testing the order first keeps the unsigned difference from wrapping. Both ends are included:
    // codes 0x100 to 0x103 need 4 widths, 8 bytes.
    if (last < first || !TableFits(span, widths, last - first + 1ull, 2)) return false;
  }
  return true;
}

const char kNoName[] = "";

}  // namespace

int fnt_ReadRecordInfo(const uint8_t* data, uint32_t size, FNT_RECORDINFO* info) {
  // The minimum size covers the last header field, 4 bytes at offset 83 ending at 87, which is why
  // the unchecked reads below stay inside the data.
  if (data == nullptr || info == nullptr || size < kFntRecordMinSize) return -1;
  *info = FNT_RECORDINFO{};
  // This span counts from the record's first byte, as the kAt offsets do; the later one counts
  // from the header start, as the stored offsets do.
  const FntSpan record{data, size};
  auto u8 = [&](uint32_t at) { return static_cast<uint8_t>(record.Get(at, 1)); };
  auto u16 = [&](uint32_t at) { return static_cast<uint16_t>(record.Get(at, 2)); };
  auto u32 = [&](uint32_t at) { return record.Get(at, 4); };
  info->vertRes = u16(kAtVertRes);
  info->horzRes = u16(kAtHorzRes);
  info->ascent = u16(kAtAscent);
  info->internalLeading = u16(kAtInternalLeading);
  info->externalLeading = u16(kAtExternalLeading);
  info->italic = u8(kAtItalic);
  info->underline = u8(kAtUnderline);
  info->strikeOut = u8(kAtStrikeOut);
  info->weight = u16(kAtWeight);
  info->charSet = u8(kAtCharSet);
  info->pitchAndFamily = u8(kAtPitchAndFamily);
  info->averageWidth = u16(kAtAverageWidth);
  info->maximumWidth = u16(kAtMaximumWidth);
  info->first = u8(kAtFirstChar);
  info->last = u8(kAtLastChar);
  info->defaultOffset = u8(kAtDefaultChar);
  info->breakOffset = u8(kAtBreakChar);
  info->namesAt = u32(kAtNames);
  info->etmAt = u32(kAtEtm);
  info->extentAt = u32(kAtExtent);
  info->kerningAt = u32(kAtKerning);
  info->extendedAt = u32(kAtExtended);
  // A font without characters would divide its mean width by zero.
  if (info->last < info->first) return -1;

  const FntSpan span{data + kFntHeaderAt, size - kFntHeaderAt};
  // Both names always point at some text, even without a name block. Otherwise they point into the
  // caller's data, which must then outlive info.
  info->face = info->family = kNoName;
  if (info->namesAt != 0) {
    const uint64_t faceEnd = TextEnd(span, info->namesAt);
    // The family name starts right after the face name's zero, so a face that never ends leaves no
    // place to look for the family.
    const uint64_t familyEnd = faceEnd == 0 ? 0 : TextEnd(span, faceEnd);
    if (familyEnd == 0) return -1;
    info->face = reinterpret_cast<const char*>(span.header + info->namesAt);
    info->family = reinterpret_cast<const char*>(span.header + faceEnd);
  }
  if (info->etmAt != 0) {
    if (!span.Has(info->etmAt, kFntEtmBytes)) return -1;
    int16_t words[kFntEtmBytes / 2];
    for (uint32_t i = 0; i < kFntEtmBytes / 2; ++i)
      words[i] = static_cast<int16_t>(span.Get(info->etmAt + 2ull * i, 2));
    static_assert(sizeof words == sizeof info->etm, "one word a field");
    // The fields are copied as raw 16-bit words, so the two unsigned counts at the end keep their
    // bits.
    std::memcpy(&info->etm, words, sizeof words);
  }
  // The table has one word for each code, both ends included: first 32 and last 126 need 95 words,
  // 190 bytes.
  if (info->extentAt != 0 && !TableFits(span, info->extentAt, info->last - info->first + 1u, 2)) return -1;
  if (info->kerningAt != 0) {
    if (!span.Has(info->kerningAt, 2)) return -1;
    info->pairCount = static_cast<uint16_t>(span.Get(info->kerningAt, 2));
    if (!TableFits(span, info->kerningAt + 2ull, info->pairCount, kKernEntryBytes)) return -1;
  }
  if (info->extendedAt != 0 && !ExtendedFits(span, info->extendedAt)) return -1;
  return 0;
}

// The caller must keep n below info.pairCount, as nothing is checked here. Pair 2 lies 2 + 2 * 4 =
// 10 bytes into the table, past the count word.
void fnt_KerningPair(const uint8_t* data, const FNT_RECORDINFO& info, uint16_t n, uint8_t* a, uint8_t* b,
                     int16_t* amount) {
  const uint8_t* e = data + kFntHeaderAt + info.kerningAt + 2 + size_t{n} * kKernEntryBytes;
  *a = e[0];
  *b = e[1];
  *amount = static_cast<int16_t>(e[2] | e[3] << 8);
}

// The reader borrows the record, which must stay in place while it is used. The result is 0 even
// when a read ran past the limit; only the failed mark shows that.
int fnt_WidthReaderInit(const uint8_t* header, FNT_WIDTHREADER* reader, uint32_t limit) {
  if (header == nullptr || reader == nullptr) return -1;
  *reader = FNT_WIDTHREADER{};
  reader->header = header;
  reader->limit = limit;
  FNT_WIDTHREADER* r = reader;
  // The constants count from the record's start and the reader from the header, hence the
  // subtraction: the first character, at 35 in the record, is at 29 here.
  r->first = static_cast<uint8_t>(ReaderGet(r, kAtFirstChar - kFntHeaderAt, 1));
  r->last = static_cast<uint8_t>(ReaderGet(r, kAtLastChar - kFntHeaderAt, 1));
  r->extentAt = ReaderGet(r, kAtExtent - kFntHeaderAt, 4);
  r->extendedAt = ReaderGet(r, kAtExtended - kFntHeaderAt, 4);
  if (r->extendedAt == 0) return 0;
  const uint64_t block = r->extendedAt;
  // An absent table leaves its position and count at 0, which makes fnt_CharWidth skip it.
  if (const uint32_t ranges = ReaderGet(r, block + kExtRanges, 4)) {
    r->rangeCount = ReaderU16(r, ranges);
    r->rangesAt = ranges + 2;
  }
  if (const uint32_t arrays = ReaderGet(r, block + kExtArrays, 4)) {
    r->arrayCount = ReaderU16(r, uint64_t{arrays} + kArrayCountAt);
    r->arraysAt = arrays + kArrayEntriesAt;
  }
  if (const uint32_t pairs = ReaderGet(r, block + kExtPairs, 4)) {
    r->pairCount = ReaderU16(r, pairs);
    r->pairsAt = pairs + 2;
  }
  return 0;
}

int16_t fnt_CharWidth(FNT_WIDTHREADER* r, uint16_t code) {
  if (r == nullptr || r->header == nullptr) return -1;
  // A code in this span is answered here for good: a missing extent table or a flagged width does
  // not lead on to the extended tables.
  if (code >= r->first && code <= r->last) {
    if (r->extentAt == 0) return -1;
    // With first 32, code 65 reads the word 66 bytes into the table.
    return static_cast<int16_t>(ReaderU16(r, r->extentAt + 2ull * (code - r->first)));
  }
  if (r->extendedAt == 0) return -1;
  if (r->pairsAt != 0) {
    // The search keeps the half-open span lo to hi, so an empty table ends it at once. With 5
    // entries it looks at entry 2 first, then goes on in 0 to 1 or 3 to 4.
    uint32_t lo = 0, hi = r->pairCount;
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      const uint64_t e = r->pairsAt + uint64_t{mid} * kPairEntryBytes;
      const uint16_t c = ReaderU16(r, e);
      if (c == code) {
        const uint16_t w = ReaderU16(r, e + 2);
        if ((w & kNoWidth) == 0) return static_cast<int16_t>(w);
        // A flagged width ends only this search; the range table and the arrays may still supply
        // one.
        break;
      }
      if (c < code) lo = mid + 1;
      else hi = mid;
    }
  }
  // Entries wholly past the limit all read as the same zeros: the first of
  // them answers for the rest.
  for (uint32_t i = 0; r->rangesAt != 0 && i < r->rangeCount; ++i) {
    const uint64_t e = r->rangesAt + uint64_t{i} * kRangeEntryBytes;
    // All codes of a range, both ends included, share one width. The first range holding the code
    // decides: if its width is flagged, later ranges are not tried and the arrays come next.
    if (code >= ReaderU16(r, e) && code <= ReaderU16(r, e + 2)) {
      const uint16_t w = ReaderU16(r, e + 4);
      if ((w & kNoWidth) == 0) return static_cast<int16_t>(w);
      break;
    }
    if (e >= r->limit) break;
  }
  for (uint32_t i = 0; r->arraysAt != 0 && i < r->arrayCount; ++i) {
    const uint64_t e = r->arraysAt + uint64_t{i} * kArrayEntryBytes;
    const uint16_t first = ReaderU16(r, e);
    if (code >= first && code <= ReaderU16(r, e + 2)) {
      // Here each code has its own width, in a separate list whose offset is stored in the entry.
      // For an entry starting at 0x100, code 0x102 reads the word 4 bytes into that list.
      const uint16_t w = ReaderU16(r, ReaderGet(r, e + 4, 4) + 2ull * (code - first));
      if ((w & kNoWidth) == 0) return static_cast<int16_t>(w);
      break;
    }
    if (e >= r->limit) break;
  }
  return -1;
}
