// Window stand-in: the tree, classes, window longs, properties, focus and
// placement.  The table's lock is never held while a window procedure runs:
// procedures send messages, create and destroy windows of their own, and
// any window may be gone when one returns, so every step finds it again.
#include "platform/window/Window.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/ControlsInternal.h"
#include "platform/window/WindowInternal.h"

namespace {

// CreateWindowExW copies the name and procedure into the window, while the cursor and background
// are looked up here again when they are needed.
struct WndClass {
  std::u16string name;  // as registered
  WNDPROC proc;
  // 0 makes the class global: FindClass then offers it to windows of other instances too.
  HINSTANCE instance;
  UINT style;
  int wndExtra;
  HCURSOR cursor;
  uint32_t background;
};

// One live window. Parent, owner and children are kept as handles, not pointers, so a link to a
// window that has gone fails in Find instead of pointing at freed memory.
struct WndEntry {
  // CreateWindowExW fills either this or owner, never both: parent for a WS_CHILD window, owner
  // for a top-level one.
  HWND parent = 0;
  HWND owner = 0;
  HINSTANCE instance = 0;
  std::u16string className;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::u16string text;
  RECT rect{};  // in the parent's client coordinates (the screen's for a top-level window)
  LONG_PTR id = 0;
  LONG_PTR userData = 0;
  std::vector<uint8_t> extra;
  std::map<std::u16string, uintptr_t> props;
  std::vector<HWND> children;  // top of the z-order first
  // Kept apart from the rectangle because a window without area can still have a paint pending,
  // and its update rectangle is then empty.
  bool hasUpdate = false;
  RECT update{};
  bool erase = false;
  // The switch of WM_SETREDRAW. While it is off InvalidateRect drops requests and does not
  // remember them, so whoever turns it on again must invalidate what changed.
  bool redraw = true;
  bool destroying = false;
  // The window's own scroll bars (SB_HORZ, SB_VERT), or a scroll bar
  // control's state (SB_CTL).
  SCROLLINFO bars[3]{};
  bool barShown[2]{false, false};
  // The thread that made the window: its posted messages wait for that
  // thread's pump.
  std::thread::id thread = std::this_thread::get_id();
};

struct WndState {
  // Recursive so that code holding it, such as a wnd_WithBar callback, can call another function
  // here that locks again on the same thread.
  std::recursive_mutex lock;
  std::map<HWND, WndEntry> windows;
  std::vector<WndClass> classes;
  HWND focus = 0;
  // Handles are not reused while the process lives, so a record of a closed
  // window never names a newer one by accident.  They are even and start
  // above 0xFFFF, so no handle is ever 0, 0xFFFF or one of the places
  // SetWindowPos takes.
  HWND next = 0x10010;
};

WndState& State() {
  static WndState s;
  return s;
}

using Hold = std::lock_guard<std::recursive_mutex>;

constexpr char16_t kPlainClass[] = u"VorWindow";

char16_t Fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool SameName(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

std::u16string Text(LPCWSTR s) { return s != nullptr ? std::u16string(s) : std::u16string(); }

// The caller must hold the lock and drop the pointer on releasing it. Creating other windows does
// not move an entry, as std::map nodes stay put, but destroying this one frees it.
WndEntry* Find(HWND window) {
  auto& w = State().windows;
  auto it = w.find(window);
  return it == w.end() || window == 0 ? nullptr : &it->second;
}

// Global classes are found in any instance; a class of the window's own
// instance wins over a global one of the same name.
const WndClass* FindClass(const std::u16string& name, HINSTANCE instance) {
  const WndClass* found = nullptr;
  for (const auto& c : State().classes) {
    if (!SameName(c.name, name)) continue;
    if (c.instance == instance) return &c;
    if (c.instance == 0) found = &c;
  }
  return found;
}

// The stand-in's own classes and the standard controls are there before
// anybody looks a class up.
void EnsureSystemClasses() {
  static std::once_flag once;
  // RegisterClassW must not call EnsureSystemClasses: it runs inside this call_once, and entering
  // the same flag again from there would hang.
  std::call_once(once, [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = kPlainClass;
    RegisterClassW(&wc);
    ctl_RegisterButtons();
    ctl_RegisterLists();
    ctl_RegisterRanges();
    ctl_RegisterTree();
  });
}

// The window's rectangle on the screen: a child lies in its parent's
// client area, placed from the right edge when the parent is mirrored.
RECT ScreenRect(HWND window) {
  const WndEntry* e = Find(window);
  if (e == nullptr) return RECT{};
  const LONG w = e->rect.right - e->rect.left, h = e->rect.bottom - e->rect.top;
  const WndEntry* p = (e->style & WS_CHILD) != 0 ? Find(e->parent) : nullptr;
  if (p == nullptr) return e->rect;
  const RECT pr = ScreenRect(e->parent);
  // In a mirrored parent the child's right edge is measured from the parent's right. With the
  // parent at 100 to 300 on the screen and the child at 10 to 60, the child's left is 300 - 60 =
  // 240 and its right 290; unmirrored it would be 110 to 160.
  const LONG left = (p->exStyle & WS_EX_LAYOUTRTL) != 0 ? pr.right - e->rect.right : pr.left + e->rect.left;
  return RECT{left, pr.top + e->rect.top, left + w, pr.top + e->rect.top + h};
}

bool Mirrored(HWND window) {
  const WndEntry* e = Find(window);
  return e != nullptr && (e->exStyle & WS_EX_LAYOUTRTL) != 0;
}

// Client to screen and back; a mirrored window's client x runs leftwards
// from its right edge.
POINT ToScreen(HWND window, POINT p) {
  const RECT r = ScreenRect(window);
  return POINT{Mirrored(window) ? r.right - p.x : r.left + p.x, r.top + p.y};
}
POINT FromScreen(HWND window, POINT p) {
  const RECT r = ScreenRect(window);
  return POINT{Mirrored(window) ? r.right - p.x : p.x - r.left, p.y - r.top};
}

// True when the window and its whole chain of parents have WS_VISIBLE. Owners are not looked at,
// and a dead window is not visible.
bool Visible(HWND window) {
  for (WndEntry* e = Find(window); e != nullptr; e = Find(e->parent)) {
    if ((e->style & WS_VISIBLE) == 0) return false;
    if (e->parent == 0) return true;
  }
  return false;
}

bool Within(HWND window, HWND ancestor) {
  for (WndEntry* e = Find(window); e != nullptr; window = e->parent, e = Find(window))
    if (window == ancestor) return true;
  return false;
}

void Unlink(WndEntry& child, HWND window) {
  if (WndEntry* p = Find(child.parent)) {
    auto& c = p->children;
    c.erase(std::remove(c.begin(), c.end(), window), c.end());
  }
}

bool ReadExtra(const WndEntry& e, int index, size_t width, LONG_PTR* value) {
  // The whole value must lie inside the extra bytes: with 8 of them, 4 bytes at index 4 fit, but 8
  // bytes at index 4 would end at 12 and are refused. The negative test comes first because the
  // cast would turn -1 into a huge number.
  if (index < 0 || static_cast<size_t>(index) + width > e.extra.size()) return false;
  if (width == sizeof(LONG_PTR)) {
    std::memcpy(value, e.extra.data() + index, width);
  } else {
    LONG v;
    std::memcpy(&v, e.extra.data() + index, sizeof v);
    *value = v;
  }
  return true;
}

// The text of a message word: at most chars - 1 units and a terminator.
int CopyOut(const std::u16string& text, LPWSTR out, int chars) {
  if (out == nullptr || chars <= 0) return 0;
  // One unit is kept back for the terminator: "Hello" into 4 units gives "Hel" and the answer 3.
  const size_t n = std::min(text.size(), static_cast<size_t>(chars - 1));
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), out);
  out[n] = 0;
  return static_cast<int>(n);
}

RECT Union(const RECT& a, const RECT& b) {
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT ClientOf(const WndEntry& e) { return RECT{0, 0, e.rect.right - e.rect.left, e.rect.bottom - e.rect.top}; }

// Where the focus goes when its window (or one holding it) is disabled or
// hidden: the next tab stop among the window's siblings, else its parent.
HWND FocusSuccessor(HWND leaving) {
  HWND parent, stop = 0;
  {
    Hold h(State().lock);
    WndEntry* e = Find(leaving);
    if (e == nullptr) return 0;
    parent = e->parent;
  }
  // The walk comes round to the leaving control itself when it is the last usable tab stop,
  // because it has not been disabled or hidden yet; the check below then falls back to the parent.
  if (parent != 0) stop = GetNextDlgTabItem(parent, leaving, 0);
  return stop != 0 && stop != leaving ? stop : parent;
}

// Acts only when the focus is on the window or inside it. The successor is sought from the window,
// not from the focused descendant, because that whole subtree is leaving. The lock is released
// first, as SetFocus sends messages.
void MoveFocusFrom(HWND window) {
  HWND focus;
  {
    Hold h(State().lock);
    focus = State().focus;
    if (focus == 0 || !Within(focus, window)) return;
  }
  SetFocus(FocusSuccessor(window));
}

}  // namespace

// ---------------------------------------------------------------------
// Helpers the other window files use.

bool wnd_Exists(HWND window) {
  Hold h(State().lock);
  return Find(window) != nullptr;
}

// A dead window gives a default id, which equals no running thread's.
std::thread::id wnd_Thread(HWND window) {
  Hold h(State().lock);
  WndEntry* e = Find(window);
  return e != nullptr ? e->thread : std::thread::id();
}

WNDPROC wnd_Proc(HWND window) {
  Hold h(State().lock);
  WndEntry* e = Find(window);
  return e != nullptr ? e->proc : nullptr;
}

// Runs use on the bar's state under the table lock, so use must not send messages or call a window
// procedure, and must not keep the references. Returns false, with use not called, for an unknown
// bar or a dead window.
bool wnd_WithBar(HWND window, int bar, const std::function<void(SCROLLINFO&, bool&)>& use) {
  if (bar < SB_HORZ || bar > SB_CTL) return false;
  Hold h(State().lock);
  WndEntry* e = Find(window);
  if (e == nullptr) return false;
  // barShown has room for SB_HORZ and SB_VERT only, so for SB_CTL use gets a scratch flag that
  // starts true and is thrown away.
  bool ctlShown = true;
  use(e->bars[bar], bar == SB_CTL ? ctlShown : e->barShown[bar]);
  return true;
}

// ---------------------------------------------------------------------
// Classes.

ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (wc == nullptr || wc->lpfnWndProc == nullptr || wc->lpszClassName == nullptr || IS_INTRESOURCE(wc->lpszClassName) ||
      wc->lpszClassName[0] == 0 || wc->cbWndExtra < 0 || wc->cbWndExtra > 4096)
    return 0;
  Hold h(State().lock);
  auto& classes = State().classes;
  const std::u16string name(wc->lpszClassName);
  for (const auto& c : classes)
    if (c.instance == wc->hInstance && SameName(c.name, name)) return 0;
  classes.push_back(WndClass{name, wc->lpfnWndProc, wc->hInstance, wc->style, wc->cbWndExtra, wc->hCursor,
                             wc->hbrBackground});
  // Atoms start where the system's own do, and stay apart from resource numbers.
  return static_cast<ATOM>(0xC000 + classes.size());
}

// Needs the exact instance the class was registered with: unlike FindClass it does not fall back
// to a global class.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance) {
  if (className == nullptr || IS_INTRESOURCE(className)) return 0;
  Hold h(State().lock);
  auto& classes = State().classes;
  const std::u16string name(className);
  for (const auto& [handle, e] : State().windows)
    if (SameName(e.className, name)) return 0;  // a class in use stays
  for (auto it = classes.begin(); it != classes.end(); ++it)
    if (it->instance == instance && SameName(it->name, name)) {
      classes.erase(it);
      return 1;
    }
  return 0;
}

BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, WNDCLASSW* wc) {
  if (className == nullptr || IS_INTRESOURCE(className) || wc == nullptr) return 0;
  EnsureSystemClasses();
  Hold h(State().lock);
  const WndClass* c = FindClass(className, instance);
  if (c == nullptr) return 0;
  *wc = WNDCLASSW{};
  wc->style = c->style;
  wc->lpfnWndProc = c->proc;
  wc->cbWndExtra = c->wndExtra;
  wc->hInstance = c->instance;
  wc->hCursor = c->cursor;
  wc->hbrBackground = c->background;
  wc->lpszClassName = c->name.c_str();
  return 1;
}

int GetClassNameW(HWND window, LPWSTR name, int chars) {
  Hold h(State().lock);
  WndEntry* e = Find(window);
  return e != nullptr ? CopyOut(e->className, name, chars) : 0;
}

// ---------------------------------------------------------------------
// Creation and destruction.

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, uintptr_t menu, HINSTANCE instance, void* param) {
  if (className == nullptr || IS_INTRESOURCE(className)) return 0;
  EnsureSystemClasses();
  // The window is entered and linked under the lock, then told of its creation with the lock
  // released. Its handle can therefore be found already during WM_NCCREATE, and its procedure may
  // send messages or create children.
  HWND handle;
  {
    Hold h(State().lock);
    WndState& s = State();
    const WndClass* c = FindClass(className, instance);
    if (c == nullptr) return 0;
    if (parent != 0 && Find(parent) == nullptr) return 0;
    if ((style & WS_CHILD) != 0 && parent == 0) return 0;
    WndEntry e;
    if ((style & WS_CHILD) != 0) {
      e.parent = parent;
      e.id = static_cast<LONG_PTR>(menu);
    } else {
      // A top-level window's "parent" is its owner, which is always a
      // top-level window.
      HWND owner = parent;
      // Climbs from a child to the first window without WS_CHILD: given a button in a dialog, the
      // dialog becomes the owner. A parent of 0 ends the loop at once and leaves no owner.
      while (WndEntry* o = Find(owner)) {
        if ((o->style & WS_CHILD) == 0) break;
        owner = o->parent;
      }
      e.owner = owner;
    }
    e.instance = instance;
    e.className = c->name;
    e.proc = c->proc;
    e.style = style;
    e.exStyle = exStyle;
    // A child of a mirrored window is mirrored unless it declines.
    if (WndEntry* p = Find(e.parent))
      if ((p->exStyle & WS_EX_LAYOUTRTL) != 0 && (p->exStyle & WS_EX_NOINHERITLAYOUT) == 0)
        e.exStyle |= WS_EX_LAYOUTRTL;
    e.rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    e.extra.assign(static_cast<size_t>(c->wndExtra), 0);
    do {
      // The counter moves on before use, so the first handle is 0x10012; the next line catches a
      // counter that has wrapped round.
      s.next += 2;
      if (s.next < 0x10010) s.next = 0x10010;
    } while (s.windows.count(s.next) != 0);
    handle = s.next;
    s.windows.emplace(handle, std::move(e));
    // A new child goes to the end of the list, the bottom of the z-order, so GetNextDlgTabItem
    // meets controls in the order they were created unless SetWindowPos moves them.
    if (WndEntry* p = Find(parent))
      if ((style & WS_CHILD) != 0) p->children.push_back(handle);
  }
  // CREATESTRUCTW has height before width and y before x. The struct lives on this stack, so a
  // procedure must copy what it wants to keep after WM_CREATE.
  CREATESTRUCTW cs{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style), windowName,
                   className, exStyle};
  const LPARAM lp = reinterpret_cast<LPARAM>(&cs);
  // WM_NCCREATE refuses with 0 and WM_CREATE with -1; after a first refusal WM_CREATE is not sent.
  // The window is already in the table, so a refusal has to go through DestroyWindow, which sends
  // WM_DESTROY and WM_NCDESTROY as well.
  if (SendMessageW(handle, WM_NCCREATE, 0, lp) == 0 || SendMessageW(handle, WM_CREATE, 0, lp) == -1) {
    DestroyWindow(handle);
    return 0;
  }
  // The procedure may have destroyed the window while handling WM_CREATE.
  return IsWindow(handle) ? handle : 0;
}

// Marks the whole tree, destroys owned windows, takes the focus away, sends WM_DESTROY from the
// top down, then sends WM_NCDESTROY and erases entries from the bottom up. A parent can thus still
// reach its controls in WM_DESTROY. Returns 0 for a dead window or one already going, which stops
// a handler from starting the teardown again.
BOOL DestroyWindow(HWND window) {
  std::vector<HWND> owned, tree{window};
  {
    Hold h(State().lock);
    WndEntry* e = Find(window);
    if (e == nullptr || e->destroying) return 0;
    e->destroying = true;
    // Owned windows are collected first and destroyed after the lock is released, since destroying
    // them changes this map and runs their procedures.
    for (const auto& [handle, w] : State().windows)
      if (w.owner == window && !w.destroying) owned.push_back(handle);
    // Every window of the tree, parents before children.
    for (size_t i = 0; i < tree.size(); ++i)
      if (WndEntry* t = Find(tree[i])) {
        t->destroying = true;
        // Appending while the loop runs by index makes it visit the new entries too: a dialog with
        // a group and a button, the group holding an edit, gives dialog, group, button, edit.
        tree.insert(tree.end(), t->children.begin(), t->children.end());
      }
  }
  for (HWND o : owned) DestroyWindow(o);
  HWND lostFocus = 0;
  {
    Hold h(State().lock);
    if (State().focus != 0 && Within(State().focus, window)) {
      lostFocus = State().focus;
      // Cleared before WM_KILLFOCUS goes out, so GetFocus answers 0 when that handler starts, in
      // line with the 0 in wParam.
      State().focus = 0;
    }
  }
  if (lostFocus != 0) SendMessageW(lostFocus, WM_KILLFOCUS, 0, 0);
  wnd_ForgetTimers(tree);
  for (HWND t : tree) SendMessageW(t, WM_DESTROY, 0, 0);
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
    // Sent while the entry still exists, because SendMessageW finds the procedure through it; the
    // lock is taken only afterwards. Going backwards removes children before the parent whose list
    // Unlink edits.
    SendMessageW(*it, WM_NCDESTROY, 0, 0);
    Hold h(State().lock);
    if (WndEntry* t = Find(*it)) {
      Unlink(*t, *it);
      State().windows.erase(*it);
    }
    // A handler run during the teardown may have put the focus on this window again.
    if (State().focus == *it) State().focus = 0;
  }
  wnd_ForgetMessages(tree);
  return 1;
}

HWND WND_CreateWindow(HWND parent, HINSTANCE instance) {
  return CreateWindowExW(0, kPlainClass, nullptr, parent != 0 ? WS_CHILD | WS_VISIBLE : 0, 0, 0, 0, 0, parent, 0,
                         instance, nullptr);
}

BOOL WND_DestroyWindow(HWND window) { return DestroyWindow(window); }

size_t WND_WindowCount() {
  Hold h(State().lock);
  return State().windows.size();
}

BOOL IsWindow(HWND window) { return wnd_Exists(window) ? 1 : 0; }

// For a top-level window this is the owner, so a caller that needs a real parent has to check with
// IsChild as well, as WM_SETCURSOR in DefWindowProcW does.
HWND GetParent(HWND window) {
  Hold h(State().lock);
  WndEntry* e = Find(window);
  if (e == nullptr) return 0;
  return (e->style & WS_CHILD) != 0 ? e->parent : e->owner;
}

HWND GetWindow(HWND window, UINT relation) {
  Hold h(State().lock);
  WndEntry* e = Find(window);
  if (e == nullptr) return 0;
  if (relation == GW_OWNER) return e->owner;
  if (relation == GW_CHILD) return e->children.empty() ? 0 : e->children.front();
  WndEntry* p = Find(e->parent);
  if (p == nullptr) return 0;  // top-level windows keep no order here
  const auto& c = p->children;
  auto it = std::find(c.begin(), c.end(), window);
  switch (relation) {
    case GW_HWNDFIRST: return c.front();
    case GW_HWNDLAST: return c.back();
    case GW_HWNDNEXT: return it + 1 != c.end() ? *(it + 1) : 0;
    case GW_HWNDPREV: return it != c.begin() ? *(it - 1) : 0;
    default: return 0;
  }
}

// Looks for a strict ancestor, so a window is not its own child, and stops at the first window
// without WS_CHILD: ownership does not count.
BOOL IsChild(HWND parent, HWND window) {
  Hold h(State().lock);
  WndEntry* e = Find(window);
  while (e != nullptr && (e->style & WS_CHILD) != 0) {
    if (e->parent == parent) return 1;
    e = Find(e->parent);
  }
  return 0;
}

BOOL IsWindowVisible(HWND window) {
  Hold h(State().lock);
  return Visible(window) ? 1 : 0;
}

BOOL IsWindowEnabled(HWND window) {
  Hold h(State().lock);
  WndEntry* e = Find(window);
  return e != nullptr && (e->style & WS_DISABLED) == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------
// Window longs and properties.

LONG_PTR GetWindowLongPtrW(HWND window, int index) {
  Hold h(State().lock);
  WndEntry* e = Find(window);
  if (e == nullptr) return 0;
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(e->proc);
    case GWLP_HINSTANCE: return static_cast<LONG_PTR>(e->instance);
    case GWLP_HWNDPARENT: return static_cast<LONG_PTR>((e->style & WS_CHILD) != 0 ? e->parent : e->owner);
    case GWLP_ID: return e->id;
    case GWL_STYLE: return static_cast<LONG_PTR>(e->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(e->exStyle);
    case GWLP_USERDATA: return e->userData;
    default: {
      LONG_PTR v = 0;
      return ReadExtra(*e, index, sizeof(LONG_PTR), &v) ? v : 0;
    }
  }
}

namespace {

// Stores the value and answers the old one, or 0 on failure, so an old value of 0 looks the same
// as a failure. A style change is just stored: no message goes out, nothing is repainted and the
// focus stays, unlike with EnableWindow and ShowWindow.
LONG_PTR SetLong(HWND window, int index, LONG_PTR value, size_t width) {
  Hold h(State().lock);
  WndEntry* e = Find(window);
  if (e == nullptr) return 0;
  LONG_PTR old = 0;
  switch (index) {
    case GWLP_WNDPROC:
      // A window that is going keeps its procedure: nothing may call a
      // subclass that has already been taken apart.
      if (value == 0 || width != sizeof(LONG_PTR)) return 0;
      old = reinterpret_cast<LONG_PTR>(e->proc);
      e->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWLP_HINSTANCE:
      old = static_cast<LONG_PTR>(e->instance);
      e->instance = static_cast<HINSTANCE>(value);
      return old;
    case GWLP_ID:
      old = e->id;
      e->id = value;
      return old;
    case GWL_STYLE:
      old = static_cast<LONG_PTR>(e->style);
      e->style = static_cast<DWORD>(value);
      return old;
    case GWL_EXSTYLE:
      old = static_cast<LONG_PTR>(e->exStyle);
      e->exStyle = static_cast<DWORD>(value);
      return old;
    case GWLP_USERDATA:
      old = e->userData;
      e->userData = value;
      return old;
    case GWLP_HWNDPARENT:
      if ((e->style & WS_CHILD) != 0 || (value != 0 && Find(static_cast<HWND>(value)) == nullptr)) return 0;
      old = static_cast<LONG_PTR>(e->owner);
      e->owner = static_cast<HWND>(value);
      return old;
    default:
      // Reading the old value also checks the bounds for the write below.
      if (!ReadExtra(*e, index, width, &old)) return 0;
      if (width == sizeof(LONG_PTR)) {
        std::memcpy(e->extra.data() + index, &value, width);
      } else {
        const LONG v = static_cast<LONG>(value);
        std::memcpy(e->extra.data() + index, &v, sizeof v);
      }
      return old;
  }
}

}  // namespace

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
  return SetLong(window, index, value, sizeof(LONG_PTR));
}

LONG GetWindowLongW(HWND window, int index) {
  // Extra bytes are read at LONG width here, so a LONG at the very end of them can be read where
  // the wider LONG_PTR read would fail the bounds check.
  if (index >= 0) {
    Hold h(State().lock);
    WndEntry* e = Find(window);
    LONG_PTR v = 0;
    return e != nullptr && ReadExtra(*e, index, sizeof(LONG), &v) ? static_cast<LONG>(v) : 0;
  }
  return static_cast<LONG>(GetWindowLongPtrW(window, index));
}

LONG SetWindowLongW(HWND window, int index, LONG value) {
  return static_cast<LONG>(SetLong(window, index, value, sizeof(LONG)));
}

// Property names are matched exactly, case included, unlike class names. Setting a name again
// replaces its value, and the old value is not reported.
BOOL SetPropW(HWND window, LPCWSTR name, uintptr_t data) {
  if (name == nullptr || IS_INTRESOURCE(name)) return 0;
  Hold h(State().lock);
  WndEntry* e = Find(window);
  if (e == nullptr) return 0;
  e->props[name] = data;
  return 1;
}

uintptr_t GetPropW(HWND window, LPCWSTR name) {
  if (name == nullptr || IS_INTRESOURCE(name)) return 0;
  Hold h(State().lock);
  WndEntry* e = Find(window);
  if (e == nullptr) return 0;
  auto it = e->props.find(name);
  return it != e->props.end() ? it->second : 0;
}

uintptr_t RemovePropW(HWND window, LPCWSTR name) {
  if (name == nullptr || IS_INTRESOURCE(name)) return 0;
  Hold h(State().lock);
  WndEntry* e = Find(window);
  if (e == nullptr) return 0;
  auto it = e->props.find(name);
  if (it == e->props.end()) return 0;
  const uintptr_t data = it->second;
  e->props.erase(it);
  return data;
}

// ---------------------------------------------------------------------
// Messages.

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Runs the procedure directly on the calling thread, whichever thread made the window, and takes
  // the lock only to fetch it. A dead window answers 0, so callers can send without checking
  // first.
  const WNDPROC proc = wnd_Proc(window);
  return proc != nullptr ? proc(window, message, wParam, lParam) : 0;
}

LRESULT CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return proc != nullptr ? proc(window, message, wParam, lParam) : 0;
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      // The title is stored here, so a procedure that answers WM_NCCREATE without passing it on
      // leaves the text empty. A resource number is not text and is skipped.
      if (cs != nullptr && cs->lpszName != nullptr && !IS_INTRESOURCE(cs->lpszName)) {
        Hold h(State().lock);
        if (WndEntry* e = Find(window)) e->text = cs->lpszName;
      }
      return 1;
    }
    case WM_SETTEXT: {
      Hold h(State().lock);
      WndEntry* e = Find(window);
      if (e == nullptr) return 0;
      e->text = Text(reinterpret_cast<LPCWSTR>(lParam));
      return 1;
    }
    case WM_GETTEXT: {
      Hold h(State().lock);
      WndEntry* e = Find(window);
      return e != nullptr ? CopyOut(e->text, reinterpret_cast<LPWSTR>(lParam),
                                    static_cast<int>(std::min<WPARAM>(wParam, INT32_MAX)))
                          : 0;
    }
    case WM_GETTEXTLENGTH: {
      Hold h(State().lock);
      WndEntry* e = Find(window);
      return e != nullptr ? static_cast<LRESULT>(e->text.size()) : 0;
    }
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_WINDOWPOSCHANGED: {
      const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
      if (pos == nullptr) return 0;
      // WM_MOVE and WM_SIZE come from here, so a procedure that does not pass WM_WINDOWPOSCHANGED
      // on gets neither for that change. MAKELPARAM keeps 16 bits of each value.
      if ((pos->flags & SWP_NOMOVE) == 0) SendMessageW(window, WM_MOVE, 0, MAKELPARAM(pos->x, pos->y));
      if ((pos->flags & SWP_NOSIZE) == 0) SendMessageW(window, WM_SIZE, 0, MAKELPARAM(pos->cx, pos->cy));
      return 0;
    }
    case WM_PAINT:
    case WM_ERASEBKGND: return wnd_DefPaint(window, message, wParam, lParam);
    case WM_SETREDRAW: {
      Hold h(State().lock);
      if (WndEntry* e = Find(window)) e->redraw = wParam != 0;
      return 0;
    }
    case WM_SETCURSOR: {
      // The parent decides first; a window nobody decides for shows its
      // class's cursor.
      const HWND parent = GetParent(window);
      // GetParent also gives owners, and IsChild keeps those out. The parent is sent the same
      // wParam, so when its own handling ends here too, the test below fails for it and its class
      // cursor is not set in place of the child's.
      if (parent != 0 && IsChild(parent, window) && SendMessageW(parent, WM_SETCURSOR, wParam, lParam) != 0) return 1;
      if (LOWORD(static_cast<uintptr_t>(lParam)) == HTCLIENT && static_cast<HWND>(wParam) == window) {
        HCURSOR cursor = 0;
        {
          Hold h(State().lock);
          if (WndEntry* e = Find(window))
            if (const WndClass* c = FindClass(e->className, e->instance)) cursor = c->cursor;
        }
        if (cursor != 0) SetCursor(cursor);
      }
      return 0;
    }
    default:
      // WM_CTLCOLORMSGBOX .. WM_CTLCOLORSTATIC: the classic colours.
      if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC)
        return wnd_DefPaint(window, message, wParam, lParam);
      return 0;
  }
}

// ---------------------------------------------------------------------
// Text and dialog items.

BOOL SetWindowTextW(HWND window, LPCWSTR text) {
  return SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0 ? 1 : 0;
}

int GetWindowTextW(HWND window, LPWSTR text, int chars) {
  if (text == nullptr || chars <= 0) return 0;
  // Ends the string up front, so the buffer holds a valid empty text when the window is dead or
  // its procedure writes nothing.
  text[0] = 0;
  return static_cast<int>(SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(chars), reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextLengthW(HWND window) { return static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0)); }

// Looks at direct children only, from the top of the z-order down; of two with the same id the
// upper one is found.
HWND GetDlgItem(HWND dialog, int id) {
  Hold h(State().lock);
  WndEntry* e = Find(dialog);
  if (e == nullptr) return 0;
  for (HWND c : e->children)
    if (WndEntry* ce = Find(c))
      if (static_cast<int>(ce->id) == id) return c;
  return 0;
}

int GetDlgCtrlID(HWND window) {
  Hold h(State().lock);
  WndEntry* e = Find(window);
  return e != nullptr && (e->style & WS_CHILD) != 0 ? static_cast<int>(e->id) : 0;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND item = GetDlgItem(dialog, id);
  return item != 0 ? SendMessageW(item, message, wParam, lParam) : 0;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
  const HWND item = GetDlgItem(dialog, id);
  return item != 0 ? SetWindowTextW(item, text) : 0;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int chars) {
  const HWND item = GetDlgItem(dialog, id);
  if (item == 0) {
    if (text != nullptr && chars > 0) text[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowTextW(item, text, chars));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  const std::string digits =
      isSigned != 0 ? std::to_string(static_cast<int32_t>(value)) : std::to_string(value);
  const std::u16string text(digits.begin(), digits.end());
  return SetDlgItemTextW(dialog, id, text.c_str());
}

// Accepts leading spaces, one minus sign when signed, then digits to the end. An empty text, a
// stray character such as the space ending "12 ", or a value out of range gives 0 with *translated
// 0, which is what tells it from a real 0.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  if (translated != nullptr) *translated = 0;
  char16_t buffer[64];
  const UINT n = GetDlgItemTextW(dialog, id, buffer, 64);
  size_t i = 0;
  while (i < n && buffer[i] == u' ') ++i;
  bool negative = false;
  if (i < n && buffer[i] == u'-' && isSigned != 0) {
    negative = true;
    ++i;
  }
  if (i == n) return 0;
  int64_t v = 0;
  for (; i < n; ++i) {
    if (buffer[i] < u'0' || buffer[i] > u'9') return 0;
    v = v * 10 + (buffer[i] - u'0');
    // Stops long before v could overflow, however many digits follow; 4294967295 still passes.
    if (v > 0xFFFFFFFFLL) return 0;
  }
  if (negative) v = -v;
  if (isSigned != 0 ? v < INT32_MIN || v > INT32_MAX : v > UINT32_MAX) return 0;
  if (translated != nullptr) *translated = 1;
  // A signed -12 comes back as 0xFFFFFFF4, for the caller to cast.
  return static_cast<UINT>(static_cast<uint32_t>(v));
}

// Walks the direct children as a ring, starting beside control. When control is itself the only
// usable tab stop, the last step comes round to it and returns it.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  Hold h(State().lock);
  WndEntry* d = Find(dialog);
  if (d == nullptr || d->children.empty()) return 0;
  const auto& c = d->children;
  const auto n = static_cast<std::ptrdiff_t>(c.size());
  std::ptrdiff_t at = std::find(c.begin(), c.end(), control) - c.begin();
  // For a control that is not in the list, the start is chosen so that the first step lands on the
  // first child going forward, or on the last child going back.
  if (at == n) at = previous != 0 ? 0 : n - 1;
  for (std::ptrdiff_t step = 1; step <= n; ++step) {
    // A negative left side gives a negative remainder in C++, so n is added and the remainder
    // taken again: with 5 children, one step back from 0 is -1, then (-1 + 5) % 5 = 4.
    const std::ptrdiff_t i = ((previous != 0 ? at - step : at + step) % n + n) % n;
    WndEntry* e = Find(c[static_cast<size_t>(i)]);
    if (e != nullptr && (e->style & WS_TABSTOP) != 0 && (e->style & WS_DISABLED) == 0 && (e->style & WS_VISIBLE) != 0)
      return c[static_cast<size_t>(i)];
  }
  return 0;
}

// ---------------------------------------------------------------------
// State, focus and placement.

BOOL EnableWindow(HWND window, BOOL enable) {
  // The answer is whether the window was disabled before, not whether the call worked.
  bool wasDisabled;
  {
    Hold h(State().lock);
    WndEntry* e = Find(window);
    if (e == nullptr) return 0;
    wasDisabled = (e->style & WS_DISABLED) != 0;
    if (wasDisabled == (enable == 0)) return wasDisabled ? 1 : 0;
  }
  // The focus leaves before the window is marked, so its successor is
  // found among the others.
  if (enable == 0) MoveFocusFrom(window);
  {
    // MoveFocusFrom may have run window procedures, so the entry is looked up again.
    Hold h(State().lock);
    WndEntry* e = Find(window);
    if (e == nullptr) return wasDisabled ? 1 : 0;
    if (enable != 0)
      e->style &= ~WS_DISABLED;
    else
      e->style |= WS_DISABLED;
  }
  SendMessageW(window, WM_ENABLE, enable != 0 ? 1 : 0, 0);
  return wasDisabled ? 1 : 0;
}

BOOL ShowWindow(HWND window, int command) {
  bool wasVisible;
  const bool show = command != SW_HIDE;
  {
    Hold h(State().lock);
    WndEntry* e = Find(window);
    if (e == nullptr) return 0;
    wasVisible = (e->style & WS_VISIBLE) != 0;
    if (wasVisible == show) return wasVisible ? 1 : 0;
  }
  // Sent before the style changes, so the window's own WS_VISIBLE still has the old value when the
  // handler starts.
  SendMessageW(window, WM_SHOWWINDOW, show ? 1 : 0, 0);
  if (!show) MoveFocusFrom(window);
  {
    Hold h(State().lock);
    WndEntry* e = Find(window);
    if (e == nullptr) return wasVisible ? 1 : 0;
    if (show)
      e->style |= WS_VISIBLE;
    else
      e->style &= ~WS_VISIBLE;
  }
  if (show) InvalidateRect(window, nullptr, 1);
  return wasVisible ? 1 : 0;
}

// 0 leaves no window with the focus. A dead or disabled window gives 0 and leaves the focus where
// it was; otherwise the answer is the previous focus, which may also be 0.
HWND SetFocus(HWND window) {
  HWND old;
  {
    Hold h(State().lock);
    WndState& s = State();
    old = s.focus;
    if (window != 0) {
      WndEntry* e = Find(window);
      if (e == nullptr || (e->style & WS_DISABLED) != 0) return 0;
    }
    if (window == old) return old;
    // Set before the messages, so GetFocus already names the new window when the old one receives
    // WM_KILLFOCUS.
    s.focus = window;
  }
  if (old != 0) SendMessageW(old, WM_KILLFOCUS, static_cast<WPARAM>(window), 0);
  // The old window may have moved the focus on; then this message is stale.
  if (window != 0 && GetFocus() == window) SendMessageW(window, WM_SETFOCUS, static_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() {
  Hold h(State().lock);
  return State().focus;
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  WINDOWPOS pos{window, insertAfter, x, y, cx, cy, flags};
  {
    Hold h(State().lock);
    WndEntry* e = Find(window);
    if (e == nullptr) return 0;
    if ((flags & SWP_NOMOVE) != 0) {
      pos.x = e->rect.left;
      pos.y = e->rect.top;
    }
    if ((flags & SWP_NOSIZE) != 0) {
      pos.cx = e->rect.right - e->rect.left;
      pos.cy = e->rect.bottom - e->rect.top;
    }
    pos.cx = std::max(pos.cx, 0);
    pos.cy = std::max(pos.cy, 0);
    const RECT next{pos.x, pos.y, pos.x + pos.cx, pos.y + pos.cy};
    // Adds the no-move and no-size flags where nothing changes. A window at 10, 10 of 50 by 20 set
    // to 10, 10, 50, 30 gets SWP_NOMOVE, so the default procedure sends WM_SIZE and no WM_MOVE.
    if (next.left == e->rect.left && next.top == e->rect.top) pos.flags |= SWP_NOMOVE;
    if (next.right - next.left == e->rect.right - e->rect.left && next.bottom - next.top == e->rect.bottom - e->rect.top)
      pos.flags |= SWP_NOSIZE;
    e->rect = next;
    if ((flags & SWP_NOZORDER) == 0)
      if (WndEntry* p = Find(e->parent)) {
        auto& c = p->children;
        // Taken out before the place is searched, so the position found is right for the list
        // without it.
        c.erase(std::remove(c.begin(), c.end(), window), c.end());
        auto at = c.begin();
        if (insertAfter == HWND_BOTTOM) {
          at = c.end();
        } else if (insertAfter != HWND_TOP && insertAfter != HWND_TOPMOST && insertAfter != HWND_NOTOPMOST) {
          at = std::find(c.begin(), c.end(), insertAfter);
          // One past insertAfter puts the window just below it; when insertAfter is no sibling the
          // window goes to the top.
          at = at == c.end() ? c.begin() : at + 1;
        }
        c.insert(at, window);
      }
  }
  if ((flags & SWP_SHOWWINDOW) != 0) ShowWindow(window, SW_SHOWNA);
  if ((flags & SWP_HIDEWINDOW) != 0) ShowWindow(window, SW_HIDE);
  if ((pos.flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE) || (flags & SWP_FRAMECHANGED) != 0)
    SendMessageW(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
  // A changed size repaints the whole window. After a mere move the pending update area still
  // holds, as it is in client coordinates.
  if ((flags & SWP_NOREDRAW) == 0 && (pos.flags & SWP_NOSIZE) == 0) InvalidateRect(window, nullptr, 1);
  return 1;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(window, 0, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint != 0 ? 0 : SWP_NOREDRAW));
}

BOOL GetWindowRect(HWND window, RECT* rect) {
  Hold h(State().lock);
  WndEntry* e = Find(window);
  if (e == nullptr || rect == nullptr) return 0;
  *rect = ScreenRect(window);
  return 1;
}

BOOL GetClientRect(HWND window, RECT* rect) {
  Hold h(State().lock);
  WndEntry* e = Find(window);
  if (e == nullptr || rect == nullptr) return 0;
  *rect = ClientOf(*e);
  return 1;
}

BOOL ScreenToClient(HWND window, POINT* point) {
  Hold h(State().lock);
  if (Find(window) == nullptr || point == nullptr) return 0;
  *point = FromScreen(window, *point);
  return 1;
}

BOOL ClientToScreen(HWND window, POINT* point) {
  Hold h(State().lock);
  if (Find(window) == nullptr || point == nullptr) return 0;
  *point = ToScreen(window, *point);
  return 1;
}

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  Hold h(State().lock);
  if ((from != 0 && Find(from) == nullptr) || (to != 0 && Find(to) == nullptr)) return 0;
  const auto map = [&](POINT p) {
    if (from != 0) p = ToScreen(from, p);
    return to != 0 ? FromScreen(to, p) : p;
  };
  for (UINT i = 0; points != nullptr && i < count; ++i) points[i] = map(points[i]);
  // The move of the client origin (a mirrored side's differs per point).
  const POINT o = map(POINT{0, 0});
  // Low word x, high word y: from a child at 10, 20 to its unmirrored parent gives 0x0014000A.
  // Failure answers 0, the same as no shift.
  return static_cast<int>(static_cast<uint32_t>(MAKELPARAM(o.x, o.y)));
}

BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) {
  Hold h(State().lock);
  WndEntry* e = Find(window);
  if (e == nullptr || placement == nullptr) return 0;
  *placement = WINDOWPLACEMENT{};
  placement->length = sizeof(WINDOWPLACEMENT);
  // Nothing is ever minimised or maximised here.
  placement->showCmd = (e->style & WS_VISIBLE) != 0 ? SW_SHOWNORMAL : SW_HIDE;
  placement->ptMinPosition = POINT{-1, -1};
  placement->ptMaxPosition = POINT{-1, -1};
  placement->rcNormalPosition = e->rect;
  return 1;
}

// Takes a point in parent's client coordinates and tests direct children, uppermost first. Outside
// the client area the answer is 0; inside it but on no accepted child it is parent itself.
HWND ChildWindowFromPointEx(HWND parent, POINT point, UINT flags) {
  Hold h(State().lock);
  WndEntry* p = Find(parent);
  if (p == nullptr) return 0;
  const RECT client = ClientOf(*p);
  if (point.x < client.left || point.x >= client.right || point.y < client.top || point.y >= client.bottom) return 0;
  for (HWND c : p->children) {
    WndEntry* e = Find(c);
    if (e == nullptr) continue;
    if ((flags & CWP_SKIPINVISIBLE) != 0 && (e->style & WS_VISIBLE) == 0) continue;
    if ((flags & CWP_SKIPDISABLED) != 0 && (e->style & WS_DISABLED) != 0) continue;
    if ((flags & CWP_SKIPTRANSPARENT) != 0 && (e->exStyle & WS_EX_TRANSPARENT) != 0) continue;
    if (point.x >= e->rect.left && point.x < e->rect.right && point.y >= e->rect.top && point.y < e->rect.bottom)
      return c;
  }
  return parent;
}

// ---------------------------------------------------------------------
// Painting requests.

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
  Hold h(State().lock);
  WndEntry* e = Find(window);
  if (e == nullptr) return 0;
  if (!e->redraw) return 1;
  RECT r = ClientOf(*e);
  if (rect != nullptr) {
    r = RECT{std::max(rect->left, r.left), std::max(rect->top, r.top), std::min(rect->right, r.right),
             std::min(rect->bottom, r.bottom)};
    if (Empty(r)) return 1;
  }
  // One rectangle holds the pending area: 0, 0, 10, 10 followed by 20, 20, 30, 30 becomes 0, 0,
  // 30, 30.
  e->update = e->hasUpdate ? Union(e->update, r) : r;
  // A request for the whole window counts even when the window has no size, so UpdateWindow can
  // still send it WM_PAINT.
  e->hasUpdate = !Empty(e->update) || rect == nullptr;
  e->erase = e->erase || erase != 0;
  return 1;
}

BOOL ValidateRect(HWND window, const RECT* rect) {
  Hold h(State().lock);
  WndEntry* e = Find(window);
  if (e == nullptr) return 0;
  // The update area is one rectangle: validating part of it keeps it whole
  // unless the part covers it.
  if (rect == nullptr || (rect->left <= e->update.left && rect->top <= e->update.top &&
                          rect->right >= e->update.right && rect->bottom >= e->update.bottom)) {
    e->hasUpdate = false;
    e->update = RECT{};
    e->erase = false;
  }
  return 1;
}

BOOL GetUpdateRect(HWND window, RECT* rect, BOOL) {
  Hold h(State().lock);
  WndEntry* e = Find(window);
  if (rect != nullptr) *rect = e != nullptr && e->hasUpdate ? e->update : RECT{};
  return e != nullptr && e->hasUpdate ? 1 : 0;
}

// Copies the geometry and the child list out, so the caller can walk the children without holding
// the lock. A handle in the copy may die meanwhile.
bool wnd_Geometry(HWND window, WndGeometry* out) {
  Hold h(State().lock);
  const WndEntry* e = Find(window);
  if (e == nullptr || out == nullptr) return false;
  out->parent = (e->style & WS_CHILD) != 0 ? e->parent : 0;
  out->rect = e->rect;
  out->style = e->style;
  out->exStyle = e->exStyle;
  out->children = e->children;
  return true;
}

uint32_t wnd_ClassBackground(HWND window) {
  Hold h(State().lock);
  const WndEntry* e = Find(window);
  const WndClass* c = e != nullptr ? FindClass(e->className, e->instance) : nullptr;
  return c != nullptr ? c->background : 0;
}

// Reads and clears the update in one locked step, so a request made afterwards, even by a paint
// handler, starts a new update and is not lost. For a dead window the outputs are left untouched.
bool wnd_TakeUpdate(HWND window, RECT* update, bool* erase) {
  Hold h(State().lock);
  WndEntry* e = Find(window);
  if (e == nullptr) return false;
  const bool pending = e->hasUpdate;
  *update = e->hasUpdate ? e->update : RECT{};
  *erase = e->erase;
  e->hasUpdate = false;
  e->update = RECT{};
  e->erase = false;
  return pending;
}

bool WND_TakeErase(HWND window) {
  Hold h(State().lock);
  WndEntry* e = Find(window);
  if (e == nullptr) return false;
  const bool erase = e->erase;
  e->erase = false;
  return erase;
}

// Sends WM_PAINT directly when something is pending and the window and its parents are visible; a
// hidden window keeps its update for later. The 1 says the window existed, not that it painted.
BOOL UpdateWindow(HWND window) {
  bool pending;
  {
    Hold h(State().lock);
    WndEntry* e = Find(window);
    if (e == nullptr) return 0;
    pending = e->hasUpdate && Visible(window);
  }
  if (pending) SendMessageW(window, WM_PAINT, 0, 0);
  return 1;
}

// Invalidates or validates the whole set first and paints afterwards, so the update areas are
// complete before the first paint handler runs. A region is not supported and gives 0.
BOOL RedrawWindow(HWND window, const RECT* rect, uint32_t region, UINT flags) {
  if (region != 0 || !IsWindow(window)) return 0;
  std::vector<HWND> tree{window};
  if ((flags & RDW_ALLCHILDREN) != 0 && (flags & RDW_NOCHILDREN) == 0) {
    Hold h(State().lock);
    for (size_t i = 0; i < tree.size(); ++i)
      if (WndEntry* e = Find(tree[i])) tree.insert(tree.end(), e->children.begin(), e->children.end());
  }
  for (size_t i = 0; i < tree.size(); ++i) {
    // The rectangle is the window's own; children take their whole area.
    const RECT* r = i == 0 ? rect : nullptr;
    if ((flags & RDW_INVALIDATE) != 0) InvalidateRect(tree[i], r, (flags & RDW_ERASE) != 0 ? 1 : 0);
    if ((flags & RDW_VALIDATE) != 0) ValidateRect(tree[i], r);
  }
  // A paint handler may destroy windows still in the list; UpdateWindow answers 0 for those.
  if ((flags & RDW_UPDATENOW) != 0)
    for (HWND t : tree) UpdateWindow(t);
  return 1;
}
