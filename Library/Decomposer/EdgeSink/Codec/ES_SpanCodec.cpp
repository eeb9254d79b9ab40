// The span codec: each line as a delta against the previous line, in byte
// records of runs, skips and literal pixels (format in ES_SpanCodec.h).
#include "Library/Decomposer/EdgeSink/Codec/ES_SpanCodec.h"

#include <cstring>

#include "Library/Decomposer/EdgeSink/Codec/ES_CodecDefaults.h"
#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "Library/Decomposer/EdgeSink/ES_Writer.h"
#include "rast/sys/ES_Sys.h"

namespace {

// Compresses a page of 4-byte pixels line by line. putLine has codeLine compare the new line with
// the one kept in previous, and a Coder packs the differences into the shared record buffer, which
// is then written behind a header. Blank lines produce no records; they are counted and travel in
// the header of the next line that has data, or in a closing header from endPage. The codec holds
// one store line between calls, so startPage, endPage and destroy each have to hand it back.
constexpr const char* kModule = "Library\\Decomposer\\EdgeSink\\Codec\\src\\ES_SpanCodec";
constexpr int32_t kPixel = 4;  // the codec reads 4-byte pixels
// Limits of the one-byte header in shortRecord: four bits of skip and three bits of count under
// the top bit.
constexpr int32_t kShortMaxSkip = 15;
constexpr int32_t kShortMaxCount = 7;
// Must fit in 14 bits, the width that longHeader gives to both skip and count.
constexpr int32_t kMaxField = ES_SPAN_MAX_FIELD;

// A short record never covers less than one pixel in 4 bytes and a long one
// never less than 8 pixels (or 16 skipped) in 8, so 8 bytes per pixel plus a
// few closing records bound a line.  A fixed buffer would overflow on wide
// lines, so it is sized from the line width.
size_t recordBufferSize(int32_t width) { return static_cast<size_t>(width) * 8 + 64; }

// pub has to come first for the cast in self(). The records buffer is allocated once and
// overwritten by each coded line.
struct SpanCodec {
  ES_Codec pub;
  ES_LineStore* store;
  ES_Writer* output;
  ES_Writer* second;
  ES_Sys* services;
  int32_t width, height;
  int32_t pixelRecord[4];
  int32_t linesPut;
  // Blank lines seen since the last header that was written.
  int32_t blankLines;
  uint8_t* records;
  size_t recordCapacity;
  // Owned by the codec until the next line replaces it; NULL at the start of a page, which makes
  // codeLine code without a reference.
  ES_SpanLine* previous;
};

SpanCodec* self(ES_Codec* c) { return reinterpret_cast<SpanCodec*>(c); }

// Ignores the fourth byte, so pixels that differ only there count as equal and the difference is
// not coded.
bool samePixel(const uint8_t* a, const uint8_t* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// Record writer over the line's record buffer with the pending skip.
struct Coder {
  uint8_t* buf;
  size_t cap;
  size_t len = 0;
  bool overflow = false;
  int32_t skip = 0;

  // Overflow sticks: after the first record that does not fit, later ones are refused too, even
  // shorter ones, and codeLine reports -1 at the end.
  bool room(size_t n) {
    if (len + n > cap) overflow = true;
    return !overflow;
  }
  // Stores the three colour bytes in reverse order and does not check the space; the caller must
  // have asked room() first.
  void colour(const uint8_t* p) {
    buf[len++] = p[2];
    buf[len++] = p[1];
    buf[len++] = p[0];
  }
  // Skip 3 and count 5 give 0x80 | 0x18 | 0x05 = 0x9D, followed by the colour. Larger values would
  // run into the neighbouring bits, so callers test both limits first.
  void shortRecord(int32_t s, int32_t count, const uint8_t* p) {
    if (!room(4)) return;
    buf[len++] = static_cast<uint8_t>(0x80 | (s << 3) | count);
    colour(p);
  }
  // Splits the skip over three bytes and the count over two. With top 0x40, skip 1001 and count
  // 300 the bytes are 40 FA 41 2C: 1001 >> 2 is FA, its low two bits join the high bits of 300 in
  // 41, and 2C is the rest.
  void longHeader(uint8_t top, int32_t s, int32_t count) {
    buf[len++] = static_cast<uint8_t>(top | ((s >> 10) & 0x0F));
    buf[len++] = static_cast<uint8_t>((s >> 2) & 0xFF);
    buf[len++] = static_cast<uint8_t>(((s & 3) << 6) | ((count >> 8) & 0x3F));
    buf[len++] = static_cast<uint8_t>(count & 0xFF);
  }
  // Skips too long for one record go out as skip-only records first.
  int32_t takeSkip() {
    while (skip > kMaxField) {
      if (!room(4)) return 0;
      longHeader(0x40, kMaxField, 0);
      skip -= kMaxField;
    }
    int32_t s = skip;
    // The pending skip is spent here, so when a caller splits its pixels over several records only
    // the first one carries it.
    skip = 0;
    return s;
  }
  void longRun(int32_t s, int32_t count, const uint8_t* p) {
    if (!room(count > 0 ? 8 : 4)) return;
    longHeader(0x40, s, count);
    if (count > 0) {
      // A filler byte brings the header and the three colour bytes to eight.
      buf[len++] = 0;
      colour(p);
    }
  }
  void run(const uint8_t* p, int32_t count) {
    while (count > 0 && !overflow) {
      int32_t s = takeSkip();
      int32_t n = count > kMaxField ? kMaxField : count;
      // Both values must fit the short form: 8 pixels after a skip of 2 already take the long one.
      if (s <= kShortMaxSkip && n <= kShortMaxCount)
        shortRecord(s, n, p);
      else
        longRun(s, n, p);
      count -= n;
    }
  }
  void skipOnly(const uint8_t* p) {
    if (skip == 0) return;
    int32_t s = takeSkip();
    // takeSkip leaves at least 1 of a pending skip, so 0 here means that the buffer ran full.
    if (s == 0) return;
    if (s <= kShortMaxSkip)
      shortRecord(s, 0, p);
    else
      longRun(s, 0, p);
  }
  void literalBlock(const uint8_t* p, int32_t count) {
    while (count > 0 && !overflow) {
      int32_t s = takeSkip();
      int32_t n = count > kMaxField ? kMaxField : count;
      // The n % 4 filler bytes keep the block a multiple of four: 5 pixels take 4 + 15 + 1 = 20
      // bytes, 6 take 4 + 18 + 2 = 24.
      if (!room(4 + 3 * static_cast<size_t>(n) + static_cast<size_t>(n % 4))) return;
      longHeader(0x00, s, n);
      for (int32_t i = 0; i < n; ++i) colour(p + i * kPixel);
      for (int32_t i = 0; i < n % 4; ++i) buf[len++] = 0;
      p += static_cast<size_t>(n) * kPixel;
      count -= n;
    }
  }
  // A literal group; an empty group with a pending skip becomes a skip-only
  // record in the colour of p (the pixel after the group).
  void literal(const uint8_t* group, int32_t count, const uint8_t* p) {
    if (count == 0) {
      skipOnly(p);
      return;
    }
    // Up to three pixels are cheaper as short records: three take 12 bytes against 16 for a block.
    // At four both cost 16 and the block is used.
    if (count < 4 && skip <= kShortMaxSkip) {
      for (int32_t i = 0; i < count; ++i) {
        shortRecord(skip, 1, group + i * kPixel);
        // Only the first pixel follows the skip; the rest are adjacent to it.
        skip = 0;
      }
      return;
    }
    literalBlock(group, count);
  }
};

// Plain pixel coder over n pixels: literal groups and runs.
void codePlain(Coder& k, const uint8_t* p, int32_t n) {
  auto px = [p](int32_t i) { return p + static_cast<size_t>(i) * kPixel; };
  enum { Literal, Run } state = Literal;
  int32_t start = 0;
  for (int32_t i = 0; i < n; ++i) {
    const bool last = i == n - 1;
    if (state == Literal) {
      if (last) {
        k.literal(px(start), n - start, px(i));
      } else if (samePixel(px(i), px(i + 1))) {
        k.literal(px(start), i - start, px(i));
        state = Run;
        start = i;
      }
    } else if (samePixel(px(i), px(i - 1))) {
      if (last) k.run(px(start), n - start);
    } else {
      k.run(px(start), i - start);
      if (last) {
        k.literal(px(i), 1, px(i));
      } else if (samePixel(px(i), px(i + 1))) {
        start = i;
      } else {
        state = Literal;
        start = i;
      }
    }
  }
}

// Delta pixel coder: as the plain coder, with a third state that counts
// pixels equal to the pixel above (q, the previous line at the same x).
void codeDelta(Coder& k, const uint8_t* p, const uint8_t* q, int32_t n) {
  auto px = [p](int32_t i) { return p + static_cast<size_t>(i) * kPixel; };
  auto above = [q](int32_t i) { return q + static_cast<size_t>(i) * kPixel; };
  enum { Literal, Run, Skip } state = Literal;
  int32_t start = 0;
  int32_t firstSkipped = 0;
  for (int32_t i = 0; i < n; ++i) {
    const bool last = i == n - 1;
    switch (state) {
      case Literal:
        // Tested before the comparison with the line above, so a last pixel that matches it is
        // still written as a literal.
        if (last) {
          k.literal(px(start), n - start, px(i));
        } else if (samePixel(px(i), above(i))) {
          // An empty group leaves the pending skip to grow with this one.
          if (i > start) k.literal(px(start), i - start, px(i));
          state = Skip;
          firstSkipped = i;
          k.skip += 1;
        } else if (samePixel(px(i), px(i + 1))) {
          k.literal(px(start), i - start, px(i));
          state = Run;
          start = i;
        }
        break;
      case Run:
        // An open run has priority: it goes on while pixels repeat, even where they also equal the
        // line above.
        if (samePixel(px(i), px(i - 1))) {
          if (last) k.run(px(start), n - start);
          break;
        }
        k.run(px(start), i - start);
        if (last) {
          k.literal(px(i), 1, px(i));
        } else if (samePixel(px(i), above(i))) {
          state = Skip;
          firstSkipped = i;
          k.skip += 1;
        } else if (samePixel(px(i), px(i + 1))) {
          start = i;
        } else {
          state = Literal;
          start = i;
        }
        break;
      case Skip:
        if (samePixel(px(i), above(i))) {
          k.skip += 1;
          // Even a skip at the end needs a record, and the record needs a colour; the first
          // skipped pixel supplies it.
          if (last) k.skipOnly(px(firstSkipped));
        } else if (last) {
          k.literal(px(i), 1, px(i));
        } else if (samePixel(px(i), px(i + 1))) {
          state = Run;
          start = i;
        } else {
          state = Literal;
          start = i;
        }
        break;
    }
  }
}

// x1 is inclusive: a span from 5 to 9 has 5 pixels.
int32_t spanLength(const ES_Span& s) { return s.x1 - s.x0 + 1; }

const uint8_t* pixelAt(const ES_SpanLine* line, int32_t x) {
  return line->pixels + static_cast<size_t>(x) * kPixel;
}

// Index of the span of line that covers x (spans are in x order), or -1.
int32_t spanCovering(const ES_SpanLine* line, int32_t x, int32_t from) {
  for (int32_t j = from < 0 ? 0 : from; j < line->spanCount; ++j) {
    const ES_Span& s = line->spans[j];
    if (s.x0 <= x && x <= s.x1) return j;
    if (s.x0 > x) break;
  }
  for (int32_t j = 0; j < line->spanCount; ++j) {
    const ES_Span& s = line->spans[j];
    if (s.x0 <= x && x <= s.x1) return j;
  }
  return -1;
}

// Only a single solid white span counts. An image span of white pixels is coded like any other.
bool isBlank(const ES_SpanLine* line) {
  if (line->spanCount != 1) return false;
  const ES_Span& s = line->spans[0];
  return !(s.flags & ES_SPAN_IMAGE) && s.color[0] == 0xFF && s.color[1] == 0xFF && s.color[2] == 0xFF;
}

// Codes one line; the number of record bytes, -1 when they do not fit.
int64_t codeLine(SpanCodec* c, const ES_SpanLine* line) {
  if (isBlank(line)) return 0;
  Coder k{c->records, c->recordCapacity};
  const ES_SpanLine* prev = c->previous;
  // With no line above there is nothing to skip, so the spans are coded in full.
  if (prev == nullptr) {
    for (int32_t i = 0; i < line->spanCount; ++i) {
      const ES_Span& s = line->spans[i];
      if (s.flags & ES_SPAN_IMAGE)
        codePlain(k, pixelAt(line, s.x0), spanLength(s));
      else
        k.run(s.color, spanLength(s));
    }
    return k.overflow ? -1 : static_cast<int64_t>(k.len);
  }

  // b counts unchanged pixels that no record covers yet. It carries over from span to span, so
  // neighbouring unchanged spans merge into one skip.
  int32_t b = 0;
  int32_t hint = 0;
  for (int32_t i = 0; i < line->spanCount; ++i) {
    const ES_Span& s = line->spans[i];
    const int32_t n = spanLength(s);
    // Marked spans count as unchanged without a look at their pixels.
    if (s.flags & ES_SPAN_MARK) {
      b += n;
      continue;
    }
    if (!(s.flags & ES_SPAN_IMAGE)) {
      int32_t j = spanCovering(prev, s.x0, hint);
      if (j >= 0) hint = j;
      const ES_Span* ps = j >= 0 ? &prev->spans[j] : nullptr;
      if (ps == nullptr || (ps->flags & ES_SPAN_IMAGE) || !samePixel(ps->color, s.color)) {
        k.skip = b;
        k.run(s.color, n);
        b = 0;
      } else if (ps->x1 < s.x1) {
        // Only the part beyond the span above is written. For a span 10 to 29 over the same colour
        // ending at 19, with b = 5, the skip is 5 + 10 = 15 and the run is 10 pixels.
        k.skip = b + (ps->x1 - s.x0 + 1);
        k.run(s.color, s.x1 - ps->x1);
        b = 0;
      } else {
        b += n;
      }
      continue;
    }
    // Image span: one piece per overlapping span of the previous line.
    int32_t x = s.x0;
    bool first = true;
    while (x <= s.x1) {
      int32_t j = spanCovering(prev, x, hint);
      const ES_Span* ps = j >= 0 ? &prev->spans[j] : nullptr;
      // The piece ends where the span above ends. With no span above, the rest of the image span
      // is one piece.
      int32_t end = ps != nullptr && ps->x1 < s.x1 ? ps->x1 : s.x1;
      if (j >= 0) hint = j;
      // Only the first piece takes the carried skip; the pixel coders leave none pending for the
      // pieces after it.
      if (first) {
        k.skip = b;
        b = 0;
        first = false;
      }
      // Pixels are compared only with an image span above; over a solid span the piece is coded
      // plain.
      if (ps != nullptr && (ps->flags & ES_SPAN_IMAGE))
        codeDelta(k, pixelAt(line, x), pixelAt(prev, x), end - x + 1);
      else
        codePlain(k, pixelAt(line, x), end - x + 1);
      x = end + 1;
    }
  }
  // Unchanged pixels at the end of the line still need a record, coloured from the start of the
  // line. b above 0 means that a span was seen, so spans[0] exists.
  if (b > 0) {
    k.skip = b;
    const uint8_t* firstColour =
        line->spanCount > 0 && (line->spans[0].flags & ES_SPAN_IMAGE) ? pixelAt(line, 0)
                                                                     : line->spans[0].color;
    k.skipOnly(firstColour);
  }
  return k.overflow ? -1 : static_cast<int64_t>(k.len);
}

void putBig32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Line header: 7 bytes plain, 12 bytes with the blank lines before the line.
int writeHeader(SpanCodec* c, uint32_t dataLength, bool withBlanks) {
  uint8_t h[12] = {'P', static_cast<uint8_t>(withBlanks ? 0x02 : 0x01), 0x00};
  putBig32(h + 3, dataLength);
  int32_t n = 7;
  if (withBlanks) {
    h[7] = 0x80;
    putBig32(h + 8, static_cast<uint32_t>(c->blankLines));
    n = 12;
  }
  return c->output->ops.Write(c->output, h, n) == n ? 0 : -1;
}

int startPage(ES_Codec* codec, int32_t width, int32_t height, const int32_t* colour) {
  SpanCodec* c = self(codec);
  // The record buffer was sized from widenedWidth, so a wider page could outgrow it.
  if (width < 0 || width > c->store->widenedWidth || c->store->bytesPerPixel != kPixel) {
    ES_LogFatal(c->services, kModule, 1);
    return -1;
  }
  // A page left without endPage may still hold a line; it goes back before the new page starts.
  if (c->previous != nullptr) ES_LineStorePutSpanLine(c->store, c->previous);
  c->previous = nullptr;
  c->width = width;
  c->height = height;
  if (colour != nullptr) std::memcpy(c->pixelRecord, colour, sizeof c->pixelRecord);
  c->linesPut = 0;
  c->blankLines = 0;
  return 0;
}

// Takes the line over in every case, even when coding or writing fails, and keeps it as the
// reference for the next one. Blank lines become the reference too.
int putLine(ES_Codec* codec, ES_SpanLine* line) {
  SpanCodec* c = self(codec);
  int64_t n = codeLine(c, line);
  int result = 0;
  if (n < 0) {
    ES_LogFatal(c->services, kModule, 2);
    result = -1;
  } else if (n == 0) {
    c->blankLines++;
  } else {
    bool withBlanks = c->blankLines > 0;
    if (writeHeader(c, static_cast<uint32_t>(n), withBlanks) != 0 ||
        c->output->ops.Write(c->output, c->records, static_cast<int32_t>(n)) != n) {
      ES_LogFatal(c->services, kModule, 3);
      result = -1;
    } else {
      c->blankLines = 0;
    }
  }
  // Only now may the old line go, since codeLine reads it. The new one stays out of the store, so
  // a caller filling the next line has a second one in use.
  if (c->previous != nullptr) ES_LineStorePutSpanLine(c->store, c->previous);
  c->previous = line;
  c->linesPut++;
  return result;
}

int endPage(ES_Codec* codec) {
  SpanCodec* c = self(codec);
  if (c->previous != nullptr) ES_LineStorePutSpanLine(c->store, c->previous);
  c->previous = nullptr;
  int result = 0;
  if (c->blankLines > 0) {
    // Blank lines at the foot of the page have no data line to travel with, so they go out in a
    // header with length 0.
    if (writeHeader(c, 0, true) != 0) result = -1;
    c->blankLines = 0;
  }
  // Both writers are reset even after an earlier failure. Success returns 0, not a byte count.
  if (c->output->ops.Reset(c->output) != 0 && result == 0) result = -1;
  if (c->second != nullptr && c->second->ops.Reset(c->second) != 0 && result == 0) result = -1;
  return result;
}

ES_SpanLine* getLine(ES_Codec* codec) { return ES_LineStoreGetSpanLine(self(codec)->store); }

int destroy(ES_Codec* codec) {
  SpanCodec* c = self(codec);
  if (c->previous != nullptr) ES_LineStorePutSpanLine(c->store, c->previous);
  // Read before the object is freed, because freeing it needs the services pointer.
  ES_Sys* sys = c->services;
  int result = ES_LineStoreRelease(c->store) < 0 ? 1 : 0;
  ES_Sys_Free(sys, c->records);
  ES_Sys_Free(sys, c);
  return result;
}

}  // namespace

void ES_SpanCodecInitOps(ES_Codec* codec) {
  codec->ops.SetPageMode = ES_CodecDefaultSetPageMode;
  codec->ops.EndPageMode = ES_CodecDefaultEndPageMode;
  codec->ops.StartPage = startPage;
  codec->ops.EndPage = endPage;
  codec->ops.GetLine = getLine;
  codec->ops.GetPixelLine = ES_CodecNoPixelLine;
  codec->ops.PutLine = putLine;
  codec->ops.PutPixelLine = ES_CodecRefusePixelLine;
  codec->ops.Destroy = destroy;
}

ES_Codec* ES_SpanCodecCreate(ES_LineStore* store, ES_Writer* output, ES_Writer* second,
                             ES_Sys* services) {
  if (store == nullptr || output == nullptr) return nullptr;
  auto* c = static_cast<SpanCodec*>(ES_Sys_Alloc(services, sizeof(SpanCodec)));
  if (c == nullptr) {
    ES_LogFatal(services, kModule, 4);
    return nullptr;
  }
  std::memset(c, 0, sizeof *c);
  // Sized for the widest line of the store, so one buffer serves every page that startPage
  // accepts.
  c->recordCapacity = recordBufferSize(store->widenedWidth);
  c->records = static_cast<uint8_t*>(ES_Sys_Alloc(services, c->recordCapacity));
  if (c->records == nullptr) {
    ES_LogFatal(services, kModule, 5);
    ES_Sys_Free(services, c);
    return nullptr;
  }
  ES_SpanCodecInitOps(&c->pub);
  // Taken after both allocations, so the failure paths above have no reference to return.
  c->store = ES_LineStoreAddRef(store);
  c->output = output;
  c->second = second;
  c->services = services;
  return &c->pub;
}
