// The page recompressor's entries as the glue calls them.
//
// The recompressor is a module of its own that is not part of this build
// yet: until it is, no recompressor can be made, so a page over its budget
// fails (RecodePage answers -1) instead of being sent over budget.
#include "rast/sif/SIF_ES_RecodeGlue.h"

namespace {

SIF_ES_Recoder* NoCreate(int32_t, int32_t, int32_t, int32_t, int32_t, SIF_ES_RecodeAllocFn, void*,
                         SIF_ES_RecodeReleaseFn, void*) {
  return nullptr;
}
int NoDestroy(SIF_ES_Recoder*) { return 0; }
void NoLines(SIF_ES_Recoder*, int32_t) {}
void NoRatio(SIF_ES_Recoder*, double, double) {}
int NoRun(SIF_ES_Recoder*, SIF_ES_RecodeReadFn, void* const*, SIF_ES_RecodeWriteFn, void* const*,
          int32_t) {
  return -1;
}
int NoLevel(SIF_ES_Recoder*, int32_t) { return -1; }
int NoAdjust(SIF_ES_Recoder*) { return -5; }
int NoGetLevel(SIF_ES_Recoder*) { return -1; }
int64_t NoWorkSize(int32_t, int32_t, int32_t) { return 0; }

constexpr SIF_ES_RecoderEntries kEntries = {NoCreate, NoDestroy, NoLines,  NoRatio,  NoLines,
                                            NoRun,    NoLevel,   NoAdjust, NoGetLevel, NoWorkSize};

}  // namespace

const SIF_ES_RecoderEntries* SIF_ES_RecodeDefaultEntries() { return &kEntries; }
