// The arrangements of the LRLE2 encoder: its items as whole bytes.
//
// The LRLE2 encoder hands its matches and literal pixels over as short
// records ("items"); an arrangement writes their bytes, and the literal
// pixels' bytes, into the page's streams.  Three layouts, chosen by the
// plane mode:
//   1 pixel interleave: one stream, a literal's colour bytes together;
//   4 plane interleave: one stream per colour plane (one for one-byte
//     pixels); every stream gets every item's bytes and its own plane's
//     byte of each literal pixel, so each stream decodes alone;
//   5 symbol separation: items in stream 0, literal bytes in stream 1
//     (one-byte pixels) or byte k of each pixel in stream 1 + k.
//
// Item bytes (bit 7 first):
//   long    sss11ccc cccccccc   symbol s 0..5, count - 1 in 11 bits
//   pair    sssttt cc ccc ddddd symbols s, t 0..5, counts - 1 in 5 bits each
//   group   110x xkkk  total-1  group code 0xC0..0xC2 (k copies of the
//           previous pixel, then a literal) or 0xC4..0xC6 (a literal, then
//           k copies), total pixels 1..252
// A long item or a pair of symbol 5 is followed by its literal pixels, a
// group header by PutLiterals.  A reader tells them apart by byte 0: top
// three bits 6 is a group; else bits 4 and 3 both set is a long item.
#pragma once

#include <cstdint>

#include "Library/Decomposer/EdgeSink2/Codec2/ES_ALLA2Huffman.h"

// Symbol 5 of an item: literal pixels.
constexpr int ES_LRLE2_SYMBOL_LITERAL = 5;
constexpr int32_t ES_LRLE2_MAX_LONG = 2048;
constexpr int32_t ES_LRLE2_MAX_PAIR = 32;
constexpr int32_t ES_LRLE2_MAX_GROUP = 252;
constexpr int ES_LRLE2_GROUP_COPIES_FIRST = 0xBF;  // + k: k copies, then a literal
constexpr int ES_LRLE2_GROUP_LITERAL_FIRST = 0xC3; // + k: a literal, then k copies

struct ES_LRLE2Huffman;

// Literal pixels travel as 32-bit values, one per pixel: byte k of the pixel
// is bits 8k..8k+7 (one-byte pixels: the low byte).
struct ES_LRLE2HuffmanOps {
  // Selects parameter set 1 (non-zero) or 2, empties the streams and opens
  // the output.  0, or -1 for a format the layout cannot write.
  int (*StartPage)(ES_LRLE2Huffman* self, int32_t pageMode);
  // Writes the rest of every stream and closes the output.  0, or -1 when a
  // write of the page or the close failed.
  int (*EndPage)(ES_LRLE2Huffman* self);
  // A long item; values holds count pixels when the symbol is 5.  -1 for a
  // symbol or count out of range (nothing is written).
  int (*PutLong)(ES_LRLE2Huffman* self, int32_t symbol, int32_t count, const uint32_t* values);
  int (*PutPair)(ES_LRLE2Huffman* self, int32_t symbol1, int32_t count1, const uint32_t* values1,
                 int32_t symbol2, int32_t count2, const uint32_t* values2);
  int (*PutGroupHeader)(ES_LRLE2Huffman* self, int32_t code, int32_t total);
  int (*PutLiterals)(ES_LRLE2Huffman* self, int32_t count, const uint32_t* values);
  int (*Destroy)(ES_LRLE2Huffman* self);
};

struct ES_LRLE2Huffman {
  ES_LRLE2HuffmanOps ops;
};

constexpr const char* ES_LRLE2_PIXEL_MODULE =
    "..\\..\\..\\..\\Library\\Decomposer\\EdgeSink2\\Codec2\\LRLE\\src\\"
    "ES_LRLE2EncodeHuffmanPixelInterleave";
constexpr const char* ES_LRLE2_PLANE_MODULE =
    "..\\..\\..\\..\\Library\\Decomposer\\EdgeSink2\\Codec2\\LRLE\\src\\"
    "ES_LRLE2EncodeHuffmanPlaneInterleave";
constexpr const char* ES_LRLE2_SYMSEP_MODULE =
    "Library\\Decomposer\\EdgeSink2\\Codec2\\LRLE\\src\\ES_LRLE2EncodeHuffmanSymbolSeparation";

// Each NULL when the object or a stream buffer cannot be had (whatever was
// taken is given back).
ES_LRLE2Huffman* ES_LRLE2PixelInterleaveCreate(const ES_ALLA2HuffmanSet& set1,
                                               const ES_ALLA2HuffmanSet& set2,
                                               ES_StreamGroup* output, ES_Sys* sys);
ES_LRLE2Huffman* ES_LRLE2PlaneInterleaveCreate(const ES_ALLA2HuffmanSet& set1,
                                               const ES_ALLA2HuffmanSet& set2,
                                               ES_StreamGroup* output, ES_Sys* sys);
ES_LRLE2Huffman* ES_LRLE2SymbolSeparationCreate(const ES_ALLA2HuffmanSet& set1,
                                                const ES_ALLA2HuffmanSet& set2,
                                                ES_StreamGroup* output, ES_Sys* sys);

// The arrangement of the plane mode in word 0 of both match blocks; NULL
// when they differ, the plane mode has none, or memory runs out.
ES_LRLE2Huffman* ES_LRLE2HuffmanCreate(const ES_ALLA2HuffmanSet& set1,
                                       const ES_ALLA2HuffmanSet& set2, ES_StreamGroup* output,
                                       ES_Sys* sys);
