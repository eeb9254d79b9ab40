// Writes the seed corpus of the ALLA page-file decoder's fuzz harness:
// files of one to three pages coded by the ALLA encoder in every format the
// harness reads, one file each.
#include <cstdio>
#include <string>
#include <vector>

#include "Library/Decomposer/EdgeSink/Codec/ALLA/fuzz/alla_pagefile_input.h"
#include "Library/Decomposer/EdgeSink/Codec/ALLA/tests/ALLACodecHarness.h"

// Builds one seed file per page format in the directory given as argument. Each header is read
// back through InputFrom, so the pages are coded with the very format, size and page count the
// harness will derive from it. The coded pages follow the header in order. The first page or file
// that fails ends the run with 1, leaving earlier seeds in place.
int main(int argc, char** argv) {
  using namespace alla_pagefile_fuzz;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  const PageStyle styles[] = {PageStyle::Structured, PageStyle::Random, PageStyle::LongRuns,
                              PageStyle::Repeat};
  int written = 0;
  for (size_t f = 0; f < kFormatCount; ++f) {
    // Format 2 gives the bytes 2, 25, 5, 2, which InputFrom reads as width 26, height 6 and 3
    // pages.
    const uint8_t header[kHeaderBytes] = {static_cast<uint8_t>(f),
                                          static_cast<uint8_t>(11 + 7 * f),
                                          static_cast<uint8_t>(3 + f), static_cast<uint8_t>(f % 3)};
    const Input in = InputFrom(header);
    std::vector<uint8_t> bytes(header, header + kHeaderBytes);
    bool ok = true;
    for (int p = 0; p < in.pages && ok; ++p) {
      const EncodeResult e = Encode(MakePage(uint32_t(100 * f + p), in.width, in.height, in.format,
                                             styles[(f + p) % 4]),
                                    in.format);
      ok = e.startPage == 0 && e.endPage >= 0;
      bytes.insert(bytes.end(), e.bytes.begin(), e.bytes.end());
    }
    if (!ok) {
      std::fprintf(stderr, "format %zu: not encoded\n", f);
      return 1;
    }
    char name[32];
    std::snprintf(name, sizeof name, "/seed-%02zu", f);
    std::FILE* out = std::fopen((std::string(argv[1]) + name).c_str(), "wb");
    // The result of fclose counts too, since buffered data may fail to be written only then.
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
        std::fclose(out) != 0) {
      std::perror(argv[1]);
      return 1;
    }
    ++written;
  }
  std::printf("%d seeds\n", written);
  return 0;
}
