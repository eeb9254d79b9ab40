// Until the resolver lands no state can be made, so every caller fails at
// its first step the way it does when memory runs out.
#include "settings/cst/CST_Resolve.h"

CST_STATE* cst_AllocState() { return nullptr; }
int cst_FreeState(CST_STATE* state) { return state != nullptr ? 1 : 0; }
void cst_ResetState(CST_STATE*) {}
uint16_t cst_Resolve(int, HANDLE, DDD_MODEL*, DRV_DEVMODE*, DRV_PRINTER_SETTINGS*, const uint16_t*, DDMID,
                     uint32_t, const void*, CST_STATE*, uint16_t** outList, int) {
  if (outList != nullptr) *outList = nullptr;
  return 1;
}
