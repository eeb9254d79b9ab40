// Weak stand-ins for the older chain's factories and the SIF module, so that
// the registry links before those modules exist.  A module that defines the
// real entry overrides its stand-in; each answers as for an unserved id.
#include "Library/Decomposer/EdgeSink2/ES_Codec2Neighbours.h"

#define ES_WEAK __attribute__((weak))

ES_WEAK const ES_BufferNeeds* ES_CodecGetNeeds(int32_t) { return nullptr; }
ES_WEAK const ES_BufferNeeds* ES_DecoderGetNeeds(int32_t) { return nullptr; }
ES_WEAK const ES_BufferNeeds* ES_FilterGetNeeds(int32_t) { return nullptr; }
ES_WEAK int32_t ES_CodecOutputFactor(int32_t) { return -1; }
ES_WEAK ES_Codec* SIF_ES_CodecCreate(int32_t, int32_t, int32_t, int32_t, int32_t,
                                     const int32_t*, ES_MatchParams*, int32_t, int32_t,
                                     const int32_t*, ES_MatchParams*, ES_LineStore*,
                                     ES_StreamGroup*, void*, const uint8_t*, const uint8_t*,
                                     ES_Sys*) {
  return nullptr;
}
ES_WEAK const ES_BufferNeeds* SIF_ES_CodecGetNeeds(int32_t) { return nullptr; }
ES_WEAK void SIF_ES_CodecInitOps(ES_Codec*, const ES_SinkSpec*) {}
ES_WEAK ES_Codec* SIF_ES_FilterCreate(int32_t, int32_t, int32_t, int32_t, const int32_t*,
                                      int32_t, const int32_t*, ES_Codec*, ES_LineStore*,
                                      ES_Sys*) {
  return nullptr;
}
ES_WEAK const ES_BufferNeeds* SIF_ES_FilterGetNeeds(int32_t) { return nullptr; }
ES_WEAK void SIF_ES_FilterInitOps(ES_Codec*, const ES_SinkSpec*, int32_t) {}
