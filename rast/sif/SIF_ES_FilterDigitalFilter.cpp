// The digital filter.
#include "rast/sif/SIF_ES_FilterDigitalFilter.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#ifdef __SSE2__
#include <emmintrin.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#endif

#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "rast/sif/SIF_ES_Filter.h"
#include "rast/sif/SIF_ES_FilterTRC.h"
#include "rast/sif/SIF_ES_Registry.h"
#include "rast/sys/ES_Sys.h"

namespace {

constexpr int kPointKind = 110;
constexpr int kTaps = 3;          // on either side of the centre
constexpr int kMaxChannels = 4;   // rows of a coefficient set
constexpr int kSets = 2;
constexpr uint8_t kTagAlternative = 2;

// Block layout: channel c's coefficients k0..k3 at 4 + 8c, signed 16-bit.
constexpr int kCoefficientBase = 4;
constexpr int kChannelStride = 8;

// Four pixels' answers kept by the ten pixels their taps read and their
// coefficient set, for FilterRange4: the strokes of a page's glyphs repeat,
// and with them their windows, so most steps of an office page find their
// answer again.
struct QuadMemo {
  // Pixels x - 3 to x + 6, then the set's number + 1, + 2 more where the
  // answers went through the tone curve (0: empty).
  uint8_t window[48];
  uint8_t out[16];     // the answers of pixels x to x + 3
};
static_assert(sizeof(QuadMemo) == 64, "a memo slot is one cache line");
[[maybe_unused]] constexpr int kMemoBits = 8;  // read only where the memo is built (SSE2)
[[maybe_unused]] constexpr int32_t kMemoMisses = 16;

// The answers of the pixels where two solid spans meet, by the spans'
// colours and tags and whether the answers went through the tone curve.
struct Meeting {
  uint32_t left, right;                 // the colours
  uint8_t out[2 * kTaps * kMaxChannels];  // the answers of the kTaps pixels either side
  uint8_t key;                          // 1 + the tags' sets + 4 where toned (0: empty)
};
constexpr int kMeetingBits = 6;

struct Digital {
  SIF_ES_Filter frame;
  int32_t k[kSets * kMaxChannels][kTaps + 1];  // row 4 x set + channel
  int16_t pairs[kSets][2][2 * kMaxChannels];   // per set, (k0, k1) then (k2, k3) by channel
  uint8_t flat[kSets * kMaxChannels][256];     // the result where all seven taps read v
  uint8_t tonedFlat[kSets * kMaxChannels][256];  // the same through the tone curve
  SIF_ES_ToneCurve tone;                       // the tone filter's curve, where it is next
  bool toneNext;                               // that filter is next
  uint8_t* buffer;                             // width x channels, unfiltered
  uint8_t* tags;                               // 1 where the pixel's span is tagged 2
  QuadMemo* memo;                              // 2^kMemoBits slots, cleared at page start
  Meeting* meetings;                           // 2^kMeetingBits, cleared at page start
  bool tagsClear;                              // every tag is 0
  bool identity;                               // both sets give every value back
};

Digital* Self(ES_Codec* c) { return reinterpret_cast<Digital*>(c); }

void ReadSet(Digital* d, int set, const uint8_t* block) {
  for (int c = 0; c < kMaxChannels; ++c)
    for (int t = 0; t <= kTaps; ++t)
      d->k[set * kMaxChannels + c][t] = static_cast<int16_t>(
          SIF_ES_Le16(block + kCoefficientBase + kChannelStride * c + 2 * t));
}

inline uint8_t Tap(const int32_t* k, const uint8_t* v, int32_t n) {
  const int32_t r = k[0] * v[0] + k[1] * (v[-n] + v[n]) + k[2] * (v[-2 * n] + v[2 * n]) +
                    k[3] * (v[-3 * n] + v[3 * n]);
  return SIF_ES_DigitalRound(r);
}

#ifdef __SSE2__
inline uint32_t Word(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// A set's coefficients for a four-channel pixel at once, as 16-bit pairs
// per channel: (k0, k1) and (k2, k3).  Samples and their pair sums fit in
// 16 bits and each pair's products in 32, so pairwise multiply-adds give
// Tap's sums exactly.
struct PixelTaps {
  __m128i k01;
  __m128i k23;
};

PixelTaps PixelTapsOf(const Digital* d, int set) {
  auto pairs = [&](int half) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(d->pairs[set][half]));
  };
  return PixelTaps{pairs(0), pairs(1)};
}

// SIF_ES_DigitalRound before it holds its answers to 0..255, on four sums:
// (r >> 12) plus bit 11 is (r + 2048) >> 12, the sums being far from the
// top of their range (at most 1,785 x 32,768 either way).  A negative
// r >> 12 plus its bit is at most 0, so holding to 0 covers it.
inline __m128i RoundSums(__m128i r) {
  return _mm_srai_epi32(_mm_add_epi32(r, _mm_set1_epi32(1 << 11)), 12);
}

// Tap on all four channels of the pixel at v: its four result bytes.
inline uint32_t TapPixel(const PixelTaps& k, const uint8_t* v) {
  const __m128i zero = _mm_setzero_si128();
  auto at = [&](ptrdiff_t pixels) {
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(Word(v + 4 * pixels))), zero);
  };
  const __m128i s1 = _mm_add_epi16(at(-1), at(1));
  const __m128i s2 = _mm_add_epi16(at(-2), at(2));
  const __m128i s3 = _mm_add_epi16(at(-3), at(3));
  const __m128i r = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(at(0), s1), k.k01),
                                  _mm_madd_epi16(_mm_unpacklo_epi16(s2, s3), k.k23));
  const __m128i q = RoundSums(r);
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(q, q), zero);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
}

// The sums of Tap on all four channels of two pixels, their centres in
// centre and the pairs of samples either side in s1 to s3 (16-bit lanes,
// the first pixel's channels in the low half): the eight answers,
// SIF_ES_DigitalRound's before it holds them to 0..255, as 16-bit lanes.
inline __m128i TapAnswers(const PixelTaps& k, __m128i centre, __m128i s1, __m128i s2, __m128i s3) {
  const __m128i first = RoundSums(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(centre, s1), k.k01),
                                            _mm_madd_epi16(_mm_unpacklo_epi16(s2, s3), k.k23)));
  const __m128i second = RoundSums(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(centre, s1), k.k01),
                                             _mm_madd_epi16(_mm_unpackhi_epi16(s2, s3), k.k23)));
  return _mm_packs_epi32(first, second);
}

// TapPixel on the pixels at v to v + 12 at once, the same sums lane by
// lane, into o: reads the pixels from three before v to six after.
inline void TapQuad(const PixelTaps& k, const uint8_t* v, uint8_t* o) {
  const __m128i zero = _mm_setzero_si128();
  auto four = [&](ptrdiff_t pixels) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 4 * pixels));
  };
  // mN, pN: the pixels N before and after v and the pixel after each,
  // a channel a 16-bit lane.
  const __m128i a = four(-3), b = four(-2), c = four(1), e = four(2);
  const __m128i m3 = _mm_unpacklo_epi8(a, zero), m1 = _mm_unpackhi_epi8(a, zero);
  const __m128i m2 = _mm_unpacklo_epi8(b, zero), p0 = _mm_unpackhi_epi8(b, zero);
  const __m128i p1 = _mm_unpacklo_epi8(c, zero), p3 = _mm_unpackhi_epi8(c, zero);
  const __m128i p2 = _mm_unpacklo_epi8(e, zero), p4 = _mm_unpackhi_epi8(e, zero);
  const __m128i p5 =
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + 20)), zero);
  const __m128i low = TapAnswers(k, p0, _mm_add_epi16(m1, p1), _mm_add_epi16(m2, p2),
                                 _mm_add_epi16(m3, p3));
  const __m128i high = TapAnswers(k, p2, _mm_add_epi16(p1, p3), _mm_add_epi16(p0, p4),
                                  _mm_add_epi16(m1, p5));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(low, high));
}

#endif

// A solid span's flat answer, of the coefficient rows `rows` (a set's
// four), as a four-byte pixel held in a register: its bytes stored one at
// a time and read back as one word would wait on the stores.
inline uint32_t FlatPixel(const uint8_t (*rows)[256], const uint8_t* colour) {
  static_assert(kMaxChannels == 4, "a pixel of four bytes");
  const uint32_t b0 = rows[0][colour[0]], b1 = rows[1][colour[1]], b2 = rows[2][colour[2]],
                 b3 = rows[3][colour[3]];
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return b0 << 24 | b1 << 16 | b2 << 8 | b3;
#else
  return b0 | b1 << 8 | b2 << 16 | b3 << 24;
#endif
}

// FilterRange's vector settings, worked out once a line: a line of text
// is filtered in dozens of stretches between the solid spans' interiors.
// The tone curve's steps are set out only for a line written `toned`, the
// one kind that reads them.
struct RangeSettings {
#ifdef __SSE2__
  PixelTaps taps[kSets];
  SIF_ES_ToneSteps toneSteps;
  RangeSettings(const Digital* d, bool toned) : taps{PixelTapsOf(d, 0), PixelTapsOf(d, 1)} {
    if (toned) toneSteps = SIF_ES_ToneSteps(d->tone);
  }
#else
  RangeSettings(const Digital*, bool) {}
#endif
};

#ifdef __SSE2__
// The last flat answer FilterRange4's steps worked out, for the next
// stretch of one colour.
struct FlatAnswer {
  uint32_t colour = 0, answer = 0;
  int set = -1;
};

// Whether pixels x to x + kPixels - 1 share a coefficient set.
template <bool kTagged, int kPixels>
inline bool SameSet(const Digital* d, int32_t x) {
  if (!kTagged) return true;
  using Tags = std::conditional_t<kPixels == 8, uint64_t, uint32_t>;
  static_assert(sizeof(Tags) == kPixels, "a tag a byte");
  Tags tags;
  std::memcpy(&tags, d->tags + x, sizeof tags);
  return tags == static_cast<Tags>(d->tags[x] * static_cast<Tags>(0x0101010101010101u));
}

// The steps of FilterRange4 that need no taps of four pixels at once: a
// pixel alone where four from x do not share a coefficient set or the
// stretch ends, and the run of steps whose seven taps all read one colour
// (the blank stretches of an image span), whose answer is the table's,
// which is the taps' own: the table only spares working it out.  Moves x
// past the pixels it did and returns true; where the four at x need their
// taps, returns false with x on them and their set.  Always inlined: its
// callers' steps are a few dozen instructions, and the wide steps' target
// would keep a plain call.
// A stretch that is not a whole number of steps ends with a step over its
// last four pixels, which redoes some of the step before: each pixel's
// answer depends on its window and set alone, so a pixel done twice comes
// out the same.
template <bool kTagged, bool kToned>
__attribute__((always_inline)) inline bool EasyStep(const Digital* d, const PixelTaps* taps, const uint8_t* in, uint8_t* out,
                     int32_t from, int32_t to, int32_t& x, int& set, FlatAnswer& last) {
  const uint8_t(*const flat)[256] = kToned ? d->tonedFlat : d->flat;
  if (x + 4 > to && to - from >= 4 && SameSet<kTagged, 4>(d, to - 4)) x = to - 4;
  const uint8_t* v = in + 4 * static_cast<ptrdiff_t>(x);
  uint8_t* o = out + 4 * static_cast<ptrdiff_t>(x);
  set = kTagged && d->tags[x] != 0 ? 1 : 0;
  if (x + 4 > to || !SameSet<kTagged, 4>(d, x)) {
    const uint32_t answer = TapPixel(taps[set], v);
    std::memcpy(o, &answer, 4);
    if (kToned) SIF_ES_ToneBytes(d->tone.table, o, 4);
    ++x;
    return true;
  }
  // Pixels x - 3 to x + 6, the taps of all four, against pixel x.
  const uint32_t colour = Word(v);
  const __m128i c = _mm_set1_epi32(static_cast<int32_t>(colour));
  auto same = [&](ptrdiff_t pixels) {
    return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 4 * pixels)), c);
  };
  const __m128i all = _mm_and_si128(_mm_and_si128(same(-3), same(1)), same(3));
  if (_mm_movemask_epi8(all) != 0xFFFF) return false;
  if (colour != last.colour || set != last.set) {
    last.answer = FlatPixel(flat + set * kMaxChannels, v);
    last.colour = colour;
    last.set = set;
  }
  const __m128i answer = _mm_set1_epi32(static_cast<int32_t>(last.answer));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), answer);
  // The next four stay flat while they share the set and the four pixels
  // past the last window compared are the colour too.
  for (x += 4; x + 4 <= to; x += 4) {
    const uint8_t* w = in + 4 * static_cast<ptrdiff_t>(x + 3);
    if ((kTagged && d->tags[x] != set) || !SameSet<kTagged, 4>(d, x) ||
        _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w)), c)) !=
            0xFFFF)
      break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * static_cast<ptrdiff_t>(x)), answer);
  }
  return true;
}

// FilterRange4 past the memo: four pixels a step.  Flattened, as the
// tone curve's step would otherwise stay a call.
template <bool kTagged, bool kToned>
__attribute__((flatten)) void PlainRange4(const Digital* d, const RangeSettings& settings, const uint8_t* in, uint8_t* out,
                 int32_t from, int32_t to) {
  FlatAnswer last;
  int set = 0;
  for (int32_t x = from; x < to;) {
    if (EasyStep<kTagged, kToned>(d, settings.taps, in, out, from, to, x, set, last)) continue;
    uint8_t* o = out + 4 * static_cast<ptrdiff_t>(x);
    TapQuad(settings.taps[set], in + 4 * static_cast<ptrdiff_t>(x), o);
    if (kToned) SIF_ES_ToneSixteenBytes(settings.toneSteps, d->tone.table, o);
    x += 4;
  }
}

#if defined(__x86_64__) || defined(__i386__)
#if defined(__GNUC__)
#define SIF_DIGITAL_WIDE_STEPS 1
// Whether the processor has AVX2, asked once when the library loads, and
// whether the steps past the memo go eight pixels at once (tests turn it
// off to set the two kinds of step side by side).
const bool theProcessorHasWideSteps = ES_Sys_ProcessorHasAVX2();
bool theProcessorWideSteps = theProcessorHasWideSteps;

// TapAnswers on each 128-bit lane.
__attribute__((target("avx2"))) inline __m256i WideAnswers(__m256i k01, __m256i k23, __m256i centre,
                                                           __m256i s1, __m256i s2, __m256i s3) {
  const __m256i half = _mm256_set1_epi32(1 << 11);
  const __m256i first = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(centre, s1), k01),
                                         _mm256_madd_epi16(_mm256_unpacklo_epi16(s2, s3), k23));
  const __m256i second = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(centre, s1), k01),
                                          _mm256_madd_epi16(_mm256_unpackhi_epi16(s2, s3), k23));
  return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(first, half), 12),
                            _mm256_srai_epi32(_mm256_add_epi32(second, half), 12));
}

// PlainRange4's steps eight pixels at once where the eight share a set and
// the first four are not flat: TapQuad's sums on two four-pixel halves,
// one to each 128-bit lane, so every answer comes out as TapQuad's, and
// through the tone curve's integer step the same way where it has one.
// Reads the pixels from three before v to ten after.  Flattened: the
// steps it shares with PlainRange4 and the curve's would otherwise stay
// calls across the target.  (No lambdas here: they would not take it.)
template <bool kTagged, bool kToned>
__attribute__((target("avx2"), flatten)) void WideRange4(const Digital* d,
                                                         const RangeSettings& settings,
                                                         const uint8_t* in, uint8_t* out,
                                                         int32_t from, int32_t to) {
  FlatAnswer last;
  int set = 0;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i k01[kSets] = {_mm256_broadcastsi128_si256(settings.taps[0].k01),
                              _mm256_broadcastsi128_si256(settings.taps[1].k01)};
  const __m256i k23[kSets] = {_mm256_broadcastsi128_si256(settings.taps[0].k23),
                              _mm256_broadcastsi128_si256(settings.taps[1].k23)};
  const SIF_ES_ToneSteps& tone = settings.toneSteps;
  const bool integerTone = kToned && tone.sixteen && tone.integer;
  const __m256i toneMultiplier = integerTone ? _mm256_broadcastsi128_si256(tone.multiplier) : zero;
  const __m256i toneRounding = integerTone ? _mm256_broadcastsi128_si256(tone.rounding) : zero;
  const __m128i toneShift = integerTone ? tone.shift : _mm_setzero_si128();
  for (int32_t x = from; x < to;) {
    if (EasyStep<kTagged, kToned>(d, settings.taps, in, out, from, to, x, set, last)) continue;
    const uint8_t* v = in + 4 * static_cast<ptrdiff_t>(x);
    uint8_t* o = out + 4 * static_cast<ptrdiff_t>(x);
    if (x + 8 > to || !SameSet<kTagged, 8>(d, x)) {
      TapQuad(settings.taps[set], v, o);
      if (kToned) SIF_ES_ToneSixteenBytes(settings.toneSteps, d->tone.table, o);
      x += 4;
      continue;
    }
    // TapQuad's loads, each of both halves: the lanes' four pixels from
    // three before each half's first on.
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v - 12));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v - 8));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 4));
    const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 8));
    const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 12));
    const __m256i m3 = _mm256_unpacklo_epi8(a, zero), m1 = _mm256_unpackhi_epi8(a, zero);
    const __m256i m2 = _mm256_unpacklo_epi8(b, zero), p0 = _mm256_unpackhi_epi8(b, zero);
    const __m256i p1 = _mm256_unpacklo_epi8(c, zero), p3 = _mm256_unpackhi_epi8(c, zero);
    const __m256i p2 = _mm256_unpacklo_epi8(e, zero), p4 = _mm256_unpackhi_epi8(e, zero);
    const __m256i p5 = _mm256_unpackhi_epi8(f, zero);
    const __m256i low = WideAnswers(k01[set], k23[set], p0, _mm256_add_epi16(m1, p1),
                                    _mm256_add_epi16(m2, p2), _mm256_add_epi16(m3, p3));
    const __m256i high = WideAnswers(k01[set], k23[set], p2, _mm256_add_epi16(p1, p3),
                                     _mm256_add_epi16(p0, p4), _mm256_add_epi16(m1, p5));
    const __m256i answers = _mm256_packus_epi16(low, high);
    if (kToned && integerTone) {
      // The tone curve's integer step on each lane's sixteen bytes.
      const __m256i shifted[2] = {_mm256_unpacklo_epi8(zero, answers),
                                  _mm256_unpackhi_epi8(zero, answers)};
      __m256i toned[2];
      for (int h = 0; h < 2; ++h)
        toned[h] = _mm256_srl_epi16(
            _mm256_adds_epu16(_mm256_mulhi_epu16(shifted[h], toneMultiplier), toneRounding),
            toneShift);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_packus_epi16(toned[0], toned[1]));
    } else {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), answers);
      if (kToned) {
        SIF_ES_ToneSixteenBytes(settings.toneSteps, d->tone.table, o);
        SIF_ES_ToneSixteenBytes(settings.toneSteps, d->tone.table, o + 16);
      }
    }
    x += 8;
  }
}
#endif
#endif

// FilterRange for four-byte pixels, past the memo: the wide steps where
// the processor has them.
template <bool kTagged, bool kToned>
void UnkeptRange4(const Digital* d, const RangeSettings& settings, const uint8_t* in, uint8_t* out,
                  int32_t from, int32_t to) {
#ifdef SIF_DIGITAL_WIDE_STEPS
  if (theProcessorWideSteps) {
    WideRange4<kTagged, kToned>(d, settings, in, out, from, to);
    return;
  }
#endif
  PlainRange4<kTagged, kToned>(d, settings, in, out, from, to);
}

// FilterRange for four-byte pixels: four pixels a step where they share a
// coefficient set, one at a time where they do not and at the end, and
// the answers of windows met before from the memo, until it misses too
// often.
// Built twice: a line with no tagged pixel (d->tagsClear) has set 0
// throughout, and its steps need not read the tags.  Built twice more for
// lines the tone filter after this one would scale whole: their answers go
// through its table here (kToned), the flat ones and those the memo keeps
// already scaled, so that a pixel is written once.
template <bool kTagged, bool kToned>
__attribute__((always_inline)) inline void FilterRange4(const Digital* d, const RangeSettings& settings, const uint8_t* in, uint8_t* out,
                  int32_t from, int32_t to) {
  const int memoMark = kToned ? 3 : 1;  // set + this: a toned answer is never taken for a plain one
  FlatAnswer last;
  int set = 0;
  int32_t misses = 0;  // memo misses running
  // The answers depend on the ten pixels and the set alone.
  __m128i low = _mm_setzero_si128(), middle = low, high = low;
  // Held in a local: the answers' byte stores could otherwise be the
  // field's, read again every step.
  QuadMemo* const memo = d->memo;
  // Each set's number + memoMark, in the byte after the window's pixels.
  const __m128i marks[kSets] = {_mm_slli_si128(_mm_cvtsi32_si128(memoMark), 8),
                                _mm_slli_si128(_mm_cvtsi32_si128(1 + memoMark), 8)};
  auto lookUp = [&](int32_t at, int atSet) -> QuadMemo& {
    const uint8_t* v = in + 4 * static_cast<ptrdiff_t>(at);
    low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v - 12));
    middle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 4));
    high = _mm_or_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + 20)), marks[atSet]);
    return memo[SIF_ES_WindowSlot(low, middle, high, kMemoBits)];
  };
  for (int32_t x = from;;) {
    // The step that ends the stretch is moved back over its last four
    // pixels (as EasyStep would) before the memo is asked: ending steps
    // meet their windows again as often as the others, and the flat test
    // ahead of the memo would cost them as much as the answer.  Only
    // there is the end itself asked.
    if (x + 4 > to) {
      if (x >= to) break;
      if (to - from >= 4 && SameSet<kTagged, 4>(d, to - 4)) x = to - 4;
    }
    // Most steps of a line of text meet their window again and few of
    // those windows are of one colour: the memo is asked before the flat
    // test, whose steps it answers alike.
    QuadMemo* asked = nullptr;
    const int32_t at = x;
    if (x + 4 <= to && SameSet<kTagged, 4>(d, x)) {
      asked = &lookUp(x, kTagged && d->tags[x] != 0 ? 1 : 0);
      if (SIF_ES_SameWindow(low, middle, high, asked->window)) {
        std::memcpy(out + 4 * static_cast<ptrdiff_t>(x), asked->out, 16);
        misses = 0;
        x += 4;
        continue;
      }
    }
    if (EasyStep<kTagged, kToned>(d, settings.taps, in, out, from, to, x, set, last)) continue;
    const uint8_t* v = in + 4 * static_cast<ptrdiff_t>(x);
    uint8_t* o = out + 4 * static_cast<ptrdiff_t>(x);
    // A step asked above missed; one moved back to end at the stretch's
    // end asks now.
    if (asked == nullptr || x != at) {
      asked = &lookUp(x, set);
      if (SIF_ES_SameWindow(low, middle, high, asked->window)) {
        std::memcpy(o, asked->out, 16);
        misses = 0;
        x += 4;
        continue;
      }
    }
    {
      QuadMemo& slot = *asked;
      TapQuad(settings.taps[set], v, o);
      if (kToned) SIF_ES_ToneSixteenBytes(settings.toneSteps, d->tone.table, o);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(slot.window), low);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(slot.window + 16), middle);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(slot.window + 32), high);
      std::memcpy(slot.out, o, 16);
      if (++misses == kMemoMisses) {
        // A photograph's windows are never met again: the rest of the
        // stretch goes without the memo, whose look-up and store cost a
        // third of a step.  Each pixel's answer is its window's and set's
        // alone, however the stretch is cut.
        UnkeptRange4<kTagged, kToned>(d, settings, in, out, x + 4, to);
        return;
      }
    }
    x += 4;
  }
}
#endif

// Filters pixels from..to-1 (all inside 3..width-4) of the unfiltered
// buffer into out, through the tone filter's table where `toned`.
void FilterRange(const Digital* d, [[maybe_unused]] const RangeSettings& settings, const uint8_t* in,
                 uint8_t* out, int32_t n, int32_t from, int32_t to, bool toned) {
  if (from >= to) return;
#ifdef __SSE2__
  if (n == kMaxChannels) {
    if (toned) {
      if (d->tagsClear)
        FilterRange4<false, true>(d, settings, in, out, from, to);
      else
        FilterRange4<true, true>(d, settings, in, out, from, to);
    } else if (d->tagsClear) {
      FilterRange4<false, false>(d, settings, in, out, from, to);
    } else {
      FilterRange4<true, false>(d, settings, in, out, from, to);
    }
    return;
  }
#endif
  for (int32_t x = from; x < to; ++x) {
    const int set = d->tags[x] != 0 ? 1 : 0;
    const uint8_t* v = in + static_cast<ptrdiff_t>(x) * n;
    uint8_t* o = out + static_cast<ptrdiff_t>(x) * n;
    for (int32_t c = 0; c < n; ++c) o[c] = Tap(d->k[set * kMaxChannels + c], v + c, n);
    if (toned) SIF_ES_ToneBytes(d->tone.table, o, n);
  }
}

// Fills the 2 x kTaps pixels at p with colour: for four-byte pixels, as
// two stores, where a call to memset would cost more than the bytes.
inline void FillEnd(uint8_t* p, const uint8_t* colour, int32_t n) {
  static_assert(2 * kTaps == 6, "an end is four pixels and two");
#ifdef __SSE2__
  if (n == kMaxChannels) {
    const __m128i c = _mm_set1_epi32(static_cast<int32_t>(Word(colour)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), c);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), c);
    return;
  }
#endif
  SIF_ES_FillPixels(p, colour, 2 * kTaps, n);
}

// Span s of the line as pixels in the row at `row`: an image span's
// copied, a solid span's filled with its colour.
inline void UnpackSpan(uint8_t* row, const ES_SpanLine* line, const ES_Span& s, int32_t n) {
  const size_t len = static_cast<size_t>(s.x1 - s.x0 + 1);
  uint8_t* p = row + static_cast<ptrdiff_t>(s.x0) * n;
  if (s.flags & ES_SPAN_IMAGE)
    std::memcpy(p, line->pixels + static_cast<ptrdiff_t>(s.x0) * n, len * n);
  else
    SIF_ES_FillPixels(p, s.color, static_cast<int32_t>(len), n);
}

// The span's first eight bytes (flags, spare bytes, x0, x1) as one word
// for the answer's span of it: its ends kept, its flags an image span's of
// its tag, the spare bytes 0.  The masks are made from bytes, so either
// byte order holds.
struct ImageHeads {
  uint64_t kept, image;
  ImageHeads() {
    static constexpr uint8_t kKeptBytes[8] = {ES_SPAN_TAG_MASK, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    static constexpr uint8_t kImageBytes[8] = {ES_SPAN_IMAGE, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(&kept, kKeptBytes, 8);
    std::memcpy(&image, kImageBytes, 8);
  }
  // Span s of the line as an image span over the row at o.
  void Put(const ES_Span& s, ES_Span* t, uint8_t* o, int32_t n) const {
    uint64_t head;
    std::memcpy(&head, &s, 8);
    uint8_t* const pixels = o + static_cast<ptrdiff_t>(s.x0) * n;
    head = (head & kept) | image;
    std::memcpy(t, &head, 8);
    std::memcpy(&t->pixels, &pixels, sizeof pixels);
  }
};

// The answer's line: its spans each an image span of its tag over the row
// at o.
void FinishLine(const ES_SpanLine* line, ES_SpanLine* out) {
  out->spanCount = line->spanCount;
  out->imageKind = ES_LINE_IMAGE;
  out->rowsCurrent = 1;
}

// The answer's spans and line.  The records are read and written through
// locals: the stores through the spans would otherwise have every field
// of the lines read again.
void PutSpans(const ES_SpanLine* line, ES_SpanLine* out, uint8_t* o, int32_t n) {
  const ImageHeads heads;
  const ES_Span* const from = line->spans;
  ES_Span* const to = out->spans;
  const int32_t count = line->spanCount;
  for (int32_t i = 0; i < count; ++i) heads.Put(from[i], &to[i], o, n);
  FinishLine(line, out);
}

// Spans in order over the line into the buffer for the filter's taps: an
// image span's pixels, a solid span's whole where it is short and else
// only 2 x kTaps pixels at either end (the taps read no further into it);
// the tags too where writeTags; and the answer's spans and line, out
// over the row at o, as PutSpans.  Returns whether a tag was written 1.
// kN: the channels where known when built (the four of most pages), else
// 0 and n.  The line's and the filter's fields are held in locals, as the
// stores of the fills could otherwise be theirs.
template <int32_t kN>
bool UnpackEnds(Digital* d, const ES_SpanLine* line, int32_t n, bool writeTags, ES_SpanLine* out,
                uint8_t* o) {
  if (kN != 0) n = kN;
  const ES_Span* const spans = line->spans;
  const int32_t count = line->spanCount;
  const uint8_t* const pixels = line->pixels;
  uint8_t* const buffer = d->buffer;
  uint8_t* const tags = d->tags;
  ES_Span* const put = out->spans;
  const ImageHeads heads;
  bool tagged = false;
  for (int32_t i = 0; i < count; ++i) {
    const ES_Span& s = spans[i];
    const int32_t x0 = s.x0;
    const int32_t len = s.x1 - x0 + 1;
    uint8_t* const p = buffer + static_cast<ptrdiff_t>(x0) * n;
    heads.Put(s, &put[i], o, n);
    if (writeTags) {
      const bool alternative = (s.flags & ES_SPAN_TAG_MASK) == kTagAlternative;
      tagged = tagged || alternative;
      std::memset(tags + x0, alternative ? 1 : 0, static_cast<size_t>(len));
    }
    if (s.flags & ES_SPAN_IMAGE) {
      std::memcpy(p, pixels + static_cast<ptrdiff_t>(x0) * n, static_cast<size_t>(len) * n);
    } else if (len <= 4 * kTaps) {
      SIF_ES_FillPixels(p, s.color, len, n);
    } else {
      FillEnd(p, s.color, n);
      FillEnd(p + static_cast<ptrdiff_t>(len - 2 * kTaps) * n, s.color, n);
    }
  }
  FinishLine(line, out);
  return tagged;
}

// Filters pixels lo..hi-1 of the unpacked line into o, range(from, to)
// working out the pixels from..to-1 that need their taps.  Inside a solid
// span every tap reads the span's own colour and tag, so its interior has
// one filtered value, worked out once; only the pixels near its ends and
// those of image spans need the taps.
// Where two solid spans with interiors meet, the pixels between the
// interiors are the last kTaps of the one and the first of the other, and
// every tap of theirs reads the two spans' colours: their answers are the
// two colours' and tags', kept in a small table, for the many such
// meetings of a line of text.  Only where `meetings`: lines whose spans
// cover them in order, whose solid pixels are all their colours.
// kN: the channels where known when built, else 0 and n.
template <int32_t kN, class Range>
void FilterInteriors(Digital* d, const ES_SpanLine* line, uint8_t* o, int32_t n, int32_t lo,
                     int32_t hi, bool meetings, bool toned, const Range& range) {
  if (kN != 0) n = kN;
  const uint8_t(*const flat)[256] = toned ? d->tonedFlat : d->flat;
  const ES_Span* const spans = line->spans;
  const int32_t count = line->spanCount;
  const uint8_t* const tags = d->tags;
  int32_t done = lo;
  int32_t lastSolid = -1;  // the span whose interior ends at done
  // One pass more than the spans, for the pixels after the last interior.
  for (int32_t i = 0;; ++i) {
    int32_t a = hi, b = hi;  // the next interior
    if (i < count) {
      const ES_Span& s = spans[i];
      if (s.flags & ES_SPAN_IMAGE) continue;
      a = (s.x0 + kTaps > lo ? s.x0 + kTaps : lo);
      b = (s.x1 - kTaps + 1 < hi ? s.x1 - kTaps + 1 : hi);
      if (a >= b || a < done) continue;
    }
    Meeting* m = nullptr;
    bool kept = false;
    uint32_t left = 0, right = 0;
    uint8_t key = 0;
    if (i < count && meetings && done == spans[i].x0 - kTaps && lastSolid == i - 1) {
      std::memcpy(&left, spans[lastSolid].color, 4);
      std::memcpy(&right, spans[i].color, 4);
      key = static_cast<uint8_t>(1 + (tags[done] != 0 ? 1 : 0) + (tags[a - 1] != 0 ? 2 : 0) +
                                 (toned ? 4 : 0));
      m = &d->meetings[((left * 0x9E3779B1u) ^ (right * 0x85EBCA77u) ^ key) >> (32 - kMeetingBits)];
      kept = m->key == key && m->left == left && m->right == right;
      if (kept) std::memcpy(o + static_cast<ptrdiff_t>(done) * kMaxChannels, m->out, sizeof m->out);
    }
    if (!kept) {
      range(done, a);
      if (m != nullptr) {
        std::memcpy(m->out, o + static_cast<ptrdiff_t>(done) * kMaxChannels, sizeof m->out);
        m->left = left;
        m->right = right;
        m->key = key;
      }
    }
    if (i >= count) return;
    lastSolid = i;
    const ES_Span& s = spans[i];
    const int set = tags[a] != 0 ? 1 : 0;
    uint8_t* const interior = o + static_cast<ptrdiff_t>(a) * n;
    if (n == kMaxChannels) {
      const uint32_t value = FlatPixel(flat + set * kMaxChannels, s.color);
      uint8_t bytes[kMaxChannels];
      std::memcpy(bytes, &value, sizeof value);
      SIF_ES_FillPixels(interior, bytes, b - a, kMaxChannels);
    } else {
      uint8_t value[kMaxChannels];
      for (int32_t ch = 0; ch < n; ++ch) value[ch] = flat[set * kMaxChannels + ch][s.color[ch]];
      SIF_ES_FillPixels(interior, value, b - a, n);
    }
    done = b;
  }
}

// A line of a page whose coefficients give every value back, its spans
// covering it in order: the answer is the line's own row with each solid
// span's pixels its colour and every span an image span, so the row is
// made where it lies, its image pixels already at their columns, and the
// line itself handed on, where a row of the next stage's would take a copy
// of every image pixel.  A row the stage before wrote whole is taken as it
// is.  The next stage gives the line back.  False, the line untouched, when
// its spans do not cover it in order.
bool PutIdentityLine(Digital* d, ES_SpanLine* line, int* result) {
  SIF_ES_Filter* f = &d->frame;
  const int32_t n = SIF_ES_FilterChannels(f);
  const int32_t count = line->spanCount;
  ES_Span* const spans = line->spans;
  // A line whose maker vouches for its spans covers it in order where its
  // last span ends at the page's last column, as the coder takes it.
  uint64_t heads;
  const bool vouched = ES_LineVouched(line, f->width);
  assert(!vouched || ES_SpansCover(spans, count, f->width, &heads));
  if (!vouched && !ES_SpansCover(spans, count, f->width, &heads)) return false;
  uint8_t* const row = line->pixels;
  const ImageHeads answer;
  const bool filled = line->rowsCurrent != 0;
  for (int32_t i = 0; i < count; ++i) {
    const ES_Span& s = spans[i];
    if (!filled && !(s.flags & ES_SPAN_IMAGE))
      SIF_ES_FillPixels(row + static_cast<ptrdiff_t>(s.x0) * n, s.color, s.x1 - s.x0 + 1, n);
    answer.Put(s, &spans[i], row, n);
  }
  FinishLine(line, line);
  line->spansSound = n == kMaxChannels ? 1 : 0;
  ES_Codec* next = f->base.next;
  *result = next->ops.PutLine(next, line);
  f->linesIn++;
  return true;
}

#ifdef __SSE2__
// FilterInteriors' range for four-byte pixels: FilterRange4 of one kind.
template <bool kTagged, bool kToned>
struct QuadRange {
  const Digital* d;
  const RangeSettings& settings;
  const uint8_t* in;
  uint8_t* o;
  void operator()(int32_t from, int32_t to) const {
    FilterRange4<kTagged, kToned>(d, settings, in, o, from, to);
  }
};

// FilterInteriors over a line of four-byte pixels with the four-pixel
// steps built into the walk, one kind a line: the stretches between
// interiors are short, and a call and its set-up for each cost as much as
// their steps.
template <bool kTagged, bool kToned>
void WalkQuads(Digital* d, const ES_SpanLine* line, const RangeSettings& settings,
               const uint8_t* in, uint8_t* o, int32_t lo, int32_t hi, bool meetings) {
  FilterInteriors<kMaxChannels>(d, line, o, kMaxChannels, lo, hi, meetings, kToned,
                                QuadRange<kTagged, kToned>{d, settings, in, o});
}

#ifdef SIF_DIGITAL_WIDE_STEPS
// WalkQuads built for processors with AVX2, whose three-operand forms let
// the memo's steps keep their weights in registers and compare a slot
// straight from memory; the same steps, so the same answers.  Flattened,
// so that the walk, its steps and those past the memo are one body.
template <bool kTagged, bool kToned>
__attribute__((target("avx2"), flatten)) void WideWalkQuads(Digital* d, const ES_SpanLine* line,
                                                            const RangeSettings& settings,
                                                            const uint8_t* in, uint8_t* o,
                                                            int32_t lo, int32_t hi, bool meetings) {
  FilterInteriors<kMaxChannels>(d, line, o, kMaxChannels, lo, hi, meetings, kToned,
                                QuadRange<kTagged, kToned>{d, settings, in, o});
}
#endif

// The walk of one kind, built for the processor where it allows.
template <bool kTagged, bool kToned>
void WalkLine(Digital* d, const ES_SpanLine* line, const RangeSettings& settings,
              const uint8_t* in, uint8_t* o, int32_t lo, int32_t hi, bool meetings) {
#ifdef SIF_DIGITAL_WIDE_STEPS
  if (theProcessorWideSteps) {
    WideWalkQuads<kTagged, kToned>(d, line, settings, in, o, lo, hi, meetings);
    return;
  }
#endif
  WalkQuads<kTagged, kToned>(d, line, settings, in, o, lo, hi, meetings);
}
#endif

int PutLine(ES_Codec* c, ES_SpanLine* line) {
  Digital* d = Self(c);
  int identityResult;
  if (d->identity && PutIdentityLine(d, line, &identityResult)) return identityResult;
  SIF_ES_Filter* f = &d->frame;
  const int32_t n = SIF_ES_FilterChannels(f);
  const int32_t width = f->width;
  // The row handed on, first: the walk that unpacks the spans writes the
  // answer's spans as it goes.
  ES_SpanLine* out = SIF_ES_FilterFrameOutputLine(f);
  if (out == nullptr) return -1;
  uint8_t* o = out->pixels;
  bool spansPut = false;  // out's spans are written

  const uint8_t* in = d->buffer;
  uint64_t heads = 0;
  bool covers = true;     // the spans cover the line in order
  if (line->rowsCurrent != 0 && ES_SpansCoverLine(line, width)) {
    // The stage before wrote the whole row: the taps read it where it is.
    // Its spans cover every tag, so tags need writing only when some span
    // is tagged or the last line's were.
    in = line->pixels;
    bool tagged = false;
    for (int32_t i = 0; i < line->spanCount && !tagged; ++i)
      tagged = (line->spans[i].flags & ES_SPAN_TAG_MASK) == kTagAlternative;
    if (tagged || !d->tagsClear) {
      for (int32_t i = 0; i < line->spanCount; ++i) {
        const ES_Span& s = line->spans[i];
        std::memset(d->tags + s.x0, (s.flags & ES_SPAN_TAG_MASK) == kTagAlternative ? 1 : 0,
                    static_cast<size_t>(s.x1 - s.x0 + 1));
      }
    }
    d->tagsClear = !tagged;
  } else if (line->spanCount == 1 && !(line->spans[0].flags & ES_SPAN_IMAGE) &&
             line->spans[0].x0 == 0 && line->spans[0].x1 == width - 1 && width > 2 * kTaps) {
    // One solid span over the whole line, as a blank line is: every tap of
    // a filtered pixel reads its colour, so only the end pixels, which keep
    // their values, are read from the buffer.
    const ES_Span& s = line->spans[0];
    const bool tagged = (s.flags & ES_SPAN_TAG_MASK) == kTagAlternative;
    SIF_ES_FillPixels(d->buffer, s.color, kTaps, n);
    SIF_ES_FillPixels(d->buffer + static_cast<ptrdiff_t>(width - kTaps) * n, s.color, kTaps, n);
    if (tagged || !d->tagsClear) std::memset(d->tags, tagged ? 1 : 0, static_cast<size_t>(width));
    d->tagsClear = !tagged;
  } else if (!d->identity && ES_SpansCover(line->spans, line->spanCount, width, &heads)) {
    // Spans in order over the line: a solid span's interior takes its
    // answer from the flat table below, and the taps of the pixels filtered
    // beside it read no further into it than twice their reach, so only
    // that much of each end is unpacked.  Where no span's tag bits could
    // make it tagged and the last line's tags were all 0, they stay so.
    const bool writeTags = (heads & kTagAlternative) != 0 || !d->tagsClear;
    d->tagsClear = !(n == kMaxChannels ? UnpackEnds<kMaxChannels>(d, line, n, writeTags, out, o)
                                       : UnpackEnds<0>(d, line, n, writeTags, out, o));
    spansPut = true;
  } else {
    // Unpack into the buffer (not cleared between lines: the spans cover it).
    // Spans that cover the line in order, none tagged, leave every tag 0.
    bool tagged = false;
    int32_t covered = 0;  // pixels 0 to covered - 1 are the spans' so far, in order
    for (int32_t i = 0; i < line->spanCount; ++i) {
      const ES_Span& s = line->spans[i];
      if (s.x0 < 0 || s.x1 >= width || s.x1 < s.x0) {
        covered = -1;
        continue;
      }
      const int32_t len = s.x1 - s.x0 + 1;
      const bool alternative = (s.flags & ES_SPAN_TAG_MASK) == kTagAlternative;
      tagged = tagged || alternative;
      covered = covered == s.x0 ? s.x1 + 1 : -1;
      std::memset(d->tags + s.x0, alternative ? 1 : 0, static_cast<size_t>(len));
      UnpackSpan(d->buffer, line, s, n);
    }
    d->tagsClear = !tagged && covered == width;
    covers = false;
  }

  // Where the tone filter comes next and would scale this line whole, the
  // answers are written through its table here and the line handed on to
  // it done (the paths of identity coefficients leave it to the filter).
  const bool toned = d->toneNext && covers && !d->identity && width > 2 * kTaps;
  // With coefficients that give every value back the taps are a copy (a
  // line whose spans cover it in order went on as its own row, above).
  const RangeSettings settings(d, toned);
  auto filter = [&](int32_t from, int32_t to) {
    if (!d->identity)
      FilterRange(d, settings, in, o, n, from, to, toned);
    else if (from < to)
      std::memcpy(o + static_cast<ptrdiff_t>(from) * n, in + static_cast<ptrdiff_t>(from) * n,
                  static_cast<size_t>(to - from) * n);
  };
  if (width > 2 * kTaps) {
    const int32_t lo = kTaps, hi = width - kTaps;  // pixels lo..hi-1 are filtered
    // The filtered pixels are all written below; only the pixels at the
    // ends, whose taps would reach past the line, keep their values.
    std::memcpy(o, in, static_cast<size_t>(lo) * n);
    std::memcpy(o + static_cast<ptrdiff_t>(hi) * n, in + static_cast<ptrdiff_t>(hi) * n,
                static_cast<size_t>(width - hi) * n);
    if (toned) {
      SIF_ES_ToneBytes(d->tone.table, o, lo * n);
      SIF_ES_ToneBytes(d->tone.table, o + static_cast<ptrdiff_t>(hi) * n, (width - hi) * n);
    }
    const bool meetings = covers && n == kMaxChannels && !d->identity;
#ifdef __SSE2__
    if (n == kMaxChannels && !d->identity) {
      if (toned && d->tagsClear)
        WalkLine<false, true>(d, line, settings, in, o, lo, hi, meetings);
      else if (toned)
        WalkLine<true, true>(d, line, settings, in, o, lo, hi, meetings);
      else if (d->tagsClear)
        WalkLine<false, false>(d, line, settings, in, o, lo, hi, meetings);
      else
        WalkLine<true, false>(d, line, settings, in, o, lo, hi, meetings);
    } else
#endif
    {
      FilterInteriors<0>(d, line, o, n, lo, hi, meetings, toned, filter);
    }
  } else {
    std::memcpy(o, in, static_cast<size_t>(width) * n);
  }

  if (!spansPut) PutSpans(line, out, o, n);
  // Spans that cover the line in order give answer spans that do too, each
  // an image span aimed at its column with clean heads: the coder need not
  // walk them again to check.  Only four-byte pixels, which every coder
  // takes at that size.
  out->spansSound = covers && n == kMaxChannels ? 1 : 0;
  ES_Codec* next = f->base.next;
  const int r = toned ? SIF_ES_TRCPutScaledLine(next, out) : next->ops.PutLine(next, out);
  SIF_ES_FilterFrameGiveBack(f, line);
  return r;
}

int EndPage(ES_Codec* c) {
  SIF_ES_Filter* f = &Self(c)->frame;
  if (f->linesIn != f->height) return -1;
  SIF_ES_FilterFrameClosePage(f);
  return SIF_ES_FilterForwardEndPage(c);
}

int StartPage(ES_Codec* c, int32_t width, int32_t height, const int32_t* format) {
  Digital* d = Self(c);
  SIF_ES_Filter* f = &d->frame;
  d->toneNext = false;
  if (SIF_ES_FilterFrameStartPage(f, width, height, format, PutLine, EndPage) != 0) return -1;
  const int32_t n = SIF_ES_FilterChannels(f);
  // The coefficient table has four channel rows per set.
  if (n < 1 || n > kMaxChannels || width < 1) return -1;
  const int32_t ids[kSets] = {f->param >> 8, static_cast<int8_t>(f->param & 0xFF)};
  const uint8_t* blocks[kSets];
  for (int s = 0; s < kSets; ++s) {
    // Block -1 is the low byte 0xFF, which names no coefficient set.
    if (ids[s] == -1) return -1;
    blocks[s] = SIF_ES_GetFilterParams(ids[s], f->jobRecord, SIF_FILTER_DIGITAL);
    if (blocks[s] == nullptr) return -1;
  }
  const size_t bufferBytes = static_cast<size_t>(width) * n;
  const size_t tagBytes = SIF_ES_Round8(static_cast<size_t>(width));
  const size_t rowBytes = SIF_ES_Round8(bufferBytes);
  size_t memoBytes = 0;
#ifdef __SSE2__
  if (n == kMaxChannels) memoBytes = sizeof(QuadMemo) << kMemoBits;
#endif
  const size_t meetingBytes = SIF_ES_Round8(sizeof(Meeting) << kMeetingBits);
  // The parts, each a multiple of 8 bytes: the meetings' answers, the
  // memo, the buffer and the tags.
  auto* block = static_cast<uint8_t*>(
      SIF_ES_FilterFrameTakePageBlock(f, meetingBytes + memoBytes + rowBytes + tagBytes));
  if (block == nullptr) return -1;
  // Zero-filled, every meeting is empty.
  d->meetings = reinterpret_cast<Meeting*>(block);
  block += meetingBytes;
  // Zero-filled, every memo slot is empty: no window has set number 0.
  d->memo = memoBytes != 0 ? reinterpret_cast<QuadMemo*>(block) : nullptr;
  block += memoBytes;
  d->buffer = block;
  d->tags = d->buffer + rowBytes;
  d->tagsClear = true;  // the block comes zero-filled
  for (int s = 0; s < kSets; ++s) {
    ReadSet(d, s, blocks[s]);
    for (int half = 0; half < 2; ++half)
      for (int ch = 0; ch < kMaxChannels; ++ch)
        for (int t = 0; t < 2; ++t)
          d->pairs[s][half][2 * ch + t] =
              static_cast<int16_t>(d->k[s * kMaxChannels + ch][2 * half + t]);
  }
  d->identity = true;
  for (int row = 0; row < kSets * kMaxChannels; ++row) {
    const int32_t* k = d->k[row];
    const bool used = row % kMaxChannels < n;
    bool same = k[1] == 0 && k[2] == 0 && k[3] == 0;
    for (int v = 0; v < 256; ++v) {
      d->flat[row][v] = SIF_ES_DigitalRound(v * (k[0] + 2 * (k[1] + k[2] + k[3])));
      same = same && d->flat[row][v] == v;
    }
    // With no side taps a value's answer is its flat one; where that is
    // the value itself, for every channel of both sets, no pixel changes.
    if (used && !same) d->identity = false;
  }
  ES_Codec* next = f->base.next;
  const int r = next->ops.StartPage(next, width, height, format);
  if (r != 0) return r;
  // Only now is the next stage's page set up, and with it whether it
  // scales four-byte lines.
  const SIF_ES_ToneCurve* tone = n == kMaxChannels ? SIF_ES_TRCScaling(next) : nullptr;
  d->toneNext = tone != nullptr;
  if (tone != nullptr) {
    d->tone = *tone;
    for (int row = 0; row < kSets * kMaxChannels; ++row)
      for (int v = 0; v < 256; ++v) d->tonedFlat[row][v] = tone->table[d->flat[row][v]];
  }
  return 0;
}

}  // namespace

ES_Codec* SIF_ES_FilterDigitalFilterCreate(int32_t param, int32_t inputKind, int32_t depthA,
                                           const int32_t* formatA, int32_t depthB,
                                           const int32_t* formatB, ES_Codec* next,
                                           ES_LineStore* lineStore, ES_Sys* services) {
  SIF_ES_Filter* f = SIF_ES_FilterFrameCreate(
      sizeof(Digital), SIF_ES_FilterGetNeeds(SIF_FILTER_DIGITAL), SIF_ES_DIGITAL_MODULE,
      kPointKind, param, inputKind, depthA, formatA, depthB, formatB, next, lineStore, services);
  if (f == nullptr) return nullptr;
  SIF_ES_FilterDigitalFilterInitOps(&f->base);
  return &f->base;
}

bool SIF_ES_DigitalFilterWideSteps(bool on) {
#ifdef SIF_DIGITAL_WIDE_STEPS
  theProcessorWideSteps = on && theProcessorHasWideSteps;
  return theProcessorHasWideSteps;
#else
  (void)on;
  return false;
#endif
}

void SIF_ES_FilterDigitalFilterInitOps(ES_Codec* filter) {
  SIF_ES_FilterFrameInitOps(reinterpret_cast<SIF_ES_Filter*>(filter), StartPage, EndPage);
}
