// The document-monitor and watermark loaders with fake libraries named in
// a test store.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/msgbox/MessageBox.h"
#include "platform/store/Registry.h"
#include "platform/store/StoreAdmin.h"
#include "settings/loaders/DMN_Loader.h"
#include "settings/loaders/GSB_Loader.h"

namespace {

class Loaders : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vorload_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("VOR_STORE_DB", (dir_ + "/store.db").c_str(), 1);
    STO_Reset();
    installFile_ = dir_ + "/client.exe";
    std::system(("touch '" + installFile_ + "'").c_str());
    MSGB_Clear();
  }
  void TearDown() override {
    STO_Reset();
    unsetenv("VOR_STORE_DB");
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  void SetText(const char* key, const char* name, const std::string& value) {
    HKEY k = 0;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, key, &k), 0);
    ASSERT_EQ(RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)),
              0);
    RegCloseKey(k);
  }
  void InstallDocMon(const std::string& file, const char* api) {
    SetText("SOFTWARE\\Palem\\Moorstacks\\Client\\DocMon", nullptr, file);
    SetText("SOFTWARE\\Palem\\Moorstacks\\Client\\DocMon", "RdmApi", api);
  }
  std::string dir_, installFile_;
};

std::vector<uint8_t> JobRecord(uint32_t destinations, uint32_t mode) {
  std::vector<uint8_t> r(kDmnRecordHead + kDmnDestination * destinations, 0);
  std::memcpy(&r[4], &destinations, 4);
  std::memcpy(&r[8], &mode, 4);
  const uint32_t value = 0xABCD;
  std::memcpy(&r[12], &value, 4);
  std::memcpy(&r[16], "Document", 8);
  std::memcpy(&r[276], "Owner", 5);
  for (uint32_t i = 0; i < destinations; ++i) {
    uint8_t* d = &r[kDmnRecordHead + kDmnDestination * i];
    const uint32_t kind = i == 0 ? 6 : 3;
    std::memcpy(d, &kind, 4);
    std::memcpy(d + 4, &i, 4);
    std::memcpy(d + 8, "Dest", 4);
    std::memcpy(d + 268, "Fax", 3);
    std::memcpy(d + 624, "Tail", 4);
  }
  return r;
}

TEST_F(Loaders, ADocMonKeyNamingAMissingFileLoadsNothing) {
  InstallDocMon(dir_ + "/missing.exe", FAKE_DOCMON_FULL);
  EXPECT_EQ(InitializeDocMon(1), nullptr);
  EXPECT_FALSE(DMN_IsBound());
  EXPECT_EQ(dlopen(FAKE_DOCMON_FULL, RTLD_NOW | RTLD_NOLOAD), nullptr);
  char id[64];
  EXPECT_EQ(DMN_CreateJobId(nullptr, id), 0);
  EXPECT_EQ(DMN_Unload(nullptr), 0);
}

TEST_F(Loaders, AMissingRequiredEntryUnbindsAll) {
  InstallDocMon(installFile_, FAKE_DOCMON_BROKEN);
  EXPECT_EQ(InitializeDocMon(1), nullptr);
  EXPECT_FALSE(DMN_IsBound());
  EXPECT_EQ(DMN_ExecDocMon(nullptr), 0);
  EXPECT_EQ(dlopen(FAKE_DOCMON_BROKEN, RTLD_NOW | RTLD_NOLOAD), nullptr);  // freed again
}

TEST_F(Loaders, ANewerClientGetsTheRecordAsItIs) {
  InstallDocMon(installFile_, FAKE_DOCMON_FULL);
  DMN_Session s = InitializeDocMon(5);
  ASSERT_NE(s, nullptr);
  char id[64] = {};
  EXPECT_EQ(DMN_CreateClientId(s, id), 1);
  EXPECT_STREQ(id, "CLIENT-1");
  EXPECT_EQ(DMN_ExecDocMon(s), 1);
  const auto record = JobRecord(2, 3);
  EXPECT_EQ(DMN_SetData(s, record.data()), 3);
  void* lib = dlopen(FAKE_DOCMON_FULL, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr);
  auto last = reinterpret_cast<const uint8_t* (*)(size_t*)>(dlsym(lib, "FakeLast"));
  size_t n = 0;
  const uint8_t* got = last(&n);
  EXPECT_EQ(std::vector<uint8_t>(got, got + n), record);
  dlclose(lib);
  EXPECT_EQ(DMN_Unload(s), 77);
  EXPECT_FALSE(DMN_IsBound());
}

TEST_F(Loaders, AnOlderClientGetsTheOlderLayout) {
  InstallDocMon(installFile_, FAKE_DOCMON_OLD);
  DMN_Session s = InitializeDocMon(1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(DMN_SetData(s, JobRecord(1, 3).data()), 2);
  void* lib = dlopen(FAKE_DOCMON_OLD, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr);
  auto last = reinterpret_cast<const uint8_t* (*)(size_t*)>(dlsym(lib, "FakeLast"));
  size_t n = 0;
  const uint8_t* old = last(&n);
  ASSERT_EQ(n, 532u + 660u);
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, old + at, 4);
    return v;
  };
  EXPECT_EQ(u32(0), 1u);
  EXPECT_EQ(u32(4), 2u);  // mode 3 becomes 2
  EXPECT_EQ(u32(8), 0xABCDu);
  EXPECT_EQ(std::memcmp(old + 12, "Document", 8), 0);
  EXPECT_EQ(std::memcmp(old + 272, "Owner", 5), 0);
  EXPECT_EQ(u32(528), 532u);
  EXPECT_EQ(u32(532), 660u);
  EXPECT_EQ(u32(536), 1u);  // kind 6
  EXPECT_EQ(std::memcmp(old + 532 + 12, "Dest", 4), 0);
  EXPECT_EQ(std::memcmp(old + 532 + 272, "Fax", 3), 0);
  EXPECT_EQ(std::memcmp(old + 532 + 628, "Tail", 4), 0);
  dlclose(lib);
  DMN_Unload(s);
  uint8_t* block = nullptr;
  uint32_t size = 0;
  auto huge = JobRecord(0, 0);
  const uint32_t many = kDmnMaxDestinations + 1;
  std::memcpy(&huge[4], &many, 4);
  EXPECT_FALSE(DMN_ConvertRecord(huge.data(), &block, &size));
}

TEST_F(Loaders, WatermarkPrinterListNeedsADigitAfterType) {
  const char* printers = "SOFTWARE\\Mira Palem\\GuardStamper Basic\\PRINTERS";
  SetText(printers, "TYPE_A", "\"Office\"");
  EXPECT_EQ(GSB_FindPrinterType("Office"), 0);
  SetText(printers, "TYPE_1", "list: \"Desk\" and \"Lab\"");
  EXPECT_EQ(GSB_FindPrinterType("Office"), 0);
  EXPECT_EQ(GSB_FindPrinterType("Lab"), 1);
  EXPECT_EQ(GSB_FindPrinterType("Des"), 0);  // not closed by a quote
  SetText(printers, "TYPE_2", "Office\"");   // at the very start of the data
  EXPECT_EQ(GSB_FindPrinterType("Office"), 0);
  EXPECT_EQ(GSB_FindPrinterType(""), 0);
}

TEST_F(Loaders, WatermarkLibraryIsFoundByItsInstallPath) {
  EXPECT_EQ(GSB_IsInstalled(), 0);
  EXPECT_EQ(GSB_Load("a", "b", "VOLMO", 1033), 0u);
  const char* key = "SOFTWARE\\Mira Palem\\GuardStamper Basic";
  SetText(key, "DRVIFInstallPath", FAKE_WATERMARK);
  EXPECT_EQ(GSB_IsInstalled(), 1);
  const GSB_Handle h = GSB_Load("a", "b", "VOLMO", 1033);
  ASSERT_EQ(h, 1033u);
  EXPECT_EQ(GSB_GetNumOfIDs(h), 2);
  GSB_ID_ENTRY list[2] = {{12, 0, 0, 0}, {12, 0, 0, 0}};
  EXPECT_EQ(GSB_GetIDList(h, list), 1);
  EXPECT_EQ(list[0].id, 5121u);
  EXPECT_EQ(GSB_SetSettings(h, 1, 2, 3, 4), 10);
  EXPECT_EQ(GSB_CheckConflict(nullptr, h, list, 0, 0, 9), 1);
  EXPECT_TRUE(MSGB_Shown().empty());
  EXPECT_EQ(GSB_ReleaseHandle(h), 1);
  EXPECT_EQ(GSB_GetNumOfIDs(h), -1);  // unbound again
  EXPECT_EQ(GSB_CheckConflict(nullptr, h, list, 0, 0, 9), -1);
  ASSERT_EQ(MSGB_Shown().size(), 1u);
  EXPECT_EQ(MSGB_Shown()[0].caption, u"Warning");
  EXPECT_EQ(MSGB_Shown()[0].type, MB_OK | MB_ICONWARNING);
  EXPECT_EQ(GSB_CheckConflict(nullptr, h, list, 0, 0, 0), -1);
  EXPECT_EQ(MSGB_Shown().size(), 1u);  // no window, no box
  SetText(key, "DRVIFInstallPath", FAKE_WATERMARK_FAILING);
  EXPECT_EQ(GSB_Load("a", "b", "VOLMO", 1033), 0u);
  EXPECT_EQ(dlopen(FAKE_WATERMARK_FAILING, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

}  // namespace
