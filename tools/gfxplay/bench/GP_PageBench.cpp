// Pages of the built-in document printed as an application prints them:
// from the Drv* calls of the player through the rendering driver and the
// raster library to the job stream (header and trailer included), on one
// core, 600 dots per inch A4.  Seconds per page and the process's peak
// memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <lcms2.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/store/Printers.h"
#include "platform/store/StoreAdmin.h"
#include "tools/gfxplay/GP_Builtin.h"
#include "tools/gfxplay/GP_Player.h"

namespace {

// The printer's folder as an absolute path: the driver's folder is where it
// looks for the libraries it loads.
std::string PrinterDir() {
  char* real = ::realpath(VOR_PRINTER_DIR, nullptr);
  const std::string dir = real != nullptr ? real : VOR_PRINTER_DIR;
  std::free(real);
  return dir;
}

// A settings store of its own with the main job's printer installed.
class Printer {
 public:
  Printer() {
    char dir[] = "/tmp/vor-pagebench-XXXXXX";
    if (::mkdtemp(dir) == nullptr) return;
    dir_ = dir;
    ::setenv("VOR_STORE_DB", (dir_ + "/store.db").c_str(), 1);
    STO_Reset();
    const std::u16string driver = Wide(PrinterDir() + "/libvorgfx.so");
    const std::u16string data = Wide(PrinterDir() + "/VC5200.DDD");
    const std::u16string ui = Wide(PrinterDir() + "/libvorui.so");
    ok_ = STO_AddDriver({u"Vor Colour 5200", nullptr, 3, driver.c_str(), data.c_str(), ui.c_str(), nullptr, nullptr,
                         nullptr, nullptr}) == 0 &&
          STO_AddPrinter({u"Colour", u"Vor Colour 5200", u"FILE:", nullptr, nullptr, PRINTER_ATTRIBUTE_LOCAL}) == 0;
  }
  ~Printer() {
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  bool ok() const { return ok_; }
  const std::string& dir() const { return dir_; }

 private:
  static std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
  std::string dir_;
  bool ok_ = false;
};

// Page n (from 1) of the built-in document as a document of its own, after
// the document's settings (the lines before its `doc`).
std::vector<std::string> BuiltinPage(int n) {
  std::istringstream in(kGpBuiltinScript);
  std::vector<std::string> script;
  int page = 0;
  bool inside = false;
  bool preamble = true;
  for (std::string line; std::getline(in, line);) {
    if (preamble && line.compare(0, 4, "doc ") == 0) {
      preamble = false;
      script.push_back("doc page benchmark");
      continue;
    }
    if (preamble) script.push_back(line);
    if (line == "page") inside = ++page == n;
    if (inside) script.push_back(line);
    if (line == "endpage") inside = false;
  }
  script.push_back("enddoc");
  return script;
}

// The built-in document's job choices, the given settings after them and
// the device context made again, then the script.
std::vector<std::string> WithSettings(const std::vector<std::string>& settings, const std::vector<std::string>& script) {
  std::istringstream in(kGpBuiltinScript);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line) && line != "reset";) out.push_back(line);
  out.insert(out.end(), settings.begin(), settings.end());
  out.push_back("reset");
  out.insert(out.end(), script.begin(), script.end());
  return out;
}

void PrintPages(benchmark::State& state, const std::vector<std::string>& script) {
  static const Printer* printer = new Printer;
  if (!printer->ok()) {
    state.SkipWithError("no printer could be installed");
    return;
  }
  GP_Options opt;
  opt.driver = PrinterDir() + "/libvorgfx.so";
  opt.printer = u"Colour";
  opt.imageDir = kGpBuiltinDir;
  const std::string job = printer->dir() + "/job.prn";
  int pages = 0;
  for (auto _ : state) {
    ::unlink(job.c_str());
    opt.outputFd = ::open(job.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const GP_Result r = GP_Run(opt, script);
    ::close(opt.outputFd);
    if (!r.ok) {
      state.SkipWithError(r.error.c_str());
      return;
    }
    ++pages;
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["s_per_page"] = benchmark::Counter(pages, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The model has no defaults for the job's choices: without them the
// document does not start.
void BM_TextPage(benchmark::State& state) { PrintPages(state, WithSettings({}, BuiltinPage(1))); }
void BM_VectorPage(benchmark::State& state) { PrintPages(state, WithSettings({}, BuiltinPage(2))); }
// The vector page matched through a source profile that also stands for
// the printer: an RGB profile of sRGB's primaries with a plain gamma 1.8,
// written by lcms2 (against BM_VectorPage).
void BM_VectorPageWithProfile(benchmark::State& state) {
  char path[] = "/tmp/vor-pagebench-XXXXXX.icc";
  const int fd = ::mkstemps(path, 4);
  if (fd < 0) {
    state.SkipWithError("no profile file");
    return;
  }
  ::close(fd);
  const cmsCIExyY white{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(gamma);
  const bool written = profile != nullptr && cmsSaveProfileToFile(profile, path);
  if (profile != nullptr) cmsCloseProfile(profile);
  if (written) PrintPages(state, WithSettings({std::string("profile ") + path}, BuiltinPage(2)));
  else state.SkipWithError("the profile was not written");
  ::unlink(path);
}
void BM_PhotoPage(benchmark::State& state) { PrintPages(state, WithSettings({}, BuiltinPage(4))); }
// The text page as three collated copies (against BM_TextPage).  The
// model leaves collation to the printer, so the job holds the page once.
void BM_TextPageThreeCollatedCopies(benchmark::State& state) {
  PrintPages(state, WithSettings({"set 12 3", "set 18 1"}, BuiltinPage(1)));
}
// The text page recorded into the page store and played from it at the end
// of the document, as every copy set of a driver-collated job is: printed
// last page first, which stores the document on any model (against
// BM_TextPage: the cost of the store and of one replay).
void BM_TextPageStoredAndReplayed(benchmark::State& state) {
  PrintPages(state, WithSettings({"set 1312 1"}, BuiltinPage(1)));
}
BENCHMARK(BM_TextPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VectorPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VectorPageWithProfile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PhotoPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TextPageThreeCollatedCopies)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TextPageStoredAndReplayed)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
