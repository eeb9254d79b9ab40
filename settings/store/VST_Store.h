// The model's settings file: its path beside the driver, the administrator
// attributes read from it and the value store that answers per-model
// overrides of device-mode fields.
#pragma once

#include <cstdint>

struct DDD_MODEL;
struct VST_STORE;

// The settings-file path (GlobalFree), or null.
char16_t* ddd_GetValueStorePath(DDD_MODEL* model);
// The attribute record of the model's section of the file, or null when
// there is no file.
void* ddd_LoadValueAttrFile(const char16_t* modelName, const char16_t* path);
int ddd_FreeValueAttrs(void* record);

VST_STORE* vst_Open(const char16_t* path, int number);
void vst_Close(VST_STORE* store);
// 1 with the attribute, -1 for a null argument, -2 for an entry without
// one.
int vst_GetMergeValue(VST_STORE* store, int index, uint32_t* value);
int vst_GetModeValue(VST_STORE* store, int index, uint32_t* value);
