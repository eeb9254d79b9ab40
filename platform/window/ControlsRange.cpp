// The controls of a position in a range (scroll bar, trackbar, up-down),
// the tab control and the tooltip.
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/window/ControlsInternal.h"
#include "platform/window/Paint.h"
#include "platform/window/WindowInternal.h"

namespace {

// The highest position a bar's thumb reaches: the range less the page.
int TopPosition(const SCROLLINFO& s) {
  // With range 0..100 and page 10 the top is 100 - 9 = 91, where the page just covers the end.
  // Pages 0 and 1 both take nothing off. The sum is done in 64 bits because nMax and nPage can be
  // large enough to overflow an int, and a page longer than the range gives nMin.
  const int64_t top = static_cast<int64_t>(s.nMax) - std::max<int64_t>(static_cast<int64_t>(s.nPage) - 1, 0);
  return static_cast<int>(std::max<int64_t>(top, s.nMin));
}

// Sends the scroll code to the bar's parent (a control) or the window
// itself (its own bars).
void SendScroll(HWND from, HWND to, bool vertical, WORD code, int position) {
  // MAKEWPARAM keeps just the low 16 bits of the position, so 70000 arrives as 4464; a receiver
  // with a wide range must ask for the full value. A bar without a parent sends nothing.
  if (to != 0) SendMessageW(to, vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, position), static_cast<LPARAM>(from));
}

// ---------------------------------------------------------------------
// Scroll bar control: its state is the window's SB_CTL record.

LRESULT ScrollProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case SBM_SETSCROLLINFO: return SetScrollInfo(window, SB_CTL, reinterpret_cast<const SCROLLINFO*>(lParam), static_cast<BOOL>(wParam));
    case SBM_GETSCROLLINFO: return GetScrollInfo(window, SB_CTL, reinterpret_cast<SCROLLINFO*>(lParam));
    case SBM_SETPOS: {
      // The old position has to be read first, because SetScrollInfo returns the new one. The mask
      // limits both calls to the position, so the zeros in the other fields are ignored.
      SCROLLINFO old{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
      GetScrollInfo(window, SB_CTL, &old);
      SCROLLINFO s{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, static_cast<int>(wParam), 0};
      SetScrollInfo(window, SB_CTL, &s, static_cast<BOOL>(lParam));
      return old.nPos;
    }
    case SBM_GETPOS: {
      SCROLLINFO s{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
      GetScrollInfo(window, SB_CTL, &s);
      return s.nPos;
    }
    case SBM_SETRANGE: {
      // The range goes through SetScrollInfo so that the page and the position are cut to fit it
      // at once. The last argument asks for no repaint.
      SCROLLINFO s{sizeof(SCROLLINFO), SIF_RANGE, static_cast<int>(wParam), static_cast<int>(lParam), 0, 0, 0};
      SetScrollInfo(window, SB_CTL, &s, 0);
      return 0;
    }
    case SBM_GETRANGE: {
      SCROLLINFO s{sizeof(SCROLLINFO), SIF_RANGE, 0, 0, 0, 0, 0};
      GetScrollInfo(window, SB_CTL, &s);
      // Either pointer may be null when the caller wants one end alone.
      if (wParam != 0) *reinterpret_cast<int*>(wParam) = s.nMin;
      if (lParam != 0) *reinterpret_cast<int*>(lParam) = s.nMax;
      return 0;
    }
    case WM_PAINT: return ctl_Paint(window);
    // A nonzero answer means the erase has been dealt with, so the background is not cleared ahead
    // of WM_PAINT.
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcW(window, message, wParam, lParam);
  }
}

// ---------------------------------------------------------------------
// Trackbar.

struct TrackData : CtlBase {
  int min = 0, max = 100, pos = 0;
  int page = 20, line = 1, ticFrequency = 1;
};

// If lo lies above hi the result is lo: Clamp(5, 10, 0) gives 10. The trackbar leans on this while
// its two ends are set one after the other and may briefly cross.
int Clamp(int v, int lo, int hi) { return std::min(std::max(v, lo), std::max(lo, hi)); }

LRESULT TrackProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  TrackData* d = nullptr;
  // When ctl_Enter returns true the message is finished and its answer is in result. Otherwise d
  // is used below without a null check, so this relies on ctl_Enter having filled it in.
  if (ctl_Enter(window, message, wParam, lParam, &result, &d)) return result;
  const auto value = static_cast<int>(lParam);
  switch (message) {
    case TBM_GETPOS: return d->pos;
    case TBM_GETRANGEMIN: return d->min;
    case TBM_GETRANGEMAX: return d->max;
    case TBM_SETPOS: d->pos = Clamp(value, d->min, d->max); break;
    case TBM_SETRANGE:
      // Minimum in the low word, maximum in the high word. The int16_t casts restore the sign, so
      // a word of 0xFFF6 becomes -10 rather than 65526.
      d->min = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)));
      d->max = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)));
      d->pos = Clamp(d->pos, d->min, d->max);
      break;
    // Moving one end pulls the position back inside immediately, so TBM_GETPOS can answer the
    // stored value unchecked.
    case TBM_SETRANGEMIN: d->min = value; d->pos = Clamp(d->pos, d->min, d->max); break;
    case TBM_SETRANGEMAX: d->max = value; d->pos = Clamp(d->pos, d->min, d->max); break;
    // A frequency below one is raised to one, so the stored value is never zero or negative.
    case TBM_SETTICFREQ: d->ticFrequency = std::max(1, static_cast<int>(wParam)); break;
    case TBM_SETPAGESIZE: {
      const int old = d->page;
      d->page = value;
      return old;
    }
    case TBM_GETPAGESIZE: return d->page;
    case TBM_SETLINESIZE: {
      const int old = d->line;
      d->line = value;
      return old;
    }
    case TBM_GETLINESIZE: return d->line;
    case WM_KEYDOWN: {
      // Each handled key picks a scroll code and a wished position, which may lie outside the
      // range until it is clamped below. The default case returns, so neither variable is read
      // unset.
      WORD code;
      int next;
      switch (wParam) {
        case VK_LEFT:
        case VK_UP: code = TB_LINEUP; next = d->pos - d->line; break;
        case VK_RIGHT:
        case VK_DOWN: code = TB_LINEDOWN; next = d->pos + d->line; break;
        case VK_PRIOR: code = TB_PAGEUP; next = d->pos - d->page; break;
        case VK_NEXT: code = TB_PAGEDOWN; next = d->pos + d->page; break;
        case VK_HOME: code = TB_TOP; next = d->min; break;
        case VK_END: code = TB_BOTTOM; next = d->max; break;
        default: return 0;
      }
      // The parent hears the code even at an end, where nothing moves.
      d->pos = Clamp(next, d->min, d->max);
      // The new position is stored before the parent is told, so a handler that asks TBM_GETPOS
      // sees it. The message itself carries position 0. Nothing touches d after SendScroll, since
      // the handler may destroy the trackbar.
      InvalidateRect(window, nullptr, 1);
      const bool vertical = (ctl_Style(window) & TBS_VERT) != 0;
      SendScroll(window, GetParent(window), vertical, code, 0);
      return 0;
    }
    case WM_KEYUP:
      // These are the same eight keys that WM_KEYDOWN handles. Releasing one tells the parent that
      // the movement is over.
      if (wParam == VK_LEFT || wParam == VK_UP || wParam == VK_RIGHT || wParam == VK_DOWN || wParam == VK_PRIOR ||
          wParam == VK_NEXT || wParam == VK_HOME || wParam == VK_END)
        SendScroll(window, GetParent(window), (ctl_Style(window) & TBS_VERT) != 0, TB_ENDTRACK, 0);
      return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
  }
  // Reached by the cases that break. For the range messages wParam is the redraw flag; TBM_SETPOS
  // repaints whatever its flag says, and for TBM_SETTICFREQ a nonzero frequency has the same
  // effect as the flag.
  if (wParam != 0 || message == TBM_SETPOS) InvalidateRect(window, nullptr, 1);
  return 0;
}

// ---------------------------------------------------------------------
// Up-down.

struct UpDownData : CtlBase {
  // The system's default range runs backwards, 100 at the bottom.
  int min = 100, max = 0, pos = 0;
  // Zero means no buddy. The handle is merely remembered; the up-down neither creates nor destroys
  // that window.
  HWND buddy = 0;
};

// Does nothing unless there is a buddy and UDS_SETBUDDYINT is set, so callers can invoke it after
// each change of position or buddy without testing first.
void ShowOnBuddy(HWND window, const UpDownData& d) {
  if (d.buddy == 0 || (ctl_Style(window) & UDS_SETBUDDYINT) == 0) return;
  const std::u16string text = ctl_Digits(d.pos, (ctl_Style(window) & UDS_NOTHOUSANDS) == 0);
  SetWindowTextW(d.buddy, text.c_str());
}

// The buddy's text as a number within the range (thousands separators
// allowed); false when it is none.
bool ReadBuddy(const UpDownData& d, int* value) {
  // Builds the magnitude digit by digit and applies the sign last: "-1,234" gives 1234, then
  // -1234. Commas are skipped wherever they stand, and a minus counts only as the first character.
  // On failure *value stays untouched, which lets CTL_Spin pass the stored position itself.
  const std::u16string text = ctl_Text(d.buddy);
  long long v = 0;
  bool digits = false, negative = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'-' && i == 0) negative = true;
    else if (c >= u'0' && c <= u'9') {
      digits = true;
      v = v * 10 + (c - u'0');
      // Checked after each digit, so a very long text is refused long before v could overflow.
      if (v > 0x7FFFFFFF) return false;
    } else if (c != u',') return false;
  }
  // Catches an empty text as well as a lone minus or comma.
  if (!digits) return false;
  const long long n = negative ? -v : v;
  // The ends are sorted first because min may be the larger number, as it is by default.
  if (n < std::min(d.min, d.max) || n > std::max(d.min, d.max)) return false;
  *value = static_cast<int>(n);
  return true;
}

LRESULT UpDownProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (ctl_Common(window, message, wParam, lParam, [] { return static_cast<CtlBase*>(new UpDownData); }, &result)) {
    // The record exists only once ctl_Common has handled WM_NCCREATE, so the buddy is picked up
    // afterwards: the sibling just before this window in the Z order, usually the one created
    // before it.
    if (message == WM_NCCREATE && (ctl_Style(window) & UDS_AUTOBUDDY) != 0)
      if (auto* d = ctl_Data<UpDownData>(window)) d->buddy = GetWindow(window, GW_HWNDPREV);
    return result;
  }
  auto* d = ctl_Data<UpDownData>(window);
  // Without a record there is no state to answer from, so the message gets the default treatment.
  if (d == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case UDM_SETRANGE:
      // The order is the reverse of the trackbar's: maximum in the low word, minimum in the high
      // word. An lParam of 0x000A0064 means min 10 and max 100. The position is left as it was.
      d->max = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)));
      d->min = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)));
      return 0;
    case UDM_SETRANGE32:
      d->min = static_cast<int>(wParam);
      d->max = static_cast<int>(lParam);
      return 0;
    case UDM_GETRANGE: return MAKELPARAM(d->max, d->min);
    case UDM_SETPOS:
    case UDM_SETPOS32: {
      const int old = d->pos;
      // UDM_SETPOS carries a signed 16-bit position in the low word; UDM_SETPOS32 uses the whole
      // int.
      const int wanted = message == UDM_SETPOS ? static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)))
                                               : static_cast<int>(lParam);
      // Clamp needs its bounds in rising order. Passing the default min 100 and max 0 directly
      // would force each position to 100.
      d->pos = Clamp(wanted, std::min(d->min, d->max), std::max(d->min, d->max));
      ShowOnBuddy(window, *d);
      return old;
    }
    case UDM_GETPOS: {
      // The buddy's text is read back: the user may have typed there.
      if (d->buddy != 0 && (ctl_Style(window) & UDS_SETBUDDYINT) != 0) {
        int v;
        // A high word of 1 reports that the buddy's text was no valid number; the low word then
        // holds the last good position. A text that does parse becomes the stored position.
        if (!ReadBuddy(*d, &v)) return MAKELPARAM(d->pos, 1);
        d->pos = v;
      }
      return MAKELPARAM(d->pos, 0);
    }
    case UDM_GETPOS32: return d->pos;
    case UDM_SETBUDDY: {
      const HWND old = d->buddy;
      // A handle that is no window clears the buddy. A new buddy shows the current number right
      // away if the style asks for it.
      d->buddy = IsWindow(static_cast<HWND>(wParam)) != 0 ? static_cast<HWND>(wParam) : 0;
      ShowOnBuddy(window, *d);
      return static_cast<LRESULT>(old);
    }
    case UDM_GETBUDDY: return static_cast<LRESULT>(d->buddy);
    default: return DefWindowProcW(window, message, wParam, lParam);
  }
}

// ---------------------------------------------------------------------
// Tab control.

struct TabItem {
  // The control's own copy, so the caller's buffer may go away after the insert.
  std::u16string text;
  LPARAM param = 0;
};

struct TabData : CtlBase {
  std::vector<TabItem> items;
  // An index into items, or -1 when there is no tab. Code that inserts or clears items has to keep
  // it in step.
  int current = -1;
};

LRESULT TabProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  TabData* d = nullptr;
  if (ctl_Enter(window, message, wParam, lParam, &result, &d)) return result;
  const auto index = static_cast<intptr_t>(wParam);
  // Worked out once for the messages whose wParam is a tab index. TCM_ADJUSTRECT uses wParam as a
  // flag and ignores this.
  const bool valid = index >= 0 && static_cast<size_t>(index) < d->items.size();
  switch (message) {
    case TCM_INSERTITEMW: {
      const auto* item = reinterpret_cast<const TCITEMW*>(lParam);
      if (item == nullptr || index < 0) return -1;
      TabItem t;
      if ((item->mask & TCIF_TEXT) != 0 && item->pszText != nullptr) t.text = item->pszText;
      if ((item->mask & TCIF_PARAM) != 0) t.param = item->lParam;
      // An index past the end appends: 99 in a control of three tabs inserts at 3, and that real
      // index is returned.
      const size_t at = std::min(static_cast<size_t>(index), d->items.size());
      d->items.insert(d->items.begin() + static_cast<std::ptrdiff_t>(at), t);
      // The first tab becomes the current one. Later inserts at or before the current tab shift
      // the index so that the same tab stays selected: with current 2, inserting at 1 makes it 3,
      // while inserting at 3 leaves it.
      if (d->current == -1) d->current = 0;
      else if (d->current >= static_cast<int>(at)) ++d->current;
      InvalidateRect(window, nullptr, 1);
      return static_cast<LRESULT>(at);
    }
    case TCM_GETITEMW: {
      auto* item = reinterpret_cast<TCITEMW*>(lParam);
      if (item == nullptr || !valid) return 0;
      const TabItem& t = d->items[static_cast<size_t>(index)];
      if ((item->mask & TCIF_TEXT) != 0 && item->pszText != nullptr && item->cchTextMax > 0) {
        // cchTextMax counts the terminator. With room for 5, "General" is returned as "Gene" plus
        // the zero; the check above keeps the subtraction from going negative.
        const size_t n = std::min(t.text.size(), static_cast<size_t>(item->cchTextMax - 1));
        std::copy(t.text.begin(), t.text.begin() + static_cast<std::ptrdiff_t>(n), item->pszText);
        item->pszText[n] = 0;
      }
      if ((item->mask & TCIF_PARAM) != 0) item->lParam = t.param;
      return 1;
    }
    case TCM_GETITEMCOUNT: return static_cast<LRESULT>(d->items.size());
    case TCM_DELETEALLITEMS:
      d->items.clear();
      d->current = -1;
      InvalidateRect(window, nullptr, 1);
      return 1;
    case TCM_GETITEMRECT: {
      auto* out = reinterpret_cast<RECT*>(lParam);
      if (out == nullptr || !valid) return 0;
      std::vector<RECT> tabs;
      LONG strip = 0;
      ctl_TabLayout(window, &tabs, &strip);
      // The rectangles come from the layout, so the index is checked against their number as well
      // as against the items.
      if (static_cast<size_t>(index) >= tabs.size()) return 0;
      *out = tabs[static_cast<size_t>(index)];
      return 1;
    }
    case TCM_ADJUSTRECT: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (r == nullptr) return 0;
      // A zero wParam turns the control's rectangle into the page area, a nonzero one does the
      // reverse. With a strip of 20, (0, 0, 200, 100) becomes (4, 24, 196, 96), and the other
      // direction restores it exactly.
      std::vector<RECT> tabs;
      LONG strip = 0;
      ctl_TabLayout(window, &tabs, &strip);
      // Inside the body's raised edge, two pixels clear of it.
      const LONG k = wParam != 0 ? -1 : 1;
      *r = RECT{r->left + k * 4, r->top + k * (strip + 4), r->right - k * 4, r->bottom - k * 4};
      return 1;
    }
    case TCM_GETCURSEL: return d->current;
    case TCM_SETCURSEL: {
      // The program's choice tells nobody.
      if (!valid) return -1;
      // The previous index is returned, which is -1 if no tab was selected.
      const int old = d->current;
      d->current = static_cast<int>(index);
      InvalidateRect(window, nullptr, 1);
      return old;
    }
    default: return DefWindowProcW(window, message, wParam, lParam);
  }
}

// ---------------------------------------------------------------------
// Tooltip.

struct Tool {
  UINT flags;
  HWND window;
  // Holds a window handle when TTF_IDISHWND is set, otherwise a number chosen by the program.
  // Together with window it identifies the tool.
  UINT_PTR id;
  RECT rect;
  std::u16string text;
};

struct TipData : CtlBase {
  std::vector<Tool> tools;
  // Zero or less means no limit; FitTip then breaks lines only where the text itself does or at an
  // extremely large width.
  int maxWidth = -1;
  std::u16string shown;  // the text of the tip on show, if any
};

// Properties set on a subclassed tool window: the first leads to its tooltip, the second to the
// window procedure that RelayProc replaced. They are set and removed together with the
// subclassing.
constexpr char16_t kRelayProp[] = u"VorTipRelay";
constexpr char16_t kRelayPrevious[] = u"VorTipRelayPrevious";

HWND ToolWindow(const Tool& t) { return (t.flags & TTF_IDISHWND) != 0 ? static_cast<HWND>(t.id) : t.window; }

bool SameTool(const Tool& t, const TOOLINFOW& info) { return t.window == info.hwnd && t.id == info.uId; }

// A tip on show takes the size of its text (at most its maximum width
// wide, broken at spaces) and sits below the tool.
void FitTip(HWND tip, HWND tool, const std::u16string& text, int maxWidth) {
  // The text must be measured in the tip's own font, so that font is selected for the measurement
  // and the old one put back before the DC is released.
  const HDC dc = GetDC(tip);
  const auto font = static_cast<HFONT>(SendMessageW(tip, WM_GETFONT, 0, 0));
  const HGDIOBJ old = font != 0 ? SelectObject(dc, font) : 0;
  RECT box{0, 0, maxWidth > 0 ? maxWidth : 0x10000, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, DT_CALCRECT | DT_WORDBREAK);
  if (old != 0) SelectObject(dc, old);
  ReleaseDC(tip, dc);
  RECT at{};
  GetWindowRect(tool, &at);
  // The window is 8 wider and 4 taller than its text, so a text of 60 by 13 gives 68 by 17. The
  // flags keep the stacking order and leave the activation where it is.
  SetWindowPos(tip, 0, at.left, at.bottom + 2, box.right + 8, box.bottom + 4, SWP_NOZORDER | SWP_NOACTIVATE);
}

// A subclassed tool passes the mouse to its tooltip, which shows the tool's
// text: always with TTS_ALWAYSTIP, else only over an enabled window.
LRESULT RelayProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Both properties are read before anything else, because WM_NCDESTROY removes them below and the
  // previous procedure is still needed for the final call.
  const auto previous = reinterpret_cast<WNDPROC>(GetPropW(window, kRelayPrevious));
  const auto tip = static_cast<HWND>(GetPropW(window, kRelayProp));
  if (message == WM_MOUSEMOVE)
    if (auto* d = ctl_Data<TipData>(tip)) {
      const bool always = (ctl_Style(tip) & TTS_ALWAYSTIP) != 0;
      for (const Tool& t : d->tools)
        if (ToolWindow(t) == window && (always || IsWindowEnabled(window) != 0)) d->shown = t.text;
      if (!d->shown.empty()) FitTip(tip, window, d->shown, d->maxWidth);
    }
  // This is the last message a window receives, so the original procedure is put back and the
  // properties removed here. The message is then still passed on, letting that procedure do its
  // own cleanup.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    RemovePropW(window, kRelayProp);
    RemovePropW(window, kRelayPrevious);
  }
  return CallWindowProcW(previous != nullptr ? previous : DefWindowProcW, window, message, wParam, lParam);
}

void Unrelay(HWND window) {
  // Acts only while RelayProc is the outermost procedure. If something else subclassed the window
  // later, restoring the old procedure would cut that one out. The test also makes a repeated call
  // harmless, as when two tools share a window.
  if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC)) != RelayProc) return;
  SetWindowLongPtrW(window, GWLP_WNDPROC, static_cast<LONG_PTR>(GetPropW(window, kRelayPrevious)));
  RemovePropW(window, kRelayProp);
  RemovePropW(window, kRelayPrevious);
}

LRESULT TipProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Runs ahead of ctl_Enter, while the tool list can still be read. Otherwise the tools would keep
  // relaying to a tooltip that no longer exists.
  if (message == WM_DESTROY)
    if (auto* d = ctl_Data<TipData>(window))
      for (const Tool& t : d->tools)
        if ((t.flags & TTF_SUBCLASS) != 0) Unrelay(ToolWindow(t));
  LRESULT result = 0;
  TipData* d = nullptr;
  if (ctl_Enter(window, message, wParam, lParam, &result, &d)) return result;
  // The tool messages carry a record, whose size is this platform's own;
  // another is refused.
  const bool toolMessage = message == TTM_ADDTOOLW || message == TTM_DELTOOLW || message == TTM_NEWTOOLRECTW ||
                           message == TTM_UPDATETIPTEXTW || message == TTM_GETTOOLINFOW || message == TTM_GETTEXTW;
  auto* info = toolMessage ? reinterpret_cast<TOOLINFOW*>(lParam) : nullptr;
  const bool good = info != nullptr && info->cbSize == sizeof(TOOLINFOW);
  // A refused record leaves found at the end, so the cases below that test found may use info
  // without checking it again.
  auto found = good ? std::find_if(d->tools.begin(), d->tools.end(), [&](const Tool& t) { return SameTool(t, *info); })
                    : d->tools.end();
  switch (message) {
    case TTM_ADDTOOLW: {
      if (!good || found != d->tools.end()) return 0;
      Tool t{info->uFlags, info->hwnd, info->uId, info->rect, u""};
      // A value that is really a string resource number must not be read as a pointer; such a tool
      // starts with an empty text.
      if (info->lpszText != nullptr && !IS_INTRESOURCE(info->lpszText)) t.text = info->lpszText;
      const HWND target = ToolWindow(t);
      if (IsWindow(target) == 0) return 0;
      d->tools.push_back(t);
      // A window is hooked once, even if it carries several tools. Hooking it again would save
      // RelayProc as its own predecessor, and the call at its end would then never stop.
      if ((t.flags & TTF_SUBCLASS) != 0 &&
          reinterpret_cast<WNDPROC>(GetWindowLongPtrW(target, GWLP_WNDPROC)) != RelayProc) {
        SetPropW(target, kRelayProp, window);
        SetPropW(target, kRelayPrevious,
                 static_cast<uintptr_t>(SetWindowLongPtrW(target, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RelayProc))));
      }
      return 1;
    }
    case TTM_DELTOOLW:
      if (found == d->tools.end()) return 0;
      // Must come before the erase, which invalidates found.
      if ((found->flags & TTF_SUBCLASS) != 0) Unrelay(ToolWindow(*found));
      d->tools.erase(found);
      return 0;
    case TTM_NEWTOOLRECTW:
      if (found != d->tools.end()) found->rect = info->rect;
      return 0;
    case TTM_UPDATETIPTEXTW:
      if (found != d->tools.end()) {
        found->text = info->lpszText != nullptr && !IS_INTRESOURCE(info->lpszText) ? info->lpszText : u"";
        if (!d->shown.empty()) {
          d->shown = found->text;
          FitTip(window, ToolWindow(*found), d->shown, d->maxWidth);
        }
      }
      return 0;
    case TTM_GETTOOLINFOW:
      if (found == d->tools.end()) return 0;
      info->uFlags = found->flags;
      info->rect = found->rect;
      return 1;
    case TTM_GETTEXTW:
      if (found != d->tools.end() && info->lpszText != nullptr && wParam > 0) {
        // wParam is the buffer's size including the terminator, so a size of 5 lets at most 4
        // characters through. Zero is ruled out above, since the subtraction would wrap around.
        const size_t n = std::min(found->text.size(), static_cast<size_t>(wParam - 1));
        std::copy(found->text.begin(), found->text.begin() + static_cast<std::ptrdiff_t>(n), info->lpszText);
        info->lpszText[n] = 0;
      }
      return 0;
    case TTM_GETTOOLCOUNT: return static_cast<LRESULT>(d->tools.size());
    case TTM_SETMAXTIPWIDTH: {
      const int old = d->maxWidth;
      d->maxWidth = static_cast<int>(lParam);
      return old;
    }
    case TTM_GETMAXTIPWIDTH: return d->maxWidth;
    default: return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

// Returns a copy, and an empty string when the window has no tooltip record.
std::u16string CTL_TipShown(HWND tooltip) {
  auto* d = ctl_Data<TipData>(tooltip);
  return d != nullptr ? d->shown : std::u16string();
}

// ---------------------------------------------------------------------
// Scroll information of windows and scroll bar controls.

int SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, BOOL redraw) {
  // A null or wrongly sized record changes nothing. The 0 returned here cannot be told from a real
  // position of 0.
  if (info == nullptr || info->cbSize != sizeof(SCROLLINFO)) return 0;
  int position = 0;
  // The function passed in edits the bar's live record. If wnd_WithBar reports failure, the
  // position was not set and 0 is returned.
  if (!wnd_WithBar(window, bar, [&](SCROLLINFO& s, bool& shown) {
        if ((info->fMask & SIF_RANGE) != 0) {
          s.nMin = info->nMin;
          // A maximum below the minimum collapses the range to the single position nMin.
          s.nMax = std::max(info->nMax, info->nMin);
        }
        // The page is cut to the number of positions, 101 for a range of 0..100. The range is
        // stored first so that a call changing both measures against the new one.
        if ((info->fMask & SIF_PAGE) != 0)
          s.nPage = std::min<UINT>(info->nPage, static_cast<UINT>(static_cast<int64_t>(s.nMax) - s.nMin + 1));
        if ((info->fMask & SIF_POS) != 0) s.nPos = info->nPos;
        // Done whatever the mask says, because a new range or page can strand the old position: at
        // 95 in 0..100, setting a page of 10 moves it to 91.
        s.nPos = Clamp(s.nPos, s.nMin, TopPosition(s));
        s.nTrackPos = s.nPos;
        // A window's own bar disappears when there is nothing to scroll: range 0..9 with page 10
        // has its top at 0, equal to nMin. SIF_DISABLENOSCROLL leaves the visibility alone.
        if (bar != SB_CTL && (info->fMask & SIF_DISABLENOSCROLL) == 0) shown = TopPosition(s) > s.nMin;
        position = s.nPos;
      }))
    return 0;
  if (redraw != 0) InvalidateRect(window, nullptr, 1);
  return position;
}

// Fills in the fields named by the mask and leaves the caller's others as they were.
BOOL GetScrollInfo(HWND window, int bar, SCROLLINFO* info) {
  if (info == nullptr || info->cbSize != sizeof(SCROLLINFO)) return 0;
  return wnd_WithBar(window, bar, [&](SCROLLINFO& s, bool&) {
           if ((info->fMask & SIF_RANGE) != 0) {
             info->nMin = s.nMin;
             info->nMax = s.nMax;
           }
           if ((info->fMask & SIF_PAGE) != 0) info->nPage = s.nPage;
           if ((info->fMask & SIF_POS) != 0) info->nPos = s.nPos;
           if ((info->fMask & SIF_TRACKPOS) != 0) info->nTrackPos = s.nTrackPos;
         })
             ? 1
             : 0;
}

BOOL ShowScrollBar(HWND window, int bar, BOOL show) {
  // Here the window is itself the scroll bar, so showing it means showing that window.
  if (bar == SB_CTL) {
    if (IsWindow(window) == 0) return 0;
    ShowWindow(window, show != 0 ? SW_SHOWNA : SW_HIDE);
    return 1;
  }
  const bool both = bar == SB_BOTH;
  bool ok = true;
  // With SB_BOTH the second bar is handled even if the first failed, since ok is tested after the
  // call. The result is true only if both succeeded.
  for (int b : {SB_HORZ, SB_VERT})
    if (both || b == bar) ok = wnd_WithBar(window, b, [&](SCROLLINFO&, bool& shown) { shown = show != 0; }) && ok;
  if (ok) InvalidateRect(window, nullptr, 1);
  return ok ? 1 : 0;
}

// ---------------------------------------------------------------------
// What a user does.

bool CTL_Spin(HWND updown, int steps) {
  if (!ctl_Usable(updown) || ctl_Data<UpDownData>(updown) == nullptr || steps == 0) return false;
  const bool horizontal = (ctl_Style(updown) & UDS_HORZ) != 0;
  const HWND parent = GetParent(updown);
  for (int k = 0; k < std::abs(steps); ++k) {
    // Fetched anew on each step, because the messages sent during the previous one may have
    // destroyed the control.
    auto* d = ctl_Data<UpDownData>(updown);
    if (d == nullptr) return true;
    // The up arrow moves toward the range's maximum, whichever end that is.
    if (d->buddy != 0 && (ctl_Style(updown) & UDS_SETBUDDYINT) != 0) ReadBuddy(*d, &d->pos);
    // With the default min 100 and max 0, one step up from 50 goes to 49. In a range of 0..100 it
    // goes to 51.
    const int toward = (d->max >= d->min ? 1 : -1) * (steps > 0 ? 1 : -1);
    const int lo = std::min(d->min, d->max), hi = std::max(d->min, d->max);
    int next = d->pos + toward;
    if (next < lo || next > hi) {
      // At a bound the position stays and nobody hears of it, unless the
      // control wraps.
      if ((ctl_Style(updown) & UDS_WRAP) == 0) break;
      next = next < lo ? hi : lo;
    }
    // The parent is asked before anything changes, and it gets the old position and the
    // difference. Wrapping from 10 to 0 in a range of 0..10 reports -10. A refusal also drops the
    // remaining steps.
    NMUPDOWN change{{}, d->pos, next - d->pos};
    if (ctl_Notify(updown, &change.hdr, UDN_DELTAPOS) != 0) break;  // the parent refused
    if ((d = ctl_Data<UpDownData>(updown)) == nullptr) return true;
    // The buddy is updated before the parent hears of the step, since a handler asking UDM_GETPOS
    // has the buddy's text read back.
    d->pos = next;
    ShowOnBuddy(updown, *d);
    SendScroll(updown, parent, !horizontal, SB_THUMBPOSITION, d->pos);
  }
  // Sent once after the loop, also when a bound or a refusal cut it short, provided the window
  // survived the handlers.
  if (IsWindow(updown) != 0) SendScroll(updown, parent, !horizontal, SB_ENDSCROLL, 0);
  return true;
}

bool CTL_Track(HWND trackbar, UINT key) {
  if (!ctl_Usable(trackbar) || ctl_Data<TrackData>(trackbar) == nullptr) return false;
  SetFocus(trackbar);
  return CTL_Key(trackbar, key);
}

bool CTL_Scroll(HWND scrollBar, WORD code) {
  // SB_ENDSCROLL lies above SB_BOTTOM and is refused as a code; it is sent below as the close of
  // each action.
  if (!ctl_Usable(scrollBar) || !ctl_IsClass(scrollBar, WC_SCROLLBAR) || code > SB_BOTTOM) return false;
  SCROLLINFO s{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(scrollBar, SB_CTL, &s);
  // The bar itself does not move: its parent answers the code by setting
  // the position, as on the system.
  const bool vertical = (ctl_Style(scrollBar) & SBS_VERT) != 0;
  const HWND parent = GetParent(scrollBar);
  // Just the two thumb codes carry a position; the others send 0.
  SendScroll(scrollBar, parent, vertical, code, code == SB_THUMBPOSITION || code == SB_THUMBTRACK ? s.nTrackPos : 0);
  if (IsWindow(scrollBar) != 0) SendScroll(scrollBar, parent, vertical, SB_ENDSCROLL, 0);
  return true;
}

bool CTL_SelectTab(HWND tab, int index) {
  auto* d = ctl_Data<TabData>(tab);
  if (!ctl_Usable(tab) || d == nullptr || index < 0 || static_cast<size_t>(index) >= d->items.size()) return false;
  // Choosing the tab already selected succeeds without notifying the parent.
  if (index == d->current) return true;
  NMHDR header{};
  if (ctl_Notify(tab, &header, TCN_SELCHANGING) != 0) return true;  // the page would not let go
  // The record is fetched again because the parent's handler may have destroyed the control.
  if ((d = ctl_Data<TabData>(tab)) == nullptr) return true;
  // The index changes between the two notifications, so a TCN_SELCHANGING handler still reads the
  // old tab and a TCN_SELCHANGE handler reads the new one.
  d->current = index;
  InvalidateRect(tab, nullptr, 1);
  ctl_Notify(tab, &header, TCN_SELCHANGE);
  return true;
}

void ctl_RegisterRanges() {
  // The first pair spells out its type, and the other braces take theirs from it. The class names
  // become usable for creating windows once this has run.
  for (const auto& [name, proc] : {std::pair<const char16_t*, WNDPROC>{WC_SCROLLBAR, ScrollProc},
                                   {TRACKBAR_CLASSW, TrackProc},
                                   {UPDOWN_CLASSW, UpDownProc},
                                   {WC_TABCONTROLW, TabProc},
                                   {TOOLTIPS_CLASSW, TipProc}})
    ctl_RegisterClass(name, proc, IDC_ARROW_ID);
}
