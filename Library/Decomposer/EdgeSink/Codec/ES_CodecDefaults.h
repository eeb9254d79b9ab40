// Shared routines for the slots of ES_CodecOps that a stage does not implement.
#pragma once

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"

// Slots 0 and 1 of stages without page modes: 0.
int ES_CodecDefaultSetPageMode(ES_Codec* codec, int32_t flag, void* context);
int ES_CodecDefaultEndPageMode(ES_Codec* codec, int32_t reserved);

// Slot 4 of the pass-through encoders: no line (NULL).
ES_SpanLine* ES_CodecNoLine(ES_Codec* codec);
// Slot 5 of codecs that take only span lines: no pixel line (NULL).
ES_PixelLine* ES_CodecNoPixelLine(ES_Codec* codec);
// Slot 6 and 7 of stages that do not take that kind: -1.
int ES_CodecRefuseLine(ES_Codec* codec, ES_SpanLine* line);
int ES_CodecRefusePixelLine(ES_Codec* codec, ES_PixelLine* line);

// Filter defaults: pass the call on to the next stage (codec->next); NULL
// when there is none.
ES_SpanLine* ES_FilterForwardGetLine(ES_Codec* filter);
ES_PixelLine* ES_FilterForwardGetPixelLine(ES_Codec* filter);
