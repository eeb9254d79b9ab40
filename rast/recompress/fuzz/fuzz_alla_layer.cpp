// The flat layer's separate-stream decoder, strip by strip as the page
// recompressor reads a page, on any streams: every strip ends in lines or
// an error, never a read outside the streams or the line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rast/recompress/ALLA_Layer.h"
#include "rast/recompress/fuzz/alla_layer_input.h"

namespace {

struct Stream {
  std::vector<uint8_t> bytes;
  size_t pos = 0;
  size_t chunk = 1;
  static int32_t Read(uint8_t** buffer, int32_t count, void* user) {
    auto* s = static_cast<Stream*>(user);
    if (count <= 0) return 0;
    const size_t n = std::min({s->bytes.size() - s->pos, static_cast<size_t>(count), s->chunk});
    if (n != 0) std::memcpy(*buffer, s->bytes.data() + s->pos, n);
    s->pos += n;
    return static_cast<int32_t>(n);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace alla_layer_fuzz;
  if (size < kHeaderBytes) return 0;
  const Input in = InputFrom(data);
  ALLA_DecContext* dec = ALLA_DecCreateSeparateDefault(0);
  if (dec == nullptr) return 0;
  ALLA_DecSetImage(dec, in.width, in.height, 32);
  ALLA_DecSetStripLines(dec, in.stripLines);
  std::vector<uint8_t> line(static_cast<size_t>(in.width) * 4);
  size_t pos = kHeaderBytes;
  for (int32_t y = 0; y < in.height;) {
    Stream streams[kStreams];
    void* users[kStreams];
    for (int i = 0; i < kStreams; ++i) {
      streams[i].bytes = NextStream(data, size, &pos);
      streams[i].chunk = in.chunk;
      users[i] = &streams[i];
    }
    if (ALLA_DecStart(dec, Stream::Read, users) != 0) break;
    const int32_t n = ALLA_DecStripLines(dec);
    if (n <= 0) break;
    bool failed = false;
    for (int32_t k = 0; k < n && !failed; ++k) failed = ALLA_DecDecodeLine(dec, line.data()) != 0;
    if (failed || ALLA_DecTerminate(dec) != 0) break;
    y += n;
  }
  ALLA_DecDestroy(dec);
  return 0;
}
