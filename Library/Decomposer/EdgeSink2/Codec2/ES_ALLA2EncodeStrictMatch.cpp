// The strict-match line matcher of the ALLA2 encoder.
#include "Library/Decomposer/EdgeSink2/Codec2/ES_ALLA2EncodeStrictMatch.h"

#include <cassert>
#include <cstddef>
#include <cstring>
#include <limits>

#include "rast/sys/ES_Sys.h"

namespace {

constexpr int kUnsupportedTypeLine = 353;
constexpr int kLRLE2UnsupportedTypeLine = 349;


// Where NextInImageT answers for one pair of spans, the span of the line
// at ci and the span above at ai: columns from..to (none when from > to),
// with what it reads of the two spans.  Worked out once a pair, as most
// symbols of a photograph fall in the same pair as the symbol before.
struct ImageRun : ES_ALLA2ImagePair {
  int32_t ci, ai;  // the pair; ci -1: none worked out on this line
};

struct Matcher {
  ES_StrictMatch pub;
  ES_ALLA2ModeList* list;
  // The LRLE2 form names modes by number: its list stays in mode order and
  // is never moved, so positions are the modes and ties keep the earlier one.
  ES_ALLA2ModeList fixedList;
  const char* module;
  int unsupportedTypeLine;
  int32_t formats[2][4];
  const ES_MatchParams* match[2];
  int32_t leftMargin;
  int32_t rightMargin;
  const uint8_t* byteMap;
  ES_Sys* sys;
  // The page.
  const ES_MatchParams* params;
  int32_t width;
  int32_t bpp;
  uint8_t background;
  uint8_t backgroundTag;
  int32_t period;
  uint32_t masks[4];
  bool copyMarked;
  // The margins' spans of a line without an image span over its width:
  // their first twelve bytes, the right one's first colour byte still to be
  // set a line.
  ES_Span leftSpan;
  ES_Span rightSpan;
  // The line.
  ES_SpanLine* cur;
  ES_SpanLine* above;
  int32_t x;
  int32_t ci;  // span of cur holding x
  int32_t ai;  // span of above holding x
  ImageRun run;
};

Matcher* Self(ES_StrictMatch* m) { return reinterpret_cast<Matcher*>(m); }

inline uint32_t Tag(const ES_Span& s) { return s.flags & ES_SPAN_TAG_MASK; }
inline bool IsImage(const ES_Span& s) { return (s.flags & ES_SPAN_IMAGE) != 0; }
// An image span of the tag coded in image segments.
inline bool InSegments(const ES_Span& s) { return IsImage(s) && Tag(s) == ES_ALLA2_IMAGE_TAG; }

// The bytes of column c of span s (its pixel, or its colour).
inline const uint8_t* ValueAt(const ES_Span& s, int32_t c, int32_t bpp) {
  return IsImage(s) ? s.pixels + static_cast<ptrdiff_t>(c - s.x0) * bpp : s.color;
}
inline uint8_t* MutableValueAt(ES_Span& s, int32_t c, int32_t bpp) {
  return IsImage(s) ? s.pixels + static_cast<ptrdiff_t>(c - s.x0) * bpp : s.color;
}

inline int32_t FindSpan(const ES_SpanLine* line, int32_t i, int32_t c) {
  return ES_ALLA2FindSpan(line->spans, i, c);
}

void WriteMargin(const Matcher* m, ES_SpanLine* line, ES_Span& s, int32_t x0, int32_t x1,
                 uint8_t first) {
  s.flags = m->backgroundTag;
  s.spare[0] = s.spare[1] = s.spare[2] = 0;
  s.x0 = static_cast<int16_t>(x0);
  s.x1 = static_cast<int16_t>(x1);
  if (line->imageKind == ES_LINE_IMAGE) {
    s.flags |= ES_SPAN_IMAGE;
    s.pixels = line->pixels + static_cast<ptrdiff_t>(x0) * m->bpp;
    std::memset(s.pixels, m->background, static_cast<size_t>(x1 - x0 + 1) * m->bpp);
    s.pixels[0] = first;
  } else {
    std::memset(s.color, m->background, sizeof s.color);
    s.color[0] = first;
  }
}

template <int Bpp>
int NextSymbolT(ES_StrictMatch* sm, int32_t* length, int32_t* position, ES_ALLA2Literal* lit);
template <int Bpp>
int32_t MoreLiteralsT(ES_StrictMatch* sm);

int StartPage(ES_StrictMatch* sm, int32_t width, int32_t /*height*/, int32_t pageMode,
              int32_t backgroundByte, int32_t /*reserved*/) {
  Matcher* m = Self(sm);
  const int set = pageMode != 0 ? 0 : 1;
  switch (m->formats[set][ES_FMT_TYPE]) {
    case ES_COLOR_GRAY:
    case ES_COLOR_BLACK:
      m->bpp = 1;
      break;
    case ES_COLOR_RGB:
    case ES_COLOR_RGB2:
    case ES_COLOR_KCMY:
      m->bpp = 4;
      break;
    default:
      ES_LogFatal(m->sys, m->module, m->unsupportedTypeLine);
      return -1;
  }
  // The symbol search of the page's pixel size, chosen once: every symbol
  // of the page is looked for by it.
  m->pub.ops.NextSymbol = m->bpp == 1 ? NextSymbolT<1> : NextSymbolT<4>;
  m->pub.MoreLiterals = m->bpp == 1 ? MoreLiteralsT<1> : MoreLiteralsT<4>;
  const ES_MatchParams* p = m->match[set];
  if (p == nullptr) return -1;
  // Mode 4 reads the period back on the same line, which must stay inside
  // the left margin; a period of 0 would compare a pixel with itself.
  const int32_t period = p->word[ES_MATCH_PERIOD];
  if (period < 1 || period > m->leftMargin) return -1;
  m->params = p;
  m->period = period;
  for (int t = 0; t < 4; ++t) m->masks[t] = static_cast<uint32_t>(p->word[ES_MATCH_MASKS + t]);
  m->copyMarked = (static_cast<uint32_t>(p->word[ES_MATCH_FLAGS]) & ES_MATCH_COPY_MARKED) != 0;
  m->width = width;
  m->background = static_cast<uint8_t>(backgroundByte);
  m->backgroundTag =
      m->byteMap != nullptr ? (m->byteMap[m->background] & ES_SPAN_TAG_MASK) : 0;
  ES_SpanLine solid{};
  WriteMargin(m, &solid, m->leftSpan, -m->leftMargin, -1, m->background);
  WriteMargin(m, &solid, m->rightSpan, width, width + m->rightMargin - 1, m->background);
  return 0;
}

__attribute__((always_inline)) inline void StartLineOf(Matcher* m, ES_SpanLine* line,
                                                     ES_SpanLine* lineAbove) {
  m->cur = line;
  m->above = lineAbove;
  m->x = 0;
  m->ci = 0;
  m->ai = 0;
  m->run.ci = -1;
  const int32_t w = m->width;
  const int32_t n = line->spanCount;
  // The sentinel differs from the background (mode 1 and 3, 4 at the end),
  // the last pixel above (mode 2), this line's last pixel and the pixel one
  // period back (mode 4 on the same line).
  const uint8_t b = m->background;
  const uint8_t pAbove =
      ValueAt(lineAbove->spans[lineAbove->spanCount - 1], w - 1, m->bpp)[0];
  const uint8_t cLast = ValueAt(line->spans[n - 1], w - 1, m->bpp)[0];
  uint8_t q = b;
  if (m->period != 1) {
    const int32_t c = w - m->period;
    q = c >= 0 ? ValueAt(line->spans[FindSpan(line, n - 1, c)], c, m->bpp)[0] : b;
  }
  const uint8_t s = static_cast<uint8_t>((~b & 0x80) | (~pAbove & 0x40) | (~cLast & 0x20) |
                                         (~q & 0x10));
  if (line->imageKind == ES_LINE_IMAGE) {
    WriteMargin(m, line, line->spans[-1], -m->leftMargin, -1, b);
    WriteMargin(m, line, line->spans[n], w, w + m->rightMargin - 1, s);
    return;
  }
  // The bytes WriteMargin would write, made once a page.
  constexpr size_t kWritten = offsetof(ES_Span, color) + sizeof(ES_Span::color);
  std::memcpy(&line->spans[-1], &m->leftSpan, kWritten);
  std::memcpy(&line->spans[n], &m->rightSpan, kWritten);
  line->spans[n].color[0] = s;
}

// Whether c is a span the line's copy marked, which no match may take.
bool Copied(const Matcher* m, const ES_Span& c) {
  return m->copyMarked && (c.flags & ES_SPAN_MARK) != 0;
}

// The flags that end a solid stretch: an image span's, and a mark of the
// line's copy where the copy is marked.
uint32_t SolidStop(const Matcher* m) { return ES_SPAN_IMAGE | (m->copyMarked ? ES_SPAN_MARK : 0u); }

// The solid stretch from column x in the spans ci and ai of the two lines.
ES_ALLA2SolidLine SolidStretch(const Matcher* m, int32_t x, int32_t ci, int32_t ai,
                               uint32_t stop) {
  return ES_ALLA2SolidLine{m->cur->spans, m->above->spans, x, ci, ai,
                           m->width, m->period, m->masks, stop};
}

int StartLine(ES_StrictMatch* sm, ES_SpanLine* line, ES_SpanLine* lineAbove, int32_t) {
  StartLineOf(Self(sm), line, lineAbove);
  return 0;
}

// What Place answers at a line's column 0, its white pixel: a solid span
// with no flag, so always the solid stretch from there.
void StartSolidLine(ES_StrictMatch* sm, ES_SpanLine* line, ES_SpanLine* lineAbove,
                    ES_ALLA2SolidLine* solid) {
  Matcher* m = Self(sm);
  StartLineOf(m, line, lineAbove);
  assert(line->spans[0].flags == 0 && line->spans[0].x0 == 0 && line->spans[0].x1 == 0);
  *solid = SolidStretch(m, 0, 0, 0, SolidStop(m));
}

int32_t ImageSegment(ES_StrictMatch* sm, ES_ALLA2Segment* seg) {
  Matcher* m = Self(sm);
  ES_Span& c = m->cur->spans[m->ci];
  ES_Span& a = m->above->spans[m->ai];
  if (Copied(m, c) || !InSegments(c) || !InSegments(a)) return 0;
  const int32_t x = m->x;
  const int32_t d = (c.x1 < a.x1 ? c.x1 : a.x1) - x + 1;
  const ES_Span& l = x > c.x0 ? c : m->cur->spans[m->ci - 1];
  seg->cur = MutableValueAt(c, x, m->bpp);
  seg->above = MutableValueAt(a, x, m->bpp);
  seg->left = ValueAt(l, x - 1, m->bpp);
  seg->flags = c.flags;
  seg->leftFlags = l.flags;
  seg->aboveFlags = a.flags;
  return d;
}

// Moves to column x (forward only) from span ci of the line (cur) and ai
// of the line above, the spans in hand, so that nothing is read again from
// the matcher.  In line in the matcher's own functions, which move once a
// symbol: the call to Advance cost more than its loops.
__attribute__((always_inline)) inline void MoveOnFrom(Matcher* m, int32_t x, const ES_Span* cur,
                                                      int32_t ci, const ES_Span* above, int32_t ai) {
  while (cur[ci].x1 < x) ++ci;
  while (above[ai].x1 < x) ++ai;
  m->ci = ci;
  m->ai = ai;
  m->x = x;
}
__attribute__((always_inline)) inline void MoveOn(Matcher* m, int32_t x) {
  MoveOnFrom(m, x, m->cur->spans, m->ci, m->above->spans, m->ai);
}

int Advance(ES_StrictMatch* sm, int32_t x) {
  MoveOn(Self(sm), x);
  return 0;
}

// In line at each of its few callers, the symbol searches: a call a
// counted mode, most of whose walks end in their first pair, cost more
// than the walk's own first steps.
template <int Bpp>
__attribute__((always_inline)) inline int32_t CountMatch(const Matcher* m, int32_t c, int32_t xc,
                                                         const ES_SpanLine* ref, int32_t r,
                                                         int32_t xr) {
  return ES_ALLA2CountSpanMatch<Bpp>(m->cur->spans, c, xc, ref->spans, r, xr, m->width);
}

// Works out m->run for the spans at ci and ai: the columns x where the
// span at ci is an image span that x is not the first column of, one image
// span of the same tag above (the one at ai) holds x - 1 to x + 2, mode 4
// reads the line above and the span is not sent as a copy; its flags are
// the span's at ci, a run of no columns too.
void SetImageRun(Matcher* m) {
  ImageRun& r = m->run;
  const ES_Span& cs = m->cur->spans[m->ci];
  const ES_Span& a = m->above->spans[m->ai];
  const uint32_t tag = Tag(cs);
  r.ci = m->ci;
  r.ai = m->ai;
  r.mask = m->masks[tag];
  r.flags = cs.flags;
  const bool copied = Copied(m, cs);
  if (!IsImage(cs) || !IsImage(a) || Tag(a) != tag || copied ||
      (m->period != 1 && (r.mask & 16u) != 0)) {
    // No column, nor one before or after it (NextSymbolT's ways).
    r.from = std::numeric_limits<int32_t>::max();
    r.to = -1;
    return;
  }
  r.from = (cs.x0 > a.x0 ? cs.x0 : a.x0) + 1;
  r.to = cs.x1 < a.x1 - 2 ? cs.x1 : a.x1 - 2;
  r.cur = cs.pixels;
  r.above = a.pixels;
  r.curX0 = cs.x0;
  r.curX1 = cs.x1;
  r.aboveX0 = a.x0;
  r.aboveX1 = a.x1;
}

// NextSymbolT inside a picture, at a column of m->run: every reference is
// then a pixel at a fixed distance along one of two lines, so the matches
// are counted by plain compares; a match that reaches the end of both spans
// at once goes on into the next ones by CountMatch, as it would there.
// kAtStart: x is instead the first column of the line's span, one before
// the run, where the span above holds x - 1 to x + 2 all the same: only
// the left neighbour lies in another span (the one before), which a
// photograph's image spans, cut between its flat stretches, start after
// a third of the times NextSymbolT searches one.  kAtAboveEnd: x is after
// the run, one of the last two columns of the span above, which holds
// x - 1 and x: the modes reading x + 1 and x + 2 there may find them in
// the spans after it, as another third of those searches do.
// kAtAboveStart: x is the first column of the span above, which holds x to
// x + 2, and the mode reading x - 1 finds it in the span before; the left
// neighbour may lie in the line's span before as well.
constexpr int kInRun = 0, kAtStart = 1, kAtAboveEnd = 2, kAtAboveStart = 3;
template <int Bpp, int Where>
void NextInImageT(Matcher* m, int32_t x, int32_t* length, int32_t* position,
                  ES_ALLA2Literal* lit) {
  constexpr uint32_t kKind = ES_SPAN_TAG_MASK | ES_SPAN_IMAGE;
  const ImageRun& r = m->run;
  const int32_t* pos = m->list->position;
  ES_ALLA2PairColumn c;
  const uint8_t* left;
  uint32_t leftFlags = r.flags;
  // The spans above holding x + 1 and x + 2 (kAtAboveEnd).
  int32_t aRight = m->ai, aRight2 = m->ai;
  if (Where == kAtStart || Where == kAtAboveStart) {
    // The left neighbour in the span before where x is the line's span's
    // first column (always so at kAtStart).
    const ES_Span& ls =
        Where != kAtStart && x > r.curX0 ? m->cur->spans[m->ci] : m->cur->spans[m->ci - 1];
    c.v = r.cur + static_cast<ptrdiff_t>(x - r.curX0) * Bpp;
    c.u = r.above + static_cast<ptrdiff_t>(x - r.aboveX0) * Bpp;
    c.rest = r.curX1 - x + 1;
    left = ValueAt(ls, x - 1, Bpp);
    leftFlags = ls.flags;
    c.best = ((ls.flags ^ r.flags) & kKind) == 0 && ES_ALLA2SamePixel<Bpp>(c.v, left)
                 ? ES_ALLA2CountRepeats<Bpp>(c.v, c.v, c.rest)
                 : 0;
    c.bestPos = c.best > 0 ? pos[0] : 0;
    if (Where == kAtStart) {
      c.starting = ES_ALLA2AboveStart<Bpp>(c.v, c.u, r.mask);
    } else {
      const ES_Span& al = m->above->spans[m->ai - 1];
      c.starting =
          r.mask & ((static_cast<uint32_t>(ES_ALLA2SamePixel<Bpp>(c.v, c.u)) << 1) |
                    (static_cast<uint32_t>(ES_ALLA2SamePixel<Bpp>(c.v, c.u + Bpp)) << 3) |
                    (static_cast<uint32_t>(ES_ALLA2SamePixel<Bpp>(c.v, c.u + 2 * Bpp)) << 4));
      if ((r.mask & 4u) != 0 && ((al.flags ^ r.flags) & kKind) == 0 &&
          ES_ALLA2SamePixel<Bpp>(c.v, al.pixels + static_cast<ptrdiff_t>(x - 1 - al.x0) * Bpp))
        c.starting |= 4u;
    }
  } else if (Where == kAtAboveEnd) {
    c.v = r.cur + static_cast<ptrdiff_t>(x - r.curX0) * Bpp;
    c.u = r.above + static_cast<ptrdiff_t>(x - r.aboveX0) * Bpp;
    c.rest = r.curX1 - x + 1;
    left = c.v - Bpp;
    c.best = ES_ALLA2SamePixel<Bpp>(c.v, left) ? ES_ALLA2CountRepeats<Bpp>(c.v, c.v, c.rest) : 0;
    c.bestPos = c.best > 0 ? pos[0] : 0;
    const ES_Span* as = m->above->spans;
    aRight = x + 1 <= r.aboveX1 ? m->ai : m->ai + 1;
    aRight2 = as[aRight].x1 >= x + 2 ? aRight : aRight + 1;
    auto starts = [&](const ES_Span& b, int32_t xr) {
      return ((b.flags ^ r.flags) & kKind) == 0 &&
             ES_ALLA2SamePixel<Bpp>(c.v, b.pixels + static_cast<ptrdiff_t>(xr - b.x0) * Bpp);
    };
    c.starting = r.mask & ((static_cast<uint32_t>(ES_ALLA2SamePixel<Bpp>(c.v, c.u)) << 1) |
                           (static_cast<uint32_t>(ES_ALLA2SamePixel<Bpp>(c.v, c.u - Bpp)) << 2));
    if ((r.mask & 8u) != 0 && starts(as[aRight], x + 1)) c.starting |= 8u;
    if ((r.mask & 16u) != 0 && starts(as[aRight2], x + 2)) c.starting |= 16u;
  } else {
    c = ES_ALLA2PairAt<Bpp>(r, x, pos);
    left = c.v - Bpp;
  }
  auto [v, u, rest, starting, best, bestPos] = c;
  if (best == 0 && starting == 0) {
    lit->pixel = v;
    lit->left = left;
    lit->flags = r.flags;
    lit->leftFlags = leftFlags;
    *length = 0;
    *position = 0;
    if (x + 1 <= r.curX1 && (Where != kAtAboveEnd || x + 1 <= r.aboveX1))
      m->x = x + 1;  // the span above holds x + 1 as well
    else
      MoveOn(m, x + 1);
    return;
  }
  // Any order gives the same answer: ties go to the lower list position.
  for (uint32_t left = starting; left != 0; left &= left - 1) {
    const int mode = __builtin_ctz(left);
    const int32_t xr = x + ES_ALLA2_ABOVE_OFFSET[mode];
    int32_t k;
    if (Where == kAtAboveEnd && xr > r.aboveX1) {
      k = CountMatch<Bpp>(m, m->ci, x, m->above, mode == 3 ? aRight : aRight2, xr);
    } else if (Where == kAtAboveStart && mode == 2) {
      k = CountMatch<Bpp>(m, m->ci, x, m->above, m->ai - 1, xr);
    } else {
      const int32_t remA = rest, remB = r.aboveX1 - xr + 1;
      const int32_t n = remA < remB ? remA : remB;
      // A match that cannot go on past the two spans counts n at most: one
      // that could not beat the best is not counted.  Where a line is the
      // line above handed over as image, the mode above runs to the line's
      // end first, and the modes beside it would compare the same span's
      // pixels once more, each for a shorter answer.
      if (remA != remB && (n < best || (n == best && pos[mode] > bestPos))) continue;
      k = ES_ALLA2CountEqual<Bpp>(v, u + ES_ALLA2_ABOVE_OFFSET[mode] * Bpp, n);
      // Both spans equal to their ends: the match goes on from the next
      // pair, as CountMatch would after comparing these pixels again.
      if (k == n && remA == remB && x + n < m->width)
        k = n + CountMatch<Bpp>(m, m->ci + 1, x + n, m->above, m->ai + 1, xr + n);
    }
    if (k > best || (k == best && pos[mode] < bestPos)) {
      best = k;
      bestPos = pos[mode];
    }
  }
  if (best > m->width - x) best = m->width - x;
  *length = best;
  *position = bestPos;
  if (x + best <= r.curX1 && x + best <= r.aboveX1)
    m->x = x + best;  // both spans still hold the next column
  else
    MoveOn(m, x + best);
}

// NextSymbolT outside an image run, at column x of span ci of the line
// (cs, an image span where Image is true), which is not sent as a copy.
// The span's kind is settled before: the searches of the two kinds are
// laid out apart, with no test of it at each reference.  The matcher's
// fields are read before the answer is written, as the answer's stores
// could overwrite them for all the compiler knows.  LeftOnly: x is an
// image span's pixel under a solid span above that holds x - 1 to x + 2,
// where mode 4 reads the line above: no mode but the left one can start
// there, as a match needs its first reference of the same kind.  Half a
// photograph's searched symbols are such; the caller tells them apart, so
// that their answer is laid out alone, without the other modes' spans,
// loads and tests.
template <int Bpp, bool Image, bool LeftOnly = false>
__attribute__((always_inline)) inline void SearchT(Matcher* m, int32_t x, const ES_Span* spans,
                                                   int32_t ci, int32_t* length, int32_t* position,
                                                   ES_ALLA2Literal* lit) {
  const ES_Span& cs = spans[ci];
  const int32_t rest = cs.x1 - x + 1;
  const int32_t* pos = m->list->position;
  const ES_Span* as = m->above->spans;
  const int32_t a0 = m->ai;
  const int32_t width = m->width;
  const uint32_t tag = Tag(cs);
  const uint32_t mask = m->masks[tag];
  const bool periodBack = m->period != 1;
  constexpr uint32_t kKind = ES_SPAN_TAG_MASK | ES_SPAN_IMAGE;
  const uint32_t kind = cs.flags & kKind;
  auto valueAt = [](const ES_Span& s, int32_t c) -> const uint8_t* {
    return ValueAt(s, c, Bpp);
  };
  // Mode 0: the left neighbour.
  const ES_Span& ls = x > cs.x0 ? cs : spans[ci - 1];
  const uint8_t* v = Image ? cs.pixels + static_cast<ptrdiff_t>(x - cs.x0) * Bpp : cs.color;
  const uint8_t* lv = valueAt(ls, x - 1);
  int32_t best = 0;
  int32_t bestPos = 0;
  if ((ls.flags & kKind) == kind && ES_ALLA2SamePixel<Bpp>(v, lv)) {
    best = Image ? ES_ALLA2CountRepeats<Bpp>(v, v, rest) : rest;
    bestPos = pos[0];
  }
  auto answer = [&]() {
    // The walks stop at the right margin's sentinel, so no match found
    // here runs past the line; the cap is kept for spans that break that
    // (where the solid loop fails the line instead): a compare a symbol,
    // off the loops that take most symbols.
    if (best > width - x) best = width - x;
    const uint32_t lsFlags = ls.flags;
    MoveOnFrom(m, x + (best > 0 ? best : 1), spans, ci, as, a0);
    *length = best;
    *position = bestPos;
    if (best == 0) *lit = ES_ALLA2Literal{v, lv, cs.flags, lsFlags};
  };
  if (LeftOnly) {
    answer();
    return;
  }
  // The spans above holding x - 1, x + 1 and x + 2 are found from the one
  // holding x by one step each, as every span is at least a column wide:
  // no search loop whose length the branch predictor cannot know.
  const int32_t aLeft = as[a0].x0 <= x - 1 ? a0 : a0 - 1;
  const int32_t aRight = as[a0].x1 >= x + 1 ? a0 : a0 + 1;
  const int32_t aRight2 = as[aRight].x1 >= x + 2 ? aRight : aRight + 1;
  const int32_t aboveSpan[ES_ALLA2_MODES] = {a0, a0, aLeft, aRight, aRight2};
  const int32_t backX = x - m->period;
  const int32_t backSpan =
      periodBack && (mask & (1u << 4)) != 0 ? ES_ALLA2FindSpan(spans, ci, backX) : 0;
  // A match starts only where its first pixel (or colour) is equal, in a
  // span of the same tag and kind, which is where CountMatch finds a first
  // pixel: only those modes are counted, and a pixel that equals none of
  // its references is a literal with no match counted.  Unrolled, as every
  // symbol comes here; the kind and the tag in one compare, after which a
  // reference holds its value where the span's own kind keeps it.
  auto starts = [&](const ES_Span& b, int32_t xr) {
    return (b.flags & kKind) == kind &&
           ES_ALLA2SamePixel<Bpp>(
               v, Image ? b.pixels + static_cast<ptrdiff_t>(xr - b.x0) * Bpp : b.color);
  };
  const uint32_t starting =
      ((mask & 2u) != 0 && starts(as[a0], x) ? 2u : 0u) |
      ((mask & 4u) != 0 && starts(as[aLeft], x - 1) ? 4u : 0u) |
      ((mask & 8u) != 0 && starts(as[aRight], x + 1) ? 8u : 0u) |
      ((mask & 16u) != 0 &&
               (periodBack ? starts(spans[backSpan], backX) : starts(as[aRight2], x + 2))
           ? 16u
           : 0u);
  for (uint32_t left = starting; left != 0; left &= left - 1) {
    const int mode = __builtin_ctz(left);
    const bool back = mode == 4 && periodBack;
    const int32_t k = back ? CountMatch<Bpp>(m, ci, x, m->cur, backSpan, backX)
                           : CountMatch<Bpp>(m, ci, x, m->above, aboveSpan[mode],
                                             x + ES_ALLA2_ABOVE_OFFSET[mode]);
    if (k > best || (k == best && pos[mode] < bestPos)) {
      best = k;
      bestPos = pos[mode];
    }
  }
  answer();
}

template <int Bpp>
int NextSymbolT(ES_StrictMatch* sm, int32_t* length, int32_t* position, ES_ALLA2Literal* lit) {
  Matcher* m = Self(sm);
  const int32_t x = m->x;
  const ES_Span* spans = m->cur->spans;
  const int32_t ci = m->ci;
  const ES_Span& cs = spans[ci];
  // Written out, not Copied(): the call laid the symbol path out other
  // ways, 1.7M instructions more on a photograph.
  if (m->copyMarked && (cs.flags & ES_SPAN_MARK) != 0) {
    const int32_t rest = cs.x1 - x + 1;
    *length = rest;
    *position = m->list->position[1];
    MoveOn(m, x + rest);
    return 0;
  }
  // Only an image span has an image run: for a solid one none is worked
  // out, and the run kept stays that of the spans it names.
  if (IsImage(cs)) {
    if (ci != m->run.ci || m->ai != m->run.ai) SetImageRun(m);
    // The run's column, one of the two after it where the span above ends
    // (the line's span holds x), or the one before it, the first of the
    // line's span or of the span above, whichever starts later.
    const ImageRun& r = m->run;
    if (x >= r.from) {
      if (x <= r.to)
        NextInImageT<Bpp, kInRun>(m, x, length, position, lit);
      else
        NextInImageT<Bpp, kAtAboveEnd>(m, x, length, position, lit);
    } else if (x + 1 == r.from && x <= r.to) {
      if (r.aboveX0 < x)
        NextInImageT<Bpp, kAtStart>(m, x, length, position, lit);
      else
        NextInImageT<Bpp, kAtAboveStart>(m, x, length, position, lit);
    } else {
      const ES_Span& a = m->above->spans[m->ai];
      if (!IsImage(a) && a.x0 <= x - 1 && a.x1 >= x + 2 && (m->period == 1 || (r.mask & 16u) == 0))
        SearchT<Bpp, true, true>(m, x, spans, ci, length, position, lit);
      else
        SearchT<Bpp, true>(m, x, spans, ci, length, position, lit);
    }
    return 0;
  }
  SearchT<Bpp, false>(m, x, spans, ci, length, position, lit);
  return 0;
}

// ImageSegment's test at an image span of the tag coded in segments, for
// Place: out of line, as a photograph's spans of other tags ask Place about
// most of their columns.
__attribute__((noinline)) int SegmentAt(const Matcher* m) {
  const ES_Span& c = m->cur->spans[m->ci];
  const ES_Span& a = m->above->spans[m->ai];
  return !Copied(m, c) && InSegments(a) ? ES_ALLA2_IN_SEGMENT : 0;
}

int Place(ES_StrictMatch* sm, ES_ALLA2ImagePair* pair, ES_ALLA2SolidLine* solid) {
  Matcher* m = Self(sm);
  const ES_Span& cs = m->cur->spans[m->ci];
  if (!IsImage(cs)) {
    const uint32_t stop = SolidStop(m);
    if ((cs.flags & stop) != 0) return 0;
    *solid = SolidStretch(m, m->x, m->ci, m->ai, stop);
    return ES_ALLA2_IN_SOLID;
  }
  if (m->ci != m->run.ci || m->ai != m->run.ai) SetImageRun(m);
  const ImageRun& r = m->run;
  const int32_t x = m->x;
  // A span of the tag coded in image segments has no pair, so it is asked
  // about only here, off the pairs' path (the run's flags are its span's).
  const bool segmentTag = (r.flags & ES_SPAN_TAG_MASK) == ES_ALLA2_IMAGE_TAG;
  if (x < r.from || x > r.to || segmentTag) return segmentTag ? SegmentAt(m) : 0;
  *pair = r;
  return ES_ALLA2_IN_PAIR;
}

void MoveTo(ES_StrictMatch* sm, int32_t x, int32_t ci, int32_t ai) {
  Matcher* m = Self(sm);
  m->x = x;
  m->ci = ci;
  m->ai = ai;
}

// The first column from x to end that is not a literal by the tests of
// MoreLiteralsT, end + 1 when all are, where one span above (a) holds
// every column those tests read (x - 1 to end + 2) and mode 4 reads the
// line above: the tests are then plain pixel compares along both lines,
// with no span looked up per pixel.  comparable: a's pixels can start a
// match (an image span of the tag of cs).
template <int Bpp>
int32_t LiteralStretch(const ES_Span& cs, const ES_Span& a, int32_t x, int32_t end, uint32_t mask,
                       bool comparable) {
  const uint8_t* v = cs.pixels + static_cast<ptrdiff_t>(x - cs.x0) * Bpp;
  if (!comparable) {
    for (; x <= end; ++x, v += Bpp)
      if (ES_ALLA2SamePixel<Bpp>(v, v - Bpp)) return x;
    return x;
  }
  const uint8_t* u = a.pixels + static_cast<ptrdiff_t>(x - a.x0) * Bpp;
  return ES_ALLA2LiteralStretch<Bpp>(v, u, x, end, mask);
}

// The pixels NextSymbolT would answer as literals from x on, within the
// span at x: none equals its left neighbour (the pixel before it, in the
// same span) or the first pixel of any allowed mode's reference, and no
// image segment starts at any of them.
template <int Bpp>
__attribute__((noinline)) int32_t MoreLiteralsFrom(Matcher* m, const ES_Span& cs, int32_t start);

template <int Bpp>
int32_t MoreLiteralsT(ES_StrictMatch* sm) {
  Matcher* m = Self(sm);
  const ES_Span& cs = m->cur->spans[m->ci];
  // Written out as in NextSymbolT.
  if (!IsImage(cs) || (m->copyMarked && (cs.flags & ES_SPAN_MARK) != 0)) return 0;
  // The matcher's spans hold x.  A pixel equal to the one on its left in
  // its span starts a run, as three in five after a literal of a
  // photograph do: answered before any span above is looked at, and
  // before the rest's registers are saved (MoreLiteralsFrom, out of line).
  const int32_t start = m->x;
  if (start == cs.x0) return 0;
  const uint8_t* const first = cs.pixels + static_cast<ptrdiff_t>(start - cs.x0) * Bpp;
  if (ES_ALLA2SamePixel<Bpp>(first, first - Bpp)) return 0;
  return MoreLiteralsFrom<Bpp>(m, cs, start);
}

// MoreLiteralsT from its first column on, whose pixel differs from its
// left neighbour in the span.
template <int Bpp>
int32_t MoreLiteralsFrom(Matcher* m, const ES_Span& cs, int32_t start) {
  const uint32_t tag = Tag(cs);
  const uint32_t mask = m->masks[tag];
  const bool segments = tag == ES_ALLA2_IMAGE_TAG;
  const bool periodBack = m->period != 1;
  // Mode 4 on this line reads a column one period back, outside the span above.
  const bool stretches = !periodBack || (mask & 16u) == 0;
  const ES_Span* as = m->above->spans;
  int32_t x = start;
  const ImageRun& r = m->run;
  if (!segments && m->ci == r.ci && m->ai == r.ai && x >= r.from && x <= r.to) {
    // The stretch as the loop below would find it in its first step, with
    // the spans already known.
    x = LiteralStretch<Bpp>(cs, as[m->ai], x, r.to, mask, true);
    if (x <= r.to) {
      m->x = x;  // both spans still hold it
      return x - start;
    }
  }
  while (x <= cs.x1) {
    const int32_t a0 = FindSpan(m->above, m->ai, x);
    m->ai = a0;
    if (segments && InSegments(as[a0])) break;
    const int32_t end = cs.x1 < as[a0].x1 - 2 ? cs.x1 : as[a0].x1 - 2;
    if (stretches && as[a0].x0 <= x - 1 && x <= end) {
      const bool comparable = IsImage(as[a0]) && Tag(as[a0]) == tag;
      x = LiteralStretch<Bpp>(cs, as[a0], x, end, mask, comparable);
      if (x <= end) break;
      continue;
    }
    const uint8_t* v = cs.pixels + static_cast<ptrdiff_t>(x - cs.x0) * Bpp;
    if (ES_ALLA2SamePixel<Bpp>(v, v - Bpp)) break;
    auto starts = [&](const ES_Span& b, int32_t xr) {
      return IsImage(b) && Tag(b) == tag && ES_ALLA2SamePixel<Bpp>(v, ValueAt(b, xr, Bpp));
    };
    const int32_t aLeft = as[a0].x0 <= x - 1 ? a0 : a0 - 1;
    const int32_t aRight = as[a0].x1 >= x + 1 ? a0 : a0 + 1;
    if ((mask & 2u) != 0 && starts(as[a0], x)) break;
    if ((mask & 4u) != 0 && starts(as[aLeft], x - 1)) break;
    if ((mask & 8u) != 0 && starts(as[aRight], x + 1)) break;
    if ((mask & 16u) != 0) {
      if (periodBack) {
        const int32_t xr = x - m->period;
        if (starts(m->cur->spans[FindSpan(m->cur, m->ci, xr)], xr)) break;
      } else {
        const int32_t aRight2 = as[aRight].x1 >= x + 2 ? aRight : aRight + 1;
        if (starts(as[aRight2], x + 2)) break;
      }
    }
    ++x;
  }
  MoveOn(m, x);
  return x - start;
}


int EndLine(ES_StrictMatch* sm, int32_t) {
  Matcher* m = Self(sm);
  ES_Span& s = m->cur->spans[m->cur->spanCount];
  MutableValueAt(s, s.x0, m->bpp)[0] = m->background;
  return 0;
}

int EndPage(ES_StrictMatch*, int32_t) { return 0; }

int Destroy(ES_StrictMatch* sm) {
  Matcher* m = Self(sm);
  ES_Sys_Free(m->sys, m);
  return 0;
}


}  // namespace

void ES_ALLA2ModeListReset(ES_ALLA2ModeList* list) {
  for (int32_t i = 0; i < ES_ALLA2_MODES; ++i) list->order[i] = list->position[i] = i;
}

ES_StrictMatch* ES_ALLA2StrictMatchCreate(ES_ALLA2ModeList* list, const int32_t* format1,
                                          const int32_t* format2, const ES_MatchParams* match1,
                                          const ES_MatchParams* match2,
                                          const ES_BufferNeeds* needs, const uint8_t* byteMap256,
                                          ES_Sys* sys) {
  if (list == nullptr || format1 == nullptr || format2 == nullptr || needs == nullptr)
    return nullptr;
  auto* m = static_cast<Matcher*>(ES_Sys_Alloc(sys, sizeof(Matcher)));
  if (m == nullptr) return nullptr;
  std::memset(m, 0, sizeof *m);
  m->pub.ops = {StartPage, StartLine, ImageSegment, Advance, NextSymbolT<1>, EndLine, EndPage,
                Destroy};
  m->pub.MoreLiterals = MoreLiteralsT<1>;
  m->pub.Place = Place;
  m->pub.MoveTo = MoveTo;
  m->pub.StartSolidLine = StartSolidLine;
  m->list = list;
  std::memcpy(m->formats[0], format1, sizeof m->formats[0]);
  std::memcpy(m->formats[1], format2, sizeof m->formats[1]);
  m->match[0] = match1;
  m->match[1] = match2;
  m->leftMargin = needs->leftMargin;
  m->rightMargin = needs->rightMargin;
  m->byteMap = byteMap256;
  m->sys = sys;
  m->bpp = 1;
  m->module = ES_ALLA2_STRICTMATCH_MODULE;
  m->unsupportedTypeLine = kUnsupportedTypeLine;
  return &m->pub;
}

ES_StrictMatch* ES_LRLE2StrictMatchCreate(const int32_t* format1, const int32_t* format2,
                                          const ES_MatchParams* match1,
                                          const ES_MatchParams* match2,
                                          const ES_BufferNeeds* needs, const uint8_t* byteMap256,
                                          ES_Sys* sys) {
  ES_ALLA2ModeList scratch;
  ES_StrictMatch* sm =
      ES_ALLA2StrictMatchCreate(&scratch, format1, format2, match1, match2, needs, byteMap256, sys);
  if (sm == nullptr) return nullptr;
  Matcher* m = Self(sm);
  ES_ALLA2ModeListReset(&m->fixedList);
  m->list = &m->fixedList;
  m->module = ES_LRLE2_STRICTMATCH_MODULE;
  m->unsupportedTypeLine = kLRLE2UnsupportedTypeLine;
  return sm;
}
