// The saved-settings calls of the sheet session, until the feature is
// built: bookkeeping only.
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
  FAV_FreeState(session);
  void* state = GlobalAlloc(GPTR, sizeof(FAV_STATE));
  if (state == nullptr) return 0;
  CTX_SetFavState(session, state);
  return 1;
}

void FAV_FreeState(UISESSION* session) {
  if (session == nullptr || CTX_GetFavState(session) == nullptr) return;
  GlobalFree(CTX_GetFavState(session));
  CTX_SetFavState(session, nullptr);
}

int FAV_StoreLastUsed(UISESSION* session, DRV_DEVMODE*, DRV_PRINTER_SETTINGS*, uint32_t) {
  FAV_FreeState(session);
  return 1;
}
