// The stand-in interface: its resource module is built in memory; the
// host's info is kept from INIT to DESTROY, as a sheet session would.
#include "platform/compstui/tests/TestInterface.h"

#include <cstring>

#include "platform/compstui/DriverUi.h"
#include "platform/lasterror/LastError.h"
#include "platform/resmod/ResModule.h"

namespace {

// Acts as a printer driver's sheet interface for the tests, adding two check-box pages to a host's
// sheet and logging what the host does. INIT keeps the host's pointers and adds the pages, and
// later reasons come back through DrvDocumentPropertySheets while notifications reach PageProc.
// Both append to one event list, so a test can read the order across them. The switches in
// TI_Behave steer answers and failures, and an OK result copies the host's mode back. The globals
// hold a single session, so two sheets cannot run at once.
RSM_Module* g_module = nullptr;
PROPSHEETUI_INFO* g_info = nullptr;
// Indexed from 0, while the pages number themselves from 1, hence the n - 1 in PageProc.
LONG_PTR g_pageHandle[2] = {0, 0};
// A host that passes a document header gets a mode back: the one it gave,
// with three copies when page 1's box was checked at the last apply.
DOCUMENTPROPERTYHEADER* g_header = nullptr;
bool g_boxChecked = false;
// Byte offsets into the mode, read and written with memcpy so that the buffers need no particular
// alignment.
constexpr size_t kSizeAt = 68, kExtraAt = 70, kCopiesAt = 86;

void ReturnMode() {
  if (g_header == nullptr || g_header->pdmIn == nullptr || g_header->pdmOut == nullptr ||
      (g_header->fMode & (DM_COPY | DM_UPDATE)) == 0)
    return;
  const auto* in = reinterpret_cast<const uint8_t*>(g_header->pdmIn);
  auto* out = reinterpret_cast<uint8_t*>(g_header->pdmOut);
  uint16_t size = 0, extra = 0;
  std::memcpy(&size, in + kSizeAt, 2);
  std::memcpy(&extra, in + kExtraAt, 2);
  const size_t n = static_cast<size_t>(size) + extra;
  // The mode must reach past the copies field, at least 88 bytes, and fit the host's output
  // buffer. With size 220 and extra 30, 250 bytes are copied if cbOut is 250 or more; otherwise
  // the output stays untouched.
  if (n < kCopiesAt + 2 || n > g_header->cbOut) return;
  std::memcpy(out, in, n);
  if (g_boxChecked) {
    const int16_t copies = 3;
    std::memcpy(out + kCopiesAt, &copies, 2);
  }
}

RSM_Control Box(int id, const char16_t* text) {
  RSM_Control c;
  c.id = id;
  c.className = u"BUTTON";
  c.x = 8;
  c.y = 8;
  c.cx = 100;
  c.cy = 10;
  c.style = WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
  c.text = text;
  return c;
}

RSM_Template Page(const char16_t* caption) {
  RSM_Template t;
  t.style = WS_CHILD | DS_CONTROL | DS_SETFONT;
  t.cx = 200;
  t.cy = 120;
  t.caption = caption;
  t.fontSize = 8;
  t.face = u"DejaVu Sans";
  t.controls = {Box(kTiChangeBox, u"Changed")};
  return t;
}

const RSM_Module* Module() {
  // Built on first use and then shared by both pages and the header. If building or loading fails
  // the pointer stays null, and the next call tries again.
  if (g_module == nullptr) {
    RSM_Contents contents;
    contents.templates.push_back({kTiPage1, Page(u"First")});
    contents.templates.push_back({kTiPage2, Page(u"Second")});
    std::vector<uint8_t> bytes;
    if (RSM_BuildModule(contents, &bytes)) g_module = RSM_LoadBytes(bytes.data(), bytes.size());
  }
  return g_module;
}

// Null marks a notification that is neither logged nor answered.
const char* Name(UINT code) {
  switch (code) {
    case PSN_SETACTIVE: return "setactive";
    case PSN_KILLACTIVE: return "killactive";
    case PSN_APPLY: return "apply";
    case PSN_RESET: return "reset";
    case PSN_HELP: return "help";
    case PSN_WIZBACK: return "wizback";
    case PSN_WIZNEXT: return "wiznext";
    case PSN_WIZFINISH: return "wizfinish";
    case PSN_QUERYCANCEL: return "querycancel";
    default: return nullptr;
  }
}

INT_PTR PageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  // Reads 0 until WM_INITDIALOG has stored the page's number, so n is 1 or 2 only after that.
  const int n = static_cast<int>(GetWindowLongPtrW(page, DWLP_USER));
  const std::string who = "page " + std::to_string(n) + " ";
  switch (message) {
    case WM_INITDIALOG: {
      const auto* psp = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
      const int index = static_cast<int>(psp->lParam);
      SetWindowLongPtrW(page, DWLP_USER, index);
      TI_Events().push_back("page " + std::to_string(index) + " init parent " +
                            (GetParent(page) != 0 ? "frame" : "none"));
      return 1;
    }
    case WM_COMMAND:
      // The page tells the sheet, its parent, that something changed.
      if (LOWORD(wParam) == kTiChangeBox) SendMessageW(GetParent(page), PSM_CHANGED, static_cast<WPARAM>(page), 0);
      return 1;
    case WM_NOTIFY: {
      const auto* n2 = reinterpret_cast<const PSHNOTIFY*>(lParam);
      const char* name = Name(n2->hdr.code);
      if (name == nullptr) return 0;
      std::string line = who + name;
      if (n2->hdr.code == PSN_APPLY) line += " " + std::to_string(n2->lParam);
      TI_Events().push_back(line);
      LRESULT answer = 0;
      if (n2->hdr.code == PSN_KILLACTIVE && n == 1 && TI_Behave().refuseKillActive) answer = 1;
      if (n2->hdr.code == PSN_APPLY) {
        // Must come before the result is sent below: ReturnMode reads this flag when the host
        // passes an OK result back.
        if (n == 1) g_boxChecked = SendDlgItemMessageW(page, kTiChangeBox, BM_GETCHECK, 0, 0) == BST_CHECKED;
        if (TI_Behave().setResultInApply && g_info != nullptr)
          g_info->pfnComPropSheet(g_info->hComPropSheet, CPSFUNC_SET_RESULT, g_pageHandle[n - 1], CPSUI_OK);
        answer = TI_Behave().applyAnswer;
        // Whatever the result call logged falls between this line and the "apply" line, so a test
        // can tell whether it arrived during the apply.
        TI_Events().push_back(who + "apply returns");
      }
      // A dialog procedure hands its answer over in DWLP_MSGRESULT; the 1 returned below just says
      // the message was handled.
      SetWindowLongPtrW(page, DWLP_MSGRESULT, answer);
      return 1;
    }
    default: return 0;
  }
}

}  // namespace

TI_Behaviour& TI_Behave() {
  static TI_Behaviour b;
  return b;
}

std::vector<std::string>& TI_Events() {
  static std::vector<std::string> events;
  return events;
}

LONG DrvDocumentPropertySheets(PROPSHEETUI_INFO* info, LPARAM lParam) {
  if (info == nullptr) return -1;
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
      TI_Events().push_back("reason init");
      // Fails before the host's pointers are kept or a page is added.
      if (TI_Behave().failInit) return -1;
      g_info = info;
      g_header = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(info->lParamInit);
      // A box checked in an earlier session must not change this one's copies.
      g_boxChecked = false;
      for (int i = 0; i < 2; ++i) {
        PROPSHEETPAGEW psp{};
        psp.dwSize = sizeof psp;
        psp.dwFlags = PSP_HASHELP;
        psp.hInstance = Module();
        psp.pszTemplate = MAKEINTRESOURCEW(i == 0 ? kTiPage1 : kTiPage2);
        psp.pfnDlgProc = PageProc;
        // Comes back in WM_INITDIALOG as the page's number, 1 or 2.
        psp.lParam = i + 1;
        g_pageHandle[i] = info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_HPROPSHEETPAGE,
                                                reinterpret_cast<LPARAM>(CreatePropertySheetPageW(&psp)), 0);
        if (g_pageHandle[i] == 0) return -1;
      }
      return 1;
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
      TI_Events().push_back("reason header");
      auto* h = reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(lParam);
      h->Flags = TI_Behave().headerFlags;
      h->pTitle = u"Test Printer";
      h->hInst = Module();
      h->IconID = IDI_CPSUI_PRINTER_SHEET;
      return 1;
    }
    case PROPSHEETUI_REASON_SET_RESULT: {
      const auto* r = reinterpret_cast<const SETRESULT_INFO*>(lParam);
      TI_Events().push_back("reason set result " + std::to_string(r->Result));
      info->Result = static_cast<ULONG_PTR>(r->Result);
      // Any other result, such as a cancel, leaves the host's output mode as it was.
      if (r->Result == CPSUI_OK) ReturnMode();
      return 1;
    }
    case PROPSHEETUI_REASON_DESTROY:
      TI_Events().push_back("reason destroy " + std::to_string(lParam));
      // Both pointers belong to the host's session, so they are dropped when it ends.
      g_info = nullptr;
      g_header = nullptr;
      return 1;
    default: return -1;
  }
}

BOOL DrvPrinterEvent(LPWSTR printerName, int event, DWORD, LPARAM) {
  std::string name;
  // A null name is logged as empty, and each character keeps its low byte only.
  for (const char16_t* c = printerName; c != nullptr && *c != 0; ++c) name.push_back(static_cast<char>(*c));
  TI_Events().push_back("printer event " + std::to_string(event) + " " + name);
  if (!TI_Behave().refusePrinterEvent) return TRUE_;
  // Set last, after the logging, so that nothing here can overwrite it before the caller reads it.
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE_;
}
