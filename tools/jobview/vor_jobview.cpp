// vor-jobview: checks a job stream of this printer, prints its summary and
// writes every page's decoded planes and a colour preview as PNG files.
//
//   vor-jobview [--format=N [--line-bytes=N]] JOB.prn [OUTPUT-DIRECTORY]
//
// Without an output directory only the summary is printed.  --format names
// the record variant (0x6200 by default; 8, 9 and 0x6201 are checked and
// summarised only) or a bare format of code streams without records
// (0x6100 ALLA2, 0x6101 LRLE2: each stream decoded and written on its own);
// --line-bytes gives the length of format 8's pass-through lines.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/jobview/JV_Decode.h"
#include "tools/jobview/JV_JobStream.h"

namespace {

bool Number(const std::string& arg, const char* name, long* value) {
  const std::string prefix = std::string(name) + "=";
  if (arg.compare(0, prefix.size(), prefix) != 0) return false;
  char* end = nullptr;
  *value = std::strtol(arg.c_str() + prefix.size(), &end, 0);
  return end != nullptr && *end == '\0' && *value >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  jobview::Options options;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    long v = 0;
    if (Number(arg, "--format", &v)) {
      options.format = int32_t(v);
    } else if (Number(arg, "--line-bytes", &v)) {
      options.lineBytes = uint32_t(v);
    } else if (arg.compare(0, 2, "--") == 0) {
      rest.clear();
      break;
    } else {
      rest.push_back(arg);
    }
  }
  if (rest.empty() || rest.size() > 2) {
    std::fprintf(stderr, "usage: %s [--format=N [--line-bytes=N]] JOB.prn [OUTPUT-DIRECTORY]\n",
                 argv[0]);
    return 2;
  }
  if (options.format == jobview::kFormatBareAlla2 || options.format == jobview::kFormatBareLrle2) {
    std::string log;
    const int r = jobview::ViewBareFile(rest[0], options.format, rest.size() == 2 ? rest[1] : "",
                                        &log);
    std::fputs(log.c_str(), stdout);
    return r;
  }
  if (options.format != 0x6200) {
    std::ifstream in(rest[0], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s: cannot read %s\n", argv[0], rest[0].c_str());
      return 1;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    const jobview::Job job = jobview::ParseJobStream(bytes, options);
    std::fputs(jobview::Summary(job).c_str(), stdout);
    return job.ok ? 0 : 1;
  }
  std::string log;
  const int r = jobview::ViewJobFile(rest[0].c_str(), rest.size() == 2 ? rest[1] : "", &log);
  std::fputs(log.c_str(), stdout);
  return r;
}
