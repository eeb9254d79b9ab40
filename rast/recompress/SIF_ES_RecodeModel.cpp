// Lossy modelling stage of the page recompressor: block kernels, stronger
// levels on modelled groups, and the level search from the histogram.
#include "rast/recompress/SIF_ES_RecodeModel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr int32_t kMaxPlanes = 4;
constexpr int32_t kBlockPixels = 9;
constexpr int32_t kLevelLimit = 256;
constexpr int32_t kNoPlane = -1;
constexpr double kDivisorWithCodec = 6.0;
constexpr double kDivisorAlone = 9.0;

int64_t Round8(int64_t n) { return (n + 7) / 8 * 8; }

// Blocks per line as the stage's tables count them (one spare).
int64_t BlockSlots(int32_t width) { return 4 * ((static_cast<int64_t>(width) / 3 + 4) / 4); }

int32_t FloorLog2(int32_t v) {
  int32_t s = 0;
  while (v > 1) {
    v >>= 1;
    ++s;
  }
  return s;
}

void* Allocate(const SIF_ES_RecodeModel* m, size_t size) {
  return m->allocate != nullptr ? m->allocate(size, m->allocateUser) : std::malloc(size);
}

void Release(const SIF_ES_RecodeModel* m, void* block) {
  if (block == nullptr) return;
  if (m->release != nullptr)
    m->release(block, m->releaseUser);
  else
    std::free(block);
}

// The plane that the plane mode keeps as it is, or kNoPlane.
int32_t KeptPlane(const SIF_ES_RecodeModel* m) {
  if (m->planes != kMaxPlanes) return kNoPlane;
  return m->planeMode == 1 ? 0 : m->planeMode == 2 ? 3 : kNoPlane;
}

template <int P>
uint32_t LoadPixel(const uint8_t* line, int64_t x) {
  if constexpr (P == 1) {
    return line[x];
  } else {
    uint32_t v;
    std::memcpy(&v, line + x * P, sizeof v);
    return v;
  }
}

// One 3 x 3 block: its samples by pixel (row-major) and plane.
struct Block {
  int32_t s[kBlockPixels][kMaxPlanes];
  int32_t lo[kMaxPlanes];
  int32_t hi[kMaxPlanes];
  int32_t mean[kMaxPlanes];
};

#ifdef __SSE2__
// The kept plane's byte of a four-plane pixel word, or 0.
uint32_t KeptMask(int32_t kept) { return kept >= 0 && kept < kMaxPlanes ? 0xffu << (8 * kept) : 0; }

// A four-plane block's lowest and highest sample of each plane at byte k
// of lo and hi (their bytes 4 to 15 mean nothing), and its rounded means
// as one pixel word, the kept plane's 0: what most blocks need, kept in
// registers where the block's plane values went through memory.
struct Summary4 {
  __m128i lo;
  __m128i hi;
  uint32_t means;
};

[[gnu::always_inline]] inline Summary4 Summarise4(uint8_t* const lines[4], int64_t x, uint32_t keptMask) {
  // The block's three rows of four pixels, the fourth beyond the block
  // (inside the room a line has past its end), folded down the columns
  // first: the planes are then gathered by byte lanes, four pixels at a
  // time, instead of one sample at a time.  The minimum and maximum across
  // take pixels 0 and 1, then 1 and 2, so that pixel 0's lanes meet
  // pixels 1 and 2 only; the fourth pixel is left out of the sum.
  constexpr int P = kMaxPlanes;
  const __m128i zero = _mm_setzero_si128();
  auto row = [&](int r) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(lines[r + 1] + x * P)); };
  const __m128i r0 = row(0), r1 = row(1), r2 = row(2);
  __m128i lo = _mm_min_epu8(_mm_min_epu8(r0, r1), r2);
  __m128i hi = _mm_max_epu8(_mm_max_epu8(r0, r1), r2);
  const __m128i low2 = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(r0, zero), _mm_unpacklo_epi8(r1, zero)),
                                     _mm_unpacklo_epi8(r2, zero));
  const __m128i high2 = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(r0, zero), _mm_unpackhi_epi8(r1, zero)),
                                      _mm_unpackhi_epi8(r2, zero));
  // Words 0-3: pixels 0 and 2, words 4-7: pixel 1.
  __m128i sum = _mm_add_epi16(low2, _mm_move_epi64(high2));
  lo = _mm_min_epu8(lo, _mm_srli_si128(lo, 4));
  lo = _mm_min_epu8(lo, _mm_srli_si128(lo, 4));
  hi = _mm_max_epu8(hi, _mm_srli_si128(hi, 4));
  hi = _mm_max_epu8(hi, _mm_srli_si128(hi, 4));
  sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 8));
  // (sum + 4) / 9 is the high half of (sum + 4) * 58255 shifted down three
  // more: exact up to 9 x 255 + 4.
  const __m128i mean = _mm_srli_epi16(
      _mm_mulhi_epu16(_mm_add_epi16(sum, _mm_set1_epi16(4)), _mm_set1_epi16(static_cast<int16_t>(58255))), 3);
  const uint32_t means = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(mean, mean)));
  return Summary4{lo, hi, means & ~keptMask};
}

// The summary's planes as the block's words, as the two-level split and
// the generic kernels read them.
void Widen4(const Summary4& s, Block& b) {
  const __m128i zero = _mm_setzero_si128();
  auto widen = [&zero](__m128i v) { return _mm_unpacklo_epi16(_mm_unpacklo_epi8(v, zero), zero); };
  _mm_storeu_si128(reinterpret_cast<__m128i*>(b.lo), widen(s.lo));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(b.hi), widen(s.hi));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(b.mean), widen(_mm_cvtsi32_si128(static_cast<int32_t>(s.means))));
}
#endif

template <int P>
[[gnu::always_inline]] inline void LoadBlock(uint8_t* const lines[4], int64_t x, int32_t kept, Block& b) {
#ifdef __SSE2__
  if constexpr (P == kMaxPlanes) {
    Widen4(Summarise4(lines, x, KeptMask(kept)), b);
    return;
  }
#endif
  for (int k = 0; k < P; ++k) {
    b.lo[k] = 255;
    b.hi[k] = 0;
  }
  int32_t sum[kMaxPlanes] = {};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const uint8_t* px = lines[r + 1] + (x + c) * P;
      for (int k = 0; k < P; ++k) {
        const int32_t v = px[k];
        b.s[r * 3 + c][k] = v;
        sum[k] += v;
        b.lo[k] = std::min(b.lo[k], v);
        b.hi[k] = std::max(b.hi[k], v);
      }
    }
  for (int k = 0; k < P; ++k) b.mean[k] = k == kept ? 0 : (sum[k] + 4) / 9;
}

// The samples of a block that LoadBlock left out: with four planes it
// gives only the ranges and means, as the samples themselves are read by
// the two-level split alone, for few blocks.
template <int P>
void LoadSamples([[maybe_unused]] uint8_t* const lines[4], [[maybe_unused]] int64_t x,
                 [[maybe_unused]] Block& b) {
#ifdef __SSE2__
  if constexpr (P == kMaxPlanes) {
    const __m128i zero = _mm_setzero_si128();
    for (int r = 0; r < 3; ++r) {
      const uint8_t* px = lines[r + 1] + x * P;
      int32_t third;
      std::memcpy(&third, px + 2 * P, sizeof third);
      const __m128i wide01 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(px)), zero);
      const __m128i wide2 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(third), zero);
      __m128i* out = reinterpret_cast<__m128i*>(b.s[r * 3]);
      _mm_storeu_si128(out, _mm_unpacklo_epi16(wide01, zero));
      _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(wide01, zero));
      _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(wide2, zero));
    }
  }
#endif
}

// A block repeats its neighbours when each pixel equals one of above-left,
// above, above-right, two right of above, or its left neighbour.  kMasked:
// the pixels have bits the stage does not compare (compareMask).
template <int P, bool kMasked = true>
[[gnu::always_inline]] inline bool Matches(const SIF_ES_RecodeModel* m, uint8_t* const lines[4], int64_t x) {
  const uint32_t care = ~m->compareMask;
#ifdef __SSE2__
  if constexpr (P == kMaxPlanes) {
    // A row's three pixels against each neighbour at once, four pixels to
    // a register (the fourth, beyond the block, is not looked at).  The
    // neighbours two to the right are the upper-right load shifted down a
    // pixel, so no read passes the pixel by pixel test's last one, inside
    // the four pixels of room a line has past its end.  A row's pixels and
    // left neighbours are the next row's above and above-left.
    const __m128i keep = _mm_set1_epi32(static_cast<int32_t>(care));
    auto at = [&keep](const uint8_t* line, int64_t c) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + c * P));
      return kMasked ? _mm_and_si128(v, keep) : v;
    };
    // The rows written out one after another, where a loop over them read
    // each row's line pointer from memory and kept a count.
    __m128i aboveLeft = at(lines[0], x - 1), above = at(lines[0], x);
    auto row = [&](const uint8_t* upper, const uint8_t* cur) __attribute__((always_inline)) {
      const __m128i v = at(cur, x);
      const __m128i left = at(cur, x - 1);
      const __m128i right = at(upper, x + 1);
      const __m128i hit = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi32(v, left), _mm_cmpeq_epi32(v, aboveLeft)),
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(v, above), _mm_cmpeq_epi32(v, right)),
                       _mm_cmpeq_epi32(v, _mm_srli_si128(right, 4))));
      aboveLeft = left;
      above = v;
      return (_mm_movemask_ps(_mm_castsi128_ps(hit)) & 7) == 7;
    };
    return row(lines[0], lines[1]) && row(lines[1], lines[2]) && row(lines[2], lines[3]);
  }
#endif
  for (int r = 0; r < 3; ++r) {
    const uint8_t* above = lines[r];
    const uint8_t* cur = lines[r + 1];
    for (int64_t c = x; c < x + 3; ++c) {
      const uint32_t v = LoadPixel<P>(cur, c) & care;
      if (v != (LoadPixel<P>(cur, c - 1) & care) && v != (LoadPixel<P>(above, c - 1) & care) &&
          v != (LoadPixel<P>(above, c) & care) && v != (LoadPixel<P>(above, c + 1) & care) &&
          v != (LoadPixel<P>(above, c + 2) & care))
        return false;
    }
  }
  return true;
}

template <int P>
bool FlatUnderShift(const Block& b, int32_t shift, int32_t kept) {
  if (shift >= 8) return true;
  if (P == 1 && shift == 0) return false;
  for (int k = 0; k < P; ++k)
    if (k != kept && (b.lo[k] >> shift) != (b.hi[k] >> shift)) return false;
  return true;
}

// Largest plane range, or with the option the rounded mean of the ranges.
template <int P>
[[gnu::always_inline]] inline int32_t Activity(const SIF_ES_RecodeModel* m, const Block& b, int32_t kept) {
#ifdef __SSE2__
  if constexpr (P == kMaxPlanes) {
    // The four planes' flat test, ranges, largest range and sum side by
    // side; the ranges are 0 to 255, so the 16-bit maximum takes them.
    if (m->flatShift >= 8) return 0;
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.lo));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.hi));
    const __m128i live = _mm_xor_si128(_mm_cmpeq_epi32(_mm_set1_epi32(kept), _mm_setr_epi32(0, 1, 2, 3)),
                                       _mm_set1_epi32(-1));
    const __m128i shift = _mm_cvtsi32_si128(m->flatShift);
    const __m128i same = _mm_cmpeq_epi32(_mm_srl_epi32(lo, shift), _mm_srl_epi32(hi, shift));
    if (_mm_movemask_ps(_mm_castsi128_ps(_mm_andnot_si128(same, live))) == 0) return 0;
    const __m128i range = _mm_and_si128(_mm_sub_epi32(hi, lo), live);
    __m128i top = _mm_max_epi16(range, _mm_srli_si128(range, 8));
    top = _mm_max_epi16(top, _mm_srli_si128(top, 4));
    __m128i total = _mm_add_epi32(range, _mm_srli_si128(range, 8));
    total = _mm_add_epi32(total, _mm_srli_si128(total, 4));
    int32_t a = _mm_cvtsi128_si32(top) & 0xffff;
    const int32_t sum = _mm_cvtsi128_si32(total);
    if (m->options[1] != 0) a = kept == kNoPlane ? (sum + 2) / 4 : (sum + 1) / 3;
    return std::min(a, 255);
  }
#endif
  if (FlatUnderShift<P>(b, m->flatShift, kept)) return 0;
  int32_t largest = 0, sum = 0;
  for (int k = 0; k < P; ++k) {
    const int32_t range = k == kept ? 0 : b.hi[k] - b.lo[k];
    largest = std::max(largest, range);
    sum += range;
  }
  int32_t a = largest;
  if (P == kMaxPlanes && m->options[1] != 0)
    a = kept == kNoPlane ? (sum + 2) / 4 : (sum + 1) / 3;
  return std::min(a, 255);
}

// Writes per-pixel plane values; a kept plane keeps its sample.
template <int P>
void StorePixel(uint8_t* px, const int32_t* values, int32_t kept) {
  for (int k = 0; k < P; ++k)
    if (k != kept) px[k] = static_cast<uint8_t>(values[k]);
}

#ifdef __SSE2__
// Four means of 0 to 255 as one word's bytes in lane order, which is memory
// order on the machines with these instructions: stored a byte at a time
// and read back as a word, they stalled the load.
uint32_t PackMeans(const int32_t* mean) {
  const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mean));
  const __m128i packed = _mm_packs_epi32(m, m);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(packed, packed)));
}
#endif

// A four-plane pixel of the values (0 to 255) as one word in memory order,
// its kept plane's byte 0, and the mask of that byte in *mask.
[[gnu::always_inline]] inline uint32_t PixelWord(const int32_t* values, int32_t kept, uint32_t* mask) {
#ifdef __SSE2__
  *mask = KeptMask(kept);
  return PackMeans(values) & ~*mask;
#else
  uint8_t pixel[kMaxPlanes], keep[kMaxPlanes];
  for (int k = 0; k < kMaxPlanes; ++k) {
    pixel[k] = k == kept ? 0 : static_cast<uint8_t>(values[k]);
    keep[k] = k == kept ? 0xff : 0;
  }
  uint32_t word;
  std::memcpy(&word, pixel, sizeof word);
  std::memcpy(mask, keep, sizeof *mask);
  return word;
#endif
}

// Fills a four-plane block with the pixel word, as a word and a pair of
// words a row; the bytes of mask (the kept plane's) are taken from each
// pixel as it stands.
[[gnu::always_inline]] inline void FillWord4(uint8_t* const lines[4], int64_t x, uint32_t word, uint32_t mask) {
  constexpr int P = kMaxPlanes;
  const uint64_t pair = static_cast<uint64_t>(word) << 32 | word;
  const uint64_t pairMask = static_cast<uint64_t>(mask) << 32 | mask;
  // Most pages keep no plane: the rows are then stores alone.
  if (mask == 0) {
    for (int r = 0; r < 3; ++r) {
      uint8_t* px = lines[r + 1] + x * P;
      std::memcpy(px, &pair, sizeof pair);
      std::memcpy(px + 2 * P, &word, sizeof word);
    }
    return;
  }
  for (int r = 0; r < 3; ++r) {
    uint8_t* px = lines[r + 1] + x * P;
    uint64_t v01;
    uint32_t v2;
    std::memcpy(&v01, px, sizeof v01);
    std::memcpy(&v2, px + 2 * P, sizeof v2);
    v01 = (v01 & pairMask) | pair;
    v2 = (v2 & mask) | word;
    std::memcpy(px, &v01, sizeof v01);
    std::memcpy(px + 2 * P, &v2, sizeof v2);
  }
}

template <int P>
[[gnu::always_inline]] inline void FillBlock(uint8_t* const lines[4], int64_t x, const int32_t* mean, int32_t kept) {
  if constexpr (P == kMaxPlanes) {
    // The pixel made once.
    uint32_t mask;
    const uint32_t word = PixelWord(mean, kept, &mask);
    FillWord4(lines, x, word, mask);
  } else {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) StorePixel<P>(lines[r + 1] + (x + c) * P, mean, kept);
  }
}

void FillStoredMean(const SIF_ES_RecodeModel* m, uint8_t* const lines[4], int64_t block) {
  const int32_t kept = KeptPlane(m);
  // Zeroed so that the four-plane fill, which is given only pages of four
  // planes, never reads a value not set (the compiler cannot see that).
  int32_t mean[kMaxPlanes] = {};
  for (int k = 0; k < m->planes; ++k) mean[k] = m->means[block * m->planes + k];
  if (m->planes == 1)
    FillBlock<1>(lines, block * 3, mean, kept);
  else
    FillBlock<kMaxPlanes>(lines, block * 3, mean, kept);
}

// The two pixels of the block farthest apart in a single plane.
void FarthestPair(const Block& b, int32_t planes, int32_t kept, int& first, int& second) {
  int32_t best = -1;
  first = 0;
  second = 1;
  for (int i = 0; i < kBlockPixels; ++i)
    for (int j = i + 1; j < kBlockPixels; ++j)
      for (int k = 0; k < planes; ++k) {
        if (k == kept) continue;
        const int32_t d = std::abs(b.s[i][k] - b.s[j][k]);
        if (d > best) {
          best = d;
          first = i;
          second = j;
        }
      }
}

// Splits a four-plane block in two along its axis; answers the number of
// high pixels.
int Classify4(const Block& b, const int32_t* axis, const int32_t* mid, bool* high) {
  int n = 0;
  int i = 0;
#ifdef __SSE2__
  // Two pixels at a time in 16-bit lanes: samples, midpoints and the axis
  // are at most 255 apart from 0, so each product of a plane pair summed
  // in one multiply-add, and the pixel's four in a 32-bit add, are exact.
  const __m128i mid16 = _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mid)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(mid)));
  const __m128i axis16 = _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(axis)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(axis)));
  for (; i + 2 <= kBlockPixels; i += 2) {
    const __m128i pair = _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b.s[i])),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.s[i + 1])));
    const __m128i halves = _mm_madd_epi16(_mm_sub_epi16(pair, mid16), axis16);
    const __m128i dots = _mm_add_epi32(halves, _mm_shuffle_epi32(halves, 0xb1));
    const int32_t first = _mm_cvtsi128_si32(dots);
    const int32_t second = _mm_cvtsi128_si32(_mm_srli_si128(dots, 8));
    high[i] = first > 0;
    high[i + 1] = second > 0;
    n += (first > 0 ? 1 : 0) + (second > 0 ? 1 : 0);
  }
#endif
  for (; i < kBlockPixels; ++i) {
    int64_t dot = 0;
    for (int k = 0; k < kMaxPlanes; ++k) dot += static_cast<int64_t>(b.s[i][k] - mid[k]) * axis[k];
    high[i] = dot > 0;
    n += high[i] ? 1 : 0;
  }
  return n;
}

void TwoLevel4(uint8_t* const lines[4], int64_t x, const Block& b, int32_t kept, int32_t tolerance) {
  int32_t axis[kMaxPlanes], mid[kMaxPlanes];
  for (int k = 0; k < kMaxPlanes; ++k) {
    axis[k] = k == kept ? 0 : b.hi[k] - b.lo[k];
    mid[k] = (b.hi[k] + b.lo[k] + 1) / 2;
  }
  bool high[kBlockPixels];
  int n = Classify4(b, axis, mid, high);
  if (n == 0 || n == kBlockPixels) {
    int first, second;
    FarthestPair(b, kMaxPlanes, kept, first, second);
    for (int k = 0; k < kMaxPlanes; ++k) {
      axis[k] = k == kept ? 0 : b.s[first][k] - b.s[second][k];
      mid[k] = (b.s[first][k] + b.s[second][k] + 1) / 2;
    }
    n = Classify4(b, axis, mid, high);
  }
  // Each side's sums, all four planes at once where the machine can.
  int32_t hs[kMaxPlanes] = {}, ls[kMaxPlanes] = {};
#ifdef __SSE2__
  __m128i highSum = _mm_setzero_si128(), lowSum = _mm_setzero_si128();
  for (int i = 0; i < kBlockPixels; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.s[i]));
    const __m128i side = _mm_set1_epi32(high[i] ? -1 : 0);
    highSum = _mm_add_epi32(highSum, _mm_and_si128(side, v));
    lowSum = _mm_add_epi32(lowSum, _mm_andnot_si128(side, v));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(hs), highSum);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(ls), lowSum);
#else
  for (int k = 0; k < kMaxPlanes; ++k)
    for (int i = 0; i < kBlockPixels; ++i) (high[i] ? hs : ls)[k] += b.s[i][k];
#endif
  int32_t hiMean[kMaxPlanes], loMean[kMaxPlanes];
  const int lowCount = kBlockPixels - n;
  int32_t largest = 0;
  for (int k = 0; k < kMaxPlanes; ++k) {
    hiMean[k] = n > 0 ? (hs[k] + n / 2) / n : 0;
    loMean[k] = lowCount > 0 ? (ls[k] + lowCount / 2) / lowCount : 0;
    if (k != kept) largest = std::max(largest, std::abs(hiMean[k] - loMean[k]));
  }
  if (largest <= tolerance) {
    FillBlock<kMaxPlanes>(lines, x, b.mean, kept);
    return;
  }
  // Each side's pixel made once, as FillBlock makes its one.
  uint32_t mask;
  const uint32_t hiWord = PixelWord(hiMean, kept, &mask);
  const uint32_t loWord = PixelWord(loMean, kept, &mask);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      uint8_t* px = lines[r + 1] + (x + c) * kMaxPlanes;
      uint32_t v;
      std::memcpy(&v, px, sizeof v);
      v = (v & mask) | (high[r * 3 + c] ? hiWord : loWord);
      std::memcpy(px, &v, sizeof v);
    }
}

void TwoLevel1(uint8_t* const lines[4], int64_t x, const Block& b, int32_t tolerance) {
  const int32_t mean = b.mean[0];
  int32_t hs = 0, ls = 0, hc = 0;
  for (const auto& s : b.s) {
    if (s[0] > mean) {
      hs += s[0];
      ++hc;
    } else {
      ls += s[0];
    }
  }
  const int32_t lc = kBlockPixels - hc;
  // A small level can leave no sample above the rounded mean: such a block
  // cannot be split and becomes flat.
  if (hc == 0 || lc == 0) {
    FillBlock<1>(lines, x, b.mean, kNoPlane);
    return;
  }
  const int32_t hm = (hs + hc / 2) / hc;
  const int32_t lm = (ls + lc / 2) / lc;
  if (!(tolerance == 0 || tolerance < hm - lm)) {
    FillBlock<1>(lines, x, b.mean, kNoPlane);
    return;
  }
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const int32_t v = b.s[r * 3 + c][0] > mean ? hm : lm;
      lines[r + 1][x + c] = static_cast<uint8_t>(v);
    }
}

int64_t PaddedWidth(const SIF_ES_RecodeModel* m) { return (static_cast<int64_t>(m->width) + 2) / 3 * 3; }

// The last block of a width that is not a multiple of 3 takes copies of
// the last pixel; only real pixels are handed on, so the copies are zeroed
// again afterwards.
void Pad(const SIF_ES_RecodeModel* m, uint8_t* const lines[4], int first) {
  const int64_t P = m->planes;
  for (int i = first; i < 4; ++i)
    for (int64_t x = m->width; x < PaddedWidth(m); ++x)
      std::memcpy(lines[i] + x * P, lines[i] + (m->width - 1) * P, static_cast<size_t>(P));
}

void Unpad(const SIF_ES_RecodeModel* m, uint8_t* const lines[4], int first) {
  const int64_t P = m->planes;
  const int64_t n = PaddedWidth(m) - m->width;
  if (n == 0) return;
  for (int i = first; i < 4; ++i)
    std::memset(lines[i] + static_cast<int64_t>(m->width) * P, 0, static_cast<size_t>(n * P));
}

void CountLines(SIF_ES_RecodeModel* m) { m->linesDone = std::min(m->linesDone + 3, m->height); }

// The two-level split of a four-plane block whose ranges and means b holds.
void SplitBlock4(uint8_t* const lines[4], int64_t x, Block& b, int32_t kept, int32_t tolerance) {
  LoadSamples<kMaxPlanes>(lines, x, b);
  TwoLevel4(lines, x, b, kept, tolerance);
}

// The blocks kernel's steps on one block: Load (which stores the block's
// means), Activity, and Fill or Split as the activity decides.  kPlain:
// the page keeps no plane and takes the activity as the largest range, as
// most pages do (only the four-plane steps make use of it).
template <int P, bool kPlain = false>
class BlockSteps {
 public:
  BlockSteps(const SIF_ES_RecodeModel* m, int32_t kept) : m_(m), kept_(kept) {}
  void Load(uint8_t* const lines[4], int64_t x, uint8_t* means) {
    LoadBlock<P>(lines, x, kept_, b_);
    for (int k = 0; k < P; ++k) means[k] = static_cast<uint8_t>(b_.mean[k]);
  }
  int32_t Activity() const { return ::Activity<P>(m_, b_, kept_); }
  void Fill(uint8_t* const lines[4], int64_t x) const { FillBlock<P>(lines, x, b_.mean, kept_); }
  void Split(uint8_t* const lines[4], int64_t x, int32_t tolerance) {
    if constexpr (P == 1)
      TwoLevel1(lines, x, b_, tolerance);
    else
      SplitBlock4(lines, x, b_, kept_, tolerance);
  }

 private:
  const SIF_ES_RecodeModel* m_;
  int32_t kept_;
  Block b_;
};

#ifdef __SSE2__
// Four planes: the block's ranges and means stay in registers (Summary4)
// up to its activity and fill, and only a split block's are widened.  On
// a plain page the kept plane and the activity's kind are known here,
// where each block read and tested them again, and a page flat under its
// shift needs no test of its own: no bit lies above a shift of 8, so every
// block's planes compare equal above it.
template <bool kPlain>
class BlockSteps<kMaxPlanes, kPlain> {
 public:
  BlockSteps(const SIF_ES_RecodeModel* m, int32_t kept)
      : flat_(!kPlain && m->flatShift >= 8),
        meanRange_(!kPlain && m->options[1] != 0),
        kept_(kPlain ? kNoPlane : kept),
        keptMask_(kPlain ? 0 : KeptMask(kept)),
        live_(_mm_cvtsi32_si128(static_cast<int32_t>(~keptMask_))),
        // The bits of a sample above the flat shift, in the live planes'
        // bytes of the summary's first pixel (live_ comes first).
        above_(_mm_and_si128(
            live_, _mm_set1_epi8(static_cast<char>(m->flatShift < 8 ? (0xff << m->flatShift) & 0xff : 0)))) {}
  void Load(uint8_t* const lines[4], int64_t x, uint8_t* means) {
    s_ = Summarise4(lines, x, keptMask_);
    std::memcpy(means, &s_.means, sizeof s_.means);
  }
  // Activity<4> on the bytes: a plane is flat under the shift where its
  // lowest and highest sample differ in no bit above it; the ranges are
  // byte differences of samples, their largest a byte maximum and their
  // sum a sum of absolute differences.
  int32_t Activity() const {
    if (flat_) return 0;
    const __m128i zero = _mm_setzero_si128();
    const __m128i apart = _mm_and_si128(_mm_xor_si128(s_.lo, s_.hi), above_);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(apart, zero)) == 0xffff) return 0;
    const __m128i range = _mm_and_si128(_mm_subs_epu8(s_.hi, s_.lo), live_);
    __m128i top = _mm_max_epu8(range, _mm_srli_si128(range, 2));
    top = _mm_max_epu8(top, _mm_srli_si128(top, 1));
    int32_t a = _mm_cvtsi128_si32(top) & 0xff;
    if (meanRange_) {
      const int32_t sum = _mm_cvtsi128_si32(_mm_sad_epu8(range, zero));
      a = std::min(kept_ == kNoPlane ? (sum + 2) / 4 : (sum + 1) / 3, 255);
    }
    return a;
  }
  void Fill(uint8_t* const lines[4], int64_t x) const { FillWord4(lines, x, s_.means, keptMask_); }
  void Split(uint8_t* const lines[4], int64_t x, int32_t tolerance) {
    Block b;
    Widen4(s_, b);
    SplitBlock4(lines, x, b, kept_, tolerance);
  }

 private:
  bool flat_;       // every block is flat under the shift
  bool meanRange_;  // the activity is the mean plane range
  int32_t kept_;
  uint32_t keptMask_;
  __m128i live_;
  __m128i above_;
  Summary4 s_{};
};
#endif

template <int P>
void BlocksKernel(SIF_ES_RecodeModel* m, uint8_t* const group[4], int32_t q) {
  const int32_t kept = KeptPlane(m);
  const int32_t tolerance = m->readjusted != 0 ? q : 0;
  const bool test = m->options[2] != 0;
  const int64_t blocks = PaddedWidth(m) / 3;
  int32_t* histogram = m->stats->histogram;
  Pad(m, group, 0);
  // The line pointers, tables and margin in locals: the pixel stores might
  // reach the model and the caller's array, so they were read again for
  // every block.
  uint8_t* const lines[4] = {group[0], group[1], group[2], group[3]};
  uint8_t* const means = m->means;
  uint8_t* const activity = m->activity;
  // Each block's neighbour test must see its left neighbour as decoded, so
  // the next block is tested before this one changes.  The blocks before
  // the margin only store their means, and the first block after it is
  // tested on its own: the margin block before it never changes.  The
  // margin, the test and its mask are the page's, so each has a loop of
  // its own, where every block tested them and kept the next block's
  // answer in memory.
  const int64_t margin = std::clamp<int64_t>((static_cast<int64_t>(m->leftMargin) + 2) / 3, 0, blocks);
  auto run = [&](auto& block) __attribute__((always_inline)) {
    for (int64_t blk = 0; blk < margin; ++blk) block.Load(lines, blk * 3, means + blk * P);
    auto code = [&](int64_t blk, int64_t x) __attribute__((always_inline)) {
      const int32_t a = block.Activity();
      activity[blk] = static_cast<uint8_t>(a);
      if (a <= q)
        block.Fill(lines, x);
      else
        block.Split(lines, x, tolerance);
      ++histogram[a];
    };
    auto tested = [&](auto masked) __attribute__((always_inline)) {
      bool repeats = Matches<P, decltype(masked)::value>(m, lines, margin * 3);
      for (int64_t blk = margin; blk < blocks; ++blk) {
        const int64_t x = blk * 3;
        block.Load(lines, x, means + blk * P);
        const bool here = repeats;
        if (blk + 1 < blocks) repeats = Matches<P, decltype(masked)::value>(m, lines, x + 3);
        if (here) {
          activity[blk] = SIF_ES_RECODE_ACTIVITY_KEPT;
          ++histogram[SIF_ES_RECODE_ACTIVITY_KEPT];
          continue;
        }
        code(blk, x);
      }
    };
    if (!test || margin == blocks) {
      for (int64_t blk = margin; blk < blocks; ++blk) {
        block.Load(lines, blk * 3, means + blk * P);
        code(blk, blk * 3);
      }
    } else if (m->compareMask != 0) {
      tested(std::true_type{});
    } else {
      tested(std::false_type{});
    }
  };
  auto steps = [&](auto plain) __attribute__((always_inline)) {
    BlockSteps<P, decltype(plain)::value> block(m, kept);
    run(block);
  };
#ifdef __SSE2__
  if (P == kMaxPlanes && kept == kNoPlane && m->options[1] == 0)
    steps(std::bool_constant<P == kMaxPlanes>{});
  else
#endif
    steps(std::false_type{});
  Unpad(m, group, 0);
  CountLines(m);
}

template <int P>
void FlattenKernel(SIF_ES_RecodeModel* m, uint8_t* const lines[4], int32_t q) {
  const int32_t kept = KeptPlane(m);
  const int64_t blocks = PaddedWidth(m) / 3;
  Pad(m, lines, 0);
  for (int64_t blk = 0; blk < blocks; ++blk) {
    const int64_t x = blk * 3;
    if (x < m->leftMargin) continue;
    if (m->options[2] != 0 && Matches<P>(m, lines, x)) continue;
    Block b;
    LoadBlock<P>(lines, x, kept, b);
    // A flat block always becomes its mean; any other only with an
    // activity of 1 to q.
    const bool flat = FlatUnderShift<P>(b, m->flatShift, kept);
    const int32_t a = flat ? 0 : Activity<P>(m, b, kept);
    if (flat || (a >= 1 && a <= q)) FillBlock<P>(lines, x, b.mean, kept);
  }
  Unpad(m, lines, 0);
  CountLines(m);
}

}  // namespace

SIF_ES_RecodeModel* SIF_ES_RecodeModelCreate(int32_t width, int32_t height, int32_t planes,
                                             int32_t initialLevel, int32_t option1,
                                             int32_t option2, int32_t option3,
                                             int32_t divisorFlag, int32_t standaloneBuffers,
                                             SIF_ES_RecodeModelAllocFn allocate,
                                             void* allocateUser,
                                             SIF_ES_RecodeModelReleaseFn release,
                                             void* releaseUser) {
  if ((planes != 1 && planes != kMaxPlanes) || width < 1 || height < 0) return nullptr;
  SIF_ES_RecodeModel hooks{};
  hooks.allocate = allocate;
  hooks.allocateUser = allocateUser;
  hooks.release = release;
  hooks.releaseUser = releaseUser;
  auto* m = static_cast<SIF_ES_RecodeModel*>(Allocate(&hooks, sizeof(SIF_ES_RecodeModel)));
  if (m == nullptr) return nullptr;
  *m = hooks;
  m->width = width;
  m->height = height;
  m->planes = planes;
  m->lineBytes = width * planes;
  m->bufferLineBytes = (width + 64) * planes;
  m->options[0] = option1;
  m->options[1] = option2;
  m->options[2] = option3;
  m->widthMod3 = width % 3;
  m->level = initialLevel;
  m->flatShift = initialLevel > 1 ? FloorLog2(initialLevel) : 0;

  const int64_t slots = BlockSlots(width);
  bool ok = true;
  if (standaloneBuffers != 0) {
    auto* area = static_cast<uint8_t*>(
        Allocate(m, static_cast<size_t>(5 * static_cast<int64_t>(m->bufferLineBytes))));
    ok = area != nullptr;
    for (int i = 0; i < 5 && ok; ++i) m->standalone[i] = area + i * static_cast<int64_t>(m->bufferLineBytes);
  }
  if (ok) m->means = static_cast<uint8_t*>(Allocate(m, static_cast<size_t>(slots * planes)));
  if (m->means != nullptr) m->activity = static_cast<uint8_t*>(Allocate(m, static_cast<size_t>(slots)));
  if (m->activity != nullptr) {
    void* s = Allocate(m, sizeof(SIF_ES_RecodeStats));
    if (s != nullptr) m->stats = new (s) SIF_ES_RecodeStats{};
  }
  if (m->stats == nullptr) return SIF_ES_RecodeModelDestroy(m);
  std::memset(m->means, 0, static_cast<size_t>(slots * planes));
  // Blocks before the margin keep activity 0 and are never filled later.
  std::memset(m->activity, 0, static_cast<size_t>(slots));
  if (m->standalone[0] != nullptr)
    std::memset(m->standalone[0], 0, static_cast<size_t>(5 * static_cast<int64_t>(m->bufferLineBytes)));
  m->stats->divisor = divisorFlag != 0 ? kDivisorWithCodec : kDivisorAlone;
  return m;
}

SIF_ES_RecodeModel* SIF_ES_RecodeModelCreateDefault(int32_t width, int32_t height, int32_t planes,
                                                    int32_t initialLevel, int32_t option1,
                                                    int32_t option2, int32_t option3,
                                                    int32_t divisorFlag,
                                                    int32_t standaloneBuffers) {
  return SIF_ES_RecodeModelCreate(width, height, planes, initialLevel, option1, option2, option3,
                                  divisorFlag, standaloneBuffers, nullptr, nullptr, nullptr,
                                  nullptr);
}

SIF_ES_RecodeModel* SIF_ES_RecodeModelDestroy(SIF_ES_RecodeModel* m) {
  if (m == nullptr) return nullptr;
  Release(m, m->stats);
  Release(m, m->activity);
  Release(m, m->means);
  Release(m, m->standalone[0]);
  Release(m, m);
  return nullptr;
}

void SIF_ES_RecodeModelReset(SIF_ES_RecodeModel* m, int32_t level, int32_t neighbourTest) {
  m->flatShift = m->level > 1 ? FloorLog2(m->level) : 0;
  m->level = level;
  m->linesDone = 0;
  m->standaloneCounters[0] = m->standaloneCounters[1] = 0;
  if (m->standalone[0] != nullptr)
    std::memset(m->standalone[0], 0, static_cast<size_t>(5 * static_cast<int64_t>(m->bufferLineBytes)));
  m->options[2] = neighbourTest;
  std::memset(m->stats->histogram, 0, sizeof m->stats->histogram);
}

void SIF_ES_RecodeModelRun(SIF_ES_RecodeModel* m, uint8_t* const lines[4], int32_t readjusted) {
  const int32_t q = std::max(m->level, 1);
  if (readjusted != 0) {
    m->readjusted = 1;
    if (m->planes == kMaxPlanes)
      SIF_ES_RecodeKernelFlatten4(m, lines, q);
    else
      SIF_ES_RecodeKernelFlatten(m, lines, q);
  } else if (m->planes == kMaxPlanes) {
    SIF_ES_RecodeKernelBlocks4(m, lines, q);
  } else {
    SIF_ES_RecodeKernelBlocks(m, lines, q);
  }
}

void SIF_ES_RecodeModelApplyLevel(SIF_ES_RecodeModel* m, uint8_t* const lines[4], int32_t level) {
  const int64_t blocks = PaddedWidth(m) / 3;
  for (int64_t blk = 0; blk < blocks; ++blk) {
    const int32_t a = m->activity[blk];
    if (a == 0 || a == SIF_ES_RECODE_ACTIVITY_KEPT || a > level) continue;
    FillStoredMean(m, lines, blk);
    m->activity[blk] = 0;
  }
  Unpad(m, lines, 1);
}

int32_t SIF_ES_RecodeStatsNextLevel(SIF_ES_RecodeStats* st, int32_t level, double achieved,
                                    double wanted, int32_t* status) {
  const int32_t slot = st->adjustments % SIF_ES_RECODE_HISTORY;
  st->history[slot] = SIF_ES_RecodeHistoryEntry{level, achieved};
  ++st->adjustments;

  int64_t total = 0;
  for (int32_t v : st->histogram) total += v;
  auto cum = [st](int32_t v) {
    v = std::clamp(v, 0, SIF_ES_RECODE_HISTOGRAM_BINS);
    int64_t c = 0;
    for (int32_t i = 0; i < v; ++i) c += st->histogram[i];
    return c;
  };
  const int64_t here = cum(level);
  double step;
  bool usable = true;
  if (st->adjustments == 1) {
    step = (wanted - achieved) / st->divisor * static_cast<double>(total);
  } else {
    const SIF_ES_RecodeHistoryEntry& p =
        st->history[(st->adjustments - 2 + SIF_ES_RECODE_HISTORY) % SIF_ES_RECODE_HISTORY];
    const double span = p.bits - achieved;
    // Two points at the same size give no secant: take the next level.
    usable = span != 0.0 && std::isfinite(span);
    step = usable ? static_cast<double>(here - cum(p.level)) / span * (wanted - achieved) : 0.0;
  }
  int32_t result = level + 1;
  if (usable && std::isfinite(step)) {
    // Only where d falls against 0..total matters; clamping keeps the
    // conversion to an integer defined for any quotient.
    const double d = std::clamp(static_cast<double>(here) - std::trunc(step), -1.0,
                                static_cast<double>(total));
    const auto target = static_cast<int64_t>(d);
    int32_t candidate = SIF_ES_RECODE_HISTOGRAM_BINS;
    int64_t running = 0;
    for (int32_t v = 0; v < SIF_ES_RECODE_HISTOGRAM_BINS; ++v) {
      running += st->histogram[v];
      if (running > target) {
        candidate = v;
        break;
      }
    }
    if (candidate > level) result = candidate;
  }
  if (result > kLevelLimit && status != nullptr) *status = SIF_ES_RECODE_STATUS_PAST_LIMIT;
  return result;
}

int32_t SIF_ES_RecodeModelNextLevel(SIF_ES_RecodeModel* m, int32_t level, double achieved,
                                    double wanted) {
  return SIF_ES_RecodeStatsNextLevel(m->stats, level, achieved, wanted, &m->status);
}

int32_t SIF_ES_RecodeModelStatus(const SIF_ES_RecodeModel* m) { return m->status; }

void SIF_ES_RecodeModelSetMargin(SIF_ES_RecodeModel* m, int32_t bytes) {
  m->leftMargin = bytes <= 0 ? 0 : (bytes + m->planes - 1) / m->planes;
}

void SIF_ES_RecodeModelIgnoreFirstPlane(SIF_ES_RecodeModel* m) {
  m->planeMode = 1;
  m->compareMask = 0x000000FFu;
}

void SIF_ES_RecodeModelIgnoreLastPlane(SIF_ES_RecodeModel* m) {
  m->planeMode = 2;
  m->compareMask = 0xFF000000u;
}

int64_t SIF_ES_RecodeModelWorkSize(int32_t width, int32_t planes, int32_t standaloneBuffers) {
  const int64_t standalone =
      standaloneBuffers != 0 ? Round8(5 * (static_cast<int64_t>(width) + 64) * planes) : 0;
  const int64_t w = BlockSlots(width);
  return standalone + Round8(w) + Round8(w * planes) +
         Round8(static_cast<int64_t>(sizeof(SIF_ES_RecodeModel))) +
         Round8(static_cast<int64_t>(sizeof(SIF_ES_RecodeStats)));
}

void SIF_ES_RecodeKernelBlocks4(SIF_ES_RecodeModel* m, uint8_t* const lines[4], int32_t q) {
  BlocksKernel<kMaxPlanes>(m, lines, q);
}

void SIF_ES_RecodeKernelBlocks(SIF_ES_RecodeModel* m, uint8_t* const lines[4], int32_t q) {
  BlocksKernel<1>(m, lines, q);
}

void SIF_ES_RecodeKernelFlatten4(SIF_ES_RecodeModel* m, uint8_t* const lines[4], int32_t q) {
  FlattenKernel<kMaxPlanes>(m, lines, q);
}

void SIF_ES_RecodeKernelFlatten(SIF_ES_RecodeModel* m, uint8_t* const lines[4], int32_t q) {
  FlattenKernel<1>(m, lines, q);
}

namespace {

// Room before each stand-alone line, in pixels: the kernels read and pad
// around the lines they are given.
constexpr int32_t kStandaloneLead = 32;
constexpr int32_t kGroupLines = 3;

int32_t Fail(SIF_ES_RecodeModel* m, int32_t status) {
  m->status = status;
  return status;
}

// Reads n (1..3) lines, models them as a group and writes them.
int32_t StandaloneGroup(SIF_ES_RecodeModel* m, int32_t n) {
  uint8_t* lines[4];
  for (int i = 0; i < 4; ++i)
    lines[i] = m->standalone[i] + static_cast<int64_t>(kStandaloneLead) * m->planes;
  const auto bytes = static_cast<size_t>(m->lineBytes);
  for (int32_t i = 1; i <= n; ++i) {
    if (m->readLine(lines[i], m->lineBytes, m->readUser) != m->lineBytes)
      return Fail(m, SIF_ES_RECODE_STATUS_READ);
    m->standaloneCounters[0]++;
  }
  for (int32_t i = n + 1; i <= kGroupLines; ++i) std::memcpy(lines[i], lines[n], bytes);
  SIF_ES_RecodeModelRun(m, lines, 0);
  for (int32_t i = 1; i <= n; ++i) {
    if (m->writeLine(lines[i], m->lineBytes, m->writeUser) != m->lineBytes)
      return Fail(m, SIF_ES_RECODE_STATUS_WRITE);
    m->standaloneCounters[1]++;
  }
  // The next group is tested against what was written.
  std::memcpy(lines[0], lines[n], bytes);
  return n;
}

bool StandaloneReady(SIF_ES_RecodeModel* m) {
  return m->standalone[0] != nullptr && m->readLine != nullptr && m->writeLine != nullptr;
}

}  // namespace

void SIF_ES_RecodeModelSetLineIO(SIF_ES_RecodeModel* m, SIF_ES_RecodeReadLineFn read,
                                 void* readUser, SIF_ES_RecodeWriteLineFn write,
                                 void* writeUser) {
  m->readLine = read;
  m->readUser = readUser;
  m->writeLine = write;
  m->writeUser = writeUser;
}

int32_t SIF_ES_RecodeModelProcess(SIF_ES_RecodeModel* m) {
  if (m->status < 0) return m->status;
  if (!StandaloneReady(m)) return Fail(m, SIF_ES_RECODE_STATUS_READ);
  if (m->height - m->standaloneCounters[0] < kGroupLines) return 0;
  return StandaloneGroup(m, kGroupLines);
}

int32_t SIF_ES_RecodeModelFlush(SIF_ES_RecodeModel* m) {
  for (;;) {
    const int32_t r = SIF_ES_RecodeModelProcess(m);
    if (r < 0) return r;
    if (r == 0) break;
  }
  const int32_t left = m->height - m->standaloneCounters[0];
  if (left > 0) {
    const int32_t r = StandaloneGroup(m, left);
    if (r < 0) return r;
  }
  return 0;
}
