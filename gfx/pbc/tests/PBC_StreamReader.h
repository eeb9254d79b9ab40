// A reader of the predictive bit coder's stream for the tests, written from
// the format's description (its code tables, predictors, list and adjust
// rule), not from the coder: it rebuilds the pixels and logs every
// operation so that tests can check the stream's structure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PbcReadOp {
  char kind = 0;        // 'L' literal, 'R' run, 'T' toggle, 'E' end
  int symbol = -1;      // the operation symbol as coded
  int predictor = -1;   // runs: predictor identifier 0-4
  uint64_t length = 0;  // runs: pixels
  std::vector<int> diffs;  // literals: the signed difference of each channel
  std::string bits;     // the operation's bits as read, for bit-exact checks
};

struct PbcReadResult {
  bool ok = false;
  std::string error;
  std::vector<uint8_t> pixels;  // rows of width pixels in the source layout
  std::vector<PbcReadOp> ops;
  int toggles = 0;
};

// Reads a whole stream for rows of width pixels of bitsPerPixel 8, 24 or 32.
PbcReadResult pbcReadStream(const std::vector<uint8_t>& stream, uint32_t width, uint32_t rows,
                            int bitsPerPixel);
