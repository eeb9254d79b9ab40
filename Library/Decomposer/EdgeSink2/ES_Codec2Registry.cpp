// The EdgeSink2 codec and filter registry.
#include "Library/Decomposer/EdgeSink2/ES_Codec2Registry.h"

#include "Library/Decomposer/EdgeSink2/Codec2/ES_ALLA2Encoder.h"
#include "Library/Decomposer/EdgeSink2/Codec2/ES_LRLE2Encoder.h"
#include "Library/Decomposer/EdgeSink2/Codec2/ES_Null2Encoder.h"
#include "Library/Decomposer/EdgeSink2/ES_Codec2Neighbours.h"

namespace {

// Routes codec and filter ids to the code that serves them by comparing each id with the range
// boundaries below. A chain is built back to front onto a codec the caller already has, and its
// tables are then filled front to back along the next links, ending at the codec. Both walks, and
// the summing of needs, take at most ES_MAX_FILTERS ids. The only data shared between calls is the
// constant needs table, whose rows also go to the encoders created here.
constexpr int32_t kFirstCodec2 = 0x2000;
constexpr int32_t kFirstSifCodec = 0x2100;
constexpr int32_t kFirstFilter2 = 0x3000;

// Rows of 0x2000 (Null2), 0x2001 (ALLA2) and 0x2002 (LRLE2).
constexpr ES_BufferNeeds kNeeds[3] = {
    {7, 0, 0, 0, 0, 0, 1, 1},
    {1, 0, 1, 0, 32, 3, 1, 1},
    {1, 0, 1, 0, 32, 3, 1, 1},
};

}  // namespace

ES_Codec* ES_Codec2Create(int32_t id, int32_t planeMode, int32_t inputKind, int32_t bits1,
                          int32_t tagDesc1, const int32_t* format1, ES_MatchParams* match1,
                          int32_t bits2, int32_t tagDesc2, const int32_t* format2,
                          ES_MatchParams* match2, ES_LineStore* lineStore, ES_StreamGroup* output,
                          void* reserved, const uint8_t* tagMap16, const uint8_t* byteMap256,
                          ES_Sys* sys) {
  // Must come before the switch, whose default answers nullptr for every id not served here, those
  // below 0x2000 included.
  if (id >= kFirstSifCodec)
    return SIF_ES_CodecCreate(id, planeMode, inputKind, bits1, tagDesc1, format1, match1, bits2,
                              tagDesc2, format2, match2, lineStore, output, reserved, tagMap16,
                              byteMap256, sys);
  switch (id) {
    case ES_CODEC_ALLA2:
      return ES_ALLA2EncoderCreate(planeMode, &kNeeds[1], inputKind, bits1, tagDesc1, format1,
                                   match1, bits2, tagDesc2, format2, match2, lineStore, output,
                                   reserved, tagMap16, byteMap256, sys);
    case ES_CODEC_NULL2:
      return ES_Null2EncoderCreate(planeMode, &kNeeds[0], inputKind, bits1, tagDesc1, format1,
                                   match1, bits2, tagDesc2, format2, match2, lineStore, output,
                                   reserved, tagMap16, byteMap256, sys);
    case ES_CODEC_LRLE2:
      return ES_LRLE2EncoderCreate(planeMode, &kNeeds[2], inputKind, bits1, tagDesc1, format1,
                                   match1, bits2, tagDesc2, format2, match2, lineStore, output,
                                   reserved, tagMap16, byteMap256, sys);
    default:
      return nullptr;
  }
}

void ES_Codec2InitOps(ES_CodecOps* ops, const ES_SinkSpec* spec) {
  if (ops == nullptr || spec == nullptr) return;
  const int32_t id = spec->codecId;
  if (id >= kFirstSifCodec) {
    // The SIF entry takes a codec but only the table is at hand, so the table's own address is
    // passed; this relies on ops lying at the start of ES_Codec.
    SIF_ES_CodecInitOps(reinterpret_cast<ES_Codec*>(ops), spec);
    return;
  }
  switch (id) {
    case ES_CODEC_NULL2:
      ES_Null2EncoderInitOps(ops);
      break;
    case ES_CODEC_ALLA2:
      ES_ALLA2EncoderInitOps(ops);
      break;
    case ES_CODEC_LRLE2:
      ES_LRLE2EncoderInitOps(ops);
      break;
    default:
      break;
  }
}

// Unlike ES_Codec2GetNeeds, this never asks the older factories: an id below 0x2000 gives nullptr.
const ES_BufferNeeds* ES_Codec2LookupNeeds(int32_t id) {
  if (id >= kFirstSifCodec) return SIF_ES_CodecGetNeeds(id);
  // The id's offset is the row index, so 0x2001 gives row 1, and the rows must stay in id order.
  // Ids 0x2003 to 0x20FF fall through to nullptr.
  if (id >= kFirstCodec2 && id <= ES_CODEC_LRLE2) return &kNeeds[id - kFirstCodec2];
  return nullptr;
}

const ES_BufferNeeds* ES_Codec2GetNeeds(int32_t id) {
  return id < kFirstCodec2 ? ES_CodecGetNeeds(id) : ES_Codec2LookupNeeds(id);
}

int32_t ES_Codec2OutputFactor(int32_t id) {
  if (id < kFirstCodec2) return ES_CodecOutputFactor(id);
  if (id == ES_CODEC_NULL2) return 1;
  if (id == ES_CODEC_ALLA2 || id == ES_CODEC_LRLE2) return 2;
  // Reached only by unserved ids up to 0x20FF; anything from 0x2100 gets 1 without the SIF module
  // being asked.
  if (id < kFirstSifCodec) return -1;
  return 1;
}

const ES_BufferNeeds* ES_Decoder2GetNeeds(int32_t id) {
  return id < kFirstCodec2 ? ES_DecoderGetNeeds(id) : nullptr;
}

ES_Codec* ES_Filter2Create(int32_t id, int32_t value, int32_t kind, int32_t bits1, int32_t,
                           const int32_t* format1, int32_t bits2, int32_t,
                           const int32_t* format2, ES_Codec* next, ES_LineStore* lineStore,
                           ES_Sys* sys) {
  if (id < kFirstFilter2) return nullptr;
  return SIF_ES_FilterCreate(id, value, kind, bits1, format1, bits2, format2, next, lineStore,
                             sys);
}

// With an empty id list the result is next itself. The ids, values and kinds arrays run in
// parallel, and only ids is tested for null.
ES_Codec* ES_Filter2ChainCreate(ES_Codec* next, const int32_t* ids, const int32_t* values,
                                const int32_t* kinds, int32_t bits1, int32_t tagDesc1,
                                const int32_t* format1, int32_t bits2, int32_t tagDesc2,
                                const int32_t* format2, ES_LineStore* lineStore, ES_Sys* sys) {
  if (next == nullptr || ids == nullptr) return nullptr;
  int n = 0;
  while (n < ES_MAX_FILTERS && ids[n] != 0) ++n;
  // Checking every id before building any means this refusal has nothing to undo.
  for (int i = 0; i < n; ++i)
    if (ids[i] < kFirstFilter2) return nullptr;
  ES_Codec* const codec = next;
  // Each filter needs its successor at creation, hence the backward order: for ids {A, B}, B is
  // made in front of the codec, then A in front of B, and A is returned.
  for (int i = n - 1; i >= 0; --i) {
    ES_Codec* f = ES_Filter2Create(ids[i], values[i], kinds[i], bits1, tagDesc1, format1, bits2,
                                   tagDesc2, format2, next, lineStore, sys);
    if (f == nullptr) {
      // Filters already made would otherwise stay in the pool with the
      // line-store references they took.
      while (next != codec) {
        // The link is read first because the filter may not be readable after Destroy. The loop
        // stops at the caller's codec, which is left alive.
        ES_Codec* after = next->next;
        next->ops.Destroy(next);
        next = after;
      }
      return nullptr;
    }
    next = f;
  }
  return next;
}

void ES_Filter2ChainInitOps(ES_Codec* head, const ES_SinkSpec* spec) {
  if (head == nullptr || spec == nullptr) return;
  ES_Codec* stage = head;
  // Ids and stages advance together, so an id below 0x3000 still uses up its stage, though nothing
  // is filled for it. After the last id, stage is the codec, or null if the list has fewer stages
  // than ids.
  for (int i = 0; i < ES_MAX_FILTERS && spec->filterIds[i] != 0 && stage != nullptr; ++i) {
    if (spec->filterIds[i] >= kFirstFilter2) SIF_ES_FilterInitOps(stage, spec, spec->filterIds[i]);
    stage = stage->next;
  }
  if (stage != nullptr) ES_Codec2InitOps(&stage->ops, spec);
}

const ES_BufferNeeds* ES_Filter2GetNeeds(int32_t id) {
  return id >= kFirstFilter2 ? SIF_ES_FilterGetNeeds(id) : ES_FilterGetNeeds(id);
}

int ES_Filter2SumNeeds(ES_BufferNeeds* out, const int32_t* ids, int32_t codecId) {
  const ES_BufferNeeds* row = ES_Codec2LookupNeeds(codecId);
  // The row is copied, so adding to the sum leaves the table untouched. A codec without a row,
  // including any below 0x2000, starts from zeros with 1 in the last two fields.
  ES_BufferNeeds sum = row != nullptr ? *row : ES_BufferNeeds{0, 0, 0, 0, 0, 0, 1, 1};
  sum.inputKinds = 0;
  sum.outputKind = 0;
  // Unlike chain creation, this does not stop at a zero id: every slot is looked up, and a null
  // ids array reads as all zeros.
  for (int i = 0; i < ES_MAX_FILTERS; ++i) {
    const int32_t id = ids != nullptr ? ids[i] : 0;
    const ES_BufferNeeds* f = ES_Filter2GetNeeds(id);
    // A missing row adds nothing; an unusable one is refused by ES_AddNeeds.
    if (f != nullptr) ES_AddNeeds(sum, *f);
  }
  if (out != nullptr) *out = sum;
  return 1;
}

int ES_Filter2ChainCheck(const int32_t*, int32_t) { return 0; }

int ES_Codec2Reserved() { return 0; }
