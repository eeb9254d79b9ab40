// The rendering driver's variant reaches the value core only through the
// value-access library, bound by name.
#include "settings/value/DMA_Bind.h"

#include <gtest/gtest.h>

#include <vector>

#include "settings/value/DMA_Value.h"

namespace {

TEST(ValueAccessBinding, CallsGoToTheLibraryBoundByName) {
  dma_UnbindValueAccess();
  EXPECT_FALSE(dma_BindValueAccess("/nonexistent/libvordm.so"));
  EXPECT_FALSE(dma_IsValueAccessBound());
  // A library without the two exports binds nothing.
  EXPECT_FALSE(dma_BindValueAccess("libm.so.6"));
  ASSERT_TRUE(dma_BindValueAccess(VORDM_PATH));
  std::vector<BYTE> dm(kDevmodeFullSize, 0), ps(kPrinterSettingsSize, 0);
  auto* d = reinterpret_cast<DRV_DEVMODE*>(dm.data());
  auto* p = reinterpret_cast<DRV_PRINTER_SETTINGS*>(ps.data());
  const uint32_t copies = 3;
  ASSERT_EQ(dma_SetValue(12, d, p, DMA_TYPE_SHORT, 2, &copies), DMA_OK);
  EXPECT_EQ(dm[86], 3);  // dmCopies
  uint16_t type = 0, loc = 0;
  uint32_t size = 0, value = 0;
  ASSERT_EQ(dma_GetValue(12, d, p, &type, &size, &value, &loc), DMA_OK);
  EXPECT_EQ(value, 3u);
  EXPECT_EQ(dma_GetValue(36905, d, p, &type, &size, &value, &loc), DMA_ERR_RANGE);
  dma_UnbindValueAccess();
  EXPECT_FALSE(dma_IsValueAccessBound());
}

}  // namespace
