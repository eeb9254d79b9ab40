// How each setting behaves: where its default comes from, how a value is
// checked, and how a list selection turns into a value.  Settings that the
// printer model alone describes have a definition without a descriptor;
// the others carry a descriptor whose handler answers some or all of five
// requests.  Also the typed-value helpers the whole model uses.
#pragma once

#include <cstdint>

#include "settings/model/DDD_Model.h"
#include "settings/value/DMA_Value.h"

// Requests a descriptor may serve (bits of its mask).
constexpr uint16_t kDmdReasonDefault = 1;
constexpr uint16_t kDmdReasonValidate = 2;
constexpr uint16_t kDmdReasonListHeader = 4;
constexpr uint16_t kDmdReasonListEntry = 8;
constexpr uint16_t kDmdReasonRange = 16;

constexpr uint16_t kDmdStaticValue = 0x1;
constexpr uint16_t kDmdStaticList = 0x8;

// A list that the descriptor spells out instead of the model (kinds 1, 2,
// 3, 4 and 6; base is the first resource string of kind 2, first and
// second the two values of kind 6).
struct DMD_STATIC_LIST {
  uint16_t kind;
  uint16_t count;
  uint16_t base;
  uint16_t first;
  uint16_t second;
};

// A value, or the address of a text: wide enough for either.
union DMD_STATIC_VALUE {
  uint32_t number;
  const char16_t* text;
};

struct DMD_STATIC_DEFAULT {
  uint16_t flags;
  uint16_t type;
  int32_t length;  // -1: the type's size; for texts the number of characters
  DMD_STATIC_VALUE value;
  const DMD_STATIC_LIST* list;  // with kDmdStaticList
};

// Reason 1: what the handler is given and what it hands back.  value is
// the number itself, or for types 6 and 9 a GlobalAlloc'ed text or font.
struct DMD_ITEM_CALL {
  DRV_PRINTER_SETTINGS* settings;
  const char16_t* deviceName;
  uint16_t type;
  uintptr_t value;
  uint32_t size;
};

// Reasons 2 and 16: the value to check (a number zero-extended to 32 bits,
// or for texts the text's address) and the blocks it came from.
struct DMD_CHECK_CALL {
  const void* value;
  DRV_DEVMODE* devmode;
  DRV_PRINTER_SETTINGS* settings;
};

// A list of names the caller supplies (the stamp names of 298, the font
// names of 305 and 358).
struct DMD_NAME_TABLE {
  uint32_t count;
  const char16_t* const* names;
};

// Reasons 4 and 8.  Reason 4 fills kind and count (title may stay null);
// reason 8 reads index and fills name (GlobalAlloc'ed), value and type.
struct RSM_Module;
struct DMD_LIST_CALL {
  const RSM_Module* module;  // the texts' resource module (null: the library's own)
  DRV_DEVMODE* devmode;
  DRV_PRINTER_SETTINGS* settings;
  const DMD_NAME_TABLE* names;
  uint16_t kind;
  uint32_t count;
  char16_t* title;
  uint32_t index;
  char16_t* name;
  uintptr_t value;
  uint16_t type;
};

using DMD_ITEM_HANDLER = int32_t (*)(DDD_MODEL* model, uint16_t reason, DDMID id, void* call);

struct DMD_ITEM_DESC {
  const DMD_STATIC_DEFAULT* staticDefault;
  DMD_ITEM_HANDLER handler;
  uint32_t mask;
};

struct DMD_ITEM_DEF {
  DDMID id;
  const DMD_ITEM_DESC* desc;  // null: the model alone defines the setting
};

// Block kinds of a group.
constexpr uint16_t kDmdBlockDevmode = 0;
constexpr uint16_t kDmdBlockPartB = 1;
constexpr uint16_t kDmdBlockSettings = 2;
constexpr uint32_t kDmdGroupCount = 12;

const DMD_ITEM_DEF* dmd_FindItemDef(DDMID id);
int dmd_LookupGroup(uint32_t key, uint16_t* count, uint16_t* blockKind, const DMD_ITEM_DEF** defs);
int dmd_ItemHasReason(const DMD_ITEM_DEF* def, uint16_t reasonBit);

// 1 default produced; 2 the model has no default for it; -1 otherwise.
// Texts and fonts are GlobalAlloc'ed (dmd_FreeItemValue).
int dmd_GetItemDefault(DDD_MODEL* model, DDMID id, uint16_t* type, uintptr_t* value, uint32_t* size);
// 1 with the default, else 0 with *status 1 (error) or 2 (no default).
int dmd_ResolveDefault(DDD_MODEL* model, DRV_PRINTER_SETTINGS* settings, const char16_t* deviceName,
                       const DMD_ITEM_DEF* def, uintptr_t* value, uint16_t* type, uint16_t* status);
// As dmd_ResolveDefault, also handing back the value's size in bytes.
int dmd_ResolveDefaultSized(DDD_MODEL* model, DRV_PRINTER_SETTINGS* settings, const char16_t* deviceName,
                            const DMD_ITEM_DEF* def, uintptr_t* value, uint16_t* type, uint32_t* size,
                            uint16_t* status);
int32_t dmd_CallItemHandler(DDD_MODEL* model, DDMID id, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                            uint16_t reason);
// value points at the number, or for texts and fonts at the caller's
// pointer to them.
int dmd_SetItemValue(DDMID id, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, int32_t size, uint16_t type,
                     const void* value);
int dmd_FreeDefaultValue(const DMD_ITEM_DEF* def, uintptr_t value, uint16_t type);
int dmd_FreeItemValue(DDMID id, uintptr_t value, uint16_t type);
int dmd_CopyPrinterItem(DRV_DEVMODE* devmode, DDMID id, DRV_PRINTER_SETTINGS* settings, const char16_t* printerName);
int dmd_GetFieldsMask(DDD_MODEL* model, uint32_t* mask, uint32_t selector);
// The dmFields bit of a public field, 0 for identifiers without one.
uint32_t dmd_FieldBitOf(DDMID id);
struct DMD_NAME_LIST {
  uint32_t count;
  char16_t* list;  // GlobalAlloc'ed, names one after the other, each ended by a null
};
int dmd_GetStampNameList(DDD_MODEL* model, DMD_NAME_LIST* record, DRV_PRINTER_SETTINGS* settings);
int dmd_GetPaperExtentsWithMargins(DDD_MODEL* model, DDD_MODEL* second, uint16_t paperKey, uint16_t* x1,
                                   uint16_t* y1, uint16_t* x2, uint16_t* y2);

int32_t ddd_VariantToInt(uint16_t type, const void* value);
uint32_t ddd_VariantToUInt(uint16_t type, const void* value);
uint32_t ddd_VariantToWord(uint16_t type, const void* value);
int ddd_ValueToVariant(uint16_t type, uintptr_t* variant, const void* value);

