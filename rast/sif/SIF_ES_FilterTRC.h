// The tone-scaling filter (filter id 0x3003): every colour byte of every
// line is scaled by one percentage, the filter's instance parameter.  No
// parameter block, no delay: each line goes on at once.
#pragma once

#include <cstddef>
#include <cstdint>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"

struct ES_LineStore;

constexpr const char* SIF_ES_TRC_MODULE = ".\\src\\SIF_ES_FilterTRC";

ES_Codec* SIF_ES_FilterTRCCreate(int32_t percentage, int32_t inputKind, int32_t depthA,
                                 const int32_t* formatA, int32_t depthB, const int32_t* formatB,
                                 ES_Codec* next, ES_LineStore* lineStore, ES_Sys* services);
void SIF_ES_FilterTRCInitOps(ES_Codec* filter);

// The scaled value of byte v: v x percentage / 100 + 0.5 in 32-bit floating
// point, truncated, and held to 0..255.
uint8_t SIF_ES_TRCScale(uint8_t v, int32_t percentage);

// A page's curve as the filter applies it: the table is the truth, and the
// vector steps are used only where they give its every value.
struct SIF_ES_ToneCurve {
  uint8_t table[256];  // the scaled value of every byte
  float factor;
  bool sixteen;        // SIF_ES_ToneSixteen gives the table's every value
  bool integer;        // and SIF_ES_ToneSixteenInteger under the three terms too
  uint16_t multiplier, rounding, shift;
};

#ifdef __SSE2__
// The curve on sixteen bytes at once, by the same single-precision product
// and sum, held to 0 .. 255 and cut to an integer.  Checked against the
// table at page start (a build that fuses the product and sum in the
// scalar formula would round differently).
inline __m128i SIF_ES_ToneSixteen(__m128i v, __m128 factor) {
  const __m128i zero = _mm_setzero_si128();
  const __m128 half = _mm_set1_ps(0.5f), top = _mm_set1_ps(255.0f), bottom = _mm_setzero_ps();
  auto four = [&](__m128i words) {
    const __m128 scaled = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(words), factor), half);
    return _mm_cvttps_epi32(_mm_max_ps(_mm_min_ps(scaled, top), bottom));
  };
  const __m128i low = _mm_unpacklo_epi8(v, zero), high = _mm_unpackhi_epi8(v, zero);
  const __m128i a = four(_mm_unpacklo_epi16(low, zero)), b = four(_mm_unpackhi_epi16(low, zero));
  const __m128i c = four(_mm_unpacklo_epi16(high, zero)), d = four(_mm_unpackhi_epi16(high, zero));
  return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}

// The curve in 16-bit fixed point, (high half of (v << 8) x multiplier,
// plus rounding) >> shift, held to 0 .. 255: a third of
// SIF_ES_ToneSixteen's steps.  Used only where it gives the table's every
// value.
inline __m128i SIF_ES_ToneSixteenInteger(__m128i v, __m128i multiplier, __m128i rounding,
                                         __m128i shift) {
  const __m128i zero = _mm_setzero_si128();
  auto eight = [&](__m128i shifted) {
    return _mm_srl_epi16(_mm_adds_epu16(_mm_mulhi_epu16(shifted, multiplier), rounding), shift);
  };
  return _mm_packus_epi16(eight(_mm_unpacklo_epi8(zero, v)), eight(_mm_unpackhi_epi8(zero, v)));
}
#endif

// Bytes p[0..bytes-1] through the curve's table.
inline void SIF_ES_ToneBytes(const uint8_t* table, uint8_t* p, ptrdiff_t bytes) {
  for (ptrdiff_t k = 0; k < bytes; ++k) p[k] = table[p[k]];
}

#ifdef __SSE2__
// A curve's vector steps with their terms set out once, for the many
// sixteen-byte runs of a line.
struct SIF_ES_ToneSteps {
  __m128 factor;
  __m128i multiplier, rounding, shift;
  bool sixteen, integer;  // as the curve's
  SIF_ES_ToneSteps() = default;  // unset, for a holder that may need none
  explicit SIF_ES_ToneSteps(const SIF_ES_ToneCurve& curve)
      : factor(_mm_set1_ps(curve.factor)),
        multiplier(_mm_set1_epi16(static_cast<int16_t>(curve.multiplier))),
        rounding(_mm_set1_epi16(static_cast<int16_t>(curve.rounding))),
        shift(_mm_cvtsi32_si128(curve.shift)),
        sixteen(curve.sixteen),
        integer(curve.integer) {}
  // Sixteen bytes through the curve where `sixteen` holds: by the integer
  // step (Integer, where `integer` holds) or the floating-point one.
  template <bool Integer>
  __m128i StepAs(__m128i v) const {
    return Integer ? SIF_ES_ToneSixteenInteger(v, multiplier, rounding, shift)
                   : SIF_ES_ToneSixteen(v, factor);
  }
  __m128i Step(__m128i v) const { return integer ? StepAs<true>(v) : StepAs<false>(v); }
};

// The sixteen bytes at o through the curve in place: by its vector steps
// where they hold, by the table where they do not.
inline void SIF_ES_ToneSixteenBytes(const SIF_ES_ToneSteps& steps, const uint8_t* table,
                                    uint8_t* o) {
  __m128i* p = reinterpret_cast<__m128i*>(o);
  if (steps.sixteen)
    _mm_storeu_si128(p, steps.Step(_mm_loadu_si128(p)));
  else
    SIF_ES_ToneBytes(table, o, 16);
}
#endif

// Where `stage` is a tone filter that scales this page's four-byte lines,
// its curve, so that the stage before it may write its lines scaled
// already and hand them on through SIF_ES_TRCPutScaledLine; NULL for any
// other stage or page.  Valid until the stage's next page start.
const SIF_ES_ToneCurve* SIF_ES_TRCScaling(const ES_Codec* stage);

// Hands on a line the tone filter would have scaled whole: its spans image
// spans only, covering the line in order, each pixel byte already through
// the table.  The line goes on as the filter's own output would: the same
// spans and pixels, its row not vouched for.
int SIF_ES_TRCPutScaledLine(ES_Codec* stage, ES_SpanLine* line);
