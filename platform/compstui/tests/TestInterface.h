// A stand-in interface library for the sheet tests: two pages from test
// templates whose procedures record every reason and notification.
#pragma once

#include <string>
#include <vector>

#include "platform/compstui/CompStui.h"

// Page controls: a check box on each page marks the sheet changed.
constexpr int kTiChangeBox = 100;
constexpr UINT kTiPage1 = 501, kTiPage2 = 502;

struct TI_Behaviour {
  bool refuseKillActive = false;     // page 1 refuses to be left
  bool setResultInApply = true;      // PSN_APPLY calls CPSFUNC_SET_RESULT
  LRESULT applyAnswer = PSNRET_NOERROR;
  bool failInit = false;
  WORD headerFlags = PSUIHDRF_PROPTITLE;
  bool refusePrinterEvent = false;   // DrvPrinterEvent answers FALSE, last error 5
};

__attribute__((visibility("default"))) TI_Behaviour& TI_Behave();
__attribute__((visibility("default"))) std::vector<std::string>& TI_Events();
extern "C" __attribute__((visibility("default"))) LONG DrvDocumentPropertySheets(PROPSHEETUI_INFO* info, LPARAM lParam);
// Records "printer event E NAME" and answers TRUE unless refusePrinterEvent.
extern "C" __attribute__((visibility("default"))) BOOL DrvPrinterEvent(LPWSTR printerName, int event, DWORD flags,
                                                                      LPARAM lParam);
