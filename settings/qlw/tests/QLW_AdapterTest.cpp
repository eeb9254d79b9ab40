/*
 * Runs the watermark adapter against small fake libraries and a colour printer whose data file is
 * rebuilt for each test. The fixture edits the model description, generates the data file and adds
 * the printer; a test then writes the registry entries that name a fake library, and the adapter
 * loads it from there. The fakes record the arguments they receive, and the tests read that record
 * back through the loaded library, so it can be looked at only while a watermark handle is open.
 * Settings come from default structures that a test has to build before it opens a settings list.
 */
#include "settings/qlw/QLW_Adapter.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/globalmem/GlobalMem.h"
#include "platform/sysinfo/SysInfo.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/tests/StoreTestSupport.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"

namespace {

constexpr char kGuardKey[] = "SOFTWARE\\Mira Palem\\GuardStamper Basic";

// The colour model at a format level whose capability words 1 and 2 exist,
// so that its word 1 (0x11) carries bit 36.
class QlwTest : public PrinterStoreTest {
 protected:
  // Starts from StoreTest::SetUp and adds the printer itself, because the data file has to be
  // generated from the edited description first.
  void SetUp() override {
    StoreTest::SetUp();
    SYSI_SetModuleDirectory(VORRES_DIR);
    sys_ForgetModuleDirectory();
    std::ifstream in(std::string(DDD_FIXTURES) + "/colour.txt");
    std::stringstream text;
    text << in.rdbuf();
    std::string description = text.str();
    const std::string level = "header level 1280";
    const size_t at = description.find(level);
    ASSERT_NE(std::string::npos, at);
    // With 32-bit words, bit 36 is bit 36 - 32 = 4 of word 1, and 0x11 = 16 + 1 has that bit set.
    description.replace(at, level.size(), "header level 5632");
    const std::string source = dir_ + "/colour.txt";
    std::ofstream(source, std::ios::binary) << description;
    ASSERT_EQ(0, std::system((std::string(DDDGEN_PATH) + " " + source + " " + dir_ + " >/dev/null 2>&1").c_str()));
    AddColourPrinter(dir_ + "/VC5200.DDD");
  }
  // The resource references are dropped to zero before the module directory changes, so that none
  // left by one test carries over into the next.
  void TearDown() override {
    Close();
    while (sys_ResourceReferences() > 0) sys_ReleaseResourceModule();
    SYSI_SetModuleDirectory("");
    sys_ForgetModuleDirectory();
    PrinterStoreTest::TearDown();
  }
  void SetText(const std::string& key, const char* name, const std::string& value) {
    HKEY k = 0;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, key.c_str(), &k), 0);
    // The size counts the terminating zero, which belongs to REG_SZ data.
    ASSERT_EQ(RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)),
              0);
    RegCloseKey(k);
  }
  // Only writes the registry; nothing is loaded until the adapter asks for the library. Mono is
  // listed as well, so that a refusal for that printer can come only from its model.
  void Install(const char* library) {
    SetText(kGuardKey, "DRVIFInstallPath", library);
    SetText(std::string(kGuardKey) + "\\PRINTERS", "TYPE_1", "\"Colour\" \"Mono\"");
  }
  // RTLD_NOLOAD finds the library only if it is already in the process, and dlclose gives back the
  // reference that this lookup added. The returned array lives inside the library, so the pointer
  // is good only while an open handle keeps it loaded.
  static const int32_t* Last(const char* library) {
    void* h = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) return nullptr;
    auto fn = reinterpret_cast<const int32_t* (*)()>(dlsym(h, "FakeQlwLast"));
    dlclose(h);
    return fn != nullptr ? fn() : nullptr;
  }
  static bool Loaded(const char* library) {
    void* h = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    if (h != nullptr) dlclose(h);
    return h != nullptr;
  }
  // Needs the model that SetUp opened; qlw_OpenSettings reads its values out of these two
  // structures.
  void Defaults() {
    devmode_ = std::make_unique<DRV_DEVMODE>();
    settings_ = std::make_unique<DRV_PRINTER_SETTINGS>();
    ASSERT_EQ(1, dmd_BuildDefaults(model_, devmode_.get(), settings_.get(), u"Colour"));
  }
  std::unique_ptr<DRV_DEVMODE> devmode_;
  std::unique_ptr<DRV_PRINTER_SETTINGS> settings_;
};

TEST_F(QlwTest, AvailabilityNeedsTheCapabilityTheLibraryAndTheListedPrinter) {
  EXPECT_EQ(0, qlw_IsAvailable(model_, u"Colour")) << "not installed";
  Install(FAKE_QLW);
  EXPECT_EQ(1, qlw_IsAvailable(model_, u"Colour"));
  EXPECT_EQ(0, qlw_IsAvailable(model_, u"Other"));
  EXPECT_EQ(-1, qlw_IsAvailable(nullptr, u"Colour"));
  EXPECT_EQ(-1, qlw_IsAvailable(model_, nullptr));

  const std::u16string mono = DDD_Wide(std::string(DDD_FIXTURES) + "/VM1000.DDD");
  STO_DriverSpec d{u"Vor Mono 1000", nullptr, 3, u"/usr/lib/vor/libvorgfx.so", mono.c_str(),
                   u"/usr/lib/vor/libvorui.so", nullptr, nullptr, nullptr, nullptr};
  ASSERT_EQ(ERROR_SUCCESS, STO_AddDriver(d));
  STO_PrinterSpec p{u"Mono", u"Vor Mono 1000", u"LPT1:", nullptr, nullptr, PRINTER_ATTRIBUTE_LOCAL};
  ASSERT_EQ(ERROR_SUCCESS, STO_AddPrinter(p));
  // The colour printer is closed first, since model_ has to refer to the mono model for the next
  // check.
  Close();
  Open(u"Mono");
  EXPECT_EQ(0, qlw_IsAvailable(model_, u"Mono")) << "installed and listed, but the model lacks the feature";
  // This covers the colour queries above too: none of them left the library loaded.
  EXPECT_FALSE(Loaded(FAKE_QLW));
}

TEST_F(QlwTest, HandleSettingsConflictAndApply) {
  Install(FAKE_QLW);
  Defaults();
  QLW_HANDLE_BLOCK* block = nullptr;
  // Both texts are valid here, so the -1 comes from the reserved flag alone.
  EXPECT_EQ(-1, qlw_CreateHandle(u"doc", u"Colour", 1, &block));
  EXPECT_EQ(nullptr, block);
  EXPECT_FALSE(Loaded(FAKE_QLW)) << "the reserved flag loads nothing";
  EXPECT_EQ(-1, qlw_CreateHandle(nullptr, u"Colour", 0, &block));
  ASSERT_EQ(1, qlw_CreateHandle(u"doc", u"Colour", 0, &block));
  ASSERT_NE(nullptr, block);
  const int32_t* last = Last(FAKE_QLW);
  ASSERT_NE(nullptr, last);
  uint16_t language = 0;
  ASSERT_EQ(1, sys_GetUiLanguage(&language));
  EXPECT_EQ(language, last[0]);
  // The fake stores 100 times the first length plus the second: "doc" and "Colour" give 3 x 100 +
  // 6 = 306.
  EXPECT_EQ(306, last[1]) << "both texts reach the library";

  const uint16_t copies = 0x1234;
  // Needs more than 16 bits, so a read cut to two bytes would show; copies covers the two-byte
  // case.
  const uint32_t wide = 0xCAFE01;
  ASSERT_EQ(0, dma_SetValueEx(2, devmode_.get(), settings_.get(), DMA_TYPE_USHORT, 2, &copies));
  ASSERT_EQ(0, dma_SetValueEx(260, devmode_.get(), settings_.get(), DMA_TYPE_ULONG, 4, &wide));
  QLW_SETTINGS_BLOCK* list = nullptr;
  ASSERT_EQ(1, qlw_OpenSettings(block, devmode_.get(), settings_.get(), &list));
  ASSERT_EQ(2u, list->count);
  // The entries read through the one declaration the loader and the
  // adapter share, after the library wrote them at its own byte offsets.
  EXPECT_EQ(12u, list->entries[0].size);
  EXPECT_EQ(2, list->entries[0].id);
  EXPECT_EQ(0x1234u, list->entries[0].value);
  EXPECT_EQ(260, list->entries[1].id);
  EXPECT_EQ(wide, list->entries[1].value);

  struct Case {
    int32_t first, second;
    int result;
  };
  // The fake decides by the second value alone: 0 makes it answer 1, 7 makes it answer 0
  // (conflict, 4) and 9 makes it answer -1 (failure, -101). Slot 4 holds the first entry's value
  // as the library saw it.
  for (const Case& c : {Case{5, 0, 1}, Case{6, 7, 4}, Case{6, 9, -101}}) {
    EXPECT_EQ(c.result, qlw_CheckConflict(0, block, list, c.first, c.second));
    EXPECT_EQ(c.second, Last(FAKE_QLW)[2]) << "the second value goes first";
    EXPECT_EQ(c.first, Last(FAKE_QLW)[3]);
    EXPECT_EQ(0x1234, Last(FAKE_QLW)[4]);
  }

  const int32_t record[4] = {10, 20, 30, 40};
  int32_t outputs = 0;
  ASSERT_EQ(1, qlw_ApplySettings(block, record, &outputs));
  EXPECT_EQ(3, outputs);
  EXPECT_EQ(3, block->outputs);
  // Slot 4 is reused by the settings call, so it now holds record[1] instead of the entry's value.
  EXPECT_EQ(20, Last(FAKE_QLW)[4]);
  EXPECT_EQ(10, Last(FAKE_QLW)[5]);
  EXPECT_EQ(40, Last(FAKE_QLW)[6]);
  EXPECT_EQ(30, Last(FAKE_QLW)[7]);
  // The adapter passes record[1] first, and the fake refuses a zero there.
  const int32_t refused[4] = {1, 0, 0, 0};
  EXPECT_EQ(-101, qlw_ApplySettings(block, refused, &outputs));
  EXPECT_EQ(1, qlw_FreeSettings(list));
  EXPECT_EQ(1, qlw_ReleaseHandle(block));
  // Releasing the only open handle has to unload the library.
  EXPECT_FALSE(Loaded(FAKE_QLW));
}

TEST_F(QlwTest, WithoutAHandle) {
  Defaults();
  // Zeroed memory stands for a block whose handle is 0; no library is installed in this test.
  auto* block = static_cast<QLW_HANDLE_BLOCK*>(GlobalAlloc(GPTR, sizeof(QLW_HANDLE_BLOCK)));
  // The null entries are not reached, because the handle is tested before they are used.
  QLW_SETTINGS_BLOCK empty{0, nullptr};
  const int32_t record[4] = {1, 2, 3, 4};
  int32_t outputs = 0;
  EXPECT_EQ(-10, qlw_CheckConflict(0, block, &empty, 0, 0));
  EXPECT_EQ(-10, qlw_ApplySettings(block, record, &outputs));
  QLW_SETTINGS_BLOCK* list = nullptr;
  EXPECT_EQ(-101, qlw_OpenSettings(block, devmode_.get(), settings_.get(), &list)) << "library not bound";
  EXPECT_EQ(-10, qlw_ReleaseHandle(block)) << "and the block is freed (the sanitizer checks)";
  EXPECT_EQ(-1, qlw_ReleaseHandle(nullptr));
  EXPECT_EQ(-1, qlw_FreeSettings(nullptr));
  EXPECT_EQ(-1, qlw_OpenSettings(nullptr, devmode_.get(), settings_.get(), &list));
}

TEST_F(QlwTest, BadListsFromTheLibrary) {
  Defaults();
  struct Case {
    const char* library;
    int result;
  };
  // The codes tell the steps apart: -100 is a count of zero, -101 a count out of range, -4 an
  // identifier without a setting and -6 a setting that does not fit an entry.
  const Case cases[] = {{FAKE_QLW_EMPTY, -100},   {FAKE_QLW_NEGATIVE, -101}, {FAKE_QLW_HUGE, -101},
                        {FAKE_QLW_UNMAPPED, -4},  {FAKE_QLW_TEXT, -6}};
  for (const Case& c : cases) {
    Install(c.library);
    QLW_HANDLE_BLOCK* block = nullptr;
    ASSERT_EQ(1, qlw_CreateHandle(u"doc", u"Colour", 0, &block)) << c.library;
    // Starts as a non-null dummy address, so the null check below proves that a failed call clears
    // the output.
    QLW_SETTINGS_BLOCK* list = reinterpret_cast<QLW_SETTINGS_BLOCK*>(1);
    EXPECT_EQ(c.result, qlw_OpenSettings(block, devmode_.get(), settings_.get(), &list)) << c.library;
    EXPECT_EQ(nullptr, list);
    // Released in each round, so that the next round starts without an open handle on the previous
    // library.
    EXPECT_EQ(1, qlw_ReleaseHandle(block));
  }
}

}  // namespace
