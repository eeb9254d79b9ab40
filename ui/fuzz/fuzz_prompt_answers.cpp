// Fuzzes the reading of the print-prompt component's answers: the input is
// the answer buffer an outside component filled, read into a device mode of
// a printer of the sheet model.  Whatever the component wrote, the reader
// stays within the buffer and answers 1 or 0, and 1 only when each of the
// three items holds a text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sysinfo/SysInfo.h"
#include "settings/model/DDD_Model.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/fuzz/STO_FuzzPrinter.h"
#include "settings/value/DMA_Value.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/DOC_Prompt.h"

namespace {

struct FuzzPrinter {
  DDD_MODEL* model = nullptr;
  std::vector<uint8_t> defaults = std::vector<uint8_t>(kDevmodeFullSize, 0);
};

FuzzPrinter& Printer() {
  static FuzzPrinter p = [] {
    FuzzPrinter f;
    SYSI_SetModuleDirectory(VORRES_DIR);
    const HANDLE printer =
        STO_OpenFuzzPrinter("fuzz_prompt_answers", std::string(DDD_FIXTURES) + "/VS1000.DDD", u"Vor Sheet 1000");
    f.model = ddd_OpenPrinterModel(printer);
    if (f.model == nullptr ||
        dmd_BuildDefaults(f.model, reinterpret_cast<DRV_DEVMODE*>(f.defaults.data()), nullptr, u"Fuzz") != 1)
      std::abort();
    return f;
  }();
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzPrinter& p = Printer();
  std::vector<uint8_t> mode = p.defaults;
  std::vector<uint8_t> settings(kPrinterSettingsSize, 0);
  auto* dm = reinterpret_cast<DRV_DEVMODE*>(mode.data());
  auto* ps = reinterpret_cast<DRV_PRINTER_SETTINGS*>(settings.data());
  // The component's buffer, exactly as long as it wrote.
  const std::vector<char> answers(data, data + size);
  const int r = PPT_ParseComResult(answers.data(), answers.size(), dm, ps, p.model->mainDataFile);
  if (r != 0 && r != 1) __builtin_trap();
  if (r == 1)
    for (DDMID id : {5174, 5176, 5175})
      if (dma_GetValuePointer(dm, ps, id) == nullptr) __builtin_trap();
  return 0;
}
