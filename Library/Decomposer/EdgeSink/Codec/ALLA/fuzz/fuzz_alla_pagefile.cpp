// The ALLA page-file decoder on any bytes, page after page from one file as
// the distributor replays stored pages: every page ends in lines or an
// error state, the span lines it hands out stay sound, and every line goes
// back to the store.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Library/Decomposer/EdgeSink/Codec/ALLA/ES_ALLADecoder.h"
#include "Library/Decomposer/EdgeSink/Codec/ALLA/fuzz/alla_pagefile_input.h"
#include "Library/Decomposer/EdgeSink/Codec/ALLA/tests/ALLACodecHarness.h"
#include "rast/sys/ES_Sys.h"

namespace {

// One pool and line store for the whole run, as for a job: each input must
// leave them as it found them.
constexpr int kMaxWidth = 64;
TestPool* g_pool = nullptr;
ES_LineStore* g_store = nullptr;
TempFd* g_file = nullptr;

// The pool's spill folder goes with the run; left behind, every run would
// leave one in /tmp.
void EndRun() {
  delete g_file;
  g_file = nullptr;
  delete g_pool;
  g_pool = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ES_Sys_SetHeapBlocks(true);
  g_pool = new TestPool(PoolBytes(kMaxWidth));
  std::atexit(EndRun);
  g_store = MakeStore(g_pool->sys(), kMaxWidth, 4);
  g_file = new TempFd();
  return g_store != nullptr ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace alla_pagefile_fuzz;
  if (size < kHeaderBytes) return 0;
  const Input in = InputFrom(data);
  const PageFormat& pf = in.format;
  ES_LineStore* store = g_store;
  const int freeBefore = store->spanLinesFree;
  g_file->Replace(std::vector<uint8_t>(data + kHeaderBytes, data + size));
  ES_Writer* reader = ES_FileReaderCreate(1 + data[3] % 4096, nullptr, g_pool->sys());
  int32_t v[4];
  SetValues(pf, v);
  ES_ALLADecoder* d = ES_ALLADecoderCreate(8, TagWord(pf), v, 8, TagWord(pf), v,
                                           ES_LineStoreAddRef(store), reader, nullptr, g_pool->sys());
  if (d == nullptr) std::abort();
  ES_Codec* c = &d->base;
  reader->ops.Open(reader, nullptr, 0, ES_WRITER_READ, g_file->fd());
  c->ops.SetPageMode(c, 0, nullptr);
  const int pixelSize = pf.f.pixelType <= 1 ? 1 : pf.f.pixelType == 4 ? 4 : pf.inBytes;
  for (int page = 0; page < in.pages; ++page) {
    if (c->ops.StartPage(c, in.width, in.height, v) != 0) break;
    for (int y = 0; y < in.height; ++y) {
      ES_SpanLine* line = c->ops.GetLine(c);
      if (line == nullptr) break;
      if (!CheckSpanLine(line, in.width, pixelSize).empty()) std::abort();
      c->ops.PutLine(c, line);
    }
    if (c->ops.EndPage(c) < 0) break;
  }
  ES_ALLADecoderCancel(d);
  if (store->spanLinesFree != freeBefore) std::abort();  // a line was kept
  c->ops.Destroy(c);
  reader->ops.Destroy(reader);
  return 0;
}
