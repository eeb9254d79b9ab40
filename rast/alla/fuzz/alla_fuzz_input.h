// The layout of a fuzz input for the line-image codec's decoder, shared by
// the harness and the seed maker so that seeds start out well-formed:
//   12 bytes of parameters (depth, width, lines, tag, tables, operations,
//   reference list, background, subsampling, separate streams, read size),
//   then for each code stream but the last a 16-bit little-endian length
//   and that many bytes; the last stream takes the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rast/alla/alla.h"

namespace alla_fuzz {

constexpr size_t kParamBytes = 12;

struct Params {
    alla::Info info;
    int32_t lines = 1;
    int streams = 1;
};

inline Params ParamsFrom(const uint8_t p[kParamBytes])
{
    static const int32_t depths[] = {1, 2, 4, 8, 16, 24, 32};
    Params r;
    const int32_t bits = depths[p[0] % 7];
    r.lines = 1 + p[2] % 16;
    r.info.set_image(1 + p[1] % 64, r.lines, bits);
    if (bits >= 8 && (p[3] & 0x80) != 0)
        r.info.set_tag(1 + p[3] % 3, (p[3] >> 2) & 1);
    r.info.set_aprm_modes(1 + p[4] % 2, 1 + (p[4] >> 1) % 4, 5 + (p[4] >> 3) % 2);
    r.info.set_error_ops(1 + p[5] % 3, 1 + (p[5] >> 2) % 3);
    if ((p[6] & 1) != 0) {
        const int32_t list[5] = {240, 129, 1, 2, 131};
        r.info.set_aprm_list(list);
    }
    if ((p[7] & 1) != 0)
        r.info.set_background(p[8]);
    if (bits >= 8 && (p[9] & 3) != 0)
        r.info.set_subsampling(1 + (p[9] & 1), 1 + ((p[9] >> 1) & 1));
    if ((p[10] & 1) != 0) {
        r.info.set_separate_streams();
        r.streams = 5;  // one per sample at most; unused ones stay empty
    }
    return r;
}

// Splits the bytes after the parameters into `count` streams.
inline void SplitStreams(const uint8_t* data, size_t size, int count, std::vector<uint8_t> out[5])
{
    size_t pos = 0;
    for (int i = 0; i < count; ++i) {
        size_t n = size - pos;
        if (i + 1 < count) {
            if (size - pos < 2) {
                n = 0;
            } else {
                n = static_cast<size_t>(data[pos] | data[pos + 1] << 8);
                pos += 2;
                if (n > size - pos)
                    n = size - pos;
            }
        }
        out[i].assign(data + pos, data + pos + n);
        pos += n;
    }
}

// The inverse of SplitStreams, for the seed maker.
inline std::vector<uint8_t> JoinStreams(const uint8_t params[kParamBytes],
                                        const std::vector<uint8_t>* streams, int count)
{
    std::vector<uint8_t> out(params, params + kParamBytes);
    for (int i = 0; i < count; ++i) {
        if (i + 1 < count) {
            const size_t n = streams[i].size() < 0xFFFF ? streams[i].size() : 0xFFFF;
            out.push_back(static_cast<uint8_t>(n));
            out.push_back(static_cast<uint8_t>(n >> 8));
            out.insert(out.end(), streams[i].begin(), streams[i].begin() + static_cast<long>(n));
        } else {
            out.insert(out.end(), streams[i].begin(), streams[i].end());
        }
    }
    return out;
}

}  // namespace alla_fuzz
