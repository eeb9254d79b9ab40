// A reader of the per-plane arrangement of the ALLA code stream (one bit
// stream per plane, every symbol repeated in each, plane i's literals
// carrying channel i), written for the tests from the format's description.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Library/Decomposer/EdgeSink/Codec/ALLA/tests/ALLATestReader.h"

// Decodes W x H four-byte pixels from the four plane streams (tag mode 0 or
// 2, tag order as in the set).  A pixel's flag is 2 where its tag bits were
// 2 in tag mode 2, else 0.  False on a malformed stream or streams whose
// symbols differ; used[i] receives plane i's bytes, its 0xFF padding to a
// multiple of 4 included.
bool TestReadALLAPlanes(const std::vector<uint8_t> (&planes)[4], int width, int height,
                        int tagMode, int tagOrder, std::vector<TestLine>* lines, size_t used[4]);
