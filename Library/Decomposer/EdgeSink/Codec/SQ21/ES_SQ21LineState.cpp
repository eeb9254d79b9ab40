// Square21 line state: set-up, tolerance tables, code tables and the end of
// the stream.
#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21LineState.h"

#include <cstdlib>
#include <cstring>

#include "rast/sys/ES_Sys.h"

// Builds the run and difference codes at compile time and looks after the record that coders write
// through. A caller clears the record with the init function, starts each page to get filled
// reference blocks and an empty bit writer, and fills the tolerance table in a separate step.
// Coders then append symbol, run and difference codes, while an unfinished run and a partial byte
// wait in the record. The end-of-data call comes last, because it flushes both.
const ES_SQ21Code ES_SQ21SymbolCodes[2][7] = {
    {{0, 1}, {6, 3}, {28, 5}, {29, 5}, {30, 5}, {2, 2}, {31, 5}},
    {{2, 2}, {6, 3}, {28, 5}, {29, 5}, {30, 5}, {0, 1}, {31, 5}},
};

// Class k runs from its base up to the next base less one, so base[k] + 2^extra[k] must equal
// base[k + 1]; class 12 gives 98 + 64 = 162. The last entry is only an upper bound, one past the
// longest run.
const std::array<int32_t, 16> ES_SQ21RunClassBase = {0,  1,  2,  3,  4,  6,   10,  26,
                                                     34, 42, 50, 66, 98, 162, 674, 17058};
const std::array<int32_t, 16> ES_SQ21RunClassExtra = {0, 0, 0, 0, 1, 2, 4, 3,
                                                      3, 3, 4, 5, 6, 9, 14, 0};

namespace {

using RunTable = std::array<ES_SQ21Code, 26>;
using DiffTable = std::array<ES_SQ21Code, 256>;

// The leading bits 00, 01, 100, 101 and 110 select the group, which leaves 111 free for the long
// classes of ES_SQ21RunCode. Length 12 is 110 followed by 0010, the value 0x62 in 7 bits.
constexpr RunTable MakeRunTable() {
  RunTable t{};
  t[0] = {0, 0};
  t[1] = {0, 2};
  for (uint32_t n = 2; n <= 3; ++n) t[n] = {(1u << 1) | (n - 2), 3};
  for (uint32_t n = 4; n <= 5; ++n) t[n] = {(4u << 1) | (n - 4), 4};
  for (uint32_t n = 6; n <= 9; ++n) t[n] = {(5u << 2) | (n - 6), 5};
  for (uint32_t n = 10; n <= 25; ++n) t[n] = {(6u << 4) | (n - 10), 7};
  return t;
}

// Sign-and-magnitude classes: magnitudes lo .. lo + 2^bits - 1.
struct DiffClass {
  int lo;
  uint32_t prefix;
  uint32_t prefixLength;
  uint32_t bits;
};
constexpr DiffClass kDiffClasses[] = {
    {2, 3, 3, 1}, {4, 4, 3, 2}, {8, 5, 3, 3}, {16, 6, 3, 5}, {48, 14, 4, 5},
};

constexpr DiffTable MakeDiffTable() {
  DiffTable t{};
  for (int v = 0; v < 256; ++v) {
    // Differences are taken modulo 256, so index 251 stands for -5 and index 128 for -128.
    const int d = v < 128 ? v : v - 256;
    const int mag = d < 0 ? -d : d;
    const uint32_t sign = d < 0 ? 1u : 0u;
    if (d == 0) {
      t[v] = {0, 3};
    } else if (d == 1) {
      t[v] = {1, 3};
    } else if (d == -1) {
      t[v] = {2, 3};
    } else if (mag >= 80) {
      // 11110 or 11111 (the sign), then six bits of the magnitude above 80.
      t[v] = {(((30u | sign)) << 6) | uint32_t(mag - 80), 11};
    } else {
      for (const DiffClass& c : kDiffClasses) {
        if (mag >= c.lo && mag < c.lo + (1 << c.bits)) {
          // For -5 the class starting at 4 applies: prefix 100, sign 1 and offset 1 in two bits
          // give 100101, the value 37 in 6 bits.
          t[v] = {(((c.prefix << 1) | sign) << c.bits) | uint32_t(mag - c.lo),
                       c.prefixLength + 1 + c.bits};
          break;
        }
      }
    }
  }
  return t;
}

constexpr RunTable kRuns = MakeRunTable();
constexpr DiffTable kDiffs = MakeDiffTable();
static_assert(kDiffs[0x80].value == 0x7F0 && kDiffs[0x80].length == 11, "-128");
static_assert(kDiffs[0x7F].value == 0x7AF && kDiffs[0x7F].length == 11, "+127");
static_assert(kRuns[25].value == 0x6F && kRuns[25].length == 7, "run 25");

uint8_t StoredTableRule(int32_t, int32_t position, intptr_t ruleValue) {
  const uint8_t* table = reinterpret_cast<const uint8_t*>(ruleValue);
  return position == 0 ? 0 : table[position];
}

void* TakeBlock(ES_SQ21LineState* s, size_t bytes) {
  return s->pool != nullptr ? ES_Sys_Alloc(s->pool, bytes) : std::malloc(bytes);
}

// The source is judged by the pool pointer now in the record, so that pointer must not change
// while blocks are held.
void GiveBlock(ES_SQ21LineState* s, void* block) {
  if (block == nullptr) return;
  if (s->pool != nullptr) {
    ES_Sys_Free(s->pool, block);
  } else {
    std::free(block);
  }
}

}  // namespace

const std::array<ES_SQ21Code, 26> ES_SQ21RunCodes = kRuns;
const std::array<ES_SQ21Code, 256> ES_SQ21DiffCodes = kDiffs;
const std::array<ES_SQ21Code, 4> ES_SQ21TagCodes2 = {{{0, 1}, {2, 2}, {6, 3}, {7, 3}}};
const std::array<ES_SQ21Code, 8> ES_SQ21TagCodes3 = {
    {{0, 1}, {4, 3}, {10, 4}, {11, 4}, {12, 4}, {13, 4}, {14, 4}, {15, 4}}};

// From 26 on, a six-bit prefix 49 + k is followed by the offset within class k. Length 100 is in
// class 12, so prefix 61 and offset 2 in six bits give 3906 with length 12. A length above
// ES_SQ21_MAX_RUN would spill into the prefix, so callers split such runs first.
ES_SQ21Code ES_SQ21RunCode(int32_t n) {
  if (n < 26) return kRuns[size_t(n < 0 ? 0 : n)];
  int32_t k = 7;
  while (k < 14 && n >= ES_SQ21RunClassBase[size_t(k) + 1]) ++k;
  const uint32_t extra = uint32_t(ES_SQ21RunClassExtra[size_t(k)]);
  return {((49u + uint32_t(k)) << extra) | uint32_t(n - ES_SQ21RunClassBase[size_t(k)]),
          6 + extra};
}

int64_t ES_SQ21LineStride(const ES_SQ21LineState* s) {
  return (int64_t(s->width) + ES_SQ21_LINE_EXTRA) * s->storedBytes;
}

int64_t ES_SQ21BlockBytes(const ES_SQ21LineState* s) { return 2 * ES_SQ21LineStride(s); }

int32_t ES_SQ21LineStateInit(ES_SQ21LineState* s, int32_t pixelType, int32_t width,
                             int32_t height, ES_Sys* pool) {
  // The clear also wipes the block pointers, so a record that still holds blocks must be released
  // before it is set up again.
  std::memset(s, 0, sizeof *s);
  if (width < 0 || height < 0 || width > ES_SQ21_MAX_WIDTH) return -1;
  s->width = width;
  s->height = height;
  s->pixelType = pixelType;
  s->pool = pool;
  switch (pixelType) {
    case ES_SQ21_PIX_GRAY:
      s->sourceBytes = 1;
      s->storedBytes = 1;
      s->fillByte = 0;
      break;
    case ES_SQ21_PIX_FOUR:
    case ES_SQ21_PIX_TAG_LAST:
    case ES_SQ21_PIX_TAG_FIRST:
      s->sourceBytes = 4;
      s->storedBytes = 4;
      s->fillByte = 0xFF;
      break;
    case ES_SQ21_PIX_PAD_LAST:
      s->sourceBytes = 4;
      s->storedBytes = 4;
      s->fillByte = 0xFF;
      s->sourceOffset = -1;
      break;
    case ES_SQ21_PIX_PAD_FIRST:
      s->sourceBytes = 4;
      s->storedBytes = 4;
      s->fillByte = 0xFF;
      s->sourceOffset = 1;
      break;
    default:
      return -1;
  }
  return 0;
}

int32_t ES_SQ21LineStateStartPage(ES_SQ21LineState* s, int32_t level, int32_t tolerance,
                                  int32_t reach, uint8_t* output, int32_t* positionMap) {
  if (level < 0 || level > 3) return -1;
  // The fifth predictor must neither be the pixel itself nor reach a pixel
  // that can change after the end marker was last rebuilt.
  if (reach < 1 || reach > ES_SQ21_MAX_REACH) return -1;
  s->tolerance = tolerance;
  s->reach = reach;
  if (level == 0) {
    ES_SQ21LineStateRelease(s);
  } else {
    const size_t bytes = size_t(ES_SQ21BlockBytes(s));
    // A block kept from an earlier start is reused at its old size, so the width and the stored
    // bytes must not change while it is held.
    if (s->pixelBlock == nullptr) s->pixelBlock = static_cast<uint8_t*>(TakeBlock(s, bytes));
    if (s->errorBlock == nullptr) s->errorBlock = static_cast<uint8_t*>(TakeBlock(s, bytes));
    if (s->pixelBlock == nullptr || s->errorBlock == nullptr) {
      ES_SQ21LineStateRelease(s);
      return -1;
    }
    // The refill gives the first line of each attempt fill-coloured pixels above it and no errors,
    // whatever the last attempt left there.
    std::memset(s->pixelBlock, s->fillByte, bytes);
    std::memset(s->errorBlock, 0, bytes);
  }
  s->out = output;
  s->outLength = 0;
  ES_SQ21LineStateReset(s, positionMap);
  return 0;
}

void ES_SQ21LineStateRelease(ES_SQ21LineState* s) {
  GiveBlock(s, s->pixelBlock);
  GiveBlock(s, s->errorBlock);
  s->pixelBlock = nullptr;
  s->errorBlock = nullptr;
}

void ES_SQ21ResetOrder(ES_SQ21LineState* s) {
  for (int i = 0; i < 5; ++i) {
    s->predictors[i].id = i;
    s->order[i] = i;
  }
}

void ES_SQ21LineStateReset(ES_SQ21LineState* s, int32_t* positionMap) {
  ES_SQ21ResetOrder(s);
  if (positionMap != nullptr) {
    for (int i = 0; i < 5; ++i) positionMap[i] = i;
  }
  // Pending bits and the pending run are dropped here, not written.
  s->bitAccumulator = 0;
  s->pendingBits = 0;
  s->lineCounter = 0;
  s->pendingRun = 0;
  s->runSymbol = 0;
  s->previousRun = 0;
  s->symbolSet = 0;
}

uint8_t ES_SQ21DefaultTolerance(int32_t t, int32_t n, intptr_t) {
  // A tolerance of -3 gives 255 for run lengths 0 to 2 and 0 from there on. The 64-bit negation
  // keeps the smallest int32_t from overflowing.
  if (t <= 0) return n < -int64_t(t) ? 0xFF : 0;
  int32_t c = t >= 600 ? t / 150 + 16 : int32_t((20 * int64_t(t) + 300) / 600);
  if (c > 255) c = 255;
  if (n == 0) return uint8_t(c);
  // The cap c holds for short runs, then the value falls with the run length. With t = 300 the cap
  // is 10 and t / 8 is 37, so length 3 still gives 10, length 4 gives 9 and length 38 gives 0.
  const int32_t v = (t / 8) / n;
  return uint8_t(v < c ? v : c);
}

void ES_SQ21BuildToleranceTable(ES_SQ21LineState* s) {
  if (s->rule == nullptr) {
    s->rule = ES_SQ21DefaultTolerance;
    s->ruleValue = 0;
  }
  // The stored table lies inside the record, so a copied record would still carry the address of
  // the old one; this points the rule at its own table again.
  if (s->rule == StoredTableRule) s->ruleValue = reinterpret_cast<intptr_t>(s->storedTable);
  for (int32_t n = 0; n < ES_SQ21_TOLERANCE_ENTRIES; ++n)
    s->toleranceTable[n] = s->rule(s->tolerance, n, s->ruleValue);
}

// The stand-alone coder's table setting lives with the rule it installs.
void ES_SQ21InstallStoredTable(ES_SQ21LineState* s, const uint8_t table[64]) {
  std::memcpy(s->storedTable, table, ES_SQ21_TOLERANCE_ENTRIES);
  // The table works at once with the caller's entry 0; the next rebuild turns that entry into 0.
  std::memcpy(s->toleranceTable, table, ES_SQ21_TOLERANCE_ENTRIES);
  s->rule = StoredTableRule;
  s->ruleValue = reinterpret_cast<intptr_t>(s->storedTable);
}

void ES_SQ21PutEndOfData(ES_SQ21LineState* s) {
  const ES_SQ21Code* codes = ES_SQ21SymbolCodes[s->symbolSet & 1];
  if (s->pendingRun > 0) {
    ES_SQ21PutCode(s, codes[s->runSymbol]);
    ES_SQ21PutRun(s, s->pendingRun);
    s->pendingRun = 0;
  }
  ES_SQ21PutCode(s, codes[ES_SQ21_SYM_ESCAPE]);
  ES_SQ21PutBits(s, 7, 3);
  if (s->pendingBits > 0) {
    // The free low bits are set to ones: with 3 bits pending the mask is 31, which fills the lower
    // five.
    s->out[s->outLength++] = uint8_t(s->bitAccumulator | ((1u << (8 - s->pendingBits)) - 1));
    s->bitAccumulator = 0;
    s->pendingBits = 0;
  }
}
