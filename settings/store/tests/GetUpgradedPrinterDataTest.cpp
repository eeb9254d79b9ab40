// The spooler's upgrade call, found by name in the interface driver as
// the spooler finds it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <vector>

#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/PDB_Blob.h"
#include "settings/store/USR_Store.h"
#include "settings/store/tests/DMD_ModelFixture.h"

namespace {

using UpgradeFn = BOOL (*)(HANDLE, BYTE*, DWORD*, void*);

class Upgrade : public DmdModelFixture {
 protected:
  void SetUp() override {
    DmdModelFixture::SetUp();
    library_ = dlopen(VORUI_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, library_) << dlerror();
    upgrade_ = reinterpret_cast<UpgradeFn>(dlsym(library_, "GetUpgradedPrinterData"));
    ASSERT_NE(nullptr, upgrade_);
    OpenModel(kColourModel);
  }
  // The library stays loaded, as it does in the spooler: its own
  // start-up blocks are freed only with the process.
  void* library_ = nullptr;
  UpgradeFn upgrade_ = nullptr;
};

TEST_F(Upgrade, SizeProtocol) {
  DWORD size = 0;
  EXPECT_EQ(1, upgrade_(printer_, nullptr, &size, nullptr));
  EXPECT_EQ(5432u, size);
  size = 5;
  EXPECT_EQ(0, upgrade_(printer_, nullptr, &size, nullptr));
  EXPECT_EQ(0, upgrade_(printer_, nullptr, nullptr, nullptr));
  std::vector<BYTE> buffer(5432, 0xAB);
  size = 5431;
  EXPECT_EQ(0, upgrade_(printer_, buffer.data(), &size, nullptr));
  EXPECT_EQ(std::vector<BYTE>(5432, 0xAB), buffer);
}

TEST_F(Upgrade, DefaultsWithoutPrinterDataThenTheStoredBlock) {
  std::vector<BYTE> expected(kPrinterSettingsSize, 0);
  ASSERT_EQ(1, dmd_BuildDefaults(model_, dm(), reinterpret_cast<DRV_PRINTER_SETTINGS*>(expected.data()),
                                 u"DummyName"));
  std::vector<BYTE> buffer(6000, 0xAB);
  DWORD size = static_cast<DWORD>(buffer.size());
  ASSERT_EQ(1, upgrade_(printer_, buffer.data(), &size, nullptr));
  EXPECT_EQ(expected, std::vector<BYTE>(buffer.begin(), buffer.begin() + 5432));
  EXPECT_EQ(0xAB, buffer[5432]);

  for (size_t i = 5400; i < 5432; ++i) buffer[i] = static_cast<BYTE>(i);
  ASSERT_EQ(1, pdb_WriteIndexedBlob(printer_, buffer.data(), kPrinterSettingsSize, kIndexPrinterData));
  // The user's own fields come from the user's record: make it agree.
  uint8_t record[kUserSettingInfoSize];
  ASSERT_EQ(1, dmd_SetModelDefaults(printer_, model_, reinterpret_cast<DRV_PRINTER_SETTINGS*>(buffer.data()), record));
  ASSERT_EQ(1, usr_WriteUserSettingInfo(printer_, model_, record, 0));
  std::vector<BYTE> again(5432, 0);
  size = 5432;
  ASSERT_EQ(1, upgrade_(printer_, again.data(), &size, nullptr));
  EXPECT_EQ(std::vector<BYTE>(buffer.begin(), buffer.begin() + 5432), again);
}

}  // namespace
