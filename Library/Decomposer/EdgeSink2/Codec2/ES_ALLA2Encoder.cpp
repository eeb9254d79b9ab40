// The ALLA2 encoder: the per-line driver over the strict matcher and the
// Huffman arrangement.
#include "Library/Decomposer/EdgeSink2/Codec2/ES_ALLA2Encoder.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "Library/Decomposer/EdgeSink/Codec/ES_CodecDefaults.h"
#include "Library/Decomposer/EdgeSink2/Codec2/ES_ALLA2EncodeStrictMatch.h"
#include "Library/Decomposer/EdgeSink2/Codec2/ES_ALLA2Huffman.h"
#include "rast/sys/ES_Sys.h"

namespace {

constexpr int kPixelRunLine = 1036;
constexpr int kNextSymbolLine = 1047;

// A line balance beyond these asks for the other symbol table.
constexpr int32_t kSwitchBalance = 8;

constexpr int32_t kPlaneModePixelInterleave = 1;
constexpr int32_t kPlaneModePlaneInterleave = 4;
constexpr int32_t kPlaneModeSymbolSeparation = 5;

// Span x values are 16-bit; the right margin must still fit.
constexpr int32_t kMaxColumn = 32767;

struct ParameterSet {
  ES_MatchParams* match;
  int32_t bits;
  int32_t tagDescriptor;
  int32_t tagBits;
  int32_t tagTop;
  int32_t format[4];
};

struct Encoder;
struct HeldLiterals;
using PixelRunFn = int (*)(Encoder* e, const ES_ALLA2Segment& seg, int32_t d);
using CodePairFn = int (*)(Encoder* e, const ES_ALLA2ImagePair& pair, const ES_ALLA2Streams& s,
                           int32_t* x, HeldLiterals* open);
using CodeSolidFn = int (*)(Encoder* e, ES_ALLA2SolidLine* line, const ES_ALLA2Streams& s);
using PixelRunFusedFn = int (*)(Encoder* e, const ES_ALLA2Segment& seg, int32_t d,
                                const ES_ALLA2Streams& s);

// The difference streams' codes of an image pair's literal stretches, each
// of whose pixels is coded against the one on its left, held back while
// the walk codes the symbols and then written a stream at a time, each
// stream's writer in registers over all of them.  The walk keeps only the
// differences, found a vector at a time, pixel after pixel as the streams
// take them.  Differences are only held while every difference stream has
// room for all the held ones' words (DeferRoom): no buffer is then handed
// over while they wait, so the writes to the output come in the same order
// as when each literal's codes go out together.  A pair's differences wait
// on in the encoder (Encoder::waiting4, waiting1) into the line's next
// pairs, joined by the held stretches' and the solid coder's lone
// literals', until another writer of those streams or the line's end
// (PutWaitingDiffs): a pair hands over some 45 pixels on a photograph.
template <int Bpp>
struct DeferredDiffs {
  static constexpr int32_t kPixels = 4096;
  // Room for a vector's store past the last pixel.
  uint8_t bytes[kPixels * Bpp + 16];
};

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
  ES_ALLA2Huffman* huffman;
  int32_t pageMode;
  const ParameterSet* selected;
  // The page.
  int32_t width;
  int32_t height;
  int32_t format[4];
  int32_t lines;
  uint8_t backgroundTag;
  PixelRunFn pixelRun;
  CodePairFn codePair;
  CodeSolidFn codeSolid;
  PixelRunFusedFn pixelRunFused;
  bool fused;  // image pairs and segments are coded by codePair and pixelRunFused
  int32_t bpp;
  uint8_t background;
  ES_ALLA2ModeList list;
  // The run not yet sent, which may go on into the next line.
  int32_t pendingLength;
  int32_t pendingSymbol;
  int32_t runEnded;  // 1 after a sent run shorter than the longest piece
  int32_t balance;   // this line's symbol-0 runs minus literals
  int32_t table;     // symbol table in use
  ES_SpanLine* previous;
  ES_SpanLine* current;
  // The arrangement's streams for the fused coder, asked for at a page's
  // first line and again after a table switch (they hold until then):
  // streamsState 0 not yet asked, 1 usable, -1 not.
  int32_t streamsState;
  ES_ALLA2Streams streams;
  // The image pairs' literal differences waiting for their streams (by the
  // pixel's bytes), the pixels waiting and the pixels the streams had room
  // for when last found (kept only while some wait; else 0).
  DeferredDiffs<4> waiting4;
  DeferredDiffs<1> waiting1;
  int32_t waitingPixels;
  int32_t waitingRoom;
};

Encoder* Self(ES_Codec* c) { return reinterpret_cast<Encoder*>(c); }

// A run's codes, as the arrangement's PutRun writes them (found after
// theLongRunClasses).
inline int PutRunCodes(Encoder* e, int32_t symbol, int32_t length);

int SendPending(Encoder* e) {
  const int r = PutRunCodes(e, e->pendingSymbol, e->pendingLength);
  e->runEnded = e->pendingLength != ES_ALLA2_MAX_RUN ? 1 : 0;
  return r;
}

// A run of r pixels whose mode is at list position p.  In line at its
// callers: a photograph's line frame sends some 350,000 runs a page
// through it, and the call cost more than most runs' own work.
__attribute__((always_inline)) inline int Run(Encoder* e, int32_t r, int32_t p) {
  if (e->pendingLength > 0 && p == 0) {
    e->pendingLength += r;
  } else {
    if (e->pendingLength > 0 && SendPending(e) != 0) return -1;
    e->pendingLength = r;
    e->pendingSymbol = p - e->runEnded;
    if (e->pendingSymbol == 0) ++e->balance;
    ES_ALLA2ModeListToFront(&e->list, p);
  }
  while (e->pendingLength >= ES_ALLA2_MAX_RUN) {
    if (PutRunCodes(e, e->pendingSymbol, ES_ALLA2_MAX_RUN) != 0) return -1;
    ++e->balance;
    e->pendingLength -= ES_ALLA2_MAX_RUN;
    e->pendingSymbol = 0;
    e->runEnded = 0;
  }
  return 0;
}

int Literal(Encoder* e, const ES_ALLA2Literal* lit) {
  if (e->pendingLength > 0) {
    if (SendPending(e) != 0) return -1;
    e->pendingLength = 0;
  }
  if (e->huffman->ops.PutLiteral(e->huffman, lit) != 0) return -1;
  --e->balance;
  e->runEnded = 0;
  return 0;
}

// Codes the n literals from px in one call; the first is coded against
// `left`, each other one against the pixel before it.
int LiteralRun(Encoder* e, const uint8_t* px, const uint8_t* left, uint32_t flags,
               uint32_t leftFlags, int32_t n, int32_t bpp) {
  if (e->pendingLength > 0) {
    if (SendPending(e) != 0) return -1;
    e->pendingLength = 0;
  }
  const ES_ALLA2LiteralRun run{px, left, flags, leftFlags, bpp, n};
  if (e->huffman->PutLiteralRun(e->huffman, &run) != 0) return -1;
  e->balance -= n;
  e->runEnded = 0;
  return 0;
}

// Codes an image segment pixel by pixel with the left and the above modes;
// the left run wins a tie.  The left neighbour of the first pixel is the
// segment's left value, which only continues a run when its tag is the
// segment's.
template <int Bpp>
int PixelRunT(Encoder* e, const ES_ALLA2Segment& seg, int32_t d) {
  const uint8_t* cp = seg.cur;
  const uint8_t* ap = seg.above;
  const bool leftSameTag = (seg.leftFlags & ES_SPAN_TAG_MASK) == (seg.flags & ES_SPAN_TAG_MASK);
  const bool batch = e->huffman->PutLiteralRun != nullptr;
  ES_ALLA2Literal lit;
  lit.flags = seg.flags;
  int32_t p = 0;
  while (p < d) {
    const uint8_t* px = cp + p * Bpp;
    const uint8_t* left = p == 0 ? seg.left : px - Bpp;
    int32_t l = 0;
    if (p > 0 || leftSameTag) l = ES_ALLA2CountRepeats<Bpp>(px, left, d - p);
    const int32_t u = ES_ALLA2CountEqual<Bpp>(px, ap + p * Bpp, d - p);
    if (l == 0 && u == 0 && batch) {
      // The pixels after it that match neither neighbour are literals too.
      int32_t n = 1;
      while (p + n < d && !ES_ALLA2SamePixel<Bpp>(px + n * Bpp, px + (n - 1) * Bpp) &&
             !ES_ALLA2SamePixel<Bpp>(px + n * Bpp, ap + (p + n) * Bpp))
        ++n;
      if (LiteralRun(e, px, left, seg.flags, p == 0 ? seg.leftFlags : seg.flags, n, Bpp) != 0)
        return -1;
      p += n;
    } else if (l == 0 && u == 0) {
      lit.pixel = px;
      lit.left = left;
      lit.leftFlags = p == 0 ? seg.leftFlags : seg.flags;
      if (Literal(e, &lit) != 0) return -1;
      ++p;
    } else if (l >= u) {
      if (Run(e, l, e->list.position[0]) != 0) return -1;
      p += l;
    } else {
      if (Run(e, u, e->list.position[1]) != 0) return -1;
      p += u;
    }
  }
  return 0;
}

// Consecutive literals of one image span that the matcher answered one by
// one, each coded against the pixel before it: they wait here and go to the
// arrangement in one call, before any other symbol of the page.
struct HeldLiterals {
  const uint8_t* first;
  const uint8_t* left;
  uint32_t flags;
  uint32_t leftFlags;
  int32_t count;
};

// With the image pairs' held differences: they go before any other code of
// their streams.
inline void PutWaitingDiffs(Encoder* e);
int SendStretch(Encoder* e, HeldLiterals* held);

// Sends the held stretch, if there is one: asked before every run, so the
// test is inline.
inline int SendHeld(Encoder* e, HeldLiterals* held) {
  return held->count == 0 ? 0 : SendStretch(e, held);
}

// Takes a literal into the held stretch when it continues it; otherwise the
// stretch goes out and the literal starts a new one (or, outside an image
// span, goes out alone).
int HoldLiteral(Encoder* e, HeldLiterals* held, const ES_ALLA2Literal& lit) {
  const int32_t bpp = e->bpp;
  if (held->count > 0 && lit.flags == held->flags && lit.leftFlags == held->flags &&
      lit.pixel == held->first + static_cast<ptrdiff_t>(held->count) * bpp &&
      lit.left == lit.pixel - bpp) {
    ++held->count;
    return 0;
  }
  if (SendHeld(e, held) != 0) return -1;
  if ((lit.flags & ES_SPAN_IMAGE) == 0) {
    PutWaitingDiffs(e);
    return Literal(e, &lit);
  }
  *held = HeldLiterals{lit.pixel, lit.left, lit.flags, lit.leftFlags, 1};
  return 0;
}

// A long run's class code (ES_ALLA2LongRunCode) found without a search
// through the classes, whose end is a coin toss from run to run: the class
// bases from the first long length up to the last class's lie a multiple of
// eight lengths from it, so a length's eighth from there names its class in
// a table, and every length from the last class's base on takes the table's
// last entry.  An entry holds its class's code less its base, so that the code
// is the entry plus the length.  Made once; where the bases do not lie so
// (never with the fixed tables), exact is false and no line is coded by
// FusedCoder.
struct LongRunClasses {
  static constexpr int32_t kFirst = ES_ALLA2_SHORT_RUN_CODES;
  static constexpr uint32_t kEighths = 82;
  // Every length from here on takes the eighths' last entry.
  static constexpr int32_t kLastBase = kFirst + 8 * static_cast<int32_t>(kEighths - 1);
  ES_CodeEntry eighths[kEighths];
  // For each symbol table and symbol, a run's whole code (the short run's,
  // or the symbol's with the class code after it) less its length, by the
  // length up to kLastBase: the solid loop's run is then one step, with no
  // test of whether it is short.  Where a short code is smaller than its
  // length the entry wraps, and the sum wraps back.
  ES_CodeEntry runs[2][ES_ALLA2_MODES][kLastBase + 1];
  const ES_ALLA2RunCodes* codes;
  bool exact;

  LongRunClasses() : eighths{}, runs{}, codes(ES_ALLA2GetRunCodes()), exact(true) {
    const ES_ALLA2CodeTables& t = codes->tables;
    // A run's symbol code and its class code go out in one write of at most
    // 32 bits.
    int32_t symbolWidest[2] = {0, 0};
    for (int table = 0; table < 2; ++table)
      for (int symbol = 1; symbol < ES_ALLA2_MODES; ++symbol)
        if (t.symbols[table][symbol].length > t.symbols[table][symbolWidest[table]].length)
          symbolWidest[table] = symbol;
    for (int32_t length = kFirst; length <= ES_ALLA2_MAX_RUN; ++length) {
      const ES_CodeEntry code = ES_ALLA2LongRunCode(length, t.classBase, t.classExtra);
      const uint32_t eighth = std::min(static_cast<uint32_t>(length - kFirst) >> 3, kEighths - 1);
      ES_CodeEntry& e = eighths[eighth];
      if (length == kFirst + 8 * static_cast<int32_t>(eighth))
        e = {code.value - static_cast<uint32_t>(length), code.length};
      exact = exact && Code(length).value == code.value && Code(length).length == code.length &&
              code.length + std::max(t.symbols[0][symbolWidest[0]].length,
                                     t.symbols[1][symbolWidest[1]].length) <= 32;
    }
    for (int table = 0; table < 2; ++table)
      for (int symbol = 0; symbol < ES_ALLA2_MODES; ++symbol)
        for (int32_t length = 0; length <= kLastBase; ++length) {
          ES_CodeEntry code = codes->shortRuns[table][symbol][length < kFirst ? length : 0];
          if (length >= kFirst) {
            const ES_CodeEntry sym = t.symbols[table][symbol];
            const ES_CodeEntry run = Code(length);
            code = {(sym.value << run.length) | run.value, sym.length + run.length};
          }
          runs[table][symbol][length] = {code.value - static_cast<uint32_t>(length), code.length};
        }
  }
  ES_CodeEntry Code(int32_t length) const {
    const ES_CodeEntry& e =
        eighths[std::min(static_cast<uint32_t>(length - kFirst) >> 3, kEighths - 1)];
    return {e.value + static_cast<uint32_t>(length), e.length};
  }
  // A run's whole code, from one table's runs: its entry by the length,
  // the length added back.
  __attribute__((always_inline)) static ES_CodeEntry RunCode(
      const ES_CodeEntry (*table)[kLastBase + 1], int32_t symbol, int32_t length) {
    const ES_CodeEntry& e = table[symbol][std::min(length, kLastBase)];
    return {e.value + static_cast<uint32_t>(length), e.length};
  }
};

// Made when the library is loaded, so that a run reads it with no test of
// whether it was made.
const LongRunClasses theLongRunClasses;

// Where the arrangement's streams are in hand and its run codes are the
// library's, a run's symbol and length codes go to the symbol stream in one
// write from the joined table, as the fused coders write them: the same
// bits, handed over at the same counts, with no call through the
// arrangement.
inline int PutRunCodes(Encoder* e, int32_t symbol, int32_t length) {
  const ES_ALLA2Streams& s = e->streams;
  if (e->streamsState <= 0 || s.runCodes != theLongRunClasses.codes)
    return e->huffman->ops.PutRun(e->huffman, symbol, length);
  if (static_cast<uint32_t>(symbol) >= ES_ALLA2_MODES || length < 1 || length > ES_ALLA2_MAX_RUN)
    return -1;
  // LongRunClasses::RunCode written out: through it the compiler leaves
  // SendPending out of line, a call a run.
  const ES_CodeEntry& run =
      theLongRunClasses.runs[s.table][symbol][std::min(length, LongRunClasses::kLastBase)];
  ES_HuffmanPutBits(&s.writers[0], run.value + static_cast<uint32_t>(length),
                    static_cast<int32_t>(run.length));
  return 0;
}

// The solid loop's writer of the symbol stream, putting the same bytes,
// handed over at the same counts, as ES_HuffmanLocalWriter: every write of
// it inline, so that its state is never passed by address and stays in
// registers along the loop, and the bytes written so far as a pointer with
// the last place a whole word goes in directly, four values where the
// general writer holds six.
struct SolidRunWriter {
  ES_HuffmanBitWriter* w;
  uint8_t* out;
  uint8_t* end;
  uint64_t acc;
  int32_t bits;

  // A word goes in directly while out is below this: the buffer is then
  // not filled by it, and is handed over when full, byte by byte.
  static uint8_t* End(const ES_HuffmanBitWriter* writer) {
    return writer->buffer + writer->capacity - 4;
  }
  __attribute__((always_inline)) void Load(ES_HuffmanBitWriter* writer) {
    w = writer;
    out = writer->buffer + writer->count;
    end = End(writer);
    acc = writer->acc;
    bits = writer->bits;
  }
  __attribute__((always_inline)) void Store() const {
    w->acc = acc;
    w->bits = bits;
    w->count = static_cast<int32_t>(out - w->buffer);
  }
  // n at most 32.
  __attribute__((always_inline)) void Put(uint32_t v, int32_t n) {
    acc = (acc << n) | v;
    bits += n;
    if (bits < 32) return;
    bits -= 32;
    const auto word = static_cast<uint32_t>(acc >> bits);
    if (out < end) {
      const uint8_t bytes[4] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                                static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
      std::memcpy(out, bytes, 4);
      out += 4;
      return;
    }
    out = HandOver(w, out, acc, bits, word);
    end = End(w);
  }
  __attribute__((always_inline)) void Put(const ES_CodeEntry& code) {
    Put(code.value, static_cast<int32_t>(code.length));
  }
  // The word that fills the buffer, byte by byte as ES_HuffmanEmitByte hands
  // it over; the bytes written after it.  The state goes by value, so that
  // the writer's address is not taken.
  __attribute__((noinline)) static uint8_t* HandOver(ES_HuffmanBitWriter* w, uint8_t* out,
                                                     uint64_t acc, int32_t bits, uint32_t word) {
    w->acc = acc;
    w->bits = bits;
    w->count = static_cast<int32_t>(out - w->buffer);
    for (int s = 24; s >= 0; s -= 8) ES_HuffmanEmitByte(w, static_cast<uint8_t>(word >> s));
    return w->buffer + w->count;
  }
};

// A literal's codes (its symbol's, then its tag difference's where tags
// are coded), per times over, and the bits of one: the writes of a
// stretch of literal symbols, as many as fit in 32 bits a write.
struct LiteralUnit {
  uint32_t units;
  int32_t length;
  int32_t per;
};
__attribute__((always_inline)) inline LiteralUnit MakeLiteralUnit(ES_CodeEntry literal,
                                                               ES_CodeEntry sameTag, bool tags) {
  uint32_t unit = literal.value;
  auto length = static_cast<int32_t>(literal.length);
  if (tags) {
    unit = (unit << sameTag.length) | sameTag.value;
    length += static_cast<int32_t>(sameTag.length);
  }
  // unit times over, by the number whose base-2^length digits are all 1:
  // no loop whose end a branch has to guess a pair at a time.  Both counts
  // by the unit's length from a table made when compiled: no division a
  // pair.  A unit longer than 32 bits fits no write: none.
  struct Counts {
    int32_t per[65];
    uint64_t ones[65];
    constexpr Counts() : per{}, ones{} {
      for (int32_t n = 1; n <= 32; ++n) {
        per[n] = 32 / n;
        ones[n] = ((uint64_t{1} << (per[n] * n)) - 1) / ((uint64_t{1} << n) - 1);
      }
    }
  };
  static constexpr Counts kCounts{};
  return {static_cast<uint32_t>(kCounts.ones[length] * unit), length, kCounts.per[length]};
}

// The run and literal rules of Run and LiteralRun and the codes the
// symbol-separation arrangement writes for them, with the writers and the
// run state in locals: loaded from the encoder and the arrangement's
// streams, and stored back before anything else uses them.  A local object
// whose address is never taken, so that its fields stay in registers.
template <int Bpp, typename RunWriter = ES_HuffmanLocalWriter>
struct FusedCoder {
  RunWriter w0;
  ES_HuffmanLocalWriter w1, w2, w3, w4;
  int32_t pendingLength, pendingSymbol, runEnded, balance;
  const ES_ALLA2RunCodes* codes;
  int32_t table;
  const ES_CodeEntry* diffs;
  int32_t longestDiff;
  ES_CodeEntry literal, sameTag;
  bool tags;
  bool ok;

  __attribute__((always_inline)) void Load(const Encoder* e, const ES_ALLA2Streams& s) {
    w1.Load(&s.writers[1]);
    if (Bpp == 4) {
      w2.Load(&s.writers[2]);
      w3.Load(&s.writers[3]);
      w4.Load(&s.writers[4]);
    }
    LoadRuns(e, s);
  }
  // The run writer and the run state alone, for a loop that codes its
  // literals' differences out of line (LoneLiteralSymbol): the literal
  // writers are then not held, in registers or on the stack, all along it.
  __attribute__((always_inline)) void LoadRuns(const Encoder* e, const ES_ALLA2Streams& s) {
    LoadRunState(e, s);
    codes = s.runCodes;
    table = s.table;
    diffs = s.diffs;
    longestDiff = s.longestDiff;
    literal = s.literal;
    sameTag = s.sameTag;
    tags = s.tags;
    ok = true;
  }
  // The run writer and the run state, no more: for a coder that reads its
  // codes from the streams only where it needs them (the solid loop's).
  __attribute__((always_inline)) void LoadRunState(const Encoder* e, const ES_ALLA2Streams& s) {
    w0.Load(&s.writers[0]);
    pendingLength = e->pendingLength;
    pendingSymbol = e->pendingSymbol;
    runEnded = e->runEnded;
    balance = e->balance;
  }
  __attribute__((always_inline)) void Store(Encoder* e) const {
    w1.Store();
    if (Bpp == 4) {
      w2.Store();
      w3.Store();
      w4.Store();
    }
    StoreRuns(e);
  }
  __attribute__((always_inline)) void StoreRuns(Encoder* e) const {
    w0.Store();
    e->pendingLength = pendingLength;
    e->pendingSymbol = pendingSymbol;
    e->runEnded = runEnded;
    e->balance = balance;
  }
  // The arrangement's PutRun.
  __attribute__((always_inline)) void PutRun(int32_t symbol, int32_t length) {
    if (symbol < 0 || symbol >= ES_ALLA2_MODES || length < 1 || length > ES_ALLA2_MAX_RUN) {
      ok = false;
      return;
    }
    if (length < ES_ALLA2_SHORT_RUN_CODES) {
      w0.Put(codes->shortRuns[table][symbol][length]);
      return;
    }
    const ES_ALLA2CodeTables& t = codes->tables;
    const ES_CodeEntry code = t.symbols[table][symbol];
    // The symbol's code and the class code in one write of at most 32 bits.
    const ES_CodeEntry run = theLongRunClasses.Code(length);
    w0.Put((code.value << run.length) | run.value, static_cast<int32_t>(code.length + run.length));
  }
  __attribute__((always_inline)) void SendPending() {
    PutRun(pendingSymbol, pendingLength);
    runEnded = pendingLength != ES_ALLA2_MAX_RUN ? 1 : 0;
  }
  // Run: a run of r pixels whose mode is at list position p.
  template <typename List>
  __attribute__((always_inline)) void Run(List* list, int32_t r, int32_t p) {
    if (pendingLength > 0 && p == 0) {
      pendingLength += r;
    } else {
      if (pendingLength > 0) SendPending();
      pendingLength = r;
      pendingSymbol = p - runEnded;
      if (pendingSymbol == 0) ++balance;
      ES_ALLA2ModeListToFront(list, p);
    }
    while (pendingLength >= ES_ALLA2_MAX_RUN && ok) {
      PutRun(pendingSymbol, ES_ALLA2_MAX_RUN);
      ++balance;
      pendingLength -= ES_ALLA2_MAX_RUN;
      pendingSymbol = 0;
      runEnded = 0;
    }
  }
  // LiteralRun: the n literals from px, the first against left, the others
  // each against the pixel before it, all of one span's tag and the first
  // of its left neighbour's (the tag difference, where tags are coded, is 0).
  __attribute__((always_inline)) void SendBeforeLiterals() {
    if (pendingLength > 0) {
      SendPending();
      pendingLength = 0;
    }
  }
  // Literals' symbols and rules for one literal, whose differences the
  // caller writes (PutLoneLiteralDiffs): the literal writers stay unloaded.
  __attribute__((always_inline)) void LoneLiteralSymbol() {
    SendBeforeLiterals();
    PutLoneLiteral();
  }
  // The lone literal's own symbols and rules, once any pending run is sent.
  __attribute__((always_inline)) void PutLoneLiteral() {
    w0.Put(literal);
    if (tags) w0.Put(sameTag);
    --balance;
    runEnded = 0;
  }
  __attribute__((always_inline)) void Literals(const uint8_t* px, const uint8_t* left, int32_t n) {
    SendBeforeLiterals();
    const uint8_t* p = px;
    const uint8_t* l = left;
    const bool inRoom = !tags && ES_ALLA2PutLongStretch<Bpp>(w0, w1, w2, w3, w4, literal, diffs,
                                                            longestDiff, p, l, Bpp, n);
    for (int32_t i = inRoom ? n : 0; i < n; ++i) {
      w0.Put(literal);
      w1.Put(diffs[static_cast<uint8_t>(p[0] - l[0])]);
      if (Bpp == 4) {
        w2.Put(diffs[static_cast<uint8_t>(p[1] - l[1])]);
        w3.Put(diffs[static_cast<uint8_t>(p[2] - l[2])]);
        w4.Put(diffs[static_cast<uint8_t>(p[3] - l[3])]);
      }
      if (tags) w0.Put(sameTag);
      l = p;
      p += Bpp;
    }
    balance -= n;
    runEnded = 0;
  }
  // The literal stream's part of Literals alone, for a caller that writes
  // the differences later (DeferredDiffs): the n literal symbols, each with
  // its tag difference where tags are coded, as many as fit in 32 bits a
  // write.  Load the unit first (LoadLiteralUnit).
  uint32_t units;      // the literal's code and tag code, per times over
  int32_t unitLength;  // bits of one literal's codes
  int32_t per;         // literals in one write
  __attribute__((always_inline)) void LoadLiteralUnit() {
    const LiteralUnit u = MakeLiteralUnit(literal, sameTag, tags);
    units = u.units;
    unitLength = u.length;
    per = u.per;
  }
  __attribute__((always_inline)) void LiteralSymbols(int32_t n) {
    SendBeforeLiterals();
    balance -= n;
    runEnded = 0;
    for (; n > per; n -= per) w0.Put(units, per * unitLength);
    w0.Put(units >> ((per - n) * unitLength), n * unitLength);
  }
};

// The pixels whose differences every difference stream can take without
// handing over a buffer, and with room for the eight bytes PutDeferredDiffs
// stores at the byte it has reached: its last store ends at the most at
// the buffer's end.
template <int Bpp>
int32_t DeferRoom(const ES_ALLA2Streams& s) {
  // The fewest bits over the streams, divided once: the quotient of the
  // least is the least quotient.
  int64_t bits = ES_HuffmanStoredRoom(s.writers[1]);
  for (int b = 2; b <= Bpp; ++b) bits = std::min(bits, ES_HuffmanStoredRoom(s.writers[b]));
  return static_cast<int32_t>(std::min<int64_t>(INT32_MAX, bits / std::max(s.longestDiff, 1)));
}

// The differences of the n pixels from v, each against the one on its
// left, byte after byte into out; `readable` pixels from v may be read.
template <int Bpp>
inline void DiffBytes(uint8_t* out, const uint8_t* v, int32_t n, int32_t readable) {
  int32_t k = 0;
  const int32_t bytes = n * Bpp;
#ifdef __SSE2__
  const int32_t vectors = readable * Bpp - 15;
  for (; k < bytes && k < vectors; k += 16) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + k));
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + k - Bpp));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_sub_epi8(p, l));
  }
#else
  (void)readable;  // a byte at a time reads only the n pixels
#endif
  for (; k < bytes; ++k) out[k] = static_cast<uint8_t>(v[k] - v[k - Bpp]);
}

// The held differences, Group codes joined before each goes into a
// stream's accumulator, which then goes out as eight bytes at the byte
// reached (the bits waiting, at most seven, go out again with the next):
// no branch on the codes, and one store a group.  Group codes of the
// longest and the seven waiting bits fit in 63 bits.
template <int Bpp, int Group>
__attribute__((always_inline)) inline void PutStreamDiffs(const ES_ALLA2Streams& s,
                                                          const uint8_t* bytes, int32_t pixels) {
  const ES_CodeEntry* const diffs = s.diffs;
  for (int b = 0; b < Bpp; ++b) {
    const uint8_t* const p = bytes + b;
    ES_HuffmanPutStored<Group>(&s.writers[1 + b], pixels,
                               [&](int32_t i) { return diffs[p[static_cast<ptrdiff_t>(i) * Bpp]]; });
  }
}

// The held differences as PutStreamDiffs puts them, from the rows of
// each stream's bytes in pixel order: two codes a look-up in the pair
// table (two bytes of a row as one word), Group pairs a store, an odd last
// code alone.
template <int Bpp, int Group>
__attribute__((always_inline)) inline void PutStreamDiffPairs(const ES_ALLA2Streams& s,
                                                              const uint8_t* const rows[Bpp],
                                                              int32_t pixels) {
  for (int b = 0; b < Bpp; ++b)
    ES_HuffmanPutDiffPairs<Group>(&s.writers[1 + b], s.diffs, s.diffPairs, rows[b], pixels,
                                  s.diffQuads);
}

// Pixels of held differences sorted into rows at once: a few kilobytes of
// stack, read again while they are in the nearest cache.
constexpr int32_t kHeldRowPixels = 1024;

// The held differences of `pixels` pixels (at most kHeldRowPixels) from
// bytes, byte b of each into rows[b], in pixel order.  Sixteen pixels a
// step up to the last: a step's pixels past the held ones are still inside
// DeferredDiffs (the pieces start at multiples of kHeldRowPixels, and its
// pixels are whole steps), and what they give past a row's `pixels` is not
// looked at; a row's steps stay inside it.
static_assert(kHeldRowPixels % 16 == 0 && DeferredDiffs<4>::kPixels % kHeldRowPixels == 0,
              "whole steps a row and whole rows a buffer");
#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#define ES_ALLA2_WIDE_SORT 1
// The held differences of `pixels` four-byte pixels sorted into rows as
// SortHeldIntoRows sorts them, with AVX2, sixteen pixels a step: each
// half's bytes gathered by row within its lanes, the rows' words of both
// lanes joined, and the halves' words paired.  Out of line, a call a
// piece, where its vector steps are the processor's own.
__attribute__((noinline, target("avx2"))) void SortHeldIntoRowsWide(
    uint8_t (*rows)[kHeldRowPixels], const uint8_t* bytes, int32_t pixels) {
  const __m256i byRow = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,
                                         0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m256i words = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (int32_t i = 0; i < pixels; i += 16) {
    const uint8_t* const p = bytes + 4 * static_cast<ptrdiff_t>(i);
    // Rows 0 and 1 of eight pixels in the low lane, 2 and 3 in the high.
    const __m256i a = _mm256_permutevar8x32_epi32(
        _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), byRow),
        words);
    const __m256i b = _mm256_permutevar8x32_epi32(
        _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), byRow),
        words);
    const __m256i even = _mm256_unpacklo_epi64(a, b), odd = _mm256_unpackhi_epi64(a, b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[0] + i), _mm256_castsi256_si128(even));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[1] + i), _mm256_castsi256_si128(odd));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[2] + i), _mm256_extracti128_si256(even, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[3] + i), _mm256_extracti128_si256(odd, 1));
  }
}
#endif

template <int Bpp, bool Wide>
__attribute__((always_inline)) inline void SortHeldIntoRows(uint8_t (*rows)[kHeldRowPixels],
                                                            const uint8_t* bytes, int32_t pixels) {
  int32_t i = 0;
#ifdef ES_ALLA2_WIDE_SORT
  if constexpr (Bpp == 4 && Wide) return SortHeldIntoRowsWide(rows, bytes, pixels);
#endif
#ifdef __SSE2__
  if constexpr (Bpp == 4 && !Wide) {
    auto load = [&](int32_t k) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 4 * k));
    };
    for (; i < pixels; i += 16) {
      uint8_t* const to[4] = {rows[0] + i, rows[1] + i, rows[2] + i, rows[3] + i};
      ES_ALLA2SortIntoRows(load(i), load(i + 4), load(i + 8), load(i + 12), to);
    }
  }
#endif
  for (; i < pixels; ++i)
    for (int b = 0; b < Bpp; ++b) rows[b][i] = bytes[i * Bpp + b];
}

// The held differences of four-byte pixels, two codes a look-up, sorted
// into rows a piece at a time (Wide: with AVX2).
template <int Group, bool Wide>
__attribute__((always_inline)) inline void PutHeldDiffPairs(const ES_ALLA2Streams& s,
                                                            const uint8_t* bytes, int32_t pixels) {
  uint8_t sorted[4][kHeldRowPixels];
  const uint8_t* const rows[4] = {sorted[0], sorted[1], sorted[2], sorted[3]};
  for (int32_t i = 0; i < pixels; i += kHeldRowPixels) {
    const int32_t m = std::min(kHeldRowPixels, pixels - i);
    SortHeldIntoRows<4, Wide>(sorted, bytes + static_cast<ptrdiff_t>(i) * 4, m);
    PutStreamDiffPairs<4, Group>(s, rows, m);
  }
}

// Writes the held differences of `pixels` pixels, a stream at a time,
// where DeferRoom said each stream has room for them: two codes a look-up
// where two pairs of the longest fit a store (a one-byte pixel's bytes are
// a row already), else one.  The writers inline, each in the one
// PutDeferredDiffs* that calls it, made for that one's processor.
template <int Bpp, bool Wide>
__attribute__((always_inline)) inline void PutDeferredDiffsIn(const ES_ALLA2Streams& s,
                                                              const DeferredDiffs<Bpp>& d,
                                                              int32_t pixels) {
  const int32_t longest = std::max(s.longestDiff, 1);
  if (ES_HuffmanStoredGroup(2 * longest) >= 2) {
    if constexpr (Bpp == 4) {
      return PutHeldDiffPairs<2, Wide>(s, d.bytes, pixels);
    } else {
      const uint8_t* const rows[1] = {d.bytes};
      return PutStreamDiffPairs<1, 2>(s, rows, pixels);
    }
  }
  switch (ES_HuffmanStoredGroup(longest)) {
    case 5: return PutStreamDiffs<Bpp, 5>(s, d.bytes, pixels);
    case 4: return PutStreamDiffs<Bpp, 4>(s, d.bytes, pixels);
    case 3: return PutStreamDiffs<Bpp, 3>(s, d.bytes, pixels);
    case 2: return PutStreamDiffs<Bpp, 2>(s, d.bytes, pixels);
    default: return PutStreamDiffs<Bpp, 1>(s, d.bytes, pixels);
  }
}

template <int Bpp>
__attribute__((noinline)) void PutDeferredDiffsAny(const ES_ALLA2Streams& s,
                                                   const DeferredDiffs<Bpp>& d, int32_t pixels) {
  PutDeferredDiffsIn<Bpp, false>(s, d, pixels);
}

#if defined(__x86_64__) || defined(__i386__)
// The same writers for a processor with AVX2 and the pairs' steps' shifts
// (PairShortStepsShifts): the joins' shifts take their count from any
// register, each store swaps its bytes itself and the vector steps name
// three registers, a sixth of the writers' instructions on an office page.
template <int Bpp>
__attribute__((noinline, target("avx2,bmi,bmi2,movbe"))) void PutDeferredDiffsWide(
    const ES_ALLA2Streams& s, const DeferredDiffs<Bpp>& d, int32_t pixels) {
  PutDeferredDiffsIn<Bpp, true>(s, d, pixels);
}
#endif

bool ProcessorShifts();
// Whether the processor has them, asked once when the library loads; a
// test may turn them off (ES_ALLA2EncoderUseProcessorLoops).
const bool theProcessorHeldWide = ES_Sys_ProcessorHasAVX2() && ProcessorShifts();
std::atomic<bool> theHeldDiffsWide{theProcessorHeldWide};

template <int Bpp>
inline void PutDeferredDiffs(const ES_ALLA2Streams& s, const DeferredDiffs<Bpp>& d,
                             int32_t pixels) {
#if defined(__x86_64__) || defined(__i386__)
  if (theHeldDiffsWide.load(std::memory_order_relaxed))
    return PutDeferredDiffsWide<Bpp>(s, d, pixels);
#endif
  PutDeferredDiffsAny<Bpp>(s, d, pixels);
}

// Room among the waiting differences for n more, as far as the streams can
// take them: those waiting are handed over first where either would run
// out, and the streams' room is found again.
template <int Bpp>
__attribute__((always_inline)) inline void RoomToDefer(const ES_ALLA2Streams& s, const DeferredDiffs<Bpp>& deferred,
                                                       int32_t n, int32_t* held, int32_t* room) {
  if (*held + n > *room || *held + n > DeferredDiffs<Bpp>::kPixels) {
    if (*held > 0) PutDeferredDiffs<Bpp>(s, deferred, *held);
    *held = 0;
    *room = DeferRoom<Bpp>(s);
  }
}

template <int Bpp>
DeferredDiffs<Bpp>& Waiting(Encoder* e) {
  if constexpr (Bpp == 4) return e->waiting4;
  else return e->waiting1;
}

// The differences a line's image pairs left waiting go to their streams,
// and the streams' room is found again when a pair next asks: before any
// other code of those streams (a held stretch, a lone or long-run literal,
// a solid span's), and at the line's end, after which the tables may
// switch and the page end.
__attribute__((noinline)) void PutWaitingDiffsNow(Encoder* e) {
  if (e->waitingPixels > 0) {
    if (e->bpp == 4) PutDeferredDiffs<4>(e->streams, e->waiting4, e->waitingPixels);
    else PutDeferredDiffs<1>(e->streams, e->waiting1, e->waitingPixels);
  }
  e->waitingPixels = 0;
  e->waitingRoom = 0;
}

inline void PutWaitingDiffs(Encoder* e) {
  if ((e->waitingPixels | e->waitingRoom) != 0) PutWaitingDiffsNow(e);
}

// A pixel's difference against left, byte by byte: a four-byte pixel in a
// vector's lowest lane, where a held stretch is most often one pixel.
template <int Bpp>
inline void DiffPixel(uint8_t* out, const uint8_t* v, const uint8_t* left) {
#ifdef __SSE2__
  if constexpr (Bpp == 4) {
    int32_t a, b;
    std::memcpy(&a, v, 4);
    std::memcpy(&b, left, 4);
    const int32_t d = _mm_cvtsi128_si32(_mm_sub_epi8(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b)));
    std::memcpy(out, &d, 4);
    return;
  }
#endif
  for (int i = 0; i < Bpp; ++i) out[i] = static_cast<uint8_t>(v[i] - left[i]);
}

// The n literals of an image span from v, the first against left and each
// other one against the pixel before it, where the fused coder codes the
// line: their symbols go to the run stream now and their differences wait
// with the image pairs' while the streams have room for all, so that the
// line's next pair hands them over with its own.  1 where they do not fit.
template <int Bpp>
__attribute__((always_inline)) inline int WaitStretch(Encoder* e, const uint8_t* v,
                                                      const uint8_t* left, int32_t n) {
  const ES_ALLA2Streams& s = e->streams;
  int32_t held = e->waitingPixels;
  int32_t room = held == 0 && e->waitingRoom == 0 ? DeferRoom<Bpp>(s) : e->waitingRoom;
  RoomToDefer<Bpp>(s, Waiting<Bpp>(e), n, &held, &room);
  e->waitingPixels = held;
  e->waitingRoom = room;
  if (n > room || n > DeferredDiffs<Bpp>::kPixels) return 1;
  FusedCoder<Bpp, SolidRunWriter> c;
  c.LoadRuns(e, s);
  c.LoadLiteralUnit();
  // The pending run, most often there, in one write from the joined table,
  // as the solid loop writes it; one the arrangement would refuse goes the
  // general way, which fails it.
  if (c.pendingLength > 0 && c.codes == theLongRunClasses.codes &&
      static_cast<uint32_t>(c.pendingSymbol) < ES_ALLA2_MODES &&
      c.pendingLength <= ES_ALLA2_MAX_RUN) {
    const ES_CodeEntry run =
        LongRunClasses::RunCode(theLongRunClasses.runs[c.table], c.pendingSymbol, c.pendingLength);
    c.w0.Put(run.value, static_cast<int32_t>(run.length));
    c.pendingLength = 0;
  }
  c.LiteralSymbols(n);
  c.StoreRuns(e);
  if (!c.ok) return -1;
  // The first pixel's left may lie in another span's pixels.
  uint8_t* const to = Waiting<Bpp>(e).bytes + static_cast<ptrdiff_t>(held) * Bpp;
  DiffPixel<Bpp>(to, v, left);
  // A held stretch is most often a pixel or two: the rest a pixel a step.
  if (n <= 4) {
    for (int32_t i = 1; i < n; ++i) DiffPixel<Bpp>(to + i * Bpp, v + i * Bpp, v + (i - 1) * Bpp);
  } else {
    DiffBytes<Bpp>(to + Bpp, v + Bpp, n - 1, n - 1);
  }
  e->waitingPixels = held + n;
  return 0;
}

// SendStretch's work, in line where a run follows the stretch, the line
// frame's commonest way to end one (three stretches in four of a
// photograph's).
__attribute__((always_inline)) inline int SendStretchIn(Encoder* e, HeldLiterals* held) {
  const int32_t n = held->count;
  held->count = 0;
  // Where tags are coded, the first literal's tag code is its own.
  if (e->fused && e->streamsState > 0 && (!e->streams.tags || held->flags == held->leftFlags)) {
    const int waited = e->bpp == 4 ? WaitStretch<4>(e, held->first, held->left, n)
                                   : WaitStretch<1>(e, held->first, held->left, n);
    if (waited <= 0) return waited;
  }
  PutWaitingDiffs(e);
  return LiteralRun(e, held->first, held->left, held->flags, held->leftFlags, n, e->bpp);
}

int SendStretch(Encoder* e, HeldLiterals* held) { return SendStretchIn(e, held); }

// A stretch whose differences some stream has no room for: every
// literal's codes written together, as the one-by-one coder writes them.
// Out of line, since it holds all five writers: it comes once a buffer.
template <int Bpp>
__attribute__((noinline)) void PutLiteralsTogether(const ES_ALLA2Streams& s, const uint8_t* v,
                                                   int32_t n) {
  ES_HuffmanLocalWriter w[1 + Bpp];
  for (int b = 0; b <= Bpp; ++b) w[b].Load(&s.writers[b]);
  for (const uint8_t* p = v; p != v + static_cast<ptrdiff_t>(n) * Bpp; p += Bpp) {
    w[0].Put(s.literal);
    for (int b = 0; b < Bpp; ++b) w[1 + b].Put(s.diffs[static_cast<uint8_t>(p[b] - p[b - Bpp])]);
    if (s.tags) w[0].Put(s.sameTag);
  }
  for (int b = 0; b <= Bpp; ++b) w[b].Store();
}

// The move-to-front list as the number of its order among the 120, for the
// four-byte image pairs' walk: the position of the mode a run takes, among
// those whose match is longest, and the list after the move are then one
// table load on the symbol's dependency chain.
struct PermTables {
  static constexpr int kOrders = 120;
  static constexpr int kSets = 1 << ES_ALLA2_MODES;
  // next[n * kSets + s]: for the modes of s (bit m: mode m) the one at the
  // lowest position of order n, that position, and the order after it
  // moved to the front, times kSets (its row here): the walk keeps the row,
  // and finds the next entry without a multiply.  Each a half-word of its
  // own, so that the row's chain from step to step is a load and an add.
  struct Next {
    uint16_t row, position;
  };
  Next next[kOrders * kSets];
  uint8_t toFront[kOrders][ES_ALLA2_MODES];
  ES_ALLA2ModeList list[kOrders];

  PermTables() : number{} {
    int32_t order[ES_ALLA2_MODES] = {0, 1, 2, 3, 4};
    for (int n = 0; n < kOrders; ++n) {
      for (int i = 0; i < ES_ALLA2_MODES; ++i) {
        list[n].order[i] = order[i];
        list[n].position[order[i]] = i;
      }
      number[Digits(list[n])] = static_cast<uint8_t>(n);
      std::next_permutation(order, order + ES_ALLA2_MODES);
    }
    for (int n = 0; n < kOrders; ++n) {
      for (int p = 0; p < ES_ALLA2_MODES; ++p) {
        ES_ALLA2ModeList moved = list[n];
        ES_ALLA2ModeListToFront(&moved, p);
        toFront[n][p] = static_cast<uint8_t>(Find(moved));
      }
      for (uint32_t s = 0; s < (1u << ES_ALLA2_MODES); ++s) {
        int32_t p = 0;
        while (p < ES_ALLA2_MODES - 1 && ((s >> list[n].order[p]) & 1u) == 0) ++p;
        next[n * kSets + s] = {static_cast<uint16_t>(toFront[n][p] * kSets),
                               static_cast<uint16_t>(p)};
      }
    }
  }
  // An order's number, by its modes read as the digits of a base-5 number.
  uint8_t number[3125];

  static int32_t Digits(const ES_ALLA2ModeList& l) {
    int32_t d = 0;
#pragma GCC unroll 5
    for (int i = ES_ALLA2_MODES - 1; i >= 0; --i) d = d * ES_ALLA2_MODES + l.order[i];
    return d;
  }
  int32_t Find(const ES_ALLA2ModeList& l) const { return number[Digits(l)]; }
};

// Made when the library is loaded, as theLongRunClasses: a walk's list then
// names the tables by a constant address, not by a pointer that takes a
// register (or a stack slot) all along the walk.
const PermTables thePermTables;

const PermTables& ThePermTables() { return thePermTables; }

// The list by its order's number, for ES_ALLA2PairAt's callers and Run.
struct PermList {
  const PermTables* t;
  uint32_t n;
  int32_t Position(int32_t mode) const { return t->list[n].position[mode]; }
};
inline void ES_ALLA2ModeListToFront(PermList* list, int32_t p) {
  list->n = list->t->toFront[list->n][p];
}
// For a run whose move the caller made already.
struct MovedList {};
inline void ES_ALLA2ModeListToFront(MovedList*, int32_t) {}

// Columns of a four-byte image pair whose symbols are found in one pass.
constexpr int32_t kPairBlock = 512;
// The matches a block's symbols tell are shorter than this; a symbol of a
// longer one is the modes whose match is that long, for the walk to count
// them (LongPairMatch).
constexpr int32_t kBlockRun = 8;

// PairBlockSymbols' answer for columns from on: symbols[i] column from + i's
// (a hit where it is not a literal), and near, so that a literal stretch's
// end is found with no search; symbols has room for the sixteen-column
// stores of PairBlockSymbols past n and is clear past the block.
struct PairBlock {
  uint8_t symbols[kPairBlock + 32];
  // near[i]: how many columns on from column i the first hit lies (255 for
  // 255 or more, or none in the block), for columns up to kBlockRun - 1 past
  // the block.  A step finds its stretch with one load and no bit search,
  // so that the next step's column waits on two loads alone.  Room for
  // PairBlockStepsWide's 32-byte reads sixteen columns on.
  uint8_t near[kPairBlock + 48];
  // step[i], for a column i whose symbol is a run below kBlockRun: how
  // many columns on from it the first hit after its run lies (255 for 255
  // or more), near of the run's end plus the run.  A step finds the next
  // step's hit from its own by this one load, where the run's end and its
  // near waited on the symbol's load and three steps after it.
  uint8_t step[kPairBlock + 32];
  // runNear[i]: the near of that run's end alone (step less the run, as
  // far as 255), the next step's literals, one load beside step.
  uint8_t runNear[kPairBlock + 32];
  // tail[j]: the symbol of column n + j, past the block, as if the columns
  // from n + kBlockRun - 1 on matched nothing: so the column's own where
  // its longest match ends, at j plus its length, before them (or where it
  // is a literal), and the pair's walk codes it from here.
  uint8_t tail[16];
  // Bit j: tail[j] is not a literal, for the kBlockRun - 1 columns of the
  // tail whose literals the block read.
  uint32_t tailHits;
  // equal[i]: the modes (bit m: mode m) whose reference equals column i,
  // for the block's n + kBlockRun - 1 columns, then sixteen of none; room
  // past them for a 32-byte read from any of them (CountedPairMatch).
  uint8_t equal[kPairBlock + 48];

  // The first column of the block from column i (below n) on that is not a
  // literal, n (the block's columns) when there is none.
  int32_t NextHit(int32_t i, int32_t n) const {
    while (near[i] == 0xFF) {
      i += 0xFF;
      if (i >= n) return n;
    }
    return i + near[i];
  }
};

// Column by column, for the columns below end of symbols, into near: the
// build without SSE2 and the check of the turns.
[[maybe_unused]] void PairBlockNearByColumn(const uint8_t* symbols, int32_t end, uint8_t* near) {
  uint32_t next = 0;
  for (int32_t c = end - 1; c >= 0; --c) {
    next = symbols[c] != 0 ? 0xFFu : next > 0 ? next - 1 : 0u;
    near[c] = static_cast<uint8_t>(0xFFu - next);
  }
}

#ifdef __SSE2__
// The amount a turn's step of `shift` columns takes off: shift in each byte
// but the last `shift` of each sixteen, which the byte shift fills with 0
// (and 0 less anything is 0), where it is 0.  Not the same in every byte,
// so that the compiler keeps it among the constants, read by the
// subtraction itself, where one byte repeated is built again from a
// general register at every turn of the block's loop.
alignas(32) constexpr uint8_t kPairNearSteps[4][32] = {
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0},
    {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 0},
    {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 0, 0},
    {8, 8, 8, 8, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0}};
template <int Shift>
__attribute__((always_inline)) inline __m128i PairNearStep() {
  static_assert(Shift == 1 || Shift == 2 || Shift == 4 || Shift == 8, "a step of the turn");
  return _mm_load_si128(reinterpret_cast<const __m128i*>(
      kPairNearSteps[Shift == 1 ? 0 : Shift == 2 ? 1 : Shift == 4 ? 2 : 3]));
}

// One turn of PairBlock::near, for sixteen columns whose hits are the bytes
// of -1 of e, next the first hit the turn after them found: each column
// takes the nearer of its own hit and the one its neighbours found one,
// two, four and eight columns on (one more column a column), then the hit
// after the sixteen.  Held as 255 less the distance, so that a lane shifted
// in is none and a distance saturates at 255 by a saturated subtraction;
// returns the turn's near and leaves next the turn's own first hit.
inline __m128i PairBlockNearTurn(__m128i e, uint32_t* next) {
  constexpr uint32_t kTurn = 16;
  const __m128i after = _mm_set_epi8(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  e = _mm_max_epu8(e, _mm_subs_epu8(_mm_srli_si128(e, 1), PairNearStep<1>()));
  e = _mm_max_epu8(e, _mm_subs_epu8(_mm_srli_si128(e, 2), PairNearStep<2>()));
  e = _mm_max_epu8(e, _mm_subs_epu8(_mm_srli_si128(e, 4), PairNearStep<4>()));
  e = _mm_max_epu8(e, _mm_subs_epu8(_mm_srli_si128(e, 8), PairNearStep<8>()));
  // The hit after the sixteen, the turn's one dependent step.
  const auto first = static_cast<uint32_t>(_mm_cvtsi128_si32(e)) & 0xFFu;
  e = _mm_max_epu8(e, _mm_subs_epu8(_mm_set1_epi8(static_cast<char>(*next)), after));
  *next = std::max(first, *next > kTurn ? *next - kTurn : 0u);
  return _mm_xor_si128(e, _mm_set1_epi8(-1));
}
#endif

#ifdef __SSE2__
// The bit of each mode a pair's mask allows (bit m: mode m; the left
// mode's always) in every byte, and in every 32-bit lane, for each mask:
// made when the library is loaded (as thePermTables), so that a block
// reads them from memory where the compiler built each from a general
// register at every block, and kept the wide ones on the stack across the
// compares' loop.
struct PairModeBits {
  static constexpr int32_t kMasks = 1 << (ES_ALLA2_MODES - 1);
  alignas(32) uint8_t bytes[kMasks][ES_ALLA2_MODES][32];
  alignas(16) uint32_t lanes[kMasks][ES_ALLA2_MODES][4];
  PairModeBits() {
    for (int32_t k = 0; k < kMasks; ++k) {
      for (int32_t m = 0; m < ES_ALLA2_MODES; ++m) {
        const uint32_t bit = m == 0 ? 1u : static_cast<uint32_t>(k << 1) & (1u << m);
        std::memset(bytes[k][m], static_cast<int>(bit), sizeof bytes[k][m]);
        for (uint32_t& lane : lanes[k][m]) lane = bit;
      }
    }
  }
  // The row of a pair's mask (bit m: mode m allowed, bit 0 not read).
  static int32_t Row(uint32_t mask) { return static_cast<int32_t>(mask >> 1) & (kMasks - 1); }
};
const PairModeBits thePairModeBits;
#endif

// equal[i] for the block's columns from i below columns on: the modes
// (bit m: mode m) whose reference equals column i, then sixteen columns of
// none; v and u point at the block's first column.
__attribute__((always_inline)) inline void PairEqualFrom(const uint8_t* v, const uint8_t* u,
                                                         int32_t i, int32_t columns,
                                                         uint32_t mask, uint8_t* equal) {
#ifdef __SSE2__
  auto load = [](const uint8_t* q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
  };
  // Sixteen columns a step: each mode's compares packed to bytes first and
  // its bit taken once for all sixteen, not once a compare; the same bits a
  // 32-bit lane each for four columns a step.
  const int32_t row = PairModeBits::Row(mask);
  auto bits = [&](int32_t m) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(thePairModeBits.bytes[row][m]));
  };
  auto lanes = [&](int32_t m) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(thePairModeBits.lanes[row][m]));
  };
  const __m128i bit[ES_ALLA2_MODES] = {bits(0), bits(1), bits(2), bits(3), bits(4)};
  const __m128i keep[ES_ALLA2_MODES] = {lanes(0), lanes(1), lanes(2), lanes(3), lanes(4)};
  for (; i + 16 <= columns; i += 16) {
    const uint8_t* pv = v + 4 * i;
    const uint8_t* pu = u + 4 * i;
    // The sixteen columns' compares against the reference at offset d of
    // q, as bytes of -1 where equal.
    const __m128i p0 = load(pv), p1 = load(pv + 16), p2 = load(pv + 32), p3 = load(pv + 48);
    auto equalTo = [&](const uint8_t* q, ptrdiff_t d) {
      q += d;
      return _mm_packs_epi16(
          _mm_packs_epi32(_mm_cmpeq_epi32(p0, load(q)), _mm_cmpeq_epi32(p1, load(q + 16))),
          _mm_packs_epi32(_mm_cmpeq_epi32(p2, load(q + 32)), _mm_cmpeq_epi32(p3, load(q + 48))));
    };
    const __m128i m = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(bit[0], equalTo(pv, -4)), _mm_and_si128(bit[1], equalTo(pu, 0))),
        _mm_or_si128(_mm_or_si128(_mm_and_si128(bit[2], equalTo(pu, -4)),
                                  _mm_and_si128(bit[3], equalTo(pu, 4))),
                     _mm_and_si128(bit[4], equalTo(pu, 8))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(equal + i), m);
  }
  for (; i + 4 <= columns; i += 4) {
    const uint8_t* pv = v + 4 * i;
    const uint8_t* pu = u + 4 * i;
    const __m128i p = load(pv);
    const __m128i m = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(keep[0], _mm_cmpeq_epi32(p, load(pv - 4))),
                     _mm_and_si128(keep[1], _mm_cmpeq_epi32(p, load(pu)))),
        _mm_or_si128(_mm_or_si128(_mm_and_si128(keep[2], _mm_cmpeq_epi32(p, load(pu - 4))),
                                  _mm_and_si128(keep[3], _mm_cmpeq_epi32(p, load(pu + 4)))),
                     _mm_and_si128(keep[4], _mm_cmpeq_epi32(p, load(pu + 8)))));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(m, m), _mm_packs_epi32(m, m));
    const int32_t word = _mm_cvtsi128_si32(bytes);
    std::memcpy(equal + i, &word, 4);
  }
#endif
  for (; i < columns; ++i) {
    const uint8_t* pv = v + 4 * i;
    const uint8_t* pu = u + 4 * i;
    equal[i] = static_cast<uint8_t>(
        (ES_ALLA2SamePixel<4>(pv, pv - 4) ? 1u : 0u) |
        (ES_ALLA2SamePixel<4>(pv, pu) ? mask & 2u : 0u) |
        (ES_ALLA2SamePixel<4>(pv, pu - 4) ? mask & 4u : 0u) |
        (ES_ALLA2SamePixel<4>(pv, pu + 4) ? mask & 8u : 0u) |
        (ES_ALLA2SamePixel<4>(pv, pu + 8) ? mask & 16u : 0u));
  }
  std::memset(equal + columns, 0, 16);
}

#ifdef __SSE2__
// Lengths below kBlockRun as three bits, which 0xE0 turns over.
static_assert(kBlockRun == 8, "a length below kBlockRun in the top three bits");

// PairSymbolTurn's amount for each length k, (kBlockRun - 1 - k) * 32 in
// every byte, made when the library is loaded (as thePermTables): the
// turns read each from memory, where the compiler, knowing them, built
// every one again from a general register at every block.
// So too the 0xE0 that turns a length's bits over and the one added back
// after it, each built from a general register at every block otherwise.
struct PairLevels {
  alignas(32) uint8_t level[kBlockRun][32];
  alignas(32) uint8_t turnOver[32];
  alignas(32) uint8_t one[32];
  PairLevels() {
    for (int32_t k = 1; k < kBlockRun; ++k)
      std::memset(level[k], (kBlockRun - 1 - k) << 5, sizeof level[k]);
    std::memset(level[0], 0, sizeof level[0]);
    std::memset(turnOver, 0xE0, sizeof turnOver);
    std::memset(one, 1, sizeof one);
  }
};
const PairLevels thePairLevels;

// The symbols of the sixteen columns from i on, from equal, and in
// *literal -1 where a column is a literal.
__attribute__((always_inline)) inline __m128i PairSymbolsAt(const uint8_t* equal, int32_t i,
                                                            __m128i* literal) {
  auto load = [](const uint8_t* q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
  };
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi8(-1);
  // A length k's modes r less one (0xFF for none, with the byte's
  // wrap), plus (kBlockRun - 1 - k) * 32 with saturation (none stays 0xFF).
  auto level = [&](__m128i r, int32_t k) {
    return _mm_adds_epu8(_mm_add_epi8(r, ones),
                         _mm_load_si128(reinterpret_cast<const __m128i*>(thePairLevels.level[k])));
  };
  // r: the modes whose match from column i on is k pixels or longer.  The
  // modes matching k pixels are some of those matching fewer, so they
  // are the fewer as a number: a lane's least level is its longest match
  // K below kBlockRun, as (kBlockRun - 1 - K) * 32 plus its modes less
  // one, and 0xFF where no mode matches one pixel.
  const __m128i first = load(equal + i);
  __m128i r = first;
  __m128i least = level(r, 1);
  // Unrolled, so that each length's level is read from a fixed place.
#pragma GCC unroll 8
  for (int32_t k = 2; k < kBlockRun; ++k) {
    r = _mm_and_si128(r, load(equal + i + k - 1));
    least = _mm_min_epu8(least, level(r, k));
  }
  // K * 32 plus the modes: the length's three bits turned over, the one
  // added back (a lane with no match reads 0x20 there, so is cleared).
  __m128i o = _mm_add_epi8(_mm_xor_si128(least, load(thePairLevels.turnOver)),
                           load(thePairLevels.one));
  *literal = _mm_cmpeq_epi8(first, zero);
  o = _mm_andnot_si128(*literal, o);
  r = _mm_and_si128(r, load(equal + i + kBlockRun - 1));
  const __m128i any = _mm_andnot_si128(_mm_cmpeq_epi8(r, zero), ones);
  return _mm_or_si128(_mm_andnot_si128(any, o), r);
}

// The symbols and near of the sixteen columns from i on, from equal;
// inBlock: -1 for the columns of the block, next as PairBlockNearTurn's.
// Returns the symbols with those past the block kept (a tail's, where the
// columns after them matched nothing).
__attribute__((always_inline)) inline __m128i PairSymbolTurn(const uint8_t* equal, int32_t i,
                                                             __m128i inBlock, uint32_t* next,
                                                             PairBlock* block) {
  __m128i literal;
  const __m128i all = PairSymbolsAt(equal, i, &literal);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(block->symbols + i), _mm_and_si128(all, inBlock));
  // A literal's symbol is 0, any other's not.
  const __m128i near = PairBlockNearTurn(_mm_andnot_si128(literal, inBlock), next);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(block->near + i), near);
  return all;
}

// -1 for the first 16 (32) of the bytes from 16 - k (32 - k) on.
alignas(64) constexpr uint8_t kPairLanes[64] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
#endif

#ifndef __SSE2__
// PairSymbolTurn's symbol of column i, column by column.
inline uint8_t PairSymbolByColumn(const uint8_t* equal, int32_t i) {
  uint32_t symbol = 0;
  for (uint32_t k = 1, r = equal[i]; r != 0; r &= equal[i + k], ++k)
    symbol = k < kBlockRun ? k << 5 | r : k == kBlockRun ? r : symbol;
  return static_cast<uint8_t>(symbol);
}
#endif

// Columns past the block are no hits; its near reaches past its end, and
// its tail is found from the columns of equal past it (its n + kBlockRun - 1
// columns, then none).
// The tail's symbols of the `columns` (at most kBlockRun - 1) of equal,
// as if the columns after them matched nothing (equal clear there).
__attribute__((always_inline)) inline void PairBlockTail(const uint8_t* equal, int32_t columns,
                                                         PairBlock* block) {
  assert(columns > 0 && columns < kBlockRun);
#ifdef __SSE2__
  __m128i literal;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(block->tail), PairSymbolsAt(equal, 0, &literal));
  // Only the tail's columns whose literals are the block's.
  block->tailHits = ~static_cast<uint32_t>(_mm_movemask_epi8(literal)) & ((1u << columns) - 1);
#else
  block->tailHits = 0;
  for (int32_t j = 0; j < columns; ++j) {
    block->tail[j] = PairSymbolByColumn(equal, j);
    block->tailHits |= block->tail[j] != 0 ? 1u << j : 0u;
  }
#endif
}

__attribute__((always_inline)) inline void PairBlockEnd(const uint8_t* equal, int32_t n,
                                                        PairBlock* block) {
  std::memset(block->symbols + n, 0, 32);
  PairBlockTail(equal + n, kBlockRun - 1, block);
#ifdef __SSE2__
  assert([&] {
    const int32_t top = (n + 15) & ~15;
    uint8_t near[sizeof block->near];
    PairBlockNearByColumn(block->symbols, top + 16, near);
    return std::memcmp(near, block->near, static_cast<size_t>(top + 16)) == 0;
  }());
#else
  PairBlockNearByColumn(block->symbols, (n + kBlockRun - 1 + 15) & ~15, block->near);
#endif
}

#ifdef __SSE2__
// PairBlockEnd where the block's last turn found the tail's symbols (from
// tail on) with the block's: the same, with no look of its own.
__attribute__((always_inline)) inline void PairBlockEndFrom(const uint8_t* tail,
                                                            [[maybe_unused]] const uint8_t* equal,
                                                            int32_t n, PairBlock* block) {
  std::memset(block->symbols + n, 0, 32);
  const __m128i symbols = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(block->tail), symbols);
  constexpr uint32_t kTailColumns = (1u << (kBlockRun - 1)) - 1;
  block->tailHits =
      ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(symbols, _mm_setzero_si128()))) &
      kTailColumns;
  assert([&] {
    PairBlock check;
    PairBlockTail(equal + n, kBlockRun - 1, &check);
    return std::memcmp(check.tail, block->tail, kBlockRun - 1) == 0 &&
           check.tailHits == block->tailHits;
  }());
}
#endif

// PairBlock::step and runNear of the block's n columns, column by column,
// from its symbols and near: the way any processor takes, and the check of
// the wide pass.  A column that is no run below kBlockRun takes its own
// near.
inline void PairBlockStepsByColumn(const PairBlock& block, int32_t n, uint8_t* step,
                                   uint8_t* runNear) {
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t run = block.symbols[i] >> 5;
    step[i] = static_cast<uint8_t>(std::min(255u, run + block.near[i + run]));
    runNear[i] = block.near[i + run];
  }
}

// The symbols of n columns from column from of a four-byte image pair,
// for columns x whose line span holds x to x + kBlockRun - 1 and whose span
// above holds x - 1 to x + kBlockRun + 1, so that no match shorter than
// kBlockRun can reach a span's end: 0 a literal, below 32 a match of
// kBlockRun or longer, whose symbol is the modes (bit m: mode m) whose match
// is that long (the caller counts them), otherwise the length of
// the longest match times 32 plus the modes (bit m: mode m) whose match is
// that long.  v and u point at column from on the line and on the line
// above; only those columns' pixels and references are read.  A photograph
// ties on a neighbour's pixel by chance at every other column: found here
// for a block at once, the walk has no branch on the pixels.
__attribute__((noinline)) void PairBlockSymbolsAny(const uint8_t* v, const uint8_t* u, int32_t n,
                                                   uint32_t mask, PairBlock* block) {
  // equal[i]: the modes whose reference equals column from + i.
  uint8_t* const equal = block->equal;
  PairEqualFrom(v, u, 0, n + kBlockRun - 1, mask, equal);
#ifdef __SSE2__
  // From the block's end back, so that each turn's near is found from its
  // symbols in a register.  The columns past the block are no hits: the
  // last turn's lanes past n are cleared, and the turn after it is none.
  const int32_t top = (n + 15) & ~15;
  // The turn past the block, and the columns after it that the steps'
  // wide pass reads (PairBlockStepsWide).
  static_assert(((kPairBlock + 15) & ~15) + 32 <= sizeof block->near, "the steps' reads");
  std::memset(block->near + top, 0xFF, 32);
  __m128i inBlock =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kPairLanes + 16 + (top - n)));
  uint32_t next = 0;
  for (int32_t c = top - 16; c >= 0; c -= 16) {
    PairSymbolTurn(equal, c, inBlock, &next, block);
    inBlock = _mm_set1_epi8(-1);
  }
#else
  for (int32_t i = 0; i < n; ++i) block->symbols[i] = PairSymbolByColumn(equal, i);
#endif
  PairBlockEnd(equal, n, block);
}

// A pair too short for a block (columns, below kBlockRun, from v and u on
// to its last) as a tail alone: its literals, and its matches that end
// before its last column, told as a block's tail tells them, where the
// column by column look cost each column its compares and branches.
__attribute__((noinline)) void PairTailSymbolsAny(const uint8_t* v, const uint8_t* u,
                                                  int32_t columns, uint32_t mask,
                                                  PairBlock* block) {
  uint8_t equal[kBlockRun + 32];
  PairEqualFrom(v, u, 0, columns, mask, equal);
  PairBlockTail(equal, columns, block);
}

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define ES_ALLA2_WIDE_BLOCKS 1
// PairBlockSymbolsAny thirty-two columns a step, in the three-operand
// encoding, for processors that have it: the same bytes.
#define ES_ALLA2_WIDE __attribute__((target("avx2"), always_inline)) inline

// Sixteen columns' compares a 128-bit lane each, as bytes of -1 where
// equal, in the order 0-3, 8-11, 16-19, 24-27, 4-7, 12-15, 20-23, 28-31 of
// four-byte groups (PairEqualWide puts them back once for all the modes).
// (No lambdas in these: they would not take the target.)
ES_ALLA2_WIDE __m256i PairLoadWide(const uint8_t* q) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
}
// PairNearStep's amounts thirty-two bytes at once.
template <int Shift>
ES_ALLA2_WIDE __m256i PairNearStepWide() {
  static_assert(Shift == 1 || Shift == 2 || Shift == 4 || Shift == 8, "a step of the turn");
  return PairLoadWide(kPairNearSteps[Shift == 1 ? 0 : Shift == 2 ? 1 : Shift == 4 ? 2 : 3]);
}
// The pixels by value: an array of them went through the stack.
ES_ALLA2_WIDE __m256i PairEqualWideTo(__m256i p0, __m256i p1, __m256i p2, __m256i p3,
                                      const uint8_t* q) {
  return _mm256_packs_epi16(_mm256_packs_epi32(_mm256_cmpeq_epi32(p0, PairLoadWide(q)),
                                               _mm256_cmpeq_epi32(p1, PairLoadWide(q + 32))),
                            _mm256_packs_epi32(_mm256_cmpeq_epi32(p2, PairLoadWide(q + 64)),
                                               _mm256_cmpeq_epi32(p3, PairLoadWide(q + 96))));
}

// equal for thirty-two columns from i on.
ES_ALLA2_WIDE void PairEqualWide(const uint8_t* v, const uint8_t* u, int32_t i,
                                 const __m256i* bit, uint8_t* equal) {
  const uint8_t* pv = v + 4 * i;
  const uint8_t* pu = u + 4 * i;
  const __m256i p0 = PairLoadWide(pv), p1 = PairLoadWide(pv + 32), p2 = PairLoadWide(pv + 64),
                p3 = PairLoadWide(pv + 96);
  const __m256i m = _mm256_or_si256(
      _mm256_or_si256(_mm256_and_si256(bit[0], PairEqualWideTo(p0, p1, p2, p3, pv - 4)),
                      _mm256_and_si256(bit[1], PairEqualWideTo(p0, p1, p2, p3, pu))),
      _mm256_or_si256(
          _mm256_or_si256(_mm256_and_si256(bit[2], PairEqualWideTo(p0, p1, p2, p3, pu - 4)),
                          _mm256_and_si256(bit[3], PairEqualWideTo(p0, p1, p2, p3, pu + 4))),
          _mm256_and_si256(bit[4], PairEqualWideTo(p0, p1, p2, p3, pu + 8))));
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(equal + i), _mm256_permutevar8x32_epi32(m, order));
}

// -1 for the first 32 of the lanes from 32 - k on: the lanes of k columns.
alignas(64) constexpr int32_t kPairColumnLanes[64] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
// The pixels of the lanes of `lanes` from q, 0 in the others, whose memory
// is not read (the line may end there).
ES_ALLA2_WIDE __m256i PairMaskedWide(const uint8_t* q, __m256i lanes) {
  return _mm256_maskload_epi32(reinterpret_cast<const int*>(q), lanes);
}
ES_ALLA2_WIDE __m256i PairEqualShortTo(__m256i p0, __m256i p1, __m256i p2, __m256i p3,
                                       const uint8_t* q, const __m256i* lanes) {
  return _mm256_packs_epi16(
      _mm256_packs_epi32(_mm256_cmpeq_epi32(p0, PairMaskedWide(q, lanes[0])),
                         _mm256_cmpeq_epi32(p1, PairMaskedWide(q + 32, lanes[1]))),
      _mm256_packs_epi32(_mm256_cmpeq_epi32(p2, PairMaskedWide(q + 64, lanes[2])),
                         _mm256_cmpeq_epi32(p3, PairMaskedWide(q + 96, lanes[3]))));
}

// equal for a block of fewer than thirty-two columns in one wide step, as
// PairEqualWide's, each read masked to the columns (a lane past them reads
// 0, so equal there is set, for the caller to clear): the sixteen-column,
// four-column and one-column steps of PairEqualFrom cost half as much
// again, their bits built anew and a branch each.
ES_ALLA2_WIDE void PairEqualShort(const uint8_t* v, const uint8_t* u, int32_t columns,
                                  const __m256i* bit, uint8_t* equal) {
  const int32_t* const from = kPairColumnLanes + (32 - columns);
  const __m256i lanes[4] = {PairLoadWide(reinterpret_cast<const uint8_t*>(from)),
                            PairLoadWide(reinterpret_cast<const uint8_t*>(from + 8)),
                            PairLoadWide(reinterpret_cast<const uint8_t*>(from + 16)),
                            PairLoadWide(reinterpret_cast<const uint8_t*>(from + 24))};
  const __m256i p0 = PairMaskedWide(v, lanes[0]), p1 = PairMaskedWide(v + 32, lanes[1]),
                p2 = PairMaskedWide(v + 64, lanes[2]), p3 = PairMaskedWide(v + 96, lanes[3]);
  const __m256i m = _mm256_or_si256(
      _mm256_or_si256(_mm256_and_si256(bit[0], PairEqualShortTo(p0, p1, p2, p3, v - 4, lanes)),
                      _mm256_and_si256(bit[1], PairEqualShortTo(p0, p1, p2, p3, u, lanes))),
      _mm256_or_si256(
          _mm256_or_si256(_mm256_and_si256(bit[2], PairEqualShortTo(p0, p1, p2, p3, u - 4, lanes)),
                          _mm256_and_si256(bit[3], PairEqualShortTo(p0, p1, p2, p3, u + 4, lanes))),
          _mm256_and_si256(bit[4], PairEqualShortTo(p0, p1, p2, p3, u + 8, lanes))));
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(equal), _mm256_permutevar8x32_epi32(m, order));
}

// PairSymbolTurn for thirty-two columns from i on, next held as a vector
// of it in every byte.  A 128-bit lane's byte shifts stop at its end: the
// hits of the upper sixteen reach the lower through its first, after
// next has reached both.
ES_ALLA2_WIDE __m256i PairSymbolTurnWide(const uint8_t* equal, int32_t i, __m256i inBlock,
                                         __m256i* next, PairBlock* block) {
  const uint8_t* const q = equal + i;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ones = _mm256_set1_epi8(-1);
  const __m256i first = PairLoadWide(q);
  __m256i r = first;
  __m256i least = _mm256_adds_epu8(_mm256_add_epi8(r, ones), PairLoadWide(thePairLevels.level[1]));
#pragma GCC unroll 8
  for (int32_t k = 2; k < kBlockRun; ++k) {
    r = _mm256_and_si256(r, PairLoadWide(q + k - 1));
    least = _mm256_min_epu8(
        least, _mm256_adds_epu8(_mm256_add_epi8(r, ones), PairLoadWide(thePairLevels.level[k])));
  }
  __m256i o = _mm256_add_epi8(_mm256_xor_si256(least, PairLoadWide(thePairLevels.turnOver)),
                              PairLoadWide(thePairLevels.one));
  const __m256i literal = _mm256_cmpeq_epi8(first, zero);
  o = _mm256_andnot_si256(literal, o);
  r = _mm256_and_si256(r, PairLoadWide(q + kBlockRun - 1));
  const __m256i any = _mm256_andnot_si256(_mm256_cmpeq_epi8(r, zero), ones);
  o = _mm256_or_si256(_mm256_andnot_si256(any, o), r);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(block->symbols + i), _mm256_and_si256(o, inBlock));
  __m256i e = _mm256_andnot_si256(literal, inBlock);
  e = _mm256_max_epu8(e, _mm256_subs_epu8(_mm256_srli_si256(e, 1), PairNearStepWide<1>()));
  e = _mm256_max_epu8(e, _mm256_subs_epu8(_mm256_srli_si256(e, 2), PairNearStepWide<2>()));
  e = _mm256_max_epu8(e, _mm256_subs_epu8(_mm256_srli_si256(e, 4), PairNearStepWide<4>()));
  e = _mm256_max_epu8(e, _mm256_subs_epu8(_mm256_srli_si256(e, 8), PairNearStepWide<8>()));
  // next, then the upper lane's first, one column more a column before it.
  const __m256i afterTurn = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20,
                                             19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6,
                                             5, 4, 3, 2, 1);
  e = _mm256_max_epu8(e, _mm256_subs_epu8(*next, afterTurn));
  const __m256i afterLane = _mm256_setr_epi8(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2,
                                             1, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3,
                                             2, 1);
  const __m256i upper = _mm256_shuffle_epi8(_mm256_permute2x128_si256(e, e, 0x81), zero);
  e = _mm256_max_epu8(e, _mm256_subs_epu8(upper, afterLane));
  *next = _mm256_broadcastb_epi8(_mm256_castsi256_si128(e));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(block->near + i), _mm256_xor_si256(e, ones));
  return o;
}

// PairBlock::step and runNear of the block's n columns, thirty-two a
// step, once its near is whole: each column's near of its run's end taken
// from the near of its own sixteen columns or of the sixteen after them by
// the run, as a byte shuffle of each (an index past either's reads 0
// there).  Reads near up to thirty-one columns past the block's last turn.
__attribute__((target("avx2"), noinline)) void PairBlockStepsWide(PairBlock* block, int32_t n) {
  const __m256i lane = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1,
                                        2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m256i low3 = _mm256_set1_epi8(kBlockRun - 1);
  const __m256i own = _mm256_set1_epi8(0x70);
  const __m256i sixteen = _mm256_set1_epi8(16);
  for (int32_t i = 0; i < n; i += 32) {
    const __m256i run =
        _mm256_and_si256(_mm256_srli_epi16(PairLoadWide(block->symbols + i), 5), low3);
    const __m256i at = _mm256_add_epi8(lane, run);
    const __m256i mine =
        _mm256_shuffle_epi8(PairLoadWide(block->near + i), _mm256_adds_epu8(at, own));
    const __m256i after =
        _mm256_shuffle_epi8(PairLoadWide(block->near + i + 16), _mm256_sub_epi8(at, sixteen));
    const __m256i near = _mm256_or_si256(mine, after);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(block->runNear + i), near);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(block->step + i),
                        _mm256_adds_epu8(near, run));
  }
  assert([&] {
    uint8_t check[sizeof block->step];
    uint8_t checkNear[sizeof block->runNear];
    PairBlockStepsByColumn(*block, n, check, checkNear);
    for (int32_t i = 0; i < n; ++i)
      if ((block->symbols[i] >> 5) != 0 &&
          (check[i] != block->step[i] || checkNear[i] != block->runNear[i]))
        return false;
    return true;
  }());
}

__attribute__((target("avx2"), noinline)) void PairBlockSymbolsWide(const uint8_t* v,
                                                                   const uint8_t* u, int32_t n,
                                                                   uint32_t mask,
                                                                   PairBlock* block) {
  uint8_t* const equal = block->equal;
  const int32_t columns = n + kBlockRun - 1;
  const uint8_t (*const bits)[32] = thePairModeBits.bytes[PairModeBits::Row(mask)];
  const __m256i bit[ES_ALLA2_MODES] = {PairLoadWide(bits[0]), PairLoadWide(bits[1]),
                                       PairLoadWide(bits[2]), PairLoadWide(bits[3]),
                                       PairLoadWide(bits[4])};
  int32_t i = 0;
  for (; i + 32 <= columns; i += 32) PairEqualWide(v, u, i, bit, equal);
  if (i == 0) {
    PairEqualShort(v, u, columns, bit, equal);
  } else if (i != columns) {
    // The last columns as the thirty-two up to the end, found again where
    // they overlap the step before (the same bytes).
    PairEqualWide(v, u, columns - 32, bit, equal);
  }
  std::memset(equal + columns, 0, 16);
  const int32_t top = (n + 15) & ~15;
  // The turn past the block, and the columns after it that the steps'
  // pass reads (PairBlockStepsWide).
  static_assert(((kPairBlock + 15) & ~15) + 32 <= sizeof block->near, "the steps' reads");
  std::memset(block->near + top, 0xFF, 32);
  // The turn of the block's end lanes past n cleared: sixteen columns where
  // the block's turns are an odd number, else the first of thirty-two.
  // The first turn's symbols past n kept, from its first column on: where
  // they hold the tail's columns, the tail is taken from them.
  alignas(32) uint8_t first[48];
  int32_t c = top;
  uint32_t last = 0;
  __m256i next;
  if ((c & 16) != 0) {
    c -= 16;
    _mm_store_si128(reinterpret_cast<__m128i*>(first),
                    PairSymbolTurn(equal, c,
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                       kPairLanes + 16 + (top - n))),
                                   &last, block));
    next = _mm256_set1_epi8(static_cast<char>(last));
  } else {
    c -= 32;
    next = _mm256_setzero_si256();
    _mm256_store_si256(reinterpret_cast<__m256i*>(first),
                       PairSymbolTurnWide(equal, c, PairLoadWide(kPairLanes + (top - n)), &next,
                                          block));
  }
  const int32_t firstFrom = c;
  const __m256i inBlock = _mm256_set1_epi8(-1);
  for (c -= 32; c >= 0; c -= 32) PairSymbolTurnWide(equal, c, inBlock, &next, block);
  if (top - n >= kBlockRun - 1)
    PairBlockEndFrom(first + (n - firstFrom), equal, n, block);
  else
    PairBlockEnd(equal, n, block);
}

// PairTailSymbolsAny by one masked wide step, as a short block's.
__attribute__((target("avx2"), noinline)) void PairTailSymbolsWide(const uint8_t* v,
                                                                  const uint8_t* u,
                                                                  int32_t columns, uint32_t mask,
                                                                  PairBlock* block) {
  uint8_t equal[kBlockRun + 32];
  const uint8_t (*const bits)[32] = thePairModeBits.bytes[PairModeBits::Row(mask)];
  const __m256i bit[ES_ALLA2_MODES] = {PairLoadWide(bits[0]), PairLoadWide(bits[1]),
                                       PairLoadWide(bits[2]), PairLoadWide(bits[3]),
                                       PairLoadWide(bits[4])};
  PairEqualShort(v, u, columns, bit, equal);
  std::memset(equal + columns, 0, 16);
  PairBlockTail(equal, columns, block);
}
#undef ES_ALLA2_WIDE
#endif

#ifdef ES_ALLA2_WIDE_BLOCKS
// Whether the processor has AVX2, asked once when the library loads, as the
// pairs' steps ask for theirs: a block then tests one flag, where a guarded
// local asked whether it had been made at every block.  Before it is made
// the flag below is false, and the blocks go the way any processor takes.
const bool theProcessorWideBlocks = ES_Sys_ProcessorHasAVX2();
// Whether blocks go through PairBlockSymbolsWide: where the processor has
// it and the tests have not turned it off (ES_ALLA2EncoderUseProcessorLoops).
std::atomic<bool> pairBlocksWide{theProcessorWideBlocks};
#endif

// A block's step and runNear, made where the pair's steps first take the
// block: most of an office page's blocks take none, and leave them unmade.
inline void PairBlockSteps(PairBlock* block, int32_t n) {
#ifdef ES_ALLA2_WIDE_BLOCKS
  if (pairBlocksWide.load(std::memory_order_relaxed)) return PairBlockStepsWide(block, n);
#endif
  PairBlockStepsByColumn(*block, n, block->step, block->runNear);
}

inline void PairBlockSymbols(const uint8_t* v, const uint8_t* u, int32_t n, uint32_t mask,
                             PairBlock* block) {
#ifdef ES_ALLA2_WIDE_BLOCKS
  if (pairBlocksWide.load(std::memory_order_relaxed))
    return PairBlockSymbolsWide(v, u, n, mask, block);
#endif
  PairBlockSymbolsAny(v, u, n, mask, block);
}

inline void PairTailSymbols(const uint8_t* v, const uint8_t* u, int32_t columns, uint32_t mask,
                            PairBlock* block) {
#ifdef ES_ALLA2_WIDE_BLOCKS
  if (pairBlocksWide.load(std::memory_order_relaxed))
    return PairTailSymbolsWide(v, u, columns, mask, block);
#endif
  PairTailSymbolsAny(v, u, columns, mask, block);
}

// A column of a block whose symbol says that the modes of `modes` (bit m:
// mode m) match kBlockRun pixels or more: the longest match and the list
// position of its mode (ties to the lower position), or a match reaching
// the end of both spans at once.  What the one-by-one count finds, since
// the other modes' matches are shorter and, inside a block, reach no
// span's end.
struct PairMatch {
  enum Kind { kRun, kAcross };
  Kind kind;
  int32_t length, pos;
};

// Four-byte pixels from a that equal the pixels from b, up to n, for a
// match the block found kBlockRun long: most go on a few pixels more, past
// the first eight bytes ES_ALLA2CountEqual settles at once, and its 32-byte
// steps then end in a loop of eight-byte words, a branch each.  Here eight
// pixels a step and the first that differs found from the step's bits; the
// last eight again from n - 8 on where n is not a multiple of eight (those
// before are equal), as the block's last step is.
inline int32_t CountLongerMatch(const uint8_t* a, const uint8_t* b, int32_t n) {
  int32_t k = 0;
#ifdef __SSE2__
  // The columns from k on that differ, a byte of four set bits each.
  auto differ = [&](int32_t at) {
    auto same = [&](ptrdiff_t q) {
      return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + q)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + q)));
    };
    const ptrdiff_t q = static_cast<ptrdiff_t>(at) * 4;
    return ~(static_cast<uint32_t>(_mm_movemask_epi8(same(q))) |
             static_cast<uint32_t>(_mm_movemask_epi8(same(q + 16))) << 16);
  };
  if (n >= 8) {
    for (;; k += 8) {
      if (k + 8 > n) k = n - 8;
      const uint32_t d = differ(k);
      if (d != 0) return k + static_cast<int32_t>(__builtin_ctz(d) / 4);
      if (k + 8 == n) return n;
    }
  }
#endif
  while (k < n && ES_ALLA2SamePixel<4>(a + static_cast<ptrdiff_t>(k) * 4,
                                       b + static_cast<ptrdiff_t>(k) * 4))
    ++k;
  return k;
}

// known: how far the block told that the modes match (kBlockRun, or a
// tail's match up to the pair's last column), all inside both spans:
// counted on from there.  The other modes' matches are shorter.
template <int Bpp>
__attribute__((always_inline)) inline PairMatch LongPairMatch(const ES_ALLA2ImagePair& r,
                                                              int32_t x, uint32_t modes,
                                                              const int32_t* pos, int32_t width,
                                                              int32_t known = kBlockRun) {
  const uint8_t* v = r.cur + static_cast<ptrdiff_t>(x - r.curX0) * Bpp;
  const uint8_t* u = r.above + static_cast<ptrdiff_t>(x - r.aboveX0) * Bpp;
  const int32_t rest = r.curX1 - x + 1;
  static_assert(Bpp == 4, "blocks are of four-byte pixels");
  const ptrdiff_t knownBytes = static_cast<ptrdiff_t>(known) * Bpp;
  assert(known > 0 && rest >= known && r.aboveX1 - (x + 2) + 1 >= known);
  int32_t best = 0, bestPos = 0;
  if ((modes & 1u) != 0) {
    best = known + ES_ALLA2CountRepeats<Bpp>(v + knownBytes, v, rest - known);
    bestPos = pos[0];
  }
  for (uint32_t left = modes & ~1u; left != 0; left &= left - 1) {
    const int mode = __builtin_ctz(left);
    const int32_t offset = ES_ALLA2_ABOVE_OFFSET[mode];
    const int32_t remB = r.aboveX1 - (x + offset) + 1;
    const int32_t n = rest < remB ? rest : remB;
    const uint8_t* const a = v + knownBytes;
    const uint8_t* const b = u + offset * Bpp + knownBytes;
    const int32_t k = known + CountLongerMatch(a, b, n - known);
    if (k == n && rest == remB) return {PairMatch::kAcross, 0, 0};
    if (k > best || (k == best && pos[mode] < bestPos)) {
      best = k;
      bestPos = pos[mode];
    }
  }
  if (best > width - x) best = width - x;
  return {PairMatch::kRun, best, bestPos};
}

// The pair as PairShortSteps' counts read it: with its block's equal
// (column blockFrom's first, blockColumns of them).
struct CountedPair : ES_ALLA2ImagePair {
  const uint8_t* equal;
  int32_t blockFrom, blockColumns;
};

#ifdef __SSE2__
// Bit m of every byte, for mode m's bits of equal.
alignas(16) constexpr uint8_t kPairModeByte[ES_ALLA2_MODES][16] = {
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8},
    {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16}};
#endif

#ifdef __SSE2__
// How many columns mode's match goes on past the kBlockRun the block told,
// from the 32 columns of equal after those (low, high), of which the
// block read `room`: -1 where it reaches past them, to be counted on the
// pixels.
__attribute__((always_inline)) inline int32_t BlockRunMore(__m128i low, __m128i high, int mode,
                                                           int32_t room) {
  const __m128i bit = _mm_load_si128(reinterpret_cast<const __m128i*>(kPairModeByte[mode]));
  const __m128i zero = _mm_setzero_si128();
  // The columns past those read, as failing.
  const uint32_t past = room < 32 ? ~0u << room : 0u;
  const uint32_t stop =
      static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(low, bit), zero))) |
      static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(high, bit), zero)))
          << 16 |
      past;
  if (stop == 0 || static_cast<int32_t>(__builtin_ctz(stop)) >= room) return -1;
  return static_cast<int32_t>(__builtin_ctz(stop));
}
#endif

// LongPairMatch for a column x of the block: most of these matches end
// inside the columns the block read, their lengths then where each mode's
// bit of equal first fails, 32 columns at a read, and such a match reaches
// no span's end (those columns end at r.to at the latest).  The others are
// counted on the pixels.
__attribute__((always_inline)) inline PairMatch BlockPairMatch(const CountedPair& r, int32_t x,
                                                               uint32_t modes,
                                                               const int32_t* pos,
                                                               int32_t width) {
#ifdef __SSE2__
  const int32_t at = x - r.blockFrom + kBlockRun;
  const int32_t room = r.blockColumns - at;
  assert(room >= 0 && r.blockFrom + r.blockColumns - 1 <= r.to);
  auto load = [&](ptrdiff_t q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(r.equal + at + q));
  };
  const __m128i low = load(0), high = load(16);
  int32_t best = 0, bestPos = 0;
  for (uint32_t left = modes; left != 0; left &= left - 1) {
    const int mode = __builtin_ctz(left);
    const int32_t more = BlockRunMore(low, high, mode, room);
    if (more < 0) return LongPairMatch<4>(r, x, modes, pos, width);
    const int32_t k = kBlockRun + more;
    if (k > best || (k == best && pos[mode] < bestPos)) {
      best = k;
      bestPos = pos[mode];
    }
  }
  assert(best <= width - x);
  return {PairMatch::kRun, best, bestPos};
#else
  return LongPairMatch<4>(r, x, modes, pos, width);
#endif
}

// BlockPairMatch for PairShortSteps, out of line: the steps' own state
// keeps the registers, the count (one step in 24) pays the call.  row is
// the list's row of next.
__attribute__((noinline)) PairMatch CountedPairMatch(const CountedPair& r, int32_t x,
                                                     uint32_t modes, uint32_t row,
                                                     int32_t width) {
  return BlockPairMatch(r, x, modes, ThePermTables().list[row / PermTables::kSets].position,
                        width);
}

// The walk's list made from the encoder's and stored back into it.
template <typename List>
List MakeList(const ES_ALLA2ModeList& list) {
  if constexpr (std::is_same_v<List, PermList>) {
    const PermTables& t = ThePermTables();
    return PermList{&t, static_cast<uint32_t>(t.Find(list))};
  } else {
    return List(list);
  }
}
inline void StoreList(const PermList& list, ES_ALLA2ModeList* to) { *to = list.t->list[list.n]; }
inline void StoreList(const ES_ALLA2PackedModeList& list, ES_ALLA2ModeList* to) {
  list.Store(to);
}

// The pair walk's state that PairShortSteps moves on: the run writer as
// the eight-byte stores leave it (bits, at most seven, waiting after out),
// the pending run, the run state, the list's row of next (its order
// number times kSets) and the differences held.
struct PairSteps {
  uint8_t* out;
  uint64_t acc;
  uint32_t bits;
  int32_t length, symbol, balance, runEnded;
  uint32_t row;
  int32_t held;
};

// What the steps read: the short runs' codes of the walk's table, the
// literals' symbols (LoadLiteralUnit), where the run writer's stores stop,
// the held differences' room, and the block's columns (n, from v on).
struct PairStepTable;
struct PairStepCodes {
  const PairStepTable* table;  // the runs' codes with the loop's literals
  int32_t per;
  const uint8_t* stop;
  int32_t limit;
  int32_t n;
  // Whether the block's step and runNear are made (PairBlockSteps).
  bool stepsMade;
  const uint8_t* v;
  uint8_t* diffs;
  // The pair, the column of the block's first and the line's width, for
  // the runs of kBlockRun or more (LongPairMatch).
  const CountedPair* pair;
  int32_t from;
  int32_t width;
};

// A pending run's code joined with the symbols of the few literals a loop's
// step puts after it (PairShortStepsT), by their number (0 to 4): the
// code's bits above the literals', and the length of both.  A step then
// shifts its codes in with one shift and one OR, where the run's code and
// the literals' symbols took two of each and the add of their lengths.
// The values by 8 bytes and the lengths by 4 from one address, so that a
// step reads both by the pending run and its literals' number alone; a
// run's row is one cache line.
struct alignas(64) PairStepRun {
  static constexpr int kFew = 4;
  uint64_t value[kFew + 1];
  uint32_t length[kFew + 1];
};
static_assert(sizeof(PairStepRun) == 64, "a run's codes in one line");

// The joined codes of a table's short runs, with their literal unit (the
// key it was made for) and that unit's symbols at the top of a word.
struct PairStepTable {
  PairStepRun rows[ES_ALLA2_MODES][ES_ALLA2_SHORT_RUN_CODES];
  const ES_CodeEntry (*runs)[ES_ALLA2_SHORT_RUN_CODES];
  uint32_t units;
  uint32_t unit;
  int32_t per;
  uint64_t top;

  void Make(const ES_CodeEntry (*shortRuns)[ES_ALLA2_SHORT_RUN_CODES], const LiteralUnit& u) {
    runs = shortRuns;
    units = u.units;
    unit = static_cast<uint32_t>(u.length);
    per = u.per;
    // per * unit is at most 32 (0 for a unit no write takes).
    top = (uint64_t{units} << 32) << (32 - static_cast<uint32_t>(per) * unit);
    for (int symbol = 0; symbol < ES_ALLA2_MODES; ++symbol)
      for (int run = 0; run < ES_ALLA2_SHORT_RUN_CODES; ++run) {
        const ES_CodeEntry code = shortRuns[symbol][run];
        PairStepRun& r = rows[symbol][run];
        for (int n = 0; n <= PairStepRun::kFew; ++n) {
          // Past per, a number the loop never takes.
          const uint32_t bits = n <= per ? static_cast<uint32_t>(n) * unit : 0;
          const uint64_t symbols = bits == 0 ? 0 : top >> (64 - bits);
          r.value[n] = (uint64_t{code.value} << bits) | symbols;
          r.length[n] = code.length + bits;
        }
      }
  }
};

// The tables for the run codes' two tables, each with the literal units
// its streams code (no tags, or either tag's same difference), made when
// the library is loaded, as thePermTables is.
struct PairStepTables {
  static constexpr int kUnits = 3;
  PairStepTable t[2 * kUnits];
  PairStepTables() {
    const ES_ALLA2RunCodes* codes = ES_ALLA2GetRunCodes();
    for (int table = 0; table < 2; ++table) {
      const ES_CodeEntry literal = codes->tables.symbols[table][ES_ALLA2_SYMBOL_LITERAL];
      PairStepTable* const u = t + table * kUnits;
      u[0].Make(codes->shortRuns[table], MakeLiteralUnit(literal, {}, false));
      u[1].Make(codes->shortRuns[table], MakeLiteralUnit(literal, codes->tables.tag2[0], true));
      u[2].Make(codes->shortRuns[table], MakeLiteralUnit(literal, codes->tables.tag3[0], true));
    }
  }
};
const PairStepTables thePairStepTables;

// The table for a pair's codes (its streams' table, whether they code
// tags, and the literal unit), or none where they are none of these: the
// walk then takes every step itself.  The two tags' same differences are
// one code, so the first with tags is taken where it is the pair's.
inline const PairStepTable* FindPairStepTable(
    const ES_CodeEntry (*runs)[ES_ALLA2_SHORT_RUN_CODES], int32_t table, bool tags,
    uint32_t units, int32_t unit) {
  if (static_cast<uint32_t>(table) >= 2) return nullptr;
  const PairStepTable* t = thePairStepTables.t + table * PairStepTables::kUnits + (tags ? 1 : 0);
  auto is = [&](const PairStepTable* u) {
    return u->units == units && u->unit == static_cast<uint32_t>(unit) && u->runs == runs;
  };
  if (is(t)) return t;
  if (tags && is(t + 1)) return t + 1;
  return nullptr;
}

// The commonest steps of a photograph's four-byte image pair, each some
// literals (often none) and a short run after them, coded from block
// column *i on with no branch on which of the two comes: the pending run's
// code and the literals' symbols go to the run writer in one eight-byte
// store (StoreWaiting), the literals' differences are held as the walk
// holds them, and the run becomes the pending one; a run of kBlockRun or
// more is counted as the walk counts it (LongPairMatch), and where it
// reaches the end of both spans at once the literals before it are coded
// and the steps stop at it, none pending.  Stops, before its step, at a
// step it does not take (such a run with no literals before it, a stretch
// reaching the block's end, more literals than one write of symbols takes,
// differences past the held room, a run that lengthens the pending one,
// the run writer at its stop), with *i the block column it stopped at.
// RoomChecked: test the run writer's stop and the held room at every step;
// without, the caller found room for every step the block can hold.
template <bool RoomChecked>
__attribute__((always_inline)) inline PairSteps PairShortStepsT(PairSteps st,
                                                                const PairStepCodes& k,
                                                                const PairBlock& block,
                                                                int32_t* at) {
  const PermTables& t = ThePermTables();
  // Only the first step can be a block-told run that lengthens the pending
  // one (no literals before it, at the list's front): every step's run ends
  // where its mode, then at the front, stops matching (a block's run is its
  // longest match, a counted one too, or it reaches past the block), so
  // that mode is not among the next hit's.  The steps test it no more.
  {
    const uint32_t s = block.symbols[*at];
    if (block.near[*at] == 0 && s >= 0x20u && t.next[st.row + (s & 0x1Fu)].position == 0)
      return st;
  }
  // The codes joined with the loop's literals, and units at the top of a
  // word (per * unit is at most 32): a wider step's literals are its top
  // literals * unit bits, shifted into acc.
  const PairStepTable& joined = *k.table;
  const uint64_t top = joined.top;
  // The step's column as the address of its symbol among the block's
  // bytes, one register for the block and the column: its near lies kNear
  // bytes on, its step kStep.  Lengths in pointer width: no step widens them.
  const uint8_t* const first =
      reinterpret_cast<const uint8_t*>(&block) + offsetof(PairBlock, symbols);
  constexpr ptrdiff_t kNear = offsetof(PairBlock, near) - offsetof(PairBlock, symbols);
  constexpr ptrdiff_t kStep = offsetof(PairBlock, step) - offsetof(PairBlock, symbols);
  [[maybe_unused]] constexpr ptrdiff_t kEqual =
      offsetof(PairBlock, equal) - offsetof(PairBlock, symbols);
  constexpr ptrdiff_t kRunNear = offsetof(PairBlock, runNear) - offsetof(PairBlock, symbols);
  const uint8_t* c = first + *at;
  // The column's pixel lies four times that address on from pixelFrom, so
  // that the line's start takes no register of its own.
  const uintptr_t pixelFrom =
      reinterpret_cast<uintptr_t>(k.v) - 4 * reinterpret_cast<uintptr_t>(first);
  // The run writer as the byte its first waiting bit goes into and minus
  // the bits waiting from there, one to eight once a step is put (eight:
  // a whole byte, stored again as it was): the store's shift is then that
  // count itself, and the count after it one OR, with no negation and no
  // mask of their own.  A step's codes are at most 44 bits (a short run's
  // 12 and one write of literals), so the acc holds all that waits.
  uint8_t* out = st.out;
  uint64_t acc = st.acc;
  uint32_t left = 0u - st.bits;
  // The byte reached as the eight-byte stores' writer has it, for the stop.
  auto reached = [&] { return out + ((0u - left) >> 3); };
  // The last step's literals, kept only for the check of what the end
  // finds of them (the steps keep no register for it).
  [[maybe_unused]] int32_t literals = -1;
  // The pending symbol's rows of short run codes, from a table on the
  // stack: no multiply a step.
  const PairStepRun* const symbolRows[ES_ALLA2_MODES] = {joined.rows[0], joined.rows[1],
                                                        joined.rows[2], joined.rows[3],
                                                        joined.rows[4]};
  // The pending run as its code's entry in its symbol's row, one register
  // for both: the steps take no run too long for the rows (the caller codes
  // the step after one, a counted run that long ends the steps), so no step
  // tests for one.  At the end, none, its symbol and length kept aside.
  assert(st.length < ES_ALLA2_SHORT_RUN_CODES);
  const PairStepRun* pending = joined.rows[st.symbol] + st.length;
  int32_t longSymbol = st.symbol, longLength = st.length;
  // The steps whose pending symbol is 0, for the run state's balance: the
  // literals' share is the held differences' growth.  A step adds its
  // symbol's entry of zeroOf, one add from the stack, where a test of the
  // symbol and an add of its flag took two instructions.
  int32_t zeros = 0;
  const int32_t zeroOf[ES_ALLA2_MODES] = {1, 0, 0, 0, 0};
  uintptr_t row = st.row;
  // The held differences' end, for held; with the room checked, where
  // they may reach.
  uint8_t* to = k.diffs + static_cast<ptrdiff_t>(st.held) * 4;
  const uint8_t* const toLimit = k.diffs + static_cast<ptrdiff_t>(k.limit) * 4;
  // The most literals one write of symbols takes, and the most the loop's
  // steps take: those of one vector of differences (all a step has but
  // one time in fifty), so that the loop holds no loop for more.
  const auto per = static_cast<size_t>(k.per);
  constexpr size_t kFew = PairStepRun::kFew;
  const size_t few = std::min<size_t>(per, kFew);
  // A step's codes and differences: the pending run's code, the symbols and
  // differences of the `these` literals from column c on: more than `few`
  // only where `many` holds true.
  auto take = [&](ptrdiff_t these, auto many) __attribute__((always_inline)) {
    static_cast<void>(many);
    if constexpr (decltype(many)::value) {
      acc = (acc << pending->length[0]) | pending->value[0];
      left -= pending->length[0];
      const size_t literalBits = static_cast<size_t>(these) * joined.unit;
      acc = static_cast<uint64_t>(
          ((static_cast<unsigned __int128>(acc) << 64 | top) << (literalBits & 63u)) >> 64);
      left -= static_cast<uint32_t>(literalBits);
    } else {
      const uint32_t bits = pending->length[these];
      acc = (acc << bits) | pending->value[these];
      left -= bits;
    }
    const uint64_t word = __builtin_bswap64(acc << (left & 63u));
    std::memcpy(out, &word, 8);
#ifdef ES_HUFFMAN_STORE_END_CHECKED
    out[7] = static_cast<uint8_t>(word >> 56);
#endif
    // ~left is the bits waiting less one.
    out += ~left >> 3;
    left |= ~7u;
    const auto* const px =
        reinterpret_cast<const uint8_t*>(pixelFrom + 4 * reinterpret_cast<uintptr_t>(c));
#ifdef __SSE2__
    // A vector of differences even for no literals: the held buffer has
    // room past its last pixel, and the block's columns four past a hit.
    auto four = [&](ptrdiff_t q) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + 4 * q));
      const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + 4 * q - 4));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4 * q), _mm_sub_epi8(a, l));
    };
    four(0);
    if constexpr (decltype(many)::value)
      for (ptrdiff_t q = 4; q < these; q += 4) four(q);
#else
    DiffBytes<4>(to, px, these, these);
#endif
    to += these * 4;
  };
  // The run a step of `these` literals leaves pending, under list position
  // p (a run the block's symbol tells is below kBlockRun, in the rows).  A
  // run too long for the rows is kept aside, none pending: the caller takes
  // it on.
  auto pendAs = [&](ptrdiff_t run, size_t symbol, ptrdiff_t these) __attribute__((always_inline)) {
    literals = static_cast<int32_t>(these);
    zeros += zeroOf[symbol];
    static_assert(kBlockRun <= ES_ALLA2_SHORT_RUN_CODES, "a block's run in the rows");
    if (run < ES_ALLA2_SHORT_RUN_CODES) {
      pending = symbolRows[symbol] + run;
    } else {
      pending = nullptr;
      longSymbol = static_cast<int32_t>(symbol);
      longLength = static_cast<int32_t>(run);
    }
  };
  // The symbol under list position p: one less with no literals before.
  auto pend = [&](ptrdiff_t run, size_t p, ptrdiff_t these) __attribute__((always_inline)) {
    pendAs(run, p - (these == 0 ? 1u : 0u), these);
  };
  // The same for the loop's steps, the one less from a table by the
  // literals' number: one subtraction from the stack, where a compare and
  // a subtraction of its carry took two instructions.
  const size_t fewLess[kFew + 1] = {1, 0, 0, 0, 0};
  // The pending run's entry among the rows' and its symbol, from its
  // address (a pointer difference across rows would leave the row it
  // points into), as 32-bit numbers: the division by a row's entries is
  // then a multiply.
  auto pendingEntry = [&] {
    return static_cast<uint32_t>(
        (reinterpret_cast<uintptr_t>(pending) - reinterpret_cast<uintptr_t>(joined.rows[0])) /
        sizeof(PairStepRun));
  };
  auto pendingSymbol = [&] {
    return static_cast<int32_t>(pendingEntry() / ES_ALLA2_SHORT_RUN_CODES);
  };
  // No test of c against the block's columns where a step's run is one the
  // block tells: it ends at most kBlockRun - 1 columns past the block, where
  // near reads no hit, so the next step's stretch is too long and stops
  // the steps at c as the test would.
  for (;;) {
    // The short steps in a loop with no call, so that their state keeps
    // the registers there; a counted run leaves it.
    ptrdiff_t these = c[kNear];
    // The step's hit, from the step before's own (PairBlock::step) after
    // the first: the next hit waits on one load a step.
    const uint8_t* hit = c + these;
    uint32_t s = 0;
    bool counted = false, wide = false;
    for (;;) {
      // The next hit within `few` literals; with none there, a wider step
      // or a stretch longer than one write, after the loop.
      if (static_cast<size_t>(these) > few) {
        wide = true;
        break;
      }
      s = *hit;
      if (s < 0x20u) {
        counted = true;
        break;
      }
      const auto step = static_cast<ptrdiff_t>(hit[kStep]);
      // A run the block's symbol tells (below kBlockRun) reaches no span's
      // end and is far short of the longest run.
      const PermTables::Next next = t.next[row + (s & 0x1Fu)];
      const size_t p = next.position;
      if (RoomChecked && ((toLimit - to < 4 * these) | (reached() >= k.stop)))
        break;
      assert(!((these == 0) & (p == 0)));
      row = next.row;
      take(these, std::false_type{});
      const auto run = static_cast<ptrdiff_t>(s >> 5);
      c = hit + run;
      literals = static_cast<int32_t>(these);
      const size_t symbol = p - fewLess[these];
      zeros += zeroOf[symbol];
      pending = symbolRows[symbol] + run;
      // The run's end's near, read beside its step: the next step's
      // literals take no subtraction.
      these = hit[kRunNear];
      hit += step;
      assert(these == c[kNear]);
    }
    if (wide) {
      // The next hit within one write of symbols (at most 32 literals);
      // with none there, a stretch longer than one write, which stops the
      // steps.  The step as the loop's, with all its differences.
      if (static_cast<size_t>(these) > per) break;
      hit = c + these;
      s = *hit;
      if (s >= 0x20u) {
        const PermTables::Next next = t.next[row + (s & 0x1Fu)];
        if (RoomChecked && ((toLimit - to < 4 * these) | (reached() >= k.stop))) break;
        assert(these > 0);
        row = next.row;
        take(these, std::true_type{});
        const auto run = static_cast<ptrdiff_t>(s >> 5);
        pend(run, next.position, these);
        c = hit + run;
        continue;
      }
      counted = true;
    }
    if (!counted) break;
    // A hit's symbol below 0x20 is a run of kBlockRun or more, which the
    // walk counts (one step in 24); one reaching the end of both spans at
    // once ends the steps, the literals before it still a step's, at
    // position 0, which moves no mode.
    PairMatch match{PairMatch::kRun, 0, 0};
#ifdef __SSE2__
    // One mode's run that ends inside the columns the block read (most of
    // them): its length from that mode's bits of equal here, its position
    // the list's, with no call and no spills around one.
    if ((s & (s - 1)) == 0) {
      const uint8_t* const equal = hit + kEqual + kBlockRun;
      const int32_t more =
          BlockRunMore(_mm_loadu_si128(reinterpret_cast<const __m128i*>(equal)),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(equal + 16)),
                       __builtin_ctz(s), k.n - 1 - static_cast<int32_t>(hit - first));
      if (more >= 0) match = {PairMatch::kRun, kBlockRun + more, t.next[row + s].position};
    }
#endif
    if (match.length == 0)
      match = CountedPairMatch(*k.pair, k.from + static_cast<int32_t>(hit - first), s,
                               static_cast<uint32_t>(row), k.width);
    assert([&] {
      const PairMatch check = CountedPairMatch(*k.pair, k.from + static_cast<int32_t>(hit - first),
                                               s, static_cast<uint32_t>(row), k.width);
      return check.kind == match.kind && check.length == match.length && check.pos == match.pos;
    }());
    const bool across = match.kind == PairMatch::kAcross;
    const auto p = static_cast<uint32_t>(match.pos);
    if (((these == 0) & across) | (match.length >= ES_ALLA2_MAX_RUN)) break;
    if (RoomChecked && ((toLimit - to < 4 * these) | (reached() >= k.stop))) break;
    if ((these == 0) & (p == 0)) break;
    row = t.toFront[row / PermTables::kSets][p] * PermTables::kSets;
    take(these, std::true_type{});
    if (across) {
      // Nothing pending: the pending symbol stays, at length 0.
      literals = static_cast<int32_t>(these);
      assert(these > 0);
      longSymbol = pendingSymbol();
      pending = nullptr;
      longLength = 0;
      c = hit;
      break;
    }
    pend(match.length, p, these);
    c = hit + match.length;
    if ((c - first >= k.n) | (pending == nullptr)) break;
  }
  const uint8_t* const start = first + *at;
  *at = static_cast<int32_t>(c - first);
  if (pending != nullptr) {
    longSymbol = pendingSymbol();
    longLength = static_cast<int32_t>(pendingEntry() % ES_ALLA2_SHORT_RUN_CODES);
  }
  // A run sent with no literals after it ended short of the longest run.
  // The last step's literals, from where it stopped: every step moves c,
  // and ends at its run's end but for a match reaching both spans' ends
  // (after literals, none pending at length 0, c at its hit).  Its hit
  // came after literals where the column before is a literal of the block:
  // had it none, that column is the step before's run's last (or before
  // the steps' first column), and a run's every column is some mode's
  // match, not a literal.
  int32_t runEnded = st.runEnded;
  if (c != start) {
    const uint8_t* const hit = c - longLength;
    runEnded = hit != start && hit[-1] == 0 ? 0 : 1;
  }
  assert(runEnded == (literals < 0 ? st.runEnded : literals == 0 ? 1 : 0));
  const auto held = static_cast<int32_t>(static_cast<size_t>(to - k.diffs) / 4);
  const int32_t balance = st.balance - (held - st.held) + zeros;
  out = reached();
  const uint32_t bits = (0u - left) & 7u;
  return {out, acc, bits, longLength, longSymbol, balance, runEnded, static_cast<uint32_t>(row),
          held};
}

// The stops and the held room are tested at each step only where the
// block's columns could reach them: a step codes at most 64 bits (a run's
// code and one write of literals' symbols, 32 bits each) and takes at
// least one column, or ends the steps (a match reaching both spans' ends),
// and its literals are columns of the block.
__attribute__((always_inline)) inline PairSteps PairShortStepsIn(PairSteps st,
                                                                 const PairStepCodes& codes,
                                                                 const PairBlock& block,
                                                                 int32_t* at) {
  // A copy whose address is not taken: the steps' byte stores cannot touch
  // it, so its fields stay in registers or are read once from the stack,
  // not through the reference again after each store.
  const PairStepCodes k = codes;
  const int32_t columns = k.n - *at;
  if (k.stop - st.out > 8 * (static_cast<ptrdiff_t>(columns) + 1) &&
      st.held + columns <= k.limit)
    return PairShortStepsT<false>(st, k, block, at);
  return PairShortStepsT<true>(st, k, block, at);
}

__attribute__((noinline)) PairSteps PairShortStepsAny(PairSteps st, const PairStepCodes& codes,
                                                      const PairBlock& block, int32_t* at) {
  return PairShortStepsIn(st, codes, block, at);
}

#if defined(__x86_64__) || defined(__i386__)
// The same steps for a processor whose shifts take their count from any
// register and whose stores swap the bytes themselves (BMI1, BMI2, MOVBE):
// the run writer's shifts and its big-endian store then need no moves into
// the count register and no byte swap of their own, a tenth of a step's
// instructions.
__attribute__((noinline, target("bmi,bmi2,movbe"))) PairSteps PairShortStepsShifts(
    PairSteps st, const PairStepCodes& codes, const PairBlock& block, int32_t* at) {
  return PairShortStepsIn(st, codes, block, at);
}

// Whether the processor has them, asked once (from its own words: not
// every compiler's __builtin_cpu_supports knows MOVBE).
bool ProcessorShifts() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_MOVBE) == 0) return false;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return (b & bit_BMI) != 0 && (b & bit_BMI2) != 0;
}
#else
bool ProcessorShifts() { return false; }
#endif

// Asked when the library is loaded, as thePermTables is made; a test may
// turn the steps for any processor on (ES_ALLA2EncoderUseProcessorLoops).
const bool theProcessorShifts = ProcessorShifts();
std::atomic<bool> thePairStepsShift{theProcessorShifts};

// Out of line, each loop with its state's registers to itself; the
// pending run must be valid.
inline PairSteps PairShortSteps(PairSteps st, const PairStepCodes& codes, const PairBlock& block,
                                int32_t* at) {
#if defined(__x86_64__) || defined(__i386__)
  if (thePairStepsShift.load(std::memory_order_relaxed))
    return PairShortStepsShifts(st, codes, block, at);
#endif
  return PairShortStepsAny(st, codes, block, at);
}

// The walk's steps through PairShortSteps from block column *i on, its
// state taken from and put back into the coder and the list; *i is the
// column reached.  k: the steps' codes as the pair's walk keeps them, all
// but the stops, set here; the block's steps made here where none are.
template <typename Coder>
__attribute__((always_inline)) inline void CodePairShortSteps(Coder& c, uint32_t* listN,
                                                             PairBlock& block, int32_t* i,
                                                             PairStepCodes* k, int32_t* held,
                                                             int32_t room) {
  // A stretch longer than one write of symbols stops the steps before
  // their first, as often as not on an office page's image: told here,
  // before their state is made.
  if (block.near[*i] > static_cast<uint32_t>(c.per)) return;
  // The steps take no run too long for the rows of short run codes: the
  // walk codes the step after one (one step in a thousand).
  if (c.pendingLength >= ES_ALLA2_SHORT_RUN_CODES) return;
  // The stores reach at most eight bytes past the byte reached, which
  // moves at most six bytes a step: every word the steps complete is one
  // the writer would put in directly, never the one handing its buffer over.
  if (c.w0.end - c.w0.out <= 24) return;
  // The joined codes, found where a pair's steps are first taken: most of
  // an office page's pairs take none.  None for a literal unit the streams
  // do not code: the walk then takes every step.
  if (k->table == nullptr) {
    k->table = FindPairStepTable(c.codes->shortRuns[c.table], c.table, c.tags, c.units,
                                 c.unitLength);
    if (k->table == nullptr) return;
  }
  if (!k->stepsMade) {
    PairBlockSteps(&block, k->n);
    k->stepsMade = true;
  }
  uint8_t* const first = c.w0.out;
  PairSteps st{first, c.w0.acc, static_cast<uint32_t>(c.w0.bits), c.pendingLength,
               c.pendingSymbol, c.balance, c.runEnded, *listN * PermTables::kSets, *held};
  ES_HuffmanStoreWaiting(&st.out, st.acc, &st.bits);
  k->stop = c.w0.end - 24;
  k->limit = std::min(room, DeferredDiffs<4>::kPixels);
  st = PairShortSteps(st, *k, block, i);
  // Back to whole words from the writer's position, the rest waiting.
  const uint32_t total = static_cast<uint32_t>(st.out - first) * 8 + st.bits;
  c.w0.acc = st.acc;
  c.w0.bits = static_cast<int32_t>(total & 31u);
  c.w0.out = first + (total >> 5) * 4;
  c.pendingLength = st.length;
  c.pendingSymbol = st.symbol;
  c.balance = st.balance;
  c.runEnded = st.runEnded;
  *listN = st.row / PermTables::kSets;
  *held = st.held;
}

// ES_ALLA2LiteralStretch for the four-byte walk, out of line: it looks
// only where no block holds the columns (a pair too short for one, or past
// a block ending before the pair's last), so its compares' masks are made
// there, not for every pair.
__attribute__((noinline)) int32_t PairLiteralStretch(const uint8_t* v, const uint8_t* u, int32_t x,
                                                     int32_t end, uint32_t mask) {
  return ES_ALLA2LiteralStretch<4>(v, u, x, end, mask);
}

// The symbols of an image pair from column *x on, found and coded in one
// loop: the matcher's tests of an image pair (NextInImageT) and its literal
// stretches (MoreLiteralsT), coded by FusedCoder.  Stops before a match
// that reaches the end of both spans at once, which the matcher follows
// into the next spans, and at the end of the pair; a literal stretch that
// reaches past the pair is left in *open (count 0: none) for the matcher
// to go on with.  *x is the column after what was coded.  0, or -1 when a
// run cannot be coded.
template <int Bpp>
int CodePairT(Encoder* e, const ES_ALLA2ImagePair& pair, const ES_ALLA2Streams& s, int32_t* at,
              HeldLiterals* open) {
  // A copy: the codes' byte stores cannot touch it, so its fields are not
  // read again after each.  With the block's equal for the steps' counts
  // (CountedPairMatch), set with each block.
  CountedPair r;
  static_cast<ES_ALLA2ImagePair&>(r) = pair;
  FusedCoder<Bpp, SolidRunWriter> c;
  c.LoadRuns(e, s);
  c.LoadLiteralUnit();
  // The literal pixels whose differences wait (DeferredDiffs), from this
  // pair and the line's pairs before it, and the pixels the streams had
  // room for when they last took theirs: found when the first stretch
  // asks, since many pairs have none.
  DeferredDiffs<Bpp>& deferred = Waiting<Bpp>(e);
  int32_t held = e->waitingPixels;
  int32_t room = e->waitingRoom;
  using List = std::conditional_t<Bpp == 4, PermList, ES_ALLA2PackedModeList>;
  List list = MakeList<List>(e->list);
  const uint32_t mask = r.mask;
  const ES_ALLA2ShortPairModes modes(mask);
  const int32_t width = e->width;
  constexpr int32_t kShort = ES_ALLA2_SHORT_PAIR_PIXELS<Bpp>;
  // The columns whose symbol ES_ALLA2ShortPairKey can tell, and those of
  // PairBlockSymbols.
  const int32_t shortTo = std::min(r.curX1 - kShort + 1, r.aboveX1 - kShort - 1);
  const int32_t blockTo = std::min({r.curX1 - kBlockRun + 1, r.aboveX1 - kBlockRun - 1, r.to});
  // A pair's `to` is the lesser of its span's end and the end of the span
  // above less two, so blockTo is `to` less kBlockRun - 1, and the last
  // block's tail covers the columns up to `to` exactly: a hit the tail
  // tells lies inside the pair.
  assert(r.to == blockTo + kBlockRun - 1);
  int32_t x = *at;
  // The block of symbols PairBlockSymbols found: columns from to last.
  PairBlock block;
  int32_t from = x, last = x - 1;
  // The first column of the tail, which ends at r.to: past the pair's last
  // block, or from x in a pair too short for one; none before it is found.
  [[maybe_unused]] int32_t tailFrom = std::numeric_limits<int32_t>::max();
  // The codes of the block's steps (CodePairShortSteps): the pair's, the
  // block's columns set with each block, not all again at each hand-over;
  // the joined table where the steps first need it.
  // Not cleared first: every field is set before the steps read it (the
  // stop and the held room by CodePairShortSteps), and the clearing cost
  // every pair its stores.
  [[maybe_unused]] PairStepCodes steps;
  if constexpr (Bpp == 4) {
    steps.table = nullptr;
    steps.per = c.per;
    steps.diffs = deferred.bytes;
    r.equal = block.equal;
    steps.pair = &r;
    steps.width = width;
  }
  // A column's pixels on the line and above, made where a step reads them:
  // most of the walk's turns take the block's symbols and read none.
  auto lineAt = [&](int32_t col) { return r.cur + static_cast<ptrdiff_t>(col - r.curX0) * Bpp; };
  auto aboveAt = [&](int32_t col) {
    return r.above + static_cast<ptrdiff_t>(col - r.aboveX0) * Bpp;
  };
  if constexpr (Bpp == 4) {
    if (x > blockTo && x <= r.to) {
      PairTailSymbols(lineAt(x), aboveAt(x), r.to - x + 1, mask, &block);
      tailFrom = x;
    }
  }
  open->count = 0;
  while (x <= r.to && c.ok) {
    int32_t key = -1;
    if constexpr (Bpp == 4) {
      // The symbol the block or its tail tells of x, -1 for none.
      int32_t told = -1;
      if (x <= blockTo) {
        if (x > last) {
          from = x;
          last = std::min(x + kPairBlock - 1, blockTo);
          const uint8_t* const v = lineAt(x);
          PairBlockSymbols(v, aboveAt(x), last - from + 1, mask, &block);
          steps.n = last - from + 1;
          steps.stepsMade = false;
          steps.v = v;
          steps.from = from;
          r.blockFrom = from;
          r.blockColumns = steps.n + kBlockRun - 1;
          if (last == blockTo) tailFrom = last + 1;
        }
        if (c.pendingLength > 0 && c.pendingLength < ES_ALLA2_MAX_RUN &&
            static_cast<uint32_t>(c.pendingSymbol) < ES_ALLA2_MODES) {
          // The streams' room, as a pair's first literal stretch finds it.
          if (room == 0 && held == 0) room = DeferRoom<Bpp>(s);
          int32_t i = x - from;
          CodePairShortSteps(c, &list.n, block, &i, &steps, &held, room);
          if (i != x - from) {
            x = from + i;
            continue;
          }
        }
        const uint32_t symbol = block.symbols[x - from];
        if (symbol != 0 && symbol < 0x20u) {
          const PairMatch match =
              LongPairMatch<Bpp>(r, x, symbol, list.t->list[list.n].position, width);
          if (match.kind == PairMatch::kAcross) break;
          c.Run(&list, match.length, match.pos);
          x += match.length;
          continue;
        }
        told = static_cast<int32_t>(symbol);
      } else if (x >= tailFrom) {
        // Past the pair's last block (r.to is blockTo + kBlockRun - 1), or
        // in a pair too short for one, within the columns the tail read: it
        // tells a literal, and a match that ends before the columns it did
        // not read, so inside both spans, as the block's symbols do.
        const uint32_t symbol = block.tail[x - tailFrom];
        assert(symbol == 0 || symbol >= 0x20u);
        if (symbol != 0 && x + static_cast<int32_t>(symbol >> 5) > r.to) {
          // Its longest match reaches r.to, so its modes are those whose
          // match does (the others' end before): counted on from there.
          const PairMatch match = LongPairMatch<Bpp>(
              r, x, symbol & 0x1Fu, list.t->list[list.n].position, width, r.to - x + 1);
          if (match.kind == PairMatch::kAcross) break;
          c.Run(&list, match.length, match.pos);
          x += match.length;
          continue;
        }
        told = static_cast<int32_t>(symbol);
      }
      if (told > 0) {
        const PermTables::Next next = list.t->next[list.n * PermTables::kSets + (told & 0x1F)];
        list.n = next.row / PermTables::kSets;
        MovedList moved;
        c.Run(&moved, told >> 5, next.position);
        x += told >> 5;
        continue;
      }
      if (told == 0) key = 0;
    } else {
      key = x <= shortTo ? ES_ALLA2ShortPairKey<Bpp>(lineAt(x), aboveAt(x), modes, list) : -1;
      if (key >= 8) {
        c.Run(&list, key >> 3, 7 - (key & 7));
        x += key >> 3;
        continue;
      }
    }
    const uint8_t* v = lineAt(x);
    const uint8_t* u = aboveAt(x);
    if (key < 0) {
      int32_t pos[ES_ALLA2_MODES];
      for (int32_t mode = 0; mode < ES_ALLA2_MODES; ++mode) pos[mode] = list.Position(mode);
      const ES_ALLA2PairColumn at = ES_ALLA2PairAt<Bpp>(r, x, pos);
      int32_t best = at.best, bestPos = at.bestPos;
      const int32_t rest = at.rest;
      if (best != 0 || at.starting != 0) {
        // Any order gives the same answer: ties go to the lower list position.
        bool across = false;
        for (uint32_t left = at.starting; left != 0; left &= left - 1) {
          const int mode = __builtin_ctz(left);
          const int32_t offset = ES_ALLA2_ABOVE_OFFSET[mode];
          const int32_t remB = r.aboveX1 - (x + offset) + 1;
          const int32_t n = rest < remB ? rest : remB;
          const int32_t k = ES_ALLA2CountEqual<Bpp>(v, u + offset * Bpp, n);
          if (k == n && rest == remB) {
            across = true;
            break;
          }
          if (k > best || (k == best && pos[mode] < bestPos)) {
            best = k;
            bestPos = pos[mode];
          }
        }
        if (across) break;
        if (best > width - x) best = width - x;
        c.Run(&list, best, bestPos);
        x += best;
        continue;
      }
    }
    // A literal at x, and those after it; a stretch that reaches past the
    // pair is left open.
    int32_t end = x + 1;
    if constexpr (Bpp == 4) {
      // Columns of the block take its hits, and those of the tail (to r.to,
      // its last) the tail's; the rest are looked at here.
      if (x + 1 <= last) end = from + block.NextHit(x + 1 - from, last - from + 1);
      if (end >= tailFrom) {
        const uint32_t hits = block.tailHits >> (end - tailFrom);
        end = hits != 0 ? end + __builtin_ctz(hits) : r.to + 1;
      } else if (end > last && end <= r.to) {
        end = PairLiteralStretch(v + (end - x) * Bpp, u + (end - x) * Bpp, end, r.to, mask);
      }
    } else if (end > last && end <= r.to) {
      end = ES_ALLA2LiteralStretch<Bpp>(v + (end - x) * Bpp, u + (end - x) * Bpp, end, r.to, mask);
    }
    if (end > r.to) {
      *open = HeldLiterals{v, v - Bpp, r.flags, r.flags, end - x};
      x = end;
      break;
    }
    int32_t n = end - x;
    RoomToDefer<Bpp>(s, deferred, n, &held, &room);
    if (n <= room) {
      // A stretch longer than the held differences can be goes in pieces.
      c.LiteralSymbols(n);
      int32_t readable = r.curX1 - x + 1;
      for (;;) {
        const int32_t piece = std::min(n, DeferredDiffs<Bpp>::kPixels - held);
        DiffBytes<Bpp>(deferred.bytes + held * Bpp, v, piece, readable);
        held += piece;
        n -= piece;
        if (n == 0) break;
        v += piece * Bpp;
        readable -= piece;
        PutDeferredDiffs<Bpp>(s, deferred, held);
        held = 0;
        room = DeferRoom<Bpp>(s);
      }
    } else {
      c.SendBeforeLiterals();
      c.w0.Store();
      PutLiteralsTogether<Bpp>(s, v, n);
      c.w0.Load(&s.writers[0]);
      c.balance -= n;
      c.runEnded = 0;
      room = DeferRoom<Bpp>(s);
    }
    x = end;
  }
  // The room is kept only with differences waiting: where none wait, any
  // writer may put codes into the streams.
  e->waitingPixels = held;
  e->waitingRoom = held > 0 ? room : 0;
  c.StoreRuns(e);
  StoreList(list, &e->list);
  *at = x;
  return c.ok ? 0 : -1;
}

// A lone literal's differences, the first plane's in the low byte: all
// of them in one register, so that each code is read from its table only
// as it is put (where four codes read before the first store took four
// registers, and the shifts that split each into its value and length).
// The pixels are read at once: a store could touch them for all the
// compiler knows.
template <int Bpp>
inline uint32_t LoneLiteralDiffs(const uint8_t* v, const uint8_t* left) {
  uint8_t bytes[4] = {};
  DiffPixel<Bpp>(bytes, v, left);
  uint32_t diffs;
  std::memcpy(&diffs, bytes, sizeof diffs);
  if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) diffs = __builtin_bswap32(diffs);
  return diffs;
}

// The last n of a lone literal's codes (the differences' low byte first),
// from the writer w on, each by its writer's own Put, which hands the
// buffer over when it fills: where w's buffer is near its end.  Out of
// line and called last, so that nothing waits across a hand-over in a
// register the caller must save.
__attribute__((noinline, cold)) void PutLoneLiteralDiffsNearEnd(ES_HuffmanBitWriter* w, int n,
                                                                const ES_CodeEntry* codes,
                                                                uint32_t diffs) {
  for (int i = 0; i < n; ++i, diffs >>= 8) {
    const ES_CodeEntry& code = codes[diffs & 255u];
    ES_HuffmanLocalWriter l;
    l.Load(&w[i]);
    l.Put(code.value, static_cast<int32_t>(code.length));
    l.Store();
  }
}

// The codes of a lone literal's N differences (LoneLiteralDiffs) from the
// writer w on, one a writer (PutLoneLiteralDiffs).  Whether a code fills
// its stream's word is a coin toss for each code, so where the buffer has
// room for a word, the word is stored whether it is full or not and
// counted only where it is: one not counted lies past the buffer's count,
// where the next store puts its own.  From a buffer near its end on,
// PutLoneLiteralDiffsNearEnd.
template <int N>
__attribute__((always_inline)) inline void PutLoneLiteralCodes(ES_HuffmanBitWriter* w,
                                                               const ES_CodeEntry* codes,
                                                               uint32_t diffs) {
  if constexpr (N > 0) {
    const int32_t count = w->count;
    if (__builtin_expect(count + 4 >= w->capacity, 0)) {
      PutLoneLiteralDiffsNearEnd(w, N, codes, diffs);
      return;
    }
    const ES_CodeEntry& code = codes[diffs & 255u];
    const uint64_t acc = (w->acc << code.length) | code.value;
    const int32_t bits = w->bits + static_cast<int32_t>(code.length);
    // bits is 0 to 63: the bits left after a full word, and that word's
    // four bytes where it is full, taken from bit 5.
    const int32_t rest = bits & 31;
    uint8_t* const to = w->buffer + count;
    // The writer's state goes back before the word, which is then made in
    // the accumulator's register: one register fewer, one fewer to save.
    w->acc = acc;
    w->bits = rest;
    w->count = count + ((bits >> 3) & 4);
    const uint32_t word = static_cast<uint32_t>(acc >> rest);
    const uint8_t bytes[4] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                              static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
    std::memcpy(to, bytes, 4);
    PutLoneLiteralCodes<N - 1>(w + 1, codes, diffs >> 8);
  }
}

template <int Bpp>
void PutWaitingThenLoneLiteralDiffs(Encoder* e, const ES_ALLA2Streams& s, const uint8_t* v,
                                    const uint8_t* left);

// A lone literal's differences, the pixel v against left, each written
// to its stream by a writer of its own: the literal path of CodeSolidT,
// which holds only the run writer (SolidCoder::SoundLoneLiteralSymbol).
// Where a line's image pairs left differences waiting, these wait behind
// them while the streams have room (the streams' room is known while any
// wait), so that the line's next pair hands them over with its own.  The
// waiting ones put out first is a call of its own, out of line: with no
// call left in here, nothing has to outlive one in a register saved
// across it.
template <int Bpp>
__attribute__((noinline)) void PutLoneLiteralDiffs(Encoder* e, const ES_ALLA2Streams& s,
                                                   const uint8_t* v, const uint8_t* left) {
  static_assert(Bpp >= 1 && Bpp <= 4, "LoneLiteralDiffs holds four differences");
  if (const int32_t waiting = e->waitingPixels; waiting > 0) {
    if (waiting < e->waitingRoom && waiting < DeferredDiffs<Bpp>::kPixels) {
      uint8_t* const to = Waiting<Bpp>(e).bytes + static_cast<ptrdiff_t>(waiting) * Bpp;
      DiffPixel<Bpp>(to, v, left);
      e->waitingPixels = waiting + 1;
      return;
    }
    PutWaitingThenLoneLiteralDiffs<Bpp>(e, s, v, left);
    return;
  }
  PutLoneLiteralCodes<Bpp>(s.writers + 1, s.diffs, LoneLiteralDiffs<Bpp>(v, left));
}

// The waiting differences put out, and then the lone literal's after them
// (none waits any more).
template <int Bpp>
__attribute__((noinline)) void PutWaitingThenLoneLiteralDiffs(Encoder* e, const ES_ALLA2Streams& s,
                                                              const uint8_t* v,
                                                              const uint8_t* left) {
  PutWaitingDiffsNow(e);
  PutLoneLiteralDiffs<Bpp>(e, s, v, left);
}

// The span holding column c where it is p or one after it (p->x0 <= c),
// searched from span p, where it is most often p or the next: that step is
// taken without a branch, as whether a symbol ended with its span is a coin
// toss on a line of text.  So on the line itself after every symbol: the coder
// leaves p at the span holding the symbol's first column or at the one
// where its match's walk stopped, which holds the column after the match
// or ends before it (the line's spans cover it in order).  So on the line
// above after the match above (offset 0) or above-left (-1), or a symbol
// of mode 0 or a literal: the span where the walk stopped holds the
// column after the reference's match, which is at or before c, or ends
// before it, and the span holding the symbol's first column holds a
// column before c.  Modes 3 and 4 read from one or two columns on, so the
// span where their walk stopped may start after c: they keep FindSpanNear.
__attribute__((always_inline)) inline const ES_Span* FindSpanFrom(const ES_Span* p, int32_t c) {
  p += static_cast<int32_t>(p->x1 < c);
  while (p->x1 < c) ++p;
  return p;
}

// The span holding column c where it is p or the one after it, as the
// solid loop knows it is on the line after every symbol and on the line
// above after a literal (one column on from the spans holding it) or a
// mode-1 walk: without FindSpanFrom's loop, whose test each symbol paid
// (18M instructions on 50 office pages).  A walk of
// ES_ALLA2CountSolidSpanMatch leaves the line's span so, its column c the
// one after the match, and the reference's so too where the two lines walk
// in step (mode 1): each pair that passed ended together, so the pair it
// stopped at starts together at the column after the last one passed;
// where it stopped there (another colour, kind or tag), both hold c; where
// its spans end apart, the one ending first ends at c - 1 and the one
// after it holds c, the other holding c; at the line's end both end at
// c - 1.  An image pair's walk leaves its spans so too.  Where no walk
// went on, the symbol ends inside the line's span or with it.
__attribute__((always_inline)) inline const ES_Span* SpanAtOrNext(const ES_Span* p, int32_t c) {
  p += static_cast<int32_t>(p->x1 < c);
  assert(p->x0 <= c && c <= p->x1);
  return p;
}

// The span holding column c, searched from span p, which may also lie
// before it: FindSpanFrom and its step back.
inline const ES_Span* FindSpanNear(const ES_Span* p, int32_t c) {
  p = FindSpanFrom(p, c);
  while (p->x0 > c) --p;
  return p;
}

// Whether the span b is solid, of the solid span cs's tag and of its
// colour: where it is a mode's span, the mode starts a match of cs.
template <int Bpp>
__attribute__((always_inline)) inline bool SameSolid(const ES_Span& cs, const ES_Span& b) {
  return (b.flags & (ES_SPAN_IMAGE | ES_SPAN_TAG_MASK)) == (cs.flags & ES_SPAN_TAG_MASK) &&
         ES_ALLA2SamePixel<Bpp>(cs.color, b.color);
}

// Which references start a match of the solid span cs: bit m where mode
// m's span (left for mode 0: the span before cs) is solid, of cs's tag and
// of its colour.  Every span is read, whether its mode is allowed or not:
// each lies in the lines or their margins.
template <int Bpp>
__attribute__((always_inline)) inline uint32_t SolidStarts(const ES_Span& cs, const ES_Span& left,
                                                           const ES_Span& a0, const ES_Span& aLeft,
                                                           const ES_Span& aRight,
                                                           const ES_Span& back) {
#ifdef __SSE2__
  // A record's kind and tag (lane 0) and colour (lane 2), which are cs's
  // own where it starts a match: cs's kind is solid.  Those two lanes of
  // two records are taken into one register, so that two compares and two
  // shuffles give the four modes above their bits.
  const __m128 keep = _mm_castsi128_ps(_mm_setr_epi32(ES_SPAN_IMAGE | ES_SPAN_TAG_MASK,
                                                      Bpp == 1 ? 0xFF : -1,
                                                      ES_SPAN_IMAGE | ES_SPAN_TAG_MASK,
                                                      Bpp == 1 ? 0xFF : -1));
  auto load = [](const ES_Span& b) { return _mm_loadu_ps(reinterpret_cast<const float*>(&b)); };
  // p's kind and colour, then q's.
  auto two = [&](const ES_Span& p, const ES_Span& q) {
    return _mm_and_ps(_mm_shuffle_ps(load(p), load(q), _MM_SHUFFLE(2, 0, 2, 0)), keep);
  };
  const __m128i want = _mm_castps_si128(two(cs, cs));
  auto same = [&](const ES_Span& p, const ES_Span& q) {
    return _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_castps_si128(two(p, q)), want));
  };
  const __m128 e12 = same(a0, aLeft), e34 = same(aRight, back);
  // Lane m - 1: mode m's kind, and its colour.
  const __m128 kinds = _mm_shuffle_ps(e12, e34, _MM_SHUFFLE(2, 0, 2, 0));
  const __m128 colours = _mm_shuffle_ps(e12, e34, _MM_SHUFFLE(3, 1, 3, 1));
  const auto above = static_cast<uint32_t>(_mm_movemask_ps(_mm_and_ps(kinds, colours)));
  const auto l = static_cast<uint32_t>(_mm_movemask_ps(same(left, left)));
  return above << 1 | static_cast<uint32_t>((l & 3u) == 3u);
#else
  auto bit = [&](const ES_Span& b) { return static_cast<uint32_t>(SameSolid<Bpp>(cs, b)); };
  return bit(left) | bit(a0) << 1 | bit(aLeft) << 2 | bit(aRight) << 3 | bit(back) << 4;
#endif
}

// Whether mode 1 starts at column x of the solid span cs (rest columns of
// it left, mode 1 allowed in mask) and goes on past cs's end, where no
// other mode can: a, the span above holding x, is solid, of cs's tag and
// colour and ends with cs, the line goes on after it, and the spans above
// holding x - 1, x + 1 and x + 2 (a, or those beside it) do not end where
// their modes' matches would end with cs.  From a span of three columns or
// more they never do; from one or two, only the spans beside a can.
// SolidAboveWalkMode's d == 0 repeats this from three columns on; either
// one folded into the other's place cost 32M-100M more on 50 office pages.
// The spans' ends are compared first, as they differ most often: with the
// mask first the loop kept one more value on the stack (8M more).
template <int Bpp>
__attribute__((always_inline)) inline bool SolidContinuesAbove(const ES_Span& cs, const ES_Span* a,
                                                               uint32_t mask, int32_t x,
                                                               int32_t rest, int32_t width) {
  if (a->x1 != cs.x1 || (mask & 2u) == 0 || cs.x1 + 1 >= width || !SameSolid<Bpp>(cs, *a))
    return false;
  if (rest >= 3) return true;
  // Where the span after a ends, past cs's end: mode 4's match ends with
  // cs where it is 2 (from two columns) or 1 (from one), mode 3's where it
  // is 1; mode 2's where a starts at x (from one column).  From one column,
  // modes whose spans are not cs's colour do not start.
  const int32_t after = a[1].x1 - cs.x1;
  if (rest == 2) return after != 2;
  return (after >= 3 || (after == 2 && !SameSolid<Bpp>(cs, a[1]))) &&
         (a->x0 != x || !SameSolid<Bpp>(cs, a[-1]));
}

// Whether mode 2 starts at the last column x of the solid span cs and goes
// on past it, where no other mode can: a, the span above holding x, starts
// at x and holds x + 3 too, so that no other mode's match could end with
// cs (the spans above holding x, x + 1 and x + 2 are a), and the span before
// a is solid, of cs's tag and colour, with the line going on after x.  The
// one-column symbol an edge that leans right line by line leaves at the
// end of each span.
template <int Bpp>
__attribute__((always_inline)) inline bool SolidContinuesAboveLeft(const ES_Span& cs,
                                                                   const ES_Span* a,
                                                                   uint32_t mask, int32_t x,
                                                                   int32_t rest, int32_t width) {
  return rest == 1 && a->x0 == x && a->x1 >= x + 3 && (mask & 4u) != 0 && x + 1 < width &&
         SameSolid<Bpp>(cs, a[-1]);
}

// The columns of cs that mode 3's match from the first column x of the
// solid span cs (rest columns long) takes, where it is the longest, 0 where
// not known so: the span above holding x, a, ends at x, the span after it
// is solid, of cs's tag and colour and ends three columns on or more but
// not after a column past cs's end, and mode 0 does not start (the span
// before cs, left, is not so).  Mode 1's match is then a column, mode 2's
// two at most, mode 4's a column shorter than mode 3's, and only mode 3's
// can go on past cs, where it takes all of it.  The symbol an edge that
// leans left line by line leaves at the start of each span.  Whether x is
// cs's first column is tested first: SolidOnlyLeftStarts's test of it
// after this one is then decided on this one's path, not by a coin toss
// of its own.
template <int Bpp>
__attribute__((always_inline)) inline int32_t SolidAboveRightRun(const ES_Span& cs,
                                                                 const ES_Span* a, uint32_t mask,
                                                                 int32_t x, int32_t rest,
                                                                 const ES_Span& left) {
  if (x != cs.x0 || a->x1 != x || (mask & 8u) == 0) return 0;
  const int32_t k = a[1].x1 - x;
  return k >= 3 && k <= rest && SameSolid<Bpp>(cs, a[1]) && !SameSolid<Bpp>(cs, left) ? k : 0;
}

// Whether no mode but mode 0 can start at column x of the solid span cs
// (rest columns of it left), so that the symbol is mode 0's match of the
// rest of cs where mode 0 starts and a literal where not: a, the span
// above holding x, holds x + 1 and x + 2 too, so it is the span of modes
// 1, 3 and 4 (with the line's period 1, modes 1 to 4 read columns x,
// x - 1, x + 1 and x + 2 above), and mode 2's where it holds x - 1, and it
// is not solid of cs's tag and colour, so none of them starts.  Where a
// starts at x inside cs (mode 0 then starts), mode 2 reads the span before
// a, which ends at x - 1: its match there is a column at most, shorter
// than mode 0's where rest is 2 or more.  At cs's first column a holds
// x - 1 too, so mode 2 reads a; mode 0 starts there only where the span
// before cs is solid, of its tag and colour.  The five modes' test then
// finds mode 0's match the longest, with nothing to tie, or no mode
// starting.  About one symbol in eight on an office page: a row's
// background under a glyph's stroke; and most of the literals, a stroke's
// first line under the background.
template <int Bpp>
__attribute__((always_inline)) inline bool SolidOnlyLeftStarts(const ES_Span& cs,
                                                               const ES_Span* a, int32_t x,
                                                               int32_t rest) {
  return (a->x0 < x || (x > cs.x0 && rest >= 2)) && a->x1 >= x + 2 && !SameSolid<Bpp>(cs, *a);
}

// Whether only mode 0 and mode 4 can start at column x of the solid span
// cs, mode 4 from the span after a: a, the span above holding x, holds
// x - 1 and ends at x + 1, so it is the span of modes 1 to 3 (with the
// line's period 1 they read columns x, x - 1 and x + 1 above), and it is
// not solid of cs's tag and colour, so none of them starts; mode 4 reads
// x + 2, the first column of the span after a.  About one symbol in
// nineteen on an office page: a row's background beside a glyph's stroke,
// or a stroke's start under the background beside one.
template <int Bpp>
__attribute__((always_inline)) inline bool SolidOnlyLeftOrRightByTwo(const ES_Span& cs,
                                                                     const ES_Span* a,
                                                                     int32_t x) {
  return a->x1 == x + 1 && a->x0 < x && !SameSolid<Bpp>(cs, *a);
}

// Whether mode 0 starts at column x of the solid span cs: inside cs, or at
// its first column where the span before, left, is solid, of cs's tag and
// colour.
template <int Bpp>
__attribute__((always_inline)) inline bool SolidLeftStarts(const ES_Span& cs, const ES_Span& left,
                                                           int32_t x) {
  return x > cs.x0 || SameSolid<Bpp>(cs, left);
}

// The list position of the mode coding the rest of the solid span cs from
// column x, where every mode's match takes that rest and no more; -1 where
// not known so.  a, the span above holding x, holds x - 1 too, ends three
// columns past cs or more, and is solid, of cs's tag and colour, with
// modes 1 to 4 allowed in mask.  With the line's period 1 those modes read
// columns x, x - 1, x + 1 and x + 2 above, all in a, so each starts; the
// columns of a from there reach past cs's end (from x + 2, a column past
// it at least), so each match is the rest of cs and none walks on past it.
// Mode 0's, where it starts (inside cs, or from its first column where the
// span before, left, is so), is that rest too.  The longest matches tie,
// and the tie goes to the lowest list position of the modes that start:
// modes 1 to 4 hold every position but mode 0's, so that is 0 unless mode
// 0 is at the front and does not start, when it is 1.  About one symbol in
// sixteen on an office page: a gap between strokes under a wider one.
template <int Bpp>
__attribute__((always_inline)) inline int32_t SolidAboveCoversRest(const ES_Span& cs,
                                                                   const ES_Span* a,
                                                                   uint32_t mask, int32_t x,
                                                                   const ES_Span& left,
                                                                   const int32_t* pos) {
  if (a->x1 - cs.x1 < 3 || a->x0 >= x || (mask & 30u) != 30u || !SameSolid<Bpp>(cs, *a))
    return -1;
  return static_cast<int32_t>(pos[0] == 0 && !SolidLeftStarts<Bpp>(cs, left, x));
}

// The mode whose match from column x of the solid span cs (rest columns
// of it left) goes on past cs's end, where no other mode's can; -1 where
// not known so.  a, the span above holding x, is solid, of cs's tag and
// colour and ends d columns past cs's end, d from -1 to 2 (holding x - 1
// where d is -1), so mode m, which reads column x + d above (m 2, 1, 3, 4
// for d -1 to 2; allowed in mask), matches the rest of cs in a and walks on
// past it, the line going on.  With the line's period 1 modes 1 to 4 read
// columns x - 1 to x + 2 above.  Those right of x + d in a end their
// matches with a, before cs's end; those right of a (where rest + d < 3)
// lie in the span after it, which holds x + 2 and is not so, so they do
// not start (from a span that is, mode 4 could walk on further).  Those
// left of x + d in a reach past cs's end, so theirs stop with cs.  Only
// x - 1 can lie before a, where a starts at x, and a match from the span
// there ends after a column, before cs's end (rest >= 2).  Mode 0's is the
// rest of cs at most.  Where the walk goes on, mode m's match is then the
// longest, alone.  About one symbol in thirteen on an office page: a
// stroke's edge moving a column or two from the line above.
template <int Bpp>
__attribute__((always_inline)) inline int32_t SolidAboveWalkMode(const ES_Span& cs,
                                                                 const ES_Span* a, uint32_t mask,
                                                                 int32_t x, int32_t rest,
                                                                 int32_t width) {
  const int32_t d = a->x1 - cs.x1;
  if (static_cast<uint32_t>(d + 1) > 3u || rest < 2) return -1;
  if (rest + d < 3 && (a[1].x1 < x + 2 || SameSolid<Bpp>(cs, a[1]))) return -1;
  const int32_t m = (0x4312 >> (4 * (d + 1))) & 15;
  if (((mask >> m) & 1u) == 0 || (d < 0 && a->x0 >= x) || cs.x1 + 1 >= width ||
      !SameSolid<Bpp>(cs, *a))
    return -1;
  return m;
}

// Whether mode 0 starts at column x of the solid span cs (rest columns of
// it left) and its match, the rest of cs, is the longest, alone: a, the
// span above holding x, ends before cs does, two columns before where it
// holds x - 1, and where it ends before x + 2, the span after it holds
// x + 2 and either is not solid of cs's tag and colour or holds fewer
// columns than rest.  With the line's period 1 modes 1 to 4 read columns
// x, x - 1, x + 1 and x + 2 above; a match from a span above takes its
// columns from there at most and walks on only where they are all of cs's
// rest.  Those from a then stop inside cs (mode 2's from x - 1 a column
// later; where a starts at x, mode 2 reads the span before it, which ends
// at x - 1: a column); where a ends at x or x + 1, the first mode reading
// the span after it reads it from its first column, so no match from it
// reaches cs's end, or none starts (and mode 4 reads it too, as it holds
// x + 2).  About one symbol in 36 on an office page: the background
// between strokes under a stroke's end, or a stroke's row under a shorter
// one.
template <int Bpp>
__attribute__((always_inline)) inline bool SolidLeftOutrunsAbove(const ES_Span& cs,
                                                                 const ES_Span* a, int32_t x,
                                                                 int32_t rest,
                                                                 const ES_Span& left) {
  if (a->x1 + static_cast<int32_t>(a->x0 < x) >= cs.x1 || !SolidLeftStarts<Bpp>(cs, left, x))
    return false;
  return a->x1 >= x + 2 ||
         (a[1].x1 >= x + 2 && (a[1].x1 - a->x1 < rest || !SameSolid<Bpp>(cs, a[1])));
}

// The mode whose match from column x of the solid span cs is the longest,
// alone, where mode 0 does not start and a, the span above holding x, is
// solid, of cs's tag and colour, holds x + 2 and ends before cs does, two
// columns before where it holds x - 1; 0 where not known so.  Modes 1 to 4
// (with the line's period 1 reading columns x, x - 1, x + 1 and x + 2
// above) then read a, but mode 2 where a starts at x, which reads the span
// before a, ending at x - 1: a column.  Their matches stop with a, inside
// cs, and the one reading a from its leftmost column takes the most: mode
// 2 from x - 1 where a holds it, mode 1 from x where not; it must be
// allowed in mask.  Its match takes the columns to a's end.  Asked only
// after SolidLeftOutrunsAbove, which holds wherever mode 0 starts here (a
// holds x + 2), so mode 0 is not tested again (2.2M instructions fewer on
// 50 office pages; asserted in builds with checks).  About one symbol in
// 53 on an office page: a stroke's first columns under a wider stroke
// ending inside it.
template <int Bpp>
__attribute__((always_inline)) inline int32_t SolidAboveEndsInsideMode(const ES_Span& cs,
                                                                       const ES_Span* a,
                                                                       uint32_t mask, int32_t x,
                                                                       const ES_Span& left) {
  const int32_t m = 1 + static_cast<int32_t>(a->x0 < x);
  if (a->x1 + m > cs.x1 || a->x1 < x + 2 || ((mask >> m) & 1u) == 0 || !SameSolid<Bpp>(cs, *a))
    return 0;
  assert(!SolidLeftStarts<Bpp>(cs, left, x));
  static_cast<void>(left);
  return m;
}

// Whether every run the solid loop can meet is one the arrangement codes,
// from the run state it starts with: a pending run of a symbol and length
// the arrangement knows, or none and no sent run to end (the symbol of a
// mode-0 run is then its position, not one below).  Only a failed write
// leaves another state; the loop leaves such a line to the matcher, which
// fails it as before.
inline bool SolidRunsSound(const Encoder* e) {
  if (e->pendingLength == 0) return e->runEnded == 0;
  return e->pendingLength > 0 && e->pendingLength < ES_ALLA2_MAX_RUN && e->pendingSymbol >= 0 &&
         e->pendingSymbol < ES_ALLA2_MODES;
}

// The move-to-front list's orders for the solid loop: each with its modes'
// positions and, for each position, the order after that position's mode
// moved to the front, so that a run's move is one load of a pointer and the
// next symbol's positions are read through it, with no number to turn into
// an address.  Made when the library is loaded, from thePermTables.
struct SolidOrder {
  int32_t position[ES_ALLA2_MODES];
  const SolidOrder* toFront[ES_ALLA2_MODES];
};
struct SolidOrders {
  SolidOrder orders[PermTables::kOrders];
  SolidOrders() {
    for (int n = 0; n < PermTables::kOrders; ++n)
      for (int p = 0; p < ES_ALLA2_MODES; ++p) {
        orders[n].position[p] = thePermTables.list[n].position[p];
        orders[n].toFront[p] = &orders[thePermTables.toFront[n][p]];
      }
  }
  const SolidOrder* Find(const ES_ALLA2ModeList& list) const {
    return &orders[thePermTables.Find(list)];
  }
  const ES_ALLA2ModeList& List(const SolidOrder* order) const {
    return thePermTables.list[order - orders];
  }
};
const SolidOrders theSolidOrders;

// FusedCoder for the solid loop, which starts only where SolidRunsSound
// holds: each run's symbol is then a list position less the sent run's end,
// 0 to 4, and no run is tested for it, nor is a flag of a failed run carried
// along the loop.  The run tables of the symbol table in use are found once.
template <int Bpp>
struct SolidCoder : FusedCoder<Bpp, SolidRunWriter> {
  const ES_CodeEntry (*runs)[LongRunClasses::kLastBase + 1];

  // The streams, whose literal codes only a lone literal reads: not held
  // in registers or on the stack all along the loop, and not loaded at
  // each call, of which a photograph's page makes some 120,000.
  const ES_ALLA2Streams* streams;

  __attribute__((always_inline)) void Load(const Encoder* e, const ES_ALLA2Streams& s) {
    this->LoadRunState(e, s);
    streams = &s;
    runs = theLongRunClasses.runs[s.table];
  }
  __attribute__((always_inline)) bool Tags() const { return streams->tags; }
  __attribute__((always_inline)) void PutSoundRun(int32_t symbol, int32_t length) {
    const ES_CodeEntry run = LongRunClasses::RunCode(runs, symbol, length);
    this->w0.Put(run.value, static_cast<int32_t>(run.length));
  }
  // FusedCoder::LoneLiteralSymbol, the pending run sent as SoundRun sends
  // it: with no test of its symbol and length, which hold.
  __attribute__((always_inline)) void SoundLoneLiteralSymbol() {
    if (this->pendingLength > 0) {
      PutSoundRun(this->pendingSymbol, this->pendingLength);
      this->pendingLength = 0;
    }
    // FusedCoder::PutLoneLiteral, from the streams.
    this->w0.Put(streams->literal);
    if (streams->tags) this->w0.Put(streams->sameTag);
    --this->balance;
    this->runEnded = 0;
  }
  // FusedCoder::Run.
  __attribute__((always_inline)) void SoundRun(const SolidOrder** list, int32_t r, int32_t p) {
    if (this->pendingLength > 0 && p == 0) {
      this->pendingLength += r;
    } else {
      // A pending run is shorter than the longest piece (the loop below
      // sends those), so the one sent now ends a run; with none pending, no
      // sent run is left to end (SolidRunsSound holds all along the loop).
      const int32_t ended = this->pendingLength > 0 ? 1 : 0;
      if (ended != 0) PutSoundRun(this->pendingSymbol, this->pendingLength);
      this->runEnded = ended;
      this->pendingLength = r;
      this->pendingSymbol = p - ended;
      this->balance += static_cast<int32_t>(this->pendingSymbol == 0);
      *list = (*list)->toFront[p];
    }
    PutLongPieces();
  }
  // The pending run's longest pieces, sent: what is left pends.
  __attribute__((always_inline)) void PutLongPieces() {
    while (this->pendingLength >= ES_ALLA2_MAX_RUN) {
      PutSoundRun(this->pendingSymbol, ES_ALLA2_MAX_RUN);
      ++this->balance;
      this->pendingLength -= ES_ALLA2_MAX_RUN;
      this->pendingSymbol = 0;
      this->runEnded = 0;
    }
  }
};

// The symbols of solid spans from line->x on, found by the matcher's tests
// of a solid span (NextSymbolT) and coded by SolidCoder, with the spans
// holding the column followed by pointer as the symbols are coded.  Stops
// at an image span, a span sent as a copy, a literal where tags are coded
// (all left to the matcher) and the end of the line; line->x, ci and ai are
// then where it stopped.  Codes nothing where SolidRunsSound does not hold.
// 0; -1 where a run took it past the line's end, which only spans that
// break the coder's promise (covering the line in order) can make.
template <int Bpp, bool PeriodBack>
int CodeSolidLoopT(Encoder* e, ES_ALLA2SolidLine* line, const ES_ALLA2Streams& s) {
  // The runs' codes are the library's own tables, which theLongRunClasses
  // joined; any other codes go to the general coder.
  if (!SolidRunsSound(e) || s.runCodes != theLongRunClasses.codes) return 0;
  SolidCoder<Bpp> c;
  c.Load(e, s);
  // The list as its order: a run's move is one load, not a loop of stores
  // each run that every later load must wait behind.
  const SolidOrder* list = theSolidOrders.Find(e->list);
  // No run is cut at the line's end: a span ends at column width - 1 at
  // most, a mode's match inside the spans it starts in ends with them, and
  // a walk on from there stops in the line's last span at the latest
  // (ES_ALLA2CountSolidSpanMatch returns there, its image walk at the
  // width), so no match found here reaches past the line.
  const int32_t width = line->width;
  // The line's last column as the walks compare it, found once: each walk
  // made it from the width again (7.6M instructions on 50 office pages).
  const uint64_t lastEnd = ES_ALLA2SolidLastEnd(width);
  const int32_t period = PeriodBack ? line->period : 1;
  constexpr bool periodBack = PeriodBack;
  const uint32_t stop = line->stop;
  // The modes allowed per tag, copied: the codes' byte stores could touch
  // the caller's, so they would be fetched through the line again each
  // symbol.  Mode 0 is always allowed.
  uint32_t masks[ES_SPAN_TAG_MASK + 1];
  for (uint32_t tag = 0; tag <= ES_SPAN_TAG_MASK; ++tag) masks[tag] = (line->masks[tag] & 30u) | 1u;
  const ES_Span* const cur = line->cur;
  const ES_Span* const as = line->above;
  // The spans holding x on the line and above.
  const ES_Span* cp = cur + line->ci;
  const ES_Span* ap = as + line->ai;
  int32_t x = line->x;
  // A literal, the pixel v at x, its span's first column: coded against
  // the last column of the span before.  v is read from the span where the
  // literal is coded: taken at the loop's head, it was one more value the
  // loop kept on the stack each symbol (16M instructions on 50 office
  // pages).
  auto lonePixel = [&](const uint8_t* v) __attribute__((always_inline)) {
    const ES_Span& ls = cp[-1];
    c.SoundLoneLiteralSymbol();
    PutLoneLiteralDiffs<Bpp>(
        e, s, v,
        (ls.flags & ES_SPAN_IMAGE) != 0 ? ls.pixels + static_cast<ptrdiff_t>(x - 1 - ls.x0) * Bpp
                                        : ls.color);
    ++x;
    cp = SpanAtOrNext(cp, x);
    ap = SpanAtOrNext(ap, x);
  };
  while (x < width) {
    const ES_Span& cs = *cp;
    if ((cs.flags & stop) != 0) break;
    const int32_t* const pos = list->position;
    const uint32_t tag = cs.flags & ES_SPAN_TAG_MASK;
    const uint32_t mask = masks[tag];
    const int32_t rest = cs.x1 - x + 1;
    if constexpr (!PeriodBack) {
      // A text row's most common symbols first, where the spans at hand
      // show which mode's match is the longest, with no test of the five
      // modes: the match above going on past cs's end, where no other
      // mode's can reach it; the above-left one going on from cs's last
      // column; the above-right one from cs's first.
      // About one symbol in two on an office page.
      if (SolidContinuesAbove<Bpp>(cs, ap, mask, x, rest, width)) {
        const ES_Span* sc = cp + 1;
        const ES_Span* sr = ap + 1;
        const int32_t more =
            ES_ALLA2CountSolidSpanMatch<Bpp>(sc, cs.x1 + 1, sr, cs.x1 + 1, width, lastEnd);
        if (more > 0) {
          const int32_t run = rest + more;
          c.SoundRun(&list, run, pos[1]);
          x += run;
          cp = SpanAtOrNext(sc, x);
          ap = SpanAtOrNext(sr, x);
          continue;
        }
      } else if (SolidContinuesAboveLeft<Bpp>(cs, ap, mask, x, rest, width)) {
        const ES_Span* sc = cp + 1;
        const ES_Span* sr = ap;
        const int32_t more =
            ES_ALLA2CountSolidSpanMatch<Bpp>(sc, x + 1, sr, x, width, lastEnd);
        if (more > 0) {
          const int32_t run = 1 + more;
          c.SoundRun(&list, run, pos[2]);
          x += run;
          cp = SpanAtOrNext(sc, x);
          ap = FindSpanFrom(sr, x);
          continue;
        }
      } else if (const int32_t k = SolidAboveRightRun<Bpp>(cs, ap, mask, x, rest, cp[-1])) {
        const ES_Span* sc = cp;
        const ES_Span* sr = ap + 1;
        int32_t run = k;
        if (k == rest && cs.x1 + 1 < width) {
          ++sc;
          ++sr;
          run +=
              ES_ALLA2CountSolidSpanMatch<Bpp>(sc, cs.x1 + 1, sr, cs.x1 + 2, width, lastEnd);
        }
        c.SoundRun(&list, run, pos[3]);
        x += run;
        cp = SpanAtOrNext(sc, x);
        ap = FindSpanNear(sr, x);
        continue;
      } else if (SolidOnlyLeftStarts<Bpp>(cs, ap, x, rest)) {
        if (x == cs.x0 && !SameSolid<Bpp>(cs, cp[-1])) {
          if (c.Tags()) break;
          lonePixel(cs.color);
          continue;
        }
        const int32_t run = rest;
        c.SoundRun(&list, run, pos[0]);
        x += run;
        cp = cp + 1;
        ap = FindSpanFrom(ap, x);
        continue;
      } else if (SolidOnlyLeftOrRightByTwo<Bpp>(cs, ap, x)) {
        // Mode 4's match is the columns of the span after a from x + 2,
        // where fewer than cs's rest (so it does not walk on): mode 0's is
        // then the longest where it starts, alone, and mode 4's where not.
        // Where mode 4's match is longer or as long, the five modes' test
        // settles the tie or the walk.
        const bool fourStarts = (mask & 16u) != 0 && SameSolid<Bpp>(cs, ap[1]);
        const int32_t four = ap[1].x1 - x - 1;
        const bool leftStarts = SolidLeftStarts<Bpp>(cs, cp[-1], x);
        if (!fourStarts || four < rest) {
          if (leftStarts) {
            c.SoundRun(&list, rest, pos[0]);
            x += rest;
            cp = cp + 1;
            ap = FindSpanFrom(ap, x);
            continue;
          }
          if (fourStarts) {
            c.SoundRun(&list, four, pos[4]);
            x += four;
            ap = FindSpanNear(ap + 1, x);
            continue;
          }
        }
      } else if (const int32_t p = SolidAboveCoversRest<Bpp>(cs, ap, mask, x, cp[-1], pos); p >= 0) {
        // The span above goes on past the column after cs: it holds it.
        c.SoundRun(&list, rest, p);
        x += rest;
        cp = cp + 1;
        continue;
      } else if (const int32_t m = SolidAboveWalkMode<Bpp>(cs, ap, mask, x, rest, width); m >= 0) {
        // Mode m reads a from column ap->x1 - rest + 1 on: the walk goes on
        // from the column after a on the line above, after cs on the line.
        const ES_Span* sc = cp + 1;
        const ES_Span* sr = ap + 1;
        const int32_t more =
            ES_ALLA2CountSolidSpanMatch<Bpp>(sc, cs.x1 + 1, sr, ap->x1 + 1, width, lastEnd);
        if (more > 0) {
          const int32_t run = rest + more;
          c.SoundRun(&list, run, pos[m]);
          x += run;
          cp = SpanAtOrNext(sc, x);
          ap = FindSpanNear(sr, x);
          continue;
        }
      } else if (SolidLeftOutrunsAbove<Bpp>(cs, ap, x, rest, cp[-1])) {
        c.SoundRun(&list, rest, pos[0]);
        x += rest;
        cp = cp + 1;
        ap = FindSpanFrom(ap, x);
        continue;
      } else if (const int32_t m = SolidAboveEndsInsideMode<Bpp>(cs, ap, mask, x, cp[-1])) {
        // Inside cs: the line's span is found again only after a run that
        // leaves it.
        const int32_t run = ap->x1 - x + m;
        c.SoundRun(&list, run, pos[m]);
        x += run;
        ap = FindSpanFrom(ap, x);
        continue;
      }
    }
    // The spans above holding x - 1, x + 1 and x + 2: the span holding x
    // or the one beside it, taken without a branch.
    const ES_Span* const aLeft = ap - static_cast<int32_t>(ap->x0 > x - 1);
    const ES_Span* const aRight = ap + static_cast<int32_t>(ap->x1 < x + 1);
    const ES_Span* const aRight2 = aRight + static_cast<int32_t>(aRight->x1 < x + 2);
    const int32_t backX = x - period;
    const ES_Span* backSpan = cp;
    if constexpr (periodBack) {
      if ((mask & 16u) != 0) backSpan = FindSpanNear(cp, backX);
    }
    // The five modes' tests taken together, without a branch each: on a
    // line of text which of them start, and whether a symbol starts inside
    // its span, is a coin toss the branch predictor loses.  Mode 0 matches
    // inside the span and from its first column where the span before
    // starts.
    const uint32_t starting =
        (static_cast<uint32_t>(x > cs.x0) |
         SolidStarts<Bpp>(cs, cp[-1], *ap, *aLeft, *aRight, periodBack ? *backSpan : *aRight2)) &
        mask;
    int32_t best = (starting & 1u) != 0 ? rest : 0;
    int32_t bestPos = (starting & 1u) != 0 ? pos[0] : 0;
    if (__builtin_expect(starting == 0, 0)) {
      // A literal: the first column of its span (mode 0 matches every other
      // one), coded against the last column of the span before.  Its tag
      // difference, where tags are coded, is the arrangement's to write.
      // About one symbol in ten on an office page: laid out off the runs'
      // path, whose values then keep more of the registers.
      if (c.Tags()) break;
      lonePixel(cs.color);
      continue;
    }
    // Where the longest match stopped on both lines: the spans holding the
    // column after it are found from there, not walked to again.
    const ES_Span* nextC = cp;
    const ES_Span* nextA = ap;
    // One mode whose reference span sr holds its column xr.  The first two
    // spans match whole (the mode starts: kind, tag and colour are equal);
    // only where they end together can the match go on.  Written out for
    // each mode, so that its offset and line are constants; any order gives
    // the same answer, as ties go to the lower list position.
    auto count = [&](int mode, const ES_Span* sr, int32_t xr, bool back)
        __attribute__((always_inline)) {
      const int32_t remB = sr->x1 - xr + 1;
      int32_t k = rest < remB ? rest : remB;
      const ES_Span* sc = cp;
      if (rest == remB && x + rest < width) {
        sc = cp + 1;
        ++sr;
        k += ES_ALLA2CountSolidSpanMatch<Bpp>(sc, x + rest, sr, xr + rest, width, lastEnd);
      }
      if (k > best || (k == best && pos[mode] < bestPos)) {
        best = k;
        bestPos = pos[mode];
        nextC = sc;
        nextA = back ? ap : sr;
      }
    };
    if ((starting & 2u) != 0) count(1, ap, x, false);
    if ((starting & 4u) != 0) count(2, aLeft, x - 1, false);
    if ((starting & 8u) != 0) count(3, aRight, x + 1, false);
    if ((starting & 16u) != 0) {
      if constexpr (periodBack)
        count(4, backSpan, backX, true);
      else
        count(4, aRight2, x + 2, false);
    }
    c.SoundRun(&list, best, bestPos);
    x += best;
    cp = SpanAtOrNext(nextC, x);
    ap = FindSpanNear(nextA, x);
  }
  c.StoreRuns(e);
  e->list = theSolidOrders.List(list);
  // Past the line only where the spans broke the promise above: then the
  // line fails, in every build, where the line's coder would go on from a
  // column past its end.  One test a call, not one a run.
  if (x > width) return -1;
  line->x = x;
  line->ci = static_cast<int32_t>(cp - cur);
  line->ai = static_cast<int32_t>(ap - as);
  return 0;
}

// A photograph's solid spans are mostly a few columns between image spans:
// a literal at the span's first column, then mode 0's match of the rest of
// it, and then an image span, which ends the stretch.  Half the solid
// loop's calls there are so, and its set-up (the list's order, the masks,
// the registers it saves and the values it keeps on the stack) cost more
// than the two symbols: these are answered here first, with the loop's own
// tests and writes, and the loop takes the rest where the stretch goes on.
// Where the line's period is 1, from a span's first column x, where a, the
// span above holding x, holds x - 1 and x + 2 and is not solid of cs's tag
// and colour, and the span before cs is not so either, SolidOnlyLeftStarts
// holds and the loop's tests before it do not (each asks a to be so or to
// start or end at x): the symbol is a literal.
// From x + 1, where a holds x + 3 too, SolidOnlyLeftStarts holds again
// and the symbol is mode 0's match of the rest of cs.  The tests are made
// with no register saved, so that a span that fails them goes on to the
// loop at the cost of the tests alone.
template <int Bpp>
__attribute__((always_inline)) inline bool SolidSpanByLiteralHolds(const Encoder* e,
                                                                   const ES_ALLA2SolidLine* line,
                                                                   const ES_ALLA2Streams& s) {
  const ES_Span* const cp = line->cur + line->ci;
  const ES_Span* const ap = line->above + line->ai;
  const ES_Span& cs = *cp;
  const int32_t x = line->x;
  // rest is 2 or more, and the span ends inside the line.
  return x == cs.x0 && cs.x1 > x && cs.x1 < line->width && (cs.flags & line->stop) == 0 &&
         ap->x0 < x && ap->x1 >= x + 3 && !SameSolid<Bpp>(cs, *ap) &&
         !SameSolid<Bpp>(cs, cp[-1]) && !s.tags && s.runCodes == theLongRunClasses.codes &&
         SolidRunsSound(e);
}

// The span SolidSpanByLiteralHolds holds for, coded; then the loop from
// the column after it where the stretch goes on.
template <int Bpp>
__attribute__((noinline)) int SolidSpanByLiteral(Encoder* e, ES_ALLA2SolidLine* line,
                                                 const ES_ALLA2Streams& s) {
  const ES_Span* const cp = line->cur + line->ci;
  const ES_Span* const ap = line->above + line->ai;
  const ES_Span& cs = *cp;
  const ES_Span& ls = cp[-1];
  const int32_t x = line->x;
  SolidCoder<Bpp> c;
  c.Load(e, s);
  c.SoundLoneLiteralSymbol();
  // SoundRun of mode 0's match, with no run pending after the literal.
  const int32_t p = e->list.position[0];
  c.pendingLength = cs.x1 - x;
  c.pendingSymbol = p;
  c.balance += static_cast<int32_t>(p == 0);
  c.PutLongPieces();
  c.StoreRuns(e);
  ES_ALLA2ModeListToFront(&e->list, p);
  // The literal's differences go to streams of their own, which the run
  // state and the symbol stream do not touch: written last, with nothing
  // left to keep across the call.
  PutLoneLiteralDiffs<Bpp>(
      e, s, cs.color,
      (ls.flags & ES_SPAN_IMAGE) != 0 ? ls.pixels + static_cast<ptrdiff_t>(x - 1 - ls.x0) * Bpp
                                      : ls.color);
  line->x = cs.x1 + 1;
  line->ci += 1;
  line->ai = static_cast<int32_t>(FindSpanFrom(ap, cs.x1 + 1) - line->above);
  if (line->x == line->width || (cp[1].flags & line->stop) != 0) return 0;
  return CodeSolidLoopT<Bpp, false>(e, line, s);
}

// CodeSolidLoopT for the line's period: a loop of its own where mode 4
// reads the line above, as it mostly does, with no test or search for the
// period's span in it.
template <int Bpp>
int CodeSolidT(Encoder* e, ES_ALLA2SolidLine* line, const ES_ALLA2Streams& s) {
  if (line->period != 1) return CodeSolidLoopT<Bpp, true>(e, line, s);
  if (SolidSpanByLiteralHolds<Bpp>(e, line, s)) return SolidSpanByLiteral<Bpp>(e, line, s);
  return CodeSolidLoopT<Bpp, false>(e, line, s);
}

// ES_ALLA2CountRepeats for where a run is likely long: an enlarged
// image's rows repeat each pixel some 18 times, counted here 16 bytes a
// compare; the rest (and the builds without SSE2) by ES_ALLA2CountRepeats.
template <int Bpp>
inline int32_t CountLongRepeats(const uint8_t* a, const uint8_t* v, int32_t n) {
  int32_t k = 0;
#ifdef __SSE2__
  if (Bpp == 4) {
    uint32_t w;
    std::memcpy(&w, v, 4);
    const __m128i pattern = _mm_set1_epi32(static_cast<int32_t>(w));
    for (; k + 4 <= n; k += 4) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k * Bpp));
      const auto d = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi32(x, pattern))) ^ 0xffffu;
      if (d != 0) return k + static_cast<int32_t>(__builtin_ctz(d)) / Bpp;
    }
  }
#endif
  return k + ES_ALLA2CountRepeats<Bpp>(a + k * Bpp, v, n - k);
}

// A stretch of literals the difference streams have no room to hold:
// every literal's codes written together by FusedCoder's own literal
// writer, from the run state in the encoder.  Out of line: it comes once a
// buffer.
template <int Bpp>
__attribute__((noinline)) void PutSegmentLiteralsTogether(Encoder* e, const ES_ALLA2Streams& s,
                                                          const uint8_t* px, const uint8_t* left,
                                                          int32_t n) {
  FusedCoder<Bpp> c;
  c.Load(e, s);
  c.Literals(px, left, n);
  c.Store(e);
}

// PixelRunT's symbols coded by FusedCoder, where no tags are coded (the
// first pixel's tag difference with its left neighbour is then never
// written).  The literals' differences wait (DeferredDiffs) while the
// streams have room, as in CodePairT, so that the loop holds only the run
// writer: an enlarged image's rows are runs and lone literals by turns,
// and with all five writers along the loop their state lived on the stack.
template <int Bpp>
int PixelRunFusedT(Encoder* e, const ES_ALLA2Segment& seg, int32_t d, const ES_ALLA2Streams& s) {
  const uint8_t* const cp = seg.cur;
  FusedCoder<Bpp, SolidRunWriter> c;
  c.LoadRuns(e, s);
  c.LoadLiteralUnit();
  // The pixels whose differences wait, and the pixels the streams had
  // room for when they last took theirs: found when the first literal asks.
  DeferredDiffs<Bpp> deferred;
  int32_t held = 0;
  int32_t room = 0;
  // The pixel reached, the one above it and the pixels from it on, walked
  // by pointer: the loop's state then fits the registers.
  const uint8_t* px = cp;
  const uint8_t* ax = seg.above;
  int32_t rest = d;
  // Whether the left neighbour's repeats are counted: a run of them ends
  // where a pixel differs from the one before it, so the symbol after it
  // has none to count.
  bool repeats = (seg.leftFlags & ES_SPAN_TAG_MASK) == (seg.flags & ES_SPAN_TAG_MASK);
  while (rest > 0 && c.ok) {
    const uint8_t* left = px == cp ? seg.left : px - Bpp;
    const int32_t l = repeats ? CountLongRepeats<Bpp>(px, left, rest) : 0;
    const int32_t u = ES_ALLA2CountEqual<Bpp>(px, ax, rest);
    repeats = true;
    int32_t n;
    if (l == 0 && u == 0) {
      n = 1;
      while (n < rest && !ES_ALLA2SamePixel<Bpp>(px + n * Bpp, px + (n - 1) * Bpp) &&
             !ES_ALLA2SamePixel<Bpp>(px + n * Bpp, ax + n * Bpp))
        ++n;
      RoomToDefer<Bpp>(s, deferred, n, &held, &room);
      if (n == 1 && room > 0) {
        // A lone literal, as an enlarged image's rows have between runs.
        c.LoneLiteralSymbol();
        for (int b = 0; b < Bpp; ++b)
          deferred.bytes[held * Bpp + b] = static_cast<uint8_t>(px[b] - left[b]);
        ++held;
      } else if (n <= room) {
        c.LiteralSymbols(n);
        const uint8_t* v = px;
        int32_t more = n;
        int32_t readable = rest;
        if (px == cp) {
          // The segment's first pixel against its left neighbour, which
          // need not lie before it.
          for (int b = 0; b < Bpp; ++b)
            deferred.bytes[held * Bpp + b] = static_cast<uint8_t>(px[b] - left[b]);
          ++held;
          --more;
          v += Bpp;
          --readable;
        }
        // A stretch longer than the held differences can be goes in pieces.
        while (more > 0) {
          if (held == DeferredDiffs<Bpp>::kPixels) {
            PutDeferredDiffs<Bpp>(s, deferred, held);
            held = 0;
            room = DeferRoom<Bpp>(s);
          }
          const int32_t piece = std::min(more, DeferredDiffs<Bpp>::kPixels - held);
          DiffBytes<Bpp>(deferred.bytes + held * Bpp, v, piece, readable);
          held += piece;
          more -= piece;
          v += piece * Bpp;
          readable -= piece;
        }
      } else {
        c.StoreRuns(e);
        PutSegmentLiteralsTogether<Bpp>(e, s, px, left, n);
        c.LoadRuns(e, s);
        room = DeferRoom<Bpp>(s);
      }
    } else if (l >= u) {
      c.Run(&e->list, l, e->list.position[0]);
      n = l;
      repeats = false;
    } else {
      c.Run(&e->list, u, e->list.position[1]);
      n = u;
    }
    px += n * Bpp;
    ax += n * Bpp;
    rest -= n;
  }
  if (held > 0) PutDeferredDiffs<Bpp>(s, deferred, held);
  c.StoreRuns(e);
  return c.ok ? 0 : -1;
}


// Makes the caller's line the coded line, in place: the fixed white pixel
// at column 0, then the caller's spans from column 1 (a span that held
// column 0 alone gives its place to the white pixel, else the white pixel
// takes the record before the caller's first and the line's spans start
// there).  The pixels stay where the caller left them, so a line's bytes
// are not copied before they are coded, and the records stay where they
// are: a record is written only where its flags keep bits the coder does
// not read, or where it is an image span, whose pixels are aimed at its
// first column in the line.  1 when an image span of the tag coded pixel by
// pixel is among them (only then can an image segment start on the line),
// else 0; when segments are not asked for, a line its maker vouches for
// is not looked through for them, its image spans being aimed already
// (spansSound), and 0.  The caller's spans must cover columns 0 to
// width - 1 in order and be no more than the line can hold, which the
// first walk checks (unless the line's maker vouches for them); a line
// that fails gives -1, is not taken and is as the caller left it.
int BuildCodedLine(const Encoder* e, ES_SpanLine* line, bool segmentsAsked) {
  ES_Span* d = line->spans;
  const int32_t n = line->spanCount;
  if (n < 1 || n > e->width || d == nullptr) return -1;
  constexpr uint8_t kKept = ES_SPAN_IMAGE | ES_SPAN_MARK | ES_SPAN_TAG_MASK;
  // A span's first eight bytes (flags, spare bytes, x0, x1) as one word:
  // masks made from bytes, so that the byte order does not matter.
  static_assert(offsetof(ES_Span, color) == 8, "span header of eight bytes");
  constexpr uint8_t kKeptBytes[8] = {kKept, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  // Bits the coder does not read, and the image flag.
  constexpr uint8_t kUnreadBytes[8] = {static_cast<uint8_t>(~kKept), 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  constexpr uint8_t kImageBytes[8] = {ES_SPAN_IMAGE, 0, 0, 0, 0, 0, 0, 0};
  uint64_t kept, unread, imageBit;
  std::memcpy(&kept, kKeptBytes, 8);
  std::memcpy(&unread, kUnreadBytes, 8);
  std::memcpy(&imageBit, kImageBytes, 8);
  uint64_t heads;
  bool vouched = false;
  if (line->spansSound != 0 && d[n - 1].x1 == e->width - 1) {
    // A line its maker vouches for (the renderer's, 2.7 % of an office
    // page's instructions went on checking them): its spans cover it, its
    // headers have no bit the coder does not read, and a line of solid
    // spans alone says so.  Its last span ending at the page's last column
    // says the maker's width is the page's.
    heads = line->imageKind != ES_LINE_SOLID ? imageBit : 0;
    // Builds with checks hold the maker to its word.
    assert([&] {
      uint64_t seen;
      return ES_SpansCover(d, n, e->width, &seen) && (seen & unread) == 0 &&
             (seen & ~heads & imageBit) == 0;
    }());
    vouched = true;
  } else if (!ES_SpansCover(d, n, e->width, &heads)) {
    return -1;
  }
  const int32_t shift = d[0].x1 == 0 ? 0 : 1;
  if (shift == 1 && (line->spanMemory == nullptr || d - line->spanMemory < 2)) {
    // No record before the caller's first to spare beside the margin's (or a
    // line not from a store, whose room before its spans is unknown): the
    // records move up one place instead.
    std::memmove(d + 1, d, sizeof *d * static_cast<size_t>(n));
    ++d;
  }
  bool image = false;
  bool segments = false;
  if (vouched && !segmentsAsked) {
    // The maker aimed each image span at its first column in the line, as
    // it wrote the pixels there (builds with checks hold it to that): an
    // office line with an image span holds one or two among some eighty,
    // and a noise image's line dozens, each of which the walk below visits.
    image = heads != 0;
    assert([&] {
      for (int32_t i = 0; i < n; ++i)
        if ((d[i].flags & ES_SPAN_IMAGE) != 0 && d[i].pixels != line->pixels + d[i].x0 * e->bpp)
          return false;
      return true;
    }());
    if (shift == 1 && (d[0].flags & ES_SPAN_IMAGE) != 0) d[0].pixels = line->pixels + e->bpp;
  } else if ((heads & (unread | imageBit)) != 0) {
    uint8_t* const pixels = line->pixels;
    const ptrdiff_t bpp = e->bpp;
    // Headers with bits the coder does not read are all masked; else only
    // image spans are written, looked for four at a time (an office line's
    // image spans are a few among fifty).
    const bool masked = (heads & unread) != 0;
    auto aimImage = [&](ES_Span& s) {
      s.pixels = pixels + s.x0 * bpp;
      image = true;
    };
    auto aim = [&](ES_Span& s) {
      if ((s.flags & ES_SPAN_IMAGE) != 0) aimImage(s);
    };
    // A span that held column 0 alone is not coded: the white pixel takes it.
    int32_t i = 1 - shift;
    if (!masked) {
#ifdef __SSE2__
      // The four spans' flag bytes in one mask, so that only the image spans
      // are visited: on a page with a noise image most groups of four hold
      // one, and testing each span again cost a branch a span.
      static_assert(ES_SPAN_IMAGE == 0x80 && sizeof(ES_Span) == 16, "flag byte's top bit, 16-byte spans");
      // Up to the first image span, eight spans' flag bytes ORed at a time,
      // in half the operations of a group's mask: an office line with an
      // image span holds one or two among some eighty.  The masks from the
      // group that holds it on.
      while (i + 8 <= n) {
        const ES_Span* s = d + i;
        if (((s[0].flags | s[1].flags | s[2].flags | s[3].flags | s[4].flags | s[5].flags |
              s[6].flags | s[7].flags) &
             ES_SPAN_IMAGE) != 0)
          break;
        i += 8;
      }
      const int32_t groups = i < n ? (n - i) / 4 : 0;
      uint8_t* g = reinterpret_cast<uint8_t*>(d + i);
      for (int32_t k = 0; k < groups; ++k, g += 4 * sizeof(ES_Span)) {
        const __m128i* v = reinterpret_cast<const __m128i*>(g);
        const __m128i a = _mm_unpacklo_epi32(_mm_loadu_si128(v), _mm_loadu_si128(v + 1));
        const __m128i b = _mm_unpacklo_epi32(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3));
        // The image bit of the group's span j is bit 4j, and the span's
        // record is 16j bytes on: four bytes a bit.
        uint32_t bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_unpacklo_epi64(a, b))) & 0x1111u;
        if (bits == 0x1111u) {
          // A group of image spans alone, as a filter's lines are made of:
          // aimed one after another, with no bit found for each.
          ES_Span* s = reinterpret_cast<ES_Span*>(g);
          for (int j = 0; j < 4; ++j) aimImage(s[j]);
          continue;
        }
        for (; bits != 0; bits &= bits - 1)
          aimImage(*reinterpret_cast<ES_Span*>(g + 4 * static_cast<size_t>(__builtin_ctz(bits))));
      }
      i += 4 * groups;
#else
      for (; i + 4 <= n; i += 4) {
        if (((d[i].flags | d[i + 1].flags | d[i + 2].flags | d[i + 3].flags) & ES_SPAN_IMAGE) == 0)
          continue;
        for (int32_t k = i; k < i + 4; ++k) aim(d[k]);
      }
#endif
    }
    for (; i < n; ++i) {
      ES_Span& s = d[i];
      if (masked) {
        uint64_t head;
        std::memcpy(&head, &s, 8);
        head &= kept;
        std::memcpy(&s, &head, 8);
      }
      aim(s);
    }
    if (shift == 1 && (d[0].flags & ES_SPAN_IMAGE) != 0) d[0].pixels = pixels + bpp;
    // Whether the line has image segments is asked only by a coder without
    // the fused one, so it is looked for apart from the walk above: a
    // filtered page's lines hand every span on as an image span, each of
    // which the walk tested for nothing.
    for (int32_t k = shift == 1 ? 0 : 1; segmentsAsked && image && !segments && k < n; ++k)
      segments = (d[k].flags & (ES_SPAN_IMAGE | ES_SPAN_TAG_MASK)) ==
                 (ES_SPAN_IMAGE | ES_ALLA2_IMAGE_TAG);
  }
  if (shift == 1) {
    d[0].x0 = 1;
    --d;
  }
  d[0].flags = 0;
  d[0].spare[0] = d[0].spare[1] = d[0].spare[2] = 0;
  d[0].x0 = 0;
  d[0].x1 = 0;
  std::memset(d[0].color, 0xFF, sizeof d[0].color);
  line->spans = d;
  line->spanCount = n + shift;
  line->imageKind = image ? ES_LINE_MIXED : ES_LINE_SOLID;
  return segments ? 1 : 0;
}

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
      e->codePair = CodePairT<1>;
      e->codeSolid = CodeSolidT<1>;
      e->pixelRunFused = PixelRunFusedT<1>;
      break;
    case ES_COLOR_RGB:
    case ES_COLOR_RGB2:
    case ES_COLOR_KCMY: {
      bpp = 4;
      run = PixelRunT<4>;
      e->codePair = CodePairT<4>;
      e->codeSolid = CodeSolidT<4>;
      e->pixelRunFused = PixelRunFusedT<4>;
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
  // A page that was never ended still holds its last line.
  DropPrevious(e);
  e->width = width;
  e->height = height;
  std::memcpy(e->format, format, sizeof e->format);
  ES_ALLA2ModeListReset(&e->list);
  e->bpp = bpp;
  e->background = background;
  e->pixelRun = run;
  e->lines = 0;
  e->pendingLength = 0;
  e->pendingSymbol = 0;
  e->runEnded = 0;
  e->table = 0;
  e->streamsState = 0;
  e->backgroundTag = e->byteMap != nullptr ? (e->byteMap[background] & ES_SPAN_TAG_MASK) : 0;

  // The line above the first line: background throughout, margins included.
  ES_SpanLine* prev = ES_LineStoreGetSpanLine(e->store);
  if (prev == nullptr) return -1;
  ES_Span* s = prev->spans;
  const int32_t xs[3][2] = {{-e->needs.leftMargin, -1}, {0, width - 1},
                            {width, width + e->needs.rightMargin - 1}};
  for (int i = 0; i < 3; ++i) {
    ES_Span& t = s[i - 1];
    t.flags = e->backgroundTag;
    t.spare[0] = t.spare[1] = t.spare[2] = 0;
    t.x0 = static_cast<int16_t>(xs[i][0]);
    t.x1 = static_cast<int16_t>(xs[i][1]);
    std::memset(t.color, background, sizeof t.color);
  }
  prev->spanCount = 1;
  prev->imageKind = ES_LINE_SOLID;
  e->previous = prev;

  if (e->matcher->ops.StartPage(e->matcher, width, height, e->pageMode, background, 0) != 0 ||
      e->huffman->ops.StartPage(e->huffman, e->pageMode) != 0) {
    DropPrevious(e);
    return -1;
  }
  return 0;
}

int FailPage(Encoder* e, bool huffmanEnded) {
  // The stream group must not stay open, and the last line belongs to the
  // store again, whatever went wrong.
  if (!huffmanEnded) e->huffman->ops.EndPage(e->huffman);
  DropPrevious(e);
  return -1;
}

int EndPage(ES_Codec* c) {
  Encoder* e = Self(c);
  if (e->previous == nullptr) return -1;  // no page started
  if (e->lines != e->height) return FailPage(e, false);
  if (e->pendingLength > 0 && SendPending(e) != 0) return FailPage(e, false);
  if (e->matcher->ops.EndPage(e->matcher, 0) != 0) return FailPage(e, false);
  const int result = e->huffman->ops.EndPage(e->huffman);
  if (result < 0) return FailPage(e, true);
  DropPrevious(e);
  ++e->pagesDone;
  return result;
}

ES_SpanLine* GetLine(ES_Codec* c) { return ES_LineStoreGetSpanLine(Self(c)->store); }


int PutLine(ES_Codec* c, ES_SpanLine* line) {
  Encoder* e = Self(c);
  if (e->previous == nullptr || line == nullptr || e->lines >= e->height) return -1;
  const bool batch = e->huffman->PutLiteralRun != nullptr;
  if (e->streamsState == 0) {
    e->streams = ES_ALLA2Streams{};
    e->streamsState = batch && theLongRunClasses.exact && e->huffman->Streams != nullptr &&
                              e->huffman->Streams(e->huffman, &e->streams) == 0 &&
                              e->streams.count == 1 + e->bpp
                          ? 1
                          : -1;
  }
  const ES_ALLA2Streams& streams = e->streams;
  const bool fused = e->fused && e->streamsState > 0;
  // The fused coder learns of image segments from Place.
  ES_SpanLine* coded = line;
  const int built = BuildCodedLine(e, coded, !fused);
  if (built < 0) return -1;
  const bool segments = built != 0;

  ES_StrictMatch* m = e->matcher;
  ES_ALLA2Segment seg;
  ES_ALLA2Literal lit;
  HeldLiterals held{nullptr, nullptr, 0, 0, 0};
  ES_ALLA2ImagePair pair;
  ES_ALLA2SolidLine solid;
  // Column 0 is the white pixel, where Place would answer the solid stretch
  // and no image segment starts: the fused coder is handed it with the
  // line's start.
  bool atStart = fused;
  if (fused)
    m->StartSolidLine(m, coded, e->previous, &solid);
  else
    m->ops.StartLine(m, coded, e->previous, 0);
  e->balance = 0;
  e->current = coded;
  int32_t x = 0;
  int failed = 0;
  while (x < e->width) {
    int place = ES_ALLA2_IN_SOLID;
    if (!atStart) {
      int32_t d = 0;
      if (fused) {
        place = m->Place(m, &pair, &solid);
        if (place == ES_ALLA2_IN_SEGMENT) d = m->ops.ImageSegment(m, &seg);
      } else {
        d = segments ? m->ops.ImageSegment(m, &seg) : 0;
        place = 0;
      }
      if (d > 0) {
        if (SendHeld(e, &held) != 0) { failed = 1; break; }
        PutWaitingDiffs(e);
        const int coded = fused && !streams.tags ? e->pixelRunFused(e, seg, d, streams)
                                                 : e->pixelRun(e, seg, d);
        if (coded != 0) {
          ES_LogFatal(e->sys, ES_ALLA2_ENCODER_MODULE, kPixelRunLine);
          failed = 1;
          break;
        }
        x += d;
        m->ops.Advance(m, x);
        continue;
      }
    }
    atStart = false;
    if (place == ES_ALLA2_IN_SOLID) {
      if (SendHeld(e, &held) != 0) { failed = 1; break; }
      // The solid coder's lone literals wait behind the pairs' differences
      // (PutLoneLiteralDiffs).
      if (e->codeSolid(e, &solid, streams) != 0) { failed = 1; break; }
      if (solid.x != x) {
        x = solid.x;
        // At the line's end the matcher is not moved: EndLine reads only
        // the line.
        if (x < e->width) m->MoveTo(m, x, solid.ci, solid.ai);
        continue;
      }
    }
    if (place == ES_ALLA2_IN_PAIR) {
      if (SendHeld(e, &held) != 0) { failed = 1; break; }
      const int32_t from = x;
      if (e->codePair(e, pair, streams, &x, &held) != 0) { failed = 1; break; }
      if (x != from) {
        m->ops.Advance(m, x);
        if (held.count > 0) {
          const int32_t more = m->MoreLiterals(m);
          held.count += more;
          x += more;
        }
        continue;
      }
    }
    int32_t length = 0, position = 0;
    if (m->ops.NextSymbol(m, &length, &position, &lit) != 0) {
      ES_LogFatal(e->sys, ES_ALLA2_ENCODER_MODULE, kNextSymbolLine);
      failed = 1;
      break;
    }
    if (length > 0) {
      if ((held.count != 0 && SendStretchIn(e, &held) != 0) || Run(e, length, position) != 0) {
        failed = 1;
        break;
      }
      x += length;
    } else if (batch) {
      if (HoldLiteral(e, &held, lit) != 0) { failed = 1; break; }
      x += 1;
      // A held literal ends the stretch, which the literals after it continue.
      if ((lit.flags & ES_SPAN_IMAGE) != 0) {
        const int32_t more = m->MoreLiterals(m);
        held.count += more;
        x += more;
      }
    } else {
      if (Literal(e, &lit) != 0) { failed = 1; break; }
      x += 1;
    }
  }
  if (!failed && SendHeld(e, &held) != 0) failed = 1;
  if (failed) e->waitingPixels = 0;  // the page is lost: nothing waits into the next
  PutWaitingDiffs(e);
  m->ops.EndLine(m, 0);
  e->current = nullptr;
  if (failed) {
    ES_LineStorePutSpanLine(e->store, coded);
    return -1;
  }
  int32_t wanted = e->table;
  if (e->balance > kSwitchBalance) wanted = 0;
  else if (e->balance < -kSwitchBalance) wanted = 1;
  if (wanted != e->table) {
    e->table = wanted;
    e->huffman->ops.SwitchTable(e->huffman);
    e->streamsState = 0;
  }
  ++e->lines;
  ES_LineStorePutSpanLine(e->store, e->previous);
  e->previous = coded;
  return 0;
}


int Destroy(ES_Codec* c) {
  Encoder* e = Self(c);
  DropPrevious(e);
  ES_LineStoreRelease(e->store);
  e->matcher->ops.Destroy(e->matcher);
  e->huffman->ops.Destroy(e->huffman);
  ES_Sys_Free(e->sys, e);
  return 0;
}

ParameterSet MakeSet(ES_MatchParams* match, int32_t bits, int32_t tagDesc, const int32_t* format) {
  ParameterSet p{};
  p.match = match;
  p.bits = bits;
  p.tagDescriptor = tagDesc;
  p.tagBits = tagDesc & 0xFF;
  p.tagTop = static_cast<int32_t>(static_cast<uint32_t>(tagDesc) >> 24);
  std::memcpy(p.format, format, sizeof p.format);
  return p;
}

}  // namespace

void ES_ALLA2EncoderInitOps(ES_CodecOps* ops) {
  *ops = {SetPageMode, EndPageMode, StartPage, EndPage, GetLine,
          ES_CodecNoPixelLine, PutLine, ES_CodecRefusePixelLine, Destroy};
}

ES_Codec* ES_ALLA2EncoderCreate(int32_t planeMode, const ES_BufferNeeds* needs, int32_t inputKind,
                                int32_t bits1, int32_t tagDesc1, const int32_t* format1,
                                ES_MatchParams* match1, int32_t bits2, int32_t tagDesc2,
                                const int32_t* format2, ES_MatchParams* match2,
                                ES_LineStore* lineStore, ES_StreamGroup* output, void* reserved,
                                const uint8_t* tagMap16, const uint8_t* byteMap256, ES_Sys* sys) {
  if (needs == nullptr || format1 == nullptr || format2 == nullptr || match1 == nullptr ||
      match2 == nullptr || lineStore == nullptr || output == nullptr)
    return nullptr;
  if (planeMode != 0) {
    match1->word[ES_MATCH_PLANE_MODE] = planeMode;
    match2->word[ES_MATCH_PLANE_MODE] = planeMode;
  }
  auto* e = static_cast<Encoder*>(ES_Sys_Alloc(sys, sizeof(Encoder)));
  if (e == nullptr) return nullptr;
  std::memset(e, 0, sizeof *e);
  ES_ALLA2EncoderInitOps(&e->pub.ops);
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
  e->fused = true;
  ES_ALLA2ModeListReset(&e->list);
  e->matcher = ES_ALLA2StrictMatchCreate(&e->list, format1, format2, match1, match2, needs,
                                         byteMap256, sys);
  if (e->matcher == nullptr) {
    ES_Sys_Free(sys, e);
    return nullptr;
  }
  const ES_ALLA2HuffmanSet s1{bits1, tagDesc1, format1, match1};
  const ES_ALLA2HuffmanSet s2{bits2, tagDesc2, format2, match2};
  e->huffman = ES_ALLA2HuffmanCreate(s1, s2, output, tagMap16, sys);
  if (e->huffman == nullptr) {
    e->matcher->ops.Destroy(e->matcher);
    ES_Sys_Free(sys, e);
    return nullptr;
  }
  return &e->pub;
}

void ES_ALLA2EncoderUseFusedCoder(ES_Codec* codec, bool fused) {
  if (codec != nullptr) Self(codec)->fused = fused;
}

void ES_ALLA2EncoderUseProcessorLoops(bool on) {
  thePairStepsShift.store(on && theProcessorShifts, std::memory_order_relaxed);
  theHeldDiffsWide.store(on && theProcessorHeldWide, std::memory_order_relaxed);
#ifdef ES_ALLA2_WIDE_BLOCKS
  pairBlocksWide.store(on && theProcessorWideBlocks, std::memory_order_relaxed);
#endif
}
