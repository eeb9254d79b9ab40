// What every ALLA2 Huffman arrangement shares: its operation table, the
// literal record it codes, the bit writer of its streams, and the dispatch
// that picks the arrangement for a plane mode.
//
// An arrangement turns the strict-match symbols (runs, literals, table
// switches, end of page) into prefix codes written into one or more code
// streams of the output stream group.  All code tables are static and known
// to the printer; none is sent.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"
#include "rast/strictmatch/ES_ALLA2StrictMatchTables.h"

struct ES_Sys;
struct ES_StreamGroup;

// Symbols of the strict-match stream.
constexpr int ES_ALLA2_SYMBOL_LITERAL = 5;
constexpr int ES_ALLA2_SYMBOL_ESCAPE = 6;
// The longest run one symbol may carry; longer runs are cut into pieces.
constexpr int32_t ES_ALLA2_MAX_RUN = 17057;
// Number of match modes (0 left, 1 above, 2 above-left, 3 above-right,
// 4 above-right-2 or the period back on the same line).
constexpr int ES_ALLA2_MODES = 5;

// A pixel that matched nothing, with its left neighbour, which every
// arrangement codes it against.
struct ES_ALLA2Literal {
  const uint8_t* pixel;
  const uint8_t* left;
  uint32_t flags;      // the pixel's span flags
  uint32_t leftFlags;  // the flags of the span holding `left`
};

struct ES_ALLA2Huffman;

// The six-slot table at the start of every ALLA2 arrangement.
struct ES_ALLA2HuffmanOps {
  // Selects parameter set 1 (non-zero) or 2, empties the streams and opens
  // the output.  0, or -1 for a pixel format or tag code it cannot write.
  int (*StartPage)(ES_ALLA2Huffman* self, int32_t pageMode);
  // Writes the end-of-page marker, pads and writes out every stream and
  // closes the output.  0, or -1 when any write of the page or the close
  // failed.
  int (*EndPage)(ES_ALLA2Huffman* self);
  // Toggles the symbol table and writes the switch marker.
  int (*SwitchTable)(ES_ALLA2Huffman* self);
  // A run of 1..ES_ALLA2_MAX_RUN pixels under move-to-front symbol 0..4.
  int (*PutRun)(ES_ALLA2Huffman* self, int32_t symbol, int32_t length);
  int (*PutLiteral)(ES_ALLA2Huffman* self, const ES_ALLA2Literal* literal);
  // Frees the stream buffers and the object.
  int (*Destroy)(ES_ALLA2Huffman* self);
};

// Consecutive literals of one image span: pixel i is coded against pixel
// i - 1, the first against `left`, as PutLiteral would code them.
struct ES_ALLA2LiteralRun {
  const uint8_t* pixels;
  const uint8_t* left;
  uint32_t flags;      // the span's flags
  uint32_t leftFlags;  // the flags of `left`
  int32_t stride;      // bytes from one pixel to the next
  int32_t count;
};

struct ES_ALLA2Streams;

struct ES_ALLA2Huffman {
  ES_ALLA2HuffmanOps ops;
  // Codes a run of literals with the stream state held in registers, one
  // call where PutLiteral takes one per pixel; NULL in an arrangement
  // without it.  0, or -1 when no page is open.
  int (*PutLiteralRun)(ES_ALLA2Huffman* self, const ES_ALLA2LiteralRun* run);
  // Hands out the writers and codes of the open page, for a caller that
  // codes runs and literals into them itself with their state in locals;
  // NULL in an arrangement that does not allow it.  0, or -1 when no page
  // is open.  Valid until the next table switch or the end of the page.
  int (*Streams)(ES_ALLA2Huffman* self, ES_ALLA2Streams* streams);
};

// One parameter set as the arrangements receive it.
struct ES_ALLA2HuffmanSet {
  int32_t bits;               // bits per sample
  int32_t tagDescriptor;      // low byte: tag bits; top byte: tag position
  const int32_t* format;      // four-word pixel format
  const ES_MatchParams* match;
};

// Makes the arrangement of the plane mode in word 0 of both match blocks
// (1 pixel interleave, 4 plane interleave, 5 symbol separation).  NULL when
// the two blocks name different plane modes, the plane mode has no
// arrangement, or memory runs out.
ES_ALLA2Huffman* ES_ALLA2HuffmanCreate(const ES_ALLA2HuffmanSet& set1,
                                       const ES_ALLA2HuffmanSet& set2, ES_StreamGroup* output,
                                       const uint8_t* tagMap16, ES_Sys* sys);

// ---------------------------------------------------------------------------
// Bit writer

// The size of one stream's buffer: a stream is handed to the output in
// writes of this many bytes while a page is coded, and the rest at page end.
constexpr int32_t ES_HUFFMAN_BUFFER_BYTES = 1 << 20;

struct ES_HuffmanBitWriter;
// Hands a full buffer to the output.  Whatever it reports, the writer
// empties the buffer afterwards, so a failed write never overflows it.
using ES_HuffmanFlushFn = void (*)(ES_HuffmanBitWriter* writer);

// One code stream: bytes are collected most significant bit first.  Up to
// 31 bits wait in the accumulator and go out four bytes at a time, so the
// common code costs a shift and an or; ES_HuffmanPad puts out the rest.
struct ES_HuffmanBitWriter {
  uint8_t* buffer;
  int32_t count;     // bytes in buffer
  int32_t capacity;  // ES_HUFFMAN_BUFFER_BYTES (smaller in tests)
  uint64_t acc;      // the low `bits` bits are the bits not yet in buffer
  int32_t bits;      // 0..31 between calls
  int32_t index;     // stream number within the output
  ES_HuffmanFlushFn flush;
  void* owner;       // the arrangement, for flush
};

inline void ES_HuffmanEmitByte(ES_HuffmanBitWriter* w, uint8_t byte) {
  w->buffer[w->count++] = byte;
  if (w->count == w->capacity) {
    w->flush(w);
    w->count = 0;
  }
}

// Appends the low n bits of v (n at most 32), most significant first.
// The state is read once and stored before any byte goes out: a store
// through the byte buffer may alias the writer, and would otherwise make
// every field be read again.
inline void ES_HuffmanPutBits(ES_HuffmanBitWriter* w, uint32_t v, int32_t n) {
  const uint64_t acc = (w->acc << n) | v;
  int32_t bits = w->bits + n;
  w->acc = acc;
  if (bits < 32) {
    w->bits = bits;
    return;
  }
  bits -= 32;
  w->bits = bits;
  const auto word = static_cast<uint32_t>(acc >> bits);
  const int32_t count = w->count;
  uint8_t* const buffer = w->buffer;
  const int32_t capacity = w->capacity;
  // The buffer is handed over at exactly its capacity, as byte by byte.
  if (capacity - count > 4) {
    w->count = count + 4;
    const uint8_t bytes[4] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                              static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
    std::memcpy(buffer + count, bytes, 4);
  } else {
    for (int s = 24; s >= 0; s -= 8) ES_HuffmanEmitByte(w, static_cast<uint8_t>(word >> s));
  }
}

// A writer's state held in locals over a stretch of codes, so that the
// byte stores cannot alias it: loaded at the start, and stored back before
// anything else uses the writer.  Puts the same bytes, handed over at the
// same counts, as ES_HuffmanPutBits.
struct ES_HuffmanLocalWriter {
  ES_HuffmanBitWriter* w;
  uint8_t* buffer;
  uint64_t acc;
  int32_t bits;
  int32_t count;
  int32_t capacity;

  void Load(ES_HuffmanBitWriter* writer) {
    w = writer;
    buffer = writer->buffer;
    acc = writer->acc;
    bits = writer->bits;
    count = writer->count;
    capacity = writer->capacity;
  }
  void Store() const {
    w->acc = acc;
    w->bits = bits;
    w->count = count;
  }
  // n at most 32.
  void Put(uint32_t v, int32_t n) {
    acc = (acc << n) | v;
    bits += n;
    if (bits < 32) return;
    bits -= 32;
    const auto word = static_cast<uint32_t>(acc >> bits);
    if (capacity - count > 4) {
      const uint8_t bytes[4] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                                static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
      std::memcpy(buffer + count, bytes, 4);
      count += 4;
      return;
    }
    Store();
    for (int s = 24; s >= 0; s -= 8) ES_HuffmanEmitByte(w, static_cast<uint8_t>(word >> s));
    count = w->count;
    buffer = w->buffer;
  }
  void Put(const ES_CodeEntry& code) { Put(code.value, static_cast<int32_t>(code.length)); }
  // Put where the buffer is known to have room for every word the codes
  // complete: no buffer is handed over, so nothing is checked.
  void PutInRoom(uint32_t v, int32_t n) {
    acc = (acc << n) | v;
    bits += n;
    if (bits < 32) return;
    bits -= 32;
    const auto word = static_cast<uint32_t>(acc >> bits);
    const uint8_t bytes[4] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                              static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
    std::memcpy(buffer + count, bytes, 4);
    count += 4;
  }
  // Whether codes of up to `total` bits can go in by PutInRoom: every word
  // they complete leaves the buffer short of full, as Put would have it.
  bool HasRoom(int32_t total) const { return count + (bits + total) / 8 < capacity; }
  // n at most 64: the high part first.
  void PutLong(uint64_t v, int32_t n) {
    if (n > 32) {
      Put(static_cast<uint32_t>(v >> 32), n - 32);
      Put(static_cast<uint32_t>(v), 32);
    } else {
      Put(static_cast<uint32_t>(v), n);
    }
  }
};

inline void ES_HuffmanPutCode(ES_HuffmanBitWriter* w, const ES_CodeEntry& code) {
  ES_HuffmanPutBits(w, code.value, static_cast<int32_t>(code.length));
}

// Completes a held partial byte with 1 bits and puts every waiting byte
// into the buffer.
inline void ES_HuffmanPad(ES_HuffmanBitWriter* w) {
  const int32_t partial = w->bits & 7;
  if (partial > 0) {
    const int32_t n = 8 - partial;
    ES_HuffmanPutBits(w, (1u << n) - 1, n);
  }
  while (w->bits >= 8) {
    w->bits -= 8;
    ES_HuffmanEmitByte(w, static_cast<uint8_t>(w->acc >> w->bits));
  }
}

inline void ES_HuffmanReset(ES_HuffmanBitWriter* w) {
  w->count = 0;
  w->acc = 0;
  w->bits = 0;
}

// The eight static code tables every ALLA2 arrangement codes with, fetched
// once at creation.
struct ES_ALLA2CodeTables {
  const ES_CodeEntry* symbols[2];  // symbol tables 0 (runs favoured) and 1 (literals)
  const int32_t* classBase;
  const int32_t* classExtra;
  const ES_CodeEntry* shortRuns;
  const ES_CodeEntry* diffs;       // indexed by the difference as a byte
  const ES_CodeEntry* tag2;
  const ES_CodeEntry* tag3;
};
ES_ALLA2CodeTables ES_ALLA2GetCodeTables();

// The tag mask of a tag mode (low byte of the tag word): 0xFF shifted right
// by 8 - mode, taken modulo 32 as a 32-bit shift does, 0 for mode 0; so
// mode 8 keeps the whole byte and mode 255 keeps nothing.
inline uint32_t ES_ALLA2TagMask(int32_t tagMode) {
  if (tagMode == 0) return 0;
  return 0xFFu >> (static_cast<uint32_t>(8 - tagMode) & 31u);
}

// The class code of a run length past the short-run codes
// (ES_ALLA2_SHORT_RUN_CODES..ES_ALLA2_MAX_RUN): "111", the class number
// minus 7 in three bits and the offset from the class base, as one code of
// at most 20 bits.  In the header so that a coder's local writer takes it in
// one write, without handing its writer over for a call.
inline ES_CodeEntry ES_ALLA2LongRunCode(int32_t length, const int32_t* classBase,
                                        const int32_t* classExtra) {
  constexpr int kFirstLongClass = 7;
  constexpr int kLastLongClass = 14;
  int k = kFirstLongClass;
  while (k < kLastLongClass && classBase[k + 1] <= length) ++k;
  const auto extra = static_cast<uint32_t>(classExtra[k]);
  return {((0x38u | static_cast<uint32_t>(k - kFirstLongClass)) << extra) |
              static_cast<uint32_t>(length - classBase[k]),
          6u + extra};
}

// Writes a run length (1..ES_ALLA2_MAX_RUN) with the short-run code or its
// class code.
void ES_ALLA2PutRunLength(ES_HuffmanBitWriter* w, int32_t length, const ES_CodeEntry* shortRuns,
                          const int32_t* classBase, const int32_t* classExtra);

// The codes of a run: for each symbol table, a short run's symbol code and
// length code joined into one code (at most 12 bits), by move-to-front
// symbol and length, so that the commonest runs take one write.
struct ES_ALLA2RunCodes {
  ES_CodeEntry shortRuns[2][ES_ALLA2_MODES][ES_ALLA2_SHORT_RUN_CODES];
  ES_ALLA2CodeTables tables;
};
// Made once, on the first call.
const ES_ALLA2RunCodes* ES_ALLA2GetRunCodes();

// Two difference codes joined, looked up by the two differences as a
// 16-bit little-endian word (the first in the low byte), the first code's
// bits above the second's: a stream's row of differences goes out two
// codes a look-up.  65,536 entries, made once, on the first call.
const ES_CodeEntry* ES_ALLA2DiffPairCodes();

#ifdef __SSE2__
// Sixteen four-byte pixels, four a vector (d0 the first four), their bytes
// sorted into rows by three rounds of interleaving: byte b of each, in
// pixel order, as the sixteen bytes from rows[b].
__attribute__((always_inline)) inline void ES_ALLA2SortIntoRows(__m128i d0, __m128i d1,
                                                                __m128i d2, __m128i d3,
                                                                uint8_t* const rows[4]) {
  const __m128i t0 = _mm_unpacklo_epi8(d0, d1), t1 = _mm_unpackhi_epi8(d0, d1);
  const __m128i t2 = _mm_unpacklo_epi8(d2, d3), t3 = _mm_unpackhi_epi8(d2, d3);
  const __m128i u0 = _mm_unpacklo_epi8(t0, t1), u1 = _mm_unpackhi_epi8(t0, t1);
  const __m128i u2 = _mm_unpacklo_epi8(t2, t3), u3 = _mm_unpackhi_epi8(t2, t3);
  // Bytes 0 and 1 of pixels 0..7 (v0), bytes 2 and 3 (v1); 8..15 in v2, v3.
  const __m128i v0 = _mm_unpacklo_epi8(u0, u1), v1 = _mm_unpackhi_epi8(u0, u1);
  const __m128i v2 = _mm_unpacklo_epi8(u2, u3), v3 = _mm_unpackhi_epi8(u2, u3);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[0]), _mm_unpacklo_epi64(v0, v2));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[1]), _mm_unpackhi_epi64(v0, v2));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[2]), _mm_unpacklo_epi64(v1, v3));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[3]), _mm_unpackhi_epi64(v1, v3));
}
#endif

// The streams of the symbol-separation arrangement as Streams hands them
// out: writer 0 takes the symbols (and the tags after each literal's
// differences), writer 1 + b the differences of byte b of each pixel,
// each against the same byte of the pixel on its left.
struct ES_ALLA2Streams {
  ES_HuffmanBitWriter* writers;
  int32_t count;            // 1 + bytes per pixel
  int32_t table;            // the symbol table in use
  ES_CodeEntry literal;     // the literal symbol of that table
  bool tags;                // whether a tag difference follows each literal
  ES_CodeEntry sameTag;     // the code of a tag difference of 0
  const ES_CodeEntry* diffs;
  const ES_CodeEntry* diffPairs;  // ES_ALLA2DiffPairCodes
  int32_t longestDiff;  // bits of the longest difference code
  const ES_CodeEntry* diffQuads;  // ES_ALLA2DiffQuadCodes(diffs), or null
  const ES_ALLA2RunCodes* runCodes;
};

// The literal symbol n times into w0, which has room for them all
// (HasRoom): as many as fit in 32 bits a write.
inline void ES_ALLA2PutLiteralSymbols(ES_HuffmanLocalWriter& w0, ES_CodeEntry literal,
                                      int32_t n) {
  const auto length = static_cast<int32_t>(literal.length);
  const int32_t per = 32 / length;
  uint32_t symbols = 0;
  for (int32_t k = 0; k < per; ++k) symbols = (symbols << length) | literal.value;
  int32_t rest = n;
  for (; rest >= per; rest -= per) w0.PutInRoom(symbols, per * length);
  if (rest > 0) w0.PutInRoom(symbols >> ((per - rest) * length), rest * length);
}

// Codes the n literals from p without tags (each against the pixel before
// it, the first against l; pixels stride bytes apart) into the literal
// stream w0 and the difference streams w1.. of their Bytes bytes, when the
// stretch is long and every buffer has room for all the words it may
// complete; false, with nothing written, otherwise.  No buffer is then
// handed over on the way, so the streams may be filled one after the
// other: the literal symbols as many as fit in 32 bits a step and two
// pixels' differences a step in each difference stream.  Not worth its
// set-up over a photograph's stretches of a few pixels.
// Always inline: the writers are the callers' locals, which a call would
// make live in memory.
template <int Bytes>
__attribute__((always_inline)) inline bool ES_ALLA2PutLongStretch(
    ES_HuffmanLocalWriter& w0, ES_HuffmanLocalWriter& w1, ES_HuffmanLocalWriter& w2,
    ES_HuffmanLocalWriter& w3, ES_HuffmanLocalWriter& w4, ES_CodeEntry literal,
    const ES_CodeEntry* diffs, int32_t longestDiff, const uint8_t* p, const uint8_t* l,
    int32_t stride, int32_t n) {
  constexpr int32_t kLongStretch = 16;
  const int32_t most = n * longestDiff;
  const auto length = static_cast<int32_t>(literal.length);
  if (n < kLongStretch || !w0.HasRoom(n * length) || !w1.HasRoom(most) ||
      (Bytes == 4 && (!w2.HasRoom(most) || !w3.HasRoom(most) || !w4.HasRoom(most))))
    return false;
  ES_ALLA2PutLiteralSymbols(w0, literal, n);
  auto pair = [&](ES_HuffmanLocalWriter& w, int b) {
    const ES_CodeEntry first = diffs[static_cast<uint8_t>(p[b] - l[b])];
    const ES_CodeEntry second = diffs[static_cast<uint8_t>(p[stride + b] - p[b])];
    w.PutInRoom((first.value << second.length) | second.value,
                static_cast<int32_t>(first.length + second.length));
  };
  int32_t i = 0;
  for (; i + 2 <= n; i += 2) {
    pair(w1, 0);
    if (Bytes == 4) {
      pair(w2, 1);
      pair(w3, 2);
      pair(w4, 3);
    }
    l = p + stride;
    p += 2 * stride;
  }
  if (i < n) {
    auto one = [&](ES_HuffmanLocalWriter& w, int b) {
      const ES_CodeEntry code = diffs[static_cast<uint8_t>(p[b] - l[b])];
      w.PutInRoom(code.value, static_cast<int32_t>(code.length));
    };
    one(w1, 0);
    if (Bytes == 4) {
      one(w2, 1);
      one(w3, 2);
      one(w4, 3);
    }
  }
  return true;
}

// The address sanitizer checks an unaligned eight-byte store only in the
// granule of its first byte: its last byte stored again alone lets it see
// a store past a buffer's end.
#if defined(__SANITIZE_ADDRESS__)
#define ES_HUFFMAN_STORE_END_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ES_HUFFMAN_STORE_END_CHECKED 1
#endif
#endif

// The bits waiting in acc (its low `bits`, at most 64) stored as eight bytes
// at *out, left-aligned, and *out moved past the whole bytes, at most seven
// left waiting (with none waiting, whatever the accumulator holds goes past
// the byte reached, where the next store or the writer's next word writes
// again).
__attribute__((always_inline)) inline void ES_HuffmanStoreWaiting(uint8_t** out, uint64_t acc,
                                                                 uint32_t* bits) {
  const uint64_t word = __builtin_bswap64(acc << ((0u - *bits) & 63u));
  std::memcpy(*out, &word, 8);
#ifdef ES_HUFFMAN_STORE_END_CHECKED
  (*out)[7] = static_cast<uint8_t>(word >> 56);
#endif
  *out += *bits >> 3;
  *bits &= 7u;
}

// The bits of codes ES_HuffmanPutStored may put into w: its eight-byte
// stores at the byte reached then end at the most at the buffer's end, and
// the buffer is never full, so none is handed over on the way, as Put
// would not have either.
inline int64_t ES_HuffmanStoredRoom(const ES_HuffmanBitWriter& w) {
  const int64_t bits = 8 * (static_cast<int64_t>(w.capacity) - w.count - 8) + 7 - w.bits;
  return bits > 0 ? bits : 0;
}

// The state of ES_HuffmanPutStored and its kin over a stretch of codes, in
// locals: the accumulator, the bits reached from the buffer's start and the
// byte the next store starts at (every bit before it is in the buffer; the
// accumulator's low bits are those from it on, at most 63).  A store then
// takes its shift and its address from the two positions, where keeping the
// bits waiting took a negation, a copy, a shift, a mask and an add a store.
struct ES_HuffmanStoring {
  ES_HuffmanBitWriter* w;
  uint64_t acc;
  uint64_t pos;   // bits reached, from w->buffer
  uint64_t done;  // the byte the next store starts at
  uint8_t* base;

  // From w's state, its waiting bits stored so that at most seven wait.
  __attribute__((always_inline)) explicit ES_HuffmanStoring(ES_HuffmanBitWriter* writer)
      : w(writer),
        acc(writer->acc),
        pos(8 * static_cast<uint64_t>(writer->count) + static_cast<uint32_t>(writer->bits)),
        done(static_cast<uint64_t>(writer->count)),
        base(writer->buffer) {
    Flush();
  }
  __attribute__((always_inline)) void Add(ES_CodeEntry c) {
    acc = (acc << c.length) | c.value;
    pos += c.length;
  }
  // The bits from byte `done` on stored as eight bytes there, left-aligned
  // (with none past it, whatever the accumulator holds goes there, where
  // the next store or the writer's next word writes again), and `done`
  // moved to the byte the last bit is in.
  __attribute__((always_inline)) void Flush() {
    const uint64_t word = __builtin_bswap64(acc << ((8 * done - pos) & 63u));
    uint8_t* const at = base + done;
    std::memcpy(at, &word, 8);
#ifdef ES_HUFFMAN_STORE_END_CHECKED
    at[7] = static_cast<uint8_t>(word >> 56);
#endif
    done = pos >> 3;
  }
  // G codes from code(i) joined, into the accumulator, out.
  template <int G, typename CodeAt>
  __attribute__((always_inline)) void Join(CodeAt& code, int32_t i) {
    ES_CodeEntry c = code(i);
    uint64_t value = c.value;
    uint32_t length = c.length;
#pragma GCC unroll 8
    for (int k = 1; k < G; ++k) {
      c = code(i + k);
      value = (value << c.length) | c.value;
      length += c.length;
    }
    acc = (acc << length) | value;
    pos += length;
    Flush();
  }
  // Codes i .. n - 1, Group a store, fewer than Group of them and `last`
  // (no longer than one of them) with the last store; then back to w.
  template <int Group, typename CodeAt>
  __attribute__((always_inline)) void Finish(CodeAt& code, int32_t i, int32_t n,
                                            ES_CodeEntry last) {
    const int32_t groups = i + (n - i) / Group * Group;
#pragma GCC unroll 2
    for (; i != groups; i += Group) Join<Group>(code, i);
    for (; i != n; ++i) Add(code(i));
    Add(last);
    Flush();
#ifdef ES_HUFFMAN_STORE_END_CHECKED
    // Once more from the byte the last bits reached, so that the stores
    // reach just as far as ES_HuffmanStoredRoom keeps room for, and a fault
    // in that margin shows where the room ends (what it stores past the
    // bits is stored again before it is handed over: only the checks need
    // it).
    Flush();
#endif
    // Back to whole words from the stream's count, the rest waiting.
    const auto first = static_cast<uint32_t>(w->count);
    const auto total = static_cast<uint32_t>(pos - 8 * static_cast<uint64_t>(first));
    w->acc = acc;
    w->bits = static_cast<int32_t>(total & 31u);
    w->count = static_cast<int32_t>(first + (total >> 5) * 4);
  }
};

// Puts the n codes code(0) .. code(n - 1) into w where
// ES_HuffmanStoredRoom(w) has room for them: Group codes joined before each
// goes into the accumulator, which then goes out as eight bytes at the byte
// reached (the bits waiting, at most seven, go out again with the next), so
// no branch on the codes and one store a group.  Group codes of the longest
// and the seven waiting bits must fit in 63 bits.  The same bytes as Put.
// `last`, a code no longer than code's longest, goes after them all in the
// same pass (a length of 0 puts nothing).
template <int Group, typename CodeAt>
__attribute__((always_inline)) inline void ES_HuffmanPutStored(ES_HuffmanBitWriter* w,
                                                               int32_t n, CodeAt code,
                                                               ES_CodeEntry last = {0, 0}) {
  ES_HuffmanStoring st(w);
  st.Finish<Group>(code, 0, n, last);
}

// Differences of at most ES_ALLA2_NEAR_DIFF either way (a photograph's
// literals' are nearly all such) go four codes a look-up in
// ES_ALLA2DiffQuadCodes, where each has a code of at most
// ES_ALLA2_NEAR_DIFF_BITS bits: two such look-ups and the seven bits
// waiting fit one store.
constexpr int32_t ES_ALLA2_NEAR_DIFF = 3;
constexpr int32_t ES_ALLA2_NEAR_DIFF_BITS = 7;
static_assert(8 * ES_ALLA2_NEAR_DIFF_BITS + 7 <= 63, "two look-ups of four a store");

// Four codes of diffs joined, the first code's bits highest, looked up by
// the four differences d0 .. d3 (each at most ES_ALLA2_NEAR_DIFF either
// way) as the sum of (dk + ES_ALLA2_NEAR_DIFF) 7^k: 2,401 entries, few
// enough to stay in the nearest cache beside the rest; made once, on the
// first call, from the coder's difference table
// (ES_ALLA2StrictMatch_GetTable6).  Null for any other table, and where a
// near difference's code is longer than ES_ALLA2_NEAR_DIFF_BITS.
constexpr int32_t ES_ALLA2_NEAR_DIFF_QUADS = 2401;
const ES_CodeEntry* ES_ALLA2DiffQuadCodes(const ES_CodeEntry* diffs);

// A row of m differences into w by ES_HuffmanPutStored, two codes a
// look-up in pairs (ES_ALLA2DiffPairCodes: two bytes of the row as one
// word), Group pairs a store, an odd last code from diffs in the same pass.
// With SSE2 and quads (ES_ALLA2DiffQuadCodes, or null for none), each block
// of sixteen differences all near goes four codes a look-up, two look-ups
// a store.
template <int Group>
__attribute__((always_inline)) inline void ES_HuffmanPutDiffPairs(ES_HuffmanBitWriter* w,
                                                                  const ES_CodeEntry* diffs,
                                                                  const ES_CodeEntry* pairs,
                                                                  const uint8_t* row, int32_t m,
                                                                  const ES_CodeEntry* quads) {
  const ES_CodeEntry odd = (m & 1) != 0 ? diffs[row[m - 1]] : ES_CodeEntry{0, 0};
  auto pair = [&](int32_t i) {
    uint16_t two;
    std::memcpy(&two, row + 2 * static_cast<ptrdiff_t>(i), 2);
    return pairs[two];
  };
  ES_HuffmanStoring st(w);
  int32_t i = 0;
#ifdef __SSE2__
  if (quads != nullptr) {
    // A byte d is near where d + ES_ALLA2_NEAR_DIFF, as a byte, is at most
    // twice that; the sixteen moved bytes then become four look-ups by
    // joining neighbours in base 7, multiplied and added in 16-bit lanes,
    // packed, and those again.
    const __m128i moved = _mm_set1_epi8(ES_ALLA2_NEAR_DIFF);
    const __m128i span = _mm_set1_epi8(2 * ES_ALLA2_NEAR_DIFF);
    const __m128i by7 = _mm_set1_epi32(7 << 16 | 1);
    const __m128i by49 = _mm_set1_epi32(49 << 16 | 1);
    const __m128i zero = _mm_setzero_si128();
    static_assert(2 * ES_ALLA2_NEAR_DIFF + 1 == 7, "base 7");
    for (; 2 * i + 16 <= m; i += 8) {
      const __m128i d = _mm_add_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * i)), moved);
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(d, span), zero)) != 0xFFFF) {
        static_assert(8 % Group == 0, "a block's eight pairs in whole groups");
#pragma GCC unroll 4
        for (int32_t k = 0; k < 8; k += Group) st.Join<Group>(pair, i + k);
        continue;
      }
      const __m128i two = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(d, zero), by7),
                                          _mm_madd_epi16(_mm_unpackhi_epi8(d, zero), by7));
      const __m128i four = _mm_madd_epi16(two, by49);
      alignas(16) uint32_t at[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(at), four);
      st.Add(quads[at[0]]);
      st.Add(quads[at[1]]);
      st.Flush();
      st.Add(quads[at[2]]);
      st.Add(quads[at[3]]);
      st.Flush();
    }
  }
#else
  (void)quads;  // every pair by Group
#endif
  st.Finish<Group>(pair, i, m / 2, odd);
}

// The codes of `longest` bits ES_HuffmanPutStored may join, up to five:
// Group codes and the seven waiting bits within 63 bits.  0 for codes too
// long.
inline int ES_HuffmanStoredGroup(int32_t longest) {
  return longest < 1 ? 0 : std::min<int32_t>(5, 56 / longest);
}

// Writes a run of 1..ES_ALLA2_MAX_RUN pixels under move-to-front symbol
// 0..4 of symbol table `table`: its symbol code, then its length code.
inline void ES_ALLA2PutRun(ES_HuffmanBitWriter* w, const ES_ALLA2RunCodes* codes, int32_t table,
                           int32_t symbol, int32_t length) {
  if (length < ES_ALLA2_SHORT_RUN_CODES) {
    ES_HuffmanPutCode(w, codes->shortRuns[table][symbol][length]);
    return;
  }
  const ES_ALLA2CodeTables& t = codes->tables;
  ES_HuffmanPutCode(w, t.symbols[table][symbol]);
  ES_ALLA2PutRunLength(w, length, t.shortRuns, t.classBase, t.classExtra);
}
