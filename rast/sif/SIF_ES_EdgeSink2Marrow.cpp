// The Marrow sink (format 0x6200).
#include "rast/sif/SIF_ES_EdgeSink2Marrow.h"

#include <cstring>

#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "Library/Decomposer/EdgeSink/Factory/ES_SinkFactory.h"
#include "Library/Decomposer/EdgeSink2/ES_Codec2Registry.h"
#include "rast/sif/SIF_ES_PageRecords.h"
#include "rast/sif/SIF_ES_RecodeGlue.h"
#include "rast/stream/ES_Stream.h"
#include "rast/sys/ES_Sys.h"

namespace {

// Failure points of the module's messages.
enum : int {
  // These points tell which rule of the specification check failed; creation then logs kPointSpec
  // after them.
  kPointCheckCodec = 101,
  kPointCheckBitsA,
  kPointCheckBitsB,
  kPointCheckTagA,
  kPointCheckTagB,
  kPointCheckTypeB,
  kPointCheckTypeA,
  kPointNoRecord = 201,
  kPointSpec,
  kPointOrder,
  kPointCodec,
  kPointNoPageMode = 301,
};

// Ids the order keeps, in chain order, and the two older ids it carries
// along (which have no second-generation stage).
constexpr int32_t kOrder[] = {0x3001, 0x3002, 0x3004, 0x3003, 9, 7};
// This id makes the whole filter list fail, whereas other ids missing from kOrder are silently
// dropped.
constexpr int32_t kRefusedFilter = 8;

// Bounds the sizes array in EndPage, so a group with more active streams is refused there.
constexpr int kMaxStreams = 5;
// Multiplied with a 64-bit value in StartPage, so a budget of 4096 gives 4,294,967,296 bytes and
// does not wrap to 0.
constexpr uint32_t kBudgetUnit = 1u << 20;  // the budget is given in MB

// Depends on base being the first member, as the operations receive a pointer to it and not to the
// sink.
SIF_ES_EdgeSink2Marrow* AsMarrow(ES_Sink* s) { return reinterpret_cast<SIF_ES_EdgeSink2Marrow*>(s); }

// The higher bits of the tag word are ignored: 0x0208 passes as mode 8, 0x0007 is refused.
bool TagModeOk(int32_t tagWord) {
  const int32_t mode = tagWord & 0xFF;
  return mode == 0 || mode == 8 || mode == 255;
}

// Writes nothing to the stream; clearing jobStarted makes the next good StartPage send the job
// records.
int StartJob(ES_Sink* sink, int32_t*, int32_t) {
  SIF_ES_EdgeSink2Marrow* s = AsMarrow(sink);
  s->pageCount = 0;
  s->jobByte = 0;
  s->jobStarted = 0;
  SIF_ES_DefaultPageRecord(&s->page);
  return 0;
}

// A job whose first page never reached the stream has no job start, so it
// gets no end of job either.
int EndJob(ES_Sink* sink, int32_t) {
  SIF_ES_EdgeSink2Marrow* s = AsMarrow(sink);
  if (s->pageCount > 0 && s->jobStarted) return SIF_ES_WriteJobEnd(s) == 0 ? 0 : -1;
  return 0;
}

int SetPageMode(ES_Sink* sink, int32_t flag, const DCP_PageRecord* page) {
  SIF_ES_EdgeSink2Marrow* s = AsMarrow(sink);
  s->pageModeFlag = flag;
  // A non-zero flag selects set A, zero selects set B. The flag is kept because EndPage recodes
  // only pages run with flag 0.
  const ES_PageModeSet& set = flag != 0 ? s->spec.setA : s->spec.setB;
  // Points into the sink's own specification, so it stays valid as long as the sink does.
  s->selectedSet = set.format;
  s->selectedDepth = set.depth;
  if (page != nullptr) std::memcpy(&s->page, page, sizeof s->page);
  return s->chain->ops.SetPageMode(s->chain, flag, s->job);
}

int EndPageMode(ES_Sink* sink, int32_t reserved) {
  SIF_ES_EdgeSink2Marrow* s = AsMarrow(sink);
  // With no set selected, StartPage refuses pages until SetPageMode is called again.
  s->selectedSet = nullptr;
  s->selectedDepth = ES_NO_PAGE_MODE;
  return s->chain->ops.EndPageMode(s->chain, reserved);
}

ES_SpanLine* GetLine(ES_Sink* sink) {
  SIF_ES_EdgeSink2Marrow* s = AsMarrow(sink);
  return s->chain->ops.GetLine(s->chain);
}

int PutLine(ES_Sink* sink, ES_SpanLine* line) {
  SIF_ES_EdgeSink2Marrow* s = AsMarrow(sink);
  if (s->chain->ops.PutLine(s->chain, line) < 0) return 2;
  // Lines the chain refuses are not counted, so EndPage sees the page as short.
  s->linesReceived++;
  return 0;
}

// Carries on after a failure: the chain, the glue and the record are each dealt with, and 1
// reports that a step went wrong. The sink is gone in either case, so it must not be destroyed a
// second time.
int Destroy(ES_Sink* sink) {
  SIF_ES_EdgeSink2Marrow* s = AsMarrow(sink);
  int result = ES_ChainDestroy(s->chain) != 0 ? 1 : 0;
  if (s->glue != nullptr && s->glue->ops.Destroy(s->glue) != 0) result = 1;
  ES_Sys_Free(s->services, s);
  return result;
}

}  // namespace

// Returns 1 for an acceptable specification and 0 for a refused one, the reverse of the
// 0-for-success results around it. It stops at the first broken rule and changes nothing.
int SIF_ES_EdgeSink2MarrowCheckSpec(const ES_SinkSpec* spec, ES_Sys* services) {
  auto refuse = [&](int point) {
    ES_LogFatal(services, SIF_ES_MARROW_MODULE, point);
    return 0;
  };
  if (spec->codecId != ES_CODEC_ALLA2 && spec->codecId != ES_CODEC_LRLE2)
    return refuse(kPointCheckCodec);
  if (spec->setA.depth != 8) return refuse(kPointCheckBitsA);
  if (spec->setB.depth != 8) return refuse(kPointCheckBitsB);
  if (!TagModeOk(spec->setA.tagWord)) return refuse(kPointCheckTagA);
  if (!TagModeOk(spec->setB.tagWord)) return refuse(kPointCheckTagB);
  const int32_t typeB = spec->setB.format[ES_FMT_TYPE], typeA = spec->setA.format[ES_FMT_TYPE];
  if (typeB < 0 || typeB > 4) return refuse(kPointCheckTypeB);
  if (typeA < 0 || typeA > 4) return refuse(kPointCheckTypeA);
  // Any other plane mode is the codec's to accept or refuse: plane mode 4
  // pages go out as one stream that holds the four planes' streams in turn.
  return 1;
}

// Rewrites the list in kOrder's order, with 0 for success and -1 for a refused id. The ids 7,
// 0x3003, 0x3001 become 0x3001, 0x3003, 7, each keeping its value. An empty list is accepted and
// gives a chain without filters.
int SIF_ES_EdgeSink2MarrowOrderFilters(ES_SinkSpec* spec, int32_t kinds[ES_MAX_FILTERS + 1]) {
  constexpr int kKept = sizeof kOrder / sizeof kOrder[0];
  bool present[kKept] = {};
  int32_t values[kKept] = {};
  for (int i = 0; i < ES_MAX_FILTERS && spec->filterIds[i] != 0; ++i) {
    const int32_t id = spec->filterIds[i];
    // Leaves before anything is rewritten, so a refused list is still as it was.
    if (id == kRefusedFilter) return -1;
    for (int k = 0; k < kKept; ++k)
      if (kOrder[k] == id) {
        // A repeated id yields one stage, with the value that came last.
        present[k] = true;
        values[k] = spec->filterValues[i];
      }
  }
  int n = 0;
  for (int k = 0; k < kKept; ++k)
    if (present[k]) {
      spec->filterIds[n] = kOrder[k];
      spec->filterValues[n] = values[k];
      ++n;
    }
  // Clears the tail, because the zero id ends the list and leftovers would otherwise be read as
  // further filters.
  for (int i = n; i < ES_MAX_FILTERS; ++i) {
    spec->filterIds[i] = 0;
    spec->filterValues[i] = 0;
  }
  // Span lines from the renderer, and span lines after every SIF filter.
  for (int i = 0; i <= ES_MAX_FILTERS; ++i) kinds[i] = ES_KIND_SPAN;
  return 0;
}

// Builds from the end of the chain forwards: codec, then the filters in front of it, then the
// recode glue. Each failure undoes just what exists by then and returns null, so the caller never
// gets a half-built sink.
SIF_ES_EdgeSink2Marrow* SIF_ES_EdgeSink2MarrowCreate(
    const ES_SinkSpec* spec, ES_LineStore* store, int32_t, int32_t,
    const ES_MatchParams* matchPair, ES_StreamGroup* const groups[5], ES_StreamOutput* jobWriter,
    const uint8_t* tagMap16, const uint8_t* byteMap256, ES_Sys* services, DCP_Job* job) {
  if (spec == nullptr || groups == nullptr) return nullptr;
  auto* s = static_cast<SIF_ES_EdgeSink2Marrow*>(
      ES_Sys_Alloc(services, sizeof(SIF_ES_EdgeSink2Marrow)));
  if (s == nullptr) {
    ES_LogFatal(services, SIF_ES_MARROW_MODULE, kPointNoRecord);
    return nullptr;
  }
  *s = SIF_ES_EdgeSink2Marrow{};
  if (!SIF_ES_EdgeSink2MarrowCheckSpec(spec, services)) {
    ES_LogFatal(services, SIF_ES_MARROW_MODULE, kPointSpec);
    ES_Sys_Free(services, s);
    return nullptr;
  }
  s->store = store;
  s->services = services;
  // Without a pair both entries keep the zeros of the cleared record; the codec is given their
  // addresses all the same.
  if (matchPair != nullptr) {
    s->match[0] = matchPair[0];
    s->match[1] = matchPair[1];
  }
  // The codec writes the first pair; the second takes the page when EndPage has it recoded.
  s->writer1 = groups[0];
  s->reader1 = groups[1];
  s->writer2 = groups[2];
  s->reader2 = groups[3];
  s->jobWriter = jobWriter;
  // Copied before the filters are reordered, so the caller's specification is not changed.
  s->spec = *spec;

  int32_t kinds[ES_MAX_FILTERS + 1];
  if (SIF_ES_EdgeSink2MarrowOrderFilters(&s->spec, kinds) != 0) {
    ES_LogFatal(services, SIF_ES_MARROW_MODULE, kPointOrder);
    ES_LogMessage(services, "Illegal screen filter!!\n");
    ES_Sys_Free(services, s);
    return nullptr;
  }
  const ES_SinkSpec& c = s->spec;
  // The codec holds a line-store reference of its own from here on and
  // gives it back in its Destroy, so every later failure path releases it
  // exactly once, through the codec.
  ES_LineStoreAddRef(store);
  ES_Codec* codec = ES_Codec2Create(c.codecId, c.planeMode, ES_KIND_SPAN, c.setA.depth,
                                    c.setA.tagWord, c.setA.format, &s->match[0], c.setB.depth,
                                    c.setB.tagWord, c.setB.format, &s->match[1], store, s->writer1,
                                    nullptr, tagMap16, byteMap256, services);
  if (codec == nullptr) {
    ES_LogFatal(services, SIF_ES_MARROW_MODULE, kPointCodec);
    // The codec that would have owned this reference was not made, so it goes back directly.
    ES_LineStoreRelease(store);
    ES_Sys_Free(services, s);
    return nullptr;
  }
  s->chain = ES_Filter2ChainCreate(codec, c.filterIds, c.filterValues, kinds, c.setA.depth,
                                   c.setA.tagWord, c.setA.format, c.setB.depth, c.setB.tagWord,
                                   c.setB.format, store, services);
  if (s->chain == nullptr) {
    // The codec is not yet part of a chain, so it is destroyed on its own.
    codec->ops.Destroy(codec);
    ES_Sys_Free(services, s);
    return nullptr;
  }
  s->glue = SIF_ES_RecodeGlueCreate(services, s->writer1, s->reader1, s->writer2, s->reader2);
  if (s->glue == nullptr) {
    // Takes the codec down with the filters, and with it the line-store reference.
    ES_ChainDestroy(s->chain);
    ES_Sys_Free(services, s);
    return nullptr;
  }
  s->job = job;
  s->selectedSet = nullptr;
  s->selectedDepth = ES_NO_PAGE_MODE;
  SIF_ES_DefaultPageRecord(&s->page);
  SIF_ES_EdgeSink2MarrowInitOps(s);
  return s;
}

// Call it only once both the chain and the glue exist, as both get their operations set here.
void SIF_ES_EdgeSink2MarrowInitOps(SIF_ES_EdgeSink2Marrow* s) {
  s->base.ops.StartJob = StartJob;
  s->base.ops.EndJob = EndJob;
  s->base.ops.SetPageMode = SetPageMode;
  s->base.ops.EndPageMode = EndPageMode;
  s->base.ops.StartPage = SIF_ES_EdgeSink2MarrowStartPage;
  s->base.ops.EndPage = SIF_ES_EdgeSink2MarrowEndPage;
  s->base.ops.GetLine = GetLine;
  s->base.ops.PutLine = PutLine;
  s->base.ops.Destroy = Destroy;
  ES_Filter2ChainInitOps(s->chain, &s->spec);
  SIF_ES_RecodeGlueInitOps(s->glue);
}

int SIF_ES_EdgeSink2MarrowStartPage(ES_Sink* sink, void*, size_t, int32_t width, int32_t height,
                                    const int32_t* colour, int32_t*, int32_t*, int32_t*) {
  SIF_ES_EdgeSink2Marrow* s = AsMarrow(sink);
  // A budget of 64 becomes 67,108,864 bytes. Without a job there are no resources to ask, and the
  // largest 64-bit value stands for no limit.
  s->budget = s->job != nullptr
                  ? static_cast<int64_t>(RES_FetchNumber(&s->job->resources, RES_KIND_NUMBERS,
                                                         s->spec.budgetResourceId)) *
                        kBudgetUnit
                  : INT64_MAX;
  // Tested before the page is counted, so this refusal has no number to give back.
  if (s->selectedSet == nullptr) {
    ES_LogFatal(s->services, SIF_ES_MARROW_MODULE, kPointNoPageMode);
    return -1;
  }
  // A null colour format leaves that of the previous page in place.
  if (colour != nullptr) std::memcpy(s->colour, colour, sizeof s->colour);
  s->width = width;
  s->height = height;
  s->linesReceived = 0;
  s->pageCount++;
  // A copy, since EndPageMode clears the selectedSet pointer.
  std::memcpy(s->setCopy, s->selectedSet, sizeof s->setCopy);
  // Anything but 5 counts as 1 here, plane mode 4 included, because such a page goes out as a
  // single stream.
  s->planeMode = s->spec.planeMode == 5 ? 5 : 1;

  // A page that fails before its set-up reaches the stream gives its number
  // back, so the stream's page numbers have no gap.
  auto failBeforeRecords = [&](int result) {
    s->pageCount--;
    return result;
  };
  int r = s->chain->ops.StartPage(s->chain, width, height, s->colour);
  if (r != 0) return failBeforeRecords(r);
  // The glue receives the address of the budget, which lies in the sink and so outlives the call.
  r = s->glue->ops.StartPage(s->glue, width, height, s->selectedDepth, s->planeMode, &s->budget);
  if (r != 0) return failBeforeRecords(r);
  // Tests the flag and not the page number, so the job records go out with the first page that
  // gets this far, even after earlier pages failed.
  if (!s->jobStarted) {
    if (SIF_ES_WriteJobRecords(s) != 0) return failBeforeRecords(-1);
    s->jobStarted = 1;
  }
  // From here on the page keeps its number even on failure, as part of its set-up may already be
  // in the stream.
  return SIF_ES_WritePageSetup(s) == 0 ? 0 : -1;
}

// Finishes the coding, picks the stream pair that holds the page, measures it, and writes header,
// data and trailer. The sizes must be known first, since the header ahead of the data carries
// their total.
int SIF_ES_EdgeSink2MarrowEndPage(ES_Sink* sink) {
  SIF_ES_EdgeSink2Marrow* s = AsMarrow(sink);
  if (s->linesReceived != s->height) return -1;
  const int coded = s->chain->ops.EndPage(s->chain);
  if (coded < 0) return coded;

  // Pages run with a non-zero flag skip recoding and use the first pair. Otherwise the result
  // names the pair to send: 0 the codec's own, 1 the recoded one; any other value fails the page.
  const int pair = s->pageModeFlag == 0
                       ? s->glue->ops.RecodePage(s->glue, s->reader1, s->writer2, 0)
                       : 0;
  ES_StreamGroup* writer;
  ES_StreamGroup* reader;
  if (pair == 0) {
    writer = s->writer1;
    reader = s->reader1;
  } else if (pair == 1) {
    writer = s->writer2;
    reader = s->reader2;
  } else {
    return -1;
  }
  // The reader takes over the writer's stream count, so that it measures and delivers exactly the
  // streams that were filled.
  if (ES_StreamGroupSetActive(reader, ES_StreamGroupActive(writer)) != 0) return -1;
  if (ES_StreamGroupOpenAll(reader) != 0) {
    ES_StreamGroupCloseAll(reader);
    return -1;
  }
  const int32_t active = ES_StreamGroupActive(reader);
  int32_t sizes[kMaxStreams] = {};
  // Five 32-bit sizes can add up to 10,737,418,235, too much for 32 bits, hence the wider sum.
  int64_t sum = 0;
  for (int32_t i = 0; i < active; ++i) {
    if (i >= kMaxStreams) {
      ES_StreamGroupCloseAll(reader);
      return -1;
    }
    sizes[i] = ES_StreamFileSize(ES_StreamGroupMember(reader, i));
    sum += sizes[i];
    ES_LogMessage(s->services, "Page(%d), ALLA2(%d), %d byte\n", s->pageCount - 1, i, sizes[i]);
  }
  ES_StreamGroupCloseAll(reader);
  const bool alla2 = s->spec.codecId == ES_CODEC_ALLA2;
  // The extra header bytes count towards the length: plane mode 1 adds SIF_ALLA2_BLOCK_BYTES
  // exactly, plane mode 5 adds 16 more.
  if (alla2) sum += SIF_ALLA2_BLOCK_BYTES - 4 + 4 * s->planeMode;
  s->glue->ops.EndPage(s->glue);
  // The header takes a 32-bit length; a larger page is refused here before the cast could cut it
  // short.
  if (sum > UINT32_MAX) return -1;

  int r = SIF_ES_WritePageHeader(s, 0, static_cast<uint32_t>(sum));
  if (alla2) {
    r += SIF_ES_WriteALLA2Header(s, 0);
    // Streams the page does not use (one-byte pixels fill two of five)
    // have size 0, not whatever the array held.
    r += SIF_ES_WritePlaneSizes(s, s->planeMode - 1, sizes);
  }
  if (r != 0) return -1;
  if (ES_StreamOutputPrepare(s->jobWriter) != 0) return -1;
  // Sends the pair chosen above, whose streams were closed after measuring.
  if (ES_StreamOutputDeliver(s->jobWriter, reader) != 0) return -1;
  if (SIF_ES_WritePageTrailer(s) != 0) return -1;
  return ES_StreamOutputPageDone(s->jobWriter) == 0 ? 0 : -1;
}
