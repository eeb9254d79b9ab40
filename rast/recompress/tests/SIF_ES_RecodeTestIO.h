// The recompressor's tests and benchmark feed it and collect its output
// through these callbacks, and share one photo-like page.
#ifndef SIF_ES_RECODE_TEST_IO_H
#define SIF_ES_RECODE_TEST_IO_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "Library/Decomposer/EdgeSink2/Codec2/tests/ES_ALLA2TestSupport.h"

namespace recode_test {

using Bytes = std::vector<uint8_t>;
using alla2_test::Image;
using alla2_test::PageDesc;
using alla2_test::Solid;

struct Source {
  Bytes bytes;
  size_t pos = 0;
  long failAt = -1;  // a read starting at or past this offset fails
  static int32_t Read(uint8_t** buffer, int32_t count, void* user) {
    auto* s = static_cast<Source*>(user);
    if (s->failAt >= 0 && s->pos >= static_cast<size_t>(s->failAt)) return -1;
    const size_t n = std::min(s->bytes.size() - s->pos, static_cast<size_t>(count));
    std::memcpy(*buffer, s->bytes.data() + s->pos, n);
    s->pos += n;
    return static_cast<int32_t>(n);
  }
};

struct Sink {
  Bytes bytes;
  long failAt = -1;  // writes past this many bytes fail
  static int32_t Write(const uint8_t* data, int32_t count, void* user) {
    auto* s = static_cast<Sink*>(user);
    if (s->failAt >= 0 && static_cast<long>(s->bytes.size()) + count > s->failAt) return -1;
    s->bytes.insert(s->bytes.end(), data, data + count);
    return count;
  }
};

struct WorkArea {
  explicit WorkArea(int64_t size) : block(static_cast<size_t>(size)) {}
  std::vector<uint8_t> block;
  size_t used = 0;
  int refused = 0;
  static void* Allocate(size_t size, void* user) {
    auto* w = static_cast<WorkArea*>(user);
    const size_t rounded = (size + 7) & ~size_t{7};
    if (w->used + rounded > w->block.size()) {
      ++w->refused;
      return nullptr;
    }
    void* p = w->block.data() + w->used;
    w->used += rounded;
    return p;
  }
  static void Release(void*, void*) {}
};

// Photo-like content: smooth gradients with noise, a flat band and lines
// that repeat the line above, so every kind of block occurs.
inline PageDesc PhotoPage(int width, int height, unsigned seed, int noise) {
  std::mt19937 rng(seed);
  PageDesc page;
  page.width = width;
  for (int y = 0; y < height; ++y) {
    if (y % 7 == 6) {
      page.lines.push_back(page.lines.back());
      continue;
    }
    std::vector<uint8_t> px;
    for (int x = 1; x < width; ++x)
      for (int b = 0; b < 4; ++b) {
        int v = (x * (b + 1) + y * (4 - b)) / 3;
        if (x > width * 3 / 4) v = 40 * b;
        else v += static_cast<int>(rng() % static_cast<unsigned>(noise));
        px.push_back(static_cast<uint8_t>(v));
      }
    page.lines.push_back({Solid(0, 0, 0xFFFFFFFFu), Image(1, px, 4, 2)});
  }
  return page;
}

}  // namespace recode_test

#endif
