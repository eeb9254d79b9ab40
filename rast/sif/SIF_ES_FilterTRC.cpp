// The tone-scaling filter.
#include "rast/sif/SIF_ES_FilterTRC.h"

#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "rast/sif/SIF_ES_Filter.h"
#include "rast/sif/SIF_ES_Registry.h"

namespace {

constexpr int kPointKind = 91;

struct TRC {
  SIF_ES_Filter frame;
  SIF_ES_ToneCurve curve;  // made at page start
};

// The one formula of the filter, for a single byte and for runs of them.
inline uint8_t Scale(uint8_t v, float factor) {
  const float scaled = static_cast<float>(v) * factor + 0.5f;
  // Held in floating point first: a large percentage would overflow the
  // integer conversion, and a byte would otherwise wrap.
  const float held = scaled > 0.0f ? (scaled < 255.0f ? scaled : 255.0f) : 0.0f;
  return static_cast<uint8_t>(static_cast<int32_t>(held));
}

#ifdef __SSE2__
template <typename Scaler>
bool MatchesTable(const uint8_t* table, Scaler scale) {
  for (int v = 0; v < 256; v += 16) {
    uint8_t in[16], out[16];
    for (int k = 0; k < 16; ++k) in[k] = static_cast<uint8_t>(v + k);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     scale(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))));
    if (std::memcmp(out, table + v, 16) != 0) return false;
  }
  return true;
}

bool SixteenMatchesTable(float factor, const uint8_t* table) {
  const __m128 f = _mm_set1_ps(factor);
  return MatchesTable(table, [&](__m128i v) { return SIF_ES_ToneSixteen(v, f); });
}

// Finds fixed-point terms that give the table's every value, the finest
// shift first (a shift of at least 1 keeps the sums within packus's signed
// range); false where none near the factor does.
bool FindIntegerTerms(SIF_ES_ToneCurve* t) {
  for (int shift = 8; shift >= 1; --shift) {
    const double exact = static_cast<double>(t->factor) * static_cast<double>(1 << (shift + 8));
    if (!(exact >= 0.0 && exact < 65536.0)) continue;
    const int64_t near = static_cast<int64_t>(exact);
    for (int64_t m = near - 1; m <= near + 1; ++m) {
      if (m < 0 || m > 0xFFFF) continue;
      const int64_t half = int64_t{1} << (shift - 1);
      for (int64_t r = half - 2; r <= half + 2; ++r) {
        if (r < 0) continue;
        const __m128i mv = _mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(m)));
        const __m128i rv = _mm_set1_epi16(static_cast<int16_t>(r));
        const __m128i sv = _mm_cvtsi32_si128(shift);
        const auto integer = [&](__m128i v) { return SIF_ES_ToneSixteenInteger(v, mv, rv, sv); };
        if (MatchesTable(t->table, integer)) {
          t->multiplier = static_cast<uint16_t>(m);
          t->rounding = static_cast<uint16_t>(r);
          t->shift = static_cast<uint16_t>(shift);
          return true;
        }
      }
    }
  }
  return false;
}
#endif

// Four-byte pixels: a pixel equal to the one before it takes the answer
// that one got, so the blank and flat stretches of image spans cost one
// compare a pixel instead of four look-ups.
void ScalePixels(uint8_t* p, ptrdiff_t pixels, const uint8_t* table) {
  uint32_t last = 0, answer = 0;
  for (ptrdiff_t k = 0; k < pixels; ++k, p += 4) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    if (k == 0 || w != last) {
      last = w;
      for (int b = 0; b < 4; ++b) p[b] = table[p[b]];
      std::memcpy(&answer, p, 4);
    } else {
      std::memcpy(p, &answer, 4);
    }
  }
}
// The terms of one line's scaling, made once for all its spans, and the
// last pixel scaled with its answer, which the next span starts from: the
// image spans of a page are mostly white, and most begin with the colour
// the one before ended with.
struct LineScaler {
  const uint8_t* table;
  uint32_t last, answer;
#ifdef __SSE2__
  SIF_ES_ToneSteps steps;
#endif
  explicit LineScaler(const TRC* t)
      : table(t->curve.table),
        last(0),
        answer(0x01010101u * table[0])
#ifdef __SSE2__
        ,
        steps(t->curve)
#endif
  {
  }
};

// ScalePixels from one line's pixels into another's: the copy and the
// scaling in one pass.  A stretch of pixels equal to the last one scaled is
// written sixteen and four at a time; where SIF_ES_ToneSixteen holds, pixels that
// differ are scaled four at a time by it.
void ScalePixelsInto(const uint8_t* p, uint8_t* q, ptrdiff_t pixels, LineScaler* s) {
  uint32_t last = s->last, answer = s->answer;
  ptrdiff_t k = 0;
  while (k < pixels) {
    uint32_t w;
    std::memcpy(&w, p + 4 * k, 4);
    if (w != last) {
#ifdef __SSE2__
      if (s->steps.sixteen && k + 4 <= pixels) {
        const __m128i scaled =
            s->steps.Step(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * k)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 4 * k), scaled);
        std::memcpy(&last, p + 4 * (k + 3), 4);
        answer = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(scaled, 0xFF)));
        k += 4;
        continue;
      }
#endif
      last = w;
      uint8_t o[4];
      for (int b = 0; b < 4; ++b) o[b] = s->table[p[4 * k + b]];
      std::memcpy(&answer, o, 4);
      std::memcpy(q + 4 * k, &answer, 4);
      ++k;
      continue;
    }
#ifdef __SSE2__
    const __m128i same = _mm_set1_epi32(static_cast<int32_t>(last));
    const __m128i fill = _mm_set1_epi32(static_cast<int32_t>(answer));
    // The long white stretches of a page's image spans: sixteen pixels a
    // step, one test for all four loads.
    while (k + 16 <= pixels) {
      const __m128i* from = reinterpret_cast<const __m128i*>(p + 4 * k);
      const __m128i ab = _mm_and_si128(_mm_cmpeq_epi32(_mm_loadu_si128(from), same),
                                       _mm_cmpeq_epi32(_mm_loadu_si128(from + 1), same));
      const __m128i cd = _mm_and_si128(_mm_cmpeq_epi32(_mm_loadu_si128(from + 2), same),
                                       _mm_cmpeq_epi32(_mm_loadu_si128(from + 3), same));
      if (_mm_movemask_epi8(_mm_and_si128(ab, cd)) != 0xFFFF) break;
      __m128i* to = reinterpret_cast<__m128i*>(q + 4 * k);
      _mm_storeu_si128(to, fill);
      _mm_storeu_si128(to + 1, fill);
      _mm_storeu_si128(to + 2, fill);
      _mm_storeu_si128(to + 3, fill);
      k += 16;
    }
    while (k + 4 <= pixels) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * k));
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(v, same)) != 0xFFFF) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 4 * k), fill);
      k += 4;
    }
#endif
    while (k < pixels) {
      std::memcpy(&w, p + 4 * k, 4);
      if (w != last) break;
      std::memcpy(q + 4 * k, &answer, 4);
      ++k;
    }
  }
  s->last = last;
  s->answer = answer;
}

#ifdef __SSE2__
inline uint32_t Pixel(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// ScalePixelsInto where SIF_ES_ToneSixteen holds, for stretches of sixteen pixels
// and more.  A stretch of pixels equal to the last one scaled is tested
// sixteen at a time, and its end found in the same test, so that it is
// written whole and the pixels after it are scaled from there; pixels
// that differ are scaled four at a time while the next one differs from
// the one before it.  Gives the number of pixels scaled: the last fifteen
// or fewer are left to ScalePixelsInto.
template <bool Integer>
ptrdiff_t ScaleSixteenInto(const uint8_t* p, uint8_t* q, ptrdiff_t pixels, LineScaler* s) {
  const auto scale = [s](__m128i v) { return s->steps.StepAs<Integer>(v); };
  uint32_t last = s->last, answer = s->answer;
  const uint8_t* const stop = p + 4 * (pixels - 16);  // the last start of sixteen
  ptrdiff_t k = 0;
  while (k + 16 <= pixels) {
    if (Pixel(p + 4 * k) == last) {
      const __m128i same = _mm_set1_epi32(static_cast<int32_t>(last));
      const __m128i fill = _mm_set1_epi32(static_cast<int32_t>(answer));
      int mask = 0xFFFF;
      for (; k + 16 <= pixels; k += 16) {
        const __m128i* from = reinterpret_cast<const __m128i*>(p + 4 * k);
        // One byte a pixel, 0xFF where it is the same.
        const __m128i ab = _mm_packs_epi32(_mm_cmpeq_epi32(_mm_loadu_si128(from), same),
                                           _mm_cmpeq_epi32(_mm_loadu_si128(from + 1), same));
        const __m128i cd = _mm_packs_epi32(_mm_cmpeq_epi32(_mm_loadu_si128(from + 2), same),
                                           _mm_cmpeq_epi32(_mm_loadu_si128(from + 3), same));
        mask = _mm_movemask_epi8(_mm_packs_epi16(ab, cd));
        // All sixteen are written: those past the stretch's end are
        // written again below.
        __m128i* to = reinterpret_cast<__m128i*>(q + 4 * k);
        _mm_storeu_si128(to, fill);
        _mm_storeu_si128(to + 1, fill);
        _mm_storeu_si128(to + 2, fill);
        _mm_storeu_si128(to + 3, fill);
        if (mask != 0xFFFF) break;
      }
      if (mask == 0xFFFF) break;
      k += __builtin_ctz(~static_cast<unsigned>(mask));
      if (k + 16 > pixels) break;
    }
    const uint8_t* from = p + 4 * k;
    uint8_t* to = q + 4 * k;
    do {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                       scale(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from))));
      from += 16;
      to += 16;
    } while (from <= stop && Pixel(from) != Pixel(from - 4));
    k = (from - p) / 4;
    last = Pixel(from - 4);
    answer = Pixel(to - 4);
  }
  s->last = last;
  s->answer = answer;
  return k;
}
#endif

// Pixels from..to of one line scaled into the other's.
void ScaleStretch(const ES_SpanLine* line, ES_SpanLine* out, int32_t from, int32_t to,
                  LineScaler* scaler) {
  const uint8_t* p = line->pixels + static_cast<ptrdiff_t>(from) * 4;
  uint8_t* q = out->pixels + static_cast<ptrdiff_t>(from) * 4;
  const ptrdiff_t pixels = to - from + 1;
  ptrdiff_t done = 0;
#ifdef __SSE2__
  if (scaler->steps.sixteen && pixels >= 16)
    done = scaler->steps.integer ? ScaleSixteenInto<true>(p, q, pixels, scaler)
                           : ScaleSixteenInto<false>(p, q, pixels, scaler);
#endif
  ScalePixelsInto(p + 4 * done, q + 4 * done, pixels - done, scaler);
}

// Whether the line's spans are in order without overlap, so that each
// image span's pixels can be scaled straight into the next stage's line.
bool Ordered(const ES_SpanLine* line) {
  int32_t previousX1 = -1;
  for (int32_t i = 0; i < line->spanCount; ++i) {
    if (line->spans[i].x0 <= previousX1) return false;
    previousX1 = line->spans[i].x1;
  }
  return true;
}

TRC* Self(ES_Codec* c) { return reinterpret_cast<TRC*>(c); }

int PutLine(ES_Codec* c, ES_SpanLine* line) {
  TRC* t = Self(c);
  SIF_ES_Filter* f = &t->frame;
  ES_SpanLine* out = SIF_ES_FilterFrameOutputLine(f);
  if (out == nullptr) return -1;
  const int32_t n = SIF_ES_FilterChannels(f);
  // A line its maker vouches for has its spans in order.
  const bool vouched = ES_LineVouched(line, f->width);
  if (n == 4 && (vouched || Ordered(line))) {
    // The spans are copied and each image span's pixels scaled from the
    // line into the next stage's in one walk: the pixels under solid spans,
    // which nothing past this stage reads, are not moved, so a line of
    // paper with a picture in it costs the picture alone.  Image spans
    // that meet, as every span past the digital filter does, are scaled as
    // one stretch: a page's short spans would otherwise pay each its own
    // way into and out of the scaling's steps.
    LineScaler scaler(t);
    const int32_t count = line->spanCount;
    // Held apart from the lines: each span stored may alias them.
    const ES_Span* const spans = line->spans;
    ES_Span* const outSpans = out->spans;
    uint8_t* const outPixels = out->pixels;
    const uint8_t* const table = t->curve.table;
    // Paper's answer and the last other solid colour's: a page's text
    // spans are mostly black and paper by turns.
    const uint32_t paper = 0x01010101u * table[0];
    uint32_t lastColour = 0, lastAnswer = paper;
    int32_t from = -1;  // where the stretch of meeting image spans began
    for (int32_t i = 0; i < count; ++i) {
      const ES_Span& s = spans[i];
      ES_Span& d = outSpans[i];
      d = s;
      if (s.flags & ES_SPAN_IMAGE) {
        d.pixels = outPixels + static_cast<ptrdiff_t>(s.x0) * 4;
        if (from < 0) from = s.x0;
        const ES_Span* after = i + 1 < count ? &spans[i + 1] : nullptr;
        if (after == nullptr || !(after->flags & ES_SPAN_IMAGE) || after->x0 != s.x1 + 1) {
          ScaleStretch(line, out, from, s.x1, &scaler);
          from = -1;
        }
      } else {
        uint32_t colour;
        std::memcpy(&colour, s.color, 4);
        if (colour == 0) {
          std::memcpy(d.color, &paper, 4);
        } else {
          if (colour != lastColour) {
            const uint8_t answer[4] = {table[s.color[0]], table[s.color[1]], table[s.color[2]],
                                       table[s.color[3]]};
            std::memcpy(&lastAnswer, answer, 4);
            lastColour = colour;
          }
          std::memcpy(d.color, &lastAnswer, 4);
        }
      }
    }
    out->spanCount = count;
    out->imageKind = line->imageKind;
    // The answer's spans are the line's, in their order: as sound as its.
    SIF_ES_FilterVouch(out, vouched, f->width, n);
    ES_Codec* next = f->base.next;
    const int r = next->ops.PutLine(next, out);
    SIF_ES_FilterFrameGiveBack(f, line);
    return r;
  }
  ES_CopySpanLine(line, out, n, f->services);
  const int32_t colours = n < 4 ? n : 4;
  for (int32_t i = 0; i < out->spanCount; ++i) {
    ES_Span& s = out->spans[i];
    if (s.flags & ES_SPAN_IMAGE) {
      uint8_t* p = out->pixels + static_cast<ptrdiff_t>(s.x0) * n;
      const ptrdiff_t pixels = static_cast<ptrdiff_t>(s.x1 - s.x0 + 1);
      if (n == 4) ScalePixels(p, pixels, t->curve.table);
      else SIF_ES_ToneBytes(t->curve.table, p, pixels * n);
    } else {
      for (int32_t k = 0; k < colours; ++k) s.color[k] = t->curve.table[s.color[k]];
    }
  }
  ES_Codec* next = f->base.next;
  const int r = next->ops.PutLine(next, out);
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
  TRC* t = Self(c);
  SIF_ES_Filter* f = &t->frame;
  if (SIF_ES_FilterFrameStartPage(f, width, height, format, PutLine, EndPage) != 0) return -1;
  t->curve.factor = static_cast<float>(f->param) / 100.0f;
  bool identity = true;
  for (int v = 0; v < 256; ++v) {
    t->curve.table[v] = Scale(static_cast<uint8_t>(v), t->curve.factor);
    identity = identity && t->curve.table[v] == v;
  }
#ifdef __SSE2__
  t->curve.sixteen = SixteenMatchesTable(t->curve.factor, t->curve.table);
  t->curve.integer = t->curve.sixteen && FindIntegerTerms(&t->curve);
#endif
  // A curve that changes no byte hands every line on as it came.
  if (identity && f->inputKind == ES_KIND_SPAN) f->base.ops.PutLine = SIF_ES_FilterForwardLine;
  ES_Codec* next = f->base.next;
  return next->ops.StartPage(next, width, height, format);
}

}  // namespace

const SIF_ES_ToneCurve* SIF_ES_TRCScaling(const ES_Codec* stage) {
  // The filter's own PutLine is there only while a page of span lines is
  // scaled; four-byte pixels are the ones its ordered walk scales whole.
  if (stage == nullptr || stage->ops.PutLine != PutLine) return nullptr;
  const TRC* t = reinterpret_cast<const TRC*>(stage);
  return SIF_ES_FilterChannels(&t->frame) == 4 ? &t->curve : nullptr;
}

int SIF_ES_TRCPutScaledLine(ES_Codec* stage, ES_SpanLine* line) {
  if (stage->ops.PutLine != PutLine) return -1;
  line->rowsCurrent = 0;
  return SIF_ES_FilterForwardLine(stage, line);
}

uint8_t SIF_ES_TRCScale(uint8_t v, int32_t percentage) {
  return Scale(v, static_cast<float>(percentage) / 100.0f);
}

ES_Codec* SIF_ES_FilterTRCCreate(int32_t percentage, int32_t inputKind, int32_t depthA,
                                 const int32_t* formatA, int32_t depthB, const int32_t* formatB,
                                 ES_Codec* next, ES_LineStore* lineStore, ES_Sys* services) {
  SIF_ES_Filter* f = SIF_ES_FilterFrameCreate(
      sizeof(TRC), SIF_ES_FilterGetNeeds(SIF_FILTER_TONE), SIF_ES_TRC_MODULE, kPointKind,
      percentage, inputKind, depthA, formatA, depthB, formatB, next, lineStore, services);
  if (f == nullptr) return nullptr;
  SIF_ES_FilterTRCInitOps(&f->base);
  return &f->base;
}

void SIF_ES_FilterTRCInitOps(ES_Codec* filter) {
  SIF_ES_FilterFrameInitOps(reinterpret_cast<SIF_ES_Filter*>(filter), StartPage, EndPage);
}
