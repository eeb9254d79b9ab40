// Recompression of a 600-dpi A4 photo page coded over a 32 MB budget, in the
// glue's order (measure, single level, adjusted pass when it overshoots),
// against zstd -1 over the page's raster in the same run: x_zstd holds on a
// loaded machine where the times alone do not.
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <chrono>
#include <random>

#include "Library/Decomposer/EdgeSink2/Codec2/tests/ES_ALLA2TestSupport.h"
#include "rast/alla/tests/bench_cpu_clock.h"
#include "rast/recompress/SIF_ES_Recode.h"
#include "rast/recompress/tests/SIF_ES_RecodeTestIO.h"

namespace {

using alla2_test::Config;
using alla2_test::Harness;
using alla2_test::Image;
using alla2_test::PageDesc;
using recode_test::Bytes;
using recode_test::PhotoPage;
using recode_test::Sink;
using recode_test::WorkArea;
using Clock = bench_clock::ThreadCpuClock;

constexpr int kWidth = 4960;
constexpr int kHeight = 7016;
constexpr int64_t kBudget = 32 << 20;

// Reads through a pointer instead of a copy, so the timed passes do not pay for duplicating the
// page. The vector must outlive the run.
struct Source {
  const Bytes* bytes = nullptr;
  size_t pos = 0;
  static int32_t Read(uint8_t** buffer, int32_t count, void* user) {
    auto* s = static_cast<Source*>(user);
    const size_t n = std::min(s->bytes->size() - s->pos, static_cast<size_t>(count));
    std::memcpy(*buffer, s->bytes->data() + s->pos, n);
    s->pos += n;
    return static_cast<int32_t>(n);
  }
};

// The encoder benchmark's photo: gradients with noise in every byte.
PageDesc PhotoSample(Bytes* raster) {
  std::mt19937 rng(7);
  PageDesc sample;
  sample.width = kWidth;
  for (int y = 0; y < 120; ++y) {
    std::vector<uint8_t> px(static_cast<size_t>(kWidth) * 4);
    for (int x = 0; x < kWidth; ++x) {
      // At x 70, y 10 the base is 10 + 2 = 12, so byte 2 is 12 + 80 = 92 plus noise of 0 to 7.
      // Sums over 255 wrap in the cast.
      const int base = (x / 7 + y / 5) & 0xFF;
      for (int b = 0; b < 4; ++b)
        px[static_cast<size_t>(x) * 4 + b] = static_cast<uint8_t>(base + b * 40 + (rng() & 7));
    }
    sample.lines.push_back({Image(0, px, 4, 2)});
  }
  raster->resize(static_cast<size_t>(kWidth) * kHeight * 4);
  // Repeats the 120 sample lines down the page: 58 full rounds and 56 lines more.
  for (int y = 0; y < kHeight; ++y)
    std::memcpy(&(*raster)[static_cast<size_t>(y) * kWidth * 4], sample.lines[y % 120][0].pixels.data(),
                static_cast<size_t>(kWidth) * 4);
  return sample;
}

// The output is sized with the library's bound, so the compression cannot run out of room, and it
// is allocated and zeroed before the clock starts.
double ZstdSeconds(const Bytes& raster) {
  Bytes out(ZSTD_compressBound(raster.size()));
  const auto t0 = Clock::now();
  const size_t n = ZSTD_compress(out.data(), out.size(), raster.data(), raster.size(), 1);
  const auto t1 = Clock::now();
  benchmark::DoNotOptimize(n);
  return std::chrono::duration<double>(t1 - t0).count();
}

void BM_RecompressPhoto(benchmark::State& state) {
  Bytes raster;
  PageDesc sample = PhotoSample(&raster);
  std::vector<Bytes> streams;
  {
    Config c;
    c.tagBits = 0;
    c.setA.word[1] = 1;
    Harness h(c, kWidth, kHeight);
    ES_Codec* codec = h.codec();
    const int32_t format[4] = {ES_COLOR_KCMY, 4, 0, 0};
    codec->ops.SetPageMode(codec, 1, nullptr);
    codec->ops.StartPage(codec, kWidth, kHeight, format);
    for (int y = 0; y < kHeight; ++y) {
      ES_SpanLine* line = codec->ops.GetLine(codec);
      // The same y % 120 as in the raster, so zstd and the recompressor work on the same picture.
      h.FillLine(sample, y % 120, line);
      codec->ops.PutLine(codec, line);
    }
    if (codec->ops.EndPage(codec) != 0) state.SkipWithError("page failed");
    streams.assign(h.group().streams.begin(), h.group().streams.begin() + 5);
  }
  // Frees the sample's pixels, which are not needed once the streams exist.
  sample = PageDesc{};
  int64_t sourceSize = 0;
  for (const Bytes& s : streams) sourceSize += static_cast<int64_t>(s.size());

  double ours = 0, measuring = 0, single = 0, adjusted = 0;
  int64_t finalSize = 0;
  int passes = 0;
  for (auto _ : state) {
    // The work area comes from the driver's pool, made once for the job;
    // clearing a fresh one is no part of recompressing a page.
    WorkArea area(SIF_ES_RecodeWorkSize(kWidth, 4, 2));
    const auto t0 = Clock::now();
    SIF_ES_Recoder* rec = SIF_ES_RecodeCreate(kWidth, kHeight, 4, static_cast<int32_t>(sourceSize),
                                              2, WorkArea::Allocate, &area, WorkArea::Release, &area);
    if (rec == nullptr) {
      state.SkipWithError("no recompressor");
      break;
    }
    Source src[5];
    Sink out[5];
    void* readUsers[5];
    void* writeUsers[20];
    std::vector<Bytes> last;
    auto run = [&](const std::vector<Bytes>& from) {
      // Rewinds the sources and empties the sinks before a pass, so the sinks hold the output of
      // the latest pass only.
      for (int i = 0; i < 5; ++i) {
        src[i] = Source{&from[i], 0};
        out[i] = Sink{};
        out[i].bytes.reserve(from[i].size());
        readUsers[i] = &src[i];
      }
      // The recompressor takes twenty write users, which share five sinks: users 0, 5, 10 and 15
      // all write to sink 0.
      for (int i = 0; i < 20; ++i) writeUsers[i] = &out[i % 5];
      ++passes;
      return SIF_ES_RecodeRun(rec, Source::Read, readUsers, Sink::Write, writeUsers, 0);
    };
    SIF_ES_RecodeSetStripLines(rec, kHeight);
    // The raster has 4960 * 7016 * 4 = 139197440 bytes; over a budget of 33554432 that is a ratio
    // of about 4.15.
    const double r = static_cast<double>(raster.size()) / static_cast<double>(kBudget);
    SIF_ES_RecodeSetRatio(rec, r, r);
    SIF_ES_RecodeSetLeftMargin(rec, 8);
    // Each pass's share, so the figure shows which pass the time goes to.
    auto timed = [&](double* into, const std::vector<Bytes>& from) {
      const auto p0 = Clock::now();
      const int rc = run(from);
      *into += std::chrono::duration<double>(Clock::now() - p0).count();
      return rc;
    };
    // This first pass runs before a level is started, and the level is asked for right after it.
    // Its return code is not used.
    timed(&measuring, streams);
    const int level = SIF_ES_RecodeGetLevel(rec);
    // A negative level means there is none to use, and both compressing passes are skipped.
    if (level >= 0) {
      SIF_ES_RecodeStartLevel(rec, kSIF_ES_RecodeLevels[level]);
      int rc = timed(&single, streams);
      if (rc == SIF_ES_RECODE_OVERSHOOT && SIF_ES_RecodeAdjust(rec) == 0) {
        // The adjusted pass reads the single-level output, and run clears the sinks first, so the
        // bytes must be moved out beforehand.
        for (Sink& k : out) last.push_back(std::move(k.bytes));
        rc = timed(&adjusted, last);
      }
    }
    finalSize = 0;
    for (const Sink& k : out) finalSize += static_cast<int64_t>(k.bytes.size());
    // The recompressor gives its blocks back to the area, so it has to go before the area does.
    SIF_ES_RecodeDestroy(rec);
    ours += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  const double zstd = ZstdSeconds(raster);
  state.counters["x_zstd"] = ours / static_cast<double>(state.iterations()) / zstd;
  state.counters["zstd_ms"] = zstd * 1e3;
  // Turns seconds summed over all iterations into milliseconds per iteration.
  const double per = 1e3 / static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours * per;
  state.counters["measuring_ms"] = measuring * per;
  state.counters["single_ms"] = single * per;
  state.counters["adjusted_ms"] = adjusted * per;
  state.counters["source_bytes"] = static_cast<double>(sourceSize);
  state.counters["final_bytes"] = static_cast<double>(finalSize);
  state.counters["passes"] = static_cast<double>(passes) / static_cast<double>(state.iterations());
}

// One iteration, so the passes counter reads 1 to 3: measuring, then perhaps single level, then
// perhaps adjusted.
BENCHMARK(BM_RecompressPhoto)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
