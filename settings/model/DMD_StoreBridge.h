// What the settings model asks of the model's settings file: the value
// store, its form list and the administrator's presets.
#pragma once

#include <cstdint>

#include "settings/model/DDD_Model.h"
#include "settings/store/VST_Store.h"

struct DMD_VALUE_ATTRS;

int vst_HasStoreSection(VST_STORE* store);
uint32_t vst_GetFormDbValue(DDD_MODEL* model, DRV_PRINTER_SETTINGS* settings);
int ddd_HasFormList(DDD_MODEL* model);
// kind 1 model papers, 2 added printer forms, 3 both, 4 both less the
// user-defined size.
int vst_CountEntries(DDD_MODEL* model, uint32_t* count, int kind);
// by: 1 code, 2 index, 3 name; what: 1 code, 2 index, 3 pointer to the
// name, 4 width and height (two 32-bit values).
int vst_FindEntry(DDD_MODEL* model, int by, const void* key, int what, void* out);
int vst_GetEntryByPosition(DDD_MODEL* model, uint32_t position, int what, void* out);

int dmd_GetAttrDefault(DDMID id, const DMD_VALUE_ATTRS* record, uintptr_t* variant, uint16_t type);
