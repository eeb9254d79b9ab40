// Parameter blocks and lines from the fuzzer through one image filter: the
// block is the engine resource library's answer for every request, so its
// bytes are outside input like the page's.  Nothing may crash or read past
// a buffer, whatever the block says.
//
// Input: filter (0-4: trapping, edge enhancement, tone curve, digital
// filter, halftone), page-mode flag, width, height, channels (bit 6: the
// lines come vouched for; bit 7: a tone curve behind the digital filter),
// then the parameter block (zero-padded), then the page's pixels (repeated).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "Library/Decomposer/EdgeSink/tests/EsTestEnv.h"
#include "rast/controller/DCP_Job.h"
#include "rast/sif/SIF_ES_Registry.h"
#include "rast/sif/tests/SifFilterModels.h"
#include "rast/tests/doubles/CaptureStageDouble.h"

namespace {

constexpr size_t kBlockBytes = 1100;
constexpr size_t kHeader = 5;
uint8_t g_block[kBlockBytes];

const void* Block(int32_t, int32_t) { return g_block; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  static EsTestEnv env(8u << 20);
  constexpr int32_t kIds[5] = {SIF_FILTER_TRAPPING, SIF_FILTER_EDGE, SIF_FILTER_TONE,
                               SIF_FILTER_DIGITAL, SIF_FILTER_HALFTONE};
  const int32_t id = kIds[data[0] % 5];
  const int32_t flag = data[1] & 1;
  const int32_t width = 1 + data[2] % 64;
  const int32_t height = 1 + data[3] % 12;
  const int32_t n = 1 + data[4] % 4;
  std::memset(g_block, 0, sizeof g_block);
  const size_t blockIn = std::min(kBlockBytes, size - kHeader);
  std::memcpy(g_block, data + kHeader, blockIn);
  // A screen's cell must lie inside the block the library would have held.
  if (id == SIF_FILTER_HALFTONE) {
    g_block[0] %= 33;
    g_block[1] = 0;
    g_block[2] %= 33;
    g_block[3] = 0;
  }
  const uint8_t* pixels = data + kHeader + blockIn;
  const size_t pixelBytes = size - kHeader - blockIn;

  sifmodel::Image img(width, height, n);
  for (size_t i = 0; i < img.px.size(); ++i)
    img.px[i] = pixelBytes != 0 ? pixels[i % pixelBytes] : 0;

  DCP_Job job{};
  job.resources.getBuffer = Block;
  const ES_BufferNeeds needs{1, 0, 6, 2, 0, 0, 1, 1};
  ES_LineStore* store = ES_LineStoreCreate(env.sys(), width, 1, 4, &needs);
  if (store == nullptr) return 0;
  {
    CaptureStageDouble next(store, n);
    int32_t format[4] = {n == 4 ? ES_COLOR_KCMY : ES_COLOR_GRAY, n, 0, 0};
    const int32_t value = static_cast<int32_t>(data[1] >> 1) - 40;
    // The digital filter with a tone curve behind it writes its lines
    // through the curve itself.
    ES_Codec* tone = nullptr;
    if (id == SIF_FILTER_DIGITAL && (data[4] & 0x80) != 0) {
      tone = SIF_ES_FilterCreate(SIF_FILTER_TONE, 1 + data[0] / 5, ES_KIND_SPAN, 8, format, 8,
                                 format, next.stage(), store, env.sys());
      if (tone != nullptr) SIF_ES_FilterInitOps(tone, nullptr, SIF_FILTER_TONE);
    }
    ES_Codec* f = SIF_ES_FilterCreate(id, value, ES_KIND_SPAN, 8, format, 8, format,
                                      tone != nullptr ? tone : next.stage(), store, env.sys());
    if (f != nullptr) {
      SIF_ES_FilterInitOps(f, nullptr, id);
      int r = f->ops.SetPageMode(f, flag, &job);
      if (r == 0) r = f->ops.StartPage(f, width, height, format);
      for (int32_t y = 0; y < height && r == 0; ++y) {
        ES_SpanLine* line = ES_LineStoreGetSpanLine(store);
        if (line == nullptr) break;
        sifmodel::FillSpanLine(img, y, line);
        // Its spans cover the line in order, as a renderer's do: half the
        // inputs hand it on vouched for, so that the paths that trust the
        // promise meet every filter's lines too.
        line->spansSound = (data[4] & 0x40) != 0 ? 1 : 0;
        r = f->ops.PutLine(f, line);
        if (r != 0) ES_LineStorePutSpanLine(store, line);
      }
      if (r == 0) f->ops.EndPage(f);
      f->ops.EndPageMode(f, 0);
      f->ops.Destroy(f);
    }
    if (tone != nullptr) tone->ops.Destroy(tone);
  }
  ES_LineStoreRelease(store);
  return 0;
}
