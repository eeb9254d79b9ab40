// The LRLE2 encoder: the per-line driver over the LRLE2 matcher, the item
// queue and its packing into records.
#include "Library/Decomposer/EdgeSink2/Codec2/ES_LRLE2Encoder.h"

#include <cstring>

#include "Library/Decomposer/EdgeSink/Codec/ES_CodecDefaults.h"
#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "Library/Decomposer/EdgeSink2/Codec2/ES_ALLA2EncodeStrictMatch.h"
#include "Library/Decomposer/EdgeSink2/Codec2/ES_LRLE2EncodeHuffman.h"
#include "rast/sys/ES_Sys.h"

namespace {

// Encodes a page line by line into LRLE2 records. PutLine compares each line with the one before
// it: the matcher supplies symbols for plain stretches, while image segments go pixel by pixel
// through PixelRunT. Both fill one queue, which Pack turns into records for the arrangement. The
// calls must run SetPageMode, StartPage, one PutLine for each line of the page, then EndPage. The
// previous line, held by the encoder, doubles as the sign that a page is open.
constexpr int kPixelRunLine = 999;
constexpr int kNextSymbolLine = 1010;

constexpr int32_t kPlaneModePixelInterleave = 1;
constexpr int32_t kPlaneModePlaneInterleave = 4;
constexpr int32_t kPlaneModeSymbolSeparation = 5;

// Span columns are stored as int16_t, whose largest value this is.
constexpr int32_t kMaxColumn = 32767;
constexpr int kQueueItems = 128;
constexpr int32_t kLeft = 0;
constexpr int32_t kAbove = 1;
constexpr int32_t kLiteral = ES_LRLE2_SYMBOL_LITERAL;
// Periods of a group: at most 252 pixels of at least two each.
constexpr int kMaxGroupValues = ES_LRLE2_MAX_GROUP / 2;

// A queued match (symbol = mode 0..4) or literal pixels (symbol 5, count
// pixels whose values start at values[value]).
struct Item {
  int32_t count;
  int32_t symbol;
  // Meaningful for literals only; Queue sets it to 0 for matches.
  int32_t value;
};

// The format is copied but match is only pointed to, so the match block must live as long as the
// encoder.
struct ParameterSet {
  ES_MatchParams* match;
  int32_t bits;
  int32_t tagDescriptor;
  int32_t format[4];
};

struct Encoder;
using PixelRunFn = int (*)(Encoder* e, const ES_ALLA2Segment& seg, int32_t d);

// pub must stay the first member, because Self casts the codec pointer back to the encoder.
struct Encoder {
  ES_Codec pub;
  int32_t planeMode;
  ES_BufferNeeds needs;
  int32_t inputKind;
  ParameterSet sets[2];
  ES_LineStore* store;
  ES_StreamGroup* output;
  void* reserved;
  const uint8_t* tagMap;
  const uint8_t* byteMap;
  ES_Sys* sys;
  int32_t pagesDone;
  ES_StrictMatch* matcher;
  ES_LRLE2Huffman* arrangement;
  int32_t pageMode;
  // Null outside a page mode, which makes StartPage refuse.
  const ParameterSet* selected;
  int32_t width;
  int32_t height;
  int32_t format[4];
  int32_t lines;
  uint8_t backgroundTag;
  PixelRunFn pixelRun;
  int32_t bpp;
  uint8_t background;
  bool failed;  // an arrangement refused a record of this page
  int32_t queued;
  int32_t valuesQueued;
  Item queue[kQueueItems];
  // As long as the queue, because an item adds at most one value.
  uint32_t values[kQueueItems];
  uint32_t group[kMaxGroupValues];
  // The line above the next one, owned by the encoder until it goes back to the store. Null means
  // that no page is open.
  ES_SpanLine* previous;
};

Encoder* Self(ES_Codec* c) { return reinterpret_cast<Encoder*>(c); }

// A pixel's bytes as a literal value: byte k in bits 8k..8k+7.
template <int Bpp>
inline uint32_t PixelValue(const uint8_t* p) {
  if (Bpp == 1) return p[0];
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Remembers a refusal without stopping, so Pack can run to its end; PutLine and EndPage report it
// later.
void Check(Encoder* e, int result) {
  if (result != 0) e->failed = true;
}

bool IsLeft(const Item& it, int32_t k) { return it.symbol == kLeft && it.count == k; }
bool IsSingleLiteral(const Item& it) { return it.symbol == kLiteral && it.count == 1; }

// Sends the queued items as records and empties the queue.
void Pack(Encoder* e) {
  ES_LRLE2Huffman* a = e->arrangement;
  Item* q = e->queue;
  const int n = e->queued;
  const uint32_t* v = e->values;
  int i = 0;
  while (i < n) {
    // Runs of literals travel in pieces of at most 32 pixels.
    while (q[i].symbol == kLiteral && i + 1 < n && q[i + 1].symbol == kLiteral &&
           q[i].count < ES_LRLE2_MAX_PAIR) {
      // The run is folded forward into the following item, which works because literals queued in
      // a row have their values side by side. Three literals with values at 4, 5 and 6 end as one
      // item with count 3 and value 4.
      q[i + 1].count = q[i].count + 1;
      q[i + 1].value = q[i].value;
      ++i;
    }
    const Item here = q[i];
    // Two neighbours share a record only if both counts fit the five-bit fields of a pair;
    // otherwise this item goes out alone as a long one.
    if (here.count <= ES_LRLE2_MAX_PAIR && i + 1 < n && q[i + 1].count <= ES_LRLE2_MAX_PAIR) {
      const Item next = q[i + 1];
      // Literals ahead have not been merged yet, so next counts as single even if more literals
      // follow it. Two copies, A, two copies, B become code 0xC1 with a total of 6 and the values
      // A and B.
      if (here.symbol == kLeft && here.count <= 3 && IsSingleLiteral(next)) {
        // Periods of k copies of the previous pixel, then a literal.
        const int32_t k = here.count;
        int32_t total = k + 1;
        int nv = 0;
        e->group[nv++] = v[next.value];
        i += 2;
        for (;;) {
          // The period k + 1 is 2, 3 or 4 and 252 is a multiple of each, so a total below the
          // limit has room for another whole period.
          while (total < ES_LRLE2_MAX_GROUP && i + 1 < n && IsLeft(q[i], k) &&
                 IsSingleLiteral(q[i + 1])) {
            e->group[nv++] = v[q[i + 1].value];
            total += k + 1;
            i += 2;
          }
          if (i + 1 < n && q[i].symbol == kLeft && q[i].count > k &&
              (q[i].count + 1) % (k + 1) == 0 && IsSingleLiteral(q[i + 1]) &&
              total + q[i].count + 1 <= ES_LRLE2_MAX_GROUP) {
            // A longer copy is whole periods whose literal repeats the last value.
            const int32_t m = q[i].count;
            const uint32_t last = e->group[nv - 1];
            // The copies repeat the pixel just before them, which is the last literal of the
            // group. With k = 1, the queue copy, A, three copies, B gives the values A, A, B and a
            // total of 6: the three copies and B count as two periods.
            for (int32_t j = 0; j < m / (k + 1); ++j) e->group[nv++] = last;
            e->group[nv++] = v[q[i + 1].value];
            total += m + 1;
            i += 2;
            continue;
          }
          break;
        }
        Check(e, a->ops.PutGroupHeader(a, ES_LRLE2_GROUP_COPIES_FIRST + k, total));
        Check(e, a->ops.PutLiterals(a, nv, e->group));
        continue;
      }
      // A literal that was merged with others has a count above 1 and does not come here.
      if (IsSingleLiteral(here) && next.symbol == kLeft && next.count <= 3) {
        // Periods of a literal, then k copies of it.
        const int32_t k = next.count;
        int32_t total = k + 1;
        int nv = 0;
        e->group[nv++] = v[here.value];
        i += 2;
        for (;;) {
          while (total < ES_LRLE2_MAX_GROUP && i + 1 < n && IsSingleLiteral(q[i]) &&
                 IsLeft(q[i + 1], k)) {
            e->group[nv++] = v[q[i].value];
            total += k + 1;
            i += 2;
          }
          if (i + 1 < n && IsSingleLiteral(q[i]) && q[i + 1].symbol == kLeft &&
              q[i + 1].count > k && (q[i + 1].count + 1) % (k + 1) == 0 &&
              total + q[i + 1].count + 1 <= ES_LRLE2_MAX_GROUP) {
            const int32_t m = q[i + 1].count;
            // The literal and its m copies are m + 1 equal pixels, hence that many periods of the
            // same value. With k = 1, the queue A, one copy, B, three copies gives the values A,
            // B, B and a total of 6.
            for (int32_t j = 0; j < (m + 1) / (k + 1); ++j) e->group[nv++] = v[q[i].value];
            total += m + 1;
            i += 2;
            continue;
          }
          break;
        }
        Check(e, a->ops.PutGroupHeader(a, ES_LRLE2_GROUP_LITERAL_FIRST + k, total));
        Check(e, a->ops.PutLiterals(a, nv, e->group));
        continue;
      }
      Check(e, a->ops.PutPair(a, here.symbol, here.count,
                              here.symbol == kLiteral ? &v[here.value] : nullptr, next.symbol,
                              next.count, next.symbol == kLiteral ? &v[next.value] : nullptr));
      i += 2;
      continue;
    }
    // Reached for the last item of the queue, or when this item or the next is longer than 32.
    Check(e, a->ops.PutLong(a, here.symbol, here.count,
                            here.symbol == kLiteral ? &v[here.value] : nullptr));
    ++i;
  }
  // The arrangement has taken the bytes of the values during the calls, so the array can be filled
  // again from the start.
  e->queued = 0;
  e->valuesQueued = 0;
}

// Stores one item and packs as soon as the queue is full, so there is room for the next call. A
// literal must come with count 1, since just one value is stored.
void Queue(Encoder* e, int32_t symbol, int32_t count, uint32_t value) {
  Item& it = e->queue[e->queued++];
  it.count = count;
  it.symbol = symbol;
  it.value = 0;
  if (symbol == kLiteral) {
    it.value = e->valuesQueued;
    e->values[e->valuesQueued++] = value;
  }
  if (e->queued == kQueueItems) Pack(e);
}

// Splits a run at the largest count of a long item: 5000 becomes 2048, 2048 and 904. The length
// must be at least 1, because the arrangement refuses a count of 0.
void QueueRun(Encoder* e, int32_t mode, int32_t length) {
  while (length > ES_LRLE2_MAX_LONG) {
    Queue(e, mode, ES_LRLE2_MAX_LONG, 0);
    length -= ES_LRLE2_MAX_LONG;
  }
  Queue(e, mode, length, 0);
}

// An image segment pixel by pixel with the left and the above modes; the
// left run wins a tie.
template <int Bpp>
int PixelRunT(Encoder* e, const ES_ALLA2Segment& seg, int32_t d) {
  const uint8_t* cp = seg.cur;
  const uint8_t* ap = seg.above;
  const bool leftSameTag = (seg.leftFlags & ES_SPAN_TAG_MASK) == (seg.flags & ES_SPAN_TAG_MASK);
  int32_t p = 0;
  while (p < d) {
    const uint8_t* px = cp + p * Bpp;
    // At the first pixel the left neighbour lies outside the segment, so the matcher supplies it.
    const uint8_t* left = p == 0 ? seg.left : px - Bpp;
    int32_t l = 0;
    // Copying from outside the segment is allowed only when the neighbour has the same tag. The
    // whole run is compared with that one left pixel.
    if (p > 0 || leftSameTag)
      while (p + l < d && ES_ALLA2SamePixel<Bpp>(px + l * Bpp, left)) ++l;
    int32_t u = 0;
    while (p + u < d && ES_ALLA2SamePixel<Bpp>(px + u * Bpp, ap + (p + u) * Bpp)) ++u;
    // Neither mode covers even one pixel, so it becomes a literal. In the other branches the
    // chosen length is at least 1, so the loop moves on each time.
    if (l == 0 && u == 0) {
      Queue(e, kLiteral, 1, PixelValue<Bpp>(px));
      ++p;
    } else if (l >= u) {
      QueueRun(e, kLeft, l);
      p += l;
    } else {
      QueueRun(e, kAbove, u);
      p += u;
    }
  }
  // Also sends matches that PutLine queued before this segment, so no record reaches past the
  // segment's end.
  Pack(e);
  return 0;
}

// Requires the spans to follow one another without gap or overlap from column 0 to width - 1, both
// ends inclusive: for width 100, 0..39 and 40..99 pass. PutLine counts on this to end exactly at
// the width.
bool CoversLine(const ES_SpanLine* line, int32_t width) {
  const int32_t n = line->spanCount;
  if (n < 1 || n > width || line->spans == nullptr) return false;
  int32_t next = 0;
  for (int32_t i = 0; i < n; ++i) {
    const ES_Span& s = line->spans[i];
    // As x1 may not be below x0, next grows with each span, so one that runs past the width cannot
    // be made good by a later one.
    if (s.x0 != next || s.x1 < s.x0) return false;
    if ((s.flags & ES_SPAN_IMAGE) && line->pixels == nullptr) return false;
    next = s.x1 + 1;
  }
  return next == width;
}

// Must come before StartPage. A non-zero flag selects the first parameter set, 0 the second, the
// same rule the arrangement uses.
int SetPageMode(ES_Codec* c, int32_t flag, void*) {
  Encoder* e = Self(c);
  e->pageMode = flag;
  e->selected = &e->sets[flag != 0 ? 0 : 1];
  return 0;
}

int EndPageMode(ES_Codec* c, int32_t) {
  Encoder* e = Self(c);
  e->pageMode = ES_NO_PAGE_MODE;
  e->selected = nullptr;
  return 0;
}

// Does nothing when no line is held, so the error paths and Destroy can call it freely.
void DropPrevious(Encoder* e) {
  if (e->previous != nullptr) {
    ES_LineStorePutSpanLine(e->store, e->previous);
    e->previous = nullptr;
  }
}

int StartPage(ES_Codec* c, int32_t width, int32_t height, const int32_t* format) {
  Encoder* e = Self(c);
  const ParameterSet* set = e->selected;
  if (set == nullptr || set->match == nullptr || format == nullptr) return -1;
  const ES_LineStore* store = e->store;
  // The line store was sized beforehand, so the page has to fit its width and the store must offer
  // at least the margins the encoder needs. The right margin counts towards the column limit
  // because its span is stored too.
  if (width < 1 || height < 1 || width > store->width ||
      width + store->rightMargin > kMaxColumn || store->leftMargin < e->needs.leftMargin ||
      store->rightMargin < e->needs.rightMargin)
    return -1;
  int32_t bpp;
  uint8_t background;
  PixelRunFn run;
  switch (set->format[ES_FMT_TYPE]) {
    case ES_COLOR_GRAY:
    case ES_COLOR_BLACK:
      bpp = 1;
      background = 0;
      run = PixelRunT<1>;
      break;
    case ES_COLOR_RGB:
    case ES_COLOR_RGB2:
    case ES_COLOR_KCMY: {
      bpp = 4;
      run = PixelRunT<4>;
      // Four-byte pixels start from a background of 0xFF bytes in pixel interleave and symbol
      // separation, and of 0 in plane interleave; other plane modes are refused.
      const int32_t planeMode = set->match->word[ES_MATCH_PLANE_MODE];
      if (planeMode == kPlaneModePixelInterleave || planeMode == kPlaneModeSymbolSeparation)
        background = 0xFF;
      else if (planeMode == kPlaneModePlaneInterleave)
        background = 0;
      else
        return -1;
      break;
    }
    default:
      return -1;
  }
  if (bpp > store->bytesPerPixel) return -1;
  // A line still held from a page that was not ended goes back to the store before a new one is
  // taken.
  DropPrevious(e);
  e->width = width;
  e->height = height;
  std::memcpy(e->format, format, sizeof e->format);
  e->bpp = bpp;
  e->background = background;
  e->pixelRun = run;
  e->lines = 0;
  e->queued = 0;
  e->valuesQueued = 0;
  e->failed = false;
  e->backgroundTag = e->byteMap != nullptr ? (e->byteMap[background] & ES_SPAN_TAG_MASK) : 0;

  // The line above the first line: background throughout, margins included.
  ES_SpanLine* prev = ES_LineStoreGetSpanLine(e->store);
  if (prev == nullptr) return -1;
  // With a width of 100 and margins of 4 the three spans are -4..-1, 0..99 and 100..103.
  const int32_t xs[3][2] = {{-e->needs.leftMargin, -1}, {0, width - 1},
                            {width, width + e->needs.rightMargin - 1}};
  for (int i = 0; i < 3; ++i) {
    // The margins sit at index -1 and 1 around the one visible span, so the store's line needs
    // room on both sides of spans[0].
    ES_Span& t = prev->spans[i - 1];
    t.flags = e->backgroundTag;
    t.spare[0] = t.spare[1] = t.spare[2] = 0;
    t.x0 = static_cast<int16_t>(xs[i][0]);
    t.x1 = static_cast<int16_t>(xs[i][1]);
    std::memset(t.color, background, sizeof t.color);
  }
  // Only the visible span is counted; the margin spans are reached by index alone.
  prev->spanCount = 1;
  prev->imageKind = ES_LINE_SOLID;
  e->previous = prev;

  // If either part refuses, the line is dropped, which also marks the page as not open, so PutLine
  // and EndPage refuse.
  if (e->matcher->ops.StartPage(e->matcher, width, height, e->pageMode, background, 0) != 0 ||
      e->arrangement->ops.StartPage(e->arrangement, e->pageMode) != 0) {
    DropPrevious(e);
    return -1;
  }
  return 0;
}

int FailPage(Encoder* e) {
  // The stream group must not stay open, and the last line belongs to the
  // store again, whatever went wrong.
  e->arrangement->ops.EndPage(e->arrangement);
  DropPrevious(e);
  return -1;
}

int EndPage(ES_Codec* c) {
  Encoder* e = Self(c);
  if (e->previous == nullptr) return -1;  // no page started
  // A page with lines missing is closed but reported as failed.
  if (e->lines != e->height) return FailPage(e);
  Pack(e);
  if (e->matcher->ops.EndPage(e->matcher, 0) != 0) return FailPage(e);
  const int result = e->arrangement->ops.EndPage(e->arrangement);
  DropPrevious(e);
  // Looked at only after the output is closed and the line returned, so a refused record does not
  // skip the clean-up.
  if (result < 0 || e->failed) return -1;
  ++e->pagesDone;
  return result;
}

ES_SpanLine* GetLine(ES_Codec* c) { return ES_LineStoreGetSpanLine(Self(c)->store); }

// Walks the line from column 0, taking an image segment where the matcher offers one and otherwise
// a single symbol. An accepted line stays with the encoder as the line above the next one.
int PutLine(ES_Codec* c, ES_SpanLine* line) {
  Encoder* e = Self(c);
  if (e->previous == nullptr || line == nullptr || e->lines >= e->height ||
      !CoversLine(line, e->width))
    return -1;
  ES_StrictMatch* m = e->matcher;
  m->ops.StartLine(m, line, e->previous, 0);
  ES_ALLA2Segment seg;
  ES_ALLA2Literal lit;
  int32_t x = 0;
  int failed = 0;
  while (x < e->width) {
    const int32_t d = m->ops.ImageSegment(m, &seg);
    if (d > 0) {
      if (e->pixelRun(e, seg, d) != 0) {
        ES_LogFatal(e->sys, ES_LRLE2_ENCODER_MODULE, kPixelRunLine);
        failed = 1;
        break;
      }
      x += d;
      // PixelRunT moves past the pixels without the matcher, so the matcher has to be told the new
      // column. No such call follows NextSymbol.
      m->ops.Advance(m, x);
      continue;
    }
    int32_t length = 0, mode = 0;
    if (m->ops.NextSymbol(m, &length, &mode, &lit) != 0) {
      ES_LogFatal(e->sys, ES_LRLE2_ENCODER_MODULE, kNextSymbolLine);
      failed = 1;
      break;
    }
    // A positive length is a match in the given mode; otherwise the symbol is a single pixel,
    // found in lit.
    if (length > 0) {
      QueueRun(e, mode, length);
      x += length;
    } else {
      Queue(e, kLiteral, 1, e->bpp == 1 ? PixelValue<1>(lit.pixel) : PixelValue<4>(lit.pixel));
      x += 1;
    }
  }
  // Also runs after a failure, so that each StartLine has its EndLine.
  m->ops.EndLine(m, 0);
  if (failed) return -1;
  ++e->lines;
  // Comes after EndLine because the matcher was given this line to compare with. The new line then
  // takes its place.
  ES_LineStorePutSpanLine(e->store, e->previous);
  e->previous = line;
  // Emptying the queue here keeps records from spanning two lines. It needs no pixels of the line,
  // since literal values were copied when queued.
  Pack(e);
  return e->failed ? -1 : 0;
}

int Destroy(ES_Codec* c) {
  Encoder* e = Self(c);
  // Has to precede the release of the store, which takes the line back.
  DropPrevious(e);
  ES_LineStoreRelease(e->store);
  e->matcher->ops.Destroy(e->matcher);
  e->arrangement->ops.Destroy(e->arrangement);
  ES_Sys_Free(e->sys, e);
  return 0;
}

ParameterSet MakeSet(ES_MatchParams* match, int32_t bits, int32_t tagDesc, const int32_t* format) {
  ParameterSet p{};
  p.match = match;
  p.bits = bits;
  p.tagDescriptor = tagDesc;
  std::memcpy(p.format, format, sizeof p.format);
  return p;
}

}  // namespace

// The table is filled by position, so the order must follow the members of ES_CodecOps.
void ES_LRLE2EncoderInitOps(ES_CodecOps* ops) {
  *ops = {SetPageMode, EndPageMode, StartPage, EndPage, GetLine,
          ES_CodecNoPixelLine, PutLine, ES_CodecRefusePixelLine, Destroy};
}

// On success the encoder takes charge of the line store and releases it in Destroy; on failure the
// store is left alone. The output remains the caller's in both cases.
ES_Codec* ES_LRLE2EncoderCreate(int32_t planeMode, const ES_BufferNeeds* needs, int32_t inputKind,
                                int32_t bits1, int32_t tagDesc1, const int32_t* format1,
                                ES_MatchParams* match1, int32_t bits2, int32_t tagDesc2,
                                const int32_t* format2, ES_MatchParams* match2,
                                ES_LineStore* lineStore, ES_StreamGroup* output, void* reserved,
                                const uint8_t* tagMap16, const uint8_t* byteMap256, ES_Sys* sys) {
  if (needs == nullptr || format1 == nullptr || format2 == nullptr || match1 == nullptr ||
      match2 == nullptr || lineStore == nullptr || output == nullptr)
    return nullptr;
  // Writes into the caller's match blocks, and does so before the matcher and the arrangement are
  // created, because the arrangement is chosen from them. A plane mode of 0 keeps what the blocks
  // already hold.
  if (planeMode != 0) {
    match1->word[ES_MATCH_PLANE_MODE] = planeMode;
    match2->word[ES_MATCH_PLANE_MODE] = planeMode;
  }
  auto* e = static_cast<Encoder*>(ES_Sys_Alloc(sys, sizeof(Encoder)));
  if (e == nullptr) return nullptr;
  std::memset(e, 0, sizeof *e);
  ES_LRLE2EncoderInitOps(&e->pub.ops);
  e->planeMode = planeMode;
  e->needs = *needs;
  e->inputKind = inputKind;
  e->sets[0] = MakeSet(match1, bits1, tagDesc1, format1);
  e->sets[1] = MakeSet(match2, bits2, tagDesc2, format2);
  e->store = lineStore;
  e->output = output;
  e->reserved = reserved;
  e->tagMap = tagMap16;
  e->byteMap = byteMap256;
  e->sys = sys;
  e->pageMode = ES_NO_PAGE_MODE;
  e->matcher =
      ES_LRLE2StrictMatchCreate(format1, format2, match1, match2, needs, byteMap256, sys);
  if (e->matcher == nullptr) {
    ES_Sys_Free(sys, e);
    return nullptr;
  }
  const ES_ALLA2HuffmanSet s1{bits1, tagDesc1, format1, match1};
  const ES_ALLA2HuffmanSet s2{bits2, tagDesc2, format2, match2};
  e->arrangement = ES_LRLE2HuffmanCreate(s1, s2, output, sys);
  // Also the outcome when the two blocks disagree on the plane mode or name one without an
  // arrangement; what was built so far is undone in reverse order.
  if (e->arrangement == nullptr) {
    e->matcher->ops.Destroy(e->matcher);
    ES_Sys_Free(sys, e);
    return nullptr;
  }
  return &e->pub;
}
