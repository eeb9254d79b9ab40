// Shared run coding of the ALLA2 arrangements and the plane-mode dispatch.
#include "Library/Decomposer/EdgeSink2/Codec2/ES_ALLA2Huffman.h"

#include "Library/Decomposer/EdgeSink2/Codec2/ES_ALLA2EncodeHuffmanPixelInterleave.h"
#include "Library/Decomposer/EdgeSink2/Codec2/ES_ALLA2EncodeHuffmanPlaneInterleave.h"
#include "Library/Decomposer/EdgeSink2/Codec2/ES_ALLA2EncodeHuffmanSymbolSeparation.h"

namespace {

// Length 25 is the last one looked up directly in the short-run table; 26 is the first to take a
// class code.
constexpr int32_t kLongestShortRun = 25;

// Plane modes of the match parameters.
constexpr int32_t kPlaneModePixelInterleave = 1;
constexpr int32_t kPlaneModePlaneInterleave = 4;
constexpr int32_t kPlaneModeSymbolSeparation = 5;

}  // namespace

// The short-run table is indexed by the length itself, with no lower check, so callers must pass
// at least 1.
void ES_ALLA2PutRunLength(ES_HuffmanBitWriter* w, int32_t length, const ES_CodeEntry* shortRuns,
                          const int32_t* classBase, const int32_t* classExtra) {
  if (length <= kLongestShortRun) {
    ES_HuffmanPutCode(w, shortRuns[length]);
    return;
  }
  // The class number sits in the three bits after "111": class 7 starts 111000, class 14 starts
  // 111111, and the offset from the class base follows.
  ES_HuffmanPutCode(w, ES_ALLA2LongRunCode(length, classBase, classExtra));
}

// Gathers pointers only; the tables themselves are not copied, so every holder of the result reads
// the same entries.
ES_ALLA2CodeTables ES_ALLA2GetCodeTables() {
  ES_ALLA2CodeTables t;
  t.symbols[0] = ES_ALLA2StrictMatch_GetTable1();
  t.symbols[1] = ES_ALLA2StrictMatch_GetTable2();
  t.classBase = ES_ALLA2StrictMatch_GetTable3();
  t.classExtra = ES_ALLA2StrictMatch_GetTable4();
  t.shortRuns = ES_ALLA2StrictMatch_GetTable5();
  t.diffs = ES_ALLA2StrictMatch_GetTable6();
  t.tag2 = ES_ALLA2StrictMatch_GetTable7();
  t.tag3 = ES_ALLA2StrictMatch_GetTable8();
  return t;
}

const ES_ALLA2RunCodes* ES_ALLA2GetRunCodes() {
  // Initialisation of a local static runs once even with concurrent first callers, and the address
  // returned stays valid afterwards.
  static const ES_ALLA2RunCodes codes = [] {
    ES_ALLA2RunCodes c{};
    c.tables = ES_ALLA2GetCodeTables();
    // Only symbols 0..4 carry a length, so literal and escape get no joined code. Length 0 is
    // skipped and keeps its zeroed entry.
    for (int table = 0; table < 2; ++table)
      for (int symbol = 0; symbol < ES_ALLA2_MODES; ++symbol)
        for (int length = 1; length < ES_ALLA2_SHORT_RUN_CODES; ++length) {
          const ES_CodeEntry s = c.tables.symbols[table][symbol];
          const ES_CodeEntry l = c.tables.shortRuns[length];
          // The symbol's bits go above the length's: a symbol 10 with a length code 011 would give
          // 10011, five bits.
          c.shortRuns[table][symbol][length] = {(s.value << l.length) | l.value,
                                                 s.length + l.length};
        }
    return c;
  }();
  return &codes;
}

const ES_CodeEntry* ES_ALLA2DiffPairCodes() {
  struct DiffPairs {
    ES_CodeEntry codes[1 << 16];
  };
  // Filled in place: half a megabyte is too much for a stack.
  static DiffPairs pairs;
  static const bool made = [] {
    const ES_CodeEntry* diffs = ES_ALLA2StrictMatch_GetTable6();
    for (uint32_t i = 0; i < (1u << 16); ++i) {
      // Row bytes 01 FF load as the word 0xFF01, so a is the code of difference 1 and b that of
      // 0xFF, which is -1.
      const ES_CodeEntry a = diffs[i & 0xFF], b = diffs[i >> 8];
      // Joined in 64 bits: an entry is read only where the two fit in 32,
      // but the table is made whatever the code's lengths.
      const uint64_t joined = static_cast<uint64_t>(a.value) << b.length | b.value;
      pairs.codes[i] = ES_CodeEntry{static_cast<uint32_t>(joined), a.length + b.length};
    }
    return true;
  }();
  (void)made;
  return pairs.codes;
}

const ES_CodeEntry* ES_ALLA2DiffQuadCodes(const ES_CodeEntry* diffs) {
  static ES_CodeEntry quads[ES_ALLA2_NEAR_DIFF_QUADS];
  static const bool made = [] {
    const ES_CodeEntry* table = ES_ALLA2StrictMatch_GetTable6();
    // The cast turns -3 into index 253. One code that is too long leaves the table unfilled, and
    // every call then returns null.
    for (int32_t d = -ES_ALLA2_NEAR_DIFF; d <= ES_ALLA2_NEAR_DIFF; ++d)
      if (table[static_cast<uint8_t>(d)].length > ES_ALLA2_NEAR_DIFF_BITS) return false;
    constexpr uint32_t kBase = 2 * ES_ALLA2_NEAR_DIFF + 1;
    for (uint32_t i = 0; i < ES_ALLA2_NEAR_DIFF_QUADS; ++i) {
      uint64_t value = 0;
      uint32_t length = 0;
      // The lowest base-7 digit is the first difference, and its code ends up highest. Differences
      // 1, 0, 0, -1 have digits 4, 3, 3, 2, so their index is 4 + 21 + 147 + 686 = 858.
      for (uint32_t k = 0, rest = i; k < 4; ++k, rest /= kBase) {
        const auto d = static_cast<int32_t>(rest % kBase) - ES_ALLA2_NEAR_DIFF;
        const ES_CodeEntry c = table[static_cast<uint8_t>(d)];
        value = value << c.length | c.value;
        length += c.length;
      }
      // Four codes of at most 7 bits make 28, so the cast loses nothing.
      quads[i] = ES_CodeEntry{static_cast<uint32_t>(value), length};
    }
    return true;
  }();
  // Compares addresses, not contents: a copy of the table also gets null.
  return made && diffs == ES_ALLA2StrictMatch_GetTable6() ? quads : nullptr;
}

ES_ALLA2Huffman* ES_ALLA2HuffmanCreate(const ES_ALLA2HuffmanSet& set1,
                                       const ES_ALLA2HuffmanSet& set2, ES_StreamGroup* output,
                                       const uint8_t* tagMap16, ES_Sys* sys) {
  if (set1.match == nullptr || set2.match == nullptr) return nullptr;
  const int32_t planeMode = set1.match->word[0];
  // One arrangement serves both parameter sets, with StartPage choosing between them, so their
  // plane modes must agree.
  if (planeMode != set2.match->word[0]) return nullptr;
  switch (planeMode) {
    case kPlaneModeSymbolSeparation:
      return ES_ALLA2SymbolSeparationCreate(set1, set2, output, tagMap16, sys);
    case kPlaneModePixelInterleave:
      return ES_ALLA2PixelInterleaveCreate(set1, set2, output, tagMap16, sys);
    case kPlaneModePlaneInterleave:
      return ES_ALLA2PlaneInterleaveCreate(set1, set2, output, tagMap16, sys);
    default:
      return nullptr;
  }
}
