// Writes the seed corpus of the page-file replay harness: pages stored by
// the distributor's file sink (office, photo, blank), each behind the two
// bytes of its size.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/printdemo/PD_Job.h"

// Runs one print job per sample page, with the job's output going to /dev/null and the stored page
// to seed-0, seed-1 and so on in the given directory. The job writes through the descriptor that
// already holds the two size bytes, so these must go first. The first failure ends the run with
// exit code 1.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  char work[] = "/tmp/replay-seeds-XXXXXX";
  if (::mkdtemp(work) == nullptr) return 1;
  const int sink = ::open("/dev/null", O_WRONLY);
  printdemo::Options o;
  o.maxWidth = 96;
  o.maxHeight = 48;
  o.poolBytes = 8u << 20;
  const printdemo::Raster pages[] = {printdemo::MakeOfficePage(60, 30), printdemo::MakePhotoPage(33, 21),
                                     printdemo::MakeBlankPage(7, 5), printdemo::MakeOfficePage(96, 48)};
  int written = 0;
  for (const printdemo::Raster& page : pages) {
    const std::string path = std::string(argv[1]) + "/seed-" + std::to_string(written);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    // The harness computes 1 + byte % 96 and 1 + byte % 48, so a 60 by 30 page is stored as 59 and
    // 29.
    const uint8_t size[2] = {static_cast<uint8_t>(page.width - 1), static_cast<uint8_t>(page.height - 1)};
    bool ok = fd >= 0 && ::write(fd, size, 2) == 2;
    {
      // The inner block destroys the job before its descriptor is closed; -100 marks a step that
      // was not reached.
      printdemo::Job job(sink, work, o);
      const int start = job.ok() ? job.StartJob() : -100;
      const int stored = start == 0 ? job.RunPage(page, 0, 1, -1, fd) : -100;
      const int end = stored == 0 ? job.EndJob() : -100;
      if (start != 0 || stored != 0 || end != 0)
        std::fprintf(stderr, "job %d, page %d, end %d\n", start, stored, end);
      ok = ok && end == 0;
    }
    if (fd >= 0) ::close(fd);
    if (!ok) {
      std::fprintf(stderr, "%s: not written\n", path.c_str());
      return 1;
    }
    ++written;
  }
  ::rmdir(work);
  std::printf("%d seeds\n", written);
  return 0;
}
