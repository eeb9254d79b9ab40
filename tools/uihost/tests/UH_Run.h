// Runs vor-uihost as a user does, its output and errors caught in files of
// the test's folder.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

struct HostRun {
  int status = -1;
  std::string out, err;
};

inline std::string Slurp(const std::string& file) {
  std::ifstream f(file, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// arguments: everything after the program's name, already quoted; the
// script goes to dir/script.txt and its path ends the command.
inline HostRun UH_RunHost(const std::string& program, const std::string& arguments, const std::string& dir,
                          const std::string& script) {
  std::ofstream(dir + "/script.txt") << script;
  const std::string cmd = "'" + program + "' " + arguments + " '" + dir + "/script.txt' > '" + dir + "/out.txt' 2> '" +
                          dir + "/err.txt'";
  HostRun r;
  const int raw = std::system(cmd.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = Slurp(dir + "/out.txt");
  r.err = Slurp(dir + "/err.txt");
  return r;
}
