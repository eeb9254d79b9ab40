// Painting windows: window device contexts, BeginPaint and EndPaint, the
// system colours' brushes, the classic edges the controls are drawn with,
// and renders of a window and its children into pixels or a PNG file.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/window/Window.h"

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;  // the background still wants erasing (WM_ERASEBKGND left it)
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};

// A window's context draws into the window's area of the render under way
// (WND_Render), its origin the client area's top left, clipped to the
// window and its ancestors; outside a render it draws nowhere, though it
// measures text.  A window with WS_EX_LAYOUTRTL gets a mirrored context
// (LAYOUT_RTL).  There is no non-client area, so GetWindowDC is GetDC.
// Window 0 gives the screen's context, which measures and draws nowhere.
// 0 for a dead window.
extern "C" HDC GetDC(HWND window);
extern "C" HDC GetWindowDC(HWND window);
// 1 when dc is a context GetDC gave for that window (it is freed), else 0.
extern "C" int ReleaseDC(HWND window, HDC dc);
// Takes the update area (the window is validated), sends WM_ERASEBKGND
// with the context when the update asks for erasing (fErase: nobody
// erased), and gives a context clipped to the update rectangle.
extern "C" HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
extern "C" BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
// The system colour's brush, shared by the process and never freed.
extern "C" HBRUSH GetSysColorBrush(int index);

// Edges of the classic look (raised and sunken, outer and inner lines).
constexpr UINT BDR_RAISEDOUTER = 0x1, BDR_SUNKENOUTER = 0x2, BDR_RAISEDINNER = 0x4, BDR_SUNKENINNER = 0x8,
               EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER, EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER,
               EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
constexpr UINT BF_LEFT = 0x1, BF_TOP = 0x2, BF_RIGHT = 0x4, BF_BOTTOM = 0x8, BF_RECT = 0xF, BF_MIDDLE = 0x800,
               BF_ADJUST = 0x2000;
// One-pixel lines per border, outer then inner; BF_MIDDLE fills the inside
// with the face colour; BF_ADJUST shrinks rect to the inside.
extern "C" BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags);
// A one-pixel frame in the brush.
extern "C" int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
// Every other pixel of the frame inverted (drawing it twice takes it away).
extern "C" BOOL DrawFocusRect(HDC dc, const RECT* rect);

// Renders: the window and its visible descendants painted by their own
// WM_ERASEBKGND and WM_PAINT, parents before children and children from the
// bottom of the z-order up, into a 32-bit DIB section the window's size
// (the window itself is painted even when hidden, so a page not shown can be
// drawn).  Pixels are 0x00RRGGBB, rows top first.  False for a dead window,
// an empty one or one wider or higher than 16384.
bool WND_Render(HWND window, std::vector<uint32_t>* pixels, int* width, int* height);
// The same written as an 8-bit RGB PNG (libpng) at utf8Path; FALSE when
// the render or the file fails (a partial file is removed).
BOOL WND_RenderPng(HWND window, const char* utf8Path);
// The window as a user sees it: its top-level window (shown, when asked)
// painted with the frame the screen draws round it (the dialog frame's
// raised edge, the caption bar with the window's text and a close box for
// WS_SYSMENU; a line for WS_BORDER alone; nothing for a window without
// them), the open combo lists over everything.  client tells where the
// top-level window's own area lies in the picture.
bool WND_RenderFramed(HWND window, std::vector<uint32_t>* pixels, int* width, int* height, RECT* client,
                      HWND* shown);
BOOL WND_RenderFramedPng(HWND window, const char* utf8Path);
