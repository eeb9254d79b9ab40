// Shared test plumbing for the line-image codec: memory callbacks, a
// whole-image encode and decode, a counting allocator and image makers.
#ifndef RAST_ALLA_TESTS_ALLA_HARNESS_H
#define RAST_ALLA_TESTS_ALLA_HARNESS_H

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "rast/alla/alla.h"

namespace alla_test {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<Bytes>;

// Hands out the lines of an image one call at a time.
struct LineSource {
    const Lines* lines = nullptr;
    size_t next = 0;
    int short_by = 0;  // answer this many bytes fewer (fault injection)
    static int read(uint8_t* data, int length, void* user)
    {
        auto* s = static_cast<LineSource*>(user);
        if (s->next >= s->lines->size())
            return 0;
        const Bytes& line = (*s->lines)[s->next++];
        const int n = length < static_cast<int>(line.size()) ? length : static_cast<int>(line.size());
        std::memcpy(data, line.data(), static_cast<size_t>(n));
        return n - s->short_by;
    }
};

// Collects code bytes or decoded lines.
struct Sink {
    Bytes bytes;
    std::vector<int> calls;  // length of every call
    int accept_limit = -1;   // answer at most this many (fault injection)
    static int write(uint8_t* data, int length, void* user)
    {
        auto* s = static_cast<Sink*>(user);
        s->calls.push_back(length);
        s->bytes.insert(s->bytes.end(), data, data + length);
        return s->accept_limit >= 0 && length > s->accept_limit ? s->accept_limit : length;
    }
};

// Feeds code bytes in chunks of at most `chunk` bytes.
struct CodeSource {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    size_t chunk = 1 << 20;
    std::vector<std::pair<size_t, int>> asks;  // offset into the area, length asked
    uint8_t* area_start = nullptr;
    static int read(uint8_t* to, int length, void* user)
    {
        auto* s = static_cast<CodeSource*>(user);
        if (s->area_start == nullptr)
            s->area_start = to;
        s->asks.emplace_back(static_cast<size_t>(to - s->area_start), length);
        size_t n = s->size - s->pos;
        if (n > static_cast<size_t>(length))
            n = static_cast<size_t>(length);
        if (n > s->chunk)
            n = s->chunk;
        if (n != 0)
            std::memcpy(to, s->data + s->pos, n);
        s->pos += n;
        return static_cast<int>(n);
    }
};

// Allocator hooks that count live bytes and can fail the n-th allocation.
struct CountingAllocator {
    alla::Allocator hooks{};
    std::map<void*, size_t> live;
    size_t live_bytes = 0;
    size_t peak_bytes = 0;
    size_t total_bytes = 0;
    int count = 0;
    int fail_at = -1;  // 0-based index of the allocation to refuse
    CountingAllocator() { hooks.set(&allocate, this, &release, this); }
    static void* allocate(size_t size, void* user)
    {
        auto* a = static_cast<CountingAllocator*>(user);
        if (a->count++ == a->fail_at)
            return nullptr;
        void* p = std::malloc(size == 0 ? 1 : size);
        a->live[p] = size;
        a->live_bytes += size;
        a->total_bytes += size;
        if (a->live_bytes > a->peak_bytes)
            a->peak_bytes = a->live_bytes;
        return p;
    }
    static void release(void* block, void* user)
    {
        auto* a = static_cast<CountingAllocator*>(user);
        auto it = a->live.find(block);
        if (it != a->live.end()) {
            a->live_bytes -= it->second;
            a->live.erase(it);
        }
        std::free(block);
    }
};

// What to do after a line: a marker for encode_line, and text markers.
struct LineAction {
    int32_t marker = alla::kMarkerNone;
    uint8_t fill = 0;
    std::string text;  // inserted after the line when not empty
    bool has_text = false;
};

struct EncodeResult {
    Bytes streams[5];
    int terminate_result = 0;
    int error_code = -1;
    std::vector<int> line_results;
};

// Encodes `lines` (each io_line_bytes long); actions are keyed by the index
// of the line they follow.  CPY and FIL consume no input lines for the v_sub
// lines they stand for: the caller leaves those lines out of `lines`.
inline EncodeResult encode_image(alla::Info info, const Lines& lines,
                                 const std::map<size_t, LineAction>& actions = {},
                                 int32_t end_marker = alla::kMarkerEoi, int32_t raw_end = 0)
{
    EncodeResult r;
    alla::Error error;
    info.set_error_record(&error);
    LineSource source;
    source.lines = &lines;
    Sink sinks[5];
    void* in_users[5] = {&source, &source, &source, &source, &source};
    void* out_users[5] = {&sinks[0], &sinks[1], &sinks[2], &sinks[3], &sinks[4]};
    info.set_component_callbacks(&LineSource::read, in_users, &Sink::write, out_users);
    alla::CoreEnc enc(info);
    if (!error.ok()) {
        r.error_code = error.code();
        return r;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        auto it = actions.find(i);
        const LineAction* a = it != actions.end() ? &it->second : nullptr;
        r.line_results.push_back(enc.encode_line(a ? a->marker : alla::kMarkerNone, a ? &a->fill : nullptr));
        if (a != nullptr && a->has_text)
            enc.insert_marker(alla::kMarkerText, reinterpret_cast<const uint8_t*>(a->text.data()),
                              static_cast<int32_t>(a->text.size()));
    }
    r.terminate_result = enc.terminate(end_marker, raw_end);
    r.error_code = error.code();
    for (int i = 0; i < 5; ++i)
        r.streams[i] = sinks[i].bytes;
    return r;
}

struct DecodeResult {
    Lines lines;
    std::vector<int> line_results;
    int terminate_result = 0;
    int error_code = -1;
    std::vector<std::string> texts;
};

inline std::vector<std::string>* g_texts = nullptr;
inline void collect_text(const uint8_t* text, int32_t length)
{
    if (g_texts != nullptr)
        g_texts->emplace_back(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
}

// Decodes `count` lines and terminates; stops early at the first failing
// line call.
inline DecodeResult decode_image(alla::Info info, const Bytes streams[5], size_t count,
                                 size_t chunk = 1 << 20)
{
    DecodeResult r;
    alla::Error error;
    info.set_error_record(&error);
    CodeSource sources[5];
    for (int i = 0; i < 5; ++i) {
        sources[i].data = streams[i].data();
        sources[i].size = streams[i].size();
        sources[i].chunk = chunk;
    }
    Sink sink;
    void* in_users[5] = {&sources[0], &sources[1], &sources[2], &sources[3], &sources[4]};
    void* out_users[5] = {&sink, &sink, &sink, &sink, &sink};
    info.set_component_callbacks(&CodeSource::read, in_users, &Sink::write, out_users);
    alla::CoreDec dec(info);
    if (!error.ok()) {
        r.error_code = error.code();
        return r;
    }
    g_texts = &r.texts;
    dec.set_text_handler(&collect_text);
    size_t offset = 0;
    for (size_t i = 0; i < count; ++i) {
        const int got = dec.decode_line();
        r.line_results.push_back(got);
        if (got <= 0 && !error.ok())
            break;
        Bytes line(sink.bytes.begin() + static_cast<long>(offset), sink.bytes.end());
        offset = sink.bytes.size();
        r.lines.push_back(line);
    }
    if (error.ok())
        r.terminate_result = dec.terminate();
    r.error_code = error.code();
    g_texts = nullptr;
    return r;
}

// Image lines with a mix of what the model looks for: repeats of the line
// above (also shifted), solid runs, short periods and noise.
inline Lines make_image(int32_t line_bytes, int32_t lines, uint32_t seed, int pixel_bytes = 1,
                        int tag_at = -1, int tag_bits = 0)
{
    std::mt19937 rng(seed);
    Lines out;
    Bytes prev(static_cast<size_t>(line_bytes), 0);
    for (int32_t y = 0; y < lines; ++y) {
        Bytes line(static_cast<size_t>(line_bytes));
        int32_t x = 0;
        while (x < line_bytes) {
            const int kind = static_cast<int>(rng() % 6);
            const int32_t len = 1 + static_cast<int32_t>(rng() % 24);
            const uint8_t v = static_cast<uint8_t>(rng());
            for (int32_t k = 0; k < len && x < line_bytes; ++k, ++x) {
                switch (kind) {
                case 0: line[x] = prev[x]; break;
                case 1: line[x] = v; break;
                case 2: line[x] = static_cast<uint8_t>(rng()); break;
                case 3: line[x] = x >= pixel_bytes ? line[x - pixel_bytes] : v; break;
                case 4: line[x] = x + pixel_bytes < line_bytes ? prev[x + pixel_bytes] : v; break;
                default: line[x] = static_cast<uint8_t>(v + (k / pixel_bytes) % 3); break;
                }
            }
        }
        if (tag_at >= 0) {
            for (int32_t p = tag_at; p < line_bytes; p += pixel_bytes)
                line[p] &= static_cast<uint8_t>((1u << tag_bits) - 1u);
        }
        out.push_back(line);
        prev = line;
    }
    return out;
}

// Writes bit strings given as text ("0110 1"), spaces ignored, padded with
// 1-bits: for code streams made by hand from the tables.
inline Bytes bits(const std::string& text)
{
    Bytes out;
    int n = 0;
    uint8_t cur = 0;
    for (char c : text) {
        if (c != '0' && c != '1')
            continue;
        cur = static_cast<uint8_t>((cur << 1) | (c == '1'));
        if (++n == 8) {
            out.push_back(cur);
            n = 0;
            cur = 0;
        }
    }
    if (n != 0)
        out.push_back(static_cast<uint8_t>((cur << (8 - n)) | ((1u << (8 - n)) - 1u)));
    return out;
}

inline std::string to_bits(const Bytes& b)
{
    std::string s;
    for (uint8_t v : b)
        for (int i = 7; i >= 0; --i)
            s += ((v >> i) & 1) ? '1' : '0';
    return s;
}

}  // namespace alla_test

#endif
