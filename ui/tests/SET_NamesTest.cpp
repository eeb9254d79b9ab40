// The settings model's calls the interface names: the rule state of an
// entry, the user paper size copied within the device mode (read back
// through libvordm.so), the range check of settings 258-265 and loading a
// module by a wide path.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstring>

#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"
#include "settings/cst/CST_Resolve.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/tests/DMD_ModelFixture.h"
#include "settings/value/DMA_Wrap.h"

namespace {

// Entries that start as 1 or 6 keep their value whatever was resolved, as {1, 0} gives 1 and {6,
// 2} gives 6. The other starting values in the table take the resolved state: {2, 6} ends as 6 and
// {3, 0} as 0.
TEST(RuleStateTest, FixedAndHiddenEntriesKeepTheirState) {
  struct Case {
    uint16_t entry, resolved, result;
  };
  const Case cases[] = {{1, 0, 1}, {6, 2, 6}, {0, 2, 2}, {2, 6, 6}, {5, 1, 1}, {3, 0, 0}};
  for (const Case& c : cases) {
    uint16_t state = c.entry;
    cst_InitRuleState(&state, c.resolved);
    EXPECT_EQ(c.result, state) << c.entry << " " << c.resolved;
  }
  // A null state pointer must be tolerated. Nothing is compared here; the call only has to return.
  cst_InitRuleState(nullptr, 2);
}

class SettingsNamesTest : public DmdModelFixture {
 protected:
  // The base fixture has to run first, as the model and the buffers come from it. A failed ASSERT
  // here makes gtest skip the test body, so the tests can count on built defaults.
  void SetUp() override {
    DmdModelFixture::SetUp();
    OpenModel(kSheetModel);
    ASSERT_EQ(1, dmd_BuildDefaults(model_, dm(), ps(), u"Printer"));
  }
  // The smallest and largest option value of a feature, read from the model.
  void FeatureRange(DDMID id, int32_t* low, int32_t* high) {
    uint16_t flags = 0, error = 0;
    uint32_t count = 0;
    const char16_t* name = nullptr;
    DDD_RECORD* record = nullptr;
    // A failed ASSERT leaves only this helper, not the calling test. Bounds still at 0 and 0 are
    // then caught by the caller's own low < high check.
    ASSERT_NE(0, ddd_GetFeature(model_, id, &flags, &count, &name, &record, &error)) << id;
    ddd_ReleaseRecord(record);
    bool any = false;
    // Options are numbered from 1, so the loop includes count itself.
    for (uint16_t n = 1; n <= count; ++n) {
      char16_t* optionName = nullptr;
      void* value = nullptr;
      uint8_t type = 0;
      ASSERT_EQ(0, ddd_GetOptionValueCopy(model_->mainDataFile, model_->linkedDataFile, id, n, &optionName, &value,
                                         &type));
      uint32_t v = 0;
      // Only as many bytes as the type holds are copied: one, two or four. The rest of v stays
      // zero, so a two-byte 0xFFFF counts as 65535, not -1.
      std::memcpy(&v, value, type == DMA_TYPE_BYTE ? 1 : (type == 2 || type == 3 ? 2 : 4));
      GlobalFree(optionName);
      GlobalFree(value);
      // The first option sets both bounds, so whatever the caller left in low and high has no
      // influence.
      if (!any || static_cast<int32_t>(v) < *low) *low = static_cast<int32_t>(v);
      if (!any || static_cast<int32_t>(v) > *high) *high = static_cast<int32_t>(v);
      any = true;
    }
    ASSERT_TRUE(any);
  }
};

TEST_F(SettingsNamesTest, UserPaperSizeReadBackThroughTheValueLibrary) {
  void* vordm = dlopen(VORDM_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, vordm) << dlerror();
  auto get = reinterpret_cast<DMA_GetValueFn>(dlsym(vordm, "dma_GetValue"));
  ASSERT_NE(nullptr, get);
  Set(dm(), 1863, 1480);  // width
  Set(dm(), 1864, 2100);  // length
  // 9 and 10 start at 100, a value not expected afterwards, so the copy has to replace both: 9
  // gets the length 2100 and 10 the width 1480.
  Set(dm(), 9, 100);
  Set(dm(), 10, 100);
  EXPECT_EQ(0, dma_CopyValue(kDmaCopyUserPaperSize, dm(), ps()));
  const struct {
    DDMID id;
    uint32_t value;
  } expected[] = {{9, 2100}, {10, 1480}, {1863, 1480}, {1864, 2100}};
  for (const auto& e : expected) {
    uint16_t type = 0, location = 9;
    uint32_t size = 0, value = 0;
    ASSERT_EQ(0, get(e.id, dm(), ps(), &type, &size, &value, &location)) << e.id;
    // For a two-byte value only the low half of the 32-bit variable is compared.
    EXPECT_EQ(e.value, value & (size == 2 ? 0xFFFFu : 0xFFFFFFFFu)) << e.id;
  }
  // Success is 0 for this call; another selector or a null device mode gives 1.
  EXPECT_EQ(1, dma_CopyValue(2, dm(), ps()));
  EXPECT_EQ(1, dma_CopyValue(kDmaCopyUserPaperSize, nullptr, ps()));
  dlclose(vordm);
}

TEST_F(SettingsNamesTest, Range258TakesDefaultsOutsideTheRange) {
  int32_t low = 0, high = 0;
  FeatureRange(262, &low, &high);
  ASSERT_LT(low, high);
  // The default has to be read before the loop overwrites setting 262.
  const uint32_t defaultValue = Get(dm(), 262);
  struct Case {
    int32_t value;
    bool kept;
  };
  // Both bounds belong to the range: low and high stay, and one step beyond either brings the
  // default back.
  const Case cases[] = {{low - 1, false}, {low, true}, {high, true}, {high + 1, false}};
  for (const Case& c : cases) {
    Set(dm(), 262, static_cast<uint32_t>(c.value));
    // The result is 1 whether or not a value was replaced, so only reading the setting back shows
    // the correction.
    EXPECT_EQ(1, dmd_CheckRange258(dm(), ps(), model_)) << c.value;
    EXPECT_EQ(c.kept ? static_cast<uint32_t>(c.value) : defaultValue, Get(dm(), 262)) << c.value;
  }
  // Without a model the numbers stand.
  Set(dm(), 262, static_cast<uint32_t>(high + 1));
  EXPECT_EQ(1, dmd_CheckRange258(dm(), ps()));
  EXPECT_EQ(static_cast<uint32_t>(high + 1), Get(dm(), 262));
  // The content version is checked by its own definition.
  const uint32_t version = Get(dm(), 258);
  Set(dm(), 258, version + 1);
  EXPECT_EQ(1, dmd_CheckRange258(dm(), ps(), model_));
  EXPECT_EQ(version, Get(dm(), 258));
  EXPECT_EQ(0, dmd_CheckRange258(nullptr, ps(), model_)) << "a failed read";
}

TEST(LoadLibraryTest, WidePathsLoadAndFailuresKeepTheLoadersError) {
  const std::string path = VORDM_PATH;
  // Widening char by char is right only for an ASCII path.
  const std::u16string wide(path.begin(), path.end());
  HMODULE module = sys_LoadLibraryActCtx(wide.c_str());
  ASSERT_NE(nullptr, module);
  EXPECT_NE(nullptr, reinterpret_cast<void*>(GetProcAddress(module, "dma_GetValue")));
  FreeLibrary(module);
  // The loader's own error stands: nothing here overwrites it.
  SetLastError(1234);
  EXPECT_EQ(nullptr, sys_LoadLibraryActCtx(u"/nonexistent/printui.so"));
  EXPECT_EQ(1234u, GetLastError());
  // Clearing the 1234 ensures that the error checked below was set by the next call.
  SetLastError(0);
  // A high surrogate without its partner is not valid UTF-16, so this path is refused with an
  // error of its own, unlike the missing file above.
  const char16_t broken[] = {0xD800, 0};
  EXPECT_EQ(nullptr, sys_LoadLibraryActCtx(broken));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}

}  // namespace
