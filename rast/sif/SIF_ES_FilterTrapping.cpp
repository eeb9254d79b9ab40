// The trapping filter.
#include "rast/sif/SIF_ES_FilterTrapping.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <immintrin.h>
#define SIF_TRAP_WIDE_STEPS 1
#endif

#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "rast/sif/SIF_ES_Filter.h"
#include "rast/sif/SIF_ES_Registry.h"
#include "rast/sys/ES_Sys.h"

namespace {

constexpr int kPointKind = 131;
constexpr int kSlots = 5;
constexpr int32_t kPixel = 4;
constexpr int32_t kMargin = 2;        // zero pixels either side of a row: the widest reach
constexpr uint8_t kClassInk = 1;      // some byte is non-zero
constexpr uint8_t kClassDark = 2;     // some black component is dark
constexpr uint32_t kTenBits = 0x3FF;
constexpr int32_t kSlack = 4;         // pixels and marks past a row that a four-wide step may touch
constexpr int32_t kJoinGap = 32;      // dark spans at most this far apart are marked as one run

struct Params {
  uint32_t flags;
  uint8_t darkK, lightK, colourLow, colourHigh, averageMin;
  uint32_t inkLimit;
  uint8_t cMax[4];  // [1..3]: rich black's most channel 1..3
  uint8_t richKMin;
  uint8_t cSet[4];  // [1..3]: rich black's new channel 1..3
};

void ReadParams(const uint8_t* b, Params* p) {
  p->flags = SIF_ES_Le32(b + SIF_TRAP_FLAGS);
  p->darkK = b[SIF_TRAP_DARK_K];
  p->lightK = b[SIF_TRAP_LIGHT_K];
  p->colourLow = b[SIF_TRAP_COLOUR_LOW];
  p->colourHigh = b[SIF_TRAP_COLOUR_HIGH];
  p->averageMin = b[SIF_TRAP_AVERAGE_MIN];
  p->inkLimit = SIF_ES_Le32(b + SIF_TRAP_INK_LIMIT) & kTenBits;
  p->cMax[0] = 0;
  p->cMax[1] = b[SIF_TRAP_C1_MAX];
  p->cMax[2] = b[SIF_TRAP_C2_MAX];
  p->cMax[3] = b[SIF_TRAP_C3_MAX];
  p->richKMin = b[SIF_TRAP_RICH_K_MIN];
  p->cSet[0] = 0;
  p->cSet[1] = b[SIF_TRAP_C1_SET];
  p->cSet[2] = b[SIF_TRAP_C2_SET];
  p->cSet[3] = b[SIF_TRAP_C3_SET];
}

struct Slot {
  // Copy of the input line; each span's class in spare[2].  Its pixels are
  // the unpacked row's own (pixel x at row + (x + kMargin) x 4), so an
  // image span's pixels land where the row keeps them.
  ES_SpanLine line;
  uint8_t* row;      // every pixel of the line, pixel x at (x + kMargin) x 4
  uint8_t hasHigh;   // bit c: some pixel has colour channel c at or above colourHigh
  uint8_t cls;
  bool ordered;      // spans in order without overlap: a solid span's row pixels are its colour
  bool filled;       // the solid spans' pixels are in the row
  // Rows alike once filled share a number, told when a window first takes
  // the row (0 until then).
  uint32_t version;
};

struct Trapping {
  SIF_ES_Filter frame;
  Params p;
  Slot slots[kSlots];
  uint8_t* white;
  // For the window of the dark span being trapped: light[i] all ones when
  // some window row has a light pixel at row position i (margins
  // included), zero when none has; high[c][i] the same for colour channel
  // c at or above colourHigh.
  int32_t* light;
  int32_t* high[4];
  int32_t half;  // 1 for the 3 x 3 window, 2 for 5 x 5
  // The marks hold the window of rows numbered marked[0..markedRows) (in
  // order, each once) for the dark runs of a centre row numbered
  // markedCentre; markedRows 0 when they hold none.
  uint32_t marked[2 * kMargin + 1];
  int32_t markedRows;
  uint32_t markedCentre;
  uint32_t lastVersion;
  int32_t writeSlot, linesReceived, outputSlot, linesOutput;
};

Trapping* Self(ES_Codec* c) { return reinterpret_cast<Trapping*>(c); }

uint8_t& SpanClass(ES_Span& s) { return s.spare[2]; }

inline uint8_t PixelClass(const uint8_t* px, uint8_t darkK) {
  uint32_t word;
  std::memcpy(&word, px, 4);
  return static_cast<uint8_t>((word != 0 ? kClassInk : 0) | (px[0] >= darkK ? kClassDark : 0));
}

// The highest value of each channel over count pixels from px on.
void HighestChannels(const uint8_t* px, int32_t count, uint8_t* highest) {
  int32_t x = 0;
  std::memset(highest, 0, kPixel);
#ifdef __SSE2__
  if (count >= 4) {
    // Sixteen pixels a step into two highs, so that no step waits on the
    // one before it, then fours; a highest does not change for a pixel
    // taken twice, so a last part of one to three pixels is taken as the
    // span's last four.
    auto load = [px](int32_t at) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + static_cast<ptrdiff_t>(at) * kPixel));
    };
    __m128i four = load(0), other = four;
    for (x = 4; x + 16 <= count; x += 16) {
      four = _mm_max_epu8(four, _mm_max_epu8(load(x), load(x + 4)));
      other = _mm_max_epu8(other, _mm_max_epu8(load(x + 8), load(x + 12)));
    }
    for (; x + 4 <= count; x += 4) four = _mm_max_epu8(four, load(x));
    if (x < count) other = _mm_max_epu8(other, load(count - 4));
    four = _mm_max_epu8(four, other);
    four = _mm_max_epu8(four, _mm_srli_si128(four, 8));
    four = _mm_max_epu8(four, _mm_srli_si128(four, 4));
    const uint32_t word = static_cast<uint32_t>(_mm_cvtsi128_si32(four));
    std::memcpy(highest, &word, kPixel);
    return;
  }
#endif
  for (; x < count; ++x)
    for (int32_t c = 0; c < kPixel; ++c)
      highest[c] = std::max(highest[c], px[x * kPixel + c]);
}

void Classify(Trapping* t, Slot& slot) {
  ES_SpanLine& l = slot.line;
  slot.cls = 0;
  // Only a line with no ink at all is blank; a band of full colour is ink.
  if (l.spanCount == 1 && !(l.spans[0].flags & ES_SPAN_IMAGE) &&
      SIF_ES_Le32(l.spans[0].color) == 0) {
    SpanClass(l.spans[0]) = 0;
    return;
  }
  const uint8_t darkK = t->p.darkK, high = t->p.colourHigh;
  // Each channel's highest value over the line: some pixel has a channel at
  // or above colourHigh just where its highest is, so the line's high bits
  // are told once from them, where each span told its own.
#ifdef __SSE2__
  __m128i most = _mm_setzero_si128();
  auto take = [&most](const uint8_t* px) {
    uint32_t word;
    std::memcpy(&word, px, kPixel);
    most = _mm_max_epu8(most, _mm_cvtsi32_si128(static_cast<int32_t>(word)));
  };
#else
  uint8_t most[kPixel] = {};
  auto take = [&most](const uint8_t* px) {
    for (int32_t c = 0; c < kPixel; ++c) most[c] = std::max(most[c], px[c]);
  };
#endif
  // Held apart from the slot, which each span's class stored may alias.
  ES_Span* const spans = l.spans;
  const int32_t count = l.spanCount;
  const uint8_t* const row = slot.row;
  uint8_t lineClass = 0;
  // Paper's class and the last other solid colour's, whose highs are
  // taken: a line of text is black and paper by turns.
  const uint8_t paper[kPixel] = {};
  const uint8_t paperClass = PixelClass(paper, darkK);
  uint32_t lastColour = 0;
  uint8_t lastClass = paperClass;
  for (int32_t i = 0; i < count; ++i) {
    ES_Span& s = spans[i];
    uint8_t cls = 0;
    if (s.flags & ES_SPAN_IMAGE) {
      // The line's pixels are the row's already.  A pixel's class and high
      // bits are tests against each channel's level, so the span's are
      // those of its channels' highest values.
      uint8_t highest[kPixel];
      HighestChannels(row + static_cast<ptrdiff_t>(s.x0 + kMargin) * kPixel, s.x1 - s.x0 + 1,
                      highest);
      cls = PixelClass(highest, darkK);
      take(highest);
    } else {
      uint32_t colour;
      std::memcpy(&colour, s.color, kPixel);
      if (colour == 0) {
        cls = paperClass;
      } else if (colour == lastColour) {
        cls = lastClass;
      } else {
        cls = PixelClass(s.color, darkK);
        take(s.color);
        lastColour = colour;
        lastClass = cls;
      }
    }
    SpanClass(s) = cls;
    lineClass |= cls;
  }
  slot.cls = lineClass;
  uint8_t highest[kPixel];
#ifdef __SSE2__
  const auto word = static_cast<uint32_t>(_mm_cvtsi128_si32(most));
  std::memcpy(highest, &word, kPixel);
#else
  std::memcpy(highest, most, kPixel);
#endif
  slot.hasHigh = static_cast<uint8_t>((highest[1] >= high ? 2 : 0) | (highest[2] >= high ? 4 : 0) |
                                      (highest[3] >= high ? 8 : 0));
  // Only a window reads the solid spans' pixels of the row, so they are
  // filled when a window first takes the row: a line far from dark black
  // never is.
  slot.filled = false;
}

#ifdef SIF_TRAP_WIDE_STEPS
// Whether the processor has AVX2, asked once when the library loads.
const bool theProcessorHasWideSteps = ES_Sys_ProcessorHasAVX2();
// Whether the eight-wide steps are taken: where the processor has them,
// unless the tests turn them off to run the four-wide steps over long runs.
bool theProcessorWideSteps = theProcessorHasWideSteps;

// Runs of this many positions or pixels on take the eight-wide steps, whose
// call costs more than the four-wide steps it saves below them.
constexpr int32_t kWideRun = 16;

__attribute__((target("avx2"))) inline __m256i LoadWide(const void* at) {
  return _mm256_loadu_si256(static_cast<const __m256i*>(at));
}

__attribute__((target("avx2"))) inline void StoreWide(void* at, __m256i v) {
  _mm256_storeu_si256(static_cast<__m256i*>(at), v);
}

// Eight positions' light marks within H either way of each, ORed: whether
// a pixel there lies at an edge.  at: the light marks of the first.
template <int32_t H>
__attribute__((target("avx2"))) inline __m256i WideEdge(const int32_t* at) {
  __m256i edge =
      _mm256_or_si256(_mm256_or_si256(LoadWide(at - 1), LoadWide(at)), LoadWide(at + 1));
  if constexpr (H == 2)
    edge = _mm256_or_si256(edge, _mm256_or_si256(LoadWide(at - 2), LoadWide(at + 2)));
  return edge;
}
#endif

#ifdef SIF_TRAP_WIDE_STEPS
// FillRow's fills in 32-byte stores, for processors that have AVX2: a
// glyph's strokes and the paper between them take half the stores.
__attribute__((target("avx2"))) void FillRowWide(Slot& slot) {
  const ES_Span* const spans = slot.line.spans;
  const int32_t count = slot.line.spanCount;
  uint8_t* const row = slot.row + kMargin * kPixel;
  for (int32_t i = 0; i < count; ++i) {
    const ES_Span& s = spans[i];
    if (s.flags & ES_SPAN_IMAGE) continue;
    uint8_t* const at = row + static_cast<ptrdiff_t>(s.x0) * kPixel;
    const int32_t pixels = s.x1 - s.x0 + 1;
    if (pixels < 8) {
      SIF_ES_FillPixels(at, s.color, pixels, kPixel);
      continue;
    }
    const __m256i eight = _mm256_set1_epi32(static_cast<int32_t>(SIF_ES_Le32(s.color)));
    uint8_t* const end = at + static_cast<ptrdiff_t>(pixels) * kPixel;
    if (pixels <= 16) {
      // The first eight pixels and the last eight.
      StoreWide(at, eight);
      StoreWide(end - 32, eight);
    } else if (pixels <= 32) {
      StoreWide(at, eight);
      StoreWide(at + 32, eight);
      StoreWide(end - 64, eight);
      StoreWide(end - 32, eight);
    } else {
      uint8_t* q = at;
      for (; end - q > 64; q += 64) {
        StoreWide(q, eight);
        StoreWide(q + 32, eight);
      }
      if (end - q > 32) StoreWide(q, eight);
      StoreWide(end - 32, eight);
    }
  }
  slot.filled = true;
}
#endif

// Fills each solid span's pixels of the slot's row with its colour, in the
// spans' order (a later span overlapping an earlier one wins).
void FillRow(Slot& slot) {
  // Held apart from the slot, which each fill's stores may alias.
  const ES_Span* const spans = slot.line.spans;
  const int32_t count = slot.line.spanCount;
  uint8_t* const row = slot.row + kMargin * kPixel;
  for (int32_t i = 0; i < count; ++i) {
    const ES_Span& s = spans[i];
    if (s.flags & ES_SPAN_IMAGE) continue;
    uint8_t* const at = row + static_cast<ptrdiff_t>(s.x0) * kPixel;
    const int32_t pixels = s.x1 - s.x0 + 1;
#ifdef __SSE2__
    if (pixels > 32) {
      // The paper between words, as four pixels to a store here, where a
      // call would cost more than most of its stores; up to 32 pixels, as a
      // glyph's stroke, SIF_ES_FillPixels's fixed stores take fewer steps
      // than this loop's.
      const __m128i four = _mm_set1_epi32(static_cast<int32_t>(SIF_ES_Le32(s.color)));
      uint8_t* const end = at + static_cast<ptrdiff_t>(pixels) * kPixel;
      uint8_t* q = at;
      for (; end - q > 64; q += 64) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q), four);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 16), four);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 32), four);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 48), four);
      }
      for (; end - q > 16; q += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(q), four);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(end - 16), four);
      continue;
    }
#endif
    SIF_ES_FillPixels(at, s.color, pixels, kPixel);
  }
  slot.filled = true;
}

// Whether two lines' spans have the same flags, classes and columns, so
// that their dark runs are alike.
bool SameSpanHeads(const ES_SpanLine& a, const ES_SpanLine& b) {
  const int32_t count = a.spanCount;
  if (count != b.spanCount) return false;
  const ES_Span* const sa = a.spans;
  const ES_Span* const sb = b.spans;
  for (int32_t i = 0; i < count; ++i) {
    uint64_t ha, hb;
    std::memcpy(&ha, &sa[i], sizeof ha);
    std::memcpy(&hb, &sb[i], sizeof hb);
    if (ha != hb) return false;
  }
  return true;
}

// The window's rows for one output line, and whether one of them is white
// (then every dark pixel has a light neighbour).
struct Window {
  const uint8_t* rows[2 * kMargin + 1];
  bool whiteRow;
  bool high[4];  // some row has channel c at or above colourHigh
  // Some channel can be brought a pixel at an edge: colourHigh is 0 or
  // some row has a channel high.
  bool brings;
};

// The window's light and colour marks over its rows together: a window
// pixel qualifies when some row has one in the columns it spans.  Marked
// for the trap steps of pixels x0 to x1 alone, the row positions their
// windows reach: a step only asks whether the 2 x half + 1 positions
// around its pixel hold one, which the marks answer by or-ing them, so
// nothing carries from one position to the next and the rest of the line
// is never read.
#ifdef __SSE2__
// The marks of four positions from i, from a byte compare whose byte Lane
// of pixel j marks position i + j: each 32-bit lane all ones or zero.
template <int Lane>
inline void MarkFour(int32_t* marks, int32_t i, __m128i hit) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(marks + i),
                   _mm_srai_epi32(_mm_slli_epi32(hit, 24 - 8 * Lane), 31));
}

// For each of the four row positions from i, all ones when some mark of
// the 2 x h + 1 positions centred on it is set.
inline __m128i AnyMarkFour(const int32_t* marks, int32_t h, int32_t i) {
  auto load = [marks](int32_t at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(marks + at));
  };
  __m128i any = _mm_or_si128(_mm_or_si128(load(i - 1), load(i)), load(i + 1));
  if (h == 2) any = _mm_or_si128(any, _mm_or_si128(load(i - 2), load(i + 2)));
  return any;
}
#endif

// Whether some mark of the 2 x h + 1 positions centred on i is set.
inline bool AnyMark(const int32_t* marks, int32_t h, int32_t i) {
  int32_t any = 0;
  for (int32_t k = -h; k <= h; ++k) any |= marks[i + k];
  return any != 0;
}

#ifdef __SSE2__
// The four-at-a-time steps of MarkWindow over Rows window rows.  A window
// column holds a light pixel when the least black of its rows is at most
// lightK, and a high value of a channel when the greatest of its rows is
// at least colourHigh: each row's pixels go into one least and one
// greatest, and the two limits are compared once a step.
// Built for each mark kind asked for, so that a step tests neither (most
// windows ask for the light marks alone).
template <int Rows, bool Light, bool High>
void MarkStepsT(Trapping* t, const Window& w, int32_t from, int32_t to) {
  static_assert(Rows == 3 || Rows == 5, "the 3 x 3 and 5 x 5 windows");
  const uint8_t* rows[Rows];
  for (int k = 0; k < Rows; ++k) rows[k] = w.rows[k];
  const __m128i belowLight = _mm_set1_epi32(int32_t{t->p.lightK} + 1);
  const __m128i black = _mm_set1_epi32(0xFF);
  const __m128i highLimit = _mm_set1_epi8(static_cast<char>(t->p.colourHigh));
  // The last step may take up to three positions past the run: the rows
  // and marks have room for them (kSlack), and only the run's own
  // positions are ever read.
  const bool h1 = w.high[1], h2 = w.high[2], h3 = w.high[3];
  // Held apart from t: the vector stores may alias anything, and each
  // would read the mark pointers again.
  int32_t* const lightMarks = t->light;
  int32_t* const highMarks[4] = {nullptr, t->high[1], t->high[2], t->high[3]};
  auto load = [&rows](int k, ptrdiff_t at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + at));
  };
  for (int32_t j = from; j < to; j += 4) {
    const ptrdiff_t at = static_cast<ptrdiff_t>(j) * kPixel;
    const __m128i v0 = load(0, at), v1 = load(1, at), v2 = load(2, at);
    __m128i least = _mm_min_epu8(_mm_min_epu8(v0, v1), v2);
    __m128i most = _mm_max_epu8(_mm_max_epu8(v0, v1), v2);
    if constexpr (Rows == 5) {
      const __m128i v3 = load(3, at), v4 = load(4, at);
      least = _mm_min_epu8(least, _mm_min_epu8(v3, v4));
      most = _mm_max_epu8(most, _mm_max_epu8(v3, v4));
    }
    // The least black of each column against lightK in its own 32-bit
    // lane: all ones where it is at most lightK, as the mark is.
    if constexpr (Light)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(lightMarks + j),
                       _mm_cmpgt_epi32(belowLight, _mm_and_si128(least, black)));
    if constexpr (High) {
      const __m128i hit = _mm_cmpeq_epi8(_mm_max_epu8(most, highLimit), most);
      if (h1) MarkFour<1>(highMarks[1], j, hit);
      if (h2) MarkFour<2>(highMarks[2], j, hit);
      if (h3) MarkFour<3>(highMarks[3], j, hit);
    }
  }
}
#endif

#ifdef SIF_TRAP_WIDE_STEPS
// MarkFour's eight-wide form.
template <int Lane>
__attribute__((target("avx2"))) inline void MarkEight(int32_t* marks, int32_t i, __m256i hit) {
  StoreWide(marks + i, _mm256_srai_epi32(_mm256_slli_epi32(hit, 24 - 8 * Lane), 31));
}

// MarkStepsT's steps eight positions at a time, for processors that have
// AVX2, over at least eight positions: the last step is over the last
// eight, which redoes some positions of the step before it with the same
// marks, so that no step passes the run.
template <int Rows, bool Light, bool High>
__attribute__((target("avx2"))) void MarkStepsWide(Trapping* t, const Window& w, int32_t from,
                                                   int32_t to) {
  const uint8_t* rows[Rows];
  for (int k = 0; k < Rows; ++k) rows[k] = w.rows[k];
  const __m256i belowLight = _mm256_set1_epi32(int32_t{t->p.lightK} + 1);
  const __m256i black = _mm256_set1_epi32(0xFF);
  const __m256i highLimit = _mm256_set1_epi8(static_cast<char>(t->p.colourHigh));
  const bool h1 = w.high[1], h2 = w.high[2], h3 = w.high[3];
  int32_t* const lightMarks = t->light;
  int32_t* const highMarks[4] = {nullptr, t->high[1], t->high[2], t->high[3]};
  const int32_t last = to - 8;
  for (int32_t j = from;; j += 8) {
    if (j > last) j = last;
    const ptrdiff_t at = static_cast<ptrdiff_t>(j) * kPixel;
    const __m256i v0 = LoadWide(rows[0] + at), v1 = LoadWide(rows[1] + at),
                  v2 = LoadWide(rows[2] + at);
    __m256i least = _mm256_min_epu8(_mm256_min_epu8(v0, v1), v2);
    __m256i most = _mm256_max_epu8(_mm256_max_epu8(v0, v1), v2);
    if constexpr (Rows == 5) {
      const __m256i v3 = LoadWide(rows[3] + at), v4 = LoadWide(rows[4] + at);
      least = _mm256_min_epu8(least, _mm256_min_epu8(v3, v4));
      most = _mm256_max_epu8(most, _mm256_max_epu8(v3, v4));
    }
    if constexpr (Light)
      StoreWide(lightMarks + j, _mm256_cmpgt_epi32(belowLight, _mm256_and_si256(least, black)));
    if constexpr (High) {
      const __m256i hit = _mm256_cmpeq_epi8(_mm256_max_epu8(most, highLimit), most);
      if (h1) MarkEight<1>(highMarks[1], j, hit);
      if (h2) MarkEight<2>(highMarks[2], j, hit);
      if (h3) MarkEight<3>(highMarks[3], j, hit);
    }
    if (j == last) break;
  }
}
#endif

void MarkWindow(Trapping* t, const Window& w, int32_t x0, int32_t x1) {
  const int32_t from = x0 + kMargin - t->half;
  const int32_t to = x1 + kMargin + t->half + 1;
  const int32_t rows = 2 * t->half + 1;
  const bool light = !w.whiteRow;
  const bool high = w.high[1] || w.high[2] || w.high[3];
#ifdef __SSE2__
  if (light || high) {
    auto steps = [&](auto rowsOf) {
      constexpr int kRowsOf = decltype(rowsOf)::value;
#ifdef SIF_TRAP_WIDE_STEPS
      if (theProcessorWideSteps && to - from >= kWideRun) {
        if (light && high) MarkStepsWide<kRowsOf, true, true>(t, w, from, to);
        else if (light) MarkStepsWide<kRowsOf, true, false>(t, w, from, to);
        else MarkStepsWide<kRowsOf, false, true>(t, w, from, to);
        return;
      }
#endif
      if (light && high) MarkStepsT<kRowsOf, true, true>(t, w, from, to);
      else if (light) MarkStepsT<kRowsOf, true, false>(t, w, from, to);
      else MarkStepsT<kRowsOf, false, true>(t, w, from, to);
    };
    if (rows == 3) steps(std::integral_constant<int, 3>{});
    else steps(std::integral_constant<int, 5>{});
  }
#else
  const uint8_t lightK = t->p.lightK, colourHigh = t->p.colourHigh;
  for (int32_t i = from; i < to; ++i) {
    bool lit = false;
    bool hit[4] = {};
    for (int32_t k = 0; k < rows; ++k) {
      const uint8_t* px = w.rows[k] + i * kPixel;
      lit = lit || px[0] <= lightK;
      // Only a channel some row has high is marked.
      if (high)
        for (int ch = 1; ch <= 3; ++ch) hit[ch] = hit[ch] || px[ch] >= colourHigh;
    }
    if (light) t->light[i] = lit ? -1 : 0;
    for (int ch = 1; ch <= 3; ++ch)
      if (w.high[ch]) t->high[ch][i] = hit[ch] ? -1 : 0;
  }
#endif
}

// The step for a pixel P with no light pixel in its window: result is P,
// its colours set for rich black.
inline void TrapAwayFromEdge(const Params& p, const uint8_t* P, uint8_t* result) {
  std::memcpy(result, P, kPixel);
  if ((p.flags & SIF_TRAP_RICH_BLACK) && P[0] >= p.richKMin && P[3] <= p.cMax[3] &&
      P[2] <= p.cMax[2] && P[1] <= p.cMax[1]) {
    result[3] = p.cSet[3];
    result[2] = p.cSet[2];
    result[1] = p.cSet[1];
  }
}

// Whether the window of the dark pixel at x holds a light pixel.
inline bool AtEdge(const Trapping* t, const Window& w, int32_t x) {
  return w.whiteRow || AnyMark(t->light, t->half, x + kMargin);
}

// Whether a dark pixel P at an edge keeps its colour whatever its window's
// counts: no colour channel is low enough to take colour, or none that is
// can be brought one from a window without a high value of it.
inline bool EdgeKeepsColour(const Params& p, const Window& w, const uint8_t* P) {
  // Along black text away from colour, told once for the window.
  if (!w.brings) return true;
  for (int ch = 1; ch <= 3; ++ch)
    if (P[ch] <= p.colourLow && (p.colourHigh == 0 || w.high[ch])) return false;
  return true;
}

// Per channel c, the sum and the number of the window's neighbours of the
// pixel at byte at of the centre row (neither in its row nor its column)
// whose channel c is at least least.  A pixel at an edge takes up to three
// channels from them, so all four are summed at once, without a branch a
// neighbour: the window rows' neighbour pixels side by side, those below
// least masked out, summed in 16-bit lanes (at most 16 x 255).
void AverageSums(const uint8_t* const* rows, int32_t h, ptrdiff_t at, uint8_t least,
                 uint16_t* sums, uint16_t* counts) {
#ifdef __SSE2__
  const __m128i limit = _mm_set1_epi8(static_cast<char>(least));
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  __m128i sum = zero, count = zero;
  for (int32_t dy = 0; dy <= 2 * h; ++dy) {
    if (dy == h) continue;
    const uint8_t* r = rows[dy] + at;
    __m128i v;
    if (h == 1) {
      int32_t left, right;
      std::memcpy(&left, r - kPixel, kPixel);
      std::memcpy(&right, r + kPixel, kPixel);
      v = _mm_unpacklo_epi32(_mm_cvtsi32_si128(left), _mm_cvtsi32_si128(right));
    } else {
      v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r - 2 * kPixel)),
                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + kPixel)));
    }
    const __m128i in = _mm_cmpeq_epi8(_mm_max_epu8(v, limit), v);
    const __m128i kept = _mm_and_si128(v, in);
    const __m128i marks = _mm_and_si128(in, one);
    sum = _mm_add_epi16(sum, _mm_unpacklo_epi8(kept, zero));
    count = _mm_add_epi16(count, _mm_unpacklo_epi8(marks, zero));
    // The 3 x 3 window's two neighbours fill the low half alone: the high
    // half's zeros would count as neighbours at a least of 0.
    if (h != 1) {
      sum = _mm_add_epi16(sum, _mm_unpackhi_epi8(kept, zero));
      count = _mm_add_epi16(count, _mm_unpackhi_epi8(marks, zero));
    }
  }
  // Lanes 0-3 and 4-7 hold two pixels' channels: fold them together.
  sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 8));
  count = _mm_add_epi16(count, _mm_srli_si128(count, 8));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(sums), sum);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(counts), count);
#else
  for (int c = 0; c < kPixel; ++c) sums[c] = counts[c] = 0;
  for (int32_t dy = 0; dy <= 2 * h; ++dy) {
    if (dy == h) continue;
    for (int32_t dx = -h; dx <= h; ++dx) {
      if (dx == 0) continue;
      for (int c = 0; c < kPixel; ++c) {
        const uint8_t v = rows[dy][at + dx * kPixel + c];
        if (v >= least) {
          sums[c] = static_cast<uint16_t>(sums[c] + v);
          ++counts[c];
        }
      }
    }
  }
#endif
}

// The trap step for the pixel at x of the centre row.
void TrapPixel(const Trapping* t, const Window& w, int32_t x, uint8_t* result) {
  const Params& p = t->p;
  const int32_t h = t->half;
  const uint8_t* const* rows = w.rows;
  const ptrdiff_t at = static_cast<ptrdiff_t>(x + kMargin) * kPixel;
  const uint8_t* P = rows[h] + at;
  const uint8_t k = P[0];
  if (k < p.darkK || !AtEdge(t, w, x)) {
    TrapAwayFromEdge(p, P, result);
    return;
  }
  std::memcpy(result, P, kPixel);
  bool filled = false;
  uint16_t sums[8], counts[8];
  bool averaged = false;
  for (int ch = 3; ch >= 1; --ch) {
    if (P[ch] > p.colourLow) continue;
    // A threshold of 0 is met by every pixel, those beyond the page too.
    const bool brings = p.colourHigh == 0 || (w.high[ch] && AnyMark(t->high[ch], h, x + kMargin));
    if (!brings) continue;
    if (!averaged) {
      AverageSums(rows, h, at, p.averageMin, sums, counts);
      averaged = true;
    }
    result[ch] = counts[ch] != 0 ? static_cast<uint8_t>(sums[ch] / counts[ch]) : 0;
    filled = true;
  }
  if (!filled) return;
  const uint32_t s = uint32_t{result[1]} + result[2] + result[3];
  if (s + k <= p.inkLimit) return;
  if (k >= p.inkLimit) {
    // Black alone reaches the limit: no room for colour, and the
    // difference would be negative.
    result[1] = result[2] = result[3] = 0;
    return;
  }
  const uint32_t room = p.inkLimit - k;  // below s, and s > 0
  for (int ch = 3; ch >= 1; --ch) result[ch] = static_cast<uint8_t>(room * result[ch] / s);
}

// The start of the four-pixel step after the one at x, of pixels up to
// x1: a stretch that is not a whole number of steps ends with a step over
// its last four pixels, which redoes some pixels of the step before it.
// The steps read the window rows and write only the output line, so a
// pixel done twice comes out the same, where one pixel at a time cost the
// whole step each.  Used by the vector steps alone.
[[maybe_unused]] inline int32_t NextFour(int32_t x, int32_t x1) {
  const int32_t next = x + 4;
  return next + 4 <= x1 + 1 || next > x1 ? next : x1 - 3;
}

// TrapRun's limits for four pixels at once and the window's fields it
// reads, worked out once a line where every short image span at an edge
// built them again, and read them after each store.
struct FourSteps {
#ifdef __SSE2__
  // Rich black: black at or above its least, each colour at or below its
  // most, as an unsigned max and min of each byte against two limits.
  __m128i least, most, colours, belowDark;
  bool rich;
  // No channel of any window row is high (a colourHigh of 0 makes every
  // channel high): no pixel at an edge can be brought colour, as along
  // black text away from colour, so each keeps its own.
  bool keeps;
  bool whiteRow;
  int32_t half;
  const uint8_t* centre;  // pixel 0 of the centre row
  const int32_t* light;
  FourSteps(const Trapping* t, const Params& p, const Window& w)
      : least(_mm_set1_epi32(p.richKMin)),
        most(_mm_set1_epi32(static_cast<int32_t>(0xFFu | (uint32_t{p.cMax[1]} << 8) |
                                                 (uint32_t{p.cMax[2]} << 16) |
                                                 (uint32_t{p.cMax[3]} << 24)))),
        colours(_mm_set1_epi32(static_cast<int32_t>((uint32_t{p.cSet[1]} << 8) |
                                                    (uint32_t{p.cSet[2]} << 16) |
                                                    (uint32_t{p.cSet[3]} << 24)))),
        belowDark(_mm_set1_epi32(int32_t{p.darkK} - 1)),
        rich((p.flags & SIF_TRAP_RICH_BLACK) != 0),
        keeps(!w.high[1] && !w.high[2] && !w.high[3]),
        whiteRow(w.whiteRow),
        half(t->half),
        centre(w.rows[t->half] + kMargin * kPixel),
        light(t->light) {}
#else
  FourSteps(const Trapping*, const Params&, const Window&) {}
#endif
};

#ifdef __SSE2__
// The rich-black step of four pixels: black at or above its least, each
// colour at or below its most, takes the rich black's colours.
inline __m128i RichFour(const FourSteps& k, __m128i v) {
  const __m128i black = _mm_set1_epi32(0xFF);
  const __m128i in = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, k.least), v),
                                   _mm_cmpeq_epi8(_mm_min_epu8(v, k.most), v));
  const __m128i set = _mm_cmpeq_epi32(in, _mm_set1_epi32(-1));
  return _mm_or_si128(_mm_andnot_si128(set, v),
                      _mm_and_si128(set, _mm_or_si128(_mm_and_si128(v, black), k.colours)));
}

// TrapRun's steps where no pixel at an edge can be brought colour (keeps),
// over four pixels or more: a dark pixel at an edge keeps its colour, the
// others take the rich-black step.  Built for each window half, white row
// and rich-black setting, so that a step tests none of them; the last step
// is over the last four pixels.
template <int32_t H, bool WhiteRow, bool Rich>
void KeepStepsT(const FourSteps& k, int32_t x0, int32_t x1, uint8_t* pixels) {
  const uint8_t* const centre = k.centre;
  const __m128i belowDark = k.belowDark;
  const __m128i black = _mm_set1_epi32(0xFF);
  const int32_t* const light = k.light;
  auto four = [&](int32_t x) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(centre + x * kPixel));
    __m128i result = v;
    if constexpr (Rich) result = RichFour(k, v);
    __m128i trap = _mm_cmpgt_epi32(_mm_and_si128(v, black), belowDark);
    if constexpr (!WhiteRow) trap = _mm_and_si128(trap, AnyMarkFour(light, H, x + kMargin));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + static_cast<ptrdiff_t>(x) * kPixel),
                     _mm_or_si128(_mm_and_si128(trap, v), _mm_andnot_si128(trap, result)));
  };
  const int32_t last = x1 - 3;
  for (int32_t x = x0; x < last; x += 4) four(x);
  four(last);
}
#endif

#ifdef SIF_TRAP_WIDE_STEPS
// KeepStepsT's steps eight pixels at a time, for processors that have
// AVX2, over runs of eight pixels on (shorter ones take the four-wide
// steps; a glyph's edge in an image span is mostly under sixteen): the
// last step is over the run's last eight.
template <int32_t H, bool WhiteRow, bool Rich>
__attribute__((target("avx2"))) void KeepStepsWide(const FourSteps& k, int32_t x0, int32_t x1,
                                                   uint8_t* pixels) {
  if (x1 - x0 < 7) {
    KeepStepsT<H, WhiteRow, Rich>(k, x0, x1, pixels);
    return;
  }
  const uint8_t* const centre = k.centre;
  const __m256i belowDark = _mm256_broadcastsi128_si256(k.belowDark);
  const __m256i least = _mm256_broadcastsi128_si256(k.least);
  const __m256i most = _mm256_broadcastsi128_si256(k.most);
  const __m256i colours = _mm256_broadcastsi128_si256(k.colours);
  const __m256i black = _mm256_set1_epi32(0xFF);
  const __m256i ones = _mm256_set1_epi32(-1);
  const int32_t* const light = k.light;
  const int32_t last = x1 - 7;
  for (int32_t x = x0;; x += 8) {
    if (x > last) x = last;
    const __m256i v = LoadWide(centre + static_cast<ptrdiff_t>(x) * kPixel);
    __m256i result = v;
    if constexpr (Rich) {
      // RichFour's step.
      const __m256i in = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(v, least), v),
                                          _mm256_cmpeq_epi8(_mm256_min_epu8(v, most), v));
      const __m256i set = _mm256_cmpeq_epi32(in, ones);
      const __m256i rich = _mm256_or_si256(_mm256_and_si256(v, black), colours);
      result = _mm256_or_si256(_mm256_andnot_si256(set, v), _mm256_and_si256(set, rich));
    }
    __m256i trap = _mm256_cmpgt_epi32(_mm256_and_si256(v, black), belowDark);
    if constexpr (!WhiteRow) trap = _mm256_and_si256(trap, WideEdge<H>(light + x + kMargin));
    StoreWide(pixels + static_cast<ptrdiff_t>(x) * kPixel,
              _mm256_or_si256(_mm256_and_si256(trap, v), _mm256_andnot_si256(trap, result)));
    if (x == last) break;
  }
}
#endif

// The steps of four pixels or more where no pixel at an edge can be
// brought colour, for the window of the line: none where some may be.
using KeepSteps = void (*)(const FourSteps&, int32_t, int32_t, uint8_t*);
KeepSteps KeepStepsFor([[maybe_unused]] const Trapping* t, [[maybe_unused]] const FourSteps& k) {
#ifdef __SSE2__
  static constexpr KeepSteps kSteps[8] = {
      KeepStepsT<1, false, false>, KeepStepsT<1, false, true>, KeepStepsT<1, true, false>,
      KeepStepsT<1, true, true>,   KeepStepsT<2, false, false>, KeepStepsT<2, false, true>,
      KeepStepsT<2, true, false>,  KeepStepsT<2, true, true>};
#ifdef SIF_TRAP_WIDE_STEPS
  static constexpr KeepSteps kWideSteps[8] = {
      KeepStepsWide<1, false, false>, KeepStepsWide<1, false, true>,
      KeepStepsWide<1, true, false>,  KeepStepsWide<1, true, true>,
      KeepStepsWide<2, false, false>, KeepStepsWide<2, false, true>,
      KeepStepsWide<2, true, false>,  KeepStepsWide<2, true, true>};
  if (k.keeps && theProcessorWideSteps)
    return kWideSteps[(t->half == 2 ? 4 : 0) | (k.whiteRow ? 2 : 0) | (k.rich ? 1 : 0)];
#endif
  if (k.keeps) return kSteps[(t->half == 2 ? 4 : 0) | (k.whiteRow ? 2 : 0) | (k.rich ? 1 : 0)];
#endif
  return nullptr;
}

// The trap steps of pixels x0 to x1 of an image span of the centre row,
// into a line of pixels.  Most pixels are away from an edge or not dark:
// four at a time take the rich-black step, and only the dark ones at an
// edge go through the whole step.  keepSteps, KeepStepsFor's of the line,
// chosen once a line, where each short span chose them again.
void TrapRun(const Trapping* t, const Window& w, [[maybe_unused]] const FourSteps& k,
             [[maybe_unused]] KeepSteps keepSteps, int32_t x0, int32_t x1, uint8_t* pixels) {
  int32_t x = x0;
#ifdef __SSE2__
  if (keepSteps != nullptr && x1 - x0 >= 3) {
    keepSteps(k, x0, x1, pixels);
    return;
  }
  // Some pixel at an edge may be brought colour.
  const uint8_t* const centre = k.centre;
  const bool rich = k.rich;
  const __m128i belowDark = k.belowDark;
  const __m128i black = _mm_set1_epi32(0xFF);
  const int32_t* const light = k.light;
  const int32_t half = k.half;
  const bool whiteRow = k.whiteRow;
  for (; x + 4 <= x1 + 1; x = NextFour(x, x1)) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(centre + x * kPixel));
    const __m128i result = rich ? RichFour(k, v) : v;
    __m128i trap = _mm_cmpgt_epi32(_mm_and_si128(v, black), belowDark);
    if (!whiteRow) trap = _mm_and_si128(trap, AnyMarkFour(light, half, x + kMargin));
    uint8_t* four = pixels + static_cast<ptrdiff_t>(x) * kPixel;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(four), result);
    for (uint32_t m = static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(trap))); m != 0;
         m &= m - 1) {
      const int32_t at = x + __builtin_ctz(m);
      TrapPixel(t, w, at, pixels + static_cast<ptrdiff_t>(at) * kPixel);
    }
  }
#endif
  for (; x <= x1; ++x) TrapPixel(t, w, x, pixels + static_cast<ptrdiff_t>(x) * kPixel);
}

// Pixels x0 to x1 of a line of pixels: keep where the window of x has a
// light pixel, other where it has none.  H, the window's half, a constant
// of each form.
template <int32_t H>
void PickByEdgeT(const Trapping* t, const Window& w, int32_t x0, int32_t x1, uint32_t keep,
                 uint32_t other, uint8_t* pixels) {
  int32_t x = x0;
#ifdef __SSE2__
  // Four pixels a step: a pixel is at an edge when some position of its
  // window is marked light.  Each takes other with the bits in which keep
  // differs from it flipped where it is at an edge.
  const __m128i other4 = _mm_set1_epi32(static_cast<int32_t>(other));
  const __m128i flip4 = _mm_set1_epi32(static_cast<int32_t>(keep ^ other));
  const int32_t* const light = t->light;
  auto put = [&](int32_t at, __m128i edge) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + static_cast<ptrdiff_t>(at) * kPixel),
                     _mm_xor_si128(other4, _mm_and_si128(edge, flip4)));
  };
  auto load = [light](int32_t at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(light + at));
  };
  // NextFour's steps, the last one over the last four pixels taken out of
  // the loop.  In the 5 x 5 window a step's marks two past its first
  // position are the next step's two before its first.
  if (x1 - x0 >= 3) {
    const int32_t last = x1 - 3;
    if constexpr (H == 2) {
      __m128i before = load(x + kMargin - 2);
      for (; x < last; x += 4) {
        const int32_t i = x + kMargin;
        const __m128i after = load(i + 2);
        put(x, _mm_or_si128(_mm_or_si128(before, after),
                            _mm_or_si128(_mm_or_si128(load(i - 1), load(i)), load(i + 1))));
        before = after;
      }
    } else {
      for (; x < last; x += 4) put(x, AnyMarkFour(light, H, x + kMargin));
    }
    put(last, AnyMarkFour(light, H, last + kMargin));
    x = x1 + 1;
  }
#endif
  for (; x <= x1; ++x) {
    const uint32_t v = AtEdge(t, w, x) ? keep : other;
    std::memcpy(pixels + static_cast<ptrdiff_t>(x) * kPixel, &v, kPixel);
  }
}

#ifdef SIF_TRAP_WIDE_STEPS
// PickByEdgeT's steps eight pixels at a time, for processors that have
// AVX2, over at least eight pixels: the last step is over the last eight.
template <int32_t H>
__attribute__((target("avx2"))) void PickByEdgeWide(const int32_t* light, int32_t x0,
                                                    int32_t x1, uint32_t keep, uint32_t other,
                                                    uint8_t* pixels) {
  const __m256i other8 = _mm256_set1_epi32(static_cast<int32_t>(other));
  const __m256i flip8 = _mm256_set1_epi32(static_cast<int32_t>(keep ^ other));
  const int32_t last = x1 - 7;
  for (int32_t x = x0;; x += 8) {
    if (x > last) x = last;
    const __m256i edge = WideEdge<H>(light + x + kMargin);
    StoreWide(pixels + static_cast<ptrdiff_t>(x) * kPixel,
              _mm256_xor_si256(other8, _mm256_and_si256(edge, flip8)));
    if (x == last) break;
  }
}
#endif

void PickByEdge(const Trapping* t, const Window& w, int32_t x0, int32_t x1, uint32_t keep,
                uint32_t other, uint8_t* pixels) {
#ifdef SIF_TRAP_WIDE_STEPS
  if (theProcessorWideSteps && x1 - x0 + 1 >= kWideRun) {
    if (t->half == 2) PickByEdgeWide<2>(t->light, x0, x1, keep, other, pixels);
    else PickByEdgeWide<1>(t->light, x0, x1, keep, other, pixels);
    return;
  }
#endif
  if (t->half == 2) PickByEdgeT<2>(t, w, x0, x1, keep, other, pixels);
  else PickByEdgeT<1>(t, w, x0, x1, keep, other, pixels);
}

void EmitWhite(ES_SpanLine* out, int32_t width) {
  ES_Span& s = out->spans[0];
  s.flags = 0;
  s.spare[0] = s.spare[1] = s.spare[2] = 0;
  s.x0 = 0;
  s.x1 = static_cast<int16_t>(width - 1);
  std::memset(s.color, 0, sizeof s.color);
  out->spanCount = 1;
  out->imageKind = ES_LINE_SOLID;
}

int Process(Trapping* t, int32_t o) {
  SIF_ES_Filter* f = &t->frame;
  Slot& slot = t->slots[o];
  ES_SpanLine* out = SIF_ES_FilterFrameOutputLine(f);
  if (out == nullptr) return -1;
  ES_SpanLine& in = slot.line;
  if (slot.cls == 0) {
    EmitWhite(out, f->width);
  } else if (!(slot.cls & kClassDark)) {
    // Nothing to trap: the image spans' pixels move, the row under the
    // solid spans (which nothing past this stage reads) does not.
    ES_CopySpans(&in, out, kPixel, f->services);
    ES_Span* const spans = out->spans;
    const int32_t count = out->spanCount;
    const uint8_t* const row = slot.row + kMargin * kPixel;
    for (int32_t i = 0; i < count; ++i) {
      ES_Span& d = spans[i];
      SpanClass(d) = 0;
      d.flags &= static_cast<uint8_t>(~ES_SPAN_MARK);
      if (d.flags & ES_SPAN_IMAGE)
        SIF_ES_CopyBytes(d.pixels, row + static_cast<ptrdiff_t>(d.x0) * kPixel,
                         static_cast<size_t>(d.x1 - d.x0 + 1) * kPixel);
    }
  } else {
    Window w{};
    for (int32_t k = 0; k <= 2 * t->half; ++k) {
      Slot& s = t->slots[(o - t->half + k + kSlots) % kSlots];
      if (s.cls == 0) {
        w.rows[k] = t->white;
        w.whiteRow = true;
        continue;
      }
      if (!s.filled) {
#ifdef SIF_TRAP_WIDE_STEPS
        if (theProcessorWideSteps) FillRowWide(s);
        else
#endif
          FillRow(s);
      }
      w.rows[k] = s.row;
      for (int ch = 1; ch <= 3; ++ch) w.high[ch] = w.high[ch] || (s.hasHigh & (1 << ch)) != 0;
    }
    w.brings = t->p.colourHigh == 0 || w.high[1] || w.high[2] || w.high[3];
    // A window of the same rows as the one the marks were made for, about
    // the same centre row, asks for the same marks: as down the middle of
    // a line of text, whose rows repeat.
    // A row is numbered as the row above it when their bytes are alike,
    // margins included, and the row above was numbered; a white row is 0.
    uint32_t rows[2 * kMargin + 1];
    int32_t rowCount = 0;
    const size_t rowBytes = static_cast<size_t>(f->width + 2 * kMargin) * kPixel;
    const Slot* above = nullptr;
    for (int32_t k = 0; k <= 2 * t->half; ++k) {
      Slot& s = t->slots[(o - t->half + k + kSlots) % kSlots];
      if (s.cls != 0 && s.version == 0)
        s.version = above != nullptr && above->version != 0 &&
                            std::memcmp(above->row, s.row, rowBytes) == 0
                        ? above->version
                        : ++t->lastVersion;
      above = s.cls != 0 ? &s : nullptr;
      const uint32_t v = s.cls == 0 ? 0 : s.version;
      int32_t at = rowCount;
      while (at > 0 && rows[at - 1] > v) --at;
      if (at > 0 && rows[at - 1] == v) continue;
      for (int32_t m = rowCount; m > at; --m) rows[m] = rows[m - 1];
      rows[at] = v;
      ++rowCount;
    }
    // The centre row numbered as the one above it was that row's centre
    // when the marks were last made or kept; its dark runs are those the
    // marks reach when its spans are those of the row above.
    const bool marksHold = t->markedRows == rowCount && t->markedCentre == slot.version &&
                           std::equal(rows, rows + rowCount, t->marked) &&
                           SameSpanHeads(t->slots[(o + kSlots - 1) % kSlots].line, in);
    if (!marksHold) {
      std::copy(rows, rows + rowCount, t->marked);
      t->markedRows = rowCount;
      t->markedCentre = slot.version;
    }
    const FourSteps steps(t, t->p, w);
    const KeepSteps keepSteps = KeepStepsFor(t, steps);
    // The last solid dark colour's answers away from an edge and whether it
    // keeps its colour at one, for the window of the line: a page's text is
    // mostly one black, and each of its spans worked both out again.
    uint32_t known = 0, knownAway = 0;
    bool haveKnown = false, knownKeeps = false;
    int32_t countedTo = -1;  // the window marks hold the dark spans up to here
    constexpr uint32_t kImage = 1, kSolid = 2;
    uint32_t kinds = 0;  // of the output spans
    // Held apart from the lines: each span and pixel stored may alias them,
    // and every span would read them again.
    const ES_Span* const spans = in.spans;
    const int32_t count = in.spanCount;
    const bool ordered = slot.ordered;
    ES_Span* const outSpans = out->spans;
    uint8_t* const outPixels = out->pixels;
    const uint8_t* const row = slot.row;
    for (int32_t i = 0; i < count; ++i) {
      const ES_Span& s = spans[i];
      ES_Span& d = outSpans[i];
      uint8_t* px = outPixels + static_cast<ptrdiff_t>(s.x0) * kPixel;
      d = s;
      SpanClass(d) = 0;
      if (s.spare[2] & kClassDark) {
        if (!marksHold && (!ordered || s.x1 > countedTo)) {
          // On an ordered line the dark spans close to this one are
          // marked with it: one run costs less than its pieces' start-ups.
          int32_t end = s.x1;
          for (int32_t k = i + 1; ordered && k < count; ++k) {
            const ES_Span& next = spans[k];
            if (!(next.spare[2] & kClassDark)) continue;
            if (next.x0 - end > kJoinGap) break;
            end = next.x1;
          }
          MarkWindow(t, w, s.x0, end);
          countedTo = end;
        }
        const bool solid = !(s.flags & ES_SPAN_IMAGE) && ordered;
        uint32_t colour = 0;
        if (solid) {
          std::memcpy(&colour, s.color, kPixel);
          if (!haveKnown || colour != known) {
            uint8_t away[kPixel];
            TrapAwayFromEdge(t->p, s.color, away);
            std::memcpy(&knownAway, away, kPixel);
            knownKeeps = EdgeKeepsColour(t->p, w, s.color);
            known = colour;
            haveKnown = true;
          }
        }
        if (solid && w.whiteRow && knownKeeps) {
          // A white window row puts every pixel of the span at an edge,
          // where each keeps its colour.
          SIF_ES_FillPixels(px, s.color, s.x1 - s.x0 + 1, kPixel);
        } else if (solid && !w.whiteRow) {
          // Every pixel of a solid dark span is its colour in the centre
          // row, so all but those at an edge take one answer.
          if (knownKeeps) {
            PickByEdge(t, w, s.x0, s.x1, colour, knownAway, outPixels);
          } else {
            uint8_t away[kPixel];
            std::memcpy(away, &knownAway, kPixel);
            SIF_ES_FillPixels(px, away, s.x1 - s.x0 + 1, kPixel);
            for (int32_t x = s.x0; x <= s.x1; ++x)
              if (AtEdge(t, w, x))
                TrapPixel(t, w, x, outPixels + static_cast<ptrdiff_t>(x) * kPixel);
          }
        } else {
          TrapRun(t, w, steps, keepSteps, s.x0, s.x1, outPixels);
        }
        d.flags = static_cast<uint8_t>((s.flags & ES_SPAN_TAG_MASK) | ES_SPAN_IMAGE);
        d.pixels = px;
      } else if (s.flags & ES_SPAN_IMAGE) {
        // Most are a glyph's few edge pixels, copied inline.
        SIF_ES_CopyBytes(px, row + static_cast<ptrdiff_t>(s.x0 + kMargin) * kPixel,
                         static_cast<size_t>(s.x1 - s.x0 + 1) * kPixel);
        d.pixels = px;
      }
      d.flags &= static_cast<uint8_t>(~ES_SPAN_MARK);
      kinds |= (d.flags & ES_SPAN_IMAGE) ? kImage : kSolid;
    }
    out->spanCount = count;
    // As SIF_ES_ContentKind would tell it, without a second walk.
    out->imageKind = kinds == (kImage | kSolid) ? ES_LINE_MIXED
                     : kinds == kImage          ? ES_LINE_IMAGE
                                                : ES_LINE_SOLID;
  }
  // The answer's spans are the line's, in their order, their heads rid of
  // the classes and marks (or the one white span): as sound as the line's.
  SIF_ES_FilterVouch(out, slot.cls == 0 || ES_LineVouched(&in, f->width), f->width,
                     kPixel);
  t->linesOutput++;
  t->outputSlot = (t->outputSlot + 1) % kSlots;
  ES_Codec* next = f->base.next;
  return next->ops.PutLine(next, out);
}

int PutLine(ES_Codec* c, ES_SpanLine* line) {
  Trapping* t = Self(c);
  SIF_ES_Filter* f = &t->frame;
  if (t->linesReceived == f->height) {
    line->spanCount = 0;
    ES_LineStorePutSpanLine(f->lineStore, line);
    return 0;
  }
  if (!SIF_ES_FilterLineFits(line, f->width)) return -1;
  if (t->writeSlot == kSlots) t->writeSlot = 0;
  Slot& slot = t->slots[t->writeSlot];
  slot.ordered = SIF_ES_CopyLineForFill(line, &slot.line, kPixel, f->services);
  Classify(t, slot);
  slot.version = 0;
  int r = 0;
  if (t->linesReceived >= t->half) r = Process(t, t->outputSlot);
  t->writeSlot++;
  t->linesReceived++;
  SIF_ES_FilterFrameGiveBack(f, line);
  return r;
}

int EndPage(ES_Codec* c) {
  Trapping* t = Self(c);
  SIF_ES_Filter* f = &t->frame;
  if (f->linesIn != f->height) return -1;
  int r = 0;
  while (r >= 0 && t->linesOutput < t->linesReceived) {
    const int32_t ws = t->writeSlot % kSlots;
    t->slots[ws].cls = 0;  // rows below the page are white
    r = Process(t, t->outputSlot);
    t->writeSlot = ws + 1;
  }
  SIF_ES_FilterFrameClosePage(f);
  t->writeSlot = t->linesReceived = t->outputSlot = t->linesOutput = 0;
  if (r < 0) return r;
  return SIF_ES_FilterForwardEndPage(c);
}

int StartPage(ES_Codec* c, int32_t width, int32_t height, const int32_t* format) {
  Trapping* t = Self(c);
  SIF_ES_Filter* f = &t->frame;
  if (f->activeFormat == nullptr) return -1;
  ES_Codec* next = f->base.next;
  if (f->pageModeFlag != 0) {
    // The single-plane page mode: lines pass unchanged and at once.
    SIF_ES_FilterFrameStartPage(f, width, height, format, SIF_ES_FilterForwardLine,
                                SIF_ES_FilterForwardEndPage);
    f->base.ops.PutLine = SIF_ES_FilterForwardLine;
    f->base.ops.PutPixelLine = SIF_ES_FilterForwardPixelLine;
    return next->ops.StartPage(next, width, height, format);
  }
  if (SIF_ES_FilterFrameStartPage(f, width, height, format, PutLine, EndPage) != 0) return -1;
  // The window reads four bytes a pixel: black and three colours.
  if (SIF_ES_FilterChannels(f) != kPixel || width < 1) return -1;
  const uint8_t* block = SIF_ES_GetFilterParams(SIF_TRAP_BLOCK_ID, f->jobRecord, SIF_FILTER_TRAPPING);
  if (block == nullptr) return -1;
  // The page block is the ring of five span records and five rows a pixel,
  // the white row and the window's marks in place of the slots' pixel
  // copies (each slot's line keeps its pixels in its row): with the edge
  // enhancement's block and the recompression work area of the same page
  // it fits the 8 MiB pool.  Every part starts 8-byte aligned: the span
  // records hold pointers.
  const size_t spanBytes = SIF_ES_Round8(static_cast<size_t>(width) * sizeof(ES_Span));
  const size_t rowBytes = SIF_ES_Round8(static_cast<size_t>(width + 2 * kMargin) * kPixel);
  const size_t countBytes =
      SIF_ES_Round8((static_cast<size_t>(width + 2 * kMargin) + 1 + kSlack) * sizeof(int32_t));
  auto* b = static_cast<uint8_t*>(SIF_ES_FilterFrameTakePageBlock(
      f, kSlots * (spanBytes + rowBytes) + rowBytes + kSlack * kPixel + 4 * countBytes));
  if (b == nullptr) return -1;
  for (Slot& s : t->slots) {
    s = Slot{};
    s.line.spans = s.line.spanMemory = reinterpret_cast<ES_Span*>(b);
    b += spanBytes;
    s.row = b;
    s.line.pixels = s.line.pixelMemory = b + kMargin * kPixel;
    b += rowBytes;
  }
  t->light = reinterpret_cast<int32_t*>(b);
  b += countBytes;
  for (int ch = 1; ch <= 3; ++ch) {
    t->high[ch] = reinterpret_cast<int32_t*>(b);
    b += countBytes;
  }
  t->white = b;
  t->markedRows = 0;
  t->lastVersion = 0;
  t->writeSlot = t->linesReceived = t->outputSlot = t->linesOutput = 0;
  ReadParams(block, &t->p);
  t->half = (t->p.flags & SIF_TRAP_WINDOW_5) ? 2 : 1;
  return next->ops.StartPage(next, width, height, format);
}

}  // namespace

ES_Codec* SIF_ES_FilterTrappingCreate(int32_t, int32_t inputKind, int32_t depthA,
                                      const int32_t* formatA, int32_t depthB,
                                      const int32_t* formatB, ES_Codec* next,
                                      ES_LineStore* lineStore, ES_Sys* services) {
  // The trapping filter has no use for its instance parameter.
  SIF_ES_Filter* f = SIF_ES_FilterFrameCreate(
      sizeof(Trapping), SIF_ES_FilterGetNeeds(SIF_FILTER_TRAPPING), SIF_ES_TRAPPING_MODULE,
      kPointKind, 0, inputKind, depthA, formatA, depthB, formatB, next, lineStore, services);
  if (f == nullptr) return nullptr;
  SIF_ES_FilterTrappingInitOps(&f->base);
  return &f->base;
}

void SIF_ES_FilterTrappingInitOps(ES_Codec* filter) {
  SIF_ES_FilterFrameInitOps(reinterpret_cast<SIF_ES_Filter*>(filter), StartPage, EndPage);
}

bool SIF_ES_TrappingWideSteps(bool on) {
#ifdef SIF_TRAP_WIDE_STEPS
  theProcessorWideSteps = on && theProcessorHasWideSteps;
  return theProcessorHasWideSteps;
#else
  (void)on;
  return false;
#endif
}
