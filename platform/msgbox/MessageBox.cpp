// Recorded message boxes with scripted or configured answers.
#include "platform/msgbox/MessageBox.h"

#include <deque>
#include <map>
#include <mutex>

#include "platform/codepage/CodePage.h"

namespace {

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

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  int answer;
  if (!s.script.empty()) {
    answer = s.script.front();
    s.script.pop_front();
  } else {
    auto it = s.answers.find(type & 0xF);
    answer = it != s.answers.end() ? it->second : DefaultFor(type & 0xF);
  }
  s.shown.push_back({owner, text != nullptr ? std::u16string(text) : std::u16string(),
                     caption != nullptr ? std::u16string(caption) : std::u16string(), type, answer});
  return answer;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  std::u16string t, c;
  if (text != nullptr && !CP_ToWide(CP_ACP, text, &t)) return 0;
  if (caption != nullptr && !CP_ToWide(CP_ACP, caption, &c)) return 0;
  return MessageBoxW(owner, text != nullptr ? t.c_str() : nullptr,
                     caption != nullptr ? c.c_str() : nullptr, type);
}

std::vector<MSGB_Record> MSGB_Shown() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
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
  s.script.insert(s.script.end(), answers.begin(), answers.end());
}

void MSGB_SetDefaultAnswer(UINT buttons, int answer) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.answers[buttons & 0xF] = answer;
}
