// Writes the seed corpus of the flat layer decoder's fuzz harness: pages of
// photo-like and flat four-byte pixels coded strip by strip by the layer's
// own encoder, one file each.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "rast/recompress/ALLA_Layer.h"
#include "rast/recompress/fuzz/alla_layer_input.h"

namespace {

// Each page's random header goes through InputFrom to give its dimensions and strip height, then
// also leads the output file. One encoder codes the whole page, but each strip gets a fresh set of
// sinks, one per stream, which the encoder fills through Write. After the strip is terminated, the
// sinks are appended in stream order.
struct Sink {
  std::vector<uint8_t> bytes;
  static int32_t Write(const uint8_t* data, int32_t count, void* user) {
    auto* s = static_cast<Sink*>(user);
    s->bytes.insert(s->bytes.end(), data, data + count);
    return count;
  }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace alla_layer_fuzz;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  // The fixed seed makes every run produce the same headers and noise, as the standard defines
  // this generator's output exactly.
  std::mt19937 rng(4932);
  int written = 0;
  for (int seed = 0; seed < 12; ++seed) {
    const uint8_t header[kHeaderBytes] = {static_cast<uint8_t>(rng() % 40),
                                          static_cast<uint8_t>(rng() % 12),
                                          static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
    const Input in = InputFrom(header);
    std::vector<std::vector<uint8_t>> lines(static_cast<size_t>(in.height),
                                            std::vector<uint8_t>(static_cast<size_t>(in.width) * 4));
    // Every third page is noise. The others hold runs of 16 equal bytes, four pixels, stepping by
    // 40 modulo 256: bytes 96 to 111 are 240, bytes 112 to 127 are 24.
    for (auto& l : lines)
      for (size_t x = 0; x < l.size(); ++x)
        l[x] = seed % 3 == 0 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(x / 16 * 40);
    std::vector<uint8_t> out(header, header + kHeaderBytes);
    ALLA_EncContext* enc = ALLA_EncCreateSeparateDefault(in.width, in.height, 32, 1, 0, 0);
    bool ok = enc != nullptr;
    for (int32_t y = 0; ok && y < in.height; y += in.stripLines) {
      const int32_t n = std::min(in.stripLines, in.height - y);
      Sink sinks[kStreams];
      void* users[kStreams];
      for (int i = 0; i < kStreams; ++i) users[i] = &sinks[i];
      ok = ALLA_EncStart(enc, Sink::Write, users, n, 0) == 0;
      for (int32_t k = 0; ok && k < n; ++k) {
        const auto& cur = lines[static_cast<size_t>(y + k)];
        // A strip's first line is coded without a reference, so no strip refers to lines of the
        // one before.
        ok = (k == 0 ? ALLA_EncEncodeLine(enc, cur.data())
                     : ALLA_EncEncodeLineRef(enc, cur.data(), lines[static_cast<size_t>(y + k - 1)].data())) == 0;
      }
      ok = ok && ALLA_EncTerminate(enc) == 0;
      for (const Sink& s : sinks) AppendStream(&out, s.bytes);
    }
    if (enc != nullptr) ALLA_EncDestroy(enc);
    // A failed page leaves the counter alone, so file numbers stay consecutive.
    if (!ok) continue;
    char name[32];
    std::snprintf(name, sizeof name, "/seed-%02d", written);
    std::FILE* f = std::fopen((std::string(argv[1]) + name).c_str(), "wb");
    // Buffered data may only reach the disk on closing, so fclose is checked too.
    if (f == nullptr || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
      std::perror(argv[1]);
      return 1;
    }
    ++written;
  }
  std::printf("%d seeds\n", written);
  return written > 0 ? 0 : 1;
}
