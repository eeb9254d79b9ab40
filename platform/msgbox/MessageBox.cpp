// Recorded message boxes with scripted or configured answers.
#include "platform/msgbox/MessageBox.h"

#include <deque>
#include <map>
#include <mutex>

#include "platform/codepage/CodePage.h"
#include "platform/window/Controls.h"
#include "platform/window/Dialog.h"

namespace {

// The lock guards all three members. Script entries are used up one per box, while configured
// answers stay until MSGB_Clear; their key is the button set, type & 0xF.
struct State {
  std::mutex lock;
  std::vector<MSGB_Record> shown;
  std::deque<int> script;
  std::map<UINT, int> answers;
};

State& state() {
  static State s;
  return s;
}

// Expects the button set alone, without icon or style bits; MB_OK and MB_OKCANCEL both take the
// default branch.
int DefaultFor(UINT buttons) {
  switch (buttons) {
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO: return IDYES;
    case MB_RETRYCANCEL: return IDRETRY;
    default: return IDOK;
  }
}

}  // namespace

namespace {

// The buttons of each button set, left to right.
struct BoxButton {
  // Used as the button's control id too, so the answer code is enough to find the button to press.
  int id;
  const char16_t* text;
};

std::vector<BoxButton> ButtonsFor(UINT buttons) {
  switch (buttons) {
    case MB_OKCANCEL: return {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, u"&Abort"}, {IDRETRY, u"&Retry"}, {IDIGNORE, u"&Ignore"}};
    case MB_YESNOCANCEL: return {{IDYES, u"&Yes"}, {IDNO, u"&No"}, {IDCANCEL, u"Cancel"}};
    case MB_YESNO: return {{IDYES, u"&Yes"}, {IDNO, u"&No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, u"&Retry"}, {IDCANCEL, u"Cancel"}};
    default: return {{IDOK, u"OK"}};
  }
}

// A click arrives as WM_COMMAND with the control id in the low word of wParam, which closes the
// box with that id as its result.
INT_PTR BoxProc(HWND box, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND) {
    EndDialog(box, LOWORD(wParam));
    return 1;
  }
  return 0;
}

// The answer the box was given, pressed as a user would press it.
void PressAnswer(HWND box, void* answer) {
  const int id = *static_cast<int*>(answer);
  const HWND button = GetDlgItem(box, id);
  // GetDlgItem gives 0 when the box has no control with the answer's id, and then nothing is
  // clicked.
  if (button != 0) CTL_Click(button);
}

constexpr int kBoxWidth = 320, kBoxHeight = 140, kButtonWidth = 75, kButtonHeight = 23, kBoxMargin = 12;
// Lies outside the button ids 1 to 7, so looking up an answer never finds the text control.
constexpr int kBoxTextId = 0xFFFF;

// The box as a modal window over its owner: its text, its buttons, its own
// message loop (posted messages keep being handled while it is up).
void ShowBoxWindow(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type, int answer) {
  // An owner that is no longer a window is dropped, and the box is shown without one.
  if (owner != 0 && IsWindow(owner) == 0) owner = 0;
  const HWND box = WND_CreateDialogWindow(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, caption.c_str(), 0, 0,
                                          kBoxWidth, kBoxHeight, owner, BoxProc, 0);
  // Without a window the box is merely not seen: its answer is already chosen and recorded.
  if (box == 0) return;
  CreateWindowExW(0, WC_STATIC, text.c_str(), WS_CHILD | WS_VISIBLE | ((type & MB_RIGHT) != 0 ? SS_RIGHT : SS_LEFT),
                  kBoxMargin, kBoxMargin, kBoxWidth - 2 * kBoxMargin, kBoxHeight - 3 * kBoxMargin - kButtonHeight, box,
                  kBoxTextId, 0, nullptr);
  const std::vector<BoxButton> buttons = ButtonsFor(type & 0xF);
  // Lines the buttons up against the right margin, 6 apart. Two buttons start at 320 - 12 - 2 * 81
  // + 6 = 152 and 233, and the second ends at 308, which is 12 short of the box's edge.
  int x = kBoxWidth - kBoxMargin - static_cast<int>(buttons.size()) * (kButtonWidth + 6) + 6;
  for (const BoxButton& b : buttons) {
    CreateWindowExW(0, WC_BUTTON, b.text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, x,
                    kBoxHeight - kBoxMargin - kButtonHeight, kButtonWidth, kButtonHeight, box,
                    static_cast<uintptr_t>(b.id), 0, nullptr);
    x += kButtonWidth + 6;
  }
  WND_RunModal(box, owner, PressAnswer, &answer);
}

}  // namespace

// The answer is chosen and recorded before the window appears; the window only plays it out, and
// its own result is not used.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  State& s = state();
  int answer;
  MSGB_Record record;
  {
    std::lock_guard<std::mutex> g(s.lock);
    if (!s.script.empty()) {
      answer = s.script.front();
      s.script.pop_front();
    } else {
      // The mask strips icon and style bits: MB_OKCANCEL | MB_ICONWARNING is 0x31 and is looked up
      // as 1.
      auto it = s.answers.find(type & 0xF);
      answer = it != s.answers.end() ? it->second : DefaultFor(type & 0xF);
    }
    // Null text or caption is kept as an empty string, since a string cannot be built from a null
    // pointer.
    record = {owner, text != nullptr ? std::u16string(text) : std::u16string(),
              caption != nullptr ? std::u16string(caption) : std::u16string(), type, answer};
    s.shown.push_back(record);
  }
  // The lock is not held while the box runs: what its loop handles may show
  // boxes of its own.
  ShowBoxWindow(owner, record.text, record.caption, type, answer);
  return answer;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  std::u16string t, c;
  // Text that cannot be converted returns 0 before MessageBoxW is reached, so no box is recorded
  // and no script entry is used up.
  if (text != nullptr && !CP_ToWide(CP_ACP, text, &t)) return 0;
  if (caption != nullptr && !CP_ToWide(CP_ACP, caption, &c)) return 0;
  return MessageBoxW(owner, text != nullptr ? t.c_str() : nullptr,
                     caption != nullptr ? c.c_str() : nullptr, type);
}

std::vector<MSGB_Record> MSGB_Shown() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  // Returns a copy made under the lock, so the caller can walk it while further boxes are shown.
  return s.shown;
}

void MSGB_Clear() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.shown.clear();
  s.script.clear();
  s.answers.clear();
}

void MSGB_Script(const std::vector<int>& answers) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  // Appended, so answers still waiting from an earlier call are used first.
  s.script.insert(s.script.end(), answers.begin(), answers.end());
}

void MSGB_SetDefaultAnswer(UINT buttons, int answer) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  // Masked as in MessageBoxW, so a full style value may be passed and still sets the key that is
  // looked up.
  s.answers[buttons & 0xF] = answer;
}
