// The help record, kept here so that both viewers' requests are in one list.
#include "platform/window/Help.h"

#include <mutex>

#include "platform/kernel/KernelDebug.h"

namespace {

std::mutex g_lock;
bool g_log = false;
// Allocated once and never freed, so a request recorded while the process is shutting down still
// finds the list.
std::vector<WND_HelpRequest>& Requests() {
  static auto* r = new std::vector<WND_HelpRequest>;
  return *r;
}

std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

std::vector<std::pair<DWORD, DWORD>> WND_HelpIds(UINT command, uintptr_t data) {
  std::vector<std::pair<DWORD, DWORD>> ids;
  if ((command != HELP_WM_HELP && command != HELP_CONTEXTMENU) || data == 0) return ids;
  const auto* p = reinterpret_cast<const DWORD*>(data);
  // Stops at the first (0, 0) pair or after 4096 pairs: the words 5, 100, 0, 0 give the single
  // pair (5, 100). A zero in one half alone does not end the table.
  for (size_t i = 0; i < 4096 && (p[2 * i] != 0 || p[2 * i + 1] != 0); ++i) ids.emplace_back(p[2 * i], p[2 * i + 1]);
  return ids;
}

void WND_RecordHelp(const WND_HelpRequest& request) {
  bool log;
  {
    std::lock_guard<std::mutex> g(g_lock);
    Requests().push_back(request);
    // The flag is copied under the lock and the line is built and sent outside it, so the debugger
    // output never holds up other threads' requests.
    log = g_log;
  }
  if (!log) return;
  std::u16string line = u"help " + Ascii(request.viewer) + u" \"" + request.file + u"\" " +
                        Ascii(std::to_string(request.command)) + u" " + Ascii(std::to_string(request.data));
  for (const auto& id : request.ids)
    line += u" " + Ascii(std::to_string(id.first)) + u":" + Ascii(std::to_string(id.second));
  line += u"\n";
  OutputDebugStringW(line.c_str());
}

std::vector<WND_HelpRequest> WND_HelpRequests() {
  std::lock_guard<std::mutex> g(g_lock);
  return Requests();
}

void WND_ClearHelp() {
  std::lock_guard<std::mutex> g(g_lock);
  Requests().clear();
}

void WND_SetHelpLog(bool on) {
  std::lock_guard<std::mutex> g(g_lock);
  g_log = on;
}

BOOL WinHelpW(HWND, LPCWSTR file, UINT command, uintptr_t data) {
  WND_HelpRequest r;
  r.viewer = "winhelp";
  if (file != nullptr) r.file = file;
  r.command = command;
  r.ids = WND_HelpIds(command, data);
  // A table's address is not kept once its pairs have been read; a command without pairs keeps its
  // value.
  r.data = r.ids.empty() ? data : 0;
  WND_RecordHelp(r);
  return 1;
}
