// What the page code shares: a setting's value as an unsigned number, the
// kind's own handler run for the control, and the count of a kind's records
// in the data file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/ddd/DDD_Record.h"
#include "settings/model/DDD_Model.h"
#include "settings/model/DMD_ItemDefs.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/CTX_Sheet.h"

// false when the setting cannot be read.
inline bool PG_ReadSetting(const CTLCALLCTX* context, DDMID id, uint32_t* value) {
  uint16_t type = 0;
  uint32_t size = 8;
  uint64_t raw = 0;
  if (context == nullptr || dma_GetValueEx(id, context->devmode, context->settings, &type, &size, &raw) != 0)
    return false;
  *value = ddd_VariantToUInt(type, &raw);
  return true;
}

inline int PG_RunDefault(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const CTLPROC handler = CTX_GetCtlHandler(context);
  return handler != nullptr ? handler(context, event, wParam, lParam) : 0;
}

// Records 1, 2, ... of the kind until the first that cannot be read.
inline uint32_t PG_CountRecords(DDD_MODEL* model, uint16_t kind) {
  uint32_t n = 0;
  for (; model != nullptr; ++n) {
    DDD_RECORD* r = nullptr;
    if (ddd_ReadIndexedRecord(0, model->mainDataFile, model->linkedDataFile, kind, static_cast<uint16_t>(n + 1), &r) !=
            DDD_OK ||
        r == nullptr)
      break;
    ddd_FreeRecord(&r, DDD_OWN_KIND);
  }
  return n;
}
