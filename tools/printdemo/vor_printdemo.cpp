// vor-printdemo: prints a page script through the raster library's
// exports into a job stream file, then shows the file with the job-stream
// viewer: the summary on standard output, the decoded planes and a colour
// preview as PNG files beside the job.  The library is loaded by dlopen and
// bound by name, as the rendering driver binds it; the engine resource
// library is the stand-in built with it.
//
//   vor-printdemo [JOB-PATH [SCRIPT]]   (default ./vor-printdemo-out/job.prn
//                                        and the built-in office page)
//
// VOR_RAST_LIBRARY and VOR_ENGRES_LIBRARY in the environment name other
// libraries to load.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/jobview/JV_Decode.h"
#include "tools/ownfolder/OwnFolder.h"
#include "tools/printdemo/PD_Script.h"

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

std::string FromEnvironment(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != 0 ? v : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3) {
    std::fprintf(stderr, "usage: %s [JOB-PATH [SCRIPT]]\n", argv[0]);
    return 2;
  }
  const std::string jobPath = argc >= 2 ? argv[1] : kDefaultJob;
  std::string script = printdemo::kOfficeScript;
  if (argc == 3) {
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) return Fail(std::string(argv[2]) + ": cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    script = text.str();
  }
  const size_t slash = jobPath.rfind('/');
  const std::string outDir = slash == std::string::npos ? "." : jobPath.substr(0, slash);
  if (!outDir.empty() && !MakeDirectories(outDir)) return Fail(outDir + ": " + std::strerror(errno));

  ScratchDir scratch;
  if (scratch.path().empty()) return Fail("no temporary folder");
  printdemo::RasterLibrary library(FromEnvironment("VOR_RAST_LIBRARY", OF_FindBesideProgram({VOR_BUILT_RAST, VOR_INSTALLED_RAST}).c_str()));
  if (!library.ok()) return Fail(library.error());
  printdemo::ScriptOptions options;
  options.jobPath = jobPath;
  options.resourceLibrary = FromEnvironment("VOR_ENGRES_LIBRARY", OF_FindBesideProgram({VOR_BUILT_ENGRES, VOR_INSTALLED_ENGRES}).c_str());
  options.temporaryDirectory = scratch.path();
  const printdemo::ScriptResult played = printdemo::PlayScript(library, script, options);
  for (const std::string& note : played.notes)
    std::fprintf(stderr, "vor-printdemo: %s\n", note.c_str());
  if (played.status != 0) return Fail("the script stopped at " + played.error);

  std::string log;
  const int shown = jobview::ViewJobFile(jobPath, outDir.empty() ? "." : outDir, &log);
  std::fputs(log.c_str(), stdout);
  return shown;
}
