// The sheet session and the road of one property sheet: the session made
// at INIT from the printer's settings and the caller's device mode, the
// pages handed to the property-sheet host, the header, the results the
// host reports and the end at DESTROY; beside it the work the spooler and
// applications ask for without a sheet (merging, converting and checking
// device modes, printer installation), the printer forms the driver adds
// and the temporary settings files it names.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "platform/comctl/PropSheet.h"
#include "platform/compstui/DriverUi.h"
#include "platform/resmod/ResModule.h"
#include "platform/wintypes/WinTypes.h"
#include "ui/CTX_Sheet.h"
#include "ui/UI_Session.h"

struct DDD_MODEL;

// The exports (the printer interface-driver interface).
#define SHT_EXPORT extern "C" __attribute__((visibility("default")))
SHT_EXPORT LONG DrvDocumentPropertySheets(PROPSHEETUI_INFO* info, LPARAM lParam);
SHT_EXPORT LONG DrvDevicePropertySheets(PROPSHEETUI_INFO* info, LPARAM lParam);
SHT_EXPORT LONG DrvDocumentProperties(HWND window, HANDLE printer, LPWSTR deviceName, DEVMODEW* out, DEVMODEW* in,
                                      DWORD fMode);
SHT_EXPORT LONG DrvAdvancedDocumentProperties(HWND window, HANDLE printer, LPWSTR deviceName, DEVMODEW* out,
                                              DEVMODEW* in);
SHT_EXPORT BOOL PrinterProperties(HWND window, HANDLE printer);
SHT_EXPORT BOOL DrvConvertDevMode(LPWSTR printerName, DEVMODEW* in, DEVMODEW* out, LONG* size, DWORD fMode);

struct DEVQUERYPRINT_INFO {
  WORD cbSize;
  WORD Level;
  HANDLE hPrinter;
  DEVMODEW* pDevMode;
  LPWSTR pszErrorStr;
  DWORD cchErrorStr;
  DWORD cchNeeded;
};
SHT_EXPORT BOOL DevQueryPrintEx(DEVQUERYPRINT_INFO* info);

SHT_EXPORT BOOL DrvPrinterEvent(LPWSTR printerName, int event, DWORD flags, LPARAM lParam);

struct DRIVER_UPGRADE_INFO_1 {
  LPWSTR pPrinterName;
  LPWSTR pOldDriverDirectory;
};
SHT_EXPORT BOOL DrvUpgradePrinter(DWORD level, BYTE* info);

// DrvConvertDevMode's modes.
constexpr DWORD CDM_CONVERT = 1;
constexpr DWORD CDM_CONVERT351 = 2;
constexpr DWORD CDM_DRIVER_DEFAULT = 4;

// The device mode's field bits (setting 7) that say a user paper size is set.
constexpr uint32_t DM_PAPERLENGTH = 0x4, DM_PAPERWIDTH = 0x8;

// Sheet kinds of SHT_SheetCallback.
constexpr int kShtDeviceSheet = 1;
constexpr int kShtDocumentSheet = 2;

// Where the settings beside the device mode live (the settings store's
// locations): the job's settings file named by setting 374, the printer's
// data, the user's store for the printer.
constexpr int kShtLocationFile = 1;
constexpr int kShtLocationPrinter = 2;
constexpr int kShtLocationUser = 3;

// The icon and flags of the sheet's header.
constexpr ULONG_PTR kShtSheetIcon = 64082;
constexpr WORD kShtHeaderFlags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE;

// Settings this file reads and writes by identifier.
constexpr DDMID kShtIdSize = 4;  // the device mode's size check
constexpr DDMID kShtIdSettingsFile = 374;
constexpr DDMID kShtIdStoredInUser = 439;
constexpr DDMID kShtIdShortCopy = 1341;
constexpr DDMID kShtIdStatusMonitor = 5199;
constexpr DDMID kShtIdDocMon = 8201;
constexpr DDMID kShtIdSettingsVersion = 8203;
constexpr DDMID kShtIdCustomWidth = 5889;
constexpr DDMID kShtIdCustomHeight = 5909;
constexpr uint32_t kShtCustomPapers = 20;

// Values by identifier in the item's own type and width: a number (fallback
// when it cannot be read), a number written, a text written.
uint32_t SHT_ReadNumber(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id, uint32_t fallback);
bool SHT_WriteNumber(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id, uint32_t value);
bool SHT_WriteText(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id, const char16_t* text);

// ---- the session -----------------------------------------------------------
// Whether the caller's handle may write the printer's data, and so change
// the printer's settings: a value is written to find out.
bool SHT_MayWritePrinterData(HANDLE printer);
// Whether the user may open the printer with every right, as the device
// sheet's apply does to store the printer's settings.
bool SHT_UserMayChangePrinter(HANDLE printer);
// The sheet (its session inside) for a printer and the caller's device mode
// or null; null when a step fails (nothing is left behind).
UISHEET* SHT_CreateSession(HANDLE printer, DRV_DEVMODE* callerMode);
// Frees the session's own fields and lists, the session and the sheet.
void SHT_FreeSession(UISHEET* sheet);
// The common body of both sheet functions; header: the DOCUMENTPROPERTYHEADER
// (kind 2) or the DEVICEPROPERTYHEADER (kind 1) of lParamInit.
LONG SHT_SheetCallback(void* header, int kind, PROPSHEETUI_INFO* info, LPARAM lParam, LPFNPSPCALLBACKW pageCallback);
UINT SHT_PageCallback(HWND window, UINT message, PROPSHEETPAGEW* page);
// The page procedure of every page until the pages have procedures of
// their own: keeps the sheet in DWLP_USER, commits the working settings at
// Apply and tells the host the outcome once per button press.
INT_PTR SHT_PlainPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// One PROPSHEETPAGEW for each entry of the page list with a dialog (records:
// room for count); titles taken from the model's feature names are kept in
// the session.  1 with the number of records made, 0 without memory.
int DLG_BuildSheetPages(UISESSION* session, const PAGEDEF* const* pages, uint32_t count, PROPSHEETPAGEW* records,
                        uint32_t* made);
// The driver's help file (the printer's driver record, level 3) into
// buffer; 0 when it has none or it does not fit chars characters.
int UTL_HelpFilePath(HANDLE printer, char16_t* buffer, uint32_t chars);

// ---- without a sheet -------------------------------------------------------
LONG SHT_DocumentPropertiesCore(HWND window, HANDLE printer, LPWSTR deviceName, DEVMODEW* out, DEVMODEW* in,
                                DWORD fMode);
// Loads the host library by name, runs CommonPropertySheetUIW and unloads
// it; -1 when the library or the function is missing.
LONG SHT_CommonPropertySheetUI(HWND window, PFNPROPSHEETUI callback, LPARAM lParam, DWORD* result);
LONG SHT_MergeDevmodes(DOCUMENTPROPERTYHEADER* header);
// The SET_RESULT of the document sheet (info in lParam).
LONG SHT_DocumentSetResult(DOCUMENTPROPERTYHEADER* header, PROPSHEETUI_INFO* info, LPARAM lParam);
BOOL SHT_DeviceSheetApply(UISHEET* sheet);
BOOL SHT_InitPrinterData(HANDLE printer, DDD_MODEL* model, int full);
// Characters written (without the terminator); needed, when given, the
// characters the whole text takes with its terminator.
int SHT_FormatInvalidDevmode(const RSM_Module* module, char16_t* buffer, uint32_t chars, uint32_t* needed,
                             const char16_t* format, ...);
int SHT_FormatInvalidDevmodeV(const RSM_Module* module, char16_t* buffer, uint32_t chars, uint32_t* needed,
                              const char16_t* format, va_list args);

// ---- forms and files -------------------------------------------------------
BOOL SHT_AddUserForms(HANDLE printer, DDD_MODEL* model);
BOOL SHT_AddDriverForm(const char16_t* formName, const DDD_RECORD* paper, HANDLE printer);
// 0 matched or nothing to do, 1 failure, 2 the printer has no forms.
int SHT_MatchFormToPaper(HANDLE printer, DDD_MODEL* model, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings);
// A new empty file "QZF" + 1 to 4 hexadecimal digits + ".tmp" in the
// user's private folder, made exclusively; its path in buffer (260
// characters).  0 (buffer emptied) when the folder cannot be used or no
// name is free.
constexpr uint32_t kShtTempPathChars = 260;
int SHT_TempFileNames(char16_t* buffer, int kind);
// Whether a path is one SHT_TempFileNames makes: the settings file a device
// mode names (setting 374) comes from outside, so no other file is read or
// written as one.
bool SHT_IsOwnSettingsFile(const char16_t* path);
