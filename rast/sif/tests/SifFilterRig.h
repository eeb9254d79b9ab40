// One image filter between a test and a recording stage: its line store,
// the job record with a private copy of the resource stand-in, and a page
// run line by line.
#pragma once

#include <memory>

#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "Library/Decomposer/EdgeSink/tests/EsTestEnv.h"
#include "rast/controller/DCP_Job.h"
#include "rast/sif/SIF_ES_Registry.h"
#include "rast/sif/tests/SifFilterModels.h"
#include "rast/tests/doubles/CaptureStageDouble.h"

struct SifFilterRig {
  EsTestEnv env{16u << 20};
  sifmodel::ResourceFolder res;
  DCP_Job job{};
  ES_LineStore* store = nullptr;
  std::unique_ptr<CaptureStageDouble> next;
  ES_Codec* filter = nullptr;
  int32_t format[4] = {ES_COLOR_KCMY, 4, 0, 0};
  int32_t minSolid = 4;  // FillSpanLine's: runs this long become solid spans

  explicit SifFilterRig(int32_t width, int32_t n = 4, int32_t pixelLines = 2) {
    if (n != 4) format[ES_FMT_TYPE] = ES_COLOR_GRAY;
    format[ES_FMT_CHANNELS] = n;
    const ES_BufferNeeds needs{1, 0, 6, pixelLines, 0, 0, 1, 1};
    store = ES_LineStoreCreate(env.sys(), width, 1, n < 4 ? 4 : n, &needs);
    next = std::make_unique<CaptureStageDouble>(store, n);
  }
  ~SifFilterRig() {
    if (filter != nullptr) filter->ops.Destroy(filter);
    ES_LineStoreRelease(store);
    RES_Unload(&job.resources);
  }
  // Blocks must be in the folder before the library serves them.
  bool Load() { return res.Load(&job.resources); }
  bool Make(int32_t id, int32_t value, int32_t kind = ES_KIND_SPAN) {
    filter = SIF_ES_FilterCreate(id, value, kind, 8, format, 8, format, next->stage(), store,
                                 env.sys());
    if (filter != nullptr) SIF_ES_FilterInitOps(filter, nullptr, id);
    return filter != nullptr;
  }
  int SetPageMode(int32_t flag) { return filter->ops.SetPageMode(filter, flag, &job); }
  int StartPage(int32_t w, int32_t h) { return filter->ops.StartPage(filter, w, h, format); }
  // One line of the image through PutLine.
  int Put(const sifmodel::Image& img, int32_t y) {
    ES_SpanLine* line = ES_LineStoreGetSpanLine(store);
    if (line == nullptr) return -100;
    sifmodel::FillSpanLine(img, y, line, minSolid);
    return filter->ops.PutLine(filter, line);
  }
  // A whole page; the first failing result.
  int Run(const sifmodel::Image& img, int32_t flag = 0) {
    int r = SetPageMode(flag);
    if (r == 0) r = StartPage(img.width, img.height);
    for (int32_t y = 0; y < img.height && r == 0; ++y) r = Put(img, y);
    if (r == 0) r = filter->ops.EndPage(filter);
    const int e = filter->ops.EndPageMode(filter, 0);
    return r != 0 ? r : e;
  }
  sifmodel::Image Output(const sifmodel::Image& like) const {
    sifmodel::Image out(like.width, static_cast<int32_t>(next->lines.size()), like.n);
    out.px = next->Raster();
    return out;
  }
};
