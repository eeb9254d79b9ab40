// The office test page through the whole pipeline, with and without the
// four image filters of this printer's sink (trapping, edge enhancement,
// digital filter, tone curve) over working parameter blocks served by a
// private copy of the resource stand-in.  Counters: seconds per page, the
// pool's high-water mark and x_plain, the time over the same page's without
// filters, each filtered page timed beside a plain one in the same run;
// x_plain_cpu, the same ratio of the thread's processor time, which holds
// steady on a machine whose other work takes the core away now and then.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "Library/Decomposer/EdgeSink2/Manager/tests/JobTestFiles.h"
#include "rast/sif/SIF_ES_Registry.h"
#include "rast/sif/tests/SifFilterModels.h"
#include "tools/printdemo/PD_Job.h"

namespace {

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The cases: none, no filter; all, all four; trap, edge, digital and tone,
// one of them alone, to show where the time goes; identity, the digital
// filter with the stand-in's identity coefficients, which changes no pixel
// but hands every line on as image spans: the coder's own share of the cost
// of the filters' output form.
void BM_OfficePage(benchmark::State& state, int64_t which) {
  static const printdemo::Raster page = [] {
    printdemo::Raster r = printdemo::MakeOfficePage(printdemo::kA4Width, printdemo::kA4Height);
    printdemo::PrepareSpans(&r);  // as a renderer hands them on
    return r;
  }();
  jobtest::TempDir dir("/tmp/es2filterbench_");
  sifmodel::ResourceFolder res;
  sifmodel::PutOfficeFilterBlocks(&res);

  printdemo::Options o;
  o.resourceLibrary = res.library();
  const std::vector<int32_t> ids = {SIF_FILTER_TRAPPING, SIF_FILTER_EDGE, SIF_FILTER_DIGITAL,
                                    SIF_FILTER_TONE};
  const std::vector<int32_t> values = {0, 2, 0x0506, 90};
  if (which == 1) {
    o.filterIds = ids;
    o.filterValues = values;
  } else if (which == 6) {
    o.filterIds = {SIF_FILTER_DIGITAL};
    o.filterValues = {0x0001};
  } else if (which >= 2) {
    o.filterIds = {ids[static_cast<size_t>(which - 2)]};
    o.filterValues = {values[static_cast<size_t>(which - 2)]};
  }
  const int fd = ::open("/dev/null", O_WRONLY);
  {
    using Clock = std::chrono::steady_clock;
    printdemo::Job job(fd, dir.path(), o);
    printdemo::Job plain(fd, dir.path(), printdemo::Options{});
    if (!job.ok() || job.StartJob() != 0 || !plain.ok() || plain.StartJob() != 0) {
      state.SkipWithError("no pipeline");
    } else {
      double filtered = 0, unfiltered = 0, filteredCpu = 0, unfilteredCpu = 0;
      for (auto _ : state) {
        const double c0 = ThreadSeconds();
        const auto t0 = Clock::now();
        const int rc = plain.RunPage(page, 0);
        const auto t1 = Clock::now();
        const double c1 = ThreadSeconds();
        if (rc != 0 || job.RunPage(page, 0) != 0) {
          state.SkipWithError("page failed");
          break;
        }
        const double s = std::chrono::duration<double>(Clock::now() - t1).count();
        const double c2 = ThreadSeconds();
        filteredCpu += c2 - c1;
        unfilteredCpu += c1 - c0;
        state.SetIterationTime(s);
        filtered += s;
        unfiltered += std::chrono::duration<double>(t1 - t0).count();
      }
      job.EndJob();
      plain.EndJob();
      state.counters["s_per_page"] = filtered / static_cast<double>(state.iterations());
      state.counters["x_plain"] = filtered / unfiltered;
      state.counters["x_plain_cpu"] = filteredCpu / unfilteredCpu;
      state.counters["pool_high_water_MB"] =
          static_cast<double>(printdemo::PoolHighWater(job)) / (1 << 20);
    }
  }
  ::close(fd);
}

// Each case under a name of its own, so that --benchmark_filter picks it.
const bool kRegistered = [] {
  const std::pair<const char*, int64_t> cases[] = {{"none", 0}, {"all", 1},  {"trap", 2},    {"edge", 3},
                                                   {"digital", 4}, {"tone", 5}, {"identity", 6}};
  for (const auto& [name, which] : cases)
    // Three runs of two pages each; the figures are the runs' medians.
    benchmark::RegisterBenchmark((std::string("BM_OfficePage/") + name).c_str(), BM_OfficePage, which)
        ->Iterations(2)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
