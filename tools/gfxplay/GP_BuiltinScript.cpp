#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <sstream>

#include "tools/gfxplay/GP_Builtin.h"

std::vector<std::string> GP_BuiltinWithSettings(const std::vector<std::string>& settings,
                                                const std::vector<std::string>& body) {
  std::istringstream in(kGpBuiltinScript);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line) && line != "reset";) out.push_back(line);
  out.insert(out.end(), settings.begin(), settings.end());
  out.push_back("reset");
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::string GP_BuiltinDir() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return kGpBuiltinDir;
  std::string dir(self, static_cast<size_t>(n));
  dir.erase(dir.rfind('/') + 1);
  struct stat st;
  const std::string built = dir + kGpBuiltinDir;
  if (stat(built.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return built;
  return dir + kGpInstalledDir;
}
