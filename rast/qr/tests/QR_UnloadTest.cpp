// What the raster library leaves behind when its caller unloads it.  The
// rendering driver loads libvorrast.so for a document and unloads it at the
// document's end, many times in one spooler process; anything a job
// allocated and no finalisation gave back is then lost for good.  A program
// of its own, so that the leak check sees this library's blocks only.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "rast/qr/QR_Api.h"
#include "rast/qr/tests/QR_TestBlocks.h"
#include "tools/jobview/JV_JobStream.h"

#if defined(VOR_SANITIZER_RUNTIME)
#define QR_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QR_LEAK_CHECK 1
#endif
#endif
#ifdef QR_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using qrtest::Blocks;
using qrtest::Page;
using qrtest::TempDir;

// Loads the library, prints `documents` one-page jobs through it by name, one
// document each (as the driver does), and unloads it.  False (with a test
// failure) when a step fails.
bool PrintAndUnload(int documents, const std::string& jobPath, const std::string& scratch) {
  void* module = ::dlopen(VORRAST_PATH, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    ADD_FAILURE() << ::dlerror();
    return false;
  }
  const auto fn = [module](const char* name) { return ::dlsym(module, name); };
  auto* initialize = reinterpret_cast<decltype(QR_Initialize)*>(fn("QR_Initialize"));
  auto* startJob = reinterpret_cast<decltype(QR_StartJob)*>(fn("QR_StartJob"));
  auto* startPage = reinterpret_cast<decltype(QR_StartPage)*>(fn("QR_StartPage"));
  auto* rectangle = reinterpret_cast<decltype(QR_DrawRectangle)*>(fn("QR_DrawRectangle"));
  auto* showPage = reinterpret_cast<decltype(QR_ShowPage)*>(fn("QR_ShowPage"));
  auto* endPage = reinterpret_cast<decltype(QR_EndPage)*>(fn("QR_EndPage"));
  auto* endJob = reinterpret_cast<decltype(QR_EndJob)*>(fn("QR_EndJob"));
  auto* finalize = reinterpret_cast<decltype(QR_Finalize)*>(fn("QR_Finalize"));
  bool ok = true;
  for (int d = 0; ok && d < documents; ++d) {
    const Blocks b(scratch, jobPath, ENGRES_PATH);
    QR_Handle* h = initialize(&b.params, &b.channel, &b.sink, &b.colour, &b.debug, &b.resources);
    EXPECT_NE(nullptr, h);
    if (h == nullptr) break;
    Page page(800, 600);
    ok = startJob(h, 0) == 0 && startPage(h, &page.record, nullptr, &page.output) == 0 &&
         rectangle(h, 100, 100, 300, 200, 0) == 0 && showPage(h) == 0 && endPage(h, 0) == 0 &&
         endJob(h) == 0;
    EXPECT_TRUE(ok) << "document " << d;
    EXPECT_EQ(0, finalize(h));
  }
  EXPECT_EQ(0, ::dlclose(module));
#ifdef QR_LEAK_CHECK
  // Otherwise the library's blocks would still be reachable through it and
  // the leak check would prove nothing.  (Only here: g++ gives the standard
  // headers' number-formatting table a process-unique symbol, and the loader
  // never unloads a library that defines one.)
  void* still = ::dlopen(VORRAST_PATH, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(nullptr, still) << "the library stays loaded after its last dlclose";
  if (still != nullptr) ::dlclose(still);
#endif
  return ok;
}

// Without the sanitizer's leak checker, the loads, jobs and unloads still run.
TEST(QrUnload, DocumentsPrintedAndTheLibraryUnloadedLeaveNothingAllocated) {
  TempDir scratch, out;
  const std::string jobPath = out.path() + "/job.prn";
  // Twice, so a block kept for the process and given back only at its exit
  // is told apart from one each document or each load loses.
  for (int load = 0; load < 2; ++load) {
    ASSERT_TRUE(PrintAndUnload(2, jobPath, scratch.path())) << "load " << load;
    const jobview::Job job = jobview::ParseJobStream(qrtest::ReadFile(jobPath));
    EXPECT_TRUE(job.ok) << job.error;
    EXPECT_EQ(1u, job.pages.size()) << "the last document's page reached its stream";
  }
  EXPECT_TRUE(scratch.Files().empty());
#ifdef QR_LEAK_CHECK
  EXPECT_EQ(0, __lsan_do_recoverable_leak_check()) << "the leak report above lists the blocks";
#endif
}

}  // namespace
