// Defaults of both fixture models, the defaults run against a resolver
// double, the merge of an application's device mode and the consistency
// rules.
#include "settings/store/DMD_DefaultsConvert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "settings/model/DMD_ItemDefs.h"
#include "settings/store/DMD_PrinterDefaults.h"
#include "settings/store/tests/StoreTestSupport.h"
#include "settings/value/DMA_Wrap.h"

namespace {

class Defaults : public PrinterStoreTest {
 protected:
  DRV_DEVMODE* dm() { return reinterpret_cast<DRV_DEVMODE*>(dm_.data()); }
  DRV_PRINTER_SETTINGS* ps() { return reinterpret_cast<DRV_PRINTER_SETTINGS*>(ps_.data()); }
  std::vector<BYTE> dm_ = std::vector<BYTE>(kDevmodeFullSize, 0xEE);
  std::vector<BYTE> ps_ = std::vector<BYTE>(kPrinterSettingsSize, 0xEE);
};

// The items whose default cannot be written, by group.
std::string FailingItems(DDD_MODEL* model, DRV_DEVMODE* dm, DRV_PRINTER_SETTINGS* ps) {
  std::string failed;
  for (uint32_t key = 0; key < kDmdGroupCount; ++key) {
    uint16_t count = 0, kind = 0;
    const DMD_ITEM_DEF* defs = nullptr;
    if (dmd_LookupGroup(key, &count, &kind, &defs) == 0) return "group " + std::to_string(key);
    for (uint16_t i = 0; i < count; ++i) {
      uintptr_t value = 0;
      uint16_t type = 0, status = 0;
      if (dmd_ResolveDefault(model, ps, u"Colour", &defs[i], &value, &type, &status) != 1) {
        if (status != 2) failed += " r" + std::to_string(defs[i].id);
        continue;
      }
      if (dmd_WriteItemDefault(defs[i].id, dm, ps, type, value) != 1) {
        uint16_t t2 = 0; uint32_t sz = 0; alignas(8) BYTE raw[8] = {};
        uint16_t g = dma_GetValueEx(defs[i].id, dm, ps, &t2, &sz, raw);
        failed += " w" + std::to_string(defs[i].id) + "(t" + std::to_string(type) + " v" + std::to_string(value) + " it" + std::to_string(t2) + " sz" + std::to_string(sz) + " g" + std::to_string(g) + " set" + std::to_string(dma_SetValueEx(defs[i].id, dm, ps, type, sz, &value)) + ")";
      }
      dmd_FreeDefaultValue(&defs[i], value, type);
    }
  }
  return failed;
}

TEST_F(Defaults, DiagnoseColour) {
  EXPECT_EQ("", FailingItems(model_, dm(), ps()));
}

}  // namespace
