// Device-mode defaults, the merge of an application's device mode, the
// consistency rules between related settings, the printer's settings
// block from printer data, and the conversion of device modes and settings
// blocks written by earlier versions of the driver.
#pragma once

#include <cstdint>

#include "platform/wintypes/WinTypes.h"
#include "settings/cst/CST_Resolve.h"
#include "settings/value/DMA_Value.h"

struct DDD_MODEL;
struct RSM_Module;

// ---- defaults --------------------------------------------------------------
DRV_DEVMODE* dmd_AllocDevmode(uint16_t form);
// 1 when every default was written; 0 when any write failed (all defaults
// are still attempted) or a group is missing.
int dmd_BuildDefaults(DDD_MODEL* model, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                      const char16_t* deviceName);
// The job settings the rendering driver refuses as 0 (orientation,
// two-sided, pages a sheet, resolution) that a mode leaves 0 get the value
// a printer without the feature has; false when one cannot be read or
// written.  dmd_BuildDefaults ends with it.
bool dmd_FillJobFallbacks(DRV_DEVMODE* devmode);
// Writes a default as dmd_ResolveDefault hands it out; a number of another
// type than the item's goes in with the item's own type.
int dmd_WriteItemDefault(DDMID id, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, uint16_t type,
                         uintptr_t value);
int dmd_ApplyItemDefault(DDD_MODEL* model, DRV_DEVMODE* devmode, DDMID id, DRV_PRINTER_SETTINGS* settings);

// The constraint resolver as the defaults run reaches it.  Tests install
// their own table; null puts the real resolver back.
struct DMD_RESOLVER_OPS {
  CST_STATE* (*allocState)();
  int (*freeState)(CST_STATE* state);
  void (*resetState)(CST_STATE* state);
  uint16_t (*resolve)(int mode, HANDLE printer, DDD_MODEL* model, DRV_DEVMODE* devmode,
                      DRV_PRINTER_SETTINGS* settings, const uint16_t* filter, DDMID changed, uint32_t valueType,
                      const void* value, CST_STATE* state, uint16_t** outList, int ruleSelector);
};
void dmd_SetResolverOps(const DMD_RESOLVER_OPS* ops);

constexpr uint32_t kDmdLoopEntries = 100;
// 1 done, 2 a setting changed (call again with the same loop record and
// last-changed identifier; *changed then holds the GlobalAlloc'ed list of
// identifiers to refresh), -1 error.
int dmd_SetDefaults(const RSM_Module* module, const char16_t* printerName, DDD_MODEL* model, DRV_DEVMODE* devmode,
                    DRV_PRINTER_SETTINGS* settings, uint16_t** changed, uint16_t loop[kDmdLoopEntries],
                    DDMID* lastChanged);

// ---- merge and consistency -------------------------------------------------
constexpr uint16_t kDmdMergeAgainstModel = 2;
constexpr uint16_t kDmdMergeValueAlone = 16;
int dmd_MergeDevmode(DDD_MODEL* model, DRV_DEVMODE* output, DRV_DEVMODE* input, DRV_PRINTER_SETTINGS* settings,
                     const char16_t* printerName, uint16_t reason, int useValueStore);
int dmd_MergeDevmodeTraced(DDD_MODEL* model, DRV_DEVMODE* output, DRV_DEVMODE* input,
                           DRV_PRINTER_SETTINGS* settings, const char16_t* printerName, uint16_t reason);
int dmd_MergeDevmodePlain(DDD_MODEL* model, DRV_DEVMODE* output, DRV_DEVMODE* input,
                          DRV_PRINTER_SETTINGS* settings, const char16_t* printerName, uint16_t reason);
int dmd_CheckItemGroup(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings);
// Each of settings 258-265 that lies outside its range takes its default
// (dmd_ApplyItemDefault): 258 is checked by its item definition, the
// numbers against the smallest and largest option value of the model's
// feature (without a model or feature a number stands), 259 is a text and
// stands.  0 only when a read or write fails.
int dmd_CheckRange258(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDD_MODEL* model = nullptr);
int dmd_SyncSourceFromPrivate(DRV_PRINTER_SETTINGS* settings, DRV_DEVMODE* devmode);
int dmd_SyncSourceToPrivate(DRV_PRINTER_SETTINGS* settings, DRV_DEVMODE* devmode);
int dmd_CheckTTOption(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID changed);
int dmd_CheckICMMethod(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings);
int dmd_CheckItem345(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings);
int dmd_SyncFieldsBit1324(DRV_DEVMODE* devmode);
int dmd_SyncFieldsBit1331(DRV_DEVMODE* devmode);
int dmd_ColorFromItems(uint16_t type345, uint32_t value345, uint16_t type270, uint32_t value270, uint16_t* dmColor);

// ---- printer settings ------------------------------------------------------
constexpr uint16_t kPsLayoutCurrent = 0x5238;
constexpr uint16_t kPsContentCurrent = 0x1003;
int dmd_GetPrinterSettings(HANDLE printer, DRV_PRINTER_SETTINGS* settings, DDD_MODEL* model);
extern "C" __attribute__((visibility("default"))) BOOL GetUpgradedPrinterData(HANDLE printer, BYTE* buffer,
                                                                              DWORD* size, void* unused);
int usr_InitPrinterSettings(HANDLE printer, DRV_PRINTER_SETTINGS* settings, DDD_MODEL* model, int flag);
int ddd_IsModelPaperCode(HANDLE printer, uint16_t code);
int ddd_FindFormOption(HANDLE printer, uint32_t formIndex, uint16_t* code);
char16_t* ddd_GetDLLName(HANDLE printer, uint16_t kind);
char16_t* sys_GetModelUserModeName(HANDLE printer);
int sys_SetUserModeDriverFlag(HANDLE printer);
// 0 with the effective value (value: at least 4 bytes, texts as their
// address in 8), 3 on failure.
int sys_GetSettingFieldValueEx(DDMID id, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, uint16_t* type,
                               uint32_t* size, void* value);
int32_t sys_GetSettingFieldValue(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id);

// ---- conversion between versions -----------------------------------------
struct DMC_DM_VERSION {
  uint16_t size;
  uint16_t specVersion;
  uint16_t driverExtra;
  uint16_t layout;   // 257
  uint16_t content;  // 258
  char16_t modelName[32];
};
struct DMC_PS_VERSION {
  uint16_t content;    // 8203
  uint16_t layout;     // 8204
  uint16_t size;       // 8202
  uint16_t modelCode;  // 5137
};
constexpr int kDmcRebuild = 1;
constexpr int kDmcCopy = 2;
constexpr int kDmcConvert = 3;
constexpr int kDmcTwoStage = 4;
int dmc_CompareDevmodeVersions(const DMC_DM_VERSION& old, const DMC_DM_VERSION& current);
int dmc_ComparePrinterSettingsVersions(const DMC_PS_VERSION& old, const DMC_PS_VERSION& current);

// 1 copied, 2 rebuilt from defaults, 0 converted, -1 failure.  old: at
// least the short form of 1576 bytes.
int dmc_ConvertDevmode(const DRV_DEVMODE* old, DRV_DEVMODE* output, const char16_t* deviceName, DDD_MODEL* model);
// oldBytes: the real size of the old data (public part, part A and the
// part B that follows them).  output: the full form.
int dmc_ConvertStoredDevmode(HANDLE printer, const BYTE* old, uint32_t oldBytes, DRV_DEVMODE* output);
// As dmc_ConvertDevmode for an old device mode of oldBytes bytes; reads
// nothing beyond them.
int dmc_ConvertDevmodeSized(const BYTE* old, uint32_t oldBytes, DRV_DEVMODE* output, const char16_t* deviceName,
                            DDD_MODEL* model, HANDLE printer);
int dmc_ConvertPrinterSettings(const DRV_PRINTER_SETTINGS* old, DRV_PRINTER_SETTINGS* output, DDD_MODEL* model);
int dmd_SetModelDefaults(HANDLE printer, DDD_MODEL* model, DRV_PRINTER_SETTINGS* settings, uint8_t record[980]);
int dmc_ApplyConversionTable(DRV_PRINTER_SETTINGS* settings, const uint8_t record[980], int selector);

// ---- the conversion request ------------------------------------------------
constexpr int kDmcModeConvert = 1;
constexpr int kDmcModeDefault = 4;
int dmc_ConvertForPrinter(const char16_t* printerName, DDD_MODEL* model, DRV_DEVMODE* source,
                          DRV_DEVMODE* destination, uint32_t* size, int mode);
