// The file and colour dialogs over a queue of answers.
#include "platform/comdlg/CommDlg.h"

#include <algorithm>
#include <deque>
#include <mutex>

namespace {

// The default is a cancel, so a dialog that finds no queued answer behaves as if the user had
// dismissed it.
struct Answer {
  enum Kind { kCancel, kPath, kColour } kind = kCancel;
  std::u16string path;
  COLORREF colour = 0;
};

// Guards both lists below. They are allocated once and never destroyed, so they stay usable while
// the process shuts down.
std::mutex g_lock;
std::deque<Answer>& Answers() {
  static auto* a = new std::deque<Answer>;
  return *a;
}
std::vector<CDLG_Request>& Record() {
  static auto* r = new std::vector<CDLG_Request>;
  return *r;
}
// Kept per thread and cleared when a dialog call starts. A cancel leaves it 0, which tells it
// apart from a failure.
thread_local DWORD t_error = 0;

// The next answer, recorded with what was asked.
Answer Take(CDLG_Request request) {
  // One lock covers taking the answer and recording the request, so records stand in the order in
  // which answers were handed out.
  std::lock_guard<std::mutex> g(g_lock);
  Answer a;
  if (!Answers().empty()) {
    a = Answers().front();
    Answers().pop_front();
  }
  request.answered = a.kind != Answer::kCancel;
  Record().push_back(std::move(request));
  return a;
}

// Joins the texts with bars: "Text", "*.txt" and the empty end become "Text|*.txt".
std::u16string Filter(LPCWSTR filter) {
  std::u16string out;
  if (filter == nullptr) return out;
  // Pairs of NUL-ended texts, ended by an empty one.
  for (const char16_t* p = filter; *p != 0;) {
    const std::u16string part = p;
    if (!out.empty()) out += u'|';
    out += part;
    p += part.size() + 1;
  }
  return out;
}

// The structure and buffer checks come before Take, so a call they refuse uses up no answer and
// leaves no record.
BOOL FileDialog(OPENFILENAMEW* ofn, const char* kind) {
  t_error = 0;
  if (ofn == nullptr || (ofn->lStructSize != sizeof(OPENFILENAMEW) && ofn->lStructSize != OPENFILENAME_SIZE_VERSION_400W)) {
    t_error = CDERR_STRUCTSIZE;
    return 0;
  }
  if (ofn->lpstrFile == nullptr || ofn->nMaxFile == 0) {
    t_error = CDERR_INITIALIZATION;
    return 0;
  }
  CDLG_Request r;
  r.kind = kind;
  r.filter = Filter(ofn->lpstrFilter);
  if (ofn->lpstrInitialDir != nullptr) r.initialDir = ofn->lpstrInitialDir;
  if (ofn->lpstrTitle != nullptr) r.title = ofn->lpstrTitle;
  r.flags = ofn->Flags;
  const Answer a = Take(r);
  if (a.kind != Answer::kPath) return 0;
  // The ending zero needs room too: a path of 10 units takes a buffer of 11.
  if (a.path.size() + 1 > ofn->nMaxFile) {
    // The buffer's first character tells the size it would need.
    if (ofn->nMaxFile >= 1) ofn->lpstrFile[0] = static_cast<char16_t>(std::min<size_t>(a.path.size() + 1, 0xFFFF));
    t_error = FNERR_BUFFERTOOSMALL;
    return 0;
  }
  a.path.copy(ofn->lpstrFile, a.path.size());
  ofn->lpstrFile[a.path.size()] = 0;
  const size_t slash = a.path.find_last_of(u"/\\");
  const size_t name = slash == std::u16string::npos ? 0 : slash + 1;
  const size_t dot = a.path.find_last_of(u'.');
  ofn->nFileOffset = static_cast<WORD>(name);
  // A dot before the name belongs to a directory. "/tmp/a.txt" gives name 5 and extension 7;
  // "/tmp/a.b/read" gives name 9 and extension 13, the position of the ending zero.
  ofn->nFileExtension = static_cast<WORD>(dot == std::u16string::npos || dot < name ? a.path.size() : dot + 1);
  if (ofn->lpstrFileTitle != nullptr && ofn->nMaxFileTitle > 0) {
    // A long name is cut to leave room for the zero, without failing the call.
    const std::u16string title = a.path.substr(name).substr(0, ofn->nMaxFileTitle - 1);
    title.copy(ofn->lpstrFileTitle, title.size());
    ofn->lpstrFileTitle[title.size()] = 0;
  }
  return 1;
}

void Queue(Answer a) {
  std::lock_guard<std::mutex> g(g_lock);
  Answers().push_back(std::move(a));
}

}  // namespace

BOOL GetOpenFileNameW(OPENFILENAMEW* ofn) { return FileDialog(ofn, "open"); }
BOOL GetSaveFileNameW(OPENFILENAMEW* ofn) { return FileDialog(ofn, "save"); }
DWORD CommDlgExtendedError() { return t_error; }

BOOL ChooseColorW(CHOOSECOLORW* cc) {
  t_error = 0;
  if (cc == nullptr || cc->lStructSize != sizeof(CHOOSECOLORW)) {
    t_error = CDERR_STRUCTSIZE;
    return 0;
  }
  if (cc->lpCustColors == nullptr) {
    t_error = CDERR_INITIALIZATION;
    return 0;
  }
  CDLG_Request r;
  r.kind = "colour";
  r.flags = cc->Flags;
  if ((cc->Flags & CC_RGBINIT) != 0) r.initialColour = cc->rgbResult;
  const Answer a = Take(r);
  if (a.kind != Answer::kColour) return 0;
  // Keeps the low 24 bits: 0xFF112233 is returned as 0x00112233.
  cc->rgbResult = a.colour & 0x00FFFFFF;
  return 1;
}

void CDLG_AnswerPath(const std::u16string& path) {
  Answer a;
  a.kind = Answer::kPath;
  a.path = path;
  Queue(a);
}

void CDLG_AnswerColour(COLORREF colour) {
  Answer a;
  a.kind = Answer::kColour;
  a.colour = colour;
  Queue(a);
}

// Unlike an empty queue, a queued cancel holds its place ahead of later answers.
void CDLG_AnswerCancel() { Queue(Answer{}); }

// Returns a copy made under the lock, so the caller can read it while other dialogs add records.
std::vector<CDLG_Request> CDLG_Requests() {
  std::lock_guard<std::mutex> g(g_lock);
  return Record();
}

void CDLG_Reset() {
  std::lock_guard<std::mutex> g(g_lock);
  Answers().clear();
  Record().clear();
}
