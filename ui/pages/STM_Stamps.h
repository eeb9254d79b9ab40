// The stamp page (page 17, template 538, group 17) and its stamp dialogs:
// text stamps in dialog 525 (group 18 new, 19 the selected one), bitmap
// stamps in dialog 526 (50 new, 51 selected).  A stamp's properties are
// eleven settings of the working settings; the user's stamp store keeps
// them per name as the 832-byte stamp record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/store/USR_Stamp.h"
#include "ui/DLG_SubDialog.h"

// Groups and templates.
constexpr int32_t kStmPageGroup = 17, kStmTextNew = 18, kStmTextEdit = 19, kStmBitmapNew = 50, kStmBitmapEdit = 51;
constexpr uint32_t kStmPageTemplate = 538, kStmTextTemplate = 525, kStmBitmapTemplate = 526;

// Page 17's controls.
constexpr int32_t kStmList = 1361, kStmNewText = 1358, kStmEditText = 1359, kStmNewBitmap = 1357,
                  kStmEditBitmap = 1356, kStmDelete = 1360, kStmPrinting = 1091, kStmPreview = 1451;
// The stamp dialogs' controls.
constexpr int32_t kStmTextEdit1388 = 1388, kStmFontList = 1371, kStmColourList = 1372, kStmCustomColour = 1424,
                  kStmFirstPosition = 1437, kStmOkText = 1408, kStmResetText = 1406, kStmNameText = 1369,
                  kStmPathEdit = 1474, kStmBrowse = 1475, kStmNameBitmap = 1472, kStmOkBitmap = 1486,
                  kStmResetBitmap = 1487;

// The stamp's settings.
constexpr DDMID kStmName = 297, kStmSelected = 298, kStmText = 299, kStmColourChoice = 300, kStmColour = 301,
                kStmFrame = 302, kStmPosition = 303, kStmFont = 304, kStmFontName = 305, kStmLight = 1287,
                kStmRepeat = 1288, kStmCustom = 1855, kStmBitmapSize = 1856, kStmBitmapPath = 1857;
// The colour choice that stands for the custom colour of setting 1855.
constexpr uint32_t kStmCustomChoice = 8;
// Names are cut to this many bytes of the ANSI code page.
constexpr uint32_t kStmNameBytes = 32;

// Messages.
constexpr int32_t kStmStrCaption = 265, kStmStrNewTitle = 423, kStmStrEditTitle = 424, kStmStrFull = 427,
                  kStmStrTaken = 428, kStmStrChanged = 429, kStmStrAdded = 430, kStmStrDropped = 431,
                  kStmStrDelete = 484, kStmStrNewName = 1791, kStmStrTakenByText = 9360,
                  kStmStrTakenByBitmap = 9361, kStmStrNoPath = 9362, kStmStrBadPath = 9364, kStmStrPathCaption = 9365,
                  kStmStrBitmapTitle = 9376;

// The record of the working settings, read in the record's order; 1, or
// 0 at the first setting that cannot be read.
int STM_ReadStampRecord(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, STAMP_RECORD* out);
// The settings of a stamp of the store: mode 0 the fallback stamp with
// name and text emptied, 1 the stored stamp of the name, 2 a new stamp
// (the built-in one of the name, else the fallback).  0; -3 when the store
// has no such stamp; -1 when a setting cannot be written.
int STM_LoadStamp(HWND dialog, int mode, DDD_MODEL* model, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                  const char16_t* name);
// The stamp the loaded settings name, checked against the store: stored
// when it is missing and fits, replaced or put back as the user answers
// when the store holds another stamp of that name, dropped from the
// settings when the store cannot take it.  1 handled; 0 on failure.
int STM_CheckLoadedStamp(CTLCALLCTX* context, DRV_DEVMODE* devmode);

// A new stamp named after its text (cut to 32 bytes of the ANSI code
// page on a character boundary) while its name is still the one the
// dialog opened with; 1 when renamed.
int STM_NameAfterText(CTLCALLCTX* context);

// The font lists of settings 305 and 358: the display's TrueType faces,
// then the model's fonts, none beginning with "@" and none twice.
int STM_BuildFontLists(HWND dialog);
void STM_FreeFontLists(HWND dialog);

// The page's stamp list rebuilt after a change of the store.
int STM_RefreshStampList(CTLCALLCTX* context);
// The colour dialog with the custom slots: the colour and fifteen whites.
BOOL STM_ChooseColor(CHOOSECOLORW* choose);

// What the stamp dialogs and the print settings share: the sample fonts
// of two check boxes freed, the radio texts moved out of sight behind 100
// spaces (the grid shows positions, not words, yet screen readers keep
// the texts), and the events that show the settings again.
void STM_FreeSampleFonts(UISESSION* session);
void STM_PrefixRadioTexts(HWND dialog, const int32_t* ids, size_t count);
bool STM_IsNotify(UINT event, LPARAM lParam, UINT code);
bool STM_IsActivation(UINT event, LPARAM lParam);

// Dialog procedures.
INT_PTR DLG_Proc538(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR DLG_Proc525(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR DLG_Proc525b(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR DLG_Proc526(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR DLG_Proc526b(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR STM_OnInitPage17(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);
INT_PTR STM_OnSetActive17(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);
INT_PTR STM_OnKillActive17(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);
INT_PTR STM_OnApply17(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);
INT_PTR STM_OnReset17(HWND, UINT, WPARAM, LPARAM, int32_t, DLGCALL*);

// The groups of the page and of the two dialogs (18 and 19 share one, 50
// and 51 another), or null for another key.
const CTLGROUP* STM_PageGroup(uint32_t key);
extern const DLGDEF kStmDialog525, kStmDialog525b, kStmDialog526, kStmDialog526b;

// Control callbacks.
int STM_G17ItemList1361(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int STM_G17Button1358(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int STM_G17Button1356(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int STM_G17Button1360(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int STM_G17Button1091(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int STM_G18Group(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int STM_G50Group(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int STM_G18Radio1437(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int STM_G18Edit1388(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int STM_G18List1371(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int STM_G18List1372(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int STM_G18Button1424(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int STM_G18Button1408(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int STM_G18Button1406(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int STM_G50Edit1474(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int STM_G50Button1475(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
