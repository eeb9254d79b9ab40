// Administrator presets of the settings file: per feature a default, an
// enforced value and how its control is shown, and group switches that
// preset several features at once.
#pragma once

#include <cstdint>

#include "settings/value/DMA_Value.h"

constexpr uint16_t kDmdAttrDefault = 1;
constexpr uint16_t kDmdAttrEnforced = 2;
constexpr uint16_t kDmdAttrHide = 4;
constexpr uint16_t kDmdAttrDimout = 8;
constexpr uint16_t kDmdAttrShow = 16;

struct DMD_ATTR_ENTRY {
  uint16_t id;
  uint32_t value;
  uint16_t flags;
};
struct DMD_ATTR_SWITCH {
  uint16_t group;
  uint32_t value;
};
struct DMD_VALUE_ATTRS {
  uint16_t entryCount;
  uint16_t switchCount;
  DMD_ATTR_ENTRY* entries;
  DMD_ATTR_SWITCH* switches;
};

// One name of a name table: 68 bytes of UTF-16.  Tables end with an empty
// name; their order is that of the built-in tables below.
struct DMD_NAME_ENTRY {
  char16_t name[34];
};
extern const DMD_NAME_ENTRY kDmdAttrItemNames[];   // 30 items
extern const DMD_NAME_ENTRY kDmdAttrValueNames[];  // "on", "off", ...
extern const DMD_NAME_ENTRY kDmdAttrGroupNames[];  // 4 groups

DMD_VALUE_ATTRS* dmd_LoadValueAttrs(const char16_t* section, const char16_t* path, const DMD_NAME_ENTRY* items,
                                    const DMD_NAME_ENTRY* values, const DMD_NAME_ENTRY* groups);
void dmd_FreeValueAttrs(DMD_VALUE_ATTRS* record);
int dmd_LookupValueAttr(DDMID id, const DMD_VALUE_ATTRS* record, uint16_t* flags);
int dmd_IsValueAttrFlag(DDMID id, const DMD_VALUE_ATTRS* record);
// Mode 0 defaults and enforced values, mode 1 only enforced ones.
int dmd_TranslateAttrValue(DDMID id, uint32_t fileValue, uint16_t flags, int mode, uint32_t* stored);
int dmd_GetAttrDefault(DDMID id, const DMD_VALUE_ATTRS* record, uintptr_t* variant, uint16_t type);
int dmd_ApplyValueAttrs(const DMD_VALUE_ATTRS* record, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                        int mode);
