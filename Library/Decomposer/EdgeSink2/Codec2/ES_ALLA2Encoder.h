// The ALLA2 encoder (codec 0x2001).
//
// Receives a page as span lines, one call per line from the top, turns each
// line into strict-match symbols (runs that copy earlier pixels, literal
// pixels) and hands them to the Huffman arrangement of the plane mode, which
// writes the page's code streams into the output stream group.  Column 0 of
// every coded line is a fixed white pixel of tag 0, so every page starts
// with a literal.
#pragma once

#include <cstdint>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"

struct ES_Sys;
struct ES_LineStore;
struct ES_StreamGroup;

// Module path carried by the failure messages.
constexpr const char* ES_ALLA2_ENCODER_MODULE =
    "Library\\Decomposer\\EdgeSink2\\Codec2\\ALLA\\src\\ES_ALLA2Encoder";

// planeMode: when non-zero it is written into word 0 of both match blocks
// first.  needs: the codec's buffer-needs row (margins).  The match blocks
// are referenced, not copied.  One line-store reference is the encoder's and
// is released by Destroy.  NULL when memory runs out or the plane mode has
// no arrangement.
ES_Codec* ES_ALLA2EncoderCreate(int32_t planeMode, const ES_BufferNeeds* needs, int32_t inputKind,
                                int32_t bits1, int32_t tagDesc1, const int32_t* format1,
                                ES_MatchParams* match1, int32_t bits2, int32_t tagDesc2,
                                const int32_t* format2, ES_MatchParams* match2,
                                ES_LineStore* lineStore, ES_StreamGroup* output, void* reserved,
                                const uint8_t* tagMap16, const uint8_t* byteMap256, ES_Sys* sys);

// Fills a codec's table with the encoder's operations.
void ES_ALLA2EncoderInitOps(ES_CodecOps* ops);

// Whether the encoder codes the symbols of an image pair in its own loop
// over the arrangement's streams (the default) or one by one through the
// matcher and the arrangement; both write the same bytes.  For tests that
// compare the two; a codec that could not be made is left as it is.
void ES_ALLA2EncoderUseFusedCoder(ES_Codec* codec, bool fused);

// Whether every encoder may code with its loops made for the processor it
// runs on (the default: where the processor has the instructions they
// take; the image pairs' steps with BMI1, BMI2 and MOVBE, their block pass
// thirty-two columns a step with AVX2, the held differences' writers with
// all four) or only with those for any processor; both write the same
// bytes.  For tests that compare the two; it holds for the whole process.
void ES_ALLA2EncoderUseProcessorLoops(bool on);
