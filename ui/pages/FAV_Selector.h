// The saved-settings selector of page 1 (combo box 1013): the user's
// entries and the model's presets, kept in step with the working settings,
// and applied when the user picks one.
#pragma once

#include <cstdint>

#include "platform/window/Controls.h"
#include "platform/window/Window.h"
#include "ui/CTX_Sheet.h"
#include "ui/pages/FAV_Store.h"

int PG_G1List1013(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);

// WM_INITDIALOG: the entry limit, the presets written when the store has
// no index (or the driver is newer than the one that wrote it, dropping
// the presets the model no longer has), and the session's list built.
int FAV_InitSelector(CTLCALLCTX* context, FAV_STATE* state);
int FAV_PruneEntries(CTLCALLCTX* context, FAV_STATE* state, uint16_t* index, uint32_t limit);
int FAV_BuildList(CTLCALLCTX* context, FAV_STATE* state, const uint16_t* index, uint32_t limit);
// The preset option of that name: 1 with *option, 0 when none.
int FAV_FindPresetByName(DDD_MODEL* model, const char16_t* name, uint16_t* option);
// Refills the combo box (PSN_SETACTIVE and the refresh event).
int FAV_RefreshSelector(CTLCALLCTX* context, FAV_STATE* state, UINT event, LPARAM lParam);
int FAV_SelectEntryOne(CTLCALLCTX* context, FAV_STATE* state, uint32_t modified);
// The selected line's entry made the working settings; a failure leaves
// the working settings as they were.
int FAV_ApplySelected(CTLCALLCTX* context, FAV_STATE* state);
int FAV_DrawSelectorItem(CTLCALLCTX* context, FAV_STATE* state, const DRAWITEMSTRUCT* item);
int FAV_CreateSelectorTip(CTLCALLCTX* context, FAV_STATE* state);
int FAV_SetSelectorTip(CTLCALLCTX* context, FAV_STATE* state);

// The stamp a loaded entry names checked against the user's stored
// stamps (ui/pages/STM_Stamps).
int STM_CheckLoadedStamp(CTLCALLCTX* context, DRV_DEVMODE* devmode);
