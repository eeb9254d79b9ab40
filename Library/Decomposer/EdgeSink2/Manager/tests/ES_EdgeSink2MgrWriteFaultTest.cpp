// Fault injection over the job stream's output: from the n-th write to the
// output descriptor on, every write fails, for every n of a two-page job.
// The failure must come back from the page or the job end that met it
// (never a success over a cut stream), the bytes that did go out are the
// start of the good stream, and the pool is whole again after teardown.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "Library/Decomposer/EdgeSink2/Manager/tests/JobTestFiles.h"
#include "tools/printdemo/PD_Job.h"

namespace {
int g_outputFd = -1;
long g_outputWrites = 0;
long g_failFrom = -1;  // 0-based output write from which all fail; -1 none
}  // namespace

// The link wraps write for this program only; other descriptors (the
// pool's temporary files, the test's own output) pass through.
extern "C" ssize_t __real_write(int fd, const void* data, size_t n);
extern "C" ssize_t __wrap_write(int fd, const void* data, size_t n) {
  if (fd == g_outputFd && g_outputWrites++ >= g_failFrom && g_failFrom >= 0) {
    errno = EIO;
    return -1;
  }
  return __real_write(fd, data, n);
}

namespace {

using jobtest::ReadAll;

struct Outcome {
  bool failed = false;
  std::vector<uint8_t> bytes;
  int64_t poolLeft = 0;
};

Outcome RunJob(const std::string& dir, long failFrom) {
  printdemo::Options o;
  o.maxWidth = 128;
  o.maxHeight = 32;
  o.poolBytes = 8u << 20;
  const printdemo::Raster pages[2] = {printdemo::MakeOfficePage(100, 20),
                                      printdemo::MakePhotoPage(90, 24)};
  Outcome out;
  const int fd = ::open((dir + "/out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  {
    printdemo::Job job(fd, dir, o);
    EXPECT_TRUE(job.ok());
    g_outputFd = fd;
    g_outputWrites = 0;
    g_failFrom = failFrom;
    int r = job.StartJob();
    // A failed page ends the job the way a controller would: job end all
    // the same, so that a later write failure is not the one reported.
    for (const printdemo::Raster& p : pages)
      if (r == 0) r = job.RunPage(p, 0);
    const int e = job.EndJob();
    out.failed = r != 0 || e != 0;
    g_failFrom = -1;
    g_outputFd = -1;
    EXPECT_EQ(job.DestroyManager(), 0);
    out.poolLeft = job.PoolUsed();
  }
  out.bytes = ReadAll(fd);
  ::close(fd);
  return out;
}

TEST(EdgeSink2MgrWriteFaults, EveryFailedOutputWriteIsReported) {
  char t[] = "/tmp/es2wfault_XXXXXX";
  ASSERT_NE(mkdtemp(t), nullptr);
  const std::string dir = t;

  const Outcome good = RunJob(dir, -1);
  ASSERT_FALSE(good.failed);
  ASSERT_FALSE(good.bytes.empty());
  ASSERT_EQ(good.bytes.back(), 0x42);
  const long writes = g_outputWrites;
  ASSERT_GT(writes, 20);

  for (long n = 0; n < writes; ++n) {
    const Outcome o = RunJob(dir, n);
    EXPECT_TRUE(o.failed) << "output write " << n << " failed unreported";
    ASSERT_LE(o.bytes.size(), good.bytes.size()) << n;
    EXPECT_TRUE(std::equal(o.bytes.begin(), o.bytes.end(), good.bytes.begin()))
        << "output write " << n << ": not a prefix of the good stream";
    EXPECT_EQ(o.poolLeft, good.poolLeft) << "output write " << n;
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
