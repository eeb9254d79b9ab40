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

// Twelve arguments in the order every caller passes them; *outList gets a
// GlobalAlloc'ed, 0-terminated list of DDMIDs to refresh, or null.
uint16_t cst_Resolve(int mode, HANDLE printer, DDD_MODEL* model, DRV_DEVMODE* devmode,
                     DRV_PRINTER_SETTINGS* settings, const uint16_t* filter, DDMID changed,
                     uint32_t valueType, const void* value, CST_STATE* state, uint16_t** outList,
                     int ruleSelector);
