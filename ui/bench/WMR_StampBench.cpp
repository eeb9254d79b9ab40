// A tiled bitmap stamp printed over an A4 page at 600 dots per inch, the
// receiver standing in for the rendering driver: like the driver it copies
// every picture it is handed, so a figure grows with what a page costs.
// An ordinary photograph (2057 x 1535 at 72 dots per inch, tiled at 7.2 %)
// and one whose file records a huge resolution (tiles of a few pixels).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/esc/ESC_Records.h"
#include "platform/gdi/GdiPrinter.h"
#include "platform/globalmem/GlobalMem.h"
#include "ui/WMR_Stamp.h"
#include "ui/pages/PRV_Preview.h"
#include "ui/tests/UI_Bmp.h"

namespace {

struct Sink {
  std::vector<uint8_t> copy;
  uint64_t pictures = 0, pixels = 0;
};

int Escape(void*, int, int, const void*, int, void*) { return 1; }
int Page(void*) { return 1; }
int Draw(void* user, const GDI_PRINTERDRAW& d) {
  auto* sink = static_cast<Sink*>(user);
  if (d.kind != kGdiDrawPicture) return 1;
  const size_t bytes = (size_t(d.pictureWidth) * 3 + 3) / 4 * 4 * size_t(d.pictureHeight);
  sink->copy.assign(d.pictureRows, d.pictureRows + bytes);
  ++sink->pictures;
  sink->pixels += uint64_t(d.pictureWidth) * uint64_t(d.pictureHeight);
  return 1;
}
const GDI_PRINTERHOOKS kHooks{&Escape, &Page, &Page, &Draw, nullptr};

// A 2057 x 1535 gradient recording ppm pixels a metre, in /tmp.
std::string WritePhoto(int32_t ppm) {
  return UI_WriteBmpFile("/tmp", UI_Bmp24(2057, 1535, ppm, [](int32_t x, int32_t y) {
                           return uint32_t(x & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 | uint32_t((x + y) & 0xFF);
                         }));
}

void TiledStamp(benchmark::State& state, int32_t ppm, uint16_t scale) {
  const std::string path = WritePhoto(ppm);
  if (path.empty()) {
    state.SkipWithError("no picture file");
    return;
  }
  const std::u16string wide(path.begin(), path.end());
  // A4 at 600 dots per inch.
  ESC_SHEETPOS position{};
  const float page[4] = {0, 0, 4960, 7016};
  std::memcpy(position.stampArea, page, sizeof page);
  std::memcpy(position.paperArea, page, sizeof page);
  Sink sink;
  const HDC dc = GDI_CreatePrinterContext(&kHooks, &sink);
  for (auto _ : state) {
    const int drawn = WMR_DrawBitmapStamp(dc, position, 600, 0, wide.c_str(), false, scale, kWmrShiftedArea);
    benchmark::DoNotOptimize(drawn);
  }
  GDI_ReleasePrinterContext(dc);
  ::unlink(path.c_str());
  state.counters["pictures"] = benchmark::Counter(double(sink.pictures), benchmark::Counter::kAvgIterations);
  state.counters["Mpixels"] = benchmark::Counter(double(sink.pixels) / 1e6, benchmark::Counter::kAvgIterations);
}

// 72 dots per inch are 2835 pixels a metre; 7.2 % is scale 72.
void BM_TiledPhotographPage(benchmark::State& state) { TiledStamp(state, 2835, 72); }
// A resolution field of 10^6 pixels a metre: tiles of about 3 x 2 pixels.
void BM_TiledHugeResolutionPage(benchmark::State& state) { TiledStamp(state, 1000000, 72); }

// The stamp dialog's preview of the same stamp: 106 x 151 pixels of an A4
// paper, tiles of 27 x 20 (the preview's paper is 1.9 mm a pixel).
void BM_TiledPhotographPreview(benchmark::State& state) {
  const std::string path = WritePhoto(2835);
  const std::u16string wide(path.begin(), path.end());
  void* dib = path.empty() ? nullptr : PRV_ReadBmpFile(wide.c_str(), 0);
  if (dib == nullptr) {
    state.SkipWithError("no picture");
    return;
  }
  const HDC dc = CreateCompatibleDC(0);
  const HBITMAP paper = CreateCompatibleBitmap(dc, kPrvPaperShort, kPrvPaperLong);
  const HGDIOBJ before = SelectObject(dc, paper);
  // The preview draws through its stamp palette.
  COLORREF colours[kPrvPaletteEntries];
  for (uint32_t n = 0; n < kPrvPaletteEntries; ++n)
    colours[n] = RGB(uint8_t(n * 16), uint8_t(255 - n * 16), uint8_t(n * 8));
  const HPALETTE palette = PRV_CreatePalette(colours);
  SelectPalette(dc, palette, 0);
  RealizePalette(dc);
  const double mm = 210.0 / (kPrvPaperShort + 4);
  const int w = static_cast<int>(2057 * 72.0 / (2835 * mm)), h = static_cast<int>(1535 * 72.0 / (2835 * mm));
  const RECT source{0, 0, 2057, 1535};
  for (auto _ : state)
    benchmark::DoNotOptimize(
        PRV_DrawTiles(dc, dib, source, w, h, (kPrvPaperShort - 4) / w + 1, (kPrvPaperLong - 4) / h + 1));
  SelectObject(dc, before);
  DeleteObject(paper);
  DeleteDC(dc);
  DeleteObject(palette);
  GlobalFree(dib);
  ::unlink(path.c_str());
}

BENCHMARK(BM_TiledPhotographPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiledPhotographPreview)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiledHugeResolutionPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
