// The Quorin pass-through encoder.
#include "rast/sif/SIF_ES_QuorinEncoder.h"

#include <cstring>

#include "Library/Decomposer/EdgeSink/Codec/ES_CodecDefaults.h"
#include "rast/sif/SIF_ES_CodecFrame.h"
#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "rast/sys/ES_Sys.h"

namespace {

// Passes page lines through to a writer uncompressed and counts the bytes sent. Creation stores
// two parameter sets; a page mode must make one of them active before StartPage, which works out
// the bytes per line that every later write uses. Span lines are first expanded to pixels, pixel
// lines go out directly, and each line returns to the line store once it is written. EndPage
// resets the writers and answers with the page's byte count.
constexpr int kTypeLine = 177;
constexpr int kChannelsLine = 183;
constexpr int kOtherLine = 190;
constexpr int kStartPageLine = 252;
constexpr int32_t kLineSlack = 6;

struct ParameterSet {
  int32_t depth;
  int32_t tagWord;
  int32_t format[4];
};

struct Quorin {
  // Must stay the first member: Self casts the ES_Codec pointer that callers hold back to the
  // whole object.
  ES_Codec pub;
  const ES_BufferNeeds* needs;
  ES_LineStore* store;
  ES_Writer* output;
  // May be null. Both writers are borrowed: EndPage resets them, but Destroy does not release
  // them.
  ES_Writer* second;
  ES_Sys* sys;
  int32_t param;
  int32_t inputKind;
  ParameterSet sets[2];
  int32_t pageMode;
  // Null after creation; the line methods refuse lines while it is.
  const ParameterSet* active;
  int32_t format[4];
  int32_t width, height;
  int32_t bytesPerLine;
  // Kept in 64 bits because a page may exceed what the int result of EndPage can hold.
  int64_t total;
  uint8_t* lineBuffer;  // taken for the page as the printer's driver always did
  int32_t lines;
};

Quorin* Self(ES_Codec* c) { return reinterpret_cast<Quorin*>(c); }

int SetPageMode(ES_Codec* c, int32_t flag, void*) { return SIF_ES_SelectPageMode(Self(c), flag); }

int EndPageMode(ES_Codec* c, int32_t) { return SIF_ES_LeavePageMode(Self(c)); }

// Clearing the pointer lets StartPage, EndPage and Destroy all call this without freeing a block
// twice.
void GiveBackBuffer(Quorin* q) {
  if (q->lineBuffer != nullptr) ES_Sys_Free(q->sys, q->lineBuffer);
  q->lineBuffer = nullptr;
}

int StartPage(ES_Codec* c, int32_t width, int32_t height, const int32_t* format) {
  Quorin* q = Self(c);
  if (SIF_ES_CheckPageFormat(q, format, SIF_ES_QUORIN_MODULE,
                             {kTypeLine, kChannelsLine, kOtherLine, kStartPageLine}) != 0)
    return -1;
  if (width <= 0 || height < 0) return -1;
  std::memcpy(q->format, format, sizeof q->format);
  q->width = width;
  q->height = height;
  // A plane line has one sample per pixel, other input has format[1] of them. The product is
  // formed in 64 bits so that a wide page cannot overflow it.
  const int64_t samples =
      q->inputKind == ES_KIND_PLANES ? width : static_cast<int64_t>(width) * format[1];
  // One-bit samples round up to whole bytes: 100 samples take 13 bytes, while at any other depth
  // they take 100.
  const int64_t bytes = q->active->depth == 1 ? (samples + 7) / 8 : samples;
  // Leaving room for the slack here keeps the 32-bit addition in the allocation below from
  // overflowing.
  if (samples <= 0 || bytes > INT32_MAX - kLineSlack) return -1;
  q->bytesPerLine = static_cast<int32_t>(bytes);
  // Frees a buffer still held from a page that was started but not ended.
  GiveBackBuffer(q);
  q->lineBuffer = static_cast<uint8_t*>(
      ES_Sys_Alloc(q->sys, static_cast<size_t>(q->bytesPerLine + kLineSlack)));
  // Running out of memory answers 1, unlike the -1 for refused arguments.
  if (q->lineBuffer == nullptr) return 1;
  q->total = 0;
  q->lines = 0;
  return 0;
}

int Write(Quorin* q, const uint8_t* bytes) {
  // A short write counts as a failure, so total grows by whole lines only.
  if (q->output->ops.Write(q->output, bytes, q->bytesPerLine) != q->bytesPerLine) return -1;
  q->total += q->bytesPerLine;
  return q->bytesPerLine;
}

// Span lines expand to one byte per sample, so only 8-bit sets may use
// them: a one-bit page would leave as bytes, not bits.
int PutLine(ES_Codec* c, ES_SpanLine* line) {
  Quorin* q = Self(c);
  if (line == nullptr || q->active == nullptr || q->active->depth != 8) return -1;
  ++q->lines;
  if (ES_SpanLineToPixels(line, q->format[1]) != 0) return -1;
  const int r = Write(q, line->pixels);
  if (r < 0) return -1;
  // Reached only after a successful write; on failure the line is not returned to the store here.
  ES_LineStorePutSpanLine(q->store, line);
  return r;
}

// A pixel line holds the page line as it is to be printed (a packed line
// at depth 1), so its bytes per line leave unchanged.
int PutPixelLine(ES_Codec* c, ES_PixelLine* line) {
  Quorin* q = Self(c);
  if (line == nullptr || q->active == nullptr) return -1;
  ++q->lines;
  // Only the first plane pointer is used.
  const int r = Write(q, line->planes[0]);
  if (r < 0) return -1;
  ES_LineStorePutPixelLine(q->store, line);
  return r;
}

int EndPage(ES_Codec* c) {
  Quorin* q = Self(c);
  // Done before the resets, so the buffer is returned even when one of them fails.
  GiveBackBuffer(q);
  if (q->output->ops.Reset(q->output) != 0) return -2;
  if (q->second != nullptr && q->second->ops.Reset(q->second) != 0) return -3;
  // A total above INT32_MAX is reported as INT32_MAX, which keeps it from looking like a negative
  // error code.
  return q->total > INT32_MAX ? INT32_MAX : static_cast<int>(q->total);
}

int Destroy(ES_Codec* c) {
  Quorin* q = Self(c);
  GiveBackBuffer(q);
  ES_LineStoreRelease(q->store);
  ES_Sys_Free(q->sys, q);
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

void SIF_ES_QuorinEncoderInitOps(ES_Codec* codec) {
  // The initialiser is positional, so the functions must keep the order of the slots in
  // ES_CodecOps.
  codec->ops = {SetPageMode, EndPageMode,         StartPage, EndPage,      ES_CodecNoLine,
                ES_CodecNoPixelLine, PutLine, PutPixelLine, Destroy};
}

ES_Codec* SIF_ES_QuorinEncoderCreate(const ES_BufferNeeds* needs, int32_t param,
                                     int32_t inputKind, int32_t depthA, int32_t tagWordA,
                                     const int32_t* formatA, int32_t depthB, int32_t tagWordB,
                                     const int32_t* formatB, ES_LineStore* store,
                                     ES_Writer* output, ES_Writer* second, ES_Sys* services) {
  if (store == nullptr || output == nullptr) return nullptr;
  auto* q = static_cast<Quorin*>(ES_Sys_Alloc(services, sizeof(Quorin)));
  if (q == nullptr) return nullptr;
  std::memset(static_cast<void*>(q), 0, sizeof *q);
  SIF_ES_QuorinEncoderInitOps(&q->pub);
  q->needs = needs;
  // This reference is paired with the release in Destroy.
  q->store = ES_LineStoreAddRef(store);
  q->output = output;
  q->second = second;
  q->sys = services;
  q->param = param;
  q->inputKind = inputKind;
  q->sets[0] = MakeSet(depthA, tagWordA, formatA);
  q->sets[1] = MakeSet(depthB, tagWordB, formatB);
  q->pageMode = ES_NO_PAGE_MODE;
  return &q->pub;
}
