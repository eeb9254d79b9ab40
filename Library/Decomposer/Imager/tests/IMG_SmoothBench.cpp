// Smoothing throughput on a one-megapixel colour photo, and the two forms
// of the row blend that the doubling's linear resampler runs on.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Library/Decomposer/Imager/IMG_Resample.h"
#include "Library/Decomposer/Imager/IMG_Smooth.h"
#include "platform/tests/TestFolder.h"
#include "rast/sys/IMG_Sys.h"

namespace {

constexpr int kWidth = 1000, kHeight = 1000;

// The waves stay within 128 ± 80 and the checks of 37 by 53 pixels add or take 30, so values run
// from 18 to 238 and the clamp never bites. The checks give hard edges 60 levels high inside
// smooth gradients, and the factor c + 1 makes the three channels differ.
std::vector<uint8_t> Photo() {
  std::vector<uint8_t> px(static_cast<size_t>(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < 3; ++c) {
        const double v = 128 + 80 * std::sin(x * 0.02 * (c + 1) + y * 0.013) * std::cos(y * 0.017 - x * 0.004) +
                         ((x / 37 + y / 53) % 2 ? 30 : -30);
        px[(static_cast<size_t>(y) * kWidth + x) * 3 + c] = static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, v))));
      }
  return px;
}

void BM_SmoothPhoto(benchmark::State& state) {
  std::vector<uint8_t> dl(64u << 20), rb(1u << 17);
  void* addresses[2] = {dl.data(), rb.data()};
  const std::size_t sizes[2] = {dl.size(), rb.size()};
  IMG_Sys* sys = IMG_Sys_Create(addresses, sizes, 2, TST_FolderSlash().c_str());
  const std::vector<uint8_t> photo = Photo();
  // The doubled image takes 2000 * 2000 * 3 = 12,000,000 bytes; the work buffer holds one output
  // row of 6000 bytes plus 16 spare.
  std::vector<uint8_t> out(static_cast<size_t>(4) * kWidth * kHeight * 3), work(2 * kWidth * 3 + 16);
  for (auto _ : state) {
    // A fresh zeroed request for each pass leaves grey at 0, orientation at 0 and outFile null, so
    // the output buffer is the one destination.
    IMG_SmoothRequest r{};
    r.pool = sys;
    r.width = kWidth;
    r.rowBytes = kWidth * 3;
    r.height = kHeight;
    r.pixels = photo.data();
    r.outWidth = 2 * kWidth;
    r.outRowBytes = 2 * kWidth * 3;
    r.outHeight = 2 * kHeight;
    r.workBuffer = work.data();
    if (IMG_Smooth_PrepareScaling(&r) != 0) state.SkipWithError("no memory");
    r.outBuffer = out.data();
    if (IMG_Smooth_ProcessImage(&r) != 0) state.SkipWithError("smoothing failed");
    benchmark::DoNotOptimize(out.data());
  }
  // Counts source pixels, not the four million written: each pass adds exactly 1.
  state.counters["Mpixel/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6, benchmark::Counter::kIsRate);
  // The pool lies in dl and rb, so it has to go before those vectors are destroyed on return.
  IMG_Sys_Destroy(sys);
}
BENCHMARK(BM_SmoothPhoto)->Unit(benchmark::kMillisecond);

// The blends of a doubled megapixel: 2000 rows of 6000 bytes.
void Blend(benchmark::State& state, bool sse2) {
  IMG_Kernel_DetectSSE2();
  std::vector<uint8_t> a(6000), b(6000), d(6000);
  // The products wrap at 256, so a[37] is 259 - 256 = 3.
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i * 7), b[i] = static_cast<uint8_t>(i * 13);
  for (auto _ : state) {
    for (int row = 0; row < 2000; ++row) {
      if (sse2) {
        // The fourth argument runs from 64 to 191 and starts again at row 128, so successive rows
        // do not repeat one blend.
        if (!IMG_Kernel_BlendRowsSSE2(d.data(), a.data(), b.data(), 64 + row % 128, 6000)) {
          state.SkipWithError("no SSE2");
          break;
        }
      } else {
        IMG_Kernel_BlendRowsPlain(d.data(), a.data(), b.data(), 64 + row % 128, 6000);
      }
    }
    benchmark::DoNotOptimize(d.data());
  }
  // One pass stands for one source megapixel, which makes this rate comparable with that of
  // BM_SmoothPhoto.
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                                                  benchmark::Counter::kIsRate);
}
void BM_BlendPlain(benchmark::State& state) { Blend(state, false); }
void BM_BlendSSE2(benchmark::State& state) { Blend(state, true); }
BENCHMARK(BM_BlendPlain);
BENCHMARK(BM_BlendSSE2);

}  // namespace

BENCHMARK_MAIN();
