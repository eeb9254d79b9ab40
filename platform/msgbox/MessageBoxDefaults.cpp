// Default answers of named boxes, their record and the job log line.
#include "platform/msgbox/MessageBoxDefaults.h"

#include <map>
#include <mutex>

#include "platform/codepage/CodePage.h"
#include "platform/spooler/SpoolerJob.h"

namespace {

// answers holds only what MSGB_SetBoxDefault set; a name missing there falls back to MsgbBuiltIn.
// The lock guards both containers.
struct MsgbBoxState {
  std::mutex lock;
  std::map<std::u16string, int> answers;
  std::vector<MSGB_BoxRecord> shown;
};

MsgbBoxState& Boxes() {
  static MsgbBoxState s;
  return s;
}

int MsgbBuiltIn(const std::u16string& box) {
  if (box == kBoxRetry || box == kBoxFolder || box == kBoxDiskSpace) return IDCANCEL;
  return IDOK;
}

}  // namespace

int MSGB_BoxDefault(const std::u16string& box) {
  MsgbBoxState& s = Boxes();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.answers.find(box);
  return it != s.answers.end() ? it->second : MsgbBuiltIn(box);
}

void MSGB_SetBoxDefault(const std::u16string& box, int answer) {
  MsgbBoxState& s = Boxes();
  std::lock_guard<std::mutex> g(s.lock);
  s.answers[box] = answer;
}

void MSGB_ResetBoxDefaults() {
  MsgbBoxState& s = Boxes();
  std::lock_guard<std::mutex> g(s.lock);
  s.answers.clear();
  s.shown.clear();
}

// Opens no window and ignores the owner: the box is only answered, recorded and, for a job,
// logged.
int MSGB_ShowBox(const std::u16string& box, HWND, LPCWSTR text, LPCWSTR caption, UINT type, uint32_t printer) {
  // Called before the lock is taken below, because MSGB_BoxDefault takes the same non-recursive
  // mutex itself.
  const int answer = MSGB_BoxDefault(box);
  MSGB_BoxRecord rec{box, text != nullptr ? std::u16string(text) : std::u16string(),
                     caption != nullptr ? std::u16string(caption) : std::u16string(), type, answer};
  {
    MsgbBoxState& s = Boxes();
    std::lock_guard<std::mutex> g(s.lock);
    s.shown.push_back(rec);
  }
  // The log is written after the lock is released, so spooler code never runs while it is held.
  if (printer != 0) {
    std::string name, body;
    CP_Utf16ToUtf8(box, &name);
    CP_Utf16ToUtf8(rec.text, &body);
    // The answer is logged as its number: a Retry box answered IDRETRY ends in "answered 4".
    SPL_AppendJobLog(printer, "message box " + name + " \"" + body + "\" answered " + std::to_string(answer));
  }
  return answer;
}

std::vector<MSGB_BoxRecord> MSGB_ShownBoxes() {
  MsgbBoxState& s = Boxes();
  std::lock_guard<std::mutex> g(s.lock);
  return s.shown;
}
