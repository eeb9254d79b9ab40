// ALLA page-file decoder.  Each line is decoded into a row of pixel values
// and flag bytes (with guard pixels around it) and then turned into spans, so
// that runs and literals only ever write inside the row and the spans of a
// line are built in one bounded pass.
#include "Library/Decomposer/EdgeSink/Codec/ALLA/ES_ALLADecoder.h"
#include "Library/Decomposer/EdgeSink/Codec/ES_CodecDefaults.h"

#include <cstring>
#include <unistd.h>

#include "Library/Decomposer/EdgeSink/Codec/ALLA/ES_ALLACodeStream.h"
#include "rast/sys/ES_Sys.h"

namespace {

// The far run of 1-byte pixels reads x-8, which at the line start is -8. The other kinds go back
// one pixel at most.
constexpr int kLeftGuard = 8;
// A copy from x+2 at the last pixel reads index width+1, so this must stay at least 2. The row
// allocation adds both guards; a run kind with a wider reach needs wider guards here and in the
// encoder.
constexpr int kRightGuard = 3;

constexpr int kLineSetType4 = 350;
constexpr int kLineSetRGB = 359;
constexpr int kLineSetType = 365;
constexpr int kLineStartNoLine = 388;
constexpr int kLineGetNoLine = 559;
constexpr int kLineByteTag255 = 1268;

// The cast holds because the codec base is the first member of the decoder, so both share one
// address.
ES_ALLADecoder* Self(ES_Codec* c) { return reinterpret_cast<ES_ALLADecoder*>(c); }

uint32_t* ValueRow(ES_ALLADecoder* d, int row) { return d->valueRows[row] + kLeftGuard; }
uint8_t* FlagRow(ES_ALLADecoder* d, int row) { return d->flagRows[row] + kLeftGuard; }

uint8_t ByteOf(uint32_t v, int i) { return uint8_t(v >> (8 * i)); }
uint32_t WithByte(uint32_t v, int i, uint8_t b) {
  return (v & ~(0xFFu << (8 * i))) | (uint32_t(b) << (8 * i));
}

// Value of a pixel outside the line. The encoder matches runs against its own guards, so for the
// same pixel type both sides must build the same value, or runs and literals at the line edges
// decode to other pixels.
uint32_t GuardValue(const ES_ALLADecoder* d) {
  const uint32_t g = d->guardByte;
  return d->oneByte ? g : (g | g << 8 | g << 16 | g << 24);
}

// --- bit reader ------------------------------------------------------------

bool NextByte(ES_ALLADecoder* d, uint8_t* b) {
  ES_Writer* r = d->reader;
  if (r->current == nullptr || r->current >= r->end) {
    if (r->ops.Fill(r, 1) < 1) return false;
    if (r->current == nullptr || r->current >= r->end) return false;
  }
  *b = *r->current++;
  return true;
}

// Keeps at least 25 bits on hand, enough for the longest request of 16. A new byte goes directly
// below the valid bits: with 5 of them valid it is shifted up by 19 and fills bits 26 to 19.
void Refill(ES_ALLADecoder* d) {
  while (d->valid <= 24) {
    uint8_t b = 0;
    // Once the reader ran dry only zeros follow, so they stay the lowest bits.
    if (d->zeroBits == 0 && NextByte(d, &b)) {
      d->buf |= uint32_t(b) << (24 - d->valid);
    } else {
      d->zeroBits += 8;
    }
    d->valid += 8;
  }
}

// n bits (1 to 16).  A valid stream never needs the zeros supplied past the
// stored bytes, so reaching them is a truncated or damaged page.
bool Bits(ES_ALLADecoder* d, int n, uint32_t* out) {
  // n may not be 0, since shifting a 32-bit value by 32 is undefined. Callers whose class has no
  // extra bits therefore skip the call.
  if (d->valid < n) Refill(d);
  if (n > d->valid - d->zeroBits) {
    d->state = ES_ALLA_DEC_ERROR;
    return false;
  }
  *out = d->buf >> (32 - n);
  d->buf <<= n;
  d->valid -= n;
  return true;
}

// The mode belongs to the page and not to the line: it starts at 0 here and then changes only
// through escapes, so it carries over from one line to the next.
void ResetBits(ES_ALLADecoder* d) {
  d->buf = 0;
  d->valid = 0;
  d->zeroBits = 0;
  d->mode = 0;
}

// Kind symbol 0..6, or -1.
int ReadKind(ES_ALLADecoder* d) {
  uint32_t b;
  if (!Bits(d, 1, &b)) return -1;
  if (b == 0) return d->mode == 0 ? 1 : 0;
  if (!Bits(d, 1, &b)) return -1;
  if (b == 0) return d->mode == 0 ? 0 : 1;
  if (!Bits(d, 1, &b)) return -1;
  if (b == 0) return 2;
  if (!Bits(d, 2, &b)) return -1;
  return 3 + int(b);
}

// What follows an escape symbol: a 0 bit switches the kind order (the
// mode), a 1 bit brings a 2-bit code of which only 3, the page end, is
// defined.
constexpr int kEscapeFailed = -1;  // bits ran out, or an undefined code
constexpr int kEscapeSwitched = 0;
constexpr int kEscapeEnd = 1;

int ReadEscape(ES_ALLADecoder* d) {
  uint32_t b;
  if (!Bits(d, 1, &b)) return kEscapeFailed;
  if (b == 0) {
    d->mode ^= 1;
    return kEscapeSwitched;
  }
  uint32_t end;
  if (!Bits(d, 2, &end) || end != 3) return kEscapeFailed;
  return kEscapeEnd;
}

// Run length 1..17,057, or -1.
int32_t ReadLength(ES_ALLADecoder* d) {
  uint32_t p;
  if (!Bits(d, 2, &p)) return -1;
  if (p == 0) return 1;
  uint32_t b;
  if (!Bits(d, 1, &b)) return -1;
  const uint32_t t = (p << 1) | b;
  // p is at least 1 here, so t runs from 2 to 7. Entries 0 and 1 of the tables are fillers, and 7
  // leads on to the 6-bit prefixes.
  if (t < 7) {
    static constexpr int32_t kBase[8] = {0, 0, 2, 3, 4, 6, 10, 0};
    static constexpr int kExtra[8] = {0, 0, 0, 0, 1, 2, 4, 0};
    uint32_t extra = 0;
    if (kExtra[t] > 0 && !Bits(d, kExtra[t], &extra)) return -1;
    return kBase[t] + int32_t(extra);
  }
  uint32_t c;
  if (!Bits(d, 3, &c)) return -1;
  static constexpr int32_t kLongBase[8] = {26, 34, 42, 50, 66, 98, 162, 674};
  static constexpr int kLongExtra[8] = {3, 3, 3, 4, 5, 6, 9, 14};
  uint32_t extra;
  if (!Bits(d, kLongExtra[c], &extra)) return -1;
  return kLongBase[c] + int32_t(extra);
}

// A difference byte, or -1.
int ReadDiff(ES_ALLADecoder* d) {
  uint32_t p;
  if (!Bits(d, 3, &p)) return -1;
  if (p == 0) return 0;
  if (p == 1) return 1;
  if (p == 2) return 0xFF;
  int base, bits;
  switch (p) {
    case 3: base = 2; bits = 1; break;
    case 4: base = 4; bits = 2; break;
    case 5: base = 8; bits = 3; break;
    case 6: base = 16; bits = 5; break;
    // Prefix 111 is shared by the two widest classes; a fourth bit selects 48 with 5 magnitude
    // bits or 80 with 6.
    default: {
      uint32_t q;
      if (!Bits(d, 1, &q)) return -1;
      base = q ? 80 : 48;
      bits = q ? 6 : 5;
    }
  }
  uint32_t sign, mag;
  if (!Bits(d, 1, &sign) || !Bits(d, bits, &mag)) return -1;
  const int v = base + int(mag);
  return (sign ? -v : v) & 0xFF;
}

// --- pixel producers -------------------------------------------------------

struct Line {
  uint32_t* val;
  uint8_t* flag;
  const uint32_t* refVal;
  const uint8_t* refFlag;
};

// Copies pixel by pixel from left to right, and that order matters: a left run reads the pixel
// written one step before, and the 8-back run repeats its pattern by reading its own output once n
// exceeds 8. A block copy would not do the same. The caller has already clamped n to the line.
void ProduceRun(ES_ALLADecoder* d, const Line& l, int kind, int32_t x, int32_t n) {
  for (int32_t i = x; i < x + n; ++i) {
    uint32_t v;
    uint8_t f;
    switch (kind) {
      case ES_ALLA_KIND_LEFT: v = l.val[i - 1]; f = l.flag[i - 1]; break;
      case ES_ALLA_KIND_UPLEFT: v = l.refVal[i - 1]; f = l.refFlag[i - 1]; break;
      case ES_ALLA_KIND_UP: v = l.refVal[i]; f = l.refFlag[i]; break;
      case ES_ALLA_KIND_UPRIGHT: v = l.refVal[i + 1]; f = l.refFlag[i + 1]; break;
      default:
        if (d->oneByte) {
          v = l.val[i - 8];
          f = l.flag[i - 8];
        } else {
          v = l.refVal[i + 2];
          f = l.refFlag[i + 2];
        }
    }
    l.val[i] = v;
    // Without tags each pixel gets the same image flag, so BuildSpans makes one image span of the
    // whole line.
    l.flag[i] = d->tagMode == 0 ? ES_SPAN_IMAGE : f;
  }
}

bool ProduceLiteral(ES_ALLADecoder* d, const Line& l, int32_t x) {
  if (d->tagMode == 255 && d->oneByte) {
    // A raw flag byte beside a 1-byte value has no defined pixel.
    ES_LogFatal(d->pool, ES_ALLA_DECODER_SOURCE, kLineByteTag255);
    d->state = ES_ALLA_DEC_ERROR;
    return false;
  }
  const uint32_t left = l.val[x - 1];
  const uint8_t leftFlag = l.flag[x - 1];
  int tag = 0;
  // The tag difference is coded once per literal, before the channels when tagOrder is set and
  // after them otherwise. Reading it in the wrong place would shift all codes that follow.
  if (d->tagMode != 0 && d->tagOrder && (tag = ReadDiff(d)) < 0) return false;
  // Starting from the left pixel keeps the byte that no channel codes. Differences are added
  // modulo 256: left 250 and difference 16 give 10.
  uint32_t v = left;
  for (int c = 0; c < d->channels; ++c) {
    const int diff = ReadDiff(d);
    if (diff < 0) return false;
    const int i = d->channelIndex[c];
    v = WithByte(v, i, uint8_t(ByteOf(left, i) + diff));
  }
  if (d->tagMode != 0 && !d->tagOrder && (tag = ReadDiff(d)) < 0) return false;
  if (d->oneByte) {
    v &= 0xFFu;
  } else if (d->padZero) {
    // The byte taken over from the left may stem from a guard of 0xFF. Clearing it keeps equal
    // colours equal as whole values, which BuildSpans relies on when it joins solid pixels.
    v = WithByte(v, d->channelIndex[0] == 1 ? 0 : 3, 0);
  }
  uint8_t f;
  if (d->tagMode == 0) {
    f = ES_SPAN_IMAGE;
  } else if (d->tagMode == 255) {
    f = uint8_t(leftFlag + tag);
  } else {
    // Here a tag is two-valued: 0xFF when the low flag bits are 2, otherwise 0. Left 0 with
    // difference 0xFF turns the tag on, left 0xFF with difference 1 turns it off, and 0 keeps it.
    const uint8_t code = (leftFlag & 3) == 2 ? 0xFF : 0;
    f = uint8_t(code + tag) == 0xFF ? uint8_t(ES_SPAN_IMAGE | 2) : 0;
  }
  l.val[x] = v;
  l.flag[x] = f;
  return true;
}

// 1: line decoded, 0: the page ended before this line, -1: stream error.
int DecodeRow(ES_ALLADecoder* d, const Line& l) {
  const int32_t w = d->width;
  int32_t x = 0;
  // A run may cross several lines. With width 100, a run of 250 from x = 0 fills this line and the
  // next and leaves 50 for the third. Its kind was moved to the front when it was read, so mtf[0]
  // still names it.
  if (d->pending > 0) {
    const int32_t n = d->pending < w ? int32_t(d->pending) : w;
    ProduceRun(d, l, d->mtf[0], 0, n);
    d->pending -= n;
    x = n;
  }
  while (x < w) {
    const int sym = ReadKind(d);
    if (sym < 0) return -1;
    if (sym == ES_ALLA_SYM_LITERAL) {
      if (!ProduceLiteral(d, l, x)) return -1;
      ++x;
      d->skip = 0;
    } else if (sym == ES_ALLA_SYM_ESCAPE) {
      const int e = ReadEscape(d);
      if (e == kEscapeSwitched) continue;
      // The page may end only where a line would start.
      return e == kEscapeEnd && x == 0 ? 0 : -1;
    } else {
      // Right after a run its own kind, now at position 1, cannot follow, so symbols count from
      // position 2: symbol 1 then means position 2. Symbol 5 would mean position 6, which does not
      // exist and is refused.
      const int position = sym + d->skip;
      if (position > 5) return -1;
      const int32_t n = ReadLength(d);
      if (n < 0) return -1;
      const uint8_t kind = d->mtf[position - 1];
      // Done even when the run goes past the line end, because the next line takes the kind from
      // the front.
      for (int p = position - 1; p > 0; --p) d->mtf[p] = d->mtf[p - 1];
      d->mtf[0] = kind;
      const int32_t here = n < w - x ? n : w - x;
      ProduceRun(d, l, kind, x, here);
      x += here;
      d->pending = n - here;
      // A run of the full 17057 may be one piece of a longer run, so the same kind must stay
      // nameable and nothing is skipped.
      d->skip = n < ES_ALLA_MAX_RUN ? 1 : 0;
    }
  }
  return 1;
}

// Groups the decoded row into spans with inclusive ends. Image pixels join on equal flags alone
// and are written to the line's pixel buffer; other pixels must also agree in value, since a solid
// span holds one colour. Width is at least 1, so there is at least one span.
void BuildSpans(ES_ALLADecoder* d, const Line& l, ES_SpanLine* line) {
  const int32_t w = d->width;
  const int32_t ps = d->pixelSize;
  int32_t count = 0;
  bool image = false;
  int32_t x = 0;
  while (x < w) {
    const uint8_t f = l.flag[x];
    int32_t x1 = x;
    ES_Span& s = line->spans[count++];
    s = ES_Span{};
    s.flags = f;
    s.x0 = int16_t(x);
    if (f & ES_SPAN_IMAGE) {
      while (x1 + 1 < w && l.flag[x1 + 1] == f) ++x1;
      uint8_t* p = line->pixels + size_t(x) * size_t(ps);
      s.pixels = p;
      for (int32_t i = x; i <= x1; ++i, p += ps)
        for (int b = 0; b < ps; ++b) p[b] = ByteOf(l.val[i], b);
      image = true;
    } else {
      while (x1 + 1 < w && l.flag[x1 + 1] == f && l.val[x1 + 1] == l.val[x]) ++x1;
      const uint32_t v = ps == 3 ? (l.val[x] & 0xFFFFFFu) : l.val[x];
      for (int b = 0; b < 4; ++b) s.color[b] = ByteOf(v, b);
    }
    s.x1 = int16_t(x1);
    x = x1 + 1;
  }
  line->spanCount = count;
  line->imageKind = !image ? ES_LINE_SOLID : count == 1 ? ES_LINE_IMAGE : ES_LINE_MIXED;
}

// The right side is needed only for the reference, as no run reads the current line to the right
// of its own position. It is set anew for each line because its place depends on the page width
// and the two rows take turns as reference.
void SetGuards(ES_ALLADecoder* d, uint32_t* val, uint8_t* flag, bool right) {
  const uint32_t g = GuardValue(d);
  const uint8_t f = uint8_t(d->guardFlag & 3);
  for (int x = -kLeftGuard; x < 0; ++x) {
    val[x] = g;
    flag[x] = f;
  }
  if (right) {
    for (int x = d->width; x < d->width + kRightGuard; ++x) {
      val[x] = g;
      flag[x] = f;
    }
  }
}

// --- operations ------------------------------------------------------------

int SetPageMode(ES_Codec* c, int32_t flag, void*) {
  ES_ALLADecoder* d = Self(c);
  // A non-zero flag takes the first set, zero the second.
  const ES_PageModeSet& set = d->sets[flag ? 0 : 1];
  d->selected = flag;
  d->tagMode = set.tagWord & 0xFF;
  // Going through unsigned keeps the top byte from being sign-extended. A tag word of 0x01000008
  // gives tag mode 8 and tag order 1.
  d->tagOrder = int32_t(uint32_t(set.tagWord) >> 24);
  // Points into the decoder's own copy of the set, so it stays usable until EndPageMode clears it.
  d->values = set.format;
  return 0;
}

int EndPageMode(ES_Codec* c, int32_t) {
  ES_ALLADecoder* d = Self(c);
  d->selected = ES_NO_PAGE_MODE;
  d->values = nullptr;
  return 0;
}

void DropHeld(ES_ALLADecoder* d) {
  if (d->held != nullptr) {
    ES_LineStorePutSpanLine(d->store, d->held);
    d->held = nullptr;
  }
}

// Decodes the next line and returns the one before it. StartPage already makes the first call, so
// the caller's call k returns line k while decoding k+1, and the call after the last decoded line
// returns that line without reading bits. The result belongs to the caller, who gives it back
// through PutLine.
ES_SpanLine* GetLine(ES_Codec* c) {
  ES_ALLADecoder* d = Self(c);
  if (d->state != ES_ALLA_DEC_DECODING) return nullptr;
  if (d->lines >= d->height) {
    // The last line goes to the caller; later calls get nothing, so no
    // buffer is ever handed out twice.
    d->state = ES_ALLA_DEC_DONE;
    ES_SpanLine* last = d->held;
    d->held = nullptr;
    return last;
  }
  ES_SpanLine* line = ES_LineStoreGetSpanLine(d->store);
  if (line == nullptr) {
    ES_LogFatal(d->pool, ES_ALLA_DECODER_SOURCE, kLineGetNoLine);
    return nullptr;
  }
  // The two rows alternate, and refRow moves only after success, so a failed line does not replace
  // the reference.
  const int cur = 1 - d->refRow;
  Line l{ValueRow(d, cur), FlagRow(d, cur), ValueRow(d, d->refRow), FlagRow(d, d->refRow)};
  SetGuards(d, ValueRow(d, d->refRow), FlagRow(d, d->refRow), true);
  SetGuards(d, l.val, l.flag, false);
  const int r = DecodeRow(d, l);
  if (r <= 0) {
    ES_LineStorePutSpanLine(d->store, line);
    d->state = r == 0 ? ES_ALLA_DEC_DONE : ES_ALLA_DEC_ERROR;
    return nullptr;
  }
  BuildSpans(d, l, line);
  ++d->lines;
  d->refRow = cur;
  ES_SpanLine* previous = d->held;
  d->held = line;
  return previous;
}

int StartPage(ES_Codec* c, int32_t width, int32_t height, const int32_t* record) {
  ES_ALLADecoder* d = Self(c);
  if (d->selected == ES_NO_PAGE_MODE || d->values == nullptr || record == nullptr) return -1;
  const int32_t setType = d->values[0];
  if (setType == 4 && record[0] != 4) {
    ES_LogFatal(d->pool, ES_ALLA_DECODER_SOURCE, kLineSetType4);
    return -1;
  }
  if ((setType == 2 || setType == 3) && record[0] != 2 && record[0] != 3) {
    ES_LogFatal(d->pool, ES_ALLA_DECODER_SOURCE, kLineSetRGB);
    return -1;
  }
  if (setType < 0 || setType > 4) {
    ES_LogFatal(d->pool, ES_ALLA_DECODER_SOURCE, kLineSetType);
    return -1;
  }
  int32_t pixelSize = 4;
  if (setType <= 1) pixelSize = 1;
  else if (setType <= 3) pixelSize = record[1];
  // The page's size comes from a file: it must fit the store's lines.
  if ((pixelSize != 1 && pixelSize != 3 && pixelSize != 4) ||
      pixelSize > d->store->bytesPerPixel || width < 1 || width > d->rowCapacity ||
      width > INT16_MAX || height < 0) {
    ES_LogFatal(d->pool, ES_ALLA_DECODER_SOURCE, kLineSetType);
    return -1;
  }
  // The line of an unfinished page goes back first, because held is overwritten below.
  DropHeld(d);
  std::memcpy(d->record, record, sizeof d->record);
  ResetBits(d);
  d->state = ES_ALLA_DEC_DECODING;
  d->width = width;
  d->height = height;
  d->lines = 0;
  d->pageEnd = 0;
  d->pending = 0;
  d->skip = 0;

  d->held = ES_LineStoreGetSpanLine(d->store);
  if (d->held == nullptr) {
    ES_LogFatal(d->pool, ES_ALLA_DECODER_SOURCE, kLineStartNoLine);
    d->state = ES_ALLA_DEC_ERROR;
    return -1;
  }
  d->pixelSize = pixelSize;
  d->oneByte = setType <= 1;
  d->padZero = 0;
  const int32_t tm = d->tagMode;
  if (d->oneByte) {
    d->guardByte = 0;
    d->guardFlag = 0;
    d->channels = 1;
    d->channelIndex[0] = 0;
  } else {
    d->guardByte = 0xFF;
    d->guardFlag = (tm == 1 || tm == 2 || tm == 4 || tm == 8) ? 2 : 0xFF;
    if (setType == 4) {
      d->channels = 4;
      for (int i = 0; i < 4; ++i) d->channelIndex[i] = i;
    } else {
      d->channels = 3;
      // The three colours sit in bytes 1 to 3 when record[2] is 1, otherwise in bytes 0 to 2.
      const int first = record[2] == 1 ? 1 : 0;
      for (int i = 0; i < 3; ++i) d->channelIndex[i] = first + i;
      d->padZero = record[1] == 3;
    }
  }
  d->bytesPerLine = pixelSize * width;
  for (int p = 0; p < 5; ++p) d->mtf[p] = ES_ALLA_INITIAL_MTF[size_t(p)];

  // The synthetic first reference line.
  ES_SpanLine* first = d->held;
  ES_Span& s = first->spans[0];
  s = ES_Span{};
  s.flags = uint8_t(d->guardFlag & 3);
  s.x0 = 0;
  s.x1 = int16_t(width - 1);
  std::memset(s.color, d->guardByte, d->oneByte ? 1 : 4);
  first->spanCount = 1;
  first->imageKind = ES_LINE_SOLID;
  uint32_t* val = ValueRow(d, d->refRow);
  uint8_t* flag = FlagRow(d, d->refRow);
  for (int32_t x = 0; x < width; ++x) {
    val[x] = GuardValue(d);
    flag[x] = uint8_t(d->guardFlag & 3);
  }

  ES_SpanLine* synthetic = GetLine(c);
  if (synthetic == nullptr) return 1;
  ES_LineStorePutSpanLine(d->store, synthetic);
  return 0;
}

// Moves the reader's file back over bytes it read ahead.  The writer checks
// the new offset against its own counter, which starts at 0 wherever the
// reader was opened (after a page-file header, or after an earlier page);
// what matters here is that the descriptor moved back by exactly m.
bool MoveBack(ES_Writer* r, int64_t m) {
  // The position is taken before the move, so that the result can still be confirmed when
  // ES_WriterSeekBack reports a failure.
  const off_t before = r->fd >= 0 ? ::lseek(r->fd, 0, SEEK_CUR) : -1;
  if (before < 0 || before < m) return false;
  if (ES_WriterSeekBack(r, m) >= 0) return true;
  return ::lseek(r->fd, 0, SEEK_CUR) == before - off_t(m);
}

// Reads the end mark and hands unread bytes back to the file. All lines must have been decoded and
// no run may be left over, otherwise it returns -1 without reading.
int EndPage(ES_Codec* c) {
  ES_ALLADecoder* d = Self(c);
  if (d->state < 0 || d->lines != d->height || d->pending > 0) return -1;
  DropHeld(d);
  // The encoder may switch the mode after its last line, so switches can stand before the end
  // mark.
  for (;;) {
    if (ReadKind(d) != ES_ALLA_SYM_ESCAPE) return -1;
    const int e = ReadEscape(d);
    if (e == kEscapeFailed) return -1;
    if (e == kEscapeEnd) break;
  }
  // Padding up to the byte boundary; what is left in the bit buffer and the
  // reader's window belongs to whatever follows the page in the file.
  const int32_t real = d->valid - d->zeroBits;
  // Only whole bytes go back; the remaining bits are padding. With 21 real bits, 2 bytes return
  // and 5 bits are dropped. If the window holds 300 more and the counter is 8192, the page ends at
  // 7890 and the file moves back by 302.
  const int64_t inBits = real / 8;
  const int64_t inWindow = d->reader->ops.Query(d->reader, ES_QUERY_BUFFERED);
  const int64_t consumed = d->reader->ops.Query(d->reader, ES_QUERY_COUNTER);
  if (inWindow < 0 || consumed < 0) return -1;
  d->pageEnd = consumed - inBits - inWindow;
  ResetBits(d);
  if (inBits + inWindow > 0 && !MoveBack(d->reader, inBits + inWindow)) return -1;
  d->state = ES_ALLA_DEC_DONE;
  const int32_t r = d->reader->ops.Reset(d->reader);
  if (r != 0) return r;
  if (d->reader2 != nullptr) return d->reader2->ops.Reset(d->reader2);
  return 0;
}

int PutLine(ES_Codec* c, ES_SpanLine* line) {
  if (line != nullptr) ES_LineStorePutSpanLine(Self(c)->store, line);
  return 0;
}


int Destroy(ES_Codec* c) {
  ES_ALLADecoder* d = Self(c);
  DropHeld(d);
  ES_LineStoreRelease(d->store);
  for (int i = 0; i < 2; ++i) {
    ES_Sys_Free(d->pool, d->valueRows[i]);
    ES_Sys_Free(d->pool, d->flagRows[i]);
  }
  ES_Sys_Free(d->pool, d);
  return 0;
}

}  // namespace

void ES_ALLADecoderInitOps(ES_ALLADecoder* d) {
  ES_CodecOps& ops = d->base.ops;
  ops.SetPageMode = SetPageMode;
  ops.EndPageMode = EndPageMode;
  ops.StartPage = StartPage;
  ops.EndPage = EndPage;
  ops.GetLine = GetLine;
  // A GetPixelLine that is already installed is kept.
  if (ops.GetPixelLine == nullptr) ops.GetPixelLine = ES_CodecNoPixelLine;
  ops.PutLine = PutLine;
  ops.PutPixelLine = ES_CodecRefusePixelLine;
  ops.Destroy = Destroy;
}

ES_ALLADecoder* ES_ALLADecoderCreate(int32_t aDepth, int32_t aTagWord, const int32_t* aValues,
                                     int32_t bDepth, int32_t bTagWord, const int32_t* bValues,
                                     ES_LineStore* store, ES_Writer* reader, ES_Writer* reader2,
                                     ES_Sys* pool) {
  if (store == nullptr || reader == nullptr || aValues == nullptr || bValues == nullptr ||
      store->widenedWidth < 1)
    return nullptr;
  auto* d = static_cast<ES_ALLADecoder*>(ES_Sys_Alloc(pool, sizeof(ES_ALLADecoder)));
  if (d == nullptr) return nullptr;
  *d = ES_ALLADecoder{};
  d->store = store;
  d->reader = reader;
  d->reader2 = reader2;
  d->pool = pool;
  d->state = ES_ALLA_DEC_CREATED;
  d->selected = ES_NO_PAGE_MODE;
  d->sets[0] = ES_PageModeSet{aDepth, aTagWord, {aValues[0], aValues[1], aValues[2], aValues[3]}};
  d->sets[1] = ES_PageModeSet{bDepth, bTagWord, {bValues[0], bValues[1], bValues[2], bValues[3]}};
  d->rowCapacity = store->widenedWidth;
  // Each row holds the widest line of the store plus both guards, so StartPage only has to check
  // the width against rowCapacity.
  const size_t n = size_t(d->rowCapacity) + kLeftGuard + kRightGuard;
  bool ok = true;
  for (int i = 0; i < 2 && ok; ++i) {
    d->valueRows[i] = static_cast<uint32_t*>(ES_Sys_Alloc(pool, n * sizeof(uint32_t)));
    d->flagRows[i] = static_cast<uint8_t*>(ES_Sys_Alloc(pool, n));
    ok = d->valueRows[i] != nullptr && d->flagRows[i] != nullptr;
  }
  // The decoder was cleared at the start, so rows that the loop did not reach are null here.
  if (!ok) {
    for (int i = 0; i < 2; ++i) {
      ES_Sys_Free(pool, d->valueRows[i]);
      ES_Sys_Free(pool, d->flagRows[i]);
    }
    ES_Sys_Free(pool, d);
    return nullptr;
  }
  ES_ALLADecoderInitOps(d);
  return d;
}

// Differs from EndPage in reading no end mark and moving nothing back in the file: bytes read
// ahead are dropped with the bit buffer.
int32_t ES_ALLADecoderCancel(ES_ALLADecoder* d) {
  DropHeld(d);
  d->state = ES_ALLA_DEC_DONE;
  ResetBits(d);
  const int32_t r = d->reader->ops.Reset(d->reader);
  if (r != 0) return r;
  if (d->reader2 != nullptr) return d->reader2->ops.Reset(d->reader2);
  return 0;
}

// StartPage clears this to 0 and EndPage sets it.
int64_t ES_ALLADecoderPageBytes(const ES_ALLADecoder* d) { return d->pageEnd; }
