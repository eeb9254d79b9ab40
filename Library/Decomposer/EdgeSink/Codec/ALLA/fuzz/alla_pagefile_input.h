// The layout of a fuzz input for the ALLA page-file decoder, shared by the
// harness and the seed maker:
//   byte 0: the page format (an index into kFormats),
//   byte 1, 2: width 1..64 and height 1..32 of every page,
//   byte 3: pages to read, 1..3,
//   then the page file's bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Library/Decomposer/EdgeSink/Codec/ALLA/tests/ALLATestPages.h"

namespace alla_pagefile_fuzz {

constexpr size_t kHeaderBytes = 4;

// Every pixel type, tag mode, tag order and byte order the decoder reads.
constexpr PageFormat kFormats[] = {
    {{0, 0, 0, 0}, 1},   {{1, 8, 0, 0}, 1},   {{2, 0, 0, 2}, 4},   {{2, 8, 1, 2}, 4},
    {{2, 255, 0, 2}, 4}, {{2, 255, 0, 1}, 4}, {{3, 8, 0, 0}, 3},   {{3, 255, 1, 0}, 3},
    {{4, 0, 0, 0}, 4},   {{4, 8, 1, 0}, 4},   {{0, 255, 0, 0}, 1}, {{1, 0, 0, 0}, 1},
};
constexpr size_t kFormatCount = sizeof kFormats / sizeof kFormats[0];

struct Input {
  PageFormat format;
  int width;
  int height;
  int pages;
};

inline Input InputFrom(const uint8_t h[kHeaderBytes]) {
  return {kFormats[h[0] % kFormatCount], 1 + h[1] % 64, 1 + h[2] % 32, 1 + h[3] % 3};
}

}  // namespace alla_pagefile_fuzz
