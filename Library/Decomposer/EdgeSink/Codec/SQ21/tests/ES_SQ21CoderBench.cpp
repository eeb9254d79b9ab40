// Coding throughput of the Square21 line kernels through the stand-alone
// coder, per pixel type and processor form, on a photo-like A4 strip at
// 600 dpi (4960 pixels a line), lossless and at tolerance 600.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21Coder.h"
#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21Select.h"

namespace {

// Times the line kernels by coding one generated strip of 64 lines over and over. The rows are
// made once, outside the timed loop; each iteration creates a coder, feeds it the lines, finishes
// and destroys it. The output callback only adds up lengths, so no output storage is timed. The
// processor form goes through a shared feature word, which is put back at the end.
constexpr int32_t kWidth = 4960;
constexpr int32_t kLines = 64;

std::vector<uint8_t> PhotoRows(int32_t sourceBytes) {
  std::mt19937 rng(7);
  std::vector<uint8_t> rows(size_t(kWidth) * kLines * size_t(sourceBytes));
  size_t i = 0;
  for (int32_t y = 0; y < kLines; ++y)
    for (int32_t x = 0; x < kWidth; ++x)
      for (int32_t c = 0; c < sourceBytes; ++c) {
        // The wave stays within 38 to 218 and the noise adds -2 to 2, so no sample wraps in the
        // cast.
        const double v = 128 + 90 * std::sin(x * 0.003 * (c + 1) + y * 0.01) *
                                   std::cos(y * 0.004 * (c + 2) - x * 0.001);
        rows[i++] = uint8_t(int(v) + int(rng() % 5) - 2);
      }
  return rows;
}

int Count(const uint8_t*, int32_t n, void* user) {
  *static_cast<int64_t*>(user) += n;
  return 0;
}

void BM_Code(benchmark::State& state) {
  const int32_t type = int32_t(state.range(0));
  const uint32_t form = uint32_t(state.range(1));
  const int32_t tolerance = int32_t(state.range(2));
  const int32_t sourceBytes = type == 0 ? 1 : type == 1 ? 2 : type == 2 ? 3 : 4;
  const std::vector<uint8_t> rows = PhotoRows(sourceBytes);
  const uint32_t kept = ES_SQ21CpuFeatures();
  // Has to come before the create call, which picks the kernel by this word.
  ES_SQ21SetCpuFeatures(form);
  int64_t bytes = 0;
  for (auto _ : state) {
    ES_SQ21LineState* s = ES_SQ21CoderCreate(kWidth, kLines, tolerance, type);
    // Cleared per iteration so that the ratio below covers one strip, not the sum of them all.
    bytes = 0;
    ES_SQ21CoderSetOutput(s, Count, &bytes);
    for (int32_t y = 0; y < kLines; ++y)
      ES_SQ21CoderEncodeLine(s, &rows[size_t(y) * kWidth * size_t(sourceBytes)]);
    ES_SQ21CoderFinish(s);
    ES_SQ21CoderDestroy(s);
  }
  ES_SQ21SetCpuFeatures(kept);
  state.counters["Mpix/s"] = benchmark::Counter(double(kWidth) * kLines * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
  state.counters["ratio"] = double(kWidth) * kLines * sourceBytes / double(bytes);
}

BENCHMARK(BM_Code)
    ->ArgNames({"type", "form", "tol"})
    ->ArgsProduct({{0, 3, 31}, {0, 1, 2}, {0, 600}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
