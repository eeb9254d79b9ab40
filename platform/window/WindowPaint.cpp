// Window contexts, BeginPaint and EndPaint, the default erasing and
// colours, classic edges, and renders of a window tree into a DIB section
// and a PNG file.
#include "platform/window/Paint.h"

#include <png.h>

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <mutex>
#include <set>

#include "platform/window/Controls.h"
#include "platform/window/ControlsInternal.h"
#include "platform/window/Dialog.h"
#include "platform/window/WindowInternal.h"

namespace {

constexpr int kMaxRenderSide = 16384;

// The render under way on this thread: what its windows' contexts draw into,
// and where the root's client area lies in it (past a frame drawn round it).
struct Render {
  HWND root = 0;
  HBITMAP target = 0;
  POINT origin{0, 0};
};
thread_local const Render* tCurrent = nullptr;

// The contexts GetDC gave out, so ReleaseDC frees only those.
std::mutex& DcLock() {
  static std::mutex m;
  return m;
}
std::set<HDC>& WindowDcs() {
  static std::set<HDC> dcs;
  return dcs;
}

RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

// The window's client area in the render's pixels and what of it shows:
// each child is placed in its parent's client area, from the right edge in
// a mirrored parent, and clipped by every ancestor.  False when the window
// is not the render's root or below it.
bool Place(HWND window, HWND root, RECT* area, RECT* clip) {
  std::vector<WndGeometry> chain;
  for (HWND w = window;;) {
    WndGeometry g;
    if (!wnd_Geometry(w, &g)) return false;
    chain.push_back(g);
    if (w == root) break;
    if (g.parent == 0) return false;
    w = g.parent;
  }
  const WndGeometry& top = chain.back();
  RECT a{0, 0, top.rect.right - top.rect.left, top.rect.bottom - top.rect.top};
  RECT c = a;
  for (size_t i = chain.size() - 1; i-- > 0;) {
    const WndGeometry& g = chain[i];
    const bool mirrored = (chain[i + 1].exStyle & WS_EX_LAYOUTRTL) != 0;
    const LONG w = g.rect.right - g.rect.left, h = g.rect.bottom - g.rect.top;
    const LONG left = mirrored ? a.right - g.rect.right : a.left + g.rect.left;
    a = RECT{left, a.top + g.rect.top, left + w, a.top + g.rect.top + h};
    c = Intersect(c, a);
  }
  *area = a;
  *clip = c;
  return true;
}

// A context for the window, clipped further to a client rectangle when
// one is given.
HDC WindowDc(HWND window, const RECT* within) {
  WndGeometry g;
  if (window == 0) {
    // The screen's context: for measuring, it draws nowhere.
    g.rect = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  } else if (!wnd_Geometry(window, &g)) {
    return 0;
  }
  const DWORD layout = (g.exStyle & WS_EX_LAYOUTRTL) != 0 ? LAYOUT_RTL : 0;
  RECT area{0, 0, g.rect.right - g.rect.left, g.rect.bottom - g.rect.top}, clip{0, 0, 0, 0};
  HBITMAP target = 0;
  if (window != 0 && tCurrent != nullptr && Place(window, tCurrent->root, &area, &clip)) {
    target = tCurrent->target;
    const POINT o = tCurrent->origin;
    area = RECT{area.left + o.x, area.top + o.y, area.right + o.x, area.bottom + o.y};
    clip = RECT{clip.left + o.x, clip.top + o.y, clip.right + o.x, clip.bottom + o.y};
  }
  if (within != nullptr) {
    const RECT r = layout != 0 ? RECT{area.right - within->right, area.top + within->top, area.right - within->left,
                                      area.top + within->bottom}
                               : RECT{area.left + within->left, area.top + within->top, area.left + within->right,
                                      area.top + within->bottom};
    clip = Intersect(clip, r);
  }
  const HDC dc = GDI_CreateWindowDC(target, area, clip, layout);
  if (dc != 0) {
    std::lock_guard<std::mutex> g2(DcLock());
    WindowDcs().insert(dc);
  }
  return dc;
}

void Fill(HDC dc, LONG l, LONG t, LONG r, LONG b, int colour) {
  const RECT rect{l, t, r, b};
  FillRect(dc, &rect, GetSysColorBrush(colour));
}

void PaintTree(HWND window, bool root) {
  WndGeometry g;
  if (!wnd_Geometry(window, &g) || (!root && (g.style & WS_VISIBLE) == 0)) return;
  InvalidateRect(window, nullptr, 1);
  SendMessageW(window, WM_PAINT, 0, 0);
  // The procedure may have destroyed children on the way.
  if (!wnd_Geometry(window, &g)) return;
  for (auto it = g.children.rbegin(); it != g.children.rend(); ++it) PaintTree(*it, false);
}

// The open combo lists of the tree, drawn over everything else as the
// screen shows a dropped-down list: each reaches past its combo, clipped
// only by the render's root.
void PaintDroppedLists(HWND window, const Render& render, const RECT& rootArea) {
  WndGeometry g;
  if (!wnd_Geometry(window, &g)) return;
  for (auto it = g.children.rbegin(); it != g.children.rend(); ++it) {
    WndGeometry c;
    if (!wnd_Geometry(*it, &c) || (c.style & WS_VISIBLE) == 0) continue;
    if (ctl_IsClass(*it, WC_COMBOBOX) && SendMessageW(*it, CB_GETDROPPEDSTATE, 0, 0) != 0) {
      RECT area{}, clip{};
      if (Place(*it, render.root, &area, &clip)) {
        const POINT o = render.origin;
        area = RECT{area.left + o.x, area.top + o.y, area.right + o.x, rootArea.bottom};
        const HDC dc = GDI_CreateWindowDC(render.target, area, rootArea, 0);
        ctl_PaintDroppedList(*it, dc);
        DeleteDC(dc);
      }
    }
    PaintDroppedLists(*it, render, rootArea);
  }
}

// The frame the screen draws round a top-level window: a dialog frame
// (raised edge and a line of the face) for a caption, a dialog frame or a
// modal frame, a single line for a border alone; the caption bar below its
// top edge.  Zero for a child window or one without any of them.
RECT FrameOf(const WndGeometry& g) {
  if ((g.style & WS_CHILD) != 0) return RECT{0, 0, 0, 0};
  const bool dialogFrame = (g.style & WS_DLGFRAME) != 0 || (g.exStyle & WS_EX_DLGMODALFRAME) != 0;
  const LONG side = dialogFrame ? GetSystemMetrics(SM_CXDLGFRAME) : (g.style & WS_BORDER) != 0 ? 1 : 0;
  const LONG caption = (g.style & WS_CAPTION) == WS_CAPTION ? GetSystemMetrics(SM_CYCAPTION) : 0;
  return RECT{side, side + caption, side, side};
}

// The frame drawn into the whole picture: the edge, the caption bar with
// the window's text in bold white on the active caption's colour, and the
// close box of a window with a system menu.
void PaintFrame(HWND window, const WndGeometry& g, HBITMAP target, LONG width, LONG height, const RECT& inset) {
  const RECT all{0, 0, width, height};
  const HDC dc = GDI_CreateWindowDC(target, all, all, 0);
  if (dc == 0) return;
  FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
  RECT edge = all;
  if (inset.left > 1) DrawEdge(dc, &edge, EDGE_RAISED, BF_RECT);
  else if (inset.left == 1) FrameRect(dc, &edge, GetSysColorBrush(COLOR_WINDOWFRAME));
  const LONG side = inset.left, caption = inset.top - inset.left;
  if (caption > 0) {
    const RECT bar{side, side, width - side, side + caption - 1};
    FillRect(dc, &bar, GetSysColorBrush(COLOR_ACTIVECAPTION));
    LOGFONTW lf{};
    const auto own = static_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    if (own == 0 || GetObjectW(own, sizeof lf, &lf) == 0) {
      lf = LOGFONTW{};
      lf.lfHeight = -11;
      const char16_t face[] = u"DejaVu Sans";
      std::copy(std::begin(face), std::end(face), lf.lfFaceName);
    }
    lf.lfWeight = 700;
    const HFONT bold = CreateFontIndirectW(&lf);
    const HGDIOBJ old = bold != 0 ? SelectObject(dc, bold) : 0;
    LONG textRight = bar.right - 2;
    if ((g.style & WS_SYSMENU) != 0) {
      // The close box: a raised button with a cross.
      const LONG h = caption - 5, w = h + 2;
      RECT box{bar.right - 2 - w, bar.top + 2, bar.right - 2, bar.top + 2 + h};
      FillRect(dc, &box, GetSysColorBrush(COLOR_BTNFACE));
      DrawEdge(dc, &box, EDGE_RAISED, BF_RECT);
      const LONG n = std::max<LONG>(2, h - 8), x0 = box.left + (w - n) / 2, y0 = box.top + (h - n) / 2;
      for (LONG k = 0; k < n; ++k) {
        const RECT a{x0 + k, y0 + k, x0 + k + 2, y0 + k + 1}, b{x0 + n - 1 - k - 1, y0 + k, x0 + n - k, y0 + k + 1};
        FillRect(dc, &a, GetSysColorBrush(COLOR_BTNTEXT));
        FillRect(dc, &b, GetSysColorBrush(COLOR_BTNTEXT));
      }
      textRight = box.left - 2;
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
    char16_t title[256] = {};
    GetWindowTextW(window, title, 256);
    RECT text{bar.left + 4, bar.top, textRight, bar.bottom};
    DrawTextW(dc, title, -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (old != 0) SelectObject(dc, old);
    if (bold != 0) DeleteObject(bold);
  }
  DeleteDC(dc);
}

bool RenderInto(HWND window, bool framed, std::vector<uint32_t>* pixels, int* width, int* height, RECT* client) {
  WndGeometry g;
  if (pixels == nullptr || !wnd_Geometry(window, &g)) return false;
  const LONG cw = g.rect.right - g.rect.left, ch = g.rect.bottom - g.rect.top;
  const RECT inset = framed ? FrameOf(g) : RECT{0, 0, 0, 0};
  const LONG w = cw + inset.left + inset.right, h = ch + inset.top + inset.bottom;
  if (cw <= 0 || ch <= 0 || w > kMaxRenderSide || h > kMaxRenderSide) return false;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HBITMAP target = CreateDIBSection(0, &info, DIB_RGB_COLORS, &bits, 0, 0);
  if (target == 0 || bits == nullptr) return false;
  if (inset.top != 0 || inset.left != 0) PaintFrame(window, g, target, w, h, inset);
  const Render render{window, target, POINT{inset.left, inset.top}};
  const Render* outer = tCurrent;
  tCurrent = &render;
  PaintTree(window, true);
  PaintDroppedLists(window, render, RECT{inset.left, inset.top, inset.left + cw, inset.top + ch});
  tCurrent = outer;
  // Blue, green, red, unused in memory: 0x00RRGGBB as a little-endian word.
  const auto* p = static_cast<const uint8_t*>(bits);
  pixels->resize(size_t(w) * size_t(h));
  for (size_t i = 0; i < pixels->size(); ++i)
    (*pixels)[i] = uint32_t(p[i * 4]) | uint32_t(p[i * 4 + 1]) << 8 | uint32_t(p[i * 4 + 2]) << 16;
  DeleteObject(target);
  if (width != nullptr) *width = int(w);
  if (height != nullptr) *height = int(h);
  if (client != nullptr) *client = RECT{inset.left, inset.top, inset.left + cw, inset.top + ch};
  return true;
}

// The window a user sees the given one in: its top-level ancestor.
HWND TopLevel(HWND window) {
  WndGeometry g;
  while (wnd_Geometry(window, &g) && (g.style & WS_CHILD) != 0 && g.parent != 0) window = g.parent;
  return window;
}

// Through libpng's simplified interface: no jump out of this code.
bool WritePng(const char* path, const std::vector<uint32_t>& pixels, int width, int height) {
  std::vector<png_byte> rgb(pixels.size() * 3);
  for (size_t i = 0; i < pixels.size(); ++i) {
    rgb[i * 3] = png_byte(pixels[i] >> 16);
    rgb[i * 3 + 1] = png_byte(pixels[i] >> 8);
    rgb[i * 3 + 2] = png_byte(pixels[i]);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width);
  image.height = png_uint_32(height);
  image.format = PNG_FORMAT_RGB;
  const bool ok = png_image_write_to_file(&image, path, 0, rgb.data(), png_int_32(width) * 3, nullptr) != 0;
  png_image_free(&image);
  if (!ok) std::remove(path);
  return ok;
}

}  // namespace

HDC GetDC(HWND window) { return WindowDc(window, nullptr); }
HDC GetWindowDC(HWND window) { return WindowDc(window, nullptr); }

int ReleaseDC(HWND, HDC dc) {
  {
    std::lock_guard<std::mutex> g(DcLock());
    if (WindowDcs().erase(dc) == 0) return 0;
  }
  DeleteDC(dc);
  return 1;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  if (paint == nullptr || IsWindow(window) == 0) return 0;
  *paint = PAINTSTRUCT{};
  RECT update{};
  bool erase = false;
  wnd_TakeUpdate(window, &update, &erase);
  paint->hdc = WindowDc(window, &update);
  paint->rcPaint = update;
  if (paint->hdc != 0 && erase)
    paint->fErase = SendMessageW(window, WM_ERASEBKGND, static_cast<WPARAM>(paint->hdc), 0) == 0 ? 1 : 0;
  return paint->hdc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
  if (paint == nullptr) return 0;
  ReleaseDC(window, paint->hdc);
  return 1;
}

HBRUSH GetSysColorBrush(int index) { return GDI_SystemBrush(index, GetSysColor(index)); }

BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags) {
  if (rect == nullptr) return 0;
  RECT r = *rect;
  // Outer line then inner line: top-left colour, bottom-right colour.
  struct Line {
    UINT raised, sunken;
    int raisedTl, raisedBr, sunkenTl, sunkenBr;
  };
  static constexpr Line kLines[2] = {
      {BDR_RAISEDOUTER, BDR_SUNKENOUTER, COLOR_3DLIGHT, COLOR_3DDKSHADOW, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT},
      {BDR_RAISEDINNER, BDR_SUNKENINNER, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW, COLOR_3DDKSHADOW, COLOR_3DLIGHT}};
  for (const Line& l : kLines) {
    int tl, br;
    if ((edge & l.raised) != 0) tl = l.raisedTl, br = l.raisedBr;
    else if ((edge & l.sunken) != 0) tl = l.sunkenTl, br = l.sunkenBr;
    else continue;
    if (r.right - r.left < 1 || r.bottom - r.top < 1) break;
    if ((flags & BF_TOP) != 0) Fill(dc, r.left, r.top, r.right, r.top + 1, tl);
    if ((flags & BF_LEFT) != 0) Fill(dc, r.left, r.top, r.left + 1, r.bottom, tl);
    if ((flags & BF_BOTTOM) != 0) Fill(dc, r.left, r.bottom - 1, r.right, r.bottom, br);
    if ((flags & BF_RIGHT) != 0) Fill(dc, r.right - 1, r.top, r.right, r.bottom, br);
    if ((flags & BF_LEFT) != 0) ++r.left;
    if ((flags & BF_TOP) != 0) ++r.top;
    if ((flags & BF_RIGHT) != 0) --r.right;
    if ((flags & BF_BOTTOM) != 0) --r.bottom;
  }
  if ((flags & BF_MIDDLE) != 0) FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  if ((flags & BF_ADJUST) != 0) *rect = r;
  return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (rect == nullptr || rect->right <= rect->left || rect->bottom <= rect->top) return 0;
  const RECT& r = *rect;
  const RECT sides[4] = {{r.left, r.top, r.right, r.top + 1},
                         {r.left, r.bottom - 1, r.right, r.bottom},
                         {r.left, r.top, r.left + 1, r.bottom},
                         {r.right - 1, r.top, r.right, r.bottom}};
  for (const RECT& s : sides)
    if (FillRect(dc, &s, brush) == 0) return 0;
  return 1;
}

BOOL DrawFocusRect(HDC dc, const RECT* rect) {
  if (rect == nullptr || rect->right <= rect->left || rect->bottom <= rect->top) return 0;
  const RECT& r = *rect;
  for (LONG x = r.left; x < r.right; x += 2) {
    PatBlt(dc, x, r.top, 1, 1, DSTINVERT);
    if (((x - r.left) + (r.bottom - 1 - r.top)) % 2 == 0 && r.bottom - 1 > r.top) PatBlt(dc, x, r.bottom - 1, 1, 1, DSTINVERT);
  }
  for (LONG y = r.top + 2; y < r.bottom - 1; y += 2) {
    PatBlt(dc, r.left, y, 1, 1, DSTINVERT);
    if (((r.right - 1 - r.left) + (y - r.top)) % 2 == 0 && r.right - 1 > r.left) PatBlt(dc, r.right - 1, y, 1, 1, DSTINVERT);
  }
  return 1;
}

LRESULT wnd_DefPaint(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(window, &ps);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      uint32_t brush = wnd_ClassBackground(window);
      if (brush == 0) return 0;
      // A class names a system colour as its index + 1.
      if (brush <= 64) brush = GetSysColorBrush(int(brush) - 1);
      RECT client;
      GetClientRect(window, &client);
      FillRect(static_cast<HDC>(wParam), &client, brush);
      return 1;
    }
    default: {
      // WM_CTLCOLOR*: the classic colours; edits and lists are white.
      const HDC dc = static_cast<HDC>(wParam);
      const int back = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX ? COLOR_WINDOW
                       : message == WM_CTLCOLORSCROLLBAR                         ? COLOR_SCROLLBAR
                                                                                  : COLOR_BTNFACE;
      (void)lParam;
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(dc, GetSysColor(back));
      return static_cast<LRESULT>(GetSysColorBrush(back));
    }
  }
}

bool WND_Render(HWND window, std::vector<uint32_t>* pixels, int* width, int* height) {
  return RenderInto(window, false, pixels, width, height, nullptr);
}

BOOL WND_RenderPng(HWND window, const char* utf8Path) {
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  if (utf8Path == nullptr || !WND_Render(window, &pixels, &w, &h)) return 0;
  return WritePng(utf8Path, pixels, w, h) ? 1 : 0;
}

bool WND_RenderFramed(HWND window, std::vector<uint32_t>* pixels, int* width, int* height, RECT* client,
                      HWND* shown) {
  const HWND top = TopLevel(window);
  if (shown != nullptr) *shown = top;
  return RenderInto(top, true, pixels, width, height, client);
}

BOOL WND_RenderFramedPng(HWND window, const char* utf8Path) {
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  if (utf8Path == nullptr || !WND_RenderFramed(window, &pixels, &w, &h, nullptr, nullptr)) return 0;
  return WritePng(utf8Path, pixels, w, h) ? 1 : 0;
}
