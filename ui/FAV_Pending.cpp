// The saved-settings, status-monitor and summary calls of the sheet
// session, until their features are built: bookkeeping only.
#include "ui/FAV_Pending.h"

#include "platform/globalmem/GlobalMem.h"
#include "ui/CTX_Sheet.h"

namespace {
// The state the saved-settings feature will keep; a marker until then.
struct FAV_STATE {
  uint32_t entries;
};
}  // namespace

int FAV_CreateState(UISESSION* session) {
  if (session == nullptr) return 0;
  // A state left from an earlier call is freed first, or the new pointer would replace it and leak
  // the memory.
  FAV_FreeState(session);
  void* state = GlobalAlloc(GPTR, sizeof(FAV_STATE));
  if (state == nullptr) return 0;
  CTX_SetFavState(session, state);
  return 1;
}

void FAV_FreeState(UISESSION* session) {
  if (session == nullptr || CTX_GetFavState(session) == nullptr) return;
  GlobalFree(CTX_GetFavState(session));
  // Cleared after freeing, so a second call finds nothing to free.
  CTX_SetFavState(session, nullptr);
}

// The settings and the applied value are not looked at; the state is freed whatever they are.
int FAV_StoreLastUsed(UISESSION* session, DRV_DEVMODE*, DRV_PRINTER_SETTINGS*, uint32_t) {
  FAV_FreeState(session);
  return 1;
}

int SMN_ReadRegistration(HANDLE, DDD_MODEL* model, DRV_DEVMODE*, DRV_PRINTER_SETTINGS*, SMN_Registration** record) {
  if (record == nullptr) return 0;
  *record = nullptr;
  // The caller's pointer is already null here, so a 0 answer never leaves an old record in it.
  if (model == nullptr) return 0;
  *record = static_cast<SMN_Registration*>(GlobalAlloc(GPTR, sizeof(SMN_Registration)));
  // GPTR zeroes the memory, so the counter starts at 0 and the five texts at null, as
  // SUM_FreeTexts needs.
  return *record != nullptr ? 1 : 0;
}

int SMN_Register(HANDLE, DDD_MODEL*, const SMN_Registration* record) { return record != nullptr ? 1 : 0; }
int SMN_Release(HANDLE, DDD_MODEL*) { return 1; }
int SMN_StartTool(HANDLE, HWND, int) { return 1; }

int SMN_WritePrinterData(HANDLE, DDD_MODEL*, char16_t* name) {
  if (name != nullptr) name[0] = 0;
  return 1;
}

void SUM_FreeTexts(SMN_Registration* record) {
  if (record == nullptr) return;
  // The texts go before the record, which holds the only pointers to them used here.
  for (char16_t*& text : record->texts) {
    GlobalFree(text);
    text = nullptr;
  }
  GlobalFree(record);
}

int PG_TextListText(char16_t* text, uint32_t size, HWND, DRV_DEVMODE*, const CTLITEM*, uint32_t) {
  if (text != nullptr && size > 0) text[0] = 0;
  return 0;
}
