// libvordm.so as a caller sees it: exactly the two entry points, by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "settings/value/DMA_Value.h"

namespace {

using GetFn = DMA_GetValueFn;
using SetFn = DMA_SetValueFn;

TEST(ValueAccessLibrary, ExportsOnlyItsTwoEntryPoints) {
  void* lib = dlopen(VORDM_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto get = reinterpret_cast<GetFn>(dlsym(lib, "dma_GetValue"));
  auto set = reinterpret_cast<SetFn>(dlsym(lib, "dma_SetValue"));
  ASSERT_NE(get, nullptr);
  ASSERT_NE(set, nullptr);
  for (const char* hidden : {"dma_LookupItem", "dma_CoreGetValue", "dma_CheckSetArgs",
                             "kDmaRanges", "dmd_GetCompanionLayout"})
    EXPECT_EQ(dlsym(lib, hidden), nullptr) << hidden;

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
  dlclose(lib);
}

}  // namespace
