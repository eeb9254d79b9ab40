// libvordm.so as a caller sees it: exactly the two entry points, by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using GetFn = uint16_t (*)(uint16_t, void*, void*, uint16_t*, uint32_t*, void*, uint16_t*);
using SetFn = uint16_t (*)(uint16_t, void*, void*, uint16_t, uint32_t, const void*);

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

  std::vector<uint8_t> dm(5552, 0), ps(5432, 0);
  const char16_t* name = u"Vor";
  ASSERT_EQ(set(5121, dm.data(), ps.data(), 6, 66, &name), 0);
  EXPECT_EQ(ps[18], 'V');
  uint16_t type = 0, loc = 0;
  uint32_t size = 0, value = 0;
  ASSERT_EQ(get(5121, dm.data(), ps.data(), &type, &size, &value, &loc), 0);
  EXPECT_EQ(value, 18u);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(loc, 2);
  dlclose(lib);
}

}  // namespace
