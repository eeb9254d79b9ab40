// The posted-message queues, timers on the stand-in's own clock, cursors,
// system metrics and colours.  A message waits for the thread that made
// its window (a thread message for the thread that posted it): a pump runs
// only its own thread's messages, so a box shown on a job's thread never
// dispatches the interface's windows.  A script drains the queue after
// each step.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/window/Window.h"
#include "platform/window/WindowInternal.h"

namespace {

struct WndTimer {
  HWND window;
  UINT_PTR id;
  UINT elapse;
  uint64_t due;
  TIMERPROC proc;
  std::thread::id thread;
};

struct Queued {
  MSG msg;
  std::thread::id thread;
};

struct QueueState {
  std::recursive_mutex lock;
  std::deque<Queued> queue;
  std::vector<WndTimer> timers;
  uint64_t now = 0;
  UINT_PTR nextThreadTimer = 0x7FF0;
  HCURSOR cursor = 0;
};

QueueState& Q() {
  static QueueState s;
  return s;
}

using Hold = std::lock_guard<std::recursive_mutex>;

// The system's shortest timer: a zero elapse would fire on every tick.
constexpr UINT kMinimumElapse = 10;
// A window that posts itself a message for every one it gets would keep
// the pump going for ever; a pump stops after this many.
constexpr size_t kPumpLimit = 100000;

bool Matches(const Queued& q, HWND window, UINT first, UINT last) {
  if (q.thread != std::this_thread::get_id()) return false;
  const MSG& m = q.msg;
  if (window != 0 && m.hwnd != window && IsChild(window, m.hwnd) == 0) return false;
  if (first == 0 && last == 0) return true;
  return m.message >= first && m.message <= last;
}

bool TimerQueued(const WndTimer& t) {
  for (const Queued& q : Q().queue)
    if (q.msg.message == WM_TIMER && q.msg.hwnd == t.window && q.msg.wParam == t.id) return true;
  return false;
}

}  // namespace

void wnd_ForgetTimers(const std::vector<HWND>& windows) {
  Hold h(Q().lock);
  auto& t = Q().timers;
  t.erase(std::remove_if(t.begin(), t.end(),
                         [&](const WndTimer& x) {
                           return std::find(windows.begin(), windows.end(), x.window) != windows.end();
                         }),
          t.end());
}

void wnd_ForgetMessages(const std::vector<HWND>& windows) {
  Hold h(Q().lock);
  auto& q = Q().queue;
  q.erase(std::remove_if(q.begin(), q.end(),
                         [&](const Queued& m) {
                           return m.msg.hwnd != 0 &&
                                  std::find(windows.begin(), windows.end(), m.msg.hwnd) != windows.end();
                         }),
          q.end());
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const std::thread::id thread = window != 0 ? wnd_Thread(window) : std::this_thread::get_id();
  if (thread == std::thread::id()) return 0;
  Hold h(Q().lock);
  Q().queue.push_back({MSG{window, message, wParam, lParam, static_cast<DWORD>(Q().now), POINT{0, 0}}, thread});
  return 1;
}

void PostQuitMessage(int exitCode) { PostMessageW(0, WM_QUIT, static_cast<WPARAM>(static_cast<intptr_t>(exitCode)), 0); }

BOOL PeekMessageW(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
  if (msg == nullptr) return 0;
  Hold h(Q().lock);
  auto& q = Q().queue;
  for (auto it = q.begin(); it != q.end(); ++it) {
    if (!Matches(*it, window, first, last)) continue;
    *msg = it->msg;
    if ((remove & PM_REMOVE) != 0) q.erase(it);
    return 1;
  }
  return 0;
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (msg == nullptr) return 0;
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    // Only a procedure a live timer was set with is called: a posted
    // WM_TIMER names it by a bare number.
    TIMERPROC proc = nullptr;
    {
      Hold h(Q().lock);
      for (const WndTimer& t : Q().timers)
        if (t.window == msg->hwnd && t.id == msg->wParam && reinterpret_cast<LPARAM>(t.proc) == msg->lParam)
          proc = t.proc;
    }
    if (proc != nullptr) proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
    return 0;
  }
  return msg->hwnd != 0 ? SendMessageW(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

BOOL TranslateMessage(const MSG*) { return 0; }

size_t WND_PumpMessages() {
  size_t done = 0;
  while (done < kPumpLimit) {
    MSG m{};
    {
      Hold h(Q().lock);
      auto& q = Q().queue;
      const std::thread::id self = std::this_thread::get_id();
      auto it = std::find_if(q.begin(), q.end(),
                             [&](const Queued& x) { return x.thread == self && x.msg.message != WM_QUIT; });
      if (it == q.end()) break;
      m = it->msg;
      q.erase(it);
    }
    DispatchMessageW(&m);
    ++done;
  }
  return done;
}

void WND_ClearQueue() {
  Hold h(Q().lock);
  auto& q = Q().queue;
  const std::thread::id self = std::this_thread::get_id();
  q.erase(std::remove_if(q.begin(), q.end(), [&](const Queued& x) { return x.thread == self; }), q.end());
}

// ---------------------------------------------------------------------
// Timers.

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  const std::thread::id thread = window != 0 ? wnd_Thread(window) : std::this_thread::get_id();
  if (thread == std::thread::id()) return 0;
  Hold h(Q().lock);
  QueueState& s = Q();
  elapse = std::max(elapse, kMinimumElapse);
  if (window == 0) {
    id = ++s.nextThreadTimer;
    if (id == 0) id = s.nextThreadTimer = 0x7FF1;
  }
  for (WndTimer& t : s.timers)
    if (t.window == window && t.id == id) {
      t = WndTimer{window, id, elapse, s.now + elapse, proc, thread};
      return window != 0 ? 1 : id;
    }
  s.timers.push_back(WndTimer{window, id, elapse, s.now + elapse, proc, thread});
  return window != 0 ? 1 : id;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  Hold h(Q().lock);
  auto& t = Q().timers;
  // A thread's own timers are its own: another thread's id is not found.
  auto it = std::find_if(t.begin(), t.end(), [&](const WndTimer& x) {
    return x.window == window && x.id == id && (window != 0 || x.thread == std::this_thread::get_id());
  });
  if (it == t.end()) return 0;
  t.erase(it);
  // Its WM_TIMER, if one waits, is no longer due.
  auto& q = Q().queue;
  q.erase(std::remove_if(q.begin(), q.end(),
                         [&](const Queued& m) {
                           return m.msg.message == WM_TIMER && m.msg.hwnd == window && m.msg.wParam == id;
                         }),
          q.end());
  return 1;
}

size_t WND_Tick(UINT milliseconds) {
  Hold h(Q().lock);
  QueueState& s = Q();
  s.now += milliseconds;
  size_t posted = 0;
  for (WndTimer& t : s.timers) {
    if (t.due > s.now) continue;
    // Missed periods collapse into one message, as on a busy system.
    t.due += ((s.now - t.due) / t.elapse + 1) * t.elapse;
    if (TimerQueued(t)) continue;
    s.queue.push_back({MSG{t.window, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), static_cast<DWORD>(s.now),
                           POINT{0, 0}},
                       t.thread});
    ++posted;
  }
  return posted;
}

DWORD WND_Now() {
  Hold h(Q().lock);
  return static_cast<DWORD>(Q().now);
}

// ---------------------------------------------------------------------
// Cursors, metrics and colours.

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  if (instance != 0 || !IS_INTRESOURCE(name)) return 0;
  const uintptr_t id = reinterpret_cast<uintptr_t>(name);
  switch (id) {
    case IDC_ARROW_ID:
    case IDC_IBEAM_ID:
    case IDC_WAIT_ID:
    case IDC_HAND_ID:
      // The system's cursors are shared objects: the same handle each time.
      return static_cast<HCURSOR>(0x30000 + id);
    default: return 0;
  }
}

HCURSOR SetCursor(HCURSOR cursor) {
  Hold h(Q().lock);
  const HCURSOR old = Q().cursor;
  Q().cursor = cursor;
  return old;
}

HCURSOR GetCursor() {
  Hold h(Q().lock);
  return Q().cursor;
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: return 1024;
    case SM_CYSCREEN: return 768;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 17;
    case SM_CYCAPTION: return 23;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXICON:
    case SM_CYICON: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    default: return 0;
  }
}

DWORD GetSysColor(int index) {
  constexpr auto rgb = [](uint32_t r, uint32_t g, uint32_t b) -> DWORD { return r | g << 8 | b << 16; };
  switch (index) {
    case COLOR_SCROLLBAR: return rgb(200, 200, 200);
    case COLOR_BACKGROUND: return rgb(58, 110, 165);
    case COLOR_ACTIVECAPTION: return rgb(10, 36, 106);
    case COLOR_INACTIVECAPTION: return rgb(128, 128, 128);
    case COLOR_MENU:
    case COLOR_MENUBAR: return rgb(240, 240, 240);
    case COLOR_WINDOW: return rgb(255, 255, 255);
    case COLOR_WINDOWFRAME: return rgb(100, 100, 100);
    case COLOR_MENUTEXT:
    case COLOR_WINDOWTEXT: return rgb(0, 0, 0);
    case COLOR_CAPTIONTEXT: return rgb(255, 255, 255);
    case COLOR_ACTIVEBORDER: return rgb(180, 180, 180);
    case COLOR_INACTIVEBORDER: return rgb(244, 247, 252);
    case COLOR_APPWORKSPACE: return rgb(171, 171, 171);
    case COLOR_INACTIVECAPTIONTEXT: return rgb(212, 208, 200);
    case COLOR_GRADIENTACTIVECAPTION: return rgb(166, 202, 240);
    case COLOR_GRADIENTINACTIVECAPTION: return rgb(192, 192, 192);
    case COLOR_MENUHILIGHT: return rgb(51, 153, 255);
    case COLOR_HIGHLIGHT: return rgb(0, 120, 215);
    case COLOR_HIGHLIGHTTEXT: return rgb(255, 255, 255);
    case COLOR_BTNFACE: return rgb(240, 240, 240);
    case COLOR_BTNSHADOW: return rgb(160, 160, 160);
    case COLOR_GRAYTEXT: return rgb(109, 109, 109);
    case COLOR_BTNTEXT: return rgb(0, 0, 0);
    case COLOR_BTNHIGHLIGHT: return rgb(255, 255, 255);
    case COLOR_3DDKSHADOW: return rgb(105, 105, 105);
    case COLOR_3DLIGHT: return rgb(227, 227, 227);
    case COLOR_INFOTEXT: return rgb(0, 0, 0);
    case COLOR_INFOBK: return rgb(255, 255, 225);
    case COLOR_HOTLIGHT: return rgb(0, 102, 204);
    default: return 0;
  }
}

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const int64_t p = static_cast<int64_t>(a) * b;
  int64_t q = p / c;
  const int64_t r = p % c;
  // Half away from zero: a remainder of at least half the divisor rounds
  // the quotient outward, on the side of the exact result's sign.
  if ((r < 0 ? -r : r) * 2 >= (c < 0 ? -static_cast<int64_t>(c) : c)) q += ((p < 0) != (c < 0)) ? -1 : 1;
  if (q > INT32_MAX || q < INT32_MIN) return -1;
  return static_cast<int>(q);
}
