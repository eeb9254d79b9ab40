// The bit-level steps both test readers of ALLA code streams share: bits
// most significant first, prefix codes matched bit by bit, and the symbol
// and run-length codes of the stream.
#ifndef ALLA_TEST_BITS_H
#define ALLA_TEST_BITS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace alla_test_bits {

struct Bits {
  const std::vector<uint8_t>* d;
  size_t pos = 0;  // in bits
  bool bad = false;
  int bit() {
    if (pos >= d->size() * 8) {
      bad = true;
      return 0;
    }
    const int b = ((*d)[pos / 8] >> (7 - pos % 8)) & 1;
    ++pos;
    return b;
  }
  unsigned take(int n) {
    unsigned v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | unsigned(bit());
    return v;
  }
  // Index of the bit string of `codes` that the stream starts with.
  int match(const std::vector<std::string>& codes) {
    std::string s;
    while (!bad && s.size() < 8) {
      s += char('0' + bit());
      for (size_t i = 0; i < codes.size(); ++i)
        if (codes[i] == s) return int(i);
    }
    bad = true;
    return -1;
  }
};

inline const std::vector<std::string> kKinds[2] = {
    {"10", "0", "110", "11100", "11101", "11110", "11111"},
    {"0", "10", "110", "11100", "11101", "11110", "11111"},
};

inline int ReadLen(Bits& b) {
  static const std::vector<std::string> codes = {"00", "010", "011", "100", "101", "110",
                                                 "111000", "111001", "111010", "111011",
                                                 "111100", "111101", "111110", "111111"};
  static const int base[] = {1, 2, 3, 4, 6, 10, 26, 34, 42, 50, 66, 98, 162, 674};
  static const int extra[] = {0, 0, 0, 1, 2, 4, 3, 3, 3, 4, 5, 6, 9, 14};
  const int c = b.match(codes);
  if (c < 0) return 0;
  return base[c] + int(b.take(extra[c]));
}

}  // namespace alla_test_bits

#endif
