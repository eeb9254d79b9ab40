// Gradient angles and row resampling for the image smoothing.  Positions
// are fixed point: one source step is M = n floor(0x3FFFFFFF / n) for a
// destination extent n, so the steps need one division per resample and
// the 8-bit weight of a position f is (f + 0x8000) >> 22.  Steps and
// positions are 64-bit: a shrink's step is a multiple of M and passes 32
// bits once the source is four times the destination.
#include "Library/Decomposer/Imager/IMG_Resample.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <emmintrin.h>
#define IMG_HAVE_SSE2_FORM 1
#else
#define IMG_HAVE_SSE2_FORM 0
#endif

namespace {

// entry i = floor(atan(i / 256) x 32768 / pi)
struct ArctanTable {
  uint16_t t[256];
  ArctanTable() {
    for (int i = 0; i < 256; ++i)
      t[i] = static_cast<uint16_t>(std::floor(std::atan(i / 256.0) * 32768.0 / 3.14159265358979323846));
  }
};

const ArctanTable& Arctan() {
  static const ArctanTable table;
  return table;
}

std::atomic<bool> gSSE2{false};

constexpr int64_t kUnitSpan = 0x3FFFFFFF;

int Weight(int64_t position) { return static_cast<int>((position + 0x8000) >> 22); }

uint8_t Blend(int a, int b, int w) { return static_cast<uint8_t>(a + ((w * (b - a) + 128) >> 8)); }

// One source row of `width` pixels into `out` of `newWidth` pixels.
void ResampleRow(const uint8_t* s, int width, int channels, uint8_t* out, int newWidth, bool nearest) {
  const int c = channels;
  if (newWidth == width) {
    std::memcpy(out, s, static_cast<size_t>(width) * c);
    return;
  }
  if (newWidth == 2 * width) {
    for (int k = 0; k < width; ++k)
      for (int ch = 0; ch < c; ++ch) {
        if (nearest) {
          out[(2 * k) * c + ch] = out[(2 * k + 1) * c + ch] = s[k * c + ch];
          continue;
        }
        if (k == 0) {
          out[ch] = s[ch];
          continue;
        }
        const int p = s[(k - 1) * c + ch], q = s[k * c + ch];
        out[(2 * k - 1) * c + ch] = static_cast<uint8_t>((3 * p + q + 2) >> 2);
        out[(2 * k) * c + ch] = static_cast<uint8_t>((p + 3 * q + 2) >> 2);
      }
    if (!nearest)
      for (int ch = 0; ch < c; ++ch) out[(2 * width - 1) * c + ch] = s[(width - 1) * c + ch];
    return;
  }
  const int64_t unit = kUnitSpan / newWidth;
  const int64_t m = newWidth * unit, step = width * unit;
  const bool stretch = newWidth > width;
  int64_t pos = stretch ? m - (m - step) / 2 : (step - m) >> 1;
  int first = 0, second = stretch ? 0 : (width > 1 ? 1 : 0);
  auto moveOn = [&] {
    first = second;
    if (second < width - 1) ++second;
  };
  for (int j = 0; j < newWidth; ++j) {
    const int w = Weight(pos);
    for (int ch = 0; ch < c; ++ch) {
      const int a = s[first * c + ch], b = s[second * c + ch];
      out[j * c + ch] = nearest ? static_cast<uint8_t>(w < 128 ? a : b) : Blend(a, b, w);
    }
    pos += step;
    if (stretch) {
      if (pos >= m) {
        pos -= m;
        moveOn();
      }
    } else {
      while (pos >= m) {
        pos -= m;
        // The pair's second member stops at the last pixel.
        first = second;
        if (second < width - 1) ++second;
      }
    }
  }
}

using BlendForm = void (*)(uint8_t*, const uint8_t*, const uint8_t*, int, int);

void BlendRowsSSE2Form(uint8_t* out, const uint8_t* a, const uint8_t* b, int w, int n) {
  IMG_Kernel_BlendRowsSSE2(out, a, b, w, n);
}

// The processor is asked once per process, and the row blend it allows is
// picked then, not tested again for every row.
BlendForm ChosenBlend() {
  static const BlendForm form = [] {
    IMG_Kernel_DetectSSE2();
    return IMG_Kernel_HasSSE2() ? BlendRowsSSE2Form : IMG_Kernel_BlendRowsPlain;
  }();
  return form;
}

void WriteBlend(uint8_t* out, const uint8_t* a, const uint8_t* b, int w, int length, bool nearest) {
  if (nearest) std::memcpy(out, w < 128 ? a : b, static_cast<size_t>(length));
  else IMG_Kernel_BlendRows(out, a, b, w, length);
}

int Resample(IMG_ResampleImage* im, uint16_t newWidth, uint16_t newHeight, bool nearest) {
  if (im == nullptr || im->channels < 1 || im->channels > 4 || im->pixels == nullptr ||
      im->output == nullptr || im->scratchA == nullptr || im->scratchB == nullptr ||
      im->width == 0 || im->height == 0 || newWidth == 0 || newHeight == 0 ||
      im->rowBytes < im->width * im->channels)
    return -1;
  if (!nearest) ChosenBlend();
  const int c = im->channels, w = im->width, h = im->height;
  const int outRow = newWidth * c;
  auto src = [&](int row) { return im->pixels + static_cast<size_t>(row) * im->rowBytes; };
  auto dst = [&](int row) { return im->output + static_cast<size_t>(row) * outRow; };
  uint8_t* older = im->scratchA;
  uint8_t* newer = im->scratchB;
  auto row = [&](int r, uint8_t* into) { ResampleRow(src(r), w, c, into, newWidth, nearest); };
  if (newHeight == h) {
    for (int r = 0; r < h; ++r) row(r, dst(r));
  } else if (newHeight == 2 * h) {
    row(0, older);
    std::memcpy(dst(0), older, static_cast<size_t>(outRow));
    for (int k = 1; k < h; ++k) {
      row(k, newer);
      if (nearest) {
        std::memcpy(dst(2 * k - 1), older, static_cast<size_t>(outRow));
        std::memcpy(dst(2 * k), newer, static_cast<size_t>(outRow));
      } else {
        IMG_Kernel_BlendRows(dst(2 * k - 1), older, newer, 64, outRow);
        IMG_Kernel_BlendRows(dst(2 * k), older, newer, 192, outRow);
      }
      std::swap(older, newer);
    }
    std::memcpy(dst(2 * h - 1), older, static_cast<size_t>(outRow));
  } else {
    const int64_t unit = kUnitSpan / newHeight;
    const int64_t m = newHeight * unit, step = h * unit;
    const bool enlarge = newHeight > h;
    int64_t pos = enlarge ? m - (m - step) / 2 : (step - m) >> 1;
    int next = enlarge ? 1 : 2;
    row(0, older);
    row(enlarge || h < 2 ? 0 : 1, newer);
    // Each step past M brings in the next source row; past the last one
    // the two rows only swap.
    auto moveOn = [&] {
      if (next < h) row(next++, older);
      std::swap(older, newer);
    };
    for (int r = 0; r < newHeight; ++r) {
      WriteBlend(dst(r), older, newer, Weight(pos), outRow, nearest);
      pos += step;
      if (enlarge) {
        if (pos >= m) {
          pos -= m;
          moveOn();
        }
      } else {
        while (pos >= m) {
          pos -= m;
          moveOn();
        }
      }
    }
  }
  im->width = newWidth;
  im->rowBytes = static_cast<uint16_t>(outRow);
  im->height = newHeight;
  im->pixels = im->output;
  return 0;
}

}  // namespace

uint16_t IMG_Kernel_QuadrantAngle(uint32_t n, uint32_t m) {
  if (n == m) return 0x2000;
  const uint16_t* t = Arctan().t;
  if (n < m) return static_cast<uint16_t>(0x4000 - t[static_cast<uint64_t>(n) * 256 / m]);
  return t[static_cast<uint64_t>(m) * 256 / n];
}

uint16_t IMG_Kernel_GradientAngle(int32_t v, int32_t h) {
  // Magnitudes in 64 bits: the most negative value has no positive twin.
  auto mag = [](int32_t x) { return static_cast<uint32_t>(x < 0 ? -static_cast<int64_t>(x) : x); };
  if (v >= 0 && h <= 0) return IMG_Kernel_QuadrantAngle(mag(h), mag(v));
  if (v >= 0) return static_cast<uint16_t>(0x4000 + IMG_Kernel_QuadrantAngle(mag(v), mag(h)));
  if (h >= 0) return IMG_Kernel_QuadrantAngle(mag(h), mag(v));
  return static_cast<uint16_t>(0x4000 + IMG_Kernel_QuadrantAngle(mag(v), mag(h)));
}

void IMG_Kernel_DetectSSE2() {
#if IMG_HAVE_SSE2_FORM
  unsigned a = 0, b = 0, c = 0, d = 0;
  // __get_cpuid checks the highest leaf first: a processor without leaf 1
  // leaves the flag as it was.
  if (__get_cpuid(1, &a, &b, &c, &d) != 0 && (d & (1u << 26)) != 0) gSSE2.store(true);
#endif
}

bool IMG_Kernel_HasSSE2() { return gSSE2.load(); }

void IMG_Kernel_BlendRowsPlain(uint8_t* out, const uint8_t* a, const uint8_t* b, int w, int n) {
  for (int i = 0; i < n; ++i) out[i] = Blend(a[i], b[i], w);
}

bool IMG_Kernel_BlendRowsSSE2(uint8_t* out, const uint8_t* a, const uint8_t* b, int w, int n) {
#if IMG_HAVE_SSE2_FORM
  const __m128i zero = _mm_setzero_si128();
  const __m128i wb = _mm_set1_epi16(static_cast<int16_t>(w));
  const __m128i wa = _mm_set1_epi16(static_cast<int16_t>(256 - w));
  const __m128i half = _mm_set1_epi16(128);
  auto sixteen = [&](const uint8_t* pa, const uint8_t* pb) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pa));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb));
    auto lanes = [&](__m128i x, __m128i y) {
      const __m128i s = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(x, wa), _mm_mullo_epi16(y, wb)), half);
      return _mm_srli_epi16(s, 8);
    };
    const __m128i lo = lanes(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero));
    const __m128i hi = lanes(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero));
    return _mm_packus_epi16(lo, hi);
  };
  // Bytes before the destination's first 16-byte boundary and after the
  // last whole 16 go through temporaries, so nothing beyond the rows is
  // read or written.
  auto partial = [&](int from, int count) {
    alignas(16) uint8_t ta[16] = {}, tb[16] = {}, to[16];
    std::memcpy(ta, a + from, static_cast<size_t>(count));
    std::memcpy(tb, b + from, static_cast<size_t>(count));
    _mm_store_si128(reinterpret_cast<__m128i*>(to), sixteen(ta, tb));
    std::memcpy(out + from, to, static_cast<size_t>(count));
  };
  int i = 0;
  const int head = static_cast<int>((16 - (reinterpret_cast<uintptr_t>(out) & 15)) & 15);
  if (head > 0) {
    const int count = head < n ? head : n;
    partial(0, count);
    i = count;
  }
  for (; i + 16 <= n; i += 16)
    _mm_store_si128(reinterpret_cast<__m128i*>(out + i), sixteen(a + i, b + i));
  if (i < n) partial(i, n - i);
  return true;
#else
  (void)out, (void)a, (void)b, (void)w, (void)n;
  return false;
#endif
}

void IMG_Kernel_BlendRows(uint8_t* out, const uint8_t* a, const uint8_t* b, int w, int n) {
  if (n <= 0) return;
  ChosenBlend()(out, a, b, w, n);
}

int IMG_Kernel_ResampleLinear(IMG_ResampleImage* image, uint16_t newWidth, uint16_t newHeight) {
  return Resample(image, newWidth, newHeight, false);
}

int IMG_Kernel_ResampleNearest(IMG_ResampleImage* image, uint16_t newWidth, uint16_t newHeight) {
  return Resample(image, newWidth, newHeight, true);
}
