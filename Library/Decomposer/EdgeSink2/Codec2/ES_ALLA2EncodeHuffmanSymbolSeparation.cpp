// The symbol-separation arrangement of the ALLA2 encoder (plane mode 5).
#include "Library/Decomposer/EdgeSink2/Codec2/ES_ALLA2EncodeHuffmanSymbolSeparation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "rast/stream/ES_Stream.h"
#include "rast/sys/ES_Sys.h"

namespace {

// Failure points: a full buffer that could not be written (by stream), and
// the last bytes of a stream at page end.
constexpr int kFullWriteLine[ES_ALLA2_SYMSEP_STREAMS] = {110, 106, 107, 108, 109};
constexpr int kEndWriteLine[ES_ALLA2_SYMSEP_STREAMS] = {168, 164, 165, 166, 167};

// End of page: the escape symbol followed by 111; a table switch: the escape
// followed by 0.
constexpr uint32_t kEndOfPageBits = 7;
constexpr int32_t kEndOfPageLength = 3;

struct ParameterSet {
  const ES_MatchParams* match;
  int32_t bits;
  int32_t tagBits;
  int32_t tagTop;   // top byte of the tag descriptor, kept when tag bits are coded
  uint32_t tagMask;
  int32_t format[4];
};

struct SymbolSeparation;
using LiteralFn = void (*)(SymbolSeparation* self, const ES_ALLA2Literal* literal);
using LiteralRunFn = void (*)(SymbolSeparation* self, const ES_ALLA2LiteralRun* run);

struct SymbolSeparation {
  ES_ALLA2Huffman pub;
  ParameterSet sets[2];
  ES_StreamGroup* output;
  const uint8_t* tagMap;  // entries 0..3 used; NULL: tags are coded as they are
  ES_Sys* sys;
  int32_t pageMode;
  const ParameterSet* selected;
  int32_t streams;  // 2 or 5 while a page is open
  const ES_CodeEntry* symbols[2];
  const ES_CodeEntry* diffs;
  const ES_CodeEntry* tag2;
  const ES_CodeEntry* tag3;
  int32_t longestDiff;  // bits of the longest difference code
  const ES_CodeEntry* diffQuads;  // ES_ALLA2DiffQuadCodes(diffs), or null
  const ES_CodeEntry* diffPairs;  // ES_ALLA2DiffPairCodes
  const ES_ALLA2RunCodes* runCodes;
  int32_t table;  // symbol table in use
  LiteralFn literal;
  LiteralRunFn literalRun;
  // Sticky: once any write of the page failed the page cannot be read back
  // whole, so EndPage reports failure however the rest goes.
  bool writeFailed;
  ES_HuffmanBitWriter writers[ES_ALLA2_SYMSEP_STREAMS];
};

void FlushFull(ES_HuffmanBitWriter* w) {
  auto* self = static_cast<SymbolSeparation*>(w->owner);
  if (ES_StreamGroupWrite(self->output, w->index, w->buffer, w->count) != 0) {
    ES_LogFatal(self->sys, ES_ALLA2_SYMSEP_MODULE, kFullWriteLine[w->index]);
    self->writeFailed = true;
  }
}

uint32_t MappedTag(const SymbolSeparation* self, uint32_t flags) {
  const uint32_t tag = flags & ES_SPAN_TAG_MASK;
  return self->tagMap != nullptr ? self->tagMap[tag] : tag;
}

template <int Bytes, int TagBits>
void PutLiteralT(SymbolSeparation* self, const ES_ALLA2Literal* lit) {
  ES_HuffmanBitWriter* w = self->writers;
  // Taken before the first write, which may alias them.
  const ES_CodeEntry literal = self->symbols[self->table][ES_ALLA2_SYMBOL_LITERAL];
  const ES_CodeEntry* const diffs = self->diffs;
  const uint8_t* p = lit->pixel;
  const uint8_t* l = lit->left;
  ES_CodeEntry codes[Bytes];
  for (int b = 0; b < Bytes; ++b) codes[b] = diffs[static_cast<uint8_t>(p[b] - l[b])];
  ES_CodeEntry tag{};
  if (TagBits != 0) {
    const uint32_t d =
        (MappedTag(self, lit->flags) - MappedTag(self, lit->leftFlags)) & self->selected->tagMask;
    tag = TagBits == 2 ? self->tag2[d] : self->tag3[d];
  }
  ES_HuffmanPutCode(&w[0], literal);
  for (int b = 0; b < Bytes; ++b) ES_HuffmanPutCode(&w[1 + b], codes[b]);
  if (TagBits != 0) ES_HuffmanPutCode(&w[0], tag);
}

// A run of literals long enough to pay for writing its streams one after
// the other.
constexpr int32_t kLongRun = 16;
// Pixels whose differences are found at once, on the stack.
constexpr int32_t kDiffChunk = 512;

// The differences of the n pixels from p, each byte against the same byte
// of the pixel before, the first pixel against left: byte b of each into
// row b of out, a row of kDiffChunk bytes, in pixel order.  Reads nothing
// past the n pixels.
template <int Bytes>
inline void RunDiffs(uint8_t (*out)[kDiffChunk], const uint8_t* p, const uint8_t* left,
                     int32_t n) {
  for (int b = 0; b < Bytes; ++b) out[b][0] = static_cast<uint8_t>(p[b] - left[b]);
  int32_t i = 1;
#ifdef __SSE2__
  if (Bytes == 1) {
    for (; i + 16 <= n; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out[0] + i), _mm_sub_epi8(v, l));
    }
  } else {
    // Sixteen pixels' differences a step, their bytes sorted into rows by
    // three rounds of interleaving.
    auto diff = [&](int32_t k) {
      const uint8_t* q = p + static_cast<ptrdiff_t>(k) * Bytes;
      return _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(q - Bytes)));
    };
    for (; i + 16 <= n; i += 16) {
      uint8_t* const rows[4] = {out[0] + i, out[1] + i, out[2] + i, out[3] + i};
      ES_ALLA2SortIntoRows(diff(i), diff(i + 4), diff(i + 8), diff(i + 12), rows);
    }
  }
#endif
  for (; i < n; ++i)
    for (int b = 0; b < Bytes; ++b)
      out[b][i] = static_cast<uint8_t>(p[i * Bytes + b] - p[(i - 1) * Bytes + b]);
}

// Each difference stream's codes of the m pixels whose differences are in
// the rows of d: two codes a look-up in pairs, Group pairs a store, an odd
// last code alone.
template <int Bytes, int Group>
void PutRunDiffs(ES_HuffmanBitWriter* writers, const ES_CodeEntry* diffs, const ES_CodeEntry* pairs,
                 const ES_CodeEntry* quads, const uint8_t (*d)[kDiffChunk], int32_t m) {
  for (int b = 0; b < Bytes; ++b)
    ES_HuffmanPutDiffPairs<Group>(&writers[1 + b], diffs, pairs, d[b], m, quads);
}

// Codes a run of kLongRun or more literals a stream at a time, when every
// stream has room for all its codes, so that no buffer is handed over on
// the way and the streams' bytes and their hand-overs are as when each
// literal's codes go out together; false, with nothing written, otherwise.
// first and other: the symbol stream's codes of the first literal and of
// each other one (its symbol, and its tag difference where tags are coded).
template <int Bytes>
__attribute__((noinline)) bool PutLongRun(SymbolSeparation* self, const ES_ALLA2LiteralRun* run,
                                          ES_CodeEntry first, ES_CodeEntry other) {
  const int32_t n = run->count;
  const int32_t longest = std::max(self->longestDiff, 1);
  // Pairs of codes of the longest a store; a pair's entry holds 32 bits.
  const int group = ES_HuffmanStoredGroup(2 * longest);
  if (run->stride != Bytes || group == 0 || 2 * longest > 32 || first.length > 32 || other.length > 32)
    return false;
  ES_HuffmanBitWriter* const writers = self->writers;
  ES_HuffmanLocalWriter w0;
  w0.Load(&writers[0]);
  const auto otherLength = static_cast<int32_t>(other.length);
  if (!w0.HasRoom(static_cast<int32_t>(first.length) + (n - 1) * otherLength)) return false;
  const int64_t most = static_cast<int64_t>(n) * longest;
  for (int b = 1; b <= Bytes; ++b)
    if (ES_HuffmanStoredRoom(writers[b]) < most) return false;
  w0.PutInRoom(first.value, static_cast<int32_t>(first.length));
  ES_ALLA2PutLiteralSymbols(w0, other, n - 1);
  w0.Store();
  const ES_CodeEntry* const diffs = self->diffs;
  const ES_CodeEntry* const pairs = self->diffPairs;
  uint8_t d[Bytes][kDiffChunk];
  const uint8_t* p = run->pixels;
  const uint8_t* left = run->left;
  for (int32_t i = 0; i < n; i += kDiffChunk) {
    const int32_t m = std::min(kDiffChunk, n - i);
    RunDiffs<Bytes>(d, p, left, m);
    if (group >= 2) PutRunDiffs<Bytes, 2>(writers, diffs, pairs, self->diffQuads, d, m);
    else PutRunDiffs<Bytes, 1>(writers, diffs, pairs, self->diffQuads, d, m);
    p += static_cast<ptrdiff_t>(m) * Bytes;
    left = p - Bytes;
  }
  return true;
}

// The codes go to the streams in the order PutLiteralT puts them, so that
// full buffers are handed over in the same order too.
template <int Bytes, int TagBits>
void PutLiteralRunT(SymbolSeparation* self, const ES_ALLA2LiteralRun* run) {
  const ES_CodeEntry literal = self->symbols[self->table][ES_ALLA2_SYMBOL_LITERAL];
  ES_CodeEntry firstTag{}, tag{};
  if (TagBits != 0) {
    const uint32_t mask = self->selected->tagMask;
    const ES_CodeEntry* table = TagBits == 2 ? self->tag2 : self->tag3;
    const uint32_t mine = MappedTag(self, run->flags);
    firstTag = table[(mine - MappedTag(self, run->leftFlags)) & mask];
    tag = table[0];  // the other pixels share the span's tag
  }
  // The length tested here: a photograph's runs are mostly short.
  if (run->count >= kLongRun) {
    // A literal's symbol and its tag difference go to the symbol stream
    // back to back: one code.
    auto withTag = [&](ES_CodeEntry t) {
      if (TagBits == 0) return literal;
      return ES_CodeEntry{literal.value << t.length | t.value, literal.length + t.length};
    };
    if (PutLongRun<Bytes>(self, run, withTag(firstTag), withTag(tag))) return;
  }
  const ES_CodeEntry* const diffs = self->diffs;
  // Named, not an array, so that each stays in registers.
  ES_HuffmanLocalWriter w0, w1, w2, w3, w4;
  w0.Load(&self->writers[0]);
  w1.Load(&self->writers[1]);
  if (Bytes == 4) {
    w2.Load(&self->writers[2]);
    w3.Load(&self->writers[3]);
    w4.Load(&self->writers[4]);
  }
  const uint8_t* p = run->pixels;
  const uint8_t* l = run->left;
  const int32_t stride = run->stride;
  const int32_t n = run->count;
  int32_t i = 0;
  if (TagBits == 0 &&
      ES_ALLA2PutLongStretch<Bytes>(w0, w1, w2, w3, w4, literal, diffs, self->longestDiff, p, l,
                                    stride, n))
    i = n;
  for (; i < n; ++i) {
    w0.Put(literal);
    w1.Put(diffs[static_cast<uint8_t>(p[0] - l[0])]);
    if (Bytes == 4) {
      w2.Put(diffs[static_cast<uint8_t>(p[1] - l[1])]);
      w3.Put(diffs[static_cast<uint8_t>(p[2] - l[2])]);
      w4.Put(diffs[static_cast<uint8_t>(p[3] - l[3])]);
    }
    if (TagBits != 0) w0.Put(i == 0 ? firstTag : tag);
    l = p;
    p += stride;
  }
  w0.Store();
  w1.Store();
  if (Bytes == 4) {
    w2.Store();
    w3.Store();
    w4.Store();
  }
}

int StartPage(ES_ALLA2Huffman* h, int32_t pageMode) {
  auto* self = reinterpret_cast<SymbolSeparation*>(h);
  const ParameterSet* set = &self->sets[pageMode != 0 ? 0 : 1];
  int32_t streams = 0;
  int bytes = 0;
  switch (set->format[ES_FMT_TYPE]) {
    case ES_COLOR_GRAY:
    case ES_COLOR_BLACK:
      streams = 2;
      bytes = 1;
      break;
    case ES_COLOR_KCMY:
      streams = 5;
      bytes = 4;
      break;
    default:
      return -1;
  }
  LiteralFn literal = nullptr;
  LiteralRunFn literalRun = nullptr;
  if (set->tagBits == 0) {
    literal = bytes == 1 ? PutLiteralT<1, 0> : PutLiteralT<4, 0>;
    literalRun = bytes == 1 ? PutLiteralRunT<1, 0> : PutLiteralRunT<4, 0>;
  } else if ((set->tagBits == 2 || set->tagBits == 3) && set->tagTop == 0) {
    if (set->tagBits == 2) {
      literal = bytes == 1 ? PutLiteralT<1, 2> : PutLiteralT<4, 2>;
      literalRun = bytes == 1 ? PutLiteralRunT<1, 2> : PutLiteralRunT<4, 2>;
    } else {
      literal = bytes == 1 ? PutLiteralT<1, 3> : PutLiteralT<4, 3>;
      literalRun = bytes == 1 ? PutLiteralRunT<1, 3> : PutLiteralRunT<4, 3>;
    }
  } else {
    return -1;
  }
  self->pageMode = pageMode;
  self->selected = set;
  self->streams = streams;
  self->literal = literal;
  self->literalRun = literalRun;
  self->table = 0;
  self->writeFailed = false;
  for (ES_HuffmanBitWriter& w : self->writers) ES_HuffmanReset(&w);
  // Should the output not open, nothing of the page can be written: the
  // writes then fail and EndPage reports the page as failed.
  if (ES_StreamGroupSetActive(self->output, streams) != 0 ||
      ES_StreamGroupOpenAll(self->output) != 0)
    self->writeFailed = true;
  return 0;
}

int EndPage(ES_ALLA2Huffman* h) {
  auto* self = reinterpret_cast<SymbolSeparation*>(h);
  ES_HuffmanBitWriter* w0 = &self->writers[0];
  ES_HuffmanPutCode(w0, self->symbols[self->table][ES_ALLA2_SYMBOL_ESCAPE]);
  ES_HuffmanPutBits(w0, kEndOfPageBits, kEndOfPageLength);
  for (int32_t i = 0; i < self->streams; ++i) {
    ES_HuffmanBitWriter* w = &self->writers[i];
    ES_HuffmanPad(w);
    if (w->count > 0 && ES_StreamGroupWrite(self->output, i, w->buffer, w->count) != 0) {
      ES_LogFatal(self->sys, ES_ALLA2_SYMSEP_MODULE, kEndWriteLine[i]);
      self->writeFailed = true;
    }
  }
  const int closed = ES_StreamGroupCloseAll(self->output);
  return closed == 0 && !self->writeFailed ? 0 : -1;
}

int SwitchTable(ES_ALLA2Huffman* h) {
  auto* self = reinterpret_cast<SymbolSeparation*>(h);
  self->table ^= 1;
  ES_HuffmanPutCode(&self->writers[0], self->symbols[self->table][ES_ALLA2_SYMBOL_ESCAPE]);
  ES_HuffmanPutBits(&self->writers[0], 0, 1);
  return 0;
}

int PutRun(ES_ALLA2Huffman* h, int32_t symbol, int32_t length) {
  auto* self = reinterpret_cast<SymbolSeparation*>(h);
  // A length of 0 would have no length bits and no reader could tell where
  // the next symbol starts; it is refused like any other impossible run.
  if (symbol < 0 || symbol >= ES_ALLA2_MODES || length < 1 || length > ES_ALLA2_MAX_RUN)
    return -1;
  ES_ALLA2PutRun(&self->writers[0], self->runCodes, self->table, symbol, length);
  return 0;
}

int PutLiteral(ES_ALLA2Huffman* h, const ES_ALLA2Literal* literal) {
  auto* self = reinterpret_cast<SymbolSeparation*>(h);
  if (self->literal == nullptr) return -1;  // no page started
  self->literal(self, literal);
  return 0;
}

int PutLiteralRun(ES_ALLA2Huffman* h, const ES_ALLA2LiteralRun* run) {
  auto* self = reinterpret_cast<SymbolSeparation*>(h);
  if (self->literalRun == nullptr) return -1;  // no page started
  self->literalRun(self, run);
  return 0;
}

int Streams(ES_ALLA2Huffman* h, ES_ALLA2Streams* streams) {
  auto* self = reinterpret_cast<SymbolSeparation*>(h);
  if (self->literal == nullptr) return -1;  // no page started
  const ParameterSet* set = self->selected;
  streams->writers = self->writers;
  streams->count = self->streams;
  streams->table = self->table;
  streams->literal = self->symbols[self->table][ES_ALLA2_SYMBOL_LITERAL];
  streams->tags = set->tagBits != 0;
  streams->sameTag = set->tagBits == 0 ? ES_CodeEntry{} : set->tagBits == 2 ? self->tag2[0] : self->tag3[0];
  streams->diffs = self->diffs;
  streams->diffPairs = self->diffPairs;
  streams->longestDiff = self->longestDiff;
  streams->diffQuads = self->diffQuads;
  streams->runCodes = self->runCodes;
  return 0;
}

int Destroy(ES_ALLA2Huffman* h) {
  auto* self = reinterpret_cast<SymbolSeparation*>(h);
  for (ES_HuffmanBitWriter& w : self->writers) ES_Sys_Free(self->sys, w.buffer);
  ES_Sys_Free(self->sys, self);
  return 0;
}

ParameterSet MakeSet(const ES_ALLA2HuffmanSet& s) {
  ParameterSet p{};
  p.match = s.match;
  p.bits = s.bits;
  p.tagBits = s.tagDescriptor & 0xFF;
  p.tagTop = p.tagBits != 0 ? static_cast<int32_t>(static_cast<uint32_t>(s.tagDescriptor) >> 24) : 0;
  p.tagMask = p.tagBits != 0 && p.tagBits < 32 ? (1u << p.tagBits) - 1 : 0;
  if (s.format != nullptr) std::memcpy(p.format, s.format, sizeof p.format);
  else p.format[ES_FMT_TYPE] = -1;
  return p;
}

}  // namespace

ES_ALLA2Huffman* ES_ALLA2SymbolSeparationCreate(const ES_ALLA2HuffmanSet& set1,
                                                const ES_ALLA2HuffmanSet& set2,
                                                ES_StreamGroup* output, const uint8_t* tagMap16,
                                                ES_Sys* sys) {
  if (output == nullptr) return nullptr;
  auto* self = static_cast<SymbolSeparation*>(ES_Sys_Alloc(sys, sizeof(SymbolSeparation)));
  if (self == nullptr) return nullptr;
  std::memset(self, 0, sizeof *self);
  for (int i = 0; i < ES_ALLA2_SYMSEP_STREAMS; ++i) {
    ES_HuffmanBitWriter& w = self->writers[i];
    w.buffer = static_cast<uint8_t*>(ES_Sys_Alloc(sys, ES_HUFFMAN_BUFFER_BYTES));
    if (w.buffer == nullptr) {
      for (int j = 0; j < i; ++j) ES_Sys_Free(sys, self->writers[j].buffer);
      ES_Sys_Free(sys, self);
      return nullptr;
    }
    w.capacity = ES_HUFFMAN_BUFFER_BYTES;
    w.index = i;
    w.flush = FlushFull;
    w.owner = self;
  }
  self->pub.ops = {StartPage, EndPage, SwitchTable, PutRun, PutLiteral, Destroy};
  self->pub.PutLiteralRun = PutLiteralRun;
  self->pub.Streams = Streams;
  self->sets[0] = MakeSet(set1);
  self->sets[1] = MakeSet(set2);
  self->output = output;
  self->tagMap = tagMap16;
  self->sys = sys;
  self->pageMode = ES_NO_PAGE_MODE;
  self->symbols[0] = ES_ALLA2StrictMatch_GetTable1();
  self->symbols[1] = ES_ALLA2StrictMatch_GetTable2();
  self->diffs = ES_ALLA2StrictMatch_GetTable6();
  self->diffPairs = ES_ALLA2DiffPairCodes();
  self->tag2 = ES_ALLA2StrictMatch_GetTable7();
  self->tag3 = ES_ALLA2StrictMatch_GetTable8();
  for (int d = 0; d < ES_ALLA2_DIFF_CODES; ++d)
    self->longestDiff = std::max(self->longestDiff, static_cast<int32_t>(self->diffs[d].length));
  self->diffQuads = ES_ALLA2DiffQuadCodes(self->diffs);
  self->runCodes = ES_ALLA2GetRunCodes();
  return &self->pub;
}
