// Until the settings-file reader exists no model has a value store, a form
// list or administrator presets.
#include "settings/model/DMD_StoreBridge.h"

int vst_HasStoreSection(VST_STORE*) { return 0; }
uint32_t vst_GetFormDbValue(DDD_MODEL*, DRV_PRINTER_SETTINGS*) { return 0; }
int ddd_HasFormList(DDD_MODEL*) { return 0; }
int vst_CountEntries(DDD_MODEL*, uint32_t*, int) { return -2; }
int vst_FindEntry(DDD_MODEL*, int, const void*, int, void*) { return -2; }
int vst_GetEntryByPosition(DDD_MODEL*, uint32_t, int, void*) { return -2; }
int dmd_GetAttrDefault(DDMID, const DMD_VALUE_ATTRS*, uintptr_t*, uint16_t) { return 0; }
