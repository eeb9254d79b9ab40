// The pixel-interleave arrangement of the ALLA2 encoder (plane mode 1).
#include "Library/Decomposer/EdgeSink2/Codec2/ES_ALLA2EncodeHuffmanPixelInterleave.h"

#include <cstring>

#include "rast/stream/ES_Stream.h"
#include "rast/sys/ES_Sys.h"

namespace {

constexpr int kFullWriteLine = 101;
constexpr int kEndWriteLine = 386;

// After the escape: 111 ends the page's data, 0 switches tables.
constexpr uint32_t kEndOfPageBits = 7;
constexpr int32_t kEndOfPageLength = 3;

// Where a four-byte pixel without K keeps its three colour bytes.
constexpr int32_t kPadFirst = 1;   // bytes 1, 2, 3
constexpr int32_t kPadLast = 2;    // bytes 0, 1, 2

// How a literal carries its tag.
enum TagCoding : int {
  kNoTag,
  kTag2After,    // one-byte pixels: the 2-bit tag code after the byte
  kTag3After,    // one-byte pixels: the 3-bit tag code after the byte
  kTagDiffFirst, // three-byte colour: the tag as a difference before the bytes
  kTagDiffAfter, // three-byte colour: the tag as a difference after the bytes
};

struct LineFormat {
  const ES_MatchParams* match;
  int32_t bits;
  int32_t tagMode;
  int32_t tagOrder;
  uint32_t tagMask;
  int32_t format[4];
};

struct PixelInterleave;
using LiteralFn = void (*)(PixelInterleave* self, const ES_ALLA2Literal* literal);
using LiteralRunFn = void (*)(PixelInterleave* self, const ES_ALLA2LiteralRun* run);

struct PixelInterleave {
  ES_ALLA2Huffman pub;
  LineFormat formats[2];
  ES_StreamGroup* output;
  const uint8_t* tagMap;  // entries 0..3 used; NULL: tags are coded as they are
  ES_Sys* sys;
  int32_t pageMode;
  LineFormat current;
  int32_t streams;  // 1 while a page is open, 0 before the first
  ES_ALLA2CodeTables codes;
  const ES_ALLA2RunCodes* runCodes;
  int32_t table;
  LiteralFn literal;
  LiteralRunFn literalRun;
  // Sticky: once a write of the page failed the stream is damaged, so the
  // page is reported failed however the rest goes.
  bool writeFailed;
  ES_HuffmanBitWriter writer;
};

PixelInterleave* Self(ES_ALLA2Huffman* h) { return reinterpret_cast<PixelInterleave*>(h); }

void FlushFull(ES_HuffmanBitWriter* w) {
  auto* self = static_cast<PixelInterleave*>(w->owner);
  if (ES_StreamGroupWrite(self->output, 0, w->buffer, w->count) != 0) {
    ES_LogFatal(self->sys, ES_ALLA2_PIXEL_MODULE, kFullWriteLine);
    self->writeFailed = true;
  }
}

uint32_t MappedTag(const PixelInterleave* self, uint32_t flags) {
  const uint32_t tag = flags & ES_SPAN_TAG_MASK;
  return self->tagMap != nullptr ? self->tagMap[tag] : tag;
}

template <int First, int Count, int Tag>
void PutLiteralT(PixelInterleave* self, const ES_ALLA2Literal* lit) {
  ES_HuffmanBitWriter* w = &self->writer;
  const ES_ALLA2CodeTables& c = self->codes;
  // Every code is looked up before the first write, which may alias the
  // tables' pointers.
  const ES_CodeEntry literal = c.symbols[self->table][ES_ALLA2_SYMBOL_LITERAL];
  const uint32_t tagDiff =
      Tag == kNoTag ? 0
                    : (MappedTag(self, lit->flags) - MappedTag(self, lit->leftFlags)) &
                          self->current.tagMask;
  ES_CodeEntry tagCode{};
  if (Tag == kTagDiffFirst || Tag == kTagDiffAfter) tagCode = c.diffs[static_cast<uint8_t>(tagDiff)];
  if (Tag == kTag2After) tagCode = c.tag2[tagDiff & 3];
  if (Tag == kTag3After) tagCode = c.tag3[tagDiff & 7];
  const uint8_t* p = lit->pixel;
  const uint8_t* l = lit->left;
  ES_CodeEntry codes[Count];
  for (int b = 0; b < Count; ++b) codes[b] = c.diffs[static_cast<uint8_t>(p[First + b] - l[First + b])];
  ES_HuffmanPutCode(w, literal);
  if (Tag == kTagDiffFirst) ES_HuffmanPutCode(w, tagCode);
  for (int b = 0; b < Count; ++b) ES_HuffmanPutCode(w, codes[b]);
  if (Tag == kTag2After || Tag == kTag3After || Tag == kTagDiffAfter) ES_HuffmanPutCode(w, tagCode);
}

// A literal's codes all go to the one stream, back to back, so they are
// joined into at most 60 bits and put in one or two steps.
template <int First, int Count, int Tag>
void PutLiteralRunT(PixelInterleave* self, const ES_ALLA2LiteralRun* run) {
  const ES_ALLA2CodeTables& c = self->codes;
  const ES_CodeEntry literal = c.symbols[self->table][ES_ALLA2_SYMBOL_LITERAL];
  const uint32_t firstDiff =
      Tag == kNoTag ? 0
                    : (MappedTag(self, run->flags) - MappedTag(self, run->leftFlags)) &
                          self->current.tagMask;
  // The other pixels share the span's tag: a difference of 0.
  ES_CodeEntry firstTag{}, tag{};
  if (Tag == kTagDiffFirst || Tag == kTagDiffAfter) {
    firstTag = c.diffs[static_cast<uint8_t>(firstDiff)];
    tag = c.diffs[0];
  }
  if (Tag == kTag2After) {
    firstTag = c.tag2[firstDiff & 3];
    tag = c.tag2[0];
  }
  if (Tag == kTag3After) {
    firstTag = c.tag3[firstDiff & 7];
    tag = c.tag3[0];
  }
  const ES_CodeEntry* const diffs = c.diffs;
  ES_HuffmanLocalWriter w;
  w.Load(&self->writer);
  const uint8_t* p = run->pixels;
  const uint8_t* l = run->left;
  const int32_t stride = run->stride;
  for (int32_t i = 0; i < run->count; ++i) {
    const ES_CodeEntry& t = i == 0 ? firstTag : tag;
    uint64_t bits = literal.value;
    int32_t n = static_cast<int32_t>(literal.length);
    auto append = [&](const ES_CodeEntry& e) {
      bits = (bits << e.length) | e.value;
      n += static_cast<int32_t>(e.length);
    };
    if (Tag == kTagDiffFirst) append(t);
    for (int b = First; b < First + Count; ++b) append(diffs[static_cast<uint8_t>(p[b] - l[b])]);
    if (Tag == kTag2After || Tag == kTag3After || Tag == kTagDiffAfter) append(t);
    w.PutLong(bits, n);
    l = p;
    p += stride;
  }
  w.Store();
}

// The literal coder of a line format, or NULL for one this arrangement
// cannot write.
LiteralFn ChooseLiteral(const LineFormat& f) {
  const int32_t type = f.format[ES_FMT_TYPE];
  const int32_t pad = f.format[ES_FMT_PAD];
  switch (type) {
    case ES_COLOR_GRAY:
    case ES_COLOR_BLACK:
      if (f.tagMode == 0) return PutLiteralT<0, 1, kNoTag>;
      if (f.tagOrder != 0) return nullptr;
      if (f.tagMode == 2) return PutLiteralT<0, 1, kTag2After>;
      if (f.tagMode == 3) return PutLiteralT<0, 1, kTag3After>;
      return nullptr;
    case ES_COLOR_RGB:
    case ES_COLOR_RGB2:
    case 5:
    case 6: {
      if (pad != kPadFirst && pad != kPadLast) return nullptr;
      const bool first = pad == kPadFirst;
      if (f.tagMode == 0) return first ? PutLiteralT<1, 3, kNoTag> : PutLiteralT<0, 3, kNoTag>;
      if (f.tagOrder != 0)
        return first ? PutLiteralT<1, 3, kTagDiffFirst> : PutLiteralT<0, 3, kTagDiffFirst>;
      return first ? PutLiteralT<1, 3, kTagDiffAfter> : PutLiteralT<0, 3, kTagDiffAfter>;
    }
    case ES_COLOR_KCMY:
      return f.tagMode == 0 ? PutLiteralT<0, 4, kNoTag> : nullptr;
    default:
      return nullptr;
  }
}

// The run coder matching ChooseLiteral's choice.
LiteralRunFn ChooseLiteralRun(const LineFormat& f) {
  const int32_t type = f.format[ES_FMT_TYPE];
  const bool first = f.format[ES_FMT_PAD] == kPadFirst;
  switch (type) {
    case ES_COLOR_GRAY:
    case ES_COLOR_BLACK:
      if (f.tagMode == 0) return PutLiteralRunT<0, 1, kNoTag>;
      return f.tagMode == 2 ? PutLiteralRunT<0, 1, kTag2After> : PutLiteralRunT<0, 1, kTag3After>;
    case ES_COLOR_KCMY:
      return PutLiteralRunT<0, 4, kNoTag>;
    default:
      if (f.tagMode == 0) return first ? PutLiteralRunT<1, 3, kNoTag> : PutLiteralRunT<0, 3, kNoTag>;
      if (f.tagOrder != 0)
        return first ? PutLiteralRunT<1, 3, kTagDiffFirst> : PutLiteralRunT<0, 3, kTagDiffFirst>;
      return first ? PutLiteralRunT<1, 3, kTagDiffAfter> : PutLiteralRunT<0, 3, kTagDiffAfter>;
  }
}

int StartPage(ES_ALLA2Huffman* h, int32_t pageMode) {
  PixelInterleave* self = Self(h);
  const LineFormat& f = self->formats[pageMode != 0 ? 0 : 1];
  const LiteralFn literal = ChooseLiteral(f);
  if (literal == nullptr) return -1;
  self->literalRun = ChooseLiteralRun(f);
  self->pageMode = pageMode;
  self->current = f;
  self->literal = literal;
  self->streams = 1;
  self->table = 0;
  self->writeFailed = false;
  ES_HuffmanReset(&self->writer);
  // Should the output not open, nothing of the page can be written: the
  // writes then fail and EndPage reports the page as failed.
  if (ES_StreamGroupSetActive(self->output, 1) != 0 || ES_StreamGroupOpenAll(self->output) != 0)
    self->writeFailed = true;
  return 0;
}

int EndPage(ES_ALLA2Huffman* h) {
  PixelInterleave* self = Self(h);
  if (self->streams != 1) return -1;  // no page started
  ES_HuffmanBitWriter* w = &self->writer;
  ES_HuffmanPutCode(w, self->codes.symbols[self->table][ES_ALLA2_SYMBOL_ESCAPE]);
  ES_HuffmanPutBits(w, kEndOfPageBits, kEndOfPageLength);
  ES_HuffmanPad(w);
  if (w->count > 0 && ES_StreamGroupWrite(self->output, 0, w->buffer, w->count) != 0) {
    ES_LogFatal(self->sys, ES_ALLA2_PIXEL_MODULE, kEndWriteLine);
    self->writeFailed = true;
  }
  w->count = 0;
  // The group is closed even after a failed write, so that no stream file
  // stays open into the next page.
  const int closed = ES_StreamGroupCloseAll(self->output);
  return closed == 0 && !self->writeFailed ? 0 : -1;
}

int SwitchTable(ES_ALLA2Huffman* h) {
  PixelInterleave* self = Self(h);
  self->table ^= 1;
  ES_HuffmanPutCode(&self->writer, self->codes.symbols[self->table][ES_ALLA2_SYMBOL_ESCAPE]);
  ES_HuffmanPutBits(&self->writer, 0, 1);
  return 0;
}

int PutRun(ES_ALLA2Huffman* h, int32_t symbol, int32_t length) {
  PixelInterleave* self = Self(h);
  // A run the code cannot carry would make the rest of the stream unreadable.
  if (symbol < 0 || symbol >= ES_ALLA2_MODES || length < 1 || length > ES_ALLA2_MAX_RUN)
    return -1;
  ES_ALLA2PutRun(&self->writer, self->runCodes, self->table, symbol, length);
  return 0;
}

int PutLiteral(ES_ALLA2Huffman* h, const ES_ALLA2Literal* literal) {
  PixelInterleave* self = Self(h);
  if (self->literal == nullptr) return -1;  // no page started
  self->literal(self, literal);
  return 0;
}

int PutLiteralRun(ES_ALLA2Huffman* h, const ES_ALLA2LiteralRun* run) {
  PixelInterleave* self = Self(h);
  if (self->literalRun == nullptr) return -1;  // no page started
  self->literalRun(self, run);
  return 0;
}

int Destroy(ES_ALLA2Huffman* h) {
  PixelInterleave* self = Self(h);
  ES_Sys_Free(self->sys, self->writer.buffer);
  ES_Sys_Free(self->sys, self);
  return 0;
}

LineFormat MakeFormat(const ES_ALLA2HuffmanSet& s) {
  LineFormat f{};
  f.match = s.match;
  f.bits = s.bits;
  f.tagMode = s.tagDescriptor & 0xFF;
  f.tagOrder = static_cast<int32_t>(static_cast<uint32_t>(s.tagDescriptor) >> 24);
  f.tagMask = ES_ALLA2TagMask(f.tagMode);
  if (s.format != nullptr) std::memcpy(f.format, s.format, sizeof f.format);
  else f.format[ES_FMT_TYPE] = -1;
  return f;
}

}  // namespace

ES_ALLA2Huffman* ES_ALLA2PixelInterleaveCreate(const ES_ALLA2HuffmanSet& set1,
                                               const ES_ALLA2HuffmanSet& set2,
                                               ES_StreamGroup* output, const uint8_t* tagMap16,
                                               ES_Sys* sys) {
  if (output == nullptr) return nullptr;
  auto* self = static_cast<PixelInterleave*>(ES_Sys_Alloc(sys, sizeof(PixelInterleave)));
  if (self == nullptr) return nullptr;
  std::memset(self, 0, sizeof *self);
  self->writer.buffer = static_cast<uint8_t*>(ES_Sys_Alloc(sys, ES_HUFFMAN_BUFFER_BYTES));
  if (self->writer.buffer == nullptr) {
    ES_Sys_Free(sys, self);
    return nullptr;
  }
  self->writer.capacity = ES_HUFFMAN_BUFFER_BYTES;
  self->writer.index = 0;
  self->writer.flush = FlushFull;
  self->writer.owner = self;
  self->pub.ops = {StartPage, EndPage, SwitchTable, PutRun, PutLiteral, Destroy};
  self->pub.PutLiteralRun = PutLiteralRun;
  self->formats[0] = MakeFormat(set1);
  self->formats[1] = MakeFormat(set2);
  self->output = output;
  self->tagMap = tagMap16;
  self->sys = sys;
  self->pageMode = ES_NO_PAGE_MODE;
  self->codes = ES_ALLA2GetCodeTables();
  self->runCodes = ES_ALLA2GetRunCodes();
  return &self->pub;
}
