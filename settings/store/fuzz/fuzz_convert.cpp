// Fuzzes the readers of old device modes and settings blocks: the input is
// an old device mode of exactly that many bytes, and, padded to its size,
// an old settings block.  Whatever it holds, the output must be a device
// mode of today or the defaults.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/store/Printers.h"
#include "platform/store/StoreAdmin.h"
#include "settings/model/DDD_Model.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/DMD_PrinterDefaults.h"

namespace {

DDD_MODEL* FuzzModel() {
  static DDD_MODEL* model = [] {
    const std::string db = "/tmp/fuzz_convert_" + std::to_string(getpid()) + ".db";
    unlink(db.c_str());
    setenv("VOR_STORE_DB", db.c_str(), 1);
    STO_Reset();
    const std::string file = std::string(DDD_FIXTURES) + "/VC5200.DDD";
    const std::u16string path(file.begin(), file.end());
    STO_DriverSpec d{u"Vor Colour 5200", nullptr, 3, u"/usr/lib/vor/libvorgfx.so", path.c_str(),
                     u"/usr/lib/vor/libvorui.so", nullptr, nullptr, nullptr, nullptr};
    STO_AddDriver(d);
    STO_PrinterSpec p{u"Fuzz", u"Vor Colour 5200", u"LPT1:", nullptr, nullptr, PRINTER_ATTRIBUTE_LOCAL};
    STO_AddPrinter(p);
    HANDLE printer = 0;
    if (!OpenPrinterW(u"Fuzz", &printer, nullptr)) std::abort();
    DDD_MODEL* m = ddd_OpenPrinterModel(printer);
    if (m == nullptr) std::abort();
    atexit([] {
      const std::string base = "/tmp/fuzz_convert_" + std::to_string(getpid()) + ".db";
      for (const char* suffix : {"", "-wal", "-shm"}) unlink((base + suffix).c_str());
    });
    return m;
  }();
  return model;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DDD_MODEL* model = FuzzModel();
  std::vector<uint8_t> old(data, data + size);
  std::vector<uint8_t> out(kDevmodeFullSize, 0);
  auto* dm = reinterpret_cast<DRV_DEVMODE*>(out.data());
  const int r = dmc_ConvertDevmodeSized(old.data(), static_cast<uint32_t>(old.size()), dm, u"Fuzz", model, 0);
  if (r < 0 || r > 2) __builtin_trap();
  if (r != 1 && dmd_CheckPrintable(dm) != 1) __builtin_trap();
  std::vector<uint8_t> block(kPrinterSettingsSize, 0);
  std::copy(data, data + std::min<size_t>(size, block.size()), block.begin());
  std::vector<uint8_t> converted(kPrinterSettingsSize, 0);
  const int s = dmc_ConvertPrinterSettings(reinterpret_cast<DRV_PRINTER_SETTINGS*>(block.data()),
                                           reinterpret_cast<DRV_PRINTER_SETTINGS*>(converted.data()), model);
  if (s < 0 || s > 2) __builtin_trap();
  return 0;
}
