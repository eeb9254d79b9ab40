// The model's settings file: its path beside the driver, the administrator
// attributes read from it and the value store that answers per-model
// overrides of device-mode fields, and the model's form list (its papers
// followed by the printer's other forms that fit the device).
#pragma once

#include <cstdint>

#include "platform/store/Printers.h"
#include "platform/wintypes/WinTypes.h"
#include "settings/value/DMA_Value.h"

struct DDD_MODEL;

// Result codes of the store and the form list.
constexpr int VST_OK = 1;
constexpr int VST_ERR_NULL = -1;
constexpr int VST_ERR_INDEX = -2;
constexpr int VST_ERR_MEMORY = -3;
constexpr int VST_ERR_NO_PAIR = -4;
constexpr int VST_ERR_VALUE = -5;
constexpr int VST_ERR_BAD = -100;

struct VST_PAIR {
  int32_t driverValue;
  int32_t windowsValue;
  uint8_t differs;
};

struct VST_ENTRY {
  uint16_t id;
  int32_t changed;
  int16_t merge;
  int16_t defaultValue;
  int16_t mode;
  int16_t windowsValue;
  uint16_t pairCount;
  VST_PAIR* pairs;
};

constexpr uint16_t kVstEntryCount = 6;

struct VST_STORE {
  int32_t found;
  uint8_t formDbMode;
  uint16_t entryCount;
  VST_ENTRY* entries;
};

struct VST_FORM {
  uint16_t index;
  char16_t name[64];
  int32_t width, height;
  uint16_t code;
  int32_t left, top, right, bottom;
};

struct VST_FORM_LIST {
  VST_FORM* records;
  uint16_t modelCount;
  uint16_t printerCount;
};

// ---- the settings-file reader (wide texts; results GlobalFree) ----------
DWORD vst_GetFileSize(const char16_t* path);
int vst_HasSection(const char16_t* path, const char16_t* section);
// Lines each ended by a zero, the list by a second one; null for a missing
// file or an empty section.
char16_t* vst_ReadSection(const char16_t* path, const char16_t* section);
// The name with " ", "-" and "/" made "_" when the file has that section,
// else "default".  size: the file's size (0: looked up).
char16_t* vst_ResolveSection(const char16_t* name, const char16_t* path, DWORD size);
char16_t* vst_ReadSectionResolved(const char16_t* path, const char16_t* name);
char16_t* vst_ReadKey(const char16_t* sectionName, const char16_t* path, const char16_t* key);
// The number (from 1) of the first (last 0) or last (last != 0) line at or
// after start that begins with prefix and holds more; its rest in *value.
int vst_FindLine(int start, int last, const char16_t* text, const char16_t* prefix, char16_t** value);

// ---- the value store ------------------------------------------------------
VST_STORE* vst_Open(const char16_t* path, int number);
void vst_Close(VST_STORE* store);
int vst_HasStoreSection(const VST_STORE* store);
int vst_GetEntry(VST_STORE* store, VST_ENTRY** entry, int index);
// 1 with the attribute, -1 for a null argument, -2 for an entry without
// one.
int vst_GetMergeValue(VST_STORE* store, int index, uint32_t* value);
int vst_GetModeValue(VST_STORE* store, int index, uint32_t* value);
int vst_MapWindowsValue(const VST_ENTRY* entry, int32_t windowsValue, int32_t* driverValue);
int vst_ConvertDevmode(VST_STORE* store, DRV_DEVMODE* devmode);
int vst_AdjustFields(VST_STORE* store, uint32_t fields, uint32_t* out);
int vst_MergeFields(VST_STORE* store, uint32_t fields, int32_t collate, uint32_t* out);
uint32_t vst_GetFormDbValue(DDD_MODEL* model, DRV_PRINTER_SETTINGS* settings);

// ---- the form list (sizes handed out in tenths of a millimetre) ---------
int vst_BuildFormList(HANDLE printer, DDD_MODEL* model, DRV_PRINTER_SETTINGS* settings);
int ddd_HasFormList(DDD_MODEL* model);
constexpr int kVstCountModel = 1;
constexpr int kVstCountPrinter = 2;
constexpr int kVstCountBoth = 3;
constexpr int kVstCountBothLessUser = 4;
int vst_CountEntries(DDD_MODEL* model, uint16_t* count, int kind);
constexpr int kVstByCode = 1;
constexpr int kVstByIndex = 2;
constexpr int kVstByName = 3;
constexpr int kVstWhatCode = 1;
constexpr int kVstWhatIndex = 2;
constexpr int kVstWhatName = 3;
constexpr int kVstWhatSize = 4;
// key: a 16-bit code or index, or a name; out: a 16-bit value, a pointer
// to the name, or two 32-bit values.
int vst_FindEntry(DDD_MODEL* model, int by, const void* key, int what, void* out);
int vst_GetEntryByPosition(DDD_MODEL* model, uint16_t position, int what, void* out);
int vst_GetColumn(DDD_MODEL* model, int what, void** array, uint32_t* bytes, int includeUser, int32_t* userPosition);
int vst_GetEntryInfo(DDD_MODEL* model, uint16_t code, SIZEL* size, SIZEL* printable, SIZEL* leftBottom,
                     SIZEL* rightTop);
int vst_FreeStore(DDD_MODEL* model);

// ---- the settings file and its administrator attributes -----------------
// The settings-file path (GlobalFree), or null.
char16_t* ddd_GetValueStorePath(DDD_MODEL* model);
// The attribute record of the model's section of the file, or null when
// there is no file.
void* ddd_LoadValueAttrFile(const char16_t* modelName, const char16_t* path);
int ddd_FreeValueAttrs(void* record);
char16_t* vst_GetComment(const char16_t* section, const char16_t* path);
// 1 when the file exists.
int vst_FileExists(const char16_t* path);
