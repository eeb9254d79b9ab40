// libvordm.so as a caller sees it: the entry points by name, read back
// through the settings model's own value core and text decoder.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dm/DMA_Access.h"
#include "dm/tests/dm_c_client.h"
#include "platform/globalmem/GlobalMem.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/tests/StoreTestSupport.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Value.h"

namespace {

// Both copies of the code-page layer, the library's and the settings
// model's here, read the setting once: it must be in place before either.
const bool kDoubleByteCodePage = setenv("VOR_ANSI_CODEPAGE", "932", 1) == 0;

class Library {
 public:
  Library() : handle_(dlopen(VORDM_PATH, RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  template <typename Fn>
  Fn Get(const char* name) const {
    return reinterpret_cast<Fn>(dlsym(handle_, name));
  }
  void* handle() const { return handle_; }

 private:
  void* handle_;
};

TEST(ValueAccessLibrary, ExportsTheValueCoreAndTheInterfaceOnly) {
  Library lib;
  ASSERT_NE(lib.handle(), nullptr) << dlerror();
  auto get = lib.Get<DMA_GetValueFn>("dma_GetValue");
  auto set = lib.Get<DMA_SetValueFn>("dma_SetValue");
  ASSERT_NE(get, nullptr);
  ASSERT_NE(set, nullptr);
  for (const char* name :
       {"DllMain", "DMA_GetValue", "DMA_SetValue", "DMA_GetStringData_StrLength",
        "DMA_SetStringData_StrLength", "DMA_GetStringData", "DMA_SetStringData",
        "DMA_GetLogFontData", "DMA_SetLogFontData", "DMA_EnumDMAID_ByTargetInfo",
        "DMA_GetNameFromInfo", "DMA_QueryStructSize", "DMA_GetUserSettingInfo", "DMA_SetUserSettingInfo",
        "DMA_GetFaxAddressNum", "DMA_SetFaxAddressNum", "DMA_ExtractDocProp", "DMA_ExtractOneTime",
        "DMA_ReplaceDocProp", "DMA_AccessibleData", "DMA_DeleteData", "DMA_ApplyData"})
    EXPECT_NE(dlsym(lib.handle(), name), nullptr) << name;
  for (const char* hidden : {"dma_LookupItem", "dma_CoreGetValue", "dma_CheckSetArgs",
                             "kDmaRanges", "dmd_GetCompanionLayout", "dma_MapToDdmid",
                             "SCR_Scramble", "CP_ToWide"})
    EXPECT_EQ(dlsym(lib.handle(), hidden), nullptr) << hidden;

  std::vector<uint8_t> dmBytes(5552, 0), psBytes(5432, 0);
  auto* dm = reinterpret_cast<DRV_DEVMODE*>(dmBytes.data());
  auto* ps = reinterpret_cast<DRV_PRINTER_SETTINGS*>(psBytes.data());
  const char16_t* name = u"Vor";
  ASSERT_EQ(set(5121, dm, ps, 6, 66, &name), 0);
  EXPECT_EQ(psBytes[18], 'V');
  uint16_t type = 0, loc = 0;
  uint32_t size = 0, value = 0;
  ASSERT_EQ(get(5121, dm, ps, &type, &size, &value, &loc), 0);
  EXPECT_EQ(value, 18u);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(loc, 2);
}

// The stored form of a protected text is what the settings model decodes.
TEST(ValueAccessLibrary, ProtectedTextsDecodeThroughTheSettingsModel) {
  ASSERT_TRUE(kDoubleByteCodePage);
  Library lib;
  ASSERT_NE(lib.handle(), nullptr) << dlerror();
  using SetText = int32_t (*)(const DMAINFO*, uint16_t, const char*, uint32_t);
  using GetText = int32_t (*)(const DMAINFO*, uint16_t, char*, uint32_t*);
  auto setText = lib.Get<SetText>("DMA_SetStringData");
  auto setTextLen = lib.Get<SetText>("DMA_SetStringData_StrLength");
  auto getText = lib.Get<GetText>("DMA_GetStringData");
  ASSERT_NE(setText, nullptr);
  std::vector<uint8_t> dmBytes(5552, 0), psBytes(5432, 0);
  DMAINFO info{};
  info.devmode = reinterpret_cast<DRV_DEVMODE*>(dmBytes.data());
  info.settings = reinterpret_cast<DRV_PRINTER_SETTINGS*>(psBytes.data());

  auto stored = [&](DDMID id) {
    uint16_t type = 0, loc = 0;
    uint32_t size = 0, offset = 0;
    EXPECT_EQ(dma_GetValue(id, info.devmode, info.settings, &type, &size, &offset, &loc), 0);
    const BYTE* base = loc == DMA_BLOCK_SETTINGS ? psBytes.data()
                       : loc == DMA_BLOCK_PRIVATE_B ? dmBytes.data() + kDevmodePartBOffset
                                                    : dmBytes.data();
    std::u16string text;
    for (const BYTE* p = base + offset; p[0] != 0 || p[1] != 0; p += 2)
      text.push_back(static_cast<char16_t>(p[0] | (p[1] << 8)));
    return text;
  };
  auto decoded = [](const std::u16string& form) {
    char16_t* out = nullptr;
    if (sys_EncodeText(2, form.c_str(), &out) != 1) return std::u16string(u"<failed>");
    std::u16string text(out);
    GlobalFree(out);
    return text;
  };

  struct Case {
    uint16_t dmaId;
    DDMID ddmid;
    const char* text;
    const char16_t* wide;
  } cases[] = {
      {36865, 5159, "pin1234", u"pin1234"},
      {36869, 1858, "twenty-one characters", u"twenty-one characters"},
      // Shift-JIS pairs, one with a backslash as its second byte.
      {36872, 5185, "\x83\x41\x95\x5c", u"\u30a2\u8868"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(setText(&info, c.dmaId, c.text, static_cast<uint32_t>(std::strlen(c.text))), 1)
        << c.dmaId;
    const std::u16string form = stored(c.ddmid);
    EXPECT_NE(form, c.wide);
    EXPECT_EQ(decoded(form), c.wide) << c.dmaId;
    uint32_t size = 64;
    char back[64] = {};
    EXPECT_EQ(getText(&info, c.dmaId, back, &size), -10);
  }
  // The clearing form protects the same way.
  ASSERT_EQ(setTextLen(&info, 36866, "abc", 0), 1);
  EXPECT_EQ(decoded(stored(5160)), u"abc");
  // Thirteen bytes encode to 20 characters, more than the 17 of this item:
  // refused rather than cut to a form that never decodes again.
  EXPECT_EQ(setText(&info, 36865, "thirteen-char", 13), -6);
  EXPECT_EQ(decoded(stored(5159)), u"pin1234");
  ASSERT_EQ(setText(&info, 36865, "", 0), 1);
  EXPECT_EQ(stored(5159), u"");
}

// The colour fixture's printer in a test store: the device mode and
// settings block are the defaults its settings model builds.
class ModelDeviceMode : public PrinterStoreTest {};

TEST_F(ModelDeviceMode, ACallerInCReadsAndWritesIt) {
  std::vector<uint8_t> dmBytes(kDevmodeFullSize, 0xEE), psBytes(kPrinterSettingsSize, 0xEE);
  auto* dm = reinterpret_cast<DRV_DEVMODE*>(dmBytes.data());
  auto* ps = reinterpret_cast<DRV_PRINTER_SETTINGS*>(psBytes.data());
  ASSERT_EQ(dmd_BuildDefaults(model_, dm, ps, u"Colour"), 1);
  const std::vector<uint8_t> builtDm = dmBytes;
  std::vector<uint8_t> builtPs = psBytes;

  DM_C_CLIENT_RESULT result{};
  ASSERT_EQ(dm_c_client_run(VORDM_PATH, dm, ps, &result), 0);
  // What the caller read is what the model's value core reads.
  uint16_t type = 0, loc = 0;
  uint32_t size = 0, value = 0;
  ASSERT_EQ(dma_GetValue(7, dm, ps, &type, &size, &value, &loc), 0);
  EXPECT_EQ(result.orientation, value);
  ASSERT_EQ(dma_GetValue(6, dm, ps, &type, &size, &value, &loc), 0);
  EXPECT_EQ(result.fields, value);
  EXPECT_NE(value, 0u);
  ASSERT_EQ(dma_GetValue(19, dm, ps, &type, &size, &value, &loc), 0);
  const std::u16string form(reinterpret_cast<const char16_t*>(dmBytes.data() + value));
  ASSERT_FALSE(form.empty());
  EXPECT_EQ(std::string(result.formName), std::string(form.begin(), form.end()));
  // What it wrote is in place, and nothing else of the device mode moved:
  // the same write through the model's value core gives the same bytes.
  ASSERT_EQ(dma_GetValue(8, dm, ps, &type, &size, &value, &loc), 0);
  EXPECT_EQ(value, 5u);
  std::vector<uint8_t> expected = builtDm;
  ASSERT_EQ(dma_SetValue(8, reinterpret_cast<DRV_DEVMODE*>(expected.data()), ps, type, size, &value), 0);
  EXPECT_EQ(dmBytes, expected);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(psBytes.data() + 18)), u"From C");
  // The user-setting record it read carries its user name; written back,
  // it left the model's settings as they were.
  EXPECT_EQ(result.recordLayout, 3);
  EXPECT_STREQ(result.recordUser, "c-client");
  const char16_t* text = u"From C";
  ASSERT_EQ(dma_SetValue(5121, dm, reinterpret_cast<DRV_PRINTER_SETTINGS*>(builtPs.data()), DMA_TYPE_STRING, 14,
                         &text),
            0);
  EXPECT_EQ(psBytes, builtPs);
}

}  // namespace
