// ALLA encoder: chooses, pixel by pixel, the longest run among the five run
// kinds (ties to the earlier trial in the order 0, 2, 1, 3, 4) or sends a
// literal, and keeps the coded line as the reference for the next one.
//
// Each line is first laid out as a row of matching keys (colour value and
// tag bits) with guard pixels on both sides, so that every trial is a plain
// comparison of two rows and never reads outside them, whatever the spans.
#include "Library/Decomposer/EdgeSink/Codec/ALLA/ES_ALLAEncoder.h"
#include "Library/Decomposer/EdgeSink/Codec/ES_CodecDefaults.h"

#include <cstring>

#include "Library/Decomposer/EdgeSink/Codec/ALLA/ES_ALLACodeStream.h"
#include "rast/sys/ES_Sys.h"

namespace {

// The guard sizes follow the reach of the trials: x-8 for 1-byte pixels on the left, x+2 on the
// right. The decoder uses the same sizes.
constexpr int kLeftGuard = 8;   // x = -8..-1
constexpr int kRightGuard = 3;  // x = W..W+2
constexpr int kNoMark = -1;

constexpr int kLineNoSpanLine = 273;

ES_ALLAEncoder* Self(ES_Codec* c) { return reinterpret_cast<ES_ALLAEncoder*>(c); }

// Bits 0 to 31 hold the colour and bits 32 and 33 the two low flag bits, so one comparison covers
// both. Colour 0x00FF8040 with flag 2 gives 0x200FF8040, which does not match the same colour with
// flag 0.
uint64_t Key(uint32_t value, uint8_t flag) { return uint64_t(value) | (uint64_t(flag & 3u) << 32); }
uint8_t ByteOf(uint64_t key, int i) { return uint8_t(key >> (8 * i)); }

uint64_t* KeyRow(ES_ALLAEncoder* e, int row) { return e->keyRows[row] + kLeftGuard; }
uint8_t* FlagRow(ES_ALLAEncoder* e, int row) { return e->flagRows[row] + kLeftGuard; }

bool ValidTagMode(int32_t perPlane, int32_t tagWord) {
  const int32_t mode = tagWord & 0xFF;
  return perPlane ? (mode == 0 || mode == 2) : (mode == 0 || mode == 8 || mode == 255);
}

bool ReadableSet(int32_t perPlane, int32_t tagWord, const int32_t* values) {
  if (!ValidTagMode(perPlane, tagWord)) return false;
  // A literal of four channels and a raw flag byte has no reader.
  return !(values[0] == ES_COLOR_KCMY && (tagWord & 0xFF) == 255);
}

// The guards take part in matching like pixels, so a run at the line edge may rest on them and the
// decoder has to produce the same ones. A white 3-byte pixel has the value 0x00FFFFFF and does not
// match the guard 0xFFFFFFFF; at the start of a page it becomes a literal with zero differences.
uint64_t GuardKey(const ES_ALLAEncoder* e) {
  const uint32_t g = e->guardByte;
  const uint32_t value = e->oneByte ? g : (g | g << 8 | g << 16 | g << 24);
  return Key(value, e->guardFlag);
}

// --- trials ----------------------------------------------------------------

struct Rows {
  const uint64_t* cur;
  const uint64_t* ref;
  const int32_t* mark;
  int32_t width;
  int32_t oneByte;
};

// All pixels of a left run equal the one before it, so a single key is compared throughout. A
// result of 0 means the kind does not match at x, as with the other trials.
int64_t CountLeft(const Rows& r, int32_t x) {
  const uint64_t k = r.cur[x - 1];
  int32_t n = x;
  while (n < r.width && r.cur[n] == k) ++n;
  return n - x;
}

int64_t CountCopy(const Rows& r, int32_t x, int32_t offset) {
  int32_t n = x;
  while (n < r.width && r.cur[n] == r.ref[n + offset]) ++n;
  return n - x;
}

// Offset 0, where a span marked 0x40 counts as matching over its whole
// remaining length without comparing.
int64_t CountUp(const Rows& r, int32_t x, bool* jumped) {
  int32_t n = x;
  while (n < r.width) {
    if (r.mark[n] != kNoMark) {
      n = r.mark[n] + 1;
      *jumped = true;
    } else if (r.cur[n] == r.ref[n]) {
      ++n;
    } else {
      break;
    }
  }
  return n - x;
}

// 1-byte pixels: the line's own pixels from x-8, so runs repeat an 8-pixel
// pattern.
int64_t CountBack8(const Rows& r, int32_t x) {
  int32_t n = x;
  while (n < r.width && r.cur[n] == r.cur[n - 8]) ++n;
  return n - x;
}

int64_t CountKind(const Rows& r, int kind, int32_t x, bool* jumped) {
  switch (kind) {
    case ES_ALLA_KIND_LEFT: return CountLeft(r, x);
    case ES_ALLA_KIND_UPLEFT: return CountCopy(r, x, -1);
    case ES_ALLA_KIND_UP: return CountUp(r, x, jumped);
    case ES_ALLA_KIND_UPRIGHT: return CountCopy(r, x, 1);
    default: return r.oneByte ? CountBack8(r, x) : CountCopy(r, x, 2);
  }
}

// Positions count from 1. The list is a permutation of the five kinds, so the 0 at the end is not
// reached for them.
int32_t PositionOf(const ES_ALLAEncoder* e, int kind) {
  for (int p = 0; p < 5; ++p)
    if (e->mtf[p] == kind) return p + 1;
  return 0;
}

// The decoder reorders its list in the same way for each run it reads; both lists have to stay
// equal. From 0, 2, 1, 3, 4 position 3 gives 1, 0, 2, 3, 4.
void MoveToFront(ES_ALLAEncoder* e, int32_t position) {
  const uint8_t kind = e->mtf[position - 1];
  for (int p = position - 1; p > 0; --p) e->mtf[p] = e->mtf[p - 1];
  e->mtf[0] = kind;
}

// Emits a run that ended; returns 1 when its symbol was 1.
int EmitRun(ES_ALLAEncoder* e, int32_t position, int64_t length) {
  // After a run the front kind cannot be named, so the symbol drops by one: position 2 is sent as
  // symbol 1.
  const int32_t symbol = position - e->skip;
  e->pending = 0;
  // Length 0 changes nothing but pending, which lets EndPage call this without checking for an
  // open run.
  if (length <= 0) return 0;
  e->symbols->ops.Run(e->symbols, symbol, length);
  if (position != 1) MoveToFront(e, position);
  // Runs are sent in pieces of at most 17057. When the last piece is a full one, the decoder keeps
  // position 1 nameable, and this must agree: 34114 is two full pieces and gives 0, while 40000
  // leaves 5886 and gives 1.
  e->skip = (length % ES_ALLA_MAX_RUN) != 0 ? 1 : 0;
  return symbol == 1 ? 1 : 0;
}

void EmitLiteral(ES_ALLAEncoder* e, const uint64_t* cur, const uint8_t* flags, int32_t x) {
  uint8_t values[4] = {0, 0, 0, 0};
  for (int c = 0; c < e->channels; ++c) {
    const int i = e->channelIndex[c];
    // The difference to the left pixel wraps modulo 256: 10 after 250 is sent as 16, and the
    // decoder adds it back to 10. At x = 0 the left pixel is the guard.
    values[c] = uint8_t(ByteOf(cur[x], i) - ByteOf(cur[x - 1], i));
  }
  uint8_t tag = 0;
  switch (e->tagMode) {
    case 8: {
      // Same two-valued tag as in the decoder. Going from 0 to 2 in the low flag bits sends 0xFF,
      // going back sends 1, and no change sends 0.
      auto code = [](uint8_t f) -> uint8_t { return (f & 3) == 2 ? 0xFF : 0; };
      tag = uint8_t(code(flags[x]) - code(flags[x - 1]));
      break;
    }
    case 255: tag = uint8_t(flags[x] - flags[x - 1]); break;
    case 2: tag = uint8_t(flags[x] & 3); break;
    default: break;
  }
  e->symbols->ops.Literal(e->symbols, values, tag);
  // After a literal each of the five kinds may follow, so position 1 can be named again.
  e->skip = 0;
}

// Lays the span line out as keys; false when an image span has no pixels.
bool LayOut(ES_ALLAEncoder* e, const ES_SpanLine* line, uint64_t* keys, uint8_t* flags,
            int32_t* mark) {
  const int32_t w = e->width;
  // Pixels that no span covers keep key 0, flag 0 and no mark.
  for (int32_t x = 0; x < w; ++x) {
    keys[x] = 0;
    flags[x] = 0;
    mark[x] = kNoMark;
  }
  for (int32_t i = 0; i < line->spanCount; ++i) {
    const ES_Span& s = line->spans[i];
    const int32_t x0 = s.x0 < 0 ? 0 : s.x0;
    const int32_t x1 = s.x1 >= w ? w - 1 : s.x1;
    if (x1 < x0) continue;
    const bool image = (s.flags & ES_SPAN_IMAGE) != 0;
    if (image && s.pixels == nullptr) return false;
    uint32_t solid = 0;
    if (!image) {
      solid = e->oneByte ? s.color[0]
              : e->inBytes == 3
                  ? uint32_t(s.color[0]) | uint32_t(s.color[1]) << 8 | uint32_t(s.color[2]) << 16
                  : uint32_t(s.color[0]) | uint32_t(s.color[1]) << 8 |
                        uint32_t(s.color[2]) << 16 | uint32_t(s.color[3]) << 24;
    }
    // Taken from the clipped end, so a jump in CountUp lands at width at the latest.
    const int32_t markEnd = (s.flags & ES_SPAN_MARK) ? x1 : kNoMark;
    for (int32_t x = x0; x <= x1; ++x) {
      uint32_t v = solid;
      if (image) {
        // Counted from the span's own start and not from the clipped one: for a span starting at
        // -2, pixel 0 is the third in its buffer.
        const uint8_t* p = s.pixels + size_t(x - s.x0) * size_t(e->inBytes);
        if (e->oneByte) {
          v = p[0];
        } else if (e->inBytes == 3) {
          // 3-byte pixels are widened with the channel map (0, 1, 2, none).
          v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
        } else {
          v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        }
      }
      keys[x] = Key(v, s.flags);
      flags[x] = s.flags;
      mark[x] = markEnd;
    }
  }
  return true;
}

void SetGuards(ES_ALLAEncoder* e, uint64_t* keys, uint8_t* flags, bool right) {
  const uint64_t g = GuardKey(e);
  const uint8_t f = uint8_t(e->guardFlag & 3);
  for (int x = -kLeftGuard; x < 0; ++x) {
    keys[x] = g;
    flags[x] = f;
  }
  if (right) {
    for (int x = e->width; x < e->width + kRightGuard; ++x) {
      keys[x] = g;
      flags[x] = f;
    }
  }
}

// Codes one laid-out row as runs and literals. A run that reaches the line end is not sent yet but
// stays pending, so that the next line can lengthen it.
void CodeLine(ES_ALLAEncoder* e) {
  const int cur = 1 - e->refRow;
  Rows r{KeyRow(e, cur), KeyRow(e, e->refRow), e->markEnd + kLeftGuard, e->width, e->oneByte};
  const uint8_t* flags = FlagRow(e, cur);
  const int32_t w = e->width;
  int32_t x = 0;
  // Balance of the two symbols whose codes swap with the mode: plus one for each run sent as
  // symbol 1, minus one for each literal.
  int d = 0;

  // The list has not changed since the run was put aside, so pendingPos still names its kind. If
  // nothing matches at x = 0, the run ended with the last line and is sent with its old length; if
  // the whole line matches, it stays pending.
  if (e->pending > 0) {
    bool jumped = false;
    const int64_t n = CountKind(r, e->mtf[e->pendingPos - 1], 0, &jumped);
    e->pending += n;
    x = int32_t(n);
    if (x < w) d += EmitRun(e, e->pendingPos, e->pending);
  }
  while (x < w) {
    int64_t best = 0;
    int32_t bestPos = 0;
    // At a marked span only the copy from directly above is tried, because its length is known
    // without comparing.
    if (r.mark[x] != kNoMark) {
      bool jumped = false;
      best = CountUp(r, x, &jumped);
      bestPos = PositionOf(e, ES_ALLA_KIND_UP);
    } else {
      bool jumped = false;
      const bool tagTwo = ((r.cur[x] >> 32) & 3) == 2;
      static constexpr int kOrder[5] = {ES_ALLA_KIND_LEFT, ES_ALLA_KIND_UP, ES_ALLA_KIND_UPLEFT,
                                        ES_ALLA_KIND_UPRIGHT, ES_ALLA_KIND_FAR};
      for (int t = 0; t < 5; ++t) {
        // The last three kinds are left out when the upward trial jumped over a marked span or the
        // pixel's tag bits are 2.
        if (t >= 2 && (jumped || tagTwo)) break;
        const int64_t n = CountKind(r, kOrder[t], x, &jumped);
        if (n > best) {
          best = n;
          bestPos = PositionOf(e, kOrder[t]);
        }
      }
    }
    // Position 1 cannot be named right after a run; that kind cannot match
    // here anyway, so this only guards the stream.
    if (e->skip && bestPos == 1) best = 0;
    if (best == 0) {
      EmitLiteral(e, r.cur, flags, x);
      ++x;
      --d;
      continue;
    }
    x += int32_t(best);
    if (x < w) {
      d += EmitRun(e, bestPos, best);
    } else {
      // Skip and the list stay as they are until EmitRun sends the run, since its symbol depends
      // on both.
      e->pending = best;
      e->pendingPos = bestPos;
    }
  }
  // A switch costs 6 bits and then saves one bit on each favoured symbol, so it takes a clear
  // surplus. Two runs of symbol 1 and twelve literals give -10, which asks for mode 1 with its
  // 1-bit literal. The choice is made from this line and applies to what is sent after it.
  if (d >= 8 || d <= -8) {
    const int favourable = d < 0 ? 1 : 0;
    if (e->symbols->mode != favourable) e->symbols->ops.Toggle(e->symbols);
  }
}

// --- operations ------------------------------------------------------------

int SetPageMode(ES_Codec* c, int32_t flag, void*) {
  ES_ALLAEncoder* e = Self(c);
  const ES_PageModeSet& set = e->sets[flag ? 0 : 1];
  e->selected = flag;
  e->depth = set.depth;
  e->tagMode = set.tagWord & 0xFF;
  e->tagOrder = int32_t(uint32_t(set.tagWord) >> 24);
  e->values = set.format;
  return 0;
}

int EndPageMode(ES_Codec* c, int32_t) {
  ES_ALLAEncoder* e = Self(c);
  e->selected = ES_NO_PAGE_MODE;
  e->values = nullptr;
  return 0;
}

ES_SpanLine* GetLine(ES_Codec* c) { return ES_LineStoreGetSpanLine(Self(c)->store); }

void DropReference(ES_ALLAEncoder* e) {
  if (e->reference != nullptr) {
    ES_LineStorePutSpanLine(e->store, e->reference);
    e->reference = nullptr;
  }
}

// Stands in for PutLine while no page is open. The line still goes back to the store, so the
// caller gives it up here too.
int PutLineClosed(ES_Codec* c, ES_SpanLine* line) {
  if (line != nullptr) ES_LineStorePutSpanLine(Self(c)->store, line);
  return 1;
}

// Takes over a non-null line whatever the result: it becomes the reference or returns to the
// store. Returns 0 when coded, -1 for null or a line beyond the height, and 1 when the line is
// refused or a stream has failed.
int PutLine(ES_Codec* c, ES_SpanLine* line) {
  ES_ALLAEncoder* e = Self(c);
  if (line == nullptr) return -1;
  if (!e->pageOpen || !e->coding) return PutLineClosed(c, line);
  if (e->lines >= e->height) {
    ES_LineStorePutSpanLine(e->store, line);
    return -1;
  }
  // The keys go into the row that is not the reference. The guards must be in place before
  // CodeLine, and the rows swap only after it.
  const int cur = 1 - e->refRow;
  if (!LayOut(e, line, KeyRow(e, cur), FlagRow(e, cur), e->markEnd + kLeftGuard)) {
    ES_LineStorePutSpanLine(e->store, line);
    return 1;
  }
  SetGuards(e, KeyRow(e, cur), FlagRow(e, cur), false);
  SetGuards(e, KeyRow(e, e->refRow), FlagRow(e, e->refRow), true);
  CodeLine(e);
  ++e->lines;
  DropReference(e);
  e->reference = line;
  e->refRow = cur;
  for (int p = 0; p < e->symbols->planes; ++p)
    if (e->symbols->stream[p].failed) return 1;
  return 0;
}

// Opens a page, after SetPageMode has chosen a set. The refusing PutLine goes in before the store
// is asked for a line and the coding one only at the end, so a call that fails in between leaves
// lines refused.
int StartPage(ES_Codec* c, int32_t width, int32_t height, const int32_t* record) {
  ES_ALLAEncoder* e = Self(c);
  if (e->selected == ES_NO_PAGE_MODE || e->values == nullptr) return -1;
  // Span ends are 16-bit and the rows have a fixed size, which sets the two limits on the width.
  if (record == nullptr || width < 1 || width > e->rowCapacity || width > INT16_MAX ||
      height < 0) {
    ES_LogFatal(e->pool, ES_ALLA_ENCODER_SOURCE, 262);
    return -1;
  }
  std::memcpy(e->record, record, sizeof e->record);
  e->width = width;
  e->height = height;
  e->lines = 0;
  e->pending = 0;
  e->pendingPos = 1;
  e->skip = 0;
  e->base.ops.PutLine = PutLineClosed;
  e->pageOpen = 0;

  DropReference(e);
  e->reference = ES_LineStoreGetSpanLine(e->store);
  if (e->reference == nullptr) {
    ES_LogFatal(e->pool, ES_ALLA_ENCODER_SOURCE, kLineNoSpanLine);
    return -1;
  }

  const int32_t type = e->values[0];
  // An unsupported type or a failed Init does not fail this call. It clears coding, after which
  // PutLine hands lines back with 1 and EndPage returns -1.
  e->coding = 1;
  e->oneByte = 0;
  e->inBytes = 4;
  e->guardByte = e->perPlane ? 0 : 0xFF;
  const int32_t tm = e->tagMode;
  // The guard flags are masked to two bits where they are used, so 0xFF acts as 3.
  e->guardFlag = (tm == 1 || tm == 2 || tm == 4 || tm == 8) ? 2 : 0xFF;
  if (type == 0 || type == 1) {
    e->oneByte = 1;
    e->inBytes = 1;
    e->guardByte = 0;
    e->guardFlag = 0;
    e->channels = 1;
    e->channelIndex[0] = 0;
  } else if (type == 2 || type == 3) {
    e->inBytes = record[1];
    if (e->inBytes != 3 && e->inBytes != 4) e->coding = 0;
    e->channels = 3;
    const int first = record[2] == 1 ? 1 : 0;
    for (int i = 0; i < 3; ++i) e->channelIndex[i] = first + i;
  } else if (type == 4) {
    e->channels = 4;
    for (int i = 0; i < 4; ++i) e->channelIndex[i] = i;
  } else {
    e->coding = 0;
    e->channels = 1;
  }
  e->bytesPerLine = e->oneByte ? width : 4 * width;

  if (e->coding &&
      e->symbols->ops.Init(e->symbols, e->output, e->channels, e->tagMode != 0, e->tagOrder) != 0)
    e->coding = 0;

  // The synthetic first line: one solid span of the guard value.
  ES_SpanLine* ref = e->reference;
  ref->spanCount = 1;
  ref->imageKind = ES_LINE_SOLID;
  ES_Span& s = ref->spans[0];
  s = ES_Span{};
  s.flags = uint8_t(e->guardFlag & 3);
  s.x0 = 0;
  s.x1 = int16_t(width - 1);
  std::memset(s.color, e->guardByte, e->oneByte ? 1 : 4);
  // The first line is matched against this row, which has to equal the decoder's first reference.
  uint64_t* keys = KeyRow(e, e->refRow);
  uint8_t* flags = FlagRow(e, e->refRow);
  for (int32_t x = 0; x < width; ++x) {
    keys[x] = GuardKey(e);
    flags[x] = uint8_t(e->guardFlag & 3);
  }
  SetGuards(e, keys, flags, true);

  for (int p = 0; p < 5; ++p) e->mtf[p] = ES_ALLA_INITIAL_MTF[size_t(p)];
  e->pageOpen = 1;
  e->base.ops.PutLine = PutLine;
  return 0;
}

// Closes the page and returns the result of the symbol writer's Flush, or -1 when lines are
// missing, the page was not coded or writing failed.
int EndPage(ES_Codec* c) {
  ES_ALLAEncoder* e = Self(c);
  if (!e->pageOpen || e->lines != e->height) return -1;
  e->pageOpen = 0;
  e->base.ops.PutLine = PutLineClosed;
  DropReference(e);
  if (!e->coding) return -1;
  // A run that reached the end of the last line is still pending and has to be sent before the end
  // mark. The output is reset last, once Flush has run.
  EmitRun(e, e->pendingPos, e->pending);
  e->symbols->ops.EndOfPage(e->symbols);
  const int32_t n = e->symbols->ops.Flush(e->symbols);
  if (e->output->ops.Reset(e->output) != 0 || n < 0) return -1;
  return n;
}

int Destroy(ES_Codec* c) {
  ES_ALLAEncoder* e = Self(c);
  // The reference line goes back before the store is released.
  DropReference(e);
  ES_LineStoreRelease(e->store);
  if (e->symbols != nullptr) e->symbols->ops.Destroy(e->symbols);
  for (int i = 0; i < 2; ++i) {
    ES_Sys_Free(e->pool, e->keyRows[i]);
    ES_Sys_Free(e->pool, e->flagRows[i]);
  }
  ES_Sys_Free(e->pool, e->markEnd);
  ES_Sys_Free(e->pool, e);
  return 0;
}

}  // namespace

void ES_ALLAEncoderInitOps(ES_ALLAEncoder* e) {
  ES_CodecOps& ops = e->base.ops;
  ops.SetPageMode = SetPageMode;
  ops.EndPageMode = EndPageMode;
  ops.StartPage = StartPage;
  ops.EndPage = EndPage;
  ops.GetLine = GetLine;
  if (ops.GetPixelLine == nullptr) ops.GetPixelLine = ES_CodecNoPixelLine;
  // Follows the page state, so running this again during a page keeps lines going to the coder.
  ops.PutLine = e->pageOpen ? PutLine : PutLineClosed;
  ops.PutPixelLine = ES_CodecRefusePixelLine;
  ops.Destroy = Destroy;
}

ES_ALLAEncoder* ES_ALLAEncoderCreate(int32_t perPlane, int32_t aDepth, int32_t aTagWord,
                                     const int32_t* aValues, int32_t bDepth, int32_t bTagWord,
                                     const int32_t* bValues, ES_LineStore* store,
                                     ES_Writer* output, void*, ES_Sys* pool) {
  if (store == nullptr || output == nullptr || aValues == nullptr || bValues == nullptr)
    return nullptr;
  // Both sets are checked here, before anything is allocated, so SetPageMode can switch between
  // them without a check.
  if (!ReadableSet(perPlane, aTagWord, aValues) || !ReadableSet(perPlane, bTagWord, bValues))
    return nullptr;
  auto* e = static_cast<ES_ALLAEncoder*>(ES_Sys_Alloc(pool, sizeof(ES_ALLAEncoder)));
  if (e == nullptr) return nullptr;
  *e = ES_ALLAEncoder{};
  e->pool = pool;
  e->store = store;
  e->output = output;
  e->perPlane = perPlane ? 1 : 0;
  e->sets[0] = ES_PageModeSet{aDepth, aTagWord, {aValues[0], aValues[1], aValues[2], aValues[3]}};
  e->sets[1] = ES_PageModeSet{bDepth, bTagWord, {bValues[0], bValues[1], bValues[2], bValues[3]}};
  e->selected = ES_NO_PAGE_MODE;
  e->rowCapacity = store->widenedWidth;
  // Room for the widest line of the store plus both guards. There are two rows of keys and flags,
  // for the current line and the reference, but one row of marks, because only the current line's
  // marks are used.
  const size_t n = size_t(e->rowCapacity) + kLeftGuard + kRightGuard;
  bool ok = e->rowCapacity > 0;
  e->symbols = perPlane ? ES_ALLAPlaneSymbolWriterCreate(pool) : ES_ALLASymbolWriterCreate(pool);
  ok = ok && e->symbols != nullptr;
  for (int i = 0; i < 2 && ok; ++i) {
    e->keyRows[i] = static_cast<uint64_t*>(ES_Sys_Alloc(pool, n * sizeof(uint64_t)));
    e->flagRows[i] = static_cast<uint8_t*>(ES_Sys_Alloc(pool, n));
    ok = e->keyRows[i] != nullptr && e->flagRows[i] != nullptr;
  }
  if (ok) {
    e->markEnd = static_cast<int32_t*>(ES_Sys_Alloc(pool, n * sizeof(int32_t)));
    ok = e->markEnd != nullptr;
  }
  if (!ok) {
    if (e->symbols != nullptr) e->symbols->ops.Destroy(e->symbols);
    for (int i = 0; i < 2; ++i) {
      ES_Sys_Free(pool, e->keyRows[i]);
      ES_Sys_Free(pool, e->flagRows[i]);
    }
    ES_Sys_Free(pool, e->markEnd);
    ES_Sys_Free(pool, e);
    return nullptr;
  }
  // The store reference is taken only when nothing can fail any more, so the failure paths above
  // have none to return. Destroy releases it.
  ES_LineStoreAddRef(store);
  ES_ALLAEncoderInitOps(e);
  return e;
}

void ES_ALLAEncoderGetByteCounts(const ES_ALLAEncoder* e, int32_t counts[4]) {
  ES_ALLASymbolWriterByteCounts(e->symbols, counts);
}
