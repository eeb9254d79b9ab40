// How the standard controls draw themselves: the classic look, flat 3D
// edges in the system colours, text in the control's font (the dialog's,
// given by WM_SETFONT), colours and background brush asked of the parent
// with WM_CTLCOLOR*.  Each reads its state through its own messages, so a
// subclassed control draws what its procedure answers.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/ControlsInternal.h"
#include "platform/window/Paint.h"

namespace {

// One paint of one control: BeginPaint, the control's font selected, the
// parent's brush and colours, transparent text; EndPaint when it goes.
class Canvas {
 public:
  // Order matters here. The context must exist before the font goes into it, and the parent is
  // asked before the greying, so that its colours can be overruled. A colourMessage of 0 asks
  // nobody and takes the button face and button text colours instead.
  Canvas(HWND window, UINT colourMessage) : window_(window) {
    dc_ = BeginPaint(window, &ps_);
    GetClientRect(window, &client_);
    const auto font = static_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    // A control that was never given a font answers 0. The context then keeps its default font,
    // and oldFont_ stays 0.
    if (font != 0) oldFont_ = SelectObject(dc_, font);
    enabled_ = IsWindowEnabled(window) != 0;
    focused_ = GetFocus() == window;
    if (colourMessage != 0) {
      const HWND parent = GetParent(window);
      const WPARAM dc = static_cast<WPARAM>(dc_);
      const LPARAM self = static_cast<LPARAM>(window);
      // While answering, the parent may also set the text colour on this same context. What it
      // sets stays in force for the text drawn later, so the brush is not the sole result of this
      // call.
      brush_ = parent != 0 ? static_cast<HBRUSH>(SendMessageW(parent, colourMessage, dc, self)) : 0;
      // With no parent, or a parent that returns no brush, the default procedure supplies the
      // system's choice for that message.
      if (brush_ == 0) brush_ = static_cast<HBRUSH>(DefWindowProcW(window, colourMessage, dc, self));
    } else {
      brush_ = GetSysColorBrush(COLOR_BTNFACE);
      SetTextColor(dc_, GetSysColor(COLOR_BTNTEXT));
    }
    SetBkMode(dc_, TRANSPARENT);
    // Done last, so a disabled control gets grey text whatever colour the parent has just set.
    if (!enabled_) SetTextColor(dc_, GetSysColor(COLOR_GRAYTEXT));
  }
  // The font goes back before EndPaint, which gives up the context. The brush is not deleted: it
  // belongs to the parent or to the system.
  ~Canvas() {
    if (oldFont_ != 0) SelectObject(dc_, oldFont_);
    EndPaint(window_, &ps_);
  }
  // A copy would call EndPaint a second time for the same paint.
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  HDC dc() const { return dc_; }
  // A reference into the canvas: painters that keep it may use it for as long as their Canvas
  // lives.
  const RECT& client() const { return client_; }
  HBRUSH brush() const { return brush_; }
  bool enabled() const { return enabled_; }
  bool focused() const { return focused_; }
  HWND window() const { return window_; }

 private:
  HWND window_;
  PAINTSTRUCT ps_{};
  HDC dc_ = 0;
  RECT client_{};
  HGDIOBJ oldFont_ = 0;
  HBRUSH brush_ = 0;
  bool enabled_ = true, focused_ = false;
};

// The brushes of GetSysColorBrush belong to the system, so there is nothing to delete after the
// fill.
void Fill(HDC dc, const RECT& r, int colour) { FillRect(dc, &r, GetSysColorBrush(colour)); }

void OffsetRectBy(RECT* r, LONG dx, LONG dy) {
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
}

// The height comes from the font and not from the letter measured, so one X stands for any line.
// The control's font must already be selected in dc.
LONG TextHeight(HDC dc) {
  SIZE s{};
  GetTextExtentPoint32W(dc, u"X", 1, &s);
  return s.cy;
}

// The width of the text on one line in the font now selected. Empty text is not measured and gives
// 0.
LONG TextWidth(HDC dc, const std::u16string& text) {
  SIZE s{};
  if (!text.empty()) GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &s);
  return s.cx;
}

// The rectangle is taken by value because DrawTextW gets a pointer it may write through; the
// caller's copy stays as it was.
void Text(HDC dc, const std::u16string& text, RECT r, UINT format) {
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
}

enum class Arrow { Up, Down, Left, Right };

// A solid triangle centred in the rectangle, pointing as asked.
void DrawArrow(HDC dc, const RECT& r, Arrow arrow, int colour) {
  const LONG w = r.right - r.left, h = r.bottom - r.top;
  const bool vertical = arrow == Arrow::Up || arrow == Arrow::Down;
  // The number of rows from tip to base. A 16 by 16 box pointing down gives min(16, 32) / 4 = 4
  // rows, so a base of 7 pixels. The lower bound of 1 leaves at least a dot in a tiny box.
  const LONG n = std::max<LONG>(1, std::min(vertical ? w : h, (vertical ? h : w) * 2) / 4);
  const LONG cx = r.left + w / 2, cy = r.top + h / 2;
  for (LONG k = 0; k < n; ++k) {
    // Row k counts from the tip; the tip is one pixel, the base 2n - 1.
    const LONG along = (arrow == Arrow::Up || arrow == Arrow::Left) ? -n / 2 + k : n / 2 - k;
    // Each row is 2k + 1 pixels wide about the centre. With n = 4 an up arrow runs from offset -2
    // (the tip) to 1, and a down arrow from 2 (the tip) to -1, so both widen away from their tips.
    RECT span = vertical ? RECT{cx - k, cy + along, cx + k + 1, cy + along + 1}
                         : RECT{cx + along, cy - k, cx + along + 1, cy + k + 1};
    Fill(dc, span, colour);
  }
}

// The face is filled first and the edge drawn over it. Without BF_ADJUST the edge does not shrink
// the rectangle.
void RaisedButton(HDC dc, RECT r, bool pushed) {
  Fill(dc, r, COLOR_BTNFACE);
  DrawEdge(dc, &r, pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
}

// Either the plain border style or the extended client edge counts; callers draw the same sunken
// frame for both.
bool Bordered(HWND window) {
  return (ctl_Style(window) & WS_BORDER) != 0 ||
         (static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)) & WS_EX_CLIENTEDGE) != 0;
}

// The frame of edits, lists and combos: two sunken lines.
RECT SunkenFrame(HDC dc, const RECT& client) {
  RECT r = client;
  // BF_ADJUST moves r inside the edge, and that inner rectangle is what the callers lay their
  // content out in. The two lines take two pixels a side, so 100 by 20 leaves 96 by 16.
  DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  return r;
}

// ---- static ----------------------------------------------------------------

constexpr DWORD SS_BLACKRECT = 0x4, SS_GRAYRECT = 0x5, SS_WHITERECT = 0x6, SS_BLACKFRAME = 0x7,
                SS_GRAYFRAME = 0x8, SS_WHITEFRAME = 0x9, SS_SIMPLE = 0xB, SS_LEFTNOWORDWRAP = 0xC,
                SS_ETCHEDHORZ = 0x10, SS_ETCHEDVERT = 0x11, SS_ETCHEDFRAME = 0x12;

// The icon's own size, read from its bitmaps. The system's icon size is the answer when they
// cannot be read.
SIZE IconSize(HICON icon) {
  ICONINFO ii{};
  SIZE s{GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)};
  if (GetIconInfo(icon, &ii) == 0) return s;
  BITMAP bm{};
  // An icon without a colour bitmap keeps its two masks stacked in one, so the height is halved: a
  // 32 by 64 mask is a 32 by 32 icon.
  if (GetObjectW(ii.hbmMask, sizeof bm, &bm) != 0) s = SIZE{bm.bmWidth, ii.hbmColor != 0 ? bm.bmHeight : bm.bmHeight / 2};
  // GetIconInfo makes new bitmaps for the caller, who must delete them or they leak at each paint.
  DeleteObject(ii.hbmMask);
  if (ii.hbmColor != 0) DeleteObject(ii.hbmColor);
  return s;
}

// Where a picture of that size goes: centred with SS_CENTERIMAGE, else at
// the top left.
POINT PicturePlace(const RECT& client, SIZE size, DWORD style) {
  if ((style & SS_CENTERIMAGE) == 0) return POINT{0, 0};
  // The client area starts at 0, so right and bottom are its width and height. A picture larger
  // than the control gets a negative origin: 32 pixels in 20 start at -6 and lose 6 on either
  // side.
  return POINT{(client.right - size.cx) / 2, (client.bottom - size.cy) / 2};
}

// Rectangles, frames and etched lines are finished in the switch, before the background fill, and
// frames leave their inside as it was. Icons, bitmaps and text are drawn over the parent's brush.
// Every return runs the Canvas destructor, which ends the paint.
void PaintStatic(HWND window) {
  const DWORD style = ctl_Style(window);
  const DWORD kind = style & SS_TYPEMASK;
  Canvas c(window, WM_CTLCOLORSTATIC);
  const HDC dc = c.dc();
  RECT r = c.client();
  switch (kind) {
    case SS_BLACKRECT: Fill(dc, r, COLOR_WINDOWFRAME); return;
    case SS_GRAYRECT: Fill(dc, r, COLOR_BTNSHADOW); return;
    case SS_WHITERECT: Fill(dc, r, COLOR_WINDOW); return;
    case SS_BLACKFRAME: FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME)); return;
    case SS_GRAYFRAME: FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW)); return;
    case SS_WHITEFRAME: FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOW)); return;
    case SS_ETCHEDHORZ: DrawEdge(dc, &r, EDGE_ETCHED, BF_TOP); return;
    case SS_ETCHEDVERT: DrawEdge(dc, &r, EDGE_ETCHED, BF_LEFT); return;
    case SS_ETCHEDFRAME: DrawEdge(dc, &r, EDGE_ETCHED, BF_RECT); return;
    default: break;
  }
  FillRect(dc, &r, c.brush());
  if (kind == SS_ICON) {
    const auto icon = static_cast<HICON>(SendMessageW(window, STM_GETICON, 0, 0));
    if (icon == 0) return;
    // An icon is drawn at the system's icon size unless it keeps its own.
    const bool own = (style & SS_REALSIZEIMAGE) != 0;
    // The size is needed here for centring even when the icon is drawn at its own size.
    const SIZE size = own ? IconSize(icon) : SIZE{GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)};
    const POINT at = PicturePlace(r, size, style);
    // A width and height of 0 without DI_DEFAULTSIZE make DrawIconEx use the icon's own size.
    DrawIconEx(dc, at.x, at.y, icon, own ? 0 : size.cx, own ? 0 : size.cy, 0, 0, DI_NORMAL);
    return;
  }
  if (kind == SS_BITMAP) {
    const auto bitmap = static_cast<HBITMAP>(SendMessageW(window, STM_GETIMAGE, IMAGE_BITMAP, 0));
    BITMAP bm{};
    // Without a bitmap, or with a handle that cannot be described, the control shows just its
    // background.
    if (bitmap == 0 || GetObjectW(bitmap, sizeof bm, &bm) == 0) return;
    // A bitmap keeps its size: it is never stretched, only clipped.
    const POINT at = PicturePlace(r, SIZE{bm.bmWidth, bm.bmHeight}, style);
    const HDC memory = CreateCompatibleDC(dc);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    // A bitmap that cannot be selected, for example because another context holds it, gives 0 and
    // is skipped.
    if (old != 0) {
      BitBlt(dc, at.x, at.y, bm.bmWidth, bm.bmHeight, memory, 0, 0, SRCCOPY);
      // The bitmap is taken out again before the memory context is deleted, so that its owner can
      // go on using it.
      SelectObject(memory, old);
    }
    DeleteDC(memory);
    return;
  }
  // Unless SS_NOPREFIX is set, DrawTextW takes an ampersand as the mark of an underlined letter.
  UINT format = (style & SS_NOPREFIX) != 0 ? DT_NOPREFIX : 0;
  if (kind == SS_CENTER) format |= DT_CENTER;
  if (kind == SS_RIGHT) format |= DT_RIGHT;
  // DT_VCENTER works on single lines alone, so SS_CENTERIMAGE forces one line on text of any
  // alignment. Otherwise the two unwrapped kinds stay on one line and the rest break between
  // words.
  if (kind == SS_SIMPLE || kind == SS_LEFTNOWORDWRAP || (style & SS_CENTERIMAGE) != 0)
    format |= DT_SINGLELINE | ((style & SS_CENTERIMAGE) != 0 ? DT_VCENTER : 0);
  else
    format |= DT_WORDBREAK;
  Text(dc, ctl_Text(window), r, format);
}

// ---- button ----------------------------------------------------------------

constexpr LONG kCheckSide = 13;

// The classic check mark: a tick seven pixels wide, three thick.
void CheckMark(HDC dc, LONG x, LONG y, int colour) {
  // The top row of the mark in each column: it falls from row 2 to row 4 in the first three
  // columns, then rises to row 0. Three pixels are filled from there down, so the whole mark fits
  // 7 by 7.
  static constexpr LONG kTop[7] = {2, 3, 4, 3, 2, 1, 0};
  for (LONG i = 0; i < 7; ++i) Fill(dc, RECT{x + i, y + kTop[i], x + i + 1, y + kTop[i] + 3}, colour);
}

// A disc of diameter d, top left at (x, y): the pixels whose centres lie
// inside the circle.
void Disc(HDC dc, LONG x, LONG y, LONG d, int colour) {
  const double r = d / 2.0;
  // Each row is one span. For d = 4 the first row's centre is 1.5 above the middle, half is about
  // 1.32, and columns 1 and 2 are filled; the second row fills 0 to 3. The rows are thus 2, 4, 4
  // and 2 wide.
  for (LONG j = 0; j < d; ++j) {
    const double dy = j + 0.5 - r;
    const double half = std::sqrt(std::max(0.0, r * r - dy * dy));
    const auto left = static_cast<LONG>(std::ceil(r - half - 0.5));
    const auto right = static_cast<LONG>(std::floor(r + half - 0.5)) + 1;
    if (right > left) Fill(dc, RECT{x + left, y + j, x + right, y + j + 1}, colour);
  }
}

// Has the parent draw an item through WM_DRAWITEM. The structure lives on this stack, so the
// message must be sent and not posted. Without a parent nothing is drawn.
void DrawOwnerItem(HWND control, UINT type, UINT item, UINT state, HDC dc, const RECT& rect, uintptr_t data) {
  const HWND parent = GetParent(control);
  if (parent == 0) return;
  DRAWITEMSTRUCT di{type,  static_cast<UINT>(GetDlgCtrlID(control)), item, ODA_DRAWENTIRE, state, control, dc, rect,
                    data};
  SendMessageW(parent, WM_DRAWITEM, static_cast<WPARAM>(di.CtlID), reinterpret_cast<LPARAM>(&di));
}

void PaintButton(HWND window) {
  const DWORD style = ctl_Style(window);
  const DWORD type = style & BS_TYPEMASK;
  // These kinds ask the parent as buttons. Check boxes, radio buttons and group boxes ask as
  // static text, since their captions lie on the parent's background.
  const bool push = type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_OWNERDRAW;
  Canvas c(window, push ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC);
  const HDC dc = c.dc();
  const RECT& client = c.client();
  // The low two bits hold the check state and the bit of value 4 says pushed: 5 is a checked
  // button held down.
  const auto state = static_cast<WPARAM>(SendMessageW(window, BM_GETSTATE, 0, 0));
  const bool pushed = (state & 4) != 0;
  const WPARAM check = state & 3;
  const std::u16string text = ctl_Text(window);
  // Nothing is filled beforehand: the parent draws the whole button, background included. A button
  // has no items, so item and data are 0.
  if (type == BS_OWNERDRAW) {
    const UINT s = (pushed ? ODS_SELECTED : 0) | (c.focused() ? ODS_FOCUS : 0) | (c.enabled() ? 0 : ODS_DISABLED);
    DrawOwnerItem(window, ODT_BUTTON, 0, s, dc, client, 0);
    return;
  }
  if (push) {
    RECT r = client;
    Fill(dc, r, COLOR_BTNFACE);
    // The default button wears a dark frame around its edge.
    if (type == BS_DEFPUSHBUTTON) {
      FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
      // The rest is laid out inside the frame, so a default button's edge, text and focus
      // rectangle all sit one pixel further in.
      r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    }
    DrawEdge(dc, &r, pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_ADJUST);
    // A push button uses the system's button text colour in place of the parent's. When disabled
    // it keeps the grey that Canvas set.
    if (c.enabled()) SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    RECT t = r;
    // The caption moves one pixel right and down with the sunken edge, which makes the button look
    // pressed.
    if (pushed) OffsetRectBy(&t, 1, 1);
    Text(dc, text, t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (c.focused()) {
      const RECT f{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
      DrawFocusRect(dc, &f);
    }
    return;
  }
  const LONG th = TextHeight(dc);
  if (type == BS_GROUPBOX) {
    // The frame runs through the middle of the caption's line; the caption
    // sits on the parent's background over it.
    RECT frame{client.left, client.top + th / 2, client.right, client.bottom};
    // Just the edge is drawn and the inside is not filled, so what already shows within the group
    // stays.
    DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
    if (!text.empty()) {
      // The box starts with no width; DT_CALCRECT draws nothing but stretches it to the right to
      // fit the caption.
      RECT box{client.left + 8, client.top, client.left + 8, client.top + th};
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, DT_CALCRECT | DT_SINGLELINE);
      // The cleared strip reaches two pixels past the caption on both sides, which breaks the
      // frame line there. It stops at the client's right edge, and a long caption is cut at the
      // same place.
      const RECT back{box.left - 2, client.top, std::min(box.right + 2, client.right), client.top + th};
      FillRect(dc, &back, c.brush());
      Text(dc, text, RECT{box.left, client.top, back.right, client.top + th}, DT_SINGLELINE);
    }
    return;
  }
  FillRect(dc, &client, c.brush());
  const bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
  // Centres the mark in the height: a control 23 high puts it at 5. If the control is lower than
  // the mark, top is negative and the mark is cut above and below.
  const LONG top = client.top + (client.bottom - client.top - kCheckSide) / 2;
  if (radio) {
    // Discs of 12, 10 and 8 pixels, each one pixel further in, leave two rings around the field.
    // The dot of 4 at offset 4 has the same centre, 6 pixels in. They must be drawn from the
    // largest to the smallest.
    Disc(dc, client.left, top, 12, COLOR_BTNSHADOW);
    Disc(dc, client.left + 1, top + 1, 10, COLOR_3DDKSHADOW);
    Disc(dc, client.left + 2, top + 2, 8, c.enabled() ? COLOR_WINDOW : COLOR_BTNFACE);
    if (check == BST_CHECKED) Disc(dc, client.left + 4, top + 4, 4, c.enabled() ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
  } else {
    RECT box{client.left, top, client.left + kCheckSide, top + kCheckSide};
    // The edge shrinks the 13 pixel box to 9, and the 7 pixel tick set one pixel in then sits in
    // the middle.
    DrawEdge(dc, &box, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    Fill(dc, box, c.enabled() && check != BST_INDETERMINATE ? COLOR_WINDOW : COLOR_BTNFACE);
    // The third state also shows a tick, but in the shadow colour on a face-coloured field. A
    // disabled box shows the same colours.
    if (check != BST_UNCHECKED)
      CheckMark(dc, box.left + 1, box.top + 1,
                c.enabled() && check == BST_CHECKED ? COLOR_WINDOWTEXT : COLOR_BTNSHADOW);
  }
  RECT t{client.left + kCheckSide + 4, client.top, client.right, client.bottom};
  Text(dc, text, t, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  // The focus rectangle goes round the caption and not the control, so a button without text shows
  // none.
  if (c.focused() && !text.empty()) {
    RECT box = t;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, DT_CALCRECT | DT_SINGLELINE);
    // DT_CALCRECT measures from the top of the box, whereas the text was centred. The line's real
    // top is therefore worked out from the font height.
    const LONG y = client.top + (client.bottom - client.top - th) / 2;
    const RECT f{t.left - 1, y, std::min(box.right + 1, client.right), std::min(y + th + 1, client.bottom)};
    DrawFocusRect(dc, &f);
  }
}

// ---- edit ------------------------------------------------------------------

void PaintEdit(HWND window) {
  const DWORD style = ctl_Style(window);
  const bool readOnly = (style & ES_READONLY) != 0;
  // Read-only and disabled edits take the static colours, as the system's do.
  Canvas c(window, readOnly || IsWindowEnabled(window) == 0 ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
  const HDC dc = c.dc();
  // The brush covers the whole client first; the frame then goes on top of it.
  FillRect(dc, &c.client(), c.brush());
  const RECT inner = Bordered(window) ? SunkenFrame(dc, c.client()) : c.client();
  std::u16string text = ctl_Text(window);
  const auto mask = static_cast<char16_t>(SendMessageW(window, EM_GETPASSWORDCHAR, 0, 0));
  // Masking comes before any measuring, so the alignment, selection and caret below fit the masks,
  // and the real text is not drawn. There is one mask for each UTF-16 unit.
  if ((style & ES_PASSWORD) != 0 && mask != 0) text.assign(text.size(), mask);
  const auto margins = static_cast<uintptr_t>(SendMessageW(window, EM_GETMARGINS, 0, 0));
  // EM_GETMARGINS packs the left margin in the low word and the right one in the high word. One
  // more pixel is kept free on all four sides.
  RECT area{inner.left + 1 + LONG(LOWORD(margins)), inner.top + 1, inner.right - 1 - LONG(HIWORD(margins)),
            inner.bottom - 1};
  const UINT align = (style & ES_RIGHT) != 0 ? DT_RIGHT : (style & ES_CENTER) != 0 ? DT_CENTER : DT_LEFT;
  // Several lines are left to DrawTextW, which wraps and aligns them. The selection and caret code
  // below works on one line.
  if ((style & ES_MULTILINE) != 0) {
    Text(dc, text, area, DT_WORDBREAK | DT_NOPREFIX | align);
    return;
  }
  DWORD a = 0, b = 0;
  // The selection's start and end come back through the two pointers.
  SendMessageW(window, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  // Both ends are held to the text's length, because substr throws when it is asked to start past
  // the end.
  a = std::min<DWORD>(a, DWORD(text.size()));
  b = std::min<DWORD>(b, DWORD(text.size()));
  const LONG th = TextHeight(dc);
  // A centred or right-aligned line starts where its free room says; one
  // wider than the field starts at the left, as it scrolls from there.
  const LONG free = std::max<LONG>(0, area.right - area.left - TextWidth(dc, text));
  // In a field 100 wide, text of 40 leaves 60 free: right-aligned it starts at 60, centred at 30.
  // Text of 130 leaves 0 and starts at the left.
  const LONG start = area.left + (align == DT_RIGHT ? free : align == DT_CENTER ? free / 2 : 0);
  // A character's position is the width of the text before it, which is why the font must be the
  // one the line is drawn in.
  const LONG x0 = start + TextWidth(dc, text.substr(0, a)), x1 = start + TextWidth(dc, text.substr(0, b));
  // No alignment flag is passed: start already holds it, and x0 and x1 are measured from the same
  // point.
  Text(dc, text, RECT{start, area.top, area.right, area.bottom}, DT_SINGLELINE | DT_NOPREFIX);
  // Without the focus neither selection nor caret is shown.
  if (!c.focused()) return;
  if (a != b) {
    // The selection: highlighted, its text drawn again in the highlight's colour.
    const RECT sel{x0, area.top, std::min(x1, area.right), std::min(area.top + th, area.bottom)};
    Fill(dc, sel, COLOR_HIGHLIGHT);
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    // The selected part alone is drawn again, from x0, over the first drawing that the fill has
    // covered.
    Text(dc, text.substr(a, b - a), sel, DT_SINGLELINE | DT_NOPREFIX);
  } else if (x1 < area.right) {
    // With an empty selection the caret is a one-pixel bar at its place, drawn if that lies inside
    // the field.
    const RECT caret{x1, area.top, x1 + 1, std::min(area.top + th, area.bottom)};
    Fill(dc, caret, COLOR_WINDOWTEXT);
  }
}

// ---- list box and combo box ------------------------------------------------

std::u16string ListText(HWND window, UINT lenMessage, UINT textMessage, int index) {
  const LRESULT n = SendMessageW(window, lenMessage, static_cast<WPARAM>(index), 0);
  if (n <= 0) return std::u16string();
  // One unit more than the length, because the control also writes the closing null.
  std::u16string text(static_cast<size_t>(n) + 1, u'\0');
  const LRESULT got = SendMessageW(window, textMessage, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&text[0]));
  // The null is cut off again, and the result never exceeds the length first reported, whatever
  // the second message returns.
  text.resize(got > 0 ? std::min(static_cast<size_t>(got), static_cast<size_t>(n)) : 0);
  return text;
}

// A list's tab stops in pixels from the start of its text: the stops it
// was given in dialog units of its font (a quarter of the font's average
// letter width each), one stop repeating, or every 32 units without any.
std::vector<LONG> TabStops(HWND list, HDC dc) {
  std::vector<int> units = ctl_ListTabStops(list);
  SIZE letters{};
  static constexpr char16_t kLetters[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  GetTextExtentPoint32W(dc, kLetters, 52, &letters);
  // The average letter width, rounded: 52 letters measuring 312 give (12 + 1) / 2 = 6, and 338
  // give (13 + 1) / 2 = 7. It is at least 1, so stops do not collapse to 0.
  const LONG base = std::max<LONG>(1, (letters.cx / 26 + 1) / 2);
  // The default counts as one given stop and so repeats below: with a base of 6 it becomes 48
  // pixels, then 96, 144 and so on, up to 64 stops.
  if (units.empty()) units.push_back(32);
  std::vector<LONG> stops;
  // Stops of zero or less are dropped; the others are scaled from quarter letters to pixels.
  for (int u : units)
    if (u > 0) stops.push_back(static_cast<LONG>(MulDiv(u, base, 4)));
  // One stop repeats along the line.
  if (stops.size() == 1)
    for (LONG step = stops[0], next = 2 * step; stops.size() < 64 && step > 0; next += step) stops.push_back(next);
  return stops;
}

// A line whose tabs move the text after them to the next stop past the
// text before; a tab past the last stop is a space.
void TabbedText(HDC dc, const std::u16string& text, const RECT& box, const std::vector<LONG>& stops) {
  LONG x = box.left;
  size_t from = 0;
  for (;;) {
    // Text that ends in a tab leaves an empty last piece, which draws nothing and ends the loop.
    const size_t tab = text.find(u'\t', from);
    const std::u16string piece = text.substr(from, tab == std::u16string::npos ? std::u16string::npos : tab - from);
    Text(dc, piece, RECT{x, box.top, box.right, box.bottom}, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if (tab == std::u16string::npos) return;
    const LONG end = x + TextWidth(dc, piece);
    // The fallback of one space holds unless the loop finds a stop. Stops count from box.left and
    // must lie strictly past the text: with stops at 48 and 96, a piece ending at 48 moves the
    // next one to 96.
    LONG next = end + TextWidth(dc, u" ");
    for (LONG stop : stops)
      if (box.left + stop > end) {
        next = box.left + stop;
        break;
      }
    x = next;
    from = tab + 1;
  }
}

void PaintList(HWND window) {
  const DWORD style = ctl_Style(window);
  Canvas c(window, WM_CTLCOLORLISTBOX);
  const HDC dc = c.dc();
  FillRect(dc, &c.client(), c.brush());
  const RECT inner = Bordered(window) ? SunkenFrame(dc, c.client()) : c.client();
  const bool owner = (style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0;
  const auto count = static_cast<int>(SendMessageW(window, LB_GETCOUNT, 0, 0));
  const auto current = static_cast<int>(SendMessageW(window, LB_GETCURSEL, 0, 0));
  const COLORREF textColour = GetSysColor(c.enabled() ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
  // Measured once for all the rows, with the list's font already selected by the Canvas.
  const std::vector<LONG> stops = (style & LBS_USETABSTOPS) != 0 ? TabStops(window, dc) : std::vector<LONG>();
  LONG y = inner.top;
  // An error answer of -1 becomes row 0. Drawing stops at the first row that would start below the
  // inner area, so a long list costs no more than what shows.
  for (int i = std::max(0, static_cast<int>(SendMessageW(window, LB_GETTOPINDEX, 0, 0))); i < count && y < inner.bottom;
       ++i) {
    const auto h = static_cast<LONG>(SendMessageW(window, LB_GETITEMHEIGHT, static_cast<WPARAM>(i), 0));
    // A height of at least 1 makes y move on even if the control answers 0 or an error.
    const RECT line{inner.left, y, inner.right, y + std::max<LONG>(h, 1)};
    const bool selected = i == current;
    if (owner) {
      const UINT s = (selected ? ODS_SELECTED : 0) | (selected && c.focused() ? ODS_FOCUS : 0) |
                     (c.enabled() ? 0 : ODS_DISABLED);
      const auto data = static_cast<uintptr_t>(SendMessageW(window, LB_GETITEMDATA, static_cast<WPARAM>(i), 0));
      DrawOwnerItem(window, ODT_LISTBOX, static_cast<UINT>(i), s, dc, line, data);
      // An owner may leave the context's colours as it likes.
      SetBkMode(dc, TRANSPARENT);
    } else {
      if (selected) Fill(dc, line, COLOR_HIGHLIGHT);
      // Set anew for each row, since the colour of a selected row would otherwise carry over to
      // the next.
      SetTextColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : textColour);
      const std::u16string row = ListText(window, LB_GETTEXTLEN, LB_GETTEXT, i);
      const RECT box{line.left + 2, line.top, line.right, line.bottom};
      if ((style & LBS_USETABSTOPS) != 0) TabbedText(dc, row, box, stops);
      else Text(dc, row, box, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
      if (selected && c.focused()) DrawFocusRect(dc, &line);
    }
    // Heights are asked row by row, so rows of different heights stack without gaps.
    y = line.bottom;
  }
}

// The combo's field: its window, or the top of a window as tall as the
// template made it room for its list.
RECT ComboField(HDC dc, const RECT& client) {
  // Text 16 high makes a field of 24: two pixels of frame and one of inset on each side leave 18
  // for the text. PaintCombo and ctl_PaintDroppedList both use this, so the list begins exactly
  // where the field ends. The combo's font must be selected in dc.
  const LONG field = std::min<LONG>(client.bottom - client.top, TextHeight(dc) + 8);
  return RECT{client.left, client.top, client.right, client.top + field};
}

void PaintCombo(HWND window) {
  const DWORD style = ctl_Style(window);
  Canvas c(window, WM_CTLCOLOREDIT);
  const HDC dc = c.dc();
  // Below the field the parent shows until the list drops down.
  const RECT box = ComboField(dc, c.client());
  FillRect(dc, &box, c.brush());
  const RECT inner = SunkenFrame(dc, box);
  // The drop button is as wide as a scroll bar, but no wider than the field itself.
  const LONG side = std::min<LONG>(GetSystemMetrics(SM_CXVSCROLL), inner.right - inner.left);
  const RECT button{inner.right - side, inner.top, inner.right, inner.bottom};
  RaisedButton(dc, button, false);
  DrawArrow(dc, RECT{button.left + 2, button.top + 2, button.right - 2, button.bottom - 2}, Arrow::Down,
            c.enabled() ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
  const RECT field{inner.left + 1, inner.top + 1, button.left - 1, inner.bottom - 1};
  const auto current = static_cast<int>(SendMessageW(window, CB_GETCURSEL, 0, 0));
  // With nothing selected, current is -1 and reaches the owner as the largest UINT, the usual sign
  // for no item, with data 0.
  if ((style & CBS_OWNERDRAWFIXED) != 0) {
    const auto data =
        current >= 0 ? static_cast<uintptr_t>(SendMessageW(window, CB_GETITEMDATA, static_cast<WPARAM>(current), 0)) : 0;
    // ODS_COMBOBOXEDIT tells the owner that this is the field; rows of the dropped list come
    // without it.
    const UINT s = ODS_COMBOBOXEDIT | (c.focused() ? ODS_SELECTED | ODS_FOCUS : 0) | (c.enabled() ? 0 : ODS_DISABLED);
    DrawOwnerItem(window, ODT_COMBOBOX, static_cast<UINT>(current), s, dc, field, data);
    return;
  }
  // A drop-down list has no text to edit, so its whole field takes the highlight to show the
  // focus.
  const bool list = (style & CBS_TYPEMASK) == CBS_DROPDOWNLIST;
  if (list && c.focused()) {
    Fill(dc, field, COLOR_HIGHLIGHT);
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  }
  Text(dc, ctl_Text(window), RECT{field.left + 1, field.top, field.right, field.bottom},
       DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  if (list && c.focused()) DrawFocusRect(dc, &field);
}

}  // namespace

// Measures the tabs: one rectangle for each, in client coordinates, and the strip's height. It
// gets a context of its own and so does not depend on a paint being under way. What tabs held
// before is discarded.
void ctl_TabLayout(HWND tab, std::vector<RECT>* tabs, LONG* strip) {
  tabs->clear();
  const HDC dc = GetDC(tab);
  const auto font = static_cast<HFONT>(SendMessageW(tab, WM_GETFONT, 0, 0));
  const HGDIOBJ old = font != 0 ? SelectObject(dc, font) : 0;
  *strip = TextHeight(dc) + 8;
  RECT client{};
  GetClientRect(tab, &client);
  const auto count = static_cast<int>(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0));
  // Two pixels stay free at the left and above, because PaintTab grows the selected tab by that
  // much.
  LONG x = client.left + 2;
  for (int i = 0; i < count; ++i) {
    char16_t buffer[256] = {};
    // The buffer's 256 units include the closing null. It starts zeroed, so if no text is returned
    // the tab is 12 pixels wide.
    TCITEMW item{TCIF_TEXT, 0, 0, buffer, 256, -1, 0};
    SendMessageW(tab, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    // Twelve pixels of padding, six on either side of the centred label.
    const LONG w = TextWidth(dc, buffer) + 12;
    tabs->push_back(RECT{x, client.top + 2, x + w, client.top + *strip});
    x += w;
  }
  // The context's own font goes back in before the context is released.
  if (old != 0) SelectObject(dc, old);
  ReleaseDC(tab, dc);
}

// Draws the open list into a context the caller supplies, in the combo's client coordinates,
// starting under the field. It runs without a Canvas, so it selects the font and sets the
// background mode itself, and it does nothing while the list is closed.
void ctl_PaintDroppedList(HWND combo, HDC dc) {
  if (dc == 0 || SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) == 0) return;
  const DWORD style = ctl_Style(combo);
  RECT client{};
  GetClientRect(combo, &client);
  const auto font = static_cast<HFONT>(SendMessageW(combo, WM_GETFONT, 0, 0));
  const HGDIOBJ oldFont = font != 0 ? SelectObject(dc, font) : 0;
  const RECT field = ComboField(dc, client);
  const auto count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
  const auto current = static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
  // At least one row, so an empty combo still drops a blank line. With 20 items, 8 rows and item
  // 10 current, first is min(3, 12) = 3 and the current item is the last row; with item 19 it is
  // 12; with none it is 0.
  const int rows = std::max(1, std::min(count, static_cast<int>(SendMessageW(combo, CB_GETMINVISIBLE, 0, 0))));
  const LONG h = TextHeight(dc) + 2;
  // The shown line stays in view: the list starts as low as it must.
  const int first = std::max(0, std::min(current - rows + 1, count - rows));
  // The two extra pixels are the frame's top and bottom lines; the rows lie one pixel inside it.
  const RECT list{client.left, field.bottom, client.right, field.bottom + rows * h + 2};
  Fill(dc, list, COLOR_WINDOW);
  FrameRect(dc, &list, GetSysColorBrush(COLOR_WINDOWFRAME));
  SetBkMode(dc, TRANSPARENT);
  const bool owner = (style & CBS_OWNERDRAWFIXED) != 0;
  for (int i = first; i < count && i < first + rows; ++i) {
    const RECT line{list.left + 1, list.top + 1 + (i - first) * h, list.right - 1, list.top + 1 + (i - first + 1) * h};
    const bool selected = i == current;
    if (owner) {
      const auto data = static_cast<uintptr_t>(SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
      DrawOwnerItem(combo, ODT_COMBOBOX, static_cast<UINT>(i), selected ? ODS_SELECTED : 0, dc, line, data);
      // The owner may have changed the background mode, and the next row counts on transparent
      // text.
      SetBkMode(dc, TRANSPARENT);
      continue;
    }
    if (selected) Fill(dc, line, COLOR_HIGHLIGHT);
    SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    Text(dc, ListText(combo, CB_GETLBTEXTLEN, CB_GETLBTEXT, i), RECT{line.left + 2, line.top, line.right, line.bottom},
         DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }
  if (oldFont != 0) SelectObject(dc, oldFont);
}

namespace {

// ---- scroll bar, trackbar, up-down ----------------------------------------

// The bar's arrow buttons and, given a range, its thumb sized by the page
// (the background is the caller's).
void DrawScrollBar(HDC dc, const RECT& r, bool vertical, bool enabled, const SCROLLINFO* info) {
  const LONG length = vertical ? r.bottom - r.top : r.right - r.left;
  // The buttons are square, but each takes at most half the length, so on a short bar they meet
  // and do not overlap.
  const LONG side = std::min(vertical ? r.right - r.left : r.bottom - r.top, length / 2);
  const RECT first = vertical ? RECT{r.left, r.top, r.right, r.top + side} : RECT{r.left, r.top, r.left + side, r.bottom};
  const RECT last = vertical ? RECT{r.left, r.bottom - side, r.right, r.bottom}
                             : RECT{r.right - side, r.top, r.right, r.bottom};
  const int arrowColour = enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT;
  for (const RECT& b : {first, last}) RaisedButton(dc, b, false);
  DrawArrow(dc, first, vertical ? Arrow::Up : Arrow::Left, arrowColour);
  DrawArrow(dc, last, vertical ? Arrow::Down : Arrow::Right, arrowColour);
  // A disabled bar, or one with nothing to scroll, shows its two buttons and no thumb.
  if (info == nullptr || info->nMax <= info->nMin || !enabled) return;
  const SCROLLINFO& si = *info;
  const LONG track = length - 2 * side;
  // Both ends count, so 0 to 99 is 100. The wider type keeps the subtraction from overflowing for
  // extreme ranges.
  const long long range = static_cast<long long>(si.nMax) - si.nMin + 1;
  // A bar 200 long with 16 pixel buttons has a track of 168; a page of 25 in 100 gives a thumb of
  // 42. Without a page the thumb is as long as a button.
  LONG thumb = si.nPage != 0 ? static_cast<LONG>(track * static_cast<long long>(si.nPage) / range) : side;
  // Kept at 8 pixels or more so it can be seen, unless the track itself is shorter.
  thumb = std::min(track, std::max<LONG>(thumb, 8));
  // The last position that can be reached is a page before the end: 100 - 25 = 75. The lower bound
  // of 1 prevents a division by zero when the page covers the range.
  const long long travel = std::max<long long>(1, range - std::max<long long>(si.nPage, 1));
  // At position 75 the thumb starts at 16 + 126 and ends at 184, just at the last button.
  // Positions past the travel are held there.
  const LONG at = side + static_cast<LONG>((track - thumb) * std::min<long long>(si.nPos - si.nMin, travel) / travel);
  if (track <= 0) return;
  RaisedButton(dc, vertical ? RECT{r.left, r.top + at, r.right, r.top + at + thumb}
                            : RECT{r.left + at, r.top, r.left + at + thumb, r.bottom},
               false);
}

void PaintScrollBar(HWND window) {
  Canvas c(window, WM_CTLCOLORSCROLLBAR);
  const HDC dc = c.dc();
  const RECT& r = c.client();
  FillRect(dc, &r, c.brush());
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  // If the control has no scroll data, a null pointer is passed on and just the arrow buttons are
  // drawn.
  const bool ranged = GetScrollInfo(window, SB_CTL, &si) != 0;
  DrawScrollBar(dc, r, (ctl_Style(window) & SBS_VERT) != 0, c.enabled(), ranged ? &si : nullptr);
}

void PaintTrackbar(HWND window) {
  const DWORD style = ctl_Style(window);
  const bool vertical = (style & TBS_VERT) != 0;
  Canvas c(window, WM_CTLCOLORSTATIC);
  const HDC dc = c.dc();
  const RECT& r = c.client();
  FillRect(dc, &r, c.brush());
  const auto low = static_cast<LONG>(SendMessageW(window, TBM_GETRANGEMIN, 0, 0));
  const auto high = static_cast<LONG>(SendMessageW(window, TBM_GETRANGEMAX, 0, 0));
  const auto pos = static_cast<LONG>(SendMessageW(window, TBM_GETPOS, 0, 0));
  const LONG length = vertical ? r.bottom - r.top : r.right - r.left;
  const LONG across = vertical ? r.right - r.left : r.bottom - r.top;
  constexpr LONG kInset = 8, kThumb = 10;
  // The inset is more than half a thumb, so at either end of the range the thumb stays inside the
  // window. In a control shorter than 16 the channel shrinks to nothing.
  const LONG from = kInset, to = std::max(kInset, length - kInset);
  // The channel lies at most 12 pixels from the near edge. The thumb reaches 10 to each side of it
  // and the ticks start at 12, so the thumb does not cover them.
  const LONG mid = std::min<LONG>(across / 2, 12);
  RECT channel = vertical ? RECT{mid - 2, from, mid + 2, to} : RECT{from, mid - 2, to, mid + 2};
  DrawEdge(dc, &channel, EDGE_SUNKEN, BF_RECT);
  // Maps a value to a pixel: with the range 0 to 10 and a length of 116 the channel runs from 8 to
  // 108, and 5 lands on 58. An empty range gives the start, which also avoids dividing by zero.
  const auto place = [&](LONG value) {
    return high > low ? from + static_cast<LONG>((to - from) * static_cast<long long>(value - low) / (high - low)) : from;
  };
  if ((style & TBS_AUTOTICKS) != 0 && high >= low) {
    // Every value up to a hundred ticks, else the two ends.
    const LONG step = high - low <= 100 ? 1 : std::max<LONG>(high - low, 1);
    for (LONG v = low; v <= high; v += step) {
      const LONG p = place(v);
      Fill(dc, vertical ? RECT{mid + 12, p, mid + 16, p + 1} : RECT{p, mid + 12, p + 1, mid + 16}, COLOR_BTNTEXT);
      // Leaves before the next step would pass the high end, so v cannot overflow when high is
      // near the type's limit.
      if (v > high - step) break;
    }
  }
  // The position is brought into the range first, which keeps the thumb on the channel.
  const LONG p = place(std::min(std::max(pos, low), high));
  const RECT thumb = vertical ? RECT{mid - 10, p - kThumb / 2, mid + 10, p + kThumb / 2}
                              : RECT{p - kThumb / 2, mid - 10, p + kThumb / 2, mid + 10};
  RaisedButton(dc, thumb, false);
  if (c.focused()) DrawFocusRect(dc, &r);
}

void PaintUpDown(HWND window) {
  const bool horizontal = (ctl_Style(window) & UDS_HORZ) != 0;
  // No colour message: the two buttons cover the control, and nothing of the parent's colours
  // shows.
  Canvas c(window, 0);
  const HDC dc = c.dc();
  const RECT& r = c.client();
  const RECT first = horizontal ? RECT{r.left, r.top, r.left + (r.right - r.left) / 2, r.bottom}
                                : RECT{r.left, r.top, r.right, r.top + (r.bottom - r.top) / 2};
  // The second half starts where the first ends, so an odd pixel goes to it: 17 becomes 8 and 9.
  const RECT second = horizontal ? RECT{first.right, r.top, r.right, r.bottom} : RECT{r.left, first.bottom, r.right, r.bottom};
  const int colour = c.enabled() ? COLOR_BTNTEXT : COLOR_GRAYTEXT;
  RaisedButton(dc, first, false);
  RaisedButton(dc, second, false);
  DrawArrow(dc, first, horizontal ? Arrow::Left : Arrow::Up, colour);
  DrawArrow(dc, second, horizontal ? Arrow::Right : Arrow::Down, colour);
}

// ---- tab and tooltip ------------------------------------------------------

void PaintTab(HWND window) {
  Canvas c(window, 0);
  const HDC dc = c.dc();
  const RECT& r = c.client();
  Fill(dc, r, COLOR_BTNFACE);
  std::vector<RECT> tabs;
  LONG strip = 0;
  ctl_TabLayout(window, &tabs, &strip);
  // The page under the tabs. Its edge is drawn before them, so that the selected tab can cover
  // part of its top line.
  RECT body{r.left, r.top + strip, r.right, r.bottom};
  DrawEdge(dc, &body, EDGE_RAISED, BF_RECT);
  const auto current = static_cast<int>(SendMessageW(window, TCM_GETCURSEL, 0, 0));
  // The selected tab last, over its neighbours, joined to the body.
  std::vector<int> order;
  for (int i = 0; i < static_cast<int>(tabs.size()); ++i)
    if (i != current) order.push_back(i);
  if (current >= 0 && current < static_cast<int>(tabs.size())) order.push_back(current);
  for (int i : order) {
    char16_t buffer[256] = {};
    TCITEMW item{TCIF_TEXT, 0, 0, buffer, 256, -1, 0};
    SendMessageW(window, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    const std::u16string text(buffer);
    const RECT& at = tabs[static_cast<size_t>(i)];
    const bool selected = i == current;
    // The selected tab is two pixels larger to the left, right and top, and reaches one pixel down
    // into the body, wiping that part of the body's edge.
    RECT tab = selected ? RECT{at.left - 2, at.top - 2, at.right + 2, at.bottom + 1} : at;
    Fill(dc, tab, COLOR_BTNFACE);
    RECT edge = tab;
    // No bottom edge, so the tab stays open towards the body.
    DrawEdge(dc, &edge, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT);
    const RECT label{tab.left, tab.top, tab.right, r.top + strip};
    Text(dc, text, label, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (selected && c.focused()) {
      const RECT f{label.left + 3, label.top + 2, label.right - 3, label.bottom - 1};
      DrawFocusRect(dc, &f);
    }
  }
}

// ---- tree view ---------------------------------------------------------------

HTREEITEM TreeNext(HWND tree, UINT how, HTREEITEM from) {
  // An answer of 0 means there is no such item, and the walk in ShownItems ends on it.
  return static_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, how, static_cast<LPARAM>(from)));
}

// The items that show, in order, with their levels: a root, then its
// children while it is expanded, and so on down.
void ShownItems(HWND tree, HTREEITEM item, int level, std::vector<std::pair<HTREEITEM, int>>* out) {
  // Siblings are handled by the loop and children by recursion, so the depth of calls follows the
  // tree's depth. The limit of 4096 is on the shared list and stops the walk at every level.
  for (; item != 0 && out->size() < 4096; item = TreeNext(tree, TVGN_NEXT, item)) {
    out->emplace_back(item, level);
    TVITEMW state{};
    state.mask = TVIF_STATE;
    state.hItem = item;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&state));
    if ((state.state & TVIS_EXPANDED) != 0) ShownItems(tree, TreeNext(tree, TVGN_CHILD, item), level + 1, out);
  }
}

void PaintTreeView(HWND window) {
  const DWORD style = ctl_Style(window);
  Canvas c(window, 0);
  const HDC dc = c.dc();
  Fill(dc, c.client(), COLOR_WINDOW);
  const RECT frame = Bordered(window) ? SunkenFrame(dc, c.client()) : c.client();
  std::vector<std::pair<HTREEITEM, int>> shown;
  ShownItems(window, TreeNext(window, TVGN_ROOT, 0), 0, &shown);
  const HTREEITEM caret = TreeNext(window, TVGN_CARET, 0);
  const HTREEITEM top = TreeNext(window, TVGN_FIRSTVISIBLE, 0);
  const LONG textHeight = TextHeight(dc);
  // Text 16 high gives rows of 19; a smaller font still gets rows of 16, which leaves room for the
  // 9 pixel buttons.
  const LONG h = std::max<LONG>(16, textHeight + 3), indent = 19;
  // The index of the first row in view. It stays 0 if the control's top item is not among the
  // shown ones.
  size_t from = 0;
  for (size_t i = 0; i < shown.size(); ++i)
    if (shown[i].first == top) from = i;
  // More rows than the whole ones that fit: the bar tells the rows' extent
  // and where the view stands in them.
  RECT inner = frame;
  // The one pixel taken off is the gap above the first row: a frame 161 high holds 10 rows of 16.
  const LONG fits = std::max<LONG>(1, (frame.bottom - frame.top - 1) / h);
  const LONG side = GetSystemMetrics(SM_CXVSCROLL);
  if ((style & TVS_NOSCROLL) == 0 && static_cast<LONG>(shown.size()) > fits && frame.right - frame.left > 2 * side) {
    // The rows are clipped to inner, so narrowing it keeps them off the bar.
    inner.right -= side;
    const RECT bar{inner.right, frame.top, frame.right, frame.bottom};
    Fill(dc, bar, COLOR_SCROLLBAR);
    // Counted in rows: 30 rows of which 10 fit give a range of 0 to 29 and a page of 10, so the
    // thumb reaches the end when row 20 is on top.
    const SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL, 0, static_cast<int>(shown.size()) - 1,
                        static_cast<UINT>(fits), static_cast<int>(from), 0};
    DrawScrollBar(dc, bar, true, c.enabled(), &si);
  }
  // Every row keeps its full height and place; the one the bottom cuts
  // shows its top, as far as the frame, and never reaches into it.
  const auto clipped = [&](const RECT& r) {
    return RECT{std::max(r.left, inner.left), std::max(r.top, inner.top), std::min(r.right, inner.right),
                std::min(r.bottom, inner.bottom)};
  };
  const auto fill = [&](const RECT& r, int colour) {
    const RECT in = clipped(r);
    // A rectangle wholly outside comes back from clipped with its sides crossed, and must be
    // dropped here.
    if (in.left < in.right && in.top < in.bottom) Fill(dc, in, colour);
  };
  const bool buttons = (style & TVS_HASBUTTONS) != 0, atRoot = (style & TVS_LINESATROOT) != 0;
  LONG y = inner.top + 1;
  for (size_t i = from; i < shown.size() && y < inner.bottom; ++i, y += h) {
    const HTREEITEM item = shown[i].first;
    char16_t text[260] = {};
    TVITEMW it{};
    it.mask = TVIF_TEXT | TVIF_STATE | TVIF_CHILDREN;
    it.hItem = item;
    it.pszText = text;
    it.cchTextMax = 260;
    SendMessageW(window, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
    // Each level steps in; the roots too when they have buttons.
    const LONG levels = shown[i].second + (buttons && atRoot ? 1 : 0);
    // A child of a root, when roots have buttons, counts two levels: its text cell starts at 2 + 2
    // * 19 = 40.
    const LONG x = inner.left + 2 + levels * indent;
    // Without TVS_LINESATROOT the roots have no step to their left, so there is no room for their
    // buttons.
    if (buttons && it.cChildren != 0 && (shown[i].second > 0 || atRoot)) {
      // The button is 9 pixels square, centred in the step before the label and in the row's
      // height.
      const LONG bx = x - indent + (indent - 9) / 2, by = y + (h - 9) / 2;
      // A shadow square with a smaller window-coloured one on it leaves a one-pixel border. The
      // horizontal bar alone is a minus; a collapsed item gets the vertical bar too, which makes a
      // plus.
      fill(RECT{bx, by, bx + 9, by + 9}, COLOR_BTNSHADOW);
      fill(RECT{bx + 1, by + 1, bx + 8, by + 8}, COLOR_WINDOW);
      fill(RECT{bx + 2, by + 4, bx + 7, by + 5}, COLOR_WINDOWTEXT);
      if ((it.state & TVIS_EXPANDED) == 0) fill(RECT{bx + 4, by + 2, bx + 5, by + 7}, COLOR_WINDOWTEXT);
    }
    const std::u16string label = text;
    const RECT cell{x, y, x + TextWidth(dc, label) + 4, y + h};
    // Without the focus the selection shows only with TVS_SHOWSELALWAYS, and then in the face
    // colour with ordinary text.
    const bool selected = item == caret && (c.focused() || (style & TVS_SHOWSELALWAYS) != 0);
    if (selected) fill(cell, c.focused() ? COLOR_HIGHLIGHT : COLOR_BTNFACE);
    SetTextColor(dc, GetSysColor(!c.enabled() ? COLOR_GRAYTEXT
                                 : selected && c.focused() ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    // The line centred in the row's full height, drawn into the part of the
    // row that shows.
    const RECT shownCell = clipped(cell);
    // Worked out from the full row and not from the visible part, so the text of a cut row does
    // not shift upwards.
    const LONG baseTop = y + (h - textHeight) / 2;
    if (baseTop < shownCell.bottom && cell.left + 2 < shownCell.right)
      Text(dc, label, RECT{cell.left + 2, baseTop, shownCell.right, shownCell.bottom},
           DT_SINGLELINE | DT_TOP | DT_NOPREFIX);
    // A row cut off at the bottom gets no focus rectangle, as its lower line would fall in the
    // wrong place.
    if (item == caret && c.focused() && shownCell.bottom == cell.bottom) DrawFocusRect(dc, &shownCell);
  }
}

void PaintTip(HWND window) {
  // Made before the text is checked, so even an empty tip goes through BeginPaint and EndPaint.
  // Without them the window would stay marked for painting and WM_PAINT would keep coming.
  Canvas c(window, 0);
  const std::u16string shown = CTL_TipShown(window);
  if (shown.empty()) return;
  const HDC dc = c.dc();
  const RECT& r = c.client();
  Fill(dc, r, COLOR_INFOBK);
  FrameRect(dc, &r, GetSysColorBrush(COLOR_INFOTEXT));
  SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
  const UINT format = DT_WORDBREAK | ((ctl_Style(window) & TTS_NOPREFIX) != 0 ? DT_NOPREFIX : 0);
  Text(dc, shown, RECT{r.left + 4, r.top + 2, r.right - 4, r.bottom - 2}, format);
}

}  // namespace

// Answers WM_PAINT for a control by finding the painter for its class. Each painter makes its own
// Canvas, so the caller must not have begun a paint already. A new control kind needs a painter
// and a line in the table.
LRESULT ctl_Paint(HWND window) {
  struct Painter {
    const char16_t* className;
    void (*paint)(HWND);
  };
  static constexpr Painter kPainters[] = {
      {WC_STATIC, PaintStatic},       {WC_BUTTON, PaintButton},         {WC_EDIT, PaintEdit},
      {WC_LISTBOX, PaintList},        {WC_COMBOBOX, PaintCombo},        {WC_SCROLLBAR, PaintScrollBar},
      {TRACKBAR_CLASSW, PaintTrackbar}, {UPDOWN_CLASSW, PaintUpDown}, {WC_TABCONTROLW, PaintTab},
      {TOOLTIPS_CLASSW, PaintTip},    {WC_TREEVIEWW, PaintTreeView}};
  for (const Painter& p : kPainters)
    if (ctl_IsClass(window, p.className)) {
      p.paint(window);
      return 0;
    }
  // A window of any other class goes to the default procedure, which marks the area as painted.
  return DefWindowProcW(window, WM_PAINT, 0, 0);
}
