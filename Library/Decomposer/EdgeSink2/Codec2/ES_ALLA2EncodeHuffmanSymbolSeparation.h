// The ALLA2 arrangement of plane mode 5: symbols and pixels in separate
// streams.
//
// Stream 0 carries every symbol code with its run length or tag difference,
// and one stream per pixel byte carries the literal pixel differences
// (stream 1 for 1-byte pixels, streams 1 to 4 for 4-byte pixels).  Each
// stream collects up to ES_HUFFMAN_BUFFER_BYTES before it is written to its
// member of the output stream group.
#pragma once

#include "Library/Decomposer/EdgeSink2/Codec2/ES_ALLA2Huffman.h"

// Module path carried by the failure messages.
constexpr const char* ES_ALLA2_SYMSEP_MODULE =
    "Library\\Decomposer\\EdgeSink2\\Codec2\\ALLA\\src\\ES_ALLA2EncodeHuffmanSymbolSeparation";

constexpr int ES_ALLA2_SYMSEP_STREAMS = 5;

// NULL when the object or any of its five stream buffers cannot be had
// (whatever was taken is given back).
ES_ALLA2Huffman* ES_ALLA2SymbolSeparationCreate(const ES_ALLA2HuffmanSet& set1,
                                                const ES_ALLA2HuffmanSet& set2,
                                                ES_StreamGroup* output, const uint8_t* tagMap16,
                                                ES_Sys* sys);
