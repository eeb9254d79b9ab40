// The saved-settings dialogs of page 1: 929 saves the working settings
// under a name (group 35), 930 lists the entries to rename, comment,
// reorder, delete, export and import (group 36).
#pragma once

#include <cstdint>

#include "platform/window/Window.h"
#include "ui/CTX_Sheet.h"
#include "ui/pages/FAV_Store.h"

// The characters a saved entry's name or comment may not hold: the index
// of the first (a control character, or one the interface's code page
// cannot hold), or -1 when there is none.  Save, rename and import keep to
// it alike.
int FAV_TextFault(const char16_t* text);

// The control groups of the two dialogs.
extern const CTLGROUP kFavSaveGroupDef;
extern const CTLGROUP kFavManageGroupDef;

INT_PTR DLG_Proc929(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR DLG_Proc930(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

int FAV_G35List1698(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int FAV_G35Edit1700(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int FAV_G35Button1092(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int FAV_G36ItemList1707(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int FAV_G36Edit1705(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int FAV_G36Edit1702(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int FAV_G36Button1710(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int FAV_G36Button1709(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int FAV_G36Button1708(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int FAV_G36Button1715(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int FAV_G36Button1716(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int FAV_G36Button1092(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int FAV_G36Button1091(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);

// The controls of 930 enabled for the selected line (position -1: none).
void FAV_UpdateManageControls(HWND dialog, uint32_t flag, int32_t lines, int32_t position, uint32_t limit);
// The selection of page 1 after Cancel of 930: a deleted selection falls
// to the line of entry 1 (kept when there is none), another moves up by
// the deletions before it; *changed tells whether either applied.
int32_t FAV_SelectionAfterCancel(const FAV_STATE* state, int32_t selected, bool* changed);
