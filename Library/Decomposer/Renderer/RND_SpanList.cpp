// Span lists and tag lines.  The span walk visits a row's objects front to
// back; the span list keeps the row's covered intervals, so each object
// contributes only what no nearer object has covered and every pixel of the
// row is described once.  The spans are kept in position order as they are
// added, so at the end of the row they are read in that order and equal
// neighbours joined.
#include <cassert>
#include <cstdint>
#include <cstring>

#include "Library/Decomposer/PageManager/PM_PoolRef.h"
#include "Library/Decomposer/Renderer/RND_DLRenderer.h"
#include "rast/sys/IMG_Sys.h"

// An interval's node is the node of its first span (by position): node i
// and span i go together, so a span that makes an interval of its own
// takes its node with it, and no pool of nodes is kept.  The interval's
// spans are chained through `order` from the first to `lastSpan`, so at
// the end of the row the covered list read in order gives the spans in
// order, with no sort.  When a span comes before an interval's first and
// joins it, the interval's node moves to the new first span.

namespace {

uint64_t Field(const ES_Span& s) {
  uint64_t v;
  std::memcpy(&v, &s.pixels, sizeof v);
  return v;
}

uint32_t Mask(const RND_RenderContext* rc, int32_t x0, int32_t x1, bool oneWord, bool first) {
  if (oneWord) return rc->rightMask[x0 & 15] & rc->leftMask[x1 & 15];
  return first ? rc->rightMask[x0 & 15] : rc->leftMask[x1 & 15];
}

}  // namespace

RND_SpanList* RND_SpanList_Create(IMG_Sys* services, int32_t capacityX, int32_t capacityY) {
  auto* l = static_cast<RND_SpanList*>(IMG_Sys_Alloc(services, sizeof(RND_SpanList)));
  if (l == nullptr) return nullptr;
  std::memset(l, 0, sizeof *l);
  l->services = services;
  l->capacityX = capacityX;
  l->capacityY = capacityY;
  // Each pixel of a row is one span at most; the background closes every
  // gap, so a row's spans never outnumber its pixels plus the background.
  l->spanCapacity = capacityX + 1;
  const size_t n = static_cast<size_t>(l->spanCapacity);
  l->spans = static_cast<ES_Span*>(IMG_Sys_Alloc(services, sizeof(ES_Span) * n));
  l->order = static_cast<int32_t*>(IMG_Sys_Alloc(services, sizeof(int32_t) * n));
  l->lastSpan = static_cast<int32_t*>(IMG_Sys_Alloc(services, sizeof(int32_t) * n));
  l->gathered = static_cast<ES_Span*>(IMG_Sys_Alloc(services, sizeof(ES_Span) * (n + 1)));
  l->placed = static_cast<RND_SpanRun*>(IMG_Sys_Alloc(services, sizeof(RND_SpanRun) * 2 * (n + 1)));
  // Node -1, before the array's first, ends every walk: it lies past
  // every position.
  auto* nodes = static_cast<RND_SpanNode*>(IMG_Sys_Alloc(services, sizeof(RND_SpanNode) * (n + 1)));
  if (nodes != nullptr) {
    nodes[0] = RND_SpanNode{-1, 0xFFFF, 0xFFFF};
    l->nodes = nodes + 1;
  }
  if (l->spans == nullptr || l->order == nullptr || l->lastSpan == nullptr || l->nodes == nullptr ||
      l->gathered == nullptr || l->placed == nullptr) {
    RND_SpanList_Destroy(l);
    return nullptr;
  }
  l->covered = -1;
  return l;
}

void RND_SpanList_Destroy(RND_SpanList* l) {
  if (l == nullptr) return;
  if (l->nodes != nullptr) IMG_Sys_Free(l->services, l->nodes - 1);
  IMG_Sys_Free(l->services, l->placed);
  IMG_Sys_Free(l->services, l->gathered);
  IMG_Sys_Free(l->services, l->lastSpan);
  IMG_Sys_Free(l->services, l->order);
  IMG_Sys_Free(l->services, l->spans);
  IMG_Sys_Free(l->services, l);
}

int RND_SpanList_StartPage(RND_SpanList* l, int32_t width, int32_t height) {
  l->width = width;
  l->height = height;
  return 0;
}

void RND_SpanList_StartRow(RND_SpanList* l, ES_Span* output) {
  l->covered = -1;
  l->spanCount = 0;
  l->output = output;
}

int RND_SpanList_Insert(RND_SpanList* l, uint64_t field, uint8_t flags, int32_t a, int32_t b) {
  if (b < a) return 0;
  RND_SpanNode* const nodes = l->nodes;
  int32_t* const last = l->lastSpan;
  int32_t* const order = l->order;
  // Appends the span (flags, p, q, field); its index, -1 when the array is full.
  auto emit = [&](int32_t p, int32_t q) {
    if (l->spanCount >= l->spanCapacity) return -1;
    ES_Span& s = l->spans[l->spanCount];
    std::memset(&s, 0, sizeof s);
    s.flags = flags;
    s.x0 = static_cast<int16_t>(p);
    s.x1 = static_cast<int16_t>(q);
    std::memcpy(&s.pixels, &field, sizeof field);
    return l->spanCount++;
  };
  // Makes span the first of an interval [p, q] before `next`, after prev.
  auto head = [&](int32_t prev, int32_t span, int32_t p, int32_t q, int32_t next) {
    nodes[span] = RND_SpanNode{next, static_cast<uint16_t>(p), static_cast<uint16_t>(q)};
    if (prev >= 0) {
      nodes[prev].next = span;
    } else {
      l->covered = span;
    }
  };
  if (l->covered < 0) {
    const int32_t span = emit(a, b);
    if (span < 0) return 1;
    head(-1, span, a, b, -1);
    last[span] = span;
    return 0;
  }
  int32_t prev = -1;
  int32_t cur = l->covered;
  while (cur >= 0) {
    const int32_t s = nodes[cur].x0, e = nodes[cur].x1;
    if (s <= a && e >= b) return 0;  // hidden
    if (e < a) {
      prev = cur;
      cur = nodes[cur].next;
      continue;
    }
    const bool joinPrev = prev >= 0 && nodes[prev].x1 + 1 == a;
    if (s > b) {
      const int32_t span = emit(a, b);
      if (span < 0) return 1;
      const bool joinNext = b + 1 == s;
      if (joinNext && joinPrev) {
        nodes[prev].x1 = static_cast<uint16_t>(e);
        nodes[prev].next = nodes[cur].next;
        order[last[prev]] = span;
        order[span] = cur;
        last[prev] = last[cur];
      } else if (joinNext) {
        head(prev, span, a, e, nodes[cur].next);
        order[span] = cur;
        last[span] = last[cur];
      } else if (joinPrev) {
        nodes[prev].x1 = static_cast<uint16_t>(b);
        order[last[prev]] = span;
        last[prev] = span;
      } else {
        head(prev, span, a, b, cur);
        last[span] = span;
      }
      return 0;
    }
    if (s <= a) {  // s <= a <= e < b
      a = e + 1;
      prev = cur;
      cur = nodes[cur].next;
      continue;
    }
    // a < s <= b: the span's part before the interval begins it
    const int32_t span = emit(a, s - 1);
    if (span < 0) return 1;
    int32_t joined;
    if (joinPrev) {
      nodes[prev].x1 = static_cast<uint16_t>(e);
      nodes[prev].next = nodes[cur].next;
      order[last[prev]] = span;
      last[prev] = last[cur];
      joined = prev;
    } else {
      head(prev, span, a, e, nodes[cur].next);
      last[span] = last[cur];
      joined = span;
    }
    order[span] = cur;
    if (e >= b) return 0;
    a = e + 1;
    prev = joined;
    cur = nodes[joined].next;
  }
  // Past the last interval, which is prev.
  const int32_t span = emit(a, b);
  if (span < 0) return 1;
  if (nodes[prev].x1 + 1 == a) {
    nodes[prev].x1 = static_cast<uint16_t>(b);
    order[last[prev]] = span;
    last[prev] = span;
  } else {
    head(prev, span, a, b, -1);
    last[span] = span;
  }
  return 0;
}

namespace {

// RND_SpanList_AddSpans; kRoomy when the array has room for a span of each
// of them, which the loop's own cases never outgrow (one span each), so
// that only the general add's, which may split a span, are counted.
template <bool kRoomy>
int AddSpansT(RND_SpanList* l, const ES_Span* pending, int32_t count) {
  // The list's state is kept in locals over the spans: the stores into the
  // arrays could alias its fields, which would be loaded again after each.
  RND_SpanNode* const nodes = l->nodes;
  int32_t* const last = l->lastSpan;
  ES_Span* const spans = l->spans;
  int32_t covered = l->covered;
  int32_t spanCount = l->spanCount;
  const int32_t spanCapacity = l->spanCapacity;
  // The interval the last add made or grew.  The walk starts at the head:
  // the span walk visits the newest objects first, so a line of text drawn
  // left to right comes glyph by glyph from the right, each glyph's spans
  // landing just past the first intervals.  A row whose spans come left to
  // right instead adds each past everything so far, where a walk from the
  // head would pass every interval: a longer walk jumps to the last add's.
  int32_t hint = -1;
  for (const ES_Span* p = pending; p != pending + count; ++p) {
    const int32_t x0 = p->x0, x1 = p->x1;
    // The intervals wholly before the span and not touching it.  The walk
    // passes only such intervals, so the one before the span never touches
    // it; the interval it stops at may end just before the span.
    // Node -1 (the end of the list) lies past every span and stops it.
    int32_t prev = -1;
    int32_t cur = covered;
    if (nodes[cur].x1 + 1 < x0) {
      prev = cur;
      cur = nodes[cur].next;
      if (nodes[cur].x1 + 1 < x0) {
        prev = cur;
        cur = nodes[cur].next;
        if (nodes[hint].x1 + 1 < x0 && nodes[hint].x0 > nodes[prev].x0) {
          prev = hint;
          cur = nodes[hint].next;
        }
        while (nodes[cur].x1 + 1 < x0) {
          prev = cur;
          cur = nodes[cur].next;
        }
      }
    }
    if (x1 >= x0 && (kRoomy || spanCount < spanCapacity)) {
      if (nodes[cur].x0 > x1 + 1) {  // apart: an interval of its own
        const int32_t span = spanCount++;
        spans[span] = *p;
        nodes[span] = RND_SpanNode{cur, static_cast<uint16_t>(x0), static_cast<uint16_t>(x1)};
        last[span] = span;
        if (prev >= 0) {
          nodes[prev].next = span;
        } else {
          covered = span;
        }
        hint = span;
        continue;
      }
      // Or an interval ends just before the span and the next starts past
      // it: the span ends that interval.
      const int32_t after = nodes[cur].next;
      if (nodes[cur].x1 + 1 == x0 && nodes[after].x0 > x1 + 1) {
        const int32_t span = spanCount++;
        spans[span] = *p;
        nodes[cur].x1 = static_cast<uint16_t>(x1);
        l->order[last[cur]] = span;
        last[cur] = span;
        hint = cur;
        continue;
      }
    }
    l->covered = covered;
    l->spanCount = spanCount;
    if (RND_SpanList_Insert(l, Field(*p), p->flags, x0, x1) != 0) return 1;
    covered = l->covered;
    spanCount = l->spanCount;
    hint = -1;  // the general add may have moved or joined intervals
    const int32_t rest = static_cast<int32_t>(pending + count - (p + 1));
    if (kRoomy && spanCapacity - spanCount < rest) return AddSpansT<false>(l, p + 1, rest);
  }
  l->covered = covered;
  l->spanCount = spanCount;
  return 0;
}

}  // namespace

int RND_SpanList_AddSpans(RND_SpanList* l, const ES_Span* pending, int32_t count) {
  return l->spanCapacity - l->spanCount >= count ? AddSpansT<true>(l, pending, count)
                                                 : AddSpansT<false>(l, pending, count);
}

namespace {

// The fill's span [at, x1] of a gap: the output's last span grown over it
// where that is equal to the fill and ends at `at` - 1 (fillEnds), else a
// span of its own from gapSpan.
template <typename GapSpan>
void FillGap(ES_Span* end, bool fillEnds, int32_t x1, GapSpan& gapSpan) {
  if (fillEnds) {
    end[-1].x1 = static_cast<int16_t>(x1);
  } else {
    gapSpan(x1);
  }
}

// The covered intervals in order, each interval's spans in order: the
// row's spans sorted by position; with FILL (kFill), every pixel of
// [fill->x0, fill->x1] that no interval covers gets a span of FILL's own,
// in its place.  Spans that touch with equal flags and field are joined.
// Two intervals never touch, so an interval's first span can join only a
// gap's span just before it, and a gap's span only the span before it;
// within an interval the spans touch and may join.
template <bool kFill>
int32_t Collect(RND_SpanList* l, const ES_Span* fill) {
  // The arrays are read through locals: the output's stores could alias
  // the list's fields, which would be loaded again after every span.
  ES_Span* const o = l->output;
  ES_Span* end = o;
  const RND_SpanNode* const nodes = l->nodes;
  const ES_Span* const spans = l->spans;
  const int32_t* const order = l->order;
  const int32_t* const lastSpan = l->lastSpan;
  int32_t at = kFill ? fill->x0 : 0;
  const int32_t fillEnd = kFill ? fill->x1 : -1;
  // The fill's flags in a register, for the test that sends a span that
  // may join a gap's span to the careful path.
  const uint8_t fillFlags = kFill ? fill->flags : 0;
  const ES_Span gapRecord = kFill ? *fill : ES_Span{};
  // Equal to the fill but for the position.
  auto isFill = [&](const ES_Span& s) { return s.flags == fill->flags && Field(s) == Field(*fill); };
  // A gap's span [at, x1], written in any case and kept when it is not
  // empty.
  auto gapSpan = [&](int32_t x1) {
    *end = gapRecord;
    end->x0 = static_cast<int16_t>(at);
    end->x1 = static_cast<int16_t>(x1);
    end += at <= x1;
  };
  // Whether the output's last span is equal to the fill and ends at
  // `at` - 1, so that a gap's span from `at` joins it.
  bool fillEnds = false;
  int32_t node = l->spanCount > 0 ? l->covered : -1;
  while (node >= 0) {
    const RND_SpanNode n = nodes[node];
    const int32_t final = lastSpan[node];
    const int32_t gapEnd = kFill ? (n.x0 - 1 < fillEnd ? n.x0 - 1 : fillEnd) : -1;
    const ES_Span& first = spans[node];
    // Most intervals are one span, a span of text apart from the others,
    // and no neighbour of the fill's.
    if (__builtin_expect(final == node && (!kFill || first.flags != fillFlags) && !fillEnds, 1)) {
      if (kFill) gapSpan(gapEnd);
      *end++ = first;
      if (kFill && n.x1 + 1 > at) at = n.x1 + 1;
    } else {
      bool gap = false;
      if (kFill && at <= gapEnd) {
        FillGap(end, fillEnds, gapEnd, gapSpan);
        gap = gapEnd + 1 == n.x0;  // a fill that stops short leaves pixels between
      }
      if (gap && isFill(first)) {
        end[-1].x1 = first.x1;
      } else {
        *end++ = first;
      }
      for (int32_t i = node; i != final;) {
        i = order[i];
        const ES_Span& s = spans[i];
        if (s.flags == end[-1].flags && Field(s) == Field(end[-1])) {
          end[-1].x1 = s.x1;
        } else {
          *end++ = s;
        }
      }
      if (kFill) {
        const int32_t end1 = n.x1 + 1;
        if (end1 > at) at = end1;
        fillEnds = end1 == at && isFill(end[-1]);
      }
    }
    node = n.next;
  }
  if (kFill && at <= fillEnd) FillGap(end, fillEnds, fillEnd, gapSpan);
  return static_cast<int32_t>(end - o);
}

}  // namespace

int32_t RND_SpanList_Finish(RND_SpanList* l) { return Collect<false>(l, nullptr); }

int32_t RND_SpanList_FinishOver(RND_SpanList* l, uint64_t field, uint8_t flags, int32_t x0, int32_t x1) {
  if (x1 < x0) return RND_SpanList_Finish(l);
  ES_Span fill;
  std::memset(&fill, 0, sizeof fill);
  fill.flags = flags;
  fill.x0 = static_cast<int16_t>(x0);
  fill.x1 = static_cast<int16_t>(x1);
  std::memcpy(&fill.pixels, &field, sizeof field);
  return Collect<true>(l, &fill);
}

namespace {

using Run = RND_SpanRun;

// The gathered runs in position order, in [*first, *last) of the list's
// placed array; false when the runs are no sound hint (one starting before
// the one before, or the first not at 0) or placing them moves too much.
// The runs are placed from the last to the first: the walk hands over the
// nearest records first and a line of text is drawn left to right, so
// taken from the last a row's glyphs come from the left, each a run that
// goes after the one placed before it.  An older object the text runs up
// to (an image beside the lines, say) is placed before the text that
// comes left of it, so the runs are held in two parts with a gap between,
// where the next run goes: those before the gap, from `head` up to `cut`,
// and those past it, from `rest` up to the array's top.  A run goes into
// the gap where it lies between the parts, before the first where it lies
// wholly before every run (a margin drawn last), else the gap is moved to
// it, runs carried from one part to the other.  Whether the runs then lie
// apart is for the writer to see.
bool PlaceRuns(RND_SpanList* l, int32_t count, const ES_Span** runs, int32_t runCount, Run** first,
               Run** last) {
  const ES_Span* const g = l->gathered;
  if (runCount <= 0 || runs[0] != g) return false;
  const ES_Span* const gEnd = g + count;
  runs[runCount] = gEnd;
  // Never more runs than spans: room for that many before the first
  // placed, and for that many in the two parts above it.
  const int32_t room = runCount < count ? runCount : count;
  Run* head = l->placed + room;
  Run* cut = head;
  Run* const top = head + room;
  Run* rest = top;
  // The last run that holds a span; the runs are walked by pointer, each
  // from its spans' start `sp` to the next's `ep`.
  const ES_Span* const* k = runs + runCount - 1;
  while (*k == gEnd) --k;  // runs[0] is the array's start, short of its end
  const ES_Span* sp = *k;
  const ES_Span* ep = gEnd;
  if (sp > ep) return false;
  // The first's start, the end of the last before the gap and the start
  // of the first past it (none past it yet).
  int32_t start = sp->x0, end = ep[-1].x1;
  int32_t next = INT32_MAX;
  *cut++ = Run{sp, ep};
  // How many placed runs the moves of the gap may carry, so that no row's
  // order costs more than a few steps a span.
  int32_t moves = 4 * count + 64;
  while (k != runs) {
    const ES_Span* const from = *--k;
    if (from >= sp) {
      if (from == sp) continue;  // a record that gave no span
      return false;
    }
    ep = sp;
    sp = from;
    const int32_t a = sp->x0, b = ep[-1].x1;
    if (a > end && b < next) {
      *cut++ = Run{sp, ep};
      end = b;
      continue;
    }
    if (b < start) {
      *--head = Run{sp, ep};
      start = a;
      continue;
    }
    Run* const was = cut;
    if (a <= end) {
      while (cut != head && cut[-1].s->x0 > a) *--rest = *--cut;
    } else {
      while (rest != top && rest->s->x0 < a) *cut++ = *rest++;
    }
    // Reaching over a neighbour, the run covers a pixel twice whatever
    // comes between (a box over the row, say): the list takes the row.
    if ((cut != head && cut[-1].e[-1].x1 >= a) || (rest != top && b >= rest->s->x0)) return false;
    moves -= static_cast<int32_t>(cut > was ? cut - was : was - cut);
    if (moves < 0) return false;
    *cut++ = Run{sp, ep};
    end = b;
    next = rest != top ? rest->s->x0 : INT32_MAX;
  }
  while (rest != top) *cut++ = *rest++;
  *first = head;
  *last = cut;
  return true;
}

// The row's spans written from runs handed to Run in turn, with FILL's
// spans in the gaps of [fill.x0, fill.x1] and touching spans of equal
// flags and field joined, as the list's collect writes them; Run says
// false as soon as a span does not lie past the last (the row covers a
// pixel twice, or the runs were out of order) or starts before the fill,
// so that the list must take the row.  Held in the caller's locals and
// inlined into each of its loops over runs: handing the runs out of a
// generator kept its place among them on the stack for every run.
struct ApartWriter {
  ES_Span* const o;
  ES_Span* end;
  // The first pixel past what is written, and where the gaps start: a span
  // before it covers a pixel twice, or lies before the fill (never where
  // the fill is the row's background), and the list takes the row.
  int32_t at;
  const int32_t fillEnd;
  const uint64_t fillField;
  // A gap's span is the fill's first word with its position, and its
  // field; its low byte the fill's flags.
  uint64_t fillWord;
  // Most spans are text apart from the last and no neighbour of the
  // fill's: a span that starts past `at` and up to `limit` has a gap of
  // the fill's before it, wholly in the fill, that the span before does not
  // join.  kFillEnds while the output's last span is equal to the fill and
  // ends at `at` - 1, so that a gap's span from `at` joins it (one value
  // for both: a flag of its own was copied about the stack for every span).
  int32_t limit;
  static constexpr int32_t kFillEnds = INT32_MIN;

  ApartWriter(RND_SpanList* l, const ES_Span& fill)
      : o(l->output), end(o), at(fill.x0), fillEnd(fill.x1), fillField(Field(fill)),
        limit(fill.x1 + 1) {
    std::memcpy(&fillWord, &fill, sizeof fillWord);
    fillWord &= 0xFFFFFFFFu;
  }
  uint8_t FillFlags() const { return static_cast<uint8_t>(fillWord); }
  bool IsFill(const ES_Span& s) const { return s.flags == FillFlags() && Field(s) == fillField; }
  // A gap's span [at, x1] written at end; GapSpan keeps it when it is not
  // empty.
  [[gnu::always_inline]] void PutGap(int32_t x1) {
    const uint64_t word =
        fillWord | static_cast<uint64_t>(static_cast<uint16_t>(at) | static_cast<uint32_t>(x1) << 16) << 32;
    auto* slot = reinterpret_cast<unsigned char*>(end);
    std::memcpy(slot, &word, sizeof word);
    std::memcpy(slot + 8, &fillField, sizeof fillField);
  }
  void GapTo(int32_t x1) {
    auto gapSpan = [this](int32_t e) {
      PutGap(e);
      end += at <= e;
    };
    FillGap(end, limit == kFillEnds, x1, gapSpan);
  }
  // The spans [p, pEnd), at least one.
  [[gnu::always_inline]] bool Run(const ES_Span* p, const ES_Span* pEnd) {
    return Runs(p, pEnd, [](const ES_Span**, const ES_Span**) { return false; });
  }
  // The spans [p, pEnd), at least one, then those of each further run
  // next(&p, &pEnd) gives until it says false; the runs' ends are met in
  // the loop over the spans, so that the caller's place among its runs
  // needs no register in it.  A gathered span covers a pixel (the walks
  // gather none that is empty), so the test that sends a span the short
  // way need not ask it: it cost the loop a test and, by the registers it
  // took, a reload of the fill's flags for every span.
  template <typename Next>
  [[gnu::always_inline]] bool Runs(const ES_Span* p, const ES_Span* pEnd, Next next) {
    for (;;) {
      const ES_Span& s = *p;
      const int32_t x0 = s.x0, x1 = s.x1;
      assert(x1 >= x0);
      if (__builtin_expect(x0 > at && x0 <= limit && s.flags != FillFlags(), 1)) {
        PutGap(x0 - 1);
        end[1] = s;
        end += 2;
        at = x1 + 1;
      } else {
        if (!Careful(s)) return false;
      }
      if (__builtin_expect(++p == pEnd, 0) && !next(&p, &pEnd)) return true;
    }
  }
  // A span that may join the gap before it or the span before, or lie
  // out of order: false for one that must go to the list.
  bool Careful(const ES_Span& s) {
    const int32_t x0 = s.x0, x1 = s.x1;
    if (x0 < at || x1 < x0) return false;
    const int32_t gapEnd = x0 - 1 < fillEnd ? x0 - 1 : fillEnd;
    if (at <= gapEnd) GapTo(gapEnd);
    if (end != o && end[-1].x1 + 1 == x0 && end[-1].flags == s.flags && Field(end[-1]) == Field(s)) {
      end[-1].x1 = static_cast<int16_t>(x1);
    } else {
      *end++ = s;
    }
    at = x1 + 1;
    limit = IsFill(end[-1]) ? kFillEnds : fillEnd + 1;
    return true;
  }
  // The row's span count, once every run is in.
  int32_t Finish() {
    if (at <= fillEnd) GapTo(fillEnd);
    return static_cast<int32_t>(end - o);
  }
};

}  // namespace

int32_t RND_SpanList_FinishGathered(RND_SpanList* l, int32_t count, const ES_Span** runs, int32_t runCount,
                                    uint64_t field, uint8_t flags, int32_t x0, int32_t x1) {
  const ES_Span* const g = l->gathered;
  if (l->covered < 0 && count > 0 && runCount > 0 && runs[0] == g) {
    ES_Span fill;
    std::memset(&fill, 0, sizeof fill);
    fill.flags = flags;
    // No fill: no gap is written.
    fill.x0 = static_cast<int16_t>(x1 < x0 ? 0 : x0);
    fill.x1 = static_cast<int16_t>(x1 < x0 ? -1 : x1);
    std::memcpy(&fill.pixels, &field, sizeof field);
    const ES_Span* const gEnd = g + count;
    runs[runCount] = gEnd;
    // Most rows are a line of text whose glyphs, taken from the oldest
    // record, each lie past the one before, with the page's margins the
    // newest two records: the runs are written in that order straight from
    // the hints, of the newest two those wholly before the oldest record's
    // first span first and the others last, each hint checked to start no
    // later than the next, so that every span is written once.
    const ES_Span* const* top = runs + runCount - 1;
    while (*top == gEnd) --top;  // runs[0] is the array's start, short of its end
    const ES_Span* const* lead = runs;
    while (lead != top && lead != runs + 2 && lead[0] <= lead[1]) ++lead;
    // Only the first run holds spans: it is taken as one of the newest
    // two, so that the runs from the oldest down stop past a hint.
    if (lead == runs) ++lead;
    if (*top <= gEnd) {
      const int32_t oldest = (*top)->x0;
      // An older object the text runs up to (an image beside the lines,
      // drawn before them) is the oldest record but lies past the one
      // before: it is written after the others, not sent to be placed.
      const bool past = top != lead && *top > g && oldest > (*top)[-1].x1;
      auto before = [&](const ES_Span* const* r) { return r[1][-1].x1 < oldest; };
      ApartWriter out(l, fill);
      // The newest two wholly before the oldest, the oldest (or the one
      // after it) down to the newest two, the oldest when it lies past
      // them, then the newest two past the oldest's start.
      for (const ES_Span* const* j = runs; j != lead; ++j) {
        if (j[0] != j[1] && before(j) && !out.Run(j[0], j[1])) goto placed;
      }
      {
        // The runs from the oldest down, each ending where the one before
        // starts: at *k, the start of the run last given (the array's end
        // before the first), read again from the hints rather than held
        // through the loop over the spans.
        // They stop at the hint before the last of them, lead[-1], marked
        // while they are read as a start past every span (the array has
        // room for one past its end), so that the hand-over between runs
        // needs no test of its place among the hints.
        const ES_Span* const* k = past ? top : runs + runCount;
        const ES_Span** const mark = runs + (lead - runs) - 1;
        const ES_Span* const marked = *mark;
        const ES_Span* const stop = gEnd + 1;
        *mark = stop;
        bool sound = true;
        auto next = [&](const ES_Span** p, const ES_Span** e) __attribute__((always_inline)) {
          const ES_Span* const sp = *k;
          for (;;) {
            const ES_Span* const from = *--k;
            if (from < sp) {
              *p = from;
              *e = sp;
              return true;
            }
            if (from != sp) {  // else a record that gave no span
              sound = from == stop;
              return false;
            }
          }
        };
        const ES_Span* p;
        const ES_Span* e;
        const bool written = !next(&p, &e) || out.Runs(p, e, next);
        *mark = marked;
        if (!written || !sound) goto placed;
      }
      if (past && !out.Run(*top, gEnd)) goto placed;
      for (const ES_Span* const* r = lead; r != runs;) {
        --r;
        if (r[0] != r[1] && !before(r) && !out.Run(r[0], r[1])) goto placed;
      }
      return out.Finish();
    }
  placed:
    // Else the runs are put in position order first.
    Run* first;
    Run* last;
    if (PlaceRuns(l, count, runs, runCount, &first, &last)) {
      // Never empty: the last run that holds a span is placed first.
      ApartWriter out(l, fill);
      auto next = [&](const ES_Span** p, const ES_Span** e) __attribute__((always_inline)) {
        if (++first == last) return false;
        *p = first->s;
        *e = first->e;
        return true;
      };
      if (out.Runs(first->s, first->e, next)) return out.Finish();
    }
  }
  if (RND_SpanList_AddSpans(l, g, count) != 0) return -1;
  return RND_SpanList_FinishOver(l, field, flags, x0, x1);
}

int RND_SpanList_SplitPattern(RND_RenderContext* rc, const PM_DLPatternEntry* p, int32_t row,
                              int32_t x0, int32_t x1, int32_t tag) {
  if (p->patternKind != PM_PATTERN_MASK && p->patternKind != PM_PATTERN_TWO_COLOUR) {
    return RND_Error(RND_MODULE, 2258);
  }
  const int32_t w = p->width, h = p->height;
  if (w <= 0 || h <= 0) return 0;
  const uint8_t* tile = PM_PtrOf<uint8_t>(rc->services, p->data);
  int32_t ty = (row - static_cast<int16_t>(p->yOrigin)) % h;
  if (ty < 0) ty += h;
  const uint8_t* line = tile + static_cast<size_t>(ty) * w;
  int32_t tx = (x0 - static_cast<int16_t>(p->xOrigin)) % w;
  if (tx < 0) tx += w;
  uint32_t fg, bg;
  std::memcpy(&fg, p->colour1, 4);
  std::memcpy(&bg, p->colour2, 4);
  const uint8_t flags = static_cast<uint8_t>(tag & 3);
  int32_t x = x0;
  while (x <= x1) {
    const bool on = line[tx] == 0xFF;
    int32_t end = x;
    int32_t c = tx;
    // The run of equal bytes, wrapping round the tile row.
    while (end < x1) {
      const int32_t nc = c + 1 == w ? 0 : c + 1;
      if ((line[nc] == 0xFF) != on) break;
      c = nc;
      ++end;
    }
    if (on || p->patternKind == PM_PATTERN_TWO_COLOUR) {
      if (RND_SpanList_Add(rc->spanList, on ? fg : bg, flags, x, end) != 0) return 1;
    }
    tx = c + 1 == w ? 0 : c + 1;
    x = end + 1;
  }
  return 0;
}

void RND_TagFill(RND_RenderContext* rc, int32_t x0, int32_t x1, int32_t tag) {
  if (x1 < x0 || tag < 0) return;
  uint32_t* t = rc->tagLine;
  const uint32_t fill = rc->tagFill[tag & 3];
  const int32_t w0 = x0 >> 4, w1 = x1 >> 4;
  if (w0 == w1) {
    const uint32_t m = Mask(rc, x0, x1, true, true);
    t[w0] = (t[w0] & ~m) | (m & fill);
    return;
  }
  uint32_t m = Mask(rc, x0, x1, false, true);
  t[w0] = (t[w0] & ~m) | (m & fill);
  for (int32_t w = w0 + 1; w < w1; ++w) t[w] = fill;
  m = Mask(rc, x0, x1, false, false);
  t[w1] = (t[w1] & ~m) | (m & fill);
}

void RND_TagToggle(RND_RenderContext* rc, int32_t x0, int32_t x1, int32_t tag) {
  if (x1 < x0 || tag < 0) return;
  uint32_t* t = rc->tagLine;
  const uint32_t fill = rc->tagFill[tag & 3];
  const int32_t w0 = x0 >> 4, w1 = x1 >> 4;
  if (w0 == w1) {
    t[w0] ^= Mask(rc, x0, x1, true, true) & fill;
    return;
  }
  t[w0] ^= Mask(rc, x0, x1, false, true) & fill;
  for (int32_t w = w0 + 1; w < w1; ++w) t[w] ^= fill;
  t[w1] ^= Mask(rc, x0, x1, false, false) & fill;
}
