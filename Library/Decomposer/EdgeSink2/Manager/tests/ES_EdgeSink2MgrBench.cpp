// Whole 600-dpi A4 pages through the output pipeline: distributor lines in,
// job stream out (to /dev/null; the plane streams go through real temporary
// files).  Counters: pages per second, the pool's high-water mark and the
// process's peak resident size.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tools/printdemo/PD_Job.h"

namespace {

printdemo::Raster MakePage(int kind) {
  switch (kind) {
    case 0: return printdemo::MakeOfficePage(printdemo::kA4Width, printdemo::kA4Height);
    case 1: return printdemo::MakePhotoPage(printdemo::kA4Width, printdemo::kA4Height);
    default: return printdemo::MakeBlankPage(printdemo::kA4Width, printdemo::kA4Height);
  }
}

void BM_A4Page(benchmark::State& state) {
  const printdemo::Raster page = MakePage(static_cast<int>(state.range(0)));
  char t[] = "/tmp/es2bench_XXXXXX";
  const std::string dir = ::mkdtemp(t) != nullptr ? t : "/tmp";
  const int fd = ::open("/dev/null", O_WRONLY);
  {
    printdemo::Job job(fd, dir, printdemo::Options{});
    if (!job.ok() || job.StartJob() != 0) {
      state.SkipWithError("no pipeline");
    } else {
      for (auto _ : state) {
        if (job.RunPage(page, 0) != 0) {
          state.SkipWithError("page failed");
          break;
        }
      }
      job.EndJob();
      state.counters["pages_per_s"] =
          benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
      state.counters["pool_high_water_MB"] =
          static_cast<double>(printdemo::PoolHighWater(job)) / (1 << 20);
    }
  }
  ::close(fd);
  ::rmdir(dir.c_str());
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  state.counters["max_rss_MB"] = static_cast<double>(u.ru_maxrss) / 1024.0;
}

BENCHMARK(BM_A4Page)
    ->ArgName("office0_photo1_blank2")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
