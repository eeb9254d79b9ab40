// Whole 600-dpi A4 pages through the output pipeline: distributor lines in,
// job stream out (to an unlinked temporary file; the plane streams go
// through real temporary files), against zstd -1 over the same raster in
// memory in the same run: x_zstd, the pipeline's time over zstd's, holds on
// a loaded machine where the times alone do not.  The pages: the office and
// drawn photo-like test pages, a blank page, and a real photograph at the
// default page budget and over a 16 MB one, below the 20.6 MB it codes to,
// so that it is recompressed.  Counters: the times, the job stream's size
// per page, the pool's high-water mark and the process's peak resident size.
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "tools/printdemo/PD_Job.h"
#include "tools/printdemo/PD_Photo.h"

namespace {

using Clock = std::chrono::steady_clock;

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

double ZstdSeconds(const printdemo::Raster& page) {
  std::vector<uint8_t> out(ZSTD_compressBound(page.pixels.size()));
  const auto t0 = Clock::now();
  const size_t n = ZSTD_compress(out.data(), out.size(), page.pixels.data(), page.pixels.size(), 1);
  const auto t1 = Clock::now();
  benchmark::DoNotOptimize(n);
  return std::chrono::duration<double>(t1 - t0).count();
}

void BM_A4Page(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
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
  double ours = 0, zstd = 0;
  {
    printdemo::Job job(fd, dir, o);
    if (!job.ok() || job.StartJob() != 0) {
      state.SkipWithError("no pipeline");
    } else {
      for (auto _ : state) {
        // zstd's run beside each of ours, so both see the same machine.
        zstd += ZstdSeconds(page);
        const auto t0 = Clock::now();
        const int rc = job.RunPage(page, 0);
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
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

BENCHMARK(BM_A4Page)
    ->ArgName("office0_photolike1_blank2_real3_real16MB4")
    ->DenseRange(kOffice, kRealPhotoOverBudget)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
