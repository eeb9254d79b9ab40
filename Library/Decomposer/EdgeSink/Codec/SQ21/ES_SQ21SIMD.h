// The register steps of the Square21 kernels' MMX and SSE forms, open to
// their tests: each works on the low bytes of a register.
#pragma once

#if defined(__x86_64__)

#include <emmintrin.h>

#include <cstdint>

// Arithmetic M on every byte of p with the same bytes of the four error
// words (left, up, up-right, up + 3).
__m128i ES_SQ21SimdDiffuseM(__m128i p, __m128i l, __m128i u, __m128i q1, __m128i q3);
// The largest absolute byte difference over the bytes of byteMask (0xFF per
// byte); with reserve255 a byte of 255 in b makes it 255.  Sse: with the
// unsigned byte maximum; otherwise with MMX's saturating operations.
template <bool Sse>
int32_t ES_SQ21SimdDistance(__m128i a, __m128i b, int32_t byteMask, bool reserve255);
// Every byte of 255 becomes 254.
template <bool Sse>
__m128i ES_SQ21SimdCap254(__m128i x);

#endif
