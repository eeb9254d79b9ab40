// The strict-match line matcher of the ALLA2 encoder.
//
// Each raster line is compared with itself and with the line above, span by
// span; a stretch of pixels equal in value and object tag to an earlier
// stretch under one of five match modes becomes a run, every other pixel a
// literal.  The matcher answers runs by the move-to-front position of their
// mode; the encoder keeps the list (it moves a mode to the front when it
// starts a run) and the matcher reads it.
//
// Lines are ES_SpanLine buffers of the line store.  While a line is matched
// the matcher keeps a background span in each margin (spans[-1] and
// spans[spanCount]); the right one starts with a sentinel byte that no
// reference at the end of the line can equal, so matches stop there.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"
#include "Library/Decomposer/EdgeSink2/Codec2/ES_ALLA2Huffman.h"

struct ES_Sys;

// The encoder's move-to-front list of the five match modes and its inverse.
struct ES_ALLA2ModeList {
  int32_t order[ES_ALLA2_MODES];     // mode at each position
  int32_t position[ES_ALLA2_MODES];  // position of each mode
};

// Resets the list to modes 0..4 in that order.
void ES_ALLA2ModeListReset(ES_ALLA2ModeList* list);
// Moves the mode at position p to the front.  Inline: every run calls it.
inline void ES_ALLA2ModeListToFront(ES_ALLA2ModeList* list, int32_t p) {
  const int32_t mode = list->order[p];
  for (int32_t i = p; i > 0; --i) {
    list->order[i] = list->order[i - 1];
    list->position[list->order[i]] = i;
  }
  list->order[0] = mode;
  list->position[mode] = 0;
}

// The list in two words, for a loop that holds it in registers: field i
// of order (four bits each) is the mode at position i, field m of position
// (a byte each, so that a key per mode can be worked out in one word) the
// position of mode m.  A photograph moves a mode to the front on most
// runs, from whatever place the picture makes it: the arrays' loop of p
// steps was a branch the predictor lost nearly every time there, and
// ToFront takes the same few operations for every p.
struct ES_ALLA2PackedModeList {
  static constexpr uint64_t kOnes = 0x0101010101ull;  // a 1 in each mode's byte
  uint32_t order;
  uint64_t position;

  explicit ES_ALLA2PackedModeList(const ES_ALLA2ModeList& list) : order(0), position(0) {
    for (int i = 0; i < ES_ALLA2_MODES; ++i) {
      order |= static_cast<uint32_t>(list.order[i]) << (4 * i);
      position |= static_cast<uint64_t>(list.position[i]) << (8 * i);
    }
  }
  void Store(ES_ALLA2ModeList* list) const {
    for (int i = 0; i < ES_ALLA2_MODES; ++i) {
      list->order[i] = static_cast<int32_t>((order >> (4 * i)) & 0xFu);
      list->position[i] = static_cast<int32_t>((position >> (8 * i)) & 0xFFu);
    }
  }
  int32_t Position(int32_t mode) const {
    return static_cast<int32_t>((position >> (8 * mode)) & 0xFFu);
  }
};

inline void ES_ALLA2ModeListToFront(ES_ALLA2PackedModeList* list, int32_t p) {
  constexpr uint64_t kOnes = ES_ALLA2PackedModeList::kOnes;
  const auto shift = static_cast<uint32_t>(4 * p);
  const uint32_t mode = (list->order >> shift) & 0xFu;
  // Positions 0 to p - 1 move up a field; those after p stay.
  const uint32_t before = (1u << shift) - 1;
  list->order = (list->order & ~((0x10u << shift) - 1)) | ((list->order & before) << 4) | mode;
  // A field plus 8 - p has bit 3 set where the position is p or more: the
  // others move back a place, and the mode itself (at p) goes to 0.
  const uint64_t atOrAfter =
      ((list->position + kOnes * (8 - static_cast<uint32_t>(p))) >> 3) & kOnes;
  list->position = (list->position + (kOnes ^ atOrAfter)) & ~(0xFFull << (8 * mode));
}

// Words of ES_MatchParams.
constexpr int ES_MATCH_PLANE_MODE = 0;
constexpr int ES_MATCH_PERIOD = 1;
constexpr int ES_MATCH_MASKS = 2;  // words 2..5: allowed modes per tag
constexpr int ES_MATCH_FLAGS = 6;
// Spans flagged ES_SPAN_MARK are sent as copies of the line above.
constexpr uint32_t ES_MATCH_COPY_MARKED = 0x80000000u;

// Column offsets of modes 1..4 on the line above (mode 4 where it reads
// the line above).
constexpr int32_t ES_ALLA2_ABOVE_OFFSET[ES_ALLA2_MODES] = {0, 0, -1, 1, 2};

// The object tag of the spans that are coded pixel by pixel.
constexpr uint32_t ES_ALLA2_IMAGE_TAG = 2;

// An image segment the driver codes pixel by pixel: cur and above point at
// the pixel at x of this line and of the line above; left is the left
// neighbour's value (its pixel, or the colour of the solid span holding it).
struct ES_ALLA2Segment {
  uint8_t* cur;
  uint8_t* above;
  const uint8_t* left;
  uint32_t flags;      // the segment's span flags
  uint32_t leftFlags;  // flags of the span holding x - 1
  uint32_t aboveFlags;
};

// A pair of image spans of one tag, of the line and of the line above, over
// which every symbol at a column from `from` to `to` is found by plain
// compares at fixed distances along the two lines (the caller may code
// them itself): cur and above point at the pixels of columns curX0 and
// aboveX0.
struct ES_ALLA2ImagePair {
  const uint8_t* cur;
  const uint8_t* above;
  int32_t curX0, curX1, aboveX0, aboveX1;
  int32_t from, to;
  uint32_t flags;  // the line's span's flags
  uint32_t mask;   // the modes allowed for its tag
};

// The matcher's place on a line whose span at column x is solid, for a
// caller that finds and codes the symbols of solid spans itself: cur and
// above are the spans of the line and of the line above, margins included
// (span ci of cur and span ai of above hold x); masks are the modes
// allowed per tag; period is how far back mode 4 reads on the same line,
// 1 when it reads the line above.
struct ES_ALLA2SolidLine {
  const ES_Span* cur;
  const ES_Span* above;
  int32_t x, ci, ai;
  int32_t width;
  int32_t period;
  const uint32_t* masks;
  uint32_t stop;  // span flags that end the solid stretch (an image, a copy)
};

constexpr int ES_ALLA2_IN_PAIR = 1;
constexpr int ES_ALLA2_IN_SOLID = 2;
constexpr int ES_ALLA2_IN_SEGMENT = 3;

struct ES_StrictMatch;

struct ES_StrictMatchOps {
  // Selects parameter set 1 (page mode non-zero) or 2 and the pixel size; -1
  // for a colour type above 4 or unusable match parameters.
  int (*StartPage)(ES_StrictMatch* self, int32_t width, int32_t height, int32_t pageMode,
                   int32_t backgroundByte, int32_t reserved);
  // Starts matching line against lineAbove at x = 0 and writes the margins.
  int (*StartLine)(ES_StrictMatch* self, ES_SpanLine* line, ES_SpanLine* lineAbove,
                   int32_t reserved);
  // Length of the image segment at x (0 when there is none).
  int32_t (*ImageSegment)(ES_StrictMatch* self, ES_ALLA2Segment* segment);
  // Moves to column x (forward only).
  int (*Advance)(ES_StrictMatch* self, int32_t x);
  // The next run at x (*length > 0, *position its mode's list position) or a
  // literal (*length 0, record filled); moves past it.  0.
  int (*NextSymbol)(ES_StrictMatch* self, int32_t* length, int32_t* position,
                    ES_ALLA2Literal* literal);
  // Gives the line its background right margin back.
  int (*EndLine)(ES_StrictMatch* self, int32_t reserved);
  int (*EndPage)(ES_StrictMatch* self, int32_t reserved);
  int (*Destroy)(ES_StrictMatch* self);
};

struct ES_StrictMatch {
  ES_StrictMatchOps ops;
  // After NextSymbol answered a literal in an image span: how many of the
  // pixels after it NextSymbol would answer as literals too, one by one,
  // with no image segment among them; moves past them.  Most pixels of a
  // photograph are such literals, and are then found without a call each.
  int32_t (*MoreLiterals)(ES_StrictMatch* self);
  // What the column the matcher is at lies in, for a caller that codes it
  // itself: an image segment (ES_ALLA2_IN_SEGMENT, which ImageSegment then
  // gives), an image pair of a tag other than the one coded in image
  // segments (ES_ALLA2_IN_PAIR, pair filled), a solid span not sent as a
  // copy (ES_ALLA2_IN_SOLID, solid filled), or none of them (0).  One call
  // for all, as it is asked before every symbol the matcher answers; the
  // caller need not know whether the line has image segments.
  int (*Place)(ES_StrictMatch* self, ES_ALLA2ImagePair* pair, ES_ALLA2SolidLine* solid);
  // Moves to column x, held by span ci of the line and ai of the line above.
  void (*MoveTo)(ES_StrictMatch* self, int32_t x, int32_t ci, int32_t ai);
  // StartLine, and solid filled as Place fills it at column 0, for a line
  // whose first span is the coded line's white pixel (one column, no
  // flag), where Place always answers ES_ALLA2_IN_SOLID: one call for the
  // two that every line made.
  void (*StartSolidLine)(ES_StrictMatch* self, ES_SpanLine* line, ES_SpanLine* lineAbove,
                         ES_ALLA2SolidLine* solid);
};

// Module path carried by the failure messages.
constexpr const char* ES_ALLA2_STRICTMATCH_MODULE =
    "Library\\Decomposer\\EdgeSink2\\Codec2\\ALLA\\src\\ES_ALLA2EncodeStrictMatch";

// formats are the four-word pixel formats of set 1 and 2, match the two
// blocks; needs gives the margins.  NULL when the pool is exhausted.
ES_StrictMatch* ES_ALLA2StrictMatchCreate(ES_ALLA2ModeList* list, const int32_t* format1,
                                          const int32_t* format2, const ES_MatchParams* match1,
                                          const ES_MatchParams* match2,
                                          const ES_BufferNeeds* needs, const uint8_t* byteMap256,
                                          ES_Sys* sys);

constexpr const char* ES_LRLE2_STRICTMATCH_MODULE =
    "Library\\Decomposer\\EdgeSink2\\Codec2\\LRLE\\src\\ES_LRLE2EncodeStrictMatch";

// The LRLE2 form: no move-to-front list; NextSymbol answers the mode number
// itself (0 to 4) and equal lengths keep the earlier mode.
ES_StrictMatch* ES_LRLE2StrictMatchCreate(const int32_t* format1, const int32_t* format2,
                                          const ES_MatchParams* match1,
                                          const ES_MatchParams* match2,
                                          const ES_BufferNeeds* needs, const uint8_t* byteMap256,
                                          ES_Sys* sys);

// Whether two working pixels of Bpp bytes (1 or 4) are equal; the matchers of
// the segment coder and of the encoder compare with the same rule.
template <int Bpp>
inline bool ES_ALLA2SamePixel(const uint8_t* a, const uint8_t* b) {
  if (Bpp == 1) return a[0] == b[0];
  uint32_t u, v;
  std::memcpy(&u, a, 4);
  std::memcpy(&v, b, 4);
  return u == v;
}

// The whole pixels before the first differing byte of two eight-byte words
// read from memory (x, their exclusive or, not 0): the lowest set bit of x
// is the first difference in memory order on a little-endian machine.
template <int Bpp>
inline int32_t ES_ALLA2EqualPixelsIn(uint64_t x) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return __builtin_ctzll(x) / (8 * Bpp);
#else
  return __builtin_clzll(x) / (8 * Bpp);
#endif
}

inline uint64_t ES_ALLA2Load8(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// Pixels from a that equal the pixels from b, up to n.  Most matches in a
// photograph end within the first eight bytes, which one compare settles;
// long equal stretches (a line like the one above) are compared 32 bytes
// at a time.
template <int Bpp>
inline int32_t ES_ALLA2CountEqual(const uint8_t* a, const uint8_t* b, int32_t n) {
  constexpr int32_t kWord = 8 / Bpp;
  constexpr int32_t kStep = 32 / Bpp;
  int32_t k = 0;
  if (n >= kWord) {
    const uint64_t x = ES_ALLA2Load8(a) ^ ES_ALLA2Load8(b);
    if (x != 0) return ES_ALLA2EqualPixelsIn<Bpp>(x);
    k = kWord;
    while (k + kStep <= n && std::memcmp(a + k * Bpp, b + k * Bpp, 32) == 0) k += kStep;
    for (; k + kWord <= n; k += kWord) {
      const uint64_t y = ES_ALLA2Load8(a + k * Bpp) ^ ES_ALLA2Load8(b + k * Bpp);
      if (y != 0) return k + ES_ALLA2EqualPixelsIn<Bpp>(y);
    }
  }
  while (k < n && ES_ALLA2SamePixel<Bpp>(a + k * Bpp, b + k * Bpp)) ++k;
  return k;
}

// ES_ALLA2CountEqualSteps's steps in vector registers from pixel k on,
// whose pixels before it are equal: 64 bytes a step, one test for four
// compares; the last blocks left to ES_ALLA2CountEqual.
template <int Bpp>
__attribute__((always_inline)) inline int32_t ES_ALLA2CountEqualVectors(const uint8_t* a,
                                                                        const uint8_t* b,
                                                                        int32_t n, int32_t k) {
#ifdef __SSE2__
  constexpr int32_t kLanes = 16 / Bpp;
  auto equal = [&](int32_t at) {
    return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at * Bpp)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at * Bpp)));
  };
  for (; k + 4 * kLanes <= n; k += 4 * kLanes) {
    const __m128i e = _mm_and_si128(_mm_and_si128(equal(k), equal(k + kLanes)),
                                    _mm_and_si128(equal(k + 2 * kLanes), equal(k + 3 * kLanes)));
    if (_mm_movemask_epi8(e) != 0xffff) break;
  }
  for (; k + kLanes <= n; k += kLanes) {
    const auto d = static_cast<uint32_t>(_mm_movemask_epi8(equal(k))) ^ 0xffffu;
    if (d != 0) return k + static_cast<int32_t>(__builtin_ctz(d)) / Bpp;
  }
#endif
  return k + ES_ALLA2CountEqual<Bpp>(a + k * Bpp, b + k * Bpp, n - k);
}

// ES_ALLA2CountEqualSteps from pixel k on, where a chunk or more is left:
// the library's memcmp a chunk at a time, as it compares with the widest
// vectors the machine has (an office page's image spans, some 4,400 bytes
// each, went 64 bytes a step here); the chunk that differs, and the rest
// too short for one, ES_ALLA2CountEqualVectors.
template <int Bpp>
__attribute__((noinline)) int32_t ES_ALLA2CountEqualChunks(const uint8_t* a, const uint8_t* b,
                                                           int32_t n, int32_t k) {
  constexpr int32_t kShortest = 256 / Bpp, kChunk = 4096 / Bpp;
  while (n - k >= kShortest) {
    const int32_t m = n - k < kChunk ? n - k : kChunk;
    if (std::memcmp(a + k * Bpp, b + k * Bpp, static_cast<size_t>(m) * Bpp) != 0) break;
    k += m;
  }
  return ES_ALLA2CountEqualVectors<Bpp>(a, b, n, k);
}

// ES_ALLA2CountEqualLong's steps from pixel k on, whose pixels before it
// are equal: a stretch of 256 bytes or more ES_ALLA2CountEqualChunks', a
// shorter one ES_ALLA2CountEqualVectors'.  Out of line, and the library
// call in a function of its own, reached by a jump: a filter's line of
// image spans passes three in four of its stretches here under 256 bytes,
// and the call made each of them save and restore six registers.
template <int Bpp>
__attribute__((noinline)) int32_t ES_ALLA2CountEqualSteps(const uint8_t* a, const uint8_t* b,
                                                          int32_t n, int32_t k) {
  if (n - k >= 256 / Bpp) return ES_ALLA2CountEqualChunks<Bpp>(a, b, n, k);
  return ES_ALLA2CountEqualVectors<Bpp>(a, b, n, k);
}

// ES_ALLA2CountEqual for stretches that mostly match whole: an image span
// against the one above it inside a match, where the lines of an enlarged
// image repeat.  A stretch of 8 to 64 bytes, as most are where an image
// filter hands every solid span of a page on as an image span, and which
// mostly match whole, is first tested whole at once: two words or four
// vectors placed from both ends (overlapping where the stretch is
// shorter), one branch for them all, where the steps' own branches, taken
// a number of times that varies from stretch to stretch, were
// mispredicted.  A photograph's matches, handed the span's whole rest,
// mostly end in their first sixteen bytes (two in three of its stretches
// over sixteen bytes do), which the first vector settles before the steps.
template <int Bpp>
inline int32_t ES_ALLA2CountEqualLong(const uint8_t* a, const uint8_t* b, int32_t n) {
  const ptrdiff_t bytes = static_cast<ptrdiff_t>(n) * Bpp;
#ifdef __SSE2__
  if (bytes >= 16) {
    auto equal = [&](ptrdiff_t at) {
      return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at)));
    };
    const __m128i first = equal(0);
    if (bytes <= 64) {
      // The vectors at 0, 16 and 32, each moved back to the last (bytes -
      // 16) where it would pass the stretch's end.
      const ptrdiff_t last = bytes - 16;
      const __m128i e = _mm_and_si128(_mm_and_si128(first, equal(last < 16 ? last : 16)),
                                      _mm_and_si128(equal(last < 32 ? last : 32), equal(last)));
      if (_mm_movemask_epi8(e) == 0xffff) return n;
    }
    const auto d = static_cast<uint32_t>(_mm_movemask_epi8(first)) ^ 0xffffu;
    if (d != 0) return static_cast<int32_t>(__builtin_ctz(d)) / Bpp;
    return ES_ALLA2CountEqualSteps<Bpp>(a, b, n, 16 / Bpp);
  }
#endif
  if (bytes >= 8 && bytes < 16) {
    const uint64_t x = (ES_ALLA2Load8(a) ^ ES_ALLA2Load8(b)) |
                       (ES_ALLA2Load8(a + bytes - 8) ^ ES_ALLA2Load8(b + bytes - 8));
    if (x == 0) return n;
  }
  return ES_ALLA2CountEqualSteps<Bpp>(a, b, n, 0);
}

// Pixels from a that equal the pixel v, up to n; eight bytes at a time.
template <int Bpp>
inline int32_t ES_ALLA2CountRepeats(const uint8_t* a, const uint8_t* v, int32_t n) {
  uint64_t pattern;
  if (Bpp == 1) {
    pattern = 0x0101010101010101ull * v[0];
  } else {
    uint32_t w;
    std::memcpy(&w, v, 4);
    pattern = (static_cast<uint64_t>(w) << 32) | w;
  }
  constexpr int32_t kStep = 8 / Bpp;
  int32_t k = 0;
  for (; k + kStep <= n; k += kStep) {
    const uint64_t x = ES_ALLA2Load8(a + k * Bpp) ^ pattern;
    if (x != 0) return k + ES_ALLA2EqualPixelsIn<Bpp>(x);
  }
  while (k < n && ES_ALLA2SamePixel<Bpp>(a + k * Bpp, v)) ++k;
  return k;
}

// The first column from x to end whose pixel (v, the pixel at x; u, the
// pixel above it) equals its left neighbour or the first pixel of one of
// the allowed above modes in mask, end + 1 when none does: the columns the
// matcher answers as literals, one after another, inside an image pair.
// Reads columns x - 1 to end + 2 of both lines and no others.
template <int Bpp>
__attribute__((always_inline)) inline int32_t ES_ALLA2LiteralStretch(
    const uint8_t* v, const uint8_t* u, int32_t x, int32_t end, uint32_t mask) {
  const bool above = (mask & 2u) != 0, aboveLeft = (mask & 4u) != 0,
             aboveRight = (mask & 8u) != 0, aboveRight2 = (mask & 16u) != 0;
#ifdef __SSE2__
  // Sixteen bytes of pixels at once; a block reads no column the pixel by
  // pixel tests of its pixels would not (x - 1 to its last + 2).
  constexpr int32_t kLanes = 16 / Bpp;
  const __m128i on[4] = {_mm_set1_epi8(above ? -1 : 0), _mm_set1_epi8(aboveLeft ? -1 : 0),
                         _mm_set1_epi8(aboveRight ? -1 : 0), _mm_set1_epi8(aboveRight2 ? -1 : 0)};
  auto same = [](__m128i p, const uint8_t* q) {
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    return Bpp == 1 ? _mm_cmpeq_epi8(p, r) : _mm_cmpeq_epi32(p, r);
  };
  for (; x + kLanes - 1 <= end; x += kLanes, v += 16, u += 16) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(same(p, v - Bpp), _mm_and_si128(on[0], same(p, u))),
        _mm_or_si128(_mm_or_si128(_mm_and_si128(on[1], same(p, u - Bpp)),
                                  _mm_and_si128(on[2], same(p, u + Bpp))),
                     _mm_and_si128(on[3], same(p, u + 2 * Bpp))));
    const int bits = _mm_movemask_epi8(hit);
    if (bits != 0) return x + __builtin_ctz(static_cast<unsigned>(bits)) / Bpp;
  }
#endif
  for (; x <= end; ++x, v += Bpp, u += Bpp) {
    if (ES_ALLA2SamePixel<Bpp>(v, v - Bpp) || (above && ES_ALLA2SamePixel<Bpp>(v, u)) ||
        (aboveLeft && ES_ALLA2SamePixel<Bpp>(v, u - Bpp)) ||
        (aboveRight && ES_ALLA2SamePixel<Bpp>(v, u + Bpp)) ||
        (aboveRight2 && ES_ALLA2SamePixel<Bpp>(v, u + 2 * Bpp)))
      return x;
  }
  return x;
}

// At column x of an image pair (v its pixel, u the pixel above, rest the
// columns left in the line's span): the pixels from v that repeat the
// pixel on its left, 0 when it differs, in *repeat, and the allowed above
// modes (bits 1..4 of mask) whose first pixel is equal: only they can
// match.  Gathered without a branch each: in a photograph whether a
// neighbour above is equal is a coin toss the branch predictor loses.  The
// allowed above modes alone: ES_ALLA2AboveStart.
template <int Bpp>
inline uint32_t ES_ALLA2AboveStart(const uint8_t* v, const uint8_t* u, uint32_t mask) {
  return mask & ((static_cast<uint32_t>(ES_ALLA2SamePixel<Bpp>(v, u)) << 1) |
                 (static_cast<uint32_t>(ES_ALLA2SamePixel<Bpp>(v, u - Bpp)) << 2) |
                 (static_cast<uint32_t>(ES_ALLA2SamePixel<Bpp>(v, u + Bpp)) << 3) |
                 (static_cast<uint32_t>(ES_ALLA2SamePixel<Bpp>(v, u + 2 * Bpp)) << 4));
}
template <int Bpp>
inline uint32_t ES_ALLA2PairStart(const uint8_t* v, const uint8_t* u, int32_t rest,
                                  uint32_t mask, int32_t* repeat) {
  *repeat = ES_ALLA2SamePixel<Bpp>(v, v - Bpp) ? ES_ALLA2CountRepeats<Bpp>(v, v, rest) : 0;
  return ES_ALLA2AboveStart<Bpp>(v, u, mask);
}

// The span holding column c, searched from span i.
inline int32_t ES_ALLA2FindSpan(const ES_Span* spans, int32_t i, int32_t c) {
  while (spans[i].x1 < c) ++i;
  while (spans[i].x0 > c) --i;
  return i;
}

// Where ES_ALLA2CountSpanMatch stopped: its count and spans.
struct ES_ALLA2SpanMatchEnd {
  int32_t count;
  int32_t c;
  int32_t r;
};

// ES_ALLA2CountSpanMatch's batches after the pair of image spans cs and rs,
// whose pixels are equal whole up to (not including) the bytes at qa and
// qb: while that pair ends together and the next pairs are image spans of
// one kind whose pixels at the columns after follow in memory, those pairs
// (a few thousand bytes at most) are compared as one stretch.  The column after
// the match where a batch differs (count), c and r how many pairs on the
// pair holding it is; -1 where none does, c and r at the last pair
// compared equal whole.
template <int Bpp>
__attribute__((noinline)) ES_ALLA2SpanMatchEnd ES_ALLA2ImageBatches(
    const ES_Span* cs, const ES_Span* rs, int32_t shift, int32_t width, const uint8_t* qa,
    const uint8_t* qb) {
  constexpr uint32_t kKind = ES_SPAN_TAG_MASK | ES_SPAN_IMAGE;
  // The first batch is short, as a noise image's pairs mostly differ
  // within a few pixels; each equal one doubles the next.
  int32_t batch = 64 / Bpp;
  constexpr int32_t kLongest = 4096 / Bpp;
  // A span's pixels go on from the stretch's where the span aims column 0
  // where the stretch would have it (addresses as numbers: no pointer is
  // formed outside a span's pixels).
  int32_t from = cs->x1 + 1;  // the first column of the batch
  const uintptr_t originA =
      reinterpret_cast<uintptr_t>(qa) - static_cast<uintptr_t>(static_cast<ptrdiff_t>(from) * Bpp);
  const uintptr_t originB = reinterpret_cast<uintptr_t>(qb) -
                            static_cast<uintptr_t>(static_cast<ptrdiff_t>(from + shift) * Bpp);
  auto origin = [](const ES_Span* s) {
    return reinterpret_cast<uintptr_t>(s->pixels) -
           static_cast<uintptr_t>(static_cast<ptrdiff_t>(s->x0) * Bpp);
  };
  const ES_Span* a = cs;  // the last pair compared equal whole
  const ES_Span* b = rs;
  for (;;) {
    if (a->x1 != b->x1 - shift || from >= width) break;
    // The batch's last column at most.
    const int32_t limit = from + batch < width - 1 ? from + batch : width - 1;
    const ES_Span* sa = a;
    const ES_Span* sb = b;
    int32_t to = from - 1;
    for (;;) {
      const uint32_t fa = sa[1].flags;
      if ((((fa ^ sb[1].flags) & kKind) | (~fa & ES_SPAN_IMAGE)) != 0 ||
          origin(sa + 1) != originA || origin(sb + 1) != originB)
        break;
      ++sa;
      ++sb;
      const int32_t endB = sb->x1 - shift;
      to = sa->x1 < endB ? sa->x1 : endB;
      if (sa->x1 != endB || to >= limit) break;
    }
    if (sa == a) break;
    const int32_t n = to - from + 1;
    const int32_t k = ES_ALLA2CountEqualLong<Bpp>(qa, qb, n);
    if (k < n) {
      // The pair holding the column that differs, as the walk pair by pair
      // leaves it: every pair of the batch before the last ends together.
      const int32_t stop = from + k;
      while (a->x1 < stop) {
        ++a;
        ++b;
      }
      return {stop, static_cast<int32_t>(a - cs), static_cast<int32_t>(b - rs)};
    }
    a = sa;
    b = sb;
    from = to + 1;
    if (batch < kLongest) batch *= 2;
    qa += static_cast<ptrdiff_t>(n) * Bpp;
    qb += static_cast<ptrdiff_t>(n) * Bpp;
  }
  return {-1, static_cast<int32_t>(a - cs), static_cast<int32_t>(b - rs)};
}

// Where a span's last column lies in the word of its first eight bytes,
// and the last column of a line width columns wide placed there.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr int ES_ALLA2_SPAN_END_AT = 48;
#else
constexpr int ES_ALLA2_SPAN_END_AT = 0;
#endif
inline uint64_t ES_ALLA2SolidLastEnd(int32_t width) {
  return static_cast<uint64_t>(static_cast<uint16_t>(width - 1)) << ES_ALLA2_SPAN_END_AT;
}
// Where its flags lie in that word, the bits there of its kind and tag and
// of its image flag, and a shift between two lines' columns as it moves a
// last column there.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr int ES_ALLA2_SPAN_FLAGS_AT = 0;
#else
constexpr int ES_ALLA2_SPAN_FLAGS_AT = 56;
#endif
constexpr uint64_t ES_ALLA2_SPAN_KIND_BITS = static_cast<uint64_t>(ES_SPAN_TAG_MASK | ES_SPAN_IMAGE)
                                             << ES_ALLA2_SPAN_FLAGS_AT;
constexpr uint64_t ES_ALLA2_SPAN_IMAGE_BIT = static_cast<uint64_t>(ES_SPAN_IMAGE)
                                             << ES_ALLA2_SPAN_FLAGS_AT;
inline uint64_t ES_ALLA2SpanEndShift(int32_t shift) {
  return static_cast<uint64_t>(static_cast<uint16_t>(shift)) << ES_ALLA2_SPAN_END_AT;
}

template <int Bpp>
ES_ALLA2SpanMatchEnd ES_ALLA2CountImageSpanMatch(const ES_Span* cs, int32_t c, int32_t xc,
                                                 const ES_Span* rs, int32_t r, int32_t xr,
                                                 int32_t width);

// Pixels from column xc of the line (span c of cs) that equal the pixels
// from column xr of a reference line (span r of rs), spans of equal tag and
// kind, continuing into the next spans while both end together, up to the
// line's width.  c and r are left at the spans it stopped in, which hold
// (or end just before) the columns after the match.
template <int Bpp, bool Batches = false>
__attribute__((always_inline)) inline int32_t ES_ALLA2CountSpanMatch(
    const ES_Span* cs, int32_t& c, int32_t xc, const ES_Span* rs, int32_t& r, int32_t xr,
    int32_t width) {
  // The reference stays `shift` columns from the line all along, so each
  // pair of spans ends together where their last columns are that far
  // apart, and the count is how far the line's column got.  An office line
  // like the one above passes a hundred pairs here, most of them solid,
  // whose common end is worked out only where they do not end together.
  // Batches: the walk out of line, for ES_ALLA2CountImageSpanMatch, which
  // compares pairs of image spans in batches; the matcher's own walks, in
  // line in its symbol search, keep the plain walk, as the batches' code
  // there cost a photograph's search 2-3 % in time for no fewer
  // instructions.
  if constexpr (!Batches) {
    const int32_t start = xc;
    const int32_t shift = xr - xc;
    for (;;) {
      const ES_Span& a = cs[c];
      const ES_Span& b = rs[r];
      if (((a.flags ^ b.flags) & (ES_SPAN_TAG_MASK | ES_SPAN_IMAGE)) != 0) break;
      const int32_t endB = b.x1 - shift;
      if ((a.flags & ES_SPAN_IMAGE) != 0) {
        const int32_t n = (a.x1 < endB ? a.x1 : endB) - xc + 1;
        const int32_t k =
            ES_ALLA2CountEqualLong<Bpp>(a.pixels + static_cast<ptrdiff_t>(xc - a.x0) * Bpp,
                                        b.pixels + static_cast<ptrdiff_t>(xc + shift - b.x0) * Bpp, n);
        if (k < n) return xc + k - start;
      } else if (!ES_ALLA2SamePixel<Bpp>(a.color, b.color)) {
        break;
      }
      if (a.x1 != endB) return (a.x1 < endB ? a.x1 : endB) + 1 - start;
      xc = a.x1 + 1;
      if (xc >= width) break;
      ++c;
      ++r;
    }
    return xc - start;
  } else {
    const int32_t start = xc;
    const int32_t shift = xr - xc;
    // The spans are followed by pointer, and their numbers worked out where
    // the walk stops: counted as numbers, each step made their addresses
    // again from bases the walk kept on the stack.
    const ES_Span* a = cs + c;
    const ES_Span* b = rs + r;
    const ES_Span* const first = a;
    // Each pair's kinds, tags and ends told by one compare of the spans'
    // first eight bytes, as ES_ALLA2CountSolidSpanMatch tells them (see
    // there).  The column a pair starts at is the column after the span
    // before, found only where it is needed.
    constexpr uint64_t kKind = ES_ALLA2_SPAN_KIND_BITS;
    constexpr uint64_t kImage = ES_ALLA2_SPAN_IMAGE_BIT;
    constexpr uint64_t kEnd = 0xFFFFull << ES_ALLA2_SPAN_END_AT;
    const uint64_t back = ES_ALLA2SpanEndShift(shift);
    const int32_t lastX = width - 1;
    // After a pair of image spans equal whole up to pa and pb that ends
    // together short of the line's last column: the pairs of image spans
    // after it whose pixels go on in memory from the pair's, as a filter's
    // line keeps its spans' (an office line handed over as image holds a
    // hundred such pairs, most of a few bytes), are compared in batches,
    // one compare a batch, where each pair took its own count and the
    // walk's tests around it.  Asked only where the next pair is of image
    // spans, and out of line, as its registers made the walk over solid
    // pairs keep its own on the stack.  The count where the match ends
    // there, -1 where the walk goes on after the pair a and b are left at.
    auto batches = [&](const uint8_t* pa, const uint8_t* pb) __attribute__((always_inline)) {
      if ((a[1].flags & b[1].flags & ES_SPAN_IMAGE) == 0) return -1;
      const ES_ALLA2SpanMatchEnd e = ES_ALLA2ImageBatches<Bpp>(a, b, shift, width, pa, pb);
      a += e.c;
      b += e.r;
      if (e.count >= 0) return e.count - start;
      const int32_t endB = b->x1 - shift;
      if (a->x1 != endB) return (a->x1 < endB ? a->x1 : endB) + 1 - start;
      if (a->x1 + 1 >= width) return a->x1 + 1 - start;
      return -1;
    };
    auto walk = [&](auto still) __attribute__((always_inline)) -> int32_t {
      static_cast<void>(still);
      for (;;) {
        uint64_t wa, wb;
        std::memcpy(&wa, a, 8);
        std::memcpy(&wb, b, 8);
        const uint64_t d = (wa + back) ^ wb;
        if ((d & kKind) != 0) break;
        if ((wa & kImage) != 0) {
          if (a != first) xc = a[-1].x1 + 1;
          const int32_t endB = b->x1 - shift;
          const int32_t n = (a->x1 < endB ? a->x1 : endB) - xc + 1;
          const uint8_t* pa = a->pixels + static_cast<ptrdiff_t>(xc - a->x0) * Bpp;
          const uint8_t* pb = b->pixels + static_cast<ptrdiff_t>(xc + shift - b->x0) * Bpp;
          const int32_t k = ES_ALLA2CountEqualLong<Bpp>(pa, pb, n);
          if (k < n) return xc + k - start;
          if ((d & kEnd) != 0) return xc + n - start;
          if (a->x1 >= lastX) return a->x1 + 1 - start;
          const int32_t end = batches(pa + static_cast<ptrdiff_t>(n) * Bpp,
                                      pb + static_cast<ptrdiff_t>(n) * Bpp);
          if (end >= 0) return end;
        } else {
          if (!ES_ALLA2SamePixel<Bpp>(a->color, b->color)) break;
          if ((d & kEnd) != 0) {
            const int32_t endB = b->x1 - shift;
            return (a->x1 < endB ? a->x1 : endB) + 1 - start;
          }
          if (a->x1 >= lastX) return a->x1 + 1 - start;
        }
        ++a;
        ++b;
#ifdef __SSE2__
        for (;;) {
          // A pair whose flags, last columns (the line's moved on by the
          // shift) and, for solid spans, colours are equal, short of the
          // line's last column, told by one vector compare of the two
          // records and two tests: the pairs of a text line like the one
          // above mostly are such, some sixty a call, where each took
          // its flags, ends, colour and width tests one by one.  Any other
          // pair, and the first (a photograph's, mostly, whose span reaches
          // the line's last column), takes the word's tests above.
          constexpr int kHead = 0x00C1, kColour = 0x0F00;
          __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
          if constexpr (!decltype(still)::value)
            va = _mm_add_epi16(va, _mm_set_epi16(0, 0, 0, 0, static_cast<int16_t>(shift), 0, 0, 0));
          const auto differ = ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(
                                  va, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)))));
          if ((differ & (kHead | kColour)) == 0 && (a->flags & ES_SPAN_IMAGE) == 0) {
            if (a->x1 < lastX) {
              ++a;
              ++b;
              continue;
            }
          } else if ((differ & kHead) == 0 && (a->flags & ES_SPAN_IMAGE) != 0 && a->x1 < lastX) {
            xc = a[-1].x1 + 1;
            const int32_t n = a->x1 - xc + 1;
            const uint8_t* pa = a->pixels + static_cast<ptrdiff_t>(xc - a->x0) * Bpp;
            const uint8_t* pb = b->pixels + static_cast<ptrdiff_t>(xc + shift - b->x0) * Bpp;
            const int32_t k = ES_ALLA2CountEqualLong<Bpp>(pa, pb, n);
            if (k < n) return xc + k - start;
            const int32_t end = batches(pa + static_cast<ptrdiff_t>(n) * Bpp,
                                        pb + static_cast<ptrdiff_t>(n) * Bpp);
            if (end >= 0) return end;
            ++a;
            ++b;
            continue;
          }
          break;
        }
#endif
      }
      return (a != first ? a[-1].x1 + 1 : xc) - start;
    };
    // Mode 1's walks, most of an office page's, add no shift.
    const int32_t k =
        shift == 0 ? walk(std::true_type()) : walk(std::false_type());
    c = static_cast<int32_t>(a - cs);
    r = static_cast<int32_t>(b - rs);
    return k;
  }
}

// ES_ALLA2CountSpanMatch from a pair of image spans on, out of line, the
// spans where it stopped returned with the count.
template <int Bpp>
__attribute__((noinline)) ES_ALLA2SpanMatchEnd ES_ALLA2CountImageSpanMatch(
    const ES_Span* cs, int32_t c, int32_t xc, const ES_Span* rs, int32_t r, int32_t xr,
    int32_t width) {
  const int32_t k = ES_ALLA2CountSpanMatch<Bpp, true>(cs, c, xc, rs, r, xr, width);
  return {k, c, r};
}

// ES_ALLA2CountSpanMatch for the solid-span coder, which asks it for each of
// four modes: always inline, as a call would make its spans and columns
// live in memory, and the spans a and b followed by pointer, which it leaves
// at the spans it stopped in, as the coder holds them: counted along with
// the pointers, the spans' numbers were one more value it kept on the
// stack.  A pair of image spans hands the walk to
// ES_ALLA2CountImageSpanMatch, so that the walk over solid pairs holds no
// call; one inside it made the coder save every value of its loop to the
// stack and load it back at each walk.
//
// lastEnd is ES_ALLA2SolidLastEnd(width), which a caller walking many
// times finds once.
template <int Bpp>
__attribute__((always_inline)) inline int32_t ES_ALLA2CountSolidSpanMatch(const ES_Span*& a,
                                                                          int32_t xc,
                                                                          const ES_Span*& b,
                                                                          int32_t xr,
                                                                          int32_t width,
                                                                          uint64_t lastEnd) {
  const int32_t start = xc;
  const int32_t shift = xr - xc;
  // A span's flags and last column lie in its first eight bytes: one
  // compare of those words, the line's last column moved on by the shift
  // (a carry out of that field falls outside the compared bits or into
  // the first column's, which is not compared), tells whether a pair's
  // kinds and tags are equal and its spans end together, as most pairs of
  // a walk do; the column after each pair passed is then its end + 1,
  // found from the span before where the walk stops.
  constexpr int kEndAt = ES_ALLA2_SPAN_END_AT;
  constexpr uint64_t kKind = ES_ALLA2_SPAN_KIND_BITS;
  constexpr uint64_t kImage = ES_ALLA2_SPAN_IMAGE_BIT;
  constexpr uint64_t kKindAndEnd = kKind | 0xFFFFull << kEndAt;
  const uint64_t back = ES_ALLA2SpanEndShift(shift);
  // Whether the span whose first eight bytes are w ends at the line's last
  // column: where the last column is the word's top field, one compare of
  // the word, with no load of it.  Spans on the line end at column 0 or
  // after.
  const int32_t lastX = width - 1;
  auto AtLast = [&](uint64_t w) __attribute__((always_inline)) {
    if constexpr (kEndAt == 48) return w >= lastEnd;
    return static_cast<int32_t>(static_cast<int16_t>(w >> kEndAt)) >= lastX;
  };
  const ES_Span* const first = a;
  for (;;) {
    uint64_t wa, wb;
    std::memcpy(&wa, a, 8);
    std::memcpy(&wb, b, 8);
    const uint64_t d = (wa + back) ^ wb;
    if (__builtin_expect((wa & kImage) != 0, 0)) {
      if ((d & kKind) != 0) break;
      const int32_t at = a != first ? a[-1].x1 + 1 : start;
      const ES_ALLA2SpanMatchEnd m =
          ES_ALLA2CountImageSpanMatch<Bpp>(a, 0, at, b, 0, at + shift, width);
      a += m.c;
      b += m.r;
      return at - start + m.count;
    }
    // The colours first: where they differ, as most walks end, the rest is
    // not looked at (a solid span of another colour, or of another kind,
    // ends the walk alike).
    if (!ES_ALLA2SamePixel<Bpp>(a->color, b->color)) break;
    if ((d & kKindAndEnd) != 0) {
      if ((d & kKind) != 0) break;
      const int32_t endB = b->x1 - shift;
      return (a->x1 < endB ? a->x1 : endB) + 1 - start;
    }
    if (AtLast(wa)) return a->x1 + 1 - start;
    ++a;
    ++b;
  }
  return a != first ? a[-1].x1 + 1 - start : 0;
}
template <int Bpp>
__attribute__((always_inline)) inline int32_t ES_ALLA2CountSolidSpanMatch(const ES_Span*& a,
                                                                          int32_t xc,
                                                                          const ES_Span*& b,
                                                                          int32_t xr,
                                                                          int32_t width) {
  return ES_ALLA2CountSolidSpanMatch<Bpp>(a, xc, b, xr, width, ES_ALLA2SolidLastEnd(width));
}

// A symbol's start at column x of an image pair: v and u point at the pixels
// of x on the line and on the line above, rest is the columns left in the
// line's span, best the left run (0 when the left pixel differs) and
// bestPos its mode's list position, starting the allowed above modes whose
// first pixel is equal (ES_ALLA2PairStart).
struct ES_ALLA2PairColumn {
  const uint8_t* v;
  const uint8_t* u;
  int32_t rest;
  uint32_t starting;
  int32_t best, bestPos;
};

// Pixels ES_ALLA2ShortPairKey compares at once.
template <int Bpp>
constexpr int32_t ES_ALLA2_SHORT_PAIR_PIXELS = 16 / Bpp;

// The lanes ES_ALLA2ShortPairKey keeps of each mode's compare: all of the
// left mode's, and of an above mode's where the pair's mask allows it.
struct ES_ALLA2ShortPairModes {
  uint32_t keep[ES_ALLA2_MODES];
  explicit ES_ALLA2ShortPairModes(uint32_t mask) {
    keep[0] = ~0u;
    for (int m = 1; m < ES_ALLA2_MODES; ++m) keep[m] = 0u - ((mask >> m) & 1u);
  }
};

// ES_ALLA2PairAt's symbol and the matches of its starting modes in one go,
// where every match is shorter than ES_ALLA2_SHORT_PAIR_PIXELS (most of a
// photograph's are a pixel or two): v and u are the pixels of column x on
// the line and on the line above, with n = ES_ALLA2_SHORT_PAIR_PIXELS the
// line's span holds x to x + n - 1 and the span above x - 1 to x + n + 1,
// so no match can reach a span's end and every read lies in the two spans.
// The answer is length * 8 + 7 - its mode's list position for the longest
// match, ties to the lower position (below 8: no match, a literal), or -1
// when a match may be longer, for the caller to count it as
// ES_ALLA2PairAt's callers do.  Five compares and no branch on the pixels:
// whether a neighbour is equal is a coin toss in a photograph, which the
// loop over the starting modes lost to the branch predictor several times
// a symbol.  One-byte pixels only: the four-byte walk finds its symbols a
// block of columns at a time (PairBlockSymbols).
template <int Bpp>
__attribute__((always_inline)) inline int32_t ES_ALLA2ShortPairKey(
    const uint8_t* v, const uint8_t* u, const ES_ALLA2ShortPairModes& modes,
    const ES_ALLA2PackedModeList& list) {
  static_assert(Bpp == 1, "four-byte pixels take PairBlockSymbols");
#ifdef __SSE2__
  constexpr uint32_t kAll = (1u << ES_ALLA2_SHORT_PAIR_PIXELS<Bpp>) - 1;
  const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
  // The lanes equal to q's, in pixel order from bit 0.
  auto same = [&](__m128i q) -> uint32_t {
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(p, q)));
  };
  auto above = [&](const uint8_t* q, int mode) {
    return same(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q))) & modes.keep[mode];
  };
  const __m128i left = _mm_set1_epi8(static_cast<char>(v[-1]));
  // The left repeat runs while pixels equal the one on x's left, which is
  // ES_ALLA2PairStart's repeat: 0 when x's own pixel differs from it.
  const uint32_t m0 = same(left), m1 = above(u, 1), m2 = above(u - Bpp, 2),
                 m3 = above(u + Bpp, 3), m4 = above(u + 2 * Bpp, 4);
  if ((((m0 + 1) | (m1 + 1) | (m2 + 1) | (m3 + 1) | (m4 + 1)) & (kAll + 1)) != 0) return -1;
  // A mode that does not start counts 0 pixels, whose key stays below 8.
  auto key = [&](uint32_t m, int mode) {
    return static_cast<int32_t>(static_cast<uint32_t>(__builtin_ctz(~m)) << 3) + 7 -
           list.Position(mode);
  };
  auto most = [](int32_t a, int32_t b) { return a > b ? a : b; };
  return most(most(most(key(m0, 0), key(m1, 1)), most(key(m2, 2), key(m3, 3))), key(m4, 4));
#else
  (void)v;
  (void)u;
  (void)modes;
  (void)list;
  return -1;
#endif
}

// pos: the move-to-front list's position of each mode.
template <int Bpp>
inline ES_ALLA2PairColumn ES_ALLA2PairAt(const ES_ALLA2ImagePair& r, int32_t x,
                                         const int32_t* pos) {
  ES_ALLA2PairColumn c;
  c.v = r.cur + static_cast<ptrdiff_t>(x - r.curX0) * Bpp;
  c.u = r.above + static_cast<ptrdiff_t>(x - r.aboveX0) * Bpp;
  c.rest = r.curX1 - x + 1;
  c.best = 0;
  c.starting = ES_ALLA2PairStart<Bpp>(c.v, c.u, c.rest, r.mask, &c.best);
  c.bestPos = c.best > 0 ? pos[0] : 0;
  return c;
}
