// Rendering speed: the office, photo and blank test pages at 600 dpi A4,
// from the closed display list to the distributor's lines, on one core.
// Recording the display list is not timed.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "Library/Decomposer/PageManager/PM_DLRasterManager.h"
#include "Library/Decomposer/Renderer/tests/RND_TestKit.h"

namespace {

// Builds three synthetic pages through the generator and times how long the renderer takes over
// each closed page. The drawing functions return 0 on success and nonzero at the first refused
// call, so Render can take them as plain function pointers. For each iteration it starts, draws,
// closes, renders and ends a page, with the timer paused around recording and ending. Fixed random
// seeds make each iteration record the same page.
constexpr int32_t kW = 4960;
constexpr int32_t kH = 7016;

int Box(PM_Generator* g, uint32_t colour, int x0, int y0, int x1, int y1) {
  if (PM_Generator_StartObject(g, 0, colour, nullptr, 12) != 0) return 1;
  // The box takes its rows before its columns, unlike this function's own x, y argument order.
  PM_PixelBox b{y0, y1, x0, x1};
  if (PM_Generator_FillPixelBox(g, &b) != 0) return 1;
  return PM_Generator_EndObject(g);
}

int Image(PM_Generator* g, int x, int y, int w, int h, int sw, int sh, uint32_t seed) {
  if (PM_Generator_StartObject(g, 2, 0, nullptr, 12) != 0) return 1;
  PM_ImageRecord rec{x, y, w, h, sw, sh, PM_IMAGE_RGB, 0, nullptr, nullptr};
  if (PM_Generator_StartImage(g, &rec) != 0) return 1;
  // A smooth picture with some grain, written row by row.
  std::vector<uint8_t> row(static_cast<size_t>(sw) * 3);
  std::minstd_rand rng(seed);
  for (int sy = 0; sy < sh; ++sy) {
    for (int sx = 0; sx < sw; ++sx) {
      row[3 * sx] = static_cast<uint8_t>(sx * 255 / sw + (rng() & 7));
      row[3 * sx + 1] = static_cast<uint8_t>(sy * 255 / sh + (rng() & 7));
      row[3 * sx + 2] = static_cast<uint8_t>(((sx + sy) & 255) ^ (rng() & 3));
    }
    // StartImage decides where the samples go: a stdio stream when stored is set, otherwise memory
    // with rows packed at sw * 3 bytes and no padding.
    if (rec.stored) {
      if (std::fwrite(row.data(), 1, row.size(), static_cast<std::FILE*>(rec.store)) != row.size()) {
        return 1;
      }
    } else {
      std::memcpy(static_cast<uint8_t*>(rec.buffer) + row.size() * sy, row.data(), row.size());
    }
  }
  if (PM_Generator_BeginImageSpans(g) != 0) return 1;
  // One span per page row, not per source row, and the last column is inclusive: x = 100 and w =
  // 4760 give 100 to 4859.
  for (int r = y; r < y + h; ++r) {
    PM_SpanTriple s{static_cast<int16_t>(r), static_cast<int16_t>(x),
                    static_cast<int16_t>(x + w - 1)};
    if (PM_Generator_AddImageSpan(g, &s) != 0) return 1;
  }
  if (PM_Generator_EndImageSpans(g) != 0) return 1;
  return PM_Generator_EndObject(g);
}

// Text, a title bar, a bar chart and a photograph, like the pipeline's
// office test page.
int Office(PM_Generator* g) {
  std::minstd_rand n(0x12345678u);
  const int margin = kW / 12;
  int rc = Box(g, 0x2060C000, margin, kH / 20, kW - margin, kH / 20 + kH / 80);
  for (int y = kH / 8; y < kH * 3 / 5 && rc == 0; y += 70) {
    int x = margin;
    while (x < kW - margin && rc == 0) {
      const int word = 40 + static_cast<int>(n() % 200);
      // Glyph cells are 28 pixels apart and glyphs at most 25 wide, so neighbours never touch.
      for (int gx = x; gx < x + word && gx < kW - margin && rc == 0; gx += 28) {
        const int gw = 18 + static_cast<int>(n() % 8), gh = 30 + static_cast<int>(n() % 14);
        rc = Box(g, 0x00000000, gx, y + (44 - gh), gx + gw, y + 44);
        if (rc == 0 && (n() & 1)) {
          // A white box inset 4 pixels at the sides and 6 at top and bottom hollows out about half
          // the glyphs.
          rc = Box(g, 0xFFFFFF00, gx + 4, y + (44 - gh) + 6, gx + gw - 4, y + 38);
        }
      }
      x += word + 30;
    }
  }
  for (int b = 0; b < 6 && rc == 0; ++b) {
    const int bx = margin + b * (kW / 14);
    // Each colour component stays within its byte up to b = 5 (223, 50, 200), so the shifted
    // fields never overlap.
    rc = Box(g, (0x30u + 35u * b) << 24 | (200u - 30u * b) << 16 | (40u * b) << 8, bx,
             kH * 2 / 3 + b * 60, bx + kW / 20, kH * 5 / 6);
  }
  if (rc == 0) {
    // Source and target sizes are equal here, so this picture is unscaled, unlike the one in
    // Photo.
    rc = Image(g, kW * 3 / 5, kH * 2 / 3, kW * 2 / 5 - margin, kH * 5 / 24, kW * 2 / 5 - margin,
               kH * 5 / 24, 7);
  }
  return rc;
}

// A photograph over the whole printable area, from a 300-dpi picture.
int Photo(PM_Generator* g) {
  // Rounding down to even sizes makes the source exactly half the target: 2380 by 3408 samples for
  // 4760 by 6816 pixels.
  const int w = (kW - 200) / 2 * 2, h = (kH - 200) / 2 * 2;
  return Image(g, 100, 100, w, h, w / 2, h / 2, 11);
}

int Blank(PM_Generator*) { return 0; }

void Render(benchmark::State& state, int (*draw)(PM_Generator*)) {
  rndtest::CaptureDistributor d(kW, kH);
  d.keep = false;
  const RND_Parameter p{2, 4, 2, 1};
  // One set of services for every page: each page is recorded afresh (the
  // renderer consumes its display list), outside the timing.
  rndtest::RenderFixture f(kW, kH, d.get(), size_t{160} << 20);
  const int32_t colourType = 2;
  // The first iteration draws on the page the fixture already has open; later ones must start
  // their own.
  bool started = true;
  for (auto _ : state) {
    state.PauseTiming();
    if (!started && PM_Generator_StartPage(f.handle, kW, kH, 0, &colourType) != 0) {
      state.SkipWithError("page not started");
      break;
    }
    started = false;
    RND_PageDescription* page = nullptr;
    // The order matters: the handle is checked before drawing, and the page is closed only if
    // drawing succeeded.
    if (f.handle == nullptr || draw(f.handle) != 0 ||
        PM_Generator_ClosePage(f.handle, &page) != 0) {
      state.SkipWithError("page not recorded");
      break;
    }
    state.ResumeTiming();
    const int rc = RND_Renderer_RenderPage(f.renderer, d.get(), page, &p, 0, nullptr);
    state.PauseTiming();
    // The page is ended before rc is examined, so a failed rendering still closes it off.
    PM_Generator_EndPage(f.handle);
    state.ResumeTiming();
    if (rc != 0) {
      state.SkipWithError("rendering failed");
      break;
    }
  }
  // The inverted rate is seconds per page: 4 pages in 2 seconds give 0.5.
  state.counters["s_per_page"] =
      benchmark::Counter(static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RenderOffice(benchmark::State& s) { Render(s, Office); }
void BM_RenderPhoto(benchmark::State& s) { Render(s, Photo); }
void BM_RenderBlank(benchmark::State& s) { Render(s, Blank); }

BENCHMARK(BM_RenderOffice)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_RenderPhoto)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RenderBlank)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
