// The pages of a property sheet: the static page and child-group
// definitions with their model variants, the choice of pages for a sheet
// kind and model, and the flattened page list (each page followed by its
// child groups) that page creation and the control-group registry read.
#pragma once

#include <cstdint>

#include "ui/CTX_Sheet.h"
#include "ui/UI_Session.h"

// Page-list kinds.
constexpr int kTabDeviceSheet = 1;
constexpr int kTabDocumentSheet = 2;
constexpr uint32_t kTabMaxPages = 20;

// The static definition of a page (or child) group key, null for a key no
// page uses.
const PAGEDEF* TAB_PageDef(uint32_t groupKey);

// Copies the chosen static list into list (room for 20); 0 for another
// kind or when a 21st page would be appended (a box says so).
int TAB_ChoosePages(int kind, const PAGEDEF* list[kTabMaxPages], int deviceClass, int class3or4, uint32_t* count);
// The same over any list of pages: page 52 only for device class 4.
int TAB_ChooseFrom(const PAGEDEF* const* pages, uint32_t n, const PAGEDEF* list[kTabMaxPages], int deviceClass,
                   uint32_t* count);
const PAGEDEF* TAB_PageVariant(const PAGEDEF* definition, const UISESSION* session, int class3or4,
                               DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings);
// A new array (GlobalFree) of each definition followed by its children.
const PAGEDEF** TAB_Flatten(const PAGEDEF* const* definitions, uint32_t count, uint32_t* countOut);
// A zeroed array (GlobalFree) with room for the flattened list, or null.
const PAGEDEF** TAB_BuildPageList(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, int kind,
                                  const UISESSION* session, uint32_t* count, int reserved, int deviceClass);
// Fills an array that TAB_BuildPageList made for the same arguments.
int TAB_CreatePages(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, int kind, const UISESSION* session,
                    const PAGEDEF** array, int reserved, int deviceClass);

// Child groups with a dialog of their own sit on their page at an anchor:
// the page control that the first Group entry (kind 0) of the child's
// table names.  The child dialog is made on first use (its window id is
// its template id), moved to the anchor's top-left corner and shown while
// the anchor is.  1 when placed; 0 when no child group is anchored there
// or the dialog cannot be made.
int TAB_PlaceChildAt(CTLCALLCTX* context, int32_t controlId);
// Every child group of the context's page that has a dialog and an anchor;
// 1 when all were placed.
int TAB_PlaceChildGroups(CTLCALLCTX* context);
