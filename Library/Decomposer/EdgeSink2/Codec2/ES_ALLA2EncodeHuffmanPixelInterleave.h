// The ALLA2 arrangement of plane mode 1: one code stream per page.
//
// Every symbol, run length and literal pixel goes into stream 0 of the
// output; a literal carries all the colour bytes of its pixel together (and
// its tag difference, where the format codes one), in the order the pixel
// format gives.
#pragma once

#include "Library/Decomposer/EdgeSink2/Codec2/ES_ALLA2Huffman.h"

// Module path carried by the failure messages.
constexpr const char* ES_ALLA2_PIXEL_MODULE =
    "..\\..\\..\\..\\Library\\Decomposer\\EdgeSink2\\Codec2\\ALLA\\src\\"
    "ES_ALLA2EncodeHuffmanPixelInterleave";

// NULL when the object or its stream buffer cannot be had (the object is
// given back first).
ES_ALLA2Huffman* ES_ALLA2PixelInterleaveCreate(const ES_ALLA2HuffmanSet& set1,
                                               const ES_ALLA2HuffmanSet& set2,
                                               ES_StreamGroup* output, const uint8_t* tagMap16,
                                               ES_Sys* sys);
