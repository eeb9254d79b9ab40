// vor-demo: runs a simulated job over the raster library's services and
// prints what happened.
//
//   vor-demo [-o JOBFILE] [SUMMARY]
//
// The job uses memory areas of the library's default sizes: both service
// contexts, allocations from both ends of the display-list pool, a loan of
// its free middle while the render buffer is current, the low-memory
// handler, temporary files in a private job directory, and two pages of
// three code streams written through a writer group and delivered through
// the spool output into a job file.  The delivered job file is checked
// against the bytes that were written.
//
// The summary goes to standard error, or to the file SUMMARY.  The job file
// is written to JOBFILE when given, else into the job directory, which is
// removed at the end.  Nothing is written on standard output.  The exit
// status is 0 when every check held.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "rast/stream/ES_Stream.h"
#include "rast/sys/ES_Sys.h"
#include "rast/sys/IMG_Sys.h"

namespace {

// The library's default area sizes.
constexpr std::size_t kDisplayListArea = 0x1800000;
constexpr std::size_t kControllerArea = 0x800000;
constexpr std::size_t kRenderBuffer = 0x800000;
constexpr int kStreams = 3;
constexpr int kPages = 2;

struct Summary {
  std::FILE* out;
  int failures = 0;
  void line(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void check(bool ok, const char* what) {
    if (!ok) {
      ++failures;
      std::fprintf(out, "  FAILED: %s\n", what);
    }
  }
};

void Summary::line(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(out, fmt, ap);
  va_end(ap);
  std::fputc('\n', out);
}

uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

int CountEntries(const std::string& dir) {
  int n = 0;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++n;
    ::closedir(d);
  }
  return n;
}

// The display list's stand-in for the low-memory handler: it throws away
// what the high end holds.
struct Fallback {
  IMG_Sys* sys;
  std::vector<void*> blocks;
  int calls = 0;
  static int Run(void* object) {
    auto* f = static_cast<Fallback*>(object);
    ++f->calls;
    for (void* b : f->blocks) IMG_Sys_FreeHigh(f->sys, b);
    f->blocks.clear();
    return 0;
  }
};

void ImagerSide(IMG_Sys* img, Summary& s, const std::string& dir) {
  const SYS_PoolStats start = IMG_Sys_PoolStatistics(img);
  Fallback fb{img, {}};
  IMG_Sys_SetLowMemoryHandler(img, 1048576000, &Fallback::Run, &fb);

  // Page objects from the low end, display-list blocks from the high end,
  // until the low end can no longer grow and the handler makes room.
  std::vector<void*> objects;
  for (int i = 0; i < 200; ++i) objects.push_back(IMG_Sys_Alloc(img, 1000 + 13 * i));
  while (void* b = IMG_Sys_AllocHigh(img, 65536)) fb.blocks.push_back(b);
  const SYS_PoolStats full = IMG_Sys_PoolStatistics(img);
  s.line("display-list pool: %lld bytes, low end %lld, high end %lld after %zu list blocks",
         static_cast<long long>(full.totalBytes), static_cast<long long>(full.lowBytes),
         static_cast<long long>(full.highBytes), fb.blocks.size());
  void* big = IMG_Sys_Alloc(img, 1 << 20);
  s.check(big != nullptr && fb.calls == 1, "low-memory handler made room for a low-end request");
  s.line("low-memory handler called %d time(s); high end now %lld bytes", fb.calls,
         static_cast<long long>(IMG_Sys_PoolStatistics(img).highBytes));
  objects.push_back(big);

  // Rendering: the free middle is lent while the render buffer is current.
  void* area = nullptr;
  std::size_t areaSize = 0;
  IMG_Sys_LendFreeArea(img, &area, &areaSize);
  s.check(IMG_Sys_Alloc(img, 8) == nullptr, "no allocation while the middle is lent");
  IMG_Sys_UseRenderBuffer(img);
  void* rendererObject = IMG_Sys_Alloc(img, 4096);
  s.check(rendererObject != nullptr, "render buffer serves while the display list is lent");
  std::memset(area, 0, areaSize);
  IMG_Sys_Free(img, rendererObject);
  IMG_Sys_UseDLArea(img);
  IMG_Sys_ReturnFreeArea(img);
  s.line("lent the free middle: %zu bytes, returned", areaSize);

  // A spilled image in a temporary file, read back.
  std::FILE* spill = IMG_Sys_CreateTempFile(img);
  s.check(spill != nullptr, "temporary file made");
  if (spill != nullptr) {
    const char text[] = "image rows that did not fit in memory";
    IMG_Sys_WriteFile(img, text, 1, sizeof text, spill);
    IMG_Sys_SeekFile(img, spill, 0, SEEK_SET);
    char back[sizeof text] = {};
    IMG_Sys_ReadFile(img, back, 1, sizeof back, spill);
    s.check(std::memcmp(back, text, sizeof text) == 0, "temporary file read back");
    s.line("temporary files in the job directory while one is open: %d", CountEntries(dir));
    s.check(IMG_Sys_CloseFile(img, spill) == 0, "temporary file closed and removed");
  }

  for (void* o : objects) IMG_Sys_Free(img, o);
  Fallback::Run(&fb);
  const SYS_PoolStats end = IMG_Sys_PoolStatistics(img);
  s.check(end.highBytes == 0, "high end empty at the end");
  s.check(end.low.sumBytes - start.low.sumBytes == end.lowBytes - start.lowBytes,
          "low end empty again at the end");
  s.line("display-list pool at the end: low end %lld bytes in %d free block(s), high end %lld",
         static_cast<long long>(end.lowBytes), end.low.blocks,
         static_cast<long long>(end.highBytes));
}

void OutputSide(ES_Sys* es, Summary& s, const std::string& jobPath) {
  const SYS_PoolStats start = ES_Sys_PoolStatistics(es);
  const int fd = ::open(jobPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  s.check(fd >= 0, "job file opened");
  if (fd < 0) return;

  std::vector<ES_Stream*> writers, readers;
  const std::string dir = ES_Sys_GetStoreDirectory(es);
  for (int i = 0; i < kStreams; ++i) {
    char name[260];
    s.check(ES_Sys_MakeTempName(es, name) == 0, "stream file name made");
    const std::string path = dir + name;
    writers.push_back(&ES_StreamFileWriter_Create(es, path.c_str())->pub);
    readers.push_back(&ES_StreamFileReader_Create(es, path.c_str())->pub);
  }
  ES_StreamGroup* wg = &ES_StreamWriterGroup_Create(es, kStreams, writers.data())->pub;
  ES_StreamGroup* rg = &ES_StreamReaderGroup_Create(es, kStreams, readers.data())->pub;
  ES_StreamOutput* out = &ES_StreamSpoolOutput_Create(
      ES_StreamWriteDescriptor, static_cast<uint32_t>(fd), kStreams, es)->pub;

  std::vector<uint8_t> expected;
  auto note = [&](const void* p, std::size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    expected.insert(expected.end(), b, b + n);
  };
  const char header[] = "@PJL JOB NAME=\"vor-demo\"\r\n";
  s.check(ES_StreamOutputWriteBytes(out, header, sizeof header - 1) == 0, "job header written");
  note(header, sizeof header - 1);

  std::mt19937 rng(2024);
  for (int page = 0; page < kPages; ++page) {
    ES_StreamGroupSetActive(wg, kStreams);
    s.check(ES_StreamGroupOpenAll(wg) == 0, "writer group opened");
    const uint8_t planeHeader[4] = {'P', static_cast<uint8_t>('0' + page), 0, 0};
    s.check(ES_StreamGroupWriteAll(wg, planeHeader, 4) == 0, "plane headers written");
    std::vector<std::vector<uint8_t>> planes(kStreams);
    for (int i = 0; i < kStreams; ++i) {
      planes[i].resize(50000 + 40000 * static_cast<std::size_t>(i) + rng() % 1000);
      for (auto& b : planes[i]) b = static_cast<uint8_t>(rng() % 7 == 0 ? rng() : 0);
      s.check(ES_StreamGroupWrite(wg, i, planes[i].data(), static_cast<int32_t>(planes[i].size())) == 0,
              "plane written");
    }
    s.check(ES_StreamGroupCloseAll(wg) == 0, "writer group closed");
    for (auto& p : planes) {
      note(planeHeader, 4);
      note(p.data(), p.size());
    }
    ES_StreamGroupSetActive(rg, kStreams);
    s.check(ES_StreamOutputPrepare(out) == 0, "page prepared");
    s.check(ES_StreamOutputDeliver(out, rg) == 0, "page streams delivered");
    s.check(ES_StreamOutputPageDone(out) == 0, "page done");
  }
  const char trailer[] = "@PJL EOJ\r\n";
  s.check(ES_StreamOutputWriteBytes(out, trailer, sizeof trailer - 1) == 0, "trailer written");
  note(trailer, sizeof trailer - 1);
  ::close(fd);

  // Job end as the controller does it: members first, then groups, output.
  for (ES_Stream* w : writers) s.check(ES_StreamFileDestroy(w) == 0, "writer destroyed");
  for (ES_Stream* r : readers) s.check(ES_StreamFileDestroy(r) == 0, "reader destroyed");
  ES_StreamGroupDestroy(wg);
  ES_StreamGroupDestroy(rg);
  ES_StreamOutputDestroy(out);

  std::vector<uint8_t> delivered;
  if (std::FILE* f = std::fopen(jobPath.c_str(), "rb")) {
    uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) delivered.insert(delivered.end(), buf, buf + n);
    std::fclose(f);
  }
  s.check(delivered == expected, "job file holds exactly the bytes written, in stream order");
  s.line("job file: %zu bytes in %d pages of %d streams, FNV-1a %016llx", delivered.size(), kPages,
         kStreams, static_cast<unsigned long long>(Fnv1a(delivered)));
  const SYS_PoolStats end = ES_Sys_PoolStatistics(es);
  s.check(end.low.sumBytes - start.low.sumBytes == end.lowBytes - start.lowBytes,
          "controller pool empty again at the end");
  s.line("controller pool: %lld bytes, low end %lld bytes, all free again",
         static_cast<long long>(end.totalBytes), static_cast<long long>(end.lowBytes));
}

int Usage() {
  std::fprintf(stderr, "usage: vor-demo [-o JOBFILE] [SUMMARY]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string jobFile, summaryFile;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-o" && i + 1 < argc) {
      jobFile = argv[++i];
    } else if (a == "-h" || a == "--help" || (!a.empty() && a[0] == '-') || !summaryFile.empty()) {
      return Usage();
    } else {
      summaryFile = a;
    }
  }

  Summary s{stderr};
  if (!summaryFile.empty()) {
    s.out = std::fopen(summaryFile.c_str(), "w");
    if (s.out == nullptr) {
      std::fprintf(stderr, "vor-demo: cannot write %s: %s\n", summaryFile.c_str(), std::strerror(errno));
      return 1;
    }
  }

  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/vor-demo-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) {
    std::fprintf(stderr, "vor-demo: cannot make a job directory: %s\n", std::strerror(errno));
    return 1;
  }
  const std::string dir = std::string(buf.data()) + "/";
  const std::string jobPath = jobFile.empty() ? dir + "job.prn" : jobFile;

  std::vector<uint64_t> dlArea(kDisplayListArea / 8), ctlArea(kControllerArea / 8),
      renderBuffer(kRenderBuffer / 8);
  s.line("vor-demo: simulated job in %s", dir.c_str());

  void* esAddr[1] = {ctlArea.data()};
  std::size_t esSize[1] = {kControllerArea};
  ES_Sys* es = ES_Sys_Create(esAddr, esSize, 1, dir.c_str());
  void* imgAddr[2] = {dlArea.data(), renderBuffer.data()};
  std::size_t imgSize[2] = {kDisplayListArea, kRenderBuffer};
  IMG_Sys* img = IMG_Sys_Create(imgAddr, imgSize, 2, dir.c_str());
  s.check(es != nullptr && img != nullptr, "service contexts created");
  if (es != nullptr && img != nullptr) {
    ImagerSide(img, s, dir);
    OutputSide(es, s, jobPath);
  }
  IMG_Sys_Destroy(img);
  ES_Sys_Destroy(es);

  if (jobFile.empty()) ::unlink(jobPath.c_str());
  const int left = CountEntries(dir);
  s.check(left == 0, "no temporary file left in the job directory");
  s.line("files left in the job directory: %d", left);
  ::rmdir(dir.c_str());
  s.line("%s", s.failures == 0 ? "all checks passed" : "SOME CHECKS FAILED");
  const int failures = s.failures;
  if (s.out != stderr) std::fclose(s.out);
  return failures == 0 ? 0 : 1;
}
