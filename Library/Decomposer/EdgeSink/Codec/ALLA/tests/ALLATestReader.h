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

// What the Square21 line coder adds to the stream: two-byte pixels, which no
// ALLA format has (tag mode 0), and other places of the far run.
struct TestStreamExtras {
  // -1: the format's own pixels.  0: two channels in bytes 0 and 1, guard
  // 0xFF, the far run from the line above at x+2.  2 or 3: one channel in
  // byte 0 and a tag in byte 1 whose low bits follow the channel's
  // difference as a change code against the left pixel's tag (0, 10, 110,
  // 111 for two bits; 0, 100, 1010 .. 1111 for three), guard 0, the far run
  // from x-8 of the line itself.  The tag's higher bits are the left pixel's.
  int twoByte = -1;
  // 0: the far run as above; 1: from the line above at x+2; n > 1: from
  // x-n of the line itself.
  int reach = 0;
};
bool TestReadALLAExtras(const std::vector<uint8_t>& data, int width, int height,
                        const TestFormat& f, const TestStreamExtras& extras,
                        std::vector<TestLine>* lines, size_t* used);
