// The JBIG encoder.
#include "rast/sif/SIF_ES_JBIGEncoder.h"

#include <cstring>
#include <memory>

#include "Library/Decomposer/EdgeSink/Codec/ES_CodecDefaults.h"
#include "rast/sif/SIF_ES_CodecFrame.h"
#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "rast/sif/SIF_ES_JBIGCore.h"
#include "rast/stream/ES_Stream.h"
#include "rast/sys/ES_Sys.h"

namespace {

// Handed to SIF_ES_CheckPageFormat together with the module name when a page starts.
constexpr int kTypeLine = 178;
constexpr int kChannelsLine = 184;
constexpr int kOtherLine = 191;
constexpr int kStartPageLine = 254;

struct ParameterSet {
  int32_t depth;
  int32_t tagWord;
  int32_t format[4];
};

// pub must stay the first member, because Self casts the ES_Codec pointer straight back to the
// whole object. The coder context is embedded, so it shares the encoder's allocation and is reset
// for each page.
struct JBIGEncoder {
  ES_Codec pub;
  const ES_BufferNeeds* needs;
  ES_LineStore* store;
  ES_Sys* sys;
  ES_StreamGroup* output;
  const uint8_t* map16;
  const uint8_t* map256;
  int32_t inputKind;
  ParameterSet sets[2];
  int32_t pageMode;
  const ParameterSet* active;  // null while no set is selected
  int32_t format[4];
  int32_t width, height;
  int32_t bytesPerLine;
  // Counts payload bytes; chunk heads are not included.
  int64_t total;
  uint8_t* buffer;  // SIF_JBIG_OUTPUT_BYTES, during a page
  int32_t lines;
  int32_t pending;
  bool writeFailed;  // a chunk written from inside the coder failed
  SIF_ES_JBIGCore core;
};

JBIGEncoder* Self(ES_Codec* c) { return reinterpret_cast<JBIGEncoder*>(c); }

// A chunk is three fixed bytes, a typed length and the payload. The longest typed length is five
// bytes, which exactly fills head; a count of 300 gives a head of six bytes, ending in 0xA2 0x2C
// 0x01.
int WriteChunk(JBIGEncoder* e, const uint8_t* bytes, int32_t count) {
  uint8_t head[8] = {0x52, 0xA4, 0xB1};
  const int n = 3 + SIF_ES_TypedLength(static_cast<uint32_t>(count), head + 3);
  if (ES_StreamGroupWrite(e->output, 0, head, n) != 0) return -1;
  return ES_StreamGroupWrite(e->output, 0, bytes, count) != 0 ? -1 : 0;
}

// Writes what is pending as one chunk.
int FlushPending(JBIGEncoder* e) {
  if (e->pending == 0) return 0;
  const int rc = WriteChunk(e, e->buffer, e->pending);
  e->total += e->pending;
  // Reset even if the write failed, because ByteOut goes on storing bytes and would otherwise run
  // past the end of the buffer.
  e->pending = 0;
  return rc;
}

// A full buffer is written as a chunk of its own before the next byte, so a
// line that codes to more than the buffer holds loses nothing.
void ByteOut(uint8_t byte, void* context) {
  auto* e = static_cast<JBIGEncoder*>(context);
  if (e->buffer == nullptr) return;
  // The coder's callback cannot return an error, so a failed write is remembered here and reported
  // by PutPixelLine or EndPage.
  if (e->pending == SIF_JBIG_OUTPUT_BYTES && FlushPending(e) != 0) e->writeFailed = true;
  e->buffer[e->pending++] = byte;
}

int SetPageMode(ES_Codec* c, int32_t flag, void*) { return SIF_ES_SelectPageMode(Self(c), flag); }

int EndPageMode(ES_Codec* c, int32_t) { return SIF_ES_LeavePageMode(Self(c)); }

// Clearing the pointer makes repeated calls harmless, and a null buffer also tells PutPixelLine
// and ByteOut that no page is open.
void GiveBackBuffer(JBIGEncoder* e) {
  if (e->buffer != nullptr) ES_Sys_Free(e->sys, e->buffer);
  e->buffer = nullptr;
}

// The buffer has to exist before the coder begins, since Begin already sends the image header
// through ByteOut, which drops bytes without a buffer. Returns 1 if the buffer cannot be allocated
// and -1 for other failures.
int StartPage(ES_Codec* c, int32_t width, int32_t height, const int32_t* format) {
  JBIGEncoder* e = Self(c);
  if (SIF_ES_CheckPageFormat(e, format, SIF_ES_JBIG_ENCODER_MODULE,
                             {kTypeLine, kChannelsLine, kOtherLine, kStartPageLine}) != 0)
    return -1;
  if (width <= 0 || height <= 0) return -1;
  std::memcpy(e->format, format, sizeof e->format);
  e->width = width;
  e->height = height;
  // Computed in 64 bits so that a wide line with several channels cannot overflow before the range
  // check. At depth 1 the samples are packed: 1001 samples take 126 bytes.
  const int64_t samples =
      e->inputKind == ES_KIND_PLANES ? width : static_cast<int64_t>(width) * format[1];
  const int64_t bytes = e->active->depth == 1 ? (samples + 7) / 8 : samples;
  if (samples <= 0 || bytes > INT32_MAX) return -1;
  e->bytesPerLine = static_cast<int32_t>(bytes);
  // A page that was never ended still holds its buffer, so it is released before a new one is
  // allocated.
  GiveBackBuffer(e);
  e->buffer = static_cast<uint8_t*>(ES_Sys_Alloc(e->sys, SIF_JBIG_OUTPUT_BYTES));
  if (e->buffer == nullptr) return 1;
  e->total = 0;
  e->lines = 0;
  e->pending = 0;
  e->writeFailed = false;
  SIF_ES_JBIGCore* core = &e->core;
  // The page height is also the stripe length, so a complete page is a single stripe. A width
  // above the coder's limit is refused by Begin and fails the page.
  if (SIF_ES_JBIGCoreInit(core, 0, SIF_JBIG_VERSION_MAJOR, SIF_JBIG_VERSION_MINOR,
                          SIF_JBIG_CORE_SIZE) != 0 ||
      SIF_ES_JBIGCoreSetSize(core, static_cast<uint32_t>(width), static_cast<uint32_t>(height)) !=
          0 ||
      SIF_ES_JBIGCoreSetStripeLines(core, static_cast<uint32_t>(height)) != 0 ||
      SIF_ES_JBIGCoreSetOutput(core, ByteOut, e) != 0 || SIF_ES_JBIGCoreBegin(core) != 0 ||
      SIF_ES_JBIGCoreStart(core) != 0)
    return -1;
  // The streams are opened last, so a size the coder refuses leaves them unopened.
  if (ES_StreamGroupSetActive(e->output, 1) != 0 || ES_StreamGroupOpenAll(e->output) != 0)
    return -1;
  return 0;
}

// Codes plane 0 only. What the coder releases for a line is written as a chunk at once; if it
// holds everything back, no chunk is written. The line goes to the store only after success.
int PutPixelLine(ES_Codec* c, ES_PixelLine* line) {
  JBIGEncoder* e = Self(c);
  if (line == nullptr || e->buffer == nullptr) return -1;
  // The header chunk after StartPage.
  if (FlushPending(e) != 0) return -1;
  if (SIF_ES_JBIGCoreEncodeLine(&e->core, line->planes[0]) != 0) return -1;
  ++e->lines;
  if (e->writeFailed || FlushPending(e) != 0) return -1;
  ES_LineStorePutPixelLine(e->store, line);
  return 0;
}

// Span lines do not pass through the coder: they are expanded to pixels and written as
// bytesPerLine plain bytes without a chunk head.
int PutLine(ES_Codec* c, ES_SpanLine* line) {
  JBIGEncoder* e = Self(c);
  if (line == nullptr) return -1;
  ++e->lines;
  if (ES_SpanLineToPixels(line, e->format[1]) != 0) return -1;
  if (ES_StreamGroupWrite(e->output, 0, line->pixels, e->bytesPerLine) != 0) return -1;
  ES_LineStorePutSpanLine(e->store, line);
  e->total += e->bytesPerLine;
  return 0;
}

int EndPage(ES_Codec* c) {
  JBIGEncoder* e = Self(c);
  int rc = 0;
  // Finish may still push out the last bytes of an open stripe, so it must run before the final
  // flush, and both before the buffer is given back.
  if (SIF_ES_JBIGCoreFinish(&e->core) != 0 || e->writeFailed || FlushPending(e) != 0) rc = -1;
  GiveBackBuffer(e);
  if (rc != 0) return rc;
  return ES_StreamGroupCloseAll(e->output) != 0 ? -2 : 0;
}

// The output group and the two maps are not released here; only the line store, the page buffer
// and the encoder itself are.
int Destroy(ES_Codec* c) {
  JBIGEncoder* e = Self(c);
  GiveBackBuffer(e);
  ES_LineStoreRelease(e->store);
  ES_Sys_Free(e->sys, e);
  return 0;
}

ParameterSet MakeSet(int32_t depth, int32_t tagWord, const int32_t* format) {
  ParameterSet p{};
  p.depth = depth;
  p.tagWord = tagWord;
  if (format != nullptr) std::memcpy(p.format, format, sizeof p.format);
  else p.format[0] = -1;
  return p;
}

}  // namespace

// Writes a tag and the count, low byte first, and returns the length used; out needs room for five
// bytes. 200 becomes 0xA1 0xC8 and 300 becomes 0xA2 0x2C 0x01, while 0x7FFF already takes the
// four-byte form, 0xA4 0xFF 0x7F 0x00 0x00.
int SIF_ES_TypedLength(uint32_t count, uint8_t* out) {
  if (count < 256) {
    out[0] = 0xA1;
    out[1] = static_cast<uint8_t>(count);
    return 2;
  }
  if (count < 0x7FFF) {
    out[0] = 0xA2;
    out[1] = static_cast<uint8_t>(count);
    out[2] = static_cast<uint8_t>(count >> 8);
    return 3;
  }
  out[0] = 0xA4;
  for (int i = 0; i < 4; ++i) out[1 + i] = static_cast<uint8_t>(count >> (8 * i));
  return 5;
}

// The entries are positional and must follow the member order of ES_CodecOps.
void SIF_ES_JBIGEncoderInitOps(ES_CodecOps* ops) {
  *ops = {SetPageMode, EndPageMode,         StartPage, EndPage,      ES_CodecNoLine,
          ES_CodecNoPixelLine, PutLine, PutPixelLine, Destroy};
}

ES_Codec* SIF_ES_JBIGEncoderCreate(const ES_BufferNeeds* needs, int32_t inputKind, int32_t bits1,
                                   int32_t tagDesc1, const int32_t* format1, int32_t bits2,
                                   int32_t tagDesc2, const int32_t* format2,
                                   ES_LineStore* lineStore, ES_StreamGroup* output,
                                   const uint8_t* tagMap16, const uint8_t* byteMap256,
                                   ES_Sys* sys) {
  if (lineStore == nullptr || output == nullptr) return nullptr;
  auto* e = static_cast<JBIGEncoder*>(ES_Sys_Alloc(sys, sizeof(JBIGEncoder)));
  if (e == nullptr) return nullptr;
  // Leaves active and buffer null, so Destroy works even if no page was ever started. A page mode
  // must be selected before StartPage, which reads the depth through active.
  std::memset(static_cast<void*>(e), 0, sizeof *e);
  SIF_ES_JBIGEncoderInitOps(&e->pub.ops);
  e->needs = needs;
  e->store = lineStore;
  e->sys = sys;
  e->output = output;
  // The maps are kept as pointers, as is needs, so they must outlive the encoder; the two formats
  // are copied by MakeSet.
  e->map16 = tagMap16;
  e->map256 = byteMap256;
  e->inputKind = inputKind;
  e->sets[0] = MakeSet(bits1, tagDesc1, format1);
  e->sets[1] = MakeSet(bits2, tagDesc2, format2);
  e->pageMode = ES_NO_PAGE_MODE;
  return &e->pub;
}
