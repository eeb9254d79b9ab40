#include <sstream>

#include "tools/gfxplay/GP_Builtin.h"
#include "tools/ownfolder/OwnFolder.h"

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

std::string GP_BuiltinDir() { return OF_FindBesideProgram({kGpBuiltinDir, kGpInstalledDir}); }
