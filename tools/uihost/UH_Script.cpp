/*
 * Sorts a script's lines, plays them against a property sheet and judges how the sheet ended.
 * Parse moves the sheet's own steps, the outcome expectations and the file answers into lists and
 * blanks their lines, so what stays in lines_ is for the window library. Drive queues the file
 * answers, then alternates stretches of those lines with the sheet's steps; Check compares the
 * result and settings afterwards. A UH_ScriptRun carries the failure and the record between them,
 * with the counters CatchUp resumes from. Parse must succeed first, because the later methods
 * index a step's words without checking them.
 */
#include "tools/uihost/UH_Script.h"

#include <cstdlib>
#include <map>

#include <set>

#include "platform/codepage/CodePage.h"
#include "platform/comctl/PropSheet.h"
#include "platform/comdlg/CommDlg.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/window/Paint.h"
#include "platform/window/WindowScript.h"

namespace {

// Parse refuses names that are not in this table, which is what lets Drive look them up with at().
const std::map<std::string, int>& Buttons() {
  static const std::map<std::string, int> m = {{"ok", IDOK},           {"cancel", IDCANCEL},
                                               {"apply", IDD_APPLYNOW}, {"help", IDHELP},
                                               {"back", IDD_WIZBACK},   {"next", IDD_WIZNEXT},
                                               {"finish", IDD_WIZFINISH}};
  return m;
}

bool Number(const std::string& w, long* out) {
  // strtol on an empty word would stop at its terminator and pass as 0.
  if (w.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(w.c_str(), &end, 10);
  // The whole word must be used up: "12x" stops at the x and is refused.
  if (*end != '\0') return false;
  *out = v;
  return true;
}

HWND CurrentPage(HWND frame) { return static_cast<HWND>(SendMessageW(frame, PSM_GETCURRENTPAGEHWND, 0, 0)); }

// The 1-based number of the current page; 0 when none is shown.
int PageNumber(HWND frame) {
  const HWND page = CurrentPage(frame);
  int n = 0;
  // This count decides only for a frame without a tab, where the page's number is its place among
  // the dialog children: the third one gives 3.
  for (HWND c = GetWindow(frame, GW_CHILD); c != 0; c = GetWindow(c, GW_HWNDNEXT)) {
    if (WND_DialogTemplate(c) == 0) continue;
    ++n;
    if (c == page) break;
  }
  // Pages are made on their first activation, so the order of the frame's
  // children is not the pages' order: ask the tab when there is one.
  const HWND tab = GetDlgItem(frame, IDD_PSTAB);
  // The tab's selection counts from 0, so 1 is added; with nothing selected, -1 becomes 0.
  if (tab != 0) return static_cast<int>(SendMessageW(tab, TCM_GETCURSEL, 0, 0)) + 1;
  return page == 0 ? 0 : n;
}

std::string Utf8(const std::u16string& w) {
  std::string out;
  CP_Utf16ToUtf8(w, &out);
  return out;
}

}  // namespace

bool UH_Words(const std::string& line, std::vector<std::string>* words) {
  words->clear();
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    // Only a # where the first word would start makes a comment; in "select 12320 #1" it is part
    // of the third word.
    if (line[i] == '#' && words->empty()) return true;
    std::string w;
    if (line[i] == '"') {
      // The kept quotes let callers tell the text "cancel" from the bare word cancel.
      w.push_back('"');
      ++i;
      bool closed = false;
      while (i < line.size()) {
        // A backslash takes the next character as it is, so \" does not close the text. As the
        // line's last character it is an ordinary one, and the text stays unterminated.
        if (line[i] == '\\' && i + 1 < line.size()) {
          w.push_back(line[i + 1]);
          i += 2;
          continue;
        }
        if (line[i] == '"') {
          closed = true;
          ++i;
          break;
        }
        w.push_back(line[i++]);
      }
      if (!closed) return false;
      w.push_back('"');
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') w.push_back(line[i++]);
    }
    words->push_back(w);
  }
  return true;
}

bool UH_Script::Parse(const std::string& text) {
  lines_.clear();
  own_.clear();
  outcome_.clear();
  files_.clear();
  size_t start = 0;
  // With <=, an empty text still gives one line, and "a\nb\n" gives three, the last of them empty.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines_.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  int depth = 0;
  for (size_t i = 0; i < lines_.size(); ++i) {
    Step s;
    s.line = static_cast<int>(i + 1);
    // A line the window library cannot split is its to report.
    if (!UH_Words(lines_[i], &s.words) || s.words.empty()) continue;
    const std::string& verb = s.words[0];
    if (verb == "inside") ++depth;
    // An "end" without an open block leaves the depth at 0, so it cannot cancel out a later
    // "inside".
    if (verb == "end" && depth > 0) --depth;
    if (verb == "answer" && s.words.size() > 1 && s.words[1] == "file") {
      // Answers to file dialogs stand anywhere, inside dialog blocks too:
      // they are queued in order when the steps begin.
      const bool text = s.words.size() == 3 && s.words[2].size() >= 2 && s.words[2].front() == '"';
      if (!text && (s.words.size() != 3 || s.words[2] != "cancel")) {
        failure_ = "line " + std::to_string(s.line) + ": answer file \"PATH\" | cancel";
        return false;
      }
      // The converted path is only a test here; the step keeps its UTF-8 word and Drive converts
      // it again. A word of size 2 is just the two quotes, an empty path.
      std::u16string wide;
      if (text && (s.words[2].size() == 2 || !CP_Utf8ToUtf16(s.words[2].substr(1, s.words[2].size() - 2), &wide))) {
        failure_ = "line " + std::to_string(s.line) + ": a path of UTF-8, not empty";
        return false;
      }
      lines_[i].clear();
      files_.push_back(s);
      continue;
    }
    const bool expect = verb == "expect" && s.words.size() > 1;
    const bool outcome = expect && (s.words[1] == "setting" || s.words[1] == "result");
    // Other expectations, such as "expect text", and a bare "expect" stay in lines_ for the window
    // library.
    const bool own = verb == "page" || verb == "press" || (expect && (s.words[1] == "page" || s.words[1] == "button"));
    if (!own && !outcome) continue;
    const auto fail = [&](const std::string& what) {
      failure_ = "line " + std::to_string(s.line) + ": " + what;
      return false;
    };
    // Drive hands over the lines before and after such a step in separate calls, which would cut
    // the block in two.
    if (depth > 0) return fail("a step of the sheet inside a dialog block");
    long n = 0;
    // Only the lower bound can be checked now; Drive compares N with the tab's item count once the
    // sheet exists.
    if (verb == "page" && (s.words.size() != 2 || !Number(s.words[1], &n) || n < 1)) return fail("page N");
    if (verb == "press" && (s.words.size() != 2 || Buttons().count(s.words[1]) == 0))
      return fail("press ok|apply|cancel|help|back|next|finish");
    if (expect && s.words[1] == "page" && (s.words.size() != 3 || !Number(s.words[2], &n)))
      return fail("expect page N");
    if (expect && s.words[1] == "button" &&
        (s.words.size() != 5 || Buttons().count(s.words[2]) == 0 ||
         (s.words[3] != "enabled" && s.words[3] != "visible") || (s.words[4] != "yes" && s.words[4] != "no")))
      return fail("expect button NAME enabled|visible yes|no");
    if (expect && s.words[1] == "setting" && (s.words.size() != 4 || !Number(s.words[2], &n)))
      return fail("expect setting DDMID VALUE");
    if (expect && s.words[1] == "result" && (s.words.size() != 3 || (s.words[2] != "ok" && s.words[2] != "cancel")))
      return fail("expect result ok|cancel");
    // The window library's lines stand where they were, so that its
    // failures name the script's own line numbers.
    lines_[i].clear();
    (outcome ? outcome_ : own_).push_back(s);
  }
  return true;
}

void UH_Script::CatchUp(UH_ScriptRun* run, bool sheetEnded) const {
  const std::vector<MSGB_Record> boxes = MSGB_Shown();
  // The counter is an index into the full list of boxes, so a repeated call adds only those shown
  // since.
  for (; run->boxesRecorded < boxes.size(); ++run->boxesRecorded) {
    const MSGB_Record& b = boxes[run->boxesRecorded];
    // As the window library records the boxes of its steps: the text as shown.
    run->record.push_back("box \"" + Utf8(b.text) + "\" answered " + std::to_string(b.answer));
  }
  const std::vector<CDLG_Request> asked = CDLG_Requests();
  for (; run->filesRecorded < asked.size(); ++run->filesRecorded) {
    const CDLG_Request& r = asked[run->filesRecorded];
    if (r.kind == "colour") continue;
    // The dialogs take the queued answers in order.
    const std::string answer = run->filesRecorded < files_.size() && r.answered
                                   ? "answered " + files_[run->filesRecorded].words[2]
                                   : std::string("cancelled");
    run->record.push_back("file " + r.kind + " \"" + Utf8(r.title) + "\" " + answer);
  }
  // Answers are queued only by Drive, so without a frame none can be left over. With three answers
  // and two requests, files_[2] is the first one not taken and gives the line.
  if (sheetEnded && run->ok && run->frameSeen && asked.size() < files_.size()) {
    run->ok = false;
    run->failure = "line " + std::to_string(files_[asked.size()].line) + ": no file dialog took the answer";
  }
}

void UH_Script::Drive(HWND frame, UH_ScriptRun* run) const {
  run->frameSeen = true;
  CDLG_Reset();
  // The answers are queued before the first step, as any step may open a file dialog.
  for (const Step& s : files_) {
    std::u16string path;
    if (s.words[2] == "cancel") CDLG_AnswerCancel();
    else if (CP_Utf8ToUtf16(s.words[2].substr(1, s.words[2].size() - 2), &path)) CDLG_AnswerPath(path);
  }
  // Boxes the sheet showed while it opened.
  CatchUp(run);
  const auto fail = [&](const Step& s, const std::string& what) {
    run->ok = false;
    run->failure = "line " + std::to_string(s.line) + ": " + what;
  };
  size_t from = 0;
  const auto windowSteps = [&](size_t to) {
    // Lines [from, to) of the window library, the others left empty.
    std::string text;
    for (size_t i = 0; i < to && i < lines_.size(); ++i) {
      if (i >= from) text += lines_[i];
      text += '\n';
    }
    from = to;
    const HWND page = CurrentPage(frame);
    if (page == 0) return;
    // Boxes from the sheet's previous step must enter the record before those of the window steps.
    CatchUp(run);
    WND_ScriptResult r = WND_RunScript(text, page, pngDir_);
    run->record.insert(run->record.end(), r.record.begin(), r.record.end());
    // The window library recorded the boxes of its steps.
    run->boxesRecorded = MSGB_Shown().size();
    // With the box counter just moved to the end, this adds only the file dialogs the window steps
    // opened.
    CatchUp(run);
    if (!r.ok) {
      run->ok = false;
      run->failure = r.failure;
    }
  };
  const auto ended = [&] { return IsWindow(frame) == 0 || IsWindowVisible(frame) == 0; };
  std::set<int> written;
  // The page shown as a picture, once a page.
  const auto picture = [&] {
    const int n = PageNumber(frame);
    // The insert stands last so that a page's number is marked as written only when its picture is
    // about to be drawn.
    if (pngDir_.empty() || ended() || n == 0 || !written.insert(n).second) return true;
    const std::string file = pngDir_ + "/page-" + std::to_string(n) + ".png";
    if (WND_RenderFramedPng(frame, file.c_str()) != 0) {
      run->record.push_back("page " + std::to_string(n) + " drawn in " + file);
      return true;
    }
    run->ok = false;
    run->failure = "cannot write " + file;
    return false;
  };
  if (!picture()) return;
  for (const Step& s : own_) {
    // A step after the sheet ended has nothing to act on.
    if (ended()) {
      const int line = FirstStep(from, static_cast<size_t>(s.line - 1));
      return fail(line != 0 ? Step{line, {}} : s, "the sheet has ended");
    }
    windowSteps(static_cast<size_t>(s.line - 1));
    if (!run->ok || !picture()) return;
    // Line numbers count from 1, so the step's number used as an index is the line after it.
    from = static_cast<size_t>(s.line);
    const std::string& verb = s.words[0];
    if (verb == "page") {
      const HWND tab = GetDlgItem(frame, IDD_PSTAB);
      const int want = std::atoi(s.words[1].c_str());
      if (tab == 0) return fail(s, "a wizard changes pages with next and back");
      if (want > static_cast<int>(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0)))
        return fail(s, "the sheet has no page " + s.words[1]);
      CTL_SelectTab(tab, want - 1);
      WND_PumpMessages();
      // A page may refuse to be left, so the number is read again after the messages have run.
      if (PageNumber(frame) != want) return fail(s, "page " + std::to_string(PageNumber(frame)) + " kept the sheet");
    } else if (verb == "press") {
      const HWND button = GetDlgItem(frame, Buttons().at(s.words[1]));
      // The click comes last, so a missing, hidden or disabled button is never clicked and the
      // message can name the reason.
      if (button == 0 || IsWindowVisible(button) == 0 || IsWindowEnabled(button) == 0 || !CTL_Click(button))
        return fail(s, "cannot press " + s.words[1] + (button == 0 ? ": no such button"
                                                       : IsWindowVisible(button) == 0 ? ": hidden"
                                                       : IsWindowEnabled(button) == 0 ? ": disabled"
                                                                                       : ""));
      WND_PumpMessages();
    } else if (s.words[1] == "page") {
      const int is = PageNumber(frame);
      if (is != std::atoi(s.words[2].c_str())) return fail(s, "saw page " + std::to_string(is));
    } else {
      const HWND button = GetDlgItem(frame, Buttons().at(s.words[2]));
      const bool want = s.words[4] == "yes";
      // A missing button counts as neither enabled nor visible, so "expect button apply visible
      // no" holds on a sheet without one.
      const bool is = button != 0 && (s.words[3] == "enabled" ? IsWindowEnabled(button) : IsWindowVisible(button)) != 0;
      if (is != want) return fail(s, s.words[2] + (is ? " is " : " is not ") + s.words[3]);
    }
    CatchUp(run);
    if (!picture()) return;
  }
  if (!ended()) return windowSteps(lines_.size());
  // After a closing "press ok", remaining window steps are a failure. Outcome lines were blanked
  // by Parse and do not count.
  const int line = FirstStep(from, lines_.size());
  if (line != 0) fail(Step{line, {}}, "the sheet has ended");
}

int UH_Script::FirstStep(size_t from, size_t to) const {
  std::vector<std::string> words;
  // A line that cannot be split counts as a step, since Parse left it for the window library to
  // report.
  for (size_t i = from; i < to && i < lines_.size(); ++i)
    if (!UH_Words(lines_[i], &words) || !words.empty()) return static_cast<int>(i + 1);
  return 0;
}

void UH_Script::Check(long result, const std::vector<UH_Setting>& settings, UH_ScriptRun* run) const {
  for (const Step& s : outcome_) {
    // An earlier failure, from Drive or a previous expectation, is kept and ends the checks.
    if (!run->ok) return;
    const auto fail = [&](const std::string& what) {
      run->ok = false;
      run->failure = "line " + std::to_string(s.line) + ": " + what;
    };
    if (s.words[1] == "result") {
      const long want = s.words[2] == "ok" ? 1 : 0;
      if (result != want) fail("the sheet ended with result " + std::to_string(result));
      continue;
    }
    const auto id = static_cast<uint32_t>(std::strtoul(s.words[2].c_str(), nullptr, 10));
    const UH_Setting* found = nullptr;
    // The loop runs to the end, so the last of several settings with the same id is the one
    // compared.
    for (const UH_Setting& st : settings)
      if (st.ddmid == id) found = &st;
    if (found == nullptr) fail("the returned mode has no setting " + s.words[2]);
    else if (found->value != s.words[3]) fail("saw setting " + s.words[2] + " " + found->value);
  }
}
