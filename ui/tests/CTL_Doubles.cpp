// The conflict check and the margin check as the engine's tests need
// them, in the shape the engine calls them.
#include "ui/tests/CTL_Doubles.h"

#include <cstring>

#include "platform/globalmem/GlobalMem.h"
#include "platform/msgbox/MessageBox.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/UI_Pending.h"

// Gives tests two checks whose answers they set beforehand in function-local statics. Both records
// live as long as the process, so what one test sets or counts is still there for the next.
// CNF_OnValueChange logs the id, then asks in a box, returns a preset answer, or stores the value
// and hands back a key list; UTL_MarginCheckMessage counts its calls and may hand back a text.
CnfDouble& CNF_Double() {
  static CnfDouble d;
  return d;
}

MarginDouble& Margin_Double() {
  static MarginDouble d;
  return d;
}

namespace {

// GPTR zero-fills the block, so the extra element is the 0 that ends the list: {453, 331} takes 6
// bytes.
uint16_t* Keys(std::initializer_list<DDMID> ids) {
  auto* keys = static_cast<uint16_t*>(GlobalAlloc(GPTR, (ids.size() + 1) * sizeof(uint16_t)));
  size_t n = 0;
  for (DDMID id : ids) keys[n++] = id;
  return keys;
}

char16_t* Copy(const char16_t* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  auto* out = static_cast<char16_t*>(GlobalAlloc(GPTR, (n + 1) * sizeof(char16_t)));
  std::memcpy(out, text, n * sizeof(char16_t));
  return out;
}

bool Store(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id, uint16_t type, const void* value) {
  if (type == DMA_TYPE_STRING) {
    const auto* text = static_cast<const char16_t*>(value);
    uint32_t n = 0;
    while (text[n] != 0) ++n;
    return dma_SetValueEx(id, devmode, settings, type, (n + 1) * 2, text) == DMA_OK;
  }
  // Four bytes are read whatever the type says, so a number must be passed as a uint32_t even
  // under DMA_TYPE_USHORT.
  uint32_t number = *static_cast<const uint32_t*>(value);
  uint16_t current = 0;
  uint32_t size = 0;
  alignas(8) uint8_t raw[8] = {};
  // The write below uses the type and size the setting already has, not the type passed in.
  dma_GetValueEx(id, devmode, settings, &current, &size, raw);
  return dma_SetValueEx(id, devmode, settings, current, size, &number) == DMA_OK;
}

}  // namespace

int CNF_OnValueChange(HWND dialog, CTLCALLCTX* context, const CTLENTRY*, DDD_MODEL*, DRV_DEVMODE* devmode,
                      DRV_PRINTER_SETTINGS* settings, DDMID id, uint16_t type, const void* value, uint16_t** changed,
                      CST_STATE*) {
  CnfDouble& d = CNF_Double();
  d.seen.push_back(id);
  *changed = nullptr;
  if (id == d.asking) {
    if (d.duringBox != nullptr) d.duringBox(context);
    // Nothing is stored before this answer, so Cancel leaves devmode as it was.
    if (MessageBoxW(dialog, u"The setting conflicts.", u"Settings Conflict", MB_OKCANCEL) != IDOK) return 2;
    if (!Store(devmode, settings, id, type, value)) return 1;
    uint32_t v = d.dependentValue;
    // With dependent 0 this write is skipped, and the key list below ends after id.
    if (d.dependent != 0 && !Store(devmode, settings, d.dependent, DMA_TYPE_USHORT, &v)) return 1;
    *changed = Keys({id, d.dependent});
    return 4;
  }
  if (d.answer != 4) return d.answer;
  if (!Store(devmode, settings, id, type, value)) return 1;
  *changed = Keys({id});
  return 4;
}

int UTL_MarginCheckMessage(const RSM_Module*, HANDLE, DDD_MODEL*, DRV_DEVMODE*, int, DRV_PRINTER_SETTINGS*, int,
                           uint32_t, uint32_t, UINT, const UNITSMODE*, HWND, TEXTPAIR** pair) {
  MarginDouble& d = Margin_Double();
  ++d.calls;
  *pair = nullptr;
  if (d.warning == nullptr) return 1;
  *pair = static_cast<TEXTPAIR*>(GlobalAlloc(GPTR, sizeof(TEXTPAIR)));
  (*pair)->text[0] = Copy(d.warning);
  return 1;
}
