// vor-uihost on libvorui.so's own sheets: a printer of the sheet fixture
// model opens its document and device sheets through the property-sheet
// host; OK hands back the mode that merging the same mode without a sheet
// gives, apart from where the sheet stored the settings beside it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/lasterror/LastError.h"
#include "platform/store/Printers.h"
#include "platform/store/StoreAdmin.h"
#include "settings/value/DMA_Value.h"
#include "tools/uihost/tests/UH_Run.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/tests/UI_Png.h"

namespace {

constexpr DDMID kIdSettingsFile = 374, kIdStoredInUser = 439, kIdOutputMode = 334;


class UiHostSheets : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/voruisheet_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(0, mkdir((dir_ + "/run").c_str(), 0700));
    setenv("VOR_STORE_DB", (dir_ + "/store.db").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir_ + "/run").c_str(), 1);
    // The store keeps the driver's paths as given: absolute ones hold from
    // any folder.
    char folder[4096];
    ASSERT_NE(nullptr, realpath(SHEET_PRINTER, folder));
    const std::string add = std::string("'") + ADDPRINTER + "' Sheet '" + folder + "' '" + folder +
                            "/VS1000.DDD' > /dev/null";
    ASSERT_EQ(std::system(add.c_str()), 0);
  }
  void TearDown() override {
    unsetenv("VOR_STORE_DB");
    unsetenv("XDG_RUNTIME_DIR");
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  HostRun Host(const std::string& script, const std::string& options) {
    return UH_RunHost(UIHOST, options + " Sheet", dir_, script);
  }
  std::vector<uint8_t> Mode(const std::string& name) {
    const std::string bytes = Slurp(dir_ + "/" + name);
    std::vector<uint8_t> mode(kDevmodeFullSize, 0);
    std::memcpy(mode.data(), bytes.data(), std::min(bytes.size(), mode.size()));
    return mode;
  }
  std::string dir_;
};

TEST_F(UiHostSheets, OkHandsBackTheMergedModeAndWhereItsSettingsWent) {
  const HostRun sheet = Host("page 2\npress ok\nexpect result ok\n", "--save-mode '" + dir_ + "/sheet.bin'");
  ASSERT_EQ(sheet.status, 0) << sheet.err << sheet.out;
  EXPECT_NE(sheet.out.find("DrvDocumentPropertySheets answered 1, result 1\n"), std::string::npos) << sheet.out;
  EXPECT_NE(sheet.out.find("mode returned\n"), std::string::npos);
  // The same mode merged without a sheet (DM_COPY, no prompt).
  const HostRun plain = Host("", "--call --fmode 2 --save-mode '" + dir_ + "/plain.bin'");
  ASSERT_EQ(plain.status, 0) << plain.err << plain.out;
  EXPECT_NE(plain.out.find("DrvDocumentProperties answered 1, result 1\n"), std::string::npos) << plain.out;

  std::vector<uint8_t> a = Mode("sheet.bin"), b = Mode("plain.bin");
  auto* dmA = reinterpret_cast<DRV_DEVMODE*>(a.data());
  auto* dmB = reinterpret_cast<DRV_DEVMODE*>(b.data());
  // Not hosted by the shell: the job's own settings file, in the private
  // folder, named in the mode.
  EXPECT_EQ(1u, dma_GetValueAsInt(dmA, nullptr, kIdStoredInUser, DMA_TYPE_BYTE));
  const auto* file = static_cast<const char16_t*>(dma_GetValuePointer(dmA, nullptr, kIdSettingsFile));
  ASSERT_NE(nullptr, file);
  std::string path;
  for (const char16_t* p = file; *p != 0; ++p) path.push_back(static_cast<char>(*p));
  EXPECT_EQ(dir_ + "/run/vor/QZF", path.substr(0, dir_.size() + 12)) << path;
  struct stat st {};
  EXPECT_EQ(0, stat(path.c_str(), &st));
  EXPECT_GT(st.st_size, 0);
  for (DDMID id : {kIdStoredInUser, kIdSettingsFile}) {
    uint16_t type = 0;
    uint32_t size = 0;
    alignas(8) uint8_t raw[8] = {};
    ASSERT_EQ(DMA_OK, dma_GetValueEx(id, dmA, nullptr, &type, &size, raw));
    const uint32_t one = 1;
    const void* value = id == kIdSettingsFile ? static_cast<const void*>(&file) : &one;
    if (id == kIdSettingsFile) size = static_cast<uint32_t>((path.size() + 1) * 2);
    ASSERT_EQ(DMA_OK, dma_SetValueEx(id, dmB, nullptr, type, size, value)) << id;
  }
  // The first page of the framework made the settings consistent: the
  // default output mode needs a text (5129) the defaults leave empty, so
  // it fell back to 0.
  {
    uint16_t type = 0;
    uint32_t size = 0;
    alignas(8) uint8_t raw[8] = {}, zero[8] = {};
    ASSERT_EQ(DMA_OK, dma_GetValueEx(kIdOutputMode, dmA, nullptr, &type, &size, raw));
    EXPECT_EQ(0, std::memcmp(raw, zero, size));
    ASSERT_EQ(DMA_OK, dma_SetValueEx(kIdOutputMode, dmB, nullptr, type, size, raw));
  }
  EXPECT_EQ(0, std::memcmp(a.data(), b.data(), kDevmodeShortSize));
}

// The layout and colour pages run on their own procedures: both shown,
// drawn, read back with libpng, and the sheet ends with OK.
TEST_F(UiHostSheets, TheLayoutAndColourPagesAreShownAndDrawn) {
  const std::string pictures = dir_ + "/png";
  ASSERT_EQ(0, mkdir(pictures.c_str(), 0700));
  const HostRun run =
      Host("page 2\nexpect page 2\npage 3\nexpect page 3\npress ok\nexpect result ok\n", "--png '" + pictures + "'");
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  for (const char* page : {"page-2.png", "page-3.png"}) {
    int width = 0, height = 0;
    const std::vector<uint32_t> pixels = UI_ReadPng(pictures + "/" + page, &width, &height);
    ASSERT_FALSE(pixels.empty()) << page;
    EXPECT_GT(width, 100) << page;
    EXPECT_GT(height, 100) << page;
    size_t other = 0;
    for (const uint32_t p : pixels) other += p != pixels[0] ? 1 : 0;
    EXPECT_GT(other, pixels.size() / 50) << page;
  }
}

TEST_F(UiHostSheets, CancelLeavesTheModeAndTheDeviceSheetOpensToo) {
  const HostRun cancel = Host("press cancel\nexpect result cancel\n", "");
  EXPECT_EQ(cancel.status, 0) << cancel.err << cancel.out;
  EXPECT_NE(cancel.out.find("DrvDocumentPropertySheets answered 0, result 0\nmode unchanged\n"), std::string::npos)
      << cancel.out;
  const HostRun device = Host("press ok\nexpect result ok\n", "--device");
  EXPECT_EQ(device.status, 0) << device.err << device.out;
  EXPECT_NE(device.out.find("DrvDevicePropertySheets answered 1, result 1\n"), std::string::npos) << device.out;
  const HostRun properties = Host("press ok\n", "--device --call");
  EXPECT_EQ(properties.status, 0) << properties.err << properties.out;
  EXPECT_NE(properties.out.find("PrinterProperties answered 1"), std::string::npos) << properties.out;
}

// A user who may only print still sees the device sheet (without the right
// to change it): the probe write fails, the sheet opens.
TEST_F(UiHostSheets, PrinterPropertiesOpensWithoutPermission) {
  STO_Reset();
  ASSERT_EQ(ERROR_SUCCESS, STO_SetPrinterAccess(u"Sheet", STO_UserId(), PRINTER_ACCESS_USE));
  ASSERT_EQ(ERROR_SUCCESS, STO_SetPrinterAccess(u"Sheet", 0, PRINTER_ACCESS_USE));
  STO_Reset();
  const HostRun properties = Host("press ok\n", "--device --call");
  EXPECT_EQ(properties.status, 0) << properties.err << properties.out;
  EXPECT_NE(properties.out.find("PrinterProperties answered 1"), std::string::npos) << properties.out;
}

}  // namespace
