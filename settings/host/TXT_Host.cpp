// The host services the settings model calls while it checks rules.
#include "settings/host/TXT_Host.h"

#include <cstring>

#include "platform/globalmem/GlobalMem.h"
#include "settings/model/DDD_Model.h"
#include "settings/value/DMA_Wrap.h"

namespace {

// Forwards the conflict boxes through one process-wide table of functions, which starts with
// defaults that show nothing and answer 1, so a box may be called before any are installed. Beside
// them it writes a rule's value into the settings being edited and replaces a marker in such a
// value with a default from the model. A marker has to be resolved before its value is stored,
// because storing passes the number on as it stands.
int CstTxtNotBuiltNotice(HWND, DDD_MODEL*, void*, const char16_t*, uint32_t, uint32_t, void*) { return 1; }
int CstTxtNotBuiltConfirm(HWND, DDD_MODEL*, void*, const char16_t*, const char16_t*, uint32_t, uint32_t, void*) {
  return 1;
}
int CstTxtNotBuiltRecord(HWND, DDD_MODEL*, void*, void*) { return 1; }
int CstTxtNotBuiltPrompt(uint32_t, void*, void*, void*, uint32_t, uint32_t, uint32_t, const uint16_t*) { return 1; }

// The entries are positional and must follow the order of the members in TXT_SERVICES.
constexpr TXT_SERVICES kTxtDefaults = {CstTxtNotBuiltNotice, CstTxtNotBuiltConfirm, CstTxtNotBuiltRecord, CstTxtNotBuiltRecord,
                                       CstTxtNotBuiltRecord, CstTxtNotBuiltRecord,  CstTxtNotBuiltPrompt};
// No entry is ever null: the table starts as a copy of the defaults and CstTxtTake keeps it
// filled, so the forwarders call without a check.
TXT_SERVICES g_txtServices = kTxtDefaults;

template <typename F>
void CstTxtTake(F* slot, F given, F fallback) {
  *slot = given != nullptr ? given : fallback;
}

}  // namespace

void txt_SetServices(const TXT_SERVICES* s) {
  if (s == nullptr) {
    g_txtServices = kTxtDefaults;
    return;
  }
  // A null entry goes back to its default and not to the box installed before, so a partly filled
  // table resets the others. A box added to TXT_SERVICES needs its own line here to be installed.
  CstTxtTake(&g_txtServices.conflictNotice, s->conflictNotice, kTxtDefaults.conflictNotice);
  CstTxtTake(&g_txtServices.conflictConfirm, s->conflictConfirm, kTxtDefaults.conflictConfirm);
  CstTxtTake(&g_txtServices.conflictNoticeFixed, s->conflictNoticeFixed, kTxtDefaults.conflictNoticeFixed);
  CstTxtTake(&g_txtServices.conflictConfirmOption, s->conflictConfirmOption, kTxtDefaults.conflictConfirmOption);
  CstTxtTake(&g_txtServices.conflictNoticeRange, s->conflictNoticeRange, kTxtDefaults.conflictNoticeRange);
  CstTxtTake(&g_txtServices.conflictGroupNotice, s->conflictGroupNotice, kTxtDefaults.conflictGroupNotice);
  CstTxtTake(&g_txtServices.conflictPrompt, s->conflictPrompt, kTxtDefaults.conflictPrompt);
}

int TXT_ConflictNotice(HWND owner, DDD_MODEL* model, void* data, const char16_t* text, uint32_t f1, uint32_t f2,
                       void* record) {
  return g_txtServices.conflictNotice(owner, model, data, text, f1, f2, record);
}
int TXT_ConflictConfirm(HWND owner, DDD_MODEL* model, void* data, const char16_t* t1, const char16_t* t2,
                        uint32_t f1, uint32_t f2, void* record) {
  return g_txtServices.conflictConfirm(owner, model, data, t1, t2, f1, f2, record);
}
int TXT_ConflictNoticeFixed(HWND owner, DDD_MODEL* model, void* data, void* record) {
  return g_txtServices.conflictNoticeFixed(owner, model, data, record);
}
int TXT_ConflictConfirmOption(HWND owner, DDD_MODEL* model, void* data, void* record) {
  return g_txtServices.conflictConfirmOption(owner, model, data, record);
}
int TXT_ConflictNoticeRange(HWND owner, DDD_MODEL* model, void* data, void* record) {
  return g_txtServices.conflictNoticeRange(owner, model, data, record);
}
int TXT_ConflictGroupNotice(HWND owner, DDD_MODEL* model, void* settings, void* record) {
  return g_txtServices.conflictGroupNotice(owner, model, settings, record);
}
int TXT_ConflictPrompt(uint32_t flags, void* sheet, void* item, void* control, uint32_t a, uint32_t b, uint32_t c,
                       const uint16_t* list) {
  return g_txtServices.conflictPrompt(flags, sheet, item, control, a, b, c, list);
}

int TXT_StoreValueRecord(const CNFCONTEXT* context, const CNFVALUE* record) {
  // Both blocks are required whichever of them holds the item.
  if (context == nullptr || record == nullptr || context->devmode == nullptr || context->settings == nullptr)
    return 1;
  uint32_t size = 0;
  switch (record->type) {
    case DMA_TYPE_FLAG: case DMA_TYPE_LONG: case DMA_TYPE_ULONG: case DMA_TYPE_FONTLONG: size = 4; break;
    case DMA_TYPE_SHORT: case DMA_TYPE_USHORT: size = 2; break;
    case DMA_TYPE_BYTE: size = 1; break;
    case DMA_TYPE_STRING: {
      const auto* text = static_cast<const char16_t*>(record->value);
      if (text == nullptr) return 1;
      size_t n = 0;
      while (text[n] != 0) ++n;
      // The size is in bytes and includes the terminator: three characters give (3 + 1) * 2 = 8,
      // and an empty text is stored as 2.
      size = static_cast<uint32_t>((n + 1) * 2);
      // Texts travel by the address of the caller's pointer to them.
      return dma_SetValueEx(record->id, context->devmode, context->settings, record->type, size, &text);
    }
    default: return 1;
  }
  if (record->value == nullptr) return 1;
  // The value core reads a number of the item's width from a 32-bit slot.
  uint32_t number = 0;
  // Only the item's own bytes are read from the caller and the rest stay 0. On a little-endian
  // machine a short of -1 therefore arrives as 0x0000FFFF, without sign extension.
  std::memcpy(&number, record->value, size);
  return dma_SetValueEx(record->id, context->devmode, context->settings, record->type, size, &number);
}

int TXT_ResolveMarker(const CNFCONTEXT* context, CNFVALUE* record) {
  if (context == nullptr || record == nullptr || context->model == nullptr) return 1;
  // Tested before the value pointer, so a record of another type answers 0 even when its value is
  // null.
  if (record->type != DMA_TYPE_SHORT && record->type != DMA_TYPE_USHORT) return 0;
  if (record->value == nullptr) return 1;
  uint16_t marker = 0;
  std::memcpy(&marker, record->value, 2);
  if (marker != kTxtMarkerOwnValue && marker != kTxtMarkerPaperValue) return 0;
  // The paper marker takes the default of item 8, whatever item the record names.
  const uint32_t id = marker == kTxtMarkerOwnValue ? record->id : 8u;
  void* block = nullptr;
  uint8_t type = 0;
  const uint16_t rc =
      ddd_GetAdjustedDefault(context->model->mainDataFile, context->model->linkedDataFile, id, &block, &type);
  if (rc != DDD_OK || block == nullptr) {
    // The block belongs to this function after the lookup, so it is freed on the failure path as
    // well as after the copy.
    GlobalFree(block);
    return 1;
  }
  uint16_t value = 0;
  const size_t have = GlobalSize(block);
  // A block of one byte is copied without reading past it; as value starts at 0, a byte of 5 gives
  // 5.
  std::memcpy(&value, block, have < 2 ? have : 2);
  GlobalFree(block);
  // The record is written only once the default is in hand, which is why a failed lookup leaves
  // the marker in place.
  std::memcpy(record->value, &value, 2);
  return 0;
}

void CTX_FreeMem(void* block) {
  if (block != nullptr) GlobalFree(block);
}
