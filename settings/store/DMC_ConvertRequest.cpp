// The spooler's device-mode conversion request: convert a device mode of
// another driver version, or produce the driver's default device mode.
#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"
#include "platform/store/Printers.h"
#include "settings/model/DMD_PaperResolve.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/DMD_PrinterDefaults.h"

int dmc_ConvertForPrinter(const char16_t* printerName, DDD_MODEL* model, DRV_DEVMODE* source,
                          DRV_DEVMODE* destination, uint32_t* size, int mode) {
  if (size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -2;
  }
  if (model == nullptr || (mode != kDmcModeConvert && mode != kDmcModeDefault)) return -2;
  const uint32_t needed = dmd_GetDevmodeSize(1);
  if (*size < needed) {
    *size = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return -1;
  }
  *size = needed;
  if (mode == kDmcModeConvert) {
    if (source == nullptr || destination == nullptr) return -2;
    switch (dmc_ConvertDevmode(source, destination, printerName, model)) {
      case 0: return 1;
      case 1: return 2;
      case 2: return 3;
      default: return -2;
    }
  }
  if (destination == nullptr) return -2;
  DRV_DEVMODE* built = dmd_AllocDevmode(0);
  if (built == nullptr) return -2;
  const bool defaults = dmd_BuildDefaults(model, built, nullptr, printerName) == 1;
  bool ok = false, opened = false;
  auto* settings = static_cast<DRV_PRINTER_SETTINGS*>(GlobalAlloc(GPTR, kPrinterSettingsSize));
  HANDLE printer = 0;
  if (settings != nullptr && printerName != nullptr && OpenPrinterW(printerName, &printer, nullptr)) {
    opened = true;
    ok = dmd_GetPrinterSettings(printer, settings, model) == 1 &&
         dmd_CheckPaperSize(model, printerName, built, settings) != 0;
    ClosePrinter(printer);
  }
  GlobalFree(settings);
  // The defaults reach the caller also when the printer's own settings
  // could not be read; the result tells which.
  dmd_CopyDevmode(destination, built, 1);
  GlobalFree(built);
  return defaults && opened && ok ? 3 : -2;
}
