// List boxes and combo boxes: one list of lines each (text, item data,
// height), a selection, and the combo's drop-down.
#include <algorithm>
#include <vector>

#include "platform/window/ControlsInternal.h"

namespace {

// One line of either control. With strings the text is set on insertion and data starts at 0, to
// be set by an item data message. Without strings the caller's lParam goes to data and text stays
// empty. The height counts only in a list box with LBS_OWNERDRAWVARIABLE.
struct Line {
  std::u16string text;
  uintptr_t data = 0;
  UINT height = 0;
};

// The list both controls keep.
struct LineList {
  std::vector<Line> lines;
  int current = -1;

  bool Valid(intptr_t i) const { return i >= 0 && static_cast<size_t>(i) < lines.size(); }

  // Inserts at index (-1: the end, or the sorted place); the index, LB_ERR
  // for an index past the end, LB_ERRSPACE when the list is full.
  LRESULT Insert(intptr_t index, Line line, bool sorted) {
    if (lines.size() >= kListMaxLines) return LB_ERRSPACE;
    size_t at;
    if (sorted && index == -1) {
      // Finds the place after the last line that does not sort above the new one, so lines that
      // compare equal stay in the order they were added. The search counts on the lines being in
      // ctl_CompareText order already.
      at = static_cast<size_t>(std::upper_bound(lines.begin(), lines.end(), line,
                                                [](const Line& a, const Line& b) {
                                                  return ctl_CompareText(a.text, b.text) < 0;
                                                }) -
                               lines.begin());
    } else if (index == -1) {
      at = lines.size();
    } else if (index < 0 || static_cast<size_t>(index) > lines.size()) {
      return LB_ERR;
    } else {
      at = static_cast<size_t>(index);
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
    if (current >= static_cast<int>(at)) ++current;
    return static_cast<LRESULT>(at);
  }

  LRESULT Delete(intptr_t index) {
    if (!Valid(index)) return LB_ERR;
    lines.erase(lines.begin() + index);
    if (current == static_cast<int>(index)) current = -1;
    else if (current > static_cast<int>(index)) --current;
    return static_cast<LRESULT>(lines.size());
  }

  // The first line after start (wrapping; -1 searches from the top) whose
  // text starts with (or equals) text; LB_ERR when none does.
  LRESULT Find(intptr_t start, const std::u16string& text, bool exact) const {
    const size_t n = lines.size();
    if (n == 0) return LB_ERR;
    // The line named by start is looked at last, so repeated searches step through the matches.
    // With 4 lines and start 2 the order is 3, 0, 1, 2. A start past the end searches from the
    // top, like -1.
    const size_t from = start < 0 || static_cast<size_t>(start) >= n ? 0 : static_cast<size_t>(start) + 1;
    for (size_t k = 0; k < n; ++k) {
      const size_t i = (from + k) % n;
      if (exact ? ctl_CompareText(lines[i].text, text) == 0 : ctl_HasPrefix(lines[i].text, text))
        return static_cast<LRESULT>(i);
    }
    return LB_ERR;
  }

  // The line's text (or, for a list without strings, its item data's
  // bytes, as the system copies them) into the caller's buffer.
  LRESULT Text(intptr_t index, LPARAM buffer, bool strings) const {
    if (!Valid(index)) return LB_ERR;
    const Line& l = lines[static_cast<size_t>(index)];
    if (!strings) {
      if (buffer != 0) *reinterpret_cast<uintptr_t*>(buffer) = l.data;
      return static_cast<LRESULT>(sizeof(uintptr_t));
    }
    if (buffer != 0) {
      auto* out = reinterpret_cast<char16_t*>(buffer);
      std::copy(l.text.begin(), l.text.end(), out);
      out[l.text.size()] = 0;
    }
    return static_cast<LRESULT>(l.text.size());
  }
};

// Copies the caller's text, so the line does not depend on that memory afterwards; a null pointer
// counts as an empty string.
std::u16string Arg(LPARAM lParam) {
  const auto* s = reinterpret_cast<LPCWSTR>(lParam);
  return s != nullptr ? std::u16string(s) : std::u16string();
}

// Owner-drawn lines get their height from the parent.
UINT Measure(HWND control, UINT type, UINT item, uintptr_t data) {
  RECT r{};
  GetClientRect(control, &r);
  MEASUREITEMSTRUCT m{type, static_cast<UINT>(GetDlgCtrlID(control)), item, static_cast<UINT>(r.right), 16, data};
  if (HWND parent = GetParent(control)) SendMessageW(parent, WM_MEASUREITEM, m.CtlID, reinterpret_cast<LPARAM>(&m));
  return m.itemHeight;
}

// ---------------------------------------------------------------------
// List box.

struct ListData : CtlBase {
  LineList list;
  int top = 0;
  UINT itemHeight = 16;
  std::vector<int> tabStops;
};

// A list that draws its own lines holds strings only if it asks for them with LBS_HASSTRINGS;
// without them, adding a line stores lParam as item data and text searches answer LB_ERR.
bool ListHasStrings(DWORD style) {
  return (style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) == 0 || (style & LBS_HASSTRINGS) != 0;
}

int VisibleLines(HWND window, const ListData& d) {
  RECT r{};
  GetClientRect(window, &r);
  // Counts whole lines only: a client area 100 high with lines of 16 shows 6. At least 1 is
  // answered, so that a list lower than one line can still scroll to its selection.
  return std::max(1, r.bottom / static_cast<int>(std::max<UINT>(d.itemHeight, 1)));
}

void ShowLine(HWND window, ListData& d, int line) {
  const int shown = VisibleLines(window, d);
  if (line < d.top) d.top = line;
  if (line >= d.top + shown) d.top = line - shown + 1;
  d.top = std::max(0, d.top);
}

// A user's choice: the selection moves, the parent hears of it when the
// list notifies and it changed.
void ListChoose(HWND window, int line) {
  auto* d = ctl_Data<ListData>(window);
  if (d == nullptr || !d->list.Valid(line)) return;
  const bool changed = d->list.current != line;
  d->list.current = line;
  ShowLine(window, *d, line);
  InvalidateRect(window, nullptr, 1);
  if (changed && (ctl_Style(window) & LBS_NOTIFY) != 0) ctl_Command(window, LBN_SELCHANGE);
}

int KeyTarget(int current, UINT key, int count, int page) {
  switch (key) {
    case VK_UP: return std::max(current - 1, 0);
    case VK_DOWN: return std::min(current + 1, count - 1);
    case VK_PRIOR: return std::max(current - page, 0);
    case VK_NEXT: return std::min(current + page, count - 1);
    case VK_HOME: return 0;
    case VK_END: return count - 1;
    default: return -1;
  }
}

LRESULT ListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  ListData* d = nullptr;
  if (ctl_Enter(window, message, wParam, lParam, &result, &d)) return result;
  const DWORD style = ctl_Style(window);
  const bool strings = ListHasStrings(style);
  // Signed, so that a wParam of -1 arrives as -1: it clears the selection, appends a line or
  // starts a search at the top, depending on the message.
  const auto index = static_cast<intptr_t>(wParam);
  switch (message) {
    case WM_CREATE:
      if ((style & LBS_OWNERDRAWFIXED) != 0) d->itemHeight = Measure(window, ODT_LISTBOX, 0, 0);
      return 0;
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
      Line line;
      if (strings) line.text = Arg(lParam);
      else line.data = static_cast<uintptr_t>(lParam);
      // Only LB_ADDSTRING sorts; LB_INSERTSTRING puts the line where it is told even with
      // LBS_SORT. Without strings there is no text to sort by.
      const bool sorted = message == LB_ADDSTRING && (style & LBS_SORT) != 0 && strings;
      const LRESULT at = d->list.Insert(message == LB_ADDSTRING ? -1 : index, line, sorted);
      if (at == LB_ERRSPACE) {
        ctl_Command(window, LBN_ERRSPACE);
        return at;
      }
      if (at >= 0 && (style & LBS_OWNERDRAWVARIABLE) != 0) {
        const UINT h = Measure(window, ODT_LISTBOX, static_cast<UINT>(at), line.data);
        // The parent has just handled WM_MEASUREITEM and may have destroyed the list, so d can no
        // longer be used and the record is fetched anew.
        if (auto* again = ctl_Data<ListData>(window)) again->list.lines[static_cast<size_t>(at)].height = h;
      }
      InvalidateRect(window, nullptr, 1);
      return at;
    }
    case LB_DELETESTRING: InvalidateRect(window, nullptr, 1); return d->list.Delete(index);
    case LB_RESETCONTENT:
      // A fresh LineList drops the lines and the selection together; the item height and the tab
      // stops are kept.
      d->list = LineList{};
      d->top = 0;
      InvalidateRect(window, nullptr, 1);
      return 0;
    case LB_GETCOUNT: return static_cast<LRESULT>(d->list.lines.size());
    case LB_SETCURSEL:
      // The program's choice tells nobody.
      if (index == -1) {
        d->list.current = -1;
        InvalidateRect(window, nullptr, 1);
        // LB_ERR is the answer to a successful clearing too, so the caller cannot tell it from a
        // bad index by the result.
        return LB_ERR;
      }
      if (!d->list.Valid(index)) return LB_ERR;
      d->list.current = static_cast<int>(index);
      ShowLine(window, *d, d->list.current);
      InvalidateRect(window, nullptr, 1);
      return index;
    case LB_GETCURSEL: return d->list.current;
    case LB_SELECTSTRING: {
      // The first line from after index that starts with the text, as
      // LB_FINDSTRING finds it, becomes the selection.
      const LRESULT found = strings ? d->list.Find(index, Arg(lParam), false) : LB_ERR;
      if (found == LB_ERR) return LB_ERR;
      d->list.current = static_cast<int>(found);
      ShowLine(window, *d, d->list.current);
      InvalidateRect(window, nullptr, 1);
      return found;
    }
    case LB_GETTEXT: return d->list.Text(index, lParam, strings);
    case LB_GETTEXTLEN:
      if (!d->list.Valid(index)) return LB_ERR;
      return strings ? static_cast<LRESULT>(d->list.lines[static_cast<size_t>(index)].text.size())
                     : static_cast<LRESULT>(sizeof(uintptr_t));
    case LB_GETITEMDATA: return d->list.Valid(index) ? static_cast<LRESULT>(d->list.lines[static_cast<size_t>(index)].data) : LB_ERR;
    case LB_SETITEMDATA:
      if (!d->list.Valid(index)) return LB_ERR;
      d->list.lines[static_cast<size_t>(index)].data = static_cast<uintptr_t>(lParam);
      return LB_OKAY;
    case LB_GETTOPINDEX: return d->top;
    case LB_SETTOPINDEX:
      // An empty list has no valid line, yet setting its top to 0 is accepted.
      if (!d->list.Valid(index) && !(index == 0 && d->list.lines.empty())) return LB_ERR;
      d->top = static_cast<int>(index);
      InvalidateRect(window, nullptr, 1);
      return LB_OKAY;
    case LB_SETTABSTOPS: {
      if ((style & LBS_USETABSTOPS) == 0) return 0;
      const auto* stops = reinterpret_cast<const int*>(lParam);
      if (wParam > 0 && stops == nullptr) return 0;
      // A count of zero clears the stops, with or without a pointer; a count without a pointer was
      // refused above.
      d->tabStops.assign(stops, stops + (stops != nullptr ? wParam : 0));
      return 1;
    }
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT: return strings ? d->list.Find(index, Arg(lParam), message == LB_FINDSTRINGEXACT) : LB_ERR;
    case LB_SETITEMHEIGHT:
      // With variable heights wParam names the one line to change; otherwise it is ignored and the
      // height holds for the whole list, at least 1. Only the low 16 bits of lParam count.
      if ((style & LBS_OWNERDRAWVARIABLE) != 0) {
        if (!d->list.Valid(index)) return LB_ERR;
        d->list.lines[static_cast<size_t>(index)].height = LOWORD(static_cast<uintptr_t>(lParam));
      } else {
        d->itemHeight = std::max<UINT>(1, LOWORD(static_cast<uintptr_t>(lParam)));
      }
      return 0;
    case LB_GETITEMHEIGHT:
      if ((style & LBS_OWNERDRAWVARIABLE) != 0)
        return d->list.Valid(index) ? static_cast<LRESULT>(d->list.lines[static_cast<size_t>(index)].height) : LB_ERR;
      return static_cast<LRESULT>(d->itemHeight);
    case WM_KEYDOWN: {
      int caret = d->list.current;
      if ((style & LBS_WANTKEYBOARDINPUT) != 0) {
        // The parent may take the key (-2), leave it to the list (-1) or
        // name the line the list acts from.
        const HWND parent = GetParent(window);
        const LRESULT answer =
            parent != 0 ? SendMessageW(parent, WM_VKEYTOITEM, MAKEWPARAM(static_cast<int>(wParam), caret),
                                       static_cast<LPARAM>(window))
                        : -1;
        d = ctl_Data<ListData>(window);
        if (answer == -2 || d == nullptr) return 0;
        if (answer >= 0) {
          if (!d->list.Valid(answer)) return 0;
          caret = static_cast<int>(answer);
          // A line other than the selected one is picked itself and the key goes no further: with
          // 2 selected, an answer of 5 selects 5. If the parent names the selected line, the key
          // moves on from it as usual.
          if (caret != d->list.current) {
            ListChoose(window, caret);
            return 0;
          }
        }
      }
      const int count = static_cast<int>(d->list.lines.size());
      if (count == 0) return 0;
      const int target = KeyTarget(caret < 0 ? (wParam == VK_DOWN ? -1 : 0) : caret, static_cast<UINT>(wParam), count,
                                   VisibleLines(window, *d) - 1);
      if (target >= 0) ListChoose(window, std::max(target, 0));
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      const int y = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)));
      int line = d->top;
      if ((style & LBS_OWNERDRAWVARIABLE) != 0) {
        // Adds up heights from the first shown line until the sum passes y. With heights 20, 30
        // and 20, a y of 35 is past 20 but below 50 and means the second line. Below the last line
        // the loop ends at the line count, which ListChoose ignores.
        for (int acc = 0; line < static_cast<int>(d->list.lines.size()); ++line) {
          acc += static_cast<int>(d->list.lines[static_cast<size_t>(line)].height);
          if (y < acc) break;
        }
      } else {
        line += y / static_cast<int>(std::max<UINT>(d->itemHeight, 1));
      }
      ListChoose(window, line);
      if (message == WM_LBUTTONDBLCLK && (style & LBS_NOTIFY) != 0) ctl_Command(window, LBN_DBLCLK);
      return 0;
    }
    case WM_SETFOCUS:
      if ((style & LBS_NOTIFY) != 0) ctl_Command(window, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      if ((style & LBS_NOTIFY) != 0) ctl_Command(window, LBN_KILLFOCUS);
      return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

std::vector<int> ctl_ListTabStops(HWND list) {
  const ListData* d = ctl_Data<ListData>(list);
  return d != nullptr ? d->tabStops : std::vector<int>();
}

namespace {

// ---------------------------------------------------------------------
// Combo box.

struct ComboData : CtlBase {
  LineList list;
  bool dropped = false;
  int before = -1;  // the selection when the list dropped down
  size_t limit = kEditDefaultLimit;
  size_t selStart = 0, selEnd = 0;
  int minVisible = 30;
  LONG listHeight = 0;  // the height a template gave: the field and its dropped list
};

bool HasEdit(DWORD style) { return (style & CBS_TYPEMASK) != CBS_DROPDOWNLIST; }

bool ComboStrings(DWORD style) { return (style & CBS_OWNERDRAWFIXED) == 0 || (style & CBS_HASSTRINGS) != 0; }

// The shown text follows the selection.
void ShowSelection(HWND window, const ComboData& d) {
  const std::u16string text = d.list.Valid(d.list.current) ? d.list.lines[static_cast<size_t>(d.list.current)].text : u"";
  // Hands the text straight to the default procedure, which keeps it as the window text. Without a
  // selection the field becomes empty. The parent hears nothing; callers that owe it a
  // notification send it themselves.
  DefWindowProcW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  InvalidateRect(window, nullptr, 1);
}

void ComboDrop(HWND window) {
  auto* d = ctl_Data<ComboData>(window);
  if (d == nullptr || d->dropped) return;
  // The parent hears first, so it can fill the list before it shows.
  ctl_Command(window, CBN_DROPDOWN);
  if ((d = ctl_Data<ComboData>(window)) == nullptr) return;
  d->dropped = true;
  // Taken after CBN_DROPDOWN, because the parent may have refilled the list or moved the selection
  // while handling it, and a cancel should return to that state.
  d->before = d->list.current;
}

// Closes the list: a pick keeps the shown line, a cancel puts the old
// selection back; either way the parent hears the end, the close-up and
// the selection (when one was made or put back).
void ComboClose(HWND window, bool pick) {
  auto* d = ctl_Data<ComboData>(window);
  if (d == nullptr || !d->dropped) return;
  // Cleared before any notification, so that a parent that closes the list again while handling
  // one finds it closed and nothing is sent twice.
  d->dropped = false;
  // Compared before a cancel puts the old selection back. Dropped at 1, moved to 4 and cancelled,
  // the list returns to 1 and still sends CBN_SELCHANGE, since the shown line had moved. A pick
  // sends it even when the line is the same.
  const bool moved = d->list.current != d->before;
  if (!pick) d->list.current = d->before;
  ShowSelection(window, *d);
  ctl_Command(window, pick ? CBN_SELENDOK : CBN_SELENDCANCEL);
  ctl_Command(window, CBN_CLOSEUP);
  if (pick || moved) ctl_Command(window, CBN_SELCHANGE);
}

// A drop-down combo's height, as a template or its maker gives it, counts
// its list; the window itself is only as high as its field in its font, so
// that the list drops over what lies below and hides nothing while closed.
void FitFieldToFont(HWND window, ComboData* d) {
  if ((ctl_Style(window) & CBS_TYPEMASK) == CBS_SIMPLE) return;
  RECT r{};
  GetWindowRect(window, &r);
  // Kept from the first call only: later the window has already shrunk to its field, and its
  // height no longer says anything about the list.
  if (d->listHeight == 0) d->listHeight = r.bottom - r.top;
  const HDC dc = GetDC(window);
  const auto font = static_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
  const HGDIOBJ old = font != 0 ? SelectObject(dc, font) : 0;
  SIZE s{};
  GetTextExtentPoint32W(dc, u"X", 1, &s);
  if (old != 0) SelectObject(dc, old);
  ReleaseDC(window, dc);
  // A text 13 high gives a field of 20, unless the given height is less. Measuring against
  // listHeight and not the present window lets the field grow again when a larger font is set.
  const LONG field = std::min<LONG>(d->listHeight, s.cy + 7);
  if (field != r.bottom - r.top)
    SetWindowPos(window, 0, 0, 0, r.right - r.left, field, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT ComboProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  ComboData* d = nullptr;
  if (ctl_Enter(window, message, wParam, lParam, &result, &d)) {
    // ctl_Enter answers WM_SETFONT itself, so the field has to be fitted here, before returning.
    // The new font is already kept by then, and FitFieldToFont reads it back with WM_GETFONT.
    if (message == WM_SETFONT && (d = ctl_Data<ComboData>(window)) != nullptr) FitFieldToFont(window, d);
    return result;
  }
  const DWORD style = ctl_Style(window);
  const bool strings = ComboStrings(style);
  const auto index = static_cast<intptr_t>(wParam);
  switch (message) {
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
      Line line;
      if (strings) line.text = Arg(lParam);
      else line.data = static_cast<uintptr_t>(lParam);
      const LRESULT at = d->list.Insert(message == CB_ADDSTRING ? -1 : index, line,
                                        message == CB_ADDSTRING && (style & CBS_SORT) != 0 && strings);
      // LineList answers with the list box codes; the combo's have the same values, -1 for an
      // error and -2 for no space, so its results can be returned as they are.
      if (at == LB_ERRSPACE) {
        ctl_Command(window, CBN_ERRSPACE);
        return CB_ERRSPACE;
      }
      return at;
    }
    case CB_DELETESTRING: {
      const int was = d->list.current;
      const LRESULT r = d->list.Delete(index);
      // The field changes only when the selected line itself was deleted. A deletion above it
      // merely lowers the index, and the text shown is still right.
      if (was != d->list.current && d->list.current == -1) ShowSelection(window, *d);
      return r;
    }
    case CB_RESETCONTENT:
      d->list = LineList{};
      // An open list is closed without CBN_CLOSEUP or any other notification.
      d->dropped = false;
      ShowSelection(window, *d);
      return CB_OKAY;
    case CB_GETCOUNT: return static_cast<LRESULT>(d->list.lines.size());
    case CB_SETCURSEL:
      // The program's choice tells nobody; an index out of range clears it.
      d->list.current = d->list.Valid(index) ? static_cast<int>(index) : -1;
      ShowSelection(window, *d);
      return d->list.current == -1 ? CB_ERR : d->list.current;
    case CB_GETCURSEL: return d->list.current;
    case CB_GETLBTEXT: return d->list.Text(index, lParam, strings);
    case CB_GETLBTEXTLEN:
      if (!d->list.Valid(index)) return CB_ERR;
      return strings ? static_cast<LRESULT>(d->list.lines[static_cast<size_t>(index)].text.size())
                     : static_cast<LRESULT>(sizeof(uintptr_t));
    case CB_GETITEMDATA: return d->list.Valid(index) ? static_cast<LRESULT>(d->list.lines[static_cast<size_t>(index)].data) : CB_ERR;
    case CB_SETITEMDATA:
      if (!d->list.Valid(index)) return CB_ERR;
      d->list.lines[static_cast<size_t>(index)].data = static_cast<uintptr_t>(lParam);
      return CB_OKAY;
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT: return strings ? d->list.Find(index, Arg(lParam), message == CB_FINDSTRINGEXACT) : CB_ERR;
    case CB_SELECTSTRING: {
      const LRESULT found = strings ? d->list.Find(index, Arg(lParam), false) : CB_ERR;
      if (found == CB_ERR) return CB_ERR;
      d->list.current = static_cast<int>(found);
      ShowSelection(window, *d);
      return found;
    }
    case CB_LIMITTEXT:
      if (!HasEdit(style)) return CB_ERR;
      // Zero does not forbid typing but sets the highest limit. The limit is applied to typed
      // characters in WM_CHAR; text already in the field is not cut.
      d->limit = wParam == 0 ? 0x7FFFFFFE : wParam;
      return 1;
    case CB_SETEDITSEL: {
      if (!HasEdit(style)) return CB_ERR;
      const auto length = static_cast<size_t>(GetWindowTextLengthW(window));
      const auto a = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)));
      const auto b = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)));
      // Each half of lParam is a signed 16-bit position; a negative one means the end of the text
      // and one past the end is brought back to it. In a text of 10, halves of 0 and -1 select 0
      // to 10.
      d->selStart = a < 0 ? length : std::min<size_t>(static_cast<size_t>(a), length);
      d->selEnd = b < 0 ? length : std::min<size_t>(static_cast<size_t>(b), length);
      return 1;
    }
    case CB_GETEDITSEL:
      // Either pointer may be null. They receive the positions in full, while the packed answer
      // has only 16 bits for each.
      if (wParam != 0) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(d->selStart);
      if (lParam != 0) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(d->selEnd);
      return MAKELPARAM(static_cast<int>(d->selStart), static_cast<int>(d->selEnd));
    case CB_SETMINVISIBLE:
      if (index <= 0) return 0;
      d->minVisible = static_cast<int>(index);
      return 1;
    case CB_GETMINVISIBLE: return d->minVisible;
    case CB_SHOWDROPDOWN:
      if (wParam != 0) ComboDrop(window);
      else ComboClose(window, true);
      return 1;
    case CB_GETDROPPEDSTATE: return d->dropped ? 1 : 0;
    case WM_KEYDOWN: {
      const int count = static_cast<int>(d->list.lines.size());
      // F4 drops the list down, and closes an open one on its shown line.
      if (wParam == VK_F4) {
        if (d->dropped) ComboClose(window, true);
        else ComboDrop(window);
        return 0;
      }
      if (d->dropped) {
        if (wParam == VK_RETURN) ComboClose(window, true);
        else if (wParam == VK_ESCAPE) ComboClose(window, false);
        else if (count > 0) {
          // Moving the shown line moves the selection without a word.
          const int target = KeyTarget(d->list.current < 0 ? 0 : d->list.current, static_cast<UINT>(wParam), count,
                                       std::max(1, d->minVisible - 1));
          if (target >= 0) d->list.current = target;
          ShowSelection(window, *d);
        }
        return 0;
      }
      if (count == 0) return 0;
      // On a closed list the page is 1, so VK_PRIOR and VK_NEXT step one line like the arrows.
      // Here each real change is reported at once, while an open list waits until it closes.
      const int target = KeyTarget(d->list.current < 0 ? 0 : d->list.current, static_cast<UINT>(wParam), count, 1);
      if (target >= 0 && target != d->list.current) {
        d->list.current = target;
        ShowSelection(window, *d);
        ctl_Command(window, CBN_SELCHANGE);
      }
      return 0;
    }
    case WM_CHAR: {
      if (!HasEdit(style)) return 0;
      std::u16string text = ctl_Text(window);
      const auto c = static_cast<char16_t>(wParam);
      // a and b are the selection in order, held within the present text, which may have become
      // shorter since the selection was set.
      const size_t a = std::min({d->selStart, d->selEnd, text.size()});
      const size_t b = std::min(std::max(d->selStart, d->selEnd), text.size());
      if (c == VK_BACK) {
        if (a == b && a == 0) return 0;
        // With a selection VK_BACK removes it, otherwise the character before the caret. In "abcd"
        // a caret at 2 leaves "acd" with the caret at 1; a selection from 1 to 3 leaves "ad", also
        // with the caret at 1.
        text.erase(a == b ? a - 1 : a, a == b ? 1 : b - a);
        d->selStart = d->selEnd = a == b ? a - 1 : a;
      } else if (c >= 0x20) {
        // The selected characters make room for the new one: at a limit of 5 a full text refuses a
        // character, but accepts it when 2 of the 5 are selected.
        if (text.size() - (b - a) >= d->limit) return 0;
        text.replace(a, b - a, 1, c);
        d->selStart = d->selEnd = a + 1;
      } else {
        return 0;
      }
      DefWindowProcW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
      InvalidateRect(window, nullptr, 1);
      // Text and caret are already stored, so the parent can read the new text from either
      // notification. Typing leaves the list's selection alone, and CB_GETCURSEL may still name a
      // line with another text.
      ctl_Command(window, CBN_EDITUPDATE);
      ctl_Command(window, CBN_EDITCHANGE);
      return 0;
    }
    case WM_LBUTTONDOWN:
      if (d->dropped) ComboClose(window, true);
      else ComboDrop(window);
      return 0;
    case WM_SETFOCUS:
      // A combo box taking the focus selects its edit field's whole text,
      // so that what is typed next replaces it.
      if (HasEdit(style)) {
        d->selStart = 0;
        d->selEnd = static_cast<size_t>(GetWindowTextLengthW(window));
      }
      ctl_Command(window, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      // Losing the focus abandons an open list and restores its old selection; on a closed one
      // this does nothing. The close-up is thus reported before CBN_KILLFOCUS.
      ComboClose(window, false);
      ctl_Command(window, CBN_KILLFOCUS);
      return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

bool CTL_ListPick(HWND list, int index) {
  auto* d = ctl_Data<ListData>(list);
  if (!ctl_Usable(list) || d == nullptr || !d->list.Valid(index)) return false;
  SetFocus(list);
  // SetFocus runs the control's and the parent's handlers, so d is not used after it; ListChoose
  // fetches the record and checks the index again.
  ListChoose(list, index);
  return true;
}

bool ctl_ListDoubleClick(HWND list, int index) {
  if (!CTL_ListPick(list, index)) return false;
  if ((ctl_Style(list) & LBS_NOTIFY) != 0) ctl_Command(list, LBN_DBLCLK);
  return true;
}

namespace {

bool ComboTo(HWND combo, int index, bool pick) {
  auto* d = ctl_Data<ComboData>(combo);
  if (!ctl_Usable(combo) || d == nullptr || !d->list.Valid(index)) return false;
  SetFocus(combo);
  ComboDrop(combo);
  // The parent may have destroyed the combo or closed its list while handling the focus or
  // CBN_DROPDOWN. The user's action did take place, so the answer is still true.
  if ((d = ctl_Data<ComboData>(combo)) == nullptr || !d->dropped) return true;
  // Set only after the drop, when ComboDrop has noted the old selection; set earlier, an escape
  // would restore the new line. If the list was already open, the selection noted at that earlier
  // drop is the one restored.
  d->list.current = index;
  ShowSelection(combo, *d);
  ComboClose(combo, pick);
  return true;
}

}  // namespace

bool CTL_ComboPick(HWND combo, int index) { return ComboTo(combo, index, true); }
bool CTL_ComboEscape(HWND combo, int index) { return ComboTo(combo, index, false); }

// Both window procedures are local to this file, so their classes have to be registered from here.
void ctl_RegisterLists() {
  ctl_RegisterClass(WC_LISTBOX, ListProc, IDC_ARROW_ID);
  ctl_RegisterClass(WC_COMBOBOX, ComboProc, IDC_ARROW_ID);
}
