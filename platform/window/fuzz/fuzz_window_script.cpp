// Window scripts are outside text (a front end or a tester writes them):
// any text is run against a page of every standard control and a modal
// dialog it can open.  Beyond the sanitizers: the run never hangs, a
// failure names its line, no window, modal dialog or graphics object
// outlives the page, and the page draws itself whatever the script did.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/resmod/ResModule.h"
#include "platform/window/Controls.h"
#include "platform/window/Dialog.h"
#include "platform/window/Paint.h"
#include "platform/window/WindowScript.h"
#include "platform/window/tests/DialogFixture.h"

namespace {

constexpr UINT kPage = 100, kSecret = 200;
constexpr int kOpen = 11;

RSM_Module* Module() {
  static RSM_Module* module = [] {
    RSM_Contents contents;
    contents.templates.push_back(
        {kPage, Template(WS_CHILD | DS_CONTROL | WS_VISIBLE, u"",
                         {Control(1, u"EDIT", 4, 4, 60, 12, WS_TABSTOP, u""),
                          Control(2, u"BUTTON", 4, 20, 60, 10, WS_TABSTOP | BS_AUTOCHECKBOX, u"Both sides"),
                          Control(3, u"BUTTON", 4, 30, 60, 10, WS_TABSTOP | BS_AUTORADIOBUTTON, u"One"),
                          Control(4, u"BUTTON", 4, 40, 60, 10, BS_AUTORADIOBUTTON, u"Two"),
                          Control(5, u"COMBOBOX", 70, 4, 60, 40, WS_TABSTOP | CBS_DROPDOWNLIST, u""),
                          Control(6, u"LISTBOX", 70, 20, 60, 40, WS_TABSTOP | LBS_NOTIFY, u""),
                          Control(8, u"EDIT", 4, 50, 20, 12, WS_TABSTOP | ES_NUMBER, u""),
                          Control(7, u"msctls_updown32", 24, 50, 10, 12, UDS_SETBUDDYINT | UDS_AUTOBUDDY, u""),
                          Control(9, u"msctls_trackbar32", 4, 64, 60, 14, WS_TABSTOP, u""),
                          Control(10, u"SCROLLBAR", 140, 4, 10, 60, SBS_VERT, u""),
                          Control(12, u"SysTabControl32", 140, 70, 50, 14, 0, u""),
                          Control(kOpen, u"BUTTON", 4, 80, 50, 14, WS_TABSTOP, u"Open...")})});
    contents.templates.push_back(
        {kSecret, Template(WS_POPUP | WS_CAPTION, u"Secret",
                           {Control(21, u"EDIT", 4, 4, 60, 12, WS_TABSTOP | ES_PASSWORD, u""),
                            Control(IDOK, u"BUTTON", 60, 20, 50, 14, WS_TABSTOP, u"OK")})});
    std::vector<uint8_t> bytes;
    if (!RSM_BuildModule(contents, &bytes)) std::abort();
    return RSM_LoadBytes(bytes.data(), bytes.size());
  }();
  return module;
}

INT_PTR SecretProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
    EndDialog(dialog, IDOK);
    return 1;
  }
  return message == WM_INITDIALOG;
}

INT_PTR PageProc(HWND page, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    for (const char16_t* line : {u"alpha", u"beta", u"gamma"}) {
      SendDlgItemMessageW(page, 5, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
      SendDlgItemMessageW(page, 6, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
    }
    SendDlgItemMessageW(page, 7, UDM_SETRANGE, 0, MAKELPARAM(5, 0));
    SendDlgItemMessageW(page, 9, TBM_SETRANGE, 1, MAKELPARAM(0, 10));
    return 1;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == kOpen && HIWORD(wParam) == BN_CLICKED) {
    DialogBoxParamW(Module(), MAKEINTRESOURCEW(kSecret), page, SecretProc, 0);
    return 1;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  RSM_Module* module = Module();
  if (module == nullptr) std::abort();
  MSGB_Clear();
  const size_t windows = WND_WindowCount();
  const uint32_t objects = GDI_LiveObjects();
  const HWND top = WND_CreateWindow(0, 0);
  ShowWindow(top, SW_SHOW);
  const HWND page = CreateDialogParamW(module, MAKEINTRESOURCEW(kPage), top, PageProc, 0);
  if (page == 0) std::abort();
  const WND_ScriptResult r = WND_RunScript(std::string(reinterpret_cast<const char*>(data), size), page);
  if (!r.ok && r.failure.compare(0, 5, "line ") != 0) std::abort();
  // Whatever state the script left, the page draws itself (in memory:
  // the script has no folder to write into).
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  if (IsWindow(page) != 0 && !WND_Render(page, &pixels, &width, &height)) std::abort();
  DestroyWindow(top);
  WND_ClearQueue();
  if (WND_WindowCount() != windows || GDI_LiveObjects() != objects || !WND_ModalDialogs().empty()) std::abort();
  return 0;
}
