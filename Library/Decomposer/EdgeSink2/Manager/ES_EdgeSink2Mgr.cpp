// The pipeline manager.
#include "Library/Decomposer/EdgeSink2/Manager/ES_EdgeSink2Mgr.h"

#include "Library/Decomposer/EdgeSink/Codec/ALLA/ES_ALLADecoder.h"
#include "Library/Decomposer/EdgeSink/Distributor/ES_Distributor.h"
#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "Library/Decomposer/EdgeSink/ES_Writer.h"
#include "Library/Decomposer/EdgeSink/Factory/ES_SinkFactory.h"
#include "Library/Decomposer/EdgeSink2/ES_Codec2Registry.h"
#include "Library/Decomposer/EdgeSink2/Formatter2/ES_EdgeSink2PageFormatter.h"
#include "rast/sif/SIF_ES_EdgeSink2KDV.h"
#include "rast/sif/SIF_ES_EdgeSink2Marrow.h"
#include "rast/sif/SIF_ES_Registry.h"
#include "rast/stream/ES_Stream.h"
#include "rast/sys/ES_Sys.h"

namespace {

// Failure points of the module's messages.
enum : int {
  // The points count up from 101 to 109 in the order Create can fail, so a new one put in the
  // middle shifts the number that every later failure logs. The gap up to 201 keeps teardown's
  // point apart.
  kPointRecord = 101,
  kPointFilterNeeds,
  kPointFileCodecNeeds,
  kPointStore,
  kPointDirectSink,
  kPointFileSink,
  kPointReader,
  kPointDecoder,
  kPointDistributor,
  kPointNoDestroy = 201,
};

// This bound is tested twice, when the needs are summed and when the direct sink is made. Both
// tests must agree, or the store is sized for a different kind of sink than the one built on it.
constexpr int32_t kFirstSecondGeneration = 0x6100;
// Ids from here up are looked up in the second filter table, lower ones in the first. 0x3100, for
// example, goes to the second, has no row there, and creation is refused.
constexpr int32_t kFirstFilter2 = 0x2000;
// The renderer's line and the line in flight.
constexpr int32_t kRendererLines = 2;

void Log(ES_Sys* services, int point) { ES_LogFatal(services, ES_EDGESINK2_MGR_MODULE, point); }

// A sink that was never made counts as destroyed, so teardown can pass a half-built manager's
// members without testing them. A sink without a Destroy entry is logged and reported as -1.
int DestroySink(ES_Sys* services, ES_Sink* sink) {
  if (sink == nullptr) return 0;
  if (sink->ops.Destroy == nullptr) {
    Log(services, kPointNoDestroy);
    return -1;
  }
  return sink->ops.Destroy(sink);
}

}  // namespace

bool ES_EdgeSink2MgrSumNeeds(const ES_SinkSpec* direct, const ES_SinkSpec* file,
                             ES_BufferNeeds* out, ES_Sys* services) {
  // A direct codec without a needs row is not an error: the sum then starts from the neutral row
  // of zeros and ones. A filter or file codec without a row does fail.
  const ES_BufferNeeds* codec = ES_Codec2GetNeeds(direct->codecId);
  ES_BufferNeeds sum = codec != nullptr ? *codec : ES_BufferNeeds{0, 0, 0, 0, 0, 0, 1, 1};
  sum.inputKinds = 0;
  sum.outputKind = 0;
  // Every slot is looked up, with no stop at an unused one, so the id that marks an empty slot
  // needs a row as well.
  for (int i = 0; i < ES_MAX_FILTERS; ++i) {
    const int32_t id = direct->filterIds[i];
    const ES_BufferNeeds* row =
        id >= kFirstFilter2 ? ES_Filter2GetNeeds(id) : ES_FilterGetNeeds(id);
    if (row == nullptr || !ES_AddNeeds(sum, *row)) {
      Log(services, kPointFilterNeeds);
      ES_LogMessage(services, "Filter spec Error\n");
      return false;
    }
  }
  // The file codec never runs beside the direct chain, so its buffers are
  // shared: counts take the larger value.
  const ES_BufferNeeds* fileCodec = ES_CodecGetNeeds(file->codecId);
  if (fileCodec == nullptr || !ES_MaxNeeds(sum, *fileCodec)) {
    Log(services, kPointFileCodecNeeds);
    return false;
  }
  // The decoder is added, not shared, because a replayed page runs it together with the direct
  // chain. A codec without a decoder row adds nothing.
  const ES_BufferNeeds* decoder = ES_DecoderGetNeeds(file->codecId);
  if (decoder != nullptr) ES_AddNeeds(sum, *decoder);
  // Only first-generation sinks have needs of their own added here; for the others the codec,
  // filter and decoder rows have to cover the sink.
  if (direct->formatCode < kFirstSecondGeneration) ES_SinkAddNeeds(direct, &sum);
  // For example, a direct codec and a file codec of one span line each share 1, the decoder adds 1
  // and these add 2, which makes 4. The caller's struct is written only after this, so a failed
  // call leaves it unchanged.
  sum.spanLines += kRendererLines;
  *out = sum;
  return true;
}

ES_Sink* ES_EdgeSink2FormatterCreate(const ES_SinkSpec* spec, ES_LineStore* store,
                                     int32_t resolutionX, int32_t resolutionY,
                                     const ES_MatchParams* matchPair,
                                     ES_StreamGroup* const groups[ES_MGR_GROUPS],
                                     ES_StreamOutput* jobWriter, const uint8_t* tagMap16,
                                     const uint8_t* byteMap256, ES_Sys* services, DCP_Job* job) {
  // A format code without a case gives a null sink, which Create treats like a sink that could not
  // be made.
  switch (spec->formatCode) {
    case ES_FORMAT_MARROW: {
      // The sink takes the line-store reference of its codec itself: only
      // it knows whether a failure came before or after the codec owned it.
      SIF_ES_EdgeSink2Marrow* s = SIF_ES_EdgeSink2MarrowCreate(
          spec, store, resolutionX, resolutionY, matchPair, groups, jobWriter, tagMap16,
          byteMap256, services, job);
      return s != nullptr ? &s->base : nullptr;
    }
    case ES_FORMAT_ALLA2:
    case ES_FORMAT_LRLE2: {
      // Both create functions have the same signature and return the same formatter type, so only
      // the choice of function depends on the format. Unlike the other two cases, the job is not
      // passed on.
      ES_EdgeSink2PageFormatter* f =
          (spec->formatCode == ES_FORMAT_ALLA2 ? ES_EdgeSink2ALLACreate : ES_EdgeSink2LRLECreate)(
              spec, store, resolutionX, resolutionY, matchPair, groups, jobWriter, tagMap16,
              byteMap256, services);
      return f != nullptr ? &f->base : nullptr;
    }
    case ES_FORMAT_KDV: {
      // The page data go to the first writer group and come back through
      // its reader group.
      SIF_ES_EdgeSink2KDV* s =
          SIF_ES_EdgeSink2KDVCreate(spec, store, resolutionX, resolutionY, groups[0], groups[1],
                                    jobWriter, tagMap16, byteMap256, services, job);
      return s != nullptr ? &s->base : nullptr;
    }
    default:
      return nullptr;
  }
}

ES_Sink* ES_EdgeSink2MgrCreateDirectSink(const ES_SinkSpec* spec, ES_LineStore* store,
                                         int32_t resolutionX, int32_t resolutionY,
                                         const ES_MatchParams* matchPair,
                                         ES_StreamGroup* const groups[ES_MGR_GROUPS],
                                         ES_StreamOutput* jobWriter, const uint8_t* tagMap16,
                                         const uint8_t* byteMap256, ES_Sys* services,
                                         DCP_Job* job) {
  // First-generation sinks get only a write function taken from the job writer; the stream groups,
  // match parameters and maps are used by second-generation sinks alone.
  if (spec->formatCode < kFirstSecondGeneration) {
    ES_OutputCallback callback =
        jobWriter != nullptr ? ES_StreamOutputWriteFunction(jobWriter) : nullptr;
    return ES_SinkCreate(spec, store, 1, callback, resolutionX, resolutionY, services);
  }
  return ES_EdgeSink2FormatterCreate(spec, store, resolutionX, resolutionY, matchPair, groups,
                                     jobWriter, tagMap16, byteMap256, services, job);
}

ES_EdgeSink2Mgr* ES_EdgeSink2MgrCreate(int32_t width, int32_t height, int32_t bytesPerPixel,
                                       int32_t resolutionX, int32_t resolutionY,
                                       const ES_SinkSpec* directSpec, const ES_SinkSpec* fileSpec,
                                       const ES_MatchParams* matchPair,
                                       ES_StreamGroup* const groups[ES_MGR_GROUPS],
                                       ES_StreamOutput* jobWriter, ES_Sys* services,
                                       DCP_Job* job) {
  // Only the array of groups is checked here, not its entries. Nothing has been allocated yet, so
  // this refusal is silent and needs no cleanup.
  if (directSpec == nullptr || fileSpec == nullptr || groups == nullptr || jobWriter == nullptr)
    return nullptr;
  auto* m = static_cast<ES_EdgeSink2Mgr*>(ES_Sys_Alloc(services, sizeof(ES_EdgeSink2Mgr)));
  if (m == nullptr) {
    Log(services, kPointRecord);
    return nullptr;
  }
  *m = ES_EdgeSink2Mgr{};
  ES_OutputCallback callback = ES_StreamOutputWriteFunction(jobWriter);
  m->width = width;
  m->height = height;
  m->bytesPerPixel = bytesPerPixel;
  m->resolutionX = resolutionX;
  m->resolutionY = resolutionY;
  m->services = services;
  // The specifications are copied because the parts are handed pointers to these copies, not to
  // the caller's. The job is then set in the copy, which leaves the caller's specification as it
  // was.
  m->directSpec = *directSpec;
  m->fileSpec = *fileSpec;
  m->directSpec.job = job;

  // Everything made so far goes back; the manager's own line-store
  // reference is the last one released, so the store is freed here.
  auto fail = [&](int point) -> ES_EdgeSink2Mgr* {
    // The record was zeroed when made, so a null member means that part was not reached. The
    // distributor is missing here because it is made last: when its creation fails, there is none
    // to destroy.
    Log(services, point);
    if (m->decoder != nullptr) m->decoder->ops.Destroy(m->decoder);
    if (m->reader != nullptr) m->reader->ops.Destroy(m->reader);
    DestroySink(services, m->fileSink);
    DestroySink(services, m->directSink);
    if (m->store != nullptr) ES_LineStoreRelease(m->store);
    ES_Sys_Free(services, m);
    return nullptr;
  };

  ES_BufferNeeds needs;
  // The needs must be complete before the store is made, since it is created once, from this sum,
  // and all later parts share it.
  if (!ES_EdgeSink2MgrSumNeeds(&m->directSpec, &m->fileSpec, &needs, services)) return fail(kPointFilterNeeds);
  m->store = ES_LineStoreCreate(services, width, height, bytesPerPixel, &needs);
  if (m->store == nullptr) return fail(kPointStore);

  m->directSink = ES_EdgeSink2MgrCreateDirectSink(&m->directSpec, m->store, resolutionX, resolutionY,
                                                  matchPair, groups, jobWriter, SIF_ES_GetMap16(),
                                                  SIF_ES_GetMap256(), services, job);
  if (m->directSink == nullptr) return fail(kPointDirectSink);

  m->fileSink = ES_SinkCreate(&m->fileSpec, m->store, 0, callback, resolutionX, resolutionY, services);
  if (m->fileSink == nullptr) return fail(kPointFileSink);

  const int32_t factor = ES_CodecOutputFactor(m->fileSpec.codecId);
  if (factor < 1) return fail(kPointReader);
  // With a factor of 1 and a width of 256 this gives 1 * 256 * 4 = 1024 bytes. The factor is
  // checked first because a negative one would become a huge size in the cast, and widening before
  // the multiplication avoids 32-bit overflow.
  const size_t readerSize = static_cast<size_t>(factor) * static_cast<size_t>(width) * 4;
  m->reader = ES_WriterCreate(ES_WRITER_READER, readerSize, 4, callback, services);
  if (m->reader == nullptr) return fail(kPointReader);

  // The decoder's reference: it releases one in its Destroy.
  ES_LineStoreAddRef(m->store);
  const ES_PageModeSet& a = m->fileSpec.setA;
  const ES_PageModeSet& b = m->fileSpec.setB;
  ES_ALLADecoder* decoder = ES_ALLADecoderCreate(a.depth, a.tagWord, a.format, b.depth, b.tagWord,
                                                 b.format, m->store, m->reader, nullptr, services);
  if (decoder == nullptr) {
    // No decoder exists to give back the reference taken for it, so it is returned here. Otherwise
    // the release in fail would not be the last one and the store would stay allocated.
    ES_LineStoreRelease(m->store);
    return fail(kPointDecoder);
  }
  // The operations must be filled in before the base pointer is stored, because both teardown
  // paths destroy the decoder through that table.
  ES_ALLADecoderInitOps(decoder);
  m->decoder = &decoder->base;

  m->distributor = ES_DistributorCreate(&m->directSpec, m->directSink, &m->fileSpec, m->fileSink,
                                        m->reader, m->decoder, m->store, services);
  if (m->distributor == nullptr) return fail(kPointDistributor);
  return m;
}

int ES_EdgeSink2MgrDestroy(ES_EdgeSink2Mgr* m) {
  // A null manager is accepted and counts as success, so a caller may destroy the result of a
  // failed Create.
  if (m == nullptr) return 0;
  int result = 0;
  // Teardown goes on after a failure and keeps the first non-zero result: parts returning 0, -2
  // and -1 give -2.
  auto keep = [&](int r) {
    if (r != 0 && result == 0) result = r;
  };
  keep(DestroySink(m->services, m->directSink));
  keep(DestroySink(m->services, m->fileSink));
  if (m->reader != nullptr) keep(m->reader->ops.Destroy(m->reader));
  if (m->decoder != nullptr) keep(m->decoder->ops.Destroy(m->decoder));
  keep(ES_DistributorDestroy(m->distributor));
  // The stages have given back their references; this is the last one.
  if (m->store != nullptr && ES_LineStoreRelease(m->store) != 0) keep(-1);
  // The record is freed whatever the parts returned, so the pointer is dead after this call even
  // when the result is not 0.
  ES_Sys_Free(m->services, m);
  return result;
}

// The distributor still belongs to the manager and must not be used after Destroy. Neither this
// getter nor the forwarding calls below check for a null manager.
ES_Distributor* ES_EdgeSink2MgrGetDistributor(ES_EdgeSink2Mgr* m) { return m->distributor; }

// This and the three calls below pass their arguments and the distributor's result through
// unchanged; the manager keeps no job or page state of its own.
int ES_EdgeSink2MgrStartJob(ES_EdgeSink2Mgr* m, int32_t* outputDescriptor, int32_t reserved) {
  return ES_DistributorStartJob(m->distributor, outputDescriptor, reserved);
}
int ES_EdgeSink2MgrEndJob(ES_EdgeSink2Mgr* m, int32_t reserved) {
  return ES_DistributorEndJob(m->distributor, reserved);
}
int ES_EdgeSink2MgrSetPageMode(ES_EdgeSink2Mgr* m, int32_t flag, const DCP_PageRecord* page) {
  return ES_DistributorSetPageMode(m->distributor, flag, page);
}
int ES_EdgeSink2MgrEndPageMode(ES_EdgeSink2Mgr* m, int32_t reserved) {
  return ES_DistributorEndPageMode(m->distributor, reserved);
}
