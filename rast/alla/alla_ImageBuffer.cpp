// Image line buffers: line exchange, widening, colour transform and
// subsampling of the line-image codec.
#include "rast/alla/alla_ImageBuffer.h"

#include <cstring>

namespace alla {

namespace {

// Where the samples and the tag sit in a pixel of the user's line or in a
// unit of the coded line.
struct Places {
    int colour;  // offset of the first colour byte
    int tag;     // offset of the tag byte
};

Places places(const Info& info, int bytes)
{
    const bool tagged = info.tag_bits != 0;
    Places p;
    p.colour = tagged && info.tag_first != 0 ? 1 : 0;
    p.tag = info.tag_first != 0 ? 0 : bytes - 1;
    return p;
}

uint8_t clamp_byte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

int8_t as_signed(uint8_t b) { return static_cast<int8_t>(b); }

uint8_t from_signed(int32_t v) { return static_cast<uint8_t>(static_cast<int8_t>(v)); }

}  // namespace

int32_t sample_pattern(const Info& info)
{
    return info.chroma_layout * 256 + info.h_sub * 16 + info.v_sub;
}

void forward_colour_transform(uint8_t* colour, int32_t order)
{
    const int32_t r = order == 1 ? colour[0] : colour[2];
    const int32_t g = colour[1];
    const int32_t b = order == 1 ? colour[2] : colour[0];
    const int32_t y = (1225 * r + 2404 * g + 467 * b + 2047) >> 12;
    const int32_t cb = (2048 * b - 691 * r - 1357 * g + 2047) >> 12;
    const int32_t cr = (2048 * r - 1715 * g - 333 * b + 2047) >> 12;
    colour[0] = static_cast<uint8_t>(y);
    colour[1] = from_signed(cb);
    colour[2] = from_signed(cr);
}

void inverse_colour_transform(uint8_t* colour, int32_t order)
{
    const int32_t y = colour[0];
    const int32_t cb = as_signed(colour[1]);
    const int32_t cr = as_signed(colour[2]);
    const uint8_t r = clamp_byte(y + ((5743 * cr + 2047) >> 12));
    const uint8_t g = clamp_byte(y + ((2047 - 1410 * cb - 2925 * cr) >> 12));
    const uint8_t b = clamp_byte(y + ((7258 * cb + 2047) >> 12));
    colour[0] = order == 1 ? r : b;
    colour[1] = g;
    colour[2] = order == 1 ? b : r;
}

int64_t ImageBuffer::block_bytes(const Info& info, bool with_conversion_area)
{
    const int64_t conversion =
        with_conversion_area ? static_cast<int64_t>(info.io_line_bytes) + info.pixel_bytes : 0;
    return conversion + 2 * static_cast<int64_t>(info.margin_bytes) +
           2 * static_cast<int64_t>(info.line_bytes);
}

ImageBuffer::ImageBuffer(const Info& info, bool with_conversion_area, void* user)
    : Buffer(info, block_bytes(info, with_conversion_area), user),
      conversion_offset_(2 * (static_cast<int64_t>(info.line_bytes) + info.margin_bytes)),
      current_(nullptr), previous_(nullptr), current_end_(nullptr), io_(nullptr)
{
    std::memset(background_, 0, sizeof background_);
    const int spp = info.samples_per_pixel;
    const Places p = places(info, spp);
    for (int i = 0; i < spp && i < 8; ++i)
        background_[i] = static_cast<uint8_t>(info.background);
    if (info.tag_bits != 0)
        background_[p.tag] = static_cast<uint8_t>(info.background_tag);
    if (block_ == nullptr)
        return;
    current_ = block_ + info.left_margin_bytes;
    previous_ = current_ + info.line_bytes + info.margin_bytes;
    current_end_ = current_ + info.line_bytes;
    io_ = with_conversion_area ? block_ + conversion_offset_ : current_;
}

ImageBuffer::~ImageBuffer() = default;

void ImageBuffer::swap_lines()
{
    const bool io_follows = io_ == current_;
    uint8_t* t = current_;
    current_ = previous_;
    previous_ = t;
    if (io_follows)
        io_ = current_;
    current_end_ = current_ + info_.line_bytes;
}

void ImageBuffer::fill(const uint8_t* unit)
{
    const int u = info_.bytes_per_unit;
    const int spp = info_.samples_per_pixel;
    const int64_t units = conversion_offset_ / u;
    uint8_t* at = block_;
    for (int64_t k = 0; k < units; ++k, at += u) {
        std::memcpy(at, unit, static_cast<size_t>(spp));
        if (u > spp)
            std::memset(at + spp, 0, static_cast<size_t>(u - spp));
    }
}

void ImageBuffer::fill_current_samples(uint8_t value)
{
    const int u = info_.bytes_per_unit;
    const int spp = info_.samples_per_pixel;
    for (int32_t k = 0; k < info_.units_per_line; ++k)
        std::memset(current_ + static_cast<int64_t>(k) * u, value, static_cast<size_t>(spp));
}

// ------------------------------------------------------------------ input

bool InImageBuffer::needs_conversion_area(const Info& info)
{
    return info.h_sub == 2 || info.v_sub == 2;
}

InImageBuffer::InImageBuffer(const Info& info, void* user)
    : ImageBuffer(info, needs_conversion_area(info), user), callback_(info.callback_in)
{
}

InImageBuffer::~InImageBuffer() = default;

bool InImageBuffer::read_line(int32_t line_in_group)
{
    const Info& f = info_;
    if (line_in_group >= 0) {
        if (line_in_group == 0)
            swap_lines();
        const int got = callback_ != nullptr ? callback_(io_, f.io_line_bytes, user_) : -1;
        if (got != f.io_line_bytes) {
            f.fail(kErrInImageCallback, "InImageBuffer::read_line(): callback_in returns bad bytes");
            return false;
        }
        const bool conversion = io_ != current_;
        // An odd width pairs its last pixel with itself.
        if (conversion)
            std::memcpy(io_ + f.io_line_bytes, io_ + f.io_line_bytes - f.pixel_bytes,
                        static_cast<size_t>(f.pixel_bytes));
        if (f.colour_transform != 0) {
            const Places p = places(f, f.pixel_bytes);
            const int32_t pixels = f.width + (conversion ? 1 : 0);
            for (int32_t i = 0; i < pixels; ++i)
                forward_colour_transform(io_ + static_cast<int64_t>(i) * f.pixel_bytes + p.colour,
                                         f.colour_transform);
        }
    }
    const int32_t pattern = sample_pattern(f);
    switch (pattern) {
    case 0x011: case 0x111: case 0x211:
    case 0x021: case 0x012: case 0x022:
    case 0x121: case 0x112: case 0x122:
    case 0x221: case 0x212: case 0x222:
        convert(line_in_group);
        return true;
    default:
        f.fail(kErrInSamplePattern, "InImageBuffer::read_line(): unknown sample pattern");
        return false;
    }
}

void InImageBuffer::convert(int32_t line_in_group)
{
    const Info& f = info_;
    const int pb = f.pixel_bytes;
    const int spp = f.samples_per_pixel;
    const int u = f.bytes_per_unit;
    const bool tagged = f.tag_bits != 0;
    const uint8_t mask = static_cast<uint8_t>((1u << f.tag_bits) - 1u);
    const Places pp = places(f, pb);
    const Places up = places(f, spp);
    const int colours = pb - (tagged ? 1 : 0);
    const int32_t units = f.units_per_line;
    const bool second = line_in_group != 0;
    uint8_t* cur = current_;
    const uint8_t* io = io_;

    auto px = [&](int64_t i) { return io + i * pb; };
    auto col = [&](int64_t i, int c) -> int32_t { return px(i)[pp.colour + c]; };
    auto y = [&](int64_t i) -> int32_t { return px(i)[pp.colour]; };
    auto cb = [&](int64_t i) -> int32_t { return as_signed(px(i)[pp.colour + 1]); };
    auto cr = [&](int64_t i) -> int32_t { return as_signed(px(i)[pp.colour + 2]); };
    auto tag = [&](int64_t i) -> uint8_t { return static_cast<uint8_t>(px(i)[pp.tag] & mask); };
    auto unit = [&](int64_t k) { return cur + k * u; };
    auto set_tag = [&](uint8_t* un, uint8_t t) {
        if (tagged)
            un[up.tag] = t;
    };
    auto add_signed = [&](uint8_t* at, int32_t v) { *at = from_signed(as_signed(*at) + v); };

    switch (sample_pattern(f)) {
    case 0x011: case 0x111: case 0x211:
        // The line was read straight into place at the pixel stride.
        if (tagged) {
            for (int64_t k = 0; k < units; ++k)
                cur[k * spp + up.tag] &= mask;
        }
        if (u > spp) {
            for (int64_t k = units - 1; k >= 0; --k) {
                std::memmove(cur + k * u, cur + k * spp, static_cast<size_t>(spp));
                std::memset(cur + k * u + spp, 0, static_cast<size_t>(u - spp));
            }
        }
        break;
    case 0x021:
        for (int64_t k = 0; k < units; ++k) {
            uint8_t* un = unit(k);
            for (int c = 0; c < colours; ++c)
                un[up.colour + c] = static_cast<uint8_t>((col(2 * k, c) + col(2 * k + 1, c)) >> 1);
            set_tag(un, tag(2 * k));
        }
        break;
    case 0x012:
        for (int64_t k = 0; k < units; ++k) {
            uint8_t* un = unit(k);
            for (int c = 0; c < colours; ++c) {
                const int32_t half = col(k, c) >> 1;
                un[up.colour + c] = static_cast<uint8_t>(second ? un[up.colour + c] + half : half);
            }
            if (!second)
                set_tag(un, tag(k));
        }
        break;
    case 0x022:
        for (int64_t k = 0; k < units; ++k) {
            uint8_t* un = unit(k);
            for (int c = 0; c < colours; ++c) {
                const int32_t quarter = (col(2 * k, c) + col(2 * k + 1, c)) >> 2;
                un[up.colour + c] =
                    static_cast<uint8_t>(second ? un[up.colour + c] + quarter : quarter);
            }
            if (!second)
                set_tag(un, tag(2 * k));
        }
        break;
    case 0x121:
        for (int64_t k = 0; k < units; ++k) {
            uint8_t* s = unit(k) + up.colour;
            s[0] = static_cast<uint8_t>(y(2 * k));
            s[1] = static_cast<uint8_t>(y(2 * k + 1));
            s[2] = from_signed((cb(2 * k) + cb(2 * k + 1)) / 2);
            s[3] = from_signed((cr(2 * k) + cr(2 * k + 1)) / 2);
            set_tag(unit(k), tag(2 * k));
        }
        break;
    case 0x112:
        for (int64_t k = 0; k < units; ++k) {
            uint8_t* s = unit(k) + up.colour;
            if (!second) {
                s[0] = static_cast<uint8_t>(y(k));
                s[2] = from_signed(cb(k) / 2);
                s[3] = from_signed(cr(k) / 2);
                set_tag(unit(k), tag(k));
            } else {
                s[1] = static_cast<uint8_t>(y(k));
                add_signed(&s[2], cb(k) / 2);
                add_signed(&s[3], cr(k) / 2);
            }
        }
        break;
    case 0x122:
        for (int64_t k = 0; k < units; ++k) {
            uint8_t* s = unit(k) + up.colour;
            const int at = second ? 2 : 0;
            s[at] = static_cast<uint8_t>(y(2 * k));
            s[at + 1] = static_cast<uint8_t>(y(2 * k + 1));
            const int32_t b = (cb(2 * k) + cb(2 * k + 1)) / 4;
            const int32_t r = (cr(2 * k) + cr(2 * k + 1)) / 4;
            if (!second) {
                s[4] = from_signed(b);
                s[5] = from_signed(r);
                set_tag(unit(k), tag(2 * k));
            } else {
                add_signed(&s[4], b);
                add_signed(&s[5], r);
            }
        }
        break;
    case 0x221:
        for (int64_t k = 0; k < units / 2; ++k) {
            uint8_t* u0 = unit(2 * k);
            uint8_t* u1 = unit(2 * k + 1);
            u0[up.colour] = static_cast<uint8_t>(y(2 * k));
            u0[up.colour + 1] = from_signed((cb(2 * k) + cb(2 * k + 1)) / 2);
            set_tag(u0, tag(2 * k));
            u1[up.colour] = static_cast<uint8_t>(y(2 * k + 1));
            u1[up.colour + 1] = from_signed((cr(2 * k) + cr(2 * k + 1)) / 2);
            set_tag(u1, tag(2 * k + 1));
        }
        break;
    case 0x212:
        for (int64_t k = 0; k < units / 2; ++k) {
            uint8_t* u0 = unit(2 * k);
            uint8_t* u1 = unit(2 * k + 1);
            if (!second) {
                u0[up.colour] = static_cast<uint8_t>(y(k));
                u0[up.colour + 1] = from_signed(cb(k) / 2);
                set_tag(u0, tag(k));
                u1[up.colour + 1] = from_signed(cr(k) / 2);
            } else {
                u1[up.colour] = static_cast<uint8_t>(y(k));
                set_tag(u1, tag(k));
                add_signed(&u0[up.colour + 1], cb(k) / 2);
                add_signed(&u1[up.colour + 1], cr(k) / 2);
            }
        }
        break;
    case 0x222:
        for (int64_t k = 0; k < units / 2; ++k) {
            uint8_t* u0 = unit(2 * k);
            uint8_t* u1 = unit(2 * k + 1);
            uint8_t* target = second ? u1 : u0;
            target[up.colour] = static_cast<uint8_t>(y(2 * k));
            target[up.colour + 1] = static_cast<uint8_t>(y(2 * k + 1));
            set_tag(target, tag(2 * k));
            const int32_t b = (cb(2 * k) + cb(2 * k + 1)) / 4;
            const int32_t r = (cr(2 * k) + cr(2 * k + 1)) / 4;
            if (!second) {
                u0[up.colour + 2] = from_signed(b);
                u1[up.colour + 2] = from_signed(r);
            } else {
                add_signed(&u0[up.colour + 2], b);
                add_signed(&u1[up.colour + 2], r);
            }
        }
        break;
    default:
        break;
    }
}

// ----------------------------------------------------------------- output

bool OutImageBuffer::needs_conversion_area(const Info& info)
{
    return info.h_sub == 2 || info.v_sub == 2 || info.colour_transform != 0;
}

OutImageBuffer::OutImageBuffer(const Info& info, void* user)
    : ImageBuffer(info, needs_conversion_area(info), user), callback_(info.callback_out)
{
}

OutImageBuffer::~OutImageBuffer() = default;

bool OutImageBuffer::expand(bool lower)
{
    const Info& f = info_;
    const int pb = f.pixel_bytes;
    const int spp = f.samples_per_pixel;  // the decoder's unit width
    const bool tagged = f.tag_bits != 0;
    const Places pp = places(f, pb);
    const Places up = places(f, spp);
    const int colours = pb - (tagged ? 1 : 0);
    const int64_t w = f.width;
    const uint8_t* cur = current_;
    uint8_t* io = io_;

    auto unit = [&](int64_t k) { return cur + k * spp; };
    auto pixel = [&](int64_t i) { return io + i * pb; };
    auto put = [&](int64_t i, const uint8_t* colour, const uint8_t* tag_unit) {
        uint8_t* p = pixel(i);
        std::memcpy(p + pp.colour, colour, static_cast<size_t>(colours));
        if (tagged)
            p[pp.tag] = tag_unit[up.tag];
    };
    auto put_ycc = [&](int64_t i, uint8_t yv, uint8_t cbv, uint8_t crv, const uint8_t* tag_unit) {
        const uint8_t c[3] = {yv, cbv, crv};
        put(i, c, tag_unit);
    };

    switch (sample_pattern(f)) {
    case 0x011: case 0x111: case 0x211:
        if (io != cur)
            std::memcpy(io, cur, static_cast<size_t>(f.io_line_bytes));
        break;
    case 0x021:
        for (int64_t i = 0; i < w; ++i)
            put(i, unit(i / 2) + up.colour, unit(i / 2));
        break;
    case 0x012:
        // The lower line of the pair is the upper one again.
        if (!lower) {
            for (int64_t i = 0; i < w; ++i)
                put(i, unit(i) + up.colour, unit(i));
        }
        break;
    case 0x022:
        if (!lower) {
            for (int64_t i = 0; i < w; ++i)
                put(i, unit(i / 2) + up.colour, unit(i / 2));
        }
        break;
    case 0x121:
        for (int64_t i = 0; i < w; ++i) {
            const uint8_t* un = unit(i / 2);
            const uint8_t* s = un + up.colour;
            put_ycc(i, s[i & 1], s[2], s[3], un);
        }
        break;
    case 0x112:
        for (int64_t i = 0; i < w; ++i) {
            const uint8_t* un = unit(i);
            const uint8_t* s = un + up.colour;
            put_ycc(i, s[lower ? 1 : 0], s[2], s[3], un);
        }
        break;
    case 0x122:
        for (int64_t i = 0; i < w; ++i) {
            const uint8_t* un = unit(i / 2);
            const uint8_t* s = un + up.colour;
            put_ycc(i, s[(lower ? 2 : 0) + (i & 1)], s[4], s[5], un);
        }
        break;
    case 0x221:
        for (int64_t i = 0; i < w; ++i) {
            const uint8_t* u0 = unit(2 * (i / 2));
            const uint8_t* u1 = u0 + spp;
            const uint8_t* own = (i & 1) != 0 ? u1 : u0;
            put_ycc(i, own[up.colour], u0[up.colour + 1], u1[up.colour + 1], own);
        }
        break;
    case 0x212:
        for (int64_t i = 0; i < w; ++i) {
            const uint8_t* u0 = unit(2 * i);
            const uint8_t* u1 = u0 + spp;
            const uint8_t* own = lower ? u1 : u0;
            put_ycc(i, own[up.colour], u0[up.colour + 1], u1[up.colour + 1], own);
        }
        break;
    case 0x222:
        for (int64_t i = 0; i < w; ++i) {
            const uint8_t* u0 = unit(2 * (i / 2));
            const uint8_t* u1 = u0 + spp;
            const uint8_t* own = lower ? u1 : u0;
            put_ycc(i, own[up.colour + (i & 1)], u0[up.colour + 2], u1[up.colour + 2], own);
        }
        break;
    default:
        f.fail(kErrOutSamplePattern, "OutImageBuffer::write_line(): unknown sample pattern");
        return false;
    }
    return true;
}

bool OutImageBuffer::write_line(int32_t more_in_group)
{
    const Info& f = info_;
    const bool lower = f.v_sub == 2 && more_in_group == 0;
    const int32_t pattern = sample_pattern(f);
    // The lower line of the plain vertical patterns is io as it stands,
    // already transformed back.
    const bool repeat = lower && (pattern == 0x012 || pattern == 0x022);
    if (!expand(lower))
        return false;
    if (f.colour_transform != 0 && !repeat) {
        const Places p = places(f, f.pixel_bytes);
        for (int64_t i = 0; i < f.width; ++i)
            inverse_colour_transform(io_ + i * f.pixel_bytes + p.colour, f.colour_transform);
    }
    const int got = callback_ != nullptr ? callback_(io_, f.io_line_bytes, user_) : -1;
    if (more_in_group == 0)
        swap_lines();
    if (got != f.io_line_bytes) {
        f.fail(kErrOutImageCallback, "OutImageBuffer::write_line(): callback_out returns bad bytes");
        return false;
    }
    return true;
}

}  // namespace alla
