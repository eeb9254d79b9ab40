// The property-sheet host: one record per running sheet, found by the
// handle the callback is given, so a stale or foreign handle is refused.
#include "platform/compstui/CompStui.h"

#include <map>
#include <mutex>
#include <vector>

namespace {

// Runs a property sheet for a callback that supplies the pages and the header.
// CommonPropertySheetUIW keeps a Host on its stack, registers it under a fresh handle and calls
// the callback, which comes back through HostFunction with that handle to add pages or pass on a
// result. The maps of sheets and page owners, the handle counter and the last header are shared
// under g_lock. The lock must be free whenever the callback runs, because the callback may enter
// HostFunction again.
struct Host {
  PFNPROPSHEETUI callback = nullptr;
  PROPSHEETUI_INFO* info = nullptr;
  std::vector<HPROPSHEETPAGE> pages;
  std::vector<HANDLE> pageHandles;
  LPARAM lParam = 0;
};

std::mutex g_lock;
HANDLE g_next = 0x1000;
// The map is allocated once and never destroyed, so it stays usable while other static objects are
// torn down at exit. Callers hold g_lock.
std::map<HANDLE, Host*>& Hosts() {
  static auto* hosts = new std::map<HANDLE, Host*>;
  return *hosts;
}
// Page handles to the sheet they belong to.
std::map<HANDLE, HANDLE>& PageOwners() {
  static auto* owners = new std::map<HANDLE, HANDLE>;
  return *owners;
}
CPS_Header g_lastHeader;

// The caller must hold g_lock. The counter moves before it is read, so the first handle is 0x1004
// and the next 0x1008; sheets and pages draw from the same sequence and cannot collide.
HANDLE NewHandle() {
  g_next += 4;
  return g_next;
}

Host* Find(HANDLE h) {
  std::lock_guard<std::mutex> g(g_lock);
  auto it = Hosts().find(h);
  return it == Hosts().end() ? nullptr : it->second;
}

// Reason is put back afterwards because calls nest: a page can report a result while the sheet is
// still running, and the outer code must find the info record as it left it.
LONG Call(Host* host, WORD reason, LPARAM lParam) {
  const WORD saved = host->info->Reason;
  host->info->Reason = reason;
  const LONG r = host->callback(host->info, lParam);
  host->info->Reason = saved;
  return r;
}

// An unknown sheet, a null page or an unknown function answers 0, which no real page handle
// equals. A result named for a foreign handle answers -1, a delivered one 1.
LONG_PTR HostFunction(HANDLE sheet, UINT function, LPARAM lParam1, LPARAM lParam2) {
  Host* host = Find(sheet);
  if (host == nullptr) return 0;
  switch (function) {
    case CPSFUNC_ADD_HPROPSHEETPAGE: {
      auto* page = reinterpret_cast<HPROPSHEETPAGE>(lParam1);
      if (page == nullptr) return 0;
      std::lock_guard<std::mutex> g(g_lock);
      const HANDLE h = NewHandle();
      host->pages.push_back(page);
      // Kept apart from pages, which is emptied once the sheet has run; these handles are still
      // needed then to clear the owner map.
      host->pageHandles.push_back(h);
      PageOwners()[h] = sheet;
      return static_cast<LONG_PTR>(h);
    }
    case CPSFUNC_SET_RESULT: {
      // The handle is the sheet's or one of its pages'.
      const HANDLE named = static_cast<HANDLE>(lParam1);
      bool ours = named == sheet;
      {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = PageOwners().find(named);
        ours = ours || (it != PageOwners().end() && it->second == sheet);
      }
      if (!ours) return -1;
      SETRESULT_INFO sr{};
      sr.cbSize = sizeof sr;
      sr.hSetResult = named;
      sr.Result = lParam2;
      // The lock taken for the owner lookup has been released by now. Holding it here would
      // deadlock if the callback called HostFunction, since std::mutex is not recursive.
      Call(host, PROPSHEETUI_REASON_SET_RESULT, reinterpret_cast<LPARAM>(&sr));
      return 1;
    }
    default: return 0;
  }
}

}  // namespace

CPS_Header CPS_LastHeader() {
  std::lock_guard<std::mutex> g(g_lock);
  return g_lastHeader;
}

LONG CommonPropertySheetUIW(HWND owner, PFNPROPSHEETUI callback, LPARAM lParam, DWORD* result) {
  if (callback == nullptr) return ERR_CPSUI_INVALID_PARAM;
  if (result != nullptr) *result = CPSUI_CANCEL;
  PROPSHEETUI_INFO info{};
  info.cbSize = sizeof info;
  info.Version = PROPSHEETUI_INFO_VERSION;
  info.Reason = PROPSHEETUI_REASON_INIT;
  info.pfnComPropSheet = HostFunction;
  info.lParamInit = lParam;
  Host host;
  host.callback = callback;
  host.info = &info;
  host.lParam = lParam;
  HANDLE handle;
  {
    std::lock_guard<std::mutex> g(g_lock);
    handle = NewHandle();
    // Registered before the first callback, which needs the handle to add its pages. The pointer
    // is to a local, so the entry has to be erased before this function returns.
    Hosts()[handle] = &host;
  }
  info.hComPropSheet = handle;

  LONG answer = ERR_CPSUI_GETLASTERROR;
  DWORD outcome = CPSUI_CANCEL;
  // Called directly, since Reason is already INIT. A positive answer with no page added still
  // shows no sheet.
  if (callback(&info, lParam) > 0 && !host.pages.empty()) {
    PROPSHEETUI_INFO_HEADER header{};
    header.cbSize = sizeof header;
    header.hWndParent = owner;
    if (Call(&host, PROPSHEETUI_REASON_GET_INFO_HEADER, reinterpret_cast<LPARAM>(&header)) > 0) {
      CPS_Header seen;
      seen.flags = header.Flags;
      if (header.pTitle != nullptr) seen.title = header.pTitle;
      seen.iconId = header.IconID;
      seen.instance = header.hInst;
      {
        std::lock_guard<std::mutex> g(g_lock);
        g_lastHeader = seen;
      }
      PROPSHEETHEADERW sheet{};
      sheet.dwSize = sizeof sheet;
      sheet.dwFlags = (header.Flags & PSUIHDRF_NOAPPLYNOW) != 0 ? PSH_NOAPPLYNOW : 0;
      sheet.hwndParent = header.hWndParent;
      sheet.hInstance = header.hInst;
      // The frame's caption: the title, with " Properties" when the
      // interface asks for a properties title.
      std::u16string caption = seen.title;
      // "Test Printer" becomes "Test Printer Properties"; an empty title becomes plain
      // "Properties", without a leading space.
      if ((header.Flags & PSUIHDRF_PROPTITLE) != 0) caption += caption.empty() ? u"Properties" : u" Properties";
      sheet.pszCaption = caption.c_str();
      sheet.nPages = static_cast<UINT>(host.pages.size());
      sheet.phpage = host.pages.data();
      // The sheet frees the pages it was given, whatever its outcome.
      const INT_PTR shown = PropertySheetW(&sheet);
      // Emptied so that the loop below does not free the same pages again.
      host.pages.clear();
      if (shown >= 0) {
        outcome = shown == 1 ? CPSUI_OK : CPSUI_CANCEL;
        answer = static_cast<LONG>(outcome);
      }
    }
  }
  // Pages handed over but never shown are still the host's to free.
  for (HPROPSHEETPAGE p : host.pages) DestroyPropertySheetPage(p);
  // Sent on failures too, and before the handle is erased, so the callback can still use the
  // handle while it cleans up.
  Call(&host, PROPSHEETUI_REASON_DESTROY, outcome == CPSUI_OK ? 1 : 0);
  {
    std::lock_guard<std::mutex> g(g_lock);
    Hosts().erase(handle);
    for (HANDLE h : host.pageHandles) PageOwners().erase(h);
  }
  if (result != nullptr) *result = outcome;
  return answer;
}
