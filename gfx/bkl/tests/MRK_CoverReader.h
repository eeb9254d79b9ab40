// A reader of the cover blocks' commands written from their table: the
// two-letter opcode, then each argument in its width, big-endian, reals as
// IEEE single-precision bit patterns.  A block that ends inside a command
// or holds an unknown opcode throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

struct CoverCommand {
  std::string op;
  std::vector<uint32_t> ints;  // bytes and 16/32-bit values in order
  std::vector<float> reals;
  std::string bytes;  // text or name
};

struct CoverReader {
  const std::vector<uint8_t>& in;
  size_t at = 0;
  explicit CoverReader(const std::vector<uint8_t>& b) : in(b) {}
  uint32_t take(int n) {
    if (at + static_cast<size_t>(n) > in.size()) throw std::runtime_error("command cut short");
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | in[at++];
    return v;
  }
  float real() {
    const uint32_t bits = take(4);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  std::string text(size_t n) {
    if (at + n > in.size()) throw std::runtime_error("text cut short");
    std::string s(in.begin() + static_cast<std::ptrdiff_t>(at), in.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
    return s;
  }
  std::vector<CoverCommand> all() {
    std::vector<CoverCommand> cmds;
    while (at < in.size()) {
      CoverCommand c;
      c.op = text(2);
      if (c.op == "AR") {
      } else if (c.op == "AK") {
        c.ints = {take(1)};
      } else if (c.op == "AL") {
        c.ints = {take(1), take(4)};
      } else if (c.op == "AM") {
        c.ints = {take(1), take(1)};
        const int colourBytes = c.ints[1] == 3 ? 1 : 3;
        for (int i = 0; i < colourBytes; ++i) c.ints.push_back(take(1));
      } else if (c.op == "DA") {
        c.ints = {take(2)};
      } else if (c.op == "Db") {
        for (int i = 0; i < 6; ++i) c.reals.push_back(real());
      } else if (c.op == "Dd") {
        c.reals = {real(), real()};
        c.ints = {take(1)};
        const uint32_t n = take(2);
        c.ints.push_back(n);
        for (uint32_t i = 0; i < n; ++i) c.reals.push_back(real());
        const uint32_t m = take(2);
        c.ints.push_back(m);
        c.bytes = text(m);
      } else if (c.op == "Eg") {
        const uint32_t m = take(2);
        c.ints = {m};
        c.bytes = text(m);
        for (int i = 0; i < 6; ++i) c.reals.push_back(real());
        c.ints.push_back(take(1));
      } else {
        throw std::runtime_error("unknown opcode " + c.op);
      }
      cmds.push_back(c);
    }
    return cmds;
  }
};

// The ops of a list of commands, in order.
inline std::vector<std::string> CoverOps(const std::vector<CoverCommand>& cmds) {
  std::vector<std::string> ops;
  for (const CoverCommand& c : cmds) ops.push_back(c.op);
  return ops;
}
