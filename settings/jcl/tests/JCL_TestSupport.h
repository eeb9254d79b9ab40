// The two job-control fixture models built from their descriptions, a
// printer of each in a test store, a pinned clock, the fake string library
// in the module directory, and helpers to read the built header.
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
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "platform/globalmem/GlobalMem.h"
#include "settings/store/PDB_Blob.h"
#include "settings/value/DMA_Value.h"
#include "settings/value/DMA_Wrap.h"
#include "settings/sys/SYS_Util.h"
#include "platform/lasterror/LastError.h"

inline int JclAnsiProbe(uint16_t* versionClass) {
  *versionClass = 257;
  return 1;
}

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
        EXPECT_EQ(0, std::system(cmd.c_str())) << name;
      }
      built = true;
    }
    return dir.path;
  }

  void SetUp() override {
    StoreTest::SetUp();
    SYSI_SetModuleDirectory(JCL_FAKES_DIR);
    sys_ForgetModuleDirectory();
    SYSI_SetUserName(u"bob");
    CP_SetAnsiCodePage(1252);
    jcl_ResetCodeSet();
    jcl_SetOsClassProbe(nullptr);
    static const JCL_LOCAL_TIME kFixed{2012, 3, 7, 9, 5, 2};
    jcl_SetFixedClock(&kFixed, 1331111102);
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
    SYSI_SetModuleDirectory("");
    sys_ForgetModuleDirectory();
    StoreTest::TearDown();
  }

  // Opens a model and registers a printer of it (for form lookups).
  void OpenModel(const std::string& file) {
    CloseModel();
    const std::u16string path = DDD_Wide(ModelDir() + "/" + file);
    ASSERT_EQ(DDD_OK, ddd_OpenDataFile(path.c_str(), nullptr, &main_, &linked_));
    open_ = true;
    if (printer_ == 0) {
      STO_DriverSpec d{u"Vor Job Test", nullptr, 3, u"/usr/lib/vor/libvorgfx.so", path.c_str(),
                       u"/usr/lib/vor/libvorui.so", nullptr, nullptr, nullptr, nullptr};
      ASSERT_EQ(ERROR_SUCCESS, STO_AddDriver(d));
      STO_PrinterSpec p{u"JobTest", u"Vor Job Test", u"LPT1:", nullptr, nullptr, PRINTER_ATTRIBUTE_LOCAL};
      ASSERT_EQ(ERROR_SUCCESS, STO_AddPrinter(p));
      ASSERT_TRUE(OpenPrinterW(u"JobTest", &printer_, nullptr));
    }
    context_ = JCL_JOB_CONTEXT{};
    context_.devmode = dm();
    context_.settings = ps();
    context_.documentName = u"Report";
    context_.printer = printer_;
  }
  void CloseModel() {
    if (open_) ddd_CloseFilePair(&main_, &linked_);
    open_ = false;
  }
  void UseAnsi() { jcl_SetOsClassProbe(JclAnsiProbe); }

  // Builds with the estimate as capacity; the header or the failure code
  // as text.
  std::string Build(int32_t* result = nullptr) {
    const int32_t size = jcl_GetHeaderSize(&main_, &linked_);
    EXPECT_GT(size, 0);
    std::vector<char> out(static_cast<size_t>(size > 0 ? size : 1) + 1, 0);
    const int32_t n = jcl_BuildHeader(&main_, &linked_, &context_, out.data(), static_cast<size_t>(size));
    if (result != nullptr) *result = n;
    if (n < 0) return "error " + std::to_string(n);
    EXPECT_LE(n, size);
    return std::string(out.data(), static_cast<size_t>(n));
  }

  void Set(DDMID id, uint16_t type, uint32_t size, uint32_t value) {
    ASSERT_EQ(DMA_OK, dma_SetValueEx(id, dm(), ps(), type, size, &value)) << id;
  }
  void SetU(DDMID id, uint32_t value) {
    uint16_t type = 0;
    uint32_t size = 0;
    alignas(8) uint8_t v[8] = {};
    ASSERT_EQ(DMA_OK, dma_GetValueEx(id, dm(), ps(), &type, &size, v)) << id;
    Set(id, type, size, value);
  }
  void SetText(DDMID id, const char16_t* text) {
    uint32_t bytes = 2;
    for (const char16_t* p = text; *p != 0; ++p) bytes += 2;
    ASSERT_EQ(DMA_OK, dma_SetValueEx(id, dm(), ps(), DMA_TYPE_STRING, bytes, &text)) << id;
  }

  // A job record over the open model writing into buffer_.
  JCL_JOB Job() {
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
  std::vector<BYTE> dm_ = std::vector<BYTE>(kDevmodeFullSize, 0);
  std::vector<BYTE> ps_ = std::vector<BYTE>(kPrinterSettingsSize, 0);
};

// A fax list block with the given entries (742 bytes each).
inline void* JclFaxList(const std::vector<std::vector<uint8_t>>& entries) {
  const size_t size = kFaxListHeaderSize + kFaxEntrySize * entries.size();
  auto* b = static_cast<uint8_t*>(GlobalAlloc(GPTR, size));
  const char16_t tag[] = u"DFAX001";
  std::memcpy(b, tag, sizeof tag);
  b[16] = static_cast<uint8_t>(entries.size());
  for (size_t i = 0; i < entries.size(); ++i)
    std::memcpy(b + kFaxListHeaderSize + kFaxEntrySize * i, entries[i].data(), kFaxEntrySize);
  return b;
}

// One fax entry: fields by offset.
struct JclFaxEntry {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kFaxEntrySize, 0);
  JclFaxEntry& U16(uint32_t at, uint16_t v) {
    bytes[at] = static_cast<uint8_t>(v);
    bytes[at + 1] = static_cast<uint8_t>(v >> 8);
    return *this;
  }
  JclFaxEntry& Text(uint32_t at, const std::u16string& t) {
    for (size_t i = 0; i < t.size(); ++i) U16(static_cast<uint32_t>(at + 2 * i), t[i]);
    return *this;
  }
};

// Lines of a header without the universal exit, split at LF.
inline std::vector<std::string> JclLines(const std::string& header) {
  std::vector<std::string> lines;
  size_t at = header.rfind("X", 9) == 8 ? 9 : 0;
  while (at < header.size()) {
    const size_t lf = header.find('\n', at);
    lines.push_back(header.substr(at, lf == std::string::npos ? std::string::npos : lf - at));
    if (lf == std::string::npos) break;
    at = lf + 1;
  }
  return lines;
}
