// vor-gfxplay: plays a page-description script through a rendering driver
// as the graphics engine would.
//
//   vor-gfxplay [--driver FILE] [--printer NAME] [--devmode FILE] [--output FILE] [SCRIPT]
//
// Without a script it plays its built-in document (document/builtin.txt: a
// letter, two pages of vector graphics and a photo).  The driver defaults to
// libvorgfx.so on the loader's search path.  The job's bytes are written to
// a new file beside the output file and renamed over it when the whole
// script ran, so a failed run leaves no output behind and the output of an
// earlier run as it was.  Each driver call and its result is printed on
// standard error; the exit status is 0 when the whole script ran, 1 when it
// failed, 2 for bad arguments.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "tools/gfxplay/GP_Builtin.h"
#include "tools/gfxplay/GP_Player.h"

namespace {

constexpr char kUsage[] =
    "usage: vor-gfxplay [--driver FILE] [--printer NAME] [--devmode FILE] [--output FILE] [SCRIPT]\n";

int Usage(const std::string& what) {
  std::fprintf(stderr, "vor-gfxplay: %s\n%s", what.c_str(), kUsage);
  return 2;
}

// A driver given by a path is loaded by its absolute path: the driver finds
// the libraries and data files of its printer in its own folder, which it
// learns from the name it was loaded by, and a relative name says nothing
// once it is inside the driver.  Links are kept, since a printer's folder
// may hold links to the libraries.  A bare name is left to the loader's
// search path.
std::string AbsoluteDriver(const std::string& file) {
  if (file.empty() || file[0] == '/' || file.find('/') == std::string::npos) return file;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return file;
  std::string rest = file;
  while (rest.compare(0, 2, "./") == 0) rest.erase(0, 2);
  const std::string dir = cwd;
  return dir == "/" ? "/" + rest : dir + "/" + rest;
}

// The job's output: a new file in the target's folder, renamed over the
// target only when the job completed.  A regular file of that name is
// replaced; anything else of that name is refused before the job starts.
class PendingOutput {
 public:
  explicit PendingOutput(std::string target) : target_(std::move(target)) {}
  ~PendingOutput() { Discard(); }

  bool Open(std::string* error) {
    struct stat st {};
    if (lstat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      *error = "output " + target_ + ": exists and is not a regular file";
      return false;
    }
    const size_t slash = target_.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target_.substr(0, slash);
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    if (base.empty()) {
      *error = "output " + target_ + ": names a folder, not a file";
      return false;
    }
    std::string name = (dir == "/" ? "" : dir) + "/." + base + ".XXXXXX";
    fd_ = mkostemp(&name[0], O_CLOEXEC);
    if (fd_ < 0) {
      *error = "output " + target_ + ": cannot create a file in " + dir + ": " + std::strerror(errno);
      return false;
    }
    temp_ = name;
    return true;
  }
  int fd() const { return fd_; }

  // The job is complete: the file takes the target's name.
  bool Commit(std::string* error) {
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0 || rename(temp_.c_str(), target_.c_str()) != 0) {
      *error = "output " + target_ + ": cannot be written: " + std::strerror(errno);
      unlink(temp_.c_str());
      temp_.clear();
      return false;
    }
    temp_.clear();
    return true;
  }

  void Discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
  }

 private:
  std::string target_;
  std::string temp_;
  int fd_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  GP_Options opt;
  opt.driver = "libvorgfx.so";
  std::string output, scriptPath, modePath;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--driver" || a == "--printer" || a == "--output" || a == "--devmode") {
      if (i + 1 >= argc) return Usage(a + " needs a value");
      const std::string v = argv[++i];
      if (v.empty()) return Usage(a + " needs a value");
      if (a == "--driver") opt.driver = AbsoluteDriver(v);
      else if (a == "--output") output = v;
      else if (a == "--devmode") modePath = v;
      else if (!CP_Utf8ToUtf16(v, &opt.printer)) return Usage("--printer " + v + ": the name is not UTF-8");
    } else if (!a.empty() && a[0] == '-') {
      return Usage("unknown option " + a);
    } else if (scriptPath.empty()) {
      scriptPath = a;
    } else {
      return Usage("one script only: " + scriptPath + " and " + a);
    }
  }
  std::string why;
  if (!modePath.empty() && !GP_ReadDevmodeFile(modePath, &opt.devmode, &why)) {
    std::fprintf(stderr, "vor-gfxplay: device mode %s: %s\n", modePath.c_str(), why.c_str());
    return 2;
  }
  if (!modePath.empty() && opt.printer.empty()) return Usage("--devmode needs --printer");
  std::vector<std::string> script;
  if (scriptPath.empty()) {
    std::istringstream in(kGpBuiltinScript);
    for (std::string line; std::getline(in, line);) script.push_back(line);
    opt.imageDir = GP_BuiltinDir();
    opt.scriptName = "built-in document";
  } else {
    errno = 0;
    std::ifstream in(scriptPath);
    if (!in) {
      std::fprintf(stderr, "vor-gfxplay: script %s: cannot be read: %s\n", scriptPath.c_str(),
                   std::strerror(errno != 0 ? errno : EIO));
      return 2;
    }
    for (std::string line; std::getline(in, line);) script.push_back(line);
    const size_t slash = scriptPath.rfind('/');
    opt.imageDir = slash == std::string::npos ? std::string() : scriptPath.substr(0, slash + 1);
    opt.scriptName = scriptPath;
  }
  PendingOutput out(output);
  std::string error;
  if (!output.empty() && !out.Open(&error)) {
    std::fprintf(stderr, "vor-gfxplay: %s\n", error.c_str());
    return 2;
  }
  opt.outputFd = out.fd();
  GP_Result r = GP_Run(opt, script);
  for (const std::string& c : r.calls) std::fprintf(stderr, "%s\n", c.c_str());
  if (!r.defaultsFromStore) std::fprintf(stderr, "note: the device mode holds no printer defaults\n");
  if (r.ok && !output.empty() && !out.Commit(&error)) {
    r.ok = false;
    r.error = error;
  }
  if (!r.ok) std::fprintf(stderr, "vor-gfxplay: %s\n", r.error.c_str());
  return r.ok ? 0 : 1;
}
