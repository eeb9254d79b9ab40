// Fault injection over the pool: the n-th allocation fails, for every n
// through pipeline creation and the first page.  Nothing may crash, and
// whatever was made must go back to the pool.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "Library/Decomposer/EdgeSink2/Manager/ES_EdgeSink2Mgr.h"
#include "rast/sys/ES_Sys.h"
#include "tools/printdemo/PD_Job.h"

namespace {
long g_allocations = 0;
long g_failAt = -1;  // 0-based allocation that fails; -1 none
}  // namespace

// The link wraps ES_Sys_Alloc for this program only.
extern "C" void* __real__Z12ES_Sys_AllocP6ES_Sysm(ES_Sys* sys, std::size_t bytes);
extern "C" void* __wrap__Z12ES_Sys_AllocP6ES_Sysm(ES_Sys* sys, std::size_t bytes) {
  if (g_failAt >= 0 && g_allocations++ == g_failAt) return nullptr;
  return __real__Z12ES_Sys_AllocP6ES_Sysm(sys, bytes);
}

namespace {

TEST(EdgeSink2MgrFaults, EveryFailingAllocationIsCleanedUp) {
  char t[] = "/tmp/es2fault_XXXXXX";
  const std::string dir = mkdtemp(t);
  const std::string out = dir + "/out";
  printdemo::Options o;
  o.maxWidth = 128;
  o.maxHeight = 32;
  o.poolBytes = 8u << 20;
  const printdemo::Raster page = printdemo::MakeOfficePage(100, 20);

  // What the job's own parts (groups, output, job record) take, and how
  // many allocations they make before the manager's first.
  int64_t jobPartsUsed = 0;
  long jobPartsAllocations = 0;
  {
    const int fd = ::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    printdemo::Options bad = o;
    bad.filterIds = {0x3100};  // the manager fails after its first allocation
    g_allocations = 0;
    g_failAt = 1L << 40;
    printdemo::Job job(fd, dir, bad);
    ASSERT_FALSE(job.ok());
    jobPartsUsed = job.PoolUsed();
    jobPartsAllocations = g_allocations - 1;
    ::close(fd);
  }

  int injected = 0;
  for (long n = jobPartsAllocations;; ++n) {
    const int fd = ::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    g_allocations = 0;
    g_failAt = n;
    bool completed = false;
    {
      printdemo::Job job(fd, dir, o);
      if (job.ok()) {
        int r = job.StartJob();
        if (r == 0) r = job.RunPage(page, 0);
        job.EndJob();
        completed = r == 0;
      }
      job.DestroyManager();
      // Whatever failed, only the job's own parts are left in the pool.
      EXPECT_EQ(job.PoolUsed(), jobPartsUsed) << "allocation " << n;
    }
    const bool hit = g_allocations > n;
    g_failAt = -1;
    ::close(fd);
    if (!hit) {
      EXPECT_TRUE(completed);
      break;
    }
    ++injected;
    ASSERT_LT(n, 5000);
  }
  EXPECT_GT(injected, 10);
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
