// Whole 600-dpi A4 pages through the output pipeline: distributor lines in,
// job stream out (to an unlinked temporary file; the plane streams go
// through real temporary files), against zstd -1 over the same raster in
// memory in the same run: x_zstd, the pipeline's time over zstd's, holds on
// a loaded machine where the times alone do not.  The pages: the office and
// drawn photo-like test pages, a blank page, and a real photograph at the
// default page budget and over a 16 MB one, below the 20.6 MB it codes to,
// so that it is recompressed.  Counters: the times, the job stream's size
// per page, the pool's high-water mark and the process's peak resident size
// (zstd's output buffer included: it lives through the pipeline's run);
// x_zstd_cpu, x_zstd of the thread's processor time (the pipeline runs on
// the one thread), which holds where other work takes the core away.
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "rast/alla/tests/bench_cpu_clock.h"
#include "tools/printdemo/PD_Job.h"
#include "tools/printdemo/PD_Photo.h"

namespace {

using Clock = std::chrono::steady_clock;
using CpuClock = bench_clock::ThreadCpuClock;

enum Page { kOffice, kPhotoLike, kBlank, kRealPhoto, kRealPhotoOverBudget };

printdemo::Raster Prepared(printdemo::Raster page) {
  printdemo::PrepareSpans(&page);
  return page;
}

// Each page is made once, when a benchmark first asks for it, with its
// spans cut beforehand as a renderer hands them on.
const printdemo::Raster& PageRaster(int kind) {
  constexpr int32_t w = printdemo::kA4Width, h = printdemo::kA4Height;
  switch (kind) {
    case kOffice: {
      static const printdemo::Raster office = Prepared(printdemo::MakeOfficePage(w, h));
      return office;
    }
    case kPhotoLike: {
      static const printdemo::Raster photo = Prepared(printdemo::MakePhotoPage(w, h));
      return photo;
    }
    case kBlank: {
      static const printdemo::Raster blank = Prepared(printdemo::MakeBlankPage(w, h));
      return blank;
    }
    default: {
      static const printdemo::Raster real =
          Prepared(printdemo::MakeRealPhotoPage(printdemo::kStormPhoto, w, h));
      return real;
    }
  }
}

// zstd -1 is given what the pipeline has: the job's pool is made, written
// (zero-filled) with the job and used again page after page, so zstd's
// context and output buffer are made once a benchmark, written before the
// first timed run and used again.  Neither side's time then holds the page
// faults of memory touched for the first time.
class Zstd {
 public:
  explicit Zstd(const printdemo::Raster& page)
      : context_(ZSTD_createCCtx()), out_(ZSTD_compressBound(page.pixels.size())) {
    // A run over the page's first megabytes gives the context the tables
    // of the whole page's runs: the level's parameters are the same for
    // every source above 256 KB.
    const size_t warm = std::min<size_t>(page.pixels.size(), size_t{4} << 20);
    benchmark::DoNotOptimize(ZSTD_compressCCtx(context_, out_.data(), out_.size(), page.pixels.data(), warm, 1));
  }
  ~Zstd() { ZSTD_freeCCtx(context_); }
  Zstd(const Zstd&) = delete;
  Zstd& operator=(const Zstd&) = delete;

  // One run over the page; its seconds of the clock and of the thread's
  // processor time are added to *wall and *cpu.
  void Run(const printdemo::Raster& page, double* wall, double* cpu) {
    const auto c0 = CpuClock::now();
    const auto t0 = Clock::now();
    const size_t n =
        ZSTD_compressCCtx(context_, out_.data(), out_.size(), page.pixels.data(), page.pixels.size(), 1);
    const auto t1 = Clock::now();
    *cpu += std::chrono::duration<double>(CpuClock::now() - c0).count();
    *wall += std::chrono::duration<double>(t1 - t0).count();
    benchmark::DoNotOptimize(n);
  }

 private:
  ZSTD_CCtx* context_;
  std::vector<uint8_t> out_;
};

void BM_A4Page(benchmark::State& state, int kind) {
  const printdemo::Raster& page = PageRaster(kind);
  if (page.pixels.empty()) {
    state.SkipWithError("no page (is mate-backgrounds installed?)");
    return;
  }
  printdemo::Options o;
  if (kind == kRealPhotoOverBudget) o.budgetMB = 16;
  char t[] = "/tmp/es2bench_XXXXXX";
  const std::string dir = ::mkdtemp(t) != nullptr ? t : "/tmp";
  // The job stream goes to an unlinked file, so that its size can be told.
  const std::string jobFile = dir + "/job.prn";
  const int fd = ::open(jobFile.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ::unlink(jobFile.c_str());
  double ours = 0, zstd = 0, oursCpu = 0, zstdCpu = 0;
  Zstd peer(page);
  {
    printdemo::Job job(fd, dir, o);
    if (!job.ok() || job.StartJob() != 0) {
      state.SkipWithError("no pipeline");
    } else {
      for (auto _ : state) {
        // zstd's run beside each of ours, so both see the same machine.
        peer.Run(page, &zstd, &zstdCpu);
        const auto c0 = CpuClock::now();
        const auto t0 = Clock::now();
        const int rc = job.RunPage(page, 0);
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        oursCpu += std::chrono::duration<double>(CpuClock::now() - c0).count();
        state.SetIterationTime(s);
        ours += s;
        if (rc != 0) {
          state.SkipWithError("page failed");
          break;
        }
      }
      job.EndJob();
      const double n = static_cast<double>(state.iterations());
      struct stat st {};
      if (::fstat(fd, &st) == 0) state.counters["job_MB_per_page"] = st.st_size / n / (1 << 20);
      state.counters["x_zstd"] = ours / zstd;
      state.counters["x_zstd_cpu"] = oursCpu / zstdCpu;
      state.counters["ours_ms"] = ours / n * 1e3;
      state.counters["zstd_ms"] = zstd / n * 1e3;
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

// Each page under a name of its own, so that --benchmark_filter picks it.
const bool kRegistered = [] {
  const std::pair<const char*, int> cases[] = {{"office", kOffice},
                                               {"photolike", kPhotoLike},
                                               {"blank", kBlank},
                                               {"real", kRealPhoto},
                                               {"real16MB", kRealPhotoOverBudget}};
  for (const auto& [name, kind] : cases)
    // A page a run, five runs, each with its own job and its own zstd
    // beside it: the figures are the runs' medians, which one run slowed
    // by the machine's other work does not move.
    benchmark::RegisterBenchmark((std::string("BM_A4Page/") + name).c_str(), BM_A4Page, kind)
        ->Iterations(1)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
