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

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/store/StoreAdmin.h"
#include "tools/gfxplay/GP_Builtin.h"
#include "tools/gfxplay/GP_Install.h"
#include "tools/gfxplay/GP_Player.h"
#include "tools/jobview/JV_JobStream.h"

namespace {

// The built-in document's job choices, then the case's settings and body.
constexpr auto WithSettings = &GP_BuiltinWithSettings;

// The printers of the benchmark: the main job's, one whose model lets the
// driver collate copies itself, and one whose model is a fax.
struct BenchPrinter {
  const char16_t* name;
  const char16_t* driver;
  const char* folder;
};
const BenchPrinter kMainPrinter{u"Colour", u"Vor Colour 5200", VOR_PRINTER_DIR};
const BenchPrinter kCollatingPrinter{u"Colour collating", u"Vor Colour 5200 collating", VOR_COLLATING_PRINTER_DIR};
const BenchPrinter kFaxPrinter{u"Colour fax", u"Vor Colour 5200 fax", VOR_FAX_PRINTER_DIR};

// A settings store of its own with the benchmark's printers installed.
class Printers {
 public:
  Printers() {
    char dir[] = "/tmp/vor-pagebench-XXXXXX";
    if (::mkdtemp(dir) == nullptr) return;
    dir_ = dir;
    ::setenv("VOR_STORE_DB", (dir_ + "/store.db").c_str(), 1);
    STO_Reset();
    ok_ = Install(kMainPrinter) && Install(kCollatingPrinter) && Install(kFaxPrinter);
  }
  ~Printers() {
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  bool ok() const { return ok_; }
  const std::string& dir() const { return dir_; }

 private:
  static bool Install(const BenchPrinter& p) {
    const std::string folder = GP_AbsoluteDir(p.folder);
    const char* failed = "";
    return GP_InstallPrinter(p.driver, p.name, Wide(folder), Wide(folder + "/VC5200.DDD"), &failed) == 0;
  }
  static std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
  std::string dir_;
  bool ok_ = false;
};

// The job with the driver's raw command blocks between its job-control
// lines and the raster library's job start taken out: the printer reads
// such blocks (a fax cover's texts) before the page records, the stream
// reader does not.
std::vector<uint8_t> WithoutRawBlocks(const std::vector<uint8_t>& bytes) {
  const size_t at = jobview::ControlHeaderEnd(bytes.data(), bytes.size());
  if (at == 0) return bytes;
  // The job start: its byte, then the first attribute with its type.
  static const uint8_t kJobStart[] = {0x41, 0x81, 0xA1};
  const auto body = bytes.begin() + static_cast<std::ptrdiff_t>(at);
  const auto start = std::search(body, bytes.end(), std::begin(kJobStart), std::end(kJobStart));
  if (start == bytes.end()) return bytes;
  std::vector<uint8_t> out(bytes.begin(), body);
  out.insert(out.end(), start, bytes.end());
  return out;
}

// Prints the script on the printer until the benchmark has its time, then
// reads the last job back: a job that does not hold the pages it should is
// an error, not a figure.
void PrintPages(benchmark::State& state, const std::vector<std::string>& script, size_t pages = 1,
                const BenchPrinter& on = kMainPrinter, bool rawAhead = false) {
  // A static, not a leaked pointer: its folder goes when the run ends.
  static const Printers printers;
  if (!printers.ok()) {
    state.SkipWithError("no printer could be installed");
    return;
  }
  GP_Options opt;
  opt.driver = GP_AbsoluteDir(on.folder) + "/libvorgfx.so";
  opt.printer = on.name;
  opt.imageDir = GP_BuiltinDir();
  const std::string job = printers.dir() + "/job.prn";
  int runs = 0;
  for (auto _ : state) {
    ::unlink(job.c_str());
    opt.outputFd = ::open(job.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const GP_Result r = GP_Run(opt, script);
    ::close(opt.outputFd);
    if (!r.ok) {
      state.SkipWithError(r.error.c_str());
      return;
    }
    ++runs;
  }
  std::ifstream in(job, std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (rawAhead) bytes = WithoutRawBlocks(bytes);
  const jobview::Job read = jobview::ParseJobStream(bytes);
  if (!read.ok || read.pages.size() != pages) {
    const std::string why = "the job holds " + std::to_string(read.pages.size()) + " pages, not " +
                            std::to_string(pages) + (read.ok ? "" : ": " + read.error);
    state.SkipWithError(why.c_str());
    return;
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["s_per_page"] =
      benchmark::Counter(static_cast<double>(runs) * static_cast<double>(pages),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The model has no defaults for the job's choices: without them the
// document does not start.
void BM_TextPage(benchmark::State& state) { PrintPages(state, WithSettings({}, GP_BuiltinPage(1))); }
void BM_VectorPage(benchmark::State& state) { PrintPages(state, WithSettings({}, GP_BuiltinPage(2))); }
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
  if (written) PrintPages(state, WithSettings({std::string("profile ") + path}, GP_BuiltinPage(2)));
  else state.SkipWithError("the profile was not written");
  ::unlink(path);
}
void BM_PhotoPage(benchmark::State& state) { PrintPages(state, WithSettings({}, GP_BuiltinPage(4))); }
// The text page as three collated copies that the driver makes itself, on
// the model that allows it: the page is stored and played three times
// (against BM_TextPage: the added cost of each copy).
void BM_TextPageThreeCollatedCopies(benchmark::State& state) {
  PrintPages(state, WithSettings({"set 12 3", "set 18 1"}, GP_BuiltinPage(1)), 3, kCollatingPrinter);
}
// The text page recorded into the page store and played from it at the end
// of the document, as every copy set of a driver-collated job is: printed
// last page first, which stores the document on any model (against
// BM_TextPage: the cost of the store and of one replay).
void BM_TextPageStoredAndReplayed(benchmark::State& state) {
  PrintPages(state, WithSettings({"set 1312 1"}, GP_BuiltinPage(1)));
}
// A fax destination list of one destination in the settings model's
// layout, as the interface hands it over (escape 0x5024): the list's head
// (its tag, the count, the subject and the comment) and the entry (its
// kind, fax number, line type, recipient and company).
std::string FaxDestinationList() {
  constexpr size_t kHead = 1442, kEntry = 742;
  std::vector<uint8_t> list(kHead + kEntry);
  const auto put = [&list](size_t at, const std::u16string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
      list[at + 2 * i] = static_cast<uint8_t>(text[i]);
      list[at + 2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
  };
  put(0, u"DFAX001");
  list[16] = 1;
  put(18, u"Quarterly figures");
  put(100, u"The figures of the quarter, as promised.\r\nPlease call back with questions.");
  put(kHead + 2, u"0123 456789");
  list[kHead + 260] = 1;
  put(kHead + 262, u"A. Recipient");
  put(kHead + 344, u"Recipient Company Ltd");
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (uint8_t b : list) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

// The text page as a fax job with the driver's cover page, on the model
// made a fax: the cover (its texts for the one destination, on the device
// mode's paper) comes first, then the page, in the document's own job.
// The cover's text commands reach the job as raw bytes ahead of the raster
// library's job stream, so the check reads the job without them.
void BM_TextPageFaxWithCover(benchmark::State& state) {
  std::vector<std::string> script = GP_BuiltinPage(1);
  // The list arrives once the document has started, before its first page.
  for (auto line = script.begin(); line != script.end(); ++line) {
    if (line->compare(0, 4, "doc ") != 0) continue;
    script.insert(line + 1, "escape 20516 " + FaxDestinationList());
    break;
  }
  // A cover sheet of the plain kind for one destination, printed and sent.
  PrintPages(state, WithSettings({"set 376 1", "set 377 0", "set 379 0", "set 380 1", "set 381 0"}, script), 2,
             kFaxPrinter, true);
}
BENCHMARK(BM_TextPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VectorPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VectorPageWithProfile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PhotoPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TextPageThreeCollatedCopies)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TextPageStoredAndReplayed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TextPageFaxWithCover)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
