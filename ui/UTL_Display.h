// How the pages show and check values: decimals and units of a setting,
// four-value records, a setting of a page's working settings, texts measured
// and cut in the interface's code page (which may be double-byte), number
// and range texts, display font lists, paper sizes, printable and layout
// areas with the fit scale, the page-summary label, right-to-left tabs, the
// sheet's Apply button, and a few window, file and registry operations.
// Results are 1 (success) or 0 unless stated; texts handed out are
// GlobalAlloc'ed and freed by the caller with GlobalFree.
#pragma once

#include <cstdint>

#include "platform/gdi/Gdi.h"
#include "platform/window/Window.h"
#include "platform/wintypes/WinTypes.h"
#include "settings/value/DMA_Value.h"
#include "ui/UI_Session.h"

struct CTLCALLCTX;
struct CTLENTRY;
struct DDD_MODEL;
struct DDD_RECORD;
struct DDD_EXTENT;
struct RSM_Module;

// Four sides (margins and the like), in index order 0 to 3.
struct QUADVALUES {
  int32_t value[4];
};
constexpr int kQuadAll = 4;

// A numeric field's decimals record: the decimals shown and whether the
// value is scaled for display (UTL_ScaleForDisplay) first.
struct CTLDECIMALS {
  uint32_t decimals;
  uint32_t scaleForDisplay;
};

// Number-text flags the control descriptors pass on.
constexpr uint32_t kUtlNumberSigned = 0x10;

// Resource strings of the texts built here.
constexpr UINT kUtlUnitMm = 460, kUtlUnitInch = 461;
constexpr UINT kUtlRangeFormat = 730;
constexpr UINT kUtlBracketMark = 2009;
constexpr UINT kUtlWideSpace = 9236;
constexpr UINT kUtlMinusSign = 9239, kUtlPlusSign = 9240;
constexpr UINT kUtlSummaryJoin = 9242, kUtlSummaryScale = 9243, kUtlSummaryNoScale = 9244;
constexpr UINT kUtlDefaultFont = 735;

// The sheet's Apply button, a child of the sheet window.
constexpr int kUtlApplyButton = 12321;
// The summary label of the paper pages.
constexpr int kUtlSummaryLabel = 3838;
// WS_CHILD | WS_VISIBLE | SS_REALSIZEIMAGE | SS_CENTERIMAGE | SS_BITMAP.
constexpr DWORD kUtlStaticStyle = 0x50000A0E;

// ---- values and units -------------------------------------------------------
// Hundredths of an inch to tenths of a millimetre, rounded.
int32_t UTL_InchToMm(int32_t value, int32_t ignored);
int UTL_DecimalsOf(DDMID id, int inches, uint32_t* count);
int UTL_QuadSet(QUADVALUES* quad, int index, int32_t a, int32_t b, int32_t c, int32_t d);
int UTL_QuadGet(const QUADVALUES* quad, int index, int32_t* a, int32_t* b, int32_t* c, int32_t* d);
// value: room for a pointer (texts and fonts come back as pointers into the
// working settings).
int UTL_GetValue(const CTLCALLCTX* context, DDMID id, void* value);
// 0 without size units (capability bit 27), else 2 with bit 38, else 1.
int UTL_GetSizeUnitMode(const UISESSION* session, uint16_t* mode);
int UTL_NumberText(char16_t** text, const CTLDECIMALS* decimals, uint32_t flags, uint16_t valueType, int32_t value);
// "low - high unit" by resource string 730.
int UTL_RangeText(const RSM_Module* module, int32_t low, int32_t high, const CTLDECIMALS* decimals, int inches,
                  char16_t** text);

// ---- texts in the interface code page -----------------------------------
// Fails (nothing allocated) for a character the code page cannot hold;
// *length without the terminator.
int UTL_ToNarrowCp(const char16_t* text, char** out, DWORD* length);
// 0 when the text cannot be converted.
uint16_t UTL_ByteLength(const char16_t* text);
// Both shorten the text in place.
int UTL_CutToBytes(uint32_t limit, char16_t* text, int* cut);
int UTL_RemoveChars(char16_t* text, const char16_t* set);
// 0 fits, 1 restored, 2 cut, -1 another kind or no memory.
constexpr int kUtlLimitEdit = 4, kUtlLimitCombo = 1;
int UTL_LimitEditText(HWND dialog, int control, uint32_t limit, const char16_t* restore, char16_t** out, int kind);
int UTL_ValidateText(const char16_t* text, const UINT* singleAllowed, const UINT* doubleAllowed,
                     const UINT* singleForbidden, const UINT* doubleForbidden, uint32_t flags, uint32_t decimals);
int UTL_AppendLimited(char16_t* buffer, const char16_t* text, uint32_t chars);
int UTL_TextBetween(char16_t* out, uint32_t* length, const char16_t* text, char16_t open, char16_t close);
void UTL_CutAtBracket(char16_t* text);
void UTL_TrimLabel(char16_t* text, int mode);

// ---- fonts and paper --------------------------------------------------------
FONTLIST* UTL_FontListBuild(DDD_MODEL* model);
// States of UTL_ResolveFontEntry.
constexpr int kFontByName = 1, kFontDefaultMissing = 2, kFontByRecord = 3, kFontDefaultFailed = 4;
const FONTNODE* UTL_ResolveFontEntry(const CTLCALLCTX* context, const FONTLIST* list, DDMID id, int* state,
                                     uint8_t* charSet, uint8_t* pitchFamily);
int UTL_MapFontName(const char16_t* alternative, const RSM_Module* module, char16_t out[32], const char16_t* name);
int UTL_UserFormSize(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, uint16_t code, int32_t* width,
                     int32_t* height, uint16_t valueType);
int UTL_PaperSizeOfOption(int32_t* width, int32_t* height, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                          const DDD_RECORD* paper, uint16_t value, uint16_t valueType);
int UTL_PrintableSize(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, const DDD_RECORD* paper, uint16_t value,
                      uint16_t valueType, int32_t* width, int32_t* height);
// Extents (width, height): 1 the paper, 2 the printable area, 3 and 4 the
// two margin blocks.
struct UTL_EXTENT {
  int32_t width;
  int32_t height;
};
int UTL_PaperExtents(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, uint16_t value, uint16_t valueType,
                     DDD_MODEL* model, UTL_EXTENT* e1, UTL_EXTENT* e2, UTL_EXTENT* e3, UTL_EXTENT* e4);
int UTL_PaperSizeOf(DDD_MODEL* model, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, uint16_t value,
                    uint16_t valueType, int physical, int32_t* width, int32_t* height);
int UTL_LayoutArea(DDD_MODEL* model, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, uint16_t value,
                   uint16_t valueType, int physical, int32_t* width, int32_t* height);
int UTL_ScalePercent(DDD_MODEL* model, uint16_t value, uint16_t outputValue, uint16_t valueType, int32_t* percent,
                     DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings);
int UTL_GetScale(const CTLCALLCTX* context, int32_t* scale);
int UTL_SummaryText(const CTLCALLCTX* context, char16_t** text);

// ---- windows and files -----------------------------------------------------
void UTL_MirrorTabs(HWND page);
// Enables the sheet's Apply button for a changed page (PSM_CHANGED) while
// that button is shown; also the preview notification of the pages.
LRESULT UTL_MarkSheetChanged(HWND window);
int UTL_CreateStatic(HWND dialog, int controlId, int placeholderId, POINT position, SIZE size, DWORD exStyle);
using UTL_ICONQUERY = UINT (*)(const CTLCALLCTX* context, const CTLENTRY* entry);
int UTL_OnActivateValue(const CTLCALLCTX* context, UINT event, UINT notification, const CTLENTRY* entry,
                        UTL_ICONQUERY query);
int UTL_CreateDirPath(const char16_t* path);
int UTL_PublishDsCapabilities(HANDLE printer, DRV_PRINTER_SETTINGS* settings);
int UTL_CanWriteHklm();
int UTL_G10Label3838(CTLCALLCTX* context, UINT message, WPARAM wParam, LPARAM lParam);
