// The raster-library set-up's reads of the printer's settings model.
#include "gfx/rlb/RLB_Model.h"

#include <cstring>

#include "platform/globalmem/GlobalMem.h"
#include "settings/ddd/DDD_Access.h"
#include "settings/ddd/DDD_File.h"
#include "settings/ddd/DDD_Record.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/store/DMD_DefaultsConvert.h"

namespace {
// Wraps the settings model for the raster-library set-up. Functions that read the model open it
// from the printer handle and close it again before returning, so nothing they hand out may depend
// on it staying open.
constexpr uint16_t kOptionRecordKind = 22;
}

char16_t* rlb_ModelDllName(HANDLE printer, uint16_t kind) { return ddd_GetDLLName(printer, kind); }

char16_t* rlb_ModelText(HANDLE printer, uint16_t kind) {
  DDD_MODEL* model = ddd_OpenPrinterModel(printer);
  if (model == nullptr) return nullptr;
  char16_t* text = nullptr;
  // A failed read may still have set text, so it is freed and the caller sees only null.
  if (ddd_GetModelString(model->mainDataFile, kind, &text) != DDD_OK) {
    GlobalFree(text);
    text = nullptr;
  }
  ddd_ClosePrinterModel(model);
  return text;
}

int rlb_ModuleDirectory(char16_t* buffer, DWORD sizeBytes) { return sys_GetModuleDirectory(buffer, sizeBytes); }

int rlb_SystemDirectory(char16_t* buffer, DWORD chars) {
  // This platform has no system folder of its own: the driver's directory
  // stands for it.
  return sys_GetModuleDirectory(buffer, chars * sizeof(char16_t));
}

int rlb_ForEachPairTable(HANDLE printer, void (*fn)(void*, const DCFPAIR*, uint16_t), void* user) {
  DDD_MODEL* model = ddd_OpenPrinterModel(printer);
  if (model == nullptr) return -1;
  const uint16_t records = ddd_GetRecordCount(model->mainDataFile, kOptionRecordKind);
  // With 65535 records the counter wraps to 0 and would stay within the limit for ever; the test
  // for 0 ends the walk.
  for (uint16_t i = 1; i <= records && i != 0; ++i) {
    DDD_RECORD* r = nullptr;
    if (ddd_ReadIndexedRecord(1, model->mainDataFile, model->linkedDataFile, kOptionRecordKind, i, &r) != DDD_OK ||
        r == nullptr) {
      if (r != nullptr) ddd_FreeRecord(&r, kOptionRecordKind);
      continue;
    }
    uint16_t n = 0;
    DCFPAIR* pairs = nullptr;
    // The pairs are freed right after the call, so fn must copy what it wants to keep. A record
    // that cannot be read is skipped without ending the walk.
    if (DCF_ReadPairTable(r, &n, &pairs) == 1) fn(user, pairs, n);
    GlobalFree(pairs);
    ddd_FreeRecord(&r, kOptionRecordKind);
  }
  ddd_ClosePrinterModel(model);
  return 0;
}
