// Routines of the interface that neighbouring modules provide (the
// conflict reporting, the margin check, the sheet session and the value
// display helpers), declared here as the engine calls them.  They are
// bound weakly: a process without one of them sees a null address, and
// the engine then does what the routine's failure would give (a write
// refused, no warning, no text check).  Once those modules are part of the
// library their own headers replace this one.
#pragma once

#include <cstdint>

#include "platform/resmod/ResModule.h"
#include "platform/window/Window.h"
#include "settings/cst/CST_Resolve.h"
#include "settings/value/DMA_Value.h"
#include "ui/UI_Session.h"
#include "ui/UTL_List.h"

struct CTLCALLCTX;
struct CTLENTRY;
struct DDD_MODEL;

#define UI_WEAK __attribute__((weak))

// The conflict check of a changed setting: stores the value and what the
// resolution changed, shows the conflict boxes and hands back the changed
// identifiers; 4 when the change stands, 1 on failure, others refused.
UI_WEAK int CNF_OnValueChange(HWND dialog, CTLCALLCTX* context, const CTLENTRY* control, DDD_MODEL* model,
                              DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id, uint16_t type,
                              const void* value, uint16_t** changed, CST_STATE* rule);
// The margin warning of the papers of the model: 1 with the pair (or
// null) in *pair.
UI_WEAK int UTL_MarginCheckMessage(const RSM_Module* module, HANDLE printer, DDD_MODEL* model, DRV_DEVMODE* devmode,
                                   int reserved, DRV_PRINTER_SETTINGS* settings, int one, uint32_t flags,
                                   uint32_t marginFlag, UINT messageId, const UNITSMODE* units, HWND window,
                                   TEXTPAIR** pair);
// A user form chosen as paper matched to the model's paper: 0 matched or
// nothing to do.
UI_WEAK int SHT_MatchFormToPaper(HANDLE printer, CTLCALLCTX* context);
// Decimals shown for a unit setting; 0 for other settings.
UI_WEAK int UTL_DecimalsOf(DDMID id, uint32_t inches, uint32_t* count);
// 0.01 inch to 0.1 mm, rounded.
UI_WEAK int32_t UTL_InchToMm(int32_t value, int32_t ignored);
// Cuts a control's text to a byte length: 0 fits, 1 restored, 2 cut, -1.
UI_WEAK int UTL_LimitEditText(HWND dialog, int controlId, int limit, const char16_t* restore, char16_t** out,
                              int kind);
// 1 when the text holds only the allowed characters.
UI_WEAK int UTL_ValidateText(const char* text, const UINT* allowedSingle, const UINT* allowedDouble,
                             const UINT* forbiddenSingle, const UINT* forbiddenDouble, uint32_t flags,
                             uint32_t decimals);
// A text in the interface code page, refused when a character has no
// mapping; the byte length without the terminator.
UI_WEAK int UTL_ToNarrowCp(const char16_t* text, char** out, DWORD* length);
// Enables the sheet's Apply button for a page.
UI_WEAK LRESULT UTL_MarkSheetChanged(HWND window);

#undef UI_WEAK
