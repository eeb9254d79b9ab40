// The plane-interleave arrangement of the ALLA2 encoder (plane mode 4).
#include "Library/Decomposer/EdgeSink2/Codec2/ES_ALLA2EncodeHuffmanPlaneInterleave.h"

#include <cstring>

#include "rast/stream/ES_Stream.h"
#include "rast/sys/ES_Sys.h"

namespace {

// Failure points, by stream: a full buffer, and the rest at page end.
constexpr int kFullWriteLine = 105;
// The stream number is added to the base, so each stream reports its own line: a failed page-end
// write on stream 2 logs 161 + 2 = 163.
constexpr int kEndWriteLine = 161;

// Three one bits after the escape end the page. SwitchTable sends a single 0 in the same place, so
// the first bit after an escape tells the two apart.
constexpr uint32_t kEndOfPageBits = 7;
constexpr int32_t kEndOfPageLength = 3;

struct LineFormat {
  const ES_MatchParams* match;
  int32_t bits;
  int32_t tagMode;
  int32_t tagOrder;
  uint32_t tagMask;
  int32_t format[4];
};

struct PlaneInterleave;
using LiteralFn = void (*)(PlaneInterleave* self, const ES_ALLA2Literal* literal);

// Lives in raw memory from ES_Sys_Alloc that Create zeroes. Self casts the public pointer straight
// back, so pub has to stay the first member.
struct PlaneInterleave {
  ES_ALLA2Huffman pub;
  // Entry 0 serves a nonzero page mode, entry 1 page mode 0.
  LineFormat formats[2];
  ES_StreamGroup* output;
  // Borrowed, not copied, so it must outlive this object; NULL leaves the tags as they are.
  const uint8_t* tagMap;
  ES_Sys* sys;
  int32_t pageMode;
  LineFormat current;
  int32_t streams;  // 0 until a page is started, then 1 or 4
  ES_ALLA2CodeTables codes;
  const ES_ALLA2RunCodes* runCodes;
  int32_t table;    // one symbol table for all streams
  LiteralFn literal;
  // Sticky: a failed write damages the page, which is then reported failed.
  bool writeFailed;
  // All of them own a buffer for the object's whole life, even when a page uses only stream 0.
  ES_HuffmanBitWriter writers[ES_ALLA2_PLANE_STREAMS];
};

PlaneInterleave* Self(ES_ALLA2Huffman* h) { return reinterpret_cast<PlaneInterleave*>(h); }

// Runs as the writer's flush callback, which has no way to return an error here; the failure is
// kept in writeFailed until EndPage reports it.
void FlushFull(ES_HuffmanBitWriter* w) {
  auto* self = static_cast<PlaneInterleave*>(w->owner);
  if (ES_StreamGroupWrite(self->output, w->index, w->buffer, w->count) != 0) {
    ES_LogFatal(self->sys, ES_ALLA2_PLANE_MODULE, kFullWriteLine + w->index);
    self->writeFailed = true;
  }
}

uint32_t MappedTag(const PlaneInterleave* self, uint32_t flags) {
  const uint32_t tag = flags & ES_SPAN_TAG_MASK;
  return self->tagMap != nullptr ? self->tagMap[tag] : tag;
}

// The same code into every stream of the page.
void PutAll(PlaneInterleave* self, const ES_CodeEntry& code) {
  for (int32_t k = 0; k < self->streams; ++k) ES_HuffmanPutCode(&self->writers[k], code);
}
void PutBitsAll(PlaneInterleave* self, uint32_t v, int32_t n) {
  for (int32_t k = 0; k < self->streams; ++k) ES_HuffmanPutBits(&self->writers[k], v, n);
}

// Stream k gets the literal symbol, plane k's difference and the tag code.
template <int Planes, int TagBits>
void PutLiteralT(PlaneInterleave* self, const ES_ALLA2Literal* lit) {
  const ES_ALLA2CodeTables& c = self->codes;
  const ES_CodeEntry& symbol = c.symbols[self->table][ES_ALLA2_SYMBOL_LITERAL];
  uint32_t tagDiff = 0;
  // The unsigned subtraction may wrap and the mask brings it back into range: with mask 3, tag 1
  // after left tag 3 gives (1 - 3) & 3 = 2.
  if (TagBits != 0)
    tagDiff = (MappedTag(self, lit->flags) - MappedTag(self, lit->leftFlags)) &
              self->current.tagMask;
  for (int k = 0; k < Planes; ++k) {
    ES_HuffmanBitWriter* w = &self->writers[k];
    ES_HuffmanPutCode(w, symbol);
    // The difference is taken modulo 256, so it always indexes a byte-sized table: pixel 2 with
    // left 250 gives -248, which becomes 8.
    ES_HuffmanPutCode(w, c.diffs[static_cast<uint8_t>(lit->pixel[k] - lit->left[k])]);
    if (TagBits == 2) ES_HuffmanPutCode(w, c.tag2[tagDiff & 3]);
    if (TagBits == 3) ES_HuffmanPutCode(w, c.tag3[tagDiff & 7]);
  }
}

// All checks come before the first change to the object, so a refused format returns -1 and leaves
// the earlier state as it was.
int StartPage(ES_ALLA2Huffman* h, int32_t pageMode) {
  PlaneInterleave* self = Self(h);
  const LineFormat& f = self->formats[pageMode != 0 ? 0 : 1];
  int32_t streams;
  switch (f.format[ES_FMT_TYPE]) {
    case ES_COLOR_GRAY:
    case ES_COLOR_BLACK:
      streams = 1;
      break;
    case ES_COLOR_KCMY:
      streams = ES_ALLA2_PLANE_STREAMS;
      break;
    default:
      return -1;
  }
  // The literal coders put the tag code only after the colour byte, so a nonzero order is refused
  // once tags are coded.
  if (f.tagMode != 0 && f.tagOrder != 0) return -1;
  LiteralFn literal;
  // The 4 in these instances must agree with ES_ALLA2_PLANE_STREAMS, which sets how many streams
  // get the runs and escapes.
  switch (f.tagMode) {
    case 0:
      literal = streams == 1 ? PutLiteralT<1, 0> : PutLiteralT<4, 0>;
      break;
    case 2:
      literal = streams == 1 ? PutLiteralT<1, 2> : PutLiteralT<4, 2>;
      break;
    case 3:
      literal = streams == 1 ? PutLiteralT<1, 3> : PutLiteralT<4, 3>;
      break;
    default:
      return -1;
  }
  self->pageMode = pageMode;
  self->current = f;
  self->literal = literal;
  self->streams = streams;
  self->table = 0;
  self->writeFailed = false;
  for (ES_HuffmanBitWriter& w : self->writers) ES_HuffmanReset(&w);
  // A failure here still returns 0; the page goes on and EndPage returns -1 for it.
  if (ES_StreamGroupSetActive(self->output, streams) != 0 ||
      ES_StreamGroupOpenAll(self->output) != 0)
    self->writeFailed = true;
  return 0;
}

int EndPage(ES_ALLA2Huffman* h) {
  PlaneInterleave* self = Self(h);
  if (self->streams != 1 && self->streams != ES_ALLA2_PLANE_STREAMS) return -1;
  PutAll(self, self->codes.symbols[self->table][ES_ALLA2_SYMBOL_ESCAPE]);
  PutBitsAll(self, kEndOfPageBits, kEndOfPageLength);
  // Padding comes before count is read, so bytes it adds are part of the last write. A failed
  // stream does not stop the loop, and the others are still written out.
  for (int32_t k = 0; k < self->streams; ++k) {
    ES_HuffmanBitWriter* w = &self->writers[k];
    ES_HuffmanPad(w);
    if (w->count > 0 && ES_StreamGroupWrite(self->output, k, w->buffer, w->count) != 0) {
      ES_LogFatal(self->sys, ES_ALLA2_PLANE_MODULE, kEndWriteLine + k);
      self->writeFailed = true;
    }
    w->count = 0;
  }
  // Closing is attempted even after a failed write; success needs both a clean close and no failed
  // write since StartPage.
  const int closed = ES_StreamGroupCloseAll(self->output);
  return closed == 0 && !self->writeFailed ? 0 : -1;
}

// The table choice is shared, so the escape and its 0 bit must go into every active stream to keep
// them in step.
int SwitchTable(ES_ALLA2Huffman* h) {
  PlaneInterleave* self = Self(h);
  self->table ^= 1;
  PutAll(self, self->codes.symbols[self->table][ES_ALLA2_SYMBOL_ESCAPE]);
  PutBitsAll(self, 0, 1);
  return 0;
}

int PutRun(ES_ALLA2Huffman* h, int32_t symbol, int32_t length) {
  PlaneInterleave* self = Self(h);
  // Checked before the loop, so a refused run leaves no stream with a code the others lack.
  if (symbol < 0 || symbol >= ES_ALLA2_MODES || length < 1 || length > ES_ALLA2_MAX_RUN)
    return -1;
  for (int32_t k = 0; k < self->streams; ++k)
    ES_ALLA2PutRun(&self->writers[k], self->runCodes, self->table, symbol, length);
  return 0;
}

int PutLiteral(ES_ALLA2Huffman* h, const ES_ALLA2Literal* literal) {
  PlaneInterleave* self = Self(h);
  if (self->literal == nullptr) return -1;  // no page started
  self->literal(self, literal);
  return 0;
}

// Buffers go first, since their pointers are held in the object. Nothing is flushed or closed
// here, and the output group is left to its owner.
int Destroy(ES_ALLA2Huffman* h) {
  PlaneInterleave* self = Self(h);
  for (ES_HuffmanBitWriter& w : self->writers) ES_Sys_Free(self->sys, w.buffer);
  ES_Sys_Free(self->sys, self);
  return 0;
}

LineFormat MakeFormat(const ES_ALLA2HuffmanSet& s) {
  LineFormat f{};
  f.match = s.match;
  f.bits = s.bits;
  // The low byte is the mode and the top byte the order: 0x01000002 gives mode 2, order 1. The
  // unsigned cast keeps a set top bit from being spread by the shift.
  f.tagMode = s.tagDescriptor & 0xFF;
  f.tagOrder = static_cast<int32_t>(static_cast<uint32_t>(s.tagDescriptor) >> 24);
  f.tagMask = ES_ALLA2TagMask(f.tagMode);
  if (s.format != nullptr) std::memcpy(f.format, s.format, sizeof f.format);
  else f.format[ES_FMT_TYPE] = -1;
  return f;
}

}  // namespace

ES_ALLA2Huffman* ES_ALLA2PlaneInterleaveCreate(const ES_ALLA2HuffmanSet& set1,
                                               const ES_ALLA2HuffmanSet& set2,
                                               ES_StreamGroup* output, const uint8_t* tagMap16,
                                               ES_Sys* sys) {
  if (output == nullptr) return nullptr;
  auto* self = static_cast<PlaneInterleave*>(ES_Sys_Alloc(sys, sizeof(PlaneInterleave)));
  if (self == nullptr) return nullptr;
  // The guards rely on this zeroing: streams 0 makes EndPage refuse, and a NULL literal makes
  // PutLiteral refuse, until a page has started.
  std::memset(self, 0, sizeof *self);
  for (int i = 0; i < ES_ALLA2_PLANE_STREAMS; ++i) {
    ES_HuffmanBitWriter& w = self->writers[i];
    w.buffer = static_cast<uint8_t*>(ES_Sys_Alloc(sys, ES_HUFFMAN_BUFFER_BYTES));
    if (w.buffer == nullptr) {
      // Only the buffers already obtained are given back: a failure at i = 2 frees 0 and 1, then
      // the object.
      for (int j = 0; j < i; ++j) ES_Sys_Free(sys, self->writers[j].buffer);
      ES_Sys_Free(sys, self);
      return nullptr;
    }
    w.capacity = ES_HUFFMAN_BUFFER_BYTES;
    w.index = i;
    w.flush = FlushFull;
    w.owner = self;
  }
  // pub.PutLiteralRun is not set and stays NULL from the zeroing, so this arrangement takes
  // literals one at a time.
  self->pub.ops = {StartPage, EndPage, SwitchTable, PutRun, PutLiteral, Destroy};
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
