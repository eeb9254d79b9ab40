// Encode and decode throughput of the line-image codec on 8-bit
// four-sample strips of a photo-like and an office-like page.
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <chrono>

#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "rast/alla/alla.h"
#include "rast/alla/tests/bench_cpu_clock.h"
#include "tools/printdemo/PD_Photo.h"

namespace {

// At four 8-bit samples a pixel a line is 19,840 bytes and the strip 3,968,000. Every page maker
// must return that many bytes, because encode() asks for kLines whole lines whatever the size of
// the page it is given.
constexpr int32_t kWidth = 4960;
constexpr int32_t kLines = 200;
constexpr int32_t kLineBytes = kWidth * 4;

using Bytes = std::vector<uint8_t>;

// The seed is fixed, so every run codes the same bytes and figures from two runs can be compared.
Bytes photo_page()
{
    std::mt19937 rng(7);
    Bytes page(static_cast<size_t>(kLineBytes) * kLines);
    for (int32_t y = 0; y < kLines; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            for (int c = 0; c < 4; ++c) {
                // Each sample has its own frequencies in x and y, so the four planes differ. The
                // wave stays within 38 to 218 and the noise adds -2 to 2, giving 36 to 220, so the
                // cast to a byte does not wrap.
                const double v = 128 + 90 * std::sin(x * 0.003 * (c + 1) + y * 0.01) *
                                           std::cos(y * 0.004 * (c + 2) - x * 0.001);
                page[static_cast<size_t>(y) * kLineBytes + x * 4 + c] =
                    static_cast<uint8_t>(static_cast<int>(v) + static_cast<int>(rng() % 5) - 2);
            }
    return page;
}

// A strip from the middle of a real photograph on a 600-dpi A4 page: the
// drawn strip above codes very differently from camera pictures.
Bytes real_photo_page()
{
    const printdemo::Raster r = printdemo::MakeRealPhotoPage(
        printdemo::kStormPhoto, printdemo::kA4Width, printdemo::kA4Height, 3400, kLines);
    // An empty raster is replaced by a zero-filled strip of full size. The real_photo figures then
    // describe a blank page.
    return r.pixels.empty() ? Bytes(static_cast<size_t>(kLineBytes) * kLines) : r.pixels;
}

Bytes office_page()
{
    std::mt19937 rng(3);
    Bytes page(static_cast<size_t>(kLineBytes) * kLines, 0);
    for (int32_t y = 0; y < kLines; ++y) {
        uint8_t* line = &page[static_cast<size_t>(y) * kLineBytes];
        const bool text_row = (y / 12) % 2 == 0 && y % 12 < 9;
        // With text_row in the loop condition, a blank line draws no random numbers. A step moves
        // past the stroke and then a gap of 1 to 6 pixels.
        for (int32_t x = 200; x < kWidth - 200 && text_row; x += 1 + static_cast<int32_t>(rng() % 6)) {
            // Glyph strokes: short runs of black in the K sample.
            const int32_t len = 1 + static_cast<int32_t>(rng() % 4);
            for (int32_t k = 0; k < len && x + k < kWidth; ++k)
                line[(x + k) * 4 + 0] = 255;
            x += len;
        }
        if (y > 40 && y < 120)  // a colour box
            for (int32_t x = 3000; x < 4200; ++x) {
                line[x * 4 + 1] = 200;
                line[x * 4 + 2] = 40;
            }
    }
    return page;
}

// Serves both directions: encode() reads pixels through it and BM_Decode reads code bytes. pos
// does not pass size, so the subtraction in read_bytes cannot wrap.
struct Reader {
    const uint8_t* data;
    size_t pos;
    size_t size;
};

// Copies the smaller of what is asked and what is left, so the last read may be short and reads
// after it answer 0.
int read_bytes(uint8_t* to, int length, void* user)
{
    auto* r = static_cast<Reader*>(user);
    size_t n = r->size - r->pos;
    if (n > static_cast<size_t>(length))
        n = static_cast<size_t>(length);
    std::memcpy(to, r->data + r->pos, n);
    r->pos += n;
    return static_cast<int>(n);
}

// Must answer the full length: the code buffer takes a smaller answer for a failed write.
int append(uint8_t* data, int length, void* user)
{
    auto* out = static_cast<Bytes*>(user);
    out->insert(out->end(), data, data + length);
    return length;
}

// Accepts decoded lines without copying them, which keeps the cost of storing output out of the
// decode figure.
int discard(uint8_t*, int length, void*) { return length; }

// zstd -1 over the same strip, timed in the same run, so that x_zstd (the
// codec's time over zstd's) holds on a loaded machine.
double zstd_seconds(const Bytes& page)
{
    // ZSTD_compressBound gives the worst-case output size, so the call cannot stop early for want
    // of room.
    Bytes out(ZSTD_compressBound(page.size()));
    const auto t0 = bench_clock::ThreadCpuClock::now();
    const size_t n = ZSTD_compress(out.data(), out.size(), page.data(), page.size(), 1);
    const auto t1 = bench_clock::ThreadCpuClock::now();
    benchmark::DoNotOptimize(n);
    return std::chrono::duration<double>(t1 - t0).count();
}

double seconds_since(bench_clock::ThreadCpuClock::time_point t0)
{
    return std::chrono::duration<double>(bench_clock::ThreadCpuClock::now() - t0).count();
}

// Encoder and decoder are both set up from here, since a stream decodes only under the geometry
// and table choices it was coded with.
alla::Info page_info()
{
    alla::Info info;
    info.set_image(kWidth, kLines, 32);
    info.set_aprm_modes(1, 1, 5);
    return info;
}

Bytes encode(const Bytes& page)
{
    alla::Error error;
    alla::Info info = page_info();
    Reader in{page.data(), 0, page.size()};
    Bytes out;
    // Room for the whole stream up front, so the figure is the codec's and
    // not the growth of this buffer.
    out.reserve(page.size() + page.size() / 4);
    info.set_error_record(&error);
    info.set_callbacks(&read_bytes, &in, &append, &out);
    // The error record and callbacks have to be in info before this line, as the encoder is built
    // from it.
    alla::CoreEnc enc(info);
    for (int32_t y = 0; y < kLines; ++y)
        enc.encode_line();
    // out is complete only after terminate(), which ends the stream and hands over the bytes still
    // buffered.
    enc.terminate();
    return out;
}

void BM_Encode(benchmark::State& state, Bytes (*make)())
{
    // The page is made before the loop, so drawing it is not timed.
    const Bytes page = make();
    size_t coded = 0;
    double ours = 0;
    for (auto _ : state) {
        const auto t0 = bench_clock::ThreadCpuClock::now();
        const Bytes out = encode(page);
        ours += seconds_since(t0);
        coded = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    // Mean codec time per pass over one zstd pass. For example, 0.3 s over 3 iterations is 0.1 s,
    // and against 0.05 s for zstd the counter shows 2.
    state.counters["x_zstd"] = ours / static_cast<double>(state.iterations()) / zstd_seconds(page);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
    state.counters["ratio"] = static_cast<double>(page.size()) / static_cast<double>(coded);
}

void BM_Decode(benchmark::State& state, Bytes (*make)())
{
    const Bytes page = make();
    const Bytes code = encode(page);
    double ours = 0;
    for (auto _ : state) {
        // The figure is the decode's: making the decoder (its tables and
        // line buffers) and freeing it are outside both clocks.
        state.PauseTiming();
        alla::Error error;
        alla::Info info = page_info();
        // A new reader for each iteration starts again at byte 0 of the same code.
        Reader in{code.data(), 0, code.size()};
        info.set_error_record(&error);
        info.set_callbacks(&read_bytes, &in, &discard, nullptr);
        // Held in an optional so that reset() can free the decoder at a chosen point, while the
        // timer is paused, and not at the end of the scope.
        std::optional<alla::CoreDec> dec(std::in_place, info);
        state.ResumeTiming();
        const auto t0 = bench_clock::ThreadCpuClock::now();
        for (int32_t y = 0; y < kLines; ++y)
            dec->decode_line();
        benchmark::DoNotOptimize(dec->terminate());
        ours += seconds_since(t0);
        state.PauseTiming();
        dec.reset();
        state.ResumeTiming();
        if (!error.ok()) {
            // SkipWithError does not leave a range-based loop by itself, hence the break.
            state.SkipWithError(error.message());
            break;
        }
    }
    state.counters["x_zstd"] = ours / static_cast<double>(state.iterations()) / zstd_seconds(page);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}

// Each capture passes a page maker, not a page, so the strip is built when the benchmark function
// is entered, not at program start.
BENCHMARK_CAPTURE(BM_Encode, photo, photo_page)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, office, office_page)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, real_photo, real_photo_page)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, photo, photo_page)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, office, office_page)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, real_photo, real_photo_page)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
