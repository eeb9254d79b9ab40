// vor-jobview: checks a job stream of this printer, prints its summary and
// writes every page's decoded planes and a colour preview as PNG files.
//
//   vor-jobview JOB.prn [OUTPUT-DIRECTORY]
//
// Without an output directory only the summary is printed.
#include <cstdio>
#include <string>

#include "tools/jobview/JV_Decode.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s JOB.prn [OUTPUT-DIRECTORY]\n", argv[0]);
    return 2;
  }
  std::string log;
  const int r = jobview::ViewJobFile(argv[1], argc == 3 ? argv[2] : "", &log);
  std::fputs(log.c_str(), stdout);
  return r;
}
