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

namespace {

struct FuzzPrinter {
  HANDLE printer = 0;
  DDD_MODEL* model = nullptr;
  std::vector<uint8_t> current = std::vector<uint8_t>(kDevmodeFullSize, 0);
};

std::string FuzzDatabase() { return "/tmp/fuzz_favorite_" + std::to_string(getpid()) + ".db"; }

FuzzPrinter& Printer() {
  static FuzzPrinter p = [] {
    FuzzPrinter f;
    const std::string db = FuzzDatabase();
    unlink(db.c_str());
    setenv("VOR_STORE_DB", db.c_str(), 1);
    STO_Reset();
    const std::string file = std::string(DDD_FIXTURES) + "/VC5200.DDD";
    const std::u16string path(file.begin(), file.end());
    STO_DriverSpec d{u"Vor Colour 5200", nullptr, 3, u"/usr/lib/vor/libvorgfx.so", path.c_str(),
                     u"/usr/lib/vor/libvorui.so", nullptr, nullptr, nullptr, nullptr};
    STO_AddDriver(d);
    STO_PrinterSpec s{u"Fuzz", u"Vor Colour 5200", u"LPT1:", nullptr, nullptr, PRINTER_ATTRIBUTE_LOCAL};
    STO_AddPrinter(s);
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(u"Fuzz", &f.printer, &all)) std::abort();
    f.model = ddd_OpenPrinterModel(f.printer);
    if (f.model == nullptr ||
        dmd_BuildDefaults(f.model, reinterpret_cast<DRV_DEVMODE*>(f.current.data()), nullptr, u"Fuzz") != 1)
      std::abort();
    atexit([] {
      for (const char* suffix : {"", "-wal", "-shm"}) unlink((FuzzDatabase() + suffix).c_str());
    });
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
  uint16_t index[5] = {0, 0, 0, 0, 0xBEEF};
  usr_ReadFavoriteIndex(p.printer, p.model, index, 4);
  if (index[4] != 0xBEEF) __builtin_trap();
  if (usr_FindFreeFavoriteSlot(index, 4) > 4) __builtin_trap();
  return 0;
}
