// Before a document sheet shows its pages the working settings are made
// consistent: the paper must exist in the model or as a form, the rules
// of the paper and layout settings must hold, the layout grid must agree
// with the layout settings, a mode that needs a text must have one, and the
// user's margins must fit every custom paper.  What was changed is told in
// a TEXTPAIR the dialog framework shows.
#pragma once

#include <cstdint>

#include "platform/window/Window.h"
#include "platform/wintypes/WinTypes.h"
#include "settings/host/TXT_Host.h"
#include "ui/UI_Session.h"
#include "ui/UTL_List.h"

struct RSM_Module;

// Flags of UTL_MarginCheckMessage.
constexpr uint32_t kUtlCheckPaperLayout = 0x01;
constexpr uint32_t kUtlCheckConflicts = 0x02;
// Papers a misfit list holds (0 = empty).
constexpr int kUtlMisfitSlots = 21;
// The margin store in force (setting 463): the printer-wide table or the
// user's store.
constexpr uint8_t kUtlMarginTable = 0;
constexpr uint8_t kUtlMarginUser = 1;

// The settings of the two item-rule passes ({first, last} pairs ended by
// a zero first).
extern const uint16_t kUtlItemRulesWide[];
extern const uint16_t kUtlItemRulesPaper[];

// 1 with the pair (or null when there is nothing to tell) in *pair, 0 on
// failure (null).
int UTL_MarginCheckMessage(const RSM_Module* module, HANDLE printer, DDD_MODEL* model, DRV_DEVMODE* devmode,
                           void* reserved, DRV_PRINTER_SETTINGS* settings, int one, uint32_t flags, int marginCheck,
                           int32_t listMessage, const UNITSMODE* units, HWND window, TEXTPAIR** pair);
// 1 failure, 3 consistent and nothing changed, 4 settings changed (*text
// lists them, GlobalFree), 0 the device-option check failed.
int UTL_CheckPaperLayout(int one, const RSM_Module* module, HANDLE printer, DDD_MODEL* model, DRV_DEVMODE* devmode,
                         void* reserved, DRV_PRINTER_SETTINGS* settings, int32_t listMessage, const UNITSMODE* units,
                         char16_t** text);
// 0 ok, 1 failure; list and count grow with cst_AddID.
int UTL_CheckPaperForm(const CNFCONTEXT* context, int match, HANDLE printer, uint16_t** list, uint16_t* count);
// 0 ok, 1 failure or a conflict.  Orientation (7) is what it was on every
// return.
int UTL_CheckItemRules(HANDLE printer, const CNFCONTEXT* context, uint16_t** list, uint16_t* count,
                       const uint16_t* ranges);
// 1 consistent, 0 not.
int UTL_CheckSheetConsistency(DDD_MODEL* model, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings);
// 11 with a new 1024-character text, 12 no conflict, 1 otherwise.
int UTL_ConflictMessage(const RSM_Module* module, HANDLE printer, DDD_MODEL* model, DRV_DEVMODE* devmode,
                        DRV_PRINTER_SETTINGS* settings, const UNITSMODE* units, char16_t** text);

// What one margin check reads: the printer and settings, the store in
// force (setting 463) and the loaded paper margin table.
struct UTLMARGINCTX {
  HANDLE printer;
  CNFCONTEXT context;
  uint8_t store;
  const void* table;  // USR_MARGIN_TABLE
};
// Whether paper's margins (given, or read from the store in force) fit
// along axis (0 or 1) within limit (0: the paper's own).  1 fits, -1 does
// not, 0 error.
int UTL_CheckMargins(const UTLMARGINCTX* context, const uint32_t* margins, uint16_t paper, int axis, uint16_t value,
                     int mode);
// 1 every custom paper fits, -1 some do not (listed in misfits), 0 error.
int UTL_FindMisfitPapers(HANDLE printer, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDD_MODEL* model,
                         uint8_t store, uint16_t misfits[kUtlMisfitSlots]);
// The default margins written for every listed paper into the store
// selector names, then setting 463 set to it.  1, 0 on failure.
int UTL_ResetPaperMargins(HANDLE printer, const CNFCONTEXT* context, uint8_t selector,
                          const uint16_t misfits[kUtlMisfitSlots]);
// A line per listed paper appended to *text (append), a new 2048-character
// text (listMessage -3) or formatted into listMessage.  1, 0 on failure.
int UTL_MisfitPaperMessage(const RSM_Module* module, const CNFCONTEXT* context, int32_t listMessage,
                           const uint16_t misfits[kUtlMisfitSlots], char16_t** text, int append);
