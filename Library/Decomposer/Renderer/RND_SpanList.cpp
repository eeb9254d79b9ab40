// Span lists and tag lines.  The span walk visits a row's objects front to
// back; the span list keeps the row's covered intervals, so each object
// contributes only what no nearer object has covered and every pixel of the
// row is described once.  The spans are kept in position order as they are
// added, so at the end of the row they are read in that order and equal
// neighbours joined.
#include <cstring>

#include "Library/Decomposer/PageManager/PM_PoolRef.h"
#include "Library/Decomposer/Renderer/RND_DLRenderer.h"
#include "rast/sys/IMG_Sys.h"

namespace {

int32_t NodeGet(RND_SpanList* l, int32_t x0, int32_t x1) {
  int32_t n;
  if (l->freeNodes >= 0) {
    n = l->freeNodes;
    l->freeNodes = l->nodes[n].next;
  } else {
    if (l->nodesUsed >= l->nodeCapacity) return -1;
    n = l->nodesUsed++;
  }
  l->nodes[n] = RND_SpanNode{-1, static_cast<uint16_t>(x0), static_cast<uint16_t>(x1)};
  return n;
}

void NodePut(RND_SpanList* l, int32_t n) {
  l->nodes[n].next = l->freeNodes;
  l->freeNodes = n;
}

// Span `index` of the row's spans, the last of its interval so far.
void WriteSpan(ES_Span* spans, int32_t* order, int32_t index, uint64_t field, uint8_t flags,
               int32_t x0, int32_t x1) {
  ES_Span& s = spans[index];
  order[index] = -1;
  std::memset(&s, 0, sizeof s);
  s.flags = flags;
  s.x0 = static_cast<int16_t>(x0);
  s.x1 = static_cast<int16_t>(x1);
  std::memcpy(&s.pixels, &field, sizeof field);
}

// The new span's index, -1 when the array is full.
int32_t Emit(RND_SpanList* l, uint64_t field, uint8_t flags, int32_t a, int32_t b) {
  if (l->spanCount >= l->spanCapacity) return -1;
  WriteSpan(l->spans, l->order, l->spanCount, field, flags, a, b);
  return l->spanCount++;
}

uint64_t Field(const ES_Span& s) {
  uint64_t v;
  std::memcpy(&v, &s.pixels, sizeof v);
  return v;
}

// The spans of a covered interval, in position order, chained through
// `order`: every span lies in one interval, and the interval's first and
// last span are kept beside its node.  Joining two intervals joins their
// chains, so at the end of the row the covered list read in order gives
// the spans in order, with no sort.
void Chain(RND_SpanList* l, int32_t from, int32_t to) { l->order[from] = to; }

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
  l->nodeCapacity = 2 * capacityX + 2;
  l->spans = static_cast<ES_Span*>(
      IMG_Sys_Alloc(services, sizeof(ES_Span) * static_cast<size_t>(l->spanCapacity)));
  l->order = static_cast<int32_t*>(IMG_Sys_Alloc(services, sizeof(int32_t) * static_cast<size_t>(l->spanCapacity)));
  l->firstSpan = static_cast<int32_t*>(
      IMG_Sys_Alloc(services, sizeof(int32_t) * static_cast<size_t>(l->nodeCapacity)));
  l->lastSpan = static_cast<int32_t*>(
      IMG_Sys_Alloc(services, sizeof(int32_t) * static_cast<size_t>(l->nodeCapacity)));
  l->nodes = static_cast<RND_SpanNode*>(
      IMG_Sys_Alloc(services, sizeof(RND_SpanNode) * static_cast<size_t>(l->nodeCapacity)));
  if (l->spans == nullptr || l->order == nullptr || l->firstSpan == nullptr || l->lastSpan == nullptr ||
      l->nodes == nullptr) {
    RND_SpanList_Destroy(l);
    return nullptr;
  }
  l->covered = -1;
  l->freeNodes = -1;
  return l;
}

void RND_SpanList_Destroy(RND_SpanList* l) {
  if (l == nullptr) return;
  IMG_Sys_Free(l->services, l->nodes);
  IMG_Sys_Free(l->services, l->lastSpan);
  IMG_Sys_Free(l->services, l->firstSpan);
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
  l->freeNodes = -1;
  l->nodesUsed = 0;
}

int RND_SpanList_Insert(RND_SpanList* l, uint64_t field, uint8_t flags, int32_t a, int32_t b) {
  if (b < a) return 0;
  RND_SpanNode* nodes = l->nodes;
  int32_t* first = l->firstSpan;
  int32_t* last = l->lastSpan;
  // A node of one new span.
  auto fresh = [&](int32_t e, int32_t x0, int32_t x1) {
    const int32_t n = NodeGet(l, x0, x1);
    if (n >= 0) first[n] = last[n] = e;
    return n;
  };
  if (l->covered < 0) {
    const int32_t e = Emit(l, field, flags, a, b);
    const int32_t n = e < 0 ? -1 : fresh(e, a, b);
    if (n < 0) return 1;
    l->covered = n;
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
    if (s > b) {
      const int32_t span = Emit(l, field, flags, a, b);
      if (span < 0) return 1;
      const bool joinNext = b + 1 == s;
      const bool joinPrev = prev >= 0 && nodes[prev].x1 + 1 == a;
      if (joinNext && joinPrev) {
        nodes[prev].x1 = static_cast<uint16_t>(e);
        nodes[prev].next = nodes[cur].next;
        Chain(l, last[prev], span);
        Chain(l, span, first[cur]);
        last[prev] = last[cur];
        NodePut(l, cur);
      } else if (joinNext) {
        nodes[cur].x0 = static_cast<uint16_t>(a);
        Chain(l, span, first[cur]);
        first[cur] = span;
      } else if (joinPrev) {
        nodes[prev].x1 = static_cast<uint16_t>(b);
        Chain(l, last[prev], span);
        last[prev] = span;
      } else {
        const int32_t n = fresh(span, a, b);
        if (n < 0) return 1;
        nodes[n].next = cur;
        if (prev >= 0) {
          nodes[prev].next = n;
        } else {
          l->covered = n;
        }
      }
      return 0;
    }
    if (s <= a) {  // s <= a <= e < b
      a = e + 1;
      prev = cur;
      cur = nodes[cur].next;
      continue;
    }
    // a < s <= b
    const int32_t span = Emit(l, field, flags, a, s - 1);
    if (span < 0) return 1;
    int32_t joined = cur;
    if (prev >= 0 && nodes[prev].x1 + 1 == a) {
      nodes[prev].x1 = static_cast<uint16_t>(e);
      nodes[prev].next = nodes[cur].next;
      Chain(l, last[prev], span);
      Chain(l, span, first[cur]);
      last[prev] = last[cur];
      NodePut(l, cur);
      joined = prev;
    } else {
      nodes[cur].x0 = static_cast<uint16_t>(a);
      Chain(l, span, first[cur]);
      first[cur] = span;
    }
    if (e >= b) return 0;
    a = e + 1;
    prev = joined;
    cur = nodes[joined].next;
  }
  const int32_t span = Emit(l, field, flags, a, b);
  if (span < 0) return 1;
  if (prev >= 0 && nodes[prev].x1 + 1 == a) {
    nodes[prev].x1 = static_cast<uint16_t>(b);
    Chain(l, last[prev], span);
    last[prev] = span;
  } else {
    const int32_t n = fresh(span, a, b);
    if (n < 0) return 1;
    nodes[prev].next = n;
  }
  return 0;
}

int RND_SpanList_AddSpans(RND_SpanList* l, const ES_Span* pending, int32_t count) {
  // The list's state is kept in locals over the spans: the stores into the
  // arrays could alias its fields, which would be loaded again after each.
  RND_SpanNode* const nodes = l->nodes;
  int32_t* const first = l->firstSpan;
  int32_t* const last = l->lastSpan;
  ES_Span* const spans = l->spans;
  int32_t* const order = l->order;
  const int32_t spanCapacity = l->spanCapacity;
  const int32_t nodeCapacity = l->nodeCapacity;
  int32_t covered = l->covered;
  int32_t spanCount = l->spanCount;
  int32_t freeNodes = l->freeNodes;
  int32_t nodesUsed = l->nodesUsed;
  // The adds that surely find room: each takes one span and one node at most.
  auto roomFor = [&]() {
    const int32_t s = spanCapacity - spanCount, n = nodeCapacity - nodesUsed;
    return s < n ? s : n;
  };
  int32_t room = roomFor();
  for (int32_t i = 0; i < count; ++i) {
    const ES_Span& p = pending[i];
    const int32_t x0 = p.x0, x1 = p.x1;
    // The intervals wholly before the span and not touching it; the span
    // is apart when the next one starts past it and does not touch it
    // either.  Every interval the walk passes ends before x0 - 1, so the
    // one before the span never touches it.
    int32_t prev = -1;
    int32_t cur = covered;
    while (cur >= 0 && nodes[cur].x1 + 1 < x0) {
      prev = cur;
      cur = nodes[cur].next;
    }
    if (x1 < x0 || (cur >= 0 && nodes[cur].x0 <= x1 + 1) || room <= 0) {
      l->covered = covered;
      l->spanCount = spanCount;
      l->freeNodes = freeNodes;
      l->nodesUsed = nodesUsed;
      if (RND_SpanList_Insert(l, Field(p), p.flags, x0, x1) != 0) return 1;
      covered = l->covered;
      spanCount = l->spanCount;
      freeNodes = l->freeNodes;
      nodesUsed = l->nodesUsed;
      room = roomFor();
      continue;
    }
    --room;
    const int32_t span = spanCount++;
    spans[span] = p;
    order[span] = -1;
    int32_t n = freeNodes;
    if (n >= 0) {
      freeNodes = nodes[n].next;
    } else {
      n = nodesUsed++;
    }
    nodes[n] = RND_SpanNode{cur, static_cast<uint16_t>(x0), static_cast<uint16_t>(x1)};
    first[n] = last[n] = span;
    if (prev >= 0) {
      nodes[prev].next = n;
    } else {
      covered = n;
    }
  }
  l->covered = covered;
  l->spanCount = spanCount;
  l->freeNodes = freeNodes;
  l->nodesUsed = nodesUsed;
  return 0;
}

namespace {

// Appends [x0, x1] with a span's flags and field at `end`, the output's
// next free record, joined to the last span when it continues it with the
// same flags and field.  Inline: every span of every row passes it.  The
// position comes apart from the span, so that a gap's span is not first
// built on the stack in pieces and read back whole, a load that waits for
// the stores.
[[gnu::always_inline]] inline void Put(const ES_Span* o, ES_Span*& end, const ES_Span& s, int32_t x0,
                                       int32_t x1) {
  if (end != o) {
    ES_Span& last = end[-1];
    if (last.flags == s.flags && Field(last) == Field(s) && last.x1 + 1 == x0) {
      last.x1 = static_cast<int16_t>(x1);
      return;
    }
  }
  *end = s;
  end->x0 = static_cast<int16_t>(x0);
  end->x1 = static_cast<int16_t>(x1);
  ++end;
}

// Put of a collected span as it stands: its position is its own.
[[gnu::always_inline]] inline void PutWhole(const ES_Span* o, ES_Span*& end, const ES_Span& s) {
  if (end != o) {
    ES_Span& last = end[-1];
    if (last.flags == s.flags && Field(last) == Field(s) && last.x1 + 1 == s.x0) {
      last.x1 = s.x1;
      return;
    }
  }
  *end++ = s;
}

// The covered intervals in order, each interval's spans in order: the
// row's spans sorted by position; with FILL (kFill), every pixel of
// [fill->x0, fill->x1] that no interval covers gets a span of FILL's own,
// in its place.
template <bool kFill>
int32_t Collect(RND_SpanList* l, const ES_Span* fill) {
  // The arrays are read through locals: the output's stores could alias
  // the list's fields, which would be loaded again after every span.
  ES_Span* const o = l->output;
  ES_Span* end = o;
  const RND_SpanNode* nodes = l->nodes;
  const ES_Span* spans = l->spans;
  const int32_t* order = l->order;
  const int32_t* firstSpan = l->firstSpan;
  const int32_t* lastSpan = l->lastSpan;
  int32_t at = kFill ? fill->x0 : 0;
  const int32_t fillEnd = kFill ? fill->x1 : -1;
  for (int32_t node = l->spanCount > 0 ? l->covered : -1; node >= 0; node = nodes[node].next) {
    const int32_t x0 = nodes[node].x0, x1 = nodes[node].x1;
    if (kFill) {  // the uncovered pixels before the interval
      const int32_t gapEnd = x0 - 1 < fillEnd ? x0 - 1 : fillEnd;
      if (at <= gapEnd) Put(o, end, *fill, at, gapEnd);
    }
    const int32_t final = lastSpan[node];
    int32_t i = firstSpan[node];
    // Most intervals are one span: a span of text apart from the others.
    while (i != final) {
      PutWhole(o, end, spans[i]);
      i = order[i];
    }
    PutWhole(o, end, spans[final]);
    if (x1 + 1 > at) at = x1 + 1;
  }
  if (kFill && at <= fillEnd) Put(o, end, *fill, at, fillEnd);
  l->freeNodes = -1;
  l->nodesUsed = 0;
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
