// Option lists of the property sheets: the entries of a setting's feature
// in the data file, or the list its descriptor defines, with measurement
// texts after the names of sizes and icons made from the model's bitmaps.
#pragma once

#include <cstdint>

#include "platform/gdi/Gdi.h"
#include "platform/dynload/DynLoad.h"
#include "platform/resmod/ResModule.h"
#include "settings/model/DDD_Paper.h"
#include "settings/model/DMD_ItemDefs.h"

// How sizes are shown: millimetres, or inches with one or two fraction
// digits.
struct DMD_MEASURE_UNITS {
  int imperial;
  int twoDigits;
};

// What the entry builders are handed besides the model.
struct DDD_LIST_CONTEXT {
  DRV_DEVMODE* devmode;
  DRV_PRINTER_SETTINGS* settings;
  const DMD_NAME_TABLE* names;  // the caller's names of 305 and 358
  DMD_MEASURE_UNITS units;
};

// module: the resource module of the texts (null: the library's own).
DDD_OPTION_LIST* ddd_BuildOptionList(const RSM_Module* module, DDD_MODEL* model, DDMID id,
                                     const DDD_LIST_CONTEXT* context);
DDD_OPTION_LIST* dmd_CreateOptionList(DMD_NAME_LIST* stampNames, const DMD_ITEM_DEF** def, const RSM_Module* module,
                                      DDD_MODEL* model, DDMID id, const DDD_LIST_CONTEXT* context);
int dmd_FillListHeader(DDD_MODEL* model, const RSM_Module* module, const DMD_ITEM_DEF* def,
                       const DDD_LIST_CONTEXT* context, const DMD_NAME_TABLE* names, DDD_OPTION_LIST* list, DDMID id);
int dmd_FillListEntries(DDD_OPTION_LIST* list, DDD_MODEL* model, DDMID id, const DDD_LIST_CONTEXT* context,
                        const DMD_ITEM_DEF* def, const DMD_NAME_TABLE* names, const RSM_Module* module);
int dmd_AppendSizeToCustomEntry(DDD_OPTION_LIST* list, const RSM_Module* module, DRV_DEVMODE* devmode,
                                DRV_PRINTER_SETTINGS* settings, const DMD_MEASURE_UNITS* units);
int dmd_AppendSizeToValueEntry(const RSM_Module* module, DDD_OPTION_LIST* list, DRV_DEVMODE* devmode,
                               DRV_PRINTER_SETTINGS* settings, const DMD_MEASURE_UNITS* units);
int dmd_AppendSizeToUserPapers(const RSM_Module* module, uint16_t valueType, DDD_OPTION_LIST* list,
                               DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, const DMD_MEASURE_UNITS* units);
// A new text (GlobalFree): the name, resource 2009 and the sizes in the
// template of the unit; null when a text is missing or the result does not
// fit its block.
char16_t* dmd_FormatMeasure(const RSM_Module* module, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                            const DMD_PAPER_SPEC* paper, const DMD_MEASURE_UNITS* units);
// image: a record holding a packed bitmap (a BITMAPINFOHEADER, its colours,
// the image and under it a monochrome mask of the same size, the height
// counting both).  1 with the icon and, for 8-bit images, its palette.
int dmd_CreateItemIcon(HMODULE module, const DDD_RECORD* image, HICON* icon, HPALETTE* palette);
int dmd_CreateIconFromBytes(const uint8_t* bytes, size_t size, HICON* icon, HPALETTE* palette);

DDD_OPTION_ENTRY* ddd_ListGetEntryPtr(const DDD_OPTION_LIST* list, int32_t index);
const char16_t* ddd_ListGetName(const DDD_OPTION_LIST* list, int32_t index);
DDD_OPTION_ENTRY* ddd_ListGetEntry(const DDD_OPTION_LIST* list, int32_t index);
DDD_OPTION_ENTRY* ddd_ListFindName(const DDD_OPTION_LIST* list, const char16_t* text);
void* ddd_ListGetEntryValue(const DDD_OPTION_LIST* list, int32_t index);
HICON ddd_ListGetEntryIcon(const DDD_OPTION_LIST* list, int32_t index);
