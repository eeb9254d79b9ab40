// The controls' shared machinery, the user's actions, and the static,
// button and edit controls.
#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/window/ControlsInternal.h"

// ---------------------------------------------------------------------
// Shared machinery.

bool ctl_Common(HWND window, UINT message, WPARAM wParam, LPARAM lParam, CtlBase* (*make)(), LRESULT* result) {
  switch (message) {
    case WM_NCCREATE: {
      std::unique_ptr<CtlBase> record(make());
      SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(record.release()));
      *result = DefWindowProcW(window, message, wParam, lParam);
      return true;
    }
    case WM_NCDESTROY:
      delete reinterpret_cast<CtlBase*>(SetWindowLongPtrW(window, 0, 0));
      *result = 0;
      return true;
    case WM_SETFONT:
      if (auto* c = reinterpret_cast<CtlBase*>(GetWindowLongPtrW(window, 0))) c->font = static_cast<uint32_t>(wParam);
      if (LOWORD(static_cast<uintptr_t>(lParam)) != 0) InvalidateRect(window, nullptr, 1);
      *result = 0;
      return true;
    case WM_GETFONT: {
      auto* c = reinterpret_cast<CtlBase*>(GetWindowLongPtrW(window, 0));
      *result = c != nullptr ? static_cast<LRESULT>(c->font) : 0;
      return true;
    }
    case WM_PAINT: *result = ctl_Paint(window); return true;
    // Each control fills its whole area as it paints.
    case WM_ERASEBKGND: *result = 1; return true;
    default: return false;
  }
}

LRESULT ctl_Retext(HWND window, LPARAM text) {
  const LRESULT r = DefWindowProcW(window, WM_SETTEXT, 0, text);
  InvalidateRect(window, nullptr, 1);
  return r;
}

void ctl_RegisterClass(const char16_t* name, WNDPROC proc, uintptr_t cursor) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  wc.cbWndExtra = static_cast<int>(sizeof(void*));  // the record's pointer
  wc.hCursor = LoadCursorW(0, MAKEINTRESOURCEW(cursor));
  RegisterClassW(&wc);
}

void ctl_Command(HWND control, WORD code) {
  const HWND parent = GetParent(control);
  if (parent != 0)
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code), static_cast<LPARAM>(control));
}

LRESULT ctl_Notify(HWND control, NMHDR* header, UINT code) {
  header->hwndFrom = control;
  header->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(control));
  header->code = code;
  const HWND parent = GetParent(control);
  return parent != 0 ? SendMessageW(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header)) : 0;
}

bool ctl_IsClass(HWND window, const char16_t* className) {
  char16_t name[40];
  const int n = GetClassNameW(window, name, 40);
  return n > 0 && ctl_CompareText(std::u16string(name, static_cast<size_t>(n)), className) == 0;
}

std::u16string ctl_Text(HWND window) {
  const auto length = static_cast<size_t>(DefWindowProcW(window, WM_GETTEXTLENGTH, 0, 0));
  std::u16string buffer(length + 1, u'\0');
  const auto n = static_cast<size_t>(DefWindowProcW(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(&buffer[0])));
  buffer.resize(n);
  return buffer;
}

DWORD ctl_Style(HWND window) { return static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)); }

bool ctl_Usable(HWND window) { return IsWindow(window) != 0 && IsWindowEnabled(window) != 0 && IsWindowVisible(window) != 0; }

namespace {
char16_t CtlFold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }
}  // namespace

int ctl_CompareText(const std::u16string& a, const std::u16string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (CtlFold(a[i]) != CtlFold(b[i])) return CtlFold(a[i]) < CtlFold(b[i]) ? -1 : 1;
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool ctl_HasPrefix(const std::u16string& text, const std::u16string& prefix) {
  return text.size() >= prefix.size() && ctl_CompareText(text.substr(0, prefix.size()), prefix) == 0;
}

std::u16string ctl_Digits(long long value, bool thousands) {
  const std::string plain = std::to_string(value < 0 ? -value : value);
  std::u16string out;
  for (size_t i = 0; i < plain.size(); ++i) {
    if (thousands && i > 0 && (plain.size() - i) % 3 == 0) out += u',';
    out += static_cast<char16_t>(plain[i]);
  }
  return value < 0 ? u"-" + out : out;
}

// ---------------------------------------------------------------------
// What a user does.

namespace {

// The controls a click gives the focus to.
bool TakesFocus(HWND control) {
  if (ctl_IsClass(control, WC_STATIC) || ctl_IsClass(control, UPDOWN_CLASSW) || ctl_IsClass(control, TOOLTIPS_CLASSW))
    return false;
  if (ctl_IsClass(control, WC_BUTTON))
    return (static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE)) & BS_TYPEMASK) != BS_GROUPBOX;
  return true;
}

LPARAM Middle(HWND control) {
  RECT r{};
  GetClientRect(control, &r);
  return MAKELPARAM(r.right / 2, r.bottom / 2);
}

}  // namespace

bool CTL_Click(HWND control) {
  if (!ctl_Usable(control)) return false;
  if (TakesFocus(control)) SetFocus(control);
  const LPARAM at = Middle(control);
  SendMessageW(control, WM_SETCURSOR, control, MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN));
  SendMessageW(control, WM_MOUSEMOVE, 0, at);
  SendMessageW(control, WM_LBUTTONDOWN, 1, at);
  SendMessageW(control, WM_LBUTTONUP, 0, at);
  return true;
}

bool CTL_Type(HWND control, const std::u16string& text) {
  if (!ctl_Usable(control)) return false;
  for (char16_t c : text) SendMessageW(control, WM_CHAR, c, 1);
  return true;
}

namespace {

// The letter a text's "&" marks, lower case; 0 for none ("&&" is a plain
// ampersand).
char16_t AccessLetter(const std::u16string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    if (text[i + 1] == u'&') {
      ++i;
      continue;
    }
    const char16_t c = text[i + 1];
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
  }
  return 0;
}

bool IsLabel(HWND w) {
  if (ctl_IsClass(w, WC_STATIC)) return true;
  return ctl_IsClass(w, WC_BUTTON) && (ctl_Style(w) & BS_TYPEMASK) == BS_GROUPBOX;
}

// Every visible control of the dialog, pages and child dialogs included,
// depth first in z-order: the order the dialog manager walks.
void ShownControls(HWND parent, std::vector<HWND>* out) {
  for (HWND c = GetWindow(parent, GW_CHILD); c != 0; c = GetWindow(c, GW_HWNDNEXT)) {
    if (IsWindowVisible(c) == 0) continue;
    if (GetWindow(c, GW_CHILD) != 0 && !ctl_IsClass(c, WC_COMBOBOX)) {
      ShownControls(c, out);
      continue;
    }
    out->push_back(c);
  }
}

}  // namespace

bool CTL_AccessKey(HWND control, char16_t letter) {
  if (!ctl_Usable(control)) return false;
  if (letter >= u'A' && letter <= u'Z') letter = static_cast<char16_t>(letter + 32);
  HWND root = control;
  while ((static_cast<DWORD>(GetWindowLongW(root, GWL_STYLE)) & WS_CHILD) != 0 && GetParent(root) != 0)
    root = GetParent(root);
  SetFocus(control);
  std::vector<HWND> controls;
  ShownControls(root, &controls);
  const size_t n = controls.size();
  size_t from = 0;
  for (size_t i = 0; i < n; ++i)
    if (controls[i] == control) from = i + 1;
  for (size_t k = 0; k < n; ++k) {
    const HWND w = controls[(from + k) % n];
    const bool label = IsLabel(w);
    if (IsWindowEnabled(w) == 0 && !label) continue;
    if (ctl_IsClass(w, WC_STATIC) && (ctl_Style(w) & SS_NOPREFIX) != 0) continue;
    if (AccessLetter(ctl_Text(w)) != letter) continue;
    if (!label) {
      // A button's own key presses it; any other control takes the focus.
      if (ctl_IsClass(w, WC_BUTTON)) return CTL_Click(w);
      SetFocus(w);
      return true;
    }
    // A label hands the focus to the control after it.
    const size_t at = (from + k) % n;
    for (size_t j = 1; j < n; ++j) {
      const HWND next = controls[(at + j) % n];
      if (IsLabel(next) || IsWindowEnabled(next) == 0 || !TakesFocus(next)) continue;
      SetFocus(next);
      return true;
    }
    return false;
  }
  return false;
}

bool CTL_Key(HWND control, UINT key) {
  if (!ctl_Usable(control)) return false;
  SendMessageW(control, WM_KEYDOWN, key, 1);
  // The keys that make a character reach the control as one too, as the
  // message loop's translation hands them on: an edit deletes on the
  // character of Backspace, not on its key.
  switch (key) {
    case VK_BACK:
    case VK_TAB:
    case VK_RETURN:
    case VK_ESCAPE:
    case VK_SPACE: SendMessageW(control, WM_CHAR, key, 1); break;
    default: break;
  }
  SendMessageW(control, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
  return true;
}

// ---------------------------------------------------------------------
// Static.

namespace {

struct StaticData : CtlBase {
  uint32_t icon = 0;
  uint32_t bitmap = 0;
};

LRESULT StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (ctl_Common(window, message, wParam, lParam, [] { return static_cast<CtlBase*>(new StaticData); }, &result))
    return result;
  auto* d = ctl_Data<StaticData>(window);
  switch (message) {
    case STM_SETICON:
    case STM_SETIMAGE: {
      if (d == nullptr) return 0;
      const bool icon = message == STM_SETICON || wParam == IMAGE_ICON;
      if (message == STM_SETIMAGE && wParam != IMAGE_ICON && wParam != IMAGE_BITMAP) return 0;
      uint32_t& slot = icon ? d->icon : d->bitmap;
      const uint32_t old = slot;
      slot = static_cast<uint32_t>(message == STM_SETICON ? wParam : static_cast<uintptr_t>(lParam));
      InvalidateRect(window, nullptr, 1);
      return static_cast<LRESULT>(old);
    }
    case STM_GETICON: return d != nullptr ? static_cast<LRESULT>(d->icon) : 0;
    case STM_GETIMAGE:
      if (d == nullptr) return 0;
      return static_cast<LRESULT>(wParam == IMAGE_ICON ? d->icon : wParam == IMAGE_BITMAP ? d->bitmap : 0);
    case WM_LBUTTONDOWN:
      if ((static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)) & SS_NOTIFY) != 0) ctl_Command(window, STN_CLICKED);
      return 0;
    case WM_SETTEXT: return ctl_Retext(window, lParam);
    default: return DefWindowProcW(window, message, wParam, lParam);
  }
}

// ---------------------------------------------------------------------
// Button.

struct ButtonData : CtlBase {
  WPARAM check = BST_UNCHECKED;
  bool pushed = false;
};

DWORD ButtonType(HWND window) { return static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)) & BS_TYPEMASK; }

bool IsRadio(HWND window) {
  const DWORD t = ButtonType(window);
  return ctl_IsClass(window, WC_BUTTON) && (t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON);
}

// An automatic radio button clears the others of its group: the siblings
// from the last WS_GROUP at or before it up to the next WS_GROUP.
void ClearGroup(HWND button) {
  const HWND parent = GetParent(button);
  std::vector<HWND> siblings;
  for (HWND c = GetWindow(button, GW_HWNDFIRST); c != 0; c = GetWindow(c, GW_HWNDNEXT)) siblings.push_back(c);
  const auto at = std::find(siblings.begin(), siblings.end(), button);
  if (parent == 0 || at == siblings.end()) return;
  auto first = at;
  while (first != siblings.begin() && (GetWindowLongW(*first, GWL_STYLE) & WS_GROUP) == 0) --first;
  for (auto it = first; it != siblings.end(); ++it) {
    if (it != first && (GetWindowLongW(*it, GWL_STYLE) & WS_GROUP) != 0) break;
    if (*it != button && IsRadio(*it) && ButtonType(*it) == BS_AUTORADIOBUTTON) SendMessageW(*it, BM_SETCHECK, BST_UNCHECKED, 0);
  }
}

void ButtonClicked(HWND window) {
  auto* d = ctl_Data<ButtonData>(window);
  if (d == nullptr) return;
  switch (ButtonType(window)) {
    case BS_AUTOCHECKBOX: d->check = d->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED; break;
    case BS_AUTO3STATE: d->check = (d->check + 1) % 3; break;
    case BS_AUTORADIOBUTTON:
      d->check = BST_CHECKED;
      ClearGroup(window);
      break;
    case BS_GROUPBOX: return;
    default: break;
  }
  InvalidateRect(window, nullptr, 1);
  ctl_Command(window, BN_CLICKED);
}

LRESULT ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (ctl_Common(window, message, wParam, lParam, [] { return static_cast<CtlBase*>(new ButtonData); }, &result))
    return result;
  auto* d = ctl_Data<ButtonData>(window);
  switch (message) {
    case BM_GETCHECK: return d != nullptr ? static_cast<LRESULT>(d->check) : 0;
    case BM_SETCHECK:
      // Setting the state tells nobody: only a click notifies.
      if (d != nullptr && wParam <= BST_INDETERMINATE) {
        d->check = wParam;
        InvalidateRect(window, nullptr, 1);
      }
      return 0;
    case BM_GETSTATE: return d != nullptr ? static_cast<LRESULT>(d->check | (d->pushed ? 4 : 0)) : 0;
    case BM_SETSTATE:
      if (d != nullptr) d->pushed = wParam != 0;
      return 0;
    case BM_CLICK:
      if (ctl_Usable(window)) ButtonClicked(window);
      return 0;
    case WM_LBUTTONDOWN:
      if (d != nullptr) d->pushed = true;
      return 0;
    case WM_LBUTTONUP:
      if (d != nullptr && d->pushed) {
        d->pushed = false;
        ButtonClicked(window);
      }
      return 0;
    case WM_KEYUP:
      if (wParam == VK_SPACE) ButtonClicked(window);
      return 0;
    case WM_SETFOCUS:
      if ((GetWindowLongW(window, GWL_STYLE) & BS_NOTIFY) != 0) ctl_Command(window, BN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      if ((GetWindowLongW(window, GWL_STYLE) & BS_NOTIFY) != 0) ctl_Command(window, BN_KILLFOCUS);
      return 0;
    case WM_SETTEXT: return ctl_Retext(window, lParam);
    default: return DefWindowProcW(window, message, wParam, lParam);
  }
}

// ---------------------------------------------------------------------
// Edit.

struct EditData : CtlBase {
  size_t selStart = 0, selEnd = 0;
  size_t limit = kEditDefaultLimit;
  char16_t password = 0;
  int leftMargin = 0, rightMargin = 0;
  bool canUndo = false;
  bool typing = false;  // a run of typing undoes as one step
  std::u16string undoText;
};

constexpr size_t kEditMaxLimit = 0x7FFFFFFE;

void StoreText(HWND window, const std::u16string& text) {
  DefWindowProcW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  InvalidateRect(window, nullptr, 1);
}

void Changed(HWND window) {
  ctl_Command(window, EN_UPDATE);
  ctl_Command(window, EN_CHANGE);
}

// Replaces the selection with insert, as much as the limit lets in; false
// when nothing changed.  keepUndo: the step joins the current typing run.
bool EditReplace(HWND window, EditData* d, std::u16string insert, bool typing) {
  std::u16string text = ctl_Text(window);
  const size_t a = std::min({d->selStart, d->selEnd, text.size()});
  const size_t b = std::min(std::max(d->selStart, d->selEnd), text.size());
  const size_t room = d->limit > text.size() - (b - a) ? d->limit - (text.size() - (b - a)) : 0;
  bool cut = false;
  if (insert.size() > room) {
    insert.resize(room);
    cut = true;
  }
  if (insert.empty() && a == b) {
    if (cut) ctl_Command(window, EN_MAXTEXT);
    return false;
  }
  if (!typing || !d->typing) {
    d->undoText = text;
    d->canUndo = true;
  }
  d->typing = typing;
  text.replace(a, b - a, insert);
  d->selStart = d->selEnd = a + insert.size();
  StoreText(window, text);
  if (cut) ctl_Command(window, EN_MAXTEXT);
  return true;
}

LRESULT EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (ctl_Common(window, message, wParam, lParam, [] { return static_cast<CtlBase*>(new EditData); }, &result)) {
    if (message == WM_NCCREATE)
      if (auto* d = ctl_Data<EditData>(window))
        if ((GetWindowLongW(window, GWL_STYLE) & ES_PASSWORD) != 0) d->password = u'*';
    return result;
  }
  auto* d = ctl_Data<EditData>(window);
  if (d == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  const DWORD style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
  const auto length = static_cast<size_t>(DefWindowProcW(window, WM_GETTEXTLENGTH, 0, 0));
  switch (message) {
    case WM_SETTEXT: {
      // The program's own text ignores the limit, clears the undo and, as
      // a user's change does, tells the parent.
      StoreText(window, reinterpret_cast<LPCWSTR>(lParam) != nullptr ? reinterpret_cast<LPCWSTR>(lParam) : u"");
      d->selStart = d->selEnd = 0;
      d->canUndo = d->typing = false;
      Changed(window);
      return 1;
    }
    case WM_CHAR: {
      if ((style & ES_READONLY) != 0) return 0;
      const auto c = static_cast<char16_t>(wParam);
      if (c == VK_BACK) {
        if (d->selStart == d->selEnd && d->selStart > 0) --d->selStart;
        if (EditReplace(window, d, u"", true)) Changed(window);
        return 0;
      }
      if (c < 0x20) return 0;
      if ((style & ES_NUMBER) != 0 && (c < u'0' || c > u'9')) return 0;
      if (EditReplace(window, d, std::u16string(1, c), true)) Changed(window);
      return 0;
    }
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_DELETE:
          if ((style & ES_READONLY) != 0) return 0;
          if (d->selStart == d->selEnd) d->selEnd = std::min(d->selEnd + 1, length);
          if (EditReplace(window, d, u"", false)) Changed(window);
          return 0;
        case VK_LEFT: d->selStart = d->selEnd = d->selEnd > 0 ? d->selEnd - 1 : 0; break;
        case VK_RIGHT: d->selStart = d->selEnd = std::min(d->selEnd + 1, length); break;
        case VK_HOME: d->selStart = d->selEnd = 0; break;
        case VK_END: d->selStart = d->selEnd = length; break;
        default: return 0;
      }
      d->typing = false;
      return 0;
    case EM_REPLACESEL:
      if (EditReplace(window, d, reinterpret_cast<LPCWSTR>(lParam) != nullptr ? reinterpret_cast<LPCWSTR>(lParam) : u"",
                      false)) {
        if (wParam == 0) d->canUndo = false;
        Changed(window);
      }
      return 0;
    case EM_SETSEL: {
      const auto start = static_cast<intptr_t>(wParam);
      const auto end = static_cast<intptr_t>(lParam);
      if (start == -1) {
        d->selStart = d->selEnd;  // no selection, the caret stays
      } else {
        d->selStart = std::min(static_cast<size_t>(std::max<intptr_t>(start, 0)), length);
        d->selEnd = end < 0 ? length : std::min(static_cast<size_t>(end), length);
      }
      d->typing = false;
      return 0;
    }
    case EM_GETSEL: {
      const auto a = static_cast<DWORD>(std::min(d->selStart, d->selEnd));
      const auto b = static_cast<DWORD>(std::max(d->selStart, d->selEnd));
      if (wParam != 0) *reinterpret_cast<DWORD*>(wParam) = a;
      if (lParam != 0) *reinterpret_cast<DWORD*>(lParam) = b;
      return MAKELPARAM(static_cast<int>(std::min<DWORD>(a, 0xFFFF)), static_cast<int>(std::min<DWORD>(b, 0xFFFF)));
    }
    case EM_LIMITTEXT:
      // A smaller limit keeps what is there already; 0 lifts it.
      d->limit = wParam == 0 ? kEditMaxLimit : std::min<size_t>(wParam, kEditMaxLimit);
      return 0;
    case EM_GETLIMITTEXT: return static_cast<LRESULT>(d->limit);
    case EM_SETREADONLY:
      SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(wParam != 0 ? style | ES_READONLY : style & ~ES_READONLY));
      InvalidateRect(window, nullptr, 1);
      return 1;
    case EM_SETPASSWORDCHAR:
      d->password = static_cast<char16_t>(wParam);
      SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(wParam != 0 ? style | ES_PASSWORD : style & ~ES_PASSWORD));
      InvalidateRect(window, nullptr, 1);
      return 0;
    case EM_GETPASSWORDCHAR: return d->password;
    case EM_SETMARGINS:
      if ((wParam & EC_LEFTMARGIN) != 0) d->leftMargin = LOWORD(static_cast<uintptr_t>(lParam));
      if ((wParam & EC_RIGHTMARGIN) != 0) d->rightMargin = HIWORD(static_cast<uintptr_t>(lParam));
      InvalidateRect(window, nullptr, 1);
      return 0;
    case EM_GETMARGINS: return MAKELPARAM(d->leftMargin, d->rightMargin);
    case EM_CANUNDO: return d->canUndo ? 1 : 0;
    case EM_UNDO: {
      if (!d->canUndo) return 0;
      // Undoing twice gives the change back, as the system's one-step undo does.
      std::u16string before = ctl_Text(window);
      StoreText(window, d->undoText);
      d->undoText.swap(before);
      d->typing = false;
      d->selStart = d->selEnd = static_cast<size_t>(GetWindowTextLengthW(window));
      Changed(window);
      return 1;
    }
    case EM_EMPTYUNDOBUFFER:
      d->canUndo = d->typing = false;
      d->undoText.clear();
      return 0;
    case WM_SETFOCUS: ctl_Command(window, EN_SETFOCUS); return 0;
    case WM_KILLFOCUS:
      d->typing = false;
      ctl_Command(window, EN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDOWN: return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
  if (IsWindow(dialog) == 0 || first > last) return 0;
  for (int id = first; id <= last; ++id) SendDlgItemMessageW(dialog, id, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  return 1;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  const HWND button = GetDlgItem(dialog, id);
  if (button == 0) return 0;
  SendMessageW(button, BM_SETCHECK, check, 0);
  return 1;
}

UINT IsDlgButtonChecked(HWND dialog, int id) { return static_cast<UINT>(SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0)); }

void ctl_RegisterButtons() {
  ctl_RegisterClass(WC_STATIC, StaticProc, IDC_ARROW_ID);
  ctl_RegisterClass(WC_BUTTON, ButtonProc, IDC_ARROW_ID);
  ctl_RegisterClass(WC_EDIT, EditProc, IDC_IBEAM_ID);
}
