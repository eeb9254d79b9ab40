// The property-sheet host of libcompstui.so, loaded by name
// ("compstui.dll"): it asks an interface's sheet function for its pages
// and its header, shows them as one sheet and tells the function the
// outcome.
#pragma once

#include <cstdint>
#include <string>

#include "platform/comctl/PropSheet.h"
#include "platform/wintypes/WinTypes.h"

using ULONG_PTR = uintptr_t;
// hComPropSheet, and what CPSFUNC_ADD_HPROPSHEETPAGE answers, are the
// host's own handles: never 0, never reused while the process lives.
using PFNCOMPROPSHEET = LONG_PTR (*)(HANDLE, UINT, LPARAM, LPARAM);

struct PROPSHEETUI_INFO {
  WORD cbSize;
  WORD Version;
  WORD Flags;
  WORD Reason;
  HANDLE hComPropSheet;
  PFNCOMPROPSHEET pfnComPropSheet;
  LPARAM lParamInit;
  ULONG_PTR UserData;
  ULONG_PTR Result;
};
using PFNPROPSHEETUI = LONG (*)(PROPSHEETUI_INFO*, LPARAM);

constexpr WORD PROPSHEETUI_REASON_INIT = 0, PROPSHEETUI_REASON_GET_INFO_HEADER = 1, PROPSHEETUI_REASON_DESTROY = 2,
               PROPSHEETUI_REASON_SET_RESULT = 3;
constexpr WORD PROPSHEETUI_INFO_VERSION = 0x0100;

constexpr WORD PSUIHDRF_NOAPPLYNOW = 0x2, PSUIHDRF_PROPTITLE = 0x4;
struct PROPSHEETUI_INFO_HEADER {
  WORD cbSize;
  WORD Flags;
  LPCWSTR pTitle;
  HWND hWndParent;
  const RSM_Module* hInst;
  ULONG_PTR IconID;
};
constexpr ULONG_PTR IDI_CPSUI_PRINTER_SHEET = 64082;

struct SETRESULT_INFO {
  WORD cbSize;
  WORD wReserved;
  HANDLE hSetResult;
  LRESULT Result;
};

constexpr UINT CPSFUNC_ADD_HPROPSHEETPAGE = 0, CPSFUNC_SET_RESULT = 9;
constexpr LONG CPSUI_CANCEL = 0, CPSUI_OK = 1;
constexpr LONG ERR_CPSUI_GETLASTERROR = -1, ERR_CPSUI_ALLOCMEM_FAILED = -2, ERR_CPSUI_INVALID_PARAM = -3;

// Runs the sheet of callback: INIT (pages handed over through the info's
// function), GET_INFO_HEADER, the sheet, DESTROY, each once.  The
// sheet's outcome (CPSUI_OK or CPSUI_CANCEL) goes to *result and is
// answered; a negative ERR_CPSUI_ value when the sheet could not run.
extern "C" LONG CommonPropertySheetUIW(HWND owner, PFNPROPSHEETUI callback, LPARAM lParam, DWORD* result);

// What the last sheet's header said, for a test or a front end.
struct CPS_Header {
  WORD flags = 0;
  std::u16string title;
  ULONG_PTR iconId = 0;
  const RSM_Module* instance = nullptr;
};
CPS_Header CPS_LastHeader();
