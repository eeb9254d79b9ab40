// The layout of a fuzz input for the flat layer's decoder, shared by the
// harness and the seed maker:
//   byte 0, 1: width 1..64 and height 1..32 (four-byte pixels),
//   byte 2: lines per strip, 1..height,
//   byte 3: the most bytes one read hands over, 1..16,
//   then for every strip its five streams, each as a 16-bit little-endian
//   length and that many bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace alla_layer_fuzz {

constexpr size_t kHeaderBytes = 4;
constexpr int kStreams = 5;

struct Input {
  int32_t width, height, stripLines;
  size_t chunk;
};

inline Input InputFrom(const uint8_t h[kHeaderBytes]) {
  const int32_t height = 1 + h[1] % 32;
  return {1 + h[0] % 64, height, 1 + h[2] % height, static_cast<size_t>(1 + h[3] % 16)};
}

// The next stream of the input; a cut length takes what is left.
inline std::vector<uint8_t> NextStream(const uint8_t* data, size_t size, size_t* pos) {
  if (size - *pos < 2) {
    *pos = size;
    return {};
  }
  size_t n = static_cast<size_t>(data[*pos] | data[*pos + 1] << 8);
  *pos += 2;
  if (n > size - *pos) n = size - *pos;
  std::vector<uint8_t> out(data + *pos, data + *pos + n);
  *pos += n;
  return out;
}

inline void AppendStream(std::vector<uint8_t>* out, const std::vector<uint8_t>& stream) {
  const size_t n = stream.size() < 0xFFFF ? stream.size() : 0xFFFF;
  out->push_back(static_cast<uint8_t>(n));
  out->push_back(static_cast<uint8_t>(n >> 8));
  out->insert(out->end(), stream.begin(), stream.begin() + static_cast<long>(n));
}

}  // namespace alla_layer_fuzz
