// What the command-layer tests share: a signed PDEV with its command
// context, settings the test sets through the value-access library beside
// the test, the recording raster library, and a printer of the settings
// store with a spooler job to write into.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gfx/cmd/CMD_Context.h"
#include "gfx/ddi/DMA_Binding.h"
#include "gfx/out/OUT_Output.h"
#include "gfx/pdev/PDEV_Record.h"
#include "gfx/rlb/tests/RLB_FakeModel.h"
#include "gfx/rlb/tests/qrdouble/QRD_Control.h"
#include "platform/lasterror/LastError.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/spooler/Spooler.h"
#include "platform/spooler/SpoolerDoc.h"
#include "platform/store/Printers.h"
#include "platform/store/StoreAdmin.h"
#include "platform/store/tests/StoreFixture.h"
#include "settings/lib/SYS_Lib.h"

inline std::string CmdDirOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

inline std::u16string CmdWide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The test's settings, through the value-access library the driver binds.
struct CmdSettings {
  void (*clear)() = nullptr;
  void (*number)(DDMID, uint16_t, uint32_t) = nullptr;
  void (*text)(DDMID, const char16_t*) = nullptr;

  bool Bind() {
    static int token;
    sys_CreateLocks();
    if (dma_GetBinding().getValue == nullptr && !dma_LoadLibrary(reinterpret_cast<HMODULE>(&token))) return false;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(dma_GetBinding().getValue), &info) == 0) return false;
    void* h = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) return false;
    clear = reinterpret_cast<void (*)()>(dlsym(h, "FAKE_Clear"));
    number = reinterpret_cast<void (*)(DDMID, uint16_t, uint32_t)>(dlsym(h, "FAKE_SetNumber"));
    text = reinterpret_cast<void (*)(DDMID, const char16_t*)>(dlsym(h, "FAKE_SetText"));
    dlclose(h);
    return clear && number && text;
  }
  void Set(DDMID id, int32_t v) const { number(id, 4, static_cast<uint32_t>(v)); }
};

// Little-endian fields of a byte block.
inline uint32_t CmdU32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b.at(at)} | uint32_t{b.at(at + 1)} << 8 | uint32_t{b.at(at + 2)} << 16 | uint32_t{b.at(at + 3)} << 24;
}
inline uint16_t CmdU16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8);
}
inline std::string CmdText(const std::vector<uint8_t>& b, size_t at, size_t max) {
  std::string s;
  for (size_t i = at; i < at + max && b.at(i) != 0; ++i) s += static_cast<char>(b[i]);
  return s;
}

// The bytes of one "[..]" field of a log line of the recording library.
inline std::vector<std::vector<uint8_t>> CmdBlocks(const std::string& line) {
  std::vector<std::vector<uint8_t>> out;
  size_t at = 0;
  while ((at = line.find('[', at)) != std::string::npos) {
    const size_t end = line.find(']', at);
    std::vector<uint8_t> b;
    for (size_t i = at + 1; i + 1 < end; i += 2) b.push_back(static_cast<uint8_t>(std::stoi(line.substr(i, 2), nullptr, 16)));
    out.push_back(b);
    at = end;
  }
  return out;
}

inline std::vector<uint8_t> CmdReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A PDEV whose command context names the printer handle it is given, over
// the recording library named as the model names the raster library.
class CmdFixture : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ASSERT_TRUE(settings_.Bind());
    settings_.clear();
    ASSERT_TRUE(qrd_.Open(QRDOUBLE_PATH));
    qrd_.reset();
    FakeModel& m = fakeModel();
    m = FakeModel{};
    m.strings[12] = u"libqr?S.so";
    m.strings[13] = u"libres.so";
    m.driverDirectory = CmdWide(CmdDirOf(QRDOUBLE_PATH));
    m.moduleDirectory = u"/drv/";
    std::memset(&pdev_, 0, sizeof pdev_);
    pdev_Sign(&pdev_);
    ASSERT_EQ(0, cmd_CreateContext(&pdev_));
    ctx()->output = 0x4242;
    rlb_TakeReports();
    MSGB_Clear();
  }
  void TearDown() override {
    cmd_DestroyContext(&pdev_);
    qrd_.Close();
    SPL_ForgetJobs();
    StoreTest::TearDown();
  }
  CMDCTX* ctx() { return pdev_.command; }

  // A printer of the store and a job started on a handle of it.
  HANDLE OpenPrinterJob(const char16_t* document = u"doc") {
    if (!printerAdded_) {
      STO_DriverSpec d{u"Drv", nullptr, 3, u"/usr/lib/vor/libvorgfx.so", u"/x.ddd", u"/usr/lib/vor/libvorui.so",
                       nullptr, nullptr, nullptr, nullptr};
      EXPECT_EQ(ERROR_SUCCESS, STO_AddDriver(d));
      STO_PrinterSpec p{u"P1", u"Drv", u"LPT1:", nullptr, nullptr, PRINTER_ATTRIBUTE_LOCAL};
      EXPECT_EQ(ERROR_SUCCESS, STO_AddPrinter(p));
      SPL_SetSpoolDirectory(dir_ + "/spool");
      printerAdded_ = true;
    }
    HANDLE h = 0;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    EXPECT_TRUE(OpenPrinterW(u"P1", &h, &all));
    std::u16string name = document;
    char16_t raw[] = u"RAW";
    DOC_INFO_1W doc{name.data(), nullptr, raw};
    EXPECT_NE(0u, StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc)));
    return h;
  }
  // Ends the job of the handle and answers its bytes.
  std::vector<uint8_t> FinishJob(HANDLE h) {
    const DWORD job = SPL_OpenJob(h);
    EXPECT_TRUE(EndDocPrinter(h));
    ClosePrinter(h);
    return CmdReadFile(SPL_JobFile(job));
  }

  CmdSettings settings_;
  QrdClient qrd_;
  GFXPDEV pdev_;
  bool printerAdded_ = false;
};
