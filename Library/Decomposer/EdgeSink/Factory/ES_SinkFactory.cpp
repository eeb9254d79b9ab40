// Factories of the older chain.
#include "Library/Decomposer/EdgeSink/Factory/ES_SinkFactory.h"

#include "Library/Decomposer/EdgeSink/Codec/ALLA/ES_ALLADecoder.h"
#include "Library/Decomposer/EdgeSink/Codec/ALLA/ES_ALLAEncoder.h"
#include "Library/Decomposer/EdgeSink/Codec/ES_NullEncoder.h"
#include "Library/Decomposer/EdgeSink/Codec/ES_SpanCodec.h"
#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21Encoder.h"
#include "Library/Decomposer/EdgeSink/Formatter/ES_EdgeSinkALLA.h"
#include "Library/Decomposer/EdgeSink/Formatter/ES_EdgeSinkALLASep.h"
#include "Library/Decomposer/EdgeSink/Formatter/ES_EdgeSinkBMP.h"
#include "Library/Decomposer/EdgeSink/Formatter/ES_EdgeSinkBONTEVA.h"
#include "Library/Decomposer/EdgeSink/Formatter/ES_EdgeSinkPDF.h"
#include "Library/Decomposer/EdgeSink/Formatter/ES_EdgeSinkTEV.h"
#include "Library/Decomposer/EdgeSink/Formatter/ES_EdgeSinkVOLMoImage.h"
#include "rast/sif/ES_FilterErrorDiffusion.h"
#include "rast/sif/ES_FilterTrapping.h"
#include "rast/sif/SIF_ES_Registry.h"

namespace {

// Maps the numeric ids of a sink spec to concrete sinks, codecs and filters and links the latter
// two into a chain. Ids from 0x1000 upward are handed to the SIF_ES functions, while smaller ones
// are resolved here by switches and two tables. A chain is built from the codec backwards, so data
// enters at the first filter and the codec is the last stage. The InitOps functions fill the
// function tables of existing objects again and must be given the same ids the objects were
// created with.
constexpr int32_t kFirstSif = 0x1000;

// Indexed directly by codec type, so the row order must stay in step with the ES_CODEC ids. The
// values are positional and follow the field order of ES_BufferNeeds. Type 3 needs its row as a
// placeholder, else the span codec would read the wrong one.
constexpr ES_BufferNeeds kCodecRows[] = {
    {7, 0, 0, 0, 0, 0, 1, 1},       // 0 Null
    {1, 0, 1, 0, 32, 3, 1, 1},      // 1 ALLA
    {1, 0, 2, 0, 32, 3, 1, 1},      // 2 Square21
    {0, 0, -1, -1, -1, -1, 1, 1},   // 3 no codec
    {1, 0, 2, 0, 0, 0, 1, 1},       // 4 span codec
};

// Indexed by filter type, from 0 to 9. There are rows for more types than ES_FilterCreate can
// build, so finding a row does not mean that the filter can be created.
constexpr ES_BufferNeeds kFilterRows[] = {
    {0, 0, 0, 0, 0, 0, 1, 1}, {1, 1, 0, 0, 0, 0, 1, 1}, {1, 2, 0, 0, 0, 0, 1, 1},
    {1, 4, 0, 0, 0, 0, 1, 1}, {2, 4, 0, 0, 0, 0, 1, 1}, {4, 2, 0, 0, 0, 0, 1, 1},
    {7, 4, 0, 2, 1, 3, 1, 1}, {7, 7, 0, 0, 0, 0, 1, 1}, {7, 4, 0, 1, 0, 0, 1, 1},
    {7, 1, 3, 0, 0, 0, 1, 1},
};

// Taken from the array sizes, so the range checks below follow when a row is added.
constexpr int32_t kCodecRowCount = sizeof kCodecRows / sizeof kCodecRows[0];
constexpr int32_t kFilterRowCount = sizeof kFilterRows / sizeof kFilterRows[0];

}  // namespace

// Chooses the sink by the format code; a null spec or an unknown code gives null. The casts
// require each concrete sink to begin with the layout of ES_Sink, because callers use the result
// through that type only.
ES_Sink* ES_SinkCreate(const ES_SinkSpec* spec, ES_LineStore* store, int32_t direct,
                       ES_OutputCallback output, int32_t resolutionX, int32_t resolutionY,
                       ES_Sys* services) {
  if (spec == nullptr) return nullptr;
  switch (spec->formatCode) {
    case ES_FORMAT_ALLA_PAGE:
      return reinterpret_cast<ES_Sink*>(
          ES_EdgeSinkALLACreate(spec, store, direct, output, resolutionX, resolutionY, services));
    case ES_FORMAT_SIF:
    case ES_FORMAT_MARROW_OLD:
      // Both formats share one creator, which receives the whole spec and can tell them apart by
      // its format code.
      return SIF_ES_SinkCreate(spec, store, direct, output, resolutionX, resolutionY, services);
    case ES_FORMAT_VOLMO:
      return reinterpret_cast<ES_Sink*>(ES_EdgeSinkVOLMoImageCreate(
          spec, store, direct, output, resolutionX, resolutionY, services));
    case ES_FORMAT_SPAN_DUMP:
      return reinterpret_cast<ES_Sink*>(ES_EdgeSinkSpanDumpCreate(
          spec, store, direct, output, resolutionX, resolutionY, services));
    case ES_FORMAT_BMP:
      return reinterpret_cast<ES_Sink*>(
          ES_EdgeSinkBMPCreate(spec, store, direct, output, resolutionX, resolutionY, services));
    case ES_FORMAT_BONTEVA:
      return reinterpret_cast<ES_Sink*>(ES_EdgeSinkBONTEVACreate(
          spec, store, direct, output, resolutionX, resolutionY, services));
    case ES_FORMAT_TEV:
      return reinterpret_cast<ES_Sink*>(
          ES_EdgeSinkTEVCreate(spec, store, direct, output, resolutionX, resolutionY, services));
    case ES_FORMAT_PDF:
      return reinterpret_cast<ES_Sink*>(
          ES_EdgeSinkPDFCreate(spec, store, direct, output, resolutionX, resolutionY, services));
    case ES_FORMAT_ALLA_SEP:
      return reinterpret_cast<ES_Sink*>(ES_EdgeSinkALLASepCreate(
          spec, store, direct, output, resolutionX, resolutionY, services));
    default:
      return nullptr;
  }
}

// The format comes as an argument and is not checked against the sink. A value other than the one
// used at creation would make the cast treat the object as a different type. The result is 1 when
// a table was filled and 0 for a null sink or unknown format; the two SIF formats return what
// their own function reports.
int ES_SinkInitOps(ES_Sink* sink, int32_t format) {
  if (sink == nullptr) return 0;
  switch (format) {
    case ES_FORMAT_ALLA_PAGE:
      ES_EdgeSinkALLAInitOps(reinterpret_cast<ES_EdgeSinkALLA*>(sink));
      return 1;
    case ES_FORMAT_SIF:
    case ES_FORMAT_MARROW_OLD:
      return SIF_ES_SinkInitOps(sink, format);
    case ES_FORMAT_VOLMO:
      ES_EdgeSinkVOLMoImageInitOps(reinterpret_cast<ES_EdgeSinkVOLMoImage*>(sink));
      return 1;
    case ES_FORMAT_SPAN_DUMP:
      ES_EdgeSinkSpanDumpInitOps(reinterpret_cast<ES_EdgeSinkSpanDump*>(sink));
      return 1;
    case ES_FORMAT_BMP:
      ES_EdgeSinkBMPInitOps(reinterpret_cast<ES_EdgeSinkBMP*>(sink));
      return 1;
    case ES_FORMAT_BONTEVA:
      ES_EdgeSinkBONTEVAInitOps(reinterpret_cast<ES_EdgeSinkBONTEVA*>(sink));
      return 1;
    case ES_FORMAT_TEV:
      ES_EdgeSinkTEVInitOps(reinterpret_cast<ES_EdgeSinkTEV*>(sink));
      return 1;
    case ES_FORMAT_PDF:
      ES_EdgeSinkPDFInitOps(reinterpret_cast<ES_EdgeSinkPDF*>(sink));
      return 1;
    case ES_FORMAT_ALLA_SEP:
      ES_EdgeSinkALLASepInitOps(reinterpret_cast<ES_EdgeSinkALLASep*>(sink));
      return 1;
    default:
      return 0;
  }
}

// Only two of the formats add requirements of their own. The other known ones return 1 and leave
// needs untouched, so 1 means that the format is known, not that something was added. A new format
// has to be listed here even if it needs nothing.
int ES_SinkAddNeeds(const ES_SinkSpec* spec, ES_BufferNeeds* needs) {
  if (spec == nullptr || needs == nullptr) return 0;
  switch (spec->formatCode) {
    case ES_FORMAT_ALLA_PAGE:
      ES_EdgeSinkALLAGetNeeds(spec, needs);
      return 1;
    case ES_FORMAT_VOLMO:
      ES_EdgeSinkVOLMoImageGetNeeds(spec, needs);
      return 1;
    case ES_FORMAT_SIF:
    case ES_FORMAT_MARROW_OLD:
    case ES_FORMAT_ALLA_SEP:
    case ES_FORMAT_PDF:
    case ES_FORMAT_TEV:
    case ES_FORMAT_BONTEVA:
    case ES_FORMAT_BMP:
    case ES_FORMAT_SPAN_DUMP:
      return 1;
    default:
      return 0;
  }
}

ES_Codec* ES_CodecCreate(int32_t type, int32_t first, int32_t second, int32_t depthA,
                         int32_t tagWordA, const int32_t* formatA, int32_t depthB,
                         int32_t tagWordB, const int32_t* formatB, ES_LineStore* store,
                         ES_Writer* output, ES_Writer* secondWriter, ES_Sys* services) {
  // Tested before the switch, so ids from 0x1000 upward never reach the cases below.
  if (type >= kFirstSif)
    return SIF_ES_OldCodecCreate(type, first, second, depthA, tagWordA, formatA, depthB, tagWordB,
                                 formatB, store, output, secondWriter, services);
  switch (type) {
    case ES_CODEC_NULL:
      return ES_NullEncoderCreate(first, second, depthA, tagWordA, formatA, depthB, tagWordB,
                                  formatB, store, output, secondWriter, services);
    // The ALLA and Square21 encoders take neither the second value nor the second writer, so both
    // arguments are dropped for them.
    case ES_CODEC_ALLA:
      return reinterpret_cast<ES_Codec*>(ES_ALLAEncoderCreate(
          first, depthA, tagWordA, formatA, depthB, tagWordB, formatB, store, output, nullptr,
          services));
    case ES_CODEC_SQ21:
      // The first value is the Square21 mode word.
      return reinterpret_cast<ES_Codec*>(ES_SQ21EncoderCreate(
          uint32_t(first), depthA, tagWordA, formatA, depthB, tagWordB, formatB, store, output,
          nullptr, services));
    case ES_CODEC_SPAN:
      // The span codec uses only the store and the two writers; depths, tag words and formats have
      // no effect on it.
      return ES_SpanCodecCreate(store, output, secondWriter, services);
    default:
      // 3 has no codec.
      return nullptr;
  }
}

// Fills the codec's table by the codec id of the spec and returns a pointer into the codec itself,
// valid as long as the codec lives. For an id without a case the table is left as it was, yet the
// pointer is still returned, so a non-null result is no proof of a filled table.
ES_CodecOps* ES_CodecInitOps(ES_Codec* codec, const ES_SinkSpec* spec) {
  if (codec == nullptr || spec == nullptr) return nullptr;
  switch (spec->codecId) {
    case ES_CODEC_NULL:
      ES_NullEncoderInitOps(codec);
      break;
    case ES_CODEC_ALLA:
      ES_ALLAEncoderInitOps(reinterpret_cast<ES_ALLAEncoder*>(codec));
      break;
    case ES_CODEC_SQ21:
      ES_SQ21EncoderInitOps(reinterpret_cast<ES_SQ21Encoder*>(codec));
      break;
    case ES_CODEC_SPAN:
      ES_SpanCodecInitOps(codec);
      break;
    case ES_CODEC_QUORIN:
      SIF_ES_OldCodecInitOps(codec, spec);
      break;
    default:
      break;
  }
  return &codec->ops;
}

// ALLA is the only codec id with a decoder here; for other ids the call does nothing.
void ES_DecoderInitOps(ES_Codec* decoder, const ES_SinkSpec* spec) {
  if (decoder != nullptr && spec != nullptr && spec->codecId == ES_CODEC_ALLA)
    ES_ALLADecoderInitOps(reinterpret_cast<ES_ALLADecoder*>(decoder));
}

// Types 0 to 4 give a row and type 5 or a negative one gives null. Type 3 has a row although
// ES_CodecCreate makes no codec for it. Rows from the local table are static and must not be
// freed.
const ES_BufferNeeds* ES_CodecGetNeeds(int32_t type) {
  if (type >= kFirstSif) return SIF_ES_OldCodecGetNeeds(type);
  return type >= 0 && type < kCodecRowCount ? &kCodecRows[type] : nullptr;
}

// The decoder shares the ALLA encoder's row, so a change to that row affects both directions.
const ES_BufferNeeds* ES_DecoderGetNeeds(int32_t type) {
  return type == ES_CODEC_ALLA ? &kCodecRows[ES_CODEC_ALLA] : nullptr;
}

const ES_BufferNeeds* ES_FilterGetNeeds(int32_t type) {
  if (type >= kFirstSif) return SIF_ES_OldFilterGetNeeds(type);
  return type >= 0 && type < kFilterRowCount ? &kFilterRows[type] : nullptr;
}

// Returns -1 for the types without a factor and for unknown ids below 0x1000, so the result has to
// be tested before it is used as a factor. Ids from 0x1000 upward give 1 without asking whether
// the id exists.
int32_t ES_CodecOutputFactor(int32_t type) {
  switch (type) {
    case ES_CODEC_NULL:
      return 1;
    case ES_CODEC_ALLA:
    case ES_CODEC_SQ21:
      return 2;
    case ES_CODEC_NONE:
    case ES_CODEC_SPAN:
      return -1;
    default:
      return type >= kFirstSif ? 1 : -1;
  }
}

// A null spec or an unknown codec id counts as 0 lines rather than as an error.
int32_t ES_CodecLineBuffers(const ES_SinkSpec* spec) {
  const ES_BufferNeeds* row = spec != nullptr ? ES_CodecGetNeeds(spec->codecId) : nullptr;
  return row != nullptr ? row->spanLines : 0;
}

// Makes one filter in front of next. The unnamed pointer argument is ignored. Each filter built
// here also receives its row from ES_FilterGetNeeds, so its type must have an entry in
// kFilterRows. An unknown type gives null and leaves next to the caller.
ES_Codec* ES_FilterCreate(int32_t type, int32_t value, int32_t inputKind, int32_t depthA,
                          const int32_t* formatA, int32_t depthB, const int32_t* formatB, void*,
                          ES_Codec* next, ES_LineStore* store, ES_Sys* services) {
  if (type >= kFirstSif)
    return SIF_ES_OldFilterCreate(type, value, inputKind, depthA, formatA, depthB, formatB, next,
                                  store, services);
  switch (type) {
    case ES_OLD_FILTER_SEP2CONTONE:
      return ES_FilterSep2ContoneCreate(ES_FilterGetNeeds(type), value, inputKind, depthA,
                                        formatA, depthB, formatB, next, store, services);
    case ES_OLD_FILTER_ERROR_DIFFUSION:
      return ES_FilterErrorDiffusionCreate(ES_FilterGetNeeds(type), value, inputKind, depthA,
                                           formatA, depthB, formatB, next, store, services);
    case ES_OLD_FILTER_TRAPPING:
      return ES_FilterTrappingCreate(ES_FilterGetNeeds(type), value, inputKind, depthA, formatA,
                                     depthB, formatB, next, store, services);
    default:
      return nullptr;
  }
}

// Destroys the stages from head to codec. It goes on after a failure so that no later stage is
// leaked, and returns the first non-zero result; an empty chain gives 0.
int ES_ChainDestroy(ES_Codec* head) {
  int result = 0;
  while (head != nullptr) {
    // Read before Destroy, because the stage may not be touched afterwards.
    ES_Codec* next = head->next;
    const int r = head->ops.Destroy(head);
    if (r != 0 && result == 0) result = r;
    head = next;
  }
  return result;
}

ES_Codec* ES_ChainCreate(const int32_t* ids, const int32_t* values, const int32_t* kinds,
                         int32_t codecType, int32_t first, int32_t second, int32_t depthA,
                         int32_t tagWordA, const int32_t* formatA, int32_t depthB,
                         int32_t tagWordB, const int32_t* formatB, ES_LineStore* store,
                         ES_Writer* output, ES_Writer* secondWriter, ES_Sys* services) {
  // The codec comes first because each filter needs its successor when it is created. Without
  // filter ids the codec alone is the chain.
  ES_Codec* head = ES_CodecCreate(codecType, first, second, depthA, tagWordA, formatA, depthB,
                                  tagWordB, formatB, store, output, secondWriter, services);
  if (head == nullptr || ids == nullptr) return head;
  // The list ends at the first 0 or after ES_MAX_FILTERS entries, so a full list needs no
  // terminator.
  int n = 0;
  while (n < ES_MAX_FILTERS && ids[n] != 0) ++n;
  // Runs backwards so that the filters end up in list order. For ids a, b, 0 the count is 2: b is
  // put before the codec, then a before b, and a becomes the head.
  for (int i = n - 1; i >= 0; --i) {
    // Values and kinds are read at the same index as the id. A null array stands for value 0 or
    // for the span kind in each stage.
    ES_Codec* f = ES_FilterCreate(ids[i], values != nullptr ? values[i] : 0,
                                  kinds != nullptr ? kinds[i] : ES_KIND_SPAN, depthA, formatA,
                                  depthB, formatB, nullptr, head, store, services);
    if (f == nullptr) {
      // The stages made so far hold line-store references and pool blocks.
      ES_ChainDestroy(head);
      return nullptr;
    }
    head = f;
  }
  return head;
}

// Walks the spec's filter ids and the linked stages side by side, so the chain must have been
// built from the same list. With two filter ids the third stage is taken to be the codec.
void ES_ChainInitOps(ES_Codec* head, const ES_SinkSpec* spec) {
  if (head == nullptr || spec == nullptr) return;
  ES_Codec* stage = head;
  for (int i = 0; i < ES_MAX_FILTERS && spec->filterIds[i] != 0 && stage != nullptr; ++i) {
    // Filters with smaller ids are only stepped over and keep the table they have.
    if (spec->filterIds[i] >= kFirstSif) SIF_ES_OldFilterInitOps(stage, spec->filterIds[i]);
    stage = stage->next;
  }
  // If the chain runs out before the ids do, there is no codec stage and nothing more is filled.
  if (stage != nullptr) ES_CodecInitOps(stage, spec);
}
