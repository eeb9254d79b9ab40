// Property sheets and wizards of libcomctl32.so: a modal frame holding the
// pages, which are dialogs from templates made on their first activation.
// The frame lays itself out as the screen shows a sheet: a tab control
// round the largest page (the pages inside its body, on top of it), the
// visible buttons right-aligned in a row below (OK, Cancel, Apply, Help;
// a wizard's Back, Next or Finish, Cancel, Help), a hidden one taking no
// room; its tabs and buttons wear the first page's font.
// Pages learn of what happens as WM_NOTIFY (PSN_*) and answer through
// DWLP_MSGRESULT; the frame's buttons are what a user (a script) presses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/window/Dialog.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/window/Controls.h"

struct RSM_Module;
struct PSP_Page;
using HPROPSHEETPAGE = PSP_Page*;

struct PROPSHEETPAGEW;
using LPFNPSPCALLBACKW = UINT (*)(HWND, UINT, PROPSHEETPAGEW*);

constexpr DWORD PSP_DEFAULT = 0, PSP_USETITLE = 0x8, PSP_HASHELP = 0x20, PSP_USECALLBACK = 0x80,
                PSP_USEFUSIONCONTEXT = 0x4000;
constexpr UINT PSPCB_ADDREF = 0, PSPCB_RELEASE = 1, PSPCB_CREATE = 2;

struct PROPSHEETPAGEW {
  DWORD dwSize;
  DWORD dwFlags;
  const RSM_Module* hInstance;
  LPCWSTR pszTemplate;
  uintptr_t hIcon;
  LPCWSTR pszTitle;
  DLGPROC pfnDlgProc;
  LPARAM lParam;
  LPFNPSPCALLBACKW pfnCallback;
  UINT* pcRefParent;
  LPCWSTR pszHeaderTitle;
  LPCWSTR pszHeaderSubTitle;
  uintptr_t hActCtx;
};
// The smallest record taken: everything up to the reference count.
constexpr DWORD PROPSHEETPAGEW_V1_SIZE = offsetof(PROPSHEETPAGEW, pszHeaderTitle);

constexpr DWORD PSH_PROPSHEETPAGE = 0x8, PSH_WIZARD = 0x20, PSH_NOAPPLYNOW = 0x80, PSH_USECALLBACK = 0x100;
using PFNPROPSHEETCALLBACK = int (*)(HWND, UINT, LPARAM);
constexpr UINT PSCB_INITIALIZED = 1;

struct PROPSHEETHEADERW {
  DWORD dwSize;
  DWORD dwFlags;
  HWND hwndParent;
  const RSM_Module* hInstance;
  uintptr_t hIcon;
  LPCWSTR pszCaption;
  UINT nPages;
  UINT nStartPage;
  // PSH_PROPSHEETPAGE: ppsp, nPages records; otherwise phpage, nPages handles.
  const PROPSHEETPAGEW* ppsp;
  HPROPSHEETPAGE* phpage;
  PFNPROPSHEETCALLBACK pfnCallback;
};

// The frame's controls.
constexpr int IDHELP = 9, IDD_PSTAB = 12320, IDD_APPLYNOW = 12321, IDD_WIZBACK = 12323, IDD_WIZNEXT = 12324,
              IDD_WIZFINISH = 12325;

constexpr UINT PSM_SETCURSEL = WM_USER + 101, PSM_CHANGED = WM_USER + 104, PSM_QUERYSIBLINGS = WM_USER + 108,
               PSM_UNCHANGED = WM_USER + 109, PSM_SETWIZBUTTONS = WM_USER + 112, PSM_PRESSBUTTON = WM_USER + 113,
               PSM_GETTABCONTROL = WM_USER + 116, PSM_GETCURRENTPAGEHWND = WM_USER + 118;
constexpr DWORD PSWIZB_BACK = 1, PSWIZB_NEXT = 2, PSWIZB_FINISH = 4, PSWIZB_DISABLEDFINISH = 8;
constexpr int PSBTN_BACK = 0, PSBTN_NEXT = 1, PSBTN_FINISH = 2, PSBTN_OK = 3, PSBTN_APPLYNOW = 4, PSBTN_CANCEL = 5,
              PSBTN_HELP = 6;

constexpr UINT PSN_FIRST = static_cast<UINT>(-200);
constexpr UINT PSN_SETACTIVE = PSN_FIRST, PSN_KILLACTIVE = PSN_FIRST - 1, PSN_APPLY = PSN_FIRST - 2,
               PSN_RESET = PSN_FIRST - 3, PSN_HELP = PSN_FIRST - 5, PSN_WIZBACK = PSN_FIRST - 6,
               PSN_WIZNEXT = PSN_FIRST - 7, PSN_WIZFINISH = PSN_FIRST - 8, PSN_QUERYCANCEL = PSN_FIRST - 9;
constexpr LRESULT PSNRET_NOERROR = 0, PSNRET_INVALID = 1, PSNRET_INVALID_NOCHANGEPAGE = 2;

// PSN_APPLY's lParam: 0 for Apply, 1 for OK.
struct PSHNOTIFY {
  NMHDR hdr;
  LPARAM lParam;
};

// A page handle holding a copy of the record (and of any bytes the caller
// put after it); NULL for a record too small or without a template.
extern "C" HPROPSHEETPAGE CreatePropertySheetPageW(const PROPSHEETPAGEW* page);
// Frees a page no sheet was given (a sheet frees its own); FALSE for an
// unknown handle.
extern "C" BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page);
// Runs the sheet modally, its owner disabled meanwhile: 1 when it ended
// with OK or Finish, 0 with Cancel, -1 when it could not run.  The page
// handles given are freed when it ends.
extern "C" INT_PTR PropertySheetW(const PROPSHEETHEADERW* header);
