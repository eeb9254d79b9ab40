// The Null2 encoder.
#include "Library/Decomposer/EdgeSink2/Codec2/ES_Null2Encoder.h"

#include <cstring>

#include "Library/Decomposer/EdgeSink/Codec/ES_CodecDefaults.h"
#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "rast/sys/ES_Sys.h"

namespace {

// Failure points of a page format that differs from the selected set's.
constexpr int kTypeLine = 175;
constexpr int kBytesLine = 181;
constexpr int kOtherLine = 188;
constexpr int kStartPageLine = 250;

// One of the two configurations given at creation. The format words are copied in, so
// selectedFormat can point into the codec itself and the caller's array is not needed afterwards.
struct ParameterSet {
  int32_t bits;
  int32_t tagDescriptor;
  int32_t format[4];
};

// pub has to stay the first member: callers hold its address as an ES_Codec, and Self casts that
// address straight back to the whole object.
struct Null2 {
  ES_Codec pub;
  const ES_BufferNeeds* needs;
  ES_LineStore* store;
  ES_StreamGroup* output;  // kept, never written
  void* reserved;
  ES_Sys* sys;
  int32_t planeMode;
  int32_t inputKind;
  ParameterSet sets[2];
  int32_t pageMode;
  int32_t selectedBits;
  int32_t selectedTagDescriptor;
  const int32_t* selectedFormat;  // NULL while no set is selected
  int32_t format[4];
  int32_t width;
  int32_t height;
  int32_t bytesPerLine;
  int32_t spare;
  int32_t lines;
};

Null2* Self(ES_Codec* c) { return reinterpret_cast<Null2*>(c); }

// Any non-zero mode selects the first set and zero the second. It has to run before StartPage,
// which refuses a page while selectedFormat is NULL.
int SetPageMode(ES_Codec* c, int32_t mode, void*) {
  Null2* n = Self(c);
  const ParameterSet& set = n->sets[mode != 0 ? 0 : 1];
  n->pageMode = mode;
  n->selectedBits = set.bits;
  n->selectedTagDescriptor = set.tagDescriptor;
  n->selectedFormat = set.format;
  return 0;
}

// Clearing selectedFormat makes StartPage return -1 until SetPageMode runs again; the selected
// bits and tag descriptor keep their old values.
int EndPageMode(ES_Codec* c, int32_t) {
  Null2* n = Self(c);
  n->pageMode = ES_NO_PAGE_MODE;
  n->selectedFormat = nullptr;
  return 0;
}

int StartPage(ES_Codec* c, int32_t width, int32_t height, const int32_t* format) {
  Null2* n = Self(c);
  if (n->selectedFormat == nullptr || format == nullptr) return -1;
  const int32_t* want = n->selectedFormat;
  int point = 0;
  // The first difference wins: a page whose type and channels both differ is reported as 175, not
  // 181.
  if (format[ES_FMT_TYPE] != want[ES_FMT_TYPE]) point = kTypeLine;
  else if (format[ES_FMT_CHANNELS] != want[ES_FMT_CHANNELS]) point = kBytesLine;
  else if (format[2] != want[2] || format[3] != want[3]) point = kOtherLine;
  if (point != 0) {
    // The exact point is logged first, then StartPage's own. The return comes before the copy
    // below, so a refused page leaves the earlier format, size and line count in place.
    ES_LogFatal(n->sys, ES_NULL2_ENCODER_MODULE, point);
    ES_LogFatal(n->sys, ES_NULL2_ENCODER_MODULE, kStartPageLine);
    return -1;
  }
  std::memcpy(n->format, format, sizeof n->format);
  n->width = width;
  n->height = height;
  n->bytesPerLine =
      ES_Null2BytesPerLine(n->inputKind, n->selectedBits, width, format[ES_FMT_CHANNELS]);
  n->spare = 0;
  n->lines = 0;
  return 0;
}

// There is no output, so no page can be finished.
int EndPage(ES_Codec*) { return -1; }

int PutLine(ES_Codec* c, ES_SpanLine* line) {
  Null2* n = Self(c);
  // Counted before the pointer is tested, so a NULL line counts too.
  ++n->lines;
  if (line != nullptr) ES_SpanLineToPixels(line, n->format[ES_FMT_CHANNELS]);
  return -1;
}

int Destroy(ES_Codec* c) {
  Null2* n = Self(c);
  ES_LineStoreRelease(n->store);
  ES_Sys_Free(n->sys, n);
  return 0;
}

// A NULL format leaves type -1 and zeros in the other words, so StartPage turns away a page of any
// other type.
ParameterSet MakeSet(int32_t bits, int32_t tagDesc, const int32_t* format) {
  ParameterSet p{};
  p.bits = bits;
  p.tagDescriptor = tagDesc;
  if (format != nullptr) std::memcpy(p.format, format, sizeof p.format);
  else p.format[ES_FMT_TYPE] = -1;
  return p;
}

}  // namespace

int32_t ES_Null2BytesPerLine(int32_t inputKind, int32_t bits, int32_t width,
                             int32_t bytesPerPixel) {
  // Widened to 64 bits before multiplying, so a large width cannot overflow. Ten pixels of 4 bytes
  // give 40 samples, or 10 for planes; at one bit each that is 5 bytes, or 2 after rounding up.
  const int64_t samples =
      inputKind == ES_KIND_PLANES ? width : static_cast<int64_t>(width) * bytesPerPixel;
  const int64_t bytes = bits == 1 ? (samples + 7) / 8 : samples;
  return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}

void ES_Null2EncoderInitOps(ES_CodecOps* ops) {
  *ops = {SetPageMode, EndPageMode, StartPage, EndPage, ES_CodecNoLine,
          ES_CodecNoPixelLine, PutLine, ES_CodecRefusePixelLine, Destroy};
}

ES_Codec* ES_Null2EncoderCreate(int32_t planeMode, const ES_BufferNeeds* needs, int32_t inputKind,
                                int32_t bits1, int32_t tagDesc1, const int32_t* format1,
                                ES_MatchParams*, int32_t bits2, int32_t tagDesc2,
                                const int32_t* format2, ES_MatchParams*, ES_LineStore* lineStore,
                                ES_StreamGroup* output, void* reserved, const uint8_t*,
                                const uint8_t*, ES_Sys* sys) {
  auto* n = static_cast<Null2*>(ES_Sys_Alloc(sys, sizeof(Null2)));
  if (n == nullptr) return nullptr;
  // Zeroing leaves selectedFormat NULL, so a new codec accepts no page before SetPageMode.
  std::memset(n, 0, sizeof *n);
  ES_Null2EncoderInitOps(&n->pub.ops);
  n->needs = needs;
  n->store = lineStore;
  n->output = output;
  n->reserved = reserved;
  n->sys = sys;
  n->planeMode = planeMode;
  n->inputKind = inputKind;
  n->sets[0] = MakeSet(bits1, tagDesc1, format1);
  n->sets[1] = MakeSet(bits2, tagDesc2, format2);
  n->pageMode = ES_NO_PAGE_MODE;
  return &n->pub;
}
