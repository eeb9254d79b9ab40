// The SIF module's registry, maps and colour-module helpers.
#include "rast/sif/SIF_ES_Registry.h"

#include <array>
#include <cstring>

#include "rast/controller/DCP_Job.h"
#include "rast/sif/SIF_ES_EdgeSinkOld.h"
#include "rast/sif/SIF_ES_FilterDigitalFilter.h"
#include "rast/sif/SIF_ES_FilterEdgeEnhance.h"
#include "rast/sif/SIF_ES_FilterHalftone.h"
#include "rast/sif/SIF_ES_FilterTRC.h"
#include "rast/sif/SIF_ES_FilterTrapping.h"
#include "rast/sif/SIF_ES_JBIGEncoder.h"
#include "rast/sif/SIF_ES_QuorinEncoder.h"

namespace {

// Built at compile time, so the table is constant data that can be used without any set-up call.
// Entry 2 holds 0xFF and the other fifteen hold 0.
constexpr std::array<uint8_t, SIF_MAP16_SIZE> kMap16 = [] {
  std::array<uint8_t, SIF_MAP16_SIZE> m{};
  m[2] = 0xFF;
  return m;
}();

// Only byte 255 maps to something other than 0. Its value 2 is also the index of the one non-zero
// entry of kMap16.
constexpr std::array<uint8_t, SIF_MAP256_SIZE> kMap256 = [] {
  std::array<uint8_t, SIF_MAP256_SIZE> m{};
  m[255] = 2;
  return m;
}();

// Rows of the filters 0x3001 to 0x3005.
constexpr ES_BufferNeeds kFilterRow = {7, 1, 1, 0, 0, 0, 1, 1};
// Serves the halftone under its new id and under the older chain's id, because both ids create the
// same filter; a change here reaches both chains.
constexpr ES_BufferNeeds kHalftoneRow = {1, 2, 0, 1, 0, 0, 1, 1};
// Rows of the pass-through (0x1000) and JBIG (0x2101) encoders.
constexpr ES_BufferNeeds kPixelCodecRow = {2, 0, 0, 0, 0, 0, 1, 1};

// Resources of the colour converter and the Square21 encoder.
constexpr int32_t kColourTableId = 4000;
// The curve index is added to this base, so curve 3 is resource 4503.
constexpr int32_t kColourCurveBase = 4500;
// The page mode n is added to this base to pick the block.
constexpr int32_t kSq21BlockBase = 1000;
constexpr int32_t kSq21Mode = 2;
// Index of a 32-bit word inside an entry, not a byte offset: word 1 is bytes 4 to 7 of the entry.
constexpr int32_t kScaleWord = 1;

// Colour defaults.
constexpr int kWhitePoints[3] = {16, 24, 32};
// Each offset in kWhitePoints takes this pair as two 32-bit words, so the three pairs fill bytes
// 16 to 39 without a gap.
constexpr uint32_t kWhiteTemperature = 6500, kWhiteTolerance = 10;

// The target is a raw byte record, so the value is copied in with memcpy, which needs no
// alignment. The bytes land in the machine's own order.
void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void Put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

}  // namespace

// Both getters return static storage: it stays valid for the whole run and must not be freed.
const uint8_t* SIF_ES_GetMap16() { return kMap16.data(); }
const uint8_t* SIF_ES_GetMap256() { return kMap256.data(); }

// The remainder of a negative number is negative in C++, so 256 is added and the remainder taken
// again. For -1 this gives -1, then 255, and the entry returned is 2; 257 wraps to index 1 and
// returns 0.
int32_t SIF_ES_MapByte(int32_t byte) {
  const int32_t i = ((byte % SIF_MAP256_SIZE) + SIF_MAP256_SIZE) % SIF_MAP256_SIZE;
  if (i >= static_cast<int32_t>(kMap256.size())) return -1;
  return kMap256[static_cast<size_t>(i)];
}

// Passes all arguments but the id through unchanged to the filter's own constructor. The
// operations are filled in a second step, SIF_ES_FilterInitOps with the same id, which has to come
// before the stage is used. An unknown id gives nullptr.
ES_Codec* SIF_ES_FilterCreate(int32_t id, int32_t value, int32_t kind, int32_t bits1,
                              const int32_t* format1, int32_t bits2, const int32_t* format2,
                              ES_Codec* next, ES_LineStore* lineStore, ES_Sys* sys) {
  switch (id) {
    case SIF_FILTER_TRAPPING:
      return SIF_ES_FilterTrappingCreate(value, kind, bits1, format1, bits2, format2, next,
                                         lineStore, sys);
    case SIF_FILTER_EDGE:
      return SIF_ES_FilterEdgeEnhanceCreate(value, kind, bits1, format1, bits2, format2, next,
                                            lineStore, sys);
    case SIF_FILTER_TONE:
      return SIF_ES_FilterTRCCreate(value, kind, bits1, format1, bits2, format2, next, lineStore,
                                    sys);
    case SIF_FILTER_DIGITAL:
      return SIF_ES_FilterDigitalFilterCreate(value, kind, bits1, format1, bits2, format2, next,
                                              lineStore, sys);
    case SIF_FILTER_HALFTONE:
      return SIF_ES_FilterHalftoneCreate(value, kind, bits1, format1, bits2, format2, next,
                                         lineStore, sys);
    default:
      return nullptr;
  }
}

// The returned rows are static and shared between filters, so the caller neither frees nor changes
// them. An id added here also needs its case in SIF_ES_FilterCreate and SIF_ES_FilterInitOps.
const ES_BufferNeeds* SIF_ES_FilterGetNeeds(int32_t id) {
  switch (id) {
    case SIF_FILTER_TRAPPING:
    case SIF_FILTER_EDGE:
    case SIF_FILTER_TONE:
    case SIF_FILTER_DIGITAL:
      return &kFilterRow;
    case SIF_FILTER_HALFTONE:
      return &kHalftoneRow;
    default:
      return nullptr;
  }
}

// The id must be the one the stage was created with, as nothing here checks the stage's real type.
// A null stage is accepted, so the result of a failed create can be passed straight in; an unknown
// id leaves the operations as they were.
void SIF_ES_FilterInitOps(ES_Codec* stage, const ES_SinkSpec*, int32_t id) {
  if (stage == nullptr) return;
  switch (id) {
    case SIF_FILTER_TRAPPING:
      SIF_ES_FilterTrappingInitOps(stage);
      break;
    case SIF_FILTER_EDGE:
      SIF_ES_FilterEdgeEnhanceInitOps(stage);
      break;
    case SIF_FILTER_TONE:
      SIF_ES_FilterTRCInitOps(stage);
      break;
    case SIF_FILTER_DIGITAL:
      SIF_ES_FilterDigitalFilterInitOps(stage);
      break;
    case SIF_FILTER_HALFTONE:
      SIF_ES_FilterHalftoneInitOps(stage);
      break;
    default:
      break;
  }
}

ES_Codec* SIF_ES_CodecCreate(int32_t id, int32_t, int32_t inputKind, int32_t bits1,
                             int32_t tagDesc1, const int32_t* format1, ES_MatchParams*,
                             int32_t bits2, int32_t tagDesc2, const int32_t* format2,
                             ES_MatchParams*, ES_LineStore* lineStore, ES_StreamGroup* output,
                             void*, const uint8_t* tagMap16, const uint8_t* byteMap256,
                             ES_Sys* sys) {
  // The Quorin encoder is made by SIF_ES_OldCodecCreate instead, which takes writers where this
  // signature takes a stream group. The parameters left unnamed above belong to the common
  // signature, and the JBIG encoder is not given them.
  if (id != ES_CODEC_JBIG) return nullptr;
  return SIF_ES_JBIGEncoderCreate(&kPixelCodecRow, inputKind, bits1, tagDesc1, format1, bits2,
                                  tagDesc2, format2, lineStore, output, tagMap16, byteMap256, sys);
}

const ES_BufferNeeds* SIF_ES_CodecGetNeeds(int32_t id) {
  return id == ES_CODEC_QUORIN || id == ES_CODEC_JBIG ? &kPixelCodecRow : nullptr;
}

// The codec is chosen by the spec's codecId, not by an id argument, so the spec has to be the one
// the codec was created for. Without a spec the operations stay untouched.
void SIF_ES_CodecInitOps(ES_Codec* codec, const ES_SinkSpec* spec) {
  if (codec != nullptr && spec != nullptr && spec->codecId == ES_CODEC_JBIG)
    SIF_ES_JBIGEncoderInitOps(&codec->ops);
}

int32_t SIF_ES_CodecOutputFactor(int32_t) { return 1; }

// first: the codec parameter; second: the input kind.
ES_Codec* SIF_ES_OldCodecCreate(int32_t type, int32_t first, int32_t second, int32_t depthA,
                                int32_t tagWordA, const int32_t* formatA, int32_t depthB,
                                int32_t tagWordB, const int32_t* formatB, ES_LineStore* store,
                                ES_Writer* output, ES_Writer* second2, ES_Sys* services) {
  if (type != ES_CODEC_QUORIN) return nullptr;
  return SIF_ES_QuorinEncoderCreate(&kPixelCodecRow, first, second, depthA, tagWordA, formatA,
                                    depthB, tagWordB, formatB, store, output, second2, services);
}

const ES_BufferNeeds* SIF_ES_OldCodecGetNeeds(int32_t type) {
  return type == ES_CODEC_QUORIN ? &kPixelCodecRow : nullptr;
}

// Counterpart of SIF_ES_CodecInitOps for the older chain: a spec naming any codec but Quorin
// leaves the operations alone.
void SIF_ES_OldCodecInitOps(ES_Codec* codec, const ES_SinkSpec* spec) {
  if (codec != nullptr && spec != nullptr && spec->codecId == ES_CODEC_QUORIN)
    SIF_ES_QuorinEncoderInitOps(codec);
}

int32_t SIF_ES_OldCodecOutputFactor(int32_t) { return 1; }

// The older chain's halftone is the same filter as 0x3005.
ES_Codec* SIF_ES_OldFilterCreate(int32_t type, int32_t value, int32_t kind, int32_t depthA,
                                 const int32_t* formatA, int32_t depthB, const int32_t* formatB,
                                 ES_Codec* next, ES_LineStore* store, ES_Sys* services) {
  // This id belongs to the older chain's own numbering; SIF_ES_FilterCreate does not know it and
  // would return nullptr for it.
  if (type != SIF_OLD_FILTER_HALFTONE) return nullptr;
  return SIF_ES_FilterHalftoneCreate(value, kind, depthA, formatA, depthB, formatB, next, store,
                                     services);
}

const ES_BufferNeeds* SIF_ES_OldFilterGetNeeds(int32_t type) {
  return type == SIF_OLD_FILTER_HALFTONE ? &kHalftoneRow : nullptr;
}

void SIF_ES_OldFilterInitOps(ES_Codec* stage, int32_t type) {
  if (stage != nullptr && type == SIF_OLD_FILTER_HALFTONE) SIF_ES_FilterHalftoneInitOps(stage);
}

// Accepts exactly the two formats that SIF_ES_SinkCreate and SIF_ES_SinkInitOps handle; the three
// lists have to stay in step.
int SIF_ES_SinkCheck(const ES_SinkSpec* spec) {
  return spec != nullptr &&
                 (spec->formatCode == ES_FORMAT_SIF || spec->formatCode == ES_FORMAT_MARROW_OLD)
             ? 1
             : 0;
}

ES_Sink* SIF_ES_SinkCreate(const ES_SinkSpec* spec, ES_LineStore* store, int32_t direct,
                           ES_OutputCallback output, int32_t resolutionX, int32_t resolutionY,
                           ES_Sys* services) {
  if (spec == nullptr) return nullptr;
  SIF_ES_EdgeSinkOld* s = nullptr;
  if (spec->formatCode == ES_FORMAT_SIF)
    s = SIF_ES_EdgeSinkCreate(spec, store, direct, output, resolutionX, resolutionY, services);
  else if (spec->formatCode == ES_FORMAT_MARROW_OLD)
    s = SIF_ES_EdgeSinkMarrowCreate(spec, store, direct, output, resolutionX, resolutionY,
                                    services);
  // The null test comes first because a failed create has no base to take the address of.
  return s != nullptr ? &s->base : nullptr;
}

// Returns 1 when the operations were filled and 0 for a null sink or an unknown format. The format
// must be the one the sink was created with.
int SIF_ES_SinkInitOps(ES_Sink* sink, int32_t format) {
  if (sink == nullptr) return 0;
  // Undoes the &s->base of SIF_ES_SinkCreate, which works only while base is the first member of
  // SIF_ES_EdgeSinkOld.
  auto* s = reinterpret_cast<SIF_ES_EdgeSinkOld*>(sink);
  if (format == ES_FORMAT_SIF) {
    SIF_ES_EdgeSinkInitOps(s);
    return 1;
  }
  if (format == ES_FORMAT_MARROW_OLD) {
    SIF_ES_EdgeSinkMarrowInitOps(s);
    return 1;
  }
  return 0;
}

const void* SIF_ES_GetColorResource(const DCP_Job* job, int32_t index, int32_t which) {
  if (job == nullptr) return nullptr;
  switch (which) {
    case 0:
      return RES_FetchBuffer(&job->resources, RES_KIND_COLOUR, kColourTableId);
    case 1:
      return RES_FetchBuffer(&job->resources, RES_KIND_COLOUR, kColourCurveBase + index);
    default:
      return nullptr;
  }
}

const void* SIF_ES_GetPlaneTable(const DCP_Job* job, int32_t id) {
  if (job == nullptr) return nullptr;
  return RES_FetchBuffer(&job->resources, RES_KIND_PLANE_TABLE, id);
}

// Clears only the first four bytes; whatever follows them in the record is kept.
void SIF_ES_ClearToneAdjust(void* record) {
  if (record != nullptr) std::memset(record, 0, 4);
}

// Fills eight identical ramps of 33 bytes, one behind the other, so curves must have room for 264
// bytes and levels for 24. Neither pointer is tested for null.
int SIF_ES_DefaultCurves(uint8_t* curves, uint8_t* levels) {
  for (int c = 0; c < SIF_CURVE_COUNT; ++c) {
    uint8_t* ramp = curves + c * SIF_CURVE_LENGTH;
    for (int k = 0; k < SIF_CURVE_LENGTH - 1; ++k) ramp[k] = static_cast<uint8_t>(8 * k);
    // The ramp climbs in steps of 8 and reaches 248 at entry 31. Entry 32 would be 256, which
    // wraps to 0 in a byte, so it is set to 255 by hand.
    ramp[SIF_CURVE_LENGTH - 1] = 255;
  }
  std::memset(levels, 6, SIF_LEVEL_BYTES);
  return 0;
}

// The object must be at least SIF_COLOR_OBJECT_SIZE bytes long, since all of that is cleared
// before the few non-zero defaults go in at fixed byte offsets.
void SIF_ES_ColorDefaults(void* object) {
  if (object == nullptr) return;
  auto* b = static_cast<uint8_t*>(object);
  std::memset(b, 0, SIF_COLOR_OBJECT_SIZE);
  for (int at : kWhitePoints) {
    Put32(b + at, kWhiteTemperature);
    Put32(b + at + 4, kWhiteTolerance);
  }
  Put16(b + 52, 1);
  Put16(b + 54, 3);
  Put32(b + 56, 0x101);
  Put32(b + 60, 0x101);
  Put32(b + 64, 0x102);
}

// The result points into the job's own sq21Params, so the next successful fetch for the same job
// overwrites it, even one for another index.
const uint8_t* SIF_ES_FetchSQ21Params(DCP_Job* job, int32_t mode, int32_t n, int32_t index) {
  if (job == nullptr || mode != kSq21Mode || index < 0 || index >= SIF_SQ21_ENTRIES)
    return nullptr;
  const void* block = RES_FetchBuffer(&job->resources, RES_KIND_NUMBERS, kSq21BlockBase + n);
  if (block == nullptr) return nullptr;
  // The block is copied so that the scale can be written into it without changing the library's
  // data. Each call starts from a fresh copy.
  std::memcpy(job->sq21Params, block, DCP_SQ21_PARAMS_SIZE);

  const int32_t channels = n != 0 ? job->channelsA : job->channelsB;
  const int32_t tagWord = n != 0 ? job->tagWordA : job->tagWordB;
  // A tag word with a non-zero low byte counts as one more byte per pixel: four channels with tags
  // give d = 5.
  const int64_t d = channels + ((tagWord & 0xFF) != 0 ? 1 : 0);

  // The field is both switch and resource number: non-zero, it names the number that holds the
  // budget in megabytes. At 0 the scale words stay as the block had them.
  if (job->directPlaneMode != 0) {
    const uint32_t mb = RES_FetchNumber(&job->resources, RES_KIND_NUMBERS, job->directPlaneMode);
    // Products of a page's size overflow 32 bits, so all of it is 64-bit;
    // a budget whose half is 0 MB would divide by zero.
    const uint64_t divisor = static_cast<uint64_t>(mb / 2) << 20;
    if (divisor == 0) return nullptr;
    // A page of 5000 by 7000 pixels with d = 4 has 140,000,000 bytes. With a budget of 64 MB the
    // divisor is 32 MB, or 33,554,432, and the scale comes to about 4.17. A negative d counts as
    // 0.
    const uint64_t bytes = static_cast<uint64_t>(job->pageWidth) * job->pageHeight *
                           static_cast<uint64_t>(d < 0 ? 0 : d);
    const float scale = static_cast<float>(static_cast<double>(bytes) / static_cast<double>(divisor));
    // All four entries get the scale, not just the one asked for. In entry 2 it lies at byte 2 *
    // 204 + 4 = 412.
    for (int e = 0; e < SIF_SQ21_ENTRIES; ++e)
      std::memcpy(job->sq21Params + e * SIF_SQ21_ENTRY_BYTES + 4 * kScaleWord, &scale, 4);
  }
  return job->sq21Params + index * SIF_SQ21_ENTRY_BYTES;
}
