/*
 * Packs one HTML help call into a WND_HelpRequest, a null file left at its default.
 */
#include "platform/hhctrl/HtmlHelp.h"

HWND HtmlHelpW(HWND, LPCWSTR file, UINT command, uintptr_t data) {
  WND_HelpRequest r;
  r.viewer = "htmlhelp";
  if (file != nullptr) r.file = file;
  r.command = command;
  r.data = data;
  WND_RecordHelp(r);
  return 0;
}
