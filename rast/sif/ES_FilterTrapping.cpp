// Trapping filter of the older chain.
#include "rast/sif/ES_FilterTrapping.h"

#include <cstring>

#include "Library/Decomposer/EdgeSink/Codec/ES_CodecDefaults.h"
#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "rast/sys/ES_Sys.h"

namespace {

// Finds borders between two colours in a sliding window of four lines and recolours a few pixels
// on either side. PutLine queues each span line, copies its pixels into the input and output
// windows and scans the row before the newest, so that a row below is known. Decisions read the
// input window and changes go to the output window. A line is handed on from the output window
// once no later scan can reach it, and EndPage passes on those still queued. SetPageMode must come
// before StartPage, and a non-zero mode passes lines through unchanged.
constexpr int kRows = 4;
constexpr int kCreatePoint = 359;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0;
constexpr uint32_t kTagged = 0xFFu << 24;
constexpr uint8_t kTagValues[4] = {0, 0, 0xFF, 0};
// Percentages indexed by a channel value divided by 16, so the 16 entries cover 0 to 255; the
// darker that value, the stronger the reduction.
constexpr int kPct[16] = {88, 88, 88, 89, 89, 89, 90, 90, 91, 92, 93, 94, 95, 96, 97, 98};

struct Set {
  int32_t depth;
  int32_t format[4];
};

// Window words: the tag byte in bits 24-31 over the colour 0xRRGGBB.
struct Trapping {
  // Must stay first, because Self casts the codec pointer to this struct.
  ES_Codec base;
  const ES_BufferNeeds* needs;
  ES_Sys* sys;
  ES_LineStore* store;
  int32_t inputKind;
  ES_TrapThresholds thresholds;
  Set sets[2];
  int32_t pageMode;
  const Set* active;
  int32_t width, height;
  int32_t lines;
  int32_t rows;  // rows scanned
  bool passThrough;
  bool tagFirst;  // layout 1: tag in byte 0
  // Set while the scan is inside a stretch of tagged pixels. It limits the left-right test to the
  // stretch's first pixel and keeps Horizontal from touching the rows above and below.
  bool run;
  // Pixels as they arrived; out holds the same rows with the recoloured pixels. Both point into
  // block.
  uint32_t* in[kRows];
  uint32_t* out[kRows];
  uint32_t* block;
  // Lines accepted but not yet handed on, oldest first.
  ES_SpanLine* queue[kRows];
  int32_t queued;
};

Trapping* Self(ES_Codec* c) { return reinterpret_cast<Trapping*>(c); }

inline uint32_t Colour(uint32_t w) { return w & 0xFFFFFF; }
inline bool Tagged(uint32_t w) { return (w & kTagged) == kTagged; }
inline int Ch(uint32_t c, int i) { return int((c >> (16 - 8 * i)) & 0xFF); }
inline uint32_t Rgb(const int v[3]) {
  return (uint32_t(v[0] & 0xFF) << 16) | (uint32_t(v[1] & 0xFF) << 8) | uint32_t(v[2] & 0xFF);
}
inline bool Grey(uint32_t c) { return Ch(c, 0) == Ch(c, 1) && Ch(c, 1) == Ch(c, 2); }

bool Light(const ES_TrapThresholds& t, int channel, int v) {
  const int limit = channel == 0 ? t.r : channel == 1 ? t.g : t.b;
  return v > limit;
}

// All three differences must be under 16: 100, 110, 120 fails because its ends are 20 apart.
bool NearGrey(uint32_t c) {
  auto d = [](int a, int b) { return a > b ? a - b : b - a; };
  return d(Ch(c, 0), Ch(c, 1)) < 16 && d(Ch(c, 1), Ch(c, 2)) < 16 && d(Ch(c, 0), Ch(c, 2)) < 16;
}

// One side black, the other colour c.
bool RuleK(uint32_t c, const ES_TrapThresholds& t, uint32_t* blackSide, uint32_t* cSide) {
  // A grey next to black is left alone.
  if (Grey(c)) return false;
  bool anyLight = false, allLow = true;
  for (int i = 0; i < 3; ++i) {
    anyLight = anyLight || Light(t, i, Ch(c, i));
    allLow = allLow && Ch(c, i) <= 128;
  }
  // With the limits 240, 240, 210, the colour 250, 100, 5 has a light channel, so the step is 13:
  // black becomes 13, 0, 0 and the colour 237, 87, 5, where 5 is too small to reduce. With no
  // light channel the step is 26, and a colour with no channel above 128 gets no trap.
  int k = 13;
  if (!anyLight) {
    if (allLow) return false;
    k = 26;
  }
  int b[3], s[3];
  for (int i = 0; i < 3; ++i) {
    const int v = Ch(c, i);
    b[i] = Light(t, i, v) ? 13 : 0;
    s[i] = v >= k ? v - k : v;
  }
  *blackSide = Rgb(b);
  *cSide = Rgb(s);
  return true;
}

// Grey g against a chromatic colour c: the grey side darkens to 95 %, the
// colour side by 13.
bool GreyRule(int g, uint32_t c, uint32_t* greySide, uint32_t* cSide) {
  if (NearGrey(c)) return false;
  // For grey 200 against 255, 100, 5 the grey side becomes 200, 190, 190, since a channel at 255
  // in the colour keeps the grey. The colour side becomes 242, 87, 13, because values under 13 are
  // set to 13.
  const int e = g * 95 / 100;
  int gs[3], cs[3];
  for (int i = 0; i < 3; ++i) {
    const int v = Ch(c, i);
    gs[i] = v == 255 ? g : e;
    cs[i] = v < 13 ? 13 : v - 13;
  }
  *greySide = Rgb(gs);
  *cSide = Rgb(cs);
  return true;
}

}  // namespace

// Value 4 gets lower limits, so more channel values count as light.
ES_TrapThresholds ES_FilterTrappingThresholds(int32_t value) {
  return value == 4 ? ES_TrapThresholds{230, 235, 195} : ES_TrapThresholds{240, 240, 210};
}

// Chooses the replacement for each side: first always belongs to a and second to b. Returns false,
// leaving both outputs unset, when either colour is white, both are equal or no rule applies.
bool ES_FilterTrappingColours(uint32_t a, uint32_t b, const ES_TrapThresholds& t,
                              uint32_t* first, uint32_t* second) {
  a &= kWhite;
  b &= kWhite;
  if (a == kWhite || b == kWhite || a == b) return false;
  if (a == kBlack) return RuleK(b, t, first, second);
  // The outputs are swapped along with the inputs, so first still belongs to a.
  if (b == kBlack) return RuleK(a, t, second, first);
  if (Grey(a)) return GreyRule(Ch(a, 0), b, first, second);
  if (!Grey(b)) {
    bool split = false;
    // Tries each split of the channels into two non-empty groups, bit i of s giving channel i to
    // a. The channels of a must be light in a and the rest light in b: 250, 250, 30 against 30,
    // 30, 250 fits at s = 3.
    for (unsigned s = 1; s < 7 && !split; ++s) {
      bool fits = true;
      for (int i = 0; i < 3 && fits; ++i)
        fits = (s & (1u << i)) != 0 ? Light(t, i, Ch(a, i)) : Light(t, i, Ch(b, i));
      split = fits;
    }
    if (!split) return false;
    int one[3], two[3];
    for (int i = 0; i < 3; ++i) {
      const int x = Ch(a, i), y = Ch(b, i);
      const bool lx = Light(t, i, x), ly = Light(t, i, y);
      // A channel that is light on one side only is reduced by the other side's value: 250 against
      // 30 uses entry 1, 88 %, and becomes 220. Otherwise it is kept.
      one[i] = lx && !ly ? kPct[y / 16] * x / 100 : x;
      two[i] = !lx && ly ? kPct[x / 16] * y / 100 : y;
    }
    *first = Rgb(one);
    *second = Rgb(two);
    return true;
  }
  return GreyRule(Ch(b, 0), a, second, first);
}

namespace {

// --- the scan ---------------------------------------------------------------

// Window rows: 0 two above the current row, 1 above, 2 current, 3 below.
constexpr int kCur = 2;

// One pass over the current row. Comparisons use the input window, so a pixel recoloured earlier
// never affects a later decision.
struct Scan {
  Trapping* t;
  int32_t width;
  bool haveAbove;   // row 1 holds a processed line
  bool haveAbove2;  // row 0 too
  bool lastRow;

  uint32_t In(int row, int32_t x) const { return t->in[row][x]; }
  uint32_t InColour(int row, int32_t x) const { return Colour(t->in[row][x]); }
  void Put(int row, int32_t x, uint32_t colour) {
    uint32_t& w = t->out[row][x];
    // Only the colour changes; the tag byte stays.
    w = (w & kTagged) | colour;
  }
  // Along a row from x in direction step, at most n pixels, while the input
  // holds colour c; the window's edges end every walk.
  void Along(int row, int32_t x, int step, int n, uint32_t c, uint32_t trap) {
    for (int i = 0; i < n; ++i, x += step) {
      if (x < 0 || x >= width || InColour(row, x) != c) return;
      Put(row, x, trap);
    }
  }
  // The rows above exist only after that many rows have been scanned; the current row and the one
  // below are taken as present.
  bool RowExists(int row) const {
    if (row == 1) return haveAbove;
    if (row == 0) return haveAbove2;
    return row == kCur || row == 3;
  }
  void ASide(int row, int32_t x, uint32_t a, uint32_t t1) {
    if (RowExists(row)) Along(row, x, 1, 2, a, t1);
  }
  void BSide(int row, int32_t x, uint32_t b, uint32_t t2, bool withX) {
    if (!RowExists(row)) return;
    // The walk to the left starts at x - 1, so x itself is handled here, when that row holds b
    // there too.
    if (withX && x < width && InColour(row, x) == b) Put(row, x, t2);
    Along(row, x - 1, -1, 2, b, t2);
  }

  // Sorts the pixel pairs above and below the border by which side's colour continues there. Codes
  // 1 to 4 mean b above, b below, a above and a below; 5 is b both ways, 6 a both ways, 7 b above
  // with a below, 8 a above with b below, and 0 nothing to extend. Reads x - 1, so x must be at
  // least 1.
  int Shape(int32_t x, uint32_t a, uint32_t b) const {
    const uint32_t ul = haveAbove ? InColour(1, x - 1) : 0, u = haveAbove ? InColour(1, x) : 0;
    const uint32_t dl = InColour(3, x - 1), d = InColour(3, x);
    if (!haveAbove) return d != dl ? 0 : (dl == a ? 4 : 2);
    if (lastRow) return u != ul ? 0 : (ul == a ? 3 : 1);
    const bool up = u == a, down = d == a;
    if (ul == b) {
      if (dl != b) return up ? (down ? 4 : 0) : (down ? 7 : 1);
      return up ? (down ? 0 : 2) : (down ? 1 : 5);
    }
    if (dl != b) return up ? (down ? 6 : 3) : (down ? 4 : 0);
    return up ? (down ? 3 : 8) : (down ? 0 : 2);
  }

  // Treats the border between x - 1 and x: up to two pixels on each side in this row, then in the
  // neighbouring rows as Shape directs. Returns whether a rule applied, which lets Step skip the
  // vertical test.
  bool Horizontal(int32_t x) {
    const uint32_t a = InColour(kCur, x), b = InColour(kCur, x - 1);
    uint32_t t1 = 0, t2 = 0;
    if (!ES_FilterTrappingColours(a, b, t->thresholds, &t1, &t2)) return false;
    Along(kCur, x, 1, 2, a, t1);
    Along(kCur, x - 1, -1, 2, b, t2);
    if (t->run) return true;
    const int shape = Shape(x, a, b);
    const bool aboveB = shape == 1 || shape == 5 || shape == 7;
    const bool aboveA = shape == 3 || shape == 6 || shape == 8;
    const bool belowB = shape == 2 || shape == 5 || shape == 8;
    const bool belowA = shape == 4 || shape == 6 || shape == 7;
    // Upwards the trap reaches two rows, downwards only one.
    for (int row = 1; row >= 0; --row) {
      if (aboveB) BSide(row, x, b, t2, true);
      if (aboveA) ASide(row, x, a, t1);
    }
    if (belowB) BSide(3, x, b, t2, false);
    if (belowA) ASide(3, x, a, t1);
    return true;
  }

  // Treats the border between this row and the one above in column x: this pixel, the one below if
  // it has the same colour, and up to two above.
  void Vertical(int32_t x) {
    const uint32_t a = InColour(kCur, x), b = InColour(1, x);
    uint32_t t1 = 0, t2 = 0;
    if (!ES_FilterTrappingColours(a, b, t->thresholds, &t1, &t2)) return;
    Put(kCur, x, t1);
    if (InColour(3, x) == a) Put(3, x, t1);
    if (InColour(1, x) == b) {
      Put(1, x, t2);
      if (haveAbove2 && InColour(0, x) == b) Put(0, x, t2);
    }
  }

  // One scan step at x: the pixels to advance.
  int32_t Step(int32_t x) {
    const uint32_t w = In(kCur, x);
    const uint32_t p = Colour(w);
    const uint32_t l = x > 0 ? InColour(kCur, x - 1) : 0;
    const uint32_t u = haveAbove ? InColour(1, x) : 0;
    if (Tagged(w)) {
      bool applied = false;
      if (!t->run) {
        t->run = true;
        // run is already set, so Horizontal stays within this row.
        if (x > 0 && p != l && p != kWhite && l != kWhite) applied = Horizontal(x);
      }
      // Where the row above is tagged as well, the whole stretch tagged in both rows is skipped.
      // Clearing run makes a tagged pixel after it count as a new start.
      if (haveAbove && Tagged(In(1, x))) {
        t->run = false;
        int32_t n = 1;
        while (x + n < width && Tagged(In(kCur, x + n)) && Tagged(In(1, x + n))) ++n;
        return n;
      }
      if (!haveAbove || applied || p == u || p == kWhite || u == kWhite) return 1;
      Vertical(x);
      return 1;
    }
    t->run = false;
    // White is skipped in one step, but a tagged white pixel ends the skip just behind itself with
    // run set. For white from 10 to 19 with a tag at 15, the step is 6 and the scan resumes at 16.
    if (p == kWhite) {
      int32_t k = x;
      while (k < width && Colour(In(kCur, k)) == kWhite) {
        if (Tagged(In(kCur, k))) {
          t->run = true;
          ++k;
          break;
        }
        ++k;
      }
      return k - x;
    }
    if (x > 0 && p != l && l != kWhite) {
      // A pixel gets at most one treatment: the vertical test follows only if no horizontal rule
      // applied.
      const bool applied = Horizontal(x);
      if (!haveAbove || applied) return 1;
    } else if (!haveAbove) {
      return 1;
    }
    if (p != u && u != kWhite) Vertical(x);
    return 1;
  }
};

void Process(Trapping* t) {
  // The current row needs a row below it, so scanning starts with the second line.
  if (t->lines < 2) return;
  Scan s{t, t->width, t->rows >= 1, t->rows >= 2, t->lines - 2 == t->height - 1};
  t->run = false;
  for (int32_t x = 0; x < t->width;) x += s.Step(x);
  ++t->rows;
}

// --- window and lines -------------------------------------------------------

void ToWords(const Trapping* t, const uint8_t* p, uint32_t* w) {
  for (int32_t x = 0; x < t->width; ++x, p += 4) {
    const uint8_t tag = t->tagFirst ? p[0] : p[3];
    const uint8_t* c = t->tagFirst ? p + 1 : p;
    w[x] = (uint32_t(tag) << 24) | (uint32_t(c[0]) << 16) | (uint32_t(c[1]) << 8) | c[2];
  }
}

void FromWords(const Trapping* t, const uint32_t* w, uint8_t* p) {
  for (int32_t x = 0; x < t->width; ++x, p += 4) {
    uint8_t* c = t->tagFirst ? p + 1 : p;
    c[0] = uint8_t(w[x] >> 16);
    c[1] = uint8_t(w[x] >> 8);
    c[2] = uint8_t(w[x]);
    (t->tagFirst ? p[0] : p[3]) = uint8_t(w[x] >> 24);
  }
}

// Rotates the pointers without copying pixels; the oldest row's memory is reused for the newest
// line.
void Shift(uint32_t** rows) {
  uint32_t* first = rows[0];
  for (int i = 0; i < kRows - 1; ++i) rows[i] = rows[i + 1];
  rows[kRows - 1] = first;
}

// Removes the oldest queued line and writes window row row into its pixels, so row must be the one
// that line occupies.
int HandOn(Trapping* t, int row) {
  ES_SpanLine* line = t->queue[0];
  for (int i = 0; i < t->queued - 1; ++i) t->queue[i] = t->queue[i + 1];
  t->queue[--t->queued] = nullptr;
  FromWords(t, t->out[row], line->pixels);
  return t->base.next->ops.PutLine(t->base.next, line);
}

void ReleaseQueue(Trapping* t) {
  for (int i = 0; i < t->queued; ++i) ES_LineStorePutSpanLine(t->store, t->queue[i]);
  t->queued = 0;
}

// A null block also tells PutLine and EndPage that no page is open for trapping.
void ReleaseWindows(Trapping* t) {
  if (t->block != nullptr) ES_Sys_Free(t->sys, t->block);
  t->block = nullptr;
}

// --- operations -------------------------------------------------------------

int SetPageMode(ES_Codec* c, int32_t flag, void* context) {
  Trapping* t = Self(c);
  t->pageMode = flag;
  t->active = &t->sets[flag != 0 ? 0 : 1];
  return t->base.next->ops.SetPageMode(t->base.next, flag, context);
}

int EndPageMode(ES_Codec* c, int32_t reserved) {
  Trapping* t = Self(c);
  t->pageMode = ES_NO_PAGE_MODE;
  t->active = nullptr;
  return t->base.next->ops.EndPageMode(t->base.next, reserved);
}

int StartPage(ES_Codec* c, int32_t width, int32_t height, const int32_t* colour) {
  Trapping* t = Self(c);
  if (t->active == nullptr || width < 1 || height < 1 || width > t->store->width) return -1;
  // Lines and windows left from a page that never ended are given back first.
  ReleaseQueue(t);
  ReleaseWindows(t);
  t->width = width;
  t->height = height;
  t->lines = 0;
  t->rows = 0;
  t->run = false;
  t->passThrough = t->pageMode != 0;
  if (t->passThrough) return t->base.next->ops.StartPage(t->base.next, width, height, colour);
  // The window hands on queued span lines: pixel-line input has none.
  if (t->inputKind != ES_KIND_SPAN) return -1;
  // Layout 1 has the tag byte before the colour bytes, layout 2 after them; others are refused.
  const int32_t layout = t->active->format[ES_FMT_PAD];
  if (layout != 1 && layout != 2) return -1;
  t->tagFirst = layout == 1;
  // Four input and four output rows share one allocation: a width of 1000 takes 8000 words.
  const size_t words = size_t(width) * 2 * kRows;
  t->block = static_cast<uint32_t*>(ES_Sys_Alloc(t->sys, words * sizeof(uint32_t)));
  if (t->block == nullptr) return -1;
  std::memset(t->block, 0, words * sizeof(uint32_t));
  for (int i = 0; i < kRows; ++i) {
    t->in[i] = t->block + size_t(i) * size_t(width);
    t->out[i] = t->block + size_t(kRows + i) * size_t(width);
  }
  return t->base.next->ops.StartPage(t->base.next, width, height, colour);
}

int PutLine(ES_Codec* c, ES_SpanLine* line) {
  Trapping* t = Self(c);
  if (line == nullptr) return -1;
  if (t->passThrough) {
    ++t->lines;
    return t->base.next->ops.PutLine(t->base.next, line);
  }
  if (t->block == nullptr || t->lines >= t->height ||
      ES_SpanLineSetTagChannel(line, t->active->format, kTagValues) != 0) {
    ES_LineStorePutSpanLine(t->store, line);
    return -1;
  }
  // The recoloured pixels are written into the line's own buffer, so every span is turned into an
  // image span pointing there, at four bytes per pixel.
  for (int32_t i = 0; i < line->spanCount; ++i) {
    ES_Span& s = line->spans[i];
    s.flags = uint8_t((s.flags & ~ES_SPAN_MARK) | ES_SPAN_IMAGE);
    s.pixels = line->pixels + int64_t(s.x0) * 4;
  }
  line->imageKind = ES_LINE_IMAGE;
  t->queue[t->queued++] = line;
  Shift(t->in);
  Shift(t->out);
  ToWords(t, line->pixels, t->in[kRows - 1]);
  // The output row starts as a copy, so pixels that no rule touches leave unchanged.
  std::memcpy(t->out[kRows - 1], t->in[kRows - 1], size_t(t->width) * sizeof(uint32_t));
  ++t->lines;
  Process(t);
  // A scan writes at most two rows above the current one, so row 0 is final after this scan. The
  // fourth line releases the first, and from then on three stay queued between calls.
  if (t->lines < kRows) return 0;
  return HandOn(t, 0);
}

int PutPixelLine(ES_Codec* c, ES_PixelLine* line) {
  Trapping* t = Self(c);
  if (t->passThrough) {
    ++t->lines;
    return t->base.next->ops.PutPixelLine(t->base.next, line);
  }
  // The refused line is still given back to the store.
  if (line != nullptr) ES_LineStorePutPixelLine(t->store, line);
  return -1;
}

int EndPage(ES_Codec* c) {
  Trapping* t = Self(c);
  if (t->passThrough) {
    if (t->lines != t->height) return -1;
    return t->base.next->ops.EndPage(t->base.next);
  }
  if (t->lines != t->height || t->block == nullptr) {
    ReleaseQueue(t);
    ReleaseWindows(t);
    return -1;
  }
  // The queued lines are the page's last ones, in window rows 4 - n .. 3.
  int result = 0;
  // Taken before the loop because HandOn lowers queued. A ten-line page has three lines left, in
  // rows 1 to 3.
  const int n = t->queued;
  // The loop goes on after a failure, so no line stays in the queue.
  for (int row = kRows - n; row < kRows; ++row)
    if (HandOn(t, row) < 0) result = -1;
  ReleaseWindows(t);
  if (result != 0) return -1;
  return t->base.next->ops.EndPage(t->base.next);
}

int Destroy(ES_Codec* c) {
  Trapping* t = Self(c);
  // Queued lines go back while this filter still holds its store reference.
  ReleaseQueue(t);
  ReleaseWindows(t);
  ES_LineStoreRelease(t->store);
  ES_Sys_Free(t->sys, t);
  return 0;
}

Set MakeSet(int32_t depth, const int32_t* format) {
  Set s{};
  s.depth = depth;
  if (format != nullptr) std::memcpy(s.format, format, sizeof s.format);
  return s;
}

}  // namespace

ES_Codec* ES_FilterTrappingCreate(const ES_BufferNeeds* needs, int32_t value, int32_t inputKind,
                                  int32_t depthA, const int32_t* formatA, int32_t depthB,
                                  const int32_t* formatB, ES_Codec* next, ES_LineStore* store,
                                  ES_Sys* services) {
  if (needs == nullptr || store == nullptr || next == nullptr) return nullptr;
  if ((needs->inputKinds & inputKind) == 0) {
    ES_LogFatal(services, ES_TRAPPING_MODULE, kCreatePoint);
    return nullptr;
  }
  auto* t = static_cast<Trapping*>(ES_Sys_Alloc(services, sizeof(Trapping)));
  if (t == nullptr) return nullptr;
  // Zeroing leaves the queue empty and block null, so Destroy works even if no page was started.
  std::memset(static_cast<void*>(t), 0, sizeof *t);
  t->base.next = next;
  t->needs = needs;
  t->sys = services;
  t->store = ES_LineStoreAddRef(store);
  t->inputKind = inputKind;
  t->thresholds = ES_FilterTrappingThresholds(value);
  t->sets[0] = MakeSet(depthA, formatA);
  t->sets[1] = MakeSet(depthB, formatB);
  t->pageMode = ES_NO_PAGE_MODE;
  ES_CodecOps& ops = t->base.ops;
  ops.SetPageMode = SetPageMode;
  ops.EndPageMode = EndPageMode;
  ops.StartPage = StartPage;
  ops.EndPage = EndPage;
  ops.GetLine = ES_CodecNoLine;
  ops.GetPixelLine = ES_CodecNoPixelLine;
  ops.PutLine = PutLine;
  ops.PutPixelLine = PutPixelLine;
  ops.Destroy = Destroy;
  return &t->base;
}
