// The window tree's messages: their orders, subclassing, focus, placement,
// the queue, timers and painting requests.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/window/Window.h"

// Checks the window tree by recording the messages its windows receive and comparing whole
// sequences. Windows of the class LogWindow share one procedure, LogProc, which appends watched
// messages to the global log before passing them to the default procedure. A test names the
// messages it cares about first, then acts, then compares, clearing the log between phases. The
// fixture resets this shared state before a test, destroys the top windows afterwards and requires
// the window count to be back where it was. The probe functions do the same work from another
// library.
extern "C" HWND probe_MakeWindow(HWND parent);
extern "C" LRESULT probe_SubclassAndAsk(HWND window);
extern "C" BOOL probe_Destroy(HWND window);

namespace {

// One log entry. lParam is not kept, so sequences say nothing about it; wParam is enough to name
// the other window in focus messages.
struct Seen {
  HWND window;
  UINT message;
  WPARAM wParam;
  bool operator==(const Seen& o) const { return window == o.window && message == o.message && wParam == o.wParam; }
};

// Global because a window procedure has no other way to reach the running test.
std::vector<Seen> seen;
// Messages the log keeps; the rest pass unrecorded.
std::vector<UINT> watched;
// While nonzero, LogProc refuses WM_CREATE.
int refuseCreate = 0;

// Records first and acts second, so a message appears in the log in the order it arrived, before
// anything the default procedure sends in turn.
LRESULT LogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // A message listed twice in watched would be recorded twice.
  for (UINT m : watched)
    if (m == message) seen.push_back({window, message, wParam});
  // An answer of -1 to WM_CREATE makes CreateWindowExW give up and return 0.
  if (message == WM_CREATE && refuseCreate != 0) return -1;
  // The entry borrows WM_GETTEXTLENGTH as a marker; no such message is sent. It holds the first
  // child and whether that child is still a window, and it is written whether or not the message
  // is watched.
  if (message == WM_DESTROY) {
    // A window's procedure still reads its children while it goes.
    if (HWND child = GetWindow(window, GW_CHILD)) seen.push_back({child, WM_GETTEXTLENGTH, static_cast<WPARAM>(IsWindow(child))});
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

class WindowMessages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = LogProc;
    wc.lpszClassName = u"LogWindow";
    // Gives plain windows the extra bytes of a dialog, which the DWLP_ offsets in
    // LongsAndProperties need.
    wc.cbWndExtra = DLGWINDOWEXTRA;
    // CursorsMetricsAndArithmetic expects this arrow when no parent steps in.
    wc.hCursor = LoadCursorW(0, IDC_ARROW());
    RegisterClassW(&wc);
  }
  // The queue is emptied before the count is taken, and the log starts empty, because all of these
  // outlive a single test.
  void SetUp() override {
    seen.clear();
    watched.clear();
    refuseCreate = 0;
    WND_ClearQueue();
    windowsBefore = WND_WindowCount();
  }
  // A test may have destroyed some of these windows already; DestroyWindow then just returns 0.
  // Children are not listed since they go with their parents.
  void TearDown() override {
    for (HWND w : made) DestroyWindow(w);
    EXPECT_EQ(WND_WindowCount(), windowsBefore);
  }
  // Places the window at (100, 50) with 300 by 200 pixels, numbers the placement tests calculate
  // with. The handle is kept for TearDown even if creation was refused and it is 0.
  HWND Top(DWORD style = WS_VISIBLE, HWND owner = 0) {
    const HWND w = CreateWindowExW(0, u"LogWindow", u"top", style, 100, 50, 300, 200, owner, 0, 0, nullptr);
    made.push_back(w);
    return w;
  }
  // Names the class in lower case on purpose, so each child also tests that lookup ignores case.
  // The rectangle is in the parent's client coordinates and is turned into a width and a height;
  // for a child the menu argument carries the id.
  static HWND Child(HWND parent, int id, RECT r, DWORD style = WS_VISIBLE | WS_TABSTOP) {
    return CreateWindowExW(0, u"logwindow", u"child", WS_CHILD | style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, parent, static_cast<uintptr_t>(id), 0, nullptr);
  }
  size_t windowsBefore = 0;
  std::vector<HWND> made;
};

TEST_F(WindowMessages, CreationAndDestructionOrders) {
  watched = {WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY};
  const HWND top = Top();
  const HWND a = Child(top, 1, {0, 0, 10, 10});
  const HWND a1 = Child(a, 11, {0, 0, 5, 5});
  const HWND b = Child(top, 2, {10, 0, 20, 10});
  const HWND owned = Top(WS_VISIBLE, a);  // owned through the child by its top-level window
  EXPECT_EQ(GetWindow(owned, GW_OWNER), top);
  EXPECT_EQ(GetParent(owned), top);
  const std::vector<Seen> created{{top, WM_NCCREATE, 0}, {top, WM_CREATE, 0}, {a, WM_NCCREATE, 0},
                                  {a, WM_CREATE, 0},     {a1, WM_NCCREATE, 0}, {a1, WM_CREATE, 0},
                                  {b, WM_NCCREATE, 0},   {b, WM_CREATE, 0},    {owned, WM_NCCREATE, 0},
                                  {owned, WM_CREATE, 0}};
  EXPECT_EQ(seen, created);
  seen.clear();
  ASSERT_EQ(DestroyWindow(top), 1);
  // Owned windows first; then WM_DESTROY from the top down while the
  // children live, and the handles freed from the bottom up.
  const std::vector<Seen> destroyed{
      {owned, WM_DESTROY, 0}, {owned, WM_NCDESTROY, 0}, {top, WM_DESTROY, 0}, {a, WM_GETTEXTLENGTH, 1},
      {a, WM_DESTROY, 0},     {a1, WM_GETTEXTLENGTH, 1}, {b, WM_DESTROY, 0},   {a1, WM_DESTROY, 0},
      {a1, WM_NCDESTROY, 0},  {b, WM_NCDESTROY, 0},     {a, WM_NCDESTROY, 0}, {top, WM_NCDESTROY, 0}};
  // WM_DESTROY goes level by level, top, a, b, a1, and WM_NCDESTROY runs exactly backwards, a1, b,
  // a, top. The WM_GETTEXTLENGTH entries are LogProc's markers; their 1 shows the child was still
  // alive when its parent was told.
  EXPECT_EQ(seen, destroyed);
  for (HWND w : {top, a, a1, b, owned}) EXPECT_EQ(IsWindow(w), 0);
  // A dead handle is refused rather than destroyed twice.
  EXPECT_EQ(DestroyWindow(top), 0);

  // A procedure refusing WM_CREATE leaves no window behind.
  refuseCreate = 1;
  // Taken with all earlier windows gone, so a half-made window would show in the second count.
  const size_t count = WND_WindowCount();
  EXPECT_EQ(Top(), 0u);
  EXPECT_EQ(WND_WindowCount(), count);
  refuseCreate = 0;
  // Unknown classes, dead parents and children without parents are refused.
  EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", nullptr, 0, 0, 0, 1, 1, 0, 0, 0, nullptr), 0u);
  // top was destroyed above, so this is the dead parent; the next line is the missing one.
  EXPECT_EQ(Child(top, 3, {0, 0, 1, 1}), 0u);
  EXPECT_EQ(Child(0, 3, {0, 0, 1, 1}), 0u);
}

TEST_F(WindowMessages, ClassesTextAndDialogItems) {
  const HWND top = Top();
  const HWND edit = Child(top, 40, {0, 0, 10, 10});
  char16_t name[32];
  // The result counts characters without the terminator. With room for 4 the name is cut to 3
  // characters plus the terminator.
  EXPECT_EQ(GetClassNameW(edit, name, 32), 9);
  EXPECT_EQ(std::u16string(name), u"LogWindow");  // as registered, found without case
  EXPECT_EQ(GetClassNameW(edit, name, 4), 3);
  EXPECT_EQ(std::u16string(name), u"Log");
  WNDCLASSW again{};
  again.lpfnWndProc = LogProc;
  again.lpszClassName = u"LOGWINDOW";
  // Differs from the registered name in case alone, so it counts as a duplicate.
  EXPECT_EQ(RegisterClassW(&again), 0);
  EXPECT_EQ(UnregisterClassW(u"LogWindow", 0), 0);  // in use

  EXPECT_EQ(GetDlgItem(top, 40), edit);
  EXPECT_EQ(GetDlgCtrlID(edit), 40);
  EXPECT_EQ(GetWindowTextLengthW(edit), 5);
  EXPECT_EQ(SetDlgItemTextW(top, 40, u"überall"), 1);
  char16_t text[8];
  // "ü" is one UTF-16 unit, so the text has 7 units and fills the buffer of 8 exactly with its
  // terminator.
  EXPECT_EQ(GetDlgItemTextW(top, 40, text, 8), 7u);
  EXPECT_EQ(std::u16string(text), u"überall");
  EXPECT_EQ(GetDlgItemTextW(top, 99, text, 8), 0u);
  // A missing item still empties the buffer, so text from the call before cannot be mistaken for
  // its own.
  EXPECT_EQ(text[0], 0);

  // A value of 0 is ambiguous, so each row also fixes the translated flag. 4294967295 is the
  // largest unsigned value and one more fails; 2147483648 is already one too many for a signed
  // read. A sign in an unsigned read, trailing letters and empty text fail as well.
  struct IntCase {
    std::u16string text;
    BOOL isSigned;
    UINT value;
    BOOL translated;
  };
  const IntCase cases[] = {{u"42", 0, 42, 1},          {u"-7", 1, static_cast<UINT>(-7), 1},
                           {u"-7", 0, 0, 0},           {u"4294967295", 0, 4294967295u, 1},
                           {u"4294967296", 0, 0, 0},   {u"2147483648", 1, 0, 0},
                           {u"12a", 0, 0, 0},          {u"", 0, 0, 0}};
  for (const auto& c : cases) {
    SetDlgItemTextW(top, 40, c.text.c_str());
    // Neither 0 nor 1, so a call that leaves the flag untouched is noticed.
    BOOL ok = 2;
    EXPECT_EQ(GetDlgItemInt(top, 40, &ok, c.isSigned), c.value) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(ok, c.translated);
  }
  SetDlgItemInt(top, 40, static_cast<UINT>(-12), 1);
  EXPECT_EQ(GetDlgItemTextW(top, 40, text, 8), 3u);
  EXPECT_EQ(std::u16string(text), u"-12");
}

// Window longs: the dialog's extra bytes at their pointer-sized offsets,
// refused past the end; properties go with their window.
TEST_F(WindowMessages, LongsAndProperties) {
  const HWND top = Top();
  EXPECT_EQ(DWLP_USER, 16);
  // Returns the previous value, here 0 because the extra bytes start cleared. The number needs
  // more than 32 bits, so a store cut to 32 would not read back whole.
  EXPECT_EQ(SetWindowLongPtrW(top, DWLP_USER, 0x123456789AB), 0);
  EXPECT_EQ(SetWindowLongPtrW(top, DWLP_MSGRESULT, -5), 0);
  EXPECT_EQ(GetWindowLongPtrW(top, DWLP_USER), 0x123456789AB);
  EXPECT_EQ(GetWindowLongPtrW(top, DWLP_MSGRESULT), -5);
  // Eight bytes starting 7 before the end would reach one byte too far. The four-byte write at 4
  // before the end, below, just fits.
  EXPECT_EQ(SetWindowLongPtrW(top, DLGWINDOWEXTRA - 7, 1), 0);  // would run past the bytes
  EXPECT_EQ(GetWindowLongPtrW(top, DLGWINDOWEXTRA - 7), 0);
  EXPECT_EQ(SetWindowLongW(top, DLGWINDOWEXTRA - 4, 9), 0);
  EXPECT_EQ(GetWindowLongW(top, DLGWINDOWEXTRA - 4), 9);
  EXPECT_EQ(GetWindowLongPtrW(top, -100), 0);
  EXPECT_EQ(SetWindowLongPtrW(top, GWLP_USERDATA, 77), 0);
  EXPECT_EQ(GetWindowLongPtrW(top, GWLP_USERDATA), 77);
  EXPECT_EQ(GetWindowLongW(top, GWL_STYLE), static_cast<LONG>(WS_VISIBLE));
  EXPECT_EQ(SetWindowLongPtrW(top, GWLP_WNDPROC, 0), 0);  // a window always has a procedure

  int record = 0;
  // The property keeps the pointer as a plain number; record is neither read nor freed.
  const auto pointer = reinterpret_cast<uintptr_t>(&record);
  EXPECT_EQ(SetPropW(top, u"TEV_BITMAPTBL", pointer), 1);
  EXPECT_EQ(GetPropW(top, u"TEV_BITMAPTBL"), pointer);
  EXPECT_EQ(GetPropW(top, u"tev_bitmaptbl"), 0u);  // names keep their case
  // Removing hands the value back once; a second removal finds nothing and gives 0.
  EXPECT_EQ(RemovePropW(top, u"TEV_BITMAPTBL"), pointer);
  EXPECT_EQ(RemovePropW(top, u"TEV_BITMAPTBL"), 0u);
  EXPECT_EQ(SetPropW(top, nullptr, 1), 0);
  SetPropW(top, u"kept", 5);
  DestroyWindow(top);
  EXPECT_EQ(GetPropW(top, u"kept"), 0u);
  // A dead window takes no new properties either.
  EXPECT_EQ(SetPropW(top, u"kept", 5), 0);
}

std::vector<std::string> chain;
// What SetWindowLongPtrW returned when each subclass was installed. They are filled after the new
// procedure is already in place, so a message arriving in between would have nowhere to be
// forwarded.
WNDPROC firstPrevious = nullptr, secondPrevious = nullptr;

// Installed first and therefore reached second: the procedure installed last sees a message before
// the others.
LRESULT FirstSubclass(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_USER) chain.push_back("first");
  return CallWindowProcW(firstPrevious, w, m, wp, lp);
}

LRESULT SecondSubclass(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_USER) chain.push_back("second");
  if (m == WM_USER + 1) return 42;  // answered here, never reaches the class
  return CallWindowProcW(secondPrevious, w, m, wp, lp);
}

TEST_F(WindowMessages, SubclassesChainToTheClassProcedure) {
  watched = {WM_USER, WM_USER + 1};
  const HWND top = Top();
  firstPrevious = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FirstSubclass)));
  secondPrevious =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SecondSubclass)));
  EXPECT_EQ(firstPrevious, LogProc);
  EXPECT_EQ(secondPrevious, FirstSubclass);
  chain.clear();
  SendMessageW(top, WM_USER, 3, 0);
  EXPECT_EQ(chain, (std::vector<std::string>{"second", "first"}));
  // The class procedure saw the message once, at the end of the chain, with wParam unchanged.
  EXPECT_EQ(seen, (std::vector<Seen>{{top, WM_USER, 3}}));
  EXPECT_EQ(SendMessageW(top, WM_USER + 1, 0, 0), 42);
  // WM_USER + 1 is watched too, so an unchanged count proves that it stopped at SecondSubclass.
  EXPECT_EQ(seen.size(), 1u);
  // Taking the subclass out restores the class procedure.
  SetWindowLongPtrW(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(firstPrevious));
  chain.clear();
  SendMessageW(top, WM_USER, 4, 0);
  EXPECT_TRUE(chain.empty());
  EXPECT_EQ(SendMessageW(0x7FFFFFF0u, WM_USER, 0, 0), 0);
}

// A window made in one library is found, subclassed and destroyed from
// another, through the one tree in libuser32.so.
TEST_F(WindowMessages, WindowsCrossLibraries) {
  const HWND top = Top();
  const HWND made = probe_MakeWindow(top);
  ASSERT_NE(made, 0u);
  EXPECT_EQ(GetParent(made), top);
  EXPECT_EQ(GetDlgItem(top, 7), made);
  EXPECT_EQ(GetWindowLongW(made, GWL_HINSTANCE), 0x7100000);
  EXPECT_EQ(SendMessageW(made, WM_USER, 1, 0), 101);
  // The subclass doubles the window's answer: 105 becomes 210.
  EXPECT_EQ(probe_SubclassAndAsk(made), 2 * 105);
  // It stays installed after the probe call returns, so the question answered with 101 above now
  // gives 202.
  EXPECT_EQ(SendMessageW(made, WM_USER, 1, 0), 202);
  EXPECT_EQ(probe_Destroy(made), 1);
  EXPECT_EQ(IsWindow(made), 0);
  EXPECT_EQ(GetDlgItem(top, 7), 0u);
}

TEST_F(WindowMessages, FocusMovesKillBeforeSet) {
  watched = {WM_SETFOCUS, WM_KILLFOCUS, WM_ENABLE, WM_SHOWWINDOW};
  const HWND top = Top();
  const HWND a = Child(top, 1, {0, 0, 10, 10});
  const HWND b = Child(top, 2, {10, 0, 20, 10});
  // Visible and enabled but without WS_TABSTOP, so it is never picked when the focus has to move
  // on.
  const HWND noStop = Child(top, 3, {20, 0, 30, 10}, WS_VISIBLE);
  const HWND c = Child(top, 4, {30, 0, 40, 10});
  // SetFocus returns the window that had the focus before, 0 for none.
  EXPECT_EQ(SetFocus(a), 0u);
  EXPECT_EQ(SetFocus(b), a);
  // WM_KILLFOCUS names the window gaining the focus in wParam, and WM_SETFOCUS the one losing it.
  EXPECT_EQ(seen, (std::vector<Seen>{{a, WM_SETFOCUS, 0}, {a, WM_KILLFOCUS, b}, {b, WM_SETFOCUS, a}}));
  seen.clear();

  // Disabling the focused control moves the focus to the next tab stop
  // (skipping one that is none) before WM_ENABLE.
  EXPECT_EQ(EnableWindow(b, 0), 0);
  EXPECT_EQ(GetFocus(), c);
  EXPECT_EQ(seen, (std::vector<Seen>{{b, WM_KILLFOCUS, c}, {c, WM_SETFOCUS, b}, {b, WM_ENABLE, 0}}));
  // The result is the earlier state, 1 for already disabled. The call above therefore gave 0.
  EXPECT_EQ(EnableWindow(b, 0), 1);
  EXPECT_EQ(SetFocus(b), 0u);  // a disabled window takes no focus
  EXPECT_EQ(GetFocus(), c);
  seen.clear();
  // Hiding it wraps round to the first tab stop.
  EXPECT_EQ(ShowWindow(c, SW_HIDE), 1);
  EXPECT_EQ(GetFocus(), a);
  // Here the order is the other way round from disabling: WM_SHOWWINDOW comes before the focus
  // moves. The search wraps past the end to a, since b is still disabled.
  EXPECT_EQ(seen, (std::vector<Seen>{{c, WM_SHOWWINDOW, 0}, {c, WM_KILLFOCUS, a}, {a, WM_SETFOCUS, c}}));
  EXPECT_EQ(IsWindowVisible(c), 0);
  EXPECT_EQ(ShowWindow(c, SW_HIDE), 0);
  // The last tab stop going leaves the focus with the parent.
  EXPECT_EQ(EnableWindow(a, 0), 0);
  // Nothing is left to take it: a and b are disabled, c is hidden and noStop is no tab stop.
  EXPECT_EQ(GetFocus(), top);
  EXPECT_EQ(GetNextDlgTabItem(top, 0, 0), 0u);
  EnableWindow(a, 1);
  ShowWindow(c, SW_SHOW);
  // With b still disabled, a and c are the two candidates, so forwards and backwards from a both
  // lead to c.
  EXPECT_EQ(GetNextDlgTabItem(top, a, 0), c);
  EXPECT_EQ(GetNextDlgTabItem(top, a, 1), c);
  EXPECT_EQ(GetNextDlgTabItem(top, noStop, 0), c);
  // A parent hidden hides its children; destroying the focus clears it.
  ShowWindow(top, SW_HIDE);
  // The child's own visible style is unchanged; visibility also depends on its parents, and
  // showing top brings it back.
  EXPECT_EQ(IsWindowVisible(a), 0);
  ShowWindow(top, SW_SHOW);
  SetFocus(a);
  DestroyWindow(a);
  // Unlike disabling or hiding, destroying does not hand the focus to another window.
  EXPECT_EQ(GetFocus(), 0u);
}

TEST_F(WindowMessages, PlacementAndHitTesting) {
  watched = {WM_MOVE, WM_SIZE};
  const HWND top = Top();
  const HWND a = Child(top, 1, {10, 20, 110, 70});
  const HWND inner = Child(a, 2, {5, 5, 25, 25});
  RECT r;
  ASSERT_EQ(GetWindowRect(inner, &r), 1);
  // The offsets add up along the parents: 100 + 10 + 5 = 115 and 50 + 20 + 5 = 75. The right edge
  // is 115 + 20 = 135.
  EXPECT_EQ(r.left, 115);
  EXPECT_EQ(r.top, 75);
  EXPECT_EQ(r.right, 135);
  POINT p{120, 80};
  ScreenToClient(inner, &p);
  EXPECT_EQ(p.x, 5);
  EXPECT_EQ(p.y, 5);
  POINT pts[2] = {{0, 0}, {1, 2}};
  // Besides converting the points it returns the shift, x in the low word and y in the high word:
  // 10 + 5 = 15 and 20 + 5 = 25. Point (1, 2) thus becomes (16, 27).
  const int moved = MapWindowPoints(inner, top, pts, 2);
  EXPECT_EQ(LOWORD(static_cast<uint32_t>(moved)), 15);
  EXPECT_EQ(HIWORD(static_cast<uint32_t>(moved)), 25);
  EXPECT_EQ(pts[1].x, 16);
  EXPECT_EQ(pts[1].y, 27);

  EXPECT_EQ(MoveWindow(a, 12, 20, 50, 40, 1), 1);
  EXPECT_EQ(seen, (std::vector<Seen>{{a, WM_MOVE, 0}, {a, WM_SIZE, 0}}));
  seen.clear();
  // SWP_NOMOVE makes the two 99s meaningless, so WM_SIZE comes without WM_MOVE.
  SetWindowPos(a, 0, 99, 99, 7, 7, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(seen, (std::vector<Seen>{{a, WM_SIZE, 0}}));
  GetClientRect(a, &r);
  EXPECT_EQ(r.right, 7);
  EXPECT_EQ(r.left, 0);
  WINDOWPLACEMENT wp{};
  ASSERT_EQ(GetWindowPlacement(a, &wp), 1);
  EXPECT_EQ(wp.length, sizeof(WINDOWPLACEMENT));
  EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWNORMAL));
  EXPECT_EQ(wp.rcNormalPosition.left, 12);
  // In the parent's coordinates: top 20 plus the new height 7. The left edge is still the 12 from
  // MoveWindow.
  EXPECT_EQ(wp.rcNormalPosition.bottom, 27);

  // Overlapping children: the top of the z-order is hit first, and each
  // skip flag passes over its kind.
  const HWND under = Child(top, 3, {0, 0, 50, 50});
  // Visible, disabled and transparent at once, so one window serves the rows for two skip flags.
  const HWND over = CreateWindowExW(WS_EX_TRANSPARENT, u"LogWindow", nullptr, WS_CHILD | WS_VISIBLE | WS_DISABLED, 0,
                                    0, 50, 50, top, 4, 0, nullptr);
  SetWindowPos(over, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  const HWND hidden = Child(top, 5, {0, 0, 50, 50}, 0);
  SetWindowPos(hidden, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  struct HitCase {
    UINT flags;
    HWND expected;
  };
  // At (1, 1) the order from the top is hidden, over, under; the child a starts at (12, 20) and is
  // not hit. Skipping invisible windows uncovers over, and skipping disabled or transparent ones
  // as well uncovers under.
  const HitCase hits[] = {{CWP_ALL, hidden},
                          {CWP_SKIPINVISIBLE, over},
                          {CWP_SKIPINVISIBLE | CWP_SKIPDISABLED, under},
                          {CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT, under}};
  for (const auto& h : hits) EXPECT_EQ(ChildWindowFromPointEx(top, POINT{1, 1}, h.flags), h.expected) << h.flags;
  // Inside the client area but on no child, the answer is the parent. The next point has x = 300,
  // the first column outside a width of 300, and gives 0.
  EXPECT_EQ(ChildWindowFromPointEx(top, POINT{290, 190}, CWP_ALL), top);
  EXPECT_EQ(ChildWindowFromPointEx(top, POINT{300, 1}, CWP_ALL), 0u);
  EXPECT_EQ(GetWindow(top, GW_CHILD), hidden);
  EXPECT_EQ(GetWindow(hidden, GW_HWNDNEXT), over);
  SetWindowPos(hidden, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(GetWindow(under, GW_HWNDLAST), hidden);
  EXPECT_EQ(GetWindow(hidden, GW_HWNDFIRST), over);
}

// Ids the timer procedure was called with, in order.
std::vector<UINT_PTR> fired;
void TimerCallback(HWND, UINT, UINT_PTR id, DWORD) { fired.push_back(id); }

LRESULT Reposter(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  // Each message posts the next until the count runs out.
  if (m == WM_APP && wp > 0) PostMessageW(w, WM_APP, wp - 1, 0);
  return LogProc(w, m, wp, lp);
}

TEST_F(WindowMessages, PostedMessagesAndTimers) {
  watched = {WM_APP, WM_TIMER, WM_USER};
  const HWND top = Top();
  const HWND other = Top();
  SetWindowLongPtrW(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Reposter));
  EXPECT_EQ(PostMessageW(top, WM_APP, 2, 0), 1);
  EXPECT_EQ(PostMessageW(other, WM_USER, 9, 0), 1);
  EXPECT_TRUE(seen.empty());  // nothing runs until the queue is drained
  MSG m{};
  // The window filter passes over the message for top queued ahead of it, and PM_NOREMOVE leaves
  // this one for the pump to count.
  EXPECT_EQ(PeekMessageW(&m, other, 0, 0, PM_NOREMOVE), 1);
  EXPECT_EQ(m.message, WM_USER);
  // Two messages were posted here and two more by Reposter while pumping. The reposted ones join
  // the end of the queue, so the one for other runs before them.
  EXPECT_EQ(WND_PumpMessages(), 4u);
  EXPECT_EQ(seen, (std::vector<Seen>{{top, WM_APP, 2}, {other, WM_USER, 9}, {top, WM_APP, 1}, {top, WM_APP, 0}}));
  EXPECT_EQ(PeekMessageW(&m, 0, 0, 0, PM_REMOVE), 0);

  // A quit waits for its loop; a dead window's messages are dropped.
  PostQuitMessage(3);
  PostMessageW(other, WM_USER, 1, 0);
  DestroyWindow(other);
  EXPECT_EQ(PostMessageW(other, WM_USER, 1, 0), 0);
  // The message for the destroyed window is gone, and the quit is neither counted nor taken by the
  // pump; a peek for WM_QUIT still finds it with the exit code.
  EXPECT_EQ(WND_PumpMessages(), 0u);
  ASSERT_EQ(PeekMessageW(&m, 0, WM_QUIT, WM_QUIT, PM_REMOVE), 1);
  EXPECT_EQ(m.wParam, 3u);

  // Timers fire on the clock the caller moves; a timer falling behind has
  // one WM_TIMER queued, never more.
  seen.clear();
  // For a timer with a window the result signals success and is not the id 5.
  EXPECT_EQ(SetTimer(top, 5, 100, nullptr), 1u);
  EXPECT_EQ(WND_Tick(99), 0u);
  EXPECT_EQ(WND_Tick(1), 1u);
  // The clock goes from 100 to 450 and passes 200, 300 and 400, but the WM_TIMER from 100 has not
  // been pumped yet, so nothing new is queued.
  EXPECT_EQ(WND_Tick(350), 0u);
  WND_PumpMessages();
  EXPECT_EQ(seen, (std::vector<Seen>{{top, WM_TIMER, 5}}));
  EXPECT_EQ(WND_Tick(50), 1u);  // the next period, 500
  EXPECT_EQ(KillTimer(top, 5), 1);
  EXPECT_EQ(WND_PumpMessages(), 0u);  // its pending WM_TIMER went with it
  EXPECT_EQ(KillTimer(top, 5), 0);

  // A timer procedure is called by the dispatch; a posted WM_TIMER naming
  // a procedure no timer was set with calls nothing.
  fired.clear();
  // Without a window the id passed in does not count; a fresh one is returned, and KillTimer needs
  // that one.
  const UINT_PTR id = SetTimer(0, 0, 10, TimerCallback);
  EXPECT_NE(id, 0u);
  WND_Tick(10);
  WND_PumpMessages();
  EXPECT_EQ(fired, (std::vector<UINT_PTR>{id}));
  PostMessageW(0, WM_TIMER, 999, reinterpret_cast<LPARAM>(TimerCallback));
  WND_PumpMessages();
  // 999 is no timer's id, so the procedure named in lParam is not called.
  EXPECT_EQ(fired.size(), 1u);
  KillTimer(0, id);
  // A window's timers end with it.
  SetTimer(top, 6, 10, nullptr);
  DestroyWindow(top);
  EXPECT_EQ(WND_Tick(20), 0u);
  EXPECT_EQ(SetTimer(top, 6, 10, nullptr), 0u);
}

// A message waits for the thread that made its window: another thread's
// pump leaves it alone.
TEST_F(WindowMessages, MessagesWaitForTheirWindowsThread) {
  watched = {WM_APP};
  HWND theirs = 0;
  // Joined before theirs is read, so no lock is needed. The window outlives the thread that made
  // it.
  std::thread maker([&] { theirs = CreateWindowExW(0, u"LogWindow", nullptr, 0, 0, 0, 1, 1, 0, 0, 0, nullptr); });
  maker.join();
  ASSERT_NE(theirs, 0u);
  const HWND mine = Top();
  PostMessageW(theirs, WM_APP, 1, 0);
  PostMessageW(mine, WM_APP, 2, 0);
  EXPECT_EQ(WND_PumpMessages(), 1u);
  EXPECT_EQ(seen, (std::vector<Seen>{{mine, WM_APP, 2}}));
  MSG m{};
  // Asking for the window by its handle does not help: from this thread its message stays out of
  // sight.
  EXPECT_EQ(PeekMessageW(&m, theirs, 0, 0, PM_NOREMOVE), 0);
  size_t theirsRan = 0;
  std::thread pump([&] { theirsRan = WND_PumpMessages(); });
  pump.join();
  EXPECT_EQ(theirsRan, 1u);
  EXPECT_EQ(seen.back(), (Seen{theirs, WM_APP, 1}));
  // Not made by Top, so TearDown would not destroy it and the window count would be off.
  DestroyWindow(theirs);
}

TEST_F(WindowMessages, PaintRequests) {
  watched = {WM_PAINT};
  const HWND top = Top();
  const HWND a = Child(top, 1, {0, 0, 40, 40});
  RECT r;
  // Clears any update area left from creation, so the rectangles below come from this test alone.
  ValidateRect(top, nullptr);
  ValidateRect(a, nullptr);
  EXPECT_EQ(GetUpdateRect(a, &r, 0), 0);
  const RECT part{5, 5, 10, 10};
  InvalidateRect(a, &part, 1);
  const RECT more{8, 2, 60, 12};  // cut to the client area
  InvalidateRect(a, &more, 0);
  // The update area is the box around both requests: (5, 5, 10, 10) and (8, 2, 60, 12), the latter
  // cut at 40, give (5, 2, 40, 12).
  ASSERT_EQ(GetUpdateRect(a, &r, 0), 1);
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.top, 2);
  EXPECT_EQ(r.right, 40);
  EXPECT_EQ(r.bottom, 12);
  // The first request asked for erasing and the second did not, which does not withdraw it. Taking
  // the flag clears it, so the next call gives false.
  EXPECT_TRUE(WND_TakeErase(a));
  EXPECT_FALSE(WND_TakeErase(a));
  // Sends WM_PAINT directly without the queue, and sends nothing when no update area is left, as
  // the second call shows.
  UpdateWindow(a);
  EXPECT_EQ(seen, (std::vector<Seen>{{a, WM_PAINT, 0}}));
  EXPECT_EQ(GetUpdateRect(a, &r, 0), 0);  // the default paint validated it
  UpdateWindow(a);
  EXPECT_EQ(seen.size(), 1u);

  seen.clear();
  RedrawWindow(top, nullptr, 0, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  // The parent paints before its child.
  EXPECT_EQ(seen, (std::vector<Seen>{{top, WM_PAINT, 0}, {a, WM_PAINT, 0}}));
  EXPECT_EQ(RedrawWindow(top, nullptr, 5, RDW_INVALIDATE), 0);
  // With redrawing switched off nothing is asked for.
  SendMessageW(a, WM_SETREDRAW, 0, 0);
  InvalidateRect(a, nullptr, 1);
  // A request made while redrawing is off is lost rather than saved up, so a new one is needed
  // after switching it on.
  EXPECT_EQ(GetUpdateRect(a, &r, 0), 0);
  SendMessageW(a, WM_SETREDRAW, 1, 0);
  InvalidateRect(a, nullptr, 1);
  EXPECT_EQ(GetUpdateRect(a, &r, 0), 1);
}

// The default procedure of a child offers WM_SETCURSOR to its parent first, and wParam still names
// the child. Comparing it with w tells such a message from the parent's own; returning 1 keeps the
// child from setting its class cursor.
LRESULT HandParent(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_SETCURSOR && static_cast<HWND>(wp) != w) {
    SetCursor(LoadCursorW(0, IDC_HAND()));
    return 1;
  }
  return LogProc(w, m, wp, lp);
}

TEST_F(WindowMessages, CursorsMetricsAndArithmetic) {
  const HCURSOR hand = LoadCursorW(0, IDC_HAND());
  EXPECT_NE(hand, 0u);
  // Stock cursors are shared: loading one again gives the same handle.
  EXPECT_EQ(LoadCursorW(0, IDC_HAND()), hand);
  EXPECT_EQ(LoadCursorW(0, MAKEINTRESOURCEW(1)), 0u);
  const HWND top = Top();
  const HWND a = Child(top, 1, {0, 0, 4, 4});
  // Starts from no cursor, so the arrow below must come from the message.
  SetCursor(0);
  // A child's cursor is its class's unless the parent decides.
  SendMessageW(a, WM_SETCURSOR, a, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(GetCursor(), LoadCursorW(0, IDC_ARROW()));
  SetWindowLongPtrW(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(HandParent));
  SendMessageW(a, WM_SETCURSOR, a, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(GetCursor(), hand);

  EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
  EXPECT_EQ(GetSystemMetrics(SM_CYICON), 32);
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), 0xFFFFFFu);
  // Colours are stored as 0x00BBGGRR, so this is blue D7, green 78, red 00.
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), 0xD77800u);
  struct MulCase {
    int a, b, c, expected;
  };
  // Halves round away from zero: 30 / 4 = 7.5 gives 8 and -5 / 2 gives -3, while 7 / 3 gives 2. A
  // zero divisor or a result too big for an int gives -1. INT32_MAX * 2 / 2 must come back whole,
  // so the product needs more than 32 bits.
  const MulCase cases[] = {{10, 3, 4, 8},    {-10, 3, 4, -8}, {10, -3, -4, 8}, {5, 1, 2, 3},
                           {-5, 1, 2, -3},   {7, 1, 3, 2},    {1, 1, 0, -1},   {INT32_MAX, 2, 1, -1},
                           {INT32_MAX, 2, 2, INT32_MAX},     {8, 96, 72, 11}};
  for (const auto& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

}  // namespace
