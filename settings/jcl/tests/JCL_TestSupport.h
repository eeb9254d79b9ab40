// The two job-control fixture models built from their descriptions, a
// printer of each in a test store, a pinned clock and the fake string
// library in the module directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/store/Printers.h"
#include "platform/store/StoreAdmin.h"
#include "platform/store/tests/StoreFixture.h"
#include "platform/sysinfo/SysInfo.h"
#include "settings/ddd/DDD_File.h"
#include "settings/ddd/tests/DDD_TestFiles.h"
#include "settings/jcl/JCL_Clock.h"
#include "settings/jcl/JCL_Header.h"
#include "settings/jcl/JCL_Job.h"
#include "settings/jcl/tests/JCL_TestRecords.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "platform/globalmem/GlobalMem.h"
#include "settings/store/PDB_Blob.h"
#include "settings/value/DMA_Value.h"
#include "settings/value/DMA_Wrap.h"
#include "settings/sys/SYS_Util.h"
#include "platform/lasterror/LastError.h"

// Pins the clock, user name, ANSI code page and module directory around each test, then builds
// job-control headers from generated model files and two setting blocks that start as zeros. A
// test calls OpenModel first, because it fills main_, linked_ and context_. It may then change
// values through Set, SetU or SetText, and finish with Build for a whole header or Job for a
// record that writes into buffer_. The setters and context_ point at the same dm_ and ps_ bytes,
// so changes need no copying.
class JclTest : public StoreTest {
 protected:
  // The model files, built once per test program.
  static const std::string& ModelDir() {
    static DDD_TempDir dir;
    static bool built = false;
    if (!built) {
      for (const char* name : {"jcolour.txt", "jfax.txt", "jbare.txt"}) {
        const std::string cmd = std::string(DDDGEN_PATH) + " " + JCL_FIXTURES + "/" + name + " " + dir.path +
                                " >/dev/null 2>&1";
        // EXPECT_EQ, because ASSERT_EQ returns without a value and would not compile in a function
        // that returns a string. The command's output is discarded, so the failure message adds
        // the model's name.
        EXPECT_EQ(0, std::system(cmd.c_str())) << name;
      }
      built = true;
    }
    return dir.path;
  }

  void SetUp() override {
    StoreTest::SetUp();
    SYSI_SetModuleDirectory(JCL_FAKES_DIR);
    // sys_GetModuleDirectory caches its first answer, so the cache must be dropped after the
    // directory changes.
    sys_ForgetModuleDirectory();
    SYSI_SetUserName(u"bob");
    CP_SetAnsiCodePage(1252);
    jcl_ResetCodeSet();
    jcl_SetOsClassProbe(nullptr);
    // Static, so the pointer handed to the clock stays valid after SetUp returns.
    static const JCL_LOCAL_TIME kFixed{2012, 3, 7, 9, 5, 2};
    jcl_SetFixedClock(&kFixed, 1331111102);
    // Environment variables outlive a test, and the fake library reads these two on each call; one
    // left set would replace or fail the texts of later tests.
    unsetenv("FAKE_QJCL_EVIL");
    unsetenv("FAKE_QJCL_FAIL");
  }
  void TearDown() override {
    CloseModel();
    if (printer_ != 0) ClosePrinter(printer_);
    jcl_SetFixedClock(nullptr, 0);
    jcl_ResetCodeSet();
    jcl_SetOsClassProbe(nullptr);
    SYSI_SetUserName(nullptr);
    CP_SetAnsiCodePage(0);
    while (sys_ResourceReferences() > 0) sys_ReleaseResourceModule();
    // The loop above has dropped each reference, so the resource module is unloaded; the next test
    // loads its own from the directory it sets.
    SYSI_SetModuleDirectory("");
    sys_ForgetModuleDirectory();
    StoreTest::TearDown();
  }

  // Opens a model and registers a printer of it (for form lookups).
  void OpenModel(const std::string& file) {
    CloseModel();
    const std::u16string path = DDD_Wide(ModelDir() + "/" + file);
    // A failed ASSERT leaves only OpenModel, not the test. open_ is still false then, so
    // CloseModel does not close a pair that never opened.
    ASSERT_EQ(DDD_OK, ddd_OpenDataFile(path.c_str(), nullptr, &main_, &linked_));
    open_ = true;
    // The printer is made once per test; a second OpenModel swaps the model files but keeps the
    // printer registered with the first path.
    if (printer_ == 0) {
      STO_DriverSpec d{u"Vor Job Test", nullptr, 3, u"/usr/lib/vor/libvorgfx.so", path.c_str(),
                       u"/usr/lib/vor/libvorui.so", nullptr, nullptr, nullptr, nullptr};
      ASSERT_EQ(ERROR_SUCCESS, STO_AddDriver(d));
      STO_PrinterSpec p{u"JobTest", u"Vor Job Test", u"LPT1:", nullptr, nullptr, PRINTER_ATTRIBUTE_LOCAL};
      ASSERT_EQ(ERROR_SUCCESS, STO_AddPrinter(p));
      ASSERT_TRUE(OpenPrinterW(u"JobTest", &printer_, nullptr));
    }
    // Starts from an empty context, so a test's own changes to context_ must come after OpenModel.
    context_ = JCL_JOB_CONTEXT{};
    context_.devmode = dm();
    context_.settings = ps();
    context_.documentName = u"Report";
    context_.printer = printer_;
  }
  void CloseModel() {
    // OpenModel and TearDown both come through here; open_ keeps the pair from being closed twice.
    if (open_) ddd_CloseFilePair(&main_, &linked_);
    open_ = false;
  }
  void UseAnsi() { jcl_SetOsClassProbe(JclAnsiProbe); }

  // Builds with the estimate as capacity; the header or the failure code
  // as text.
  std::string Build(int32_t* result = nullptr) {
    const int32_t size = jcl_GetHeaderSize(&main_, &linked_);
    EXPECT_GT(size, 0);
    // One byte more than the capacity passed below, and at least two bytes, so out.data() is valid
    // even when the estimate fails.
    std::vector<char> out(static_cast<size_t>(size > 0 ? size : 1) + 1, 0);
    const int32_t n = jcl_BuildHeader(&main_, &linked_, &context_, out.data(), static_cast<size_t>(size));
    if (result != nullptr) *result = n;
    // A result of -3 comes back as "error -3", so a comparison with an expected header fails with
    // a readable text.
    if (n < 0) return "error " + std::to_string(n);
    EXPECT_LE(n, size);
    // Cuts at the returned length rather than at the first zero byte.
    return std::string(out.data(), static_cast<size_t>(n));
  }

  // size may be at most 4, since the call receives the address of a four-byte value.
  void Set(DDMID id, uint16_t type, uint32_t size, uint32_t value) {
    ASSERT_EQ(DMA_OK, dma_SetValueEx(id, dm(), ps(), type, size, &value)) << id;
  }
  // Reads the current value first to learn its type and size, then hands both to Set, so a test
  // names only the id and the number.
  void SetU(DDMID id, uint32_t value) {
    uint16_t type = 0;
    uint32_t size = 0;
    alignas(8) uint8_t v[8] = {};
    ASSERT_EQ(DMA_OK, dma_GetValueEx(id, dm(), ps(), &type, &size, v)) << id;
    Set(id, type, size, value);
  }
  void SetText(DDMID id, const char16_t* text) {
    // Starts at 2 for the closing zero: u"A4" gives 2 + 2 + 2 = 6 bytes.
    uint32_t bytes = 2;
    for (const char16_t* p = text; *p != 0; ++p) bytes += 2;
    // A string value is passed as the address of the pointer, not of its characters.
    ASSERT_EQ(DMA_OK, dma_SetValueEx(id, dm(), ps(), DMA_TYPE_STRING, bytes, &text)) << id;
  }

  // A job record over the open model writing into buffer_.
  JCL_JOB Job() {
    // The record borrows context_, main_, linked_ and buffer_, so it must not outlive the test,
    // and two records share one output buffer.
    JCL_JOB job{};
    job.context = &context_;
    job.mainFile = &main_;
    job.linked = &linked_;
    job.flags = ddd_GetSectionValue(&main_, 26, 4, 0);
    ddd_GetCapabilityWords(&main_, job.words);
    DDD_MODEL model{&main_, &linked_, nullptr, nullptr, nullptr};
    job.deviceClass = ddd_GetDeviceClass(&model);
    job.out = buffer_;
    job.capacity = sizeof buffer_;
    buffer_[0] = '\0';
    return job;
  }

  DRV_DEVMODE* dm() { return reinterpret_cast<DRV_DEVMODE*>(dm_.data()); }
  DRV_PRINTER_SETTINGS* ps() { return reinterpret_cast<DRV_PRINTER_SETTINGS*>(ps_.data()); }

  DDD_FILE main_{};
  DDD_FILE linked_{};
  bool open_ = false;
  HANDLE printer_ = 0;
  JCL_JOB_CONTEXT context_{};
  char buffer_[2048] = {};
  // Neither vector is resized here; dm() and ps() hand out pointers into them, which resizing
  // would invalidate.
  std::vector<BYTE> dm_ = std::vector<BYTE>(kDevmodeFullSize, 0);
  std::vector<BYTE> ps_ = std::vector<BYTE>(kPrinterSettingsSize, 0);
};
