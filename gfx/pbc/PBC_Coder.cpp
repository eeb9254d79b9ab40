// The predictive bit coder.  Every code and every choice below is fixed by
// the printer's decoder: the symbol tables and their toggle, the run and
// difference classes, the predictor list and its move-to-front order, and
// the adjust rule that keeps the just-failed predictor from costing a code.
#include "gfx/pbc/PBC_Coder.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// The row starts this far into its buffer and the buffer runs this much
// longer than the row, so that every predictor's reference (up to eight
// pixels left for 8 bits, two four-byte pixels right for the wider
// depths) falls inside it and reads the fill byte.
constexpr size_t kPbcRowLead = 8;
constexpr size_t kPbcRowSlack = 20;
constexpr uint64_t kPbcLongestBuffer = 65535;

constexpr uint32_t kPbcSymLiteral = 0;
constexpr uint32_t kPbcSymControl = 6;

struct PbcCode {
  uint32_t bits;
  uint32_t length;
};

// Operation symbols 0-6 under toggle 0 and toggle 1: the toggle swaps the
// codes of the two most frequent operations, literal and run-at-front.
constexpr PbcCode kPbcSymbols[2][7] = {
    {{0x2, 2}, {0x0, 1}, {0x6, 3}, {0x1C, 5}, {0x1D, 5}, {0x1E, 5}, {0x1F, 5}},
    {{0x0, 1}, {0x2, 2}, {0x6, 3}, {0x1C, 5}, {0x1D, 5}, {0x1E, 5}, {0x1F, 5}},
};

struct PbcClass {
  uint32_t base;
  PbcCode code;
  uint32_t extraBits;
};

// Run lengths from 3 up: class code, then length - base.
constexpr PbcClass kPbcRunClasses[] = {
    {3, {0x3, 3}, 0},     {4, {0x4, 3}, 1},     {6, {0x5, 3}, 2},     {10, {0x6, 3}, 4},
    {26, {0x38, 6}, 3},   {34, {0x39, 6}, 3},   {42, {0x3A, 6}, 3},   {50, {0x3B, 6}, 4},
    {66, {0x3C, 6}, 5},   {98, {0x3D, 6}, 6},   {162, {0x3E, 6}, 9},  {674, {0x3F, 6}, 14},
};

// Difference magnitudes from 2 up: class code, sign, magnitude - base.
constexpr PbcClass kPbcDiffClasses[] = {
    {2, {0x3, 3}, 1},  {4, {0x4, 3}, 2},  {8, {0x5, 3}, 3},
    {16, {0x6, 3}, 5}, {48, {0xE, 4}, 5}, {80, {0xF, 4}, 6},
};

// Appends n (at most 24) bits, most significant first, handing each whole
// byte to the call's buffer.  A byte that does not fit fails the stream
// for good: the printer could not resynchronise on what follows.
bool pbcPutBits(PBCODER* c, uint32_t value, uint32_t n) {
  if (n == 0) return true;
  c->pendingBits = (c->pendingBits << n) | (value & ((1u << n) - 1));
  c->pendingBitCount += n;
  while (c->pendingBitCount >= 8) {
    if (c->written >= c->capacity) {
      c->status = kPbcWriteFailed;
      return false;
    }
    c->out[c->written++] = static_cast<uint8_t>(c->pendingBits >> (c->pendingBitCount - 8));
    c->pendingBitCount -= 8;
  }
  c->pendingBits &= (1u << c->pendingBitCount) - 1;
  return true;
}

bool pbcPutCode(PBCODER* c, const PbcCode& code) { return pbcPutBits(c, code.bits, code.length); }

bool pbcPutSymbol(PBCODER* c, uint32_t symbol) { return pbcPutCode(c, kPbcSymbols[c->toggle][symbol]); }

// One run code for a length of 1 .. kPbcMaxChunk.
bool pbcPutRun(PBCODER* c, uint32_t length) {
  if (length == 1) return pbcPutBits(c, 0x0, 2);
  if (length == 2) return pbcPutBits(c, 0x2, 3);
  const PbcClass* cls = &kPbcRunClasses[0];
  for (const PbcClass& k : kPbcRunClasses) {
    if (length >= k.base) cls = &k;
  }
  return pbcPutCode(c, cls->code) && pbcPutBits(c, length - cls->base, cls->extraBits);
}

// A run longer than one code carries goes out as full chunks and a rest;
// every chunk after the first names position 1, where the first chunk's
// predictor now stands, and a full chunk leaves adjust 0 for it.
bool pbcPutRunChunks(PBCODER* c, uint32_t symbol, uint64_t length) {
  bool first = true;
  while (length > 0) {
    const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(length, kPbcMaxChunk));
    if (!pbcPutSymbol(c, first ? symbol : 1) || !pbcPutRun(c, chunk)) return false;
    length -= chunk;
    first = false;
  }
  return true;
}

// One channel's difference, folded into -128..128 so that it costs the
// fewest bits modulo 256; 128 keeps the sign it came with.
bool pbcPutDiff(PBCODER* c, uint8_t current, uint8_t left) {
  int raw = static_cast<int>(current) - static_cast<int>(left);
  bool negative = raw < 0;
  uint32_t magnitude = static_cast<uint32_t>(negative ? -raw : raw);
  if (magnitude > 128) {
    magnitude = 256 - magnitude;
    negative = !negative;
  }
  if (magnitude == 0) return pbcPutBits(c, 0x0, 3);
  if (magnitude == 1) return pbcPutBits(c, negative ? 0x2 : 0x1, 3);
  const PbcClass* cls = &kPbcDiffClasses[0];
  for (const PbcClass& k : kPbcDiffClasses) {
    if (magnitude >= k.base) cls = &k;
  }
  return pbcPutCode(c, cls->code) && pbcPutBits(c, negative ? 1 : 0, 1) &&
         pbcPutBits(c, magnitude - cls->base, cls->extraBits);
}

// Pixels of the internal rows: one byte, or four compared as one value.
template <size_t PS>
uint32_t pbcPixel(const uint8_t* row, int64_t x) {
  const uint8_t* p = row + static_cast<int64_t>(kPbcRowLead) + x * static_cast<int64_t>(PS);
  if constexpr (PS == 1) {
    return *p;
  } else {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
}

// How many pixels from x on equal their reference under predictor id,
// never past the row's last pixel.
template <size_t PS>
uint64_t pbcRunLengthOf(const PBCODER* c, uint8_t id, uint32_t x) {
  const uint8_t* cur = c->currentRow;
  const uint8_t* prev = c->previousRow;
  const int64_t w = c->width;
  int64_t i = x;
  switch (id) {
    case kPbcLeft: {
      const uint32_t ref = pbcPixel<PS>(cur, i - 1);
      while (i < w && pbcPixel<PS>(cur, i) == ref) ++i;
      break;
    }
    case kPbcUpLeft:
      while (i < w && pbcPixel<PS>(cur, i) == pbcPixel<PS>(prev, i - 1)) ++i;
      break;
    case kPbcUp:
      while (i < w && pbcPixel<PS>(cur, i) == pbcPixel<PS>(prev, i)) ++i;
      break;
    case kPbcUpRight:
      while (i < w && pbcPixel<PS>(cur, i) == pbcPixel<PS>(prev, i + 1)) ++i;
      break;
    default:
      if constexpr (PS == 1) {
        while (i < w && pbcPixel<PS>(cur, i) == pbcPixel<PS>(cur, i - 8)) ++i;
      } else {
        while (i < w && pbcPixel<PS>(cur, i) == pbcPixel<PS>(prev, i + 2)) ++i;
      }
      break;
  }
  return static_cast<uint64_t>(i - x);
}

uint64_t pbcRunLength(const PBCODER* c, uint8_t id, uint32_t x) {
  return c->pixelBytes == 1 ? pbcRunLengthOf<1>(c, id, x) : pbcRunLengthOf<4>(c, id, x);
}

void pbcMoveToFront(PBCODER* c, uint32_t position) {
  const uint8_t id = c->predictors[position - 1];
  std::memmove(c->predictors + 1, c->predictors, position - 1);
  c->predictors[0] = id;
}

// Writes the pending run.  counter tracks, over one row, how much more
// often the run-at-front symbol came than a literal.
bool pbcWriteRun(PBCODER* c, int64_t& counter) {
  const uint32_t symbol = c->position - c->adjust;
  if (symbol == 1) ++counter;
  if (!pbcPutRunChunks(c, symbol, c->pendingRun)) return false;
  pbcMoveToFront(c, c->position);
  c->adjust = c->pendingRun % kPbcMaxChunk != 0 ? 1 : 0;
  c->pendingRun = 0;
  return true;
}

bool pbcWriteLiteral(PBCODER* c, uint32_t x) {
  if (!pbcPutSymbol(c, kPbcSymLiteral)) return false;
  const size_t step = c->pixelBytes == 1 ? 1 : 4;
  const uint8_t* here = c->currentRow + kPbcRowLead + static_cast<size_t>(x) * step;
  const uint8_t* left = here - step;
  for (uint32_t k = 0; k < c->pixelBytes; ++k) {
    if (!pbcPutDiff(c, here[k], left[k])) return false;
  }
  c->adjust = 0;
  return true;
}

void pbcLoadRow(PBCODER* c, const uint8_t* row) {
  uint8_t* dst = c->currentRow + kPbcRowLead;
  if (c->pixelBytes == 3) {
    for (uint32_t x = 0; x < c->width; ++x) {
      std::memcpy(dst + 4 * static_cast<size_t>(x), row + 3 * static_cast<size_t>(x), 3);
      dst[4 * static_cast<size_t>(x) + 3] = 0xFF;
    }
  } else {
    std::memcpy(dst, row, c->rowLength);
  }
}

bool pbcEncodeRow(PBCODER* c) {
  int64_t counter = 0;
  uint32_t x = 0;
  if (c->pendingRun != 0) {
    const uint64_t more = pbcRunLength(c, c->predictors[c->position - 1], 0);
    c->pendingRun += more;
    if (more == c->width) {
      x = c->width;
    } else {
      if (!pbcWriteRun(c, counter)) return false;
      x = static_cast<uint32_t>(more);
    }
  }
  while (x < c->width) {
    uint64_t best = 0;
    uint32_t bestPosition = 0;
    for (uint32_t p = 1; p <= 5; ++p) {
      const uint64_t n = pbcRunLength(c, c->predictors[p - 1], x);
      if (n > best) {
        best = n;
        bestPosition = p;
      }
    }
    if (best == 0) {
      if (!pbcWriteLiteral(c, x)) return false;
      --counter;
      ++x;
      continue;
    }
    c->pendingRun = best;
    c->position = bestPosition;
    if (x + best == c->width) break;  // may go on in the next row
    if (!pbcWriteRun(c, counter)) return false;
    x += static_cast<uint32_t>(best);
  }
  if ((counter <= -8 && c->toggle == 0) || (counter >= 8 && c->toggle == 1)) {
    c->toggle ^= 1;
    if (!pbcPutSymbol(c, kPbcSymControl) || !pbcPutBits(c, 0x0, 1)) return false;
  }
  ++c->rowCount;
  std::swap(c->previousRow, c->currentRow);
  return true;
}

void pbcStartCall(PBCODER* c, uint8_t* buffer, size_t capacity) {
  c->out = buffer;
  // The byte count of a call is returned as a 32-bit value.
  c->capacity = std::min<size_t>(capacity, INT32_MAX);
  c->written = 0;
}

void pbcFree(PBCODER* c) {
  std::free(c->previousRow);
  std::free(c->currentRow);
  std::free(c);
}

}  // namespace

PBCODER* pbc_Create(uint32_t width, uint32_t totalRows, int bitsPerPixel) {
  if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) return nullptr;
  const uint64_t rowLength = static_cast<uint64_t>(width) * (bitsPerPixel == 8 ? 1 : 4);
  if (rowLength + kPbcRowSlack > kPbcLongestBuffer) return nullptr;
  const size_t bufferBytes = static_cast<size_t>(rowLength) + kPbcRowSlack;

  auto* c = static_cast<PBCODER*>(std::calloc(1, sizeof(PBCODER)));
  if (c == nullptr) return nullptr;
  c->previousRow = static_cast<uint8_t*>(std::malloc(bufferBytes));
  c->currentRow = static_cast<uint8_t*>(std::malloc(bufferBytes));
  if (c->previousRow == nullptr || c->currentRow == nullptr) {
    pbcFree(c);
    return nullptr;
  }
  c->status = kPbcWorking;
  c->totalRows = totalRows;
  c->width = width;
  c->rowLength = static_cast<uint32_t>(rowLength);
  c->pixelBytes = static_cast<uint32_t>(bitsPerPixel / 8);
  c->fillByte = bitsPerPixel == 8 ? 0x00 : 0xFF;
  std::memset(c->previousRow, c->fillByte, bufferBytes);
  std::memset(c->currentRow, c->fillByte, bufferBytes);
  // Set once for the life of the coder: the list carries from row to row.
  const uint8_t initial[5] = {kPbcLeft, kPbcUp, kPbcUpLeft, kPbcUpRight, kPbcFar};
  std::memcpy(c->predictors, initial, sizeof initial);
  return c;
}

int32_t pbc_EncodeRows(PBCODER* coder, const uint8_t* row, uint8_t* buffer, size_t capacity) {
  if (coder == nullptr || row == nullptr || buffer == nullptr) return -1;
  if (coder->status != kPbcWorking) return -1;
  if (coder->totalRows != 0 && coder->rowCount >= coder->totalRows) {
    coder->status = kPbcRowsDone;
    return -1;
  }
  pbcStartCall(coder, buffer, capacity);
  pbcLoadRow(coder, row);
  if (!pbcEncodeRow(coder)) return -1;
  return static_cast<int32_t>(coder->written);
}

int32_t pbc_Destroy(PBCODER* coder, uint8_t* buffer, size_t capacity) {
  if (coder == nullptr) return -1;
  // A stream that already lost a byte must not be closed as if whole.
  bool ok = buffer != nullptr && coder->status != kPbcWriteFailed;
  if (ok) {
    pbcStartCall(coder, buffer, capacity);
    if (coder->pendingRun != 0) {
      ok = pbcPutRunChunks(coder, coder->position - coder->adjust, coder->pendingRun);
    }
    // End: the control symbol, 111, then one bits to the byte boundary.
    ok = ok && pbcPutSymbol(coder, kPbcSymControl) && pbcPutBits(coder, 0x7, 3);
    if (ok && coder->pendingBitCount != 0) {
      const uint32_t pad = 8 - coder->pendingBitCount;
      ok = pbcPutBits(coder, (1u << pad) - 1, pad);
    }
  }
  const int32_t result = ok ? static_cast<int32_t>(coder->written) : -1;
  pbcFree(coder);
  return result;
}
