// The edge-enhancement filter.
#include "rast/sif/SIF_ES_FilterEdgeEnhance.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "rast/sif/SIF_ES_Filter.h"
#include "rast/sif/SIF_ES_Registry.h"
#include "rast/sys/ES_Sys.h"

namespace {

constexpr int kPointKind = 118;
constexpr int kSlots = 3;
constexpr int kMaxChannels = 4;
constexpr uint8_t kTagAlternative = 2;
constexpr uint32_t kTenBits = 0x3FF;
constexpr int32_t kRunMin = 8;  // spans at least this long are computed a channel at a time

struct Params {
  uint32_t flags;
  uint8_t lineBackMax[kMaxChannels];
  uint8_t flatLevel[kMaxChannels];
  uint8_t minValue[kMaxChannels];
  uint16_t gradThreshold[kMaxChannels];
  uint8_t lineContrast[kMaxChannels];
  uint8_t tone[2][kMaxChannels][256];  // table 1 serves spans tagged 2
  uint32_t inkLimit;
};

void ReadParams(const uint8_t* b, Params* p) {
  p->flags = SIF_ES_Le32(b + SIF_EDGE_FLAGS);
  for (int c = 0; c < kMaxChannels; ++c) {
    const uint8_t* ch = b + SIF_EDGE_CHANNEL_BASE + 8 * c;
    p->lineBackMax[c] = ch[SIF_EDGE_LINE_BACK_MAX];
    p->flatLevel[c] = ch[SIF_EDGE_FLAT_LEVEL];
    p->minValue[c] = ch[SIF_EDGE_MIN_VALUE];
    p->gradThreshold[c] = static_cast<uint16_t>(SIF_ES_Le16(ch + SIF_EDGE_GRAD_THRESHOLD) & kTenBits);
    p->lineContrast[c] = ch[SIF_EDGE_LINE_CONTRAST];
    for (int v = 0; v < 256; ++v) {
      const uint8_t t = b[SIF_EDGE_TONE_TABLE + 4 * v + (3 - c)];
      p->tone[0][c][v] = t;
      p->tone[1][c][v] = t;
    }
  }
  p->inkLimit = SIF_ES_Le32(b + SIF_EDGE_INK_LIMIT);
}

// A channel's thresholds in 16-bit lanes, lane i holding channel
// channelOf[i]'s: the four channels of two pixels side by side for
// PixelPairs.
struct LaneValues {
  int16_t minValue[8], flatLevel[8], threshold[8], back[8], contrast[8];
};

LaneValues LaneValuesOf(const Params& p, const int (&channelOf)[8]) {
  LaneValues v;
  for (int i = 0; i < 8; ++i) {
    const int c = channelOf[i];
    v.minValue[i] = p.minValue[c];
    v.flatLevel[i] = p.flatLevel[c];
    v.threshold[i] = static_cast<int16_t>(p.gradThreshold[c]);
    v.back[i] = p.lineBackMax[c];
    v.contrast[i] = p.lineContrast[c];
  }
  return v;
}

#ifdef __SSE2__
// The kernel's settings as KernelRun's vector steps take them.
struct LaneSettings {
  __m128i gradOn, gateOff, minValue, flatLevel, threshold, back, contrast;
  bool lineOn;
};

LaneSettings LaneSettingsOf(const Params& p, const LaneValues& v) {
  auto load = [](const int16_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
  const __m128i ones = _mm_set1_epi16(-1);
  LaneSettings s;
  s.gradOn = (p.flags & SIF_EDGE_GRADIENT_ON) != 0 ? ones : _mm_setzero_si128();
  s.gateOff = (p.flags & SIF_EDGE_GATE_ON) != 0 ? _mm_setzero_si128() : ones;
  s.lineOn = (p.flags & SIF_EDGE_THIN_LINE_ON) != 0;
  s.minValue = load(v.minValue);
  s.flatLevel = load(v.flatLevel);
  s.threshold = load(v.threshold);
  s.back = load(v.back);
  s.contrast = load(v.contrast);
  return s;
}
#endif

struct Slot {
  // Copy of the input line, its pixels the row's own (pixel x at
  // row + (x + 1) x channels), its spans in one of the two span arrays:
  // only the centre line's spans and the next line's are read.
  ES_SpanLine line;
  uint8_t* row;      // (width + 2) x channels: pixel x at (x + 1) x channels
  int32_t flag;      // the line has content
};

// A pair of pixels' answer kept by its window, for PixelPairs: the glyphs
// of a page repeat, and with them the windows along their strokes, so
// about half of the pairs of an office page find their answer again.
struct PairMemo {
  uint8_t rows[3][16];  // pixels x - 1 to x + 2 of the rows above, centre and below
  uint8_t out[8];       // the answers of pixels x and x + 1
  uint32_t table;       // the tone table's number + 1; 0 while the slot is empty
  uint32_t spare;
};
static_assert(sizeof(PairMemo) == 64, "a memo slot is one cache line");

// The answer of a solid span whose rows above and below are like its own
// over the span and a pixel either side: its windows are those of the
// pixels beside it (left, right) and its colour alone, and so is its
// answer.  The glyph strokes of a page cross the same paper in the same
// ink line after line, so the few such meetings are kept, each with its
// answer after the ink limit: the end pixels' and the interior's.
struct SolidEnds {
  uint32_t left, colour, right;
  uint32_t table;                  // the tone table's number + 1; 0 while the slot is empty
  uint32_t first, interior, last;  // the answer's pixels
  uint8_t inkOn;                   // whether the ink limit was applied
  uint8_t changed;                 // whether any pixel changed
};
constexpr int kSolidEndsSlots = 4;

inline int SolidEndsSlot(uint32_t left, uint32_t colour, uint32_t right) {
  return static_cast<int>((left * 0x9E3779B1u ^ colour * 0x85EBCA77u ^ right * 0xC2B2AE3Du) >> 30);
}
static_assert(kSolidEndsSlots == 4, "SolidEndsSlot gives two bits");
[[maybe_unused]] constexpr int kMemoBits = 8;  // read only where the memo is built (SSE2)

struct Edge {
  SIF_ES_Filter frame;
  Params p;
  uint8_t flat[2][kMaxChannels][256];  // the kernel's answer for a uniform window
  Slot slots[kSlots];
  uint8_t* white;
  PairMemo* memo;                       // 2^kMemoBits slots, cleared at page start
  SolidEnds solidEnds[kSolidEndsSlots];  // cleared at page start
  LaneValues pairs;                     // PixelPairs': the four channels of two pixels
  // PixelPairs' test before the memo, channel c at bytes c and 4 + c: a
  // window whose range (highest less lowest cell) is at most quietRange
  // can be neither an edge nor a thin line, and a centre below minimum
  // is handed back; quietOn where every channel has such a range.
  uint8_t quietRange[16];
  uint8_t minimum[16];
  bool quietOn;
  LaneValues channelLanes[kMaxChannels];  // KernelRun's: one channel in every lane
  // The last line's answer, kept where the rows around it are alike, for
  // the line after it to take again (see Process): saved, its pixels;
  // savedChanged, whether each span changed.
  uint8_t* saved;
  uint8_t* savedChanged;
  int32_t savedKind;  // its image kind
  bool savedValid;   // saved holds the last line's answer, and its rows above, centre and below are alike
  // Whether the last line's centre row and the row below it are alike:
  // kAlike, kUnlike, or kUntold where nothing needed it yet (see Process).
  int8_t lastDown;
  bool lastCovers;   // the last line has content and its spans cover it
  bool spansAlike;   // the next line's spans are the same records as the last line's
  ES_Span* spanArrays[2];  // the lines' spans, by line number, even and odd
  int32_t channels;
  int32_t writeSlot, linesReceived, outputSlot, linesOutput;
};

Edge* Self(ES_Codec* c) { return reinterpret_cast<Edge*>(c); }

inline int Abs(int v) { return v < 0 ? -v : v; }

// The kernel for one channel; v[0..8] are cells 1..9 of the window, row by
// row.
uint8_t Kernel(const Params& p, int c, int t, const uint8_t* v) {
  const uint8_t centre = v[4];
  if (centre < p.minValue[c]) return centre;
  bool edge = false;
  if (p.flags & SIF_EDGE_GRADIENT_ON) {
    bool open = true;
    if (p.flags & SIF_EDGE_GATE_ON) {
      uint8_t lowest = v[0];
      for (int k = 1; k < 9; ++k) lowest = v[k] < lowest ? v[k] : lowest;
      open = lowest < p.flatLevel[c];
    }
    if (open) {
      const int g1 = Abs(v[0] + v[1] + v[2] - v[6] - v[7] - v[8]);
      const int g2 = Abs(v[0] + v[3] + v[6] - v[2] - v[5] - v[8]);
      const int g3 = Abs(v[0] + v[1] + v[3] - v[5] - v[7] - v[8]);
      const int g4 = Abs(v[3] + v[6] + v[7] - v[1] - v[2] - v[5]);
      int g = g1 > g2 ? g1 : g2;
      g = g3 > g ? g3 : g;
      g = g4 > g ? g4 : g;
      edge = g >= p.gradThreshold[c];
    }
  }
  bool line = false;
  if (!edge && (p.flags & SIF_EDGE_THIN_LINE_ON)) {
    // Each pattern: three line cells through the centre, then six side cells.
    static constexpr int kPatterns[4][9] = {{3, 4, 5, 0, 1, 2, 6, 7, 8},
                                            {1, 4, 7, 0, 3, 6, 2, 5, 8},
                                            {2, 4, 6, 0, 1, 3, 5, 7, 8},
                                            {0, 4, 8, 3, 6, 7, 1, 2, 5}};
    // The levels are tested first: most windows fail them, and then no
    // cell needs comparing.
    for (const auto& q : kPatterns) {
      const uint8_t l = v[q[0]], s = v[q[3]];
      if (s > p.lineBackMax[c] || l - s < p.lineContrast[c]) continue;
      if (v[q[1]] != l || v[q[2]] != l) continue;
      bool same = true;
      for (int k = 4; k < 9 && same; ++k) same = v[q[k]] == s;
      if (same) {
        line = true;
        break;
      }
    }
  }
  return edge || line ? p.tone[t][c][centre] : centre;
}

// The kernel over one channel of a run of pixels at once: a[i], m[i], b[i]
// hold the channel in the rows above, centre and below for pixel x0 - 1 + i
// (count + 2 of them).  Sets hit[j] where pixel x0 + j takes the tone
// table.  Written without branches so that the compiler can keep the
// lanes in step.
#if defined(__GNUC__) && !defined(__clang__)
// GCC keeps its loop vectoriser for -O3; this loop is the filter's hot spot.
__attribute__((optimize("tree-vectorize")))
#endif
void KernelRunLanes(const Params& p, int c, const int16_t* a, const int16_t* m, const int16_t* b,
                    int32_t count, uint8_t* hit) {
  const int16_t gradOn = (p.flags & SIF_EDGE_GRADIENT_ON) != 0 ? -1 : 0;
  const int16_t gateOff = (p.flags & SIF_EDGE_GATE_ON) != 0 ? 0 : -1;
  const int16_t lineOn = (p.flags & SIF_EDGE_THIN_LINE_ON) != 0 ? -1 : 0;
  const int16_t minValue = p.minValue[c], flatLevel = p.flatLevel[c];
  const int16_t threshold = static_cast<int16_t>(p.gradThreshold[c]);
  const int16_t back = p.lineBackMax[c], contrast = p.lineContrast[c];
  // Masks are all ones (-1) or 0, so that every step is a lane operation.
  auto mask = [](bool v) { return static_cast<int16_t>(-static_cast<int16_t>(v)); };
  auto absv = [](int16_t v) { return static_cast<int16_t>(v < 0 ? -v : v); };
  auto maxv = [](int16_t x, int16_t y) { return x > y ? x : y; };
  auto minv = [](int16_t x, int16_t y) { return x < y ? x : y; };
  for (int32_t j = 0; j < count; ++j) {
    const int16_t v1 = a[j], v2 = a[j + 1], v3 = a[j + 2];
    const int16_t v4 = m[j], v5 = m[j + 1], v6 = m[j + 2];
    const int16_t v7 = b[j], v8 = b[j + 1], v9 = b[j + 2];
    const int16_t g1 = absv(static_cast<int16_t>(v1 + v2 + v3 - v7 - v8 - v9));
    const int16_t g2 = absv(static_cast<int16_t>(v1 + v4 + v7 - v3 - v6 - v9));
    const int16_t g3 = absv(static_cast<int16_t>(v1 + v2 + v4 - v6 - v8 - v9));
    const int16_t g4 = absv(static_cast<int16_t>(v4 + v7 + v8 - v2 - v3 - v6));
    const int16_t g = maxv(maxv(g1, g2), maxv(g3, g4));
    const int16_t lo = minv(minv(minv(v1, v2), minv(v3, v4)), minv(minv(v5, v6), minv(minv(v7, v8), v9)));
    const int16_t open = static_cast<int16_t>(gateOff | mask(lo < flatLevel));
    const int16_t edge = static_cast<int16_t>(gradOn & open & mask(g >= threshold));
    // Line through 4, 5, 6 with sides 1, 2, 3, 7, 8, 9; through 2, 5, 8
    // with 1, 4, 7, 3, 6, 9; through 3, 5, 7 with 1, 2, 4, 6, 8, 9; through
    // 1, 5, 9 with 4, 7, 8, 2, 3, 6.
    const int16_t s1 = static_cast<int16_t>(mask(v1 <= back) & mask(v5 - v1 >= contrast));
    const int16_t s4 = static_cast<int16_t>(mask(v4 <= back) & mask(v5 - v4 >= contrast));
    const int16_t l1 = static_cast<int16_t>(mask(v4 == v5) & mask(v6 == v5) & mask(v2 == v1) &
                                            mask(v3 == v1) & mask(v7 == v1) & mask(v8 == v1) &
                                            mask(v9 == v1) & s1);
    const int16_t l2 = static_cast<int16_t>(mask(v2 == v5) & mask(v8 == v5) & mask(v4 == v1) &
                                            mask(v7 == v1) & mask(v3 == v1) & mask(v6 == v1) &
                                            mask(v9 == v1) & s1);
    const int16_t l3 = static_cast<int16_t>(mask(v3 == v5) & mask(v7 == v5) & mask(v2 == v1) &
                                            mask(v4 == v1) & mask(v6 == v1) & mask(v8 == v1) &
                                            mask(v9 == v1) & s1);
    const int16_t l4 = static_cast<int16_t>(mask(v1 == v5) & mask(v9 == v5) & mask(v7 == v4) &
                                            mask(v8 == v4) & mask(v2 == v4) & mask(v3 == v4) &
                                            mask(v6 == v4) & s4);
    const int16_t line = static_cast<int16_t>(lineOn & (l1 | l2 | l3 | l4));
    hit[j] = static_cast<uint8_t>(mask(v5 >= minValue) & (edge | line) & 1);
  }
}

#ifdef __SSE2__
// KernelRunLanes' test on eight lanes at once, v1 to v9 the window's cells
// lane by lane: all ones in the lanes whose centre takes the tone table.
// Most windows of a page are no thin line (no side cell is both dark
// enough and far enough below the centre), so the line patterns are looked
// at only where such a cell is, on a window that is not an edge already.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline __m128i HitMask(const LaneSettings& k, __m128i v1, __m128i v2, __m128i v3, __m128i v4,
                       __m128i v5, __m128i v6, __m128i v7, __m128i v8, __m128i v9) {
  const __m128i ones = _mm_set1_epi16(-1);
  const __m128i zero = _mm_setzero_si128();
  auto absv = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
  auto add3 = [](__m128i x, __m128i y, __m128i z) { return _mm_add_epi16(_mm_add_epi16(x, y), z); };
  auto eq = [](__m128i x, __m128i y) { return _mm_cmpeq_epi16(x, y); };
  auto and3 = [](__m128i x, __m128i y, __m128i z) { return _mm_and_si128(_mm_and_si128(x, y), z); };
  // v5 >= minValue: a centre below it is handed back whatever its window.
  const __m128i counts = _mm_andnot_si128(_mm_cmpgt_epi16(k.minValue, v5), ones);
  if (_mm_movemask_epi8(counts) == 0) return zero;
  const __m128i lo = _mm_min_epi16(
      _mm_min_epi16(_mm_min_epi16(_mm_min_epi16(v1, v2), _mm_min_epi16(v3, v4)),
                    _mm_min_epi16(_mm_min_epi16(v5, v6), _mm_min_epi16(v7, v8))),
      v9);
  {
    // No gradient of a window exceeds three times its range (highest less
    // lowest cell), and no thin line's centre stands further above a side
    // cell than the range: where neither can reach its threshold, as across
    // most of a photograph, the window is no edge and no line.
    const __m128i hi = _mm_max_epi16(
        _mm_max_epi16(_mm_max_epi16(_mm_max_epi16(v1, v2), _mm_max_epi16(v3, v4)),
                      _mm_max_epi16(_mm_max_epi16(v5, v6), _mm_max_epi16(v7, v8))),
        v9);
    const __m128i range = _mm_sub_epi16(hi, lo);
    const __m128i noEdge = _mm_or_si128(_mm_cmpgt_epi16(k.threshold, add3(range, range, range)),
                                        _mm_andnot_si128(k.gradOn, ones));
    const __m128i noLine = k.lineOn ? _mm_cmpgt_epi16(k.contrast, range) : ones;
    if (_mm_movemask_epi8(_mm_andnot_si128(_mm_and_si128(noEdge, noLine), counts)) == 0) return zero;
  }
  const __m128i top = add3(v1, v2, v3), bottom = add3(v7, v8, v9);
  const __m128i g1 = absv(_mm_sub_epi16(top, bottom));
  const __m128i g2 = absv(_mm_sub_epi16(add3(v1, v4, v7), add3(v3, v6, v9)));
  const __m128i g3 = absv(_mm_sub_epi16(add3(v1, v2, v4), add3(v6, v8, v9)));
  const __m128i g4 = absv(_mm_sub_epi16(add3(v4, v7, v8), add3(v2, v3, v6)));
  const __m128i g = _mm_max_epi16(_mm_max_epi16(g1, g2), _mm_max_epi16(g3, g4));
  const __m128i open = _mm_or_si128(k.gateOff, _mm_cmpgt_epi16(k.flatLevel, lo));
  const __m128i edge =
      _mm_andnot_si128(_mm_cmpgt_epi16(k.threshold, g), _mm_and_si128(k.gradOn, open));
  __m128i line = zero;
  if (k.lineOn) {
    auto side = [&](__m128i v) {
      return _mm_andnot_si128(
          _mm_or_si128(_mm_cmpgt_epi16(v, k.back), _mm_cmpgt_epi16(k.contrast, _mm_sub_epi16(v5, v))),
          ones);
    };
    const __m128i s1 = side(v1), s4 = side(v4);
    const __m128i wanted = _mm_andnot_si128(edge, _mm_and_si128(counts, _mm_or_si128(s1, s4)));
    if (_mm_movemask_epi8(wanted) != 0) {
      const __m128i e21 = eq(v2, v1), e31 = eq(v3, v1), e41 = eq(v4, v1), e61 = eq(v6, v1);
      const __m128i e71 = eq(v7, v1), e81 = eq(v8, v1), e91 = eq(v9, v1);
      const __m128i l1 = _mm_and_si128(and3(eq(v4, v5), eq(v6, v5), and3(e21, e31, e71)),
                                       and3(e81, e91, s1));
      const __m128i l2 = _mm_and_si128(and3(eq(v2, v5), eq(v8, v5), and3(e41, e71, e31)),
                                       and3(e61, e91, s1));
      const __m128i l3 = _mm_and_si128(and3(eq(v3, v5), eq(v7, v5), and3(e21, e41, e61)),
                                       and3(e81, e91, s1));
      const __m128i l4 = _mm_and_si128(and3(eq(v1, v5), eq(v9, v5), and3(eq(v7, v4), eq(v8, v4), eq(v2, v4))),
                                       and3(eq(v3, v4), eq(v6, v4), s4));
      line = _mm_or_si128(_mm_or_si128(l1, l2), _mm_or_si128(l3, l4));
    }
  }
  return _mm_and_si128(counts, _mm_or_si128(edge, line));
}
#endif

// KernelRunLanes eight pixels at a time, with its answers.  The lanes are
// read up to count rounded up to eight (plus the two beside), and as many
// marks written; the caller ignores those past count.
void KernelRun(const Params& p, const LaneValues& lanes, int c, const int16_t* a,
               const int16_t* m, const int16_t* b, int32_t count, uint8_t* hit) {
  int32_t j = 0;
#ifdef __SSE2__
  const LaneSettings k = LaneSettingsOf(p, lanes);
  const __m128i zero = _mm_setzero_si128();
  auto load = [](const int16_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
  for (; j < count; j += 8) {
    const __m128i h = HitMask(k, load(a + j), load(a + j + 1), load(a + j + 2), load(m + j),
                              load(m + j + 1), load(m + j + 2), load(b + j), load(b + j + 1),
                              load(b + j + 2));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(hit + j),
                     _mm_packs_epi16(_mm_and_si128(h, _mm_set1_epi16(1)), zero));
  }
#else
  (void)lanes;
#endif
  if (j < count) KernelRunLanes(p, c, a + j, m + j, b + j, count - j, hit + j);
}

inline uint32_t Word(const uint8_t* q) {
  uint32_t w;
  std::memcpy(&w, q, 4);
  return w;
}

// Whether the 3 x 3 window of four-byte pixels around the pixel at m (rows
// a above and b below, at the same offset) is all one colour.
inline bool UniformWindow(const uint8_t* a, const uint8_t* m, const uint8_t* b) {
  const uint32_t c = Word(m);
  return Word(m - 4) == c && Word(m + 4) == c && Word(a) == c && Word(b) == c &&
         Word(a - 4) == c && Word(a + 4) == c && Word(b - 4) == c && Word(b + 4) == c;
}

#ifdef __SSE2__
// For the four-byte pixels x to x + 3 (the first at row offset at): bit j
// of below set where pixel x + j is below its minimum in every channel
// (BelowMinimum), of uniform where its 3 x 3 window is one colour
// (UniformWindow).  minimum holds each channel's minimum in pixel order.
// Given quietRange (PixelPairs' bytes), below is set where the pixel
// cannot change at all, and uniform is left clear.
struct Kinds4 {
  int below;
  int uniform;
};

// In line at both of its calls: a call of it cost about a fifth of its
// work, on every four pixels of a span.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline Kinds4 KindsOf4(const uint8_t* above, const uint8_t* mid, const uint8_t* below,
                       ptrdiff_t at, __m128i minimum, const __m128i* quietRange) {
  auto load = [](const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
  const __m128i zero = _mm_setzero_si128();
  const __m128i m = load(mid + at);
  // A byte reaches its minimum where the minimum less the byte, held at 0,
  // is 0.
  const __m128i reaches = _mm_cmpeq_epi8(_mm_subs_epu8(minimum, m), zero);
  const int low = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(reaches, zero)));
  auto same = [&](const uint8_t* q) { return _mm_cmpeq_epi32(load(q), m); };
  const __m128i row = _mm_and_si128(same(mid + at - 4), same(mid + at + 4));
  const __m128i up = _mm_and_si128(_mm_and_si128(same(above + at - 4), same(above + at)),
                                   same(above + at + 4));
  const __m128i down = _mm_and_si128(_mm_and_si128(same(below + at - 4), same(below + at)),
                                     same(below + at + 4));
  const __m128i all = _mm_and_si128(row, _mm_and_si128(up, down));
  if (quietRange != nullptr) {
    // PixelPairs' test on the windows' ranges, where every channel has
    // one: a quiet pixel is handed back as it is, as one below its
    // minimum is (and one of a uniform window, whose range is 0).
    auto high3 = [&](const uint8_t* q) {
      return _mm_max_epu8(_mm_max_epu8(load(q + at - 4), load(q + at)), load(q + at + 4));
    };
    auto low3 = [&](const uint8_t* q) {
      return _mm_min_epu8(_mm_min_epu8(load(q + at - 4), load(q + at)), load(q + at + 4));
    };
    const __m128i high = _mm_max_epu8(_mm_max_epu8(high3(above), high3(mid)), high3(below));
    const __m128i lowest = _mm_min_epu8(_mm_min_epu8(low3(above), low3(mid)), low3(below));
    const __m128i loud =
        _mm_subs_epu8(_mm_subs_epu8(high, lowest), *quietRange);  // 0 where quiet
    const __m128i mayHit = _mm_andnot_si128(_mm_cmpeq_epi8(loud, zero), reaches);
    const int quiet = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(mayHit, zero)));
    return Kinds4{quiet, 0};
  }
  return Kinds4{low, _mm_movemask_ps(_mm_castsi128_ps(all))};
}
#endif

#ifdef __SSE2__
// PairStep's memo slot for the window rows a, b, c: each row shifted by a
// byte of its own before they are joined by exclusive or, so that the two
// sides of a stroke (the rows above and below swapped) mostly fall in
// different slots, and the two halves folded by a multiply each, where
// the three 16-bit multiplies and sums of SIF_ES_WindowSlot made the
// look-up's longest chain.  Only where an answer is found again: a slot's
// owner is always told by its whole window.
inline uint32_t PairSlot(__m128i a, __m128i b, __m128i c) {
  const __m128i f = _mm_xor_si128(_mm_xor_si128(a, _mm_slli_si128(b, 1)), _mm_slli_si128(c, 2));
  uint64_t low, high;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&low), f);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&high), _mm_unpackhi_epi64(f, f));
  const uint64_t mixed = low * 0x9E3779B97F4A7C15ull + high * 0xC2B2AE3D27D4EB4Full;
  return static_cast<uint32_t>(mixed >> (64 - kMemoBits));
}

// PixelPairs' step over pixels x and x + 1, whose answers depend on their
// window and table alone.  With kFirstAlone only pixel x is written: the
// answer of x + 1, worked out all the same, goes to the memo alone.
template <bool kQuietTest, bool kFirstAlone>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void PairStep(const Edge* e, const LaneSettings& k, int t, int32_t x, const uint8_t* above,
                     const uint8_t* mid, const uint8_t* below, uint8_t* out,
                     int32_t* firstChanged) {
  constexpr uint32_t kWritten = kFirstAlone ? 0x0Fu : 0xFFu;  // the lanes written
  constexpr size_t kBytes = kFirstAlone ? 4 : 8;
  const __m128i zero = _mm_setzero_si128();
  const ptrdiff_t at = static_cast<ptrdiff_t>(x + 1) * 4;
  uint8_t* o = out + static_cast<ptrdiff_t>(x) * 4;
  uint8_t answers[8];
  uint8_t* w = kFirstAlone ? answers : o;  // where the pair's answers go
  auto row = [at](const uint8_t* q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + at - 4));
  };
  const __m128i ra = row(above), rm = row(mid), rb = row(below);
  if (kQuietTest && e->quietOn) {
    // Most pairs of a page can change no channel, as HitMask finds from
    // their windows' ranges before any gradient: such a pair goes out as it
    // came without the memo.  Bytes 0 to 7 of high and low are the highest
    // and lowest cells of the windows of x and x + 1.
    __m128i high = _mm_max_epu8(_mm_max_epu8(ra, rm), rb);
    __m128i low = _mm_min_epu8(_mm_min_epu8(ra, rm), rb);
    high = _mm_max_epu8(_mm_max_epu8(high, _mm_srli_si128(high, 4)), _mm_srli_si128(high, 8));
    low = _mm_min_epu8(_mm_min_epu8(low, _mm_srli_si128(low, 4)), _mm_srli_si128(low, 8));
    auto bytes = [](const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    const __m128i quiet =
        _mm_cmpeq_epi8(_mm_subs_epu8(_mm_subs_epu8(high, low), bytes(e->quietRange)), zero);
    // A centre reaches its minimum where the minimum less it, held at 0,
    // is 0.
    const __m128i reaches =
        _mm_cmpeq_epi8(_mm_subs_epu8(bytes(e->minimum), _mm_srli_si128(rm, 4)), zero);
    if ((_mm_movemask_epi8(_mm_andnot_si128(quiet, reaches)) & kWritten) == 0) {
      std::memcpy(o, mid + at, kBytes);
      return;
    }
  }
  PairMemo* slot = &e->memo[PairSlot(ra, rm, rb)];
  if (slot->table == static_cast<uint32_t>(t) + 1 && SIF_ES_SameWindow(ra, rm, rb, slot->rows[0])) {
    std::memcpy(o, slot->out, kBytes);
    // A pixel changed where its answer differs from its centre.  Pixel x
    // is the word's first four bytes, its mask made from bytes, so that
    // either byte order holds.
    static constexpr uint8_t kFirstBytes[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    uint64_t first, in8, out8;
    std::memcpy(&first, kFirstBytes, 8);
    std::memcpy(&in8, mid + at, 8);
    std::memcpy(&out8, slot->out, 8);
    const uint64_t differs = (in8 ^ out8) & (kFirstAlone ? first : ~uint64_t{0});
    if (differs != 0) {
      const int32_t changed = differs & first ? x : x + 1;
      if (*firstChanged < 0 || changed < *firstChanged) *firstChanged = changed;
    }
    return;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(slot->rows[0]), ra);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(slot->rows[1]), rm);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(slot->rows[2]), rb);
  slot->table = static_cast<uint32_t>(t) + 1;
  std::memcpy(w, mid + at, 8);
  // The cells of both windows are the rows' bytes already loaded: pixels
  // x - 1 and x in the low half, x and x + 1 four bytes on, x + 1 and x + 2
  // in the high half.
  auto left = [&](__m128i r) { return _mm_unpacklo_epi8(r, zero); };
  auto centre = [&](__m128i r) { return _mm_unpacklo_epi8(_mm_srli_si128(r, 4), zero); };
  auto right = [&](__m128i r) { return _mm_unpackhi_epi8(r, zero); };
  const __m128i h = HitMask(k, left(ra), centre(ra), right(ra), left(rm), centre(rm), right(rm),
                            left(rb), centre(rb), right(rb));
  // Bit 4j + c: channel c of pixel x + j.
  uint32_t marks = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(h, zero))) & 0xFFu;
  while (marks != 0) {
    const int lane = __builtin_ctz(marks);
    marks &= marks - 1;
    const int j = lane >> 2, c = lane & 3;
    const uint8_t v = mid[at + lane];
    const uint8_t answer = e->p.tone[t][c][v];
    w[lane] = answer;
    if (answer != v && (kWritten >> lane & 1) != 0 && (*firstChanged < 0 || x + j < *firstChanged))
      *firstChanged = x + j;
  }
  std::memcpy(slot->out, w, 8);
  if (kFirstAlone) std::memcpy(o, answers, 4);
}

// PixelPairs for two pixels apart, xa <= xb, in one step: the two ends of a
// solid span, whose windows reach into the spans beside it.  With xa = xb
// one pixel, the row's last, which has no pixel after it to pair with.
void TwoPixels(const Edge* e, const LaneSettings& k, int t, int32_t xa, int32_t xb,
               const uint8_t* above, const uint8_t* mid, const uint8_t* below, uint8_t* out,
               int32_t* firstChanged) {
  const Params& p = e->p;
  const __m128i zero = _mm_setzero_si128();
  const ptrdiff_t at[2] = {static_cast<ptrdiff_t>(xa + 1) * 4, static_cast<ptrdiff_t>(xb + 1) * 4};
  const int32_t x[2] = {xa, xb};
  auto both = [&](const uint8_t* row, ptrdiff_t step) {
    const __m128i w = _mm_set_epi32(0, 0, static_cast<int32_t>(Word(row + at[1] + step)),
                                    static_cast<int32_t>(Word(row + at[0] + step)));
    return _mm_unpacklo_epi8(w, zero);
  };
  std::memcpy(out + static_cast<ptrdiff_t>(xa) * 4, mid + at[0], 4);
  std::memcpy(out + static_cast<ptrdiff_t>(xb) * 4, mid + at[1], 4);
  const __m128i h = HitMask(k, both(above, -4), both(above, 0), both(above, 4), both(mid, -4),
                            both(mid, 0), both(mid, 4), both(below, -4), both(below, 0),
                            both(below, 4));
  // Bit 4j + c: channel c of pixel x[j].
  uint32_t marks = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(h, zero))) & 0xFFu;
  while (marks != 0) {
    const int lane = __builtin_ctz(marks);
    marks &= marks - 1;
    const int j = lane >> 2, c = lane & 3;
    const uint8_t v = mid[at[j] + c];
    const uint8_t answer = p.tone[t][c][v];
    out[static_cast<ptrdiff_t>(x[j]) * 4 + c] = answer;
    if (answer != v && (*firstChanged < 0 || x[j] < *firstChanged)) *firstChanged = x[j];
  }
}

// The kernel over the four-byte pixels x0 to x1 two at a time, in place of
// KernelRun's lanes of one channel: the four channels of two pixels are
// the eight lanes, so a window's cells are the row bytes as they lie, with
// nothing to spread and no stretch too short to pay.  The pixels go out as
// they came, and only the marked channels take the tone table;
// *firstChanged is lowered to the first pixel changed.  Reads pixels x0 - 1
// to x1 + 2 of each row but the last pixel's, x1 + 2 only where x1 + 1 is
// in the row.  Without kQuietTest the pairs go to the memo without the
// range test first: for a stretch KindsOf4 found no quiet pixel in, whose
// pairs would all fail it.  The test only spares work (a quiet pair's
// marks are all clear), so either form gives the same pixels.
template <bool kQuietTest>
void PixelPairs(const Edge* e, const LaneSettings& k, int t, int32_t x0, int32_t x1,
                const uint8_t* above, const uint8_t* mid, const uint8_t* below, uint8_t* out,
                int32_t* firstChanged) {
  int32_t x = x0;
  for (; x < x1; x += 2) PairStep<kQuietTest, false>(e, k, t, x, above, mid, below, out, firstChanged);
  if (x > x1) return;
  // An odd count's last pixel goes with the pixel after it, where the row
  // holds one, as a pair the memo may know: the lone pixels of the short
  // image spans at edges are mostly edges themselves, whose windows repeat.
  if (x + 1 < e->frame.width) {
    PairStep<kQuietTest, true>(e, k, t, x, above, mid, below, out, firstChanged);
    return;
  }
  TwoPixels(e, k, t, x, x, above, mid, below, out, firstChanged);
}
#endif

// The pixels KernelRun takes at a time: three rows of every channel of such
// a stretch, with a pixel either side, fit the first-level cache.
constexpr int32_t kChunk = 256;

// The rows above, centre and below of a stretch, one lane of int16_t per
// channel, and the kernel's hit marks.  kChunk is a multiple of eight, so
// KernelRun's reads and writes past a stretch stay inside.
struct Lanes {
  int16_t row[3][kMaxChannels][kChunk + 2];
  uint8_t hit[kChunk];
};
static_assert(kChunk % 8 == 0, "KernelRun takes eight pixels at a time");

// Spreads count pixels of n channels, from q on, into one lane a channel:
// a pixel's bytes are read once for all its channels.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("tree-vectorize")))
#endif
void Spread(const uint8_t* q, int32_t count, int32_t n, int16_t (*lane)[kChunk + 2]) {
  if (n == kMaxChannels) {
    for (int32_t i = 0; i < count; ++i) {
      lane[0][i] = q[4 * i];
      lane[1][i] = q[4 * i + 1];
      lane[2][i] = q[4 * i + 2];
      lane[3][i] = q[4 * i + 3];
    }
    return;
  }
  for (int32_t i = 0; i < count; ++i)
    for (int32_t c = 0; c < n; ++c) lane[c][i] = q[static_cast<ptrdiff_t>(i) * n + c];
}

// The highest of count lanes.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("tree-vectorize")))
#endif
int16_t Highest(const int16_t* v, int32_t count) {
  int16_t highest = 0;
  for (int32_t j = 0; j < count; ++j) highest = v[j] > highest ? v[j] : highest;
  return highest;
}

// The kernel over pixels x0 to x1 (at least kRunMin of them) a channel at a
// time, kChunk pixels at a time, into out; *firstChanged is lowered to the
// first pixel changed.
void ChannelsAtATime(Edge* e, int t, int32_t x0, int32_t x1, const uint8_t* above,
                     const uint8_t* mid, const uint8_t* below, uint8_t* out,
                     int32_t* firstChanged) {
  const Params& p = e->p;
  const int32_t n = e->channels;
  Lanes lanes;
  for (int32_t from = x0; from <= x1; from += kChunk) {
    const int32_t count = x1 - from + 1 < kChunk ? x1 - from + 1 : kChunk;
    const ptrdiff_t start = static_cast<ptrdiff_t>(from) * n;  // pixel from - 1
    Spread(above + start, count + 2, n, lanes.row[0]);
    Spread(mid + start, count + 2, n, lanes.row[1]);
    Spread(below + start, count + 2, n, lanes.row[2]);
    // The lanes KernelRun reads past the stretch hold zero, not what an
    // earlier stretch left: its marks there are ignored, but are then
    // still worked out from known values.
    const int32_t padded = (count + 7) & ~7;
    for (auto& rowLanes : lanes.row)
      for (int32_t c = 0; c < n; ++c)
        std::fill(rowLanes[c] + count + 2, rowLanes[c] + padded + 2, int16_t{0});
    // Most pixels keep their centre value: the stretch goes out as it came,
    // and only the marked pixels of each channel take the tone table.
    std::memcpy(out + start, mid + start + n, static_cast<size_t>(count) * n);
    int32_t first = count;  // the stretch's first changed pixel
    for (int32_t c = 0; c < n; ++c) {
      const int16_t* m = lanes.row[1][c];
      uint8_t* o = out + static_cast<ptrdiff_t>(from) * n + c;
      // A channel below its minimum in every centre pixel stays as it is,
      // as the colour channels of black text do: no window of it is
      // looked at.
      if (Highest(m + 1, count) < p.minValue[c]) continue;
      KernelRun(p, e->channelLanes[c], c, lanes.row[0][c], m, lanes.row[2][c], count, lanes.hit);
      const uint8_t* tone = p.tone[t][c];
      for (int32_t j = 0; j < count; j += 8) {
        if (j + 8 <= count) {
          uint64_t marks;
          std::memcpy(&marks, lanes.hit + j, sizeof marks);
          if (marks == 0) continue;
        }
        const int32_t end = std::min(count, j + 8);
        for (int32_t k = j; k < end; ++k) {
          if (lanes.hit[k] == 0) continue;
          const uint8_t v = static_cast<uint8_t>(m[k + 1]);
          o[static_cast<ptrdiff_t>(k) * n] = tone[v];
          if (tone[v] != v && k < first) first = k;
        }
      }
    }
    if (first < count && (*firstChanged < 0 || from + first < *firstChanged))
      *firstChanged = from + first;
  }
}

// Whether every channel of the pixel at v is below its minimum: the kernel
// then hands the pixel back as it is, whatever its window holds.  Blank
// paper is such a pixel, and most of an office page is blank paper.
inline bool BelowMinimum(const Params& p, const uint8_t* v, int32_t n) {
#ifdef __SSE2__
  if (n == kMaxChannels) {
    // A byte is below its minimum where the minimum less the byte, held at
    // 0, is not 0.
    const __m128i lack = _mm_subs_epu8(_mm_cvtsi32_si128(static_cast<int32_t>(Word(p.minValue))),
                                       _mm_cvtsi32_si128(static_cast<int32_t>(Word(v))));
    return (_mm_movemask_epi8(_mm_cmpeq_epi8(lack, _mm_setzero_si128())) & 0xF) == 0;
  }
#endif
  for (int32_t c = 0; c < n; ++c)
    if (v[c] >= p.minValue[c]) return false;
  return true;
}

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define SIF_EDGE_WIDE_RUNS 1
// Whether the processor has AVX2, asked once when the library loads.
const bool theProcessorWideRuns = ES_Sys_ProcessorHasAVX2();
#endif

#ifdef SIF_EDGE_WIDE_RUNS
// InkLimitRun's test sixteen pixels a step, for processors that have
// AVX2: each pixel's sum is a 32-bit lane of its own, so the lanes over
// the limit are the pixels.  The first pixel not passed.
__attribute__((target("avx2"))) int32_t InkLimitWide(uint8_t* q, int32_t count, uint32_t limit) {
  const __m256i bytes = _mm256_set1_epi16(0xFF);
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i most = _mm256_set1_epi32(static_cast<int32_t>(limit));
  int32_t x = 0;
  for (; x + 16 <= count; x += 16) {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 4 * x));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 4 * x + 32));
    const __m256i s0 = _mm256_madd_epi16(
        _mm256_add_epi16(_mm256_and_si256(v0, bytes), _mm256_srli_epi16(v0, 8)), ones);
    const __m256i s1 = _mm256_madd_epi16(
        _mm256_add_epi16(_mm256_and_si256(v1, bytes), _mm256_srli_epi16(v1, 8)), ones);
    const __m256i over0 = _mm256_cmpgt_epi32(s0, most), over1 = _mm256_cmpgt_epi32(s1, most);
    const __m256i either = _mm256_or_si256(over0, over1);
    if (_mm256_testz_si256(either, either)) continue;
    unsigned over = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(over0))) |
                    static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(over1))) << 8;
    for (; over != 0; over &= over - 1) SIF_ES_InkLimit(q + 4 * (x + __builtin_ctz(over)), limit);
  }
  return x;
}
#endif

// SIF_ES_InkLimit over count four-byte pixels from q on.  Most pixels are
// within the limit and left alone, so their sums are tested eight at a time.
void InkLimitRun(uint8_t* q, int32_t count, uint32_t limit) {
  constexpr uint32_t kMostInk = 4 * 255;
  if (limit >= kMostInk) return;  // no pixel is over it
  int32_t x = 0;
#ifdef SIF_EDGE_WIDE_RUNS
  if (theProcessorWideRuns) x = InkLimitWide(q, count, limit);
#endif
#ifdef __SSE2__
  const __m128i bytes = _mm_set1_epi16(0xFF);
  const __m128i ones = _mm_set1_epi16(1);
  // The sums of four pixels, a 32-bit lane each: each pixel's two pair
  // sums added by one multiply-add.
  auto sums4 = [&](int32_t from) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 4 * from));
    return _mm_madd_epi16(_mm_add_epi16(_mm_and_si128(v, bytes), _mm_srli_epi16(v, 8)), ones);
  };
  auto limitOver = [&](int32_t from, unsigned over) {
    for (; over != 0; over &= over - 1) SIF_ES_InkLimit(q + 4 * (from + __builtin_ctz(over)), limit);
  };
  // Eight sums (each at most kMostInk) compared as 16-bit lanes.
  const __m128i most = _mm_set1_epi16(static_cast<int16_t>(limit));
  for (; x + 8 <= count; x += 8) {
    const __m128i over = _mm_cmpgt_epi16(_mm_packs_epi32(sums4(x), sums4(x + 4)), most);
    limitOver(x, static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(over, _mm_setzero_si128()))));
  }
#endif
  for (; x < count; ++x) SIF_ES_InkLimit(q + 4 * x, limit);
}


#ifdef SIF_EDGE_WIDE_RUNS
// KindsOf4's test on the ranges eight pixels a step, for processors that
// have AVX2: from pixel end on, while all eight of a step are quiet (no
// channel both reaches its minimum and has a window range beyond its
// quiet range), and within x1.  The first pixel not passed; the four-pixel
// test goes on from there, and stops where it would have stopped alone.
// minimum and quietRange are 16 bytes each, four pixels' worth.
__attribute__((target("avx2"))) int32_t QuietRunWide(const uint8_t* above, const uint8_t* mid,
                                                     const uint8_t* below, int32_t end, int32_t x1,
                                                     const uint8_t* minimum, const uint8_t* quietRange) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i least =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(minimum)));
  const __m256i quiet =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(quietRange)));
  for (; end + 7 <= x1; end += 8) {
    const ptrdiff_t at = static_cast<ptrdiff_t>(end + 1) * 4;
    // (No lambdas here: they would not take the target.)
    const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + at - 4));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + at));
    const __m256i a2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + at + 4));
    const __m256i m0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mid + at - 4));
    const __m256i m1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mid + at));
    const __m256i m2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mid + at + 4));
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(below + at - 4));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(below + at));
    const __m256i b2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(below + at + 4));
    const __m256i high = _mm256_max_epu8(
        _mm256_max_epu8(_mm256_max_epu8(_mm256_max_epu8(a0, a1), a2), _mm256_max_epu8(_mm256_max_epu8(m0, m1), m2)),
        _mm256_max_epu8(_mm256_max_epu8(b0, b1), b2));
    const __m256i low = _mm256_min_epu8(
        _mm256_min_epu8(_mm256_min_epu8(_mm256_min_epu8(a0, a1), a2), _mm256_min_epu8(_mm256_min_epu8(m0, m1), m2)),
        _mm256_min_epu8(_mm256_min_epu8(b0, b1), b2));
    const __m256i loud = _mm256_subs_epu8(_mm256_subs_epu8(high, low), quiet);  // 0 where quiet
    const __m256i reaches = _mm256_cmpeq_epi8(_mm256_subs_epu8(least, m1), zero);
    const __m256i mayHit = _mm256_andnot_si256(_mm256_cmpeq_epi8(loud, zero), reaches);
    if (!_mm256_testz_si256(mayHit, mayHit)) break;
  }
  return end;
}
#endif

// ComputeSpanPixels' vector settings, worked out once a line: most spans
// it is given change no pixel, and building them cost each span about a
// third of its work.
// upAlike and downAlike: the rows above and below are known to be like
// the centre row (margins and all), so that no stretch of them needs
// comparing with it.
struct SpanSettings {
#ifdef __SSE2__
  LaneSettings pairLanes;
  __m128i minimum;     // each channel's minimum in pixel order
  __m128i quietRange;  // PixelPairs' bytes
#endif
  bool upAlike, downAlike;
#ifdef __SSE2__
  SpanSettings(const Edge* e, bool up, bool down)
      : pairLanes(LaneSettingsOf(e->p, e->pairs)),
        minimum(_mm_set1_epi32(static_cast<int32_t>(Word(e->p.minValue)))),
        quietRange(_mm_loadu_si128(reinterpret_cast<const __m128i*>(e->quietRange))),
        upAlike(up),
        downAlike(down) {}
#else
  SpanSettings(const Edge*, bool up, bool down) : upAlike(up), downAlike(down) {}
#endif
};

// ComputeSpan for a span some pixel of which may change.
bool ComputeSpanPixels(Edge* e, const SpanSettings& settings, const ES_Span& s,
                       const uint8_t* above, const uint8_t* mid, const uint8_t* below,
                       uint8_t* out) {
  const Params& p = e->p;
  const int32_t n = e->channels;
  const int t = (s.flags & ES_SPAN_TAG_MASK) == kTagAlternative ? 1 : 0;
  int32_t firstChanged = -1;
#ifdef __SSE2__
  const LaneSettings& pairLanes = settings.pairLanes;
#endif
  auto pixel = [&](int32_t x) {
    const ptrdiff_t at = static_cast<ptrdiff_t>(x + 1) * n;
    uint8_t* o = out + static_cast<ptrdiff_t>(x) * n;
    for (int32_t c = 0; c < n; ++c) {
      if (mid[at + c] < p.minValue[c]) {
        // The kernel's first test: such a centre is handed back as it is.
        o[c] = mid[at + c];
        continue;
      }
      const uint8_t v[9] = {above[at - n + c], above[at + c], above[at + n + c],
                            mid[at - n + c],   mid[at + c],   mid[at + n + c],
                            below[at - n + c], below[at + c], below[at + n + c]};
      o[c] = Kernel(p, c, t, v);
      if (o[c] != v[4] && firstChanged < 0) firstChanged = x;
    }
  };
  const int32_t x0 = s.x0, x1 = s.x1;
  const size_t rangeBytes = static_cast<size_t>(x1 - x0 + 3) * n;
  const ptrdiff_t rangeAt = static_cast<ptrdiff_t>(x0) * n;  // pixel x0 - 1
  if (!(s.flags & ES_SPAN_IMAGE) && x1 - x0 >= 2 &&
      (settings.upAlike || std::memcmp(above + rangeAt, mid + rangeAt, rangeBytes) == 0) &&
      (settings.downAlike || std::memcmp(below + rangeAt, mid + rangeAt, rangeBytes) == 0)) {
    // Every window inside the span is uniform: one answer for its interior.
    SolidEnds* memo = nullptr;
    uint32_t left = 0, colour = 0, right = 0;
    const bool inkOn = e->frame.pageModeFlag == 0;
    if (n == kMaxChannels) {
      left = Word(mid + rangeAt);
      colour = Word(mid + rangeAt + 4);
      right = Word(mid + static_cast<ptrdiff_t>(x1 + 2) * 4);
      memo = &e->solidEnds[SolidEndsSlot(left, colour, right)];
      if (memo->table == static_cast<uint32_t>(t) + 1 && memo->left == left &&
          memo->colour == colour && memo->right == right && memo->inkOn == (inkOn ? 1 : 0)) {
        std::memcpy(out + static_cast<ptrdiff_t>(x0) * 4, &memo->first, 4);
        uint8_t interior[4];
        std::memcpy(interior, &memo->interior, 4);
        SIF_ES_FillPixels(out + static_cast<ptrdiff_t>(x0 + 1) * 4, interior, x1 - x0 - 1, 4);
        std::memcpy(out + static_cast<ptrdiff_t>(x1) * 4, &memo->last, 4);
        return memo->changed != 0;
      }
    }
    bool endsDone = false;
#ifdef __SSE2__
    if (n == kMaxChannels) {
      TwoPixels(e, pairLanes, t, x0, x1, above, mid, below, out, &firstChanged);
      endsDone = true;
    }
#endif
    if (!endsDone) {
      pixel(x0);
      pixel(x1);
    }
    uint8_t value[kMaxChannels] = {};
    bool changed = false;
    for (int32_t c = 0; c < n; ++c) {
      value[c] = e->flat[t][c][s.color[c]];
      changed = changed || value[c] != s.color[c];
    }
    // The ends were done first: the interior's first pixel comes before x1.
    if (changed && (firstChanged < 0 || firstChanged > x0 + 1)) firstChanged = x0 + 1;
    SIF_ES_FillPixels(out + static_cast<ptrdiff_t>(x0 + 1) * n, value, x1 - x0 - 1, n);
    if (memo != nullptr) {
      // The ink limit as below; the changed pixels are x0, x0 + 1 or x1
      // on, so the interior stays of one colour.
      if (firstChanged >= 0 && inkOn)
        InkLimitRun(out + static_cast<ptrdiff_t>(firstChanged) * 4, x1 - firstChanged + 1, p.inkLimit);
      *memo = SolidEnds{left, colour, right, static_cast<uint32_t>(t) + 1,
                        Word(out + static_cast<ptrdiff_t>(x0) * 4),
                        Word(out + static_cast<ptrdiff_t>(x0 + 1) * 4),
                        Word(out + static_cast<ptrdiff_t>(x1) * 4), static_cast<uint8_t>(inkOn ? 1 : 0),
                        static_cast<uint8_t>(firstChanged >= 0 ? 1 : 0)};
      return firstChanged >= 0;
    }
  } else if (x1 - x0 + 1 >= kRunMin && n == kMaxChannels) {
    // Stretches of windows of one colour take their answer from the table,
    // the same answer for a stretch of one colour; the rest goes two pixels
    // at a time (without SSE2 a channel at a time, or pixel by pixel when
    // too short for that to pay).
    uint32_t lastColour = 0, lastAnswer = 0;
    bool known = false;
    // count pixels from x, all of the colour of x and with uniform windows.
    auto uniform = [&](int32_t x, int32_t count) {
      const ptrdiff_t at = static_cast<ptrdiff_t>(x + 1) * 4;
      const uint32_t c = Word(mid + at);
      if (!known || c != lastColour) {
        uint8_t o[kMaxChannels];
        for (int ch = 0; ch < kMaxChannels; ++ch) o[ch] = e->flat[t][ch][mid[at + ch]];
        std::memcpy(&lastAnswer, o, 4);
        lastColour = c;
        known = true;
      }
      for (int32_t j = 0; j < count; ++j)
        std::memcpy(out + static_cast<ptrdiff_t>(x + j) * 4, &lastAnswer, 4);
      if (lastAnswer != c && firstChanged < 0) firstChanged = x;
    };
    int32_t x = x0;
#ifdef __SSE2__
    const __m128i minimum = settings.minimum;
    const __m128i* quiet = e->quietOn ? &settings.quietRange : nullptr;
    Kinds4 next{};           // the kinds of pixels x to x + 3, where known
    bool nextKnown = false;
#endif
    while (x <= x1) {
      const ptrdiff_t at = static_cast<ptrdiff_t>(x + 1) * 4;
      int32_t y = x + 1;   // the kernel's stretch is x to y - 1
      bool ended = false;  // y is where it ends
#ifdef __SSE2__
      // Four pixels at once where all four take the same way below.
      if (x + 3 <= x1) {
        const Kinds4 k = nextKnown ? next : KindsOf4(above, mid, below, at, minimum, quiet);
        nextKnown = false;
        if (k.below == 0xF) {
          // Pixels that cannot change run on four a step and go out in one
          // copy; the test of the four that end the run is kept for them.
          int32_t end = x + 4;
#ifdef SIF_EDGE_WIDE_RUNS
          if (quiet != nullptr && theProcessorWideRuns)
            end = QuietRunWide(above, mid, below, end, x1, e->minimum, e->quietRange);
#endif
          while (end + 3 <= x1) {
            next = KindsOf4(above, mid, below, static_cast<ptrdiff_t>(end + 1) * 4, minimum, quiet);
            if (next.below != 0xF) {
              nextKnown = true;
              break;
            }
            end += 4;
          }
          std::memcpy(out + static_cast<ptrdiff_t>(x) * 4, mid + at, static_cast<size_t>(end - x) * 4);
          x = end;
          continue;
        }
        if (k.below == 0 && k.uniform == 0xF) {
          // Four uniform windows side by side are all of one colour.
          uniform(x, 4);
          x += 4;
          continue;
        }
        // The kinds of pixel x and the three after it, as BelowMinimum
        // and UniformWindow would tell them one by one.
        if (k.below & 1) {
          std::memcpy(out + static_cast<ptrdiff_t>(x) * 4, mid + at, 4);
          ++x;
          continue;
        }
        if (k.uniform & 1) {
          uniform(x, 1);
          ++x;
          continue;
        }
        const unsigned after = static_cast<unsigned>(k.below | k.uniform) >> 1;
        y = after != 0 ? x + 1 + __builtin_ctz(after) : x + 4;
        ended = after != 0;
      } else
#endif
      {
        if (BelowMinimum(p, mid + at, 4)) {
          std::memcpy(out + static_cast<ptrdiff_t>(x) * 4, mid + at, 4);
          ++x;
          continue;
        }
        if (UniformWindow(above + at, mid + at, below + at)) {
          uniform(x, 1);
          ++x;
          continue;
        }
      }
#ifdef __SSE2__
      while (!ended && y + 3 <= x1) {
        const Kinds4 k =
            KindsOf4(above, mid, below, static_cast<ptrdiff_t>(y + 1) * 4, minimum, quiet);
        const unsigned stop = static_cast<unsigned>(k.below | k.uniform);
        ended = stop != 0;
        y += ended ? __builtin_ctz(stop) : 4;
      }
#endif
      while (!ended && y <= x1 && !BelowMinimum(p, mid + static_cast<ptrdiff_t>(y + 1) * 4, 4) &&
             !UniformWindow(above + static_cast<ptrdiff_t>(y + 1) * 4,
                            mid + static_cast<ptrdiff_t>(y + 1) * 4,
                            below + static_cast<ptrdiff_t>(y + 1) * 4))
        ++y;
#ifdef __SSE2__
      // Where the ranges were tested, only the last few pixels of the span
      // (tested one by one below the minimum and for a uniform window) can
      // be quiet: the pairs need no second test.
      if (quiet != nullptr)
        PixelPairs<false>(e, pairLanes, t, x, y - 1, above, mid, below, out, &firstChanged);
      else
        PixelPairs<true>(e, pairLanes, t, x, y - 1, above, mid, below, out, &firstChanged);
#else
      if (y - x >= kRunMin) {
        ChannelsAtATime(e, t, x, y - 1, above, mid, below, out, &firstChanged);
      } else {
        for (int32_t z = x; z < y; ++z) pixel(z);
      }
#endif
      x = y;
    }
  } else if (x1 - x0 + 1 >= kRunMin) {
    ChannelsAtATime(e, t, x0, x1, above, mid, below, out, &firstChanged);
  } else if (n == kMaxChannels) {
#ifdef __SSE2__
    PixelPairs<true>(e, pairLanes, t, x0, x1, above, mid, below, out, &firstChanged);
#else
    // A window of one colour has its answer in the table.
    for (int32_t x = x0; x <= x1; ++x) {
      const ptrdiff_t at = static_cast<ptrdiff_t>(x + 1) * 4;
      if (UniformWindow(above + at, mid + at, below + at)) {
        uint8_t* o = out + static_cast<ptrdiff_t>(x) * 4;
        const uint8_t* v = mid + at;
        for (int ch = 0; ch < 4; ++ch) {
          o[ch] = e->flat[t][ch][v[ch]];
          if (o[ch] != v[ch] && firstChanged < 0) firstChanged = x;
        }
      } else {
        pixel(x);
      }
    }
#endif
  } else {
    for (int32_t x = x0; x <= x1; ++x) pixel(x);
  }
  if (firstChanged < 0) return false;
  if (e->frame.pageModeFlag == 0 && n == kMaxChannels)
    InkLimitRun(out + static_cast<ptrdiff_t>(firstChanged) * n, x1 - firstChanged + 1, p.inkLimit);
  return true;
}

// Computes the pixels of span s (slot row `mid`, rows `above` and `below`)
// into out; true when a channel of some pixel changed.
inline bool ComputeSpan(Edge* e, const SpanSettings& settings, const ES_Span& s,
                        const uint8_t* above, const uint8_t* mid, const uint8_t* below,
                        uint8_t* out) {
  const int32_t n = e->channels;
  if (!(s.flags & ES_SPAN_IMAGE) && BelowMinimum(e->p, s.color, n)) {
    // No pixel of the span can change: the white between glyphs, whose
    // windows reach into the glyphs above and below, costs a fill, and
    // none of ComputeSpanPixels' set-up.
    SIF_ES_FillPixels(out + static_cast<ptrdiff_t>(s.x0) * n, s.color, s.x1 - s.x0 + 1, n);
    return false;
  }
  return ComputeSpanPixels(e, settings, s, above, mid, below, out);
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

// Whether two lines' spans are the same records, but for where an image
// span's pixels lie: all that the answer and its spans take from them.
// The records compared as two words each, where a call to memcmp a span
// cost more than the compare.
bool SameSpans(const ES_SpanLine& a, const ES_SpanLine& b) {
  static_assert(offsetof(ES_Span, pixels) == 8 && sizeof(ES_Span) == 16, "a span is two words");
  if (a.spanCount != b.spanCount) return false;
  for (int32_t i = 0; i < a.spanCount; ++i) {
    uint64_t x[2], y[2];
    std::memcpy(x, &a.spans[i], sizeof x);
    std::memcpy(y, &b.spans[i], sizeof y);
    // The first word holds the flags: equal, both spans are of one kind.
    // Words compared for equality alone, which no byte order changes.
    if (x[0] != y[0] || (!(a.spans[i].flags & ES_SPAN_IMAGE) && x[1] != y[1])) return false;
  }
  return true;
}

// Span s of the answer into d: a span some pixel of which changed is an
// image span of its tag, an image span's pixels are in the answer's row.
// Whether d is an image span.
inline bool PutSpan(const ES_Span& s, bool changed, uint8_t* pixels, int32_t n, ES_Span* d) {
  *d = s;
  d->spare[2] = 0;
  if (changed) d->flags = static_cast<uint8_t>((s.flags & ES_SPAN_TAG_MASK) | ES_SPAN_IMAGE);
  d->flags &= static_cast<uint8_t>(~ES_SPAN_MARK);
  const bool image = (d->flags & ES_SPAN_IMAGE) != 0;
  if (image) d->pixels = pixels + static_cast<ptrdiff_t>(s.x0) * n;
  return image;
}

// Edge::lastDown's values.
constexpr int8_t kUnlike = 0, kAlike = 1, kUntold = 2;

int Process(Edge* e, int32_t o, bool belowIsWhite) {
  SIF_ES_Filter* f = &e->frame;
  const Slot& centre = e->slots[o];
  const Slot& up = e->slots[(o + kSlots - 1) % kSlots];
  const Slot& down = e->slots[(o + 1) % kSlots];
  ES_SpanLine* out = SIF_ES_FilterFrameOutputLine(f);
  if (out == nullptr) return -1;
  int8_t downAlike = kUnlike;  // whether the centre row and the row below are alike
  bool covers = false;
  bool vouched = centre.flag == 0;  // a blank line's answer is one white span
  if (centre.flag == 0) {
    // Whatever its neighbours, a blank line leaves as one white span.
    EmitWhite(out, f->width);
    e->savedValid = e->spansAlike = false;
  } else {
    const uint8_t* above = up.flag != 0 ? up.row : e->white;
    const uint8_t* below = !belowIsWhite && down.flag != 0 ? down.row : e->white;
    const ES_SpanLine& in = centre.line;
    const int32_t n = e->channels;
    const size_t rowBytes = static_cast<size_t>(f->width) * n;
    // Spans the same records as the last line's (spansAlike, told only
    // where that line's spans covered it) cover this line too.
    vouched = ES_LineVouched(&in, f->width);
    covers = e->spansAlike || vouched || ES_SpansCoverLine(&in, f->width);
    // A line's answer is its spans' and its three rows' alone (the rows'
    // margins are never written).  Where four rows running are alike, as
    // down a stem or a rule, the line between the last two has the
    // answer of the line before it: with the same spans it is taken again.
    // Whether this row and the row below are alike matters only where the
    // row above and this one are: where they are not, it is left untold,
    // and told at the next line only if that line and the row below it
    // are alike, so that rows that differ line after line (text) are
    // compared every other line.
    bool sameUp = e->lastDown == kAlike;  // the row above and this one are alike
    if (covers && !belowIsWhite && down.flag != 0) {
      if (e->lastDown == kUnlike) {
        downAlike = kUntold;
      } else {
        downAlike = std::memcmp(centre.row + n, down.row + n, rowBytes) == 0 ? kAlike : kUnlike;
        if (e->lastDown == kUntold && downAlike == kAlike)
          sameUp = e->lastCovers && std::memcmp(up.row + n, centre.row + n, rowBytes) == 0;
      }
    }
    const bool sameDown = downAlike == kAlike;
    const bool again = e->savedValid && sameDown && e->spansAlike;
    // A line taken again has its spans' kinds kept: its loop, apart from
    // the one that works the spans out, holds its few values in registers.
    if (again) {
      for (int32_t i = 0; i < in.spanCount; ++i)
        PutSpan(in.spans[i], e->savedChanged[i] != 0, out->pixels, n, &out->spans[i]);
    } else {
      const SpanSettings settings(e, sameUp, sameDown);
      int32_t images = 0;  // the image spans among the answer's
      for (int32_t i = 0; i < in.spanCount; ++i) {
        const ES_Span& s = in.spans[i];
        const bool changed = ComputeSpan(e, settings, s, above, centre.row, below, out->pixels);
        e->savedChanged[i] = changed ? 1 : 0;
        images += PutSpan(s, changed, out->pixels, n, &out->spans[i]) ? 1 : 0;
      }
      out->imageKind = images == 0 ? ES_LINE_SOLID
                       : images == in.spanCount ? ES_LINE_IMAGE
                                                : ES_LINE_MIXED;
    }
    out->spanCount = in.spanCount;
    // A line taken again has the kept line's spans, kinds and all.
    if (again) out->imageKind = e->savedKind;
    // Every span's pixels were written, the unchanged solid ones' too.
    out->rowsCurrent = covers ? 1 : 0;
    if (again) {
      std::memcpy(out->pixels, e->saved, rowBytes);
    } else {
      // Kept only where the next line may take it: the rows above and
      // below this one are like it.
      e->savedValid = covers && sameUp && sameDown;
      if (e->savedValid) {
        std::memcpy(e->saved, out->pixels, rowBytes);
        e->savedKind = out->imageKind;
      }
    }
    // Told now, while both lines' spans are at hand: the last line's span
    // array takes the line after the next.
    e->spansAlike = sameDown && SameSpans(down.line, in);
  }
  // The answer's spans are the line's, in their order, their heads rid of
  // the marks and notes (or the one white span): as sound as the line's.
  SIF_ES_FilterVouch(out, vouched, f->width, e->channels);
  e->lastDown = downAlike;
  e->lastCovers = covers;
  e->linesOutput++;
  e->outputSlot = (e->outputSlot + 1) % kSlots;
  ES_Codec* next = f->base.next;
  return next->ops.PutLine(next, out);
}

// Fills the solid spans of line l into row (pixel x at row + (x + 1) x n);
// an image span's pixels are in the row already.  kN, where not 0, is n,
// so that the common four-byte pixel's offsets are shifts.
template <int32_t kN>
void FillSolidSpans(const ES_SpanLine& l, uint8_t* row, int32_t n) {
  const int32_t m = kN != 0 ? kN : n;
  for (int32_t i = 0; i < l.spanCount; ++i) {
    const ES_Span& s = l.spans[i];
    if (!(s.flags & ES_SPAN_IMAGE))
      SIF_ES_FillPixels(row + static_cast<ptrdiff_t>(s.x0 + 1) * m, s.color, s.x1 - s.x0 + 1, m);
  }
}

void Unpack(Edge* e, Slot& slot) {
  const ES_SpanLine& l = slot.line;
  const int32_t n = e->channels;
  slot.flag = 0;
  if (l.spanCount == 1 && !(l.spans[0].flags & ES_SPAN_IMAGE) &&
      SIF_ES_Le32(l.spans[0].color) == 0)
    return;
  bool content = false;
  for (int32_t i = 0; i < l.spanCount && !content; ++i) {
    const ES_Span& s = l.spans[i];
    if (s.flags & ES_SPAN_IMAGE) content = true;
    for (int32_t c = 0; c < n && !content; ++c) content = s.color[c] != 0;
  }
  if (!content) return;
  if (n == kMaxChannels)
    FillSolidSpans<kMaxChannels>(l, slot.row, n);
  else
    FillSolidSpans<0>(l, slot.row, n);
  slot.flag = 1;
}

int PutLine(ES_Codec* c, ES_SpanLine* line) {
  Edge* e = Self(c);
  SIF_ES_Filter* f = &e->frame;
  if (e->linesReceived == f->height) {
    line->spanCount = 0;
    ES_LineStorePutSpanLine(f->lineStore, line);
    return 0;
  }
  if (!SIF_ES_FilterLineFits(line, f->width)) return -1;
  if (e->writeSlot == kSlots) e->writeSlot = 0;
  Slot& slot = e->slots[e->writeSlot];
  // The span array of two lines before, whose line is done with.
  slot.line.spans = slot.line.spanMemory = e->spanArrays[e->linesReceived & 1];
  SIF_ES_CopyLineForFill(line, &slot.line, e->channels, f->services);
  Unpack(e, slot);
  int r = 0;
  if (e->linesReceived >= 1) r = Process(e, e->outputSlot, false);
  e->writeSlot++;
  e->linesReceived++;
  SIF_ES_FilterFrameGiveBack(f, line);
  return r;
}

int EndPage(ES_Codec* c) {
  Edge* e = Self(c);
  SIF_ES_Filter* f = &e->frame;
  if (f->linesIn != f->height) return -1;
  int r = 0;
  if (e->linesReceived >= 1 && e->linesOutput < e->linesReceived)
    r = Process(e, e->outputSlot, true);
  SIF_ES_FilterFrameClosePage(f);
  e->writeSlot = e->linesReceived = e->outputSlot = e->linesOutput = 0;
  if (r < 0) return r;
  return SIF_ES_FilterForwardEndPage(c);
}

int StartPage(ES_Codec* c, int32_t width, int32_t height, const int32_t* format) {
  Edge* e = Self(c);
  SIF_ES_Filter* f = &e->frame;
  if (SIF_ES_FilterFrameStartPage(f, width, height, format, PutLine, EndPage) != 0) return -1;
  const int32_t n = SIF_ES_FilterChannels(f);
  // The thresholds and tone table serve four channels at most.
  if (n < 1 || n > kMaxChannels || width < 1) return -1;
  const uint8_t* block =
      SIF_ES_GetFilterParams(f->param < 1 ? 1 : f->param, f->jobRecord, SIF_FILTER_EDGE);
  if (block == nullptr) return -1;
  // The page block is two span records a pixel (the centre line's and
  // the next line's) and the ring of three rows a pixel, in place of the
  // slots' pixel copies (each slot's line keeps its pixels in its row),
  // the white row and the last answer kept: with the trapping filter's
  // block and the recompression work area of the same page it fits the
  // 8 MiB pool.  Every part starts 8-byte aligned: the span records hold
  // pointers.
  const size_t spanBytes = SIF_ES_Round8(static_cast<size_t>(width) * sizeof(ES_Span));
  const size_t rowBytes = SIF_ES_Round8(static_cast<size_t>(width + 2) * n);
  const size_t changedBytes = SIF_ES_Round8(static_cast<size_t>(width));
  size_t memoBytes = 0;
#ifdef __SSE2__
  memoBytes = sizeof(PairMemo) << kMemoBits;
#endif
  auto* b = static_cast<uint8_t*>(SIF_ES_FilterFrameTakePageBlock(
      f, 2 * spanBytes + kSlots * rowBytes + 2 * rowBytes + changedBytes + memoBytes));
  if (b == nullptr) return -1;
  for (ES_Span*& spans : e->spanArrays) {
    spans = reinterpret_cast<ES_Span*>(b);
    b += spanBytes;
  }
  for (Slot& s : e->slots) {
    s = Slot{};
    s.row = b;
    s.line.pixels = s.line.pixelMemory = b + n;
    b += rowBytes;
  }
  e->white = b;
  b += rowBytes;
  e->saved = b;
  b += rowBytes;
  e->savedChanged = b;
  b += changedBytes;
  e->savedValid = e->spansAlike = e->lastCovers = false;
  e->lastDown = kUnlike;
  // The memo follows (every part a multiple of 8 bytes); zero-filled,
  // every slot is empty.
  e->memo = memoBytes != 0 ? reinterpret_cast<PairMemo*>(b) : nullptr;
  for (SolidEnds& ends : e->solidEnds) ends.table = 0;
  e->channels = n;
  e->writeSlot = e->linesReceived = e->outputSlot = e->linesOutput = 0;
  ReadParams(block, &e->p);
  for (int c = 0; c < kMaxChannels; ++c) {
    const int one[8] = {c, c, c, c, c, c, c, c};
    e->channelLanes[c] = LaneValuesOf(e->p, one);
  }
  const int two[8] = {0, 1, 2, 3, 0, 1, 2, 3};
  e->pairs = LaneValuesOf(e->p, two);
  // HitMask's test on the range, in bytes: no edge where three times the
  // range is below the threshold, no thin line where the range is below
  // the contrast.
  e->quietOn = true;
  for (int i = 0; i < 16; ++i) {
    const int c = i & 3;
    int quiet = 255;
    if (e->p.flags & SIF_EDGE_GRADIENT_ON) quiet = std::min(quiet, (e->p.gradThreshold[c] + 2) / 3 - 1);
    if (e->p.flags & SIF_EDGE_THIN_LINE_ON) quiet = std::min(quiet, e->p.lineContrast[c] - 1);
    if (quiet < 0) e->quietOn = false;  // every window may be one
    e->quietRange[i] = static_cast<uint8_t>(std::max(quiet, 0));
    e->minimum[i] = e->p.minValue[c];
  }
  for (int t = 0; t < 2; ++t)
    for (int ch = 0; ch < n; ++ch)
      for (int v = 0; v < 256; ++v) {
        uint8_t cells[9];
        std::memset(cells, v, sizeof cells);
        e->flat[t][ch][v] = Kernel(e->p, ch, t, cells);
      }
  ES_Codec* next = f->base.next;
  return next->ops.StartPage(next, width, height, format);
}

}  // namespace

void SIF_ES_InkLimit(uint8_t* pixel, uint32_t limit) {
  const uint32_t k = pixel[0];
  const uint32_t sum = uint32_t{pixel[1]} + pixel[2] + pixel[3];
  if (sum + k <= limit) return;
  if (k >= limit) {
    // No room is left for colour; the difference would be negative.
    pixel[1] = pixel[2] = pixel[3] = 0;
    return;
  }
  // sum > limit - k > 0 here, so the division is defined.
  const uint32_t room = limit - k;
  for (int c = 1; c <= 3; ++c) pixel[c] = static_cast<uint8_t>(room * pixel[c] / sum);
}

ES_Codec* SIF_ES_FilterEdgeEnhanceCreate(int32_t param, int32_t inputKind, int32_t depthA,
                                         const int32_t* formatA, int32_t depthB,
                                         const int32_t* formatB, ES_Codec* next,
                                         ES_LineStore* lineStore, ES_Sys* services) {
  SIF_ES_Filter* f = SIF_ES_FilterFrameCreate(
      sizeof(Edge), SIF_ES_FilterGetNeeds(SIF_FILTER_EDGE), SIF_ES_EDGE_MODULE, kPointKind, param,
      inputKind, depthA, formatA, depthB, formatB, next, lineStore, services);
  if (f == nullptr) return nullptr;
  SIF_ES_FilterEdgeEnhanceInitOps(&f->base);
  return &f->base;
}

void SIF_ES_FilterEdgeEnhanceInitOps(ES_Codec* filter) {
  SIF_ES_FilterFrameInitOps(reinterpret_cast<SIF_ES_Filter*>(filter), StartPage, EndPage);
}
