// Fuzzes every conversion call that takes a caller's block: the input is
// an old device mode of exactly that many bytes (as read from the store,
// with its part B, and as the spooler's conversion request hands it over
// in a block of the size its header claims), an application's device mode
// merged onto the defaults, and, padded to its size, an old settings block
// and a user-setting record applied to one.  Beyond the sanitizers: the
// output must be a device mode of today or the defaults, whatever the
// input holds, and a conversion request with too small a size leaves the
// caller's block untouched.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "platform/store/Printers.h"
#include "platform/store/StoreAdmin.h"
#include "settings/model/DDD_Model.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/DMD_PrinterDefaults.h"
#include "settings/store/fuzz/STO_FuzzPrinter.h"

namespace {

HANDLE fuzzPrinter = 0;

DDD_MODEL* FuzzModel() {
  static DDD_MODEL* model = [] {
    fuzzPrinter =
        STO_OpenFuzzPrinter("fuzz_convert", std::string(DDD_FIXTURES) + "/VC5200.DDD", u"Vor Colour 5200");
    DDD_MODEL* m = ddd_OpenPrinterModel(fuzzPrinter);
    if (m == nullptr) std::abort();
    return m;
  }();
  return model;
}

uint32_t U16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8); }

// A device mode of today, or the defaults: what every converted output
// must be.
void ExpectPrintable(const std::vector<uint8_t>& out, int r, int copied) {
  auto* dm = reinterpret_cast<DRV_DEVMODE*>(const_cast<uint8_t*>(out.data()));
  if (r != copied && dmd_CheckPrintable(dm) != 1) __builtin_trap();
}

// The spooler's request converts the caller's device mode, which is only
// as long as its header says (never shorter than the short form).
void ConvertRequest(DDD_MODEL* model, const uint8_t* data, size_t size) {
  const uint32_t claimed = size >= 72 ? U16(data + 68) + U16(data + 70) : 0;
  std::vector<uint8_t> source(std::max<uint32_t>(std::min(claimed, kDevmodeFullSize), kDevmodeShortSize), 0);
  std::copy(data, data + std::min(size, source.size()), source.begin());
  auto* in = reinterpret_cast<DRV_DEVMODE*>(source.data());
  // Too small a block: the size needed comes back and nothing is written.
  const uint32_t small = size == 0 ? 0 : static_cast<uint32_t>(data[0]) % kDevmodeShortSize;
  std::vector<uint8_t> tiny(small + 1, 0x5A);
  uint32_t bytes = small;
  if (dmc_ConvertForPrinter(u"Fuzz", model, in, reinterpret_cast<DRV_DEVMODE*>(tiny.data()), &bytes,
                            kDmcModeConvert) != -1 ||
      bytes != kDevmodeShortSize)
    __builtin_trap();
  for (uint8_t b : tiny)
    if (b != 0x5A) __builtin_trap();
  for (int mode : {kDmcModeConvert, kDmcModeDefault}) {
    std::vector<uint8_t> out(kDevmodeFullSize, 0);
    bytes = kDevmodeShortSize;
    const int r = dmc_ConvertForPrinter(u"Fuzz", model, in, reinterpret_cast<DRV_DEVMODE*>(out.data()), &bytes, mode);
    if (r == -2) continue;
    if (r < 0 || r > 3 || bytes != kDevmodeShortSize) __builtin_trap();
    if (mode == kDmcModeDefault || r != 2) {
      if (dmd_CheckPrintable(reinterpret_cast<DRV_DEVMODE*>(out.data())) != 1) __builtin_trap();
    }
  }
}

// The device mode as read back from the store: exactly the bytes stored.
void ConvertStored(const uint8_t* data, size_t size) {
  const std::unique_ptr<uint8_t[]> old(new uint8_t[size != 0 ? size : 1]);
  std::memcpy(old.get(), data, size);
  std::vector<uint8_t> out(kDevmodeFullSize, 0);
  const int r = dmc_ConvertStoredDevmode(fuzzPrinter, old.get(), static_cast<uint32_t>(size),
                                         reinterpret_cast<DRV_DEVMODE*>(out.data()));
  if (r < -1 || r > 2) __builtin_trap();
  if (r != -1) ExpectPrintable(out, r, 1);
}

// An application's device mode, in the full form, merged onto the
// defaults.
void Merge(DDD_MODEL* model, const uint8_t* data, size_t size) {
  DRV_DEVMODE* output = dmd_AllocDevmode(0);
  auto* settings = static_cast<DRV_PRINTER_SETTINGS*>(GlobalAlloc(GPTR, kPrinterSettingsSize));
  std::vector<uint8_t> input(kDevmodeFullSize, 0);
  std::copy(data, data + std::min(size, input.size()), input.begin());
  if (output != nullptr && settings != nullptr && dmd_BuildDefaults(model, output, settings, u"Fuzz") == 1) {
    const int r = dmd_MergeDevmode(model, output, reinterpret_cast<DRV_DEVMODE*>(input.data()), settings, u"Fuzz",
                                   static_cast<uint16_t>(size % 2 == 0 ? 2 : 16), static_cast<int>(size % 3 != 0));
    if (r != 0 && r != 1) __builtin_trap();
  }
  GlobalFree(settings);
  GlobalFree(output);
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
  ConvertStored(data, size);
  ConvertRequest(model, data, size);
  Merge(model, data, size);
  std::vector<uint8_t> block(kPrinterSettingsSize, 0);
  std::copy(data, data + std::min<size_t>(size, block.size()), block.begin());
  std::vector<uint8_t> converted(kPrinterSettingsSize, 0);
  const int s = dmc_ConvertPrinterSettings(reinterpret_cast<DRV_PRINTER_SETTINGS*>(block.data()),
                                           reinterpret_cast<DRV_PRINTER_SETTINGS*>(converted.data()), model);
  if (s < 0 || s > 2) __builtin_trap();
  // A user-setting record laid over the settings block, each way the
  // selector chooses.
  std::vector<uint8_t> record(980, 0);
  std::copy(data, data + std::min<size_t>(size, record.size()), record.begin());
  for (int selector = 0; selector <= 3; ++selector) {
    const int a = dmc_ApplyConversionTable(reinterpret_cast<DRV_PRINTER_SETTINGS*>(converted.data()), record.data(),
                                           selector);
    if (a != 0 && a != 1) __builtin_trap();
  }
  return 0;
}
