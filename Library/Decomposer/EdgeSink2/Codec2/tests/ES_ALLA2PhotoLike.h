// A page like a photograph scaled up to 600 dpi: a 150-dpi picture of smooth
// shading, hard-edged shapes, a textured area and mild sensor noise, each
// of its pixels repeated over a 4 x 4 block as a replicating scaler leaves
// it.  The benchmarks' noisy gradient codes nearly every pixel as a literal,
// which no scaled photograph does.
#ifndef ES_ALLA2_PHOTO_LIKE_H
#define ES_ALLA2_PHOTO_LIKE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Library/Decomposer/EdgeSink2/Codec2/tests/ES_ALLA2TestSupport.h"

namespace alla2_test {

constexpr int kPhotoScale = 4;

inline uint32_t PhotoHash(uint32_t x, uint32_t y, uint32_t c) {
  uint32_t h = x * 0x9E3779B1u ^ y * 0x85EBCA77u ^ c * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

// One source pixel, in K, C, M, Y order.
inline void PhotoPixel(int sx, int sy, uint8_t out[4]) {
  double v[3];
  for (int c = 0; c < 3; ++c)
    v[c] = 120 + 55 * std::sin(sx * 0.004 * (c + 1) + sy * 0.003) +
           35 * std::cos(sy * 0.005 - sx * 0.002 * (c + 1));
  const double dx = sx - 600, dy = sy - 700;
  if (dx * dx + dy * dy < 300.0 * 300.0) {  // a round object in its own shading
    v[0] = 200 - sy * 0.05;
    v[1] = 60 + sx * 0.04;
    v[2] = 90;
  }
  if (sx > 100 && sx < 500 && sy > 1150 && sy < 1500) {  // a flat sign
    v[0] = 20;
    v[1] = 30;
    v[2] = 220;
  }
  const bool textured = sx > 800 && sy > 1000;  // foliage, grass
  for (int c = 0; c < 3; ++c) {
    if (textured) v[c] += static_cast<double>(PhotoHash(sx / 2, sy / 2, c) % 25) - 12;
    // Mild noise: a third of the samples are one step off.
    const uint32_t n = PhotoHash(sx, sy, c + 7) % 6;
    v[c] += n == 0 ? -1 : n == 1 ? 1 : 0;
  }
  uint8_t cmy[3];
  for (int c = 0; c < 3; ++c) cmy[c] = static_cast<uint8_t>(v[c] < 0 ? 0 : v[c] > 255 ? 255 : v[c]);
  const uint8_t k = std::min(cmy[0], std::min(cmy[1], cmy[2]));
  out[0] = k > 160 ? static_cast<uint8_t>((k - 160) * 2) : 0;
  out[1] = cmy[0];
  out[2] = cmy[1];
  out[3] = cmy[2];
}

// The page's distinct lines: line y of the page is line y / kPhotoScale.
inline PageDesc PhotoLikeSample(int width, int height) {
  PageDesc sample;
  sample.width = width;
  const int rows = (height + kPhotoScale - 1) / kPhotoScale;
  for (int sy = 0; sy < rows; ++sy) {
    std::vector<uint8_t> px(static_cast<size_t>(width) * 4);
    uint8_t p[4] = {};
    for (int x = 0; x < width; ++x) {
      if (x % kPhotoScale == 0) PhotoPixel(x / kPhotoScale, sy, p);
      for (int b = 0; b < 4; ++b) px[static_cast<size_t>(x) * 4 + b] = p[b];
    }
    sample.lines.push_back({Image(0, std::move(px), 4, 2)});
  }
  return sample;
}

}  // namespace alla2_test

#endif
