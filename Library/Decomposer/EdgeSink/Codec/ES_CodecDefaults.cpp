// Shared routines for the slots of ES_CodecOps that a stage does not implement.
#include "Library/Decomposer/EdgeSink/Codec/ES_CodecDefaults.h"

// Gives stages fixed answers for unused slots: page mode calls succeed, getters yield no line, and
// refusing puts leave the line untouched. The two filter routines instead ask the next stage.
int ES_CodecDefaultSetPageMode(ES_Codec*, int32_t, void*) { return 0; }

int ES_CodecDefaultEndPageMode(ES_Codec*, int32_t) { return 0; }

ES_SpanLine* ES_CodecNoLine(ES_Codec*) { return nullptr; }

ES_PixelLine* ES_CodecNoPixelLine(ES_Codec*) { return nullptr; }

int ES_CodecRefuseLine(ES_Codec*, ES_SpanLine*) { return -1; }

int ES_CodecRefusePixelLine(ES_Codec*, ES_PixelLine*) { return -1; }

ES_SpanLine* ES_FilterForwardGetLine(ES_Codec* filter) {
  ES_Codec* next = filter != nullptr ? filter->next : nullptr;
  // The slot is tested too, so a next stage without GetLine yields NULL.
  return next != nullptr && next->ops.GetLine != nullptr ? next->ops.GetLine(next) : nullptr;
}

ES_PixelLine* ES_FilterForwardGetPixelLine(ES_Codec* filter) {
  ES_Codec* next = filter != nullptr ? filter->next : nullptr;
  return next != nullptr && next->ops.GetPixelLine != nullptr ? next->ops.GetPixelLine(next) : nullptr;
}
