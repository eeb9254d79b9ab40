// What a host hands a printer's interface library: the headers its sheet
// functions find in PROPSHEETUI_INFO's lParamInit, the fMode bits, and the
// types of the exports a host binds by name (DrvDocumentPropertySheets,
// DrvDevicePropertySheets, DrvDocumentProperties, PrinterProperties).
// Record sizes are what sizeof gives.
#pragma once

#include "platform/compstui/CompStui.h"
#include "platform/store/Printers.h"

constexpr DWORD DM_UPDATE = 1, DM_COPY = 2, DM_PROMPT = 4, DM_MODIFY = 8, DM_ADVANCED = 0x10,
                DM_NOPERMISSION = 0x20, DM_USER_DEFAULT = 0x40;
constexpr DWORD DM_IN_BUFFER = DM_MODIFY, DM_OUT_BUFFER = DM_COPY, DM_IN_PROMPT = DM_PROMPT;

struct DOCUMENTPROPERTYHEADER {
  WORD cbSize;
  WORD Reserved;
  HANDLE hPrinter;
  LPWSTR pszPrinterName;
  DEVMODEW* pdmIn;
  DEVMODEW* pdmOut;
  DWORD cbOut;
  DWORD fMode;
};

constexpr WORD DPS_NOPERMISSION = 0x1;
struct DEVICEPROPERTYHEADER {
  WORD cbSize;
  WORD Flags;
  HANDLE hPrinter;
  LPWSTR pszPrinterName;
};

// The sheet functions are PFNPROPSHEETUI (CompStui.h).
using DRVDOCUMENTPROPERTIES = LONG (*)(HWND window, HANDLE printer, LPWSTR deviceName, DEVMODEW* out, DEVMODEW* in,
                                       DWORD fMode);
using PRINTERPROPERTIES = BOOL (*)(HWND window, HANDLE printer);
