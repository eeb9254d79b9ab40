// The constraint resolver: what follows from changing one setting, decided
// from the built-in dependencies and the data file's rules.  The defaults
// builder, the capability handlers and the sheets all resolve through here.
#pragma once

#include <cstdint>

#include "platform/wintypes/WinTypes.h"
#include "settings/value/DMA_Value.h"

struct DDD_MODEL;

// A growable list: count entries, stored inline until they no longer fit,
// then in a heap array that `items` designates.
struct CST_STATE {
  uint16_t outcome;
  uint16_t conflictMask;
  uint16_t ruleCountA;
  uint16_t ruleInlineA[8];
  uint16_t* ruleListA;
  uint16_t ruleCountB;
  uint16_t ruleInlineB[8];
  uint16_t* ruleListB;
  uint16_t affectedCount;
  uint16_t affectedInline[20];
  uint16_t* affectedList;
};

CST_STATE* cst_AllocState();
int cst_FreeState(CST_STATE* state);
void cst_ResetState(CST_STATE* state);
// A control entry's state of 1 (fixed on) or 6 (hidden) stands; any other
// takes the option's resolved code.
void cst_InitRuleState(uint16_t* state, uint16_t resolved);

// Twelve arguments in the order every caller passes them; *outList gets a
// GlobalAlloc'ed, 0-terminated list of DDMIDs to refresh, or null.
uint16_t cst_Resolve(int mode, HANDLE printer, DDD_MODEL* model, DRV_DEVMODE* devmode,
                     DRV_PRINTER_SETTINGS* settings, const uint16_t* filter, DDMID changed,
                     uint32_t valueType, const void* value, CST_STATE* state, uint16_t** outList,
                     int ruleSelector);

// ---- lists and outcomes --------------------------------------------------
constexpr uint16_t kCstInlineRules = 8;
constexpr uint16_t kCstInlineAffected = 20;
constexpr uint16_t kCstInlineOut = 10;

// Pseudo identifiers of the watermark pages.
constexpr DDMID kCstStampAdd = 36865;
constexpr DDMID kCstStampSelect = 36866;
constexpr DDMID kCstStampRemove = 36867;
constexpr int kCstStampLimit = 32;

// 0 added or already there, 1 missing list or count, 2 out of memory.  A
// list outgrowing its inline array moves to a GlobalAlloc'ed one.
uint16_t cst_AddID(DDMID id, uint16_t inlineCapacity, uint16_t** list, uint16_t* count);
uint16_t cst_AddIDs(const uint16_t* ids, uint16_t inlineCapacity, uint16_t** list, uint16_t* count, uint16_t n);
// Replaces *outcome by code only when code ranks higher.
void cst_RaiseOutcome(uint16_t* outcome, uint16_t code);
// The rank of an outcome code, 0 for codes outside the table.
int cst_OutcomePriority(uint16_t code);
// 0, or 2 when memory runs out (the copy is then reset); 1 for null states.
uint16_t cst_CopyState(CST_STATE* to, const CST_STATE* from);

// The model and the settings that every step reads.
struct CST_CONTEXT {
  DDD_MODEL* model;
  DRV_DEVMODE* devmode;
  DRV_PRINTER_SETTINGS* settings;
};

// The changed setting.  number holds a numeric value as its type's bytes
// at the start; text the address of a text value; has is false when no
// value was given.
struct CST_CHANGE {
  DDMID id;
  uint16_t type;
  bool has;
  uint32_t number;
  const char16_t* text;
};
// Builds the change from cst_Resolve's (type, value) pair.
CST_CHANGE cst_MakeChange(DDMID id, uint32_t type, const void* value);
// The address cst_CompareValue and the model's lookups take for it.
const void* cst_ChangeValue(const CST_CHANGE* change);

uint16_t cst_ResolveDependency(HANDLE printer, const CST_CONTEXT* context, const CST_CHANGE* change,
                               const CST_STATE* previous, CST_STATE* state, uint16_t** outList,
                               uint16_t* outCount);
uint16_t cst_AddRelatedIDs(CST_STATE* state, DDMID changed);
uint16_t cst_ResolveEach(const CST_CONTEXT* context, HANDLE printer, const uint16_t* ids, uint16_t count);
uint16_t cst_CheckStampRule(HANDLE printer, DDD_MODEL** model, const uint16_t* idRecord, void* ignored,
                            uint16_t* out);
