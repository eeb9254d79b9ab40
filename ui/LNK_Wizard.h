// The status-link wizard (pages 3942, 3943 and 3970 of groups 56, 57 and
// 58: caption statics over pictures, their colours and bold font, the
// wizard step kept in setting 1887), the status-link test of the
// status-monitor button, and the plain procedures of sub-dialogs 3430,
// 3490 and 3460.
#pragma once

#include <cstdint>

#include "ui/DLG_Frame.h"

// The wizard step: 1, 2, 3 while a page is active, 0 after it ends.
constexpr DDMID kLnkWizardStep = 1887;
// Whether the status link is on.
constexpr DDMID kLnkStatusLink = 5199;

// Setting 5199 on in the working snapshot, and no capability -65486.
bool LNK_StatusLinkOn(HWND dialog);
// 1 unless the conflict check failed.
int LNK_SetWizardStep(HWND dialog, DLGCALL* holder, uint32_t step);
// The caption over a picture: the bitmap's size, its width less 21 (never
// below 0), at the picture's left edge + 3.
int LNK_PlaceCaption(HWND dialog, int caption, int picture, UINT bitmapId);
// The control made as tall as its text, the text kept where it was centred.
int LNK_CentreText(HWND dialog, int control);

INT_PTR DLG_Proc3430(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR DLG_Proc3490(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR DLG_Proc3460(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR DLG_Proc3942(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR DLG_Proc3943(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR DLG_Proc3970(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Slot handlers of the wizard pages.
INT_PTR LNK_Init3942(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);
INT_PTR LNK_Init3943(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);
INT_PTR LNK_Init3970(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);
INT_PTR LNK_Activate3942(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);
INT_PTR LNK_Activate3943(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);
INT_PTR LNK_Activate3970(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);
INT_PTR LNK_CtlColor3942(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);
INT_PTR LNK_CtlColor3943(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);
INT_PTR LNK_CtlColor3970(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);
INT_PTR LNK_Finish3970(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);
INT_PTR LNK_FreeBrushFont(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);

// The window procedure of the wizard's pictures: the bitmap static's own,
// then the caption over the picture (the next sibling) redrawn at once.
LRESULT LNK_BitmapStaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, const CTLENTRY* entry);

// Control callbacks.
int LNK_G58Button4982(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int LNK_G1Group(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int LNK_G58Label4978(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
