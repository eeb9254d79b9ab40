// The sheet session and sheet context the page tests run on: a document
// sheet of the test printer with full permission over the given settings.
#pragma once

#include <gtest/gtest.h>

#include "platform/comctl/PropSheet.h"
#include "platform/window/Dialog.h"
#include "platform/window/Window.h"
#include "settings/lib/SYS_Lib.h"
#include "ui/CTX_Sheet.h"

// Fills the session and makes the sheet; the caller adds its registry.
inline void UI_StartTestSheet(UISESSION* session, DDD_MODEL* model, HANDLE printer, DRV_DEVMODE* devmode,
                              DRV_PRINTER_SETTINGS* settings, UISHEET** sheet) {
  *session = UISESSION{};
  session->model = model;
  session->printer = printer;
  session->printerName = const_cast<char16_t*>(u"Printer");
  session->permission = 1;
  session->modeWord = kUiModeDocument;
  ASSERT_NE(0, CTX_LoadCapabilities(session));
  SETSNAPSHOT start{devmode, settings, 0, nullptr};
  *sheet = CTX_SheetNew(0, session, &start, nullptr);
  ASSERT_NE(nullptr, *sheet);
}

// A page of the sheet made from a template of the test's resource module
// under frame, shown and activated once.
inline HWND UI_OpenTestPage(HWND frame, UINT templateId, DLGPROC proc, UISHEET* sheet) {
  PROPSHEETPAGEW page{};
  page.dwSize = sizeof page;
  page.lParam = reinterpret_cast<LPARAM>(sheet);
  const HWND made = CreateDialogParamW(sys_GetResourceModule(), MAKEINTRESOURCEW(templateId), frame, proc,
                                       reinterpret_cast<LPARAM>(&page));
  EXPECT_NE(0u, made);
  ShowWindow(made, SW_SHOW);
  PSHNOTIFY n{{made, 0, PSN_SETACTIVE}, 0};
  SendMessageW(made, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
  WND_PumpMessages();
  return made;
}
