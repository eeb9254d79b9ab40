// Help requests.  There is no help viewer: WinHelpW (here) and HtmlHelpW
// (libhhctrl.so, by name) record each request (file, command, data, and
// for the commands that pass one, the table of control and help ids); with
// the log on, each also goes to the debugger output as one line for a
// front end.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/Window.h"

constexpr UINT HELP_CONTEXT = 0x1, HELP_QUIT = 0x2, HELP_CONTEXTMENU = 0xA, HELP_WM_HELP = 0xC;
constexpr UINT HH_HELP_CONTEXT = 15;

// The messages that ask for help and the record of WM_HELP.
constexpr UINT WM_HELP = 0x0053, WM_CONTEXTMENU = 0x007B;
constexpr int HELPINFO_WINDOW = 1, HELPINFO_MENUITEM = 2;
struct HELPINFO {
  UINT cbSize;
  int iContextType;
  int iCtrlId;
  HWND hItemHandle;
  uintptr_t dwContextId;
  POINT MousePos;
};

extern "C" BOOL WinHelpW(HWND window, LPCWSTR file, UINT command, uintptr_t data);

struct WND_HelpRequest {
  std::string viewer;  // "winhelp" or "htmlhelp"
  std::u16string file;
  UINT command = 0;
  uintptr_t data = 0;  // the value given; 0 for a table
  std::vector<std::pair<DWORD, DWORD>> ids;  // HELP_WM_HELP, HELP_CONTEXTMENU
};
void WND_RecordHelp(const WND_HelpRequest& request);
std::vector<WND_HelpRequest> WND_HelpRequests();
void WND_ClearHelp();
void WND_SetHelpLog(bool on);
// The table a help command points to: pairs up to the (0, 0) end, at most
// 4096 of them.
std::vector<std::pair<DWORD, DWORD>> WND_HelpIds(UINT command, uintptr_t data);
