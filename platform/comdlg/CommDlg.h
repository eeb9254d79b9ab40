// The common dialogs of libcomdlg32.so, loaded by name ("Comdlg32.dll"):
// file and colour choosers.  Nobody sits at the screen, so each dialog takes
// the next answer queued (CDLG_Answer*: a path, a colour, or cancel; none
// queued is cancel) and records what it was asked (CDLG_Requests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/Window.h"

using COLORREF = DWORD;
using LPOFNHOOKPROC = uintptr_t (*)(HWND, UINT, WPARAM, LPARAM);

struct OPENFILENAMEW {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCWSTR lpstrFilter;
  LPWSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  LPWSTR lpstrFile;
  DWORD nMaxFile;
  LPWSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCWSTR lpstrInitialDir;
  LPCWSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCWSTR lpstrDefExt;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCWSTR lpTemplateName;
  void* pvReserved;
  DWORD dwReserved;
  DWORD FlagsEx;
};
// The older, shorter record (without the last three fields) is taken too.
constexpr DWORD OPENFILENAME_SIZE_VERSION_400W = offsetof(OPENFILENAMEW, pvReserved);

struct CHOOSECOLORW {
  DWORD lStructSize;
  HWND hwndOwner;
  HWND hInstance;
  COLORREF rgbResult;
  COLORREF* lpCustColors;  // 16 colours, kept as the caller gave them
  DWORD Flags;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCWSTR lpTemplateName;
};
constexpr DWORD CC_RGBINIT = 0x1, CC_FULLOPEN = 0x2;

constexpr DWORD CDERR_STRUCTSIZE = 0x0001, CDERR_INITIALIZATION = 0x0002, FNERR_BUFFERTOOSMALL = 0x3003;

extern "C" BOOL GetOpenFileNameW(OPENFILENAMEW* ofn);
extern "C" BOOL GetSaveFileNameW(OPENFILENAMEW* ofn);
// The last dialog's error on this thread: 0 after a success or a cancel.
extern "C" DWORD CommDlgExtendedError();
extern "C" BOOL ChooseColorW(CHOOSECOLORW* cc);

// What a dialog was asked: "open", "save" or "colour"; the filter with its
// NULs shown as '|'; flags; the initial colour when CC_RGBINIT was given.
struct CDLG_Request {
  std::string kind;
  std::u16string filter, initialDir, title;
  DWORD flags = 0;
  COLORREF initialColour = 0;
  bool answered = false;
};
void CDLG_AnswerPath(const std::u16string& path);
void CDLG_AnswerColour(COLORREF colour);
void CDLG_AnswerCancel();
std::vector<CDLG_Request> CDLG_Requests();
// Forgets queued answers and the record.
void CDLG_Reset();
