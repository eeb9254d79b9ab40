// The information dialog (template 510, group 8): the model's name and
// the driver's version over the data file's logo, and a short notice.
#pragma once

#include <cstdint>

#include "platform/gdi/Gdi.h"
#include "platform/window/Window.h"
#include "ui/DLG_Frame.h"
#include "ui/pages/PG_Page13.h"

constexpr int32_t kAbtLogo = 1221, kAbtTitle = 1219, kAbtVersion = 1220, kAbtNotice = 1761, kAbtTextBottom = 3280,
                  kAbtPaintTitle = 1215, kAbtPaintVersion = 1213, kAbtManual = 1353, kAbtClose = 1092;
constexpr uint32_t kAbtNoticeChars = 393, kAbtPieceChars = 128, kAbtVersionChars = 512;
constexpr char16_t kAbtPaletteProperty[] = u"PROP_LOGOBMP_PALHNDL";


INT_PTR ABT_OnInit(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);
INT_PTR ABT_OnPaint(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);
INT_PTR ABT_OnDestroy(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);
INT_PTR ABT_OnQueryNewPalette(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);
INT_PTR ABT_OnPaletteChanged(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);

// The fonts of the title and the texts, made from the dialog's own
// character set and the resource strings; 0 when none could be made.
HFONT ABT_TitleFont(HWND dialog, HDC dc);
HFONT ABT_TextFont(HWND dialog, HDC dc);
// Face (string faceId, at most 32 characters), points (sizeId) and the
// character set of string 1790 over the font's defaults.
void ABT_FontFromStrings(HDC dc, LOGFONTW* font, uint32_t faceId, uint32_t sizeId);
// The notice into control 1761 (hidden when there is none); 1 when shown.
int ABT_FillNotice(HWND dialog);
// The driver's version ("490" with the model's number, a period unless
// the shell hosts the sheet) and the whole version text, each within
// chars characters and cut there; the length written.
int ABT_VersionNumberText(HWND dialog, char16_t* text, uint32_t chars);
int ABT_VersionText(HWND dialog, char16_t* text, uint32_t chars);
int ABT_AppendPeriod(char16_t* text, uint32_t chars);
int ABT_SetTexts(HWND dialog, HDC dc, int32_t titleId, int32_t versionId);

int ABT_CtlRectInDlg(HWND dialog, int32_t controlId, RECT* out);
int ABT_MoveCtl(HWND dialog, int32_t controlId, int dx, int dy);
int ABT_GrowCtl(HWND dialog, int32_t controlId, int dx, int dy);
