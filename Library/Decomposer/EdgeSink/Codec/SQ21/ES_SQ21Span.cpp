// Square21 span coders: StrictMatch walks two lines span by span, so a run
// over solid spans costs one comparison per span pair instead of one per
// pixel, and the Diff coders write literals against the left pixel.
#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21Span.h"

#include <cstring>

#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21Kernel.h"
#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "rast/sys/ES_Sys.h"

namespace {

// The flag bits that must agree before two spans can explain each other: solid or image, and the
// tag.
constexpr uint8_t kNature = ES_SPAN_IMAGE | ES_SPAN_TAG_MASK;

// An image span finds its pixel by x in the line's buffer. A solid span returns its one colour
// whatever x is, so writing through that pointer would recolour the whole span.
inline uint8_t* Pixel(const ES_Span* s, uint8_t* pixels, int32_t x, int32_t bytes) {
  return (s->flags & ES_SPAN_IMAGE) != 0 ? pixels + int64_t(x) * bytes
                                         : const_cast<uint8_t*>(s->color);
}

template <int B>
inline bool Same(const uint8_t* a, const uint8_t* b) {
  // One-byte pixels compare one byte; any other size compares four, so a padding byte counts too.
  // The memcpy avoids unaligned reads.
  if constexpr (B == 1) {
    return *a == *b;
  } else {
    uint32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return x == y;
  }
}

// The span holding t, found from a span near it; the margin spans bound
// every position a predictor can reach.
inline const ES_Span* Holding(const ES_Span* s, int32_t t) {
  while (t < s->x0) --s;
  while (t > s->x1) ++s;
  // Both ends of a span are inclusive, so here x0 <= t <= x1. Nothing checks the ends of the
  // array: the margin spans must be in place before any lookup.
  return s;
}

// The run from x on the current line that the reference line explains from
// rx on, walked span pair by span pair.  The walk never passes the line's
// end, whatever the spans beyond it hold.
template <int B>
int32_t Walk(const ES_Span* c, uint8_t* cp, int32_t x, const ES_Span* r, uint8_t* rp, int32_t rx,
             int32_t width) {
  // The caller must already have found the pixels at x and rx equal, because the solid branch
  // counts pixels without comparing colours.
  int32_t total = 0;
  for (;;) {
    // A solid span never matches an image span, even when their pixels are equal.
    if (((c->flags ^ r->flags) & kNature) != 0) break;
    const int32_t restC = c->x1 - x + 1;
    const int32_t restR = r->x1 - rx + 1;
    // Only the stretch that both spans cover is judged in one step: with 5 pixels left in c and 8
    // in r, n is 5.
    const int32_t n = restC < restR ? restC : restR;
    if ((c->flags & ES_SPAN_IMAGE) != 0) {
      int32_t k = 0;
      while (k < n && Same<B>(cp + int64_t(x + k) * B, rp + int64_t(rx + k) * B)) ++k;
      total += k;
      if (k < n) break;
    } else {
      total += n;
    }
    // The walk goes on only when both spans end together. With 5 and 8 pixels left it stops at 5,
    // even if the next span of c has the same colour.
    if (restC != restR) break;
    x += n;
    rx += n;
    // Tested before the step, so c never moves onto the right margin span.
    if (x >= width) break;
    ++c;
    ++r;
    // Compares the first pixels of the new pair, which the solid branch relies on in the next
    // round.
    if (!Same<B>(Pixel(c, cp, x, B), Pixel(r, rp, rx, B))) break;
  }
  return total;
}

// Returns the longest exact run at x over the enabled predictors, and through position its place
// in the move-to-front order. Predictors that fail leave their pixel and flags in n, where the
// literal coder and the near match find them. c->current must already be the span that holds x.
template <int B>
int32_t StrictMatch(int32_t x, const ES_SQ21MatchContext* c, int32_t* position,
                    ES_SQ21Neighbours* n) {
  const ES_Span* cs = c->current;
  uint8_t* const cp = c->currentPixels;
  uint8_t* const px = Pixel(cs, cp, x, B);
  n->pixel[0] = px;
  n->flags[0] = cs->flags;
  const ES_Span* up = Holding(c->previous, x);

  // A span flagged as repeating the line above is taken whole, once the
  // line above is seen to hold it: a wrong flag must not corrupt the page.
  if ((c->mask & ES_SQ21_MASK_WHOLE_SPANS) != 0 && (cs->flags & ES_SPAN_MARK) != 0) {
    // Walk may run on into later spans, but just the rest of this one is taken: with x1 = 9 and x
    // = 4 that is 6 pixels. The other predictors are not tried.
    const int32_t rest = cs->x1 - x + 1;
    if (Same<B>(px, Pixel(up, c->previousPixels, x, B)) &&
        Walk<B>(cs, cp, x, up, c->previousPixels, x, c->width) >= rest) {
      *position = c->positionMap[1];
      return rest;
    }
  }

  int32_t best = 0;
  // One past the last real position, 4, so the first run found always replaces it.
  int32_t bestPosition = 5;
  auto offer = [&](int32_t id, int32_t run) {
    const int32_t p = c->positionMap[id];
    // The longer run wins, and on a tie the position nearer the front: 7 pixels at position 3 give
    // way to 7 at position 1.
    if (run > best || (run == best && run > 0 && p < bestPosition)) {
      best = run;
      bestPosition = p;
    }
  };

  // At the start of a span the left pixel belongs to the span before; at x = 0 that is the left
  // margin at index -1.
  const ES_Span* ls = x > cs->x0 ? cs : cs - 1;
  uint8_t* const left = Pixel(ls, cp, x - 1, B);
  int32_t run = 0;
  if (((ls->flags ^ cs->flags) & kNature) == 0 && Same<B>(px, left)) {
    if ((cs->flags & ES_SPAN_IMAGE) != 0) {
      // Unlike Walk, the left run stays inside the current span. Comparing with px is enough,
      // since px equals the left pixel.
      const int32_t rest = cs->x1 - x + 1;
      while (run < rest && Same<B>(cp + int64_t(x + run) * B, px)) ++run;
    } else {
      run = cs->x1 - x + 1;
    }
  }
  // When no predictor matches, this branch has been taken, so slot 1 holds the left pixel whenever
  // a literal follows. Diff depends on that.
  if (run == 0) {
    n->pixel[1] = left;
    n->flags[1] = ls->flags;
  } else {
    offer(0, run);
  }

  // Offsets on the line above by predictor id: 1 is straight up, 2 up-left, 3 up-right and 4 two
  // to the right. Entry 0 is the left predictor, handled above.
  static constexpr int32_t kUpOffset[5] = {0, 0, -1, 1, 2};
  for (int32_t id = 1; id <= 4; ++id) {
    // A predictor masked out leaves its slots in n untouched, so they may still hold an earlier
    // pixel's values.
    if ((c->mask & (1u << id)) == 0) continue;
    const ES_Span* rs;
    uint8_t* rp;
    int32_t rx;
    // With a reach other than 1, predictor 4 looks back on the current line instead: reach 4 at x
    // = 10 reads pixel 6, and at x = 2 it reads -2 in the left margin.
    if (id == 4 && c->reach != 1) {
      rx = x - c->reach;
      rs = Holding(cs, rx);
      rp = cp;
    } else {
      rx = x + kUpOffset[id];
      rs = Holding(up, rx);
      rp = c->previousPixels;
    }
    uint8_t* const q = Pixel(rs, rp, rx, B);
    const int32_t r = Same<B>(q, px) ? Walk<B>(cs, cp, x, rs, rp, rx, c->width) : 0;
    if (r == 0) {
      n->pixel[1 + id] = q;
      n->flags[1 + id] = rs->flags;
    } else {
      offer(id, r);
    }
  }
  *position = best > 0 ? bestPosition : 0;
  // Zero means that no enabled predictor explains even one pixel; position is then 0 and carries
  // no meaning.
  return best;
}

inline void PutDiff(ES_SQ21LineState* s, uint8_t d) { ES_SQ21PutCode(s, ES_SQ21DiffCodes[d]); }

// Tag: -1 none, 0 before the colour bytes, 1 after them.
template <int Tag, int First, int Count>
void Diff(ES_SQ21LineState* s, const ES_SQ21Neighbours* n, const uint8_t* tagMap, uint8_t mask) {
  // The literal symbol goes first, then the differences in the order fixed by the template
  // arguments, with the tag before or after the colour bytes.
  ES_SQ21PutCode(s, ES_SQ21SymbolCodes[s->symbolSet & 1][ES_SQ21_SYM_LITERAL]);
  auto tag = [&] {
    // The two low flag bits of each pixel pass through tagMap before subtraction. Mapped values 1
    // and 3 with a mask of 3 give 254 & 3 = 2.
    PutDiff(s, uint8_t(uint8_t(tagMap[n->flags[0] & 3] - tagMap[n->flags[1] & 3]) & mask));
  };
  if constexpr (Tag == 0) tag();
  // Differences wrap modulo 256, so one byte is enough: 10 against a left value of 250 gives 16.
  for (int i = First; i < First + Count; ++i) PutDiff(s, uint8_t(n->pixel[0][i] - n->pixel[1][i]));
  if constexpr (Tag == 1) tag();
}

// Just the single bits 1 to 8 pass. Mode 0 means no tag and is handled by the caller before this
// test.
bool TagModeKnown(int32_t m) { return m == 1 || m == 2 || m == 4 || m == 8; }

// The point number in the log tells which combination of format and tag mode was turned down.
ES_SQ21DiffFn Refuse(ES_Sys* pool, int point) {
  ES_LogFatal(pool, ES_SQ21_DIFF_SOURCE, point);
  return nullptr;
}

}  // namespace

int32_t ES_SQ21StrictMatch1(int32_t x, const ES_SQ21MatchContext* c, int32_t* position,
                            ES_SQ21Neighbours* n) {
  return StrictMatch<1>(x, c, position, n);
}

int32_t ES_SQ21StrictMatch4(int32_t x, const ES_SQ21MatchContext* c, int32_t* position,
                            ES_SQ21Neighbours* n) {
  return StrictMatch<4>(x, c, position, n);
}

// Types 2 and 3 share the four-byte matcher with type 4, so their pixels must be stored in four
// bytes.
ES_SQ21StrictMatchFn ES_SQ21SelectStrictMatch(const int32_t* record, ES_Sys* pool) {
  switch (record[ES_FMT_TYPE]) {
    case 0:
    case 1: return ES_SQ21StrictMatch1;
    case 2:
    case 3:
    case 4: return ES_SQ21StrictMatch4;
    default:
      ES_LogFatal(pool, ES_SQ21_STRICT_SOURCE, 449);
      return nullptr;
  }
}

// The unnamed parameter is the tag mode. It is not needed, as the choice of function already
// settles whether and where a tag is written, but one signature lets every coder sit in e->diff.
void ES_SQ21DiffB0(ES_SQ21LineState* s, const ES_SQ21Neighbours* n, int32_t, const uint8_t* m,
                   uint8_t k) {
  Diff<-1, 0, 1>(s, n, m, k);
}
void ES_SQ21DiffB0Tag(ES_SQ21LineState* s, const ES_SQ21Neighbours* n, int32_t, const uint8_t* m,
                      uint8_t k) {
  Diff<1, 0, 1>(s, n, m, k);
}
void ES_SQ21DiffTagB0(ES_SQ21LineState* s, const ES_SQ21Neighbours* n, int32_t, const uint8_t* m,
                      uint8_t k) {
  Diff<0, 0, 1>(s, n, m, k);
}
void ES_SQ21DiffB012(ES_SQ21LineState* s, const ES_SQ21Neighbours* n, int32_t, const uint8_t* m,
                     uint8_t k) {
  Diff<-1, 0, 3>(s, n, m, k);
}
void ES_SQ21DiffB123(ES_SQ21LineState* s, const ES_SQ21Neighbours* n, int32_t, const uint8_t* m,
                     uint8_t k) {
  Diff<-1, 1, 3>(s, n, m, k);
}
void ES_SQ21DiffB012Tag(ES_SQ21LineState* s, const ES_SQ21Neighbours* n, int32_t,
                        const uint8_t* m, uint8_t k) {
  Diff<1, 0, 3>(s, n, m, k);
}
void ES_SQ21DiffTagB012(ES_SQ21LineState* s, const ES_SQ21Neighbours* n, int32_t,
                        const uint8_t* m, uint8_t k) {
  Diff<0, 0, 3>(s, n, m, k);
}
void ES_SQ21DiffB123Tag(ES_SQ21LineState* s, const ES_SQ21Neighbours* n, int32_t,
                        const uint8_t* m, uint8_t k) {
  Diff<1, 1, 3>(s, n, m, k);
}
void ES_SQ21DiffTagB123(ES_SQ21LineState* s, const ES_SQ21Neighbours* n, int32_t,
                        const uint8_t* m, uint8_t k) {
  Diff<0, 1, 3>(s, n, m, k);
}
void ES_SQ21DiffB0123(ES_SQ21LineState* s, const ES_SQ21Neighbours* n, int32_t, const uint8_t* m,
                      uint8_t k) {
  Diff<-1, 0, 4>(s, n, m, k);
}

// Maps the format record and tag settings to one literal coder, or logs and returns null. A
// tagOrder of 0 writes the tag after the colour bytes, any other value before them.
ES_SQ21DiffFn ES_SQ21SelectDiff(const int32_t* record, int32_t tagMode, int32_t tagOrder,
                                uint32_t, ES_Sys* pool) {
  const int32_t type = record[ES_FMT_TYPE];
  const int32_t pad = record[ES_FMT_PAD];
  if (type == 0 || type == 1) {
    if (tagMode == 0) return ES_SQ21DiffB0;
    if (!TagModeKnown(tagMode)) return Refuse(pool, 471);
    return tagOrder == 0 ? ES_SQ21DiffB0Tag : ES_SQ21DiffTagB0;
  }
  if (type == 2 || type == 3) {
    if (record[ES_FMT_CHANNELS] != 4) return Refuse(pool, 481);
    if (tagMode == 0) {
      // The pad value tells which stored byte is left out: 2 codes bytes 0 to 2, and 1 codes bytes
      // 1 to 3.
      if (pad == 2) return ES_SQ21DiffB012;
      if (pad == 1) return ES_SQ21DiffB123;
      return Refuse(pool, 502);
    }
    if (!TagModeKnown(tagMode)) return Refuse(pool, 548);
    if (pad == 2) return tagOrder == 0 ? ES_SQ21DiffB012Tag : ES_SQ21DiffTagB012;
    if (pad == 1) return tagOrder == 0 ? ES_SQ21DiffB123Tag : ES_SQ21DiffTagB123;
    return Refuse(pool, 542);
  }
  if (type == 4) return tagMode == 0 ? ES_SQ21DiffB0123 : Refuse(pool, 569);
  return Refuse(pool, 576);
}

// Checks that the chosen literal coder writes the bytes and tag order of the pixel type. Types not
// listed here give false, and strictMatch is tested just for null.
bool ES_SQ21SpanCodersFit(const ES_SQ21Encoder* e) {
  if (e->strictMatch == nullptr || e->diff == nullptr) return false;
  switch (e->pixelType) {
    case ES_SQ21_PIX_GRAY: return e->diff == ES_SQ21DiffB0;
    case ES_SQ21_PIX_FOUR: return e->diff == ES_SQ21DiffB0123;
    case ES_SQ21_PIX_PAD_LAST: return e->diff == ES_SQ21DiffB012;
    case ES_SQ21_PIX_PAD_FIRST: return e->diff == ES_SQ21DiffB123;
    case ES_SQ21_PIX_TAG_LAST: return e->diff == ES_SQ21DiffB012Tag;
    case ES_SQ21_PIX_TAG_FIRST: return e->diff == ES_SQ21DiffTagB123;
    default: return false;
  }
}

// ---------------------------------------------------------------------------
// The line coder of levels 0 and 1

namespace {

// Spans contiguous from 0 to the last pixel: the only lines the walk reads.
bool WellFormed(const ES_SpanLine* line, int32_t width) {
  return line->spanCount >= 1 && ES_SpansCoverLine(line, width);
}

// A line whose spans leave gaps, overlap or stray outside the page is drawn
// as the renderer would and coded as one image span of its first span's
// kind: its pixels survive, only the per-span kinds may not.
void Normalise(ES_SQ21Encoder* e, ES_SpanLine* line) {
  // The kind is read before spans[0] is overwritten. A line without spans takes the encoder's fill
  // tag instead.
  const uint8_t kind =
      line->spanCount > 0 ? uint8_t(line->spans[0].flags & 3) : uint8_t(e->fillTag & 3);
  // Rendering must come first, because it needs the old spans that the next lines replace.
  ES_SQ21RenderSpans(e, line);
  ES_Span& s = line->spans[0];
  s = ES_Span{};
  s.flags = uint8_t(ES_SPAN_IMAGE | kind);
  s.x0 = 0;
  s.x1 = int16_t(e->width - 1);
  s.pixels = line->pixels;
  line->spanCount = 1;
  line->imageKind = ES_LINE_IMAGE;
}

// Points the line state at the writer's free space, so codes go straight into it. The writer's own
// position moves only once the line is finished.
bool Reserve(ES_SQ21Encoder* e) {
  ES_Writer* w = e->writer;
  if (w->ops.Fill(w, e->reserve) < e->reserve || w->current == nullptr) return false;
  e->state.out = w->current;
  e->state.outLength = 0;
  return true;
}

void Margins(ES_SQ21Encoder* e, ES_SpanLine* line) {
  const uint8_t fill = uint8_t(e->state.fillByte);
  auto margin = [&](ES_Span* s, int32_t x0, int32_t x1) {
    *s = ES_Span{};
    s->flags = uint8_t(e->fillTag & 3);
    s->x0 = int16_t(x0);
    s->x1 = int16_t(x1);
    std::memset(s->color, fill, 4);
  };
  // The left margin covers the 32 positions before the line and the right one three after it,
  // since predictor 4 can read width + 1 from the last pixel. The span array needs a spare slot at
  // both ends, and width + 2 must fit in 16 bits.
  margin(&line->spans[-1], -32, -1);
  margin(&line->spans[line->spanCount], e->width, e->width + 2);
}

uint8_t FirstByte(const ES_SpanLine* line, int32_t x, int32_t bytes) {
  const ES_Span* s = Holding(&line->spans[0], x);
  return *Pixel(s, line->pixels, x, bytes);
}

// The right margin's first byte differs from the pixels the predictors
// would compare it with, so no run reaches past the line.
void EndMarker(ES_SQ21Encoder* e, ES_SpanLine* line) {
  const int32_t bytes = e->state.storedBytes;
  const int32_t width = e->width;
  const uint8_t fill = uint8_t(e->state.fillByte);
  const uint8_t b1 = FirstByte(e->previous, width - 1, bytes);
  const uint8_t b2 = FirstByte(line, width - 1, bytes);
  const int32_t reach = e->state.reach;
  const uint8_t b3 = reach == 1 ? fill : FirstByte(line, width - reach, bytes);
  // Each term takes the inverse of a different bit, so the marker differs from each of the four
  // bytes in at least one bit. Four bytes of 0 give 0xF0 and four of 0xFF give 0.
  line->spans[line->spanCount].color[0] =
      uint8_t((~b1 & 0x40) + (~b2 & 0x20) + (~fill & 0x80) + (~b3 & 0x10));
}

}  // namespace

// Codes one line as runs and literals. Returns -1 when no output space or spare line is to be had,
// 1 when the line exceeds lineTarget, else 0; a reduced page over its target also returns 0, but
// sets overBudget.
int32_t ES_SQ21SpanLine(ES_SQ21Encoder* e, ES_SpanLine* line, bool reduce) {
  if (!Reserve(e)) return -1;
  ES_SQ21LineState& s = e->state;
  const int32_t bytes = s.storedBytes;
  const int32_t width = e->width;
  ES_SpanLine* cur = line;
  const bool wellFormed = WellFormed(line, width);
  // Reduction changes pixels and Normalise rewrites spans, so both work on a line from the store
  // instead of the caller's.
  if (reduce || !wellFormed) {
    cur = ES_LineStoreGetSpanLine(e->store);
    if (cur == nullptr) return -1;
    if (wellFormed) {
      ES_CopySpanLine(line, cur, bytes, e->pool);
    } else {
      // The spans may point past the line: only the line's own pixels are
      // taken.
      const int32_t count = line->spanCount > 0 ? line->spanCount : 0;
      std::memcpy(cur->spans, line->spans, size_t(count) * sizeof(ES_Span));
      std::memcpy(cur->pixels, line->pixels, size_t(width) * size_t(bytes));
      cur->spanCount = count;
      cur->imageKind = line->imageKind;
      Normalise(e, cur);
    }
  }
  // positionMap is the inverse of order: order 2, 0, 1, 3, 4 gives predictor 2 position 0 and
  // predictor 0 position 1.
  for (int32_t i = 0; i < 5; ++i) e->positionMap[s.order[i]] = i;
  e->current = cur;
  if (reduce) {
    ES_SQ21LineSetup(&s);
    // Pixels covered by exact runs write no residual, so their errors must start at zero.
    std::memset(s.curErrors, 0, size_t(width) * size_t(bytes));
  }
  // Must precede EndMarker, which replaces the first colour byte set here, and any span lookup on
  // this line.
  Margins(e, cur);

  ES_SQ21MatchContext ctx{};
  ctx.reach = s.reach;
  ctx.order = s.order;
  ctx.positionMap = e->positionMap;
  ctx.current = &cur->spans[0];
  ctx.currentPixels = cur->pixels;
  ctx.previous = &e->previous->spans[0];
  ctx.previousPixels = e->previous->pixels;
  ctx.bytes = bytes;
  ctx.width = width;
  EndMarker(e, cur);

  const ES_SQ21Code* const sym = ES_SQ21SymbolCodes[s.symbolSet & 1];
  const int64_t before = s.outLength;
  // A run left open by the line before continues here. The three locals are written back to the
  // state at the end.
  int32_t pending = s.pendingRun;
  int32_t runSymbol = s.runSymbol;
  int32_t previousRun = s.previousRun;
  // Counts up for symbol 0 and down for each literal; the total goes to the symbol set choice
  // after the line.
  int32_t balance = 0;
  ES_SQ21Neighbours nb{};

  auto putPending = [&] {
    ES_SQ21PutCode(&s, sym[runSymbol]);
    ES_SQ21PutRun(&s, pending);
  };
  auto run = [&](int32_t u, int32_t length) {
    // The last predictor used sits at the front, so position 0 with a run open means the same
    // predictor again: 10 pending pixels and 20 more become 30, and nothing is written yet.
    if (u == 0 && pending > 0) {
      pending += length;
    } else {
      if (pending > 0) {
        putPending();
        previousRun = pending % ES_SQ21_MAX_RUN != 0 ? 1 : 0;
      }
      // Right after an open run, position 0 cannot occur, as it would have extended that run. The
      // symbols therefore shift down by one: position 3 is written as symbol 2.
      runSymbol = u - previousRun;
      if (runSymbol == 0) ++balance;
      // Moves the predictor to the front: order 0, 1, 2, 3, 4 with u = 2 becomes 2, 0, 1, 3, 4.
      // The map is rebuilt at once because StrictMatch breaks ties with it.
      const int32_t moved = s.order[u];
      for (int32_t i = u; i > 0; --i) s.order[i] = s.order[i - 1];
      s.order[0] = moved;
      for (int32_t i = 0; i < 5; ++i) e->positionMap[s.order[i]] = i;
      pending = length;
    }
    // Full chunks are written now and the remainder stays open. Two full chunks and 5 pixels write
    // runSymbol, then symbol 0, and leave 5 pending under symbol 0.
    if (pending >= ES_SQ21_MAX_RUN) {
      const int32_t chunks = pending / ES_SQ21_MAX_RUN;
      for (int32_t i = 0; i < chunks; ++i) {
        ES_SQ21PutCode(&s, sym[i == 0 ? runSymbol : 0]);
        ES_SQ21PutRun(&s, ES_SQ21_MAX_RUN);
      }
      balance += chunks;
      previousRun = 0;
      runSymbol = 0;
      pending %= ES_SQ21_MAX_RUN;
    }
  };

  const uint32_t otherMask = uint32_t(e->e[2]);
  const uint32_t photoMask = reduce ? otherMask : uint32_t(e->e[3]);
  const bool canReduce = reduce && e->pixelMatch != nullptr && e->maem != nullptr;
  int32_t x = 0;
  while (x < width) {
    while (x > ctx.current->x1) ++ctx.current;
    while (x > ctx.previous->x1) ++ctx.previous;
    // Level 1 may have changed the pixel the marker was made against.
    if (reduce && s.reach != 1 && width - x < s.reach) EndMarker(e, cur);
    const ES_Span* cs = ctx.current;
    const bool photo = (cs->flags & 3) == 2;
    ctx.mask = photo ? photoMask : otherMask;
    int32_t tolerance = 0;
    if (reduce) {
      // The tolerance depends on the length of the open run and is 0 beyond the table.
      tolerance = pending < ES_SQ21_TOLERANCE_ENTRIES ? s.toleranceTable[pending] : 0;
      // Clears flags left by an earlier pixel in slots that StrictMatch may skip.
      for (int i = 1; i < 6; ++i) nb.flags[i] = 0;
    }
    int32_t u = 0;
    // The exact match is tried first, so a near match is considered only where no run exists.
    int32_t length = e->strictMatch(x, &ctx, &u, &nb);
    // Only pixels of an image span change: a solid span's colour stands for
    // pixels already coded, which the decoder keeps as they were.
    if (length == 0 && canReduce && photo && (cs->flags & ES_SPAN_IMAGE) != 0) {
      uint8_t residual[4] = {0, 0, 0, 0};
      int32_t winner = 0;
      uint8_t* errors = s.curErrors + int64_t(x) * bytes;
      const int32_t whole = e->pixelMatch(nullptr, &nb, residual, s.order, &winner, tolerance);
      // The residual is kept whether or not the near match succeeds, and maem takes it from here.
      std::memcpy(errors, residual, size_t(bytes));
      if (whole == 1) {
        length = 1;
        u = winner;
      } else {
        // Gets the pixel for writing before the literal is coded, so diff codes the pixel as it
        // then stands.
        e->maem(nb.pixel[0], errors, s.taps);
      }
    }
    if (length > 0) {
      run(u, length);
      x += length;
      continue;
    }
    // The open run precedes this pixel, so it must be written before the literal. Clearing pending
    // also stops a later run from extending it.
    if (pending > 0) {
      putPending();
      pending = 0;
    }
    e->diff(&s, &nb, e->tagMode, e->tagMap, e->tagMask);
    --balance;
    // After a literal, position 0 is possible again, so the next symbol is not shifted.
    previousRun = 0;
    ++x;
  }

  // Puts the fill byte back where the end marker stood, leaving the margin plain.
  cur->spans[cur->spanCount].color[0] = uint8_t(s.fillByte);
  s.pendingRun = pending;
  s.runSymbol = runSymbol;
  s.previousRun = previousRun;
  ES_SQ21SwitchSymbolSet(&s, balance);
  ++s.lineCounter;

  const int64_t b = s.outLength - before;
  e->lastBytes = b;
  e->pageBytes += b;
  e->writer->current += b;
  // Counts bits still waiting in the state and rounds up: 3 bits and 10 bytes make 83 bits, or 11
  // bytes.
  e->lineBytes = (int64_t(s.pendingBits) + 8 * b + 7) / 8;
  if (e->lineBytes > e->largestLine) {
    e->largestLine = e->lineBytes;
    // The counter has already moved on, hence the - 1. The strict comparison keeps the first of
    // equally large lines.
    e->largestIndex = s.lineCounter - 1;
  }
  if (reduce && e->pageBytes > e->pageTarget) {
    e->overBudget = 1;
    return 0;
  }
  return e->lineBytes > e->lineTarget ? 1 : 0;
}
