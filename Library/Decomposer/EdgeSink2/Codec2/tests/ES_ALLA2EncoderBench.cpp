// Encoding speed of a 600-dpi A4 page of four-byte pixels, against zstd -1
// over the same raster in the same run: x_zstd, the encoder's time over
// zstd's, holds on a loaded machine where the times alone do not.
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <chrono>
#include <random>

#include "Library/Decomposer/EdgeSink2/Codec2/tests/ES_ALLA2PhotoLike.h"
#include "Library/Decomposer/EdgeSink2/Codec2/tests/ES_ALLA2TestSupport.h"
#include "rast/alla/tests/bench_cpu_clock.h"

namespace {

using alla2_test::Config;
using alla2_test::Harness;
using alla2_test::Image;
using alla2_test::PageDesc;
using alla2_test::Solid;
using alla2_test::SpanDesc;

constexpr int kWidth = 4960;
constexpr int kHeight = 7016;

// One line of each kind of content; the page repeats them as a renderer
// would deliver them.
std::vector<SpanDesc> OfficeLine(int y, std::mt19937& rng) {
  std::vector<SpanDesc> s;
  const int band = (y / 60) % 10;
  if (band < 6 && (y % 60) < 40) {
    // A line of text: glyph strokes of 2 to 8 pixels in black, tag 1.
    int x = 0;
    s.push_back(Solid(0, 299, 0, 3));
    x = 300;
    while (x < kWidth - 400) {
      const int gap = 3 + static_cast<int>(rng() % 12);
      const int stroke = 2 + static_cast<int>(rng() % 7);
      s.push_back(Solid(x, x + gap - 1, 0, 3));
      s.push_back(Solid(x + gap, x + gap + stroke - 1, 0xFF000000u, 1));
      x += gap + stroke;
    }
    s.push_back(Solid(x, kWidth - 1, 0, 3));
  } else if (band == 7) {
    // A flat colour box with a frame.
    s.push_back(Solid(0, 999, 0, 3));
    s.push_back(Solid(1000, 1003, 0xFF000000u, 0));
    s.push_back(Solid(1004, 3999, 0x00402080u, 0));
    s.push_back(Solid(4000, 4003, 0xFF000000u, 0));
    s.push_back(Solid(4004, kWidth - 1, 0, 3));
  } else {
    s.push_back(Solid(0, kWidth - 1, 0, 3));
  }
  return s;
}

std::vector<SpanDesc> PhotoLine(int y, std::mt19937& rng) {
  std::vector<uint8_t> px(static_cast<size_t>(kWidth) * 4);
  for (int x = 0; x < kWidth; ++x) {
    const int base = (x / 7 + y / 5) & 0xFF;
    for (int b = 0; b < 4; ++b)
      px[static_cast<size_t>(x) * 4 + b] = static_cast<uint8_t>(base + b * 40 + (rng() & 7));
  }
  return {Image(0, px, 4, 2)};
}

using Clock = bench_clock::ThreadCpuClock;

// The sample line that stands for page line y.
int SampleLine(int kind, int y) { return kind == 3 ? y / alla2_test::kPhotoScale : y % 120; }

// The page's raster as the renderer leaves it: solid spans in their colour.
std::vector<uint8_t> Raster(const PageDesc& sample, int kind) {
  std::vector<uint8_t> page(static_cast<size_t>(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* line = &page[static_cast<size_t>(y) * kWidth * 4];
    for (const SpanDesc& s : sample.lines[SampleLine(kind, y)]) {
      if (!s.pixels.empty()) {
        std::memcpy(line + static_cast<size_t>(s.x0) * 4, s.pixels.data(), s.pixels.size());
      } else {
        for (int x = s.x0; x <= s.x1; ++x) std::memcpy(line + static_cast<size_t>(x) * 4, &s.colour, 4);
      }
    }
  }
  return page;
}

double ZstdSeconds(const std::vector<uint8_t>& raster) {
  std::vector<uint8_t> out(ZSTD_compressBound(raster.size()));
  const auto t0 = Clock::now();
  const size_t n = ZSTD_compress(out.data(), out.size(), raster.data(), raster.size(), 1);
  const auto t1 = Clock::now();
  benchmark::DoNotOptimize(n);
  return std::chrono::duration<double>(t1 - t0).count();
}

// The job stream takes the coded bytes as the spooler would: counted, not
// kept, so the figure is the encoder's and not the growth of a test buffer.
int64_t g_coded = 0;
int CountBytes(ES_StreamGroup*, int32_t, void*, int32_t count) {
  g_coded += count;
  return 0;
}

void Encode(benchmark::State& state, int kind) {
  std::mt19937 rng(7);
  // Sixteen distinct lines are enough to keep the matcher honest; the page
  // is made of them in turn.
  PageDesc sample;
  sample.width = kWidth;
  if (kind == 3) sample = alla2_test::PhotoLikeSample(kWidth, kHeight);
  for (int y = 0; y < 120 && kind != 3; ++y) {
    if (kind == 0) sample.lines.push_back(OfficeLine(y, rng));
    else if (kind == 1) sample.lines.push_back(PhotoLine(y, rng));
    else sample.lines.push_back({Solid(0, kWidth - 1, 0, 3)});
  }
  Harness h(Config{}, kWidth, kHeight);
  ES_Codec* c = h.codec();
  h.group().pub.ops.transferOne = CountBytes;
  const int32_t format[4] = {ES_COLOR_KCMY, 4, 0, 0};
  // A clock read per line costs over a microsecond here, as much as a
  // blank line's coding: the page is timed whole, and the same filling of
  // its lines without the coding, timed alone, is taken off.
  auto fillOnly = [&] {
    const auto t0 = Clock::now();
    for (int y = 0; y < kHeight; ++y) {
      ES_SpanLine* line = c->ops.GetLine(c);
      h.FillLine(sample, SampleLine(kind, y), line);
      ES_LineStorePutSpanLine(h.store(), line);
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };
  double ours = 0;
  for (auto _ : state) {
    g_coded = 0;
    const double filling = fillOnly();
    const auto t0 = Clock::now();
    c->ops.SetPageMode(c, 1, nullptr);
    c->ops.StartPage(c, kWidth, kHeight, format);
    for (int y = 0; y < kHeight; ++y) {
      ES_SpanLine* line = c->ops.GetLine(c);
      h.FillLine(sample, SampleLine(kind, y), line);
      c->ops.PutLine(c, line);
    }
    if (c->ops.EndPage(c) != 0) state.SkipWithError("page failed");
    const double page = std::chrono::duration<double>(Clock::now() - t0).count();
    ours += page - filling;
    state.counters["fill_ms"] = filling * 1e3;
  }
  const double zstd = ZstdSeconds(Raster(sample, kind));
  state.counters["x_zstd"] = ours / static_cast<double>(state.iterations()) / zstd;
  state.counters["zstd_ms"] = zstd * 1e3;
  state.counters["ours_ms"] = ours / static_cast<double>(state.iterations()) * 1e3;
  const double bytes = static_cast<double>(kWidth) * kHeight * 4;
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["coded_bytes"] = static_cast<double>(g_coded);
}

void BM_Office(benchmark::State& s) { Encode(s, 0); }
void BM_Photo(benchmark::State& s) { Encode(s, 1); }
void BM_Blank(benchmark::State& s) { Encode(s, 2); }
void BM_PhotoLike(benchmark::State& s) { Encode(s, 3); }

BENCHMARK(BM_Office)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Photo)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blank)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhotoLike)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
