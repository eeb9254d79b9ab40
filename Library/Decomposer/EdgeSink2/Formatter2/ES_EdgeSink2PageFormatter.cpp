// The ALLA2 and LRLE2 page formatters.
#include "Library/Decomposer/EdgeSink2/Formatter2/ES_EdgeSink2PageFormatter.h"

#include <cstring>

#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "Library/Decomposer/EdgeSink2/ES_Codec2Registry.h"
#include "rast/stream/ES_Stream.h"
#include "rast/sys/ES_Sys.h"

namespace {

// Failure points of the modules' messages.
enum : int {
  // Each run counts on from its first value: the spec checks are 101 to 107, creation 201 to 203
  // and the page start 301. An entry put inside a run renumbers those after it.
  kPointCheckCodec = 101,
  kPointCheckBitsA,
  kPointCheckBitsB,
  kPointCheckTagA,
  kPointCheckTagB,
  kPointCheckTypeB,
  kPointCheckTypeA,
  kPointNoRecord = 201,
  kPointSpec,
  kPointCodec,
  kPointNoPageMode = 301,
};

// A spec with this mode passes TagModeOk, but WriteHeader answers -1 for it, so no page gets past
// StartPage.
constexpr int32_t kTagModeNoTags = 255;
// Goes into the header as it stands; it is not multiplied by the unit as the per-pixel sizes are.
constexpr int32_t kSeparationHeaderWord = 8;

using Formatter = ES_EdgeSink2PageFormatter;
// The cast holds only while base is the first member of the formatter.
Formatter* Self(ES_Sink* s) { return reinterpret_cast<Formatter*>(s); }

const char* Module(const Formatter* f) {
  return f->lrle2 ? ES_EDGESINK2_LRLE_MODULE : ES_EDGESINK2_ALLA_MODULE;
}

// Only the low byte is tested: 0x02000008 has mode 8 and passes, and its top byte is left for
// SetPageMode to pick out.
bool TagModeOk(int32_t tagWord) {
  const int32_t mode = tagWord & 0xFF;
  return mode == 0 || mode == 8 || mode == kTagModeNoTags;
}

// The first failing check decides the logged point and the rest are not run. Both sets must pass,
// since SetPageMode may select either one later. Either codec id is accepted for either format;
// the module only labels the message.
int CheckSpec(const ES_SinkSpec* spec, ES_Sys* services, const char* module) {
  auto refuse = [&](int point) {
    ES_LogFatal(services, module, point);
    return 0;
  };
  if (spec->codecId != ES_CODEC_ALLA2 && spec->codecId != ES_CODEC_LRLE2)
    return refuse(kPointCheckCodec);
  if (spec->setA.depth != 8) return refuse(kPointCheckBitsA);
  if (spec->setB.depth != 8) return refuse(kPointCheckBitsB);
  if (!TagModeOk(spec->setA.tagWord)) return refuse(kPointCheckTagA);
  if (!TagModeOk(spec->setB.tagWord)) return refuse(kPointCheckTagB);
  const int32_t typeB = spec->setB.format[ES_FMT_TYPE], typeA = spec->setA.format[ES_FMT_TYPE];
  // Set B's type is tested before set A's, so a bad type in both logs point 106, not 107.
  if (typeB < 0 || typeB > ES_COLOR_KCMY) return refuse(kPointCheckTypeB);
  if (typeA < 0 || typeA > ES_COLOR_KCMY) return refuse(kPointCheckTypeA);
  return 1;
}

// Shifting byte by byte gives the same result on a host of either byte order: 0x01020304 becomes
// 1, 2, 3, 4.
void PutBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// The header bytes of either format.
void EncodeHeader(const Formatter* f, uint32_t value, uint8_t out[ES_PAGE_HEADER_BYTES]) {
  // Clearing first supplies the zero fields: bytes 12 to 15 for LRLE2, bytes 12 and 13 for ALLA2.
  std::memset(out, 0, ES_PAGE_HEADER_BYTES);
  if (f->lrle2) {
    PutBE32(out, static_cast<uint32_t>(f->width));
    PutBE32(out + 4, static_cast<uint32_t>(f->height));
    PutBE32(out + 8, value);
  } else {
    std::memcpy(out, ES_ALLA2_PAGE_MAGIC, 4);
    PutBE32(out + 4, static_cast<uint32_t>(f->width));
    PutBE32(out + 8, static_cast<uint32_t>(f->height));
    // Only the low 16 bits of the value are kept; 32 gives the bytes 0 and 32.
    out[14] = static_cast<uint8_t>(value >> 8);
    out[15] = static_cast<uint8_t>(value);
  }
}

// The header of the page: what each stream's pixels are, in bits (ALLA2)
// or bytes (LRLE2).
int WriteHeader(Formatter* f) {
  // Tested before the stream count, so this mode fails even a five-stream ALLA2 page, which would
  // get no header.
  if (f->selectedTagMode == kTagModeNoTags) return -1;
  const bool tagged = f->selectedTagMode != 0;
  const int32_t type = f->formatCopy[ES_FMT_TYPE];
  const int32_t unit = f->lrle2 ? 1 : 8;  // bytes, or bits
  ES_StreamGroup* g = f->groups[0];
  uint8_t header[ES_PAGE_HEADER_BYTES];
  int32_t perPixel;
  // The layout is read from the writer group's active count, so the codec must have started the
  // page before this runs.
  switch (ES_StreamGroupActive(g)) {
    case 1:
      // Tags add a byte to RGB and to the one-channel types, but KCMY stays at 4. Tagged RGB is
      // thus 4 * 8 = 32 for ALLA2 and 4 for LRLE2; untagged RGB is 24 and 3.
      if (type == ES_COLOR_RGB || type == ES_COLOR_RGB2) perPixel = tagged ? 4 : 3;
      else if (type == ES_COLOR_KCMY) perPixel = 4;
      else if (type == ES_COLOR_GRAY || type == ES_COLOR_BLACK) perPixel = tagged ? 2 : 1;
      else return 1;
      break;
    case 4:
      if (type != ES_COLOR_GRAY && type != ES_COLOR_BLACK && type != ES_COLOR_KCMY) return 1;
      // Each plane holds one component, with a tag byte beside it when tagged: 16 or 8 for ALLA2,
      // 2 or 1 for LRLE2.
      perPixel = tagged ? 2 : 1;
      break;
    case 5:
      if (type != ES_COLOR_GRAY && type != ES_COLOR_BLACK && type != ES_COLOR_KCMY) return 1;
      // Five-stream ALLA2 pages carry no header at all, and that counts as success.
      if (!f->lrle2) return 0;
      // The symbol stream alone says what the page is.
      EncodeHeader(f, kSeparationHeaderWord, header);
      return ES_StreamGroupWrite(g, 0, header, ES_PAGE_HEADER_BYTES) == 0 ? 0 : -1;
    default:
      // Other stream counts, 2 for example, also get no header and succeed.
      return 0;
  }
  EncodeHeader(f, static_cast<uint32_t>(perPixel * unit), header);
  return ES_StreamGroupWriteAll(g, header, ES_PAGE_HEADER_BYTES) == 0 ? 0 : -1;
}

// The stream names of the page by its plane layout; false for a colour type
// that has none.
bool StreamNames(const Formatter* f, const char* const** suffixes,
                 const char* const** extensions) {
  // The tables are static because the caller receives pointers into them, which must outlive this
  // call.
  static const char* const kOne[1] = {"ala"};
  static const char* const kPlanes[4] = {"al2", "al2", "al2", "al2"};
  static const char* const kSeparate[5] = {"i", "0", "1", "2", "3"};
  static const char* const kGray[1] = {"_gray"};
  static const char* const kBlack[1] = {"_k"};
  static const char* const kRgb[1] = {"_RGB"};
  static const char* const kBgr[1] = {"_BGR"};
  // The row is the format's order word and the column is the stream: order 3 names stream 0 "_k",
  // then "_c", "_m" and "_y".
  static const char* const kKcmyOrders[4][4] = {
      {"_c", "_m", "_y", "_k"}, {"_y", "_m", "_c", "_k"},
      {"_k", "_y", "_m", "_c"}, {"_k", "_c", "_m", "_y"}};
  // A layout of 0, as when no match parameters were given to Create, falls through to the single
  // "ala" stream.
  const int32_t planeMode = f->selectedMatch != nullptr ? f->selectedMatch->word[0] : 0;
  const int32_t type = f->formatCopy[ES_FMT_TYPE];
  const int32_t order = f->formatCopy[ES_FMT_ORDER];
  *suffixes = nullptr;
  switch (planeMode) {
    case 4:
      *extensions = kPlanes;
      switch (type) {
        case ES_COLOR_GRAY: *suffixes = kGray; return true;
        case ES_COLOR_BLACK: *suffixes = kBlack; return true;
        case ES_COLOR_RGB:
        case ES_COLOR_RGB2:
          if (order != 0 && order != 1) return false;
          *suffixes = order == 0 ? kRgb : kBgr;
          return true;
        case ES_COLOR_KCMY:
          if (order < 0 || order > 3) return false;
          *suffixes = kKcmyOrders[order];
          return true;
        default:
          return false;
      }
    case 5:
      *extensions = kSeparate;
      return true;
    default:
      *extensions = kOne;
      return true;
  }
}

int StartJob(ES_Sink* sink, int32_t*, int32_t) {
  Formatter* f = Self(sink);
  f->pageCount = 0;
  f->secondCounter = 0;
  return 0;
}

int EndJob(ES_Sink*, int32_t) { return 0; }

int SetPageMode(ES_Sink* sink, int32_t flag, const DCP_PageRecord* page) {
  Formatter* f = Self(sink);
  // The reference is into the formatter's own copy of the spec, so selectedFormat stays valid for
  // the formatter's life.
  const ES_PageModeSet& set = flag != 0 ? f->spec.setA : f->spec.setB;
  f->pageModeFlag = flag;
  f->selectedDepth = set.depth;
  f->selectedTagMode = set.tagWord & 0xFF;
  // The cast to unsigned keeps the shift from spreading the sign: 0xFF000000 gives 255, not -1.
  f->selectedTagOrder = static_cast<int32_t>(static_cast<uint32_t>(set.tagWord) >> 24);
  f->selectedFormat = set.format;
  f->selectedMatch = &f->match[flag != 0 ? 0 : 1];
  return f->codec->ops.SetPageMode(f->codec, flag,
                                   const_cast<void*>(static_cast<const void*>(page)));
}

int EndPageMode(ES_Sink* sink, int32_t reserved) {
  Formatter* f = Self(sink);
  // A null format is what StartPage tests, so each page start after this needs a new SetPageMode.
  f->selectedFormat = nullptr;
  f->selectedDepth = ES_NO_PAGE_MODE;
  return f->codec->ops.EndPageMode(f->codec, reserved);
}

int StartPage(ES_Sink* sink, void*, size_t, int32_t width, int32_t height,
              const int32_t* colour, int32_t*, int32_t*, int32_t*) {
  Formatter* f = Self(sink);
  // Without a colour array the previous page's values stay in force; with one, four words are read
  // from it.
  if (colour != nullptr) std::memcpy(f->colour, colour, sizeof f->colour);
  // Counted before any check, so a page that fails to start still takes a number.
  f->pageCount++;
  f->width = width;
  f->height = height;
  if (f->selectedFormat == nullptr) {
    ES_LogFatal(f->services, Module(f), kPointNoPageMode);
    return -1;
  }
  std::memcpy(f->formatCopy, f->selectedFormat, sizeof f->formatCopy);
  f->bytesPerLine = width * f->formatCopy[ES_FMT_CHANNELS];
  const char* const* suffixes;
  const char* const* extensions;
  // Names are settled before the codec starts, so a colour type or order without a name returns 1
  // with no stream opened by this page.
  if (!StreamNames(f, &suffixes, &extensions)) return 1;
  int r = ES_StreamOutputSetNameParts(f->jobWriter, suffixes, extensions);
  if (r != 0) return r;
  r = f->codec->ops.StartPage(f->codec, width, height, f->colour);
  if (r != 0) return r;
  // The header must go in after the codec opens the streams and before the first PutLine, because
  // it has to lead each stream.
  r = WriteHeader(f);
  // The codec opened the page's streams; a page that goes no further must
  // not leave them open.
  if (r != 0) ES_StreamGroupCloseAll(f->groups[0]);
  return r;
}

int EndPage(ES_Sink* sink) {
  Formatter* f = Self(sink);
  const int coded = f->codec->ops.EndPage(f->codec);
  // Only negative codec results are failures; a positive one lets the page go on.
  if (coded < 0) return coded;
  ES_StreamGroup* writer = f->groups[0];
  ES_StreamGroup* reader = f->groups[1];
  // The reader group must cover as many streams as the codec wrote, and has to know this before it
  // opens them.
  if (ES_StreamGroupSetActive(reader, ES_StreamGroupActive(writer)) != 0) return -1;
  if (ES_StreamGroupOpenAll(reader) != 0) {
    // Closes whichever members did open before the failure.
    ES_StreamGroupCloseAll(reader);
    return -1;
  }
  const int32_t active = ES_StreamGroupActive(reader);
  for (int32_t i = 0; i < active; ++i) {
    const int32_t size = ES_StreamFileSize(ES_StreamGroupMember(reader, i));
    if (f->lrle2)
      ES_LogMessage(f->services, "Page(%d), LRLE2(%d), %d byte\n", f->pageCount - 1, i, size);
    else
      ES_LogMessage(f->services, "Page(%d), ALLA2(%d), %d byte\n", f->pageCount - 1, i, size);
  }
  // The sizes are only logged; the group is closed again before it is handed over for delivery.
  ES_StreamGroupCloseAll(reader);
  if (ES_StreamOutputPrepare(f->jobWriter) != 0) return -1;
  if (ES_StreamOutputDeliver(f->jobWriter, reader) != 0) return -1;
  return ES_StreamOutputPageDone(f->jobWriter) == 0 ? 0 : -1;
}

ES_SpanLine* GetLine(ES_Sink* sink) {
  Formatter* f = Self(sink);
  return f->codec->ops.GetLine(f->codec);
}

int PutLine(ES_Sink* sink, ES_SpanLine* line) {
  Formatter* f = Self(sink);
  // Narrows the codec's result: negative becomes 1, anything else 0.
  return f->codec->ops.PutLine(f->codec, line) < 0 ? 1 : 0;
}

int Destroy(ES_Sink* sink) {
  Formatter* f = Self(sink);
  // The codec goes first, while the record that holds its pointer and the match parameters given
  // to it still exists. The groups and the job writer are not destroyed here.
  const int result = f->codec->ops.Destroy(f->codec) != 0 ? 1 : 0;
  ES_Sys_Free(f->services, f);
  return result;
}

void InitOps(Formatter* f) {
  // The initialisers are positional, so their order must follow the fields of the operation table.
  f->base.ops = {StartJob, EndJob, SetPageMode, EndPageMode, StartPage,
                 EndPage, GetLine, PutLine, Destroy};
  // Writes into the codec, so both the codec and the spec copy must be in place.
  ES_Codec2InitOps(&f->codec->ops, &f->spec);
}

Formatter* Create(bool lrle2, const ES_SinkSpec* spec, ES_LineStore* store,
                  const ES_MatchParams* matchPair, ES_StreamGroup* const groups[5],
                  ES_StreamOutput* jobWriter, const uint8_t* tagMap16,
                  const uint8_t* byteMap256, ES_Sys* services) {
  const char* module = lrle2 ? ES_EDGESINK2_LRLE_MODULE : ES_EDGESINK2_ALLA_MODULE;
  // These refusals are silent, unlike the later ones, which log a point.
  if (spec == nullptr || groups == nullptr || store == nullptr || jobWriter == nullptr)
    return nullptr;
  auto* f = static_cast<Formatter*>(ES_Sys_Alloc(services, sizeof(Formatter)));
  if (f == nullptr) {
    ES_LogFatal(services, module, kPointNoRecord);
    return nullptr;
  }
  *f = Formatter{};
  f->lrle2 = lrle2;
  if (!CheckSpec(spec, services, module)) {
    ES_LogFatal(services, module, kPointSpec);
    ES_Sys_Free(services, f);
    return nullptr;
  }
  f->services = services;
  f->store = store;
  f->spec = *spec;
  // Without a pair both entries stay zero from the initialisation above.
  if (matchPair != nullptr) {
    f->match[0] = matchPair[0];
    f->match[1] = matchPair[1];
  }
  for (int i = 0; i < 5; ++i) f->groups[i] = groups[i];
  f->jobWriter = jobWriter;
  f->selectedDepth = ES_NO_PAGE_MODE;
  const ES_SinkSpec& c = f->spec;
  // The codec holds a line-store reference of its own and gives it back in
  // its Destroy.
  ES_LineStoreAddRef(store);
  f->codec = ES_Codec2Create(c.codecId, c.planeMode, ES_KIND_SPAN, c.setA.depth, c.setA.tagWord,
                             c.setA.format, &f->match[0], c.setB.depth, c.setB.tagWord,
                             c.setB.format, &f->match[1], store, f->groups[0], nullptr, tagMap16,
                             byteMap256, services);
  // No codec exists to give back the reference just taken, so it is released here before the
  // record is freed.
  if (f->codec == nullptr) {
    ES_LogFatal(services, module, kPointCodec);
    ES_LineStoreRelease(store);
    ES_Sys_Free(services, f);
    return nullptr;
  }
  InitOps(f);
  return f;
}

}  // namespace

// The two resolutions are accepted and ignored.
ES_EdgeSink2PageFormatter* ES_EdgeSink2ALLACreate(
    const ES_SinkSpec* spec, ES_LineStore* store, int32_t, int32_t,
    const ES_MatchParams* matchPair, ES_StreamGroup* const groups[5], ES_StreamOutput* jobWriter,
    const uint8_t* tagMap16, const uint8_t* byteMap256, ES_Sys* services) {
  return Create(false, spec, store, matchPair, groups, jobWriter, tagMap16, byteMap256, services);
}

ES_EdgeSink2PageFormatter* ES_EdgeSink2LRLECreate(
    const ES_SinkSpec* spec, ES_LineStore* store, int32_t, int32_t,
    const ES_MatchParams* matchPair, ES_StreamGroup* const groups[5], ES_StreamOutput* jobWriter,
    const uint8_t* tagMap16, const uint8_t* byteMap256, ES_Sys* services) {
  return Create(true, spec, store, matchPair, groups, jobWriter, tagMap16, byteMap256, services);
}

void ES_EdgeSink2ALLAInitOps(ES_EdgeSink2PageFormatter* f) { InitOps(f); }
void ES_EdgeSink2LRLEInitOps(ES_EdgeSink2PageFormatter* f) { InitOps(f); }

int ES_EdgeSink2ALLACheckSpec(const ES_SinkSpec* spec, ES_Sys* services) {
  return CheckSpec(spec, services, ES_EDGESINK2_ALLA_MODULE);
}
int ES_EdgeSink2LRLECheckSpec(const ES_SinkSpec* spec, ES_Sys* services) {
  return CheckSpec(spec, services, ES_EDGESINK2_LRLE_MODULE);
}

// Reads only the format flag, writer group, page size, tag mode and format copy, so it works on a
// record without a codec.
int ES_EdgeSink2ALLAWritePageHeader(ES_EdgeSink2PageFormatter* f) { return WriteHeader(f); }
int ES_EdgeSink2LRLEWritePageHeader(ES_EdgeSink2PageFormatter* f) { return WriteHeader(f); }
