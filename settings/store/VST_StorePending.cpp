// Until the settings-file reader exists every model opens as one without a
// settings file: no path, no attribute record and no value store.
#include "settings/store/VST_Store.h"

char16_t* ddd_GetValueStorePath(DDD_MODEL*) { return nullptr; }
void* ddd_LoadValueAttrFile(const char16_t*, const char16_t*) { return nullptr; }
int ddd_FreeValueAttrs(void*) { return 1; }
VST_STORE* vst_Open(const char16_t*, int) { return nullptr; }
void vst_Close(VST_STORE*) {}
int vst_GetMergeValue(VST_STORE*, int, uint32_t*) { return -1; }
int vst_GetModeValue(VST_STORE*, int, uint32_t*) { return -1; }
