// Papers of the model: the paper feature's options link to paper records
// that hold names and extents (tenths of a millimetre).  Lookups by code,
// size or name, the user-defined paper names, the printer's forms checked
// against the model, and the small accessors of option lists.
#pragma once

#include <cstdint>

#include "platform/gdi/Gdi.h"
#include "platform/store/Printers.h"
#include "settings/model/DDD_Model.h"

constexpr uint32_t kDddPaperFeature = 8;

struct DDD_PAPER_INFO {
  uint16_t code;
  uint16_t width;
  uint16_t length;
  char16_t* name;  // GlobalAlloc'ed, released with ddd_FreePaperInfo
};

// A paper as resolved: the key of a search and the result of form matches.
struct DMD_PAPER_SPEC {
  uint16_t code;
  uint16_t width;
  uint16_t length;
  char16_t* name;  // GlobalAlloc'ed copy or null
};

constexpr uint16_t kFindByCode = 1;
constexpr uint16_t kFindBySize = 2;
constexpr uint16_t kFindByName = 3;
constexpr uint16_t kMatchByName = 1;
constexpr uint16_t kMatchByCode = 4;

struct DDD_OPTION_ENTRY {
  void* value;  // texts as GlobalAlloc'ed copies
  char16_t* name;
  HICON icon;
  HPALETTE palette;
};

struct DDD_OPTION_LIST {
  uint16_t id;
  char16_t* title;
  uint16_t kind;
  uint16_t valueType;
  uint32_t count;
  DDD_OPTION_ENTRY* entries;
};

// The record the option of VALUE links to (see DDD_SOUGHT for how values
// compare).
DDD_RECORD* ddd_GetLinkedRecordForValue(uint32_t id, const DDD_SOUGHT* value, uint16_t* error, DDD_MODEL* model);
int ddd_GetPaperExtentsForValue(DDD_MODEL* model, uint32_t id, const DDD_SOUGHT* value, uint16_t* sizeFirst,
                                uint16_t* sizeSecond, uint16_t* printableFirst, uint16_t* printableSecond,
                                uint16_t* error);
int ddd_GetDefaultPaperExtents(DDD_MODEL* model, uint32_t id, uint16_t* first, uint16_t* second, uint16_t* error);
char16_t* ddd_GetDefaultLinkedName(DDD_MODEL* model, uint32_t id, uint16_t* error);
int ddd_FindPaper(DDD_MODEL* model, uint32_t id, uint16_t mode, const DMD_PAPER_SPEC* key, DDD_PAPER_INFO* out,
                  uint16_t* error);
void ddd_FreePaperInfo(DDD_PAPER_INFO* info);
// Mode 1 compares with the stored user paper names (5929-5948), mode 2
// with the generated ones.
int ddd_IsCustomPaperName(int mode, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, const char16_t* name);
// candidates: 0-based indexes into forms.  out->name is a new copy.
int ddd_MatchFormCandidate(DDD_MODEL* model, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                           const FORM_INFO_1W* forms, const DWORD* candidates, DWORD count, uint16_t strategy,
                           const DMD_PAPER_SPEC* wanted, DMD_PAPER_SPEC* out);
int ddd_CheckFormPaper(DMD_PAPER_SPEC* spec, DDD_MODEL* model, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                       const char16_t* printerName);
// The printer's form of that name (strategy 1) or index + 1 (strategy 4)
// when the model has it as a paper.
int dmd_MatchFormByNameOrIndex(DDD_MODEL* model, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                               const char16_t* printerName, uint16_t strategy, uint16_t flags,
                               const DMD_PAPER_SPEC* wanted, DMD_PAPER_SPEC* out);

const char16_t* ddd_ListGetTitle(const DDD_OPTION_LIST* list);
DDD_OPTION_ENTRY* ddd_ListGetItems(const DDD_OPTION_LIST* list);
uint16_t ddd_ListGetKind(const DDD_OPTION_LIST* list);
int ddd_ListSetKind(DDD_OPTION_LIST* list, uint16_t kind);
int32_t ddd_ListGetCount(const DDD_OPTION_LIST* list);
int ddd_ListFree(DDD_OPTION_LIST* list);

// header: a BITMAPINFOHEADER (or BITMAPCOREHEADER) followed by its colour
// table.
HPALETTE ddd_CreateDibPalette(const void* header);
uint32_t ddd_DibColorCount(const void* header);

// What an item handler hands back for display: a value and a text.
struct DDD_ITEM_TEXT {
  const void** value;
  uint16_t* kind;
  const char16_t** text;
  UINT baseNumber;
};
// The value is kept in a process-wide slot and the text (resource string
// number + baseNumber, or the given text when number is 0) in a
// process-wide buffer: both hold until the next call.
int ddd_SetItemText(const char16_t* text, DDD_ITEM_TEXT* record, UINT number, uint32_t value, uint16_t kind);
struct DDD_ITEM_VALUE {
  const void** value;
  uint16_t* kind;
  uint16_t selector;
};
void ddd_SelectItemValue(DDD_ITEM_VALUE* record, const void* first, const void* second, const void* third,
                         uint16_t kind);
