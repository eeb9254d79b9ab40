// Writes the seed corpus of the job-stream fuzz harnesses: small jobs made
// by the output pipeline itself (office, photo and blank pages, one or two
// pages, a recompressed page), one file each.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/printdemo/PD_Job.h"

namespace {

// Writes each entry of a table of small generated pages as a print job into the directory named on
// the command line. main makes a scratch directory and passes it with each seed to WriteJob, which
// sizes the job for the largest width and height among its pages, then starts it, runs the pages
// and ends it. The first failing step skips the rest of that job.
bool WriteJob(const std::string& path, const std::string& work,
              const std::vector<printdemo::Raster>& pages, uint32_t budgetMB) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  printdemo::Options o;
  o.maxWidth = 0;
  o.maxHeight = 0;
  for (const auto& p : pages) {
    if (p.width > o.maxWidth) o.maxWidth = p.width;
    if (p.height > o.maxHeight) o.maxHeight = p.height;
  }
  o.poolBytes = 24u << 20;
  o.budgetMB = budgetMB;
  bool ok;
  {
    // The inner scope destroys the job before its descriptor is closed.
    printdemo::Job job(fd, work, o);
    ok = job.ok() && job.StartJob() == 0;
    for (const auto& p : pages) ok = ok && job.RunPage(p, 0) == 0;
    ok = ok && job.EndJob() == 0;
  }
  // close comes first so that it runs even after a failure.
  return ::close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  // A writable array, because mkdtemp replaces the X characters in place.
  char work[] = "/tmp/jobview-seeds-XXXXXX";
  if (::mkdtemp(work) == nullptr) return 1;
  using printdemo::MakeBlankPage;
  using printdemo::MakeOfficePage;
  using printdemo::MakePhotoPage;
  struct Seed {
    const char* name;
    std::vector<printdemo::Raster> pages;
    uint32_t budgetMB;
  };
  const Seed seeds[] = {
      {"office-1", {MakeOfficePage(48, 32)}, 64},
      {"photo-1", {MakePhotoPage(40, 24)}, 64},
      {"blank-1", {MakeBlankPage(16, 8)}, 64},
      {"office-photo-2", {MakeOfficePage(33, 17), MakePhotoPage(33, 17)}, 64},
      {"wide-1", {MakeOfficePage(300, 4)}, 64},
      {"tall-1", {MakePhotoPage(3, 60)}, 64},
  };
  // One failed seed does not stop the others, but makes the exit status 1.
  int failed = 0;
  for (const Seed& s : seeds) {
    if (!WriteJob(std::string(argv[1]) + "/" + s.name, work, s.pages, s.budgetMB)) {
      std::fprintf(stderr, "%s: not written\n", s.name);
      ++failed;
    }
  }
  ::rmdir(work);
  return failed == 0 ? 0 : 1;
}
