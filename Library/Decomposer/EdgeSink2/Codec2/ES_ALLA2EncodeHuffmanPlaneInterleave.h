// The ALLA2 arrangement of plane mode 4: one code stream per colour plane.
//
// For four-byte pixels (KCMY) each of the four streams carries the whole
// symbol structure of the page (runs, literal symbols, table switches, the
// end marker) and, for every literal, only its own plane's difference, so
// that each stream decodes alone into its plane.  One-byte pixels use one
// stream, bit for bit the stream of plane mode 1.
#pragma once

#include "Library/Decomposer/EdgeSink2/Codec2/ES_ALLA2Huffman.h"

// Module path carried by the failure messages.
constexpr const char* ES_ALLA2_PLANE_MODULE =
    "..\\..\\..\\..\\Library\\Decomposer\\EdgeSink2\\Codec2\\ALLA\\src\\"
    "ES_ALLA2EncodeHuffmanPlaneInterleave";

constexpr int ES_ALLA2_PLANE_STREAMS = 4;

// NULL when the object or any of its four stream buffers cannot be had
// (whatever was taken is given back).
ES_ALLA2Huffman* ES_ALLA2PlaneInterleaveCreate(const ES_ALLA2HuffmanSet& set1,
                                               const ES_ALLA2HuffmanSet& set2,
                                               ES_StreamGroup* output, const uint8_t* tagMap16,
                                               ES_Sys* sys);
