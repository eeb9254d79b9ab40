// A resource module built for one test suite from resource text: written
// into a fresh temporary folder and compiled there by krsbuild, so a test
// can add templates and strings of its own to the package's.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

inline std::string UI_ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void UI_RemoveTestResources(const std::string& folder) {
  if (!folder.empty()) std::system(("rm -rf '" + folder + "'").c_str());
}

// The folder holding vorres.krs built from the text, or empty on failure.
inline std::string UI_BuildTestResources(const std::string& text, const char* krsbuild) {
  char pattern[] = "/tmp/vorui_res_XXXXXX";
  if (mkdtemp(pattern) == nullptr) return {};
  const std::string folder = pattern;
  std::ofstream(folder + "/vorres.txt") << text;
  const std::string command =
      std::string(krsbuild) + " '" + folder + "/vorres.txt' '" + folder + "/vorres.krs' >/dev/null 2>&1";
  if (std::system(command.c_str()) == 0) return folder;
  // The caller gets no folder to remove, so a failed build removes its own.
  UI_RemoveTestResources(folder);
  return {};
}
