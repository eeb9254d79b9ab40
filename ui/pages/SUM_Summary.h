// Settings summaries: the settings of a saved entry shown for dialog 930,
// and the text of the page-1 number lists (settings 1834-1853).
#pragma once

#include <cstdint>

#include "platform/window/Controls.h"
#include "platform/window/Window.h"
#include "settings/value/DMA_Value.h"
#include "ui/CTX_Sheet.h"

struct DDD_MODEL;

// The entry's settings become the saved-settings state's display device
// mode (a copy of devmode when given, else entry number read from the
// store) and fill the tree control.  0 when the settings cannot be had.
int SUM_ShowEntrySettings(CTLCALLCTX* context, HWND dialog, DDD_MODEL* model, DRV_DEVMODE* devmode, uint16_t number,
                          int treeId);
// The settings tree below parent: headings, "name : value" lines with "*"
// where the value differs from the model's, run-time children, the
// entry's paper margins; hidden lines left out and a heading without lines
// removed.  *marked tells whether a marked line was added.
int SUM_FillTree(CTLCALLCTX* context, HWND dialog, DDD_MODEL* model, DRV_DEVMODE* devmode, HTREEITEM parent,
                 int treeId, uint16_t number, bool* marked);
// Page 1's description of the working settings in control 3854: the
// paper and source with their details, and with the tray lines a line for
// each tray in use; one line alone for setting 334 = 5.  The control keeps
// its text when a line cannot be built (a part of 128 characters or more).
int SUM_UpdatePageSummary(CTLCALLCTX* context);
// Page 1's detail text: the collation, pages per sheet, binding side,
// the two papers of a mixed job (the smaller marked) and the finishing,
// appended while they fit *remaining bytes (two a character), which is
// lowered; 0 when a setting cannot be read or a piece does not fit (out
// holds the text with its terminator otherwise).
int SUM_DetailText(CTLCALLCTX* context, char16_t* out, int32_t* remaining);
// Removes every item of the tree control.
void SUM_ClearTree(HWND dialog, int treeId);

// The list settings of a text-list control, read in order: zeros before
// the first number are passed over, and the text ends with the first
// number a 0 follows (or the last).  "1,3,20".  1 when it fits size
// characters with its terminator, else 0 (out empty).
int PG_TextListText(char16_t* out, uint32_t size, HWND dialog, DRV_DEVMODE* devmode, const DDMID* items,
                    uint32_t count);
// Joins a value to a list text with ",".
void PG_TextListJoin(char16_t* text, uint32_t size, uint32_t value, bool first);
