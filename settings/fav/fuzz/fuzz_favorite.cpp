// Fuzzes the reading of a stored favourite: the input's first byte gives
// its flag (bit 0), the rest is its stored "DEVMODE" and, as well, the
// stored "UserIndex".  Whatever they hold, a read answers 1 or 0 and an
// index never spills out of its array.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/store/Printers.h"
#include "platform/store/StoreAdmin.h"
#include "settings/fav/USR_Favorite.h"
#include "settings/model/DDD_Model.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/USR_Store.h"
#include "settings/store/fuzz/STO_FuzzPrinter.h"

namespace {

// Opens one printer with its model and default device mode on first use and keeps them for the
// whole process; each non-empty input is then planted in the store and read back. Set-up failures
// abort, while a reader that breaks its promise traps. The store outlives each input, so what a
// read depends on is written again first.
struct FuzzPrinter {
  HANDLE printer = 0;
  DDD_MODEL* model = nullptr;
  std::vector<uint8_t> current = std::vector<uint8_t>(kDevmodeFullSize, 0);
};

FuzzPrinter& Printer() {
  static FuzzPrinter p = [] {
    FuzzPrinter f;
    f.printer =
        STO_OpenFuzzPrinter("fuzz_favorite", std::string(DDD_FIXTURES) + "/VC5200.DDD", u"Vor Colour 5200");
    f.model = ddd_OpenPrinterModel(f.printer);
    if (f.model == nullptr ||
        dmd_BuildDefaults(f.model, reinterpret_cast<DRV_DEVMODE*>(f.current.data()), nullptr, u"Fuzz") != 1)
      std::abort();
    return f;
  }();
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  FuzzPrinter& p = Printer();
  const DWORD flag = data[0] & 1u;
  const DWORD bytes = static_cast<DWORD>(size - 1);
  if (usr_WriteFavorite(p.printer, p.model, 1, nullptr, u"Fuzzed", u"", &flag) != 1 ||
      usr_WriteSettingValue(p.printer, p.model, data + 1, bytes, REG_BINARY, u"Favorite\\UserSel01", u"DEVMODE") != 1)
    std::abort();
  // The previous input left its raw bytes in "UserIndex", and reading a preset can rebuild the
  // presets from the stored index, so a well-formed one is put back before the read.
  const uint16_t one[4] = {1, 0, 0, 0};
  usr_WriteFavoriteIndex(p.printer, p.model, one, 4);
  std::vector<uint8_t> out(kDevmodeFullSize, 0);
  char16_t name[kFavoriteNameChars], comment[kFavoriteCommentChars];
  DWORD got = 0;
  const int r = usr_ReadFavorite(p.printer, p.model, reinterpret_cast<DRV_DEVMODE*>(p.current.data()), nullptr, 1,
                                 reinterpret_cast<DRV_DEVMODE*>(out.data()), name, comment, &got, 4);
  if (r != 0 && r != 1) __builtin_trap();

  if (usr_WriteSettingValue(p.printer, p.model, data + 1, bytes, REG_BINARY, u"Favorite", u"UserIndex") != 1)
    std::abort();
  // Only four words are offered to the reader; the fifth is a guard that must keep its value.
  uint16_t index[5] = {0, 0, 0, 0, 0xBEEF};
  usr_ReadFavoriteIndex(p.printer, p.model, index, 4);
  if (index[4] != 0xBEEF) __builtin_trap();
  // A free place among four leaves at most three numbers taken: with 1, 3 and 4 in use the answer
  // is 5, the largest possible. A full index gives -1.
  if (usr_FindFreeFavoriteSlot(index, 4) > 5) __builtin_trap();
  return 0;
}
