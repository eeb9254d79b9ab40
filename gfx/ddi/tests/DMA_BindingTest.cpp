// The value-access binding: reference counting, pseudo settings without
// the library, pointer-sized answers for texts, failures by code.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

#include "gfx/ddi/DDI_Trace.h"
#include "gfx/ddi/DMA_Binding.h"
#include "gfx/pdev/PDEV_Record.h"
#include "settings/lib/SYS_Lib.h"

namespace {

// Exercises the binding's whole life, from unbound through two references to unloaded, with
// FAKE_VORDM as the library that answers the settings. The binding is process-wide and shared by
// the tests, so each test that takes references must give them all back; the first one requires an
// unbound start. Reads and writes go partly through the device-context record, which shows that
// its helpers reach the same binding. The last two tests check that record's own helpers and need
// no library.
std::vector<std::string> g_bindTrace;
const DDI_TraceSink kBindSink{nullptr, nullptr, [](const char* t) { g_bindTrace.push_back(t); }, nullptr};
int g_bindModuleToken;
// The binding only compares the module handle with null, so the address of any object serves as
// one.
HMODULE BindModule() { return reinterpret_cast<HMODULE>(&g_bindModuleToken); }

bool FakeLoaded() {
  // RTLD_NOLOAD gives a handle only if the library is already loaded, but that handle counts as a
  // reference. Without the dlclose the probe itself would keep the library in memory and the
  // unload checks would fail.
  void* h = dlopen(FAKE_VORDM, RTLD_NOW | RTLD_NOLOAD);
  if (h != nullptr) dlclose(h);
  return h != nullptr;
}

TEST(DmaBinding, PseudoSettingsNeedNoLibrary) {
  ASSERT_EQ(dma_GetBinding().getValue, nullptr);
  uint16_t type = 0;
  uint32_t size = 0;
  uint64_t value = 77;
  EXPECT_EQ(dma_GetValueExBound(36905, nullptr, nullptr, &type, &size, &value), 0);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(size, 4u);
  // Only the first four bytes are written for the flag and two for the number, so the value is
  // narrowed before comparing; the rest of the 77 stays as it was.
  EXPECT_EQ(static_cast<uint32_t>(value), 0u);
  EXPECT_EQ(dma_GetValueExBound(36913, nullptr, nullptr, &type, &size, &value), 0);
  EXPECT_EQ(type, 3);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(static_cast<uint16_t>(value), 3);
  EXPECT_EQ(dma_GetValueExBound(36913, nullptr, nullptr, &type, nullptr, &value), 16);
  EXPECT_EQ(dma_GetValueExBound(8, nullptr, nullptr, &type, &size, &value), 16);
  EXPECT_EQ(dma_SetValueExBound(21, nullptr, nullptr, 2, 2, &value), 16);
}

TEST(DmaBinding, LastReferenceUnloadsAndReadsGoThroughTheLibrary) {
  sys_CreateLocks();
  g_bindTrace.clear();
  const DDI_TraceSink* previous = ddi_SetTraceSink(&kBindSink);
  // Two device contexts take a reference each.
  ASSERT_TRUE(dma_LoadLibrary(BindModule()));
  ASSERT_TRUE(dma_LoadLibrary(BindModule()));
  EXPECT_EQ(dma_GetBinding().loadCount, 2);
  EXPECT_TRUE(FakeLoaded());

  GFXPDEV pdev{};
  pdev_Sign(&pdev);
  DRV_PRINTER_SETTINGS settings{};
  pdev.settings = &settings;
  EXPECT_TRUE(pdev_IsValid(&pdev));
  EXPECT_EQ(pdev_GetSettingShort(&pdev, 8), 9);
  EXPECT_EQ(pdev_GetSettingShort(&pdev, 20), -600);
  EXPECT_EQ(pdev_GetSettingLong(&pdev, 4100), static_cast<int32_t>(0xDEADBEEF));
  // A text comes back as its address: private part B plus the offset.
  EXPECT_EQ(pdev_GetSettingPtr(&pdev, 300), pdev.devmode.bytes + 1576 + 100);
  // Setting 8 is a number, not a text, so asking for it as a pointer gives null.
  EXPECT_EQ(pdev_GetSettingPtr(&pdev, 8), nullptr);
  // A failed read is 0 and says so in the trace.
  EXPECT_EQ(pdev_GetSettingLong(&pdev, 999), 0);
  ASSERT_FALSE(g_bindTrace.empty());
  // 999 is 0x03e7 in the four hex digits of the trace line.
  EXPECT_EQ(g_bindTrace.back(), "An exception occurred in dma_GetValue. wFuncID[0x03e7]");
  EXPECT_EQ(pdev_SetSettingShort(&pdev, 21, -2), 0);
  EXPECT_EQ(pdev.devmode.bytes[500], 2);
  EXPECT_EQ(pdev.devmode.bytes[501], 2);
  int16_t written;
  memcpy(&written, pdev.devmode.bytes + 502, 2);
  EXPECT_EQ(written, -2);
  const uint8_t byte = 7;
  EXPECT_EQ(dma_SetValueBySize(&pdev.devmode, nullptr, 21, 8, &byte), 0);
  // Byte 501 receives the size passed to the library: 2 for the short written above, and now 1,
  // which dma_SetValueBySize derived from type 8.
  EXPECT_EQ(pdev.devmode.bytes[501], 1);

  // One disabled: still there.  The second: gone.
  dma_FreeLibrary();
  EXPECT_TRUE(FakeLoaded());
  EXPECT_NE(dma_GetBinding().getValue, nullptr);
  dma_FreeLibrary();
  EXPECT_FALSE(FakeLoaded());
  EXPECT_EQ(dma_GetBinding().getValue, nullptr);
  EXPECT_EQ(dma_GetBinding().loadCount, 0);
  dma_FreeLibrary();  // more releases than references change nothing
  EXPECT_EQ(dma_GetBinding().loadCount, 0);
  // Unbound, every read fails.
  EXPECT_EQ(pdev_GetSettingShort(&pdev, 8), 0);
  ddi_SetTraceSink(previous);
}

TEST(DmaBinding, WithoutModuleHandleNothingIsLoadedAndTheCountStillBalances) {
  EXPECT_FALSE(dma_LoadLibrary(nullptr));
  EXPECT_EQ(dma_GetBinding().loadCount, 1);
  // A second reference does not pretend the library is there.
  EXPECT_FALSE(dma_LoadLibrary(BindModule()));
  dma_FreeLibrary();
  dma_FreeLibrary();
  EXPECT_EQ(dma_GetBinding().loadCount, 0);
  EXPECT_FALSE(FakeLoaded());
}

TEST(PdevHalftone, PatternSizeByResolution) {
  struct Case {
    uint32_t dpi, limit;
    int flag;
    uint32_t code;
  };
  // The code climbs with the resolution, from 3 at 150 to 15 at 2400. The flag lowers 600 from 7
  // to 5, and a limit of 300 brings 2400 down to 5.
  const Case cases[] = {{600, 9999, 0, 7}, {600, 9999, 1, 5}, {2400, 9999, 0, 15}, {150, 9999, 0, 3},
                        {1800, 9999, 0, 13}, {1200, 9999, 0, 11}, {900, 9999, 0, 9}, {180, 9999, 0, 5},
                        {399, 9999, 0, 5}, {2400, 300, 0, 5}};
  for (const Case& c : cases) EXPECT_EQ(pdev_HalftonePatternSize(c.dpi, c.limit, c.flag), c.code) << c.dpi;
}

TEST(PdevRecord, SignatureAtBothEnds) {
  GFXPDEV p{};
  EXPECT_FALSE(pdev_IsValid(&p));
  EXPECT_FALSE(pdev_IsValid(nullptr));
  pdev_Sign(&p);
  EXPECT_EQ(p.signature, 0x4E4D4244u);
  // Damaging the end mark alone is enough to make the record invalid, although the one at the
  // start is still right.
  p.signatureEnd = 0;
  EXPECT_FALSE(pdev_IsValid(&p));
}

}  // namespace
