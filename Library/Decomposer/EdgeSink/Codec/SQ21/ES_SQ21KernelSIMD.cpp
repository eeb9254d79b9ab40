// Square21 line kernels: the MMX and SSE forms of the multi-byte members.
//
// A pixel is held in the low bytes of one register for the distance
// (byte-wise absolute differences, then a maximum in two shift-and-compare
// steps), the error word (byte-wise subtraction) and the MMX diffusion
// arithmetic (bytes widened to 16 bits, shifted, summed with saturation and
// packed back with saturation).  The "MMX" forms keep to the operations MMX
// has, on SSE2 registers: the unsigned byte maximum is formed from
// saturating subtraction and addition, and no MMX register is used, so there
// is no floating-point state to give back.  The "SSE" forms use the
// unsigned byte maximum and minimum.  Only built on x86-64, where SSE2 is
// always present.
#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21Kernel.h"

#if defined(__x86_64__)

#include <emmintrin.h>

#include <cstring>

#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21KernelFrame.h"
#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21SIMD.h"

namespace {

using sq21::kB01;
using sq21::kB02;
using sq21::kB03;
using sq21::kB13;

__m128i Load4(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}

void Store4(uint8_t* p, __m128i x) {
  const int32_t v = _mm_cvtsi128_si32(x);
  std::memcpy(p, &v, 4);
}

__m128i Load2(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return _mm_cvtsi32_si128(int32_t(v));
}

void Store2(uint8_t* p, __m128i x) {
  const uint16_t v = uint16_t(_mm_cvtsi128_si32(x));
  std::memcpy(p, &v, 2);
}

template <bool Sse>
__m128i MaxU8(__m128i a, __m128i b) {
  if constexpr (Sse) {
    return _mm_max_epu8(a, b);
  } else {
    return _mm_adds_epu8(_mm_subs_epu8(a, b), b);
  }
}

constexpr int32_t ByteMask(unsigned bytes) {
  uint32_t m = 0;
  for (int i = 0; i < 4; ++i)
    if (bytes & (1u << i)) m |= 0xFFu << (8 * i);
  return int32_t(m);
}

__m128i Widen(__m128i x) { return _mm_unpacklo_epi8(x, x); }

}  // namespace

__m128i ES_SQ21SimdDiffuseM(__m128i p, __m128i l, __m128i u, __m128i q1, __m128i q3) {
  const __m128i bias = _mm_set1_epi8(char(0x80));
  __m128i sum = _mm_srai_epi16(Widen(_mm_xor_si128(p, bias)), 5);
  sum = _mm_adds_epi16(sum, _mm_srai_epi16(Widen(q3), 8));
  sum = _mm_adds_epi16(sum, _mm_srai_epi16(Widen(q1), 8));
  sum = _mm_adds_epi16(sum, _mm_srai_epi16(Widen(u), 7));
  sum = _mm_adds_epi16(sum, _mm_srai_epi16(Widen(l), 6));
  sum = _mm_srai_epi16(sum, 3);
  return _mm_xor_si128(_mm_packs_epi16(sum, sum), bias);
}

template <bool Sse>
int32_t ES_SQ21SimdDistance(__m128i a, __m128i b, int32_t byteMask, bool reserve255) {
  __m128i d = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
  if (reserve255) d = _mm_or_si128(d, _mm_cmpeq_epi8(b, _mm_set1_epi8(char(0xFF))));
  d = _mm_and_si128(d, _mm_cvtsi32_si128(byteMask));
  d = MaxU8<Sse>(d, _mm_srli_epi64(d, 16));
  d = MaxU8<Sse>(d, _mm_srli_epi64(d, 8));
  return _mm_cvtsi128_si32(d) & 0xFF;
}
template int32_t ES_SQ21SimdDistance<false>(__m128i, __m128i, int32_t, bool);
template int32_t ES_SQ21SimdDistance<true>(__m128i, __m128i, int32_t, bool);

template <bool Sse>
__m128i ES_SQ21SimdCap254(__m128i x) {
  if constexpr (Sse) {
    return _mm_min_epu8(x, _mm_set1_epi8(char(0xFE)));
  } else {
    const __m128i full = _mm_cmpeq_epi8(x, _mm_set1_epi8(char(0xFF)));
    return _mm_sub_epi8(x, _mm_and_si128(full, _mm_set1_epi8(1)));
  }
}
template __m128i ES_SQ21SimdCap254<false>(__m128i);
template __m128i ES_SQ21SimdCap254<true>(__m128i);

namespace {

// A four-byte member: distance over DistBytes, replacement of ReplBytes with
// the error word over all four bytes (bytes not replaced give 0), arithmetic
// M over all four bytes.
template <bool Sse, unsigned DistBytes, unsigned ReplBytes, unsigned LitBytes, bool Cap254>
struct Member4 {
  static constexpr int32_t kBytes = 4;
  using Codes = sq21::PlainMember<4, 0, 0, 0, sq21::Arith::W, 0, LitBytes, 0>;

  static bool Same(const uint8_t* a, const uint8_t* b) { return sq21::Equal<4>(a, b); }

  static int32_t Distance(const uint8_t* px, const uint8_t* q) {
    return ES_SQ21SimdDistance<Sse>(Load4(px), Load4(q), ByteMask(DistBytes), Cap254);
  }

  static bool Replace(uint8_t* px, const uint8_t* q, uint8_t* err) {
    const __m128i a = Load4(px);
    const __m128i m = _mm_cvtsi32_si128(ByteMask(ReplBytes));
    const __m128i n = _mm_or_si128(_mm_and_si128(Load4(q), m), _mm_andnot_si128(m, a));
    const __m128i e = _mm_sub_epi8(a, n);
    Store4(px, n);
    Store4(err, e);
    return _mm_cvtsi128_si32(e) != 0;
  }

  static void Diffuse(uint8_t* px, const uint8_t* l, const uint8_t* u, const uint8_t* q1,
                      const uint8_t* q3) {
    __m128i r = ES_SQ21SimdDiffuseM(Load4(px), Load4(l), Load4(u), Load4(q1), Load4(q3));
    if constexpr (Cap254) r = ES_SQ21SimdCap254<Sse>(r);
    Store4(px, r);
  }

  static void Literal(ES_SQ21LineState* s, const uint8_t* px, const uint8_t* left) {
    Codes::Literal(s, px, left);
  }
};

// Two channels: distance and error word byte by byte as in the plain form,
// arithmetic M on both bytes.
struct MemberTwo {
  static constexpr int32_t kBytes = 2;
  using Plain = sq21::PlainMember<2, kB01, kB01, kB01, sq21::Arith::S, kB01, kB01, 0>;

  static bool Same(const uint8_t* a, const uint8_t* b) { return sq21::Equal<2>(a, b); }
  static int32_t Distance(const uint8_t* px, const uint8_t* q) { return Plain::Distance(px, q); }
  static bool Replace(uint8_t* px, const uint8_t* q, uint8_t* err) {
    return Plain::Replace(px, q, err);
  }
  static void Diffuse(uint8_t* px, const uint8_t* l, const uint8_t* u, const uint8_t* q1,
                      const uint8_t* q3) {
    Store2(px, ES_SQ21SimdDiffuseM(Load2(px), Load2(l), Load2(u), Load2(q1), Load2(q3)));
  }
  static void Literal(ES_SQ21LineState* s, const uint8_t* px, const uint8_t* left) {
    Plain::Literal(s, px, left);
  }
};

template <bool Sse>
using Rgb = Member4<Sse, kB03, kB03, kB02, false>;
template <bool Sse>
using Four = Member4<Sse, kB03, kB03, kB03, false>;
template <bool Sse>
using TagLast = Member4<Sse, kB03, kB02, kB03, false>;
template <bool Sse>
using TagFirst = Member4<Sse, kB13, kB13, kB03, false>;
template <bool Sse>
using Rgb255 = Member4<Sse, kB03, kB03, kB02, true>;

}  // namespace

// The two-channel SSE form is the MMX one: neither uses a byte maximum.
ES_SQ21LineState* ES_SQ21Kernel1MMX(ES_SQ21LineState* s, const uint8_t* src) {
  return sq21::CodeLine<MemberTwo>(s, src);
}
ES_SQ21LineState* ES_SQ21Kernel1SSE(ES_SQ21LineState* s, const uint8_t* src) {
  return sq21::CodeLine<MemberTwo>(s, src);
}
ES_SQ21LineState* ES_SQ21Kernel2MMX(ES_SQ21LineState* s, const uint8_t* src) {
  return sq21::CodeLine<Rgb<false>>(s, src);
}
ES_SQ21LineState* ES_SQ21Kernel2SSE(ES_SQ21LineState* s, const uint8_t* src) {
  return sq21::CodeLine<Rgb<true>>(s, src);
}
ES_SQ21LineState* ES_SQ21Kernel3MMX(ES_SQ21LineState* s, const uint8_t* src) {
  return sq21::CodeLine<Four<false>>(s, src);
}
ES_SQ21LineState* ES_SQ21Kernel3SSE(ES_SQ21LineState* s, const uint8_t* src) {
  return sq21::CodeLine<Four<true>>(s, src);
}
ES_SQ21LineState* ES_SQ21Kernel31MMX(ES_SQ21LineState* s, const uint8_t* src) {
  return sq21::CodeLine<TagLast<false>>(s, src);
}
ES_SQ21LineState* ES_SQ21Kernel31SSE(ES_SQ21LineState* s, const uint8_t* src) {
  return sq21::CodeLine<TagLast<true>>(s, src);
}
ES_SQ21LineState* ES_SQ21Kernel55MMX(ES_SQ21LineState* s, const uint8_t* src) {
  return sq21::CodeLine<TagFirst<false>>(s, src);
}
ES_SQ21LineState* ES_SQ21Kernel55SSE(ES_SQ21LineState* s, const uint8_t* src) {
  return sq21::CodeLine<TagFirst<true>>(s, src);
}
ES_SQ21LineState* ES_SQ21Kernel130MMX(ES_SQ21LineState* s, const uint8_t* src) {
  return sq21::CodeLine<Rgb255<false>>(s, src);
}
ES_SQ21LineState* ES_SQ21Kernel130SSE(ES_SQ21LineState* s, const uint8_t* src) {
  return sq21::CodeLine<Rgb255<true>>(s, src);
}

#endif
