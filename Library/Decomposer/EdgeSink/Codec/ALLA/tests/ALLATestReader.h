// A reader of the ALLA code stream written for the tests from the format's
// description alone (codes kept as the bit strings the format gives), so
// that the encoder is checked against something that shares none of its
// tables or routines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct TestPixel {
  uint8_t flag;
  uint8_t b[4];
};
using TestLine = std::vector<TestPixel>;

struct TestFormat {
  int pixelType;  // 0..4
  int tagMode;    // 0, 8 or 255
  int tagOrder;   // non-zero: tag value first
  int byteOrder;  // 1: pad byte first (types 2 and 3)
};

// Decodes W x H pixels; false on a malformed stream.  *used receives the
// bytes the page took, end mark and padding included.
bool TestReadALLA(const std::vector<uint8_t>& data, int width, int height, const TestFormat& f,
                  std::vector<TestLine>* lines, size_t* used);
