// A stored page replayed from any bytes, as the distributor replays a page
// file for a copy: the header reader and the page-file decoder it starts
// must end in a page or a failure, never in a read outside their buffers,
// and the job must stay usable for the next page.
//   byte 0, 1: width 1..96 and height 1..48 of the page;
//   then the page file.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "rast/sys/ES_Sys.h"
#include "tools/printdemo/PD_Job.h"

namespace {

// One job for the whole run, as a job replays many copies: after each
// input the next page must still print.
printdemo::Job* g_job = nullptr;
char g_dir[] = "/tmp/fuzz-replay-XXXXXX";

// The job's folder goes with the run; a harness's globals are never
// destroyed on their own.
void EndRun() {
  delete g_job;
  g_job = nullptr;
  std::error_code ignored;
  std::filesystem::remove_all(g_dir, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ES_Sys_SetHeapBlocks(true);
  if (::mkdtemp(g_dir) == nullptr) std::abort();
  std::atexit(EndRun);
  const int out = ::open("/dev/null", O_WRONLY);
  printdemo::Options o;
  o.maxWidth = 96;
  o.maxHeight = 48;
  o.poolBytes = 8u << 20;
  g_job = new printdemo::Job(out, g_dir, o);
  return g_job->ok() && g_job->StartJob() == 0 ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t width = 1 + data[0] % 96, height = 1 + data[1] % 48;
  const int file = ::memfd_create("page", 0);
  if (file < 0) std::abort();
  size_t done = 2;
  while (done < size) {
    const ssize_t n = ::write(file, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  ::lseek(file, 0, SEEK_SET);
  const printdemo::Raster page = printdemo::MakeBlankPage(width, height);
  g_job->RunPage(page, 1, 0, file);
  if (g_job->RunPage(page, 1) != 0) std::abort();
  ::close(file);
  return 0;
}
