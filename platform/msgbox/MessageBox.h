// Message boxes.  Every box is recorded (owner, text, caption, style) and
// answered by a script a test queued, else by a configured answer per
// button set (IDOK for MB_OK, IDOK for MB_OKCANCEL, IDYES for MB_YESNO ...
// unless MSGB_SetDefaultAnswer says otherwise).  The box is a modal window
// over its owner (platform/window's dialog loop): the owner is disabled,
// posted messages keep being handled, and the answer's button is pressed.
#pragma once

#include <string>
#include <vector>

#include "platform/wintypes/WinTypes.h"

using HWND = uint32_t;

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_RETRYCANCEL = 0x00000005;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr UINT MB_RIGHT = 0x00080000;
constexpr UINT MB_RTLREADING = 0x00100000;
constexpr UINT MB_SYSTEMMODAL = 0x00001000;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

extern "C" int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
extern "C" int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

struct MSGB_Record {
  HWND owner;
  std::u16string text;
  std::u16string caption;
  UINT type;
  int answer;
};

// The boxes shown since the last MSGB_Clear, oldest first.
std::vector<MSGB_Record> MSGB_Shown();
// Forgets the record, the script and the configured answers.
void MSGB_Clear();
// Queues answers: each box takes the next one.
void MSGB_Script(const std::vector<int>& answers);
// The answer for boxes of one button set (type & 0xF) when no script is left.
void MSGB_SetDefaultAnswer(UINT buttons, int answer);
