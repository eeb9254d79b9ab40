// Window stand-in: one per-process tree of windows, headless.  Each window
// has a class (its window procedure), styles, UTF-16 text, a rectangle in
// its parent's client coordinates, a parent, an owner, an id and the module
// instance that made it, and is named by a 32-bit handle as the driver's
// records store it.  Messages are sent by calling the procedure, posted
// into one queue that the caller drains (WND_PumpMessages), and timers fire
// when the caller advances the clock (WND_Tick): nothing waits on a display.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/wintypes/WinTypes.h"

using HWND = uint32_t;
using HINSTANCE = uint32_t;
using HCURSOR = uint32_t;
using ATOM = uint16_t;
// Message words are pointer-sized: interface code passes record pointers in
// them.
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using LONG_PTR = intptr_t;
using UINT_PTR = uintptr_t;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

// Class, window and message records, pointer-sized fields as on a 64-bit
// system; their sizes are what sizeof gives.
struct WNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  uint32_t hIcon;
  HCURSOR hCursor;
  uint32_t hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
};

struct CREATESTRUCTW {
  void* lpCreateParams;
  HINSTANCE hInstance;
  uintptr_t hMenu;  // a child's id
  HWND hwndParent;
  int cy, cx, y, x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};

struct WINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x, y, cx, cy;
  UINT flags;
};

struct WINDOWPLACEMENT {
  UINT length;
  UINT flags;
  UINT showCmd;
  POINT ptMinPosition;
  POINT ptMaxPosition;
  RECT rcNormalPosition;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

constexpr WORD LOWORD(uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr LPARAM MAKELPARAM(int lo, int hi) {
  return static_cast<LPARAM>(static_cast<uint32_t>((static_cast<uint32_t>(hi) & 0xFFFF) << 16 |
                                                   (static_cast<uint32_t>(lo) & 0xFFFF)));
}
constexpr WPARAM MAKEWPARAM(int lo, int hi) { return static_cast<WPARAM>(MAKELPARAM(lo, hi)); }
// A resource or cursor named by number rides in a text pointer.
inline LPCWSTR MAKEINTRESOURCEW(uintptr_t id) { return reinterpret_cast<LPCWSTR>(id); }
inline bool IS_INTRESOURCE(LPCWSTR name) { return reinterpret_cast<uintptr_t>(name) >> 16 == 0; }

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000, WS_POPUP = 0x80000000, WS_CHILD = 0x40000000,
                WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000, WS_CLIPSIBLINGS = 0x04000000,
                WS_CLIPCHILDREN = 0x02000000, WS_CAPTION = 0x00C00000, WS_BORDER = 0x00800000,
                WS_DLGFRAME = 0x00400000, WS_VSCROLL = 0x00200000, WS_HSCROLL = 0x00100000,
                WS_SYSMENU = 0x00080000, WS_GROUP = 0x00020000, WS_TABSTOP = 0x00010000;
constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001, WS_EX_NOPARENTNOTIFY = 0x00000004,
                WS_EX_TOPMOST = 0x00000008, WS_EX_TRANSPARENT = 0x00000020,
                WS_EX_CONTROLPARENT = 0x00010000, WS_EX_LAYOUTRTL = 0x00400000,
                WS_EX_NOINHERITLAYOUT = 0x00100000, WS_EX_CLIENTEDGE = 0x00000200;

// Window long indexes; 0 and up read a window's extra bytes.
constexpr int GWLP_WNDPROC = -4, GWLP_HINSTANCE = -6, GWLP_HWNDPARENT = -8, GWLP_ID = -12,
              GWL_STYLE = -16, GWL_EXSTYLE = -20, GWLP_USERDATA = -21;
constexpr int GWL_HINSTANCE = GWLP_HINSTANCE;
// A dialog's extra bytes: the answer of its last message, its dialog
// procedure and the caller's value.
constexpr int DWLP_MSGRESULT = 0;
constexpr int DWLP_DLGPROC = DWLP_MSGRESULT + static_cast<int>(sizeof(LRESULT));
constexpr int DWLP_USER = DWLP_DLGPROC + static_cast<int>(sizeof(void*));
constexpr int DLGWINDOWEXTRA = 30;

// GetWindow relations.
constexpr UINT GW_HWNDFIRST = 0, GW_HWNDLAST = 1, GW_HWNDNEXT = 2, GW_HWNDPREV = 3, GW_OWNER = 4,
               GW_CHILD = 5;

// ShowWindow commands.
constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWNOACTIVATE = 4, SW_SHOW = 5, SW_SHOWNA = 8;

// SetWindowPos: places and flags.  Window handles are even, so no handle
// is ever one of these places.
constexpr HWND HWND_TOP = 0, HWND_BOTTOM = 1, HWND_TOPMOST = 0xFFFFFFFFu, HWND_NOTOPMOST = 0xFFFFFFFEu;
constexpr HWND HWND_BROADCAST = 0xFFFF;
constexpr UINT SWP_NOSIZE = 0x0001, SWP_NOMOVE = 0x0002, SWP_NOZORDER = 0x0004, SWP_NOREDRAW = 0x0008,
               SWP_NOACTIVATE = 0x0010, SWP_FRAMECHANGED = 0x0020, SWP_SHOWWINDOW = 0x0040,
               SWP_HIDEWINDOW = 0x0080;

// ChildWindowFromPointEx.
constexpr UINT CWP_ALL = 0, CWP_SKIPINVISIBLE = 1, CWP_SKIPDISABLED = 2, CWP_SKIPTRANSPARENT = 4;

// RedrawWindow.
constexpr UINT RDW_INVALIDATE = 0x0001, RDW_INTERNALPAINT = 0x0002, RDW_ERASE = 0x0004,
               RDW_VALIDATE = 0x0008, RDW_NOINTERNALPAINT = 0x0010, RDW_NOERASE = 0x0020,
               RDW_NOCHILDREN = 0x0040, RDW_ALLCHILDREN = 0x0080, RDW_UPDATENOW = 0x0100,
               RDW_ERASENOW = 0x0200, RDW_FRAME = 0x0400, RDW_NOFRAME = 0x0800;

// PeekMessageW.
constexpr UINT PM_NOREMOVE = 0, PM_REMOVE = 1;

// Messages.
constexpr UINT WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003,
               WM_SIZE = 0x0005, WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008, WM_ENABLE = 0x000A,
               WM_SETREDRAW = 0x000B, WM_SETTEXT = 0x000C, WM_GETTEXT = 0x000D,
               WM_GETTEXTLENGTH = 0x000E, WM_PAINT = 0x000F, WM_CLOSE = 0x0010, WM_QUIT = 0x0012,
               WM_ERASEBKGND = 0x0014, WM_SHOWWINDOW = 0x0018, WM_SETCURSOR = 0x0020,
               WM_MEASUREITEM = 0x002C, WM_DRAWITEM = 0x002B, WM_VKEYTOITEM = 0x002E,
               WM_SETFONT = 0x0030, WM_GETFONT = 0x0031, WM_WINDOWPOSCHANGED = 0x0047,
               WM_NOTIFY = 0x004E, WM_NCCREATE = 0x0081, WM_NCDESTROY = 0x0082,
               WM_GETDLGCODE = 0x0087, WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101, WM_CHAR = 0x0102,
               WM_INITDIALOG = 0x0110, WM_COMMAND = 0x0111, WM_TIMER = 0x0113, WM_HSCROLL = 0x0114,
               WM_VSCROLL = 0x0115, WM_CTLCOLORMSGBOX = 0x0132, WM_CTLCOLOREDIT = 0x0133,
               WM_CTLCOLORLISTBOX = 0x0134, WM_CTLCOLORBTN = 0x0135, WM_CTLCOLORDLG = 0x0136,
               WM_CTLCOLORSCROLLBAR = 0x0137, WM_CTLCOLORSTATIC = 0x0138, WM_MOUSEMOVE = 0x0200,
               WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202, WM_LBUTTONDBLCLK = 0x0203, WM_PARENTNOTIFY = 0x0210,
               WM_USER = 0x0400, WM_APP = 0x8000;

// WM_SETCURSOR hit-test code of a window's client area.
constexpr int HTCLIENT = 1;

// Cursors named by number.
constexpr uintptr_t IDC_ARROW_ID = 32512, IDC_IBEAM_ID = 32513, IDC_WAIT_ID = 32514, IDC_HAND_ID = 32649;
inline LPCWSTR IDC_ARROW() { return MAKEINTRESOURCEW(IDC_ARROW_ID); }
inline LPCWSTR IDC_HAND() { return MAKEINTRESOURCEW(IDC_HAND_ID); }

// GetSystemMetrics.
constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3, SM_CYCAPTION = 4,
              SM_CXBORDER = 5, SM_CYBORDER = 6, SM_CXDLGFRAME = 7, SM_CYDLGFRAME = 8, SM_CXICON = 11, SM_CYICON = 12,
              SM_CXSMICON = 49,
              SM_CYSMICON = 50;

// System colours (GetSysColor).
constexpr int COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_ACTIVECAPTION = 2, COLOR_INACTIVECAPTION = 3,
              COLOR_MENU = 4, COLOR_WINDOW = 5, COLOR_WINDOWFRAME = 6, COLOR_MENUTEXT = 7, COLOR_WINDOWTEXT = 8,
              COLOR_CAPTIONTEXT = 9, COLOR_ACTIVEBORDER = 10, COLOR_INACTIVEBORDER = 11, COLOR_APPWORKSPACE = 12,
              COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNFACE = 15, COLOR_BTNSHADOW = 16,
              COLOR_GRAYTEXT = 17, COLOR_BTNTEXT = 18, COLOR_INACTIVECAPTIONTEXT = 19, COLOR_BTNHIGHLIGHT = 20,
              COLOR_3DDKSHADOW = 21, COLOR_3DLIGHT = 22, COLOR_INFOTEXT = 23, COLOR_INFOBK = 24, COLOR_HOTLIGHT = 26,
              COLOR_GRADIENTACTIVECAPTION = 27, COLOR_GRADIENTINACTIVECAPTION = 28, COLOR_MENUHILIGHT = 29,
              COLOR_MENUBAR = 30;
constexpr int COLOR_3DFACE = COLOR_BTNFACE;

// ---------------------------------------------------------------------
// Classes and windows.

// 0 when the class has no name or procedure, or its name is taken in that
// instance.  Class names compare without case.
extern "C" ATOM RegisterClassW(const WNDCLASSW* wc);
extern "C" BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
extern "C" BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, WNDCLASSW* wc);
// The window's class name (at most chars - 1 units and a terminator); the
// units copied, 0 for a dead window.
extern "C" int GetClassNameW(HWND window, LPWSTR name, int chars);

// Sends WM_NCCREATE and WM_CREATE (their CREATESTRUCTW carries param); a
// procedure that refuses either leaves no window and gives 0, as do an
// unknown class, a child without a live parent and a dead owner.  A child's
// menu argument is its id.
extern "C" HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                                int y, int width, int height, HWND parent, uintptr_t menu, HINSTANCE instance,
                                void* param);
// The window gets WM_DESTROY while its children still live, then each
// child in turn (so a procedure may still read its controls); the handles
// are freed children first, each after its WM_NCDESTROY.  Windows it owns
// go before it.  0 when it is not a window.
extern "C" BOOL DestroyWindow(HWND window);

// A window of the stand-in's plain class (DefWindowProcW); parent 0 makes a
// top-level window.  A parent that is not a window gives 0.
HWND WND_CreateWindow(HWND parent, HINSTANCE instance);
// DestroyWindow.
BOOL WND_DestroyWindow(HWND window);
// The number of live windows (a script that leaves it changed leaked).
size_t WND_WindowCount();

extern "C" BOOL IsWindow(HWND window);
// 0 for a top-level window or one that is not a window.
extern "C" HWND GetParent(HWND window);
extern "C" HWND GetWindow(HWND window, UINT relation);
extern "C" BOOL IsChild(HWND parent, HWND window);
// Visible when the window and all its parents are.
extern "C" BOOL IsWindowVisible(HWND window);
extern "C" BOOL IsWindowEnabled(HWND window);

// Window longs: the negative indexes above, extra bytes from 0 (a read or
// write past them fails with 0).  Setting GWLP_WNDPROC subclasses the
// window and answers the procedure it replaced.
extern "C" LONG_PTR GetWindowLongPtrW(HWND window, int index);
extern "C" LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
extern "C" LONG GetWindowLongW(HWND window, int index);
extern "C" LONG SetWindowLongW(HWND window, int index, LONG value);

// Properties hold pointer-sized values (the interface keeps record
// pointers in them); each window's go with it.
extern "C" BOOL SetPropW(HWND window, LPCWSTR name, uintptr_t data);
extern "C" uintptr_t GetPropW(HWND window, LPCWSTR name);
extern "C" uintptr_t RemovePropW(HWND window, LPCWSTR name);

// ---------------------------------------------------------------------
// Messages.

// Calls the window's procedure; 0 for a dead window.
extern "C" LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
extern "C" LRESULT CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Text, focus, position, close, cursor and redraw messages as the system
// handles them; 0 for the rest.
extern "C" LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Queues the message (window 0 for the thread itself); 0 for a dead window.
extern "C" BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
extern "C" void PostQuitMessage(int exitCode);
// The oldest queued message for that window (0: any) within the range
// (0, 0: all); 0 when none waits.  Nothing ever blocks here.
extern "C" BOOL PeekMessageW(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
// A WM_TIMER carrying a timer procedure calls it; anything else goes to the
// window's procedure.
extern "C" LRESULT DispatchMessageW(const MSG* msg);
extern "C" BOOL TranslateMessage(const MSG* msg);
// Dispatches queued messages, those they post included, until the queue is
// empty (a WM_QUIT stays queued for the loop that reads it); the number
// dispatched.
size_t WND_PumpMessages();
// Forgets every queued message (a test's fresh start).
void WND_ClearQueue();

// ---------------------------------------------------------------------
// Text and dialog items.

extern "C" BOOL SetWindowTextW(HWND window, LPCWSTR text);
extern "C" int GetWindowTextW(HWND window, LPWSTR text, int chars);
extern "C" int GetWindowTextLengthW(HWND window);
// The first child with that id.
extern "C" HWND GetDlgItem(HWND dialog, int id);
extern "C" int GetDlgCtrlID(HWND window);
extern "C" LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
extern "C" BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
extern "C" UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int chars);
extern "C" BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// *translated (when given) says whether the text was a number that fits.
extern "C" UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
// The next (or previous) enabled, visible WS_TABSTOP sibling of control
// in the dialog, wrapping; control 0 starts before the first.
extern "C" HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);

// ---------------------------------------------------------------------
// State, focus and placement.

// Sends WM_ENABLE when the state changes; disabling the focused window (or
// one holding it) moves the focus to the next tab stop, else to the parent.
// Answers whether the window was disabled before.
extern "C" BOOL EnableWindow(HWND window, BOOL enable);
// Sends WM_SHOWWINDOW when the visibility changes; hiding the focus moves
// it as disabling does.  Answers whether the window was visible before.
extern "C" BOOL ShowWindow(HWND window, int command);
// Sends WM_KILLFOCUS to the old window, then WM_SETFOCUS to the new (each
// naming the other); a disabled or dead window takes no focus (0).
// Answers the window that had the focus.
extern "C" HWND SetFocus(HWND window);
extern "C" HWND GetFocus();

// Windows have no non-client area here: the client rectangle is the window
// rectangle moved to (0, 0).
extern "C" BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
extern "C" BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
extern "C" BOOL GetWindowRect(HWND window, RECT* rect);
extern "C" BOOL GetClientRect(HWND window, RECT* rect);
extern "C" BOOL ScreenToClient(HWND window, POINT* point);
extern "C" BOOL ClientToScreen(HWND window, POINT* point);
// Answers the horizontal move in the low word, the vertical in the high.
extern "C" int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
extern "C" BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement);
// The topmost child under the point (parent's client coordinates), skipping
// as flags say; the parent itself when no child is there, 0 outside it.
extern "C" HWND ChildWindowFromPointEx(HWND parent, POINT point, UINT flags);

// ---------------------------------------------------------------------
// Painting requests.  The update area is kept as one rectangle per window.

extern "C" BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
extern "C" BOOL ValidateRect(HWND window, const RECT* rect);
// 0 with an empty rectangle when nothing awaits painting.
extern "C" BOOL GetUpdateRect(HWND window, RECT* rect, BOOL erase);
// Sends WM_PAINT when the window awaits painting.
extern "C" BOOL UpdateWindow(HWND window);
// RDW_INVALIDATE / RDW_VALIDATE on the window (and its children with
// RDW_ALLCHILDREN); RDW_UPDATENOW paints what awaits at once.  The region
// argument stands for a region handle, which only 0 is accepted as.
extern "C" BOOL RedrawWindow(HWND window, const RECT* rect, uint32_t region, UINT flags);
// Whether the window awaits erasing before its next paint (and clears it).
bool WND_TakeErase(HWND window);

// ---------------------------------------------------------------------
// Timers: the clock stands still until WND_Tick moves it.

// A window's timer id replaces one of the same id; window 0 gets a new id.
extern "C" UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc);
extern "C" BOOL KillTimer(HWND window, UINT_PTR id);
// Moves the clock; every timer due posts one WM_TIMER (never two queued
// for one timer).  Answers how many were posted.
size_t WND_Tick(UINT milliseconds);
// The stand-in's clock in milliseconds (the messages' time).
DWORD WND_Now();

// ---------------------------------------------------------------------
// Cursors, metrics, colours.

// The built-in cursors named by number; 0 for others (and for names in a
// module: none is kept there).
extern "C" HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
extern "C" HCURSOR SetCursor(HCURSOR cursor);
extern "C" HCURSOR GetCursor();
// A 1024 by 768 screen with 32-pixel icons; 0 for metrics not kept.
extern "C" int GetSystemMetrics(int index);
// 0x00BBGGRR; 0 for an unknown index.
extern "C" DWORD GetSysColor(int index);
// a * b / c rounded half away from zero in 64 bits; -1 when c is 0 or the
// result does not fit.
extern "C" int MulDiv(int a, int b, int c);
