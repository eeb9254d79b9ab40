// The sheet session and sheet context the page tests run on: a document
// sheet of the test printer with full permission over the given settings.
#pragma once

#include <gtest/gtest.h>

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
