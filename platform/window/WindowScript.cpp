// The window script: parsed into steps, then run against live windows with
// a modal driver that runs the "inside dialog" blocks.
#include "platform/window/WindowScript.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <utility>

#include "platform/codepage/CodePage.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/window/Controls.h"
#include "platform/window/ControlsInternal.h"
#include "platform/window/Dialog.h"
#include "platform/window/Paint.h"

namespace {

// Turns script text into a tree of steps, then plays input and checks against live controls until
// one fails. WND_RunScript parses the whole tree, registers two callbacks and calls Run on the top
// level. When a step opens a modal dialog, the callback enters Drive, which calls Run again on the
// matching block before the outer step has returned. These nested runs share one result, so a
// failure inside a dialog also stops the outer steps. Armed blocks are kept by address, so the
// tree must not change while it runs. WND_DumpControls needs no runner.
struct Step {
  int line = 0;
  std::vector<std::string> words;  // quoted texts keep a leading '"'
  std::vector<Step> inside;        // an "inside dialog" block's steps
};

// Splits a line into words (none for a comment line, whose first mark is
// '#'); a quoted text (with \" and \\) is one word
// that starts with '"'.  False for an unterminated quote.
bool Split(const std::string& line, std::vector<std::string>* words) {
  // Blanks, tabs and a carriage return separate words, so a script with CRLF line ends splits the
  // same way as one with LF.
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
    } else if (line[i] == '#' && words->empty()) {
      break;  // a comment line (a later '#' starts a line number: #2)
    } else if (line[i] == '"') {
      // The kept quote tells a text from a bare word later on: "end" in quotes is not the end
      // keyword, and an empty text is still a word, holding just the quote mark.
      std::string w = "\"";
      ++i;
      bool closed = false;
      while (i < line.size()) {
        // A backslash takes the next character literally, whatever it is, so \n gives the letter n
        // and not a line break. A backslash that is the last character of the line is kept as it
        // stands, and the text then fails as unterminated.
        if (line[i] == '\\' && i + 1 < line.size()) {
          w += line[i + 1];
          i += 2;
        } else if (line[i] == '"') {
          closed = true;
          ++i;
          break;
        } else {
          w += line[i++];
        }
      }
      if (!closed) return false;
      words->push_back(w);
    } else {
      size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
      words->push_back(line.substr(i, j - i));
      i = j;
    }
  }
  return true;
}

bool IsText(const std::string& w) { return !w.empty() && w[0] == '"'; }

// Takes a whole decimal word that fits 32 bits, with an optional sign. On failure out is left
// untouched, so callers preset it or give up.
bool Number(const std::string& w, long long* out) {
  if (w.empty() || IsText(w)) return false;
  char* end = nullptr;
  const long long v = std::strtoll(w.c_str(), &end, 10);
  // The end check rejects trailing characters, as in 12x. A value too big for long long is clamped
  // by strtoll to its limit, which the range check then rejects too. The range is what makes the
  // later casts to int lossless.
  if (end == nullptr || *end != 0 || v < INT32_MIN || v > INT32_MAX) return false;
  *out = v;
  return true;
}

// Drops the leading quote mark of a text word before converting, so the result can be compared
// directly with what a control holds.
std::u16string Wide(const std::string& w) {
  std::u16string out;
  CP_Utf8ToUtf16(IsText(w) ? w.substr(1) : w, &out);
  return out;
}

std::string Narrow(const std::u16string& w) {
  std::string out;
  CP_Utf16ToUtf8(w, &out);
  return out;
}

std::string Quote(const std::u16string& w) { return "\"" + Narrow(w) + "\""; }

// Key names for the "key" and "track" steps. The lookup is exact, so names must be in lower case.
const std::map<std::string, UINT>& Keys() {
  static const std::map<std::string, UINT> keys{
      {"up", VK_UP},       {"down", VK_DOWN},     {"left", VK_LEFT},       {"right", VK_RIGHT},
      {"home", VK_HOME},   {"end", VK_END},       {"pageup", VK_PRIOR},    {"pagedown", VK_NEXT},
      {"enter", VK_RETURN}, {"escape", VK_ESCAPE}, {"space", VK_SPACE},     {"tab", VK_TAB},
      {"back", VK_BACK},   {"delete", VK_DELETE}, {"f4", VK_F4}};
  return keys;
}

const std::map<std::string, WORD>& ScrollCodes() {
  static const std::map<std::string, WORD> codes{{"lineup", SB_LINEUP}, {"linedown", SB_LINEDOWN},
                                                 {"pageup", SB_PAGEUP}, {"pagedown", SB_PAGEDOWN},
                                                 {"top", SB_TOP},       {"bottom", SB_BOTTOM},
                                                 {"thumb", SB_THUMBPOSITION}};
  return codes;
}

const std::map<std::string, int>& Answers() {
  static const std::map<std::string, int> answers{{"ok", IDOK},       {"cancel", IDCANCEL}, {"abort", IDABORT},
                                                  {"retry", IDRETRY}, {"ignore", IDIGNORE}, {"yes", IDYES},
                                                  {"no", IDNO}};
  return answers;
}

// Takes a name or a plain number, so "yes" and 6 (IDYES) mean the same. Numbers are needed for
// dialogs that end with a result that has no name here. Used for box answers and for dialog
// results.
bool Answer(const std::string& w, long long* out) {
  auto it = Answers().find(w);
  if (it != Answers().end()) {
    *out = it->second;
    return true;
  }
  return Number(w, out);
}

std::string ClassOf(HWND w) {
  char16_t name[64] = {0};
  GetClassNameW(w, name, 64);
  return Narrow(name);
}

// The comparison is case-sensitive, but it is made against the name the class was registered with,
// so the spelling used in a dialog template does not matter.
bool Is(HWND w, const char16_t* cls) { return ClassOf(w) == Narrow(cls); }

std::u16string TextOf(HWND w) {
  // GetWindowTextLengthW may report more than the text really holds, so the buffer is sized from
  // it (plus the terminator) and then cut to the count actually copied.
  const int n = GetWindowTextLengthW(w);
  std::u16string text(static_cast<size_t>(n) + 1, u'\0');
  const int got = GetWindowTextW(w, &text[0], n + 1);
  text.resize(static_cast<size_t>(std::max(got, 0)));
  return text;
}

// The selection of a control that has one, or false.
bool Selection(HWND w, LRESULT* out) {
  // For lists, combos and tabs the value is a zero-based index, with -1 for no selection. For the
  // trackbar, up-down and scroll bar it is the current position.
  if (Is(w, WC_COMBOBOX)) *out = SendMessageW(w, CB_GETCURSEL, 0, 0);
  else if (Is(w, WC_LISTBOX)) *out = SendMessageW(w, LB_GETCURSEL, 0, 0);
  else if (Is(w, WC_TABCONTROLW)) *out = SendMessageW(w, TCM_GETCURSEL, 0, 0);
  else if (Is(w, TRACKBAR_CLASSW)) *out = SendMessageW(w, TBM_GETPOS, 0, 0);
  else if (Is(w, UPDOWN_CLASSW)) *out = SendMessageW(w, UDM_GETPOS32, 0, 0);
  else if (Is(w, WC_SCROLLBAR)) *out = SendMessageW(w, SBM_GETPOS, 0, 0);
  else return false;
  return true;
}

// The text of a list's or combo's line, or false.
bool LineText(HWND w, LRESULT line, std::u16string* out) {
  const bool combo = Is(w, WC_COMBOBOX);
  if (!combo && !Is(w, WC_LISTBOX)) return false;
  const LRESULT n = SendMessageW(w, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, static_cast<WPARAM>(line), 0);
  // A line that does not exist gives a negative length. That includes -1, so the result of
  // Selection can be passed in without a check for an empty selection.
  if (n < 0) return false;
  // A list or combo that keeps no strings copies the item's pointer-sized data value instead of
  // text, so the buffer has room for one beyond the reported length. With 8-byte pointers, a
  // length of 5 gives 5 + 8 + 1 = 14 units, cut back to 5 afterwards.
  std::u16string text(static_cast<size_t>(n) + sizeof(uintptr_t) + 1, u'\0');
  SendMessageW(w, combo ? CB_GETLBTEXT : LB_GETTEXT, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(&text[0]));
  text.resize(static_cast<size_t>(n));
  *out = text;
  return true;
}

// Works by exclusion: a button whose type is not one of these four counts as having a check, which
// covers check boxes, radio buttons and three-state boxes. The type is a number in the low style
// bits, not a set of flags, hence the mask.
bool HasCheck(HWND w) {
  if (!Is(w, WC_BUTTON)) return false;
  const DWORD t = static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE)) & BS_TYPEMASK;
  return t != BS_PUSHBUTTON && t != BS_DEFPUSHBUTTON && t != BS_GROUPBOX && t != BS_OWNERDRAW;
}

// Lists a control before its own children, and those before its next sibling. Control depends on
// this order to pick the first match when ids repeat, and the dump prints in it.
void Descendants(HWND w, std::vector<HWND>* out) {
  for (HWND c = GetWindow(w, GW_CHILD); c != 0; c = GetWindow(c, GW_HWNDNEXT)) {
    out->push_back(c);
    Descendants(c, out);
  }
}

class Runner {
 public:
  Runner(WND_ScriptResult* result, std::string renderFolder)
      : result_(result), renderFolder_(std::move(renderFolder)) {}

  // Builds the step tree and checks only its structure. An unknown verb or a bad argument passes
  // here and fails when its step is reached, whereas a block error stops the script before its
  // first step has run.
  bool Parse(const std::string& script, std::vector<Step>* steps) {
    // A stack of the step lists being filled, with the script's own list at the bottom; openLines
    // holds the line of each open block, so it is one shorter. The pointers stay valid because a
    // list gets no new steps while a block inside it is open.
    std::vector<std::vector<Step>*> open{steps};
    std::vector<int> openLines;
    size_t start = 0;
    int number = 0;
    // The test is <= so that text after the last line break is read as a line even when it is
    // empty. Blank and comment lines are counted too, which keeps the numbers in failures equal to
    // those in the script.
    while (start <= script.size()) {
      size_t end = script.find('\n', start);
      if (end == std::string::npos) end = script.size();
      ++number;
      Step step;
      step.line = number;
      if (!Split(script.substr(start, end - start), &step.words)) return Fail(number, "unterminated text");
      start = end + 1;
      if (step.words.empty()) continue;
      if (step.words[0] == "end") {
        if (open.size() == 1) return Fail(number, "end without inside");
        open.pop_back();
        openLines.pop_back();
        continue;
      }
      const bool block = step.words[0] == "inside";
      long long id = 0;
      // Run and Drive read words[2] as the dialog id without checking it again, so a malformed
      // header must not get past this point.
      if (block && (step.words.size() != 3 || step.words[1] != "dialog" || !Number(step.words[2], &id)))
        return Fail(number, "inside needs: inside dialog ID");
      // The step is copied into the list first; the address pushed below must be that of the
      // stored copy, not of the local step.
      open.back()->push_back(step);
      if (block) {
        open.push_back(&open.back()->back().inside);
        openLines.push_back(number);
      }
    }
    // With several blocks left open, the innermost one is reported.
    if (open.size() > 1) return Fail(openLines.back(), "inside without end");
    return true;
  }

  // Runs steps in window; false once something failed.
  bool Run(const std::vector<Step>& steps, HWND window) {
    // The flag is tested again for each step because a nested Run may have failed while the
    // previous step was in progress.
    for (size_t i = 0; i < steps.size() && result_->ok; ++i) {
      // The blocks right after a step are armed before it runs: the step
      // is what opens their dialogs.
      for (size_t j = i + 1; j < steps.size() && steps[j].words[0] == "inside"; ++j) armed_.push_back(&steps[j]);
      // Reaching a block here does not run it. Drive must have run it already, during the step
      // before, so one that is still unused means its dialog did not come up. A block that opens
      // the script has no step to arm it and fails here.
      if (steps[i].words[0] == "inside") {
        if (used_.count(&steps[i]) == 0)
          return Fail(steps[i].line, "dialog " + steps[i].words[2] + " did not open");
        continue;
      }
      if (!Do(steps[i], window)) return false;
      // Posted messages are handled before the next step looks at the window, and boxes are
      // collected after that, so one shown by a posted message is recorded with the step that
      // caused it.
      WND_PumpMessages();
      NoteBoxes();
    }
    return result_->ok;
  }

  // The modal driver: the first armed block for the dialog's template runs.
  void Drive(HWND dialog, UINT templateId) {
    // Boxes shown before this dialog opened must enter the record ahead of its "opened" line.
    NoteBoxes();
    result_->record.push_back("dialog " + std::to_string(templateId) + " opened");
    if (!result_->ok) return;
    for (auto it = armed_.begin(); it != armed_.end(); ++it) {
      long long id = 0;
      // The result can be ignored, since Parse has already accepted this word as a number.
      Number((*it)->words[2], &id);
      if (static_cast<UINT>(id) != templateId) continue;
      const Step* block = *it;
      // The block is taken off the list before it runs. Run can append to armed_, which may
      // invalidate the iterator, so the step pointer is copied out first and the loop is left
      // right after. Removal also lets a second dialog of the same template take the next armed
      // block: with two blocks for 200, the first opening gets the first block.
      armed_.erase(it);
      used_[block] = true;
      Run(block->inside, dialog);
      return;
    }
  }

  // Notes the result for later "expect dialog" steps. Boxes shown while the dialog was up are
  // recorded before its end.
  void Ended(UINT templateId, INT_PTR result) {
    NoteBoxes();
    result_->record.push_back("dialog " + std::to_string(templateId) + " ended " + std::to_string(result));
    ended_.push_back({templateId, result});
  }

  // Keeps the first failure and ignores later ones, so a caller may add a general message after a
  // helper has already reported a precise one. It returns false so that callers can return its
  // result directly.
  bool Fail(int line, const std::string& what) {
    if (result_->ok) {
      result_->ok = false;
      result_->failure = "line " + std::to_string(line) + ": " + what;
    }
    return false;
  }

  // Two separate positions in the list from MSGB_Shown: how far the record has got, and how far
  // the "expect box" steps have got. Both start past the boxes that were there before the script.
  size_t boxesSeen = 0;
  size_t boxesChecked = 0;

 private:
  // Boxes shown since the last look go into the record.
  void NoteBoxes() {
    const auto shown = MSGB_Shown();
    for (; boxesSeen < shown.size(); ++boxesSeen)
      result_->record.push_back("box " + Quote(shown[boxesSeen].text) + " answered " +
                                std::to_string(shown[boxesSeen].answer));
  }

  // The control with that id below window (the first in z-order, depth first).
  HWND Control(const Step& s, size_t word, HWND window) {
    long long id = 0;
    if (s.words.size() <= word || !Number(s.words[word], &id)) {
      Fail(s.line, "a control id is needed");
      return 0;
    }
    std::vector<HWND> all;
    Descendants(window, &all);
    for (HWND c : all)
      if (GetDlgCtrlID(c) == static_cast<int>(id)) return c;
    Fail(s.line, "no control " + s.words[word]);
    return 0;
  }

  // The count includes the verb, and the message leaves it out: "click" needs 2 and reports that
  // it takes 1.
  bool Need(const Step& s, size_t count) {
    return s.words.size() == count ? true : Fail(s.line, s.words[0] + " takes " + std::to_string(count - 1) + " words");
  }

  bool Acted(const Step& s, bool done, const std::string& what) { return done ? true : Fail(s.line, what); }

  // The line index of "#N" or of a line's exact text.
  bool LineIndex(const Step& s, HWND control, const std::string& w, int* index) {
    long long n = 0;
    // An index is not checked against the number of lines here; the control call that receives it
    // decides.
    if (!w.empty() && w[0] == '#' && Number(w.substr(1), &n)) {
      *index = static_cast<int>(n);
      return true;
    }
    if (IsText(w)) {
      const std::u16string text = Wide(w);
      const bool combo = Is(control, WC_COMBOBOX);
      const LRESULT found = SendMessageW(control, combo ? CB_FINDSTRINGEXACT : LB_FINDSTRINGEXACT,
                                         static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str()));
      std::u16string line;
      // The exact-match messages ignore case, so the line found is read back and compared. A
      // script asking for "Alpha" is refused when the line found is "alpha".
      if (found >= 0 && LineText(control, found, &line) && line == text) {
        *index = static_cast<int>(found);
        return true;
      }
      // The word still has its opening quote, so only the closing one is added.
      return Fail(s.line, "no line " + w + "\"");
    }
    return Fail(s.line, "a line is #N or a text");
  }

  // Runs one step and returns false once a failure is noted. Input goes through the CTL_
  // functions, whose result becomes the step's outcome. A call here may not return until a whole
  // modal dialog has been opened, driven by Drive and closed.
  bool Do(const Step& s, HWND window) {
    const std::string& verb = s.words[0];
    if (verb == "click" || verb == "check" || verb == "uncheck") {
      if (!Need(s, 2)) return false;
      const HWND c = Control(s, 1, window);
      if (c == 0) return false;
      if (verb == "click") return Acted(s, CTL_Click(c), "cannot click " + s.words[1]);
      const WPARAM want = verb == "check" ? BST_CHECKED : BST_UNCHECKED;
      if (!HasCheck(c)) return Fail(s.line, s.words[1] + " has no check");
      // Clicks only when the state differs, so "check" on a checked box sends nothing. The state
      // is read again afterwards because a click need not give the wanted one: an automatic radio
      // button stays checked when clicked, so "uncheck" on it fails.
      if (static_cast<WPARAM>(SendMessageW(c, BM_GETCHECK, 0, 0)) != want && !CTL_Click(c))
        return Fail(s.line, "cannot click " + s.words[1]);
      return Acted(s, static_cast<WPARAM>(SendMessageW(c, BM_GETCHECK, 0, 0)) == want,
                   s.words[1] + " did not " + verb);
    }
    if (verb == "type") {
      // Both messages can apply: a wrong word count keeps the one from Need, while an unquoted
      // third word gets the usage text.
      if (!Need(s, 3) || !IsText(s.words[2])) return Fail(s.line, "type ID \"text\"");
      const HWND c = Control(s, 1, window);
      if (c == 0) return false;
      // A disabled control is not given the focus; whether it accepts the typing is left to
      // CTL_Type.
      if (IsWindowEnabled(c) != 0) SetFocus(c);
      return Acted(s, CTL_Type(c, Wide(s.words[2])), "cannot type into " + s.words[1]);
    }
    if (verb == "select" || verb == "escape") {
      if (!Need(s, 3)) return false;
      const HWND c = Control(s, 1, window);
      if (c == 0) return false;
      long long n = 0;
      if (Is(c, WC_TABCONTROLW) && verb == "select") {
        // Tabs are chosen by index alone, since LineIndex can look up texts only in lists and
        // combo boxes.
        if (s.words[2][0] != '#' || !Number(s.words[2].substr(1), &n)) return Fail(s.line, "a tab is #N");
        return Acted(s, CTL_SelectTab(c, static_cast<int>(n)), "cannot select tab " + s.words[2]);
      }
      // "select" works on a list or a combo box, "escape" on a combo box only. The list call below
      // can therefore ignore the verb.
      if (!Is(c, WC_COMBOBOX) && !(Is(c, WC_LISTBOX) && verb == "select"))
        return Fail(s.line, s.words[1] + " is no " + (verb == "select" ? "list, combo box or tab" : "combo box"));
      int index = -1;
      if (!LineIndex(s, c, s.words[2], &index)) return false;
      bool done;
      if (Is(c, WC_LISTBOX)) done = CTL_ListPick(c, index);
      else done = verb == "select" ? CTL_ComboPick(c, index) : CTL_ComboEscape(c, index);
      return Acted(s, done, "cannot " + verb + " " + s.words[2] + " in " + s.words[1]);
    }
    if (verb == "double") {
      if (!Need(s, 3)) return false;
      const HWND c = Control(s, 1, window);
      if (c == 0) return false;
      if (!Is(c, WC_LISTBOX)) return Fail(s.line, s.words[1] + " is no list");
      int index = -1;
      if (!LineIndex(s, c, s.words[2], &index)) return false;
      return Acted(s, ctl_ListDoubleClick(c, index), "cannot double-click " + s.words[2] + " in " + s.words[1]);
    }
    // Both verbs share the key names, but the Alt form belongs to "key": "track 9 alt+x" falls
    // through to the table and fails with "no key".
    if (verb == "key" || verb == "track") {
      if (!Need(s, 3)) return false;
      const HWND c = Control(s, 1, window);
      if (c == 0) return false;
      const std::string& name = s.words[2];
      // "alt+X": a letter or digit pressed with Alt goes to the dialog
      // manager, which follows the access keys.
      if (verb == "key" && name.size() == 5 && name.compare(0, 4, "alt+") == 0 &&
          std::isalnum(static_cast<unsigned char>(name[4])))
        return Acted(s, CTL_AccessKey(c, static_cast<char16_t>(name[4])), "no control answers " + name);
      auto it = Keys().find(name);
      if (it == Keys().end()) return Fail(s.line, "no key " + name);
      if (verb == "track") return Acted(s, CTL_Track(c, it->second), "cannot move " + s.words[1]);
      return Acted(s, CTL_Key(c, it->second), "cannot press a key in " + s.words[1]);
    }
    if (verb == "spin") {
      long long n = 0;
      if (!Need(s, 3) || !Number(s.words[2], &n)) return Fail(s.line, "spin ID STEPS");
      const HWND c = Control(s, 1, window);
      // When the control is missing, Control has already noted the failure, so false is enough.
      return c != 0 && Acted(s, CTL_Spin(c, static_cast<int>(n)), "cannot spin " + s.words[1]);
    }
    if (verb == "scroll") {
      if (!Need(s, 3)) return false;
      auto it = ScrollCodes().find(s.words[2]);
      if (it == ScrollCodes().end()) return Fail(s.line, "no scroll code " + s.words[2]);
      const HWND c = Control(s, 1, window);
      return c != 0 && Acted(s, CTL_Scroll(c, it->second), "cannot scroll " + s.words[1]);
    }
    if (verb == "tick") {
      long long ms = 0;
      // A negative time is refused before the cast, which would turn it into a huge unsigned one.
      if (!Need(s, 2) || !Number(s.words[1], &ms) || ms < 0) return Fail(s.line, "tick MILLISECONDS");
      WND_Tick(static_cast<UINT>(ms));
      return true;
    }
    if (verb == "answer") {
      long long a = 0;
      if (!Need(s, 3) || s.words[1] != "box" || !Answer(s.words[2], &a)) return Fail(s.line, "answer box ANSWER");
      MSGB_Script({static_cast<int>(a)});
      return true;
    }
    if (verb == "dump") {
      for (const std::string& line : WND_DumpControls(window)) result_->record.push_back(line);
      return true;
    }
    if (verb == "render") return Render(s, window);
    if (verb == "expect") return Expect(s, window);
    return Fail(s.line, "unknown step " + verb);
  }

  // A script is outside text: it names a file, never a path, and the file
  // goes into the folder the caller gave (no folder, no rendering).
  bool Render(const Step& s, HWND window) {
    if (!Need(s, 2)) return false;
    // A quoted name loses its mark and goes through UTF-16 and back. The tests below must look at
    // this converted name, because it is the one joined to the folder.
    const std::string name = IsText(s.words[1]) ? Narrow(Wide(s.words[1])) : s.words[1];
    if (renderFolder_.empty()) return Fail(s.line, "rendering is off: no folder was given");
    // A zero character is refused because the path is passed on as a C string and would end there,
    // naming a different file than the one recorded.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
      return Fail(s.line, "render takes a file name, not a path");
    // Calling back() needs a folder that is not empty, which the test above ensures. Both "out"
    // and "out/" give "out/page.png".
    const std::string path = renderFolder_ + (renderFolder_.back() == '/' ? "" : "/") + name;
    if (WND_RenderFramedPng(window, path.c_str()) == 0) return Fail(s.line, "cannot render into " + name);
    result_->record.push_back("render " + name);
    return true;
  }

  bool Flag(const Step& s, size_t word, bool* out) {
    if (s.words.size() > word && (s.words[word] == "yes" || s.words[word] == "no")) {
      *out = s.words[word] == "yes";
      return true;
    }
    return Fail(s.line, "yes or no");
  }

  // Checks the state as it is now and does not wait for it. The box and dialog forms look at what
  // has happened so far; the others look up a control below the current window.
  bool Expect(const Step& s, HWND window) {
    if (s.words.size() < 2) return Fail(s.line, "expect what?");
    const std::string& what = s.words[1];
    if (what == "box") {
      long long a = 0;
      if (s.words.size() != 4 || !IsText(s.words[2]) || !Answer(s.words[3], &a)) return Fail(s.line, "expect box \"text\" ANSWER");
      const auto shown = MSGB_Shown();
      if (boxesChecked >= shown.size()) return Fail(s.line, "no box shown, expected " + s.words[2] + "\"");
      // A check uses up one box, so checks must follow the order of showing: after boxes A and B,
      // the first "expect box" sees A and the second sees B. B cannot be checked without A before
      // it.
      const MSGB_Record& box = shown[boxesChecked++];
      if (box.text != Wide(s.words[2]) || box.answer != a)
        return Fail(s.line, "saw box " + Quote(box.text) + " answered " + std::to_string(box.answer));
      return true;
    }
    if (what == "dialog") {
      long long id, r;
      if (s.words.size() != 4 || !Number(s.words[2], &id) || !Answer(s.words[3], &r))
        return Fail(s.line, "expect dialog ID RESULT");
      // Searches from the newest end, so a dialog opened twice is judged by its latest result.
      // Nothing is used up, and the same check may be repeated.
      for (auto it = ended_.rbegin(); it != ended_.rend(); ++it)
        if (it->first == static_cast<UINT>(id)) {
          if (it->second != r) return Fail(s.line, "dialog " + s.words[2] + " ended " + std::to_string(it->second));
          return true;
        }
      return Fail(s.line, "dialog " + s.words[2] + " did not end");
    }
    if (what == "focus") {
      if (s.words.size() != 3) return Fail(s.line, "expect focus ID");
      const HWND c = Control(s, 2, window);
      if (c == 0) return false;
      const HWND focus = GetFocus();
      return focus == c ? true : Fail(s.line, "the focus is on " + std::to_string(GetDlgCtrlID(focus)));
    }
    if (s.words.size() != 4) return Fail(s.line, "expect " + what + " ID VALUE");
    const HWND c = Control(s, 2, window);
    if (c == 0) return false;
    if (what == "text") {
      if (!IsText(s.words[3])) return Fail(s.line, "expect text ID \"text\"");
      const std::u16string text = TextOf(c);
      return text == Wide(s.words[3]) ? true : Fail(s.line, "saw text " + Quote(text));
    }
    if (what == "enabled" || what == "visible") {
      bool want = false;
      if (!Flag(s, 3, &want)) return false;
      // IsWindowVisible also takes the parents into account, so a control on a hidden page is not
      // visible even if its own style says so.
      const bool is = what == "enabled" ? IsWindowEnabled(c) != 0 : IsWindowVisible(c) != 0;
      return is == want ? true : Fail(s.line, s.words[2] + (is ? " is " : " is not ") + what);
    }
    if (what == "checked") {
      if (!HasCheck(c)) return Fail(s.line, s.words[2] + " has no check");
      const auto state = static_cast<WPARAM>(SendMessageW(c, BM_GETCHECK, 0, 0));
      // An unknown word also ends up as unchecked here; the next line must reject it before the
      // states are compared.
      const WPARAM want = s.words[3] == "yes" ? BST_CHECKED : s.words[3] == "mixed" ? BST_INDETERMINATE : BST_UNCHECKED;
      if (s.words[3] != "yes" && s.words[3] != "no" && s.words[3] != "mixed") return Fail(s.line, "yes, no or mixed");
      return state == want ? true : Fail(s.line, "saw check " + std::to_string(state));
    }
    if (what == "selection") {
      LRESULT sel = 0;
      if (!Selection(c, &sel)) return Fail(s.line, s.words[2] + " has no selection");
      if (IsText(s.words[3])) {
        std::u16string line;
        // Reached when nothing is selected and also for controls without lines, such as a tab or a
        // trackbar. The number is reported because there is no text to show.
        if (!LineText(c, sel, &line)) return Fail(s.line, "saw selection " + std::to_string(sel));
        return line == Wide(s.words[3]) ? true : Fail(s.line, "saw selection " + Quote(line));
      }
      long long n = 0;
      // The number is compared as Selection gave it: #0 is a list's first line, and #-1 expects no
      // selection.
      if (s.words[3].size() < 2 || s.words[3][0] != '#' || !Number(s.words[3].substr(1), &n))
        return Fail(s.line, "a selection is #N or a text");
      return sel == n ? true : Fail(s.line, "saw selection #" + std::to_string(sel));
    }
    return Fail(s.line, "cannot expect " + what);
  }

  // Belongs to WND_RunScript, which returns it after the run.
  WND_ScriptResult* result_;
  std::string renderFolder_;
  // Blocks waiting for their dialog, in script order. They point into the step tree owned by
  // WND_RunScript.
  std::vector<const Step*> armed_;
  // Blocks that Drive has started, so that Run can tell them from those whose dialog did not open.
  std::map<const Step*, bool> used_;
  std::vector<std::pair<UINT, INT_PTR>> ended_;
};

// The context is the Runner that WND_RunScript registered along with this callback.
void DriveScript(HWND dialog, UINT templateId, void* context) { static_cast<Runner*>(context)->Drive(dialog, templateId); }

void EndScript(HWND, UINT templateId, INT_PTR result, void* context) {
  static_cast<Runner*>(context)->Ended(templateId, result);
}

}  // namespace

std::vector<std::string> WND_DumpControls(HWND window) {
  std::vector<HWND> all;
  Descendants(window, &all);
  std::vector<std::string> lines;
  for (HWND c : all) {
    std::u16string text = TextOf(c);
    if (Is(c, WC_EDIT) && (GetWindowLongW(c, GWL_STYLE) & ES_PASSWORD) != 0) {
      // A password never reaches the record, only its length.
      const auto mask = static_cast<char16_t>(SendMessageW(c, EM_GETPASSWORDCHAR, 0, 0));
      // The text is replaced before the line is built, keeping its length: a password of five
      // characters shows as five mask characters, or as ***** when the control has none set.
      text.assign(text.size(), mask != 0 ? mask : u'*');
    }
    std::string line = std::to_string(GetDlgCtrlID(c)) + " " + ClassOf(c) + " " + Quote(text) +
                       (IsWindowEnabled(c) != 0 ? " enabled" : " disabled") +
                       (IsWindowVisible(c) != 0 ? " visible" : " hidden");
    // The check and selection parts appear only where they apply. An unchecked box ends in
    // "checked 0", a push button has neither part, and a combo box with nothing chosen ends in
    // "selection -1".
    if (HasCheck(c)) line += " checked " + std::to_string(SendMessageW(c, BM_GETCHECK, 0, 0));
    LRESULT sel = 0;
    if (Selection(c, &sel)) line += " selection " + std::to_string(sel);
    lines.push_back(line);
  }
  return lines;
}

WND_ScriptResult WND_RunScript(const std::string& script, HWND window, const std::string& renderFolder) {
  WND_ScriptResult result;
  Runner runner(&result, renderFolder);
  std::vector<Step> steps;
  // A script that does not parse returns before the window is looked at, with its failure already
  // in the result.
  if (!runner.Parse(script, &steps)) return result;
  if (IsWindow(window) == 0) {
    runner.Fail(0, "no window to run in");
    return result;
  }
  // Boxes shown before the script are not its own.
  runner.boxesSeen = runner.boxesChecked = MSGB_Shown().size();
  WND_SetModalDriver(DriveScript, &runner, EndScript);
  runner.Run(steps, window);
  // The driver holds the address of the local runner, so it must be removed before this function
  // returns. The early returns above come before it is set and need no such step.
  WND_SetModalDriver(nullptr, nullptr);
  return result;
}
