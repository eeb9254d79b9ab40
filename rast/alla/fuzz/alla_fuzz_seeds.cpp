// Writes the seed corpus of the line-image decoder's fuzz harness: images
// coded by the codec's own encoder under a spread of parameter sets, one
// file each, named seed-NNN.
#include <cstdio>
#include <random>
#include <string>

#include "rast/alla/fuzz/alla_fuzz_input.h"
#include "rast/alla/tests/alla_harness.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    std::mt19937 rng(49);
    int written = 0;
    for (int round = 0; written < 40 && round < 400; ++round) {
        uint8_t params[alla_fuzz::kParamBytes];
        for (uint8_t& b : params)
            b = static_cast<uint8_t>(rng());
        params[1] %= 24;  // small images keep the corpus small
        params[2] %= 8;
        const alla_fuzz::Params p = alla_fuzz::ParamsFrom(params);
        const alla_test::Lines image =
            alla_test::make_image(p.info.derive_io_line_bytes(), p.lines, static_cast<uint32_t>(rng()));
        const alla_test::EncodeResult enc = alla_test::encode_image(p.info, image);
        if (enc.error_code != -1)
            continue;  // a parameter set the encoder refuses makes no seed
        const std::vector<uint8_t> bytes = alla_fuzz::JoinStreams(params, enc.streams, p.streams);
        char name[32];
        std::snprintf(name, sizeof name, "/seed-%03d", written++);
        std::FILE* f = std::fopen((std::string(argv[1]) + name).c_str(), "wb");
        if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
            std::fclose(f) != 0) {
            std::perror(argv[1]);
            return 1;
        }
    }
    std::printf("%d seeds\n", written);
    return written > 0 ? 0 : 1;
}
