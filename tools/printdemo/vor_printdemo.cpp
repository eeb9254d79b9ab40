// vor-printdemo: prints a built-in office page (600-dpi A4, KCMY) through
// the output pipeline into a job stream file, then shows the file with the
// job-stream viewer: the summary on standard output, the decoded planes and
// a colour preview as PNG files beside the job.
//
//   vor-printdemo [JOB-PATH]      (default ./vor-printdemo-out/job.prn)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/jobview/JV_Decode.h"
#include "tools/printdemo/PD_Job.h"

namespace {

constexpr const char* kDefaultJob = "vor-printdemo-out/job.prn";

// Makes every missing folder of `dir`.
bool MakeDirectories(const std::string& dir) {
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    const std::string part = dir.substr(0, i);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// The pool's temporary files live in a folder of their own for the run.
class ScratchDir {
 public:
  ScratchDir() {
    char t[] = "/tmp/vor-printdemo-XXXXXX";
    if (::mkdtemp(t) != nullptr) path_ = t;
  }
  ~ScratchDir() {
    if (!path_.empty()) ::rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

int Fail(const std::string& what) {
  std::fprintf(stderr, "vor-printdemo: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: %s [JOB-PATH]\n", argv[0]);
    return 2;
  }
  const std::string jobPath = argc == 2 ? argv[1] : kDefaultJob;
  const size_t slash = jobPath.rfind('/');
  const std::string outDir = slash == std::string::npos ? "." : jobPath.substr(0, slash);
  if (!outDir.empty() && !MakeDirectories(outDir)) return Fail(outDir + ": " + std::strerror(errno));

  ScratchDir scratch;
  if (scratch.path().empty()) return Fail("no temporary folder");
  const int fd = ::open(jobPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return Fail(jobPath + ": " + std::strerror(errno));

  const printdemo::Raster page =
      printdemo::MakeOfficePage(printdemo::kA4Width, printdemo::kA4Height);
  int r = -1;
  {
    printdemo::Job job(fd, scratch.path(), printdemo::Options{});
    if (!job.ok()) {
      ::close(fd);
      return Fail("the output pipeline could not be made");
    }
    r = job.StartJob();
    if (r == 0) r = job.RunPage(page, 0);
    const int end = job.EndJob();
    if (r == 0) r = end;
  }
  if (::close(fd) != 0 && r == 0) r = -1;
  if (r != 0) return Fail("printing the page failed (" + std::to_string(r) + ")");

  std::string log;
  const int shown = jobview::ViewJobFile(jobPath, outDir.empty() ? "." : outDir, &log);
  std::fputs(log.c_str(), stdout);
  return shown;
}
