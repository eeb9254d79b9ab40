// Print jobs on printers of the settings store: each a spool file of its
// own, committed at the document's end or discarded, with its log.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/lasterror/LastError.h"
#include "platform/spooler/Spooler.h"
#include "platform/spooler/SpoolerDoc.h"
#include "platform/spooler/SpoolerJob.h"
#include "platform/store/Printers.h"
#include "platform/store/StoreAdmin.h"
#include "platform/store/tests/StoreFixture.h"

namespace {

// Runs whole documents through handles of one store printer and checks their states, spool files,
// logs and last errors. Each test starts from a fresh driver, printer and spool directory, and the
// jobs are forgotten before the store they came from is torn down. Open and Start wrap the handle
// and document calls, and Read fetches what a committed job left on disk.
class SplDocs : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    STO_DriverSpec d{u"Drv", nullptr, 3, u"/x/gfx.so", u"/x/data", u"/x/ui.so", nullptr, nullptr, nullptr, nullptr};
    // The driver is registered first, since the printer record names it.
    ASSERT_EQ(ERROR_SUCCESS, STO_AddDriver(d));
    STO_PrinterSpec p{u"P1", u"Drv", u"LPT1:", nullptr, nullptr, PRINTER_ATTRIBUTE_LOCAL};
    ASSERT_EQ(ERROR_SUCCESS, STO_AddPrinter(p));
    SPL_SetSpoolDirectory(dir_ + "/spool");
  }
  void TearDown() override {
    SPL_ForgetJobs();
    StoreTest::TearDown();
  }
  HANDLE Open() {
    HANDLE h = 0;
    EXPECT_TRUE(OpenPrinterW(u"P1", &h, nullptr));
    return h;
  }
  static DWORD Start(HANDLE h, const char16_t* name, const char16_t* type = u"RAW") {
    // The document record takes writable text, so the names are copied into locals that outlive
    // the call.
    std::u16string n = name, t = type != nullptr ? type : u"";
    DOC_INFO_1W doc{n.data(), nullptr, type != nullptr ? t.data() : nullptr};
    return StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc));
  }
  static std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
};

TEST_F(SplDocs, TwoJobsOnOnePrinterCommitAndDiscard) {
  // Two handles to the same printer carry separate documents at the same time, which shows that a
  // job belongs to its handle and not to the printer.
  const HANDLE a = Open(), b = Open();
  const DWORD ja = Start(a, u"first"), jb = Start(b, u"second");
  ASSERT_NE(0u, ja);
  ASSERT_NE(0u, jb);
  EXPECT_NE(ja, jb);
  EXPECT_TRUE(StartPagePrinter(a));
  uint32_t written = 0;
  EXPECT_TRUE(WritePrinter(a, "abc", 3, &written));
  EXPECT_EQ(3u, written);
  // No page was started on this handle, and the write is accepted all the same.
  EXPECT_TRUE(WritePrinter(b, "zz", 2, &written));
  EXPECT_TRUE(SPL_AppendJobLog(a, "message box answered 1"));
  EXPECT_TRUE(EndPagePrinter(a));
  EXPECT_TRUE(EndDocPrinter(a));
  EXPECT_TRUE(AbortPrinter(b));
  EXPECT_EQ(2, SPL_JobState(ja));
  EXPECT_EQ(3, SPL_JobState(jb));
  EXPECT_EQ("abc", Read(SPL_JobFile(ja)));
  // A discarded job has no file path, while its state and log can still be read.
  EXPECT_EQ("", SPL_JobFile(jb));
  EXPECT_EQ((std::vector<std::string>{"StartDocPrinter \"first\"", "StartPagePrinter", "WritePrinter 3 -> 3",
                                      "message box answered 1", "EndPagePrinter", "EndDocPrinter"}),
            SPL_JobLines(ja));
  EXPECT_EQ("AbortPrinter", SPL_JobLines(jb).back());
  // The next document on the same handle is a job of its own.
  const DWORD again = Start(a, u"third");
  EXPECT_NE(0u, again);
  EXPECT_NE(ja, again);
  EXPECT_TRUE(EndDocPrinter(a));
  EXPECT_EQ("", Read(SPL_JobFile(again)));
  // Jobs are listed in the order they were started, the aborted one included.
  EXPECT_EQ((std::vector<DWORD>{ja, jb, again}), SPL_Jobs());
  ClosePrinter(a);
  ClosePrinter(b);
  SPL_ForgetJobs();
  EXPECT_TRUE(SPL_Jobs().empty());
}

TEST_F(SplDocs, Refusals) {
  const HANDLE h = Open();
  EXPECT_EQ(0u, Start(0, u"x"));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
  EXPECT_EQ(0u, Start(0x7777, u"x"));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
  EXPECT_EQ(0u, Start(h, u"x", u"EMF"));
  EXPECT_EQ(ERROR_INVALID_DATATYPE, GetLastError());
  EXPECT_EQ(0u, StartDocPrinterW(h, 2, nullptr));
  EXPECT_EQ(ERROR_INVALID_LEVEL, GetLastError());
  // A null data type is accepted, while EMF was refused above.
  ASSERT_NE(0u, Start(h, u"x", nullptr));
  EXPECT_EQ(0u, Start(h, u"y"));
  EXPECT_EQ(ERROR_BUSY, GetLastError());
  EXPECT_TRUE(EndDocPrinter(h));
  // Once the document has ended, the handle has nothing left to end, abort or start a page in.
  EXPECT_FALSE(EndDocPrinter(h));
  EXPECT_FALSE(AbortPrinter(h));
  EXPECT_FALSE(StartPagePrinter(h));
  ClosePrinter(h);
}

}  // namespace
