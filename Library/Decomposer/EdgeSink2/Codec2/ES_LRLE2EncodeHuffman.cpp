// The three byte arrangements of the LRLE2 encoder.
#include "Library/Decomposer/EdgeSink2/Codec2/ES_LRLE2EncodeHuffman.h"

#include <cstring>

#include "rast/stream/ES_Stream.h"
#include "rast/sys/ES_Sys.h"

namespace {

// Turns the LRLE2 encoder's items and literal pixels into bytes and spreads them over one to five
// output streams. Create builds the object for one layout; StartPage picks a parameter set and has
// Plan work out the byte routes, which the Put functions then follow through PutItem and
// PutValues, and EndPage writes what the buffers still hold. Until a StartPage has succeeded, the
// Put functions and EndPage return -1. A failed stream write does not stop the page: it sets a
// flag that EndPage turns into its result. The limit of five is one item stream plus four colour
// bytes.
constexpr int kMaxStreams = 5;

enum class Layout { Pixel, Plane, Separation };

// The fixed facts of one layout: where its messages point and which lines.
struct LayoutInfo {
  const char* module;
  int buffers;                    // stream buffers taken at creation
  int fullWriteLine[kMaxStreams];  // a full buffer of stream i failed
  int endWriteLine[kMaxStreams];   // the rest of stream i failed at page end
};

const LayoutInfo& Info(Layout l) {
  static const LayoutInfo pixel{ES_LRLE2_PIXEL_MODULE, 1, {148}, {355}};
  static const LayoutInfo plane{ES_LRLE2_PLANE_MODULE, 4, {126, 127, 128, 129}, {182, 183, 184, 185}};
  // The numbers are indexed by stream, so the first belongs to the item stream and the other four
  // to the colour bytes.
  static const LayoutInfo separation{
      ES_LRLE2_SYMSEP_MODULE, 5, {130, 126, 127, 128, 129}, {188, 184, 185, 186, 187}};
  return l == Layout::Pixel ? pixel : l == Layout::Plane ? plane : separation;
}

// Holds its own copy of the format words, so the caller's array may go away after creation.
struct LineFormat {
  int32_t bits;
  int32_t tagMode;
  int32_t format[4];
};

// pub has to stay the first member: callers hold a pointer to it, and Self casts that pointer back
// to the whole object.
struct Arrangement {
  ES_LRLE2Huffman pub;
  Layout layout;
  // Index 0 serves a non-zero page mode, index 1 page mode 0.
  LineFormat formats[2];
  ES_StreamGroup* output;
  ES_Sys* sys;
  int32_t pageMode;
  int32_t streams;       // active streams of the page; 0 before the first
  // Streams that receive the item bytes: [itemFirst, itemLast).
  int32_t itemFirst, itemLast;
  // Literal pixel bytes: byte literalByte[i] goes to stream literalStream[i].
  int32_t literalBytes;
  int32_t literalByte[4];
  int32_t literalStream[4];
  // Sticky: a failed write damages the page, which is then reported failed.
  bool writeFailed;
  ES_HuffmanBitWriter writers[kMaxStreams];
};

Arrangement* Self(ES_LRLE2Huffman* h) { return reinterpret_cast<Arrangement*>(h); }

// Reached through the writer's flush pointer. It has no result to return, so a failure is logged
// and kept in writeFailed until EndPage.
void FlushFull(ES_HuffmanBitWriter* w) {
  auto* self = static_cast<Arrangement*>(w->owner);
  if (ES_StreamGroupWrite(self->output, w->index, w->buffer, w->count) != 0) {
    ES_LogFatal(self->sys, Info(self->layout).module, Info(self->layout).fullWriteLine[w->index]);
    self->writeFailed = true;
  }
}

// For four-byte pixels in the plane layout the range is streams 0 to 3 and both bytes are written
// four times; in the other layouts it is stream 0 alone.
void PutItem(Arrangement* self, uint8_t b0, uint8_t b1) {
  for (int32_t s = self->itemFirst; s < self->itemLast; ++s) {
    ES_HuffmanEmitByte(&self->writers[s], b0);
    ES_HuffmanEmitByte(&self->writers[s], b1);
  }
}

// Follows the routes set by Plan. In symbol separation with four-byte pixels, the value 0x44332211
// puts 0x11 in stream 1, 0x22 in stream 2, 0x33 in stream 3 and 0x44 in stream 4.
void PutValues(Arrangement* self, int32_t count, const uint32_t* values) {
  for (int32_t i = 0; i < count; ++i)
    for (int32_t b = 0; b < self->literalBytes; ++b)
      ES_HuffmanEmitByte(&self->writers[self->literalStream[b]],
                         static_cast<uint8_t>(values[i] >> (8 * self->literalByte[b])));
}

bool ValidSymbol(int32_t s) { return s >= 0 && s <= ES_LRLE2_SYMBOL_LITERAL; }

int PutLong(ES_LRLE2Huffman* h, int32_t symbol, int32_t count, const uint32_t* values) {
  Arrangement* self = Self(h);
  // Fields out of range would spill into their neighbours' bits.
  if (self->streams == 0 || !ValidSymbol(symbol) || count < 1 || count > ES_LRLE2_MAX_LONG ||
      (symbol == ES_LRLE2_SYMBOL_LITERAL && values == nullptr))
    return -1;
  // Storing count - 1 lets 2048 fit in 11 bits. A literal item of 300 pixels gives c = 299 =
  // 0x12B, so the bytes are 0xB9 and 0x2B.
  const uint32_t c = static_cast<uint32_t>(count - 1);
  PutItem(self, static_cast<uint8_t>((symbol << 5) | 0x18 | (c >> 8)), static_cast<uint8_t>(c));
  if (symbol == ES_LRLE2_SYMBOL_LITERAL) PutValues(self, count, values);
  return 0;
}

int PutPair(ES_LRLE2Huffman* h, int32_t s1, int32_t c1, const uint32_t* v1, int32_t s2,
            int32_t c2, const uint32_t* v2) {
  Arrangement* self = Self(h);
  if (self->streams == 0 || !ValidSymbol(s1) || !ValidSymbol(s2) || c1 < 1 ||
      c1 > ES_LRLE2_MAX_PAIR || c2 < 1 || c2 > ES_LRLE2_MAX_PAIR ||
      (s1 == ES_LRLE2_SYMBOL_LITERAL && v1 == nullptr) ||
      (s2 == ES_LRLE2_SYMBOL_LITERAL && v2 == nullptr))
    return -1;
  const uint32_t a = static_cast<uint32_t>(c1 - 1), b = static_cast<uint32_t>(c2 - 1);
  // The first count straddles the two bytes: its upper two bits end byte 0, its lower three begin
  // byte 1. Symbol 0 with count 10 and symbol 5 with count 1 give a = 9, b = 0 and the bytes 0x15,
  // 0x20. As s2 is at most 5, bits 4 and 3 are not both set, which keeps a pair distinct from a
  // long item.
  PutItem(self, static_cast<uint8_t>((s1 << 5) | (s2 << 2) | (a >> 3)),
          static_cast<uint8_t>(((a & 7) << 5) | b));
  if (s1 == ES_LRLE2_SYMBOL_LITERAL) PutValues(self, c1, v1);
  if (s2 == ES_LRLE2_SYMBOL_LITERAL) PutValues(self, c2, v2);
  return 0;
}

// Checks only the ranges. The caller must choose a total that is a multiple of the period and
// follow up with PutLiterals, one value per period.
int PutGroupHeader(ES_LRLE2Huffman* h, int32_t code, int32_t total) {
  Arrangement* self = Self(h);
  // Accepts 0xC0 to 0xC2 and 0xC4 to 0xC6; 0xC3 between them is refused.
  const bool known = (code >= ES_LRLE2_GROUP_COPIES_FIRST + 1 && code <= ES_LRLE2_GROUP_COPIES_FIRST + 3) ||
                     (code >= ES_LRLE2_GROUP_LITERAL_FIRST + 1 && code <= ES_LRLE2_GROUP_LITERAL_FIRST + 3);
  if (self->streams == 0 || !known || total < 1 || total > ES_LRLE2_MAX_GROUP) return -1;
  PutItem(self, static_cast<uint8_t>(code), static_cast<uint8_t>(total - 1));
  return 0;
}

int PutLiterals(ES_LRLE2Huffman* h, int32_t count, const uint32_t* values) {
  Arrangement* self = Self(h);
  // A count of 0 is accepted, even with null values, and writes nothing.
  if (self->streams == 0 || count < 0 || (count > 0 && values == nullptr)) return -1;
  PutValues(self, count, values);
  return 0;
}

// Chooses the page's streams and literal byte routes; false for a format
// the layout cannot write.
bool Plan(Arrangement* self, const LineFormat& f) {
  // Only formats whose tag mode is 0 can be written.
  if (f.tagMode != 0) return false;
  const int32_t type = f.format[ES_FMT_TYPE];
  int32_t first = 0, bytes = 0;
  switch (type) {
    case ES_COLOR_GRAY:
    case ES_COLOR_BLACK:
      bytes = 1;
      break;
    case ES_COLOR_KCMY:
      bytes = 4;
      break;
    case ES_COLOR_RGB:
    case ES_COLOR_RGB2:
    case 5:
    case 6:
      // Three colour bytes in a four-byte pixel: only one stream can carry
      // them together.
      if (self->layout != Layout::Pixel) return false;
      // The pad word tells which byte of the pixel is left out: with 1 the colour is in bytes 1 to
      // 3, with 2 in bytes 0 to 2.
      if (f.format[ES_FMT_PAD] == 1) first = 1;
      else if (f.format[ES_FMT_PAD] != 2) return false;
      bytes = 3;
      break;
    default:
      return false;
  }
  self->literalBytes = bytes;
  for (int32_t b = 0; b < bytes; ++b) self->literalByte[b] = first + b;
  switch (self->layout) {
    case Layout::Pixel:
      self->streams = 1;
      self->itemFirst = 0;
      self->itemLast = 1;
      for (int32_t b = 0; b < bytes; ++b) self->literalStream[b] = 0;
      break;
    case Layout::Plane:
      // One stream for one-byte pixels, four for KCMY, which matches the four buffers this layout
      // owns.
      self->streams = bytes;
      self->itemFirst = 0;
      self->itemLast = bytes;
      for (int32_t b = 0; b < bytes; ++b) self->literalStream[b] = b;
      break;
    case Layout::Separation:
      // Two or five streams; the colour bytes are shifted up by one because stream 0 holds the
      // items.
      self->streams = 1 + bytes;
      self->itemFirst = 0;
      self->itemLast = 1;
      for (int32_t b = 0; b < bytes; ++b) self->literalStream[b] = 1 + b;
      break;
  }
  return true;
}

int StartPage(ES_LRLE2Huffman* h, int32_t pageMode) {
  Arrangement* self = Self(h);
  const LineFormat& f = self->formats[pageMode != 0 ? 0 : 1];
  // Plan changes fields before it is known to succeed, so it works on a copy and a refused format
  // leaves the object as it was. The copy shares the buffer pointers and must not be written
  // through.
  Arrangement plan = *self;
  if (!Plan(&plan, f)) return -1;
  self->streams = plan.streams;
  self->itemFirst = plan.itemFirst;
  self->itemLast = plan.itemLast;
  self->literalBytes = plan.literalBytes;
  std::memcpy(self->literalByte, plan.literalByte, sizeof self->literalByte);
  std::memcpy(self->literalStream, plan.literalStream, sizeof self->literalStream);
  self->pageMode = pageMode;
  self->writeFailed = false;
  // Resets each buffer the layout owns, not just the active ones, since the next page may use more
  // streams than this one.
  for (int i = 0; i < Info(self->layout).buffers; ++i) ES_HuffmanReset(&self->writers[i]);
  // The number of active streams is set before the group is opened. A failure here still returns 0
  // and shows up in the result of EndPage.
  if (ES_StreamGroupSetActive(self->output, self->streams) != 0 ||
      ES_StreamGroupOpenAll(self->output) != 0)
    self->writeFailed = true;
  return 0;
}

int EndPage(ES_LRLE2Huffman* h) {
  Arrangement* self = Self(h);
  if (self->streams == 0) return -1;  // no page started
  const LayoutInfo& info = Info(self->layout);
  for (int32_t i = 0; i < self->streams; ++i) {
    ES_HuffmanBitWriter* w = &self->writers[i];
    if (w->count > 0 && ES_StreamGroupWrite(self->output, i, w->buffer, w->count) != 0) {
      ES_LogFatal(self->sys, info.module, info.endWriteLine[i]);
      self->writeFailed = true;
    }
    // Cleared after a failed write as well, so the bytes are not sent a second time.
    w->count = 0;
  }
  // Closed after a failed write too, so that no stream stays open.
  const int closed = ES_StreamGroupCloseAll(self->output);
  return closed == 0 && !self->writeFailed ? 0 : -1;
}

// The output group is not touched and remains the caller's.
int Destroy(ES_LRLE2Huffman* h) {
  Arrangement* self = Self(h);
  for (int i = 0; i < Info(self->layout).buffers; ++i) ES_Sys_Free(self->sys, self->writers[i].buffer);
  ES_Sys_Free(self->sys, self);
  return 0;
}

LineFormat MakeFormat(const ES_ALLA2HuffmanSet& s) {
  LineFormat f{};
  f.bits = s.bits;
  f.tagMode = s.tagDescriptor & 0xFF;
  // Without a format the type becomes -1, which Plan refuses, so creation succeeds but StartPage
  // fails for this set.
  if (s.format != nullptr) std::memcpy(f.format, s.format, sizeof f.format);
  else f.format[ES_FMT_TYPE] = -1;
  return f;
}

ES_LRLE2Huffman* Create(Layout layout, const ES_ALLA2HuffmanSet& set1,
                        const ES_ALLA2HuffmanSet& set2, ES_StreamGroup* output, ES_Sys* sys) {
  if (output == nullptr) return nullptr;
  auto* self = static_cast<Arrangement*>(ES_Sys_Alloc(sys, sizeof(Arrangement)));
  if (self == nullptr) return nullptr;
  // The zero fill leaves streams at 0, the mark for no page yet.
  std::memset(self, 0, sizeof *self);
  const int buffers = Info(layout).buffers;
  for (int i = 0; i < buffers; ++i) {
    ES_HuffmanBitWriter& w = self->writers[i];
    w.buffer = static_cast<uint8_t*>(ES_Sys_Alloc(sys, ES_HUFFMAN_BUFFER_BYTES));
    if (w.buffer == nullptr) {
      // Only the buffers before i exist at this point, so only those are given back.
      for (int j = 0; j < i; ++j) ES_Sys_Free(sys, self->writers[j].buffer);
      ES_Sys_Free(sys, self);
      return nullptr;
    }
    w.capacity = ES_HUFFMAN_BUFFER_BYTES;
    w.index = i;
    w.flush = FlushFull;
    // The writer points back at this object for FlushFull, so the object must stay at its address.
    w.owner = self;
  }
  self->pub.ops = {StartPage, EndPage, PutLong, PutPair, PutGroupHeader, PutLiterals, Destroy};
  self->layout = layout;
  self->formats[0] = MakeFormat(set1);
  self->formats[1] = MakeFormat(set2);
  self->output = output;
  self->sys = sys;
  self->pageMode = ES_NO_PAGE_MODE;
  return &self->pub;
}

}  // namespace

ES_LRLE2Huffman* ES_LRLE2PixelInterleaveCreate(const ES_ALLA2HuffmanSet& set1,
                                               const ES_ALLA2HuffmanSet& set2,
                                               ES_StreamGroup* output, ES_Sys* sys) {
  return Create(Layout::Pixel, set1, set2, output, sys);
}

ES_LRLE2Huffman* ES_LRLE2PlaneInterleaveCreate(const ES_ALLA2HuffmanSet& set1,
                                               const ES_ALLA2HuffmanSet& set2,
                                               ES_StreamGroup* output, ES_Sys* sys) {
  return Create(Layout::Plane, set1, set2, output, sys);
}

ES_LRLE2Huffman* ES_LRLE2SymbolSeparationCreate(const ES_ALLA2HuffmanSet& set1,
                                                const ES_ALLA2HuffmanSet& set2,
                                                ES_StreamGroup* output, ES_Sys* sys) {
  return Create(Layout::Separation, set1, set2, output, sys);
}

ES_LRLE2Huffman* ES_LRLE2HuffmanCreate(const ES_ALLA2HuffmanSet& set1,
                                       const ES_ALLA2HuffmanSet& set2, ES_StreamGroup* output,
                                       ES_Sys* sys) {
  if (set1.match == nullptr || set2.match == nullptr) return nullptr;
  const int32_t planeMode = set1.match->word[0];
  // One arrangement serves both parameter sets, so they must agree on the plane mode.
  if (planeMode != set2.match->word[0]) return nullptr;
  switch (planeMode) {
    case 1:
      return ES_LRLE2PixelInterleaveCreate(set1, set2, output, sys);
    case 4:
      return ES_LRLE2PlaneInterleaveCreate(set1, set2, output, sys);
    case 5:
      return ES_LRLE2SymbolSeparationCreate(set1, set2, output, sys);
    default:
      return nullptr;
  }
}
