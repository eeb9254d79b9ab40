/*
 * Reads the program's path from the /proc/self/exe link anew on each call and tests candidates
 * beside it with stat, so a directory counts as found too.
 */
#include "tools/ownfolder/OwnFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

std::string OF_ProgramFolder() {
  char self[PATH_MAX];
  // readlink writes no closing NUL; n alone marks the end.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return std::string();
  std::string dir(self, static_cast<size_t>(n));
  dir.erase(dir.rfind('/') + 1);
  return dir;
}

std::string OF_FindBesideProgram(std::initializer_list<const char*> relative) {
  const std::string dir = OF_ProgramFolder();
  struct stat st;
  for (const char* r : relative) {
    const std::string path = dir + r;
    if (stat(path.c_str(), &st) == 0) return path;
  }
  return relative.size() != 0 ? dir + *relative.begin() : dir;
}
