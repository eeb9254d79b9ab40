// The KDV sink (format 0x6201).
#include "rast/sif/SIF_ES_EdgeSink2KDV.h"

#include <cstring>
#include <initializer_list>

#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "Library/Decomposer/EdgeSink/Factory/ES_SinkFactory.h"
#include "Library/Decomposer/EdgeSink2/ES_Codec2Registry.h"
#include "rast/sif/SIF_ES_JBIGEncoder.h"
#include "rast/sif/SIF_ES_PageRecords.h"
#include "rast/sif/SIF_ES_Registry.h"
#include "rast/stream/ES_Stream.h"
#include "rast/sys/ES_Sys.h"

namespace {

// Turns the span lines of bi-level pages into a job stream of short tagged records with the coded
// page data between them. Creation checks the specification, puts the filters in a fixed order and
// builds a chain of filters ending in the codec; the sink's operations then mostly forward to that
// chain. For each page, StartPage writes the set-up records, PutLine feeds the chain while the
// codec fills pageData, and EndPage delivers those streams through pageReader. The page record is
// shared state: StartJob gives it defaults, SetPageMode may replace it, and StartPage writes from
// it. SetPageMode must therefore come before StartPage, and EndPage needs exactly as many lines as
// StartPage announced.
enum : int {
  kPointCreate = 145,
  kPointNoScreen = 160,
  kPointCodec = 250,
  kPointDepthA = 255,
  kPointDepthB = 259,
  kPointTagA = 265,
  kPointTagB = 271,
  kPointTypeB = 280,
  kPointTypeA = 288,
};

// The filters the sink keeps, in chain order; the halftone must be there.
constexpr int32_t kOrder[] = {SIF_FILTER_EDGE, SIF_FILTER_DIGITAL, SIF_FILTER_TONE,
                              SIF_FILTER_HALFTONE};
constexpr int kMaxStreams = 5;
constexpr uint16_t kCustomSize = 0xFF;

// The cast holds only while base stays the first member of the sink, so that both pointers have
// the same address.
SIF_ES_EdgeSink2KDV* Self(ES_Sink* s) { return reinterpret_cast<SIF_ES_EdgeSink2KDV*>(s); }

// Looks at the low byte alone: 0x0108 passes as mode 8, while 0x0101 is refused as mode 1.
bool TagModeOk(int32_t tagWord) {
  const int32_t mode = tagWord & 0xFF;
  return mode == 0 || mode == 8 || mode == 255;
}

// The braced list lives until the call ends, so its pointer is good for the write. Values that are
// not constants need a cast to uint8_t at the call, because braces refuse narrowing.
int Bytes(SIF_ES_EdgeSink2KDV* s, std::initializer_list<uint8_t> bytes) {
  return SIF_ES_WriteBytes(s->jobWriter, bytes.begin(), static_cast<uint32_t>(bytes.size()));
}

// Low byte first whatever the host's byte order: 0x1234 goes out as 34 12.
int U16(SIF_ES_EdgeSink2KDV* s, uint32_t v) {
  return Bytes(s, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
}

// Also called by the create function, so a new sink has a valid page record and zero counters
// before the first job.
int StartJob(ES_Sink* sink, int32_t*, int32_t) {
  SIF_ES_EdgeSink2KDV* s = Self(sink);
  SIF_ES_DefaultPageRecord(&s->page);
  uint8_t* r = reinterpret_cast<uint8_t*>(&s->page);
  const float zero = 0.0f;
  // The record is patched by byte offset; memcpy stores the float without relying on alignment or
  // type at that place.
  std::memcpy(r + 8, &zero, 4);
  std::memcpy(r + 12, &zero, 4);
  r[4] = 0;
  // WritePageSetup reads bytes 6 and 7 as one word, so both are set. With 2 and 0 the word cannot
  // equal kCustomSize, and a default page sends no explicit size records.
  r[6] = 2;
  r[7] = 0;
  std::memset(r + 16, 0, 2);
  std::memset(r + 20, 0, 2);
  r[24] = 3;
  r[26] = 0;
  r[28] = 0;
  r[34] = 0;
  s->jobByte = 0;
  s->pageCount = 0;
  s->setPeriod = 0;
  s->setCounter = 0;
  return 0;
}

// The job start goes out with the first page, so a job without pages writes nothing here either.
int EndJob(ES_Sink* sink, int32_t) {
  SIF_ES_EdgeSink2KDV* s = Self(sink);
  if (s->pageCount > 0) return Bytes(s, {SIF_OP_JOB_END}) == 0 ? 0 : -1;
  return 0;
}

int SetPageMode(ES_Sink* sink, int32_t flag, const DCP_PageRecord* page) {
  SIF_ES_EdgeSink2KDV* s = Self(sink);
  // Without a page record the previous one stays in force, be it the job default or that of the
  // last page mode.
  if (page != nullptr) std::memcpy(&s->page, page, sizeof s->page);
  const int32_t period = SIF_ES_PageU16(s->page, 44);
  // Only odd periods count: 3 stays 3, while 2 or 4 becomes 0. StartPage raises the counter before
  // EndPage compares it, so 0 never matches and no set end is marked.
  s->setPeriod = period % 2 == 1 ? period : 0;
  return s->chain->ops.SetPageMode(s->chain, flag, s->job);
}

int EndPageMode(ES_Sink* sink, int32_t reserved) {
  SIF_ES_EdgeSink2KDV* s = Self(sink);
  return s->chain->ops.EndPageMode(s->chain, reserved);
}

ES_SpanLine* GetLine(ES_Sink* sink) {
  SIF_ES_EdgeSink2KDV* s = Self(sink);
  return s->chain->ops.GetLine(s->chain);
}

int PutLine(ES_Sink* sink, ES_SpanLine* line) {
  SIF_ES_EdgeSink2KDV* s = Self(sink);
  if (s->spec.codecId != ES_CODEC_JBIG) {
    uint8_t head[8] = {SIF_OP_PAGE_DATA, 0xA4, SIF_TYPE_DATA};
    const int n = 3 + SIF_ES_TypedLength(static_cast<uint32_t>(s->bytesPerLine), head + 3);
    if (SIF_ES_WriteBytes(s->jobWriter, head, static_cast<uint32_t>(n)) != 0) return 2;
  }
  if (s->chain->ops.PutLine(s->chain, line) < 0) return 2;
  // Counted only after the chain took the line, since EndPage compares this number with the page
  // height.
  s->linesReceived++;
  return 0;
}

int Destroy(ES_Sink* sink) {
  SIF_ES_EdgeSink2KDV* s = Self(sink);
  if (ES_ChainDestroy(s->chain) != 0) return 1;
  ES_Sys_Free(s->services, s);
  return 0;
}

// Results are joined with OR, so one failed write makes the whole result non-zero even when later
// writes succeed.
int WriteJobRecords(SIF_ES_EdgeSink2KDV* s) {
  int r = Bytes(s, {SIF_OP_JOB_START, 0x81, SIF_TYPE_U8, static_cast<uint8_t>(s->jobByte)});
  if (s->spec.codecId == ES_CODEC_JBIG) {
    r |= Bytes(s, {0x82, SIF_TYPE_U16});
    r |= U16(s, 3);
    r |= Bytes(s, {0x83, SIF_TYPE_U16});
    r |= U16(s, 1);
  }
  return r;
}

int WritePageSetup(SIF_ES_EdgeSink2KDV* s) {
  const DCP_PageRecord& p = s->page;
  int r = Bytes(s, {SIF_OP_PAGE_SETUP});
  r |= Bytes(s, {0x91, SIF_TYPE_U8, SIF_ES_PageByte(p, 4)});
  r |= Bytes(s, {0x92, SIF_TYPE_U8, SIF_ES_PageByte(p, 26)});
  r |= Bytes(s, {0x93, SIF_TYPE_U8, SIF_ES_PageByte(p, 28)});
  r |= Bytes(s, {0x94, SIF_TYPE_U8, SIF_ES_PageByte(p, 6)});
  // Only this size code is followed by the explicit size: the words at offsets 16 and 20 as a
  // pair, then the byte at 24.
  if (SIF_ES_PageU16(p, 6) == kCustomSize) {
    r |= Bytes(s, {0x95, SIF_TYPE_U16_PAIR});
    r |= U16(s, SIF_ES_PageU16(p, 16));
    r |= U16(s, SIF_ES_PageU16(p, 20));
    r |= Bytes(s, {0x96, SIF_TYPE_U8, SIF_ES_PageByte(p, 24)});
  }
  if (s->spec.codecId == ES_CODEC_JBIG) r |= Bytes(s, {0x9C, SIF_TYPE_U8, 0x05});
  r |= Bytes(s, {0x97, SIF_TYPE_S16_PAIR, 0, 0, 0, 0});
  r |= Bytes(s, {SIF_OP_SETUP_END});
  return r;
}

// The chain is started before anything is written, so a page format it refuses leaves the job
// stream untouched. The job records precede the set-up of the first page only.
int StartPage(ES_Sink* sink, void*, size_t, int32_t width, int32_t height,
              const int32_t* format, int32_t*, int32_t*, int32_t*) {
  SIF_ES_EdgeSink2KDV* s = Self(sink);
  if (format != nullptr) std::memcpy(s->format, format, sizeof s->format);
  s->pageCount++;
  s->setCounter++;
  // Rounds up to whole bytes at one bit per pixel: a width of 10 gives 17 / 8 = 2.
  s->bytesPerLine = (width + 7) / 8;
  s->width = width;
  s->height = height;
  s->linesReceived = 0;
  const int r = s->chain->ops.StartPage(s->chain, width, height, s->format);
  if (r != 0) return r;
  if (s->pageCount == 1 && WriteJobRecords(s) != 0) return -1;
  return WritePageSetup(s) == 0 ? 0 : -1;
}

int EndPage(ES_Sink* sink) {
  SIF_ES_EdgeSink2KDV* s = Self(sink);
  // A page with missing or surplus lines is refused before the codec finishes it and before any
  // page data reaches the job stream.
  if (s->linesReceived != s->height) return -1;
  const int coded = s->chain->ops.EndPage(s->chain);
  if (coded < 0) return coded;
  ES_StreamGroup* reader = s->pageReader;
  // The reader must cover as many streams as the codec filled, or the loop and the delivery below
  // would work on a different number.
  if (ES_StreamGroupSetActive(reader, ES_StreamGroupActive(s->pageData)) != 0) return -1;
  if (ES_StreamGroupOpenAll(reader) != 0) {
    ES_StreamGroupCloseAll(reader);
    return -1;
  }
  const int32_t active = ES_StreamGroupActive(reader);
  for (int32_t i = 0; i < active; ++i) {
    // The limit is tested inside the loop, so with six active streams five are logged before the
    // page is refused.
    if (i >= kMaxStreams) {
      ES_StreamGroupCloseAll(reader);
      return -1;
    }
    ES_LogMessage(s->services, "Page(%d), JBIG(%d), %d byte\n", s->pageCount - 1, i,
                  ES_StreamFileSize(ES_StreamGroupMember(reader, i)));
  }
  // The streams were opened just to log their sizes; they are closed again before the output takes
  // over the reader.
  ES_StreamGroupCloseAll(reader);
  int r = ES_StreamOutputPrepare(s->jobWriter);
  if (r != 0) return r;
  r = ES_StreamOutputDeliver(s->jobWriter, reader);
  if (r != 0) return r;
  uint8_t mark = 0;
  // With a period of 3, pages one and two carry mark 0; page three carries 1 and the counter
  // starts again from 0.
  if (s->setPeriod == s->setCounter) {
    mark = 1;
    s->setCounter = 0;
  }
  if (Bytes(s, {SIF_OP_PAGE_END, SIF_OP_PAGE_END2, 0xC1, SIF_TYPE_U8, mark}) != 0) return -1;
  return ES_StreamOutputPageDone(s->jobWriter);
}

// Logs the exact reason first and the failed creation second, so the log reads from cause to
// effect.
void Refuse(ES_Sys* services, int point) {
  ES_LogFatal(services, SIF_ES_KDV_MODULE, point);
  ES_LogFatal(services, SIF_ES_KDV_MODULE, kPointCreate);
}

// Reports just the first rule broken. The two sets differ in depth: set A must be 1 bit and set B
// 8 bits.
bool CheckSpec(const ES_SinkSpec* spec, ES_Sys* services) {
  int point = 0;
  if (spec->codecId != ES_CODEC_JBIG) point = kPointCodec;
  else if (spec->setA.depth != 1) point = kPointDepthA;
  else if (spec->setB.depth != 8) point = kPointDepthB;
  else if (!TagModeOk(spec->setA.tagWord)) point = kPointTagA;
  else if (!TagModeOk(spec->setB.tagWord)) point = kPointTagB;
  else if (spec->setB.format[ES_FMT_TYPE] < 0 || spec->setB.format[ES_FMT_TYPE] > 4)
    point = kPointTypeB;
  else if (spec->setA.format[ES_FMT_TYPE] < 0 || spec->setA.format[ES_FMT_TYPE] > 4)
    point = kPointTypeA;
  if (point != 0) Refuse(services, point);
  return point == 0;
}

// Keeps the filters of kOrder, in that order; false without the halftone.
bool OrderFilters(ES_SinkSpec* spec, int32_t kinds[ES_MAX_FILTERS + 1]) {
  constexpr int kKept = sizeof kOrder / sizeof kOrder[0];
  bool present[kKept] = {};
  int32_t values[kKept] = {};
  // The list ends at the first zero id. Ids outside kOrder are dropped, and of a repeated id the
  // last value wins.
  for (int i = 0; i < ES_MAX_FILTERS && spec->filterIds[i] != 0; ++i)
    for (int k = 0; k < kKept; ++k)
      if (kOrder[k] == spec->filterIds[i]) {
        present[k] = true;
        values[k] = spec->filterValues[i];
      }
  int n = 0;
  // Rewriting in place is possible because the first pass has already saved the values. Halftone
  // with value 5 followed by edge with value 2 becomes edge 2, halftone 5.
  for (int k = 0; k < kKept; ++k)
    if (present[k]) {
      spec->filterIds[n] = kOrder[k];
      spec->filterValues[n] = values[k];
      ++n;
    }
  for (int i = n; i < ES_MAX_FILTERS; ++i) spec->filterIds[i] = spec->filterValues[i] = 0;
  for (int i = 0; i <= ES_MAX_FILTERS; ++i) kinds[i] = ES_KIND_SPAN;
  return present[kKept - 1];
}

}  // namespace

SIF_ES_EdgeSink2KDV* SIF_ES_EdgeSink2KDVCreate(const ES_SinkSpec* spec, ES_LineStore* store,
                                               int32_t, int32_t, ES_StreamGroup* pageData,
                                               ES_StreamGroup* pageReader,
                                               ES_StreamOutput* jobWriter,
                                               const uint8_t* tagMap16,
                                               const uint8_t* byteMap256, ES_Sys* services,
                                               DCP_Job* job) {
  if (spec == nullptr || pageData == nullptr || pageReader == nullptr || jobWriter == nullptr)
    return nullptr;
  if (!CheckSpec(spec, services)) return nullptr;
  // Works on a copy, so the caller's specification keeps its own filter order.
  ES_SinkSpec ordered = *spec;
  int32_t kinds[ES_MAX_FILTERS + 1];
  if (!OrderFilters(&ordered, kinds)) {
    ES_LogFatal(services, SIF_ES_KDV_MODULE, kPointNoScreen);
    ES_LogMessage(services, "Illegal screen filter!!\n");
    return nullptr;
  }
  auto* s = static_cast<SIF_ES_EdgeSink2KDV*>(ES_Sys_Alloc(services, sizeof(SIF_ES_EdgeSink2KDV)));
  if (s == nullptr) return nullptr;
  *s = SIF_ES_EdgeSink2KDV{};
  s->services = services;
  s->pageData = pageData;
  s->pageReader = pageReader;
  s->jobWriter = jobWriter;
  s->store = store;
  s->spec = ordered;
  s->job = job;
  const ES_SinkSpec& c = s->spec;
  // The codec's own line-store reference, given back by its Destroy.
  ES_LineStoreAddRef(store);
  ES_Codec* codec = ES_Codec2Create(c.codecId, c.planeMode, ES_KIND_SPAN, c.setA.depth,
                                    c.setA.tagWord, c.setA.format, nullptr, c.setB.depth,
                                    c.setB.tagWord, c.setB.format, nullptr, store, pageData,
                                    nullptr, tagMap16, byteMap256, services);
  if (codec == nullptr) {
    // No codec exists to give the reference back, so it is released here.
    ES_LineStoreRelease(store);
    ES_Sys_Free(services, s);
    return nullptr;
  }
  s->chain = ES_Filter2ChainCreate(codec, c.filterIds, c.filterValues, kinds, c.setA.depth,
                                   c.setA.tagWord, c.setA.format, c.setB.depth, c.setB.tagWord,
                                   c.setB.format, store, services);
  if (s->chain == nullptr) {
    // Destroying the codec also returns its line-store reference; releasing it here as well would
    // count it twice.
    codec->ops.Destroy(codec);
    ES_Sys_Free(services, s);
    return nullptr;
  }
  StartJob(&s->base, nullptr, 0);
  SIF_ES_EdgeSink2KDVInitOps(s);
  return s;
}

// Needs a finished chain, because the last step sets up the operations of the chain's stages too.
void SIF_ES_EdgeSink2KDVInitOps(SIF_ES_EdgeSink2KDV* s) {
  s->base.ops.StartJob = StartJob;
  s->base.ops.EndJob = EndJob;
  s->base.ops.SetPageMode = SetPageMode;
  s->base.ops.EndPageMode = EndPageMode;
  s->base.ops.StartPage = StartPage;
  s->base.ops.EndPage = EndPage;
  s->base.ops.GetLine = GetLine;
  s->base.ops.PutLine = PutLine;
  s->base.ops.Destroy = Destroy;
  ES_Filter2ChainInitOps(s->chain, &s->spec);
}
