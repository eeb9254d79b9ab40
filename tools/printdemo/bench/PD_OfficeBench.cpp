// The office test page through the raster library's exports, from
// QR_Initialize to QR_Finalize, on one core: seconds per page and the
// process's peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "rast/qr/tests/QR_TestBlocks.h"
#include "tools/printdemo/PD_Script.h"

namespace {

void BM_OfficePage(benchmark::State& state) {
  // The benchmark library may call this function several times while it settles the iteration
  // count; the static pointer keeps one load for them all and is never deleted, so the library
  // stays loaded until exit.
  static const printdemo::RasterLibrary* kept = new printdemo::RasterLibrary(VORRAST_PATH);
  const printdemo::RasterLibrary& library = *kept;
  if (!library.ok()) {
    state.SkipWithError(library.error().c_str());
    return;
  }
  qrtest::TempDir scratch, out;
  printdemo::ScriptOptions o;
  o.jobPath = out.path() + "/job.prn";
  o.resourceLibrary = ENGRES_PATH;
  o.temporaryDirectory = scratch.path();
  int pages = 0;
  for (auto _ : state) {
    const printdemo::ScriptResult r = printdemo::PlayScript(library, printdemo::kOfficeScript, o);
    if (r.status != 0) {
      state.SkipWithError(r.error.c_str());
      return;
    }
    pages += r.pages;
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["pages"] = pages;
  // The rate is pages over elapsed seconds, then inverted: 10 pages in 5 s give 2 a second, shown
  // as 0.5.
  state.counters["s_per_page"] =
      benchmark::Counter(pages, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // Linux reports ru_maxrss in kilobytes, as the process's high-water mark, set-up included.
  state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
// Wall-clock time also drives the rate counter, so waiting on file writes counts.
BENCHMARK(BM_OfficePage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
