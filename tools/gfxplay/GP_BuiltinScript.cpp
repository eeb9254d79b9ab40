/*
 * Cuts the built-in script by whole lines into new scripts: one function keeps the lines before
 * its first document, the other a single page without them, so that the two results can be joined.
 */
#include <sstream>

#include "tools/gfxplay/GP_Builtin.h"
#include "tools/ownfolder/OwnFolder.h"

std::vector<std::string> GP_BuiltinWithSettings(const std::vector<std::string>& settings,
                                                const std::vector<std::string>& body) {
  std::istringstream in(kGpBuiltinScript);
  std::vector<std::string> out;
  // The "doc " line that stops the loop is not kept, so body has to bring its own.
  for (std::string line; std::getline(in, line) && line.compare(0, 4, "doc ") != 0;) out.push_back(line);
  out.insert(out.end(), settings.begin(), settings.end());
  out.push_back("reset");
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::vector<std::string> GP_BuiltinPage(int n, const std::string& name) {
  std::istringstream in(kGpBuiltinScript);
  std::vector<std::string> script;
  int page = 0;
  bool inside = false;
  bool preamble = true;
  for (std::string line; std::getline(in, line);) {
    if (preamble && line.compare(0, 4, "doc ") == 0) {
      preamble = false;
      script.push_back("doc " + name);
      continue;
    }
    // The count goes up before it is compared; an n past the last page leaves just the doc and
    // enddoc lines.
    if (line == "page") inside = ++page == n;
    if (inside) script.push_back(line);
    if (line == "endpage") inside = false;
  }
  script.push_back("enddoc");
  return script;
}
std::string GP_BuiltinDir() { return OF_FindBesideProgram({kGpBuiltinDir, kGpInstalledDir}); }
