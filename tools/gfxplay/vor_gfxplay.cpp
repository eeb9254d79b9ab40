// vor-gfxplay: plays a page-description script through a rendering driver
// as the graphics engine would.
//
//   vor-gfxplay [--driver FILE] [--printer NAME] [--output FILE] [SCRIPT]
//
// Without a script it plays its built-in document (document/builtin.txt: a
// letter, two pages of vector graphics and a photo).  The driver defaults to libvorgfx.so on the loader's search path; the job's
// bytes go to the output file (created exclusively, mode 0600).  Each driver
// call and its result is printed on standard error; the exit status is 0
// when the whole script ran.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "tools/gfxplay/GP_Builtin.h"
#include "tools/gfxplay/GP_Player.h"

int main(int argc, char** argv) {
  GP_Options opt;
  opt.driver = "libvorgfx.so";
  std::string output, scriptPath;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--driver" || a == "--printer" || a == "--output") && i + 1 < argc) {
      const std::string v = argv[++i];
      if (a == "--driver") opt.driver = v;
      else if (a == "--output") output = v;
      else CP_Utf8ToUtf16(v, &opt.printer);
    } else if (scriptPath.empty() && a[0] != '-') {
      scriptPath = a;
    } else {
      std::fprintf(stderr, "usage: vor-gfxplay [--driver FILE] [--printer NAME] [--output FILE] [SCRIPT]\n");
      return 2;
    }
  }
  std::vector<std::string> script;
  if (scriptPath.empty()) {
    std::istringstream in(kGpBuiltinScript);
    for (std::string line; std::getline(in, line);) script.push_back(line);
    opt.imageDir = GP_BuiltinDir();
  } else {
    std::ifstream in(scriptPath);
    if (!in) {
      std::fprintf(stderr, "vor-gfxplay: cannot read %s\n", scriptPath.c_str());
      return 2;
    }
    for (std::string line; std::getline(in, line);) script.push_back(line);
    const size_t slash = scriptPath.rfind('/');
    opt.imageDir = slash == std::string::npos ? std::string() : scriptPath.substr(0, slash + 1);
  }
  int fd = -1;
  if (!output.empty()) {
    fd = open(output.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      std::fprintf(stderr, "vor-gfxplay: cannot create %s: %s\n", output.c_str(), std::strerror(errno));
      return 2;
    }
  }
  opt.outputFd = fd;
  const GP_Result r = GP_Run(opt, script);
  for (const std::string& c : r.calls) std::fprintf(stderr, "%s\n", c.c_str());
  if (!r.defaultsFromStore) std::fprintf(stderr, "note: the device mode holds no printer defaults\n");
  if (!r.ok) std::fprintf(stderr, "vor-gfxplay: %s\n", r.error.c_str());
  if (fd >= 0) close(fd);
  return r.ok ? 0 : 1;
}
