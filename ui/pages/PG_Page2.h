// Page 2 of the document sheet (template 566, group 2), its layout
// options dialog 529 (group 16) and page 2770 (group 29) of the four-page
// sheet its button 1354 opens.
#pragma once

#include <cstdint>

#include "ui/DLG_Frame.h"

constexpr DDMID kPgScaleNumber = 263, kPgScaleFitPaper = 1281, kPgLayoutMode = 321, kPgIconValue = 382,
                kPgIconVariant = 437, kPgOffsetsOn = 459, kPgSheetCount = 4364;
constexpr int32_t kPgScaleField = 1010, kPgScaleCheck = 1184, kPgLayoutButton = 1352, kPgSheetButton = 1354,
                  kPgSheetCountText = 1777;
constexpr UINT kPgStrSheetCount = 1814;

INT_PTR DLG_Proc566(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR DLG_Proc529(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR DLG_Proc2770(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR PG_OnInitPage2(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int32_t group, DLGCALL* call);
// The tables of groups 2, 16 and 29, or null for another key.
const CTLGROUP* PG_Page2Group(uint32_t key);

int PG_G2List1107(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G2Edit1010(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_SyncEdit1010(CTLCALLCTX* context, UINT event, const CTLENTRY* entry);
int PG_G16Group(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G16StateText1765(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G16StateText1777(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G29Group(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G29Radio2787(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G29Group1645(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
// The icon of control 1645 or 1646 for value v of setting 382 and variant
// t of setting 437; 0 for a value outside the table.
UINT PG_IconForValue(int32_t controlId, uint32_t value, uint32_t variant);
UINT PG_G29IconValue(const CTLCALLCTX* context, const CTLENTRY* entry);
